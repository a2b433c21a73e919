// The Petilux detector against SIM-2 (the 0x4200 board).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/Petilux.h"
#include "DetectorFixture.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/HXCStat.h"
#include "sim/bench/BenchState.h"

namespace {

// Splits the text at '\n' with std::getline, so a trailing newline adds no empty entry and a last
// line without one is still kept; the CSV checks below count rows with it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// A non-null CCycler pointer made from an integer, so PlateRead gets a cycler handle; the
// getStatus callback set in the plate-read test ignores its pointer argument.
CCycler* fakeCycler() { return reinterpret_cast<CCycler*>(static_cast<uintptr_t>(0x40)); }

class PetiluxTest : public DetectorFixture {
protected:
    void SetUp() override {
        DetectorFixture::SetUp();
        // Runs after the fixture's own setup; the plate-read test expects exactly one header line
        // in each CSV file, counting only that test's reads.
        Petilux::restartCsvFiles();
    }
    void TearDown() override {
        // The detector is released before the fixture tears down, so it is destroyed while the
        // boards it was opened on are still held by the fixture.
        det_.reset();
        DetectorFixture::TearDown();
    }
    // A fresh board and an opened detector on it.
    void openOnBoard() {
        // addBoard returns a board held by the fixture; board_ keeps its address for mark() and
        // for injecting faults.
        board_ = &addBoard(0x4200);
        det_ = std::make_unique<Petilux>();
        OptionMap options;
        // open reports success as -1; the tests below get 0 when no board answers and when the
        // detector is already open.
        ASSERT_EQ(det_->open(options), -1);
        ASSERT_TRUE(det_->isOpen());
    }
    // The count of commands the board has received so far; since(*board_, m) then yields only the
    // commands sent by later calls.
    size_t mark() { return board_->commands().size(); }
    kvsim::ScanBoard* board_ = nullptr;
    std::unique_ptr<Petilux> det_;
};

TEST_F(PetiluxTest, RegisteredByTypeName) {
    Instrument* made = nullptr;
    // The registry builds the instrument from its type name, hands back ownership and also sets
    // made through the out-parameter.
    std::unique_ptr<Instrument> owner(createInstrument("Petilux", made));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeName(), "Petilux");
    EXPECT_EQ(made->wellCount(), 48);
    EXPECT_EQ(made->channelCount(), 2);
    EXPECT_TRUE(made->supportsFiles());
}

// "instr.conn": USB device n, serial port n, anything else USB device 0.
TEST_F(PetiluxTest, ConnectionTexts) {
    struct Case {
        const char* conn;  // null: no option
        int usbBoards;     // boards on the USB bus
        int usedBoard;     // the one that must see "in" (-1: the serial one)
    };
    // A usedBoard of -1 stands for the serial board, which is added after the USB boards, so its
    // index equals usbBoards. " USB1" shows that a leading space and upper case are accepted;
    // "lpt2" and a missing option both fall back to USB device 0.
    const std::vector<Case> cases = {
        {"usb2", 3, 2}, {" USB1", 2, 1}, {"COM3", 1, -1}, {"lpt2", 2, 0}, {nullptr, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conn ? c.conn : "(none)");
        // Each case starts with no detector, no boards and a reset run state, so the "in" counts
        // below belong to this case only.
        det_.reset();
        stopBoards();
        scanproc::resetRunState();
        for (int i = 0; i < c.usbBoards; ++i) addBoard(0x4200);
        // One extra board is served on serial port 3, the port that "COM3" names.
        boards_.push_back(std::make_unique<kvsim::ScanBoard>(0x4200));
        servers_.push_back(std::make_unique<kvsim::ScanBoardServer>(*boards_.back()));
        ASSERT_TRUE(servers_.back()->startSerial(3));
        det_ = std::make_unique<Petilux>();
        OptionMap options;
        if (c.conn) options.setString("instr.conn", c.conn);
        EXPECT_EQ(det_->open(options), -1);
        // For example, "COM3" with 1 USB board gives used = 1, which is the serial board at index
        // 1 of boards_.
        const int used = c.usedBoard < 0 ? c.usbBoards : c.usedBoard;
        for (size_t b = 0; b < boards_.size(); ++b)
            EXPECT_EQ(count(boards_[b]->commands(), "in"), b == size_t(used) ? 1u : 0u) << "board " << b;
        EXPECT_EQ(det_->close(), -1);
    }
}

