// CFrmStatus's run watch: WatchRun, the watch timer's OnTimer and
// FinishedRun (see FrmStatus.h).
#include "gui/run/FrmStatus.h"

#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CProtocol.h"
#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/RunWiring.h"
#include "gui/app/FrameHooks.h"
#include "ui/qt/Window.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "platform/ProcessNames.h"
#include "ui/Seams.h"

#include <QLabel>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace {

bool alive(int pid) { return pid > 0 && OSUTProcessAlive(pid) != 0; }

// The run-control panel's buttons (the views' among them) and its display.
void refreshPanelButtons() {
    if (CDlgSwitch* panel = theSlotTable().panel) {
        panel->RefreshButtons();
        panel->RefreshRunDisplay();
    }
}

// The slot's run state, and the run-control panel's buttons after it: Stop,
// Pause and Skip live only while a run is watched.
void setRunState(InstrumentSlot& slot, int32_t state) {
    slot.state = state;
    if (CDlgSwitch* panel = theSlotTable().panel) panel->RefreshButtons();
}

int64_t nowSeconds() { return kvui::wallMs() / 1000; }

// The words of the detector's error file; a word longer than any known one
// (the known have 16 and 18 characters) matches nothing.
constexpr size_t kLongestErrorWord = 64;

}  // namespace

QTimer* CFrmStatus::watchTimer() const { return watchTimer_.data(); }

bool CFrmStatus::restartMonitoring(bool checkOnAttach) {
    return startMonitoring ? startMonitoring(checkOnAttach) : initStatus(checkOnAttach);
}

bool CFrmStatus::StartWatchTimer() {
    if (!watchTimer_ && dialog_) {
        watchTimer_ = new QTimer(dialog_);
        QObject::connect(watchTimer_.data(), &QTimer::timeout, dialog_, [this] { OnTimer(kWatchTimerId); });
        watchTimer_->start(kWatchPeriodMs);
        watchTimerId_ = kWatchTimerId;
    }
    return watchTimerId_ == kWatchTimerId;
}

void CFrmStatus::StopWatchTimer() {
    if (watchTimer_) {
        watchTimer_->stop();
        delete watchTimer_.data();
    }
    watchTimer_ = nullptr;
    watchTimerId_ = 0;
}

int64_t CFrmStatus::serverStartLimitMs = 60000;

void CFrmStatus::WatchRun(const std::string& ripDirectory, const StartedServer& server) {
    InstrumentSlot& slot = curSlot();
    inTimer_ = true;
    ripDirectory_ = ripDirectory;
    // Each run gets its own 60 s to send its first status record.
    runStartTimeSet_ = false;
    PrepareRun(slot.run);
    StopWatchTimer();
    start_ = server;
    startFromMs_ = server.startedAtMs > 0 ? server.startedAtMs : kvui::monotonicMs();
    startPending_ = true;

    // A server that has begun (or failed) already is taken at once;
    // otherwise the watch timer's ticks wait for it, the GUI live meanwhile.
    switch (LookAtStart()) {
    case StartSeen::Begun: BeginWatch(); break;
    case StartSeen::Failed: StartFailed(); break;
    case StartSeen::TimedOut: StartTimedOut(); break;
    case StartSeen::Waiting:
        if (StartWatchTimer()) {
            // Run state 2 from here: the slot has a run under way, whose
            // server is starting.
            setRunState(slot, SlotWatching);
            ShowWaiting((kvui::monotonicMs() - startFromMs_) / 1000);
        } else {
            LogDiag("Unable to start Timer object in CFrmStatus::WatchRun.");
            StartFailed();
        }
        break;
    }
    inTimer_ = false;
}

CFrmStatus::StartSeen CFrmStatus::LookAtStart() {
    RIP rip(ripDirectory_);
    // A manual-mode server's marks ("begun" among them) are not the run's:
    // a run-mode server makes its run directory anew at its start.
    if (!rip.isSet("manualmode")) {
        const bool begun = rip.isSet("begun");
        const bool ended = rip.isSet("ended");
        if (begun && !ended) return StartSeen::Begun;
        // Ended before it was seen running, or failed at its start.
        if (begun || ended || rip.isSet(RIP::kFailKey)) return StartSeen::Failed;
    }
    // The server started for the run has gone without beginning it.
    if (start_.handle > 0 && kvui::waitProgram(start_.handle, 0).ended) {
        LogDiagF("CFrmStatus::WatchRun:  the server started for the run in %s ended before it began the run.",
                 ripDirectory_.c_str());
        return StartSeen::Failed;
    }
    if (kvui::monotonicMs() - startFromMs_ > serverStartLimitMs) return StartSeen::TimedOut;
    return StartSeen::Waiting;
}

