/*
 * Tests the shared-memory queue hub through its exported calls, in this process and, for crash and
 * liveness cases, in spawned helper processes. Each fixture attaches with InitDLL (ShareHubTest in
 * SetUp, the process tests in their bodies) and detaches fully in TearDown, which then requires
 * that no object of the test's namespace is left under /dev/shm. Queue calls go through wrappers
 * that take and release the global lock around each call. Layout checks read segments straight
 * from their /dev/shm files and compare them with a hex fixture or raw counters. Helpers report
 * their result through a ready file that the test polls.
 */
#include "sharehub/ShareHub.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace sharehub_rc;

namespace {

// An unset KV_NAMESPACE gives an empty prefix; every object file name below is built from this
// value.
std::string Namespace() {
    const char* ns = std::getenv("KV_NAMESPACE");
    return ns ? ns : "";
}

// The file behind a kernel object of the test's namespace.
std::string ShmFile(const std::string& name) { return "/dev/shm/" + Namespace() + ".hub." + name; }

// Returns each /dev/shm name that starts with "<namespace>.", with that prefix cut off; if the
// folder cannot be opened, the list is empty. Teardowns use it to prove that the last detachment
// removed everything.
std::vector<std::string> NamespaceObjects() {
    std::vector<std::string> out;
    const std::string prefix = Namespace() + ".";
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) out.push_back(e->d_name + prefix.size());
        closedir(d);
    }
    return out;
}

// Locked wrappers: callers hold the global lock around every queue call.
struct Locked {
    // The constructor must get kShareLockAcquired and the destructor must unlock with 0, so a
    // wrapper holds the lock for exactly the scope of its one call.
    Locked() { EXPECT_EQ(LockIPC(), kShareLockAcquired); }
    ~Locked() { EXPECT_EQ(UnLockIPC(), 0); }
};
int32_t Create(const char* q, const char* m, int32_t size, int32_t key = 1) {
    Locked l;
    return CreateMsgQ(q, m, size, key);
}
int32_t Send(const char* q, const std::string& bytes) {
    Locked l;
    return SendToMsgQ(q, bytes.data(), static_cast<int32_t>(bytes.size()));
}
// The capacity both sizes the buffer and goes in as len; on success the call writes back the
// length it took, which trims the output. Any nonzero result clears the output, so an earlier
// message never survives into a later check.
int32_t ReceiveAll(const char* q, std::string* out, int32_t capacity = 4096) {
    Locked l;
    std::string buf(static_cast<size_t>(capacity), '\0');
    int32_t len = capacity;
    int32_t rc = RcvFromMsgQ(q, buf.data(), &len, kShareReceiveAll, nullptr, 0, nullptr, 0);
    out->assign(buf.data(), rc == 0 ? static_cast<size_t>(len) : 0);
    return rc;
}
int32_t ReceiveDelimited(const char* q, const std::string& start, const std::string& end, std::string* out,
                         int32_t capacity = 4096) {
    Locked l;
    std::string buf(static_cast<size_t>(capacity), '\0');
    int32_t len = capacity;
    int32_t rc = RcvFromMsgQ(q, buf.data(), &len, kShareReceiveDelimited, start.data(),
                             static_cast<int32_t>(start.size()), end.data(), static_cast<int32_t>(end.size()));
    out->assign(buf.data(), rc == 0 ? static_cast<size_t>(len) : 0);
    return rc;
}
int32_t Remove(const char* q, int32_t key = 1) {
    Locked l;
    return RemoveMsgQ(q, key);
}
// Walks the directory with GetFirstShare, then GetNextShare on the same entry, until a nonzero
// result; one lock covers the whole walk.
std::vector<ShareEntry> List() {
    Locked l;
    std::vector<ShareEntry> out;
    ShareEntry e{};
    for (int32_t rc = GetFirstShare(&e); rc == 0; rc = GetNextShare(&e)) out.push_back(e);
    return out;
}
// Each call takes a fresh listing, so tests call it again after every operation; an unlisted name
// records a failure and yields a zeroed entry.
ShareEntry Entry(const char* q) {
    for (const ShareEntry& e : List())
        if (std::strcmp(e.queueName, q) == 0) return e;
    ADD_FAILURE() << "no queue " << q;
    return ShareEntry{};
}

// Bytes of a whole segment, read from its file.
std::string Segment(const std::string& name) { return kvtest::readFile(ShmFile(name)); }

class ShareHubTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // InitDLL returns this process's attachment count, so 1 means this is the first attachment
        // here.
        ASSERT_EQ(InitDLL(), 1);
    }
    void TearDown() override {
        // Undoes any extra attachments a test made, until the count reaches 0.
        while (UninitDLL() > 0) {
        }
        // The last detachment in the system leaves nothing behind.
        EXPECT_TRUE(NamespaceObjects().empty()) << NamespaceObjects().front();
        TempDirTest::TearDown();
    }
};

// Creates two queues, advances Logger's read index with a delimited receive, attaches a pid to
// Beta and tries a wrong key, then compares the directory segment with the fixture byte for byte.
TEST_F(ShareHubTest, DirectoryLayoutMatchesFixture) {
    ASSERT_EQ(Create("Logger", "KV_G_1234", 100, 4321), 0);
    ASSERT_EQ(Create("Beta", "KV_G_99", 64, 7), 0);
    ASSERT_EQ(Send("Logger", "abcdefg"), 0);
    std::string got;
    ASSERT_EQ(ReceiveDelimited("Logger", "a", "c", &got), 0);
    EXPECT_EQ(got, "abc");
    ShareEntry beta = Entry("Beta");
    beta.attachedPid = 0x12345;
    {
        Locked l;
        ASSERT_EQ(SetShareAttachedPID(&beta), 0);
        ASSERT_EQ(RemoveMsgQ("Beta", 8), kWrongKey);
    }

    std::string dir = Segment("KV_G_IPCManager2");
    // The segment is 5000 bytes: an 8-byte header, then 156-byte entries.
    ASSERT_EQ(dir.size(), 5000u);
    // The handles are descriptors of this process: mask them.
    const ShareDirectory* d = reinterpret_cast<const ShareDirectory*>(dir.data());
    EXPECT_GE(d->entries[0].mappingHandle, 0);
    EXPECT_GE(d->entries[1].mappingHandle, 0);
    // Each entry's mapping handle sits 144 bytes into it; for entry 1 that is 8 + 156 + 144 = 308.
    // It is zeroed because descriptor numbers differ from run to run.
    for (size_t entry : {0u, 1u}) std::memset(dir.data() + 8 + entry * 156 + 144, 0, 4);

    const std::string fixture = kvtest::loadHexFixture("sharehub/tests/fixtures/directory.hex");
    // The fixture covers the header and two entries, 8 + 2 × 156 = 320 bytes; everything after
    // them must still be zero.
    ASSERT_EQ(fixture.size(), 320u);
    EXPECT_EQ(kvtest::hexDump(dir.substr(0, 320)), kvtest::hexDump(fixture));
    EXPECT_EQ(dir.substr(320), std::string(5000 - 320, '\0'));

    // GetFirstShare copies entry 0 byte for byte.
    ShareEntry first{};
    {
        Locked l;
        ASSERT_EQ(GetFirstShare(&first), 0);
    }
    // Zeroed for the same reason as the masked handles above, so the copy can match the fixture's
    // entry 0.
    first.mappingHandle = 0;
    EXPECT_EQ(kvtest::hexDump(std::string(reinterpret_cast<const char*>(&first), 156)),
              kvtest::hexDump(fixture.substr(8, 156)));

    // The count of attachments in the system.
    EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x01\x00\x00\x00", 4));
}

