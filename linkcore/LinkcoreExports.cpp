// The nine exports of linkcore. Devices are handed to callers as 32-bit
// handles from a process-wide table, never as pointers; a handle that names
// no open device is refused like a null one.
#include "linkcore/linkcore.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

#include "communication/ExternalInterface/EDIConfig.h"
#include "communication/MessageFormats/MessageFormat.h"
#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/LibraryRevision.h"
#include "communication/utilities/OSUtils.h"
#include "linkcore/LinkcoreDevice.h"

// The caller's record is the library's connection description.
static_assert(sizeof(LinkcoreConfig) == sizeof(EDIConfig));
static_assert(offsetof(LinkcoreConfig, address) == offsetof(EDIConfig, address));
static_assert(offsetof(LinkcoreConfig, delimiter) == offsetof(EDIConfig, delimiter));
static_assert(offsetof(LinkcoreConfig, maxMessage) == offsetof(EDIConfig, maxMessage));
static_assert(offsetof(LinkcoreConfig, raw) == offsetof(EDIConfig, raw));

// The earlier revision's raw block holds only the delimited shape of the
// message-format words. With fields of natural width that shape takes the
// whole room of the two (a pointer between two small numbers either way), so
// every later field lies where the current block has it and a block passes
// as it is.
namespace {
struct EarlierLinkConfig {
    DelimitedConfig delimited;
    uint8_t format;
    MediumParams medium;
    uint8_t mediumKind;
    double ackTimeout;
    double pollPeriod;
    int32_t sendsPerMessage;
    char source[64];
    char destination[64];
    int32_t useMutex;
    char mutexName[64];
    int32_t adaptive;
};
}  // namespace
static_assert(offsetof(EarlierLinkConfig, format) == offsetof(LinkConfig, format));
static_assert(offsetof(EarlierLinkConfig, medium) == offsetof(LinkConfig, medium));
static_assert(offsetof(EarlierLinkConfig, adaptive) == offsetof(LinkConfig, adaptive));
static_assert(sizeof(EarlierLinkConfig) == sizeof(LinkConfig));

namespace {

const char* LinkcoreExportsUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

constexpr int32_t kLastKind = 4;

struct State {
    std::mutex lock;
    ErrorInfo global;
    std::map<LinkHandle, LinkcoreDevice*> devices;
    LinkHandle next = 1;
};

// Made when the library is loaded and destroyed when it is unloaded.
State* gState = nullptr;

State& S() { return *gState; }

void SetGlobal(uint32_t code, int line) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().global.Set(code, LinkcoreExportsUnit(), line);
}

void ChainGlobal(const ErrorInfo& other, int line) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().global.Chain(other, LinkcoreExportsUnit(), line);
}

ErrorInfo GlobalCopy() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().global;
}

LinkcoreDevice* Find(LinkHandle handle) {
    if (handle == 0) return nullptr;
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().devices.find(handle);
    return it == S().devices.end() ? nullptr : it->second;
}

LinkHandle Register(LinkcoreDevice* device) {
    std::lock_guard<std::mutex> guard(S().lock);
    for (;;) {
        LinkHandle h = S().next++;
        if (S().next <= 0) S().next = 1;
        if (h > 0 && !S().devices.count(h)) {
            S().devices[h] = device;
            return h;
        }
    }
}

LinkcoreDevice* Unregister(LinkHandle handle) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().devices.find(handle);
    if (it == S().devices.end()) return nullptr;
    LinkcoreDevice* device = it->second;
    S().devices.erase(it);
    return device;
}

