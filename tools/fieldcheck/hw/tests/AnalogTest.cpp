// Analog inputs (channel map, scaling, messages) and analog outputs.
#include <functional>

#include "tools/fieldcheck/hw/tests/BusFixture.h"

using namespace fieldcheck;
using namespace fieldcheck::testing;

namespace {

// One analog reading under test: its accessor, the configuration event it must log first, its two
// failure texts, and the value it returns on failure.
struct Reading {
    const char* name;
    std::function<double(FieldCheck&)> read;
    const char* config;     // "ai <channel> <upper> <lower> <code> <points>"
    const char* initText;   // message after a failed configuration (status -200 follows)
    const char* readText;   // message after a failed acquisition (status -300 follows)
    double failValue;
};

std::vector<Reading> readings() {
    return {
        {"GetExt5Vdiag", [](FieldCheck& f) { return f.frmAnalogInput().GetExt5Vdiag(); }, "ai 0 10 -10 2 100",
         "error init analog input for diag check: ", "error reading External 5V: ", 0.0},
        {"Read_Vdrop", [](FieldCheck& f) { return f.frmAnalogInput().Read_Vdrop_on_Current_resistor(); },
         "ai 12 10 -10 2 100", "error init analog input for Current check: ", "error reading Current sensor: ", -1.0},
        {"GetPMT_2gain", [](FieldCheck& f) { return f.frmAnalogInput().GetPMT_2gain(); }, "ai 14 10 0 2 100",
         "error init analog input for PMT_2 gain check: ", "error reading PMT_2 gain: ", 0.0},
        {"GetDoorStatus",
         [](FieldCheck& f) {
             bool open = false;
             // Folds the status and flag into one number (1 open/on, 2 closed/off, -1 on error) so
             // the shared loop can compare it with failValue.
             return f.frmAnalogInput().GetDoorStatus(open) == 0 ? (open ? 1.0 : 2.0) : -1.0;
         },
         "ai 2 10 0 2 100", "Error initializing AI for door status check: ", "AI Acquisition error: ", -1.0},
        {"GetLEDStatus",
         [](FieldCheck& f) {
             bool on = false;
             return f.frmAnalogInput().GetLEDStatus(on) == 0 ? (on ? 1.0 : 2.0) : -1.0;
         },
         "ai 3 10 0 2 100", "Error initializing AI for door status check: ",
         "AI Acquisition error in photodiode check: ", -1.0},
    };
}

}  // namespace

TEST_F(BusTest, EachReadingConfiguresItsChannelAndReportsItsOwnFailures) {
    for (const Reading& r : readings()) {
        SCOPED_TRACE(r.name);
        log.events.clear();
        // Gives every channel the readings use a voltage, so the first call succeeds whichever
        // reading is under test.
        log.input = {{0, 4.9}, {12, 0.1}, {14, 0.75}, {2, 3.5}, {3, 4.0}};
        const double ok = r.read(*fc);
        EXPECT_EQ(log.events.at(0), r.config);
        EXPECT_NE(ok, r.failValue);
        const size_t before = messages().size();
        // A configuration failure yields exactly one message, the reading's own text with the
        // status appended.
        log.fail["aiConfigure"] = {-200};
        EXPECT_EQ(r.read(*fc), r.failValue);
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back(), std::string(r.initText) + "-200");
        // The configuration -200 was taken by the previous read, so this time only the acquisition
        // fails. That adds two messages: the generic acquisition one, then the reading's own.
        log.fail["aiAcquire"] = {-300};
        EXPECT_EQ(r.read(*fc), r.failValue);
        ASSERT_EQ(messages().size(), before + 3);
        EXPECT_EQ(messages()[before + 1], "Error starting synchronous data acquisition");
        EXPECT_EQ(messages().back(), std::string(r.readText) + "-300");
    }
}

TEST_F(BusTest, DoorAndLedThresholds) {
    bool open = false, on = true;
    // The door counts as open at or below 2 V and closed just above. The LED counts as off at
    // exactly 1 V.
    log.input[2] = 2.0;  // exactly 2 V: open
    EXPECT_EQ(fc->frmAnalogInput().GetDoorStatus(open), 0);
    EXPECT_TRUE(open);
    log.input[2] = 2.01;
    fc->frmAnalogInput().GetDoorStatus(open);
    EXPECT_FALSE(open);
    log.input[3] = 1.0;  // exactly 1 V: off
    EXPECT_EQ(fc->frmAnalogInput().GetLEDStatus(on), 0);
    EXPECT_FALSE(on);
}

