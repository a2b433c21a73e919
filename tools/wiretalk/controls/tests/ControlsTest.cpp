/*
 * Runs both controls end to end. The serial control talks to a pseudo-terminal peer mapped as
 * COM1. The GPIB control uses the library given by KV_GPIB_PATH, with a simulated bus described in
 * a text file written under the test's folder. The tests check three things: writes reach the peer
 * byte for byte, and buffered reads split across calls; an unmapped port fires the error event
 * once; and a Configure with unchanged properties keeps a GPIB device's pending reply.
 */
#include "tools/wiretalk/controls/NiGpib.h"
#include "tools/wiretalk/controls/NiSerial.h"

#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

template <class F>
bool waitFor(F done, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

class NiControls : public kvtest::TempDirTest {};

TEST_F(NiControls, SerialControlOnAMappedPort) {
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    // The peer is mapped as number 1, the same number set as ComPort below.
    ASSERT_TRUE(peer.mapTo(1));
    peer.start();

    kvnictl::NiSerial serial;
    int errors = 0;
    serial.OnError = [&](int, const std::string&) { ++errors; };
    serial.ComPort = 1;
    serial.Configure();
    ASSERT_TRUE(serial.IsOpen());
    EXPECT_EQ(errors, 0);
    serial.WriteByte('A');
    // A raw control byte goes out unchanged; the four-byte expectation shows WriteByte and Write
    // arrive in call order with no translation.
    serial.WriteByte(8);
    serial.Write("\r\n");
    ASSERT_TRUE(waitFor([&] { return peer.received().size() == 4; }));
    EXPECT_EQ(peer.received(), std::string("A\x08\r\n"));

    ASSERT_TRUE(peer.send("x"));
    // BytesAtPort is polled because each call drains the port; the count grows to 1, then to 3
    // once "yz" arrives.
    ASSERT_TRUE(waitFor([&] { return serial.BytesAtPort() == 1; }));
    ASSERT_TRUE(peer.send("yz"));
    ASSERT_TRUE(waitFor([&] { return serial.BytesAtPort() == 3; }));
    // Reads take from the front of the buffer: "xy" leaves "z", and Read(1000) returns only the
    // one byte left.
    EXPECT_EQ(serial.Read(2), "xy");
    EXPECT_EQ(serial.Read(1000), "z");
    serial.ClearInputBuffer();
    EXPECT_EQ(serial.BytesAtPort(), 0);

    // A port that is not mapped fires the error event.
    serial.ComPort = 7;
    // Configure first closes the open COM1 and only then finds that COM7 has no mapping, so the
    // port ends closed with exactly one error.
    serial.Configure();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(errors, 1);
}

TEST_F(NiControls, GpibControlOnTheSimulatedBus) {
    // The variable is set before Configure because that is when the control binds the library.
    setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    std::filesystem::create_directories(dir() + "/.sim/gpib");
    kvtest::writeFile(dir() + "/.sim/gpib/bus.txt",
                      "device 0 1 0\r\n"
                      "reply 0 1 0 *IDN? => KV Research,GPIB-SIM,1\\n\r\n");
    kvnictl::NiGpib gpib;
    gpib.PrimaryAddress = 1;
    gpib.Configure();
    gpib.Clear();
    EXPECT_TRUE(gpib.IsOnline());
    gpib.Write("*IDN?\r");
    EXPECT_EQ(gpib.Read(1000), "KV Research,GPIB-SIM,1\n");
    // The one reply was used up by the first Read, so a second Read gets nothing.
    EXPECT_EQ(gpib.Read(1000), "");

    kvnictl::NiGpib absent;
    // The bus file lists no device at address 9, so after Configure and Clear no listener answers
    // there.
    absent.PrimaryAddress = 9;
    absent.Configure();
    absent.Clear();
    EXPECT_FALSE(absent.IsOnline());
    // Unset so later tests do not bind the simulated library.
    unsetenv("KV_GPIB_LIBRARY");
}

TEST_F(NiControls, GpibConfigureKeepsAnUnchangedDevice) {
    setenv("KV_GPIB_LIBRARY", KV_GPIB_PATH, 1);
    std::filesystem::create_directories(dir() + "/.sim/gpib");
    kvtest::writeFile(dir() + "/.sim/gpib/bus.txt",
                      "device 0 3 0\r\ndevice 0 4 0\r\nreply 0 3 0 *IDN? => KV GPIB,3\\n\r\n");
    kvnictl::NiGpib gpib;
    gpib.PrimaryAddress = 3;
    gpib.Configure();
    gpib.Write("*IDN?");
    // A Configure before the read with nothing changed keeps what the
    // device has to say.
    gpib.Configure();
    EXPECT_EQ(gpib.Read(100), "KV GPIB,3\n");
    gpib.Write("*IDN?");
    // Another address opens that device.
    gpib.PrimaryAddress = 4;
    gpib.Configure();
    // Address 4 has no reply line, so the empty read also shows that the reply of address 3 was
    // not carried over to the new device.
    EXPECT_EQ(gpib.Read(100), "");
    unsetenv("KV_GPIB_LIBRARY");
}
