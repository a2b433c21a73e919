// The simulated data-acquisition card with the detector controller board of
// the NI-DAQ detectors behind it. libnidaqsim.so (nidaqsim.cpp) exports the
// card's calls as thin C shims over one DaqBoard; tests may also drive a
// DaqBoard directly.
//
// What the board models:
//   - digital port 0: the LED controller. A value written with bit 7 set
//     latches its low four bits into the register its bits 4-6 address (the
//     latch is transparent while bit 7 stays set, so a sequence that holds
//     bit 7 across writes latches each of them). Registers 0-2: the column
//     groups (columns 4g..4g+3, active low: a 0 bit selects column 4g+bit);
//     3 and 4: rows 0-3 and 4-7 (active high); 5: the LED controller channel
//     (0 channel 0, anything else channel 1); 7: the controller's idle
//     register. A well is lit when its row bit is set and its column bit is
//     clear.
//   - analog inputs: 1 and 3 the photomultipliers of channels 0 and 1 (the
//     lit wells' signal while the controller channel selects that PMT, plus
//     the dark level), 2 the door switch, 4 and 14 the gain read-back of
//     analog outputs 1 and 0 (times the gain factor), 12 the LED current sense
//     (the lit position's current, LumetraController.h); any input can be fixed by the
//     configuration.
//   - analog outputs 0 and 1 (the PMT gain controls), counters 0 and 1 with
//     their signal routes (the door LED is counter 0's pulse train on its
//     output pin), single acquisitions (DAQ_Op) and background acquisitions
//     (DAQ_Start, advanced by checkStep samples at every DAQ_Check).
//
// Samples are 16-bit counts: volts x 64000 / range x gain multiplier, where
// range is the input's AI_Configure range (20 when not configured) and the
// gain code -1 means 0.5 (1, 2, 5, 10, 20, 50, 100 as they are).
// Every call can be written to a log, one line per call ("Name(args)=status";
// not the arithmetic AI_VScale, and DAQ_Check only when it fails or delivers
// the last samples)
// and "# ..." lines for what the board did (a well lit, the LEDs off, the
// controller channel changed).
//
// Configuration text (one switch a line, '#' starts a comment):
//   nodevice                  no card: every device call answers kUnknownDevice
//   door open|closed|<volts>  the door input (closed 5 V, open 0 V)
//   gaindrift <f> [<pmt>]     gain read-back = output x f (default 1; both PMTs
//                             unless one is named)
//   ao <chan> <volts>         an analog output's value at power-on
//   ai <chan> <volts>         a fixed value for an input
//   dark <volts>              the PMTs' dark level (default 0)
//   signal <ch> <well|*> <v>  a well's signal for PMT ch (well 0-95 or "A1".."H12")
//   plate <file>              the wells' signal from a plate file (sim/scanboard's
//                             PlateModel; volts = counts / 6553.5), with
//   bench <name>              the bench state giving cycles and block temperature
//   noise <sd> [<seed>]       Gaussian noise on every sample (default off)
//   fail <Call> [after <n>]   the call fails with kHardwareFailure (after n good
//                             ones from when the switch was read)
//   checkstep <n>             samples delivered per DAQ_Check (default 25)
//   version <n>, devicetype <n>, serial <n>   what the information calls report
//   log off|on                the call log (default on)
//   and the controller board's switches (LumetraController.h).
// Without a signal line, plate or a value for the well, a well's signal for
// PMT ch is 1.0 + 0.5 x ch + 0.01 x well volts.
//
// Extending the board (more registers, inputs, counters): add the state to
// DaqBoardState, a switch to DaqBoardConfig and applyConfigText, the signal
// to inputVolts, and for a new call its declaration and pointer type to
// platform/NiDaq.h, a method here, its shim to nidaqsim.cpp and, when its
// name is not covered yet, a line to nidaqsim.map.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/NiDaq.h"
#include "sim/bench/BenchState.h"
#include "sim/nidaq/LumetraController.h"
#include "sim/scanboard/PlateModel.h"

