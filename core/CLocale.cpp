/*
 * Parses and formats numbers without regard to the locale, using one process-wide "C" locale
 * object. CLocaleScope installs that object on the calling thread, and the parse helpers pass it
 * to the _l functions.
 */
#include "core/CLocale.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace kvcore {

locale_t cLocale()
{
    // As a function-local static, this runs newlocale only once, and the object lives until the
    // process ends.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

CLocaleScope::CLocaleScope()
    : previous_(nullptr)
{
    if (locale_t c = cLocale())
        previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope()
{
    if (previous_)
        uselocale(previous_);
}

long parseLong(const char* text, char** end)
{
    // Without a C locale object, this falls back to the thread's current locale.
    if (locale_t c = cLocale())
        return strtol_l(text, end, 10, c);
    return std::strtol(text, end, 10);
}

double parseDouble(const char* text, char** end)
{
    if (locale_t c = cLocale())
        return strtod_l(text, end, c);
    return std::strtod(text, end);
}

bool scanInt32(const char* text, int32_t& value)
{
    value = 0;
    if (!text)
        return false;
    char* end = nullptr;
    const long v = parseLong(text, &end);
    if (end == text)
        return false;
    // Values out of range are clamped: "99999999999" yields INT32_MAX and true.
    if (v > INT32_MAX)
        value = INT32_MAX;
    else if (v < INT32_MIN)
        value = INT32_MIN;
    else
        value = static_cast<int32_t>(v);
    return true;
}

std::string formatInt(int64_t value)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string formatFixed6(double value)
{
    // Large enough for the widest double written with six decimals.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    // An empty string signals that the conversion failed.
    if (r.ec != std::errc())
        return std::string();
    return std::string(buf, r.ptr);
}

}  // namespace kvcore
