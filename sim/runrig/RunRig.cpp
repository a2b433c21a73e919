#include "sim/runrig/RunRig.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "analysis/CRun.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/CzvkFile.h"
#include "core/DaziFile.h"
#include "core/DyeCalibration.h"
#include "core/DyeWellTable.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "core/RunData.h"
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

// Least squares line y = slope x + intercept.
void fitLine(const std::vector<double>& x, const std::vector<double>& y, double& slope, double& intercept) {
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    slope = d != 0 ? (n * sxy - sx * sy) / d : 0;
    intercept = n != 0 ? (sy - slope * sx) / n : 0;
}

// The first crossing of the threshold by the series (x ascending), -1 when
// there is none. Between two positive points the growth is taken as
// exponential (log-linear), as it is below the threshold of an
// amplification curve; otherwise linear.
double crossing(const std::vector<double>& x, const std::vector<double>& y, double threshold) {
    for (size_t i = 1; i < y.size(); ++i) {
        if (!(y[i - 1] < threshold && y[i] >= threshold)) continue;
        const double dx = x[i] - x[i - 1];
        if (y[i - 1] > 0 && threshold > 0)
            return x[i - 1] + std::log(threshold / y[i - 1]) / std::log(y[i] / y[i - 1]) * dx;
        return x[i - 1] + (threshold - y[i - 1]) / (y[i] - y[i - 1]) * dx;
    }
    return -1;
}

// The temperature of the largest -dF/dT, refined by a parabola through the
// peak and its neighbours; -1 without an inner peak.
double meltPeak(const std::vector<double>& t, const std::vector<double>& f) {
    if (t.size() < 4) return -1;
    std::vector<double> mt, d;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        const double dt = t[i + 1] - t[i - 1];
        if (dt <= 0) continue;
        mt.push_back(t[i]);
        d.push_back(-(f[i + 1] - f[i - 1]) / dt);
    }
    if (d.size() < 3) return -1;
    const size_t k = size_t(std::max_element(d.begin(), d.end()) - d.begin());
    if (k == 0 || k + 1 >= d.size()) return mt[k];
    const double y0 = d[k - 1], y1 = d[k], y2 = d[k + 1];
    const double denom = y0 - 2 * y1 + y2;
    const double shift = denom != 0 ? 0.5 * (y0 - y2) / denom : 0;
    const double h = 0.5 * (mt[k + 1] - mt[k - 1]);
    return mt[k] + std::clamp(shift, -1.0, 1.0) * h;
}

constexpr int kRows = 8;
constexpr int kColumns = 6;
constexpr double kAnneal = 60.0;

}  // namespace

RunRig::RunRig(RigConfig config) : config_(std::move(config)) {}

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

