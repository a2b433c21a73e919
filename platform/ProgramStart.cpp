/*
 * Provides the process-wide program starter seam and the system starter behind it. SystemStarter
 * turns a ProgramStart into SpawnOptions for spawnProcess and caches each ended program's result,
 * because waitProcess reports a status only once. The current starter sits in a mutex-guarded
 * holder, and startProgram, waitProgram and killProgram fetch it on every call.
 */
#include "platform/ProgramStart.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"

namespace kvplat {

namespace {

class SystemStarter : public ProgramStarter {
public:
    int64_t start(const ProgramStart& r, std::string* error) override {
        SpawnOptions o;
        o.searchPath = r.searchPath;
        o.quietOutput = r.quietOutput;
        // Every program leads a group so that kill can reach its children too. A detached program
        // gets a session instead, which spawnProcess prefers over the group.
        o.newGroup = true;
        o.newSession = r.detached;
        o.workDir = r.workingFolder;
        o.environment = r.environment;
        const pid_t pid = spawnProcess(r.program, r.argv, o);
        if (pid <= 0) {
            if (error) *error = r.program + ": " + std::strerror(errno);
            return -1;
        }
        return pid;
    }

    ProgramResult wait(int64_t handle, int timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = ended_.find(handle);
            // A cached result is given again, because waitProcess would not report the same status
            // a second time.
            if (it != ended_.end()) return it->second;
        }
        ProgramResult r;
        int status = 0;
        // A bad handle or a program still running gives the default result, with ended false.
        if (handle <= 0 || !waitProcess(static_cast<pid_t>(handle), timeoutMs, &status)) return r;
        r.ended = true;
        if (WIFEXITED(status)) {
            r.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signalled = true;
            // Example: a program ended by SIGTERM (15) reports 143.
            r.exitCode = 128 + WTERMSIG(status);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_[handle] = r;
        return r;
    }

    bool kill(int64_t handle, bool hard) override {
        if (handle <= 0) return false;
        const int sig = hard ? SIGKILL : SIGTERM;
        const pid_t pid = static_cast<pid_t>(handle);
        // A program whose group id equals its pid leads its own group, so the signal goes to the
        // whole group.
        if (getpgid(pid) == pid) return killProcessGroup(pid, sig);
        return killProcess(pid, sig);
    }

private:
    std::mutex mutex_;
    std::map<int64_t, ProgramResult> ended_;
};

struct Current {
    std::mutex mutex;
    std::shared_ptr<ProgramStarter> starter;
    // Stays true even after null is installed.
    bool installed = false;
};

Current& current() {
    static Current* c = new Current;  // used until the very end of the process
    return *c;
}

}  // namespace

std::shared_ptr<ProgramStarter> systemProgramStarter() {
    // Kept on the heap and never destroyed, so the same system starter serves callers during
    // process teardown.
    static std::shared_ptr<ProgramStarter>* s = new std::shared_ptr<ProgramStarter>(std::make_shared<SystemStarter>());
    return *s;
}

std::shared_ptr<ProgramStarter> programStarter() {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mutex);
    // With no starter installed, or null installed, the system starter is used.
    return c.starter ? c.starter : systemProgramStarter();
}

void setProgramStarter(std::shared_ptr<ProgramStarter> starter) {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.starter = std::move(starter);
    c.installed = true;
}

bool programStarterInstalled() {
    Current& c = current();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.installed;
}

int64_t startProgram(const ProgramStart& request, std::string* error) {
    return programStarter()->start(request, error);
}

ProgramResult waitProgram(int64_t handle, int timeoutMs) { return programStarter()->wait(handle, timeoutMs); }

bool killProgram(int64_t handle, bool hard) { return programStarter()->kill(handle, hard); }

}  // namespace kvplat
