/*
 * Implements the flat external-device calls as thin wrappers over ExternalDevice. Each call checks
 * its handle, forwards to the device, and turns any exception into 0 with the process-wide record
 * set to the invalid-argument code. Failures with a device go to that device's record. Failures
 * without one, and the outcome of openEDI, go to a global record built on first use and guarded by
 * its own mutex. sendEDI and rcvEDI share the device's single message object, so a send reuses
 * what the last receive left there after its addresses are restored.
 */
#include "communication/ExternalInterface/ExternalDeviceInterface.h"

#include <cstring>
#include <mutex>

#include "communication/ExternalInterface/ExternalDevice.h"
#include "communication/MessageFormats/MessageFormat.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"

namespace {

// The function-local static is initialised once, on the first call, even when threads race.
const char* ExternalDeviceInterfaceUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// The process-wide record, made on first use and never destroyed (calls may
// come while static objects go away).
struct GlobalRecord {
    std::mutex lock;
    ErrorInfo record;
};

GlobalRecord& Global() {
    // The pointer is initialised once, even when the first calls arrive on several threads at the
    // same time.
    static GlobalRecord* global = new GlobalRecord;
    return *global;
}

void SetGlobal(uint32_t code, int line) {
    GlobalRecord& g = Global();
    std::lock_guard<std::mutex> guard(g.lock);
    g.record.Set(code, ExternalDeviceInterfaceUnit(), line);
}

void ChainGlobal(const ErrorInfo& other, int line) {
    GlobalRecord& g = Global();
    std::lock_guard<std::mutex> guard(g.lock);
    g.record.Chain(other, ExternalDeviceInterfaceUnit(), line);
}

ErrorInfo GlobalCopy() {
    GlobalRecord& g = Global();
    std::lock_guard<std::mutex> guard(g.lock);
    // Returned by value under the lock, so the caller gets a copy that later Set or Chain calls
    // cannot change.
    return g.record;
}

// Only kinds 0 through 7 and kind 11 pass the check in openEDI.
constexpr int32_t kLastOpenKind = 7;
constexpr int32_t kGpibKind = 11;

}  // namespace

extern "C" {

ExternalDevice* openEDI(const EDIConfig* config) {
    if (!config) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return nullptr;
    }
    // For example, kind 8 or kind 12 returns NULL here and leaves the global record as the
    // previous call left it.
    if (config->kind > kLastOpenKind && config->kind != kGpibKind) return nullptr;
    ExternalDevice* device = nullptr;
    try {
        device = new ExternalDevice(*config);
        // The constructor applies the configuration. Any nonzero code in the new device's record
        // counts as a failed open, and that code is chained into the global record before the
        // device is freed.
        const ErrorInfo failure = device->GetError();
        if (failure.GetCode() != 0) {
            ChainGlobal(failure, __LINE__);
            delete device;
            return nullptr;
        }
    } catch (...) {
        delete device;
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return nullptr;
    }
    // A one-millisecond pause comes before the handle is returned. The global record is then
    // cleared, so a NULL-handle query after a successful open reads zero.
    OSUTSleep(0.001);
    SetGlobal(kverr::kNone, __LINE__);
    return device;
}

int closeEDI(ExternalDevice* device) {
    if (!device) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    try {
        // A successful delete leaves the global record as it was.
        delete device;
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    return 1;
}

int sendEDI(ExternalDevice* device, const char* data, int length, int wait) {
    if (!device) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    try {
        MessageFormat* message = device->GetMessage();
        // A missing message object records the not-created code. A NULL data pointer or a negative
        // length records the invalid-argument code.
        if (!message || !data || length < 0) {
            device->SetError(message ? kverr::kInvalidArgument : kverr::kNotCreated, ExternalDeviceInterfaceUnit(), __LINE__);
            return 0;
        }
        // A message received into the object left its own source and
        // destination there; requests always go where the link was opened to.
        device->RestoreAddresses(message);
        // The cast to unsigned happens only after the negative-length check above. A refused
        // attribute returns 0 without setting a record here.
        if (!message->SetAttr(kAttrBody, data, static_cast<uint32_t>(length))) return 0;
        LogVerboseF("SEND -> %.*s", length, data);
        return device->Send(message, wait);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

int rcvEDI(ExternalDevice* device, char* buffer, int size, int wait, float timeout) {
    if (!device) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    try {
        MessageFormat* message = device->GetMessage();
        if (!message) {
            device->SetError(kverr::kNotCreated, ExternalDeviceInterfaceUnit(), __LINE__);
            return 0;
        }
        message->Reset();
        // pop is 0, so the message stays queued until its body has been checked against the
        // buffer. A message that does not fit can be read again with a larger buffer.
        if (!device->Receive(message, wait, timeout, 0)) return 0;
        uint32_t length = 0;
        const void* body = message->GetAttr(kAttrBody, &length);
        if (!body || length == 0) {
            // Nothing to hand over: drop it, so the messages behind it come.
            if (buffer && size > 0) buffer[0] = '\0';
            device->PopReceived();
            return 0;
        }
        // The body needs length plus one bytes. A 10-byte body fails with size 10; with size 11 it
        // succeeds and the NUL goes into buffer[10].
        if (!buffer || size <= 0 || length >= static_cast<uint32_t>(size)) {
            device->SetError(kverr::kNotCreated, ExternalDeviceInterfaceUnit(), __LINE__);
            return 0;
        }
        std::memcpy(buffer, body, length);
        buffer[length] = '\0';
        LogVerboseF("RCV-> %s.", buffer);
        // The message is dropped only now, after its body has been copied into the buffer.
        device->PopReceived();
        return static_cast<int>(length);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

int clearRcvEDIbuff(ExternalDevice* device) {
    if (!device) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    try {
        // The object is reset first so it no longer holds the last received content, and then the
        // queue is emptied.
        if (MessageFormat* message = device->GetMessage()) message->Reset();
        device->FlushReceived();
        return 1;
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

int32_t getErrorCode(ExternalDevice* device) {
    try {
        // A NULL handle reads the process-wide record. The unsigned code is returned reinterpreted
        // as int32_t.
        const uint32_t code = device ? device->GetError().GetCode() : GlobalCopy().GetCode();
        return static_cast<int32_t>(code);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return static_cast<int32_t>(kverr::kInvalidArgument);
    }
}

int getErrorString(ExternalDevice* device, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    try {
        const ErrorInfo record = device ? device->GetError() : GlobalCopy();
        const char* text = record.GetText();
        size_t n = std::strlen(text);
        // The copy is clamped to size. A 40-character text with size 16 copies 16 characters and
        // returns 16.
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        std::memcpy(buffer, text, n);
        return static_cast<int>(n);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

int clearError(ExternalDevice* device) {
    try {
        if (device) device->ClearErrorRecord();
        // The global record is reset even when a device is given.
        SetGlobal(kverr::kNone, __LINE__);
        return 1;
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

int getTimeoutFlag(ExternalDevice* device) {
    if (!device) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    try {
        // Reads the atomic state. Only the timed-out value gives 1.
        return device->GetState() == ExternalDevice::kStateTimedOut ? 1 : 0;
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

}  // extern "C"
