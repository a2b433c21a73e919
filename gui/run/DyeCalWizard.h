// The dye calibration wizard: measures the signal of a dye in every well and
// colour channel of the current instrument, in one plate type, and saves it
// as a dye calibration file in the unit's dye folder.
//
// Pages, in this order: 0 intro (plate type, layout, dye), 1 acquisition of
// the empty plate, 2 data of the empty wells, 3 acquisition of the dye
// plate, 4 data of the filled wells, 5 done (notes, Finish). The Lumetra
// variant has no intro page. The acquisitions drive the instrument server in
// manual mode through the run directory (DyeCalDAQWorker); every read goes
// into the container "caldata" there, from which the data pages chart and
// Finish computes and saves the calibrations (Calibrate).
//
// While the sheet exists, status monitoring is stopped and the wizard owns
// the instrument's run directory; its destruction deletes the directory and
// restarts monitoring.
//
// The main frame opens it with RunDyeCalibrationWizard(parent).
#pragma once

#include "core/OptionMap.h"
#include "gui/kit/WizardSheet.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CzvkFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QTextEdit;
class RIP;

namespace LumMonConfig {
class CPR;
}

// What the wizard needs of the current instrument and of status monitoring.
struct DyeCalContext {
    std::string ripPath;         // the slot's run directory
    std::string serverName = "benchrun";
    std::string unitOptionFile;  // "<app>/instrument/<family>/opts"
    std::string unitName;
    std::string appFolder;
    std::string unitDyeFolder;   // "<unit folder>/dyes"
    // The unit's effective options (family's with the unit's over them).
    std::function<bool(OptionMap&)> loadUnitOptions;
    std::function<bool()> endStatus;   // stop monitoring (no quit)
    std::function<bool()> initStatus;  // restart monitoring (check on attach)
    // The shared flag that says the instrument server is up.
    std::function<void(bool)> setServerUp;
};

// The context of LM's current instrument (the shell's paths and monitor).
DyeCalContext ShellDyeCalContext();

// Opens the wizard for the current instrument over `parent`, runs it
// modally and destroys it: the sheet's result (rejected at once when no
// instrument is selected).
int RunDyeCalibrationWizard(QWidget* parent);
int RunDyeCalibrationWizard(QWidget* parent, const DyeCalContext& context);

class CDyeCalWizard;

// ------------------------------------------------------------ intro (2135)

class CDyeCalIntro : public WizardPage {
public:
    static constexpr int kDialogId = 2135;
    explicit CDyeCalIntro(CDyeCalWizard* wizard);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    int OnWizardNext() override;
    void OnSelchangeLayout();

    std::string introText;
    int nextPage = -1;

    QComboBox* plateBox() const { return plate_; }
    QComboBox* dyeBox() const { return dye_; }
    QComboBox* layoutBox() const { return layout_; }

private:
    static void addOnce(QComboBox* box, const std::string& text);
    CDyeCalWizard* wizard_;
    QLabel* text_;
    QComboBox* plate_;
    QComboBox* dye_;
    QComboBox* layout_;
};

// ------------------------------------------------------ acquisition (2132)

class CDyeCalDAQ;

// One pass of an acquisition page, handed to the worker.
struct DyeCalPassParams {
    CDyeCalDAQ* page = nullptr;
    std::string scanName;
    int progressStart = 0;
    int progressEnd = 500;
    int pass = 1;
    std::string calFileName;
};

// The pass (runs on its own thread): 0.
int DyeCalDAQWorker(DyeCalPassParams* params);
// The door watch the worker's waits call after each poll.
bool DyeCalDoorWatch(RIP* rip, void* context, bool* restart);

class CDyeCalDAQ : public WizardPage {
public:
    static constexpr int kDialogId = 2132;
    explicit CDyeCalDAQ(CDyeCalWizard* wizard);
    ~CDyeCalDAQ() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    void OnCaliStart1();
    void OnCaliStart2();
    // Any thread: carried to the GUI thread when asked from another.
    void SetProgress(int position, const char* text);
    void EnableGoButtons(int first, int second);
    void SetInstructions(const char* first, const char* second);

    // Waits (serving events) until no worker runs; false after `limitMs`.
    bool WaitForWorker(int limitMs);
    bool workerRunning() const { return acquiring.load(); }

    CDyeCalWizard* wizard() const { return wizard_; }

    std::string header;
    bool firstGoEnabled = true;
    bool secondGoEnabled = false;
    bool acquired = false;
    std::atomic<bool> acquiring{false};
    bool twoPass = false;
    std::string firstInstructions, secondInstructions;
    std::string progressText;
    int progressPosition = 0;
    std::string firstScanName, secondScanName;
    // The bar's positions and the label's texts in the order shown.
    std::vector<int> positionTrail;
    std::vector<std::string> textTrail;
    int nextPage = -1;
    int backPage = -1;
    bool backAllowed = true;

private:
    void startPass(int pass);
    void showControls();
    CDyeCalWizard* wizard_;
    QLabel* header_;
    QLabel* first_;
    QLabel* second_;
    QPushButton* go1_;
    QPushButton* go2_;
    QLabel* label_;
    QProgressBar* bar_;
    std::thread thread_;
};

// ------------------------------------------------------------- data (2133)

class DyeCalChart;

