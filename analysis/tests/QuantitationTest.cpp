#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using QuantitationSeries = std::vector<double>;

// A run of 2 x 3 wells with the given dyes (samples everywhere) and one
// plate-read step; an analysis set over the whole plate. Curves are put
// straight into the quantitation, standing for a processed-stage entry.
struct QuantFixture {
    CRun run;
    AnalSet set;
    Quantitation* q = nullptr;

    explicit QuantFixture(std::initializer_list<const char*> dyes = {"FAM"})
    {
        run.getConfig().plate().setSize(2, 3);
        kvtest::addDyes(run.getConfig().plate(), dyes);
        kvtest::setSteps(run.getConfig().protocol(), {6});
    }
    PlateSet& plate() { return run.getConfig().plate(); }
    // Builds the set after the plate is complete.
    void build()
    {
        set.setName("All");
        set.attach(&run);
        set.buildAnalyses();
        q = set.getQuantitation(0);
        ASSERT_NE(q, nullptr);
        q->getPrefs().setSmoothing(0.0f);
        q->getPrefs().setPassiveRefNormalise(false);
        q->load();
    }
    // Every well of every dye gets the series (wells beyond the list repeat its last one).
    void setCurves(const std::vector<std::vector<QuantitationSeries>>& perDye)
    {
        const uint32_t wells = uint32_t(plate().getWellCount());
        const uint32_t reads = uint32_t(perDye[0][0].size());
        MultiArray<double>& c = q->getDataBlock();
        c.create({uint32_t(perDye.size()), wells, reads});
        for (uint32_t d = 0; d < perDye.size(); ++d)
            for (uint32_t w = 0; w < wells; ++w) {
                const QuantitationSeries& s = perDye[d][std::min<size_t>(w, perDye[d].size() - 1)];
                for (uint32_t r = 0; r < reads; ++r) c.at(d, w, r) = s[r];
            }
    }
    QuantDye& dye(const char* name = "FAM") { return *q->getDye(name); }
    void manualThreshold(float t, const char* name = "FAM")
    {
        dye(name).setThresholdMode(QuantDye::kThresholdManual);
        dye(name).setThreshold(t);
    }
};

TEST(Quantitation, SetUpFromThePlate)
{
    QuantFixture f({"FAM", "ROX"});
    kvtest::addWellSet(f.plate(), "rep", 3, {0, 1});
    kvtest::addWellSet(f.plate(), "cal2", 2, {2});
    kvtest::addWellSet(f.plate(), "cal1", 2, {3});
    f.build();
    EXPECT_EQ(f.q->getType(), AnalysisBase::kQuantitation);
    EXPECT_EQ(f.q->getStepIndex(), 0);
    EXPECT_EQ(f.q->getDyeNames(), (std::vector<std::string>{"FAM", "ROX"}));
    EXPECT_EQ(f.q->getCalibratorSet(), "cal1");  // first of type 2 in key order
    EXPECT_EQ(f.q->getWellSetNames(), (std::vector<std::string>{"cal1", "cal2", "rep"}));
    const QuantDye& d = f.dye();
    EXPECT_EQ(d.getWellCount(), 6);
    EXPECT_EQ(d.getWellSetCount(), 3);
    EXPECT_EQ(d.getThresholdMode(), 3);
    EXPECT_EQ(d.getSNSigma(), 1.0f);
    EXPECT_TRUE(d.isSetIncluded(2));
    EXPECT_EQ(d.getStandardLine().maxCt, 1.0f);
    // No processed data: the curves stay empty and analysing changes nothing.
    f.q->analyze("");
    EXPECT_EQ(f.q->getReadCount(), 0);
    EXPECT_FALSE(f.dye().getCt(0).valid);
    EXPECT_EQ(f.q->serialize(), "Quantitation::serialize() unimplemented");
}

struct CtCase {
    const char* what;
    QuantitationSeries curve;
    float threshold;
    bool logScale;
    ResultValue expected;
};

