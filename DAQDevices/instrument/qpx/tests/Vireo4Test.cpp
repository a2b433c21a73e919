// The Vireo4 detector: its record text, and the detector against SIM-2
// (the 0x4400 board).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/Vireo4.h"
#include "DetectorFixture.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"

namespace {

// The name word: "FAM" blank-padded to eight, "white", zeros.
Vireo4::Record famRecord() {
    // Word 0 is 1, which recordText prints as 'A'. Words 1-5 are 2026-12-13 14:30, words 6-9 are
    // the four readings, and 6000 in word 11 is 60.00 degrees.
    Vireo4::Record r{1, 2026, 12, 13, 14, 30, 13107, 6554, 1311, 655, 0, 6000, 1, 0};
    // The 20 name bytes cover the words from r[14] on: the dye part fills eight bytes, the plate
    // follows, and the remaining bytes are zero.
    char name[20] = "FAM     white";
    std::memcpy(&r[14], name, sizeof name);
    return r;
}

// parseRecord reads ';'-separated fields: 'A', 13 numbers, then a name whose '_' splits dye from
// plate. recordText joins them back, with the dye's padding blanks removed. A lowercase 'a', a
// wrong field count or an empty text yield the zero record, which prints as 'a' with zeros and an
// empty name.
TEST(Vireo4RecordTest, TextParsesAndPrintsBack) {
    const std::string text = "A;2026;12;13;14;30;13107;6554;1311;655;0;6000;1;0;FAM_white";
    const Vireo4::Record r = Vireo4::parseRecord(text);
    EXPECT_EQ(r, famRecord());
    EXPECT_EQ(Vireo4::recordText(r), text);
    EXPECT_EQ(Vireo4::recordName(r), "FAM_white");

    const Vireo4::Record zero{};
    for (const char* bad : {"a;2026;12;13;14;30;13107;6554;1311;655;0;6000;1;0;FAM_white",  // not valid
                            "A;2026;12;13;14;30;13107;6554;1311;655;0;6000;1;FAM_white",    // 13 fields
                            "A;2026;12;13", ""})
        EXPECT_EQ(Vireo4::parseRecord(bad), zero) << bad;
    EXPECT_EQ(Vireo4::recordText(zero), "a;0;0;0;0;0;0;0;0;0;0;0;0;0;");

    // Parts longer than eight characters are cut.
    const Vireo4::Record cut = Vireo4::parseRecord("A;1;2;3;4;5;6;7;8;9;10;11;12;13;LONGDYENAME_PLATENAMEX");
    EXPECT_EQ(Vireo4::recordName(cut), "LONGDYEN_PLATENAM");
    EXPECT_EQ(cut[13], 13);
}

// buildCalibration uses only the records whose name matches and skips the zero record. Readings
// are converted from counts to volts as counts*10/65535, so 65535 counts give 10.0 V in channel 0
// at 95 degrees. A name without '_', or with an empty plate, gives no readings.
TEST(Vireo4RecordTest, DocumentsFromRecords) {
    std::vector<Vireo4::Record> records = {famRecord(), famRecord(), Vireo4::Record{}};
    records[1][11] = 9550;  // 95.50 C: read at 95
    records[1][6] = 65535;
    const DyeCalibration cal = Vireo4::buildCalibration("FAM_white", records);
    EXPECT_EQ(cal.getDye(), "FAM");
    EXPECT_EQ(cal.getPlate(), "white");
    EXPECT_EQ(cal.getWells(), 96);
    EXPECT_EQ(cal.getColours(), 4);
    EXPECT_EQ(cal.readings().size(), 4u);  // dye and empty reads at 60 and 95
    EXPECT_EQ(cal.readings().count("dye0:95:PR"), 1u);
    EXPECT_FLOAT_EQ(cal.value(50, 0, 95.0f), 10.0f);
    EXPECT_FLOAT_EQ(cal.value(0, 3, 60.0f), static_cast<float>(655 * 10 / 65535.0));
    EXPECT_TRUE(Vireo4::buildCalibration("FAMwhite", records).readings().empty());
    EXPECT_TRUE(Vireo4::buildCalibration("FAM_", records).readings().empty());
}

// Each test gets a simulated 0x4400 board and a fresh Vireo4. The mark callback collects every
// "mark" name the detector reports, and TearDown destroys the detector before the base fixture
// tears down.
class Vireo4Test : public DetectorFixture {
protected:
    void SetUp() override {
        DetectorFixture::SetUp();
        Vireo4::restartCsvFiles();
    }
    void TearDown() override {
        det_.reset();
        DetectorFixture::TearDown();
    }
    // The fault text, if any, is applied to the board before the detector opens. The returned
    // value is open's result: these tests expect -1 when the detector opened and 0 when it stays
    // closed.
    int openOnBoard(const char* boardFaults = nullptr, OptionMap options = OptionMap()) {
        board_ = &addBoard(0x4400);
        if (boardFaults) faults(*board_, boardFaults);
        det_ = std::make_unique<Vireo4>();
        det_->setMarkCallback([this](OptionMap& m) {
            std::string name;
            m.getString("mark", name);
            marks_.push_back(name);
        });
        return det_->open(options);
    }
    // The board's command count so far; since(board, m) then yields only the commands sent after
    // this point.
    size_t mark() { return board_->commands().size(); }
    // rfind(..., 0) == 0 is a prefix test: only commands that start with "mr" are kept.
    std::vector<std::string> recordWrites(size_t from) {
        std::vector<std::string> out;
        for (const auto& c : since(*board_, from))
            if (c.rfind("mr", 0) == 0) out.push_back(c);
        return out;
    }
    kvsim::ScanBoard* board_ = nullptr;
    std::unique_ptr<Vireo4> det_;
    std::vector<std::string> marks_;
};

TEST_F(Vireo4Test, OpenServicePositionAndShuttleMarks) {
    Instrument* made = nullptr;
    std::unique_ptr<Instrument> owner(createInstrument("Vireo4", made));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeName(), "Vireo4");
    EXPECT_EQ(made->wellCount(), 96);
    EXPECT_EQ(made->channelCount(), 4);

