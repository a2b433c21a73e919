// The NI-DAQ detectors against the simulated card, loaded by name.
//
// Expected values are worked out by hand: at 100 kHz a well's read takes
// warm x 100 / channels warm samples and read x 100 / channels integration
// samples; the stored value is the integration samples' sum over all of them,
// so a lit well of signal F stores F x integration / (warm + integration).
// The card gives 1600 counts per volt to the PMT inputs (range 20, gain code
// -1), so the signals below are whole counts and come back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DAQDevices/instrument/qpx/Lumetra.h"
#include "DAQDevices/instrument/qpx/Lumetra2.h"
#include "DAQDevices/instrument/qpx/tests/NidaqRig.h"
#include "core/CPR.h"

using nidaqtest::binDir;
using nidaqtest::NidaqRig;

namespace {

// Uses the rig's helpers as they are: make and makeAndOpen for detectors by type name, board for
// simulated card settings, calls for the card's call log, logLines for log lines read since the
// last call, and sleeps_ for recorded waits.
class LumetraTest : public NidaqRig {};

TEST_F(LumetraTest, TypesFromTheRegistryWithTheirGeometry) {
    struct Case {
        const char* type;
        int channels;
        int readTime;  // 96 x channels x (1 + 19) + 4000
    };
    // The expected read time follows the formula 96 × channels × (1 + 19) + 4000: one channel
    // gives 96 × 20 + 4000 = 5920, and two channels give 96 × 40 + 4000 = 7840.
    for (const Case& c : {Case{"Lumetra", 1, 5920}, Case{"Lumetra2", 2, 7840}}) {
        Instrument* d = make(c.type);
        ASSERT_NE(d, nullptr) << c.type;
        EXPECT_EQ(d->typeName(), c.type);
        EXPECT_EQ(d->channelCount(), c.channels);
        EXPECT_EQ(d->wellCount(), 96);
        EXPECT_EQ(d->plateReadTime(), c.readTime);
        // Closing a detector that was never opened still answers 1.
        EXPECT_EQ(d->close(), 1);
    }
}

TEST_F(LumetraTest, WarmAndReadTimesAboveTheCapAreAdjustedAtOpen) {
    struct Case {
        const char* options;
        int warm, read;
        const char* event;
    };
    // When warm plus read exceeds 400, both are scaled to fit: 100 + 350 = 450, read becomes 350 /
    // 450 × 400 = 311 and warm 400 − 311 = 89. For 500 and 0, warm becomes 400 and read is raised
    // to 1. The defaults of 1 and 19 leave no event.
    const Case cases[] = {
        {"warmtime:100\r\nreadtime:350\r\n", 89, 311, "The new instrument LED warm time = 89; LED read time = 311"},
        {"warmtime:500\r\nreadtime:0\r\n", 400, 1, "The new instrument LED warm time = 400; LED read time = 1"},
        {"", 1, 19, nullptr},
    };
    // Output 1 is already at 0.9 V, the gain that open writes in the other tests, so opening does
    // not wait on a gain write.
    board("ao 1 0.9\n");
    for (const Case& c : cases) {
        ASSERT_EQ(makeAndOpen("Lumetra", c.options), 1) << c.options;
        auto* d = static_cast<Lumetra*>(detector_.get());
        EXPECT_EQ(d->warmTime(), c.warm) << c.options;
        EXPECT_EQ(d->readTime(), c.read) << c.options;
        // With one channel, each of the 96 wells takes warm + read, plus a fixed 4000.
        EXPECT_EQ(d->plateReadTime(), 96 * (c.warm + c.read) + 4000);
        const auto lines = logLines();
        if (c.event) {
            EXPECT_TRUE(hasLine(lines, c.event)) << joined(lines);
            EXPECT_TRUE(hasLine(lines, "These will be reset by the software."));
        } else {
            EXPECT_FALSE(hasLine(lines, "These will be reset")) << joined(lines);
        }
        EXPECT_TRUE(hasLine(lines, "Lumetra:  timeWarm==" + std::to_string(c.warm)));
    }
}

TEST_F(LumetraTest, OpenConfiguresTheCardAndSetsBothGains) {
    // Outputs at 0 V: each PMT's gain is written once and settles after 3 s.
    ASSERT_EQ(makeAndOpen("Lumetra2", "gain0:0.8\r\ngain1:0.7\r\n"), 1);
    // Gain 0 goes to output channel 1 and gain 1 to output channel 0, as the AO_VWrite calls show.
    // The PMT inputs are channels 1 and 3, both at range 20.
    EXPECT_EQ(calls("AO_Configure("),
              (std::vector<std::string>{"AO_Configure(1,1,0,0,10.0000,0)=0", "AO_Configure(1,0,0,0,10.0000,0)=0"}));
    EXPECT_EQ(calls("AI_Configure("),
              (std::vector<std::string>{"AI_Configure(1,1,0,20,0,0)=0", "AI_Configure(1,3,0,20,0,0)=0",
                                        "AI_Configure(1,4,1,10,0,0)=0", "AI_Configure(1,14,1,10,0,0)=0",
                                        "AI_Configure(1,2,1,10,0,0)=0", "AI_Configure(1,12,1,20,0,0)=0"}));
    EXPECT_EQ(calls("DIG_"), (std::vector<std::string>{
                                 "DIG_Prt_Config(1,0,0,1)=0", "DIG_Line_Config(1,0,0,1)=0",
                                 // LEDs off twice: after the port set-up and before the door check.
                                 "DIG_Out_Prt(1,0,112)=0", "DIG_Out_Prt(1,0,240)=0", "DIG_Out_Prt(1,0,176)=0",
                                 "DIG_Out_Prt(1,0,192)=0", "DIG_Out_Prt(1,0,240)=0", "DIG_Out_Prt(1,0,143)=0",
                                 "DIG_Out_Prt(1,0,255)=0", "DIG_Out_Prt(1,0,159)=0", "DIG_Out_Prt(1,0,255)=0",
                                 "DIG_Out_Prt(1,0,175)=0", "DIG_Out_Prt(1,0,255)=0", "DIG_Out_Prt(1,0,127)=0",
                                 "DIG_Out_Prt(1,0,112)=0", "DIG_Out_Prt(1,0,240)=0", "DIG_Out_Prt(1,0,176)=0",
                                 "DIG_Out_Prt(1,0,192)=0", "DIG_Out_Prt(1,0,240)=0", "DIG_Out_Prt(1,0,143)=0",
                                 "DIG_Out_Prt(1,0,255)=0", "DIG_Out_Prt(1,0,159)=0", "DIG_Out_Prt(1,0,255)=0",
                                 "DIG_Out_Prt(1,0,175)=0", "DIG_Out_Prt(1,0,255)=0", "DIG_Out_Prt(1,0,127)=0"}));
    EXPECT_EQ(calls("AO_VWrite("), (std::vector<std::string>{"AO_VWrite(1,1,0.8000)=0", "AO_VWrite(1,0,0.7000)=0"}));
    // Both outputs start at 0 V, so each gain is written and followed by one 3-second wait.
    EXPECT_EQ(sleeps_, (std::vector<double>{3.0, 3.0}));
    const auto lines = logLines();
    for (const char* l : {"Lumetra2:  channelCnt==2", "Lumetra2:  AIchannels[0]==1", "Lumetra2:  AIchannels[1]==3",
                          "Lumetra2:  gain0==0.800000", "Lumetra2:  gain1==0.700000", "NIDAQ Version:  0x0650",
                          "NIDAQ device type: 0x000000cc  (204)", "NIDAQ device serial number: 0x00a1b2c3  (10597059)"})
        EXPECT_TRUE(hasLine(lines, l)) << l << "\n" << joined(lines);
}

TEST_F(LumetraTest, GainWithinFivePercentOrFailingAfterThreeTries) {
    struct Case {
        const char* drift;
        bool ok;
        int writes;
        const char* error;
    };
    // The accepted band is ±5% of 0.9, which is [0.855, 0.945]. Drifts of 0.96 and 1.04 give 0.864
    // and 0.936, both inside, so one write is enough. Drifts outside the band fail after three
    // writes, with the observed value in the error.
    const Case cases[] = {
        {"1.0", true, 1, nullptr},
        {"0.96", true, 1, nullptr},
        {"1.04", true, 1, nullptr},
        // 0.9 x 0.9375 = 0.84375 and 0.9 x 1.0625 = 0.95625: outside [0.855, 0.945].
        {"0.9375", false, 3,
         "LumMon Error: Gain setting failed for PMT#0:  Tried to set 0.900000 and observed 0.843750."},
        {"1.0625", false, 3,
         "LumMon Error: Gain setting failed for PMT#0:  Tried to set 0.900000 and observed 0.956250."},
    };
    for (const Case& c : cases) {
        // A new card puts both outputs back at 0 V, so every open has to write the gain.
        newCard();  // outputs at 0 V again
        board(std::string("gaindrift ") + c.drift + "\n");
        sleeps_.clear();
        // Draining the log here means the error check only sees lines from this open.
        logLines();
        EXPECT_EQ(makeAndOpen("Lumetra"), c.ok ? 1 : 0) << c.drift;
        EXPECT_EQ(calls("AO_VWrite(1,1,0.9000)=0").size(), size_t(c.writes)) << c.drift;
        // Each gain write is followed by exactly one wait, so the number of waits equals the
        // number of writes.
        EXPECT_EQ(sleeps_.size(), size_t(c.writes)) << c.drift;
        if (c.error) {
            EXPECT_TRUE(hasLine(logLines(), c.error)) << c.drift;
        }
    }
}

TEST_F(LumetraTest, DriftBeforeAReadFailsItWithMinusTwenty) {
    board("ao 1 0.9\n");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    // The gain drifts after open, so the read's gain check fails first: PlateRead answers −20
    // before any well is read on input channel 1.
    board("ao 1 0.9\ngaindrift 0.5\n");
    LumMonConfig::CPR read;
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -20);
    EXPECT_TRUE(calls("DAQ_Op(1,1,").empty());  // no well read
}

