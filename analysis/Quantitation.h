// The analysis of one plate-read step within an analysis set: prepares the
// step's processed curves (passive-reference normalisation, blank
// subtraction, smoothing, baseline subtraction, clamping), averages them per
// well set, and per dye computes the threshold and C(t) of every well and
// set, the standard curve, quantities, efficiencies and relative C(t).
#pragma once

#include "analysis/AnalysisBase.h"
#include "analysis/CurvePreparation.h"
#include "analysis/MultiArray.h"
#include "analysis/QuantDye.h"
#include "analysis/QuantPrefs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnalSet;
class PlateSet;

class Quantitation : public AnalysisBase {
public:
    Quantitation();
    ~Quantitation() override;
    Quantitation(const Quantitation&) = delete;
    Quantitation& operator=(const Quantitation&) = delete;

    // The analysis set keeps these settings in its own streams.
    std::string serialize() const override { return "Quantitation::serialize() unimplemented"; }
    int32_t deserialize(const std::string&, int32_t& result) override
    {
        result = 0;
        return 0;
    }

    void setOwner(AnalSet* owner) { owner_ = owner; }
    AnalSet* getOwner() const { return owner_; }
    void setStepIndex(int32_t index) { stepIndex_ = index; }
    int32_t getStepIndex() const { return stepIndex_; }

    // One dye record per dye of the set's plate; the calibrator is the first
    // well set of type 2.
    void setUpDyes();
    QuantDye* addDye(const std::string& name);
    void removeDye(const std::string& name);
    // Follows a changed plate (dyes, well sets, calibrator), then analyses.
    void resync();

    // An empty name prepares the curves again and computes every dye's
    // results; a dye's name recomputes that dye's results only.
    void analyze(std::string dye);

    // The preparation steps, in the order analyze runs them.
    void load();
    void prepareCurves();
    // The per-dye steps (empty name: all dyes), in the order analyze runs them.
    void computeSNThreshold(const std::string& dye);
    void computeCt(const std::string& dye);
    void fitStandardCurve(const std::string& dye);
    // The standards that stand as points of the dye's line, one flag per
    // entry of the dye's record (its wells, then its sets): with
    // `useReplicates` a replicate set whose first well is a standard of a
    // positive amount stands as one point in place of its wells; every other
    // standard well of a positive amount stands as its own. A standard of no
    // positive amount has no logarithm: it is no point. A point is on the
    // line when it also has a C(t) and is included.
    std::vector<bool> standardPoints(const std::string& dye, bool useReplicates) const;
    void computeQuantities(const std::string& dye);
    void computeEfficiencies(const std::string& dye);
    void computeDeltaCt(const std::string& dye);
    void computeDeltaDeltaCt(const std::string& dye);

    MultiArray<double>& getDataBlock() { return curves_; }
    const MultiArray<double>& getDataBlock() const { return curves_; }
    MultiArray<SetStats>& getDataBlock2() { return setCurves_; }
    const MultiArray<SetStats>& getDataBlock2() const { return setCurves_; }
    QuantPrefs& getPrefs() { return prefs_; }
    const QuantPrefs& getPrefs() const { return prefs_; }
    std::string getCalibratorSet() const { return calibratorSet_; }
    void setCalibratorSet(const std::string& name) { calibratorSet_ = name; }

    int32_t getWellCount() const { return int32_t(curves_.extent(1)); }
    int32_t getReadCount() const { return int32_t(curves_.extent(2)); }
    int32_t getWellSetCount() const;
    int32_t getDyeCount() const { return int32_t(dyes_.size()); }
    QuantDye* getDye(const std::string& name);
    const QuantDye* getDye(const std::string& name) const;
    QuantDye* getDyeAt(int32_t index) { return dyes_[size_t(index)].get(); }
    int32_t findDyeIndex(const std::string& name) const;
    std::string getDyeName(int32_t index) const { return dyes_[size_t(index)]->getName(); }
    std::vector<std::string> getDyeNames() const;
    int32_t findWellSetIndex(const std::string& name) const;
    std::string getWellSetName(int32_t index) const { return wellSetNames_[size_t(index)]; }
    const std::vector<std::string>& getWellSetNames() const { return wellSetNames_; }
    // The dye's well x read table of prepared curves (first row), or null.
    const double* getDyeCurves(const std::string& dye) const;

private:
    PlateSet* plate() const;
    curveprep::Tables tables() const;
    // Index range of the named dye (all for an empty name); empty when unknown.
    void dyeRange(const std::string& dye, int32_t& first, int32_t& end) const;
    std::vector<bool> standardPoints(const QuantDye& rec, bool useReplicates) const;
    // C(t) of a series by the backward crossing rule.
    static ResultValue crossing(std::vector<double>& series, double t, bool logScale);

    AnalSet* owner_ = nullptr;
    int32_t stepIndex_ = -1;
    MultiArray<double> curves_;
    MultiArray<SetStats> setCurves_;
    std::vector<std::string> wellSetNames_;
    QuantPrefs prefs_;
    std::vector<std::unique_ptr<QuantDye>> dyes_;
    std::string calibratorSet_;
};
