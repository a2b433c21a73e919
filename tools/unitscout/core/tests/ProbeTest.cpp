// Probing and identification against simulated instruments started by the
// tests: the cycler on a pseudo-terminal, the detector's controller board on
// the simulated USB bus, scripted boards and the simulated GPIB bus.
#include "tools/unitscout/core/tests/ScoutFixture.h"

#include "sim/cycler/SimCyclerPorts.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"

using namespace unitscout_test;
using unitscout::TMainScanner;

namespace {

// The device class passed to every simulated TESSEL_USB board that these tests start.
const char* const kTesselClass = "{0699B727-8CE0-4ABE-9DB9-CF6387538748}";

// The cycler settings shared by the tests; each test copies them and changes fields. The model
// "510" is reported as "HXC-510" in the identification reply.
kvsim::SimCyclerOptions cyclerOptions() {
    kvsim::SimCyclerOptions o;
    o.vendor = "KV Research";
    o.model = "510";
    o.serial = 4711;
    o.version = "1.2";
    o.orbelFitted = true;
    o.orbelSerial = "ORB00042";
    o.softwareAlways = true;
    return o;
}

// Tests against running simulated instruments. SetUp runs the base setup first, then installs
// linkcore, before any scanner opens a connection.
class Probe : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        installLinkcore();
    }
    // A scanner with the default selections (cyclers and detectors).
    std::unique_ptr<TMainScanner> scanner() {
        auto s = std::make_unique<TMainScanner>();
        s->KVInstrument.Checked = true;
        s->KVOpticalInstrument.Checked = true;
        unitscout::LoggingEnabled = true;
        return s;
    }
    // Opens and identifies one connection as the scan does.
    static bool probe(TMainScanner& s, const std::string& cs) {
        if (!s.OpenConnection(cs)) return false;
        s.IdentifyConnection(cs);
        s.CloseConnection();
        return true;
    }
    // Collects the branch labels of entries 1 to DeviceCount, in table order.
    static std::vector<std::string> labels(const TMainScanner& s) {
        std::vector<std::string> out;
        for (int i = 1; i <= s.DeviceCount; ++i) out.push_back(s.Devices[static_cast<size_t>(i)].BranchLabel);
        return out;
    }
};

}  // namespace

TEST_F(Probe, CyclerThroughLinkcoreAndTheSerialControl) {
    kvsim::SimCycler cycler(cyclerOptions());
    kvsim::SimCyclerPty pty(cycler);
    ASSERT_TRUE(pty.ok());
    // The pseudo-terminal is mapped to port 3, so both "KV, SERIALM_9600_8N1, 3" and "NI, RS232,
    // ..., 3" reach the same cycler.
    ASSERT_TRUE(pty.mapTo(3));
    auto s = scanner();
    ASSERT_TRUE(probe(*s, "KV, SERIALM_9600_8N1, 3")) << log("Error");
    ASSERT_EQ(s->DeviceCount, 1) << log("Error");
    const unitscout::DeviceRecord& d = s->Devices[1];
    EXPECT_EQ(d.TypeOfDevice, "KV INSTRUMENTS");
    EXPECT_EQ(d.TypeOfInstrument, "HXC-510");
    EXPECT_EQ(d.IdentificationReply, "KV Research,HXC-510,4711,1.2");
    EXPECT_EQ(d.DeviceSerialNumber, "4711");
    EXPECT_EQ(d.SoftwareVersion, "1.2");
    EXPECT_EQ(d.OrbelSerialNumber, "ORB00042");
    EXPECT_EQ(d.OrbelType, "Rev2 Orbel Type");
    EXPECT_EQ(d.AssociatedDevice, "UNKNOWN");
    EXPECT_EQ(d.ConnectionString, "KV, SERIALM_9600_8N1, 3");
    // The discovery time is the fixture's fixed stamp, the same one found in the log lines.
    EXPECT_EQ(d.TimeDiscovered, kStamp);
    EXPECT_EQ(d.BranchLabel, "HXC-510 [KV, SERIALM_9600_8N1, 3] , Serial Number -> 4711, Orbel -> ORB00042");
    ASSERT_EQ(s->Tree.size(), 1u);
    EXPECT_EQ(s->Tree[0].Text, "KV INSTRUMENTS");
    EXPECT_EQ(s->Tree[0].Children, std::vector<std::string>{d.BranchLabel});
    EXPECT_EQ(logLines("Message"), std::vector<std::string>{"unitscout: Found Device -> " + d.BranchLabel});
    EXPECT_EQ(log("Error"), "");

    // The same cycler again at once on the serial control: the identical
    // reply gives the duplicate status line only.
    ASSERT_TRUE(probe(*s, "NI, RS232, 9600, N, 8, 1, 3"));
    EXPECT_EQ(s->DeviceCount, 1);
    // The reply equals LastReply, so the scanner only sets a duplicate status line and adds no
    // entry. The unit in the status is 0 since no unit search is on.
    EXPECT_EQ(s->StatusLine, "Duplicate Device on [NI, RS232, 9600, N, 8, 1, 3] @ UNIT#0");
    // Later (the last reply cleared), the table pass catches it: same
    // instrument, serials, unit and bay ...
    s->LastReply.clear();
    ASSERT_TRUE(probe(*s, "NI, RS232, 9600, N, 8, 1, 3"));
    EXPECT_EQ(s->DeviceCount, 1);
    EXPECT_EQ(s->StatusLine, "Branch already existed");
    // ... unless duplicates are shown.
    s->LastReply.clear();
    // With duplicates shown, the matching record is added anyway, under the RS232 connection
    // string.
    s->ShowDups.Checked = true;
    ASSERT_TRUE(probe(*s, "NI, RS232, 9600, N, 8, 1, 3"));
    EXPECT_EQ(s->DeviceCount, 2);
    EXPECT_EQ(s->Devices[2].ConnectionString, "NI, RS232, 9600, N, 8, 1, 3");
    // With full serial numbers: the base serial and the Orbel serial query.
    s->ShowDups.Checked = false;
    s->FullSNQuery.Checked = true;
    s->LastReply.clear();
    // The cycler answers the base serial query with "*ERROR", so the serial stays "4711" and the
    // record matches an existing entry; no third entry appears.
    ASSERT_TRUE(probe(*s, "KV, SERIALM_9600_8N1, 3"));
    EXPECT_EQ(s->DeviceCount, 2);  // "*ERROR" keeps the serial of the identification
}

