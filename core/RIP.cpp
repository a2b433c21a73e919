#include "core/RIP.h"

#include "communication/utilities/OSUtils.h"
#include "core/CLocale.h"
#include "communication/utilities/Logger.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/ProcessNames.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kLockRetrySeconds = 0.05;
constexpr size_t kImagePathSize = 261;

int64_t nowMs()
{
    // A monotonic clock: a wall-clock step must not end or stretch a wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads at most a small file's first bytes as text.
bool readSmallFile(const std::string& path, std::string& out, size_t limit)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    bool ok = true;
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The temporary file of a value sits in the folder of its target, so the
// final rename never crosses a file system; the leading dot and the suffix
// keep it out of the way of users that list the directory by prefix.
std::string tempTemplateFor(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

// Writes the value into a fresh temporary file beside the target. The
// temporary path, or "" on failure; *shortWrite tells a write that failed
// after the file was made (the file is removed again in every failure).
std::string writeTemporary(const std::string& target, const std::string& value, bool* shortWrite)
{
    *shortWrite = false;
    std::string tmp = tempTemplateFor(target);
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return std::string();
    const bool written = kvplat::saveFault(kvplat::SaveStep::Write, 1) == 0 && writeAll(fd, value.data(), value.size()) &&
                         kvplat::saveFault(kvplat::SaveStep::Fsync, 0) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(tmp.c_str());
        *shortWrite = true;
        return std::string();
    }
    return tmp;
}

// Moves the temporary file to the target unless the target exists.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the no-replace rename: a hard link is made
    // only when the name is free, just as atomically.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

std::string pidLines(const std::vector<int32_t>& pids)
{
    std::string text;
    for (int32_t pid : pids) {
        text += kvcore::formatInt(pid);
        text += '\n';
    }
    return text;
}

}  // namespace

RIP::RIP()
    : RIP(std::string("./RIP"))
{
}

RIP::RIP(const std::string& directory)
    : path_(directory)
    , serverName_(kvproc::kBenchrun)
{
}

RIP::~RIP()
{
    unlockAll();
}

std::string& RIP::path()
{
    unlockAll();
    return path_;
}

std::string& RIP::serverName()
{
    unlockAll();
    return serverName_;
}

void RIP::unlockAll()
{
    while (lockCount_ > 0)
        unlock();
}

