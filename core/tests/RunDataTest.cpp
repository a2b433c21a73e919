/*
 * Tests RunData's current container layout: the fixed entries ("ncolors", "nwells", "TimeStamp",
 * "statraw", "mach0:source"), numbered "read" entries, calibration entries and extra entries,
 * written by writeToContainer and read back by readFromContainer. The fixture either writes
 * hand-made entries with write or saves a RunData. It then inspects the container with names and
 * bytes, or loads it into a RunData whose owner supplies the plate. load turns an int thrown by
 * the reader into 1000 plus that code, so a test can tell a thrown error from a returned one.
 * Further cases check how the machine description fixes rows, columns and colours, how reads track
 * steps and cycles, and how status samples are found by program time.
 */
#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "core/tests/ContainerEntries.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using kvtest::hexBytes;
using LumMonConfig::CPR;

namespace {

// Gives RunData a plate to read geometry from; the plate is resized when the machine description
// changes, as the test after the first one checks.
class PlateOwner : public RunDataOwner {
public:
    PlateSet* ownerPlate() override { return &plate; }
    PlateSet plate;
};

class RunDataFile : public kvtest::TempDirTest {
protected:
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        path = file("run.tad");
        // The owner is set before any setMachInfo or load, so geometry changes reach owner.plate.
        data.setOwner(&owner);
    }

    // Opens the container (created when new).
    bool open(CzvkFile& c, bool fresh = false)
    {
        // Without kNew the existing container is opened, so write(..., false) and save add to or
        // replace entries in what is already there.
        return c.open(path.c_str(), DaziFile::kReadWrite | (fresh ? DaziFile::kNew : 0));
    }

    // Entries are written in the given order; fresh starts a new container instead of adding to
    // the current one.
    void write(const std::vector<std::pair<std::string, std::string>>& entries, bool fresh = true)
    {
        CzvkFile c;
        ASSERT_TRUE(open(c, fresh));
        for (const auto& e : entries)
            ASSERT_TRUE(c.writeEntry(e.first.c_str(), e.second.data(), int32_t(e.second.size()), false));
        ASSERT_TRUE(c.close());
    }

    std::vector<std::string> names()
    {
        bool opened = false;
        std::vector<std::string> out = coretest::containerEntryNames(path, &opened);
        EXPECT_TRUE(opened);
        return out;
    }

    // A negative size means the entry is absent and gives "<absent>"; a size of 0 gives an empty
    // string without any read.
    std::string bytes(const char* name)
    {
        CzvkFile c;
        EXPECT_TRUE(c.open(path.c_str(), DaziFile::kReadOnly));
        const int32_t size = c.entrySize(name);
        std::string out(size_t(size > 0 ? size : 0), '\0');
        if (size > 0)
            c.readEntry(name, out.data(), size);
        c.close();
        return size < 0 ? "<absent>" : out;
    }

    // Opens the existing container without kNew, so entries from an earlier save stay unless
    // writeToContainer removes them.
    int save(const RunData& d)
    {
        CzvkFile c;
        EXPECT_TRUE(open(c));
        const int r = d.writeToContainer(c);
        EXPECT_TRUE(c.close());
        return r;
    }

    int load(RunData& d)
    {
        CzvkFile c;
        EXPECT_TRUE(c.open(path.c_str(), DaziFile::kReadOnly));
        int r = 0;
        // Errors the reader throws as int are folded into the return value as 1000 + code.
        try {
            r = d.readFromContainer(c);
        } catch (int code) {
            r = 1000 + code;
        }
        c.close();
        return r;
    }

    // With the default colours of -1 only the type is set, so RunData has to take rows, columns
    // and colours from its type table.
    static OptionMap machine(const char* type, int colours = -1)
    {
        OptionMap m;
        m.setString("MachType", type);
        if (colours >= 0) {
            m.setInt("inst.nrows", 8);
            m.setInt("inst.ncolumns", 12);
            m.setInt("inst.ncolors", colours);
        }
        return m;
    }

