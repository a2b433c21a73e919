/*
 * Keeps a process-wide, mutex-guarded map from handle numbers to object pointers, each tagged with
 * a kind string. addHandle registers an object, findHandle looks it up with an optional kind
 * check, and revokeHandle erases it.
 */
#include "controls/framework/Handles.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvctl {

namespace {
struct Entry {
    void* object;
    std::string kind;
};
std::mutex g_mutex;
std::unordered_map<uint32_t, Entry>& table() {
    // The map is allocated and never deleted, so it outlives static destruction.
    static auto* t = new std::unordered_map<uint32_t, Entry>;
    return *t;
}
uint32_t g_next = 1;
}  // namespace

uint32_t addHandle(void* object, const char* kind) {
    if (!object) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& t = table();
    // Numbers are not reused while their object lives; 0 is never given.
    while (g_next == 0 || t.count(g_next)) ++g_next;
    uint32_t h = g_next++;
    t.emplace(h, Entry{object, kind ? kind : ""});
    return h;
}

void* findHandle(uint32_t handle, const char* kind) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& t = table();
    auto it = t.find(handle);
    if (it == t.end()) return nullptr;
    // A null kind skips the kind check.
    if (kind && it->second.kind != kind) return nullptr;
    return it->second.object;
}

void revokeHandle(uint32_t handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    table().erase(handle);
}

}  // namespace kvctl
