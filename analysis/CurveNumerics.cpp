#include "analysis/CurveNumerics.h"

#include <cmath>
#include <vector>

double findCrossing(const double* v, double t, int32_t from, int32_t to, int32_t direction)
{
    const int32_t step = from <= to ? 1 : -1;
    const int32_t end = to + step;
    if (direction == 0) direction = t > v[from] ? 1 : -1;
    if (step < 0) direction = -direction;

    int32_t i = from;
    if (direction > 0) {
        while (i != end && v[i] >= t) i += step;
        while (i != end && v[i] <= t) i += step;
    } else {
        while (i != end && v[i] <= t) i += step;
        while (i != end && v[i] >= t) i += step;
    }
    if (i == end) return -1.0;
    if (v[i] == t) return i;
    // The scan always passes at least one read on the far side of t before it
    // stops, so the neighbour it came from lies inside the range.
    if (step > 0) return (i - 1) + (t - v[i - 1]) / (v[i] - v[i - 1]);
    return i + (t - v[i]) / (v[i + 1] - v[i]);
}

void movingAverage(double* v, int32_t n, int32_t from, int32_t to, float w)
{
    if (w <= 1.0f || n <= 0 || from > to) return;
    const float h = (w - 1.0f) * 0.5f;
    auto at = [&](int64_t j) { return v[j < 0 ? 0 : (j >= n ? n - 1 : j)]; };

    std::vector<double> out(static_cast<size_t>(to - from + 1));
    for (int32_t i = from; i <= to; ++i) {
        const float lo = static_cast<float>(i) - h;
        const float hi = static_cast<float>(i) + h;
        const double dlo = lo, dhi = hi;
        const int64_t first = static_cast<int64_t>(std::floor(dlo));
        const int64_t last = static_cast<int64_t>(std::ceil(dhi));
        double sum = 0.0;
        for (int64_t j = first; j <= last; ++j) {
            const double dj = static_cast<double>(j);
            if (dj < dlo) {
                const double weight = (dj + 1.0) - dlo;
                const double value = at(j) + (dlo - dj) * (at(j + 1) - at(j));
                sum += weight * value;
            } else if (dj > dhi) {
                const double weight = dhi - (dj - 1.0);
                const double value = at(j - 1) + (dhi - (dj - 1.0)) * (at(j) - at(j - 1));
                sum += weight * value;
            } else {
                sum += at(j);
            }
        }
        out[static_cast<size_t>(i - from)] = sum / static_cast<double>(w);
    }
    for (int32_t i = from; i <= to; ++i) v[i] = out[static_cast<size_t>(i - from)];
}

void indexRegression(const double* y, int32_t from, int32_t to, double& r, double& slope, double& intercept)
{
    double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0, sxy = 0.0;
    for (int32_t i = from; i <= to; ++i) {
        const double x = i;
        sx += x;
        sxx += x * x;
        sy += y[i];
        syy += y[i] * y[i];
        sxy += x * y[i];
    }
    const double n = static_cast<double>(to) - from + 1;
    const double num = n * sxy - sx * sy;
    const double d = n * sxx - sx * sx;
    // A constant series can leave n*Syy - Sy^2 a hair below zero; its root
    // is then taken as 0 rather than NaN.
    const double qq = (n * syy - sy * sy) * d;
    const double q = qq > 0.0 ? std::sqrt(qq) : 0.0;
    r = q == 0.0 ? 0.0 : num / q;
    if (d == 0.0) {
        slope = 0.0;
        intercept = 0.0;
    } else {
        slope = num / d;
        intercept = (sxx * sy - sxy * sx) / d;
    }
}

void seriesStats(const double* x, int32_t n, double& mean, double& minimum, double& maximum, double& sd)
{
    if (n <= 0) {
        mean = minimum = maximum = sd = 0.0;
        return;
    }
    double sum = 0.0, sumSq = 0.0;
    minimum = maximum = x[0];
    for (int32_t i = 0; i < n; ++i) {
        sum += x[i];
        sumSq += x[i] * x[i];
        if (x[i] < minimum) minimum = x[i];
        if (x[i] > maximum) maximum = x[i];
    }
    mean = sum / n;
    const double variance = sumSq / n - mean * mean;
    sd = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

double blockSecondDifference(const double* v, int32_t n, int32_t i)
{
    auto at = [&](int64_t j) { return v[j < 0 ? 0 : (j >= n ? n - 1 : j)]; };
    const int64_t c = i;
    return (at(c - 5) + at(c - 4) + at(c - 3) - 2.0 * (at(c - 2) + at(c - 1) + at(c)) + at(c + 1) + at(c + 2) +
            at(c + 3)) /
           27.0;
}

void trendFitRange(const double* v, int32_t n, int32_t& from, int32_t& to)
{
    int32_t p = 0;
    if (n > 0) {
        double best = blockSecondDifference(v, n, 0);
        for (int32_t i = 1; i < n; ++i) {
            const double d = blockSecondDifference(v, n, i);
            if (d > best) {
                best = d;
                p = i;
            }
        }
    }
    from = static_cast<int32_t>(p * 0.1);
    to = static_cast<int32_t>(p * 0.8);
    if (to > from + 15) to = from + 15;
    if (to - from < 7) from = to = -1;
}

void clampRange(double* v, int32_t from, int32_t to, double low, double high)
{
    for (int32_t i = from; i <= to; ++i) {
        if (v[i] < low) v[i] = low;
        if (v[i] > high) v[i] = high;
    }
}

void argMinMax(const double* v, int32_t from, int32_t to, int32_t& iMin, int32_t& iMax)
{
    iMin = iMax = from;
    for (int32_t i = from + 1; i <= to; ++i) {
        if (v[i] < v[iMin]) iMin = i;
        if (v[i] > v[iMax]) iMax = i;
    }
}