TEST_F(LumetraTest, DoorThresholdsAtTwoVolts) {
    struct Case {
        const char* door;
        bool open;
    };
    board("ao 1 0.9\n");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    // The threshold is 2 V: 2.0 V and above reads as closed, anything below as open. `open` starts
    // opposite to the expected answer so that a DoorOpen that leaves it unchanged fails the check.
    for (const Case& c : {Case{"5.0", false}, Case{"2.0", false}, Case{"1.99", true}, Case{"0.0", true},
                          Case{"-1.0", true}}) {
        board(std::string("ao 1 0.9\ndoor ") + c.door + "\n");
        bool open = !c.open;
        EXPECT_EQ(detector_->DoorOpen(open), 1) << c.door;
        EXPECT_EQ(open, c.open) << c.door;
    }
    // When the door check's acquisition fails, DoorOpen answers 0.
    board("fail DAQ_Op\n");
    bool open = false;
    EXPECT_EQ(detector_->DoorOpen(open), 0);
}

TEST_F(LumetraTest, DoorOpenAtOpenLeavesTheGainForTheFirstRead) {
    // With the door open, open skips the gain write; the first read refuses with −2, and only the
    // next read with the door closed writes the gain.
    board("door open\nsignal 0 * 1.25\n");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    EXPECT_TRUE(calls("AO_VWrite(").empty());
    LumMonConfig::CPR read;
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -2);
    EXPECT_TRUE(hasLine(logLines(), "Lumetra::PlateRead: failing because the door is open."));
    board("door closed\nsignal 0 * 1.25\n");
    EXPECT_EQ(detector_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(calls("AO_VWrite("), std::vector<std::string>{"AO_VWrite(1,1,0.9000)=0"});
    // Default warm 1 and read 19 give 100 warm and 1900 integration samples at 100 kHz, so the
    // stored value is 1.25 × 1900 / 2000.
    EXPECT_FLOAT_EQ(read.value(0, 0), 1.25f * 1900 / 2000);
}

