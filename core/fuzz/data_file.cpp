// Fuzzes the readers of what a data or master file holds: the run data
// (machine description, status history, plate reads, calibrations), the
// run configuration and dye calibrations, all from one container.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/CRunConfig.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/RunData.h"
#include "testkit/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("data") + ".tad";
    kvfuzz::writeBytes(path, data, size);

    CzvkFile container;
    if (container.open(path.c_str(), 33)) {
        RunData run;
        try {
            run.readFromContainer(container);
        } catch (int) {
        }
        CRunConfig config;
        config.loadFile(container);
        for (const char* prefix : {"", "dye0:", "origdye0:"}) {
            DyeCalibration cal;
            cal.readEntries(container, prefix, true);
        }
        container.close();
    }
    DyeCalibration file;
    file.loadFile(path.c_str(), nullptr, true);
    std::remove(path.c_str());
    return 0;
}
