// SIM-2's board logic: the reply form, the commands' answers, the scan's
// counts, the page store and the fault switches.
#include <gtest/gtest.h>

#include "sim/bench/BenchState.h"
#include "sim/scanboard/ScanBoard.h"
#include "testkit/TempDir.h"

namespace {

using kvsim::ScanBoard;

// The fixture's temporary directory gives file() a place for page images and other files.
class ScanBoardTest : public kvtest::TempDirTest {};

TEST_F(ScanBoardTest, ReplyForm) {
    ScanBoard v4(0x4400), v2(0x4200);
    struct Case {
        ScanBoard* board;
        const char* command;
        const char* reply;
    } cases[] = {
        {&v4, "ec", "\r\n***:4400\r\n"},
        {&v2, "ec", "\r\n***:4200\r\n"},
        {&v4, "sc", "***:4400\r\n"},
        {&v4, "st", "035.20\r\n***:4400\r\n"},
        {&v4, "li", "Closed\r\n***:4400\r\n"},
        {&v4, "ve", "V2.05\r\n***:4400\r\n"},
        {&v4, "et?", "ET12\r\n***:4400\r\n"},
        {&v4, "a#?", "a#:00012345\r\n***:4400\r\n"},
        {&v4, "me04", "me04:45875\r\n***:4400\r\n"},
        {&v4, "x-?", "x+002 y-001\r\n***:4400\r\n"},
        {&v4, "cn?", "OFF\r\n***:4400\r\n"},
        {&v4, "a0?", "a0:0000\r\n***:4400\r\n"},
        {&v4, "cg01?", "1.0000\r\n***:4400\r\n"},
        {&v4, "ls", "***:4400\r\n"},  // no scan yet: no data lines
        {&v4, "ds", "*ER:4403\r\n"},  // not initialised
        {&v2, "ds", "*ER:4203\r\n"},
        {&v4, "zz", "*EC:4401\r\n"},
        {&v2, "zz", "*EC:4201\r\n"},
        {&v4, "a7?", "*EC:4401\r\n"},
        {&v4, "mg0000", "*ER:445F\r\n"},  // nothing ever written
        {&v4, "mg9999", "*EC:4402\r\n"},
        {&v4, "in", "***:4400\r\n"},
        {&v4, "el", "4403 4401 4401 445F 4402;\r\n***:4422\r\n"},
        {&v4, "el", "***:4400\r\n"},
        {&v2, "el", "4203 4201;\r\n***:4222\r\n"},
    };
    // The cases share both boards and run in order. So the first v4 "el" lists the codes raised
    // before it, oldest first: 4403 from "ds", 4401 from "zz" and "a7?", 445F from "mg0000", 4402
    // from "mg9999". The second "el" gets no list, so reading the list empties it. The codes are
    // the personality plus 01 for an unknown command, 02 for a bad parameter and 03 when the board
    // is not initialised.
    for (const auto& c : cases) EXPECT_EQ(c.board->handle(c.command), c.reply) << c.command;
}

TEST_F(ScanBoardTest, DyeRecords) {
    ScanBoard b(0x4400);
    EXPECT_EQ(b.handle("mr0000:01000 02000 03000 04000  60.00 1on 09:05 2026-12-13 1E0 FAM_P1."), "***:4400\r\n");
    // The record is kept as written, spacing included, and read back under the "mr" heading.
    EXPECT_EQ(b.handle("mg0000"), "mr0000:01000 02000 03000 04000  60.00 1on 09:05 2026-12-13 1E0 FAM_P1.\r\n***:4400\r\n");
    // A record never written reads back as the default record shown here.
    EXPECT_EQ(b.handle("mg0001"), "mr0001:00000 00000 00000 00000 25.00 1on 12:00 2127-01-01 1E0 _.\r\n***:4400\r\n");
    // The record number 0505 gets the bad-parameter code, while "mr12", which has no colon or
    // value, counts as an unknown command.
    EXPECT_EQ(b.handle("mr0505:x"), "*EC:4402\r\n");
    EXPECT_EQ(b.handle("mr12"), "*EC:4401\r\n");
}

TEST_F(ScanBoardTest, TemperatureCalibrationValues) {
    ScanBoard b(0x4400);
    // The values keep their signs, and the "j" values take no colon between name and number.
    for (const char* c : {"a0:-0005", "b1:-1234567", "b2:12345678", "j00012", "j1-0007"})
        EXPECT_EQ(b.handle(c), "***:4400\r\n") << c;
    EXPECT_EQ(b.handle("a0?"), "a0:-0005\r\n***:4400\r\n");
    EXPECT_EQ(b.handle("b1?"), "b1:-1234567\r\n***:4400\r\n");
    EXPECT_EQ(b.handle("b2?"), "b2:12345678\r\n***:4400\r\n");
    // "j00012" reads back as "j0:0012", with the number in four digits.
    EXPECT_EQ(b.handle("j0?"), "j0:0012\r\n***:4400\r\n");
    EXPECT_EQ(b.handle("j1?"), "j1:-0007\r\n***:4400\r\n");
    // A value that is not a number is a bad parameter (4402), not an unknown command.
    EXPECT_EQ(b.handle("a1:x"), "*EC:4402\r\n");
}

TEST_F(ScanBoardTest, PagesOf22BanksBlankFF) {
    ScanBoard b(0x4200);
    // A page line is 32 bytes written as 64 hex digits and ended by a dot. Memory never written
    // reads as FF.
    const std::string blank = "pa0000:" + std::string(64, 'F') + ".";
    EXPECT_EQ(b.handle("pa0000?"), blank + "\r\n***:4200\r\n");
    struct Case {
        const char* command;
        const char* reply;
        int bank;
    } cases[] = {
        {"pl0F", "***:4200\r\n", 15}, {"pl80", "***:4200\r\n", 16}, {"pl85", "***:4200\r\n", 21},
        {"pl86", "*EC:4202\r\n", 21}, {"pl8f", "*EC:4201\r\n", 21}, {"pl1A", "*EC:4201\r\n", 21},
        {"pc84", "*EC:4202\r\n", 21}, {"pl81", "***:4200\r\n", 17}, {"pc81", "***:4200\r\n", 17},
    };
    // Each case also checks the bank selected afterwards. "pl0F" selects bank 15, and "pl80" to
    // "pl85" select banks 16 to 21. "pl86" is a bad parameter, and "pl8f" and "pl1A" are unknown
    // commands. Every rejected command leaves bank 21 selected. With bank 21 selected "pc84" is
    // rejected, but "pc81" is accepted after "pl81".
    for (const auto& c : cases) {
        EXPECT_EQ(b.handle(c.command), c.reply) << c.command;
        EXPECT_EQ(b.currentBank(), c.bank) << c.command;
    }
    std::string data;
    // Each pair of digits is one byte. The case of the first digit varies, which shows writes take
    // either case: i=0 gives "00" (0x00) and i=1 gives "17" (0x17).
    for (int i = 0; i < 32; ++i) data += "0123456789abcdef"[i % 16], data += "0123456789ABCDEF"[(i * 7) % 16];
    EXPECT_EQ(b.handle("pa0020:" + data + "."), "***:4200\r\n");
    // Bank 17 is still selected, so offset 0x20 is byte 17 x 65536 + 0x20. Byte 0x40, just past
    // the 32 written, stays FF.
    EXPECT_EQ(b.memory()[17 * 65536 + 0x20], 0x00);
    EXPECT_EQ(b.memory()[17 * 65536 + 0x21], 0x17);
    EXPECT_EQ(b.memory()[17 * 65536 + 0x40], 0xFF);
    std::string upper = data;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The board reads the page back in upper case, whatever case was written.
    EXPECT_EQ(b.handle("pa0020?"), "pa0020:" + upper + ".\r\n***:4200\r\n");
    EXPECT_EQ(b.handle("pl00"), "***:4200\r\n");
    // Selecting bank 0 shows the write went only to bank 17.
    EXPECT_EQ(b.handle("pa0020?"), "pa0020:" + std::string(64, 'F') + ".\r\n***:4200\r\n");
    EXPECT_EQ(b.handle("paFFE0?"), "pa" "FFE0:" + std::string(64, 'F') + ".\r\n***:4200\r\n");
    // 0xFFE0 + 32 = 0x10000 is the bank's end, so FFE0 is the last page that fits. FFE1 would run
    // past it.
    EXPECT_EQ(b.handle("paFFE1?"), "*EC:4202\r\n");  // past the bank's end
    // 62 digits, or a digit that is not hex, make the whole line an unknown command (4201).
    EXPECT_EQ(b.handle("pa0000:" + std::string(62, '0') + "."), "*EC:4201\r\n");
    EXPECT_EQ(b.handle("pa0000:" + std::string(63, '0') + "G."), "*EC:4201\r\n");
}

TEST_F(ScanBoardTest, ScanCountsFromPlateModelAndBench) {
    kvsim::PlateModel plate;
    ASSERT_TRUE(plate.parse("# one dye in a01\n"
                            "a01 FAM 0.5 4.0 20 80 1 0.25 0 0\n"
                            "\n"
                            "h06 ROX 1.0 0 0 90 0 0 1 1   # second well\n"));
    std::string error;
    EXPECT_FALSE(kvsim::PlateModel().parse("a13 FAM 1 1 1 1 1 1 1 1\n", &error));
    EXPECT_EQ(error, "line 1");
    EXPECT_FALSE(kvsim::PlateModel().parse("a01 FAM 1 1 1\n", &error));

    struct Case {
        int cycles;
        double block;
        const char* a01;
    } cases[] = {
        // cycles = mid: 0.5 + 4.0 / 2 = 2.5 V; block 20 degrees below Tm: all
        // unmelted; 2.5 x 6553.5 = 16383.75, channel 2 a quarter: 4095.94.
        {20, 60.0, "a01:16384 000000000 :04096 000000000 :00000 000000000 :00000 000000000 ."},
        // at Tm half is melted: 8191.9 and 2047.97
        {20, 80.0, "a01:08192 000000000 :02048 000000000 :00000 000000000 :00000 000000000 ."},
        // no cycles yet: baseline only (4 / (1 + e^20) is below a count)
        {0, 25.0, "a01:03277 000000000 :00819 000000000 :00000 000000000 :00000 000000000 ."},
    };
    for (uint32_t personality : {0x4200u, 0x4400u}) {
        for (const auto& c : cases) {
            kvsim::BenchState state;
            state.cycles = c.cycles;
            state.block = c.block;
            // The bench state is saved under "bench1" before the board is made; the board reads it
            // through setBench.
            ASSERT_TRUE(kvsim::saveBenchState("bench1", state));
            ScanBoard b(personality);
            b.setPlateModel(plate);
            b.setBench("bench1");
            b.setTimeScale(0.5);
            // "in" comes first, because "ds" on a board that is not initialised gets the
            // not-initialised code (ER 4403 or 4203).
            EXPECT_EQ(b.handle("in"), personality == 0x4200 ? "***:4200\r\n" : "***:4400\r\n");
            int delay = 0;
            b.handle("ds", &delay);
            EXPECT_EQ(delay, 6000);  // 12 s x 0.5
            const std::string ls = b.handle("ls");
            std::vector<std::string> lines;
            for (size_t at = 0, next; (next = ls.find("\r\n", at)) != std::string::npos; at = next + 2)
                lines.push_back(ls.substr(at, next - at));
            const size_t wells = personality == 0x4200 ? 48 : 96;
            // The reply has one line per well (48 or 96), then six spot lines, then the status
            // line: 55 lines on 4200 and 103 on 4400.
            ASSERT_EQ(lines.size(), wells + 6 + 1);
            EXPECT_EQ(lines[0], c.a01);
            EXPECT_EQ(lines.back(), personality == 0x4200 ? "***:4200" : "***:4400");
            // An empty well reads the background; the last spot carries the
            // shuttle temperature and the steps taken.
            EXPECT_EQ(lines[1], "a02:00200 000000050 :00200 000000050 :00200 000000050 :00200 000000050 .");
            const std::string seq = personality == 0x4200 ? "000002650" : "000005050";
            EXPECT_EQ(lines[wells + 5],
                      "i13:03520 " + seq + " :00002 " + seq + " :-0001 " + seq + " :00000 " + seq + " .");
            EXPECT_EQ(lines[wells].substr(0, 10), "s00:00100 ");
            // h06 holds ROX only: nothing in channel 1.
            EXPECT_EQ(lines[personality == 0x4200 ? 47 : 89].substr(0, 10), "h06:00000 ");
        }
    }
}

}  // namespace

