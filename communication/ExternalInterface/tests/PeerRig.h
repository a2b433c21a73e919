// The rig of tests that talk to a serving program over a property-tree link
// (the link tests' peer, a simulated instrument): a temporary folder with
// the system's roots moved into it; on request the queue library in an
// application folder of the test's ("app") and the "Logger" queue held by
// the test, so no log drain program starts and the lines can be read back;
// and the serving program, started with its arguments and waited for
// through its ready file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "communication/IPC/IPCInterface.h"
#include "communication/Mediums/SocketMedium.h"
#include "communication/utilities/Logger.h"
#include "platform/Process.h"
#include "testkit/LogQueue.h"
#include "testkit/TempDir.h"

namespace ptditest {

inline const std::string& BinDir() {
    static const std::string dir = KV_BIN_DIR;
    return dir;
}

inline std::string Library() { return BinDir() + "/libsharehub.so"; }

class PeerRig : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        StopPeer();
        logQueue_.reset();
        LogResetClient();
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }

    // The test plays the log drain: the queue library in "app", the
    // application folder, and the "Logger" queue made by the test.
    void HoldLogger() {
        LogResetClient();
        std::filesystem::create_directories(file("app"));
        std::filesystem::create_symlink(Library(), file("app/libsharehub.so"));
        setenv("KV_APP_DIR", file("app").c_str(), 1);
        logQueue_ = std::make_unique<IPCInterface>(Library().c_str(), 1);
        ASSERT_EQ(logQueue_->Create("Logger", 1 << 20), 1) << logQueue_->GetError().GetText();
    }

    // Starts the serving program (argv[0] is its path) and waits for its
    // ready file; true when that says "ready". Its output is kept quiet.
    bool SpawnPeer(const std::vector<std::string>& argv, const std::string& readyFile) {
        std::remove(readyFile.c_str());
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        peer_ = kvplat::spawnProcess(argv[0], argv, quiet);
        if (peer_ <= 0) return false;
        const std::string text = kvtest::waitForFile(readyFile);
        EXPECT_EQ(text, "ready");
        return text == "ready";
    }

    // Stops the peer with the signal; its exit code, 128 + the signal that
    // ended it, or -1 when none ran (or it did not end).
    int StopPeer(int sig = SIGTERM) {
        if (peer_ <= 0) return -1;
        kvplat::killProcess(peer_, sig);
        int status = -1;
        const bool ended = kvplat::waitProcess(peer_, 20000, &status);
        if (!ended) {
            kvplat::killProcess(peer_, SIGKILL);
            kvplat::waitProcess(peer_, -1, &status);
        }
        peer_ = -1;
        if (!ended) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Every log line queued so far (the packets' bodies, without their head).
    std::vector<std::string> LogLines() {
        if (!logQueue_) return {};
        return kvtest::drainLogLines(*logQueue_);
    }

    // A port on the loopback interface that nothing listens on.
    static int FreePort() { return OSUTFreeLoopbackPort(); }

    std::unique_ptr<IPCInterface> logQueue_;
    pid_t peer_ = -1;
};

}  // namespace ptditest
