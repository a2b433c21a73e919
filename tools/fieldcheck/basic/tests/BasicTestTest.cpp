// The basic test and the supply check of the full test, on a fake card with
// a cycler on a pseudo-terminal (COM2).
#include "tools/fieldcheck/basic/AutomatedTest.h"
#include "tools/fieldcheck/basic/ResultBoard.h"
#include "tools/fieldcheck/basic/tests/BoardFixture.h"
#include "tools/fieldcheck/basic/tests/ScaledClock.h"

#include "sim/serialpeer/PtyPeer.h"

#include <gtest/gtest.h>

namespace fieldcheck::test {
namespace {

using kvui::IDCANCEL;

class BasicTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The UI clock is replaced by a ScaledClock for every test of this fixture.
        kvui::setClock(std::make_shared<ScaledClock>(5));
        // A 51 mA board: cell 111 at full current, cell 128 following the code.
        senseAt = [](const FakeCard::Bus& bus) -> double {
            if (bus.led == 111 && !(bus.control & 1)) return limit * 1.0 / 220.0;
            // With code control on, cell 128 reads code/255 × limit/220; code 128 at 51 mA gives
            // about 0.1164. With control off it reads the full-scale value.
            if (bus.led == 128) return ((bus.control & 1) ? bus.code : 255) / 255.0 * limit / 220.0;
            return 0.0;
        };
    }
    // A cycler that answers the initialisation and the status request.
    void cycler() {
        // Requests are split on "\n", and each listed request gets its fixed reply.
        peer.setDelimiter("\n");
        peer.addReply("Block?", "A\r\n");
        peer.addReply("testmode?", "1\r\n");
        peer.addReply("lidtype 3", "SUCCESS\r\n");
        peer.addReply("STATUS?", "A;0\r\n");
        peer.start();
        // An ASSERT inside a void helper ends only the helper, so a failed mapping lets the
        // calling test continue.
        ASSERT_TRUE(peer.mapTo(2));
    }
    // Joins text, mark, RGB and tip into one string so that a single comparison checks the whole
    // row.
    std::string row(int i) const {
        const RowState& r = board.row(i);
        return r.text + " | " + r.mark + " | " + std::to_string(r.colour.r) + "," + std::to_string(r.colour.g) + "," +
               std::to_string(r.colour.b) + " | " + r.tip;
    }

    // The lambda captures nothing and reads this static, so a test that changes it must restore
    // it, as FortyMilliampereBoard does.
    static inline double limit = 51.0;
    kvsim::PtyPeer peer;
    TestBoard board;
};

TEST_F(BasicTest, HealthyNewBoard) {
    cycler();
    LoadTest(*fc, board);
    EXPECT_EQ(row(RowBoard),
              "NEW, 51 mA LED | V | 192,255,192 | System has a NEW board with direct Analog Setup of PMT reference "
              "voltage, LED max current 51 mA");
    EXPECT_EQ(row(RowExt5V), "OK:  5.000 V | V | 192,255,192 | +5 V is OK");
    EXPECT_EQ(row(RowComm), "??? | ? | 255,255,255 | Was not tested");
    EXPECT_EQ(row(RowSystemType), "Was not tested | ? | 255,255,255 | Was not tested");
    EXPECT_EQ(board.ErrorCount, 0);
    EXPECT_EQ(board.WarningCount, 0);
    EXPECT_EQ(board.StepCount, 3);
    // Three steps give 12.5, because the third updateProgress call records progress while
    // StepCount is still 2 (2 × 100/16).
    EXPECT_DOUBLE_EQ(board.progress(), 12.5);
    EXPECT_TRUE(board.buttonsVisible());
    EXPECT_EQ(board.DaqCardText, "NI DAQ card: PCI-6024E");
    // With no errors or warnings and at most 14 steps, the summary takes the basic-test branch.
    EXPECT_EQ(board.doing(),
              "NI DAQ card: PCI-6024E\rSYSTEM: Was not tested\rBASIC TEST SUCCESSFUL\rPress 'Start Full Test' for "
              "complete test");
    EXPECT_EQ(board.info(), "SYSTEM Initialized");
    EXPECT_EQ(fc->BoardType, 1);
    EXPECT_EQ(fc->MaxLedCurrent, 51.0f);
    EXPECT_TRUE(fc->SystemInitialized);
    EXPECT_FLOAT_EQ(fc->PMTVref[0], 0.9f);
    EXPECT_EQ(fc->NumWells, 96);
    EXPECT_TRUE(questions().empty()) << texts();
}

