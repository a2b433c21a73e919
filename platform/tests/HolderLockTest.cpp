// Lock files that name their holder: a dead holder never wedges the lock,
// an empty lock of an older build is taken over only when old.
#include "platform/AtomicSave.h"
#include "platform/Files.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using kvplat::SaveStep;

namespace {

class HolderLock : public kvtest::TempDirTest {
protected:
    // Clears the fault hook and the stale-age variable so that neither carries into the next test.
    void TearDown() override
    {
        kvplat::setSaveFaultHook(nullptr);
        unsetenv("KV_LOCK_STALE_AGE");
        kvtest::TempDirTest::TearDown();
    }
    bool present(const std::string& path)
    {
        struct stat st {};
        // lstat, so a symbolic link counts as present even when its target is missing.
        return ::lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(HolderLock, KilledHolderIsTakenOverWithANote)
{
    const std::string lock = file("run_lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child takes the lock and reports success over the pipe, then sleeps in pause until
    // killed, so the lock names a live process.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = -1;
        const char c = kvplat::takeHolderLock(lock, &fd) ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    close(ready[0]);
    close(ready[1]);
    // The lock text starts with the holder's pid, followed by a space.
    EXPECT_EQ(kvtest::readFile(lock).substr(0, kvtest::readFile(lock).find(' ')), std::to_string(pid));

    int fd = -1;
    std::string note;
    // While the holder lives, the take fails and leaves no note.
    EXPECT_FALSE(kvplat::takeHolderLock(lock, &fd, &note)) << "a live holder keeps it";
    EXPECT_EQ(note, "");

    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Once the holder is killed and reaped, the take succeeds, writes this process's pid and notes
    // the takeover.
    ASSERT_TRUE(kvplat::takeHolderLock(lock, &fd, &note));
    EXPECT_EQ(note, "lock " + lock + " of process " + std::to_string(pid) + ", which is gone, taken over");
    EXPECT_EQ(kvtest::readFile(lock).substr(0, kvtest::readFile(lock).find(' ')), std::to_string(getpid()));
    // Release removes the lock file.
    EXPECT_TRUE(kvplat::releaseHolderLock(lock, fd));
    EXPECT_FALSE(present(lock));
}

TEST_F(HolderLock, KilledWhileTakingLeavesNoEmptyLock)
{
    const std::string lock = file("run_lock");
    // In turn, the fault hook kills a child at each of these save steps, so it dies partway
    // through taking the lock.
    const SaveStep steps[] = {SaveStep::Create, SaveStep::Write, SaveStep::Rename};
    for (SaveStep at : steps) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only the chosen step raises the signal; for every other step the hook returns 0.
            kvplat::setSaveFaultHook([at](SaveStep step, int) {
                if (step == at)
                    raise(SIGKILL);
                return 0;
            });
            int fd = -1;
            kvplat::takeHolderLock(lock, &fd);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must have died from the signal, not reached _exit.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Either no lock at all, or one naming its (dead) taker.
        if (present(lock)) {
            EXPECT_NE(kvtest::readFile(lock), "");
        }
        int fd = -1;
        // Whatever the child left behind, a new take must succeed; it is released again before the
        // next step.
        EXPECT_TRUE(kvplat::takeHolderLock(lock, &fd)) << int(at);
        EXPECT_TRUE(kvplat::releaseHolderLock(lock, fd));
    }
    // Killed after the link: the lock names the dead taker and is taken over.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = -1;
        kvplat::takeHolderLock(lock, &fd);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_NE(kvtest::readFile(lock), "");
    int fd = -1;
    std::string note;
    EXPECT_TRUE(kvplat::takeHolderLock(lock, &fd, &note));
    EXPECT_NE(note.find("of process " + std::to_string(pid)), std::string::npos) << note;
    kvplat::releaseHolderLock(lock, fd);
}

TEST_F(HolderLock, EmptyLockOnlyTakenOverWhenOlderThanTheSetting)
{
    const std::string lock = file("old_lock");
    // An empty file carries no holder pid, so only its age decides whether it may be taken.
    kvtest::writeFile(lock, "");
    chmod(lock.c_str(), 0600);
    // KV_LOCK_STALE_AGE is an age in seconds; the fresh file is younger than 100, so the take
    // fails and the file is left as it was.
    setenv("KV_LOCK_STALE_AGE", "100", 1);
    int fd = -1;
    std::string note;
    EXPECT_FALSE(kvplat::takeHolderLock(lock, &fd, &note));
    EXPECT_TRUE(present(lock));
    EXPECT_EQ(kvtest::readFile(lock), "");

    // 150 s old: older than the age set.
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 150;
    times[1] = times[0];
    ASSERT_EQ(utimes(lock.c_str(), times), 0);
    setenv("KV_LOCK_STALE_AGE", "1000", 1);
    // 150 s is less than 1000, so the lock is still kept.
    EXPECT_FALSE(kvplat::takeHolderLock(lock, &fd, &note));  // not yet for this age
    setenv("KV_LOCK_STALE_AGE", "100", 1);
    ASSERT_TRUE(kvplat::takeHolderLock(lock, &fd, &note));
    // The note begins with the lock path and the words "without a holder".
    EXPECT_EQ(note.rfind("lock " + lock + " without a holder, ", 0), 0u) << note;
    kvplat::releaseHolderLock(lock, fd);
}

TEST_F(HolderLock, AnotherUsersLockOrALinkIsLeftAlone)
{
    const std::string lock = file("x_lock");
    // A symbolic link at the lock path is refused, and its target is not created.
    ASSERT_EQ(symlink(file("elsewhere").c_str(), lock.c_str()), 0);
    int fd = -1;
    std::string note;
    EXPECT_FALSE(kvplat::takeHolderLock(lock, &fd, &note));
    EXPECT_FALSE(present(file("elsewhere")));
    unlink(lock.c_str());
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    kvtest::writeFile(lock, "");
    // An old empty lock owned by another user id stays in place, even though its age would allow a
    // takeover.
    ASSERT_EQ(chown(lock.c_str(), 12345, 12345), 0);
    struct timeval old[2] = {{1, 0}, {1, 0}};
    utimes(lock.c_str(), old);
    EXPECT_FALSE(kvplat::takeHolderLock(lock, &fd, &note));
    EXPECT_TRUE(present(lock));
    EXPECT_NE(note.find("not a lock file of this user"), std::string::npos) << note;
}

}  // namespace
