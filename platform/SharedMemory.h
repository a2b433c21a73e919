// Named shared memory (shm_open + mmap), with the lifetime of a kernel object:
// a segment exists while any process holds it open or maps a view of it, and
// goes away with its last holder, also when holders die without closing it.
//
// Every holder keeps a shared record lock (an open-file-description lock,
// released by the kernel when a holder dies) on the segment. The creator holds
// the lock exclusively while it sizes and initialises the segment, so no
// opener sees it half made; a holder that finds no other holder as it leaves
// removes the name. A name left behind by holders that all died is taken as
// free and made anew. Segments are created with mode 0600.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kvplat {

class SharedSegment : public std::enable_shared_from_this<SharedSegment> {
public:
    enum class Mode {
        CreateOrOpen,  // open it, or create it with `size` bytes
        OpenExisting,  // fail (errno ENOENT) when it does not exist
    };

    // Opens the segment with the POSIX name `posixName` (see kernelObjectName).
    // `created` tells whether it was made by this call; `init` runs on the
    // zeroed memory of a new segment before anyone else can open it. Null on
    // failure, with errno set.
    static std::shared_ptr<SharedSegment> open(const std::string& posixName, size_t size, Mode mode,
                                               bool* created = nullptr,
                                               const std::function<void(void*)>& init = {});
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    void* data() const { return data_; }  // a mapping of the whole segment
    size_t size() const { return size_; }
    const std::string& name() const { return name_; }

    // A further mapping of the whole segment, keeping the segment alive until
    // it is unmapped with unmapView. Null on failure.
    void* mapView();
    // Unmaps a view made by mapView; false when `view` is not one.
    static bool unmapView(void* view);

private:
    SharedSegment(std::string name, int fd, void* data, size_t size);
    std::string name_;
    int fd_;
    void* data_;
    size_t size_;
};

}  // namespace kvplat
