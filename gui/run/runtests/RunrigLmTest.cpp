// "runrig --lm" as a process: LM on the simulated bench the rig sets up,
// offscreen with its questions answered by a file; closed through runrig,
// which leaves no server and no simulator behind.
#include "core/RIP.h"
#include "gui/run/runtests/LmProcessEnvironment.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

class RunrigLm : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        env_ = std::make_unique<kvshelltest::SavedEnvironment>(
            std::initializer_list<const char*>{"QT_QPA_PLATFORM", "KV_UI_SCRIPT", "KV_UI_LOG", "TMP", "TEMP"});
        kvruntest::lmProcessEnvironment(dir());
    }
    void TearDown() override {
        if (rig_ > 0 && kvplat::processAlive(rig_)) {
            ::kill(rig_, SIGTERM);
            if (!kvplat::waitProcess(rig_, 60000, nullptr)) kvplat::killProcess(rig_, SIGKILL);
        }
        env_.reset();
        TempDirTest::TearDown();
    }
    pid_t rig_ = -1;

private:
    std::unique_ptr<kvshelltest::SavedEnvironment> env_;
};

TEST_F(RunrigLm, LmListsThePetiluxShowsItReadyAndLeavesNothingRunning) {
    const std::string root = file("root");
    rig_ = kvplat::spawnProcess(KV_RUNRIG_PATH, {"runrig", "--lm", "--root", root, "--keep"}, kvplat::SpawnOptions{});
    ASSERT_GT(rig_, 0);
    // Monitored: LM has started the Petilux's server in manual mode, it is
    // ready and LM is attached.
    std::string ripPath;
    int server = 0, lm = 0;
    for (int i = 0; i < 1200 && ripPath.empty() && kvplat::processAlive(rig_); ++i) {
        usleep(100000);
        std::vector<kvplat::FolderEntry> units;
        kvplat::listFolder(root + "/app/instrument/petilux/*", units);
        for (const kvplat::FolderEntry& unit : units) {
            if (!unit.isFolder || unit.name == "." || unit.name == ".." || unit.name == "dyes") continue;
            RIP rip(root + "/app/instrument/petilux/" + unit.name + "/RIP");
            rip.serverName() = "benchrun";
            // LM attaches (and names itself the parent) after the server's
            // "ready": a pass between the two is not yet monitored.
            if (rip.isServerAlive() && rip.isSet("manualmode") && rip.isSet(RIP::kReadyKey) && rip.getParentPid() > 0) {
                ripPath = rip.keyPath("");
                server = rip.getServerPid();
                lm = rip.getParentPid();
            }
        }
    }
    ASSERT_FALSE(ripPath.empty()) << "no monitored Petilux";
    EXPECT_GT(lm, 0);
    ::kill(rig_, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(rig_, 90000, &status));
    rig_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(kvplat::processAlive(lm)) << "LM";
    EXPECT_FALSE(kvplat::processAlive(server)) << "benchrun";
    const std::string questions = kvtest::readFile(file("answers.log"));
    EXPECT_EQ(questions.find("\tmessage\t"), std::string::npos) << questions;
}

}  // namespace

