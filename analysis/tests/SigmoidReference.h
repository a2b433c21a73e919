// A plain transcription of the sigmoid model and its grid search, written
// for clarity rather than speed: every evaluation calls the exponential for
// every point. The engine must give bit-identical results.
#pragma once

#include "analysis/CurveFit.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sigref {

// Answers 0 whenever either operand is zero, so a zero divisor gives 0 instead of infinity or NaN:
// safeDivide(1, 0) is 0, and so is safeDivide(0, 0).
inline double safeDivide(double a, double b) { return (a == 0.0 || b == 0.0) ? 0.0 : a / b; }

// Inputs of the error function copied out of a CurveFit: the point values, the log10 baseline
// line, the amplitude estimate and the two noise parameters.
struct Problem {
    std::vector<double> y;  // source values (already at least 1e-5)
    double intercept = 0.0, slope = 0.0, amplitude = 0.0;
    double relativeNoise = 0.03, noiseFloor = 0.01;
};

inline Problem problemOf(const CurveFit& fit)
{
    Problem p;
    // y[k] holds point k, which the model evaluates at position k + 1.
    for (uint32_t i = 0; i < fit.getPointCount(); ++i) p.y.push_back(fit.getValue(i, CurveFit::SOURCE_DATA_Y));
    p.intercept = fit.getBaselineIntercept();
    p.slope = fit.getBaselineSlope();
    p.amplitude = fit.getAmplitudeEstimate();
    p.relativeNoise = fit.getRelativeNoise();
    p.noiseFloor = fit.getNoiseFloor();
    return p;
}

// The model's weighted squared error, point by point.
inline double weightedError(const Problem& p, double x0, double w, double a, double defaultWeight)
{
    const size_t n = p.y.size();
    std::vector<double> g(n);
    double product = 1.0;
    for (size_t k = 0; k < n; ++k) {
        const double i = double(k + 1);
        // The width stays w up to the midpoint x0 and then grows by a per unit beyond it, so a
        // sets the curve's asymmetry.
        const double s = i < x0 ? w : w + a * (i - x0);
        // For s > 0 each factor lies strictly between 1 and 2, and equals 1.5 at i == x0; a zero
        // width gives 0, which zeroes the product.
        g[k] = s != 0.0 ? 2.0 - 1.0 / (1.0 + std::exp(-(i - x0) / s)) : 0.0;
        product *= g[k];
    }
    // The scale makes the running product reach the amplitude estimate at the last point: with n =
    // 2, g = {1.5, 1.5} and amplitude 4.5, product is 2.25, scale is 2, and amp comes out as 3 and
    // then 4.5.
    const double scale = safeDivide(p.amplitude, product);
    double amp = 0.0, e = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double i = double(k + 1);
        amp = k == 0 ? g[0] * scale : amp * g[k];
        const double baseline = std::pow(10.0, p.intercept + p.slope * i);
        const double r = p.y[k] - baseline;
        // A residual at or above the noise floor is weighted as a relative error: with
        // relativeNoise 0.03 and r = 0.5 the weight is 1 / 0.015, about 66.7; smaller residuals
        // take defaultWeight.
        const double weight = r >= p.noiseFloor ? safeDivide(1.0, p.relativeNoise * r) : defaultWeight;
        const double d = (baseline + amp - p.y[k]) * weight;
        e += d * d;
    }
    return e;
}

struct Evaluation {
    double x0, a, w, e;
    uint32_t pass;
};

struct GridResult {
    int32_t count = 0;
    // Best error starts at CurveFit::kUnset, and an evaluation replaces it only when strictly
    // smaller, so among equal errors the earliest one wins.
    double quality = CurveFit::kUnset, x0 = 0.0, a = 0.0, w = 0.0;
    std::vector<Evaluation> walked;
    // Grid spacing of each parameter in the last pass.
    double x0Step = 0.0, aStep = 0.0, wStep = 0.0;
};

