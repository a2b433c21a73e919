// The controller board of the field test, driven directly: the second latch
// bank on counter 1's strobe, the store, the cells and the indicator.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/NiDaq.h"
#include "sim/nidaq/DaqBoard.h"

using kvsim::DaqBoard;

namespace {

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.applyConfigText("log off\n"));
        board.reset();
        ASSERT_EQ(board.digPrtConfig(1, 0, 0, nidaq::kDirOutput), 0);
    }
    void write(std::initializer_list<int> values) {
        for (int v : values) ASSERT_EQ(board.digOutPrt(1, 0, v), 0);
    }
    void strobe() { ASSERT_EQ(board.gpctrControl(1, nidaq::kCounter0 + 1, nidaq::kActionProgram), 0); }
    // Writes each value followed by a strobe.
    void strobed(std::initializer_list<int> values) {
        for (int v : values) {
            write({v});
            strobe();
        }
    }
    DaqBoard board;
};

}  // namespace

TEST_F(Controller, StrobeLatchesTheAddressedNibbleIntoTheControlBank) {
    // Code 200: 0x78, 0x08, 0x78, 0x7C, 0x1C, 0x7C; then software control.
    strobed({0x78, 0x08, 0x78, 0x7C, 0x1C, 0x7C});
    EXPECT_EQ(board.controller().controlRegister(0), 8);
    EXPECT_EQ(board.controller().controlRegister(1), 12);
    EXPECT_FALSE(board.controller().softwareControl());
    strobed({0x71, 0x21, 0x71});
    EXPECT_TRUE(board.controller().softwareControl());
    // LED 1 (A1): the LED registers are untouched by the control writes.
    write({0x31, 0xB1, 0x31, 0x0E, 0x8E, 0x0E, 0x7E, 0xFE, 0x7E});
    EXPECT_EQ(board.litWell(), 0);
    EXPECT_EQ(board.controller().litPosition(board.state().ledRegister), 1);
    EXPECT_NEAR(board.inputVolts(12), 200 / 255.0 * 51 / 220, 1e-9);
}

TEST_F(Controller, StoreLineStoresTheAppliedCodeInTheLitPosition) {
    strobed({0x7F, 0x0F, 0x7F, 0x7F, 0x1F, 0x7F, 0x71, 0x21, 0x71});  // code 255, software control
    // Cell 98: column 13 (pattern 6), row 2.
    write({0x32, 0xB2, 0x32, 0x26, 0xA6, 0x26, 0x76, 0xF6, 0x76});
    EXPECT_EQ(board.litWells().size(), 0u);
    EXPECT_EQ(board.controller().litPosition(board.state().ledRegister), 98);
    EXPECT_EQ(board.controller().storedCode(0, 98), 0);  // bit 6 of 150 (1001 0110)
    strobed({0x71, 0x21, 0x71, 0x73, 0x23, 0x73, 0x71, 0x21, 0x71});
    EXPECT_EQ(board.controller().storedCode(0, 98), 255);
    EXPECT_EQ(board.controller().storedCode(1, 98), 0);  // the other channel's bank
}

TEST_F(Controller, IndicatorOfTheNewAndTheOldBoard) {
    EXPECT_FALSE(board.indicatorOn());
    ASSERT_EQ(board.gpctrSetApplication(1, nidaq::kCounter0, nidaq::kAppPulseTrain), 0);
    ASSERT_EQ(board.selectSignal(1, nidaq::kSignalCounter0Out, nidaq::kSignalCounter0Out, nidaq::kSpecLowToHigh), 0);
    ASSERT_EQ(board.gpctrControl(1, nidaq::kCounter0, nidaq::kActionProgram), 0);
    EXPECT_TRUE(board.indicatorOn());
    ASSERT_TRUE(board.applyConfigText("log off\nfault dead-indicator\n"));
    EXPECT_FALSE(board.indicatorOn());
    ASSERT_TRUE(board.applyConfigText("log off\nboard old\n"));
    EXPECT_FALSE(board.indicatorOn());
    ASSERT_EQ(board.aoVWrite(1, 0, 5.0), 0);
    EXPECT_TRUE(board.indicatorOn());
}

TEST_F(Controller, SwitchesThatDoNotRead) {
    for (const char* line : {"board older", "channels 3", "wells 24", "limit 45", "power maybe", "tray glass",
                             "fault gremlins", "memory full", "pmt-gain x"}) {
        std::string error;
        EXPECT_FALSE(board.applyConfigText(std::string(line) + "\n", &error)) << line;
    }
}

TEST_F(Controller, AcquisitionsTakeBoardTimeAndTheSignalsDriftOnIt) {
    ASSERT_TRUE(board.applyConfigText("log off\ndark 0.1\ndrift 3.6\n"));  // 1 mV per board second
    ASSERT_EQ(board.aiConfigure(1, 1, 0, 20, 0, 0), 0);
    EXPECT_NEAR(board.inputVolts(1), 0.1, 1e-9);
    std::vector<int16_t> buffer(10000);
    ASSERT_EQ(board.daqOp(1, 1, 1, buffer.data(), 10000, 1000.0), 0);  // 10 s
    EXPECT_NEAR(board.controller().seconds(), 10.0, 1e-9);
    EXPECT_NEAR(board.inputVolts(1), 0.11, 1e-9);
    board.reset();
    EXPECT_NEAR(board.inputVolts(1), 0.1, 1e-9);
}

// The LED channel bit (bit 0 of register 5) picks the PMT of a two-channel
// detector; a one-channel detector has only PMT 1, which sees its LED
// whatever the bit says.
TEST_F(Controller, TheChannelBitPicksThePmtOnlyOnATwoChannelBoard) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        ASSERT_TRUE(board.applyConfigText("log off\ndark 0.1\nchannels " + std::to_string(channels) + "\n"));
        board.reset();
        ASSERT_EQ(board.digPrtConfig(1, 0, 0, nidaq::kDirOutput), 0);
        strobed({0x7F, 0x0F, 0x7F, 0x7F, 0x1F, 0x7F, 0x71, 0x21, 0x71});  // code 255, software control
        write({0x31, 0xB1, 0x31, 0x0E, 0x8E, 0x0E, 0x7E, 0xFE, 0x7E});     // LED 1 (A1)
        write({0x50, 0xD0, 0x50});                                          // channel 1
        const double first = board.inputVolts(1);
        EXPECT_GT(first, 0.2);
        write({0x51, 0xD1, 0x51});  // channel 2
        if (channels == 1)
            EXPECT_NEAR(board.inputVolts(1), first, 1e-9);
        else
            EXPECT_NEAR(board.inputVolts(1), 0.1, 1e-9);
    }
}
