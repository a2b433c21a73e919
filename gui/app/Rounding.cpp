/*
 * Integer powers by repeated squaring and a decimal rounding built on them; RoundToMultiple takes
 * its 10^places scale from IntPower.
 */
#include "gui/app/Rounding.h"

#include <cmath>
#include <limits>

int64_t IntPower(int64_t base, int exponent) {
    if (exponent < 0) {
        // Negating INT_MIN would overflow, so its magnitude is capped at INT_MAX.
        const int magnitude = exponent == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -exponent;
        const int64_t denominator = IntPower(base, magnitude);
        return denominator == 0 ? 0 : 1 / denominator;
    }
    // Unsigned arithmetic: an overflowing power wraps instead of being undefined.
    uint64_t result = 1;
    uint64_t square = static_cast<uint64_t>(base);
    unsigned e = static_cast<unsigned>(exponent);
    while (e != 0) {
        if (e & 1u) result *= square;
        square *= square;
        e >>= 1;
    }
    return static_cast<int64_t>(result);
}

double IntPowerAsDouble(int64_t base, int exponent) {
    return static_cast<double>(IntPower(base, exponent));
}

double RoundToMultiple(double x, int step, int places) {
    // A places value above 18 would need 10^19, which is beyond int64_t.
    if (step < 1 || places < 0 || places > 18) return x;
    const int64_t p = IntPower(10, places);
    const double scaled = x * static_cast<double>(p);
    if (!(std::fabs(scaled) < 9.0e18)) return x;  // NaN or beyond the integer range
    const int64_t v = static_cast<int64_t>(scaled);
    const int64_t r = v % step;
    const double pd = static_cast<double>(p);
    if (r == 0) return static_cast<double>(v) / pd;
    // A negative x gives r <= 0 and always takes this branch: (-2.37, 5, 1) has v = -23 and r =
    // -3, so the result is -20 / 10 = -2.0.
    if (r <= step / 2) return static_cast<double>(v - r) / pd;
    return static_cast<double>(v + step - r) / pd;
}