bool CFrmStatus::BeginWatch() {
    InstrumentSlot& slot = curSlot();
    startPending_ = false;
    // What the run start writes into the run directory, now that the server
    // has made it: the output path and the run's own document.
    if (start_.onBegun) {
        const std::function<void()> onBegun = std::move(start_.onBegun);
        start_.onBegun = nullptr;
        onBegun();
    }
    RIP rip(ripDirectory_);
    serverPid_ = rip.getServerPid() > 0 ? rip.getServerPid() : 0;
    if (!restartMonitoring(true)) LogDiag("Couldn't start status box for run!");
    const bool timer = StartWatchTimer();
    if (lidPane_ && lidPane_->waitingLabel) lidPane_->waitingLabel->hide();
    if (!timer) {
        LogDiag("Unable to start Timer object in CFrmStatus::WatchRun.");
        StartFailed();
        return false;
    }
    setRunState(slot, SlotWatching);
    return true;
}

void CFrmStatus::StartFailed() {
    StopWatchTimer();
    startPending_ = false;
    start_ = StartedServer();
    if (lidPane_ && lidPane_->waitingLabel) lidPane_->waitingLabel->hide();
    MessageBoxf("%s", "The protocol failed to initialize and start properly.");
    LogError("LumMon Error: The protocol failed to initialize and start properly.");
    LogDiag("CFrmStatus::WatchRun(.,.):  bSuccess false after startup check.");
    setRunState(curSlot(), SlotShowingRun);
}

// The server has not begun the run within the start limit: it is ended
// (left to itself it would run the protocol with nobody watching), then the
// start is reported as timed out, the run directory removed and monitoring
// started again.
void CFrmStatus::StartTimedOut() {
    StopWatchTimer();
    startPending_ = false;
    RIP rip(ripDirectory_);
    bool stays = false;
    if (start_.handle > 0) {
        kvui::killProgram(start_.handle, false);
        if (!kvui::waitProgram(start_.handle, 1000).ended) {
            kvui::killProgram(start_.handle, true);
            stays = !kvui::waitProgram(start_.handle, 1000).ended;
        }
    } else {
        // A server this process did not start (a reattach): told to stop.
        rip.mark("stop");
        const int pid = rip.getServerPid();
        for (int i = 0; i < 10 && alive(pid); ++i) kvui::sleepMs(100);
        stays = alive(pid);
    }
    start_ = StartedServer();
    if (stays) {
        LogDiag("CFrmStatus::OnTimer: instrument didn't start run in timeout and won't exit either.");
        MessageBoxf("%s", "There is a problem with instrument control.  Please contact KVX tech support.");
    }
    serverPid_ = 0;
    MessageBoxf("%s", "An error occurred while starting the protocol. (TIMEOUT)");
    LogDiagF("FrmStatus::OnTimer: exceeded run start timeout of %i", static_cast<int>(serverStartLimitMs / 1000));
    rip.destroy();
    if (!restartMonitoring(true))
        LogError("LumMon Error: Lumetra Monitor could not restart the HXC status thread after failed protocol "
                 "startup.");
    setRunState(curSlot(), SlotShowingRun);
    if (lidPane_ && lidPane_->waitingLabel) lidPane_->waitingLabel->hide();
}

void CFrmStatus::ShowWaiting(int64_t seconds) {
    QLabel* waiting = lidPane_ ? lidPane_->waitingLabel : nullptr;
    if (!waiting) return;
    const std::string dashes(static_cast<size_t>(seconds > 0 ? seconds : 0), '-');
    waiting->setText(QString::fromStdString("<" + dashes + "Waiting for protocol startup" + dashes + ">"));
    // Over the temperature graph it lies on (raised above the pane's other
    // controls when the pane was made).
    waiting->raise();
    waiting->show();
}

