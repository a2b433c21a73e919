// Board type, system kind, maximum LED current: the checks against boards
// that answer as the test sets them.
#include "tools/fieldcheck/basic/BoardChecks.h"
#include "tools/fieldcheck/basic/tests/BoardFixture.h"

#include <gtest/gtest.h>

namespace fieldcheck::test {
namespace {

using kvui::IDABORT;
using kvui::IDCANCEL;
using kvui::IDIGNORE;
using kvui::IDOK;
using kvui::IDRETRY;

// These tests run CheckDoorAndBoard against the new-board model that BoardTest::SetUp installs. In
// that model input 4 reads back ao[1] plus pmt1Error, and input 2 reads 4.5 V, a closed door.
class BoardType : public BoardTest {};

TEST_F(BoardType, NewBoardFollowsTheAnalogOutput) {
    // A reference that reads back exactly what is written makes the check return 1 and mark the
    // board as new.
    EXPECT_EQ(CheckDoorAndBoard(*fc), 1);
    EXPECT_TRUE(fc->NewBoard);
    EXPECT_FLOAT_EQ(fc->Vref1Test, 0.95f);  // the last reference tested stays
    // ao[1] is the output that input 4 reads back, so it holds the last PMT-1 reference the check
    // wrote.
    EXPECT_NEAR(card->bus.ao[1], 0.95, 1e-6);
    EXPECT_NEAR(card->bus.ao[0], 0.9, 1e-6);  // PMT-2 at 0.9 V
    EXPECT_EQ(card->bus.index, 126);  // 127 with bit 0 given to channel 0
    // The door input reads 4.5 V throughout, so no door question is asked.
    EXPECT_TRUE(questions().empty()) << texts();
}

TEST_F(BoardType, OldBoardFollowsTheIndex) {
    // Input 4 now follows bus.index rather than ao[1]: index/2 of 63 reads 0.31 V and index/2 of 0
    // reads 0.95 V.
    oldBoard();
    // SystemKind is set to 1 first, so the expectation below shows that the old-board result
    // writes 0 rather than leaving the value alone.
    fc->SystemKind = 1;
    EXPECT_EQ(CheckDoorAndBoard(*fc), 0);
    EXPECT_FALSE(fc->NewBoard);
    EXPECT_EQ(fc->SystemKind, 0);
    EXPECT_FLOAT_EQ(fc->Vref1Test, 0.95f);
}

TEST_F(BoardType, ReadBackOffByTenMillivoltsIsNotDetermined) {
    pmt1Error = 0.015;  // 0.515 V read back at 0.5 V
    // A 15 mV read-back error gives -1 but leaves NewBoard true. A 9 mV error still gives 1, so
    // the allowed error lies between the two.
    EXPECT_EQ(CheckDoorAndBoard(*fc), -1);
    EXPECT_TRUE(fc->NewBoard);
    pmt1Error = 0.009;
    EXPECT_EQ(CheckDoorAndBoard(*fc), 1);
}

TEST_F(BoardType, OpenDoorAsksUntilClosedOrCancelled) {
    int reads = 0;
    auto inner = card->input;
    // Input 2 reads 1.0 V, open, on its first two reads and 4.5 V after that. Every other channel
    // goes to the board model.
    card->input = [&](int ch, const FakeCard::Bus& bus) {
        if (ch == 2) return ++reads <= 2 ? 1.0 : 4.5;  // open twice, then closed
        return inner(ch, bus);
    };
    EXPECT_EQ(CheckDoorAndBoard(*fc), 1);
    // Each open read asks one question, so two open reads give two questions before the third read
    // finds the door closed.
    ASSERT_EQ(questions().size(), 2u) << texts();
    EXPECT_EQ(questions()[0].title, "Door is OPEN");
    EXPECT_EQ(questions()[0].text, "Please, CLOSE the door, or\rProgram CANNOT determine the type of board");
    EXPECT_EQ(questions()[0].details, "MB_OKCANCEL|MB_ICONWARNING");

    // A door that stays open: Cancel goes on with the board check.
    reads = -100;
    // With reads at -100 the door stays open for the next hundred or so reads. The queued Cancel
    // ends the asking after a single extra question, three in all, and the check still returns 1.
    fake.ui->answerMessage(IDCANCEL);
    EXPECT_EQ(CheckDoorAndBoard(*fc), 1);
    EXPECT_EQ(questions().size(), 3u);
}

class SystemKind : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // FindKindOfSystem runs here without CheckDoorAndBoard first, so the new-board flag is set
        // by hand.
        fc->NewBoard = true;
    }
    // A second PMT on input 3 that sees LED 6 and not LED 0, whatever PMT-1's
    // reference.
    void twoChannels(double led6 = 1.0) {
        pmt = [led6](const FakeCard::Bus& bus, int ch) {
            // Under LED 6, input 3 gives led6 and input 1 gives 2.0. With LED 6 off, input 3 gives
            // 0.002 and input 1 gives 0.01.
            if (ch == 3) return bus.led == 6 ? led6 : 0.002;
            return bus.led == 6 ? 2.0 : 0.01;
        };
    }
    // Nothing on input 3; input 1 steady.
    void oneChannel() {
        // Input 3 always reads 0, so only input 1 carries a signal.
        pmt = [](const FakeCard::Bus& bus, int ch) { return ch == 1 ? (bus.led == 6 ? 2.0 : 0.01) : 0.0; };
    }
};

