// The window benchmarks (one program) share one offscreen application and
// the two control libraries registered in a registry folder of its own, and
// the synthetic run of a 384-well plate.
#pragma once

#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "analysis/tests/support/SyntheticRun.h"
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

// The synthetic run of a 384-well plate (16 x 24) with one dye, FAM, and
// `cycles` cycles.
inline kvrunkit::SyntheticRunSpec plate384(int cycles) {
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 16;
    spec.columns = 24;
    spec.colours = 1;
    spec.dyes = {{"FAM", {1.0}}};
    spec.cycles = cycles;
    return spec;
}

// A new run of plate384(cycles), rebuilt and analysed: the analysis's
// result (0 when analysed).
inline int syntheticRun384(CoreInterface& core, int cycles) {
    core.newRun();
    kvrunkit::SyntheticRun(plate384(cycles)).fill(*core.getRun());
    core.getRun()->rebuild();
    return core.getRun()->reanalyze();
}

}  // namespace kvbench