TEST(Quantitation, CrossingTable)
{
    const std::vector<CtCase> cases = {
        {"rises between reads 2 and 3", {0, 0, 1, 3, 4}, 2.0f, false, {true, 2.5}},
        {"entirely above the threshold", {2, 2, 3, 4}, 1.0f, false, {true, 0.0}},
        {"entirely below", {0, 0.2, 0.5, 0.4}, 1.0f, false, {false, -1.0}},
        {"rises, falls and rises again: the last crossing", {0, 3, 0, 0, 3, 4}, 1.5f, false, {true, 3.5}},
        {"ends below after crossing: skips the tail", {0, 1, 3, 3, 0.5}, 2.0f, false, {true, 1.5}},
        {"a read equal to the threshold", {0, 1, 2, 3}, 2.0f, false, {true, 2.0}},
        {"log scale: crossing of the log curve", {0.01, 0.1, 1, 10}, 0.31622777f, true, {true, 1.5}},
        {"log scale: reads at or below 0.0001 count as -4", {0, 0, 0.001, 0.01}, 0.001f, true, {true, 2.0}},
    };
    for (const CtCase& c : cases) {
        QuantFixture f;
        f.build();
        f.q->getPrefs().setSubtractBaseline(false);
        f.setCurves({{c.curve}});
        f.q->prepareCurves();
        f.q->getPrefs().setSubtractBaseline(true);
        f.q->getPrefs().setLogScale(c.logScale);
        f.manualThreshold(c.threshold);
        f.q->analyze("FAM");
        const ResultValue ct = f.dye().getCt(0);
        EXPECT_EQ(ct.valid, c.expected.valid) << c.what;
        EXPECT_NEAR(ct.value, c.expected.value, 1e-6) << c.what;
    }
}

TEST(Quantitation, WellSetsTakeTheirMeanCurve)
{
    QuantFixture f;
    kvtest::addWellSet(f.plate(), "pair", 0, {0, 1});
    f.build();
    f.q->getPrefs().setSubtractBaseline(false);
    f.setCurves({{{0, 1, 2, 3, 4}, {0, 0, 0, 2, 4}, {0, 0, 0, 0, 0}}});
    f.q->prepareCurves();
    f.manualThreshold(1.5f);

    // Without baseline subtraction no well has a C(t), but the set does:
    // its mean curve 0, 0.5, 1, 2.5, 4 crosses 1.5 at 2 + 0.5 / 1.5.
    f.q->analyze("FAM");
    EXPECT_EQ(f.dye().getCt(0), ResultValue(false, -1.0));
    EXPECT_FALSE(f.dye().getCtStats(0).valid);
    EXPECT_TRUE(f.dye().getCtForSet(0).valid);
    EXPECT_NEAR(f.dye().getCtForSet(0).value, 2.0 + 0.5 / 1.5, 1e-12);

    f.q->getPrefs().setSubtractBaseline(true);
    f.q->analyze("FAM");
    EXPECT_NEAR(f.dye().getCt(0).value, 1.5, 1e-12);
    EXPECT_NEAR(f.dye().getCt(1).value, 2.75, 1e-12);
    EXPECT_FALSE(f.dye().getCt(2).valid);
    const SetStats s = f.dye().getCtStats(0);
    EXPECT_TRUE(s.valid);
    EXPECT_DOUBLE_EQ(s.mean, 2.125);
    EXPECT_DOUBLE_EQ(s.minimum, 1.5);
    EXPECT_DOUBLE_EQ(s.maximum, 2.75);
    EXPECT_DOUBLE_EQ(s.sd, 0.625);
}

