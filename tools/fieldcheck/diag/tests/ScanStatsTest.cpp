// The per-well statistics of the LED scan, with values worked out by hand.
#include "tools/fieldcheck/diag/core/ScanStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace fieldcheck;

namespace {

// One scan of wells 0..2 on channel ch with the signals given.
void scan(ScanStats& st, int ch, int c, int depth, bool on, double now, const float s[3], const double e[3]) {
    st.resetExtremes(ch);
    st.startScan(ch, c, now);
    for (int i = 0; i < 3; ++i)
        st.recordWell(i, ch, c, depth, on, s[i], e[i]);
    st.endScan(ch);
}

TEST(ScanStats, FirstAndSecondContinuousScan) {
    auto st = std::make_unique<ScanStats>();
    const double e[3] = {0.002, 0.01, 0.002};
    const float s1[3] = {0.1f, 1.0f, 2.0f};
    scan(*st, 0, 1, 25, true, 1000.0, s1, e);
    // c = 1: no noise, mean = signal, SNR 1, no drift at all.
    EXPECT_FLOAT_EQ(st->SeriesNoise[1][0], 0.0f);
    EXPECT_FLOAT_EQ(st->SeriesMean[1][0], 1.0f);
    EXPECT_FLOAT_EQ(st->SignalToNoise[1][0], 1.0f);
    EXPECT_FLOAT_EQ(st->DriftRate[1][0], 0.0f);
    EXPECT_FLOAT_EQ(st->AvgDrift[1][0], 0.0f);
    EXPECT_FLOAT_EQ(st->SignalToDrift[1][0], 0.0f);
    EXPECT_FLOAT_EQ(st->SignalError[1][0], 0.01f);
    // The tie of wells 0 and 2 goes to the first; the largest error is well 1.
    EXPECT_EQ(st->MinErrorWell[0], 0);
    EXPECT_EQ(st->MaxErrorWell[0], 1);

    const float s2[3] = {0.1f, 1.2f, 1.9f};
    scan(*st, 0, 2, 25, true, 1005.0, s2, e);
    // Well 1: values 1.2 and 1.0. Noise = sqrt((2 x 2.44 - 2.2^2) / 2) = sqrt(0.02);
    // mean 1.1; d = 0.2 over 5 s = 0.04 V/s; AvgDrift = (0 x 1 + 0.2) / 2 = 0.1;
    // signal / drift = 1.2 / 0.1 = 12.
    EXPECT_NEAR(st->SeriesNoise[1][0], std::sqrt(0.02), 1e-6);
    EXPECT_NEAR(st->SeriesMean[1][0], 1.1, 1e-6);
    EXPECT_NEAR(st->SignalToNoise[1][0], 1.1 / std::sqrt(0.02), 1e-4);
    EXPECT_NEAR(st->DriftRate[1][0], 0.04, 1e-6);
    EXPECT_NEAR(st->AvgDrift[1][0], 0.1, 1e-6);
    EXPECT_NEAR(st->SignalToDrift[1][0], 12.0, 1e-4);
    // Well 2 fell by 0.1: the smallest rate; well 0 did not move.
    EXPECT_EQ(st->MinDriftWell[0], 2);
    EXPECT_NEAR(st->MinDrift[0], -0.02, 1e-6);
    EXPECT_EQ(st->MaxDriftWell[0], 1);
    // Well 0 (the dark reading) has its statistics too.
    EXPECT_FLOAT_EQ(st->SeriesNoise[0][0], 0.0f);
    EXPECT_FLOAT_EQ(st->SignalToNoise[0][0], 1.0f);
    // Raw signals in the history, newest first; channel 1 untouched.
    EXPECT_FLOAT_EQ(st->SignalHistory1[1][0], 1.2f);
    EXPECT_FLOAT_EQ(st->SignalHistory1[1][1], 1.0f);
    EXPECT_FLOAT_EQ(st->SignalHistory2[1][0], 0.0f);
}

// A tie for the largest error names the first of the wells, as a tie for the
// smallest does.
TEST(ScanStats, ErrorTiesNameTheFirstWell) {
    struct Case {
        double e[3];
        int minWell, maxWell;
    };
    const Case cases[] = {
        {{0.01, 0.002, 0.01}, 1, 0},   // largest tie: wells 0 and 2
        {{0.002, 0.01, 0.01}, 0, 1},   // largest tie: wells 1 and 2
        {{0.01, 0.002, 0.002}, 1, 0},  // smallest tie: wells 1 and 2
        {{0.005, 0.005, 0.005}, 0, 0}, // every well ties both ways
    };
    const float s[3] = {0.1f, 1.0f, 2.0f};
    for (const Case& c : cases) {
        auto st = std::make_unique<ScanStats>();
        scan(*st, 1, 1, 25, true, 1000.0, s, c.e);
        EXPECT_EQ(st->MinErrorWell[1], c.minWell) << c.e[0] << " " << c.e[1] << " " << c.e[2];
        EXPECT_EQ(st->MaxErrorWell[1], c.maxWell) << c.e[0] << " " << c.e[1] << " " << c.e[2];
    }
}

TEST(ScanStats, SeriesUsesTheNewestAvgDepthSignals) {
    auto st = std::make_unique<ScanStats>();
    const double e[3] = {0, 0, 0};
    for (int c = 1; c <= 4; ++c) {
        const float s[3] = {0.0f, float(c), 0.0f};
        scan(*st, 1, c, 3, true, 10.0 * c, s, e);
    }
    // Depth 3 at scan 4: 4, 3, 2 -> mean 3, standard deviation 1.
    EXPECT_FLOAT_EQ(st->SeriesMean[1][1], 3.0f);
    EXPECT_FLOAT_EQ(st->SeriesNoise[1][1], 1.0f);
    EXPECT_FLOAT_EQ(st->SignalToNoise[1][1], 3.0f);
    // Each step is +1 in 10 s: 0.1 V/s; the running mean of the change:
    // c2: (0 + 1) / 2 = 0.5; c3: (0.5 x 2 + 1) / 3 = 2/3; c4: (2/3 x 3 + 1) / 4 = 0.75.
    EXPECT_FLOAT_EQ(st->DriftRate[1][1], 0.1f);
    EXPECT_NEAR(st->AvgDrift[1][1], 0.75, 1e-6);
    EXPECT_FLOAT_EQ(st->SignalHistory2[1][0], 4.0f);
    EXPECT_FLOAT_EQ(st->SignalHistory1[1][0], 0.0f);
    // The dark well with zero noise: SNR 1; drift 0 -> signal / drift 0.
    EXPECT_FLOAT_EQ(st->SignalToNoise[0][1], 1.0f);
    EXPECT_FLOAT_EQ(st->SignalToDrift[0][1], 0.0f);
}

TEST(ScanStats, SingleScanWithoutContinuousRun) {
    auto st = std::make_unique<ScanStats>();
    const double e[3] = {0, 0, 0};
    const float a[3] = {0.5f, 1.0f, 1.5f};
    scan(*st, 0, 0, 25, false, 100.0, a, e);
    const float b[3] = {0.5f, 1.5f, 1.5f};
    scan(*st, 0, 0, 25, false, 102.0, b, e);
    // c = 0: noise 0, mean = signal; the rate against the previous column
    // and the previous scan's time: 0.5 V in 2 s; AvgDrift untouched.
    EXPECT_FLOAT_EQ(st->SeriesNoise[1][0], 0.0f);
    EXPECT_FLOAT_EQ(st->SeriesMean[1][0], 1.5f);
    EXPECT_FLOAT_EQ(st->DriftRate[1][0], 0.25f);
    EXPECT_FLOAT_EQ(st->AvgDrift[1][0], 0.0f);
}

TEST(ScanStats, TimeStepFromTheSteadyClockAcrossMidnight) {
    auto st = std::make_unique<ScanStats>();
    const double e[3] = {0, 0, 0};
    const float a[3] = {0, 1.0f, 0};
    const float b[3] = {0, 2.0f, 0};
    // 23:59:58 and 4 s later: seconds since midnight would give 2 - 86398.
    scan(*st, 0, 1, 25, true, 86398.0, a, e);
    scan(*st, 0, 2, 25, true, 86402.0, b, e);
    EXPECT_FLOAT_EQ(st->DriftRate[1][0], 0.25f);
}

TEST(ScanStats, ClearArraysLeavesChannelTwoHistoryAndEntry97) {
    auto st = std::make_unique<ScanStats>();
    st->SignalHistory1[3][7] = 1;
    st->SignalHistory2[3][7] = 2;
    st->SeriesMean[96][1] = 3;
    st->AvgDrift[97][0] = 4;
    st->SignalError[3][0] = 5;
    st->clear_arrays();
    EXPECT_EQ(st->SignalHistory1[3][7], 0.0f);
    EXPECT_EQ(st->SignalHistory2[3][7], 2.0f);
    EXPECT_EQ(st->SeriesMean[96][1], 0.0f);
    EXPECT_EQ(st->AvgDrift[97][0], 4.0f);
    EXPECT_EQ(st->SignalError[3][0], 5.0f);
}

}  // namespace

