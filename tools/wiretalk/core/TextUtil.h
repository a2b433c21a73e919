// Small text helpers of the terminal: ASCII upper case, trimming of blanks
// and control characters, and numbers read in the C locale (always a point).
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace wiretalk::text {

inline std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Without the blanks and control characters (codes up to 32) at both ends.
inline std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// The whole text as a number (blanks around it, a sign and an exponent
// allowed, always a point); false when it is not one.
inline bool readWholeNumber(const std::string& text, double& out) {
    const std::string t = trimmed(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
    if (i < t.size() && t[i] == '-') return false;
    double v = 0;
    auto r = std::from_chars(t.data() + i, t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    out = neg ? -v : v;
    return true;
}

// A decimal number at the start of the text as strtod reads one in the C
// locale (blanks skipped, one sign directly before the digits, a point);
// 0 when none can be read.
inline double readDecimal(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return 0;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc()) return 0;
    return neg ? -v : v;
}

// The decimal digits at `at` read as "%d" reads them (up to the first other
// character), held to the range of a 32-bit integer instead of overflowing.
inline int32_t readDigits(const std::string& s, size_t at) {
    int64_t v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        v = v * 10 + (s[at++] - '0');
        if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

inline bool isDigitAt(const std::string& s, size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; }

}  // namespace wiretalk::text
