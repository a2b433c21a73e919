// Melting-curve derivatives and their peaks, and synthetic amplification
// and melting sets with known answers.
#include "CurvexFixture.h"

#include <cmath>

using namespace cvtest;

TEST(MeltDerivativeTest, CentredDifferenceWithTheEndsCopied) {
    struct Case {
        const char* what;
        std::vector<float> reads, before, expected;
    };
    const Case cases[] = {
        // |3-0|/2, |6-1|/2, |10-3|/2, ends from their neighbours
        {"five reads", {0, 1, 3, 6, 10}, {}, {1.5f, 1.5f, 2.5f, 3.5f, 3.5f}},
        {"falling", {10, 6, 3, 2, 2, 2}, {}, {3.5f, 3.5f, 2, 0.5f, 0, 0}},
        // two reads: no difference, both take the old element 0
        {"two reads, no derivative before", {1, 9}, {}, {0, 0}},
        {"two reads, old derivative", {1, 9}, {4, 7}, {4, 4}},
        {"one read: unchanged", {5}, {3}, {3}},
    };
    for (const Case& c : cases) {
        AlgsWell w;
        w.reads.assign(c.reads);
        w.derivative.assign(c.before);
        w.computeDerivative();
        EXPECT_EQ(w.derivative.values(), c.expected) << c.what;
    }
}

TEST(MeltDerivativeTest, NormalizeRangeMapsOntoLowHighAndAFlatArrayOntoTheMiddle) {
    struct Case {
        std::vector<float> in;
        float low, high;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, 10, 20, {10, 15, 20}},
        {{3, 1, 2}, 0, 4, {4, 0, 2}},
        {{4, 4}, 10, 20, {15, 15}},
        {{}, 10, 20, {}},
        {{0, 5}, 6, 2, {6, 2}},  // a range given high to low turns the array over
    };
    for (const Case& c : cases) {
        curvex::ValueArray a;
        a.assign(c.in);
        AlgsWell::normalizeRange(a, c.low, c.high);
        ASSERT_EQ(a.size(), c.expected.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(a[i], c.expected[i]);
    }
}

// A melting curve 10 10 9 6 3 2 2 from 60 degrees in steps of 0.5, not
// smoothed: derivative 0.5 0.5 2 3 2 0.5 0.5, mapped onto the reads' range
// [2, 10] by (v - 0.5) x 8 / 2.5 + 2: 2 2 6.8 10 6.8 2 2.
class MeltingPeakTest : public CurvexTest {
protected:
    void SetUp() override {
        CurvexTest::SetUp();
        activeSet({{10, 10, 9, 6, 3, 2, 2}}, true);
        call(SetActiveSetWellBase, {L(0), F(60)});
        call(SetActiveSetWellScaleX, {L(0), F(0.5f)});
        call(SetActiveSetMCSmoothWidth, {F(0)});
    }
    struct Peak {
        float x, width, half, left, right;
    };
    void expectPeak(const Peak& p) {
        EXPECT_NEAR(callF(GetActiveSetWellDerivativeMax, {L(0)}), p.x, 1e-4);
        EXPECT_NEAR(callF(GetActiveSetWellDerivativeFWHM, {L(0)}), p.width, 1e-4);
        EXPECT_NEAR(well(0).halfHeight, p.half, 1e-4);
        EXPECT_NEAR(well(0).halfLeftX, p.left, 1e-4);
        EXPECT_NEAR(well(0).halfRightX, p.right, 1e-4);
    }
};

TEST_F(MeltingPeakTest, DerivativeIsScaledOntoTheReadsRange) {
    call(CalcMeltingCurveStuff);
    const float expected[] = {2, 2, 6.8f, 10, 6.8f, 2, 2};
    for (int c = 0; c < 7; ++c) EXPECT_NEAR(callF(GetActiveSetWellDerivative, {L(0), L(c)}), expected[c], 1e-5) << c;
    EXPECT_EQ(callF(GetActiveSetWellDerivative, {L(0), L(7)}), 0.0f);
    EXPECT_EQ(callF(GetActiveSetWellDerivative, {L(0), L(-1)}), 0.0f);
    EXPECT_EQ(well(0).normLow, 2.0f);
    EXPECT_EQ(well(0).normHigh, 10.0f);
    EXPECT_EQ(well(0).intensitySnapshot.values(), (std::vector<float>{10, 10, 9, 6, 3, 2, 2}));
}

