// The device classes against the simulated instruments: how each is opened,
// identified and handed to the terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/PropertyQuery.h"
#include "platform/DeviceRegistry.h"
#include "platform/ProgramStart.h"
#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "testkit/TempDir.h"

namespace {

using Classes = kvtest::TempDirTest;

// Records the program starts instead of starting anything; refuses them
// once `refuse` is set. Installed as the process's starter while it lives.
class RecordedStarts : public kvplat::ProgramStarter {
public:
    std::vector<kvplat::ProgramStart> starts;
    bool refuse = false;

    // Records the request and returns its 1-based position as the handle; once refuse is set it
    // returns -1 with "refused" and records nothing.
    int64_t start(const kvplat::ProgramStart& request, std::string* error) override {
        if (refuse) {
            if (error) *error = "refused";
            return -1;
        }
        starts.push_back(request);
        return int64_t(starts.size());
    }
    kvplat::ProgramResult wait(int64_t, int) override { return {}; }
    bool kill(int64_t, bool) override { return false; }
};

class InstalledStarter {
public:
    // Saves the process's current starter before installing the new one; the destructor puts it
    // back for later tests.
    explicit InstalledStarter(std::shared_ptr<kvplat::ProgramStarter> s) : previous_(kvplat::programStarter()) {
        kvplat::setProgramStarter(std::move(s));
    }
    ~InstalledStarter() { kvplat::setProgramStarter(previous_); }

private:
    std::shared_ptr<kvplat::ProgramStarter> previous_;
};

// Queries a record of the class on (kind, number) as a scan does; the result.
int scanQuery(DeviceInfo& r, int number) {
    // Takes the scan's block, then calls setInfo with queryFlag 1, so the record queries the
    // device as in a scan.
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(number);
    return r.setInfo(&b, 1);
}

TEST_F(Classes, TesselIdentificationAndSerialReplies) {
    struct Case {
        const char* what;
        const char* idn;    // the "*idn?" answer ("": the simulator's own)
        const char* orbel;  // the "asn?" answer
        const char* name;
        const char* serial;
    };
    // The expected serials show the "asn?" answer with its first two characters dropped, a
    // one-character answer kept whole, and ';' turned into a blank.
    const Case cases[] = {
        {"model up to the comma", "KV,HXC-200,4711,1.2", "ORB00042", "HXC-200 : RS232: 3", "B00042"},
        {"model up to the blank", "KV HXC-510 V1", "AB12345", "HXC-510 : RS232: 3", "12345"},
        {"no HXC- in the answer", "ACME THERMO 9", "AB12345", "KVX Tessel (Generic) : RS232: 3", "12345"},
        {"a one-character serial", "KV,HXC-200,1,1", "7", "HXC-200 : RS232: 3", "7"},
        {"a serial with a list separator", "KV,HXC-200,1,1", "XXab;cd", "HXC-200 : RS232: 3", "ab cd"},
    };
    for (const Case& c : cases) {
        kvsim::SimCyclerOptions o;
        o.identification = c.idn;
        o.orbelSerial = c.orbel;
        kvsim::SimCycler cycler(o);
        kvsim::SimCyclerPty pty(cycler);
        // Maps the simulator's pty to serial port 3, which is why every expected name ends in
        // "RS232: 3".
        ASSERT_TRUE(pty.mapTo(3));
        TesselInfo r(devinfo::kKindSerial);
        EXPECT_EQ(scanQuery(r, 3), 1) << c.what << ": " << r.GetError().GetText();
        EXPECT_STREQ(r.Block().name, c.name) << c.what;
        EXPECT_STREQ(r.Block().serialNumber, c.serial) << c.what;
        EXPECT_EQ(r.Block().busy, 0) << c.what;
    }
}

TEST_F(Classes, TesselOnAPortWithoutADevice) {
    TesselInfo r(devinfo::kKindSerial);
    // Nothing is mapped to port 9: the query fails with 3002, and the record is marked busy with
    // the busy texts.
    EXPECT_EQ(scanQuery(r, 9), 0);
    EXPECT_EQ(r.GetError().GetCode(), devinfo::kErrNotOpened);
    EXPECT_STREQ(r.Block().name, "KVX Tessel (Device Busy) : RS232: 9");
    EXPECT_EQ(r.Block().busy, 1);
    EXPECT_STREQ(r.Block().serialNumber, "DEVICE BUSY");

    // A Tessel record built for the TCP kind has no link, so open returns null with error 2.
    TesselInfo tcp(devinfo::kKindTcp);  // no link for this kind
    EXPECT_EQ(tcp.open(), nullptr);
    EXPECT_EQ(tcp.GetError().GetCode(), devinfo::kErrArgument);
}

TEST_F(Classes, ControllerBoardInBothPersonalities) {
    struct Case {
        unsigned personality;
        const char* name;
        const char* serial;
    };
    // "a#:00012345" gives the text from five bytes after "a#:"; the Vireo4
    // adds ":" and its "m#?" answer from the fourth character on.
    const Case cases[] = {{0x4200, "KVX Petilux : USB: 0", "012345"},
                          {0x4400, "KVX Vireo4 : USB: 0", "012345:PX004711"}};
    for (const Case& c : cases) {
        kvsim::ScanBoard board(c.personality);
        board.setTimeScale(0.001);
        kvsim::ScanBoardServer server(board);
        // Each personality gets its own device file in the temporary folder, and 0 means the
        // server started.
        ASSERT_EQ(server.startUsb(file("board" + std::to_string(c.personality))), 0u);
        HarwickBelmoorInfo r(devinfo::kKindUsb);
        EXPECT_EQ(scanQuery(r, 0), 1) << r.GetError().GetText();
        EXPECT_STREQ(r.Block().name, c.name);
        EXPECT_STREQ(r.Block().serialNumber, c.serial);
        EXPECT_EQ(r.Block().busy, 0);
        EXPECT_EQ(r.Block().secondId, 0);
        server.stop();
        // Removes the board's interface so the next case starts without it.
        kvplat::removeDeviceInterface(kvsim::kScanBoardClass, file("board" + std::to_string(c.personality)));
    }
}

TEST_F(Classes, BoardOfAnotherKindIsNotIdentified) {
    kvsim::SimUsbBoard board(kvsim::SimUsbBoard::Mode::Scripted);
    // The scripted reply reports a personality that neither case above uses, so the board answers
    // but is not identified.
    board.addReply("ec", "\r\n***:4300\r\n");
    ASSERT_EQ(board.start(file("other"), "{0699B727-8CE0-4ABE-9DB9-CF6387538749}"), 0u);
    HarwickBelmoorInfo r(devinfo::kKindUsb);
    EXPECT_EQ(scanQuery(r, 0), 0);
    EXPECT_STREQ(r.Block().name, "KVX TI-Controller Board (Device Busy) : USB: 0");
    // The board answered, so busy stays 0 even though the busy texts are set; compare the absent
    // board at number 1 below, which is busy with 3002.
    EXPECT_EQ(r.Block().busy, 0);
    EXPECT_STREQ(r.Block().serialNumber, "DEVICE BUSY");

    HarwickBelmoorInfo absent(devinfo::kKindUsb);
    EXPECT_EQ(scanQuery(absent, 1), 0);
    EXPECT_EQ(absent.Block().busy, 1);
    EXPECT_EQ(absent.GetError().GetCode(), devinfo::kErrNotOpened);
    EXPECT_STREQ(absent.Block().name, "KVX TI-Controller Board (Device Busy) : USB: 1");
}

TEST_F(Classes, PropertyTreeConnectionTexts) {
    Lumetra2eInfo usb(devinfo::kKindUsb);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(2);
    // With queryFlag 0, setInfo takes the number in without querying, which is enough for
    // ConnectionText.
    usb.setInfo(&b, 0);
    EXPECT_EQ(usb.ConnectionText(), "usb;2");

    Lumetra2eInfo net(devinfo::kKindTcp);
    b = DeviceInfoBlock::ScanResult(16777343);  // 127.0.0.1 as a socket address holds it
    b.secondId = 55000;
    net.setInfo(&b, 0);
    EXPECT_EQ(net.ConnectionText(), "ip;>127.0.0.1:55000;1;6;0");

    KVXApplicationInfo app(devinfo::kKindIpc);
    b = DeviceInfoBlock::ScanResult(5);
    app.setInfo(&b, 0);
    app.setName("Logger");
    ASSERT_STREQ(app.Block().name, "Logger : IPC: 5");
    const std::string text = app.ConnectionText();
    EXPECT_EQ(text.rfind("ipc;8192;", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 7), ":Logger") << text;
    // "<program>//<pid>" and, from the second connection on, a count.
    const std::string own = text.substr(9, text.size() - 16);
    EXPECT_TRUE(devquery::IsOwnQueue(own)) << own;
    EXPECT_EQ(own.rfind("devcensus_tests//" + std::to_string(getpid()), 0), 0u) << own;

    // Nothing at USB device 2: the detector is busy.
    EXPECT_EQ(scanQuery(usb, 3), 0);
    // Unlike the serial and USB board classes, the name carries no connection suffix, and the
    // error is 3006 rather than 3002.
    EXPECT_STREQ(usb.Block().name, "KVX Lumetra2e (Device Busy)");
    EXPECT_EQ(usb.Block().busy, 1);
    EXPECT_EQ(usb.GetError().GetCode(), devinfo::kErrPeerNotOpened);
    EXPECT_EQ(usb.fetchTree(), 0);
}

TEST_F(Classes, TerminalArgumentsPerClass) {
    auto recorded = std::make_shared<RecordedStarts>();
    InstalledStarter use(recorded);
    struct Case {
        std::unique_ptr<DeviceInfo> record;
        int number;
        int secondId;
        std::vector<std::string> args;  // after the program
    };
    std::vector<Case> cases;
    // The first argument depends on class and kind. The second is the number, except for TCP,
    // where it is the address text.
    cases.push_back({std::make_unique<Lumetra2eInfo>(2), 16777343, 55000, {"5", ">127.0.0.1:55000;1;6;0"}});
    cases.push_back({std::make_unique<KVXApplicationInfo>(3), 5, 0, {"7", "5"}});
    cases.push_back({std::make_unique<HarwickBelmoorInfo>(0), 1, 0, {"4", "1"}});
    cases.push_back({std::make_unique<HarwickBelmoorInfo>(1), 4, 0, {"1", "4"}});
    cases.push_back({std::make_unique<TesselInfo>(0), 0, 0, {"3", "0"}});
    cases.push_back({std::make_unique<TesselInfo>(1), 3, 0, {"0", "3"}});
    cases.push_back({std::make_unique<TesselInfo>(2), 6, 0, {"2", "6"}});
    cases.push_back({std::make_unique<TesselInfo>(4), 12, 0, {"11", "12"}});
    for (Case& c : cases) {
        DeviceInfoBlock b = DeviceInfoBlock::ScanResult(c.number);
        b.secondId = c.secondId;
        c.record->setInfo(&b, 0);
        // The recorded starter accepts every start, so each call returns 1.
        EXPECT_EQ(c.record->openTerminal(), 1);
    }
    const std::vector<kvplat::ProgramStart> starts = recorded->starts;
    ASSERT_EQ(starts.size(), cases.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        // Every start has the program, then exactly the two arguments, and is detached.
        ASSERT_EQ(starts[i].argv.size(), 3u);
        EXPECT_EQ(starts[i].argv[0], starts[i].program);
        EXPECT_EQ(std::vector<std::string>(starts[i].argv.begin() + 1, starts[i].argv.end()), cases[i].args) << i;
        EXPECT_TRUE(starts[i].detached);
    }
    // A start that fails gives 0; the data-acquisition board has no terminal.
    recorded->refuse = true;
    // With starts refused, openTerminal reports 0.
    EXPECT_EQ(cases[0].record->openTerminal(), 0);
    NiDAQDeviceInfo daq(5);
    // The data-acquisition record starts no terminal and opens nothing; query still returns 1 and
    // fetchTree 0.
    EXPECT_EQ(daq.openTerminal(), 0);
    EXPECT_EQ(daq.open(), nullptr);
    EXPECT_EQ(daq.query(), 1);
    EXPECT_EQ(daq.fetchTree(), 0);
}

}  // namespace
