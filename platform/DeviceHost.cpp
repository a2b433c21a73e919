/*
 * Server side of the device protocol: DeviceHost listens on a SEQPACKET Unix socket at the device
 * path and runs one thread that polls a wake pipe, the listening socket and every accepted
 * connection. Each connection becomes a Handle that must first send Create; the host checks share
 * modes against the other open handles, asks the driver, and replies. Later Read, Write and
 * Control packets become DeviceRequest objects kept in the connection's pending map and handed to
 * the driver, which answers through DeviceRequest::complete from any thread. Dropping a connection
 * runs driver cleanup, marks it closed, cancels requests still pending, then calls driver close.
 */
#include "platform/DeviceHost.h"

#include "platform/DeviceRegistry.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvplat {

// Shared by its Handle and, weakly, by its requests; mutex guards fd, closed and pending between
// the host thread and driver threads that complete requests.
struct DeviceRequest::Connection {
    int fd = -1;
    std::mutex mutex;
    bool closed = false;
    // Requests by client id until they complete; the Cancel path and drop find in-flight requests
    // here.
    std::map<uint32_t, DeviceRequestPtr> pending;
};

// opened stays false until a Create succeeds; access and share then hold that Create's code and
// flags.
struct DeviceHost::Handle {
    uint64_t id = 0;
    std::shared_ptr<DeviceRequest::Connection> connection;
    bool opened = false;
    uint32_t access = 0;
    uint32_t share = 0;
};

namespace {

constexpr size_t kDeviceHostMaxPacket = sizeof(DeviceRequestHeader) + kDeviceMaxData;

bool sendPacket(int fd, const void* header, size_t headerSize, const void* data, size_t dataSize) {
    iovec iov[2] = {{const_cast<void*>(header), headerSize}, {const_cast<void*>(data), dataSize}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = dataSize ? 2 : 1;
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL) >= 0) return true;
        // Any error but EINTR is reported as false; each caller decides whether the connection
        // survives.
        if (errno != EINTR) return false;
    }
}

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

DeviceRequest::DeviceRequest(std::weak_ptr<Connection> connection, DeviceRequestKind kind, uint32_t id,
                             uint64_t handle, uint32_t code, std::vector<uint8_t> input, uint32_t outputLength)
    : connection_(std::move(connection)),
      kind_(kind),
      id_(id),
      handle_(handle),
      code_(code),
      input_(std::move(input)),
      outputLength_(outputLength) {}

bool DeviceRequest::complete(uint32_t status, uint32_t information, const void* data, uint32_t length) {
    bool expected = false;
    // The compare-exchange lets only the first completion through; a driver completing while a
    // cancel runs gets false from the later call, and nothing more is sent.
    if (!done_.compare_exchange_strong(expected, true)) return false;
    std::shared_ptr<Connection> c = connection_.lock();
    // With the connection gone the request still counts as completed, but no reply is sent.
    if (!c) return true;
    if (kind_ != DeviceRequestKind::Write) {
        // Read and control data are clamped to outputLength_ and information becomes the byte
        // count: 300 bytes against an outputLength_ of 256 sends 256 with information 256. A write
        // sends no data and keeps the driver's information.
        if (length > outputLength_) length = outputLength_;
        if (!data) length = 0;
        information = length;
    } else {
        length = 0;
    }
    DeviceReplyHeader reply{static_cast<uint32_t>(kind_), id_, status, information, length};
    std::lock_guard<std::mutex> lock(c->mutex);
    // The entry leaves pending under the same mutex as the send, so cancel and drop no longer find
    // a completed request.
    c->pending.erase(id_);
    if (!c->closed) sendPacket(c->fd, &reply, sizeof reply, data, length);
    return true;
}

DeviceDriver::~DeviceDriver() = default;

void DeviceDriver::cleanup(uint64_t) {}

// The default cancel ends the request at once as cancelled.
void DeviceDriver::cancel(const DeviceRequestPtr& request) { request->complete(devstatus::kCancelled); }

DeviceHost::DeviceHost(std::string path, DeviceDriver* driver) : path_(std::move(path)), driver_(driver) {}

DeviceHost::~DeviceHost() { stop(); }

