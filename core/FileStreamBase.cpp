/*
 * Wraps one POSIX file descriptor in FileStream for positioned, unbuffered reads and writes, and
 * gives FileStreamBase one such stream that its input and output pointers share. Writes and syncs
 * first ask the save layer's fault hook, so tests can make them fail with a chosen errno.
 */
#include "core/FileStreamBase.h"

#include "platform/AtomicSave.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileStream::~FileStream() { close(); }

bool FileStream::open(const char* path, Access access) {
    // Reopening first drops any descriptor held before, even when the new open then fails.
    close();
    if (!path) return false;
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::Read: flags |= O_RDONLY; break;
        case Access::ReadWrite: flags |= O_RDWR; break;
        case Access::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    // A new container (data, plate, calibration, master files) is user data:
    // readable by its owner only.
    do {
        // The mode applies only when Create makes the file; an existing file keeps its
        // permissions.
        fd = ::open(path, flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // A path to a directory, device or pipe is refused after opening, and its descriptor is
    // closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The write counter restarts with each file, so the hook sees the first write to this file as
    // 1.
    writes_ = 0;
    return true;
}

void FileStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileStream::readAt(int64_t pos, void* buffer, size_t n, size_t* got) const {
    size_t done = 0;
    if (got) *got = 0;
    if (fd_ < 0 || pos < 0) return false;
    char* p = static_cast<char*>(buffer);
    while (done < n) {
        const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(pos + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (got) *got = done;
            return false;
        }
        // Zero bytes means the end of the file: the call still succeeds, with *got below n.
        if (r == 0) break;
        done += size_t(r);
    }
    if (got) *got = done;
    return true;
}

bool FileStream::writeAt(int64_t pos, const void* data, size_t n) {
    if (fd_ < 0 || pos < 0) return false;
    if (int e = kvplat::saveFault(kvplat::SaveStep::Write, ++writes_)) {
        errno = e;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(pos + int64_t(done)));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes would make no progress and loop forever, so it counts as a
        // failure.
        if (w == 0) return false;
        done += size_t(w);
    }
    return true;
}

bool FileStream::flush() { return fd_ >= 0; }

bool FileStream::sync() {
    if (fd_ < 0) return false;
    if (int e = kvplat::saveFault(kvplat::SaveStep::Fsync, 0)) {
        errno = e;
        return false;
    }
    return ::fsync(fd_) == 0;
}

bool FileStream::truncate(int64_t length) {
    if (fd_ < 0 || length < 0) return false;
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

int64_t FileStream::length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

FileStreamBase::FileStreamBase() {
    in_ = new FileStream;
    out_ = in_;
}

FileStreamBase::~FileStreamBase() {
    // Closes without writing anything.
    if (out_ != in_) delete out_;
    delete in_;
}
