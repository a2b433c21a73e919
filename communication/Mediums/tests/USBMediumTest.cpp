#include "communication/Mediums/USBMedium.h"

#include "communication/ExternalInterface/LinkConfig.h"
#include "platform/Process.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

using kvsim::SimUsbBoard;

namespace {

MediumParams PathParams(const std::string& path) {
    MediumParams m{};
    std::snprintf(m.path, sizeof m.path, "%s", path.c_str());
    return m;
}

// Polls the medium as the receive thread does, until a read brings bytes or
// the polls are used up. The bytes of that one call.
std::string NextDelivery(USBMedium& usb, int polls = 5000) {
    char buf[4096];
    for (int i = 0; i < polls; ++i) {
        uint32_t len = sizeof buf;
        if (usb.Read(buf, &len)) return std::string(buf, len);
        if (usb.GetError().GetCode() != kverr::kNothingRead) return "<error>";
        usleep(200);
    }
    return "<nothing>";
}

constexpr uint32_t kExt = ErrorInfo::kExternalBit;

}  // namespace

class UsbMedium : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        path_ = file("tessel0");
        ASSERT_EQ(board_.start(path_, kUsbClassCycler), 0u);
    }
    void TearDown() override {
        board_.stop();
        TempDirTest::TearDown();
    }

    SimUsbBoard board_{SimUsbBoard::Mode::Scripted};
    std::string path_;
};

TEST_F(UsbMedium, CarriesADialogueOnEachInterfaceClass) {
    // Kinds 3, 4 and 5 find their board by the class their driver registers.
    struct Case {
        int32_t kind;
        const char* cls;
    };
    for (const Case& c : {Case{3, kUsbClassCycler}, Case{4, kUsbClassController}, Case{5, kUsbClassPacket}}) {
        SimUsbBoard board(SimUsbBoard::Mode::Scripted);
        const std::string path = file("board-kind" + std::to_string(c.kind));
        ASSERT_EQ(board.start(path, c.cls), 0u);
        board.addReply("STATUS?", "RUNNING 12\r\n");

        EDIConfig edi{};
        edi.kind = c.kind;
        edi.port = c.kind == 3 ? 1 : 0;  // the cycler class also holds the fixture's board
        LinkConfig link{};
        ErrorInfo error;
        ASSERT_EQ(LinkConfigFromEDI(edi, nullptr, &link, &error), 1) << c.kind << " " << error.GetText();
        EXPECT_STREQ(link.medium.path, path.c_str());

        USBMedium usb(link.medium);
        ASSERT_EQ(usb.IsOpen(), 1) << usb.GetError().GetText();
        EXPECT_EQ(usb.GetError().GetCode(), 0u);
        ASSERT_EQ(usb.Write("STATUS?\r\n", 9, nullptr), 1) << usb.GetError().GetText();
        EXPECT_EQ(NextDelivery(usb), "RUNNING 12\r\n") << c.kind;
        EXPECT_EQ(board.writes(), std::vector<std::string>{"STATUS?\r\n"});
    }
}

TEST_F(UsbMedium, ReadsKeepOneTransferInFlight) {
    board_.addReply("PING", "PONG\r\n");
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    char buf[256];
    for (int i = 0; i < 5; ++i) {
        uint32_t len = sizeof buf;
        EXPECT_EQ(usb.Read(buf, &len), 0);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(usb.GetError().GetCode(), kverr::kNothingRead);
    }
    // The write travels behind every earlier request of the handle, so once
    // it is done the board has seen all the reads there were.
    ASSERT_EQ(usb.Write("PING\r\n", 6, nullptr), 1);
    EXPECT_EQ(board_.readsStarted(), 1);
    // The reply completes the read in flight; the call after that collects it.
    EXPECT_EQ(NextDelivery(usb), "PONG\r\n");
    EXPECT_EQ(board_.readsStarted(), 1);
    uint32_t len = sizeof buf;
    EXPECT_EQ(usb.Read(buf, &len), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kverr::kNothingRead);
    ASSERT_EQ(usb.Write("PING\r\n", 6, nullptr), 1);
    EXPECT_EQ(board_.readsStarted(), 2);
}

TEST_F(UsbMedium, ReadsMoveAtMost64BytesPerCall) {
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    const std::string full(64, 'A');
    board_.send(full);
    EXPECT_EQ(NextDelivery(usb), full);

    std::string longer(64, 'B');
    longer += std::string(36, 'C');
    board_.send(longer);
    EXPECT_EQ(NextDelivery(usb), std::string(64, 'B'));
    EXPECT_EQ(NextDelivery(usb), std::string(36, 'C'));

    // A caller's buffer smaller than the delivery is never overrun.
    board_.send("0123456789");
    char small[4] = {'x', 'x', 'x', 'x'};
    uint32_t len = 0;
    for (int i = 0; i < 5000; ++i) {
        len = 3;
        if (usb.Read(small, &len)) break;
        usleep(200);
    }
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::string(small, 4), "012x");
}