    // Every well of every colour holds value, and the time equals the cycle number.
    static CPR readOf(int32_t wells, int32_t colours, int32_t step, int32_t cycle, float value = 1.0f)
    {
        CPR r(wells, std::vector<float>(size_t(colours), value));
        r.setStep(step);
        r.setCycle(cycle);
        r.setTime(float(cycle));
        return r;
    }

    std::string path;
    PlateOwner owner;
    RunData data;
};

TEST_F(RunDataFile, EmptyRunDataWritesItsEntriesInOrder)
{
    RunData empty;
    ASSERT_EQ(save(empty), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"ncolors", "nwells", "TimeStamp", "statraw", "mach0:source"}));
    EXPECT_EQ(bytes("ncolors"), hexBytes("00 00 00 00"));
    EXPECT_EQ(bytes("nwells"), hexBytes("00 00 00 00"));
    EXPECT_EQ(bytes("TimeStamp"), hexBytes("\"Unknown\" 00"));
    // An empty RunData writes only the magic, with no terminating zero and no records; its
    // description is a single zero byte.
    EXPECT_EQ(bytes("statraw"), "LM2_STATUS_FILE_002");
    EXPECT_EQ(bytes("mach0:source"), hexBytes("00"));
}

TEST_F(RunDataFile, DescribedRunDataWritesCountsBigEndianAndTheDescriptionText)
{
    data.setMachInfo(machine("Lumetra2"));
    data.setTimeStamp("20240315:101500");
    HXCStat s;
    s.programTime = 1.5f;
    s.blockTemp = 60.0f;
    data.addStatus(s);
    ASSERT_EQ(save(data), 0);
    EXPECT_EQ(bytes("ncolors"), hexBytes("00 00 00 02"));
    EXPECT_EQ(bytes("nwells"), hexBytes("00 00 00 60"));
    EXPECT_EQ(bytes("TimeStamp"), hexBytes("\"20240315:101500\" 00"));
    // After the magic, each status record takes nine four-byte fields, 36 bytes in all.
    EXPECT_EQ(bytes("statraw"), hexBytes("\"LM2_STATUS_FILE_002\""
                                         "00 00 c0 3f  00 00 00 00"    // program time 1.5, machine step
                                         "00 00 00 00  00 00 00 00"    // step time, protocol step
                                         "00 00 00 00  00 00 70 42"    // cycle, block 60.0
                                         "00 00 00 00  00 00 00 00"    // sample, lid
                                         "00 00 00 00"));              // cycles
    // The description is written as key:value lines in key order ("MachType" sorts before the
    // lowercase "inst." keys), each ending in \r\n, followed by a zero byte; the 8 x 12 and two
    // colours come from the type because machine() gave no numbers.
    EXPECT_EQ(bytes("mach0:source"),
              std::string("MachType:Lumetra2\r\ninst.ncolors:2\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n") + '\0');
    // The owner's plate follows the instrument.
    EXPECT_EQ(owner.plate.getRows(), 8);
    EXPECT_EQ(owner.plate.getColumns(), 12);
}

TEST_F(RunDataFile, OneByteDescriptionReadsAsTheOldestTwoColourInstrument)
{
    write({{"ncolors", hexBytes("00 00 00 02")},
           {"nwells", hexBytes("00 00 00 60")},
           {"TimeStamp", hexBytes("\"20240315:101500\" 00")},
           {"statraw", "LM2_STATUS_FILE_002"},
           {"mach0:source", hexBytes("00")}});
    // This status is dropped: loading replaces the statuses with those in "statraw", and there are
    // none here.
    data.addStatus(HXCStat());
    ASSERT_EQ(load(data), 0);
    EXPECT_EQ(data.getPlateReadCount(), 0);
    EXPECT_EQ(data.getStatusCount(), 0);
    EXPECT_EQ(data.getTimeStamp(), "20240315:101500");
    std::string type;
    int32_t rows = 0, columns = 0, colours = -1;
    data.machInfo().getString("MachType", type);
    data.machInfo().getInt("inst.nrows", rows);
    data.machInfo().getInt("inst.ncolumns", columns);
    data.machInfo().getInt("inst.ncolors", colours);
    // An empty description reads as Lumetra2.0 on 8 x 12, yet with 0 colours rather than the
    // "ncolors" entry's count.
    EXPECT_EQ(type, "Lumetra2.0");
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(columns, 12);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(data.getColorCount(), 0);
    EXPECT_EQ(data.getWellCount(), 96);
}

