// The small values of the library: LineSegment, PairStats, ValueArray.
#include "controls/Curvex/LineSegment.h"
#include "controls/Curvex/PairStats.h"
#include "controls/Curvex/ValueArray.h"
#include "controls/framework/Variant.h"

#include <gtest/gtest.h>

#include <cmath>

using curvex::LineSegment;
using curvex::PairStats;
using curvex::ValueArray;

// yAt follows the line through both points, y1 + (x - x1)(y2 - y1)/(x2 - x1), without clamping to
// the segment. On (20,3)-(23,2) at x 26 the slope -1/3 gives 3 - 2 = 1. A vertical line answers 0
// from yAt and x1 from xAt; a horizontal one answers 0 from xAt and y1 from yAt.
TEST(LineSegmentTest, InterpolatesExtrapolatesAndAnswersZeroWhenTheLineIsParallelToTheAxisAsked) {
    struct Case {
        LineSegment s;
        bool askY;  // yAt (else xAt)
        float at;
        float expected;
    };
    const Case cases[] = {
        {{0, 0, 2, 4}, true, 1, 2},     // between the points
        {{0, 0, 2, 4}, true, 0, 0},     // at x1: y1
        {{0, 0, 2, 4}, true, 2, 4},     // at x2: y2
        {{0, 0, 2, 4}, true, 3, 6},     // beyond x2, along the line
        {{0, 0, 2, 4}, true, -1, -2},   // before x1
        {{0, 0, 2, 4}, false, 2, 1},    // x at y
        {{0, 0, 2, 4}, false, -2, -1},
        {{20, 3, 23, 2}, true, 26, 1},  // a falling line extended
        {{1, 0, 1, 5}, true, 1, 0},     // vertical: no y
        {{1, 0, 1, 5}, false, 2.5f, 1}, // vertical: x is x1
        {{0, 3, 4, 3}, false, 3, 0},    // horizontal: no x
        {{0, 3, 4, 3}, true, 1, 3},     // horizontal: y is y1
    };
    for (const Case& c : cases) {
        float got = c.askY ? c.s.yAt(c.at) : c.s.xAt(c.at);
        // The streamed text names the failing case, because the loop alone would not show which
        // one it was.
        EXPECT_FLOAT_EQ(got, c.expected) << (c.askY ? "yAt " : "xAt ") << c.at << " on (" << c.s.x1 << "," << c.s.y1
                                         << ")-(" << c.s.x2 << "," << c.s.y2 << ")";
    }
    // A default-constructed segment has all four coordinates at 0.
    LineSegment fresh;
    EXPECT_EQ(fresh.x1, 0.0f);
    EXPECT_EQ(fresh.y1, 0.0f);
    EXPECT_EQ(fresh.x2, 0.0f);
    EXPECT_EQ(fresh.y2, 0.0f);
}

