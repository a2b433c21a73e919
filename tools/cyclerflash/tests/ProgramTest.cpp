// The program itself as a process: it ends by itself, with its exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace {

class Program : public kvtest::TempDirTest {
protected:
    // Runs cyclerflash offscreen with scripted answers; its exit code, -1
    // when it did not end within the (generous) limit.
    int run() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvtest::writeFile(file("answers.txt"), "");
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        pid_t pid = kvplat::spawnProcess(KV_CYCLERFLASH_PATH, {"cyclerflash"});
        unsetenv("KV_UI_SCRIPT");
        unsetenv("KV_APP_DIR");
        if (pid <= 0) return -2;
        int status = 0;
        if (!kvplat::waitProcess(pid, 90000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, -1, &status);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
};

TEST_F(Program, NoBoardEndsByItselfWithZero) {
    ASSERT_EQ(::symlink(KV_LINKCORE_PATH, file("liblinkcore.so").c_str()), 0);
    EXPECT_EQ(run(), 0);
}

TEST_F(Program, NoLinkcoreShowsTheMessageAndEnds) {
    EXPECT_EQ(run(), 1);
    const std::string log = kvtest::readFile(file("answers.txt.log"));
    EXPECT_NE(log.find("linkcore could not be loaded"), std::string::npos) << log;
}

}  // namespace
