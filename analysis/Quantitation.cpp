/*
 * Runs the quantitation analysis of one plate-read step. load fills curves_ as a dye × well × read
 * array and fixes the sorted well-set list, and prepareCurves processes the curves and averages
 * them per set into setCurves_. Then, per dye, the compute steps fill each QuantDye record. They
 * must run in analyze's order because each one reads results the earlier ones stored: C(t) needs
 * the threshold, the line needs C(t)s, quantities need the line, and the deltas need the
 * calibrator set's C(t). A record's set entry k always means wellSetNames_[k], so that list ties
 * the records, setCurves_ and the plate together.
 */
#include "analysis/Quantitation.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/CurveNumerics.h"
#include "analysis/DyeRecords.h"
#include "numerics/NumericRoutines.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The plate's well-set names in key order.
std::vector<std::string> quantitationSortedWellSetNames(const PlateSet& plate)
{
    std::vector<std::string> names = plate.getWellSetNames();
    // Sorting makes index k name the same set in every record and in setCurves_, whatever order
    // the plate hands the names back in.
    std::sort(names.begin(), names.end());
    return names;
}

// A missing table or an out-of-range well reads as Empty, so callers can pass any well number
// without checking it first.
int32_t kindOf(const DyeWellTable* table, int32_t well)
{
    if (!table || well < 0 || well >= table->cellCount()) return DyeWell::Empty;
    return int32_t(table->at(well).contents);
}

// A missing table or an out-of-range well reads as amount 0, which standardPoints treats as no
// standard.
float quantityOf(const DyeWellTable* table, int32_t well)
{
    if (!table || well < 0 || well >= table->cellCount()) return 0.0f;
    return table->at(well).quantity;
}

// seriesStats is still called with a count of 0 on empty input, but the result is marked valid
// only when at least one value went in.
void statsOf(const std::vector<double>& x, SetStats& s)
{
    seriesStats(x.data(), int32_t(x.size()), s.mean, s.minimum, s.maximum, s.sd);
    s.valid = !x.empty();
}

// Statistics of the valid results value(w) over the dye's wells of a well
// set, wells from W on left out; none without a plate.
template <class Value>
SetStats wellSetStats(PlateSet* p, const std::string& dye, const std::string& set, int32_t W, Value value)
{
    std::vector<double> x;
    if (p)
        for (int32_t w : p->getWellSetDyeWells(dye, set)) {
            // Plate wells numbered at or past W are skipped, so value is only asked for wells
            // 0..W-1.
            if (w >= W) continue;
            const auto r = value(w);
            if (r.valid) x.push_back(r.value);
        }
    SetStats s;
    statsOf(x, s);
    return s;
}

// Per-read amplification factor of a curve at a C(t): the read after the
// crossing over the read before it. A C(t) on the last read has no read
// after it and gives no factor.
ResultValue efficiencyAt(const double* curve, int32_t reads, const ResultValue& ct)
{
    // An invalid, negative or NaN C(t) yields factor 0, and the result carries the C(t)'s own
    // flag.
    if (!ct.valid || !(ct.value >= 0.0)) return {ct.valid, 0.0};
    const double whole = std::floor(ct.value);
    // With 40 reads, a C(t) of 38.6 uses reads 38 and 39; a C(t) of 39.2 would need read 40, so it
    // gives no factor.
    if (whole + 1.0 >= double(reads)) return {false, 0.0};
    const int32_t i = int32_t(whole);
    // A zero read before the crossing gives factor 0 instead of a division by zero.
    return {true, curve[i] == 0.0 ? 0.0 : curve[i + 1] / curve[i]};
}

}  // namespace

// The empty array makes the read and well counts 0 until load runs, so analyze stops early before
// any curves exist.
Quantitation::Quantitation() : AnalysisBase(kQuantitation) { curves_.create({0, 0, 0}); }

Quantitation::~Quantitation() = default;

// Null without an owner; every step below copes with a null plate.
PlateSet* Quantitation::plate() const { return owner_ ? &owner_->getPlateSet() : nullptr; }

curveprep::Tables Quantitation::tables() const
{
    curveprep::Tables t;
    const PlateSet* p = plate();
    // Indexed like dyes_, so t[d] goes with record d; the entry is null when there is no plate or
    // the plate has no table for that dye.
    for (const auto& d : dyes_) t.push_back(p ? p->findTable(d->getName()) : nullptr);
    return t;
}

