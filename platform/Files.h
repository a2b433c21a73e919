// Files and folders: lock files and folder listings.
#pragma once

#include <string>
#include <vector>

namespace kvplat {

// Creates `path` exclusively (O_CREAT | O_EXCL), mode 0600. False when it
// exists already or cannot be made.
bool createLockFile(const std::string& path);
// Removes it; false when it cannot be removed.
bool removeLockFile(const std::string& path);

// A lock file that names its holder: "<pid> <start time>\n" (the start time
// in clock ticks since boot, as /proc gives it, so a reused pid is no
// holder). It is written into a temporary file (owner-only) that is then
// linked to the lock's name, which fails while the lock exists: a lock file
// is never seen empty, even when its taker dies half-way. The holder keeps
// an advisory lock (flock) on it while it holds it.
//
// An existing lock is taken over when its holder is gone (no flock on it,
// and its pid is dead or started at another time), or when it is empty (as
// older builds left it) and older than lockStaleAgeSeconds(). A lock owned
// by another user, or that is not a regular file, is never touched.
//
// Answers true when the caller now holds the lock; *fd receives the
// descriptor to hand to releaseHolderLock. `note` receives a line saying
// what was taken over (for the caller's log), or why the lock was refused.
bool takeHolderLock(const std::string& path, int* fd, std::string* note = nullptr);
// Removes the lock file when it is still the one this holder made, and
// closes the descriptor. False when it could not be removed.
bool releaseHolderLock(const std::string& path, int fd);
// Creates (or empties) a regular file without following a symbolic link:
// false when the name is a link, or anything but a regular file.
bool createRegularFile(const std::string& path);

// Makes the folder `path` and every missing parent, each owner-only (0700);
// folders that exist are left as they are. False (with the reason in
// `error` when given) when a part cannot be made or the path is not a real
// folder in the end.
bool makeFolderPath(const std::string& path, std::string* error = nullptr);

// The start time of a process in clock ticks since boot; -1 when unknown.
long long processStartTicks(int pid);

struct FolderEntry {
    std::string name;
    bool isFolder;  // a real folder; a symbolic link is never one
};

// Lists the folder named by `pattern` up to its last '/' (or the current
// folder) and keeps the entries whose names match the last component, where
// '*' stands for any run of characters and '?' for one; letters match without
// regard to case, and "*.*" matches every name. "." and ".." come first when
// they match, then the other names in byte order. False when the folder
// cannot be read.
bool listFolder(const std::string& pattern, std::vector<FolderEntry>& out);

// The name test used by listFolder.
bool wildcardMatch(const char* pattern, const char* name);

}  // namespace kvplat
