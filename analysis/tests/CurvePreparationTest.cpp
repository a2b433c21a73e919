#include "analysis/CurvePreparation.h"
#include "core/DyeWellTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Series = std::vector<double>;

// One dye table of n wells, every well of the kind.
DyeWellTable table(int32_t wells, DyeWell::WellContents kind = DyeWell::Sample)
{
    DyeWellTable t;
    t.resize(1, wells);
    for (int32_t w = 0; w < wells; ++w) t.at(w).contents = kind;
    return t;
}

MultiArray<double> curvesOf(const std::vector<std::vector<Series>>& dyes)
{
    MultiArray<double> c({uint32_t(dyes.size()), uint32_t(dyes[0].size()), uint32_t(dyes[0][0].size())});
    for (size_t d = 0; d < dyes.size(); ++d)
        for (size_t w = 0; w < dyes[d].size(); ++w)
            for (size_t r = 0; r < dyes[d][w].size(); ++r) c.at(uint32_t(d), uint32_t(w), uint32_t(r)) = dyes[d][w][r];
    return c;
}

Series seriesOf(const MultiArray<double>& c, uint32_t d, uint32_t w)
{
    return Series(c.row(d, w), c.row(d, w) + c.extent(2));
}

void expectSeries(const Series& actual, const Series& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " read " << i;
}

TEST(CurvePreparation, SmoothingTable)
{
    const Series v = {0, 0, 5, 0, 0, 10, 0};
    struct Case {
        const char* what;
        float smoothing;
        Series expected;
    } cases[] = {
        {"0.0 leaves the data unchanged", 0.0f, v},
        {"negative settings do nothing", -3.0f, v},
        // width 5: plain mean of five reads centred on each, ends repeated
        {"4.0 is a plain mean of five", 4.0f, {1, 1, 1, 3, 3, 2, 2}},
        // width 4: the window edges fall half-way between reads; the values
        // there are interpolated, so the five reads weigh 1/4, 5/4, 1, 5/4, 1/4
        {"3.0 is a width of 4", 3.0f, {0.3125, 1.5625, 1.25, 2.1875, 3.4375, 2.5, 3.125}},
    };
    const DyeWellTable t = table(2);
    for (const Case& c : cases) {
        MultiArray<double> curves = curvesOf({{v, v}});
        curveprep::smooth(curves, {&t}, c.smoothing);
        expectSeries(seriesOf(curves, 0, 0), c.expected, c.what);
    }
    // Wells that do not use the dye are not smoothed.
    DyeWellTable partly = table(2);
    partly.at(1).contents = DyeWell::Empty;
    MultiArray<double> curves = curvesOf({{v, v}});
    curveprep::smooth(curves, {&partly}, 4.0f);
    expectSeries(seriesOf(curves, 0, 1), v, "unused well");
}

TEST(CurvePreparation, BaselineTable)
{
    const Series v = {3, 2, 4, 5, 9, 1};
    struct Case {
        const char* what;
        int32_t method, first, last;
        Series expected;
    } cases[] = {
        {"global minimum", 0, 0, 0, {2, 1, 3, 4, 8, 0}},
        {"minimum over reads 0..2", 1, 0, 2, {1, 0, 2, 3, 7, -1}},
        {"average over reads 1..3", 2, 1, 3, {-0.666666666666667, -1.666666666666667, 0.333333333333333,
                                              1.333333333333333, 5.333333333333333, -2.666666666666667}},
        {"reversed range 3..2 subtracts nothing", 1, 3, 2, v},
        {"range past the last read", 2, 0, 6, v},
        {"negative start", 1, -1, 2, v},
        // The range is checked for the global minimum too, although it is not used.
        {"global minimum with an invalid range", 0, -1, -1, v},
    };
    const DyeWellTable t = table(1);
    for (const Case& c : cases) {
        MultiArray<double> curves = curvesOf({{v}, {v}});
        curveprep::subtractBaseline(curves, {&t, &t}, c.method, c.first, c.last);
        expectSeries(seriesOf(curves, 0, 0), c.expected, c.what);
        expectSeries(seriesOf(curves, 1, 0), c.expected, c.what);  // every dye alike
    }
}

// A flat, noisy baseline followed by a rise: 40 reads.
Series amplification(double drift, bool noisy)
{
    Series v;
    for (int i = 0; i < 40; ++i) {
        double base = 0.1 + drift * i;
        if (noisy) base += (i % 2 ? 0.05 : -0.05);
        v.push_back(base + 2.0 / (1.0 + std::exp(-(i - 25) / 1.5)));
    }
    return v;
}