void Quantitation::setUpDyes()
{
    PlateSet* p = plate();
    if (!p) return;
    for (const std::string& name : p->dyeNames()) addDye(name);
    calibratorSet_.clear();
    // The calibrator is the first set of type 2 in sorted-name order; it stays empty if the plate
    // has none.
    for (const std::string& name : quantitationSortedWellSetNames(*p)) {
        const WellSet* s = p->findWellSet(name);
        if (s && s->getType() == 2) {
            calibratorSet_ = name;
            break;
        }
    }
    // The curves are dropped, so load must run again before any results can be computed.
    curves_.create({0, 0, 0});
}

QuantDye* Quantitation::addDye(const std::string& name)
{
    // No check for an existing name is made here; resync calls this only for names getDye does not
    // find.
    auto dye = dyerecords::make<QuantDye>(name, plate());
    dyes_.push_back(std::move(dye));
    // The record is held by unique_ptr, so this pointer stays valid when dyes_ grows and is lost
    // only when the record is removed.
    return dyes_.back().get();
}

void Quantitation::removeDye(const std::string& name)
{
    dyerecords::remove(dyes_, name);
}

void Quantitation::resync()
{
    PlateSet* p = plate();
    if (!p) return;
    const std::vector<std::string>& plateDyes = p->dyeNames();
    // Records whose dye is no longer on the plate are dropped first.
    dyerecords::keepOnly(dyes_, plateDyes);

    const std::vector<std::string> sets = quantitationSortedWellSetNames(*p);
    for (auto& dye : dyes_) {
        // Inclusion flags are remembered by set name, using the old wellSetNames_ from the last
        // load, because indices shift when sets come and go. For example, with old sets [A,B,C]
        // where C is excluded and new sets [A,C], C at new index 1 is excluded again.
        std::map<std::string, bool> remembered;
        for (size_t k = 0; k < wellSetNames_.size() && int32_t(k) < dye->getWellSetCount(); ++k)
            remembered[wellSetNames_[k]] = dye->isSetIncluded(int32_t(k));
        dye->setWellSetCount(0);
        dye->setWellSetCount(int32_t(sets.size()));
        for (size_t k = 0; k < sets.size(); ++k) {
            const auto it = remembered.find(sets[k]);
            if (it != remembered.end()) dye->setSetIncluded(int32_t(k), it->second);
        }
    }

    // Plate dyes without a record are appended at the end; the sort below moves them into place.
    for (const std::string& name : plateDyes)
        if (!getDye(name)) addDye(name);

    // Into the run's dye order; dyes the run does not number keep their
    // order behind the others.
    if (const CRun* run = owner_->getRun()) {
        // owner_ is non-null here, because plate() returned a plate, which it does only with an
        // owner.
        const std::vector<std::string> order = run->getDyeNames();
        auto rank = [&](const std::string& name) {
            const auto it = std::find(order.begin(), order.end(), name);
            return it == order.end() ? order.size() : size_t(it - order.begin());
        };
        std::stable_sort(dyes_.begin(), dyes_.end(),
                         [&](const auto& a, const auto& b) { return rank(a->getName()) < rank(b->getName()); });
    }

    // A remembered calibrator is kept only if it still exists and is still type 2; otherwise the
    // first type-2 set in sorted order replaces it.
    if (!calibratorSet_.empty()) {
        const WellSet* s = p->findWellSet(calibratorSet_);
        if (!s || s->getType() != 2) calibratorSet_.clear();
    }
    if (calibratorSet_.empty())
        for (const std::string& name : sets) {
            const WellSet* s = p->findWellSet(name);
            if (s && s->getType() == 2) {
                calibratorSet_ = name;
                break;
            }
        }
    // The full analysis reloads the curves, so wellSetNames_ becomes the same sorted list the
    // inclusion flags were just laid out for.
    analyze(std::string());
}

void Quantitation::analyze(std::string dye)
{
    if (dye.empty()) {
        load();
        prepareCurves();
    }
    // With no reads nothing is recomputed, and the records keep whatever results they held before.
    if (getReadCount() == 0) return;
    computeSNThreshold(dye);
    computeCt(dye);
    fitStandardCurve(dye);
    computeQuantities(dye);
    computeEfficiencies(dye);
    computeDeltaCt(dye);
    computeDeltaDeltaCt(dye);
}

