/*
 * Guards each request's state with one mutex. The first Complete takes the queued completion
 * routines and runs them outside the lock, newest first, then marks the request done and wakes
 * WaitComplete. Cancel runs the cancel routine at most once.
 */
#include "sys/portdrv/kit/KIrp.h"

#include "sys/portdrv/kit/KPool.h"

namespace kdk {

KIrp::KIrp(UCHAR major, UCHAR minor, size_t bufferSize) : major_(major), minor_(minor), bufferSize_(bufferSize)
{
    if (bufferSize_)
        buffer_ = poolAllocate(bufferSize_);
}

KIrp::~KIrp()
{
    poolFree(buffer_);
}

void KIrp::SetCompletion(Completion c)
{
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.push_back(std::move(c));
}

NTSTATUS KIrp::Complete(NTSTATUS status)
{
    std::vector<Completion> cs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later Complete returns the stored status and runs no routines again.
        if (completing_)
            return status_.load();
        completing_ = true;
        status_ = status;
        // Completion drops the cancel routine, so a Cancel after this point only sets the
        // cancelled flag.
        cancel_ = nullptr;
        cs.swap(completions_);
    }
    // The lock is not held here, so a routine may call back into the request, for example to read
    // its status or clear its cancel routine.
    for (auto it = cs.rbegin(); it != cs.rend(); ++it)
        (*it)(*this);
    // Notified under the lock: once a waiter has seen the request complete,
    // nothing here touches it any more, so the waiter may free it.
    std::lock_guard<std::mutex> lock(mutex_);
    completed_ = true;
    done_.notify_all();
    return status;
}

void KIrp::WaitComplete()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return completed_.load(); });
}

bool KIrp::SetCancelRoutine(CancelRoutine r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once cancelled, the routine is refused, and the holder must complete the request itself.
    if (cancelled_.load())
        return false;
    cancel_ = std::move(r);
    return true;
}

void KIrp::ClearCancelRoutine()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = nullptr;
}

void KIrp::Cancel()
{
    CancelRoutine r;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_.exchange(true))
            return;
        r = std::move(cancel_);
        cancel_ = nullptr;
    }
    if (r)
        r(*this);
}

}  // namespace kdk
