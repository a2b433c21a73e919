/*
 * Text helpers that do not depend on the user's locale: stringPrintf formats under a C-locale
 * scope into a heap buffer it grows until vsnprintf fits, case conversion uses the C locale object
 * when one exists, and the number and list checks answer by parse position and by first match.
 */
#include "core/StringUtils.h"

#include "core/CLocale.h"
#include "core/FileUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

std::string stringPrintf(const char* format, ...)
{
    if (!format)
        return std::string();
    kvcore::CLocaleScope cLocale;
    // The first guess is twice the format's length; when vsnprintf reports a longer text, the loop
    // tries once more with exactly that length plus the NUL. Example: "%d" with 123456 tries 4
    // bytes, learns 6, then fits in 7. An empty format starts at size 0, where vsnprintf only
    // measures.
    size_t size = std::strlen(format) * 2;
    for (;;) {
        std::unique_ptr<char[]> buffer;
        if (size > 0) {
            if (allocCheckpoint(KV_ALLOC_PLACE) != 0)
                return std::string();
            buffer.reset(new (std::nothrow) char[size]);
            if (!buffer)
                return std::string();
        }
        va_list args;
        // The argument list is restarted on every pass, since vsnprintf consumes it.
        va_start(args, format);
        const int r = std::vsnprintf(buffer.get(), size, format, args);
        va_end(args);
        if (r >= 0 && static_cast<size_t>(r) < size)
            return std::string(buffer.get(), static_cast<size_t>(r));
        if (r < 0) {
            // This formatter reports a short buffer with the length it needs;
            // -1 means the arguments cannot be formatted at all, which a
            // larger buffer would not mend.
            return std::string();
        }
        size = static_cast<size_t>(r) + 1;
    }
}

std::string toLower(const std::string& text)
{
    std::string out(text);
    locale_t c = kvcore::cLocale();
    for (char& ch : out)
        ch = static_cast<char>(c ? tolower_l(static_cast<unsigned char>(ch), c)
                                 : std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string toUpper(const std::string& text)
{
    std::string out(text);
    locale_t c = kvcore::cLocale();
    for (char& ch : out)
        ch = static_cast<char>(c ? toupper_l(static_cast<unsigned char>(ch), c)
                                 : std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool isNumber(const char* text)
{
    if (!text)
        return false;
    char* end = nullptr;
    (void)kvcore::parseDouble(text, &end);
    return end != text;
}

int32_t FindStringIndex(const std::vector<std::string>& list, const char* text)
{
    if (!text)
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return static_cast<int32_t>(i);
    return -1;
}
