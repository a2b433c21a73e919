// The diagnostics window against a scripted card: supplies, system kind and
// board, PMT references and files, scans and their statistics, the display
// and the LED currents.
#include "tools/fieldcheck/diag/FrmMain.h"

#include "tools/fieldcheck/diag/core/PlotViews.h"
#include "tools/fieldcheck/diag/tests/FakeCard.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace fieldcheck;
using fieldcheck::testing::FakeCard;

namespace {

// Analog input channels of the scripted card: the LED current sense, PMT 1's signal and the door
// level. The door reads 3 V closed and 0.5 V open in these tests.
constexpr int kSense = 12;  // LED current sense
constexpr int kPmt1 = 1;
constexpr int kDoor = 2;

class FrmMainTest : public kvui::testing::OffscreenTest {
protected:
    // The FakeCard is moved into FieldCheck, which owns it; card stays usable as long as fc lives.
    void SetUp() override {
        OffscreenTest::SetUp();
        auto c = std::make_unique<FakeCard>();
        card = c.get();
        fc = std::make_unique<FieldCheck>(std::move(c));
        fc->NumWells = 96;
        fc->Is96WellSystem = true;
        fc->BoardType = 1;
        fc->SystemKind = 0;
        fc->NewBoard = true;
        card->level[kDoor] = 3.0;    // door closed
        card->level[kSense] = 0.1;   // 22 mA everywhere: controller cells never written (255)
        card->level[4] = 0.6;        // PMT 1 reference read back
        card->level[8] = 5.0;
        card->level[5] = 7.5;        // +15 V (read halved)
        card->level[6] = -7.5;
        win = std::make_unique<FrmMain>(*fc);
        win->Form_Load();
        // The questions Form_Load raised are skipped, so asked() returns only those a test causes.
        before = fake.ui->questions().size();
    }
    // Teardown runs in reverse of creation: the window goes before the FieldCheck it was made
    // from, and the card goes with fc.
    void TearDown() override {
        win.reset();
        fc.reset();
        OffscreenTest::TearDown();
    }
    std::vector<kvui::Question> asked() const {
        auto q = fake.ui->questions();
        return std::vector<kvui::Question>(q.begin() + static_cast<long>(before), q.end());
    }
    static std::string text(QLabel* l) { return l->text().toStdString(); }
    static std::string text(QLineEdit* l) { return l->text().toStdString(); }

    FakeCard* card = nullptr;
    std::unique_ptr<FieldCheck> fc;
    std::unique_ptr<FrmMain> win;
    std::size_t before = 0;
};

TEST_F(FrmMainTest, CreationSetsTheWindowUp) {
    EXPECT_EQ(fc->MaxLedCurrent, 51.0f);
    EXPECT_TRUE(win->cwMaxCurrent51->value());
    EXPECT_TRUE(fc->SystemInitialized);
    // Without hardware access the window is 50 pixels shorter than the full height converted from
    // twips (15 per pixel).
    EXPECT_EQ(win->FullWindowHeight / 15 - 50, win->height());
    EXPECT_TRUE(win->picSAVE_DATA->isHidden());
    // Never-written controller cells: the defaults, with one message each.
    EXPECT_EQ(fc->CurrentSlope, 220.0f);
    EXPECT_EQ(fc->CurrentOffset, 0.0f);
    EXPECT_FLOAT_EQ(fc->PMTVref[0], 0.6f);
    EXPECT_EQ(win->cwPMTindex->value(), 45);  // SetIndexFromSlider(0.6)
    EXPECT_EQ(win->scan_points_well, 2000);
    EXPECT_EQ(win->scan_points_sample, 100);
    EXPECT_EQ(win->ScanInterval, 5);
    EXPECT_EQ(win->AvgDepth, 25);
    EXPECT_EQ(win->SavedYAxisFormat, win->cwGraph->yAxis().format);
    // The timed run's edits: interval 0 to 60 s in steps of 5, at 50; one
    // scan of 1 to 1000; the totals 50 s x 1.
    EXPECT_EQ(win->cwTestInterval->minimum(), 0);
    EXPECT_EQ(win->cwTestInterval->maximum(), 60);
    EXPECT_EQ(win->cwTestInterval->increment(), 5);
    EXPECT_EQ(win->cwTestInterval->value(), 50);
    EXPECT_EQ(win->cwSaveNumber->minimum(), 1);
    EXPECT_EQ(win->cwSaveNumber->maximum(), 1000);
    EXPECT_EQ(win->cwSaveNumber->value(), 1);
    EXPECT_EQ(win->TotalTestTime, 50);
    // Hardware Access brings the strip back and opens the LED range to 128.
    win->cwHardwareDiagView->setValue(true);
    EXPECT_EQ(win->height(), win->FullWindowHeight / 15);
    EXPECT_FALSE(win->picSAVE_DATA->isHidden());
    EXPECT_EQ(win->cwSelectLED->maximum(), 128);
    EXPECT_EQ(win->cwNEWboard->mode(), SwitchControl::Toggle);
    win->cwHardwareDiagView->setValue(false);
    EXPECT_EQ(win->cwSelectLED->maximum(), 96);
    EXPECT_EQ(win->cwNEWboard->mode(), SwitchControl::Indicator);
}

TEST_F(FrmMainTest, SupplyColours) {
    const QColor green(192, 255, 192), yellow(255, 255, 128), red(255, 0, 0);
    struct Case {
        double v5, v15, vm15, door;
        QColor c5, c15, cm15, cdoor;
    };
    // The door at exactly 2.25 or 1.75 V keeps the colour it had.
    const Case cases[] = {
        {5.0, 15.0, -15.0, 3.0, green, green, green, green},
        {5.25, 15.5, -14.5, 2.25, green, green, green, green},
        {5.3, 15.6, -14.4, 1.9, yellow, yellow, yellow, yellow},
        {4.5, 16.0, -16.0, 1.75, red, red, red, yellow},
        {5.49, 14.01, -15.99, 1.0, yellow, yellow, yellow, red},
        {5.0, 15.0, -15.0, 2.25, green, green, green, red},
    };
    for (const Case& c : cases) {
        card->level[8] = c.v5;
        // The ±15 V supplies are read halved, so the card level is half the wanted voltage.
        card->level[5] = c.v15 / 2;
        card->level[6] = c.vm15 / 2;
        card->level[kDoor] = c.door;
        win->ShowControllerDiagnostic();
        SCOPED_TRACE(c.door);
        EXPECT_EQ(win->cwIndicator_5V->colour(), c.c5);
        EXPECT_EQ(win->cwIndicator_15V->colour(), c.c15);
        EXPECT_EQ(win->cwIndicator_minus15V->colour(), c.cm15);
        EXPECT_EQ(win->cwIndicator_DoorTrig->colour(), c.cdoor);
        EXPECT_FLOAT_EQ(fc->Supply5V, static_cast<float>(c.v5));
    }
    EXPECT_TRUE(asked().empty());
    // Only the next configure fails. The diagnostic then raises two questions, the second carrying
    // the status number.
    card->failConfigure = -10401;
    win->ShowControllerDiagnostic();
    auto q = asked();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1].text, "error diagnostic: -10401");
}