TEST(Quantitation, SignalToNoiseThreshold)
{
    QuantFixture f;
    f.build();
    f.q->getPrefs().setSubtractBaseline(false);
    f.q->getPrefs().setAvgCycleFirst(-3);  // taken as 0
    f.q->getPrefs().setAvgCycleLast(1);
    // Reads 0 and 1 of the six wells: 1, 3 in every well: mean 2, sd 1.
    f.setCurves({{{1, 3, 9, 9}}});
    f.q->prepareCurves();
    f.dye().setSNSigma(2.5f);
    f.q->computeSNThreshold("");
    EXPECT_FLOAT_EQ(f.dye().getThreshold(), 4.5f);

    // A manual threshold stays.
    f.manualThreshold(7.0f);
    f.q->computeSNThreshold("FAM");
    EXPECT_EQ(f.dye().getThreshold(), 7.0f);

    // No well uses the dye: 0.5.
    for (int32_t w = 0; w < 6; ++w) kvtest::setKind(f.set.getPlateSet(), "FAM", w, DyeWell::Empty);
    f.dye().setThresholdMode(QuantDye::kThresholdSignalToNoise);
    f.q->computeSNThreshold("FAM");
    EXPECT_EQ(f.dye().getThreshold(), 0.5f);
}

TEST(Quantitation, ValuesAboveTenAreCutBeforeTheThreshold)
{
    QuantFixture f;
    f.build();
    f.setCurves({{{0, 5, 20, 30}}});
    f.q->prepareCurves();
    EXPECT_EQ(f.q->getDataBlock().at(0, 0, 3), 10.0);
    // Against the cut curve 0, 5, 10, 10 the crossing of 7.5 lies half-way
    // between reads 1 and 2 (uncut it would be 1 + 2.5 / 15).
    f.manualThreshold(7.5f);
    f.q->analyze("FAM");
    EXPECT_NEAR(f.dye().getCt(0).value, 1.5, 1e-12);
}

// Standard-curve and quantity tests set C(t) values directly.
struct StandardFixture : QuantFixture {
    StandardFixture()
    {
        kvtest::setKind(plate(), "FAM", 0, DyeWell::Standard, 1000.0f);
        kvtest::setKind(plate(), "FAM", 1, DyeWell::Standard, 100.0f);
        kvtest::setKind(plate(), "FAM", 2, DyeWell::Sample);
        kvtest::setKind(plate(), "FAM", 3, DyeWell::Blank);
        kvtest::setKind(plate(), "FAM", 4, DyeWell::PassiveRef);
        kvtest::setKind(plate(), "FAM", 5, DyeWell::Standard, 10.0f);
    }
    void ct(int32_t w, double value, bool valid = true) { dye().setCt(w, {valid, value}); }
    void fit()
    {
        q->fitStandardCurve("");
        q->computeQuantities("");
    }
};

TEST(QuantitationResults, TwoStandardsGiveTheLineThroughThem)
{
    StandardFixture f;
    f.build();
    f.ct(0, 20.0);
    f.ct(1, 23.32);
    f.ct(2, 21.66);
    f.ct(3, 30.0);
    f.ct(4, 25.0);
    f.ct(5, 0.0, false);
    f.fit();
    const QuantDye& d = f.dye();
    EXPECT_EQ(d.getStandardCount(), 2);
    EXPECT_EQ(d.getStandardLine().slope, double(-0.30120483f));
    EXPECT_NEAR(d.getStandardLine().intercept, 9.0241, 1e-4);
    EXPECT_EQ(d.getStandardR(), -1.0f);
    EXPECT_FALSE(d.getStandardLine().degenerate);
    EXPECT_EQ(d.getStandardLine().minCt, 20.0f);
    EXPECT_EQ(d.getStandardLine().maxCt, 23.32f);
    EXPECT_NEAR(d.getQuantity(2).value, 316.2, 0.05);
    EXPECT_TRUE(d.getQuantity(2).valid);
    EXPECT_NEAR(d.getQuantity(3).value, std::pow(10.0, d.getStandardLine().evaluate(30.0)), 1e-9);  // blanks too
    EXPECT_EQ(d.getQuantity(0), ResultValue(true, 1000.0));  // standards give their own quantity
    EXPECT_EQ(d.getQuantity(4), ResultValue(true, 0.0));     // other kinds: 0, valid
    EXPECT_EQ(d.getQuantity(5), ResultValue(false, 0.0));    // no C(t)
}

