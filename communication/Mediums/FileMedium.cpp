/*
 * Carries messages between programs through FifoFile queues, one per name, in a shared folder.
 * Open splits the own name at a colon into own and peer names and starts an inotify watch on the
 * folder. Write locks, appends to and closes the destination's queue. Read first checks the own
 * queue's header without locking through SurelyEmpty, and only then locks and reads it.
 * WaitForInput waits on the folder watch and the caller's wake descriptor and ends only for a
 * change of the own file; DrainWatch throws away the notifications a read causes itself.
 */
#include "communication/Mediums/FileMedium.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "communication/Mediums/FifoFile.h"
#include "communication/utilities/OSUtils.h"

#include <chrono>

namespace {

const char* FileMediumUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// Truncates to size - 1 characters so the copy always ends in a terminator. A 300-character name
// keeps 255 characters in a 256-byte field.
void CopyName(char* target, size_t size, const char* text, size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// A name must stay inside the folder: no separators, not "." or "..".
bool IsPlainName(const char* name) {
    // Null and empty names are refused as well.
    if (!name || !*name) return false;
    if (std::strpbrk(name, "/\\")) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

// Open's result is not kept: the constructor clears error_ afterwards, and the medium works even
// without the folder watch.
FileMedium::FileMedium(const MediumParams& params) {
    Open(params);
    error_.Set(kverr::kNone, FileMediumUnit(), __LINE__);
}

FileMedium::~FileMedium() { CloseWatch(); }

// Called before each new watch and on destruction. Both descriptors are reset to -1, so a second
// call does nothing.
void FileMedium::CloseWatch() {
    if (watchFd_ >= 0) ::close(watchFd_);
    if (peekFd_ >= 0) ::close(peekFd_);
    watchFd_ = -1;
    peekFd_ = -1;
}

// Without a folder the watch goes on the current directory, matching PathOf, which then puts
// nothing before the name. If inotify cannot be set up, watchFd_ stays -1.
void FileMedium::WatchFolder() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    const char* folder = folder_[0] ? folder_ : ".";
    if (::inotify_add_watch(fd, folder, IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
        ::close(fd);
        return;
    }
    watchFd_ = fd;
}

int FileMedium::WaitForInput(int wake, long ms) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline lets the loop wait again after notifications about other files without
    // lengthening the total pause.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (long left = ms;;) {
        if (!WaitForDescriptors(&watchFd_, 1, wake, left)) return 0;
        if (watchFd_ < 0) return 1;  // the wake descriptor
        // Only a change of the own file is work; the peer's file and the
        // lock files change on every write of this link.
        alignas(inotify_event) char events[4096];
        bool own = false;
        bool any = false;
        ssize_t n;
        // The descriptor is non-blocking, so this loop reads every queued event and stops when
        // none is left. Each record is an inotify_event followed by len name bytes.
        while ((n = ::read(watchFd_, events, sizeof events)) > 0) {
            any = true;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                // A queue overflow means events were lost, possibly one for the own file, so it
                // counts as a change of that file.
                if ((e->mask & IN_Q_OVERFLOW) || (e->len > 0 && std::strcmp(e->name, ownName_) == 0)) own = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (own || !any) return 1;  // the own file, or the wake descriptor
        // The time left is rounded up, so 0.3 ms left becomes 1 ms rather than a zero wait.
        // Example: a 100 ms pause that saw foreign events after 30 ms waits about 70 ms more.
        left = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return 0;
    }
}

// Discards all pending notifications without looking at them.
void FileMedium::DrainWatch() {
    if (watchFd_ < 0) return;
    alignas(inotify_event) char events[4096];
    while (::read(watchFd_, events, sizeof events) > 0) {
    }
}

// peekFd_ stays open between calls. A file that was unlinked, or replaced by something that is not
// a regular file, is reopened once by path; O_NOFOLLOW refuses a symbolic link there.
bool FileMedium::SurelyEmpty(const char* path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (peekFd_ < 0) {
            peekFd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (peekFd_ < 0) return false;
        }
        struct stat st;
        if (::fstat(peekFd_, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) {
            // Removed (and perhaps made anew): look again at the path.
            ::close(peekFd_);
            peekFd_ = -1;
            continue;
        }
        uint8_t header[FifoFile::kHeaderSize];
        // Returns false, meaning the locked read must run, when the header is missing or the file
        // is at least kCompactSize bytes, since FifoFile::Open would rebuild or compact such a
        // file.
        if (static_cast<uint64_t>(st.st_size) < FifoFile::kHeaderSize ||
            static_cast<uint64_t>(st.st_size) >= FifoFile::kCompactSize ||
            ::pread(peekFd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
            return false;
        const uint32_t read = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                              static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
        const uint32_t write = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                               static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
        // Mirrors the check in FifoFile::Open. Offsets 8 and 8 in an 8-byte file count as empty,
        // while both offsets at 4 would make Open start the queue over, so that case is not
        // counted as empty.
        return read == write && read >= FifoFile::kHeaderSize && write <= static_cast<uint64_t>(st.st_size);
    }
    return false;
}

int FileMedium::Open(const MediumParams& params) {
    // A null folder or name becomes an empty string. The folder is joined directly before each
    // name, so it needs its own trailing separator: folder "box/" and name "a" give "box/a".
    const char* folder = params.file.folder ? params.file.folder : "";
    const char* own = params.file.ownName ? params.file.ownName : "";
    CopyName(folder_, sizeof folder_, folder, std::strlen(folder));
    // Example: "alpha:beta" reads alpha and writes to beta by default; without a colon the peer
    // name is empty.
    const char* colon = std::strchr(own, ':');
    if (colon) {
        CopyName(ownName_, sizeof ownName_, own, static_cast<size_t>(colon - own));
        CopyName(peerName_, sizeof peerName_, colon + 1, std::strlen(colon + 1));
    } else {
        CopyName(ownName_, sizeof ownName_, own, std::strlen(own));
        peerName_[0] = '\0';
    }
    // A repeated Open replaces the watch so it follows the new folder.
    CloseWatch();
    WatchFolder();
    return 1;
}

// Returns 1: no connection is held between operations, since each operation opens its own file.
int FileMedium::IsOpen() { return 1; }

int FileMedium::Close() { return 1; }

const ErrorInfo& FileMedium::GetError() const { return error_; }

int FileMedium::PeerName(int, size_t, char*) { return 1; }

// The joined path may have at most kMaxPath characters, the FifoFile limit. Example: a
// 250-character folder and a 10-character name give 260 and are refused.
int FileMedium::PathOf(const char* name, char* path, size_t size) {
    if (!IsPlainName(name)) {
        error_.Set(kverr::kInvalidArgument, FileMediumUnit(), __LINE__);
        return 0;
    }
    const int n = std::snprintf(path, size, "%s%s", folder_, name);
    if (n < 0 || static_cast<size_t>(n) > FifoFile::kMaxPath) {
        error_.Set(kverr::kInvalidArgument, FileMediumUnit(), __LINE__);
        return 0;
    }
    return 1;
}

int FileMedium::Write(const void* data, uint32_t length, const char* destination) {
    char path[FifoFile::kMaxPath + 2];
    // Without a destination the message goes to the peer name. An empty peer name fails the
    // plain-name check with kInvalidArgument.
    if (!PathOf(destination ? destination : peerName_, path, sizeof path)) return 0;
    // A locking FifoFile: the write waits up to about five seconds for other programs using that
    // file.
    FifoFile fifo(1);
    if (!fifo.Open(path)) {
        error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
        return 0;
    }
    const int wrote = fifo.Write(data, length);
    if (!wrote) error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
    // A failed close is added to the error only when the write succeeded; after a failed write,
    // the write's own error is kept.
    if (!fifo.Close() && wrote) {
        error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
        return 0;
    }
    if (!wrote) return 0;
    error_.Set(kverr::kNone, FileMediumUnit(), __LINE__);
    return 1;
}

int FileMedium::Read(void* buffer, uint32_t* length) {
    char path[FifoFile::kMaxPath + 2];
    if (!length) {
        error_.Set(kverr::kInvalidArgument, FileMediumUnit(), __LINE__);
        return 0;
    }
    if (!PathOf(ownName_, path, sizeof path)) {
        *length = 0;
        return 0;
    }
    // The unlocked check avoids taking the lock, and so creating the lock file in the watched
    // folder, on every poll of an empty queue.
    if (SurelyEmpty(path)) {
        error_.Set(kverr::kNothingRead, FileMediumUnit(), __LINE__);
        *length = 0;
        return 0;
    }
    FifoFile fifo(1);
    if (!fifo.Open(path)) {
        error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
        *length = 0;
        return 0;
    }
    // A queue the unlocked check could not judge, such as one of kCompactSize bytes or more, may
    // still turn out empty once locked.
    if (fifo.IsEmpty()) {
        fifo.Close();
        DrainWatch();  // the lock file and a first header are no news either
        error_.Set(kverr::kNothingRead, FileMediumUnit(), __LINE__);
        *length = 0;
        return 0;
    }
    // *length is the buffer size on entry and the number of bytes taken on return.
    const int got = fifo.Read(buffer, length);
    if (!got) error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
    const int closed = fifo.Close();
    // This read changed the own file too: that is no news for the next
    // pause. A write that came meanwhile is found by the next poll.
    DrainWatch();
    if (!closed && got) {
        // The bytes were taken; report them, and the failed close with them.
        error_.Chain(fifo.GetError(), FileMediumUnit(), __LINE__);
        return 1;
    }
    if (!got) return 0;
    error_.Set(kverr::kNone, FileMediumUnit(), __LINE__);
    return 1;
}