TEST_F(BasicTest, FortyMilliampereBoard) {
    cycler();
    // The limit is changed before LoadTest and restored at once, so later tests see a 51 mA board.
    limit = 40.0;
    LoadTest(*fc, board);
    limit = 51.0;
    EXPECT_EQ(board.row(RowBoard).text, "NEW, 40 mA LED");
    EXPECT_EQ(fc->MaxLedCurrent, 40.0f);
    EXPECT_TRUE(questions().empty()) << texts();
}

TEST_F(BasicTest, OldBoardIsYellowAfterTheJumperMessage) {
    cycler();
    oldBoard();
    LoadTest(*fc, board);
    // The OLD verdict is yellow with an open "?" mark, and the next check shows it adds to neither
    // counter.
    EXPECT_EQ(row(RowBoard), "OLD | ? | 255,255,128 |  System has an OLD board with indexed PMT reference voltage");
    EXPECT_EQ(board.ErrorCount + board.WarningCount, 0);
    EXPECT_TRUE(board.buttonsVisible());
    ASSERT_EQ(questions().size(), 1u) << texts();
    EXPECT_EQ(questions()[0].title, "Utility found out the controller BOARD TYPE as OLD");
    EXPECT_EQ(questions()[0].text, "Check jumper positions (should be 1-2)");
    EXPECT_EQ(questions()[0].details, "MB_OK|MB_ICONWARNING");
    EXPECT_NE(board.doing().find("BASIC TEST SUCCESSFUL"), std::string::npos);
}

TEST_F(BasicTest, BoardNotFound) {
    cycler();
    pmt1Error = 0.05;  // references that do not follow
    LoadTest(*fc, board);
    EXPECT_EQ(row(RowBoard), "not found | X | 255,0,0 | Controller board is not present or mulfunctioning");
    EXPECT_EQ(board.ErrorCount, 1);
    EXPECT_TRUE(board.buttonsVisible());
    ASSERT_EQ(questions().size(), 1u) << texts();
    EXPECT_EQ(questions()[0].title, "Check TYPE of the Controller board");
    EXPECT_EQ(questions()[0].details, "MB_OKCANCEL|MB_ICONWARNING");
    // The error branch of the summary puts '\n' after "TEST RESULTS:".
    EXPECT_NE(board.doing().find("TEST RESULTS:\n1 Errors,   0 Warnings"), std::string::npos) << board.doing();
}

TEST_F(BasicTest, ExternalFiveVolts) {
    cycler();
    // The cases sit on the 5 V limits: 5.25 deviates by exactly the inclusive 0.25 and passes,
    // 4.74 deviates by 0.26 and warns, and 5.5 reaches the 0.5 outer limit and fails, which hides
    // the buttons and stops after two steps.
    struct Case {
        double v;
        const char* text;
        const char* mark;
        int warnings, errors;
        bool buttons;
        int steps;
    } cases[] = {
        {5.25, "OK:  5.250 V", "V", 0, 0, true, 3},
        {4.74, "4.740 V", "!", 1, 0, true, 3},
        {5.5, "BAD: 5.500 V", "X", 0, 1, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // Counting the messages first lets each case check only the message it adds.
        const size_t before = questions().size();
        ext5V = c.v;
        // reset() restores only the rows; the counts expected below are the ones LoadTest leaves
        // for each case.
        board.reset();
        LoadTest(*fc, board);
        EXPECT_EQ(board.row(RowExt5V).text, c.text);
        EXPECT_EQ(board.row(RowExt5V).mark, c.mark);
        EXPECT_EQ(board.WarningCount, c.warnings);
        EXPECT_EQ(board.ErrorCount, c.errors);
        EXPECT_EQ(board.buttonsVisible(), c.buttons);
        EXPECT_EQ(board.StepCount, c.steps);
        // The board check runs only with a usable supply.
        EXPECT_EQ(board.row(RowBoard).text, c.buttons ? "NEW, 51 mA LED" : "??? ");
        if (!c.buttons) {
            ASSERT_EQ(questions().size(), before + 1);
            EXPECT_EQ(questions().back().title, "No controller card found");
            EXPECT_EQ(questions().back().text,
                      "Please, check NI cable connection, close and start this program again");
        } else {
            EXPECT_EQ(questions().size(), before);
        }
    }
}

TEST_F(BasicTest, NoCardShowsTheThreeLineMessageAndNoButtons) {
    cycler();
    fc->setCard(missingCard());
    LoadTest(*fc, board);
    EXPECT_FALSE(board.buttonsVisible());
    EXPECT_EQ(board.ErrorCount, 1);
    EXPECT_EQ(board.row(RowComm).text, "???");  // the cycler answered
    const auto q = questions();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().text,
              "CANNOT initialyze Natioal Instrument card,\rIf card is present, try to restart computer\rafter turning "
              "it off and waiting 1 min");
    EXPECT_EQ(q.back().details, "MB_OK");
    EXPECT_EQ(board.info(), "Unable to RESET DAQ card");
    EXPECT_EQ(board.doing(), "NI DAQ card: \rSYSTEM: Was not tested\rTEST RESULTS:\n1 Errors,   0 Warnings");
}

