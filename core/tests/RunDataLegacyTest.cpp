/*
 * Tests how RunData reads the oldest container layout, where status comes as separate "Stat:"
 * arrays, each plate read is its own "PlateRead" entry, and calibration comes from "Setup:" arrays
 * of zero and normalization levels. The fixture is both the temporary-directory test and the
 * RunDataOwner, so its 1 x 2 plate decides how many wells the readers expect. Each case builds an
 * entry map and writes it into a new container. It then reopens the container read-only and runs
 * either the whole readFromContainer or, through part, one of readOldStatus, readOldReads or
 * readOldCalibrations, and checks the code that comes back.
 */
#include "core/CzvkFile.h"
#include "core/PlateSet.h"
#include "core/RunData.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

using kvtest::hexBytes;

namespace {

// Entries of an oldest-format data file for a plate of 1 x 2 wells.
std::map<std::string, std::string> baseEntries()
{
    // Three status samples: each "Stat:" array holds three four-byte values, and each "Setup:"
    // array holds one float per well of the 1 x 2 plate, so cutting any array short makes it
    // disagree with the rest.
    return {
        {"zvk Data File", "zvk1"},
        {"TimeStamp", hexBytes("\"20240315:101500\" 00")},
        {"Stat:Control", hexBytes("00 00 00 04  00 00 00 09")},
        {"Stat:Steps", hexBytes("00 00 00 01  00 00 00 02  00 00 00 03")},
        {"Stat:Cycles", hexBytes("00 00 00 00  00 00 00 01  00 00 00 02")},
        {"Stat:BlockTemp", hexBytes("00 00 be 42  00 00 70 42  00 00 70 42")},      // 95, 60, 60
        {"Stat:BlockTempLo", hexBytes("00*12")},
        {"Stat:SampleTemp", hexBytes("00 00 bc 42  00 00 6c 42  00 00 70 42")},     // 94, 59, 60
        {"Stat:SampleTempLo", hexBytes("00*12")},
        {"Stat:LidTemp", hexBytes("(00 00 d2 42)*3")},                             // 105
        {"Setup:Zeroes", hexBytes("(00 00 20 41)*2")},                             // 10.0
        {"Setup:Normalization", hexBytes("(00 00 b4 42)*2")},                      // 90.0
    };
}

// A read record of two wells: header (reserved 7.9, date, time), then for
// each well the sum 20.0 of 4 samples.
std::string readRecord(const char* timeDouble)
{
    // The time double sits between the header and the per-well blocks, so one record can be filed
    // at different times. The reader turns each well's sum of 20.0 over 4 samples into the 5.0
    // that the first test expects.
    return hexBytes(std::string("00*16  9a 99 99 99 99 99 1f 40  00 00 00 b0 7b 4d 73 41 ") + timeDouble +
                    "(00 00 00 00 00 00 34 40  00*24  00 00 00 00 00 00 10 40)*2");
}

// Acts as its own RunDataOwner, so every load sizes itself from the member plate.
class OldestDataFile : public kvtest::TempDirTest, public RunDataOwner {
protected:
    PlateSet* ownerPlate() override { return &plate; }

    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        plate.setSize(1, 2);
        // The owner must be set before any load, since the old readers take the well count from
        // the owner's plate.
        data.setOwner(this);
    }

    // Every entry is written and the container is closed before it is reopened read-only, so the
    // reader sees a finished container; the std::map hands the entries over in key order.
    int load(const std::map<std::string, std::string>& entries)
    {
        const std::string path = file("old.tad");
        CzvkFile c;
        EXPECT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        for (const auto& e : entries)
            EXPECT_TRUE(c.writeEntry(e.first.c_str(), e.second.data(), int32_t(e.second.size()), false));
        EXPECT_TRUE(c.close());
        EXPECT_TRUE(c.open(path.c_str(), DaziFile::kReadOnly));
        const int r = data.readFromContainer(c);
        c.close();
        return r;
    }

