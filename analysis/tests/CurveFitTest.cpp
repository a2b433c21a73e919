#include "analysis/CurveFit.h"
#include "analysis/tests/SigmoidReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

CurveFit& load(CurveFit& fit, const std::vector<double>& y)
{
    EXPECT_TRUE(fit.setPointCount(uint32_t(y.size())));
    EXPECT_TRUE(fit.setSourceData(y.data()));
    return fit;
}

// Synthetic series: a few shapes, with and without noise.
std::vector<std::vector<double>> sampleSeries()
{
    std::vector<std::vector<double>> all;
    all.push_back(sigref::modelCurve(50, 22.3, 1.6, 0.15, 1.0, -1.0, 0.0));
    all.push_back(sigref::modelCurve(50, 31.0, 2.5, 0.6, 3.0, -0.7, 0.002));
    all.push_back(sigref::modelCurve(40, 12.0, 1.1, 0.05, 0.4, -1.3, -0.003));
    all.push_back(sigref::modelCurve(45, 38.0, 1.8, 0.3, 0.8, -1.0, 0.0));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.004);
    for (int s = 0; s < 4; ++s) {
        std::vector<double> y = sigref::modelCurve(50, 18.0 + 5 * s, 1.2 + 0.3 * s, 0.1 * s, 0.5 + s, -1.0, 0.0);
        for (double& v : y) v += noise(rng);
        all.push_back(y);
    }
    std::vector<double> flat(30);
    for (double& v : flat) v = 0.1 + noise(rng);
    all.push_back(flat);
    return all;
}

TEST(CurveFit, CurveNamesAndTableAccess)
{
    EXPECT_EQ(CurveFit::curveCount(), 12u);
    EXPECT_EQ(CurveFit::version(), 1);
    EXPECT_STREQ(CurveFit::curveName(0), "SOURCE_DATA_Y");
    EXPECT_STREQ(CurveFit::curveName(6), "WITH_BASELINE");
    EXPECT_STREQ(CurveFit::curveName(11), "FIT_QUALITY");
    EXPECT_EQ(CurveFit::curveName(12), nullptr);

    CurveFit fit;
    EXPECT_FALSE(fit.setPointCount(0));
    double out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(fit.setSourceData(out));  // no table yet
    ASSERT_TRUE(fit.setPointCount(3));
    fit.setValue(1, 12, 5.0);  // column above 11: nothing
    fit.setValue(3, 0, 5.0);   // point beyond N: nothing
    fit.setValue(1, 4, 5.0);
    EXPECT_EQ(fit.getValue(1, 4), 5.0);
    EXPECT_TRUE(fit.getCurve(12, out, 4));
    EXPECT_EQ(out[0], CurveFit::kUnset);
    EXPECT_EQ(out[3], 0.0);  // beyond N
    EXPECT_FALSE(fit.getCurve(0, out, 0));
    EXPECT_FALSE(fit.getCurve(0, nullptr, 3));
    EXPECT_FALSE(fit.setSourceData(nullptr));
}

TEST(CurveFit, SourceValuesAreFlooredAndResetResults)
{
    CurveFit fit;
    const std::vector<double> tiny = {1e-7, 0.0, -3.0, 1e-5};
    load(fit, tiny);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(fit.getValue(p, CurveFit::SOURCE_DATA_Y), 1e-5);
        EXPECT_DOUBLE_EQ(fit.getValue(p, CurveFit::BASELINE_TREND_LOG), -5.0);
    }
    fit.estimateBaseline();
    EXPECT_NE(fit.getBaselineSlope(), CurveFit::kUnset);
    fit.setValue(2, CurveFit::MODEL_DATA, 3.0);
    fit.setValue(2, CurveFit::SOURCE_DATA_Y, 2.0);
    EXPECT_EQ(fit.getBaselineSlope(), CurveFit::kUnset);
    EXPECT_EQ(fit.getFitQuality(), CurveFit::kUnset);
    EXPECT_FALSE(fit.getSignalFound());
    EXPECT_EQ(fit.getValue(2, CurveFit::MODEL_DATA), 0.0);
    EXPECT_DOUBLE_EQ(fit.getValue(2, CurveFit::BASELINE_TREND_LOG), std::log10(2.0));

    fit.setValue(0, CurveFit::RATE, 7.0);
    fit.setValue(0, CurveFit::FIT_QUALITY, 7.0);
    fit.clearCurves(false);
    EXPECT_EQ(fit.getValue(0, CurveFit::RATE), 0.0);
    EXPECT_EQ(fit.getValue(0, CurveFit::FIT_QUALITY), 0.0);
    EXPECT_EQ(fit.getValue(2, CurveFit::SOURCE_DATA_Y), 2.0);
    fit.clearCurves(true);
    EXPECT_EQ(fit.getValue(2, CurveFit::SOURCE_DATA_Y), 0.0);
}

