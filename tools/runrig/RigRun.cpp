#include "tools/runrig/RigRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MCDye.h"
#include "analysis/MeltingCurve.h"
#include "analysis/QuantDye.h"
#include "analysis/QuantPrefs.h"
#include "analysis/Quantitation.h"
#include "analysis/interface/CoreInterface.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "platform/AtomicSave.h"

namespace kvrunrig {

using kvsim::PlateDye;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string format(const char* fmt, double a) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a);
    return text;
}

// Where the plate model's curve of a dye, less the mean of its first three
// reads (0, 1 and 2 cycles completed), reaches the threshold, as the cycle
// of a read (a read at cycle k follows k - 1 completed cycles): the inverse
// of the model's logistic curve, -1 when it never gets there.
double modelCrossing(const PlateDye& dye, double threshold) {
    double base = 0;
    for (int c = 0; c < 3; ++c) base += dye.amplitude / (1.0 + std::exp(dye.mid - c)) / 3.0;
    const double level = threshold + base;
    if (!(level > 0) || level >= dye.amplitude) return -1;
    return dye.mid - std::log(dye.amplitude / level - 1.0) + 1.0;
}

using kvsim::RunRig;
constexpr int kRows = RunRig::kRows;
constexpr double kAnneal = RunRig::kAnneal;

}  // namespace

RigRun::RigRun(kvsim::RigConfig config) : rig_(std::move(config)) {}

bool RigRun::buildDataFile(const std::string& master, const std::string& ripDir, RigResult& result) {
    const int columns = rig_.columns();
    const kvsim::RigConfig& config = rig_.config();
    // The GUI's way: the run's set-up from the master file, then through the
    // analysis interface the status history and the plate reads of the run
    // directory.
    RIP rip(ripDir);
    CoreInterface core;
    core.newRun();
    CRun& run = *core.getRun();
    if (run.getConfig().loadPath(master.c_str()) != 0) {
        result.error = "cannot load the master file";
        return false;
    }
    RunData& data = run.getRunData();
    // Machine information: "instrparams" as the server wrote it, with the
    // detector type and geometry under the keys the run data reads.
    OptionMap info;
    if (info.loadFile(rip.keyPath("instrparams").c_str(), true) != 0) {
        result.error = "the run left no \"instrparams\"";
        return false;
    }
    std::string who;
    int32_t wells = 0, channels = 0;
    info.getString("who", who);
    info.getInt("nwells", wells);
    info.getInt("nchannels", channels);
    if (wells != kRows * columns || channels < 1) {
        result.error = "unexpected detector geometry in \"instrparams\"";
        return false;
    }
    info.setString("MachType", who.c_str());
    info.setInt("inst.nrows", kRows);
    info.setInt("inst.ncolumns", columns);
    info.setInt("inst.ncolors", channels);
    core.setMachInfo(info);
    core.appendStatusFile(rip.keyPath("stats").c_str());
    result.statusRecords = data.getStatusCount();
    int32_t reads = 0;
    try {
        core.loadPlateReads(ripDir.c_str(), reads);
    } catch (int code) {
        result.error = "a plate read was refused (" + std::to_string(code) + ")";
        return false;
    }
    result.reads = reads;
    if (result.reads == 0) {
        result.error = "the run left no plate reads";
        return false;
    }
    // The dye calibration: FAM's channel vector in the plate model, in every
    // well, taken at the anneal temperature.
    const DyeCalibration calibration = rig_.famCalibration(run.getConfig().plate().getPlateName(), channels);
    if (calibration.getWells() == 0) {
        result.error = "the plate model has no FAM";
        return false;
    }
    data.addDyeCalibration(calibration);
    data.stampTime();

    // Saved whole through the atomic save helper, then reopened.
    result.dataFile = config.root + "/data/runrig.tad";
    const std::string part = result.dataFile + ".build";
    std::remove(part.c_str());
    if (run.saveFile(part.c_str()) != 0) {
        result.error = "cannot write the data file";
        return false;
    }
    std::string bytes, why;
    const bool read = kvplat::readFileBounded(part, bytes, size_t(1) << 30);
    std::remove(part.c_str());
    if (!read || !kvplat::saveFile(result.dataFile, bytes, &why)) {
        result.error = "cannot save the data file: " + why;
        return false;
    }
    return true;
}

