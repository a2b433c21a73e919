// The test rig of termshell: the program runs as a process on a
// pseudo-terminal, answers are typed into it and its screen is read back;
// a fixture points the system's roots into the test's folder and can play
// the log drain.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "communication/IPC/IPCInterface.h"
#include "testkit/TempDir.h"

namespace termtest {

const std::string kBin = KV_BIN_DIR;
const std::string kTermShell = kBin + "/termshell";
const std::string kShareLibrary = kBin + "/libsharehub.so";

// The program's good-bye, always the last text on its screen.
const std::string kGoodBye = "\nExiting termshell\nGood-Bye\n";

// One run of termshell on a pseudo-terminal of its own. The terminal starts
// without echo and without output translation, so the screen holds exactly
// what the program wrote.
class TermRun {
public:
    TermRun() = default;
    ~TermRun();
    TermRun(const TermRun&) = delete;
    TermRun& operator=(const TermRun&) = delete;

    // Starts termshell with the arguments (after the program name) in the
    // folder `cwd` (empty: the test's own). Without a terminal the screen is
    // a pipe and standard input /dev/null, or a pipe that holds `input` and
    // is then closed.
    bool Start(const std::vector<std::string>& args, const std::string& cwd = std::string(),
               bool terminal = true, const std::string& input = std::string());
    void Type(const std::string& text);

    // Waits until the screen, from the mark on, begins with `text` exactly,
    // and moves the mark past it. False (with the screen in the failure)
    // when it does not within the limit, which only guards a hung run.
    bool ExpectExact(const std::string& text, int limitMs = 60000);
    // Waits until `text` appears after the mark, and moves the mark past it.
    bool ExpectSomewhere(const std::string& text, int limitMs = 60000);
    // The screen after the mark, once the program has ended.
    std::string Rest();
    std::string Screen();

    // Waits for the process to end; its wait status.
    bool WaitExit(int* status, int limitMs = 60000);
    pid_t Pid() const { return pid_; }
    int Master() const { return master_; }

private:
    void ReadScreen();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int master_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string screen_;
    bool closed_ = false;
    size_t mark_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// A log line as the drain receives it.
struct LogLine {
    int level;
    std::string text;  // after the "PID:... :: hh:mm:ss :: " head
};

// Roots in the test's folder, the application folder there (holding the
// queue library, as an installation does), helpers to register boards.
class TermShellTest : public kvtest::TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the queue "Logger", so that termshell's logger client connects
    // to the test instead of starting a drain program.
    void PlayLogDrain();
    // Every line logged so far.
    std::vector<LogLine> LogLines();
    // A run's end: the screen after the mark is `rest` exactly and the
    // program returned 0.
    void ExpectEnd(TermRun& run, const std::string& rest);

    std::unique_ptr<IPCInterface> drain_;
    std::vector<LogLine> logged_;
};

}  // namespace termtest
