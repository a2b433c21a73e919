// The run-in-progress store: the blackboard of small files through which the
// main GUI and the instrument server talk during a run. One object names one
// run directory and gives the primitives every exchange is built from: the
// lock file beside the directory ("<dir>_lock"), marks (empty files), decimal
// value files, progress counters held as file lengths, waits for a mark, the
// "ready" handshake, the liveness of the server and of the watching GUI and
// the list of attached GUI processes.
//
// One object is used by one thread at a time. No operation throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RIP;

// Called on every pass of RIP::waitReady. Answering true ends the wait (the
// wait then answers false). Setting *restart to true restarts the time-out
// from now, on this and every later pass until it is set false again.
using RIPWaitCallback = bool (*)(RIP* rip, void* context, bool* restart);

class RIP {
public:
    static constexpr const char* kLockSuffix = "_lock";
    static constexpr const char* kServerPidKey = "PID";
    static constexpr const char* kParentPidKey = "PPID";
    static constexpr const char* kAttachedPidsKey = "attachedpids";
    static constexpr const char* kReadyKey = "ready";
    static constexpr const char* kCancelKey = "cancel";
    static constexpr const char* kFailKey = "fail";
    static constexpr int32_t kProgressMax = 1000;

    RIP();
    explicit RIP(const std::string& directory);
    virtual ~RIP();
    RIP(const RIP&) = delete;
    RIP& operator=(const RIP&) = delete;

    // Both release every hold of the lock first, so a changed directory never
    // leaves a lock file behind.
    std::string& path();
    std::string& serverName();

    bool isLocked() const { return lockCount_ > 0; }
    void unlockAll();

    // The directory exists (an empty path counts as existing).
    bool exists() const;

    // Takes or nests the lock: 0 held, -1 not held. The first hold creates
    // the lock file exclusively, retrying every 50 ms while the failures are
    // fewer than timeout x 20. With force the lock counts as held whatever
    // the tries gave.
    int32_t lock(float timeoutSeconds, bool force = false);
    // Releases one hold; the last one deletes the lock file (0, or -1 when
    // it cannot be deleted).
    int32_t unlock();

    int32_t mark(const std::string& key);
    // Puts the value into the file of the key in one rename; an existing
    // file of the key is never replaced (clear it first). 0, -1 on failure,
    // 1 when the value could not be written whole.
    int32_t putAtomic(const std::string& key, const std::string& value);
    int32_t clear(const std::string& key);
    int32_t removeKey(const std::string& key);
    bool isSet(const std::string& key) const;

    int32_t getServerPid() const;
    int32_t getParentPid() const;
    bool isServerAlive() const;
    bool isParentAlive() const;
    bool isParent() const;

    int32_t getProgress(const std::string& key) const;
    int32_t addProgress(const std::string& key, int32_t steps);

    bool waitForMark(const std::string& key, int32_t timeoutSeconds, int32_t pollMs, bool wanted);
    bool waitReady(int32_t timeoutSeconds, int32_t pollMs, RIPWaitCallback callback = nullptr,
                   void* context = nullptr);

    // Deletes the directory with everything in it: 0, or 1 when it could not
    // be deleted wholly. Releases every hold of the lock.
    int32_t destroy();

    bool hasAttachedPids() const;
    // 0 success, 1 failure.
    int32_t attach();
    int32_t detach();

    // A key names a file right in the run directory: a plain name, never
    // "." or "..", no '/', '\\' or NUL, at most 255 bytes. Every operation
    // refuses (fails, or answers "not set") a key that is not.
    static bool isPlainKey(const std::string& key);
    // The file of a key: the directory, "/" and the key; "" for a key that
    // is not a plain name and for any key while the directory is empty.
    std::string keyPath(const std::string& key) const;
    std::string lockPath() const;

    // How many times the last lock call that touched the file tried to create it.
    int32_t lastLockTries() const { return lastLockTries_; }

private:
    int32_t readPid(const char* key) const;
    bool readPidList(std::vector<int32_t>& pids) const;
    int32_t writeReplacing(const std::string& key, const std::string& value);

    std::string path_;
    std::string serverName_;
    int32_t lockCount_ = 0;
    int lockFd_ = -1;  // the held lock file (its flock), -1 for a forced hold
    int32_t lastLockTries_ = 0;
};