TEST(CurveFit, FlatSeriesFitsTheBaselineAlone)
{
    CurveFit fit;
    load(fit, std::vector<double>(30, 0.2));
    fit.estimateBaseline();
    EXPECT_FALSE(fit.getSignalFound());
    EXPECT_EQ(fit.gridFit(), 0);
    EXPECT_EQ(fit.getAmplitude(), 0.0);
    EXPECT_EQ(fit.getWidth(), 1.0);
    EXPECT_EQ(fit.getMidpoint(), 0.0);
    fit.computeCurves();
    for (uint32_t p = 0; p < 30; ++p) EXPECT_NEAR(fit.getValue(p, CurveFit::WITH_BASELINE), 0.2, 1e-12);
}

TEST(CurveFit, BaselineDetection)
{
    // Log curve 0 1 0 1 0 1 0 1 0 4 8 12 16 20. The straight-line fit over the
    // leading k points (r squared, k = 3..13): 0 .2 0 .0857 0 .0476 0 .2282
    // .4048 .5202 .6045; over k = 4..12 the minimum is 0 and the maximum
    // .5202, so the threshold is .0520, and the last k whose r squared is
    // below it and below that of k - 1 is 9.
    const double logs[] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 4, 8, 12, 16, 20};
    std::vector<double> y;
    for (double l : logs) y.push_back(std::pow(10.0, l));
    CurveFit fit;
    load(fit, y);
    fit.estimateBaseline();
    EXPECT_EQ(fit.getBaselineEnd(), 9);
    // The line over the first nine points is flat (slope 0, intercept 4/9);
    // its last point, 1, lies within three deviations of 10^(4/9), so the
    // baseline is taken as flat at the mean of the logs.
    EXPECT_EQ(fit.getBaselineSlope(), 0.0);
    EXPECT_DOUBLE_EQ(fit.getBaselineIntercept(), 4.0 / 9.0);
    EXPECT_DOUBLE_EQ(fit.getAmplitudeEstimate(), 1e20 - std::pow(10.0, 4.0 / 9.0));
    EXPECT_TRUE(fit.getSignalFound());

    // A given end beyond N is cut to N; two points or fewer give the mean
    // of their logs.
    fit.resetResults();
    fit.setBaselineEnd(80);
    fit.estimateBaseline();
    EXPECT_EQ(fit.getBaselineEnd(), 14);
    fit.resetResults();
    fit.setBaselineEnd(2);
    fit.estimateBaseline();
    EXPECT_EQ(fit.getBaselineSlope(), 0.0);
    EXPECT_DOUBLE_EQ(fit.getBaselineIntercept(), 0.5);

    // No end to be found in a straight line: the whole series is the baseline.
    std::vector<double> line;
    for (int i = 1; i <= 12; ++i) line.push_back(std::pow(10.0, i));
    CurveFit straight;
    load(straight, line);
    straight.estimateBaseline();
    EXPECT_EQ(straight.getBaselineEnd(), 12);
    EXPECT_EQ(straight.getBaselineSlope(), 1.0);
    EXPECT_EQ(straight.getBaselineIntercept(), 0.0);
    EXPECT_EQ(straight.getAmplitudeEstimate(), 0.0);
    EXPECT_FALSE(straight.getSignalFound());
}