TEST_F(PetiluxTest, OpenFailsWithoutBoardAndCloseTwice) {
    det_ = std::make_unique<Petilux>();
    OptionMap options;
    // Here 0 means failure, and close on a detector that never opened also returns 0.
    EXPECT_EQ(det_->open(options), 0);  // no board on the bus
    EXPECT_FALSE(det_->isOpen());
    EXPECT_EQ(det_->close(), 0);
    stopBoards();
    // stopBoards has removed the bus boards, so openOnBoard starts from a single new board.
    openOnBoard();
    EXPECT_EQ(det_->open(options), 0);  // already open: nothing more
    // The first close of an open detector gives -1; a second close finds it already closed and
    // gives 0.
    EXPECT_EQ(det_->close(), -1);
    EXPECT_EQ(det_->close(), 0);
}

// Two reads: both CSV headers once, rows appended; values as the plate
// model gives them.
TEST_F(PetiluxTest, PlateReadWritesVoltsAndTheCsvFiles) {
    openOnBoard();
    // Every well: 2.0 V in channel 1 (13107 counts), 0.5 V in channel 2
    // (3276.75 -> 3277). Well b03 adds a dye of 2.0 V amplitude at its mid
    // cycle 10: with 10 cycles done 1.0 V more in channel 2 (1.5 V -> 9830.25
    // -> 9830). Petilux well 9 (index 8) is row B, column 3.
    kvsim::PlateModel model;
    ASSERT_TRUE(model.parse("* BG 2.0 0 0 200 1.0 0.25 0 0\nb03 FAM 0 2.0 10 200 0 1.0 0 0\n"));
    board_->setPlateModel(model);
    board_->setBench("bench1");
    kvsim::BenchState bench;
    bench.cycles = 10;
    ASSERT_TRUE(kvsim::saveBenchState("bench1", bench));
    CyclerAccess access;
    // These status values reappear both in the read and in the columns of runtrace.csv.
    access.getStatus = [](CCycler*, HXCStat& s) {
        s.protocolStep = 3;
        s.cycleNumber = 7;
        s.programTime = 123.7f;
        s.sampleTemp = 60.5f;
        s.blockTemp = 61.25f;
        s.lidTemp = 105.0f;
        return 0;
    };
    setCyclerAccess(access);

    LumMonConfig::CPR read;
    ASSERT_EQ(det_->PlateRead(fakeCycler(), read), 0);
    EXPECT_EQ(read.wells(), 48);
    EXPECT_EQ(read.colours(), 2);
    EXPECT_EQ(read.step(), 3);
    EXPECT_EQ(read.cycle(), 7);
    // A programTime of 123.7 arrives as 123.0, cut to whole seconds; the trace's ptime column
    // likewise shows 123.
    EXPECT_EQ(read.time(), 123.0f);
    // Counts go back to volts as counts × 10 / 65535: 13107 × 10 / 65535 = 2.0 exactly.
    EXPECT_FLOAT_EQ(read.value(0, 8), 2.0f);
    // 9830 × 10 / 65535 = 1.49996 V, which is channel 2 of well b03 (index 8).
    EXPECT_FLOAT_EQ(read.value(1, 8), static_cast<float>(9830 * 10 / 65535.0));
    EXPECT_FLOAT_EQ(read.value(1, 7), static_cast<float>(3277 * 10 / 65535.0));
    EXPECT_FLOAT_EQ(read.value(1, 47), static_cast<float>(3277 * 10 / 65535.0));
    // The second read appends 48 more rows to each table, which gives the 1 + 96 rows checked
    // below.
    ASSERT_EQ(det_->PlateRead(fakeCycler(), read), 0);

    const auto data = lines(kvtest::readFile(file("rip/rundata.csv")));
    // One header line plus 48 wells for each of the two reads.
    ASSERT_EQ(data.size(), 1u + 96u);
    EXPECT_EQ(data[0], "\"Step\",\"Cycle\",\"Well\",\"Row\",\"Column\",\"Ch1\",\"Ch2\"");
    EXPECT_EQ(data[1], "3,7,1,A,1,13107,3277");
    EXPECT_EQ(data[9], "3,7,9,B,3,13107,9830");
    // Wells run row by row, 6 to a row. Well 48 is therefore H,6, and well 9 gives (9−1)/6 = 1 → B
    // and (9−1)%6+1 = 3.
    EXPECT_EQ(data[48], "3,7,48,H,6,13107,3277");
    EXPECT_EQ(data[49], "3,7,1,A,1,13107,3277");  // the second read, appended

    const auto trace = lines(kvtest::readFile(file("rip/runtrace.csv")));
    // One header line plus one row per channel, for 2 channels and 2 reads.
    ASSERT_EQ(trace.size(), 1u + 4u);
    EXPECT_EQ(trace[0],
              "\"Step\",\"Cycle\",\"Channel\",\"Avg\",\"Dark Value\",\"Det. Mod. Temp.\",\"Max/Min\",\"Max\",\"Min\","
              "\"N\",\"StdDev\",\"Spot1row\",\"Spot1column\",\"Spot1value\",\"Spot2row\",\"Spot2column\","
              "\"Spot2value\",\"Sample Temp.\",\"Block Temp.\",\"Lid Temp.\",\"ptime\",\"XStepsTaken\","
              "\"YStepsTaken\",\"tries\"");
    // Channel 1: all 48 wells at 2.0 V; dark s00 = 100 counts = 0.015259 V;
    // shuttle 3520 = 35.20 C; spots s12 and h13 at 30000 counts = 4.578 V;
    // steps 2 and -1 (i13); one try.
    EXPECT_EQ(trace[1],
              "3,7,1,2.000000,0.015259,35.200000,1.000000,2.000000,2.000000,48.000000,0.000000,"
              "0,12,   4.578,8,13,   4.578,60.50,61.25,105.00,123,2,-1,1");
    // Channel 2: max 9830 counts (1.499962 V), min 3277 (0.500038 V);
    // spots s12 and a00 at 31000 counts = 4.730 V.
    const std::string ch2 = trace[2];
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(ch2.rfind("3,7,2,", 0), 0u) << ch2;
    EXPECT_NE(ch2.find(",0.015259,35.200000,"), std::string::npos) << ch2;
    EXPECT_NE(ch2.find(",1.499962,0.500038,48.000000,"), std::string::npos) << ch2;
    EXPECT_NE(ch2.find(",0,12,   4.730,1,0,   4.730,60.50,"), std::string::npos) << ch2;
}

