// A fake of the USB library for the real bus's tests: boards with
// hand-written descriptors, an event thread of its own for hotplug events
// and transfer completions, failure switches and a log of the calls made.
#pragma once

#include "sys/portdrv/usb/UsbLib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakeusb {

using portdrv::UsbDeviceId;
using portdrv::UsbResult;

// Device descriptor: one configuration, strings 1..3.
inline std::vector<uint8_t> deviceDescriptor(uint16_t vendor, uint16_t product)
{
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, uint8_t(vendor), uint8_t(vendor >> 8), uint8_t(product),
            uint8_t(product >> 8), 0x00, 0x01, 1, 2, 3, 1};
}
// Configuration 1: interface 0 with bulk 0x82 IN and 0x02 OUT, 64 bytes.
inline std::vector<uint8_t> tesselConfig()
{
    return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,  //
            9, 4, 0, 0, 2, 0xFF, 0, 0, 0,    //
            7, 5, 0x82, 2, 64, 0, 0,         //
            7, 5, 0x02, 2, 64, 0, 0};
}

// A board as a test sets it up; open gives each Io its own copy, so changes to a Board after open
// do not reach that Io. The constructor builds descriptor 0x0100 from the default vendor and
// product, so setting them later leaves that descriptor unchanged, and any value not in
// descriptors, such as a string, stalls.
struct Board {
    uint16_t vendor = 0x04D8, product = 0xF00A;
    std::map<uint16_t, std::vector<uint8_t>> descriptors;  // GET_DESCRIPTOR value (type << 8 | index)
    // Checked before descriptors, so an entry here makes controlIn return that result even when
    // the descriptor exists.
    std::map<uint16_t, UsbResult> controlFails;            // by GET_DESCRIPTOR value
    UsbResult setConfigResult = UsbResult::Success;
    UsbResult claimResult = UsbResult::Success;
    Board()
    {
        descriptors[0x0100] = deviceDescriptor(vendor, product);
        descriptors[0x0200] = tesselConfig();
    }
};

class Lib;

// One opened board: it reads its own Board copy without a lock and takes the library's mutex only
// to log or to touch shared transfer state.
class Io : public portdrv::UsbDeviceIo {
public:
    Io(Lib& lib, UsbDeviceId id, Board board) : lib_(lib), id_(id), board_(std::move(board)) {}
    ~Io() override;
    UsbResult controlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, size_t length,
                        size_t* got) override;
    UsbResult setConfiguration(int value) override;
    UsbResult claimInterface(int number) override;
    UsbResult releaseInterface(int number) override;
    UsbResult setAlternate(int, int) override { return UsbResult::Success; }
    UsbResult clearHalt(uint8_t endpoint) override;
    UsbResult submitBulk(uint8_t endpoint, uint8_t* buffer, size_t length, Done done, uint64_t* id) override;
    void cancel(uint64_t id) override;

private:
    Lib& lib_;
    UsbDeviceId id_;
    Board board_;
};

// All state is guarded by m_; every callback to the host (arrivals, departures, transfer
// completions) runs on the single event thread in run, never on the calling test thread.
class Lib : public portdrv::UsbLib {
public:
    ~Lib() override { stop(); }

    // Before start: a board present from the beginning.
    void present(UsbDeviceId id, Board b = Board())
    {
        std::lock_guard<std::mutex> l(m_);
        boards_[id] = b;
    }
    // After start: a board plugged or pulled (on the event thread).
    void plug(UsbDeviceId id, Board b = Board())
    {
        {
            std::lock_guard<std::mutex> l(m_);
            boards_[id] = b;
        }
        post(0, [this, id, b] { events_.arrived(id, b.vendor, b.product); });
    }
    void pull(UsbDeviceId id)
    {
        // On the event thread, left is delivered before the NoDevice completions that failInFlight
        // queues, and from then on open and submitBulk for the id fail.
        post(0, [this, id] {
            failInFlight(id);
            events_.left(id);
        });
    }

