// Smoothing, trimming, saturation flags and error values.
#include "CurvexFixture.h"

#include <limits>

using namespace cvtest;

namespace {
void expectReads(const curvex::ValueArray& got, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << what << " read " << i;
}
}  // namespace

TEST(SmoothTest, MovingAverageOfTheInterpolatedCurveByWidth) {
    struct Case {
        const char* what;
        std::vector<float> reads;
        float width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // Width 4: weights 1/8 1/4 1/4 1/4 1/8 of reads i-2 .. i+2, held at the ends.
        {"width 4", {0, 0, 8, 0, 0}, 4, {1, 2, 2, 2, 1}},
        // Width 1: 1/8 3/4 1/8 of reads i-1 .. i+1.
        {"width 1", {0, 0, 8, 0, 0}, 1, {0, 1, 6, 1, 0}},
        // Width 3 (h 1.5, m 2, f 0.5): (0.25 (v(i-1.5) + v(i+1.5)) + 0.75 (r(i-1) + r(i+1)) + r(i)) / 3;
        // read 1: (0.25 (0 + 4) + 0.75 (0 + 8) + 0) / 3 = 7/3; read 0: (0.25 * 4) / 3.
        {"width 3", {0, 0, 8, 0, 0}, 3, {1.0f / 3, 7.0f / 3, 8.0f / 3, 7.0f / 3, 1.0f / 3}},
        // Width 100 (h 50, m 51, f 0) on 2 0 8 0 4: read 2 sums 0.5 (2 + 4) at
        // j = 50, r1 + r3 = 0 at j = 1, r0 + r4 = 6 for j = 2 .. 49 (48 terms),
        // r2 = 8: (3 + 288 + 8) / 100. Read 0: 3 + 49 x 2 (left of the curve)
        // + (0 + 8 + 0 + 46 x 4) (right of it) + 2, over 100. Read 1: 3 + (2 + 8)
        // + (2 + 0) + (2 + 4) + 46 x 6 + 0; read 3: 3 + 12 + 4 + 6 + 46 x 6 + 0;
        // read 4: 3 + 4 + 12 + 4 + 6 + 45 x 6 + 4.
        {"width beyond the curve", {2, 0, 8, 0, 4}, 100, {2.95f, 2.97f, 2.99f, 3.01f, 3.03f}},
        {"width below 0.1", {0, 0, 8, 0, 0}, 0.05f, {0, 0, 8, 0, 0}},
        {"one read", {5}, 4, {5}},
    };
    for (const Case& c : cases) {
        AlgsWell w;
        w.reads.assign(c.reads);
        w.smooth(c.width);
        expectReads(w.reads, c.expected, c.what);
        EXPECT_EQ(w.unsmoothedReads.values(), c.reads) << c.what;
    }
    // A scaled well smooths by reads, not by x units.
    AlgsWell scaled = wellOf({0, 0, 8, 0, 0}, 60, 0.25f);
    scaled.smooth(4);
    expectReads(scaled.reads, {1, 2, 2, 2, 1}, "scaled");
}

TEST_F(CurvexTest, SmoothingStartsFromTheUnsmoothedReadsEveryTime) {
    activeSet({{0, 0, 8, 0, 0}});
    call(ApplySmooth);
    expectReads(well(0).reads, {1, 2, 2, 2, 1}, "once");
    call(ApplySmooth);
    expectReads(well(0).reads, {1, 2, 2, 2, 1}, "twice: the same");

    // New reads after a smoothing go to reads only and are lost by the next one ...
    call(SetActiveSetWellRead, {L(0), L(0), F(16)});
    call(ApplySmooth);
    expectReads(well(0).reads, {1, 2, 2, 2, 1}, "written read lost");
    // ... unless they were stored first (a host loads every read again).
    const float reload[] = {16, 0, 8, 0, 0};
    for (int i = 0; i < 5; ++i) call(SetActiveSetWellRead, {L(0), L(i), F(reload[i])});
    call(StoreActiveSetUnsmoothedData);
    call(ApplySmooth);
    // 16 0 8 0 0: read 0 = (16/8 + 16/4 + 16/4 + 0 + 8/8) = 11; read 1 = 16/8 + 16/4 + 0 + 8/4 + 0 = 8.
    EXPECT_NEAR(well(0).reads[0], 11.0f, 1e-5);
    EXPECT_NEAR(well(0).reads[1], 8.0f, 1e-5);

    // A width below 0.1 restores the unsmoothed reads and ends the trimming.
    call(ApplyDataTrimming);
    ASSERT_TRUE(well(0).trimmed);
    call(SetActiveSetMCSmoothWidth, {F(0.05f)});
    call(ApplySmooth);
    EXPECT_EQ(well(0).reads.values(), (std::vector<float>{16, 0, 8, 0, 0}));
    EXPECT_FALSE(well(0).trimmed);
    // Any width is stored; one that is not a number smooths nothing.
    call(SetActiveSetMCSmoothWidth, {F(-3)});
    EXPECT_EQ(ctl->engine().activeSet()->smoothWidth, -3.0f);
    call(SetActiveSetMCSmoothWidth, {F(std::numeric_limits<float>::quiet_NaN())});
    call(ApplySmooth);
    EXPECT_EQ(well(0).reads.values(), (std::vector<float>{16, 0, 8, 0, 0}));
}

