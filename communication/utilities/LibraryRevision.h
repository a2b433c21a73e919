// The communication library runs in its current revision, or in the earlier
// revision whose behaviour the programs bound to linkcore rely on (serial
// rates and parity, message size, error numbers and texts, asynchronous error
// handling, thread stops, log packets). One process-wide switch, set once
// before the first link opens and never changed while links run.
//
// linkcore carries its own private copy of the library (none of its symbols
// but its exports are visible outside it), so it can switch its copy to the
// earlier revision without touching the library of the program that loads it.
#pragma once

#include <cstdint>

enum class LibraryRevision : int32_t {
    Current = 0,
    Earlier = 1,
};

void SetLibraryRevision(LibraryRevision revision);
LibraryRevision GetLibraryRevision();
inline bool EarlierRevision() { return GetLibraryRevision() == LibraryRevision::Earlier; }

// The number the earlier revision gave a condition that the current one
// numbers `code`: 5 became 1002, the communication codes 1002 to 1069 one
// more, the byte ring's 7 became 5 and the file FIFO's 8 to 13 two less.
// Codes 0 to 2, 1000, 1001, the queue codes and external errors (bit 31)
// are the same in both.
uint32_t EarlierRevisionCode(uint32_t code);
