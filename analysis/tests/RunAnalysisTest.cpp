// The analyses of a whole synthetic run, from plate reads through colour
// separation to results, compared with what the known curves give by hand.
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/RunBuilders.h"
#include "analysis/tests/support/SyntheticRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Twelve wells to match the spec's 2 rows of 6 columns; famCurve indexes its midpoint table by
// well, so every well passed to it must be below 12.
constexpr int kWells = 12;
constexpr int kCycles = 40;
// These thresholds apply to prepared curves, which start at 0 and rise to about the amplitude of 2
// (FAM) or 1.5 (ROX). SetUp sets them in manual mode.
constexpr float kFamThreshold = 0.8f;
constexpr float kRoxThreshold = 0.6f;

// FAM: standards of 1e5 .. 1e2 in wells 0-3, a calibrator pair in 4-5,
// samples in 6-7, a replicate set in 8-10 whose first well is a standard of
// 1e3, and a well that never amplifies (11). ROX everywhere, later.
kvrunkit::Curve famCurve(int32_t w)
{
    // The four standards step by 3.3 cycles per tenfold (19.5, 22.8, 26.1, 29.4). Well 8's 26.0
    // sits next to well 2's 26.1, and both are 1e3. The 0 for well 11 has no effect because that
    // well's amplitude is 0.
    static const double mids[kWells] = {19.5, 22.8, 26.1, 29.4, 24.0, 24.4, 21.3, 27.7, 26.0, 26.2, 26.1, 0};
    kvrunkit::Curve c;
    c.baseline = 0.1;
    // With amplitude 0, well 11 reads its flat baseline. Its prepared curve is all zeros, so
    // handCrossing gives -1 and its Ct is expected invalid.
    c.amplitude = w == 11 ? 0.0 : 2.0;
    c.midpoint = mids[w];
    c.width = 1.6;
    return c;
}

kvrunkit::Curve roxCurve(int32_t w)
{
    kvrunkit::Curve c;
    c.baseline = 0.05;
    c.amplitude = 1.5;
    // ROX's midpoint moves 0.1 cycle per well, for example 25.5 in well 5, so every well has a ROX
    // crossing.
    c.midpoint = 25.0 + 0.1 * w;
    c.width = 1.8;
    return c;
}

// Each well's Tm moves by 0.37 degree, for example 82.07 in well 11. Since 0.37 is not a multiple
// of the 0.5 step, the peaks fall between reads, which is why the melt test allows one step.
double meltTm(int32_t w) { return 78.0 + 0.37 * w; }

kvrunkit::SyntheticRunSpec spec()
{
    kvrunkit::SyntheticRunSpec s;
    s.rows = 2;
    s.columns = 6;
    s.colours = 2;
    // Each dye shines in one channel only, so separation should give back each dye's curve
    // unchanged.
    s.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}};
    s.cycles = kCycles;
    s.meltStep = true;
    // Dye index 0 is FAM and 1 is ROX, in the order of s.dyes.
    s.curve = [](int32_t w, size_t d) { return d == 0 ? famCurve(w) : roxCurve(w); };
    return s;
}

// The prepared curve by hand: the reads of cycles 1..40 less their minimum.
std::vector<double> prepared(const kvrunkit::Curve& c)
{
    std::vector<double> v;
    // Entry i holds cycle i + 1, so a crossing found by handCrossing counts reads from 0. The Ct
    // values are compared with that count directly.
    for (int k = 1; k <= kCycles; ++k) v.push_back(c.at(k));
    // Subtracting the lowest read puts the curve's minimum at 0. For the flat well 11 every entry
    // becomes 0.
    const double low = *std::min_element(v.begin(), v.end());
    for (double& x : v) x -= low;
    return v;
}

// The start of the final run at or above t, between reads; -1 when none.
double handCrossing(const std::vector<double>& v, double t)
{
    // The search starts at the last read. A curve that ends below the threshold has no crossing.
    int k = int(v.size()) - 1;
    if (v[size_t(k)] < t) return -1.0;
    while (k > 0 && v[size_t(k - 1)] >= t) --k;
    // Every read is at or above t, so the crossing is at the first read.
    if (k == 0) return 0.0;
    // Linear interpolation between the last read below t and the first at or above it. For
    // example, reads 0.6 and 1.0 with t = 0.8 give (k - 1) + 0.5.
    return (k - 1) + (t - v[size_t(k - 1)]) / (v[size_t(k)] - v[size_t(k - 1)]);
}

// Point-by-point mean of two curves, or of three when c is given. b and c must be at least as long
// as a.
std::vector<double> mean(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c = {})
{
    std::vector<double> m(a.size());
    for (size_t i = 0; i < a.size(); ++i) m[i] = c.empty() ? (a[i] + b[i]) / 2 : (a[i] + b[i] + c[i]) / 3;
    return m;
}