TEST(QuantitationResults, NoLineWithoutTwoDistinctStandardCts)
{
    // A line needs two distinct C(t) values among its standards. Without
    // them the line is degenerate and no well or set gets a quantity from
    // it: samples and blanks none, standards not their own either (as when
    // no standard has a C(t)).
    struct Case {
        const char* name;
        ResultValue ct0, ct1, ct5;  // the three standards (1000, 100, 10)
        int32_t count;
    };
    const ResultValue none(false, 0.0);
    const Case cases[] = {
        {"two standards at one C(t)", {true, 20.0}, {true, 20.0}, none, 2},
        {"three standards at one C(t)", {true, 0.0}, {true, 0.0}, {true, 0.0}, 3},
        {"one standard", {true, 20.0}, none, none, 1},
        {"no standard with a C(t)", none, none, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardFixture f;
        kvtest::addWellSet(f.plate(), "rep", 3, {0, 1});
        f.build();
        f.dye().setCt(0, c.ct0);
        f.dye().setCt(1, c.ct1);
        f.dye().setCt(5, c.ct5);
        f.ct(2, 25.0);
        f.ct(3, 30.0);
        f.dye().setCtForSet(0, {true, 20.0});
        f.fit();
        const QuantDye& d = f.dye();
        EXPECT_EQ(d.getStandardCount(), c.count);
        EXPECT_TRUE(d.getStandardLine().degenerate);
        EXPECT_EQ(d.getStandardR(), 1.0f);
        EXPECT_EQ(d.getStandardLine().slope, 0.0);
        for (int32_t w : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(d.getQuantity(w), none) << "well " << w;
        EXPECT_EQ(d.getQuantityForSet(0), none);
        EXPECT_FALSE(d.getQuantityStats(0).valid);
    }

    // A second distinct C(t) makes the line: 20 and 20.5 C(t) give the
    // sample its quantity and the standards theirs.
    StandardFixture f;
    f.build();
    f.ct(0, 20.0);
    f.ct(1, 20.0);
    f.ct(5, 20.5);
    f.ct(2, 25.0);
    f.fit();
    EXPECT_FALSE(f.dye().getStandardLine().degenerate);
    EXPECT_TRUE(f.dye().getQuantity(2).valid);
    EXPECT_EQ(f.dye().getQuantity(0), ResultValue(true, 1000.0));
}

TEST(QuantitationResults, ExcludedAndUnusableStandards)
{
    StandardFixture f;
    f.build();
    f.ct(0, 20.0);
    f.ct(1, 23.32);
    f.ct(5, 26.64);
    f.dye().setWellIncluded(5, false);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 2);
    EXPECT_EQ(f.dye().getQuantity(5), ResultValue(true, 10.0));  // still its own quantity

    // A standard of quantity 0 or below has no logarithm and is no point.
    f.dye().setWellIncluded(5, true);
    kvtest::setKind(f.set.getPlateSet(), "FAM", 5, DyeWell::Standard, 0.0f);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 2);
    EXPECT_TRUE(std::isfinite(f.dye().getStandardLine().intercept));
    kvtest::setKind(f.set.getPlateSet(), "FAM", 5, DyeWell::Standard, -5.0f);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 2);
    EXPECT_EQ(f.dye().getStandardLine().slope, double(-0.30120483f));
}

TEST(QuantitationResults, ReplicateSetsCountAsOnePoint)
{
    StandardFixture f;
    // Wells 1, 2 and 5 form a replicate set whose first well (1) is a
    // standard of 100; the sample in it does not count by itself either.
    kvtest::addWellSet(f.plate(), "rep", 3, {1, 2, 5});
    f.build();
    f.dye().setUseReplicates(true);
    f.ct(0, 20.0);
    f.ct(1, 30.0);
    f.ct(2, 30.0);
    f.ct(5, 30.0);
    f.dye().setCtForSet(0, {true, 23.32});
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 2);
    EXPECT_EQ(f.dye().getStandardLine().slope, double(-0.30120483f));
    EXPECT_EQ(f.dye().getStandardLine().maxCt, 23.32f);
    // The set's quantity is its first well's: a standard, so 100.
    EXPECT_EQ(f.dye().getQuantityForSet(0), ResultValue(true, 100.0));
    const SetStats s = f.dye().getQuantityStats(0);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.maximum, 100.0);

    // An excluded set is no point: the wells do not count alone either.
    f.dye().setSetIncluded(0, false);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 1);
    // Without replicates every included standard counts by itself.
    f.dye().setUseReplicates(false);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 3);
}

