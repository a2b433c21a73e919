/*
 * Checks whether the display a Qt program would use can be reached, by trying the sockets the X
 * and Wayland client libraries connect to. noDisplayCause reads variables through the caller's
 * function, tries the Wayland socket and then the X display, and otherwise builds a sentence
 * naming each variable that is unset or names nothing. xDisplayAnswers turns DISPLAY into a local
 * socket or a host and TCP port, and every attempt ends in connects, which waits at most 2 s.
 */
#include "tools/runrig/RigDisplay.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kvrunrig {

namespace {

// Whether a stream socket at `address` takes a connection within 2 s.
bool connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, address, length) == 0;
    // A non-blocking connect reports EINPROGRESS; becoming writable also happens on failure, so
    // SO_ERROR gives the real outcome.
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

// A local socket: at the path, or in the abstract namespace under that name.
bool connectsLocal(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;
    // `at` reserves the leading zero byte of an abstract name, and a path name needs room for its
    // terminating zero.
    if (path.empty() || path.size() + at >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + at, path.data(), path.size());
    // Only a path name counts its terminating zero; an abstract name is exactly its bytes after
    // the leading zero.
    const size_t length = offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1);
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), socklen_t(length));
}

bool set(const char* value) { return value && *value; }

}  // namespace

bool xDisplayAnswers(const std::string& display) {
    // "localhost:10.0" gives host "localhost" and atoi reads 10 from "10.0", so the TCP port below
    // is 6010.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size() || display[colon + 1] < '0' ||
        display[colon + 1] > '9')
        return false;
    std::string host = display.substr(0, colon);
    if (host.rfind("unix/", 0) == 0) host = host.substr(5);
    if (!host.empty() && host[0] == '/') return connectsLocal(host, false);
    const int number = std::atoi(display.c_str() + colon + 1);
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // The abstract socket is tried first, then the file of the same name.
        return connectsLocal(socket, true) || connectsLocal(socket, false);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) ok = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

std::string noDisplayCause(const std::function<const char*(const char*)>& environment) {
    if (set(environment("QT_QPA_PLATFORM"))) return "";
    const char* wayland = environment("WAYLAND_DISPLAY");
    const char* x = environment("DISPLAY");
    const bool hasWayland = set(wayland), hasX = set(x);
    if (hasWayland) {
        const char* runtime = environment("XDG_RUNTIME_DIR");
        // A relative name joins XDG_RUNTIME_DIR; with that unset it becomes "/" plus the name.
        const std::string path = wayland[0] == '/' ? std::string(wayland) : std::string(set(runtime) ? runtime : "") + "/" + wayland;
        if (connectsLocal(path, false)) return "";
    }
    if (hasX && xDisplayAnswers(x)) return "";
    std::string cause;
    if (!hasWayland && !hasX) cause = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    // This overwrites the "neither" text; with only DISPLAY set the cause ends "DISPLAY "…" names
    // no display, WAYLAND_DISPLAY is not set".
    if (hasX) cause = "DISPLAY \"" + std::string(x) + "\" names no display";
    if (hasWayland) cause += std::string(hasX ? ", " : "") + "WAYLAND_DISPLAY \"" + wayland + "\" names no display";
    if (hasX != hasWayland) cause += std::string(", ") + (hasX ? "WAYLAND_DISPLAY" : "DISPLAY") + " is not set";
    return "no display could be reached (" + cause + "); runrig --lm --auto runs LM without one";
}

}  // namespace kvrunrig
