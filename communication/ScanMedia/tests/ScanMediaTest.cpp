// The scan media against the simulated instruments, the oracle and the
// scan-watch thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/PropertyQuery.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/ScanMedia/ScanOracle.h"
#include "communication/ScanMedia/ScanSubject.h"
#include "platform/DeviceRegistry.h"
#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "sim/lumetra2e/SimLumetra2e.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

namespace {

// Waits (generously) until the condition holds.
template <typename F>
bool waitFor(F done, int limitMs = 60000) {
    // The condition is polled every 5 ms, limitMs/5 times (12000 for the default limit). The last
    // check after the loop catches a condition that became true during the final sleep.
    for (int i = 0; i < limitMs / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class Media : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        devinfo::RegisterDeviceInfoClasses();
        // A short request timeout keeps each probe of a silent port brief.
        devquery::SetRequestTimeout(2.0);
        tree = std::make_unique<DeviceInfoTree>();
        tree->Reset();
    }
    void TearDown() override {
        tree.reset();
        // The variable is cleared so one test's choice of library does not carry over to the next.
        unsetenv("KV_NIDAQ_LIBRARY");
        TempDirTest::TearDown();
    }

    // Runs one medium's scan to its end.
    void scan(ScanMediaInfo& medium, int query = 0) {
        medium.setEnabled(1);
        medium.setQueryFlag(query);
        ASSERT_EQ(medium.start(tree.get()), 1);
        ASSERT_TRUE(waitFor([&] { return medium.isDone() != 0; }));
        // Joining the worker after isDone makes the body's last writes visible before the progress
        // is read. That progress is 100, as set by WorkerBody.
        medium.stopWorker();
        EXPECT_EQ(medium.getProgress(), 100);
    }

    // "<name>|<serial>|<busy>" of every device, in walk order.
    std::vector<std::string> devices() {
        std::vector<std::string> out;
        // Only nodes that carry a record are listed.
        for (DeviceInfoNode* n = tree->Walk(1, 1); n; n = tree->Walk(0, 1))
            if (DeviceInfo* r = n->GetRecord())
                out.push_back(std::string(r->Block().name) + "|" + r->Block().serialNumber + "|" +
                              std::to_string(r->Block().busy));
        return out;
    }

    std::unique_ptr<DeviceInfoTree> tree;
};

TEST_F(Media, UsbNumbersDevicesPerInterfaceClass) {
    kvsim::SimCyclerOptions o1, o2;
    o1.orbelSerial = "ORB00001";
    o2.orbelSerial = "ORB00002";
    kvsim::SimCycler c1(o1), c2(o2);
    kvsim::SimCyclerUsb u1(c1), u2(c2);
    ASSERT_EQ(u1.start(file("tessel0")), 0u);
    ASSERT_EQ(u2.start(file("tessel1")), 0u);
    kvsim::ScanBoard board(0x4200);
    board.setTimeScale(0.001);
    kvsim::ScanBoardServer server(board);
    ASSERT_EQ(server.startUsb(file("board0")), 0u);
    // A Lumetra2e interface nobody serves: listed, busy.
    ASSERT_TRUE(kvplat::addDeviceInterface(ScanMediaUSB::kLumetra2eClass, file("nothing")));

    ScanMediaUSB usb;
    EXPECT_STREQ(usb.getName(), "Univeral Serial Bus - USB");
    // The three settings rows come from the medium's fixed table, independent of which devices are
    // attached.
    EXPECT_EQ(usb.getSettings()->GetRecordCount(), 3u);
    scan(usb);
    EXPECT_EQ(devices(), (std::vector<std::string>{"HXC-510 : USB: 1|B00002|0", "HXC-510 : USB: 0|B00001|0",
                                                   "KVX Lumetra2e (Device Busy)|DEVICE BUSY|1",
                                                   "KVX Petilux : USB: 0|012345|0"}));
}

TEST_F(Media, SerialScansOnlyMappedPortsMarkedForScanning) {
    kvsim::SimCyclerOptions o;
    o.identification = "KV,HXC-200,4711,1.2";
    kvsim::SimCycler cycler(o);
    kvsim::SimCyclerPty pty(cycler);
    // The pty mapped to 3 appears as COM3. The medium built below finds ports 3, 5 and 7 in that
    // order.
    ASSERT_TRUE(pty.mapTo(3));
    kvsim::PtyPeer silent;
    ASSERT_TRUE(silent.mapTo(5));
    silent.start();
    kvsim::PtyPeer skipped;
    ASSERT_TRUE(skipped.mapTo(7));
    skipped.setDefaultReply("KV,HXC-999,1,1\r\n");
    skipped.start();

    ScanMediaSerial serial;
    SimpleRelationalTable* table = serial.getSettings();
    ASSERT_EQ(table->GetRecordCount(), 3u);
    std::string port, flag;
    table->GetRecord(2)->GetValueAsText(port, 0);
    table->GetRecord(2)->GetValueAsText(flag, 1);
    EXPECT_EQ(port, "7");
    EXPECT_EQ(flag, "TRUE");
    char no[] = "FALSE";
    // Record 2 is COM7. Clearing its Scan Port after the table is built keeps that port out of the
    // scan.
    ASSERT_EQ(table->GetRecord(2)->SetValueFromText(no, 1), 1);

    scan(serial);
    // COM5 did not answer: nothing; COM7 was not asked.
    EXPECT_EQ(devices(), (std::vector<std::string>{"HXC-200 : RS232: 3|B00042|0"}));
    EXPECT_FALSE(silent.requests().empty());
    EXPECT_TRUE(skipped.requests().empty());
    // Type 1 is not a serial device, so the probe is refused and sets kErrArgument.
    EXPECT_EQ(serial.probePort(1, 3), nullptr);
    EXPECT_EQ(serial.getError().GetCode(), devinfo::kErrArgument);
}

TEST_F(Media, IpcListsApplicationsBehindShares) {
    // The process id makes the queue name unique to this test run.
    const std::string queue = "LT2E" + std::to_string(getpid());
    kvsim::Lt2eOptions lo;
    lo.connection = "ipc;16384;" + queue;
    lo.filesFolder = dir();
    kvsim::SimLumetra2e app(lo);
    std::string why;
    ASSERT_TRUE(app.start(&why)) << why;

    IPCInterface binding("./sharehub.dll", 0);
    IPCFunctions* f = binding.GetFunctions();
    ASSERT_NE(f, nullptr);
    // This queue has key 0, so the scan skips it.
    ASSERT_EQ(f->CreateMsgQ("NoKey", "kvtest.nokey", 1024, 0), 0);
    // The Held queue is given an attached process below, so it is listed as busy and never
    // queried.
    ASSERT_EQ(f->CreateMsgQ("Held", "kvtest.held", 1024, 4242), 0);
    ShareEntry e = {};
    // The logger drain's queue (made when the library's logger client
    // started) is marked held too, so the scan does not wait on it.
    for (int32_t rc = f->GetFirstShare(&e); rc == 0; rc = f->GetNextShare(&e)) {
        if (std::strcmp(e.queueName, "Held") != 0 && std::strcmp(e.queueName, "Logger") != 0) continue;
        e.attachedPid = 4243;
        ASSERT_EQ(f->SetShareAttachedPID(&e), 0);
    }
    // The live application is queried, so it gets a longer timeout.
    devquery::SetRequestTimeout(30.0);

    ScanMediaIPC ipc;
    EXPECT_STREQ(ipc.getName(), "IPC");
    // Scanning with the query flag on makes the unattached application have its tree fetched.
    scan(ipc, 1);
    const std::string key = std::to_string(getpid());
    // The "Logger" queue: an application too, left out here.
    std::vector<std::string> found = devices();
    std::erase_if(found, [](const std::string& d) { return d.rfind("Logger : IPC:", 0) == 0; });
    EXPECT_EQ(found, (std::vector<std::string>{"Held : IPC: 4242|4242|1",
                                                   queue + " : IPC: " + key + "|LT2E-0007|0"}));
    DeviceInfoNode* held = tree->FindDevice("Held : IPC: 4242");
    ASSERT_NE(held, nullptr);
    // A busy application is not queried, so no tree is cached for it.
    EXPECT_EQ(held->GetRecord()->TreeCached(), 0);
    DeviceInfoNode* served = tree->FindDevice((queue + " : IPC: " + key).c_str());
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->GetRecord()->TreeCached(), 1) << served->GetRecord()->GetError().GetText();
    EXPECT_NE(served->GetRecord()->Tree().FindNode("Plate Read"), nullptr);
    f->RemoveMsgQ("NoKey", 0);
    f->RemoveMsgQ("Held", 4242);
}