TEST_F(SystemKind, BoardTypeDecidesFirst) {
    fc->BoardType = -1;
    // BoardType is read before anything is measured. A value of -1 passes through as not
    // determined, and 0 gives 0 without asking.
    EXPECT_EQ(FindKindOfSystem(*fc), -1);
    fc->BoardType = 0;
    EXPECT_EQ(FindKindOfSystem(*fc), 0);
    EXPECT_TRUE(questions().empty());
}

TEST_F(SystemKind, TwoChannelsAndOne) {
    twoChannels();
    EXPECT_EQ(FindKindOfSystem(*fc), 1);
    EXPECT_EQ(fc->ChannelNumber, 0);
    // Three waits of the 6 s settling delay give at least 18000 ms on the clock, which moves only
    // when waited on.
    EXPECT_FLOAT_EQ(fc->SettlingDelay, 6.0f);
    EXPECT_NEAR(fc->Vref1Test, 1.0, 1e-6);  // V + 0.1 left on PMT-1
    EXPECT_NEAR(card->bus.ao[1], 1.0, 1e-6);
    EXPECT_GE(fake.clock->sleptMs(), 18000);  // three settling waits

    oneChannel();
    // With nothing on input 3 the result is one channel, and the PMT-1 reference is written back
    // to 0.9 V.
    EXPECT_EQ(FindKindOfSystem(*fc), 0);
    EXPECT_EQ(fc->ChannelNumber, 0);
    EXPECT_NEAR(card->bus.ao[1], 0.9, 1e-6);  // back at V for the stability check
    EXPECT_TRUE(questions().empty()) << texts();

    // Input 1 that drifts between the two readings: two channels after all.
    int calls = 0;
    pmt = [&calls](const FakeCard::Bus& bus, int ch) {
        if (ch == 3) return 0.0;
        // The expression calls++/2 raises the factor every two reads. Reads 0 and 1 give 2.0 under
        // LED 6, and reads 2 and 3 give 2.4, so the two readings of input 1 differ.
        return (bus.led == 6 ? 2.0 : 0.5) * (1.0 + 0.2 * (calls++ / 2));
    };
    EXPECT_EQ(FindKindOfSystem(*fc), 1);
}

TEST_F(SystemKind, SecondReferenceThatDoesNotFollowIsNotDetermined) {
    twoChannels();
    auto inner = card->input;
    // Input 14 is the PMT-2 reference read back, which the model makes equal to ao[0]. Adding 20
    // mV means it no longer follows what is written, so the result is -1.
    card->input = [inner](int ch, const FakeCard::Bus& bus) { return ch == 14 ? bus.ao[0] + 0.02 : inner(ch, bus); };
    EXPECT_EQ(FindKindOfSystem(*fc), -1);
}

