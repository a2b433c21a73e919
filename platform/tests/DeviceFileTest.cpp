/*
 * Exercises the device channel end to end. A DeviceHost serves a socket path and registers it
 * under an interface class; DeviceFile opens that path (or the class and index) and issues reads,
 * writes, control requests and cancels. On the host side, HoldDriver records create, cancel and
 * close, and it holds reads until the test feeds them. Each test gets a fresh temporary folder,
 * host and driver from the DeviceApi fixture. The host learns of closed handles asynchronously, so
 * checks that follow a close or a process end poll through eventually instead of asserting at
 * once.
 */
#include "platform/DeviceFile.h"
#include "platform/DeviceHost.h"
#include "platform/DeviceRegistry.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace kvplat;

namespace {

// Interface class the fixture registers the host under; a lookup by this class at index 0 must
// give back the host's socket path.
const char* kClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
// Read plus write access; the driver's create event records it as "create 3".
constexpr uint32_t kRW = kDeviceAccessRead | kDeviceAccessWrite;
// Control code that HoldDriver answers with its input reversed; any other code that is neither a
// read nor a write fails as an invalid request.
constexpr uint32_t kReverseCode = 0x00222004;

// Keeps reads until the test feeds data; writes complete at once; one
// control code answers its input reversed. Notes what happened.
class HoldDriver : public DeviceDriver {
public:
    // Records the access mask so tests can check what the open passed through, and always accepts.
    uint32_t create(uint64_t, uint32_t access) override {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back("create " + std::to_string(access));
        return devstatus::kSuccess;
    }
    void close(uint64_t) override {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back("close");
    }
    // Reads are parked in reads_ without completing, so they stay pending until feed. Writes
    // append to written_ and complete at once with the full input length. The reversing code
    // completes with the reversed bytes as output. Everything else fails as kInvalidDeviceRequest,
    // which the client sees as winerr::kInvalidFunction.
    void dispatch(const DeviceRequestPtr& r) override {
        if (r->kind() == DeviceRequestKind::Read) {
            std::lock_guard<std::mutex> lock(m_);
            reads_.push_back(r);
        } else if (r->kind() == DeviceRequestKind::Write) {
            {
                std::lock_guard<std::mutex> lock(m_);
                // The inner scope drops the lock before complete is called, so completion never
                // runs while m_ is held.
                written_.append(r->input().begin(), r->input().end());
            }
            r->complete(devstatus::kSuccess, static_cast<uint32_t>(r->input().size()));
        } else if (r->code() == kReverseCode) {
            std::string s(r->input().rbegin(), r->input().rend());
            r->complete(devstatus::kSuccess, 0, s.data(), static_cast<uint32_t>(s.size()));
        } else {
            r->complete(devstatus::kInvalidDeviceRequest);
        }
    }
    // Notes the cancel, then leaves the cancelling to the base class; the request stays in reads_,
    // and feed skips it later because it is completed.
    void cancel(const DeviceRequestPtr& r) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            events_.push_back("cancel");
        }
        DeviceDriver::cancel(r);
    }
    // Completes the oldest read with the bytes; false when none waits yet.
    bool feed(const std::string& bytes) {
        DeviceRequestPtr r;
        {
            std::lock_guard<std::mutex> lock(m_);
            while (!reads_.empty() && reads_.front()->completed()) reads_.pop_front();
            if (reads_.empty()) return false;
            r = reads_.front();
            reads_.pop_front();
        }
        // The request is completed outside the lock, and the result of complete becomes feed's
        // answer.
        return r->complete(devstatus::kSuccess, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }
    std::string written() {
        std::lock_guard<std::mutex> lock(m_);
        return written_;
    }

private:
    std::mutex m_;
    std::deque<DeviceRequestPtr> reads_;
    std::vector<std::string> events_;
    std::string written_;
};

// Retries for a bounded number of rounds: a host learns of a closed handle
// asynchronously.
template <typename F>
bool eventually(F f, int rounds = 2000) {
    // With the default 2000 rounds and 1 ms sleeps this waits about two seconds, then gives f one
    // last try after the final sleep.
    for (int i = 0; i < rounds; ++i) {
        if (f()) return true;
        usleep(1000);
    }
    return f();
}

}  // namespace

class DeviceApi : public kvtest::TempDirTest {
protected:
    // Each test starts with a host bound to board0 in its own temporary folder and registered
    // under kClass; start returns 0 once the socket is served.
    void SetUp() override {
        TempDirTest::SetUp();
        path_ = file("board0");
        host_ = std::make_unique<DeviceHost>(path_, &driver_);
        ASSERT_EQ(host_->start(), 0u);
        ASSERT_TRUE(host_->registerInterface(kClass));
    }
    void TearDown() override {
        // Resetting the host first ends it while the folder holding its socket still exists.
        host_.reset();
        TempDirTest::TearDown();
    }

