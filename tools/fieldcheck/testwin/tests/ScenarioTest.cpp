// fieldcheck's start-up offscreen against the simulated card and controller
// board (libnidaqsim, configured through "<sim root>/nidaq/board.txt") and
// the simulated cycler on a pseudo-terminal mapped as COM2: the test window
// after the basic test, grabbed as a picture under the test's folder.
#include "tools/fieldcheck/testwin/FrmTest.h"

#include "sim/cycler/SimCycler.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "sim/serialpeer/PtyPeer.h"
#include "tools/fieldcheck/basic/Hooks.h"
#include "tools/fieldcheck/basic/tests/ScaledClock.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "tools/fieldcheck/outwin/Startup.h"
#include "tools/fieldcheck/outwin/SystemCheckWindow.h"
#include "platform/Settings.h"
#include "ui/testing/Offscreen.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fieldcheck::test {
namespace {

// Each test writes the simulated board's configuration, starts a cycler on COM2 and then calls
// run(); TearDown resets the program first, then the pseudo-terminal, which was built on *cycler,
// and the cycler last.
class Scenario : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        kvui::testing::OffscreenTest::SetUp();
        setenv("KV_TEST_OUTPUT_DIR", dir().c_str(), 1);  // the pictures stay with the test
        // The card layer loads the simulated library built with the tree; TearDown unsets it
        // again.
        setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
        // Start-ups run on a ScaledClock with factor 3; the system check case raises it to 60 and
        // then sets it back to 3.
        kvui::setClock(std::make_shared<ScaledClock>(3));
    }
    void TearDown() override {
        program.reset();
        pty.reset();
        cycler.reset();
        unsetenv("KV_NIDAQ_LIBRARY");
        kvui::testing::OffscreenTest::TearDown();
    }

    // The board's configuration lines.
    void board(const std::string& lines) {
        // The simulator reads board.txt from this folder; the folder is made on first use, and a
        // looping test rewrites the file for each case before its next run().
        const std::string folder = kvplat::simRoot() + "/nidaq";
        std::filesystem::create_directories(folder);
        kvtest::writeFile(folder + "/board.txt", lines);
    }
    // The cycler on COM2 (block A unless given).
    void startCycler(const std::string& block = "A") {
        kvsim::SimCyclerOptions o;
        o.blockLetter = block;
        cycler = std::make_unique<kvsim::SimCycler>(o);
        pty = std::make_unique<kvsim::SimCyclerPty>(*cycler);
        // A failed ASSERT here returns from startCycler only; the test itself carries on with the
        // failure recorded.
        ASSERT_TRUE(pty->ok());
        ASSERT_TRUE(pty->mapTo(2));
    }
    // Runs the start-up; false (the test is skipped) while the card layer
    // does not reach the simulated card.
    bool run() {
        {
            // A throwaway FieldCheck, destroyed at the closing brace before the program builds its
            // own: a dioPortCount(1) of 0 means the simulated card was not reached, which RUN_SIM
            // reports as a failure unless noCard is set.
            FieldCheck probe;
            if (probe.card().dioPortCount(1) == 0 && !noCard) return false;
        }
        program = std::make_unique<Program>();
        // The basic hooks go on the program's FieldCheck before start(), and only the test
        // window's maker is set.
        installBasicHooks(program->fc());
        WindowMakers makers;
        makers.test = makeTestWindow;
        program->start(makers);
        // The cast yields null when no window was made or it is not an FrmTest, and run() then
        // returns false.
        window = dynamic_cast<FrmTest*>(program->testWindow());
        return window != nullptr;
    }
    const RowState& row(int i) { return window->board().row(i); }
    // Only the full test button is looked at; NoCard checks cmdGoAdvanced on its own.
    bool buttons() { return window->findChild<QPushButton*>("cmdFullTest")->isVisible(); }
    std::string grab(const char* name) {
        QImage image;
        // Writes the window's picture under dir() and returns its path, which HealthyNewBoard
        // expects to be non-empty.
        return kvui::testing::grabPng(window, name, &image);
    }
    std::string texts() const {
        std::string s;
        // Every question the fake UI was asked, one "title | text" line each, serves both as a
        // failure message and as the text searched for a message.
        for (const auto& q : fake.ui->questions()) s += q.title + " | " + q.text + "\n";
        return s;
    }

    // Set by NoCard so that run() goes on when the probe finds no card.
    bool noCard = false;
    std::unique_ptr<kvsim::SimCycler> cycler;
    std::unique_ptr<kvsim::SimCyclerPty> pty;
    std::unique_ptr<Program> program;
    FrmTest* window = nullptr;
};

// The simulated card is built with the tree: not reaching it is a failure.
#define RUN_SIM() ASSERT_TRUE(run()) << "the card layer does not reach the simulated card"

TEST_F(Scenario, HealthyNewBoard) {
    board("board new\nlimit 51\n");
    startCycler();
    RUN_SIM();
    EXPECT_FALSE(grab("healthy").empty());
    EXPECT_EQ(row(RowBoard).text, "NEW, 51 mA LED");
    EXPECT_EQ(row(RowBoard).colour, kGreen);
    EXPECT_EQ(row(RowExt5V).text, "OK:  5.000 V");
    EXPECT_EQ(window->board().ErrorCount + window->board().WarningCount, 0) << texts();
    EXPECT_NE(window->board().doing().find("BASIC TEST SUCCESSFUL"), std::string::npos);
    EXPECT_TRUE(buttons());
    EXPECT_TRUE(fake.ui->questions().empty()) << texts();  // a healthy start asks nothing
}

