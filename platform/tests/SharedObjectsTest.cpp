/*
 * Tests shared memory segments and the process mutex across threads and separate processes. The
 * segment tests check several behaviours: a block is made once and run through its initializer,
 * and later openers get the existing size. A mapped view keeps the block alive, and the last
 * holder to let go removes it. A block whose holders all died is made anew and zeroed, and a block
 * owned by another user is refused. The mutex tests check that the owning thread can lock
 * recursively, that other threads are excluded, and that the Abandoned result follows a holder
 * thread or process that ends. Helper processes signal readiness by writing a file in the
 * temporary directory.
 */
#include "platform/Process.h"
#include "platform/ProcessMutex.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvplat;

namespace {

// Tells whether a POSIX shared memory name is still linked by opening it read-only; any open
// failure counts as absent, not only ENOENT.
bool nameExists(const std::string& posixName) {
    int fd = shm_open(posixName.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

class SharedMemory : public kvtest::TempDirTest {};

TEST_F(SharedMemory, LivesWhileHeldAndGoesWithTheLastHolder) {
    const std::string name = kernelObjectName("shm", "Block");
    bool created = false;
    int inits = 0;
    // On a fresh name CreateOrOpen reports created and runs the initializer once; the 'I' it
    // writes is what the second opener reads back.
    auto a = SharedSegment::open(name, 4096, SharedSegment::Mode::CreateOrOpen, &created,
                                 [&](void* p) { ++inits; static_cast<char*>(p)[0] = 'I'; });
    ASSERT_TRUE(a);
    EXPECT_TRUE(created);
    EXPECT_EQ(inits, 1);
    struct stat st;
    // POSIX shared memory names appear under /dev/shm on Linux, so the name must begin with a
    // slash for this concatenation to form the path.
    ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
    // Only the owner may read and write the block; group and other bits are clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The second open asks for 16 bytes but gets the existing 4096, and its initializer is not
    // called because nothing was created.
    auto b = SharedSegment::open(name, 16, SharedSegment::Mode::CreateOrOpen, &created,
                                 [&](void*) { ++inits; });
    ASSERT_TRUE(b);
    EXPECT_FALSE(created);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(b->size(), 4096u);  // the existing block's size
    EXPECT_EQ(static_cast<char*>(b->data())[0], 'I');
    static_cast<char*>(b->data())[1] = 'B';
    EXPECT_EQ(static_cast<char*>(a->data())[1], 'B');

    // A view keeps the block alive after every holder let go.
    void* view = b->mapView();
    ASSERT_NE(view, nullptr);
    // Both holders are gone here, yet the name stays linked because the view still maps the block;
    // unmapping that view succeeds once, a second unmap of the same pointer fails, and only then
    // is the name gone.
    a.reset();
    b.reset();
    EXPECT_TRUE(nameExists(name));
    EXPECT_EQ(static_cast<char*>(view)[1], 'B');
    EXPECT_TRUE(SharedSegment::unmapView(view));
    EXPECT_FALSE(SharedSegment::unmapView(view));
    EXPECT_FALSE(nameExists(name));

    // After removal the same name yields a fresh block: created is true and byte 1 is zero instead
    // of 'B'.
    auto c = SharedSegment::open(name, 64, SharedSegment::Mode::CreateOrOpen, &created);
    ASSERT_TRUE(c);
    EXPECT_TRUE(created);
    EXPECT_EQ(static_cast<char*>(c->data())[1], 0);  // made anew, zeroed
}

TEST_F(SharedMemory, OpenExistingFailsForAMissingBlock) {
    errno = 0;
    // OpenExisting on a missing name fails with ENOENT; CreateOrOpen refuses a name without a
    // leading slash and a size of zero.
    EXPECT_FALSE(SharedSegment::open(kernelObjectName("shm", "None"), 0, SharedSegment::Mode::OpenExisting));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(SharedSegment::open("noslash", 16, SharedSegment::Mode::CreateOrOpen));
    EXPECT_FALSE(SharedSegment::open(kernelObjectName("shm", "Zero"), 0, SharedSegment::Mode::CreateOrOpen));
}

TEST_F(SharedMemory, ABlockLeftByDeadHoldersIsMadeAnew) {
    const std::string ready = file("ready");
    pid_t pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "shm", "Left", "128", ready, "30"});
    ASSERT_GT(pid, 0);
    // The helper writes "1\n" once it holds the block, so the open below finds it existing rather
    // than creating it.
    ASSERT_EQ(kvtest::waitForFile(ready), "1\n");

    const std::string name = kernelObjectName("shm", "Left");
    bool created = true;
    auto seg = SharedSegment::open(name, 128, SharedSegment::Mode::CreateOrOpen, &created);
    ASSERT_TRUE(seg);
    EXPECT_FALSE(created);
    static_cast<char*>(seg->data())[0] = 'x';
    seg.reset();  // the helper still holds it
    EXPECT_TRUE(nameExists(name));

    killProcess(pid, SIGKILL);
    ASSERT_TRUE(waitProcess(pid, -1, nullptr));
    EXPECT_TRUE(nameExists(name));  // nobody removed the name
    // With every holder dead, OpenExisting fails and also unlinks the left-over name.
    EXPECT_FALSE(SharedSegment::open(name, 0, SharedSegment::Mode::OpenExisting));
    EXPECT_FALSE(nameExists(name));  // taken as gone

    pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "shm", "Left", "128", ready + "2", "30"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kvtest::waitForFile(ready + "2"), "1\n");
    killProcess(pid, SIGKILL);
    ASSERT_TRUE(waitProcess(pid, -1, nullptr));
    // CreateOrOpen on a block left by a killed helper replaces it: created comes back true and the
    // 'x' written earlier is not seen.
    seg = SharedSegment::open(name, 128, SharedSegment::Mode::CreateOrOpen, &created);
    ASSERT_TRUE(seg);
    EXPECT_TRUE(created);
    EXPECT_EQ(static_cast<char*>(seg->data())[0], 0);
}

