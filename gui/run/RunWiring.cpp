/*
 * Connects the run-control family to the shell. SlotPanelContext answers the panel's questions
 * from the current slot, and runStartHooks bundles monitoring and panel actions for StartRun.
 * InstallRunControl registers the panel factory, the run watch, and the status hooks for shuttle
 * change, the master view and the shell hand-overs. One never-freed RunControl holds the context,
 * the GuiStatusHost and the StatusMonitor, and each panel the factory makes replaces the previous
 * host and monitor. The free initStatus and endStatus forward to that monitor; with no monitor,
 * initStatus gives false and endStatus gives true.
 */
#include "gui/run/RunWiring.h"

#include <QPointer>

#include <memory>

#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/OptionMap.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/GuiStatusHost.h"
#include "gui/run/RunRecovery.h"
#include "gui/run/RunStart.h"
#include "gui/run/ShuttleChange.h"
#include "gui/run/ImportSettingsDlg.h"
#include "gui/run/StatusMonitor.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/app/HandOvers.h"
#include "gui/app/FrameHooks.h"
#include "ui/qt/Window.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/AppFiles.h"
#include "platform/AtomicSave.h"

namespace {

// The run directory of the slot's link, read without touching its locks.
std::string slotRipPath() {
    // The last character of keyPath("") is dropped, e.g. "/u/rip/" becomes "/u/rip". An empty path
    // stays empty.
    std::string path = curSlot().rip.keyPath("");
    if (!path.empty()) path.pop_back();
    return path;
}

// The slot's run, or null before the start-up has made one.
CoreInterface* slotRun() {
    CoreInterface& run = curSlot().run;
    return run.hasRun() ? &run : nullptr;
}

// The run start's links to the panel and to status monitoring.
RunStartHooks runStartHooks() {
    RunStartHooks h;
    // Without a monitor the instrument counts as not connected, so StartRun refuses as
    // NotConnected.
    h.connected = [] { return statusMonitor() && statusMonitor()->connected(); };
    h.endStatus = [] { return ::endStatus(false); };
    h.initStatus = [] { return ::initStatus(true); };
    h.setCountdown = [](int seconds) {
        if (CDlgSwitch* panel = theSlotTable().panel) panel->SetCountdown(seconds);
    };
    h.showPauseButton = [] {
        if (CDlgSwitch* panel = theSlotTable().panel) panel->ShowPauseButton();
    };
    // This is a copy of runWatch() at the time of the call, so it is empty until InstallRunControl
    // has set the watch.
    h.watchRun = runWatch();
    return h;
}

// The panel's view of the shell's slot.
class SlotPanelContext : public PanelContext {
public:
    std::string ripPath() override { return slotRipPath(); }
    int runState() override { return curSlot().state; }
    void setRunState(int state) override { curSlot().state = state; }
    bool hasQuantData() override {
        CoreInterface* run = slotRun();
        // Quant data needs both plate reads and at least one plate-read step; melt data below
        // needs plate reads and a melt step.
        return run && run->hasPlateReads() && run->getPlateReadStepCount() > 0;
    }
    bool hasMeltData() override {
        CoreInterface* run = slotRun();
        return run && run->hasPlateReads() && run->getMeltStepCount() > 0;
    }
    int statusViewServerPid() override {
        auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
        return view ? view->serverPid() : 0;
    }
    bool runHasStatusHistory() override {
        CoreInterface* run = slotRun();
        return run && run->hasStatusHistory();
    }
    HXCStat lastRunStatus() override {
        CoreInterface* run = slotRun();
        const int32_t n = run ? run->getStatusCount() : 0;
        // With no status entries, a default HXCStat is returned.
        return n > 0 ? run->getStatus(n - 1) : HXCStat();
    }
    bool runHasProtocol() override {
        CoreInterface* run = slotRun();
        return run && run->getProtocol() && run->getStepCount() > 0;
    }
    int protocolStepCount() override {
        CoreInterface* run = slotRun();
        return run ? run->getStepCount() : 0;
    }
    bool protocolReadsAt(int machineStep) override {
        CoreInterface* run = slotRun();
        if (!run) return false;
        std::vector<int> steps;
        // Only the protocol's plate-read step numbers are checked; the cycle plays no part.
        run->getPlateReadSteps(steps);
        for (int s : steps)
            if (s == machineStep) return true;
        return false;
    }
    int plateReadCount() override {
        CoreInterface* run = slotRun();
        return run ? run->getPlateReadCount() : 0;
    }
    bool lastPlateRead(int& step, int& cycle) override {
        CoreInterface* run = slotRun();
        const int32_t n = run ? run->getReadCount() : 0;
        // Only the newest read is reported. With no reads, or a null read, step and cycle are left
        // untouched and false is returned.
        const LumMonConfig::CPR* read = n > 0 ? run->getRead(n - 1) : nullptr;
        if (!read) return false;
        step = read->step();
        cycle = read->cycle();
        return true;
    }
    int masterPlateReadTimeMs() override {
        MasterView* master = curSlot().masterView;
        const int ms = master ? master->readDurationMs() : 0;
        // With no master view, or a duration of 0 or less, kDefaultPlateReadTimeMs is used.
        return ms > 0 ? ms : kDefaultPlateReadTimeMs;
    }
    int estimateRemainingTime(int step, int cycle, int plateReadTimeMs) override {
        CoreInterface* run = slotRun();
        const CProtocol* protocol = run ? run->getProtocol() : nullptr;
        // Without a protocol the estimate is 0.
        return protocol ? EstimateRemainingTime(*protocol, step, cycle, plateReadTimeMs) : 0;
    }
    void notifyRunEvent(int code) override { NotifyRunEvent(code, theSlotTable().currentSlot); }
    void switchView(int commandId) override {
        // Command ids not in this list are ignored.
        switch (commandId) {
        case kBtnMaster: SwitchView(ViewMaster); break;
        case kBtnStatus: SwitchView(ViewStatus); break;
        case kBtnQuant: SwitchView(ViewQuant); break;
        case kBtnMelt: SwitchView(ViewMelt); break;
        case kBtnAnalysis: SwitchView(ViewAnalysis); break;
        default: break;
        }
    }
    void startRun() override {
        const RunStartHooks hooks = runStartHooks();
        // A run nobody watches would leave the slot blind until its end: the
        // run start waits for the run watch.
        if (!hooks.watchRun) {
            LogDiag("CDlgSwitch::StartRun():  no run watch is installed; no run is started.");
            return;
        }
        ::StartRun(hooks);
    }
    // The master view's run controls follow the slot state ("Prepare New
    // Run" and "Repeat This Run" once a run has ended).
    void refreshMasterRunControls() override {
        if (MasterView* master = curSlot().masterView) master->UpdateMasterSummary();
    }
    bool globRunDirectory() override { return SpawnExeGlob(); }
    bool loadMasterFile(const std::string& path) override {
        return FTloadFileMast(theSlotTable().currentSlot, path);
    }
    void newDocuments() override { FTnewDocuments(theSlotTable().currentSlot); }
    void initStatus(bool checkOnAttach) override { ::initStatus(checkOnAttach); }
    std::string appFolder() override { return appPaths().appFolder; }
    QWidget* mainFrame() override { return frameWindow(); }
};

struct RunControl {
    SlotPanelContext context;
    std::unique_ptr<GuiStatusHost> host;
    std::unique_ptr<StatusMonitor> monitor;
};

RunControl& runControl() {
    static RunControl* r = new RunControl;  // lives to the very end (the status thread)
    return *r;
}

}  // namespace

