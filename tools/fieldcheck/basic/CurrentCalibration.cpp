/*
 * Measures how the board's LED current follows its current codes by reading the sense-resistor
 * drop with cell 128 lit, and fits the readings against the ideal linear currents.
 * CheckCurrentScaling compares codes 32 and 255. When the 255 reading is at least six times the 32
 * one, it hands over to CheckBoardSwitches, which re-reads the maximum, rebuilds the tables and
 * judges the switch positions from the fit. SaveCurrentTable drives each ideal current, fits and
 * writes the table to curr_tbl.txt. All three write the same CurrTbl arrays in FieldCheck,
 * overwriting what another left there.
 */
#include "tools/fieldcheck/basic/CurrentCalibration.h"

#include "platform/AtomicSave.h"
#include "platform/DebugOutput.h"
#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/CurrentTable.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/Seams.h"

#include <cstdio>

namespace fieldcheck {

namespace {

constexpr int kSenseCell = 128;  // the cell lit while the table is measured
constexpr const char* kSwitchTitle = "BOARD SWITCH POSITION ERROR";

// The ideal linear current of a code: code / 255 x the maximum, as single.
float linearCurrent(int code, float maxLedCurrent) {
    // For example, code 128 with a 51 mA maximum gives 128 / 255 x 51 = 25.6 mA.
    return float(double(code) / 255.0 * double(maxLedCurrent));
}

}  // namespace

bool CheckCurrentScaling(FieldCheck& fc) {
    DigitalOutput& dig = fc.frmDigitalOutput();
    AnalogInput& ai = fc.frmAnalogInput();
    fc.LastStatus = dig.LightLED(kSenseCell);
    uint8_t code = 32;
    dig.Set_up_Current_INDEX(code);
    const float v32 = ai.Read_Vdrop_on_Current_resistor();
    code = 255;
    dig.Set_up_Current_INDEX(code);
    const float v255 = ai.Read_Vdrop_on_Current_resistor();
    // For example, 0.03 V at code 32 and 0.15 V at 255 give true; 0.03 V and 0.22 V run the switch
    // check and give false. The switch check's own result is not used.
    if (v255 < 6.0f * v32) return true;
    CheckBoardSwitches(fc);
    return false;
}

float CheckBoardSwitches(FieldCheck& fc) {
    DigitalOutput& dig = fc.frmDigitalOutput();
    AnalogInput& ai = fc.frmAnalogInput();
    auto& volts = fc.CurrTblVoltage;
    for (;;) {
        // Each retry re-measures the maximum before the table.
        fc.MaxLedCurrent = CheckMaxLedCurrent(fc);
        dig.software_curr_control(true);
        float zero = 0.0f;
        dig.Set_up_Current(zero);
        fc.LastStatus = dig.LightLED(0);
        // Later readings are taken relative to this drop with all LEDs off.
        fc.SenseZeroVoltage = ai.Read_Vdrop_on_Current_resistor();

        fc.LastStatus = dig.LightLED(kSenseCell);
        // Descending order measures code 255 first, so every lower code's current is scaled by
        // this pass's full-scale reading.
        for (int code = 255; code >= 0; --code) {
            uint8_t c = uint8_t(code);
            dig.Set_up_Current_INDEX(c);
            volts[size_t(code)] = ai.Read_Vdrop_on_Current_resistor() - fc.SenseZeroVoltage;
            if (volts[255] != 0.0f)
                fc.CurrTblCurrent[size_t(code)] = volts[size_t(code)] / volts[255] * fc.MaxLedCurrent;
            fc.CurrTblLinear[size_t(code)] = linearCurrent(code, fc.MaxLedCurrent);
        }
        zero = 0.0f;
        dig.Set_up_Current(zero);
        fc.LastStatus = dig.LightLED(0);
        dig.software_curr_control(false);

        // The fit is given start 32, and its first two results are taken as slope and intercept.
        int16_t start = 32;
        const std::array<double, 3> fit = LinearFit(volts, fc.CurrTblLinear, start);
        const double slope = fit[0];
        const double intercept = fit[1];
        std::string text;
        // A code-32 reading whose sixfold exceeds the full-scale reading, or a slope outside 100
        // to 255, points to the EPROM switch. An intercept beyond ±1.25 points to the
        // current-limit switch.
        if (6.0f * volts[32] > volts[255] || slope < 100 || slope > 255)
            text = "Probably, 'Prog EPROM' switch in DISABLE position, put it in ENABLE";
        else if (intercept > 1.25 || intercept < -1.25)
            text = "Probably, 'Current LIM' switch in '0.5 SEC BIG CURRENT LIMIT' position,\rput it in 1-2 "
                   "position 'NO TIME LIMIT'";
        if (text.empty()) {
            // When six times the code-32 reading exactly equals the full-scale reading,
            // LinearCurrentOnly is left as it was.
            if (6.0f * volts[32] < volts[255]) fc.LinearCurrentOnly = false;
            fc.CurrentSlope = float(slope);
            fc.CurrentOffset = float(intercept);
            return float(slope);
        }
        fc.LastStatus = fc.message(text, kvui::MB_RETRYCANCEL | kvui::MB_ICONEXCLAMATION, kSwitchTitle);
        // Cancel gives -1; Retry starts again from the maximum current.
        if (fc.LastStatus != kvui::IDRETRY) return -1.0f;
    }
}

float SaveCurrentTable(FieldCheck& fc, CurrentTableSave* outcome, const std::string& folder) {
    DigitalOutput& dig = fc.frmDigitalOutput();
    AnalogInput& ai = fc.frmAnalogInput();
    auto& volts = fc.CurrTblVoltage;
    dig.software_curr_control(true);
    dig.LightLED(kSenseCell);

    float full = fc.MaxLedCurrent;
    dig.Set_up_Current(full);
    // While the lower codes are measured, volts[255] holds this full-scale reading that the ratios
    // divide by.
    volts[255] = ai.Read_Vdrop_on_Current_resistor();  // the raw reading
    for (int code = 0; code < kCurrentTableSize; ++code) {
        float current = linearCurrent(code, fc.MaxLedCurrent);
        const float set = current;
        dig.Set_up_Current(current);
        volts[size_t(code)] = ai.Read_Vdrop_on_Current_resistor();
        // A board whose full-scale reading is 0 leaves the currents as they were
        // instead of dividing by zero.
        if (volts[255] != 0.0f)
            fc.CurrTblCurrent[size_t(code)] = volts[size_t(code)] / volts[255] * fc.MaxLedCurrent;
        fc.CurrTblLinear[size_t(code)] = set;
    }
    float zero = 0.0f;
    dig.Set_up_Current(zero);

    // Unlike CheckBoardSwitches, these readings are not offset by the zero drop, and the fit is
    // given start 0.
    int16_t start = 0;
    const std::array<double, 3> fit = LinearFit(volts, fc.CurrTblLinear, start);

    CurrentTableSave result;
    // An empty folder writes curr_tbl.txt as a relative path.
    result.path = folder.empty() ? std::string("curr_tbl.txt") : folder + "/curr_tbl.txt";
    result.saved = kvplat::saveFile(result.path, CurrentTableText(volts, fc.CurrTblLinear, fit), &result.error);
    // A failed save is reported only on stderr and the debug output; the slope is still returned.
    if (!result.saved) {
        const std::string line = "fieldcheck: " + result.path + " not saved: " + result.error;
        std::fprintf(stderr, "%s\n", line.c_str());
        kvplat::debugOutput(line.c_str());
    }
    if (outcome) *outcome = result;
    // start is reset because LinearFit takes it by reference; the returned slope is the first fit
    // result, computed again.
    start = 0;
    return float(LinearFit(volts, fc.CurrTblLinear, start)[0]);
}

}  // namespace fieldcheck
