// sharehub: named byte queues in shared memory for every process of the
// system. A directory of up to 32 queues lives in the mapping
// "KV_G_IPCManager2"; each queue's bytes live in a mapping of their own. One
// global mutex ("KV_G_IPCLock2", offered as LockIPC / UnLockIPC) serialises
// all queue operations of all processes: callers hold it around every call
// except InitDLL and UninitDLL; the library does not lock by itself.
//
// The library is loaded at run time by path and bound by name; this header
// gives the layouts, the result codes and the types of the entry points.
#pragma once

#include <cstddef>
#include <cstdint>

// One directory entry, also the record GetFirstShare / GetNextShare copy out
// (156 bytes, little-endian).
struct ShareEntry {
    char mappingName[64];   // mapping of the queue's bytes
    int32_t key;            // the creator's value (the IPC binding: its process id)
    char queueName[64];
    int32_t readIndex;      // 0 .. size; size stands for 0
    int32_t writeIndex;
    int32_t size;           // bytes in the ring; it holds at most size - 1
    int32_t mappingHandle;  // meaningful in the creating process only
    int32_t ownIndex;       // position of the entry in the directory
    int32_t attachedPid;    // 0: none
};

constexpr int kShareMaxQueues = 32;

// The directory in "KV_G_IPCManager2" (5000 bytes).
struct ShareDirectory {
    int32_t count;   // queues in use, 0-32, at positions 0 .. count - 1
    int32_t result;  // result code of the last operation
    ShareEntry entries[kShareMaxQueues];
};

static_assert(sizeof(ShareEntry) == 156, "ShareEntry is 156 bytes");
static_assert(offsetof(ShareEntry, key) == 64 && offsetof(ShareEntry, queueName) == 68 &&
                  offsetof(ShareEntry, readIndex) == 132 && offsetof(ShareEntry, writeIndex) == 136 &&
                  offsetof(ShareEntry, size) == 140 && offsetof(ShareEntry, mappingHandle) == 144 &&
                  offsetof(ShareEntry, ownIndex) == 148 && offsetof(ShareEntry, attachedPid) == 152,
              "ShareEntry field offsets");
static_assert(sizeof(ShareDirectory) == 5000 && offsetof(ShareDirectory, entries) == 8,
              "ShareDirectory is 5000 bytes");

// Result codes (0 is success).
namespace sharehub_rc {
constexpr int32_t kDirectoryFull = 19000;
constexpr int32_t kQueueExists = 19002;
constexpr int32_t kMappingNotCreated = 19003;
constexpr int32_t kNoSuchQueue = 19005;
constexpr int32_t kMappingNotOpened = 19006;
constexpr int32_t kMappingNotMapped = 19007;
constexpr int32_t kNoSpace = 19008;
constexpr int32_t kBufferTooSmall = 19009;
constexpr int32_t kMessageTooLong = 19010;
constexpr int32_t kPatternMissing = 19011;
constexpr int32_t kWrongKey = 19012;
constexpr int32_t kNoEntry = 19014;
constexpr int32_t kBadEntry = 19015;
constexpr int32_t kQueueEmpty = 19016;
constexpr int32_t kAlreadyAttached = 19017;
}  // namespace sharehub_rc

// Results of LockIPC (the wait result).
constexpr int32_t kShareLockAcquired = 0;
constexpr int32_t kShareLockAbandoned = 128;  // the previous holder died; the lock is ours
constexpr int32_t kShareLockFailed = -1;      // this process is not attached

// RcvFromMsgQ modes.
constexpr int32_t kShareReceiveDelimited = 0;
constexpr int32_t kShareReceiveAll = 1;

// Names of the exports, in ordinal order (1 to 11).
constexpr const char* kShareExportNames[11] = {
    "CreateMsgQ", "GetFirstShare", "GetNextShare", "InitDLL", "LockIPC", "RcvFromMsgQ",
    "RemoveMsgQ", "SendToMsgQ", "SetShareAttachedPID", "UnLockIPC", "UninitDLL"};

// Types of the entry points.
extern "C" {
using ShareCreateMsgQFn = int32_t (*)(const char* queueName, const char* mappingName, int32_t size, int32_t key);
using ShareRemoveMsgQFn = int32_t (*)(const char* queueName, int32_t key);
using ShareSendToMsgQFn = int32_t (*)(const char* queueName, const void* data, int32_t length);
using ShareRcvFromMsgQFn = int32_t (*)(const char* queueName, void* buffer, int32_t* length, int32_t mode,
                                       const void* startPattern, int32_t startLength, const void* endPattern,
                                       int32_t endLength);
using ShareInitDLLFn = int32_t (*)();
using ShareUninitDLLFn = int32_t (*)();
using ShareLockIPCFn = int32_t (*)();
using ShareUnLockIPCFn = int32_t (*)();
using ShareGetFirstShareFn = int32_t (*)(ShareEntry* entry);
using ShareGetNextShareFn = int32_t (*)(ShareEntry* entry);
using ShareSetShareAttachedPIDFn = int32_t (*)(ShareEntry* entry);
}

#ifdef SHAREHUB_BUILD
#define SHAREHUB_EXPORT __attribute__((visibility("default")))
#else
#define SHAREHUB_EXPORT
#endif

// The exports by ordinal: entries[n - 1] is ordinal n, in the order of
// kShareExportNames (1 CreateMsgQ ... 11 UninitDLL). A caller that binds by
// ordinal looks up "sharehubOrdinals" and casts the entry to its type.
extern "C" {
typedef void (*ShareProc)(void);
struct ShareOrdinalTable {
    uint32_t count;  // 11
    ShareProc entries[11];
};
}
constexpr const char* kShareOrdinalTableName = "sharehubOrdinals";

// Declarations for programs that link the library directly (its tests and
// tools); the system's programs load it by path.
extern "C" {
SHAREHUB_EXPORT int32_t InitDLL();
SHAREHUB_EXPORT int32_t UninitDLL();
SHAREHUB_EXPORT int32_t LockIPC();
SHAREHUB_EXPORT int32_t UnLockIPC();
SHAREHUB_EXPORT int32_t CreateMsgQ(const char* queueName, const char* mappingName, int32_t size, int32_t key);
SHAREHUB_EXPORT int32_t SendToMsgQ(const char* queueName, const void* data, int32_t length);
SHAREHUB_EXPORT int32_t RcvFromMsgQ(const char* queueName, void* buffer, int32_t* length, int32_t mode,
                                    const void* startPattern, int32_t startLength, const void* endPattern,
                                    int32_t endLength);
SHAREHUB_EXPORT int32_t RemoveMsgQ(const char* queueName, int32_t key);
SHAREHUB_EXPORT int32_t GetFirstShare(ShareEntry* entry);
SHAREHUB_EXPORT int32_t GetNextShare(ShareEntry* entry);
SHAREHUB_EXPORT int32_t SetShareAttachedPID(ShareEntry* entry);
SHAREHUB_EXPORT extern const ShareOrdinalTable sharehubOrdinals;
}