StatusHostLinks ShellStatusLinks() {
    StatusHostLinks links;
    links.windowsReady = [] {
        FrameHooks* frame = frameHooks();
        return frame && frame->frameStarted() && theSlotTable().panel && curSlot().masterView;
    };
    links.ripPath = [] { return slotRipPath(); };
    links.unitOptionFile = [] { return appPaths().unitOptionFile; };
    links.unitName = [] { return appPaths().unitName; };
    links.appFolder = [] { return appPaths().appFolder; };
    links.unitFolder = [] { return appPaths().unitFolder; };
    links.loadUnitOptions = [](OptionMap& options) {
        return FTloadUnitOptions(appPaths().unitOptionFile, appPaths().unitName, options);
    };
    links.mainFrame = [] { return static_cast<QWidget*>(frameWindow()); };
    // The plate-read time goes to the master view's window.
    links.masterView = []() -> QObject* {
        // Null unless the slot's master view is a CFrmMast.
        auto* master = dynamic_cast<CFrmMast*>(curSlot().masterView);
        return master ? master->window() : nullptr;
    };
    // This path offers the Vireo4 settings as well; the master view's import below offers only the
    // two Lumetra kinds.
    links.importSettings = [](const std::string& unitFolder) {
        ImportInstrumentSettings(frameWindow(), DLGImportSetting::kLumetra | DLGImportSetting::kLumetra2 |
                                                   DLGImportSetting::kVireo4, unitFolder);
    };
    links.clearFirstStart = [] {
        // An empty file is written under the first-start marker's name in "<app folder>/data".
        kvplat::saveFile(appPaths().appFolder + "/data/" + kvplat::kFirstStartMarker, "");
    };
    return links;
}

