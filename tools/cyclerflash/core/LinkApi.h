// The five linkcore calls cyclerflash makes, bound by name from the library
// file at the first call (no link-time import). When the library cannot be
// loaded the calls answer 0 and failed() tells why.
#pragma once

#include <cstdint>
#include <string>

#include "linkcore/linkcore.h"

namespace kvcf {

class LinkApi {
public:
    // The library as loadLibrary names it (taken from the program folder).
    static constexpr const char* kLibraryName = "linkcore.dll";

    // Binds the calls if not done yet; false when the library or one of the
    // calls is missing (the reason in error()).
    bool bind();
    bool bound() const { return bound_; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    int32_t openEDI(const LinkcoreConfig& config);
    int32_t closeEDI(int32_t handle);
    int32_t clearRcvEDIbuff(int32_t handle);
    int32_t sendEDI(int32_t handle, const char* data, int32_t length, int32_t wait);
    int32_t rcvEDI(int32_t handle, char* buffer, int32_t size, int32_t wait, float timeout);

private:
    bool bound_ = false;
    bool failed_ = false;
    std::string error_;
    void* library_ = nullptr;
    int32_t (*open_)(const LinkcoreConfig*) = nullptr;
    int32_t (*close_)(int32_t) = nullptr;
    int32_t (*clear_)(int32_t) = nullptr;
    int32_t (*send_)(int32_t, const char*, int32_t, int32_t) = nullptr;
    int32_t (*rcv_)(int32_t, char*, int32_t, int32_t, float) = nullptr;
};

}  // namespace kvcf
