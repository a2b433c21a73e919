/*
 * Connects to the simulated device's loopback link, then serves a scripted SimUsbBoard at a device
 * path under kUsbClassPacket and looks up the board's index in the registry. Host writes to the
 * board go to the link through toDevice. A pump thread copies bytes from the link into the board's
 * send. A pipe written by stop wakes that thread. start works once until stop; stop resets every
 * descriptor, the board and the index, so start can then be called again.
 */
#include "sim/lumetra2e/Lt2eUsbPort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "communication/ExternalInterface/LinkConfig.h"
#include "platform/DeviceRegistry.h"
#include "sim/usbboard/SimUsbBoard.h"

namespace kvsim {

Lt2eUsbPort::Lt2eUsbPort() = default;

Lt2eUsbPort::~Lt2eUsbPort() { stop(); }

// Any failure goes through `failed`, which records the reason and calls stop to release whatever
// was made so far. The link is connected before the board is served, so host writes have somewhere
// to go.
bool Lt2eUsbPort::start(const std::string& devicePath, int linkPort, std::string* error) {
    if (board_) {
        if (error) *error = "the USB port is started already";
        return false;
    }
    auto failed = [&](const std::string& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    // A previous stop left the flag set; clearing it here keeps the new pump from quitting at
    // once.
    stopping_ = false;
    link_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(linkPort));
    if (link_ < 0 || ::connect(link_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return failed("cannot reach the device's link: " + std::string(std::strerror(errno)));
    // The read end is polled with the link, so stop can wake the pump out of poll.
    if (::pipe2(wake_, O_CLOEXEC) != 0) return failed("no pipe");

    board_ = std::make_unique<SimUsbBoard>(SimUsbBoard::Mode::Scripted);
    board_->setReceiver([this](const std::string& data) { toDevice(data); });
    const uint32_t rc = board_->start(devicePath, kUsbClassPacket);
    if (rc != 0) return failed("cannot serve " + devicePath + " (" + std::to_string(rc) + ")");
    // Walks the class's interface indices until the lookup fails. If two boards of the class were
    // registered before, this one is found at index 2. When the path is never found, index_ stays
    // -1 and start fails.
    for (int i = 0;; ++i) {
        std::string path;
        if (kvplat::findDeviceInterface(kUsbClassPacket, i, &path, nullptr) != 0) break;
        if (path == devicePath) {
            index_ = i;
            break;
        }
    }
    if (index_ < 0) return failed("the board is not in the device registry");
    thread_ = std::thread([this] { pump(); });
    return true;
}

// The flag and a wake byte go first so the pump leaves poll. The thread is joined before the board
// is destroyed, because the pump calls board_->send. Descriptors are closed last and set to -1, so
// repeated calls do nothing more.
void Lt2eUsbPort::stop() {
    stopping_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (board_) {
        board_->stop();
        board_.reset();
    }
    for (int* fd : {&link_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    index_ = -1;
}

// Sends every byte, retrying partial sends and EINTR; false when the link fails, in which case the
// rest is lost.
bool Lt2eUsbPort::toDevice(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(link_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void Lt2eUsbPort::pump() {
    char buffer[4096];
    while (!stopping_) {
        pollfd p[2] = {{link_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The 200 ms limit makes the loop check stopping_ again even if no wake byte arrives.
        if (::poll(p, 2, 200) <= 0) continue;
        // A wake byte wins over pending link data, so stop is never delayed by traffic.
        if (p[1].revents) break;
        const ssize_t n = ::recv(link_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the device's link ended
        board_->send(std::string(buffer, static_cast<size_t>(n)));
    }
}

}  // namespace kvsim
