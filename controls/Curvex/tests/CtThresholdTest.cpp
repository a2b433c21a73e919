// C(t), the value of a curve at x, threshold intervals and the two
// proposed thresholds.
#include "CurvexFixture.h"

#include <cmath>
#include <limits>

using namespace cvtest;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(CtTest, LastUpwardCrossingOfTheThreshold) {
    struct Case {
        const char* what;
        std::vector<float> reads;
        float t, base, step, expected;
    };
    const Case cases[] = {
        // ((3-2)/(4-2) + 3) x 1 + 1
        {"rising curve", {0, 0, 1, 2, 4, 8}, 3, 1, 1, 4.5f},
        // the same in x units of base 10 and step 0.5: (0.5 + 3) x 0.5 + 10
        {"rising curve, scaled", {0, 0, 1, 2, 4, 8}, 3, 10, 0.5f, 11.75f},
        {"all above", {5, 5, 5}, 3, 1, 1, 1},
        {"all below", {1, 1, 1}, 3, 1, 1, -1},
        // found from read 2 backwards: (0.5 + 0) x 1 + 1
        {"early spike", {1, 5, 1, 1}, 3, 1, 1, 1.5f},
        {"late rise", {1, 1, 1, 5}, 3, 1, 1, 3.5f},
        {"one read", {0.25f}, 3, 7, 2, 7},
        {"no reads", {}, 3, 7, 2, 7},
        // the last read is never tested on its own: reads 0 .. n-2 above t
        {"falls at the last read", {5, 5, 1}, 3, 1, 1, 1},
        // the crossing starts at a read equal to t and no visited read is below t
        {"crossing from a read at t", {1, 3, 3, 5}, 3, 1, 1, 1},
        // two reads at t are passed over; the crossing before them counts: (2/2 + 0) + 1
        {"reads equal to t passed over", {1, 3, 3}, 3, 1, 1, 2},
        {"falling only", {3, 3, 1, 1}, 3, 1, 1, -1},
        // a read that is not a number makes no crossing and is not below t
        {"NaN before the rise", {1, kNaN, 5}, 3, 1, 1, -1},
        {"NaN then above", {kNaN, 5, 5}, 3, 1, 1, 1},
    };
    for (const Case& c : cases) {
        AlgsWell w;
        w.reads.assign(c.reads);
        w.base = c.base;
        w.scaleX = c.step;
        w.cT = 99;
        w.computeCt(c.t);
        EXPECT_FLOAT_EQ(w.cT, c.expected) << c.what;
    }
}

TEST(CtTest, ReadAtHoldsTheEndsAndValueAtAnswersZeroOutside) {
    // Reads 2, 4, 8 at x = 10, 12, 14.
    const AlgsWell w = wellOf({2, 4, 8}, 10, 2);
    struct Case {
        float x, read, value;
    };
    const Case cases[] = {
        {10, 2, 2}, {11, 3, 3}, {13, 6, 6}, {14, 8, 8}, {12.5f, 5, 5},
        {9, 2, 0},   // left of base
        {20, 8, 0},  // right of the last read
        {kNaN, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(w.readAt(c.x), c.read) << "readAt " << c.x;
        EXPECT_FLOAT_EQ(w.valueAt(w.reads, c.x), c.value) << "valueAt " << c.x;
    }
    EXPECT_EQ(w.valueAt(w.derivative, 10), 0.0f);  // an empty array
    AlgsWell none;
    EXPECT_THROW(none.readAt(1), kvctl::ControlError);
}

TEST(CtTest, ThresholdIntervalsInXUnits) {
    struct Case {
        const char* what;
        std::vector<float> reads;
        float t, base, step;
        std::vector<std::pair<float, float>> expected;
    };
    const Case cases[] = {
        // up between reads 0 and 1 at 0.5, down between 2 and 3 at 3 - 2/4 = 2.5
        {"one hump", {0, 4, 4, 0}, 2, 0, 1, {{0.5f, 2.5f}}},
        {"one hump from base 1", {0, 4, 4, 0}, 2, 1, 1, {{1.5f, 3.5f}}},
        {"one hump, step 0.5", {0, 4, 4, 0}, 2, 60, 0.5f, {{60.25f, 61.25f}}},
        // above at read 0: starts at 0; down at 1 - (2-0)/(3-0) = 1/3;
        // up again at (2-0)/(3-0) + 1 and above to the last read
        {"above at both ends", {3, 0, 3}, 2, 0, 1, {{0, 1.0f / 3}, {5.0f / 3, 2}}},
        {"never above", {1, 2, 2, 0}, 2, 0, 1, {}},
        {"no reads", {}, 2, 0, 1, {}},
    };
    for (const Case& c : cases) {
        AlgsWell w;
        w.reads.assign(c.reads);
        w.base = c.base;
        w.scaleX = c.step;
        w.thresholdIntervals = {{7, 8}};
        w.computeThresholdIntervals(c.t);
        EXPECT_EQ(w.threshold, c.t);
        ASSERT_EQ(w.thresholdIntervals.size(), c.expected.size()) << c.what;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_NEAR(w.thresholdIntervals[k].startX, c.expected[k].first, 1e-6) << c.what;
            EXPECT_NEAR(w.thresholdIntervals[k].endX, c.expected[k].second, 1e-6) << c.what;
        }
    }
}

