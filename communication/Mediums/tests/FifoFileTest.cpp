/*
 * Exercises FifoFile against real files in a temporary folder. Each file starts with two
 * little-endian 32-bit offsets, the read offset and then the write offset, both counted from the
 * start of the file. An empty queue therefore reads 8 and 8, and the queued bytes follow the
 * header. The tests cover reading, peeking and reading from the end without moving the read
 * offset, and compaction at open of emptied files of 10240 bytes or more. They also cover recovery
 * from damaged headers, errors on a closed object, and the path+"LOCK" file that holds the owner's
 * process id while the queue is open, with stale and live holders.
 */
#include "communication/Mediums/FifoFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Process.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

namespace {

class FifoFileTest : public kvtest::TempDirTest {};

std::string Header(const char* hex) { return kvtest::hexBytes(hex); }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string OwnPid() { return std::to_string(getpid()) + "\n"; }

// The id of a process that has ended and been reaped.
pid_t DeadPid() {
    // Spawns the helper to exit at once and waits up to 30 s for it, so the returned id belongs to
    // a process that has already been reaped.
    pid_t pid = kvplat::spawnProcess(kvtest::helperPath(), {"kvhelper", "exit", "0"});
    int status = 0;
    EXPECT_TRUE(kvplat::waitProcess(pid, 30000, &status));
    return pid;
}

}  // namespace

TEST_F(FifoFileTest, NewFileHasTheHeaderAndNothingToRead) {
    const std::string path = file("queue");
    FifoFile f(0);
    ASSERT_EQ(f.Open(path.c_str()), 1);
    char buf[10];
    uint32_t n = sizeof buf;
    // Nothing to read is a failure with kFifoEmpty and a zero count, not a success with nothing.
    EXPECT_EQ(f.Read(buf, &n), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoEmpty);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.IsEmpty(), 1);
    ASSERT_EQ(f.Close(), 1);
    EXPECT_EQ(kvtest::readFile(path), Header("08 00 00 00  08 00 00 00"));
    // The queue holds run data: its owner's only.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FifoFileTest, WriteCloseReopenRead) {
    const std::string path = file("queue");
    FifoFile f(1);
    ASSERT_EQ(f.Open(path.c_str()), 1);
    ASSERT_EQ(f.Write("hello", 5), 1);
    ASSERT_EQ(f.Close(), 1);
    // After the five bytes, the write offset has moved from 8 to 13, and the read offset stays at
    // 8 until they are read.
    EXPECT_EQ(kvtest::readFile(path), Header(R"(08 00 00 00  0D 00 00 00  "hello")"));

    ASSERT_EQ(f.Open(path.c_str()), 1);
    char buf[10];
    uint32_t n = sizeof buf;
    ASSERT_EQ(f.Read(buf, &n), 1);
    EXPECT_EQ(std::string(buf, n), "hello");
    EXPECT_EQ(f.ReadOffset(), 13u);
    EXPECT_EQ(f.IsEmpty(), 1);
    ASSERT_EQ(f.Close(), 1);
    // The read offset has advanced to 13 to meet the write offset, and Close wrote it back into
    // the header.
    EXPECT_EQ(kvtest::readFile(path), Header(R"(0D 00 00 00  0D 00 00 00  "hello")"));
}