TEST_F(Scenario, FortyMilliampereBoard) {
    board("board new\nlimit 40\n");
    startCycler();
    RUN_SIM();
    grab("limit40");
    EXPECT_EQ(row(RowBoard).text, "NEW, 40 mA LED");
    EXPECT_EQ(window->board().ErrorCount, 0) << texts();
}

TEST_F(Scenario, OldBoard) {
    board("board old\n");
    startCycler();
    RUN_SIM();
    grab("old");
    // An old board is yellow with a "?" mark, yet it counts neither as an error nor as a warning;
    // the jumper question is asked instead.
    EXPECT_EQ(row(RowBoard).text, "OLD");
    EXPECT_EQ(row(RowBoard).colour, kYellow);
    EXPECT_EQ(row(RowBoard).mark, "?");
    EXPECT_EQ(window->board().ErrorCount + window->board().WarningCount, 0) << texts();
    EXPECT_NE(texts().find("Check jumper positions (should be 1-2)"), std::string::npos) << texts();
    EXPECT_TRUE(buttons());
}

TEST_F(Scenario, NoBoard) {
    // The card is there, the controller board is not powered: its
    // references read back nothing.
    board("power off\nai 0 5.0\n");
    startCycler();
    // The prepared answer for "Door is OPEN" is Cancel; the missing board then counts as the one
    // error, and both buttons stay visible.
    fake.ui->answerMessage(kvui::IDCANCEL, "Door is OPEN");
    RUN_SIM();
    grab("noboard");
    EXPECT_EQ(row(RowBoard).text, "not found");
    EXPECT_EQ(row(RowBoard).colour, kRed);
    EXPECT_EQ(window->board().ErrorCount, 1) << texts();
    EXPECT_TRUE(buttons());
}

TEST_F(Scenario, NoCard) {
    board("nodevice\n");
    startCycler();
    noCard = true;
    RUN_SIM();
    grab("nocard");
    // The message keeps its CR line breaks as it was asked; with no card, both buttons are hidden.
    EXPECT_NE(texts().find("CANNOT initialyze Natioal Instrument card,\rIf card is present, try to restart "
                           "computer\rafter turning it off and waiting 1 min"),
              std::string::npos)
        << texts();
    EXPECT_EQ(window->board().ErrorCount, 1);
    EXPECT_FALSE(buttons());
    EXPECT_FALSE(window->findChild<QPushButton*>("cmdGoAdvanced")->isVisible());
}

TEST_F(Scenario, SilentCycler) {
    board("board new\n");
    kvsim::PtyPeer silent;  // a line that never answers
    silent.start();
    ASSERT_TRUE(silent.mapTo(2));
    fake.ui->answerMessage(kvui::IDCANCEL, "*port error resetting*");
    RUN_SIM();
    grab("silentcycler");
    EXPECT_EQ(row(RowComm).text, " not found ");
    EXPECT_EQ(row(RowComm).colour, kRed);
    EXPECT_EQ(row(RowComm).tip, "no response from the Thermal Cycler, timeout - check serial cable");
    EXPECT_EQ(window->board().ErrorCount, 1) << texts();
    // A plain "board new" shows the 51 mA limit, so the board test still runs while the cycler is
    // silent.
    EXPECT_EQ(row(RowBoard).text, "NEW, 51 mA LED");
    EXPECT_TRUE(buttons());
    // The program goes here while the local peer still holds COM2; TearDown would reset it only
    // after the peer is destroyed.
    program.reset();
}

TEST_F(Scenario, KindOfSystemThroughTheSystemCheckWindow) {
    struct Case {
        const char* config;
        int16_t kind;
    } cases[] = {
        {"board new\nchannels 2\n", 1},
        {"board new\nchannels 1\ndark 0.02\n", 0},  // LED 0 is none: PMT 1's dark level
        {"board old\n", 0},
    };
    // One cycler serves all three cases; each case rewrites board.txt and builds a fresh program,
    // which is reset at the end of the loop.
    startCycler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        board(c.config);
        RUN_SIM();
        kvui::setClock(std::make_shared<ScaledClock>(60));  // the settling waits
        // Two channels give kind 1; one channel or an old board gives 0, and ChannelNumber is left
        // at 0 in every case.
        EXPECT_EQ(runSystemCheck(program->fc()), c.kind) << texts();
        EXPECT_EQ(program->fc().ChannelNumber, 0);
        kvui::setClock(std::make_shared<ScaledClock>(3));
        program.reset();
    }
}

TEST_F(Scenario, ExternalFiveVolts) {
    struct Case {
        const char* volts;
        const char* text;
        const char* mark;
        bool buttons;
    } cases[] = {
        {"5.25", "OK:  5.250 V", "V", true},
        {"4.74", "4.740 V", "!", true},
        {"5.5", "BAD: 5.500 V", "X", false},
    };
    startCycler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        // "ai 0" sets the volts read for RowExt5V: 5.25 still passes with "V", 4.74 gets "!"
        // without the OK prefix, and 5.5 gets "BAD" and "X".
        board(std::string("board new\nai 0 ") + c.volts + "\n");
        RUN_SIM();
        grab((std::string("ext") + c.volts).c_str());
        EXPECT_EQ(row(RowExt5V).text, c.text);
        EXPECT_EQ(row(RowExt5V).mark, c.mark);
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(row(RowBoard).text, c.buttons ? "NEW, 51 mA LED" : "??? ");
        program.reset();
    }
}

}  // namespace
}  // namespace fieldcheck::test