TEST_F(LumetraTest, MissingLibraryOrCallMakesOpenAnswerZero) {
    struct Case {
        const char* library;  // under the program folder, or a missing path
        const char* type;
        const char* line;
    };
    const std::string none = file("none/libnidaqsim.so");
    const Case cases[] = {
        {none.c_str(), "Lumetra", "Lumetra:  Couldn't open nidaq32.dll, open will fail."},
        {none.c_str(), "Lumetra2", "Lumetra2:  Couldn't open nidaq32.dll, open will fail."},
        {"libnidaqsim_partial.so", "Lumetra", "Lumetra:  could not bind GPCTR_Change_Parameter from nidaq32.dll."},
        {"libnidaqsim_partial.so", "Lumetra2", "Lumetra2:  could not bind GPCTR_Change_Parameter from nidaq32.dll."},
    };
    board("ao 1 0.9\nao 0 0.9\n");
    for (const Case& c : cases) {
        detector_.reset();
        ::setenv("KV_NIDAQ_LIBRARY", (c.library[0] == '/' ? std::string(c.library) : binDir() + "/" + c.library).c_str(),
                 1);
        logLines();
        EXPECT_EQ(makeAndOpen(c.type), 0) << c.library << " " << c.type;
        const auto lines = logLines();
        EXPECT_TRUE(hasLine(lines, c.line)) << joined(lines);
        // After a failed load or binding, neither class holds a library reference, and the door
        // calls fail without touching a card.
        EXPECT_EQ(Lumetra::libraryReferences() + Lumetra2::libraryReferences(), 0);
        bool open = false;
        EXPECT_EQ(detector_->DoorOpen(open), 0);
        EXPECT_NE(detector_->DoorLED(true), 0);
    }
    // The full library again: bound, counted per class, released with the last.
    detector_.reset();
    ::setenv("KV_NIDAQ_LIBRARY", (binDir() + "/libnidaqsim.so").c_str(), 1);
    {
        // Library references are counted per class: two Lumetra objects give 2, one Lumetra2 gives
        // 1, and both counts return to 0 when the scope ends.
        Lumetra a, b;
        Lumetra2 c;
        EXPECT_EQ(Lumetra::libraryReferences(), 2);
        EXPECT_EQ(Lumetra2::libraryReferences(), 1);
    }
    EXPECT_EQ(Lumetra::libraryReferences(), 0);
    EXPECT_EQ(Lumetra2::libraryReferences(), 0);
    // An object whose binding failed does not free the library of one bound
    // after it.
    ::setenv("KV_NIDAQ_LIBRARY", none.c_str(), 1);
    // This object fails to bind, so destroying it must not release the library that `bound` loads
    // afterwards; the count stays at 1 and `bound` still opens.
    auto failed = std::make_unique<Lumetra>();
    ::setenv("KV_NIDAQ_LIBRARY", (binDir() + "/libnidaqsim.so").c_str(), 1);
    board("ao 1 0.9\n");
    Lumetra bound;
    EXPECT_EQ(Lumetra::libraryReferences(), 1);
    failed.reset();
    EXPECT_EQ(Lumetra::libraryReferences(), 1);
    bound.setUnitDir(file("unit"));
    OptionMap options;
    EXPECT_EQ(bound.open(options), 1);
}

