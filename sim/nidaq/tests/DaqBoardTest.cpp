// The simulated card and controller board driven directly. The port values
// are written out by hand from the LED controller's tables:
//   LEDs off: 112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127
//   light well w (row r = w / 12, column c = w % 12): A = (1, 2, 4, 8)[r % 4],
//   B = (48, 64)[r / 4], E = (14, 13, 11, 7)[c % 4], F = (0, 16, 32)[c / 4];
//   A+112, A+240, A+B, A+B+128, A+112, A+240, E+F, E+F+128, E+112, E+240.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/nidaq/DaqBoard.h"

using kvsim::DaqBoard;
using V = std::vector<int32_t>;

namespace {

const V kLedsOff = {112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127};

class Board : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(board.digPrtConfig(1, 0, 0, 1), 0); }
    void write(const V& values) {
        for (int32_t v : values) ASSERT_EQ(board.digOutPrt(1, 0, v), 0) << v;
    }
    double acquire(int16_t chan, int16_t gain = 1) {
        std::vector<int16_t> counts(100);
        EXPECT_EQ(board.daqOp(1, chan, gain, counts.data(), 100, 100000.0), 0);
        std::vector<double> volts(100);
        EXPECT_EQ(board.daqVScale(1, chan, gain, 1.0, 0.0, 100, counts.data(), volts.data()), 0);
        double sum = 0;
        for (double v : volts) sum += v;
        return sum / 100;
    }
    DaqBoard board;
};

TEST_F(Board, DecodesTheWellEachLedOnSequenceLights) {
    struct Case {
        int well;
        V on;
    };
    const Case cases[] = {
        {0, {113, 241, 49, 177, 113, 241, 14, 142, 126, 254}},   // A1: A 1, B 48, E 14, F 0
        {13, {114, 242, 50, 178, 114, 242, 13, 141, 125, 253}},  // B2: A 2, B 48, E 13, F 0
        {7, {113, 241, 49, 177, 113, 241, 23, 151, 119, 247}},   // A8: A 1, B 48, E 7, F 16
        {50, {113, 241, 65, 193, 113, 241, 11, 139, 123, 251}},  // E3: A 1, B 64, E 11, F 0
        {95, {120, 248, 72, 200, 120, 248, 39, 167, 119, 247}},  // H12: A 8, B 64, E 7, F 32
    };
    write(kLedsOff);
    EXPECT_EQ(board.litWell(), -1);
    for (const Case& c : cases) {
        write(kLedsOff);
        EXPECT_EQ(board.litWell(), -1) << c.well;
        // Row latched, no column yet: still dark.
        write(V(c.on.begin(), c.on.begin() + 6));
        EXPECT_EQ(board.litWell(), -1) << c.well;
        write(V(c.on.begin() + 6, c.on.end()));
        EXPECT_EQ(board.litWell(), c.well) << c.well;
        EXPECT_EQ(DaqBoard::wellName(board.litWell()), DaqBoard::wellName(c.well));
    }
    write(kLedsOff);
    EXPECT_EQ(board.litWell(), -1);
    EXPECT_EQ(DaqBoard::wellName(0), "A1");
    EXPECT_EQ(DaqBoard::wellName(95), "H12");
}

TEST_F(Board, LatchHoldsWhileBitSevenStaysSetAndIgnoresLowWrites) {
    // Without the strobe nothing is latched.
    write({1 + 48, 14});
    EXPECT_EQ(board.litWell(), -1);
    // Two wells of one row: column register 0 with two bits low (12 = columns 0 and 1).
    write({1 + 48 + 128, 12 + 128});
    EXPECT_EQ(board.litWells(), (std::vector<int>{0, 1}));
    EXPECT_EQ(board.litWell(), -2);
}

TEST_F(Board, ControllerChannelSelection) {
    write({127, 255, 127, 95, 223, 95, 127, 255, 127, 112, 240, 112});
    EXPECT_EQ(board.ledChannel(), 1);
    write({112, 240, 112, 80, 208, 80, 112, 240, 112, 112, 240, 112});
    EXPECT_EQ(board.ledChannel(), 0);
}

TEST_F(Board, PortMustBeAnOutputAndDeviceOne) {
    DaqBoard fresh;
    EXPECT_EQ(fresh.digOutPrt(1, 0, 113), nidaq::kNotConfigured);
    EXPECT_EQ(board.digOutPrt(2, 0, 113), nidaq::kUnknownDevice);
    ASSERT_TRUE(board.applyConfigText("nodevice\n"));
    EXPECT_EQ(board.digOutPrt(1, 0, 113), nidaq::kUnknownDevice);
    uint32_t version = 0;
    EXPECT_EQ(board.getVersion(&version), 0);  // the driver answers without a card
}

