/*
 * Holds one well's reads and everything derived from them: the threshold crossing cT, the
 * intervals above a threshold, smoothed and trimmed copies, per-read errors, and the melt-curve
 * derivative with its peak and half-height width. An index p maps to the x position p * scaleX +
 * base. readAt, valueAt and errorAt turn x back into p and interpolate linearly between
 * neighbouring entries. smooth always starts again from unsmoothedReads, which it saves on its
 * first call, and findPeak always starts again from meltDerivative, so repeating either does not
 * compound. A bad read index or an empty well raises the invalid-argument control error through
 * invalid().
 */
#include "controls/Curvex/AlgsWell.h"

#include "controls/framework/Variant.h"

#include <cmath>
#include <string>

namespace curvex {

namespace {

// Smoothing widths beyond this many reads (and widths that are not numbers)
// switch smoothing off like a width below 0.1.
constexpr float kMaxSmoothWidth = 1.0e6f;

[[noreturn]] void invalid(const std::string& text) { kvctl::throwError(kvctl::E_INVALIDARG, text); }

// Counts are signed, so index arithmetic such as n - 1 or m - 1 can go below zero without
// wrapping.
std::ptrdiff_t count(const ValueArray& a) { return std::ptrdiff_t(a.size()); }

}  // namespace

// ------------------------------------------------------------------ copying

AlgsWell::AlgsWell(const AlgsWell& other) { copyFrom(other); }

AlgsWell& AlgsWell::operator=(const AlgsWell& other) {
    // Self-assignment is skipped.
    if (this != &other) copyFrom(other);
    return *this;
}

void AlgsWell::copyFrom(const AlgsWell& o) {
    base = o.base;
    scaleX = o.scaleX;
    active = o.active;
    reads = o.reads;
    intensitySnapshot = o.intensitySnapshot;
    unsmoothedReads = o.unsmoothedReads;
    trimmedReads = o.trimmedReads;
    derivative = o.derivative;
    meltDerivative = o.meltDerivative;
    errors = o.errors;
    cT = o.cT;
    showThreshold = o.showThreshold;
    // thresholdIntervals: the target's own
    saturated = o.saturated;
    quantity = o.quantity;
    peakX = o.peakX;
    peakWidth = o.peakWidth;
    halfHeight = o.halfHeight;
    halfLeftX = o.halfLeftX;
    halfRightX = o.halfRightX;
    peakLeftBound = o.peakLeftBound;
    peakRightBound = o.peakRightBound;
    // normLow, normHigh: the target's own
    threshold = o.threshold;
    showIntensity = o.showIntensity;
    showDerivative = o.showDerivative;
    trimmed = o.trimmed;
    contentType_ = o.contentType_;
    curveKind_ = o.curveKind_;
}

// ------------------------------------------------------------------ reads

void AlgsWell::setRead(std::ptrdiff_t i, float v) {
    if (i < 0 || i >= count(reads))
        invalid("read " + std::to_string(i) + " outside the " + std::to_string(reads.size()) + " reads");
    reads[std::size_t(i)] = v;
    // While trimmed is set, the trimmed copy is kept in step with the read it was made from,
    // wherever it is long enough.
    if (trimmed && i < count(trimmedReads)) trimmedReads[std::size_t(i)] = v;
}

float AlgsWell::readAt(float x) const {
    const std::ptrdiff_t n = count(reads);
    if (n == 0) invalid("the well has no reads");
    // With base 10 and scaleX 2, x = 13 gives p = 1.5, halfway between reads[1] and reads[2]. p is
    // clamped to 0 .. n-1, and a NaN p fails the first test and becomes n - 1.
    float p = (x - base) / scaleX;
    if (!(p <= float(n - 1))) p = float(n - 1);
    if (p < 0) p = 0;
    const std::ptrdiff_t k = std::ptrdiff_t(p);
    const std::size_t u = std::size_t(k);
    // The last read has no right neighbour, so it is answered whole.
    if (p == float(k) || k == n - 1) return reads[u];
    return reads[u] + (reads[u + 1] - reads[u]) * (p - float(k));
}

float AlgsWell::valueAt(const ValueArray& a, float x) const {
    const std::ptrdiff_t n = count(a);
    const float p = (x - base) / scaleX;
    // Unlike readAt, a position outside the array, a NaN position or an empty array answers 0
    // instead of clamping.
    if (!(p >= 0 && p <= float(n - 1))) return 0.0f;
    const std::ptrdiff_t k = std::ptrdiff_t(p);
    const std::size_t u = std::size_t(k);
    if (p == float(k) || k == n - 1) return a[u];
    return a[u] + (a[u + 1] - a[u]) * (p - float(k));
}

// ------------------------------------------------------------------ C(t) and intervals

void AlgsWell::computeCt(float t) {
    // cT stays -1 when the reads cross t upward nowhere and some read is below t.
    cT = -1.0f;
    bool allAbove = true;
    const std::ptrdiff_t n = count(reads);
    if (n < 2) {
        // With fewer than two reads, cT is base.
        cT = base;
        return;
    }
    // Scanning from the end finds the last upward crossing. With reads 0, 1, 2, 3 and t = 1.5, the
    // loop stops at i = 1 and cT = (0.5 / 1 + 1) * scaleX + base, which is 1.5 for scaleX 1 and
    // base 0.
    for (std::ptrdiff_t i = n - 2; i >= 0; --i) {
        const float a = reads[std::size_t(i)], b = reads[std::size_t(i + 1)];
        if (a < t) allAbove = false;
        // Excluding a == b == t keeps b - a from being zero in the division.
        if (a <= t && b >= t && !(a == t && b == t)) {
            cT = ((t - a) / (b - a) + float(i)) * scaleX + base;
            break;
        }
    }
    // allAbove stays true when no read checked before the loop stopped is below t, and cT then
    // becomes base.
    if (allAbove) cT = base;
}

void AlgsWell::computeThresholdIntervals(float t) {
    threshold = t;
    thresholdIntervals.clear();
    const std::ptrdiff_t n = count(reads);
    auto r = [this](std::ptrdiff_t i) { return reads[std::size_t(i)]; };
    std::ptrdiff_t i = 0;
    while (i < n) {
        // A NaN read is never above t, so it is skipped.
        if (!(r(i) > t)) {
            ++i;
            continue;
        }
        float start = 0.0f;
        // j = i never matches, since reads[i] is above t. With no read at or below t before it,
        // the interval starts at 0.
        for (std::ptrdiff_t j = i; j >= 0; --j)
            if (r(j) <= t) {
                // Reads 0, 2, 2, 0 with t = 1 give start = 1 / 2 + 0 = 0.5 and end = 3 - 1 / 2 =
                // 2.5.
                start = (t - r(j)) / (r(j + 1) - r(j)) + float(j);
                break;
            }
        float end = float(n - 1);
        std::ptrdiff_t m = i;
        for (; m < n; ++m)
            if (r(m) <= t) {
                end = float(m) - (t - r(m)) / (r(m - 1) - r(m));
                break;
            }
        // When the reads end above t, m is set to the last index, so i moves past the end and the
        // loop stops.
        if (m == n) m = n - 1;
        thresholdIntervals.push_back({start * scaleX + base, end * scaleX + base});
        i = m + 1;
    }
}

// ------------------------------------------------------------------ smoothing, trimming, errors

void AlgsWell::smooth(float width) {
    // Each call starts from the reads saved on the first call, so smoothing twice does not smooth
    // the result again, and the trimmed copy no longer applies.
    if (unsmoothedReads.empty()) unsmoothedReads = reads;
    reads = unsmoothedReads;
    trimmed = false;
    // A width that is too small, too large or NaN leaves the restored reads as they are.
    if (!(width >= 0.1f && width <= kMaxSmoothWidth)) return;

    const std::ptrdiff_t n = count(reads);
    const float h = width * 0.5f;
    // The window has half-width h = width / 2, with m = floor(h + 1) and f its fraction. For width
    // 3, h = 1.5, m = 2 and f = 0.5, so the weights are 0.25 at plus or minus 1.5, 0.75 at plus or
    // minus 1 and 1 at the centre, adding up to 3, the divisor.
    const std::ptrdiff_t m = std::ptrdiff_t(h + 1.0f);
    const float f = (h + 1.0f) - float(m);
    // Positions go through readAt, so places beyond the ends take the end reads.
    auto v = [this](float p) { return readAt(p * scaleX + base); };
    std::vector<float> out(std::size_t(n), 0.0f);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float fi = float(i);
        float sum = 0.0f;
        // j = m: the window's edges at i -/+ h.
        float w = f * 0.5f;
        sum += w * v(fi - h) + w * v(fi + h);
        // j = m - 1.
        std::ptrdiff_t j = m - 1;
        // When m is 1 the width is below 2 and the centre gets weight f, making the total 2f =
        // width.
        if (j == 0) {
            sum += f * v(fi);
        } else {
            w = (f + 1.0f) * 0.5f;
            sum += w * v(fi - float(j)) + w * v(fi + float(j));
        }
        // The remaining j with weight 1. Where both positions lie a read or
        // more beyond the curve's ends every term is the same, so the terms
        // of a window much wider than the curve are added at once.
        j = m - 2;
        const std::ptrdiff_t flat = std::max(i, n - 1 - i) + 1;
        if (j > flat) {
            const float term = v(fi - float(j)) + v(fi + float(j));
            // The positions from m - 2 down to flat + 1 number j - flat, and each adds the same
            // term.
            sum += float(j - flat) * term;
            j = flat;
        }
        for (; j >= 0; --j) sum += j == 0 ? v(fi) : v(fi - float(j)) + v(fi + float(j));
        // The weights always add up to width, so dividing by it gives a weighted mean.
        out[std::size_t(i)] = sum / width;
    }
    reads.assign(out);
}

