// Handles: non-zero 32-bit numbers standing for objects that cross the
// dispatch boundary as integers (a control, the painter of a PrintTo, a
// well record). One table per process (this library). A handle is revoked
// when its object goes; an unknown or revoked handle, or one of another
// kind, is answered as missing (null).
#pragma once

#include <cstdint>

namespace kvctl {

uint32_t addHandle(void* object, const char* kind);
void* findHandle(uint32_t handle, const char* kind);
void revokeHandle(uint32_t handle);

template <class T>
T* findHandleAs(uint32_t handle, const char* kind) {
    return static_cast<T*>(findHandle(handle, kind));
}

// The kind of a painter handle (PrintTo's device context).
constexpr const char* kPainterHandle = "QPainter";

// A handle for the lifetime of a scope.
class ScopedHandle {
public:
    ScopedHandle(void* object, const char* kind) : h_(addHandle(object, kind)) {}
    ~ScopedHandle() { revokeHandle(h_); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    uint32_t get() const { return h_; }

private:
    uint32_t h_;
};

}  // namespace kvctl
