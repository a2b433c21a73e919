/*
 * Starts programs with posix_spawn and keeps their exit statuses in one process-wide table guarded
 * by a mutex. spawnProcess lists each child in the table under the lock and then starts a detached
 * waiter thread that blocks in waitpid and records the status. waitProcess sleeps on the table's
 * condition variable until that status appears or no waiter is left, and falls back to its own
 * waitpid otherwise. The other calls read /proc for process facts and map the priority levels onto
 * nice values.
 */
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The default environment of every child, and the base that is merged with
// SpawnOptions::environment.
extern char** environ;

namespace kvplat {

namespace {

// Exit statuses collected by the waiter threads, until someone asks.
struct Reaped {
    std::mutex mutex;
    std::condition_variable changed;
    // A status is erased once waitProcess hands it out, so each is reported a single time.
    std::map<pid_t, int> status;   // ended, not yet reported
    // Only the presence of a pid counts; the value is always true.
    std::map<pid_t, bool> running; // started, waiter active
};

Reaped& reaped() {
    static Reaped* r = new Reaped;  // lives to the end: waiters may outlive main
    return *r;
}

// The pid travels in the thread argument through intptr_t. A failed waitpid other than EINTR is
// stored as status -1. running is erased and status set under one lock, so waitProcess never sees
// the child in neither state.
void* waiter(void* arg) {
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    Reaped& rp = reaped();
    std::lock_guard<std::mutex> lock(rp.mutex);
    rp.running.erase(pid);
    rp.status[pid] = r == pid ? status : -1;
    rp.changed.notify_all();
    return nullptr;
}

bool startWaiter(pid_t pid) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Each waiter only blocks in waitpid, so a 256 KiB stack is enough.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    // The waiter must not take signals meant for the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits the creator's signal mask, so the mask is filled just for
    // pthread_create and then restored for the calling thread.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(&t, &attr, waiter, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// An unreadable file and an empty one both give "", which callers take as "no such process".
std::string readSmallFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// readlink does not end the text with a NUL. A result that fills the whole 4096-byte buffer may be
// cut short, so it gives "" instead.
std::string readLink(const std::string& path) {
    std::vector<char> buf(4096);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::string();
    return std::string(buf.data(), static_cast<size_t>(n));
}

// The last level set by each thread, reported back by threadPriority. The process level is atomic
// because any thread may set or read it.
thread_local ThreadPriority tPriority = ThreadPriority::Normal;
std::atomic<ProcessPriority> gProcessPriority{ProcessPriority::Normal};

}  // namespace

// Example: base {"A=1","B=2"} with changes {"B=3","C"} gives {"A=1","B=3"}. B is replaced in
// place, and C only removes a C that base holds. An entry without '=' has its whole text as its
// name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& base,
                                           const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (const std::string& entry : base) {
        bool replaced = false;
        for (const std::string& c : changes)
            if (nameOf(c) == nameOf(entry)) replaced = true;
        if (!replaced) out.push_back(entry);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos) out.push_back(c);
    return out;
}

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& argv,
                   const SpawnOptions& options) {
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A copy, because posix_spawn takes non-const char* and std::string::data() on a non-const
    // string supplies them.
    std::vector<std::string> args = argv;
    if (args.empty()) args.push_back(program);
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.quietOutput) {
        // Output is opened on /dev/null as fd 1, and fd 2 is made a duplicate of it.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        // O_NOFOLLOW makes the open fail when the file's last component is a symbolic link. The
        // 0600 mode applies only when the file is created.
        const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
        if (!options.outputFile.empty())
            posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(), outputFlags, 0600);
        if (!options.errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(), outputFlags, 0600);
    }
    // The child closes every descriptor from 3 up, whatever close-on-exec flags they carry.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

    // SETSIGMASK gives the child an empty mask. SETSIGDEF resets the listed signals to their
    // default action, undoing any handler or ignore it would inherit.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        // A session leader also leads its group; setting the group as well
        // would fail.
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.newGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    std::vector<std::string> env;
    std::vector<char*> cenv;
    if (!options.environment.empty()) {
        std::vector<std::string> base;
        for (char** e = environ; e && *e; ++e) base.emplace_back(*e);
        env = mergedEnvironment(base, options.environment);
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
    }
    // Without changes, the child gets this process's environ unchanged.
    char** childEnv = options.environment.empty() ? environ : cenv.data();

    pid_t pid = -1;
    // Hold the table lock so a very short-lived child is reaped after it is listed.
    Reaped& rp = reaped();
    std::unique_lock<std::mutex> lock(rp.mutex);
    int rc = options.searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attr, cargv.data(), childEnv)
                 : posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), childEnv);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    // A status still kept for an earlier child with the same pid number is dropped, so it cannot
    // be reported for this one.
    rp.status.erase(pid);
    rp.running[pid] = true;
    lock.unlock();
    if (!startWaiter(pid)) {
        // No thread to spare: the child is still ours; reap it when it ends
        // through waitProcess.
        std::lock_guard<std::mutex> g(rp.mutex);
        // With no entry in running, waitProcess's predicate is true at once and it takes the
        // direct waitpid path.
        rp.running.erase(pid);
    }
    return pid;
}

