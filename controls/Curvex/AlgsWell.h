// The algorithms control's record of one well: its reads and everything
// computed from them. The graph control copies whole records (handed over
// as handles of kind kAlgsWellHandle) and calls the public operations on
// its copies.
//
// Positions: read i lies at x = base + i * scaleX. All values are 32-bit
// floats; -1.0 marks a result that is not set. Operations that fail raise
// the control framework's invalid-argument error (kvctl::ControlError) and
// leave the record as it was.
#pragma once

#include "controls/Curvex/ValueArray.h"

#include <cstdint>
#include <vector>

namespace curvex {

// The handle kind under which a well record crosses to the graph control.
constexpr const char* kAlgsWellHandle = "AlgsWell";

// Content type codes the control gives meaning to.
enum ContentType : int32_t { CtBlank = 1, CtSample = 2, CtStandard = 3, CtNone = 6 };
// Curve kinds.
enum CurveKind : int32_t { Amplification = 0, Melting = 1 };

class AlgsWell {
public:
    AlgsWell() = default;
    // Copies every field except thresholdIntervals, normLow and normHigh,
    // which the target keeps.
    AlgsWell(const AlgsWell& other);
    AlgsWell& operator=(const AlgsWell& other);
    virtual ~AlgsWell() = default;

    // ---- reads
    // reads[i] = v (and trimmedReads[i] while trimmed); i outside the reads fails.
    void setRead(std::ptrdiff_t i, float v);
    // The read at x, linear between reads, held at the first and last read;
    // fails without reads.
    float readAt(float x) const;
    // Any array of the well at x, linear between elements, 0.0 outside it.
    float valueAt(const ValueArray& array, float x) const;
    // trimmedReads while trimmed, else reads.
    const ValueArray& displayReads() const { return trimmed ? trimmedReads : reads; }

    // ---- C(t) and thresholds
    // cT = x of the last upward crossing of t (base when the reads before
    // the last are all at or above t; -1.0 when never crossed).
    void computeCt(float t);
    // threshold = t; thresholdIntervals = the x intervals above t.
    void computeThresholdIntervals(float t);

    // ---- smoothing, trimming, errors
    // Moving average of `width` reads over the unsmoothed reads (restored
    // first; a width below 0.1 only restores them).
    void smooth(float width);
    // trimmedReads = reads with every value before the minimum raised to it.
    void trim();
    float errorAt(float x) const;
    float errorAtMid(float x1, float x2) const { return errorAt((x1 + x2) * 0.5f); }
    // errors[i] = v, the errors first sized to the reads (all 0.0); an i
    // outside the reads stores nothing.
    void setError(std::ptrdiff_t i, float v);

    // ---- melting curves
    // derivative = |r(i+1) - r(i-1)| / 2, the ends copied from their neighbours.
    void computeDerivative();
    // Maps the array linearly onto [low, high] (a flat array onto its middle).
    static void normalizeRange(ValueArray& array, float low, float high);
    // Peak of the stored melting derivative inside the peak bounds: peakX,
    // peakWidth, halfHeight, halfLeftX, halfRightX.
    void findPeak();

    // ---- content and kind
    void setContentType(int32_t type, float quantity_);
    int32_t contentType() const { return contentType_; }
    void setCurveKind(int32_t k) { curveKind_ = k; }
    int32_t curveKind() const { return curveKind_; }

    // ---- fields, in their order
    float base = 1.0f;
    float scaleX = 1.0f;
    bool active = true;
    ValueArray reads;
    ValueArray intensitySnapshot;
    ValueArray unsmoothedReads;
    ValueArray trimmedReads;
    ValueArray derivative;
    ValueArray meltDerivative;
    std::vector<float> errors;
    float cT = -1.0f;
    bool showThreshold = false;
    std::vector<XInterval> thresholdIntervals;
    std::vector<uint8_t> saturated;
    float quantity = -1.0f;
    float peakX = -1.0f;
    float peakWidth = -1.0f;
    float halfHeight = -1.0f;
    float halfLeftX = -1.0f;
    float halfRightX = -1.0f;
    float peakLeftBound = 0.0f;
    float peakRightBound = 0.0f;
    float normLow = 0.0f;
    float normHigh = 0.0f;
    float threshold = 0.0f;
    bool showIntensity = true;
    bool showDerivative = true;
    bool trimmed = false;
    int32_t contentType_ = CtNone;
    int32_t curveKind_ = Amplification;

private:
    void copyFrom(const AlgsWell& o);
};

}  // namespace curvex