TEST_F(Media, DataAcquisitionBoardOfTheSimulatedCard) {
    // The driver library is chosen through the environment before the medium's Acquire loads it.
    setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
    {
        // When this scope ends, its medium drops the last driver reference and the library closes.
        // The second medium therefore loads it again with the new board file.
        ScanMediaDAQ daq;
        EXPECT_EQ(daq.driverUsable(), 1);
        scan(daq);
        EXPECT_EQ(devices(), std::vector<std::string>{"National Instruments : NiDAQ: 1|1|0"});
        EXPECT_EQ(tree->DeviceListText(), "0:1;0;5;National Instruments : NiDAQ: 1;KVX NiDAQ based QPX;1;b;V;a\n");
    }
    // A card whose device calls fail: nothing.
    std::filesystem::create_directories(std::string(getenv("KV_SIM_ROOT")) + "/nidaq");
    kvtest::writeFile(std::string(getenv("KV_SIM_ROOT")) + "/nidaq/board.txt", "nodevice\n");
    tree->Reset();
    ScanMediaDAQ daq;
    scan(daq);
    EXPECT_TRUE(devices().empty());
}

TEST_F(Media, DataAcquisitionWithoutItsLibraryFindsNothing) {
    // With a library path that does not exist, the driver is not usable, so the scan ends at once
    // with an empty tree.
    setenv("KV_NIDAQ_LIBRARY", file("no-such-library.so").c_str(), 1);
    ScanMediaDAQ daq;
    EXPECT_EQ(daq.driverUsable(), 0);
    EXPECT_STREQ(daq.getName(), "National Instruments");
    scan(daq);
    EXPECT_TRUE(devices().empty());
}

