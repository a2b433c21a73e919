// The analysis of one melting-curve step within an analysis set: prepares
// the step's curves as the quantitation does (passive-reference
// normalisation always applied), forms the -dI/dT magnitude per read step,
// and finds in every well and well set the peak inside each dye's
// temperature window, the window's lowest point and the half-maximum
// positions on both sides of the peak.
#pragma once

#include "analysis/AnalysisBase.h"
#include "analysis/CurvePreparation.h"
#include "analysis/MCDye.h"
#include "analysis/MCPRefs.h"
#include "analysis/MultiArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnalSet;
class PlateSet;

class MeltingCurve : public AnalysisBase {
public:
    MeltingCurve();
    ~MeltingCurve() override;
    MeltingCurve(const MeltingCurve&) = delete;
    MeltingCurve& operator=(const MeltingCurve&) = delete;

    std::string serialize() const override { return "MeltingCurve::serialize() unimplemented"; }
    int32_t deserialize(const std::string&, int32_t& result) override
    {
        result = 0;
        return 0;
    }

    void setOwner(AnalSet* owner) { owner_ = owner; }
    AnalSet* getOwner() const { return owner_; }
    void setStepIndex(int32_t index) { stepIndex_ = index; }
    int32_t getStepIndex() const { return stepIndex_; }
    void setStartTemp(float t) { startTemp_ = t; }
    float getStartTemp() const { return startTemp_; }
    void setTempIncrement(float t) { tempIncrement_ = t; }
    float getTempIncrement() const { return tempIncrement_; }
    float getLastTemp() const { return lastTemp_; }

    // Temperatures from the protocol's step, then one record per plate dye
    // with the step's whole range as its window.
    void setUpDyes();
    MCDye* addDye(const std::string& name);
    void removeDye(const std::string& name);
    void resync();

    // An empty name prepares the curves again and searches every dye's
    // peaks; a dye's name redoes that dye's peak search only.
    void analyze(std::string dye);

    // The preparation steps, in the order analyze runs them.
    void load();
    void prepareCurves();
    void searchPeaks(const std::string& dye);
    // First and last read of a dye's window.
    void window(const MCDye& dye, int32_t& first, int32_t& last) const;

    MultiArray<double>& getDataBlock() { return curves_; }
    const MultiArray<double>& getDataBlock() const { return curves_; }
    MultiArray<SetStats>& getDataBlock2() { return setCurves_; }
    const MultiArray<SetStats>& getDataBlock2() const { return setCurves_; }
    const MultiArray<double>& getDerivative() const { return derivative_; }
    const MultiArray<SetStats>& getDerivativeSetCurves() const { return derivativeSetCurves_; }
    MCPRefs& getPrefs() { return prefs_; }
    const MCPRefs& getPrefs() const { return prefs_; }

    int32_t getReadCount() const { return int32_t(curves_.extent(2)); }
    int32_t getWellCount() const { return int32_t(curves_.extent(1)); }
    int32_t getDyeCount() const { return int32_t(dyes_.size()); }
    MCDye* getDye(const std::string& name);
    const MCDye* getDye(const std::string& name) const;
    MCDye* getDyeAt(int32_t index) { return dyes_[size_t(index)].get(); }
    int32_t findDyeIndex(const std::string& name) const;
    std::vector<std::string> getDyeNames() const;
    const std::vector<std::string>& getWellSetNames() const { return wellSetNames_; }

private:
    PlateSet* plate() const;
    curveprep::Tables tables() const;
    // The peak search on one -dI/dT curve; results into entry i of the record.
    void searchOne(MCDye& rec, int32_t i, const double* derivative, int32_t reads, int32_t first, int32_t last);

    AnalSet* owner_ = nullptr;
    int32_t stepIndex_ = -1;
    MultiArray<double> curves_;
    MultiArray<SetStats> setCurves_;
    MultiArray<double> derivative_;
    MultiArray<SetStats> derivativeSetCurves_;
    std::vector<double> searchCurve_;  // the peak search's copy of one curve
    std::vector<std::string> wellSetNames_;
    MCPRefs prefs_;
    std::vector<std::unique_ptr<MCDye>> dyes_;
    float startTemp_ = 0.0f;
    float tempIncrement_ = 0.0f;
    float lastTemp_ = 0.0f;
};