TEST_F(FifoFileTest, PeekAndReadLastLeaveTheReadOffset) {
    const std::string path = file("queue");
    // The read offset is 10 and the write offset 15: bytes 8 and 9 ("ab") were read already.
    kvtest::writeFile(path, Header(R"(0A 00 00 00  0F 00 00 00  "abcdefg")"));  // "cdefg" unread
    FifoFile f(0);
    ASSERT_EQ(f.Open(path.c_str()), 1);
    char buf[8] = {};
    ASSERT_EQ(f.Peek(buf, 3), 1);
    EXPECT_EQ(std::string(buf, 3), "cde");
    // ReadLast takes the newest bytes from the write end, here the last two of "cdefg".
    ASSERT_EQ(f.ReadLast(buf, 2), 1);
    EXPECT_EQ(std::string(buf, 2), "fg");
    EXPECT_EQ(f.ReadOffset(), 10u);
    // Asking for more than the five unread bytes fails with kFifoIo rather than giving a short
    // result.
    EXPECT_EQ(f.Peek(buf, 6), 0);  // only five unread
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoIo);
    uint32_t n = sizeof buf;
    ASSERT_EQ(f.Read(buf, &n), 1);
    EXPECT_EQ(std::string(buf, n), "cdefg");
    ASSERT_NE(f.Rewind(), nullptr);
    f.Close();
}

// An emptied file of 10240 bytes or more starts over when it is opened.
TEST_F(FifoFileTest, CompactionAtTenKilobytes) {
    // Each case gives the header and the total file size, the 8 header bytes included; 0x27FF is
    // 10239 and 0x2800 is 10240.
    struct Case {
        const char* header;
        size_t size;
        bool compacted;
    } cases[] = {
        {"FF 27 00 00  FF 27 00 00", 10239, false},  // emptied, one byte short
        {"00 28 00 00  00 28 00 00", 10240, true},   // emptied, at the size
        {"01 28 00 00  01 28 00 00", 10241, true},
        {"FF 27 00 00  00 28 00 00", 10240, false},  // one byte unread
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        const std::string path = file("queue");
        // The filler brings the file to exactly k.size bytes after the 8-byte header.
        std::string bytes = Header(k.header) + std::string(k.size - 8, 'd');
        kvtest::writeFile(path, bytes);
        FifoFile f(0);
        ASSERT_EQ(f.Open(path.c_str()), 1);
        ASSERT_EQ(f.Close(), 1);
        if (k.compacted) EXPECT_EQ(kvtest::readFile(path), Header("08 00 00 00  08 00 00 00"));
        else EXPECT_EQ(kvtest::readFile(path), bytes);
    }
}

// A file cut before its header was written, or with offsets that cannot be,
// starts over instead of failing every open.
TEST_F(FifoFileTest, DamagedFileStartsOver) {
    // The four cases are an empty file, a three-byte header, a read offset (32) past the write
    // offset (8), and a write offset (64) past the end of the 13-byte file.
    for (const char* bytes : {"", "08 00 00", "20 00 00 00  08 00 00 00", "08 00 00 00  40 00 00 00  \"short\""}) {
        SCOPED_TRACE(bytes);
        const std::string path = file("queue");
        kvtest::writeFile(path, Header(bytes));
        FifoFile f(0);
        ASSERT_EQ(f.Open(path.c_str()), 1);
        EXPECT_EQ(f.IsEmpty(), 1);
        ASSERT_EQ(f.Write("x", 1), 1);
        ASSERT_EQ(f.Close(), 1);
        EXPECT_EQ(kvtest::readFile(path), Header(R"(08 00 00 00  09 00 00 00  "x")"));
    }
}

TEST_F(FifoFileTest, OperationsOnAClosedFifoAndBadOpens) {
    FifoFile f(0);
    char buf[4];
    uint32_t n = sizeof buf;
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoNotOpen);
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoNotOpen);
    EXPECT_EQ(f.Read(buf, &n), 0);
    EXPECT_EQ(f.Peek(buf, 1), 0);
    EXPECT_EQ(f.ReadLast(buf, 1), 0);
    EXPECT_EQ(f.Rewind(), nullptr);
    EXPECT_EQ(f.Unlock(), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoNotOpen);
    // IsEmpty answers 0 on a closed object, not 1.
    EXPECT_EQ(f.IsEmpty(), 0);

    EXPECT_EQ(f.Open(nullptr), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kInvalidArgument);
    const std::string path = file("queue");
    ASSERT_EQ(f.Open(path.c_str()), 1);
    // A second open of the same object fails while the first is still open.
    EXPECT_EQ(f.Open(path.c_str()), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoAlreadyOpen);
    f.Close();

    FifoFile g(0);
    EXPECT_EQ(g.Open(file("no-such-folder/queue").c_str()), 0);
    EXPECT_EQ(g.GetError().GetCode(), kverr::kFifoIo);
}