TEST_F(MeltingPeakTest, PeakInsideTheWindow) {
    // Whole curve: the maximum 10 at read 3 (x 61.5), half (10 + 2) / 2 = 6;
    // left crossing (6 - 2) / 4.8 + 1, right (6.8 - 6) / 4.8 + 4, in reads.
    const Peak whole{61.5f, (4 + 1.0f / 6 - (1 + 5.0f / 6)) * 0.5f, 6, 60 + (1 + 5.0f / 6) * 0.5f, 60 + (4 + 1.0f / 6) * 0.5f};
    EXPECT_EQ(callL(SetActiveSetWellPeakBounds, {L(0), F(60), F(63)}), -1);
    call(CalcMeltingCurveStuff);
    expectPeak(whole);
    // A window given right to left searches the whole curve.
    call(SetActiveSetWellPeakBounds, {L(0), F(63), F(60)});
    EXPECT_EQ(callL(FindActiveSetMCPeaks), -1);
    expectPeak(whole);
    // Window 62 .. 63 (reads 4 .. 6: 6.8 2 2): read 3 outside is lowered to
    // 6.8, the curve 2 2 6.8 6.8 6.8 2 2 mapped onto [2, 10] is 2 2 10 10 10 2 2;
    // the peak is the window's first maximum, read 4, crossings at 1.5 and 4.5.
    call(SetActiveSetWellPeakBounds, {L(0), F(62), F(63)});
    call(FindActiveSetMCPeaks);
    expectPeak({62, 1.5f, 6, 60.75f, 62.25f});
    // Every search starts from the stored derivative: twice gives the same.
    call(FindActiveSetMCPeaks);
    expectPeak({62, 1.5f, 6, 60.75f, 62.25f});
    EXPECT_NEAR(callF(GetActiveSetWellDerivative, {L(0), L(3)}), 10.0f, 1e-5);  // the host's copy stays
}

TEST_F(MeltingPeakTest, DefaultWindowLeftOfBaseFindsTheFirstRead) {
    // Bounds 0, 0 lie left of 60: the window is read 0 alone; every value is
    // brought to 2, the flat curve maps onto the middle 6.
    call(CalcMeltingCurveStuff);
    expectPeak({60, 0, 6, 60, 60});
}

TEST_F(CurvexTest, FlatDerivativeHasNoWidth) {
    // Reads 0 1 2 3 4: derivative 1 everywhere, mapped onto the middle of [0, 4].
    activeSet({{0, 1, 2, 3, 4}}, true);
    call(SetActiveSetWellBase, {L(0), F(50)});
    call(SetActiveSetMCSmoothWidth, {F(0)});
    call(SetActiveSetWellPeakBounds, {L(0), F(52), F(54)});
    call(CalcMeltingCurveStuff);
    EXPECT_EQ(well(0).meltDerivative.values(), (std::vector<float>{2, 2, 2, 2, 2}));
    EXPECT_EQ(well(0).peakX, 52.0f);  // the window's first read
    EXPECT_EQ(well(0).peakWidth, 0.0f);
    EXPECT_EQ(well(0).halfHeight, 2.0f);
    EXPECT_EQ(well(0).halfLeftX, 52.0f);
    EXPECT_EQ(well(0).halfRightX, 52.0f);
}

TEST_F(CurvexTest, PeakAtTheLeftEnd) {
    // Reads 10 6 3 2 2 2: derivative 3.5 3.5 2 0.5 0 0 onto [2, 10]:
    // 10 10 2+16/3.5 2+4/3.5 2 2. The left scan runs out (position 0); the
    // right crossing of 6 lies at (6.5714 - 6) / (6.5714 - 3.1429) + 2 = 2 + 1/6.
    activeSet({{10, 6, 3, 2, 2, 2}}, true);
    call(SetActiveSetWellBase, {L(0), F(60)});
    call(SetActiveSetMCSmoothWidth, {F(0)});
    call(SetActiveSetWellPeakBounds, {L(0), F(60), F(65)});
    call(CalcMeltingCurveStuff);
    EXPECT_EQ(well(0).peakX, 60.0f);
    EXPECT_EQ(well(0).halfLeftX, 60.0f);
    EXPECT_NEAR(well(0).halfRightX, 62 + 1.0f / 6, 1e-4);
    EXPECT_NEAR(well(0).peakWidth, 2 + 1.0f / 6, 1e-4);
}

