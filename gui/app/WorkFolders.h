// The process's working folders: the paths every part of the shell reads,
// the start routine `init` that the main frame calls once after its window
// exists, the start of logging, and `ShutdownGui` at close.
//
// Folders below the application folder (kvplat::appDir()):
//   logs/                      the logger's folder            (made by init)
//   Users/Shared/ ...          the user profiles              (init, Users.h)
//   data/                      base data folder               (installation)
//   data/KV_LM_TMP_<pid 6>/    this process's temporary folder (init; gone at
//                              ShutdownGui); TMP and TEMP name it for children
//   instrument/, utils/        instrument families, tools      (installation)
#pragma once

#include <functional>
#include <string>

class IPCInterface;

struct AppPaths {
    std::string appFolder;       // without a trailing separator
    std::string programName;     // the program's file name without extension
    std::string logsFolder;      // "<app>/logs"
    std::string usersFolder;     // "<app>/Users"
    std::string userFolder;      // "<users>/Shared", later "<users>/<name>"
    std::string tempFolder;      // "<app>/data/KV_LM_TMP_%06d"
    std::string inheritedTemp;   // TMP, else TEMP, at start; "" when neither
    std::string dataFilePath;    // output data file of the current or next run
    std::string unitOptionFile;  // "<app>/instrument/<family>/opts"
    std::string unitName;
    std::string unitFolder;      // "<app>/instrument/<family>/<unit>"
    std::string unitDyeFolder;   // "<unit folder>/dyes"
};

// The process's paths.
AppPaths& appPaths();
// The application folder, and the selected instrument's dye folder (the unit
// folder followed by "/dyes"; empty until an instrument is initialised), as
// the views read them.
const std::string& AppFolder();
const std::string& DyesFolder();

// Window-layout values of the process: pixels per dialog unit.
struct DialogUnits {
    double x = 0;
    double y = 0;
};
DialogUnits& dialogUnits();

// The version the banner and the About box show.
constexpr const char* kLmVersion = "3.1.32";

// The temporary folder's name below data/ for a process id: "KV_LM_TMP_000042".
std::string tempFolderName(int pid);

// What `init` asks of the windows: the run-control panel (created hidden
// under the main frame, its width and dialog units recorded, told that no
// instrument is available, the slot table's panel-created flag set) and the
// debug-menu flags with a repaint of the frame. Empty: skipped.
struct InitHooks {
    std::function<void()> createPanel;
    // Takes the snapshots of the four document records against the new run.
    std::function<void()> snapshotDocuments;
    // Hands the "/bkgdthemed" answer to the dialogs' theme switch.
    std::function<void(bool on)> themeBackground;
    std::function<void()> debugFlagsAndRepaint;
    // Ends the process when the user declines the fallback folder (exit(1)
    // unless a test replaces it).
    std::function<void(int code)> exit;
};

// The start routine. Returns false only when the application folder could
// not be found and the fallback was declined (after hooks.exit ran).
bool init(const InitHooks& hooks = {});
// The logger: banner " +++ %s v%s started on %s on %s" at three levels.
void StartLogging();
// The logger client started by StartLogging (nullptr when it failed).
IPCInterface* loggingHandle();
// The end routine: temporary folders, the status thread (the hand-over
// stopStatusThread, HandOvers.h), the logger.
void ShutdownGui();

// True when `path` is a folder, or did not exist and was made (one level,
// mode 0700); false when it is something else or cannot be made.
bool EnsureDirectory(const std::string& path);

// The flag files init reads: "<app>/sigmoidfit", "<app>/bkgdthemed".
constexpr const char* kSigmoidFitFlag = "/sigmoidfit";
constexpr const char* kBackgroundThemedFlag = "/bkgdthemed";
// The theme switch for dialog backgrounds, as init read it.
bool& backgroundThemed();

