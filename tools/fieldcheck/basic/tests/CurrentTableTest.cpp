// The current table's arithmetic and the text of "curr_tbl.txt".
#include "tools/fieldcheck/basic/CurrentTable.h"

#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace fieldcheck {
namespace {

TEST(LinearFit, SmallTableByHand) {
    // Start 1 leaves (0,1), (1,3), (2,2): N 3, Sx 3, Sy 6, Sxy 7, Sxx 5, Syy 14,
    // D 6: slope 3/6, intercept 9/6, correlation 3/sqrt(6 x 6).
    const std::vector<float> x{9, 0, 1, 2};
    const std::vector<float> y{9, 1, 3, 2};
    int16_t start = 1;
    auto f = LinearFit(x, y, start);
    EXPECT_EQ(start, 1);
    EXPECT_DOUBLE_EQ(f[0], 0.5);
    EXPECT_DOUBLE_EQ(f[1], 1.5);
    EXPECT_DOUBLE_EQ(f[2], 0.5);

    // A start beyond the last index but one is moved there: (1,3), (2,2).
    start = 300;
    f = LinearFit(x, y, start);
    EXPECT_EQ(start, 2);
    EXPECT_DOUBLE_EQ(f[0], -1.0);
    EXPECT_DOUBLE_EQ(f[1], 4.0);
    EXPECT_DOUBLE_EQ(f[2], -1.0);

    // The shorter array bounds the sum: only (0,1) and (1,3) of the first three.
    const std::vector<float> y3{9, 1, 3};
    start = 1;
    f = LinearFit(x, y3, start);
    EXPECT_EQ(start, 1);
    EXPECT_DOUBLE_EQ(f[0], 2.0);
    EXPECT_DOUBLE_EQ(f[1], 1.0);
}

TEST(LinearFit, StartThirtyTwoSumsTheLast224Points) {
    // Points 32..255 lie on y = 2x + 1; those below 32 are far off the line,
    // so any of them summed would move the fit.
    std::vector<float> x(256), y(256);
    for (int i = 0; i < 256; ++i) {
        x[size_t(i)] = float(i);
        y[size_t(i)] = i < 32 ? 1000.0f : float(2 * i + 1);
    }
    int16_t start = 32;
    auto f = LinearFit(x, y, start);
    EXPECT_EQ(start, 32);
    EXPECT_NEAR(f[0], 2.0, 1e-12);
    EXPECT_NEAR(f[1], 1.0, 1e-9);
    EXPECT_NEAR(f[2], 1.0, 1e-12);
    // The same points from start 31 include (31, 1000).
    start = 31;
    f = LinearFit(x, y, start);
    EXPECT_GT(std::abs(f[0] - 2.0), 0.01);
}

TEST(LinearFit, DegenerateTablesGiveZerosInsteadOfADivisionByZero) {
    const std::vector<float> same(8, 0.1f), rising{0, 1, 2, 3, 4, 5, 6, 7}, flat(8, 3.0f);
    int16_t start = 0;
    auto f = LinearFit(same, rising, start);  // x does not spread: D = 0
    EXPECT_EQ(f, (std::array<double, 3>{0, 0, 0}));
    f = LinearFit(rising, flat, start);  // y does not spread: line y = 3, no correlation
    EXPECT_DOUBLE_EQ(f[0], 0.0);
    EXPECT_DOUBLE_EQ(f[1], 3.0);
    EXPECT_DOUBLE_EQ(f[2], 0.0);
}

std::vector<float> millivoltTable() {
    std::vector<float> t(256);
    for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i) * 0.001f;
    return t;
}

TEST(FindVoltageIndex, NearestEntryTiesAndFarVoltages) {
    auto t = millivoltTable();
    EXPECT_EQ(FindVoltageIndex(0.0104f, t), 10);
    EXPECT_EQ(FindVoltageIndex(0.0107f, t), 11);
    EXPECT_EQ(FindVoltageIndex(-0.5f, t), 0);   // below every entry: nearest above is code 0
    EXPECT_EQ(FindVoltageIndex(0.9f, t), 255);  // above every entry, within 1 V
    EXPECT_EQ(FindVoltageIndex(2.0f, t), 0);    // more than 1 V from all
    t[40] = t[41] = 0.5f;                       // two equal entries: the higher code
    EXPECT_EQ(FindVoltageIndex(0.5f, t), 41);
}

