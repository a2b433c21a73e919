/*
 * Formats trace pieces as text and writes only whole lines, each starting with the object's prefix
 * and ": ". Each thread keeps its own unfinished line for each KTrace object, and the object's
 * mutex serializes the output calls. Wide text goes through utf16ToUtf8 first, and numbers go
 * through a fixed hex format.
 */
#include "sys/portdrv/kit/KTrace.h"

#include <unordered_map>

#include "platform/DebugOutput.h"

#include <cstdio>

namespace kdk {

KTrace::KTrace(std::string prefix) : prefix_(std::move(prefix)) {}

void KTrace::put(const std::string& piece)
{
    // A statement is written piece by piece; each thread gathers its own
    // line and hands it on whole at its line end, so lines traced at once by
    // two completions never mix.
    thread_local std::unordered_map<const KTrace*, std::string> pending;
    // The first piece from a thread creates an empty entry for this object.
    std::string& line = pending[this];
    std::string out;
    for (char c : piece) {
        // For example, with prefix "drv", the pieces "a" and then "b\nc" write "drv: ab\n" and
        // leave "drv: c" pending. Text after the last newline is not written until a later newline
        // arrives.
        if (line.empty()) {
            line = prefix_;
            line += ": ";
        }
        line += c;
        if (c == '\n') {
            out += line;
            line.clear();
        }
    }
    if (!out.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        kvplat::debugOutput(out.c_str());
    }
}

KTrace& KTrace::operator<<(const char* text)
{
    put(text ? text : "(null)");
    return *this;
}

KTrace& KTrace::operator<<(const std::string& text)
{
    put(text);
    return *this;
}

std::string utf16ToUtf8(const char16_t* text, size_t maxUnits)
{
    std::string out;
    // Stops at maxUnits or at the first NUL, whichever comes first.
    for (size_t i = 0; i < maxUnits && text[i]; ++i) {
        uint32_t c = text[i];
        // A high surrogate followed, within bounds, by a low one makes one code point: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A pair cut off by maxUnits, or either
        // half on its own, becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // Uses the UTF-8 lengths of one to four bytes; for example, 0xE9 becomes C3 A9, that is
        // 0xC0|3 followed by 0x80|0x29.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

KTrace& KTrace::operator<<(const std::u16string& text)
{
    // Passing the size bounds the walk, and utf16ToUtf8 still stops at an embedded NUL.
    put(utf16ToUtf8(text.data(), text.size()));
    return *this;
}

KTrace& KTrace::operator<<(const char16_t* text)
{
    if (!text)
        return *this << "(null)";
    size_t n = 0;
    while (text[n])
        ++n;
    put(utf16ToUtf8(text, n));
    return *this;
}

KTrace& KTrace::operator<<(ULONG value)
{
    char buf[16];
    // Ten characters plus the NUL fit in the buffer. An NTSTATUS such as STATUS_UNSUCCESSFUL
    // arrives here cast and prints as "0xc0000001".
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(value));
    put(buf);
    return *this;
}

}  // namespace kdk