uint32_t DeviceHost::start() {
    if (thread_.joinable()) return winerr::kBusy;
    sockaddr_un addr;
    if (!fillAddress(path_, &addr)) return winerr::kInvalidParameter;

    struct stat st;
    // lstat does not follow links, so a symlink at the path is refused as not a socket.
    if (::lstat(path_.c_str(), &st) == 0) {
        // Not a socket, or another user's: never taken over.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return winerr::kAccessDenied;
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (probe < 0) return systemErrorFromErrno(errno);
        // A connectable socket belongs to a running host; one nobody answers is left over and is
        // unlinked before binding.
        bool served = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (served) return winerr::kSharingViolation;
        ::unlink(path_.c_str());
    }

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemErrorFromErrno(errno);
    // The device is its owner's from the moment its socket exists: it is
    // bound under an owner-only umask (a chmod after the bind would leave a
    // moment in which anybody could connect).
    const mode_t oldMask = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // bind's errno is kept for the report; when listen fails instead, errno is read afresh below.
    const int bindErr = errno;
    ::umask(oldMask);
    if (!bound || ::listen(fd, 16) != 0) {
        int e = bound ? errno : bindErr;
        ::close(fd);
        return systemErrorFromErrno(e);
    }
    // The pipe wakes the poll in run when stop writes one byte; non-blocking so a full pipe never
    // blocks stop.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        return systemErrorFromErrno(e);
    }
    listen_ = fd;
    stopping_ = false;
    packet_.assign(kDeviceHostMaxPacket, 0);
    thread_ = std::thread([this] { run(); });
    return 0;
}

void DeviceHost::stop() {
    if (thread_.joinable()) {
        // stopping_ is set before the byte so the loop ends whichever check sees it first.
        stopping_ = true;
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    // Ids and opened flags are copied under mutex_ and dropped outside it, because drop takes
    // mutex_ itself and calls the driver.
    std::vector<std::pair<uint64_t, bool>> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, h] : handles_) ids.push_back({id, h->opened});
    }
    for (auto& [id, opened] : ids) drop(id, opened);
    // The socket file is unlinked only when this host bound it.
    if (listen_ >= 0) {
        ::close(listen_);
        listen_ = -1;
        ::unlink(path_.c_str());
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Removes the registry entries that registerInterface recorded for this path.
    for (const auto& cls : classes_) removeDeviceInterface(cls, path_);
    classes_.clear();
}

bool DeviceHost::registerInterface(const std::string& classGuid) {
    // Only an entry the registry accepted is recorded, so stop removes only those.
    if (!addDeviceInterface(classGuid, path_)) return false;
    classes_.push_back(classGuid);
    return true;
}

size_t DeviceHost::openHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [id, h] : handles_)
        if (h->opened) ++n;
    return n;
}

void DeviceHost::run() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    // The poll set is rebuilt each pass since accept and drop change handles_; ids[i - 2] maps
    // poll entry i back to its handle.
    while (!stopping_) {
        fds.clear();
        ids.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [id, h] : handles_) {
                fds.push_back({h->connection->fd, POLLIN, 0});
                ids.push_back(id);
            }
        }
        // No time-out: the thread sleeps until a packet, a new connection or the wake byte
        // arrives.
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;  // stop
        if (fds[1].revents & POLLIN) accept();
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Handle* h;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = handles_.find(ids[i - 2]);
                // A handle dropped since the poll set was built is skipped.
                if (it == handles_.end()) continue;
                h = it->second.get();
            }
            // Everything a connection sent so far is taken in one round, its
            // end included: a client that closes and opens again has its
            // close handled before the host serves its new create.
            bool idle = false;
            bool alive = true;
            // At most 64 packets per connection per pass, so one busy client cannot starve the
            // others; serve sets idle once the socket is empty.
            for (int n = 0; alive && !idle && n < 64; ++n) alive = serve(*h, &idle);
            // A false from serve drops the connection; opened decides whether the driver's cleanup
            // and close run.
            if (!alive) drop(h->id, h->opened);
        }
    }
}

void DeviceHost::accept() {
    // A failed accept is ignored; a pending connection keeps the listening socket readable for the
    // next pass.
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto h = std::make_unique<Handle>();
    h->connection = std::make_shared<DeviceRequest::Connection>();
    h->connection->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    h->id = nextHandle_++;
    handles_[h->id] = std::move(h);
}

