// The board reply conversions of the scan-command processor, on reply texts
// written by hand, and its result-code table.
#include <gtest/gtest.h>

#include <cstring>

#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"

using namespace scanproc;

namespace {

TEST(ScanReplies, ConversionTable) {
    // The identification cases expect the serial to be taken from after the "a#:" prefix, up to
    // the line end, and the model text to be chosen by board code. 0x4453 gives the same model as
    // 0x4400, and the case labelled time-out, with an empty serial reply, gives ERROR and an empty
    // serial field. version keeps two digits after the '.', so "V2.0517b" still gives 2.05.
    // serialValue keeps at most eight characters and returns empty when the reply is too short to
    // hold the prefix.
    struct Case {
        const char* what;
        std::string got;
        std::string want;
    } cases[] = {
        {"IDN 0x4200 board", reply::identification(0x4200, "a#:00012345\r\n", "1.10 : 2.05"),
         "KV Research, QPX-7340, 00012345, 1.10 : 2.05\r\n"},
        {"IDN 0x4400 board", reply::identification(0x4400, "a#:00012345\r\n", "1.10 : 2.05"),
         "KV Research, QPX-7350, 00012345, 1.10 : 2.05\r\n"},
        {"IDN board code 0x4453", reply::identification(0x4453, "a#:X\r\n", "v"), "KV Research, QPX-7350, X, v\r\n"},
        {"IDN time-out", reply::identification(0x401D, "", "1.10 :"), "KV Research, ERROR, , 1.10 :\r\n"},
        {"VERSION", reply::version("V2.05\r\n"), "1.10 : 2.05"},
        {"VERSION cut two after '.'", reply::version("V2.0517b\r\n"), "1.10 : 2.05"},
        {"ORBEL eight characters", reply::serialValue("a#:ABCDEFGHIJK\r\n"), "ABCDEFGH"},
        {"ORBEL short reply", reply::serialValue("a#"), ""},
    };
    // A failing row is named in the output by its what label.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // hundredths drops digits past the second decimal rather than rounding: 35.257 gives 3525, not
    // 3526. lidTemp on "102.559" drops the '.' (the fourth character) to get "102559", then keeps
    // five characters, giving 10255. detModTemp scales the value after ':' by 50000/65535 and
    // truncates: 45875 gives 35000.38, stored as 35000. With no ':' it gives 0. gainValue removes
    // the '.' and keeps six characters, so "1.02345" gives 102345.
    struct Number {
        const char* what;
        int32_t got, want;
    } numbers[] = {
        {"ESTIMATED_SCAN_TIME characters 3-4", reply::estimatedScanTime("ET17\r\n"), 17},
        {"ESTIMATED_SCAN_TIME 08", reply::estimatedScanTime("ET08"), 8},
        {"CALIBRATION_SPOT_TEMP", reply::hundredths("035.20\r\n"), 3520},
        {"CALIBRATION_SPOT_TEMP more decimals", reply::hundredths("35.257"), 3525},
        {"TEST:LID_TEMP fourth character removed", reply::lidTemp("035.20\r\n"), 3520},
        {"TEST:LID_TEMP cut to five", reply::lidTemp("102.559"), 10255},
        {"me04 x 50000 / 65535", reply::detModTemp("me04:45875\r\n"), 35000},  // 35000.38
        {"me04 half scale", reply::detModTemp("me04:32768"), 25000},               // 25000.38
        {"me04 full scale", reply::detModTemp("me04:65535"), 50000},
        {"me04 without ':'", reply::detModTemp("me04"), 0},
        {"gain without '.', six characters", reply::gainValue("1.02345\r\n"), 102345},
    };
    for (const auto& n : numbers) EXPECT_EQ(n.got, n.want) << n.what;

    // v starts at 99 so the checks show both outcomes: a successful read stores -0005 as -5, and a
    // reply with no ':' returns false and resets v to 0 rather than leaving it unchanged.
    int32_t v = 99;
    EXPECT_TRUE(reply::valueAfterColon("a0:-0005\r\n", v));
    EXPECT_EQ(v, -5);
    EXPECT_FALSE(reply::valueAfterColon("12\r\n", v));  // TEMPERATURE_CALIBRATION records 0x4049
    EXPECT_EQ(v, 0);

    // errorList reads space-separated four-digit hex codes and stops at the first ';', so 4444
    // after it is dropped. An incomplete trailing code such as "44" is ignored, and a list that
    // starts with ';' yields nothing.
    EXPECT_EQ(reply::errorList("4401 4453 4205;4444 "), (std::vector<uint32_t>{0x4401, 0x4453, 0x4205}));
    EXPECT_EQ(reply::errorList("4401 44"), (std::vector<uint32_t>{0x4401}));
    EXPECT_TRUE(reply::errorList(";4401").empty());
}

// The expected words are: 1 in word 0, then the year, month, day, hour and minute, the four
// readings, the flag from "1on", the temperature in hundredths (60.25 gives 6025), and the
// mantissa and exponent of "15E-2". The record number 0007 after "mr" is not among them. The
// name's bytes start at word 14, without the closing '.' or line end.
TEST(ScanReplies, DyeRecordWithNameTrimmed) {
    int32_t r[kDyeWords] = {};
    ASSERT_TRUE(reply::dyeRecord("mr0007:01000 02000 03000 04000  60.25 1on 09:05 2026-12-13 15E-2 FAM     PLATE1.\r\n", r));
    const int32_t want[14] = {1, 2026, 12, 13, 9, 5, 1000, 2000, 3000, 4000, 1, 6025, 15, -2};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(r[i], want[i]) << "word " << i;
    // Twenty bytes are copied from word 14 into a zeroed 21-byte buffer, so the last byte always
    // terminates the string, even for a name that fills all twenty.
    char name[21] = {};
    std::memcpy(name, &r[14], 20);
    EXPECT_STREQ(name, "FAM     PLATE1");

    // The name is cut to 17 characters; the end record's name is "_".
    ASSERT_TRUE(reply::dyeRecord("mr0000:1 2 3 4 25.00 0on 12:00 2127-01-01 1E0 ABCDEFGHIJKLMNOPQRSTU.", r));
    std::memcpy(name, &r[14], 20);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQ");
    ASSERT_TRUE(reply::dyeRecord("mr0003:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _.\r\n", r));
    EXPECT_EQ(r[1], 2127);
    std::memcpy(name, &r[14], 20);
    EXPECT_STREQ(name, "_");
    // A scale or "on" text longer than its field is cut, not written past it.
    EXPECT_FALSE(reply::dyeRecord("mr0000:1 2 3 4 25.00 " + std::string(200, 'o') + " 12:00 2127-01-01 1E0 n.", r));
    // A record that stops after three readings is rejected.
    EXPECT_FALSE(reply::dyeRecord("mr0000:1 2 3", r));
}

// parseEnd is expected to return 1 for a complete end line, 0 while more input is needed, and -1
// for a malformed one. The marker is "***", "*ER" or "*EC", then ':' and four hex digits, read in
// either case ("445f" gives 0x445F). The text returned is whatever came before the '*', with
// "\r\n" appended.
TEST(ScanReplies, ReplyEnd) {
    struct Case {
        const char* gathered;
        int result;
        uint32_t code;
        const char* text;
    } cases[] = {
        {"025.43\r\n***:4400\r\n", 1, 0x4400, "025.43\r\n\r\n"},
        {"\r\n***:4200\r\n", 1, 0x4200, "\r\n\r\n"},
        {"*ER:445f\r\n", 1, 0x445F, "\r\n"},
        {"*EC:4401", 1, 0x4401, "\r\n"},
        {"025.43\r\n", 0, 0, nullptr},     // no '*' yet
        {"***:44", 0, 0, nullptr},         // code not complete
        {"abc*", 0, 0, nullptr},
        {"***4400:\r\n", -1, 0, nullptr},  // ':' misplaced
        {"**:4400\r\n", -1, 0, nullptr},
        {"***:44G0\r\n", -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        std::string text;
        // The reply sits at the very end of its own allocation, so a read
        // past it is caught.
        const std::string gathered(c.gathered);
        EXPECT_EQ(reply::parseEnd(gathered, code, text), c.result) << c.gathered;
        // code and text are checked only for complete replies; for 0 and -1 results their contents
        // are not specified.
        if (c.result == 1) {
            EXPECT_EQ(code, c.code) << c.gathered;
            EXPECT_EQ(text, c.text) << c.gathered;
        }
    }
}

// Each entry is a row letter, two column digits, then reading/second pairs separated by ':',
// ending with '.'. The expected wells map 's' to row 0, 'a' to row 1 and 'b' to row 2. The return
// value counts the wells measured, and the count at the end expects no other grid cell to be
// marked.
TEST(ScanReplies, ScanListFixture) {
    // Three wells; b02 has no fourth channel.
    const std::string ls =
        "a01:01000 000000001 :02000 000000002 :03000 000000003 :04000 000000004 .\r\n"
        "b02:00100 000000005 :00200 000000006 :00300 000000007 .\r\n"
        "s00:00010 000000008 :00020 000000009 :00030 000000010 :-0040 000000011 .\r\n";
    ScanWell grid[kGridRows][kGridColumns];
    EXPECT_EQ(reply::parseScanList(ls, grid), 3);
    const ScanWell& a01 = grid[1][1];
    const ScanWell& b02 = grid[2][2];
    const ScanWell& s00 = grid[0][0];
    EXPECT_TRUE(a01.measured && b02.measured && s00.measured);
    // In a01, channel c holds reading 1000*(c+1) and second value c+1, so channel 0 gives 1000 and
    // 1, and channel 3 gives 4000 and 4.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a01.reading[c], 1000 * (c + 1));
        EXPECT_EQ(a01.second[c], c + 1);
    }
    EXPECT_EQ(b02.reading[0], 100);
    EXPECT_EQ(b02.reading[2], 300);
    EXPECT_EQ(b02.second[2], 7);
    // The reading is expected to stay 0 even though the next line's fields follow the '.'.
    EXPECT_EQ(b02.reading[3], 0);  // missing: nothing taken from s00's fields
    EXPECT_EQ(s00.reading[0], 10);
    EXPECT_EQ(s00.reading[3], -40);
    int measured = 0;
    for (auto& row : grid)
        for (auto& w : row) measured += w.measured;
    EXPECT_EQ(measured, 3);
}

// Only d05 counts, at grid[4][5]: the stray "x", "a" and "9" are skipped, c99 is dropped as beyond
// the grid, and the cut entry still keeps its first reading, 123. An empty list gives 0. "i13:"
// with no fields still counts as one measured well.
TEST(ScanReplies, ScanListTruncatedAndOddEntries) {
    ScanWell grid[kGridRows][kGridColumns];
    // A letter without digits, a column beyond the grid, a cut entry.
    EXPECT_EQ(reply::parseScanList("x a 9 c99:00001 0 .d05:123", grid), 1);
    EXPECT_TRUE(grid[4][5].measured);
    EXPECT_EQ(grid[4][5].reading[0], 123);
    EXPECT_EQ(reply::parseScanList("", grid), 0);
    EXPECT_EQ(reply::parseScanList("i13:", grid), 1);
}

// The table is expected to hold exactly 241 entries. The texts are compared exactly, so each
// expected string must match the table character for character, trailing blank included. Codes
// absent from the table, including gaps between listed codes, map to "UNKNOWN ERROR".
TEST(ScanReplies, ResultCodeTable) {
    const auto& t = resultCodeTable();
    EXPECT_EQ(t.size(), 241u);
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x0003, "Initalization Error"},
        {0x0013, "Variable 3 Syntax Error"},
        {0x4044, "SendMsg Errror Detected"},
        {0x4055, "XRC_CWARE_BLMOOR_GOTO_HOME_PROCESS5_ERROR"},
        {0x420A, "XRC_VIREO2_DSP_ERROR_A"},
        {0x4405, "XRC_VIREO4_DSP_ERROR_5"},
        {0x441A, "XRC_VIREO4_DSP_VARIABLE_10_SYNTAX_ERR"},
        {0x441B, "XRC_VIREO4_DSP_ERROR_1B"},
        {0x4420, "XRC_VIREO4_DSP_ERROR_20"},
        {0x4430, "XRC_VIREO4_DSP_ERR_RTC_FAIL"},
        {0x4444, "XRC_VIREO4_DSP_Y_POS_LIM_SW_ACTIVE_ERROR"},
        {0x4458, "XRC_VIREO4_DSP_LED_CHANNEL_3_BAD_ERROR"},
        {0x445A, "X Axis "},
        {0x4463, "XRC_VIREO4_ERR_SAMPLE_CORRECTION_CH3"},
        {0x446C, "XRC_VIREO4_DSP_ERROR_6C"},
        {0x447D, "XRC_VIREO4_DSP_ERROR_7D"},
        {0x44FF, "XRC_VIREO4_DSP_ERR_RESERVED"},
    };
    // std::hex prints the failing code in hex in the message.
    for (const auto& c : cases) EXPECT_EQ(resultCodeText(c.code), c.text) << std::hex << c.code;
    for (uint32_t missing : {0x403Eu, 0x403Fu, 0x4040u, 0x4210u, 0x4480u})
        EXPECT_EQ(resultCodeText(missing), "UNKNOWN ERROR") << std::hex << missing;
}

}  // namespace