TEST_F(CurvexTest, CalculateCtTakesEveryWellAndTheDispatchReadsIt) {
    activeSet({{0, 0, 1, 2, 4, 8}, {1, 1, 1, 1, 1, 1}, {5, 5, 5, 5, 5, 5}});
    call(SetActiveSetWellActive, {L(0), B(false)});  // neither the flag
    call(SetActiveSetWellContentType, {L(1), L(3), F(10)});  // nor the type matters
    call(SetActiveSetWellBase, {L(2), F(5)});
    call(CalculateActiveSetCSubT, {F(3)});
    EXPECT_FLOAT_EQ(callF(GetActiveSetWellCsubT, {L(0)}), 4.5f);
    EXPECT_FLOAT_EQ(callF(GetActiveSetWellCsubT, {L(1)}), -1.0f);
    EXPECT_FLOAT_EQ(callF(GetActiveSetWellCsubT, {L(2)}), 5.0f);
    // GetActiveSetWellRead reads at an x position.
    EXPECT_FLOAT_EQ(callF(GetActiveSetWellRead, {L(0), F(5.5f)}), 6.0f);
    EXPECT_FLOAT_EQ(callF(GetActiveSetWellRead, {L(0), F(-20)}), 0.0f);
}

TEST_F(CurvexTest, NoiseThresholdOverSamplesAndStandardsInTheCycleRange) {
    activeSet({{1, 2, 3, 4, 100}, {3, 4, 5, 6, 100}, {50, 50, 50, 50, 50}, {9, 9, 9, 9, 9}});
    call(SetActiveSetWellContentType, {L(0), L(2), F(0)});
    call(SetActiveSetWellContentType, {L(1), L(3), F(1)});
    call(SetActiveSetWellActive, {L(1), B(false)});          // not consulted
    call(SetActiveSetWellContentType, {L(3), L(1), F(0)});   // a blank does not count
    // Cycles 2..4 (indexes 1..3): 2 3 4 4 5 6; mean 4, sum of squares 106,
    // variance 106/6 - 16 = 5/3, SD 1.2909944.
    EXPECT_NEAR(callF(GetActiveSetThresholdViaSN, {F(2), L(2), L(4)}), 2 * 1.2909944 + 4, 1e-5);
    EXPECT_NEAR(callF(GetActiveSetThresholdViaSN, {F(0), L(2), L(4)}), 4.0, 1e-6);
    // From below 1 and to beyond the reads: every read of both wells, mean
    // 228/10, variance 20116/10 - 22.8^2 = 1491.76.
    EXPECT_NEAR(callF(GetActiveSetThresholdViaSN, {F(1), L(-5), L(100)}), 22.8 + std::sqrt(1491.76), 1e-4);
    // An empty range, and a set without samples or standards: 0.5.
    EXPECT_EQ(callF(GetActiveSetThresholdViaSN, {F(2), L(5), L(3)}), 0.5f);
    call(SetActiveSetWellContentType, {L(0), L(6), F(0)});
    call(SetActiveSetWellContentType, {L(1), L(6), F(0)});
    EXPECT_EQ(callF(GetActiveSetThresholdViaSN, {F(10), L(3), L(15)}), 0.5f);
    // Equal reads: SD 0, the mean.
    call(SetActiveSetWellContentType, {L(2), L(2), F(0)});
    EXPECT_EQ(callF(GetActiveSetThresholdViaSN, {F(10), L(1), L(5)}), 50.0f);
}

// Reads a, a, a, a+4, a+8, a+8, a+8: derivative 0 0 2 4 2 0 0, second
// difference 1 1 2 0 -2 -1 -1, largest at index 2, where the read is a.
namespace {
std::vector<float> step(float a) { return {a, a, a, a + 4, a + 8, a + 8, a + 8}; }
}  // namespace

TEST_F(CurvexTest, SecondDerivativeThresholdIsTheMiddleOfTheWellsReadsAtTheirSteepestRise) {
    activeSet({step(10), step(30), step(20), step(1000), step(40)});
    for (int w : {0, 1, 2}) call(SetActiveSetWellContentType, {L(w), L(w == 1 ? 3 : 2), F(1)});
    // Three wells: 10 20 30 -> the middle one.
    EXPECT_FLOAT_EQ(callF(GetActiveSetThresholdViaDD), 20.0f);
    EXPECT_EQ(well(0).derivative.values(), (std::vector<float>{0, 0, 2, 4, 2, 0, 0}));
    EXPECT_TRUE(well(3).derivative.empty());  // not selected: untouched
    // Four wells: 10 20 30 40 -> index 4/2, the third smallest.
    call(SetActiveSetWellContentType, {L(4), L(3), F(1)});
    EXPECT_FLOAT_EQ(callF(GetActiveSetThresholdViaDD), 30.0f);
    // No qualifying well: 0.0.
    for (int w : {0, 1, 2, 4}) call(SetActiveSetWellContentType, {L(w), L(1), F(1)});
    EXPECT_EQ(callF(GetActiveSetThresholdViaDD), 0.0f);
}

TEST_F(CurvexTest, SecondDerivativeThresholdNeedsThreeReadsInEverySelectedWell) {
    activeSet({{1, 5}, {2, 9}});
    call(SetActiveSetWellContentType, {L(0), L(2), F(0)});
    EXPECT_EQ(callF(GetActiveSetThresholdViaDD), 0.0f);
    // Two reads give a derivative of two copies of its old element 0.
    EXPECT_EQ(well(0).derivative.values(), (std::vector<float>{0, 0}));
}
