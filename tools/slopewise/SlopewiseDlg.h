// CSlopewiseDlg: the gradient window (dialog 102). For a minimum and a
// maximum block temperature it computes the temperature of each column
// (96-well block) or row (48-well block) of the gradient block, shows them
// as the labels of a Wellmap plate whose wells run in a colour ramp from
// the minimum's colour to the maximum's, draws a temperature scale between
// the two sliders, and copies the temperatures to the clipboard.
//
// Controls by id (objectName): 1000 the plate, 1001/1002 the minimum and
// maximum sliders (a position p is 30 + p degrees), 1003/1004 the minimum
// and maximum fields, 1005 the plate combo ("48 wells", "96 wells").
// Menu: Edit > Copy Temps to Clipboard (32772), Help > About... (32771).
#pragma once

#include "tools/slopewise/Wellmapctrl1.h"
#include "ui/qt/Window.h"

#include <QIcon>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenuBar;
class QSlider;

namespace kvsw {

class CNumberEdit;

// Command and control ids.
constexpr int IDD_SLOPEWISE_DIALOG = 102;
constexpr int IDR_MENU = 130;
constexpr int IDC_WELLMAPCTRL1 = 1000;
constexpr int IDC_MIN_SLIDER = 1001;
constexpr int IDC_MAX_SLIDER = 1002;
constexpr int IDC_MIN_TEMP = 1003;
constexpr int IDC_MAX_TEMP = 1004;
constexpr int IDC_PLATE = 1005;
constexpr int ID_APP_ABOUT = 32771;
constexpr int ID_COPY_TEMPS = 32772;

// Scroll codes of the slider notifications.
enum ScrollCode {
    SB_LINELEFT = 0,
    SB_LINERIGHT = 1,
    SB_PAGELEFT = 2,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_LEFT = 6,   // top: the range minimum
    SB_RIGHT = 7,  // bottom: the range maximum
    SB_ENDSCROLL = 8,
};

// The program's icon (icon 128).
QIcon slopewiseIcon();

class CSlopewiseDlg : public kvui::Dialog {
public:
    explicit CSlopewiseDlg(bool start48, QWidget* parent = nullptr);
    ~CSlopewiseDlg() override;

    // Makes the controls, the plate control by its class id among them, and
    // runs the start-up; false, with no start-up, when the plate control
    // cannot be made.
    bool Create();
    // Create() when not done yet, then the modal run: -1 when the dialog
    // could not be made, else the dialog's result.
    int DoModal();

    // The temperatures of the 8 rows (from the top row down) and of the 12
    // columns (from the left) for a minimum and a maximum, rounded to
    // tenths.
    static void ComputeRowGradient(double minTemp, double maxTemp, std::vector<double>& out);
    static void ComputeColumnGradient(double minTemp, double maxTemp, std::vector<double>& out);
    // The clipboard text: every temperature "%3.1f" (with a point whatever
    // the locale), joined by single blanks.
    static std::string TempsText(const std::vector<double>& temps);

    void SetMinTemp(int a);
    void SetMaxTemp(int a);
    void SetPlateMode(int m);
    void UpdateGradient(int minTemp, int maxTemp);

    // The notifications.
    void OnHScroll(int code, int pos, QSlider* slider);
    void OnSelchangePlate();
    void OnKillfocusMinTemp();
    void OnKillfocusMaxTemp();
    void OnCopyTemps();

    // State, for the program's windows and tests.
    bool start48() const { return start48_; }
    int plateMode() const { return plateMode_; }
    int minTemp() const { return minTemp_; }
    int maxTemp() const { return maxTemp_; }
    const std::vector<double>& lastTemps() const { return lastTemps_; }
    QRect plateRect96() const { return plateRect96_; }
    QRect plateRect48() const { return plateRect48_; }
    int separatorY() const { return separatorY_; }
    CWellmapctrl1& plate() { return plate_; }
    QSlider* minSlider() const { return minSlider_; }
    QSlider* maxSlider() const { return maxSlider_; }
    CNumberEdit* minEdit() const { return minEdit_; }
    CNumberEdit* maxEdit() const { return maxEdit_; }
    QComboBox* plateCombo() const { return combo_; }
    QMenuBar* menuBar() const { return menuBar_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool OnInitDialog();
    void drawScale(QPainter& p);
    void drawSeparator(QPainter& p);
    // The plate's dialog record: the plate's starting properties.
    std::string plateRecord() const;
    // A slider's action, as its scroll code.
    void sliderAction(QSlider* slider, int action);
    // Minimum, maximum, largest span of the mode.
    int lowestMin() const { return plateMode_ ? 30 : 35; }
    int highestMin() const { return plateMode_ ? 104 : 98; }
    int lowestMax() const { return plateMode_ ? 31 : 36; }
    int highestMax() const { return plateMode_ ? 105 : 99; }
    int largestSpan() const { return plateMode_ ? 24 : 16; }
    // Dialog units to pixels.
    QRect dlu(int x, int y, int w, int h) const;

    bool start48_;
    bool created_ = false;
    int plateMode_ = 1;
    int minTemp_ = -1;
    int maxTemp_ = -1;
    std::vector<double> lastTemps_;
    int startColour_[3] = {0, 0, 0};
    int endColour_[3] = {0, 0, 0};
    QRect plateRect96_, plateRect48_;
    int separatorY_ = 0;
    QIcon icon_;
    int baseX_ = 0, baseY_ = 0, clientTop_ = 0;

    QMenuBar* menuBar_ = nullptr;
    QLabel* plateLabel_ = nullptr;
    QComboBox* combo_ = nullptr;
    QSlider* minSlider_ = nullptr;
    QSlider* maxSlider_ = nullptr;
    CNumberEdit* minEdit_ = nullptr;
    CNumberEdit* maxEdit_ = nullptr;
    // Last member: it goes before the dialog's widgets do.
    CWellmapctrl1 plate_;
};

// The About box (dialog 100).
class CAboutDlg : public kvui::Dialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kvsw