TEST_F(Board, PmtSeesTheLitWellOfItsChannelOverTheDarkLevel) {
    ASSERT_TRUE(board.applyConfigText("dark 0.25\nsignal 0 A2 1.5\nsignal 1 * 3.0\n"));
    for (int16_t chan : {1, 3}) ASSERT_EQ(board.aiConfigure(1, chan, 0, 20, 0, 0), 0);
    EXPECT_NEAR(acquire(1, -1), 0.25, 1e-9);
    // Channel 0 selected, A2 lit: A 1, B 48, E 13, F 0.
    write({112, 240, 112, 80, 208, 80, 112, 240, 112, 112, 240, 112});
    write(kLedsOff);
    write({113, 241, 49, 177, 113, 241, 13, 141, 125, 253});
    ASSERT_EQ(board.litWell(), 1);
    EXPECT_NEAR(acquire(1, -1), 1.75, 1e-9);
    EXPECT_NEAR(acquire(3, -1), 0.25, 1e-9);  // PMT 1's LEDs not selected
    write({127, 255, 127, 95, 223, 95, 127, 255, 127, 112, 240, 112});
    EXPECT_NEAR(acquire(3, -1), 3.25, 1e-9);
    EXPECT_NEAR(acquire(1, -1), 0.25, 1e-9);
    // The default pattern: 1.0 + 0.5 x pmt + 0.01 x well.
    ASSERT_TRUE(board.applyConfigText(""));
    EXPECT_NEAR(acquire(3, -1), 1.51, 1e-3);
}

TEST_F(Board, DoorAndGainReadBack) {
    EXPECT_NEAR(acquire(2), 5.0, 1e-9);
    ASSERT_TRUE(board.applyConfigText("door 2.0\ngaindrift 0.8 1\n"));
    EXPECT_EQ(acquire(2), 2.0);  // 2.0 V is exactly representable
    ASSERT_TRUE(board.applyConfigText("door open\ngaindrift 0.8 1\n"));
    EXPECT_EQ(acquire(2), 0.0);
    ASSERT_EQ(board.aoVWrite(1, 1, 0.9), 0);
    ASSERT_EQ(board.aoVWrite(1, 0, 0.7), 0);
    EXPECT_NEAR(acquire(4), 0.9, 1e-3);
    EXPECT_NEAR(acquire(14), 0.7 * 0.8, 1e-3);
    double v = 0;
    ASSERT_EQ(board.aiVScale(1, 4, 1, 1.0, 0.0, 2880, &v), 0);
    EXPECT_EQ(v, 0.9);  // 3200 counts per volt at range 20, gain 1
}

TEST_F(Board, BackgroundAcquisitionAdvancesPerCheck) {
    ASSERT_TRUE(board.applyConfigText("checkstep 40\nsignal 0 * 2.0\n"));
    std::vector<int16_t> buffer(100, 0);
    ASSERT_EQ(board.daqStart(1, 1, -1, buffer.data(), 100, 1, 10), 0);
    int16_t stopped = -1;
    uint32_t got = 0;
    ASSERT_EQ(board.daqCheck(1, &stopped, &got), 0);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(stopped, 0);
    write(kLedsOff);
    write({113, 241, 49, 177, 113, 241, 14, 142, 126, 254});  // A1
    ASSERT_EQ(board.daqCheck(1, &stopped, &got), 0);
    ASSERT_EQ(board.daqCheck(1, &stopped, &got), 0);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(stopped, 1);
    // Samples 0..39 dark, 40..99 lit (2 V at 1600 counts per volt).
    EXPECT_EQ(buffer[39], 0);
    EXPECT_EQ(buffer[40], 3200);
    EXPECT_EQ(buffer[99], 3200);
    ASSERT_EQ(board.daqClear(1), 0);
    EXPECT_EQ(board.daqCheck(1, &stopped, &got), nidaq::kNoTransfer);
}

TEST_F(Board, FailureRulesAndConfigErrors) {
    ASSERT_TRUE(board.applyConfigText("fail DAQ_Op after 2\n"));
    std::vector<int16_t> buffer(10);
    EXPECT_EQ(board.daqOp(1, 2, 1, buffer.data(), 10, 1e5), 0);
    EXPECT_EQ(board.daqOp(1, 2, 1, buffer.data(), 10, 1e5), 0);
    EXPECT_EQ(board.daqOp(1, 2, 1, buffer.data(), 10, 1e5), nidaq::kHardwareFailure);
    std::string error;
    EXPECT_FALSE(board.applyConfigText("door 2.5\nsignal 2 A1 1.0\n", &error));
    EXPECT_EQ(error, "line 2: signal 2 A1 1.0");
    EXPECT_EQ(board.config().doorVolts, 2.5);
}

