// cyclerflash's windows: the splash window frmSplash and the main window
// Form1 with its engineering panel. Controls carry their names as
// objectName ("lblIDN", "cmdFilePath", "Command6_2" for element 2 of the
// Command6 array, "ProgressBar1_1" ...).
//
// Timers are QTimers named like the window's timers; while one is enabled
// it pumps the core's timers, which fire by the clock seam, so a fake clock
// runs them in tests without real waits.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "tools/cyclerflash/core/CyclerFlash.h"
#include "ui/qt/Window.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kvcf {

constexpr const char* kProgramVersion = "1.0.0";

// Places a window at the right edge of the screen, centred vertically.
void placeAtRightEdge(QWidget* window);

class Form1 : public kvui::MainWindow, public FlashHost {
public:
    explicit Form1(std::function<void(int)> onEnd, QWidget* parent = nullptr);
    ~Form1() override;

    CyclerFlash& core() { return *core_; }
    // Runs the discovery of the window's load.
    void load();
    // Shows or hides the engineering panel below the main area.
    void showEngineering(bool show);
    QWidget* engineering() const { return engineering_; }

    // FlashHost
    void processEvents() override;
    void refresh() override;
    void repaint() override;
    void endProgram(int code) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label(const char* name, QWidget* parent, int x, int y, int w, int h, const QString& text = QString());
    QPushButton* button(const char* name, const QString& caption, QWidget* parent, int x, int y, int w, int h,
                        std::function<void()> action);

    std::unique_ptr<CyclerFlash> core_;
    std::function<void(int)> onEnd_;
    QWidget* main_ = nullptr;
    QWidget* engineering_ = nullptr;
    std::map<std::string, QLabel*> labels_;
    QLabel* lblIDN_ = nullptr;
    QPushButton* cmdFilePath_ = nullptr;
    QPushButton* command5_ = nullptr;
    QProgressBar* bars_[2] = {nullptr, nullptr};
    QListWidget* lstrcv_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* txtRcv_ = nullptr;
    QTimer* timers_[kTimerCount] = {};
    bool ending_ = false;
};

class FrmSplash : public QWidget {
public:
    // `showMain` runs when Timer1 fires; `onEnd` when the splash is ended
    // by a key or a click (the program ends without the main window).
    FrmSplash(std::function<void()> showMain, std::function<void(int)> onEnd);
    ~FrmSplash() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void tick();
    void finish(bool toMain);

    std::function<void()> showMain_;
    std::function<void(int)> onEnd_;
    QTimer* timer1_ = nullptr;
    int64_t due_ = 0;
    bool done_ = false;
};

}  // namespace kvcf
