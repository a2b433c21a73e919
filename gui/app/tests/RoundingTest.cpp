#include "gui/app/Rounding.h"

#include <gtest/gtest.h>

namespace {

// (The suite keeps the name it had when the status view held these.)
TEST(StatusMath, IntPowerBySquaring) {
    struct Case { int64_t base; int exponent; int64_t expected; };
    const Case cases[] = {
        {2, 0, 1},      {2, 1, 2},       {2, 10, 1024},  {3, 5, 243},  {10, 3, 1000},
        {-2, 3, -8},    {-2, 4, 16},     {0, 0, 1},      {0, 3, 0},    {7, 2, 49},
        // Negative exponents: the integer quotient 1 / base^|e|.
        {10, -1, 0},    {10, -3, 0},     {2, -1, 0},     {1, -5, 1},   {-1, -3, -1},
        {-1, -2, 1},    {0, -2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntPower(c.base, c.exponent), c.expected) << c.base << "^" << c.exponent;
        EXPECT_EQ(IntPowerAsDouble(c.base, c.exponent), static_cast<double>(c.expected));
    }
}

TEST(StatusMath, RoundToMultipleOfStepUnits) {
    struct Case { double x; int step; int places; double expected; };
    const Case cases[] = {
        {2.37, 5, 1, 2.5},   // v = 23, r = 3 > 5/2 = 2: up to 25
        {2.22, 5, 1, 2.0},   // v = 22, r = 2 = 5/2: down to 20
        {2.5, 5, 1, 2.5},    // v = 25, r = 0: kept
        {2.37, 1, 1, 2.3},   // step 1 only cuts to one place
        {7.0, 2, 0, 6.0},    // v = 7, r = 1 = 2/2: down to 6
        {2.39, 5, 2, 2.4},   // v = 239, r = 4 > 2: up to 240
        {17.9, 10, 0, 20.0}, // v = 17, r = 7 > 5: up to 20
        {14.0, 10, 0, 10.0}, // r = 4 <= 5: down
        {15.0, 10, 0, 10.0}, // r = 5 = 10/2: down
        {-2.37, 5, 1, -2.0}, // v = -23, r = -3 <= 2: v - r = -20
        {0.0, 5, 2, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundToMultiple(c.x, c.step, c.places), c.expected) << c.x << " " << c.step << " " << c.places;
    }
}

TEST(StatusMath, RoundToMultipleLeavesUndefinedArgumentsAlone) {
    EXPECT_DOUBLE_EQ(RoundToMultiple(2.37, 0, 1), 2.37);
    EXPECT_DOUBLE_EQ(RoundToMultiple(2.37, 5, -1), 2.37);
}

}  // namespace
