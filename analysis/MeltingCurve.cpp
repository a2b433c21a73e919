/*
 * Runs the melting-curve analysis of one protocol step. setUpDyes reads the step's temperature
 * grid and adds a record for each plate dye. analyze then loads the processed curves, prepares
 * them (passive reference, blanks, smoothing, baseline, clamping), builds derivative curves and
 * per-set statistics, and searches each dye's derivative peaks within the window set by its
 * thresholds. That search covers every used well and the mean curve of each well set, and ends
 * with statistics of the well results within each set. curves_, derivative_, derivativeSetCurves_
 * and wellSetNames_ carry the results from preparation to the peak search.
 */
#include "analysis/MeltingCurve.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/CurveNumerics.h"
#include "analysis/DyeRecords.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Sorting fixes the set order k used by the set statistics and by the W + k entries of the
// records.
std::vector<std::string> sortedWellSetNames(const PlateSet& plate)
{
    std::vector<std::string> names = plate.getWellSetNames();
    std::sort(names.begin(), names.end());
    return names;
}

// A read position computed in single precision, truncated toward zero and
// kept inside 0 .. reads - 1.
int32_t readPosition(float x, int32_t reads)
{
    // Together with window's + 0.5, truncation rounds to the nearest read. Positions below 0 give
    // 0 and positions past the end give the last read.
    const double t = std::trunc(double(x));
    if (!(t > 0.0)) return 0;  // also NaN
    if (t >= double(reads - 1)) return reads - 1;
    return int32_t(t);
}

}  // namespace

MeltingCurve::MeltingCurve() : AnalysisBase(kMeltingCurve)
{
    // The empty 0 x 0 x 0 array lets extents be read as 0 before anything is loaded.
    curves_.create({0, 0, 0});
}

MeltingCurve::~MeltingCurve() = default;

PlateSet* MeltingCurve::plate() const { return owner_ ? &owner_->getPlateSet() : nullptr; }

curveprep::Tables MeltingCurve::tables() const
{
    curveprep::Tables t;
    const PlateSet* p = plate();
    for (const auto& d : dyes_) t.push_back(p ? p->findTable(d->getName()) : nullptr);
    return t;
}

void MeltingCurve::setUpDyes()
{
    const CRun* run = owner_ ? owner_->getRun() : nullptr;
    if (run && stepIndex_ >= 0) {
        const LumMonConfig::CStep* step = run->getConfig().protocol().stepAt(stepIndex_);
        if (step && step->type == LumMonConfig::CStep::kMeltCurve) {
            const auto* mc = static_cast<const LumMonConfig::CStepMC*>(step);
            startTemp_ = mc->start;
            tempIncrement_ = mc->increment;
            // The last grid temperature not above the end (0.001 absorbs
            // rounding); a step without increment has a single temperature.
            double k = 0.0;
            if (tempIncrement_ != 0.0f) {
                // For example, start 60, increment 0.5 and end 94.8 give floor(69.602) = 69, so
                // the last temperature is 94.5; with an end of 95, floor(70.002) = 70 gives 95.
                k = std::floor((double(mc->end) + 0.001 - double(startTemp_)) / double(tempIncrement_));
                if (!std::isfinite(k)) k = 0.0;
                k = std::clamp(k, -2147483648.0, 2147483647.0);
            }
            lastTemp_ = startTemp_ + tempIncrement_ * float(int32_t(k));
        }
    }
    // The temperatures are set before dyes are added, because addDye starts each dye's window at
    // startTemp_ and lastTemp_.
    if (const PlateSet* p = plate())
        for (const std::string& name : p->dyeNames()) addDye(name);
    // The curves are emptied, so nothing old stays until analyze loads again.
    curves_.create({0, 0, 0});
}

MCDye* MeltingCurve::addDye(const std::string& name)
{
    auto dye = dyerecords::make<MCDye>(name, plate());
    // The default window spans the whole step.
    dye->setLeftPeakThreshold(startTemp_);
    dye->setRightPeakThreshold(lastTemp_);
    dyes_.push_back(std::move(dye));
    return dyes_.back().get();
}

void MeltingCurve::removeDye(const std::string& name)
{
    dyerecords::remove(dyes_, name);
}

void MeltingCurve::resync()
{
    PlateSet* p = plate();
    if (!p) return;
    const std::vector<std::string>& plateDyes = p->dyeNames();
    dyerecords::keepOnly(dyes_, plateDyes);
    const int32_t sets = int32_t(p->getWellSetNames().size());
    for (auto& dye : dyes_) {
        // Going to 0 first drops every set entry and set statistic, so the sets start again from
        // zeros instead of keeping old values by position. The well count is not changed here.
        dye->setWellSetCount(0);
        dye->setWellSetCount(sets);
    }
    // Dyes new on the plate are added after the ones kept, in plate order.
    for (const std::string& name : plateDyes)
        if (!getDye(name)) addDye(name);
    analyze(std::string());
}