namespace {

TEST_F(ScanBoardTest, FaultSwitches) {
    ScanBoard b(0x4400);
    EXPECT_TRUE(b.applyControlText("# faults\n"
                                   "code s* 4405\n"
                                   "in 4453\n"
                                   "lid open\n"
                                   "nostar ve\n"
                                   "colon et?\n"
                                   "slow li 250\n"
                                   "silent mt\n"));
    int delay = 0;
    // "code s* 4405" covers every command that starts with "s", so "sc" and "st" both fail with
    // it.
    EXPECT_EQ(b.handle("sc"), "*ER:4405\r\n");
    EXPECT_EQ(b.handle("st"), "*ER:4405\r\n");
    EXPECT_EQ(b.handle("in"), "*ER:4453\r\n");
    EXPECT_EQ(b.handle("li", &delay), "Open\r\n***:4400\r\n");
    EXPECT_EQ(delay, 250);
    // "nostar" puts "###" in place of "***", and "colon" moves the colon after the code. "slow li
    // 250" gives a delay of 250 ms, and "silent mt" gives no reply at all.
    EXPECT_EQ(b.handle("ve"), "V2.05\r\n###:4400\r\n");
    EXPECT_EQ(b.handle("et?"), "ET12\r\n***4400:\r\n");
    EXPECT_EQ(b.handle("mt"), "");
    // An unknown switch makes the whole text rejected.
    EXPECT_FALSE(b.applyControlText("bogus line\n"));
    EXPECT_TRUE(b.applyControlText("clear\n"));
    EXPECT_EQ(b.handle("sc"), "***:4400\r\n");
    EXPECT_EQ(b.handle("li", &delay), "Closed\r\n***:4400\r\n");
    EXPECT_EQ(delay, 0);

    kvsim::BoardFaults f;
    f.initCode = 0x445E;
    b.setFaults(f);
    // Faults can also be set as a struct; a set initCode makes "in" fail with that code.
    EXPECT_EQ(b.handle("in"), "*ER:445E\r\n");
}

// The lid opens as the scan command arrives, so that scan fails with the
// lid-open code; it stays open until the control closes it.
TEST_F(ScanBoardTest, TheLidOpensOnceAtItsCommand) {
    ScanBoard b(0x4200);
    b.handle("in");
    EXPECT_TRUE(b.applyControlText("lid opens-at ds\n"));
    EXPECT_EQ(b.handle("li"), "Closed\r\n***:4200\r\n");
    // 4206 is the lid-open code on 4200. The lid opens as the "ds" arrives, so that same scan
    // fails.
    EXPECT_EQ(b.handle("ds"), "*ER:4206\r\n");
    EXPECT_EQ(b.handle("li"), "Open\r\n***:4200\r\n");
    EXPECT_TRUE(b.applyControlText("lid closed\n"));
    EXPECT_EQ(b.handle("li"), "Closed\r\n***:4200\r\n");
    EXPECT_EQ(b.handle("ds"), "***:4200\r\n");  // once only
}

TEST_F(ScanBoardTest, CommandsCanBeAdded) {
    ScanBoard b(0x4400);
    // setCommand adds a command the board did not have. The board itself adds the status line
    // after the handler's lines.
    b.setCommand("*IDN?", [](ScanBoard& board, const std::string&) {
        kvsim::BoardReply r;
        r.lines = {board.personality() == 0x4400 ? "KV Research,QPX-7350" : "?"};
        return r;
    });
    EXPECT_EQ(b.handle("*IDN?"), "KV Research,QPX-7350\r\n***:4400\r\n");
    b.setCommand("sc", [](ScanBoard& board, const std::string&) {
        kvsim::BoardReply r;
        // valueCode is the bad-parameter code of the personality, 4402 here, and the BadParameters
        // kind makes the line "*EC:". "sc" is replaced, not added to.
        r.code = board.valueCode();
        r.kind = kvsim::BoardReply::BadParameters;
        return r;
    });
    EXPECT_EQ(b.handle("sc"), "*EC:4402\r\n");
}

}  // namespace

