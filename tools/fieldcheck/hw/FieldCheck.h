// fieldcheck's one context: the program-wide variables every window reads and
// writes, the hidden host windows of the hardware (digital outputs, analog
// inputs, analog outputs, the cycler's serial port) as plain objects, the
// card they drive, and the hooks by which the hardware layer reaches
// procedures of the windows built on it. There is one FieldCheck per program
// (tests make their own); nothing here is global.
//
// The variables keep their names and types; they start at zero, False or
// empty, and the start-up and the windows' loads set their working values.
// Two-dimensional tables are indexed [well or LED][channel].
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/fieldcheck/hw/AnalogInput.h"
#include "tools/fieldcheck/hw/AnalogOutput.h"
#include "tools/fieldcheck/hw/Card.h"
#include "tools/fieldcheck/hw/DigitalOutput.h"
#include "tools/fieldcheck/hw/SerialComm.h"

namespace fieldcheck {

// The title of message boxes that give none of their own.
inline constexpr const char* kProgramTitle = "Lumetra Field Test";

struct SharedState {
    int32_t NumWells = 0;
    bool Is96WellSystem = false;
    bool LedOperationActive = false;
    int32_t ChannelSelectBits = 0;
    float CurrentSlope = 0;
    float CurrentOffset = 0;
    float SenseZeroVoltage = 0;
    bool NewBoard = false;
    bool PMTOff = false;
    bool SystemInitialized = false;
    std::array<std::array<float, 2>, 98> ScanSignal{};
    std::array<std::array<float, 2>, 98> LedCurrent{};
    std::array<float, 256> CurrTblVoltage{};
    std::array<float, 256> CurrTblCurrent{};
    std::array<float, 256> CurrTblLinear{};
    bool LinearCurrentOnly = false;
    int16_t BoardType = 0;
    int16_t ChannelNumber = 0;
    int16_t SystemKind = 0;
    std::array<float, 2> PMTVref{};
    float Vref1Applied = 0, Vref2Applied = 0;
    float Vref1Test = 0, Vref2Test = 0;
    float Supply5V = 0, Supply15V = 0, SupplyMinus15V = 0, BoardTemperature = 0;
    float SettlingDelay = 0;
    std::array<float, 98> PhotodiodeSignal{};
    float MaxLedCurrent = 0;
    bool OffsetCorrected = false;
    int32_t LastStatus = 0;
};

// Procedures of later windows that the hardware layer calls. Each has a
// stand-in until the window that owns it installs its own.
struct Hooks {
    // The LED current DAC code for a current in mA (the caller's value may be
    // adjusted). Stand-in: the linear code of the maximum LED current.
    std::function<uint8_t(float& current)> CurrentToDacCode;
    // The current-table index (DAC code) whose sense voltage is nearest.
    // Stand-in: 0.
    std::function<int16_t(float voltage)> FindVoltageIndex;
    // Measures the current table; the new slope, or -1 when the user gave up.
    // Stand-in: -1.
    std::function<float()> CheckBoardSwitches;
    // Determines the kind of system (0 one channel, 1 two, -1 not found);
    // the system-check window runs it. Stand-in: -1.
    std::function<int16_t()> FindKindOfSystem;
};

class FieldCheck : public SharedState {
public:
    // A context on the given card (none: the card of the NI-DAQ library).
    explicit FieldCheck(std::unique_ptr<DaqCard> card = nullptr);
    ~FieldCheck();
    FieldCheck(const FieldCheck&) = delete;
    FieldCheck& operator=(const FieldCheck&) = delete;

    SharedState& state() { return *this; }
    DaqCard& card() { return *card_; }
    // Replaces the card (tests).
    void setCard(std::unique_ptr<DaqCard> card);

    // The hidden host windows.
    DigitalOutput& frmDigitalOutput() { return dig_; }
    AnalogInput& frmAnalogInput() { return ai_; }
    AnalogOutput& frmAnalogOutput() { return ao_; }
    SerialComm& frmSerialComm() { return serial_; }

    Hooks hooks;

    // Lets the windows handle pending events (set by the program to the event
    // loop's; none in tests without windows).
    std::function<void()> pump;
    void yield() {
        if (pump) pump();
    }

    // A message box; an empty caption shows the program's title. The answer.
    int message(const std::string& text, unsigned type = 0, const std::string& caption = std::string());

private:
    std::unique_ptr<DaqCard> card_;
    DigitalOutput dig_;
    AnalogInput ai_;
    AnalogOutput ao_;
    SerialComm serial_;
};

}  // namespace fieldcheck
