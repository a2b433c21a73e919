// The diagnostics window on the simulated card and controller board
// (sim/nidaq), set up by the board's configuration file in the simulated
// instruments' folder. Skipped while the program's card cannot reach the
// simulated card's library.
#include "tools/fieldcheck/diag/FrmMain.h"

#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

#include "platform/Settings.h"
#include "ui/testing/Offscreen.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace fieldcheck;

namespace {

class SimBoardTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        setenv("KV_NIDAQ_LIBRARY", (std::string(KV_BIN_DIR) + "/libnidaqsim.so").c_str(), 1);
        // The simulated card is built with the tree: not reaching it fails.
        ASSERT_TRUE(start("dark 0.05\ndoor closed\nai 8 5.0\nai 5 7.5\nai 6 -7.5\nai 7 1.2\nai 10 0.25\n"))
            << "the card does not reach the simulated card";
    }
    // The board powered on afresh (a new simulated-instruments folder) with
    // this configuration, and the window loaded on it. False without a card.
    bool start(const std::string& config) {
        win.reset();
        fc.reset();
        const std::string root = file("sim" + std::to_string(++boards));
        setenv("KV_SIM_ROOT", root.c_str(), 1);
        fs::create_directories(root + "/nidaq");
        configure(config);
        fc = std::make_unique<FieldCheck>();
        std::string name;
        if (fc->card().deviceInfo(1, 1, name) == kNoCardStatus)
            return false;
        fc->NumWells = 96;
        fc->Is96WellSystem = true;
        fc->BoardType = 1;
        fc->SystemKind = 0;
        fc->NewBoard = true;
        fc->frmDigitalOutput().Load();
        win = std::make_unique<FrmMain>(*fc);
        win->Form_Load();
        return true;
    }
    void TearDown() override {
        win.reset();
        fc.reset();
        unsetenv("KV_NIDAQ_LIBRARY");
        OffscreenTest::TearDown();
    }
    void configure(const std::string& text) { kvtest::writeFile(kvplat::simRoot() + "/nidaq/board.txt", text); }

    std::unique_ptr<FieldCheck> fc;
    std::unique_ptr<FrmMain> win;
    int boards = 0;
};

TEST_F(SimBoardTest, SuppliesAndDoorColours) {
    const QColor green(192, 255, 192), yellow(255, 255, 128), red(255, 0, 0);
    win->ShowControllerDiagnostic();
    EXPECT_EQ(win->cwIndicator_5V->colour(), green);
    EXPECT_EQ(win->cwIndicator_15V->colour(), green);
    EXPECT_EQ(win->cwIndicator_minus15V->colour(), green);
    EXPECT_EQ(win->cwIndicator_DoorTrig->colour(), green);
    EXPECT_NEAR(fc->BoardTemperature, 25.0, 0.1);
    // Exactly 2.25 V keeps green; 1.9 V is yellow; 1.75 V keeps yellow; 1 V red.
    struct Step {
        const char* door;
        QColor colour;
    };
    for (const Step& s : {Step{"2.25", green}, Step{"1.9", yellow}, Step{"1.75", yellow}, Step{"1.0", red}}) {
        configure(std::string("dark 0.05\ndoor ") + s.door + "\nai 8 5.6\nai 5 7.5\nai 6 -7.5\n");
        win->ShowControllerDiagnostic();
        EXPECT_EQ(win->cwIndicator_DoorTrig->colour(), s.colour) << s.door;
        EXPECT_EQ(win->cwIndicator_5V->colour(), red);
    }
}

TEST_F(SimBoardTest, PlateScanReadsEachWell) {
    win->ScanLED();
    // Well n (LED n) gives the dark level plus 1.0 + 0.01 x (n - 1) on PMT 1.
    for (int n : {1, 12, 48, 96})
        EXPECT_NEAR(fc->ScanSignal[static_cast<std::size_t>(n)][0], 0.05 + 1.0 + 0.01 * (n - 1), 0.002) << n;
    EXPECT_EQ(fc->ScanSignal[0][0], 0.0f);
    ASSERT_EQ(win->List2->count(), 97);
    EXPECT_EQ(win->List2->item(0)->text().toStdString(), "Well 0  0.0500 V");
    kvui::testing::grabPng(win.get(), "sim-plate");
}

TEST_F(SimBoardTest, CurrentsAndParametersFromTheControllerMemory) {
    // A fresh board: about 25 mA in every LED; slope 220, offset 0, PMT 600 mV.
    ASSERT_TRUE(start("channels 1\ndoor closed\n"));
    std::size_t before = fake.ui->questions().size();
    win->Read_current_from_eprom();
    EXPECT_EQ(fake.ui->questions().size(), before);
    EXPECT_NEAR(fc->LedCurrent[1][0], 25.0, 1.0);
    EXPECT_NEAR(fc->LedCurrent[96][0], 25.0, 1.0);
    EXPECT_FLOAT_EQ(fc->CurrentSlope, 220.0f);
    EXPECT_FLOAT_EQ(fc->CurrentOffset, 0.0f);
    EXPECT_FLOAT_EQ(fc->PMTVref[0], 0.6f);
    EXPECT_FALSE(fc->LedOperationActive);
}

TEST_F(SimBoardTest, NeverWrittenParametersOnOneAndTwoChannels) {
    auto messages = [&](std::size_t from) {
        std::vector<std::string> t;
        auto q = fake.ui->questions();
        for (std::size_t i = from; i < q.size(); ++i)
            t.push_back(q[i].text);
        return t;
    };
    // Three messages on a one-channel system ...
    ASSERT_TRUE(start("channels 1\nmemory blank\ndoor closed\n"));
    std::size_t before = fake.ui->questions().size();
    win->Read_current_from_eprom();
    EXPECT_EQ(messages(before),
              (std::vector<std::string>{"Current sense equation SLOPE has not been saved, using default value of 220",
                                        "Current sense equation OFFSET has not been saved, using default value of 0",
                                        "PMT 1 Gain has not been saved, using default value of 600 mV"}));
    EXPECT_FLOAT_EQ(fc->CurrentSlope, 220.0f);
    // ... four on two channels, each pass reading its own channel.
    ASSERT_TRUE(start("channels 2\nmemory blank\ndoor closed\n"));
    fc->SystemKind = 1;
    before = fake.ui->questions().size();
    win->Read_current_from_eprom();
    auto m = messages(before);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[3], "PMT 2 Gain has not been saved, using default value of 600 mV");
    EXPECT_NEAR(fc->LedCurrent[10][1], 25.0, 1.0);
    EXPECT_EQ(fc->ChannelNumber, 0);
}

TEST_F(SimBoardTest, DacProfileOfTheBoard) {
    win->cmdShowLED_DAC_profile_Click();
    EXPECT_EQ(win->selectedPlot(), 10);
    // The measured current per DAC code rises to the board's limit.
    EXPECT_NEAR(fc->CurrTblCurrent[255], fc->MaxLedCurrent, 1.0);
    EXPECT_LT(fc->CurrTblCurrent[32], fc->CurrTblCurrent[128]);
    EXPECT_EQ(win->cwGraph->data().size(), 256u);
    win->show();
    kvui::testing::grabPng(win.get(), "sim-dac-profile");
}

}  // namespace
