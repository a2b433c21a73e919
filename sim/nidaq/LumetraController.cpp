/*
 * The detector's controller board behind the simulated card: it reads its own configuration
 * switches, holds the control registers and two banks of LED current codes (loaded from and saved
 * to a text file when a memory path is set), and turns the LED registers into a lit position, a
 * current and the volts DaqBoard's inputs show. configure fills LumetraConfig from one split
 * configuration line. reset clears the registers and reloads or rebuilds the memory. strobe
 * latches the last port value into a control register and, when register 2's store line rises,
 * stores the current code for the lit position. controllerInput combines powered, litPosition,
 * currentMa and the tray or well signal into each input's value.
 */
#include "sim/nidaq/LumetraController.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "sim/bench/BenchState.h"
#include "sim/nidaq/DaqBoard.h"

namespace kvsim {

namespace {

// Column of the cell patterns of register 2 (lines low: 6 = 0 and 3,
// 5 = 1 and 3, 3 = 2 and 3, 8 = 0 to 2).
int cellColumn(uint8_t reg2) {
    // Only these four low-nibble patterns name a cell column (13 to 16); any other value gives 0,
    // meaning no cell column is selected.
    switch (reg2 & 15) {
        case 6: return 13;
        case 5: return 14;
        case 3: return 15;
        case 8: return 16;
        default: return 0;
    }
}

// Scales milliamps to a code from 0 to 255 against the limit, with negative currents clamped to 0.
// Example: 25 mA at a 40 mA limit gives 25/40*255 = 159.375, rounded to 159.
int codeFor(double ma, double limit) {
    if (ma >= limit) return 255;
    return static_cast<int>(std::lround(std::max(0.0, ma) / limit * 255.0));
}

}  // namespace

// Returns false when the key and word count are not one of this board's switches, so the caller
// can try others; true means the line was taken, and `good` says whether its value read.
bool LumetraController::configure(const std::vector<std::string>& w, LumetraConfig& c, bool& good) {
    const std::string& key = w[0];
    if (key == "board" && w.size() == 2) {
        good = w[1] == "new" || w[1] == "old";
        c.newBoard = w[1] == "new";
    } else if (key == "channels" && w.size() == 2) {
        good = w[1] == "1" || w[1] == "2";
        c.channels = w[1] == "1" ? 1 : 2;
    } else if (key == "wells" && w.size() == 2) {
        good = w[1] == "48" || w[1] == "96";
        c.wells = w[1] == "48" ? 48 : 96;
    } else if (key == "limit" && w.size() == 2) {
        good = w[1] == "40" || w[1] == "51";
        c.limitMa = w[1] == "40" ? 40.0 : 51.0;
    } else if (key == "power" && (w.size() == 2 || (w.size() == 3 && w[1] == "cycler"))) {
        // With three words the second is "cycler", so the line is good and the power comes from
        // the named bench; with two words only "on" and "off" are good.
        good = w[1] == "on" || w[1] == "off" || w.size() == 3;
        c.power = w[1] == "on" ? LumetraConfig::Power::On
                               : w[1] == "off" ? LumetraConfig::Power::Off : LumetraConfig::Power::Cycler;
        if (w.size() == 3) c.cyclerBench = w[2];
    } else if (key == "tray" && w.size() == 2) {
        good = w[1] == "empty" || w[1] == "calibration" || w[1] == "zebra" || w[1] == "rotated";
        c.tray = w[1];
    } else if (key == "pmt-gain" && w.size() == 2) {
        char* end = nullptr;
        c.pmtGainExponent = std::strtod(w[1].c_str(), &end);
        // strtod must consume the whole word, and the exponent must lie within 0 to 20.
        good = end && *end == 0 && c.pmtGainExponent >= 0 && c.pmtGainExponent <= 20;
    } else if (key == "drift" && w.size() == 2) {
        char* end = nullptr;
        c.driftPerHour = std::strtod(w[1].c_str(), &end);
        good = end && *end == 0 && std::isfinite(c.driftPerHour);
    } else if (key == "memory" && w.size() == 2) {
        good = w[1] == "blank";
        c.blankMemory = good;
    } else if (key == "fault" && w.size() == 2) {
        static const std::set<std::string> known = {"supply-off",      "door-stuck",        "dead-indicator",
                                                    "light-leak",      "weak-led",          "dead-channel-2",
                                                    "index-jump",      "pmt2-readback-off", "store-disabled",
                                                    "no-port"};
        good = known.count(w[1]) != 0;
        c.faults.insert(w[1]);
    } else {
        return false;
    }
    return true;
}

// Each bank is set to 255, position 0 to 0 and positions 1-96 to the 25 mA code. Unless memory is
// blank, three values are then written bit by bit, most significant first, across 8 positions each
// (97-104, 112-119, 120-127): a 1 bit as the code for limit/2-1 mA, a 0 bit as 0. At a 40 mA limit
// a 1 bit is 19 mA, code 121.
void LumetraController::freshMemory() {
    const double limit = config_.limitMa;
    const int one = codeFor(limit / 2 - 1, limit);
    for (auto& bank : memory_) {
        bank.fill(255);
        bank[0] = 0;
        for (int p = 1; p <= 96; ++p) bank[p] = static_cast<uint8_t>(codeFor(25.0, limit));
        if (config_.blankMemory) continue;
        auto putByte = [&](int first, int value) {
            for (int i = 0; i < 8; ++i) bank[first + i] = static_cast<uint8_t>(((value >> (7 - i)) & 1) ? one : 0);
        };
        putByte(97, 150);
        putByte(112, 220);
        putByte(120, 127);
    }
}

void LumetraController::reset() {
    control_.fill(0);
    seconds_ = 0.0;
    // A port value with bit 7 clear, so nothing is latched until a write arrives.
    lastPort_ = 0x7F;
    if (!loadMemory()) freshMemory();
}

bool LumetraController::loadMemory() {
    if (memoryPath_.empty()) return false;
    std::string text;
    if (!kvplat::readFileBounded(memoryPath_, text, 1 << 20)) return false;
    // The file's triples (channel, position, code) override fresh memory; out-of-range triples are
    // skipped and reading stops at the first token that does not parse. True is returned once the
    // file was read, even if it was empty.
    freshMemory();
    std::istringstream in(text);
    int ch = 0, pos = 0, code = 0;
    while (in >> ch >> pos >> code)
        if (ch >= 0 && ch < 2 && pos >= 1 && pos <= kPositions && code >= 0 && code <= 255)
            memory_[ch][pos] = static_cast<uint8_t>(code);
    return true;
}

void LumetraController::saveMemory() const {
    if (memoryPath_.empty()) return;
    std::string text;
    // Writes every position of both channels in the triple form loadMemory reads back.
    for (int ch = 0; ch < 2; ++ch)
        for (int p = 1; p <= kPositions; ++p)
            text += std::to_string(ch) + " " + std::to_string(p) + " " + std::to_string(memory_[ch][p]) + "\n";
    kvplat::saveFile(memoryPath_, text);
}

bool LumetraController::powered() const {
    switch (config_.power) {
        case LumetraConfig::Power::On: return true;
        case LumetraConfig::Power::Off: return false;
        case LumetraConfig::Power::Cycler: {
            BenchState b;
            // The bench state is read on every call, so a bench change takes effect at once.
            return loadBenchState(config_.cyclerBench, b) && b.lidType == 3;
        }
    }
    return true;
}

std::string LumetraController::strobe(int channel, int position) {
    // Bits 4-6 of the last port value address the register and its low four bits become the value.
    // Example: 0xA2 writes 2 into register 2.
    const int address = (lastPort_ >> 4) & 7;
    const uint8_t before = control_[2];
    control_[address] = static_cast<uint8_t>(lastPort_ & 15);
    // Storing happens only on a rise of bit 1 of register 2 (clear before, set now); any other
    // write returns no log line.
    if (address != 2 || (before & 2) || !(control_[2] & 2)) return "";
    // The store line rose: the code applied now goes into the lit position.
    if (!powered() || config_.fault("store-disabled") || position < 1 || channel < 0 || channel > 1) return "";
    const int code = currentCode(channel, position);
    memory_[channel][position] = static_cast<uint8_t>(code);
    saveMemory();
    char line[80];
    std::snprintf(line, sizeof line, "# stored code %d at %d, channel %d", code, position, channel);
    return line;
}

int LumetraController::litPosition(const uint8_t* r) const {
    int row = 0, rows = 0;
    for (int i = 0; i < 8; ++i)
        if ((r[i < 4 ? 3 : 4] >> (i % 4)) & 1) row = i + 1, ++rows;
    if (rows == 0) return 0;
    int column = 0, columns = 0;
    const int cell = cellColumn(r[2]);
    for (int c = 0; c < 12; ++c) {
        // A cell pattern drives register 2's lines low, which would read as columns 9-12, so the
        // scan stops there and the cell column counts instead.
        if (c >= 8 && cell) break;
        if (!((r[c / 4] >> (c % 4)) & 1)) column = c + 1, ++columns;
    }
    if (cell) column = cell, ++columns;
    if (columns == 0) return 0;
    // 0 means nothing lit and -1 means several rows or columns. Cell columns map to positions
    // 97-128 (column 13, row 1 gives 97), and grid wells go row by row (row 2, column 3 of 96
    // wells gives 15).
    if (rows > 1 || columns > 1) return -1;
    if (column >= 13) return (column - 1) * 8 + row;
    const int perRow = config_.wells == 48 ? 6 : 12;
    if (column > perRow) return 0;
    return (row - 1) * perRow + column;
}

double LumetraController::indexVolts(int index) const {
    const int i = std::clamp(index, 0, 127);
    // Falls linearly from 1.0 V at index 0 to 0.3 V at 127; the index-jump test uses the unclamped
    // index.
    double v = 1.0 - 0.7 * i / 127.0;
    if (config_.fault("index-jump") && index >= 64) v -= 0.1;
    return v;
}

int LumetraController::storedCode(int channel, int position) const {
    if (channel < 0 || channel > 1 || position < 1 || position > kPositions) return 0;
    return memory_[channel][position];
}

int LumetraController::currentCode(int channel, int position) const {
    // Under software control the code is register 1 as the high nibble and register 0 as the low
    // one: 9 and 15 give 159.
    if (softwareControl()) return control_[1] * 16 + control_[0];
    return storedCode(channel, position);
}

double LumetraController::currentMa(int channel, int position) const {
    if (!powered() || position < 1) return 0.0;
    // Example: code 255 at a 51 mA limit gives 51 mA; no lit position or no power gives 0.
    return currentCode(channel, position) / 255.0 * config_.limitMa;
}

double LumetraController::traySignal(int pmt, int position) const {
    const int perRow = config_.wells == 48 ? 6 : 12;
    const int column = (position - 1) % perRow + 1;
    const double channelGain = pmt == 0 ? 1.0 : 0.9;
    if (config_.tray == "empty") return 0.01;
    if (config_.tray == "zebra") return (column % 2 ? 1.0 : 0.2) * channelGain;
    // Example: 96 wells at position 1 gives 0.5+0.95 = 1.45 for PMT 0 and 1.305 for PMT 1.
    if (config_.tray == "rotated") return (0.5 + 0.01 * (config_.wells - position)) * channelGain;
    return 1.0 * channelGain;  // calibration
}

// --- the board's inputs with the controller behind them ------------------------

bool DaqBoard::indicatorOn() const {
    const LumetraConfig& kc = controller_.config();
    if (!controller_.powered() || kc.fault("dead-indicator")) return false;
    // A new board shows the door LED counter; an old board shows analog output 0 at 2.5 V or more.
    return kc.newBoard ? doorLedOn() : state_.output[0].volts >= 2.5;
}

double DaqBoard::controllerInput(int chan) const {
    const LumetraController& k = controller_;
    const LumetraConfig& kc = k.config();
    if (!k.powered()) return 0.0;
    const bool supplies = !kc.fault("supply-off");
    const int position = k.litPosition(state_.ledRegister);
    const int ch = ledChannel();
    // The current flows only for a single lit position; several lit (-1) or none (0) gives 0 mA.
    const double current = position > 0 ? k.currentMa(ch, position) : 0.0;
    // Cell positions above the well count draw current but light no well.
    const bool ledLit = position > 0 && position <= kc.wells;
    const double weak = kc.fault("weak-led") && position == 1 ? 0.2 : 1.0;
    switch (chan) {
        case 0: return supplies ? 5.0 : 0.0;
        case 5: return supplies ? 7.5 : 0.0;
        case 6: return supplies ? -7.5 : 0.0;
        case 8: return supplies ? 5.0 : 0.0;
        case 10: return 0.30;
        case 2: return kc.fault("door-stuck") ? 0.0 : config_.doorVolts;
        case 12: return current / LumetraController::kSenseMaPerVolt;
        case 4:
            return kc.newBoard ? state_.output[1].volts * config_.gainFactor[0]
                               : k.indexVolts(LumetraController::pmtIndex(state_.ledRegister)) * config_.gainFactor[0];
        case 14: return state_.output[0].volts * config_.gainFactor[1] + (kc.fault("pmt2-readback-off") ? 0.05 : 0.0);
        case 7:  // a dark level well under the 0.05 V a light leak shows
            return (kc.fault("light-leak") ? 0.2 : 0.02) + (ledLit ? weak * current / kc.limitMa * 2.0 : 0.0);
        case 15:
        case 3:
            // The threshold compares the weak-scaled current with 5 mA. Input 3 on a new board
            // falls through and reads as PMT 1.
            if (chan == 15 && kc.newBoard) return ledLit && weak * current > 5.0 ? 4.5 : 0.1;
            if (chan == 3 && !kc.newBoard) return ledLit && weak * current > 5.0 ? 4.5 : 0.1;
            if (chan == 15) return 0.0;
            [[fallthrough]];
        case 1: {
            const int pmt = chan == 1 ? 0 : 1;
            // The baseline is the dark level, plus 0.8 V for a light leak, plus drift growing
            // linearly with the controller's seconds.
            double v = config_.darkVolts + (kc.fault("light-leak") ? 0.8 : 0.0) + kc.driftPerHour * k.seconds() / 3600.0;
            if (pmt == 1 && kc.channels < 2) return 0.0;  // no second PMT on the input
            if (pmt == 1 && kc.fault("dead-channel-2")) return v;
            // One PMT on a one-channel detector: the channel bit selects nothing.
            if (!ledLit || (kc.channels >= 2 && ch != pmt)) return v;
            // Without a tray the board's own well signal is used, with a 0-based well index.
            const double base = kc.tray.empty() ? wellSignal(pmt, position - 1) : k.traySignal(pmt, position);
            double gain = 1.0;
            if (kc.pmtGainExponent > 0) {
                const double ref = pmt == 0 ? (kc.newBoard ? state_.output[1].volts
                                                           : k.indexVolts(LumetraController::pmtIndex(state_.ledRegister)))
                                            : state_.output[0].volts;
                // Example: a reference of 1.8 V with exponent 2 gives (1.8/0.9)^2 = 4; at 0.9 V
                // the gain is 1.
                gain = std::pow(std::max(0.0, ref) / 0.9, kc.pmtGainExponent);
            }
            // Example: base 1.0, 25 mA, gain 1 and no weak LED give the baseline plus 1.0 V.
            return v + base * weak * current / 25.0 * gain;
        }
        default: return 0.0;
    }
}

}  // namespace kvsim