TEST_F(Probe, UnitsAndBaysWithTheirSuffixes) {
    kvsim::SimCyclerOptions o = cyclerOptions();
    o.units = 2;
    o.bays = 3;
    o.orbelFitted = false;  // no block: "N/A", no association
    kvsim::SimCycler cycler(o);
    kvsim::SimCyclerPty pty(cycler);
    ASSERT_TRUE(pty.mapTo(5));
    const std::string cs = "KV, SERIALM_9600_8N1, 5";

    auto units = scanner();
    // The unit search asks unit numbers in turn. With two units, each answers with its own serial,
    // "4711-U1" and "4711-U2".
    units->TesselSearch.Checked = true;
    ASSERT_TRUE(probe(*units, cs));
    // Units 3 and 4 are ignored by the cycler: unit 2 answers again and
    // gives a duplicate status line, not an entry.
    EXPECT_EQ(labels(*units),
              (std::vector<std::string>{
                  "HXC-510 [KV, SERIALM_9600_8N1, 5, UNIT#1,0] , Serial Number -> 4711-U1, Orbel -> N/A",
                  "HXC-510 [KV, SERIALM_9600_8N1, 5, UNIT#2,0] , Serial Number -> 4711-U2, Orbel -> N/A"}));
    // The unit search yields bay 0, and with no Orbel fitted the Orbel type is "N/A" and nothing
    // is associated.
    EXPECT_EQ(units->Devices[2].Unit, 2);
    EXPECT_EQ(units->Devices[2].Bay, 0);
    EXPECT_EQ(units->Devices[2].OrbelType, "N/A");
    EXPECT_EQ(units->Devices[1].AssociatedDevice, "UNKNOWN");

    auto bays = scanner();
    // The multibay search adds one entry per bay, each with ", UNIT#0,<bay>" appended to the
    // connection string and its bay number stored.
    bays->MultibaySearch.Checked = true;
    ASSERT_TRUE(probe(*bays, cs));
    ASSERT_EQ(bays->DeviceCount, 3);
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(bays->Devices[static_cast<size_t>(b)].ConnectionString, cs + ", UNIT#0," + std::to_string(b));
        EXPECT_EQ(bays->Devices[static_cast<size_t>(b)].Bay, b);
    }
}

