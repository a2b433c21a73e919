/*
 * Simulates a data-acquisition board in memory, answering each driver call with a status code and
 * logging it as "Call(args)=status" when logging is on. A plain-text board file under the sim root
 * is reread whenever its time stamp or size changes, or the sim root itself changes; it sets the
 * board's presence, the fixed and simulated inputs, injected failures, noise and the LED
 * controller's settings. Digital writes to port 0 drive an LED register that picks the lit wells,
 * and analog reads turn each well's signal (an override, the plate model, or a fixed pattern) into
 * 16-bit counts. Acquisitions started by daqStart are filled in steps by daqCheck.
 */
#include "sim/nidaq/DaqBoard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/Settings.h"
#include "platform/TextFile.h"

namespace kvsim {

using namespace nidaq;

namespace {

// The declaration lets the compiler check each format string against its arguments.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Builds the text in a fixed 512-byte buffer, so any output longer than 511 characters is cut
// short.
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Accepts a number only when the whole text is used, so "1.5" passes and "1.5V" fails; the classic
// locale keeps '.' as the decimal point.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail() && in.eof();
}

// Base 0 also accepts "0x1F" as hex and "017" as octal; a leading '-' is refused because strtoull
// would otherwise wrap it to a huge value.
bool parseUnsigned(const std::string& text, uint64_t& out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end) return false;
    out = v;
    return true;
}

// "12", or "A1".."H12" (either case).
bool parseWell(const std::string& text, int& well) {
    // A plain index comes first: "14" is well 14, and anything above 95 is refused.
    uint64_t n = 0;
    if (parseUnsigned(text, n)) {
        if (n > 95) return false;
        well = static_cast<int>(n);
        return true;
    }
    // Otherwise the text is a row letter and a column from 1 to 12: "B3" gives (1 x 12) + 3 - 1 =
    // 14, while "A0", "I1" and "B13" are refused.
    if (text.size() < 2) return false;
    const char row = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (row < 'A' || row > 'H' || !parseUnsigned(text.substr(1), n) || n < 1 || n > 12) return false;
    well = (row - 'A') * 12 + static_cast<int>(n) - 1;
    return true;
}

// Gain -1 halves the range and the listed gains multiply it; any other gain gives 0, which every
// caller treats as a bad parameter.
double gainMultiplier(int16_t gain) {
    switch (gain) {
        case -1: return 0.5;
        case 1: case 2: case 5: case 10: case 20: case 50: case 100: return gain;
        default: return 0.0;
    }
}

}  // namespace

// Starts from the configuration's defaults, so an unconfigured board already has its power-on
// outputs and a seeded noise source.
DaqBoard::DaqBoard() { reset(); }
DaqBoard::~DaqBoard() = default;

// --- configuration ----------------------------------------------------------

