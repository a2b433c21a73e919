/*
 * Checks the helpers of Utilities.h: how bytes are spelled as bits, modulo with negative operands,
 * the sample deviation and mean over a given count, the min/max search, waiting against a fake
 * clock, and number formatting by pattern. Each table-driven case reports its inputs on failure.
 */
#include <gtest/gtest.h>

#include "testkit/TempDir.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/hw/Utilities.h"
#include "ui/FakeSeams.h"

using namespace fieldcheck;

namespace {

// Puts a blank before each digit, so "101" becomes " 1 0 1" and eight digits make the 16
// characters ByteToBits returns.
std::string bits(const char* digits) {
    std::string s;
    for (const char* p = digits; *p; ++p) {
        s += ' ';
        s += *p;
    }
    return s;
}

}  // namespace

TEST(Utilities, ByteToBitsIsEightBlankDigitPairsMostSignificantFirst) {
    EXPECT_EQ(ByteToBits(5), bits("00000101"));
    EXPECT_EQ(ByteToBits(0), bits("00000000"));
    EXPECT_EQ(ByteToBits(255), bits("11111111"));
    EXPECT_EQ(ByteToBits(128), bits("10000000"));
    EXPECT_EQ(ByteToBits(1), bits("00000001"));
    EXPECT_EQ(ByteToBits(0xB0), bits("10110000"));
    EXPECT_EQ(ByteToBits(1).size(), 16u);
}

// The result follows the divisor's sign: -7 mod 3 is -7 - 3 x floor(-7/3) = -7 + 9 = 2, and 7 mod
// -3 is 7 - 9 = -2.
TEST(Utilities, FloorModTakesTheSignOfTheDivisor) {
    struct Case {
        int a, b, want;
    } cases[] = {{7, 3, 1}, {-7, 3, 2}, {7, -3, -2}, {-7, -3, -1}, {6, 3, 0}, {0, 5, 0}};
    for (const Case& c : cases) EXPECT_EQ(FloorMod(c.a, c.b), c.want) << c.a << " mod " << c.b;
}

TEST(Utilities, StdDeviationIsTheSampleDeviation) {
    // 2, 4, 4, 4, 5, 5, 7, 9: sum 40, squares 232; 8 x 232 - 1600 = 256;
    // sqrt(256 / (8 x 7)) = 2.13809.
    std::vector<double> d = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_NEAR(StdDeviation(d, 8), 2.1380899, 1e-6);
    // A single value gives 0 rather than a division by zero.
    EXPECT_EQ(StdDeviation(d, 1), 0.0);
    std::vector<double> same = {3, 3, 3};
    EXPECT_EQ(StdDeviation(same, 3), 0.0);
    // Only the first N count: 2 and 4 give sqrt((2 x 20 - 36) / 2) = 1.41421.
    EXPECT_NEAR(StdDeviation(d, 2), 1.4142136, 1e-6);
}

// A count of 0 means size minus one, so 99 ones are averaged and the 1000 is left out; n is
// written back as 99, while a count of 4 averages 1, 2, 3, 6 and stays 4.
TEST(Utilities, ArrayMeanOfZeroCountLeavesTheLastElementOut) {
    std::vector<double> d(100);
    for (int i = 0; i < 100; ++i) d[i] = i < 99 ? 1.0 : 1000.0;
    int32_t n = 0;
    EXPECT_DOUBLE_EQ(ArrayMean(d, n), 1.0);
    EXPECT_EQ(n, 99);
    int32_t four = 4;
    std::vector<double> e = {1, 2, 3, 6, 100};
    EXPECT_DOUBLE_EQ(ArrayMean(e, four), 3.0);
    EXPECT_EQ(four, 4);
}

TEST(Utilities, FindMinMaxEdges) {
    double mx = 7, mn = 7;
    int32_t imax = 9, imin = 9;
    std::vector<double> d = {1, 5, 5, -2, -2, 3};
    int32_t n = 0;
    // A count of 6 over six elements is cut to 5, so the trailing 3 is never seen.
    EXPECT_EQ(FindMinMax(d, n, mx, mn, imax, imin), 0);  // nothing to do: outputs untouched
    EXPECT_EQ(mx, 7);
    EXPECT_EQ(imax, 9);
    n = 6;
    EXPECT_EQ(FindMinMax(d, n, mx, mn, imax, imin), 1);
    EXPECT_EQ(n, 5);  // clipped to the upper bound: the last element is left out
    EXPECT_EQ(mx, 5);
    EXPECT_EQ(imax, 1);  // the first of equal values wins
    EXPECT_EQ(mn, -2);
    EXPECT_EQ(imin, 3);
    std::vector<double> flat = {4, 4, 4, 4};
    n = 3;
    EXPECT_EQ(FindMinMax(flat, n, mx, mn, imax, imin), 1);
    EXPECT_EQ(imax, 0);
    EXPECT_EQ(imin, 0);
}

TEST(Utilities, WaitSecondsYieldsAndRunsOnTheSteadyClock) {
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    FieldCheck fc(missingCard());
    int pumped = 0;
    fc.pump = [&] { ++pumped; };
    WaitSeconds(fc, 0);
    EXPECT_GE(pumped, 1);
    // A wait across midnight of the wall clock still ends after its time.
    fake.clock->setWallMs(86400000LL * 20000 - 500);
    const int64_t before = fake.clock->monotonicMs();
    WaitSeconds(fc, 2.0f);
    const int64_t took = fake.clock->monotonicMs() - before;
    EXPECT_GT(took, 2000);
    EXPECT_LT(took, 2100);
}

// '0' always prints a digit and '#' only a needed one, so 0 under "(#)" prints nothing; literal
// text around the placeholders is kept, and "0.##" on 1.0 keeps the point.
TEST(Format, DigitPlaceholders) {
    struct Case {
        double value;
        const char* pattern;
        const char* want;
    } cases[] = {
        {0, "V(#)=", "V()="},
        {7, "V(#)=", "V(7)="},
        {12, "V(#)=", "V(12)="},
        {0.5, "0.00", "0.50"},
        {0.5, "#.00", ".50"},
        {1.23456, "0.0000", "1.2346"},
        {0.00004, "0.0000", "0.0000"},
        {2.5, "0", "3"},     // half away from zero
        {-2.5, "0", "-3"},
        {-0.25, "0.0", "-0.3"},
        {-0.004, "0.00", "0.00"},  // no sign on a value that rounds to 0
        {4.0, "0.00 V", "4.00 V"},
        {1.5, "0.##", "1.5"},
        {1.0, "0.##", "1."},
        {5.0, "00", "05"},
        {123.0, "0", "123"},
        {0.0, "#", ""},
        {3.14159, "Pi = 0.000!", "Pi = 3.142!"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.pattern), c.want) << c.value << " " << c.pattern;
}