bool RigRun::analyse(RigResult& result) {
    const int columns = rig_.columns();
    const kvsim::RigConfig& config = rig_.config();
    const kvsim::PlateModel& model = rig_.plateModel();
    // Reopened and analysed by the analysis library as the GUI opens a data
    // file: loading separates the dyes with the run's calibrations.
    CoreInterface core;
    core.newRun();
    const int32_t loaded = core.loadFile(result.dataFile.c_str());
    CRun* run = core.getRun();
    const RunData& data = run->getRunData();
    result.reopened = loaded == 0 && data.getPlateReadCount() == result.reads &&
                      data.getStatusCount() == result.statusRecords;
    if (!result.reopened) {
        result.error = "the data file does not reopen (" + std::to_string(loaded) + ")";
        return false;
    }
    const CProtocol& protocol = run->getConfig().protocol();
    const std::vector<int> pcrSteps = protocol.findStepsOfType(LumMonConfig::CStep::kPlateRead);
    const std::vector<int> meltSteps = protocol.findStepsOfType(LumMonConfig::CStep::kMeltCurve);
    AnalSet* set = run->getAnalSet(RunRig::analysisSetName());
    Quantitation* quant = set && !pcrSteps.empty() ? set->getQuantitation(pcrSteps.front()) : nullptr;
    MeltingCurve* melt = set && !meltSteps.empty() ? set->getMeltingCurve(meltSteps.front()) : nullptr;
    QuantDye* famQuant = quant ? quant->getDye("FAM") : nullptr;
    if (!famQuant || !melt) {
        result.error = "the run has no amplification or melting analysis of FAM";
        return false;
    }

    // The threshold: 10 % of the largest amplitude the plate model gives,
    // above the mean of the first three reads; no smoothing. The separated
    // amounts come in units of a channel vector of length 1 (the run's
    // calibrations are normalised over the plate), so FAM's amplitude counts
    // with the length of its channel vector.
    double amplitude = 0, length = 0;
    for (int row = 0; row < kRows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const double lo = model.counts(row, column, 0, 0, kAnneal) / 6553.5;
            const double hi = model.counts(row, column, 0, 1000, kAnneal) / 6553.5;
            amplitude = std::max(amplitude, hi - lo);
        }
    for (double weight : rig_.famVector(data.getColorCount())) length += weight * weight;
    result.threshold = 0.1 * amplitude * std::sqrt(length);
    QuantPrefs& prefs = quant->getPrefs();
    prefs.setSmoothing(0.0f);
    prefs.setSubtractBaseline(true);
    prefs.setBaselineMethod(2);  // the mean over the range
    prefs.setAvgCycleFirst(0);
    prefs.setAvgCycleLast(2);
    // Crossings read on the log scale: below the threshold the growth is
    // exponential, so the curve is straight between two reads there.
    prefs.setLogScale(true);
    famQuant->setThresholdMode(QuantDye::kThresholdManual);
    famQuant->setThreshold(static_cast<float>(result.threshold));
    famQuant->setUseReplicates(true);
    quant->analyze("");
    melt->analyze("");
    const MCDye* famMelt = melt->getDye("FAM");
    if (quant->getReadCount() < 6 || !famMelt || melt->getReadCount() < 4) {
        result.error = "too few amplification or melting reads";
        return false;
    }

    // The curves for display.
    const double* ampTable = quant->getDyeCurves("FAM");
    const int32_t meltDye = melt->findDyeIndex("FAM");
    const MultiArray<double>& meltBlock = melt->getDataBlock();
    const int32_t ampReads = quant->getReadCount(), meltReads = melt->getReadCount();
    for (int32_t w = 0; w < kRows * columns; ++w) {
        std::vector<float> amp, reads;
        if (ampTable && w < quant->getWellCount())
            for (int32_t i = 0; i < ampReads; ++i) amp.push_back(float(ampTable[size_t(w) * size_t(ampReads) + size_t(i)]));
        if (meltDye >= 0 && uint32_t(meltDye) < meltBlock.extent(0) && w < melt->getWellCount()) {
            const double* row = meltBlock.row(uint32_t(meltDye), uint32_t(w));
            reads.assign(row, row + meltReads);
        }
        result.amplification.push_back(std::move(amp));
        result.melting.push_back(std::move(reads));
    }
    result.meltStart = melt->getStartTemp();
    result.meltStep = melt->getTempIncrement();

    // C(t) as the cycle of a read: the analysis counts reads from 0, and the
    // first read is taken in cycle 1. Tm: the temperature of the melting
    // step at the peak of -dF/dT.
    auto cycleOf = [](const ResultValue& ct) { return ct.valid ? ct.value + 1.0 : -1.0; };
    auto tmAt = [&](int32_t index) {
        return double(melt->getStartTemp()) + double(index) * double(melt->getTempIncrement());
    };
    for (int w = 0; w < kRows * columns; ++w) {
        const int row = w / columns, column = w % columns + 1;
        WellResult wr;
        wr.well = w;
        for (const PlateDye& dye : model.dyes(row, column))
            if (dye.name == "FAM" && dye.amplitude > 0) {
                wr.modelCt = modelCrossing(dye, 0.1 * amplitude);
                wr.modelTm = dye.tm;
            }
        wr.ct = cycleOf(famQuant->getCt(w));
        if (wr.ct < 0 && wr.modelCt < 0) continue;  // no amplification in this well
        wr.tm = tmAt(famMelt->getPeakIndex(w));
        result.wells.push_back(wr);
    }

    // Per well set (row): the set's C(t) and Tm from its mean curves.
    const std::vector<std::string>& quantSets = quant->getWellSetNames();
    const std::vector<std::string>& meltSets = melt->getWellSetNames();
    char line[256];
    result.summary.push_back("Dye   Well set                C(t)    Tm (C)   model C(t)  model Tm");
    for (int row = 0; row < kRows; ++row) {
        const auto q = std::find(quantSets.begin(), quantSets.end(), RunRig::rowSetName(row));
        const auto m = std::find(meltSets.begin(), meltSets.end(), RunRig::rowSetName(row));
        if (q == quantSets.end() || m == meltSets.end()) continue;
        double modelCt = -1, modelTm = -1;
        for (const auto& w : result.wells)
            if (w.well / columns == row) modelCt = w.modelCt, modelTm = w.modelTm;
        const double ct = cycleOf(famQuant->getCtForSet(int32_t(q - quantSets.begin())));
        if (ct < 0 && modelCt < 0) continue;
        const double tm = tmAt(famMelt->getPeakIndexForSet(int32_t(m - meltSets.begin())));
        result.sets.push_back({row, ct, tm});
        double quantity = 0;
        for (const auto& s : config.standards)
            if (s.first == row) quantity = s.second;
        const std::string name =
            RunRig::rowSetName(row) + (quantity > 0 ? " standard " + format("%g", quantity) : std::string(" samples"));
        std::snprintf(line, sizeof line, "FAM   %-22s %6.2f  %7.2f   %8.2f  %8.2f", name.c_str(), ct, tm, modelCt,
                      modelTm);
        result.summary.push_back(line);
    }

    // The standard line: the analysis fits log10(quantity) = a x C(t) + b
    // over the read positions; shown the usual way round, as
    // C(t) = (log10(quantity) - b) / a + 1 in read cycles.
    const StandardLine& standard = famQuant->getStandardLine();
    if (famQuant->getStandardCount() >= 2 && !standard.degenerate && standard.slope != 0) {
        result.slope = 1.0 / standard.slope;
        result.intercept = 1.0 - standard.intercept / standard.slope;
        std::snprintf(line, sizeof line, "Standard line: C(t) = %.3f x log10(quantity) + %.3f (%d standards, r = %.4f)",
                      result.slope, result.intercept, int(famQuant->getStandardCount()),
                      double(famQuant->getStandardR()));
        result.summary.push_back(line);
        std::snprintf(line, sizeof line, "Efficiency: %.1f %%", (std::pow(10.0, -1.0 / result.slope) - 1) * 100);
        result.summary.push_back(line);
    }
    return true;
}