bool DaqBoard::applyConfigText(const std::string& text, std::string* error) {
    // Both configurations start from defaults, so a key left out of the text falls back to its
    // default instead of keeping its previous value.
    DaqBoardConfig c;
    LumetraConfig kc;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool ok = true;
    while (std::getline(lines, line)) {
        ++number;
        // Everything from '#' onward is dropped before the line is split into words.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string& key = w[0];
        double v = 0;
        uint64_t n = 0;
        bool good = true;
        if (key == "nodevice" && w.size() == 1) {
            c.present = false;
        } else if (key == "door" && w.size() == 2) {
            if (w[1] == "open") c.doorVolts = 0.0;
            else if (w[1] == "closed") c.doorVolts = 5.0;
            else good = parseNumber(w[1], c.doorVolts);
        } else if (key == "gaindrift" && (w.size() == 2 || w.size() == 3)) {
            good = parseNumber(w[1], v);
            if (good && w.size() == 3) {
                good = parseUnsigned(w[2], n) && n < 2;
                if (good) c.gainFactor[n] = v;
            } else if (good) {
                c.gainFactor[0] = c.gainFactor[1] = v;
            }
        } else if (key == "ao" && w.size() == 3) {
            good = parseUnsigned(w[1], n) && n < 2 && parseNumber(w[2], v);
            if (good) c.aoPowerOn[n] = v;
        } else if (key == "ai" && w.size() == 3) {
            good = parseUnsigned(w[1], n) && n < DaqBoardState::kInputs && parseNumber(w[2], v);
            if (good) c.fixedInputs[static_cast<int>(n)] = v;
        } else if (key == "dark" && w.size() == 2) {
            good = parseNumber(w[1], c.darkVolts);
        } else if (key == "signal" && w.size() == 4) {
            int well = -1;
            // "*" stands for every well of that channel and is stored under well -1, which
            // wellSignal checks after an exact well match.
            good = parseUnsigned(w[1], n) && n < 2 && (w[2] == "*" || parseWell(w[2], well)) && parseNumber(w[3], v);
            if (good) c.wellVolts[{static_cast<int>(n), w[2] == "*" ? -1 : well}] = v;
        } else if (key == "plate" && w.size() == 2) {
            c.platePath = w[1];
        } else if (key == "bench" && w.size() == 2) {
            c.bench = w[1];
        } else if (key == "noise" && (w.size() == 2 || w.size() == 3)) {
            good = parseNumber(w[1], c.noiseSd) && c.noiseSd >= 0;
            if (good && w.size() == 3) {
                good = parseUnsigned(w[2], n);
                c.noiseSeed = static_cast<uint32_t>(n);
            }
        } else if (key == "fail" && (w.size() == 2 || (w.size() == 4 && w[2] == "after"))) {
            // With "fail CALL after N" the base is the call's current count, so N more calls still
            // pass and the next one fails; plain "fail CALL" keeps the Failure's default count.
            DaqBoardConfig::Failure f;
            if (w.size() == 4) good = parseUnsigned(w[3], f.after);
            f.base = state_.calls[w[1]];
            if (good) c.failures[w[1]] = f;
        } else if (key == "checkstep" && w.size() == 2) {
            good = parseUnsigned(w[1], n) && n > 0 && n < 1000000;
            if (good) c.checkStep = static_cast<uint32_t>(n);
        } else if ((key == "version" || key == "devicetype" || key == "serial") && w.size() == 2) {
            good = parseUnsigned(w[1], n) && n <= 0xFFFFFFFFu;
            if (good) (key == "version" ? c.version : key == "devicetype" ? c.deviceType : c.serial) = uint32_t(n);
        } else if (key == "log" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
            c.log = w[1] == "on";
        } else if (LumetraController::configure(w, kc, good)) {
        } else {
            good = false;
        }
        // Parsing stops at the first bad line and reports its number and text (with the comment
        // removed); the lines read before it are still applied below.
        if (!good) {
            if (error) *error = "line " + std::to_string(number) + ": " + line;
            ok = false;
            break;
        }
    }
    // The noise stream is reseeded only when the seed changes, so rereading an unchanged file does
    // not restart the noise sequence.
    const bool newNoise = c.noiseSeed != config_.noiseSeed;
    config_ = c;
    controller_.setConfig(kc);
    if (newNoise) noise_.seed(config_.noiseSeed);
    // Clearing the flag makes refreshPlate load the plate file again, because the path may have
    // changed.
    plateLoaded_ = false;
    refreshPlate();
    return ok;
}

// Clears the whole board state (and with it the call counts), so failure bases go back to 0 to
// match; the analog outputs start at their configured power-on voltages.
void DaqBoard::reset() {
    state_ = DaqBoardState();
    for (int i = 0; i < 2; ++i) state_.output[i].volts = config_.aoPowerOn[i];
    noise_.seed(config_.noiseSeed);
    lastLit_.clear();
    for (auto& f : config_.failures) f.second.base = 0;
    controller_.reset();
}

void DaqBoard::setLogPath(const std::string& path) {
    if (logFile_.is_open()) logFile_.close();
    logPath_ = path;
}

std::string DaqBoard::configPath() { return kvplat::simRoot() + "/nidaq/board.txt"; }
std::string DaqBoard::logPath() { return kvplat::simRoot() + "/nidaq/calls.log"; }