TEST_F(FrmMainTest, ChangeSystemTypeMatrix) {
    struct Want {
        bool newPanel, oldPanel, channelSwitch, oldMessage;
        int16_t boardAfter;
        const char* label;
        const char* status;  // nullptr: not changed
    };
    const int16_t boards[] = {-1, 0, 1};
    const int16_t kinds[] = {-1, 0, 1};
    // One row per board type (-1, 0, 1) and one column per system kind (-1, 0, 1). A two-channel
    // kind always ends on the new board, and only the old board with kind 0 or lower shows the old
    // panel and its message.
    const Want want[3][3] = {
        // board -1
        {{false, false, false, false, -1, "Lumetra 1", nullptr},
         {false, false, false, false, -1, "Lumetra 1", nullptr},
         {true, false, true, false, 1, "Lumetra 2", nullptr}},
        // board 0 (old)
        {{false, true, false, true, 0, "Lumetra 1", "was not found"},
         {false, true, false, true, 0, "Lumetra 1", "ONE CHANNEL system"},
         {true, false, true, false, 1, "Lumetra 2", "TWO CHANNELS system"}},
        // board 1 (new): a one-channel new board shows neither panel
        {{false, false, false, false, 1, "Lumetra 1", "was not found"},
         {false, false, false, false, 1, "Lumetra 1", "ONE CHANNEL system"},
         {true, false, true, false, 1, "Lumetra 2", "TWO CHANNELS system"}},
    };
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "board " << boards[b] << " kind " << kinds[k]);
            // The "before" text shows whether change_system_type wrote a status.
            win->lblDisplayInfo->setText("before");
            fc->BoardType = boards[b];
            fc->SystemKind = kinds[k];
            fc->ChannelNumber = 1;
            // Counting from here keeps earlier iterations' questions out of this check.
            std::size_t n = fake.ui->questions().size();
            win->change_system_type();
            const Want& w = want[b][k];
            EXPECT_EQ(!win->pic_NEW_board->isHidden(), w.newPanel);
            EXPECT_EQ(!win->pic_OLD_board->isHidden(), w.oldPanel);
            EXPECT_EQ(!win->cwSwitch_Channel->isHidden(), w.channelSwitch);
            EXPECT_EQ(fc->BoardType, w.boardAfter);
            EXPECT_EQ(win->cwNEWboard->caption(), w.label);
            EXPECT_EQ(text(win->lblDisplayInfo), w.status ? w.status : "before");
            bool oldMessage = false;
            auto q = fake.ui->questions();
            for (std::size_t i = n; i < q.size(); ++i)
                if (q[i].title == "Utility found out the controller BOARD TYPE as OLD") {
                    oldMessage = true;
                    EXPECT_EQ(q[i].text, "If this is NOT old board, check jumper positions (should be 1-2)");
                }
            EXPECT_EQ(oldMessage, w.oldMessage);
            // A two-channel kind locks the new-board switch on and keeps channel 1; otherwise the
            // channel returns to 0 and the switch is enabled.
            if (kinds[k] > 0) {
                EXPECT_TRUE(win->cwNEWboard->value());
                EXPECT_FALSE(win->cwNEWboard->isEnabled());
                EXPECT_EQ(fc->ChannelNumber, 1);
            } else {
                EXPECT_EQ(fc->ChannelNumber, 0);
                EXPECT_TRUE(win->cwNEWboard->isEnabled());
            }
        }
}