std::string CurrentRipPath() { return slotRipPath(); }

PanelContext& ShellPanelContext() { return runControl().context; }

StatusMonitor* statusMonitor() { return runControl().monitor.get(); }

std::function<void(const std::string&, const StartedServer&)>& runWatch() {
    static std::function<void(const std::string&, const StartedServer&)> watch;
    return watch;
}

bool initStatus(bool checkOnAttach) {
    StatusMonitor* m = statusMonitor();
    return m && m->initStatus(checkOnAttach);
}

bool endStatus(bool quit) {
    StatusMonitor* m = statusMonitor();
    // With no monitor there is nothing to stop, so this counts as success.
    return !m || m->endStatus(quit);
}

void InstallRunControl() {
    // The factory runs each time a panel is made. It stores the panel in the slot table and routes
    // the slot's run events through a QPointer, so events after the panel is deleted are dropped.
    setPanelFactory([](QWidget* parent) -> QWidget* {
        RunControl& rc = runControl();
        auto* panel = new CDlgSwitch(rc.context, parent);
        panel->InitDialog();
        theSlotTable().panel = panel;
        const int slot = theSlotTable().currentSlot;
        QPointer<CDlgSwitch> guarded(panel);
        SetRunEventPanel(slot, [guarded](int code) {
            if (guarded) guarded->SetRunEvent(code);
        });
        // The old monitor is told to quit and is destroyed before its host is replaced. That way
        // it never outlives the host it was built on.
        if (rc.monitor) rc.monitor->endStatus(true);
        rc.monitor.reset();
        // The status monitor's report of the Vireo4's detection module.
        if (kvui::MainWindow* frame = frameWindow())
            frame->kit().onMessage(kMsgModuleReport, [](uintptr_t wParam, intptr_t) -> intptr_t {
                return OnShuttleNotice(static_cast<int>(wParam));
            });
        // The host is created before the monitor, which keeps a reference to it.
        rc.host = std::make_unique<GuiStatusHost>(panel, ShellStatusLinks());
        rc.monitor = std::make_unique<StatusMonitor>(*rc.host);
        // The instrument is marked unavailable on the new panel.
        panel->SetInstrumentAvailable(false);
        return panel;
    });
    // A started run is watched by the slot's status view.
    runWatch() = [](const std::string& ripPath, const StartedServer& server) {
        // Without a CFrmStatus on the slot, the started run is only logged as unwatched.
        if (auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView))
            view->WatchRun(ripPath, server);
        else
            LogDiagF("CDlgSwitch::StartRun():  no status view watches the run in %s.", ripPath.c_str());
    };
    ShuttleHooks& shuttle = shuttleHooks();
    shuttle.endStatus = [] { return ::endStatus(false); };
    shuttle.initStatus = [](bool checkOnAttach) { return ::initStatus(checkOnAttach); };
    MasterViewHooks& m = masterViewHooks();
    m.initStatus = [](bool checkOnAttach) { return ::initStatus(checkOnAttach); };
    m.endStatus = [](bool quit) { return ::endStatus(quit); };
    m.importSettings = [](QWidget* parent, const std::string& unitFolder) {
        ImportInstrumentSettings(parent, DLGImportSetting::kLumetra | DLGImportSetting::kLumetra2, unitFolder);
    };
    m.recoverRun = [] {
        // The three out-values of RecoverRunDirectory are collected into one RunRecovery for the
        // master view.
        RunRecovery r;
        RecoverRunDirectory(&r.reattached, &r.saved, &r.path);
        return r;
    };
    ShellHandOvers& h = shellHandOvers();
    h.endStatus = [] { return endStatus(false); };
    // The shell's thread stop is endStatus with quit, while its plain end of status is endStatus
    // without it.
    h.stopStatusThread = [] { return endStatus(true); };
}
