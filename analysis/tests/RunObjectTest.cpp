/*
 * Loads, saves and reloads whole runs through CRun, including a hand-written oldest data file,
 * synthetic runs, and runs with missing calibrations, no dyes or damaged entries. It also checks
 * which result each case gives and how processing follows plate changes. The usual order is to
 * fill from SyntheticRun, call rebuild and reanalyze, call saveFile, then loadFile into a fresh
 * CRun and compare data, plate and stages. The fixture supplies temporary file paths, the
 * container's entry names, and a byte-for-byte comparison of stage arrays. It also feeds
 * analysis-set streams of the older and current forms straight to deserializeAnalSets.
 */
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CzvkFile.h"
#include "core/tests/ContainerEntries.h"
#include "platform/DebugOutput.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RunObject : public kvtest::TempDirTest {
protected:
    // Entry names in the container's order, so two saves can be compared as lists.
    static std::vector<std::string> entryNames(const std::string& path)
    {
        return coretest::containerEntryNames(path);
    }

    // Compares stages exactly: same count, rank, size and every extent, then the raw bytes. Values
    // that are numerically equal but differ in bits, such as 0.0 and -0.0, count as different.
    static bool sameStages(const std::vector<MultiArray<double>>& a, const std::vector<MultiArray<double>>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].rank() != b[i].rank() || a[i].size() != b[i].size())
                return false;
            for (uint32_t k = 0; k < a[i].rank(); ++k)
                if (a[i].extent(k) != b[i].extent(k))
                    return false;
            // Empty arrays skip memcmp, so their data pointers are never compared.
            if (a[i].size() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(double)) != 0)
                return false;
        }
        return true;
    }
};

TEST_F(RunObject, HandWrittenOldestDataFileLoads)
{
    const std::string path = file("legacy.tad");
    // The fixture's hex text is turned into bytes and written out as the run file.
    kvtest::writeFile(path, kvtest::loadHexFixture("analysis/tests/fixtures/legacy_run.hex"));
    CRun run;
    ASSERT_EQ(run.loadFile(path.c_str()), 0);

    const PlateSet& plate = run.getConfig().plate();
    EXPECT_EQ(plate.getWellCount(), 96);
    EXPECT_EQ(plate.getPlateName(), "LUMETRA");
    // The protocol's only plate-read step is step 2.
    EXPECT_EQ(run.getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead), std::vector<int>{2});

    const RunData& data = run.getRunData();
    EXPECT_EQ(data.getTimeStamp(), "20240315:101500");
    EXPECT_EQ(data.getColorCount(), 1);
    EXPECT_EQ(data.getWellCount(), 96);
    std::string type;
    data.machInfo().getString("MachType", type);
    EXPECT_EQ(type, "Lumetra");
    ASSERT_EQ(data.getStatusCount(), 3);
    HXCStat s;
    // Index 2 is the third of the three status samples.
    data.getStatus(2, s);
    EXPECT_EQ(s.programTime, 2.0f);
    EXPECT_EQ(s.stepnummach, 3);
    EXPECT_EQ(s.cycleNumber, 2);
    EXPECT_EQ(s.sampleTemp, 60.0f);
    EXPECT_EQ(s.lidTemp, 105.0f);

    ASSERT_EQ(data.getPlateReadCount(), 2);
    // The 3 matches the status samples' stepnummach, while the protocol numbers the same read step
    // 2; the second argument is the cycle.
    const LumMonConfig::CPR& first = data.findPlateRead(3, 1);
    EXPECT_EQ(first.reserved(), 7);
    EXPECT_EQ(first.time(), 30.0f);
    EXPECT_EQ(first.value(0, 0), 5.0f);
    EXPECT_EQ(first.value(0, 1), 5.0f);
    EXPECT_EQ(data.findPlateRead(3, 2).time(), 60.0f);
    EXPECT_EQ(data.findPlateRead(3, 2).value(0, 95), 10.0f);

    // The detector's values became one calibration: sums minus zeroes.
    const DyeCalibration& cal = data.getDyeCalibration("LUMETRA", "LUMETRA");
    EXPECT_FLOAT_EQ(cal.value(17, 0, 50.0f), 90.0f);

    // Separated with the calibration normalised to 1 in every well; only
    // the two described wells use the dye.
    ASSERT_EQ(run.separatedStage().size(), 3u);
    const MultiArray<double>& sep = run.separatedStage()[2];
    ASSERT_EQ(sep.extent(0), 1u);
    ASSERT_EQ(sep.extent(2), 2u);
    EXPECT_NEAR(sep.at(0, 0, 0), 5.0, 1e-9);
    EXPECT_NEAR(sep.at(0, 1, 1), 10.0, 1e-9);
    // Well 2 does not use the dye, so its separated value is exactly 0.
    EXPECT_EQ(sep.at(0, 2, 1), 0.0);
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"Default"});

    // Saved again, it is a current data file with the same content.
    const std::string again = file("again.tad");
    // Saving writes the current format; loading it again must give the same data and the same
    // separated stage.
    ASSERT_EQ(run.saveFile(again.c_str()), 0);
    CRun back;
    ASSERT_EQ(back.loadFile(again.c_str()), 0);
    EXPECT_TRUE(back.getRunData().sameContent(run.getRunData()));
    EXPECT_TRUE(sameStages(back.separatedStage(), run.separatedStage()));
}

