// Processing options of one quantitation (one plate-read step): how its
// curves are prepared before thresholds and C(t) are computed. A plain
// record, copied by value; setters store values unchecked.
#pragma once

#include <cstdint>

class OptionMap;

class QuantPrefs {
public:
    bool getViewFlag() const { return viewFlag_; }
    void setViewFlag(bool v) { viewFlag_ = v; }
    int32_t getViewNumber() const { return viewNumber_; }
    void setViewNumber(int32_t v) { viewNumber_ = v; }
    bool getSubtractBlanks() const { return subtractBlanks_; }
    void setSubtractBlanks(bool v) { subtractBlanks_ = v; }
    bool getSubtractBaseline() const { return subtractBaseline_; }
    void setSubtractBaseline(bool v) { subtractBaseline_ = v; }
    // 0 global minimum, 1 minimum over the range, 2 average over the range,
    // 3 trend (extrapolated).
    int32_t getBaselineMethod() const { return baselineMethod_; }
    void setBaselineMethod(int32_t v) { baselineMethod_ = v; }
    // Baseline range, reads counted from 0.
    int32_t getAvgCycleFirst() const { return avgCycleFirst_; }
    void setAvgCycleFirst(int32_t v) { avgCycleFirst_ = v; }
    int32_t getAvgCycleLast() const { return avgCycleLast_; }
    void setAvgCycleLast(int32_t v) { avgCycleLast_ = v; }
    float getSmoothing() const { return smoothing_; }
    void setSmoothing(float v) { smoothing_ = v; }
    bool getTrimPreAmpData() const { return trimPreAmpData_; }
    void setTrimPreAmpData(bool v) { trimPreAmpData_ = v; }
    float getTrimCycles() const { return trimCycles_; }
    void setTrimCycles(float v) { trimCycles_ = v; }
    bool getPassiveRefNormalise() const { return passiveRefNormalise_; }
    void setPassiveRefNormalise(bool v) { passiveRefNormalise_ = v; }
    bool getLogScale() const { return logScale_; }
    void setLogScale(bool v) { logScale_ = v; }

    // The option keys of a plate-read step, written into map: the range
    // 1-based, the method as four flags (all false without subtraction),
    // the trimming settings.
    void writeOptions(OptionMap& map) const;
    // Sets blank subtraction, the range, trimming, the subtraction flag and
    // the method from map; missing keys read as false, 0 or 0.0 (a missing
    // range key gives -1). Smoothing, log scale, passive-reference
    // normalisation and the view fields are not in the map and stay.
    void applyOptions(const OptionMap& map);

    bool operator==(const QuantPrefs&) const = default;

private:
    bool viewFlag_ = true;
    int32_t viewNumber_ = 1;
    bool subtractBlanks_ = false;
    bool subtractBaseline_ = true;
    int32_t baselineMethod_ = 0;
    int32_t avgCycleFirst_ = 0;
    int32_t avgCycleLast_ = 0;
    float smoothing_ = 4.0f;
    bool trimPreAmpData_ = false;
    float trimCycles_ = 2.0f;
    bool passiveRefNormalise_ = true;
    bool logScale_ = false;
};
