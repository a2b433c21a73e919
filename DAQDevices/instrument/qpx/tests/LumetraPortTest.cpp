// The LED controller's port values, worked out by hand from the controller's
// tables: A = (1, 2, 4, 8)[row % 4], B = (48, 64)[row / 4],
// E = (14, 13, 11, 7)[column % 4], F = (0, 16, 32)[column / 4].
#include <gtest/gtest.h>

#include <vector>

#include "DAQDevices/instrument/qpx/LumetraPort.h"

using V = std::vector<int32_t>;

TEST(LumetraPortTest, LedsOffAndChannelSelect) {
    EXPECT_EQ(lumetra::ledOffValues(), (V{112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127}));
    EXPECT_EQ(lumetra::ledChannelValues(0), (V{112, 240, 112, 80, 208, 80, 112, 240, 112, 112, 240, 112}));
    EXPECT_EQ(lumetra::ledChannelValues(1), (V{127, 255, 127, 95, 223, 95, 127, 255, 127, 112, 240, 112}));
}

TEST(LumetraPortTest, LedOnValuesOfSomeWells) {
    struct Case {
        int well;
        V values;
    };
    const Case cases[] = {
        // A1: A 1, B 48, E 14, F 0.
        {0, {113, 241, 49, 177, 113, 241, 14, 142, 126, 254}},
        // B6 (row 1, column 5): A 2, B 48, E 13, F 16.
        {17, {114, 242, 50, 178, 114, 242, 29, 157, 125, 253}},
        // E1 (row 4): A 1, B 64, E 14, F 0.
        {48, {113, 241, 65, 193, 113, 241, 14, 142, 126, 254}},
        // H12 (row 7, column 11): A 8, B 64, E 7, F 32.
        {95, {120, 248, 72, 200, 120, 248, 39, 167, 119, 247}},
        {96, {}},
        {-1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lumetra::ledOnValues(c.well), c.values) << c.well;
}

TEST(LumetraPortTest, FlippedArray) {
    // A1 is lit as A7, A12 as A6, H1 as H7.
    const int cases[][2] = {{0, 6}, {11, 5}, {5, 11}, {84, 90}, {95, 89}};
    for (const auto& c : cases) EXPECT_EQ(lumetra::flippedWell(c[0]), c[1]) << c[0];
}

TEST(LumetraPortTest, WarmAndReadTimesAreCapped) {
    struct Case {
        int warm, read;
        bool adjusted;
        int newWarm, newRead;
    };
    const Case cases[] = {
        {1, 19, false, 1, 19},
        {100, 300, false, 100, 300},    // exactly 400: left alone
        {100, 350, true, 89, 311},      // 350 / 450 x 400 = 311.1
        {500, 0, true, 400, 1},         // read raised to 1 after warm = 400 - 0
        {0, 1000, true, 0, 400},
    };
    for (const Case& c : cases) {
        int warm = c.warm, read = c.read;
        EXPECT_EQ(lumetra::capWarmRead(warm, read), c.adjusted) << c.warm << "/" << c.read;
        EXPECT_EQ(warm, c.newWarm) << c.warm << "/" << c.read;
        EXPECT_EQ(read, c.newRead) << c.warm << "/" << c.read;
    }
}