TEST_F(RunObject, SavedRunReopensEqual)
{
    kvrunkit::SyntheticRunSpec spec;
    spec.noise = 0.01;
    spec.cycles = 30;
    kvrunkit::SyntheticRun synthetic(spec);
    CRun run;
    // Sigmoid fitting on one thread, so the processed stage comes from the fits and the saved fits
    // can be compared.
    run.setSigmoidFitting(true);
    run.setFitThreads(1);
    synthetic.fill(run);
    // An extra entry that must survive the save, which sameContent compares.
    run.getRunData().extraEntry("runtrace.csv") = {'a', ',', 'b'};
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    ASSERT_EQ(run.getFits().getRecords().extent(0), 1u);

    const std::string path = file("run.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);
    const std::vector<std::string> names = entryNames(path);
    ASSERT_FALSE(names.empty());
    // The header entry comes first and the well sets last.
    EXPECT_EQ(names.front(), "BinaryHeader");
    EXPECT_EQ(names.back(), "WellSets");

    CRun back;
    // Fitting is turned on before loading so the stored fits are used for the processed stage.
    back.setSigmoidFitting(true);
    ASSERT_EQ(back.loadFile(path.c_str()), 0);
    EXPECT_TRUE(back.getConfig().plate() == run.getConfig().plate());
    EXPECT_EQ(back.getConfig().protocol().toText(), run.getConfig().protocol().toText());
    EXPECT_TRUE(back.getRunData().sameContent(run.getRunData()));
    EXPECT_EQ(back.dyeIndex(), run.dyeIndex());
    EXPECT_TRUE(sameStages(back.rawStage(), run.rawStage()));
    EXPECT_TRUE(sameStages(back.separatedStage(), run.separatedStage()));
    // The stored fits are restored, not fitted again, and give the same curves.
    EXPECT_TRUE(sameStages(back.processedStage(), run.processedStage()));
    EXPECT_EQ(back.getAnalSetNames(), run.getAnalSetNames());

    // And the file it saves holds the same entries.
    const std::string second = file("second.tad");
    ASSERT_EQ(back.saveFile(second.c_str()), 0);
    // Saving the reloaded run gives the same entry names in the same order.
    EXPECT_EQ(entryNames(second), names);
}

TEST_F(RunObject, SixteenByTwentyFourSimulatorRunReopensEqual)
{
    // The simulator takes any geometry; its type alone would say 8 x 12.
    kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
    spec.machType = "Nullmetra4";
    spec.cycles = 6;
    CRun run;
    kvrunkit::SyntheticRun(spec).fill(run);
    run.rebuild();
    // Its result is not checked; only the saved and reloaded content is.
    run.reanalyze();
    ASSERT_EQ(run.getRunData().getWellCount(), 384);
    const std::string path = file("sim384.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);

    CRun back;
    ASSERT_EQ(back.loadFile(path.c_str()), 0);
    std::string type;
    back.getRunData().machInfo().getString("MachType", type);
    EXPECT_EQ(type, "Nullmetra4");
    EXPECT_EQ(back.getRunData().getWellCount(), 384);
    EXPECT_EQ(back.getRunData().getColorCount(), 4);
    EXPECT_EQ(back.getRunData().getPlateReadCount(), 6);
    EXPECT_TRUE(back.getRunData().sameContent(run.getRunData()));
    EXPECT_TRUE(back.getConfig().plate() == run.getConfig().plate());
    EXPECT_TRUE(sameStages(back.rawStage(), run.rawStage()));
    EXPECT_TRUE(sameStages(back.processedStage(), run.processedStage()));
}

TEST_F(RunObject, HeaderBlockIsFirstAndOfItsSize)
{
    CRun run;
    kvrunkit::SyntheticRun(kvrunkit::SyntheticRunSpec{}).fill(run);
    const std::string path = file("h.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);
    CzvkFile c;
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadOnly));
    DaziEntry first;
    ASSERT_TRUE(c.entryAt(0, first));
    EXPECT_EQ(first.key(), "BinaryHeader");
    // The header entry has a fixed size of 40854 bytes.
    EXPECT_EQ(first.size, 40854);
    EXPECT_EQ(c.entrySize("CurveFit"), 0);  // fitting never set the store up
    c.close();
}

TEST_F(RunObject, MissingCalibrationLoadsWithResultEight)
{
    kvrunkit::SyntheticRun synthetic;
    CRun run;
    synthetic.fill(run);
    // A copy of the ROX calibration is kept so it can be added back after the load.
    const DyeCalibration rox = run.getRunData().getDyeCalibration("white", "ROX");
    run.getRunData().removeDyeCalibration("white", "ROX");
    const std::string path = file("nocal.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);

    CRun back;
    // The load keeps the reads but builds neither a dye index nor a separated stage.
    EXPECT_EQ(back.loadFile(path.c_str()), CRun::kMissingCalibration);
    EXPECT_TRUE(back.dyeIndex().empty());
    EXPECT_TRUE(back.separatedStage().empty());
    EXPECT_EQ(back.getRunData().getPlateReadCount(), synthetic.spec().cycles);
    // Without the calibration, separation still fails after the load.
    EXPECT_EQ(back.colourSeparate(), CRun::kFailed);

    back.getRunData().addDyeCalibration(rox);
    // With the calibration back, process(true) separates in full.
    EXPECT_EQ(back.process(true), 0);
    ASSERT_EQ(back.getDyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    ASSERT_EQ(back.separatedStage().size(), 3u);
    // Separated read 20 holds cycle 21, because reads count from 0 and cycles from 1.
    EXPECT_NEAR(back.separatedStage()[2].at(1, 7, 20), synthetic.amount(1, 7, 21), 1e-4);
}

TEST_F(RunObject, PlateWithoutDyesLoadsEmpty)
{
    kvrunkit::SyntheticRunSpec spec;
    // No well uses any dye, yet the load succeeds with the raw stage alone.
    spec.uses = [](int32_t, size_t) { return false; };
    CRun run;
    kvrunkit::SyntheticRun(spec).fill(run);
    const std::string path = file("empty.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);
    CRun back;
    EXPECT_EQ(back.loadFile(path.c_str()), 0);
    EXPECT_TRUE(back.separatedStage().empty());
    EXPECT_TRUE(back.processedStage().empty());
    EXPECT_EQ(back.rawStage().size(), 3u);
}

TEST_F(RunObject, UnreadableFilesGiveOne)
{
    CRun run;
    EXPECT_EQ(run.loadFile(file("absent.tad").c_str()), CRun::kFailed);
    kvtest::writeFile(file("junk.tad"), "not a container");
    // Both a missing file and a file that is not a container give kFailed.
    EXPECT_EQ(run.loadFile(file("junk.tad").c_str()), CRun::kFailed);

    // A damaged read inside an otherwise good file.
    CRun good;
    kvrunkit::SyntheticRun().fill(good);
    const std::string path = file("damaged.tad");
    ASSERT_EQ(good.saveFile(path.c_str()), 0);
    {
        CzvkFile c;
        ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite));
        // Replaces the read entry with 2 bytes, which cannot hold a plate read.
        ASSERT_TRUE(c.writeEntry("read5", "xx", 2, true));
        ASSERT_TRUE(c.close());
    }
    // One unreadable read fails the whole load.
    EXPECT_EQ(run.loadFile(path.c_str()), CRun::kFailed);
}

TEST_F(RunObject, ProcessFollowsThePlate)
{
    CRun run;
    kvrunkit::SyntheticRun().fill(run);
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"All"});

    std::string progress;
    // The listener appends every debug line to progress; separation reports through it.
    kvplat::setDebugListener([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &progress);
    // Unchanged plate: nothing separated again, but the sets follow the plate.
    run.getConfig().plate().getAnalysisSet("Extra");
    // After these calls the plate's only analysis set is "Extra", as the assertion below expects.
    run.getConfig().plate().removeAnalysisSet("All");
    EXPECT_EQ(run.process(false), 0);
    // No text means nothing was separated again.
    EXPECT_EQ(progress, "");
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"Extra"});

    // A well losing a dye separates everything again.
    run.getConfig().plate().findTable("ROX")->at(5).contents = DyeWell::Empty;
    EXPECT_EQ(run.process(false), 0);
    EXPECT_EQ(progress, "Color Separating - Step 2 - Cycles 0-39 - complete.\n");
    // Dye 1 (ROX) in well 5 is now 0.
    EXPECT_EQ(run.separatedStage()[2].at(1, 5, 10), 0.0);
    // The listener points at the local string, so it must be removed before the test ends.
    kvplat::setDebugListener(nullptr, nullptr);
}

