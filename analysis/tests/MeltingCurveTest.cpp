#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Series = std::vector<double>;

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A run of 2 x 3 wells using FAM, one melting-curve step, and an analysis
// set over the whole plate. Curves are put straight into the melting curve.
struct MeltFixture {
    CRun run;
    AnalSet set;
    MeltingCurve* mc = nullptr;

    MeltFixture(float start, float end, float increment)
    {
        run.getConfig().plate().setSize(2, 3);
        kvtest::addDyes(run.getConfig().plate(), {"FAM"});
        kvtest::setSteps(run.getConfig().protocol(), {3, 5});
        auto* step = kvtest::meltStep(run.getConfig().protocol(), 1);
        step->start = start;
        step->end = end;
        step->increment = increment;
    }
    PlateSet& plate() { return run.getConfig().plate(); }
    void build()
    {
        set.setName("All");
        set.attach(&run);
        set.buildAnalyses();
        mc = set.getMeltingCurve(1);
        ASSERT_NE(mc, nullptr);
        mc->load();
    }
    // Every well gets f(read) of its own function (the last one repeated).
    void setCurves(int32_t reads, const std::vector<std::function<double(int32_t)>>& perWell)
    {
        MultiArray<double>& c = mc->getDataBlock();
        c.create({1, 6, uint32_t(reads)});
        for (uint32_t w = 0; w < 6; ++w)
            for (int32_t r = 0; r < reads; ++r) c.at(0, w, uint32_t(r)) = perWell[std::min<size_t>(w, perWell.size() - 1)](r);
        mc->prepareCurves();
        mc->searchPeaks("");
    }
    MCDye& dye() { return *mc->getDye("FAM"); }
};

TEST(MeltingCurve, TemperaturesFromTheStep)
{
    MeltFixture f(60.0f, 95.0f, 0.3f);
    f.build();
    EXPECT_EQ(f.mc->getType(), AnalysisBase::kMeltingCurve);
    EXPECT_EQ(f.mc->getStartTemp(), 60.0f);
    EXPECT_EQ(f.mc->getTempIncrement(), 0.3f);
    EXPECT_NEAR(f.mc->getLastTemp(), 94.8f, 1e-4);  // 60 + 116 x 0.3
    EXPECT_EQ(f.dye().getLeftPeakThreshold(), 60.0f);
    EXPECT_NEAR(f.dye().getRightPeakThreshold(), 94.8f, 1e-4);
    EXPECT_EQ(f.dye().getPeakIndex(0), 0);  // a new record: all results 0
    EXPECT_EQ(f.mc->serialize(), "MeltingCurve::serialize() unimplemented");

    // A step without increment has one temperature; nothing divides by zero.
    MeltFixture flat(60.0f, 95.0f, 0.0f);
    flat.build();
    EXPECT_EQ(flat.mc->getLastTemp(), 60.0f);
}

TEST(MeltingCurve, WindowTable)
{
    struct Case {
        const char* what;
        float increment, left, right;
        int32_t first, last;
    } cases[] = {
        {"70 to 80 in steps of 0.5", 0.5f, 70.0f, 80.0f, 20, 40},
        {"reversed limits: the whole step", 0.5f, 80.0f, 70.0f, 0, 70},
        {"starts below the first temperature", 0.5f, 50.0f, 65.0f, 0, 10},
        {"ends beyond the last temperature", 0.5f, 90.0f, 120.0f, 60, 70},
        {"limits between grid points round to the nearest", 0.5f, 70.2f, 79.8f, 20, 40},
        {"no increment: the whole step", 0.0f, 70.0f, 80.0f, 0, 70},
    };
    for (const Case& c : cases) {
        MeltFixture f(60.0f, 95.0f, c.increment);
        f.build();
        f.setCurves(71, {[](int32_t) { return 1.0; }});
        f.dye().setLeftPeakThreshold(c.left);
        f.dye().setRightPeakThreshold(c.right);
        int32_t first = -1, last = -1;
        f.mc->window(f.dye(), first, last);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
    }
}

TEST(MeltingCurve, SymmetricPeakAndItsHalfMaximum)
{
    MeltFixture f(60.0f, 80.0f, 1.0f);
    f.build();
    // The fluorescence falls by a logistic step centred on read 10: its
    // -dI/dT is symmetric about read 10.
    f.setCurves(21, {[](int32_t i) { return 1.0 + 4.0 * logistic(-(i - 10.0)); }});
    const MCDye& d = f.dye();
    const auto& deriv = f.mc->getDerivative();
    EXPECT_EQ(d.getPeakIndex(0), 10);
    EXPECT_FLOAT_EQ(d.getPeakValue(0), float(deriv.at(0, 0, 10)));
    EXPECT_EQ(d.getMinIndex(0), 0);
    EXPECT_NEAR(d.getLeftHalfMax(0) + d.getRightHalfMax(0), 20.0f, 1e-4);
    // At the half-maximum positions the interpolated curve stands at half
    // the height above the floor.
    const double half = (d.getPeakValue(0) - d.getMinValue(0)) * 0.5 + d.getMinValue(0);
    const double x = d.getRightHalfMax(0);
    const int32_t i = int32_t(x);
    const double at = deriv.at(0, 0, uint32_t(i)) + (x - i) * (deriv.at(0, 0, uint32_t(i + 1)) - deriv.at(0, 0, uint32_t(i)));
    EXPECT_NEAR(at, half, 1e-6);
    EXPECT_GT(d.getRightHalfMax(0), 10.0f);
    EXPECT_LT(d.getRightHalfMax(0), 13.0f);
    // The derivative's ends repeat their neighbours.
    EXPECT_EQ(deriv.at(0, 0, 0), deriv.at(0, 0, 1));
    EXPECT_EQ(deriv.at(0, 0, 20), deriv.at(0, 0, 19));
}