void Quantitation::load()
{
    PlateSet* p = plate();
    // wellSetNames_ is refreshed only here, and both prepareCurves and every compute step index
    // sets through it.
    wellSetNames_ = p ? quantitationSortedWellSetNames(*p) : std::vector<std::string>();
    // The records' names are passed in dyes_ order.
    curveprep::loadStep(curves_, owner_, stepIndex_, getDyeNames(), p);
}

void Quantitation::prepareCurves()
{
    const curveprep::Tables t = tables();
    // Normalisation and blank subtraction act on the whole array before the per-curve steps, in
    // this order.
    if (prefs_.getPassiveRefNormalise()) curveprep::normalisePassiveReference(curves_, t);
    if (prefs_.getSubtractBlanks()) curveprep::subtractBlanks(curves_, t);
    // Smoothing, baseline and clamping curve by curve.
    curveprep::prepareRows(curves_, t, prefs_.getSmoothing(), prefs_.getSubtractBaseline(), prefs_.getBaselineMethod(),
                           prefs_.getAvgCycleFirst(), prefs_.getAvgCycleLast(), nullptr);

    std::vector<std::vector<int32_t>> setWells;
    PlateSet* p = plate();
    // One selected-well list per name, in wellSetNames_ order, so set k of setCurves_ is
    // wellSetNames_[k]; a set missing from the plate contributes an empty list.
    for (const std::string& name : wellSetNames_) {
        const WellSet* s = p ? p->findWellSet(name) : nullptr;
        setWells.push_back(s ? s->getSelectedWells() : std::vector<int32_t>());
    }
    // The statistics keep one entry per dye record even while curves are empty.
    if (curves_.empty())
        setCurves_.create({uint32_t(dyes_.size()), uint32_t(setWells.size()), 0});
    else
        curveprep::setStatistics(setCurves_, curves_, setWells);
}

void Quantitation::dyeRange(const std::string& dye, int32_t& first, int32_t& end) const
{
    // An empty name gives the whole range 0..dye count.
    if (dye.empty()) {
        first = 0;
        end = int32_t(dyes_.size());
        return;
    }
    first = findDyeIndex(dye);
    // An unknown name gives first = end = -1, so the callers' loops run zero times.
    end = first < 0 ? first : first + 1;
}

void Quantitation::computeSNThreshold(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    const int32_t wells = getWellCount(), reads = getReadCount();
    const curveprep::Tables t = tables();
    // The averaging window is clamped to the reads: with a window of 3..15 and 10 reads, reads
    // 3..9 are used.
    const int32_t lo = std::max(prefs_.getAvgCycleFirst(), 0);
    const int32_t hi = std::min(prefs_.getAvgCycleLast(), reads - 1);
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        // Only dyes in signal-to-noise mode get a computed threshold; other dyes keep the
        // threshold they have.
        if (rec.getThresholdMode() != QuantDye::kThresholdSignalToNoise) continue;
        double sum = 0.0, sumSq = 0.0;
        int64_t n = 0;
        // A dye with no curve row contributes no wells and falls through to the 0.5 default below.
        const int32_t rowWells = uint32_t(d) < curves_.extent(0) ? wells : 0;
        for (int32_t w = 0; w < rowWells; ++w) {
            if (!curveprep::isUsed(t[size_t(d)], w)) continue;
            const double* v = curves_.row(uint32_t(d), uint32_t(w));
            for (int32_t r = lo; r <= hi; ++r) {
                sum += v[r];
                sumSq += v[r] * v[r];
                ++n;
            }
        }
        if (wells == 0 || n == 0) {
            rec.setThreshold(0.5f);
            continue;
        }
        const double mean = sum / double(n);
        // Variance is computed as E[x²] − mean², which rounding can push slightly below 0, hence
        // the check before sqrt.
        const double variance = sumSq / double(n) - mean * mean;
        // Threshold = mean + sigma × sd: for example, mean 0.1, sd 0.02 and sigma 10 give 0.3.
        rec.setThreshold(float(mean + rec.getSNSigma() * (variance > 0.0 ? std::sqrt(variance) : 0.0)));
    }
}

