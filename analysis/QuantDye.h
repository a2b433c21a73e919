// One dye's options and results within a quantitation. Per-well lists hold
// W + S entries: entry w for well w, entry W + k for well set k; statistics
// lists hold one entry per well set.
#pragma once

#include "analysis/AnalysisBase.h"

#include <cstdint>
#include <string>
#include <vector>

// The standard curve: log10 of a quantity as a line in C(t).
struct StandardLine {
    bool degenerate = false;
    double slope = 0.0;
    double intercept = 0.0;
    float minCt = 0.0f;
    float maxCt = 1.0f;

    // log10 of the quantity at C(t) x; 0.0 for a degenerate line.
    double evaluate(double x) const { return degenerate ? 0.0 : slope * x + intercept; }
    bool operator==(const StandardLine&) const = default;
};

class QuantDye {
public:
    // Threshold modes: computed from the signal-to-noise multiple, or set by hand.
    static constexpr int32_t kThresholdManual = 1;
    static constexpr int32_t kThresholdSignalToNoise = 3;

    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    int32_t getThresholdMode() const { return thresholdMode_; }
    void setThresholdMode(int32_t mode) { thresholdMode_ = mode; }
    float getThreshold() const { return threshold_; }
    void setThreshold(float t) { threshold_ = t; }
    float getSNSigma() const { return snSigma_; }
    void setSNSigma(float s) { snSigma_ = s; }

    int32_t getWellCount() const { return wellCount_; }
    void setWellCount(int32_t n)
    {
        wellCount_ = n;
        resize();
    }
    int32_t getWellSetCount() const { return wellSetCount_; }
    void setWellSetCount(int32_t n)
    {
        wellSetCount_ = n;
        resize();
    }
    // Lists to wellCount + wellSetCount entries (statistics to wellSetCount),
    // keeping existing entries; new included flags are true.
    void resize();

    bool isWellIncluded(int32_t w) const { return included_[size_t(w)]; }
    void setWellIncluded(int32_t w, bool on) { included_[size_t(w)] = on; }
    bool isSetIncluded(int32_t k) const { return included_[size_t(wellCount_ + k)]; }
    void setSetIncluded(int32_t k, bool on) { included_[size_t(wellCount_ + k)] = on; }
    bool getUseReplicates() const { return useReplicates_; }
    void setUseReplicates(bool on) { useReplicates_ = on; }

    int32_t getStandardCount() const { return standardCount_; }
    void setStandardCount(int32_t n) { standardCount_ = n; }
    float getStandardR() const { return standardR_; }
    void setStandardR(float r) { standardR_ = r; }
    const StandardLine& getStandardLine() const { return standardLine_; }
    void setStandardLine(const StandardLine& line) { standardLine_ = line; }
    // A line needs two distinct C(t) values among its standards: without
    // them (no standard, one, or all at one C(t)) there is no line.
    bool hasStandardLine() const { return standardCount_ != 0 && !standardLine_.degenerate; }

    ResultValue getCt(int32_t w) const { return ct_[size_t(w)]; }
    ResultValue getQuantity(int32_t w) const { return quantity_[size_t(w)]; }
    ResultValue getEfficiency(int32_t w) const { return efficiency_[size_t(w)]; }
    ResultValue getDeltaCt(int32_t w) const { return deltaCt_[size_t(w)]; }
    ResultValue getDeltaDeltaCt(int32_t w) const { return deltaDeltaCt_[size_t(w)]; }
    ResultValue getCtForSet(int32_t k) const { return ct_[size_t(wellCount_ + k)]; }
    ResultValue getQuantityForSet(int32_t k) const { return quantity_[size_t(wellCount_ + k)]; }
    ResultValue getEfficiencyForSet(int32_t k) const { return efficiency_[size_t(wellCount_ + k)]; }
    ResultValue getDeltaCtForSet(int32_t k) const { return deltaCt_[size_t(wellCount_ + k)]; }
    ResultValue getDeltaDeltaCtForSet(int32_t k) const { return deltaDeltaCt_[size_t(wellCount_ + k)]; }
    SetStats getCtStats(int32_t k) const { return ctStats_[size_t(k)]; }
    SetStats getQuantityStats(int32_t k) const { return quantityStats_[size_t(k)]; }
    SetStats getDeltaCtStats(int32_t k) const { return deltaCtStats_[size_t(k)]; }
    SetStats getDeltaDeltaCtStats(int32_t k) const { return deltaDeltaCtStats_[size_t(k)]; }

    void setCt(int32_t w, const ResultValue& v) { ct_[size_t(w)] = v; }
    void setQuantity(int32_t w, const ResultValue& v) { quantity_[size_t(w)] = v; }
    void setEfficiency(int32_t w, const ResultValue& v) { efficiency_[size_t(w)] = v; }
    void setDeltaCt(int32_t w, const ResultValue& v) { deltaCt_[size_t(w)] = v; }
    void setDeltaDeltaCt(int32_t w, const ResultValue& v) { deltaDeltaCt_[size_t(w)] = v; }
    void setCtForSet(int32_t k, const ResultValue& v) { ct_[size_t(wellCount_ + k)] = v; }
    void setQuantityForSet(int32_t k, const ResultValue& v) { quantity_[size_t(wellCount_ + k)] = v; }
    void setEfficiencyForSet(int32_t k, const ResultValue& v) { efficiency_[size_t(wellCount_ + k)] = v; }
    void setDeltaCtForSet(int32_t k, const ResultValue& v) { deltaCt_[size_t(wellCount_ + k)] = v; }
    void setDeltaDeltaCtForSet(int32_t k, const ResultValue& v) { deltaDeltaCt_[size_t(wellCount_ + k)] = v; }
    void setCtStats(int32_t k, const SetStats& s) { ctStats_[size_t(k)] = s; }
    void setQuantityStats(int32_t k, const SetStats& s) { quantityStats_[size_t(k)] = s; }
    void setDeltaCtStats(int32_t k, const SetStats& s) { deltaCtStats_[size_t(k)] = s; }
    void setDeltaDeltaCtStats(int32_t k, const SetStats& s) { deltaDeltaCtStats_[size_t(k)] = s; }

private:
    std::string name_;
    int32_t wellCount_ = 0;
    int32_t wellSetCount_ = 0;
    int32_t thresholdMode_ = kThresholdSignalToNoise;
    float threshold_ = 0.0f;
    float snSigma_ = 1.0f;
    std::vector<bool> included_;
    bool useReplicates_ = false;
    int32_t standardCount_ = 0;
    float standardR_ = 0.0f;
    StandardLine standardLine_;
    std::vector<ResultValue> ct_, quantity_, efficiency_, deltaDeltaCt_, deltaCt_;
    std::vector<SetStats> ctStats_, quantityStats_, deltaCtStats_, deltaDeltaCtStats_;
};