TEST_F(LumetraTest, CardFailuresAtOpen) {
    struct Case {
        const char* board;
        const char* line;
    };
    // Each card call set to fail stops open at that step, with its own log line; "after N" lets
    // earlier calls of that name succeed.
    const Case cases[] = {
        {"nodevice", "Lumetra::initInstr(.,.)`Get_DAQ_Device_Info(1,15300,.) failed, status==-10401"},
        {"fail Get_NI_DAQ_Version", "Lumetra::initInstr(.,.)`Get_NI_DAQ_Version(.) failed, status==-10800"},
        {"fail DIG_Prt_Config", "DIG_Prt failed; status = -10800"},
        {"fail DIG_Line_Config", "DLG_ 0,0,0,1 failed; status = -10800"},
        {"fail DIG_Out_Prt", "initInstr: LEDOff failed."},
        {"fail AO_Configure", "AO_Configure failed for the gain channel 1; status = -10800"},
        {"fail AI_Clear", "AI_Clear failed"},
        {"fail AI_Configure", "AI_Config failed for DAC 1; status = -10800"},
        {"fail AI_Configure after 1", "AI_Config failed for the gain checker 1; status = -10800"},
        {"fail AI_Configure after 3", "AI_Configure failed for DAC sense -10800"},
        {"fail DAQ_Op", "Lumetra::open(.):  Door open check fails."},
    };
    for (const Case& c : cases) {
        board(std::string(c.board) + "\nao 1 0.9\n");
        logLines();
        EXPECT_EQ(makeAndOpen("Lumetra"), 0) << c.board;
        EXPECT_TRUE(hasLine(logLines(), c.line)) << c.board;
        LumMonConfig::CPR read;
        // After a failed open, every read answers −1.
        EXPECT_EQ(detector_->PlateRead(nullptr, read), -1);
    }
    EXPECT_TRUE(hasLine(logLines(), "Lumetra::PlateRead: init isn't done yet or failed."));
}

// --- reads ---------------------------------------------------------------

TEST_F(LumetraTest, PlainReadDividesByWarmAndIntegrationSamples) {
    // warm 5 ms, read 15 ms: 500 + 1500 samples on one channel, 250 + 750 on
    // two; the value is F x 1500 / 2000 = F x 750 / 1000 = 0.75 F.
    board("ao 1 0.9\nao 0 0.9\nsignal 0 * 1.25\nsignal 0 A1 0.5\nsignal 0 H12 2.0\nsignal 1 * 2.5\n"
          "signal 1 B3 3.0\n");
    for (const char* type : {"Lumetra", "Lumetra2"}) {
        ASSERT_EQ(makeAndOpen(type, "warmtime:5\r\nreadtime:15\r\n"), 1) << type;
        clearCallLog();
        LumMonConfig::CPR read;
        // The read resizes the result to the detector's channels × 96 wells, whatever shape it had
        // before.
        read.resize(12, 4);  // reshaped by the read
        ASSERT_EQ(detector_->PlateRead(nullptr, read), 0) << type;
        const int channels = detector_->channelCount();
        ASSERT_EQ(read.colours(), channels);
        ASSERT_EQ(read.wells(), 96);
        EXPECT_FLOAT_EQ(read.value(0, 0), 0.375f);
        EXPECT_FLOAT_EQ(read.value(0, 95), 1.5f);
        EXPECT_FLOAT_EQ(read.value(0, 40), 0.9375f);
        if (channels == 2) {
            EXPECT_FLOAT_EQ(read.value(1, 0), 1.875f);
            EXPECT_FLOAT_EQ(read.value(1, 14), 2.25f);  // B3
        }
        // Each well's acquisition covers warm plus integration samples on one channel: 2000 for
        // one channel, or 1000 each when two channels share the 100 kHz rate.
        const std::string count = channels == 1 ? "2000" : "1000";
        EXPECT_EQ(calls("DAQ_Op(1,1,-1,").size(), 96u) << type;
        EXPECT_EQ(calls("DAQ_Op(1,1,-1," + count + ",100000.0)=0").size(), 96u) << type;
        EXPECT_EQ(calls("DAQ_Op(1,3,-1," + count + ",100000.0)=0").size(), channels == 2 ? 96u : 0u) << type;
        EXPECT_EQ(calls("# lit ").size(), 96u * channels);
        // The LEDs end off.
        EXPECT_EQ(calls("# ").back(), "# LEDs off");
    }
}

