/*
 * Tests of the atomic save: a fault hook makes a chosen step fail with a given errno or kills the
 * process there, and each test checks that the target holds either the old or the new content in
 * full and that no ".save-" temporary file is left behind. Further tests cover the modes of new
 * and existing files, the clean-up of temporaries left by killed saves, and the bounded file
 * reader. Each test runs in its own temporary folder, and TearDown clears the hook so a fault
 * never reaches the next test.
 */
#include "platform/AtomicSave.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "testkit/TempDir.h"

using kvplat::SaveStep;

namespace {

// Temporary files of a save left in the folder.
int tempsIn(const std::string& dir) {
    // Counts every name containing ".save-", whatever its target.
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).find(".save-") != std::string::npos) ++n;
    closedir(d);
    return n;
}

class AtomicSaveTest : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        kvplat::setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(AtomicSaveTest, NewFileHoldsTheBytesAndNoTemporaryStays) {
    std::string error;
    ASSERT_TRUE(kvplat::saveFile(file("a.txt"), "hello\r\n", &error)) << error;
    EXPECT_EQ(kvtest::readFile(file("a.txt")), "hello\r\n");
    EXPECT_EQ(tempsIn(dir()), 0);
}

TEST_F(AtomicSaveTest, EveryFailingStepLeavesThePreviousFile) {
    struct Case {
        SaveStep step;
        int count;  // for Write: which write fails
        int err;
    };
    // Write cases name which write call fails: the first (count 1) or the second (count 2).
    const Case cases[] = {
        {SaveStep::Create, 0, EACCES}, {SaveStep::Write, 1, EIO},  {SaveStep::Write, 2, ENOSPC},
        {SaveStep::Flush, 0, ENOSPC},  {SaveStep::Fsync, 0, EIO},  {SaveStep::Rename, 0, EXDEV},
    };
    for (const Case& c : cases) {
        kvtest::writeFile(file("f.dat"), "old contents");
        // The hook returns the errno to inject, or 0 to let the step proceed; it reads the current
        // case through the reference captured for this iteration.
        kvplat::setSaveFaultHook([&](SaveStep step, int count) {
            if (step != c.step) return 0;
            if (step == SaveStep::Write && count != c.count) return 0;
            return c.err;
        });
        kvplat::AtomicSave save(file("f.dat"));
        save.write("new ");
        save.write("contents");
        EXPECT_FALSE(save.commit()) << static_cast<int>(c.step);
        EXPECT_FALSE(save.error().empty());
        EXPECT_EQ(kvtest::readFile(file("f.dat")), "old contents") << static_cast<int>(c.step);
        EXPECT_EQ(tempsIn(dir()), 0) << "temporary file left for step " << static_cast<int>(c.step);
    }
}

TEST_F(AtomicSaveTest, FailedFolderSyncIsReportedButTheFileIsNew) {
    kvtest::writeFile(file("f.dat"), "old");
    // The folder is synced after the rename, so the failure is reported while the file already
    // holds the new content.
    kvplat::setSaveFaultHook([](SaveStep step, int) { return step == SaveStep::FolderFsync ? EIO : 0; });
    std::string error;
    EXPECT_FALSE(kvplat::saveFile(file("f.dat"), "new", &error));
    EXPECT_NE(error.find("folder"), std::string::npos);
    EXPECT_EQ(kvtest::readFile(file("f.dat")), "new");
}

TEST_F(AtomicSaveTest, WriterGivingUpKeepsTheOldFile) {
    kvtest::writeFile(file("f.dat"), "old");
    // A writer returning false abandons the save even though it wrote bytes.
    EXPECT_FALSE(kvplat::saveFileWith(file("f.dat"), [](FILE* f) {
        std::fputs("half", f);
        return false;
    }));
    EXPECT_EQ(kvtest::readFile(file("f.dat")), "old");
    EXPECT_EQ(tempsIn(dir()), 0);
}