TEST_F(RunDataFile, DescriptionTypeSetsTheGeometry)
{
    struct Case {
        const char* text;
        int32_t columns;
        int32_t colours;
    } cases[] = {
        {"MachType:Vireo4\r\ninst.ncolors:2\r\n", 12, 4},
        {"MachType:Petilux\r\n", 6, 2},
        {"MachType:Nullmetra2\r\n", 12, 2},
        {"MachType:Nullmetra4\r\n", 12, 4},
        {"MachType:Lumetra2e\r\n", 12, 2},
        {"MachType:Lumetra\r\n", 12, 1},
        {"MachType:Lumetra2.0\r\n", 12, 2},
        {"MachType:LumetraX\r\ninst.ncolors:3\r\n", 12, 3},
        {"MachType:Other\r\ninst.ncolors:3\r\n", 12, 0},
    };
    for (const Case& c : cases) {
        // write starts a new container for each case.
        write({{"statraw", "LM2_STATUS_FILE_002"}, {"mach0:source", std::string(c.text) + '\0'}});
        RunData fresh;  // an unknown type takes the colour count held before
        fresh.setOwner(&owner);
        ASSERT_EQ(load(fresh), 0) << c.text;
        EXPECT_EQ(fresh.getWellCount(), 8 * c.columns) << c.text;
        EXPECT_EQ(fresh.getColorCount(), c.colours) << c.text;
    }
}

TEST_F(RunDataFile, FilesWithoutDescriptionTakeColoursAndPlateGeometry)
{
    // With no "mach0:source", the wells come from the owner's 8 x 6 plate (48), and the colours
    // and the type come from "ncolors".
    owner.plate.setSize(8, 6);
    write({{"ncolors", hexBytes("00 00 00 04")}, {"statraw", "LM2_STATUS_FILE_002"}});
    ASSERT_EQ(load(data), 0);
    std::string type;
    data.machInfo().getString("MachType", type);
    EXPECT_EQ(type, "Vireo4");
    EXPECT_EQ(data.getColorCount(), 4);
    EXPECT_EQ(data.getWellCount(), 48);

    // Without "ncolors" the most dyes in one well count.
    DyeWellTable* a = owner.plate.addDye("FAM");
    // FAM and ROX are both samples in well 3, so two colours count, which gives the type Lumetra2.
    owner.plate.addDye("ROX")->at(3).contents = DyeWell::Sample;
    a->at(3).contents = DyeWell::Sample;
    write({{"statraw", "LM2_STATUS_FILE_002"}});
    ASSERT_EQ(load(data), 0);
    data.machInfo().getString("MachType", type);
    EXPECT_EQ(type, "Lumetra2");
    EXPECT_EQ(data.getColorCount(), 2);
}

TEST_F(RunDataFile, StatusEntryVersionsSizesAndErrors)
{
    // A version 002 record is 4 + 32 = 36 bytes and a version 001 record is 4 + 28 = 32 bytes; the
    // 10 trailing bytes, fewer than a record, are dropped, leaving 3.
    const std::string record2 = hexBytes("00 00 80 3f") + std::string(32, '\0');  // time 1.0
    const std::string record1 = hexBytes("00 00 00 40") + std::string(28, '\0');  // time 2.0
    write({{"statraw", "LM2_STATUS_FILE_002" + record2 + record2 + record2 + std::string(10, 'x')},
           {"mach0:source", "MachType:Lumetra2\r\n"}});
    ASSERT_EQ(load(data), 0);
    EXPECT_EQ(data.getStatusCount(), 3);

    // Only characters 4 to 18 of the magic are compared.
    write({{"statraw", "XYZ_STATUS_FILE_001" + record1 + record1}, {"mach0:source", "MachType:Lumetra2\r\n"}});
    ASSERT_EQ(load(data), 0);
    ASSERT_EQ(data.getStatusCount(), 2);
    HXCStat s;
    data.getStatus(1, s);
    EXPECT_EQ(s.programTime, 2.0f);

    // A wrong version or a missing "statraw" is thrown, while an empty "statraw" loads with no
    // statuses.
    write({{"statraw", "LM2_STATUS_FILE_003"}, {"mach0:source", "MachType:Lumetra2\r\n"}});
    EXPECT_EQ(load(data), 1000 + RunData::kErrStatusMagic);
    write({{"mach0:source", "MachType:Lumetra2\r\n"}});
    EXPECT_EQ(load(data), 1000 + RunData::kErrStatusMissing);
    write({{"statraw", ""}, {"mach0:source", "MachType:Lumetra2\r\n"}});
    EXPECT_EQ(load(data), 0);
    EXPECT_EQ(data.getStatusCount(), 0);
}

