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

const char* const kTessel = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";
constexpr uint32_t kRW = kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite;
const std::string P = "KVXTessUSBDevice: ";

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
        bus = std::make_unique<portdrv::LibusbBus>(*host, portdrv::parseUsbBoardConfig("04d8:f00a\n"), std::move(fake));
    }
    void TearDown() override
    {
        bus.reset();
        host.reset();
        kvplat::setDebugListener(nullptr, nullptr);
        TempDirTest::TearDown();
    }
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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bus->drain();
    }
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
    std::vector<std::string> list() { return host->list(); }
};

const std::vector<std::string> kArrival = {P + "AddDevice KVXTessUSBDevice called\n",
                                           P + "Entering KVXTessUSBDevice::OnStartDevice\n",
                                           P + "USB Configuration OK\n"};
const std::vector<std::string> kDeparture = {P + "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=IRP_MN_QUERY_DEVICE_RELATIONS\n",
                                             P + "Entering KVXTessUSBDevice::OnRemoveDevice\n"};

}  // namespace

TEST_F(LibusbBus, ArrivalAndDepartureOfTwoBoardsThenAReplug)
{
    startBus();
    lib->plug(11);
    lib->plug(12);
    settle();
    EXPECT_EQ(list(), (std::vector<std::string>{"0 04d8:f00a started " + portdrv::devicePathOf(0),
                                                "1 04d8:f00a started " + portdrv::devicePathOf(1)}));
    std::string t = take();
    EXPECT_TRUE(inOrder(t, {kArrival[0], kArrival[1], kArrival[2], kArrival[0], kArrival[1], kArrival[2]})) << t;
    // Configuration 1 selected and interface 0 claimed on each.
    const auto log = lib->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "configuration 1"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "claim 0"), 2);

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
    lib->present(1);
    lib->present(2);
    Board other;
    other.vendor = 0x1234;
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
    portdrv::UsbDeviceId id = 100;
    for (const Case& c : cases) {
        Board b;
        c.spoil(b);
        take();
        lib->plug(++id, b);
        settle();
        std::string t = take();
        EXPECT_TRUE(inOrder(t, {kArrival[0], kArrival[1], P + c.line})) << c.what << "\n" << t;
        EXPECT_TRUE(list().empty()) << c.what;
    }
}