TEST_F(RunObject, WellSetsStreamForms)
{
    CRun run;
    kvrunkit::SyntheticRun().fill(run);
    // Header, then one set "A" of the oldest form (its stream without
    // identifier starts with its length word): name, well bytes, processing
    // options of the five steps without texts, an empty quantitation stream.
    std::string set = kvtest::hexBytes("1a 00 00 00  \"A\" 00") + std::string(96, '\x01') +
                      kvtest::hexBytes("0d 00 00 00  05 00 00 00  01 01 01 01 01  04 00 00 00");
    // The set's first byte becomes its real length: 6 bytes of length word and name, 96 well bytes
    // and 17 option bytes make 119. This works only while the length stays below 256.
    set[0] = char(set.size());
    // A zero word, a 01 byte, then a set count of 1, with no identifier.
    const std::string headerless = kvtest::hexBytes("00 00 00 00  01  01 00 00 00") + set;
    EXPECT_EQ(run.deserializeAnalSets(reinterpret_cast<const uint8_t*>(headerless.data()), headerless.size()), 0);
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"A"});
    EXPECT_NE(run.getConfig().plate().findAnalysisSet("A"), nullptr);

    const std::string v2 = kvtest::hexBytes("\"WellSets_SerID\" 00  02 00 00 00  00 00 00 00  01  01 00 00 00") + set;
    // The stream's version word is 2; it is refused with 1 and the sets stay as they were.
    EXPECT_EQ(run.deserializeAnalSets(reinterpret_cast<const uint8_t*>(v2.data()), v2.size()), 1);
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"A"});  // refused before anything changed

    // A set that fails to read leaves no set behind, nor the placeholder.
    const std::string broken = kvtest::hexBytes("\"WellSets_SerID\" 00  01 00 00 00  00 00 00 00  01  02 00 00 00") +
                               set + kvtest::hexBytes("ff 00 00 00 \"B\"");
    EXPECT_EQ(run.deserializeAnalSets(reinterpret_cast<const uint8_t*>(broken.data()), broken.size()), 1);
    EXPECT_EQ(run.getAnalSetNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(run.findAnalSet(CRun::kPlaceholderSetName), nullptr);

    // A set whose length word is 0 reads nothing: were it taken, a count of
    // two million sets would read that one set two million times.
    std::string empty = set;
    empty[0] = '\0';
    // A count of 2,000,000 sets followed by the set whose length word is 0.
    const std::string looping = kvtest::hexBytes("00 00 00 00  01  80 84 1e 00") + empty;
    CRun fresh;
    kvrunkit::SyntheticRun().fill(fresh);
    // A fresh run shows that nothing is left from the failed read.
    EXPECT_EQ(fresh.deserializeAnalSets(reinterpret_cast<const uint8_t*>(looping.data()), looping.size()), 1);
    EXPECT_TRUE(fresh.getAnalSetNames().empty());
    EXPECT_EQ(fresh.findAnalSet(CRun::kPlaceholderSetName), nullptr);

    const std::string truncated = kvtest::hexBytes("\"WellSets_SerID\" 00  01 00 00 00  00 00");
    // A header cut off before its count throws an int.
    EXPECT_THROW(run.deserializeAnalSets(reinterpret_cast<const uint8_t*>(truncated.data()), truncated.size()), int);

    // What is written reads back.
    std::vector<uint8_t> out;
    run.serializeAnalSets(out);
    ASSERT_GE(out.size(), 28u);
    // The identifier with its terminating zero fills the first 15 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 15), std::string("WellSets_SerID", 15));
    // After the identifier and a 4-byte word, the word at offset 19 holds the whole stream's
    // length; its low two bytes are checked.
    EXPECT_EQ(out[19] | out[20] << 8, int(out.size()));
    CRun other;
    kvrunkit::SyntheticRun().fill(other);
    // A run built the same way reads the written stream back with result 0.
    EXPECT_EQ(other.deserializeAnalSets(out.data(), out.size()), 0);
    EXPECT_EQ(other.getAnalSetNames(), std::vector<std::string>{"A"});
}

}  // namespace
