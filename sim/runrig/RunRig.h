// runrig: the GUI's side of a run, played through the run-in-progress store
// against benchrun and the simulated instruments. It prepares the unit folder
// and its "opts", makes a master file from a plate file and a protocol file
// kept beside it, starts benchrun under the RIP lock, follows "stats" and the
// plate reads to "ended", builds the data file from the run directory (master,
// status history, reads, "instrparams" as machine information, dye
// calibrations from the plate model's dye vectors), saves it, and reopens and
// analyses it with the analysis library: C(t) and Tm per well and per well
// set (one set of replicates per plate row), and the standard line.
//
// The simulated cycler (hxcsim, on a pseudo-terminal mapped as COMn) and the
// scan board (boardsim, Petilux on the simulated USB bus) run as programs on
// one bench and one plate model, inside a private root of KV_* folders.
// With the detector "Lumetra2e" the simulated network detector (lt2esim, on
// a loopback TCP port of its own, the plate model's 8 x 12 wells in two
// channels) takes the place of both: the cycler sits behind
// it, and benchrun drives it through the detector ("cycler.conn" "pt").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/scanboard/PlateModel.h"

namespace kvsim {

struct RigConfig {
    std::string root;           // private folder; everything goes below it
    std::string binDir;         // benchrun, hxcsim, boardsim, kvlogger
    std::string plateModelPath; // SIM-2's plate model
    std::string detector = "Petilux";  // or "Lumetra2e"
    int cycles = 40;
    double meltStart = 76.0, meltEnd = 92.0, meltStep = 0.5;
    double cyclerSpeed = 40.0;  // simulated seconds per real second
    double boardScale = 0.005;  // the board's own durations times this
    int com = 3;
    // Standards: plate row (0 = A) and quantity. Rows not named are samples.
    std::vector<std::pair<int, double>> standards;
    std::function<void(const std::string&)> progress;  // one line per event
};

// C(t) counts read cycles (the first read is taken in cycle 1).
struct WellResult {
    int well = 0;        // 0-based detector well
    double ct = -1;      // threshold cycle, -1 when the curve never crosses
    double tm = -1;      // melting temperature
    double modelCt = -1; // where the plate model's curve crosses the same threshold
    double modelTm = -1; // the plate model's melting temperature
};

struct SetResult {
    int row = 0;         // the well set of a plate row
    double ct = -1;      // C(t) of the set's mean curve, -1 when it never crosses
    double tm = -1;      // melting temperature of the set's mean curve
};

struct RigResult {
    bool ok = false;
    std::string error;
    std::string dataFile;
    bool reopened = false;
    int reads = 0;
    int statusRecords = 0;
    double threshold = 0;
    std::vector<WellResult> wells;  // wells that hold the amplified dye
    std::vector<SetResult> sets;    // rows that hold the amplified dye
    double slope = 0, intercept = 0;  // standard line: C(t) = slope x log10(q) + intercept
    // FAM's analysed curves of every detector well, for display: the
    // amplification curves as the analysis prepared them (read i at cycle
    // i + 1) and the melting reads (read i at meltStart + i x meltStep C).
    std::vector<std::vector<float>> amplification, melting;
    double meltStart = 0, meltStep = 0;
    double meanPassMs = 0;                      // mean time between status records
    double wallSeconds = 0;
    std::vector<std::string> summary;           // lines to print
};

class RunRig {
public:
    explicit RunRig(RigConfig config);
    ~RunRig();
    RunRig(const RunRig&) = delete;
    RunRig& operator=(const RunRig&) = delete;

    // The whole run: simulators up, run, data file, analysis, simulators down.
    RigResult run();

    // The data file and the analysis of a finished run left in the root.
    RigResult rebuild();

    // Parts, for tests that need only some of them.
    bool setUpRoot(std::string* error);
    bool startSimulators(std::string* error);
    void stopSimulators();
    bool writeMasterFile(const std::string& folder, std::string& masterPath, std::string* error);
    // Starts benchrun under the RIP lock and waits for "begun" (60 s): the pid, or -1.
    int startServer(const std::string& master, const std::string& ripDir, std::string* error);

    const RigConfig& config() const { return config_; }
    const PlateModel& plateModel() const { return model_; }

private:
    bool lumetra2e() const { return config_.detector == "Lumetra2e"; }
    bool startLumetra2e(std::string* error);
    void say(const std::string& line);
    bool waitEnded(const std::string& ripDir, int pid, RigResult& result);
    bool buildDataFile(const std::string& master, const std::string& ripDir, RigResult& result);
    bool analyse(RigResult& result);

    RigConfig config_;
    PlateModel model_;
    int hxcsimPid_ = -1;
    int boardPid_ = -1;
    int detectorPid_ = -1;  // lt2esim
    int columns_ = 6;       // of the detector's plate, 8 rows
    std::string benchName_ = "rig";
    std::string namespace_;
};

}  // namespace kvsim
