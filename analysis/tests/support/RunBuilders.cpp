/*
 * Helpers that set a plate's dye kinds and well sets, and a RunPlan that records planned contents,
 * labels, sets and melt peaks and then writes them into a CRun. The builder calls only store
 * values; nothing touches a run until fill(). fill() writes the reads of synthetic(), whose curves
 * are the base run's as changed by the plan, then overwrites the plate records, adds the sets and
 * appends the melt reads. build() adds the processing and analysis a loaded run gets.
 */
#include "analysis/tests/support/RunBuilders.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/MeltReads.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"

#include <cmath>
#include <stdexcept>

namespace {

// The set selects exactly the wells.
template <typename Wells>
void selectExactly(WellSet& set, const Wells& wells)
{
    // Every mask is cleared first, so wells the set held before are dropped and only the given
    // wells stay selected.
    for (int32_t w = 0; w < set.getWellCount(); ++w) set.setMask(w, 0);
    for (int32_t w : wells) set.setMask(w, 1);
}

template <typename Wells>
WellSet* putWellSet(PlateSet& plate, const std::string& name, int32_t type, const Wells& wells,
                    const std::string& internalControl)
{
    // Whatever set getWellSet answers has its mask, type and internal control overwritten.
    WellSet* s = plate.getWellSet(name, type);
    selectExactly(*s, wells);
    s->setType(type);
    s->setInternalControl(internalControl);
    return s;
}

}  // namespace

namespace kvtest {

void addDyes(PlateSet& plate, std::initializer_list<const char*> names, DyeWell::WellContents kind)
{
    for (const char* name : names) {
        DyeWellTable* t = plate.addDye(name);
        // Every well of each new dye starts with the same kind.
        for (int32_t w = 0; w < plate.getWellCount(); ++w) t->at(w).contents = kind;
    }
}

void setKind(PlateSet& plate, const char* dye, int32_t well, DyeWell::WellContents kind, float quantity)
{
    // The dye must already be on the plate, because the table is used without a check.
    DyeWellTable* t = plate.findTable(dye);
    t->at(well).contents = kind;
    t->at(well).quantity = quantity;
}

WellSet* addWellSet(PlateSet& plate, const std::string& name, int32_t type, std::initializer_list<int32_t> wells,
                    const std::string& internalControl)
{
    return putWellSet(plate, name, type, wells, internalControl);
}

}  // namespace kvtest

