// Keys of the processing options of plate-read and melting-curve steps as
// they are kept in option maps, and the rules shared by both records.
#pragma once

#include <cstdint>

class OptionMap;

namespace optkey {
// Plate-read steps: baseline range, 1-based.
constexpr const char* kQSubAvgCycle0 = "QSubAvgCycle0";
constexpr const char* kQSubAvgCycle1 = "QSubAvgCycle1";
// Melting-curve steps: baseline range, 1-based.
constexpr const char* kMCSubAvgTemp0 = "MCSubAvgTemp0";
constexpr const char* kMCSubAvgTemp1 = "MCSubAvgTemp1";
// Both: blank subtraction and the baseline method, at most one of the four
// method keys true (none with baseline subtraction off).
constexpr const char* kSubBlanks = "SubBlanks";
constexpr const char* kSubAvg = "SubAvg";                    // method 2, average over the range
constexpr const char* kSubGlobalMin = "SubGlobalMin";        // method 0, global minimum
constexpr const char* kSubLowSig = "SubLowSig";              // method 1, minimum over the range
constexpr const char* kSubExtrapolated = "SubExtrapolated";  // method 3, trend
// Plate-read steps only.
constexpr const char* kTrimPreAmpData = "TrimPreAmpData";
constexpr const char* kTrimCycles = "TrimCycles";
}  // namespace optkey

// Baseline methods of the option records.
enum BaselineMethod : int32_t {
    kBaselineGlobalMin = 0,
    kBaselineMinInRange = 1,
    kBaselineAverageInRange = 2,
    kBaselineTrend = 3,
};

// Writes the four method keys: method m is true, the others false; m = -1
// (subtraction off) makes all four false.
void writeBaselineMethodKeys(OptionMap& map, int32_t m);
// Reads the four method keys back into the method and the subtraction flag;
// a missing key or a value other than "TRUE" counts as false.
void readBaselineMethodKeys(const OptionMap& map, int32_t& method, bool& subtract);
// A boolean key read as the records take it: "TRUE" true, anything else false.
bool optionFlag(const OptionMap& map, const char* key);

// Brings a map of the first processing-options layout to the present one
// before it is applied: the melting-curve range keys were 0-based then, and
// a map without a readable "SubGlobalMin" meant the global minimum.
void upgradeVersion1Map(OptionMap& map);

// v + 1 and v - 1 without overflow (values wrap as the 32-bit words do).
inline int32_t plusOne(int32_t v) { return int32_t(uint32_t(v) + 1u); }
inline int32_t minusOne(int32_t v) { return int32_t(uint32_t(v) - 1u); }
