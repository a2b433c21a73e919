/*
 * Writes and reads the four baseline-method flags of an option map and brings first-layout maps up
 * to date; the plate-read and the melting-curve option records both go through these helpers.
 */
#include "analysis/OptionKeys.h"

#include "core/OptionMap.h"

void writeBaselineMethodKeys(OptionMap& map, int32_t m)
{
    map.setBool(optkey::kSubAvg, m == kBaselineAverageInRange);
    map.setBool(optkey::kSubGlobalMin, m == kBaselineGlobalMin);
    map.setBool(optkey::kSubLowSig, m == kBaselineMinInRange);
    map.setBool(optkey::kSubExtrapolated, m == kBaselineTrend);
}

bool optionFlag(const OptionMap& map, const char* key)
{
    bool value = false;
    map.getBool(key, value);
    return value;
}

void readBaselineMethodKeys(const OptionMap& map, int32_t& method, bool& subtract)
{
    const bool low = optionFlag(map, optkey::kSubLowSig);
    const bool average = optionFlag(map, optkey::kSubAvg);
    const bool global = optionFlag(map, optkey::kSubGlobalMin);
    const bool trend = optionFlag(map, optkey::kSubExtrapolated);
    // Average wins over every other flag, and range minimum wins only when global minimum is off:
    // with both SubLowSig and SubGlobalMin true, the method is 0, and with no flag true it is also
    // 0.
    if (average)
        method = kBaselineAverageInRange;
    else if (low && !global)
        method = kBaselineMinInRange;
    else if (global)
        method = kBaselineGlobalMin;
    else if (trend)
        method = kBaselineTrend;
    else
        method = kBaselineGlobalMin;
    // Subtraction is on as soon as any one of the four flags is true.
    subtract = average || low || global || trend;
}

void upgradeVersion1Map(OptionMap& map)
{
    // The range keys move from 0-based to 1-based here: a stored 4 becomes 5.
    for (const char* key : {optkey::kMCSubAvgTemp0, optkey::kMCSubAvgTemp1}) {
        int32_t v = 0;
        if (map.getInt(key, v)) map.setInt(key, plusOne(v));
    }
    bool global = false;
    // The default is written only when reading the key fails, so an existing value stays.
    if (!map.getBool(optkey::kSubGlobalMin, global)) map.setBool(optkey::kSubGlobalMin, true);
}