// In log scale the series is overwritten in place with its logarithms, which is why computeCt
// reloads it for every call.
ResultValue Quantitation::crossing(std::vector<double>& series, double t, bool logScale)
{
    if (series.empty()) return {false, -1.0};
    if (logScale) {
        for (double& v : series) v = safeLog10(v);
        t = safeLog10(t);
    }
    const int32_t last = int32_t(series.size()) - 1;
    // A result of -1 marks no crossing.
    double c = findCrossing(series.data(), t, last, 0, 1);
    // When no crossing is found and both ends of the series lie above the threshold, C(t) is set
    // to 0 and counts as valid.
    if (c == -1.0 && series.front() > t && series.back() > t) c = 0.0;
    return {c != -1.0, c};
}

void Quantitation::computeCt(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    const int32_t reads = getReadCount();
    PlateSet* p = plate();
    const bool logScale = prefs_.getLogScale();
    std::vector<double> series;
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        const double t = rec.getThreshold();
        const int32_t W = rec.getWellCount();
        const int32_t wells = uint32_t(d) < curves_.extent(0) ? std::min(W, getWellCount()) : 0;
        for (int32_t w = 0; w < wells; ++w) {
            // Without baseline subtraction every well's C(t) is marked invalid with value -1.
            if (!prefs_.getSubtractBaseline()) {
                rec.setCt(w, {false, -1.0});
                continue;
            }
            const double* v = curves_.row(uint32_t(d), uint32_t(w));
            series.assign(v, v + reads);
            rec.setCt(w, crossing(series, t, logScale));
        }
        // Bounded by the record's set count, the loaded names and the averaged sets, so no index k
        // overruns any of the three.
        const int32_t sets = std::min({rec.getWellSetCount(), int32_t(wellSetNames_.size()),
                                       int32_t(setCurves_.extent(1))});
        for (int32_t k = 0; k < sets; ++k) {
            rec.setCtStats(k, wellSetStats(p, rec.getName(), wellSetNames_[size_t(k)], W,
                                         [&](int32_t w) { return rec.getCt(w); }));
            // The set's C(t) comes from its mean curve, so it can differ from the mean of its
            // wells' C(t)s stored just above.
            series = curveprep::meanCurve(setCurves_, uint32_t(d), uint32_t(k));
            rec.setCtForSet(k, crossing(series, t, logScale));
        }
    }
}

std::vector<bool> Quantitation::standardPoints(const std::string& dye, bool useReplicates) const
{
    const QuantDye* rec = getDye(dye);
    // An unknown dye gives an empty vector.
    return rec ? standardPoints(*rec, useReplicates) : std::vector<bool>();
}

std::vector<bool> Quantitation::standardPoints(const QuantDye& rec, bool useReplicates) const
{
    PlateSet* p = plate();
    const DyeWellTable* table = p ? p->findTable(rec.getName()) : nullptr;
    const int32_t W = std::max(rec.getWellCount(), 0);
    // One flag per well, then one per set: index W + k is set k.
    std::vector<bool> points(size_t(W + std::max(rec.getWellSetCount(), 0)), false);
    auto standard = [&](int32_t w) { return kindOf(table, w) == DyeWell::Standard && quantityOf(table, w) > 0.0f; };
    // The wells of replicate sets are marked so they are never also counted as single points.
    std::vector<bool> marked(size_t(W), false);
    if (useReplicates && p) {
        const int32_t sets = std::min(rec.getWellSetCount(), int32_t(wellSetNames_.size()));
        for (int32_t k = 0; k < sets; ++k) {
            const WellSet* s = p->findWellSet(wellSetNames_[size_t(k)]);
            if (!s || s->getType() != 3) continue;
            const std::vector<int32_t> selected = s->getSelectedWells();
            for (int32_t w : selected)
                if (w < W) marked[size_t(w)] = true;
            // A type-3 set becomes one point when its first selected well is a standard with a
            // positive amount; its wells stay marked either way. For example, a set of wells 4, 5
            // and 6 where well 4 is standard 100 gives one point at W + k, and wells 4 to 6 are
            // not separate points.
            if (!selected.empty() && standard(selected.front())) points[size_t(W + k)] = true;
        }
    }
    for (int32_t w = 0; w < W; ++w)
        if (!marked[size_t(w)] && standard(w)) points[size_t(w)] = true;
    return points;
}