void RunRig::stopSimulators() {
    for (int* pid : {&boardPid_, &hxcsimPid_}) {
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
    plate.setSize(kRows, kColumns);
    plate.setPlateName("runrig");
    plate.setStandardUnits("copies");
    DyeWellTable* fam = plate.addDye("FAM");
    if (!fam) {
        if (error) *error = "cannot add a dye to the plate";
        return false;
    }
    for (int row = 0; row < kRows; ++row) {
        double quantity = 0;
        for (const auto& s : config_.standards)
            if (s.first == row) quantity = s.second;
        for (int column = 0; column < kColumns; ++column) {
            DyeWell& well = fam->at(row, column);
            well.contents = quantity > 0 ? DyeWell::Standard : DyeWell::Sample;
            well.quantity = static_cast<float>(quantity);
        }
    }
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
    unitOpts.setString("cycler.conn", ("COM" + std::to_string(config_.com)).c_str());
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
    RIP rip(ripDir);
    CRun run;
    if (run.getConfig().loadPath(master.c_str()) != 0) {
        result.error = "cannot load the master file";
        return false;
    }
    RunData& data = run.getRunData();
    // Status history.
    if (FILE* f = std::fopen(rip.keyPath("stats").c_str(), "rb")) {
        char magic[19];
        if (std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
            std::memcmp(magic, "LM2_STATUS_FILE_002", sizeof magic) == 0) {
            HXCStat stat;
            while (stat.read(f, true)) data.addStatus(stat);
        }
        std::fclose(f);
    }
    result.statusRecords = data.getStatusCount();
    // Machine information.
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
    if (wells != kRows * kColumns || channels < 1) {
        result.error = "unexpected detector geometry in \"instrparams\"";
        return false;
    }
    info.setString("MachType", who.c_str());
    info.setInt("inst.nrows", kRows);
    info.setInt("inst.ncolumns", kColumns);
    info.setInt("inst.ncolors", channels);
    data.setMachInfo(info);
    // Plate reads.
    int colours = -1;
    for (int i = 0;; ++i) {
        const std::string name = "read" + std::to_string(i);
        if (!rip.isSet(name)) break;
        LumMonConfig::CPR read;
        if (read.readFile(rip.keyPath(name).c_str(), name.c_str()) != 0) {
            result.error = "cannot read " + name;
            return false;
        }
        if (colours < 0) colours = read.colours();
        try {
            data.addPlateRead(read);
        } catch (int code) {
            result.error = "read " + name + " refused (" + std::to_string(code) + ")";
            return false;
        }
    }
    result.reads = data.getPlateReadCount();
    if (result.reads == 0) {
        result.error = "the run left no plate reads";
        return false;
    }
    // Dye calibrations: the plate model's channel vector of the dye in every well.
    DyeCalibration calibration;
    calibration.setSize(kRows * kColumns, std::max(colours, 1));
    calibration.setPlate(run.getConfig().plate().getPlateName());
    calibration.setDye("FAM");
    calibration.setOwnChannel(0);
    LumMonConfig::CPR vector;
    vector.resize(kRows * kColumns, std::max(colours, 1));
    for (int w = 0; w < kRows * kColumns; ++w) {
        vector.setValue(0, w, 1.0f);
        if (colours > 1) vector.setValue(1, w, 0.35f);
    }
    calibration.addReading(true, 60, false, vector);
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
    // Reopened with the data file's own readers: the run's plate and
    // protocol, then the run data (machine information, status history,
    // reads, calibrations).
    CRun run;
    CzvkFile container;
    bool reopened = container.open(result.dataFile.c_str(), DaziFile::kReadOnly);
    if (reopened) {
        reopened = run.getConfig().loadFile(container) == 0 && run.getRunData().readFromContainer(container) == 0;
        container.close();
    }
    result.reopened = reopened && run.getRunData().getPlateReadCount() == result.reads &&
                      run.getRunData().getStatusCount() == result.statusRecords;
    if (!result.reopened) {
        result.error = "the data file does not reopen";
        return false;
    }
    const RunData& data = run.getRunData();
    const int pcrStep = 4, meltStep = 6;
    // Amplification: reads of the plate-read step in cycle order.
    std::vector<const LumMonConfig::CPR*> pcr, melt;
    for (int i = 0; i < data.getPlateReadCount(); ++i) {
        const auto& r = data.getPlateRead(i);
        if (r.step() == pcrStep) pcr.push_back(&r);
        else if (r.step() == meltStep) melt.push_back(&r);
    }
    std::sort(pcr.begin(), pcr.end(), [](auto a, auto b) { return a->cycle() < b->cycle(); });
    std::sort(melt.begin(), melt.end(), [](auto a, auto b) { return a->time() < b->time(); });
    if (pcr.size() < 6) {
        result.error = "too few amplification reads";
        return false;
    }
    // The threshold: 10 % of the largest amplitude the plate model gives.
    double amplitude = 0;
    for (int row = 0; row < kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            const double lo = model_.counts(row, column, 0, 0, kAnneal) / 6553.5;
            const double hi = model_.counts(row, column, 0, 1000, kAnneal) / 6553.5;
            amplitude = std::max(amplitude, hi - lo);
        }
    result.threshold = 0.1 * amplitude;
    const int baselineReads = 3;
    // A read at cycle k follows k - 1 completed cycles on the bench.
    auto modelSignal = [&](int row, int column, double cycle) {
        return model_.counts(row, column, 0, cycle - 1, kAnneal) / 6553.5;
    };

    // The block temperature of a read: the newest status record taken no
    // later than the read (the pass that found the read line).
    auto blockAt = [&](float time) {
        double block = 0;
        for (int i = 0; i < data.getStatusCount(); ++i) {
            HXCStat s;
            data.getStatus(i, s);
            if (s.programTime <= time + 0.5f && s.stepnummach != 0) block = s.blockTemp;
        }
        return block;
    };
    std::map<int, std::vector<double>> ctByRow, modelCtByRow, tmByRow;
    for (int w = 0; w < kRows * kColumns; ++w) {
        const int row = w / kColumns, column = w % kColumns + 1;
        std::vector<double> x, y;
        double base = 0;
        for (int i = 0; i < baselineReads; ++i) base += pcr[size_t(i)]->value(0, w);
        base /= baselineReads;
        for (const auto* r : pcr) {
            x.push_back(r->cycle());
            y.push_back(r->value(0, w) - base);
        }
        WellResult wr;
        wr.well = w;
        wr.ct = crossing(x, y, result.threshold);
        // The model's curve at fine steps, baseline taken the same way.
        double mbase = 0;
        for (int i = 0; i < baselineReads; ++i) mbase += modelSignal(row, column, pcr[size_t(i)]->cycle());
        mbase /= baselineReads;
        std::vector<double> mx, my;
        for (double c = x.front(); c <= x.back() + 1e-9; c += 0.01) {
            mx.push_back(c);
            my.push_back(modelSignal(row, column, c) - mbase);
        }
        wr.modelCt = crossing(mx, my, result.threshold);
        if (wr.ct < 0 && wr.modelCt < 0) continue;  // no amplification in this well
        // Melting: the block temperature at each read.
        if (melt.size() >= 4) {
            std::vector<double> t, f;
            for (const auto* r : melt) {
                t.push_back(blockAt(r->time()));
                f.push_back(r->value(0, w));
            }
            wr.tm = meltPeak(t, f);
            std::vector<double> mt, mf;
            for (double temp = config_.meltStart; temp <= config_.meltEnd + 1e-9; temp += 0.05) {
                mt.push_back(temp);
                mf.push_back(model_.counts(row, column, 0, 1000, temp) / 6553.5);
            }
            wr.modelTm = meltPeak(mt, mf);
        }
        result.wells.push_back(wr);
        if (wr.ct >= 0) ctByRow[row].push_back(wr.ct);
        if (wr.modelCt >= 0) modelCtByRow[row].push_back(wr.modelCt);
        if (wr.tm >= 0) tmByRow[row].push_back(wr.tm);
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double d : v) s += d;
        return v.empty() ? -1.0 : s / double(v.size());
    };
    // Standard line.
    std::vector<double> lq, ct, mct;
    for (const auto& s : config_.standards) {
        if (ctByRow.count(s.first) && !ctByRow[s.first].empty() && modelCtByRow.count(s.first)) {
            lq.push_back(std::log10(s.second));
            ct.push_back(mean(ctByRow[s.first]));
            mct.push_back(mean(modelCtByRow[s.first]));
        }
    }
    if (lq.size() >= 2) {
        fitLine(lq, ct, result.slope, result.intercept);
        fitLine(lq, mct, result.modelSlope, result.modelIntercept);
    }
    char line[256];
    result.summary.push_back("Dye   Well set                C(t)    Tm (C)   model C(t)  model Tm");
    for (int row = 0; row < kRows; ++row) {
        if (!ctByRow.count(row) && !tmByRow.count(row)) continue;
        double quantity = 0;
        for (const auto& s : config_.standards)
            if (s.first == row) quantity = s.second;
        std::string set = std::string("Row ") + char('A' + row) +
                          (quantity > 0 ? " standard " + format("%g", quantity) : std::string(" samples"));
        double mtm = -1;
        std::vector<double> mtms;
        for (const auto& w : result.wells)
            if (w.well / kColumns == row && w.modelTm >= 0) mtms.push_back(w.modelTm);
        mtm = mean(mtms);
        std::snprintf(line, sizeof line, "FAM   %-22s %6.2f  %7.2f   %8.2f  %8.2f", set.c_str(),
                      mean(ctByRow[row]), mean(tmByRow[row]), mean(modelCtByRow[row]), mtm);
        result.summary.push_back(line);
    }
    std::snprintf(line, sizeof line, "Standard line: C(t) = %.3f x log10(quantity) + %.3f (plate model: %.3f, %.3f)",
                  result.slope, result.intercept, result.modelSlope, result.modelIntercept);
    result.summary.push_back(line);
    if (result.slope != 0) {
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