RigResult RigRun::rebuild() {
    RigResult result;
    const kvsim::RigConfig& config = rig_.config();
    if (!rig_.loadPlateModel(&result.error)) return result;
    const std::string master = config.root + "/data/runrig.mst";
    if (!buildDataFile(master, config.root + "/rip/unit1", result) || !analyse(result)) return result;
    result.ok = true;
    return result;
}

RigResult RigRun::run() {
    RigResult result;
    const kvsim::RigConfig& config = rig_.config();
    const auto start = Clock::now();
    std::string error;
    if (!rig_.setUpRoot(&error) || !rig_.startSimulators(&error)) {
        result.error = error;
        rig_.stopSimulators();
        return result;
    }
    std::string master;
    const std::string ripDir = config.root + "/rip/unit1";
    if (!rig_.writeMasterFile(config.root + "/data", master, &error)) {
        result.error = error;
        rig_.stopSimulators();
        return result;
    }
    rig_.say("master file " + master + ": " + std::to_string(config.cycles) + " cycles and a melting curve from " +
        format("%.1f", config.meltStart) + " to " + format("%.1f C", config.meltEnd));
    const int pid = rig_.startServer(master, ripDir, &error);
    if (pid <= 0) {
        result.error = error;
        rig_.stopSimulators();
        return result;
    }
    rig_.say("benchrun started (pid " + std::to_string(pid) + "), run begun");
    const auto begun = Clock::now();
    const bool ended = rig_.waitEnded(ripDir, pid, &result.error);
    const double runSeconds = secondsSince(begun);
    rig_.stopSimulators();
    if (!ended) return result;
    rig_.say("run ended; building the data file");
    if (!buildDataFile(master, ripDir, result)) return result;
    // Mean pass period: one status record per pass of the run loop.
    if (result.statusRecords > 0) result.meanPassMs = runSeconds * 1000.0 / result.statusRecords;
    if (!analyse(result)) return result;
    result.wallSeconds = secondsSince(start);
    result.ok = true;
    return result;
}