TEST_F(FrmMainTest, GainLabelsAndTheIndexLimit) {
    fc->SystemKind = 0;
    fc->PMTVref[0] = 0.6f;
    fc->PMTOff = false;
    win->setPMT_Vref();
    // The gain label shows the reference in millivolts followed by ON or OFF.
    EXPECT_EQ(text(win->lblGain), "600 ON ");
    EXPECT_FLOAT_EQ(fc->Vref1Applied, 0.6f);
    win->cwPMT_off->click();  // switched off
    EXPECT_TRUE(fc->PMTOff);
    EXPECT_EQ(text(win->lblGain), "0 OFF");
    EXPECT_EQ(fc->Vref2Applied, 0.0f);
    win->cwPMT_off->click();
    // A click on slider 1 at 0.3 V: index 149, which setPMT_Vref refuses.
    win->cwSlide1->userSet(0.3);
    auto q = asked();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, "Invalid Gain INDEX, assuming 44");
    EXPECT_EQ(q[0].title, "Lumetra Field Test");
    EXPECT_EQ(win->cwPMTindex->value(), 44);
    EXPECT_FLOAT_EQ(fc->PMTVref[0], 0.3f);
    EXPECT_EQ(text(win->lblGain), "300 ON ");
    // Slider 2 on a one-channel system changes the reference, no label.
    win->cwSlide2->userSet(0.8);
    EXPECT_FLOAT_EQ(fc->PMTVref[1], 0.8f);
    EXPECT_EQ(text(win->lblGain2), "Vref 2");
    // Two channels on the new board: PMT 2 written and read back.
    fc->SystemKind = 1;
    // Channel 14 gives PMT 2's read-back, shown in the second label once two channels are set.
    card->level[14] = 0.8;
    win->setPMT_Vref();
    EXPECT_EQ(text(win->lblGain2), "800 ON ");
}

TEST_F(FrmMainTest, IndexFileHas127LinesInTheCurrentFolder) {
    // The index file goes to the current folder, so the test moves into its temporary folder
    // first.
    ASSERT_EQ(chdir(dir().c_str()), 0);
    win->cmdSaveIndexFile_Click();
    std::string t = kvtest::readFile(file("index.txt"));
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = t.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 127u);
    // Every index reads back channel 4's 0.6 V, so each line shows 0.600000.
    EXPECT_EQ(t.substr(0, 14), " 1 \t0.600000\r\n");
    EXPECT_EQ(t.substr(t.size() - 16), " 127 \t0.600000\r\n");
    auto q = asked();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, "Index File SAVED as 'index.txt' in the default directory");
    // A failed write is reported on the status line, without the box.
    fs::remove(file("index.txt"));
    // A folder named index.txt makes the write fail, which shows on the status line with no
    // message box.
    fs::create_directory(file("index.txt"));
    win->cmdSaveIndexFile_Click();
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_EQ(text(win->lblDisplayInfo).rfind("'index.txt' NOT SAVED: ", 0), 0u) << text(win->lblDisplayInfo);
    // An open door answered with Abort writes nothing.
    fs::remove(file("index.txt"));
    // With the door open and the question answered Abort, nothing is written.
    card->level[kDoor] = 0.5;
    fake.ui->answerMessage(kvui::IDABORT);
    win->cmdSaveIndexFile_Click();
    EXPECT_FALSE(fs::exists(file("index.txt")));
    EXPECT_EQ(asked().back().text, "The door is open...please close it.");
    EXPECT_EQ(asked().back().title, "Saving Index file");
}

TEST_F(FrmMainTest, GainFileOfSixHundredFifteenMillivolts) {
    fs::create_directories(file(".drives/c/Program Files/Lumetra Monitor"));
    fc->PMTVref[0] = 0.615f;
    // The reference is written with three decimals and CR LF. The second save moves the first file
    // to gain.bak.
    win->save_lumetra_gain_file();
    EXPECT_EQ(kvtest::readFile(file(".drives/c/Program Files/Lumetra Monitor/gain.idx")), "0.615\r\n");
    EXPECT_EQ(text(win->lblDisplayInfo), "File SAVED: C:\\Program Files\\Lumetra Monitor\\gain.idx");
    fc->PMTVref[0] = 1.0f;
    win->save_lumetra_gain_file();
    EXPECT_EQ(kvtest::readFile(file(".drives/c/Program Files/Lumetra Monitor/gain.bak")), "0.615\r\n");
    EXPECT_EQ(kvtest::readFile(file(".drives/c/Program Files/Lumetra Monitor/gain.idx")), "1.000\r\n");
}

