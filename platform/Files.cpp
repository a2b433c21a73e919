/*
 * Gives the platform layer its file-system helpers: exclusive lock files, owner-only folder
 * creation, creating an empty regular file, case-insensitive wildcard listing of a folder, and a
 * holder lock that records its owning process. The holder lock has three steps. takeHolderLock
 * builds a filled, flocked file under a temporary name and links it to the lock name. examineLock
 * judges an existing lock's holder by its flock, by its pid and start ticks from
 * processStartTicks, or by the file's age. releaseHolderLock removes the name only while it still
 * refers to the caller's file.
 */
#include "platform/Files.h"

#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvplat {

bool createLockFile(const std::string& path) {
    if (path.empty()) return false;
    // O_EXCL makes creation fail when anything exists at the path, so only one caller creates a
    // given lock; the descriptor is not kept.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool removeLockFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool createRegularFile(const std::string& path) {
    if (path.empty()) return false;
    // O_NOFOLLOW refuses a symlink at the path and O_NONBLOCK keeps open from waiting on a FIFO;
    // truncation happens only after fstat shows a regular file, so a device or FIFO is left alone
    // and the result is false.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool ok = regular && ::ftruncate(fd, 0) == 0;
    ::close(fd);
    return ok;
}

// The loop runs mkdir (0700) on each prefix ending before a '/' and then on the whole path:
// "/home/u/.kv/dev" tries "/home", "/home/u", "/home/u/.kv" and the full path, skipping the empty
// prefix of an absolute path. EEXIST is accepted each time, so a last component that exists as a
// file is caught only by the final lstat check, which also rejects a symlink to a folder.
bool makeFolderPath(const std::string& path, std::string* error) {
    auto isRealFolder = [](const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (isRealFolder(path)) return true;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        const std::string soFar = path.substr(0, next);
        if (!soFar.empty() && ::mkdir(soFar.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot make the folder " + soFar + ": " + std::strerror(errno);
            return false;
        }
        pos = next + 1;
    }
    if (!isRealFolder(path)) {
        if (error) *error = path + " is not a folder";
        return false;
    }
    return true;
}

// The start time (field 22, clock ticks since boot) together with the pid tells a process apart
// from a later one that reuses the pid; -1 for a pid not above 0, an unreadable file or a short
// line.
long long processStartTicks(int pid) {
    if (pid <= 0) return -1;
    std::string text;
    if (!readFileBounded("/proc/" + std::to_string(pid) + "/stat", text, 4096)) return -1;
    // The name in parentheses may hold spaces; fields go on after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    const char* p = text.c_str() + close + 1;
    // Field 3 (state) is the first after ')'; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
        if (!*p) return -1;
    }
    // After the loop p sits on the space before field 22, which strtoll skips; no digits there
    // gives -1.
    char* end = nullptr;
    const long long ticks = std::strtoll(p, &end, 10);
    return end == p ? -1 : ticks;
}

namespace {

// E.g. "1234 98765\n": the pid and its start ticks, the line examineLock reads back.
std::string holderLine(int pid) {
    return std::to_string(pid) + " " + std::to_string(processStartTicks(pid)) + "\n";
}

// Loops over partial writes and retries on EINTR; a write returning 0 counts as failure, so the
// loop cannot spin.
bool writeAllFd(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Alive: the lock stays. Gone: no lock of the old holder under the name, link again. Refused:
// leave it and fail.
enum class Holder { Alive, Gone, Refused };

// Looks at the existing lock. Gone: it was removed here (the caller links
// again). `note` tells what happened.
Holder examineLock(const std::string& path, std::string* note) {
    // O_NOFOLLOW and the regular-file and owner checks keep a symlink, a special file or another
    // user's file from being locked or removed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Holder::Gone;  // released meanwhile
        if (note) *note = "lock " + path + " cannot be examined: " + std::strerror(errno);
        return Holder::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        if (note) *note = "lock " + path + " is not a lock file of this user; left alone";
        return Holder::Refused;
    }
    // A live holder keeps its flock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Holder::Alive;
    }
    // At most 63 bytes from offset 0, null-terminated for sscanf.
    char buf[64];
    ssize_t n;
    do {
        n = ::pread(fd, buf, sizeof buf - 1, 0);
    } while (n < 0 && errno == EINTR);
    buf[n > 0 ? n : 0] = '\0';
    long long pid = 0;
    long long start = 0;
    // Only two numbers with a positive pid count as a named holder; an empty or garbled file falls
    // to the age rule.
    const bool named = n > 0 && std::sscanf(buf, "%lld %lld", &pid, &start) == 2 && pid > 0;
    std::string what;
    if (named) {
        // The same pid with other start ticks is a later process reusing the number, so the lock
        // is taken over.
        if (processAlive(static_cast<pid_t>(pid)) && processStartTicks(int(pid)) == start) {
            ::close(fd);
            return Holder::Alive;
        }
        what = "lock " + path + " of process " + std::to_string(pid) + ", which is gone, taken over";
    } else {
        // A lock without a holder line is kept while its mtime is younger than
        // lockStaleAgeSeconds().
        const long long age = static_cast<long long>(::time(nullptr)) - static_cast<long long>(st.st_mtime);
        if (age < lockStaleAgeSeconds()) {
            ::close(fd);
            return Holder::Alive;  // an older build's lock, maybe still in use
        }
        what = "lock " + path + " without a holder, " + std::to_string(age) + " s old, taken over";
    }
    // Still the same file under the name (not a new lock made meanwhile)?
    struct stat now {};
    bool removed = false;
    // Gone is returned even when nothing was unlinked here, and the caller's next link decides;
    // note is set only when this call removed the file.
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    if (removed && note) *note = what;
    return Holder::Gone;
}

}  // namespace

