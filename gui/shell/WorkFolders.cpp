/*
 * Holds the process-wide paths, dialog units and theme flag as function-local singletons, and runs
 * the shell's start and end around them. init fills the paths from the application folder, resets
 * the slot table and the slot's run, reads the flag files, starts logging, selects the "Shared"
 * profile, then makes a per-process temporary folder and points TMP, TEMP and TMPDIR at it for
 * child programs. ShutdownGui undoes this: it removes that folder, matching leftover files in the
 * temp folder inherited at start, and the folders of ended processes, then stops the status thread
 * and deletes the logger last.
 */
#include "gui/shell/WorkFolders.h"

#include "analysis/CRun.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CStep.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/HandOvers.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/Users.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ProcessNames.h"
#include "platform/Settings.h"
#include "ui/Seams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Set by StartLogging; stays null until then or when LogStart fails. ShutdownGui deletes it and
// resets it to null.
IPCInterface* g_logger = nullptr;

// True for any kind of entry, folders included.
bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool folderExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops only the last extension: "lm.exe" gives "lm". The dot > 0 test keeps a name such as ".lm"
// whole.
std::string programBaseName() {
    std::string name = kvplat::lastComponent(kvplat::ownExecutablePath());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// A file name the prefix followed by a number (as "%d" reads one after it).
bool parsesWith(const std::string& name, const char* pattern) {
    // sscanf returns 1 once the literal prefix matches and a number follows, and trailing text is
    // ignored: "bleh12.tmp" matches "bleh%d", while "bleh" or "blehx" does not.
    int number = 0;
    return std::sscanf(name.c_str(), pattern, &number) == 1;
}

}  // namespace

// Built on first call and shared by every caller until exit.
AppPaths& appPaths() {
    static AppPaths paths;
    return paths;
}

const std::string& AppFolder() { return appPaths().appFolder; }
const std::string& DyesFolder() { return appPaths().unitDyeFolder; }

DialogUnits& dialogUnits() {
    static DialogUnits units;
    return units;
}

bool& backgroundThemed() {
    static bool themed = false;
    return themed;
}

// The pid is zero-padded to six digits: pid 42 gives "KV_LM_TMP_000042". Longer pids print in
// full, and ShutdownGui reads the number back with "%d".
std::string tempFolderName(int pid) {
    char name[32];
    std::snprintf(name, sizeof name, "KV_LM_TMP_%06d", pid);
    return name;
}

IPCInterface* loggingHandle() { return g_logger; }

// An existing entry that is not a folder gives false. Only the last level is made, so the parent
// must already exist.
bool EnsureDirectory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // Made meanwhile by someone else: fine when it is a folder.
    return errno == EEXIST && folderExists(path);
}

// Every hook is optional. Returns false only when the user declines the fallback path and
// hooks.exit returns. Otherwise the steps run in order and it returns true.
bool init(const InitHooks& hooks) {
    AppPaths& paths = appPaths();
    SlotTable& table = theSlotTable();

    // 1, 2: the application folder and the program's name.
    std::string app = kvplat::appDir();
    const std::string exe = kvplat::ownExecutablePath();
    // Asks only when both the executable path is unknown and appDir gave ".". The trimming keeps a
    // lone "/" as it is.
    if (exe.empty() && app == ".") {
        const int answer =
            MessageBoxType(kvui::MB_YESNO, "%s", "Couldn't get the application path.\nShall I try using \"C:\\Program Files\\LM2\"?");
        if (answer != kvui::IDYES) {
            if (hooks.exit)
                hooks.exit(1);
            else
                std::exit(1);
            return false;
        }
        app = kvplat::mapWindowsPath("C:\\Program Files\\LM2");
        while (app.size() > 1 && app.back() == '/') app.pop_back();
    }
    paths.appFolder = app;
    // Must be set before StartLogging, whose banner uses it.
    paths.programName = exe.empty() ? "LM" : programBaseName();

    // 3: the paths.
    paths.unitOptionFile.clear();
    paths.unitName.clear();
    paths.unitFolder.clear();
    paths.unitDyeFolder.clear();
    paths.logsFolder = app + "/logs";
    paths.usersFolder = app + "/Users";
    paths.userFolder = paths.usersFolder + "/Shared";
    paths.dataFilePath.clear();
    paths.tempFolder = app + "/data/" + tempFolderName(static_cast<int>(getpid()));

    // 4, 5: no view yet; the run-control panel.
    table.currentViewKind = ViewNone;
    table.currentView = nullptr;
    if (hooks.createPanel) hooks.createPanel();

    // 6: the slot's run with a protocol of one end step.
    InstrumentSlot& slot = table.slot();
    // Replaces the slot's run and leaves its protocol a single end step.
    slot.run.newRun();
    CRun* run = slot.run.getRun();
    run->getConfig().protocol().clearSteps();
    run->getConfig().protocol().addStep(LumMonConfig::CStep::kEnd, -1);
    if (hooks.snapshotDocuments) hooks.snapshotDocuments();
    slot.state = SlotIdle;
    slot.statusView = nullptr;
    slot.masterView = nullptr;
    slot.quantView = nullptr;
    slot.meltView = nullptr;
    slot.analysisView = nullptr;
    slot.plateView = nullptr;
    slot.protocolView = nullptr;

    // 7, 8: the flag files.
    run->setSigmoidFitting(fileExists(app + kSigmoidFitFlag));
    // The flag's presence is read again on every init.
    if (slot.run.hasPlateReads()) run->process(true);
    backgroundThemed() = fileExists(app + kBackgroundThemedFlag);
    if (hooks.themeBackground) hooks.themeBackground(backgroundThemed());

    // 9, 10: logging and the folders it needs.
    StartLogging();
    if (!EnsureDirectory(paths.logsFolder)) LogDiag("Error on creating Directory Structure");
    if (!EnsureDirectory(app)) LogDiag("Error on creating Directory Structure");

    // 11: the profiles; "Shared" without saving the maps of none.
    EnsureUsersDir(paths.usersFolder);
    SetCurrentUser("Shared", true);

    // 12.
    if (hooks.debugFlagsAndRepaint) hooks.debugFlagsAndRepaint();

    // 13-16: the process's own temporary folder, for it and its children.
    const char* tmp = std::getenv("TMP");
    if (!tmp || !*tmp) tmp = std::getenv("TEMP");
    paths.inheritedTemp = tmp ? tmp : "";
    // A folder left by an earlier process with the same pid is removed and then made fresh. The
    // variables are set only when the folder exists, so children never get a missing folder.
    if (folderExists(paths.tempFolder) && OSUTKillTree(paths.tempFolder.c_str()) != 0)
        LogDiagF("OSUTKillTree(\"%s\") failed in ::init().", paths.tempFolder.c_str());
    if (mkdir(paths.tempFolder.c_str(), 0700) != 0)
        LogDiagF("mkdir(\"%s\") failed in ::init().", paths.tempFolder.c_str());
    if (folderExists(paths.tempFolder)) {
        if (setenv("TMP", paths.tempFolder.c_str(), 1) != 0) LogDiag("putenv failed for TMP");
        if (setenv("TEMP", paths.tempFolder.c_str(), 1) != 0) LogDiag("putenv failed for TEMP");
        // The programs of this system read TMPDIR for the same folder.
        if (setenv("TMPDIR", paths.tempFolder.c_str(), 1) != 0) LogDiag("putenv failed for TMPDIR");
    }
    return true;
}

