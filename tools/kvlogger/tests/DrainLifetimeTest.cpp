// The log drain serves the processes that log into its queue and ends by
// itself once the last of them is gone, with every line they queued written;
// a later client starts a drain anew.
#include "communication/IPC/IPCInterface.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kBin = KV_BIN_DIR;
const std::string kLibrary = kBin + "/libsharehub.so";

class DrainLifetimeTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The client's second folder layout: the library and the drain in
        // the program's folder, the logs beside it.
        fs::create_directories(file("app"));
        fs::create_symlink(kLibrary, file("app/libsharehub.so"));
        fs::create_symlink(kBin + "/kvlogger", file("app/kvlogger"));
        probe_ = std::make_unique<IPCInterface>(kLibrary.c_str(), 0);
    }
    void TearDown() override {
        for (pid_t pid : clients_) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, 10000, nullptr);
        }
        const pid_t drain = drainPid();
        if (drain > 0) kvplat::killProcess(drain, SIGTERM);
        waitFor([&] { return drain <= 0 || !kvplat::processAlive(drain); });
        probe_.reset();
        TempDirTest::TearDown();
    }
    // A client logging `lines` lines; with a ready file it stays once they
    // are queued, until it is killed.
    pid_t startClient(const std::string& id, int lines, const std::string& ready = std::string()) {
        std::vector<std::string> argv = {kBin + "/kvlog_client_helper", file("app/"), id, std::to_string(lines)};
        if (!ready.empty()) argv.push_back(ready);
        const pid_t pid = kvplat::spawnProcess(argv[0], argv);
        if (pid > 0) clients_.push_back(pid);
        return pid;
    }
    int exitCode(pid_t pid) {
        int status = -1;
        if (!kvplat::waitProcess(pid, 60000, &status)) return -1;
        clients_.erase(std::remove(clients_.begin(), clients_.end(), pid), clients_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill9(pid_t pid) {
        kvplat::killProcess(pid, SIGKILL);
        exitCode(pid);
    }
    // The drain that serves the queue: the key of "Logger"; -1 without one.
    pid_t drainPid() {
        int count = 0;
        ShareEntry* e = probe_->FindShares("Logger", &count);
        return e && count == 1 ? static_cast<pid_t>(e[0].key) : -1;
    }
    std::string log() const {
        return fs::exists(file("logs/kvlogger.log")) ? kvtest::readFile(file("logs/kvlogger.log")) : std::string();
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Waits for the condition; the limit only guards against a hang.
    static bool waitFor(const std::function<bool()>& condition, int limitMs = 20000) {
        for (int waited = 0; waited <= limitMs; waited += 10) {
            if (condition()) return true;
            usleep(10000);
        }
        return false;
    }

    std::unique_ptr<IPCInterface> probe_;
    std::vector<pid_t> clients_;
};

TEST_F(DrainLifetimeTest, EndsWithItsLastClientAndKeepsEveryLine) {
    // Two clients that stay; the first starts the drain, the second finds it.
    const pid_t a = startClient("a", 10, file("a.ready"));
    ASSERT_GT(a, 0);
    ASSERT_EQ(kvtest::waitForFile(file("a.ready")), "1");
    const pid_t drain = drainPid();
    ASSERT_GT(drain, 0);
    const pid_t b = startClient("b", 10, file("b.ready"));
    ASSERT_GT(b, 0);
    ASSERT_EQ(kvtest::waitForFile(file("b.ready")), "1");
    EXPECT_EQ(drainPid(), drain);

    // The first is killed: the drain notes its end and serves the second.
    kill9(a);
    const std::string aEnded = "0 kvlogger: process " + std::to_string(a) + " has ended; 1 still logging here\r\n";
    ASSERT_TRUE(waitFor([&] { return log().find(aEnded) != std::string::npos; })) << log();
    EXPECT_TRUE(kvplat::processAlive(drain));
    // One that logs and ends meanwhile is served by the same drain.
    const pid_t c = startClient("c", 100);
    ASSERT_GT(c, 0);
    EXPECT_EQ(exitCode(c), 0);
    EXPECT_EQ(drainPid(), drain);
    EXPECT_TRUE(kvplat::processAlive(drain));

    // The last one gone, the drain writes what is left, removes its queue
    // and ends.
    kill9(b);
    ASSERT_TRUE(waitFor([&] { return !kvplat::processAlive(drain); })) << "the drain outlived its clients";
    EXPECT_EQ(drainPid(), -1);
    std::string text = log();
    EXPECT_EQ(count(text, " :: client a line "), 10u);
    EXPECT_EQ(count(text, " :: client b line "), 10u);
    EXPECT_EQ(count(text, " :: client c line "), 100u);
    EXPECT_EQ(count(text, "Connection Established: "), 3u);
    const std::string last = "0 kvlogger: no process logs here any more; the drain ends\r\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    // A later client starts a drain of its own, which ends after it.
    const pid_t d = startClient("d", 1);
    ASSERT_GT(d, 0);
    EXPECT_EQ(exitCode(d), 0);
    ASSERT_TRUE(waitFor([&] { return drainPid() == -1 && count(log(), last) == 2; })) << log();
    EXPECT_EQ(count(log(), " :: client d line 00000\r\n"), 1u);
}

}  // namespace
