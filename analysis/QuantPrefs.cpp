/*
 * Moves a quantitation's processing options to and from an option map, turning the stored 0-based
 * baseline range into the map's 1-based keys.
 */
#include "analysis/QuantPrefs.h"

#include "analysis/OptionKeys.h"
#include "core/OptionMap.h"

void QuantPrefs::writeOptions(OptionMap& map) const
{
    // A method of -1 makes writeBaselineMethodKeys set all four flags false.
    const int32_t m = subtractBaseline_ ? baselineMethod_ : -1;
    // The range is kept 0-based and written 1-based: reads 0 to 9 go out as 1 and 10.
    map.setInt(optkey::kQSubAvgCycle0, plusOne(avgCycleFirst_));
    map.setInt(optkey::kQSubAvgCycle1, plusOne(avgCycleLast_));
    map.setBool(optkey::kSubBlanks, subtractBlanks_);
    writeBaselineMethodKeys(map, m);
    map.setBool(optkey::kTrimPreAmpData, trimPreAmpData_);
    map.setFloat(optkey::kTrimCycles, trimCycles_);
}

void QuantPrefs::applyOptions(const OptionMap& map)
{
    subtractBlanks_ = optionFlag(map, optkey::kSubBlanks);
    int32_t v = 0;
    map.getInt(optkey::kQSubAvgCycle0, v);
    // Undoes the 1-based offset: a key value of 1 gives read 0.
    avgCycleFirst_ = minusOne(v);
    map.getInt(optkey::kQSubAvgCycle1, v);
    avgCycleLast_ = minusOne(v);
    trimPreAmpData_ = optionFlag(map, optkey::kTrimPreAmpData);
    map.getFloat(optkey::kTrimCycles, trimCycles_);
    readBaselineMethodKeys(map, baselineMethod_, subtractBaseline_);
}
