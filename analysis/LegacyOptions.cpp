/*
 * Reads the processing options of old data files. Whole entries are fetched by name, flag lists
 * are parsed line by line, reals are decoded little-endian, and integers go through the file's
 * integer reader; the values are gathered per step into LegacyQuantOptions or LegacyMeltOptions.
 * When a parsed "Options.1" map is given, its single set of values is copied into every step and
 * the subtraction, method and range entries are not read. The init entry decides whether any
 * further entries are read. applyTo then turns one step into a QuantPrefs or MCPRefs, making the
 * 1-based range 0-based and the legacy code a baseline method.
 */
#include "analysis/LegacyOptions.h"

#include "analysis/MCPRefs.h"
#include "analysis/QuantPrefs.h"
#include "core/CzvkFile.h"
#include "core/OptionMap.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The whole entry as bytes; false when it is absent or cannot be read.
bool readWhole(CzvkFile& file, const char* name, std::string& out)
{
    // A negative size means the entry is absent; a size of 0 succeeds with an empty string and
    // reads nothing.
    const int32_t size = file.entrySize(name);
    if (size < 0) return false;
    out.assign(size_t(size), '\0');
    return size == 0 || file.readEntry(name, out.data(), size);
}

// Text up to the first NUL.
std::string textOf(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

bool isTrueText(const std::string& text) { return strcasecmp(text.c_str(), "true") == 0; }

// A flag list with at least n flags.
bool readFlags(CzvkFile& file, const char* name, int32_t n, std::vector<bool>& out)
{
    std::string bytes;
    if (!readWhole(file, name, bytes)) return false;
    std::vector<bool> flags;
    // Fewer lines than steps is a failure; any extra flags are dropped, so the list holds exactly
    // n flags.
    if (parseTrueList(textOf(bytes), flags) < n) return false;
    flags.resize(size_t(n));
    out = flags;
    return true;
}

// n little-endian 32-bit reals.
bool readReals(CzvkFile& file, const char* name, int32_t n, std::vector<float>& out)
{
    std::string bytes;
    // out is indexed, not appended to, so it must already hold n entries, as reset leaves it.
    if (!readWhole(file, name, bytes) || bytes.size() < size_t(n) * 4) return false;
    for (int32_t i = 0; i < n; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i;
        // The bytes are put together explicitly, so the value does not depend on the host's byte
        // order.
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float v;
        std::memcpy(&v, &bits, 4);
        out[size_t(i)] = v;
    }
    return true;
}

// n big-endian 32-bit integers.
bool readInts(CzvkFile& file, const char* name, int32_t n, std::vector<int32_t>& out)
{
    const int32_t size = file.entrySize(name);
    if (size < 0 || size_t(size) < size_t(n) * 4) return false;
    // With no steps nothing is read, but the entry must still exist.
    return n == 0 || file.ReadInts(name, out.data(), n);
}

// The init entry of a family: absent counts as "true". 1 true, 0 not true,
// -1 present but unreadable.
int32_t readInit(CzvkFile& file, const char* name)
{
    // An absent entry counts as true. Reading goes on only when the entry is present but could not
    // be read, or when it holds anything other than "true" in any letter case.
    if (file.entrySize(name) < 0) return 1;
    std::string bytes;
    if (!readWhole(file, name, bytes)) return -1;
    return isTrueText(textOf(bytes)) ? 1 : 0;
}

bool mapFlag(const OptionMap& map, const char* key)
{
    std::string v;
    map.getString(key, v);
    return isTrueText(v);
}

float mapReal(const OptionMap& map, const char* key)
{
    float v = 0.0f;
    map.getFloat(key, v);
    return v;
}

// A 1-based real read position made 0-based and truncated toward zero; a
// value no 32-bit index can hold saturates (NaN gives 0).
int32_t zeroBased(float oneBased)
{
    // For example, 1.0 gives 0, 5.7 gives trunc(4.7) = 4 and 0.5 gives trunc(-0.5), which is 0.
    const double v = std::trunc(double(oneBased) - 1.0);
    if (std::isnan(v)) return 0;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(v);
}

}  // namespace