TEST_F(Board, DoorLedIsCounterZerosPulseTrainOnItsPin) {
    using namespace nidaq;
    EXPECT_FALSE(board.doorLedOn());
    ASSERT_EQ(board.gpctrControl(1, kCounter0, kActionReset), 0);
    ASSERT_EQ(board.selectSignal(1, kSignalCounter0Out, kSignalCounter0Out, kSpecLowToHigh), 0);
    ASSERT_EQ(board.gpctrSetApplication(1, kCounter0, kAppPulseTrain), 0);
    ASSERT_EQ(board.gpctrChangeParameter(1, kCounter0, kParamCount1, 50), 0);
    ASSERT_EQ(board.gpctrControl(1, kCounter0, kActionProgram), 0);
    EXPECT_TRUE(board.doorLedOn());
    EXPECT_EQ(board.state().counter[0].parameters.at(kParamCount1), 50u);
    ASSERT_EQ(board.gpctrControl(1, kCounter0, kActionReset), 0);
    EXPECT_FALSE(board.doorLedOn());
}

}  // namespace

#include "platform/AtomicSave.h"
#include "sim/bench/BenchState.h"
#include "testkit/TempDir.h"

namespace {

// A plate file and a bench: the well's signal follows the plate model's
// counts (volts x 6553.5) at the bench's cycles and block temperature.
// A1 holds a dye of baseline 0.5, amplitude 2, mid cycle 10, Tm 85 and
// channel weights 1 and 0.25: at cycle 10 and 25 degrees it gives
// 0.5 + 2 / 2 = 1.5 V in channel 0 and 0.375 V in channel 1; A2 is empty
// and reads the background of 200 counts (0.0305 V).
class PlateBoard : public kvtest::TempDirTest {};

TEST_F(PlateBoard, WellSignalsFromThePlateModelAndTheBench) {
    ASSERT_TRUE(kvplat::saveFile(file("plate.txt"), "a01 FAM 0.5 2.0 10 85 1 0.25 0 0\n"));
    kvsim::BenchState bench;
    bench.cycles = 10;
    bench.block = 25.0;
    ASSERT_TRUE(kvsim::saveBenchState("b1", bench));
    DaqBoard board;
    ASSERT_TRUE(board.applyConfigText("plate " + file("plate.txt") + "\nbench b1\n"));
    EXPECT_NEAR(board.wellSignal(0, 0), 1.5, 1e-3);
    EXPECT_NEAR(board.wellSignal(1, 0), 0.375, 1e-3);
    EXPECT_NEAR(board.wellSignal(0, 1), 200 / 6553.5, 1e-6);
    // Before the first cycle the dye shows its baseline: 0.5 + 2 / (1 + e^10).
    bench.cycles = 0;
    ASSERT_TRUE(kvsim::saveBenchState("b1", bench));
    ASSERT_TRUE(board.applyConfigText("plate " + file("plate.txt") + "\nbench b1\n"));
    EXPECT_NEAR(board.wellSignal(0, 0), 0.5, 1e-3);
    // A signal line still wins for its well.
    ASSERT_TRUE(board.applyConfigText("plate " + file("plate.txt") + "\nsignal 0 A1 0.75\n"));
    EXPECT_EQ(board.wellSignal(0, 0), 0.75);
}

}  // namespace

namespace {

TEST(NoisyBoard, SeededNoiseRepeatsAndIsOffByDefault) {
    auto take = [](DaqBoard& b) {
        std::vector<int16_t> counts(400);
        EXPECT_EQ(b.daqOp(1, 2, 1, counts.data(), 400, 1e5), 0);
        return counts;
    };
    DaqBoard quiet;
    const auto flat = take(quiet);
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 16000), 400);  // 5 V door, no noise
    DaqBoard a, b;
    ASSERT_TRUE(a.applyConfigText("noise 0.01 7\n"));
    ASSERT_TRUE(b.applyConfigText("noise 0.01 7\n"));
    const auto first = take(a);
    EXPECT_EQ(first, take(b));
    // 0.01 V is 32 counts at 3200 counts per volt: the samples spread, their mean stays.
    double sum = 0;
    for (int16_t c : first) sum += c;
    EXPECT_NEAR(sum / 400, 16000, 8);
    EXPECT_NE(std::count(first.begin(), first.end(), 16000), 400);
}

}  // namespace
