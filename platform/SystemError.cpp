/*
 * Translates POSIX errno values into the Win32-style numbers the system keeps in its records.
 * Several errno values fold into one code, such as ENOENT, ENXIO and ENODEV all becoming
 * kFileNotFound.
 */
#include "platform/SystemError.h"

#include <cerrno>

namespace kvplat {

uint32_t systemErrorFromErrno(int err) {
    switch (err) {
    case 0: return winerr::kSuccess;
    case ENOENT:
    case ENXIO:
    case ENODEV: return winerr::kFileNotFound;
    case ENOTDIR: return winerr::kPathNotFound;
    case EMFILE:
    case ENFILE: return winerr::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return winerr::kAccessDenied;
    case EBADF:
    case ENOTSOCK: return winerr::kInvalidHandle;
    case ENOMEM: return winerr::kNotEnoughMemory;
    case EBUSY:
    case EWOULDBLOCK: return winerr::kSharingViolation;
    case ENOTTY:
    case EOPNOTSUPP: return winerr::kNotSupported;
    case EINVAL: return winerr::kInvalidParameter;
    case EPIPE: return winerr::kBrokenPipe;
    case EMSGSIZE:
    case ENOBUFS: return winerr::kInsufficientBuffer;
    case ECANCELED: return winerr::kOperationAborted;
    case EIO: return winerr::kIoDevice;
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN: return winerr::kDeviceNotConnected;
    case ETIMEDOUT: return winerr::kTimeout;
    // Anything unlisted keeps its errno in the low bits under kErrnoMark: errno 28 becomes
    // 0x2000001C, which stays apart from every listed code.
    default: return winerr::kErrnoMark | static_cast<uint32_t>(err);
    }
}

}  // namespace kvplat
