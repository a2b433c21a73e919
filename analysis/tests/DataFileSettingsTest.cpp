/*
 * Checks that a run's analysis settings and groups survive a save and reload into a fresh run, and
 * that sets which cannot be written are dropped from the set stream. The first test builds a
 * synthetic run with amplification and melt reads and adds a second set masked to half the plate.
 * It gives both sets the same changed quantitation, melt and group settings, saves, loads into a
 * new run and compares set by set. The second test serialises the sets directly after removing one
 * set's analysis.
 */
#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DataFileSettings : public kvtest::TempDirTest {};

// Compares what the test below changes: step 2 holds the quantitation and step 4 the melt curve in
// that run.
void expectSameSettings(AnalSet& a, AnalSet& b)
{
    // Stops this helper if the analysis keys differ, so the lookups below are on matching
    // analyses.
    ASSERT_EQ(a.getAnalysisKeys(), b.getAnalysisKeys());
    for (int32_t step : {2}) {
        const Quantitation* qa = a.getQuantitation(step);
        const Quantitation* qb = b.getQuantitation(step);
        EXPECT_EQ(qa->getPrefs(), qb->getPrefs());
        ASSERT_EQ(qa->getDyeNames(), qb->getDyeNames());
        for (const std::string& name : qa->getDyeNames()) {
            const QuantDye& da = *qa->getDye(name);
            const QuantDye& db = *qb->getDye(name);
            EXPECT_EQ(da.getThresholdMode(), db.getThresholdMode()) << name;
            EXPECT_EQ(da.getThreshold(), db.getThreshold()) << name;
            EXPECT_EQ(da.getSNSigma(), db.getSNSigma()) << name;
            EXPECT_EQ(da.getUseReplicates(), db.getUseReplicates()) << name;
            for (int32_t w = 0; w < da.getWellCount(); ++w) EXPECT_EQ(da.isWellIncluded(w), db.isWellIncluded(w)) << w;
            // Ct values are compared as well, so the reloaded set must carry the same results, not
            // only the same settings.
            for (int32_t w = 0; w < da.getWellCount(); ++w) EXPECT_EQ(da.getCt(w), db.getCt(w)) << w;
        }
    }
    const MeltingCurve* ma = a.getMeltingCurve(4);
    const MeltingCurve* mb = b.getMeltingCurve(4);
    EXPECT_EQ(ma->getPrefs(), mb->getPrefs());
    for (const std::string& name : ma->getDyeNames()) {
        EXPECT_EQ(ma->getDye(name)->getLeftPeakThreshold(), mb->getDye(name)->getLeftPeakThreshold());
        EXPECT_EQ(ma->getDye(name)->getRightPeakThreshold(), mb->getDye(name)->getRightPeakThreshold());
    }
    const AnalysisPrefs* ga = a.getAnalysisPrefs();
    const AnalysisPrefs* gb = b.getAnalysisPrefs();
    EXPECT_EQ(ga->getDyeNames(), gb->getDyeNames());
    // Group regions are compared as whole lists through sameLists.
    EXPECT_TRUE(ga->getGroups().sameLists(gb->getGroups()));
}

