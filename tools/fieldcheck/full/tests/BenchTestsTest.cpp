// The DAC sweep, the test current, the continuous write and the crosstalk
// measurement on the simulated board.
#include "tools/fieldcheck/full/BenchTests.h"
#include "tools/fieldcheck/full/tests/SimRig.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"

#include <QLineEdit>

#include <vector>

namespace fieldcheck::test {
namespace {

class BenchTestsTest : public SimRig {
protected:
    // Records the currents the controller is given (through the DAC code).
    void record() {
        // The hook is copied by value, so the wrapper calls the previous conversion rather than
        // itself. It logs each code and returns it unchanged.
        auto linear = fc->hooks.CurrentToDacCode;
        fc->hooks.CurrentToDacCode = [this, linear](float& c) {
            const uint8_t code = linear(c);
            codes.push_back(code);
            return code;
        };
    }
    // bench is destroyed before SimRig's teardown, while the card and window it refers to still
    // exist.
    void TearDown() override {
        bench.reset();
        SimRig::TearDown();
    }
    std::vector<int> codes;
    std::unique_ptr<BenchTests> bench;
};

TEST_F(BenchTestsTest, DacSweepStartsAtTheLedCount) {
    for (int wells : {96, 48}) {
        SCOPED_TRACE(wells);
        START_SIM("board new\nlimit 40\nwells " + std::to_string(wells) + "\n", wells, true, 40);
        bench = std::make_unique<BenchTests>(*fc, *win);
        codes.clear();
        record();
        bench->testDAC();
        // Codes NumWells .. 255: 160 of them on 96 LEDs, 208 on 48.
        ASSERT_EQ(codes.size(), size_t(256 - wells));
        // The codes must rise by one from the LED count: with 96 LEDs, codes[0] is 96 and
        // codes[159] is 255.
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], wells + int(i));
    }
}

TEST_F(BenchTestsTest, DacSweepRepeatsUntilSwitchedOff) {
    START_SIM("board new\nlimit 40\n", 96, true, 40);
    bench = std::make_unique<BenchTests>(*fc, *win);
    record();
    int sweeps = 0;
    // The switch is turned off on the third repetition, so three full sweeps of 160 codes are
    // expected.
    bench->afterRepetition = [&] {
        if (++sweeps == 3) bench->cwTestDAC().setValue(false);
    };
    bench->cwTestDAC().setValue(true);
    bench->cwTestDAC_Changed();
    EXPECT_EQ(sweeps, 3);
    EXPECT_EQ(codes.size(), 3u * 160u);
}

TEST_F(BenchTestsTest, TestCurrentAllOrOneLed) {
    START_SIM("board new\nwells 48\n", 48);
    for (auto& led : fc->LedCurrent) led = {25.0f, 7.0f};
    fc->LedCurrent[0] = {1.0f, 1.0f};
    fc->ChannelNumber = 0;
    bench = std::make_unique<BenchTests>(*fc, *win);
    bench->cwTestDAC().setValue(true);
    bench->cwIndivCurrAdjEnable().setValue(false);
    bench->cwTestCurrent_Changed(12.0);
    EXPECT_FALSE(bench->cwTestDAC().value());
    EXPECT_TRUE(win->cwSoftwareControl->value());
    // Entry 0 and entries past the 48 LEDs keep their values, and only channel 0's column is set
    // to the test current.
    EXPECT_EQ(fc->LedCurrent[0][0], 1.0f);
    for (int n = 1; n <= 48; ++n) EXPECT_EQ(fc->LedCurrent[size_t(n)][0], 12.0f) << n;
    EXPECT_EQ(fc->LedCurrent[49][0], 25.0f);
    EXPECT_EQ(fc->LedCurrent[5][1], 7.0f);

    win->cwSelectLED->setValue(7);
    bench->cwIndivCurrAdjEnable().setValue(true);
    bench->cwTestCurrent_Changed(30.0);
    EXPECT_EQ(fc->LedCurrent[7][0], 30.0f);
    EXPECT_EQ(fc->LedCurrent[6][0], 12.0f);
    EXPECT_EQ(fc->LedCurrent[8][0], 12.0f);
    // The selected LED is number 7, held as index 6, while the graph cursor shows 7.
    EXPECT_EQ(win->SelectedLedIndex, 6);
    EXPECT_EQ(win->cwGraph->cursorX(), 7);
}