TEST_F(PetiluxTest, ScanRetriesLidAndDataFailures) {
    LumMonConfig::CPR read;
    {
        SCOPED_TRACE("a scan failing four times");
        openOnBoard();
        // Makes every "ds" fail with that code. PlateRead sends it four times and then gives up
        // with -3.
        faults(*board_, "code ds 4265");
        const size_t m = mark();
        EXPECT_EQ(det_->PlateRead(nullptr, read), -3);
        EXPECT_EQ(count(since(*board_, m), "ds"), 4u);
        // This code does not count as success, unlike 0x4430, which the processor tests accept.
        EXPECT_FALSE(scanproc::isSuccess(0x4265));
    }
    {
        SCOPED_TRACE("an open lid");
        faults(*board_, "clear\nlid open");
        const size_t m = mark();
        // An open lid gives -2 before any "ds" is sent, so the lid check comes ahead of the scan.
        EXPECT_EQ(det_->PlateRead(nullptr, read), -2);
        EXPECT_EQ(count(since(*board_, m), "ds"), 0u);
        bool open = false;
        EXPECT_EQ(det_->DoorOpen(open), 1);
        EXPECT_TRUE(open);
        OptionMap values;
        values.setValue("lid_open", "");
        // get fills each key that was set empty; "lid_open" reads "!" while the lid is open and
        // "Closed" after it shuts.
        det_->get(values);
        std::string v;
        values.getString("lid_open", v);
        EXPECT_EQ(v, "!");
        faults(*board_, "lid closed");
        det_->get(values);
        values.getString("lid_open", v);
        EXPECT_EQ(v, "Closed");
        EXPECT_EQ(det_->DoorOpen(open), 1);
        EXPECT_FALSE(open);
    }
}

