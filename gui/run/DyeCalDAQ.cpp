// The acquisition page of the dye calibration wizard and its worker: one or
// two passes per plate, each a thread that starts the instrument server in
// manual mode and drives it through the run directory (light on, door check,
// preheat, then a ramp and an averaged plate read per calibration
// temperature). The server writes the reads into the container "caldata".
//
// The worker changes no widget itself: the page's controls and the sheet's
// buttons are changed by calls queued to the GUI thread, in the worker's
// order. Its waits are the run directory's waits, timed on the clock seam.
#include "gui/run/DyeCalWizard.h"

#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/run/ServerLaunch.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <optional>
#include <sys/stat.h>

namespace {

// The run directory's waits (RIP::waitForMark, RIP::waitReady) on the clock
// seam: the same polls and ends.
bool waitMark(RIP& rip, const std::string& key, int32_t timeoutSeconds, int32_t pollMs, bool wanted) {
    // The loop sleeps before each check, so a timeout of zero still makes exactly one poll. The
    // wait ends early when a recorded server process has died or "fail" is marked. It is true only
    // if the mark reached the wanted state.
    kvui::Clock& clock = *kvui::seams().clock;
    const int64_t t0 = clock.monotonicMs();
    const int64_t limit = int64_t(timeoutSeconds) * 1000;
    bool success = false;
    int64_t now = t0;
    do {
        // The poll is at least 1 ms, so a zero or negative interval cannot spin.
        clock.sleepMs(pollMs < 1 ? 1 : pollMs);
        if (rip.isSet(key) == wanted) success = true;
        if (rip.getServerPid() > 0 && !rip.isServerAlive()) break;
        if (rip.isSet(RIP::kFailKey)) break;
        now = clock.monotonicMs();
    } while (now - t0 < limit && !success);
    return success;
}

// "ready" is cleared first, so an answer left from an earlier command cannot end this wait. Each
// round is a single poll.
bool waitReady(RIP& rip, int32_t timeoutSeconds, int32_t pollMs, RIPWaitCallback callback, void* context) {
    kvui::Clock& clock = *kvui::seams().clock;
    int64_t t0 = clock.monotonicMs();
    rip.clear(RIP::kReadyKey);
    const int64_t limit = int64_t(timeoutSeconds) * 1000;
    bool restart = false;
    int64_t now = t0;
    do {
        const bool ready = waitMark(rip, RIP::kReadyKey, 0, pollMs, true);
        now = clock.monotonicMs();
        // A cancel wins over an answer: the server answers an abandoned
        // command with "ready" too, often within the same poll.
        if (rip.isSet(RIP::kCancelKey)) return false;
        if (ready) return true;
        if (rip.isSet(RIP::kFailKey)) return false;
        // A callback returning true abandons the wait. Setting restart measures the timeout again
        // from now. The door watch never sets restart and always returns false.
        if (callback && callback(&rip, context, &restart)) return false;
        if (restart) t0 = now;
    } while (now - t0 <= limit);
    return false;
}

// Hands a command file to the server: every lock level this process holds
// released, the file written, "ready" taken away; true when the server
// marks "ready" again.
bool sendCommand(RIP& rip, const char* name, const OptionMap& command, int32_t timeoutSeconds, int32_t pollMs) {
    rip.unlockAll();
    // A file that cannot be written fails at once, without waiting.
    if (command.saveFile(rip.keyPath(name).c_str()) != 0) return false;
    // The door watch runs on every round of the wait.
    return waitReady(rip, timeoutSeconds, pollMs, DyeCalDoorWatch, nullptr);
}

// The queued setters below use this test to call themselves over on the GUI thread.
bool onGuiThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

}  // namespace