TEST_F(UsbMedium, OpenCloseAndPeerName) {
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    EXPECT_EQ(usb.Open(PathParams(path_)), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kverr::kUsbAlreadyOpen);
    char text[32];
    EXPECT_EQ(usb.PeerName(kPeerNameRemote, sizeof text, text), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kverr::kNotSupported);
    EXPECT_EQ(usb.Close(), 1);
    EXPECT_EQ(usb.IsOpen(), 0);
    EXPECT_EQ(usb.Close(), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kverr::kUsbNotOpen);
    // Without a handle, transfers fail as the system fails them.
    EXPECT_EQ(usb.Write("x", 1, nullptr), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 6u);
}

TEST_F(UsbMedium, MissingDeviceFailsTheOpen) {
    USBMedium usb(PathParams(file("no-board")));
    EXPECT_EQ(usb.IsOpen(), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 2u);
}

TEST_F(UsbMedium, SecondOpenFailsInThisProcessAndFromAnother) {
    {
        USBMedium first(PathParams(path_));
        ASSERT_EQ(first.IsOpen(), 1);
        USBMedium second(PathParams(path_));
        EXPECT_EQ(second.IsOpen(), 0);
        EXPECT_EQ(second.GetError().GetCode(), kExt | 32u);  // sharing violation

        // Another process is kept out too.
        const std::string ready = file("ready");
        pid_t pid = kvplat::spawnProcess(kvtest::helperPath(), {"kvhelper", "devopen", path_, ready, "0"});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kvtest::waitForFile(ready), "32\n");
        int status;
        ASSERT_TRUE(kvplat::waitProcess(pid, -1, &status));
    }

    // The board learns of the closed handle asynchronously.
    for (int i = 0; i < 2000 && board_.openHandles() != 0; ++i) usleep(1000);
    ASSERT_EQ(board_.openHandles(), 0u);

    // Another process holds it: the medium cannot open.
    const std::string ready = file("ready2");
    pid_t pid = kvplat::spawnProcess(kvtest::helperPath(), {"kvhelper", "devopen", path_, ready, "30"});
    ASSERT_GT(pid, 0);
    std::string result = kvtest::waitForFile(ready);
    ASSERT_EQ(result, "0\n");
    USBMedium usb(PathParams(path_));
    EXPECT_EQ(usb.IsOpen(), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 32u);
    kvplat::killProcess(pid, SIGKILL);
    int status;
    ASSERT_TRUE(kvplat::waitProcess(pid, -1, &status));
}

TEST_F(UsbMedium, WriteToABoardThatNeverReadsIsCancelled) {
    board_.setMode(SimUsbBoard::Mode::Silent);
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    EXPECT_EQ(usb.Write("STATUS?\r\n", 9, nullptr), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 996u);
    EXPECT_NE(std::strstr(usb.GetError().GetText(), "External Error:2147484644:USBMedium.cpp"), nullptr)
        << usb.GetError().GetText();
    // The transfer was cancelled and its end awaited before the call returned.
    EXPECT_EQ(board_.writesCancelled(), 1);
    EXPECT_TRUE(board_.writes().empty());
}

TEST_F(UsbMedium, StalledPipesFailTransfers) {
    board_.setMode(SimUsbBoard::Mode::Stall);
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    EXPECT_EQ(usb.Write("X\r\n", 3, nullptr), 0);
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 31u);
    char buf[64];
    std::string got = NextDelivery(usb);
    EXPECT_EQ(got, "<error>");
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 31u);
    // The failed read is no longer in flight: the next call starts another.
    board_.setMode(SimUsbBoard::Mode::Echo);
    uint32_t len = sizeof buf;
    usb.Read(buf, &len);
    ASSERT_EQ(usb.Write("Y\r\n", 3, nullptr), 1);
    EXPECT_EQ(board_.readsStarted(), 2);
}

TEST_F(UsbMedium, BoardThatGoesAwayFailsTheReadInFlight) {
    USBMedium usb(PathParams(path_));
    ASSERT_EQ(usb.IsOpen(), 1);
    char buf[64];
    uint32_t len = sizeof buf;
    EXPECT_EQ(usb.Read(buf, &len), 0);
    board_.stop();
    EXPECT_EQ(NextDelivery(usb), "<error>");
    EXPECT_EQ(usb.GetError().GetCode(), kExt | 1167u);
}
