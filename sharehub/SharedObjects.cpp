/*
 * Names sharehub's objects and makes, opens, maps and removes POSIX shared-memory segments under
 * those names, builds a robust, process-shared, recursive mutex in a segment of its own, and reads
 * /proc to tell whether a process id still belongs to the same running process. Every entry point
 * runs the name through ObjectPath first and returns 0 on an empty path, so a rejected name fails
 * before any system call. Segment records the descriptor, view and size that CloseSegment later
 * releases together. PinNamespace sets the prefix that ObjectPath uses until it is unpinned.
 */
#include "sharehub/SharedObjects.h"

#include "platform/Settings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sharehub {

namespace {
// Empty while not pinned; ObjectPath then asks the platform for the prefix on every call.
std::string gPinnedPrefix;  // "/<namespace>.hub." while pinned
}

// Unpinning clears the prefix, so later names follow the setting again.
void PinNamespace(bool pin) { gPinnedPrefix = pin ? kvplat::kernelObjectName("hub", "") : std::string(); }

std::string ObjectPath(const char* name) {
    // Names come from callers and the shared directory: they never choose a
    // path, so separators are refused rather than mapped. The platform's
    // session prefixes ("Global\", "Local\") name the one namespace there is.
    if (name && std::strncmp(name, "Global\\", 7) == 0) name += 7;
    else if (name && std::strncmp(name, "Local\\", 6) == 0) name += 6;
    // A null, empty or separator-holding name gives an empty path, which every caller here turns
    // into a 0 result.
    if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\')) return {};
    // Example: "Global\\Q1" loses its prefix and becomes the pinned or current prefix followed by
    // "Q1".
    std::string path = (gPinnedPrefix.empty() ? kvplat::kernelObjectName("hub", "") : gPinnedPrefix) + name;
    if (path.size() > 250) return {};
    return path;
}

// A descriptor is only accepted when the object belongs to us and is no
// wider open than owner read and write.
static bool OwnedByUs(int fd, struct stat* st) {
    // fstat also fills in the size that OpenSegment and OpenOrCreateSegment check next.
    if (fstat(fd, st) != 0) return false;
    return st->st_uid == geteuid() && (st->st_mode & 077) == 0;
}

static int MapWhole(int fd, size_t size, Segment* out) {
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return 0;
    out->fd = fd;
    out->view = view;
    out->size = size;
    return 1;
}

int CreateNewSegment(const char* name, size_t size, Segment* out) {
    std::string path = ObjectPath(name);
    if (path.empty() || size == 0) return 0;
    // O_EXCL makes an existing name fail here instead of reusing another creator's segment.
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !MapWhole(fd, size, out)) {
        // Unlinking on a failed resize or map means a failed create leaves no name behind.
        shm_unlink(path.c_str());
        close(fd);
        return 0;
    }
    return 1;
}

int OpenSegment(const char* name, size_t minSize, Segment* out, bool* openFailed) {
    // Starts as true so that an empty path or a failed shm_open both report an open failure; it
    // turns false only once the descriptor exists.
    if (openFailed) *openFailed = true;
    std::string path = ObjectPath(name);
    if (path.empty()) return 0;
    int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    if (openFailed) *openFailed = false;
    struct stat st;
    // A segment of size 0 is refused even when minSize is 0, since there is nothing to map.
    if (!OwnedByUs(fd, &st) || static_cast<size_t>(st.st_size) < minSize || st.st_size <= 0 ||
        !MapWhole(fd, static_cast<size_t>(st.st_size), out)) {
        close(fd);
        return 0;
    }
    return 1;
}

int OpenOrCreateSegment(const char* name, size_t size, Segment* out) {
    std::string path = ObjectPath(name);
    if (path.empty() || size == 0) return 0;
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    struct stat st;
    if (!OwnedByUs(fd, &st)) {
        close(fd);
        return 0;
    }
    // A segment that already exists is only ever enlarged, never shrunk; a fresh one is
    // zero-filled by ftruncate.
    if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return 0;
    }
    // Only size bytes are mapped, even when the existing segment is larger.
    if (!MapWhole(fd, size, out)) {
        close(fd);
        return 0;
    }
    return 1;
}

void CloseSegment(Segment* seg) {
    // Both checks let this run on a Segment that is partly filled or already closed.
    if (seg->view) munmap(seg->view, seg->size);
    if (seg->fd >= 0) close(seg->fd);
    *seg = Segment{};
}

int UnlinkSegment(const char* name) {
    std::string path = ObjectPath(name);
    if (path.empty()) return 0;
    return shm_unlink(path.c_str()) == 0 ? 1 : 0;
}

