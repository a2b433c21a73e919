#include "analysis/CurveNumerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct CrossingCase {
    const char* what;
    std::vector<double> v;
    double t;
    int32_t from, to, direction;
    double expected;
};

TEST(CurveNumerics, FindCrossingTable)
{
    const std::vector<CrossingCase> cases = {
        {"rising, direction picked from the first read", {0, 1, 2, 3}, 1.5, 0, 3, 0, 1.5},
        {"rising, scanned backward", {0, 1, 2, 3}, 1.5, 3, 0, 1, 1.5},
        {"series entirely above the level", {5, 6, 7}, 1.0, 0, 2, 0, -1.0},
        {"entirely above, direction +1", {5, 6, 7}, 1.0, 0, 2, 1, -1.0},
        {"entirely below, backward", {0, 0.5, 0.2}, 1.0, 2, 0, 1, -1.0},
        {"leading values above are skipped before the rise", {3, 0, 0, 2, 4}, 1.0, 0, 4, 1, 2.5},
        {"falling forward", {4, 3, 1, 0}, 2.0, 0, 3, -1, 1.5},
        {"direction 0 on a falling series", {4, 3, 1, 0}, 2.0, 0, 3, 0, 1.5},
        // Backward from the last read: the start of the final run above t,
        // not the first crossing.
        {"backward finds the start of the final run", {0, 2, 0.5, 2, 3, 4}, 1.0, 5, 0, 1, 2.0 + 1.0 / 3.0},
        {"backward skips a tail at or below t", {0, 2, 3, 1, 0.5}, 1.5, 4, 0, 1, 0.75},
        {"half maximum left of a peak", {0, 1, 3, 5, 3, 1, 0}, 2.5, 3, 0, 1, 1.75},
        {"half maximum right of a peak", {0, 1, 3, 5, 3, 1, 0}, 2.5, 3, 6, -1, 4.25},
        {"crossing inside a sub-range", {9, 9, 0, 1, 2, 9}, 1.5, 2, 4, 0, 3.5},
        {"a read equal to t is passed over", {0, 1, 1, 3}, 1.0, 0, 3, 1, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(findCrossing(c.v.data(), c.t, c.from, c.to, c.direction), c.expected) << c.what;
    }
}

struct AverageCase {
    const char* what;
    std::vector<double> v;
    float w;
    std::vector<double> expected;
};

TEST(CurveNumerics, MovingAverageTable)
{
    const std::vector<AverageCase> cases = {
        {"width 4: half reads at both edges", {0, 0, 4, 0, 0}, 4.0f, {0.25, 1.25, 1.0, 1.25, 0.25}},
        {"width 5: ends take the first and last value", {0, 0, 4, 0, 0}, 5.0f, {0.8, 0.8, 0.8, 0.8, 0.8}},
        {"width 1 leaves the series", {1, 5, 2, 7}, 1.0f, {1, 5, 2, 7}},
        {"width below 1 leaves the series", {1, 5, 2, 7}, 0.5f, {1, 5, 2, 7}},
        {"fractional width on a line: centre kept, ends pulled in", {1, 2, 3, 4}, 2.5f, {1.225, 2, 3, 3.775}},
        {"single read", {3}, 3.0f, {3}},
        {"width 3 at both ends", {1, 2, 6}, 3.0f, {4.0 / 3.0, 3.0, 14.0 / 3.0}},
    };
    for (const auto& c : cases) {
        std::vector<double> v = c.v;
        movingAverage(v.data(), static_cast<int32_t>(v.size()), 0, static_cast<int32_t>(v.size()) - 1, c.w);
        ASSERT_EQ(v.size(), c.expected.size());
        for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-12) << c.what << " at " << i;
    }
}

TEST(CurveNumerics, MovingAverageReadsOnlyUnsmoothedValues)
{
    // Were results written back as they are computed, the second value would
    // see the smoothed first one.
    std::vector<double> v = {0, 0, 0, 9, 0, 0, 0};
    movingAverage(v.data(), 7, 0, 6, 3.0f);
    EXPECT_DOUBLE_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[2], 3.0);
    EXPECT_DOUBLE_EQ(v[3], 3.0);
    EXPECT_DOUBLE_EQ(v[4], 3.0);
    EXPECT_DOUBLE_EQ(v[5], 0.0);
}

struct RegressionCase {
    const char* what;
    std::vector<double> y;
    int32_t from, to;
    double r, slope, intercept;
};

TEST(CurveNumerics, IndexRegressionTable)
{
    const std::vector<RegressionCase> cases = {
        {"rising line", {1, 3, 5, 7, 9}, 0, 4, 1.0, 2.0, 1.0},
        {"falling line on a sub-range (x is the read index)", {0, 0, 2, 1.5, 1, 0.5, 0}, 2, 5, -1.0, -0.5, 3.0},
        {"constant series", {0.1, 0.1, 0.1, 0.1, 0.1}, 0, 4, 0.0, 0.0, 0.1},
        {"single point", {4, 7}, 1, 1, 0.0, 0.0, 0.0},
        {"noisy: closed form", {1, 2, 2, 4}, 0, 3, 4.5 / std::sqrt(5.0 * 4.75), 0.9, 0.9},
    };
    for (const auto& c : cases) {
        double r = -9, slope = -9, intercept = -9;
        indexRegression(c.y.data(), c.from, c.to, r, slope, intercept);
        EXPECT_NEAR(r, c.r, 1e-12) << c.what;
        EXPECT_NEAR(slope, c.slope, 1e-12) << c.what;
        EXPECT_NEAR(intercept, c.intercept, 1e-12) << c.what;
    }
}