TEST_F(FifoFileTest, LockFileHoldsTheHoldersIdWhileOpen) {
    const std::string path = file("queue");
    const std::string lock = path + "LOCK";
    {
        FifoFile f(1);
        ASSERT_EQ(f.Open(path.c_str()), 1);
        ASSERT_TRUE(Exists(lock));
        EXPECT_EQ(kvtest::readFile(lock), OwnPid());
        FifoFile other(1);
        // The lock belongs to the path, so a second object on the same queue cannot take it while
        // f holds it.
        EXPECT_EQ(other.Lock(path.c_str()), 0);  // held
        ASSERT_EQ(f.Close(), 1);
        EXPECT_FALSE(Exists(lock));
        EXPECT_EQ(other.Lock(path.c_str()), 1);
        EXPECT_EQ(kvtest::readFile(lock), OwnPid());
    }
    EXPECT_FALSE(Exists(lock));  // the destructor let it go
    FifoFile g(1);
    ASSERT_EQ(g.Open(path.c_str()), 1);
    // Unlock lets the lock file go while the queue stays open.
    ASSERT_EQ(g.Unlock(), 1);
    EXPECT_FALSE(Exists(lock));
    g.Close();
    // No file but the queue is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        if (entry.is_regular_file()) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"queue"});
}

// A lock file left behind by a process that died is taken over at once,
// whether it names the dead holder or nobody.
TEST_F(FifoFileTest, StaleLockOfADeadProcessIsTakenOver) {
    const std::string path = file("queue");
    const std::string lock = path + "LOCK";
    // Runs once with the id of a reaped process and once with an empty lock file.
    for (const std::string& content : {std::to_string(DeadPid()) + "\n", std::string()}) {
        SCOPED_TRACE(content);
        kvtest::writeFile(lock, content);
        FifoFile f(1);
        ASSERT_EQ(f.Lock(path.c_str()), 1);
        EXPECT_EQ(kvtest::readFile(lock), OwnPid());
        // Open accepts the lock that this object already holds.
        ASSERT_EQ(f.Open(path.c_str()), 1);  // holds it already
        ASSERT_EQ(f.Write("ok", 2), 1);
        ASSERT_EQ(f.Close(), 1);
        EXPECT_FALSE(Exists(lock));
    }
}

// A lock file naming a running process is respected: the open gives up after
// about five seconds. Once that process is gone the lock is free.
TEST_F(FifoFileTest, LockOfARunningProcessTimesOutThenFreesWhenItDies) {
    const std::string path = file("queue");
    const std::string lock = path + "LOCK";
    pid_t holder = kvplat::spawnProcess(kvtest::helperPath(), {"kvhelper", "sleep", "60"});
    ASSERT_GT(holder, 0);
    kvtest::writeFile(lock, std::to_string(holder) + "\n");
    FifoFile f(1);
    // The lock names a live process, so Open fails with kFifoLockTimeout and leaves the holder's
    // lock file in place.
    EXPECT_EQ(f.Open(path.c_str()), 0);
    EXPECT_EQ(f.GetError().GetCode(), kverr::kFifoLockTimeout);
    EXPECT_TRUE(Exists(lock));
    // Killing and reaping the holder frees the lock, so the same object now opens and writes its
    // own id.
    kvplat::killProcess(holder, SIGKILL);
    int status = 0;
    ASSERT_TRUE(kvplat::waitProcess(holder, 30000, &status));
    ASSERT_EQ(f.Open(path.c_str()), 1);
    EXPECT_EQ(kvtest::readFile(lock), OwnPid());
    f.Close();
}
