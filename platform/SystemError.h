// System error numbers as the system reports them. The system keeps the error
// numbers of the platform it was written for (Win32 error codes) in its error
// records and texts; the layer translates the POSIX errno values it meets.
#pragma once

#include <cstdint>

namespace kvplat {

namespace winerr {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kTooManyOpenFiles = 4;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kWriteFault = 29;
constexpr uint32_t kReadFault = 30;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kSharingViolation = 32;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kBrokenPipe = 109;
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kBusy = 170;
constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kDeletePending = 303;
constexpr uint32_t kOperationAborted = 995;
constexpr uint32_t kIoIncomplete = 996;
constexpr uint32_t kIoPending = 997;
constexpr uint32_t kIoDevice = 1117;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kNoSystemResources = 1450;
constexpr uint32_t kTimeout = 1460;
// Errors without a counterpart are passed on as errno | kErrnoMark (bit 29,
// the bit the platform's numbering leaves to applications).
constexpr uint32_t kErrnoMark = 0x20000000u;
}  // namespace winerr

// The system error number of a POSIX errno value.
uint32_t systemErrorFromErrno(int err);

}  // namespace kvplat
