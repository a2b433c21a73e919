// One dye's peak-search window and results within a melting curve. Per-well
// lists hold W + S entries (entry W + k for well set k); statistics lists
// one entry per well set. Positions are read indexes; half-maximum
// positions are fractional, -1.0 when not found.
#pragma once

#include "analysis/AnalysisBase.h"

#include <cstdint>
#include <string>
#include <vector>

class MCDye {
public:
    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    float getLeftPeakThreshold() const { return leftPeakThreshold_; }
    void setLeftPeakThreshold(float t) { leftPeakThreshold_ = t; }
    float getRightPeakThreshold() const { return rightPeakThreshold_; }
    void setRightPeakThreshold(float t) { rightPeakThreshold_ = t; }

    int32_t getWellCount() const { return wellCount_; }
    // Changing W moves where the set entries begin (W + k), while resize keeps values by position.
    // Set results stored earlier therefore sit at other indexes until they are written again.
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
    // The six lists to W + S entries and the statistics to S, keeping
    // existing entries; new entries 0.
    void resize();

    // w must be below W + S; none of these accessors checks it.
    float getPeakValue(int32_t w) const { return peakValue_[size_t(w)]; }
    float getMinValue(int32_t w) const { return minValue_[size_t(w)]; }
    int32_t getPeakIndex(int32_t w) const { return peakIndex_[size_t(w)]; }
    int32_t getMinIndex(int32_t w) const { return minIndex_[size_t(w)]; }
    float getLeftHalfMax(int32_t w) const { return leftHalfMax_[size_t(w)]; }
    float getRightHalfMax(int32_t w) const { return rightHalfMax_[size_t(w)]; }
    // Set k's entry sits after all wells: with 96 wells, set 2 is entry 98.
    float getPeakValueForSet(int32_t k) const { return getPeakValue(wellCount_ + k); }
    float getMinValueForSet(int32_t k) const { return getMinValue(wellCount_ + k); }
    int32_t getPeakIndexForSet(int32_t k) const { return getPeakIndex(wellCount_ + k); }
    int32_t getMinIndexForSet(int32_t k) const { return getMinIndex(wellCount_ + k); }
    float getLeftHalfMaxForSet(int32_t k) const { return getLeftHalfMax(wellCount_ + k); }
    float getRightHalfMaxForSet(int32_t k) const { return getRightHalfMax(wellCount_ + k); }

    void setPeakValue(int32_t w, float v) { peakValue_[size_t(w)] = v; }
    void setMinValue(int32_t w, float v) { minValue_[size_t(w)] = v; }
    void setPeakIndex(int32_t w, int32_t v) { peakIndex_[size_t(w)] = v; }
    void setMinIndex(int32_t w, int32_t v) { minIndex_[size_t(w)] = v; }
    void setLeftHalfMax(int32_t w, float v) { leftHalfMax_[size_t(w)] = v; }
    void setRightHalfMax(int32_t w, float v) { rightHalfMax_[size_t(w)] = v; }
    void setPeakValueForSet(int32_t k, float v) { setPeakValue(wellCount_ + k, v); }
    void setMinValueForSet(int32_t k, float v) { setMinValue(wellCount_ + k, v); }
    void setPeakIndexForSet(int32_t k, int32_t v) { setPeakIndex(wellCount_ + k, v); }
    void setMinIndexForSet(int32_t k, int32_t v) { setMinIndex(wellCount_ + k, v); }
    void setLeftHalfMaxForSet(int32_t k, float v) { setLeftHalfMax(wellCount_ + k, v); }
    void setRightHalfMaxForSet(int32_t k, float v) { setRightHalfMax(wellCount_ + k, v); }

    // kStatistics is the number of statistics and sizes stats_; stats_[which] is indexed by well
    // set.
    enum Statistic { kPeakValue, kMinValue, kPeakIndex, kMinIndex, kLeftHalfMax, kRightHalfMax, kStatistics };
    // k must be below S.
    SetStats getStats(Statistic which, int32_t k) const { return stats_[which][size_t(k)]; }
    void setStats(Statistic which, int32_t k, const SetStats& s) { stats_[which][size_t(k)] = s; }
    SetStats getPeakValueStats(int32_t k) const { return getStats(kPeakValue, k); }
    SetStats getMinValueStats(int32_t k) const { return getStats(kMinValue, k); }
    SetStats getPeakIndexStats(int32_t k) const { return getStats(kPeakIndex, k); }
    SetStats getMinIndexStats(int32_t k) const { return getStats(kMinIndex, k); }
    SetStats getLeftHalfMaxStats(int32_t k) const { return getStats(kLeftHalfMax, k); }
    SetStats getRightHalfMaxStats(int32_t k) const { return getStats(kRightHalfMax, k); }

private:
    std::string name_;
    int32_t wellCount_ = 0;
    int32_t wellSetCount_ = 0;
    // These are temperatures: MeltingCurve starts them at the step's first and last grid
    // temperatures, and window turns them into read positions.
    float leftPeakThreshold_ = 0.0f;
    float rightPeakThreshold_ = 0.0f;
    std::vector<float> peakValue_, minValue_;
    std::vector<int32_t> peakIndex_, minIndex_;
    std::vector<float> leftHalfMax_, rightHalfMax_;
    std::vector<SetStats> stats_[kStatistics];
};
