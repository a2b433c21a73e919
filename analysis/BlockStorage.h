// Storage for the arrays of the analysis (data stages, prepared curves,
// statistics). Large blocks that are given back are kept, up to a limit,
// for the next array of about their size: opening one data file after
// another, or analysing again, then works in memory the process already
// has, where fresh memory from the system costs a fault per page.
#pragma once

#include <cstddef>

namespace blockstorage {

// At least `bytes` (aligned for any element); null when memory is short.
// The contents are unset.
void* allocate(size_t bytes);
// Gives a block of allocate back; null does nothing.
void release(void* block);

// Bytes held in kept blocks (for tests).
size_t keptBytes();

}  // namespace blockstorage
