// dspflash started as a process by the tests (KV_DSPFLASH_PATH): its exit
// code and the files it leaves.
#pragma once

#include "platform/AtomicSave.h"
#include "platform/Process.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace dspflash_test {

// Starts dspflash offscreen with the arguments, the application folder
// `appDir` and an empty answer file at `answers`; the environment is as
// before when it returns.
inline pid_t startDspflash(const std::string& appDir, const std::string& answers,
                           const std::vector<std::string>& args) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KV_APP_DIR", appDir.c_str(), 1);
    kvplat::saveFile(answers, "");
    setenv("KV_UI_SCRIPT", answers.c_str(), 1);
    std::vector<std::string> argv = {KV_DSPFLASH_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = kvplat::spawnProcess(KV_DSPFLASH_PATH, argv);
    unsetenv("KV_UI_SCRIPT");
    unsetenv("KV_APP_DIR");
    return pid;
}

// The exit code of a started program: -2 when it did not start, -1 when it
// had not ended after two minutes (it is killed), -3 when a signal ended it.
inline int exitCodeOf(pid_t pid) {
    if (pid <= 0) return -2;
    int status = 0;
    if (!kvplat::waitProcess(pid, 120000, &status)) {
        kvplat::killProcess(pid, SIGKILL);
        kvplat::waitProcess(pid, -1, &status);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// A file's whole text; empty when it cannot be read.
inline std::string fileText(const std::string& path) {
    std::string s;
    kvplat::readFileBounded(path, s);
    return s;
}

}  // namespace dspflash_test
