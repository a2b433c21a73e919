// The full test sequence on the simulated board with a scripted technician:
// a healthy board to "TEST SUCCESSFUL", one row per fault, and a card that
// fails from the system-type step on. The cycler link check is replaced by
// a passing one (the link has tests of its own); the board starts as the
// basic test leaves it after the board check.
#include "tools/fieldcheck/full/FullTest.h"
#include "tools/fieldcheck/full/Install.h"
#include "tools/fieldcheck/full/tests/SimRig.h"

#include "tools/fieldcheck/testwin/FrmTest.h"
#include "ui/testing/LayoutWalker.h"

#include <ostream>
#include <stdexcept>

namespace fieldcheck::test {
namespace {

class FullTest : public SimRig {
protected:
    // Runs the sequence on the test window's board after a basic test that
    // reached the board check; the summary as the window shows it.
    std::string run(const FullTestServices& more = {}) {
        window = std::make_unique<FrmTest>(*fc);
        TestBoard& b = window->board();
        b.DaqCardText = "NI DAQ card: simulated";
        b.StepCount = 3;
        FullTestServices s = more;
        s.check_comm = [](FieldCheck&, TestBoard& tb) { tb.set(RowComm, "OK", kGreen, kMarkPass, "link is OK"); };
        PerformTest(*fc, b, *win, s);
        b.showTestResults();
        return b.doing();
    }
    const RowState& row(int i) { return window->board().row(i); }
    int errors() { return window->board().ErrorCount; }
    int warnings() { return window->board().WarningCount; }
    void TearDown() override {
        window.reset();
        SimRig::TearDown();
    }
    std::unique_ptr<FrmTest> window;
};

TEST_F(FullTest, HealthyTwoChannelBoard) {
    START_SIM("board new\nchannels 2\ntray empty\n");
    const std::string summary = run();
    window->show();
    EXPECT_FALSE(kvui::testing::grabPng(window.get(), "healthy").empty());
    kvui::testing::checkLayout(window.get(), "healthy");
    EXPECT_NE(summary.find("TEST SUCCESSFUL"), std::string::npos) << summary << "\n" << texts();
    EXPECT_EQ(window->board().StepCount, 18);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(warnings(), 0);
    const int passed[] = {RowDoor, RowInt5V, RowPlus15V, RowMinus15V, RowPmt1Ref, RowPmt2Ref, RowFrontLed,
                      RowRawPhotodiode, RowTtlPhotodiode, RowLightTightness, RowChannel1, RowChannel2,
                      RowSystemType};
    for (int r : passed) {
        EXPECT_EQ(row(r).mark, kMarkPass) << "row " << r << ": " << row(r).text << " / " << row(r).tip;
        EXPECT_EQ(row(r).colour, kGreen) << "row " << r;
    }
    EXPECT_EQ(row(RowSystemType).text, "Lumetra 2");
    EXPECT_EQ(row(RowPmt1Ref).text, " OK ");
    EXPECT_EQ(row(RowPmt2Ref).tip, "PMT #2 Reference voltage is OK");
    EXPECT_EQ(row(RowDoor).tip, "Door switch is OK");
    EXPECT_EQ(row(RowChannel2).tip, "PMT 2 signals are OK, Channel 2 minimum signal is 0.0100 V from well #1");
    EXPECT_EQ(row(RowLightTightness).tip, "The PMT offset at Vref=0.9V is 0. V");
    EXPECT_EQ(fc->SystemKind, 1);
    EXPECT_EQ(fc->ChannelNumber, 1);
    EXPECT_FLOAT_EQ(fc->Vref2Test, 0.9f);
    // The technician was asked through the door in its order.
    const auto q = op->questions();
    ASSERT_EQ(q.size(), 4u) << texts();
    EXPECT_EQ(q[0].text, "Please, OPEN the door now and REMOVE any plate");
    EXPECT_EQ(q[1].text, "Please, CLOSE the door now");
    EXPECT_EQ(q[2].text, "Is front LED on?");
    EXPECT_EQ(q[2].answer, "IDYES");
    EXPECT_EQ(q[3].text, "Is front LED OFF now?");
    EXPECT_EQ(q[3].answer, "IDYES");
}

struct FaultCase {
    const char* id;
    std::string config;
    int wells;
    bool newBoard;
    const char* cancel;  // the question the technician cancels ("" none)
    int row;             // the row that shows the fault
    const char* text;    // its text ("" the design text kept)
    const char* mark;
    const char* tip;     // its tooltip begins with
    int errors, warnings;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.id; }

const FaultCase kFaults[] = {
    {"DoorStuckOpen", "fault door-stuck\n", 96, true, "Door status reads as open - check again ?", RowDoor, "bad",
     kMarkFailure, "Door status reads as OPEN every time", -1, -1},
    {"DeadIndicator", "fault dead-indicator\n", 96, true, "Check jumper*", RowFrontLed, "bad", kMarkFailure,
     "User have not seen light from the front LED", 1, 0},
    {"Dark04Warns", "dark 0.4\n", 96, true, "", RowLightTightness, "", kMarkWarning,
     "Possible light leak, PMT offset at Vref=0.9V is 0.4 V", 0, 1},
    {"Dark06Fails", "dark 0.6\n", 96, true, "", RowLightTightness, "", kMarkFailure,
     "Light leak, PMT offset at Vref=0.9V is 0.6 V", 1, 0},
    {"WeakLed", "fault weak-led\n", 96, true, "Photo diode signal is below*", RowRawPhotodiode, "bad",
     kMarkFailure, "Photodiode signal from LED #1 = .216 V" /* 0.02 + 0.2 x 0.9804 V */, 1, 2},
    {"DeadChannel2", "fault dead-channel-2\n", 96, true, "Channel 2 signals from ALL*", RowChannel2,
     "bad/no Ch.2", kMarkFailure, "Channel 2 signals from all wells are below 0.005 V", 0, 1},
    {"OldBoardIndexJump", "board old\nfault index-jump\n", 96, false, "Voltage value jumps (drops)*",
     RowPmt1Ref, "bad", kMarkFailure, "Too big jump down: Vref(63) = ", 1, 0},
    {"Pmt2ReadbackOff", "fault pmt2-readback-off\n", 96, true, "", RowPmt2Ref, "bad", kMarkFailure,
     "PMT #2 Reference voltage setup not present /not working", 1, 0},
    {"Healthy48Wells", "wells 48\n", 48, true, "", RowChannel1, "OK", kMarkPass,
     "Channel 1 minimum signal is ", 0, 0},
};

class FullTestFault : public FullTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FullTestFault, Row) {
    const FaultCase& c = GetParam();
    START_SIM("channels 2\ntray empty\n" + c.config, c.wells, c.newBoard);
    if (*c.cancel) op->answerMessage(kvui::IDCANCEL, c.cancel);
    // A weak LED 1 also leaves well 1 low on both channels: ignored
    // (one warning each).
    for (int i = 0; i < 2; ++i) op->answerMessage(kvui::IDCANCEL, "Channel ? signals from some wells*");
    const std::string summary = run();
    const RowState& r = row(c.row);
    if (*c.text)
        EXPECT_EQ(r.text, c.text);
    else
        EXPECT_EQ(r.text, RowDesignResultText(c.row));
    EXPECT_EQ(r.mark, c.mark);
    EXPECT_EQ(r.tip.rfind(c.tip, 0), 0u) << r.tip;
    if (c.errors >= 0) {
        EXPECT_EQ(errors(), c.errors) << summary << "\n" << texts();
        EXPECT_EQ(warnings(), c.warnings) << summary;
    } else {
        EXPECT_GE(errors(), 1);
    }
    EXPECT_EQ(window->board().StepCount, 18);
    if (c.errors == 0 && c.warnings == 0)
        EXPECT_NE(summary.find("TEST SUCCESSFUL"), std::string::npos) << summary << "\n" << texts();
    else
        EXPECT_NE(summary.find("TEST RESULTS:"), std::string::npos) << summary;
    if (!c.newBoard) {
        EXPECT_EQ(row(RowPmt2Ref).text, "N / A");
        EXPECT_EQ(row(RowChannel2).text, "N / A");
        EXPECT_EQ(row(RowChannel2).mark, kMarkNotApplicable);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FullTestFault, ::testing::ValuesIn(kFaults),
                     [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.id); });

TEST_F(FullTest, CardFailureFromTheSystemTypeStep) {
    START_SIM("board new\nchannels 2\ntray empty\n");
    FullTestServices s;
    s.FindSystemKind = [this](FieldCheck& f) -> int16_t {
        card->failAcquisitions = -10800;
        (void)f;
        throw std::runtime_error("card failure");
    };
    const std::string summary = run(s);
    EXPECT_EQ(window->board().StepCount, 18);
    EXPECT_NE(summary.find("TEST RESULTS:"), std::string::npos) << summary;
    // Nothing after the failure was measured: the channels did not scan.
    EXPECT_EQ(row(RowChannel1).text, "bad");
    EXPECT_EQ(row(RowPmt2Ref).text, "bad");
}

}  // namespace
}  // namespace fieldcheck::test

