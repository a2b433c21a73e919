// devprep's pages and the wizard that leads from one to the next. One page
// is open at a time: a page opens the next one and then closes; the program
// ends when the last page closes.
//
// Controls carry their names as objectName: the buttons "cmdContinue",
// "cmdExit", "cmdRepeat" and, on the system choice, "cmdLumetra",
// "cmdNoAcolyts" (Cyclarix) and "cmdPetilux"; the heading "lblHeading", the
// text lines "lblLine1", "lblLine2" ...; the pictures "picDialog1", ...
// Timers are QTimers named like the pages' timers ("tmrSplash", "Timer1",
// "tmrRealtime"); while one is enabled it asks the clock seam, so a fake
// clock fires it in tests.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/devprep/core/Devprep.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kvdp {

class Wizard;

// A timer that fires by the clock seam (ui/Seams.h).
class ClockTimer {
public:
    ClockTimer(QObject* parent, const char* name, int intervalMs, std::function<void()> fire);
    void start();
    void stop();
    bool enabled() const;

private:
    QTimer* timer_;
    int interval_;
    int64_t due_ = 0;
    std::function<void()> fire_;
};

class WizardPage : public QWidget {
public:
    WizardPage(Page id, Wizard& wizard);
    ~WizardPage() override;

    Page id() const { return id_; }
    QPushButton* button(const char* name) const;
    QLabel* label(const char* name) const;
    // The page's timers (null where the page has none).
    std::unique_ptr<ClockTimer> timer1;       // frmTessScan's Timer1, frmSplash's tmrSplash
    std::unique_ptr<ClockTimer> tmrRealtime;  // frmTessScan

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Page id_;
    Wizard& wizard_;
};

class Wizard {
public:
    // `onEnd` runs once, when the program is to end (its exit code).
    explicit Wizard(std::function<void(int)> onEnd);
    ~Wizard();
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // The start: finds the install folder and opens the splash; without the
    // main program on any drive it says so and ends (false).
    bool start();
    // Opens `page` (placed and shown) and closes the page open so far.
    void open(Page page);

    Page current() const;
    WizardPage* page() const { return page_; }
    bool ended() const { return ended_; }
    const std::string& installFolder() const { return installFolder_; }
    void setInstallFolder(const std::string& folder) { installFolder_ = folder; }
    const Markers& markers() const { return markers_; }
    bool smallDetector() const { return smallDetector_; }

    // From the pages.
    void pressed(WizardPage* page, const std::string& button);
    void pageClosed(WizardPage* page);
    void splashEnded(WizardPage* page);

private:
    void load(WizardPage* page);
    void closeCurrent();
    void retire(WizardPage* page);
    void confirmExit(WizardPage* page);
    void scanTimer(WizardPage* page);
    void end(int code);

    std::function<void(int)> onEnd_;
    WizardPage* page_ = nullptr;
    std::string installFolder_;
    Markers markers_;
    bool smallDetector_ = false;
    bool ended_ = false;
    std::vector<QPointer<WizardPage>> retired_;  // closed, their deletion pending
};

// Moves the window to the right edge of the screen, centred vertically.
void placeAtRightEdge(QWidget* window);

}  // namespace kvdp
