// The driver's trace: text to the debugger's output (kvplat::debugOutput),
// each line led by "<prefix>: ". Every piece is formatted and printed in one
// step; pieces written from different threads may interleave.
#pragma once

#include "sys/portdrv/kit/KStatus.h"

#include <mutex>
#include <string>

namespace kdk {

class KTrace {
public:
    explicit KTrace(std::string prefix);

    KTrace& operator<<(const char* text);
    KTrace& operator<<(const std::string& text);
    // Wide (UTF-16) text, printed up to its first NUL, as UTF-8.
    KTrace& operator<<(const std::u16string& text);
    KTrace& operator<<(const char16_t* text);
    // Every 32-bit number prints as "0x%08lx".
    KTrace& operator<<(ULONG value);
    KTrace& operator<<(NTSTATUS value) { return *this << static_cast<ULONG>(value); }

private:
    void put(const std::string& piece);

    std::string prefix_;
    std::mutex mutex_;
};

std::string utf16ToUtf8(const char16_t* text, size_t maxUnits);

}  // namespace kdk
