// The connection-string rule, the reply buffer, and the USB path against the
// simulated controller board.
#include "tools/dspflash/core/Connection.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/UsbLink.h"

#include "platform/Registry.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace dspflash;

// The kinds are 4 for HARWICK_BM_USB, 3 for TESSEL_USB, 1 for SERIALM_57600_8N1 and 0 for anything
// else. The instance is the text after the second comma, with spaces allowed. It must be a plain
// decimal number that fits, so "1.5", "0x1", "99999999999" and an empty field all fail. Text
// without commas is read whole, so "12" gives 12.
TEST(ConnectionString, KindAndInstance) {
    struct {
        const char* text;
        int kind;
        bool ok;
        int instance;
    } cases[] = {
        {"KV,HARWICK_BM_USB,0", 4, true, 0},
        {"KV, HARWICK_BM_USB, 0", 4, true, 0},
        {"KV,TESSEL_USB,1", 3, true, 1},
        {"KV,SERIALM_57600_8N1, 2 ", 1, true, 2},
        {"KV,SERIALM_9600_8N1,3", 0, true, 3},
        {"KV,OTHER,4", 0, true, 4},
        {"x HARWICK_BM_USB TESSEL_USB,,7", 4, true, 7},  // first in table order wins
        {"KV,HARWICK_BM_USB", 4, false, 0},              // one comma: the whole text
        {"KV,HARWICK_BM_USB,", 4, false, 0},
        {"KV,HARWICK_BM_USB,1.5", 4, false, 0},
        {"KV,HARWICK_BM_USB,0x1", 4, false, 0},
        {"KV,HARWICK_BM_USB,99999999999", 4, false, 0},
        {"12", 0, true, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectionKind(c.text), c.kind) << c.text;
        // Starting from -1 would expose an instance that was never written. The instance is
        // checked only when parsing succeeds.
        int instance = -1;
        EXPECT_EQ(connectionInstance(c.text, instance), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(instance, c.instance) << c.text;
        }
    }
}

TEST(ReplyBuffer, CollectsLines) {
    ReplyBuffer b;
    // Each chunk is added until the terminator arrives. The finished line loses its CR and
    // terminator, and fill() returns to 0.
    EXPECT_EQ(b.append("***", 3, '\n'), ReplyBuffer::Incomplete);
    ASSERT_EQ(b.append(":4400\r\n", 7, '\n'), ReplyBuffer::Line);
    EXPECT_EQ(b.line(), "***:4400");
    EXPECT_EQ(b.fill(), 0u);
    // A lone CR LF is dropped.
    EXPECT_EQ(b.append("\r\n", 2, '\n'), ReplyBuffer::Dropped);
    // Copying stops at a NUL byte.
    EXPECT_EQ(b.append("ab\0cd\n", 6, '\n'), ReplyBuffer::Incomplete);
    EXPECT_EQ(b.append("c\n", 2, '\n'), ReplyBuffer::Line);
    EXPECT_EQ(b.line(), "abc");
    // CR as terminator.
    EXPECT_EQ(b.append("*ER:4453\r", 9, '\r'), ReplyBuffer::Line);
    EXPECT_EQ(b.line(), "*ER:4453");
}

// Two 64-byte chunks fill 128 characters and still fit. The next four bytes overflow, so the whole
// line is dropped and the buffer restarts empty.
TEST(ReplyBuffer, OverlongLineIsNotRecognised) {
    ReplyBuffer b;
    std::string chunk(64, 'x');
    EXPECT_EQ(b.append(chunk.data(), 64, '\n'), ReplyBuffer::Incomplete);
    EXPECT_EQ(b.append(chunk.data(), 64, '\n'), ReplyBuffer::Incomplete);  // 128: still fits
    EXPECT_EQ(b.append("00\r\n", 4, '\n'), ReplyBuffer::Dropped);
    // The next line is collected afresh.
    EXPECT_EQ(b.append("***:4400\r\n", 10, '\n'), ReplyBuffer::Line);
    EXPECT_EQ(b.line(), "***:4400");
}

namespace {

// Every append takes the lock, so calls arriving from more than one thread do not race on the
// vectors.
class MemoUi : public CoreUi {
public:
    void messageBox(const std::string& caption, const std::string& text) override {
        std::lock_guard<std::mutex> lock(m);
        boxes.push_back(caption + "|" + text);
    }
    void memo(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m);
        memos.push_back(line);
    }
    std::mutex m;
    std::vector<std::string> boxes, memos;
};

