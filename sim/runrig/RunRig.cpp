/*
 * Sets up and drives the run rig. setUpRoot makes the private root's folders, points the KV_*
 * environment and a per-process namespace at them and loads the plate model. startSimulators
 * launches hxcsim and boardsim, or lt2esim alone, and waits for their ready files. writeMasterFile
 * writes a plate file and a protocol file and builds the master file from them. startServer writes
 * the opts files and launches benchrun under the RIP lock, and waitEnded then follows the run
 * directory to "ended". The simulator pids and the namespace name are the state that
 * stopSimulators, endLogDrain and the destructor use to clean up.
 */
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

#include "communication/IPC/IPCInterface.h"
#include "communication/Mediums/SocketMedium.h"
#include "communication/utilities/Logger.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/DyeWellTable.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "core/WellSet.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ProcessNames.h"
#include "platform/Settings.h"

namespace kvsim {

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so waits and limits are not affected by changes to the wall clock.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mode 0700; an existing path of any kind counts as success.
bool makeDir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits (real time) until the file exists or the limit passes.
bool waitForFile(const std::string& path, double limitSeconds, int pid = -1) {
    const auto start = Clock::now();
    // Polls every 20 ms. When a pid is given and that process has ended, one last existence check
    // lets a file written just before exit still count; with pid -1 only the time limit ends the
    // wait.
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

constexpr int32_t kReplicateSet = 3;  // well-set type of replicates

}  // namespace

const char* RunRig::analysisSetName() { return "All"; }

// Row 0 gives "Row A" and row 2 gives "Row C"; the row is not range-checked.
std::string RunRig::rowSetName(int row) { return std::string("Row ") + char('A' + row); }

// Scans rows 0..7 and the plate model's 1-based columns 1..columns_, and takes the first well
// holding the dye. The result has `channels` entries (none when negative): extra dye weights are
// dropped and missing ones stay 0, e.g. weights {0.3, 0.8, 0.1} with 2 channels give {0.3, 0.8}.
std::vector<double> RunRig::dyeVector(const std::string& name, int channels) const {
    for (int row = 0; row < kRows; ++row)
        for (int column = 1; column <= columns_; ++column)
            for (const PlateDye& dye : model_.dyes(row, column))
                if (dye.name == name) {
                    std::vector<double> v(size_t(std::max(channels, 0)), 0.0);
                    for (size_t c = 0; c < v.size() && c < dye.channels.size(); ++c) v[c] = dye.channels[c];
                    return v;
                }
    return {};
}

DyeCalibration RunRig::dyeCalibration(const std::string& dye, const std::string& plateName, int channels) const {
    DyeCalibration calibration;
    const std::vector<double> vector = dyeVector(dye, channels);
    // A dye absent from the plate model gives a default-constructed calibration, with no wells.
    if (vector.empty()) return calibration;
    const int wells = kRows * columns_;
    calibration.setSize(wells, channels);
    calibration.setPlate(plateName);
    calibration.setDye(dye);
    // The own channel is the index of the first largest weight, e.g. {0.2, 0.9, 0.9} gives 1.
    calibration.setOwnChannel(int32_t(std::max_element(vector.begin(), vector.end()) - vector.begin()));
    LumMonConfig::CPR reading;
    reading.resize(wells, channels);
    // Every well of the detector's plate gets the same channel vector, for example 48 wells on the
    // Petilux's 8 x 6 plate.
    for (int w = 0; w < wells; ++w)
        for (int c = 0; c < channels; ++c) reading.setValue(c, w, float(vector[size_t(c)]));
    // A single reading is recorded, at the anneal temperature where the protocol reads the plate.
    calibration.addReading(true, int32_t(kAnneal), false, reading);
    return calibration;
}

// Defaults stay at 6 columns and 2 channels for the Petilux; the Lumetra2e gets 12 columns and 2
// channels, the Vireo4 12 and 4.
RunRig::RunRig(RigConfig config) : config_(std::move(config)) {
    // The network detector and the Vireo4 read the whole 96-well plate, the
    // Vireo4 in four channels.
    if (lumetra2e() || config_.detector == "Vireo4") columns_ = 12;
    if (config_.detector == "Vireo4") channels_ = 4;
}

RunRig::~RunRig() {
    // The simulators are stopped before the drain is ended, and the drain before the namespace
    // objects are removed.
    stopSimulators();
    // The drain writes its last lines and ends before the rig's owner goes
    // on; then the private namespace's shared objects go with the rig.
    endLogDrain(0);
    // The namespace is set only by setUpRoot, so a rig that never set up its root removes nothing.
    if (!namespace_.empty()) kvplat::removeNamespaceObjects(namespace_);
}

void RunRig::endLogDrain(int graceMs) {
    // Without a namespace no drain can belong to this rig.
    if (namespace_.empty()) return;
    pid_t drain = 0;
    {
        // The drain's pid is the key of the share entry named kLogQueueName, found through the
        // log-queue library in binDir; when that library does not load, drain stays 0.
        IPCInterface probe((config_.binDir + "/" + kLogQueueLibrary).c_str(), 0);
        int count = 0;
        ShareEntry* shares = probe.IsLoaded() ? probe.FindShares(kLogQueueName, &count) : nullptr;
        for (int i = 0; shares && i < count; ++i)
            if (std::strcmp(shares[i].queueName, kLogQueueName) == 0) drain = shares[i].key;
    }
    // 0 (no drain found) and 1 are rejected, and the process name is checked so that a pid now
    // used by another program is not signalled.
    if (drain <= 1 || kvplat::processName(drain) != kvproc::kKvlogger) return;
    // Polls every 20 ms up to limitMs; with a limit of 0, as the destructor passes, only the final
    // check runs, so SIGTERM follows at once.
    auto gone = [drain](int limitMs) {
        for (int waited = 0; waited < limitMs; waited += 20) {
            if (!kvplat::processAlive(drain)) return true;
            ::usleep(20000);
        }
        return !kvplat::processAlive(drain);
    };
    if (gone(graceMs)) return;
    // The message is given only when there was a grace period to overrun.
    if (graceMs > 0) say("the log drain (pid " + std::to_string(drain) + ") still runs: told to end");
    kvplat::killProcess(drain, SIGTERM);
    // The result of this last wait is not checked; the method returns either way.
    gone(5000);
}

void RunRig::say(const std::string& line) {
    if (config_.progress) config_.progress(line);
}

bool RunRig::setUpRoot(std::string* error) {
    const std::string& r = config_.root;
    // The empty suffix makes the root first, because makeDir is not recursive.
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
    // Including this process's pid keeps rigs in different processes out of each other's kernel
    // objects; a non-empty namespace_ also enables endLogDrain and the cleanup in the destructor.
    namespace_ = "runrig" + std::to_string(getpid());
    ::setenv("KV_NAMESPACE", namespace_.c_str(), 1);
    return loadPlateModel(error);
}

bool RunRig::loadPlateModel(std::string* error) {
    std::string why;
    if (!model_.load(config_.plateModelPath, &why)) {
        if (error) *error = "plate model " + config_.plateModelPath + ": " + why;
        return false;
    }
    return true;
}

// The Lumetra2e replaces both the cycler and the board, so it takes its own path.
bool RunRig::startSimulators(std::string* error) {
    if (lumetra2e()) return startLumetra2e(error);
    const std::string ready1 = config_.root + "/sim/hxcsim.ready";
    const std::string ready2 = config_.root + "/sim/boardsim.ready";
    // Ready files left from an earlier run are removed first so that only the new simulators can
    // satisfy the wait.
    std::remove(ready1.c_str());
    std::remove(ready2.c_str());
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    const std::string hxcsim = config_.binDir + "/hxcsim";
    // The cycler's orbel serial ends in the digits of the scan board's serial
    // ("012345"), as a cycler and the detector sitting on it are marked: the
    // enumerator pairs the two.
    hxcsimPid_ = kvplat::spawnProcess(hxcsim,
                                      {hxcsim, "--com", std::to_string(config_.com), "--speed",
                                       format("%g", config_.cyclerSpeed), "--orbel", "ORB12345", "--bench",
                                       benchName_, "--ready", ready1},
                                      quiet);
    // The wait is bounded at 20 s and stops early if the simulator exits; a failed start still
    // leaves its pid stored, so stopSimulators or the destructor ends it.
    if (hxcsimPid_ <= 0 || !waitForFile(ready1, 20, hxcsimPid_)) {
        if (error) *error = "the simulated cycler did not start (" + hxcsim + ")";
        return false;
    }
    // Only the Petilux and the Vireo4 use boardsim, with personality "4400" for the Vireo4 and
    // "4200" for the Petilux; the cycler already started stays running if the board fails.
    if (scanBoard()) {
        const std::string boardsim = config_.binDir + "/boardsim";
        const std::string personality = config_.detector == "Vireo4" ? "4400" : "4200";
        boardPid_ = kvplat::spawnProcess(boardsim,
                                         {boardsim, "--personality", personality, "--usb", "0", "--plate",
                                          config_.plateModelPath, "--bench", benchName_, "--time-scale",
                                          format("%g", config_.boardScale), "--ready", ready2},
                                         quiet);
        if (boardPid_ <= 0 || !waitForFile(ready2, 20, boardPid_)) {
            if (error) *error = "the simulated scan board did not start (" + boardsim + ")";
            return false;
        }
    }
    say("simulated cycler on COM" + std::to_string(config_.com) + ", " + config_.detector + " detector" +
        (scanBoard() ? " on the simulated USB bus" : ""));
    return true;
}

// The free port is published in KV_LT2E_PORT for benchrun to read, and the same port is passed to
// lt2esim.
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
    // The ready file must exist and hold exactly "ready"; when an earlier test fails, text stays
    // empty in the error message.
    std::string text;
    if (detectorPid_ <= 0 || !waitForFile(ready, 20, detectorPid_) || !kvplat::readFileBounded(ready, text, 4096) ||
        text != "ready") {
        if (error) *error = "the simulated Lumetra2e did not start (" + lt2esim + "): " + text;
        return false;
    }
    say("Lumetra2e detector on 127.0.0.1:" + std::to_string(port) + " with the cycler behind it");
    return true;
}

