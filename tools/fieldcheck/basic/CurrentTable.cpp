/*
 * Fits a least-squares line to the current table, maps a sense voltage or a current to a DAC code,
 * and writes the table as text. LinearFit accumulates plain sums over the chosen index range.
 * nearestEntry serves both FindVoltageIndex and the table branch of CurrentToDacCode. FixedText
 * and SingleText format numbers the same way in any locale, and CurrentTableText uses them to
 * write a header, one line per code and the fit. Nothing is kept between calls.
 */
#include "tools/fieldcheck/basic/CurrentTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fieldcheck {

std::array<double, 3> LinearFit(std::span<const float> x, std::span<const float> y, int16_t& start) {
    std::array<double, 3> out{0.0, 0.0, 0.0};
    // Two empty spans give n = -1, so the all-zero result comes back before any index is read.
    const long n = long(std::min(x.size(), y.size())) - 1;  // the last index used
    if (n < 0) return out;
    // The clamp leaves at least two points where the table allows it: with 256 entries n is 255,
    // so a start of 300 becomes 254. With a single entry the start becomes 0, count is 1 and D is
    // 0.
    if (start > n - 1) start = int16_t(std::max(n - 1, 0L));
    if (start < 0) start = 0;
    double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
    for (long i = start; i <= n; ++i) {
        const double xi = x[size_t(i)];
        const double yi = y[size_t(i)];
        sx += xi;
        sy += yi;
        sxy += xi * yi;
        sxx += xi * xi;
        syy += yi * yi;
    }
    const double count = double(n - start + 1);
    // D is zero when every x in the range is equal, which includes a range of one point.
    const double d = count * sxx - sx * sx;
    if (d == 0.0) return out;
    // Worked example: x = {0,1,2} and y = {1,3,5} give count 3, sx 3, sy 9, sxy 13, sxx 5 and D 6.
    // The slope is (39-27)/6 = 2 and the intercept is (45-39)/6 = 1.
    out[0] = (count * sxy - sx * sy) / d;
    out[1] = (sy * sxx - sx * sxy) / d;
    // A table whose currents do not spread has no correlation to speak of;
    // it stays 0 instead of a division by zero.
    const double q = (count * syy - sy * sy) * d;
    if (q > 0.0) out[2] = (count * sxy - sx * sy) / std::sqrt(q);
    return out;
}

namespace {

// The nearest entry to `value`: the best candidate at most 1 below and the
// best at most 1 above, the higher code winning equal distances on a side.
int nearestEntry(float value, std::span<const float> table) {
    // Starting both bests at 1 limits candidates to entries within 1 unit. If nothing qualifies,
    // both sides stay at 1, the below side wins and code 0 comes back.
    float bestBelow = 1.0f;
    float bestAbove = 1.0f;
    int below = 0;
    int above = 0;
    const int count = int(std::min<size_t>(table.size(), kCurrentTableSize));
    for (int code = 0; code < count; ++code) {
        const float d = value - table[size_t(code)];
        // An exact match (d = 0) qualifies on both sides. Because of <=, a later, higher code
        // replaces an earlier one at the same distance.
        if (d >= 0.0f && d <= bestBelow) {
            bestBelow = d;
            below = code;
        }
        if (d <= 0.0f && -d <= bestAbove) {
            bestAbove = -d;
            above = code;
        }
    }
    // Example: value 2.5, entry 3 = 2.0 and entry 4 = 2.7 give bestBelow 0.5 and bestAbove 0.2, so
    // code 4 is chosen.
    return bestBelow <= bestAbove ? below : above;
}

}  // namespace

int16_t FindVoltageIndex(float v, std::span<const float> tableVoltage) {
    return int16_t(nearestEntry(v, tableVoltage));
}

uint8_t CurrentToDacCode(float& current, float maxLedCurrent, bool linearOnly,
                         std::span<const float> tableCurrent) {
    if (current < 0.0f) current = 0.0f;
    const float scaled = current * 255.0f / maxLedCurrent;
    // The negated test also sends NaN to 255 (0/0 when both the current and the maximum are 0).
    // Because it runs before the mode is chosen, the table lookup also gives 255 at or above the
    // maximum. Example: 51 mA of 51 gives 255.5 > 255.
    if (!(double(scaled) + 0.5 <= 255.0)) return 255;  // also a zero maximum
    // The table is searched with the current in mA, not with the scaled value.
    if (!linearOnly) return uint8_t(nearestEntry(current, tableCurrent));
    // Rounded half to even, as the default rounding mode does.
    const double code = std::nearbyint(std::fabs(double(scaled) + 0.45));
    // Example with a 51 mA maximum: 10 mA scales to 50.0, and 50.45 rounds to 50; 10.2 mA scales
    // to 51.0 and gives 51.
    return uint8_t(std::clamp(code, 0.0, 255.0));
}

std::string FixedText(double value, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    // A negative value that rounds to zero loses its sign: -0.00004 with 4 decimals prints
    // "-0.0000", which contains only '-', '0' and '.', and becomes "0.0000".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string SingleText(float value) {
    char buf[64];
    // General format with precision 7 behaves like %.7g, so trailing zeros and a bare decimal
    // point are dropped.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    std::string s(buf, r.ptr);
    if (s == "-0") s = "0";
    return s;
}

std::string CurrentTableText(std::span<const float> voltage, std::span<const float> setCurrent,
                             const std::array<double, 3>& fit) {
    std::string out;
    out.reserve(260 * 32);
    out += "index\tmeas V\tset curr.\r\n";
    // All 256 code lines are written whatever the span lengths; a code past the end of a span is
    // written as 0.
    for (int code = 0; code < kCurrentTableSize; ++code) {
        const float v = size_t(code) < voltage.size() ? voltage[size_t(code)] : 0.0f;
        const float i = size_t(code) < setCurrent.size() ? setCurrent[size_t(code)] : 0.0f;
        out += std::to_string(code);
        out += '\t';
        out += FixedText(v, 6);
        out += '\t';
        out += SingleText(i);
        out += "\r\n";
    }
    out += "m\tb\tcorrelation\r\n";
    out += FixedText(fit[0], 4) + '\t' + FixedText(fit[1], 4) + '\t' + FixedText(fit[2], 6) + "\r\n";
    return out;
}

}  // namespace fieldcheck
