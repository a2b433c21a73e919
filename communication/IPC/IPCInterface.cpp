/*
 * Wraps the sharehub library, which is loaded at run time. Load resolves its eleven exports into
 * an IPCFunctions block and calls InitDLL, and only after that marks the binding loaded. Every
 * queue operation checks that mark and runs one library call between LockIPC and UnLockIPC; a
 * nonzero result goes into the error record and the operation returns 0. With tracking, the names
 * of created queues are copied into the fixed created_ slots. Remove and Track clear those slots,
 * and Unload removes any queue still listed before FreeLibrary detaches. FindShares fills the
 * member array shares_, so its result is overwritten by the next call.
 */
#include "communication/IPC/IPCInterface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unistd.h>

#include "communication/utilities/OSUtils.h"

namespace {

const char* IPCInterfaceUnit() {
    // The unit name is fetched once and kept in a function-local static.
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

int32_t OwnPid() { return static_cast<int32_t>(getpid()); }

// Calls one library function between LockIPC and UnLockIPC.
template <typename Fn>
int32_t Locked(const IPCFunctions& f, Fn call) {
    f.LockIPC();
    int32_t rc = call();
    f.UnLockIPC();
    return rc;
}

}  // namespace

IPCInterface::IPCInterface(const char* libraryPath, int tracking) : tracking_(tracking) {
    if (libraryPath) {
        // On failure Load has already recorded the reason.
        if (Load(libraryPath)) error_.Set(kverr::kNone, IPCInterfaceUnit(), __LINE__);
    } else {
        // Without a path the binding stays unloaded, and Load can still be called later.
        error_.Set(kverr::kInvalidArgument, IPCInterfaceUnit(), __LINE__);
    }
}

IPCInterface::~IPCInterface() {
    // Unload may remove tracked queues and free their slots. Any names left afterwards, for
    // instance when the library was never loaded, are freed here.
    Unload();
    for (char*& name : created_) {
        std::free(name);
        name = nullptr;
    }
}

int IPCInterface::NotLoaded(int line) {
    error_.Set(kverr::kIpcNotLoaded, IPCInterfaceUnit(), line);
    return 0;
}

int IPCInterface::Load(const char* libraryPath) {
    // A second Load is refused with kIpcNotLoaded and leaves the bound library as it is.
    if (loaded_) return NotLoaded(__LINE__);
    void* lib = OSUTLoadLibrary(libraryPath);
    if (!lib) {
        error_.Set(kverr::kIpcLoadFailed, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    IPCFunctions f = {};
    f.library = lib;
    bool all = true;
    // Every export is looked up even after a miss, and each address is cast to its slot's own
    // function pointer type.
    auto bind = [&](auto& slot, const char* name) {
        void* p = OSUTGetProcAddress(lib, name);
        if (!p) all = false;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    bind(f.CreateMsgQ, "CreateMsgQ");
    bind(f.RemoveMsgQ, "RemoveMsgQ");
    bind(f.SendToMsgQ, "SendToMsgQ");
    bind(f.RcvFromMsgQ, "RcvFromMsgQ");
    bind(f.InitDLL, "InitDLL");
    bind(f.UninitDLL, "UninitDLL");
    bind(f.LockIPC, "LockIPC");
    bind(f.UnLockIPC, "UnLockIPC");
    bind(f.GetFirstShare, "GetFirstShare");
    bind(f.GetNextShare, "GetNextShare");
    bind(f.SetShareAttachedPID, "SetShareAttachedPID");
    if (!all) {
        OSUTFreeLibrary(lib);
        error_.Set(kverr::kIpcEntryMissing, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    // A library that cannot attach (its shared objects cannot be made)
    // would answer every call with a failure: count it as not loadable.
    if (f.InitDLL() <= 0) {
        OSUTFreeLibrary(lib);
        error_.Set(kverr::kIpcLoadFailed, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    // The block and the loaded mark are stored only after every step has succeeded, so a failed
    // Load leaves nothing half bound.
    functions_ = f;
    loaded_ = 1;
    error_.Set(kverr::kNone, IPCInterfaceUnit(), __LINE__);
    return 1;
}

IPCFunctions* IPCInterface::GetFunctions() {
    if (!loaded_) {
        NotLoaded(__LINE__);
        return nullptr;
    }
    return &functions_;
}

int IPCInterface::Create(const char* queueName, uint32_t size) {
    if (!loaded_) return NotLoaded(__LINE__);
    if (!queueName || !*queueName || size == 0) {
        error_.Set(kverr::kInvalidArgument, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    char mapping[64];
    OSUTUniqueName(mapping, 1);
    // A size above INT32_MAX is passed as 0 rather than wrapping to a negative value.
    const auto signedSize = static_cast<int32_t>(size > INT32_MAX ? 0 : size);
    int32_t rc = Locked(functions_, [&] { return functions_.CreateMsgQ(queueName, mapping, signedSize, OwnPid()); });
    if (rc != 0) {
        error_.Set(static_cast<uint32_t>(rc), IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    // With tracking, a full list makes Create return 0 even though the library has made the queue.
    if (tracking_) return Track(queueName, 1);
    return 1;
}

int IPCInterface::Remove(const char* queueName) {
    if (!loaded_) return NotLoaded(__LINE__);
    int32_t rc = Locked(functions_, [&] { return functions_.RemoveMsgQ(queueName, OwnPid()); });
    if (rc != 0) {
        error_.Set(static_cast<uint32_t>(rc), IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    // Only the first matching slot is cleared.
    if (tracking_ && queueName) {
        // A queue that was not made through this binding is simply not listed.
        for (char*& slot : created_) {
            if (slot && std::strcmp(slot, queueName) == 0) {
                std::free(slot);
                slot = nullptr;
                break;
            }
        }
    }
    return 1;
}

int IPCInterface::Send(const char* queueName, const void* data, uint32_t length) {
    if (!loaded_) return NotLoaded(__LINE__);
    // A length above INT32_MAX is passed as -1.
    const auto n = static_cast<int32_t>(length > INT32_MAX ? -1 : static_cast<int64_t>(length));
    int32_t rc = Locked(functions_, [&] { return functions_.SendToMsgQ(queueName, data, n); });
    if (rc != 0) {
        error_.Set(static_cast<uint32_t>(rc), IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    return 1;
}

int IPCInterface::Receive(const char* queueName, void* buffer, uint32_t* length, int mode, const void* startPattern,
                          uint32_t startLength, const void* endPattern, uint32_t endLength) {
    if (!loaded_) return NotLoaded(__LINE__);
    if (!length) {
        error_.Set(kverr::kInvalidArgument, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    // Lengths are capped at INT32_MAX to fit the library's signed parameters.
    auto clamp = [](uint32_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
    int32_t n = clamp(*length);
    int32_t rc = Locked(functions_, [&] {
        return functions_.RcvFromMsgQ(queueName, buffer, &n, mode, startPattern, clamp(startLength), endPattern,
                                      clamp(endLength));
    });
    if (rc != 0) {
        error_.Set(static_cast<uint32_t>(rc), IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    *length = static_cast<uint32_t>(n);
    return 1;
}

int IPCInterface::SetAttachedPID(ShareEntry* entry) {
    if (!loaded_) return NotLoaded(__LINE__);
    // The entry gets this process's id before the call, whether or not the call then succeeds.
    if (entry) entry->attachedPid = OwnPid();
    int32_t rc = Locked(functions_, [&] { return functions_.SetShareAttachedPID(entry); });
    if (rc != 0) {
        error_.Set(static_cast<uint32_t>(rc), IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    return 1;
}

ShareEntry* IPCInterface::FindShares(const char* pattern, int* count) {
    if (count) *count = 0;
    if (!loaded_) {
        NotLoaded(__LINE__);
        return nullptr;
    }
    // An empty pattern is found in every name, so a null pattern lists all queues.
    const char* p = pattern ? pattern : "";
    int n = 0;
    functions_.LockIPC();
    ShareEntry e{};
    // The whole walk runs under one lock. It stops at the first nonzero result or after kMaxQueues
    // entries.
    for (int32_t rc = functions_.GetFirstShare(&e); rc == 0 && n < kMaxQueues; rc = functions_.GetNextShare(&e)) {
        // The name field may fill its array with no terminator, so it is copied into a buffer one
        // byte longer and ended before strstr.
        char name[sizeof e.queueName + 1];
        std::memcpy(name, e.queueName, sizeof e.queueName);
        name[sizeof e.queueName] = '\0';
        if (std::strstr(name, p)) shares_[n++] = e;
    }
    functions_.UnLockIPC();
    if (count) *count = n;
    if (n == 0) {
        error_.Set(kverr::kIpcNoMatch, IPCInterfaceUnit(), __LINE__);
        return nullptr;
    }
    return shares_;
}

// A null name fails with the error code that matches the requested direction.
int IPCInterface::Track(const char* queueName, int add) {
    if (!queueName) {
        error_.Set(add ? kverr::kIpcListFull : kverr::kIpcQueueNotListed, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    if (add) {
        for (char*& slot : created_) {
            if (slot) continue;
            slot = strdup(queueName);
            // A failed strdup ends the search and is reported as a full list.
            if (!slot) break;
            return 1;
        }
        error_.Set(kverr::kIpcListFull, IPCInterfaceUnit(), __LINE__);
        return 0;
    }
    for (char*& slot : created_) {
        if (slot && std::strcmp(slot, queueName) == 0) {
            std::free(slot);
            slot = nullptr;
            return 1;
        }
    }
    error_.Set(kverr::kIpcQueueNotListed, IPCInterfaceUnit(), __LINE__);
    return 0;
}

// The state is cleared before the library is freed, so the binding counts as unloaded even when
// freeing fails. An unloaded binding simply returns 1.
int IPCInterface::FreeLibrary() {
    if (loaded_) {
        functions_.UninitDLL();
        void* lib = functions_.library;
        functions_ = {};
        loaded_ = 0;
        if (!OSUTFreeLibrary(lib)) {
            error_.Set(kverr::kIpcFreeFailed, IPCInterfaceUnit(), __LINE__);
            return 0;
        }
    }
    return 1;
}

void IPCInterface::Unload() {
    if (!loaded_) return;
    if (tracking_) {
        for (char* name : created_) {
            if (!name) continue;
            // Remove frees the slot; work on a copy of the name.
            char copy[64];
            // The copy keeps at most 63 characters of the name.
            std::strncpy(copy, name, sizeof copy - 1);
            copy[sizeof copy - 1] = '\0';
            Remove(copy);
        }
    }
    FreeLibrary();
}
