// dspflash started as a process by the tests: its exit code and the files it
// leaves.
#pragma once

#include "platform/AtomicSave.h"
#include "platform/Process.h"

#include <csignal>
#include <string>
#include <sys/wait.h>

namespace dspflash_test {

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
