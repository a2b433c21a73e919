#include "platform/AtomicSave.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "testkit/TempDir.h"

using kvplat::SaveStep;

namespace {

// Temporary files of a save left in the folder.
int tempsIn(const std::string& dir) {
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
    const Case cases[] = {
        {SaveStep::Create, 0, EACCES}, {SaveStep::Write, 1, EIO},  {SaveStep::Write, 2, ENOSPC},
        {SaveStep::Flush, 0, ENOSPC},  {SaveStep::Fsync, 0, EIO},  {SaveStep::Rename, 0, EXDEV},
    };
    for (const Case& c : cases) {
        kvtest::writeFile(file("f.dat"), "old contents");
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
    kvplat::setSaveFaultHook([](SaveStep step, int) { return step == SaveStep::FolderFsync ? EIO : 0; });
    std::string error;
    EXPECT_FALSE(kvplat::saveFile(file("f.dat"), "new", &error));
    EXPECT_NE(error.find("folder"), std::string::npos);
    EXPECT_EQ(kvtest::readFile(file("f.dat")), "new");
}

TEST_F(AtomicSaveTest, WriterGivingUpKeepsTheOldFile) {
    kvtest::writeFile(file("f.dat"), "old");
    EXPECT_FALSE(kvplat::saveFileWith(file("f.dat"), [](FILE* f) {
        std::fputs("half", f);
        return false;
    }));
    EXPECT_EQ(kvtest::readFile(file("f.dat")), "old");
    EXPECT_EQ(tempsIn(dir()), 0);
}

TEST_F(AtomicSaveTest, ModesOfNewAndExistingFiles) {
    ASSERT_TRUE(kvplat::saveFile(file("owner"), "x", nullptr, 0600));
    struct stat st {};
    stat(file("owner").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    kvtest::writeFile(file("shared"), "x");
    chmod(file("shared").c_str(), 0644);
    ASSERT_TRUE(kvplat::saveFile(file("shared"), "y", nullptr, 0600));
    stat(file("shared").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicSaveTest, ProcessKilledAtAnyWriteLeavesOldOrNew) {
    const std::string target = file("k.dat");
    for (int killAt = 1; killAt <= 4; ++killAt) {
        kvtest::writeFile(target, "OLD-OLD-OLD");
        pid_t pid = fork();
        if (pid == 0) {
            kvplat::setSaveFaultHook([killAt](SaveStep step, int count) {
                if (step == SaveStep::Write && count == killAt) raise(SIGKILL);
                return 0;
            });
            kvplat::AtomicSave save(target);
            save.write("NEW-");
            save.write("NEW-");
            save.write("NEW");
            save.commit();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string now = kvtest::readFile(target);
        EXPECT_TRUE(now == "OLD-OLD-OLD" || now == "NEW-NEW-NEW") << killAt << ": " << now;
    }
}

TEST_F(AtomicSaveTest, BoundedReaderRefusesWhatIsNotARegularFileOrTooLarge) {
    kvtest::writeFile(file("small"), "12345");
    std::string out, error;
    EXPECT_TRUE(kvplat::readFileBounded(file("small"), out, 5, &error));
    EXPECT_EQ(out, "12345");
    EXPECT_FALSE(kvplat::readFileBounded(file("small"), out, 4, &error));
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(kvplat::readFileBounded(file("fifo"), out, 100, &error));  // returns at once
    EXPECT_FALSE(kvplat::readFileBounded("/dev/zero", out, 100, &error));
    EXPECT_FALSE(kvplat::readFileBounded(dir(), out, 100, &error));
    EXPECT_FALSE(kvplat::readFileBounded(file("missing"), out, 100, &error));
}

}  // namespace
