// The OS utilities of the communication library: threads, program starts,
// files and folders, time stamps, the option scanner, device-interface lookup,
// kernel objects (named mutexes, shared memory, unique names) and small helpers.
// They report by return value and never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

class OSUTThread;

// The single argument of a thread routine: the caller's data and the owning thread.
struct OSUTStartBlock {
    void* data;
    OSUTThread* thread;
};
using OSUTThreadRoutine = uint32_t (*)(OSUTStartBlock* start);

// One worker thread with cooperative stop and self-suspension. The routine
// loops while StopRequested() is 0, may Suspend() itself when idle and calls
// SetFinished() as it leaves. Other threads hand it work with Resume(); a
// resume that comes while the thread is not suspended is kept, and its next
// Suspend() returns at once. A thread is never killed: Stop, Kill and the
// destructor set the stop flag, wake the thread and join it (a thread that
// takes longer than 500 ms is reported on stderr, and waited for).
class OSUTThread {
public:
    OSUTThread(OSUTThreadRoutine routine, void* data);
    ~OSUTThread();
    OSUTThread(const OSUTThread&) = delete;
    OSUTThread& operator=(const OSUTThread&) = delete;

    int Suspend();          // by the thread's own routine; 1 when it waited, 0 when not
    int Resume();           // 1 when it woke the suspended thread, else 0 (kept, and yields)
    int Stop();             // stop flag, exit code 666, wake, join; 1
    int StopRequested() const;
    void SetFinished();     // called by the routine as it ends: exit code 777
    int IsRunning() const;
    int IsSuspended() const;
    int Kill();             // as Stop, with exit code 0; 1
    volatile int32_t* ExitCodeField();
    uint32_t ThreadId() const;  // the kernel's id of the thread

    struct Impl;

private:
    Impl* impl_;
};

// A run-time library; the handle is null when loading failed.
class OSUTLibrary {
public:
    explicit OSUTLibrary(const char* path);
    ~OSUTLibrary();
    OSUTLibrary(const OSUTLibrary&) = delete;
    OSUTLibrary& operator=(const OSUTLibrary&) = delete;
    void* GetHandle() const { return handle_; }

private:
    void* handle_;
};

// Processes, sleeping and priorities.
// Starts a program without waiting: `program` (null: the first element,
// looked up in PATH when it has no '/') with the elements as its argument
// vector. A last element "CREATE_NEW_CONSOLE" is dropped (there is no console
// to make). The child leads a process group of its own, inherits no file
// descriptors beyond 0-2 and is reaped by this process. 0, or -10 when it
// cannot be started; `pid` receives the child's id.
int OSUTSpawn(const char* program, const char* const* argv, int argc, int32_t* pid = nullptr);
// The command line text of such a start, as it is shown and logged: the first
// element in double quotes, every later one after a blank, in double quotes
// when it holds a blank. The console element is left out as by OSUTSpawn.
std::string OSUTSpawnCommandLine(const char* const* argv, int argc);
int OSUTSleep(double seconds);
// The milliseconds OSUTSleep sleeps for `seconds`: truncated, at least 1.
long OSUTSleepMilliseconds(double seconds);
int OSUTProcessAlive(int32_t pid);
int OSUTSetProcessPriority(int level);
int OSUTSetThreadPriority(int level);
int OSUTGetThreadPriority();
// The program's path; with folderOnly the application folder (KV_APP_DIR,
// by default the program's folder) with a trailing '/'. The length, or 0.
int OSUTModulePath(char* buffer, size_t size, int folderOnly);
// The image path of a process, lower-cased; 0, or -1 (no such process, a
// zombie, no access).
int OSUTProcessImageName(int32_t pid, char* buffer, size_t size);