    // With default options the service position is "d07", no mark is reported, and close also
    // returns -1.
    EXPECT_EQ(openOnBoard(), -1);
    EXPECT_EQ(det_->servicePosition(), "d07");
    EXPECT_TRUE(marks_.empty());
    EXPECT_EQ(det_->close(), -1);
    // Between phases the detector is destroyed, the boards are stopped and the run state is reset,
    // so the next openOnBoard starts on a fresh board.
    det_.reset();
    stopBoards();
    scanproc::resetRunState();

    // A new photonics shuttle: INIT fails, yet the detector opens with "newmodule".
    OptionMap options;
    // A ten-character service position is cut to seven, so "abcdefghij" becomes "abcdefg".
    options.setString("serviceposition", "abcdefghij");
    EXPECT_EQ(openOnBoard("in 4453", options), -1);
    EXPECT_TRUE(det_->isOpen());
    EXPECT_TRUE(det_->newShuttle());
    EXPECT_EQ(marks_, std::vector<std::string>{"newmodule"});
    EXPECT_EQ(det_->servicePosition(), "abcdefg");
    det_.reset();
    stopBoards();
    scanproc::resetRunState();
    marks_.clear();

    // No shuttle: "nomodule", and the detector stays closed.
    EXPECT_EQ(openOnBoard("in 445E"), 0);
    EXPECT_FALSE(det_->isOpen());
    EXPECT_EQ(marks_, std::vector<std::string>{"nomodule"});
}

