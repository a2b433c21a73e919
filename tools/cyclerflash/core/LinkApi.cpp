/*
 * Binds the five linkcore calls on first use and passes each wrapper call through to its bound
 * pointer. bind() remembers both outcomes: once bound it returns true at once, and once failed it
 * never tries again. After a failure every wrapper returns 0 without touching the library.
 */
#include "tools/cyclerflash/core/LinkApi.h"

#include "platform/Library.h"

namespace kvcf {

bool LinkApi::bind() {
    if (bound_) return true;
    if (failed_) return false;
    library_ = kvplat::loadLibrary(kLibraryName);
    if (!library_) {
        failed_ = true;
        error_ = kvplat::libraryError();
        return false;
    }
    open_ = reinterpret_cast<decltype(open_)>(kvplat::librarySymbol(library_, "openEDI"));
    close_ = reinterpret_cast<decltype(close_)>(kvplat::librarySymbol(library_, "closeEDI"));
    clear_ = reinterpret_cast<decltype(clear_)>(kvplat::librarySymbol(library_, "clearRcvEDIbuff"));
    send_ = reinterpret_cast<decltype(send_)>(kvplat::librarySymbol(library_, "sendEDI"));
    rcv_ = reinterpret_cast<decltype(rcv_)>(kvplat::librarySymbol(library_, "rcvEDI"));
    // All five calls must resolve. If only some do, the whole binding is marked failed, so no
    // wrapper reaches a partly bound library.
    if (!open_ || !close_ || !clear_ || !send_ || !rcv_) {
        failed_ = true;
        error_ = "a call is missing from the library";
        return false;
    }
    bound_ = true;
    return true;
}

int32_t LinkApi::openEDI(const LinkcoreConfig& config) { return bind() ? open_(&config) : 0; }
int32_t LinkApi::closeEDI(int32_t handle) { return bind() ? close_(handle) : 0; }
int32_t LinkApi::clearRcvEDIbuff(int32_t handle) { return bind() ? clear_(handle) : 0; }
int32_t LinkApi::sendEDI(int32_t handle, const char* data, int32_t length, int32_t wait) {
    return bind() ? send_(handle, data, length, wait) : 0;
}
int32_t LinkApi::rcvEDI(int32_t handle, char* buffer, int32_t size, int32_t wait, float timeout) {
    return bind() ? rcv_(handle, buffer, size, wait, timeout) : 0;
}

}  // namespace kvcf
