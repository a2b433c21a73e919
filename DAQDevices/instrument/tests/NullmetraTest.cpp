// The hardware-free detector: geometry and timing from the options, and its
// simulated plate read.
#include <gtest/gtest.h>

#include <cstdint>

#include "DAQDevices/instrument/Nullmetra.h"
#include "core/CPR.h"
#include "core/HXCStat.h"

namespace {

OptionMap fastOptions() {
    // No start-up pause and no plate read delay; a read time and warm-up
    // time that cancel in the sleep (9 + -9 = 0 ms per well) but leave
    // read - warm-up = 18 in the values, as the defaults 19 and 1 do.
    OptionMap o;
    o.setInt("startupdelay", 0);
    o.setInt("platereaddelay", 0);
    o.setInt("readtime", 9);
    o.setInt("warmtime", -9);
    return o;
}

TEST(NullmetraTest, GeometryFromOptions) {
    struct Case {
        const char* rows;
        const char* columns;
        const char* colours;
        int wells, channels;
    } cases[] = {
        {nullptr, nullptr, nullptr, 96, 2},
        {"16", "24", nullptr, 384, 2},
        {"4", nullptr, "4", 48, 4},
        {"8", "6", "1", 48, 1},
    };
    for (const auto& c : cases) {
        Nullmetra n;
        OptionMap o = fastOptions();
        if (c.rows) o.setString("inst.nrows", c.rows);
        if (c.columns) o.setString("inst.ncolumns", c.columns);
        if (c.colours) o.setString("inst.ncolors", c.colours);
        EXPECT_EQ(n.open(o), 1);
        EXPECT_EQ(n.wellCount(), c.wells);
        EXPECT_EQ(n.channelCount(), c.channels);
    }
}

TEST(NullmetraTest, PlateReadTimeWithDefaultsAndAfterOpen) {
    Nullmetra fresh;  // construction values: 20 x 96 x 2 + 4000
    EXPECT_EQ(fresh.plateReadTime(), 7840);
    // Missing keys give the open defaults: (19 + 1) x 96 x 2 + 3000 = 6840.
    // (The 2 s start-up pause of the defaults is left out of this test.)
    Nullmetra n;
    OptionMap o;
    o.setInt("startupdelay", 0);
    ASSERT_EQ(n.open(o), 1);
    EXPECT_EQ(n.plateReadTime(), 6840);
}

TEST(NullmetraTest, ReadOf384WellsWithoutCycler) {
    Nullmetra n;
    OptionMap o = fastOptions();
    o.setInt("inst.nrows", 16);
    o.setInt("inst.ncolumns", 24);
    ASSERT_EQ(n.open(o), 1);
    LumMonConfig::CPR read;  // 2 x 96 until the read sizes it
    read.setStep(7);
    read.setCycle(9);
    read.setTime(12.5f);
    EXPECT_EQ(n.PlateRead(nullptr, read), 0);
    ASSERT_EQ(read.wells(), 384);
    ASSERT_EQ(read.colours(), 2);
    // 0.01 x 18 + 0.05 x 383 + 0.1 x 1 = 0.18 + 19.15 + 0.1
    EXPECT_NEAR(read.value(1, 383), 19.43f, 1e-4);
    EXPECT_NEAR(read.value(0, 0), 0.18f, 1e-6);
    EXPECT_NEAR(read.value(1, 0), 0.28f, 1e-6);
    EXPECT_EQ(read.step(), 0);
    EXPECT_EQ(read.cycle(), 0);
    EXPECT_EQ(read.reserved(), 0);
    EXPECT_EQ(read.time(), 0.0f);
}

TEST(NullmetraTest, ReadTaggedFromCyclerStatus) {
    CyclerAccess access;
    access.getStatus = [](CCycler*, HXCStat& s) {
        s.protocolStep = 4;
        s.cycleNumber = 12;
        s.programTime = 345.9f;
        return 0;
    };
    setCyclerAccess(access);
    Nullmetra n;
    OptionMap o = fastOptions();
    ASSERT_EQ(n.open(o), 1);
    LumMonConfig::CPR read;
    EXPECT_EQ(n.PlateRead(reinterpret_cast<CCycler*>(static_cast<uintptr_t>(8)), read), 0);
    EXPECT_EQ(read.step(), 4);
    EXPECT_EQ(read.cycle(), 12);
    EXPECT_EQ(read.time(), 345.0f);  // cut to whole seconds

    access.getStatus = [](CCycler*, HXCStat& s) {
        s.protocolStep = 4;
        return -1;
    };
    setCyclerAccess(access);
    EXPECT_EQ(n.PlateRead(reinterpret_cast<CCycler*>(static_cast<uintptr_t>(8)), read), 0);
    EXPECT_EQ(read.step(), 0);
    setCyclerAccess(defaultCyclerAccess());
}

TEST(NullmetraTest, ReadTimeBelowWarmTimeGoesNegative) {
    Nullmetra n;
    OptionMap o = fastOptions();
    o.setInt("readtime", -10);
    o.setInt("warmtime", 10);
    ASSERT_EQ(n.open(o), 1);
    LumMonConfig::CPR read;
    ASSERT_EQ(n.PlateRead(nullptr, read), 0);
    EXPECT_NEAR(read.value(0, 0), -0.2f, 1e-6);
}

TEST(NullmetraTest, DoorAndDefaults) {
    Nullmetra n;
    bool open = true;
    EXPECT_EQ(n.DoorOpen(open), 1);
    EXPECT_FALSE(open);
    EXPECT_EQ(n.DoorLED(true), 0);
    EXPECT_EQ(n.close(), 1);
    EXPECT_FALSE(n.supportsFiles());
    OptionMap m;
    m.setString("x", "1");
    n.get(m);
    EXPECT_EQ(m.entries().at("x"), "?");
}

}  // namespace