// A medium whose scan runs until it is asked to stop.
class EndlessMedium : public ScanMediaInfo {
public:
    // The medium kind is used only for the medium's name and kind.
    EndlessMedium() : ScanMediaInfo(devinfo::kKindGpib) {}
    ~EndlessMedium() override { stopWorker(); }
    void scan(DeviceInfoTree*) override {
        started = true;
        while (!stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*left)++;
    }
    int buildSettings() override { return 1; }
    std::atomic<bool> started{false};
    // The count lives outside the medium, so the test can still read it after the medium is
    // destroyed.
    std::shared_ptr<std::atomic<int>> left = std::make_shared<std::atomic<int>>(0);
};

TEST_F(Media, DestroyingAMediumStopsAndJoinsItsWorker) {
    auto medium = std::make_unique<EndlessMedium>();
    auto left = medium->left;
    ASSERT_EQ(medium->start(tree.get()), 1);
    ASSERT_TRUE(waitFor([&] { return medium->started.load(); }));
    // The scan never finishes on its own, so the medium reports not done while its worker runs.
    EXPECT_EQ(medium->isDone(), 0);
    // A new start stops the running worker first.
    ASSERT_EQ(medium->start(tree.get()), 1);
    // The second start stopped and joined the first worker, whose scan body had run to its end.
    EXPECT_EQ(left->load(), 1);
    medium.reset();
    // Destroying the medium stops the second worker through its destructor.
    EXPECT_EQ(left->load(), 2);

    // A serial scan cut short while it waits on a silent port.
    kvsim::PtyPeer silent;
    ASSERT_TRUE(silent.mapTo(4));
    silent.start();
    auto serial = std::make_unique<ScanMediaSerial>();
    serial->setEnabled(1);
    ASSERT_EQ(serial->start(tree.get()), 1);
    // The medium is destroyed while its probe waits on the silent port. No record is filed and the
    // destructor returns.
    ASSERT_TRUE(waitFor([&] { return !silent.requests().empty(); }));
    serial.reset();
    EXPECT_TRUE(devices().empty());
}

TEST_F(Media, OracleWithNoMediumEnabledCompletesAtOnce) {
    ScanOracle oracle;
    // Media are disabled by default, so building the oracle records no error.
    EXPECT_EQ(oracle.getError().GetCode(), 0u);
    ASSERT_EQ(oracle.mediaCount(), 4);
    EXPECT_EQ(oracle.medium(0)->getKind(), 0);
    EXPECT_EQ(oracle.medium(1)->getKind(), 1);
    EXPECT_EQ(oracle.medium(2)->getKind(), 3);
    EXPECT_EQ(oracle.medium(3)->getKind(), 5);
    EXPECT_EQ(oracle.medium(4), nullptr);
    EXPECT_EQ(oracle.isIdle(), 1);
    ASSERT_EQ(oracle.start(), 1);
    // With nothing enabled, the first step completes the tree and leaves the progress at 0.
    EXPECT_EQ(oracle.step(), 1);
    EXPECT_EQ(oracle.getProgress(), 0);
    EXPECT_EQ(oracle.isIdle(), 1);
    EXPECT_EQ(oracle.getTree()->NodeCount(), 5u);
}