// The watch never ends the wait itself; it only holds it while the door is open. Cancel followed
// by Yes marks "cancel" and "usercancel", which waitReady then sees. The loop ends at a poll that
// finds the door closed or "cancel" set.
bool DyeCalDoorWatch(RIP* rip, void*, bool*) {
    if (!rip->isSet("dooropen")) return false;
    for (;;) {
        if (MessageBoxType(kvui::MB_RETRYCANCEL, "%s", dyecal::kCloseDoor) == kvui::IDCANCEL &&
            MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kAbortPass) == kvui::IDYES) {
            rip->mark("cancel");
            rip->mark("usercancel");
        }
        // A zero timeout means a single 250 ms poll per box shown.
        if (waitMark(*rip, "dooropen", 0, 250, false) || rip->isSet("cancel")) return false;
    }
}

int DyeCalDAQWorker(DyeCalPassParams* params) {
    // The worker owns the parameters and deletes them on every return.
    std::unique_ptr<DyeCalPassParams> own(params);
    CDyeCalDAQ* page = params->page;
    CDyeCalWizard* sheet = page->wizard();
    const DyeCalContext& context = sheet->context();

    // 1. The page is busy.
    page->EnableGoButtons(0, 0);
    QMetaObject::invokeMethod(page, [sheet] { sheet->SetWizardButtons(0); }, Qt::QueuedConnection);
    page->acquiring = true;
    int position = params->progressStart;
    page->SetProgress(position, "");

    // 2. Options and the temperatures.
    OptionMap options;
    if (context.loadUnitOptions) context.loadUnitOptions(options);
    int32_t patience = 0, repeats = 0, lidTemp = 0;
    // Defaults: patience 10 s, 5 repeats and a lid at 100. A non-positive patience or repeat
    // count, or a negative lid temperature, is replaced by its default.
    if (!options.getInt("patience", patience) || patience <= 0) patience = 10;
    if (!options.getInt("calrpt", repeats) || repeats <= 0) repeats = 5;
    if (!options.getInt("callidtemp", lidTemp) || lidTemp < 0) lidTemp = 100;
    std::string list;
    if (!options.getString("caltemps", list)) list = "80,60,40,20";
    std::vector<int> temps;
    // The progress steps count every listed item, even if the parse below stops early.
    int items = 1;
    for (char ch : list)
        if (ch == ',') ++items;
    {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const int t = static_cast<int>(kvcore::parseLong(item.c_str(), nullptr));
            // An item read as zero or less ends the list: "80,x,40" gives only {80}, provided "x"
            // is read as zero.
            if (t <= 0) break;
            temps.push_back(t);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // The pass range is split into 2*items+3 integer steps, while at most 2*items+2 are used:
    // ready, preheat, and a ramp and a read per temperature. For pass 1 with four temperatures,
    // 500/11 gives 45 per step.
    const int step = (params->progressEnd - params->progressStart) / (2 * items + 3);
    auto advance = [&] {
        position += step;
        page->SetProgress(position, nullptr);
    };

    RIP rip;
    rip.serverName() = context.serverName;
    rip.path() = context.ripPath;
    ::mkdir(context.ripPath.c_str(), 0700);
    bool failed = false;

    // The body returns false at the first failed step. The clean-up after it runs either way.
    auto body = [&]() -> bool {
        // 3. The server in manual mode.
        page->SetProgress(-1, "Starting up the instrument.");
        // A "fail" left by an earlier pass would end every wait at once.
        rip.clear("fail");
        ServerTarget target;
        target.rip = &rip;
        target.unitOptionFile = context.unitOptionFile;
        target.unitName = context.unitName;
        target.appFolder = context.appFolder;
        if (!StartServer(target, "<manual>")) return false;
        // 4.
        if (!waitMark(rip, "ready", patience, 100, true)) return false;
        advance();
        // 5. Light on.
        rip.mark("status");
        if (context.setServerUp) context.setServerUp(true);
        rip.mark("LEDOn");
        const bool lit = waitReady(rip, 60, 100, DyeCalDoorWatch, nullptr);
        // "LEDOn" is cleared whether or not the light came on.
        rip.clear("LEDOn");
        if (!lit) return false;
        // 6. The door watched.
        rip.mark("doorcheck");
        if (!waitReady(rip, 60, 100, DyeCalDoorWatch, nullptr)) return false;
        // 7. Preheat.
        OptionMap command;
        if (!temps.empty()) {
            page->SetProgress(-1, "Preheating.");
            command.setInt("holdtime", 1);
            command.setInt("timeout", 360);
            command.setInt("lidtemp", lidTemp);
            command.setInt("blocktemp", temps.front());
            // Preheats to the first temperature, with a longer timeout and slower polling than the
            // ramps.
            if (!sendCommand(rip, "incubate", command, 400, 500)) return false;
            advance();
        }
        // 8. A ramp and a read per temperature.
        for (int t : temps) {
            const std::string ramp = "Ramping block to " + std::to_string(t) + "C";
            page->SetProgress(-1, (ramp + ".").c_str());
            OptionMap incubate;
            incubate.setInt("holdtime", 5);
            incubate.setInt("timeout", 120);
            incubate.setInt("lidtemp", lidTemp);
            incubate.setInt("blocktemp", t);
            const bool ramped = sendCommand(rip, "incubate", incubate, 150, 100);
            if (ramped) advance();
            // The command file is removed after each command, whether it succeeded or not.
            rip.removeKey("incubate");
            if (!ramped) return false;

            page->SetProgress(-1, (ramp + "... acquiring data.").c_str());
            OptionMap read;
            read.setInt("niters", repeats);
            // With the prefix "<scan>:<T>:", the reads become entries "<scan>:<T>:PR", which is
            // the name pattern the computation searches for.
            read.setString("icfnameprefix", (params->scanName + ":" + std::to_string(t) + ":").c_str());
            read.setString("outfile", params->calFileName.c_str());
            const bool got = sendCommand(rip, "plateread", read, 150, 100);
            if (got) advance();
            rip.removeKey("plateread");
            if (!got) return false;
        }
        return true;
    };
    failed = !body();

    // Clean-up, always.
    page->SetProgress(-1, "Cleaning up.");
    kvui::seams().clock->sleepMs(500);
    rip.clear("doorcheck");
    rip.clear("dooropen");
    rip.clear("cancel");
    rip.mark("stop");
    bool done = false;
    // The number of attempts is patience halved and rounded up, each a one-second wait: patience
    // 10 gives 5 attempts and 7 gives 4.
    for (int attempt = 0; attempt < patience / 2 + patience % 2 && !done; ++attempt) {
        rip.clear("ready");
        done = waitMark(rip, "done", 1, 100, true);
    }
    // A pass succeeds only if every step succeeded and the server then marked "done".
    const bool success = !failed && done;
    rip.clear("stop");
    rip.clear("done");
    rip.clear("ended");
    page->SetProgress(params->progressEnd, "");
    if (context.setServerUp) context.setServerUp(false);

    const int pass = params->pass;
    if (success) {
        page->SetProgress(-1, "Ready.");
    } else {
        // "usercancel" separates a user's abort from a failure. Both marks are cleared so that the
        // next pass does not end at once.
        const bool byUser = rip.isSet("usercancel");
        if (byUser) {
            rip.clear("cancel");
            rip.clear("usercancel");
        }
        // On failure the bar returns to the start of the pass: 0 for the first pass, 500 for the
        // second.
        page->SetProgress(pass == 1 ? 0 : 500, byUser ? dyecal::kUserCancelled : dyecal::kFailedPass);
    }
    // The rest on the GUI thread, after every change queued above.
    QMetaObject::invokeMethod(
        page,
        [page, success, pass] {
            CDyeCalWizard* w = page->wizard();
            // The page keeps the user when the pass failed or when it was the first of two passes.
            const bool stays = !success || (page->twoPass && pass == 1);
            if (page->twoPass) {
                // On success p is this pass, on failure the other one. Pass 1 succeeding enables
                // the second Go button. Pass 1 failing, or pass 2 succeeding, enables the first.
                // Pass 2 failing enables the second again.
                const int p = success ? pass : 3 - pass;
                page->EnableGoButtons(p == 2 ? 1 : 0, p == 1 ? 1 : 0);
            } else {
                page->EnableGoButtons(1, 0);
            }
            page->acquiring = false;
            if (stays) {
                w->SetWizardButtons(WizardSheet::kBack);
                return;
            }
            page->acquired = true;
            // After the last pass the wizard goes to nextPage, or else to the following page when
            // there is one.
            if (page->nextPage != -1) {
                w->GoToPage(page->nextPage);
            } else {
                const int here = w->GetPageIndex(page);
                if (here >= 0 && here + 1 < w->GetPageCount()) w->SetActivePage(here + 1);
            }
        },
        Qt::QueuedConnection);
    return 0;
}

// --------------------------------------------------------------- the page

CDyeCalDAQ::CDyeCalDAQ(CDyeCalWizard* wizard) : WizardPage(kDialogId), wizard_(wizard) {
    // A header, two rows of a Go button beside its instructions, a progress label and a bar
    // running from 0 to 1000.
    auto* layout = new QVBoxLayout(this);
    header_ = kvui::withControlId(new QLabel(this), 1386);
    header_->setWordWrap(true);
    layout->addWidget(header_);
    auto pair = [this, layout](int goId, int textId, QPushButton*& go, QLabel*& text) {
        auto* row = new QHBoxLayout;
        go = kvui::withControlId(new QPushButton("Go", this), goId);
        text = kvui::withControlId(new QLabel(this), textId);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(go, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        layout->addLayout(row, 1);
    };
    pair(21012, 21004, go1_, first_);
    pair(21013, 21005, go2_, second_);
    label_ = kvui::withControlId(new QLabel(this), 1306);
    layout->addWidget(label_);
    bar_ = kvui::withControlId(new QProgressBar(this), 21011);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    QObject::connect(go1_, &QPushButton::clicked, this, [this] { OnCaliStart1(); });
    QObject::connect(go2_, &QPushButton::clicked, this, [this] { OnCaliStart2(); });
}

CDyeCalDAQ::~CDyeCalDAQ() {
    // A pass still running is waited for here.
    if (thread_.joinable()) thread_.join();
}

bool CDyeCalDAQ::OnInitDialog() {
    WizardPage::OnInitDialog();
    showControls();
    return true;
}

void CDyeCalDAQ::showControls() {
    // Before the widgets exist only the fields hold state; this copies them over once the page is
    // initialised.
    if (!initialised()) return;
    header_->setText(QString::fromStdString(header));
    first_->setText(QString::fromStdString(firstInstructions));
    second_->setText(QString::fromStdString(secondInstructions));
    go1_->setEnabled(firstGoEnabled);
    first_->setEnabled(firstGoEnabled);
    go2_->setEnabled(secondGoEnabled);
    second_->setEnabled(secondGoEnabled);
    label_->setText(QString::fromStdString(progressText));
    bar_->setRange(0, 1000);
    bar_->setValue(progressPosition);
}

bool CDyeCalDAQ::OnSetActive() {
    header_->setText(QString::fromStdString(header));
    showControls();
    int buttons = 0;
    // Next is offered only after acquisition, and Back only when allowed.
    if (acquired) buttons = backAllowed ? (WizardSheet::kBack | WizardSheet::kNext) : WizardSheet::kNext;
    else buttons = backAllowed ? WizardSheet::kBack : 0;
    wizard_->SetWizardButtons(buttons);
    return true;
}

// kDefaultPage is returned when no page was set.
int CDyeCalDAQ::OnWizardBack() { return backPage != -1 ? wizard_->pageIndex(backPage) : WizardSheet::kDefaultPage; }

int CDyeCalDAQ::OnWizardNext() { return nextPage != -1 ? wizard_->pageIndex(nextPage) : WizardSheet::kDefaultPage; }

bool CDyeCalDAQ::OnQueryCancel() {
    // During a pass, any answer but No marks the abort, and closing is refused either way. The
    // worker ends the pass on its own.
    if (acquiring.load()) {
        if (MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kAbortPass) != kvui::IDNO) {
            RIP rip(wizard_->context().ripPath);
            rip.mark("usercancel");
            rip.mark("cancel");
        }
        return false;
    }
    return MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kCancelCalibration) != kvui::IDNO;
}

