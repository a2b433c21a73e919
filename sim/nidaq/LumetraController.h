// The Lumetra detector's controller board behind the simulated card, as the
// field test sees it (the LED matrix and PMT channel latches are DaqBoard's):
//   - a second latch bank, loaded by counter 1's strobe (one GPCTR_Control
//     program of counter 1) with the nibble on port 0 at the address on its
//     bits 4-6: registers 0 and 1 the LED current code, 2 the control bits
//     (bit 0 software current control, bit 1 the store line);
//   - the matrix positions: LEDs 1-96 (1-48 on a 48-well detector) and the
//     cells 97-128 in columns 13-16 (register 2 patterns 6, 5, 3, 8);
//   - the current memory: one code per position and channel, kept in
//     "<sim root>/nidaq/memory.txt"; a rising store line stores the code now
//     applied into the lit position. A fresh board holds about 25 mA in every
//     LED, the bytes PMT reference 150 (cell 97), slope 220 (112) and offset
//     127 (120), the full code in every other cell;
//   - the LED current: code / 255 x the board limit (40 or 51 mA), the code
//     being the written one under software control, else the stored one;
//     sensed on input 12 at 1/220 V per mA;
//   - the PMT references: new board outputs 1 and 0, read back on 4 and 14;
//     old board the index of registers 5 and 6 (about 1.0 V at index 1 down
//     to 0.3 V at 127, 5.5 mV a step), read back on 4;
//   - PMT signals on 1 and 3 (the lit LED of the selected channel through the
//     tray, scaled by its current, and by (reference / 0.9)^n when a PMT gain
//     exponent is set), photodiode 7, comparator 15 (new board) or 3 (old),
//     supplies 0, 5, 6 (halved) and 8, temperature 10 (10 mV per degree);
//   - power: on, off, or while the cycler of a bench has lid type 3.
//
// Configuration switches (lines of the board's configuration, see DaqBoard.h):
//   board new|old              controller board (default new)
//   channels 1|2               PMT channels (default 2)
//   wells 48|96                LEDs per channel (default 96)
//   limit 40|51                the board's current limit in mA (default 51)
//   power on|off|cycler <bench>  board power (default on)
//   tray empty|calibration|zebra|rotated   what the LEDs shine through
//   pmt-gain <n>               signal x (reference / 0.9)^n (default 0: none)
//   memory blank               every cell 97-128 never written (full code)
//   fault <name>               supply-off, door-stuck, dead-indicator,
//                              light-leak, weak-led, dead-channel-2,
//                              index-jump, pmt2-readback-off,
//                              store-disabled, no-port
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kvsim {

struct LumetraConfig {
    bool newBoard = true;
    int channels = 2;
    int wells = 96;
    double limitMa = 51.0;
    enum class Power { On, Off, Cycler } power = Power::On;
    std::string cyclerBench;
    std::string tray;  // empty: the board's own well signals
    double pmtGainExponent = 0.0;
    bool blankMemory = false;
    std::set<std::string> faults;
    bool fault(const char* name) const { return faults.count(name) != 0; }
};

class LumetraController {
public:
    static constexpr double kSenseMaPerVolt = 220.0;
    static constexpr int kPositions = 128;

    // One configuration line (its words); false when the key is not ours or
    // the line does not read.
    static bool configure(const std::vector<std::string>& words, LumetraConfig& config, bool& good);

    void setConfig(const LumetraConfig& config) { config_ = config; }
    const LumetraConfig& config() const { return config_; }

    // Power-on: latches cleared, the memory read from its file (or the fresh
    // board's when there is none).
    void reset();
    // The memory file (none: kept in memory only).
    void setMemoryPath(const std::string& path) { memoryPath_ = path; }

    // A port-0 write and a counter-1 strobe. `channel` is the LED channel;
    // `position` the position lit now. A line for the call log, or "".
    void portWrite(int32_t value) { lastPort_ = value & 0xFF; }
    std::string strobe(int channel, int position);

    // The lit position from the LED registers: 1-128, 0 none, -1 several.
    int litPosition(const uint8_t* ledRegister) const;
    // The PMT index of registers 5 and 6.
    static int pmtIndex(const uint8_t* ledRegister) { return (ledRegister[6] & 15) * 16 + (ledRegister[5] & 15); }
    double indexVolts(int index) const;

    bool powered() const;
    bool softwareControl() const { return (control_[2] & 1) != 0; }
    int currentCode(int channel, int position) const;
    double currentMa(int channel, int position) const;
    int storedCode(int channel, int position) const;
    uint8_t controlRegister(int address) const { return control_[address & 7]; }

    // A tray's signal for a position (LEDs only), volts at 25 mA and gain 1.
    double traySignal(int pmt, int position) const;

private:
    void freshMemory();
    void saveMemory() const;
    bool loadMemory();

    LumetraConfig config_;
    std::array<uint8_t, 8> control_{};
    int32_t lastPort_ = 0x7F;
    std::array<std::array<uint8_t, kPositions + 1>, 2> memory_{};
    std::string memoryPath_;
};

}  // namespace kvsim
