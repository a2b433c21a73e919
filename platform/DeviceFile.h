// The user-mode device API: what a program uses to reach a device that a
// driver serves. Find the device's path by interface class and index
// (findDeviceInterface in DeviceRegistry.h), open it, read and write it with
// overlapped transfers (start, then poll or wait for the result, or cancel),
// send device-control requests, close it.
//
// A device path names a SEQPACKET socket served by a device host
// (DeviceProtocol.h); one open DeviceFile is one connection. Every call
// answers 0 or a system error number (SystemError.h): a missing device
// winerr::kFileNotFound, a device held exclusively by another handle (in
// this process or another) winerr::kSharingViolation, a transfer still in
// flight winerr::kIoIncomplete, a cancelled one winerr::kOperationAborted,
// a device that went away winerr::kDeviceNotConnected.
//
// A DeviceFile may be used from several threads at once (a receive thread
// reading while a send thread writes), each with its own transfer blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceProtocol.h"

namespace kvplat {

// One overlapped transfer. The block (and a read's buffer) must stay alive
// and unused for anything else from the start of the transfer until its
// result was collected, or it was cancelled and its end awaited. A block
// holds one transfer at a time.
struct DeviceTransfer {
    // Set by the device API only.
    uint32_t id = 0;             // 0 while no transfer is in flight
    bool done = false;
    uint32_t error = 0;          // system error number once done
    uint32_t transferred = 0;    // bytes moved once done
    void* buffer = nullptr;      // read target
    uint32_t size = 0;           // its size
    uint32_t kind = 0;           // DeviceRequestKind of the transfer
};

class DeviceFile {
public:
    DeviceFile() = default;
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    // Opens the device at `path` with kDeviceAccess* rights and a
    // kDeviceShare* mode (0: exclusive, refused while any other handle is
    // open, and keeping others out while open).
    uint32_t open(const std::string& path, uint32_t access, uint32_t shareMode);
    // Opens device `index` (from 0) of the interface class (GUID text), as
    // the device registry lists the present ones: winerr::kNoMoreItems past
    // the last, winerr::kInvalidParameter for a text that is no GUID,
    // winerr::kPathNotFound without a registry; else as open.
    uint32_t openInterface(const std::string& classGuid, int index, uint32_t access, uint32_t shareMode);
    // Closes the handle; transfers in flight end as cancelled.
    uint32_t close();
    bool isOpen() const;
    // The connection to the device host (-1 when closed): it turns readable
    // when a reply (a transfer's end) waits to be taken.
    int descriptor() const;

    // Start a transfer. 0 when it finished at once (the block holds the
    // result), winerr::kIoPending while it is in flight, else the error.
    uint32_t startRead(DeviceTransfer* transfer, void* buffer, uint32_t size);
    uint32_t startWrite(DeviceTransfer* transfer, const void* data, uint32_t size);

    // The result of a transfer: 0 with the bytes moved, the transfer's own
    // error, or (without wait) winerr::kIoIncomplete while it is in flight.
    // With wait it returns once the transfer ended. A block that holds no
    // transfer gives winerr::kInvalidParameter.
    uint32_t result(DeviceTransfer* transfer, uint32_t* transferred, bool wait);

    // Asks the device to cancel the transfer (null: every transfer of this
    // handle in flight). The transfers end as cancelled unless they finished
    // first; their results still have to be awaited before the blocks are
    // reused. 0, or winerr::kInvalidHandle when the handle is not open.
    uint32_t cancel(DeviceTransfer* transfer = nullptr);

    // A device-control request, waited for: 0 with *returned output bytes.
    uint32_t control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                     uint32_t* returned);

private:
    uint32_t sendRequest(DeviceRequestKind kind, uint32_t id, uint32_t code, uint32_t flags, const void* data,
                         uint32_t dataLength, uint32_t outputLength);
    uint32_t start(DeviceTransfer* t, DeviceRequestKind kind, uint32_t code, void* output, uint32_t outputSize,
                   const void* input, uint32_t inputSize);
    // Takes every reply waiting on the socket; call with mutex_ held.
    void drainLocked();
    void breakLocked(uint32_t error);
    bool waitReadable(int ms);

    mutable std::mutex mutex_;
    int fd_ = -1;
    bool broken_ = false;       // the host went away
    uint32_t brokenError_ = 0;
    uint32_t nextId_ = 1;
    std::map<uint32_t, DeviceTransfer*> pending_;
    std::vector<uint8_t> packet_;
};

}  // namespace kvplat
