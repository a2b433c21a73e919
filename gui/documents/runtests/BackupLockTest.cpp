/*
 * Checks that a backup rotation takes over the lock "buRIP00" left behind by a process killed with
 * SIGKILL while holding it. A helper process takes the lock and reports readiness through a file.
 * The test kills it and reaps it, then rotates the run directory and looks in the log for the
 * takeover line.
 */
#include "gui/documents/DataFileFromRun.h"

#include "gui/kit/tests/KitLog.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

// Another process took the backup lock "buRIP00" and was killed with -9
// while holding it: the next rotation takes the lock over, logs that, and
// goes on.
class BackupLockTest : public kvtest::TempDirTest {};

TEST_F(BackupLockTest, ALockOfAKilledHolderIsTakenOverAndTheRotationGoesOn) {
    kvguitest::KitLog log(dir());
    fs::create_directories(file("U1/RIP"));
    kvtest::writeFile(file("U1/RIP/stats"), "run");
    const std::string lock = file("U1/buRIP00");

    const pid_t holder = kvplat::spawnProcess(KV_GUI_HELPER_PATH,
                                              {KV_GUI_HELPER_PATH, "holdlock", lock, file("ready")});
    ASSERT_GT(holder, 0);
    // Waiting for the helper's "1" ensures the lock is held before the kill, so the lock is really
    // left behind.
    ASSERT_EQ(kvtest::waitForFile(file("ready")), "1");
    ASSERT_TRUE(fs::exists(lock));
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(kvplat::waitProcess(holder, 30000, &status));
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(lock));  // left behind

    log.lines();
    // With the stale lock taken over, the run directory becomes the first backup "buRIP01" and the
    // lock is removed.
    EXPECT_EQ(RotateBackups(file("U1/RIP"), BackupPrefix(file("U1/RIP")), 10), 0);
    EXPECT_FALSE(fs::exists(file("U1/RIP")));
    EXPECT_EQ(kvtest::readFile(file("U1/buRIP01/stats")), "run");
    EXPECT_FALSE(fs::exists(lock));
    const std::vector<std::string> lines = log.lines();
    // The helper's pid is in the line, so it names the dead holder.
    const std::string expected =
        "RotateBackups: lock " + lock + " of process " + std::to_string(holder) + ", which is gone, taken over.";
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(expected) != std::string::npos; }),
              lines.end())
        << ::testing::PrintToString(lines);
}
