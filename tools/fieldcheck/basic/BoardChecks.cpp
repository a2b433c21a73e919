/*
 * Puts the card and the cycler link into a known state and probes the detector through
 * FieldCheck's analog, digital and serial forms. Nearly every hardware call and every dialog
 * writes its code into fc.LastStatus, so that field holds only the latest one. CheckDoorAndBoard
 * sets NewBoard, SystemKind and Vref1Test and returns the board type. FindKindOfSystem reads that
 * type from fc.BoardType, so the caller must store it there first. MeasureLedSignal is the shared
 * step of the channel probe: it lights one LED at a set current and returns one mean reading.
 */
#include "tools/fieldcheck/basic/BoardChecks.h"

#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <cmath>
#include <vector>

namespace fieldcheck {

namespace {

std::string num(int32_t v) { return std::to_string(v); }

// |a - b| and f x |c| as single-precision values, as the checks compare them.
float diff(float a, float b) { return std::fabs(a - b); }
// For example, part(0.1, -2.0f) is 0.2, so a difference of up to 0.2 counts as within 10%.
float part(double f, float c) { return float(f * double(std::fabs(c))); }

}  // namespace

HardwareInit InitSystemHardware(FieldCheck& fc, int16_t& flag) {
    HardwareInit out;
    fc.LastStatus = fc.frmAnalogInput().resetDAQ(1);
    fc.LastStatus = fc.card().aoReset();
    fc.LastStatus = fc.frmDigitalOutput().InitDigOut();
    if (fc.LastStatus != 0) {
        fc.LastStatus = fc.message("unable to RESET DAQ card", kvui::MB_OK | kvui::MB_ICONEXCLAMATION);
        out.text = "Unable to RESET DAQ card";
        out.cardFailed = true;
        flag = -1;
    } else {
        fc.SystemInitialized = true;
        out.text = "SYSTEM Initialized";
    }
    // The serial link is set up even after a card failure, so both failures can be reported; its
    // text then replaces the card's.
    fc.LastStatus = fc.frmSerialComm().InitializeSystem();
    if (fc.LastStatus != 0) {
        fc.LastStatus = fc.message("Unable to initialize Serial communication", kvui::MB_OK | kvui::MB_ICONEXCLAMATION);
        out.text = "Unable to initialize Serial communication";
        out.serialFailed = true;
        // A card failure stays visible in the flag; the serial one is in `out`.
        if (!out.cardFailed) flag = int16_t(flag + 1);
    }
    return out;
}

int16_t CheckDoorAndBoard(FieldCheck& fc) {
    AnalogInput& ai = fc.frmAnalogInput();
    bool open = false;
    fc.LastStatus = ai.GetDoorStatus(open);
    // Cancel leaves the loop with the door still open, and the board is probed anyway.
    while (open) {
        fc.LastStatus = fc.message("Please, CLOSE the door, or\rProgram CANNOT determine the type of board",
                                   kvui::MB_OKCANCEL | kvui::MB_ICONEXCLAMATION, "Door is OPEN");
        if (fc.LastStatus != kvui::IDOK) break;
        open = false;
        fc.LastStatus = ai.GetDoorStatus(open);
    }

    fc.NewBoard = false;
    // At PMT index 127, a reading within 0.1 of 0.3 V (0.2 to 0.4 V) leads to the old-board test.
    // There, index 1 must read within 0.1 of 1.0 V or the result is -1.
    ai.GetPMTGain(127, fc.Vref1Test);
    if (std::fabs(0.3 - double(fc.Vref1Test)) < 0.1) {
        // Old board: the reference follows the PMT index.
        ai.GetPMTGain(1, fc.Vref1Test);
        if (std::fabs(1.0 - double(fc.Vref1Test)) < 0.1) {
            fc.SystemKind = 0;
            return 0;
        }
        return -1;
    }
    fc.NewBoard = true;
    // A new board must reproduce each target within 0.01 V. Vref1Test is set to the target before
    // the call and compared to it after; 0.5 read back as 0.505 passes, while 0.52 gives -1.
    for (float target : {0.5f, 0.95f}) {
        fc.Vref1Test = target;
        ai.GetPMTGain(1, fc.Vref1Test);
        if (std::fabs(double(target) - double(fc.Vref1Test)) >= 0.01) return -1;
    }
    // Only after both targets pass is the second reference set to 0.9 V.
    float vref2 = 0.9f;
    fc.frmAnalogOutput().UpdatePMT_2gain(vref2);
    return 1;
}

float MeasureLedSignal(FieldCheck& fc, int32_t led, float current, int32_t channel) {
    DigitalOutput& dig = fc.frmDigitalOutput();
    AnalogInput& ai = fc.frmAnalogInput();
    float zero = 0.0f;
    // The current is zeroed before the requested one is set.
    dig.Set_up_Current(zero);
    dig.Set_up_Current(current);
    const int32_t lit = dig.LightLED(led);
    if (lit != 0) {
        fc.LastStatus = fc.message("Unable to light the requested LED: " + num(lit));
        return 0.0f;
    }
    const int32_t config = ai.AIConfigure(10000, channel, 10, 0, 1);
    if (config != 0) {
        fc.LastStatus = fc.message("AI Config error: " + num(config));
        return 0.0f;
    }
    // Only the mean is returned; the samples and sigma are dropped.
    float mean = 0.0f;
    std::vector<double> data;
    double sigma = 0.0;
    const int32_t status = ai.SyncAcquisition(mean, data, sigma);
    if (status != 0) {
        fc.LastStatus = fc.message("AI Acquisition error: " + num(status));
        return 0.0f;
    }
    dig.LightLED(0);
    return mean;
}

// Tells one photomultiplier channel from two using LED 0 and LED 6 signals on inputs 3 and 1. The
// loop repeats only when the user asks to retry after a too-bright or too-small signal.
int16_t FindKindOfSystem(FieldCheck& fc) {
    constexpr const char* kTitle = "CANNOT determine kind of system";
    constexpr float kCurrent = 15.0f;
    AnalogInput& ai = fc.frmAnalogInput();
    DigitalOutput& dig = fc.frmDigitalOutput();
    float v = 0.9f;
    fc.PMTOff = false;
    fc.SettlingDelay = 6.0f;
    for (;;) {
        fc.LastStatus = ai.GetPMTGain(1, v);
        fc.Vref2Applied = v;
        // The board type must already be in fc.BoardType; an undetermined board gives -1 at once.
        if (fc.BoardType < 0) return -1;
        if (fc.BoardType == 0) return 0;  // the old board has one channel

        fc.Vref2Test = fc.frmAnalogOutput().UpdatePMT_2gain(fc.Vref2Applied);
        // The second reference must read back within 0.01 V of what was applied, or the kind is
        // -1.
        if (double(diff(fc.Vref2Test, fc.Vref2Applied)) > 0.01) return -1;

        WaitSeconds(fc, fc.SettlingDelay);
        fc.ChannelNumber = 0;
        WaitSeconds(fc, fc.SettlingDelay);
        MeasureLedSignal(fc, 0, kCurrent, 1);  // warm-up
        MeasureLedSignal(fc, 6, kCurrent, 1);

        fc.ChannelNumber = 1;
        const float s0 = MeasureLedSignal(fc, 0, kCurrent, 3);
        const float s6 = MeasureLedSignal(fc, 6, kCurrent, 3);

        // Each too-bright retry lowers the PMT-1 reference by 0.1 V, starting from 0.9 V. The
        // function gives up once the reference would fall below 0.3 V.
        if (s6 >= 5.0f) {
            fc.LastStatus = fc.message(
                "Too bright signal, = " + FormatNumber(s6, "0.00") +
                    "\r\rCANCEL - leave this function (Kind of System will not be found)\rRETRY - DECREASE the "
                    "gain(s) of PMT(s)",
                kvui::MB_RETRYCANCEL | kvui::MB_ICONEXCLAMATION, kTitle);
            if (fc.LastStatus != kvui::IDRETRY) return -1;
            v = float(double(v) - 0.1);
            if (v < 0.3f) {
                fc.LastStatus = fc.message("CANNOT reduce PMT V ref (gain) below 300 mV");
                return -1;
            }
            continue;
        }
        // Readings under 0.003 are not treated as too small and go on to the reference test. A
        // retry here repeats with the same reference.
        if (s6 >= 0.003f && s6 <= 0.1f) {
            fc.LastStatus = fc.message(
                "Too small signal, = " + FormatNumber(s6, "0.000") +
                    "\r\rCANCEL - leave this function (Kind of System will not be found)\rRETRY - Please, PUT "
                    "some sample plate",
                kvui::MB_RETRYCANCEL | kvui::MB_ICONEXCLAMATION, kTitle);
            if (fc.LastStatus != kvui::IDRETRY) return -1;
            continue;
        }

        // Raise PMT-1's reference: a second channel of its own does not move.
        fc.Vref1Test = float(double(v) + 0.1);
        fc.LastStatus = ai.GetPMTGain(1, fc.Vref1Test);
        WaitSeconds(fc, fc.SettlingDelay);
        MeasureLedSignal(fc, 0, kCurrent, 3);
        const float s6raised = MeasureLedSignal(fc, 6, kCurrent, 3);
        // "moved" means LED 6 changed by at least 10%; "alike" means LED 6 is within 10% of LED 0.
        // For example, s6 1.00, raised 1.05 and s0 0.50: not moved (0.05 < 0.1) and not alike (0.5
        // > 0.1), so two channels.
        const bool moved = diff(s6raised, s6) >= part(0.1, s6);
        const bool alike = diff(s6, s0) <= part(0.1, s0);
        if (!moved && !alike) {
            fc.ChannelNumber = 0;
            return 1;
        }

        // Is input 1 steady when the channel changes?
        fc.Vref1Test = v;
        fc.LastStatus = ai.GetPMTGain(1, fc.Vref1Test);
        dig.software_curr_control(true);
        WaitSeconds(fc, fc.SettlingDelay);
        const float a0 = MeasureLedSignal(fc, 0, kCurrent, 1);
        const float a6 = MeasureLedSignal(fc, 6, kCurrent, 1);
        fc.ChannelNumber = 0;
        dig.software_curr_control(true);
        WaitSeconds(fc, 2.0f);
        const float b0 = MeasureLedSignal(fc, 0, kCurrent, 1);
        const float b6 = MeasureLedSignal(fc, 6, kCurrent, 1);
        // One channel only when both signals on input 1 stay steady across the ChannelNumber
        // change: LED 6 within 10% and LED 0 within 20% of the later reading.
        if (diff(b6, a6) < part(0.1, b6) && diff(b0, a0) < part(0.2, b0)) return 0;
        return 1;
    }
}

// Sets 51.5 mA under software control, hands current control back, lights LED 111 and reads the
// drop on the sense resistor.
float CheckMaxLedCurrent(FieldCheck& fc) {
    DigitalOutput& dig = fc.frmDigitalOutput();
    for (;;) {
        dig.software_curr_control(true);
        float full = 51.5f;
        dig.Set_up_Current(full);
        dig.software_curr_control(false);
        fc.LastStatus = dig.LightLED(111);
        const float v = fc.frmAnalogInput().Read_Vdrop_on_Current_resistor();
        // Compared in single precision: a reading of 0.21 V is a 51 mA board.
        if (v > 0.16f && v < 0.21f) return 40.0f;
        if (v >= 0.21f && v < 0.27f) return 51.0f;
        // Readings at or below 0.16 V, or from 0.27 V up, go to this dialog.
        fc.LastStatus = fc.message(
            "Controller board reads not correct Maximum (expect < 0.27V)\rof the LED current Voltage drop on "
            "sense resistor : " +
                FormatNumber(v, "0.##0 V") +
                "\rRETRY - read it again\rABORT - 40 mA will be used as max LED current\rIGNORE - 51 mA will be "
                "used as max LED current",
            kvui::MB_ABORTRETRYIGNORE | kvui::MB_DEFBUTTON2 | kvui::MB_ICONEXCLAMATION,
            "WRONG 'ENABLE' switch position or WRONG EEPROM data");
        // Abort and Ignore each pick a limit; Retry, or any other answer, reads again.
        if (fc.LastStatus == kvui::IDABORT) return 40.0f;
        if (fc.LastStatus == kvui::IDIGNORE) return 51.0f;
        // Retry reads again.
    }
}

}  // namespace fieldcheck
