// The preparation both the quantitation and the melting-curve analyses give
// their fluorescence curves before results are computed. Curves are held dye
// x well x read; dye d is the analysis's d-th dye record, and tables[d] is
// that dye's table on the analysis set's plate (null when the plate lacks
// the dye, which then counts as used in no well).
#pragma once

#include "analysis/AnalysisBase.h"
#include "analysis/MultiArray.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class AnalSet;
class DyeWellTable;
class PlateSet;

namespace curveprep {

using Tables = std::vector<const DyeWellTable*>;

// Whether the dye of the table is used in the well (kind not 0).
bool isUsed(const DyeWellTable* table, int32_t well);
// The table's wells of one kind, ascending.
std::vector<int32_t> wellsOfKind(const DyeWellTable* table, int32_t kind);

// Curves of tables.size() dyes x wells x the entry's reads, copied from the
// processed-stage entry through the run's dye index. An absent or empty
// entry gives empty curves (answers false).
bool load(MultiArray<double>& curves, const MultiArray<double>* entry, const std::vector<std::string>& dyeNames,
          int32_t wells, const std::map<std::string, int32_t>& dyeIndex);
// load() from the processed stage of the step of the owner's run, for the
// plate's wells; without an owner, run or such a step the curves are empty.
bool loadStep(MultiArray<double>& curves, const AnalSet* owner, int32_t step, const std::vector<std::string>& dyeNames,
              const PlateSet* plate);

// Each passive-reference well of a dye scaled, in every dye, by the mean of
// those wells' means over its own mean. A well whose mean is 0 cannot be
// scaled and is left as it is.
void normalisePassiveReference(MultiArray<double>& curves, const Tables& tables);
// Read by read, the mean of a dye's blank wells taken off every well that
// uses the dye (blanks included).
void subtractBlanks(MultiArray<double>& curves, const Tables& tables);
// Moving average of width smoothing + 1 over every used well; nothing for a
// setting of exactly 0.
void smooth(MultiArray<double>& curves, const Tables& tables, float smoothing);
// Baseline subtraction by method (0 global minimum, 1 minimum over
// first..last, 2 mean over first..last, other: trend line of the log
// curve). For methods 0 to 2 a range outside the reads, or reversed, ends
// the step before the dye whose wells would be visited.
void subtractBaseline(MultiArray<double>& curves, const Tables& tables, int32_t method, int32_t first, int32_t last);
// The trend baseline of one series of n reads, in place.
void subtractTrend(double* v, int32_t n);
// Every value into [0, 10].
// The per-curve steps after blank subtraction, curve by curve while the
// curve is at hand: smoothing and (with baseline set) baseline subtraction
// of the used wells' curves as smooth and subtractBaseline do them, then
// clamping of every curve as clamp does, then each(dye, well, curve).
void prepareRows(MultiArray<double>& curves, const Tables& tables, float smoothing, bool baseline, int32_t method,
                 int32_t first, int32_t last, const std::function<void(uint32_t dye, uint32_t well, double* row)>& each);
bool baselineApplies(int32_t method, int32_t first, int32_t last, int32_t reads);
void subtractBaselineRow(double* v, int32_t reads, int32_t method, int32_t first, int32_t last);
void clamp(MultiArray<double>& curves);
// The same for one series of n values.
void clampSeries(double* v, size_t n);
// Per dye, set and read: statistics of the values over the set's wells.
void setStatistics(MultiArray<SetStats>& out, const MultiArray<double>& curves,
                   const std::vector<std::vector<int32_t>>& setWells);
// The mean curve of one dye and set.
std::vector<double> meanCurve(const MultiArray<SetStats>& stats, uint32_t dye, uint32_t set);

}  // namespace curveprep