TEST_F(DataFileSettings, SavedSettingsAndGroupsReopenEqual)
{
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 30;
    spec.meltStep = true;
    const kvrunkit::SyntheticRun synthetic(spec);
    CRun run;
    synthetic.fill(run);
    // Each dye and well melts at its own temperature: a falling sigmoid of width 0.7 centred at 75
    // + 0.1 w + 3 d, so dye 1, well 10 is centred at 79.0.
    kvtest::addMeltReads(run, synthetic, 4, [](size_t d, int32_t w, double t) {
        return 1.0 + 2.0 / (1.0 + std::exp((t - 75.0 - 0.1 * w - 3.0 * double(d)) / 0.7));
    });
    // A second analysis set of half the plate.
    WellSet* half = run.getConfig().plate().getAnalysisSet("Half");
    // Wells 48 to 95 are masked out, leaving 48 selected; the reloaded selection is checked
    // against that count.
    for (int32_t w = 48; w < 96; ++w) half->setMask(w, 0);
    run.rebuild();
    ASSERT_EQ(run.reanalyze(), 0);
    ASSERT_EQ(run.getAnalSetNames(), (std::vector<std::string>{"All", "Half"}));

    // Both sets get identical changes, so each must be saved and restored on its own. Running
    // analyze after the changes makes the stored Ct values follow the new settings.
    for (AnalSet* set : {run.findAnalSet("All"), run.findAnalSet("Half")}) {
        Quantitation& q = *set->getQuantitation(2);
        QuantPrefs& p = q.getPrefs();
        p.setSmoothing(2.0f);
        p.setBaselineMethod(2);
        p.setAvgCycleFirst(2);
        p.setAvgCycleLast(9);
        p.setSubtractBlanks(true);
        p.setTrimPreAmpData(true);
        p.setTrimCycles(1.5f);
        p.setLogScale(true);
        q.getDye("FAM")->setThresholdMode(QuantDye::kThresholdManual);
        q.getDye("FAM")->setThreshold(0.25f);
        q.getDye("FAM")->setWellIncluded(3, false);
        q.getDye("FAM")->setUseReplicates(true);
        q.getDye("ROX")->setSNSigma(7.0f);
        q.analyze("");
        MeltingCurve& mc = *set->getMeltingCurve(4);
        mc.getPrefs().setSmoothing(1.0f);
        mc.getPrefs().setBaselineMethod(1);
        mc.getPrefs().setAvgTempFirst(1);
        mc.getPrefs().setAvgTempLast(6);
        mc.getDye("ROX")->setLeftPeakThreshold(70.0f);
        mc.getDye("ROX")->setRightPeakThreshold(88.5f);
        mc.analyze("");
        AnalysisGroup region;
        region.setKey("hi");
        region.setName("high FAM");
        region.setColorIndex(3);
        region.setFocus1X(0.5f);
        region.setFocus2X(1.5f);
        region.setFocus1Y(0.25f);
        region.setSumDist(2.5f);
        // The region goes into list 0 of group set (0, 0, 1), which is read back from "Half" after
        // the reload.
        set->getAnalysisPrefs()->getGroups().findGroupSet(0, 0, 1)->addGroup(0, region);
    }

    const std::string path = file("settings.tad");
    ASSERT_EQ(run.saveFile(path.c_str()), 0);
    CRun back;
    ASSERT_EQ(back.loadFile(path.c_str()), 0);
    ASSERT_EQ(back.getAnalSetNames(), (std::vector<std::string>{"All", "Half"}));
    for (const char* name : {"All", "Half"}) {
        SCOPED_TRACE(name);
        expectSameSettings(*run.findAnalSet(name), *back.findAnalSet(name));
    }
    // Beyond the getters compared above, the region's name and focus value are read back directly.
    const AnalysisGroupSet* g = back.findAnalSet("Half")->getAnalysisPrefs()->getGroups().findGroupSet(0, 0, 1);
    ASSERT_EQ(g->getGroupCount(0), 1);
    EXPECT_EQ(g->getGroup(0, 0).getName(), "high FAM");
    EXPECT_EQ(g->getGroup(0, 0).getFocus2X(), 1.5f);
    EXPECT_EQ(back.findAnalSet("Half")->getSelection().getSelectedWells().size(), 48u);
}

}  // namespace

namespace {

TEST(WellSetsStream, SetsThatCannotWriteAreLeftOut)
{
    CRun run;
    kvrunkit::SyntheticRun().fill(run);
    // Calling getAnalysisSet with a new name adds a second set, which rebuild turns into an
    // analysis set.
    run.getConfig().plate().getAnalysisSet("Second");
    run.rebuild();
    ASSERT_EQ(run.getAnalSetNames(), (std::vector<std::string>{"All", "Second"}));
    run.findAnalSet("All")->removeAnalysis("Q2");  // its plate read has no analysis now
    std::vector<uint8_t> bytes;
    run.serializeAnalSets(bytes);
    // The set count is at byte 24 of the stream; "All" has no analysis for its plate read, so only
    // "Second" is counted.
    EXPECT_EQ(bytes[24], 1);  // one set counted
    CRun back;
    kvrunkit::SyntheticRun().fill(back);
    // The stream loads without error and replaces the receiving run's sets, leaving only "Second".
    EXPECT_EQ(back.deserializeAnalSets(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(back.getAnalSetNames(), std::vector<std::string>{"Second"});
}

}  // namespace
