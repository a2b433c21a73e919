// The image scanner and reader against small images written by hand.
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/FlashImage.h"
#include "tools/dspflash/core/FlashPacket.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace dspflash;

namespace {

// Records each message box as "caption|text" so a test can compare the whole list in one check.
class RecordingUi : public CoreUi {
public:
    void messageBox(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + "|" + text);
    }
    std::vector<std::string> boxes;
};

// "b0 b0+1 ... b0+n-1\n" as hexadecimal tokens.
std::string dataLine(int first, int n) {
    std::string s;
    char tok[8];
    for (int i = 0; i < n; ++i) {
        // The first token has no leading space, and values wrap at 0xFF: dataLine(0xFE, 3) gives
        // "FE FF 00\n". Eight characters hold " FF" and its NUL.
        std::snprintf(tok, sizeof tok, "%s%02X", i ? " " : "", (first + i) & 0xFF);
        s += tok;
    }
    return s + "\n";
}

// One read from the image reader: the bytes handed out, the end-of-section flag and the return
// code.
struct Block {
    std::vector<std::uint8_t> bytes;
    bool end = false;
    int code = 0;
};

class FlashImageTest : public kvtest::TempDirTest {
protected:
    // Always writes to the same file name, so each call replaces the image written before it.
    std::string write(const std::string& text) {
        std::string path = file("img.A00");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // Makes one reader call; the reader sets `count`, and the bytes up to it become the block. A
    // maximum of 56 is the packet's data size.
    Block next(const std::string& path, const std::string& section, std::uint32_t maximum = 56) {
        Block b;
        std::uint8_t buf[FlashPacket::kDataSize + 8] = {};
        std::uint32_t count = 0xFFFF;
        b.code = reader.read(path, section, count, maximum, buf, b.end, ui);
        b.bytes.assign(buf, buf + count);
        return b;
    }
    static std::vector<std::uint8_t> seq(int first, int n) {
        std::vector<std::uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(first + i));
        return v;
    }
    RecordingUi ui;
    FlashImageReader reader;
};

}  // namespace

// The file size counts every byte, STX and ETX lines included. Sections are the text between "$A"
// and the comma, and the block count for 5 data bytes is 5 / 56 + 1 + 3 = 4.
TEST_F(FlashImageTest, ScanOfTheSixLineExample) {
    std::string path = write("\x02\n$A3E80,\n01 02 03 04\n$A3F40,\nFF\n\x03\n");
    ImageSummary s;
    ASSERT_EQ(ScanFlashImage(path, s, ui), 0);
    EXPECT_EQ(s.fileSize, 35u);  // 2 + 8 + 12 + 8 + 3 + 2 bytes
    EXPECT_EQ(s.dataByteCount, 5u);
    EXPECT_EQ(s.sectionCount, 2u);
    EXPECT_EQ(s.sectionList, (std::vector<std::string>{"3E80", "3F40"}));
    EXPECT_EQ(s.blockCount, 4u);  // 5 / 56 + 1 + 3
    EXPECT_TRUE(ui.boxes.empty());
}

// blockCount is n / 56 + 1, plus 3 more when n is not a multiple of 56, and 0 when n is 0. For 57:
// 1 + 1 + 3 = 5; for 112: 2 + 1 = 3.
TEST_F(FlashImageTest, BlockCountRule) {
    struct { std::uint32_t n, blocks; } cases[] = {
        {0, 0}, {1, 4}, {56, 2}, {57, 5}, {100, 5}, {112, 3}, {113, 6},
    };
    for (auto c : cases) EXPECT_EQ(blockCountFor(c.n), c.blocks) << c.n;
}

// 57 bytes spread over lines of 20, 20 and 17 give the same count as the rule: 5.
TEST_F(FlashImageTest, ScanOf57BytesGivesBlockCount5) {
    std::string path = write("\x02\n$A0,\n" + dataLine(0, 20) + dataLine(20, 20) + dataLine(40, 17) +
                             "\x03\n");
    ImageSummary s;
    ASSERT_EQ(ScanFlashImage(path, s, ui), 0);
    EXPECT_EQ(s.dataByteCount, 57u);
    EXPECT_EQ(s.blockCount, 5u);
}