// Called before work to pick up an edited board file: reloading depends only on the file's
// modification time in nanoseconds and its size, so an edit that keeps both unchanged is missed.
void DaqBoard::refreshFromSimRoot() {
    const std::string root = kvplat::simRoot();
    const std::string path = configPath();
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // A missing file gets stamp and size -1, so deleting the file counts as a change and loads the
    // defaults from empty text.
    const long long stamp = exists ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : -1;
    const long long size = exists ? static_cast<long long>(st.st_size) : -1;
    // A new sim root also resets the board and moves the controller memory and the call log to
    // that root.
    const bool newRoot = !configLoaded_ || root != loadedRoot_;
    // A log removed by a reader starts afresh.
    struct stat logStat;
    // The log stream is closed when its file has been deleted, so the next line creates a new file
    // instead of writing to the removed one.
    if (logFile_.is_open() && ::stat(logPath_.c_str(), &logStat) != 0) logFile_.close();
    // Nothing changed: the loaded configuration stays.
    if (!newRoot && stamp == configStamp_ && size == configSize_) return;
    std::string text;
    if (exists) {
        std::vector<std::string> lines;
        if (kvplat::readTextFile(path, lines))
            for (const std::string& l : lines) text += l + "\n";
    }
    applyConfigText(text);
    configLoaded_ = true;
    loadedRoot_ = root;
    configStamp_ = stamp;
    configSize_ = size;
    if (newRoot) {
        controller_.setMemoryPath(root + "/nidaq/memory.txt");
        reset();
        setLogPath(logPath());
    }
}

// The plate file is loaded only once per applied configuration, but the bench state is reread each
// time, so cycle counts and block temperature stay current for every acquisition.
void DaqBoard::refreshPlate() {
    if (config_.platePath.empty()) return;
    if (!plateLoaded_) {
        plate_.clear();
        plateLoaded_ = plate_.load(config_.platePath);
    }
    bench_ = BenchState();
    if (!config_.bench.empty()) loadBenchState(config_.bench, bench_);
}

// Logging is off unless the board file says "log on" and a log path is set.
void DaqBoard::log(const std::string& line) {
    if (!config_.log || logPath_.empty()) return;
    if (!logFile_.is_open()) {
        const size_t slash = logPath_.rfind('/');
        if (slash != std::string::npos) {
            // The folder of the log (one level) is made when missing.
            ::mkdir(logPath_.substr(0, slash).c_str(), 0700);
        }
        // Opened in append mode so lines from earlier runs stay, and flushed after every line so
        // readers see it at once.
        logFile_.open(logPath_, std::ios::app);
        if (!logFile_.is_open()) return;
    }
    logFile_ << line << '\n';
    logFile_.flush();
}

// --- what the board shows -----------------------------------------------------

std::vector<int> DaqBoard::litWells() const {
    // Rows A-D are enabled by the low four bits of register 3, rows E-H by those of register 4 (a
    // set bit turns the row on); columns 1-12 come from registers 0-2, four per register, and a
    // clear bit turns the column on.
    std::vector<int> lit;
    const uint8_t* r = state_.ledRegister;
    for (int row = 0; row < 8; ++row) {
        const bool rowOn = (r[row < 4 ? 3 : 4] >> (row % 4)) & 1;
        if (!rowOn) continue;
        for (int column = 0; column < 12; ++column) {
            // Columns 9-12 are skipped whenever the controller's lit position for the register is
            // above 96.
            if (column >= 8 && controller_.litPosition(r) > 96) break;
            // Example: register 3 = 0x1 and register 0 = 0xE turn on row A and column 1 only,
            // which lights well 0 (A1).
            const bool columnOn = !((r[column / 4] >> (column % 4)) & 1);
            if (columnOn) lit.push_back(row * 12 + column);
        }
    }
    return lit;
}

// Returns -1 when nothing is lit, the well index when exactly one is lit, and -2 when several are.
int DaqBoard::litWell() const {
    const std::vector<int> lit = litWells();
    if (lit.empty()) return -1;
    return lit.size() == 1 ? lit[0] : -2;
}

// The indicator is on only when counter 0 is armed as a pulse train, its output is routed with
// itself as source, and the controller has no "dead-indicator" fault.
bool DaqBoard::doorLedOn() const {
    const DaqBoardState::Counter& c = state_.counter[0];
    auto route = state_.routes.find(kSignalCounter0Out);
    return c.armed && c.application == kAppPulseTrain && route != state_.routes.end() &&
           route->second.first == kSignalCounter0Out && !controller_.config().fault("dead-indicator");
}

// Example: well 14 is "B3"; indices outside 0-95 give "?".
std::string DaqBoard::wellName(int well) {
    if (well < 0 || well > 95) return "?";
    return format("%c%d", 'A' + well / 12, well % 12 + 1);
}