TEST_F(BasicTest, SilentCyclerAndBothFailures) {
    // No cycler: the reset's question is answered Cancel.
    fake.ui->answerMessage(IDCANCEL, "*port error resetting*");
    LoadTest(*fc, board);
    // The communication row keeps the open "?" mark but turns red, and the failure is counted as
    // one error.
    EXPECT_EQ(row(RowComm), " not found  | ? | 255,0,0 | no response from the Thermal Cycler, timeout - check serial cable");
    EXPECT_EQ(board.ErrorCount, 1);
    EXPECT_EQ(board.row(RowBoard).text, "NEW, 51 mA LED");
    EXPECT_TRUE(board.buttonsVisible());
    EXPECT_EQ(board.info(), "Unable to initialize Serial communication");

    // Card and cycler both failing: both are shown and counted.
    fc->setCard(missingCard());
    fake.ui->answerMessage(IDCANCEL, "*port error resetting*");
    // The second run uses the same board without reset(), and ErrorCount reaches 2 with the card
    // and the cycler both failing.
    LoadTest(*fc, board);
    EXPECT_EQ(board.row(RowComm).text, " not found ");
    EXPECT_EQ(board.ErrorCount, 2);
    EXPECT_FALSE(board.buttonsVisible());
}

TEST_F(BasicTest, FieldDiagJudgesTheThreeRails) {
    auto inner = card->input;
    // Every channel other than the ones listed falls through to the previous input function.
    card->input = [inner](int ch, const FakeCard::Bus& bus) {
        switch (ch) {
        case 8: return 5.0;
        case 5: return 7.95;    // +15.9 V
        case 6: return -7.0;    // -14.0 V
        case 10: return 0.31;   // 31 degrees
        default: return inner(ch, bus);
        }
    };
    Field_diag(*fc, board);
    EXPECT_EQ(row(RowInt5V), "OK:  5.000 V | V | 192,255,192 | +5 V is OK");
    // 15.9 V deviates by 0.9, between the 0.5 and 1.0 limits, so it warns; -14.0 V deviates by
    // exactly 1.0 and fails.
    EXPECT_EQ(row(RowPlus15V), "15.900 V | ! | 255,255,128 | +15 V is approaching working limits of +-1.0 V");
    EXPECT_EQ(row(RowMinus15V),
              "BAD:  -14.000 V | X | 255,0,0 | -15 V is out of working range of -14.0 ... -16.0 V");
    EXPECT_EQ(board.WarningCount, 1);
    EXPECT_EQ(board.ErrorCount, 1);
    EXPECT_FLOAT_EQ(fc->BoardTemperature, 31.0f);
    EXPECT_FLOAT_EQ(fc->Supply15V, 15.9f);

    // Readings that fail change no row.
    card->failAcquire = -10;
    Field_diag(*fc, board);
    EXPECT_EQ(board.row(RowInt5V).text, "OK:  5.000 V");
    EXPECT_EQ(board.ErrorCount, 1);
    // The failed acquisition leaves ErrorCount at 1 and is reported only by a message carrying its
    // code.
    EXPECT_EQ(questions().back().text, "error diagnostic: -10");
}

}  // namespace
}  // namespace fieldcheck::test
