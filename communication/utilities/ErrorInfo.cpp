/*
 * Formats printf-style text into a std::string, growing a buffer until the output fits, and keeps
 * error records whose code and text are either set directly or chained from another record. A
 * record with a text buffer remembers how its last text was made (by set or chain, unit, position,
 * inner stamp and revision mode), so repeating the same call leaves the text untouched. Stamps
 * come from one process-wide counter, so a chaining record can tell whether its inner record's
 * text has changed since. Records built without text keep only the code.
 */
#include "communication/utilities/ErrorInfo.h"

#include "communication/utilities/LibraryRevision.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

std::string FormatStringV(const char* format, va_list args) {
    if (!format) return std::string();
    // The first guess is twice the format's length, and an empty format still gets one byte for
    // the terminator. For example, "%d" gets 4 bytes; formatting 12345 returns 5, the buffer grows
    // to 6, and the second pass fits.
    size_t size = std::strlen(format) * 2;
    if (size == 0) size = 1;
    try {
        std::vector<char> buf(size);
        for (;;) {
            va_list copy;
            // Each pass takes a fresh copy because vsnprintf consumes the argument list it is
            // given.
            va_copy(copy, args);
            int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
            va_end(copy);
            if (n < 0) {
                buf.resize(buf.size() * 2);  // formatter reported overflow
                continue;
            }
            // A result equal to the buffer size means the terminator was cut off, so only a
            // smaller result fits.
            if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
            buf.resize(static_cast<size_t>(n) + 1);
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure gives an empty string instead of an exception.
        return std::string();
    }
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = FormatStringV(format, args);
    va_end(args);
    return s;
}

namespace {
// Counting starts at 1, so a stamp of 0 is never handed out by Remember.
std::atomic<uint64_t> gNextStamp{1};
}  // namespace

bool ErrorInfo::SameAsLast(Made how, uint32_t code, const char* unit, int position, uint64_t inner) const {
    if (made_ != how || code_ != code || madePosition_ != position || madeInner_ != inner ||
        madeEarlier_ != EarlierRevision())
        return false;
    const char* u = unit ? unit : "";
    const size_t n = strnlen(u, kMadeUnitSize);
    // A unit of kMadeUnitSize characters or more never matches, because Remember stored no copy of
    // it.
    return n < kMadeUnitSize && std::memcmp(madeUnit_, u, n + 1) == 0;
}

void ErrorInfo::Remember(Made how, const char* unit, int position, uint64_t inner) {
    const char* u = unit ? unit : "";
    const size_t n = strnlen(u, kMadeUnitSize);
    // An overlong unit records Nothing, so the next Set or Chain always rebuilds the text.
    made_ = n < kMadeUnitSize ? how : Made::Nothing;
    std::memcpy(madeUnit_, u, n < kMadeUnitSize ? n + 1 : 0);
    madePosition_ = position;
    madeInner_ = inner;
    madeEarlier_ = EarlierRevision();
    // Each rebuilt text takes a new stamp, so records that chained this one see the change.
    stamp_ = gNextStamp.fetch_add(1, std::memory_order_relaxed);
}

ErrorInfo::ErrorInfo(bool withText) {
    if (withText) {
        text_ = new (std::nothrow) char[kTextSize];
        if (text_) text_[0] = '\0';
    }
}

ErrorInfo::~ErrorInfo() { delete[] text_; }

ErrorInfo::ErrorInfo(const ErrorInfo& other) : code_(other.code_) {
    // The made state is copied only along with the text; otherwise it keeps its initial values.
    if (other.text_) {
        text_ = new (std::nothrow) char[kTextSize];
        if (text_) {
            std::memcpy(text_, other.text_, kTextSize);
            made_ = other.made_;
            madeEarlier_ = other.madeEarlier_;
            std::memcpy(madeUnit_, other.madeUnit_, kMadeUnitSize);
            madePosition_ = other.madePosition_;
            madeInner_ = other.madeInner_;
            stamp_ = other.stamp_;
        }
    }
}

ErrorInfo& ErrorInfo::operator=(const ErrorInfo& other) {
    if (this != &other) {
        code_ = other.code_;
        if (text_ && other.text_) {
            std::memcpy(text_, other.text_, kTextSize);
            made_ = other.made_;
            madeEarlier_ = other.madeEarlier_;
            std::memcpy(madeUnit_, other.madeUnit_, kMadeUnitSize);
            madePosition_ = other.madePosition_;
            madeInner_ = other.madeInner_;
            stamp_ = other.stamp_;
        } else if (text_) {
            text_[0] = '\0';
            made_ = Made::Nothing;
            stamp_ = gNextStamp.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return *this;
}

void ErrorInfo::Set(uint32_t code, const char* unit, int position, bool external) {
    if (external) code |= kExternalBit;
    if (!text_) {
        code_ = code;
        return;
    }
    // The external flag shows in the code's bit 31, so the code tells both.
    if (SameAsLast(Made::BySet, code, unit, position, 0)) return;
    code_ = code;
    Remember(Made::BySet, unit, position, 0);
    if (EarlierRevision()) {
        // The earlier texts print the plain system code of an external
        // error, and the earlier number of any other.
        if (external)
            std::snprintf(text_, kTextSize, "External Error:%d:%s %d", static_cast<int>(code & ~kExternalBit),
                          unit ? unit : "", position);
        else
            std::snprintf(text_, kTextSize, "Error Code:%d:%s %d", static_cast<int>(EarlierRevisionCode(code)),
                          unit ? unit : "", position);
        return;
    }
    std::snprintf(text_, kTextSize, external ? "External Error:%u:%s %d" : "Error Code:%u:%s %d", code,
                  unit ? unit : "", position);
}

void ErrorInfo::Chain(const ErrorInfo& other, const char* unit, int position) {
    if (!text_) {
        code_ = other.code_;
        return;
    }
    // A record without text has no stamp: its empty text is chained anew.
    if (other.stamp_ != 0 && &other != this && SameAsLast(Made::ByChain, other.code_, unit, position, other.stamp_))
        return;
    code_ = other.code_;
    Remember(Made::ByChain, unit, position, other.stamp_);
    // The inner text is cut to kChainedTextMax characters before it is joined with this unit and
    // position.
    char inner[kChainedTextMax + 1];
    std::snprintf(inner, sizeof inner, "%s", other.GetText());
    std::snprintf(text_, kTextSize, EarlierRevision() ? "%s\n%s %d" : "%s // %s %d", inner, unit ? unit : "",
                  position);
}