// The date uses a two-digit year. The banner goes to the diagnostic, error and event logs, each
// time between two rules of 48 '='. On failure a message box shows, g_logger stays null and no
// banner is written.
void StartLogging() {
    const kvui::LocalTime now = kvui::localTime();
    char time[16], date[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
    const std::string banner = " +++ " + appPaths().programName + " v" + kLmVersion + " started on " + time +
                               " on " + date;
    g_logger = LogStart(1, nullptr);
    if (!g_logger) {
        MessageBoxf("%s", "Error starting logging mechanism.");
        return;
    }
    const std::string rule(48, '=');
    for (int (*log)(const char*) : {&LogDiag, &LogError, &LogEvent}) {
        log(rule.c_str());
        log(banner.c_str());
        log(rule.c_str());
    }
}

// Runs its own LogDiag calls before the logger is unloaded at the end.
void ShutdownGui() {
    AppPaths& paths = appPaths();
    if (OSUTKillTree(paths.tempFolder.c_str()) != 0)
        LogDiagF("Lumetra Monitor could not remove it's individual temp. directory on exit:  %s",
                 paths.tempFolder.c_str());

    // Only files are removed. The first pattern that parses the name unlinks it, and the loop
    // stops checking the others.
    if (!paths.inheritedTemp.empty()) {
        static const char* const patterns[] = {"bleh%d",    "blehmast%d",  "mastrun%d",
                                               "tmptad%d",  "kv_lm_tmp%d", "tempmast%d"};
        std::vector<kvplat::FolderEntry> entries;
        if (kvplat::listFolder(paths.inheritedTemp + "/*", entries)) {
            for (const auto& e : entries) {
                if (e.isFolder) continue;
                for (const char* pattern : patterns) {
                    if (!parsesWith(e.name, pattern)) continue;
                    unlink((paths.inheritedTemp + "/" + e.name).c_str());
                    break;
                }
            }
        }
    }

    // Folders of earlier processes that ended without cleaning up. A number
    // that names a live process of this program (a second instance) or of
    // the instrument server (which makes its folder here too) stays; a live
    // process of any other program only reuses a dead one's number.
    std::vector<kvplat::FolderEntry> entries;
    if (kvplat::listFolder(paths.appFolder + "/data/*", entries)) {
        const std::string self = kvplat::processName(getpid());
        auto owner = [&self](int pid) {
            const std::string name = kvplat::processName(pid);
            return name == self || name == kvproc::kBenchrun;
        };
        for (const auto& e : entries) {
            if (!e.isFolder) continue;
            int pid = 0;
            // A name without a number after the prefix is left alone. A pid of zero or less, a
            // dead pid, or a live pid of another program gets its folder removed. This process's
            // own folder was already removed above.
            if (std::sscanf(e.name.c_str(), "KV_LM_TMP_%d", &pid) != 1) continue;
            if (pid > 0 && kvplat::processAlive(pid) && owner(pid)) continue;
            OSUTKillTree((paths.appFolder + "/data/" + e.name).c_str());
        }
    }

    // The hand-over may be unset; a failed stop is only logged.
    const auto& stopStatus = shellHandOvers().stopStatusThread;
    if (stopStatus && !stopStatus()) LogDiag("There was an error stopping the HXC status thread.");

    // Comes last so that every log call above still has its logger.
    if (g_logger) {
        g_logger->Unload();
        delete g_logger;
        g_logger = nullptr;
    }
}
