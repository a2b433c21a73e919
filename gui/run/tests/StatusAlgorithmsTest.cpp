#include "gui/run/StatusAlgorithms.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvstatus;

namespace {

HXCStat sample(float time, float block, float calc, float lid) {
    HXCStat s;
    s.programTime = time;
    s.blockTemp = block;
    s.sampleTemp = calc;
    s.lidTemp = lid;
    return s;
}

}  // namespace

// The status view's rules, one case per row.
TEST(StatusViewRules, EdgeCases) {
    // A plate whose wells use B before A lists A, B.
    EXPECT_EQ(sortedDyeList({"B", "A"}), (std::vector<std::string>{"A", "B"}));
    // Byte order: upper case before lower case, a shorter prefix first.
    EXPECT_EQ(sortedDyeList({"fam", "ROX", "FAM", "FA"}), (std::vector<std::string>{"FA", "FAM", "ROX", "fam"}));
    // Contents only for the second of three dyes: -1, 0, -1.
    EXPECT_EQ(dyeSlots({false, true, false}), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(dyeSlots({true, false, true}), (std::vector<int>{0, -1, 1}));
    // "fixed_well_sections" on a two-dye plate, four channels: 4; without it 2;
    // never below 1.
    EXPECT_EQ(sectionCount(true, 4, 2), 4);
    EXPECT_EQ(sectionCount(false, 4, 2), 2);
    EXPECT_EQ(sectionCount(false, 4, 0), 1);
    EXPECT_EQ(sectionCount(true, 0, 3), 1);
    // The constant lid at 105.0 with shut-off 30.5: 105 and 30.
    EXPECT_EQ(controlText(0, 1, 105.0f, 30.5f),
              "Temperature Control: Sample Calculation \\par Lid Control: Constant 105C; Shutoff < 30C \\par ");
    EXPECT_EQ(controlText(1, 2, 10.9f, 29.99f),
              "Temperature Control: Block Calculation \\par Lid Control: Tracking 10C; Shutoff < 29C \\par ");
    EXPECT_EQ(controlText(1, 0, 105.0f, 30.0f), "Temperature Control: Block Calculation \\par Lid Control: Off \\par ");
    EXPECT_EQ(controlText(0, 7, 105.0f, 30.0f), "Temperature Control: Sample Calculation \\par Lid Control: Off \\par ");
    // The sample grid's texts.
    EXPECT_STREQ(contentsText(0), "Empty");
    EXPECT_STREQ(contentsText(1), "Blank");
    EXPECT_STREQ(contentsText(2), "Sample");
    EXPECT_STREQ(contentsText(3), "Standard");
    EXPECT_STREQ(contentsText(4), "Unknown");  // the passive reference
    EXPECT_STREQ(contentsText(-1), "Unknown");
    EXPECT_EQ(wellLabel(0, 12), "A1");
    EXPECT_EQ(wellLabel(13, 12), "B2");
    EXPECT_EQ(wellLabel(95, 12), "H12");
    EXPECT_EQ(wellOfLabel("H12", 12), 95);
    EXPECT_EQ(wellOfLabel("B2", 12), 13);
    EXPECT_EQ(wellOfLabel("", 12), -1);
    // Curve keys: well first; an empty key is (-1, -1).
    int well = 0, dye = 0;
    parseCurveKey("17-1", well, dye);
    EXPECT_EQ(well, 17);
    EXPECT_EQ(dye, 1);
    parseCurveKey("", well, dye);
    EXPECT_EQ(well, -1);
    EXPECT_EQ(dye, -1);
    EXPECT_EQ(curveKey(17, 1), "17-1");
}

TEST(StatusGraphRules, TemperatureInterpolation) {
    struct Case {
        const char* what;
        std::vector<HXCStat> samples;
        std::vector<TemperaturePoint> expected;
    };
    // Block from 50 to 75 between 0.0 and 2.5 s: 10 degrees a second; calc
    // from 40 to 65; lid 100 to 105 (2 a second); then to 80 / 70 / 106 at 3.0 s.
    const std::vector<Case> cases = {
        {"0.0, 2.5 and 3.0 plot seconds 0 to 3, 1 and 2 on the straight line",
         {sample(0.0f, 50, 40, 100), sample(2.5f, 75, 65, 105), sample(3.0f, 80, 70, 106)},
         {{0, 50, 40, 100}, {1, 60, 50, 102}, {2, 70, 60, 104}, {3, 80, 70, 106}}},
        {"a first sample at 0.0 gives second 0", {sample(0.0f, 20, 21, 22)}, {{0, 20, 21, 22}}},
        {"equal times add nothing for the second sample",
         {sample(0.0f, 20, 21, 22), sample(0.0f, 90, 91, 92)},
         {{0, 20, 21, 22}}},
        {"a first sample at 1.5 s plots 0 and 1 at its own temperatures",
         {sample(1.5f, 30, 31, 32)},
         {{0, 30, 31, 32}, {1, 30, 31, 32}}},
        {"a sample going back in time adds nothing",
         {sample(0.0f, 20, 20, 20), sample(2.0f, 40, 40, 40), sample(1.0f, 0, 0, 0), sample(3.0f, 10, 10, 10)},
         // 3.0 follows the sample at 1.0 (its temperatures are the last ones).
         {{0, 20, 20, 20}, {1, 30, 30, 30}, {2, 40, 40, 40}, {3, 10, 10, 10}}},
        {"a damaged time (a week and a second on, or no number) is skipped",
         {sample(0.0f, 20, 20, 20), sample(604801.0f, 99, 99, 99), sample(std::nanf(""), 99, 99, 99),
          sample(2.0f, 40, 40, 40)},
         {{0, 20, 20, 20}, {1, 30, 30, 30}, {2, 40, 40, 40}}},
    };
    for (const Case& c : cases) {
        TemperatureTrack track;
        std::vector<TemperaturePoint> points;
        interpolateTemperatures(track, c.samples, points);
        ASSERT_EQ(points.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].second, c.expected[i].second) << c.what << " point " << i;
            EXPECT_NEAR(points[i].block, c.expected[i].block, 1e-4) << c.what << " point " << i;
            EXPECT_NEAR(points[i].calc, c.expected[i].calc, 1e-4) << c.what << " point " << i;
            EXPECT_NEAR(points[i].lid, c.expected[i].lid, 1e-4) << c.what << " point " << i;
        }
    }
    // Samples handed over in two calls plot the same as in one.
    TemperatureTrack track;
    std::vector<TemperaturePoint> points;
    interpolateTemperatures(track, {sample(0.0f, 50, 40, 100), sample(2.5f, 75, 65, 105)}, points);
    interpolateTemperatures(track, {sample(3.0f, 80, 70, 106)}, points);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[3].second, 3);
    EXPECT_NEAR(points[3].block, 80.0f, 1e-4);
}