TEST(QuantitationResults, Efficiencies)
{
    QuantFixture f;
    kvtest::addWellSet(f.plate(), "all", 0, {0, 1});
    f.build();
    f.q->getPrefs().setSubtractBaseline(false);
    f.setCurves({{{2, 4, 6, 9}, {0, 0, 1, 5}}});
    f.q->prepareCurves();
    QuantDye& d = f.dye();
    d.setCt(0, {true, 0.0});   // curve always above: reads 1 over 0
    d.setCt(1, {true, 1.4});   // reads 2 over 1, and read 1 is 0
    d.setCt(2, {true, 2.7});   // reads 3 over 2 (wells past the first two repeat the second curve)
    d.setCt(3, {true, 3.0});   // on the last read: no read after it
    d.setCt(4, {false, -1.0});
    d.setCtForSet(0, {true, 2.0});  // mean curve 1, 2, 3.5, 7
    f.q->computeEfficiencies("FAM");
    EXPECT_EQ(d.getEfficiency(0), ResultValue(true, 2.0));
    EXPECT_EQ(d.getEfficiency(1), ResultValue(true, 0.0));
    EXPECT_EQ(d.getEfficiency(2), ResultValue(true, 5.0));
    EXPECT_EQ(d.getEfficiency(3), ResultValue(false, 0.0));
    EXPECT_EQ(d.getEfficiency(4), ResultValue(false, 0.0));
    EXPECT_EQ(d.getEfficiencyForSet(0), ResultValue(true, 2.0));
}

TEST(QuantitationResults, RelativeCt)
{
    QuantFixture f({"FAM", "ROX"});
    kvtest::addWellSet(f.plate(), "cal", 2, {0, 1}, "ROX");
    kvtest::addWellSet(f.plate(), "other", 0, {2, 3});
    f.build();
    ASSERT_EQ(f.q->getCalibratorSet(), "cal");
    QuantDye& fam = f.dye("FAM");
    QuantDye& rox = f.dye("ROX");
    for (int32_t w = 0; w < 6; ++w) {
        fam.setCt(w, {w != 5, 20.0 + w});
        rox.setCt(w, {true, 15.0 + 0.5 * w});
    }
    fam.setCtForSet(0, {true, 20.5});
    rox.setCtForSet(0, {true, 15.25});
    fam.setCtForSet(1, {true, 22.5});
    rox.setCtForSet(1, {true, 16.25});
    f.q->computeDeltaCt("");
    f.q->computeDeltaDeltaCt("");

    EXPECT_EQ(fam.getDeltaCt(3), ResultValue(true, 2.5));
    EXPECT_EQ(fam.getDeltaCt(5), ResultValue(false, 0.0));
    EXPECT_EQ(fam.getDeltaCtForSet(1), ResultValue(true, 2.0));
    EXPECT_DOUBLE_EQ(fam.getDeltaCtStats(1).mean, 2.0);  // wells 2 and 3: 1.5 and 2.5
    // Delta-delta C(t) against ROX: dCal = 20.5 - 15.25 = 5.25.
    EXPECT_EQ(fam.getDeltaDeltaCt(3), ResultValue(true, (23.0 - 16.5) - 5.25));
    EXPECT_EQ(fam.getDeltaDeltaCtForSet(1), ResultValue(true, (22.5 - 16.25) - 5.25));
    EXPECT_EQ(fam.getDeltaDeltaCt(5), ResultValue(false, 0.0));
    EXPECT_EQ(rox.getDeltaDeltaCt(3), ResultValue(false, 0.0));  // the reference itself
    EXPECT_FALSE(rox.getDeltaDeltaCtStats(1).valid);

    // Analysing the reference dye alone recomputes every dye.
    fam.setDeltaDeltaCt(3, {false, 123.0});
    f.q->computeDeltaDeltaCt("ROX");
    EXPECT_EQ(fam.getDeltaDeltaCt(3), ResultValue(true, 1.25));

    // Without a calibrator everything relative is (false, 0).
    f.q->setCalibratorSet("");
    f.q->computeDeltaCt("");
    f.q->computeDeltaDeltaCt("");
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fam.getDeltaCt(i), ResultValue(false, 0.0)) << i;
        EXPECT_EQ(fam.getDeltaDeltaCt(i), ResultValue(false, 0.0)) << i;
    }
    EXPECT_EQ(fam.getDeltaCtStats(1), SetStats());
}

