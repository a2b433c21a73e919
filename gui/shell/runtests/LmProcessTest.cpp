#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

// LM as a process: it starts on the offscreen platform and ends by itself.
class LmProcessTest : public kvtest::TempDirTest {};

TEST_F(LmProcessTest, StartsAndEnds) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