TEST(CurveFit, GridFitIsTheSearchAsWalkedStepByStep)
{
    for (const auto& y : sampleSeries()) {
        CurveFit fit;
        load(fit, y);
        fit.estimateBaseline();
        if (!fit.getSignalFound()) continue;
        const sigref::Problem problem = sigref::problemOf(fit);
        const sigref::GridResult ref = sigref::gridSearch(problem);
        EXPECT_EQ(fit.gridFit(), ref.count);
        EXPECT_EQ(fit.getFitQuality(), ref.quality);
        EXPECT_EQ(fit.getMidpoint(), ref.x0);
        EXPECT_EQ(fit.getAsymmetry(), ref.a);
        EXPECT_EQ(fit.getWidth(), ref.w);
        EXPECT_EQ(fit.getAmplitude(), problem.amplitude);
        EXPECT_EQ(fit.getGridSteps(), 8u);
        // And the engine's error agrees with the plain one anywhere.
        const double dw = 1.0 / (0.03 * 0.01);
        for (double x0 : {0.0, 3.5, 20.0, 53.9})
            for (double a : {0.0, 0.3, 1.7})
                for (double w : {0.5, 1.0, 4.2})
                    EXPECT_EQ(fit.weightedError(x0, w, a, dw), sigref::weightedError(problem, x0, w, a, dw));
    }
}

TEST(CurveFit, KnownParametersAreFoundWithinTheGridResolution)
{
    const double x0 = 22.3, w = 1.6, a = 0.15;
    CurveFit fit;
    load(fit, sigref::modelCurve(50, x0, w, a, 1.0, -1.0, 0.0));
    const int32_t evaluations = fit.autoFit();
    ASSERT_GT(evaluations, 0);
    ASSERT_TRUE(fit.getSignalFound());

    // The search the final fit walked, with the baseline it settled on.
    const sigref::GridResult ref = sigref::gridSearch(sigref::problemOf(fit));
    EXPECT_EQ(evaluations, ref.count);
    double smallest = CurveFit::kUnset;
    for (const auto& e : ref.walked) smallest = std::min(smallest, e.e);
    EXPECT_EQ(fit.getFitQuality(), smallest);

    EXPECT_LT(ref.x0Step, 0.1);
    EXPECT_LE(std::fabs(fit.getMidpoint() - x0), ref.x0Step);
    EXPECT_LE(std::fabs(fit.getWidth() - w), ref.wStep);
    EXPECT_LE(std::fabs(fit.getAsymmetry() - a), ref.aStep);
    EXPECT_NEAR(fit.getAmplitude(), 1.0, 1e-3);
    EXPECT_NEAR(fit.getBaselineIntercept(), -1.0, 1e-4);
}

TEST(CurveFit, AutoFitEqualsEveryTrialRunInFull)
{
    for (const auto& y : sampleSeries()) {
        CurveFit fast, full;
        load(fast, y);
        load(full, y);
        const int32_t result = fast.autoFit();
        EXPECT_EQ(result, sigref::autoFit(full));
        EXPECT_EQ(fast.getFitCount(), 1u);
        EXPECT_EQ(fast.getFitQuality(), full.getFitQuality());
        EXPECT_EQ(fast.getAmplitudeEstimate(), full.getAmplitudeEstimate());
        EXPECT_EQ(fast.getAsymmetry(), full.getAsymmetry());
        EXPECT_EQ(fast.getWidth(), full.getWidth());
        EXPECT_EQ(fast.getMidpoint(), full.getMidpoint());
        EXPECT_EQ(fast.getAmplitude(), full.getAmplitude());
        EXPECT_EQ(fast.getBaselineIntercept(), full.getBaselineIntercept());
        EXPECT_EQ(fast.getBaselineSlope(), full.getBaselineSlope());
        EXPECT_EQ(fast.getBaselineEnd(), full.getBaselineEnd());
        EXPECT_EQ(fast.getSignalFound(), full.getSignalFound());
        EXPECT_EQ(fast.getGridSteps(), full.getGridSteps());
    }
}

