/*
 * Serves the host's control socket on one thread. start binds a fresh owner-only listening socket,
 * and run polls the stop descriptor, the host's reap descriptor, the listener and each client.
 * serve splits each client's bytes into lines, and execute turns each line into one status answer.
 * Clients are nonblocking and kept in clients_ with their unfinished line. A client is dropped
 * when it closes, errs, fails a send or leaves more than kMaxLine bytes without a newline.
 */
#include "sys/portdrv/host/PortdrvControl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace portdrv {

using namespace kdk;

namespace {

constexpr size_t kMaxClients = 16;
constexpr size_t kMaxLine = 1024;

std::string hex(NTSTATUS s)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(s));
    return b;
}

// Accepts a whole word as an unsigned value up to max, read by strtoul base 0 as decimal, 0x hex
// or leading-zero octal: "0x17" gives 23, while "12z", or "256" with max 0xFF, fail. Signs are
// refused first because strtoul accepts a minus and wraps it to a large value.
bool number(const std::string& text, unsigned long max, unsigned long* out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno || *end || v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

PortdrvControl::~PortdrvControl()
{
    stop();
}

int PortdrvControl::start(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st;
    // An existing path is replaced only if it is a socket of this user that nobody answers on; a
    // live server gives EADDRINUSE, anything else EEXIST.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return EEXIST;
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return errno;
        bool served = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (served)
            return EADDRINUSE;
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // Owner-only from its creation: no moment in which another user could
    // connect.
    const mode_t old = ::umask(0177);
    // bind creates the file as 0777 masked by 0177, that is mode 0600; errno is kept right after
    // bind, so the code returned is bind's.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int bindErr = errno;
    ::umask(old);
    // When listen fails after a successful bind, the socket file is removed so a retry does not
    // find a stale one.
    if (!bound || ::listen(fd, 8) != 0) {
        int e = bound ? errno : bindErr;
        ::close(fd);
        if (bound)
            ::unlink(path.c_str());
        return e;
    }
    listen_ = fd;
    path_ = path;
    return 0;
}

void PortdrvControl::stop()
{
    for (auto& c : clients_)
        ::close(c.fd);
    clients_.clear();
    if (listen_ >= 0) {
        ::close(listen_);
        listen_ = -1;
        ::unlink(path_.c_str());
    }
}

void PortdrvControl::accept()
{
    // Accepted sockets are nonblocking, so serve's recv returns EAGAIN instead of stalling the
    // loop.
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // A peer of another user, or one beyond the 16th client, is closed without an answer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid() ||
        clients_.size() >= kMaxClients) {
        ::close(fd);
        return;
    }
    clients_.push_back({fd, std::string()});
}

bool PortdrvControl::serve(Client& c)
{
    char buf[512];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    // A would-block or interrupted read keeps the client and any other error drops it; 0 means the
    // peer closed.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false;
    c.in.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, eol);
        c.in.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string answer = execute(line) + "\n";
        // Answers are short; a client that does not take them goes.
        if (::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
            return false;
    }
    // Only the unfinished tail remains here; more than 1024 bytes of it drops the client.
    return c.in.size() <= kMaxLine;
}

void PortdrvControl::run(int stopFd)
{
    for (;;) {
        std::vector<pollfd> fds;
        // Entries 0, 1 and 2 are the stop descriptor, the reap descriptor and the listener; client
        // i is entry 3 + i.
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({host_.reapDescriptor(), POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        for (auto& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on stopFd, hangup or error included, ends the loop.
        if (fds[0].revents)
            return;
        if (fds[1].revents)
            host_.reap();
        std::vector<Client> keep;
        for (size_t i = 0; i < clients_.size(); ++i) {
            if (fds[3 + i].revents && !serve(clients_[i])) {
                ::close(clients_[i].fd);
                continue;
            }
            keep.push_back(std::move(clients_[i]));
        }
        clients_.swap(keep);
        // Accepting comes after the client pass, since a new client has no entry in this round's
        // poll set.
        if (fds[2].revents & POLLIN)
            accept();
    }
}

std::string PortdrvControl::execute(const std::string& line)
{
    // The line is split on whitespace, so "pnp  3\t0x17" reads as three words.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    const std::string bad = hex(STATUS_INVALID_PARAMETER);
    if (w.empty())
        return bad;
    if (w[0] == "list" && w.size() == 1) {
        std::string out = hex(STATUS_SUCCESS);
        bool first = true;
        // Two units give, for example, "0x00000000 1 a started p1; 2 b stopped p2"; with none the
        // answer is the status alone.
        for (const auto& u : host_.list()) {
            out += first ? " " : "; ";
            out += u;
            first = false;
        }
        return out;
    }
    if (w[0] == "plug" && w.size() == 2) {
        // The boards file is loaded on each plug command and searched by name; no match answers
        // STATUS_OBJECT_NAME_NOT_FOUND.
        for (const auto& spec : kvsim::loadUsbBoards(kvsim::usbBoardFile())) {
            if (spec.name != w[1])
                continue;
            ULONG unit = 0;
            NTSTATUS s = host_.plug(spec, &unit);
            return NT_SUCCESS(s) ? hex(s) + " " + std::to_string(unit) : hex(s);
        }
        return hex(STATUS_OBJECT_NAME_NOT_FOUND);
    }
    unsigned long unit = 0;
    if (w.size() < 2 || !number(w[1], 0xFFFFFFFFul, &unit))
        return bad;
    const ULONG u = static_cast<ULONG>(unit);
    if (w[0] == "unplug" && w.size() == 2)
        return hex(host_.unplug(u));
    if (w[0] == "wmi" && w.size() == 2)
        return hex(host_.wmi(u));
    unsigned long v = 0;
    if (w[0] == "pnp" && w.size() == 3 && number(w[2], 0xFF, &v))
        return hex(host_.pnp(u, static_cast<UCHAR>(v)));
    // "D2" maps to PowerDeviceD0 + 2; for syspower, "S0" to "S5" pass 1 to 6.
    if (w[0] == "power" && w.size() == 3 && w[2].size() == 2 && w[2][0] == 'D' && w[2][1] >= '0' && w[2][1] <= '3')
        return hex(host_.setPower(u, false, PowerDeviceD0 + (w[2][1] - '0')));
    if (w[0] == "syspower" && w.size() == 3 && w[2].size() == 2 && w[2][0] == 'S' && w[2][1] >= '0' && w[2][1] <= '5')
        return hex(host_.setPower(u, true, 1 + (w[2][1] - '0')));
    return bad;
}

}  // namespace portdrv