void MeltingCurve::analyze(std::string dye)
{
    // An empty name reloads and prepares everything. A dye name only repeats that dye's peak
    // search on the derivative curves already prepared.
    if (dye.empty()) {
        load();
        prepareCurves();
    }
    searchPeaks(dye);
}

void MeltingCurve::load()
{
    PlateSet* p = plate();
    wellSetNames_ = p ? sortedWellSetNames(*p) : std::vector<std::string>();
    curveprep::loadStep(curves_, owner_, stepIndex_, getDyeNames(), p);
}

void MeltingCurve::prepareCurves()
{
    const curveprep::Tables t = tables();
    // Blank subtraction works on the values already scaled by the passive reference.
    curveprep::normalisePassiveReference(curves_, t);
    if (prefs_.getSubtractBlanks()) curveprep::subtractBlanks(curves_, t);
    // Smoothing, baseline, clamping and the derivative curve by curve,
    // while the curve is at hand. Every derivative row is written: that of
    // a used well, zeros elsewhere.
    const uint32_t dyes = curves_.extent(0), wells = curves_.extent(1), reads = curves_.extent(2);
    derivative_.shape({dyes, wells, reads});
    // An empty shape leaves no derivative rows to fill, so the whole-array steps run instead of
    // the row-by-row pass.
    if (derivative_.empty()) {
        curveprep::smooth(curves_, t, prefs_.getSmoothing());
        if (prefs_.getSubtractBaseline())
            curveprep::subtractBaseline(curves_, t, prefs_.getBaselineMethod(), prefs_.getAvgTempFirst(),
                                        prefs_.getAvgTempLast());
    } else {
        curveprep::prepareRows(curves_, t, prefs_.getSmoothing(), prefs_.getSubtractBaseline(),
                               prefs_.getBaselineMethod(), prefs_.getAvgTempFirst(), prefs_.getAvgTempLast(),
                               [&](uint32_t d, uint32_t w, const double* c) {
                                   double* out = derivative_.row(d, w);
                                   // A central difference needs at least three reads.
                                   if (reads < 3 || d >= t.size() || !curveprep::isUsed(t[d], int32_t(w))) {
                                       std::fill(out, out + reads, 0.0);
                                       return;
                                   }
                                   // Absolute central difference, with ends copied from their
                                   // neighbours: curve 1, 3, 7, 8 gives 3, 3, 2.5, 2.5.
                                   for (uint32_t i = 1; i + 1 < reads; ++i)
                                       out[i] = std::fabs((c[i + 1] - c[i - 1]) * 0.5);
                                   out[reads - 1] = out[reads - 2];
                                   out[0] = out[1];
                               });
    }

    std::vector<std::vector<int32_t>> setWells;
    PlateSet* p = plate();
    for (const std::string& name : wellSetNames_) {
        const WellSet* s = p ? p->findWellSet(name) : nullptr;
        // A set missing from the plate gets an empty list, which keeps set index k aligned with
        // wellSetNames_.
        setWells.push_back(s ? s->getSelectedWells() : std::vector<int32_t>());
    }
    curveprep::setStatistics(setCurves_, curves_, setWells);
    curveprep::setStatistics(derivativeSetCurves_, derivative_, setWells);
}

void MeltingCurve::window(const MCDye& dye, int32_t& first, int32_t& last) const
{
    const int32_t reads = getReadCount();
    first = 0;
    last = reads - 1;
    // Without an increment no temperature maps to a read: the whole step.
    if (tempIncrement_ == 0.0f || reads <= 0) return;
    const float q = 1.0f / tempIncrement_;
    // For example, start 60, increment 0.5 and threshold 65.2 give 10.4 + 0.5 = 10.9, which
    // readPosition truncates to read 10.
    const float s = (dye.getLeftPeakThreshold() - startTemp_) * q + 0.5f;
    const float e = (dye.getRightPeakThreshold() - startTemp_) * q + 0.5f;
    first = readPosition(s, reads);
    last = readPosition(e, reads);
    // A reversed window falls back to the whole step.
    if (first > last) {
        first = 0;
        last = reads - 1;
    }
}

