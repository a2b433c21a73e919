/*
 * Wraps platform kernel objects and small helpers. A named process mutex is made at construction,
 * or at the first Lock when that failed. A shared memory block is held through an opaque handle
 * that owns one reference to a platform segment; its calls run create or open, then map, unmap and
 * close. One random generator behind one process mutex serves OSUTSeedRandom, OSUTRandom and
 * OSUTUniqueName. Byte, string, library and number helpers round out the file.
 */
#include "communication/utilities/OSUtils.h"
#include "communication/utilities/LibraryRevision.h"

#include "platform/Library.h"
#include "platform/ProcessMutex.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kInvalidHandle = 6;  // the mutex could not be made
constexpr int kNotOwner = 288;     // released by a thread that does not hold it

}  // namespace

// ------------------------------------------------------------- named mutexes

NamedMutex::NamedMutex(const char* name) : name_{}, handle_(nullptr) {
    if (name) {
        std::strncpy(name_, name, sizeof name_ - 1);
        name_[sizeof name_ - 1] = '\0';
    }
    // A failed creation is not reported here: handle_ stays null and Lock tries again.
    auto* m = new kvplat::ProcessMutex(name_);
    if (m->isOpen())
        handle_ = m;
    else
        delete m;
}

NamedMutex::~NamedMutex() { delete static_cast<kvplat::ProcessMutex*>(handle_); }

int NamedMutex::Lock(int timeoutMs) {
    if (!handle_) {
        // Made lazily when it could not be made at construction.
        auto* m = new kvplat::ProcessMutex(name_);
        if (!m->isOpen()) {
            delete m;
            return kInvalidHandle;
        }
        handle_ = m;
    }
    // Every negative timeout is passed as -1, and any result other than the three listed becomes
    // kInvalidHandle.
    switch (static_cast<kvplat::ProcessMutex*>(handle_)->lock(timeoutMs < 0 ? -1 : timeoutMs)) {
    case kvplat::ProcessMutex::Result::Acquired: return kAcquired;
    case kvplat::ProcessMutex::Result::Abandoned: return kAbandoned;
    case kvplat::ProcessMutex::Result::Timeout: return kTimeout;
    default: return kInvalidHandle;
    }
}

int NamedMutex::Unlock() {
    if (!handle_) return kInvalidHandle;
    // Returns 0 on success, or kNotOwner when the platform unlock fails.
    return static_cast<kvplat::ProcessMutex*>(handle_)->unlock() ? 0 : kNotOwner;
}

// ------------------------------------------------------------- shared memory

namespace {

// What an OSUTHandle points to.
struct SharedHandle {
    std::shared_ptr<kvplat::SharedSegment> segment;
};

std::string sharedName(const char* name) { return kvplat::kernelObjectName("shm", name ? name : ""); }

}  // namespace

int OSUTCreateNewSharedMemory(size_t size, const char* name, OSUTHandle* handle) {
    if (handle) *handle = nullptr;
    if (!handle || !name || !*name) return 0;
    bool created = false;
    auto seg = kvplat::SharedSegment::open(sharedName(name), size, kvplat::SharedSegment::Mode::CreateOrOpen,
                                           &created);
    // Returning 0 when the name already existed lets a caller tell that the name is taken; the
    // handle stays null.
    if (!seg || !created) return 0;  // an existing block is let go at once
    *handle = new SharedHandle{std::move(seg)};
    return 1;
}

int OSUTOpenSharedMemory(const char* name, OSUTHandle* handle, size_t size) {
    if (handle) *handle = nullptr;
    if (!handle || !name || !*name) return 0;
    // Unlike the create call, this succeeds whether or not the block existed before.
    auto seg = kvplat::SharedSegment::open(sharedName(name), size, kvplat::SharedSegment::Mode::CreateOrOpen);
    if (!seg) return 0;
    *handle = new SharedHandle{std::move(seg)};
    return 1;
}

int OSUTMapSharedMemory(OSUTHandle handle, void** view) {
    if (view) *view = nullptr;
    auto* h = static_cast<SharedHandle*>(handle);
    if (!h || !view) return 0;
    *view = h->segment->mapView();
    return *view ? 1 : 0;
}

void OSUTUnmapSharedMemory(void* view) {
    if (view) kvplat::SharedSegment::unmapView(view);
}

int OSUTCloseHandle(OSUTHandle handle) {
    // Deleting the handle drops its reference to the segment; mapped views are released separately
    // through OSUTUnmapSharedMemory.
    delete static_cast<SharedHandle*>(handle);
    return 1;
}

// -------------------------------------------------------------- random names

namespace {

// Three linear congruential generators feeding a shuffle table of 97 values.
struct RandomSource {
    // Each generator steps as v = (A*v + C) mod M. mix() gives (x + y/M2)/M1, which lies in [0, 1)
    // because x < M1 and y/M2 < 1.
    static constexpr int64_t M1 = 259200, A1 = 7141, C1 = 54773;
    static constexpr int64_t M2 = 134456, A2 = 8121, C2 = 28411;
    static constexpr int64_t M3 = 243000, A3 = 4561, C3 = 51349;

    int64_t x = 0, y = 0, z = 0;
    double table[97] = {};
    bool seeded = false;

    double mix() const { return (static_cast<double>(x) + static_cast<double>(y) / M2) / M1; }