bool RIP::isPlainKey(const std::string& key)
{
    if (key.empty() || key == "." || key == ".." || key.size() > 255)
        return false;
    return key.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string RIP::keyPath(const std::string& key) const
{
    // Without a directory a key would name a file of the filesystem's root.
    if (path_.empty() || (!key.empty() && !isPlainKey(key)))
        return std::string();
    return path_ + "/" + key;
}

std::string RIP::lockPath() const
{
    return path_ + kLockSuffix;
}

bool RIP::exists() const
{
    return OSUTFileExists(path_.c_str()) == 0;
}

int32_t RIP::lock(float timeoutSeconds, bool force)
{
    if (lockCount_ >= 1) {
        ++lockCount_;
        return 0;
    }
    const std::string lockFile = lockPath();
    const float limit = timeoutSeconds * 20.0f;
    int32_t tries = 0;
    bool held = false;
    // The lock file names its holder from the moment it exists; the lock of
    // a holder that is gone is taken over, and that is logged.
    auto take = [&]() {
        std::string note;
        const bool got = kvplat::takeHolderLock(lockFile, &lockFd_, &note);
        if (!note.empty())
            LogEventF("RIP: %s.", note.c_str());
        return got;
    };
    if (limit > 0.0f) {
        int32_t failures = 0;
        for (;;) {
            ++tries;
            if (take()) {
                held = true;
                break;
            }
            OSUTSleep(kLockRetrySeconds);
            ++failures;
            if (!(static_cast<float>(failures) < limit))
                break;
        }
    } else {
        // No time to wait: one try.
        ++tries;
        held = take();
    }
    lastLockTries_ = tries;
    if (held || force) {
        lockCount_ = 1;
        return 0;
    }
    lockCount_ = 0;
    return -1;
}

int32_t RIP::unlock()
{
    // Without a hold there is nothing to release; deleting the file here
    // would free another process's lock.
    if (lockCount_ <= 0) {
        lockCount_ = 0;
        return -1;
    }
    --lockCount_;
    if (lockCount_ >= 1)
        return 0;
    lockCount_ = 0;
    const int fd = lockFd_;
    lockFd_ = -1;
    return kvplat::releaseHolderLock(lockPath(), fd) ? 0 : -1;
}

int32_t RIP::mark(const std::string& key)
{
    if (!isPlainKey(key))
        return -1;
    return OSUTTouchFile(keyPath(key).c_str()) == 0 ? 0 : -1;
}

int32_t RIP::putAtomic(const std::string& key, const std::string& value)
{
    const std::string target = keyPath(key);
    if (!isPlainKey(key) || target.empty())
        return -1;
    bool shortWrite = false;
    const std::string tmp = writeTemporary(target, value, &shortWrite);
    if (tmp.empty())
        return shortWrite ? 1 : -1;
    if (!renameNoReplace(tmp, target)) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int32_t RIP::clear(const std::string& key)
{
    if (key.empty())
        return 0;
    if (!isPlainKey(key))
        return -1;
    return ::unlink(keyPath(key).c_str()) == 0 ? 0 : -1;
}

int32_t RIP::removeKey(const std::string& key)
{
    if (!isPlainKey(key))
        return -1;
    return ::unlink(keyPath(key).c_str()) == 0 ? 0 : -1;
}

bool RIP::isSet(const std::string& key) const
{
    if (key.empty())
        return true;
    const std::string path = keyPath(key);
    if (!isPlainKey(key) || path.empty())
        return false;
    return OSUTFileExists(path.c_str()) == 0;
}

int32_t RIP::readPid(const char* key) const
{
    std::string text;
    if (!isPlainKey(key) || !readSmallFile(keyPath(key), text, 64))
        return 0;
    int32_t pid = 0;
    if (!kvcore::scanInt32(text.c_str(), pid) || pid < 1)
        return 0;
    return pid;
}

int32_t RIP::getServerPid() const
{
    return readPid(kServerPidKey);
}

int32_t RIP::getParentPid() const
{
    return readPid(kParentPidKey);
}

bool RIP::isServerAlive() const
{
    const int32_t pid = getServerPid();
    if (pid < 1)
        return false;
    if (!OSUTProcessAlive(pid))
        return false;
    char image[kImagePathSize] = {};
    if (OSUTProcessImageName(pid, image, sizeof image) != 0 || image[0] == '\0')
        return false;
    // An image path without a folder part is compared whole.
    const char* name = OSUTFileName(image);
    return serverName_ == (name ? name : image);
}

bool RIP::isParentAlive() const
{
    const int32_t pid = getParentPid();
    return pid > 0 && OSUTProcessAlive(pid);
}

bool RIP::isParent() const
{
    return getParentPid() == static_cast<int32_t>(::getpid());
}

int32_t RIP::getProgress(const std::string& key) const
{
    if (!isPlainKey(key))
        return 0;
    const uint64_t size = OSUTFileSize(keyPath(key).c_str());
    return size > static_cast<uint64_t>(kProgressMax) ? kProgressMax : static_cast<int32_t>(size);
}

int32_t RIP::addProgress(const std::string& key, int32_t steps)
{
    const int32_t current = getProgress(key);
    if (!isPlainKey(key) || steps < 1 || current == kProgressMax)
        return current;
    const int32_t target = steps > kProgressMax - current ? kProgressMax : current + steps;
    const int fd = ::open(keyPath(key).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return current;
    const std::string stars(static_cast<size_t>(target - current), '*');
    const bool ok = writeAll(fd, stars.data(), stars.size());
    ::close(fd);
    return ok ? target : getProgress(key);
}

bool RIP::waitForMark(const std::string& key, int32_t timeoutSeconds, int32_t pollMs, bool wanted)
{
    const int64_t t0 = nowMs();
    const int64_t limitMs = static_cast<int64_t>(timeoutSeconds) * 1000;
    const double pollSeconds = pollMs < 1 ? 0.001 : pollMs * 0.001;
    bool success = false;
    int64_t now = t0;
    do {
        OSUTSleep(pollSeconds);
        if (isSet(key) == wanted) {
            success = true;
        } else if ((getServerPid() > 0 && !isServerAlive()) || isSet(kFailKey)) {
            // A server that marks the key and ends (or fails) just after the
            // look above has still given it: looked at once more.
            success = isSet(key) == wanted;
            break;
        }
        now = nowMs();
    } while (now - t0 < limitMs && !success);
    return success;
}

bool RIP::waitReady(int32_t timeoutSeconds, int32_t pollMs, RIPWaitCallback callback, void* context)
{
    int64_t t0 = nowMs();
    clear(kReadyKey);
    if (timeoutSeconds < 0)
        return false;
    const int64_t limitMs = static_cast<int64_t>(timeoutSeconds) * 1000;
    bool restart = false;
    int64_t now = t0;
    do {
        const bool ready = waitForMark(kReadyKey, 0, pollMs, true);
        now = nowMs();
        if (ready)
            return true;
        if (isSet(kCancelKey))
            return false;
        // A failed server answers no command: waiting on would only run
        // out the time.
        if (isSet(kFailKey))
            return false;
        if (callback && callback(this, context, &restart))
            return false;
        if (restart)
            t0 = now;
    } while (now - t0 <= limitMs);
    return false;
}

int32_t RIP::destroy()
{
    const int r = OSUTKillTree(path_.c_str());
    unlockAll();
    return r == 0 ? 0 : 1;
}

bool RIP::hasAttachedPids() const
{
    return isSet(kAttachedPidsKey);
}

bool RIP::readPidList(std::vector<int32_t>& pids) const
{
    pids.clear();
    std::string text;
    if (!readSmallFile(keyPath(kAttachedPidsKey), text, 1 << 20))
        return false;
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        (void)kvcore::parseLong(p, &end);
        int32_t pid = 0;
        if (end == p || !kvcore::scanInt32(p, pid))
            break;
        pids.push_back(pid);
        p = end;
    }
    return true;
}

int32_t RIP::writeReplacing(const std::string& key, const std::string& value)
{
    // The previous value stays whole until the new one replaces it.
    if (!isPlainKey(key) || keyPath(key).empty())
        return -1;
    return kvplat::saveFile(keyPath(key), value, nullptr, 0600) ? 0 : -1;
}

int32_t RIP::attach()
{
    const bool locked = lock(0.5f, false) == 0;
    bool failed = !locked;
    const int32_t self = static_cast<int32_t>(::getpid());

    if (locked) {
        std::vector<int32_t> pids;
        // A missing list is an empty one; a list that exists but cannot be
        // read is not overwritten.
        const bool readable = readPidList(pids) || !hasAttachedPids();
        bool listed = false;
        for (int32_t pid : pids)
            listed = listed || pid == self;
        if (!listed)
            pids.push_back(self);
        if (!readable || writeReplacing(kAttachedPidsKey, pidLines(pids)) != 0)
            failed = true;
    }

    const int32_t parent = getParentPid();
    if (parent != self && (parent == 0 || !OSUTProcessAlive(parent))) {
        if (writeReplacing(kParentPidKey, kvcore::formatInt(self) + "\n") != 0)
            failed = true;
    }

    if (locked && unlock() != 0)
        failed = true;
    return failed ? 1 : 0;
}

int32_t RIP::detach()
{
    const bool locked = lock(0.5f, false) == 0;
    bool failed = !locked;
    const int32_t self = static_cast<int32_t>(::getpid());

    if (locked && hasAttachedPids()) {
        std::vector<int32_t> pids;
        const bool readable = readPidList(pids);
        std::vector<int32_t> kept;
        for (int32_t pid : pids)
            if (pid != self && pid > 0 && OSUTProcessAlive(pid))
                kept.push_back(pid);
        if (!readable) {
            failed = true;
        } else if (kept.empty()) {
            if (removeKey(kAttachedPidsKey) != 0)
                failed = true;
        } else if (writeReplacing(kAttachedPidsKey, pidLines(kept)) != 0) {
            failed = true;
        }
    }

    if (getParentPid() == self && removeKey(kParentPidKey) != 0)
        failed = true;

    if (locked && unlock() != 0)
        failed = true;
    return failed ? 1 : 0;
}