// An exact (channel, well) override wins, then the channel's "*" value, then the plate model's
// counts divided by 6553.5, then the fixed pattern.
double DaqBoard::wellSignal(int pmt, int well) const {
    auto it = config_.wellVolts.find({pmt, well});
    if (it != config_.wellVolts.end()) return it->second;
    it = config_.wellVolts.find({pmt, -1});
    if (it != config_.wellVolts.end()) return it->second;
    if (plateLoaded_)
        return plate_.counts(well / 12, well % 12 + 1, pmt, bench_.cycles, bench_.block) / 6553.5;
    // Example: channel 1, well 14 gives 1 + 0.5 + 0.14 = 1.64 V.
    return 1.0 + 0.5 * pmt + 0.01 * well;
}

// A value fixed by an "ai" line wins over the controller's own input for that channel.
double DaqBoard::inputVolts(int chan) const {
    auto fixed = config_.fixedInputs.find(chan);
    if (fixed != config_.fixedInputs.end()) return fixed->second;
    return controllerInput(chan);
}

// Example: a range of 20 at gain 1 gives 64000 / 20 = 3200 counts per volt, and a range of 10 at
// gain 2 gives 12800; an unconfigured range counts as 20.
double DaqBoard::countsPerVolt(int chan, int16_t gain) const {
    const double m = gainMultiplier(gain);
    if (m == 0.0 || chan < 0 || chan >= DaqBoardState::kInputs) return 0.0;
    int range = state_.input[chan].range;
    if (range <= 0) range = 20;
    return 64000.0 / range * m;
}

int16_t DaqBoard::sample(int chan, int16_t gain) { return sample(chan, gain, inputVolts(chan)); }

// Callers must have checked chan already, since the input array is indexed directly.
int16_t DaqBoard::sample(int chan, int16_t gain, double v) {
    if (config_.noiseSd > 0) {
        std::normal_distribution<double> n(0.0, config_.noiseSd);
        v += n(noise_);
    }
    // A channel configured with polarity 1 reads negative voltages as 0.
    if (state_.input[chan].polarity == 1 && v < 0) v = 0;
    // Example: 1.64 V at 3200 counts per volt rounds to 5248; results beyond the 16-bit range are
    // held at -32768 or 32767.
    const double c = std::round(v * countsPerVolt(chan, gain));
    return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
}

// --- calls --------------------------------------------------------------------

int16_t DaqBoard::enter(const char* call, int16_t device) {
    // The call is counted before any check, so calls to a missing device or a wrong device number
    // still advance the failure counters.
    const uint64_t n = ++state_.calls[call];
    // The board answers only as device 1, and only while "nodevice" is not configured.
    if (!config_.present || device != 1) return kUnknownDevice;
    auto f = config_.failures.find(call);
    // Example: base 3 and after 2 let calls 4 and 5 through, and call 6 (6 - 3 > 2) fails.
    if (f != config_.failures.end() && n - f->second.base > f->second.after) return kHardwareFailure;
    return kNoError;
}

// Returns the status it was given, so callers can log and return in a single step.
int16_t DaqBoard::done(const std::string& call, int16_t status) {
    log(format("%s=%d", call.c_str(), status));
    return status;
}

// Takes no device number, so it answers even with "nodevice"; it still counts the call and obeys
// injected failures.
int16_t DaqBoard::getVersion(uint32_t* version) {
    ++state_.calls["Get_NI_DAQ_Version"];
    int16_t s = kNoError;
    auto f = config_.failures.find("Get_NI_DAQ_Version");
    if (f != config_.failures.end() && state_.calls["Get_NI_DAQ_Version"] - f->second.base > f->second.after)
        s = kHardwareFailure;
    else if (!version) s = kBadParameter;
    else *version = config_.version;
    return done("Get_NI_DAQ_Version()", s);
}

int16_t DaqBoard::getDeviceInfo(int16_t device, uint32_t infoType, uint32_t* value) {
    int16_t s = enter("Get_DAQ_Device_Info", device);
    if (!s) {
        if (!value) s = kBadParameter;
        else if (infoType == kInfoDeviceType) *value = config_.deviceType;
        else if (infoType == kInfoSerialNumber) *value = config_.serial;
        else s = kBadParameter;
    }
    // Only the device type and serial number are answered; any other info type is a bad parameter.
    return done(format("Get_DAQ_Device_Info(%d,%u)", device, infoType), s);
}

int16_t DaqBoard::initBoards(int16_t device, int16_t* code) {
    int16_t s = enter("Init_DA_Brds", device);
    if (!s) {
        // The call counts are saved across reset, so injected failures keep counting through a
        // board initialisation.
        auto calls = state_.calls;
        reset();  // the configuration and the call counts stay
        state_.calls = std::move(calls);
        // The device type is passed back through the code, cut to 16 bits.
        if (code) *code = static_cast<int16_t>(config_.deviceType);
    }
    return done(format("Init_DA_Brds(%d)", device), s);
}