// The search with signal present, eight passes.
inline GridResult gridSearch(const Problem& p, uint32_t passes = 8)
{
    GridResult g;
    // Default weight is the weight a residual exactly at the noise floor would get: with the
    // defaults 0.03 and 0.01 it is about 3333.3.
    const double dw = safeDivide(1.0, p.relativeNoise * p.noiseFloor);
    // The first pass tries midpoints from 0 to the point count plus 4.
    const double span = double(p.y.size()) + 4.0;
    double x0Lo = 0, x0Hi = span, aLo = 0, aHi = 0.5, wLo = 1, wHi = 2;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // Pass 0 splits each range into 10 steps (11 values per axis); later passes use 8 steps (9
        // values).
        const uint32_t n = pass == 0 ? 10 : 8;
        const double x0R = x0Hi - x0Lo, aR = aHi - aLo, wR = wHi - wLo;
        g.x0Step = x0R / n;
        g.aStep = aR / n;
        g.wStep = wR / n;
        double prevX0 = CurveFit::kUnset;
        for (uint32_t i = 0; i <= n; ++i) {
            const double x0 = x0Lo + safeDivide(i * x0R, n);
            double bestX0 = CurveFit::kUnset, prevA = CurveFit::kUnset;
            for (uint32_t j = 0; j <= n; ++j) {
                const double a = aLo + safeDivide(j * aR, n);
                double bestA = CurveFit::kUnset, prevE = 0.0;
                int rises = 0;
                for (uint32_t k = 0; k <= n; ++k) {
                    const double w = wLo + safeDivide(k * wR, n);
                    const double e = weightedError(p, x0, w, a, dw);
                    ++g.count;
                    g.walked.push_back({x0, a, w, e, pass});
                    if (e < bestA) bestA = e;
                    if (e < g.quality) {
                        g.quality = e;
                        g.x0 = x0;
                        g.a = a;
                        g.w = w;
                    }
                    // The width walk stops after two rises in a row, and any non-rise resets the
                    // count: errors 5, 4, 6, 7 stop at 7, while 5, 6, 4, 7 run on.
                    if (k > 0 && e > prevE) {
                        if (++rises == 2) break;
                    } else {
                        rises = 0;
                    }
                    prevE = e;
                }
                if (bestA < bestX0) bestX0 = bestA;
                // The asymmetry walk stops at the first value whose best error is above the
                // previous one's, and the midpoint walk below does the same.
                if (j > 0 && bestA > prevA) break;
                prevA = bestA;
            }
            if (i > 0 && bestX0 > prevX0) break;
            prevX0 = bestX0;
        }
        // After pass 0 the midpoint window is centred on the best midpoint at ±10 % of span; a and
        // w get fixed windows that are wider than pass 0's.
        if (pass == 0) {
            x0Lo = g.x0 - 0.1 * span;
            x0Hi = g.x0 + 0.1 * span;
            aLo = 0;
            aHi = 2;
            wLo = 1;
            wHi = 5;
        } else {
            // Each later pass narrows a range to 2/3.5 of its old width around the best value; a
            // midpoint range of 8.8 becomes about 5.03.
            x0Lo = g.x0 - x0R / 3.5;
            x0Hi = g.x0 + x0R / 3.5;
            aLo = g.a - aR / 3.5;
            aHi = g.a + aR / 3.5;
            wLo = g.w - wR / 3.5;
            wHi = g.w + wR / 3.5;
        }
        // Only lower bounds are clamped, and a clamp shrinks the window; with a ≥ 0 and w ≥ 0.5
        // every width s is positive.
        if (x0Lo < 0) x0Lo = 0;
        if (aLo < 0) aLo = 0;
        if (wLo < 0.5) wLo = 0.5;
    }
    return g;
}

// The automatic fit step by step, with every trial run (the engine skips the
// ones that repeat an earlier trial).
inline int32_t autoFit(CurveFit& fit)
{
    fit.resetResults();
    fit.setBaselineEnd(-1);
    fit.estimateBaseline();
    fit.gridFit();
    double best = fit.getFitQuality();
    const uint32_t b = uint32_t(fit.getBaselineEnd());
    int32_t bestEnd = int32_t(b);
    // For a default end b ≥ 1, t is b / 8 rounded up and trials is 1 + (b - 1) / t: b = 20 gives t
    // = 3 and seven trials, at ends 20, 17, 14, 11, 8, 5 and 2.
    const uint32_t t = ((b - 1) >> 3) + 1;
    const uint32_t trials = 1 + (b - 1) / t;
    fit.resetResults();
    fit.setBaselineEnd(int32_t(b));
    fit.estimateBaseline();
    for (uint32_t u = 0; u < trials; ++u) {
        fit.gridFit();
        // A trial must be strictly better to win, so a tie keeps the default end's fit.
        if (fit.getFitQuality() < best) {
            best = fit.getFitQuality();
            bestEnd = fit.getBaselineEnd();
        }
        int32_t end = fit.getBaselineEnd() - int32_t(t);
        // Ends never fall below 1.
        fit.setBaselineEnd(end < 1 ? 1 : end);
        fit.resetResults();
        fit.estimateBaseline();
    }
    // Refits at the winning end, so the fit is left in that end's state, and answers that
    // gridFit's result.
    fit.resetResults();
    fit.setBaselineEnd(bestEnd);
    fit.estimateBaseline();
    return fit.gridFit();
}

// A model curve: baseline 10^(b0 + b1 i) plus the amplification of the
// given parameters.
inline std::vector<double> modelCurve(uint32_t n, double x0, double w, double a, double amplitude, double b0,
                                      double b1)
{
    std::vector<double> g(n), out(n);
    double product = 1.0;
    for (uint32_t k = 0; k < n; ++k) {
        const double i = k + 1;
        const double s = i < x0 ? w : w + a * (i - x0);
        g[k] = 2.0 - 1.0 / (1.0 + std::exp(-(i - x0) / s));
        product *= g[k];
    }
    double amp = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
        // amp at point k is the amplitude times g[0..k] over the whole product, so the last point
        // is its baseline plus exactly the amplitude.
        amp = k == 0 ? g[0] * amplitude / product : amp * g[k];
        out[k] = std::pow(10.0, b0 + b1 * (k + 1)) + amp;
    }
    return out;
}

}  // namespace sigref