namespace kvsim {

struct DaqBoardConfig {
    bool present = true;
    double doorVolts = 5.0;
    double gainFactor[2] = {1.0, 1.0};  // PMT 0 (output 1, input 4), PMT 1 (output 0, input 14)
    double aoPowerOn[2] = {0.0, 0.0};   // outputs 0 and 1
    std::map<int, double> fixedInputs;
    double darkVolts = 0.0;
    std::map<std::pair<int, int>, double> wellVolts;  // (pmt, well); well -1 for every well
    std::string platePath;
    std::string bench;
    double noiseSd = 0.0;
    uint32_t noiseSeed = 1;
    struct Failure {
        uint64_t after = 0;  // calls that still succeed, counted from when the rule was set
        uint64_t base = 0;   // the call's count then
    };
    std::map<std::string, Failure> failures;
    uint32_t checkStep = 25;
    uint32_t version = 0x0650;
    uint32_t deviceType = 204;
    uint32_t serial = 0x00A1B2C3;
    bool log = true;
};

// Everything the card and the controller board hold between calls.
struct DaqBoardState {
    static constexpr int kInputs = 16;
    static constexpr int kPorts = 4;

    // Digital ports: direction (true = output) and the last value written.
    bool portOutput[kPorts] = {};
    int32_t portValue[kPorts] = {};
    bool lineOutput[kPorts][8] = {};
    uint64_t portWrites = 0;  // on port 0
    // The LED controller's registers (see the header comment); at power-on
    // nothing is lit.
    uint8_t ledRegister[8] = {15, 15, 15, 0, 0, 0, 0, 0};

    struct Input {
        bool configured = false;
        int16_t mode = 0;
        int16_t range = 20;
        int16_t polarity = 0;
    };
    Input input[kInputs];

    struct Output {
        bool configured = false;
        double volts = 0.0;
    };
    Output output[2];

    // The background acquisition of DAQ_Start.
    struct Acquisition {
        bool active = false;  // started and not cleared
        int16_t chan = 0;
        int16_t gain = 1;
        int16_t* buffer = nullptr;
        uint32_t count = 0;
        uint32_t retrieved = 0;
    };
    Acquisition acquisition;
    bool daqConfigured = false;  // DAQ_Config, DAQ_StopTrigger_Config, DAQ_DB_Config
    uint64_t daqOps = 0;         // single acquisitions taken
    uint64_t daqStarts = 0;      // background acquisitions started

    struct Counter {
        uint32_t application = 0;
        std::map<uint32_t, uint32_t> parameters;
        bool armed = false;
    };
    Counter counter[2];
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> routes;  // signal -> (source, spec)

    std::map<std::string, uint64_t> calls;  // how often each call was made
};

class DaqBoard {
public:
    static constexpr double kLedSenseVolts = 0.5;

    DaqBoard();
    virtual ~DaqBoard();
    DaqBoard(const DaqBoard&) = delete;
    DaqBoard& operator=(const DaqBoard&) = delete;

    // --- configuration ---------------------------------------------------
    // Replaces the configuration by the text's (see above); false (with the
    // line in `error`) on a line that does not read; the lines before it hold.
    bool applyConfigText(const std::string& text, std::string* error = nullptr);
    const DaqBoardConfig& config() const { return config_; }
    DaqBoardConfig& config() { return config_; }
    // Power-on: the state back to its first values (outputs at their power-on
    // values), the noise generator re-seeded.
    void reset();
    // The call log: appended to the file (none: no log).
    void setLogPath(const std::string& path);
    // The board of the simulated-instrument root: configuration
    // "<sim root>/nidaq/board.txt", log "<sim root>/nidaq/calls.log". A new
    // root (another test) powers the board on afresh; a changed file is
    // read again (the state stays); a log file removed is begun again.
    void refreshFromSimRoot();
    static std::string configPath();
    static std::string logPath();