TEST_F(CurvexTest, MeltingStepsLeaveAmplificationWellsAloneExceptTheSmoothing) {
    activeSet({{0, 0, 8, 0, 0}, {0, 0, 8, 0, 0}}, true);
    well(1).setCurveKind(0);
    call(CalcMeltingCurveStuff);
    EXPECT_FALSE(well(0).meltDerivative.empty());
    EXPECT_TRUE(well(1).meltDerivative.empty());
    EXPECT_TRUE(well(1).derivative.empty());
    EXPECT_EQ(well(1).reads.values(), (std::vector<float>{1, 2, 2, 2, 1}));
    EXPECT_EQ(well(1).peakX, -1.0f);
}

TEST_F(CurvexTest, PeakSearchFailsWhereOnlyASecondDerivativeThresholdFilledTheDerivative) {
    activeSet({{0, 0, 1, 3, 4}, {0, 1, 2, 2, 2}});
    call(SetActiveSetWellContentType, {L(1), L(2), F(0)});
    call(GetActiveSetThresholdViaDD);
    const std::vector<float> before = well(1).derivative.values();
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(code(FindActiveSetMCPeaks), kvctl::E_INVALIDARG);
    EXPECT_EQ(well(1).derivative.values(), before);
    EXPECT_EQ(well(1).peakX, -1.0f);
}

// ---------------------------------------------------------------- synthetic sets

TEST_F(CurvexTest, SyntheticAmplificationCurvesCrossWithinATenthOfACycle) {
    // F(c) = 0.5 + 10 / (1 + exp(-(c - c0) / 1.6)) at cycles 1 .. 40; it
    // reaches t = 3 at c0 - 1.6 ln(10 / (3 - 0.5) - 1) = c0 - 1.6 ln 3.
    const float mids[] = {18.3f, 22.7f, 27.1f, 31.55f};
    std::vector<std::vector<float>> wells;
    for (float c0 : mids) {
        std::vector<float> r;
        for (int i = 0; i < 40; ++i) r.push_back(float(0.5 + 10.0 / (1.0 + std::exp(-((1 + i) - c0) / 1.6))));
        wells.push_back(r);
    }
    activeSet(wells);
    call(CalculateActiveSetCSubT, {F(3)});
    for (int w = 0; w < 4; ++w)
        EXPECT_NEAR(callF(GetActiveSetWellCsubT, {L(w)}), mids[w] - 1.6 * std::log(3.0), 0.1) << "well " << w;
}

TEST_F(CurvexTest, SyntheticMeltingCurvesPeakAtTheReadNearestTm) {
    // F(T) = 2 + 8 / (1 + exp((T - Tm) / 1)) read at 60.0, 60.2 ... 99.8. Its
    // derivative peaks at Tm with a half-maximum width of 4 acosh(sqrt 2) = 3.5255.
    const float tms[] = {70.04f, 78.46f, 85.27f, 91.13f};
    const float nearest[] = {70.0f, 78.4f, 85.2f, 91.2f};
    std::vector<std::vector<float>> wells;
    for (float tm : tms) {
        std::vector<float> r;
        for (int i = 0; i < 200; ++i) r.push_back(float(2 + 8 / (1 + std::exp((60 + 0.2 * i - tm) / 1.0))));
        wells.push_back(r);
    }
    activeSet(wells, true);
    for (int w = 0; w < 4; ++w) {
        call(SetActiveSetWellBase, {L(w), F(60)});
        call(SetActiveSetWellScaleX, {L(w), F(0.2f)});
        call(SetActiveSetWellPeakBounds, {L(w), F(tms[w] - 5), F(tms[w] + 5)});
    }
    call(StoreActiveSetUnsmoothedData);
    call(CalcMeltingCurveStuff);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_NEAR(callF(GetActiveSetWellDerivativeMax, {L(w)}), nearest[w], 1e-3);
        EXPECT_NEAR(callF(GetActiveSetWellDerivativeFWHM, {L(w)}), 3.5255, 3.5255 * 0.05);
        float lo = well(w).normLow, hi = well(w).normHigh;
        EXPECT_LT(lo, hi);
        for (int c = 0; c < 200; c += 7) {
            float d = callF(GetActiveSetWellDerivative, {L(w), L(c)});
            EXPECT_GE(d, lo);
            EXPECT_LE(d, hi);
        }
    }
}
