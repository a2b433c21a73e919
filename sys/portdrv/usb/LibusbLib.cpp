// The USB library under the real bus: libusb-1.0.
#include "sys/portdrv/usb/UsbLib.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace portdrv {

namespace {

// Implements UsbLib and UsbDeviceIo over libusb, mapping libusb error codes and transfer statuses
// onto UsbResult. LibusbLib::start creates a context shared through Context, runs an event thread,
// and learns of devices either from hotplug callbacks or from a once-a-second rescan. Both paths
// go through arrived and left, which keep ids_ (libusb_device to a small id) under mutex_ and
// report changes through Events. open turns an id into a LibusbDeviceIo, whose bulk transfers
// complete on the event thread by calling their Done. start must come before open, and each device
// io keeps the context alive after stop.
UsbResult resultOf(int e)
{
    switch (e) {
    case LIBUSB_SUCCESS: return UsbResult::Success;
    case LIBUSB_ERROR_IO: return UsbResult::Io;
    case LIBUSB_ERROR_INVALID_PARAM: return UsbResult::InvalidParam;
    case LIBUSB_ERROR_ACCESS: return UsbResult::Access;
    case LIBUSB_ERROR_NO_DEVICE: return UsbResult::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return UsbResult::NotFound;
    case LIBUSB_ERROR_BUSY: return UsbResult::Busy;
    case LIBUSB_ERROR_TIMEOUT: return UsbResult::Timeout;
    case LIBUSB_ERROR_OVERFLOW: return UsbResult::Overflow;
    case LIBUSB_ERROR_PIPE: return UsbResult::Stall;
    case LIBUSB_ERROR_INTERRUPTED: return UsbResult::Interrupted;
    case LIBUSB_ERROR_NO_MEM: return UsbResult::NoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbResult::NotSupported;
    default: return UsbResult::Other;
    }
}

// Any status not listed, such as a plain transfer error, is reported as Io.
UsbResult transferResultOf(libusb_transfer_status s)
{
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbResult::Success;
    case LIBUSB_TRANSFER_TIMED_OUT: return UsbResult::Timeout;
    case LIBUSB_TRANSFER_CANCELLED: return UsbResult::Cancelled;
    case LIBUSB_TRANSFER_STALL: return UsbResult::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbResult::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW: return UsbResult::Overflow;
    default: return UsbResult::Io;
    }
}

// Milliseconds allowed for each control transfer; bulk transfers are filled with timeout 0, which
// libusb treats as no timeout.
constexpr unsigned kControlTimeoutMs = 2000;

// The library's context, ended when the library and every device opened
// in it are gone.
struct Context {
    // Stays null when libusb_init fails, so the destructor never exits a context that was never
    // made.
    libusb_context* ctx = nullptr;
    ~Context()
    {
        if (ctx)
            libusb_exit(ctx);
    }
};

// Owns one open handle and closes it on destruction. Its shared Context keeps libusb alive until
// the handle is closed, even after LibusbLib::stop.
class LibusbDeviceIo : public UsbDeviceIo {
public:
    LibusbDeviceIo(std::shared_ptr<Context> c, libusb_device_handle* h) : c_(std::move(c)), h_(h)
    {
        // Lets libusb detach a kernel driver when an interface is claimed and reattach it on
        // release; the result is not checked.
        libusb_set_auto_detach_kernel_driver(h_, 1);
    }
    ~LibusbDeviceIo() override { libusb_close(h_); }

