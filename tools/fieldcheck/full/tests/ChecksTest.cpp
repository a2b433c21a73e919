// The optics checks: the indexed reference run on a scripted card (the
// voltages chosen per index), the photodiode and channel checks on the
// simulated controller board.
#include "tools/fieldcheck/full/Checks.h"
#include "tools/fieldcheck/full/tests/SimRig.h"

#include "tools/fieldcheck/diag/tests/FakeCard.h"

#include <functional>
#include <vector>

namespace fieldcheck::test {
namespace {

using Checks = SimRig;

// An old board whose PMT-1 reference reads v(pass, index) (pass counts the
// index runs from 0).
struct IndexRun {
    std::function<double(int pass, int index)> v;
    std::unique_ptr<FieldCheck> fc;
    IndexRun(std::function<double(int, int)> f) : v(std::move(f)) {
        auto card = std::make_unique<testing::FakeCard>();
        card->samples = [this](int channel, int points, int k) {
            const double x = channel == 4 ? v(k / 128, k % 128) : 0.0;
            return std::vector<double>(size_t(std::max(points, 1)), x);
        };
        fc = std::make_unique<FieldCheck>(std::move(card));
        fc->NewBoard = false;
    }
};

// 5 mV a step from 1.0 V, with the step into index 64 replaced.
double falling(int i, double step64) { return i < 64 ? 1.0 - 0.005 * i : 1.0 - 0.005 * 63 + step64 - 0.005 * (i - 64); }

TEST_F(Checks, IndexRunBoundaries) {
    struct Case {
        const char* name;
        double step64;   // V(64) - V(63)
        int answer;      // to the question, if one is asked
        int16_t result;
        const char* title;  // of the question ("" none)
        const char* error;  // last_error begins with
    };
    const Case cases[] = {
        // 0.685f - 0.66f = 0.024999976 in single precision: not above 25 mV.
        {"fall of 25 mV", -0.025, 0, 0, "", " No errors when setting Reference voltage for PMT "},
        {"rise of 3 mV", +0.003, 0, 0, "", " No errors"},
        {"rise of 6 mV, Ignore", +0.006, kvui::IDIGNORE, 1, "Voltage value should drop with the index increasing",
         "Indexed ref. voltage is slightly non-monotonic: Vref(63) = 0.6850; Vref(64) = 0.6910"},
        {"rise of 6 mV, Abort", +0.006, kvui::IDABORT, 1, "Voltage value should drop with the index increasing",
         "Indexed ref. voltage is slightly non-monotonic"},
        {"rise of 30 mV, Cancel", +0.030, kvui::IDCANCEL, -1, "Voltage value jumps too much with the index increasing",
         "Indexed ref. voltage is grously non-monotonic: Vref(63) = 0.6850; Vref(64) = 0.7150"},
        {"drop of 30 mV, Cancel", -0.030, kvui::IDCANCEL, -1,
         "Voltage value jumps (drops) too much with the index increasing",
         "Too big jump down: Vref(63) = 0.6850; Vref(64) = 0.6550"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        if (*c.title) op->answerMessage(c.answer, c.title);
        IndexRun run([&](int, int i) { return falling(i, c.step64); });
        TestBoard b;
        int32_t index = 0;
        int16_t result = 99;
        analyze_index(*run.fc, b, index, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(b.last_error.rfind(c.error, 0), 0u) << b.last_error;
        const auto q = op->questions();
        ASSERT_EQ(q.size(), *c.title ? 1u : 0u) << texts();
        if (!q.empty()) {
            EXPECT_EQ(q[0].title, c.title);
            EXPECT_EQ(q[0].text.rfind("Vref(63) = 0.6850\rVref(64) = ", 0), 0u) << q[0].text;
        }
        // The live row shows the last index read.
        EXPECT_EQ(b.row(RowPmt1Ref).text.rfind("V(127)=", 0), 0u);
    }
}

TEST_F(Checks, IndexRunRetryReadsAgain) {
    // The first run drops 30 mV at index 64; the run read again is smooth.
    op->answerMessage(kvui::IDRETRY, "Voltage value jumps (drops)*");
    IndexRun run([](int pass, int i) { return falling(i, pass == 0 ? -0.030 : -0.005); });
    TestBoard b;
    int32_t index = 0;
    int16_t result = 99;
    analyze_index(*run.fc, b, index, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<testing::FakeCard&>(run.fc->card()).reads[4], 256);
}

TEST_F(Checks, IndexRunFirstReadingShowsEmptyNumber) {
    IndexRun run([](int, int i) { return falling(i, -0.005); });
    std::vector<std::string> shown;
    struct Spy : BoardView {
        TestBoard* b;
        std::vector<std::string>* out;
        void rowChanged(int row) override {
            if (row == RowPmt1Ref) out->push_back(b->row(row).text);
        }
    } spy;
    TestBoard b;
    spy.b = &b;
    spy.out = &shown;
    b.setView(&spy);
    int32_t index = 0;
    int16_t result = 0;
    analyze_index(*run.fc, b, index, result);
    ASSERT_EQ(shown.size(), 128u);
    EXPECT_EQ(shown[0], "V()=1.000 V");
    EXPECT_EQ(shown[1], "V(1)=0.995 V");
}

TEST_F(Checks, PhotodiodeHealthyBoard) {
    START_SIM("board new\nlimit 51\n");
    bool result = false;
    PhdOutcome out;
    check_phd(*fc, board, result, &out);
    EXPECT_TRUE(result) << texts();
    EXPECT_TRUE(out.comparatorOk);
    EXPECT_FALSE(out.hardwareError);
    // 25 mA of 51: the board's dark level 0.02 V + 25 / 51 x 2 V = 1.000392 V
    // at every LED, read in steps of 1/6400 V (0-10 V range): 6403 / 6400 =
    // 1.00047 V. The minimum in entry 0 (the copy of LED 1) is reported as
    // LED 1.
    EXPECT_EQ(board.last_error, "The minimum RAW photo diode signal is 1.0005 V from LED #1");
    // The comparator reads 4.5 V at every lit LED.
    EXPECT_EQ(board.TtlNote, "The minimum TTL photo diode signal is 4.5000 V from LED #1");
    EXPECT_TRUE(op->questions().empty()) << texts();
}

TEST_F(Checks, PhotodiodeFaults) {
    struct Case {
        const char* name;
        std::string config;
        int wells;
        bool result;
        const char* title;  // the question cancelled ("" none)
        const char* error;
    };
    const Case cases[] = {
        // LED 1 gives a fifth: 0.02 + 0.2 x 0.9804 = 0.2161 V.
        {"weak LED", "fault weak-led\n", 96, false, "Photo diode signal is below threshold of .3 V",
         "Photodiode signal from LED #1 = .216 V"},
        {"light leak", "ai 7 0.06\n", 96, false, "LEDs are OFF, but photo diode signal is above threshold of 0.050 V",
         "Photo diode signal when LEDs are OFF is = 0.060 V"},
        {"dark reading at the limit", "ai 7 0.05\n", 96, false, "Photo diode signal is below threshold of .3 V",
         "Photodiode signal from LED #1 = .050 V"},
        // A 48-well detector is judged on its 48 LEDs.
        {"48 wells", "wells 48\n", 48, true, "", "The minimum RAW photo diode signal is 1.0005 V from LED #1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        START_SIM("board new\n" + c.config, c.wells);
        if (*c.title) op->answerMessage(kvui::IDCANCEL, c.title);
        TestBoard b;
        bool result = !c.result;
        check_phd(*fc, b, result);
        EXPECT_EQ(result, c.result) << texts();
        EXPECT_EQ(b.last_error, c.error);
        EXPECT_EQ(op->questions().size(), *c.title ? 1u : 0u) << texts();
    }
}

TEST_F(Checks, PhotodiodeHardwareErrorFails) {
    START_SIM("board new\nfail DAQ_Op after 5\n");
    bool result = true;
    PhdOutcome out;
    check_phd(*fc, board, result, &out);
    EXPECT_FALSE(result);
    EXPECT_TRUE(out.hardwareError);
    EXPECT_TRUE(asked("AI Sync Acquisition error: ")) << texts();
}

TEST_F(Checks, ComparatorRepeatsAreBounded) {
    // The comparator reads 0 V at every LED (out of range).
    START_SIM("board new\nai 15 0\n");
    bool result = false;
    PhdOutcome out;
    check_phd(*fc, board, result, &out);
    EXPECT_TRUE(result);
    EXPECT_FALSE(out.comparatorOk);
    EXPECT_EQ(out.comparatorRepeats, kComparatorRepeats);
    EXPECT_EQ(board.TtlNote.rfind("The minimum TTL photo diode signal is 0.0000 V from LED #1", 0), 0u);
}

TEST_F(Checks, ChannelSignalHealthy) {
    START_SIM("board new\ntray empty\n");
    fc->SystemKind = 1;
    for (int16_t ch : {0, 1}) {
        int16_t r = 99;
        check_channel_signal(*fc, board, *win, ch, r);
        EXPECT_EQ(r, 0) << texts();
        EXPECT_EQ(fc->ChannelNumber, ch);
        // The empty tray gives 10 mV at 25 mA behind either PMT.
        EXPECT_EQ(board.last_error, "Channel " + std::to_string(ch + 1) + " minimum signal is 0.0100 V from well #1");
    }
    EXPECT_EQ(win->selectedPlot(), 1);
    EXPECT_TRUE(op->questions().empty()) << texts();
}

TEST_F(Checks, ChannelSignalLowWells) {
    struct Case {
        const char* name;
        std::string config;
        int16_t channel;
        int answersOk;  // rescans before Cancel
        int16_t result;
        const char* title;
        const char* error;
    };
    const Case cases[] = {
        {"one dark well, ignored", "signal 0 A5 0\n", 0, 0, 1,
         "Channel 1 signals from some wells are below threshold of 0.005 V",
         "Channel 1 signal from Well #5 = 0.000 V is too low"},
        {"one dark well, scanned again", "signal 0 B1 0.001\n", 0, 1, 1,
         "Channel 1 signals from some wells are below threshold of 0.005 V",
         "Channel 1 signal from Well #13 = 0.001 V is too low"},
        {"dead channel 2", "fault dead-channel-2\n", 1, 0, -1,
         "Channel 2 signals from ALL wells are below threshold of 0.005 V",
         "Channel 2 signals from all wells are below 0.005 V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        START_SIM("board new\n" + c.config);
        fc->SystemKind = 1;
        for (int i = 0; i < c.answersOk; ++i) op->answerMessage(kvui::IDOK, c.title);
        op->answerMessage(kvui::IDCANCEL, c.title);
        TestBoard b;
        int16_t r = 99;
        check_channel_signal(*fc, b, *win, c.channel, r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(b.last_error, c.error);
        EXPECT_EQ(op->questions().size(), size_t(c.answersOk + 1)) << texts();
    }
}

TEST_F(Checks, ChannelSignalOn48Wells) {
    // Only the detector's 48 wells are judged.
    START_SIM("board new\nwells 48\ntray empty\n", 48);
    int16_t r = 99;
    check_channel_signal(*fc, board, *win, 0, r);
    EXPECT_EQ(r, 0) << texts();
    EXPECT_TRUE(op->questions().empty()) << texts();
}

TEST_F(Checks, ChannelSignalScanThatDidNotRun) {
    START_SIM("board new\ntray empty\n");
    fc->ScanSignal[5][0] = 0.7f;
    fc->SystemInitialized = false;  // the scan does nothing
    int16_t r = 99;
    check_channel_signal(*fc, board, *win, 0, r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(board.last_error, "Channel 1 scan did not run");
    EXPECT_EQ(fc->ScanSignal[5][0], 0.7f);  // the earlier values stay
    EXPECT_TRUE(op->questions().empty()) << texts();
}

}  // namespace
}  // namespace fieldcheck::test