// Reads before the first lowest read are set to it: 5, 3, 1, 4 become 1, 1, 1, 4 in trimmedReads,
// while reads stay as they were.
void AlgsWell::trim() {
    const std::ptrdiff_t n = count(reads);
    // With fewer than two reads, trimmedReads and trimmed are left unchanged.
    if (n < 2) return;
    trimmedReads = reads;
    float lowest = trimmedReads[0];
    std::ptrdiff_t q = 0;
    for (std::ptrdiff_t i = 1; i < n; ++i)
        if (trimmedReads[std::size_t(i)] < lowest) {
            lowest = trimmedReads[std::size_t(i)];
            q = i;
        }
    for (std::ptrdiff_t i = 0; i < q; ++i) trimmedReads[std::size_t(i)] = lowest;
    trimmed = true;
}

float AlgsWell::errorAt(float x) const {
    const std::ptrdiff_t m = std::ptrdiff_t(errors.size());
    // With no errors, every x answers 0.
    if (m == 0) return 0.0f;
    const float p = (x - base) / scaleX;
    if (!(p >= 0 && p <= float(m - 1))) return 0.0f;
    const std::ptrdiff_t k = std::ptrdiff_t(p);
    const std::size_t u = std::size_t(k);
    if (p == float(k) || k == m - 1) return errors[u];
    return errors[u] + (errors[u + 1] - errors[u]) * (p - float(k));
}

