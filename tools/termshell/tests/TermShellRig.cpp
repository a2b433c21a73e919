/*
 * Runs termshell as a child process and lets a test type into it and read back everything it
 * writes. Start wires the child's standard streams to a pseudo-terminal or to pipes and then
 * starts a reader thread. That thread appends all output to screen_ under mutex_ and wakes waiters
 * on changed_. ExpectExact and ExpectSomewhere wait on that condition and move mark_ forward, so
 * consecutive expectations consume the screen in order. WaitExit reaps the child; if it is still
 * unreaped when the TermRun is destroyed, the destructor kills it. The TermShellTest fixture gives
 * each test its own application folder and, when asked, plays the log queue.
 */
#include "tools/termshell/tests/TermShellRig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "communication/IPC/IPCInterface.h"
#include "testkit/LogQueue.h"

// Handed to posix_spawn, so the child inherits the test's environment, including the KV_APP_DIR
// that SetUp sets.
extern char** environ;

namespace fs = std::filesystem;

namespace termtest {

namespace {

using Clock = std::chrono::steady_clock;

// "PID:%010d TID:%010d :: hh:mm:ss :: "
constexpr size_t kLogHead = 45;

}  // namespace

// The kill happens only for an unreaped child, and the waitpid leaves no zombie behind. Because
// the reader polls with a 50 ms timeout, it sees stop_ soon after it is set. master_ is closed
// only after the join, because the reader is still reading from it until then.
TermRun::~TermRun() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
}

bool TermRun::Start(const std::vector<std::string>& args, const std::string& cwd, bool terminal,
                    const std::string& input) {
    int in = -1, out = -1, screenFd = -1;
    if (terminal) {
        // O_NOCTTY keeps the test process from taking the new terminal as its controlling
        // terminal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        const char* name = ptsname(master_);
        if (!name) return false;
        in = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (in < 0) return false;
        // Turning off echo keeps typed text off the screen. Turning off ONLCR stops "\n" from
        // arriving as "\r\n", so the expected strings can use plain newlines.
        struct termios t {};
        tcgetattr(in, &t);
        t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        t.c_oflag &= static_cast<tcflag_t>(~ONLCR);
        tcsetattr(in, TCSANOW, &t);
        out = in;
        screenFd = master_;
    } else {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        // With no input given, the child's first read sees end of input at once.
        if (input.empty()) {
            in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        } else {
            int inFds[2];
            if (pipe2(inFds, O_CLOEXEC) != 0) return false;
            const bool whole = write(inFds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
            // The write end is closed before the spawn, so after the given bytes the child reads
            // end of input.
            close(inFds[1]);
            if (!whole) {
                close(inFds[0]);
                return false;
            }
            in = inFds[0];
        }
        out = pipeFds[1];
        screenFd = pipeFds[0];
        // In pipe mode master_ is the pipe's read end, so ReadScreen reads the same field in both
        // modes.
        master_ = screenFd;
    }

    std::vector<std::string> argv{kTermShell};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The chosen descriptors become 0, 1 and 2; everything from 3 up is closed in the child,
    // including the master and the pipe ends.
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child gets an empty signal mask and default handling for every signal, so nothing
    // blocked or ignored by the test runner carries over. A SIGTERM therefore ends it normally.
    // The child also gets a process group of its own.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(&pid_, kTermShell.c_str(), &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its copies of the child's ends. Otherwise the master never reports EIO
    // and the pipe never reaches end of file once the child exits. In terminal mode out equals in,
    // so that descriptor is closed only once.
    close(in);
    if (out != in) close(out);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    reader_ = std::thread([this] { ReadScreen(); });
    return true;
}

void TermRun::ReadScreen() {
    char chunk[4096];
    while (!stop_) {
        struct pollfd p {};
        p.fd = master_;
        p.events = POLLIN;
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // A read of zero, or any error other than EINTR, ends the thread for good. Waiters then
        // stop waiting on closed_.
        if (n <= 0) {
            // The other side is gone (EIO on a terminal, end of a pipe).
            closed_ = true;
            changed_.notify_all();
            return;
        }
        screen_.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
}

// Loops over partial writes. A failed write is reported as a test failure, and the rest of the
// text is dropped.
void TermRun::Type(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(master_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "cannot type into the terminal";
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Waits until enough bytes have arrived or the output has closed. For example, with mark_ at 10
// and text "ls\n", it waits for at least 13 bytes. Only a full match moves the mark.
bool TermRun::ExpectExact(const std::string& text, int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    auto ready = [&] { return closed_ || screen_.size() >= mark_ + text.size(); };
    changed_.wait_until(lock, until, ready);
    if (screen_.compare(mark_, text.size(), text) == 0 && screen_.size() >= mark_ + text.size()) {
        mark_ += text.size();
        return true;
    }
    ADD_FAILURE() << "expected exactly:\n[" << text << "]\nafter the mark, the screen there:\n["
                  << screen_.substr(std::min(mark_, screen_.size())) << "]";
    return false;
}

// Any output before the match is skipped; the mark lands just past the first occurrence.
bool TermRun::ExpectSomewhere(const std::string& text, int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    auto found = [&] { return screen_.find(text, mark_) != std::string::npos; };
    changed_.wait_until(lock, until, [&] { return found() || closed_; });
    const size_t at = screen_.find(text, mark_);
    if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
    }
    ADD_FAILURE() << "expected somewhere:\n[" << text << "]\nafter the mark, the screen there:\n["
                  << screen_.substr(std::min(mark_, screen_.size())) << "]";
    return false;
}

// Returns after at most 60 s even if the output has not closed.
std::string TermRun::Rest() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return closed_; });
    return screen_.substr(std::min(mark_, screen_.size()));
}

