/*
 * Numeric and text helpers that the windows share. WaitSeconds spins on the clock seam and lets
 * the FieldCheck context yield. ArrayMean, StdDeviation and FindMinMax work over a prefix of an
 * acquired array. The rest give a floored remainder, bit text, hexadecimal text and a
 * digit-placeholder formatter. No function keeps state between calls, but ArrayMean and FindMinMax
 * may rewrite their count argument, so the caller sees the count actually used.
 */
#include "tools/fieldcheck/hw/Utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/Seams.h"

namespace fieldcheck {

void WaitSeconds(FieldCheck& fc, float seconds) {
    std::shared_ptr<kvui::Clock> clock = kvui::seams().clock;
    const int64_t start = clock->monotonicMs();
    const double limitMs = static_cast<double>(seconds) * 1000.0;
    // The deadline starts from the seam clock's monotonic reading at entry and is compared
    // strictly in milliseconds. The last lambda hands fc.yield to the wait so the windows keep
    // running while it polls.
    clock->waitUntil([&] { return static_cast<double>(clock->monotonicMs() - start) > limitMs; }, -1,
                     [&] { fc.yield(); }, 1);
}

double ArrayMean(const std::vector<double>& data, int32_t& N) {
    // N 0 means the upper bound: data of size 5 gives N 4, so data[0..3] are averaged. Empty data
    // gives N -1 and a mean of 0.
    if (N == 0) N = static_cast<int32_t>(data.size()) - 1;
    if (N <= 0) return 0.0;
    const size_t n = std::min(static_cast<size_t>(N), data.size());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return sum / N;
}

double StdDeviation(const std::vector<double>& data, int32_t N) {
    if (N < 2) return 0.0;
    const size_t n = std::min(static_cast<size_t>(N), data.size());
    double s = 0, q = 0;
    for (size_t i = 0; i < n; ++i) {
        s += data[i];
        q += data[i] * data[i];
    }
    const double dn = N;
    // One-pass form N·Σx² − (Σx)². For {1,2,3} with N 3: s 6, q 14, v = 42 − 36 = 6, and sqrt(6 /
    // (3·2)) = 1. A v that rounds to zero or below, as with equal values, gives 0 rather than the
    // root of a negative number.
    const double v = dn * q - s * s;
    if (v > 0) return std::sqrt(v / (dn * (dn - 1)));
    return 0.0;
}

int16_t FindMinMax(const std::vector<double>& data, int32_t& N, double& max, double& min, int32_t& imax,
                   int32_t& imin) {
    const int32_t upper = static_cast<int32_t>(data.size()) - 1;
    // Empty data gives upper -1, so N becomes -1 and the call returns 0 without touching any
    // output.
    if (N > upper) N = upper;
    if (N < 1) return 0;
    // The sentinels let the first element set both extremes, and the strict comparisons keep the
    // first position of a repeated value.
    double mx = -1e308, mn = 1e308;
    for (int32_t i = 0; i < N; ++i) {
        if (data[i] > mx) {
            mx = data[i];
            imax = i;
        }
        if (data[i] < mn) {
            mn = data[i];
            imin = i;
        }
    }
    max = mx;
    min = mn;
    return 1;
}

int32_t FloorMod(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // Worked through: (-7, 3) gives -7 − floor(-2.33)·3 = -7 + 9 = 2, and (7, -3) gives 7 −
    // (-3)·(-3) = -2.
    const double r = static_cast<double>(a) - std::floor(static_cast<double>(a) / b) * b;
    return static_cast<int32_t>(std::nearbyint(r));
}

std::string ByteToBits(int32_t b) {
    std::string bits;
    int32_t v = b & 0xFF;
    while (v > 0) {
        bits.insert(0, v % 2 ? " 1" : " 0");
        v /= 2;
    }
    while (bits.size() < 16) bits.insert(0, " 0");
    return bits;
}

std::string HexText(int64_t value) {
    char buf[32];
    // A negative value prints its 64-bit two's complement, so -1 gives sixteen F's.
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    return buf;
}

std::string FormatNumber(double value, const std::string& pattern) {
    // The placeholders before and after the first point.
    const size_t point = pattern.find('.');
    int fracPlaces = 0;
    for (size_t i = point == std::string::npos ? pattern.size() : point + 1; i < pattern.size(); ++i)
        if (pattern[i] == '0' || pattern[i] == '#') ++fracPlaces;
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf");

    // Round half away from zero at the last fraction place.
    const bool negative = value < 0;
    char buf[400];
    // Rounding happens on the scaled magnitude: 0.05 with "#.0" scales to round(0.5) = 1. Padding
    // turns that into "01", and the result is ".1".
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, fracPlaces));
    std::snprintf(buf, sizeof buf, "%.0f", scaled);
    std::string digits = buf;
    if (static_cast<int>(digits.size()) <= fracPlaces) digits.insert(0, fracPlaces + 1 - digits.size(), '0');
    std::string intDigits = digits.substr(0, digits.size() - fracPlaces);
    std::string fracDigits = digits.substr(digits.size() - fracPlaces);
    // Clearing a lone "0" lets a "#" print nothing, while a "0" placeholder still prints its own
    // 0.
    if (intDigits == "0") intDigits.clear();  // no significant whole part
    const bool isZero = scaled == 0;

    const size_t intEnd = point == std::string::npos ? pattern.size() : point;
    // Whole part: digits from the right into the placeholders; what is left
    // goes in front of the first placeholder.
    std::string head;
    int intSlots = 0;
    for (size_t i = 0; i < intEnd; ++i)
        if (pattern[i] == '0' || pattern[i] == '#') ++intSlots;
    std::string out;
    int slot = 0;
    // A value that rounds to zero, such as -0.001 with "0.0", gets no sign. Otherwise the '-' goes
    // just before the first placeholder, after any leading literal text.
    bool signDone = !negative || isZero;
    for (size_t i = 0; i < intEnd; ++i) {
        const char c = pattern[i];
        if (c != '0' && c != '#') {
            out += c;
            continue;
        }
        if (!signDone) {
            out += '-';
            signDone = true;
        }
        const int fromRight = intSlots - 1 - slot;  // 0 for the last placeholder
        // Whole-part digits beyond the slots all go into the first placeholder: 12345 with "0"
        // prints "12345".
        if (slot == 0 && static_cast<int>(intDigits.size()) > intSlots)
            out += intDigits.substr(0, intDigits.size() - intSlots + 1);
        else if (fromRight < static_cast<int>(intDigits.size()))
            out += intDigits[intDigits.size() - 1 - fromRight];
        else if (c == '0')
            out += '0';
        ++slot;
    }
    if (intSlots == 0 && !intDigits.empty()) {
        // No whole-part placeholder: the whole part still prints before the point.
        if (!signDone) {
            out += '-';
            signDone = true;
        }
        out += intDigits;
    }
    if (point == std::string::npos) {
        if (!signDone) out = std::string(1, '-') + out;
        return out;
    }
    // With no whole-part placeholder and no whole digits, the sign lands directly before the
    // point.
    if (!signDone) {
        out += '-';
        signDone = true;
    }
    out += '.';
    // Fraction: a "#" prints nothing where it and every later digit are 0.
    int last = -1;  // last significant fraction digit, or a "0" placeholder
    {
        int k = 0;
        for (size_t i = point + 1; i < pattern.size(); ++i) {
            if (pattern[i] != '0' && pattern[i] != '#') continue;
            // last marks the final digit to print. For 2.5 with "#.##" the fraction digits are
            // "50", so last is 0 and the output is "2.5".
            if (pattern[i] == '0' || fracDigits[k] != '0') last = k;
            ++k;
        }
    }
    int k = 0;
    for (size_t i = point + 1; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '0' && c != '#') {
            out += c;
            continue;
        }
        if (k <= last) out += fracDigits[k];
        ++k;
    }
    return out;
}

}  // namespace fieldcheck