TEST_F(LumetraTest, PortSequencesOfARead) {
    // Channel 2 selected: 127, 255, 127, 95, 223, 95, 127, 255, 127, 112,
    // 240, 112; then for A1: the twelve LEDs-off values and 113, 241, 49, 177,
    // 113, 241, 14, 142, 126, 254.
    board("ao 1 0.9\nao 0 0.9\n");
    ASSERT_EQ(makeAndOpen("Lumetra2", "warmtime:1\r\nreadtime:1\r\n"), 1);
    clearCallLog();
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    std::vector<int> values;
    for (const std::string& l : calls("DIG_Out_Prt(1,0,")) values.push_back(std::stoi(l.substr(16)));
    const std::vector<int> off = {112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127};
    const std::vector<int> a1 = {113, 241, 49, 177, 113, 241, 14, 142, 126, 254};
    const std::vector<int> ch0 = {112, 240, 112, 80, 208, 80, 112, 240, 112, 112, 240, 112};
    const std::vector<int> ch1 = {127, 255, 127, 95, 223, 95, 127, 255, 127, 112, 240, 112};
    // Per channel: select, then per well LEDOn (off + on) and LEDOff; LEDOff at the end.
    ASSERT_EQ(values.size(), 2 * (12 + 96 * (12 + 10 + 12)) + 12);
    std::vector<int> start(values.begin(), values.begin() + 12 + 12 + 10);
    std::vector<int> expected = ch0;
    expected.insert(expected.end(), off.begin(), off.end());
    expected.insert(expected.end(), a1.begin(), a1.end());
    EXPECT_EQ(start, expected);
    // The second channel's select values start after the first channel's 12 select values and 96 ×
    // 34 well values, at index 3276.
    const size_t second = 12 + 96 * 34;
    EXPECT_EQ(std::vector<int>(values.begin() + second, values.begin() + second + 12), ch1);
}

TEST_F(LumetraTest, FlipFilesLightTheMirroredColumn) {
    struct Case {
        const char* file;
        const char* litForA1;
        const char* litForA12;
    };
    board("ao 1 0.9\nsignal 0 * 1.0\nsignal 0 A7 2.0\nsignal 0 A6 4.0\n");
    // Either file name, "flipleds" or "flipleds.txt", lights the mirrored column: A1 as A7 and A12
    // as A6. Both files are removed before each case, so the case without a file lights A1 and A12
    // as they are.
    for (const Case& c : {Case{"flipleds", "# lit A7", "# lit A6"}, Case{"flipleds.txt", "# lit A7", "# lit A6"},
                          Case{nullptr, "# lit A1", "# lit A12"}}) {
        std::filesystem::remove(file("unit/flipleds"));
        std::filesystem::remove(file("unit/flipleds.txt"));
        if (c.file) unitFile(c.file);
        ASSERT_EQ(makeAndOpen("Lumetra", "warmtime:0\r\nreadtime:1\r\n"), 1);
        clearCallLog();
        logLines();
        LumMonConfig::CPR read;
        ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
        const auto lit = calls("# lit ");
        ASSERT_EQ(lit.size(), 96u);
        EXPECT_EQ(lit[0], c.litForA1);
        EXPECT_EQ(lit[11], c.litForA12);
        // With warm 0, all samples are integrated, so the stored value is the lit well's signal:
        // 2.0 from A7 or 4.0 from A6 when flipped, 1.0 otherwise.
        EXPECT_FLOAT_EQ(read.value(0, 0), c.file ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(read.value(0, 11), c.file ? 4.0f : 1.0f);
        EXPECT_EQ(hasLine(logLines(), "Flipping sides of LED array in plate read."), c.file != nullptr);
    }
}

TEST_F(LumetraTest, FlagFilesOfAUnitFolderOnAWindowsDrive) {
    // "D:\\units\\U1" lies in drive D's folder; its names are found
    // without regard to case.
    const std::string unit = kvplat::driveFolder('D') + "/units/u1";
    std::filesystem::create_directories(unit);
    ASSERT_TRUE(kvplat::saveFile(unit + "/FlipLeds", ""));
    board("ao 1 0.9\n");
    // The unit folder is set after open and still takes effect, so the flag file is looked up at
    // read time; it matches even though "FlipLeds" differs in case.
    ASSERT_EQ(makeAndOpen("Lumetra", "warmtime:0\r\nreadtime:1\r\n"), 1);
    detector_->setUnitDir("D:\\units\\U1");
    clearCallLog();
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(calls("# lit ").at(0), "# lit A7");
}

TEST_F(LumetraTest, CardFailureInAReadEndsItWithTheLedsOff) {
    // The fourth DAQ_VScale call fails, so wells 0 to 2 keep their values, well 3 stays at 0, the
    // read answers −3 and the LEDs are turned off.
    board("ao 1 0.9\nfail DAQ_VScale after 3\n");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    LumMonConfig::CPR read;
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -3);
    EXPECT_TRUE(hasLine(logLines(), "Lumetra::PlateRead() DAQ_VScale: w=3,c=0,status=-10800"));
    EXPECT_EQ(calls("# ").back(), "# LEDs off");
    EXPECT_GT(read.value(0, 2), 0.0f);  // the wells read so far are kept
    EXPECT_EQ(read.value(0, 3), 0.0f);
}