void CFrmStatus::OnTimer(int timerId) {
    // A tick left over once the watch has ended (the timer's last event,
    // a caller's) finds nothing to watch: the run was finished once.
    if (timerId != kWatchTimerId || watchTimerId_ != kWatchTimerId) return;
    if (inTimer_) {
        LogDiag("CFrmStatus::OnTimer:: inTimer = true; returning");
        return;
    }
    inTimer_ = true;
    InstrumentSlot& slot = curSlot();
    if (startPending_) {
        switch (LookAtStart()) {
        case StartSeen::Begun: BeginWatch(); break;
        case StartSeen::Failed: StartFailed(); break;
        case StartSeen::TimedOut: StartTimedOut(); break;
        case StartSeen::Waiting: ShowWaiting((kvui::monotonicMs() - startFromMs_) / 1000); break;
        }
        inTimer_ = false;
        return;
    }
    CoreInterface& run = run_;

    const int32_t statusBefore = run.hasRun() ? run.getStatusCount() : 0;
    const int quantBefore = run.hasRun() ? CountPlateReadStepReads(run) : 0;
    const int meltBefore = run.hasRun() ? CountMeltStepReads(run) : 0;
    if (run.hasRun()) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/stats", ripDirectory_.c_str());
        run.appendStatusFile(path);
        int32_t count = 0;
        try {
            run.loadPlateReads(ripDirectory_.c_str(), count);
        } catch (int code) {
            // A read of other dimensions than the run's: the reads before it
            // stay and the watch goes on (the server's end still makes the
            // data file); thrown out of the tick it would end LM.
            LogDiagF("CFrmStatus::OnTimer: plate reads of %s refused (%d).", ripDirectory_.c_str(), code);
        }
    }
    const int32_t statusAfter = run.hasRun() ? run.getStatusCount() : 0;
    const int quantAfter = run.hasRun() ? CountPlateReadStepReads(run) : 0;
    const int meltAfter = run.hasRun() ? CountMeltStepReads(run) : 0;
    const bool noStatus = statusAfter == 0;
    const bool firstStatus = statusBefore == 0 && statusAfter > 0;
    const bool serverGone = !alive(serverPid_);
    QLabel* waiting = lidPane_ ? lidPane_->waitingLabel : nullptr;

    if (noStatus) {
        if (!runStartTimeSet_) {
            runStartTime_ = nowSeconds();
            runStartTimeSet_ = true;
        }
        const int64_t elapsed = nowSeconds() - runStartTime_;
        if (elapsed > kRunStartTimeoutSeconds) {
            StopWatchTimer();
            RIP rip(ripDirectory_);
            rip.mark("stop");
            for (int i = 0; i < 10 && alive(serverPid_); ++i) kvui::sleepMs(100);
            if (alive(serverPid_)) {
                LogDiag("CFrmStatus::OnTimer: instrument didn't start run in timeout and won't exit either.");
                MessageBoxf("%s", "There is a problem with instrument control.  Please contact KVX tech support.");
            }
            serverPid_ = 0;
            MessageBoxf("%s", "An error occurred while starting the protocol. (TIMEOUT)");
            LogDiagF("FrmStatus::OnTimer: exceeded run start timeout of %i", kRunStartTimeoutSeconds);
            rip.destroy();
            if (!restartMonitoring(true))
                LogError("LumMon Error: Lumetra Monitor could not restart the HXC status thread after failed "
                         "protocol startup.");
            setRunState(slot, SlotShowingRun);
            if (waiting) waiting->hide();
            inTimer_ = false;
            return;
        }
        ShowWaiting(elapsed);
    }
    if (firstStatus) {
        if (waiting) waiting->hide();
        if (CDlgSwitch* panel = theSlotTable().panel) panel->RefreshRunDisplay();
    }
    if (statusAfter > 0) {
        const HXCStat last = run.getStatus(statusAfter - 1);
        SelectStepItem(last.protocolStep > 0 ? last.protocolStep - 1 : 0);
        UpdateGraphsDuringRun(run);
        RefreshResultViews(quantAfter != quantBefore, meltAfter != meltBefore);
    }
    if (serverGone) {
        StopWatchTimer();
        serverPid_ = 0;
        setRunState(slot, SlotShowingRun);
        FinishedRun(run);
        // The run's server has gone, and with it the instrument monitoring
        // was attached to: monitoring starts the instrument again (its
        // server in manual mode), so the panel reads "Ready" once it is
        // reached, as before the run, rather than "No Instrument". Only
        // once the run directory is gone: one the data file could not be
        // made from is the run's only copy, and a server started in it
        // would rewrite it.
        struct stat st;
        if (::stat(ripDirectory_.c_str(), &st) != 0) {
            if (!restartMonitoring(false)) LogDiag("CFrmStatus::OnTimer: monitoring not restarted after the run.");
        } else {
            LogDiagF("CFrmStatus::OnTimer: %s is kept; monitoring is not started again.", ripDirectory_.c_str());
            RIP kept(ripDirectory_);
            if (HoldsKeptRun(kept)) MessageBoxf("%s", KeptRunMessage(ripDirectory_).c_str());
        }
        if (theSlotTable().currentView == this) {
            if (slot.quantView && slot.quantView->HasResults())
                SwitchView(ViewQuant);
            else if (slot.meltView && slot.meltView->HasResults())
                SwitchView(ViewMelt);
        }
    }
    inTimer_ = false;
}

