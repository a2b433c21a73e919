/*
 * Drives a CCyclerEDI link against a simulated thermal cycler reached four ways: a pseudo-terminal
 * serial port, a simulated USB board, a TCP socket and a separately spawned simulator program. The
 * fixture points KV_APP_DIR at an empty temporary folder and clears the shared command rows. It
 * also routes the link's log lines into a LogRecorder and its command callback into RecordCommand,
 * so each test can count exact log texts and the "device|command|reply" rows. Dialogue is the
 * exchange shared by the three transport tests: open, identify, one status query with an injected
 * error, close twice, then checks on the recorded rows.
 */
#include "DAQDevices/instrument/CCyclerEDI.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DAQDevices/instrument/tests/SimLink.h"
#include "communication/ExternalInterface/LinkConfig.h"
#include "core/HXCStat.h"
#include "platform/AtomicSave.h"
#include "platform/DeviceRegistry.h"
#include "platform/Process.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "testkit/TempDir.h"

using cyclertest::CommandRows;
using cyclertest::LogRecorder;

namespace {

// Every simulator in these tests uses speed 100.0; the other options keep their defaults.
kvsim::SimCyclerOptions Options() {
    kvsim::SimCyclerOptions o;
    o.speed = 100.0;
    return o;
}

// A raw settings block that puts connection kind 0's line framing on a TCP
// connection to the simulator.
LinkConfig TcpBlock(int port) {
    // The block is zeroed first so every field not set below is zero. snprintf bounds the
    // ">host:port" path to the field's size.
    LinkConfig block;
    std::memset(&block, 0, sizeof block);
    block.mediumKind = kMediumSocket;
    std::snprintf(block.medium.path, sizeof block.medium.path, ">127.0.0.1:%d", port);
    block.ackTimeout = 2.0;
    block.pollPeriod = 0.001;
    block.sendsPerMessage = 1;
    return block;
}

}  // namespace

// The program folder is an empty temporary one: the links find no logger
// queue there and run without it.
class CCyclerEDITest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // The third argument 1 overwrites any value already set. The rows are cleared so
        // Dialogue's checks on rows[0] to rows[2] see only this test's commands.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        CommandRows().clear();
        link_.setLogSink(log_.sink());
        link_.setLogCallback(cyclertest::RecordCommand);
    }
    void TearDown() override {
        // The link is closed before the folder variable is removed.
        link_.close();
        unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

    // Opens the link, checks the identification and one status exchange,
    // then closes it.
    void Dialogue(kvsim::SimCycler& sim, const EDIConfig& config) {
        ASSERT_EQ(link_.open(&config, false), 0);
        // The identification "KV,HXC-510,4711,1.2" is expected to give model 510, serial 4711 and
        // version "1.2". The ORBEL serial comes from another query.
        EXPECT_EQ(link_.identification(), "KV,HXC-510,4711,1.2");
        EXPECT_EQ(link_.model(), 510);
        EXPECT_EQ(link_.serialNumber(), 4711);
        EXPECT_EQ(link_.orbelSerial(), "ORB00042");
        EXPECT_EQ(link_.softwareVersion(), "1.2");
        EXPECT_FALSE(sim.status().keypadOn);
        HXCStat s;
        std::set<int> errors;
        // Error 3 is injected before the status query, so the error set filled by getStatus holds
        // 3.
        sim.editFaults([](kvsim::SimCyclerFaults& f) { f.errors = {3}; });
        ASSERT_EQ(link_.getStatus(s, nullptr, &errors), 0);
        EXPECT_FLOAT_EQ(s.blockTemp, 25.0f);
        EXPECT_EQ(errors, (std::set<int>{3}));
        // The first close returns true and switches the keypad back on; a second close returns
        // false.
        EXPECT_TRUE(link_.close());
        EXPECT_TRUE(sim.status().keypadOn);
        EXPECT_FALSE(link_.close());
        const std::vector<std::string>& rows = CommandRows();
        // Rows read "device|command|reply". Before identification the device is shown as HXC-0:0,
        // and after it as HXC-510:4711. Only the first three rows and the last are fixed in place;
        // the rest are searched anywhere.
        ASSERT_GE(rows.size(), 6u);
        EXPECT_EQ(rows[0], "<HXC>|<open>|");
        EXPECT_EQ(rows[1], "<HXC>|<connect>|");
        EXPECT_EQ(rows[2], "HXC-0:0|CANCEL|");
        EXPECT_NE(std::find(rows.begin(), rows.end(), "HXC-0:0|*idn?|KV,HXC-510,4711,1.2"), rows.end());
        EXPECT_NE(std::find(rows.begin(), rows.end(), "HXC-510:4711|Errors?|3"), rows.end());
        EXPECT_NE(std::find(rows.begin(), rows.end(), "<HXC>|<close>|"), rows.end());
        EXPECT_EQ(rows.back(), "HXC-510:4711|KEYPAD?|KEYPAD ON");
    }

    CCyclerEDI link_;
    LogRecorder log_;
};

