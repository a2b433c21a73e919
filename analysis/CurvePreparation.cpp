/*
 * Turns a run's processed step data into curves indexed dye, well, read, and carries out the
 * preparation passes that follow loading. Each dye's DyeWellTable decides which wells count as
 * used, blank or passive reference. A null table, or a dye beyond the table list, leaves that
 * dye's rows out of these passes. load or loadStep fills the array first. The separate passes
 * (reference normalisation, blank subtraction, smoothing, baseline, clamp) each modify it in
 * place, while prepareRows does smoothing, baseline and clamp in one sweep per row and hands each
 * finished row to a callback. setStatistics and meanCurve then summarise groups of wells per read.
 */
#include "analysis/CurvePreparation.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/CurveNumerics.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace curveprep {

// A null table or an out-of-range well counts as unused, so every pass that checks this skips it.
bool isUsed(const DyeWellTable* table, int32_t well)
{
    return table && well >= 0 && well < table->cellCount() &&
           table->at(well).contents != DyeWell::Empty;
}

// Wells come back in ascending order; the list is empty for a null table.
std::vector<int32_t> wellsOfKind(const DyeWellTable* table, int32_t kind)
{
    std::vector<int32_t> wells;
    if (!table) return wells;
    const int32_t n = table->cellCount();
    for (int32_t w = 0; w < n; ++w)
        if (int32_t(table->at(w).contents) == kind) wells.push_back(w);
    return wells;
}

// Output dyes follow dyeNames, and each name is looked up through dyeIndex into the entry's first
// axis. Example: dyeNames {A, B}, dyeIndex {B: 0}, an entry of 1 × 96 × 40 and 384 wells give 2 ×
// 384 × 40. Every row of A is zero, B's wells 0–95 are copied and wells 96–383 are zero.
bool load(MultiArray<double>& curves, const MultiArray<double>* entry, const std::vector<std::string>& dyeNames,
          int32_t wells, const std::map<std::string, int32_t>& dyeIndex)
{
    if (!entry || entry->empty() || entry->rank() != 3 || wells <= 0 || dyeNames.empty()) {
        curves.create({0, 0, 0});
        return false;
    }
    const uint32_t reads = entry->extent(2);
    // Every row is written below: copied, or zero where the entry has none.
    curves.shape({uint32_t(dyeNames.size()), uint32_t(wells), reads});
    // With zero reads the array is empty, yet the load still counts as done.
    if (curves.empty()) return true;
    const uint32_t w = std::min(uint32_t(wells), entry->extent(1));
    for (size_t d = 0; d < dyeNames.size(); ++d) {
        const auto it = dyeIndex.find(dyeNames[d]);
        const bool found = it != dyeIndex.end() && it->second >= 0 && uint32_t(it->second) < entry->extent(0);
        for (uint32_t x = 0; x < uint32_t(wells); ++x) {
            double* dst = curves.row(uint32_t(d), x);
            if (found && x < w) {
                const double* src = entry->row(uint32_t(it->second), x);
                std::copy(src, src + reads, dst);
            } else {
                std::fill(dst, dst + reads, 0.0);
            }
        }
    }
    return true;
}

// A missing owner, run or plate, or a step outside the processed stages, all end in load's false
// path with empty curves.
bool loadStep(MultiArray<double>& curves, const AnalSet* owner, int32_t step, const std::vector<std::string>& dyeNames,
              const PlateSet* plate)
{
    const CRun* run = owner ? owner->getRun() : nullptr;
    const MultiArray<double>* entry = nullptr;
    if (run && step >= 0 && size_t(step) < run->processedStage().size())
        entry = &run->processedStage()[size_t(step)];
    // A static empty map so that load gets a valid reference when there is no run.
    static const std::map<std::string, int32_t> noDyes;
    return load(curves, entry, dyeNames, plate ? plate->getWellCount() : 0, run ? run->dyeIndex() : noDyes);
}

// Each reference well is scaled so that its mean matches the average of the dye's reference means.
// Example: means 2 and 4 give factors 1.5 and 0.75. The factor is applied to that well's rows in
// every dye, so a later dye that lists the same well sees the scaled values.
void normalisePassiveReference(MultiArray<double>& curves, const Tables& tables)
{
    const uint32_t dyes = curves.extent(0), reads = curves.extent(2);
    if (curves.empty() || reads == 0) return;
    for (uint32_t d = 0; d < dyes && d < tables.size(); ++d) {
        const std::vector<int32_t> refs = wellsOfKind(tables[d], DyeWell::PassiveRef);
        if (refs.empty()) continue;
        std::vector<double> means;
        double sum = 0.0;
        for (int32_t p : refs) {
            const double* v = curves.row(d, uint32_t(p));
            double m = 0.0;
            for (uint32_t r = 0; r < reads; ++r) m += v[r];
            m /= reads;
            means.push_back(m);
            sum += m;
        }
        const double a = sum / double(refs.size());
        for (size_t i = 0; i < refs.size(); ++i) {
            if (means[i] == 0.0) continue;  // no finite factor
            const double factor = a / means[i];
            for (uint32_t e = 0; e < dyes; ++e) {
                double* v = curves.row(e, uint32_t(refs[i]));
                for (uint32_t r = 0; r < reads; ++r) v[r] *= factor;
            }
        }
    }
}