namespace kvrunkit {

WellSet* addAnalysisSet(PlateSet& plate, const std::string& name, const std::vector<int32_t>& wells)
{
    WellSet set(plate.getRows(), plate.getColumns());
    set.setName(name);
    selectExactly(set, wells);
    return plate.addAnalysisSet(set);
}

double StandardLine::midpoint(double quantity) const
{
    // With the defaults, slope -3 and intercept 35, a quantity of 100 reaches its midpoint at
    // cycle 29; the quantity must be positive for log10.
    return intercept + slope * std::log10(quantity);
}

Curve StandardLine::curve(double quantity) const
{
    // Only the midpoint differs between standards; every other field comes from the shared shape.
    Curve c = shape;
    c.midpoint = midpoint(quantity);
    return c;
}

double MeltPeak::at(double temperature) const
{
    // At the melting temperature the value is halfway between low and high (1.1 with the
    // defaults), and it falls towards low as the temperature rises.
    return low + (high - low) / (1.0 + std::exp((temperature - tm) / width));
}

RunPlan::RunPlan(SyntheticRunSpec spec) : spec_(std::move(spec)) {}

size_t RunPlan::dyeIndex(const std::string& dye) const
{
    for (size_t d = 0; d < spec_.dyes.size(); ++d)
        if (spec_.dyes[d].name == dye)
            return d;
    // Builders call this before storing anything, so an unknown dye throws and leaves the plan
    // unchanged.
    throw std::invalid_argument("kvrunkit: no dye " + dye + " in the run description");
}

RunPlan& RunPlan::blank(const std::string& dye, const std::vector<int32_t>& wells)
{
    const size_t d = dyeIndex(dye);
    // Keyed by dye index and well, so a later call for the same pair replaces the earlier kind.
    for (int32_t w : wells) contents_[{d, w}] = {DyeWell::Blank, 0.0};
    return *this;
}

RunPlan& RunPlan::standard(const std::string& dye, int32_t well, double quantity)
{
    contents_[{dyeIndex(dye), well}] = {DyeWell::Standard, quantity};
    return *this;
}

RunPlan& RunPlan::passiveReference(const std::string& dye, const std::vector<int32_t>& wells, double level)
{
    const size_t d = dyeIndex(dye);
    for (int32_t w : wells) {
        contents_[{d, w}] = {DyeWell::PassiveRef, 0.0};
        // The level is stored apart from the kind; synthetic() reads it for passive references.
        levels_[{d, w}] = level;
    }
    return *this;
}

RunPlan& RunPlan::standardLine(const StandardLine& line)
{
    line_ = line;
    return *this;
}

RunPlan& RunPlan::label(const std::string& dye, int32_t well, const std::string& text)
{
    labels_[{dyeIndex(dye), well}] = text;
    return *this;
}

RunPlan& RunPlan::replicates(const std::string& name, const std::vector<int32_t>& wells,
                             const std::string& internalControl)
{
    wellSets_.push_back({name, kReplicateSet, wells, internalControl});
    return *this;
}

RunPlan& RunPlan::calibrator(const std::string& name, const std::vector<int32_t>& wells,
                             const std::string& internalControl)
{
    wellSets_.push_back({name, kCalibratorSet, wells, internalControl});
    return *this;
}

RunPlan& RunPlan::analysisSet(const std::string& name, const std::vector<int32_t>& wells)
{
    analysisSets_.emplace_back(name, wells);
    return *this;
}

RunPlan& RunPlan::secondReadStep(int32_t reads)
{
    spec_.secondReadCycles = reads;
    return *this;
}

RunPlan& RunPlan::melt(std::function<MeltPeak(int32_t well, size_t dye)> peak, float start, float end,
                       float increment)
{
    spec_.meltStep = true;
    meltPeak_ = std::move(peak);
    meltStart_ = start;
    meltEnd_ = end;
    meltIncrement_ = increment;
    return *this;
}

// Builds the whole synthetic run on each call.
Curve RunPlan::curve(int32_t well, size_t dye) const
{
    return synthetic().curve(well, dye);
}

SyntheticRun RunPlan::synthetic() const
{
    SyntheticRunSpec spec = spec_;
    const SyntheticRun base(spec_);
    // The planned kinds replace the base curves; both plate-read steps
    // follow them unless the run description gave the second step curves of its own.
    auto planned = [base, contents = contents_, levels = levels_, line = line_](int32_t well, size_t dye) {
        const auto it = contents.find({dye, well});
        Curve c = base.curve(well, dye);
        if (it == contents.end())
            return c;
        if (it->second.kind == DyeWell::Standard)
            return line.curve(it->second.quantity);
        if (it->second.kind == DyeWell::PassiveRef) {
            // Every passive-reference entry has a level, because passiveReference stores both
            // together.
            c.baseline = levels.at({dye, well});
            c.amplitude = 0.0;
        } else if (it->second.kind == DyeWell::Blank) {
            c.amplitude = 0.0;
        }
        return c;
    };
    // A second-step curve is supplied only when the spec has none and the second step has reads.
    if (!spec.secondCurve && spec.secondReadCycles > 0)
        spec.secondCurve = planned;
    spec.curve = planned;
    return SyntheticRun(spec);
}

void RunPlan::fill(CRun& run) const
{
    // The same synthetic run feeds both the plate reads and the melt reads, so both mix the dyes
    // into the channels the same way.
    const SyntheticRun synthetic = this->synthetic();
    synthetic.fill(run);
    PlateSet& plate = run.getConfig().plate();
    // Written after synthetic.fill, so these kinds and quantities replace the records fill wrote;
    // quantities are narrowed to float.
    for (const auto& [key, c] : contents_) {
        DyeWell& record = plate.findTable(spec_.dyes[key.first].name.c_str())->at(key.second);
        record.contents = c.kind;
        record.quantity = float(c.quantity);
    }
    for (const auto& [key, text] : labels_)
        plate.findTable(spec_.dyes[key.first].name.c_str())->at(key.second).label = text;
    for (const Set& s : wellSets_) putWellSet(plate, s.name, s.type, s.wells, s.internalControl);
    for (const auto& [name, wells] : analysisSets_) addAnalysisSet(plate, name, wells);
    // Melt reads are added only when melt() was called, which also set meltStep so the synthetic
    // run has a melt-step index.
    if (meltPeak_) {
        const int index = synthetic.meltStepIndex();
        // The step's temperatures are set first, because addMeltReads reads them.
        auto* step = static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(index));
        step->start = meltStart_;
        step->end = meltEnd_;
        step->increment = meltIncrement_;
        const auto peak = meltPeak_;
        kvtest::addMeltReads(run, synthetic, index,
                             [&peak](size_t d, int32_t w, double t) { return peak(w, d).at(t); });
    }
}

int32_t RunPlan::build(CRun& run) const
{
    fill(run);
    // Rebuilt and then reanalysed, as a loaded run is; the reanalysis result is what the caller
    // gets.
    run.rebuild();
    return run.reanalyze();
}

int32_t saveRun(CRun& run, const std::string& path)
{
    return run.saveFile(path.c_str());
}

}  // namespace kvrunkit
