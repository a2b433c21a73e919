// The hardware layer on the simulated card's library (libnidaqsim.so) and the
// controller board behind it: what the board makes of the bus sequences.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "platform/Settings.h"
#include "testkit/TempDir.h"
#include "tools/fieldcheck/hw/FieldCheck.h"
#include "ui/FakeSeams.h"

using namespace fieldcheck;

namespace {

class SimBoard : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        use_ = std::make_unique<kvui::ScopedSeams>(fake.set());
        setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
        ::mkdir((kvplat::simRoot() + "/nidaq").c_str(), 0700);
    }
    void TearDown() override {
        fc.reset();
        unsetenv("KV_NIDAQ_LIBRARY");
        use_.reset();
        kvtest::TempDirTest::TearDown();
    }
    // The board's switches, then a context on the card, its digital output
    // window loaded, the working values of a 96-well detector.
    void start(const std::string& board = std::string()) {
        kvtest::writeFile(kvplat::simRoot() + "/nidaq/board.txt", board);
        fc = std::make_unique<FieldCheck>();
        fc->Is96WellSystem = true;
        fc->NumWells = 96;
        fc->MaxLedCurrent = 51;
        fc->CurrentSlope = 220;
        fc->LinearCurrentOnly = true;
        fc->frmDigitalOutput().Load();
    }
    std::string callLog() { return kvtest::readFile(kvplat::simRoot() + "/nidaq/calls.log"); }
    // The last "# lit"/"# LEDs off" line of the call log.
    std::string lastLit() {
        const std::string log = callLog();
        size_t a = log.rfind("# lit ");
        size_t b = log.rfind("# LEDs off");
        if (a == std::string::npos && b == std::string::npos) return "";
        if (b != std::string::npos && (a == std::string::npos || b > a)) return "off";
        return log.substr(a + 6, log.find('\n', a) - a - 6);
    }
    float sense() { return fc->frmAnalogInput().Read_Vdrop_on_Current_resistor(); }

    kvui::FakeSeams fake;
    std::unique_ptr<FieldCheck> fc;

private:
    std::unique_ptr<kvui::ScopedSeams> use_;
};

}  // namespace

