// Flash programming against the simulated controller board.
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/FlashProgrammer.h"
#include "tools/dspflash/core/UsbLink.h"

#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace dspflash;

namespace {

// Boxes and memos are appended under a mutex so calls from different threads do not interleave.
// sleepMs records each requested delay instead of sleeping, so the delays can be checked.
class FlashProgrammerRecordingUi : public CoreUi {
public:
    void messageBox(const std::string& caption, const std::string& text) override {
        std::lock_guard<std::mutex> lock(m);
        boxes.push_back(caption + "|" + text);
    }
    void memo(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m);
        memos.push_back(line);
    }
    void clearMemo() override { memos.clear(); }
    void sleepMs(int ms) override { sleeps.push_back(ms); }
    std::mutex m;
    std::vector<std::string> boxes, memos;
    std::vector<int> sleeps;
};

// "b0 ... b0+n-1\n"
std::string flashProgrammerDataLine(int first, int n) {
    std::string s;
    char tok[8];
    for (int i = 0; i < n; ++i) {
        // Same form as in the image tests: dataLine(0xA0, 8) gives "A0 A1 ... A7\n".
        std::snprintf(tok, sizeof tok, "%s%02X", i ? " " : "", (first + i) & 0xFF);
        s += tok;
    }
    return s + "\n";
}

class FlashProgrammerTest : public kvtest::TempDirTest {
protected:
    // The flash target is installed on the board before the server starts, so the board handles
    // the flash packets from the first one on.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        board_ = std::make_unique<kvsim::ScanBoard>(0x4400);
        target_.install(*board_);
        server_ = std::make_unique<kvsim::ScanBoardServer>(*board_);
        ASSERT_EQ(server_->startUsb(file("board0")), 0u);
        // Section 100 holds 57 bytes (0x00..0x38) on lines of 20, 20 and 17;
        // section 3E80 holds 8 bytes (0xA0..0xA7).
        image_ = write("C_13_00A.A00", "\x02\n$A100,\n" + flashProgrammerDataLine(0, 20) + flashProgrammerDataLine(20, 20) + flashProgrammerDataLine(40, 17) +
                                           "$A3E80,\n" + flashProgrammerDataLine(0xA0, 8) + "\x03\n");
        settings_.imageFile = image_;
        // A delay of "0" turns off the sleep before packets; the 20 s reply time-out keeps the run
        // from timing out on a slow test host.
        settings_.packetDelay = "0";
        settings_.replyTimeout = std::chrono::seconds(20);
        settings_.registryKey = "SOFTWARE\\Test\\dspflash";
    }
    void TearDown() override {
        server_.reset();
        board_.reset();
        kvtest::TempDirTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = file(name);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // The flash each image should leave: section 100 holds bytes 0 to 56 at 0x100 onward, and
    // section 3E80 holds 0xA0 to 0xA7.
    std::map<uint32_t, uint8_t> expectedFlash() {
        std::map<uint32_t, uint8_t> m;
        for (int i = 0; i < 57; ++i) m[0x100 + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 8; ++i) m[0x3E80 + i] = static_cast<uint8_t>(0xA0 + i);
        return m;
    }
    std::unique_ptr<kvsim::ScanBoard> board_;
    kvsim::FlashTarget target_;
    std::unique_ptr<kvsim::ScanBoardServer> server_;
    FlashProgrammerRecordingUi ui_;
    std::string image_;
    FlashSettings settings_;
};

}  // namespace

// Blocks follow the image: 56 bytes at 0x100, then 1 byte at 0x100 + 56 = 0x138, then 8 at 0x3E80.
// There is one "iu" per section, one "cu" for the run and 57 + 8 = 65 bytes in total, and the link
// ends closed with its listener joined.
TEST_F(FlashProgrammerTest, FlashMapEqualsTheImage) {
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    EXPECT_EQ(p.ProgramFlash(settings_), "");
    EXPECT_EQ(target_.flash(), expectedFlash());
    EXPECT_EQ(target_.iuCount(), 2);
    EXPECT_EQ(target_.cuCount(), 1);
    using B = std::pair<uint32_t, uint16_t>;
    EXPECT_EQ(target_.blocks(), (std::vector<B>{{0x100, 56}, {0x138, 1}, {0x3E80, 8}}));
    // Delay "0": no sleep before packets, only the 1 ms after blocks and sections.
    for (int ms : ui_.sleeps) EXPECT_LE(ms, 1);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.listening());
    EXPECT_NE(std::find(ui_.memos.begin(), ui_.memos.end(), "Total Bytes Programmed: 65"), ui_.memos.end());
    // A second run starts clean and writes the same map.
    EXPECT_EQ(p.ProgramFlash(settings_), "");
    EXPECT_EQ(target_.flash(), expectedFlash());
}

