/*
 * Converts arrays of integers, words, bytes and bits to and from the data of named entries,
 * passing all storage through writeEntry and readEntry inherited from DaziFile. Integers go
 * through a temporary buffer so they are stored most significant byte first on any machine, while
 * words and bytes are handed over unconverted. A method returns false and stores nothing when its
 * count or pointer is rejected, when the buffer cannot be allocated or when the entry call fails.
 */
#include "core/CzvkFile.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"

namespace {
// This is the largest count whose byte size, count * 4, still fits int32_t, the length type of
// entries: 536870911 words give 2147483644 bytes.
constexpr int32_t kMaxWords = std::numeric_limits<int32_t>::max() / 4;
}

bool CzvkFile::WriteInts(const char* name, const int32_t* values, int32_t count, bool writeDirectoryNow) {
    if (count < 0 || count > kMaxWords || (count > 0 && !values)) {
        LogDiag("CzvkFile: WriteInts: Write failed");
        return false;
    }
    std::vector<unsigned char> buffer;
    try {
        // A non-zero allocCheckpoint is handled exactly like a failed allocation.
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
        buffer.resize(size_t(count) * 4);
    } catch (const std::bad_alloc&) {
        LogDiag("CzvkFile: WriteInts: new failed.");
        return false;
    }
    // Example: 0x01020304 is stored as 01 02 03 04, and -1 as FF FF FF FF.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t u = static_cast<uint32_t>(values[i]);
        buffer[size_t(i) * 4 + 0] = static_cast<unsigned char>(u >> 24);
        buffer[size_t(i) * 4 + 1] = static_cast<unsigned char>(u >> 16);
        buffer[size_t(i) * 4 + 2] = static_cast<unsigned char>(u >> 8);
        buffer[size_t(i) * 4 + 3] = static_cast<unsigned char>(u);
    }
    if (!writeEntry(name, buffer.data(), count * 4, writeDirectoryNow)) {
        LogDiag("CzvkFile: WriteInts: Write failed");
        return false;
    }
    return true;
}

bool CzvkFile::ReadInts(const char* name, int32_t* values, int32_t count) {
    if (count < 0 || count > kMaxWords || (count > 0 && !values)) {
        LogDiag("CzvkFile: ReadInts: Read failed.");
        return false;
    }
    std::vector<unsigned char> buffer;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
        buffer.resize(size_t(count) * 4);
    } catch (const std::bad_alloc&) {
        LogDiag("CzvkFile: new failed.");
        return false;
    }
    // Bytes the entry does not hold read as 0.
    if (!readEntry(name, buffer.data(), count * 4)) {
        LogDiag("CzvkFile: ReadInts: Read failed.");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const unsigned char* b = &buffer[size_t(i) * 4];
        values[i] = static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                                         uint32_t(b[3]));
    }
    return true;
}

bool CzvkFile::writeWords(const char* name, const uint32_t* words, int32_t count, bool writeDirectoryNow) {
    if (count < 0 || count > kMaxWords) return false;
    return writeEntry(name, words, count * 4, writeDirectoryNow);
}

bool CzvkFile::readWords(const char* name, uint32_t* words, int32_t count) {
    if (count < 0 || count > kMaxWords || (count > 0 && !words)) return false;
    const int32_t size = entrySize(name);
    // Example: an entry of 6 bytes read as 3 words zeroes bytes 6 to 11. For a missing entry (size
    // -1) nothing is zeroed and readEntry fails.
    if (size >= 0 && size < count * 4)  // words the entry does not hold read as 0
        std::memset(reinterpret_cast<char*>(words) + size, 0, size_t(count * 4 - size));
    return readEntry(name, words, count * 4);
}

bool CzvkFile::writeBytes(const char* name, const void* bytes, int32_t count, bool writeDirectoryNow) {
    return writeEntry(name, bytes, count, writeDirectoryNow);
}

bool CzvkFile::readBytes(const char* name, void* bytes, int32_t count) { return readEntry(name, bytes, count); }

bool CzvkFile::readBits(const char* name, uint8_t* bits, int32_t count) {
    if (count < 0 || (count > 0 && !bits)) return false;
    std::vector<unsigned char> buffer;
    try {
        if (allocCheckpoint(KV_ALLOC_PLACE) != 0) return false;
        buffer.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!readEntry(name, buffer.data(), count)) return false;
    std::memset(bits, 0, (size_t(count) + 7) / 8);
    // Bit i goes to bits[i / 8], lowest bit first: for 10 bytes where only bytes 0 and 9 are
    // non-zero, bits[0] is 0x01 and bits[1] is 0x02.
    for (int32_t i = 0; i < count; ++i)
        if (buffer[size_t(i)]) bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return true;
}
