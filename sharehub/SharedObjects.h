// sharehub's own layer over POSIX shared memory: named segments in the
// per-user kernel-object namespace, robust process-shared mutexes living in
// such segments, and process liveness. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <string>

namespace sharehub {

// The POSIX name of one of sharehub's objects ("/<namespace>.hub.<name>" in
// the per-user kernel-object namespace). Empty when the name is empty, too
// long or holds a separator.
std::string ObjectPath(const char* name);
// While pinned, names stay in the namespace that was in force when pinning,
// whatever the setting says later: a process detaches from, and removes, the
// very objects it attached to.
void PinNamespace(bool pin);

// One mapped segment. The descriptor stays open while the view exists.
struct Segment {
    int fd = -1;
    void* view = nullptr;
    size_t size = 0;
};

// Creates a new segment of that size (it must not exist yet), mode 0600, and
// maps it. 1 on success; 0 when it exists or cannot be made (nothing is left
// behind then).
int CreateNewSegment(const char* name, size_t size, Segment* out);
// Opens an existing segment of ours and maps it whole; 1, or 0 when it is
// missing, belongs to another user or is smaller than minSize. openFailed
// tells which step failed (true: open, false: map or size).
int OpenSegment(const char* name, size_t minSize, Segment* out, bool* openFailed);
// Opens the segment, creating it zero-filled with that size when missing.
// Callers serialise this themselves (a zero-filled segment is the initial
// state of every segment made this way). 1 or 0.
int OpenOrCreateSegment(const char* name, size_t size, Segment* out);
void CloseSegment(Segment* seg);
// Removes the name; existing views stay valid. 1 when removed.
int UnlinkSegment(const char* name);
// Whether the segment still carries its name (not removed meanwhile).
bool SegmentLinked(const Segment& seg);

// A recursive, robust, process-shared mutex in a segment of its own. A holder
// that dies hands the mutex to the next taker, who learns that it was
// abandoned.
class RobustMutex {
public:
    static constexpr int kAcquired = 0;
    static constexpr int kAbandoned = 128;
    static constexpr int kFailed = -1;

    RobustMutex() = default;
    ~RobustMutex() { Close(); }
    RobustMutex(const RobustMutex&) = delete;
    RobustMutex& operator=(const RobustMutex&) = delete;

    int Open(const char* name);  // 1 or 0
    void Close();
    bool IsOpen() const { return shared_ != nullptr; }
    bool Linked() const { return SegmentLinked(seg_); }
    int Lock();    // kAcquired, kAbandoned or kFailed
    int Unlock();  // 0 or the error number
    const std::string& Name() const { return name_; }

private:
    struct Shared;
    Segment seg_;
    Shared* shared_ = nullptr;
    std::string name_;
};

// The start time of a process in clock ticks since boot (0 when unknown).
uint64_t ProcessStartTime(int32_t pid);
// Whether the process runs (a zombie is dead) and, when startTime is not 0,
// is the one that started at that time.
bool ProcessAlive(int32_t pid, uint64_t startTime);

}  // namespace sharehub