// With the board set to answer with an error code, as the test name says, the detector is still
// identified through its own queries.
TEST_F(Probe, DetectorAnsweringWithAnErrorCodeAndWithItsVendorLine) {
    kvsim::ScanBoard board(0x4400);
    board.setTimeScale(0.001);
    board.setIdentity("V4", true);
    kvsim::ScanBoardServer server(board);
    // startUsb returns 0 when the board is served on the simulated USB bus.
    ASSERT_EQ(server.startUsb(file("harwick0")), 0u);
    auto s = scanner();
    ASSERT_TRUE(probe(*s, "KV, HARWICK_BM_USB, 0")) << log("Error");
    ASSERT_EQ(s->DeviceCount, 1) << log("Error");
    const unitscout::DeviceRecord& d = s->Devices[1];
    EXPECT_EQ(d.TypeOfDevice, "KV OPTICAL INSTRUMENTS");
    EXPECT_EQ(d.TypeOfInstrument, "V4");
    // Only the first line of the board's answer is kept, as the CleanReply cases in the Text test
    // show for the same reply layout.
    EXPECT_EQ(d.IdentificationReply, "V4, 4400");
    EXPECT_EQ(d.DeviceSerialNumber, "LD000815");
    EXPECT_EQ(d.OrbelSerialNumber, "00012345");
    EXPECT_EQ(d.SoftwareVersion, "V2.05");
    EXPECT_EQ(d.OrbelType, "UNKNOWN");
    EXPECT_EQ(d.Unit, 0);
    EXPECT_EQ(d.Bay, 0);
    // Detector branch labels have two blanks after the instrument name, unlike cycler labels.
    EXPECT_EQ(d.BranchLabel, "V4  [KV, HARWICK_BM_USB, 0] , Serial Number -> LD000815, Orbel -> 00012345");

    // Answering "*IDN?" with its vendor line, the same detector comes out as
    // the same type of instrument.
    board.setIdentity("V4", false);
    auto v = scanner();
    ASSERT_TRUE(probe(*v, "KV, HARWICK_BM_USB, 0"));
    ASSERT_EQ(v->DeviceCount, 1);
    EXPECT_EQ(v->Devices[1].TypeOfInstrument, "V4");
    EXPECT_EQ(v->Devices[1].DeviceSerialNumber, "LD000815");
}

// The cycler reports its Orbel serial as "SN12345678" and the detector reports "12345678"; the two
// are still matched as one pair.
TEST_F(Probe, CyclerAndDetectorAssociatedByTheOrbelSerial) {
    kvsim::ScanBoard board(0x4400);
    board.setTimeScale(0.001);
    board.setIdentity("V4", true);
    board.handle("a#:12345678");
    kvsim::ScanBoardServer server(board);
    ASSERT_EQ(server.startUsb(file("harwick0")), 0u);
    kvsim::SimCyclerOptions o = cyclerOptions();
    o.orbelSerial = "SN12345678";
    kvsim::SimCycler cycler(o);
    kvsim::SimCyclerPty pty(cycler);
    ASSERT_TRUE(pty.mapTo(2));
    auto s = scanner();
    ASSERT_TRUE(probe(*s, "KV, HARWICK_BM_USB, 0"));
    // The detector is found first, then the cycler. The association is written into both entries
    // once the second is found, each holding the other's branch label.
    ASSERT_TRUE(probe(*s, "KV, SERIALM_9600_8N1, 2"));
    ASSERT_EQ(s->DeviceCount, 2);
    EXPECT_EQ(s->Devices[1].AssociatedDevice, s->Devices[2].BranchLabel);
    EXPECT_EQ(s->Devices[2].AssociatedDevice, s->Devices[1].BranchLabel);
}

TEST_F(Probe, NothingAnsweringAndAGarbledAnswer) {
    kvsim::PtyPeer silent;
    ASSERT_TRUE(silent.mapTo(6));
    silent.start();
    kvsim::PtyPeer garbled;
    ASSERT_TRUE(garbled.mapTo(7));
    garbled.setDefaultReply("#\x01@!~\r\n");
    garbled.start();
    auto s = scanner();
    s->UnknownSearch.Checked = true;
    ASSERT_TRUE(probe(*s, "KV, SERIALM_9600_8N1, 6"));
    // A port that never answers adds no device, even with the unknown search on.
    EXPECT_EQ(s->DeviceCount, 0);
    ASSERT_TRUE(probe(*s, "KV, SERIALM_9600_8N1, 7"));
    ASSERT_EQ(s->DeviceCount, 1);
    EXPECT_EQ(s->Devices[1].TypeOfDevice, "UNKNOWN DEVICE");
    // The unknown number in the label is 0 while UnknownCount becomes 1, so the label uses the
    // count from before the entry was added. The stored reply is "#", because cleaning stops at
    // the first control character.
    EXPECT_EQ(s->Devices[1].TypeOfInstrument, "Unknown Device #0");
    EXPECT_EQ(s->Devices[1].IdentificationReply, "#");
    EXPECT_EQ(s->UnknownCount, 1);
    // Without the unknown search a garbled answer adds nothing.
    auto t = scanner();
    ASSERT_TRUE(probe(*t, "KV, SERIALM_9600_8N1, 7"));
    EXPECT_EQ(t->DeviceCount, 0);
}

