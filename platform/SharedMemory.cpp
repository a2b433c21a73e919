/*
 * Opens and maps named POSIX shared-memory segments whose life follows their holders, tracked
 * through open-file-description record locks on byte 0. open loops until it either creates the
 * segment or joins a finished one. A creator makes the name with O_EXCL, locks it exclusively,
 * sizes it, maps it, runs init and then downgrades to a shared lock; an opener waits for a shared
 * lock, which the kernel cannot grant while that exclusive lock stands. An exclusive lock granted
 * to anyone but the creator means every holder is gone, so the name is taken over or removed. The
 * destructor and the process-wide view table use the same lock test to decide who removes the
 * name.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvplat {

namespace {

// One byte-range lock on byte 0 of the segment, owned by the open file
// description.
int recordLock(int fd, short type, bool wait) {
    // F_OFD_* locks belong to the open file description, so each shm_open here carries its own
    // lock, and two segments of the same name in one process conflict like two processes would.
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR && wait);
    return rc;
}

// A link count of 0 means the name was removed after this descriptor was opened; a failing fstat
// is treated the same, so callers retry rather than trust the object.
bool unlinked(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

struct Views {
    std::mutex mutex;
    std::map<void*, std::pair<size_t, std::shared_ptr<SharedSegment>>> map;
};

Views& views() {
    // Allocated once and never destroyed, so views unmapped late in process exit still find a live
    // table.
    static Views* v = new Views;
    return *v;
}

}  // namespace

SharedSegment::SharedSegment(std::string name, int fd, void* data, size_t size)
    : name_(std::move(name)), fd_(fd), data_(data), size_(size) {}

std::shared_ptr<SharedSegment> SharedSegment::open(const std::string& posixName, size_t size, Mode mode,
                                                   bool* created, const std::function<void(void*)>& init) {
    if (created) *created = false;
    if (posixName.size() < 2 || posixName[0] != '/' || (mode == Mode::CreateOrOpen && size == 0)) {
        errno = EINVAL;
        return nullptr;
    }
    // Each round handles one race (a name that vanished, a dead creator, a segment being removed);
    // after 1000 rounds the call gives up with EAGAIN.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = -1;
        bool fresh = false;
        if (mode == Mode::CreateOrOpen) {
            fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // Another opener may have seen the new name and taken it over
                // already; then this call becomes an opener.
                fresh = recordLock(fd, F_WRLCK, false) == 0;
            } else if (errno != EEXIST) {
                return nullptr;
            }
        }
        if (fd < 0) {
            fd = shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                // The name was removed between the O_EXCL attempt and this open; the next round
                // tries to create it again.
                if (errno == ENOENT && mode == Mode::CreateOrOpen) continue;
                return nullptr;
            }
            // An object of another user (whoever could make one under our
            // name) is never used: its content is not ours to trust.
            struct stat owner;
            if (fstat(fd, &owner) != 0 || owner.st_uid != geteuid()) {
                close(fd);
                errno = EACCES;
                return nullptr;
            }
        }
        if (!fresh) {
            // An exclusive lock on a segment this call did not create is granted only when no one
            // else holds a shared lock.
            if (recordLock(fd, F_WRLCK, false) == 0) {
                // Nobody holds it: its holders are gone.
                if (unlinked(fd)) {
                    close(fd);
                    continue;
                }
                if (mode == Mode::OpenExisting) {
                    // OpenExisting treats an abandoned name as absent: it removes it and reports
                    // ENOENT.
                    shm_unlink(posixName.c_str());
                    close(fd);
                    errno = ENOENT;
                    return nullptr;
                }
                // CreateOrOpen takes the abandoned segment over as if new, keeping the exclusive
                // lock while it is remade.
                fresh = true;
            } else {
                // Blocks while a creator still holds its exclusive lock, that is, until it has run
                // init and downgraded.
                if (recordLock(fd, F_RDLCK, true) != 0) {
                    int e = errno;
                    close(fd);
                    errno = e;
                    return nullptr;
                }
                if (unlinked(fd)) {  // its last holder removed it meanwhile
                    close(fd);
                    continue;
                }
            }
        }
        size_t mapSize = size;
        if (fresh) {
            // Truncating to 0 before sizing discards an abandoned segment's content, so init
            // always sees zeroed memory: a dead holder's 4096 bytes of data become 4096 zero
            // bytes.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
                int e = errno;
                shm_unlink(posixName.c_str());
                close(fd);
                errno = e;
                return nullptr;
            }
        } else {
            struct stat st;
            if (fstat(fd, &st) != 0) {
                close(fd);
                return nullptr;
            }
            if (st.st_size == 0) {  // its creator died half way; take it over next round
                close(fd);
                continue;
            }
            // An opener maps the size the segment really has, not the size it asked for, so size()
            // reports the former.
            mapSize = static_cast<size_t>(st.st_size);
        }
        void* data = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            int e = errno;
            if (fresh) shm_unlink(posixName.c_str());
            close(fd);
            errno = e;
            return nullptr;
        }
        // The lock is still exclusive here, so no opener can map the segment before init has
        // finished.
        if (fresh) {
            if (init) init(data);
            recordLock(fd, F_RDLCK, false);  // atomic downgrade: now others may open it
        }
        if (created) *created = fresh;
        return std::shared_ptr<SharedSegment>(new SharedSegment(posixName, fd, data, mapSize));
    }
    errno = EAGAIN;
    return nullptr;
}

SharedSegment::~SharedSegment() {
    munmap(data_, size_);
    // The exclusive lock succeeds only when no other holder, in this or another process, remains;
    // the unlinked check keeps this from removing a name that already belongs to a newer segment.
    if (recordLock(fd_, F_WRLCK, false) == 0 && !unlinked(fd_)) shm_unlink(name_.c_str());
    close(fd_);
}

void* SharedSegment::mapView() {
    void* view = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) return nullptr;
    Views& v = views();
    std::lock_guard<std::mutex> lock(v.mutex);
    // The table holds a shared_ptr, so the descriptor and its lock outlive the caller's handle for
    // as long as the view is mapped; shared_from_this needs the object to be owned by a
    // shared_ptr, which open provides.
    v.map[view] = {size_, shared_from_this()};
    return view;
}

bool SharedSegment::unmapView(void* view) {
    std::shared_ptr<SharedSegment> keep;
    {
        Views& v = views();
        std::lock_guard<std::mutex> lock(v.mutex);
        auto it = v.map.find(view);
        if (it == v.map.end()) return false;
        // The view is unmapped with the size recorded when it was made.
        munmap(view, it->second.first);
        keep = std::move(it->second.second);
        v.map.erase(it);
    }
    return true;  // `keep` lets the segment go outside the table lock
}

}  // namespace kvplat