TEST(TrimTest, ValuesBeforeTheFirstMinimumAreRaisedToIt) {
    struct Case {
        const char* what;
        std::vector<float> reads, expected;
        bool trimmed;
    };
    const Case cases[] = {
        {"minimum last", {5, 3, 1, 2, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true},
        {"minimum inside", {5, 3, 1, 2, 4}, {1, 1, 1, 2, 4}, true},
        {"first of equal minima", {4, 1, 3, 1}, {1, 1, 3, 1}, true},
        {"minimum first", {0, 3, 1}, {0, 3, 1}, true},
        {"one read", {7}, {}, false},
    };
    for (const Case& c : cases) {
        AlgsWell w;
        w.reads.assign(c.reads);
        w.trim();
        EXPECT_EQ(w.trimmed, c.trimmed) << c.what;
        EXPECT_EQ(w.trimmedReads.values(), c.expected) << c.what;
        EXPECT_EQ(w.reads.values(), c.reads) << c.what;  // reads stay
    }
}

TEST_F(CurvexTest, TrimmedReadsAreShownAndFollowSingleReadsUntilTheNextSmoothing) {
    activeSet({{5, 3, 1, 2, 4}});
    EXPECT_EQ(&well(0).displayReads(), &well(0).reads);
    call(ApplyDataTrimming);
    EXPECT_EQ(&well(0).displayReads(), &well(0).trimmedReads);
    call(SetActiveSetWellRead, {L(0), L(4), F(0)});  // no new trim
    EXPECT_EQ(well(0).trimmedReads.values(), (std::vector<float>{1, 1, 1, 2, 0}));
    EXPECT_EQ(well(0).reads.values(), (std::vector<float>{5, 3, 1, 2, 0}));
    call(StoreActiveSetUnsmoothedData);
    call(ApplySmooth);
    EXPECT_EQ(&well(0).displayReads(), &well(0).reads);
}

TEST_F(CurvexTest, SaturationFlagsAreMadeForEveryReadAtTheFirstPut) {
    activeSet({std::vector<float>(40, 1.0f), std::vector<float>(40, 1.0f)});
    for (int c : {0, 7, 39, 40, -1}) EXPECT_EQ(call(ActiveSetPointSaturated, {L(0), L(c)}, kvctl::InvokeKind::PropGet).i, 0);
    call(ActiveSetPointSaturated, {L(0), L(7), B(true)}, kvctl::InvokeKind::PropPut);
    ASSERT_EQ(well(0).saturated.size(), 40u);
    for (int c = 0; c < 40; ++c)
        EXPECT_EQ(call(ActiveSetPointSaturated, {L(0), L(c)}, kvctl::InvokeKind::PropGet).i, c == 7 ? -1 : 0) << c;
    // A cycle outside the reads stores nothing; the flag clears again.
    call(ActiveSetPointSaturated, {L(1), L(40), B(true)}, kvctl::InvokeKind::PropPut);
    EXPECT_TRUE(well(1).saturated.empty());
    call(ActiveSetPointSaturated, {L(0), L(7), B(false)}, kvctl::InvokeKind::PropPut);
    EXPECT_EQ(call(ActiveSetPointSaturated, {L(0), L(7)}, kvctl::InvokeKind::PropGet).i, 0);
}

TEST_F(CurvexTest, ErrorPutAtAReadIndexIsReadBackAtThatCyclePlusOne) {
    activeSet({{1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(call(ActiveSetWellError, {L(0), L(3)}, kvctl::InvokeKind::PropGet).d, 0.0);  // none yet
    well(0).errors = {9, 9};  // a stale array of another length
    call(ActiveSetWellError, {L(0), L(3), F(2.5f)}, kvctl::InvokeKind::PropPut);
    EXPECT_EQ(well(0).errors, (std::vector<float>{0, 0, 0, 2.5f, 0, 0}));  // zeroed before the store
    auto get = [&](int cycle) { return float(call(ActiveSetWellError, {L(0), L(cycle)}, kvctl::InvokeKind::PropGet).d); };
    EXPECT_EQ(get(4), 2.5f);  // x 4 is read index 3 with base 1, step 1
    EXPECT_EQ(get(3), 0.0f);
    EXPECT_EQ(get(0), 0.0f);  // left of base
    EXPECT_EQ(get(7), 0.0f);  // beyond the last error
    EXPECT_FLOAT_EQ(well(0).errorAt(4.5f), 1.25f);  // between errors 3 and 4
    EXPECT_FLOAT_EQ(well(0).errorAtMid(3.5f, 4.5f), 2.5f);
    // A read index outside the reads stores nothing.
    call(ActiveSetWellError, {L(0), L(6), F(7)}, kvctl::InvokeKind::PropPut);
    call(ActiveSetWellError, {L(0), L(-1), F(7)}, kvctl::InvokeKind::PropPut);
    EXPECT_EQ(well(0).errors, (std::vector<float>{0, 0, 0, 2.5f, 0, 0}));
    // A second put keeps the others.
    call(ActiveSetWellError, {L(0), L(0), F(1)}, kvctl::InvokeKind::PropPut);
    EXPECT_EQ(well(0).errors, (std::vector<float>{1, 0, 0, 2.5f, 0, 0}));
}