class RunAnalysis : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kvrunkit::SyntheticRun synthetic(spec());
        synthetic.fill(run);
        PlateSet& plate = run.getConfig().plate();
        const float quantities[4] = {1e5f, 1e4f, 1e3f, 1e2f};
        // Wells 0-3 become FAM standards of 1e5, 1e4, 1e3 and 1e2.
        for (int32_t w = 0; w < 4; ++w) kvtest::setKind(plate, "FAM", w, DyeWell::Standard, quantities[w]);
        // Wells 8 and 10 are standards of 1e3, while well 9 is left as a sample.
        kvtest::setKind(plate, "FAM", 8, DyeWell::Standard, 1e3f);
        kvtest::setKind(plate, "FAM", 10, DyeWell::Standard, 1e3f);
        // The "cal" set on wells 4-5 names ROX; the relative-Ct test expects it as the calibrator,
        // with ROX subtracted as the control.
        kvtest::addWellSet(plate, "cal", 2, {4, 5}, "ROX");
        kvtest::addWellSet(plate, "rep", 3, {8, 9, 10});
        // FAM falls sigmoidally from 3.2 to 0.2 around meltTm(w) with width 0.8. ROX stays at 1.0,
        // so its -dI/dT is flat. The number of reads added is kept for the melt test.
        meltReads = kvtest::addMeltReads(run, synthetic, 4, [](size_t d, int32_t w, double t) {
            return d == 0 ? 0.2 + 3.0 / (1.0 + std::exp((t - meltTm(w)) / 0.8)) : 1.0;
        });
        // The stages are rebuilt before reanalysis; a result of 0 means separation finished.
        run.rebuild();
        ASSERT_EQ(run.reanalyze(), 0);
        set = run.findAnalSet("All");
        ASSERT_NE(set, nullptr);
        // Quantitation works on step 2, the plate-read step, and the melting curve on step 4, the
        // melt step.
        q = set->getQuantitation(2);
        mc = set->getMeltingCurve(4);
        ASSERT_NE(q, nullptr);
        ASSERT_NE(mc, nullptr);

        // Without smoothing, the Ct values can match the unsmoothed hand crossings within 1e-4.
        q->getPrefs().setSmoothing(0.0f);
        for (const char* name : {"FAM", "ROX"}) q->getDye(name)->setThresholdMode(QuantDye::kThresholdManual);
        q->getDye("FAM")->setThreshold(kFamThreshold);
        q->getDye("ROX")->setThreshold(kRoxThreshold);
        q->getDye("FAM")->setUseReplicates(true);
        // The preferences change after reanalyze, so analyze runs again to apply the thresholds
        // and replicate setting.
        q->analyze("");
    }

    CRun run;
    AnalSet* set = nullptr;
    Quantitation* q = nullptr;
    MeltingCurve* mc = nullptr;
    int32_t meltReads = 0;
};

TEST_F(RunAnalysis, CtOfEveryWellAndSetIsTheCrossingOfItsCurve)
{
    ASSERT_EQ(q->getReadCount(), kCycles);
    // Set index 0 is "cal" and index 1 is "rep", the indices getCtForSet and getCtStats use below.
    ASSERT_EQ(q->getWellSetNames(), (std::vector<std::string>{"cal", "rep"}));
    const QuantDye& fam = *q->getDye("FAM");
    const QuantDye& rox = *q->getDye("ROX");
    for (int32_t w = 0; w < kWells; ++w) {
        const double famCt = handCrossing(prepared(famCurve(w)), kFamThreshold);
        // A Ct is valid exactly when the hand crossing exists.
        EXPECT_EQ(fam.getCt(w).valid, famCt >= 0.0) << w;
        if (famCt >= 0.0) {
            EXPECT_NEAR(fam.getCt(w).value, famCt, 1e-4) << w;
        }
        EXPECT_NEAR(rox.getCt(w).value, handCrossing(prepared(roxCurve(w)), kRoxThreshold), 1e-4) << w;
    }
    EXPECT_FALSE(fam.getCt(11).valid);
    // A set's Ct is the crossing of its wells' mean prepared curve, not the mean of its wells' Ct
    // values.
    const double calCt = handCrossing(mean(prepared(famCurve(4)), prepared(famCurve(5))), kFamThreshold);
    const double repCt =
        handCrossing(mean(prepared(famCurve(8)), prepared(famCurve(9)), prepared(famCurve(10))), kFamThreshold);
    EXPECT_NEAR(fam.getCtForSet(0).value, calCt, 1e-4);
    EXPECT_NEAR(fam.getCtForSet(1).value, repCt, 1e-4);
    // The statistics instead average the individual well Ct values, so they differ from
    // getCtForSet(1).
    EXPECT_NEAR(fam.getCtStats(1).mean, (fam.getCt(8).value + fam.getCt(9).value + fam.getCt(10).value) / 3, 1e-12);
}

