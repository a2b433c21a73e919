/*
 * Binds linkcore's nine calls from the ordinal table that the library exports. linkcore caches the
 * bound set in a function-local static behind a mutex and binds again on later calls until it
 * succeeds. overrideLinkcore lets a test put its own table in place of the library. OpenEDIDevice
 * fills a config block from a kind and an instance and opens it through whichever api it is
 * passed.
 */
#include "tools/wiretalk/core/LinkcoreBinding.h"

#include "platform/Library.h"

#include <mutex>

namespace wiretalk {

namespace {

LinkcoreApi bindLibrary(std::string* error) {
    LinkcoreApi api;
    void* lib = kvplat::loadLibrary("linkcore.dll");
    if (!lib) {
        *error = "linkcore cannot be loaded: " + kvplat::libraryError();
        return api;
    }
    auto* table = static_cast<const LinkcoreOrdinalTable*>(kvplat::librarySymbol(lib, "linkcoreOrdinals"));
    // entries[8] is the highest entry read, so a table with fewer than 9 entries leaves the api
    // unbound.
    if (!table || table->count < 9) {
        *error = "linkcore has no ordinal table";
        return api;
    }
    // Ordinal n is entries[n - 1].
    api.clearError = reinterpret_cast<decltype(api.clearError)>(table->entries[0]);
    api.clearRcvEDIbuff = reinterpret_cast<decltype(api.clearRcvEDIbuff)>(table->entries[1]);
    api.closeEDI = reinterpret_cast<decltype(api.closeEDI)>(table->entries[2]);
    api.getErrorCode = reinterpret_cast<decltype(api.getErrorCode)>(table->entries[3]);
    api.getErrorString = reinterpret_cast<decltype(api.getErrorString)>(table->entries[4]);
    api.getTimeoutFlag = reinterpret_cast<decltype(api.getTimeoutFlag)>(table->entries[5]);
    api.openEDI = reinterpret_cast<decltype(api.openEDI)>(table->entries[6]);
    api.rcvEDI = reinterpret_cast<decltype(api.rcvEDI)>(table->entries[7]);
    api.sendEDI = reinterpret_cast<decltype(api.sendEDI)>(table->entries[8]);
    // The library stays loaded: its connections live as long as the program.
    return api;
}

}  // namespace

namespace {
const LinkcoreApi* gOverride = nullptr;
}

void overrideLinkcore(const LinkcoreApi* api) { gOverride = api; }

const LinkcoreApi& linkcore(std::string* error) {
    // With an override set, the library is never loaded and no error is reported.
    if (gOverride) {
        if (error) error->clear();
        return *gOverride;
    }
    // Bound once it has been found; a failed attempt is tried again next time.
    static std::mutex mutex;
    static LinkcoreApi api;
    static std::string reason;
    std::lock_guard<std::mutex> lock(mutex);
    // bound() tests only openEDI, which a failed bind leaves null, so the next call tries again.
    // reason is cleared first so an earlier failure message does not outlive a success.
    if (!api.bound()) {
        reason.clear();
        api = bindLibrary(&reason);
    }
    if (error) *error = reason;
    // The reference is to the static itself, so it stays valid, and a later successful bind fills
    // it in place.
    return api;
}

LinkHandle OpenEDIDevice(const LinkcoreApi& api, int32_t kind, int32_t instance) {
    // An unbound api or kind 2 returns handle 0 without calling the library.
    if (!api.openEDI || kind == 2) return 0;
    LinkcoreConfig c{};
    c.kind = kind;
    c.port = instance;
    c.useDelimiter = 0;
    c.settings = 1;
    c.useRaw = 0;
    return api.openEDI(&c);
}

}  // namespace wiretalk