TEST_F(Media, SettingsTablesOfTheMedia) {
    ScanOracle oracle;
    auto rows = [&](int medium) {
        std::vector<std::string> out;
        SimpleRelationalTable* t = oracle.medium(medium)->getSettings();
        std::string header;
        // Each column is shown as name/type code, with "e" added when the column is editable.
        for (uint32_t c = 0; c < t->GetFields()->GetCount(); ++c)
            header += std::string(c ? "|" : "") + t->GetFields()->GetField(c)->GetName() + "/" +
                      std::to_string(t->GetFields()->GetField(c)->GetType()) +
                      (t->GetFields()->GetField(c)->IsEditable() ? "e" : "");
        out.push_back(header);
        for (uint32_t r = 0; r < t->GetRecordCount(); ++r) {
            std::string line;
            for (uint32_t c = 0; c < t->GetFields()->GetCount(); ++c) {
                std::string v;
                t->GetRecord(r)->GetValueAsText(v, c);
                line += (c ? "|" : "") + v;
            }
            out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(rows(0), (std::vector<std::string>{"Device Name/13|GUID/13",
                                                 "ThermalCycler|0699b727-8ce0-4abe-9db9cf6387538748",
                                                 "Harwick/Belmoor|0699b727-8ce0-4abe-9db9cf6387538749",
                                                 "Lumetra2e|961fa126-c93b-4b96-b0a0004cd3a5987e"}));
    // No COM port is mapped in this test, so the serial table has only its header.
    EXPECT_EQ(rows(1), std::vector<std::string>{"Serial Port/5|Scan Port/8e"});  // no COM port mapped
    EXPECT_EQ(rows(2), (std::vector<std::string>{"IPC Interface/13", "./sharehub.dll"}));
    // Only the header of the DAQ table is checked.
    EXPECT_EQ(rows(3).front(), "National Instruments Device/13");
}

TEST_F(Media, OracleReportsProgressUntilEveryEnabledMediumIsDone) {
    setenv("KV_NIDAQ_LIBRARY", file("no-such-library.so").c_str(), 1);
    kvsim::PtyPeer silent;
    // Mapping a silent peer to port 6 keeps the serial scan waiting on it.
    ASSERT_TRUE(silent.mapTo(6));
    silent.start();
    ScanOracle oracle;
    oracle.medium(1)->setEnabled(1);  // serial: waits on the silent port
    oracle.medium(3)->setEnabled(1);  // data acquisition: done at once
    ASSERT_EQ(oracle.start(), 1);
    EXPECT_EQ(oracle.isIdle(), 0);
    ASSERT_TRUE(waitFor([&] { return oracle.medium(3)->isDone() != 0; }));
    // The serial scan may already be done, so the in-progress check runs only while it still
    // waits. The finished DAQ medium alone contributes 100 of 200.
    if (!oracle.medium(1)->isDone()) {
        EXPECT_EQ(oracle.step(), 0);
        EXPECT_EQ(oracle.getError().GetCode(), devinfo::kErrStillScanning);
        EXPECT_GE(oracle.getProgress(), 50);  // the mean of the two media
    }
    // Completion resets the oracle's progress to 0 and returns it to idle.
    ASSERT_TRUE(waitFor([&] { return oracle.step() == 1; }));
    EXPECT_EQ(oracle.getProgress(), 0);
    EXPECT_EQ(oracle.isIdle(), 1);
}

// Records the events it is told of.
class Recorder : public ScanObserver {
public:
    void Update(ScanSubject*, int event, void*) override {
        // Updates arrive from the scan-watch thread as well as from the test, so the list is
        // guarded.
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    std::mutex lock;
    std::vector<int> events;
};

TEST_F(Media, ControllerStartsOnEventTwoAndTheWatcherReportsTheEnd) {
    setenv("KV_NIDAQ_LIBRARY", file("no-such-library.so").c_str(), 1);
    ScanSubject subject;
    ScanController controller(&subject);
    Recorder first, second;
    // The controller is attached first, so it handles the start event before the recorders hear of
    // it.
    subject.Attach(&controller);
    subject.Attach(&first);
    subject.Attach(&first);  // once only
    subject.Attach(&second);
    // The controller ignores event 1. The recorders each log it once, the duplicate attach having
    // been dropped.
    subject.Notify(scanevent::kChanged);
    EXPECT_EQ(first.seen(), std::vector<int>{1});

    ScanOracle* oracle = subject.GetOracle();
    oracle->medium(3)->setEnabled(1);
    subject.Notify(scanevent::kStartScan, oracle);
    // At least three events are expected: the first change, the start, and the watcher's final
    // change. The wait ends only after scanning_ has been cleared.
    ASSERT_TRUE(waitFor([&] { return controller.IsScanning() == 0 && first.seen().size() >= 3; }));
    // Event 2 once, the watcher's reports around it: woken by the controller
    // (attached first), it may report, even to the end, before the later
    // observers hear of the start.
    const std::vector<int> seen = first.seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()) - 1);
    EXPECT_EQ(second.seen(), seen);
    EXPECT_EQ(oracle->isIdle(), 1);

    subject.Detach(&second);
    subject.Notify(scanevent::kChanged);
    // After it is detached, the second recorder no longer receives events.
    EXPECT_EQ(second.seen().size(), seen.size());
    subject.Detach(&first);
    subject.Detach(&controller);
}

}  // namespace
