// One binding of a process to the shared-memory queue library sharehub: loads
// the library by path, binds its eleven exports by name, brackets every queue
// operation with the library's global lock, remembers the queues it created
// (removed again when it unloads, with tracking) and lists queues by name.
//
// The operations answer 1 or 0 and leave the reason in the error record; the
// library's own result codes (19000-19017) reach the record unchanged.
#pragma once

#include <cstdint>

#include "communication/utilities/ErrorInfo.h"
#include "sharehub/ShareHub.h"

// The library handle and the bound entry points.
struct IPCFunctions {
    void* library;
    ShareCreateMsgQFn CreateMsgQ;
    ShareRemoveMsgQFn RemoveMsgQ;
    ShareSendToMsgQFn SendToMsgQ;
    ShareRcvFromMsgQFn RcvFromMsgQ;
    ShareInitDLLFn InitDLL;
    ShareUninitDLLFn UninitDLL;
    ShareLockIPCFn LockIPC;
    ShareUnLockIPCFn UnLockIPC;
    ShareGetFirstShareFn GetFirstShare;
    ShareGetNextShareFn GetNextShare;
    ShareSetShareAttachedPIDFn SetShareAttachedPID;
};

class IPCInterface {
public:
    static constexpr int kMaxQueues = 32;

    // With a path the library is loaded at once (a failure stays in the
    // record, see GetError); without one the record holds 2.
    IPCInterface(const char* libraryPath, int tracking);
    ~IPCInterface();  // Unload
    IPCInterface(const IPCInterface&) = delete;
    IPCInterface& operator=(const IPCInterface&) = delete;

    int Load(const char* libraryPath);
    // The function block, or NULL (1033) when not loaded.
    IPCFunctions* GetFunctions();
    // A queue of that name and size under a new unique mapping name; the key
    // is this process's id.
    int Create(const char* queueName, uint32_t size);
    int Remove(const char* queueName);
    int Send(const char* queueName, const void* data, uint32_t length);
    // mode 1: everything stored; mode 0: one delimited message.
    int Receive(const char* queueName, void* buffer, uint32_t* length, int mode, const void* startPattern,
                uint32_t startLength, const void* endPattern, uint32_t endLength);
    // Puts this process's id into the entry and marks the queue attached.
    int SetAttachedPID(ShareEntry* entry);
    // Copies every entry whose queue name contains the pattern into the share
    // list; NULL with 1038 when none does.
    ShareEntry* FindShares(const char* pattern, int* count);
    int Track(const char* queueName, int add);
    int FreeLibrary();
    // Removes the tracked queues, detaches and frees the library.
    void Unload();
    const ErrorInfo& GetError() const { return error_; }
    int IsLoaded() const { return loaded_; }

private:
    int NotLoaded(int line);

    int32_t loaded_ = 0;
    int32_t tracking_ = 0;
    ErrorInfo error_;
    IPCFunctions functions_ = {};
    char* created_[kMaxQueues] = {};
    ShareEntry shares_[kMaxQueues] = {};
};