TEST_F(Vireo4Test, PlateReadFourChannelsAndForcedCodes) {
    ASSERT_EQ(openOnBoard(), -1);
    // 1.0 V in channel 1 and 0.3 V in channel 4 everywhere (6553.5 -> 6554,
    // 1966.05 -> 1966); well h12 (index 95) 0.5 V more in channel 3
    // (3276.75 -> 3277).
    kvsim::PlateModel model;
    ASSERT_TRUE(model.parse("* BG 1.0 0 0 200 1.0 0 0 0.3\nh12 X 0.5 0 0 200 0 0 1.0 0\n"));
    board_->setPlateModel(model);
    LumMonConfig::CPR read;
    // PlateRead returns 0 on success. value takes the channel first and the well second, in volts
    // computed as counts*10/65535.
    ASSERT_EQ(det_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(read.wells(), 96);
    EXPECT_EQ(read.colours(), 4);
    EXPECT_FLOAT_EQ(read.value(0, 13), static_cast<float>(6554 * 10 / 65535.0));
    EXPECT_FLOAT_EQ(read.value(3, 13), static_cast<float>(1966 * 10 / 65535.0));
    EXPECT_FLOAT_EQ(read.value(2, 95), static_cast<float>(3277 * 10 / 65535.0));
    EXPECT_FLOAT_EQ(read.value(2, 94), 0.0f);  // the dye shows nothing in channel 3
    // stat returns non-zero when the file is absent.
    struct stat st {};
    EXPECT_NE(::stat(file("rip/rundata.csv").c_str(), &st), 0);  // Vireo4 writes no rows file
    std::istringstream trace(kvtest::readFile(file("rip/runtrace.csv")));
    std::vector<std::string> rows;
    for (std::string line; std::getline(trace, line);) rows.push_back(line);
    // The trace is expected to have exactly five lines; only rows 3 and 4 are checked, by
    // substring.
    ASSERT_EQ(rows.size(), 5u);
    // Channel 3's spots: a00 and i01 (entries 3 and 4) at 32000 counts = 4.883 V.
    EXPECT_NE(rows[3].find(",1,0,   4.883,9,1,   4.883,"), std::string::npos) << rows[3];
    // Channel 4's: h13 and i01 (entries 6 and 5) at 33000 counts = 5.035 V.
    EXPECT_NE(rows[4].find(",8,13,   5.035,9,1,   5.035,"), std::string::npos) << rows[4];

    // A forced code is added to every error list and reported with the context.
    ASSERT_TRUE(det_->forceDSPError(5, 2));
    EXPECT_EQ(det_->forcedCode(), 0x4405);
    EXPECT_EQ(det_->PlateRead(nullptr, read), -3);
    bool found = false;
    for (const auto& line : det_->recentReports())
        found |= line.rfind("Vireo4 Error : SCAN failure: Failed to receive command correctly at step 0, cycle 0 : 4405 : ",
                            0) == 0;
    EXPECT_TRUE(found);
    std::vector<uint32_t> codes;
    // checkErrors still returns 0; the forced code is the last entry in the list.
    EXPECT_EQ(det_->checkErrors(codes), 0);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0x4405u);
    // With (9, 3) PlateRead fails with -1 instead, and (-1, 0) clears the forcing, leaving the
    // error list empty.
    ASSERT_TRUE(det_->forceDSPError(9, 3));
    EXPECT_EQ(det_->PlateRead(nullptr, read), -1);
    ASSERT_TRUE(det_->forceDSPError(-1, 0));
    EXPECT_EQ(det_->checkErrors(codes), 0);
    EXPECT_TRUE(codes.empty());
}

TEST_F(Vireo4Test, ServiceOperations) {
    ASSERT_EQ(openOnBoard(), -1);
    size_t m = mark();
    EXPECT_TRUE(det_->servicePrep());
    // servicePrep sends the single command "wpc03".
    EXPECT_EQ(since(*board_, m), std::vector<std::string>{"wpc03"});
    m = mark();
    EXPECT_TRUE(det_->serviceRequest());
    // serviceRequest sends four commands; the third carries the service position "d07" after
    // "fw0".
    EXPECT_EQ(since(*board_, m), (std::vector<std::string>{"ec", "is", "fw0d07", "sc"}));
    // Once the board answers wpc03 with code 4465, servicePrep reports failure.
    faults(*board_, "code wpc03 4465");
    EXPECT_FALSE(det_->servicePrep());
}

