// The register bus bytes, written by hand from the documented sequences.
#include "tools/fieldcheck/hw/tests/BusFixture.h"
#include "tools/fieldcheck/hw/Utilities.h"

using namespace fieldcheck;
using namespace fieldcheck::testing;

// Each register write is a triplet: the value, the value with bit 7 set, then the value again.
// After kAllOff, LED 1 gets a register 3 triplet and two column triplets; the last, on 0x7_,
// repeats the low nibble of the one before it (0x0E then 0x7E; for LED 96, 0x27 then 0x77).
TEST_F(BusTest, LightLedWritesAllOffThenRowColumnAndIdleStrobes) {
    dig().LightLED(1);
    EXPECT_EQ(log.writes(), concat(kAllOff, {0x31, 0xB1, 0x31, 0x0E, 0x8E, 0x0E, 0x7E, 0xFE, 0x7E}));
    log.port.clear();
    dig().LightLED(96);
    EXPECT_EQ(log.writes(), concat(kAllOff, {0x48, 0xC8, 0x48, 0x27, 0xA7, 0x27, 0x77, 0xF7, 0x77}));
    log.port.clear();
    dig().LightLED(97);  // cell 97: column 13, row 1
    EXPECT_EQ(log.writes(), concat(kAllOff, {0x31, 0xB1, 0x31, 0x26, 0xA6, 0x26, 0x76, 0xF6, 0x76}));
    log.port.clear();
    dig().LightLED(128);  // column 16 (lines 0-2 low: 8), row 8 (register 4, line 3)
    EXPECT_EQ(log.writes(), concat(kAllOff, {0x48, 0xC8, 0x48, 0x28, 0xA8, 0x28, 0x78, 0xF8, 0x78}));
}

// Numbers without a cell return 0 after writing only the sixteen all-off values.
TEST_F(BusTest, LightLedOfNothingOrOfANumberWithoutPositionOnlyTurnsAllOff) {
    for (int n : {0, 129, -3}) {
        log.port.clear();
        EXPECT_EQ(dig().LightLED(n), 0);
        EXPECT_EQ(log.writes(), kAllOff) << n;
    }
    // On a 48-well system the LEDs end at 48, so 49 lights nothing.
    fc->NumWells = 48;
    fc->Is96WellSystem = false;
    log.port.clear();
    dig().LightLED(49);
    EXPECT_EQ(log.writes(), kAllOff);
}

// WellPos counts twelve columns a row on the 96-well system, so well 13 is column 1, row 2.
// EpromAdr places cells 97 to 104 in column 13, rows 1 to 8, so cell 100 is row 4 and 104 row 8.
TEST_F(BusTest, WellPositionsOf48And96WellSystems) {
    int32_t c = -1, r = -1;
    dig().WellPos(13, c, r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 2);
    dig().WellPos(14, c, r);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(r, 2);
    dig().WellPos(0, c, r);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 0);
    dig().EpromAdr(100, c, r);
    EXPECT_EQ(c, 13);
    EXPECT_EQ(r, 4);
    dig().EpromAdr(104, c, r);
    EXPECT_EQ(c, 13);
    EXPECT_EQ(r, 8);
    // With six columns a row, well 7 is column 1 of row 2.
    fc->Is96WellSystem = false;
    dig().WellPos(7, c, r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 2);
}

TEST_F(BusTest, SensorsOffSubtracts128AndTheSensorTakesItsOwnLines) {
    dig().TurnSENSORSOff();
    // Every all-off value less 128: 0x30 (48) gives -80, 0xB0 (176) gives 48, and 0x7F ends as -1.
    EXPECT_EQ(log.writes(), (std::vector<int>{-80, 48, -80, -64, 64, -64, -81, 47, -81, -97, 31, -97, -113, 15, -113, -1}));
    log.port.clear();
    // Well 14: column 2 (sensor column lines 14), row 2 (sensor row lines 8, register 4).
    dig().ChooseSENSOR(14);
    std::vector<int> off = {-80, 48, -80, -64, 64, -64, -81, 47, -81, -97, 31, -97, -113, 15, -113, -1};
    // Unlike the LED triplets, each sensor triplet starts and ends on register 7, carries the
    // target register only in its middle byte, and keeps bit 7 clear.
    EXPECT_EQ(log.writes(), concat(off, {0x7E, 0x0E, 0x7E, 0x78, 0x48, 0x78}));
}