void CDyeCalDAQ::startPass(int pass) {
    // A click during a pass is ignored. A finished worker's thread is joined before a new one
    // starts.
    if (acquiring.load()) return;
    if (thread_.joinable()) thread_.join();
    // A failed allocation is logged and no pass starts.
    auto* params = new (std::nothrow) DyeCalPassParams;
    if (!params) {
        LogDiagF("Allocation problem in CDyeCalDAQ::OnCaliStart%d!", pass);
        return;
    }
    params->page = this;
    params->pass = pass;
    params->scanName = pass == 1 ? firstScanName : secondScanName;
    params->progressStart = pass == 1 ? 0 : 500;
    params->progressEnd = pass == 1 ? 500 : 1000;
    params->calFileName = wizard_->calFileName;
    // Set before the thread starts, so a second click at once is refused.
    acquiring = true;
    // The worker takes ownership of params.
    thread_ = std::thread([params] { DyeCalDAQWorker(params); });
}

void CDyeCalDAQ::OnCaliStart1() { startPass(1); }

void CDyeCalDAQ::OnCaliStart2() { startPass(2); }

bool CDyeCalDAQ::WaitForWorker(int limitMs) {
    // Real time: the worker may be waiting for the GUI thread (its boxes and
    // its queued calls), so events are served meanwhile.
    const auto start = std::chrono::steady_clock::now();
    while (acquiring.load()) {
        // A negative limit waits without end. A timeout returns false without joining the thread.
        if (limitMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

void CDyeCalDAQ::SetProgress(int position, const char* text) {
    if (!onGuiThread(this)) {
        // The text is copied into an optional so that a null pointer stays distinct from an empty
        // text and the caller's buffer is not read later.
        std::optional<std::string> t;
        if (text) t = text;
        QMetaObject::invokeMethod(
            this, [this, position, t] { SetProgress(position, t ? t->c_str() : nullptr); }, Qt::QueuedConnection);
        return;
    }
    // A null text keeps the current text and a position of -1 keeps the bar. Every change is also
    // appended to the trails.
    if (text) {
        progressText = text;
        textTrail.push_back(progressText);
    }
    if (position != -1) {
        progressPosition = position;
        positionTrail.push_back(position);
    }
    if (initialised()) {
        label_->setText(QString::fromStdString(progressText));
        bar_->setRange(0, 1000);
        bar_->setValue(progressPosition);
        wizard_->update();
    }
}

void CDyeCalDAQ::EnableGoButtons(int first, int second) {
    if (!onGuiThread(this)) {
        QMetaObject::invokeMethod(this, [this, first, second] { EnableGoButtons(first, second); },
                                  Qt::QueuedConnection);
        return;
    }
    // A value of -1 keeps a button's state, 0 disables it and any other value enables it.
    if (first != -1) firstGoEnabled = first != 0;
    if (second != -1) secondGoEnabled = second != 0;
    if (initialised()) {
        go1_->setEnabled(firstGoEnabled);
        first_->setEnabled(firstGoEnabled);
        go2_->setEnabled(secondGoEnabled);
        second_->setEnabled(secondGoEnabled);
        wizard_->update();
    }
}

void CDyeCalDAQ::SetInstructions(const char* first, const char* second) {
    if (!onGuiThread(this)) {
        std::optional<std::string> a, b;
        if (first) a = first;
        if (second) b = second;
        QMetaObject::invokeMethod(
            this, [this, a, b] { SetInstructions(a ? a->c_str() : nullptr, b ? b->c_str() : nullptr); },
            Qt::QueuedConnection);
        return;
    }
    // A null instruction leaves that text as it was.
    if (first) firstInstructions = first;
    if (second) secondInstructions = second;
    if (initialised()) {
        first_->setText(QString::fromStdString(firstInstructions));
        second_->setText(QString::fromStdString(secondInstructions));
    }
}
