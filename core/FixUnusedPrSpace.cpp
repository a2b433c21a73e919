/*
 * Rewrites filler bytes of matching plate-read entries of a container file in place. A first pass
 * opens the file through DaziFile and gathers the offsets of entries that have the old read size
 * and a read entry name. The container is closed before a second pass opens the same file with
 * stdio for update. Each entry is read whole, and only one that holds the four marker bytes
 * somewhere from byte 21 on has four bytes of each 32-byte record replaced with the fill text; the
 * outcome is logged, and nothing is returned.
 */
#include "core/FixUnusedPrSpace.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "communication/utilities/Logger.h"
#include "core/DaziFile.h"
#include "core/FileUtils.h"

const char kUnusedPrSpaceText[] =
    "Unused space of an old plate read. These bytes are never read by any reader of the read; they are "
    "filled with this text so that they carry nothing left over from the memory of the program that wrote "
    "the file. The same text fills every such record, taken in order and started again. ";
static_assert(sizeof(kUnusedPrSpaceText) - 1 == kUnusedPrSpaceTextLength, "the fill text has 282 characters");

namespace {

// 17 + 32 x 192 = 6161 bytes; only entries of exactly this size are touched.
constexpr int32_t kEntrySize = 17 + 32 * 192;  // version 1 read of 2 colours x 96 wells
constexpr int32_t kRecords = 192;
constexpr int32_t kFirstUnused = 21;           // bytes 4 to 7 of the first value record
constexpr char kMarker[4] = {'Q', 'U', 'I', 'X'};

bool isReadEntryName(const std::string& name) {
    // Accepts "read" followed by one or more digits and nothing else, such as read12, or a name
    // that starts with dye or empty and ends in :PR.
    if (name.size() > 4 && name.compare(0, 4, "read") == 0) {
        for (size_t i = 4; i < name.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
        return true;
    }
    const bool prefixed = name.compare(0, 3, "dye") == 0 || name.compare(0, 5, "empty") == 0;
    return prefixed && name.size() >= 3 && name.compare(name.size() - 3, 3, ":PR") == 0;
}

bool hasMarker(const std::vector<unsigned char>& entry) {
    // The candidate positions are 21, 25, 29 and so on up to the end of the entry.
    for (size_t at = kFirstUnused; at + 4 <= entry.size(); at += 4)
        if (std::memcmp(&entry[at], kMarker, 4) == 0) return true;
    return false;
}

}  // namespace

void fixunusedprspace(const char* path) {
    bool ok = true;
    int32_t entries = 0;
    std::vector<int32_t> offsets;
    {
        DaziFile container;
        if (!container.open(path, 42)) {
            ok = false;
        } else {
            entries = container.entryCount();
            try {
                if (allocCheckpoint(KV_ALLOC_PLACE) != 0) throw std::bad_alloc();
                offsets.reserve(size_t(entries));
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            for (int32_t i = 0; ok && i < entries; ++i) {
                DaziEntry e;
                if (!container.entryAt(i, e)) {
                    ok = false;
                    break;
                }
                if (e.size == kEntrySize && isReadEntryName(e.key())) offsets.push_back(e.offset);
            }
            container.close();
        }
    }
    if (ok && !offsets.empty()) {
        std::FILE* f = allocCheckpoint(KV_ALLOC_PLACE) == 0 ? std::fopen(path, "r+b") : nullptr;
        if (!f) ok = false;
        std::vector<unsigned char> entry(kEntrySize);
        for (size_t n = 0; f && n < offsets.size(); ++n) {
            const int32_t offset = offsets[n];
            if (offset < 0 || std::fseek(f, offset, SEEK_SET) != 0 ||
                std::fread(entry.data(), 1, entry.size(), f) != entry.size()) {
                ok = false;
                // A failed seek or read spoils the result, but the remaining offsets are still
                // tried.
                continue;
            }
            if (!hasMarker(entry)) continue;
            // Record k gets text characters 4k to 4k+3, wrapping at 282: record 70 takes
            // characters 280, 281, 0 and 1.
            for (int32_t k = 0; k < kRecords; ++k)
                for (int32_t j = 0; j < 4; ++j)
                    entry[size_t(kFirstUnused + 32 * k + j)] =
                        static_cast<unsigned char>(kUnusedPrSpaceText[size_t(4 * k + j) % kUnusedPrSpaceTextLength]);
            if (std::fseek(f, offset, SEEK_SET) != 0 || std::fwrite(entry.data(), 1, entry.size(), f) != entry.size() ||
                std::fflush(f) != 0)
                ok = false;
        }
        if (f && std::fclose(f) != 0) ok = false;
    }
    LogDiagF("fixunusedprspace(\"%s\"):nie==%d,ok==%s", path ? path : "", entries, ok ? "true" : "false");
}