TEST_F(BusTest, PmtIndexWritesRegistersFiveAndSixAndGivesBitZeroToTheChannel) {
    // 200 is 0xC8: the low nibble 8 goes to register 5 and the high nibble C to register 6, each
    // as hold, register, strobed, register, hold.
    dig().setPMTIndex(200);
    EXPECT_EQ(log.writes(), (std::vector<int>{0x78, 0x58, 0xD8, 0x58, 0x78, 0x7C, 0x6C, 0xEC, 0x6C, 0x7C}));
    // ChannelSelectBits keeps the low nibble with bit 0 taken from ChannelNumber.
    EXPECT_EQ(fc->ChannelSelectBits, 8);
    log.port.clear();
    dig().setPMTIndex(201);  // odd index on the first channel: 200
    EXPECT_EQ(log.writes()[2], 0xD8);
    fc->ChannelNumber = 1;
    log.port.clear();
    dig().setPMTIndex(200);  // even index on the second channel: 201
    EXPECT_EQ(log.writes()[2], 0xD9);
    EXPECT_EQ(fc->ChannelSelectBits, 9);
    // A write error ends the sequence with -1.
    log.port.clear();
    // The third write, the strobed byte, answers -10, so nothing after it is written.
    log.fail["dio"] = {0, 0, -10};
    EXPECT_EQ(dig().setPMTIndex(200), -1);
    EXPECT_EQ(log.writes().size(), 3u);
    EXPECT_EQ(messages().back(), "Write error: -10");
}

TEST_F(BusTest, CurrentCodesAreWrittenNibbleByNibbleEachWithAStrobe) {
    // 200 = 0xC8 goes out low nibble first: 8 through register 0 (0x08), then C through register 1
    // (0x1C), each between two 0x7_ holds.
    struct Case {
        uint8_t code;
        std::vector<int> want;
    } cases[] = {{0, {0x70, 0x00, 0x70, 0x70, 0x10, 0x70}},
                 {200, {0x78, 0x08, 0x78, 0x7C, 0x1C, 0x7C}},
                 {255, {0x7F, 0x0F, 0x7F, 0x7F, 0x1F, 0x7F}}};
    for (Case& c : cases) {
        log.events.clear();
        dig().Set_up_Current_INDEX(c.code);
        std::vector<std::string> want;
        // Every digital write is followed by a start of counter 1, so the expected events
        // alternate the two.
        for (int v : c.want) {
            want.push_back("dio " + std::to_string(v));
            want.push_back("start 1");
        }
        EXPECT_EQ(log.events, want) << int(c.code);
    }
}

TEST_F(BusTest, CurrentWritesEchoWhenDebugIsOn) {
    // Each lstDO entry holds the byte in decimal, hex and ByteToBits, separated by tabs;
    // lblDigByte shows the sixth and last byte, 0x7C, with blanks.
    dig().DEBUG_ON = true;
    uint8_t code = 200;
    dig().Set_up_Current_INDEX(code);
    ASSERT_EQ(dig().lstDO.size(), 6u);
    EXPECT_EQ(dig().lstDO[0], "120\t78\t" + ByteToBits(0x78));
    EXPECT_EQ(dig().lstDO[1], "8\t8\t" + ByteToBits(8));
    EXPECT_EQ(dig().lblDigByte, "124 7C " + ByteToBits(0x7C));
    code = 0;
    dig().Set_up_Current_INDEX(code);
    EXPECT_EQ(dig().lstDO.size(), 6u);  // only the last current's six values
    EXPECT_EQ(dig().lblDigByte, "112 70 " + ByteToBits(0x70));
    // LightLED updates the label too; its last byte for LED 1 is 0x7E.
    dig().LightLED(1);
    EXPECT_EQ(dig().lblDigByte, "126 7E " + ByteToBits(0x7E));
}

TEST_F(BusTest, SoftwareCurrentControlWritesTheChannelBitFirst) {
    // On channel 0, register 5 is written with nibble 0 in four writes with no counter start, then
    // register 2 gets bit 0 set (0x71, 0x21, 0x71), each write followed by a start.
    dig().software_curr_control(true);
    EXPECT_EQ(log.events, (std::vector<std::string>{"dio 112", "dio 80", "dio 208", "dio 112", "dio 113", "start 1",
                                                    "dio 33", "start 1", "dio 113", "start 1"}));
    log.events.clear();
    fc->ChannelNumber = 1;
    // On channel 1 the register 5 nibble is 1 and bit 0 of register 2 is cleared instead.
    dig().software_curr_control(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"dio 113", "dio 81", "dio 209", "dio 113", "dio 112", "start 1",
                                                    "dio 32", "start 1", "dio 112", "start 1"}));
    EXPECT_EQ(fc->ChannelSelectBits, 1);
}