TEST_F(BusTest, ControllerDiagnosticScalesAndStopsAtTheFirstFailure) {
    // Expected scaling: channels 8, 7 and 2 pass through unchanged, channels 5 and 6 double (7.5
    // to 15, -7.4 to -14.8), and channel 10 is multiplied by 100 (0.31 to 31).
    log.input = {{8, 5.0}, {5, 7.5}, {6, -7.4}, {7, 0.3}, {10, 0.31}, {2, 4.5}};
    std::vector<float> v(11, -99.0f);
    EXPECT_EQ(fc->frmAnalogInput().GetControllerDiagnostic(v), 0);
    EXPECT_FLOAT_EQ(v[8], 5.0f);
    EXPECT_FLOAT_EQ(v[5], 15.0f);
    EXPECT_FLOAT_EQ(v[6], -14.8f);
    EXPECT_FLOAT_EQ(v[7], 0.3f);
    EXPECT_FLOAT_EQ(v[10], 31.0f);
    EXPECT_FLOAT_EQ(v[2], 4.5f);
    EXPECT_EQ(v[0], -99.0f);  // untouched
    std::vector<std::string> order;
    // Cutting at the first space after position 3 keeps "ai <channel>", so both "ai 8" and "ai 10"
    // survive whole.
    for (const std::string& e : log.events) order.push_back(e.substr(0, e.find(' ', 3)));
    EXPECT_EQ(order, (std::vector<std::string>{"ai 8", "ai 5", "ai 6", "ai 7", "ai 10", "ai 2"}));

    // The temperature's configuration fails: the door is not read.
    std::vector<float> w(11, -99.0f);
    // The statuses apply to successive configurations, so the fifth one, channel 10 in the order
    // above, returns -77. Channel 7 has already been written, and channels 10 and 2 stay at -99.
    log.fail["aiConfigure"] = {0, 0, 0, 0, -77};
    EXPECT_EQ(fc->frmAnalogInput().GetControllerDiagnostic(w), -77);
    EXPECT_EQ(messages().back(), "error init analog input for Temperature check: -77");
    EXPECT_FLOAT_EQ(w[7], 0.3f);
    EXPECT_EQ(w[10], -99.0f);
    EXPECT_EQ(w[2], -99.0f);
}

TEST_F(BusTest, CheckCurrentLinearOrThroughTheTable) {
    log.input[12] = 0.1;
    fc->LinearCurrentOnly = true;
    fc->SenseZeroVoltage = 0.02f;
    fc->CurrentSlope = 200;
    fc->CurrentOffset = 1;
    // Linear conversion: (0.1 − 0.02) × 200 + 1 = 17.
    EXPECT_NEAR(fc->frmAnalogInput().CheckCurrent(), (0.1 - 0.02) * 200 + 1, 1e-4);
    // Through a table: the nearest entry 0 uses entry 0, entry 10 uses entry 9.
    fc->LinearCurrentOnly = false;
    fc->CurrTblVoltage[254] = 1.0f;
    for (int i = 0; i < 256; ++i) fc->CurrTblCurrent[i] = 100.0f + i;
    int16_t nearest = 0;
    fc->hooks.FindVoltageIndex = [&](float) { return nearest; };
    EXPECT_EQ(fc->frmAnalogInput().CheckCurrent(), 100.0f);
    nearest = 10;
    EXPECT_EQ(fc->frmAnalogInput().CheckCurrent(), 109.0f);
    // No table: the board's switches are measured; giving up makes the
    // conversion linear.
    fc->CurrTblVoltage[254] = 0;
    int asked = 0;
    // With entry 254 at 0 the table is treated as missing. The hook stands in for the switch
    // measurement, and its -1 makes CheckCurrent switch to linear for good, giving 17 again from
    // one call.
    fc->hooks.CheckBoardSwitches = [&] { ++asked; return -1.0f; };
    EXPECT_NEAR(fc->frmAnalogInput().CheckCurrent(), 17.0, 1e-4);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fc->LinearCurrentOnly);
}

TEST_F(BusTest, PmtGainOnTheOldBoardSetsTheIndexAndZeroesOutputOne) {
    fc->NewBoard = false;
    log.input[4] = 0.31;
    float v = 0.7f;
    // The old board routes the gain through the index writes, reads it back from channel 4 and
    // forces output 1 to 0 V.
    EXPECT_EQ(fc->frmAnalogInput().GetPMTGain(1, v), 0);
    EXPECT_FLOAT_EQ(v, 0.31f);
    EXPECT_EQ(log.writes(), (std::vector<int>{0x70, 0x50, 0xD0, 0x50, 0x70, 0x70, 0x60, 0xE0, 0x60, 0x70}));
    EXPECT_EQ(log.ao[1], 0.0);
    // A failed index write: the message and -1, the value kept.
    log.fail["dio"] = {-5};
    v = 0.7f;
    // The dio status -5 surfaces as -1 in both the return value and the message, and v keeps the
    // caller's value.
    EXPECT_EQ(fc->frmAnalogInput().GetPMTGain(1, v), -1);
    EXPECT_EQ(messages().back(), "Error setting PMT index at gain check: -1");
    EXPECT_FLOAT_EQ(v, 0.7f);
}

