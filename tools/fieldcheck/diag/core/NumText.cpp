/*
 * Turns numbers into the window's scientific form and into the short text of a single float. Both
 * build on FormatNumber or std::to_chars.
 */
#include "tools/fieldcheck/diag/core/NumText.h"

#include "tools/fieldcheck/hw/Utilities.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fieldcheck {

std::string scientificText(double value, int decimals) {
    const std::string pattern = "0." + std::string(static_cast<std::size_t>(decimals), '0');
    // NaN and infinities skip the exponent split, because log10 would give no usable exponent for
    // them.
    if (!std::isfinite(value))
        return FormatNumber(value, pattern);
    // 0.005 gives floor(-2.30) = -3, so the mantissa is 5 → "5.00", and the result is "5.00E-03".
    int e = value == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    std::string m = FormatNumber(value / std::pow(10.0, e), pattern);
    // 9.996 with two decimals rounds to 10.00: one more in the exponent.
    if (std::fabs(std::atof(m.c_str())) >= 10.0) {
        ++e;
        m = FormatNumber(value / std::pow(10.0, e), pattern);
    }
    char exp[16];
    // %02d pads to two digits ("E-03"). Exponents past 99 print all of their digits.
    std::snprintf(exp, sizeof exp, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return m + exp;
}

std::string singleText(float value) {
    char buf[48];
    // General format with seven digits drops trailing zeros, as %g does.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    std::string s(buf, r.ptr);
    // "1e-05" -> "1E-05"
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

}  // namespace fieldcheck
