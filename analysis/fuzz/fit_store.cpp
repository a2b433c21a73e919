// Fuzzes the readers of the analysis streams a data file holds: the fit
// store ("CurveFit") and the analysis sets ("WellSets").
#include <cstddef>
#include <cstdint>

#include "analysis/CRun.h"
#include "analysis/CurveFitStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CurveFitStore store;
        size_t consumed = 0;
        try {
            store.deserialize(data, size, consumed);
        } catch (int) {
        }
        if (consumed > size) __builtin_trap();
    }
    {
        CRun run;
        try {
            run.deserializeAnalSets(data, size);
        } catch (int) {
        }
    }
    return 0;
}
