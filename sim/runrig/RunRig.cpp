#include "sim/runrig/RunRig.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MCDye.h"
#include "analysis/MeltingCurve.h"
#include "analysis/QuantDye.h"
#include "analysis/QuantPrefs.h"
#include "analysis/Quantitation.h"
#include "analysis/interface/CoreInterface.h"
#include "communication/Mediums/SocketMedium.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/DyeWellTable.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "core/WellSet.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Settings.h"

namespace kvsim {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool makeDir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits (real time) until the file exists or the limit passes.
bool waitForFile(const std::string& path, double limitSeconds, int pid = -1) {
    const auto start = Clock::now();
    while (secondsSince(start) < limitSeconds) {
        if (fileExists(path)) return true;
        if (pid > 0 && !kvplat::processAlive(pid)) return fileExists(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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

constexpr int kRows = 8;
constexpr double kAnneal = 60.0;
constexpr int32_t kReplicateSet = 3;  // well-set type of replicates
constexpr const char* kAnalysisSet = "All";

std::string rowSetName(int row) { return std::string("Row ") + char('A' + row); }

// FAM's weights in the first `channels` detector channels, from the first
// well of the plate model that holds it; empty when none does.
std::vector<double> famVector(const PlateModel& model, int columns, int channels) {
    for (int row = 0; row < kRows; ++row)
        for (int column = 1; column <= columns; ++column)
            for (const PlateDye& dye : model.dyes(row, column))
                if (dye.name == "FAM") {
                    std::vector<double> v(size_t(std::max(channels, 0)), 0.0);
                    for (size_t c = 0; c < v.size() && c < dye.channels.size(); ++c) v[c] = dye.channels[c];
                    return v;
                }
    return {};
}

}  // namespace

RunRig::RunRig(RigConfig config) : config_(std::move(config)) {
    // The network detector reads the whole 96-well plate.
    if (lumetra2e()) columns_ = 12;
}

RunRig::~RunRig() {
    stopSimulators();
    // The private namespace's shared objects go with the rig; the log drain
    // benchrun started ends when it sees them gone.
    if (!namespace_.empty()) kvplat::removeNamespaceObjects(namespace_);
}

void RunRig::say(const std::string& line) {
    if (config_.progress) config_.progress(line);
}

bool RunRig::setUpRoot(std::string* error) {
    const std::string& r = config_.root;
    for (const char* sub : {"", "/app", "/registry", "/devices", "/sim", "/data", "/rip"}) {
        if (!makeDir(r + sub)) {
            if (error) *error = "cannot create " + r + sub;
            return false;
        }
    }
    ::setenv("KV_APP_DIR", (r + "/app").c_str(), 1);
    ::setenv("KV_REGISTRY_DIR", (r + "/registry").c_str(), 1);
    ::setenv("KV_DEVICE_REGISTRY", (r + "/devices").c_str(), 1);
    ::setenv("KV_SIM_ROOT", (r + "/sim").c_str(), 1);
    namespace_ = "runrig" + std::to_string(getpid());
    ::setenv("KV_NAMESPACE", namespace_.c_str(), 1);
    std::string why;
    if (!model_.load(config_.plateModelPath, &why)) {
        if (error) *error = "plate model " + config_.plateModelPath + ": " + why;
        return false;
    }
    return true;
}

bool RunRig::startSimulators(std::string* error) {
    if (lumetra2e()) return startLumetra2e(error);
    const std::string ready1 = config_.root + "/sim/hxcsim.ready";
    const std::string ready2 = config_.root + "/sim/boardsim.ready";
    std::remove(ready1.c_str());
    std::remove(ready2.c_str());
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    const std::string hxcsim = config_.binDir + "/hxcsim";
    hxcsimPid_ = kvplat::spawnProcess(hxcsim,
                                      {hxcsim, "--com", std::to_string(config_.com), "--speed",
                                       format("%g", config_.cyclerSpeed), "--bench", benchName_, "--ready", ready1},
                                      quiet);
    if (hxcsimPid_ <= 0 || !waitForFile(ready1, 20, hxcsimPid_)) {
        if (error) *error = "the simulated cycler did not start (" + hxcsim + ")";
        return false;
    }
    if (config_.detector == "Petilux") {
        const std::string boardsim = config_.binDir + "/boardsim";
        boardPid_ = kvplat::spawnProcess(boardsim,
                                         {boardsim, "--personality", "4200", "--usb", "0", "--plate",
                                          config_.plateModelPath, "--bench", benchName_, "--time-scale",
                                          format("%g", config_.boardScale), "--ready", ready2},
                                         quiet);
        if (boardPid_ <= 0 || !waitForFile(ready2, 20, boardPid_)) {
            if (error) *error = "the simulated scan board did not start (" + boardsim + ")";
            return false;
        }
    }
    say("simulated cycler on COM" + std::to_string(config_.com) + ", " + config_.detector + " detector" +
        (config_.detector == "Petilux" ? " on the simulated USB bus" : ""));
    return true;
}

bool RunRig::startLumetra2e(std::string* error) {
    // The detector on a loopback port of its own, which benchrun learns
    // through the port setting; its cycler sits behind it.
    const int port = OSUTFreeLoopbackPort();
    if (port <= 0) {
        if (error) *error = "no free loopback port for the detector";
        return false;
    }
    ::setenv("KV_LT2E_PORT", std::to_string(port).c_str(), 1);
    const std::string folder = config_.root + "/sim/lt2e";
    const std::string ready = config_.root + "/sim/lt2esim.ready";
    std::remove(ready.c_str());
    if (!makeDir(folder)) {
        if (error) *error = "cannot create " + folder;
        return false;
    }
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    const std::string lt2esim = config_.binDir + "/lt2esim";
    detectorPid_ = kvplat::spawnProcess(lt2esim,
                                        {lt2esim, "-cip;<127.0.0.1:" + std::to_string(port), "-d" + folder, "-w" + ready,
                                         "-p" + config_.plateModelPath, "-v" + format("%g", config_.cyclerSpeed)},
                                        quiet);
    std::string text;
    if (detectorPid_ <= 0 || !waitForFile(ready, 20, detectorPid_) || !kvplat::readFileBounded(ready, text, 4096) ||
        text != "ready") {
        if (error) *error = "the simulated Lumetra2e did not start (" + lt2esim + "): " + text;
        return false;
    }
    say("Lumetra2e detector on 127.0.0.1:" + std::to_string(port) + " with the cycler behind it");
    return true;
}

void RunRig::stopSimulators() {
    for (int* pid : {&detectorPid_, &boardPid_, &hxcsimPid_}) {
        if (*pid > 0) {
            kvplat::killProcess(*pid, SIGTERM);
            int status = 0;
            if (!kvplat::waitProcess(*pid, 5000, &status)) {
                kvplat::killProcess(*pid, SIGKILL);
                kvplat::waitProcess(*pid, 5000, &status);
            }
            *pid = -1;
        }
    }
}

bool RunRig::writeMasterFile(const std::string& folder, std::string& masterPath, std::string* error) {
    // The plate: one amplified dye, standards by row, the rest samples.
    PlateSet plate;
    plate.setSize(kRows, columns_);
    plate.setPlateName("runrig");
    plate.setStandardUnits("copies");
    DyeWellTable* fam = plate.addDye("FAM");
    if (!fam) {
        if (error) *error = "cannot add a dye to the plate";
        return false;
    }
    // FAM is set up in the wells where the plate model has it.
    auto holdsFam = [&](int row, int column) {
        for (const PlateDye& dye : model_.dyes(row, column + 1))
            if (dye.name == "FAM") return true;
        return false;
    };
    for (int row = 0; row < kRows; ++row) {
        double quantity = 0;
        for (const auto& s : config_.standards)
            if (s.first == row) quantity = s.second;
        bool any = false;
        for (int column = 0; column < columns_; ++column) {
            if (!holdsFam(row, column)) continue;
            DyeWell& well = fam->at(row, column);
            well.contents = quantity > 0 ? DyeWell::Standard : DyeWell::Sample;
            well.quantity = static_cast<float>(quantity);
            any = true;
        }
        if (!any) continue;
        // The wells of each row are a set of replicates: the analysis gives
        // its C(t) and Tm, and a row of standards is one point of the
        // standard line.
        WellSet* replicates = plate.getWellSet(rowSetName(row), kReplicateSet);
        for (int32_t w = 0; w < replicates->getWellCount(); ++w)
            replicates->setMask(w, w / columns_ == row && holdsFam(row, w % columns_) ? 1 : 0);
        replicates->setType(kReplicateSet);
    }
    plate.getAnalysisSet(kAnalysisSet);  // the whole plate
    // The protocol: hot start, the cycles with a read at the anneal, a melting curve.
    CProtocol protocol;
    protocol.setControlMode(1);
    protocol.setLidMode(1);
    protocol.setLidVal(0, 105.0f);
    protocol.setLidVal(1, 30.0f);
    protocol.setVolume(25);
    auto* hot = static_cast<LumMonConfig::CStepTemp*>(protocol.addStep(LumMonConfig::CStep::kTemperature, -1));
    hot->temperature = 95.0f;
    hot->time.set(60);
    auto* denature = static_cast<LumMonConfig::CStepTemp*>(protocol.addStep(LumMonConfig::CStep::kTemperature, -1));
    denature->temperature = 95.0f;
    denature->time.set(10);
    auto* anneal = static_cast<LumMonConfig::CStepTemp*>(protocol.addStep(LumMonConfig::CStep::kTemperature, -1));
    anneal->temperature = static_cast<float>(kAnneal);
    anneal->time.set(20);
    protocol.addStep(LumMonConfig::CStep::kPlateRead, -1);
    auto* loop = static_cast<LumMonConfig::CStepGoto*>(protocol.addStep(LumMonConfig::CStep::kGoto, -1));
    loop->target = 1;
    loop->count = config_.cycles - 1;
    auto* melt = static_cast<LumMonConfig::CStepMC*>(protocol.addStep(LumMonConfig::CStep::kMeltCurve, -1));
    melt->start = static_cast<float>(config_.meltStart);
    melt->end = static_cast<float>(config_.meltEnd);
    melt->increment = static_cast<float>(config_.meltStep);
    melt->hold = 5;
    protocol.addStep(LumMonConfig::CStep::kEnd, -1);

    // Both files beside the master file, which is made from them.
    const std::string platePath = folder + "/runrig.plt";
    const std::string protocolPath = folder + "/runrig.pro";
    masterPath = folder + "/runrig.mst";
    if (plate.saveFile(platePath.c_str()) != 0 || protocol.saveFile(protocolPath.c_str()) != 0) {
        if (error) *error = "cannot write the plate or protocol file in " + folder;
        return false;
    }
    CRunConfig config;
    if (config.plate().loadFile(platePath.c_str()) != 0 || config.protocol().loadFile(protocolPath.c_str()) != 0) {
        if (error) *error = "cannot read back the plate or protocol file";
        return false;
    }
    if (config.saveFile(masterPath.c_str()) != 0) {
        if (error) *error = "cannot write the master file " + masterPath;
        return false;
    }
    return true;
}

int RunRig::startServer(const std::string& master, const std::string& ripDir, std::string* error) {
    const std::string unit = "unit1";
    const std::string app = config_.root + "/app";
    OptionMap type;
    type.setString("MachType", config_.detector.c_str());
    makeDir(app + "/" + unit);
    OptionMap unitOpts;
    if (lumetra2e()) {
        // The cycler is driven through the detector.
        type.setString("ip", "127.0.0.1");
        unitOpts.setString("cycler.conn", "pt");
    } else {
        unitOpts.setString("cycler.conn", ("COM" + std::to_string(config_.com)).c_str());
    }
    if (type.saveFile((app + "/opts").c_str()) != 0 || unitOpts.saveFile((app + "/" + unit + "/opts").c_str()) != 0) {
        if (error) *error = "cannot write the option files";
        return -1;
    }
    RIP rip(ripDir);
    if (rip.lock(10.0f) != 0) {
        if (error) *error = "cannot take the RIP lock";
        return -1;
    }
    const std::string benchrun = config_.binDir + "/benchrun";
    kvplat::SpawnOptions options;
    options.quietOutput = true;
    const int pid = kvplat::spawnProcess(
        benchrun, {benchrun, master, ripDir, config_.root + "/data", unit, std::to_string(getpid())}, options);
    rip.unlock();
    if (pid <= 0) {
        if (error) *error = "cannot start " + benchrun;
        return -1;
    }
    const auto start = Clock::now();
    while (secondsSince(start) < 60) {
        if (rip.isSet("fail")) {
            if (error) *error = "benchrun marked \"fail\" during start-up";
            return -1;
        }
        if (rip.isSet("begun")) return pid;
        if (!kvplat::processAlive(pid)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (error) *error = "benchrun did not mark \"begun\"";
    return -1;
}

bool RunRig::waitEnded(const std::string& ripDir, int pid, RigResult& result) {
    RIP rip(ripDir);
    int reads = 0;
    int lastCycle = -1;
    const auto start = Clock::now();
    const double limit = 60.0 + config_.cycles * 60.0;
    while (!rip.isSet("ended")) {
        if (secondsSince(start) > limit) {
            result.error = "the run did not end in time";
            return false;
        }
        while (rip.isSet("read" + std::to_string(reads))) {
            LumMonConfig::CPR read;
            const std::string name = "read" + std::to_string(reads);
            if (read.readFile(rip.keyPath(name).c_str(), name.c_str()) == 0 && read.cycle() != lastCycle &&
                (reads % 10 == 0)) {
                say("read " + std::to_string(reads) + ": step " + std::to_string(read.step()) + ", cycle " +
                    std::to_string(read.cycle()));
                lastCycle = read.cycle();
            }
            ++reads;
        }
        if (!kvplat::processAlive(pid) && !rip.isSet("ended")) {
            result.error = "benchrun ended without marking \"ended\"";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    kvplat::waitProcess(pid, 10000, &status);
    if (rip.isSet("fail") || rip.isSet("qpxerrors") || rip.isSet("cyclererrors")) {
        result.error = "the run reported a failure in its run directory";
        return false;
    }
    return true;
}

bool RunRig::buildDataFile(const std::string& master, const std::string& ripDir, RigResult& result) {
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
    if (wells != kRows * columns_ || channels < 1) {
        result.error = "unexpected detector geometry in \"instrparams\"";
        return false;
    }
    info.setString("MachType", who.c_str());
    info.setInt("inst.nrows", kRows);
    info.setInt("inst.ncolumns", columns_);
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
    const std::vector<double> vector = famVector(model_, columns_, channels);
    if (vector.empty()) {
        result.error = "the plate model has no FAM";
        return false;
    }
    DyeCalibration calibration;
    calibration.setSize(kRows * columns_, channels);
    calibration.setPlate(run.getConfig().plate().getPlateName());
    calibration.setDye("FAM");
    calibration.setOwnChannel(0);
    LumMonConfig::CPR reading;
    reading.resize(kRows * columns_, channels);
    for (int w = 0; w < kRows * columns_; ++w)
        for (int c = 0; c < channels; ++c) reading.setValue(c, w, float(vector[size_t(c)]));
    calibration.addReading(true, int32_t(kAnneal), false, reading);
    data.addDyeCalibration(calibration);
    data.stampTime();

    // Saved whole through the atomic save helper, then reopened.
    result.dataFile = config_.root + "/data/runrig.tad";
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

bool RunRig::analyse(RigResult& result) {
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
    AnalSet* set = run->getAnalSet(kAnalysisSet);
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
        for (int column = 1; column <= columns_; ++column) {
            const double lo = model_.counts(row, column, 0, 0, kAnneal) / 6553.5;
            const double hi = model_.counts(row, column, 0, 1000, kAnneal) / 6553.5;
            amplitude = std::max(amplitude, hi - lo);
        }
    for (double weight : famVector(model_, columns_, data.getColorCount())) length += weight * weight;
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
    for (int32_t w = 0; w < kRows * columns_; ++w) {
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
    for (int w = 0; w < kRows * columns_; ++w) {
        const int row = w / columns_, column = w % columns_ + 1;
        WellResult wr;
        wr.well = w;
        for (const PlateDye& dye : model_.dyes(row, column))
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
        const auto q = std::find(quantSets.begin(), quantSets.end(), rowSetName(row));
        const auto m = std::find(meltSets.begin(), meltSets.end(), rowSetName(row));
        if (q == quantSets.end() || m == meltSets.end()) continue;
        double modelCt = -1, modelTm = -1;
        for (const auto& w : result.wells)
            if (w.well / columns_ == row) modelCt = w.modelCt, modelTm = w.modelTm;
        const double ct = cycleOf(famQuant->getCtForSet(int32_t(q - quantSets.begin())));
        if (ct < 0 && modelCt < 0) continue;
        const double tm = tmAt(famMelt->getPeakIndexForSet(int32_t(m - meltSets.begin())));
        result.sets.push_back({row, ct, tm});
        double quantity = 0;
        for (const auto& s : config_.standards)
            if (s.first == row) quantity = s.second;
        const std::string name =
            rowSetName(row) + (quantity > 0 ? " standard " + format("%g", quantity) : std::string(" samples"));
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

RigResult RunRig::rebuild() {
    RigResult result;
    std::string why;
    if (!model_.load(config_.plateModelPath, &why)) {
        result.error = "plate model: " + why;
        return result;
    }
    const std::string master = config_.root + "/data/runrig.mst";
    if (!buildDataFile(master, config_.root + "/rip/unit1", result) || !analyse(result)) return result;
    result.ok = true;
    return result;
}

RigResult RunRig::run() {
    RigResult result;
    const auto start = Clock::now();
    std::string error;
    if (!setUpRoot(&error) || !startSimulators(&error)) {
        result.error = error;
        stopSimulators();
        return result;
    }
    std::string master;
    const std::string ripDir = config_.root + "/rip/unit1";
    if (!writeMasterFile(config_.root + "/data", master, &error)) {
        result.error = error;
        stopSimulators();
        return result;
    }
    say("master file " + master + ": " + std::to_string(config_.cycles) + " cycles and a melting curve from " +
        format("%.1f", config_.meltStart) + " to " + format("%.1f C", config_.meltEnd));
    const int pid = startServer(master, ripDir, &error);
    if (pid <= 0) {
        result.error = error;
        stopSimulators();
        return result;
    }
    say("benchrun started (pid " + std::to_string(pid) + "), run begun");
    const auto begun = Clock::now();
    const bool ended = waitEnded(ripDir, pid, result);
    const double runSeconds = secondsSince(begun);
    stopSimulators();
    if (!ended) return result;
    say("run ended; building the data file");
    if (!buildDataFile(master, ripDir, result)) return result;
    // Mean pass period: one status record per pass of the run loop.
    if (result.statusRecords > 0) result.meanPassMs = runSeconds * 1000.0 / result.statusRecords;
    if (!analyse(result)) return result;
    result.wallSeconds = secondsSince(start);
    result.ok = true;
    return result;
}

}  // namespace kvsim