// Every failed scan shows exactly one box and resets blockCount, preset here to 9, to 0. A missing
// or empty STX line gives 2, and an empty, blank or non-hex line in a section gives 4.
TEST_F(FlashImageTest, ScanFailures) {
    struct {
        const char* name;
        std::string text;
        int code;
        const char* box;
    } cases[] = {
        {"no STX", "$A100,\n01\n\x03\n", 2, "Error|File Error: Missing STX"},
        {"empty file", "", 2, "Error|File Error: Missing STX"},
        {"blank line", "\x02\n$A100,\n01 02\n   \n\x03\n", 4, "Error|File Error: Unrecognized byte format"},
        {"empty line", "\x02\n$A100,\n\n\x03\n", 4, "Error|File Error: Unrecognized byte format"},
        {"token without hex digit", "\x02\n$A100,\n01 zz 02\n\x03\n", 4,
         "Error|File Error: Unrecognized byte format"},
    };
    for (const auto& c : cases) {
        ui.boxes.clear();
        ImageSummary s;
        s.blockCount = 9;
        EXPECT_EQ(ScanFlashImage(write(c.text), s, ui), c.code) << c.name;
        EXPECT_EQ(s.blockCount, 0u) << c.name;
        EXPECT_EQ(ui.boxes, std::vector<std::string>{c.box}) << c.name;
    }
    ui.boxes.clear();
    ImageSummary s;
    // A file that cannot be opened gives code 1 and its own box.
    EXPECT_EQ(ScanFlashImage(file("missing.A00"), s, ui), 1);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Error|Unable to open flash image file"});
}

// The address is cut by position, from after "$A" up to the last character. Without a comma the
// last digit goes ("3E80" becomes "3E8"), a CR before the LF is not counted, and letter case is
// kept.
TEST_F(FlashImageTest, AddressTextIsTakenByPosition) {
    std::string path = write("\x02\n$A0,\n01\n$A3E80\n02\n$A3f40,\r\n03\n\x03\n");
    ImageSummary s;
    ASSERT_EQ(ScanFlashImage(path, s, ui), 0);
    // No comma: the last character goes; CR LF reads as a line feed.
    EXPECT_EQ(s.sectionList, (std::vector<std::string>{"0", "3E8", "3f40"}));
}

// The scan counts the bytes before the first section and the second STX line as one byte (2 + 2 +
// 1 + 1 = 6). The reader skips both, and the "03" after the STX line still belongs to section 10.
TEST_F(FlashImageTest, SecondStxAndDataBeforeTheFirstSection) {
    std::string path = write("\x02\nAA BB\n$A10,\n01 02\n\x02\n03\n\x03\n");
    ImageSummary s;
    ASSERT_EQ(ScanFlashImage(path, s, ui), 0);
    // AA BB and the second STX line are counted...
    EXPECT_EQ(s.dataByteCount, 6u);
    // ...but the reader hands out neither.
    Block b = next(path, "10");
    EXPECT_EQ(b.code, 0);
    EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
    EXPECT_TRUE(b.end);
}

// Lines of 20: the first block takes two lines and 16 bytes of the third, and the other 4 are
// carried. While the file is open the next call ignores its section name and hands out the carry
// plus the fourth line.
TEST_F(FlashImageTest, TwentyByteLinesCarryTheRestOfTheThirdLine) {
    std::string path = write("\x02\n$A100,\n" + dataLine(0, 20) + dataLine(20, 20) + dataLine(40, 20) +
                             dataLine(60, 20) + "\x03\n");
    Block b1 = next(path, "100");
    EXPECT_EQ(b1.bytes, seq(0, 56));
    EXPECT_FALSE(b1.end);
    EXPECT_TRUE(reader.carryPending());
    Block b2 = next(path, "ignored while open");
    EXPECT_EQ(b2.bytes, seq(56, 24));  // the 4 carried bytes, then the fourth line
    EXPECT_TRUE(b2.end);
}

// Seven lines of 8 fill 56 exactly, and the reader reads on to the next "$A" to report the end. In
// the 64-byte section the eighth line does not fit, so it is carried whole and end stays false.
TEST_F(FlashImageTest, SectionsOf56And64BytesOnLinesOf8) {
    std::string text = "\x02\n$A100,\n";
    for (int i = 0; i < 7; ++i) text += dataLine(i * 8, 8);
    text += "$A200,\n";
    for (int i = 0; i < 8; ++i) text += dataLine(0x80 + i * 8, 8);
    text += "\x03\n";
    std::string path = write(text);

    Block a = next(path, "100");
    EXPECT_EQ(a.bytes, seq(0, 56));
    EXPECT_TRUE(a.end);  // read on to the next section start

    Block b1 = next(path, "200");
    EXPECT_EQ(b1.bytes, seq(0x80, 56));
    EXPECT_FALSE(b1.end);  // the eighth line is carried whole
    Block b2 = next(path, "200");
    EXPECT_EQ(b2.bytes, seq(0x80 + 56, 8));
    EXPECT_TRUE(b2.end);
}

// A section with no data lines still gives one empty block with end set, whether it is followed by
// another section or by the ETX line.
TEST_F(FlashImageTest, EmptySectionGivesOneEmptyBlock) {
    std::string path = write("\x02\n$A100,\n$A200,\n05 06\n$A300,\n\x03\n");
    Block a = next(path, "100");
    EXPECT_EQ(a.code, 0);
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_TRUE(a.end);
    Block b = next(path, "200");
    EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{5, 6}));
    EXPECT_TRUE(b.end);
    Block c = next(path, "300");  // followed by the end line
    EXPECT_TRUE(c.bytes.empty());
    EXPECT_TRUE(c.end);
}