#include "tools/fieldcheck/diag/core/PlotViews.h"

namespace {

TEST(PlotViews, CursorBetweenWellsAndPoints) {
    // P 100, N 96, Q 2000: well cursor 48 is point 48 x 2000 / 96 = 1000, and back.
    EXPECT_EQ(cursorToPoints(48, 100, 2000, 96), 1000);
    EXPECT_EQ(cursorToWells(1000, 100, 2000, 96), 48);
    // Halves go to the even number: 1 x 2000 / (100 x 48 / 100) = 41.67 -> 42;
    // 5 x 10 / (100 x 4 / 100) = 12.5 -> 12; 3 x 10 / 4 = 7.5 -> 8.
    EXPECT_EQ(cursorToPoints(1, 100, 2000, 48), 42);
    EXPECT_EQ(cursorToPoints(5, 100, 10, 4), 12);
    EXPECT_EQ(cursorToPoints(3, 100, 10, 4), 8);
    // The DAC profile's 255 points: 48 x 255 / 96 = 127.5 -> 128.
    EXPECT_EQ(cursorToPoints(48, 100, 255, 96), 128);
    EXPECT_EQ(cursorToPoints(0, 0, 2000, 96), 0);  // P x N = 0 gives no number: 0
}

TEST(PlotViews, AmpereFormatIsNineCharacters) {
    EXPECT_EQ(std::string(kAmpereFormat), "*.001k\"A\"");
    EXPECT_EQ(std::string(kAmpereFormat).size(), 9u);
    EXPECT_STREQ(viewLook(kLedCurrent).yFormat, kAmpereFormat);
    EXPECT_STREQ(viewLook(kDacProfile).yFormat, kAmpereFormat);
    EXPECT_EQ(viewLook(kPlateSignals).yFormat, nullptr);
}

}  // namespace