    // --- the card's calls --------------------------------------------------
    int16_t getVersion(uint32_t* version);
    int16_t getDeviceInfo(int16_t device, uint32_t infoType, uint32_t* value);
    int16_t initBoards(int16_t device, int16_t* code);
    int16_t digPrtConfig(int16_t device, int16_t port, int16_t latchMode, int16_t direction);
    int16_t digLineConfig(int16_t device, int16_t port, int16_t line, int16_t direction);
    int16_t digOutPrt(int16_t device, int16_t port, int32_t pattern);
    int16_t digInPrt(int16_t device, int16_t port, int32_t* pattern);
    int16_t digOutLine(int16_t device, int16_t port, int16_t line, int16_t state);
    int16_t digInLine(int16_t device, int16_t port, int16_t line, int16_t* state);
    int16_t aiClear(int16_t device);
    int16_t aiConfigure(int16_t device, int16_t chan, int16_t mode, int16_t range, int16_t polarity, int16_t driveAis);
    int16_t aiRead(int16_t device, int16_t chan, int16_t gain, int16_t* value);
    int16_t aiVRead(int16_t device, int16_t chan, int16_t gain, double* volts);
    int16_t aiVScale(int16_t device, int16_t chan, int16_t gain, double gainAdjust, double offset, int16_t reading,
                     double* volts);
    int16_t aoConfigure(int16_t device, int16_t chan, int16_t polarity, int16_t reference, double refVolts,
                        int16_t updateMode);
    int16_t aoVWrite(int16_t device, int16_t chan, double volts);
    int16_t daqOp(int16_t device, int16_t chan, int16_t gain, int16_t* buffer, uint32_t count, double rate);
    int16_t daqStart(int16_t device, int16_t chan, int16_t gain, int16_t* buffer, uint32_t count, int16_t timebase,
                     uint16_t interval);
    int16_t daqCheck(int16_t device, int16_t* stopped, uint32_t* retrieved);
    int16_t daqClear(int16_t device);
    int16_t daqConfig(int16_t device, int16_t startTrig, int16_t extConv);
    int16_t daqDbConfig(int16_t device, int16_t dbMode);
    int16_t daqStopTriggerConfig(int16_t device, int16_t stopTrig, uint32_t after);
    int16_t daqRate(double rate, int16_t units, int16_t* timebase, uint16_t* interval);
    int16_t daqVScale(int16_t device, int16_t chan, int16_t gain, double gainAdjust, double offset, uint32_t count,
                      const int16_t* counts, double* volts);
    int16_t ctrPulse(int16_t device, int16_t ctr, int16_t timebase, uint16_t delay, uint16_t width);
    int16_t gpctrControl(int16_t device, uint32_t counter, uint32_t action);
    int16_t gpctrSetApplication(int16_t device, uint32_t counter, uint32_t application);
    int16_t gpctrChangeParameter(int16_t device, uint32_t counter, uint32_t parameter, uint32_t value);
    int16_t selectSignal(int16_t device, uint32_t signal, uint32_t source, uint32_t spec);

    // --- what the board shows ---------------------------------------------
    const DaqBoardState& state() const { return state_; }
    DaqBoardState& state() { return state_; }
    // The wells lit now (0..95, in order).
    std::vector<int> litWells() const;
    // The one well lit, -1 when none is, -2 when several are.
    int litWell() const;
    // The LED controller channel selected (0 or 1): bit 0 of register 5.
    int ledChannel() const { return state_.ledRegister[5] & 1; }
    // The detector's controller board (LumetraController.h).
    LumetraController& controller() { return controller_; }
    const LumetraController& controller() const { return controller_; }
    // Counter 0 drives the door LED: armed as a pulse train and routed to its pin.
    bool doorLedOn() const;
    // The volts an input shows now (before noise and quantisation).
    virtual double inputVolts(int chan) const;
    // A well's signal for a PMT (0 or 1), without the dark level.
    virtual double wellSignal(int pmt, int well) const;
    // Counts per volt of an input at a gain code; 0 for a gain code not known.
    double countsPerVolt(int chan, int16_t gain) const;
    // "A1".."H12".
    static std::string wellName(int well);
    // Writes one line to the log (when a log is set and on).
    void log(const std::string& line);

protected:
    // Common checks of a device call: counts it, applies "nodevice" and the
    // call's failure rule. 0 when the call may go on.
    int16_t enter(const char* call, int16_t device);
    int16_t done(const std::string& call, int16_t status);
    // One sample of the input (its value now, or `volts`), noise and
    // quantisation applied.
    int16_t sample(int chan, int16_t gain);
    int16_t sample(int chan, int16_t gain, double volts);
    void ledWrite(int32_t value);
    // The inputs as the controller board drives them (LumetraController.cpp).
    double controllerInput(int chan) const;
    LumetraController controller_;

    DaqBoardConfig config_;
    DaqBoardState state_;
    std::mt19937 noise_;
    std::string logPath_;
    std::ofstream logFile_;
    // refreshFromSimRoot's view of the configuration file.
    std::string loadedRoot_;
    bool configLoaded_ = false;
    long long configStamp_ = -1;
    long long configSize_ = -1;
    // The plate file's wells and the bench they sit on (read again at every
    // acquisition started).
    PlateModel plate_;
    bool plateLoaded_ = false;
    BenchState bench_;
    void refreshPlate();
    std::vector<int> lastLit_;
};

}  // namespace kvsim
