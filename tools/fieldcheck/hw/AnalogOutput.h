// The analog output host window: the photomultiplier reference voltages
// (output 1: PMT-1 on the new board; output 0: PMT-2) and, on the old board,
// the front indicator light on output 0.
#pragma once

#include <cstdint>

namespace fieldcheck {

class FieldCheck;

class AnalogOutput {
public:
    explicit AnalogOutput(FieldCheck& fc);

    int32_t IndicatorLight(bool on);
    void UpdatePMTgain(float& V);
    float UpdatePMT_2gain(float& V);
    // The window's buttons.
    void cmdOnButton_Click();
    void cmdOffButton_Click();

private:
    FieldCheck& fc_;
};

}  // namespace fieldcheck
