#include "gui/shell/runtests/LmProcessFixture.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

class LmProcessTest : public LmProcessFixture {};

TEST_F(LmProcessTest, StartsLogsAndEndsOnSigterm) {
    screen(1024, 768);
    kvtest::writeFile(file("bleh12"), "x");
    // An upper-case ".TAD" names no document: nothing is loaded, nothing asked.
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH, file("run.TAD")});
    ASSERT_GT(pid, 0);
    const std::string temp = app_ + "/data/KV_LM_TMP_" + [&] {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(pid));
        return std::string(digits);
    }();
    // Started: the banner has reached the log and the splash is gone (the
    // title is set once the frame shows, after the splash's 3 s).
    bool started = false;
    for (int i = 0; i < 600 && !started; ++i) {
        usleep(50000);
        const std::string log = exists(app_ + "/logs/kvlogger.log") ? kvtest::readFile(app_ + "/logs/kvlogger.log") : "";
        started = log.find(" +++ LM v3.1.32 started on ") != std::string::npos && exists(temp) && i > 70;
    }
    ASSERT_TRUE(started);
    EXPECT_TRUE(exists(app_ + "/Users/Shared/Data"));
    ASSERT_TRUE(kvplat::processAlive(pid));
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 30000, &status));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(file("bleh12")));  // the old temporary files of the inherited TMP
    EXPECT_TRUE(exists(app_ + "/Users/Shared/prefs"));
    const std::string questions = exists(file("answers.log")) ? kvtest::readFile(file("answers.log")) : "";
    EXPECT_EQ(questions.find("message"), std::string::npos) << questions;
}

// Under a locale whose decimal point is a comma, LM still writes numbers
// with a point once its application object is made.
TEST_F(LmProcessTest, NumbersWithAPointUnderACommaLocale) {
    mkdir(file("locale").c_str(), 0700);
    kvtest::CommaLocale comma(file("locale"));
    if (!comma.ok()) GTEST_SKIP() << "no locales can be made here";
    char sample[16];
    std::snprintf(sample, sizeof sample, "%5.1f", 2.5);
    ASSERT_STREQ(sample, "  2,5");
    screen(1024, 768);
    setenv("LC_ALL", "kvcomma", 1);
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    unsetenv("LC_ALL");
    ASSERT_GT(pid, 0);
    std::string line;
    for (int i = 0; i < 400 && line.empty(); ++i) {
        usleep(50000);
        const std::string log = exists(app_ + "/logs/kvlogger.log") ? kvtest::readFile(app_ + "/logs/kvlogger.log") : "";
        const size_t at = log.find("pixels per dialog unit");
        if (at != std::string::npos) line = log.substr(log.rfind("::", at), at - log.rfind("::", at));
    }
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 30000, &status));
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find('.'), std::string::npos) << line;
    EXPECT_EQ(line.find(','), std::string::npos) << line;
}

TEST_F(LmProcessTest, ALowScreenEndsAfterTheMessage) {
    screen(1023, 768);
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string questions = kvtest::readFile(file("answers.log"));
    EXPECT_NE(questions.find("The screen resolution is too low"), std::string::npos) << questions;
    char name[32];
    std::snprintf(name, sizeof name, "/data/KV_LM_TMP_%06d", static_cast<int>(pid));
    EXPECT_FALSE(exists(app_ + name));
}

// The build's program folder is laid out as the test trees are: the same
// families with the same option files, the server linked beside each.
TEST_F(LmProcessTest, TheBuildFolderIsAnApplicationTree) {
    const std::string bin = KV_BIN_DIR;
    for (const kvsim::AppTreeFamily& family : kvsim::defaultFamilies()) {
        const std::string folder = "/instrument/" + family.folder;
        EXPECT_EQ(kvtest::readFile(bin + folder + "/opts"), kvtest::readFile(app_ + folder + "/opts")) << family.folder;
        EXPECT_TRUE(exists(bin + folder + "/dyes")) << family.folder;
        struct stat st;
        EXPECT_EQ(lstat((bin + folder + "/benchrun").c_str(), &st), 0) << family.folder;
    }
    EXPECT_TRUE(exists(bin + "/data"));
    // The controls are registered in the tree's registry store.
    EXPECT_EQ(kvctl::libraryOfClass(kvctl::classIdOfProgId("WELLMAP.WellmapCtrl.1")), bin + "/libwellmap.so");
    struct stat st;
    EXPECT_EQ(lstat((bin + "/utils/slopewise").c_str(), &st), 0);
}
