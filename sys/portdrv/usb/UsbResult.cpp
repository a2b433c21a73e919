/*
 * Turns each USB library result into the NTSTATUS the driver sees, and gives it a short name for
 * messages, both from one table. Lookup is a linear scan of the table. A result missing from the
 * table falls back to STATUS_UNSUCCESSFUL and "other error", the same as the Other row.
 */
#include "sys/portdrv/usb/UsbResult.h"

#include <iterator>

namespace portdrv {

namespace {

struct Row {
    UsbResult result;
    kdk::NTSTATUS status;
    const char* name;
};

// A stall reaches the driver as an unsuccessful transfer, as the USB stack
// reports a halted endpoint; the driver then resets the pipe.
constexpr Row kTable[] = {
    {UsbResult::Success, kdk::STATUS_SUCCESS, "success"},
    {UsbResult::Io, STATUS_IO_DEVICE_ERROR, "input/output error"},
    {UsbResult::InvalidParam, kdk::STATUS_INVALID_PARAMETER, "invalid parameter"},
    {UsbResult::Access, STATUS_ACCESS_DENIED, "access denied"},
    {UsbResult::NoDevice, STATUS_DEVICE_NOT_CONNECTED, "no device"},
    {UsbResult::NotFound, STATUS_NOT_FOUND, "not found"},
    {UsbResult::Busy, kdk::STATUS_DEVICE_BUSY, "busy"},
    {UsbResult::Timeout, STATUS_IO_TIMEOUT, "timeout"},
    {UsbResult::Overflow, STATUS_DATA_OVERRUN, "overflow"},
    {UsbResult::Stall, kdk::STATUS_UNSUCCESSFUL, "stall"},
    {UsbResult::Interrupted, kdk::STATUS_UNSUCCESSFUL, "interrupted"},
    {UsbResult::NoMemory, kdk::STATUS_INSUFFICIENT_RESOURCES, "no memory"},
    {UsbResult::NotSupported, kdk::STATUS_NOT_SUPPORTED, "not supported"},
    {UsbResult::Cancelled, kdk::STATUS_CANCELLED, "cancelled"},
    {UsbResult::Other, kdk::STATUS_UNSUCCESSFUL, "other error"},
};

// Returns the first row for the result, or null when there is none; both public lookups handle the
// null case.
const Row* find(UsbResult r)
{
    for (const Row& row : kTable)
        if (row.result == r)
            return &row;
    return nullptr;
}

}  // namespace

kdk::NTSTATUS statusOf(UsbResult r)
{
    const Row* row = find(r);
    return row ? row->status : kdk::STATUS_UNSUCCESSFUL;
}

const char* nameOf(UsbResult r)
{
    const Row* row = find(r);
    return row ? row->name : "other error";
}

}  // namespace portdrv