// Signals of the k-th PMT reading: well = k mod (N + 1), scan = k / (N + 1).
std::function<std::vector<double>(int, int, int)> plate(int wells, double dark, double step, double perScan,
                                                         FakeCard* card) {
    // Captures by value, card pointer included. Non-PMT channels answer their level; PMT 1 follows
    // the formula. For example, with 96 wells, k = 107 is well 10 of scan 1: 1.1 + 0.5 = 1.6.
    return [=](int channel, int points, int k) {
        double v = card->level.count(channel) ? card->level[channel] : 0.0;
        if (channel == kPmt1) {
            int well = k % (wells + 1);
            int scanNo = k / (wells + 1);
            v = (well == 0 ? dark : 1.0 + step * well) + perScan * scanNo;
        }
        return std::vector<double>(static_cast<std::size_t>(points), v);
    };
}

TEST_F(FrmMainTest, ContinuousScansKeepTheSeriesStatistics) {
    card->samples = plate(96, 0.1, 0.01, 0.5, card);
    // Clicking on clears the arrays, resets the counters and starts scanning.
    win->cwContinuousScan->click();  // on: arrays cleared, counters 0
    ASSERT_TRUE(win->ScanOn);
    EXPECT_EQ(win->lblCurrentScan->text().toStdString(), "1");
    win->ScanTimer_Timer();  // scan 1
    // The fake clock moves 5 s, the time step the drift rate divides by.
    fake.clock->advance(5000);
    win->ScanTimer_Timer();  // scan 2, 5 s later
    const int ch = 0;
    EXPECT_EQ(win->ContinuousScanCount[0], 2);
    // Well 10: 1.1 then 1.6. Noise = sqrt((2 x (1.21 + 2.56) - 2.7^2) / 2) = sqrt(0.125).
    EXPECT_NEAR(win->scan.SeriesNoise[10][ch], std::sqrt(0.125), 1e-6);
    EXPECT_NEAR(win->scan.SeriesMean[10][ch], 1.35, 1e-6);
    // Drift 1.6 - 1.1 = 0.5 over 5 s gives 0.1. The running average at scan 2 is (0 + 0.5) / 2 =
    // 0.25.
    EXPECT_NEAR(win->scan.DriftRate[10][ch], 0.5 / 5, 1e-6);
    EXPECT_NEAR(win->scan.AvgDrift[10][ch], 0.25, 1e-6);
    EXPECT_FLOAT_EQ(fc->ScanSignal[10][ch], 1.6f);
    // The dark reading's entry is left at 0 after the scan.
    EXPECT_FLOAT_EQ(fc->ScanSignal[0][ch], 0.0f);
    // Up to the averaging depth and beyond: the newest AvgDepth signals.
    win->cwAvgDepth->setValue(3);
    for (int i = 0; i < 3; ++i) {
        fake.clock->advance(5000);
        win->ScanTimer_Timer();
    }
    // Scans 3, 4, 5 of well 10: 2.1, 2.6, 3.1 -> mean 2.6, noise 0.5.
    EXPECT_EQ(win->ContinuousScanCount[0], 5);
    EXPECT_NEAR(win->scan.SeriesMean[10][ch], 2.6, 1e-5);
    EXPECT_NEAR(win->scan.SeriesNoise[10][ch], 0.5, 1e-5);
    EXPECT_EQ(win->List2->count(), 0);  // continuous scans list nothing
    // Off: one more single scan that lists its wells.
    win->cwContinuousScan->click();
    EXPECT_FALSE(win->ScanOn);
    EXPECT_EQ(win->List2->count(), 97);
    EXPECT_EQ(win->List2->item(12)->text().toStdString(), "Well 12  3.6200 V");
}

TEST_F(FrmMainTest, OffsetCorrectionAnd48Wells) {
    fc->NumWells = 48;
    card->samples = plate(48, 0.25, 0.01, 0.0, card);
    // With offset correction the dark reading (0.25) is subtracted from each well's displayed
    // signal, but the history keeps the raw value.
    win->cwOffsetCorrected->setValue(true);
    EXPECT_TRUE(fc->OffsetCorrected);
    win->ScanLED();
    EXPECT_FLOAT_EQ(fc->ScanSignal[0][0], 0.0f);  // back to 0 after the scan
    EXPECT_NEAR(fc->ScanSignal[5][0], 1.05 - 0.25, 1e-6);
    EXPECT_NEAR(fc->ScanSignal[48][0], 1.48 - 0.25, 1e-6);
    EXPECT_FLOAT_EQ(win->scan.SignalHistory1[5][0], 1.05f);  // raw in the history
    // 48 wells plus the dark reading give 49 rows.
    EXPECT_EQ(win->List2->count(), 49);
    EXPECT_EQ(win->List2->item(0)->text().toStdString(), "Well 0  0.2500 V");
    EXPECT_FALSE(fc->LedOperationActive);
    // The plate statistics of the 48 wells: min well 1, max well 48.
    win->selectPlot(kPlateSignals);
    EXPECT_EQ(win->PlateMinWell[0], 1);
    EXPECT_EQ(win->PlateMaxWell[0], 48);
    // The largest corrected signal is well 48: 1.48 - 0.25 = 1.23.
    EXPECT_NEAR(win->PlateMax[0], 1.23, 1e-6);
}

