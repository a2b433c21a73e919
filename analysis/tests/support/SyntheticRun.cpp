/*
 * Builds a complete recorded run from a SyntheticRunSpec: a logistic curve per well and dye, a
 * unit channel vector per dye, one flat calibration per dye, and then the plate layout, protocol,
 * status history and plate reads written by fill. Each raw value is the sum over dyes of the dye's
 * amount times its channel component, scaled by optional noise drawn from a generator seeded by
 * the spec. The protocol's step order is fixed, so readStepIndex, secondReadStepIndex and
 * meltStepIndex must stay in step with the steps fill adds.
 */
#include "analysis/tests/support/SyntheticRun.h"

#include "analysis/CRun.h"
#include "core/CPR.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RunData.h"

#include <cmath>
#include <random>

namespace kvrunkit {

double Curve::at(double cycle) const
{
    // At cycle == midpoint the exponential is 1, giving baseline + amplitude/2. With the defaults
    // that is 0.1 + 2.0/2 = 1.1 at cycle 22.
    return baseline + amplitude / (1.0 + std::exp(-(cycle - midpoint) / width));
}

SyntheticRun::SyntheticRun(SyntheticRunSpec spec) : spec_(std::move(spec)) {}

bool SyntheticRun::uses(int32_t well, size_t dye) const
{
    return spec_.uses ? spec_.uses(well, dye) : true;
}

Curve SyntheticRun::curve(int32_t well, size_t dye) const
{
    if (spec_.curve)
        return spec_.curve(well, dye);
    Curve c;
    // Example for well 3, dye 1: baseline 0.06; amplitude 1.0 + 0.5*(4 % 4) = 1.0; midpoint 15 +
    // (21 + 3) % 15 = 24; width 1.5 + 0.1*3 = 1.8.
    c.baseline = 0.05 + 0.01 * double(dye);
    c.amplitude = 1.0 + 0.5 * double((well + int32_t(dye)) % 4);
    c.midpoint = 15.0 + double((well * 7 + int32_t(dye) * 3) % 15);
    c.width = 1.5 + 0.1 * double(well % 5);
    return c;
}

double SyntheticRun::amount(size_t dye, int32_t well, int32_t cycle) const
{
    // Unused wells read as exactly 0, so the noise, which only scales the value, leaves them at 0.
    if (!uses(well, dye))
        return 0.0;
    return curve(well, dye).at(double(cycle));
}

double SyntheticRun::secondAmount(size_t dye, int32_t well, int32_t cycle) const
{
    if (!uses(well, dye))
        return 0.0;
    // Without a secondCurve, the second step repeats the first step's curve, restarted at cycle 1.
    return (spec_.secondCurve ? spec_.secondCurve(well, dye) : curve(well, dye)).at(double(cycle));
}

std::vector<double> SyntheticRun::channelVector(size_t dye) const
{
    // dye must be below dyes.size(). Entries beyond colours are dropped and missing ones are
    // padded with 0, so every vector has one component per channel.
    std::vector<double> v = spec_.dyes[dye].channels;
    v.resize(size_t(spec_.colours), 0.0);
    double sum = 0.0;
    for (double x : v)
        sum += x * x;
    const double length = std::sqrt(sum);
    // Scales to length 1, so {3, 4} becomes {0.6, 0.8}. An all-zero vector stays zero rather than
    // dividing by 0.
    for (double& x : v)
        x = length > 0.0 ? x / length : 0.0;
    return v;
}

DyeCalibration SyntheticRun::calibration(size_t dye) const
{
    const std::vector<double> v = channelVector(dye);
    LumMonConfig::CPR dyeRead, emptyRead;
    dyeRead.resize(wells(), spec_.colours);
    emptyRead.resize(wells(), spec_.colours);
    // The dye reading holds the same unit vector in every well and the second reading stays all
    // zero, so the calibration does not vary across the plate.
    for (int32_t c = 0; c < spec_.colours; ++c)
        for (int32_t w = 0; w < wells(); ++w)
            dyeRead.setValue(c, w, float(v[size_t(c)]));
    DyeCalibration cal;
    cal.setPlate(spec_.plateName);
    cal.setDye(spec_.dyes[dye].name);
    cal.setUseName(spec_.dyes[dye].name);
    cal.setNotes("synthetic");
    cal.addReading(true, 60, false, dyeRead);
    cal.addReading(false, 60, false, emptyRead);
    cal.importReadings();
    return cal;
}

void SyntheticRun::fill(CRunConfig& config, RunData& data) const
{
    // Earlier data is cleared first, so filling the same RunData twice does not pile up statuses,
    // reads or calibrations.
    data.clear();
    OptionMap info;
    info.setString("MachType", spec_.machType.c_str());
    info.setString("NickName", "synthetic");
    info.setInt("inst.nrows", spec_.rows);
    info.setInt("inst.ncolumns", spec_.columns);
    info.setInt("inst.ncolors", spec_.colours);
    data.setMachInfo(info);
    data.setTimeStamp("20240315:101500");

    PlateSet& plate = config.plate();
    // Dyes and wells are removed before setSize, so a plate reused from another run keeps none of
    // its old tables.
    plate.removeAllDyes();
    plate.clear();
    plate.setSize(spec_.rows, spec_.columns);
    plate.setPlateName(spec_.plateName);
    plate.setStandardUnits("copies");
    for (size_t d = 0; d < spec_.dyes.size(); ++d) {
        DyeWellTable* table = plate.addDye(spec_.dyes[d].name.c_str());
        for (int32_t w = 0; w < wells(); ++w)
            if (uses(w, d)) {
                table->at(w).contents = DyeWell::Sample;
                // Each used well becomes a sample labelled "s" plus its index, for example "s12".
                table->at(w).label = std::string(1, 's').append(std::to_string(w));
            }
    }
    plate.getAnalysisSet("All");

    CProtocol& protocol = config.protocol();
    protocol.reset();
    const auto hold = [&protocol](float temperature, int seconds) {
        // addStep with -1 appends, so the steps are indexed in call order: 0 hold 95, 1 hold 60, 2
        // read, 3 goto.
        auto* step = static_cast<LumMonConfig::CStepTemp*>(protocol.addStep(LumMonConfig::CStep::kTemperature, -1));
        step->temperature = temperature;
        step->time.set(seconds);
    };
    const auto loop = [&protocol](int32_t target, int32_t reads) {
        auto* step = static_cast<LumMonConfig::CStepGoto*>(protocol.addStep(LumMonConfig::CStep::kGoto, -1));
        step->target = target;
        // The loop passes reads - 1 times after the first pass, so the read step runs reads times.
        // With 40 cycles, count is 39.
        step->count = reads - 1;
    };
    hold(95.0f, 15);
    hold(60.0f, 30);
    protocol.addStep(LumMonConfig::CStep::kPlateRead, -1);
    loop(1, spec_.cycles);
    // The optional block adds 4 hold 72, 5 read and 6 goto 4, which is why secondReadStepIndex is
    // 5.
    if (spec_.secondReadCycles > 0) {
        hold(72.0f, 30);
        protocol.addStep(LumMonConfig::CStep::kPlateRead, -1);
        loop(4, spec_.secondReadCycles);
    }
    // The melt step lands at index 4, or at 7 after a second read block, as meltStepIndex assumes.
    if (spec_.meltStep) {
        auto* mc = static_cast<LumMonConfig::CStepMC*>(protocol.addStep(LumMonConfig::CStep::kMeltCurve, -1));
        mc->start = 60.0f;
        mc->end = 95.0f;
        mc->increment = 0.5f;
        mc->hold = 10;
    }
    protocol.addStep(LumMonConfig::CStep::kEnd, -1);

    // Calibrations are added in dye order, so calibration i belongs to spec dye i.
    for (size_t d = 0; d < spec_.dyes.size(); ++d)
        data.addDyeCalibration(calibration(d));

    // One status sample at the start and one at every read, at the
    // temperature of the read's step.
    const auto status = [&data](float time, int step, int32_t cycle, int32_t cycles, float temperature) {
        HXCStat s;
        s.programTime = time;
        s.stepnummach = step + 1;
        s.cycleNumber = cycle;
        s.blockTemp = temperature;
        s.sampleTemp = temperature;
        s.lidTemp = 105.0f;
        s.cycles = cycles;
        s.protocolStep = step + 1;
        data.addStatus(s);
    };
    // The first step gets cycles + 1 samples, one at time 0 and one per read. With 40 cycles at 30
    // s that is 41 samples, the last at 1200 s.
    for (int32_t k = 0; k <= spec_.cycles; ++k)
        status(float(k) * spec_.secondsPerCycle, readStepIndex(), k, spec_.cycles, 60.0f);
    // Second-step samples start at k = 1 and continue the time axis after the first step's last
    // read.
    for (int32_t k = 1; k <= spec_.secondReadCycles; ++k)
        status(float(spec_.cycles + k) * spec_.secondsPerCycle, secondReadStepIndex(), k, spec_.secondReadCycles,
               72.0f);

    // A single generator is drawn in read, well and channel order, so the same spec and seed
    // always give the same values.
    std::mt19937 rng(spec_.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<std::vector<double>> vectors;
    for (size_t d = 0; d < spec_.dyes.size(); ++d)
        vectors.push_back(channelVector(d));
    LumMonConfig::CPR read;
    // The same read buffer is refilled for every read before addPlateRead.
    read.resize(wells(), spec_.colours);
    const auto addReads = [&](int step, int32_t cycles, float start, bool second) {
        for (int32_t k = 1; k <= cycles; ++k) {
            read.setStep(step + 1);
            read.setCycle(k);
            // Read k is stamped at start + k * secondsPerCycle, so the first read of the first
            // step is at 30 s, not 0.
            read.setTime(start + float(k) * spec_.secondsPerCycle);
            for (int32_t w = 0; w < wells(); ++w)
                for (int32_t c = 0; c < spec_.colours; ++c) {
                    double v = 0.0;
                    for (size_t d = 0; d < spec_.dyes.size(); ++d)
                        v += vectors[d][size_t(c)] * (second ? secondAmount(d, w, k) : amount(d, w, k));
                    if (spec_.noise > 0.0)
                        v *= 1.0 + spec_.noise * noise(rng);
                    read.setValue(c, w, float(v));
                }
            data.addPlateRead(read);
        }
    };
    addReads(readStepIndex(), spec_.cycles, 0.0f, false);
    if (spec_.secondReadCycles > 0)
        addReads(secondReadStepIndex(), spec_.secondReadCycles, float(spec_.cycles) * spec_.secondsPerCycle, true);
}

void SyntheticRun::fill(CRun& run) const
{
    fill(run.getConfig(), run.getRunData());
}

// 16 × 24 gives 384 wells. The channel rows are not unit length here and are scaled by
// channelVector.
SyntheticRunSpec largePlateSpec()
{
    SyntheticRunSpec spec;
    spec.machType = "Vireo4";
    spec.rows = 16;
    spec.columns = 24;
    spec.colours = 4;
    spec.cycles = 50;
    spec.dyes = {{"FAM", {0.9, 0.3, 0.1, 0.0}},
                 {"HEX", {0.2, 0.9, 0.3, 0.1}},
                 {"ROX", {0.0, 0.2, 0.9, 0.3}},
                 {"CY5", {0.0, 0.0, 0.3, 0.9}}};
    spec.noise = 0.002;
    return spec;
}

}  // namespace kvrunkit
