// The driver kit: trace format, the "Hwck" pool, registry keys, and the PnP
// and power policy by which KPnpDevice gates requests.
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "sys/portdrv/kit/KPnpDevice.h"
#include "sys/portdrv/kit/KPool.h"
#include "sys/portdrv/kit/KRegistryKey.h"
#include "sys/portdrv/kit/KTrace.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kdk;

namespace {

// Checks the driver kit's behaviour through its public calls: trace output, pool counting and
// forced failures, IRP buffers and one-time completion, the break hook, registry reads, and how
// KPnpDevice routes, holds or fails requests by PnP and power state. Capture, declared here,
// collects all debug output made during its lifetime into text, and its destructor detaches the
// listener so later output never reaches a freed object. FakePdo stands in for the lower device:
// it logs what is passed down and lets each test choose the start and interface results, while
// TestDevice logs every handler it reaches. KitPnp builds a fresh, uniquely named device for each
// test, and PolicyTable rebuilds it for every row by calling TearDown and SetUp itself.
struct Capture {
    std::string text;
    Capture() { kvplat::setDebugListener([](const char* t, void* c) { static_cast<Capture*>(c)->text += t; }, this); }
    ~Capture() { kvplat::setDebugListener(nullptr, nullptr); }
};

TEST(KitTrace, EveryLineLedByPrefixAndNumbersInEightHexDigits)
{
    Capture cap;
    KTrace t("KVXTessUSBDevice");
    // ULONG(0) prints as 0x00000000, padded to eight hex digits even when the value is zero.
    t << "Unit number = " << ULONG(0) << "\n";
    // The status prints as its 32-bit value in lowercase hex, and the UTF-16 literal comes out as
    // UTF-8, so é becomes the bytes c3 a9.
    t << "status " << STATUS_INSUFFICIENT_RESOURCES << "\n" << "Class Name: " << u"Ports\u00e9" << "\n";
    // A newline inside one string still ends the line, so "lines" gets a prefix of its own.
    t << "two\nlines\n";
    EXPECT_EQ(cap.text,
              "KVXTessUSBDevice: Unit number = 0x00000000\n"
              "KVXTessUSBDevice: status 0xc000009a\n"
              "KVXTessUSBDevice: Class Name: Ports\xc3\xa9\n"
              "KVXTessUSBDevice: two\n"
              "KVXTessUSBDevice: lines\n");
}

// Two completions tracing at once (a read and a write finishing together)
// each leave whole lines: a statement's pieces never mix with another's.
TEST(KitTrace, LinesOfTwoThreadsStayWhole)
{
    Capture cap;
    KTrace t("KVXTessUSBDevice");
    // Each iteration is one statement of three pieces, so with 2000 iterations per thread the
    // capture must split into exactly 4000 whole lines.
    auto run = [&t](const char* what, const char* tail) {
        for (int i = 0; i < 2000; ++i)
            t << what << ULONG(6) << tail;
    };
    std::thread a(run, "Read() got ", " bytes from USB\n");
    std::thread b(run, "Wrote ", " bytes to USB\n");
    a.join();
    b.join();
    // Walks the capture line by line; any line that is not exactly one of the two statements means
    // pieces from the two threads were interleaved.
    size_t reads = 0, writes = 0, at = 0;
    while (at < cap.text.size()) {
        const size_t end = cap.text.find('\n', at);
        // Text that ends without a newline would mean a statement was cut short.
        ASSERT_NE(end, std::string::npos);
        const std::string line = cap.text.substr(at, end - at);
        if (line == "KVXTessUSBDevice: Read() got 0x00000006 bytes from USB")
            ++reads;
        else if (line == "KVXTessUSBDevice: Wrote 0x00000006 bytes to USB")
            ++writes;
        else
            FAIL() << "mixed line: " << line;
        at = end + 1;
    }
    EXPECT_EQ(reads, 2000u);
    EXPECT_EQ(writes, 2000u);
}

TEST(KitPool, CountsZeroFillsAndFailsTheNthAllocation)
{
    // Resets the failure and statistics counters; live is then compared with this snapshot rather
    // than with zero.
    poolResetCounts();
    PoolStats before = poolStats();
    auto* a = static_cast<unsigned char*>(poolAllocate(64));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(a[i], 0) << i;
    // poolFailNth(n) fails the nth allocation counted from this call, and only once, so b is the
    // first allocation and c the second.
    poolFailNth(2);
    void* b = poolAllocate(8);   // 1st from now: succeeds
    void* c = poolAllocate(8);   // 2nd: fails
    void* d = poolAllocate(8);   // the failure is one-shot
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    // failed counts only c, because the forced failure does not repeat.
    EXPECT_EQ(poolStats().failed, 1u);
    poolFree(a);
    poolFree(b);
    poolFree(d);
    // Freeing the three blocks that succeeded brings live back to the snapshot; c is null and has
    // nothing to free.
    EXPECT_EQ(poolStats().live, before.live);
}

TEST(KitIrp, SystemBufferZeroFilledFromPoolAndFailureReported)
{
    // KIrp takes its system buffer from the pool, so live rises by one while an IRP exists and
    // must return to this value once both IRPs are gone.
    uint64_t live = poolStats().live;
    {
        KIrp irp(IRP_MJ_READ, 0, 64);
        ASSERT_TRUE(irp.ok());
        auto* p = static_cast<unsigned char*>(irp.BufferedReadDest());
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(p[i], 0);
        EXPECT_EQ(poolStats().live, live + 1);
        int runs = 0;
        irp.SetCompletion([&](KIrp&) { ++runs; });
        // Completing twice runs the completion routine once and keeps the first status; the
        // STATUS_UNSUCCESSFUL of the second call is dropped.
        irp.Complete(STATUS_SUCCESS);
        irp.Complete(STATUS_UNSUCCESSFUL);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(irp.Status(), STATUS_SUCCESS);
    }
    // The next allocation, the second IRP's buffer, fails, and ok() reports the failure.
    poolFailNth(1);
    {
        KIrp irp(IRP_MJ_READ, 0, 64);
        EXPECT_FALSE(irp.ok());
    }
    // An IRP whose buffer allocation failed leaves nothing allocated behind.
    EXPECT_EQ(poolStats().live, live);
}

TEST(KitBreak, DbgBreakPointCallsTheHookOnly)
{
    DbgBreakPoint();  // no hook: nothing happens
    int hits = 0;
    // The hook receives the context pointer given here; it is cleared right after, so the last
    // call counts nothing and no later code calls into this stack frame.
    setDbgBreakHook([](void* c) { ++*static_cast<int*>(c); }, &hits);
    DbgBreakPoint();
    setDbgBreakHook(nullptr, nullptr);
    DbgBreakPoint();
    EXPECT_EQ(hits, 1);
}

class KitRegistry : public kvtest::TempDirTest {};

TEST_F(KitRegistry, ParametersKeyOpenedNeverCreatedAndDwordRead)
{
    const std::string service = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\portdrv";
    {
        // Opening a missing Parameters key reports STATUS_OBJECT_NAME_NOT_FOUND, and the check
        // that follows shows the failed open did not create the key.
        KRegistryKey k(service, "Parameters");
        EXPECT_EQ(k.LastError(), STATUS_OBJECT_NAME_NOT_FOUND);
    }
    // The kernel-style path under \Registry\Machine names the same key as HKLM in the platform
    // registry.
    EXPECT_FALSE(kvplat::regKeyExists("HKLM\\System\\CurrentControlSet\\Services\\portdrv\\Parameters"));

    kvplat::RegKey w;
    ASSERT_TRUE(w.create("HKLM\\System\\CurrentControlSet\\Services\\portdrv\\Parameters"));
    ASSERT_TRUE(w.writeDword("BreakOnEntry", 1));
    ASSERT_TRUE(w.writeString("Text", "1"));

    // Key and value names match regardless of case: "parameters" and "breakonentry" find
    // Parameters and BreakOnEntry.
    KRegistryKey k(service, "parameters");
    ASSERT_EQ(k.LastError(), STATUS_SUCCESS);
    ULONG v = 7;
    EXPECT_EQ(k.QueryValue("breakonentry", &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 1u);
    v = 7;
    // A missing value and a string value both fail a DWORD query, and both leave the output at 7.
    EXPECT_FALSE(NT_SUCCESS(k.QueryValue("Missing", &v)));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(NT_SUCCESS(k.QueryValue("Text", &v)));
    EXPECT_EQ(v, 7u);
}

// --- PnP policy ---------------------------------------------------------

const std::string kGuid = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";

struct FakePdo : KPhysicalDevice {
    NTSTATUS startStatus = STATUS_SUCCESS;
    NTSTATUS registerStatus = STATUS_SUCCESS;
    bool enabled = false;
    std::vector<std::string>* log = nullptr;
    NTSTATUS CallDriver(KIrp& irp) override
    {
        if (log)
            log->push_back("down" + std::to_string(irp.MajorFunction()) + "." + std::to_string(irp.MinorFunction()));
        NTSTATUS s = (irp.MajorFunction() == IRP_MJ_PNP && irp.MinorFunction() == IRP_MN_START_DEVICE) ? startStatus
                                                                                                       : STATUS_SUCCESS;
        return irp.Complete(s);
    }
    // registerStatus lets a test make interface registration fail while the device is being
    // constructed.
    NTSTATUS RegisterInterface(const std::string&) override { return registerStatus; }
    NTSTATUS SetInterfaceState(const std::string&, bool on) override
    {
        // enabled holds the last interface state the device set, which is how tests observe
        // enabling and disabling.
        enabled = on;
        return STATUS_SUCCESS;
    }
    // Property queries always fail and report zero bytes.
    NTSTATUS GetProperty(DeviceProperty, void*, ULONG, ULONG* r) override
    {
        *r = 0;
        return STATUS_INVALID_DEVICE_REQUEST;
    }
};

// Each handler appends its name to log. Read sets Information to 5 so a test can tell it ran.
// SystemControl, DefaultPnp and DefaultPower pass the request to FakePdo, which adds its own down
// entry.
struct TestDevice : KPnpDevice {
    std::vector<std::string>& log;
    NTSTATUS startResult = STATUS_SUCCESS;
    int* destroyed;
    TestDevice(FakePdo* pdo, std::vector<std::string>& l, int* d) : KPnpDevice(pdo, kGuid), log(l), destroyed(d)
    {
        // Both policies are chosen in the constructor, so they apply from the device's first
        // request.
        SetPnpPolicy();
        SetPowerPolicy(false);
    }
    // destroyed counts destructor runs, so tests can check the object was deleted exactly once.
    ~TestDevice() override { ++*destroyed; }
    NTSTATUS Create(KIrp&) override { log.push_back("Create"); return STATUS_SUCCESS; }
    NTSTATUS Close(KIrp&) override { log.push_back("Close"); return STATUS_SUCCESS; }
    NTSTATUS Read(KIrp& i) override { log.push_back("Read"); i.SetInformation(5); return STATUS_SUCCESS; }
    NTSTATUS Write(KIrp&) override { log.push_back("Write"); return STATUS_SUCCESS; }
    NTSTATUS DeviceControl(KIrp&) override { log.push_back("DeviceControl"); return STATUS_SUCCESS; }
    NTSTATUS SystemControl(KIrp& i) override { log.push_back("SystemControl"); return PassDown(i); }
    NTSTATUS OnStartDevice(KIrp&) override { log.push_back("OnStartDevice"); return startResult; }
    NTSTATUS OnStopDevice(KIrp&) override { log.push_back("OnStopDevice"); return STATUS_SUCCESS; }
    NTSTATUS OnRemoveDevice(KIrp&) override { log.push_back("OnRemoveDevice"); return STATUS_SUCCESS; }
    NTSTATUS DefaultPnp(KIrp& i) override { log.push_back("DefaultPnp"); return PassDown(i); }
    NTSTATUS DefaultPower(KIrp& i) override { log.push_back("DefaultPower"); return PassPowerDown(i); }
    NTSTATUS OnDevicePowerUp(KIrp&) override { log.push_back("OnDevicePowerUp"); return STATUS_SUCCESS; }
    NTSTATUS OnDeviceSleep(KIrp&) override { log.push_back("OnDeviceSleep"); return STATUS_SUCCESS; }
};

// Joins the entries with commas and no leading comma, and gives "" for an empty log, matching the
// handlers column of PolicyRow.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (auto& x : v)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

class KitPnp : public ::testing::Test {
protected:
    FakePdo pdo;
    std::vector<std::string> log;
    int destroyed = 0;
    TestDevice* dev = nullptr;
    std::vector<std::unique_ptr<KIrp>> irps;

    void SetUp() override
    {
        // Every device gets a new name, because CreateDevice returns null for a name already
        // taken.
        static int n = 0;
        dev = CreateDevice<TestDevice>("KitPnpTest" + std::to_string(n++), &pdo, log, &destroyed);
        ASSERT_NE(dev, nullptr);
    }
    void TearDown() override
    {
        // Finishes whatever removal the test left undone. A device never removed, or only
        // surprise-removed, gets a remove request, then open handles are closed until the object
        // is destroyed; destroyed must end at exactly 1.
        if (!destroyed) {
            if (!dev->IsRemoved() || dev->IsSurpriseRemoved())
                send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
            while (!destroyed && dev->OpenHandles())
                send(IRP_MJ_CLOSE);
        }
        EXPECT_EQ(destroyed, 1);
    }
    KIrp& make(UCHAR major, UCHAR minor = 0)
    {
        // Reads get a 64-byte buffer. IRPs are kept behind unique_ptr, so references returned here
        // stay valid as more are made, until irps is cleared.
        irps.push_back(std::make_unique<KIrp>(major, minor, major == IRP_MJ_READ ? 64 : 0));
        return *irps.back();
    }
    NTSTATUS send(UCHAR major, UCHAR minor = 0) { return dev->Dispatch(make(major, minor)); }
    void apply(const std::string& ev)
    {
        // Each named event must succeed; if one fails, the row's setup is wrong and the test stops
        // there.
        if (ev == "start") ASSERT_EQ(send(IRP_MJ_PNP, IRP_MN_START_DEVICE), STATUS_SUCCESS);
        else if (ev == "open") ASSERT_EQ(send(IRP_MJ_CREATE), STATUS_SUCCESS);
        else if (ev == "close") ASSERT_EQ(send(IRP_MJ_CLOSE), STATUS_SUCCESS);
        else if (ev == "querystop") ASSERT_EQ(send(IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
        else if (ev == "stop") ASSERT_EQ(send(IRP_MJ_PNP, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
        else if (ev == "queryremove") ASSERT_EQ(send(IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
        else if (ev == "surprise") ASSERT_EQ(send(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
        else FAIL() << ev;
    }
};

// One scenario: events applied to a fresh device, then one request with its expected status and
// the handlers it reached.
struct PolicyRow {
    const char* name;
    std::vector<std::string> setup;
    UCHAR major;
    UCHAR minor;
    NTSTATUS status;
    const char* handlers;  // what the driver saw of the request
};

TEST_F(KitPnp, PolicyTable)
{
    // Reads, writes and ioctls are held with STATUS_PENDING before start and while a stop or
    // remove is pending. Query stop and query remove fail busy while a handle is open. After
    // surprise removal, every request except close fails with STATUS_DELETE_PENDING. Create works
    // before start.
    const PolicyRow rows[] = {
        {"read before first start is held", {}, IRP_MJ_READ, 0, STATUS_PENDING, ""},
        {"read when started", {"start"}, IRP_MJ_READ, 0, STATUS_SUCCESS, "Read"},
        {"write when started", {"start"}, IRP_MJ_WRITE, 0, STATUS_SUCCESS, "Write"},
        {"ioctl when started", {"start"}, IRP_MJ_DEVICE_CONTROL, 0, STATUS_SUCCESS, "DeviceControl"},
        {"read while stop pending", {"start", "querystop"}, IRP_MJ_READ, 0, STATUS_PENDING, ""},
        {"read while stopped", {"start", "querystop", "stop"}, IRP_MJ_WRITE, 0, STATUS_PENDING, ""},
        {"read while remove pending", {"start", "queryremove"}, IRP_MJ_READ, 0, STATUS_PENDING, ""},
        {"query stop with a handle open", {"start", "open"}, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, STATUS_DEVICE_BUSY, ""},
        {"query remove with a handle open", {"start", "open"}, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, STATUS_DEVICE_BUSY, ""},
        {"query stop, no handle", {"start"}, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS, "down27.5"},
        {"query remove, no handle", {"start"}, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, STATUS_SUCCESS, "down27.1"},
        {"stop runs OnStopDevice and goes down", {"start", "querystop"}, IRP_MJ_PNP, IRP_MN_STOP_DEVICE, STATUS_SUCCESS, "OnStopDevice,down27.4"},
        {"stop before start is not passed down", {}, IRP_MJ_PNP, IRP_MN_STOP_DEVICE, STATUS_SUCCESS, "OnStopDevice"},
        {"device relations go to DefaultPnp", {"start"}, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, STATUS_SUCCESS, "DefaultPnp,down27.7"},
        {"unknown minor goes to DefaultPnp", {"start"}, IRP_MJ_PNP, 14, STATUS_SUCCESS, "DefaultPnp,down27.14"},
        {"WMI goes to SystemControl", {"start"}, IRP_MJ_SYSTEM_CONTROL, 0, STATUS_SUCCESS, "SystemControl,down23.0"},
        {"query power goes to DefaultPower", {"start"}, IRP_MJ_POWER, IRP_MN_QUERY_POWER, STATUS_SUCCESS, "DefaultPower,down22.3"},
        {"create after surprise removal", {"start", "surprise"}, IRP_MJ_CREATE, 0, STATUS_DELETE_PENDING, ""},
        {"read after surprise removal", {"start", "open", "surprise"}, IRP_MJ_READ, 0, STATUS_DELETE_PENDING, ""},
        {"ioctl after surprise removal", {"start", "open", "surprise"}, IRP_MJ_DEVICE_CONTROL, 0, STATUS_DELETE_PENDING, ""},
        {"power after surprise removal", {"start", "surprise"}, IRP_MJ_POWER, IRP_MN_QUERY_POWER, STATUS_DELETE_PENDING, ""},
        {"WMI after surprise removal", {"start", "surprise"}, IRP_MJ_SYSTEM_CONTROL, 0, STATUS_DELETE_PENDING, ""},
        {"PnP after surprise removal", {"start", "surprise"}, IRP_MJ_PNP, IRP_MN_QUERY_DEVICE_RELATIONS, STATUS_DELETE_PENDING, ""},
        {"close after surprise removal", {"start", "open", "surprise"}, IRP_MJ_CLOSE, 0, STATUS_SUCCESS, "Close"},
        {"create before start", {}, IRP_MJ_CREATE, 0, STATUS_SUCCESS, "Create"},
    };
    for (const PolicyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new device: the previous one is removed and destroyed, the fake
        // PDO is reset, and a new device is made.
        TearDown();
        irps.clear();
        log.clear();
        destroyed = 0;
        pdo = FakePdo();
        SetUp();
        for (auto& ev : row.setup)
            apply(ev);
        // The PDO logs only from here on, and log is cleared, so handlers shows just what the
        // row's request caused and none of its setup.
        pdo.log = &log;
        log.clear();
        EXPECT_EQ(send(row.major, row.minor), row.status);
        EXPECT_EQ(joined(log), row.handlers);
        // Unhooked so the next row's setup and teardown don't log into this row.
        pdo.log = nullptr;
    }
}

TEST_F(KitPnp, HeldReadsRunAfterStartOrCompleteCancelled)
{
    KIrp& a = make(IRP_MJ_READ);
    KIrp& b = make(IRP_MJ_READ);
    EXPECT_EQ(dev->Dispatch(a), STATUS_PENDING);
    EXPECT_EQ(dev->Dispatch(b), STATUS_PENDING);
    EXPECT_EQ(dev->HeldRequests(), 2u);
    // Cancelling a held IRP completes it with STATUS_CANCELLED and no data, and leaves the other
    // held IRP untouched.
    b.Cancel();
    EXPECT_TRUE(b.IsComplete());
    EXPECT_EQ(b.Status(), STATUS_CANCELLED);
    EXPECT_EQ(b.Information(), 0u);
    EXPECT_FALSE(a.IsComplete());
    // Starting releases the remaining held read through Read, so Information is 5 and the log
    // shows the start and then the read.
    apply("start");
    EXPECT_TRUE(a.IsComplete());
    EXPECT_EQ(a.Status(), STATUS_SUCCESS);
    EXPECT_EQ(a.Information(), 5u);
    EXPECT_EQ(joined(log), "OnStartDevice,Read");
}

TEST_F(KitPnp, HeldReadsFailDeletePendingOnSurpriseRemoval)
{
    apply("start");
    apply("querystop");
    KIrp& a = make(IRP_MJ_READ);
    EXPECT_EQ(dev->Dispatch(a), STATUS_PENDING);
    // A read held while a stop is pending does not stay held when surprise removal arrives; it
    // fails with STATUS_DELETE_PENDING.
    apply("surprise");
    EXPECT_EQ(a.Status(), STATUS_DELETE_PENDING);
}

TEST_F(KitPnp, StartFailureLeavesDeviceNotStartedAndInterfaceDisabled)
{
    // The lower device's start failure is returned as the result and OnStartDevice is never
    // called.
    pdo.startStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(send(IRP_MJ_PNP, IRP_MN_START_DEVICE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(joined(log), "");  // OnStartDevice not called
    EXPECT_FALSE(dev->IsStarted());

    pdo.startStatus = STATUS_SUCCESS;
    // Now the lower start succeeds but OnStartDevice fails: the device stays not started and its
    // interface is not enabled.
    dev->startResult = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(send(IRP_MJ_PNP, IRP_MN_START_DEVICE), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(joined(log), "OnStartDevice");
    EXPECT_FALSE(dev->IsStarted());
    EXPECT_FALSE(pdo.enabled);
}

TEST_F(KitPnp, InterfaceFollowsStartStopAndRemoval)
{
    EXPECT_FALSE(pdo.enabled);
    apply("start");
    EXPECT_TRUE(pdo.enabled);
    apply("querystop");
    apply("stop");
    EXPECT_FALSE(pdo.enabled);
    apply("start");
    EXPECT_TRUE(pdo.enabled);
    apply("surprise");
    EXPECT_TRUE(pdo.enabled);  // stays until the removal
    // Only the remove request disables the interface.
    send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    EXPECT_FALSE(pdo.enabled);
}

TEST_F(KitPnp, RemovalWithHandleOpenKeepsObjectUntilClose)
{
    std::string name = dev->DeviceName().substr(8);
    apply("start");
    apply("open");
    apply("surprise");
    // With a handle open, removal deletes the device object but keeps the C++ object alive until
    // the last close.
    EXPECT_EQ(send(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_FALSE(devobj::exists(name));  // device object deleted
    EXPECT_EQ(destroyed, 0);             // the object lives on for the handle
    EXPECT_EQ(send(IRP_MJ_CLOSE), STATUS_SUCCESS);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(joined(log), "OnStartDevice,Create,OnRemoveDevice,Close");
}

TEST_F(KitPnp, SleepThenReadPowersUpBeforeDispatch)
{
    apply("start");
    // A device set-power request to D3 puts the device to sleep through OnDeviceSleep.
    KIrp& p = make(IRP_MJ_POWER, IRP_MN_SET_POWER);
    p.powerType = PowerType::Device;
    p.powerState = PowerDeviceD3;
    EXPECT_EQ(dev->Dispatch(p), STATUS_SUCCESS);
    EXPECT_EQ(dev->DevicePowerState(), PowerDeviceD3);
    // The read finds the device in D3 and brings it back to D0 through OnDevicePowerUp before Read
    // runs.
    EXPECT_EQ(send(IRP_MJ_READ), STATUS_SUCCESS);
    EXPECT_EQ(dev->DevicePowerState(), PowerDeviceD0);
    EXPECT_EQ(joined(log), "OnStartDevice,OnDeviceSleep,OnDevicePowerUp,Read");
}

TEST(KitDevice, CreationFailsOnTakenNameOrPoolAndConstructionOnRegistration)
{
    FakePdo pdo;
    std::vector<std::string> log;
    int destroyed = 0;
    uint64_t live = poolStats().live;
    auto* a = CreateDevice<TestDevice>("KitDup", &pdo, log, &destroyed);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->DeviceName(), "\\Device\\KitDup");
    // Reusing the name while a is still alive makes creation fail.
    EXPECT_EQ(CreateDevice<TestDevice>("KitDup", &pdo, log, &destroyed), nullptr);
    DestroyDevice(a);
    EXPECT_FALSE(devobj::exists("KitDup"));
    // When the first pool allocation fails, creation returns null and leaves no device object
    // behind.
    poolFailNth(1);
    EXPECT_EQ(CreateDevice<TestDevice>("KitDup", &pdo, log, &destroyed), nullptr);
    EXPECT_FALSE(devobj::exists("KitDup"));

    // A failed interface registration still returns an object, and the failure shows up in
    // ConstructorStatus as STATUS_INSUFFICIENT_RESOURCES.
    pdo.registerStatus = STATUS_UNSUCCESSFUL;
    auto* b = CreateDevice<TestDevice>("KitDup", &pdo, log, &destroyed);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ConstructorStatus(), STATUS_INSUFFICIENT_RESOURCES);
    DestroyDevice(b);
    // destroyed reaches 2 from a and b alone; the attempt that failed on the pool never ran a
    // TestDevice destructor.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(poolStats().live, live);
}

}  // namespace
