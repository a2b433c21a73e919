#include "platform/AtomicSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kvplat {

namespace {

std::mutex g_hookMutex;
SaveFaultHook g_hook;

int injected(SaveStep step, int count) {
    SaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    return hook ? hook(step, count) : 0;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char kTempMark[] = ".save-";
constexpr std::size_t kTempSuffix = 6;  // mkostemp's XXXXXX

// The start of the names of a target's temporary files: "." + its name +
// the mark, appended in place (GCC 12 takes the inlined copy of
// "." + name for an overlapping one).
std::string tempPrefix(const std::string& path) {
    std::string prefix(1, '.');
    prefix += nameOf(path);
    prefix += kTempMark;
    return prefix;
}

// True for "<prefix>XXXXXX" exactly: the temporary of the target whose
// prefix this is, never one of a target whose name merely starts alike.
bool isTempOf(const char* entry, const std::string& prefix) {
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    const char* rest = entry + prefix.size();
    if (std::strlen(rest) != kTempSuffix) return false;
    for (const char* c = rest; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
    return true;
}

// Removes the temporaries of the target `prefix` belongs to that no live
// save holds: each writer keeps an exclusive lock on its temporary file
// until it is renamed or removed, and a killed writer's lock goes with it.
// Only our own regular files are touched.
void removeStaleTemps(const std::string& folder, const std::string& prefix, const std::string& own) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (!isTempOf(e->d_name, prefix)) continue;
        const std::string path = folder + "/" + e->d_name;
        if (path == own) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        struct stat now {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            // Still the same file under that name (not replaced meanwhile).
            ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);  // drops the lock
    }
    ::closedir(d);
}

}  // namespace

int saveFault(SaveStep step, int count) { return injected(step, count); }

void setSaveFaultHook(SaveFaultHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

AtomicSave::AtomicSave(const std::string& path, int mode) : path_(path), mode_(mode) {
    if (path.empty()) {
        error_ = "no file name";
        return;
    }
    if (int e = injected(SaveStep::Create, 0)) {
        fail("cannot create a temporary file beside " + path_, e);
        return;
    }
    const std::string prefix = tempPrefix(path_);
    std::string buf;
    int fd = -1;
    // The lock on the temporary file tells other saves of this target that
    // its writer is alive. A save cleaning up may remove the file between its
    // creation and the lock: then it is made again.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        buf = folderOf(path_) + "/" + prefix + "XXXXXX";
        fd = ::mkostemp(buf.data(), O_CLOEXEC);  // mode 0600
        if (fd < 0) {
            fail("cannot create a temporary file beside " + path_, errno);
            return;
        }
        struct stat mine {};
        struct stat there {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0 || ::lstat(buf.c_str(), &there) != 0 ||
            mine.st_ino != there.st_ino || mine.st_dev != there.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fail("cannot create a temporary file beside " + path_, EAGAIN);
        return;
    }
    temp_ = buf;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        int e = errno;
        ::unlink(temp_.c_str());
        ::close(fd);
        temp_.clear();
        fail("cannot open the temporary file for " + path_, e);
        return;
    }
    // Saves of this target that were killed left their temporaries behind.
    removeStaleTemps(folderOf(path_), prefix, temp_);
}

AtomicSave::~AtomicSave() {
    if (!done_) abort();
}

bool AtomicSave::fail(const std::string& what, int err) {
    if (error_.empty()) {
        errno_ = err ? err : EIO;
        error_ = what + ": " + std::strerror(errno_);
    }
    return false;
}

bool AtomicSave::write(const void* data, std::size_t size) {
    if (!ok()) return false;
    ++writes_;
    if (int e = injected(SaveStep::Write, writes_)) return fail("cannot write " + path_, e);
    if (size == 0) return true;
    if (std::fwrite(data, 1, size, file_) != size) return fail("cannot write " + path_, errno);
    return true;
}

