// One I/O request: its major and minor function, the buffered-I/O system
// buffer (from the "Hwck" pool, zero-filled), lengths, control code, status
// and Information. The issuer may set a completion routine; Complete runs it
// once. Cancel completes a request that sits in a cancellable queue with
// STATUS_CANCELLED through the cancel routine its holder set.
#pragma once

#include "sys/portdrv/kit/KStatus.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kdk {

class KIrp {
public:
    // bufferSize bytes of system buffer (0: none). ok() is false when the
    // buffer could not be allocated.
    KIrp(UCHAR major, UCHAR minor = 0, size_t bufferSize = 0);
    ~KIrp();
    KIrp(const KIrp&) = delete;
    KIrp& operator=(const KIrp&) = delete;

    bool ok() const { return bufferSize_ == 0 || buffer_ != nullptr; }

    UCHAR MajorFunction() const { return major_; }
    UCHAR MinorFunction() const { return minor_; }
    void* BufferedWriteSource() const { return buffer_; }
    void* BufferedReadDest() const { return buffer_; }
    void* IoctlBuffer() const { return buffer_; }
    size_t BufferSize() const { return bufferSize_; }

    // Stack-location parameters.
    ULONG ReadSize = 0;
    ULONG WriteSize = 0;
    ULONG IoctlCode = 0;
    ULONG IoctlInputBufferSize = 0;
    ULONG IoctlOutputBufferSize = 0;
    // Power: what the request sets or queries.
    PowerType powerType = PowerType::Device;
    int powerState = PowerDeviceD0;
    // The connection (file object) the request belongs to; 0 when none.
    uintptr_t fileObject = 0;

    NTSTATUS Status() const { return status_.load(); }
    size_t Information() const { return information_.load(); }
    void SetInformation(size_t n) { information_ = n; }

    // Completion routines run last-added first, once, from Complete.
    using Completion = std::function<void(KIrp&)>;
    void SetCompletion(Completion c);
    // Sets the status and runs the completion routines; only the first call counts.
    // Returns the status.
    NTSTATUS Complete(NTSTATUS status);
    bool IsComplete() const { return completed_.load(); }
    // Waits until completed (for issuers that run the request on another
    // thread); once it returned, Complete no longer touches the request.
    void WaitComplete();

    // Cancel routine: run once by Cancel() while set; the holder clears it
    // when it takes the request off its queue.
    using CancelRoutine = std::function<void(KIrp&)>;
    // Returns false when the request was already cancelled (the routine is not kept).
    bool SetCancelRoutine(CancelRoutine r);
    void ClearCancelRoutine();
    void Cancel();
    bool IsCancelled() const { return cancelled_.load(); }

private:
    UCHAR major_;
    UCHAR minor_;
    void* buffer_ = nullptr;
    size_t bufferSize_ = 0;
    std::atomic<NTSTATUS> status_{STATUS_PENDING};
    std::atomic<size_t> information_{0};
    std::atomic<bool> completed_{false};
    std::atomic<bool> cancelled_{false};
    std::vector<Completion> completions_;
    bool completing_ = false;
    CancelRoutine cancel_;
    std::mutex mutex_;
    std::condition_variable done_;
};

}  // namespace kdk
