// The LED current matrix on the simulated board (noise off): levelling a
// calibration plate, the over-limit question, and the matrix stored in the
// controller's current memory and read back.
#include "tools/fieldcheck/full/LedMatrix.h"
#include "tools/fieldcheck/full/tests/SimRig.h"

#include <QLabel>

#include <numeric>

namespace fieldcheck::test {
namespace {

class LedMatrixTest : public SimRig {
protected:
    // The board's switches are right (the current table's check passes).
    bool start(const std::string& config, int wells = 96, bool newBoard = true, double limit = 51) {
        if (!SimRig::start(config, wells, newBoard, limit)) return false;
        fc->hooks.CheckBoardSwitches = [] { return 220.0f; };
        return true;
    }
    // Runs one adjustment of `passes` passes on one plate, answering No to
    // more plates and to the gain adjustment.
    void level(int passes) {
        matrix = std::make_unique<LedMatrix>(*fc, *win);
        matrix->afterPass = [this, passes](int pass) {
            if (pass >= passes) matrix->cwGetLEDMatrix().setValue(false);
        };
        op->answerMessage(kvui::IDNO, "Multi plate averaging");
        op->answerMessage(kvui::IDNO, "Automatic GAIN Adjustment Process");
        matrix->cwGetLEDMatrix().setValue(true);
        matrix->cwGetLEDMatrix_Click();
    }
    void TearDown() override {
        matrix.reset();
        SimRig::TearDown();
    }
    std::unique_ptr<LedMatrix> matrix;
};

TEST_F(LedMatrixTest, LevellingFlattensTheNextScan) {
    // The rotated plate: 0.5 + 0.01 x (48 - well) V at 25 mA, 0.5 to 0.97 V.
    START_SIM("board new\nchannels 1\nwells 48\ntray rotated\n", 48);
    level(2);
    EXPECT_EQ(matrix->passCount(), 2);
    EXPECT_FALSE(matrix->running());
    EXPECT_EQ(win->PlateCount, 1);
    // The second scan ran on the currents of the first pass.
    float lo = 1e9f, hi = 0, sum = 0;
    for (int w = 1; w <= 48; ++w) {
        lo = std::min(lo, fc->ScanSignal[size_t(w)][0]);
        hi = std::max(hi, fc->ScanSignal[size_t(w)][0]);
        sum += fc->ScanSignal[size_t(w)][0];
    }
    const float mean = sum / 48;
    EXPECT_LT((hi - lo) / mean, 0.02f) << lo << " .. " << hi;
    // The dim well 48 needs the most current: 25 x mean / 0.5.
    EXPECT_GT(fc->LedCurrent[48][0], fc->LedCurrent[1][0]);
    EXPECT_EQ(op->questions().size(), 2u) << texts();
}

TEST_F(LedMatrixTest, CurrentsAboveTheLimit) {
    // 46 wells at 1.0 V, well 1 at 0.405465 V and well 2 at 0.304099 V: the
    // mean m = 46 / (48 - 25/60 - 25/80) = 0.973116 V asks 25 m / s =
    // 60 mA of LED 1, 80 mA of LED 2 and 24.33 mA of the others.
    struct Case {
        const char* name;
        int answer;
        float led1, led2, led3;
    };
    const Case cases[] = {
        {"Retry scales every LED by 40 / 80", kvui::IDRETRY, 30.0f, 40.0f, 12.164f},
        {"Ignore limits the two", kvui::IDIGNORE, 40.0f, 40.0f, 24.328f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        START_SIM("board new\nlimit 40\nchannels 1\nwells 48\nsignal 0 * 1.0\nsignal 0 A1 0.405465\n"
                      "signal 0 A2 0.304099\n",
                      48, true, 40);
        op->answerMessage(c.answer, "CANNOT increase current*");
        level(1);
        EXPECT_NEAR(fc->LedCurrent[1][0], c.led1, 0.25f);
        EXPECT_NEAR(fc->LedCurrent[2][0], c.led2, 0.25f);
        EXPECT_NEAR(fc->LedCurrent[3][0], c.led3, 0.25f);
        const auto q = op->questions();
        ASSERT_EQ(q.size(), 3u) << texts();
        EXPECT_EQ(q[0].title, "CANNOT increase current > 40 mA for LED #1");
        EXPECT_EQ(q[0].text.rfind("Required current = 60.", 0), 0u) << q[0].text;
    }
}

TEST_F(LedMatrixTest, AbortEndsTheRunAndStartsOverFromPlateOne) {
    START_SIM("board new\nlimit 40\nchannels 1\nwells 48\nsignal 0 * 1.0\nsignal 0 A1 0.3\n", 48, true, 40);
    win->PlateCount = 1;
    op->answerMessage(kvui::IDABORT, "CANNOT increase current*");
    matrix = std::make_unique<LedMatrix>(*fc, *win);
    matrix->cwGetLEDMatrix().setValue(true);
    matrix->cwGetLEDMatrix_Click();
    EXPECT_FALSE(matrix->cwGetLEDMatrix().value());
    EXPECT_EQ(win->PlateCount, 1);
    EXPECT_EQ(op->questions().size(), 1u) << texts();
    EXPECT_TRUE(win->cwSoftwareControl->isEnabled());
}

TEST_F(LedMatrixTest, NoSecondRunInsideARunningOne) {
    START_SIM("board new\nchannels 1\nwells 48\ntray calibration\n", 48);
    int nested = 0;
    matrix = std::make_unique<LedMatrix>(*fc, *win);
    matrix->afterPass = [&](int pass) {
        // The operator switches it off and on again: no second run.
        matrix->cwGetLEDMatrix().setValue(true);
        matrix->cwGetLEDMatrix_Click();
        ++nested;
        if (pass >= 2) matrix->cwGetLEDMatrix().setValue(false);
    };
    op->answerMessage(kvui::IDNO, "Multi plate averaging");
    op->answerMessage(kvui::IDNO, "Automatic GAIN Adjustment Process");
    matrix->cwGetLEDMatrix().setValue(true);
    matrix->cwGetLEDMatrix_Click();
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(matrix->passCount(), 2);
    EXPECT_EQ(op->questions().size(), 2u) << texts();
}

TEST_F(LedMatrixTest, TwoPlatesAreAveraged) {
    // Plate 1 is even (1.0 V at 25 mA: every LED keeps 25 mA); plate 2 is
    // the rotated plate, 0.5 + 0.01 x (48 - n) V with the mean 0.735 V, which
    // asks 0.735 x 25 / s mA: LED 48 36.75 mA, LED 1 18.943 mA. The matrix is
    // the mean of the two plates' last passes.
    START_SIM("board new\nchannels 1\nwells 48\ntray calibration\n", 48);
    op->onShow = [this](const kvui::MessageBoxRequest& r) {
        if (r.text.rfind("You can change plate now", 0) == 0) {
            base = "board new\nchannels 1\nwells 48\ntray rotated\n";
            writeConfig();
        }
    };
    op->answerMessage(kvui::IDYES, "Multi plate averaging");
    op->answerMessage(kvui::IDNO, "Multi plate averaging");
    op->answerMessage(kvui::IDNO, "Automatic GAIN Adjustment Process");
    matrix = std::make_unique<LedMatrix>(*fc, *win);
    matrix->afterPass = [this](int) { matrix->cwGetLEDMatrix().setValue(false); };
    const int64_t before = fake.clock->monotonicMs();
    matrix->cwGetLEDMatrix().setValue(true);
    matrix->cwGetLEDMatrix_Click();
    EXPECT_NEAR(fc->LedCurrent[48][0], (25.0f + 36.75f) / 2, 0.1f);
    EXPECT_NEAR(fc->LedCurrent[1][0], (25.0f + 18.943f) / 2, 0.1f);
    EXPECT_EQ(win->PlateCount, 1);
    EXPECT_FALSE(fc->PMTOff);
    // The plate change waits more than 15 s on the steady clock.
    EXPECT_GT(fake.clock->monotonicMs() - before, 15000);
    EXPECT_EQ(win->lblDisplayInfo->text().toStdString().rfind("Calibration plate(s) used : 2", 0), 0u);
    EXPECT_EQ(op->questions().size(), 4u) << texts();
}

TEST_F(LedMatrixTest, WrittenMatrixReadsBack) {
    START_SIM("board new\nchannels 1\nwells 48\n", 48);
    for (int n = 1; n <= 48; ++n) fc->LedCurrent[size_t(n)][0] = 10.0f + 0.5f * float(n);
    fc->PMTVref[0] = 0.6f;      // byte 150
    fc->CurrentSlope = 218;     // byte 218
    fc->CurrentOffset = 0.05f;  // byte 132
    matrix = std::make_unique<LedMatrix>(*fc, *win);
    matrix->WriteLed_Current();
    EXPECT_EQ(win->lblDisplayInfo->text(), "Data saved OK: 127");
    EXPECT_FALSE(win->cwSoftwareControl->value());

    for (auto& led : fc->LedCurrent) led = {0, 0};
    fc->PMTVref = {0, 0};
    fc->CurrentSlope = 220;  // the board's sense: 1/220 V per mA
    fc->CurrentOffset = 0;
    win->Read_current_from_eprom();
    EXPECT_FLOAT_EQ(fc->CurrentSlope, 218);
    EXPECT_NEAR(fc->CurrentOffset, 0.05f, 1e-6);
    EXPECT_NEAR(fc->PMTVref[0], 0.6f, 1e-6);
    // Stored as DAC codes of 51/255 = 0.2 mA.
    for (int n = 1; n <= 48; ++n) EXPECT_NEAR(fc->LedCurrent[size_t(n)][0], 10.0f + 0.5f * float(n), 0.25f) << n;
}

}  // namespace
}  // namespace fieldcheck::test