TEST(Quantitation, ResyncKeepsSetFlagsByName)
{
    QuantFixture f({"FAM", "ROX"});
    kvtest::addWellSet(f.plate(), "a", 0, {0});
    kvtest::addWellSet(f.plate(), "b", 0, {1});
    kvtest::addWellSet(f.plate(), "c", 0, {2});
    f.build();
    f.dye("FAM").setSetIncluded(2, false);  // "c"
    f.dye("FAM").setSetIncluded(0, true);

    f.plate().removeWellSet("a");
    f.plate().removeDye("ROX");
    kvtest::addDyes(f.plate(), {"HEX"});
    f.set.refresh();
    EXPECT_EQ(f.q->getDyeNames(), (std::vector<std::string>{"FAM", "HEX"}));
    EXPECT_EQ(f.q->getWellSetNames(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(f.dye("FAM").getWellSetCount(), 2);
    EXPECT_TRUE(f.dye("FAM").isSetIncluded(0));
    EXPECT_FALSE(f.dye("FAM").isSetIncluded(1));
}

}  // namespace

TEST(QuantitationResults, QuantityStatisticsNeedAStandardLine)
{
    // Standards 1000 at C(t) 20 and 100 at C(t) 23.32: by hand the line is
    // log10 q = 3 - (ct - 20) / 3.32, so a C(t) of 21.66 gives 10^2.5 =
    // 316.23 and 23.32 gives 100. The replicate set holds the sample (well
    // 2, C(t) 21.66) and the blank (well 3, C(t) 23.32): mean (316.23 + 100)
    // / 2 = 208.11, population deviation (316.23 - 100) / 2 = 108.11.
    StandardFixture f;
    kvtest::addWellSet(f.plate(), "reps", 3, {2, 3});
    f.build();
    f.ct(0, 20.0);
    f.ct(1, 23.32);
    f.ct(2, 21.66);
    f.ct(3, 23.32);
    f.ct(5, 0.0, false);
    f.dye().setCtForSet(0, {true, 21.66});
    f.fit();
    SetStats s = f.dye().getQuantityStats(0);
    EXPECT_TRUE(s.valid);
    EXPECT_NEAR(s.mean, 208.11, 0.05);
    EXPECT_NEAR(s.minimum, 100.0, 0.05);
    EXPECT_NEAR(s.maximum, 316.23, 0.05);
    EXPECT_NEAR(s.sd, 108.11, 0.05);
    EXPECT_TRUE(f.dye().getQuantityForSet(0).valid);
    EXPECT_NEAR(f.dye().getQuantityForSet(0).value, 316.23, 0.05);  // its first well is the sample

    // Without a standard with a C(t) there is no line: no quantity of any
    // well or set, and the statistics are not valid.
    f.ct(0, 20.0, false);
    f.ct(1, 23.32, false);
    f.fit();
    EXPECT_EQ(f.dye().getStandardCount(), 0);
    EXPECT_EQ(f.dye().getQuantity(2), ResultValue(false, 0.0));
    EXPECT_EQ(f.dye().getQuantity(3), ResultValue(false, 0.0));
    s = f.dye().getQuantityStats(0);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.mean, 0.0);
    EXPECT_EQ(f.dye().getQuantityForSet(0), ResultValue(false, 0.0));
}
