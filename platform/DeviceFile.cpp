/*
 * Client side of the device protocol: a DeviceFile connects a SEQPACKET Unix socket to a device
 * host, sends a Create request and waits up to kCreateGuardMs for its reply before the handle
 * counts as open. Each transfer is registered by id in pending_ and sent as one packet; replies
 * are matched by id whenever any thread calls start or result, because drainLocked takes every
 * waiting reply without blocking and fills the matching block. A zero-byte read or receive error
 * marks the connection broken, ending all pending transfers with kDeviceNotConnected. mutex_
 * guards fd_, pending_, packet_ and the broken state; waits happen outside it.
 */
#include "platform/DeviceFile.h"

#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvplat {

uint32_t deviceStatusToError(uint32_t status) {
    switch (status) {
    case devstatus::kSuccess: return winerr::kSuccess;
    case devstatus::kNotImplemented:
    case devstatus::kInvalidDeviceRequest: return winerr::kInvalidFunction;
    case devstatus::kInvalidHandle: return winerr::kInvalidHandle;
    case devstatus::kInvalidParameter: return winerr::kInvalidParameter;
    case devstatus::kNoSuchDevice: return winerr::kFileNotFound;
    case devstatus::kAccessDenied: return winerr::kAccessDenied;
    case devstatus::kBufferTooSmall: return winerr::kInsufficientBuffer;
    case devstatus::kSharingViolation: return winerr::kSharingViolation;
    case devstatus::kDeletePending: return winerr::kDeletePending;
    case devstatus::kInsufficientResources: return winerr::kNoSystemResources;
    case devstatus::kDeviceNotConnected: return winerr::kDeviceNotConnected;
    case devstatus::kIoTimeout: return 121;  // the semaphore time-out of the platform
    case devstatus::kCancelled: return winerr::kOperationAborted;
    // Any status not listed becomes kGenFailure when both of its top two bits are set; every other
    // one is taken as success.
    default: return (status & 0xC0000000u) == 0xC0000000u ? winerr::kGenFailure : winerr::kSuccess;
    }
}

namespace {

// Sized for a reply header plus the largest data any transfer may carry, so one recv takes a whole
// legal reply.
constexpr size_t kMaxPacket = sizeof(DeviceReplyHeader) + kDeviceMaxData;
// Guards the create answer against a host that hangs; not a time-out of the API.
constexpr int kCreateGuardMs = 10000;

}  // namespace

DeviceFile::~DeviceFile() { close(); }

bool DeviceFile::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

int DeviceFile::descriptor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A broken connection reports -1 although fd_ stays open until close, so callers polling the
    // descriptor stop waiting on a host that is gone.
    return broken_ ? -1 : fd_;
}

uint32_t DeviceFile::open(const std::string& path, uint32_t access, uint32_t shareMode) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One connection per object: opening again while open is refused instead of replacing the
    // socket.
    if (fd_ >= 0) return winerr::kInvalidHandle;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path as long as sun_path is
    // refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return winerr::kFileNotFound;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemErrorFromErrno(errno);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        // No such device: nothing at the path, or nobody serving it.
        if (e == ENOENT || e == ECONNREFUSED || e == ENOTDIR) return winerr::kFileNotFound;
        return systemErrorFromErrno(e);
    }
    fd_ = fd;
    broken_ = false;
    // Ids restart for each connection; Create takes 1, so the first transfer gets 2.
    nextId_ = 1;
    packet_.assign(kMaxPacket, 0);

    // Create carries the access rights in the code field and the share mode in flags; the host
    // reads them back as r.code and r.flags.
    uint32_t rc = sendRequest(DeviceRequestKind::Create, nextId_++, access, shareMode, nullptr, 0, 0);
    DeviceReplyHeader reply{};
    if (rc == 0) {
        pollfd p{fd_, POLLIN, 0};
        // This poll runs with mutex_ held, so other calls on this object wait until the open has
        // its answer.
        int n = ::poll(&p, 1, kCreateGuardMs);
        if (n <= 0) {
            rc = n == 0 ? 121u : systemErrorFromErrno(errno);
        } else {
            ssize_t got = ::recv(fd_, packet_.data(), packet_.size(), 0);
            // A packet shorter than a reply header, zero bytes included, means the host closed
            // instead of answering.
            if (got < static_cast<ssize_t>(sizeof reply)) {
                rc = winerr::kFileNotFound;  // the host closed without answering
            } else {
                std::memcpy(&reply, packet_.data(), sizeof reply);
                if (reply.kind != static_cast<uint32_t>(DeviceRequestKind::Create))
                    rc = winerr::kGenFailure;
                else
                    rc = deviceStatusToError(reply.status);
                // The default branch of deviceStatusToError maps some non-success statuses to 0,
                // so only an exact kSuccess opens the handle.
                if (rc == 0 && reply.status != devstatus::kSuccess) rc = winerr::kGenFailure;
            }
        }
    }
    // Every failure closes the socket and resets fd_, so the object can be opened again.
    if (rc != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return rc;
}