// Every object, meaning the directory, the counter, both locks and a queue's mapping, must be
// readable and writable by its owner alone (mode 0600).
TEST_F(ShareHubTest, ObjectsAreOwnerOnly) {
    ASSERT_EQ(Create("Q", "KV_G_4242", 32), 0);
    for (const char* name : {"KV_G_IPCManager2", "KV_G_IPCRefCount2", "KV_G_IPCLock2", "KV_G_IPCRefLock2", "KV_G_4242"}) {
        struct stat st {};
        ASSERT_EQ(stat(ShmFile(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// A queue of size 100 holds at most 99 bytes: a 100-byte send is refused even when the queue is
// empty, and after 99 bytes any further byte is refused.
TEST_F(ShareHubTest, QueueHoldsOneByteLessThanItsSize) {
    ASSERT_EQ(Create("Q", "KV_G_100", 100), 0);
    EXPECT_EQ(Send("Q", std::string(100, 'x')), kNoSpace);  // too big for an empty queue
    EXPECT_EQ(Send("Q", std::string(99, 'x')), 0);
    EXPECT_EQ(Send("Q", "y"), kNoSpace);  // full
    ShareEntry e = Entry("Q");
    EXPECT_EQ(e.writeIndex, 99);
    std::string got;
    // With capacity 98 the receive fails and takes nothing, since the next receive with capacity
    // 99 still gets all 99 bytes.
    EXPECT_EQ(ReceiveAll("Q", &got, 98), kBufferTooSmall);  // nothing taken
    EXPECT_EQ(ReceiveAll("Q", &got, 99), 0);
    EXPECT_EQ(got, std::string(99, 'x'));
    EXPECT_EQ(ReceiveAll("Q", &got), kQueueEmpty);
    // A delimited receive on an empty queue reports the missing pattern, not an empty queue.
    EXPECT_EQ(ReceiveDelimited("Q", "a", "b", &got), kPatternMissing);
    // Refusals are whole: nothing was written by the refused sends.
    EXPECT_EQ(Send("Q", std::string(99, 'z')), 0);
    EXPECT_EQ(ReceiveAll("Q", &got), 0);
    EXPECT_EQ(got, std::string(99, 'z'));
}

// Size 10. Sending "012345" and reading it leaves both indexes at 6. "6789" then fills offsets 6–9
// and the write index stays at 10 rather than wrapping to 0. "ABC" continues at offset 0, leaving
// "ABC3456789" in the segment, where the stale 3–5 are never read.
TEST_F(ShareHubTest, BytesEndingAtTheEndLeaveTheWriteIndexAtTheSize) {
    ASSERT_EQ(Create("Q", "KV_G_10", 10), 0);
    std::string got;
    ASSERT_EQ(Send("Q", "012345"), 0);
    ASSERT_EQ(ReceiveAll("Q", &got), 0);
    ASSERT_EQ(Send("Q", "6789"), 0);
    EXPECT_EQ(Entry("Q").writeIndex, 10);
    EXPECT_EQ(Entry("Q").readIndex, 6);
    ASSERT_EQ(Send("Q", "ABC"), 0);  // continues at offset 0
    EXPECT_EQ(Entry("Q").writeIndex, 3);
    EXPECT_EQ(Segment("KV_G_10"), "ABC3456789");
    ASSERT_EQ(ReceiveAll("Q", &got), 0);
    EXPECT_EQ(got, "6789ABC");
    EXPECT_EQ(Entry("Q").readIndex, 3);
    // Reading up to the end leaves the read index at the size as well.
    ASSERT_EQ(Send("Q", "defghij"), 0);
    // Receiving "defghij" from offset 3 ends at offset 10, so the read index is also left at the
    // size.
    ASSERT_EQ(ReceiveDelimited("Q", "d", "j", &got), 0);
    EXPECT_EQ(got, "defghij");
    EXPECT_EQ(Entry("Q").readIndex, 10);
    EXPECT_EQ(ReceiveAll("Q", &got), kQueueEmpty);
}

// After 10 bytes are sent and read, the 8-byte message fills offsets 10–15 and 0–1, so the segment
// starts with "ND".
TEST_F(ShareHubTest, DelimitedReceive) {
    ASSERT_EQ(Create("Q", "KV_G_16", 16), 0);
    std::string got;
    ASSERT_EQ(Send("Q", "0123456789"), 0);
    ASSERT_EQ(ReceiveAll("Q", &got), 0);
    // "S:hi|END" lies at offsets 10-15 and 0-1: the end pattern straddles the wrap.
    ASSERT_EQ(Send("Q", "S:hi|END"), 0);
    ASSERT_EQ(Segment("KV_G_16").substr(0, 2), "ND");
    EXPECT_EQ(ReceiveDelimited("Q", "S:", "END", &got), 0);
    EXPECT_EQ(got, "S:hi|END");
    EXPECT_EQ(Entry("Q").readIndex, 2);

    // Bytes before the start pattern come with the message; only the first
    // message is taken.
    ASSERT_EQ(Send("Q", "xxS:a|ENDS:b"), 0);
    // "xxS:a|END" is 9 bytes. Capacity 8 refuses it and leaves it queued, since capacity 9 then
    // receives it.
    EXPECT_EQ(ReceiveDelimited("Q", "S:", "END", &got, 8), kMessageTooLong);  // 9 bytes
    EXPECT_EQ(ReceiveDelimited("Q", "S:", "END", &got, 9), 0);
    EXPECT_EQ(got, "xxS:a|END");
    // An incomplete message stays queued.
    EXPECT_EQ(ReceiveDelimited("Q", "S:", "END", &got), kPatternMissing);
    EXPECT_EQ(ReceiveDelimited("Q", "T:", "S:", &got), kPatternMissing);
    ASSERT_EQ(Send("Q", "|END"), 0);
    EXPECT_EQ(ReceiveDelimited("Q", "S:", "END", &got), 0);
    EXPECT_EQ(got, "S:b|END");
}

// Refusals: a duplicate queue name gives kQueueExists, while a mapping name already in use, a name
// with '/', size 0 and a 64-character queue name each give kMappingNotCreated.
TEST_F(ShareHubTest, DirectoryOperations) {
    ASSERT_EQ(Create("A", "KV_G_1", 16, 11), 0);
    ASSERT_EQ(Create("B", "KV_G_2", 16, 12), 0);
    ASSERT_EQ(Create("C", "KV_G_3", 16, 13), 0);
    EXPECT_EQ(Create("B", "KV_G_4", 16), kQueueExists);
    EXPECT_EQ(Create("D", "KV_G_1", 16), kMappingNotCreated);  // mapping name taken
    EXPECT_EQ(Create("D", "bad/name", 16), kMappingNotCreated);
    EXPECT_EQ(Create("D", "KV_G_5", 0), kMappingNotCreated);
    EXPECT_EQ(Create(std::string(64, 'n').c_str(), "KV_G_5", 16), kMappingNotCreated);

    // A wrong key is refused and the queue stays listed; removal with the right key also deletes
    // the queue's mapping file.
    EXPECT_EQ(Remove("A", 99), kWrongKey);
    EXPECT_EQ(List().size(), 3u);
    EXPECT_EQ(Remove("A", 11), 0);
    EXPECT_EQ(Remove("A", 11), kNoSuchQueue);
    EXPECT_NE(access(ShmFile("KV_G_1").c_str(), F_OK), 0);  // its mapping is gone
    EXPECT_EQ(Send("A", "x"), kNoSuchQueue);

    // After A's removal the entries are compacted: B moves to index 0, C to index 1, and each
    // one's ownIndex follows its position.
    std::vector<ShareEntry> rest = List();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_STREQ(rest[0].queueName, "B");
    EXPECT_EQ(rest[0].ownIndex, 0);
    EXPECT_STREQ(rest[1].queueName, "C");
    EXPECT_EQ(rest[1].ownIndex, 1);
    EXPECT_EQ(rest[1].key, 13);

    // From here to the end of the test the lock is held by l, so the raw calls need no wrappers.
    Locked l;
    ShareEntry e = rest[1];
    e.attachedPid = 777;
    // A pid can be set on an unattached entry, and a different pid over it gives kAlreadyAttached.
    // Pid 0 detaches. With two entries, indexes 2 and -1 are out of range.
    EXPECT_EQ(SetShareAttachedPID(&e), 0);
    e.attachedPid = 778;
    EXPECT_EQ(SetShareAttachedPID(&e), kAlreadyAttached);
    ShareEntry check{};
    ASSERT_EQ(GetFirstShare(&check), 0);
    EXPECT_EQ(check.attachedPid, 0);
    ASSERT_EQ(GetNextShare(&check), 0);
    EXPECT_STREQ(check.queueName, "C");
    EXPECT_EQ(check.attachedPid, 777);
    EXPECT_EQ(GetNextShare(&check), kNoEntry);
    e.attachedPid = 0;  // detaches
    EXPECT_EQ(SetShareAttachedPID(&e), 0);
    e.ownIndex = 2;
    EXPECT_EQ(SetShareAttachedPID(&e), kBadEntry);
    e.ownIndex = -1;
    EXPECT_EQ(SetShareAttachedPID(&e), kBadEntry);
    EXPECT_EQ(GetFirstShare(nullptr), kBadEntry);
    EXPECT_EQ(GetNextShare(nullptr), kBadEntry);
    EXPECT_EQ(RemoveMsgQ("B", 12), 0);
    EXPECT_EQ(RemoveMsgQ("C", 13), 0);
    EXPECT_EQ(GetFirstShare(&check), kNoEntry);
    // The directory's result field holds the last result: 19014.
    EXPECT_EQ(Segment("KV_G_IPCManager2").substr(4, 4), std::string("\x46\x4A\x00\x00", 4));
}

// Reusing a removed queue's mapping name gives a fresh, zero-filled mapping of the new size: none
// of "old bytes" remains.
TEST_F(ShareHubTest, ReusedMappingNameMeansANewMapping) {
    std::string got;
    ASSERT_EQ(Create("Old", "KV_G_5", 16), 0);
    ASSERT_EQ(Send("Old", "old bytes"), 0);
    ASSERT_EQ(ReceiveAll("Old", &got), 0);
    ASSERT_EQ(Remove("Old"), 0);
    ASSERT_EQ(Create("New", "KV_G_5", 32), 0);
    ASSERT_EQ(Send("New", "new"), 0);
    EXPECT_EQ(Segment("KV_G_5"), "new" + std::string(29, '\0'));
    ASSERT_EQ(ReceiveAll("New", &got), 0);
    EXPECT_EQ(got, "new");
}

// Objects are created under the namespace in effect at attach time, even after KV_NAMESPACE
// changes. The full detachment then leaves nothing under either name, and the final InitDLL
// re-attaches for TearDown.
TEST_F(ShareHubTest, ObjectsStayInTheNamespaceOfTheAttachment) {
    const std::string original = Namespace();
    setenv("KV_NAMESPACE", (original + "x").c_str(), 1);
    ASSERT_EQ(Create("Q", "KV_G_31", 16), 0);
    EXPECT_TRUE(NamespaceObjects().empty());
    EXPECT_EQ(access(("/dev/shm/" + original + ".hub.KV_G_31").c_str(), F_OK), 0);
    EXPECT_EQ(UninitDLL(), 0);
    EXPECT_TRUE(NamespaceObjects().empty());
    setenv("KV_NAMESPACE", original.c_str(), 1);
    EXPECT_TRUE(NamespaceObjects().empty());
    ASSERT_EQ(InitDLL(), 1);
}

// The directory holds kShareMaxQueues entries; the next create gets kDirectoryFull.
TEST_F(ShareHubTest, DirectoryHoldsThirtyTwoQueues) {
    for (int i = 0; i < kShareMaxQueues; ++i) {
        std::string q = "Q" + std::to_string(i);
        std::string m = "KV_G_" + std::to_string(1000 + i);
        ASSERT_EQ(Create(q.c_str(), m.c_str(), 8), 0) << i;
    }
    EXPECT_EQ(Create("Q32", "KV_G_2000", 8), kDirectoryFull);
    EXPECT_EQ(List().size(), 32u);
}

TEST_F(ShareHubTest, AttachmentsAreCounted) {
    // The second attachment returns 2, and the system-wide counter segment also reads 2.
    EXPECT_EQ(InitDLL(), 2);
    EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(UninitDLL(), 1);
    EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x01\x00\x00\x00", 4));
    // The lock is recursive for its holder, as the system's mutexes are.
    EXPECT_EQ(LockIPC(), kShareLockAcquired);
    EXPECT_EQ(LockIPC(), kShareLockAcquired);
    EXPECT_EQ(UnLockIPC(), 0);
    EXPECT_EQ(UnLockIPC(), 0);
    // Two locks need two unlocks; a third unlock, without the lock held, fails.
    EXPECT_NE(UnLockIPC(), 0);  // not held
}

// --- several processes ---------------------------------------------------

class Helper {
public:
    // Spawns sharehub_helper from KV_BIN_DIR with this environment, so it uses the same
    // KV_NAMESPACE; if the spawn fails, pid_ stays -1.
    explicit Helper(std::vector<std::string> args, const std::string& ready) : ready_(ready) {
        std::vector<std::string> all{std::string(KV_BIN_DIR) + "/sharehub_helper"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Helper() { Kill(); }
    // The helper's result once it is ready; -1000 when it ended first.
    int WaitReady() {
        // Polls about once a millisecond, up to 30000 times. Any nonempty text is taken as
        // complete because the helper writes a temporary file and renames it. A helper that has
        // exited is reaped and gives -1000.
        for (int i = 0; i < 30000; ++i) {
            std::string text = kvtest::readFile(ready_);
            if (!text.empty()) return std::atoi(text.c_str());
            int status = 0;
            if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return -1000;
            }
            usleep(1000);
        }
        return -1000;
    }
    // Calling it again is harmless because pid_ is reset. Reaping after SIGKILL leaves no zombie
    // whose pid could still look alive.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string ready_;
};

// There is no SetUp attachment, because some tests need their first attachment to happen only
// after a helper has died.
class ShareHubProcessTest : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        while (UninitDLL() > 0) {
        }
        EXPECT_TRUE(NamespaceObjects().empty());
        TempDirTest::TearDown();
    }
};

// The lock survives its holder's death: the next LockIPC returns kShareLockAbandoned yet holds the
// lock, and queue calls work under it.
TEST_F(ShareHubProcessTest, HolderKilledInsideTheLockHandsItOn) {
    ASSERT_EQ(InitDLL(), 1);
    Helper holder({"hold", file("ready")}, file("ready"));
    ASSERT_EQ(holder.WaitReady(), kShareLockAcquired);
    holder.Kill();
    // The next caller gets the lock at once and learns that it was abandoned.
    EXPECT_EQ(LockIPC(), kShareLockAbandoned);
    EXPECT_EQ(CreateMsgQ("After", "KV_G_77", 16, 1), 0);
    EXPECT_EQ(UnLockIPC(), 0);
    EXPECT_EQ(LockIPC(), kShareLockAcquired);
    EXPECT_EQ(RemoveMsgQ("After", 1), 0);
    EXPECT_EQ(UnLockIPC(), 0);
}

// The helper is the only attached process. Once it is killed, this first attachment finds no live
// one, empties the directory, removes KV_G_555 and restarts the counter at 1.
TEST_F(ShareHubProcessTest, DirectoryOfDeadProcessesStartsAfresh) {
    Helper creator({"create", file("ready"), "Orphan", "KV_G_555", "64"}, file("ready"));
    ASSERT_EQ(creator.WaitReady(), 0);
    ASSERT_EQ(access(ShmFile("KV_G_555").c_str(), F_OK), 0);
    creator.Kill();
    // No attached process lives: the directory is re-initialised and the
    // queue's mapping removed.
    ASSERT_EQ(InitDLL(), 1);
    EXPECT_TRUE(List().empty());
    EXPECT_NE(access(ShmFile("KV_G_555").c_str(), F_OK), 0);
    EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x01\x00\x00\x00", 4));
}

// Counter trace: ours 1, other 2, creator 3. Our second InitDLL drops the dead creator and adds
// ours again, giving 3. After other is killed, UninitDLL drops it as well, leaving 1.
TEST_F(ShareHubProcessTest, QueuesOfADeadProcessStayWhileOthersLive) {
    ASSERT_EQ(InitDLL(), 1);
    {
        Helper other({"attach", file("ready1")}, file("ready1"));
        ASSERT_EQ(other.WaitReady(), 0);
        EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x02\x00\x00\x00", 4));
        Helper creator({"create", file("ready2"), "Orphan", "KV_G_556", "64"}, file("ready2"));
        ASSERT_EQ(creator.WaitReady(), 0);
        creator.Kill();
        EXPECT_EQ(List().size(), 1u);
        EXPECT_EQ(Send("Orphan", "still there"), 0);
        // Dead attachments are dropped from the count at the next attach.
        EXPECT_EQ(InitDLL(), 2);
        EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x03\x00\x00\x00", 4));
        other.Kill();
        EXPECT_EQ(UninitDLL(), 1);
        EXPECT_EQ(Segment("KV_G_IPCRefCount2"), std::string("\x01\x00\x00\x00", 4));
    }
    // Our last detachment removes everything, the orphan's mapping included
    // (checked by TearDown).
    EXPECT_EQ(UninitDLL(), 0);
}

// Four threads each send 500 messages "<t:i>", retrying while the 64 KiB queue is full, while this
// thread receives one delimited message at a time.
TEST_F(ShareHubProcessTest, ThreadsOfOneProcessExcludeEachOther) {
    ASSERT_EQ(InitDLL(), 1);
    ASSERT_EQ(Create("T", "KV_G_88", 1 << 16), 0);
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string msg = "<" + std::to_string(t) + ":" + std::to_string(i) + ">";
                while (Send("T", msg) == kNoSpace) std::this_thread::yield();
            }
        });
    std::string all;
    std::string got;
    int messages = 0;
    while (messages < 4 * kPerThread) {
        if (ReceiveDelimited("T", "<", ">", &got) == 0) {
            ++messages;
            all += got;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& th : threads) th.join();
    // Every message whole and each thread's in order.
    int next[4] = {0, 0, 0, 0};
    size_t pos = 0;
    while (pos < all.size()) {
        ASSERT_EQ(all[pos], '<');
        size_t end = all.find('>', pos);
        int t = std::atoi(all.c_str() + pos + 1);
        int i = std::atoi(all.c_str() + all.find(':', pos) + 1);
        ASSERT_EQ(i, next[t]++);
        pos = end + 1;
    }
    EXPECT_EQ(Remove("T"), 0);
}

}  // namespace