TEST_F(RunDataFile, ReadsTrackTheHighestStepAndCycles)
{
    data.setMachInfo(machine("Lumetra2"));
    data.addPlateRead(readOf(96, 2, 2, 40));
    data.addPlateRead(readOf(96, 2, 5, 3));
    // getReadCount gives the highest step, 5, not the two reads held; getCycleCount gives the
    // highest cycle of a step, and 0 for steps with no read, including step 3 between the two.
    EXPECT_EQ(data.getReadCount(), 5);
    EXPECT_EQ(data.getCycleCount(2), 40);
    EXPECT_EQ(data.getCycleCount(5), 3);
    EXPECT_EQ(data.getCycleCount(3), 0);
    EXPECT_EQ(data.getCycleCount(6), 0);
    EXPECT_EQ(data.getCycleCount(-1), 0);
    EXPECT_EQ(data.findPlateRead(5, 3).cycle(), 3);
    // Looking up a missing cycle, or an index outside the two reads, throws an int.
    EXPECT_THROW(data.findPlateRead(5, 4), int);
    EXPECT_THROW(data.getPlateRead(2), int);
    EXPECT_THROW(data.getPlateRead(-1), int);
    try {
        // A four-colour read on a two-colour machine must throw kErrDimensions; reaching FAIL
        // means it did not.
        data.addPlateRead(readOf(96, 4, 1, 1));
        FAIL();
    } catch (int code) {
        EXPECT_EQ(code, RunData::kErrDimensions);
    }
    try {
        // setColorCount(4) is refused, but a new description naming Vireo4 changes the count to 4
        // without a throw.
        data.setColorCount(4);
        FAIL();
    } catch (int code) {
        EXPECT_EQ(code, RunData::kErrColourCount);
    }
    data.setMachInfo(machine("Vireo4"));
    EXPECT_EQ(data.getColorCount(), 4);
}

TEST_F(RunDataFile, SavingOverAnEarlierSaveErasesStaleReads)
{
    data.setMachInfo(machine("Lumetra2"));
    // The first save writes read0 to read11.
    for (int c = 1; c <= 12; ++c)
        data.addPlateRead(readOf(96, 2, 1, c));
    ASSERT_EQ(save(data), 0);
    data.clear();
    for (int c = 1; c <= 3; ++c)
        data.addPlateRead(readOf(96, 2, 1, c, 7.0f));
    // The second save goes over the same container with only three reads.
    ASSERT_EQ(save(data), 0);
    std::vector<std::string> reads;
    for (const std::string& n : names())
        if (n.compare(0, 4, "read") == 0)
            reads.push_back(n);
    std::sort(reads.begin(), reads.end());
    // read3 to read11 from the first save must no longer be there.
    EXPECT_EQ(reads, (std::vector<std::string>{"read0", "read1", "read2"}));

    RunData back;
    back.setOwner(&owner);
    ASSERT_EQ(load(back), 0);
    ASSERT_EQ(back.getPlateReadCount(), 3);
    // Colour 1 of the last well holds 7.0, the value from the second save.
    EXPECT_EQ(back.getPlateRead(2).value(1, 95), 7.0f);
}