void AlgsWell::setError(std::ptrdiff_t i, float v) {
    const std::size_t n = reads.size();
    // Unlike setRead, an index outside the reads is ignored without an error.
    if (i < 0 || std::size_t(i) >= n) return;
    // If the array size no longer matches the reads, every error is reset to 0 before the value is
    // stored.
    if (errors.size() != n) errors.assign(n, 0.0f);
    errors[std::size_t(i)] = v;
}

// ------------------------------------------------------------------ melting curves

void AlgsWell::computeDerivative() {
    const std::ptrdiff_t n = count(reads);
    if (n < 2) return;
    derivative.resize(std::size_t(n));
    // Each value is half the absolute central difference. Reads 0, 2, 6 give 3 at index 1, and the
    // ends copy their neighbours, giving 3, 3, 3.
    for (std::ptrdiff_t i = 1; i <= n - 2; ++i)
        derivative[std::size_t(i)] = std::fabs(reads[std::size_t(i + 1)] - reads[std::size_t(i - 1)]) / 2.0f;
    derivative[std::size_t(n - 1)] = derivative[std::size_t(n - 2)];
    derivative[0] = derivative[1];
}

// Maps the lowest value to low and the highest to high, so 2, 4, 6 with 0 and 1 become 0, 0.5, 1.
// Equal values all land midway between low and high.
void AlgsWell::normalizeRange(ValueArray& a, float low, float high) {
    const std::size_t n = a.size();
    if (n == 0) return;
    float mn = a[0], mx = a[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (a[i] < mn) mn = a[i];
        if (a[i] > mx) mx = a[i];
    }
    if (mx == mn) {
        for (std::size_t i = 0; i < n; ++i) a[i] = a[i] - mn + low + (high - low) * 0.5f;
    } else {
        for (std::size_t i = 0; i < n; ++i) a[i] = (a[i] - mn) * (high - low) / (mx - mn) + low;
    }
}