bool SegmentLinked(const Segment& seg) {
    struct stat st;
    // A link count of 0 means the name was removed while this descriptor stayed open.
    return seg.fd >= 0 && fstat(seg.fd, &st) == 0 && st.st_nlink > 0;
}

// The mutex segment: a marker written once the mutex is initialised. Set-up
// runs under an flock of the segment, so a creator that dies half-way leaves
// no marker and the next opener initialises it.
struct RobustMutex::Shared {
    std::atomic<uint32_t> ready;
    uint32_t spare;
    pthread_mutex_t mutex;
};

static constexpr uint32_t kMutexReady = 0x4B564D58u;  // "KVMX"

int RobustMutex::Open(const char* name) {
    // Drops any mutex this object held before, so reopening never leaks a mapping.
    Close();
    std::string path = ObjectPath(name);
    if (path.empty()) return 0;
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    struct stat st;
    // The exclusive flock makes concurrent openers in other processes wait until the marker check
    // and initialisation below are done.
    if (!OwnedByUs(fd, &st) || flock(fd, LOCK_EX) != 0) {
        close(fd);
        return 0;
    }
    bool ok = true;
    if (static_cast<size_t>(st.st_size) < sizeof(Shared))
        ok = ftruncate(fd, sizeof(Shared)) == 0;
    if (ok) ok = MapWhole(fd, sizeof(Shared), &seg_) == 1;
    if (ok) {
        auto* s = static_cast<Shared*>(seg_.view);
        // The acquire load pairs with the release store below, so an opener that sees the marker
        // also sees the initialised mutex.
        if (s->ready.load(std::memory_order_acquire) != kMutexReady) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
            ok = pthread_mutex_init(&s->mutex, &attr) == 0;
            pthread_mutexattr_destroy(&attr);
            if (ok) s->ready.store(kMutexReady, std::memory_order_release);
        }
        if (ok) shared_ = s;
    }
    // Released on both paths; on failure the descriptor is closed below.
    flock(fd, LOCK_UN);
    if (!ok) {
        // Once mapped, seg_ owns the descriptor and CloseSegment closes both; otherwise only the
        // descriptor exists.
        if (seg_.view) CloseSegment(&seg_);
        else close(fd);
        return 0;
    }
    name_ = name;
    return 1;
}

void RobustMutex::Close() {
    shared_ = nullptr;
    if (seg_.view || seg_.fd >= 0) CloseSegment(&seg_);
    name_.clear();
}

int RobustMutex::Lock() {
    if (!shared_) return kFailed;
    int rc = pthread_mutex_lock(&shared_->mutex);
    if (rc == 0) return kAcquired;
    // The dead holder's ownership passes to this caller, and the mutex is marked consistent so
    // later lockers do not get EOWNERDEAD again; the caller holds it either way.
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&shared_->mutex);
        return kAbandoned;
    }
    return kFailed;
}

int RobustMutex::Unlock() {
    if (!shared_) return EINVAL;
    // The mutex is recursive: each Lock by the same thread needs a matching Unlock.
    return pthread_mutex_unlock(&shared_->mutex);
}

uint64_t ProcessStartTime(int32_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // The command name may hold blanks and parentheses: fields restart after
    // the last ')'. Field 3 is the state, field 22 the start time.
    char* p = std::strrchr(buf, ')');
    // Example: "42 (a) b) S 1 …" has its last ')' after "b", so "S" is taken as field 3.
    if (!p) return 0;
    ++p;
    int field = 2;
    char* save = nullptr;
    for (char* tok = strtok_r(p, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
        ++field;
        // A zombie or dead process has no useful start time and reports 0.
        if (field == 3 && (tok[0] == 'Z' || tok[0] == 'X')) return 0;
        if (field == 22) return std::strtoull(tok, nullptr, 10);
    }
    return 0;
}

bool ProcessAlive(int32_t pid, uint64_t startTime) {
    if (pid <= 0) return false;
    // Any other failure of kill, such as EPERM, still means the process exists, so the check goes
    // on to /proc.
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    uint64_t now = ProcessStartTime(pid);
    if (now == 0) {
        // A zombie, or /proc unreadable: only the latter counts as alive.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
        struct stat st;
        // /proc/<pid> exists but its stat gave no start time, so the process is treated as a
        // zombie.
        if (stat(path, &st) == 0) return false;
        return kill(pid, 0) == 0 || errno == EPERM;
    }
    // A startTime of 0 accepts whichever process now has this id.
    return startTime == 0 || now == startTime;
}

}  // namespace sharehub