    // Declared before host_, so it outlives the host, which holds a pointer to it.
    HoldDriver driver_;
    std::string path_;
    std::unique_ptr<DeviceHost> host_;
};

TEST_F(DeviceApi, FindsTheDeviceByClassAndIndexAndOpensIt) {
    std::string found;
    // Index 0 of the class is the one registered host and index 1 is past the end; nullptr is
    // passed because the name is not wanted.
    ASSERT_EQ(findDeviceInterface(kClass, 0, &found, nullptr), 0);
    EXPECT_EQ(found, path_);
    std::string past;
    EXPECT_EQ(findDeviceInterface(kClass, 1, &past, nullptr), kDeviceNoMoreItems);

    DeviceFile dev;
    ASSERT_EQ(dev.open(found, kRW, 0), 0u);
    EXPECT_TRUE(dev.isOpen());
    EXPECT_EQ(host_->openHandles(), 1u);
    EXPECT_EQ(dev.close(), 0u);
    EXPECT_FALSE(dev.isOpen());
    // The host counts the handle as gone only after it learns of the close, so this is polled.
    EXPECT_TRUE(eventually([&] { return host_->openHandles() == 0; }));
    // The driver saw exactly one create with access 3 and then one close.
    EXPECT_EQ(driver_.events(), (std::vector<std::string>{"create 3", "close"}));

    // Stopping the host takes the device out of the registry.
    host_->stop();
    EXPECT_EQ(findDeviceInterface(kClass, 0, &found, nullptr), kDeviceNoMoreItems);
    // After stop the path no longer answers, so opening it directly reports file not found.
    EXPECT_EQ(dev.open(path_, kRW, 0), winerr::kFileNotFound);
}

TEST_F(DeviceApi, OpensByInterfaceClassAndIndex) {
    DeviceFile dev;
    // An index past the registered ones and a class string that is not a GUID fail with different
    // codes, and nothing is opened.
    EXPECT_EQ(dev.openInterface(kClass, 1, kRW, 0), winerr::kNoMoreItems);
    EXPECT_EQ(dev.openInterface("not a guid", 0, kRW, 0), winerr::kInvalidParameter);
    ASSERT_EQ(dev.openInterface(kClass, 0, kRW, 0), 0u);
    EXPECT_EQ(host_->openHandles(), 1u);
    // With the registry variable pointing at a folder that does not exist, the lookup fails as
    // path not found rather than as no more items.
    setenv("KV_DEVICE_REGISTRY", file("no-registry").c_str(), 1);
    DeviceFile other;
    EXPECT_EQ(other.openInterface(kClass, 0, kRW, 0), winerr::kPathNotFound);
}

TEST_F(DeviceApi, MissingDeviceIsFileNotFound) {
    DeviceFile dev;
    EXPECT_EQ(dev.open(file("nothing-here"), kRW, 0), winerr::kFileNotFound);
    // A socket left behind by a host that ended.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string stale = file("stale");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    // Connecting to a socket file that nobody serves is reported the same way as a missing path.
    EXPECT_EQ(dev.open(stale, kRW, 0), winerr::kFileNotFound);
    EXPECT_FALSE(dev.isOpen());

    // A new host takes over a stale socket, but not one that is served.
    HoldDriver other;
    DeviceHost replacing(stale, &other);
    EXPECT_EQ(replacing.start(), 0u);
    DeviceHost intruder(path_, &other);
    // path_ is served by the fixture's host, so a second host on it is refused with a sharing
    // violation instead of taking it over.
    EXPECT_EQ(intruder.start(), winerr::kSharingViolation);
}

