// Small process and locale helpers for the core tests.
#pragma once

#include "testkit/CommaLocale.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace coretest {

// Starts a program with the argument vector (argv[0] included), no shell.
// The process id, or -1.
pid_t spawn(const std::vector<std::string>& argv);
// Waits for the process and answers its exit code (-1 when it did not exit normally).
int waitExit(pid_t pid);
// Sends SIGKILL and reaps.
void killAndReap(pid_t pid);
// Runs a program to its end; its exit code.
int run(const std::vector<std::string>& argv);

// Copies a file and makes the copy executable.
bool copyExecutable(const std::string& from, const std::string& to);

// Polls for a file to appear; false when it has not after about 20 s.
bool waitForFile(const std::string& path);

// The comma-decimal locale of the test kit.
using CommaLocale = kvtest::CommaLocale;

// The path of the core tests' helper program.
std::string ripHelperPath();

}  // namespace coretest
