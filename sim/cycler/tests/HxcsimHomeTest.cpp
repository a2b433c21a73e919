// hxcsim as a new user runs it: a home folder without ~/.kvresearch. The
// simulated-instruments folder and the device registry are made with their
// parents, owner-only, and the USB board and the flash board are served.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace {

const std::string kHxcsim = std::string(KV_BIN_DIR) + "/hxcsim";

// The environment of a fresh account: HOME set, no root overrides.
class FreshHome : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        if (const char* h = std::getenv("HOME")) savedHome_ = h;
        home_ = file("home");
        ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("KV_SIM_ROOT");
        ::unsetenv("KV_DEVICE_REGISTRY");
    }
    void TearDown() override {
        if (savedHome_.empty()) ::unsetenv("HOME");
        else ::setenv("HOME", savedHome_.c_str(), 1);
        kvtest::TempDirTest::TearDown();
    }
    static int mode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? int(st.st_mode & 07777) : -1;
    }
    std::string home_, savedHome_;
};

TEST_F(FreshHome, HxcsimServesItsBoardsWithoutAKvresearchFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* servedKey;  // the ready file's line for the board
    };
    const Case cases[] = {
        {"USB board", {"--usb"}, "usb="},
        {"flash board", {"--flash-board", "KV Research,HXC-BVN-510,K1234,3.3F"}, "flash0="},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = home_ + "/" + std::to_string(++run);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ::setenv("HOME", home.c_str(), 1);
        const std::string ready = file("ready" + std::to_string(run));
        std::vector<std::string> argv{kHxcsim, "--ready", ready};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        const pid_t pid = kvplat::spawnProcess(kHxcsim, argv, quiet);
        ASSERT_GT(pid, 0);
        // Ready, or ended early (it could not serve the board).
        int status = 0;
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended && ::access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until) {
            ended = kvplat::waitProcess(pid, 0, &status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(ended) << "hxcsim ended with status " << status;
        const std::string text = ended ? std::string() : kvtest::readFile(ready);
        const std::string sim = home + "/.kvresearch/sim/hxcsim-" + std::to_string(pid);
        const std::string line = std::string(c.servedKey) + sim + (run == 1 ? ".usb" : "-flash0.usb") + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(mode(home + "/.kvresearch"), 0700);
        EXPECT_EQ(mode(home + "/.kvresearch/sim"), 0700);
        EXPECT_EQ(mode(home + "/.kvresearch/devices"), 0700);
        if (!ended) {
            kvplat::killProcess(pid, SIGTERM);
            kvplat::waitProcess(pid, 20000, &status);
        }
    }
}

}  // namespace