TEST(CurveFit, AnEngineReusedAcrossSeriesFitsAsAFreshOne)
{
    // The engine keeps the rates of grid models between fits; series of
    // other lengths and other data must not see stale ones.
    CurveFit reused;
    for (const auto& y : sampleSeries()) {
        CurveFit fresh;
        load(fresh, y);
        load(reused, y);
        EXPECT_EQ(reused.autoFit(), fresh.autoFit());
        EXPECT_EQ(reused.getFitQuality(), fresh.getFitQuality());
        EXPECT_EQ(reused.getMidpoint(), fresh.getMidpoint());
        EXPECT_EQ(reused.getWidth(), fresh.getWidth());
        EXPECT_EQ(reused.getAsymmetry(), fresh.getAsymmetry());
        EXPECT_EQ(reused.getAmplitude(), fresh.getAmplitude());
    }
}

TEST(CurveFit, ComputeCurvesFollowsTheFittedModel)
{
    const auto y = sigref::modelCurve(50, 22.3, 1.6, 0.15, 1.0, -1.0, 0.0);
    CurveFit fit;
    load(fit, y);
    ASSERT_GT(fit.autoFit(), 0);
    ASSERT_TRUE(fit.computeCurves());
    const auto model = sigref::modelCurve(50, fit.getMidpoint(), fit.getWidth(), fit.getAsymmetry(),
                                          fit.getAmplitude(), fit.getBaselineIntercept(), fit.getBaselineSlope());
    double quality = 0.0;
    for (uint32_t p = 0; p < 50; ++p) {
        EXPECT_NEAR(fit.getValue(p, CurveFit::WITH_BASELINE), model[p], 1e-12);
        EXPECT_NEAR(fit.getValue(p, CurveFit::WITH_BASELINE), y[p], 0.02);
        const double rate = fit.getValue(p, CurveFit::RATE);
        EXPECT_GE(rate, 1.0);
        EXPECT_LE(rate, 2.0);
        EXPECT_EQ(fit.getValue(p, CurveFit::EFFICIENCY), 0.5 * rate);
        EXPECT_EQ(fit.getValue(p, CurveFit::PERFECT_AMPL),
                  fit.getValue(0, CurveFit::PREDICTED) * std::pow(2.0, double(p)));
        const double weight = 1.0 / (0.03 * std::max(y[p], 0.01));
        EXPECT_DOUBLE_EQ(fit.getValue(p, CurveFit::WEIGHTING), weight);
        quality += fit.getValue(p, CurveFit::FIT_QUALITY);
    }
    EXPECT_NEAR(fit.getValue(49, CurveFit::PREDICTED), fit.getAmplitude(), 1e-12);
    EXPECT_EQ(fit.getFitQuality(), quality);

    // Nothing to fit: a quality of exactly 0 leaves the results unset.
    CurveFit exact;
    load(exact, std::vector<double>(10, 0.5));
    exact.setAmplitude(0.0);
    EXPECT_FALSE(exact.computeCurves());
    EXPECT_EQ(exact.getFitQuality(), CurveFit::kUnset);
    EXPECT_EQ(exact.getBaselineSlope(), CurveFit::kUnset);
}

TEST(CurveFit, TooFewPointsFailTheGridFit)
{
    CurveFit fit;
    load(fit, {0.3});
    fit.setGridSteps(0);
    fit.setGridPasses(0);
    fit.setRelativeNoise(0.0);
    fit.setNoiseFloor(0.0);
    EXPECT_EQ(fit.gridFit(), -1);
    EXPECT_EQ(fit.getGridSteps(), 8u);
    EXPECT_EQ(fit.getGridPasses(), 8u);
    EXPECT_EQ(fit.getRelativeNoise(), 0.03);
    EXPECT_EQ(fit.getNoiseFloor(), 0.01);
    EXPECT_EQ(fit.autoFit(), -1);
    EXPECT_EQ(fit.getFitCount(), 1u);
}

}  // namespace

namespace {

// The series whose logs are given.
std::vector<double> fromLogs(const std::vector<double>& logs)
{
    std::vector<double> y;
    for (double l : logs) y.push_back(std::pow(10.0, l));
    return y;
}

// The sample standard deviation of four values, as the baseline tests take it:
// sqrt((n sum r^2 - (sum r)^2) / (n (n - 1))).
double deviationOfFour(const double (&r)[4])
{
    double s = 0.0, s2 = 0.0;
    for (double x : r) {
        s += x;
        s2 += x * x;
    }
    return std::sqrt((4.0 * s2 - s * s) / 12.0);
}

}  // namespace