TEST_F(RunDataFile, ReadsOfOtherDimensionsOrDamagedReadsStopTheLoad)
{
    data.setMachInfo(machine("Lumetra2"));
    data.addPlateRead(readOf(96, 2, 1, 1));
    data.addPlateRead(readOf(96, 2, 1, 2));
    ASSERT_EQ(save(data), 0);
    // Replaces only read1 with a single byte and keeps the other entries.
    write({{"read1", "x"}}, false);
    RunData back;
    back.setOwner(&owner);
    EXPECT_EQ(load(back), 1000 + RunData::kErrPlateRead);
    // read0, loaded before the damaged read1, stays.
    EXPECT_EQ(back.getPlateReadCount(), 1);
}

TEST_F(RunDataFile, CalibrationsAreNamedAfterTheirUse)
{
    data.setMachInfo(machine("Lumetra2"));
    CPR dye(96, {1.0f, 0.5f});
    CPR empty(96, {0.0f, 0.0f});
    // Dye reading 1.0 and 0.5 per colour against an empty reading of 0, at 60.
    auto calibration = [&](const char* name) {
        DyeCalibration c;
        c.setPlate("white");
        c.setDye(name);
        c.addReading(true, 60, false, dye);
        c.addReading(false, 60, false, empty);
        c.importReadings();
        return c;
    };
    {
        CzvkFile c;
        ASSERT_TRUE(open(c, true));
        calibration("FAM").write(c, "dye0:");
        // sizeof counts the terminating zero; likewise "File x:ROX" is written as 11 bytes and the
        // description as 20 with their zero bytes, while the magic goes in as 19 without one.
        const char use[] = "Run 2024-03-15: FAM";
        c.writeEntry("dye0:DyeUseName", use, sizeof use, true);
        calibration("ROX").write(c, "dye1:");
        calibration("ROX").write(c, "origdye0:");
        c.writeEntry("origdye0:DyeUseName", "File x:ROX", 11, true);
        // dye2 is never written, so the numbered calibrations stop at dye1.
        calibration("HEX").write(c, "dye3:");  // behind a gap: not read
        c.writeEntry("statraw", "LM2_STATUS_FILE_002", 19, true);
        c.writeEntry("mach0:source", "MachType:Lumetra2\r\n", 20, true);
        ASSERT_TRUE(c.close());
    }
    ASSERT_EQ(load(data), 0);
    const auto keys = data.getDyeCalibrationKeys();
    ASSERT_EQ(keys.size(), 1u);
    // A use name keeps the text after its colon, leading space included (" FAM"); dye1 has no use
    // name and is keyed by its dye; origdye0 becomes "Backup:" plus the text after its colon.
    EXPECT_EQ(keys.at("white"), (std::vector<std::string>{"Backup:ROX", " FAM", "ROX"}));
    // Colour 1 of the dye reading is 0.5 over an empty reading of 0.
    EXPECT_FLOAT_EQ(data.getDyeCalibration("white", "ROX").value(3, 1, 60.0f), 0.5f);
    // Adding an existing key answers kDuplicate; removal works once and then throws, as does a
    // lookup for an unknown plate.
    EXPECT_EQ(data.addDyeCalibration(data.getDyeCalibration("white", "ROX")), RunData::kDuplicate);
    EXPECT_EQ(data.removeDyeCalibration("white", "ROX"), 0);
    EXPECT_THROW(data.removeDyeCalibration("white", "ROX"), int);
    EXPECT_THROW(data.getDyeCalibration("black", " FAM"), int);
}

TEST_F(RunDataFile, ExtrasAndRunTraceFilesSurviveTwoSaves)
{
    data.setMachInfo(machine("Lumetra2"));
    const std::vector<uint8_t> csv = {'t', ',', '1', '\r', '\n'};
    data.extraEntry("runtrace.csv") = csv;
    data.extraEntry("runtrace.data") = {1, 2, 3};
    data.extraEntry("ext:notes") = {'n'};
    ASSERT_EQ(save(data), 0);
    // Adds an unrelated entry after the save.
    write({{"other", "o"}}, false);

    RunData back;
    back.setOwner(&owner);
    ASSERT_EQ(load(back), 0);
    // Only the three entries set through extraEntry come back as extras; "other" is not among
    // them.
    EXPECT_EQ(back.extras().size(), 3u);
    EXPECT_EQ(back.extras().at("runtrace.csv"), csv);
    EXPECT_TRUE(back.sameContent(data));

    // Saving what was read keeps the trace files in the file.
    std::remove(path.c_str());
    ASSERT_EQ(save(back), 0);
    EXPECT_EQ(bytes("runtrace.data"), hexBytes("01 02 03"));
    EXPECT_EQ(bytes("ext:notes"), "n");
}