TEST_F(CCyclerEDITest, DialogueOverTheSerialPort) {
    kvsim::SimCycler sim(Options());
    kvsim::SimCyclerPty pty(sim);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.mapTo(4));
    // A serial config has kind 0, the given port, and no delimiter or raw block.
    EDIConfig config = CCyclerEDI::makeConfig(false, 4);
    EXPECT_EQ(config.kind, 0);
    EXPECT_EQ(config.port, 4);
    EXPECT_EQ(config.useDelimiter, 0);
    EXPECT_EQ(config.useRaw, 0);
    Dialogue(sim, config);
}

TEST_F(CCyclerEDITest, DialogueOverTheUsbBoard) {
    kvsim::SimCycler sim(Options());
    kvsim::SimCyclerUsb usb(sim);
    ASSERT_EQ(usb.start(file("tessel0")), 0u);
    // usb.start returns 0 on success; a USB config has kind 3.
    EDIConfig config = CCyclerEDI::makeConfig(true, 0);
    EXPECT_EQ(config.kind, 3);
    Dialogue(sim, config);
}

TEST_F(CCyclerEDITest, DialogueOverTcp) {
    kvsim::SimCycler sim(Options());
    kvsim::SimCyclerTcp tcp(sim);
    // Port 0 lets the system pick a free port, which tcp.port() then reports. With useRaw set, the
    // link uses the raw block instead of the kind's own settings.
    ASSERT_TRUE(tcp.start(0));
    LinkConfig block = TcpBlock(tcp.port());
    EDIConfig config = CCyclerEDI::makeConfig(false, 0);
    config.useRaw = 1;
    config.raw = &block;
    Dialogue(sim, config);
}

TEST_F(CCyclerEDITest, ConnectFailures) {
    kvsim::SimCycler sim(Options());
    kvsim::SimCyclerUsb usb(sim);
    ASSERT_EQ(usb.start(file("tessel0")), 0u);
    // A null config fails with -1 and logs two lines.
    EXPECT_EQ(link_.connect(nullptr), -1);
    EXPECT_EQ(log_.count("2|CCyclerEDI::connect(NULL):  NULL is not a legal argument."), 1);
    EXPECT_EQ(log_.count("3|Cycler Error: There was a problem connecting to the thermal cycler."), 1);
    const EDIConfig config = CCyclerEDI::makeConfig(true, 0);
    ASSERT_EQ(link_.connect(&config), 0);
    log_.clear();
    // A second connect while one is active fails with -1 and four log lines, and leaves the first
    // connection usable.
    EXPECT_EQ(link_.connect(&config), -1);
    EXPECT_EQ(log_.countContaining("2|CCyclerEDI::connect(.):  kvh=="), 1);
    EXPECT_EQ(log_.count("3|Cycler Error: Tried to open a thermal cycler connection with a connection already active."), 1);
    EXPECT_EQ(log_.count("4|Tried to open a thermal cycler connection with a connection already active."), 1);
    EXPECT_EQ(log_.count("2|CCyclerEDI::connect(.)-->-1"), 1);
    // The first connection still works.
    ASSERT_EQ(link_.send("PAUSE?", true, 5.0), 0);
    EXPECT_STREQ(link_.reply(), "0");
    ASSERT_TRUE(link_.close());
    // A board that is not there.
    log_.clear();
    const EDIConfig missing = CCyclerEDI::makeConfig(true, 3);
    EXPECT_EQ(link_.connect(&missing), -1);
    EXPECT_EQ(log_.countContaining("2|CCyclerEDI::connect(.):  openEDI failed:  portconfig 3, dev 3, error code "), 1);
    // Each of the four connect calls above records a "<HXC>|<connect>|" row, the null and failing
    // ones included.
    EXPECT_EQ(std::count(CommandRows().begin(), CommandRows().end(), "<HXC>|<connect>|"), 4);
    // Opening through a connection that fails.
    log_.clear();
    // Both opens log the connect failure, but they return different values depending on the second
    // argument, and only one of them logs the "Opening a session" line.
    EXPECT_EQ(link_.open(&missing, true), -1);
    EXPECT_EQ(link_.open(&missing, false), 1);
    EXPECT_EQ(log_.count("2|CCycler::open(.):  connect failed."), 2);
    EXPECT_EQ(log_.count("3|Cycler Error: Lumetra Monitor was unable to open a session with the thermal cycler."), 2);
    EXPECT_EQ(log_.count("4|------> Opening a session with a thermal cycler has failed."), 1);
    // The simulator received only the PAUSE? query and the two keypad lines sent on close; the
    // failed connects sent it nothing.
    EXPECT_EQ(sim.receivedLines(), (std::vector<std::string>{"PAUSE?", "KEYPAD ON", "KEYPAD?"}));
}

