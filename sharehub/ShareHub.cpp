// The queue library's exports: attachment, the global lock, the directory of
// queues and the rings.
//
// Shared memory outlives its processes here, so attachments are tracked per
// process in a table of our own ("KV_G_IPCAttach2", guarded by the reference
// lock together with the count): an attachment whose process has died is
// dropped whenever a process attaches or detaches, and when no attached
// process is left alive the directory starts afresh and the mappings of the
// queues it listed are removed. The last detachment in the system removes
// every object. Both mutexes are robust: a holder that dies hands them on.
#include "sharehub/ShareHub.h"

#include "sharehub/SharedObjects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the directory layout is little-endian");

using namespace sharehub_rc;

namespace {

constexpr const char* kLockName = "KV_G_IPCLock2";
constexpr const char* kRefLockName = "KV_G_IPCRefLock2";
constexpr const char* kDirectoryName = "KV_G_IPCManager2";
constexpr const char* kCountName = "KV_G_IPCRefCount2";
constexpr const char* kAttachName = "KV_G_IPCAttach2";
constexpr size_t kNameField = 64;

struct AttachSlot {
    int32_t pid;
    int32_t count;
    uint64_t startTime;
};
constexpr int kAttachSlots = 1024;
struct AttachTable {
    // Changes whenever a queue is made or removed or the directory starts
    // afresh: views of queue mappings that a process keeps are good only
    // while it is unchanged.
    uint64_t generation;
    uint64_t spare;
    AttachSlot slots[kAttachSlots];
};

// Process-local state. gAttachments and the views change only under
// gInitMutex and the reference lock; the created-queue list only under the
// global lock, as every queue call.
std::mutex gInitMutex;
int gAttachments = 0;
sharehub::RobustMutex gLock;
sharehub::RobustMutex gRefLock;
sharehub::Segment gDirSeg;
sharehub::Segment gCountSeg;
sharehub::Segment gAttachSeg;
ShareDirectory* gDir = nullptr;
std::map<std::string, int> gCreated;  // mapping name -> descriptor, queues made here
// Views of queue mappings kept between calls, valid for one generation.
std::map<std::string, sharehub::Segment> gViews;
uint64_t gViewsGeneration = 0;

// A name field of the directory as a terminated string.
std::string FieldText(const char* field) { return std::string(field, strnlen(field, kNameField)); }

bool ValidName(const char* name) {
    if (!name) return false;
    size_t n = strnlen(name, kNameField);
    return n > 0 && n < kNameField;
}

void SetField(char* field, const char* text) {
    std::memset(field, 0, kNameField);
    std::memcpy(field, text, strnlen(text, kNameField - 1));
}

int QueueCount() {
    if (!gDir) return 0;
    return std::clamp<int32_t>(gDir->count, 0, kShareMaxQueues);
}

int FindQueue(const char* name) {
    if (!gDir || !ValidName(name)) return -1;
    int n = QueueCount();
    for (int i = 0; i < n; ++i)
        if (std::strncmp(gDir->entries[i].queueName, name, kNameField) == 0) return i;
    return -1;
}

int32_t Finish(int32_t rc) {
    if (gDir) gDir->result = rc;
    return rc;
}

AttachTable* Table() { return static_cast<AttachTable*>(gAttachSeg.view); }

void DropViews() {
    for (auto& [name, seg] : gViews) sharehub::CloseSegment(&seg);
    gViews.clear();
}

void NewGeneration() {
    if (Table()) Table()->generation += 1;
}

void CloseCreated() {
    for (auto& [name, fd] : gCreated) close(fd);
    gCreated.clear();
}

// Removes the mappings of every listed queue and empties the directory.
void ClearDirectory() {
    int n = QueueCount();
    for (int i = 0; i < n; ++i) {
        std::string mapping = FieldText(gDir->entries[i].mappingName);
        sharehub::UnlinkSegment(mapping.c_str());
    }
    CloseCreated();
    DropViews();
    NewGeneration();
    std::memset(gDir, 0, sizeof(ShareDirectory));
}

void CloseViews() {
    DropViews();
    sharehub::CloseSegment(&gDirSeg);
    sharehub::CloseSegment(&gCountSeg);
    sharehub::CloseSegment(&gAttachSeg);
    gDir = nullptr;
}

int OpenViews() {
    if (sharehub::OpenOrCreateSegment(kDirectoryName, sizeof(ShareDirectory), &gDirSeg) &&
        sharehub::OpenOrCreateSegment(kCountName, sizeof(int32_t), &gCountSeg) &&
        sharehub::OpenOrCreateSegment(kAttachName, sizeof(AttachTable), &gAttachSeg)) {
        gDir = static_cast<ShareDirectory*>(gDirSeg.view);
        return 1;
    }
    CloseViews();
    return 0;
}

// Drops the slots of dead processes. Returns the attachments of the other
// living processes; *own is this process's slot or -1, *freeSlot an empty one.
int64_t SweepAttachments(int* own, int* freeSlot) {
    auto* table = static_cast<AttachTable*>(gAttachSeg.view);
    const int32_t self = static_cast<int32_t>(getpid());
    int64_t others = 0;
    *own = -1;
    *freeSlot = -1;
    for (int i = 0; i < kAttachSlots; ++i) {
        AttachSlot& s = table->slots[i];
        if (s.pid != 0 && s.pid != self && (s.count <= 0 || !sharehub::ProcessAlive(s.pid, s.startTime)))
            s = AttachSlot{};
        if (s.pid == 0) {
            if (*freeSlot < 0) *freeSlot = i;
        } else if (s.pid == self) {
            *own = i;
        } else {
            others += s.count;
        }
    }
    return others;
}

void StoreCount(int64_t total) {
    *static_cast<int32_t*>(gCountSeg.view) = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// Under the reference lock.
int32_t AttachLocked() {
    const bool first = gAttachments == 0;
    if (first && !OpenViews()) return 0;
    auto* table = static_cast<AttachTable*>(gAttachSeg.view);
    int own = -1;
    int freeSlot = -1;
    int64_t others = SweepAttachments(&own, &freeSlot);
    if (first && own >= 0) {
        // A slot under our process id while we hold no attachment is left
        // over from an earlier process of the same id.
        table->slots[own] = AttachSlot{};
        freeSlot = freeSlot < 0 || own < freeSlot ? own : freeSlot;
        own = -1;
    }
    if (own < 0) {
        if (freeSlot < 0) {
            if (first) CloseViews();
            return 0;
        }
        own = freeSlot;
        const int32_t self = static_cast<int32_t>(getpid());
        table->slots[own] = AttachSlot{self, 0, sharehub::ProcessStartTime(self)};
    }
    // No living process attached: whatever the directory holds is left
    // from processes that died attached.
    if (first && others == 0) ClearDirectory();
    table->slots[own].count += 1;
    ++gAttachments;
    StoreCount(others + table->slots[own].count);
    return gAttachments;
}

// Under the reference lock.
void DetachLocked() {
    auto* table = static_cast<AttachTable*>(gAttachSeg.view);
    int own = -1;
    int freeSlot = -1;
    int64_t others = SweepAttachments(&own, &freeSlot);
    --gAttachments;
    int64_t mine = 0;
    if (own >= 0) {
        table->slots[own].count = gAttachments;
        mine = gAttachments;
        if (gAttachments <= 0) table->slots[own] = AttachSlot{};
    }
    StoreCount(others + mine);
    if (others + mine == 0) {
        // The last attachment in the system: every object goes.
        ClearDirectory();
        sharehub::UnlinkSegment(kDirectoryName);
        sharehub::UnlinkSegment(kCountName);
        sharehub::UnlinkSegment(kAttachName);
        sharehub::UnlinkSegment(kLockName);
        sharehub::UnlinkSegment(kRefLockName);
    }
    if (gAttachments == 0) CloseViews();
}

int32_t RingStored(const ShareEntry& e) {
    if (e.readIndex < e.writeIndex) return e.writeIndex - e.readIndex;
    if (e.readIndex > e.writeIndex) return e.writeIndex + e.size - e.readIndex;
    return 0;
}

bool RingValid(const ShareEntry& e) {
    return e.size > 0 && e.readIndex >= 0 && e.readIndex <= e.size && e.writeIndex >= 0 && e.writeIndex <= e.size;
}

// The index after length bytes from index; bytes that end at the end of the
// ring leave it at the size.
int32_t RingAdvance(int32_t index, int32_t length, int32_t size) {
    if (length == 0) return index;
    int64_t pos = index == size ? 0 : index;
    pos += length;
    if (pos > size) pos -= size;
    return static_cast<int32_t>(pos);
}

void RingWrite(uint8_t* base, int32_t size, int32_t index, const uint8_t* data, int32_t length) {
    int32_t pos = index == size ? 0 : index;
    int32_t first = std::min(length, size - pos);
    std::memcpy(base + pos, data, static_cast<size_t>(first));
    std::memcpy(base, data + first, static_cast<size_t>(length - first));
}

void RingRead(const uint8_t* base, int32_t size, int32_t index, uint8_t* out, int32_t length) {
    int32_t pos = index == size ? 0 : index;
    int32_t first = std::min(length, size - pos);
    std::memcpy(out, base + pos, static_cast<size_t>(first));
    std::memcpy(out + first, base, static_cast<size_t>(length - first));
}

// Offset (from the read index) of the first occurrence of the pattern in the
// stored bytes, searched across the wrap point; -1 when there is none.
int64_t RingFind(const uint8_t* base, int32_t size, int32_t index, int64_t stored, const uint8_t* pattern,
                 int32_t length) {
    const int64_t start = index == size ? 0 : index;
    auto at = [&](int64_t i) {
        int64_t p = start + i;
        return base[p >= size ? p - size : p];
    };
    int64_t i = 0;
    while (i + length <= stored) {
        // Skip to the next byte equal to the pattern's first one.
        const int64_t candidates = stored - length + 1 - i;
        int64_t p = start + i;
        if (p >= size) p -= size;
        const int64_t run = std::min<int64_t>(candidates, size - p);
        const void* hit = std::memchr(base + p, pattern[0], static_cast<size_t>(run));
        if (!hit) {
            i += run;
            continue;
        }
        i += static_cast<const uint8_t*>(hit) - (base + p);
        int32_t j = 1;
        while (j < length && at(i + j) == pattern[j]) ++j;
        if (j == length) return i;
        ++i;
    }
    return -1;
}

// The queue's bytes. A view stays mapped until a queue is made or removed
// anywhere, so steady sending and receiving costs no system call.
int32_t MapQueue(const ShareEntry& e, uint8_t** base) {
    if (Table()->generation != gViewsGeneration) {
        DropViews();
        gViewsGeneration = Table()->generation;
    }
    std::string mapping = FieldText(e.mappingName);
    auto it = gViews.find(mapping);
    if (it == gViews.end() || it->second.size < static_cast<size_t>(e.size)) {
        if (it != gViews.end()) {
            sharehub::CloseSegment(&it->second);
            gViews.erase(it);
        }
        sharehub::Segment seg;
        bool openFailed = true;
        if (!sharehub::OpenSegment(mapping.c_str(), static_cast<size_t>(e.size), &seg, &openFailed))
            return openFailed ? kMappingNotOpened : kMappingNotMapped;
        // Only the view is kept.
        close(seg.fd);
        seg.fd = -1;
        it = gViews.emplace(mapping, seg).first;
    }
    *base = static_cast<uint8_t*>(it->second.view);
    return 0;
}

}  // namespace

extern "C" {

int32_t InitDLL() {
    std::lock_guard<std::mutex> guard(gInitMutex);
    if (gAttachments == 0) sharehub::PinNamespace(true);
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (gAttachments == 0 && (!gLock.Open(kLockName) || !gRefLock.Open(kRefLockName))) break;
        if (gRefLock.Lock() == sharehub::RobustMutex::kFailed) break;
        if (gAttachments == 0 && (!gRefLock.Linked() || !gLock.Linked())) {
            // The last process detached and removed the objects while we
            // waited: start over with new ones.
            gRefLock.Unlock();
            gLock.Close();
            gRefLock.Close();
            continue;
        }
        int32_t result = AttachLocked();
        gRefLock.Unlock();
        if (gAttachments == 0) {
            gLock.Close();
            gRefLock.Close();
            sharehub::PinNamespace(false);
        }
        return result;
    }
    if (gAttachments == 0) {
        gLock.Close();
        gRefLock.Close();
        sharehub::PinNamespace(false);
    }
    return 0;
}

int32_t UninitDLL() {
    std::lock_guard<std::mutex> guard(gInitMutex);
    if (gAttachments == 0) return 0;
    gRefLock.Lock();
    DetachLocked();
    gRefLock.Unlock();
    if (gAttachments == 0) {
        gLock.Close();
        gRefLock.Close();
        sharehub::PinNamespace(false);
    }
    return gAttachments;
}

int32_t LockIPC() { return gLock.Lock(); }

int32_t UnLockIPC() { return gLock.Unlock(); }

int32_t CreateMsgQ(const char* queueName, const char* mappingName, int32_t size, int32_t key) {
    if (!gDir) return kMappingNotCreated;
    if (QueueCount() >= kShareMaxQueues) return Finish(kDirectoryFull);
    if (FindQueue(queueName) >= 0) return Finish(kQueueExists);
    if (!ValidName(queueName) || !ValidName(mappingName) || size <= 0) return Finish(kMappingNotCreated);
    sharehub::Segment seg;
    if (!sharehub::CreateNewSegment(mappingName, static_cast<size_t>(size), &seg)) return Finish(kMappingNotCreated);
    // Only the descriptor is kept (the entry's handle); the bytes are mapped
    // per call.
    munmap(seg.view, seg.size);
    const int index = QueueCount();
    ShareEntry& e = gDir->entries[index];
    std::memset(&e, 0, sizeof e);
    SetField(e.mappingName, mappingName);
    e.key = key;
    SetField(e.queueName, queueName);
    e.readIndex = 0;
    e.writeIndex = 0;
    e.size = size;
    e.mappingHandle = seg.fd;
    e.ownIndex = index;
    e.attachedPid = 0;
    gDir->count = index + 1;
    auto old = gCreated.find(FieldText(e.mappingName));
    if (old != gCreated.end()) close(old->second);
    gCreated[FieldText(e.mappingName)] = seg.fd;
    NewGeneration();
    return Finish(0);
}

int32_t SendToMsgQ(const char* queueName, const void* data, int32_t length) {
    if (!gDir) return kNoSuchQueue;
    const int index = FindQueue(queueName);
    if (index < 0) return Finish(kNoSuchQueue);
    ShareEntry& e = gDir->entries[index];
    if (!RingValid(e)) return Finish(kMappingNotMapped);
    const int32_t free = e.size - RingStored(e);
    if (length < 0 || length >= free) return Finish(kNoSpace);
    if (!data && length > 0) return Finish(kBadEntry);
    uint8_t* base = nullptr;
    if (int32_t rc = MapQueue(e, &base)) return Finish(rc);
    if (length > 0) {
        RingWrite(base, e.size, e.writeIndex, static_cast<const uint8_t*>(data), length);
        e.writeIndex = RingAdvance(e.writeIndex, length, e.size);
    }
    return Finish(0);
}

int32_t RcvFromMsgQ(const char* queueName, void* buffer, int32_t* length, int32_t mode, const void* startPattern,
                    int32_t startLength, const void* endPattern, int32_t endLength) {
    if (!gDir) return kNoSuchQueue;
    const int index = FindQueue(queueName);
    if (index < 0) return Finish(kNoSuchQueue);
    if (!buffer || !length) return Finish(kBadEntry);
    ShareEntry& e = gDir->entries[index];
    if (!RingValid(e)) return Finish(kMappingNotMapped);
    const int32_t stored = RingStored(e);
    if (mode != kShareReceiveDelimited) {
        if (stored > *length) return Finish(kBufferTooSmall);
        if (stored == 0) return Finish(kQueueEmpty);
    }
    uint8_t* base = nullptr;
    if (int32_t rc = MapQueue(e, &base)) return Finish(rc);
    int32_t rc = 0;
    if (mode != kShareReceiveDelimited) {
        RingRead(base, e.size, e.readIndex, static_cast<uint8_t*>(buffer), stored);
        e.readIndex = RingAdvance(e.readIndex, stored, e.size);
        *length = stored;
    } else {
        // A start pattern of no bytes is present everywhere; an end pattern
        // of no bytes marks no message.
        const bool startFound =
            startLength == 0 ||
            (startPattern && startLength > 0 &&
             RingFind(base, e.size, e.readIndex, stored, static_cast<const uint8_t*>(startPattern), startLength) >= 0);
        const int64_t end =
            endPattern && endLength > 0
                ? RingFind(base, e.size, e.readIndex, stored, static_cast<const uint8_t*>(endPattern), endLength)
                : -1;
        if (!startFound || end < 0) {
            rc = kPatternMissing;
        } else {
            const int64_t message = end + endLength;
            if (message > *length) {
                rc = kMessageTooLong;
            } else {
                const auto n = static_cast<int32_t>(message);
                RingRead(base, e.size, e.readIndex, static_cast<uint8_t*>(buffer), n);
                e.readIndex = RingAdvance(e.readIndex, n, e.size);
                *length = n;
            }
        }
    }
    return Finish(rc);
}

int32_t RemoveMsgQ(const char* queueName, int32_t key) {
    if (!gDir) return kNoSuchQueue;
    const int index = FindQueue(queueName);
    if (index < 0) return Finish(kNoSuchQueue);
    ShareEntry& e = gDir->entries[index];
    if (e.key != key) return Finish(kWrongKey);
    // The handle is closed only in the process that made it: elsewhere the
    // number means nothing (or another descriptor).
    std::string mapping = FieldText(e.mappingName);
    auto own = gCreated.find(mapping);
    if (own != gCreated.end()) {
        close(own->second);
        gCreated.erase(own);
    }
    sharehub::UnlinkSegment(mapping.c_str());
    const int n = QueueCount();
    for (int i = index; i + 1 < n; ++i) {
        gDir->entries[i] = gDir->entries[i + 1];
        gDir->entries[i].ownIndex = i;
    }
    std::memset(&gDir->entries[n - 1], 0, sizeof(ShareEntry));
    gDir->count = n - 1;
    NewGeneration();
    return Finish(0);
}

int32_t GetFirstShare(ShareEntry* entry) {
    if (!entry) return Finish(kBadEntry);
    if (QueueCount() == 0) return Finish(kNoEntry);
    std::memcpy(static_cast<void*>(entry), &gDir->entries[0], sizeof(ShareEntry));
    return Finish(0);
}

int32_t GetNextShare(ShareEntry* entry) {
    if (!entry) return Finish(kBadEntry);
    int32_t own = 0;
    std::memcpy(&own, reinterpret_cast<const char*>(entry) + offsetof(ShareEntry, ownIndex), sizeof own);
    if (own < 0 || own + 1 >= QueueCount()) return Finish(kNoEntry);
    std::memcpy(static_cast<void*>(entry), &gDir->entries[own + 1], sizeof(ShareEntry));
    return Finish(0);
}

int32_t SetShareAttachedPID(ShareEntry* entry) {
    if (!entry) return Finish(kBadEntry);
    int32_t own = 0;
    int32_t pid = 0;
    std::memcpy(&own, reinterpret_cast<const char*>(entry) + offsetof(ShareEntry, ownIndex), sizeof own);
    std::memcpy(&pid, reinterpret_cast<const char*>(entry) + offsetof(ShareEntry, attachedPid), sizeof pid);
    if (own < 0 || own >= QueueCount()) return Finish(kBadEntry);
    ShareEntry& e = gDir->entries[own];
    if (e.attachedPid != 0 && pid != 0) return Finish(kAlreadyAttached);
    e.attachedPid = pid;
    return Finish(0);
}

const ShareOrdinalTable sharehubOrdinals = {
    11,
    {
        reinterpret_cast<ShareProc>(&CreateMsgQ),
        reinterpret_cast<ShareProc>(&GetFirstShare),
        reinterpret_cast<ShareProc>(&GetNextShare),
        reinterpret_cast<ShareProc>(&InitDLL),
        reinterpret_cast<ShareProc>(&LockIPC),
        reinterpret_cast<ShareProc>(&RcvFromMsgQ),
        reinterpret_cast<ShareProc>(&RemoveMsgQ),
        reinterpret_cast<ShareProc>(&SendToMsgQ),
        reinterpret_cast<ShareProc>(&SetShareAttachedPID),
        reinterpret_cast<ShareProc>(&UnLockIPC),
        reinterpret_cast<ShareProc>(&UninitDLL),
    },
};

}  // extern "C"