TEST_F(LumetraTest, DoorLedProgramsCounterZero) {
    board("ao 1 0.9\n");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    clearCallLog();
    EXPECT_EQ(detector_->DoorLED(true), 0);
    EXPECT_EQ(detector_->DoorLED(false), 0);
    // Turning the door LED on or off reprograms counter 0; true and false differ only in the final
    // Select_Signal arguments.
    EXPECT_EQ(kvtest::readFile(kvplat::simRoot() + "/nidaq/calls.log"),
              "GPCTR_Control(1,13300,31200)=0\n"
              "Select_Signal(1,17400,17400,24100)=0\n"
              "GPCTR_Set_Application(1,13300,29600)=0\n"
              "GPCTR_Change_Parameter(1,13300,33700,19200)=0\n"
              "GPCTR_Change_Parameter(1,13300,13500,50)=0\n"
              "GPCTR_Change_Parameter(1,13300,13600,50)=0\n"
              "GPCTR_Control(1,13300,29300)=0\n"
              "GPCTR_Control(1,13300,31200)=0\n"
              "Select_Signal(1,17400,26300,15900)=0\n");
    board("ao 1 0.9\nfail Select_Signal\n");
    // With Select_Signal failing, DoorLED(true) answers −1 and stops at that call, so only the
    // earlier DoorLED's GPCTR_Set_Application appears in the log.
    EXPECT_EQ(detector_->DoorLED(true), -1);
    EXPECT_EQ(calls("GPCTR_Set_Application").size(), 1u);  // ended at the failing call
}

TEST_F(LumetraTest, BigDumpWritesOneFilePerWellAndCountsTheSeries) {
    // Drive D: without its folder: the files go to C:.
    board("ao 1 0.9\nsignal 0 * 1.25\n");
    unitFile("bigdump.txt");
    const std::string d = kvplat::driveFolder('D'), cdrive = kvplat::driveFolder('C');
    std::filesystem::create_directories(cdrive + "/lm2trace");
    ASSERT_EQ(makeAndOpen("Lumetra", "warmtime:0\r\nreadtime:1\r\n"), 1);
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    // The series number of this read.
    int series = 0;
    // The series number is not known in advance, so the test finds it by looking for A1's file
    // among numbers 1 to 999.
    for (int s = 1; s < 1000 && !series; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "/lm2trace/A01_ch01_%03d.csv", s);
        if (std::filesystem::exists(cdrive + name)) series = s;
    }
    ASSERT_GT(series, 0);
    char a1[64], h12[64];
    std::snprintf(a1, sizeof a1, "A01_ch01_%03d.csv", series);
    std::snprintf(h12, sizeof h12, "H12_ch01_%03d.csv", series);
    // 100 samples of 1.25 V.
    std::string expected = "\"SmpIdx\",\"Volts\"\n";
    // Warm 0 and read 1 ms at 100 kHz give 100 samples per well, so each file has its header plus
    // 100 rows.
    for (int i = 0; i < 100; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%6d,    1.2500\n", i);
        expected += line;
    }
    EXPECT_EQ(kvtest::readFile(cdrive + "/lm2trace/" + a1), expected);
    EXPECT_TRUE(std::filesystem::exists(cdrive + "/lm2trace/" + h12));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(cdrive + "/lm2trace")) files += e.is_regular_file();
    EXPECT_EQ(files, 96u);
    // With D:'s folder there, the next read goes there under the next number.
    std::filesystem::create_directories(d + "/lm2trace");
    // Once D:'s folder exists, the next read goes there, with the series number one higher.
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    std::snprintf(a1, sizeof a1, "A01_ch01_%03d.csv", series + 1);
    EXPECT_TRUE(std::filesystem::exists(d + "/lm2trace/" + a1));

    // The two-channel detector: one file per well and channel (50 samples
    // each), under its own series counter.
    std::filesystem::remove_all(d + "/lm2trace");
    std::filesystem::create_directories(d + "/lm2trace");
    board("ao 1 0.9\nao 0 0.9\nsignal 1 * 2.5\n");
    ASSERT_EQ(makeAndOpen("Lumetra2", "warmtime:0\r\nreadtime:1\r\n"), 1);
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    size_t first = 0, second = 0;
    std::string sample;
    for (const auto& e : std::filesystem::directory_iterator(d + "/lm2trace")) {
        const std::string name = e.path().filename().string();
        first += name.find("_ch01_") != std::string::npos;
        second += name.find("_ch02_") != std::string::npos;
        if (name.rfind("H12_ch02_", 0) == 0) sample = kvtest::readFile(e.path().string());
    }
    EXPECT_EQ(first, 96u);
    EXPECT_EQ(second, 96u);
    // With two channels, each gets 50 samples: a header plus 50 rows makes 51 newlines, and the
    // last row has index 49.
    EXPECT_EQ(std::count(sample.begin(), sample.end(), '\n'), 51);
    EXPECT_NE(sample.find("\n    49,    2.5000\n"), std::string::npos);
}