// With a null x array, x is the read index 0, 1, 2. When Sxx or Syy is 0, r is 1, and when Sxx is
// 0, slope and intercept stay 0. Variances divide by n, not n - 1.
TEST(PairStatsTest, HandCalculatedCases) {
    struct Case {
        const char* what;
        bool withX;
        std::vector<float> x, y;
        float slope, intercept, r, meanX, varX, meanY, varY;
        float minX, maxX, minY, maxY;
    };
    const Case cases[] = {
        // n 0: everything 0, r 1.
        {"no pairs", true, {}, {}, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        // Sxx = 2*8 - 4^2 = 0: no line, r 1.
        {"all x equal", true, {2, 2}, {1, 3}, 0, 0, 1, 2, 0, 2, 1, 2, 2, 1, 3},
        // Sxx = 3*14 - 36 = 6, Sxy = 3*30 - 6*15 = 0, Syy = 0: slope 0,
        // intercept (15*14 - 30*6)/6 = 5, r 1.
        {"all y equal", true, {1, 2, 3}, {5, 5, 5}, 0, 5, 1, 2, 2.0f / 3, 5, 0, 1, 3, 5, 5},
        // x = 0, 1, 2: Sxx = 3*5 - 9 = 6, Sxy = 3*13 - 3*9 = 12, Syy = 3*35 - 81 = 24:
        // slope 2, intercept (9*5 - 13*3)/6 = 1, r 12/sqrt(144) = 1;
        // population variances 5/3 - 1 and 35/3 - 9.
        {"x from the index", false, {}, {1, 3, 5}, 2, 1, 1, 1, 2.0f / 3, 3, 8.0f / 3, 0, 2, 1, 5},
        // (10,1) (11,3) (12,2): Sxx = 3*365 - 33^2 = 6, Sxy = 3*67 - 33*6 = 3,
        // Syy = 3*14 - 36 = 6: slope 0.5, intercept (6*365 - 67*33)/6 = -3.5,
        // r = 3 / sqrt(36) = 0.5.
        {"three points", true, {12, 10, 11}, {2, 1, 3}, 0.5f, -3.5f, 0.5f, 11, 2.0f / 3, 2, 2.0f / 3, 10, 12, 1, 3},
        // A falling pair: r is signed.
        {"falling", true, {20, 23}, {3, 2}, -1.0f / 3, 87.0f / 9, -1, 21.5f, 2.25f, 2.5f, 0.25f, 20, 23, 2, 3},
    };
    for (const Case& c : cases) {
        PairStats s;
        // Passing nullptr instead of &c.x selects the index as x.
        s.accumulate(c.withX ? &c.x : nullptr, c.y);
        // accumulate only gathers sums; the results checked below are valid only after finish.
        s.finish();
        SCOPED_TRACE(c.what);
        // n counts the y values, since x may be absent.
        EXPECT_EQ(s.n, int(c.y.size()));
        EXPECT_NEAR(s.slope, c.slope, 1e-5);
        EXPECT_NEAR(s.intercept, c.intercept, 1e-4);
        EXPECT_NEAR(s.r, c.r, 1e-6);
        EXPECT_NEAR(s.meanX, c.meanX, 1e-5);
        EXPECT_NEAR(s.varX, c.varX, 1e-5);
        // sdX is the square root of the population variance varX.
        EXPECT_NEAR(s.sdX, std::sqrt(c.varX), 1e-5);
        EXPECT_NEAR(s.meanY, c.meanY, 1e-5);
        EXPECT_NEAR(s.varY, c.varY, 1e-5);
        EXPECT_EQ(s.minX, c.minX);
        EXPECT_EQ(s.maxX, c.maxX);
        EXPECT_EQ(s.minY, c.minY);
        EXPECT_EQ(s.maxY, c.maxY);
    }
}

// accumulate restarts from zero each time: an empty run after a run of 2 leaves n, sumY and maxY
// at 0 even before finish. Arrays of lengths 3 and 2 throw ControlError with E_INVALIDARG.
TEST(PairStatsTest, AccumulateClearsTheLastRunAndRefusesArraysOfDifferentLength) {
    PairStats s;
    std::vector<float> x{1, 2, 3}, y{4, 5};
    s.accumulate(nullptr, {7, 9});
    s.finish();
    ASSERT_EQ(s.n, 2);
    s.accumulate(nullptr, {});
    EXPECT_EQ(s.n, 0);
    EXPECT_EQ(s.sumY, 0.0f);
    EXPECT_EQ(s.maxY, 0.0f);
    try {
        s.accumulate(&x, y);
        FAIL() << "accumulated arrays of 3 and 2 values";
    } catch (const kvctl::ControlError& e) {
        EXPECT_EQ(e.code, kvctl::E_INVALIDARG);
    }
}

// resize grows the array with zeros, and at() throws E_INVALIDARG for -1 and for the size itself.
// Assignment copies the values, so a later write to a is not seen in b, and assign(nullptr, 0)
// empties the array.
TEST(ValueArrayTest, AccessOutsideFailsAndGrowthAddsZeros) {
    ValueArray a;
    const float src[] = {1.5f, -2.0f};
    a.assign(src, 2);
    a.resize(4);
    EXPECT_EQ(a.values(), (std::vector<float>{1.5f, -2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(a.at(1), -2.0f);
    for (std::ptrdiff_t bad : {std::ptrdiff_t(-1), std::ptrdiff_t(4)}) {
        try {
            (void)a.at(bad);
            ADD_FAILURE() << "element " << bad << " of 4";
        } catch (const kvctl::ControlError& e) {
            EXPECT_EQ(e.code, kvctl::E_INVALIDARG);
        }
    }
    ValueArray b;
    b = a;
    a[0] = 9.0f;
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], 1.5f);  // a copy owns its values
    b.assign(nullptr, 0);
    EXPECT_TRUE(b.empty());
}
