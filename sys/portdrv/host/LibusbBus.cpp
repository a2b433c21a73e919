/*
 * Turns the USB library's hotplug callbacks into host plugs and unplugs. The callbacks only queue
 * events under mutex_. The bus's own thread in run pops them one at a time and passes each to
 * handle, which opens matching devices and plugs them as UsbBoard units, or unplugs departed ones.
 * units_ maps library ids to host units and is touched only by that thread until stop has joined
 * it.
 */
#include "sys/portdrv/host/LibusbBus.h"

#include "sys/portdrv/usb/UsbBoard.h"

#include <cstdio>

namespace portdrv {

using namespace kdk;

LibusbBus::LibusbBus(PortdrvHost& host, UsbBoardConfig config, std::unique_ptr<UsbLib> lib)
    : host_(host), config_(std::move(config)), lib_(std::move(lib))
{
}

LibusbBus::~LibusbBus()
{
    stop();
}

bool LibusbBus::start(std::string* why)
{
    // A second start returns true without restarting; with no library it returns false.
    if (started_ || !lib_)
        return started_;
    // The thread runs before the library starts, so devices already attached, which are reported
    // at start, find a consumer.
    thread_ = std::thread([this] { run(); });
    UsbLib::Events ev;
    ev.arrived = [this](UsbDeviceId id, uint16_t vendor, uint16_t product) {
        std::lock_guard<std::mutex> l(mutex_);
        events_.push_back({true, id, vendor, product});
        cv_.notify_all();
    };
    ev.left = [this](UsbDeviceId id) {
        std::lock_guard<std::mutex> l(mutex_);
        events_.push_back({false, id, 0, 0});
        cv_.notify_all();
    };
    started_ = lib_->start(std::move(ev), why);
    return started_;
}

void LibusbBus::stop()
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Makes stop idempotent, so the destructor after an explicit stop does nothing.
        if (stopped_)
            return;
        stopped_ = true;
        stop_ = true;
        cv_.notify_all();
    }
    // The thread is joined before units_ is walked, since units_ belongs to the bus thread.
    if (thread_.joinable())
        thread_.join();
    // The boards leave while the library's event thread still runs, so
    // their transfers in flight call back.
    for (auto& [id, unit] : units_)
        host_.unplug(unit);
    units_.clear();
    host_.reap();
    if (started_) {
        lib_->stop();
        started_ = false;
    }
}

void LibusbBus::drain()
{
    std::unique_lock<std::mutex> l(mutex_);
    idle_.wait(l, [this] { return (events_.empty() && !busy_) || stop_; });
}

size_t LibusbBus::ignored() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return ignored_;
}

void LibusbBus::run()
{
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        cv_.wait(l, [this] { return stop_ || !events_.empty(); });
        if (stop_)
            break;
        Event e = events_.front();
        events_.pop_front();
        // busy_ keeps drain waiting while handle runs unlocked, and the library can still queue
        // events meanwhile.
        busy_ = true;
        l.unlock();
        handle(e);
        l.lock();
        busy_ = false;
        if (events_.empty())
            idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

void LibusbBus::handle(const Event& e)
{
    if (!e.arrived) {
        auto it = units_.find(e.id);
        if (it == units_.end())
            return;
        host_.unplug(it->second);
        units_.erase(it);
        return;
    }
    // A second arrival of an id already plugged counts as ignored.
    bool ignore = !config_.matches(e.vendor, e.product) || units_.count(e.id);
    std::unique_ptr<UsbDeviceIo> io;
    if (!ignore) {
        UsbResult r = UsbResult::Other;
        io = lib_->open(e.id, &r);
        ignore = !io;
    }
    if (ignore) {
        std::lock_guard<std::mutex> l(mutex_);
        ++ignored_;
        return;
    }
    char name[16];
    // Vendor 0x1234 and product 0xabcd give the name "1234:abcd".
    std::snprintf(name, sizeof name, "%04x:%04x", e.vendor, e.product);
    ULONG unit = 0;
    const NTSTATUS s = host_.plugBoard(
        [&](ULONG u, std::function<void(bool)> onInterface) {
            auto b = std::make_unique<UsbBoard>(std::move(io), e.vendor, e.product, u);
            b->onInterfaceState = std::move(onInterface);
            UsbBoard* raw = b.get();
            return HostBoard{std::move(b), name, [raw] { raw->unplug(); }};
        },
        &unit);
    // A board that failed to start was removed by the host already.
    if (NT_SUCCESS(s))
        units_[e.id] = unit;
}

}  // namespace portdrv