void MeltingCurve::searchOne(MCDye& rec, int32_t i, const double* derivative, int32_t reads, int32_t first,
                             int32_t last)
{
    int32_t iMin = first, iMax = first;
    argMinMax(derivative, first, last, iMin, iMax);
    const double lo = derivative[iMin], hi = derivative[iMax];
    // Outside the window the search curve is cut into [lo, hi]; a window of
    // the whole step leaves nothing to cut and the curve is searched as it is.
    const double* p = derivative;
    if (first > 0 || last < reads - 1) {
        searchCurve_.assign(derivative, derivative + reads);
        clampRange(searchCurve_.data(), 0, first - 1, lo, hi);
        clampRange(searchCurve_.data(), last + 1, reads - 1, lo, hi);
        p = searchCurve_.data();
    }
    // The level halfway between minimum and maximum: lo 0.2 and hi 1.0 give 0.6.
    const double half = (hi - lo) * 0.5 + lo;
    rec.setPeakValue(i, float(hi));
    rec.setMinValue(i, float(lo));
    rec.setPeakIndex(i, iMax);
    rec.setMinIndex(i, iMin);
    // The two crossings of the half level are searched on the peak's two sides, one reaching to
    // read 0 and the other to the last read.
    rec.setLeftHalfMax(i, float(findCrossing(p, half, iMax, 0, 1)));
    rec.setRightHalfMax(i, float(findCrossing(p, half, iMax, reads - 1, -1)));
}

void MeltingCurve::searchPeaks(const std::string& dye)
{
    const int32_t reads = getReadCount();
    if (reads <= 0) return;
    int32_t first = 0, end = int32_t(dyes_.size());
    if (!dye.empty()) {
        first = findDyeIndex(dye);
        // An unknown name makes first and end both -1, so no dye is searched.
        end = first < 0 ? first : first + 1;
    }
    // Only dyes with derivative rows are searched, so records added after the last preparation are
    // skipped.
    end = std::min(end, int32_t(derivative_.extent(0)));
    const curveprep::Tables t = tables();
    PlateSet* p = plate();
    for (int32_t d = first; d < end; ++d) {
        MCDye& rec = *dyes_[size_t(d)];
        int32_t s = 0, e = 0;
        window(rec, s, e);
        const int32_t W = std::min(rec.getWellCount(), int32_t(derivative_.extent(1)));
        for (int32_t w = 0; w < W; ++w)
            if (curveprep::isUsed(t[size_t(d)], w))
                searchOne(rec, w, derivative_.row(uint32_t(d), uint32_t(w)), reads, s, e);

        const int32_t sets = std::min({rec.getWellSetCount(), int32_t(wellSetNames_.size()),
                                       int32_t(derivativeSetCurves_.extent(1))});
        for (int32_t k = 0; k < sets; ++k) {
            // Each set is searched on its mean derivative curve, and the results are stored at
            // entry W + k.
            const std::vector<double> mean = curveprep::meanCurve(derivativeSetCurves_, uint32_t(d), uint32_t(k));
            searchOne(rec, rec.getWellCount() + k, mean.data(), reads, s, e);
        }
        for (int32_t k = 0; k < sets; ++k) {
            const std::vector<int32_t> wells =
                p ? p->getWellSetDyeWells(rec.getName(), wellSetNames_[size_t(k)]) : std::vector<int32_t>();
            std::vector<double> x[MCDye::kStatistics];
            for (int32_t w : wells) {
                // Wells past the record's well count have no entries and are left out of the set's
                // statistics.
                if (w >= rec.getWellCount()) continue;
                x[MCDye::kPeakValue].push_back(rec.getPeakValue(w));
                x[MCDye::kMinValue].push_back(rec.getMinValue(w));
                x[MCDye::kPeakIndex].push_back(rec.getPeakIndex(w));
                x[MCDye::kMinIndex].push_back(rec.getMinIndex(w));
                x[MCDye::kLeftHalfMax].push_back(rec.getLeftHalfMax(w));
                x[MCDye::kRightHalfMax].push_back(rec.getRightHalfMax(w));
            }
            for (int which = 0; which < MCDye::kStatistics; ++which) {
                SetStats st;
                // The six per-well results of the set's wells are summarised one statistic at a
                // time.
                seriesStats(x[which].data(), int32_t(x[which].size()), st.mean, st.minimum, st.maximum, st.sd);
                rec.setStats(MCDye::Statistic(which), k, st);
            }
        }
    }
}

int32_t MeltingCurve::findDyeIndex(const std::string& name) const
{
    return dyerecords::find(dyes_, name);
}

// Answers the first record with that name, or null.
MCDye* MeltingCurve::getDye(const std::string& name)
{
    const int32_t i = findDyeIndex(name);
    return i < 0 ? nullptr : dyes_[size_t(i)].get();
}

const MCDye* MeltingCurve::getDye(const std::string& name) const
{
    const int32_t i = findDyeIndex(name);
    return i < 0 ? nullptr : dyes_[size_t(i)].get();
}

std::vector<std::string> MeltingCurve::getDyeNames() const
{
    return dyerecords::names(dyes_);
}