// Each read gets the average of the dye's blank wells at that read, for example 0.2 and 0.4 give
// 0.3. That average is subtracted from every used well, the blanks included.
void subtractBlanks(MultiArray<double>& curves, const Tables& tables)
{
    const uint32_t dyes = curves.extent(0), wells = curves.extent(1), reads = curves.extent(2);
    if (curves.empty()) return;
    std::vector<double> b(reads);
    for (uint32_t d = 0; d < dyes && d < tables.size(); ++d) {
        const std::vector<int32_t> blanks = wellsOfKind(tables[d], DyeWell::Blank);
        if (blanks.empty()) continue;
        for (uint32_t r = 0; r < reads; ++r) {
            double s = 0.0;
            for (int32_t x : blanks) s += curves.at(d, uint32_t(x), r);
            b[r] = s / double(blanks.size());
        }
        for (uint32_t w = 0; w < wells; ++w) {
            if (!isUsed(tables[d], int32_t(w))) continue;
            double* v = curves.row(d, w);
            for (uint32_t r = 0; r < reads; ++r) v[r] -= b[r];
        }
    }
}

// movingAverage does nothing for widths of 1 or less, hence the +1: smoothing 2 gives a 3-read
// window.
void smooth(MultiArray<double>& curves, const Tables& tables, float smoothing)
{
    if (smoothing == 0.0f || curves.empty()) return;
    const float width = smoothing + 1.0f;
    const uint32_t dyes = curves.extent(0), wells = curves.extent(1), reads = curves.extent(2);
    for (uint32_t d = 0; d < dyes && d < tables.size(); ++d)
        for (uint32_t w = 0; w < wells; ++w)
            if (isUsed(tables[d], int32_t(w))) movingAverage(curves.row(d, w), int32_t(reads), 0, int32_t(reads) - 1, width);
}

// Works in log10 space. Values below 0.001 become -4, and NaN stays NaN. A line fitted over
// trendFitRange's reads is kept when r² ≥ 0.36, that is |r| ≥ 0.6. Otherwise the baseline is flat
// at the lowest log value. The baseline is taken back out of log space, subtracted, and negative
// results are set to 0.
void subtractTrend(double* v, int32_t n)
{
    if (n <= 0) return;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isnan(v[i])) v[i] = v[i] >= 0.001 ? std::log10(v[i]) : -4.0;
    int32_t from = -1, to = -1;
    trendFitRange(v, n, from, to);
    double r = 0.0, slope = 0.0, intercept = 0.0;
    bool accepted = false;
    if (from >= 0) {
        indexRegression(v, from, to, r, slope, intercept);
        accepted = r * r >= 0.36;
    }
    if (!accepted) {
        slope = 0.0;
        intercept = v[0];
        for (int32_t i = 1; i < n; ++i)
            if (v[i] < intercept) intercept = v[i];
    }
    for (int32_t i = 0; i < n; ++i) {
        const double x = std::pow(10.0, v[i]) - std::pow(10.0, slope * i + intercept);
        v[i] = x < 0.0 ? 0.0 : x;
    }
}

// Methods 0, 1 and 2 need first..last inside the series, even method 0, which does not read it.
// Any other method (trend) always applies.
bool baselineApplies(int32_t method, int32_t first, int32_t last, int32_t reads)
{
    const bool ranged = method == 0 || method == 1 || method == 2;
    return !ranged || !(first < 0 || last > reads - 1 || first > last);
}

// Method 0 subtracts the minimum of the whole row, 1 the minimum of first..last, and 2 the mean of
// first..last. The range must already have passed baselineApplies.
void subtractBaselineRow(double* v, int32_t reads, int32_t method, int32_t first, int32_t last)
{
    if (!(method == 0 || method == 1 || method == 2)) {
        subtractTrend(v, reads);
        return;
    }
    double base = 0.0;
    if (method == 0) {
        base = firstMinimum(v, 0, reads - 1);
    } else if (method == 1) {
        base = firstMinimum(v, first, last);
    } else {
        for (int32_t i = first; i <= last; ++i) base += v[i];
        base /= double(last - first + 1);
    }
    for (int32_t i = 0; i < reads; ++i) v[i] -= base;
}