TEST(StatusGraphRules, MarksGreyLevelsSaturationAndStepArrows) {
    int x = -1;
    float y = -1.0f;
    const std::vector<float> curve = {10.0f, 20.0f, -5.0f, 40.0f};
    // A read at 1.7 s sits on point 1.
    ASSERT_TRUE(readMarkPosition(1.7, curve, x, y));
    EXPECT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 20.0f);
    // A read later than the last plotted second marks the last point.
    ASSERT_TRUE(readMarkPosition(99.0, curve, x, y));
    EXPECT_EQ(x, 3);
    EXPECT_FLOAT_EQ(y, 40.0f);
    // A negative curve value puts the mark at 0.
    ASSERT_TRUE(readMarkPosition(2.0, curve, x, y));
    EXPECT_EQ(x, 2);
    EXPECT_FLOAT_EQ(y, 0.0f);
    // A read whose time was never set (-1) and an empty curve give no mark.
    EXPECT_FALSE(readMarkPosition(-1.0, curve, x, y));
    EXPECT_FALSE(readMarkPosition(1.0, {}, x, y));

    // 9.9 is not saturated, 9.91 is.
    EXPECT_FALSE(isSaturatedRead(9.9));
    EXPECT_TRUE(isSaturatedRead(9.91));

    // Grey levels: ratio x 145 + 110, cut.
    EXPECT_EQ(greyLevel(3.0, 3.0, 3.0), 110);    // equal reads: no range
    EXPECT_EQ(greyLevel(5.0, 1.0, 5.0), 255);    // the highest read is white
    EXPECT_EQ(greyLevel(1.0, 1.0, 5.0), 110);
    EXPECT_EQ(greyLevel(2.0, 1.0, 5.0), 146);    // 0.25 x 145 + 110 = 146.25
    EXPECT_EQ(greyLevel(0.9, 0.6, 1.7), 149);    // 0.3 / 1.1 x 145 + 110 = 149.5
    // Sections: (slot - 1 + S) mod S; slot -1 is (S - 2) mod S.
    EXPECT_EQ(sectionOfSlot(0, 2), 1);
    EXPECT_EQ(sectionOfSlot(1, 2), 0);
    EXPECT_EQ(sectionOfSlot(-1, 4), 2);
    EXPECT_EQ(sectionOfSlot(-1, 1), 0);
    EXPECT_EQ(sectionOfSlot(0, 1), 0);

    // The step arrows wrap: up from the last goes to the first, down from the
    // first to the last; nothing shown starts before the first.
    EXPECT_EQ(nextPlateReadStep(2, true, 3), 0);
    EXPECT_EQ(nextPlateReadStep(0, true, 3), 1);
    EXPECT_EQ(nextPlateReadStep(0, false, 3), 2);
    EXPECT_EQ(nextPlateReadStep(2, false, 3), 1);
    EXPECT_EQ(nextPlateReadStep(-1, true, 3), 0);
    EXPECT_EQ(nextPlateReadStep(-1, false, 3), 2);
    EXPECT_EQ(nextPlateReadStep(0, true, 1), 0);
    EXPECT_EQ(nextPlateReadStep(-1, true, 0), -1);
}

TEST(StatusViewRules, ControlTextDocument) {
    const std::string text = controlText(0, 1, 105.0f, 30.5f);
    const std::string rtf = rtfDocument(text);
    const std::string head = "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033\\deflangfe1033";
    EXPECT_EQ(rtf.compare(0, head.size(), head), 0);
    ASSERT_GE(rtf.size(), 8u);
    EXPECT_EQ(rtf.substr(rtf.size() - 8), "\\par }}}");
    // The text follows the 10-point group and the braces balance.
    EXPECT_NE(rtf.find("{\\fs20 " + text + "\\par }}}"), std::string::npos);
    int depth = 0;
    for (char c : rtf) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    // The fonts: Times New Roman in eight character sets, font 0 Western.
    for (const char* set : {"\\f0\\froman\\fcharset0", "\\fcharset238", "\\fcharset204", "\\fcharset161",
                            "\\fcharset162", "\\fcharset177", "\\fcharset178", "\\fcharset186"})
        EXPECT_NE(rtf.find(set), std::string::npos) << set;
    // The box shows the lines.
    EXPECT_EQ(rtfPlainText(rtf), "Temperature Control: Sample Calculation \nLid Control: Constant 105C; Shutoff < 30C ");
}