bool AtomicSave::commit() {
    if (done_) return error_.empty();
    if (!file_ || !error_.empty()) {
        abort();
        return false;
    }
    int fd = ::fileno(file_);
    bool good = true;
    if (std::ferror(file_)) good = fail("cannot write " + path_, errno ? errno : EIO);
    if (good) {
        ++writes_;
        if (int e = injected(SaveStep::Write, writes_)) good = fail("cannot write " + path_, e);
    }
    if (good) {
        if (int e = injected(SaveStep::Flush, 0)) good = fail("cannot flush " + path_, e);
        else if (std::fflush(file_) != 0) good = fail("cannot flush " + path_, errno);
    }
    if (good) {
        mode_t bits;
        struct stat st {};
        // An existing file keeps its mode when it is our own; the mode of
        // one someone else made (or planted) is not carried over.
        if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            bits = st.st_mode & 07777;
        else
            bits = static_cast<mode_t>(mode_ >= 0 ? mode_ : kUserFileMode);
        if (::fchmod(fd, bits) != 0) good = fail("cannot set the mode of " + path_, errno);
    }
    if (good) {
        if (int e = injected(SaveStep::Fsync, 0)) good = fail("cannot sync " + path_, e);
        else if (::fsync(fd) != 0) good = fail("cannot sync " + path_, errno);
    }
    // Renamed while still open: the lock keeps other saves' clean-up off the
    // file until it has its new name. Everything is synced already, so the
    // close that follows has nothing left to report.
    if (good) {
        if (int e = injected(SaveStep::Rename, 0)) good = fail("cannot replace " + path_, e);
        else if (::rename(temp_.c_str(), path_.c_str()) != 0) good = fail("cannot replace " + path_, errno);
    }
    if (!good) ::unlink(temp_.c_str());
    std::fclose(file_);
    file_ = nullptr;
    if (!good) {
        done_ = true;
        return false;
    }
    done_ = true;
    // The new name is in place; make the folder entry durable too. A failure
    // here is reported, though the file itself is already whole.
    if (int e = injected(SaveStep::FolderFsync, 0)) return fail("cannot sync the folder of " + path_, e);
    int dfd = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        int r = ::fsync(dfd);
        int e = errno;
        ::close(dfd);
        if (r != 0 && e != EINVAL) return fail("cannot sync the folder of " + path_, e);
    }
    return true;
}

void AtomicSave::abort() {
    if (!temp_.empty() && !done_) ::unlink(temp_.c_str());
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    done_ = true;
    if (error_.empty()) error_ = "save of " + path_ + " given up";
}

void removeStaleSaveTemps(const std::string& path) {
    if (path.empty()) return;
    removeStaleTemps(folderOf(path), tempPrefix(path), std::string());
}

bool saveFile(const std::string& path, const std::string& bytes, std::string* error, int mode) {
    AtomicSave save(path, mode);
    bool good = save.write(bytes) && save.commit();
    if (!good && error) *error = save.error();
    return good;
}

bool saveFileWith(const std::string& path, const std::function<bool(FILE*)>& writer,
                  std::string* error, int mode) {
    AtomicSave save(path, mode);
    bool good = save.ok();
    if (good && !writer(save.file())) {
        save.abort();
        good = false;
    }
    good = good && save.commit();
    if (!good && error) *error = save.error();
    return good;
}

bool copyFile(const std::string& source, const std::string& target, std::string* error) {
    FILE* in = openRegularFile(source, nullptr, error);
    if (!in) return false;
    bool readWhole = true;
    const bool good = saveFileWith(
        target,
        [&](FILE* out) {
            char block[16384];
            std::size_t n;
            while ((n = std::fread(block, 1, sizeof block, in)) > 0)
                if (std::fwrite(block, 1, n, out) != n) break;  // kept in the file's error flag: the save fails
            readWhole = !std::ferror(in);
            return readWhole;
        },
        error);
    std::fclose(in);
    if (!readWhole && error) *error = "cannot read " + source;
    return good;
}

FILE* openRegularFile(const std::string& path, long long* sizeOut, std::string* error) {
    // O_NONBLOCK so that opening a FIFO never waits for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a regular file";
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        if (error) *error = "cannot open " + path;
        return nullptr;
    }
    if (sizeOut) *sizeOut = static_cast<long long>(st.st_size);
    return f;
}

bool readFileBounded(const std::string& path, std::string& out, std::size_t cap, std::string* error) {
    out.clear();
    long long size = 0;
    FILE* f = openRegularFile(path, &size, error);
    if (!f) return false;
    if (size < 0 || static_cast<unsigned long long>(size) > cap) {
        std::fclose(f);
        if (error) *error = path + " is larger than " + std::to_string(cap) + " bytes";
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
    out.resize(got);
    // The file may have grown since fstat: read on, but never past the cap.
    char buf[4096];
    std::size_t n;
    bool over = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > cap) {
            over = true;
            break;
        }
        out.append(buf, n);
    }
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (over || bad) {
        out.clear();
        if (error) *error = over ? path + " is larger than " + std::to_string(cap) + " bytes"
                                 : "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace kvplat
