// The supply judgement over the boundaries of the four rails, the system
// kind text and the three forms of the summary.
#include "tools/fieldcheck/basic/Supply.h"

#include <gtest/gtest.h>

namespace fieldcheck {
namespace {

// Each case gives a rail, a reading and the verdict, row text and tip that judgeSupply must return
// for the row text "x". The +5 V rails pass from 4.75 to 5.25 V inclusive, warn until 0.5 V off
// and fail from 0.5 V off, so 5.5 and 4.5 both fail. The ±15 V rails pass within 0.5 V and fail
// from 1.0 V off. A warning row holds the bare text. The external +5 V failure prefix has one
// space after "BAD:" and the other rails have two.
TEST(SupplyJudgement, BoundariesOfTheFourRails) {
    struct Case {
        Rail rail;
        float v;
        Verdict verdict;
        const char* text;
        const char* tip;
    } cases[] = {
        {Rail::External5V, 5.25f, Verdict::Pass, "OK:  x", "+5 V is OK"},
        {Rail::External5V, 4.75f, Verdict::Pass, "OK:  x", "+5 V is OK"},
        {Rail::External5V, 4.74f, Verdict::Warning, "x", "+5 V is approaching working limits of +-0.5 V"},
        {Rail::External5V, 5.26f, Verdict::Warning, "x", "+5 V is approaching working limits of +-0.5 V"},
        {Rail::External5V, 5.5f, Verdict::Failure, "BAD: x", "+5 V is out of working range of 4.5 ... 5.5 V"},
        {Rail::External5V, 0.0f, Verdict::Failure, "BAD: x", "+5 V is out of working range of 4.5 ... 5.5 V"},
        {Rail::Internal5V, 5.0f, Verdict::Pass, "OK:  x", "+5 V is OK"},
        {Rail::Internal5V, 4.6f, Verdict::Warning, "x", "+5 V is approaching working limits of +-0.5 V"},
        {Rail::Internal5V, 4.5f, Verdict::Failure, "BAD:  x", "+5 V is out of working range of 4.5 ... 5.5 V"},
        {Rail::Plus15V, 15.5f, Verdict::Pass, "OK:  x", "+15 V is OK"},
        {Rail::Plus15V, 14.5f, Verdict::Pass, "OK:  x", "+15 V is OK"},
        {Rail::Plus15V, 15.9f, Verdict::Warning, "x", "+15 V is approaching working limits of +-1.0 V"},
        {Rail::Plus15V, 16.0f, Verdict::Failure, "BAD:  x",
         "+15 V is out of working range of +14.0 ... +16.0 V"},
        {Rail::Minus15V, -14.5f, Verdict::Pass, "OK:  x", "-15 V is OK"},
        {Rail::Minus15V, -14.2f, Verdict::Warning, "x", "-15 V is approaching working limits of +-1.0 V"},
        {Rail::Minus15V, -16.0f, Verdict::Failure, "BAD:  x",
         "-15 V is out of working range of -14.0 ... -16.0 V"},
        {Rail::Minus15V, 15.0f, Verdict::Failure, "BAD:  x",
         "-15 V is out of working range of -14.0 ... -16.0 V"},
    };
    // The last case, +15.0 V on the −15 V rail, fails, so the reading is judged with its sign and
    // not by its size alone.
    for (const Case& c : cases) {
        // All cases share one test, so the trace puts the rail number and the reading into any
        // failure message.
        SCOPED_TRACE(testing::Message() << int(c.rail) << " at " << c.v);
        const SupplyJudgement j = judgeSupply(c.rail, c.v, "x");
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.row.text, c.text);
        EXPECT_EQ(j.row.tip, c.tip);
        // Colour and mark are not in the table because they follow from the verdict alone: green
        // and "V" for a pass, yellow and "!" for a warning, red and "X" for a failure.
        const Rgb colour = c.verdict == Verdict::Pass ? kGreen : c.verdict == Verdict::Warning ? kYellow : kRed;
        const char* mark = c.verdict == Verdict::Pass ? "V" : c.verdict == Verdict::Warning ? "!" : "X";
        EXPECT_EQ(j.row.colour, colour);
        EXPECT_EQ(j.row.mark, mark);
    }
}

// applySupply judges a reading, writes the row of its rail and counts only warnings and errors.
// Here 15.9 V on +15 V adds one warning, and −13.0 V on −15 V, 2 V off, adds one error. The
// passing internal +5 V adds neither. The external +5 V row keeps the text a new board gives it.
TEST(SupplyJudgement, CountsOnTheBoardAndWritesItsRow) {
    TestBoard board;
    applySupply(board, Rail::Internal5V, 5.0f, "5.000 V");
    applySupply(board, Rail::Plus15V, 15.9f, "15.900 V");
    applySupply(board, Rail::Minus15V, -13.0f, "-13.000 V");
    EXPECT_EQ(board.WarningCount, 1);
    EXPECT_EQ(board.ErrorCount, 1);
    EXPECT_EQ(board.row(RowInt5V).text, "OK:  5.000 V");
    EXPECT_EQ(board.row(RowPlus15V).text, "15.900 V");
    EXPECT_EQ(board.row(RowMinus15V).text, "BAD:  -13.000 V");
    EXPECT_EQ(board.row(RowMinus15V).colour, (Rgb{255, 0, 0}));
    EXPECT_EQ(board.row(RowExt5V).text, "? +5.0");  // untouched
}

// Only kinds 0 and 1 have a name. Every other value, negative ones too, reads "was not found".
TEST(KindOfSystem, Texts) {
    EXPECT_EQ(KindOfSystemText(0), "ONE CHANNEL system");
    EXPECT_EQ(KindOfSystemText(1), "TWO CHANNELS system");
    EXPECT_EQ(KindOfSystemText(-1), "was not found");
    EXPECT_EQ(KindOfSystemText(2), "was not found");
}

// The summary joins the card line, the system row text and the result line with \r. The counts
// inside the result are split from its heading by \n.
TEST(Summary, ThreeForms) {
    TestBoard board;
    board.DaqCardText = "NI DAQ card: PCI-6024E";
    board.set(RowSystemType, "Lumetra 2", kGreen, "V", "");
    board.StepCount = 3;
    EXPECT_EQ(board.summaryText(),
              "NI DAQ card: PCI-6024E\rSYSTEM: Lumetra 2\rBASIC TEST SUCCESSFUL\rPress 'Start Full Test' for "
              "complete test");
    // With no warnings or errors, step counts up to 14 give the basic success line with the hint
    // to start the full test, and a count of 15 gives the full success line.
    board.StepCount = 14;
    EXPECT_NE(board.summaryText().find("BASIC TEST SUCCESSFUL"), std::string::npos);
    board.StepCount = 15;
    EXPECT_EQ(board.summaryText(), "NI DAQ card: PCI-6024E\rSYSTEM: Lumetra 2\rTEST SUCCESSFUL");
    board.WarningCount = 1;  // one warning replaces either success line
    EXPECT_EQ(board.summaryText(),
              "NI DAQ card: PCI-6024E\rSYSTEM: Lumetra 2\rTEST RESULTS:\n0 Errors,   1 Warnings");
    // The counts form shows whenever either count is above zero, whatever the step count: here 12
    // errors at the basic count of 3.
    board.StepCount = 3;
    board.WarningCount = 0;
    board.ErrorCount = 12;
    EXPECT_EQ(board.summaryText(),
              "NI DAQ card: PCI-6024E\rSYSTEM: Lumetra 2\rTEST RESULTS:\n12 Errors,   0 Warnings");
}

TEST(Board, ResetProgressAndCriteria) {
    TestBoard board;
    EXPECT_EQ(board.row(RowSystemType).text, "Was not tested");
    EXPECT_EQ(board.RowCriteria[RowInt5V], "Measured voltage");
    EXPECT_EQ(board.RowCriteria[RowPmt1Ref], "");
    board.set(RowBoard, "NEW, 51 mA LED", kGreen, "V", "tip");
    board.reset();
    EXPECT_EQ(board.row(RowBoard).text, "??? ");
    EXPECT_EQ(board.row(RowBoard).tip, "Was not tested");
    EXPECT_EQ(board.row(RowBoard).mark, "?");
    EXPECT_EQ(board.row(RowBoard).colour, kWhite);
    // 6.25 % a step, taken before the count moves on.
    board.StepCount = 0;
    // updateProgress shows StepCount × 6.25 and then adds one to the count. Starting from 0, three
    // calls show 0, 6.25 and 12.5 and leave the count at 3.
    board.updateProgress();
    EXPECT_EQ(board.progress(), 0.0);
    board.updateProgress();
    board.updateProgress();
    EXPECT_EQ(board.progress(), 12.5);
    EXPECT_EQ(board.StepCount, 3);
    // The progress is not capped: a count of 17 shows 17 × 6.25 = 106.25.
    board.StepCount = 17;
    board.updateProgress();
    EXPECT_EQ(board.progress(), 106.25);
    // RowCriteriaText gives the criteria text of a row. These two calls pin it for the PMT 1
    // reference row with the flag false and for the raw photodiode row with the flag true.
    EXPECT_EQ(RowCriteriaText(RowPmt1Ref, false),
              "Vref(0)=0.9 ... 1.1V, Vref(127)=0.2...0.4V, index step < 25 mV");
    EXPECT_EQ(RowCriteriaText(RowRawPhotodiode, true),
              "LEDs are off - Photo Diode signal < 0.05 V,\r any LED on - signal > 0.25 V");
}

}  // namespace
}  // namespace fieldcheck
