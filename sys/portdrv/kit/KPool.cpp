/*
 * Backs the pool with calloc and puts a small header holding the tag and size in front of each
 * block; callers get the address just past that header, and poolFree steps back to it. One mutex
 * guards the counters, the failure countdown and the break hook, but it is never held across
 * calloc, free or the hook call.
 */
#include "sys/portdrv/kit/KPool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kdk {
namespace {

struct Header {
    uint32_t tag;
    uint32_t pad;
    size_t size;
};

std::mutex g_poolMutex;
PoolStats g_stats;
uint64_t g_failAt = 0;   // countdown to the failing allocation
BreakHook g_hook = nullptr;
void* g_hookContext = nullptr;

}  // namespace

void* poolAllocate(size_t n)
{
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        // This countdown is checked first. For example, poolFailNth(3) lets the next two
        // allocations bring it to 2 and then 1; the third reaches 0 and returns null. It then
        // stays 0, so only that one allocation fails.
        if (g_failAt && --g_failAt == 0) {
            ++g_stats.failed;
            return nullptr;
        }
    }
    // Refuses a size whose header addition would wrap around. This null is not counted in failed.
    if (n > (SIZE_MAX - sizeof(Header)))
        return nullptr;
    auto* h = static_cast<Header*>(std::calloc(1, sizeof(Header) + n));
    if (!h) {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        ++g_stats.failed;
        return nullptr;
    }
    h->tag = kPoolTag;
    h->size = n;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    ++g_stats.allocations;
    ++g_stats.live;
    // The user block starts right after the header and is zero-filled by calloc.
    return h + 1;
}

void poolFree(void* block)
{
    if (!block)
        return;
    Header* h = static_cast<Header*>(block) - 1;
    h->tag = 0;
    std::free(h);
    std::lock_guard<std::mutex> lock(g_poolMutex);
    --g_stats.live;
}

PoolStats poolStats()
{
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return g_stats;
}

void poolResetCounts()
{
    std::lock_guard<std::mutex> lock(g_poolMutex);
    // live is left as it is, so blocks still outstanding stay counted across a reset.
    g_stats.allocations = 0;
    g_stats.failed = 0;
    g_failAt = 0;
}

void poolFailNth(uint64_t n)
{
    std::lock_guard<std::mutex> lock(g_poolMutex);
    g_failAt = n;
}

void setDbgBreakHook(BreakHook hook, void* context)
{
    std::lock_guard<std::mutex> lock(g_poolMutex);
    g_hook = hook;
    g_hookContext = context;
}

void DbgBreakPoint()
{
    BreakHook hook;
    void* ctx;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        hook = g_hook;
        ctx = g_hookContext;
    }
    // The hook is called after the lock is released, so it may use the pool or install another
    // hook without deadlocking.
    if (hook)
        hook(ctx);
}

}  // namespace kdk