TEST_F(LumetraTest, DebugStatisticsOfARead) {
    // 95 wells at 0.95 (1.0 x 1900 / 2000) and A1 at 1.9: N 96, average
    // 92.15 / 96 = 0.95990, mean square 89.3475 / 96 = 0.93070, sd
    // sqrt(0.93070 - 0.92140) = 0.0965, max/min 2.
    board("ao 1 0.9\nsignal 0 * 1.0\nsignal 0 A1 2.0\n");
    // The "debugpr" flag file makes the read log the statistics of its raw values.
    unitFile("debugpr");
    ASSERT_EQ(makeAndOpen("Lumetra"), 1);
    logLines();
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    const auto lines = logLines();
    EXPECT_TRUE(hasLine(lines, "Plate read info (raw data, hot off the presses):"));
    EXPECT_TRUE(hasLine(lines, "   N=96.000000   min==   0.950   max=   1.900   avg=   0.960   sd=   0.096   "
                               "max/min=   2.000"))
        << joined(lines);
}

// --- the alternate read ------------------------------------------------------

class AltReadTest : public NidaqRig {
protected:
    void openLumetra2(const std::string& extraBoard = std::string()) {
        // Both gains are preset so open does not write them. "checkstep 25" is the step at which
        // the LED is first seen on, sample 25 in the CSV checks below.
        board("ao 1 0.9\nao 0 0.9\ncheckstep 25\nsignal 0 * 1.25\nsignal 1 * 2.5\n" + extraBoard);
        ASSERT_EQ(makeAndOpen("Lumetra2"), 1);
        logLines();
        clearCallLog();
    }
    // Counts newlines, so a header plus 1200 rows gives 1201.
    static int rows(const std::string& text) {
        int n = 0;
        for (char ch : text) n += ch == '\n';
        return n;
    }
};

TEST_F(AltReadTest, EmptyPropertiesFileUsesTheDefaults) {
    openLumetra2();
    unitFile("altpropts");
    std::filesystem::create_directories(file("unit/data"));
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    const auto lines = logLines();
    EXPECT_TRUE(hasLine(lines, "Using alternate plateread code"));
    // An empty "altpropts" gives the defaults: one pass, 1200 samples, LED on [10, 1150),
    // integration over [150, 1100) and data dumping on.
    EXPECT_TRUE(hasLine(lines, "altpropts(NOT range checked):  passes==1 (skip first 0)  nsamp==1200  led [10,1150)  "
                               "integ [150,1100)  dumpdata==1"))
        << joined(lines);
    // The window [150, 1100) lies inside the lit samples: the stored value is F.
    ASSERT_EQ(read.colours(), 2);
    EXPECT_FLOAT_EQ(read.value(0, 0), 1.25f);
    EXPECT_FLOAT_EQ(read.value(0, 95), 1.25f);
    EXPECT_FLOAT_EQ(read.value(1, 50), 2.5f);
    EXPECT_EQ(calls("DAQ_Start(1,1,-1,1200,").size(), 96u);
    EXPECT_EQ(calls("DAQ_Start(1,3,-1,1200,").size(), 96u);
    // One file per well and channel: the header and 1200 rows. The LED went
    // on at the first check (25 samples), the window's running value is
    // (0 + the window's volts so far) / (1 + their count).
    const std::string csv = kvtest::readFile(file("unit/data/ch1_wellA01.csv"));
    EXPECT_EQ(rows(csv), 1201);
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "\"Pass\",\"T\",\"ADC_Value\",\"Volts\",\"LED\",\"Integ\",\"Integ_Volts\"\n");
    // The running value is (0 + volts so far in the window) / (1 + their count): at 150 it is 1.25
    // / 2 = 0.625, and at 151 it is 2.5 / 3 = 0.8333. After the window's 950 samples it is 1187.5
    // / 951 = 1.2487, and that value holds after the window ends.
    EXPECT_NE(csv.find("\n1,0,0,0.0000,0,0,0.0000\n"), std::string::npos);
    EXPECT_NE(csv.find("\n1,25,2000,1.2500,1,0,0.0000\n"), std::string::npos);
    EXPECT_NE(csv.find("\n1,150,2000,1.2500,1,1,0.6250\n"), std::string::npos);
    EXPECT_NE(csv.find("\n1,151,2000,1.2500,1,1,0.8333\n"), std::string::npos);
    EXPECT_NE(csv.find("\n1,1149,2000,1.2500,1,0,1.2487\n"), std::string::npos);  // 1187.5 / 951
    EXPECT_NE(csv.find("\n1,1150,0,0.0000,0,0,1.2487\n"), std::string::npos);
    EXPECT_NE(kvtest::readFile(file("unit/data/ch2_wellH12.csv")).find("\n1,150,4000,2.5000,1,1,1.2500\n"),
              std::string::npos);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(file("unit/data"))) files += e.is_regular_file();
    // One file per well and channel gives 96 × 2 = 192 files.
    EXPECT_EQ(files, 192u);
}

