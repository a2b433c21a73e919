/*
 * Runs the basic automated test and two of the full test's checks, writing each result into rows
 * of a TestBoard and keeping shared results in FieldCheck. LoadTest sets the shared state and the
 * row criteria, then calls Basic_Test. Basic_Test checks the card and the cycler link, then the
 * external +5 V, then the board type and, on a new board, the LED current limit and its scaling.
 * It hides the buttons at its start and shows them again only at its end, so each early return
 * leaves them hidden. Errors and warnings are tallied in the board's 16-bit counters.
 */
#include "tools/fieldcheck/basic/AutomatedTest.h"

#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/basic/Supply.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/Seams.h"

#include <cmath>
#include <vector>

namespace fieldcheck {

namespace {

constexpr const char* kNoCycler = "no response from the Thermal Cycler, timeout - check serial cable";

std::string volts(float v) { return FormatNumber(v, "0.000 V"); }

// The sum is computed as int and narrowed back to the counter's 16-bit type.
void countError(TestBoard& board) { board.ErrorCount = int16_t(board.ErrorCount + 1); }
void countWarning(TestBoard& board) { board.WarningCount = int16_t(board.WarningCount + 1); }

// Row 6 after a cycler link that could not be initialised.
void cyclerNotFound(TestBoard& board) {
    // Only marks the row; each caller decides how the failure is counted.
    board.setText(RowComm, " not found ");
    board.setTip(RowComm, kNoCycler);
    board.setColour(RowComm, kRed);
}

}  // namespace

void LoadTest(FieldCheck& fc, TestBoard& board) {
    fc.BoardType = 1;
    fc.SystemKind = 0;
    fc.Is96WellSystem = true;
    fc.NumWells = 96;
    // Every row first gets its criteria text from RowCriteriaText with true. Then the internal +5
    // V row gets its own text and the PMT-1 reference row is left empty.
    for (int i = 0; i < kRowCount; ++i) board.RowCriteria[size_t(i)] = RowCriteriaText(i, true);
    board.RowCriteria[RowInt5V] = "Measured voltage";
    board.RowCriteria[RowPmt1Ref].clear();
    fc.PMTVref = {0.9f, 0.9f};
    // Captions are copied after the criteria are set and before Basic_Test rewrites the row texts.
    for (int i = 0; i < kRowCount; ++i) board.RowDesignCaption[size_t(i)] = board.row(i).text;
    Basic_Test(fc, board);
    board.showTestResults();
}

void Basic_Test(FieldCheck& fc, TestBoard& board) {
    board.reset();
    board.showButtons(false);
    board.view().startClock();
    board.WarningCount = 0;
    board.ErrorCount = 0;

    board.DaqCardText = "NI DAQ card: " + fc.frmDigitalOutput().GetNIDAQ_name(1);
    board.setInfo(board.DaqCardText);

    // The flag starts at the count that was just cleared to 0. After InitSystemHardware it is -1
    // after a card failure, 1 after only a serial failure, and 0 otherwise.
    int16_t flag = board.ErrorCount;
    const HardwareInit init = InitSystemHardware(fc, flag);
    board.ErrorCount = flag;
    board.setInfo(init.text);
    if (init.cardFailed) {
        // A cycler link that failed as well is shown and counted too.
        if (init.serialFailed) cyclerNotFound(board);
        fc.LastStatus = fc.message(
            "CANNOT initialyze Natioal Instrument card,\rIf card is present, try to restart computer\rafter "
            "turning it off and waiting 1 min");
        // The -1 flag is replaced here: 1 error for the card alone, 2 when the cycler link failed
        // as well.
        board.ErrorCount = int16_t(init.serialFailed ? 2 : 1);
        return;
    }
    if (init.serialFailed) cyclerNotFound(board);  // counted by the initialisation

    board.StepCount = 0;
    board.updateProgress();

    board.setDoing("Checking External +5 V");
    const float ext = fc.frmAnalogInput().GetExt5Vdiag();
    board.setText(RowExt5V, volts(ext));
    board.updateProgress();
    // Only a Failure verdict stops the test; a warning on the external rail lets it go on to the
    // board type.
    const SupplyJudgement j = applySupply(board, Rail::External5V, ext, volts(ext));
    if (j.verdict == Verdict::Failure) {
        fc.LastStatus = fc.message("Please, check NI cable connection, close and start this program again",
                                   kvui::MB_OK | kvui::MB_ICONEXCLAMATION, "No controller card found");
        return;
    }

    board.setDoing("Determining TYPE of the Controller Board");
    board.updateProgress();
    fc.BoardType = CheckDoorAndBoard(fc);
    WaitSeconds(fc, 3.0f);

    // CheckDoorAndBoard gives -1, 0 or 1. Only -1 counts an error; an old board (0) is shown
    // yellow without a count.
    if (fc.BoardType >= 0) {
        board.setMark(RowBoard, kMarkPass);
        board.setColour(RowBoard, kGreen);
        if (fc.BoardType != 0) {
            // The limit is measured before the scaling check. A failed scaling check runs
            // CheckBoardSwitches, which measures the limit again into fc.MaxLedCurrent.
            fc.MaxLedCurrent = CheckMaxLedCurrent(fc);
            fc.LinearCurrentOnly = CheckCurrentScaling(fc);
            // Rounded to a whole number for the row text, so 51.0 gives "51 mA LED".
            const std::string m = std::to_string(int16_t(std::nearbyint(fc.MaxLedCurrent)));
            board.set(RowBoard, "NEW, " + m + " mA LED", kGreen, kMarkPass,
                      "System has a NEW board with direct Analog Setup of PMT reference voltage, LED max current " +
                          m + " mA");
        } else {
            fc.LastStatus = fc.message("Check jumper positions (should be 1-2)", kvui::MB_OK | kvui::MB_ICONEXCLAMATION,
                                       "Utility found out the controller BOARD TYPE as OLD");
            board.set(RowBoard, "OLD", kYellow, kMarkOpen,
                      " System has an OLD board with indexed PMT reference voltage");
        }
    } else {
        fc.LastStatus = fc.message("Controller board is not present or mulfunctioning",
                                   kvui::MB_OKCANCEL | kvui::MB_ICONEXCLAMATION, "Check TYPE of the Controller board");
        board.set(RowBoard, "not found", kRed, kMarkFailure, "Controller board is not present or mulfunctioning");
        countError(board);
    }
    board.showButtons(true);
}

void Field_diag(FieldCheck& fc, TestBoard& board) {
    std::vector<float> readings(16, 0.0f);
    const int32_t status = fc.frmAnalogInput().GetControllerDiagnostic(readings);
    // On a non-zero status only a message is shown; the supply fields and rows keep their earlier
    // values.
    if (status != 0) {
        fc.LastStatus = fc.message("error diagnostic: " + std::to_string(status));
        return;
    }
    // Of the 16 readings, index 8 is taken as the internal +5 V, 5 as +15 V, 6 as -15 V and 10 as
    // the board temperature.
    fc.Supply5V = readings[8];
    fc.Supply15V = readings[5];
    fc.SupplyMinus15V = readings[6];
    fc.BoardTemperature = readings[10];
    board.setText(RowInt5V, volts(fc.Supply5V));
    board.setText(RowPlus15V, volts(fc.Supply15V));
    board.setText(RowMinus15V, volts(fc.SupplyMinus15V));
    // The verdicts are not looked at here; each rail's judgement is left to applySupply.
    applySupply(board, Rail::Internal5V, fc.Supply5V, volts(fc.Supply5V));
    applySupply(board, Rail::Plus15V, fc.Supply15V, volts(fc.Supply15V));
    applySupply(board, Rail::Minus15V, fc.SupplyMinus15V, volts(fc.SupplyMinus15V));
}

// Asks the cycler for its status until the reply starts with "A;" or the user answers the failure
// dialog with anything but OK. Each failed attempt adds one warning or error, so retries
// accumulate counts.
void check_comm(FieldCheck& fc, TestBoard& board) {
    for (;;) {
        const std::string reply = fc.frmSerialComm().GetSend("STATUS?", true);
        // A reply shorter than two characters gives a shorter head; an empty reply compares as an
        // empty head and falls into the "wrong" case.
        const std::string head = reply.substr(0, 2);
        if (head == "A;") {
            board.set(RowComm, "OK, COM" + std::to_string(fc.frmSerialComm().CommPort), kGreen, kMarkPass,
                      "Communication with Thermal Cycler is OK");
            return;
        }
        // Only the exact reply "Timeout" is an error. Any other reply, including "B;" for the
        // wrong default block, is a warning.
        if (reply != "Timeout") {
            if (head == "B;")
                board.set(RowComm, "Error HXC setup", kYellow, kMarkWarning,
                          "Change Default BLOCK of Thermal Cycler - must be A (found B)");
            else
                board.set(RowComm, "wrong", kYellow, kMarkWarning, "unexpected response from the Thermal Cycler");
            countWarning(board);
        } else {
            board.set(RowComm, "timeout", kRed, kMarkFailure, kNoCycler);
            countError(board);
        }
        fc.LastStatus = fc.message("Received Base Status is: '" + reply +
                                       "\rPlease, make sure the POWER of Thermal Cycler is ON",
                                   kvui::MB_OKCANCEL | kvui::MB_ICONEXCLAMATION,
                                   "Serial communication with Thermal Cycler FAILED");
        if (fc.LastStatus != kvui::IDOK) return;
    }
}

}  // namespace fieldcheck