TEST_F(SystemKind, TooBrightRetryReachesTheFloor) {
    twoChannels(6.0);
    // The PMT-1 read-back sits 0.52 V under the written value. After Retry, lowering the gain runs
    // into the 300 mV floor that the second message names, and the check ends at -1.
    pmt1Error = -0.52;  // 0.9 V written reads back as 0.38 V
    fake.ui->answerMessage(IDRETRY);
    EXPECT_EQ(FindKindOfSystem(*fc), -1);
    ASSERT_EQ(questions().size(), 2u) << texts();
    EXPECT_EQ(questions()[0].title, "CANNOT determine kind of system");
    EXPECT_EQ(questions()[0].text,
              "Too bright signal, = 6.00\r\rCANCEL - leave this function (Kind of System will not be found)\r"
              "RETRY - DECREASE the gain(s) of PMT(s)");
    EXPECT_EQ(questions()[0].details, "MB_RETRYCANCEL|MB_ICONWARNING");
    EXPECT_EQ(questions()[1].text, "CANNOT reduce PMT V ref (gain) below 300 mV");
    EXPECT_EQ(questions()[1].title, "Lumetra Field Test");
    EXPECT_EQ(questions()[1].details, "MB_OK");
}

TEST_F(SystemKind, TooBrightRetryLowersTheReference) {
    int bright = 1;
    pmt = [&bright](const FakeCard::Bus& bus, int ch) {
        if (ch == 3) return bus.led == 6 ? (bright > 0 ? 5.0 : 1.0) : 0.002;
        return 0.0;
    };
    fake.ui->answerMessage(IDRETRY);
    auto inner = card->input;
    card->input = [&](int ch, const FakeCard::Bus& bus) {
        // The signal turns normal once a PMT-2 reference below 0.85 V has been read back, that is,
        // after the reference is lowered on Retry.
        if (ch == 14 && bus.ao[0] < 0.85) bright = 0;  // the lowered reference reached PMT-2
        return inner(ch, bus);
    };
    EXPECT_EQ(FindKindOfSystem(*fc), 1);
    EXPECT_EQ(questions().size(), 1u);
    // A single Retry lowered PMT-2 from 0.9 V to 0.8 V, and one question was asked.
    EXPECT_NEAR(card->bus.ao[0], 0.8, 1e-6);
    EXPECT_NEAR(card->bus.ao[1], 0.9, 1e-6);  // 0.8 + 0.1
}

TEST_F(SystemKind, TooSmallRetryWithAPlateAndCancel) {
    double led6 = 0.05;
    pmt = [&led6](const FakeCard::Bus& bus, int ch) {
        if (ch == 3) return bus.led == 6 ? led6 : 0.002;
        return 0.0;
    };
    fake.ui->answerMessage(IDRETRY);
    fake.ui->answerMessage(IDCANCEL);
    EXPECT_EQ(FindKindOfSystem(*fc), -1);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_EQ(questions()[0].text,
              "Too small signal, = 0.050\r\rCANCEL - leave this function (Kind of System will not be found)\r"
              "RETRY - Please, PUT some sample plate");
    // A too-small signal asks for a plate, and Retry measures again at the same reference. The
    // signal is still 0.05, so the second question is answered with Cancel.
    EXPECT_NEAR(card->bus.ao[1], 0.9, 1e-6);  // Retry keeps the reference

    // Retry after the plate went in goes on to a result.
    fake.ui->answerMessage(IDRETRY);
    int asked = 0;
    pmt = [&](const FakeCard::Bus& bus, int ch) {
        // Only the first read under LED 6 is 0.05. Every later one is 1.0, so a single Retry
        // reaches the result.
        if (ch == 3) return bus.led == 6 ? (asked++ < 1 ? 0.05 : 1.0) : 0.002;
        return 0.0;
    };
    EXPECT_EQ(FindKindOfSystem(*fc), 1);
    EXPECT_EQ(questions().size(), 3u);
}