TEST_F(BusTest, StoreSequenceRaisesTheStoreLineWithAStrobeAtEveryStep) {
    // Register 2 goes 1, 3, 1: bit 1 rises between two writes that hold only bit 0.
    dig().write_eprom();
    std::vector<std::string> want;
    for (int v : {0x71, 0x21, 0x71, 0x73, 0x23, 0x73, 0x71, 0x21, 0x71}) {
        want.push_back("dio " + std::to_string(v));
        want.push_back("start 1");
    }
    EXPECT_EQ(log.events, want);
}

TEST_F(BusTest, DefaultCurrentRecordsTwentyFiveForTheSystemsLeds) {
    fc->NumWells = 48;
    fc->Is96WellSystem = false;
    fc->ChannelNumber = 1;
    fc->LedCurrent[0][1] = 9;
    fc->LedCurrent[49][1] = 3;
    // Only LEDs 1 to 48 of channel 1 become 25; index 0 is reset to 0, while 49 and channel 0 stay
    // as they were.
    dig().Set_default_current();
    EXPECT_EQ(fc->LedCurrent[1][1], 25.0f);
    EXPECT_EQ(fc->LedCurrent[48][1], 25.0f);
    EXPECT_EQ(fc->LedCurrent[49][1], 3.0f);
    EXPECT_EQ(fc->LedCurrent[0][1], 0.0f);
    EXPECT_EQ(fc->LedCurrent[1][0], 0.0f);
    // 25 mA of 51: |25 x 255 / 51 + 0.45| = 125.45, code 125 = 0x7D.
    EXPECT_EQ(log.writes(), (std::vector<int>{0x7D, 0x0D, 0x7D, 0x77, 0x17, 0x77}));
}

TEST_F(BusTest, ChannelShuntAndIndicator) {
    fc->ChannelNumber = 1;
    fc->ChannelSelectBits = 14;
    // The earlier value 14 is replaced by the channel alone, written to register 5 as nibble 1.
    dig().change_Lumetra_2_channel();
    EXPECT_EQ(log.writes(), (std::vector<int>{0x71, 0x51, 0xD1, 0x71}));
    EXPECT_EQ(fc->ChannelSelectBits, 1);
    log.port.clear();
    // Register 6 gets nibble 8 for on and 0 for off, the register address appearing only in each
    // middle byte.
    dig().ShuntON();
    dig().ShuntOFF();
    EXPECT_EQ(log.writes(), (std::vector<int>{0x78, 0x68, 0x78, 0x70, 0x60, 0x70}));
    log.events.clear();
    // The indicator is counter 0: on starts it, off stops it.
    EXPECT_EQ(dig().IndicatorLight(true), 0);
    EXPECT_EQ(dig().IndicatorLight(false), 0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"start 0", "stop 0"}));
    // A failed start keeps its status in LastStatus and returns -1 with a message.
    log.fail["start0"] = {-10609};
    EXPECT_EQ(dig().IndicatorLight(true), -1);
    EXPECT_EQ(fc->LastStatus, -10609);
    EXPECT_EQ(messages().back(), "error starting counter: -10609");
}

TEST_F(BusTest, LoadGivesBothCountersTheirFiveSettings) {
    // SetUp has already run Load, so both counters hold their settings here.
    ASSERT_EQ(log.counters.size(), 2u);
    using S = CounterSetting;
    auto same = [](const std::vector<S>& a, const std::vector<S>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].kind != b[i].kind || a[i].value != b[i].value) return false;
        return true;
    };
    EXPECT_TRUE(same(log.counters[0], {{S::Int16, 0}, {S::Int32, 1}, {S::Double, 0.5}, {S::Int32, 0}, {S::Int16, 1000}}));
    EXPECT_TRUE(same(log.counters[1], {{S::Int16, 1}, {S::Int32, 0}, {S::Double, 0.5}, {S::Int32, 0}, {S::Int32, 200000}}));
    EXPECT_EQ(fc->LastStatus, 0);
}

TEST_F(BusTest, LoadWithoutDigitalPortShowsBothMessages) {
    // With no digital port both messages appear, in this order.
    log.portCount = 0;
    dig().Load();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error initialization of digital port",
                                                    "Error initiating digital output: -1"}));
    EXPECT_EQ(log.counters.size(), 2u);
}
