/*
 * Keeps a first-in first-out byte queue in one file whose 8-byte header stores the read and write
 * offsets as little-endian words, so several processes can add to it and take from it in turns.
 * Open can take a lock file first, then checks the header or rebuilds it, and loads both offsets
 * into readOffset_ and writeOffset_. Write, Read, Peek and ReadLast then work from those cached
 * offsets and rewrite the matching header word after each change. Close or the destructor closes
 * the stream and gives up the lock file, unlinking it before closing its descriptor. Each public
 * call records its outcome in error_ for GetError.
 */
#include "communication/Mediums/FifoFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "communication/utilities/OSUtils.h"

namespace {

// The unit name is computed once, on the first error report, and reused by every later one.
const char* FifoFileUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Stores v low byte first, so 13 becomes 0D 00 00 00. GetLE32 reverses it, so the header reads the
// same whatever the host byte order.
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried, while an
// error or a zero-byte write ends the loop with false.
bool WriteAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        text += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The holder's process id from a lock file, or 0 when it holds none.
int32_t HolderOf(int fd) {
    char text[32];
    // Reads at most 31 bytes from the start without moving the file offset. The text "1234\n"
    // yields 1234, while empty, non-numeric or out-of-range contents yield 0, which Lock treats as
    // no holder.
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > INT32_MAX) return 0;
    return static_cast<int32_t>(pid);
}

// Compares device and inode to tell whether the descriptor still refers to the file the path names
// now, rather than to one unlinked since it was opened.
bool SameFile(int fd, const char* path) {
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The lock flag only chooses whether Open and Close take and give up the lock file; nothing is
// opened here.
FifoFile::FifoFile(int lock) : lockFlag_(lock) { error_.Set(kverr::kNone, FifoFileUnit(), __LINE__); }

// Closes the stream before giving up the lock, so buffered writes reach the file before another
// process can take the queue.
FifoFile::~FifoFile() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    ReleaseLock();
}

const ErrorInfo& FifoFile::GetError() const { return error_; }

