// Numbers in the system's files are written and read in the "C" locale,
// whatever locale the process runs under (a GUI process takes its locale from
// the environment, and "%f" must still write a point there).
#pragma once

#include <clocale>
#include <cstdint>
#include <locale.h>
#include <string>

namespace kvcore {

// The "C" locale object, made on first use; null only when the C library
// cannot make one.
locale_t cLocale();

// Switches the calling thread to the "C" locale for the scope's lifetime.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// strtol / strtod in the "C" locale (leading white space skipped).
long parseLong(const char* text, char** end);
double parseDouble(const char* text, char** end);

// A decimal integer read like "%d": leading white space skipped, anything
// after the number ignored, clamped to the 32-bit range. False when no
// number starts the text.
bool scanInt32(const char* text, int32_t& value);

// "%d" / "%f" (six decimals) without regard to the locale.
std::string formatInt(int64_t value);
std::string formatFixed6(double value);

// isspace of the "C" locale: space, tab, LF, vertical tab, form feed, CR.
inline bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace kvcore
