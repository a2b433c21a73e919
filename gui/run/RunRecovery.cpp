/*
 * Recovers a run directory left behind by an earlier session for the current slot. When the run's
 * server is still alive and nothing watches it, the code attaches to it and switches to the status
 * view. When the server is gone, it makes the directory into a data file, and if that fails it
 * keeps the run or moves it to the backups. RecoverRunDirectory always ends by sending run events
 * whose order depends on whether it attached.
 */
#include "gui/run/RunRecovery.h"

#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "core/RIP.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/ServerLaunch.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "platform/ProcessNames.h"
#include "ui/Seams.h"

#include <sys/stat.h>

namespace {

constexpr int kRunEventRunStarted = 12288;
constexpr int kRunEventRecoveryTried = 12290;
constexpr int kRunEventOwnRun = 12291;
constexpr int kRunEventRecoveryDone = 12293;
// The number of backups RotateBackups keeps for a run directory.
constexpr int kBackups = 10;

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ripDirectory(RIP& rip) {
    std::string path = rip.path();  // releases every lock level
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The run's own data document in the run directory ("<base>.tad").
bool openRunDocument(const std::string& directory) {
    // The document's name comes from the base of dataFilePath. For example ".../run1.tad2" opens
    // "<directory>/run1.tad".
    std::string path = directory + "/" + baseNameOf(appPaths().dataFilePath) + ".tad";
    return FTopenFile(DocData, path, false, false, false);
}

void watchAgain(InstrumentSlot& slot, const std::string& directory) {
    if (slot.statusView) slot.statusView->SetDataFileName(appPaths().dataFilePath.c_str());
    slot.rip.unlockAll();
    // WatchRun is called only when the status view is a CFrmStatus; any other view only gets the
    // file name.
    if (auto* view = dynamic_cast<CFrmStatus*>(slot.statusView)) view->WatchRun(directory);
}

}  // namespace

bool RunIsWithoutWatcher() {
    RIP& rip = curSlot().rip;
    rip.unlockAll();
    const std::string directory = ripDirectory(rip);
    // True when the directory exists, its server is alive, its parent is gone or is this process,
    // and the run is not in manual mode.
    return isFolder(directory) && rip.isServerAlive() && (!rip.isParentAlive() || rip.isParent()) &&
           !rip.isSet("manualmode");
}

bool CanReattachToRun() {
    InstrumentSlot& slot = curSlot();
    // Also requires that the run has begun and that the slot's status view is not already
    // watching.
    return RunIsWithoutWatcher() && slot.rip.isSet("begun") && !(slot.statusView && slot.statusView->IsWatching());
}

bool AttachToWatcherlessRun(bool noQuestion) {
    InstrumentSlot& slot = curSlot();
    RIP& rip = slot.rip;
    if (!RunIsWithoutWatcher()) return false;
    // With noQuestion the user is not asked, as in OnReattachToRun.
    if (!noQuestion &&
        MessageBoxType(kvui::MB_YESNO, "%s",
                       "There appears to be a run with no copy of Lumetra Monitor watching it.\nWould you like to "
                       "monitor this run?") != kvui::IDYES) {
        LogDiagF("Appeared to be a watcherless lumetra2.exe but user doesn't want to monitor.\t%s:%i", "MainFrm",
                 __LINE__);
        LogEventF("User chose not to monitor a watcherless %s", kvproc::kBenchrun);
        return false;
    }
    rip.unlockAll();
    LogDiagF("Appeared to be a watcherless %s; attempting to monitor.\t%s:%i", kvproc::kBenchrun, "MainFrm",
             __LINE__);
    LogEventF("User chose to monitor a watcherless %s", kvproc::kBenchrun);
    // With no server pid, or when attach fails, it returns false and leaves the views as they
    // were.
    if (rip.getServerPid() <= 0 || rip.attach() != 0) return false;

    SwitchView(ViewNone);
    // The old view is destroyed only when the slot holds a run with status history, before the
    // status view is shown.
    if (slot.run.hasRun() && slot.run.hasStatusHistory()) DestroyView(slot);
    SwitchView(ViewStatus);
    NotifyRunEvent(kRunEventRunStarted, theSlotTable().currentSlot);
    const std::string directory = ripDirectory(rip);
    // The final path is read before the document opens, so the run's data file name is used.
    ReadFinalPath(directory, appPaths().dataFilePath);
    openRunDocument(directory);
    // This leaves currentAnalysisSet null when the run has no "Default" set.
    if (slot.run.hasRun()) slot.currentAnalysisSet = slot.run.getRun()->findAnalSet("Default");
    CreateView(slot);
    watchAgain(slot, directory);
    return true;
}

void OnReattachToRun() {
    if (!AttachToWatcherlessRun(true))
        MessageBoxf("%s", "Attempting to attach to the run failed.\nPerhaps another copy of Lumetra Monitor is "
                          "watching this run?\n");
}

void RecoverRunDirectory(bool* attached, bool* dataFileMade, std::string* dataFilePath) {
    bool attachedRun = false, made = false, tried = false;
    InstrumentSlot& slot = curSlot();
    RIP& rip = slot.rip;
    const std::string directory = ripDirectory(rip);
    // Nothing is done without a directory or in manual mode, and `tried` then stays false.
    if (isFolder(directory) && !rip.isSet("manualmode")) {
        if (rip.isServerAlive()) {
            attachedRun = AttachToWatcherlessRun(false);
        } else {
            // The run ended without its LM: its directory becomes the data file.
            ReadFinalPath(directory, appPaths().dataFilePath);
            bool ok = ChooseOutputDataFile(false) && !appPaths().dataFilePath.empty();
            bool globbed = false;
            if (ok) {
                // The output path is reported as soon as it is chosen, even if a later step fails.
                if (dataFilePath) *dataFilePath = appPaths().dataFilePath;
                made = openRunDocument(directory);
                ok = made;
            }
            if (ok) {
                // Makes sure a "Default" analysis set exists before SpawnExeGlob runs.
                if (slot.run.hasRun() && !slot.run.getRun()->findAnalSet("Default"))
                    slot.run.getRun()->getAnalSet("Default");
                made = SpawnExeGlob();
                globbed = true;
                ok = made;
            }
            if (!ok) {
                LogError("LumMon Error: RIP directory exists but could not be made into a data file.");
                rip.unlockAll();
                // The run is left in place only after SpawnExeGlob ran and HoldsKeptRun still
                // finds it there. In every other failure the user is warned and the directory goes
                // to the backups.
                if (globbed && HoldsKeptRun(rip)) {
                    // The data file could not be saved, nor the directory
                    // moved into the backups: the run stays where it is, to
                    // be made into its data file at the next initialisation.
                    // Monitoring, which comes next, tells the user so.
                    LogDiagF("RecoverRunDirectory():  %s kept; its data file could not be saved.", directory.c_str());
                } else {
                    MessageBoxf("%s", "The RIP directory appears to have been corrupted.\nPlease save a copy before "
                                      "clicking OK if you want to keep it.");
                    // The run's only copy is kept as the newest backup.
                    if (isFolder(directory) && RotateBackups(directory, BackupPrefix(directory), kBackups) != 0)
                        LogDiagF("RecoverRunDirectory():  %s could not be moved to its backups; it is kept.",
                                 directory.c_str());
                }
            }
        }
        // Set whether the attach or the conversion succeeded or failed.
        tried = true;
    }
    const int slotIndex = theSlotTable().currentSlot;
    // After an attach the own-run, recovery-tried and run-started events are sent in that order.
    // Otherwise the recovery-done event is sent last.
    if (attachedRun) {
        NotifyRunEvent(kRunEventOwnRun, slotIndex);
        NotifyRunEvent(kRunEventRecoveryTried, slotIndex);
        NotifyRunEvent(kRunEventRunStarted, slotIndex);
    } else {
        if (tried) NotifyRunEvent(kRunEventRecoveryTried, slotIndex);
        if (rip.isParent()) NotifyRunEvent(kRunEventOwnRun, slotIndex);
        NotifyRunEvent(kRunEventRecoveryDone, slotIndex);
    }
    // Each out-pointer may be null, and dataFilePath is written only on the conversion path.
    if (attached) *attached = attachedRun;
    if (dataFileMade) *dataFileMade = made;
}