void Quantitation::fitStandardCurve(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    PlateSet* p = plate();
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        const DyeWellTable* table = p ? p->findTable(rec.getName()) : nullptr;
        const int32_t W = rec.getWellCount();
        const std::vector<bool> points = standardPoints(rec, rec.getUseReplicates());
        std::vector<double> xs, ys;
        // Each point pairs a C(t) on x with log10 of its amount on y; standardPoints has already
        // required a positive amount.
        auto add = [&](double x, float q) {
            xs.push_back(x);
            ys.push_back(std::log10(double(q)));
        };
        // The replicate sets' points first, then the single wells'.
        const int32_t sets = std::min(rec.getWellSetCount(), int32_t(wellSetNames_.size()));
        for (int32_t k = 0; k < sets; ++k) {
            if (!points[size_t(W + k)] || !rec.getCtForSet(k).valid || !rec.isSetIncluded(k)) continue;
            // p and s are non-null here, because standardPoints raises a set flag only for a set
            // it found on a plate.
            const WellSet* s = p->findWellSet(wellSetNames_[size_t(k)]);
            add(rec.getCtForSet(k).value, quantityOf(table, s->getSelectedWells().front()));
        }
        for (int32_t w = 0; w < W; ++w)
            if (points[size_t(w)] && rec.getCt(w).valid && rec.isWellIncluded(w))
                add(rec.getCt(w).value, quantityOf(table, w));

        const double n = double(xs.size());
        double sx = 0, sxx = 0, sy = 0, syy = 0, sxy = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sx += xs[i];
            sxx += xs[i] * xs[i];
            sy += ys[i];
            syy += ys[i] * ys[i];
            sxy += xs[i] * ys[i];
        }
        // This is an ordinary least-squares line and Pearson r. r stays 1 when either spread is 0.
        // With points (20, 3) and (23.3, 2), dx = 10.89 and num = -3.3, which gives slope -0.303,
        // intercept 9.06 and r = -1.
        const double dx = n * sxx - sx * sx, dy = n * syy - sy * sy;
        const double num = n * sxy - sx * sy;
        double r = 1.0;
        if (dx * dy > 0.0) {
            const double root = std::sqrt(dx * dy);
            if (root != 0.0) r = num / root;
        }
        StandardLine line;
        // The slope is rounded to float precision; with no spread in x, both slope and intercept
        // are 0.
        line.slope = dx == 0.0 ? 0.0 : double(float(num / dx));
        line.intercept = dx == 0.0 ? 0.0 : (sy * sxx - sxy * sx) / dx;
        double lo = 0.0, hi = 0.0;
        if (!xs.empty()) {
            lo = *std::min_element(xs.begin(), xs.end());
            hi = *std::max_element(xs.begin(), xs.end());
        }
        // The line is degenerate when all C(t)s are equal or there are no points, since then lo =
        // hi = 0.
        line.degenerate = lo == hi;
        line.minCt = float(lo);
        line.maxCt = float(hi);
        rec.setStandardR(float(r));
        rec.setStandardCount(int32_t(xs.size()));
        rec.setStandardLine(line);
    }
}

void Quantitation::computeQuantities(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    PlateSet* p = plate();
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        const DyeWellTable* table = p ? p->findTable(rec.getName()) : nullptr;
        // Nothing is read off a dye without a line.
        const StandardLine& line = rec.getStandardLine();
        const bool has = rec.hasStandardLine();
        auto valueAt = [&](int32_t well, double ct) {
            switch (kindOf(table, well)) {
            case DyeWell::Blank:
            case DyeWell::Sample:
                // Samples and blanks are read off the line as 10 raised to its value at the C(t);
                // for example, a line value of 2.5 gives about 316.
                return std::pow(10.0, line.evaluate(ct));
            case DyeWell::Standard:
                // A standard reports its own known amount, whatever the line says.
                return double(quantityOf(table, well));
            default:
                return 0.0;
            }
        };
        const int32_t W = rec.getWellCount();
        for (int32_t w = 0; w < W; ++w) {
            const ResultValue ct = rec.getCt(w);
            const bool valid = ct.valid && has;
            rec.setQuantity(w, {valid, valid ? valueAt(w, ct.value) : 0.0});
        }
        const int32_t sets = std::min(rec.getWellSetCount(), int32_t(wellSetNames_.size()));
        for (int32_t k = 0; k < sets; ++k) {
            const std::vector<int32_t> wells =
                p ? p->getWellSetDyeWells(rec.getName(), wellSetNames_[size_t(k)]) : std::vector<int32_t>();
            std::vector<double> x;
            for (int32_t w : wells)
                if (w < W && rec.getQuantity(w).valid) x.push_back(rec.getQuantity(w).value);
            SetStats s;
            statsOf(x, s);
            // Set statistics are marked invalid when the dye has no line, even if values were
            // gathered.
            s.valid = s.valid && has;
            rec.setQuantityStats(k, s);

            const WellSet* ws = p ? p->findWellSet(wellSetNames_[size_t(k)]) : nullptr;
            // Only replicate sets (type 3) get a set quantity, and its kind is taken from the
            // first of the set's wells for this dye.
            if (!ws || ws->getType() != 3) continue;
            const ResultValue ct = rec.getCtForSet(k);
            const bool valid = ct.valid && has;
            const double value = valid && !wells.empty() ? valueAt(wells.front(), ct.value) : 0.0;
            rec.setQuantityForSet(k, {valid, value});
        }
    }
}