// Runs an export's work on the device behind the handle. A handle that names
// no open device, or work that throws, sets the global record to an invalid
// argument and gives 0.
template <typename Work>
int32_t OnDevice(LinkHandle handle, Work work) {
    try {
        LinkcoreDevice* device = Find(handle);
        if (!device) {
            SetGlobal(kverr::kInvalidArgument, __LINE__);
            return 0;
        }
        return work(device);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

__attribute__((constructor)) void LoadLinkcore() {
    SetLibraryRevision(LibraryRevision::Earlier);
    gState = new State;
    LinkcoreExportsUnit();
    SetGlobal(kverr::kNone, __LINE__);
}

// A caller that unloads the library with links still open would leave
// their threads running in code that is gone: close them first.
__attribute__((destructor)) void UnloadLinkcore() {
    std::map<LinkHandle, LinkcoreDevice*> open;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        open.swap(S().devices);
    }
    for (auto& [handle, device] : open) delete device;
    delete gState;
    gState = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void clearError(LinkHandle handle) {
    try {
        if (LinkcoreDevice* device = Find(handle)) device->ClearErrorRecord();
        SetGlobal(kverr::kNone, __LINE__);
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
    }
}

__attribute__((visibility("default"))) int32_t clearRcvEDIbuff(LinkHandle handle) {
    return OnDevice(handle, [](LinkcoreDevice* device) -> int32_t {
        if (MessageFormat* message = device->GetMessage()) message->Reset();
        device->FlushReceived();
        return 1;
    });
}

__attribute__((visibility("default"))) int32_t closeEDI(LinkHandle handle) {
    try {
        LinkcoreDevice* device = Unregister(handle);
        if (!device) {
            SetGlobal(kverr::kInvalidArgument, __LINE__);
            return 0;
        }
        delete device;  // its threads stop and its medium closes
        return 1;
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
}

__attribute__((visibility("default"))) int32_t getErrorCode(LinkHandle handle) {
    try {
        if (handle == 0) return static_cast<int32_t>(EarlierRevisionCode(GlobalCopy().GetCode()));
        LinkcoreDevice* device = Find(handle);
        if (!device) return static_cast<int32_t>(kverr::kInvalidArgument);
        return static_cast<int32_t>(EarlierRevisionCode(device->GetError().GetCode()));
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return static_cast<int32_t>(kverr::kInvalidArgument);
    }
}

__attribute__((visibility("default"))) void getErrorString(LinkHandle handle, char* buffer, int32_t size) {
    try {
        if (!buffer || size <= 0) return;
        ErrorInfo record;
        if (handle == 0) {
            record = GlobalCopy();
        } else if (LinkcoreDevice* device = Find(handle)) {
            record = device->GetError();
        } else {
            record.Set(kverr::kInvalidArgument, LinkcoreExportsUnit(), __LINE__);
        }
        const char* text = record.GetText();
        size_t n = std::strlen(text);
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        std::memcpy(buffer, text, n);  // no terminator added
    } catch (...) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
    }
}

__attribute__((visibility("default"))) int32_t getTimeoutFlag(LinkHandle handle) {
    return OnDevice(handle, [](LinkcoreDevice* device) -> int32_t {
        return device->GetState() == ExternalDevice::kStateTimedOut ? 1 : 0;
    });
}

__attribute__((visibility("default"))) LinkHandle openEDI(const LinkcoreConfig* config) {
    if (!config) {
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    if (config->kind < 0 || config->kind > kLastKind) return 0;  // the record stays as it was
    EDIConfig edi;
    std::memcpy(&edi, config, sizeof edi);
    LinkcoreDevice* device = nullptr;
    try {
        device = new LinkcoreDevice(edi);
        const ErrorInfo failure = device->GetError();
        if (failure.GetCode() != 0) {
            ChainGlobal(failure, __LINE__);
            delete device;
            return 0;
        }
    } catch (...) {
        delete device;
        SetGlobal(kverr::kInvalidArgument, __LINE__);
        return 0;
    }
    OSUTSleep(0.001);
    SetGlobal(kverr::kNone, __LINE__);
    return Register(device);
}

__attribute__((visibility("default"))) int32_t rcvEDI(LinkHandle handle, char* buffer, int32_t size, int32_t wait,
                                                      float timeout) {
    return OnDevice(handle, [&](LinkcoreDevice* device) -> int32_t {
        MessageFormat* message = device->GetMessage();
        if (!message) {
            device->SetError(kverr::kNotCreated, LinkcoreExportsUnit(), __LINE__);
            return 0;
        }
        message->Reset();
        if (!device->Receive(message, wait, timeout, 0)) return 0;
        uint32_t length = 0;
        const void* body = message->GetAttr(kAttrBody, &length);
        if (!body || length == 0) {
            device->PopReceived();  // nothing to hand out: do not let it block the queue
            return 0;
        }
        // The body is copied as it is, without a terminator; it may fill the buffer.
        if (!buffer || size < 0 || length > static_cast<uint32_t>(size)) {
            device->SetError(kverr::kNotCreated, LinkcoreExportsUnit(), __LINE__);
            return 0;
        }
        std::memcpy(buffer, body, length);
        device->PopReceived();
        return static_cast<int32_t>(length);
    });
}

__attribute__((visibility("default"))) int32_t sendEDI(LinkHandle handle, const char* data, int32_t length,
                                                       int32_t wait) {
    return OnDevice(handle, [&](LinkcoreDevice* device) -> int32_t {
        MessageFormat* message = device->GetMessage();
        if (!message) {
            device->SetError(kverr::kNotCreated, LinkcoreExportsUnit(), __LINE__);
            return 0;
        }
        if (length < 0 || (length > 0 && !data)) {
            device->SetError(kverr::kInvalidArgument, LinkcoreExportsUnit(), __LINE__);
            return 0;
        }
        if (!message->SetAttr(kAttrBody, data, static_cast<uint32_t>(length))) return 0;
        return device->Send(message, wait) ? 1 : 0;
    });
}

__attribute__((visibility("default"))) extern const LinkcoreOrdinalTable linkcoreOrdinals = {
    9,
    {
        reinterpret_cast<LinkcoreProc>(&clearError),
        reinterpret_cast<LinkcoreProc>(&clearRcvEDIbuff),
        reinterpret_cast<LinkcoreProc>(&closeEDI),
        reinterpret_cast<LinkcoreProc>(&getErrorCode),
        reinterpret_cast<LinkcoreProc>(&getErrorString),
        reinterpret_cast<LinkcoreProc>(&getTimeoutFlag),
        reinterpret_cast<LinkcoreProc>(&openEDI),
        reinterpret_cast<LinkcoreProc>(&rcvEDI),
        reinterpret_cast<LinkcoreProc>(&sendEDI),
    },
};

}  // extern "C"