class MaxCurrent : public BoardTest {
protected:
    // The sense voltage of cell 111 under stored-value control.
    void cell111(std::function<double()> v) {
        // The sense reads v() only for cell 111 with control bit 0 clear. Every other read gives
        // -5.0.
        senseAt = [v](const FakeCard::Bus& bus) { return bus.led == 111 && !(bus.control & 1) ? v() : -5.0; };
    }
};

TEST_F(MaxCurrent, BandsAndBoundaries) {
    struct Case {
        double v;
        int answer;  // 0: no question expected
        float limit;
    } cases[] = {
        {0.18, 0, 40}, {0.21, 0, 51}, {0.23, 0, 51}, {0.2699, 0, 51},
        {0.16, IDABORT, 40}, {0.27, IDIGNORE, 51}, {0.05, IDABORT, 40}, {-1.0, IDIGNORE, 51},
    };
    // Without a question, 0.18 V gives 40 mA, and 0.21 to 0.2699 V give 51 mA. For the other
    // voltages, Abort gives 40 mA and Ignore gives 51 mA, whatever the voltage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // Questions pile up across the cases, so each case counts only the ones it adds.
        const size_t before = questions().size();
        cell111([v = c.v] { return v; });
        if (c.answer) fake.ui->answerMessage(c.answer);
        EXPECT_EQ(CheckMaxLedCurrent(*fc), c.limit);
        EXPECT_EQ(questions().size(), before + (c.answer ? 1u : 0u));
        if (c.answer) {
            // LastStatus keeps the answer given to the question.
            EXPECT_EQ(fc->LastStatus, c.answer);
        }
    }
    // The first question comes from the 0.16 V case, the first case that asks.
    const kvui::Question q = questions()[0];
    EXPECT_EQ(q.title, "WRONG 'ENABLE' switch position or WRONG EEPROM data");
    EXPECT_EQ(q.text,
              "Controller board reads not correct Maximum (expect < 0.27V)\rof the LED current Voltage drop on "
              "sense resistor : 0.160 V\rRETRY - read it again\rABORT - 40 mA will be used as max LED current\r"
              "IGNORE - 51 mA will be used as max LED current");
    EXPECT_EQ(q.details, "MB_ABORTRETRYIGNORE|MB_ICONWARNING|MB_DEFBUTTON2");
}

TEST_F(MaxCurrent, RetryReadsAgain) {
    int reads = 0;
    cell111([&reads] { return reads++ == 0 ? 0.3 : 0.19; });
    fake.ui->answerMessage(IDRETRY);
    // The first read, 0.3 V, is out of range and asks a question. Retry reads again, and 0.19 V is
    // taken as 40 mA.
    EXPECT_EQ(CheckMaxLedCurrent(*fc), 40.0f);
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_EQ(reads, 2);
}

TEST_F(BoardTest, MeasureLedSignalLightsTheLedAtTheCurrentAndTurnsItOff) {
    int seenLed = -1, seenCode = -1;
    pmt = [&](const FakeCard::Bus& bus, int) {
        seenLed = bus.led;
        seenCode = bus.code;
        return 0.75;
    };
    EXPECT_FLOAT_EQ(MeasureLedSignal(*fc, 6, 15.0f, 3), 0.75f);
    EXPECT_EQ(seenLed, 6);
    // The callback records the bus as it is during the read, which shows LED 6 lit at the code for
    // 15 mA.
    EXPECT_EQ(seenCode, 75);  // 15 x 255 / 51 = 75
    // After the reading the LED is off again, and one acquisition is counted on channel 3.
    EXPECT_EQ(card->bus.led, 0);
    EXPECT_EQ(card->acquisitions[3], 1);

    card->failAcquire = -200;
    // A failed acquisition returns 0 and gives two messages: one for the start and one carrying
    // the error code.
    EXPECT_EQ(MeasureLedSignal(*fc, 6, 15.0f, 1), 0.0f);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_EQ(questions()[0].text, "Error starting synchronous data acquisition");
    EXPECT_EQ(questions()[1].text, "AI Acquisition error: -200");
}

}  // namespace
}  // namespace fieldcheck::test