TEST(CurveNumerics, SeriesStats)
{
    double mean, lo, hi, sd;
    const double v[] = {1, 2, 3, 4};
    seriesStats(v, 4, mean, lo, hi, sd);
    EXPECT_DOUBLE_EQ(mean, 2.5);
    EXPECT_DOUBLE_EQ(lo, 1.0);
    EXPECT_DOUBLE_EQ(hi, 4.0);
    EXPECT_DOUBLE_EQ(sd, std::sqrt(1.25));

    seriesStats(v, 0, mean, lo, hi, sd);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
    EXPECT_EQ(sd, 0.0);

    const double same[] = {0.1, 0.1, 0.1};  // variance rounds a hair away from 0
    seriesStats(same, 3, mean, lo, hi, sd);
    EXPECT_GE(sd, 0.0);
    EXPECT_LT(sd, 1e-8);
    EXPECT_FALSE(std::isnan(sd));
}

TEST(CurveNumerics, BlockSecondDifference)
{
    std::vector<double> sq(30);
    for (int i = 0; i < 30; ++i) sq[i] = double(i) * i;
    // Three-read block sums of i^2 three reads apart: second difference 3 * 18.
    EXPECT_NEAR(blockSecondDifference(sq.data(), 30, 15), 54.0 / 27.0, 1e-12);
    // Clamped at the start: reads -5 .. 3 become 0 0 0 0 0 0 1 4 9.
    EXPECT_NEAR(blockSecondDifference(sq.data(), 30, 0), 14.0 / 27.0, 1e-12);
    // Clamped at the end: reads 24 .. 32 -> 576 625 676 729 784 841 841 841 841.
    EXPECT_NEAR(blockSecondDifference(sq.data(), 30, 29),
                (576 + 625 + 676 - 2.0 * (729 + 784 + 841) + 3 * 841) / 27.0, 1e-12);
}

TEST(CurveNumerics, TrendFitRangeTable)
{
    // A single spike at read k gives the largest second difference first at
    // read k - 3.
    struct Case {
        int spike;
        int32_t from, to;
    };
    const Case cases[] = {
        {23, 2, 16},   // peak 20
        {11, -1, -1},  // peak 8: 0 .. 6, fewer than 7 apart
        {33, 3, 18},   // peak 30: 3 .. 24 cut to 15 reads past the start
        {13, 1, 8},    // peak 10: exactly 7 apart is enough
    };
    for (const auto& c : cases) {
        std::vector<double> v(40, 0.0);
        v[c.spike] = 1.0;
        int32_t from = 99, to = 99;
        trendFitRange(v.data(), 40, from, to);
        EXPECT_EQ(from, c.from) << "spike " << c.spike;
        EXPECT_EQ(to, c.to) << "spike " << c.spike;
    }
    int32_t from = 99, to = 99;
    std::vector<double> flat(40, 2.0);
    trendFitRange(flat.data(), 40, from, to);  // ties: read 0 wins
    EXPECT_EQ(from, -1);
    EXPECT_EQ(to, -1);
}

TEST(CurveNumerics, ClampRangeAndArgMinMax)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v = {-1, 0.5, 2, nan, 7};
    clampRange(v.data(), 0, 3, 0.0, 1.0);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.5);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_EQ(v[4], 7.0);  // outside the range
    clampRange(v.data(), 4, 3, 0.0, 1.0);
    EXPECT_EQ(v[4], 7.0);

    const double w[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 9};
    int32_t lo = -1, hi = -1;
    argMinMax(w, 0, 9, lo, hi);
    EXPECT_EQ(lo, 1);  // first of the two 1s
    EXPECT_EQ(hi, 5);  // first of the two 9s
    argMinMax(w, 2, 4, lo, hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
    argMinMax(w, 6, 6, lo, hi);
    EXPECT_EQ(lo, 6);
    EXPECT_EQ(hi, 6);
}

// The extremes are found several values at a time; the result must still
// be the one of a plain scan from the first value: the first of equal
// values, NaNs passed over unless the scan starts on one, and of two zeros
// the one met first. Long enough for every lane and a tail.
TEST(CurveNumerics, ExtremesAreThoseOfAScanFromTheFirstValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> v;
        int32_t iMin, iMax;
        double minimum;  // firstMinimum over the whole series
        bool negative;  // its sign bit
    };
    const std::vector<Case> cases = {
        {"NaNs inside", {3, nan, 7, 2, nan, 9, 2, 6, 8, 1, 4}, 9, 5, 1.0, false},
        {"NaN first", {nan, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, nan, false},
        {"-0 before +0", {4, 3, -0.0, 5, 0.0, 6, 7, 8, 9, 2}, 2, 8, 0.0, true},
        {"+0 before -0", {4, 3, 0.0, 5, -0.0, 6, 7, 8, 9, 2}, 2, 8, 0.0, false},
        {"ties", {1, 9, 2, 9, 3, 9, 4, 5, 6, 7, 8, 9, 1}, 0, 1, 1.0, false},
        {"last is the extreme", {5, 6, 7, 8, 9, 10, 11, 12, 13, -1}, 9, 8, -1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t last = int32_t(c.v.size()) - 1;
        int32_t lo = -1, hi = -1;
        argMinMax(c.v.data(), 0, last, lo, hi);
        EXPECT_EQ(lo, c.iMin);
        EXPECT_EQ(hi, c.iMax);
        const double m = firstMinimum(c.v.data(), 0, last);
        if (std::isnan(c.minimum)) {
            EXPECT_TRUE(std::isnan(m));
        } else {
            EXPECT_EQ(m, c.minimum);
            EXPECT_EQ(std::signbit(m), c.negative);
        }
    }
}

}  // namespace
