/*
 * Exercises the handle registry through its static views, the facade's file loading and status and
 * read pickup in a temporary folder, and its plate and protocol questions on a synthetic run. The
 * counting tests share the process-wide registry, so each has to leave no handle alive for the
 * next.
 */
#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/PlateSet.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int32_t countOf(CRun* run)
{
    // Works on a copy of the registry, so a freed or never-registered run reads as 0.
    const auto runs = CoreInterface::registeredRuns();
    const auto it = runs.find(run);
    return it == runs.end() ? 0 : it->second;
}

TEST(CoreInterfaceCounting, CopiesShareTheRunAndTheLastOneFreesIt)
{
    auto a = std::make_unique<CoreInterface>();
    CRun* run = a->getRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(countOf(run), 1);
    auto b = std::make_unique<CoreInterface>(*a);
    EXPECT_EQ(b->getRun(), run);
    EXPECT_EQ(countOf(run), 2);
    // Exactly two handles exist, which holds only if no handle survives from an earlier test.
    EXPECT_EQ(CoreInterface::handleCount(), 2);
    a.reset();
    EXPECT_EQ(countOf(run), 1);
    // A third handle keeps the registry alive, so freeing shows in it.
    CoreInterface keeper;
    // Without keeper this reset would end the last handle and delete the registry, so the empty
    // check would pass whether or not the run was freed; with keeper alive, the emptiness shows
    // that release freed it.
    b.reset();
    EXPECT_EQ(countOf(run), 0);
    EXPECT_TRUE(CoreInterface::registeredRuns().empty());
    // keeper never called getRun, so it stays detached.
    EXPECT_FALSE(keeper.hasRun());
}

TEST(CoreInterfaceCounting, FreshHandlesJoinTheMostUsedRun)
{
    CoreInterface a, b, c;
    CRun* first = a.getRun();
    // b shares first, raising its count to 2; c was detached, so newRun only registers a second
    // run with count 1.
    b = a;
    c.newRun();
    CRun* second = c.getRun();
    ASSERT_NE(first, second);
    EXPECT_EQ(countOf(first), 2);
    EXPECT_EQ(countOf(second), 1);
    CoreInterface fresh;
    // A detached handle joins the run with the highest count, first, not the newer second.
    EXPECT_EQ(fresh.getRun(), first);
    EXPECT_EQ(countOf(first), 3);

    // A new run on a shared handle leaves the old run to its other holders.
    fresh.newRun();
    // newRun released first, taking it from 3 to 2, and registered a third run.
    EXPECT_EQ(countOf(first), 2);
    EXPECT_NE(fresh.getRun(), first);
    EXPECT_EQ(CoreInterface::registeredRuns().size(), 3u);
}

TEST(CoreInterfaceCounting, LastHandleFreesRunsThatStillHaveCounts)
{
    {
        CoreInterface a;
        a.getRun();
        a.attach();  // a count nobody will give back
        // getRun on an attached handle returns its run without counting again, so the count stays
        // at 2.
        EXPECT_EQ(countOf(a.getRun()), 2);
    }
    // Everything went with the last handle (the sanitizer would report a leak).
    EXPECT_EQ(CoreInterface::handleCount(), 0);
    // The destructor's release left the run at count 1, and as the last handle it then deleted
    // that run and the registry.
    EXPECT_TRUE(CoreInterface::registeredRuns().empty());
}

class CoreInterfaceFiles : public kvtest::TempDirTest {};

