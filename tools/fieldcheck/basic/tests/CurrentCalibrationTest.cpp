// The DAC scaling check, the switch checks and curr_tbl.txt against boards
// set by the test.
#include "tools/fieldcheck/basic/CurrentCalibration.h"
#include "tools/fieldcheck/basic/tests/BoardFixture.h"

#include "platform/AtomicSave.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace fieldcheck::test {
namespace {

using kvui::IDCANCEL;
using kvui::IDRETRY;

class Calibration : public BoardTest {
protected:
    // Cell 111 shows a 51 mA board; cell 128 reads `table` of the code under
    // software control and of the full code (its stored value) otherwise;
    // nothing while no LED is lit.
    void board(std::function<double(int code)> table) {
        senseAt = [table](const FakeCard::Bus& bus) -> double {
            if (bus.led == 111 && !(bus.control & 1)) return 0.23;
            if (bus.led == 128) return table((bus.control & 1) ? bus.code : 255);
            return 0.0;
        };
    }
    static double linear(int code) { return code / 255.0 * 51.0 / 220.0; }
};

TEST_F(Calibration, HealthyBoardSetsTheCalibration) {
    board(linear);
    fc->LinearCurrentOnly = true;
    const float slope = CheckBoardSwitches(*fc);
    EXPECT_NEAR(slope, 220.0, 0.01);
    EXPECT_NEAR(fc->CurrentSlope, 220.0, 0.01);
    EXPECT_NEAR(fc->CurrentOffset, 0.0, 0.001);
    EXPECT_FALSE(fc->LinearCurrentOnly);
    EXPECT_EQ(fc->MaxLedCurrent, 51.0f);
    EXPECT_EQ(fc->SenseZeroVoltage, 0.0f);
    EXPECT_NEAR(fc->CurrTblVoltage[255], 51.0 / 220.0, 1e-6);
    EXPECT_NEAR(fc->CurrTblCurrent[128], 128 / 255.0 * 51.0, 1e-4);
    EXPECT_FLOAT_EQ(fc->CurrTblLinear[1], 0.2f);
    EXPECT_TRUE(questions().empty()) << texts();
    // The LEDs end off, at 0 mA, under stored-value control.
    EXPECT_EQ(card->bus.led, 0);
    EXPECT_EQ(card->bus.control & 1, 0);
}

TEST_F(Calibration, EachSwitchMessageFromABoardFault) {
    struct Case {
        const char* fault;
        std::function<double(int)> table;
        const char* text;
    } cases[] = {
        {"DAC not following the code", [](int) { return 0.1; },
         "Probably, 'Prog EPROM' switch in DISABLE position, put it in ENABLE"},
        {"sense of 1/500 V per mA (slope 500)", [](int code) { return code / 255.0 * 51.0 / 500.0; },
         "Probably, 'Prog EPROM' switch in DISABLE position, put it in ENABLE"},
        {"sense of 1/90 V per mA (slope 90)", [](int code) { return code / 255.0 * 51.0 / 90.0; },
         "Probably, 'Prog EPROM' switch in DISABLE position, put it in ENABLE"},
        {"2 mA short of the line (intercept 2)", [](int code) { return (code / 255.0 * 51.0 - 2.0) / 220.0; },
         "Probably, 'Current LIM' switch in '0.5 SEC BIG CURRENT LIMIT' position,\rput it in 1-2 position 'NO "
         "TIME LIMIT'"},
        {"2 mA over the line (intercept -2)", [](int code) { return (code / 255.0 * 51.0 + 2.0) / 220.0; },
         "Probably, 'Current LIM' switch in '0.5 SEC BIG CURRENT LIMIT' position,\rput it in 1-2 position 'NO "
         "TIME LIMIT'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const size_t before = questions().size();
        board(c.table);
        fc->CurrentSlope = 123;
        fake.ui->answerMessage(IDCANCEL);
        EXPECT_EQ(CheckBoardSwitches(*fc), -1.0f);
        ASSERT_EQ(questions().size(), before + 1);
        EXPECT_EQ(questions().back().title, "BOARD SWITCH POSITION ERROR");
        EXPECT_EQ(questions().back().text, c.text);
        EXPECT_EQ(questions().back().details, "MB_RETRYCANCEL|MB_ICONWARNING");
        EXPECT_EQ(fc->CurrentSlope, 123.0f);  // the calibration stays
    }
}

TEST_F(Calibration, RetryMeasuresAgain) {
    int passes = 0;
    senseAt = [&passes](const FakeCard::Bus& bus) -> double {
        if (bus.led == 111 && !(bus.control & 1)) {
            ++passes;
            return 0.23;
        }
        if (bus.led == 128 && (bus.control & 1))
            return passes < 2 ? (bus.code / 255.0 * 51.0 - 2.0) / 220.0 : linear(bus.code);
        return 0.0;
    };
    fake.ui->answerMessage(IDRETRY);
    EXPECT_NEAR(CheckBoardSwitches(*fc), 220.0, 0.01);
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_EQ(passes, 2);
}

TEST_F(Calibration, ScalingCheckAndTheSixFoldBoundary) {
    // A DAC that barely moves: the straight line is used, nothing measured.
    fc->frmDigitalOutput().software_curr_control(true);
    board([](int code) { return 0.1 + code * 1e-5; });
    EXPECT_TRUE(CheckCurrentScaling(*fc));
    EXPECT_EQ(fc->CurrTblVoltage[254], 0.0f);

    // Under stored-value control cell 128 does not follow the code either.
    fc->frmDigitalOutput().software_curr_control(false);
    board(linear);
    EXPECT_TRUE(CheckCurrentScaling(*fc));
    EXPECT_EQ(fc->CurrTblVoltage[254], 0.0f);

    // A linear 51 mA board under software control: the table is measured.
    fc->frmDigitalOutput().software_curr_control(true);
    EXPECT_FALSE(CheckCurrentScaling(*fc));
    EXPECT_NE(fc->CurrTblVoltage[254], 0.0f);
    EXPECT_FALSE(fc->LinearCurrentOnly);

    // Code 255 exactly six times code 32 (exact binary values): the check
    // goes on into the switch check, which flags nothing and leaves
    // LinearCurrentOnly as it was.
    board([](int code) { return code == 32 ? 0.0390625 : code == 255 ? 0.234375 : code / 255.0 * 0.234375; });
    fc->LinearCurrentOnly = true;
    fc->CurrTblVoltage.fill(0.0f);
    fc->frmDigitalOutput().software_curr_control(true);
    EXPECT_FALSE(CheckCurrentScaling(*fc));
    EXPECT_NE(fc->CurrTblVoltage[254], 0.0f);
    EXPECT_TRUE(fc->LinearCurrentOnly);
    EXPECT_TRUE(questions().empty()) << texts();
}

class TableFile : public Calibration {
protected:
    void SetUp() override {
        Calibration::SetUp();
        board(linear);
        fc->LinearCurrentOnly = true;
        fc->MaxLedCurrent = 51;
    }
    void TearDown() override {
        kvplat::setSaveFaultHook(nullptr);
        Calibration::TearDown();
    }
};

TEST_F(TableFile, LinearBoardGivesTheExpectedFile) {
    CurrentTableSave save;
    const float slope = SaveCurrentTable(*fc, &save, dir());
    EXPECT_TRUE(save.saved) << save.error;
    EXPECT_EQ(save.path, file("curr_tbl.txt"));
    EXPECT_NEAR(slope, 220.0, 0.01);
    const std::string text = kvtest::readFile(file("curr_tbl.txt"));
    // Header, codes 0 and 1 (0.2 mA: 0.2 / 220 V), codes 254 and 255
    // (50.8 / 220 and 51 / 220 V), the fit of a line through the origin.
    const std::string head = "index\tmeas V\tset curr.\r\n0\t0.000000\t0\r\n1\t0.000909\t0.2\r\n";
    const std::string tail =
        "254\t0.230909\t50.8\r\n255\t0.231818\t51\r\nm\tb\tcorrelation\r\n220.0000\t0.0000\t1.000000\r\n";
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    size_t lines = 0, lf = 0;
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    for (char ch : text) lf += ch == '\n';
    EXPECT_EQ(lines, 259u);
    EXPECT_EQ(lf, 259u);
    // The calibration is not touched; the LEDs end at 0 mA.
    EXPECT_EQ(fc->CurrentSlope, 0.0f);
    EXPECT_EQ(card->bus.code, 0);
}

TEST_F(TableFile, RefusedSaveIsReportedAndLeavesTheOldFile) {
    kvtest::writeFile(file("curr_tbl.txt"), "old table\r\n");
    kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Create ? EACCES : 0; });
    CurrentTableSave save;
    const float slope = SaveCurrentTable(*fc, &save, dir());
    EXPECT_FALSE(save.saved);
    EXPECT_FALSE(save.error.empty());
    EXPECT_NEAR(slope, 220.0, 0.01);  // the measurement itself went on
    EXPECT_EQ(kvtest::readFile(file("curr_tbl.txt")), "old table\r\n");
    EXPECT_TRUE(questions().empty());

