// The messages between the user-mode device API (DeviceFile.h) and a device
// host (DeviceHost.h). A device path names a Unix SEQPACKET socket that a
// host serves; one connection is one open handle. Every message is one
// packet: a header, then its data. Both ends run on one machine, so numbers
// are in the machine's own byte order.
//
// A connection begins with one create request, answered before anything
// else; a refused create ends the connection. Then the client sends read,
// write, control and cancel requests, each with an id of its choosing
// (never 0), and the host answers every read, write and control request
// exactly once, with the same kind and id, in the order they complete. A
// cancel request (code = the id to cancel, 0 for every request in flight)
// has no answer of its own: the requests it names complete, as cancelled
// unless they finished first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvplat {

enum class DeviceRequestKind : uint32_t {
    Create = 1,   // code: access wanted (kDeviceAccess*), flags: share mode (0 exclusive)
    Read = 2,     // outputLength: bytes wanted
    Write = 3,    // data: the bytes
    Control = 4,  // code: control code; data: input; outputLength: room for output
    Cancel = 5,   // code: id of the request to cancel, 0 for all
};

constexpr uint32_t kDeviceAccessRead = 0x1;
constexpr uint32_t kDeviceAccessWrite = 0x2;
constexpr uint32_t kDeviceShareRead = 0x1;
constexpr uint32_t kDeviceShareWrite = 0x2;

struct DeviceRequestHeader {
    uint32_t kind;  // DeviceRequestKind
    uint32_t id;
    uint32_t code;
    uint32_t flags;
    uint32_t inputLength;   // data bytes following the header
    uint32_t outputLength;  // bytes the client can take back
};

struct DeviceReplyHeader {
    uint32_t kind;         // the kind of the request answered
    uint32_t id;           // its id
    uint32_t status;       // a DeviceStatus value
    uint32_t information;  // bytes moved: read and returned, or written
    uint32_t dataLength;   // data bytes following the header
};

static_assert(sizeof(DeviceRequestHeader) == 24 && offsetof(DeviceRequestHeader, outputLength) == 20);
static_assert(sizeof(DeviceReplyHeader) == 20 && offsetof(DeviceReplyHeader, dataLength) == 16);

// The largest data part of one message.
constexpr uint32_t kDeviceMaxData = 65536;

// Completion status of a request, in the numbering of the kernel's device
// model (success 0, errors with the two top bits set). The device API turns
// them into system error numbers (deviceStatusToError).
namespace devstatus {
constexpr uint32_t kSuccess = 0x00000000u;
constexpr uint32_t kUnsuccessful = 0xC0000001u;
constexpr uint32_t kNotImplemented = 0xC0000002u;
constexpr uint32_t kInvalidHandle = 0xC0000008u;
constexpr uint32_t kInvalidParameter = 0xC000000Du;
constexpr uint32_t kNoSuchDevice = 0xC000000Eu;
constexpr uint32_t kInvalidDeviceRequest = 0xC0000010u;
constexpr uint32_t kAccessDenied = 0xC0000022u;
constexpr uint32_t kBufferTooSmall = 0xC0000023u;
constexpr uint32_t kSharingViolation = 0xC0000043u;
constexpr uint32_t kDeletePending = 0xC0000056u;
constexpr uint32_t kInsufficientResources = 0xC000009Au;
constexpr uint32_t kDeviceNotConnected = 0xC000009Du;
constexpr uint32_t kIoTimeout = 0xC00000B5u;
constexpr uint32_t kCancelled = 0xC0000120u;
}  // namespace devstatus

// The system error number of a completion status (0 for success).
uint32_t deviceStatusToError(uint32_t status);

}  // namespace kvplat
