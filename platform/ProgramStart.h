// Program starts as a replaceable seam: the process-wide starter that every
// layer asks to start another program (a terminal for a device, a helper
// program, a viewer), so that a test can record the starts or refuse them
// without starting anything. The system starter spawns through
// kvplat::spawnProcess (platform/Process.h); the window layer (ui/Seams.h)
// installs its scripted and fake starters here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvplat {

struct ProgramStart {
    std::string program;            // a path; see searchPath
    std::vector<std::string> argv;  // argv[0] included; empty: just the program
    std::string workingFolder;      // empty: this process's current folder
    // Detached: the program runs in a session of its own and is not waited
    // for (it is still reaped when it ends, so no zombie stays).
    bool detached = false;
    bool searchPath = false;        // look a bare name up in PATH
    bool quietOutput = false;       // standard output and error to /dev/null
    // "NAME=value" entries set in the program's environment over this
    // process's own (see kvplat::SpawnOptions::environment).
    std::vector<std::string> environment;
};

struct ProgramResult {
    bool ended = false;    // the program has ended (else: still running, or not started)
    int exitCode = -1;     // its exit code; 128 + signal number when a signal ended it
    bool signalled = false;
};

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts the program. Returns a handle (> 0; the process id for real
    // starts), or -1 when it could not be started (`error` receives why).
    virtual int64_t start(const ProgramStart& request, std::string* error = nullptr) = 0;
    // Waits up to `timeoutMs` (-1: no limit, 0: just look) for the program
    // to end. The result of an ended program is kept and given again.
    virtual ProgramResult wait(int64_t handle, int timeoutMs) = 0;
    // Ends the program (SIGTERM, or SIGKILL when `hard`), and for a program
    // that leads a group of its own, that whole group.
    virtual bool kill(int64_t handle, bool hard = false) = 0;
};

// The starter that really starts programs (one for the process).
std::shared_ptr<ProgramStarter> systemProgramStarter();

// The process-wide current starter: the system starter until another is
// installed. Installing null puts the system starter back.
std::shared_ptr<ProgramStarter> programStarter();
void setProgramStarter(std::shared_ptr<ProgramStarter> starter);
// True once a starter was installed through setProgramStarter.
bool programStarterInstalled();

// Through the current starter.
int64_t startProgram(const ProgramStart& request, std::string* error = nullptr);
ProgramResult waitProgram(int64_t handle, int timeoutMs);
bool killProgram(int64_t handle, bool hard = false);

}  // namespace kvplat