namespace {

TEST_F(ScanBoardTest, PageMemoryKeptInFile) {
    const std::string image = file("pages.bin");
    {
        ScanBoard b(0x4200);
        ASSERT_TRUE(b.setMemoryFile(image));
        EXPECT_EQ(b.handle("pl80"), "***:4200\r\n");
        // In bank 16 (pl80) the line writes 31 zero bytes and then 0x2A at offset 0x100.
        EXPECT_EQ(b.handle("pa0100:" + std::string(62, '0') + "2A."), "***:4200\r\n");
        EXPECT_EQ(b.handle("pc80"), "***:4200\r\n");
    }
    ScanBoard again(0x4200);
    ASSERT_TRUE(again.setMemoryFile(image));
    // A new board reads the same file and sees the byte at 0x100 + 31 = 0x11F; the byte after the
    // written page is still FF.
    EXPECT_EQ(again.memory()[16 * 65536 + 0x100 + 31], 0x2A);
    EXPECT_EQ(again.memory()[16 * 65536 + 0x100 + 32], 0xFF);
    kvtest::writeFile(file("short.bin"), "abc");
    // A file of three bytes is not accepted as a page image.
    EXPECT_FALSE(again.setMemoryFile(file("short.bin")));
}

TEST_F(ScanBoardTest, DemoPlateReads) {
    kvsim::PlateModel plate;
    std::string error;
    // The counts() arguments, as used here, are row from zero, column from one, channel from zero,
    // cycle and block temperature. So (7, 1, 3, ...) is h01, channel 4.
    ASSERT_TRUE(plate.load(std::string(KV_SOURCE_DIR) + "/sim/scanboard/plates/demo.plate", &error)) << error;
    // h01 holds only the reference dye: 0.4 V x 1.0 in channel 4 = 2621.4 counts.
    EXPECT_EQ(plate.counts(7, 1, 3, 30, 60.0), 2621u);
    // a01 at its mid cycle (16), FAM: 0.2 + 1.5 = 1.7 V x 6553.5 = 11140.95.
    EXPECT_EQ(plate.counts(0, 1, 0, 16, 60.0), 11141u);
}

TEST_F(ScanBoardTest, IdentityForAnInstrumentEnumerator) {
    ScanBoard b(0x4400);
    b.setTimeScale(0.0);
    // Until setIdentity, "*IDN?" is unknown, as for any other unknown command.
    EXPECT_EQ(b.handle("*IDN?"), "*EC:4401\r\n");  // unknown to the board
    b.setIdentity("V4");
    EXPECT_EQ(b.handle("*IDN?"), "KV Research, V4, LD000815, V2.05\r\n***:4400\r\n");
    // With an identity set, "in" answers with the model name and the personality before its status
    // line.
    EXPECT_EQ(b.handle("in"), "V4, 4400\r\n***:4400\r\n");
    b.setIdentity("V4", true);
    // The second argument removes "*IDN?" again but keeps the identity's "in" reply.
    EXPECT_EQ(b.handle("*IDN?"), "*EC:4401\r\n");
    EXPECT_EQ(b.handle("in"), "V4, 4400\r\n***:4400\r\n");
}

}  // namespace