int16_t DaqBoard::digPrtConfig(int16_t device, int16_t port, int16_t latchMode, int16_t direction) {
    int16_t s = enter("DIG_Prt_Config", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts)) s = kBadChannel;
    // The controller fault "no-port" makes port 0 refuse configuration, so LED writes cannot be
    // set up.
    if (!s && port == 0 && controller_.config().fault("no-port")) s = kBadChannel;
    if (!s && direction != kDirInput && direction != kDirOutput) s = kBadParameter;
    if (!s) state_.portOutput[port] = direction == kDirOutput;
    return done(format("DIG_Prt_Config(%d,%d,%d,%d)", device, port, latchMode, direction), s);
}

int16_t DaqBoard::digLineConfig(int16_t device, int16_t port, int16_t line, int16_t direction) {
    int16_t s = enter("DIG_Line_Config", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts || line < 0 || line > 7)) s = kBadChannel;
    if (!s && direction != kDirInput && direction != kDirOutput) s = kBadParameter;
    if (!s) state_.lineOutput[port][line] = direction == kDirOutput;
    return done(format("DIG_Line_Config(%d,%d,%d,%d)", device, port, line, direction), s);
}

void DaqBoard::ledWrite(int32_t value) {
    // The controller sees every raw write, including those that leave the LED registers alone.
    controller_.portWrite(value);
    const int before = ledChannel();
    // Bit 7 marks a register write: bits 4-6 choose the register and the low four bits are its
    // value, so 0xB5 sets register 3 to 5.
    if (value & 0x80) state_.ledRegister[(value >> 4) & 7] = static_cast<uint8_t>(value & 0x0F);
    if (ledChannel() != before) log(format("# LED channel %d", ledChannel()));
    std::vector<int> lit = litWells();
    // The lit set is logged only when it differs from the last one logged, so repeated writes add
    // no lines.
    if (lit == lastLit_) return;
    lastLit_ = lit;
    if (lit.empty()) {
        log("# LEDs off");
        return;
    }
    std::string names;
    for (int w : lit) {
        if (!names.empty()) names += ',';
        names += wellName(w);
    }
    log("# lit " + names);
}

// Writes need the port configured for output first; only the low byte of the pattern is kept.
int16_t DaqBoard::digOutPrt(int16_t device, int16_t port, int32_t pattern) {
    int16_t s = enter("DIG_Out_Prt", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts)) s = kBadChannel;
    if (!s && !state_.portOutput[port]) s = kNotConfigured;
    const std::string call = format("DIG_Out_Prt(%d,%d,%d)", device, port, pattern);
    if (s) return done(call, s);
    state_.portValue[port] = pattern & 0xFF;
    // The call is logged before the LED update, so its "# lit" and "# LED channel" lines follow
    // the call line in the log.
    done(call, s);
    if (port == 0) {
        ++state_.portWrites;
        ledWrite(pattern & 0xFF);
    }
    return s;
}

int16_t DaqBoard::digInPrt(int16_t device, int16_t port, int32_t* pattern) {
    int16_t s = enter("DIG_In_Prt", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts)) s = kBadChannel;
    if (!s && !pattern) s = kBadParameter;
    if (!s) *pattern = state_.portValue[port];
    return done(format("DIG_In_Prt(%d,%d)", device, port), s);
}

int16_t DaqBoard::digOutLine(int16_t device, int16_t port, int16_t line, int16_t stateValue) {
    int16_t s = enter("DIG_Out_Line", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts || line < 0 || line > 7)) s = kBadChannel;
    // A line can be written when it, or its whole port, is configured for output; line writes do
    // not reach the LED registers.
    if (!s && !state_.lineOutput[port][line] && !state_.portOutput[port]) s = kNotConfigured;
    if (!s) {
        if (stateValue) state_.portValue[port] |= 1 << line;
        else state_.portValue[port] &= ~(1 << line);
    }
    return done(format("DIG_Out_Line(%d,%d,%d,%d)", device, port, line, stateValue), s);
}

