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

namespace {

// std::floor and std::ceil as integers, without a call for the values a
// window edge takes.
int64_t floorToInt(double x)
{
    if (!(x > -1e15 && x < 1e15)) return static_cast<int64_t>(std::floor(x));
    const int64_t t = static_cast<int64_t>(x);
    return static_cast<double>(t) > x ? t - 1 : t;
}

int64_t ceilToInt(double x)
{
    if (!(x > -1e15 && x < 1e15)) return static_cast<int64_t>(std::ceil(x));
    const int64_t t = static_cast<int64_t>(x);
    return static_cast<double>(t) < x ? t + 1 : t;
}

}  // namespace

void movingAverage(double* v, int32_t n, int32_t from, int32_t to, float w)
{
    if (w <= 1.0f || n <= 0 || from > to) return;
    const float h = (w - 1.0f) * 0.5f;
    auto at = [&](int64_t j) { return v[j < 0 ? 0 : (j >= n ? n - 1 : j)]; };

    // The averages go to a buffer kept per thread, so that smoothing every
    // curve of a plate allocates once, not once per curve.
    thread_local std::vector<double> out;
    if (out.size() < static_cast<size_t>(to - from + 1)) out.resize(static_cast<size_t>(to - from + 1));
    for (int32_t i = from; i <= to; ++i) {
        const float lo = static_cast<float>(i) - h;
        const float hi = static_cast<float>(i) + h;
        const double dlo = lo, dhi = hi;
        const int64_t first = floorToInt(dlo);
        const int64_t last = ceilToInt(dhi);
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

namespace {

// The extreme of v[from] .. v[to] that the loop `m = v[from]; for each
// later x: if (x before m) m = x` finds, with before(a, b) as a < b (Less)
// or a > b. The values are taken in four lanes that start from v[from], so
// that the compiler can take several at once: a NaN is never taken, and a
// NaN at v[from] stays in every lane, as in the loop. Equal values are equal
// bits except for zeros of either sign; a zero result is only right up to
// its sign.
template <bool Less>
double laneExtreme(const double* v, int32_t from, int32_t to)
{
    auto before = [](double a, double b) { return Less ? a < b : a > b; };
    double lane[4] = {v[from], v[from], v[from], v[from]};
    int32_t i = from + 1;
    for (; i + 3 <= to; i += 4)
        for (int k = 0; k < 4; ++k) lane[k] = before(v[i + k], lane[k]) ? v[i + k] : lane[k];
    double m = lane[0];
    for (int k = 1; k < 4; ++k) m = before(lane[k], m) ? lane[k] : m;
    for (; i <= to; ++i) m = before(v[i], m) ? v[i] : m;
    return m;
}

}  // namespace

double firstMinimum(const double* v, int32_t from, int32_t to)
{
    const double m = laneExtreme<true>(v, from, to);
    if (m != 0.0) return m;
    // A zero: the sign of the one the loop meets first.
    double z = v[from];
    for (int32_t i = from + 1; i <= to; ++i)
        if (v[i] < z) z = v[i];
    return z;
}

void argMinMax(const double* v, int32_t from, int32_t to, int32_t& iMin, int32_t& iMax)
{
    iMin = iMax = from;
    if (from >= to) return;
    // The first index holding the extreme: comparing for equality finds a
    // zero of either sign, as the loop keeps the first zero it meets. A NaN
    // extreme can only be v[from] itself.
    const double lo = laneExtreme<true>(v, from, to), hi = laneExtreme<false>(v, from, to);
    if (lo == lo)
        while (!(v[iMin] == lo)) ++iMin;
    if (hi == hi)
        while (!(v[iMax] == hi)) ++iMax;
}