TEST_F(BusTest, PmtGainOnTheNewBoardIgnoresTheIndex) {
    fc->NewBoard = true;
    log.input[4] = 0.5;
    float v = 0.5f;
    // On the new board the gain goes straight to output 1 as written, while the index writes still
    // reach the bus.
    EXPECT_EQ(fc->frmAnalogInput().GetPMTGain(3, v), 0);
    EXPECT_DOUBLE_EQ(log.ao[1], 0.5);
    // Index 127 = 0x7F: low nibble 0xF with bit 0 cleared on the first channel.
    EXPECT_EQ(log.writes(), (std::vector<int>{0x7E, 0x5E, 0xDE, 0x5E, 0x7E, 0x77, 0x67, 0xE7, 0x67, 0x77}));
}

TEST_F(BusTest, PmtReferenceOutputs) {
    float v = 1.2f;
    fc->frmAnalogOutput().UpdatePMTgain(v);
    // Values above 1 V are clipped to 1.0 and written back to the caller; negative values pass
    // unchanged.
    EXPECT_EQ(v, 1.0f);
    EXPECT_DOUBLE_EQ(log.ao[1], 1.0);
    v = -0.5f;
    fc->frmAnalogOutput().UpdatePMTgain(v);
    EXPECT_EQ(v, -0.5f);
    EXPECT_DOUBLE_EQ(log.ao[1], -0.5);

    fc->PMTOff = true;
    v = 0.8f;
    fc->frmAnalogOutput().UpdatePMTgain(v);
    EXPECT_EQ(v, 0.8f);  // the caller's value stays
    EXPECT_DOUBLE_EQ(log.ao[1], 0.0);
    log.input[14] = 0.02;
    v = 0.8f;
    // With PMTOff set, the output goes to 0 V, v is zeroed, and the return value is the channel 14
    // readback.
    EXPECT_FLOAT_EQ(fc->frmAnalogOutput().UpdatePMT_2gain(v), 0.02f);
    EXPECT_EQ(v, 0.0f);  // set to 0 here
    EXPECT_DOUBLE_EQ(log.ao[0], 0.0);

    fc->PMTOff = false;
    v = 1.5f;
    log.input[14] = 0.99;
    EXPECT_FLOAT_EQ(fc->frmAnalogOutput().UpdatePMT_2gain(v), 0.99f);
    EXPECT_EQ(v, 1.0f);
    log.fail["ao"] = {-10};
    // A failed output write returns 0, stores the raw status in LastStatus and names the output
    // number in the message.
    EXPECT_EQ(fc->frmAnalogOutput().UpdatePMT_2gain(v), 0.0f);
    EXPECT_EQ(fc->LastStatus, -10);
    EXPECT_EQ(messages().back(), "error writing to analog output 0: -10");
    log.fail["ao"] = {-11};
    fc->frmAnalogOutput().UpdatePMTgain(v);
    EXPECT_EQ(messages().back(), "error writing to analog output 1: -11");
}

TEST_F(BusTest, IndicatorOnTheAnalogOutput) {
    log.events.clear();
    EXPECT_EQ(fc->frmAnalogOutput().IndicatorLight(true), 0);
    EXPECT_EQ(log.ao[0], 5.0);
    EXPECT_EQ(fc->frmAnalogOutput().IndicatorLight(false), 0);
    EXPECT_EQ(log.ao[0], 0.0);
    log.fail["aoReset"] = {-3};
    EXPECT_EQ(fc->frmAnalogOutput().IndicatorLight(true), -1);
    EXPECT_EQ(messages().back(), "error reset of analog output: -3");
    // The off button adds no message here, so only the reset failure is logged.
    fc->frmAnalogOutput().cmdOffButton_Click();
    EXPECT_EQ(messages().size(), 1u);
    log.fail["ao"] = {-4};
    fc->frmAnalogOutput().cmdOnButton_Click();
    // The on button reports IndicatorLight's -1, not the raw -4 from the output.
    EXPECT_EQ(messages().back(), "error turning on indicator light: -1");
}

TEST_F(BusTest, CardResetFailureIsReported) {
    log.fail["reset"] = {-10401};
    // resetDAQ returns the card's raw status, yet both name queries still report the card's model.
    EXPECT_EQ(fc->frmAnalogInput().resetDAQ(1), -10401);
    EXPECT_EQ(messages().back(), "Error RESET DAQ card");
    EXPECT_EQ(fc->frmAnalogInput().GetDAQinfo(), "PCI-6036E");
    EXPECT_EQ(fc->frmDigitalOutput().GetNIDAQ_name(1), "PCI-6036E");
}