TEST_F(CCyclerEDITest, SendWithoutALinkFails) {
    // With no link, send returns 255 and logs an error line plus a line naming the command, or
    // NULL.
    EXPECT_EQ(link_.send("PAUSE?", true, 0.5), 255);
    EXPECT_EQ(log_.count("3|Cycler Error: There is no open connection to the thermal cycler."), 1);
    EXPECT_EQ(log_.count("2|CCyclerEDI::send(\"PAUSE?\",true):  kvh==NULL"), 1);
    EXPECT_EQ(link_.send(nullptr, false, 0.5), 255);
    EXPECT_EQ(log_.count("2|CCyclerEDI::send(NULL,false):  kvh==NULL"), 1);
    HXCStat s;
    EXPECT_EQ(link_.getStatus(s), -1);
    // getStatus returns -1 and open with a null config returns 1.
    EXPECT_EQ(link_.open(nullptr, false), 1);
}

TEST_F(CCyclerEDITest, ALateReplyTimesOut) {
    kvsim::SimCycler sim(Options());
    kvsim::SimCyclerUsb usb(sim);
    ASSERT_EQ(usb.start(file("tessel0")), 0u);
    const EDIConfig config = CCyclerEDI::makeConfig(true, 0);
    ASSERT_EQ(link_.connect(&config), 0);
    // One reply is held back by 1500 ms, well past send's 0.2 timeout.
    sim.editFaults([](kvsim::SimCyclerFaults& f) {
        f.lateMs = 1500;
        f.lateCount = 1;
    });
    // The rows are cleared after connect so the check below sees only the timed-out command,
    // recorded with an empty reply.
    CommandRows().clear();
    EXPECT_EQ(link_.send("PAUSE?", true, 0.2), 255);
    EXPECT_STREQ(link_.reply(), "");
    EXPECT_EQ(log_.count("2|TIMEOUT"), 1);
    EXPECT_EQ(CommandRows(), (std::vector<std::string>{"HXC-0:0|PAUSE?|"}));
    EXPECT_TRUE(link_.close());
}

TEST_F(CCyclerEDITest, TheSimulatorProgramAnswersOnItsComPort) {
    const std::string ready = file("hxcsim.ready");
    const std::string program = std::string(KV_BIN_DIR) + "/hxcsim";
    const std::string control = file("faults");
    // The simulator program serves COM9 and a USB board. It writes the ready file once it is up
    // and reads faults from the control file.
    pid_t pid = kvplat::spawnProcess(program, {program, "--com", "9", "--model", "510", "--serial", "815", "--version",
                                               "2.1", "--speed", "100", "--bench", "b1", "--usb", "--control", control,
                                               "--ready", ready});
    ASSERT_GT(pid, 0);
    std::string text = kvtest::waitForFile(ready);
    ASSERT_NE(text.find("com=9\n"), std::string::npos) << text;
    // COM9 resolves to a device only while the program runs; after it exits the name is expected
    // to resolve to nothing.
    EXPECT_FALSE(kvplat::comPortDevice("COM9").empty());
    const EDIConfig config = CCyclerEDI::makeConfig(false, 9);
    EXPECT_EQ(link_.open(&config, false), 0);
    EXPECT_EQ(link_.identification(), "KV,HXC-510,815,2.1");
    EXPECT_EQ(link_.serialNumber(), 815);
    EXPECT_TRUE(link_.close());
    // The same cycler on its USB board, with errors switched on through
    // the control file.
    ASSERT_NE(text.find("usb="), std::string::npos) << text;
    const EDIConfig usb = CCyclerEDI::makeConfig(true, 0);
    ASSERT_EQ(link_.open(&usb, false), 0);
    ASSERT_TRUE(kvplat::saveFile(control, "errors 3 22\n"));
    std::set<int> errors;
    // Polls CheckErrors up to 400 times, 25 ms apart, until both errors written to the control
    // file are seen.
    for (int i = 0; i < 400 && errors.size() != 2; ++i) {
        ASSERT_EQ(link_.CheckErrors(&errors), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(errors, (std::set<int>{3, 22}));
    EXPECT_TRUE(link_.close());
    ASSERT_TRUE(kvplat::killProcess(pid, SIGTERM));
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 20000, &status));
    // The program must exit normally with status 0 after SIGTERM, and its USB board interface must
    // be gone afterwards.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(kvplat::comPortDevice("COM9").empty());
    std::string path;
    EXPECT_NE(kvplat::findDeviceInterface(kvsim::kTesselBoardClass, 0, &path, nullptr), 0);
}