TEST(CurvePreparation, TrendBaseline)
{
    // A drifting baseline is fitted and taken off: the early reads go to
    // about 0, the plateau keeps its height.
    Series drifting = amplification(0.004, false);
    Series v = drifting;
    curveprep::subtractTrend(v.data(), int32_t(v.size()));
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(v[size_t(i)], 0.0, 0.01) << i;
    EXPECT_GT(v[39], 1.8);

    // A baseline that alternates has no usable line (r^2 < 0.36): a flat
    // line at the curve's minimum is taken off instead.
    Series noisy = amplification(0.0, true);
    Series n = noisy;
    curveprep::subtractTrend(n.data(), int32_t(n.size()));
    const double minimum = *std::min_element(noisy.begin(), noisy.end());
    for (size_t i = 0; i < n.size(); ++i) {
        EXPECT_NEAR(n[i], noisy[i] - minimum, 1e-12) << i;
        EXPECT_GE(n[i], 0.0);
    }

    // Values below 0.001 come back as 0.0001 before the subtraction, and
    // nothing ends up below 0.
    Series low = {0.0, -1.0, 0.0005, 0.5, 0.0};
    curveprep::subtractTrend(low.data(), int32_t(low.size()));
    for (double x : low) EXPECT_GE(x, 0.0);
    EXPECT_NEAR(low[3], 0.5 - 0.0001, 1e-12);
}

TEST(CurvePreparation, ClampingCutsBothEnds)
{
    MultiArray<double> curves = curvesOf({{{-1, 0, 5, 10, 12.5}}});
    curveprep::clamp(curves);
    expectSeries(seriesOf(curves, 0, 0), {0, 0, 5, 10, 10}, "clamped");
}

TEST(CurvePreparation, PassiveReferenceNormalisation)
{
    // Dye 0 has passive references in wells 0 and 1 (means 1 and 3, so a = 2);
    // both dyes of those wells are scaled by a / m(p).
    DyeWellTable ref = table(3);
    ref.at(0).contents = DyeWell::PassiveRef;
    ref.at(1).contents = DyeWell::PassiveRef;
    const DyeWellTable other = table(3);
    MultiArray<double> curves = curvesOf({{{1, 1}, {2, 4}, {5, 5}}, {{1, 2}, {3, 3}, {7, 7}}});
    curveprep::normalisePassiveReference(curves, {&ref, &other});
    expectSeries(seriesOf(curves, 0, 0), {2, 2}, "ref well 0, dye 0");
    expectSeries(seriesOf(curves, 0, 1), {4.0 / 3.0, 8.0 / 3.0}, "ref well 1, dye 0");
    expectSeries(seriesOf(curves, 1, 0), {2, 4}, "ref well 0, dye 1");
    expectSeries(seriesOf(curves, 1, 1), {2, 2}, "ref well 1, dye 1");
    expectSeries(seriesOf(curves, 0, 2), {5, 5}, "not a reference");

    // A reference well whose mean is 0 has no finite factor: it is left as
    // it is, and the other reference is still scaled (a = (0 + 2) / 2 = 1).
    MultiArray<double> zero = curvesOf({{{0, 0}, {1, 3}, {5, 5}}, {{4, 4}, {3, 3}, {7, 7}}});
    curveprep::normalisePassiveReference(zero, {&ref, &other});
    expectSeries(seriesOf(zero, 0, 0), {0, 0}, "zero mean, dye 0");
    expectSeries(seriesOf(zero, 1, 0), {4, 4}, "zero mean, dye 1");
    expectSeries(seriesOf(zero, 0, 1), {0.5, 1.5}, "other reference");
    for (size_t i = 0; i < zero.size(); ++i) EXPECT_TRUE(std::isfinite(zero.data()[i]));

    // No passive references: nothing changes.
    MultiArray<double> none = curvesOf({{{1, 2}, {3, 4}, {5, 6}}});
    const MultiArray<double> before = none;
    curveprep::normalisePassiveReference(none, {&other});
    expectSeries(seriesOf(none, 0, 1), seriesOf(before, 0, 1), "no references");
}

TEST(CurvePreparation, BlankSubtraction)
{
    DyeWellTable t = table(4);
    t.at(0).contents = DyeWell::Blank;
    t.at(1).contents = DyeWell::Blank;
    t.at(3).contents = DyeWell::Empty;
    MultiArray<double> curves = curvesOf({{{1, 2}, {3, 4}, {10, 10}, {10, 10}}});
    curveprep::subtractBlanks(curves, {&t});
    expectSeries(seriesOf(curves, 0, 0), {-1, -1}, "blank");
    expectSeries(seriesOf(curves, 0, 2), {8, 7}, "sample");
    expectSeries(seriesOf(curves, 0, 3), {10, 10}, "unused well");
}

