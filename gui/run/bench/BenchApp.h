// The window benchmarks (one program) share one offscreen application and
// the two control libraries registered in a registry folder of its own.
#pragma once

#include "controls/framework/Module.h"
#include "testkit/BenchFolder.h"

#include <QApplication>

#include <cstdlib>
#include <string>

namespace kvbench {

inline bool setUpApp() {
    static bool ready = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Removed when the program ends.
        static const TempFolder folder("kvstatusbench");
        if (!folder.ok()) return false;
        setenv("KV_REGISTRY_DIR", folder.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "gui_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        for (const char* library : {"/libwellmap.so", "/libcurvex.so"})
            if (kvctl::registerLibrary(std::string(KV_BIN_DIR) + library, nullptr) != kvctl::S_OK) return false;
        return true;
    }();
    return ready;
}

}  // namespace kvbench