TEST_F(DeviceApi, ExclusiveOpenKeepsASecondHandleOut) {
    DeviceFile first, second, shared;
    ASSERT_EQ(first.open(path_, kRW, 0), 0u);
    // A handle opened with share mode 0 is exclusive: any second open is refused, whatever access
    // and sharing it asks for.
    EXPECT_EQ(second.open(path_, kRW, 0), winerr::kSharingViolation);
    EXPECT_EQ(shared.open(path_, kDeviceAccessRead, kDeviceShareRead | kDeviceShareWrite),
              winerr::kSharingViolation);
    EXPECT_FALSE(second.isOpen());
    ASSERT_EQ(first.close(), 0u);
    // The slot frees only once the host learns of the close, so the reopen is retried.
    EXPECT_TRUE(eventually([&] { return second.open(path_, kRW, 0) == 0; }));

    // Handles that share let each other in.
    ASSERT_EQ(second.close(), 0u);
    DeviceFile a, b;
    EXPECT_TRUE(eventually([&] { return a.open(path_, kDeviceAccessRead, kDeviceShareRead) == 0; }));
    EXPECT_EQ(b.open(path_, kDeviceAccessRead, kDeviceShareRead), 0u);
    DeviceFile c;
    // c asks for write access while a and b allow only read sharing, so c is refused.
    EXPECT_EQ(c.open(path_, kRW, kDeviceShareRead), winerr::kSharingViolation);
}

TEST_F(DeviceApi, ExclusiveOpenHoldsAcrossProcesses) {
    // Another process holds the device: this one is kept out until it ends.
    const std::string ready = file("ready");
    // The helper opens the device and writes the open's result code to the ready file as one line;
    // "0" means it now holds the device.
    pid_t pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "devopen", path_, ready, "30"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kvtest::waitForFile(ready), "0\n");
    DeviceFile dev;
    EXPECT_EQ(dev.open(path_, kRW, 0), winerr::kSharingViolation);
    killProcess(pid, SIGKILL);  // ends without closing: its handle goes with it
    int status = 0;
    ASSERT_TRUE(waitProcess(pid, -1, &status));
    // The open succeeds once the host notices that the killed process's connection is gone.
    EXPECT_TRUE(eventually([&] { return dev.open(path_, kRW, 0) == 0; }));

    // This process holds it: the other is kept out.
    const std::string ready2 = file("ready2");
    pid = spawnProcess(kvtest::helperPath(), {"kvhelper", "devopen", path_, ready2, "0"});
    ASSERT_GT(pid, 0);
    // While this process holds dev, the helper's open fails, and it reports the sharing violation
    // code.
    EXPECT_EQ(kvtest::waitForFile(ready2), std::to_string(winerr::kSharingViolation) + "\n");
    ASSERT_TRUE(waitProcess(pid, -1, &status));
}

TEST_F(DeviceApi, OverlappedReadIsPolledUntilItCompletes) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    DeviceTransfer t;
    char buf[64] = {};
    // There is nothing to return yet, so the read is left in the transfer block and reported
    // pending.
    ASSERT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kIoPending);
    uint32_t n = 99;
    // A poll without waiting reports incomplete and sets the byte count to 0, overwriting the 99;
    // asking again gives the same answer.
    EXPECT_EQ(dev.result(&t, &n, false), winerr::kIoIncomplete);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dev.result(&t, &n, false), winerr::kIoIncomplete);

    // feed fails until the host has passed the read to the driver, so it is retried.
    ASSERT_TRUE(eventually([&] { return driver_.feed("READY\r\n"); }));
    // The wait returns success, with the 7 bytes of "READY\r\n" copied into buf.
    EXPECT_EQ(dev.result(&t, &n, true), 0u);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::string(buf, n), "READY\r\n");
    // The block holds no transfer any more.
    EXPECT_EQ(dev.result(&t, &n, false), winerr::kInvalidParameter);

    // More than the read asked for is cut at its length.
    ASSERT_EQ(dev.startRead(&t, buf, 4), winerr::kIoPending);
    // Eight bytes are fed to a 4-byte read, so only "ABCD" arrives and n is 4.
    ASSERT_TRUE(eventually([&] { return driver_.feed("ABCDEFGH"); }));
    EXPECT_EQ(dev.result(&t, &n, true), 0u);
    EXPECT_EQ(std::string(buf, n), "ABCD");
}

TEST_F(DeviceApi, ReadAndWriteRunSideBySide) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    DeviceTransfer r, w;
    char buf[64];
    ASSERT_EQ(dev.startRead(&r, buf, sizeof buf), winerr::kIoPending);
    // A write may complete at once or stay pending, so both answers are accepted; either way,
    // result with waiting gives the count.
    uint32_t rc = dev.startWrite(&w, "PING\r\n", 6);
    ASSERT_TRUE(rc == 0 || rc == winerr::kIoPending) << rc;
    uint32_t n = 0;
    EXPECT_EQ(dev.result(&w, &n, true), 0u);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(driver_.written(), "PING\r\n");
    // Completing the write did not complete the read started before it.
    EXPECT_EQ(dev.result(&r, &n, false), winerr::kIoIncomplete);
    ASSERT_TRUE(eventually([&] { return driver_.feed("PONG\r\n"); }));
    EXPECT_EQ(dev.result(&r, &n, true), 0u);
    EXPECT_EQ(std::string(buf, n), "PONG\r\n");
}