TEST_F(RunAnalysis, StandardCurveIsTheClosedFormFit)
{
    const QuantDye& fam = *q->getDye("FAM");
    // Points: the replicate set at its C(t) with its first well's quantity,
    // and the four single standards; wells 8-10 do not count alone.
    std::vector<double> x = {handCrossing(mean(prepared(famCurve(8)), prepared(famCurve(9)), prepared(famCurve(10))),
                                          kFamThreshold)};
    // log10 of the replicate set's quantity of 1e3.
    std::vector<double> y = {3.0};
    for (int32_t w = 0; w < 4; ++w) {
        x.push_back(handCrossing(prepared(famCurve(w)), kFamThreshold));
        // log10 of each standard's quantity: 5 for well 0 down to 2 for well 3.
        y.push_back(5.0 - w);
    }
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i], sy += y[i], sxx += x[i] * x[i], syy += y[i] * y[i], sxy += x[i] * y[i];
    }
    // Closed-form least squares of log10 quantity on Ct. Quantity falls as Ct grows, so the slope
    // and r are negative.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / n;
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));

    // Five points: four single standards plus the replicate set counted once.
    EXPECT_EQ(fam.getStandardCount(), 5);
    EXPECT_NEAR(fam.getStandardLine().slope, slope, 1e-5);
    EXPECT_NEAR(fam.getStandardLine().intercept, intercept, 1e-4);
    EXPECT_NEAR(fam.getStandardR(), r, 1e-5);
    EXPECT_LT(fam.getStandardR(), -0.999);
    EXPECT_NEAR(fam.getStandardLine().minCt, *std::min_element(x.begin(), x.end()), 1e-4);
    EXPECT_NEAR(fam.getStandardLine().maxCt, *std::max_element(x.begin(), x.end()), 1e-4);

    // Samples read their quantity off the line; standards keep their own.
    for (int32_t w : {4, 5, 6, 7, 9}) {
        const double ct = handCrossing(prepared(famCurve(w)), kFamThreshold);
        // Wells 4-7 and the non-standard well 9 take 10^(slope·Ct + intercept), checked within 0.1
        // %.
        EXPECT_NEAR(fam.getQuantity(w).value, std::pow(10.0, slope * ct + intercept),
                    1e-3 * std::pow(10.0, slope * ct + intercept))
            << w;
    }
    EXPECT_EQ(fam.getQuantity(1), ResultValue(true, 1e4));
    EXPECT_EQ(fam.getQuantityForSet(1), ResultValue(true, 1e3));

    // The efficiency of each well: the amplification from the read before
    // the crossing to the read after it.
    for (int32_t w = 0; w < 11; ++w) {
        const std::vector<double> v = prepared(famCurve(w));
        // The floor of the crossing is the read just below the threshold, and i + 1 is the first
        // read at or above it.
        const int i = int(std::floor(handCrossing(v, kFamThreshold)));
        EXPECT_NEAR(fam.getEfficiency(w).value, v[size_t(i + 1)] / v[size_t(i)], 1e-4) << w;
    }
    // Well 11 has no crossing, so it has no efficiency.
    EXPECT_FALSE(fam.getEfficiency(11).valid);
}

TEST_F(RunAnalysis, RelativeCtAgainstTheCalibratorAndItsControl)
{
    ASSERT_EQ(q->getCalibratorSet(), "cal");
    const QuantDye& fam = *q->getDye("FAM");
    const QuantDye& rox = *q->getDye("ROX");
    const double calFam = fam.getCtForSet(0).value, calRox = rox.getCtForSet(0).value;
    for (int32_t w : {6, 7}) {
        // ΔCt is the well's FAM Ct minus the calibrator set's FAM Ct.
        EXPECT_NEAR(fam.getDeltaCt(w).value, fam.getCt(w).value - calFam, 1e-12);
        EXPECT_NEAR(fam.getDeltaDeltaCt(w).value,
                    (fam.getCt(w).value - rox.getCt(w).value) - double(float(calFam - calRox)), 1e-12);
        EXPECT_TRUE(fam.getDeltaDeltaCt(w).valid);
        // ROX is the control dye, so it has no ΔΔCt of its own.
        EXPECT_FALSE(rox.getDeltaDeltaCt(w).valid);
    }
    // The calibrator compared with itself gives a valid 0.
    EXPECT_EQ(fam.getDeltaCtForSet(0), ResultValue(true, 0.0));
}

TEST_F(RunAnalysis, MeltingTemperatureWithinOneStep)
{
    // 71 reads from 60 degrees in 0.5 steps reach 95 degrees.
    EXPECT_EQ(meltReads, 71);
    ASSERT_EQ(mc->getReadCount(), 71);
    EXPECT_EQ(mc->getStartTemp(), 60.0f);
    EXPECT_EQ(mc->getTempIncrement(), 0.5f);
    const MCDye& fam = *mc->getDye("FAM");
    for (int32_t w = 0; w < kWells; ++w) {
        // The peak's read index turned into a temperature: start plus index times increment.
        const double tm = mc->getStartTemp() + fam.getPeakIndex(w) * mc->getTempIncrement();
        EXPECT_LE(std::fabs(tm - meltTm(w)), 0.5) << w;
        // Both half-maximum positions lie around the peak.
        EXPECT_LT(fam.getLeftHalfMax(w), float(fam.getPeakIndex(w)));
        EXPECT_GT(fam.getRightHalfMax(w), float(fam.getPeakIndex(w)));
    }
    // ROX does not melt: a flat -dI/dT.
    EXPECT_EQ(mc->getDye("ROX")->getPeakValue(0), mc->getDye("ROX")->getMinValue(0));
}

}  // namespace