TEST_F(SimBoard, LoadGivesBothCountersTheirSettings) {
    start();
    EXPECT_TRUE(fake.ui->questions().empty());
    const std::string log = callLog();
    // Counter 0: 1000 Hz at half duty on the 100 kHz time base, 50 + 50
    // counts, on its output pin; counter 1: 200000 Hz, the shortest pulse
    // (2 + 2 counts).
    for (const char* line :
         {"GPCTR_Set_Application(1,13300,29600)=0", "GPCTR_Change_Parameter(1,13300,33700,19200)=0",
          "GPCTR_Change_Parameter(1,13300,13500,50)=0", "GPCTR_Change_Parameter(1,13300,13600,50)=0",
          "Select_Signal(1,17400,17400,24100)=0", "GPCTR_Set_Application(1,13301,29600)=0",
          "GPCTR_Change_Parameter(1,13301,13500,2)=0", "GPCTR_Change_Parameter(1,13301,13600,2)=0",
          "DIG_Prt_Config(1,0,0,1)=0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SimBoard, LedsAndCellsLightWhereTheSequencesSay) {
    start();
    DigitalOutput& d = fc->frmDigitalOutput();
    d.LightLED(1);
    EXPECT_EQ(lastLit(), "A1");
    d.LightLED(96);
    EXPECT_EQ(lastLit(), "H12");
    d.LightLED(14);
    EXPECT_EQ(lastLit(), "B2");
    // A cell lights no well, and its stored current is sensed: cell 97 holds
    // the top bit of 150 (1), stored as 24.5 mA = code 123: 123 / 255 x 51 mA
    // / 220 mA per volt = 0.11182 V.
    d.LightLED(97);
    EXPECT_EQ(lastLit(), "off");
    EXPECT_NEAR(sense(), 0.11182, 0.0005);
    // Cell 98 holds 0.
    d.LightLED(98);
    EXPECT_NEAR(sense(), 0.0, 0.0005);
    d.TurnLEDOff();
    EXPECT_NEAR(sense(), 0.0, 0.0005);
    // The sensors' off sequence reaches the board with bit 7 inverted
    // (0xB0 for -80): it clears the LED registers too.
    d.LightLED(14);
    EXPECT_EQ(lastLit(), "B2");
    d.TurnSENSORSOff();
    EXPECT_EQ(lastLit(), "off");
}

TEST_F(SimBoard, CurrentCodeUnderSoftwareControlAndTheStoreSequence) {
    start();
    DigitalOutput& d = fc->frmDigitalOutput();
    // Code 200: 200 / 255 x 51 = 40 mA, 0.18182 V.
    uint8_t code = 200;
    d.Set_up_Current_INDEX(code);
    d.software_curr_control(true);
    d.LightLED(5);
    EXPECT_NEAR(sense(), 40.0 / 220, 0.0005);
    // Stored control: LED 5 holds about 25 mA (code 125).
    d.software_curr_control(false);
    d.LightLED(5);
    EXPECT_NEAR(sense(), 25.0 / 220, 0.0005);
    // Store code 200 into LED 5: it applies under stored control, and it is
    // kept in the board's memory file.
    d.software_curr_control(true);
    d.LightLED(5);
    d.write_eprom();
    d.software_curr_control(false);
    d.LightLED(5);
    EXPECT_NEAR(sense(), 40.0 / 220, 0.0005);
    EXPECT_NE(kvtest::readFile(kvplat::simRoot() + "/nidaq/memory.txt").find("0 5 200\n"), std::string::npos);
    d.LightLED(6);
    EXPECT_NEAR(sense(), 25.0 / 220, 0.0005);
}

TEST_F(SimBoard, BytesInTheCellsWriteAndReadBack) {
    start();
    DigitalOutput& d = fc->frmDigitalOutput();
    // A fresh board: reference 150, slope 220, offset 127; cells nothing
    // wrote read 255.
    int16_t cell = 97;
    EXPECT_EQ(d.EPROMserial_read(cell), 150);
    cell = 112;
    EXPECT_EQ(d.EPROMserial_read(cell), 220);
    cell = 120;
    EXPECT_EQ(d.EPROMserial_read(cell), 127);
    cell = 104;  // 105..111 and 128 hold the full code
    EXPECT_EQ(d.EPROMserial_read(cell), 0x7F);
    cell = 97;
    uint8_t value = 0xB0;
    EXPECT_EQ(d.EPROMserial_write(cell, value), 0);
    EXPECT_EQ(d.EPROMserial_read(cell), 0xB0);
    // Cell 111 at full code: 51 mA, 0.232 V; the board limit 40 gives 0.182 V.
    d.software_curr_control(false);
    d.LightLED(111);
    EXPECT_NEAR(sense(), 51.0 / 220, 0.001);
}

TEST_F(SimBoard, FortyMilliampBoardAndBlankMemory) {
    start("limit 40\nmemory blank\n");
    DigitalOutput& d = fc->frmDigitalOutput();
    d.software_curr_control(false);
    d.LightLED(111);
    EXPECT_NEAR(sense(), 40.0 / 220, 0.001);
    int16_t cell = 97;
    EXPECT_EQ(d.EPROMserial_read(cell), 255);  // never saved
}

TEST_F(SimBoard, ReferencesOfTheNewAndTheOldBoard) {
    start();
    AnalogInput& ai = fc->frmAnalogInput();
    fc->NewBoard = true;
    float v = 1.2f;
    EXPECT_EQ(ai.GetPMTGain(1, v), 0);  // writes 1.0 (clipped) and reads it back
    EXPECT_NEAR(v, 1.0, 0.002);
    float v2 = 0.7f;
    EXPECT_NEAR(fc->frmAnalogOutput().UpdatePMT_2gain(v2), 0.7, 0.002);

    start("board old\n");
    AnalogInput& old = fc->frmAnalogInput();
    fc->NewBoard = false;
    v = 0;
    EXPECT_EQ(old.GetPMTGain(127, v), 0);  // index 126 on channel 0: 1.0 - 0.7 x 126 / 127
    EXPECT_NEAR(v, 0.3055, 0.002);
    EXPECT_EQ(old.GetPMTGain(1, v), 0);  // index 0: 1.0 V
    EXPECT_NEAR(v, 1.0, 0.002);
}

TEST_F(SimBoard, SuppliesDoorAndThePmtSignalOfTheLitLed) {
    start("tray calibration\ndark 0.01\n");
    AnalogInput& ai = fc->frmAnalogInput();
    std::vector<float> diag(11, 0);
    EXPECT_EQ(ai.GetControllerDiagnostic(diag), 0);
    EXPECT_NEAR(diag[8], 5.0, 0.01);
    EXPECT_NEAR(diag[5], 15.0, 0.01);
    EXPECT_NEAR(diag[6], -15.0, 0.01);
    EXPECT_NEAR(diag[10], 30.0, 0.5);
    bool open = true;
    EXPECT_EQ(ai.GetDoorStatus(open), 0);
    EXPECT_FALSE(open);
    // LED 6 at its stored 25 mA through the calibration tray: 1.0 V over the
    // dark level on the first PMT.
    fc->frmDigitalOutput().software_curr_control(false);
    fc->frmDigitalOutput().LightLED(6);
    ASSERT_EQ(ai.AIConfigure(100, 1, 10, 0, 1), 0);
    float mean = 0;
    std::vector<double> data;
    double sigma = 0;
    ASSERT_EQ(ai.SyncAcquisition(mean, data, sigma), 0);
    EXPECT_NEAR(mean, 1.01, 0.005);
}

TEST_F(SimBoard, NoCardAndNoDigitalPort) {
    start("nodevice\n");
    EXPECT_EQ(fc->frmAnalogInput().resetDAQ(1), -10401);
    std::vector<std::string> texts;
    for (const auto& q : fake.ui->questions()) texts.push_back(q.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Error initialization of digital port",
                                               "Error initiating digital output: -1", "Error RESET DAQ card"}));
    const size_t before = fake.ui->questions().size();
    start("fault no-port\n");
    ASSERT_EQ(fake.ui->questions().size(), before + 2);
    EXPECT_EQ(fake.ui->questions()[before].text, "Error initialization of digital port");
}

