// Builders of runs for the tests of the analyses and of the views above
// them: a plate's contents kinds and quantities, well sets and analysis
// sets, a second plate-read step and melt reads, all on a SyntheticRun, so
// that a test knows every curve that went in.
#pragma once

#include "analysis/tests/support/OpenBenchRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/DyeWell.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CRun;
class PlateSet;
class WellSet;

namespace kvtest {

// Dyes of the plate with every well set to the kind (Sample by default).
void addDyes(PlateSet& plate, std::initializer_list<const char*> names, DyeWell::WellContents kind = DyeWell::Sample);

void setKind(PlateSet& plate, const char* dye, int32_t well, DyeWell::WellContents kind, float quantity = 0.0f);

// A well set of the plate selecting exactly the given wells.
WellSet* addWellSet(PlateSet& plate, const std::string& name, int32_t type, std::initializer_list<int32_t> wells,
                    const std::string& internalControl = "");

}  // namespace kvtest

namespace kvrunkit {

// Well-set types as the analyses read them.
constexpr int32_t kCalibratorSet = 2;
constexpr int32_t kReplicateSet = 3;

// An analysis set of the plate (PlateSet::addAnalysisSet) selecting exactly
// the given wells; an existing set of that name is answered unchanged.
WellSet* addAnalysisSet(PlateSet& plate, const std::string& name, const std::vector<int32_t>& wells);

// The dilution line of the standards: a standard of quantity q reaches its
// mid-cycle at intercept + slope * log10(q) (slope -3.32 is an efficiency
// of 100 %).
struct StandardLine {
    double slope = -3.0;
    double intercept = 35.0;
    // The baseline, amplitude and width every standard shares (the midpoint
    // comes from the line).
    Curve shape;

    double midpoint(double quantity) const;
    Curve curve(double quantity) const;
};

// A melting peak: low + (high - low) / (1 + exp((T - tm) / width)); the
// negative derivative peaks at tm.
struct MeltPeak {
    double tm = 80.0;
    double width = 1.0;
    double low = 0.2;
    double high = 2.0;

    double at(double temperature) const;
};

// A run to build: the synthetic run's spec plus what the views' tests need
// on top. Every builder answers the plan, so they chain; fill() writes the
// lot into a run.
class RunPlan {
public:
    explicit RunPlan(SyntheticRunSpec spec = {});

    // Contents of a dye's records (the dye must be one of the run description's): a
    // blank stays at the dye's baseline (no amplitude), a standard follows
    // the standard line for its quantity, a passive reference holds a flat
    // level in every cycle.
    RunPlan& blank(const std::string& dye, const std::vector<int32_t>& wells);
    RunPlan& standard(const std::string& dye, int32_t well, double quantity);
    RunPlan& passiveReference(const std::string& dye, const std::vector<int32_t>& wells, double level = 1.0);
    RunPlan& standardLine(const StandardLine& line);
    // A label for a well of a dye (default "s<well>").
    RunPlan& label(const std::string& dye, int32_t well, const std::string& text);

    // Well sets: replicates (type 3) and calibrators (type 2), each with an
    // optional internal-control dye.
    RunPlan& replicates(const std::string& name, const std::vector<int32_t>& wells,
                        const std::string& internalControl = "");
    RunPlan& calibrator(const std::string& name, const std::vector<int32_t>& wells,
                        const std::string& internalControl = "");
    // A named analysis set besides "All".
    RunPlan& analysisSet(const std::string& name, const std::vector<int32_t>& wells);

    // A second plate-read step of `reads` reads after the first cycling.
    RunPlan& secondReadStep(int32_t reads);
    // A melting-curve step from start to end by increment, with one read per
    // temperature in which each used dye of each well follows peak(well, dye).
    RunPlan& melt(std::function<MeltPeak(int32_t well, size_t dye)> peak, float start = 60.0f,
                  float end = 95.0f, float increment = 0.5f);

    // The synthetic run that fill() writes (curves as planned).
    SyntheticRun synthetic() const;
    // The curve of a dye in a well, as planned.
    Curve curve(int32_t well, size_t dye) const;
    size_t dyeIndex(const std::string& dye) const;

    // Set-up and recorded data into the run (not yet processed).
    void fill(CRun& run) const;
    // fill(), then processed and analysed as a loaded run is: 0, or the
    // processing's result.
    int32_t build(CRun& run) const;

private:
    struct Contents {
        DyeWell::WellContents kind;
        double quantity;
    };
    struct Set {
        std::string name;
        int32_t type;
        std::vector<int32_t> wells;
        std::string internalControl;
    };

    SyntheticRunSpec spec_;
    StandardLine line_;
    std::map<std::pair<size_t, int32_t>, Contents> contents_;
    std::map<std::pair<size_t, int32_t>, double> levels_;
    std::map<std::pair<size_t, int32_t>, std::string> labels_;
    std::vector<Set> wellSets_;
    std::vector<std::pair<std::string, std::vector<int32_t>>> analysisSets_;
    std::function<MeltPeak(int32_t, size_t)> meltPeak_;
    float meltStart_ = 60.0f, meltEnd_ = 95.0f, meltIncrement_ = 0.5f;
};

// Saves the run as a data file: 0, or CRun::saveFile's failure.
int32_t saveRun(CRun& run, const std::string& path);

}  // namespace kvrunkit