TEST_F(FrmMainTest, OneWellReadsOnlyTheChosenWell) {
    // PMT 1 gives 2 V except sample 3 (1 V) and sample 7 (4 V). In "One well" the read-outs name
    // those sample positions, and the max / min ratio is 4 / 1.
    card->samples = [](int channel, int points, int) {
        std::vector<double> d(static_cast<std::size_t>(points), channel == kPmt1 ? 2.0 : 3.0);
        if (channel == kPmt1) {
            d[3] = 1.0;
            d[7] = 4.0;
        }
        return d;
    };
    win->selectPlot(kOneWell);
    win->cwSelectLED->setValue(5);
    fc->ScanSignal[5][0] = 9.0f;
    int readsBefore = card->reads[kPmt1];
    win->ScanLED();
    // Only one PMT reading is taken, for the chosen well, and the plate arrays keep their values.
    EXPECT_EQ(card->reads[kPmt1] - readsBefore, 1);
    EXPECT_EQ(fc->ScanSignal[5][0], 9.0f);  // the well arrays stay
    EXPECT_EQ(text(win->txtWellMinSignal), "3");
    EXPECT_EQ(text(win->txtWellMaxSignal), "7");
    EXPECT_EQ(text(win->txtMinSignal), "1");
    EXPECT_EQ(text(win->txtMaxSignal), "4");
    EXPECT_EQ(text(win->txtMax_Min), "4.00");
    // "One well" reads Q = 2000 samples: mean (2 x 1998 + 1 + 4) / 2000 = 2.0005.
    EXPECT_EQ(text(win->measAvg), "2.0005");
    EXPECT_EQ(win->cwGraph->data().size(), 2000u);
    // The cursor read-out stays within the samples present.
    win->SelectedLedIndex = 5000;
    win->RefreshGraph();
    EXPECT_EQ(win->cwGraph->cursorX(), 1999.0);
    EXPECT_EQ(win->cwGraph->caption(), "X = 1999;  Y = 2.0000E+00");
}

TEST_F(FrmMainTest, ScanIntervalAndCursorConversion) {
    win->cwScanInterval->setValue(7);
    EXPECT_EQ(win->ScanInterval, 7);
    EXPECT_EQ(win->ScanTimer->interval(), 7000);
    // 0 s runs the timer at 100 ms while the stored interval stays at 7.
    win->cwScanInterval->setValue(0);
    EXPECT_EQ(win->ScanInterval, 7);
    EXPECT_EQ(win->ScanTimer->interval(), 100);
    // 61 is refused with a message and the timer stays as it was.
    win->cwScanInterval->setValue(61);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].text, "Valid values are between 0 and 60 sec");
    EXPECT_EQ(win->ScanTimer->interval(), 100);
    // Cursor 48 in a plate view is 1000 in "One well" (P 100, N 96), and back;
    // a second "One well" converts nothing.
    win->SelectedLedIndex = 48;
    win->selectPlot(kOneWell);
    // Wells to points: 48 x 2000 / (100 x 96 / 100) = 1000. Points back to wells: 100 x 1000 /
    // 2000 x 96 / 100 = 48.
    EXPECT_EQ(win->SelectedLedIndex, 1000);
    win->RefreshSystem();
    EXPECT_EQ(win->SelectedLedIndex, 1000);
    EXPECT_EQ(win->cwPointsPerSample->value(), 2000);
    win->selectPlot(kPlateSignals);
    EXPECT_EQ(win->SelectedLedIndex, 48);
    EXPECT_EQ(win->cwPointsPerSample->value(), 100);
    // A well plot limits the cursor to 0..95.
    win->SelectedLedIndex = 120;
    win->RefreshGraph();
    EXPECT_EQ(win->SelectedLedIndex, 95);
    EXPECT_EQ(win->cwGraph->caption().rfind("X = 96;  Y = ", 0), 0u) << win->cwGraph->caption();
}

TEST_F(FrmMainTest, NumDisplayFormats) {
    std::vector<float> d(97, 0.5f);
    d[10] = 0.005f;
    d[20] = 150.0f;
    FrmMain::NumInputs in;
    // Values this small or large switch to scientific form. Well numbers are shown one-based, so
    // entry 10 is "11". The ratio is 150 / 0.005 = 30000.
    win->RefreshNumDisplay(d.data(), 97, 96, in);
    EXPECT_EQ(text(win->txtMinSignal), "5.00E-03");
    EXPECT_EQ(text(win->txtWellMinSignal), "11");
    EXPECT_EQ(text(win->txtMaxSignal), "1.50E+02");
    EXPECT_EQ(text(win->txtWellMaxSignal), "21");
    EXPECT_EQ(text(win->txtMax_Min), "3.00E+04");
    // All 0.5: four decimals; St.Dev. 0 gives "undefined".
    std::vector<float> flat(97, 0.5f);
    FrmMain::NumInputs in2;
    win->RefreshNumDisplay(flat.data(), 97, 96, in2);
    EXPECT_EQ(text(win->txtMinSignal), "0.5000");
    EXPECT_EQ(text(win->measAvg), "0.5000");
    EXPECT_EQ(text(win->measError), "0.00E+00");
    EXPECT_EQ(text(win->measSNR), "undefined");
    // Equal minimum and maximum give a ratio of 1.00.
    EXPECT_EQ(text(win->txtMax_Min), "1.00");
    // Drift/sec: St.Dev., SNR and max / min not applicable.
    fc->ScanSignal[1][0] = 1.0f;
    win->selectPlot(kDriftPerSec);
    EXPECT_EQ(text(win->measError), " N/A ");
    EXPECT_EQ(text(win->measSNR), " N/A ");
    EXPECT_EQ(text(win->txtMax_Min), "N/A");
    // SNR between 1 and 10000 with one decimal: 0.5 +- small spread.
    std::vector<float> two(97, 1.0f);
    two[0] = 1.1f;
    FrmMain::NumInputs in3;
    win->RefreshNumDisplay(two.data(), 97, 96, in3);
    // mean 1.0010417, sd 0.0102062 -> 98.1
    EXPECT_EQ(text(win->measSNR), "98.1");
}