TEST(MeltingCurve, TheWindowDecidesWhichPeak)
{
    MeltFixture f(60.0f, 88.0f, 1.0f);
    f.build();
    // Two melting steps: a small one at read 8 and a larger one at read 20.
    auto twoPeaks = [](int32_t i) { return 8.0 - 2.0 * logistic(i - 8.0) - 3.0 * logistic(i - 20.0); };
    f.setCurves(29, {twoPeaks});
    EXPECT_EQ(f.dye().getPeakIndex(0), 20);

    // A window of reads 0..14 ignores the larger peak; outside it the curve
    // is cut to the window's extremes, so the right half-maximum is still found.
    f.dye().setLeftPeakThreshold(60.0f);
    f.dye().setRightPeakThreshold(74.0f);
    f.mc->analyze("FAM");
    EXPECT_EQ(f.dye().getPeakIndex(0), 8);
    EXPECT_GT(f.dye().getRightHalfMax(0), 8.0f);
    EXPECT_LT(f.dye().getRightHalfMax(0), 14.0f);
    EXPECT_GT(f.dye().getLeftHalfMax(0), 5.0f);
    EXPECT_LT(f.dye().getLeftHalfMax(0), 8.0f);
}

TEST(MeltingCurve, FewerThanThreeReads)
{
    MeltFixture f(60.0f, 61.0f, 1.0f);
    f.build();
    f.setCurves(2, {[](int32_t i) { return 5.0 - i; }});
    EXPECT_EQ(f.mc->getDerivative().at(0, 0, 0), 0.0);
    EXPECT_EQ(f.mc->getDerivative().at(0, 0, 1), 0.0);
    EXPECT_EQ(f.dye().getPeakIndex(0), 0);
    EXPECT_EQ(f.dye().getLeftHalfMax(0), -1.0f);
    EXPECT_EQ(f.dye().getRightHalfMax(0), -1.0f);
}

TEST(MeltingCurve, SetsAndUnusedWells)
{
    MeltFixture f(60.0f, 80.0f, 1.0f);
    kvtest::addWellSet(f.plate(), "pair", 0, {0, 1});
    kvtest::setKind(f.plate(), "FAM", 5, DyeWell::Empty);
    f.build();
    f.dye().setPeakIndex(5, 77);
    f.setCurves(21, {[](int32_t i) { return 1.0 + 4.0 * logistic(-(i - 8.0)); },
                     [](int32_t i) { return 1.0 + 4.0 * logistic(-(i - 12.0)); }});
    const MCDye& d = f.dye();
    EXPECT_EQ(d.getPeakIndex(0), 8);
    EXPECT_EQ(d.getPeakIndex(1), 12);
    EXPECT_EQ(d.getPeakIndex(5), 77);  // not used: kept
    EXPECT_EQ(f.mc->getDerivative().at(0, 5, 10), 0.0);
    // The set's mean -dI/dT is symmetric about read 10, with two bumps.
    EXPECT_NEAR(d.getLeftHalfMaxForSet(0) + d.getRightHalfMaxForSet(0), 20.0f, 1e-4);
    const SetStats s = d.getPeakIndexStats(0);
    EXPECT_FALSE(s.valid);
    EXPECT_DOUBLE_EQ(s.mean, 10.0);
    EXPECT_DOUBLE_EQ(s.minimum, 8.0);
    EXPECT_DOUBLE_EQ(s.maximum, 12.0);
    EXPECT_DOUBLE_EQ(s.sd, 2.0);
}

}  // namespace

TEST(MeltingCurve, DerivativeIsHalfTheCentralDifferencePerRead)
{
    // -dI/dT per read step is |(c[i+1] - c[i-1]) / 2|, the ends repeating
    // their neighbours. Worked by hand:
    // - a fall of 0.2 per read gives |(-0.2 - 0.2) / 2| = 0.2 at every read;
    // - a rise of 0.3 per read gives 0.3 (the magnitude);
    // - c = 0.01 i^2 gives |0.01 ((i+1)^2 - (i-1)^2) / 2| = 0.02 i, so
    //   0.02 at read 0 (copied from read 1) and 0.36 at reads 18 and 19.
    MeltFixture f(60.0f, 79.0f, 1.0f);
    f.build();
    f.mc->getPrefs().setSubtractBaseline(false);
    f.setCurves(20, {[](int32_t i) { return 5.0 - 0.2 * i; }, [](int32_t i) { return 1.0 + 0.3 * i; },
                     [](int32_t i) { return 0.01 * i * i; }});
    const auto& deriv = f.mc->getDerivative();
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(deriv.at(0, 0, i), 0.2, 1e-12) << i;
        EXPECT_NEAR(deriv.at(0, 1, i), 0.3, 1e-12) << i;
    }
    EXPECT_NEAR(deriv.at(0, 2, 0), 0.02, 1e-12);
    EXPECT_NEAR(deriv.at(0, 2, 1), 0.02, 1e-12);
    EXPECT_NEAR(deriv.at(0, 2, 10), 0.20, 1e-12);
    EXPECT_NEAR(deriv.at(0, 2, 18), 0.36, 1e-12);
    EXPECT_NEAR(deriv.at(0, 2, 19), 0.36, 1e-12);
    // Well 0's derivative is flat: its peak is 0.2.
    EXPECT_FLOAT_EQ(f.dye().getPeakValue(0), 0.2f);
}