int32_t parseTrueList(const std::string& text, std::vector<bool>& flags)
{
    flags.clear();
    size_t pos = 0;
    const size_t end = text.size();
    while (pos < end) {
        size_t eol = pos;
        while (eol < end && text[eol] != '\r' && text[eol] != '\n') ++eol;
        // Only a line's first four characters are compared, so "Truex" also gives true. A shorter
        // line fails because the compared text would then include a line end or run short.
        flags.push_back(text.compare(pos, 4, "True") == 0 && eol - pos >= 4);
        pos = eol;
        if (pos < end) {
            const char first = text[pos++];
            // Two different line-end characters in a row make one break, but two equal ones do
            // not: "True\n\nTrue" gives true, false, true. A final line end adds no flag.
            if (pos < end && (text[pos] == '\r' || text[pos] == '\n') && text[pos] != first) ++pos;
        }
    }
    return int32_t(flags.size());
}

int32_t legacyBaselineMethod(int32_t code)
{
    switch (code) {
    case 0:
        return 1;  // minimum over the range
    case 1:
        return 2;  // average over the range
    default:
        return 0;  // 2: global minimum; codes never written: the same
    }
}

int32_t readLegacyOptionMap(CzvkFile& file, OptionMap& map)
{
    map.clear();
    // An absent entry answers 0 and leaves the map empty, as cleared above.
    if (file.entrySize("Options.1") < 0) return 0;
    std::string bytes;
    if (!readWhole(file, "Options.1", bytes)) return -1;
    map.parseText(textOf(bytes).c_str(), true);
    return 1;
}

void LegacyQuantOptions::reset(int32_t steps)
{
    // A negative step count gives empty lists.
    const size_t n = steps > 0 ? size_t(steps) : 0;
    subtractBlanks.assign(n, false);
    subtractBaseline.assign(n, false);
    manualThreshold.assign(n, false);
    methodCode.assign(n, 0);
    rangeStart.assign(n, 0.0f);
    rangeEnd.assign(n, 0.0f);
    threshold.assign(n, 0.0f);
    snSigma.assign(n, 0.0f);
    includedWells.assign(n, {});
}

void LegacyQuantOptions::applyTo(size_t i, QuantPrefs& prefs) const
{
    // i must be below the step count given to reset. Thresholds, noise sigmas, manual flags and
    // included wells are not applied here.
    prefs.setAvgCycleFirst(zeroBased(rangeStart[i]));
    prefs.setAvgCycleLast(zeroBased(rangeEnd[i]));
    prefs.setSubtractBlanks(subtractBlanks[i]);
    prefs.setSubtractBaseline(subtractBaseline[i]);
    prefs.setBaselineMethod(legacyBaselineMethod(methodCode[i]));
}

void LegacyMeltOptions::reset(int32_t steps)
{
    const size_t n = steps > 0 ? size_t(steps) : 0;
    subtractBlanks.assign(n, false);
    subtractBaseline.assign(n, false);
    methodCode.assign(n, 0);
    rangeStart.assign(n, 0.0f);
    rangeEnd.assign(n, 0.0f);
    leftPeakThreshold.assign(n, 0.0f);
    rightPeakThreshold.assign(n, 0.0f);
}

void LegacyMeltOptions::applyTo(size_t i, MCPRefs& prefs) const
{
    prefs.setAvgTempFirst(zeroBased(rangeStart[i]));
    prefs.setAvgTempLast(zeroBased(rangeEnd[i]));
    prefs.setSubtractBlanks(subtractBlanks[i]);
    prefs.setSubtractBaseline(subtractBaseline[i]);
    prefs.setBaselineMethod(legacyBaselineMethod(methodCode[i]));
}

