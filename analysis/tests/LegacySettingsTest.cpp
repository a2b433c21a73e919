/*
 * Checks that runs whose files lack the settings stream still get their analysis options from the
 * entries that older layouts kept. The fixture saves a synthetic run, then edits its container in
 * place, erasing entries and writing legacy ones, so that the loader sees an older layout. Two
 * tests load such a file through CRun and read back the preferences and dye records of the single
 * "Default" analysis set. The other test hands a container holding only an init entry straight to
 * AnalSet::loadLegacyOptions.
 */
#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CzvkFile.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using kvtest::hexBytes;

namespace {

// Data files of a synthetic run saved, then rewritten into an older layout:
// the settings stream removed and older entries added.
class LegacySettings : public kvtest::TempDirTest {
protected:
    // Uses EXPECT rather than ASSERT throughout, since gtest's ASSERT macros work only in
    // functions returning void; a failed step is recorded, but the path is still returned.
    std::string olderFile(const kvrunkit::SyntheticRunSpec& spec, const std::vector<std::string>& erase,
                          const std::map<std::string, std::string>& add)
    {
        CRun run;
        kvrunkit::SyntheticRun(spec).fill(run);
        run.rebuild();
        EXPECT_EQ(run.reanalyze(), 0);
        const std::string path = file("older.tad");
        EXPECT_EQ(run.saveFile(path.c_str()), 0);
        CzvkFile c;
        EXPECT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite));
        // Erasures come before additions, and each failure names its entry, so an added entry with
        // the name of an erased one is written afresh.
        for (const std::string& name : erase) EXPECT_TRUE(c.eraseEntry(name.c_str())) << name;
        for (const auto& [name, bytes] : add)
            EXPECT_TRUE(c.writeEntry(name.c_str(), bytes.data(), int32_t(bytes.size()), false)) << name;
        EXPECT_TRUE(c.close());
        return path;
    }
};

TEST_F(LegacySettings, OptionEntriesOfTheOldestLayout)
{
    // One dye named "Unknown" on 2 x 2 wells, a plate read at step 2 and a
    // melting curve at step 4.
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 2;
    spec.columns = 2;
    spec.colours = 1;
    spec.dyes = {{"Unknown", {1.0}}};
    spec.cycles = 3;
    spec.meltStep = true;
    // Without reads (and so without "Filetype") the file is of the oldest
    // settings layout.
    const std::string path = olderFile(
        spec, {"WellSets", "Filetype", "read0", "read1", "read2"},
        {
            {"QuantOpts.SubtractBlanks.1", "False\r\n"},
            {"QuantOpts.SubtractBaseline.1", "True\r\n"},
            {"QuantOpts.BaselineMethod.1", hexBytes("00 00 00 01")},  // average over the range
            {"QuantOpts.Baseline1.1", hexBytes("00 00 40 40")},       // 3.0
            {"QuantOpts.Baseline2.1", hexBytes("00 00 30 41")},       // 11.0
            {"QuantOpts.Thresholds.1", hexBytes("00 00 00 3F")},      // 0.5
            {"QuantOpts.SNSigmas.1", hexBytes("00 00 20 41")},        // 10.0
            {"QuantOpts.isManSet.1", "True\r\n"},
            // Six flags for four wells: the two beyond the plate are ignored.
            {"QuantOpts.ctrlWellArch.0.1", "False\r\nTrue\r\nFalse\r\nTrue\r\nFalse\r\nFalse\r\n"},
            {"MCOpts.SubtractBlanks.1", "True\r\n"},
            {"MCOpts.SubtractBaseline.1", "True\r\n"},
            {"MCOpts.BaselineMethod.1", hexBytes("00 00 00 00")},  // minimum over the range
            {"MCOpts.Baseline1.1", hexBytes("00 00 80 3F")},       // 1.0
            {"MCOpts.Baseline2.1", hexBytes("00 00 A0 40")},       // 5.0
            {"MCOpts.LPeakThreshold.1", hexBytes("00 00 8C 42")},  // 70.0
            {"MCOpts.RPeakThreshold.1", hexBytes("00 00 AA 42")},  // 85.0
        });
    CRun run;
    ASSERT_EQ(run.loadFile(path.c_str()), 0);
    ASSERT_EQ(run.getAnalSetNames(), std::vector<std::string>{"Default"});
    AnalSet* set = run.findAnalSet("Default");
    Quantitation* q = set->getQuantitation(2);
    ASSERT_NE(q, nullptr);
    // The range 3.0 to 11.0 becomes 0-based reads 2 to 10, because the stored floats count from
    // one.
    EXPECT_EQ(q->getPrefs().getAvgCycleFirst(), 2);
    EXPECT_EQ(q->getPrefs().getAvgCycleLast(), 10);
    // The method is the stored legacy code translated to the current numbering, not the code
    // itself.
    EXPECT_EQ(q->getPrefs().getBaselineMethod(), 2);
    EXPECT_TRUE(q->getPrefs().getSubtractBaseline());
    const QuantDye* d = q->getDye("Unknown");
    // The manual flag "True" makes the stored threshold the dye's manual one.
    EXPECT_EQ(d->getThreshold(), 0.5f);
    EXPECT_EQ(d->getThresholdMode(), QuantDye::kThresholdManual);
    EXPECT_EQ(d->getSNSigma(), 10.0f);
    // Flags are taken by well index: "False", "True", "False", "True" leave well 0 out and put
    // wells 1 and 3 in.
    EXPECT_FALSE(d->isWellIncluded(0));
    EXPECT_TRUE(d->isWellIncluded(1));
    EXPECT_TRUE(d->isWellIncluded(3));
    // With "WellSets" erased, the dye has no well sets.
    EXPECT_EQ(d->getWellSetCount(), 0);

    MeltingCurve* mc = set->getMeltingCurve(4);
    ASSERT_NE(mc, nullptr);
    EXPECT_TRUE(mc->getPrefs().getSubtractBlanks());
    // The melt method is also translated from its stored code, and its range 1.0 to 5.0 becomes
    // temperatures 0 to 4 in the same way.
    EXPECT_EQ(mc->getPrefs().getBaselineMethod(), 1);
    EXPECT_EQ(mc->getPrefs().getAvgTempFirst(), 0);
    EXPECT_EQ(mc->getPrefs().getAvgTempLast(), 4);
    EXPECT_EQ(mc->getDye("Unknown")->getLeftPeakThreshold(), 70.0f);
    EXPECT_EQ(mc->getDye("Unknown")->getRightPeakThreshold(), 85.0f);
}

