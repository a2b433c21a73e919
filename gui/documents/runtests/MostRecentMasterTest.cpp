#include "gui/documents/DocumentFiles.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CRunConfig.h"
#include "core/PlateSet.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;

// "mostrecent.mast" is shared by every LM process of the installation under
// the named mutex "MOST_RECENT_MASTER".
class MostRecentMasterTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        fs::create_directories(file("app"));
    }
    // A master file whose plate is called `plateName`.
    std::string master(const std::string& plateName) {
        kvrunkit::SyntheticRunSpec spec;
        spec.plateName = plateName;
        CRun run;
        kvrunkit::SyntheticRun(spec).fill(run);
        const std::string path = file(plateName + ".mast");
        EXPECT_EQ(run.getConfig().saveFile(path.c_str()), 0);
        return path;
    }
    // The plate name of the saved "mostrecent.mast"; "" when it does not load.
    std::string mostRecentPlate() {
        CRunConfig config;
        if (config.loadPath(MostRecentMasterPath(file("app")).c_str()) != 0) return "";
        return config.plate().getPlateName();
    }
    pid_t startHelper(const std::string& master, int rounds) {
        return kvplat::spawnProcess(KV_GUI_HELPER_PATH, {KV_GUI_HELPER_PATH, "mostrecent", master, file("app"),
                                                         std::to_string(rounds)});
    }
    static int exitCode(pid_t pid) {
        int status = -1;
        if (!kvplat::waitProcess(pid, 60000, &status) || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

// Two processes save in turn while this one reads: every read finds a whole
// master file, and the last one saved loads.
TEST_F(MostRecentMasterTest, TwoProcessesSavingInTurnLeaveAFileThatLoads) {
    const std::string a = master("plateA");
    const std::string b = master("plateB");
    const pid_t first = startHelper(a, 25);
    const pid_t second = startHelper(b, 25);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    int reads = 0;
    while (kvplat::processAlive(first) || kvplat::processAlive(second)) {
        if (!fs::exists(MostRecentMasterPath(file("app")))) continue;
        const std::string plate = mostRecentPlate();
        EXPECT_TRUE(plate == "plateA" || plate == "plateB") << plate;
        ++reads;
        if (reads > 2000) break;
    }
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_EQ(exitCode(second), 0);
    const std::string plate = mostRecentPlate();
    EXPECT_TRUE(plate == "plateA" || plate == "plateB") << plate;
}

// A holder that ended holding the mutex leaves it to the next save; a live
// holder makes the save give up after its wait, without touching the file.
TEST_F(MostRecentMasterTest, ADeadHolderLeavesTheMutexALiveOneRefusesIt) {
    CRunConfig config;
    ASSERT_EQ(config.loadPath(master("plateA").c_str()), 0);

    const pid_t dead = kvplat::spawnProcess(kvtest::helperPath(),
                                            {kvtest::helperPath(), "mutex-exit", "MOST_RECENT_MASTER", file("dead")});
    ASSERT_GT(dead, 0);
    ASSERT_EQ(exitCode(dead), 7);
    EXPECT_EQ(SaveMostRecentMaster(config, file("app")), 0);
    EXPECT_EQ(mostRecentPlate(), "plateA");

    const pid_t live = kvplat::spawnProcess(
        kvtest::helperPath(), {kvtest::helperPath(), "mutex", "MOST_RECENT_MASTER", "30", file("live")});
    ASSERT_GT(live, 0);
    ASSERT_EQ(kvtest::waitForFile(file("live")), "0\n");
    CRunConfig other;
    ASSERT_EQ(other.loadPath(master("plateB").c_str()), 0);
    EXPECT_EQ(SaveMostRecentMaster(other, file("app")), 1);
    EXPECT_EQ(mostRecentPlate(), "plateA");
    ::kill(live, SIGKILL);
    kvplat::waitProcess(live, 30000, nullptr);

    // A path past 259 characters is refused before the mutex.
    EXPECT_EQ(SaveMostRecentMaster(config, "/" + std::string(250, 'x')), 1);
}