// The detector, board and cycler are stopped in that order: SIGTERM with up to 5 s to exit, then
// SIGKILL with another 5 s. Resetting each pid to -1 makes a second call, as from the destructor,
// do nothing.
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

// Builds a plate of kRows x columns_ wells with the FAM dye only, a protocol, and the master file
// made from both.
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
        // The plate model's columns are 1-based, hence column + 1.
        for (const PlateDye& dye : model_.dyes(row, column + 1))
            if (dye.name == "FAM") return true;
        return false;
    };
    for (int row = 0; row < kRows; ++row) {
        double quantity = 0;
        // The last standards entry naming the row wins; a quantity of 0 or less leaves the row as
        // samples.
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
        // A row with no FAM well gets no replicate set.
        if (!any) continue;
        // The wells of each row are a set of replicates: the analysis gives
        // its C(t) and Tm, and a row of standards is one point of the
        // standard line.
        WellSet* replicates = plate.getWellSet(rowSetName(row), kReplicateSet);
        // The mask runs over the whole plate in row-major order: with 6 columns, well 14 is row 2,
        // column 2, and only FAM wells of this row are set.
        for (int32_t w = 0; w < replicates->getWellCount(); ++w)
            replicates->setMask(w, w / columns_ == row && holdsFam(row, w % columns_) ? 1 : 0);
        replicates->setType(kReplicateSet);
    }
    // Called for its effect of creating the whole-plate analysis set; the returned set is not
    // used.
    plate.getAnalysisSet(analysisSetName());  // the whole plate
    // The protocol: hot start, the cycles with a read at the anneal, a melting curve.
    CProtocol protocol;
    protocol.setControlMode(1);
    protocol.setLidMode(1);
    protocol.setLidVal(0, 105.0f);
    protocol.setLidVal(1, 30.0f);
    protocol.setVolume(25);
    // addStep returns the base step type; each cast matches the kind just added.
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
    // Step 1 is the denature step, because the hot start is step 0; with the default 40 cycles the
    // count is 39.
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
    // Any write failure aborts; the files are then read back, so the master file is built from
    // what is on disk.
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