TEST_F(FrmMainTest, ReadCurrentFromEpromOnOneAndTwoChannels) {
    // Never-written cells: three messages on one channel ...
    fc->SystemKind = 0;
    // Unwritten cells each fall back to a default with a message, and every LED current becomes 22
    // mA.
    win->Read_current_from_eprom();
    auto q = asked();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, "Current sense equation SLOPE has not been saved, using default value of 220");
    EXPECT_EQ(q[1].text, "Current sense equation OFFSET has not been saved, using default value of 0");
    EXPECT_EQ(q[2].text, "PMT 1 Gain has not been saved, using default value of 600 mV");
    EXPECT_FLOAT_EQ(fc->LedCurrent[5][0], 22.0f);
    EXPECT_FALSE(fc->LedOperationActive);
    // ... four on two.
    fc->SystemKind = 1;
    fc->LedCurrent[5][1] = 0;
    before = fake.ui->questions().size();
    win->Read_current_from_eprom();
    q = asked();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[3].text, "PMT 2 Gain has not been saved, using default value of 600 mV");
    EXPECT_FLOAT_EQ(fc->LedCurrent[5][1], 22.0f);

    // Written cells, each pass on its own channel: slope 230, offset
    // (152 - 127) / 100 = 0.25 mA, PMT 1 150 / 250 = 0.6 V, PMT 2 200 / 250 = 0.8 V.
    const int N = 96;
    int k0 = card->reads[kSense];
    // k0 makes r count sense readings from this call. The first N + 1 readings are the well
    // currents. Then come four bytes of eight readings each, in order slope, offset, PMT 1 and PMT
    // 2, where 0.1 V is a 1 bit.
    card->samples = [&, k0](int channel, int points, int k) {
        double v = card->level.count(channel) ? card->level[channel] : 0.0;
        if (channel == kSense) {
            int r = k - k0;
            // Bit i counts from the most significant bit, the order the bytes are read.
            auto bit = [](int byte, int i) { return (byte >> (7 - i)) & 1; };
            if (r <= N)
                v = 0.05;  // 11 mA
            else if ((r -= N + 1) < 8)
                v = bit(230, r) ? 0.1 : 0.0;
            else if ((r -= 8) < 8)
                v = bit(152, r) ? 0.1 : 0.0;
            else if ((r -= 8) < 8)
                v = bit(card->selectedChannel == 0 ? 150 : 0, r) ? 0.1 : 0.0;
            else if ((r -= 8) < 8)
                v = bit(card->selectedChannel == 1 ? 200 : 0, r) ? 0.1 : 0.0;
            else
                v = 0.02;  // 4.4 mA on channel 1
        }
        return std::vector<double>(static_cast<std::size_t>(points), v);
    };
    before = fake.ui->questions().size();
    fc->ChannelNumber = 0;
    // Reading both channels restores channel 0 afterwards.
    win->Read_current_from_eprom();
    EXPECT_TRUE(asked().empty());
    EXPECT_FLOAT_EQ(fc->CurrentSlope, 230.0f);
    EXPECT_FLOAT_EQ(fc->CurrentOffset, 0.25f);
    EXPECT_FLOAT_EQ(fc->PMTVref[0], 0.6f);
    EXPECT_FLOAT_EQ(fc->PMTVref[1], 0.8f);
    EXPECT_DOUBLE_EQ(win->cwSlide2->value(), 0.8);
    EXPECT_EQ(fc->ChannelNumber, 0);
    EXPECT_FALSE(win->cwSoftwareControl->value());
}

