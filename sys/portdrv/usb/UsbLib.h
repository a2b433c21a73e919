// The one thin interface between the real bus and the USB library: the
// library's context with its event thread and hotplug, and an opened
// device. LibusbLib (libusb-1.0) is the real one; tests drive the bus
// through a fake of it.
//
// Threads: hotplug events and transfer completions come on the library's
// event thread, where nothing may block and no synchronous call is made;
// every other call is made from other threads.
#pragma once

#include "sys/portdrv/usb/UsbResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace portdrv {

// A device on the bus, as the library names it while it is attached.
using UsbDeviceId = uint64_t;

class UsbDeviceIo {
public:
    virtual ~UsbDeviceIo() = default;  // closes the device
    // A standard device-to-host request on the default pipe; *got receives
    // the bytes delivered (never over length).
    virtual UsbResult controlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                                size_t length, size_t* got) = 0;
    virtual UsbResult setConfiguration(int value) = 0;
    // Claims the interface; a kernel driver bound to it is detached first.
    virtual UsbResult claimInterface(int number) = 0;
    virtual UsbResult releaseInterface(int number) = 0;
    virtual UsbResult setAlternate(int number, int alternate) = 0;
    virtual UsbResult clearHalt(uint8_t endpoint) = 0;
    using Done = std::function<void(UsbResult result, size_t bytes)>;
    // An asynchronous bulk transfer; done runs once, on the event thread
    // (or at once with the failure when the submission failed; then the
    // result is also returned). *id receives the transfer's id.
    virtual UsbResult submitBulk(uint8_t endpoint, uint8_t* buffer, size_t length, Done done, uint64_t* id) = 0;
    // Asks for the transfer's end; its done still runs (Cancelled), on the
    // event thread, never inside this call. Only for a transfer whose done
    // has not returned yet.
    virtual void cancel(uint64_t id) = 0;
};

class UsbLib {
public:
    virtual ~UsbLib() = default;
    struct Events {
        std::function<void(UsbDeviceId id, uint16_t vendor, uint16_t product)> arrived;
        std::function<void(UsbDeviceId id)> left;
    };
    // Starts the library and its event thread; devices already attached
    // arrive like hot-plugged ones. False, with the reason, when there is no
    // USB stack to talk to.
    virtual bool start(Events events, std::string* why) = 0;
    // Ends the event thread; no event comes after it returns.
    virtual void stop() = 0;
    virtual std::unique_ptr<UsbDeviceIo> open(UsbDeviceId id, UsbResult* result) = 0;
};

// The libusb-1.0 library.
std::unique_ptr<UsbLib> makeLibusbLib();

}  // namespace portdrv