// An unmatched section returns 3 and closes the file without a box; the name must match exactly,
// so "3e80" does not match "3E80".
TEST_F(FlashImageTest, SectionNotFoundClosesWithoutBox) {
    std::string path = write("\x02\n$A100,\n01\n\x03\n");
    Block b = next(path, "3E80");
    EXPECT_EQ(b.code, 3);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(ui.boxes.empty());
    // The match is exact and case-sensitive.
    Block c = next(write("\x02\n$A3e80,\n01\n\x03\n"), "3E80");
    EXPECT_EQ(c.code, 3);
}

// Both failures report through a box; a bad token also closes the reader, so the next call starts
// from the top of the file.
TEST_F(FlashImageTest, ReaderFailures) {
    Block missing = next(file("none.A00"), "100");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Error|Unable to open flash image file"});

    ui.boxes.clear();
    Block bad = next(write("\x02\n$A100,\n01 02\n-- 03\n\x03\n"), "100");
    EXPECT_EQ(bad.code, 4);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Error|File Error: Unrecognized byte format"});
}

// Tokens split on spaces only. Each value is the low byte of its leading hex digits: "1FF" gives
// FF, "2G" gives 02, "a\t7" stops at the tab and gives 0A, and "00ab" gives AB.
TEST_F(FlashImageTest, TokenValueIsLowByteOfLeadingHexDigits) {
    std::string path = write("\x02\n$A1,\n1FF 2G a\t7 00ab\n\x03\n");
    Block b = next(path, "1");
    EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{0xFF, 0x02, 0x0A, 0xAB}));
}

// Without an ETX line or a final LF, end of file ends the section and the last line "03" is still
// read.
TEST_F(FlashImageTest, EndOfFileEndsTheSection) {
    std::string path = write("\x02\n$A100,\n01 02\n03");
    Block b = next(path, "100");
    EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(b.end);
}

// 127 bytes: the first call takes 56 and carries 71; the carry goes out as 56, then 15 with end
// set, so no block exceeds the maximum.
TEST_F(FlashImageTest, LongLineCarriedInPiecesNeverOverTheBlock) {
    // 127 tokens on one line: 56 go out, 71 are carried; the carry itself
    // is handed out in blocks of at most 56.
    std::string path = write("\x02\n$A100,\n" + dataLine(0, 127) + "\x03\n");
    Block b1 = next(path, "100");
    EXPECT_EQ(b1.bytes, seq(0, 56));
    Block b2 = next(path, "100");
    EXPECT_EQ(b2.bytes, seq(56, 56));
    EXPECT_FALSE(b2.end);
    Block b3 = next(path, "100");
    EXPECT_EQ(b3.bytes, seq(112, 15));
    EXPECT_TRUE(b3.end);
}

// reset closes the file and drops the carry, so the next read starts again at the section's first
// byte.
TEST_F(FlashImageTest, ResetDropsTheCarry) {
    std::string path = write("\x02\n$A100,\n" + dataLine(0, 20) + dataLine(20, 20) + dataLine(40, 20) +
                             "\x03\n");
    next(path, "100");
    ASSERT_TRUE(reader.carryPending());
    reader.reset();
    EXPECT_FALSE(reader.isOpen());
    Block b = next(path, "100");
    EXPECT_EQ(b.bytes, seq(0, 56));  // nothing of the old run in front
}

// Codes 1 to 4 have their own texts, and any other code gives "Unrecognized error"; the
// two-argument call with 2 and 3 gives "STX".
TEST_F(FlashImageTest, ErrorTexts) {
    struct { int code; const char* text; } cases[] = {
        {1, "Error parsing file"}, {2, "STX not found"}, {3, "Section not found"},
        {4, "Unrecognized token"}, {0, "Unrecognized error"}, {7, "Unrecognized error"},
    };
    for (auto c : cases) EXPECT_EQ(FlashImageErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(FlashImageErrorText(2, 3), "STX");
}

// The 64-byte packet is two command letters, a 4-byte little-endian address, a 2-byte
// little-endian count and 56 data bytes. The count is written as given even above 56 (0x0138
// becomes 38 01).
TEST(FlashPacket, GoldenPackets) {
    FlashPacket p;
    p.fill("ec", 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes().data()), 64),
              kvtest::hexBytes("\"ec\" 00 00 00 00  00 00  00*56"));
    p.fill("iu", 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes().data()), 64),
              kvtest::hexBytes("\"iu\" 00 00 00 00  00 00  00*56"));
    // Data bytes set before fill stay in the packet, and the bytes after them are zero in the
    // expected image.
    p.data[0] = 0x01; p.data[1] = 0x02; p.data[2] = 0x03; p.data[3] = 0xA4;
    p.fill("pu", 0x3E80, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes().data()), 64),
              kvtest::hexBytes("\"pu\" 80 3E 00 00  04 00  01 02 03 A4 00*52"));
    p.fill("pu", 0x12345678, 0x0138);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes().data()), 8),
              kvtest::hexBytes("\"pu\" 78 56 34 12  38 01"));
}