bool DeviceHost::serve(Handle& h, bool* idle) {
    const int fd = h.connection->fd;
    ssize_t got = ::recv(fd, packet_.data(), packet_.size(), MSG_DONTWAIT);
    if (got < 0) {
        *idle = errno != EINTR;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (got == 0) return false;  // closed by the client (or its process ended)
    // A packet shorter than a header, or one claiming more input than arrived, ends the
    // connection.
    if (static_cast<size_t>(got) < sizeof(DeviceRequestHeader)) return false;
    DeviceRequestHeader r;
    std::memcpy(&r, packet_.data(), sizeof r);
    uint32_t inputLength = r.inputLength;
    if (inputLength > static_cast<size_t>(got) - sizeof r) return false;  // malformed
    const uint8_t* input = packet_.data() + sizeof r;
    const auto kind = static_cast<DeviceRequestKind>(r.kind);

    if (!h.opened) {
        // Before a successful Create, any other request ends the connection.
        if (kind != DeviceRequestKind::Create) return false;
        const uint32_t rw = kDeviceAccessRead | kDeviceAccessWrite;
        uint32_t status = devstatus::kSuccess;
        if (shareCheck_) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [id, other] : handles_) {
                if (!other->opened || id == h.id) continue;
                // Refused when the new open wants read or write that an open handle does not
                // share, or an open handle holds read or write the new share mode excludes: an
                // open handle with read access and share 0 refuses any new read open.
                if ((r.code & rw & ~other->share) || (other->access & rw & ~r.flags)) {
                    status = devstatus::kSharingViolation;
                    break;
                }
            }
        }
        if (status == devstatus::kSuccess) status = driver_->create(h.id, r.code);
        DeviceReplyHeader reply{r.kind, r.id, status, 0, 0};
        if (status == devstatus::kSuccess) {
            std::lock_guard<std::mutex> lock(mutex_);
            h.opened = true;
            h.access = r.code;
            h.share = r.flags;
        }
        bool sent = sendPacket(fd, &reply, sizeof reply, nullptr, 0);
        // A failed Create is answered, then the connection is dropped with opened false, so the
        // driver's cleanup and close are not called for it.
        if (status != devstatus::kSuccess) return false;
        return sent;
    }

    switch (kind) {
    case DeviceRequestKind::Read:
    case DeviceRequestKind::Write:
    case DeviceRequestKind::Control: {
        // Id 0 is ignored: the client never waits on it and Cancel uses 0 to mean all requests.
        if (r.id == 0) return true;
        auto request = std::make_shared<DeviceRequest>(h.connection, kind, r.id, h.id, r.code,
                                                       std::vector<uint8_t>(input, input + inputLength),
                                                       r.outputLength > kDeviceMaxData ? kDeviceMaxData
                                                                                       : r.outputLength);
        request->requestedOutputLength_ = r.outputLength;
        {
            std::lock_guard<std::mutex> lock(h.connection->mutex);
            // Registered before dispatch, so a completion made inside dispatch still finds and
            // erases its entry.
            h.connection->pending[r.id] = request;
        }
        driver_->dispatch(request);
        return true;
    }
    case DeviceRequestKind::Cancel: {
        // Targets are collected under the mutex and cancelled outside it, because complete, which
        // the default cancel calls, takes that mutex.
        std::vector<DeviceRequestPtr> targets;
        {
            std::lock_guard<std::mutex> lock(h.connection->mutex);
            for (auto& [id, req] : h.connection->pending)
                if (r.code == 0 || id == r.code) targets.push_back(req);
        }
        for (auto& req : targets)
            if (!req->completed()) driver_->cancel(req);
        return true;
    }
    default: {
        // Unknown kinds, and a second Create on an opened handle, get kInvalidDeviceRequest; the
        // connection stays unless the send fails.
        DeviceReplyHeader reply{r.kind, r.id, devstatus::kInvalidDeviceRequest, 0, 0};
        return sendPacket(fd, &reply, sizeof reply, nullptr, 0);
    }
    }
}

void DeviceHost::drop(uint64_t id, bool opened) {
    // The handle leaves handles_ under mutex_, so run and stop no longer find it.
    std::unique_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end()) return;
        h = std::move(it->second);
        handles_.erase(it);
    }
    // Order: driver cleanup first, then the connection is closed and its pending requests
    // cancelled, then driver close.
    if (opened) driver_->cleanup(id);
    std::vector<DeviceRequestPtr> inFlight;
    {
        std::lock_guard<std::mutex> lock(h->connection->mutex);
        // closed is set under the connection mutex, so any later complete sends nothing to the
        // closed descriptor.
        h->connection->closed = true;
        ::close(h->connection->fd);
        h->connection->fd = -1;
        for (auto& [rid, req] : h->connection->pending) inFlight.push_back(req);
    }
    for (auto& req : inFlight)
        if (!req->completed()) driver_->cancel(req);
    if (opened) driver_->close(id);
}

}  // namespace kvplat