// Replies split into pieces must be joined by the reply buffer, and a CR LF on its own is dropped
// as a line of two bytes or less. The target's counts add up over the runs: 4 runs of 2 "iu" each
// make 8.
TEST_F(FlashProgrammerTest, RepliesSplitOverReadsAndLoneCrLf) {
    struct Case {
        const char* name;
        size_t split;
        bool lone;
    } cases[] = {{"split in threes", 3, false}, {"one byte a read", 1, false}, {"lone CR LF first", 0, true},
                 {"both", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->setSplitReplies(c.split);
        server_->setLoneCrLf(c.lone);
        UsbLink link(ui_);
        FlashProgrammer p(link, ui_);
        EXPECT_EQ(p.ProgramFlash(settings_), "");
        EXPECT_EQ(target_.flash(), expectedFlash());
    }
    EXPECT_EQ(target_.iuCount(), 8);
}

// An empty delay means 50 ms before each "iu" and "pu": 2 + 3 = 5 sleeps. A value that is not a
// whole number, such as "1.5", also gives 50.
TEST_F(FlashProgrammerTest, EmptyDelayMeans50) {
    settings_.packetDelay = "";
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    EXPECT_EQ(p.ProgramFlash(settings_), "");
    // Before each of the two "iu" and the three "pu".
    EXPECT_EQ(std::count(ui_.sleeps.begin(), ui_.sleeps.end(), 50), 5);
    EXPECT_EQ(packetDelayMs(""), 50);
    EXPECT_EQ(packetDelayMs("1.5"), 50);
    EXPECT_EQ(packetDelayMs("0"), 0);
    EXPECT_EQ(packetDelayMs("120"), 120);
}

// The counts are deltas from the previous case, since the target keeps counting across runs. They
// show how far each run got before the rejection stopped it.
TEST_F(FlashProgrammerTest, Rejections) {
    struct {
        const char* name;
        kvsim::FlashTarget::Switches sw;
        const char* result;
        int iu, pu, cu;
    } cases[] = {
        {"iu", {true, 0, false}, "The device rejected the iu command", 1, 0, 0},
        {"second pu", {false, 2, false}, "The device rejected the pu command", 2, 2, 0},
        {"cu", {false, 0, true}, "The device rejected the cu command", 2, 3, 1},
    };
    int iu0 = 0, pu0 = 0, cu0 = 0;
    for (const auto& c : cases) {
        target_.setSwitches(c.sw);
        UsbLink link(ui_);
        FlashProgrammer p(link, ui_);
        EXPECT_EQ(p.ProgramFlash(settings_), c.result) << c.name;
        EXPECT_EQ(target_.iuCount() - iu0, c.iu) << c.name;
        EXPECT_EQ(target_.puCount() - pu0, c.pu) << c.name;
        EXPECT_EQ(target_.cuCount() - cu0, c.cu) << c.name;
        iu0 = target_.iuCount(), pu0 = target_.puCount(), cu0 = target_.cuCount();
    }
}

// The board stays silent on packets whose text starts with "pu". After 300 ms the run names the
// packet, never sends "cu" and still joins the listener.
TEST_F(FlashProgrammerTest, SilenceGivesTimeOutText) {
    kvsim::BoardFaults f;
    f.silent["pu*"] = 1;  // the packet, by its leading letters
    board_->setFaults(f);
    settings_.replyTimeout = std::chrono::milliseconds(300);
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    EXPECT_EQ(p.ProgramFlash(settings_), "No reply from the device to pu");
    EXPECT_EQ(target_.cuCount(), 0);
    EXPECT_FALSE(link.listening());
}

// A scan that fails or finds no section or no data byte ends the run before the board is opened,
// so the board records no command.
TEST_F(FlashProgrammerTest, FailedScanSendsNoPacket) {
    struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"$A100,\n01\n\x03\n", "File Error: Missing STX"},
        {"\x02\n$A100,\nzz\n\x03\n", "File Error: Unrecognized byte format"},
        {"\x02\n$A100,\n\x03\n", "The flash image holds no section or no data byte"},
        {"\x02\n\x03\n", "The flash image holds no section or no data byte"},
    };
    for (const auto& c : cases) {
        settings_.imageFile = write("bad.A00", c.text);
        UsbLink link(ui_);
        FlashProgrammer p(link, ui_);
        EXPECT_EQ(p.ProgramFlash(settings_), c.result) << c.text;
    }
    EXPECT_TRUE(board_->commands().empty());
    settings_.imageFile = file("none.A00");
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    EXPECT_EQ(p.ProgramFlash(settings_), "The image filename specified does not exist");
    settings_.imageFile = image_;
    // Instance 3 has no served device, so the open fails and the run returns the driver-open text.
    settings_.startConnectionString = "KV,HARWICK_BM_USB,3";
    EXPECT_EQ(p.ProgramFlash(settings_), "Error opening Corvane USB Driver");
}