TEST_F(DeviceApi, CancelEndsATransferAsAborted) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    DeviceTransfer t;
    char buf[64];
    ASSERT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kIoPending);
    // Cancelling one transfer succeeds; the wait that follows ends it as aborted with 0 bytes,
    // replacing the 5 set before.
    EXPECT_EQ(dev.cancel(&t), 0u);
    uint32_t n = 5;
    EXPECT_EQ(dev.result(&t, &n, true), winerr::kOperationAborted);
    EXPECT_EQ(n, 0u);

    // Cancelling all ends every transfer in flight; the block can be reused.
    DeviceTransfer t2;
    char buf2[8];
    ASSERT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kIoPending);
    ASSERT_EQ(dev.startRead(&t2, buf2, sizeof buf2), winerr::kIoPending);
    // cancel with no block ends both reads in flight; t is reused here after its earlier aborted
    // transfer.
    EXPECT_EQ(dev.cancel(), 0u);
    EXPECT_EQ(dev.result(&t, &n, true), winerr::kOperationAborted);
    EXPECT_EQ(dev.result(&t2, &n, true), winerr::kOperationAborted);
    EXPECT_FALSE(driver_.feed("late"));  // nothing was left waiting
}

TEST_F(DeviceApi, ControlRequestsAreAnswered) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    char out[16] = {};
    uint32_t returned = 0;
    // The driver reverses the 3 input bytes and returns them with a count of 3.
    ASSERT_EQ(dev.control(kReverseCode, "abc", 3, out, sizeof out, &returned), 0u);
    EXPECT_EQ(std::string(out, returned), "cba");
    // Output beyond the caller's room is cut.
    ASSERT_EQ(dev.control(kReverseCode, "abcdef", 6, out, 2, &returned), 0u);
    EXPECT_EQ(std::string(out, returned), "fe");
    // The driver does not know this code; its invalid request status reaches the caller as
    // winerr::kInvalidFunction.
    EXPECT_EQ(dev.control(0x00220000, nullptr, 0, out, sizeof out, &returned), winerr::kInvalidFunction);
}

TEST_F(DeviceApi, ClosingEndsTransfersInFlight) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    DeviceTransfer t;
    char buf[64];
    ASSERT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kIoPending);
    // Closing with a read in flight marks the block done and aborted at once, without waiting for
    // the host.
    ASSERT_EQ(dev.close(), 0u);
    EXPECT_TRUE(t.done);
    EXPECT_EQ(t.error, winerr::kOperationAborted);
    // A closed DeviceFile refuses new transfers as an invalid handle.
    EXPECT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kInvalidHandle);
    // The host cancels what the handle left behind, then closes it.
    EXPECT_TRUE(eventually([&] { return driver_.events().size() == 3; }));
    // Three events: the create, then the cancel of the read left behind, then the close.
    EXPECT_EQ(driver_.events(), (std::vector<std::string>{"create 3", "cancel", "close"}));
}

TEST_F(DeviceApi, DeviceThatGoesAwayFailsItsHandle) {
    DeviceFile dev;
    ASSERT_EQ(dev.open(path_, kRW, 0), 0u);
    DeviceTransfer t;
    char buf[64];
    ASSERT_EQ(dev.startRead(&t, buf, sizeof buf), winerr::kIoPending);
    // Stopping the host while a read waits ends the connection under the open handle.
    host_->stop();
    uint32_t n;
    // The pending read and a new write both fail as not connected, yet closing the broken handle
    // still succeeds.
    EXPECT_EQ(dev.result(&t, &n, true), winerr::kDeviceNotConnected);
    EXPECT_EQ(dev.startWrite(&t, "x", 1), winerr::kDeviceNotConnected);
    EXPECT_EQ(dev.close(), 0u);
}

TEST_F(DeviceApi, SocketIsOwnerOnlyFromItsBindAndAnotherUsersIsRefused) {
    struct stat st {};
    // lstat reads the socket file itself; its mode bits must be owner read and write only.
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (geteuid() != 0) GTEST_SKIP() << "giving a socket to another user needs root";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string foreign = file("foreign");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", foreign.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    HoldDriver other;
    DeviceHost host(foreign, &other);
    // A stale socket owned by another user id is not taken over: start fails with access denied,
    // and the file stays.
    EXPECT_EQ(host.start(), winerr::kAccessDenied);
    EXPECT_EQ(lstat(foreign.c_str(), &st), 0);  // left where it was
}