TEST_F(CoreInterfaceFiles, LoadsByExactExtension)
{
    CoreInterface core;
    CRun* run = core.getRun();
    kvrunkit::SyntheticRun().fill(*run);
    ASSERT_EQ(run->saveFile(file("run.tad").c_str()), 0);
    ASSERT_EQ(run->getConfig().saveFile(file("run.mast").c_str()), 0);
    kvtest::writeFile(file("run.TAD"), kvtest::readFile(file("run.tad")));
    kvtest::writeFile(file("run.tad2"), kvtest::readFile(file("run.tad")));

    // These names fail on the extension alone, before any load is tried.
    EXPECT_EQ(core.loadFile(file("run.TAD").c_str()), -1);
    EXPECT_EQ(core.loadFile(file("run.tad2").c_str()), -1);
    EXPECT_EQ(core.loadFile(file("run").c_str()), -1);
    EXPECT_EQ(core.loadFile(file("run.tad").c_str()), 0);
    EXPECT_EQ(core.getPlateReadCount(), 40);
    EXPECT_EQ(core.getColorCount(), 2);
    // The master file loads after the run is cleared, so the 40 reads loaded just before are gone
    // while the plate keeps its 96 wells.
    EXPECT_EQ(core.loadFile(file("run.mast").c_str()), 0);
    EXPECT_EQ(core.getPlateReadCount(), 0);  // the run was cleared
    EXPECT_EQ(core.getWellCount(), 96);
}

TEST_F(CoreInterfaceFiles, ReportIsTheRunsTextDump)
{
    CoreInterface core;
    CRun* run = core.getRun();
    kvrunkit::SyntheticRun().fill(*run);
    ASSERT_TRUE(core.writeReport(file("report.txt").c_str()));
    ASSERT_TRUE(run->dumpData(file("dump.txt").c_str()));
    const std::string report = kvtest::readFile(file("report.txt"));
    EXPECT_FALSE(report.empty());
    // The report matches the run's dump byte for byte.
    EXPECT_EQ(report, kvtest::readFile(file("dump.txt")));
}

TEST_F(CoreInterfaceFiles, AppendsOnlyNewStatusRecords)
{
    CoreInterface core;
    RunData& data = core.getRun()->getRunData();
    for (int i = 0; i < 3; ++i)
        data.addStatus(HXCStat());
    const std::string record = std::string(36, '\0');
    const std::string path = file("stats");
    kvtest::writeFile(path, "LM2_STATUS_FILE_002" + record + record + record);
    // Header plus three zero records ends exactly where the three held statuses do, so there is
    // nothing new to read.
    EXPECT_EQ(core.appendStatusFile(path.c_str()), -1);
    const std::string timed = kvtest::hexBytes("00 00 20 41") + std::string(32, '\0');  // time 10.0
    kvtest::writeFile(path, "LM2_STATUS_FILE_002" + record + record + record + record + timed + "partial");
    // From offset 127 the tail holds a zero record, which is skipped, the timed record, which
    // becomes status 3, and 7 bytes too short for a record, which are ignored.
    EXPECT_EQ(core.appendStatusFile(path.c_str()), 0);
    ASSERT_EQ(core.getStatusCount(), 4);
    EXPECT_EQ(core.getStatus(3).programTime, 10.0f);
    // The run data throws for an index past the four statuses, and the facade passes the throw on.
    EXPECT_THROW(core.getStatus(4), int);
    EXPECT_EQ(core.appendStatusFile(file("absent").c_str()), -1);
}