// The simulated 0x4400 board serves USB at "board0" in the temp directory. TearDown stops the
// server before destroying the board it refers to.
class UsbLinkTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        board_ = std::make_unique<kvsim::ScanBoard>(0x4400);
        server_ = std::make_unique<kvsim::ScanBoardServer>(*board_);
        ASSERT_EQ(server_->startUsb(file("board0")), 0u);
    }
    void TearDown() override {
        server_.reset();
        board_.reset();
        kvtest::TempDirTest::TearDown();
    }
    // The text must be at most 64 bytes. It is copied into a zeroed packet, and only its own
    // length is written. Failure is reported with the "<write failed>" or "<no reply>" markers,
    // the latter after 20 seconds without a reply.
    std::string exchange(UsbLink& link, const std::string& text) {
        char packet[64] = {};
        std::memcpy(packet, text.data(), text.size());
        if (!link.writePacket(packet, static_cast<std::uint32_t>(text.size()))) return "<write failed>";
        if (!link.waitReply(std::chrono::seconds(20))) return "<no reply>";
        return link.takeReply();
    }
    std::unique_ptr<kvsim::ScanBoard> board_;
    std::unique_ptr<kvsim::ScanBoardServer> server_;
    MemoUi ui_;
};

}  // namespace

TEST_F(UsbLinkTest, OpensByConnectionStringAndCollectsReplies) {
    UsbLink link(ui_);
    // Instance 1 fails because only one board is served, and a string without an instance fails to
    // parse.
    EXPECT_FALSE(link.openFromConnectionString("KV,HARWICK_BM_USB,1"));  // no second board
    EXPECT_FALSE(link.openFromConnectionString("KV,HARWICK_BM_USB"));
    ASSERT_TRUE(link.openFromConnectionString("KV, HARWICK_BM_USB, 0"));
    link.startListener();
    // "ec" is answered by an empty line, then its end line: the empty line
    // is dropped and the listener goes on waiting.
    EXPECT_EQ(exchange(link, "ec\r\n"), "***:4400");
    // Taking the reply clears both the waiting and the ready state, which the second exchange
    // relies on.
    EXPECT_FALSE(link.waitingForReply());
    EXPECT_FALSE(link.replyReady());
    EXPECT_EQ(exchange(link, "ec\r\n"), "***:4400");
    link.stopListener();
    EXPECT_FALSE(link.listening());
    link.close();
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(UsbLinkTest, StopsWhileAReadIsPending) {
    kvsim::BoardFaults faults;
    // The board stays silent once for "ec", so the read is left pending.
    faults.silent["ec"] = 1;
    board_->setFaults(faults);
    UsbLink link(ui_);
    ASSERT_EQ(link.open(0), 0u);
    link.startListener();
    EXPECT_EQ(exchange(link, "ec\r\n"), "<no reply>");
    EXPECT_TRUE(link.waitingForReply());
    link.stopListener();  // must not hang on the pending read
    EXPECT_FALSE(link.listening());
    // A new run starts clean.
    board_->setFaults({});
    // After a stop, a new listener must not see the pending request and must get a normal reply.
    link.startListener();
    EXPECT_EQ(exchange(link, "ec\r\n"), "***:4400");
}

TEST_F(UsbLinkTest, WriteToAClosedDeviceFails) {
    UsbLink link(ui_);
    char packet[64] = {};
    // Writing with no open device fails, leaves no pending wait and reports exactly one memo.
    EXPECT_FALSE(link.writePacket(packet, 64));
    EXPECT_FALSE(link.waitingForReply());
    ASSERT_EQ(ui_.memos.size(), 1u);
    EXPECT_EQ(ui_.memos[0], "USB:Error submitting overlapped Io write request");
}

namespace {
class ConnectionRegistryTest : public kvtest::TempDirTest {};
}  // namespace

TEST_F(ConnectionRegistryTest, ShortStartStringFallsBackToTheRegistry) {
    const std::string key = "SOFTWARE\\Test\\dspflash";
    // A full connection string is returned as given, and the registry is not consulted.
    EXPECT_EQ(chooseConnectionString("KV,TESSEL_USB,1", key), "KV,TESSEL_USB,1");
    // A missing key is created with the default.
    EXPECT_EQ(chooseConnectionString("KV,1", key), "KV,HARWICK_BM_USB,0");
    kvplat::RegKey k;
    ASSERT_TRUE(k.open(kvplat::RegRoot::LocalMachine, key + "\\Communications"));
    ASSERT_TRUE(k.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,2"));
    // An empty start string also falls back, and it picks up the value written under the key's
    // "Communications" subkey.
    EXPECT_EQ(chooseConnectionString("", key), "KV,HARWICK_BM_USB,2");
}