// The lock file appears with the holder's id already in it: the id is written
// to a private file that is then linked to the lock name, which fails when the
// name exists. The holder keeps an advisory lock on the file, which the system
// drops when the holder dies. An existing lock file is free when nobody keeps
// that advisory lock and the id it names (if any) is not a running process;
// the taker then writes its own id into it and keeps it.
int FifoFile::Lock(const char* path) {
    // A second call while the lock is already held succeeds without touching the file. The length
    // check leaves room for the four-character suffix in lockPath_, whose size is kMaxPath + 5.
    if (lockFd_ >= 0) return 1;
    if (!path || std::strlen(path) > kMaxPath) return 0;
    std::snprintf(lockPath_, sizeof lockPath_, "%s%s", path, "LOCK");
    char pidText[24];
    const int pidLength = std::snprintf(pidText, sizeof pidText, "%d\n", static_cast<int>(::getpid()));

    // The existing name is opened first. The non-blocking flock fails while a live holder keeps
    // its advisory lock. SameFile catches a file that its holder released and unlinked between
    // this open and the flock, whose lock would guard nothing.
    int fd = ::open(lockPath_, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        // The lock file exists: is its holder gone?
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, lockPath_)) {
            ::close(fd);
            return 0;
        }
        // An id that names a running process still owns the lock even when nobody keeps the
        // advisory lock. Only a missing id or a dead process makes the file stale.
        const int32_t holder = HolderOf(fd);
        if (holder > 0 && OSUTProcessAlive(holder)) {
            ::close(fd);
            return 0;
        }
        // Stale: the holder died without removing it. Take it over.
        if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, pidText, static_cast<size_t>(pidLength))) {
            ::close(fd);
            return 0;
        }
        // The descriptor stays open with its advisory lock, so the takeover needs no new file and
        // ReleaseLock later unlinks this same name.
        lockFd_ = fd;
        return 1;
    }
    // Any failure other than a missing file, such as a permission error, ends this try; Open tries
    // again later.
    if (errno != ENOENT) return 0;

    // The counter is shared by every instance in the process. It keeps private names apart between
    // threads and between tries: for path q in process 4711 they are qLOCK.4711.0, then
    // qLOCK.4711.1.
    static std::atomic<unsigned> counter{0};
    char privatePath[sizeof lockPath_ + 32];
    std::snprintf(privatePath, sizeof privatePath, "%s.%d.%u", lockPath_, static_cast<int>(::getpid()),
                  counter.fetch_add(1));
    fd = ::open(privatePath, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // The id is written and the advisory lock taken before the link, so the lock name never
    // appears empty or unlocked.
    const bool ready = WriteAll(fd, pidText, static_cast<size_t>(pidLength)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int linked = ready ? ::link(privatePath, lockPath_) : -1;
    // errno is saved here because the unlink below may overwrite it.
    const int linkErrno = errno;
    ::unlink(privatePath);
    // The private name is removed either way. On success the linked lock name keeps the same file,
    // whose descriptor stays open as lockFd_.
    if (linked == 0) {
        lockFd_ = fd;
        return 1;
    }
    ::close(fd);
    if (!ready || linkErrno == EEXIST) return 0;  // taken meanwhile: the next try looks at it
    // A file system without hard links: plain exclusive creation.
    fd = ::open(lockPath_, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    // Unlike the link route, here the lock name exists before the id is in it and before the
    // advisory lock is taken.
    if (fd < 0) return 0;
    // If the flock or the write fails, the half-made lock file is removed again so it does not
    // stand in the way of later tries.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, pidText, static_cast<size_t>(pidLength))) {
        lockFd_ = fd;
        return 1;
    }
    ::unlink(lockPath_);
    ::close(fd);
    return 0;
}

// Returns 1 when nothing is held, else whether the unlink worked. The name is unlinked before the
// descriptor closes, so the advisory lock still guards the file while its name goes away; a
// process that opened the name just before then fails SameFile.
int FifoFile::ReleaseLock() {
    if (lockFd_ < 0) return 1;
    const int removed = ::unlink(lockPath_);
    ::close(lockFd_);
    lockFd_ = -1;
    return removed == 0;
}

// Refuses with kFifoNotOpen when no queue is open, even if a lock is held. Otherwise it gives up
// the lock while the stream stays open.
int FifoFile::Unlock() {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    if (!ReleaseLock()) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    return 1;
}

// Writes both header words at offset 0 and only then updates the cached offsets, so a failed write
// leaves them as they were.
int FifoFile::WriteHeader(uint32_t readOffset, uint32_t writeOffset) {
    uint8_t header[kHeaderSize];
    PutLE32(header, readOffset);
    PutLE32(header + 4, writeOffset);
    if (std::fseek(stream_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderSize, stream_) != kHeaderSize) return 0;
    readOffset_ = readOffset;
    writeOffset_ = writeOffset;
    return 1;
}

// The path is limited to kMaxPath characters so that path_ and the lock name fit. A second Open
// without Close fails with kFifoAlreadyOpen.
int FifoFile::Open(const char* path) {
    if (!path || !*path || std::strlen(path) > kMaxPath) {
        error_.Set(kverr::kInvalidArgument, FifoFileUnit(), __LINE__);
        return 0;
    }
    if (stream_) {
        error_.Set(kverr::kFifoAlreadyOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    // With locking, up to kLockTries attempts 1 ms apart, about five seconds, come before
    // kFifoLockTimeout.
    if (lockFlag_) {
        int tries = 0;
        while (!Lock(path)) {
            if (++tries >= kLockTries) {
                error_.Set(kverr::kFifoLockTimeout, FifoFileUnit(), __LINE__);
                return 0;
            }
            OSUTSleep(0.001);
        }
    }
    std::snprintf(path_, sizeof path_, "%s", path);

    struct stat st;
    const bool exists = ::stat(path_, &st) == 0;
    if (exists) {
        // An existing queue is opened for update without truncation, so its unread bytes survive.
        // A new one is created through open with owner-only permissions, which fopen cannot set.
        stream_ = std::fopen(path_, "r+b");
    } else {
        // The queue holds run data: its owner's only.
        const int fd = ::open(path_, O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
        stream_ = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
        // Closes the raw descriptor when fdopen fails, since no stream owns it then.
        if (fd >= 0 && !stream_) ::close(fd);
    }
    if (!stream_) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        ReleaseLock();
        return 0;
    }
    uint8_t header[kHeaderSize];
    const uint64_t size = exists ? static_cast<uint64_t>(st.st_size) : 0;
    bool fresh = !exists || size < kHeaderSize;  // a file left without its header starts over
    if (!fresh) {
        if (std::fread(header, 1, kHeaderSize, stream_) != kHeaderSize) {
            error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
            std::fclose(stream_);
            stream_ = nullptr;
            ReleaseLock();
            return 0;
        }
        // Example: header words 8 and 13 in a 13-byte file are kept, with 5 bytes unread. A read
        // offset of 4, a read offset beyond the write offset, or a write offset beyond the file
        // size makes the queue start over.
        readOffset_ = GetLE32(header);
        writeOffset_ = GetLE32(header + 4);
        // Offsets that cannot be (a damaged file) start the queue over.
        fresh = readOffset_ < kHeaderSize || readOffset_ > writeOffset_ || writeOffset_ > size;
    }
    if (fresh) {
        // A queue that starts over is emptied on disk first, then given the header 8, 8 that marks
        // it empty.
        if ((exists && ::ftruncate(::fileno(stream_), 0) != 0) || !WriteHeader(kHeaderSize, kHeaderSize)) {
            error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
            std::fclose(stream_);
            stream_ = nullptr;
            ReleaseLock();
            return 0;
        }
    } else {
        // A kept queue that is fully read and at least kCompactSize bytes long is shrunk back to
        // its header here.
        Compact(size);
    }
    error_.Set(kverr::kNone, FifoFileUnit(), __LINE__);
    return 1;
}

// The stream pointer and both offsets are cleared even when fclose fails, since the stream cannot
// be used after fclose either way.
int FifoFile::Close() {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    // The lock is given up only when this object takes locks. A failure of either step reports
    // kFifoIo.
    if (lockFlag_ && !ReleaseLock()) ok = false;
    readOffset_ = 0;
    writeOffset_ = 0;
    if (!ok) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    error_.Set(kverr::kNone, FifoFileUnit(), __LINE__);
    return 1;
}

// Appends length bytes at the write offset, then stores the new write offset in the header word at
// offset 4. Example: with write offset 8, 5 bytes go to offsets 8 to 12 and the header word
// becomes 13.
int FifoFile::Write(const void* data, uint32_t length) {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    // Refuses a missing data pointer for a non-empty write, and any length that would carry the
    // offset past 32 bits. A zero length passes and only rewrites the same offset.
    if ((length > 0 && !data) || length > UINT32_MAX - writeOffset_) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    uint8_t word[4];
    PutLE32(word, writeOffset_ + length);
    // The data goes to the stream before the header word, so the advanced write offset follows the
    // bytes it covers. writeOffset_ moves only after both writes succeed.
    if (std::fseek(stream_, static_cast<long>(writeOffset_), SEEK_SET) != 0 ||
        std::fwrite(data, 1, length, stream_) != length || std::fseek(stream_, 4, SEEK_SET) != 0 ||
        std::fwrite(word, 1, 4, stream_) != 4) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    writeOffset_ += length;
    error_.Set(kverr::kNone, FifoFileUnit(), __LINE__);
    return 1;
}

// want is cut to the unread bytes. With *length 100, read offset 8 and write offset 13 it becomes
// 5; those 5 bytes are copied and the read offset goes to 13.
int FifoFile::Read(void* buffer, uint32_t* length) {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    if (!buffer || !length) {
        error_.Set(kverr::kInvalidArgument, FifoFileUnit(), __LINE__);
        return 0;
    }
    uint32_t want = *length;
    if (want > writeOffset_ - readOffset_) want = writeOffset_ - readOffset_;
    size_t got = 0;
    if (want > 0 && std::fseek(stream_, static_cast<long>(readOffset_), SEEK_SET) == 0)
        got = std::fread(buffer, 1, want, stream_);
    // No bytes means kFifoEmpty, unless a read was tried and the stream reports an error. That
    // error flag is cleared so later calls start clean, and *length is 0 either way.
    if (got == 0) {
        error_.Set(want > 0 && std::ferror(stream_) ? kverr::kFifoIo : kverr::kFifoEmpty, FifoFileUnit(), __LINE__);
        if (want > 0) std::clearerr(stream_);
        *length = 0;
        return 0;
    }
    uint8_t word[4];
    PutLE32(word, readOffset_ + static_cast<uint32_t>(got));
    // Only the read-offset word at 0 is rewritten, and the cached offset moves only after that
    // write succeeds.
    if (std::fseek(stream_, 0, SEEK_SET) != 0 || std::fwrite(word, 1, 4, stream_) != 4) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        *length = 0;
        return 0;
    }
    readOffset_ += static_cast<uint32_t>(got);
    *length = static_cast<uint32_t>(got);
    error_.Set(kverr::kNone, FifoFileUnit(), __LINE__);
    return 1;
}

// Copies exactly length unread bytes without moving the read offset or touching the header. Asking
// for more than is unread fails with kFifoIo, and success leaves error_ as it was.
int FifoFile::Peek(void* buffer, uint32_t length) {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    if (length > writeOffset_ - readOffset_ || (length > 0 && !buffer) ||
        std::fseek(stream_, static_cast<long>(readOffset_), SEEK_SET) != 0 ||
        std::fread(buffer, 1, length, stream_) != length) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    return 1;
}

// Copies the last length bytes written, counted back from the write offset. They can reach into
// bytes already read, down to the header. Example: write offset 20 and length 4 give bytes 16 to
// 19.
int FifoFile::ReadLast(void* buffer, uint32_t length) {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return 0;
    }
    if (length > writeOffset_ - kHeaderSize || (length > 0 && !buffer) ||
        std::fseek(stream_, static_cast<long>(writeOffset_ - length), SEEK_SET) != 0 ||
        std::fread(buffer, 1, length, stream_) != length) {
        error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
        return 0;
    }
    return 1;
}

// Returns 0 when no queue is open, so a closed object never reports empty.
int FifoFile::IsEmpty() { return stream_ && readOffset_ == writeOffset_; }

// Leaves the stream at offset 0, the header, and hands it to the caller, who then shares its
// position with this object.
FILE* FifoFile::Rewind() {
    if (!stream_) {
        error_.Set(kverr::kFifoNotOpen, FifoFileUnit(), __LINE__);
        return nullptr;
    }
    std::fseek(stream_, 0, SEEK_SET);
    return stream_;
}

// Returns 0 and does nothing unless a queue is open, fully read, and fileSize is at least
// kCompactSize (10240). Example: a 20000-byte file with both offsets at 20000 is cut to nothing
// and given the header 8, 8. A failed truncate still returns 1, with kFifoNotTruncated.
int FifoFile::Compact(uint64_t fileSize) {
    if (!stream_ || readOffset_ != writeOffset_ || fileSize < kCompactSize) return 0;
    // Buffered bytes are flushed before the truncation so they are not written back past the new
    // end later.
    if (std::fflush(stream_) != 0 || ::ftruncate(::fileno(stream_), 0) != 0) {
        error_.Set(kverr::kFifoNotTruncated, FifoFileUnit(), __LINE__);
        return 1;
    }
    if (!WriteHeader(kHeaderSize, kHeaderSize)) error_.Set(kverr::kFifoIo, FifoFileUnit(), __LINE__);
    return 1;
}
