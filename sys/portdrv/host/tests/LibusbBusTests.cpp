// The real bus driven through a fake of the USB library: boards arriving and
// leaving become the host's AddDevice, START, SURPRISE_REMOVAL and REMOVE;
// configuration failures reach the driver's start; transfers, abort, reset,
// closes with reads in flight, strings and the frame number.
#include "FakeUsbLib.h"

#include "platform/DebugOutput.h"
#include "platform/DeviceFile.h"
#include "platform/DeviceProtocol.h"
#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"
#include "sys/portdrv/host/LibusbBus.h"
#include "sys/portdrv/usb/UsbBoard.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kdk;
using fakeusb::Board;

namespace {

// Same interface class string as the host tests; the device API looks it up in the registry.
const char* const kLibusbBusTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
constexpr uint32_t kLibusbBusRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;
// Prefix the driver puts on each of its trace lines; every expected line below starts with it.
const std::string P = "KVXTessUSBDevice: ";

// A real `PortdrvHost` fed by a `LibusbBus` that talks to a fake USB library. `lib` is a plain
// pointer into the fake, which the bus owns, so it is valid only while `bus` exists.
class LibusbBus : public kvtest::TempDirTest {
protected:
    std::mutex m;
    std::string traced;
    std::unique_ptr<portdrv::PortdrvHost> host;
    fakeusb::Lib* lib = nullptr;
    std::unique_ptr<portdrv::LibusbBus> bus;