    bool start(Events events, std::string*) override
    {
        events_ = std::move(events);
        // The thread starts before the lock is taken and waits on cv_; arrivals are queued in id
        // order, not in the order present was called.
        thread_ = std::thread([this] { run(); });
        std::lock_guard<std::mutex> l(m_);
        for (auto& [id, b] : boards_)
            queue(0, [this, id = id, v = b.vendor, p = b.product] { events_.arrived(id, v, p); });
        return true;
    }
    // run keeps going until the queue is empty even after stop_, so items already queued, delayed
    // ones included, still run before the join returns.
    void stop() override
    {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }
    std::unique_ptr<portdrv::UsbDeviceIo> open(UsbDeviceId id, UsbResult* result) override
    {
        std::lock_guard<std::mutex> l(m_);
        auto it = boards_.find(id);
        if (it == boards_.end()) {
            *result = UsbResult::NoDevice;
            return nullptr;
        }
        log_.push_back("open " + std::to_string(id));
        *result = UsbResult::Success;
        return std::make_unique<Io>(*this, id, it->second);
    }

    // Completes the oldest transfer on the endpoint with the bytes (IN) or
    // the length (OUT). False when none waits.
    bool complete(uint8_t endpoint, const std::string& bytes, UsbResult r = UsbResult::Success)
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it)
            if (it->second.endpoint == endpoint && !it->second.ending) {
                Transfer t = std::move(it->second);
                transfers_.erase(it);
                size_t n = std::min(bytes.size(), t.length);
                if (endpoint & 0x80)
                    std::memcpy(t.buffer, bytes.data(), n);
                queue(0, [t, r, n] { t.done(r, n); });
                return true;
            }
        return false;
    }
    size_t waiting() const
    {
        std::lock_guard<std::mutex> l(m_);
        // Includes cancelled transfers whose callback has not run yet.
        return transfers_.size();
    }
    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> l(m_);
        return log_;
    }
    // Waits until everything posted to the event thread so far has run.
    void flush()
    {
        std::unique_lock<std::mutex> l(m_);
        // Also returns once stop_ is set; an item due later keeps flush waiting until it has run.
        idle_.wait(l, [this] { return (items_.empty() && !running_) || stop_; });
    }
    // Cancelled transfers call back this much later.
    int cancelDelayMs = 0;

private:
    friend class Io;
    struct Transfer {
        UsbDeviceId device;
        uint8_t endpoint;
        uint8_t* buffer;
        size_t length;
        portdrv::UsbDeviceIo::Done done;
        // Set by cancel; complete skips such a transfer, and the cancel callback removes it.
        bool ending = false;
    };
    struct Item {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fn;
    };
    void post(int delayMs, std::function<void()> fn)
    {
        std::lock_guard<std::mutex> l(m_);
        queue(delayMs, std::move(fn));
    }
    // Callers must hold m_; post is the locking form.
    void queue(int delayMs, std::function<void()> fn)  // under m_
    {
        items_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(fn)});
        cv_.notify_all();
    }
    void run()
    {
        std::unique_lock<std::mutex> l(m_);
        while (!stop_ || !items_.empty()) {
            if (items_.empty()) {
                cv_.wait(l);
                continue;
            }
            // Linear scan for the earliest due time; the strict < keeps queue order among equal
            // times.
            auto first = items_.begin();
            for (auto it = items_.begin(); it != items_.end(); ++it)
                if (it->due < first->due)
                    first = it;
            if (first->due > std::chrono::steady_clock::now()) {
                // A new item notifies cv_, which ends this wait early so the scan is redone.
                cv_.wait_until(l, first->due);
                continue;
            }
            auto fn = std::move(first->fn);
            items_.erase(first);
            running_ = true;
            // The lock is dropped while the item runs, so callbacks can call back into the library
            // (open, complete, post) without deadlock; running_ lets flush tell a running item
            // from an empty queue.
            l.unlock();
            fn();
            l.lock();
            running_ = false;
            if (items_.empty())
                idle_.notify_all();
        }
        // Wakes flush callers when the thread ends with stop_ set.
        idle_.notify_all();
    }
    // Fails every transfer of the board, cancelled ones too, whose cancel callback then finds
    // nothing and returns; erasing the board makes later opens and submits fail.
    void failInFlight(UsbDeviceId id)
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto it = transfers_.begin(); it != transfers_.end();)
            if (it->second.device == id) {
                auto t = std::move(it->second);
                it = transfers_.erase(it);
                queue(0, [t] { t.done(UsbResult::NoDevice, 0); });
            } else {
                ++it;
            }
        boards_.erase(id);
    }

    mutable std::mutex m_;
    std::condition_variable cv_, idle_;
    std::deque<Item> items_;
    bool running_ = false;
    bool stop_ = false;
    Events events_;
    std::thread thread_;
    std::map<UsbDeviceId, Board> boards_;
    std::map<uint64_t, Transfer> transfers_;
    uint64_t nextTransfer_ = 1;
    std::vector<std::string> log_;
};

