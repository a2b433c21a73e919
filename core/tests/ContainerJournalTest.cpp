// The container's rollback journal: a change made in place to an existing
// container survives a crash at any of its writes, and a journal left
// beside a container puts it back byte for byte.
#include "core/CzvkFile.h"
#include "platform/AtomicSave.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kvplat::SaveStep;

namespace {

using Entries = std::map<std::string, std::string>;

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Entries entriesOf(const std::string& path, bool* opened)
{
    Entries out;
    CzvkFile f;
    *opened = f.open(path.c_str(), 33);
    if (!*opened)
        return out;
    for (int32_t i = 0; i < f.entryCount(); ++i) {
        DaziEntry e;
        f.entryAt(i, e);
        std::string data(size_t(e.size), '\0');
        f.readEntry(e.key().c_str(), data.data(), e.size);
        out[e.key()] = data;
    }
    f.close();
    return out;
}

void makeContainer(const std::string& path)
{
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 18));
    ASSERT_TRUE(f.writeEntry("alpha", "first entry", 11, true));
    ASSERT_TRUE(f.writeEntry("beta", std::string(600, 'b').data(), 600, true));
    ASSERT_TRUE(f.writeEntry("gamma", "third", 5, true));
    ASSERT_TRUE(f.close());
}

// Changes made in place to an existing container.
struct Change {
    const char* name;
    std::function<bool(CzvkFile&)> apply;
};

const Change kChanges[] = {
    {"append with the directory at once",
     [](CzvkFile& f) { return f.writeEntry("delta", std::string(700, 'd').data(), 700, true); }},
    {"two appends, directory at close",
     [](CzvkFile& f) { return f.writeEntry("delta", "dd", 2, false) && f.writeEntry("eps", "eeee", 4, false); }},
    {"replace in place", [](CzvkFile& f) { return f.writeEntry("beta", std::string(300, 'B').data(), 300, true); }},
    {"erase", [](CzvkFile& f) { return f.eraseEntry("alpha"); }},
};

class ContainerJournal : public kvtest::TempDirTest {
protected:
    void TearDown() override
    {
        kvplat::setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }
};

TEST_F(ContainerJournal, KilledAtAnyWriteOpensAsTheOldOrTheNew)
{
    for (const Change& change : kChanges) {
        const std::string path = file("c.dat");
        const std::string done = file("done.dat");
        makeContainer(done);
        {
            CzvkFile f;
            ASSERT_TRUE(f.open(done.c_str(), 2));
            ASSERT_TRUE(change.apply(f));
            ASSERT_TRUE(f.close());
        }
        bool opened = false;
        const Entries after = entriesOf(done, &opened);
        ASSERT_TRUE(opened);

        bool finished = false;
        int sawOld = 0;
        for (int killAt = 1; killAt < 100 && !finished; ++killAt) {
            makeContainer(path);
            const std::string oldBytes = kvtest::readFile(path);
            const Entries before = entriesOf(path, &opened);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int writes = 0;
                kvplat::setSaveFaultHook([&](SaveStep step, int) {
                    if (step == SaveStep::Write && ++writes == killAt)
                        raise(SIGKILL);
                    return 0;
                });
                CzvkFile f;
                const bool ok = f.open(path.c_str(), 2) && change.apply(f) && f.close();
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            finished = WIFEXITED(status);
            const Entries now = entriesOf(path, &opened);
            ASSERT_TRUE(opened) << change.name << ": killed at write " << killAt;
            EXPECT_FALSE(exists(DaziFile::journalPathFor(path))) << change.name;
            if (now == before) {
                // Put back byte for byte.
                EXPECT_EQ(kvtest::readFile(path), oldBytes) << change.name << ": killed at write " << killAt;
                ++sawOld;
            } else {
                EXPECT_EQ(now, after) << change.name << ": killed at write " << killAt;
            }
        }
        EXPECT_TRUE(finished) << change.name;
        EXPECT_GE(sawOld, 1) << change.name;
    }
}

TEST_F(ContainerJournal, FailedWriteLeavesTheContainerAsItWas)
{
    for (const Change& change : kChanges) {
        for (int failAt = 1; failAt <= 3; ++failAt) {
            const std::string path = file("f.dat");
            makeContainer(path);
            const std::string oldBytes = kvtest::readFile(path);
            int writes = 0;
            kvplat::setSaveFaultHook([&](SaveStep step, int) {
                return step == SaveStep::Write && ++writes == failAt ? ENOSPC : 0;
            });
            CzvkFile f;
            ASSERT_TRUE(f.open(path.c_str(), 2));
            const bool ok = change.apply(f) && f.close();
            f.close();
            kvplat::setSaveFaultHook(nullptr);
            EXPECT_FALSE(ok) << change.name << " " << failAt;
            EXPECT_EQ(kvtest::readFile(path), oldBytes) << change.name << " " << failAt;
            EXPECT_FALSE(exists(DaziFile::journalPathFor(path)));
        }
    }
}