int16_t DaqBoard::digInLine(int16_t device, int16_t port, int16_t line, int16_t* stateValue) {
    int16_t s = enter("DIG_In_Line", device);
    if (!s && (port < 0 || port >= DaqBoardState::kPorts || line < 0 || line > 7)) s = kBadChannel;
    if (!s && !stateValue) s = kBadParameter;
    // Reads back the last written value of the line, since the ports have no outside inputs.
    if (!s) *stateValue = static_cast<int16_t>((state_.portValue[port] >> line) & 1);
    return done(format("DIG_In_Line(%d,%d,%d)", device, port, line), s);
}

int16_t DaqBoard::aiClear(int16_t device) {
    int16_t s = enter("AI_Clear", device);
    if (!s) state_.acquisition = DaqBoardState::Acquisition();
    return done(format("AI_Clear(%d)", device), s);
}

int16_t DaqBoard::aiConfigure(int16_t device, int16_t chan, int16_t mode, int16_t range, int16_t polarity,
                              int16_t driveAis) {
    int16_t s = enter("AI_Configure", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (range < 0 || (polarity != 0 && polarity != 1))) s = kBadParameter;
    if (!s) {
        DaqBoardState::Input& in = state_.input[chan];
        in.configured = true;
        in.mode = mode;
        // A range of 0 means 20, the same default countsPerVolt uses.
        in.range = range ? range : 20;
        in.polarity = polarity;
    }
    return done(format("AI_Configure(%d,%d,%d,%d,%d,%d)", device, chan, mode, range, polarity, driveAis), s);
}