std::string TermRun::Screen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return screen_;
}

// Polls every 10 ms. The status is only meaningful when the call returns true, and once the child
// has been reaped, later calls return false.
bool TermRun::WaitExit(int* status, int limitMs) {
    if (pid_ <= 0) return false;
    if (reaped_) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const pid_t r = waitpid(pid_, status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TermShellTest::SetUp() {
    TempDirTest::SetUp();
    setenv("KV_APP_DIR", dir().c_str(), 1);
    fs::create_symlink(kShareLibrary, file("libsharehub.so"));
}

void TermShellTest::TearDown() {
    // The drain queue is dropped before the folder it belongs to is torn down.
    drain_.reset();
    unsetenv("KV_APP_DIR");
    TempDirTest::TearDown();
}

// The queue holds 1 << 20 bytes (1 MiB); Create reports success as 1.
void TermShellTest::PlayLogDrain() {
    drain_ = std::make_unique<IPCInterface>(kShareLibrary.c_str(), 1);
    ASSERT_EQ(drain_->Create("Logger", 1 << 20), 1);
}

// Each call appends the newly drained packets to logged_, so the result grows across calls. Every
// line loses its 45-character head, and shorter lines are kept whole.
std::vector<LogLine> TermShellTest::LogLines() {
    if (!drain_) return logged_;
    bool complete = true;
    for (const kvtest::LogPacket& p : kvtest::drainLogQueue(*drain_, 1 << 20, &complete)) {
        std::string text = p.text();
        logged_.push_back({p.level, text.size() >= kLogHead ? text.substr(kLogHead) : text});
    }
    if (!complete) ADD_FAILURE() << "unparsable log bytes";
    return logged_;
}

void TermShellTest::ExpectEnd(TermRun& run, const std::string& rest) {
    int status = -1;
    // A failed ASSERT returns from this helper only, with the screen attached. Rest then waits for
    // the output to close before comparing.
    ASSERT_TRUE(run.WaitExit(&status, 60000)) << run.Screen();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.Rest(), rest);
}

}  // namespace termtest
