// A named mutex shared by every process of the namespace: a robust,
// process-shared, recursive pthread mutex in a shared segment. It belongs to
// the thread that locked it; when that thread or its process ends while
// holding it, the next taker gets it with the result Abandoned.
#pragma once

#include <memory>
#include <string>

namespace kvplat {

class SharedSegment;

class ProcessMutex {
public:
    enum class Result { Acquired, Abandoned, Timeout, Failed };

    // Creates the mutex `name` (kernel-object name, see kernelObjectName) or
    // opens it; check isOpen().
    explicit ProcessMutex(const std::string& name);
    ~ProcessMutex();
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    bool isOpen() const { return segment_ != nullptr; }

    // Waits up to `timeoutMs` (0: just tries, -1: no limit).
    Result lock(int timeoutMs);
    // False when the calling thread does not hold it.
    bool unlock();

private:
    std::shared_ptr<SharedSegment> segment_;
};

}  // namespace kvplat
