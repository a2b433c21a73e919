/*
 * Collects numeric helpers that take and return doubles. The three regression routines each
 * recompute the same one-pass sums through sumsOf. They share the kNoRegression sentinel for
 * missing input and return 0.0 for degenerate fits.
 */
#include "numerics/NumericRoutines.h"

#include <cmath>
#include <new>

// Values are 1-based; n = 3 gives {1, 2, 3}.
int32_t* indexVector(int32_t n) {
    if (n <= 0) return nullptr;
    int32_t* v = new (std::nothrow) int32_t[size_t(n)];
    if (!v) return nullptr;
    for (int32_t i = 0; i < n; ++i) v[i] = i + 1;
    return v;
}

double* zeroVector(int32_t n) {
    if (n <= 0) return nullptr;
    return new (std::nothrow) double[size_t(n)]();
}

// Both x / 0 and 0 / 0 give 0.0 instead of infinity or NaN.
double safeDivide(double a, double b) { return (a == 0.0 || b == 0.0) ? 0.0 : a / b; }

double absOf(double x) { return std::fabs(x); }

double squareOf(double x) { return x * x; }

double sumOf(const double* v, int32_t n) {
    if (!v || n <= 0) return 0.0;
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i];
    return s;
}

double pow10Of(double x) { return std::pow(10.0, x); }

double powerOf(double b, double e) { return b == 10.0 ? pow10Of(e) : std::pow(b, e); }

namespace {
struct Sums {
    double x = 0.0, y = 0.0, xy = 0.0, xx = 0.0, yy = 0.0;
};
// A single pass collects every sum the fits need, with each integer x converted to double.
Sums sumsOf(const int32_t* x, const double* y, int32_t n) {
    Sums s;
    for (int32_t i = 0; i < n; ++i) {
        const double xi = x[i];
        s.x += xi;
        s.y += y[i];
        s.xy += xi * y[i];
        s.xx += xi * xi;
        s.yy += y[i] * y[i];
    }
    return s;
}
}  // namespace

double slopeOf(const int32_t* x, const double* y, int32_t n) {
    if (!x || !y || n <= 0) return kNoRegression;
    const Sums s = sumsOf(x, y, n);
    // For x {1, 2, 3} and y {2, 4, 6}: n = 3, sum x = 6, sum y = 12, sum xy = 28 and sum xx = 14.
    // That gives a numerator of 84 - 72 = 12 and a denominator of 42 - 36 = 6, so the slope is 2.
    const double num = n * s.xy - s.x * s.y;
    const double den = n * s.xx - s.x * s.x;
    if (num == 0.0 || den == 0.0) return 0.0;
    return num / den;
}

double interceptOf(const int32_t* x, const double* y, double slope, int32_t n) {
    if (!x || !y || n <= 0) return kNoRegression;
    const Sums s = sumsOf(x, y, n);
    // With the same data and slope 2, the numerator is 12 - 12 = 0, so the intercept returns 0.0.
    const double num = s.y - slope * s.x;
    if (num == 0.0) return 0.0;
    return num / n;
}

double rSquaredOf(const int32_t* x, const double* y, int32_t n) {
    if (!x || !y || n <= 0) return kNoRegression;
    const Sums s = sumsOf(x, y, n);
    const double num = n * s.xy - s.x * s.y;
    const double root = std::sqrt((n * s.yy - s.y * s.y) * (n * s.xx - s.x * s.x));
    // The negated test also catches a NaN root, which arises when rounding makes the product under
    // sqrt negative.
    if (!(root > 0.0) || num == 0.0) return 0.0;
    const double r = num / root;
    return r * r;
}

// The floor of -4.0 equals log10(0.0001), so the result has no jump at the threshold.
double safeLog10(double x) { return x >= 0.0001 ? std::log10(x) : -4.0; }
