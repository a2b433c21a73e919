// A process-wide table of create functions by name, filled by explicit
// registration calls (device interfaces, shell commands, node functions).
#pragma once

#include <map>
#include <mutex>
#include <new>
#include <string>

template <typename CreateFn>
class CreatorTable {
public:
    // Stores or replaces the function of a name; false for a null name or
    // when the entry cannot be made.
    bool Register(const char* name, CreateFn create) {
        if (!name) return false;
        std::lock_guard<std::mutex> guard(lock_);
        try {
            creators_[name] = create;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // A new object, or null when the name is not registered or its function
    // makes none. The function runs outside the lock.
    auto Create(const char* name) -> decltype(CreateFn()()) {
        if (!name) return nullptr;
        CreateFn create = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = creators_.find(name);
            if (it == creators_.end()) return nullptr;
            create = it->second;
        }
        return create ? create() : nullptr;
    }

private:
    std::mutex lock_;
    std::map<std::string, CreateFn> creators_;
};