// With timeoutMs 0, wait_for checks the predicate once and returns without sleeping.
bool waitProcess(pid_t pid, int timeoutMs, int* status) {
    Reaped& rp = reaped();
    std::unique_lock<std::mutex> lock(rp.mutex);
    auto ready = [&] { return rp.status.count(pid) != 0 || rp.running.count(pid) == 0; };
    if (timeoutMs < 0)
        rp.changed.wait(lock, ready);
    else if (!rp.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    auto it = rp.status.find(pid);
    if (it == rp.status.end()) {
        // Not one of the waiter threads' children: try directly.
        lock.unlock();
        int st = 0;
        // Only a zero timeout uses WNOHANG. False covers a child still running, a pid that is not
        // our child, and a waitpid failure.
        pid_t r = waitpid(pid, &st, timeoutMs == 0 ? WNOHANG : 0);
        if (r != pid) return false;
        if (status) *status = st;
        return true;
    }
    if (status) *status = it->second;
    rp.status.erase(it);
    return true;
}

// Example stat text "7 (a) b) S 1": rfind finds the last ')', and the state letter two characters
// after it is 'S'.
bool processAlive(pid_t pid) {
    if (pid <= 0) return false;
    std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    // "<pid> (<comm>) <state> ...": the name may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    // Rejects text that ends at or right after the ')', where no state letter follows.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    // Z is a zombie; X and x are dead.
    return state != 'Z' && state != 'X' && state != 'x';
}

// The pid > 0 guard keeps kill from reaching a whole group (0) or other groups (negative values).
bool killProcess(pid_t pid, int sig) { return pid > 0 && kill(pid, sig) == 0; }

// kill with a negative pid sends to every process of the group -pid.
bool killProcessGroup(pid_t leader, int sig) { return leader > 0 && kill(-leader, sig) == 0; }

std::string processImagePath(pid_t pid) {
    if (pid <= 0) return std::string();
    std::string p = readLink("/proc/" + std::to_string(pid) + "/exe");
    const std::string deleted = " (deleted)";
    // Linux appends " (deleted)" to the link of an executable whose file was removed.
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.erase(p.size() - deleted.size());
    return p;
}

std::string processName(pid_t pid) {
    if (pid <= 0) return std::string();
    std::string s = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string ownExecutablePath() { return readLink("/proc/self/exe"); }

// cmdline holds NUL-terminated arguments. Example "a\0b\0" gives {"a","b"}, and the final NUL ends
// the loop without adding an empty entry.
bool ownCommandLine(std::vector<std::string>& argv) {
    argv.clear();
    std::string s = readSmallFile("/proc/self/cmdline");
    if (s.empty()) return false;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\0', start);
        if (end == std::string::npos) end = s.size();
        argv.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

void setThreadPriority(ThreadPriority p) {
    // Indexed by the enum's order, Idle 19 through TimeCritical -20. On Linux setpriority with a
    // thread id changes that thread only. Its result is ignored, so the level is recorded even
    // when it is refused.
    static const int nice[] = {19, 10, 5, 0, -5, -10, -20};
    tPriority = p;
    setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), nice[static_cast<int>(p)]);
}

ThreadPriority threadPriority() { return tPriority; }

void setProcessPriority(ProcessPriority p) {
    // Idle 19 through Realtime -20, in enum order, applied to the whole process.
    static const int nice[] = {19, 0, -5, -10, -20};
    gProcessPriority = p;
    setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), nice[static_cast<int>(p)]);
}

ProcessPriority processPriority() { return gProcessPriority; }

// The thread id comes from the gettid system call.
uint32_t currentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace kvplat
