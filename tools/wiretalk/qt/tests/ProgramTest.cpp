// wiretalk as a process, offscreen, with its program folder in the test's
// folder, a simulated instrument on a pseudo-terminal mapped to COM1 and
// scripted answers for its message boxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Process.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

namespace {

class Program : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(::symlink(KV_LINKCORE_PATH, file("liblinkcore.so").c_str()), 0);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kvplat::killProcess(pid_, SIGKILL);
            int status = 0;
            kvplat::waitProcess(pid_, -1, &status);
        }
        TempDirTest::TearDown();
    }
    // Starts wiretalk with `args` in the test's folder.
    void start(const std::vector<std::string>& args) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvtest::writeFile(file("answers.txt"), "");
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        // Qt's threads keep LeakSanitizer from finishing its scan at exit.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string saved = asan ? asan : "";
        setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
        std::vector<std::string> argv = {KV_WIRETALK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        kvplat::SpawnOptions options;
        options.workDir = dir();
        pid_ = kvplat::spawnProcess(KV_WIRETALK_PATH, argv, options);
        if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
        unsetenv("KV_UI_SCRIPT");
        unsetenv("KV_APP_DIR");
        ASSERT_GT(pid_, 0);
    }
    // The exit code; -1 when the program did not end within `limitMs`.
    int wait(int limitMs = 60000) {
        int status = 0;
        if (!kvplat::waitProcess(pid_, limitMs, &status)) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    std::string uiLog() {
        std::error_code ec;
        return std::filesystem::exists(file("answers.txt.log"), ec) ? kvtest::readFile(file("answers.txt.log")) : "";
    }
    template <class F>
    static bool waitFor(F done, int limitMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void peerOnCom1(kvsim::PtyPeer& peer) {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(peer.mapTo(1));
        peer.start();
        kvtest::writeFile(file("KV Terminal Settings.ini"), "KV, SERIALM_9600_8N1, 1\r\n");
    }
    static bool received(kvsim::PtyPeer& peer, const std::string& line) {
        const auto r = peer.requests();
        return std::any_of(r.begin(), r.end(), [&](const std::string& q) { return q.rfind(line, 0) == 0; });
    }

    pid_t pid_ = 0;
};

TEST_F(Program, AutoWithAScriptRunsItAndEnds) {
    kvsim::PtyPeer peer;
    peerOnCom1(peer);
    // The name is upper-cased on the command line and found without regard to case.
    kvtest::writeFile(file("s.txt"), "FIRST LINE\r\n//WAIT 50\r\nSECOND LINE\r\n");
    start({"AUTO", "s.txt"});
    EXPECT_EQ(wait(), 0) << uiLog();
    // The peer reads on a thread of its own: what was sent may still be on
    // its way to it when the program has ended.
    EXPECT_TRUE(waitFor([&] { return received(peer, "FIRST LINE"); }, 20000));
    EXPECT_TRUE(waitFor([&] { return received(peer, "SECOND LINE"); }, 20000));
    EXPECT_EQ(kvtest::readFile(file("KV Terminal Settings.ini")), "KV, SERIALM_9600_8N1, 1\r\n");
}

TEST_F(Program, AutoAloneConnectsAndStaysOpen) {
    kvsim::PtyPeer peer;
    peerOnCom1(peer);
    start({"Auto"});
    ASSERT_TRUE(waitFor([&] { return received(peer, "*IDN?"); }));  // the greeting after connecting
    EXPECT_EQ(wait(500), -1);  // still open
    kvplat::killProcess(pid_, SIGTERM);
    wait();
    EXPECT_EQ(uiLog(), "");  // no box
}

TEST_F(Program, AutoWithoutSettingsReportsAndEnds) {
    start({"Auto"});
    EXPECT_EQ(wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(file("KV Terminal Settings.ini")));
    EXPECT_NE(uiLog().find("Error Opening Settings for KV Terminal"), std::string::npos) << uiLog();
}

TEST_F(Program, AutoAtTheEndIsPartOfTheFileName) {
    kvsim::PtyPeer peer;
    peerOnCom1(peer);
    kvtest::writeFile(file("s.txt"), "NEVER SENT\r\n");
    start({"s.txt", "AUTO"});
    ASSERT_TRUE(waitFor([&] { return uiLog().find("Invalid Script File Specified.") != std::string::npos; }));
    EXPECT_EQ(wait(500), -1);  // stays open
    EXPECT_FALSE(received(peer, "NEVER SENT"));
}

TEST_F(Program, NoCommandLineCreatesTheSettingsFile) {
    start({});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file("KV Terminal Settings.ini")); }));
    ASSERT_TRUE(waitFor([&] { return kvtest::readFile(file("KV Terminal Settings.ini")).size() >= 29; }));
    EXPECT_EQ(kvtest::readFile(file("KV Terminal Settings.ini")), "NI, RS232, 9600, N, 8, 1, 1\r\n");
    EXPECT_EQ(wait(300), -1);
}

}  // namespace
