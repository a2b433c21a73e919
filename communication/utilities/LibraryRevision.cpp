/*
 * Holds the process-wide revision in an atomic, starting at Current, and maps current error codes
 * to earlier-revision numbers.
 */
#include "communication/utilities/LibraryRevision.h"

#include <atomic>

namespace {
std::atomic<int32_t> gRevision{static_cast<int32_t>(LibraryRevision::Current)};
}

void SetLibraryRevision(LibraryRevision revision) { gRevision.store(static_cast<int32_t>(revision)); }

LibraryRevision GetLibraryRevision() { return static_cast<LibraryRevision>(gRevision.load()); }

uint32_t EarlierRevisionCode(uint32_t code) {
    // Examples: 1030 becomes 1031, 9 becomes 7, 5 becomes 1002, and 1070 stays 1070.
    if (code & 0x80000000u) return code;
    if (code == 5) return 1002;
    if (code == 7) return 5;
    if (code >= 8 && code <= 13) return code - 2;
    if (code >= 1002 && code <= 1069) return code + 1;
    return code;
}