// The other search sends each line of OtherSearchParams.txt. The empty line and the unanswered
// "NOPE?" give nothing, while "VER?" is answered by the first board; the second board answers
// nothing.
TEST_F(Probe, OtherSearchAndAUsbBoardThatDoesNotAnswer) {
    kvsim::SimUsbBoard answering(kvsim::SimUsbBoard::Mode::Scripted);
    answering.addReply("VER?", "BOARD 7.1\r\n");
    ASSERT_EQ(answering.start(file("tessel0"), kTesselClass), 0u);
    kvsim::SimUsbBoard mute(kvsim::SimUsbBoard::Mode::Scripted);
    ASSERT_EQ(mute.start(file("tessel1"), kTesselClass), 0u);
    kvtest::writeFile(file("OtherSearchParams.txt"), "\r\nNOPE?\r\nVER?\r\n");
    auto s = scanner();
    s->OtherSearch.Checked = true;
    s->UnknownSearch.Checked = true;
    // LoadLines fills the query list directly instead of going through the settings load.
    ASSERT_TRUE(unitscout::LoadLines(file("OtherSearchParams.txt"), s->Settings.OtherSearchQueries));
    ASSERT_TRUE(probe(*s, "KV, TESSEL_USB, 0")) << log("Error");
    ASSERT_EQ(s->DeviceCount, 1);
    EXPECT_EQ(s->Devices[1].TypeOfDevice, "OTHER DEVICE");
    // The instrument name records which query got the answer.
    EXPECT_EQ(s->Devices[1].TypeOfInstrument, "Other Device #0 From:'VER?'");
    EXPECT_EQ(s->Devices[1].IdentificationReply, "BOARD 7.1");
    // The mute board opens but answers nothing. With the unknown search on, it becomes an unknown
    // entry with a fixed reply text and an Error log line naming the connection.
    ASSERT_TRUE(probe(*s, "KV, TESSEL_USB, 1"));
    ASSERT_EQ(s->DeviceCount, 2);
    EXPECT_EQ(s->Devices[2].TypeOfInstrument, "Unknown Device #0");
    EXPECT_EQ(s->Devices[2].IdentificationReply, "USB PORT OPENED BUT NOT DEVICE FOUND");
    const auto errors = logLines("Error");
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "unitscout: USB port opened but no device was detected. Connection String -> KV, TESSEL_USB, 1"),
              errors.end());
}

TEST_F(Probe, GpibDeviceOnTheSimulatedBus) {
    setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    std::filesystem::create_directories(dir() + "/.sim/gpib");
    kvtest::writeFile(dir() + "/.sim/gpib/bus.txt",
                      "device 0 4 0\r\n"
                      "reply 0 4 0 *IDN? => KV Research,HXC-410,G42,2.0\\n\r\n"
                      "device 0 9 0 silent\r\n");
    auto s = scanner();
    s->UnknownSearch.Checked = true;
    ASSERT_TRUE(probe(*s, "NI, GPIB, 4"));
    ASSERT_EQ(s->DeviceCount, 1);
    EXPECT_EQ(s->Devices[1].TypeOfInstrument, "HXC-410");
    EXPECT_EQ(s->Devices[1].DeviceSerialNumber, "G42");
    EXPECT_EQ(s->Devices[1].OrbelSerialNumber, "N/A");
    // Address 12 has no listener on the bus, so the open itself fails.
    EXPECT_FALSE(s->OpenConnection("NI, GPIB, 12"));  // no listener
    ASSERT_TRUE(probe(*s, "NI, GPIB, 9"));
    // The silent listener opens, and the unknown search records the fixed GPIB text as its reply.
    EXPECT_EQ(s->Devices[2].IdentificationReply, "GPIB PORT OPENED BUT NOT DEVICE FOUND");
}