// A voltage exactly halfway between two entries takes the entry below it,
// whichever code that entry has (the values are exact in binary).
TEST(FindVoltageIndex, HalfwayTakesTheEntryBelow) {
    std::vector<float> t(256, 5.0f);  // every other entry more than 1 V away
    t[7] = 0.25f;
    t[8] = 0.75f;
    EXPECT_EQ(FindVoltageIndex(0.5f, t), 7);
    t[7] = 0.75f;
    t[8] = 0.25f;
    EXPECT_EQ(FindVoltageIndex(0.5f, t), 8);
}

TEST(CurrentToDacCode, LinearCodesAndLimits) {
    const std::vector<float> none(256, 0.0f);
    struct Case {
        float current, max;
        int code;
        float after;
    } cases[] = {
        {60.0f, 51.0f, 255, 60.0f},  // above the maximum
        {51.0f, 51.0f, 255, 51.0f},  // at the maximum
        {-3.0f, 51.0f, 0, 0.0f},     // negative: 0 mA, written back
        {25.0f, 51.0f, 125, 25.0f},  // 125 + 0.45
        {20.0f, 40.0f, 128, 20.0f},  // 127.5 + 0.45
        {0.1f, 51.0f, 1, 0.1f},      // 0.5 + 0.45
    };
    for (auto c : cases) {
        float i = c.current;
        EXPECT_EQ(CurrentToDacCode(i, c.max, true, none), c.code) << c.current << " of " << c.max;
        EXPECT_EQ(i, c.after);
    }
}

TEST(CurrentToDacCode, ThroughTheTable) {
    std::vector<float> t(256);
    for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i) * 0.2f;  // 0.2 mA per code
    float i = 25.03f;
    EXPECT_EQ(CurrentToDacCode(i, 51.0f, false, t), 125);
    i = 25.17f;
    EXPECT_EQ(CurrentToDacCode(i, 51.0f, false, t), 126);
    i = 60.0f;
    EXPECT_EQ(CurrentToDacCode(i, 51.0f, false, t), 255);
    i = -3.0f;
    EXPECT_EQ(CurrentToDacCode(i, 51.0f, false, t), 0);
    EXPECT_EQ(i, 0.0f);
}

// The fixture: a table of 1 mV per code and 0.2 mA per code.
std::string expectedStart() { return "index\tmeas V\tset curr.\r\n0\t0.000000\t0\r\n1\t0.001000\t0.2\r\n"; }
std::string expectedEnd() {
    return "254\t0.254000\t50.8\r\n255\t0.255000\t51\r\nm\tb\tcorrelation\r\n220.0000\t0.0000\t1.000000\r\n";
}

void checkTableText() {
    std::vector<float> v(256), c(256);
    for (int i = 0; i < 256; ++i) {
        v[size_t(i)] = float(i) * 0.001f;
        c[size_t(i)] = float(i) * 0.2f;
    }
    const std::string text = CurrentTableText(v, c, {219.999999, -0.00001, 0.99999999});
    ASSERT_GT(text.size(), 200u);
    EXPECT_EQ(text.substr(0, expectedStart().size()), expectedStart());
    EXPECT_EQ(text.substr(text.size() - expectedEnd().size()), expectedEnd());
    size_t lines = 0;
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 259u);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST(CurrentTableText, HeaderRowsAndFitLines) { checkTableText(); }

TEST(CurrentTableText, NumbersInTheCLocaleWhateverTheEnvironment) {
    kvtest::TempDir tmp;
    kvtest::CommaLocale comma(tmp.path());
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma";
    checkTableText();
}

TEST(NumberText, FixedAndSingle) {
    EXPECT_EQ(FixedText(-0.00001, 4), "0.0000");
    EXPECT_EQ(FixedText(-0.5, 4), "-0.5000");
    EXPECT_EQ(FixedText(0.2318181, 6), "0.231818");
    EXPECT_EQ(SingleText(0.2f), "0.2");
    EXPECT_EQ(SingleText(51.0f), "51");
    EXPECT_EQ(SingleText(-0.0f), "0");
    EXPECT_EQ(SingleText(0.20000002f), "0.2");
}

}  // namespace
}  // namespace fieldcheck
