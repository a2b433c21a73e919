// The manual bench tests of the diagnostics window: the LED-current DAC
// sweep ("Test DAC"), the test current for the selected LED or all LEDs
// ("Set current, mA" with "Indiv.LED Curr. Adjust"), the continuous write
// of the test current into the selected LED's cell ("Continuous
// writeTest"), and the crosstalk measurement on an interlaced plate
// ("Measure Crosstalk"). The switches are the run flags of the repeating
// tests; the window's events reach them once per repetition.
#pragma once

#include "tools/fieldcheck/diag/widgets/Controls.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace fieldcheck {

class FieldCheck;
class FrmMain;

class BenchTests {
public:
    BenchTests(FieldCheck& fc, FrmMain& diag);
    ~BenchTests();
    BenchTests(const BenchTests&) = delete;
    BenchTests& operator=(const BenchTests&) = delete;

    SwitchControl& cwTestDAC() { return *testDac_; }
    SwitchControl& cwIndivCurrAdjEnable() { return *indiv_; }
    SwitchControl& cwContTestWrite() { return *contWrite_; }

    // One sweep of the current DAC from code NumWells to 255.
    void testDAC();
    void cwTestDAC_Changed();
    // The test current field changed to v mA.
    void cwTestCurrent_Changed(double v);
    void cwContTestWrite_Changed();
    // Called once per repetition of the repeating tests (tests).
    std::function<void()> afterRepetition;

    // --- crosstalk ---
    struct Position {
        float SamplesAvg = 0;
        float Empty_Max = 0;
        int32_t WorstWell = 0;
        float CrossTalk = 0;
        bool defined = true;  // false: the sample mean equals the offset
    };
    void CrossTalkMeasurement();
    void measure_crosstalk_one_position(Position& p);
    const std::array<Position, 2>& crosstalk() const { return positions_; }
    int reportedPosition() const { return reported_; }

private:
    void showPosition(const Position& p);

    FieldCheck& fc_;
    FrmMain& diag_;
    QPointer<SwitchControl> testDac_;
    QPointer<SwitchControl> indiv_;
    QPointer<SwitchControl> contWrite_;
    std::array<Position, 2> positions_{};
    int reported_ = 0;
};

// The statistics box form: "Scientific" at 0.01 or less and at 100 or more,
// else "0.0000".
std::string crosstalkValueText(float v);

}  // namespace fieldcheck