class CDyeCalData : public WizardPage {
public:
    static constexpr int kDialogId = 2133;
    explicit CDyeCalData(CDyeCalWizard* wizard);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    bool LoadData();
    // Steps the list of control `listId` (1366, 1367, 1368) by one:
    // forward for a delta below 1, else backward; reloads and repaints.
    void Spin(int listId, int delta);
    void OnBaselined();
    // The slider's move ended / the scroll bar moved.
    void OnSliderEnd();
    // Paints the chart into `area` of the painter.
    void DrawPlot(class QPainter& painter, const class QRect& area);
    // The plotted value of a well (the ratio rule for ratio items).
    double plotted(int well) const;
    void Pointing(const class QPoint& at);

    std::string header;
    std::string firstScan, secondScan;
    std::string firstReference, secondReference;
    bool show180 = false;
    int nextPage = -1;
    int backPage = -1;
    // Per colour: the values over the wells, and the maximum.
    std::vector<std::vector<double>> values;
    std::vector<double> maxima;
    int plotLeft = 0, plotTop = 0, plotRight = 0, plotBottom = 0;

    // The lists' items and shown positions.
    std::vector<std::string> temperatures, channels, orientations;
    int temperatureIndex = 0, channelIndex = 0, orientationIndex = 0;

    std::string statistics() const;

private:
    void showLists();
    CDyeCalWizard* wizard_;
    QLabel* header_;
    QCheckBox* baselined_;
    QLineEdit* temperature_;
    QLineEdit* orientation_;
    QLineEdit* channel_;
    DyeCalChart* chart_;
    QSlider* slider_;
    QScrollBar* scroll_;
    QLabel* stats_;
    QLabel* well_;
    QLabel* value_;
    bool loaded_ = false;
};

// ------------------------------------------------------------- done (2136)

class CDyeCalDone : public WizardPage {
public:
    static constexpr int kDialogId = 2136;
    explicit CDyeCalDone(CDyeCalWizard* wizard);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    bool OnWizardFinish() override;

    std::string header;
    bool reused = false;
    bool noMoreDyes = false;

    QTextEdit* notesBox() const { return notes_; }

private:
    CDyeCalWizard* wizard_;
    QLabel* header_;
    QTextEdit* notes_;
};

// ------------------------------------------------------------------ sheet

class CCalibrationWizard : public WizardSheet {
public:
    explicit CCalibrationWizard(const std::string& caption, QWidget* parent = nullptr)
        : WizardSheet(caption, parent) {}
};

class CDyeCalWizard : public CCalibrationWizard {
public:
    static constexpr int kPageCount = 6;

    CDyeCalWizard(const std::string& caption, const DyeCalContext& context, QWidget* parent = nullptr);
    ~CDyeCalWizard() override;

    void AddPages();
    void InitPageTexts();
    void SetupPageFlow();
    void Restart();
    // Page 1 or 3: the acquired flag; page 5: the reused flag. value -1
    // reads only.
    bool Acquired(int page, int value = -1);
    void SetDyeName(const std::string& name) { dyeName = name; }
    void SetPlateType(const std::string& type) { plateType = type; }
    bool LayoutSetsDyes() const { return layoutSetsDyes; }
    std::string MachType() const;

    // Computation and storage.
    bool Calibrate();
    bool CalibrateNorms();
    bool ComposeScan(CzvkFile& container, const std::string& selection, const std::string& temperature,
                     LumMonConfig::CPR& out, bool rotated);
    bool ComposeScanLevelled(CzvkFile& container, const std::string& selection, const std::string& temperature,
                             LumMonConfig::CPR& out, bool rotated);
    std::vector<int> WellsWithDye(const std::string& selection) const;

    // The pages by their index in the full list (null once removed).
    CDyeCalIntro* intro() const { return intro_; }
    CDyeCalDAQ* daq(int page) const { return page == 1 ? daq1_ : page == 3 ? daq3_ : nullptr; }
    CDyeCalData* data(int page) const { return page == 2 ? data2_ : page == 4 ? data4_ : nullptr; }
    CDyeCalDone* done() const { return done_; }
    // The sheet's index of a page of the full list (the Lumetra sheet has
    // no intro page, so its indices are one less).
    int pageIndex(int page) const;
    // Goes to the page of the full list.
    bool GoToPage(int page);

    const DyeCalContext& context() const { return context_; }
    // "<run directory>/caldata".
    std::string calFilePath() const;
    std::string familyFolder() const;
    // The calibration file of a dye: "<unit dye folder>/<dye>_<plate>".
    std::string calibrationPath(const std::string& dye, const std::string& plate) const;

    OptionMap options;
    std::string dyeName, plateType, notes;
    std::string calFileName = "caldata";
    std::vector<std::string> wellDyes;
    int wells = 0, colours = 0;
    bool layoutSetsDyes = false;

private:
    DyeCalContext context_;
    CDyeCalIntro* intro_;
    CDyeCalDAQ* daq1_;
    CDyeCalData* data2_;
    CDyeCalDAQ* daq3_;
    CDyeCalData* data4_;
    CDyeCalDone* done_;
};

// Message-box answers of the wizard's texts that the tests read.
namespace dyecal {
constexpr const char* kFailedPass = "A problem was encountered during calibration.";
constexpr const char* kUserCancelled = "Acquisition was cancelled by the user.";
constexpr const char* kCloseDoor = "Please close the instrument.";
constexpr const char* kAbortPass = "Do you wish to abort the current acquisition pass?";
constexpr const char* kCancelCalibration = "Are you sure that you want to cancel calibration?";
}  // namespace dyecal