    UsbResult controlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, size_t length,
                        size_t* got) override
    {
        *got = 0;
        // The control setup packet's length field is 16 bits, so a request for 70000 bytes asks
        // for 65535.
        const uint16_t len = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
        // The request type is just the IN direction bit, which means a standard request addressed
        // to the device.
        int n = libusb_control_transfer(h_, LIBUSB_ENDPOINT_IN, request, value, index, buffer, len, kControlTimeoutMs);
        if (n < 0)
            return resultOf(n);
        *got = std::min<size_t>(static_cast<size_t>(n), len);
        return UsbResult::Success;
    }
    UsbResult setConfiguration(int value) override
    {
        // Setting the configuration in use again would reset the board's
        // endpoints and fails while a kernel driver holds an interface.
        int current = -1;
        if (libusb_get_configuration(h_, &current) == LIBUSB_SUCCESS && current == value)
            return UsbResult::Success;
        return resultOf(libusb_set_configuration(h_, value));
    }
    UsbResult claimInterface(int number) override { return resultOf(libusb_claim_interface(h_, number)); }
    UsbResult releaseInterface(int number) override { return resultOf(libusb_release_interface(h_, number)); }
    UsbResult setAlternate(int number, int alternate) override
    {
        return resultOf(libusb_set_interface_alt_setting(h_, number, alternate));
    }
    UsbResult clearHalt(uint8_t endpoint) override { return resultOf(libusb_clear_halt(h_, endpoint)); }

    // done is called exactly once on every path: synchronously on an allocation, length or submit
    // failure, which is also returned, or later from callback after a successful submit.
    UsbResult submitBulk(uint8_t endpoint, uint8_t* buffer, size_t length, Done done, uint64_t* id) override
    {
        libusb_transfer* t = libusb_alloc_transfer(0);
        // libusb takes the length as an int, so anything above INT32_MAX is rejected; when t was
        // allocated, the length is why it failed.
        if (!t || length > static_cast<size_t>(INT32_MAX)) {
            if (t)
                libusb_free_transfer(t);
            const UsbResult r = t ? UsbResult::InvalidParam : UsbResult::NoMemory;
            done(r, 0);
            return r;
        }
        // The heap copy of done travels as the transfer's user_data and is deleted after it runs,
        // either here on a submit failure or in callback.
        auto* ctx = new Done(std::move(done));
        libusb_fill_bulk_transfer(t, h_, endpoint, buffer, static_cast<int>(length), &LibusbDeviceIo::callback, ctx, 0);
        *id = reinterpret_cast<uintptr_t>(t);
        int e = libusb_submit_transfer(t);
        if (e != LIBUSB_SUCCESS) {
            // libusb never calls back for a transfer that failed to submit, so it is freed here.
            libusb_free_transfer(t);
            const UsbResult r = resultOf(e);
            (*ctx)(r, 0);
            delete ctx;
            return r;
        }
        return UsbResult::Success;
    }
    // libusb_cancel_transfer's result is ignored; a cancelled transfer still finishes through
    // callback with UsbResult::Cancelled.
    void cancel(uint64_t id) override
    {
        // The caller only cancels transfers whose done has not returned, so
        // the transfer is still allocated.
        libusb_cancel_transfer(reinterpret_cast<libusb_transfer*>(static_cast<uintptr_t>(id)));
    }

private:
    // On libusb's event thread.
    static void LIBUSB_CALL callback(libusb_transfer* t)
    {
        auto* ctx = static_cast<Done*>(t->user_data);
        const UsbResult r = transferResultOf(t->status);
        // A negative actual_length is reported as zero bytes.
        const size_t n = t->actual_length > 0 ? static_cast<size_t>(t->actual_length) : 0;
        // The owner forgets the transfer inside done, under the lock it
        // cancels under: freed only after that, a cancel never meets a
        // freed transfer.
        (*ctx)(r, n);
        delete ctx;
        libusb_free_transfer(t);
    }

    std::shared_ptr<Context> c_;
    libusb_device_handle* h_;
};

class LibusbLib : public UsbLib {
public:
    // stop does nothing if the library was never started or is already stopped.
    ~LibusbLib() override { stop(); }

    bool start(Events events, std::string* why) override
    {
        // A second start keeps the running context and the first Events, and does not install the
        // new ones.
        if (ctx_)
            return true;
        auto c = std::make_shared<Context>();
        int e = libusb_init(&c->ctx);
        if (e != LIBUSB_SUCCESS) {
            // Cleared so the Context destructor skips libusb_exit.
            c->ctx = nullptr;
            if (why)
                *why = std::string("libusb: ") + libusb_strerror(static_cast<libusb_error>(e));
            return false;
        }
        context_ = c;
        ctx_ = c->ctx;
        // events_ is set before hotplug registration because LIBUSB_HOTPLUG_ENUMERATE reports
        // devices already present during the register call itself.
        events_ = std::move(events);
        running_ = true;
        thread_ = std::thread([this] { eventLoop(); });
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            e = libusb_hotplug_register_callback(
                ctx_, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibusbLib::hotplug, this, &hotplug_);
            // If registration fails, or hotplug is unsupported, the rescan thread takes over
            // device discovery.
            hasHotplug_ = e == LIBUSB_SUCCESS;
        }
        if (!hasHotplug_)
            rescanThread_ = std::thread([this] { rescanLoop(); });
        return true;
    }

    void stop() override
    {
        if (!ctx_)
            return;
        // The callback is deregistered first, so no arrived or left can start while the threads
        // are being joined.
        if (hasHotplug_)
            libusb_hotplug_deregister_callback(ctx_, hotplug_);
        running_ = false;
        // Wakes the event loop so it sees running_ false without waiting out its timeout.
        libusb_interrupt_event_handler(ctx_);
        if (thread_.joinable())
            thread_.join();
        if (rescanThread_.joinable())
            rescanThread_.join();
        {
            std::lock_guard<std::mutex> l(mutex_);
            // Drops the reference each map entry holds; the ids are not reported as left.
            for (auto& [dev, id] : ids_)
                libusb_unref_device(dev);
            ids_.clear();
        }
        ctx_ = nullptr;
        // libusb_exit runs here only if no LibusbDeviceIo still holds the Context.
        context_.reset();
    }

    std::unique_ptr<UsbDeviceIo> open(UsbDeviceId id, UsbResult* result) override
    {
        libusb_device* dev = nullptr;
        {
            std::lock_guard<std::mutex> l(mutex_);
            // The device gets an extra reference under the lock, so a concurrent left cannot free
            // it before libusb_open.
            for (auto& [d, i] : ids_)
                if (i == id)
                    dev = libusb_ref_device(d);
        }
        // An id never issued or already gone yields NoDevice.
        if (!dev) {
            *result = UsbResult::NoDevice;
            return nullptr;
        }
        libusb_device_handle* h = nullptr;
        int e = libusb_open(dev, &h);
        // The open handle holds its own reference to the device, so the one taken above is
        // dropped.
        libusb_unref_device(dev);
        *result = resultOf(e);
        if (e != LIBUSB_SUCCESS)
            return nullptr;
        return std::make_unique<LibusbDeviceIo>(context_, h);
    }