// "00" anywhere in a reply accepts it, even after "*ER:". Otherwise "*EC:" is unrecognized, "*ER:"
// is an error, and anything else is unrecognized with the reply quoted in the memo. A second
// argument of true adds a "USB:" received memo.
TEST_F(FlashProgrammerTest, CheckFlashReplyTable) {
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    struct {
        const char* reply;
        FlashReplyVerdict verdict;
        const char* memo;
    } cases[] = {
        {"***:4400", ReplyAccepted, nullptr},
        {"*ER:4400", ReplyAccepted, nullptr},  // "00" anywhere wins
        {"*EC:4453", ReplyUnrecognized, "RU command not recognized"},
        {"*ER:4453", ReplyError, "RU command error"},
        {"xyz", ReplyUnrecognized, "Response [xyz] not recognized"},
    };
    for (const auto& c : cases) {
        ui_.memos.clear();
        EXPECT_EQ(p.CheckFlashReply(c.reply, false), c.verdict) << c.reply;
        if (c.memo) {
            EXPECT_EQ(ui_.memos, std::vector<std::string>{c.memo}) << c.reply;
        } else {
            EXPECT_TRUE(ui_.memos.empty()) << c.reply;
        }
    }
    ui_.memos.clear();
    p.CheckFlashReply("***:4400", true);
    EXPECT_EQ(ui_.memos, std::vector<std::string>{"USB:Response [***:4400] received"});
}

// Sizes are also shown in whole kilobytes rounded down (2047 gives 1K), and section names get a 0x
// prefix between two rules of 101 dashes.
TEST_F(FlashProgrammerTest, StatisticsBlock) {
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    ImageSummary& s = p.summary();
    s.fileSize = 2047;
    s.dataByteCount = 1024;
    s.blockCount = 23;
    s.sectionCount = 2;
    s.sectionList = {"100", "3E80"};
    p.ShowImageStatistics("C_13_00A.A00");
    const std::string rule = "-----------------------------------------------------------------------------------------------------";
    ASSERT_EQ(rule.size(), 101u);
    EXPECT_EQ(ui_.memos, (std::vector<std::string>{
                             "Programming Statistics for [C_13_00A.A00]",
                             rule,
                             "Filesize:\t\t2047 bytes (1K)",
                             "Data Byte Count:\t1024 bytes (1K)",
                             "Block Count:\t23",
                             "Section Count:\t2",
                             "\tSection Found: 0x100",
                             "\tSection Found: 0x3E80",
                             rule,
                         }));
}

// A flash packet is 64 bytes, "pu" and a count of 56 or less; 57, "ru" and 63 bytes are not. In
// the replayed line, bytes 6 and 7 are spaces, which read as a count of 0x2020 = 8224.
TEST(FlashPacketRecognition, PacketsAndReplayedLines) {
    FlashPacket p;
    p.fill("pu", 0x3E80, 56);
    EXPECT_TRUE(kvsim::ScanBoardServer::isFlashPacket(p.bytes().data(), 64));
    p.fill("pu", 0x3E80, 57);
    EXPECT_FALSE(kvsim::ScanBoardServer::isFlashPacket(p.bytes().data(), 64));
    p.fill("ru", 0, 0);
    EXPECT_FALSE(kvsim::ScanBoardServer::isFlashPacket(p.bytes().data(), 64));
    p.fill("ec", 0, 0);
    EXPECT_FALSE(kvsim::ScanBoardServer::isFlashPacket(p.bytes().data(), 63));
    // A replayed 62-character command line with its CR LF stays a command:
    // its text bytes 6 and 7 never give a count of 56 or less.
    std::string line = "ec" + std::string(60, ' ') + "\r\n";
    ASSERT_EQ(line.size(), 64u);
    EXPECT_FALSE(kvsim::ScanBoardServer::isFlashPacket(line.data(), line.size()));
}

// The fault answers each "pu" with code 0x4400, giving "*ER:4400", which holds "00" and is
// accepted. All three blocks still go out and "cu" follows.
TEST_F(FlashProgrammerTest, ErrorReplyHoldingDoubleZeroIsAccepted) {
    // "*ER:4400" holds "00": the run goes on as if every packet was accepted.
    kvsim::BoardFaults f;
    f.codes["pu*"] = 0x4400;
    board_->setFaults(f);
    UsbLink link(ui_);
    FlashProgrammer p(link, ui_);
    EXPECT_EQ(p.ProgramFlash(settings_), "");
    // The fault answers in the board's place: all three blocks went out, and
    // "cu" followed.
    int pu = 0;
    for (const std::string& c : board_->commands()) pu += c.compare(0, 2, "pu") == 0;
    EXPECT_EQ(pu, 3);
    EXPECT_EQ(target_.cuCount(), 1);
}
