#include "communication/utilities/ErrorInfo.h"

#include "communication/utilities/LibraryRevision.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

std::string FormatStringV(const char* format, va_list args) {
    if (!format) return std::string();
    size_t size = std::strlen(format) * 2;
    if (size == 0) size = 1;
    try {
        std::vector<char> buf(size);
        for (;;) {
            va_list copy;
            va_copy(copy, args);
            int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
            va_end(copy);
            if (n < 0) {
                buf.resize(buf.size() * 2);  // formatter reported overflow
                continue;
            }
            if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
            buf.resize(static_cast<size_t>(n) + 1);
        }
    } catch (const std::bad_alloc&) {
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

ErrorInfo::ErrorInfo(bool withText) {
    if (withText) {
        text_ = new (std::nothrow) char[kTextSize];
        if (text_) text_[0] = '\0';
    }
}

ErrorInfo::~ErrorInfo() { delete[] text_; }

ErrorInfo::ErrorInfo(const ErrorInfo& other) : code_(other.code_) {
    if (other.text_) {
        text_ = new (std::nothrow) char[kTextSize];
        if (text_) std::memcpy(text_, other.text_, kTextSize);
    }
}

ErrorInfo& ErrorInfo::operator=(const ErrorInfo& other) {
    if (this != &other) {
        code_ = other.code_;
        if (text_ && other.text_) std::memcpy(text_, other.text_, kTextSize);
        else if (text_) text_[0] = '\0';
    }
    return *this;
}

void ErrorInfo::Set(uint32_t code, const char* unit, int position, bool external) {
    if (external) code |= kExternalBit;
    code_ = code;
    if (!text_) return;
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
    code_ = other.code_;
    if (!text_) return;
    char inner[kChainedTextMax + 1];
    std::snprintf(inner, sizeof inner, "%s", other.GetText());
    std::snprintf(text_, kTextSize, EarlierRevision() ? "%s\n%s %d" : "%s // %s %d", inner, unit ? unit : "",
                  position);
}