// The unit folder is made without checking the result; if it is missing, the opts save below fails
// and reports it.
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
        // E.g. com 3 gives "COM3".
        unitOpts.setString("cycler.conn", ("COM" + std::to_string(config_.com)).c_str());
    }
    if (type.saveFile((app + "/opts").c_str()) != 0 || unitOpts.saveFile((app + "/" + unit + "/opts").c_str()) != 0) {
        if (error) *error = "cannot write the option files";
        return -1;
    }
    // The RIP lock (10 s timeout) is held only around the spawn and is released whether or not the
    // spawn worked.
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
    // Polls every 20 ms for up to 60 s; "fail" is checked before "begun", and a benchrun that
    // exits with neither set ends the wait early.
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

bool RunRig::waitEnded(const std::string& ripDir, int pid, std::string* error) {
    RIP rip(ripDir);
    int reads = 0;
    int lastCycle = -1;
    const auto start = Clock::now();
    // One minute of slack plus one per cycle: the default 40 cycles give 2460 s.
    const double limit = 60.0 + config_.cycles * 60.0;
    while (!rip.isSet("ended")) {
        if (secondsSince(start) > limit) {
            if (error) *error = "the run did not end in time";
            return false;
        }
        // Reads are numbered read0, read1, and so on and are taken in order; the inner loop takes
        // up every one already present before sleeping.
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
        // "ended" is checked again after the liveness check, so a benchrun that marked it and then
        // exited does not count as a failure.
        if (!kvplat::processAlive(pid) && !rip.isSet("ended")) {
            if (error) *error = "benchrun ended without marking \"ended\"";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    // benchrun is reaped with up to 10 s; its exit status is not used, and failure markers in the
    // run directory decide the result.
    kvplat::waitProcess(pid, 10000, &status);
    if (rip.isSet("fail") || rip.isSet("qpxerrors") || rip.isSet("cyclererrors")) {
        if (error) *error = "the run reported a failure in its run directory";
        return false;
    }
    return true;
}

}  // namespace kvsim