void AlgsWell::findPeak() {
    if (derivative.size() <= 1) return;
    const std::ptrdiff_t n = count(reads);
    auto index = [&](float bound) -> std::ptrdiff_t {
        // Bounds are rounded to the nearest index: with base 0 and scaleX 2, bound 3 gives index 2
        // and bound 2.9 gives index 1. Results are clamped to the reads' range, and NaN gives 0.
        const float p = (bound - base) * (1.0f / scaleX) + 0.5f;
        if (!(p >= 0)) return 0;
        if (p > float(n - 1)) return n - 1;
        return std::ptrdiff_t(p);
    };
    std::ptrdiff_t left = index(peakLeftBound), right = index(peakRightBound);
    // Crossed bounds make the search cover the whole derivative.
    if (left > right) {
        left = 0;
        right = count(derivative) - 1;
    }
    // Every search starts again from the stored derivative; a window it
    // does not cover fails before anything changes.
    if (left < 0 || right >= count(meltDerivative))
        invalid("peak window " + std::to_string(left) + " .. " + std::to_string(right) + " outside the " +
                std::to_string(meltDerivative.size()) + " derivative values");
    derivative = meltDerivative;
    const std::ptrdiff_t nd = count(derivative);
    auto d = [this](std::ptrdiff_t i) -> float& { return derivative[std::size_t(i)]; };

    std::ptrdiff_t qmin = left, qmax = left;
    // The comparisons are strict, so the first minimum and the first maximum in the window are
    // kept.
    for (std::ptrdiff_t i = left + 1; i <= right; ++i) {
        if (d(i) < d(qmin)) qmin = i;
        if (d(i) > d(qmax)) qmax = i;
    }
    const float lo = d(qmin), hi = d(qmax);
    // Values outside the window are clamped to the window's range, so they cannot widen the
    // normalization or rise above the peak.
    for (std::ptrdiff_t i = 0; i < nd; ++i) {
        if (i >= left && i <= right) continue;
        if (d(i) < lo) d(i) = lo;
        if (d(i) > hi) d(i) = hi;
    }
    normalizeRange(derivative, normLow, normHigh);

    // Half height lies midway between the window's minimum and maximum after normalization.
    const float half = (d(qmax) - d(qmin)) * 0.5f + d(qmin);
    std::ptrdiff_t j = qmax - 1;
    while (j >= 0 && d(j) > half) --j;
    std::ptrdiff_t m = qmax + 1;
    while (m < nd && d(m) > half) ++m;

    // With normLow 0, normHigh 1 and a window covering the whole derivative, 0, 1, 4, 1, 0
    // normalizes to 0, 0.25, 1, 0.25, 0. Half is 0.5, leftPos = 0.25 / 0.75 + 1, about 1.33,
    // rightPos = 0.5 / 0.75 + 2, about 2.67, and the width is 1.33 * scaleX.
    float leftPos, rightPos;
    if (j == -1)
        leftPos = 0.0f;
    else if (d(j + 1) - d(j) == 0)
        leftPos = float(j + 1);
    else
        leftPos = (half - d(j)) / (d(j + 1) - d(j)) + float(j);
    if (m == nd)
        rightPos = float(nd - 1);
    else if (d(m - 1) == d(m))
        rightPos = float(m - 1);
    else
        rightPos = (d(m - 1) - half) / (d(m - 1) - d(m)) + float(m - 1);

    halfHeight = half;
    // peakX is the x position of the window's maximum.
    peakX = float(qmax) * scaleX + base;
    peakWidth = (rightPos - leftPos) * scaleX;
    halfLeftX = leftPos * scaleX + base;
    halfRightX = rightPos * scaleX + base;
}

// ------------------------------------------------------------------ content

void AlgsWell::setContentType(int32_t type, float q) {
    contentType_ = type;
    // Only the standard content type takes the quantity; any other type keeps the previous
    // quantity.
    if (type == CtStandard) quantity = q;
}

}  // namespace curvex