int16_t DaqBoard::aiRead(int16_t device, int16_t chan, int16_t gain, int16_t* value) {
    int16_t s = enter("AI_Read", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!value || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    if (!s) *value = sample(chan, gain);
    return done(format("AI_Read(%d,%d,%d)", device, chan, gain), s);
}

int16_t DaqBoard::aiVRead(int16_t device, int16_t chan, int16_t gain, double* volts) {
    int16_t s = enter("AI_VRead", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!volts || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    // The value goes through the same 16-bit counts as aiRead, so it is rounded to the count step
    // and carries the noise.
    if (!s) *volts = sample(chan, gain) / countsPerVolt(chan, gain);
    return done(format("AI_VRead(%d,%d,%d)", device, chan, gain), s);
}

int16_t DaqBoard::aiVScale(int16_t device, int16_t chan, int16_t gain, double gainAdjust, double offset,
                           int16_t reading, double* volts) {
    // Scaling is arithmetic: not logged, but counted and subject to the switches.
    int16_t s = enter("AI_VScale", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!volts || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    // Converts counts with the channel's present range and gain, without reading the board.
    if (!s) *volts = (reading / countsPerVolt(chan, gain) - offset) * gainAdjust;
    return s;
}

int16_t DaqBoard::aoConfigure(int16_t device, int16_t chan, int16_t polarity, int16_t reference, double refVolts,
                              int16_t updateMode) {
    int16_t s = enter("AO_Configure", device);
    if (!s && (chan < 0 || chan > 1)) s = kBadChannel;
    if (!s) state_.output[chan].configured = true;
    return done(format("AO_Configure(%d,%d,%d,%d,%.4f,%d)", device, chan, polarity, reference, refVolts, updateMode),
                s);
}

int16_t DaqBoard::aoVWrite(int16_t device, int16_t chan, double volts) {
    int16_t s = enter("AO_VWrite", device);
    if (!s && (chan < 0 || chan > 1)) s = kBadChannel;
    // Output voltages are limited to -10 V to +10 V.
    if (!s && (volts < -10.0 || volts > 10.0)) s = kBadParameter;
    if (!s) state_.output[chan].volts = volts;
    return done(format("AO_VWrite(%d,%d,%.4f)", device, chan, volts), s);
}

int16_t DaqBoard::daqOp(int16_t device, int16_t chan, int16_t gain, int16_t* buffer, uint32_t count, double rate) {
    int16_t s = enter("DAQ_Op", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!buffer || count == 0 || rate <= 0 || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    if (!s) {
        // The plate and bench state are refreshed so the samples use the latest cycle count and
        // block temperature.
        refreshPlate();
        // Every sample uses the same voltage; only the noise differs from sample to sample.
        const double v = inputVolts(chan);  // the board stands still during the call
        for (uint32_t i = 0; i < count; ++i) buffer[i] = sample(chan, gain, v);
        ++state_.daqOps;
    }
    return done(format("DAQ_Op(%d,%d,%d,%u,%.1f)", device, chan, gain, count, rate), s);
}

int16_t DaqBoard::daqStart(int16_t device, int16_t chan, int16_t gain, int16_t* buffer, uint32_t count,
                           int16_t timebase, uint16_t interval) {
    int16_t s = enter("DAQ_Start", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!buffer || count == 0 || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    DaqBoardState::Acquisition& a = state_.acquisition;
    // A new acquisition is refused while the previous one still has samples left to hand over; one
    // that has finished may be replaced without clearing.
    if (!s && a.active && a.retrieved < a.count) s = kBadParameter;  // one still running
    if (!s) {
        refreshPlate();
        // Only the buffer is recorded here; daqCheck fills it later.
        a = DaqBoardState::Acquisition();
        a.active = true;
        a.chan = chan;
        a.gain = gain;
        a.buffer = buffer;
        a.count = count;
        ++state_.daqStarts;
    }
    return done(format("DAQ_Start(%d,%d,%d,%u,%d,%u)", device, chan, gain, count, timebase, interval), s);
}

int16_t DaqBoard::daqCheck(int16_t device, int16_t* stopped, uint32_t* retrieved) {
    int16_t s = enter("DAQ_Check", device);
    DaqBoardState::Acquisition& a = state_.acquisition;
    if (!s && (!stopped || !retrieved)) s = kBadParameter;
    if (!s && !a.active) s = kNoTransfer;
    if (!s) {
        // Each check adds up to checkStep samples: with 1000 samples and a step of 300, checks
        // report 300, 600, 900 and then 1000 with stopped set to 1.
        const uint32_t end = std::min(a.count, a.retrieved + config_.checkStep);
        // The voltage is read again at each check, so changes between checks show up partway
        // through the buffer.
        const double v = inputVolts(a.chan);
        for (uint32_t i = a.retrieved; i < end; ++i) a.buffer[i] = sample(a.chan, a.gain, v);
        a.retrieved = end;
        *stopped = a.retrieved >= a.count ? 1 : 0;
        *retrieved = a.retrieved;
    }
    // Polling is logged only where it ends: a failure or the last samples.
    if (s || a.retrieved >= a.count) done(format("DAQ_Check(%d)->%u", device, a.retrieved), s);
    // Returns the status even when nothing was logged.
    return s;
}

int16_t DaqBoard::daqClear(int16_t device) {
    int16_t s = enter("DAQ_Clear", device);
    if (!s) state_.acquisition = DaqBoardState::Acquisition();
    return done(format("DAQ_Clear(%d)", device), s);
}

int16_t DaqBoard::daqConfig(int16_t device, int16_t startTrig, int16_t extConv) {
    int16_t s = enter("DAQ_Config", device);
    if (!s) state_.daqConfigured = true;
    return done(format("DAQ_Config(%d,%d,%d)", device, startTrig, extConv), s);
}

int16_t DaqBoard::daqDbConfig(int16_t device, int16_t dbMode) {
    int16_t s = enter("DAQ_DB_Config", device);
    return done(format("DAQ_DB_Config(%d,%d)", device, dbMode), s);
}

// Only counted and logged; the stop trigger has no effect on acquisitions.
int16_t DaqBoard::daqStopTriggerConfig(int16_t device, int16_t stopTrig, uint32_t after) {
    int16_t s = enter("DAQ_StopTrigger_Config", device);
    return done(format("DAQ_StopTrigger_Config(%d,%d,%u)", device, stopTrig, after), s);
}

int16_t DaqBoard::daqRate(double rate, int16_t units, int16_t* timebase, uint16_t* interval) {
    const uint64_t n = ++state_.calls["DAQ_Rate"];
    int16_t s = kNoError;
    auto f = config_.failures.find("DAQ_Rate");
    // Injected failures are checked before the arguments, as with calls that take a device number.
    if (f != config_.failures.end() && n - f->second.base > f->second.after) s = kHardwareFailure;
    else if (!timebase || !interval || rate <= 0 || units != 0) s = kBadParameter;
    else {
        // Time bases: 1 = 1 MHz, 2 = 100 kHz, 3 = 10 kHz ...; the fastest
        // whose interval fits 16 bits.
        double clock = 1e6;
        int16_t base = 1;
        double ticks = clock / rate;
        // Example: 10 Hz needs 100000 ticks at 1 MHz, too many for 16 bits, so it moves to time
        // base 2 at 100 kHz with an interval of 10000; time base 5 is the slowest.
        while (ticks > 65535.0 && base < 5) {
            clock /= 10.0;
            ++base;
            ticks = clock / rate;
        }
        // Rates needing fewer than 2 ticks even at 1 MHz, or still too many at the slowest base,
        // are refused.
        if (ticks < 2.0 || ticks > 65535.0) s = kBadParameter;
        else {
            *timebase = base;
            *interval = static_cast<uint16_t>(std::lround(ticks));
        }
    }
    return done(format("DAQ_Rate(%.1f,%d)", rate, units), s);
}

int16_t DaqBoard::daqVScale(int16_t device, int16_t chan, int16_t gain, double gainAdjust, double offset,
                            uint32_t count, const int16_t* counts, double* volts) {
    int16_t s = enter("DAQ_VScale", device);
    if (!s && (chan < 0 || chan >= DaqBoardState::kInputs)) s = kBadChannel;
    if (!s && (!counts || !volts || gainMultiplier(gain) == 0.0)) s = kBadParameter;
    if (!s) {
        const double cpv = countsPerVolt(chan, gain);
        // A count of 0 converts nothing and still succeeds.
        for (uint32_t i = 0; i < count; ++i) volts[i] = (counts[i] / cpv - offset) * gainAdjust;
    }
    return done(format("DAQ_VScale(%d,%d,%d,%u)", device, chan, gain, count), s);
}

// Only counted and logged; no counter state changes.
int16_t DaqBoard::ctrPulse(int16_t device, int16_t ctr, int16_t timebase, uint16_t delay, uint16_t width) {
    int16_t s = enter("CTR_Pulse", device);
    return done(format("CTR_Pulse(%d,%d,%d,%u,%u)", device, ctr, timebase, delay, width), s);
}

namespace {
// Maps the first counter to 0 and the next one to 1; any other value is -1, which the callers
// report as a bad channel.
int counterIndex(uint32_t counter) { return counter == kCounter0 ? 0 : counter == kCounter0 + 1 ? 1 : -1; }
}  // namespace

int16_t DaqBoard::gpctrControl(int16_t device, uint32_t counter, uint32_t action) {
    int16_t s = enter("GPCTR_Control", device);
    const int c = counterIndex(counter);
    if (!s && c < 0) s = kBadChannel;
    if (!s) {
        // Reset brings the counter back to its defaults and program arms it; any other action is
        // accepted and changes nothing.
        if (action == kActionReset) state_.counter[c] = DaqBoardState::Counter();
        else if (action == kActionProgram) state_.counter[c].armed = true;
    }
    // The call is logged first so any strobe line from the controller comes after it.
    done(format("GPCTR_Control(%d,%u,%u)", device, counter, action), s);
    // Counter 1 strobes the controller's control latches.
    if (!s && c == 1 && action == kActionProgram) {
        // Programming counter 1 hands the current LED channel and lit position to the controller,
        // which logs a line when it returns one.
        const std::string line = controller_.strobe(ledChannel(), controller_.litPosition(state_.ledRegister));
        if (!line.empty()) log(line);
    }
    return s;
}

int16_t DaqBoard::gpctrSetApplication(int16_t device, uint32_t counter, uint32_t application) {
    int16_t s = enter("GPCTR_Set_Application", device);
    const int c = counterIndex(counter);
    if (!s && c < 0) s = kBadChannel;
    if (!s) state_.counter[c].application = application;
    return done(format("GPCTR_Set_Application(%d,%u,%u)", device, counter, application), s);
}

int16_t DaqBoard::gpctrChangeParameter(int16_t device, uint32_t counter, uint32_t parameter, uint32_t value) {
    int16_t s = enter("GPCTR_Change_Parameter", device);
    const int c = counterIndex(counter);
    if (!s && c < 0) s = kBadChannel;
    // Parameters are kept by number without checking them.
    if (!s) state_.counter[c].parameters[parameter] = value;
    return done(format("GPCTR_Change_Parameter(%d,%u,%u,%u)", device, counter, parameter, value), s);
}

int16_t DaqBoard::selectSignal(int16_t device, uint32_t signal, uint32_t source, uint32_t spec) {
    int16_t s = enter("Select_Signal", device);
    // Each signal keeps one route, and a later call replaces it; doorLedOn reads the route of
    // counter 0's output.
    if (!s) state_.routes[signal] = {source, spec};
    return done(format("Select_Signal(%d,%u,%u,%u)", device, signal, source, spec), s);
}

}  // namespace kvsim