    void SetUp() override
    {
        TempDirTest::SetUp();
        kvplat::setDebugListener(
            [](const char* t, void* c) {
                auto* self = static_cast<LibusbBus*>(c);
                std::lock_guard<std::mutex> l(self->m);
                self->traced += t;
            },
            this);
        host = std::make_unique<portdrv::PortdrvHost>();
        ASSERT_EQ(host->load(), STATUS_SUCCESS);
        auto fake = std::make_unique<fakeusb::Lib>();
        lib = fake.get();
        // The bus is configured with a single vendor:product pair; boards with other IDs are
        // counted as ignored and never opened.
        bus = std::make_unique<portdrv::LibusbBus>(*host, portdrv::parseUsbBoardConfig("04d8:f00a\n"), std::move(fake));
    }
    void TearDown() override
    {
        // The fake library outlives the boards the host still holds.
        bus->stop();
        host.reset();
        bus.reset();
        kvplat::setDebugListener(nullptr, nullptr);
        TempDirTest::TearDown();
    }
    // Fails the test with the bus's own reason when it cannot start.
    void startBus()
    {
        std::string why;
        ASSERT_TRUE(bus->start(&why)) << why;
    }
    // Waits for a condition with a generous limit.
    template <class F>
    bool waitFor(F f, int limitMs = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!f()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void settle()
    {
        // Events reach the bus's thread through the fake's event thread.
        lib->flush();
        // Draining after the flush ensures the bus's thread has acted on every event the fake
        // delivered, so `list()` and the trace are current.
        bus->drain();
    }
    // Unlike the host fixture's `take`, this one does not drain anything; callers run `settle()`
    // first.
    std::string take()
    {
        std::lock_guard<std::mutex> l(m);
        std::string t;
        t.swap(traced);
        return t;
    }
    // The positions of the lines in the trace, in order; npos for a missing one.
    static bool inOrder(const std::string& t, const std::vector<std::string>& lines)
    {
        size_t at = 0;
        for (const auto& line : lines) {
            size_t f = t.find(line, at);
            if (f == std::string::npos)
                return false;
            at = f + line.size();
        }
        return true;
    }
    // One summary line per unit, such as "0 04d8:f00a started" followed by the device path.
    std::vector<std::string> list() { return host->list(); }
};

// Trace of a board whose start succeeds. The failure cases expect the first two lines followed by
// a failure line instead of the third.
const std::vector<std::string> kArrival = {P + "AddDevice KVXTessUSBDevice called\n",
                                           P + "Entering KVXTessUSBDevice::OnStartDevice\n",
                                           P + "USB Configuration OK\n"};
// Trace of a board leaving: a relations query reaching the driver's default handler, then the
// removal.
const std::vector<std::string> kDeparture = {P + "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=IRP_MN_QUERY_DEVICE_RELATIONS\n",
                                             P + "Entering KVXTessUSBDevice::OnRemoveDevice\n"};

}  // namespace

TEST_F(LibusbBus, ArrivalAndDepartureOfTwoBoardsThenAReplug)
{
    startBus();
    // 11 and 12 are the fake's device ids; units 0 and 1 follow the plug order.
    lib->plug(11);
    lib->plug(12);
    settle();
    EXPECT_EQ(list(), (std::vector<std::string>{"0 04d8:f00a started " + portdrv::devicePathOf(0),
                                                "1 04d8:f00a started " + portdrv::devicePathOf(1)}));
    std::string t = take();
    EXPECT_TRUE(inOrder(t, {kArrival[0], kArrival[1], kArrival[2], kArrival[0], kArrival[1], kArrival[2]})) << t;
    // Configuration 1 selected and interface 0 claimed on each.
    const auto log = lib->log();
    // Once per board, for the two boards plugged.
    EXPECT_EQ(std::count(log.begin(), log.end(), "configuration 1"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "claim 0"), 2);

    // Pulling device 11 removes only unit 0; unit 1 keeps its number.
    lib->pull(11);
    settle();
    t = take();
    EXPECT_TRUE(inOrder(t, kDeparture)) << t;
    EXPECT_EQ(list(), (std::vector<std::string>{"1 04d8:f00a started " + portdrv::devicePathOf(1)}));
    lib->pull(12);
    settle();
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(inOrder(take(), kDeparture));
    // The device was closed when its object went.
    EXPECT_TRUE(waitFor([&] {
        auto l = lib->log();
        return std::count(l.begin(), l.end(), "close 11") == 1 && std::count(l.begin(), l.end(), "close 12") == 1;
    }));

    // Plugged again: a new unit.
    lib->plug(11);
    settle();
    EXPECT_EQ(list(), (std::vector<std::string>{"2 04d8:f00a started " + portdrv::devicePathOf(2)}));
}

TEST_F(LibusbBus, BoardsPresentAtStartArriveAndOthersAreIgnored)
{
    // Boards present before the bus starts arrive through the start-up scan rather than through a
    // plug event.
    lib->present(1);
    lib->present(2);
    Board other;
    other.vendor = 0x1234;
    // Vendor 0x1234 is not the configured ID: the board is counted as ignored and never opened.
    lib->present(3, other);
    startBus();
    settle();
    EXPECT_EQ(list().size(), 2u);
    EXPECT_TRUE(inOrder(take(), {kArrival[0], kArrival[1], kArrival[0], kArrival[1]}));
    EXPECT_EQ(bus->ignored(), 1u);
    for (const auto& line : lib->log())
        EXPECT_NE(line, "open 3");
}

TEST_F(LibusbBus, ConfigurationFailuresReachTheStartTable)
{
    // Each case has a label, a mutation that spoils a default board, and the failure line expected
    // after AddDevice and OnStartDevice.
    struct Case {
        const char* what;
        std::function<void(Board&)> spoil;
        const char* line;
    };
    const Case cases[] = {
        {"device descriptor unreadable", [](Board& b) { b.controlFails[0x0100] = fakeusb::UsbResult::Timeout; },
         "Failed to get device descriptor\n"},
        {"only configuration 2", [](Board& b) { b.descriptors[0x0200][5] = 2; },
         "Unexpected error activating USB configuration\n"},
        {"no interface 0", [](Board& b) { b.descriptors[0x0200][11] = 1; }, "Could not locate interface\n"},
        {"configuration refused", [](Board& b) { b.setConfigResult = fakeusb::UsbResult::Busy; },
         "Board did not accept configuration URB\n"},
        {"interface not claimable", [](Board& b) { b.claimResult = fakeusb::UsbResult::Access; },
         "Board did not accept configuration URB\n"},
    };
    startBus();
    // Each case plugs a fresh device id, starting at 101.
    portdrv::UsbDeviceId id = 100;
    for (const Case& c : cases) {
        Board b;
        c.spoil(b);
        // Clears earlier trace so that `inOrder` sees only this case's lines.
        take();
        lib->plug(++id, b);
        settle();
        std::string t = take();
        EXPECT_TRUE(inOrder(t, {kArrival[0], kArrival[1], P + c.line})) << c.what << "\n" << t;
        // A board whose start failed is never listed.
        EXPECT_TRUE(list().empty()) << c.what;
    }
}

namespace {

// Control codes the driver accepts for reset pipe, abort pipe, string descriptor and frame number.
constexpr uint32_t kResetPipe = 0x222024;
constexpr uint32_t kAbortPipe = 0x222028;
constexpr uint32_t kStringDescriptor = 0x222030;
constexpr uint32_t kFrameNumber = 0x222034;
// Pipes are named by an ASCII digit: pipe 0 is endpoint 0x82, pipe 1 is 0x02.
const uint8_t kPipe0[4] = {'0', 0, 0, 0};
const uint8_t kPipe1[4] = {'1', 0, 0, 0};

// Milliseconds elapsed since `t`, used to check that an abort or close waited for a delayed
// callback.
long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST_F(LibusbBus, ReadsCompleteAndAbortAndCloseWaitForCancelledTransfers)
{
    startBus();
    lib->plug(1);
    settle();
    ASSERT_EQ(list().size(), 1u);
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kLibusbBusTessel, 0, kLibusbBusRW, 0), 0u);

    // A read completed by the board, on the library's event thread.
    kvplat::DeviceTransfer r;
    char buf[64] = {};
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    // The transfer must be submitted to the fake before the board completes it.
    ASSERT_TRUE(waitFor([&] { return lib->waiting() == 1; }));
    // 0x82 is the endpoint of pipe 0, the pipe the read was posted on.
    ASSERT_TRUE(lib->complete(0x82, "hello"));
    uint32_t n = 0;
    EXPECT_EQ(f.result(&r, &n, true), 0u);
    EXPECT_EQ(std::string(buf, n), "hello");