TEST_F(FrmMainTest, LedPatternsMaxCurrentAndDacProfile) {
    fc->ChannelNumber = 0;
    win->cmdLedderLEDcurr_Click();
    EXPECT_EQ(win->selectedPlot(), kLedCurrent);
    // Ladder entry 2 is DAC code 82 scaled to 51 mA full range.
    EXPECT_FLOAT_EQ(fc->LedCurrent[2][0], 82 * 51.0f / 255);
    EXPECT_EQ(fc->LedCurrent[72][0], 0.0f);
    EXPECT_EQ(win->cwGraph->yAxis().format, kAmpereFormat);
    // The maximum-current switch: 40 mA with a 40/256 step, table untouched.
    win->cwMaxCurrent51->click();
    EXPECT_EQ(fc->MaxLedCurrent, 40.0f);
    EXPECT_EQ(win->cwTestCurrent->maximum(), 40.0);
    EXPECT_EQ(win->cwTestCurrent->increment(), 0.15625);
    EXPECT_FLOAT_EQ(fc->LedCurrent[2][0], 82 * 51.0f / 255);
    win->cwMaxCurrent51->click();
    EXPECT_EQ(fc->MaxLedCurrent, 51.0f);
    EXPECT_EQ(win->cwTestCurrent->increment(), 0.2);
    // The test current fills entries 0..5 at the 51 mA maximum and leaves entry 6 at 0.
    win->cmdTest_Click();
    EXPECT_EQ(fc->LedCurrent[0][0], 51.0f);
    EXPECT_EQ(fc->LedCurrent[5][0], 51.0f);
    EXPECT_EQ(fc->LedCurrent[6][0], 0.0f);

    // DAC profile while software control does not answer: Retry, then Cancel.
    win->selectPlot(kWellsAvgNoise);
    int checks = 0;
    // Returning true here means software control does not answer. Retry checks again and Cancel
    // gives up, leaving the view unchanged.
    win->services.CheckCurrentScaling = [&] {
        ++checks;
        return true;
    };
    before = fake.ui->questions().size();
    fake.ui->answerMessage(kvui::IDRETRY);
    fake.ui->answerMessage(kvui::IDCANCEL);
    win->cmdShowLED_DAC_profile_Click();
    EXPECT_EQ(checks, 2);
    auto q = asked();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].title, "Software current control is disabled");
    EXPECT_EQ(q[0].text, "Cannot show DAC profile,\nput 'ProgEPROM' jumper in 'Enable' position");
    EXPECT_EQ(win->selectedPlot(), kWellsAvgNoise);
    // Passing: the profile of the current table.
    win->services.CheckCurrentScaling = [&] {
        for (int c = 0; c < 256; ++c)
            fc->CurrTblCurrent[static_cast<std::size_t>(c)] = c * 51.0f / 255;
        return false;
    };
    win->cmdShowLED_DAC_profile_Click();
    EXPECT_EQ(win->selectedPlot(), kDacProfile);
    EXPECT_EQ(win->cwGraph->data().size(), 256u);
    EXPECT_EQ(win->cwGraph->yAxis().format, kAmpereFormat);
    EXPECT_EQ(win->scan_points_well, 100);  // the refresh sets it back to the samples
    win->show();
    kvui::testing::grabPng(win.get(), "dac-profile");
    kvui::testing::checkLayout(win.get(), "dac-profile");
}

TEST_F(FrmMainTest, GuardsAndPictureAfterAPlateScan) {
    // The channel switch refuses while an LED operation runs.
    fc->SystemKind = 1;
    fc->BoardType = 1;
    win->change_system_type();
    // With an LED operation running, the channel switch springs back and the channel stays 0.
    fc->LedOperationActive = true;
    win->cwSwitch_Channel->click();
    EXPECT_FALSE(win->cwSwitch_Channel->value());
    EXPECT_EQ(fc->ChannelNumber, 0);
    fc->LedOperationActive = false;
    // No second scan starts while one runs (a tick inside a wait).
    int nested = -1;
    card->samples = [&](int channel, int points, int k) {
        // At PMT 1's fourth reading the scan calls ScanLED again. That nested call reads nothing,
        // and the outer scan's 97 readings are all that happen.
        if (channel == kPmt1 && k == 3) {
            int before3 = card->reads[kPmt1];
            win->ScanLED();
            nested = card->reads[kPmt1] - before3;
        }
        return std::vector<double>(static_cast<std::size_t>(points),
                                   channel == kPmt1 ? 0.5 + 0.01 * (k % 97) : card->level[channel]);
    };
    win->ScanLED();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(card->reads[kPmt1], 97);
    // Light switch during continuous scanning goes back.
    win->cwContinuousScan->setValue(true);
    // The light switch goes back off while continuous scanning is on.
    win->cwLightLED->click();
    EXPECT_FALSE(win->cwLightLED->value());
    win->cwContinuousScan->setValue(false);
    win->selectPlot(kPlateSignals);
    win->show();
    QImage img;
    kvui::testing::grabPng(win.get(), "plate-scan", &img);
    // The graph is tinted green for channel 1 and holds the plotted line.
    QRect g = win->cwGraph->geometry();
    g.moveTopLeft(win->cwGraph->mapTo(win.get(), QPoint(0, 0)));
    // More than 1000 pixels of the channel-1 green inside the graph's area.
    EXPECT_GT(kvui::testing::countColour(img, QColor(192, 223, 192), 0, g), 1000);
    // Closing hides the window; opening again makes the controls anew.
    win->close();
    EXPECT_TRUE(win->isHidden());
    QWidget* oldGraph = win->cwGraph;
    // Changed so the test can see creation set it back to 5.
    win->ScanInterval = 9;  // a member the creation sets again
    win->show();            // as the test window shows it
    EXPECT_FALSE(win->isHidden());
    EXPECT_NE(win->cwGraph, oldGraph);
    EXPECT_EQ(win->ScanInterval, 5);
    EXPECT_EQ(win->objectName().toStdString(), "frmMain");
}