void CFrmStatus::RefreshResultViews(bool quantChanged, bool meltChanged) {
    InstrumentSlot& slot = curSlot();
    if (quantChanged) {
        if (!slot.quantView || !slot.analysisView) {
            CreateChildWindow(ViewQuant);
            if (slot.quantView) slot.quantView->SetRun(run_);
            CreateChildWindow(ViewAnalysis);
            refreshPanelButtons();
            if (slot.quantView && slot.analysisView) {
                slot.quantView->m_liveRun = true;
                slot.quantView->SetRun(run_);
                slot.quantView->LoadRun();
                slot.analysisView->SetQuantView(slot.quantView);
                slot.analysisView->LoadRun();
                slot.analysisView->UpdateAnalysis();
            }
        } else {
            slot.quantView->UpdateDuringRun();
            slot.analysisView->AnalysisUpdateRequest();
            slot.analysisView->UpdateAnalysis();
        }
    }
    if (meltChanged) {
        if (!slot.meltView) {
            CreateChildWindow(ViewMelt);
            if (slot.meltView) {
                slot.meltView->SetRun(run_);
                slot.meltView->LoadRun();
                slot.meltView->m_runChanged = true;
                slot.meltView->Recalculate();
                slot.meltView->UpdateGraphs();
                refreshPanelButtons();
            }
        } else {
            slot.meltView->m_newReads = true;
            slot.meltView->Recalculate();
        }
    }
}

bool CFrmStatus::FinishedRun(CoreInterface run) {
    RIP& rip = curSlot().rip;
    // The watched directory; without a watch, the slot's.
    if (ripDirectory_.empty()) {
        ripDirectory_ = rip.keyPath("");
        if (!ripDirectory_.empty()) ripDirectory_.pop_back();
    }
    RIP marks(ripDirectory_);
    for (int check = 0; check < 40 && !marks.isSet("ended"); ++check) kvui::sleepMs(250);
    if (marks.isSet(RIP::kFailKey)) {
        LogError("LumMon Error: The instrument executable reported a failure on exit.");
        rip.unlockAll();
        LogDiagF("%s dropped the fail marker before exiting.", kvproc::kBenchrun);
        MessageBoxf("%s", "The protocol exited with a failure indication.");
    }
    if (marks.isSet("cyclererrors")) {
        rip.unlockAll();
        std::ifstream in(ripDirectory_ + "/cyclererrors");
        bool critical = false, timeout = false;
        int code = 0;
        while (in >> code) {
            critical = critical || marks.isSet("critical_stop");
            timeout = timeout || marks.isSet("timeout_stop");
        }
        if (critical)
            MessageBoxf("%s", "The current protocol has been aborted due to an error with the thermal cycler.  Please "
                              "contact customer service.");
        if (timeout)
            MessageBoxf("%s", "The current protocol has been aborted due to a communications error with the thermal "
                              "cycler.");
    }
    if (marks.isSet("qpxerrors")) {
        rip.unlockAll();
        std::ifstream in(ripDirectory_ + "/qpxerrors");
        bool plateRead = false, lid = false;
        std::string word;
        while (in >> word) {
            if (word.size() > kLongestErrorWord) continue;
            if (word == "Plateread_Error.") plateRead = true;
            if (word == "Lid_Query_Timeout.") lid = true;
        }
        if (plateRead)
            MessageBoxf("%s", "The current protocol has been aborted due to an error with the real-time detector.  "
                              "Please contact customer service.");
        else if (lid)
            MessageBoxf("%s", "The current protocol has been aborted due to a communications error with the "
                              "real-time detector.");
    }
    if (run.hasRun() && run.getStatusCount() > 0 && run.getStepCount() > 0) SelectStepItem(run.getStepCount() - 1);
    if (kvui::MainWindow* frame = frameWindow(); frame && frame->isMinimized()) frame->showNormal();
    if (!marks.isSet("ended")) LogDiag("Warning:  run ends with no ended marker.");
    if (!SpawnExeGlob()) {
        MessageBoxf("%s", "The data file failed to save at the end of the run.");
        LogError("LumMon Error: The data file failed to save at the end of the run.");
        LogDiag("CFrmStatus::FinishedRun(.,.):  glob() returned false.");
    }
    return true;
}