void Quantitation::computeEfficiencies(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    const int32_t reads = getReadCount();
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        // Rows are bounded as in computeCt, so a dye without curve rows gets no per-well factors.
        const int32_t wells = uint32_t(d) < curves_.extent(0) ? std::min(rec.getWellCount(), getWellCount()) : 0;
        for (int32_t w = 0; w < wells; ++w)
            rec.setEfficiency(w, efficiencyAt(curves_.row(uint32_t(d), uint32_t(w)), reads, rec.getCt(w)));
        const int32_t sets = std::min(rec.getWellSetCount(), int32_t(setCurves_.extent(1)));
        for (int32_t k = 0; k < sets; ++k) {
            const std::vector<double> mean = curveprep::meanCurve(setCurves_, uint32_t(d), uint32_t(k));
            // The mean curve's length serves as the read count for the set.
            rec.setEfficiencyForSet(k, efficiencyAt(mean.data(), int32_t(mean.size()), rec.getCtForSet(k)));
        }
    }
}

void Quantitation::computeDeltaCt(const std::string& dye)
{
    int32_t first = 0, end = 0;
    dyeRange(dye, first, end);
    // The calibrator's index is looked up in the loaded list, and is -1 when the calibrator is
    // empty or unknown.
    const int32_t cal = findWellSetIndex(calibratorSet_);
    PlateSet* p = plate();
    for (int32_t d = first; d < end; ++d) {
        QuantDye& rec = *dyes_[size_t(d)];
        const int32_t W = rec.getWellCount(), S = rec.getWellSetCount();
        // With no calibrator, or when the record has no entry for it, every well and set ΔC(t) is
        // cleared along with the set statistics.
        if (cal < 0 || cal >= S) {
            for (int32_t i = 0; i < W + S; ++i) rec.setDeltaCt(i, {false, 0.0});
            for (int32_t k = 0; k < S; ++k) rec.setDeltaCtStats(k, SetStats());
            continue;
        }
        const ResultValue g = rec.getCtForSet(cal);
        auto delta = [&](const ResultValue& c) {
            const bool valid = c.valid && g.valid;
            // ΔC(t) = C(t) − the calibrator set's C(t); a well at 24.0 with the calibrator at 22.5
            // gives 1.5.
            return ResultValue(valid, valid ? c.value - g.value : 0.0);
        };
        for (int32_t w = 0; w < W; ++w) rec.setDeltaCt(w, delta(rec.getCt(w)));
        const int32_t sets = std::min(S, int32_t(wellSetNames_.size()));
        for (int32_t k = 0; k < sets; ++k) {
            rec.setDeltaCtStats(k, wellSetStats(p, rec.getName(), wellSetNames_[size_t(k)], W,
                                         [&](int32_t w) { return rec.getDeltaCt(w); }));
            rec.setDeltaCtForSet(k, delta(rec.getCtForSet(k)));
        }
    }
}