// An invalid range leaves the whole array unchanged rather than skipping rows.
void subtractBaseline(MultiArray<double>& curves, const Tables& tables, int32_t method, int32_t first, int32_t last)
{
    if (curves.empty()) return;
    const uint32_t dyes = curves.extent(0), wells = curves.extent(1);
    const int32_t reads = int32_t(curves.extent(2));
    if (!baselineApplies(method, first, last, reads)) return;
    for (uint32_t d = 0; d < dyes && d < tables.size(); ++d)
        for (uint32_t w = 0; w < wells; ++w)
            if (isUsed(tables[d], int32_t(w))) subtractBaselineRow(curves.row(d, w), reads, method, first, last);
}

// Unlike the separate passes, every row is clamped and handed to each, including unused wells and
// dyes beyond tables; only used rows are smoothed and baseline-corrected. The order is smoothing,
// then baseline, then clamp, then the callback.
void prepareRows(MultiArray<double>& curves, const Tables& tables, float smoothing, bool baseline, int32_t method,
                 int32_t first, int32_t last, const std::function<void(uint32_t dye, uint32_t well, double* row)>& each)
{
    if (curves.empty()) return;
    const uint32_t dyes = curves.extent(0), wells = curves.extent(1), reads = curves.extent(2);
    const float width = smoothing + 1.0f;
    const bool subtract = baseline && baselineApplies(method, first, last, int32_t(reads));
    for (uint32_t d = 0; d < dyes; ++d)
        for (uint32_t w = 0; w < wells; ++w) {
            double* v = curves.row(d, w);
            if (d < tables.size() && isUsed(tables[d], int32_t(w))) {
                if (smoothing != 0.0f) movingAverage(v, int32_t(reads), 0, int32_t(reads) - 1, width);
                if (subtract) subtractBaselineRow(v, int32_t(reads), method, first, last);
            }
            clampSeries(v, reads);
            if (each) each(d, w, v);
        }
}

// Clamps the whole buffer at once; an array with no data is left alone.
void clamp(MultiArray<double>& curves)
{
    if (curves.data()) clampSeries(curves.data(), curves.size());
}

// Limits every value to [0, 10]. Both comparisons are false for NaN, so it passes through.
void clampSeries(double* v, size_t n)
{
    // Written without branches so that the compiler can take several values
    // at once; NaN stays NaN.
    for (size_t i = 0; i < n; ++i) {
        double x = v[i];
        x = x < 0.0 ? 0.0 : x;
        x = x > 10.0 ? 10.0 : x;
        v[i] = x;
    }
}

// For each dye, set and read, the statistics are taken across the set's wells at that read. Wells
// outside the curves are skipped, and a set with no valid wells gets all zeros from seriesStats.
// Every entry starts with valid false.
void setStatistics(MultiArray<SetStats>& out, const MultiArray<double>& curves,
                   const std::vector<std::vector<int32_t>>& setWells)
{
    const uint32_t dyes = curves.extent(0), wells = curves.extent(1), reads = curves.extent(2);
    if (curves.empty()) {
        out.create({dyes, uint32_t(setWells.size()), reads});
        return;
    }
    // Every element is written below.
    out.shape({dyes, uint32_t(setWells.size()), reads});
    if (out.empty()) return;
    std::vector<double> x;
    for (uint32_t d = 0; d < dyes; ++d)
        for (uint32_t k = 0; k < setWells.size(); ++k) {
            SetStats* row = out.row(d, k);
            for (uint32_t r = 0; r < reads; ++r) {
                x.clear();
                for (int32_t w : setWells[k])
                    if (w >= 0 && uint32_t(w) < wells) x.push_back(curves.at(d, uint32_t(w), r));
                SetStats& s = row[r];
                seriesStats(x.data(), int32_t(x.size()), s.mean, s.minimum, s.maximum, s.sd);
                s.valid = false;
            }
        }
}

// A dye or set outside stats gives zeros, one per read.
std::vector<double> meanCurve(const MultiArray<SetStats>& stats, uint32_t dye, uint32_t set)
{
    const uint32_t reads = stats.extent(2);
    std::vector<double> m(reads);
    if (stats.empty() || dye >= stats.extent(0) || set >= stats.extent(1)) return m;
    const SetStats* row = stats.row(dye, set);
    for (uint32_t r = 0; r < reads; ++r) m[r] = row[r].mean;
    return m;
}

}  // namespace curveprep