// Files, folders and names.
const char* OSUTFileName(const char* path);
int OSUTFileExists(const char* path);
int OSUTDirExists(const char* path);
uint64_t OSUTFileSize(const char* path);
int OSUTTouchFile(const char* path);
int OSUTLockFile(const char* path, int create);
int OSUTAppendFile(const char* source, const char* target);
// Copies a file to `target`, or to "Copy of <name>" beside it when the target
// exists (or is empty), whole or not at all, a new file owner-only (0600). 0,
// or 1 when the source cannot be read or the copy cannot be written whole.
int OSUTCopyFile(const char* source, const char* target);
// Copies a file or a folder tree file by file (OSUTCopyFile); stops at the
// first failure and returns its result; -1 for a missing argument.
int OSUTCopyTree(const char* source, const char* target);
// The same, naming on a failure the path it could not make (the file or
// folder of the copy) in `failed` and the cause in `why`.
int OSUTCopyTree(const char* source, const char* target, std::string* failed, std::string* why);
FILE* OSUTMakePath(const char* path);
int OSUTKillTree(const char* folder);
void* OSUTFindFirst(const char* prefix, char* name, size_t size, int* isDir);
int OSUTFindNext(void* search, char* name, size_t size, int* isDir);
void OSUTFindClose(void* search);
int OSUTComPortName(char* buffer, int port);
void* OSUTCopyBytes(void* target, const void* source, size_t count);

// Time stamps and options.
void OSUTTimeStamp(char* out);  // at least 16 bytes
time_t OSUTParseTimeStamp(const char* text);
time_t OSUTMakeTime(double yyyymmdd, double hhmmss);
int OSUTGetOpt(int argc, char* const* argv, const char* options);
const char* OSUTOptionArgument();  // the current option argument, or null
void OSUTResetOptionScanner();     // for tests: one scan per process otherwise
int OSUTGetOptions(int argc, char* const* argv, const char* options, std::map<char, std::string>& out);
int OSUTParseCommandLine(const char* options, std::map<char, std::string>& out);
// Device `index` of the interface class (GUID text): its friendly name when it
// has one, else its device path, in `out` (always terminated). 0; -1 when the
// device registry is missing; 259 past the last device; 87 for a bad GUID.
int OSUTFindDeviceInterface(const char* classGuid, int index, char* out, size_t size);

// Kernel objects and small utilities.
class NamedMutex {
public:
    static constexpr int kAcquired = 0;
    static constexpr int kAbandoned = 128;
    static constexpr int kTimeout = 258;

    explicit NamedMutex(const char* name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    // -1 waits without limit. kAcquired, kAbandoned (the holder ended without
    // releasing it; the caller now holds it), kTimeout, or 6 when the mutex
    // could not be made.
    int Lock(int timeoutMs);
    // 0, 288 when the calling thread does not hold it, 6 without a mutex.
    int Unlock();
    const char* Name() const { return name_; }

private:
    char name_[64];
    void* handle_;
};

// Shared memory. A block lives while any process holds a handle or a view of
// it. Names live in the per-user namespace (KV_NAMESPACE).
using OSUTHandle = void*;
int OSUTCreateNewSharedMemory(size_t size, const char* name, OSUTHandle* handle);
int OSUTOpenSharedMemory(const char* name, OSUTHandle* handle, size_t size);
int OSUTMapSharedMemory(OSUTHandle handle, void** view);
void OSUTUnmapSharedMemory(void* view);
int OSUTCloseHandle(OSUTHandle handle);
void OSUTSeedRandom(int32_t seed);
double OSUTRandom();
void OSUTUniqueName(char* buffer, int global);  // at least 32 bytes
void OSUTReverseBytes(void* buffer, int length);
const unsigned char* OSUTFindBytes(const void* buffer, size_t length, const void* pattern, size_t patternLength);
char* OSUTStrCopy(char* destination, const char* text);
void* OSUTLoadLibrary(const char* path);
void* OSUTGetProcAddress(void* module, const char* name);
int OSUTFreeLibrary(void* module);
std::string OSUTToLower(const char* text);
std::string OSUTToUpper(const char* text);
int OSUTIsNumber(const char* text);

// Each source unit's name for its error records: the last component of its
// own source path, computed once.
#define KV_UNIT_NAME() (OSUTFileName(__FILE__) ? OSUTFileName(__FILE__) : __FILE__)