    // Loads the entries (which sets the description up), then runs one reader.
    int part(const std::map<std::string, std::string>& entries, const std::function<int(CzvkFile&)>& reader)
    {
        load(entries);
        CzvkFile c;
        EXPECT_TRUE(c.open(file("old.tad").c_str(), DaziFile::kReadOnly));
        const int r = reader(c);
        c.close();
        return r;
    }

    PlateSet plate;
    RunData data;
};

// 30 s and 60 s after the time stamp.
const char* const kAt30 = "00 00 00 00 a0 c9 f8 40";
const char* const kAt60 = "00 00 00 00 00 ce f8 40";

TEST_F(OldestDataFile, StatusReadsAndCalibration)
{
    auto entries = baseEntries();
    // Two reads at 30 s and one at 60 s all belong to step 3; the loop below expects the 30 s
    // reads to come out as cycle 1.
    entries["PlateRead 3:0:0"] = readRecord(kAt30);
    entries["PlateRead 3:1:0"] = readRecord(kAt60);
    entries["PlateRead 3:0:1"] = readRecord(kAt30);
    entries["PlateRead 101:0:0"] = readRecord(kAt30);  // beyond the last step read
    ASSERT_EQ(load(entries), 0);

    std::string type;
    int32_t colours = 0;
    data.machInfo().getString("MachType", type);
    data.machInfo().getInt("inst.ncolors", colours);
    EXPECT_EQ(type, "Lumetra");
    EXPECT_EQ(colours, 1);
    EXPECT_EQ(data.getWellCount(), 2);

    // One status per element of the three-value arrays; programTime takes the sample's index.
    ASSERT_EQ(data.getStatusCount(), 3);
    HXCStat s;
    for (int i = 0; i < 3; ++i) {
        data.getStatus(i, s);
        EXPECT_EQ(s.programTime, float(i));
        EXPECT_EQ(s.stepnummach, i + 1);
        EXPECT_EQ(s.cycleNumber, i);
    }
    EXPECT_EQ(s.blockTemp, 60.0f);
    EXPECT_EQ(s.lidTemp, 105.0f);

    ASSERT_EQ(data.getPlateReadCount(), 3);
    EXPECT_EQ(data.getReadCount(), 3);
    EXPECT_EQ(data.getCycleCount(3), 2);
    int cycleOnes = 0;
    for (int i = 0; i < 3; ++i) {
        const LumMonConfig::CPR& r = data.getPlateRead(i);
        EXPECT_EQ(r.step(), 3);
        // The reserved header value 7.9 comes back truncated to 7.
        EXPECT_EQ(r.reserved(), 7);
        EXPECT_EQ(r.value(0, 1), 5.0f);
        EXPECT_EQ(r.time(), r.cycle() == 1 ? 30.0f : 60.0f);
        cycleOnes += r.cycle() == 1;
    }
    EXPECT_EQ(cycleOnes, 2);

    const DyeCalibration& cal = data.getDyeCalibration("LUMETRA", "LUMETRA");
    // The normalization level 90.0 from "Setup:Normalization" is what the calibration gives back
    // at 50.
    EXPECT_FLOAT_EQ(cal.value(1, 0, 50.0f), 90.0f);
    ASSERT_EQ(cal.readings().size(), 4u);
    LumMonConfig::CPR a, b;
    // Of the four readings, the empty one holds the zero level 10 and the dye one holds 100.
    const auto& empty = cal.readings().at(DyeCalibration::readingKey(false, 50, true));
    const auto& dye = cal.readings().at(DyeCalibration::readingKey(true, 50, false));
    ASSERT_EQ(a.fromBuffer(empty.data(), int32_t(empty.size())), 0);
    ASSERT_EQ(b.fromBuffer(dye.data(), int32_t(dye.size())), 0);
    EXPECT_EQ(a.value(0, 0), 10.0f);
    EXPECT_EQ(b.value(0, 1), 100.0f);
}

