// Synthetic runs for tests and benchmarks: a plate with dyes, a protocol
// with a plate-read step (and optionally a melting step), one dye
// calibration per dye, the plate reads the detector would have taken and
// the cycler's status history, all from known parameters, so that tests can
// compare what the run processing recovers with what went in.
//
// Every dye's calibration is the same in every well and has channel vectors
// of length 1, so the default ("plate") calibration normalisation leaves it
// unchanged and colour separation recovers the amounts themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CRun;
class CRunConfig;
class DyeCalibration;
class RunData;

namespace kvrunkit {

// One amplification curve: baseline + amplitude / (1 + exp(-(cycle - midpoint) / width)).
struct Curve {
    double baseline = 0.1;
    double amplitude = 2.0;
    double midpoint = 22.0;
    double width = 1.8;

    double at(double cycle) const;
};

struct DyeSpec {
    std::string name;
    // How strongly the dye shows in each channel (scaled to length 1).
    std::vector<double> channels;
};

struct SyntheticRunSpec {
    std::string machType = "Lumetra2";
    int32_t rows = 8;
    int32_t columns = 12;
    int32_t colours = 2;
    std::string plateName = "white";
    std::vector<DyeSpec> dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.6, 0.8}}};
    int32_t cycles = 40;
    // A second plate-read step after the first cycling (72 °C, a read and a
    // loop) with this many reads; 0: none. Its reads cycle from 1 again.
    int32_t secondReadCycles = 0;
    // Adds a melting-curve step after the cycling (not read).
    bool meltStep = false;
    // Whether dye d is used in a well; default: every dye in every well.
    std::function<bool(int32_t well, size_t dye)> uses;
    // The curve of dye d in a well; default: varied by well and dye.
    std::function<Curve(int32_t well, size_t dye)> curve;
    // The curve of the second plate-read step; default: that of the first.
    std::function<Curve(int32_t well, size_t dye)> secondCurve;
    // Relative noise added to the raw values (deterministic from the seed).
    double noise = 0.0;
    uint32_t seed = 1;
    // Seconds between reads; the status history has one sample per read.
    float secondsPerCycle = 30.0f;
};

class SyntheticRun {
public:
    explicit SyntheticRun(SyntheticRunSpec spec = {});

    const SyntheticRunSpec& spec() const { return spec_; }
    int32_t wells() const { return spec_.rows * spec_.columns; }
    // Protocol index of the plate-read step (reads carry this + 1).
    int readStepIndex() const { return 2; }
    // Protocol index of the second plate-read step; -1 without one.
    int secondReadStepIndex() const { return spec_.secondReadCycles > 0 ? 5 : -1; }
    // Protocol index of the melting-curve step; -1 without one.
    int meltStepIndex() const { return spec_.meltStep ? (spec_.secondReadCycles > 0 ? 7 : 4) : -1; }
    // Reads of both plate-read steps (the melting reads are added apart).
    int32_t amplificationReads() const { return spec_.cycles + std::max(spec_.secondReadCycles, 0); }

    bool uses(int32_t well, size_t dye) const;
    // The curve of dye d in a well (spec.curve, else the default).
    Curve curve(int32_t well, size_t dye) const;
    // The dye amount in a well at a cycle (from 1); 0 where the dye is not used.
    double amount(size_t dye, int32_t well, int32_t cycle) const;
    // The same for the second plate-read step.
    double secondAmount(size_t dye, int32_t well, int32_t cycle) const;
    // The dye's unit channel vector.
    std::vector<double> channelVector(size_t dye) const;
    DyeCalibration calibration(size_t dye) const;

    // Fills set-up and recorded data. The run data's owner (if any) must
    // own `config`'s plate.
    void fill(CRunConfig& config, RunData& data) const;
    void fill(CRun& run) const;

private:
    SyntheticRunSpec spec_;
};

// The standard benchmark plate: 384 wells, 4 dyes in every well, 50 cycles.
SyntheticRunSpec largePlateSpec();

}  // namespace kvrunkit