std::map<int, int> protocolReads(const CProtocol& protocol) {
    std::map<int, int> reads;
    const int steps = protocol.getStepCount();
    for (int i = 0; i < steps; ++i) {
        const LumMonConfig::CStep* step = protocol.stepAt(i);
        if (!step) continue;
        int passes = 1;
        for (int g = i + 1; g < steps; ++g) {
            const auto* loop = dynamic_cast<const LumMonConfig::CStepGoto*>(protocol.stepAt(g));
            if (loop && loop->target <= i) passes *= loop->count + 1;
        }
        if (step->isPlateRead()) reads[i + 1] = passes;
        else if (const auto* melt = dynamic_cast<const LumMonConfig::CStepMC*>(step))
            reads[i + 1] = passes * (melt->cycles() + 1);
    }
    return reads;
}

bool checkReadCounts(const CProtocol& protocol, const std::vector<int>& readSteps, std::vector<std::string>& lines) {
    std::map<int, int> expected = protocolReads(protocol), found;
    for (int step : readSteps) ++found[step];
    for (const auto& [step, n] : found) expected.emplace(step, 0);
    bool ok = true;
    char line[160];
    for (const auto& [step, want] : expected) {
        const int have = found.count(step) ? found[step] : 0;
        const bool same = have == want;
        ok = ok && same;
        std::snprintf(line, sizeof line, "step %d: %d read%s (%d in the protocol)%s", step, have, have == 1 ? "" : "s",
                      want, same ? "" : "; MISMATCH");
        lines.push_back(line);
    }
    return ok;
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> f;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return f;
}

bool checkPanelAfterRun(const std::string& line, std::string& sentence) {
    const std::vector<std::string> f = tabFields(line);
    const char* const names[4] = {"Run", "Stop", "Pause", "Skip"};
    if (f.size() != 6 || f[0] != "panel") {
        sentence = "Panel after the run: not read (" + line + ")";
        return false;
    }
    std::string enabled, disabled;
    bool read = true, live = false;
    for (int i = 0; i < 4; ++i) {
        const std::string& w = f[size_t(i) + 2];
        const std::string name = names[i];
        std::string& list = w == name + " enabled" ? enabled : disabled;
        if (w != name + " enabled" && w != name + " disabled") read = false;
        live = live || &list == &enabled;
        list += (list.empty() ? "" : ", ") + name;
    }
    sentence = "Panel after the run: " + (f[1].empty() ? std::string("(no status text)") : f[1]);
    if (!enabled.empty()) sentence += "; " + enabled + " enabled";
    if (!disabled.empty()) sentence += "; " + disabled + " disabled";
    return read && f[1] == "Ready" && !live;
}

bool keepFile(const std::string& source, const std::string& target, std::string* why) {
    std::string bytes;
    // A run's data file is a few megabytes; the bound only keeps a wrong
    // path from being read whole.
    constexpr std::size_t kKeepCap = 1024u * 1024u * 1024u;
    if (!kvplat::readFileBounded(source, bytes, kKeepCap, why)) return false;
    return kvplat::saveFile(target, bytes, why);
}

}  // namespace kvrunrig
