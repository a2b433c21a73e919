// The LED current matrix of the diagnostics window: levelling the active
// channel's per-LED currents over one or more calibration plates
// (GetLEDMatrix, switch "LED Matrix"), storing the matrix and the current
// memory's parameters in the controller (WriteLed_Current, "Save LED Matrix
// into EPROM") and the reset to the default current ("Reset LED matrix").
//
// The switch is the run flag: switching it off ends the plate being
// measured (after the pass in progress). A second adjustment never starts
// inside a running one.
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

class LedMatrix {
public:
    LedMatrix(FieldCheck& fc, FrmMain& diag);
    ~LedMatrix();
    LedMatrix(const LedMatrix&) = delete;
    LedMatrix& operator=(const LedMatrix&) = delete;

    // The switch "LED Matrix" (kept by this object; the window shows it).
    SwitchControl& cwGetLEDMatrix() { return *switch_; }
    // What operating the switch does.
    void cwGetLEDMatrix_Click();

    void GetLEDMatrix();
    void WriteLed_Current();
    void Write_oneLED(int32_t led);
    void cmdResetLEDmatrix_Click();

    bool running() const { return running_; }
    int passCount() const { return passes_; }
    // Called after each pass (tests, progress displays).
    std::function<void(int pass)> afterPass;

private:
    enum Choice { Retry, Ignore, Abort };
    void plateStart();
    void info(const std::string& text);
    void waitForPlate();

    FieldCheck& fc_;
    FrmMain& diag_;
    QPointer<SwitchControl> switch_;
    bool running_ = false;
    int passes_ = 0;
};

}  // namespace fieldcheck