TEST_F(LegacySettings, InitEntryNotTrueLeavesNeutralOptions)
{
    CRun run;
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 20;
    kvrunkit::SyntheticRun(spec).fill(run);
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    const std::string path = file("init.tad");
    CzvkFile c;
    // The fresh container holds only the init entry, so a result of 0 shows that the absent
    // entries were never looked for.
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kNew | DaziFile::kReadWrite));
    ASSERT_TRUE(c.writeEntry("QuantOpts.Init.1", "false", 5, false));
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadOnly));
    // The "All" set comes from the in-memory run analysed above, and the legacy load then
    // overwrites its options.
    AnalSet* set = run.getAnalSet("All");
    // Init "false": nothing further is read; the options are those no source
    // gives (range -1 to -1, no subtraction, threshold 0).
    EXPECT_EQ(set->loadLegacyOptions(c), 0);
    const Quantitation* q = set->getQuantitation(2);
    // -1 is the neutral range start, below any real read.
    EXPECT_EQ(q->getPrefs().getAvgCycleFirst(), -1);
    EXPECT_FALSE(q->getPrefs().getSubtractBaseline());
    EXPECT_FALSE(q->getDye("FAM")->getCt(0).valid);
    c.close();
}

TEST_F(LegacySettings, SettingsOfTheFileTypeLayout)
{
    // Reads are there ("Filetype" with them), the settings stream is not:
    // the option maps, words and group bytes of that layout are taken.
    AnalysisPrefs groups;
    // Default group preferences, serialized, are stored as the "A.0.Data" entry, with "A.0.Init"
    // set.
    const std::vector<uint8_t> groupBytes = groups.write();
    const std::string words = hexBytes("00 00 00 40");  // 2.0, as stored
    const std::string path = olderFile(
        kvrunkit::SyntheticRunSpec{}, {"WellSets"},
        {
            {"Options.Init", hexBytes("01")},
            {"Options.2", "QSubAvgCycle0:4\r\nQSubAvgCycle1:9\r\nSubBlanks:TRUE\r\nSubLowSig:TRUE\r\n"},
            {"Q.0.Smooth", words},
            {"Q.0.manualSet", hexBytes("01")},
            {"Q.0.thresholds", hexBytes("00 00 40 3F")},  // 0.75
            {"Q.1.manualSet", hexBytes("00")},
            {"Q.1.SNSigma", hexBytes("00 00 A0 40")},  // 5.0
            {"A.0.Init", hexBytes("01")},
            {"A.0.Data", std::string(groupBytes.begin(), groupBytes.end())},
        });
    CRun run;
    ASSERT_EQ(run.loadFile(path.c_str()), 0);
    ASSERT_EQ(run.getAnalSetNames(), std::vector<std::string>{"Default"});
    // With "WellSets" erased, the "Default" selection is built at load; here it holds 96 wells.
    const WellSet* selection = run.getConfig().plate().findAnalysisSet("Default");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->getSelectedWells().size(), 96u);
    const Quantitation* q = run.findAnalSet("Default")->getQuantitation(2);
    // Map keys count from one, so "QSubAvgCycle0:4" and "QSubAvgCycle1:9" become reads 3 and 8.
    EXPECT_EQ(q->getPrefs().getAvgCycleFirst(), 3);
    EXPECT_EQ(q->getPrefs().getAvgCycleLast(), 8);
    EXPECT_TRUE(q->getPrefs().getSubtractBlanks());
    // "SubLowSig:TRUE" as the only method key selects method 1.
    EXPECT_EQ(q->getPrefs().getBaselineMethod(), 1);
    EXPECT_EQ(q->getPrefs().getSmoothing(), 2.0f);
    // Entries prefixed "Q.0" land on FAM and "Q.1" on ROX: manualSet 01 gives a manual threshold,
    // and 00 gives the signal-to-noise mode with its SNSigma.
    EXPECT_EQ(q->getDye("FAM")->getThresholdMode(), QuantDye::kThresholdManual);
    EXPECT_EQ(q->getDye("FAM")->getThreshold(), 0.75f);
    EXPECT_EQ(q->getDye("ROX")->getThresholdMode(), QuantDye::kThresholdSignalToNoise);
    EXPECT_EQ(q->getDye("ROX")->getSNSigma(), 5.0f);
}

}  // namespace
