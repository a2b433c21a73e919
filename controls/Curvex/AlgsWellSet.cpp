/*
 * Runs the per-set calculations over a fixed vector of well records and hands out framework
 * handles that point straight at those records. Most operations loop over the wells and call the
 * matching AlgsWell operation, while the threshold, standard-line and melting steps first gather
 * values across wells. Handles are made lazily per well index and revoked whenever the records may
 * move or the set is destroyed, so a well's address must stay put while its handle lives.
 * calculateCvsQLine must run before calculateQuantities reads the line, and storeUnsmoothed must
 * run before applySmooth restores from unsmoothedReads.
 */
#include "controls/Curvex/AlgsWellSet.h"

#include "controls/Curvex/PairStats.h"
#include "controls/framework/Handles.h"
#include "controls/framework/Variant.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace curvex {

namespace {

// Only sample and standard wells feed either threshold estimate; blank wells and wells with any
// other content type are skipped.
bool qualifiesForThreshold(const AlgsWell& w) {
    return w.contentType() == CtSample || w.contentType() == CtStandard;
}

// Ascending, with values that are not numbers last, so sorting stays a
// strict weak order whatever the reads hold.
bool ascending(float a, float b) {
    // A NaN compares greater than every number, so sorting puts every NaN after all numbers.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

AlgsWellSet::AlgsWellSet(std::string key_, std::size_t numWells, std::size_t numReads, int32_t curveKind)
    : key(std::move(key_)), wells(numWells) {
    for (AlgsWell& w : wells) {
        w.reads.resize(numReads);
        w.setCurveKind(curveKind);
    }
}

// handles_ is not copied: the copy's records live at new addresses, so the source's handles would
// not point at them.
AlgsWellSet::AlgsWellSet(const AlgsWellSet& o)
    : key(o.key), wells(o.wells), line(o.line), smoothWidth(o.smoothWidth), corrCoef(o.corrCoef) {}

AlgsWellSet& AlgsWellSet::operator=(const AlgsWellSet& o) {
    if (this == &o) return *this;
    key = o.key;
    // Well by well (each record keeps what its assignment leaves it). A
    // different well count moves the records: their handles go first.
    if (wells.size() != o.wells.size()) {
        // Resizing may reallocate the vector, so handles holding the old record addresses are
        // revoked first; with an equal count the records stay in place and their handles stay
        // valid.
        revokeHandles();
        wells.resize(o.wells.size());
    }
    // Uses AlgsWell assignment, so each target well keeps its own thresholdIntervals, normLow and
    // normHigh.
    for (std::size_t i = 0; i < wells.size(); ++i) wells[i] = o.wells[i];
    line = o.line;
    smoothWidth = o.smoothWidth;
    corrCoef = o.corrCoef;
    return *this;
}

AlgsWellSet::~AlgsWellSet() { revokeHandles(); }

void AlgsWellSet::revokeHandles() {
    // Zero entries belong to wells that were never asked for a handle.
    for (uint32_t h : handles_)
        if (h) kvctl::revokeHandle(h);
    handles_.clear();
}

AlgsWell& AlgsWellSet::well(int32_t w) {
    if (!validWell(w))
        kvctl::throwError(kvctl::E_INVALIDARG,
                          "well " + std::to_string(w) + " outside the " + std::to_string(wells.size()) + " wells");
    return wells[std::size_t(w)];
}

uint32_t AlgsWellSet::wellHandle(int32_t w) {
    AlgsWell& rec = well(w);
    // handles_ grows to the well count on the first request; new slots are 0, meaning no handle
    // yet.
    if (handles_.size() < wells.size()) handles_.resize(wells.size(), 0);
    uint32_t& h = handles_[std::size_t(w)];
    // The handle stores the record's address, and later calls return the same number until
    // revokeHandles clears it.
    if (!h) h = kvctl::addHandle(&rec, kAlgsWellHandle);
    return h;
}

// ------------------------------------------------------------------ C(t) and thresholds

void AlgsWellSet::calculateCt(float t) {
    for (AlgsWell& w : wells) w.computeCt(t);
}

float AlgsWellSet::thresholdViaSN(float sigma, int32_t from, int32_t to) const {
    // from and to are 1-based and inclusive: from=3, to=5 over 10 reads covers indices 2..4, which
    // is three reads per qualifying well; to is clipped to each well's last read.
    const int64_t lo = std::max<int64_t>(int64_t(from) - 1, 0);
    int64_t count = 0;
    double sum = 0.0, sumSquares = 0.0;
    for (const AlgsWell& w : wells) {
        if (!qualifiesForThreshold(w)) continue;
        const int64_t n = int64_t(w.reads.size());
        int64_t hi = int64_t(to) - 1;
        if (hi >= n) hi = n - 1;
        for (int64_t i = lo; i <= hi; ++i) {
            const double r = w.reads[std::size_t(i)];
            ++count;
            sum += r;
            sumSquares += r * r;
        }
    }
    // When no qualifying read falls in the range, the result is 0.5.
    if (count < 1) return 0.5f;
    const double mean = sum / double(count);
    // Population variance from the running sums; rounding can make it slightly negative, and that
    // is taken as zero spread.
    const double variance = sumSquares / double(count) - mean * mean;
    const double sd = variance > 0 ? std::sqrt(variance) : 0.0;
    // Threshold = mean + sigma * sd; for example, mean 2.0, sd 0.5 and sigma 3 give 3.5.
    return float(double(sigma) * sd + mean);
}

float AlgsWellSet::thresholdViaDD() {
    std::vector<AlgsWell*> selected;
    for (AlgsWell& w : wells)
        if (qualifiesForThreshold(w)) selected.push_back(&w);
    if (selected.empty()) return 0.0f;
    // Recomputes the derivative of every selected well before any check below, so these wells keep
    // the new derivative even when the method returns 0.0.
    for (AlgsWell* w : selected) w->computeDerivative();
    std::vector<float> values;
    values.reserve(selected.size());
    for (AlgsWell* w : selected) {
        const std::size_t m = w->derivative.size();
        if (m < 3) return 0.0f;
        const ValueArray& d = w->derivative;
        std::vector<float> e(m);
        // e is the central difference of the derivative, with its two ends copied from their
        // neighbours.
        for (std::size_t i = 1; i + 1 < m; ++i) e[i] = (d[i + 1] - d[i - 1]) / 2.0f;
        e[m - 1] = e[m - 2];
        e[0] = e[1];
        std::size_t q = 0;
        // q is the first index of the largest e, because only a strictly greater value moves it.
        for (std::size_t i = 1; i < m; ++i)
            if (e[i] > e[q]) q = i;
        values.push_back(w->reads.at(std::ptrdiff_t(q)));
    }
    std::sort(values.begin(), values.end(), ascending);
    // Median of the per-well reads at q; with an even count it takes the upper middle, for example
    // index 2 of 4.
    return values[values.size() / 2];
}

// ------------------------------------------------------------------ standard line and quantities

void AlgsWellSet::calculateCvsQLine() {
    std::vector<std::pair<float, float>> pairs;
    // Only active standard wells with a set cT contribute, each as a (cT, quantity) pair.
    for (const AlgsWell& w : wells)
        if (w.contentType() == CtStandard && w.cT != -1.0f && w.active) pairs.emplace_back(w.cT, w.quantity);
    if (pairs.empty()) {
        // With no standards the line is reset and corrCoef keeps its last value.
        line = LineSegment();
        return;
    }
    if (pairs.size() == 1) {
        // A single standard gives a flat line from cT to cT + 1 at its quantity, with corrCoef 1.
        line = LineSegment(pairs[0].first, pairs[0].second, pairs[0].first + 1.0f, pairs[0].second);
        corrCoef = 1.0f;
        return;
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return ascending(a.first, b.first); });
    std::vector<float> x, y;
    for (const auto& p : pairs) {
        x.push_back(p.first);
        y.push_back(p.second);
    }
    PairStats stats;
    stats.accumulate(&x, y);
    stats.finish();
    // The line spans the smallest to the largest standard cT, and its ends lie on the fitted slope
    // and intercept rather than on the points.
    line.x1 = x.front();
    line.y1 = stats.slope * line.x1 + stats.intercept;
    line.x2 = x.back();
    line.y2 = stats.slope * line.x2 + stats.intercept;
    corrCoef = stats.r;
}

void AlgsWellSet::calculateQuantities() {
    for (AlgsWell& w : wells) {
        if (w.contentType() != CtBlank && w.contentType() != CtSample) continue;
        // Only blank and sample wells get a quantity, so standards keep the one they were given;
        // an unset cT gives -1.0.
        w.quantity = w.cT == -1.0f ? -1.0f : line.yAt(w.cT);
    }
}

// ------------------------------------------------------------------ smoothing and trimming

void AlgsWellSet::applySmooth() {
    // Each well restores unsmoothedReads before averaging, so repeated calls do not stack their
    // smoothing.
    for (AlgsWell& w : wells) w.smooth(smoothWidth);
}

void AlgsWellSet::storeUnsmoothed() {
    for (AlgsWell& w : wells) w.unsmoothedReads = w.reads;
}

void AlgsWellSet::applyTrimming() {
    for (AlgsWell& w : wells) w.trim();
}

// ------------------------------------------------------------------ melting curves

void AlgsWellSet::prepareMeltDerivatives() {
    // All melting derivatives are computed first, so a melting well with no reads raises the error
    // only after every melting derivative is recomputed and the melting wells before it are
    // normalized.
    for (AlgsWell& w : wells)
        if (w.curveKind() == Melting) w.computeDerivative();
    for (std::size_t i = 0; i < wells.size(); ++i) {
        AlgsWell& w = wells[i];
        if (w.curveKind() != Melting) continue;
        if (w.reads.empty())
            kvctl::throwError(kvctl::E_INVALIDARG, "melting well " + std::to_string(i) + " has no reads");
        float lo = w.reads[0], hi = w.reads[0];
        for (std::size_t k = 1; k < w.reads.size(); ++k) {
            if (w.reads[k] < lo) lo = w.reads[k];
            if (w.reads[k] > hi) hi = w.reads[k];
        }
        // Maps the derivative linearly onto the reads' own [min, max]; for example, reads from 10
        // to 50 put the derivative into 10..50.
        AlgsWell::normalizeRange(w.derivative, lo, hi);
        w.intensitySnapshot = w.reads;
        // findPeak works on the stored melting derivative, so this copy is what the peak search
        // sees.
        w.meltDerivative = w.derivative;
        w.normHigh = hi;
        w.normLow = lo;
    }
}

void AlgsWellSet::findPeaks() {
    for (AlgsWell& w : wells) w.findPeak();
}

}  // namespace curvex
