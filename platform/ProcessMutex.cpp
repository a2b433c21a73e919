/*
 * Keeps a named mutex as a robust, process-shared, recursive pthread mutex inside a shared
 * segment, with a magic word marking a set-up block. The constructor opens or creates the segment
 * and drops it unless it is large enough and carries the magic. lock and unlock then work on the
 * mutex in place and report Failed or false when no segment is open.
 */
#include "platform/ProcessMutex.h"

#include "platform/Settings.h"
#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace kvplat {

namespace {

struct MutexBlock {
    uint32_t magic;
    pthread_mutex_t mutex;
};
constexpr uint32_t kMagic = 0x4b564d58;  // "KVMX"

// Sets up a fresh block for SharedSegment::open. The magic is written only after the mutex is set
// up, so a block without it is not used.
void initBlock(void* memory) {
    auto* b = static_cast<MutexBlock*>(memory);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&b->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    b->magic = kMagic;
}

}  // namespace

ProcessMutex::ProcessMutex(const std::string& name) {
    segment_ = SharedSegment::open(kernelObjectName("mutex", name), sizeof(MutexBlock),
                                   SharedSegment::Mode::CreateOrOpen, nullptr, initBlock);
    // A segment too small for the block, or one without the magic, is given up, and isOpen() then
    // reports false.
    if (segment_ && (segment_->size() < sizeof(MutexBlock) ||
                     static_cast<MutexBlock*>(segment_->data())->magic != kMagic))
        segment_.reset();
}

ProcessMutex::~ProcessMutex() = default;

// A recursive mutex returns 0 again to a thread that already holds it.
ProcessMutex::Result ProcessMutex::lock(int timeoutMs) {
    if (!segment_) return Result::Failed;
    pthread_mutex_t* m = &static_cast<MutexBlock*>(segment_->data())->mutex;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(m);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(m);
    } else {
        // The deadline is on CLOCK_MONOTONIC, so changes to the wall clock do not stretch or cut
        // the wait. Example: 2500 ms from 1.7 s gives 3.2 s after the carry below.
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += timeoutMs / 1000;
        until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        do {
            rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
        } while (rc == EINTR);
    }
    switch (rc) {
    case 0:
        return Result::Acquired;
    // The caller now holds the mutex. Marking it consistent keeps it usable for later takers.
    case EOWNERDEAD:
        pthread_mutex_consistent(m);
        return Result::Abandoned;
    // EBUSY comes from trylock when another thread holds the mutex.
    case EBUSY:
    case ETIMEDOUT:
        return Result::Timeout;
    default:
        return Result::Failed;
    }
}

bool ProcessMutex::unlock() {
    if (!segment_) return false;
    return pthread_mutex_unlock(&static_cast<MutexBlock*>(segment_->data())->mutex) == 0;
}

}  // namespace kvplat