TEST_F(SimBoard, PowerFollowsTheCyclersLidType) {
    ::mkdir((kvplat::simRoot() + "/bench").c_str(), 0700);
    kvtest::writeFile(kvplat::simRoot() + "/bench/b1.state", "lidtype=0\n");
    start("power cycler b1\n");
    std::vector<float> diag(11, 0);
    EXPECT_EQ(fc->frmAnalogInput().GetControllerDiagnostic(diag), 0);
    EXPECT_NEAR(diag[8], 0.0, 0.01);
    kvtest::writeFile(kvplat::simRoot() + "/bench/b1.state", "lidtype=3\n");
    EXPECT_EQ(fc->frmAnalogInput().GetControllerDiagnostic(diag), 0);
    EXPECT_NEAR(diag[8], 5.0, 0.01);
}

TEST_F(SimBoard, FaultSwitchesShowWhereTheChecksLook) {
    struct Case {
        const char* board;
        std::function<double(FieldCheck&)> read;
        double healthy, faulty;
        double tolerance = 0.005;
    };
    auto diag = [](int element) {
        return [element](FieldCheck& f) {
            std::vector<float> v(11, 0);
            f.frmAnalogInput().GetControllerDiagnostic(v);
            return double(v[element]);
        };
    };
    auto door = [](FieldCheck& f) {
        bool open = false;
        f.frmAnalogInput().GetDoorStatus(open);
        return open ? 1.0 : 0.0;
    };
    auto pmt2 = [](FieldCheck& f) {
        float v = 0.9f;
        return double(f.frmAnalogOutput().UpdatePMT_2gain(v));
    };
    // The signal of LED `led` on a PMT input with channel `ch` selected.
    auto signal = [](int led, int ch, int input) {
        return [=](FieldCheck& f) {
            f.ChannelNumber = static_cast<int16_t>(ch);
            f.frmDigitalOutput().software_curr_control(false);
            f.frmDigitalOutput().LightLED(led);
            f.frmAnalogInput().AIConfigure(100, input, 10, 0, 1);
            float mean = 0;
            std::vector<double> data;
            double sigma = 0;
            f.frmAnalogInput().SyncAcquisition(mean, data, sigma);
            return double(mean);
        };
    };
    // The store line stores nothing: the LED keeps its 25 mA (a fresh LED
    // each time, the board keeps what it stored).
    int led = 4;
    auto stored = [&led](FieldCheck& f) {
        DigitalOutput& d = f.frmDigitalOutput();
        uint8_t code = 200;
        ++led;
        d.Set_up_Current_INDEX(code);
        d.software_curr_control(true);
        d.LightLED(led);
        d.write_eprom();
        d.software_curr_control(false);
        d.LightLED(led);
        return double(f.frmAnalogInput().Read_Vdrop_on_Current_resistor() * 220);
    };
    auto indexStep = [](FieldCheck& f) {
        float a = 0, b = 0;
        f.frmAnalogInput().GetPMTGain(62, a);
        f.frmAnalogInput().GetPMTGain(64, b);
        return double(a - b);  // one step of 2: 11 mV
    };
    const Case cases[] = {
        {"fault supply-off", diag(5), 15.0, 0.0},
        {"fault door-stuck", door, 0.0, 1.0},
        {"fault pmt2-readback-off", pmt2, 0.9, 0.95},
        {"tray calibration\nfault light-leak", signal(0, 0, 1), 0.0, 0.8},
        {"fault light-leak", signal(0, 0, 7), 0.02, 0.2},  // the photodiode with every LED off
        // The photodiode sees 2 V at the board limit: 25 of 51 mA give 0.98 V,
        // the weak LED a fifth of it.
        {"fault weak-led", signal(1, 0, 7), 0.02 + 2 * 25.0 / 51, 0.02 + 0.2 * 2 * 25.0 / 51},
        {"tray calibration\nfault weak-led", signal(1, 0, 1), 1.0, 0.2},
        {"tray calibration\nfault dead-channel-2", signal(2, 1, 3), 0.9, 0.0},
        {"tray calibration\nchannels 1", signal(2, 1, 3), 0.9, 0.0},
        {"fault store-disabled", stored, 40.0, 25.0, 0.05},
        {"board old\nfault index-jump", indexStep, 0.011, 0.111},
        {"fault no-port", [](FieldCheck& f) { return double(f.frmDigitalOutput().InitDigOut()); }, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        std::string healthy = c.board;
        healthy = healthy.substr(0, healthy.rfind('\n') == std::string::npos ? 0 : healthy.rfind('\n'));
        ::remove((kvplat::simRoot() + "/nidaq/memory.txt").c_str());
        start(healthy + "\n# healthy\n");
        fc->NewBoard = healthy.find("board old") == std::string::npos;
        EXPECT_NEAR(c.read(*fc), c.healthy, c.tolerance);
        ::remove((kvplat::simRoot() + "/nidaq/memory.txt").c_str());
        start(std::string(c.board) + "\n");
        fc->NewBoard = healthy.find("board old") == std::string::npos;
        EXPECT_NEAR(c.read(*fc), c.faulty, c.tolerance);
    }
}

// Start-up resets the card after the digital output window has set up port 0
// (the reset returns the port to its power-on direction): the lines still
// carry what is written afterwards, with no write error.
TEST_F(SimBoard, PortWritesAfterTheCardResetStillLightTheLed) {
    start();
    ASSERT_EQ(fc->frmAnalogInput().resetDAQ(1), 0);
    fc->frmDigitalOutput().LightLED(1);
    EXPECT_EQ(lastLit(), "A1");
    for (const auto& q : fake.ui->questions()) EXPECT_EQ(q.text.find("Write error"), std::string::npos) << q.text;
}
