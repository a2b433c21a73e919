// Test support: the build's two control libraries registered in the test's
// registry store (KV_REGISTRY_DIR, which the offscreen fixture points into
// its temporary folder), as the installer registers them.
#pragma once

#include "controls/framework/Module.h"

#include <string>

namespace kvguitest {

inline bool registerControls(std::string* error = nullptr) {
    for (const char* library : {"/libwellmap.so", "/libcurvex.so"}) {
        if (kvctl::registerLibrary(std::string(KV_BIN_DIR) + library, error) != kvctl::S_OK) return false;
    }
    return true;
}

}  // namespace kvguitest
