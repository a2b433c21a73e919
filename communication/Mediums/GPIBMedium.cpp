/*
 * Talks to an instrument on a GPIB bus through a dynamically loaded GPIB library whose handle and
 * function table are shared by every GPIBMedium in the process. Acquire and Release count the
 * media using it under a mutex: the first loads and binds the library, and the last frees it.
 * Entry fetches a bound function by name. The constructor takes a reference and then opens the
 * device, and the destructor takes the device offline before dropping the reference. Reads add a
 * carriage return before a bare line feed.
 */
#include "communication/Mediums/GPIBMedium.h"

#include <cstring>
#include <mutex>

#include "communication/Mediums/Gpib488.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Library.h"
#include "platform/Settings.h"

namespace {

const char* GPIBMediumUnit() {
    static const char* const unit = KV_UNIT_NAME();
    return unit;
}

// The library shared by every GPIB medium of the process.
struct GpibLibrary {
    std::mutex mutex;
    void* handle = nullptr;
    int references = 0;
    // Function pointers in the order of kGpibEntryNames; all null while no medium holds the
    // library.
    void* entries[kGpibEntryCount] = {};
};

GpibLibrary& Library() {
    static GpibLibrary library;
    return library;
}

// Finds the position of name in kGpibEntryNames and casts the pointer bound there. An unknown name
// yields null.
template <typename F>
F Entry(const char* name) {
    GpibLibrary& lib = Library();
    for (int i = 0; i < kGpibEntryCount; ++i)
        if (std::strcmp(kGpibEntryNames[i], name) == 0) return reinterpret_cast<F>(lib.entries[i]);
    return nullptr;
}

// Takes a reference, loading and binding the library when no medium holds it.
bool Acquire() {
    GpibLibrary& lib = Library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.references > 0) {
        ++lib.references;
        return true;
    }
    // Symbols are bound into a local table first, so a missing one frees the library and leaves
    // the shared state as it was: binding is all or nothing.
    void* handle = kvplat::loadLibrary(kvplat::gpibLibrary());
    if (!handle) return false;
    void* entries[kGpibEntryCount];
    for (int i = 0; i < kGpibEntryCount; ++i) {
        entries[i] = kvplat::librarySymbol(handle, kGpibEntryNames[i]);
        if (!entries[i]) {
            kvplat::freeLibrary(handle);
            return false;
        }
    }
    lib.handle = handle;
    std::memcpy(lib.entries, entries, sizeof entries);
    lib.references = 1;
    return true;
}

void Release() {
    GpibLibrary& lib = Library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // A release without a matching acquire is ignored, so the count never goes below 0.
    if (lib.references <= 0) return;
    if (--lib.references == 0) {
        kvplat::freeLibrary(lib.handle);
        lib.handle = nullptr;
        std::memset(lib.entries, 0, sizeof lib.entries);
    }
}

}  // namespace

// Both accessors read under the mutex and report a snapshot only.
int GPIBMedium::LibraryReferences() {
    std::lock_guard<std::mutex> lock(Library().mutex);
    return Library().references;
}

void* GPIBMedium::LibraryHandle() {
    std::lock_guard<std::mutex> lock(Library().mutex);
    return Library().handle;
}

GPIBMedium::GPIBMedium(const MediumParams& params) {
    // Set before the library is acquired, so IsOpen and the destructor see a closed device when
    // acquiring fails.
    descriptor_ = -1;
    if (!Acquire()) {
        error_.Set(kverr::kGpibLibrary, GPIBMediumUnit(), __LINE__);
        return;
    }
    // Marks that this object holds one reference; the destructor releases only then.
    holdsLibrary_ = true;
    Open(params);
}

GPIBMedium::~GPIBMedium() {
    // The device is taken offline only while this object's reference keeps the library bound.
    if (descriptor_ != -1 && holdsLibrary_) Entry<GpibUdValue>("ibonl")(descriptor_, 0);
    descriptor_ = -1;
    if (holdsLibrary_) Release();
}

