#include "gui/run/ServerLaunch.h"

#include <dirent.h>
#include <unistd.h>
#include <cstring>
#include <vector>

#include "communication/utilities/Logger.h"
#include "core/RIP.h"
#include "platform/Path.h"
#include "ui/Seams.h"

bool SpawnExe(const char* application, const char* commandLine, bool waitForExit, bool waitForInputIdle,
              int64_t* processId) {
    std::vector<std::string> argv;
    if (commandLine) argv = kvplat::splitCommandLine(commandLine);
    std::string program;
    if (application) {
        program = application;
    } else if (!argv.empty()) {
        program = argv[0];
    } else {
        return false;
    }
    std::string path;
    if (!kvplat::findProgram(program, path)) path = kvplat::resolvePath(program);
    kvui::ProgramStart start;
    start.program = path;
    start.argv = argv;
    start.quietOutput = true;                         // no console window
    const int64_t handle = kvui::startProgram(start);
    if (handle <= 0) return false;
    bool result = true;
    (void)waitForInputIdle;  // a program here has no input-idle state to wait for
    if (waitForExit) {
        const kvui::ProgramResult r = kvui::waitProgram(handle, -1);
        result = r.ended && !r.signalled && r.exitCode == 0;
    }
    if (processId) *processId = handle;
    return result;
}

std::string ServerFamilyFolder(const std::string& unitOptionFile) {
    const size_t cut = unitOptionFile.find_last_of("\\/");
    if (cut == std::string::npos) return std::string();
    std::string folder = kvplat::mapWindowsPath(unitOptionFile.substr(0, cut + 1));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// A plate read of the server: "read" and a decimal number.
bool isReadName(const char* name) {
    if (std::strncmp(name, "read", 4) != 0 || name[4] == '\0') return false;
    for (const char* c = name + 4; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

}  // namespace

bool HoldsRunFiles(RIP& rip) {
    if (rip.isSet("rip.mast")) return true;
    const std::string folder = rip.keyPath("");
    DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (isReadName(e->d_name)) {
            found = true;
            break;
        }
    ::closedir(d);
    return found;
}

bool HoldsKeptRun(RIP& rip) { return HoldsRunFiles(rip) && !rip.isServerAlive() && !rip.isSet("manualmode"); }

std::string KeptRunMessage(const std::string& ripDirectory) {
    return "The data file of the last run on this instrument could not be made.  The run's status history and "
           "plate reads are kept in:\n   \"" +
           ripDirectory +
           "\"\n\nLumetra Monitor makes the data file from them when the instrument is initialized again "
           "(Reinitialize Instrument, or the next start of Lumetra Monitor), once the data file's folder can take "
           "it.  No run can be started on this instrument until then.";
}

bool StartServer(ServerTarget& target, const std::string& what) {
    if (!target.rip) return false;
    RIP& rip = *target.rip;
    // Reading the link's folder and program name releases every hold it
    // still has, so exactly one level is taken below.
    const std::string serverName = rip.serverName();
    const std::string ripDir = rip.path();
    if (ripDir.empty()) {
        LogDiagF("StartServer():  no run directory; %s is not started.", serverName.c_str());
        return false;
    }
    const std::string family = ServerFamilyFolder(target.unitOptionFile);
    std::string program;
    std::string why;
    if (family.empty() || !kvplat::findProgram(kvplat::joinPath(family, serverName), program, &why)) {
        LogDiagF("StartServer():  no server program in the family folder: %s", why.c_str());
        return false;
    }

    kvui::ProgramStart start;
    start.program = program;
    start.argv = {kvplat::lastComponent(serverName), what, ripDir, target.appFolder, target.unitName,
                  std::to_string(static_cast<int>(::getpid()))};
    start.environment = {"KV_APP_DIR=" + family};
    // The server leads a process group of its own but stays in LM's
    // session. A session of its own is also a scheduling group of its own
    // (the kernel's autogroup), and on a loaded machine the scheduler has
    // left such a new group without processor time for over a minute: the
    // server then neither reached its log nor began its run. Out of LM's
    // process group, it still outlives LM and is ended as a group.
    start.detached = false;
    start.quietOutput = true;

    if (rip.lock(0.5f, false) != 0) return false;
    // The directory of a run whose data file could not be made is that
    // run's only copy.
    if (HoldsKeptRun(rip)) {
        rip.unlock();
        LogDiagF("StartServer():  %s holds a run that has no data file yet; %s is not started in it.",
                 ripDir.c_str(), serverName.c_str());
        return false;
    }
    // A "PID" left by a server that ended without removing it (killed, or
    // crashed) names no live server. Every wait on the new server would take
    // that for the new one's end until the new one writes its own, which on
    // a loaded machine can take longer than a poll; so it goes first. A
    // "PID" of a live server is left alone.
    if (rip.getServerPid() > 0 && !rip.isServerAlive()) rip.clear(RIP::kServerPidKey);
    const int64_t handle = kvui::startProgram(start);
    const bool released = rip.unlock() == 0;
    if (handle > 0) {
        target.processHandle = handle;
        LogDiagF("StartServer():  %s started (%lld) in %s for %s.", serverName.c_str(), static_cast<long long>(handle),
                 ripDir.c_str(), what.c_str());
    }
    return handle > 0 && released;
}