class ProcessMutexTest : public kvtest::TempDirTest {};

// Two objects on one name share one mutex: a second lock by the same thread through b counts, so a
// needs two unlocks and a third fails.
TEST_F(ProcessMutexTest, RecursiveForItsOwnerExclusiveForOthers) {
    ProcessMutex a("M");
    ProcessMutex b("M");
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(a.lock(0), ProcessMutex::Result::Acquired);
    EXPECT_EQ(b.lock(0), ProcessMutex::Result::Acquired);  // same thread: counted
    std::thread other([&] {
        // Another thread times out both on an immediate try and on a wait of 20, and cannot unlock
        // a mutex it does not own.
        EXPECT_EQ(b.lock(0), ProcessMutex::Result::Timeout);
        EXPECT_EQ(b.lock(20), ProcessMutex::Result::Timeout);
        EXPECT_FALSE(b.unlock());  // not the owner
    });
    other.join();
    EXPECT_TRUE(a.unlock());
    EXPECT_TRUE(a.unlock());
    EXPECT_FALSE(a.unlock());
    std::thread taker([&] {
        // A timeout of -1 waits without limit; it succeeds here because both counted locks were
        // released.
        EXPECT_EQ(b.lock(-1), ProcessMutex::Result::Acquired);
        EXPECT_TRUE(b.unlock());
    });
    taker.join();
}

TEST_F(ProcessMutexTest, AThreadEndingWhileHoldingAbandonsIt) {
    ProcessMutex m("Abandon");
    std::thread holder([&] { EXPECT_EQ(m.lock(-1), ProcessMutex::Result::Acquired); });
    holder.join();
    // The first locker after the holder thread ended gets Abandoned and does hold the mutex; after
    // its unlock the next lock is plain Acquired.
    EXPECT_EQ(m.lock(0), ProcessMutex::Result::Abandoned);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(m.lock(0), ProcessMutex::Result::Acquired);  // consistent again
    EXPECT_TRUE(m.unlock());
}

// Destroying the ProcessMutex object does not release a lock its thread holds; the thread's end
// still leaves the mutex abandoned.
TEST_F(ProcessMutexTest, AHolderThatLetGoOfItsObjectStillAbandonsIt) {
    ProcessMutex m("Dropped");
    std::thread holder([] {
        ProcessMutex mine("Dropped");
        EXPECT_EQ(mine.lock(-1), ProcessMutex::Result::Acquired);
    });  // the object goes, then the thread ends holding the mutex
    holder.join();
    EXPECT_EQ(m.lock(0), ProcessMutex::Result::Abandoned);
    EXPECT_TRUE(m.unlock());
}

TEST_F(ProcessMutexTest, AProcessEndingWhileHoldingAbandonsIt) {
    // The helper locks "P", writes "0\n" and exits with status 7 while still holding it.
    ProcessMutex m("P");  // held open here, so the mutex outlives the helper
    const std::string ready = file("ready");
    pid_t pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "mutex-exit", "P", ready});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kvtest::waitForFile(ready), "0\n");
    int status = 0;
    ASSERT_TRUE(waitProcess(pid, -1, &status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(m.lock(0), ProcessMutex::Result::Abandoned);
    EXPECT_TRUE(m.unlock());
}

TEST_F(SharedMemory, AnotherUsersObjectIsRefused) {
    // Only root can hand the block to another user id with fchown, so the test is skipped
    // otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
    const std::string name = kernelObjectName("shm", "Foreign");
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    close(fd);
    bool created = true;
    errno = 0;
    EXPECT_FALSE(SharedSegment::open(name, 4096, SharedSegment::Mode::CreateOrOpen, &created, nullptr));
    // A block owned by another user fails with EACCES on CreateOrOpen and also fails on
    // OpenExisting, without being unlinked by either.
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(SharedSegment::open(name, 0, SharedSegment::Mode::OpenExisting, &created, nullptr));
    EXPECT_TRUE(nameExists(name));  // not removed either
    shm_unlink(name.c_str());
}