TEST_F(OldestDataFile, StatusArraysOfOtherLengthsAnswerTheirCode)
{
    auto status = [this](CzvkFile& c) { return data.readOldStatus(c); };
    const char* arrays[] = {"Stat:Steps", "Stat:Cycles", "Stat:BlockTemp", "Stat:BlockTempLo",
                            "Stat:SampleTemp", "Stat:SampleTempLo", "Stat:LidTemp"};
    for (int k = 0; k < 7; ++k) {
        auto entries = baseEntries();
        // Cutting array k to 8 bytes makes readOldStatus answer 9 + k ("Stat:Steps" 9 up to
        // "Stat:LidTemp" 15), while the whole load answers 1 and keeps nothing, not even the valid
        // read or the calibrations.
        entries[arrays[k]] = entries[arrays[k]].substr(0, 8);
        entries["PlateRead 1:0:0"] = readRecord(kAt30);
        EXPECT_EQ(part(entries, status), 9 + k) << arrays[k];
        EXPECT_EQ(load(entries), 1);
        EXPECT_EQ(data.getStatusCount(), 0);
        EXPECT_EQ(data.getPlateReadCount(), 0);
        EXPECT_TRUE(data.calibrations().empty());
    }
    auto entries = baseEntries();
    // A missing array answers a different code from a short one.
    entries.erase("Stat:SampleTemp");
    EXPECT_EQ(part(entries, status), 6);
    entries = baseEntries();
    // A four-byte control entry answers 9, and an empty one answers 1.
    entries["Stat:Control"] = hexBytes("00 00 00 00");
    EXPECT_EQ(part(entries, status), 9);
    entries["Stat:Control"] = "";
    EXPECT_EQ(part(entries, status), 1);
}

TEST_F(OldestDataFile, ReadFailures)
{
    auto readReads = [this](CzvkFile& c) { return data.readOldReads(c, 100); };
    auto entries = baseEntries();
    entries["PlateRead 2:0:0"] = readRecord(kAt30);
    // substr(1) drops the first byte, so the record is one byte shorter than the reader needs.
    entries["PlateRead 2:1:0"] = readRecord(kAt30).substr(1);  // one byte short
    EXPECT_EQ(load(entries), 1);
    EXPECT_EQ(data.getPlateReadCount(), 1);  // the reads before the bad one stay
    EXPECT_TRUE(data.calibrations().empty());
    // Run alone, readOldReads reports the short record as code 4.
    EXPECT_EQ(part(entries, readReads), 4);

    // A time stamp of another form is refused before any read is looked at.
    entries["TimeStamp"] = hexBytes("\"20240315 101500\" 00");
    // Because part runs the full load first, that load fails on the time stamp as well, so no read
    // is kept.
    EXPECT_EQ(part(entries, readReads), 3);
    EXPECT_EQ(data.getPlateReadCount(), 0);

    // A plate of a geometry no instrument has sizes nothing and loads nothing.
    for (const auto& [rows, columns] : {std::pair{0, 2}, std::pair{1, 1537}, std::pair{40, 40}}) {
        plate.setSize(rows, columns);
        EXPECT_EQ(load(baseEntries()), 1) << rows << " x " << columns;
        EXPECT_EQ(data.getPlateReadCount(), 0);
        EXPECT_TRUE(data.calibrations().empty());
    }
    plate.setSize(1, 2);

    entries = baseEntries();
    entries.erase("Setup:Normalization");
    // A missing normalization array answers 4; one value for a two-well plate answers 5.
    EXPECT_EQ(part(entries, [this](CzvkFile& c) { return data.readOldCalibrations(c); }), 4);
    entries["Setup:Normalization"] = hexBytes("00 00 b4 42");
    EXPECT_EQ(part(entries, [this](CzvkFile& c) { return data.readOldCalibrations(c); }), 5);
}

}  // namespace
