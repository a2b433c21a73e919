// The gain auto-set on the simulated board: the plate's signal follows the
// PMT-1 reference as (reference / 0.9)^4 ("pmt-gain 4").
#include "tools/fieldcheck/full/GainAutoSet.h"
#include "tools/fieldcheck/full/tests/SimRig.h"

#include <QLabel>

namespace fieldcheck::test {
namespace {

using GainAutoSet = SimRig;

TEST_F(GainAutoSet, ReachesTheTargetInFiveScans) {
    // Every well 3.0 V at 0.9 V: the target 4.1 V needs
    // 0.9 x (4.1 / 3)^(1/4) = 0.9726 V; within 4 % (3.936 V) from 0.9632 V.
    START_SIM("board new\nchannels 1\nwells 48\npmt-gain 4\nsignal 0 * 3.0\n", 48);
    fc->PMTVref[0] = 0.96f;
    win->cwAdjustVref->setValue(true);
    cwAdjustVref_Click(*fc, *win);
    EXPECT_FALSE(win->cwAdjustVref->value());
    EXPECT_FALSE(win->ScanOn);
    ASSERT_EQ(op->questions().size(), 1u) << texts();
    EXPECT_EQ(op->questions()[0].title, "PMT GAIN adjustment");
    EXPECT_EQ(op->questions()[0].text, "Please, put calibration plate");
    // 0.96 V: 3.0 x (0.96 / 0.9)^4 = 3.883 V, 5.3 % low: +2 mV; 0.962 V:
    // 3.916 V, 4.5 % low: +2 mV; 0.964 V: 3.948 V, 3.7 %: in tolerance.
    EXPECT_NEAR(fc->PMTVref[0], 0.964f, 1e-4);
    EXPECT_NEAR(std::fabs(win->OneWellMax - 4.1f) / 4.1f, 0.037, 0.004);
    EXPECT_EQ(win->lblCurrentScan->text(), "5");
    EXPECT_EQ(win->lblDisplayInfo->text(), "PMT GAIN has been adjusted successfully to 964 mV");
    EXPECT_NEAR(win->cwSlide1->value(), 0.964, 1e-3);
}

TEST_F(GainAutoSet, LowerAndUpperLimits) {
    struct Case {
        const char* name;
        const char* config;
        float start;
        const char* title;
        int answer;
        float end;
    };
    const Case cases[] = {
        // Too bright at any reference (the input saturates at 5.12 V):
        // 20 mV down a scan: 0.32f - 0.02f is 0.29999998 in single
        // precision, already below 0.3 V.
        {"lower, Abort", "signal 0 * 9.0\n", 0.32f, "Required PMT Vref (GAIN)is less than 300 mV", kvui::IDABORT,
         0.3f},
        // Too dim: 0.98 -> 1.00 -> 1.02 V; Abort leaves 1.0 V.
        {"upper, Abort", "signal 0 * 1.0\n", 0.98f, "Required PMT Vref (GAIN)is bigger than 1000 mV", kvui::IDABORT,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op = std::make_shared<Operator>();
        kvui::SeamSet s;
        s.messageBoxes = op;
        kvui::installSeams(s);
        START_SIM(std::string("board new\nchannels 1\nwells 48\n") + c.config, 48);
        fc->PMTVref[0] = c.start;
        op->answerMessage(c.answer, c.title);
        win->cwAdjustVref->setValue(true);
        float target = 4.1f;
        adjust_Vref(*fc, *win, target);
        EXPECT_FALSE(win->cwAdjustVref->value());
        EXPECT_FALSE(win->ScanOn);
        EXPECT_NEAR(fc->PMTVref[0], c.end, 1e-4);
        ASSERT_EQ(op->questions().size(), 1u) << texts();
        EXPECT_EQ(op->questions()[0].title, c.title);
        EXPECT_EQ(op->questions()[0].text.rfind("Required PMT V reference (GAIN) = ", 0), 0u);
    }
}

TEST_F(GainAutoSet, IgnoredLowerLimitFallsToZeroNeverBelow) {
    // Too bright: 30 mV -> 10 mV (Ignore) -> -10 mV (Ignore: the negative
    // notice, 0 V) -> -20 mV (Abort: left at 0 V, not negative).
    START_SIM("board new\nchannels 1\nwells 48\nsignal 0 * 9.0\n", 48);
    fc->PMTVref[0] = 0.03f;
    const char* lower = "Required PMT Vref (GAIN)is less than 300 mV";
    op->answerMessage(kvui::IDIGNORE, lower);
    op->answerMessage(kvui::IDIGNORE, lower);
    op->answerMessage(kvui::IDABORT, lower);
    win->cwAdjustVref->setValue(true);
    float target = 4.1f;
    adjust_Vref(*fc, *win, target);
    const auto q = op->questions();
    ASSERT_EQ(q.size(), 4u) << texts();
    EXPECT_EQ(q[2].title, "Negative PMT V ref detected when adjusting GAIN for channel # 1");
    EXPECT_EQ(q[2].text, "PMT Vref became negative = -1.00E-02\rPossible bad PMT, its GAIN has been set to 0 mV");
    EXPECT_EQ(fc->PMTVref[0], 0.0f);
    EXPECT_FALSE(win->cwAdjustVref->value());
}

TEST_F(GainAutoSet, Targets) {
    START_SIM("board new\n");
    fc->SystemKind = 0;
    EXPECT_FLOAT_EQ(gainTarget(*fc), 4.1f);
    fc->SystemKind = 1;
    fc->ChannelNumber = 0;
    EXPECT_FLOAT_EQ(gainTarget(*fc), 2.1f);
    fc->ChannelNumber = 1;
    EXPECT_FLOAT_EQ(gainTarget(*fc), 3.1f);
}

}  // namespace
}  // namespace fieldcheck::test