TEST_F(FrmMainTest, LedReadoutsAndTheTimedRunTakingOver) {
    win->cwHardwareDiagView->setValue(true);
    fc->LedCurrent[7][0] = 20.0f;
    card->level[kSense] = 0.1;  // 22 mA measured
    win->cwSelectLED->setValue(7);
    EXPECT_EQ(text(win->txtLEDnum), "# 7");
    // 0.1 V sense reads as 22 mA; the table holds 20 mA for LED 7.
    EXPECT_EQ(text(win->txtMeasuredCurrent), "22.000");
    EXPECT_EQ(text(win->txtMatrixLEDcurrent), "20.000");
    // (20 - 22) x 100 / 22 = -9.0909...
    EXPECT_EQ(text(win->txtCurDiff), "-9.091");
    // The LED number is one-based and the cursor zero-based.
    EXPECT_EQ(win->SelectedLedIndex, 6);
    // Above the wells (a spare cell): the table read-outs keep their text;
    // a measured 0 leaves the difference as it was.
    card->level[kSense] = 0.0;
    // Entry 100 lies above the 96 wells: only the number and measured current change, and a
    // measured 0 leaves the difference as it was.
    win->cwSelectLED->setValue(100);
    EXPECT_EQ(text(win->txtLEDnum), "# 100");
    EXPECT_EQ(text(win->txtMeasuredCurrent), "0.000");
    EXPECT_EQ(text(win->txtMatrixLEDcurrent), "20.000");
    EXPECT_EQ(text(win->txtCurDiff), "-9.091");
    // A tick while a timed run saves stops the timer and scans nothing.
    win->cwContinuousScan->click();
    ASSERT_TRUE(win->ScanTimer->isActive());
    // A tick during a timed save stops the timer without reading or counting, while ScanOn stays
    // set.
    win->Save_inProgress = true;
    int reads = card->reads[kPmt1];
    win->ScanTimer_Timer();
    EXPECT_FALSE(win->ScanTimer->isActive());
    EXPECT_TRUE(win->ScanOn);
    EXPECT_EQ(card->reads[kPmt1], reads);
    EXPECT_EQ(win->ContinuousScanCount[0], 0);
}

TEST_F(FrmMainTest, NotInitialisedRefusesToScan) {
    fc->SystemInitialized = false;  // as after "Shut Down"
    // Without initialisation the scan switch springs back with "Initialize First", and ScanLED
    // reads nothing.
    win->cwContinuousScan->click();
    EXPECT_FALSE(win->cwContinuousScan->value());
    EXPECT_EQ(asked().back().text, "Initialize First");
    int reads = card->reads[kPmt1];
    win->ScanLED();
    EXPECT_EQ(card->reads[kPmt1], reads);
    EXPECT_FALSE(fc->LedOperationActive);
}

TEST_F(FrmMainTest, CurrentTableSaveIsReported) {
    // The save service reports failure through its string, which goes to the status line instead
    // of a message box.
    win->services.SaveCurrentTable = [](std::string&) { return true; };
    win->cmdSaveCurrFile_Click();
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].text, "Current table SAVED as 'curr_tbl.txt' in the default directory");
    win->services.SaveCurrentTable = [](std::string& e) {
        e = "No space left on device";
        return false;
    };
    win->cmdSaveCurrFile_Click();
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_EQ(text(win->lblDisplayInfo), "'curr_tbl.txt' NOT SAVED: No space left on device");
}

TEST_F(FrmMainTest, AutoFindAndTheSystemKindList) {
    std::vector<std::string> order;
    win->services.CheckDoorAndBoard = [&] {
        order.push_back("board");
        return int16_t(0);
    };
    win->services.FindKindOfSystem = [&] {
        order.push_back("kind");
        return int16_t(1);
    };
    // Cancel at the preparation message does not stop the search: the board check runs, then the
    // kind search.
    fake.ui->answerMessage(kvui::IDCANCEL);  // the search runs all the same
    win->cmdFindSysType_Click();
    EXPECT_EQ(order, (std::vector<std::string>{"board", "kind"}));
    auto q = asked();
    ASSERT_GE(q.size(), 1u);
    EXPECT_EQ(q[0].title, "Preparing for test");
    EXPECT_EQ(q[0].text, "Please, REMOVE any plate, and CLOSE door");
    // Two channels with an old board found: the new board all the same.
    EXPECT_EQ(fc->SystemKind, 1);
    EXPECT_EQ(fc->BoardType, 1);
    EXPECT_FALSE(win->pic_NEW_board->isHidden());
    EXPECT_EQ(win->lblDisplayInfo->text().toStdString(), "TWO CHANNELS system");
    // Leaving the list with nothing chosen re-applies the kind; with
    // "One Channel" chosen it applies 0.
    win->comboKindofSystem_LostFocus();
    EXPECT_EQ(fc->SystemKind, 1);
    win->comboKindofSystem->setCurrentIndex(0);
    win->comboKindofSystem_LostFocus();
    EXPECT_EQ(fc->SystemKind, 0);
    EXPECT_TRUE(win->cwSwitch_Channel->isHidden());
}

}  // namespace
