// The run rig: a private root of KV_* folders with the simulated instruments
// in it, shared by tests and programs that play a run against benchrun. It
// sets up the root (application folder, registry store, device registry,
// simulator root, data and run directories, kernel-object namespace), loads
// the plate model, starts and stops the simulators, prepares the unit folder
// and its "opts", makes a master file from a plate file and a protocol file
// kept beside it, starts benchrun under the RIP lock and follows the run
// directory to "ended". Building the data file and analysing it is the
// program's part (tools/runrig).
//
// The simulated cycler (hxcsim, on a pseudo-terminal mapped as COMn) and the
// scan board (boardsim on the simulated USB bus: the Petilux board, 8 x 6
// wells in two channels, or with the detector "Vireo4" the Vireo4 board,
// 8 x 12 wells in four) run as programs on one bench and one plate model,
// inside a private root of KV_* folders.
// With the detector "Lumetra2e" the simulated network detector (lt2esim, on
// a loopback TCP port of its own, the plate model's 8 x 12 wells in two
// channels) takes the place of both: the cycler sits behind
// it, and benchrun drives it through the detector ("cycler.conn" "pt").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/DyeCalibration.h"
#include "sim/scanboard/PlateModel.h"

namespace kvsim {

struct RigConfig {
    std::string root;           // private folder; everything goes below it
    std::string binDir;         // benchrun, hxcsim, boardsim, kvlogger
    std::string plateModelPath; // the simulated board's plate model
    std::string detector = "Petilux";  // or "Vireo4", "Lumetra2e"
    int cycles = 40;
    double meltStart = 76.0, meltEnd = 92.0, meltStep = 0.5;
    double cyclerSpeed = 40.0;  // simulated seconds per real second
    double boardScale = 0.005;  // the board's own durations times this
    int com = 3;
    // Standards: plate row (0 = A) and quantity. Rows not named are samples.
    std::vector<std::pair<int, double>> standards;
    std::function<void(const std::string&)> progress;  // one line per event
};

class RunRig {
public:
    explicit RunRig(RigConfig config);
    ~RunRig();
    RunRig(const RunRig&) = delete;
    RunRig& operator=(const RunRig&) = delete;

    // The plate's rows; each row's wells with FAM are one set of replicates.
    static constexpr int kRows = 8;
    // The anneal temperature of the protocol, where the plate is read.
    static constexpr double kAnneal = 60.0;
    // The analysis set of the whole plate, and a plate row's well set.
    static const char* analysisSetName();
    static std::string rowSetName(int row);

    // The root's folders and settings, and the plate model loaded.
    bool setUpRoot(std::string* error);
    // The plate model alone (a finished run kept in the root).
    bool loadPlateModel(std::string* error);
    bool startSimulators(std::string* error);
    void stopSimulators();
    // The log drain of the rig's namespace (the first program that logged
    // started it), once the programs that log have ended: it ends by itself
    // when it sees none of them running (it looks about once a second) and
    // is waited for up to `graceMs`; one still running then is told to end
    // (SIGTERM: it takes what is left first) and waited for 5 s more. The
    // destructor tells it at once, before the namespace goes.
    void endLogDrain(int graceMs = 15000);
    bool writeMasterFile(const std::string& folder, std::string& masterPath, std::string* error);
    // Starts benchrun under the RIP lock and waits for "begun" (60 s): the pid, or -1.
    int startServer(const std::string& master, const std::string& ripDir, std::string* error);
    // Follows the run directory to "ended" (telling every tenth read) and
    // reaps benchrun: false with a reason when the run fails or overruns.
    bool waitEnded(const std::string& ripDir, int pid, std::string* error);

    const RigConfig& config() const { return config_; }
    const PlateModel& plateModel() const { return model_; }
    // The detector plate's columns (8 rows): 6 on the Petilux, 12 on the
    // Vireo4 and the Lumetra2e.
    int columns() const { return columns_; }
    // The detector's channels: 4 on the Vireo4, 2 on the others. The
    // calibrations a test or program writes for the detector have as many.
    int channels() const { return channels_; }
    // FAM's weights in the first `channels` detector channels, from the
    // first well of the plate model that holds it; empty when none does.
    std::vector<double> famVector(int channels) const { return dyeVector("FAM", channels); }
    // The same of any dye of the plate model.
    std::vector<double> dyeVector(const std::string& dye, int channels) const;
    // FAM's calibration for a plate type: FAM's channel vector of the plate
    // model in every well of the detector's plate, read at the anneal
    // temperature. Empty (no wells) when the plate model has no FAM.
    DyeCalibration famCalibration(const std::string& plateName, int channels) const {
        return dyeCalibration("FAM", plateName, channels);
    }
    // The same of any dye of the plate model (its own channel: the heaviest).
    DyeCalibration dyeCalibration(const std::string& dye, const std::string& plateName, int channels) const;
    // One line of progress to the configured listener.
    void say(const std::string& line);

private:
    bool lumetra2e() const { return config_.detector == "Lumetra2e"; }
    // The scan board on the simulated USB bus (boardsim): Petilux or Vireo4.
    bool scanBoard() const { return config_.detector == "Petilux" || config_.detector == "Vireo4"; }
    bool startLumetra2e(std::string* error);

    RigConfig config_;
    PlateModel model_;
    int hxcsimPid_ = -1;
    int boardPid_ = -1;
    int detectorPid_ = -1;  // lt2esim
    int columns_ = 6;       // of the detector's plate, 8 rows
    int channels_ = 2;
    std::string benchName_ = "rig";
    std::string namespace_;
};

}  // namespace kvsim
