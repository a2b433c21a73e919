/*
 * Moves one melting-curve step's options to and from an option map. The 0-based range is written
 * through plusOne and read back through minusOne, and the method goes through the shared
 * baseline-method keys, with -1 standing for no subtraction.
 */
#include "analysis/MCPRefs.h"

#include "analysis/OptionKeys.h"
#include "core/OptionMap.h"

void MCPRefs::writeOptions(OptionMap& map) const
{
    // The -1 carries the off state in the method keys; applyOptions gets both the method and the
    // subtraction flag back from them.
    const int32_t m = subtractBaseline_ ? baselineMethod_ : -1;
    map.setInt(optkey::kMCSubAvgTemp0, plusOne(avgTempFirst_));
    map.setInt(optkey::kMCSubAvgTemp1, plusOne(avgTempLast_));
    map.setBool(optkey::kSubBlanks, subtractBlanks_);
    writeBaselineMethodKeys(map, m);
}

void MCPRefs::applyOptions(const OptionMap& map)
{
    subtractBlanks_ = optionFlag(map, optkey::kSubBlanks);
    int32_t v = 0;
    map.getInt(optkey::kMCSubAvgTemp0, v);
    avgTempFirst_ = minusOne(v);
    map.getInt(optkey::kMCSubAvgTemp1, v);
    avgTempLast_ = minusOne(v);
    readBaselineMethodKeys(map, baselineMethod_, subtractBaseline_);
}