inline Io::~Io()
{
    std::lock_guard<std::mutex> l(lib_.m_);
    lib_.log_.push_back("close " + std::to_string(id_));
}

inline UsbResult Io::controlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, size_t length,
                               size_t* got)
{
    (void)index;
    *got = 0;
    // Only GET_DESCRIPTOR (6) is served; value is the key used in Board's maps.
    if (request != 6)
        return UsbResult::InvalidParam;
    auto f = board_.controlFails.find(value);
    if (f != board_.controlFails.end())
        return f->second;
    auto it = board_.descriptors.find(value);
    if (it == board_.descriptors.end())
        return UsbResult::Stall;
    *got = std::min(length, it->second.size());
    std::memcpy(buffer, it->second.data(), *got);
    return UsbResult::Success;
}

inline UsbResult Io::setConfiguration(int value)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    lib_.log_.push_back("configuration " + std::to_string(value));
    return board_.setConfigResult;
}

inline UsbResult Io::claimInterface(int number)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    lib_.log_.push_back("claim " + std::to_string(number));
    return board_.claimResult;
}

inline UsbResult Io::releaseInterface(int number)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    lib_.log_.push_back("release " + std::to_string(number));
    return UsbResult::Success;
}

inline UsbResult Io::clearHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    lib_.log_.push_back("clear halt " + std::to_string(endpoint));
    return UsbResult::Success;
}

inline UsbResult Io::submitBulk(uint8_t endpoint, uint8_t* buffer, size_t length, Done done, uint64_t* id)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    // For a pulled board the call returns NoDevice and done also runs with NoDevice on the event
    // thread.
    if (!lib_.boards_.count(id_)) {
        lib_.queue(0, [done] { done(UsbResult::NoDevice, 0); });
        return UsbResult::NoDevice;
    }
    *id = lib_.nextTransfer_++;
    // Only the buffer pointer is kept; the caller's buffer must stay valid until done runs.
    lib_.transfers_[*id] = {id_, endpoint, buffer, length, std::move(done)};
    return UsbResult::Success;
}

inline void Io::cancel(uint64_t id)
{
    std::lock_guard<std::mutex> l(lib_.m_);
    auto it = lib_.transfers_.find(id);
    // Unknown or already cancelled ids are ignored, so cancelling twice queues one callback.
    if (it == lib_.transfers_.end() || it->second.ending)
        return;
    it->second.ending = true;
    // The callback looks the transfer up again, since complete or failInFlight may have ended it
    // during the delay, and calls done outside the lock.
    lib_.queue(lib_.cancelDelayMs, [lib = &lib_, id] {
        Done done;
        {
            std::lock_guard<std::mutex> l(lib->m_);
            auto t = lib->transfers_.find(id);
            if (t == lib->transfers_.end())
                return;
            done = std::move(t->second.done);
            lib->transfers_.erase(t);
        }
        done(UsbResult::Cancelled, 0);
    });
}

}  // namespace fakeusb
