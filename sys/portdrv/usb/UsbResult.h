// The results of the USB library under the real bus, in our own terms, and
// the one table that turns them into the statuses the driver sees.
#pragma once

#include "sys/portdrv/kit/KStatus.h"

namespace portdrv {

enum class UsbResult {
    Success,
    Io,            // an input/output error
    InvalidParam,
    Access,        // no permission on the device node
    NoDevice,      // the board has gone
    NotFound,
    Busy,          // the interface is claimed elsewhere
    Timeout,
    Overflow,      // the board sent more than the buffer holds
    Stall,         // the endpoint is halted
    Interrupted,
    NoMemory,
    NotSupported,
    Cancelled,     // a transfer cancelled by us
    Other,
};

constexpr kdk::NTSTATUS STATUS_ACCESS_DENIED = static_cast<kdk::NTSTATUS>(0xC0000022);
constexpr kdk::NTSTATUS STATUS_IO_TIMEOUT = static_cast<kdk::NTSTATUS>(0xC00000B5);
constexpr kdk::NTSTATUS STATUS_DATA_OVERRUN = static_cast<kdk::NTSTATUS>(0xC000003C);
constexpr kdk::NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<kdk::NTSTATUS>(0xC000009D);
constexpr kdk::NTSTATUS STATUS_IO_DEVICE_ERROR = static_cast<kdk::NTSTATUS>(0xC0000185);
constexpr kdk::NTSTATUS STATUS_NOT_FOUND = static_cast<kdk::NTSTATUS>(0xC0000225);

kdk::NTSTATUS statusOf(UsbResult r);
const char* nameOf(UsbResult r);

}  // namespace portdrv
