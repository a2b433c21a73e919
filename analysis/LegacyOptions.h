// Processing options of data files from before the analysis settings
// streams: the option-map entry "Options.1" and the "QuantOpts." and
// "MCOpts." entry families. Read once when such a file is opened, never
// written. The readers gather the values per step; the analysis set hands
// them to its quantitations and melting curves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CzvkFile;
class OptionMap;
class QuantPrefs;
class MCPRefs;

// A flag list: one flag per line (lines end at CR, LF, CR LF or LF CR), true
// when the line begins with "True" (exact case). Answers the flag count.
int32_t parseTrueList(const std::string& text, std::vector<bool>& flags);

// Baseline method of a legacy method code: 0 minimum over the range, 1
// average over the range, 2 global minimum; any other code is taken as the
// global minimum.
int32_t legacyBaselineMethod(int32_t code);

// "Options.1" parsed into map (cleared first): 1 read, 0 absent (map left
// empty), -1 present but unreadable.
int32_t readLegacyOptionMap(CzvkFile& file, OptionMap& map);

// Per plate-read step, in step order.
struct LegacyQuantOptions {
    std::vector<bool> subtractBlanks, subtractBaseline, manualThreshold;
    std::vector<int32_t> methodCode;
    std::vector<float> rangeStart, rangeEnd;  // 1-based reads
    std::vector<float> threshold, snSigma;
    std::vector<std::vector<bool>> includedWells;  // the wells each list has a flag for

    void reset(int32_t steps);
    // Range (made 0-based, truncated toward zero), blank and baseline
    // subtraction and the method of step i into prefs.
    void applyTo(size_t i, QuantPrefs& prefs) const;
};

// Per melting-curve step; only step 0 is ever applied.
struct LegacyMeltOptions {
    std::vector<bool> subtractBlanks, subtractBaseline;
    std::vector<int32_t> methodCode;
    std::vector<float> rangeStart, rangeEnd;  // 1-based temperature points
    std::vector<float> leftPeakThreshold, rightPeakThreshold;

    void reset(int32_t steps);
    void applyTo(size_t i, MCPRefs& prefs) const;
};

// Result codes of the readers: 0 read; the code of the first entry that was
// missing or too short for the step count; 1 for any other failure. Nothing
// is to be applied unless the result is 0.
namespace legacycode {
constexpr int32_t kRead = 0;
constexpr int32_t kFailure = 1;
constexpr int32_t kInit = 2;
constexpr int32_t kSubtractFlags = 3;
constexpr int32_t kBaselineMethod = 4;
constexpr int32_t kRangeStart = 5;
constexpr int32_t kRangeEnd = 6;
constexpr int32_t kThresholds = 7;      // melting curves: left peak thresholds
constexpr int32_t kSNSigmas = 8;        // melting curves: right peak thresholds
constexpr int32_t kManualFlags = 9;
constexpr int32_t kIncludedWells = 10;
}  // namespace legacycode

// steps = number of plate-read steps; map = the parsed "Options.1" or null.
int32_t readLegacyQuantOptions(CzvkFile& file, const OptionMap* map, int32_t steps, LegacyQuantOptions& out);
// steps = number of melting-curve steps; with none, 0 and nothing read.
int32_t readLegacyMeltOptions(CzvkFile& file, const OptionMap* map, int32_t steps, LegacyMeltOptions& out);