TEST(CurvePreparation, SetStatistics)
{
    MultiArray<double> curves = curvesOf({{{1, 2}, {3, 4}, {5, 9}}});
    MultiArray<SetStats> stats;
    curveprep::setStatistics(stats, curves, {{0, 2}, {1}, {}});
    ASSERT_EQ(stats.extent(1), 3u);
    EXPECT_DOUBLE_EQ(stats.at(0, 0, 1).mean, 5.5);
    EXPECT_DOUBLE_EQ(stats.at(0, 0, 1).minimum, 2.0);
    EXPECT_DOUBLE_EQ(stats.at(0, 0, 1).maximum, 9.0);
    EXPECT_DOUBLE_EQ(stats.at(0, 0, 1).sd, 3.5);
    EXPECT_FALSE(stats.at(0, 0, 1).valid);
    EXPECT_DOUBLE_EQ(stats.at(0, 1, 0).mean, 3.0);
    EXPECT_DOUBLE_EQ(stats.at(0, 2, 0).mean, 0.0);
    EXPECT_EQ(curveprep::meanCurve(stats, 0, 0), (Series{3.0, 5.5}));
}

}  // namespace

TEST(CurvePreparation, TrendLineIsAcceptedFromRSquaredPointThirtySix)
{
    // 40 reads; logs s i + e(i) up to read 20, then rising by 0.1 per read
    // more. The one kink (at read 20) gives the largest block second
    // difference at read 21, so the line is fitted over reads 2.1 -> 2 to
    // 16.8 -> 16. There e is d (1, -2, 1) at reads 8, 9, 10 and 0 elsewhere:
    // it has no part along 1 or i, so the fitted line is s i + 0 and
    //   r^2 = s^2 Sxx / (s^2 Sxx + sum e^2),  Sxx = 280 (15 reads), sum e^2 = 6 d^2.
    // With d = 0.01:
    //   s = +0.00115: 3.703e-4 / 9.703e-4 = 0.382, accepted;
    //   s = -0.00115: the same r^2 for a falling baseline (r = -0.618), accepted;
    //   s = +0.00105: 3.087e-4 / 9.087e-4 = 0.340, refused: flat at the minimum.
    const double d = 0.01;
    struct Case {
        double s;
        bool accepted;
    } cases[] = {{0.00115, true}, {-0.00115, true}, {0.00105, false}};
    for (const Case& k : cases) {
        const double r2 = k.s * k.s * 280.0 / (k.s * k.s * 280.0 + 6 * d * d);
        ASSERT_EQ(r2 >= 0.36, k.accepted) << r2;
        Series logs(40);
        for (int i = 0; i < 40; ++i) logs[size_t(i)] = k.s * i + (i > 20 ? 0.1 * (i - 20) : 0.0);
        logs[8] += d;
        logs[9] -= 2 * d;
        logs[10] += d;
        Series v;
        for (double l : logs) v.push_back(std::pow(10.0, l));
        curveprep::subtractTrend(v.data(), 40);
        if (k.accepted) {
            // 10^L(i) - 10^(s i): 0 on the line, 10^(8s) (10^d - 1) above it
            // at read 8, cut to 0 below it at read 9.
            EXPECT_NEAR(v[0], 0.0, 1e-12) << k.s;
            EXPECT_NEAR(v[5], 0.0, 1e-12) << k.s;
            EXPECT_NEAR(v[8], std::pow(10.0, 8 * k.s) * (std::pow(10.0, d) - 1.0), 1e-12) << k.s;
            EXPECT_EQ(v[9], 0.0) << k.s;
            EXPECT_NEAR(v[30], std::pow(10.0, logs[30]) - std::pow(10.0, 30 * k.s), 1e-9) << k.s;
        } else {
            // 10^L(i) - 10^(min L), the minimum at read 9: 9 s - 2 d.
            const double floor = std::pow(10.0, 9 * k.s - 2 * d);
            EXPECT_NEAR(v[0], 1.0 - floor, 1e-12);
            EXPECT_NEAR(v[8], std::pow(10.0, 8 * k.s + d) - floor, 1e-12);
            EXPECT_NEAR(v[9], 0.0, 1e-12);
        }
    }
}
