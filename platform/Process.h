// Processes and threads.
//
// Programs are started with posix_spawn and an argument vector, never through
// a shell. Every program started here is reaped by this process: a small
// waiter thread per child collects its exit status, so no zombie stays
// behind and no SIGCHLD handler is needed. A zombie counts as dead.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvplat {

struct SpawnOptions {
    bool searchPath = false;   // look the program up in PATH when it has no '/'
    bool newGroup = true;      // the child leads a process group of its own
    bool quietOutput = false;  // the child's standard output and error go to /dev/null
    bool newSession = false;   // the child leads a session (and group) of its own
    std::string workDir;       // the child's current folder; empty: ours
    // When not empty (and quietOutput is off), the child's standard output
    // or error go to this file, made owner-only or emptied; the parent's
    // own streams stay as they are.
    std::string outputFile;
    std::string errorFile;
    // "NAME=value" entries set in the child's environment over ours (an
    // entry without '=' removes that name); the rest is inherited.
    std::vector<std::string> environment;
};

// The environment a child gets: `base` ("NAME=value" entries) with the
// entries of `changes` set over it, in the order of `base`, new names after.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& base,
                                           const std::vector<std::string>& changes);

// Starts `program` with `argv` (argv[0] included; an empty vector gives just
// the program). File descriptors above 2 are not inherited; signal mask and
// dispositions start clean. Returns the child's pid, or -1 with errno set.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& argv,
                   const SpawnOptions& options = SpawnOptions());

// Waits for a child started by spawnProcess: true with its wait status when
// it ended within `timeoutMs` (-1: no limit). A status is reported once.
bool waitProcess(pid_t pid, int timeoutMs, int* status);

// True when the process exists and is not a zombie.
bool processAlive(pid_t pid);

// Sends `sig` to the process, or to every process of the group it leads.
bool killProcess(pid_t pid, int sig);
bool killProcessGroup(pid_t leader, int sig);

// Image path of a process (/proc/<pid>/exe, without a " (deleted)" mark);
// empty when it cannot be read (no such process, a zombie, no access).
std::string processImagePath(pid_t pid);
// The process's own name (/proc/<pid>/comm, at most 15 characters).
std::string processName(pid_t pid);
// The running program's path.
std::string ownExecutablePath();
// The running program's argument vector as the kernel holds it.
bool ownCommandLine(std::vector<std::string>& argv);

// Priorities, in the system's seven thread levels and five process classes.
// They are mapped onto nice values where the system allows it; a refusal (as
// for raising priority without privilege) is not an error. The level last
// set is what the get call reports.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class ProcessPriority { Idle, Normal, AboveNormal, High, Realtime };
void setThreadPriority(ThreadPriority p);
ThreadPriority threadPriority();
void setProcessPriority(ProcessPriority p);
ProcessPriority processPriority();

// The kernel's id of the calling thread.
uint32_t currentThreadId();

}  // namespace kvplat
