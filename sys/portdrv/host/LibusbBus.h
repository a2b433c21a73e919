// The real USB bus under the host: boards of the configured IDs arriving on
// the USB library become the host's AddDevice and START, their departure its
// SURPRISE_REMOVAL and REMOVE, in the order the library reports them. Boards
// already attached at start arrive the same way.
//
// The library's hotplug events come on its event thread, where nothing may
// block: they are queued and a thread of the bus's own plugs and unplugs.
#pragma once

#include "sys/portdrv/host/PortdrvHost.h"
#include "sys/portdrv/usb/UsbBoardConfig.h"
#include "sys/portdrv/usb/UsbLib.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace portdrv {

class LibusbBus {
public:
    LibusbBus(PortdrvHost& host, UsbBoardConfig config, std::unique_ptr<UsbLib> lib = makeLibusbLib());
    ~LibusbBus();  // stop()
    LibusbBus(const LibusbBus&) = delete;
    LibusbBus& operator=(const LibusbBus&) = delete;

    // Starts the library. False, with the reason, when there is no USB stack
    // (the host then simply has no boards).
    bool start(std::string* why);
    // No more arrivals; the bus's boards leave the host (a board whose
    // device still has a handle open stays until it closes) and the library
    // stops.
    void stop();
    // Waits until every event reported so far has been handled.
    void drain();
    // Devices ignored because their IDs are not configured, or that failed
    // to open, so far.
    size_t ignored() const;

private:
    struct Event {
        bool arrived;
        UsbDeviceId id;
        uint16_t vendor, product;
    };
    void run();
    void handle(const Event& e);

    PortdrvHost& host_;
    UsbBoardConfig config_;
    std::unique_ptr<UsbLib> lib_;
    mutable std::mutex mutex_;
    std::condition_variable cv_, idle_;
    std::deque<Event> events_;
    bool busy_ = false;
    bool stop_ = false;
    bool stopped_ = false;
    bool started_ = false;
    size_t ignored_ = 0;
    std::map<UsbDeviceId, kdk::ULONG> units_;  // plugged devices (bus thread only)
    std::thread thread_;
};

}  // namespace portdrv