TEST_F(RunDataFile, StatusAtFindsOrInterpolatesTheSample)
{
    HXCStat out;
    // With no samples, any lookup throws.
    EXPECT_THROW(data.statusAt(0.0f, out), int);
    for (int i = 0; i < 5; ++i) {
        HXCStat s;
        s.programTime = 10.0f * float(i);
        s.blockTemp = 50.0f + 10.0f * float(i);
        s.cycleNumber = i;
        data.addStatus(s);
    }
    // An exact sample time returns that sample: cycle 2, block 70.
    data.statusAt(20.0f, out);
    EXPECT_EQ(out.cycleNumber, 2);
    EXPECT_EQ(out.blockTemp, 70.0f);
    // At 25, between the samples at 20 and 30, the block is interpolated to 75 and the program
    // time is set to 25, while the cycle stays that of the sample at 20.
    data.statusAt(25.0f, out);
    EXPECT_EQ(out.cycleNumber, 2);
    EXPECT_FLOAT_EQ(out.blockTemp, 75.0f);
    EXPECT_FLOAT_EQ(out.programTime, 25.0f);
    // The last sample is reached from the one before it: its temperatures,
    // the earlier sample's other fields.
    data.statusAt(40.0f, out);
    EXPECT_FLOAT_EQ(out.blockTemp, 90.0f);
    // Times outside 0 to 40 throw.
    EXPECT_THROW(data.statusAt(40.5f, out), int);
    EXPECT_THROW(data.statusAt(-0.5f, out), int);
}

// The samples of the program's run end at the latest program time: the run
// loop's last pass finds the cycler idle (program time 0 again), and a pass
// whose status queries failed records zeros.
TEST_F(RunDataFile, TheRunsSamplesEndAtTheLatestProgramTime)
{
    struct Case {
        const char* what;
        std::vector<float> times;
        int32_t count;
    };
    // The count ends at the latest program time: trailing zeros after it are dropped, a repeated
    // last time is kept, and a zero inside the run still counts when later times follow.
    const Case cases[] = {
        {"empty", {}, 0},
        {"one sample", {5}, 1},
        {"in order", {0, 10, 20, 30}, 4},
        {"a time repeated at the end", {0, 10, 20, 20}, 4},
        {"the idle cycler after the end", {2, 10, 20, 30, 0}, 4},
        {"two idle samples", {2, 10, 20, 30, 0, 0}, 4},
        {"a failed pass inside the run", {2, 10, 0, 30, 40}, 5},
    };
    for (const Case& c : cases) {
        RunData d;
        for (float t : c.times) {
            HXCStat s;
            s.programTime = t;
            d.addStatus(s);
        }
        EXPECT_EQ(d.getRunStatusCount(), c.count) << c.what;
    }
    // A lookup over the run's samples: the time of the last one is in range,
    // a later one is not, whatever follows in the history.
    HXCStat out;
    for (float t : {10.0f, 20.0f, 0.0f}) {
        HXCStat s;
        s.programTime = t;
        s.blockTemp = t + 50.0f;
        data.addStatus(s);
    }
    // The third argument limits the lookup to the first 2 samples, at times 10 and 20.
    data.statusAt(20.0f, out, 2);
    EXPECT_EQ(out.blockTemp, 70.0f);
    data.statusAt(15.0f, out, 2);
    EXPECT_FLOAT_EQ(out.blockTemp, 65.0f);
    EXPECT_THROW(data.statusAt(20.5f, out, 2), int);
    EXPECT_THROW(data.statusAt(15.0f, out), int);  // the whole history ends at 0
}

