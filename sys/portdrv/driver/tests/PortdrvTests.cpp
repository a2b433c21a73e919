// The driver in process, on the simulated bus: load, devices and units,
// start codes, open handles, transfers, control codes and their traces.
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "sim/usbbus/SimUsbBus.h"
#include "sys/portdrv/driver/Portdrv.h"
#include "sys/portdrv/kit/KPool.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace kdk;
using namespace kvsim;
using namespace portdrv;

namespace {

// Service key handed to KDriver::Load as the driver's registry path; tests that need parameters
// create its Parameters subkey through the HKLM spelling of the same key, as
// BreakOnEntryBreaksBeforeTheValueIsTraced does.
const char* const kService = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\portdrv";

// Fixture for every case below: it gathers debug output into traced, owns the simulated bus and
// its boards, and keeps every request it builds alive until the fixture itself is destroyed, so a
// request that completes after a case has stopped looking at it still points at live memory.
class Portdrv : public kvtest::TempDirTest {
public:
    // m guards traced because the debug listener appends to it while take swaps it out, and
    // completions may trace from outside the calling thread.
    std::mutex m;
    std::string traced;
    SimUsbBus bus;
    std::vector<std::unique_ptr<SimBusBoard>> boards;
    // Pointers rather than values, so the reference make returns stays valid however much the
    // vector grows afterwards.
    std::vector<std::unique_ptr<KIrp>> irps;

    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        // Every debug-output line goes to traced; the listener gets this fixture back as its
        // context pointer.
        kvplat::setDebugListener(
            [](const char* t, void* c) {
                auto* self = static_cast<Portdrv*>(c);
                std::lock_guard<std::mutex> l(self->m);
                self->traced += t;
            },
            this);
    }
    void TearDown() override
    {
        // Each still-attached device is taken through surprise removal (unless already removed),
        // removal, then closes, because a device with an open handle stays attached after removal
        // and only goes away on close, as SurpriseRemovalWithHandleOpen shows.
        for (auto& b : boards) {
            if (KPnpDevice* d = b->attached) {
                if (!d->IsRemoved())
                    d->Dispatch(make(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL));
                // attached is read again after each dispatch because a dispatch can leave the
                // board with no device.
                d = b->attached;
                if (d)
                    d->Dispatch(make(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE));
                // Closes are sent until the board reports no device; with the single handle the
                // driver allows, one close is enough.
                while ((d = b->attached))
                    d->Dispatch(make(IRP_MJ_CLOSE));
            }
        }
        // Bus work still queued is finished before the boards it belongs to are destroyed; only
        // then is the driver unloaded and the listener detached.
        bus.drain();
        boards.clear();
        KDriver::UnloadDriver();
        kvplat::setDebugListener(nullptr, nullptr);
        kvtest::TempDirTest::TearDown();
    }
    // Returns and clears all trace text so far; draining the bus first lets already-queued
    // completions add their lines, so each expectation sees exactly the output since the previous
    // take.
    std::string take()
    {
        bus.drain();
        std::lock_guard<std::mutex> l(m);
        std::string t;
        t.swap(traced);
        return t;
    }
    // Builds a request with the given major and minor codes and a buffer of size bytes, owned by
    // irps.
    KIrp& make(UCHAR major, UCHAR minor = 0, size_t size = 0)
    {
        irps.push_back(std::make_unique<KIrp>(major, minor, size));
        return *irps.back();
    }
    void load() { ASSERT_EQ(KDriver::Load(MakeDriverObject, kService), STATUS_SUCCESS); }
    KVXTessDriver* driver() { return static_cast<KVXTessDriver*>(KDriver::DriverInstance()); }
    // Plugs a board; returns AddDevice's status.
    NTSTATUS plug(UsbBoardSpec spec = {})
    {
        // The board gets its position in boards as its last argument, so board i pairs with
        // dev(i); AddDeviceEntry runs the driver's AddDevice on it, which can leave the board with
        // no attached device when construction fails.
        boards.push_back(std::make_unique<SimBusBoard>(bus, spec, static_cast<int>(boards.size())));
        return KDriver::AddDeviceEntry(boards.back().get());
    }
    // at throws on a bad index; the pointer is null for a board with no device, so callers use it
    // only on attached boards.
    KVXTessUSBDevice* dev(size_t i = 0) { return static_cast<KVXTessUSBDevice*>(boards.at(i)->attached); }
    NTSTATUS pnp(UCHAR minor, size_t i = 0) { return dev(i)->Dispatch(make(IRP_MJ_PNP, minor)); }
    // Polls up to 10000 times at 1 ms, about ten seconds, and reports whether the request
    // completed, so a hung transfer fails an assertion instead of hanging the run.
    bool wait(KIrp& irp)
    {
        for (int n = 0; n < 10000 && !irp.IsComplete(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return irp.IsComplete();
    }
    KIrp& ioctl(ULONG code, std::string in, ULONG outLen)
    {
        // One buffer serves both directions, sized to the larger of input and output and at least
        // 1 byte; GET_PIPE_INFO with empty input and outLen 56 gets a 56-byte buffer, while an
        // empty request with no output still gets a 1-byte one.
        KIrp& I = make(IRP_MJ_DEVICE_CONTROL, 0, std::max<size_t>({in.size(), outLen, 1}));
        I.IoctlCode = code;
        I.IoctlInputBufferSize = static_cast<ULONG>(in.size());
        I.IoctlOutputBufferSize = outLen;
        std::memcpy(I.IoctlBuffer(), in.data(), in.size());
        dev()->Dispatch(I);
        return I;
    }
    // Loads the driver, plugs one plain board, starts it and opens one handle, then discards the
    // trace so expectations begin after the open.
    void started()
    {
        load();
        ASSERT_EQ(plug(), STATUS_SUCCESS);
        ASSERT_EQ(pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
        ASSERT_EQ(dev()->Dispatch(make(IRP_MJ_CREATE)), STATUS_SUCCESS);
        take();
    }
};

// Every line the driver traces begins with this prefix.
const std::string P = "KVXTessUSBDevice: ";

// With no Parameters key, load breaks nowhere, traces no BreakOnEntry value, leaves the unit
// counter at 0 and does not create the key.
TEST_F(Portdrv, LoadWithoutParametersTracesNoBreakValue)
{
    int breaks = 0;
    setDbgBreakHook([](void* c) { ++*static_cast<int*>(c); }, &breaks);
    load();
    setDbgBreakHook(nullptr, nullptr);
    std::string t = take();
    EXPECT_EQ(t.rfind(P + "In DriverEntry Compiled at ", 0), 0u) << t;
    EXPECT_EQ(t.find("m_bBreakOnEntry"), std::string::npos);
    EXPECT_EQ(breaks, 0);
    EXPECT_EQ(driver()->m_Unit, 0u);
    EXPECT_FALSE(kvplat::regKeyExists("HKLM\\System\\CurrentControlSet\\Services\\portdrv\\Parameters"));
}

TEST_F(Portdrv, BreakOnEntryBreaksBeforeTheValueIsTraced)
{
    kvplat::RegKey k;
    ASSERT_TRUE(k.create("HKLM\\System\\CurrentControlSet\\Services\\portdrv\\Parameters"));
    ASSERT_TRUE(k.writeDword("BreakOnEntry", 1));
    // The hook is a captureless lambda, so the string it fills is reached through a static pointer
    // while the fixture arrives as its context.
    static std::string* seen;
    std::string atBreak;
    seen = &atBreak;
    setDbgBreakHook([](void* c) {
        auto* self = static_cast<Portdrv*>(c);
        std::lock_guard<std::mutex> l(self->m);
        *seen = self->traced;
    }, this);
    // The hook snapshots the trace at the moment of the break; the value line must be absent there
    // yet present in the full trace, so the break comes first.
    load();
    setDbgBreakHook(nullptr, nullptr);
    std::string t = take();
    EXPECT_EQ(atBreak.find("m_bBreakOnEntry"), std::string::npos);
    EXPECT_NE(t.find(P + "m_bBreakOnEntry loaded from registry, resulting value: [0x00000001]\n"), std::string::npos) << t;
    EXPECT_EQ(driver()->m_bBreakOnEntry, 1u);
}

TEST_F(Portdrv, UnitsNeverReusedAndFailedConstructionKeepsItsUnit)
{
    load();
    take();
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    // Device names end in the unit number, starting from 0.
    EXPECT_EQ(dev(0)->DeviceName(), "\\Device\\KVXTessUSBDevice0");
    EXPECT_EQ(take(), P + "AddDevice KVXTessUSBDevice called\n" + P +
                          "Entering KVXTessUSBDevice::KVXTessUSBDevice (constructor)\n" + P +
                          "Unit number = 0x00000000\n" + P + "AddDevice Successful\n");
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    EXPECT_EQ(dev(1)->DeviceName(), "\\Device\\KVXTessUSBDevice1");
    // The first board leaves and comes back.
    pnp(IRP_MN_SURPRISE_REMOVAL, 0);
    pnp(IRP_MN_REMOVE_DEVICE, 0);
    EXPECT_EQ(boards[0]->attached, nullptr);
    take();
    // This board's interface fails, so construction reports STATUS_INSUFFICIENT_RESOURCES after
    // tracing unit 2, the destructor runs, and no device object remains.
    UsbBoardSpec bad;
    bad.faults.failInterface = true;
    EXPECT_EQ(plug(bad), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(boards[2]->attached, nullptr);
    EXPECT_FALSE(devobj::exists("KVXTessUSBDevice2"));
    EXPECT_EQ(take(), P + "AddDevice KVXTessUSBDevice called\n" + P +
                          "Entering KVXTessUSBDevice::KVXTessUSBDevice (constructor)\n" + P +
                          "Error constructing device KVXTessUSBDevice0x00000002 status 0xc000009a\n" + P +
                          "Entering KVXTessUSBDevice::~KVXTessUSBDevice() (destructor)\n");
    // The fourth board is named with unit 2, the number the failed construction traced, so a
    // failed construction does not use up its unit.
    ASSERT_EQ(plug(), STATUS_SUCCESS);
    EXPECT_EQ(dev(3)->DeviceName(), "\\Device\\KVXTessUSBDevice2");
}

TEST_F(Portdrv, StartCodesByBoard)
{
    // Each row names a board fault, the status its start must return, and the first line after
    // OnStartDevice's entry trace, or null when the bus fails the start before the driver traces
    // anything.
    struct Row {
        const char* name;
        UsbBoardFaults faults;
        NTSTATUS status;
        const char* line;
    };
    UsbBoardFaults none, extra, noOut, noCfg, noDesc, failStart;
    extra.extraEndpoint = true;
    noOut.noOutEndpoint = true;
    noCfg.noConfig1 = true;
    noDesc.failDescriptor = true;
    failStart.failStart = true;
    const Row rows[] = {
        {"plain", none, STATUS_SUCCESS, "USB Configuration OK\n"},
        {"third endpoint", extra, STATUS_SUCCESS, "Failed to open pipe object\n"},
        {"no OUT endpoint", noOut, STATUS_SUCCESS, "Failed to open pipe object\n"},
        {"no configuration 1", noCfg, STATUS_UNSUCCESSFUL, "Unexpected error activating USB configuration\n"},
        {"descriptor fails", noDesc, STATUS_UNSUCCESSFUL, "Failed to get device descriptor\n"},
        {"bus fails the start", failStart, STATUS_UNSUCCESSFUL, nullptr},
    };
    load();
    // Boards accumulate, so row i starts device i; a third endpoint or a missing OUT endpoint
    // still starts successfully even though a pipe open fails.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        UsbBoardSpec spec;
        spec.faults = rows[i].faults;
        ASSERT_EQ(plug(spec), STATUS_SUCCESS);
        take();
        EXPECT_EQ(pnp(IRP_MN_START_DEVICE, i), rows[i].status);
        std::string t = take();
        if (rows[i].line) {
            EXPECT_EQ(t.rfind(P + "Entering KVXTessUSBDevice::OnStartDevice\n" + P + rows[i].line, 0), 0u) << t;
            EXPECT_NE(t.find(P + "Device Description: Tessel USB controller\n"), std::string::npos);
            EXPECT_NE(t.find(P + "PDO Name:\t\\Device\\USBPDO-"), std::string::npos);
        } else {
            EXPECT_EQ(t, "");
        }
        // The device interface is enabled exactly when the start succeeds.
        EXPECT_EQ(boards[i]->interfaceEnabled(), NT_SUCCESS(rows[i].status));
    }
}

TEST_F(Portdrv, SecondOpenRefusedUntilClose)
{
    started();
    // Only one handle at a time: a second create fails with STATUS_UNSUCCESSFUL and the count
    // stays 1, and once the close brings it to 0 a create succeeds again.
    EXPECT_EQ(dev()->Dispatch(make(IRP_MJ_CREATE)), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(dev()->Count(), 1u);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::Create, IRP_MJ_CREATE\n" + P +
                          "KVXTessUSBDevice::Create:Connection to device already exists: m_Cnt=0x00000001\n");
    EXPECT_EQ(dev()->Dispatch(make(IRP_MJ_CLOSE)), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::Close, IRP_MJ_CLOSE\n" + P +
                          "Device connection terminated, count reduced to 0x00000000\n" + P +
                          "KVXTessUSBDevice::Close Status (0x00000000) 0x00000000\n");
    EXPECT_EQ(dev()->Dispatch(make(IRP_MJ_CREATE)), STATUS_SUCCESS);
}

TEST_F(Portdrv, WriteThenReadEchoesAndLengthsFollowTheRules)
{
    started();
    // The read is queued first and stays pending; the board then echoes the six bytes of the write
    // into it.
    KIrp& r = make(IRP_MJ_READ, 0, 64);
    r.ReadSize = 64;
    EXPECT_EQ(dev()->Dispatch(r), STATUS_PENDING);
    KIrp& w = make(IRP_MJ_WRITE, 0, 64);
    w.WriteSize = 6;
    std::memcpy(w.BufferedWriteSource(), "ABCD\r\n", 6);
    dev()->Dispatch(w);
    ASSERT_TRUE(wait(w));
    ASSERT_TRUE(wait(r));
    EXPECT_EQ(w.Status(), STATUS_SUCCESS);
    EXPECT_EQ(w.Information(), 6u);
    EXPECT_EQ(r.Status(), STATUS_SUCCESS);
    EXPECT_EQ(std::string(static_cast<char*>(r.BufferedReadDest()), r.Information()), "ABCD\r\n");
    std::string t = take();
    EXPECT_NE(t.find(P + "Read() got 0x00000006 bytes from USB\n"), std::string::npos) << t;
    EXPECT_NE(t.find(P + "Wrote 0x00000006 bytes to USB\n"), std::string::npos);

    struct Row {
        const char* name;
        UCHAR major;
        ULONG length;
        NTSTATUS status;
        const char* trace;
    };
    // Each row uses a 65537-byte buffer: zero-length reads and writes complete at once with no
    // data (a write of zero also warns), and 65537, one past the 0x10000 MaxSize that Read traces,
    // is refused.
    const Row rows[] = {
        {"read of 0", IRP_MJ_READ, 0, STATUS_SUCCESS, "Entering KVXTessUSBDevice::Read, IRP_MJ_READ\n"},
        {"write of 0", IRP_MJ_WRITE, 0, STATUS_SUCCESS,
         "Entering KVXTessUSBDevice::Write, IRP_MJ_WRITE\nKVXTessUSBDevice: Warning: WriteSize = 0\n"},
        {"write of 65537", IRP_MJ_WRITE, 65537, STATUS_INVALID_PARAMETER,
         "Entering KVXTessUSBDevice::Write, IRP_MJ_WRITE\nKVXTessUSBDevice: Error: Invalid transfer size parameter\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KIrp& I = make(row.major, 0, 65537);
        // Both sizes are set so one row layout serves reads and writes.
        I.ReadSize = I.WriteSize = row.length;
        EXPECT_EQ(dev()->Dispatch(I), row.status);
        EXPECT_EQ(I.Information(), 0u);
        EXPECT_EQ(take(), P + row.trace);
    }
}

TEST_F(Portdrv, PoolFailuresEndWithInsufficientResourcesAndNoLeak)
{
    started();
    struct Row {
        const char* name;
        UCHAR major;
        int nth;
        const char* trace;
    };
    // poolFailNth arms a failure of the nth pool allocation and 0 disarms it; writes are failed at
    // their first three allocations and reads at their first two, and each must end with
    // STATUS_INSUFFICIENT_RESOURCES, no bytes and an unchanged live count; rows with a null trace
    // check only those.
    const Row rows[] = {
        {"write: no descriptor list", IRP_MJ_WRITE, 1, nullptr},
        {"write: no context", IRP_MJ_WRITE, 2,
         "Error: Insufficient resources available to allocate a new context structure for Irp completion\n"},
        {"write: no transfer block", IRP_MJ_WRITE, 3, "Error: Insufficient resources to create a bulk write Urb\n"},
        {"read: no context", IRP_MJ_READ, 1, nullptr},
        {"read: no transfer block", IRP_MJ_READ, 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KIrp& I = make(row.major, 0, 64);
        I.ReadSize = I.WriteSize = 8;
        uint64_t live = poolStats().live;
        poolFailNth(row.nth);
        EXPECT_EQ(dev()->Dispatch(I), STATUS_INSUFFICIENT_RESOURCES);
        poolFailNth(0);
        EXPECT_EQ(I.Information(), 0u);
        EXPECT_EQ(poolStats().live, live);
        std::string t = take();
        if (row.trace) {
            EXPECT_NE(t.find(P + row.trace), std::string::npos) << t;
        }
    }
}

TEST_F(Portdrv, DeviceRelationsWithHandleOpenAbortPipeOneThenZero)
{
    started();
    KIrp& r = make(IRP_MJ_READ, 0, 64);
    r.ReadSize = 64;
    dev()->Dispatch(r);
    take();
    // With a handle open, a device-relations query aborts pipe 1 and then pipe 0, which cancels
    // the pending read with no bytes.
    EXPECT_EQ(pnp(IRP_MN_QUERY_DEVICE_RELATIONS), STATUS_SUCCESS);
    ASSERT_TRUE(wait(r));
    EXPECT_EQ(r.Status(), STATUS_CANCELLED);
    EXPECT_EQ(r.Information(), 0u);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=IRP_MN_QUERY_DEVICE_RELATIONS\n" +
                          P + "Aborting Pipe 1\n" + P + "IOCTL_EZUSB_ABORTPIPE \n" + P + "Pipe abort successful \n" + P +
                          "Aborting Pipe 0\n" + P + "IOCTL_EZUSB_ABORTPIPE \n" + P + "Pipe abort successful \n");
    dev()->Dispatch(make(IRP_MJ_CLOSE));
    take();
    // With no handle open, the same query only traces entry.
    EXPECT_EQ(pnp(IRP_MN_QUERY_DEVICE_RELATIONS), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=IRP_MN_QUERY_DEVICE_RELATIONS\n");
    // Minors 14 and 25 have no name and trace as unknown, while 24 and 0x17 map to names.
    EXPECT_EQ(pnp(14), STATUS_SUCCESS);
    EXPECT_EQ(pnp(25), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=<unknown minor function>\n" + P +
                          "Entering KVXTessUSBDevice::DefaultPnp with IRP minor function=<unknown minor function>\n");
    EXPECT_STREQ(PnpMinorFunctionName(24), "IRP_MN_QUERY_LEGACY_BUS_INFORMATION");
    EXPECT_STREQ(PnpMinorFunctionName(0x17), "IRP_MN_SURPRISE_REMOVAL");
}

TEST_F(Portdrv, GetPipeInfoBlockInThe32BitLayout)
{
    started();
    // Two pipes give 16 + 2 * 20 = 56 bytes, and a 55-byte output buffer is refused with nothing
    // returned.
    const std::string expect = std::string(
        "\x38\x00"           // Length 16 + 2 * 20 = 56
        "\x00\x00"           // interface 0, alternate 0
        "\xff\x00\x00\x00"   // class ff, subclass, protocol, reserved
        "\x00\x10\x00\x00"   // interface handle 0x1000
        "\x02\x00\x00\x00"   // two pipes
        "\x40\x00\x82\x00" "\x02\x00\x00\x00" "\x82\x10\x00\x00" "\x00\x00\x01\x00" "\x00\x00\x00\x00"
        "\x40\x00\x02\x00" "\x02\x00\x00\x00" "\x02\x10\x00\x00" "\x00\x00\x01\x00" "\x00\x00\x00\x00", 56);
    KIrp& ok = ioctl(HARWICKUSB_IOCTL_GET_PIPE_INFO, "", 56);
    EXPECT_EQ(ok.Status(), STATUS_SUCCESS);
    ASSERT_EQ(ok.Information(), 56u);
    EXPECT_EQ(std::string(static_cast<char*>(ok.IoctlBuffer()), 56), expect);
    KIrp& shortOut = ioctl(HARWICKUSB_IOCTL_GET_PIPE_INFO, "", 55);
    EXPECT_EQ(shortOut.Status(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(shortOut.Information(), 0u);
}

TEST_F(Portdrv, ControlCodesTable)
{
    started();
    struct Row {
        const char* name;
        ULONG code;
        std::string in;
        ULONG out;
        NTSTATUS status;
        size_t info;
    };
    // Codes other than 0x222000 + 4k for k 0 to 13 are refused: 0x222038 is k = 14. Reset pipe
    // takes a four-byte pipe number, and 2 is one past the two pipes. Descriptor reads return at
    // most what the board has, so a 4096-byte buffer gets the 32-byte configuration descriptor;
    // the device descriptor needs 18 bytes and the frame number 4. String requests with fewer than
    // four input bytes or no output are refused; a 2-byte buffer gets 2 bytes, 255 gets all 44.
    const Row rows[] = {
        {"not a multiple of 4", 0x222002, "", 0, STATUS_INVALID_PARAMETER, 0},
        {"past the last", 0x222038, "", 0, STATUS_INVALID_PARAMETER, 0},
        {"reset pipe 1", HARWICKUSB_IOCTL_RESET_PIPE, std::string("1\0\0\0", 4), 0, STATUS_SUCCESS, 0},
        {"reset pipe 2 (one past)", HARWICKUSB_IOCTL_RESET_PIPE, std::string("2\0\0\0", 4), 0, STATUS_INVALID_PARAMETER, 0},
        {"reset pipe 0x3201", HARWICKUSB_IOCTL_RESET_PIPE, std::string("12\0\0", 4), 0, STATUS_INVALID_PARAMETER, 0},
        {"reset, 3 bytes", HARWICKUSB_IOCTL_RESET_PIPE, std::string("1\0\0", 3), 0, STATUS_INVALID_PARAMETER, 0},
        {"config descriptor, 9", HARWICKUSB_IOCTL_GET_CONFIGURATION_DESCRIPTOR, "", 9, STATUS_SUCCESS, 9},
        {"config descriptor, 4096", HARWICKUSB_IOCTL_GET_CONFIGURATION_DESCRIPTOR, "", 4096, STATUS_SUCCESS, 32},
        {"device descriptor", HARWICKUSB_IOCTL_GET_DEVICE_DESCRIPTOR, "", 18, STATUS_SUCCESS, 18},
        {"device descriptor, 17", HARWICKUSB_IOCTL_GET_DEVICE_DESCRIPTOR, "", 17, STATUS_INVALID_PARAMETER, 0},
        {"frame number, 3", HARWICKUSB_IOCTL_GET_CURRENT_FRAME_NUMBER, "", 3, STATUS_INVALID_PARAMETER, 0},
        {"frame number, 4", HARWICKUSB_IOCTL_GET_CURRENT_FRAME_NUMBER, "", 4, STATUS_SUCCESS, 4},
        {"string, 3 in", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, "abc", 2, STATUS_INVALID_PARAMETER, 0},
        {"string, 0 out", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, "abcd", 0, STATUS_INVALID_PARAMETER, 0},
        // The board's product string, "Tessel USB controller": 2 + 2 * 21 bytes.
        {"string 2, 2 out", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, std::string("\x02\0\x09\x04", 4), 2, STATUS_SUCCESS, 2},
        {"string 2, 255 out", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, std::string("\x02\0\x09\x04", 4), 255, STATUS_SUCCESS, 44},
        {"string 0, the languages", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, std::string("\0\0\0\0", 4), 255, STATUS_SUCCESS, 4},
        {"string 2, language 0x0407", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, std::string("\x02\0\x07\x04", 4), 255, STATUS_UNSUCCESSFUL, 0},
        {"string 9, none", HARWICKUSB_IOCTL_GET_STRING_DESCRIPTOR, std::string("\x09\0\x09\x04", 4), 255, STATUS_UNSUCCESSFUL, 0},
        {"vendor request", HARWICKUSB_IOCTL_VENDOR_REQUEST, "", 0, STATUS_SUCCESS, 0},
        {"current config", HARWICKUSB_IOCTL_GET_CURRENT_CONFIG, "xyz", 9, STATUS_SUCCESS, 0},
        {"8051 download", HARWICKUSB_IOCTL_CYPRESS8051_DOWNLOAD, "", 0, STATUS_SUCCESS, 0},
        {"reset", HARWICKUSB_IOCTL_RESET, "", 0, STATUS_SUCCESS, 0},
        {"set interface", HARWICKUSB_IOCTL_SET_INTERFACE, "", 0, STATUS_SUCCESS, 0},
        {"bulk write of 0", HARWICKUSB_IOCTL_BULK_WRITE, "", 0, STATUS_SUCCESS, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KIrp& I = ioctl(row.code, row.in, row.out);
        EXPECT_EQ(I.Status(), row.status);
        EXPECT_EQ(I.Information(), row.info);
    }
    // After discarding the table's traces, one reset of pipe 1 shows the handler's full trace.
    take();
    ioctl(HARWICKUSB_IOCTL_RESET_PIPE, std::string("1\0\0\0", 4), 0);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::Device Control, IRP_MJ_DEVICE_CONTROL\n" + P +
                          "Entering KVXTessUSBDevice::HARWICKUSB_IOCTL_RESET_PIPE_Handler, IRP_MJ_DEVICE_CONTROL\n" + P +
                          "Resetting pipe 0x00000001\n" + P + "IOCTL_EZUSB_RESETPIPE \n" + P + "Pipe reset successful \n");
}

TEST_F(Portdrv, SleepThenReadPowersUpAndWmiGoesDown)
{
    started();
    // A device set-power to D3 puts the device to sleep; the next read powers it up before Read
    // runs, as the trace order shows.
    KIrp& p = make(IRP_MJ_POWER, IRP_MN_SET_POWER);
    p.powerType = PowerType::Device;
    p.powerState = PowerDeviceD3;
    EXPECT_EQ(dev()->Dispatch(p), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::OnDeviceSleep\n");
    KIrp& r = make(IRP_MJ_READ, 0, 8);
    r.ReadSize = 0;
    EXPECT_EQ(dev()->Dispatch(r), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::OnDevicePowerUp\n" + P +
                          "Entering KVXTessUSBDevice::Read, IRP_MJ_READ\n");
    // System-control requests only trace entry.
    EXPECT_EQ(dev()->Dispatch(make(IRP_MJ_SYSTEM_CONTROL)), STATUS_SUCCESS);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::SystemControl\n");
}

TEST_F(Portdrv, SurpriseRemovalWithHandleOpen)
{
    started();
    // After surprise removal a read is refused with STATUS_DELETE_PENDING while the interface
    // stays enabled.
    pnp(IRP_MN_SURPRISE_REMOVAL);
    KIrp& r = make(IRP_MJ_READ, 0, 64);
    r.ReadSize = 64;
    EXPECT_EQ(dev()->Dispatch(r), STATUS_DELETE_PENDING);
    EXPECT_TRUE(boards[0]->interfaceEnabled());
    take();
    // Removal disables the interface and drops the count to 0, but the device stays attached until
    // the handle's close, which then runs the destructor.
    pnp(IRP_MN_REMOVE_DEVICE);
    EXPECT_FALSE(boards[0]->interfaceEnabled());
    ASSERT_NE(boards[0]->attached, nullptr);  // lives on for the handle
    EXPECT_EQ(dev()->Count(), 0u);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::OnRemoveDevice\n" + P +
                          "Device connection terminated, count reduced to 0x00000000\n");
    dev()->Dispatch(make(IRP_MJ_CLOSE));
    EXPECT_EQ(boards[0]->attached, nullptr);
    EXPECT_EQ(take(), P + "Entering KVXTessUSBDevice::Close, IRP_MJ_CLOSE\n" + P +
                          "Device connection previously terminated\n" + P +
                          "KVXTessUSBDevice::Close Status (0x00000000) 0x00000000\n" + P +
                          "Entering KVXTessUSBDevice::~KVXTessUSBDevice() (destructor)\n");
}

TEST_F(Portdrv, StopDisablesTheInterfaceAndHoldsReadsUntilTheNextStart)
{
    started();
    EXPECT_TRUE(boards[0]->interfaceEnabled());
    // The handle is closed before the stop; a read sent afterwards pends in the kit without
    // reaching the driver, the next start releases it to Read, and four bytes injected by the
    // board complete it.
    dev()->Dispatch(make(IRP_MJ_CLOSE));
    ASSERT_EQ(pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_FALSE(boards[0]->interfaceEnabled());
    take();
    KIrp& r = make(IRP_MJ_READ, 0, 64);
    r.ReadSize = 64;
    EXPECT_EQ(dev()->Dispatch(r), STATUS_PENDING);
    EXPECT_EQ(take(), "");  // held by the kit: the driver has not seen it
    ASSERT_EQ(pnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
    EXPECT_TRUE(boards[0]->interfaceEnabled());
    std::string t = take();
    EXPECT_NE(t.find(P + "Entering KVXTessUSBDevice::Read, IRP_MJ_READ\n" + P + "TotalSize=0x00000040 MaxSize=0x00010000\n"),
              std::string::npos) << t;
    boards[0]->inject("OK\r\n");
    ASSERT_TRUE(wait(r));
    EXPECT_EQ(r.Status(), STATUS_SUCCESS);
    EXPECT_EQ(r.Information(), 4u);
}

}  // namespace
