/*
 * Joins a scripted simulated USB board to a loopback TCP connection. Bytes the host writes to the
 * board are sent on the socket by the receiver callback, and a reader thread passes everything
 * received back out through the board's send. Opening the board (create) connects, and close or
 * destruction disconnects. The socket descriptor fd_ is shared by the receiver and disconnect
 * under lock_.
 */
#include "sim/lumetra2e/Lt2eUsbBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DeviceProtocol.h"

namespace kvsim {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

Lt2eUsbBridge::Lt2eUsbBridge(int tcpPort) : SimUsbBoard(Mode::Scripted), port_(tcpPort) {
    // Runs for each host write while holding lock_, so disconnect cannot take the descriptor away
    // in the middle of a send. Partial sends are retried until all bytes are out. MSG_NOSIGNAL
    // turns a closed peer into an error instead of SIGPIPE. On an error, or with no connection,
    // the rest of the data is dropped without notice.
    setReceiver([this](const std::string& data) {
        std::lock_guard<std::mutex> guard(lock_);
        size_t at = 0;
        while (fd_ >= 0 && at < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    });
}

// disconnect joins the reader thread, which calls send on this object, so it has to finish before
// the members go.
Lt2eUsbBridge::~Lt2eUsbBridge() {
    stop();
    disconnect();
}

// Binding to port 0 makes the kernel pick a port, which getsockname reads back; the socket is then
// closed, so the port may be taken again before it is used. Any failure gives 0.
int Lt2eUsbBridge::FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The base board opens first. On a failed connect its handle is closed again, so the board is
// never left open without a link.
uint32_t Lt2eUsbBridge::create(uint64_t handle, uint32_t access) {
    const uint32_t status = SimUsbBoard::create(handle, access);
    if (status != kvplat::devstatus::kSuccess) return status;
    // Drops an earlier connection, so each open has exactly one connection and one reader thread.
    disconnect();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port_);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        SimUsbBoard::close(handle);
        return kvplat::devstatus::kUnsuccessful;
    }
    // TCP_NODELAY sends small link packets as soon as they are written.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        // fd_ is published before the reader starts, so host writes have a socket as soon as bytes
        // can come back. The reader gets its own copy of the descriptor.
        std::lock_guard<std::mutex> guard(lock_);
        fd_ = fd;
    }
    reader_ = std::thread([this, fd] { pump(fd); });
    return status;
}

void Lt2eUsbBridge::close(uint64_t handle) {
    disconnect();
    SimUsbBoard::close(handle);
}

// fd_ is cleared under the lock first, so the receiver stops sending. shutdown then makes the
// reader's blocked recv return 0, so the join finishes. The descriptor is closed only after the
// join, so the reader never uses a number that has been reused.
void Lt2eUsbBridge::disconnect() {
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        fd = fd_;
        fd_ = -1;
    }
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd >= 0) ::close(fd);
}

// Forwards each received chunk of up to 4096 bytes at once, without framing. It ends when the peer
// closes, on an error, or after shutdown.
void Lt2eUsbBridge::pump(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        send(std::string(buffer, static_cast<size_t>(n)));
    }
}

}  // namespace kvsim