    // Cancelled transfers call back 300 ms late: the abort returns after.
    lib->cancelDelayMs = 300;
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    ASSERT_TRUE(waitFor([&] { return lib->waiting() == 1; }));
    auto t0 = std::chrono::steady_clock::now();
    uint32_t returned = 0;
    // Aborts pipe 0 while its read is outstanding; the call returns only after the delayed cancel
    // callback.
    EXPECT_EQ(f.control(kAbortPipe, kPipe0, 4, nullptr, 0, &returned), 0u);
    // 250 ms leaves slack below the 300 ms cancel delay.
    EXPECT_GE(msSince(t0), 250);
    EXPECT_EQ(lib->waiting(), 0u);
    // The aborted read completes with an error.
    EXPECT_NE(f.result(&r, &n, true), 0u);

    // A close with a read in flight: the next open is served only after
    // the cancelled transfer called back.
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    ASSERT_TRUE(waitFor([&] { return lib->waiting() == 1; }));
    t0 = std::chrono::steady_clock::now();
    f.close();
    // The reopen is served only after the cancelled read's callback, so its return time is
    // measured from the close.
    ASSERT_EQ(f.openInterface(kLibusbBusTessel, 0, kLibusbBusRW, 0), 0u);
    EXPECT_GE(msSince(t0), 250);
    EXPECT_EQ(lib->waiting(), 0u);
    f.close();
}

TEST_F(LibusbBus, DepartureEndsTransfersInFlight)
{
    startBus();
    lib->plug(1);
    settle();
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kLibusbBusTessel, 0, kLibusbBusRW, 0), 0u);
    kvplat::DeviceTransfer r;
    char buf[64];
    ASSERT_EQ(f.startRead(&r, buf, sizeof buf), kvplat::winerr::kIoPending);
    ASSERT_TRUE(waitFor([&] { return lib->waiting() == 1; }));
    // The pull happens without `settle()`: the pending read must fail through the departure alone.
    // Starting `n` at 99 shows the count is reset to 0.
    lib->pull(1);
    uint32_t n = 99;
    EXPECT_NE(f.result(&r, &n, true), 0u);
    EXPECT_EQ(n, 0u);
    settle();
    EXPECT_EQ(lib->waiting(), 0u);
    f.close();
    // `reap()` runs on each poll so the host drops the removed unit once the last handle is gone.
    EXPECT_TRUE(waitFor([&] {
        host->reap();
        return list().empty();
    }));
}

TEST_F(LibusbBus, ResetClearsHaltStringsAsReturnedNoFrameNumber)
{
    Board b;
    // The string index table below asks for indices 1 and 2 and expects exactly these bytes back.
    b.descriptors[0x0301] = {6, 3, 'K', 0, 'V', 0};
    b.descriptors[0x0302] = {10, 3, 'A', 0};  // claims 10 bytes, delivers 4
    startBus();
    lib->plug(1, b);
    settle();
    kvplat::DeviceFile f;
    ASSERT_EQ(f.openInterface(kLibusbBusTessel, 0, kLibusbBusRW, 0), 0u);
    uint32_t returned = 99;
    // Resetting pipe 0 and pipe 1 each clears a halt once on that pipe's endpoint. 130 is 0x82 and
    // 2 is 0x02 in decimal.
    EXPECT_EQ(f.control(kResetPipe, kPipe0, 4, nullptr, 0, &returned), 0u);
    EXPECT_EQ(f.control(kResetPipe, kPipe1, 4, nullptr, 0, &returned), 0u);
    auto log = lib->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear halt 130"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "clear halt 2"), 1);

    // The replies are the bytes the board delivered: index 2 yields 4 bytes even though its first
    // byte claims 10.
    const struct {
        uint8_t index;
        std::string expected;
    } strings[] = {
        {1, std::string("\x06\x03K\0V\0", 6)},
        {2, std::string("\x0A\x03" "A\0", 4)},
    };
    for (const auto& s : strings) {
        const uint8_t in[4] = {s.index, 0, 0x09, 0x04};
        char out[255];
        returned = 0;
        EXPECT_EQ(f.control(kStringDescriptor, in, 4, out, sizeof out, &returned), 0u);
        EXPECT_EQ(std::string(out, returned), s.expected) << int(s.index);
    }
    // An index the board does not have fails.
    const uint8_t missing[4] = {9, 0, 0x09, 0x04};
    char out[255];
    EXPECT_NE(f.control(kStringDescriptor, missing, 4, out, sizeof out, &returned), 0u);

    // No frame number from the USB library: refused.
    uint8_t frame[4];
    // The fake offers no frame number, so the request fails with the general-failure code.
    EXPECT_EQ(f.control(kFrameNumber, nullptr, 0, frame, 4, &returned), kvplat::winerr::kGenFailure);
    f.close();
}
