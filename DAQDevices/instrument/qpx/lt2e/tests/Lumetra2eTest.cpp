// The network detector client and the relayed cycler link in process,
// against the simulated Lumetra2e (lt2esim) over loopback TCP.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/lt2e/CCyclerPT.h"
#include "DAQDevices/instrument/qpx/lt2e/Lumetra2e.h"
#include "DAQDevices/instrument/qpx/lt2e/RLumetra2e.h"
#include "DAQDevices/instrument/qpx/lt2e/tests/Lt2eRig.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "platform/DeviceRegistry.h"
#include "sim/lumetra2e/SimLumetra2e.h"

namespace {

// Builds an OptionMap from key/value pairs in the given order; an empty list gives an empty map.
OptionMap options(const std::vector<std::pair<const char*, const char*>>& entries) {
    OptionMap map;
    for (const auto& [k, v] : entries) map.setValue(k, v);
    return map;
}

// True when any line contains part as a substring; an empty list is always false.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

// Runs the client in this process against lt2esim started by the rig. The logger is held so log
// lines written by the client can be read back with LogLines.
class Lumetra2eTest : public lt2etest::SimRig {
protected:
    void SetUp() override {
        SimRig::SetUp();
        HoldLogger();
    }
    void TearDown() override {
        // The detector is released before the rig's own teardown runs, so its link closes while
        // the rig is still set up.
        det_.reset();
        SimRig::TearDown();
    }
    // The detector on the simulator's port.
    void openOnSim() {
        // The simulator must be up before open, because open connects at once; a non-zero result
        // and a device mean success.
        ASSERT_TRUE(startSim());
        det_ = std::make_unique<Lumetra2e>();
        OptionMap o = options({{"ip", "127.0.0.1"}});
        ASSERT_NE(det_->open(o), 0);
        ASSERT_NE(det_->device(), nullptr);
    }
    // The calibration list goes to the device (the unit's copy and the
    // device's are the same bytes), then, the unit's copy gone, comes back
    // with the name's hash.
    void expectHashListRoundTrip(OptionMap& hashes, const char* name, const std::string& digest) {
        // putFileHashes returns 0 on success, and the served hashes file must be byte-identical to
        // the unit's copy.
        ASSERT_EQ(det_->putFileHashes(hashes), 0);
        EXPECT_EQ(kvtest::readFile(file("served/hashes")), kvtest::readFile(file("unit/dyes/hashes")));
        // With the unit's copy removed, the names can only come back through the device.
        std::remove(file("unit/dyes/hashes").c_str());
        OptionMap back;
        ASSERT_EQ(det_->getFileHashes(back), 0);
        std::string held;
        EXPECT_TRUE(back.getString(name, held)) << name;
        EXPECT_EQ(held, digest);
    }
    std::unique_ptr<Lumetra2e> det_;
};

// Checks the registered geometry: 2 channels by 96 wells. RLumetra2e::Register must run before
// CreateDeviceInterface can build the "lumetra2e" proxy.
TEST_F(Lumetra2eTest, RegisteredWithItsFixedGeometry) {
    Instrument* made = nullptr;
    std::unique_ptr<Instrument> det(createInstrument("Lumetra2e", made));
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(det->typeName(), "Rlt2e");
    EXPECT_EQ(det->channelCount(), 2);
    EXPECT_EQ(det->wellCount(), 96);
    EXPECT_EQ(det->plateReadTime(), 9100);
    EXPECT_TRUE(det->supportsFiles());
    CCycler* link = nullptr;
    std::unique_ptr<CCycler> pt(createCycler("CCyclerPT", link));
    EXPECT_NE(dynamic_cast<CCyclerPT*>(pt.get()), nullptr);
    RLumetra2e::Register();
    std::unique_ptr<PropertyDI> proxy(CreateDeviceInterface("lumetra2e"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_STREQ(proxy->GetName(), "lumetra2e");
}

TEST_F(Lumetra2eTest, ConnectionTextOfTheOptions) {
    ::unsetenv("KV_LT2E_PORT");
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> entries;
        const char* text;
    };
    // The cases show the priority ip, then instr.conn, then ipc. The USB number is the fourth
    // character of instr.conn, so "usb3" gives "usb;3" and "usb" alone gives an empty text.
    const Case cases[] = {
        {"ip alone", {{"ip", "127.0.0.7"}}, "ip;>127.0.0.7:55000;1;6;1"},
        {"ip wins over instr.conn", {{"instr.conn", "usb2"}, {"ip", "127.0.0.7"}}, "ip;>127.0.0.7:55000;1;6;1"},
        {"instr.conn: its fourth character", {{"instr.conn", "usb3"}}, "usb;3"},
        {"instr.conn wins over ipc", {{"instr.conn", "usb1"}, {"ipc", "8192;a:b"}}, "usb;1"},
        {"instr.conn too short", {{"instr.conn", "usb"}}, ""},
        {"ipc", {{"ipc", "8192;host:LT2E"}}, "ipc;8192;host:LT2E"},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        OptionMap o = options(c.entries);
        EXPECT_EQ(Lumetra2e::connectionText(o), c.text) << c.what;
    }
    // The port comes from the setting.
    ::setenv("KV_LT2E_PORT", "41234", 1);
    OptionMap o = options({{"ip", "127.0.0.7"}});
    // The port in the ip text follows KV_LT2E_PORT: 41234 here instead of 55000.
    EXPECT_EQ(Lumetra2e::connectionText(o), "ip;>127.0.0.7:41234;1;6;1");

    // Without a connection there is nothing to open.
    Lumetra2e det;
    OptionMap none;
    // With no connection option, open returns 0 and leaves no device.
    EXPECT_EQ(det.open(none), 0);
    EXPECT_EQ(det.device(), nullptr);
}

// No simulator is started, so nothing listens on the rig's port. The error line is written to the
// log later, hence the wait.
TEST_F(Lumetra2eTest, NobodyListeningLogsTheConnectionError) {
    Lumetra2e det;
    OptionMap o = options({{"ip", "127.0.0.1"}});
    EXPECT_EQ(det.open(o), 0);
    EXPECT_EQ(det.device(), nullptr);
    EXPECT_TRUE(lt2etest::waitFor([&] { return contains(LogLines(), "error starting connection "); }, 20000));
}

// Reads all 192 values and checks both channels of the 96-well layout.
TEST_F(Lumetra2eTest, PlateReadLaysOutBothChannels) {
    openOnSim();
    LumMonConfig::CPR read;
    ASSERT_EQ(det_->PlateRead(nullptr, read), 0) << ::testing::PrintToString(LogLines());
    ASSERT_EQ(read.colours(), 2);
    ASSERT_EQ(read.wells(), 96);
    // The simulator's pattern: 1000 x (channel + 1) + well, channel 0 first.
    const struct {
        int channel, well;
        float value;
    } expected[] = {{0, 0, 1000.0f}, {0, 11, 1011.0f}, {0, 95, 1095.0f}, {1, 0, 2000.0f}, {1, 95, 2095.0f}};
    for (const auto& e : expected) EXPECT_EQ(read.value(e.channel, e.well), e.value) << e.channel << "/" << e.well;
}

TEST_F(Lumetra2eTest, DeviceFunctions) {
    openOnSim();
    RLumetra2e& dev = *det_->device();
    int volts = 0;
    EXPECT_TRUE(dev.read5VRef(volts));
    // The simulator answers 5000 for the reference.
    EXPECT_EQ(volts, 5000);
    std::vector<float> samples;
    ASSERT_TRUE(dev.readPmt(1, 5, samples));
    // Five samples requested on channel 1 come back as five results, each decoded as the float
    // 2000.
    EXPECT_EQ(samples, std::vector<float>(5, 2000.0f));
    EXPECT_TRUE(dev.ledOn(300));
    EXPECT_TRUE(dev.ledOff());

    bool open = true;
    // DoorOpen returns 1 when it got an answer. The "door 1" line in the switch file makes the
    // simulator report the door as open.
    EXPECT_EQ(det_->DoorOpen(open), 1);
    EXPECT_FALSE(open);
    switches("door 1\n");
    EXPECT_EQ(det_->DoorOpen(open), 1);
    EXPECT_TRUE(open);
    EXPECT_EQ(det_->DoorLED(true), 0);
    EXPECT_EQ(det_->DoorLED(false), 0);
}

// Each switch line makes the simulator spoil the read in one way, and each must give kReadFailed
// instead of a partial plate.
TEST_F(Lumetra2eTest, RefusedPlateReads) {
    openOnSim();
    struct Case {
        const char* what;
        const char* switches;
    };
    const Case cases[] = {
        {"short result list", "short 191\n"},
        {"a single value", "short 1\n"},
        {"garbled values", "garble 1\n"},
    };
    for (const Case& c : cases) {
        switches(c.switches);
        LumMonConfig::CPR read;
        EXPECT_EQ(det_->PlateRead(nullptr, read), Lumetra2e::kReadFailed) << c.what;
    }
    EXPECT_TRUE(lt2etest::waitFor([&] { return contains(LogLines(), "Error "); }, 20000));
    // Emptying the switch file restores normal reads on the same connection.
    switches("");
    LumMonConfig::CPR read;
    EXPECT_EQ(det_->PlateRead(nullptr, read), 0);
}

// Each relay log line shows the whole seconds sent, the reply flag and the command. The time-outs
// 0.5, 2.9 and 10.0 appear as 0, 2 and 10.
TEST_F(Lumetra2eTest, RelaySendsWholeSecondsAndReturnsTheReply) {
    openOnSim();
    char reply[256];
    ASSERT_TRUE(det_->relay("*idn?", true, 0.5, reply, sizeof reply));
    EXPECT_NE(std::string(reply).find(",HXC-"), std::string::npos) << reply;
    ASSERT_TRUE(det_->relay("testmode 4620", false, 0.5, reply, sizeof reply));
    ASSERT_TRUE(det_->relay("lidtype 3", true, 2.9, reply, sizeof reply));
    EXPECT_STREQ(reply, "SUCCESS");
    ASSERT_TRUE(det_->relay("KEYPAD 0", false, 10.0, reply, sizeof reply));
    // A call without a wanted reply leaves the buffer empty.
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(relayLog(), "0 1 *idn?\n0 0 testmode 4620\n2 1 lidtype 3\n10 0 KEYPAD 0\n");
    // A line the cycler leaves unanswered is a time-out.
    EXPECT_FALSE(det_->relay("NOSUCHCOMMAND", true, 0.5, reply, sizeof reply));
}

// The relayed cycler link, checked first without a detector and then over one.
TEST_F(Lumetra2eTest, RelayedCyclerLink) {
    std::vector<std::string> lines;
    CCyclerPT pt;
    pt.setLogSink([&](int, const std::string& text) { lines.push_back(text); });
    // Connecting without a detector gives -1.
    EXPECT_EQ(pt.connect(nullptr), -1);
    // No detector: nothing can be relayed.
    EXPECT_NE(pt.send("PAUSE", false, 0.5), 0);
    EXPECT_TRUE(contains(lines, "Error CCyclerPT::send:  cmd==\"PAUSE\"; respbuf==\"\""));
    // No command: nothing is sent.
    EXPECT_EQ(pt.send(nullptr, true, 0.5), 0);

    openOnSim();
    // Opening on the detector fetches the cycler's identification through the relay.
    ASSERT_EQ(pt.open(det_.get(), false), 0);
    EXPECT_NE(pt.identification().find(",HXC-"), std::string::npos);
    EXPECT_EQ(pt.send("PAUSE?", true, 0.5), 0);
    EXPECT_STREQ(pt.reply(), "0");
    EXPECT_NE(relayLog().find("0 1 PAUSE?\n"), std::string::npos);

    // The relay fails: non-zero, the log line, an empty reply.
    lines.clear();
    // "relayfail 1" makes every relay fail: the send returns non-zero and the reply is left empty.
    switches("relayfail 1\n");
    EXPECT_NE(pt.send("PAUSE?", true, 0.5), 0);
    EXPECT_STREQ(pt.reply(), "");
    EXPECT_TRUE(contains(lines, "Error CCyclerPT::send:  cmd==\"PAUSE?\"; respbuf==\"\""));
    // "relayfail PROCEED" fails only that command, so the next PAUSE? still succeeds.
    switches("relayfail PROCEED\n");
    EXPECT_NE(pt.send("PROCEED", false, 0.5), 0);
    EXPECT_EQ(pt.send("PAUSE?", true, 0.5), 0);

    // After close, the link holds no detector and every send fails.
    EXPECT_TRUE(pt.close());
    EXPECT_EQ(pt.detector(), nullptr);
    EXPECT_NE(pt.send("PAUSE?", true, 0.5), 0);
}

// After the simulator is killed, every detector and relay operation must fail without blocking.
TEST_F(Lumetra2eTest, PeerGoneFailsEveryOperation) {
    openOnSim();
    CCyclerPT pt;
    std::vector<std::string> lines;
    pt.setLogSink([&](int, const std::string& text) { lines.push_back(text); });
    ASSERT_EQ(pt.connect(det_.get()), 0);
    StopPeer(SIGKILL);
    LumMonConfig::CPR read;
    EXPECT_EQ(det_->PlateRead(nullptr, read), Lumetra2e::kReadFailed);
    bool open = false;
    // DoorOpen returns 0 here, where an answered check returned 1.
    EXPECT_EQ(det_->DoorOpen(open), 0);
    EXPECT_NE(det_->DoorLED(true), 0);
    EXPECT_NE(pt.send("PROCEED", false, 0.5), 0);
    EXPECT_TRUE(contains(lines, "Error CCyclerPT::send:  cmd==\"PROCEED\""));
    // Close still succeeds and drops the device.
    EXPECT_EQ(det_->close(), 0);
    EXPECT_EQ(det_->device(), nullptr);
}

TEST_F(Lumetra2eTest, DroppedConnectionDuringAFunction) {
    openOnSim();
    // "drop 1" makes the simulator cut the connection during a function. The relay fails and the
    // reply buffer is left empty.
    switches("drop 1\n");
    char reply[64];
    EXPECT_FALSE(det_->relay("PAUSE?", true, 0.5, reply, sizeof reply));
    EXPECT_STREQ(reply, "");
}

// Calibration files move both ways through the device transfer.
TEST_F(Lumetra2eTest, CalibrationFilesThroughTheDeviceTransfer) {
    openOnSim();
    ASSERT_EQ(::mkdir(file("unit").c_str(), 0700), 0);
    det_->setUnitDir(file("unit"));
    DyeCalibration cal;
    cal.setDye("FAM");
    cal.setPlate("white");
    cal.addReading(true, 60, false, LumMonConfig::CPR(96, {1.0f, 0.25f}));
    cal.addReading(false, 60, false, LumMonConfig::CPR(96, {0.0f, 0.0f}));
    ASSERT_EQ(cal.importReadings(), 0);
    const std::string local = file("FAM_white");
    ASSERT_EQ(cal.saveFile(local.c_str(), nullptr), 0);

    std::string digest;
    ASSERT_EQ(det_->putFile(local.c_str(), "FAM_white", digest), 0);
    // The digest returned by putFile is 32 characters long.
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_TRUE(kvtest::readFile(file("served/FAM_white")) == kvtest::readFile(local));
    // The upload leaves no "_TEMP_" file beside the local one.
    EXPECT_FALSE(std::filesystem::exists(local + "_TEMP_"));

    OptionMap hashes;
    hashes.setValue("FAM_white", digest);
    expectHashListRoundTrip(hashes, "FAM_white", digest);

    ASSERT_EQ(det_->getFile("FAM_white"), 0);
    EXPECT_TRUE(kvtest::readFile(file("unit/dyes/FAM_white")) == kvtest::readFile(local));
    // Getting an unknown name returns 1, and so does a name that climbs out of the folder with
    // "../".
    EXPECT_EQ(det_->getFile("ROX_white"), 1);
    EXPECT_EQ(det_->getFile("../evil"), 1);
    // Not a calibration: refused before anything is sent.
    kvtest::writeFile(file("junk"), "not a calibration");
    // A file that is not a calibration is refused with 1, and the simulator receives nothing.
    EXPECT_EQ(det_->putFile(file("junk").c_str(), "junk", digest), 1);
    EXPECT_FALSE(std::filesystem::exists(file("served/junk")));
}

// The same detector over a local IPC link (a sharehub queue pair).
TEST_F(Lumetra2eTest, OverAnIpcLink) {
    // The process id in the queue names keeps them apart from other test processes running at the
    // same time.
    const std::string device = "LT2E" + std::to_string(getpid());
    ASSERT_TRUE(startSim({}, "ipc;16384;" + device));
    det_ = std::make_unique<Lumetra2e>();
    // The client side gives its own queue size and name and addresses the simulator's device name
    // after the colon.
    const std::string own = "8192;kvh" + std::to_string(getpid()) + ":" + device;
    OptionMap o = options({{"ipc", own.c_str()}});
    ASSERT_NE(det_->open(o), 0);
    LumMonConfig::CPR read;
    ASSERT_EQ(det_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(read.value(1, 10), 2010.0f);
    char reply[64];
    ASSERT_TRUE(det_->relay("PAUSE?", true, 0.5, reply, sizeof reply));
    EXPECT_STREQ(reply, "0");
}

// The same detector on the simulated USB bus: "instr.conn" "usb0" finds
// the board of the detector's interface class in the device registry, and
// packets longer than one 64-byte transfer (the 192 values of a read, a
// file) come through whole. The board lets one handle in at a time.
TEST_F(Lumetra2eTest, OverTheSimulatedUsbBus) {
    ASSERT_TRUE(startSim({}, "usb;0"));
    std::string path;
    // The simulator's board must be in the device registry at index 0 before "usb0" can find it.
    ASSERT_EQ(kvplat::findDeviceInterface("{961FA126-C93B-4B96-B0A0-004CD3A5987E}", 0, &path, nullptr), 0);
    det_ = std::make_unique<Lumetra2e>();
    OptionMap o = options({{"instr.conn", "usb0"}});
    ASSERT_NE(det_->open(o), 0) << ::testing::PrintToString(LogLines());

    LumMonConfig::CPR read;
    // A full read, larger than one 64-byte transfer, arrives whole.
    ASSERT_EQ(det_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(read.value(0, 0), 1000.0f);
    EXPECT_EQ(read.value(0, 95), 1095.0f);
    EXPECT_EQ(read.value(1, 0), 2000.0f);
    EXPECT_EQ(read.value(1, 95), 2095.0f);
    char reply[64];
    ASSERT_TRUE(det_->relay("*idn?", true, 0.5, reply, sizeof reply));
    EXPECT_NE(std::string(reply).find(",HXC-"), std::string::npos) << reply;
    EXPECT_EQ(relayLog(), "0 1 *idn?\n");
    switches("door 1\n");
    bool open = false;
    EXPECT_EQ(det_->DoorOpen(open), 1);
    EXPECT_TRUE(open);
    switches("");

    // The calibration list goes to the device and comes back.
    ASSERT_EQ(::mkdir(file("unit").c_str(), 0700), 0);
    det_->setUnitDir(file("unit"));
    OptionMap hashes;
    // Four names share a 32-character digest, and one of them is checked after the round trip.
    const std::string digest(32, 'a');
    for (const char* name : {"FAM_white", "ROX_white", "SYBR_clear", "HEX_white"}) hashes.setValue(name, digest);
    expectHashListRoundTrip(hashes, "SYBR_clear", digest);

    // A second client while the first holds the board.
    Lumetra2e second;
    // A second client cannot open while the first holds the board, and its error reaches the log.
    EXPECT_EQ(second.open(o), 0);
    EXPECT_TRUE(lt2etest::waitFor([&] { return contains(LogLines(), "error starting connection "); }, 20000));

    // Closed and opened again, the board serves the new handle.
    EXPECT_EQ(det_->close(), 0);
    ASSERT_NE(det_->open(o), 0);
    ASSERT_EQ(det_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(read.value(1, 50), 2050.0f);

    // The board leaves with its simulator: every call fails, a read with -3.
    StopPeer(SIGKILL);
    // With the board gone, a read returns -3 and the relay fails.
    EXPECT_EQ(det_->PlateRead(nullptr, read), -3);
    EXPECT_FALSE(det_->relay("PAUSE?", true, 0.5, reply, sizeof reply));
}

// Device numbers on the bus: the client finds no device 1 when one board
// is there, and the simulator refuses a number that is not the one the
// registry gives its board.
TEST_F(Lumetra2eTest, UsbDeviceNumbers) {
    ASSERT_TRUE(startSim({}, "usb;0"));
    Lumetra2e det;
    OptionMap o = options({{"instr.conn", "usb1"}});
    // Only one board is present, so device number 1 is not found and no device is created.
    EXPECT_EQ(det.open(o), 0);
    EXPECT_EQ(det.device(), nullptr);

    // The connection and the reason the simulator gives.
    const std::pair<const char*, const char*> refused[] = {
        {"usb;0", "the board is device 1 of its class, not 0"},
        {"usb;", "bad USB device number in usb;"},
        {"usb;x", "bad USB device number in usb;x"},
    };
    // Each simulator is built directly in the test, and start must refuse the connection with the
    // given reason text.
    for (const auto& [connection, reason] : refused) {
        kvsim::Lt2eOptions simOptions;
        simOptions.connection = connection;
        simOptions.filesFolder = file("served");
        kvsim::SimLumetra2e sim(simOptions);
        std::string error;
        EXPECT_FALSE(sim.start(&error)) << connection;
        EXPECT_EQ(error, reason) << connection;
    }
}