TEST_F(CoreInterfaceFiles, LoadsPlateReadsUpToTheFirstGap)
{
    CoreInterface core;
    CRun* run = core.getRun();
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 4;
    kvrunkit::SyntheticRun synthetic(spec);
    CRun source;
    synthetic.fill(source);
    synthetic.fill(*run);
    // The calibrations and the status history are there; the reads are not.
    RunData& data = run->getRunData();
    // After the clear, calibrations and status history are copied back from the source, and the
    // reads are left to loadPlateReads.
    data.clear();
    for (const DyeCalibration& c : source.getRunData().calibrations())
        data.addDyeCalibration(c);
    for (int32_t i = 0; i < source.getRunData().getStatusCount(); ++i) {
        HXCStat s;
        source.getRunData().getStatus(i, s);
        data.addStatus(s);
    }
    run->rebuild();
    // read2 is never written, so the gap stops loading after read0 and read1.
    for (int i : {0, 1, 3}) {
        const std::string name = "read" + std::to_string(i);
        ASSERT_EQ(source.getRunData().getPlateRead(i).writeFile(file(name).c_str(), name.c_str()), 0);
    }
    int32_t count = -1;
    EXPECT_TRUE(core.loadPlateReads(dir().c_str(), count));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(run->separatedStage().size(), 3u);  // analysed again
    // Entry 2, the plate-read step, now has two reads along its last extent.
    EXPECT_EQ(run->separatedStage()[2].extent(2), 2u);
    // A second call finds read2 missing at once, adds nothing and skips the reanalysis.
    EXPECT_FALSE(core.loadPlateReads(dir().c_str(), count));
    // The 0-based pair (2, 1) is the second read of that step, whose cycle is 2.
    EXPECT_EQ(core.findPlateRead(2, 1).cycle(), 2);
    EXPECT_TRUE(core.hasRead(1));
    EXPECT_FALSE(core.hasRead(2));
    EXPECT_DOUBLE_EQ(core.getDataValue(2, 1, 5, 1), double(source.getRunData().getPlateRead(1).value(1, 5)));
    // Colour 2 lies past the run's two colours, so the bounds check gives 0.0.
    EXPECT_EQ(core.getDataValue(2, 2, 5, 1), 0.0);
}

TEST(CoreInterfaceFacade, PlateAndProtocolQuestions)
{
    CoreInterface core;
    kvrunkit::SyntheticRunSpec spec;
    spec.meltStep = true;
    kvrunkit::SyntheticRun(spec).fill(*core.getRun());
    EXPECT_EQ(core.getRows(), 8);
    EXPECT_EQ(core.getDyeCount(), 2);
    EXPECT_EQ(core.getDyeName(1), "ROX");
    EXPECT_EQ(core.getWellContents(0, 3), DyeWell::Sample);
    EXPECT_THROW(core.getWellLabel(2, 0), int);
    EXPECT_EQ(core.getPlateReadStepCount(), 1);
    EXPECT_EQ(core.getMeltStepCount(), 1);
    EXPECT_EQ(core.getPlateReadStep(0), 2);
    EXPECT_EQ(core.getFirstMeltStep(), 4);
    EXPECT_EQ(core.getMeltStartTemp(2), 0.0f);  // a plate-read step
    EXPECT_EQ(core.getMeltStartTemp(4), 60.0f);
    EXPECT_EQ(core.getMeltIncrement(4), 0.5f);
    // Step 40 is past the protocol's steps, so meltStep gives null and the getter returns 0.0.
    EXPECT_EQ(core.getMeltIncrement(40), 0.0f);
    EXPECT_TRUE(core.hasStatusHistory());
    // 3 means the white plate has no HEX calibration; the ROX one exists and its removal gives 0.
    EXPECT_EQ(core.removeDyeCalibration("white", "HEX"), 3);
    EXPECT_EQ(core.removeDyeCalibration("white", "ROX"), 0);

    PlateInterface plate = core.getPlateInterface();
    EXPECT_FALSE(plate.hasPassiveReference());
    // Well info for a dye the plate lacks adds that dye as the third, and the other wells of its
    // table read Empty.
    plate.setWellInfo(7, "CY5", DyeWell::PassiveRef, "ref");
    EXPECT_EQ(plate.getDyeCount(), 3);
    EXPECT_EQ(plate.getWellLabel(7, "CY5"), "ref");
    EXPECT_EQ(plate.getWellContents(6, "CY5"), DyeWell::Empty);
    EXPECT_TRUE(plate.hasPassiveReference());
    EXPECT_EQ(plate.findDye("CY5"), 2);
    EXPECT_THROW(plate.getDyeWellName(3), int);
    EXPECT_THROW(plate.getWellLabel(0, "nope"), int);
}

}  // namespace
