// The diagnostics window on the simulated card and controller board
// (sim/nidaq), set up by the board's configuration file in the simulated
// instruments' folder. Skipped while the program's card cannot reach the
// simulated card's library.
#include "tools/fieldcheck/diag/FrmMain.h"

#include "tools/fieldcheck/diag/widgets/Controls.h"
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
        fs::create_directories(kvplat::simRoot() + "/nidaq");
        configure("dark 0.05\ndoor closed\nai 8 5.0\nai 5 7.5\nai 6 -7.5\nai 7 1.2\nai 10 0.25\n");
        fc = std::make_unique<FieldCheck>();
        std::string name;
        if (fc->card().deviceInfo(1, 1, name) == kNoCardStatus)
            GTEST_SKIP() << "the card does not reach the simulated card yet";
        fc->NumWells = 96;
        fc->Is96WellSystem = true;
        fc->BoardType = 1;
        fc->SystemKind = 0;
        fc->NewBoard = true;
        fc->frmDigitalOutput().Load();
        win = std::make_unique<FrmMain>(*fc);
        win->Form_Load();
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

}  // namespace
