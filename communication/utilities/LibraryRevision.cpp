#include "communication/utilities/LibraryRevision.h"

#include <atomic>

namespace {
std::atomic<int32_t> gRevision{static_cast<int32_t>(LibraryRevision::Current)};
}

void SetLibraryRevision(LibraryRevision revision) { gRevision.store(static_cast<int32_t>(revision)); }

LibraryRevision GetLibraryRevision() { return static_cast<LibraryRevision>(gRevision.load()); }
