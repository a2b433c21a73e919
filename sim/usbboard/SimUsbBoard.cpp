/*
 * Serves a simulated USB board through a kvplat::DeviceHost, which calls create, close, dispatch
 * and cancel on it. dispatch sorts each request under mutex_: reads queue in reads_, board output
 * queues in outgoing_, and deliverLocked pairs the two. The paired requests are completed only
 * after the lock is released. The mode decides whether writes echo, get scripted replies, are held
 * until cancelled, or fail. Counters and the writes log record what happened so tests can check
 * it.
 */
#include "sim/usbboard/SimUsbBoard.h"

#include <algorithm>

namespace kvsim {

using kvplat::DeviceRequestKind;
using kvplat::DeviceRequestPtr;
namespace devstatus = kvplat::devstatus;

SimUsbBoard::SimUsbBoard(Mode mode) : mode_(mode) {}

SimUsbBoard::~SimUsbBoard() { stop(); }

uint32_t SimUsbBoard::start(const std::string& path, const std::string& classGuid) {
    // Restarting stops any current host first. On failure host_ is reset, so openHandles then
    // reports 0.
    stop();
    path_ = path;
    host_ = std::make_unique<kvplat::DeviceHost>(path, this);
    uint32_t rc = host_->start();
    if (rc != 0) {
        host_.reset();
        return rc;
    }
    if (!classGuid.empty() && !host_->registerInterface(classGuid)) {
        host_.reset();
        // 87 is returned when registering the interface class fails; the host had already started
        // but is dropped.
        return 87;
    }
    return 0;
}

void SimUsbBoard::stop() {
    if (host_) {
        host_->stop();
        host_.reset();
    }
}

void SimUsbBoard::setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

void SimUsbBoard::addReply(const std::string& command, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[command] = reply;
}

void SimUsbBoard::setDefaultReply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultReply_ = reply;
}

void SimUsbBoard::addControlReply(uint32_t code, const std::string& output) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[code] = output;
}

void SimUsbBoard::send(const std::string& bytes) {
    std::vector<std::pair<DeviceRequestPtr, std::string>> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Empty bytes queue nothing but still hand any pending output to waiting reads.
        if (!bytes.empty()) outgoing_.push_back(bytes);
        deliverLocked(out);
    }
    complete(out);
}

void SimUsbBoard::setReceiver(std::function<void(const std::string&)> receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = std::move(receiver);
}

int SimUsbBoard::readsStarted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readsStarted_;
}

int SimUsbBoard::readsCancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readsCancelled_;
}

int SimUsbBoard::writesCancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writesCancelled_;
}

std::vector<std::string> SimUsbBoard::writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

size_t SimUsbBoard::openHandles() { return host_ ? host_->openHandles() : 0; }

uint32_t SimUsbBoard::create(uint64_t, uint32_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second open fails while one handle is open, and close never lets the count go below zero.
    if (handles_ != 0) return devstatus::kUnsuccessful;
    ++handles_;
    return devstatus::kSuccess;
}

void SimUsbBoard::close(uint64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handles_ > 0) --handles_;
}

// Hands the board's pending output to the reads waiting for it; call with
// the mutex held, complete the results after releasing it.
void SimUsbBoard::deliverLocked(std::vector<std::pair<DeviceRequestPtr, std::string>>& out) {
    while (!reads_.empty() && !outgoing_.empty()) {
        DeviceRequestPtr read = reads_.front();
        reads_.pop_front();
        std::string& next = outgoing_.front();
        // A read takes at most its output length from the front message, and the rest stays
        // queued. A 4-byte read of a 10-byte message gets 4 bytes and leaves 6 for the next read.
        size_t n = std::min<size_t>(read->outputLength(), next.size());
        out.push_back({read, next.substr(0, n)});
        next.erase(0, n);
        if (next.empty()) outgoing_.pop_front();
    }
}

void SimUsbBoard::complete(std::vector<std::pair<DeviceRequestPtr, std::string>>& out) {
    // Each paired request completes with success and exactly its own slice of the data.
    for (auto& [request, data] : out)
        request->complete(devstatus::kSuccess, 0, data.data(), static_cast<uint32_t>(data.size()));
}

void SimUsbBoard::dispatch(const DeviceRequestPtr& request) {
    std::vector<std::pair<DeviceRequestPtr, std::string>> out;
    uint32_t fail = devstatus::kSuccess;
    bool wrote = false;
    std::string handOver;
    bool handOff = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (request->kind()) {
        case DeviceRequestKind::Read:
            ++readsStarted_;
            // Stall counts the read as started but fails it at once.
            if (mode_ == Mode::Stall) {
                fail = devstatus::kUnsuccessful;
                break;
            }
            reads_.push_back(request);
            // In Silent mode reads wait in reads_ even when output is queued, until cancel removes
            // them.
            if (mode_ != Mode::Silent) deliverLocked(out);
            break;
        case DeviceRequestKind::Write: {
            if (mode_ == Mode::Stall) {
                fail = devstatus::kUnsuccessful;
                break;
            }
            if (mode_ == Mode::Silent) {
                // Silent writes are held uncompleted and are not logged; only cancel finishes
                // them.
                heldWrites_.push_back(request);
                break;
            }
            std::string data(request->input().begin(), request->input().end());
            writes_.push_back(data);
            wrote = true;
            if (mode_ == Mode::Echo) {
                // Echo queues the written bytes unchanged as the board's next output.
                outgoing_.push_back(data);
            } else if (receiver_) {
                handOver = data;
                handOff = true;
            } else {
                std::string command = data;
                while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
                auto it = replies_.find(command);
                const std::string& reply = it != replies_.end() ? it->second : defaultReply_;
                if (!reply.empty()) outgoing_.push_back(reply);
            }
            // Output queued by this write goes at once to any reads already waiting.
            deliverLocked(out);
            break;
        }
        case DeviceRequestKind::Control: {
            auto it = controls_.find(request->code());
            if (it == controls_.end()) {
                fail = devstatus::kInvalidDeviceRequest;
                break;
            }
            // A control request returns its scripted output in every mode, Stall and Silent
            // included; unknown codes fail as invalid.
            out.push_back({request, it->second});
            break;
        }
        default: fail = devstatus::kInvalidDeviceRequest; break;
        }
    }
    if (fail != devstatus::kSuccess) {
        request->complete(fail);
        return;
    }
    // The write completes with its full input size before the reads it fed, so the caller sees the
    // write finish first.
    if (wrote) request->complete(devstatus::kSuccess, static_cast<uint32_t>(request->input().size()));
    complete(out);
    // The receiver runs outside the lock, so it can call send(), which takes mutex_ itself.
    if (handOff) receiver_(handOver);
}

void SimUsbBoard::cancel(const DeviceRequestPtr& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is searched for in both queues. It completes as cancelled even when neither
        // holds it.
        auto r = std::find(reads_.begin(), reads_.end(), request);
        if (r != reads_.end()) {
            reads_.erase(r);
            ++readsCancelled_;
        }
        auto w = std::find(heldWrites_.begin(), heldWrites_.end(), request);
        if (w != heldWrites_.end()) {
            heldWrites_.erase(w);
            ++writesCancelled_;
        }
    }
    request->complete(devstatus::kCancelled);
}

}  // namespace kvsim
