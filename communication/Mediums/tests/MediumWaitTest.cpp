// The receive thread's pause on each medium: it runs its whole time while
// nothing comes, ends early when input comes in the middle of it, ends at
// once on the link's wake descriptor, and after the input was read it runs
// its whole time again (no busy loop on news already taken).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "communication/ExternalInterface/EDIConfig.h"
#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/Mediums/FileMedium.h"
#include "communication/Mediums/IPCMedium.h"
#include "communication/Mediums/SocketMedium.h"
#include "communication/Mediums/USBMedium.h"
#include "communication/Mediums/WindowsSerialPort.h"
#include "communication/NetworkAndTransport/tests/LoopbackPeer.h"
#include "sim/serialpeer/PtyPeer.h"
#include "sim/usbboard/SimUsbBoard.h"
#include "testkit/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kMediumWaitLibrary = std::string(KV_BIN_DIR) + "/libsharehub.so";

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Reads until the text came (the limit only guards against a hung test).
std::string ReadUntil(Medium& m, size_t want) {
    std::string got;
    char buf[4096];
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (got.size() < want && Clock::now() < limit) {
        uint32_t len = sizeof buf;
        if (m.Read(buf, &len)) got.append(buf, len);
        else usleep(1000);
    }
    return got;
}

// The behaviour every medium shares. deliver() makes "ping" arrive.
void ExpectPauses(Medium& m, const std::function<void()>& deliver) {
    // Quiet: the whole time passes (poll time-outs never end early).
    auto start = Clock::now();
    EXPECT_EQ(m.WaitForInput(-1, 60), 0);
    EXPECT_GE(Since(start), 0.055);

    // Input 0.1 s into a 5 s pause ends it long before its end.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        deliver();
    });
    start = Clock::now();
    const int woke = m.WaitForInput(-1, 5000);
    const double waited = Since(start);
    later.join();
    EXPECT_EQ(woke, 1);
    EXPECT_LT(waited, 2.5);
    EXPECT_EQ(ReadUntil(m, 4), "ping");

    // The news was taken: quiet again.
    start = Clock::now();
    EXPECT_EQ(m.WaitForInput(-1, 60), 0);
    EXPECT_GE(Since(start), 0.055);

    // The link's own wake descriptor ends a pause at once.
    const int wake = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    start = Clock::now();
    EXPECT_EQ(m.WaitForInput(wake, 5000), 1);
    EXPECT_LT(Since(start), 2.5);
    close(wake);
}

LinkConfig MediumWaitIpcLink(IPCInterface* binding, const char* address) {
    EDIConfig edi{};
    edi.kind = 7;
    edi.port = 4096;
    edi.address = address;
    LinkConfig config{};
    ErrorInfo error;
    EXPECT_EQ(LinkConfigFromEDI(edi, binding, &config, &error), 1);
    return config;
}

class MediumWaitTest : public kvtest::TempDirTest {};

}  // namespace

TEST_F(MediumWaitTest, Socket) {
    linktest::LoopbackPeer peer;
    MediumParams params{};
    std::snprintf(params.path, sizeof params.path, "%s", peer.connectAddress().c_str());
    SocketMedium m(params);
    ASSERT_EQ(m.GetError().GetCode(), 0u) << m.GetError().GetText();
    ASSERT_TRUE(peer.waitConnected());
    ExpectPauses(m, [&] { peer.sendBytes("ping"); });
}

TEST_F(MediumWaitTest, SerialPort) {
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(3));
    MediumParams params{};
    std::snprintf(params.serial.portName, sizeof params.serial.portName, "COM3:");
    params.serial.portNumber = 3;
    params.serial.baud = 9600;
    params.serial.dataBits = 8;
    params.serial.stopBits = 1;
    params.serial.readIntervalUnits = 1;
    params.serial.readTotalTimeout = 1;
    params.serial.writeTotalTimeout = 1000;
    WindowsSerialPort m(params);
    ASSERT_EQ(m.GetError().GetCode(), 0u) << m.GetError().GetText();
    ExpectPauses(m, [&] { peer.send("ping"); });
}

TEST_F(MediumWaitTest, UsbDevice) {
    kvsim::SimUsbBoard board(kvsim::SimUsbBoard::Mode::Scripted);
    const std::string path = file("board");
    ASSERT_EQ(board.start(path), 0u);
    MediumParams params{};
    std::snprintf(params.path, sizeof params.path, "%s", path.c_str());
    USBMedium m(params);
    ASSERT_EQ(m.GetError().GetCode(), 0u) << m.GetError().GetText();
    // The first poll puts a read in flight; its end is the input.
    char buf[64];
    uint32_t len = sizeof buf;
    ASSERT_EQ(m.Read(buf, &len), 0);
    ExpectPauses(m, [&] { board.send("ping"); });
    board.stop();
}

TEST_F(MediumWaitTest, IpcQueueAndItsOwnerOnlyWakeObject) {
    IPCInterface ipc(kMediumWaitLibrary.c_str(), 1);
    std::string wakePath;
    {
        IPCMedium reader(MediumWaitIpcLink(&ipc, "R:W"));
        IPCMedium writer(MediumWaitIpcLink(&ipc, "W:R"));
        ASSERT_EQ(reader.GetError().GetCode(), 0u) << reader.GetError().GetText();
        ASSERT_EQ(writer.GetError().GetCode(), 0u);
        ExpectPauses(reader, [&] { EXPECT_EQ(writer.Write("ping", 4, nullptr), 1); });

        // The wake object lives beside the queue, for its owner only.
        wakePath = IPCMedium::WakePath("R");
        struct stat st;
        ASSERT_EQ(lstat(wakePath.c_str(), &st), 0) << wakePath;
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());

        // A writer that is no medium (no nudge) is still read by polling.
        ASSERT_EQ(ipc.Send("R", "late", 4), 1);
        EXPECT_EQ(ReadUntil(reader, 4), "late");
    }
    // It goes with the queue.
    struct stat st;
    EXPECT_NE(lstat(wakePath.c_str(), &st), 0);
}

TEST_F(MediumWaitTest, MessageFiles) {
    const std::string folder = dir() + "/";
    auto params = [&](const char* own) {
        MediumParams p{};
        p.file.ownName = own;
        p.file.folder = folder.c_str();
        return p;
    };
    FileMedium reader(params("R:W"));
    FileMedium writer(params("W:R"));
    ExpectPauses(reader, [&] { EXPECT_EQ(writer.Write("ping", 4, nullptr), 1); });
}