uint32_t DeviceFile::openInterface(const std::string& classGuid, int index, uint32_t access, uint32_t shareMode) {
    std::string path;
    const int rc = findDeviceInterface(classGuid, index, &path, nullptr);
    if (rc == -1) return winerr::kPathNotFound;
    if (rc == kDeviceBadClass) return winerr::kInvalidParameter;
    if (rc != 0) return winerr::kNoMoreItems;
    return open(path, access, shareMode);
}

uint32_t DeviceFile::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return winerr::kInvalidHandle;
    // Each pending block is ended with kOperationAborted and its id cleared; with id 0, result()
    // on such a block answers kInvalidParameter while the block's error field keeps the abort.
    for (auto& [id, t] : pending_) {
        t->done = true;
        t->error = winerr::kOperationAborted;
        t->transferred = 0;
        t->id = 0;
    }
    pending_.clear();
    int rc = ::close(fd_);
    // fd_ is cleared even when ::close fails; broken_ is reset only by the next open.
    fd_ = -1;
    return rc == 0 ? 0 : systemErrorFromErrno(errno);
}

uint32_t DeviceFile::sendRequest(DeviceRequestKind kind, uint32_t id, uint32_t code, uint32_t flags,
                                 const void* data, uint32_t dataLength, uint32_t outputLength) {
    DeviceRequestHeader h{static_cast<uint32_t>(kind), id, code, flags, dataLength, outputLength};
    iovec iov[2] = {{&h, sizeof h}, {const_cast<void*>(data), dataLength}};
    msghdr msg{};
    msg.msg_iov = iov;
    // A request without data is sent as a lone header; SEQPACKET keeps header and data in one
    // packet, so the host reads both with one recv.
    msg.msg_iovlen = dataLength ? 2 : 1;
    for (;;) {
        // MSG_NOSIGNAL keeps a vanished host from raising SIGPIPE; the loss comes back as EPIPE
        // and maps to kDeviceNotConnected.
        ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (n >= 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return winerr::kDeviceNotConnected;
        return systemErrorFromErrno(errno);
    }
}

// Unlike close, ids stay set, so result() can still collect each ended block and see the error.
void DeviceFile::breakLocked(uint32_t error) {
    broken_ = true;
    brokenError_ = error;
    for (auto& [id, t] : pending_) {
        t->done = true;
        t->error = error;
        t->transferred = 0;
    }
    pending_.clear();
}

void DeviceFile::drainLocked() {
    if (fd_ < 0 || broken_) return;
    for (;;) {
        // MSG_DONTWAIT keeps draining from ever blocking; it returns once the socket is empty.
        ssize_t got = ::recv(fd_, packet_.data(), packet_.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            breakLocked(winerr::kDeviceNotConnected);
            return;
        }
        if (got == 0) {  // the host went away
            breakLocked(winerr::kDeviceNotConnected);
            return;
        }
        if (static_cast<size_t>(got) < sizeof(DeviceReplyHeader)) continue;
        DeviceReplyHeader r;
        std::memcpy(&r, packet_.data(), sizeof r);
        auto it = pending_.find(r.id);
        // A reply whose id is not pending, such as one for a block already ended by breakLocked,
        // is read and thrown away.
        if (it == pending_.end()) continue;  // an answer nobody waits for any more
        DeviceTransfer* t = it->second;
        pending_.erase(it);
        uint32_t dataLength = r.dataLength;
        // Clamp first to the bytes that arrived, then to the caller's buffer: a reply claiming 100
        // bytes with 40 after its header and a 16-byte buffer copies 16.
        if (dataLength > static_cast<size_t>(got) - sizeof r) dataLength = static_cast<uint32_t>(got - sizeof r);
        if (dataLength > t->size) dataLength = t->size;
        if (dataLength && t->buffer) std::memcpy(t->buffer, packet_.data() + sizeof r, dataLength);
        t->error = deviceStatusToError(r.status);
        // A write gets no data back, so its count is the host's information field; reads and
        // controls count the bytes copied.
        if (t->kind == static_cast<uint32_t>(DeviceRequestKind::Write))
            t->transferred = r.information;
        else
            t->transferred = dataLength;
        t->done = true;
    }
}

uint32_t DeviceFile::start(DeviceTransfer* t, DeviceRequestKind kind, uint32_t code, void* output,
                           uint32_t outputSize, const void* input, uint32_t inputSize) {
    if (!t) return winerr::kInvalidParameter;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return winerr::kInvalidHandle;
    if (broken_) return brokenError_;
    // A block whose id is still pending is refused, so one block never carries two transfers.
    if (t->id != 0 && pending_.count(t->id)) return winerr::kInvalidParameter;  // block still in use
    if (inputSize > kDeviceMaxData || outputSize > kDeviceMaxData) return winerr::kInvalidParameter;
    uint32_t id = nextId_++;
    // The counter skips 0 on wrap, because id 0 means no transfer in a block and all transfers in
    // a Cancel request.
    if (nextId_ == 0) nextId_ = 1;
    *t = DeviceTransfer{};
    t->id = id;
    t->buffer = output;
    t->size = outputSize;
    t->kind = static_cast<uint32_t>(kind);
    uint32_t rc = sendRequest(kind, id, code, 0, input, inputSize, outputSize);
    // A failed send leaves nothing in pending_ and clears the block's id, so the block is free
    // again.
    if (rc != 0) {
        t->id = 0;
        return rc;
    }
    pending_[id] = t;
    // Draining right after the send catches a reply that is already there, so an immediate answer
    // returns its own result instead of kIoPending.
    drainLocked();
    if (t->done) return t->error;
    return winerr::kIoPending;
}

uint32_t DeviceFile::startRead(DeviceTransfer* t, void* buffer, uint32_t size) {
    return start(t, DeviceRequestKind::Read, 0, buffer, size, nullptr, 0);
}

uint32_t DeviceFile::startWrite(DeviceTransfer* t, const void* data, uint32_t size) {
    return start(t, DeviceRequestKind::Write, 0, nullptr, 0, data, size);
}

// Polls without the mutex so other threads can drain and start transfers meanwhile.
bool DeviceFile::waitReadable(int ms) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = fd_;
    }
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Each pass drains under the lock; when waiting, it polls for up to 5 ms outside the lock and
// repeats until the block is done.
uint32_t DeviceFile::result(DeviceTransfer* t, uint32_t* transferred, bool wait) {
    if (transferred) *transferred = 0;
    if (!t || t->id == 0) return winerr::kInvalidParameter;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!t->done) drainLocked();
            if (t->done) {
                t->id = 0;
                if (transferred) *transferred = t->transferred;
                return t->error;
            }
            // With the handle closed no reply can arrive, so waiting stops here.
            if (fd_ < 0) return winerr::kInvalidHandle;
            if (!wait) return winerr::kIoIncomplete;
        }
        // Another thread may take the answer first; it then finds the block
        // and fills it, and the next pass sees it done.
        waitReadable(5);
    }
}

