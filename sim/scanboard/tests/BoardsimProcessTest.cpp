// boardsim as a process on the test's own device registry: the scan-command
// processor reaches it on the simulated USB bus and on its pseudo-terminal,
// its control file switches faults, and SIGTERM stops it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"
#include "platform/DeviceRegistry.h"
#include "platform/Process.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

using namespace scanproc;

namespace {

class BoardsimProcess : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        if (pid_ > 0) {
            kvplat::killProcess(pid_, SIGKILL);
            kvplat::waitProcess(pid_, 10000, nullptr);
        }
        resetRunState();
        kvtest::TempDirTest::TearDown();
    }
    uint32_t run(ScanCommandProcessor& p, const char* command) {
        return p.KV_Scan_Command_Proc(command, buffer_, sizeof buffer_) & 0xFFFF;
    }
    int32_t intAt(size_t i) const {
        int32_t v;
        std::memcpy(&v, buffer_ + i * 4, 4);
        return v;
    }
    pid_t pid_ = -1;
    alignas(4) char buffer_[kResultBufferSize];
};

TEST_F(BoardsimProcess, ServesUsbAndSerialAndStopsOnSigterm) {
    const std::string ready = file("ready"), control = file("faults");
    kvtest::writeFile(control, "");
    pid_ = kvplat::spawnProcess(std::string(KV_BIN_DIR) + "/boardsim",
                                {"boardsim", "--personality", "4200", "--usb", "0", "--com", "7", "--time-scale",
                                 "0.001", "--control", control, "--ready", ready});
    ASSERT_GT(pid_, 0);
    const std::string text = kvtest::waitForFile(ready);
    ASSERT_NE(text.find("usb "), std::string::npos) << text;
    ASSERT_NE(text.find("com /dev/"), std::string::npos) << text;
    std::string path;
    ASSERT_EQ(kvplat::findDeviceInterface(kvsim::kScanBoardClass, 0, &path, nullptr), 0);

    {
        ScanCommandProcessor usb;
        ASSERT_EQ(usb.openLink(4, 0), kNoError);
        EXPECT_EQ(run(usb, "*IDN?;"), 0x4200u);
        EXPECT_STREQ(buffer_, "KV Research, QPX-7340, 00012345, 1.10 : 2.05\r\n");
        EXPECT_EQ(run(usb, "INIT;"), kAccepted);
        EXPECT_EQ(run(usb, "PING;"), kInitComplete);
        EXPECT_EQ(run(usb, "SCAN;"), kAccepted);
        EXPECT_EQ(run(usb, "DATA?:WELLS;"), kNoError);
        EXPECT_EQ(intAt(0), 200);  // no plate model: background
        EXPECT_EQ(intAt(6), -1);   // the Petilux board lists columns 1-6

        // The control file opens the lid; the board re-reads it when it changes.
        kvtest::writeFile(control, "lid open\n");
        bool open = false;
        for (int i = 0; i < 200 && !open; ++i) {
            open = run(usb, "PARAMETERS:LID_OPEN?;") == kLidOpen;
            if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(open);
        EXPECT_EQ(run(usb, "CLOSE;"), kPortOk);
    }
    {
        ScanCommandProcessor serial;
        ASSERT_EQ(serial.openLink(1, 7), kNoError);
        EXPECT_EQ(run(serial, "INIT;"), kAccepted);
        EXPECT_EQ(run(serial, "PING;"), kInitComplete);
        EXPECT_EQ(intAt(0), 1);  // the lid is still open
        EXPECT_EQ(run(serial, "PARAMETERS:VERSION?;"), kNoError);
        EXPECT_STREQ(buffer_, "1.10 : 2.05");
    }

    ASSERT_TRUE(kvplat::killProcess(pid_, SIGTERM));
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid_, 20000, &status));
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Its device and its COM port are gone with it.
    EXPECT_EQ(kvplat::findDeviceInterface(kvsim::kScanBoardClass, 0, &path, nullptr), kvplat::kDeviceNoMoreItems);
    EXPECT_EQ(kvplat::comPortDevice("COM7"), "");
}

}  // namespace
