// linkcore as the terminal binds it: the library is loaded from the program
// folder and its calls are taken from its ordinal table, as the terminal
// imports them by ordinal.
#pragma once

#include "linkcore/linkcore.h"

#include <string>

namespace wiretalk {

struct LinkcoreApi {
    void (*clearError)(LinkHandle) = nullptr;
    int32_t (*clearRcvEDIbuff)(LinkHandle) = nullptr;
    int32_t (*closeEDI)(LinkHandle) = nullptr;
    int32_t (*getErrorCode)(LinkHandle) = nullptr;
    void (*getErrorString)(LinkHandle, char*, int32_t) = nullptr;
    int32_t (*getTimeoutFlag)(LinkHandle) = nullptr;
    LinkHandle (*openEDI)(const LinkcoreConfig*) = nullptr;
    int32_t (*rcvEDI)(LinkHandle, char*, int32_t, int32_t, float) = nullptr;
    int32_t (*sendEDI)(LinkHandle, const char*, int32_t, int32_t) = nullptr;

    bool bound() const { return openEDI != nullptr; }
};

// The library of the program folder, bound once for the life of the process;
// an unbound api (every entry null) when it cannot be loaded, with the reason
// in `error`.
const LinkcoreApi& linkcore(std::string* error = nullptr);
// Puts another set of calls in the library's place (tests); null: the library.
void overrideLinkcore(const LinkcoreApi* api);

// Opens a linkcore device of `kind` with port or device index `instance`:
// library defaults for delimiter and message size, settings word 1. Kind 2
// (TCP/IP) needs an address that a connection string cannot give: 0. The
// handle, 0 when the open failed.
LinkHandle OpenEDIDevice(const LinkcoreApi& api, int32_t kind, int32_t instance);

}  // namespace wiretalk