// link fails with EEXIST when the lock name exists and, unlike rename, never replaces a file, so
// two takers cannot both win.
bool takeHolderLock(const std::string& path, int* fdOut, std::string* note) {
    if (fdOut) *fdOut = -1;
    if (note) note->clear();
    if (path.empty()) return false;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (saveFault(SaveStep::Create, 0) != 0) return false;
    // The temporary file sits in the lock's folder because link needs both names on one file
    // system; mkostemp fills in the XXXXXX and creates the file.
    std::string tmp = folder + "." + name + ".take-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) return false;
    // The flock goes with the file when it takes the lock's name.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && saveFault(SaveStep::Write, 1) == 0 &&
              writeAllFd(fd, holderLine(int(::getpid())));
    bool held = false;
    // At most two link attempts: when the first meets an existing lock, examineLock must report
    // Gone for the second to run; any other error, a live or refused holder, or a second EEXIST
    // ends with false. A nonzero saveFault result for a step also stops the take there.
    for (int attempt = 0; ok && attempt < 2 && !held; ++attempt) {
        if (saveFault(SaveStep::Rename, attempt) != 0) break;
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            held = true;
            break;
        }
        if (errno != EEXIST || attempt == 1) break;
        const Holder h = examineLock(path, note);
        if (h != Holder::Gone) break;
    }
    ::unlink(tmp.c_str());
    if (!held) {
        ::close(fd);
        return false;
    }
    // Without fdOut the descriptor is closed, which drops the flock, so from then on only the pid
    // line marks the holder alive.
    if (fdOut) *fdOut = fd;
    else ::close(fd);
    return true;
}

// With a descriptor the name is unlinked only while it still names that file, so a lock another
// process took over after judging this one stale stays, and the result is false; without one the
// name is simply unlinked.
bool releaseHolderLock(const std::string& path, int fd) {
    bool ok = true;
    if (fd >= 0) {
        struct stat mine {};
        struct stat now {};
        // Removed only while it is still this holder's file.
        if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
            mine.st_ino == now.st_ino)
            ok = ::unlink(path.c_str()) == 0;
        else
            ok = false;
        ::close(fd);
    } else {
        ok = removeLockFile(path);
    }
    return ok;
}

// Case-insensitive; '*' matches any run and '?' one character. On a mismatch after a '*' that star
// takes one more character and matching resumes: "a*c" against "abbc" retries at "bc", then at
// "c", and succeeds. "*.*" matches every name, with or without a dot.
bool wildcardMatch(const char* pattern, const char* name) {
    if (std::string(pattern) == "*.*") return true;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                    std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Stars left once the name has ended match nothing, so "ab*" matches "ab".
    return *pattern == '\0';
}

bool listFolder(const std::string& pattern, std::vector<FolderEntry>& out) {
    out.clear();
    size_t slash = pattern.rfind('/');
    std::string folder;
    if (slash == std::string::npos) folder.assign(1, '.');
    else if (slash == 0) folder.assign(1, '/');
    else folder = pattern.substr(0, slash);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    std::vector<FolderEntry> dots, rest;
    while (dirent* e = readdir(d)) {
        if (!wildcardMatch(mask.c_str(), e->d_name)) continue;
        std::string name = e->d_name;
        bool isFolder;
        if (e->d_type == DT_DIR) {
            isFolder = true;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } else {
            isFolder = false;
        }
        (name == "." || name == ".." ? dots : rest).push_back({name, isFolder});
    }
    closedir(d);
    std::sort(dots.begin(), dots.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::sort(rest.begin(), rest.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    out = std::move(dots);
    out.insert(out.end(), rest.begin(), rest.end());
    return true;
}

}  // namespace kvplat