// I/O errors from some write on: the change fails, and so do the writes that
// would put the container back. The journal stays until a restore succeeds;
// the container opens again (as it was) once the disk is healthy.
TEST_F(ContainerJournal, FailedRestoreKeepsTheJournalForTheNextOpen)
{
    for (const Change& change : kChanges) {
        int keptJournals = 0;
        bool succeeded = false;
        for (int failFrom = 1; failFrom < 100 && !succeeded; ++failFrom) {
            const std::string path = file("r.dat");
            makeContainer(path);
            const std::string oldBytes = kvtest::readFile(path);
            int writes = 0;
            kvplat::setSaveFaultHook([&](SaveStep step, int) {
                return step == SaveStep::Write && ++writes >= failFrom ? EIO : 0;
            });
            {
                CzvkFile f;
                ASSERT_TRUE(f.open(path.c_str(), 2)) << change.name << " " << failFrom;
                succeeded = change.apply(f) && f.close();
                f.close();
            }
            if (succeeded) {
                kvplat::setSaveFaultHook(nullptr);
                break;  // the change needed fewer writes
            }
            const bool journalLeft = exists(DaziFile::journalPathFor(path));
            if (journalLeft) {
                ++keptJournals;
                // Still failing: the container does not open, the journal stays.
                CzvkFile g;
                EXPECT_FALSE(g.open(path.c_str(), 33)) << change.name << " " << failFrom;
                EXPECT_TRUE(exists(DaziFile::journalPathFor(path))) << change.name << " " << failFrom;
            }
            kvplat::setSaveFaultHook(nullptr);
            bool opened = false;
            entriesOf(path, &opened);
            EXPECT_TRUE(opened) << change.name << ": writes failing from " << failFrom;
            EXPECT_TRUE(kvtest::readFile(path) == oldBytes) << change.name << ": writes failing from " << failFrom;
            EXPECT_FALSE(exists(DaziFile::journalPathFor(path))) << change.name << " " << failFrom;
        }
        EXPECT_TRUE(succeeded) << change.name;
        // Some failures came after the container itself was written.
        EXPECT_GE(keptJournals, 1) << change.name;
    }
}

// FNV-1a, 32 bits: the journal's check word.
std::string check(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return std::string{char(h & 0xff), char((h >> 8) & 0xff), char((h >> 16) & 0xff), char(h >> 24)};
}

TEST_F(ContainerJournal, LeftOverJournalRestoresTheContainer)
{
    const std::string path = file("j.dat");
    // The empty container: "DAZI", directory offset 0, record size 264.
    const std::string empty = kvtest::hexBytes("44415A49 00000000 08010000");
    // A crash left appended data over the magic and no trailer.
    kvtest::writeFile(path, "appended data, no directory");
    const std::string head = "KVRJ" + kvtest::hexBytes("0C00000000000000");
    const std::string rec = kvtest::hexBytes("0000000000000000 0C000000") + empty;
    kvtest::writeFile(DaziFile::journalPathFor(path), head + check(head) + rec + check(rec) + "cut-off rec");
    CzvkFile f;
    ASSERT_TRUE(f.open(path.c_str(), 33));
    EXPECT_EQ(f.entryCount(), 0);
    f.close();
    EXPECT_EQ(kvtest::readFile(path), empty);
    EXPECT_FALSE(exists(DaziFile::journalPathFor(path)));

    // A journal whose header never reached the disk: the container was not
    // touched yet; the journal goes, the container stays.
    kvtest::writeFile(DaziFile::journalPathFor(path), "KVRJ\x0c");
    ASSERT_TRUE(f.open(path.c_str(), 33));
    f.close();
    EXPECT_EQ(kvtest::readFile(path), empty);
    EXPECT_FALSE(exists(DaziFile::journalPathFor(path)));

    // A record whose check word is wrong is not applied.
    kvtest::writeFile(path, empty + "tail");
    std::string bad = rec;
    bad[12] = 'X';
    kvtest::writeFile(DaziFile::journalPathFor(path), head + check(head) + bad + check(rec));
    ASSERT_TRUE(f.open(path.c_str(), 33));  // only cut back to the old length
    f.close();
    EXPECT_EQ(kvtest::readFile(path), empty);
}

}  // namespace