    // A failure while writing leaves it too.
    kvplat::setSaveFaultHook([](kvplat::SaveStep step, int) { return step == kvplat::SaveStep::Rename ? EIO : 0; });
    SaveCurrentTable(*fc, &save, dir());
    EXPECT_FALSE(save.saved);
    EXPECT_EQ(kvtest::readFile(file("curr_tbl.txt")), "old table\r\n");
}

TEST_F(TableFile, CurrentFolderByDefault) {
    const std::string here = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    CurrentTableSave save;
    SaveCurrentTable(*fc, &save);
    std::filesystem::current_path(here);
    EXPECT_TRUE(save.saved) << save.error;
    EXPECT_EQ(save.path, "curr_tbl.txt");
    EXPECT_EQ(kvtest::readFile(file("curr_tbl.txt")).substr(0, 5), "index");
}

TEST_F(BoardTest, HooksConvertThroughTheTable) {
    // Through the table once it is measured: 0.2 mA per code.
    for (int i = 0; i < 256; ++i) {
        fc->CurrTblCurrent[size_t(i)] = float(i) * 0.2f;
        fc->CurrTblVoltage[size_t(i)] = float(i) * 0.001f;
    }
    fc->LinearCurrentOnly = false;
    float i = 25.03f;
    EXPECT_EQ(fc->hooks.CurrentToDacCode(i), 125);
    EXPECT_EQ(fc->hooks.FindVoltageIndex(0.0104f), 10);
    float ma = 25.03f;
    fc->frmDigitalOutput().Set_up_Current(ma);
    EXPECT_EQ(card->bus.code, 125);
}

}  // namespace
}  // namespace fieldcheck::test