int32_t readLegacyQuantOptions(CzvkFile& file, const OptionMap* map, int32_t steps, LegacyQuantOptions& out)
{
    using namespace legacycode;
    try {
        out.reset(steps);
        // The lists stay sized by steps, but every later read uses n, which is 0 for a negative
        // count. With 0 steps the entries must still be present for the result to be kRead.
        const int32_t n = steps > 0 ? steps : 0;
        if (map) {
            // The old map holds one set of values, taken for every step.
            for (size_t i = 0; i < size_t(n); ++i) {
                out.subtractBlanks[i] = mapFlag(*map, "Q1SubBlanks");
                out.subtractBaseline[i] = mapFlag(*map, "Q1SubBase");
                out.rangeStart[i] = mapReal(*map, "Q1sbCycA");
                out.rangeEnd[i] = mapReal(*map, "Q1sbCycB");
                // The flag chooses code 1 (average) or 2 (global minimum), which
                // legacyBaselineMethod maps to methods 2 and 0.
                out.methodCode[i] = mapFlag(*map, "Q1sbAvg") ? 1 : 2;
                out.manualThreshold[i] = mapFlag(*map, "ThreshMan");
                out.threshold[i] = mapReal(*map, "tmVal");
                out.snSigma[i] = mapReal(*map, "tsnSig");
            }
        }
        // Init is checked after the map values are stored, so an init other than "true" answers
        // kRead with the map values, or with the zeros from reset when there is no map.
        const int32_t init = readInit(file, "QuantOpts.Init.1");
        if (init < 0) return kInit;
        if (init == 0) return kRead;
        if (!map) {
            if (!readFlags(file, "QuantOpts.SubtractBlanks.1", n, out.subtractBlanks)) return kSubtractFlags;
            if (!readFlags(file, "QuantOpts.SubtractBaseline.1", n, out.subtractBaseline)) return kSubtractFlags;
            if (!readInts(file, "QuantOpts.BaselineMethod.1", n, out.methodCode)) return kBaselineMethod;
            if (!readReals(file, "QuantOpts.Baseline1.1", n, out.rangeStart)) return kRangeStart;
            if (!readReals(file, "QuantOpts.Baseline2.1", n, out.rangeEnd)) return kRangeEnd;
        }
        if (!readReals(file, "QuantOpts.Thresholds.1", n, out.threshold)) return kThresholds;
        if (!readReals(file, "QuantOpts.SNSigmas.1", n, out.snSigma)) return kSNSigmas;
        if (!readFlags(file, "QuantOpts.isManSet.1", n, out.manualThreshold)) return kManualFlags;
        // Each step has its own entry, named with the step number. Its flag count is not checked
        // against any well count, and a shorter list is accepted.
        for (int32_t i = 0; i < n; ++i) {
            const std::string name = "QuantOpts.ctrlWellArch." + std::to_string(i) + ".1";
            std::string bytes;
            if (!readWhole(file, name.c_str(), bytes)) return kIncludedWells;
            std::vector<bool> flags;
            parseTrueList(textOf(bytes), flags);
            out.includedWells[size_t(i)] = flags;
        }
        return kRead;
    } catch (...) {
        return kFailure;
    }
}

int32_t readLegacyMeltOptions(CzvkFile& file, const OptionMap* map, int32_t steps, LegacyMeltOptions& out)
{
    using namespace legacycode;
    try {
        out.reset(steps);
        // Unlike the quantitation reader, zero steps ends here, before the init entry is looked
        // at.
        if (steps <= 0) return kRead;
        const int32_t n = steps;
        if (map) {
            for (size_t i = 0; i < size_t(n); ++i) {
                out.subtractBlanks[i] = mapFlag(*map, "MC1SubBlanks");
                out.subtractBaseline[i] = mapFlag(*map, "MC1SubBase");
                out.rangeStart[i] = mapReal(*map, "MC1sbTempA");
                out.rangeEnd[i] = mapReal(*map, "MC1sbTempB");
                out.methodCode[i] = mapFlag(*map, "MC1sbAvg") ? 1 : 2;
            }
        }
        const int32_t init = readInit(file, "MCOpts.Init.1");
        if (init < 0) return kInit;
        if (init == 0) return kRead;
        if (!map) {
            if (!readFlags(file, "MCOpts.SubtractBlanks.1", n, out.subtractBlanks)) return kSubtractFlags;
            if (!readFlags(file, "MCOpts.SubtractBaseline.1", n, out.subtractBaseline)) return kSubtractFlags;
            if (!readInts(file, "MCOpts.BaselineMethod.1", n, out.methodCode)) return kBaselineMethod;
            if (!readReals(file, "MCOpts.Baseline1.1", n, out.rangeStart)) return kRangeStart;
            if (!readReals(file, "MCOpts.Baseline2.1", n, out.rangeEnd)) return kRangeEnd;
        }
        if (!readReals(file, "MCOpts.LPeakThreshold.1", n, out.leftPeakThreshold)) return kThresholds;
        if (!readReals(file, "MCOpts.RPeakThreshold.1", n, out.rightPeakThreshold)) return kSNSigmas;
        return kRead;
    } catch (...) {
        return kFailure;
    }
}