uint32_t DeviceFile::cancel(DeviceTransfer* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return winerr::kInvalidHandle;
    // On a broken connection every pending transfer has already ended, so there is nothing left to
    // cancel.
    if (broken_) return 0;
    if (t) {
        if (t->id == 0 || t->done || !pending_.count(t->id)) return 0;
        // The Cancel packet has id 0 and names its target in the code field; no reply is tracked
        // for it, the target's own reply ends it.
        return sendRequest(DeviceRequestKind::Cancel, 0, t->id, 0, nullptr, 0, 0);
    }
    if (pending_.empty()) return 0;
    // Code 0 asks the host to cancel every request of this connection still pending.
    return sendRequest(DeviceRequestKind::Cancel, 0, 0, 0, nullptr, 0, 0);
}

uint32_t DeviceFile::control(uint32_t code, const void* input, uint32_t inputSize, void* output,
                             uint32_t outputSize, uint32_t* returned) {
    // The block lives on the stack; that is sound only because control waits for the result before
    // returning.
    DeviceTransfer t;
    uint32_t rc = start(&t, DeviceRequestKind::Control, code, output, outputSize, input, inputSize);
    if (rc == 0) {
        if (returned) *returned = t.transferred;
        // When start finished at once, result() is never called, so the id is cleared here.
        t.id = 0;
        return 0;
    }
    if (rc != winerr::kIoPending) return rc;
    return result(&t, returned, true);
}

}  // namespace kvplat