private:
    void eventLoop()
    {
        while (running_) {
            // Waits at most 200000 microseconds per pass, so running_ is checked at least every
            // 200 ms.
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    }

    // A device came or went; only records it and passes it on (no I/O: the
    // descriptor read is libusb's cached copy).
    void arrived(libusb_device* dev)
    {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS)
            return;
        UsbDeviceId id;
        {
            std::lock_guard<std::mutex> l(mutex_);
            // Already-known devices are skipped, so rescans and repeated events never assign a
            // second id.
            if (ids_.count(dev))
                return;
            // Ids start at 1, only increase, and are never reused after a device leaves.
            id = nextId_++;
            ids_[libusb_ref_device(dev)] = id;
        }
        // Events are called outside the lock, so a handler can call open without deadlocking on
        // mutex_.
        if (events_.arrived)
            events_.arrived(id, d.idVendor, d.idProduct);
    }
    void left(libusb_device* dev)
    {
        UsbDeviceId id;
        {
            std::lock_guard<std::mutex> l(mutex_);
            auto it = ids_.find(dev);
            if (it == ids_.end())
                return;
            id = it->second;
            // Drops the reference taken when the device was recorded in arrived.
            libusb_unref_device(it->first);
            ids_.erase(it);
        }
        if (events_.left)
            events_.left(id);
    }

    static int LIBUSB_CALL hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* self)
    {
        auto* me = static_cast<LibusbLib*>(self);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
            me->arrived(dev);
        else
            me->left(dev);
        // Returning 0 keeps the hotplug callback registered.
        return 0;
    }

    // Without hotplug: the device list every second, compared with the last.
    void rescanLoop()
    {
        while (running_) {
            libusb_device** list = nullptr;
            ssize_t n = libusb_get_device_list(ctx_, &list);
            std::set<libusb_device*> now;
            for (ssize_t i = 0; i < n; ++i)
                now.insert(list[i]);
            std::vector<libusb_device*> gone;
            {
                std::lock_guard<std::mutex> l(mutex_);
                // Devices missing from the new list are gathered under the lock, but left is
                // called afterwards, because left takes the lock itself.
                for (auto& [dev, id] : ids_)
                    if (!now.count(dev))
                        gone.push_back(dev);
            }
            for (libusb_device* d : gone)
                left(d);
            // arrived is called for every listed device and ignores those already known; its own
            // reference keeps new entries alive after the list is freed.
            for (libusb_device* d : now)
                arrived(d);
            // Passing 1 releases the references the list held.
            if (list)
                libusb_free_device_list(list, 1);
            // Sleeps ten 100 ms steps, about one second, checking running_ at each step so stop
            // waits at most about 100 ms.
            for (int i = 0; i < 10 && running_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Shared with every LibusbDeviceIo; ctx_ is the raw context, null when the library is not
    // running.
    std::shared_ptr<Context> context_;
    libusb_context* ctx_ = nullptr;
    Events events_;
    // Atomic because stop writes it while the event and rescan threads read it.
    std::atomic<bool> running_{false};
    bool hasHotplug_ = false;
    libusb_hotplug_callback_handle hotplug_ = 0;
    std::thread thread_, rescanThread_;
    std::mutex mutex_;
    // A device pointer can serve as its identity because each entry holds a reference, so libusb
    // cannot free that device and hand its address to a new one while it is in the map. nextId_ is
    // guarded by mutex_ as well.
    std::map<libusb_device*, UsbDeviceId> ids_;
    UsbDeviceId nextId_ = 1;
};

}  // namespace

// The returned library is not running; start must succeed before open can find any device.
std::unique_ptr<UsbLib> makeLibusbLib()
{
    return std::make_unique<LibusbLib>();
}

}  // namespace portdrv