void Quantitation::computeDeltaDeltaCt(const std::string& dye)
{
    PlateSet* p = plate();
    std::string reference;
    if (!calibratorSet_.empty() && p)
        if (const WellSet* s = p->findWellSet(calibratorSet_)) reference = s->getInternalControl();
    const int32_t ref = reference.empty() ? -1 : findDyeIndex(reference);
    const int32_t cal = findWellSetIndex(calibratorSet_);

    int32_t first = 0, end = 0;
    // When the reference dye itself is named, every dye is recomputed, since every ΔΔC(t) depends
    // on it.
    dyeRange(dye == reference ? std::string() : dye, first, end);

    auto zero = [](QuantDye& rec) {
        const int32_t W = rec.getWellCount(), S = rec.getWellSetCount();
        for (int32_t i = 0; i < W + S; ++i) rec.setDeltaDeltaCt(i, {false, 0.0});
        for (int32_t k = 0; k < S; ++k) rec.setDeltaDeltaCtStats(k, SetStats());
    };
    if (ref < 0 || cal < 0) {
        for (int32_t d = first; d < end; ++d) zero(*dyes_[size_t(d)]);
        return;
    }
    QuantDye& r = *dyes_[size_t(ref)];
    // The reference dye's own ΔΔC(t) entries are always cleared.
    zero(r);
    if (cal >= r.getWellSetCount()) return;
    for (int32_t d = first; d < end; ++d) {
        if (d == ref) continue;
        QuantDye& rec = *dyes_[size_t(d)];
        if (cal >= rec.getWellSetCount()) {
            zero(rec);
            continue;
        }
        const ResultValue cd = rec.getCtForSet(cal), cr = r.getCtForSet(cal);
        // The calibrator's ΔC(t) between this dye and the reference is rounded to float precision.
        const double dCal = double(float(cd.value - cr.value));
        const bool calValid = cd.valid && cr.valid;
        auto ddct = [&](const ResultValue& a, const ResultValue& b) {
            const bool valid = calValid && a.valid && b.valid;
            // ΔΔC(t) = (dye − reference) − (the same difference in the calibrator). A well at 25
            // against 20 with the calibrator at 23 against 20 gives 5 − 3 = 2.
            return ResultValue(valid, valid ? (a.value - b.value) - dCal : 0.0);
        };
        // Only wells that both records hold are compared.
        const int32_t W = std::min(rec.getWellCount(), r.getWellCount());
        for (int32_t w = 0; w < W; ++w) rec.setDeltaDeltaCt(w, ddct(rec.getCt(w), r.getCt(w)));
        const int32_t sets = std::min({rec.getWellSetCount(), r.getWellSetCount(), int32_t(wellSetNames_.size())});
        for (int32_t k = 0; k < sets; ++k) {
            rec.setDeltaDeltaCtStats(k, wellSetStats(p, rec.getName(), wellSetNames_[size_t(k)], W,
                                         [&](int32_t w) { return rec.getDeltaDeltaCt(w); }));
            rec.setDeltaDeltaCtForSet(k, ddct(rec.getCtForSet(k), r.getCtForSet(k)));
        }
    }
}

int32_t Quantitation::getWellSetCount() const
{
    const PlateSet* p = plate();
    // This counts the plate's current sets, which can differ from wellSetNames_ until the next
    // load.
    return p ? int32_t(p->getWellSetNames().size()) : 0;
}

QuantDye* Quantitation::getDye(const std::string& name)
{
    const int32_t i = findDyeIndex(name);
    return i < 0 ? nullptr : dyes_[size_t(i)].get();
}

const QuantDye* Quantitation::getDye(const std::string& name) const
{
    const int32_t i = findDyeIndex(name);
    return i < 0 ? nullptr : dyes_[size_t(i)].get();
}

int32_t Quantitation::findDyeIndex(const std::string& name) const
{
    return dyerecords::find(dyes_, name);
}

std::vector<std::string> Quantitation::getDyeNames() const
{
    return dyerecords::names(dyes_);
}

int32_t Quantitation::findWellSetIndex(const std::string& name) const
{
    for (size_t k = 0; k < wellSetNames_.size(); ++k)
        if (wellSetNames_[k] == name) return int32_t(k);
    // Unknown names, including an empty calibrator name, give -1.
    return -1;
}

const double* Quantitation::getDyeCurves(const std::string& dye) const
{
    const int32_t d = findDyeIndex(dye);
    // Null for an unknown dye, an empty array, or a dye without a curve row.
    if (d < 0 || curves_.empty() || uint32_t(d) >= curves_.extent(0)) return nullptr;
    return curves_.row(uint32_t(d), 0);
}
