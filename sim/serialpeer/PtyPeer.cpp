/*
 * Opens a pseudo-terminal pair in the constructor and, once start() runs, serves the master end on
 * one background thread. run() polls the master and appends each read to received_. It then either
 * hands the bytes to receiver_ or splits pending_ at the delimiter into requests and looks each
 * one up in replies_. The script, the delimiter and the records share mutex_, and changed_ wakes
 * waitForRequests after each read. Replies are written with send() only after the lock is
 * released.
 */
#include "sim/serialpeer/PtyPeer.h"

#include "platform/DeviceRegistry.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace kvsim {

PtyPeer::PtyPeer() {
    // O_NOCTTY keeps the master from becoming the process's controlling terminal. On any failure
    // master_ stays -1, so ok() is false and mapTo and start do nothing.
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    char name[128];
    // The slave must be granted and unlocked before a program can open it; its path is kept for
    // mapTo and devicePath.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    master_ = fd;
    slavePath_ = name;
}

PtyPeer::~PtyPeer() {
    stop();
    if (master_ >= 0) ::close(master_);
}

bool PtyPeer::mapTo(int port) {
    return ok() && kvplat::setComPort("COM" + std::to_string(port), slavePath_);
}

void PtyPeer::setDelimiter(const std::string& delimiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    delimiter_ = delimiter;
}

void PtyPeer::addReply(const std::string& request, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[request] = reply;
}

void PtyPeer::setDefaultReply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultReply_ = reply;
}

void PtyPeer::setReceiver(std::function<void(const std::string&)> receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = std::move(receiver);
}

void PtyPeer::start() {
    // A second start while the thread is running is ignored.
    if (!ok() || thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void PtyPeer::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool PtyPeer::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Loops until every byte is written. EINTR and EAGAIN retry at once; any other error
        // returns false, and part of the data may already have been written.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> PtyPeer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string PtyPeer::received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool PtyPeer::waitForRequests(size_t count, int limitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers all requests since construction, so pass the total expected rather than the
    // number of new ones.
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return requests_.size() >= count; });
}

void PtyPeer::run() {
    char buf[512];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 5 ms poll timeout bounds how long stop() waits for the thread to see stop_.
        int rc = ::poll(&p, 1, 5);
        if (rc <= 0) continue;
        if (!(p.revents & POLLIN)) {
            // No program holds the device (POLLHUP): wait for one.
            usleep(2000);
            continue;
        }
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            usleep(2000);
            continue;
        }
        // With a receiver the bytes are never split into requests, so requests_ stays empty and
        // waitForRequests with a nonzero count only times out.
        if (receiver_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buf, static_cast<size_t>(n));
            }
            changed_.notify_all();
            receiver_(std::string(buf, static_cast<size_t>(n)));
            continue;
        }
        std::vector<std::string> answers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<size_t>(n));
            pending_.append(buf, static_cast<size_t>(n));
            size_t at;
            // An empty delimiter never splits, so bytes only pile up in pending_. With "\r\n",
            // input "A\r\nB" gives request "A" and leaves "B" pending.
            while (!delimiter_.empty() && (at = pending_.find(delimiter_)) != std::string::npos) {
                std::string request = pending_.substr(0, at);
                pending_.erase(0, at + delimiter_.size());
                requests_.push_back(request);
                auto it = replies_.find(request);
                // An entry whose reply is empty stays silent even when a default reply exists.
                const std::string& reply = it != replies_.end() ? it->second : defaultReply_;
                if (!reply.empty()) answers.push_back(reply);
            }
        }
        changed_.notify_all();
        // Replies are written in request order, after the lock is released.
        for (const auto& a : answers) send(a);
    }
}

}  // namespace kvsim