TEST_F(AtomicSaveTest, ModesOfNewAndExistingFiles) {
    // A new file is its owner's only whatever the umask lets through, unless
    // its writer asks for another mode.
    const mode_t oldMask = umask(022);
    const bool saved = kvplat::saveFile(file("default"), "x") && kvplat::saveFile(file("asked"), "x", nullptr, 0640);
    umask(oldMask);
    ASSERT_TRUE(saved);
    struct stat st {};
    stat(file("default").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    stat(file("asked").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(kvplat::saveFile(file("owner"), "x", nullptr, 0600));
    stat(file("owner").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file keeps its own mode (0644) over the mode the writer asks for.
    kvtest::writeFile(file("shared"), "x");
    chmod(file("shared").c_str(), 0644);
    ASSERT_TRUE(kvplat::saveFile(file("shared"), "y", nullptr, 0600));
    stat(file("shared").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicSaveTest, ProcessKilledAtAnyWriteLeavesOldOrNew) {
    const std::string target = file("k.dat");
    // Either complete content is accepted for each kill point, never a mix such as "NEW-OLD-OLD".
    for (int killAt = 1; killAt <= 4; ++killAt) {
        kvtest::writeFile(target, "OLD-OLD-OLD");
        pid_t pid = fork();
        if (pid == 0) {
            kvplat::setSaveFaultHook([killAt](SaveStep step, int count) {
                // SIGKILL ends the child inside the save, with no chance to clean up.
                if (step == SaveStep::Write && count == killAt) raise(SIGKILL);
                return 0;
            });
            kvplat::AtomicSave save(target);
            save.write("NEW-");
            save.write("NEW-");
            save.write("NEW");
            save.commit();
            // _exit skips the atexit handlers and stdio flushing that the child shares with the
            // test runner.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string now = kvtest::readFile(target);
        EXPECT_TRUE(now == "OLD-OLD-OLD" || now == "NEW-NEW-NEW") << killAt << ": " << now;
    }
}

// Each killed save leaves its temporary file; the next save of the same
// target removes those whose writer is gone, and nothing else.
TEST_F(AtomicSaveTest, KilledSavesLeaveNoTemporariesAfterTheNextGoodSave) {
    const std::string target = file("k.dat");
    // Ten children are killed at the rename, each leaving its temporary file behind.
    for (int i = 0; i < 10; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            kvplat::setSaveFaultHook([](SaveStep step, int) {
                if (step == SaveStep::Rename) raise(SIGKILL);
                return 0;
            });
            kvplat::saveFile(target, "NEW");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Each killed save already removed the one its predecessor left.
    EXPECT_EQ(tempsIn(dir()), 1);

    // Not this target's (names that only start alike, another target), and
    // one whose save is still going on: all stay.
    const char* const others[] = {".k.dat.save-abc", ".k.dat.save-abcdefg", ".k.datx.save-abcdef",
                                  ".j.dat.save-abcdef", ".k.dat.save-ab.def"};
    for (const char* name : others) kvtest::writeFile(file(name), "x");
    // A save still in progress keeps its temporary file open, so clean-up has to tell a live
    // writer from a dead one.
    kvplat::AtomicSave running(target);
    ASSERT_TRUE(running.ok());

    ASSERT_TRUE(kvplat::saveFile(target, "GOOD"));
    EXPECT_EQ(kvtest::readFile(target), "GOOD");
    for (const char* name : others) EXPECT_EQ(access(file(name).c_str(), F_OK), 0) << name;
    EXPECT_EQ(access(running.tempPath().c_str(), F_OK), 0);
    // The running save's file plus the five others; the temporary left by the last killed save is
    // gone.
    EXPECT_EQ(tempsIn(dir()), 1 + int(std::size(others)));
    ASSERT_TRUE(running.write("LAST") && running.commit());
    EXPECT_EQ(kvtest::readFile(target), "LAST");
}

// A file someone else owns (planted with a mode of their choosing) does not
// give the saved file its mode.
TEST_F(AtomicSaveTest, ModeOfAFileOfAnotherUserIsNotCarriedOver) {
    // Giving a file to another owner with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs to give a file away (root)";
    kvtest::writeFile(file("planted"), "theirs");
    ASSERT_EQ(chmod(file("planted").c_str(), 0666), 0);
    ASSERT_EQ(chown(file("planted").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(kvplat::saveFile(file("planted"), "mine", nullptr, 0600));
    struct stat st {};
    ASSERT_EQ(stat(file("planted").c_str(), &st), 0);
    // The 07777 mask also checks that no setuid, setgid or sticky bit came along.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(kvtest::readFile(file("planted")), "mine");
}

TEST_F(AtomicSaveTest, BoundedReaderRefusesWhatIsNotARegularFileOrTooLarge) {
    kvtest::writeFile(file("small"), "12345");
    std::string out, error;
    EXPECT_TRUE(kvplat::readFileBounded(file("small"), out, 5, &error));
    EXPECT_EQ(out, "12345");
    // A limit of 4 below the 5-byte size fails and leaves the output empty.
    EXPECT_FALSE(kvplat::readFileBounded(file("small"), out, 4, &error));
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    // A FIFO is refused without blocking on a writer that never comes.
    EXPECT_FALSE(kvplat::readFileBounded(file("fifo"), out, 100, &error));  // returns at once
    EXPECT_FALSE(kvplat::readFileBounded("/dev/zero", out, 100, &error));
    EXPECT_FALSE(kvplat::readFileBounded(dir(), out, 100, &error));
    EXPECT_FALSE(kvplat::readFileBounded(file("missing"), out, 100, &error));
}

}  // namespace
