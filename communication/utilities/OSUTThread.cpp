/*
 * Runs one worker routine on a std::thread and lets other threads wake, stop or wait for it
 * without ever forcing it to end. All state lives in Impl, which is shared by the owner and the
 * thread's lambda. Atomic flags are read without the lock, while one mutex and one condition
 * variable guard the wake, ended and idReady handshakes. The constructor blocks until the new
 * thread has published its kernel id. Stop, Kill and the destructor set stop, wake any Suspend and
 * then join.
 */
#include "communication/utilities/OSUtils.h"

#include "platform/Process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>

namespace {
constexpr int32_t kExitStopped = 666;
constexpr int32_t kExitFinished = 777;
// How long join waits quietly before it reports the thread on stderr; after that it keeps waiting
// without limit.
constexpr auto kStopWait = std::chrono::milliseconds(500);
}  // namespace

struct OSUTThread::Impl {
    OSUTStartBlock start{};
    std::thread thread;
    // These flags are read without the mutex by StopRequested, IsRunning and IsSuspended. running
    // is set before the thread exists, so IsRunning is 1 from construction until Stop, Kill,
    // SetFinished or a failed start.
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> suspended{0};
    alignas(4) int32_t exitCode = 0;  // written by Stop and by the routine: always atomically
    void setExitCode(int32_t code) { std::atomic_ref<int32_t>(exitCode).store(code); }
    std::mutex mutex;
    std::condition_variable changed;
    bool wake = false;   // a resume not consumed yet
    bool ended = false;  // the routine has returned
    bool idReady = false;
    uint32_t tid = 0;

    void wakeUp() {
        std::lock_guard<std::mutex> lock(mutex);
        wake = true;
        changed.notify_all();
    }

    // Waits for the routine to return; never forces it.
    void join() {
        // A thread that failed to start, or was already joined, is not joinable. std::thread::join
        // on the calling thread itself throws, so that case returns at once.
        if (!thread.joinable() || thread.get_id() == std::this_thread::get_id()) return;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, kStopWait, [this] { return ended; })) {
                std::fprintf(stderr, "OSUTThread: thread %u did not end within %d ms; waiting for it\n", tid,
                             static_cast<int>(kStopWait.count()));
                changed.wait(lock, [this] { return ended; });
            }
        }
        thread.join();
    }
};

OSUTThread::OSUTThread(OSUTThreadRoutine routine, void* data) : impl_(new Impl) {
    impl_->start.data = data;
    impl_->start.thread = this;
    impl_->running = 1;
    // The lambda captures the Impl pointer rather than this, so it reaches the shared state only
    // through impl.
    Impl* impl = impl_;
    try {
        impl_->thread = std::thread([impl, routine] {
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                impl->tid = kvplat::currentThreadId();
                impl->idReady = true;
                impl->changed.notify_all();
            }
            // A null routine simply marks the thread as ended.
            if (routine) routine(&impl->start);
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->ended = true;
            impl->changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(impl_->mutex);
        // The constructor waits until the thread has stored its id, so ThreadId is valid as soon
        // as construction returns.
        impl_->changed.wait(lock, [impl] { return impl->idReady; });
    } catch (const std::system_error&) {
        impl_->running = 0;
    }
}

OSUTThread::~OSUTThread() {
    impl_->stop = 1;
    impl_->wakeUp();
    // A routine that destroys its own OSUTThread cannot join itself, so the thread is detached
    // instead.
    if (impl_->thread.joinable() && impl_->thread.get_id() == std::this_thread::get_id())
        impl_->thread.detach();  // destroyed by its own routine
    else
        impl_->join();
    delete impl_;
}

int OSUTThread::Suspend() {
    // Suspend returns 0 without waiting when stop is already set. A stop that arrives later still
    // ends the wait, because the predicate checks stop.
    if (impl_->suspended || impl_->stop) return 0;
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->suspended = 1;
    // A wake left by an earlier Resume satisfies the predicate at once. It is consumed here, so
    // each Resume releases exactly one Suspend.
    impl_->changed.wait(lock, [this] { return impl_->wake || impl_->stop; });
    impl_->wake = false;
    impl_->suspended = 0;
    return 1;
}

int OSUTThread::Resume() {
    bool woke;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // wake is set whether or not the thread is suspended, so an early Resume is kept for the
        // next Suspend.
        woke = impl_->suspended != 0;
        impl_->wake = true;
        impl_->changed.notify_all();
    }
    // When no thread was waiting, the caller gives up the CPU once, so the worker can run.
    if (!woke) sched_yield();
    return woke ? 1 : 0;
}

int OSUTThread::Stop() {
    impl_->stop = 1;
    impl_->setExitCode(kExitStopped);
    impl_->wakeUp();
    impl_->join();
    impl_->running = 0;
    return 1;
}

int OSUTThread::StopRequested() const { return impl_->stop; }

void OSUTThread::SetFinished() {
    impl_->running = 0;
    impl_->stop = 1;
    impl_->setExitCode(kExitFinished);
}

int OSUTThread::IsRunning() const { return impl_->running; }

int OSUTThread::IsSuspended() const { return impl_->suspended; }

int OSUTThread::Kill() {
    impl_->stop = 1;
    impl_->setExitCode(0);
    impl_->wakeUp();
    impl_->join();
    impl_->running = 0;
    return 1;
}

// Callers write through this raw pointer, while Impl's own writes go through atomic_ref, which
// needs the 4-byte alignment given to exitCode.
volatile int32_t* OSUTThread::ExitCodeField() { return &impl_->exitCode; }

uint32_t OSUTThread::ThreadId() const { return impl_->tid; }
