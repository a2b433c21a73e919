/*
 * Connects a SimCycler to three transports: a pseudo-terminal peer, a loopback TCP listener with
 * one session per accepted client, and a USB board. Each transport opens a cycler session whose
 * output callback writes to the transport, and it feeds the bytes it receives into that session.
 * On the TCP side one polling thread owns the client list, and stop() wakes that thread through a
 * pipe and joins it before closing any socket.
 */
#include "sim/cycler/SimCyclerPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/DeviceRegistry.h"

namespace kvsim {

// -------------------------------------------------------------- pty

SimCyclerPty::SimCyclerPty(SimCycler& cycler) : cycler_(cycler) {
    // Session output goes to the peer and peer input goes to the session; start() runs only after
    // both directions are wired.
    session_ = cycler_.openSession([this](const std::string& bytes) { peer_.send(bytes); });
    peer_.setReceiver([this](const std::string& bytes) { session_->feed(bytes); });
    peer_.start();
}

SimCyclerPty::~SimCyclerPty() {
    peer_.stop();
    // The COM mapping is cleared with an empty path only when mapTo succeeded, and only after the
    // peer has stopped.
    if (mapped_ > 0) kvplat::setComPort("COM" + std::to_string(mapped_), std::string());
}

bool SimCyclerPty::mapTo(int port) {
    // mapped_ is recorded only on success, so the destructor clears only a port that was actually
    // mapped.
    if (!peer_.mapTo(port)) return false;
    mapped_ = port;
    return true;
}

// -------------------------------------------------------------- tcp

SimCyclerTcp::SimCyclerTcp(SimCycler& cycler) : cycler_(cycler) {}

SimCyclerTcp::~SimCyclerTcp() { stop(); }

bool SimCyclerTcp::start(int port) {
    // A restart first tears down any earlier listener, thread and clients.
    stop();
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return false;
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    // On any failing step, stop() closes whatever was already opened and leaves every descriptor
    // at -1.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    port_ = ntohs(a.sin_port);
    // stop_ is cleared only here because stop() above set it; the wake pipe must exist before the
    // thread polls it.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void SimCyclerTcp::stop() {
    stop_ = true;
    // One byte on the wake pipe makes run()'s poll return at once instead of waiting out its 200
    // ms timeout.
    if (wake_[1] >= 0) {
        char c = 0;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    // Each client is closed under its write lock, so an output callback running on another thread
    // sees fd -1 and does not send on a closed descriptor.
    for (auto& c : clients_) {
        std::lock_guard<std::mutex> lock(c->writeLock);
        ::close(c->fd);
        c->fd = -1;
    }
    clients_.clear();
    // Descriptors go back to -1, so a second stop() (the destructor after an explicit stop) closes
    // nothing twice.
    for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void SimCyclerTcp::run() {
    char buf[1024];
    while (!stop_) {
        // The poll set is rebuilt on every pass: slot 0 is the wake pipe, slot 1 is the listener,
        // and slot i+2 is clients_[i].
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        for (auto& c : clients_) fds.push_back({c->fd, POLLIN, 0});
        // The timeout lets the loop recheck stop_; a timeout or a poll error simply starts another
        // pass.
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto client = std::make_shared<Client>();
                client->fd = fd;
                // The callback holds only a weak pointer, so once the client has been released its
                // output is discarded.
                std::weak_ptr<Client> weak = client;
                client->session = cycler_.openSession([weak](const std::string& bytes) {
                    auto c = weak.lock();
                    if (!c) return;
                    std::lock_guard<std::mutex> lock(c->writeLock);
                    size_t done = 0;
                    // Partial sends are continued and EINTR is retried; any other failure drops
                    // the rest of the answer. MSG_NOSIGNAL turns a closed peer into an error
                    // instead of SIGPIPE.
                    while (c->fd >= 0 && done < bytes.size()) {
                        ssize_t n = ::send(c->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                        if (n > 0) done += static_cast<size_t>(n);
                        else if (n < 0 && errno == EINTR) continue;
                        else break;
                    }
                });
                clients_.push_back(client);
            }
        }
        // A client accepted in this pass was appended after the polled ones, so the i-2 indexing
        // still matches.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto client = clients_[i - 2];
            ssize_t n = ::recv(client->fd, buf, sizeof buf, 0);
            if (n > 0) {
                client->session->feed(buf, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                std::lock_guard<std::mutex> lock(client->writeLock);
                ::close(client->fd);
                client->fd = -1;
            }
        }
        // Closed clients are removed only after the scan, so the indices stay aligned during it.
        std::erase_if(clients_, [](const std::shared_ptr<Client>& c) { return c->fd < 0; });
    }
}

// -------------------------------------------------------------- usb

SimCyclerUsb::SimCyclerUsb(SimCycler& cycler) : cycler_(cycler) {
    // Same wiring as the pseudo-terminal: session output goes to the board, and board input goes
    // to the session.
    session_ = cycler_.openSession([this](const std::string& bytes) { board_.send(bytes); });
    board_.setReceiver([this](const std::string& data) { session_->feed(data); });
}

SimCyclerUsb::~SimCyclerUsb() { stop(); }

uint32_t SimCyclerUsb::start(const std::string& path, const std::string& classGuid) {
    return board_.start(path, classGuid);
}

void SimCyclerUsb::stop() { board_.stop(); }

}  // namespace kvsim
