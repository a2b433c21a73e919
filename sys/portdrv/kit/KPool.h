// The driver's pool. Every allocation carries the tag "Hwck"; the pool counts
// allocations and live blocks and can be told to fail its Nth allocation
// (tests drive the driver's out-of-memory paths with it). DbgBreakPoint is a
// hook: nothing happens unless a handler is installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdk {

constexpr uint32_t kPoolTag = 0x6B637748;  // "Hwck" as pool listings show it

// A zero-filled block of n bytes, or null (out of memory or the failure set up).
void* poolAllocate(size_t n);
void poolFree(void* block);

struct PoolStats {
    uint64_t allocations = 0;  // successful ones since the last reset
    uint64_t failed = 0;
    uint64_t live = 0;         // blocks not freed yet
};
PoolStats poolStats();
void poolResetCounts();
// Fails the Nth allocation from now (1 = the next one); 0 turns it off.
void poolFailNth(uint64_t n);

using BreakHook = void (*)(void* context);
void setDbgBreakHook(BreakHook hook, void* context);
void DbgBreakPoint();

}  // namespace kdk