    void seed(int32_t s) {
        // Negating in 64 bits avoids overflow for the lowest int32 value; seeds s and -s give the
        // same sequence.
        int64_t a = s < 0 ? -static_cast<int64_t>(s) : s;
        x = (C1 + a) % M1;
        x = (A1 * x + C1) % M1;
        y = x % M2;
        x = (A1 * x + C1) % M1;
        z = x % M3;
        // The 97 slots are filled by stepping x and y only; z is set once above and then chooses
        // slots in next().
        for (double& slot : table) {
            x = (A1 * x + C1) % M1;
            y = (A2 * y + C2) % M2;
            slot = mix();
        }
        seeded = true;
    }

    double next() {
        // An unseeded generator behaves as if it had been seeded with 1.
        if (!seeded) seed(1);
        x = (A1 * x + C1) % M1;
        y = (A2 * y + C2) % M2;
        z = (A3 * z + C3) % M3;
        // With z in [0, M3) the index is 0 to 96; for example, z = 121500 gives 97*121500/243000 =
        // 48.
        int64_t j = (97 * z) / M3;
        double value = table[j];
        table[j] = mix();
        return value;
    }
};

std::mutex gRandomMutex;
RandomSource gRandom;
// Only OSUTUniqueName sets this flag, so its first call reseeds from the clock even after
// OSUTSeedRandom.
bool gNamesSeeded = false;

}  // namespace

void OSUTSeedRandom(int32_t seed) {
    std::lock_guard<std::mutex> lock(gRandomMutex);
    gRandom.seed(seed);
}

double OSUTRandom() {
    std::lock_guard<std::mutex> lock(gRandomMutex);
    return gRandom.next();
}

void OSUTUniqueName(char* buffer, int global) {
    int64_t number;
    {
        std::lock_guard<std::mutex> lock(gRandomMutex);
        if (!gNamesSeeded) {
            // Seeded once per process from the clock; the process id is mixed
            // in so programs started in the same millisecond draw apart.
            timeval now;
            gettimeofday(&now, nullptr);
            gRandom.seed(static_cast<int32_t>(now.tv_sec ^ (static_cast<int64_t>(getpid()) << 8)));
            double first = gRandom.next();
            // The second seed joins the first draw scaled by a million, the milliseconds of the
            // clock and the process id modulo 100000 times 1000.
            gRandom.seed(static_cast<int32_t>(first * 1000000.0) + static_cast<int32_t>(now.tv_usec / 1000) +
                         static_cast<int32_t>(getpid() % 100000) * 1000);
            gNamesSeeded = true;
        }
        do {
            // A draw in [0, 1) maps to [100, 2147483648); for example, 0.5 gives 1073741874. The
            // loop draws again for any value above the int32 range.
            number = static_cast<int64_t>(gRandom.next() * 2147483548.0 + 100.0);
        } while (number < 100 || number > 2147483647LL);
    }
    // Written as "Global\<n>", "Local\<n>" or "KV_G_<n>", "KV_L_<n>", with n up to ten digits, so
    // buffer needs at least 18 bytes.
    if (EarlierRevision())
        std::sprintf(buffer, global ? "Global\\%d" : "Local\\%d", static_cast<int>(number));
    else
        std::sprintf(buffer, "KV_%c_%d", global ? 'G' : 'L', static_cast<int>(number));
}

// ------------------------------------------------------------ small helpers

void OSUTReverseBytes(void* buffer, int length) {
    // Other lengths leave the buffer unchanged. Ends are swapped inward, so 01 02 03 04 becomes 04
    // 03 02 01.
    if (!buffer || (length != 2 && length != 4 && length != 8)) return;
    auto* b = static_cast<unsigned char*>(buffer);
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

const unsigned char* OSUTFindBytes(const void* buffer, size_t length, const void* pattern, size_t patternLength) {
    // An empty pattern, or one longer than the buffer, gives null; otherwise the first match is
    // returned.
    if (!buffer || !pattern || patternLength == 0 || patternLength > length) return nullptr;
    const auto* b = static_cast<const unsigned char*>(buffer);
    const auto* p = static_cast<const unsigned char*>(pattern);
    // The bound keeps memcmp inside the buffer, and the first-byte test skips most memcmp calls.
    for (size_t i = 0; i + patternLength <= length; ++i) {
        if (b[i] == p[0] && std::memcmp(b + i, p, patternLength) == 0) return b + i;
    }
    return nullptr;
}

char* OSUTStrCopy(char* destination, const char* text) { return std::strcpy(destination, text); }

void* OSUTLoadLibrary(const char* path) { return path ? kvplat::loadLibrary(path) : nullptr; }

void* OSUTGetProcAddress(void* module, const char* name) {
    return module && name ? kvplat::librarySymbol(module, name) : nullptr;
}

int OSUTFreeLibrary(void* module) { return kvplat::freeLibrary(module) ? 1 : 0; }

std::string OSUTToLower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string OSUTToUpper(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

int OSUTIsNumber(const char* text) {
    // A decimal number as "%lf" reads it, whatever the locale: blanks, a sign,
    // then digits with at most one decimal point, at least one digit.
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    bool digit = false;
    while (*p >= '0' && *p <= '9') {
        ++p;
        digit = true;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            digit = true;
        }
    }
    return digit ? 1 : 0;
}
