// The program as a process: it ends by itself, and without a message when
// the plate control is not registered.
#include "tools/slopewise/tests/SlopewiseFixture.h"

#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <signal.h>
#include <sys/wait.h>

namespace kvsw::test {
namespace {

class Program : public kvtest::TempDirTest {
protected:
    // Runs slopewise offscreen with an empty answer file (its window is
    // answered at once); its exit code, -1 when it did not end within the
    // (generous) limit.
    int run(std::vector<std::string> args) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        kvtest::writeFile(file("answers.txt"), "");
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        args.insert(args.begin(), "slopewise");
        pid_t pid = kvplat::spawnProcess(KV_SLOPEWISE_PATH, args);
        unsetenv("KV_UI_SCRIPT");
        if (pid <= 0) return -2;
        int status = 0;
        if (!kvplat::waitProcess(pid, 90000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, -1, &status);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
    std::string log() { return kvtest::readFile(file("answers.txt.log")); }
};

TEST_F(Program, WithoutThePlateControlEndsWithoutAMessage) {
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(Program, WithThePlateControlRunsItsWindowAndEndsWhenItCloses) {
    ASSERT_TRUE(registerWellmap());
    for (const char* arg : {"use48", "-use48", "other"}) {
        kvtest::writeFile(file("answers.txt.log"), "");
        EXPECT_EQ(run({arg}), 0) << arg;
        const std::string l = log();
        EXPECT_NE(l.find("dialog\tslopewise"), std::string::npos) << l;
        EXPECT_EQ(l.find("message"), std::string::npos) << l;
    }
}

}  // namespace
}  // namespace kvsw::test
