#include "analysis/BlockStorage.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace blockstorage {

namespace {

// Blocks carry their size in front of them.
constexpr size_t kHeader = 64;
// Blocks from this size on are kept when given back ...
constexpr size_t kKeptFrom = size_t(64) << 10;
// ... as long as all kept blocks together stay below this.
constexpr size_t kKeptLimit = size_t(96) << 20;

struct Kept {
    std::mutex lock;
    std::multimap<size_t, void*> blocks;  // size -> block (its header)
    size_t bytes = 0;
};

Kept& kept()
{
    static Kept* k = new Kept;  // never destroyed: arrays may outlive static destruction
    return *k;
}

}  // namespace

void* allocate(size_t bytes)
{
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    void* raw = nullptr;
    size_t size = bytes;
    if (bytes >= kKeptFrom) {
        Kept& k = kept();
        std::lock_guard<std::mutex> guard(k.lock);
        // The smallest kept block that fits, unless it is more than twice
        // the size asked for.
        const auto it = k.blocks.lower_bound(bytes);
        if (it != k.blocks.end() && it->first / 2 <= bytes) {
            size = it->first;
            raw = it->second;
            k.bytes -= size;
            k.blocks.erase(it);
        }
    }
    if (!raw) {
        raw = std::aligned_alloc(kHeader, ((kHeader + size + kHeader - 1) / kHeader) * kHeader);
        if (!raw) return nullptr;
    }
    *static_cast<size_t*>(raw) = size;
    return static_cast<char*>(raw) + kHeader;
}

void release(void* block)
{
    if (!block) return;
    void* raw = static_cast<char*>(block) - kHeader;
    const size_t size = *static_cast<size_t*>(raw);
    if (size >= kKeptFrom) {
        Kept& k = kept();
        std::lock_guard<std::mutex> guard(k.lock);
        if (k.bytes + size <= kKeptLimit) {
            k.blocks.emplace(size, raw);
            k.bytes += size;
            return;
        }
    }
    std::free(raw);
}

size_t keptBytes()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    return k.bytes;
}

}  // namespace blockstorage
