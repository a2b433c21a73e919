// The container as the rest of the system uses it: the entry operations of
// DaziFile plus typed helpers for integers, words, bytes and bits.
#pragma once

#include <cstdint>

#include "core/DaziFile.h"

class CzvkFile : public DaziFile {
public:
    CzvkFile() = default;
    ~CzvkFile() override = default;

    // 32-bit integers stored most significant byte first.
    bool WriteInts(const char* name, const int32_t* values, int32_t count, bool writeDirectoryNow);
    bool ReadInts(const char* name, int32_t* values, int32_t count);
    // 32-bit words in the machine's own order, without conversion.
    bool writeWords(const char* name, const uint32_t* words, int32_t count, bool writeDirectoryNow);
    bool readWords(const char* name, uint32_t* words, int32_t count);
    bool writeBytes(const char* name, const void* bytes, int32_t count, bool writeDirectoryNow);
    bool readBytes(const char* name, void* bytes, int32_t count);
    // Reads count bytes; bit i of the array is set when byte i is not 0.
    bool readBits(const char* name, uint8_t* bits, int32_t count);
};