TEST_F(BenchTestsTest, ContinuousWriteStoresTheTestCurrent) {
    START_SIM("board new\nchannels 1\nwells 48\n", 48);
    bench = std::make_unique<BenchTests>(*fc, *win);
    win->cwSelectLED->setValue(9);
    win->cwTestCurrent->setValue(10.0);
    const float before = fc->LedCurrent[9][0];
    int writes = 0;
    bench->afterRepetition = [&] {
        if (++writes == 3) bench->cwContTestWrite().setValue(false);
    };
    bench->cwContTestWrite().setValue(true);
    bench->cwContTestWrite_Changed();
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(fc->LedCurrent[9][0], before);  // the table is not changed by the test
    // The stored currents read back: LED 9 at 10 mA (code 50 of 51 mA), its
    // neighbours as the fresh board holds them (about 25 mA).
    fc->CurrentSlope = 220;
    fc->CurrentOffset = 0;
    win->Read_current_from_eprom();
    EXPECT_NEAR(fc->LedCurrent[9][0], 10.0f, 0.25f);
    EXPECT_NEAR(fc->LedCurrent[8][0], 25.0f, 0.5f);
}

TEST_F(BenchTestsTest, CrosstalkOnAZebraPlate) {
    struct Case {
        std::string config;
        int wells;
        const char* ratio;
        int worst;
    };
    // Odd columns 1.0 V, even columns 0.2 V, no dark level: 0.2 / 1.0; the
    // first empty well is well 2. The plate reads the same rotated: a tie
    // reports the first position.
    const Case cases[] = {{"tray zebra\n", 96, "0.2", 2}, {"tray zebra\nwells 48\n", 48, "0.2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wells);
        // A fresh recorder for each case means questions() holds only that case's three questions,
        // the third being the result.
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        START_SIM("board new\nchannels 1\n" + c.config, c.wells);
        bench = std::make_unique<BenchTests>(*fc, *win);
        bench->CrossTalkMeasurement();
        EXPECT_EQ(bench->reportedPosition(), 0);
        EXPECT_NEAR(bench->crosstalk()[0].CrossTalk, 0.2f, 1e-4);
        EXPECT_NEAR(bench->crosstalk()[0].SamplesAvg, 1.0f, 1e-3);
        EXPECT_EQ(bench->crosstalk()[0].WorstWell, c.worst);
        const auto q = op->questions();
        ASSERT_EQ(q.size(), 3u) << texts();
        EXPECT_EQ(q[2].title, "Cross talk measurement - RESULT");
        EXPECT_EQ(q[2].text, std::string("The LED # 2 have the maximum cross talk of\r") + c.ratio +
                                 " in the FIRST Position");
        EXPECT_EQ(win->txtMax_Min->text().toStdString(), c.ratio);
        EXPECT_EQ(win->measAvg->text().toStdString(), "1.0000");
        EXPECT_EQ(win->measError->text().toStdString(), "0.2000");
        EXPECT_EQ(win->measSNR->text().toStdString(), "# 2");
    }
}

TEST_F(BenchTestsTest, CrosstalkWithoutLightIsUndefined) {
    // Every reading 0.3 V: the sample mean equals the offset.
    START_SIM("board new\nchannels 1\nai 1 0.3\n");
    bench = std::make_unique<BenchTests>(*fc, *win);
    bench->CrossTalkMeasurement();
    // With no light above the offset, the ratio cannot be computed, so the value text reads
    // "undefined".
    EXPECT_FALSE(bench->crosstalk()[0].defined);
    EXPECT_EQ(win->txtMax_Min->text().toStdString(), "undefined");
    const auto q = op->questions();
    ASSERT_EQ(q.size(), 3u) << texts();
    EXPECT_EQ(q[2].text, "The LED # 2 have the maximum cross talk of\rundefined in the FIRST Position");
}

TEST(CrosstalkText, ScientificAtTheEnds) {
    // Values of 0.01 and 100 are written in scientific form, while values just inside them are
    // written with four decimals.
    EXPECT_EQ(crosstalkValueText(0.01f), "1.00E-02");
    EXPECT_EQ(crosstalkValueText(100.0f), "1.00E+02");
    EXPECT_EQ(crosstalkValueText(0.0101f), "0.0101");
    EXPECT_EQ(crosstalkValueText(99.99f), "99.9900");
}

}  // namespace
}  // namespace fieldcheck::test