int GPIBMedium::Open(const MediumParams& params) {
    if (!holdsLibrary_) {
        error_.Set(kverr::kGpibLibrary, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    const GpibParams& g = params.gpib;
    short listen = 0;
    // listen stays 0 when nothing answers at that address, and the device is then not opened.
    Entry<GpibListen>("ibln")(g.board, g.primaryAddress, g.secondaryAddress, &listen);
    if (!listen) {
        error_.Set(kverr::kGpibNotListening, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    // ibdev returns -1 when no device descriptor can be made.
    int ud = Entry<GpibDev>("ibdev")(g.board, g.primaryAddress, g.secondaryAddress, g.timeoutCode,
                                     g.endOfTransmission, g.endOfString);
    if (ud == -1) {
        error_.Set(kverr::kGpibNotListening, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    descriptor_ = ud;
    // The device is cleared after opening; the status of the clear is not checked.
    Entry<GpibUd>("ibclr")(descriptor_);
    error_.Set(kverr::kNone, GPIBMediumUnit(), __LINE__);
    return 1;
}

int GPIBMedium::IsOpen() { return descriptor_ != -1 ? 1 : 0; }

int GPIBMedium::Close() {
    // Calling ibonl with 0 takes the device offline. Once descriptor_ is -1, later calls do
    // nothing.
    if (descriptor_ != -1) Entry<GpibUdValue>("ibonl")(descriptor_, 0);
    descriptor_ = -1;
    return 1;
}

const ErrorInfo& GPIBMedium::GetError() const { return error_; }

int GPIBMedium::Write(const void* data, uint32_t length, const char*) {
    if (descriptor_ == -1) {
        error_.Set(kverr::kGpibNotOpen, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    // The destination is ignored, because a GPIB medium talks to the one device it opened.
    int status = Entry<GpibWrite>("ibwrt")(descriptor_, data, static_cast<int32_t>(length));
    // When the error bit is set, the raw status word is stored as the error code.
    if (status & gpib::kErr) {
        error_.Set(static_cast<uint32_t>(status), GPIBMediumUnit(), __LINE__, true);
        return 0;
    }
    return 1;
}

int GPIBMedium::Read(void* buffer, uint32_t* length) {
    if (descriptor_ == -1) {
        error_.Set(kverr::kGpibNotOpen, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    const uint32_t size = *length;
    char* text = static_cast<char*>(buffer);
    if (size < 2) {  // no room for a byte and its terminator
        *length = 0;
        error_.Set(kverr::kNothingRead, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    // The buffer is zeroed so strnlen can measure the received text. Bytes after an embedded zero
    // byte are not counted.
    std::memset(text, 0, size);
    // At most size - 1 bytes are asked for, leaving one byte free for the carriage return added
    // below.
    Entry<GpibRead>("ibrd")(descriptor_, text, static_cast<int32_t>(size - 1));
    uint32_t n = static_cast<uint32_t>(strnlen(text, size - 1));
    *length = n;
    if (n == 0) {
        error_.Set(kverr::kNothingRead, GPIBMediumUnit(), __LINE__);
        return 0;
    }
    // Only the first line feed is checked. Example: "OK\n" in a 64-byte buffer becomes "OK\r\n"
    // with *length 4, while "OK\r\n" stays as it is.
    char* lf = static_cast<char*>(std::memchr(text, '\n', n));
    if (lf && (lf == text || lf[-1] != '\r')) {
        // Room for the CR is always there: at most size - 1 bytes were read.
        std::memmove(lf + 1, lf, static_cast<size_t>(text + n - lf));
        *lf = '\r';
        *length = n + 1;
    }
    return 1;
}

// Refused with kNotSupported.
int GPIBMedium::PeerName(int, size_t, char*) {
    error_.Set(kverr::kNotSupported, GPIBMediumUnit(), __LINE__);
    return 0;
}