TEST_F(RunDataFile, DescriptionCompletesGeometryFromTheType)
{
    struct Case {
        const char* type;
        int32_t rows, columns, colours;
    } cases[] = {{"", 8, 12, 2},          {"Lumetra2.0", 8, 12, 2}, {"Lumetra", 8, 12, 1},
                 {"Petilux", 8, 6, 2},    {"Vireo4", 8, 12, 4},     {"Nullmetra4", 8, 12, 4}};
    for (const Case& c : cases) {
        data.setMachInfo(machine(c.type));
        EXPECT_EQ(data.getColorCount(), c.colours) << c.type;
        EXPECT_EQ(data.getWellCount(), c.rows * c.columns) << c.type;
        EXPECT_EQ(owner.plate.getColumns(), c.columns) << c.type;
    }
    std::string type;
    data.setMachInfo(machine(""));
    data.machInfo().getString("MachType", type);
    EXPECT_EQ(type, "Lumetra2");

    // Numbers given win over the table; an unknown type keeps them.
    OptionMap m = machine("Mystery");
    m.setInt("inst.nrows", 2);
    m.setInt("inst.ncolumns", 3);
    m.setInt("inst.ncolors", 5);
    data.setMachInfo(m);
    EXPECT_EQ(data.getWellCount(), 6);
    EXPECT_EQ(data.getColorCount(), 5);
    EXPECT_EQ(owner.plate.getRows(), 2);
}

}  // namespace

TEST_F(RunDataFile, DescriptionNumbersHoldWhenTheyAgreeWithTheStoredCounts)
{
    // The type's geometry replaces the description's numbers unless all
    // three are given and rows x columns equals "nwells" and the colours
    // "ncolors".
    const std::string full16x24 = "MachType:Nullmetra4\r\ninst.nrows:16\r\ninst.ncolumns:24\r\ninst.ncolors:4\r\n";
    struct Case {
        std::string text;
        const char* nwells;   // big-endian, empty: no entry
        const char* ncolors;
        int32_t wells;
        int32_t colours;
    } cases[] = {
        {full16x24, "00 00 01 80", "00 00 00 04", 384, 4},                    // 16 x 24 simulator
        {full16x24, "00 00 00 60", "00 00 00 04", 96, 4},                     // wells disagree: 8 x 12
        {full16x24, "00 00 01 80", "00 00 00 02", 96, 4},                     // colours disagree
        {full16x24, "", "00 00 00 04", 96, 4},                                // no "nwells"
        {"MachType:Nullmetra4\r\ninst.nrows:16\r\ninst.ncolumns:24\r\n", "00 00 01 80", "00 00 00 04", 96, 4},
        {"MachType:Lumetra2\r\ninst.nrows:8\r\ninst.ncolumns:12\r\ninst.ncolors:2\r\n", "00 00 00 60",
         "00 00 00 02", 96, 2},                                               // real 8 x 12 instrument
        {"MachType:Petilux\r\ninst.nrows:8\r\ninst.ncolumns:6\r\ninst.ncolors:2\r\n", "00 00 00 30",
         "00 00 00 02", 48, 2},                                               // real 8 x 6 instrument
        {"MachType:Petilux\r\ninst.nrows:8\r\ninst.ncolumns:12\r\ninst.ncolors:3\r\n", "00 00 00 60",
         "00 00 00 02", 48, 2},                                               // older file, colours disagree
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> entries;
        // An empty case string leaves its count entry out.
        if (*c.ncolors) entries.push_back({"ncolors", hexBytes(c.ncolors)});
        if (*c.nwells) entries.push_back({"nwells", hexBytes(c.nwells)});
        entries.push_back({"statraw", "LM2_STATUS_FILE_002"});
        entries.push_back({"mach0:source", c.text + '\0'});
        write(entries);
        // A new RunData for each case, so colours held from an earlier case cannot carry over.
        RunData fresh;
        fresh.setOwner(&owner);
        ASSERT_EQ(load(fresh), 0) << c.text << c.nwells;
        EXPECT_EQ(fresh.getWellCount(), c.wells) << c.text << c.nwells << " " << c.ncolors;
        EXPECT_EQ(fresh.getColorCount(), c.colours) << c.text << c.nwells << " " << c.ncolors;
    }
}