// The calibration records: get, putFile/putFileHashes and dye_wipe, on one
// board.
TEST_F(Vireo4Test, CalibrationRecords) {
    // Four records are written straight into the board, with two names: three FAM_white records at
    // 60, 80 and 95 degrees, and one ROX_white.
    ASSERT_EQ(openOnBoard(), -1);
    for (const char* r : {"mr0000:13107 06554 01311 00655  60.00 1on 12:00 2026-01-02 1E0 FAM     white.",
                          "mr0001:01000 02000 03000 04000  60.00 1on 12:00 2026-01-02 1E0 ROX     white.",
                          "mr0002:13107 06554 01311 00655  80.00 1on 12:00 2026-01-02 1E0 FAM     white.",
                          "mr0003:13107 06554 01311 00655  95.00 1on 12:00 2026-01-02 1E0 FAM     white."})
        ASSERT_EQ(board_->answer(r).kind, kvsim::BoardReply::Ok);

    OptionMap values;
    values.setValue("dye_calibration", "");
    det_->get(values);
    // Asking for "dye_calibration" answers "." and adds one "dyecal%04d" key per record place,
    // numbered from 0000. Place 0001 holds the ROX record, and place 0004, past the written ones,
    // holds the zero record text.
    EXPECT_EQ(values.size(), 506u);  // and 505 "dyecal%04d" keys
    std::string text;
    values.getString("dye_calibration", text);
    EXPECT_EQ(text, ".");
    values.getString("dyecal0001", text);
    EXPECT_EQ(text, "A;2026;1;2;12;0;1000;2000;3000;4000;1;6000;1;0;ROX_white");
    values.getString("dyecal0004", text);
    EXPECT_EQ(text, "a;0;0;0;0;0;0;0;0;0;0;0;0;0;");

    OptionMap hashes;
    ASSERT_EQ(det_->getFileHashes(hashes), 0);
    // One hash per distinct name, however many records carry it.
    EXPECT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes.entries().count("FAM_white"), 1u);
    EXPECT_EQ(hashes.entries().count("ROX_white"), 1u);

    // A FAM document read at 40 and 70 degrees.
    DyeCalibration cal;
    cal.setDye("FAM");
    cal.setPlate("white");
    // Each addReading gives all 96 wells the same four channel values: dye and empty reads at 40
    // and at 70 degrees.
    cal.addReading(true, 40, false, LumMonConfig::CPR(96, {1.0f, 0.5f, 0.2f, 0.1f}));
    cal.addReading(false, 40, false, LumMonConfig::CPR(96, {0.0f, 0.0f, 0.0f, 0.0f}));
    cal.addReading(true, 70, false, LumMonConfig::CPR(96, {2.0f, 1.0f, 0.0f, 0.4f}));
    cal.addReading(false, 70, false, LumMonConfig::CPR(96, {0.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(cal.importReadings(), 0);
    const std::string local = file("FAM_white");
    ASSERT_EQ(cal.saveFile(local.c_str(), nullptr), 0);
    std::string digest;
    // After putFile, the FAM document waits as two pending records, one per temperature, until
    // putFileHashes writes them.
    ASSERT_EQ(det_->putFile(local.c_str(), "FAM_white", digest), 0);
    ASSERT_EQ(det_->pending().size(), 2u);
    DyeCalibration reloaded;
    ASSERT_EQ(reloaded.loadFile(local.c_str(), nullptr, true), 0);
    // The digest that putFile reports matches the one of the saved file as reloaded.
    EXPECT_EQ(reloaded.digest(), digest);

    size_t m = mark();
    ASSERT_EQ(det_->putFileHashes(hashes), 0);
    auto writes = recordWrites(m);
    ASSERT_EQ(writes.size(), 5u);
    // Pending first (last temperature first): 2.0, 1.0, 0.0, 0.4 V and 1.0,
    // 0.5, 0.2, 0.1 V times 6553.5, truncated.
    EXPECT_EQ(writes[0].rfind("mr0000:13107 06553 00000 02621  70.00 0on ", 0), 0u) << writes[0];
    EXPECT_NE(writes[0].find(" 1E0 FAM     white."), std::string::npos) << writes[0];
    EXPECT_EQ(writes[1].rfind("mr0001:06553 03276 01310 00655  40.00 0on ", 0), 0u) << writes[1];
    // The detector's other record, then an end marker for the place that
    // held a record, then the end record.
    EXPECT_EQ(writes[2], "mr0002:01000 02000 03000 04000  60.00 1on 12:00 2026-01-02 1E0 ROX     white.");
    EXPECT_EQ(writes[3], "mr0003:13107 06554 01311 00655  95.00 1on 12:00 2127-01-02 1E0 ----------------.");
    EXPECT_EQ(writes[4], "mr0004:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _.");

    // getFile builds the document of a name from the records.
    ASSERT_EQ(::mkdir(file("unit").c_str(), 0700), 0);
    det_->setUnitDir(file("unit"));
    ASSERT_EQ(det_->getFileHashes(hashes), 0);
    ASSERT_EQ(det_->getFile("FAM_white"), 0);
    DyeCalibration fetched;
    ASSERT_EQ(fetched.loadFile(file("unit/dyes/FAM_white").c_str(), nullptr, true), 0);
    EXPECT_EQ(fetched.readings().size(), 4u);
    std::string held;
    hashes.getString("FAM_white", held);
    EXPECT_EQ(fetched.digest(), held);
    // Names with a path part, and "." or "..", are refused with 1.
    for (const char* bad : {"../FAM_white", "a/FAM_white", "..", "."}) EXPECT_EQ(det_->getFile(bad), 1) << bad;

    // Wiping leaves the end record first.
    m = mark();
    OptionMap wipe;
    wipe.setValue("dye_wipe", "");
    wipe.setValue("other", "");
    // put answers "." for "dye_wipe" and "?" for an unknown key. After the wipe, the only write is
    // the end record at place 0000, and no names remain.
    det_->put(wipe);
    wipe.getString("dye_wipe", text);
    EXPECT_EQ(text, ".");
    wipe.getString("other", text);
    EXPECT_EQ(text, "?");
    EXPECT_EQ(recordWrites(m),
              std::vector<std::string>{"mr0000:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _."});
    ASSERT_EQ(det_->getFileHashes(hashes), 0);
    EXPECT_TRUE(hashes.empty());
}

}  // namespace
