/*
 * Runs the full detector test as one fixed sequence of steps. Each step writes its own rows of the
 * TestBoard and adds to its ErrorCount, WarningCount and StepCount. The early steps (door, front
 * LED, supplies, cycler link, photodiode, light tightness) run unguarded. From the system type on,
 * each operation is wrapped in guarded, so an exception abandons only that operation. Several
 * steps overwrite the shared FieldCheck state (PMTVref, SystemKind, ChannelNumber) and restore or
 * reset it themselves, so later steps depend on the order in which PerformTest calls them.
 */
#include "tools/fieldcheck/full/FullTest.h"

#include "tools/fieldcheck/basic/AutomatedTest.h"
#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/full/Checks.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "tools/fieldcheck/outwin/SystemCheckWindow.h"
#include "ui/Seams.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>

namespace fieldcheck {

namespace {

// A lone carriage return, used as the line break inside the messages and progress texts of this
// file.
const std::string kFullCr(1, '\r');
// The exclamation icon added to every prompt that goes through fullAsk.
constexpr unsigned kFullAsk = kvui::MB_ICONEXCLAMATION;

// Shows the prompt with the exclamation icon and stores the button pressed in LastStatus. It
// returns that button so callers can compare it with IDOK or IDYES.
int fullAsk(FieldCheck& fc, const std::string& text, unsigned buttons, const std::string& title) {
    const int a = fc.message(text, buttons | kFullAsk, title);
    fc.LastStatus = a;
    return a;
}

// Reads the door switch once through the analog input window; true means open.
bool doorOpen(FieldCheck& fc) {
    bool open = false;
    fc.frmAnalogInput().GetDoorStatus(open);
    return open;
}

// One operation of the later steps: a run-time failure inside it abandons
// the operation (and the rest of a check it is part of); the sequence goes
// on with its next operation.
template <typename F>
void guarded(TestBoard& board, F&& op) {
    try {
        op();
    } catch (const std::exception& e) {
        board.setInfo(std::string("Operation abandoned: ") + e.what());
    } catch (...) {
        board.setInfo("Operation abandoned");
    }
}

// Walks the technician through closing, opening and closing the door again, so the switch is seen
// in both states. ok turns false when any wait is cancelled. last_error then keeps the text of the
// latest failure and becomes the row's tip.
void doorStep(FieldCheck& fc, TestBoard& board, FrmMain& diag, std::string& reminder) {
    const std::string title = "Preparing for test";
    bool ok = true;
    board.last_error = "Door switch is OK";
    board.setDoing("Checking Door Interlock Switch");
    board.updateProgress();
    // Waits until the door reads `wantOpen`; Cancel fails the switch.
    auto waitFor = [&](bool wantOpen, const std::string& again, const std::string& failure) {
        // The switch is read again after every OK, so the loop ends only when the door reads as
        // wanted or the technician presses Cancel.
        for (;;) {
            if (doorOpen(fc) == wantOpen) return;
            if (fullAsk(fc, again, kvui::MB_OKCANCEL, title) != kvui::IDOK) {
                ok = false;
                board.last_error = failure;
                return;
            }
        }
    };
    // A door found open is first closed, with the reminder. Clearing the reminder afterwards keeps
    // it out of the open prompt below. The answers to these instruction prompts are not checked;
    // only the waits decide.
    if (doorOpen(fc)) {
        fullAsk(fc, "Please, " + reminder + ", and CLOSE door", kvui::MB_OKCANCEL, title);
        waitFor(false, "Door status reads as open - check again ?", "Door status reads as OPEN every time");
        reminder.clear();
    }
    if (!doorOpen(fc)) {
        fullAsk(fc, "Please, OPEN the door now and " + reminder, kvui::MB_OKCANCEL, title);
        waitFor(true, "Door status reads as closed - check again ?", "Door status reads as CLOSED every time");
    }
    // The final close is asked for in both paths, so the door has been seen going from open to
    // closed before the row is judged.
    fullAsk(fc, "Please, CLOSE the door now", kvui::MB_OKCANCEL, title);
    waitFor(false, "Door status reads as open - check again ?", "Door status reads as OPEN every time");
    (void)diag;
    if (ok)
        board.set(RowDoor, "OK", kGreen, kMarkPass, board.last_error);
    else {
        board.set(RowDoor, "bad", kRed, kMarkFailure, board.last_error);
        ++board.ErrorCount;
    }
}

// Each attempt restarts with ok true: the LED is switched on and confirmed, then switched off and
// confirmed dark. No then OK repeats the attempt. No then Cancel records the failure but still
// goes on to the off check. A failed off check ends the loop with "ON permanently".
void frontLedStep(FieldCheck& fc, TestBoard& board, FrmMain& diag) {
    const std::string title = "Front panel LED test";
    board.setDoing("Checking Front LED");
    board.updateProgress();
    bool ok = true;
    for (;;) {
        ok = true;
        diag.FrontLEDon(true);
        if (fullAsk(fc, "Is front LED on?", kvui::MB_YESNO, title) != kvui::IDYES) {
            if (fullAsk(fc, "Check jumper 'front_LED_CTRL' on the board" + kFullCr + "Test front LED again ?",
                    kvui::MB_OKCANCEL, title) == kvui::IDOK)
                continue;
            ok = false;
            board.last_error = "User have not seen light from the front LED";
        }
        diag.FrontLEDon(false);
        if (fullAsk(fc, "Is front LED OFF now?", kvui::MB_YESNO, title) == kvui::IDYES) break;
        if (fullAsk(fc, "check front LED again ?", kvui::MB_OKCANCEL, title) == kvui::IDOK) continue;
        ok = false;
        board.last_error = "Front LED is ON permanently";
        break;
    }
    if (ok) {
        board.set(RowFrontLed, "OK", kGreen, kMarkPass, "front LED is OK");
    } else {
        board.set(RowFrontLed, "bad", kRed, kMarkFailure, board.last_error);
        ++board.ErrorCount;
    }
}

// Turns one check_phd call into two rows: the raw photodiode row comes from result and last_error,
// the comparator row from outcome.comparatorOk and TtlNote. With result False the comparator row
// only gets a tip and adds nothing to the counts.
void photodiodeStep(FieldCheck& fc, TestBoard& board) {
    board.setDoing("System performs LED scan to verify work of all LEDs and measures Photo Diode signal," + kFullCr +
                   "which must be >= 0.25 V");
    board.updateProgress();
    bool result = true;
    PhdOutcome outcome;
    check_phd(fc, board, result, &outcome);
    if (result) {
        board.set(RowRawPhotodiode, "OK", kGreen, kMarkPass, board.last_error);
    } else {
        board.set(RowRawPhotodiode, "bad", kRed, kMarkFailure, board.last_error);
        ++board.ErrorCount;
    }
    // The comparator output is judged only after the raw output passed.
    if (result && outcome.comparatorOk) {
        board.set(RowTtlPhotodiode, "OK", kGreen, kMarkPass, board.TtlNote);
    } else if (result) {
        board.set(RowTtlPhotodiode, "bad", kRed, kMarkFailure, board.TtlNote);
        ++board.ErrorCount;
    } else {
        board.setTip(RowTtlPhotodiode, "Not judged: the raw photo diode check failed");
    }
    // TtlNote is cleared so its text is not left on the board for later steps.
    board.TtlNote.clear();
    WaitSeconds(fc, 6);
}

// Measures the PMT on channel 1 at a 0.9 V reference on both channels, with LED number 0 passed to
// IlluminateLED. The caller's references are saved here and put back at the end.
void lightTightnessStep(FieldCheck& fc, TestBoard& board, FrmMain& diag) {
    board.setDoing("System checks for Light leakage, shutting off all LEDs and measuring PMT signal," + kFullCr +
                   "which must be <= 0.25 V");
    board.updateProgress();
    fc.ChannelNumber = 0;
    const std::array<float, 2> saved = fc.PMTVref;
    fc.PMTVref = {0.9f, 0.9f};
    float v = 0.9f;
    fc.LastStatus = fc.frmAnalogInput().GetPMTGain(10, v);
    int32_t none = 0;
    diag.IlluminateLED(none);
    std::string doing = "Measuring PMT dark signal at gain 900 mV" + kFullCr;
    board.setDoing(doing);
    // 21 waits of 0.5 s, about 10.5 s in all, with a star added to the progress text after each
    // wait.
    for (int i = 0; i < 21; ++i) {
        WaitSeconds(fc, 0.5f);
        doing += " *";
        board.setDoing(doing);
    }
    const float x = diag.ReadOneLED();
    const std::string value = FormatNumber(x, "0.#### V");
    // A failed reading (-10 V) says nothing about the light: it fails.
    if (x <= -10.0f) {
        board.setColour(RowLightTightness, kRed);
        board.setMark(RowLightTightness, kMarkFailure);
        board.setTip(RowLightTightness, "The PMT dark signal could not be read");
        ++board.ErrorCount;
    } else if (x <= 0.3f) {
        board.set(RowLightTightness, "OK", kGreen, kMarkPass, "The PMT offset at Vref=0.9V is " + value);
    } else if (x < 0.5f) {
        board.setColour(RowLightTightness, kYellow);
        board.setMark(RowLightTightness, kMarkWarning);
        board.setTip(RowLightTightness, "Possible light leak, PMT offset at Vref=0.9V is " + value);
        ++board.WarningCount;
    } else {
        board.setColour(RowLightTightness, kRed);
        board.setMark(RowLightTightness, kMarkFailure);
        board.setTip(RowLightTightness, "Light leak, PMT offset at Vref=0.9V is " + value);
        ++board.ErrorCount;
    }
    fc.PMTVref = saved;
}

// The kind comes from the injected FindSystemKind when it is set, else from runSystemCheck. If
// that throws, SystemKind keeps the 0 that PerformTest set after the door step, so the row reads
// as single channel.
void systemTypeStep(FieldCheck& fc, TestBoard& board, FrmMain& diag, const FullTestServices& services) {
    board.setDoing("Determining SYSTEM TYPE");
    board.updateProgress();
    guarded(board, [&] {
        fc.SystemKind = services.FindSystemKind ? services.FindSystemKind(fc) : runSystemCheck(fc);
    });
    guarded(board, [&] { diag.change_system_type(); });
    // -1 means no controller board and 0 one channel; any other value is shown as two channels.
    switch (fc.SystemKind) {
        case -1:
            board.set(RowSystemType, "cannot find", kRed, kMarkFailure,
                      " Cannot determine system type, because controller board was not found");
            break;
        case 0:
            board.set(RowSystemType, "Single channel", kGreen, kMarkPass, " System has only ONE CHANNEL");
            break;
        default:
            board.set(RowSystemType, "Lumetra 2", kGreen, kMarkPass,
                      " System has TWO channels, each channel has separate PMT and filter");
            break;
    }
    board.updateProgress();
}

// New boards: PMT 1 passes with its existing tip. PMT 2 starts as failed and becomes OK only when
// both 0.5 V and 0.9 V are read back from UpdatePMT_2gain within 10 mV (e.g. 0.495 for 0.5). An
// exception inside leaves it failed.
void referenceStep(FieldCheck& fc, TestBoard& board) {
    if (fc.NewBoard) {
        board.set(RowPmt1Ref, " OK ", kGreen, kMarkPass, board.row(RowPmt1Ref).tip);
        board.set(RowPmt2Ref, "bad", kRed, kMarkFailure, "PMT #2 Reference voltage setup not present /not working");
        guarded(board, [&] {
            AnalogOutput& ao = fc.frmAnalogOutput();
            fc.Vref2Test = 0.5f;
            float r = ao.UpdatePMT_2gain(fc.Vref2Test);
            if (std::fabs(r - fc.Vref2Test) < 0.01f) {
                fc.Vref2Test = 0.9f;
                r = ao.UpdatePMT_2gain(fc.Vref2Test);
                if (std::fabs(r - fc.Vref2Test) < 0.01f)
                    board.set(RowPmt2Ref, "OK", kGreen, kMarkPass, "PMT #2 Reference voltage is OK");
            }
        });
    } else {
        // Old boards: analyze_index judges the PMT 1 reference, and PMT 2 is not applicable.
        board.setDoing("Analyzing Accuracy of" + kFullCr + "PMT Reference Voltage setup," + kFullCr +
                       "Voltage step from index to index" + kFullCr + "must be <= 25 mV");
        int32_t index = 0;
        // r starts at -1, so an analyze_index abandoned by an exception counts as a failure.
        int16_t r = -1;
        guarded(board, [&] { analyze_index(fc, board, index, r); });
        board.set(RowPmt2Ref, "N / A", kWhite, kMarkNotApplicable, "OLD board does not have PMT #2");
        if (r == -1) {
            board.set(RowPmt1Ref, "bad", kRed, kMarkFailure, board.last_error);
            ++board.ErrorCount;
        } else if (r == 1) {
            board.set(RowPmt1Ref, "inconsistent", kYellow, kMarkOpen, board.last_error);
            ++board.WarningCount;
        } else {
            board.set(RowPmt1Ref, "OK", kGreen, kMarkPass, board.last_error);
        }
    }
    // A PMT 2 failure is counted here, once, after the row has its final mark; an old board's PMT
    // 2 is N/A and never counted.
    if (board.row(RowPmt2Ref).mark == kMarkFailure) ++board.ErrorCount;
    ++board.StepCount;
}

}  // namespace

// Every step is attempted in this fixed order, and the board's counts accumulate across them.
void PerformTest(FieldCheck& fc, TestBoard& board, FrmMain& diag, const FullTestServices& services) {
    fc.yield();
    fc.ChannelNumber = 0;
    std::string reminder = "REMOVE any plate";

    // During the door step both PMT references are 0 and SystemKind is 1 around setPMT_Vref. The
    // saved references are applied again afterwards, and SystemKind stays 0 until the system type
    // step.
    std::array<float, 2> saved = fc.PMTVref;
    fc.PMTVref = {0, 0};
    fc.SystemKind = 1;
    diag.setPMT_Vref();
    doorStep(fc, board, diag, reminder);
    fc.PMTVref = saved;
    diag.setPMT_Vref();
    fc.SystemKind = 0;

    frontLedStep(fc, board, diag);

    board.setDoing("Collecting BASIC board diagnostic");
    board.updateProgress();
    WaitSeconds(fc, 3);
    if (services.Field_diag)
        services.Field_diag(fc, board);
    else
        Field_diag(fc, board);
    // The supply diagnostics count as three steps of the progress.
    board.StepCount += 3;

    board.setDoing("Checking communication with Thermal Cycler by sending 'STATUS?' request");
    board.updateProgress();
    WaitSeconds(fc, 3);
    if (services.check_comm)
        services.check_comm(fc, board);
    else
        check_comm(fc, board);

    photodiodeStep(fc, board);
    lightTightnessStep(fc, board, diag);

    // From here on a failure inside one operation abandons only it.
    systemTypeStep(fc, board, diag, services);
    // referenceStep guards its own hardware calls too; this outer guard also covers the row
    // updates around them.
    guarded(board, [&] { referenceStep(fc, board); });

    board.setDoing("System performs LED scan to verify work of PMT(s) by measuring signals from EMPTY Thermal "
                   "Cycler. PMT signal from" +
                   kFullCr + "any LED expected to be >= 0.005 V");
    board.setText(RowChannel1, "scanning");
    board.updateProgress();
    // Channel 1 is scanned at 0.9 V on both references. r starts at -1, so a scan abandoned by an
    // exception marks the row bad.
    fc.ChannelNumber = 0;
    saved = fc.PMTVref;
    fc.PMTVref = {0.9f, 0.9f};
    int16_t r = -1;
    board.last_error.clear();
    guarded(board, [&] { check_channel_signal(fc, board, diag, fc.ChannelNumber, r); });
    board.setTip(RowChannel1, board.last_error);
    if (r == 0) {
        board.set(RowChannel1, "OK", kGreen, kMarkPass, board.last_error);
    } else if (r == 1) {
        board.set(RowChannel1, "low signal", kYellow, kMarkOpen, board.last_error);
        ++board.WarningCount;
    } else {
        board.set(RowChannel1, "bad", kRed, kMarkFailure, board.last_error);
        ++board.ErrorCount;
    }

    // Old boards have no channel 2. On new boards only SystemKind 1 switches the window to channel
    // 2 and scans it. SystemKind 0 is marked not applicable, and any other kind (such as -1) gets
    // only the " N / A " text.
    if (!fc.NewBoard) {
        board.set(RowChannel2, "N / A", kWhite, kMarkNotApplicable, "OLD board does not nave Channel 2");
    } else {
        board.setText(RowChannel2, fc.SystemKind == 1 ? "scanning" : " N / A ");
        if (fc.SystemKind == 1) {
            fc.ChannelNumber = 1;
            guarded(board, [&] { diag.cwSwitch_Channel->setValue(true); });
            r = -1;
            board.last_error.clear();
            guarded(board, [&] { check_channel_signal(fc, board, diag, fc.ChannelNumber, r); });
            if (r == 0) {
                board.set(RowChannel2, "OK", kGreen, kMarkPass, "PMT 2 signals are OK, " + board.last_error);
            } else if (r == 1) {
                board.set(RowChannel2, "low signal", kYellow, kMarkOpen, board.last_error);
                ++board.WarningCount;
            } else {
                board.set(RowChannel2, "bad/no Ch.2", kRed, kMarkFailure, board.last_error);
                ++board.WarningCount;
            }
        } else if (fc.SystemKind == 0) {
            board.set(RowChannel2, "N / A", board.row(RowChannel2).colour, kMarkNotApplicable, "Single channel system");
        }
    }
    ++board.StepCount;
    board.updateProgress();
    // Puts back the references saved before the channel scans.
    fc.PMTVref = saved;
}

}  // namespace fieldcheck