TEST_F(PetiluxTest, ForcedDspErrorStages) {
    openOnBoard();
    LumMonConfig::CPR read;
    // Numbers outside the accepted range are refused: 256 and -2 here. The pair (-1, 0) further
    // down clears the forced code.
    EXPECT_FALSE(det_->forceDSPError(256, 1));
    EXPECT_FALSE(det_->forceDSPError(-2, 1));
    struct Case {
        int stage;
        int result;
        size_t scans;
    };
    // Stages 1 and 2 fail the scan itself, which is retried four times before -3. Stages 3 and 4
    // fail after a single scan, during the data queries, and give -1 without a retry.
    for (const Case& c : {Case{1, -3, 4}, Case{2, -3, 4}, Case{3, -1, 1}, Case{4, -1, 1}}) {
        SCOPED_TRACE(c.stage);
        ASSERT_TRUE(det_->forceDSPError(5, c.stage));
        // The forced code is the board personality plus the number: 0x4200 + 5.
        EXPECT_EQ(det_->forcedCode(), 0x4205);
        const size_t m = mark();
        EXPECT_EQ(det_->PlateRead(nullptr, read), c.result);
        const auto sent = since(*board_, m);
        EXPECT_EQ(count(sent, "ds"), c.scans);
        // DATA?:WELLS and DATA?:REFERENCE each list the scan ("ls").
        EXPECT_EQ(count(sent, "ls"), c.stage == 3 ? 1u : c.stage == 4 ? 2u : 0u);
    }
    ASSERT_TRUE(det_->forceDSPError(-1, 0));
    EXPECT_EQ(det_->forcedCode(), 0);
    EXPECT_EQ(det_->PlateRead(nullptr, read), 0);
}

TEST_F(PetiluxTest, QueriesVersionAndTimes) {
    openOnBoard();
    // SIM-2 answers "ve" with V2.05: PARAMETERS:VERSION? gives "1.10 : 2.05".
    EXPECT_EQ(det_->version(), "2.05");
    // The version is the text after " : " in the answer.
    EXPECT_EQ(ScanDetector::versionFromAnswer("1.10 : 2.05"), "2.05");
    ASSERT_EQ(writeInstrParams(file("instrparams"), nullptr, det_.get()), 0);
    const std::string params = kvtest::readFile(file("instrparams"));
    EXPECT_NE(params.find("qpxswver:2.05\r\n"), std::string::npos) << params;
    EXPECT_NE(params.find("who:Petilux\r\n"), std::string::npos) << params;
    EXPECT_NE(params.find("platereadtime:16000\r\n"), std::string::npos) << params;  // 12 s + 4 s

    // For 0x4000, 200 and 116 both give 120000 ms and 115 gives 119000; the 0x4003 board with 12
    // gives 17000.
    EXPECT_EQ(ScanDetector::scanTimeMs(0x4000, 200), 120000);
    EXPECT_EQ(ScanDetector::scanTimeMs(0x4000, 116), 120000);
    EXPECT_EQ(ScanDetector::scanTimeMs(0x4000, 115), 119000);
    EXPECT_EQ(ScanDetector::scanTimeMs(0x4003, 12), 17000);

    OptionMap values;
    // Each key is set empty so that get fills it in.
    for (const char* key : {"*idn", "version", "orbel", "lid_s/n", "estimated_scan_time", "errors", "temperature"})
        values.setValue(key, "");
    det_->get(values);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"*idn", "2.05"}, {"errors", ""},        {"estimated_scan_time", "12"}, {"lid_s/n", "LD000815"},
        {"orbel", "00012345"}, {"temperature", "?"}, {"version", "2.05"}};
    for (const auto& [key, value] : expected) {
        std::string v;
        values.getString(key.c_str(), v);
        EXPECT_EQ(v, value) << key;
    }
    // A failing command gives "!"; its code shows in "errors" (decimal).
    faults(*board_, "code a#? 4265");
    OptionMap orbel;
    orbel.setValue("orbel", "");
    det_->get(orbel);
    std::string v;
    orbel.getString("orbel", v);
    EXPECT_EQ(v, "!");
    OptionMap errors;
    errors.setValue("errors", "");
    det_->get(errors);
    errors.getString("errors", v);
    // 0x4265 is 16997 in decimal. Wrapping both sides in ';' matches a whole entry of the
    // ';'-separated list rather than a substring.
    EXPECT_NE((";" + v + ";").find(";16997;"), std::string::npos) << v;

    EXPECT_EQ(det_->DoorLED(true), 0);
    // DoorLED(true) sends "fn" exactly once.
    EXPECT_EQ(count(board_->commands(), "fn"), 1u);
    // "clear" drops the earlier fault before "ff" is made to fail, so DoorLED(false) returns
    // nonzero and adds a report.
    faults(*board_, "clear\ncode ff 4265");
    EXPECT_NE(det_->DoorLED(false), 0);
    EXPECT_FALSE(det_->recentReports().empty());
    EXPECT_NE(det_->recentReports().back().find("Petilux Error : Front LED Error : "), std::string::npos);
}