TEST_F(AltReadTest, PassesSkippedAndCounted) {
    // Pass 0 skipped; pass 1 stores 1187.5 / 950 = 1.25; pass 2 adds its
    // window sum before the division: (1.25 + 1187.5) / 950 = 1.2513158.
    openLumetra2();
    unitFile("altpropts", "passes:3\r\nskippasses:1\r\n");
    std::filesystem::create_directories(file("unit/data"));
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    // Pass 0 is skipped and pass 1 stores 1187.5 / 950 = 1.25. Pass 2 starts its sum from that
    // stored value, giving (1.25 + 1187.5) / 950.
    EXPECT_NEAR(read.value(0, 7), (1.25 + 1187.5) / 950, 1e-6);
    EXPECT_EQ(calls("DAQ_Start(1,1,").size(), 3u * 96u);
    const std::string csv = kvtest::readFile(file("unit/data/ch1_wellA08.csv"));
    EXPECT_EQ(rows(csv), 1 + 3 * 1200);  // rewritten in pass 0, appended in passes 1 and 2
    EXPECT_NE(csv.find("\n3,150,2000,1.2500,1,1,1.2500\n"), std::string::npos);  // (1.25 + 1.25) / 2
}

TEST_F(AltReadTest, NoFilesWithoutDumpOrDataFolder) {
    openLumetra2();
    // Dumping off with the folder present, or the default properties with no data folder, both
    // leave no CSV files, while the stored values are unchanged.
    for (const char* props : {"dumpdata:0\r\n", ""}) {
        unitFile("altpropts", props);
        const bool folder = props[0] != '\0';
        if (folder) std::filesystem::create_directories(file("unit/data"));
        else std::filesystem::remove_all(file("unit/data"));
        LumMonConfig::CPR read;
        ASSERT_EQ(detector_->PlateRead(nullptr, read), 0) << props;
        EXPECT_FLOAT_EQ(read.value(0, 0), 1.25f);
        if (folder) {
            EXPECT_TRUE(std::filesystem::is_empty(file("unit/data"))) << props;
        } else {
            EXPECT_FALSE(std::filesystem::exists(file("unit/data")));
        }
    }
}

TEST_F(AltReadTest, SampleNumbersAreClampedToTheBuffer) {
    // A window past the buffer ends at nsamp: [0, 1200) holds the lit samples
    // [25, 1150): 1.25 x 1125 / 1200. A window that starts past the end is
    // empty and adds nothing.
    openLumetra2();
    // −40 and 99999 are clamped to [0, 1200), and the lit samples [25, 1150) inside that give 1.25
    // × 1125 / 1200. The log still shows the limits as written.
    unitFile("altpropts", "integonat:-40\r\nintegoffat:99999\r\n");
    LumMonConfig::CPR read;
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    EXPECT_NEAR(read.value(0, 3), 1.25 * 1125 / 1200, 1e-6);
    EXPECT_TRUE(hasLine(logLines(), "integ [-40,99999)"));
    // A window starting at 5000 lies past the 1200-sample buffer, so it is empty and the well
    // stores 0.
    unitFile("altpropts", "integonat:5000\r\nintegoffat:6000\r\nledonat:7000\r\n");
    ASSERT_EQ(detector_->PlateRead(nullptr, read), 0);
    EXPECT_EQ(read.value(0, 3), 0.0f);
}

TEST_F(AltReadTest, DoorOpenAndCardFailure) {
    openLumetra2();
    unitFile("altpropts");
    LumMonConfig::CPR read;
    board("ao 1 0.9\nao 0 0.9\ndoor open\n");
    // With the door open, both the regular read and AltPlateRead called directly answer −2. A
    // DAQ_Config failure or a failure at the third DAQ_VScale call answers −3, and the LEDs end
    // off.
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -2);
    EXPECT_EQ(static_cast<Lumetra2*>(detector_.get())->AltPlateRead(read), -2);
    EXPECT_TRUE(hasLine(logLines(), "Lumetra2::PlateRead: the door is open.  Please shut it."));
    board("ao 1 0.9\nao 0 0.9\nfail DAQ_Config\n");
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -3);
    EXPECT_TRUE(hasLine(logLines(), "DAQ_Config(1,0,0)==-10800"));
    board("ao 1 0.9\nao 0 0.9\nfail DAQ_VScale after 2\n");
    EXPECT_EQ(detector_->PlateRead(nullptr, read), -3);
    EXPECT_TRUE(hasLine(logLines(), "Lumetra2::PlateRead() DAQ_VScale: w=2,c=0,status=-10800"));
    EXPECT_EQ(calls("# ").back(), "# LEDs off");
}

}  // namespace