namespace fieldcheck::test {
namespace {

TEST_F(FullTest, InstalledBehindTheTestWindow) {
    START_SIM("board new\n");
    FrmTest test(*fc);
    EXPECT_FALSE(installFullTest(*fc, &test, nullptr));
    EXPECT_FALSE(static_cast<bool>(test.PerformTest));
    EXPECT_FALSE(installFullTest(*fc, win.get(), &test));
    ASSERT_TRUE(installFullTest(*fc, &test, win.get()));
    ASSERT_TRUE(static_cast<bool>(test.PerformTest));
    // The panels' controls are in the window, and again after it has been
    // closed and opened (its controls made anew).
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"cwGetLEDMatrix", "cmdWriteMatrix", "cmdResetLEDmatrix", "cwTestDAC",
                                 "cwIndivCurrAdjEnable", "cwContTestWrite", "cmdCrossTalk", "cwSaveTest"})
            EXPECT_NE(win->findChild<QWidget*>(name), nullptr) << name << " round " << round;
        EXPECT_TRUE(static_cast<bool>(win->cwAdjustVref->onClick));
        EXPECT_TRUE(static_cast<bool>(win->cwTestCurrent->onValueChanged));
        win->open();
        win->close();
        win->open();
    }
    // The diagnostics window gone: the button runs the basic test alone.
    win.reset();
    TestBoard b;
    test.PerformTest(*fc, b);
    EXPECT_TRUE(op->questions().empty());
}

}  // namespace
}  // namespace fieldcheck::test

namespace fieldcheck::test {
namespace {

TEST_F(FullTest, DoorOpenAtTheStartAndFrontLedNotSeen) {
    START_SIM("board new\nchannels 2\ntray empty\n");
    door = "open";
    writeConfig();
    // The technician does not see the LED the first time, then cancels the
    // jumper question and confirms it is off.
    op->indicatorLit = nullptr;
    op->answerMessage(kvui::IDNO, "Is front LED on?");
    op->answerMessage(kvui::IDCANCEL, "Check jumper*");
    op->answerMessage(kvui::IDYES, "Is front LED OFF now?");
    run();
    const auto q = op->questions();
    ASSERT_GE(q.size(), 6u) << texts();
    EXPECT_EQ(q[0].text, "Please, REMOVE any plate, and CLOSE door");
    EXPECT_EQ(q[1].text, "Please, OPEN the door now and ");
    EXPECT_EQ(q[2].text, "Please, CLOSE the door now");
    EXPECT_EQ(row(RowDoor).text, "OK");
    EXPECT_EQ(row(RowFrontLed).text, "bad");
    EXPECT_EQ(row(RowFrontLed).tip, "User have not seen light from the front LED");
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(window->board().StepCount, 18);
}

}  // namespace
}  // namespace fieldcheck::test
