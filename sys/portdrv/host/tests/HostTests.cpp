// The driver's host in process: the device-registry entry follows the
// device's start, stop and removal; a connection's end is CLEANUP, cancel,
// wait, CLOSE before the next create; over-long control requests are
// refused before anything is allocated.
#include "platform/DebugOutput.h"
#include "platform/DeviceFile.h"
#include "platform/DeviceProtocol.h"
#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"
#include "sys/portdrv/host/PortdrvHost.h"
#include "sys/portdrv/kit/KPool.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kdk;
namespace fs = std::filesystem;

namespace {

// Interface class string that both `findDeviceInterface` and `openInterface` look up in the device
// registry; the driver lists each started unit under it.
const char* const kTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
// Access mask for read and write, passed to every open in this file.
constexpr uint32_t kRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;

// Each test gets a freshly loaded `PortdrvHost` inside its own temporary folder. The driver's
// debug output is captured twice: `traced` is emptied by each `take()`, while `lines` keeps every
// line with its arrival time for the whole test.
class Host : public kvtest::TempDirTest {
protected:
    std::mutex m;
    std::string traced;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines;
    std::unique_ptr<portdrv::PortdrvHost> host;

    void SetUp() override
    {
        TempDirTest::SetUp();
        // The listener is a capture-less lambda, so the fixture passes itself as the context
        // pointer. The mutex is needed because the driver traces from the host's threads while the
        // test reads the text.
        kvplat::setDebugListener(
            [](const char* t, void* c) {
                auto* self = static_cast<Host*>(c);
                std::lock_guard<std::mutex> l(self->m);
                self->traced += t;
                self->lines.emplace_back(std::chrono::steady_clock::now(), t);
            },
            this);
        host = std::make_unique<portdrv::PortdrvHost>();
        ASSERT_EQ(host->load(), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The host is destroyed while the listener still points at this live fixture, so any trace
        // emitted during its teardown lands here rather than nowhere.
        host.reset();
        kvplat::setDebugListener(nullptr, nullptr);
        TempDirTest::TearDown();
    }
    // Drains the host's bus first so that queued work, and the trace it writes, has finished. It
    // then swaps the text out, so each call returns only what was traced since the previous call.
    std::string take()
    {
        host->bus().drain();
        std::lock_guard<std::mutex> l(m);
        std::string t;
        t.swap(traced);
        return t;
    }
    // Walks the registry from index 0 until `findDeviceInterface` fails, comparing each path with
    // the unit's device path. It answers true only while that unit has an entry.
    bool listed(ULONG unit)
    {
        std::string path;
        for (int i = 0; kvplat::findDeviceInterface(kTessel, i, &path, nullptr) == 0; ++i)
            if (path == portdrv::devicePathOf(unit))
                return true;
        return false;
    }
    // Builds a simulated board spec with no faults; `latencyMs` defaults to 0.
    kvsim::UsbBoardSpec board(const std::string& name, int latencyMs = 0)
    {
        kvsim::UsbBoardSpec s;
        s.name = name;
        s.latencyMs = latencyMs;
        return s;
    }
};

TEST_F(Host, EntryFollowsStartStopAndRemoval)
{
    // Starting at 99 proves that `plug` writes the unit number; the first board gets unit 0.
    ULONG unit = 99;
    ASSERT_EQ(host->plug(board("a"), &unit), STATUS_SUCCESS);
    EXPECT_EQ(unit, 0u);
    EXPECT_TRUE(listed(0));
    EXPECT_TRUE(fs::exists(portdrv::devicePathOf(0)));

    // A stop after a successful query-stop takes the entry away, and a new start puts it back.
    EXPECT_EQ(host->pnp(0, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(host->pnp(0, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_FALSE(listed(0));
    EXPECT_EQ(host->pnp(0, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_TRUE(listed(0));

    EXPECT_EQ(host->pnp(0, IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
    EXPECT_TRUE(listed(0));  // until the removal
    EXPECT_EQ(host->pnp(0, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_FALSE(listed(0));
    // No handle was open: the device and its socket are gone at once.
    EXPECT_FALSE(fs::exists(portdrv::devicePathOf(0)));
    // After REMOVE the host no longer knows unit 0, so even a plain relations query is refused.
    EXPECT_EQ(host->pnp(0, IRP_MN_QUERY_DEVICE_RELATIONS), portdrv::PortdrvHost::STATUS_NO_SUCH_DEVICE);

    // A board without configuration 1 never gets listed.
    kvsim::UsbBoardSpec bad = board("b");
    bad.faults.noConfig1 = true;
    EXPECT_EQ(host->plug(bad, &unit), STATUS_UNSUCCESSFUL);
    // The failed plug still used up unit 1: numbers are given out when a board is plugged, whether
    // or not it starts.
    EXPECT_EQ(unit, 1u);
    EXPECT_FALSE(listed(1));
    EXPECT_NE(take().find("KVXTessUSBDevice: Unexpected error activating USB configuration\n"), std::string::npos);
}

TEST_F(Host, ConnectionEndIsCleanupCancelWaitThenCloseBeforeTheNextCreate)
{
    // Cancelled transfers complete 300 ms late on this board.
    ASSERT_EQ(host->plug(board("slow", 300)), STATUS_SUCCESS);
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kTessel, 0, kRW, 0), 0u);
    kvplat::DeviceTransfer r;
    char buf[64];
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    // The read reaches the board before the handle goes: the host takes a
    // connection's packets in order, its end last.
    take();
    // Taken before `close()`; later compared with the arrival time of the driver's Close trace
    // line.
    const auto closed = std::chrono::steady_clock::now();
    f.close();
    // At once again: the host served the close first.
    ASSERT_EQ(f.openInterface(kTessel, 0, kRW, 0), 0u);
    // Also when a cancel went ahead of the close.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
        f.cancel();
        f.close();
        ASSERT_EQ(f.openInterface(kTessel, 0, kRW, 0), 0u) << i;
    }
    f.close();

    std::string t = take();
    const std::string P = "KVXTessUSBDevice: ";
    // `find` returns first occurrences, so these positions describe the first connection's end and
    // the first create that follows it.
    size_t cleanup = t.find(P + "Entering KVXTessUSBDevice CleanUp, ");
    size_t close = t.find(P + "Entering KVXTessUSBDevice::Close, ");
    size_t terminated = t.find(P + "Device connection terminated, count reduced to 0x00000000\n");
    size_t create = t.find(P + "Entering KVXTessUSBDevice::Create, ");
    ASSERT_NE(cleanup, std::string::npos) << t;
    // A missing line yields `npos`, the largest `size_t`, so a missing close, terminated or create
    // line also breaks this chain of comparisons.
    EXPECT_LT(cleanup, close);
    EXPECT_LT(close, terminated);
    EXPECT_LT(terminated, create);
    EXPECT_EQ(t.find("Connection to device already exists"), std::string::npos) << t;
    // The close waited for the cancelled read's completion.
    std::lock_guard<std::mutex> l(m);
    for (auto& [when, text] : lines)
        if (text.find("Entering KVXTessUSBDevice::Close, ") != std::string::npos) {
            // 250 ms rather than 300 leaves slack below the board's cancel delay.
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(when - closed).count(), 250);
            break;
        }
}

// A raw connection, for requests the device API would not send.
class Raw {
public:
    // Opens one `SOCK_SEQPACKET` connection to a device socket, so each send is one request packet
    // and each `recv` one whole reply. `strncpy` with size minus one keeps the zero from `a{}` as
    // the path terminator.
    explicit Raw(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        // `ok_` stays false if either the socket or the connect failed; tests check `ok()` before
        // sending.
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() { ::close(fd_); }
    bool ok() const { return ok_; }
    // Builds the header from kind, id, code, a zero field, the input length and the output room,
    // then appends the data and sends it as one packet. It receives at most a header plus
    // `kDeviceMaxData` bytes. A reply shorter than a header fails the expectation and returns a
    // zeroed header; otherwise the bytes after the header go into `back` when it is given.
    kvplat::DeviceReplyHeader request(kvplat::DeviceRequestKind kind, uint32_t id, uint32_t code,
                                      const std::string& data, uint32_t outputLength, std::string* back = nullptr)
    {
        kvplat::DeviceRequestHeader h{static_cast<uint32_t>(kind), id, code, 0, static_cast<uint32_t>(data.size()),
                                      outputLength};
        std::string packet(reinterpret_cast<const char*>(&h), sizeof h);
        packet += data;
        EXPECT_EQ(::send(fd_, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
        std::vector<char> in(sizeof(kvplat::DeviceReplyHeader) + kvplat::kDeviceMaxData);
        kvplat::DeviceReplyHeader r{};
        ssize_t n = ::recv(fd_, in.data(), in.size(), 0);
        EXPECT_GE(n, static_cast<ssize_t>(sizeof r));
        if (n >= static_cast<ssize_t>(sizeof r)) {
            std::memcpy(&r, in.data(), sizeof r);
            if (back)
                back->assign(in.data() + sizeof r, static_cast<size_t>(n) - sizeof r);
        }
        return r;
    }

private:
    int fd_;
    bool ok_ = false;
};

TEST_F(Host, ClientLengthsCappedAt64KiB)
{
    ASSERT_EQ(host->plug(board("a")), STATUS_SUCCESS);
    Raw c(portdrv::devicePathOf(0));
    ASSERT_TRUE(c.ok());
    using K = kvplat::DeviceRequestKind;
    // The connection is created first, as the device API does, before any control, read or write
    // on it.
    ASSERT_EQ(c.request(K::Create, 1, kRW, "", 0).status, 0u);

    // Control requests asking for more than 64 KiB are refused, before the
    // pool gives anything for them.
    for (uint32_t out : {0x10001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // Zeroes the pool counters, so `allocations` below counts only what this one request
        // caused.
        poolResetCounts();
        kvplat::DeviceReplyHeader r = c.request(K::Control, 2, 0x22200C, "abc", out);
        EXPECT_EQ(r.status, 0xC000000Du) << out;
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(poolStats().allocations, 0u) << out;
    }
    // Exactly 64 KiB of output room is a request like any other.
    kvplat::DeviceReplyHeader r = c.request(K::Control, 3, 0x222008, "", 0x10000);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.information, 32u);  // the whole configuration descriptor block

    // A read asking for more is clipped to 64 KiB, not refused.
    EXPECT_EQ(c.request(K::Write, 4, 0, "hello", 0).information, 5u);
    std::string back;
    // 100000 is more than 65536, yet the read succeeds and hands back the five bytes written
    // above.
    r = c.request(K::Read, 5, 0, "", 100000, &back);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(back, "hello");
}

TEST_F(Host, TransfersDuringSurpriseRemovalEndAndTheDeviceGoes)
{
    ASSERT_EQ(host->plug(board("busy")), STATUS_SUCCESS);
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kTessel, 0, kRW, 0), 0u);
    // `trips` counts successful reads; `failed` stops both loops at the first error on either
    // side.
    std::atomic<int> trips{0};
    std::atomic<bool> failed{false};
    // A writer and a reader on one handle, as the USB medium runs them.
    std::thread writer([&] {
        while (!failed) {
            kvplat::DeviceTransfer w;
            uint32_t n = 0;
            uint32_t rc = f.startWrite(&w, "ping\r\n", 6);
            if (rc == kvplat::winerr::kIoPending)
                rc = f.result(&w, &n, true);
            if (rc != 0)
                failed = true;
        }
    });
    std::thread reader([&] {
        char buf[64];
        while (!failed) {
            kvplat::DeviceTransfer r;
            uint32_t n = 0;
            uint32_t rc = f.startRead(&r, buf, sizeof buf);
            if (rc == kvplat::winerr::kIoPending)
                rc = f.result(&r, &n, true);
            if (rc != 0)
                failed = true;
            else
                ++trips;
        }
    });
    // Waits up to about 20 seconds for 50 reads, so the unplug lands while traffic is flowing.
    for (int i = 0; i < 20000 && trips < 50; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(trips.load(), 50);
    // The unplug must end both threads' pending transfers with an error, or the joins below never
    // return.
    EXPECT_EQ(host->unplug(0), STATUS_SUCCESS);
    writer.join();
    reader.join();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(listed(0));
    f.close();
    // The device socket goes only after the last handle is closed; `reap()` is polled so the host
    // collects the removed device.
    for (int i = 0; i < 20000 && fs::exists(portdrv::devicePathOf(0)); ++i) {
        host->reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(fs::exists(portdrv::devicePathOf(0)));
    std::string t = take();
    EXPECT_NE(t.find("KVXTessUSBDevice: Aborting Pipe 1\n"), std::string::npos);
    EXPECT_NE(t.find("KVXTessUSBDevice: Entering KVXTessUSBDevice::OnRemoveDevice\n"), std::string::npos);
    EXPECT_NE(t.find("KVXTessUSBDevice: Entering KVXTessUSBDevice::~KVXTessUSBDevice() (destructor)\n"),
              std::string::npos);
}

}  // namespace