TEST_F(PetiluxTest, CalibrationFilesThroughTheBlockStore) {
    openOnBoard();
    // The mkdir must succeed, so the unit directory is new in each run.
    ASSERT_EQ(::mkdir(file("unit").c_str(), 0700), 0);
    det_->setUnitDir(file("unit"));
    // A small calibration: 48 wells, 2 channels, one temperature.
    DyeCalibration cal;
    cal.setDye("FAM");
    cal.setPlate("white");
    cal.addReading(true, 60, false, LumMonConfig::CPR(48, {1.0f, 0.25f}));
    cal.addReading(false, 60, false, LumMonConfig::CPR(48, {0.0f, 0.0f}));
    ASSERT_EQ(cal.importReadings(), 0);
    const std::string local = file("FAM_white");
    ASSERT_EQ(cal.saveFile(local.c_str(), nullptr), 0);

    std::string digest;
    ASSERT_EQ(det_->putFile(local.c_str(), "FAM_white", digest), 0);
    EXPECT_EQ(digest.size(), 32u);
    OptionMap hashes;
    // Only the file just put is listed, and its hash equals the digest that putFile returned.
    ASSERT_EQ(det_->getFileHashes(hashes), 0);
    ASSERT_EQ(hashes.size(), 1u);
    std::string held;
    hashes.getString("FAM_white", held);
    EXPECT_EQ(held, digest);
    EXPECT_EQ(det_->putFileHashes(hashes), 0);

    ASSERT_EQ(det_->getFile("FAM_white"), 0);
    // getFile writes into the unit directory's "dyes" folder, byte for byte the same as the local
    // file.
    EXPECT_EQ(kvtest::readFile(file("unit/dyes/FAM_white")), kvtest::readFile(local));
    EXPECT_EQ(det_->getFile("ROX_white"), 1);  // not on the detector
    // Names from the detector become plain file names only.
    const std::string content = "x";
    for (const char* bad : {"../evil", "a/b", ".", ".."}) {
        // storeFile places the entry straight into the detector's block store, bypassing putFile,
        // so names that putFile would never produce can be tested.
        ASSERT_EQ(det_->store().storeFile(bad, content.data(), 1, "", 0), 0) << bad;
        // getFile returns 1 for any name that is not a plain file name, even though the store
        // holds the entry.
        EXPECT_EQ(det_->getFile(bad), 1) << bad;
    }
    struct stat st {};
    // Nothing was written outside "dyes" under the "../evil" name.
    EXPECT_NE(::stat(file("unit/evil").c_str(), &st), 0);
}

}  // namespace