TEST(CurveFit, BaselineIsFlatWithinThreeDeviationsOfItsLastPoint)
{
    // Logs over the baseline (4 points): c i + e(i) with e = d (1, -1, -1, 1),
    // which has no part along 1 or i, so the line through the logs has
    // slope c and intercept 0 exactly. Residuals r(i) = 10^(c i + e(i)) -
    // 10^(c i); the last point lies |10^(4c + d) - 10^0| above the line's
    // start. With d = 0.05:
    //   c = 0.029: |10^0.166 - 1| = 0.46555, sd = 0.15838, ratio 2.94: flat;
    //   c = 0.031: |10^0.174 - 1| = 0.49279, sd = 0.16035, ratio 3.07: sloped.
    const double d = 0.05;
    struct Case {
        double c;
        bool flat;
    } cases[] = {{0.029, true}, {0.031, false}};
    for (const Case& k : cases) {
        const double c = k.c;
        const double r[4] = {std::pow(10.0, c + d) - std::pow(10.0, c), std::pow(10.0, 2 * c - d) - std::pow(10.0, 2 * c),
                             std::pow(10.0, 3 * c - d) - std::pow(10.0, 3 * c),
                             std::pow(10.0, 4 * c + d) - std::pow(10.0, 4 * c)};
        const double ratio = (std::pow(10.0, 4 * c + d) - 1.0) / deviationOfFour(r);
        ASSERT_EQ(ratio <= 3.0, k.flat) << ratio;  // the hand numbers above
        ASSERT_NEAR(ratio, k.flat ? 2.94 : 3.07, 0.01);

        CurveFit fit;
        load(fit, fromLogs({c + d, 2 * c - d, 3 * c - d, 4 * c + d, 1.0, 1.0}));
        fit.setBaselineEnd(4);
        fit.estimateBaseline();
        EXPECT_EQ(fit.getBaselineEnd(), 4);
        if (k.flat) {
            // Flat: slope 0 and the mean of the four logs, 10 c / 4.
            EXPECT_EQ(fit.getBaselineSlope(), 0.0) << c;
            EXPECT_NEAR(fit.getBaselineIntercept(), 2.5 * c, 1e-12) << c;
        } else {
            EXPECT_NEAR(fit.getBaselineSlope(), c, 1e-12) << c;
            EXPECT_NEAR(fit.getBaselineIntercept(), 0.0, 1e-12) << c;
        }
    }
}

TEST(CurveFit, SignalIsFoundAboveFiveDeviationsOfTheBaseline)
{
    // Baseline logs d (1, -1, -1, 1), d = 0.05: the line is flat at 0 (slope
    // 0, intercept 0), residuals a = 10^d - 1 twice and b = 10^-d - 1
    // twice, so sd = sqrt((4 (2a^2 + 2b^2) - (2a + 2b)^2) / 12) = (a - b) / sqrt(3)
    // = 0.13323. The amplitude estimate is 10^L(N) - 10^0; the last point is
    // put at 4.9 and at 5.1 deviations above the baseline.
    const double d = 0.05;
    const double a = std::pow(10.0, d) - 1.0, b = std::pow(10.0, -d) - 1.0;
    const double sd = (a - b) / std::sqrt(3.0);
    ASSERT_NEAR(sd, 0.13323, 1e-5);
    struct Case {
        double deviations;
        bool signal;
    } cases[] = {{4.9, false}, {5.1, true}};
    for (const Case& k : cases) {
        CurveFit fit;
        load(fit, fromLogs({d, -d, -d, d, 0.0, std::log10(1.0 + k.deviations * sd)}));
        fit.setBaselineEnd(4);
        fit.estimateBaseline();
        EXPECT_EQ(fit.getBaselineSlope(), 0.0);
        EXPECT_NEAR(fit.getAmplitudeEstimate(), k.deviations * sd, 1e-12);
        EXPECT_EQ(fit.getSignalFound(), k.signal) << k.deviations;
    }
}
