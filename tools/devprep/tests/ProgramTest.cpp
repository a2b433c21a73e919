// devprep itself as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace {

class Program : public kvtest::TempDirTest {};

// Runs the built devprep offscreen with an empty answer script and no main program installed. It
// must exit normally with 0 after an OK message, which the script's .log file records as
// tab-separated fields with CR LF written as the escaped text \r\n.
TEST_F(Program, WithoutTheMainProgramItSaysSoAndEnds) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kvtest::writeFile(file("answers.txt"), "");
    setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
    pid_t pid = kvplat::spawnProcess(KV_DEVPREP_PATH, {"devprep"});
    unsetenv("KV_UI_SCRIPT");
    ASSERT_GT(pid, 0);
    int status = 0;
    // Waits up to 60 s; on timeout the child is killed and reaped before the test fails.
    if (!kvplat::waitProcess(pid, 60000, &status)) {
        kvplat::killProcess(pid, SIGKILL);
        kvplat::waitProcess(pid, -1, &status);
        FAIL() << "devprep did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = kvtest::readFile(file("answers.txt.log"));
    EXPECT_NE(log.find("\tmessage\tReal-Time USB Device Installation\tLumetra Monitor has yet to be installed."
                       "\\r\\n\\r\\n Reinstall Lumetra Monitor.\tMB_OK\t"),
              std::string::npos)
        << log;
}

}  // namespace
