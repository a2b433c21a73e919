/*
 * Drives a device file as a link medium through overlapped transfers. Open copies the path and
 * opens it for reading and writing; Close ends the handle and clears all read state. Read keeps at
 * most one transfer of kReadSize bytes in flight across calls and reports kNothingRead until that
 * transfer completes. Write starts its own transfer and polls the result up to kWriteChecks times
 * before it cancels. Every failure goes to the one error record that GetError returns.
 */
#include "communication/Mediums/USBMedium.h"

#include <cstring>

#include "communication/utilities/OSUtils.h"
#include "platform/SystemError.h"

namespace {

const char* USBMediumUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

}  // namespace

USBMedium::USBMedium(const MediumParams& params) {
    open_ = 0;
    readPending_ = 0;
    delivered_ = 0;
    readTransfer_ = kvplat::DeviceTransfer{};
    // Open reports failure with 0 and has already recorded why, so only a successful open clears
    // the record here.
    if (Open(params)) error_.Set(kverr::kNone, USBMediumUnit(), __LINE__);
}

USBMedium::~USBMedium() {
    if (open_) Close();
}

int USBMedium::Open(const MediumParams& params) {
    if (open_) {
        error_.Set(kverr::kUsbAlreadyOpen, USBMediumUnit(), __LINE__);
        return 0;
    }
    // The path field may fill its whole size with no terminator, so it is copied into a buffer one
    // byte longer and ended there.
    char path[sizeof params.path + 1];
    std::memcpy(path, params.path, sizeof params.path);
    path[sizeof params.path] = '\0';
    uint32_t rc = device_.open(path, kvplat::kDeviceAccessRead | kvplat::kDeviceAccessWrite, 0);
    if (rc != 0) {
        error_.Set(rc, USBMediumUnit(), __LINE__, true);
        return 0;
    }
    open_ = 1;
    return 1;
}

int USBMedium::IsOpen() { return open_; }

int USBMedium::Close() {
    if (!open_) {
        error_.Set(kverr::kUsbNotOpen, USBMediumUnit(), __LINE__);
        return 0;
    }
    device_.close();  // a read in flight ends with the handle
    readPending_ = 0;
    delivered_ = 0;
    readTransfer_ = kvplat::DeviceTransfer{};
    open_ = 0;
    return 1;
}

const ErrorInfo& USBMedium::GetError() const { return error_; }

int USBMedium::Write(const void* data, uint32_t length, const char*) {
    kvplat::DeviceTransfer transfer;
    uint32_t rc = device_.startWrite(&transfer, data, length);
    if (rc == 0) return 1;
    // Any result other than pending is final: success returns at once, a failure code is recorded,
    // and only pending goes on to polling.
    if (rc != kvplat::winerr::kIoPending) {
        error_.Set(rc, USBMediumUnit(), __LINE__, true);
        return 0;
    }
    uint32_t moved = 0;
    // Polls without waiting, a millisecond apart. With kWriteChecks at 100, the transfer gets
    // roughly 100 ms before it is cancelled.
    for (int check = 0; check < kWriteChecks; ++check) {
        rc = device_.result(&transfer, &moved, false);
        if (rc == 0) return 1;
        if (rc != kvplat::winerr::kIoIncomplete) {
            error_.Set(rc, USBMediumUnit(), __LINE__, true);
            return 0;
        }
        OSUTSleep(0.001);
    }
    // Still in flight: cancel it and wait for its end, so the block can go.
    device_.cancel(&transfer);
    device_.result(&transfer, &moved, true);
    error_.Set(kvplat::winerr::kIoIncomplete, USBMediumUnit(), __LINE__, true);
    return 0;
}

int USBMedium::Read(void* buffer, uint32_t* length) {
    uint32_t rc;
    if (!readPending_) {
        // A new transfer starts only when none is in flight, and it reads into a cleared buffer. A
        // transfer that finishes at once is taken as delivered right away.
        std::memset(readBuffer_, 0, sizeof readBuffer_);
        delivered_ = 0;
        rc = device_.startRead(&readTransfer_, readBuffer_, kReadSize);
        if (rc == 0) {
            delivered_ = readTransfer_.transferred;
            readTransfer_.id = 0;
        } else if (rc == kvplat::winerr::kIoPending) {
            readPending_ = 1;
        } else {
            error_.Set(rc, USBMediumUnit(), __LINE__, true);
            *length = 0;
            return 0;
        }
    }
    if (readPending_) {
        rc = device_.result(&readTransfer_, &delivered_, false);
        // The transfer has not finished, so the read stays in flight and the next call polls the
        // same transfer again.
        if (rc == kvplat::winerr::kIoIncomplete) {
            error_.Set(kverr::kNothingRead, USBMediumUnit(), __LINE__);
            *length = 0;
            return 0;
        }
        // The transfer has finished, well or not, so the next call starts a new one.
        readPending_ = 0;
        if (rc != 0) {
            error_.Set(rc, USBMediumUnit(), __LINE__, true);
            *length = 0;
            return 0;
        }
    }
    // Bytes past *length are not kept, because the next call starts a new transfer: with 64
    // delivered and *length 10, only 10 reach the caller.
    uint32_t n = delivered_ > kReadSize ? kReadSize : delivered_;
    if (n > *length) n = *length;  // never past the caller's buffer
    std::memcpy(buffer, readBuffer_, n);
    *length = n;
    return 1;
}

int USBMedium::PeerName(int, size_t, char*) {
    error_.Set(kverr::kNotSupported, USBMediumUnit(), __LINE__);
    return 0;
}

int USBMedium::WaitForInput(int wake, long ms) {
    // A read in flight ends with a reply on the device connection.
    const int fd = readPending_ ? device_.descriptor() : -1;
    return WaitForDescriptors(&fd, 1, wake, ms);
}
