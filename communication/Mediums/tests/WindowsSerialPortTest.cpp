/*
 * Tests the WindowsSerialPort medium against a pseudo-terminal peer that the fixture maps to port
 * 1, so `SerialParamsFor(1)` reaches it and any other port number does not. Each test builds its
 * parameters from one 9600-baud, 8-data-bit, no-parity, no-flow baseline and changes single
 * fields. The medium's choices are checked in two ways: through `AppliedSettings()` and
 * `AppliedTimeouts()`, and through the terminal flags read from a probe descriptor that the
 * fixture opens before the medium takes the device exclusively. Several tests switch the library
 * revision to compare the two behaviours, and `TearDown` always puts it back to the current one.
 */
#include "communication/Mediums/WindowsSerialPort.h"

#include "communication/utilities/LibraryRevision.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The port number gives both the name and the number, so port 1 yields "COM1:" and 1. A read total
// time-out of 1 keeps each poll of an idle line short.
MediumParams SerialParamsFor(int port, int32_t baud = 9600) {
    MediumParams m{};
    std::snprintf(m.serial.portName, sizeof m.serial.portName, "COM%d:", port);
    m.serial.portNumber = static_cast<uint8_t>(port);
    m.serial.baud = baud;
    m.serial.dataBits = 8;
    m.serial.flow = 0;
    m.serial.parity = 0;
    m.serial.stopBits = 1;
    m.serial.readIntervalUnits = 1;
    m.serial.readTotalTimeout = 1;
    m.serial.writeTotalTimeout = 1000;
    return m;
}

// Polls the medium as the receive thread does until `want` bytes came or
// the polls are used up (each poll waits at most the read total time-out).
// Reads until `want` bytes came or the peer has had ten seconds to send
// them: a loaded machine may take a while to schedule the peer's thread.
std::string WindowsSerialPortReadUntil(WindowsSerialPort& port, size_t want) {
    std::string got;
    char buf[256];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < limit) {
        uint32_t len = sizeof buf;
        // A failed read only sleeps. Errors and empty reads are treated alike, so a broken port
        // shows up as a short result once the ten seconds have passed.
        if (port.Read(buf, &len)) got.append(buf, len);
        else usleep(500);
    }
    return got;
}

}  // namespace

class SerialPortMedium : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The peer must be running and mapped before the probe opens its device path. Port 7 stays
        // unmapped, which `UnmappedPortIsAnExternalFileNotFound` relies on.
        ASSERT_TRUE(peer_.ok());
        ASSERT_TRUE(peer_.mapTo(1));
        // A second handle on the device, opened before the medium makes it
        // exclusive, to read back what the medium set.
        probe_ = ::open(peer_.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(probe_, 0);
    }
    void TearDown() override {
        peer_.stop();
        if (probe_ >= 0) ::close(probe_);
        // Several tests switch the revision. Resetting it here keeps that choice from reaching the
        // next test.
        SetLibraryRevision(LibraryRevision::Current);
        TempDirTest::TearDown();
    }
    // Reads the terminal flags through the probe descriptor, not through the medium. EXPECT is
    // used rather than ASSERT so that a failed call still returns a zeroed struct.
    termios LineSettings() {
        termios t{};
        EXPECT_EQ(tcgetattr(probe_, &t), 0);
        return t;
    }

    kvsim::PtyPeer peer_;
    int probe_ = -1;
};

TEST_F(SerialPortMedium, CarriesADialogueWithAScriptedPeer) {
    // Replies are registered before `start()`, so they are in place before any request can arrive.
    peer_.addReply("*IDN?", "KV Research,SIM-1,0001\r\n");
    peer_.addReply("STATUS?", "IDLE\r\n");
    peer_.start();

    WindowsSerialPort port(SerialParamsFor(1));
    ASSERT_EQ(port.GetError().GetCode(), 0u) << port.GetError().GetText();
    ASSERT_EQ(port.IsOpen(), 1);

    ASSERT_EQ(port.Write("*IDN?\r\n", 7, nullptr), 1);
    // 24 is the byte count of the reply: 22 characters of text plus CR and LF.
    EXPECT_EQ(WindowsSerialPortReadUntil(port, 24), "KV Research,SIM-1,0001\r\n");
    // The third Write argument is non-null here, yet the peer still sees the same request text, as
    // the `requests()` check below shows.
    ASSERT_EQ(port.Write("STATUS?\r\n", 9, "ignored"), 1);
    EXPECT_EQ(WindowsSerialPortReadUntil(port, 6), "IDLE\r\n");
    // The peer records each request without its CR/LF ending.
    EXPECT_EQ(peer_.requests(), (std::vector<std::string>{"*IDN?", "STATUS?"}));

    // Bytes pass unchanged in both directions: no echo, no CR/LF translation,
    // no flow-control characters taken out with flow control 0.
    const std::string binary("\x00\r\n\x11\x13\x7f\xff", 7);
    ASSERT_TRUE(peer_.send(binary));
    EXPECT_EQ(WindowsSerialPortReadUntil(port, binary.size()), binary);

    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(port.IsOpen(), 0);
}

TEST_F(SerialPortMedium, AppliesLineSettingsAndTimeOuts) {
    MediumParams m = SerialParamsFor(1, 57600);
    m.serial.dataBits = 7;
    m.serial.parity = 1;
    m.serial.stopBits = 2;
    m.serial.readIntervalUnits = 3;
    m.serial.readTotalTimeout = 25;
    m.serial.writeTotalTimeout = 40;
    WindowsSerialPort port(m);
    ASSERT_EQ(port.IsOpen(), 1) << port.GetError().GetText();

    // A pseudo-terminal keeps 8 data bits and no parity in its own control
    // flags whatever is set; the rest of the line settings it shows.
    termios t = LineSettings();
    // Only the speed is compared on the terminal. Data bits and parity are checked through
    // `AppliedSettings`, because the pseudo-terminal keeps its own values for them.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(port.AppliedSettings().dataBits, 7);
    EXPECT_EQ(port.AppliedSettings().parity, kvplat::SerialParity::Even);
    // The parity check is on for parity 1 even though the terminal shows no parity bits.
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));

    // The total time-outs carry the configured 25 and 40 unchanged, with zero multipliers. The
    // interval of 310 is the medium's conversion of 3 units.
    EXPECT_EQ(port.AppliedTimeouts().readInterval, 310u);
    EXPECT_EQ(port.AppliedTimeouts().readTotalConstant, 25u);
    EXPECT_EQ(port.AppliedTimeouts().readTotalMultiplier, 0u);
    EXPECT_EQ(port.AppliedTimeouts().writeTotalConstant, 40u);
    EXPECT_EQ(port.AppliedTimeouts().writeTotalMultiplier, 0u);
    // The current revision raises DTR and RTS and leaves abortOnError off.
    // `EarlierRevisionStopsOnALineErrorUntilCleared` shows the other case.
    EXPECT_TRUE(port.AppliedSettings().dtr);
    EXPECT_TRUE(port.AppliedSettings().rts);
    EXPECT_FALSE(port.AppliedSettings().abortOnError);
}

TEST_F(SerialPortMedium, OddParityAndSoftwareFlowControl) {
    MediumParams m = SerialParamsFor(1, 19200);
    // Parity 2 selects odd, and flow 2 turns on both directions of software flow.
    m.serial.parity = 2;
    m.serial.flow = 2;
    WindowsSerialPort port(m);
    ASSERT_EQ(port.IsOpen(), 1) << port.GetError().GetText();
    termios t = LineSettings();
    EXPECT_EQ(port.AppliedSettings().parity, kvplat::SerialParity::Odd);
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    // 17 and 19 are the ASCII DC1 and DC3 codes used as XON and XOFF.
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
}

TEST_F(SerialPortMedium, AcceptsEveryListedRateIncluding14400) {
    // 14400 is among the listed rates for the current revision only; `EarlierRevisionRefuses14400`
    // checks the refusal.
    for (int32_t baud : {4800, 9600, 14400, 19200, 38400, 57600, 115200}) {
        WindowsSerialPort port(SerialParamsFor(1, baud));
        EXPECT_EQ(port.IsOpen(), 1) << baud << ": " << port.GetError().GetText();
        EXPECT_EQ(port.GetError().GetCode(), 0u) << baud;
        EXPECT_EQ(port.AppliedSettings().baud, static_cast<uint32_t>(baud));
    }
}

TEST_F(SerialPortMedium, RefusesSettingsOutsideTheTableAndLeavesThePortClosed) {
    struct Case {
        const char* what;
        void (*change)(SerialParams&);
        uint32_t code;
    };
    // Each case changes one field of the baseline. The rejected values sit just outside the
    // accepted ranges: baud 2400 and 28800, data bits 4 and 9, parity 3, stop bits 0 and 3, flow
    // 3.
    const Case cases[] = {
        {"baud 28800", [](SerialParams& s) { s.baud = 28800; }, kverr::kSerialBaud},
        {"baud 2400", [](SerialParams& s) { s.baud = 2400; }, kverr::kSerialBaud},
        {"data bits 4", [](SerialParams& s) { s.dataBits = 4; }, kverr::kSerialDataBits},
        {"data bits 9", [](SerialParams& s) { s.dataBits = 9; }, kverr::kSerialDataBits},
        {"parity 3", [](SerialParams& s) { s.parity = 3; }, kverr::kSerialParity},
        {"stop bits 0", [](SerialParams& s) { s.stopBits = 0; }, kverr::kSerialStopBits},
        {"stop bits 3", [](SerialParams& s) { s.stopBits = 3; }, kverr::kSerialStopBits},
        {"flow 3", [](SerialParams& s) { s.flow = 3; }, kverr::kSerialFlow},
    };
    for (const auto& c : cases) {
        MediumParams m = SerialParamsFor(1);
        c.change(m.serial);
        WindowsSerialPort port(m);
        EXPECT_EQ(port.GetError().GetCode(), c.code) << c.what;
        EXPECT_EQ(port.IsOpen(), 0) << c.what;
    }
    // The refused opens let the port go again.
    WindowsSerialPort port(SerialParamsFor(1));
    EXPECT_EQ(port.IsOpen(), 1) << port.GetError().GetText();
}

TEST_F(SerialPortMedium, QuietLineTimesOutWithNothingRead) {
    MediumParams m = SerialParamsFor(1);
    // With a 30 total time-out, the read on a silent line returns after waiting. It reports
    // `kNothingRead` with a length of 0 rather than an external error.
    m.serial.readTotalTimeout = 30;
    WindowsSerialPort port(m);
    ASSERT_EQ(port.IsOpen(), 1);
    char buf[64];
    uint32_t len = sizeof buf;
    EXPECT_EQ(port.Read(buf, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(port.GetError().GetCode(), kverr::kNothingRead);
}

TEST_F(SerialPortMedium, ReadEndsAtTheIntervalAfterTheFirstBytes) {
    // No total limit: the read waits for the first byte, then ends once the
    // line stays quiet for the interval, with a buffer far from full.
    MediumParams m = SerialParamsFor(1);
    m.serial.readIntervalUnits = 0;  // 10 ms
    m.serial.readTotalTimeout = 0;
    WindowsSerialPort port(m);
    ASSERT_EQ(port.IsOpen(), 1);
    ASSERT_TRUE(peer_.send("OK\r\n"));
    char buf[256];
    uint32_t len = sizeof buf;
    // One Read call returns all four bytes even though the buffer holds 256.
    ASSERT_EQ(port.Read(buf, &len), 1);
    EXPECT_EQ(std::string(buf, len), "OK\r\n");
}

TEST_F(SerialPortMedium, OpenIsExclusive) {
    WindowsSerialPort first(SerialParamsFor(1));
    ASSERT_EQ(first.IsOpen(), 1);
    // A second Open on an open object fails with `kSerialAlreadyOpen` and leaves the first handle
    // working.
    EXPECT_EQ(first.Open(SerialParamsFor(1)), 0);
    EXPECT_EQ(first.GetError().GetCode(), kverr::kSerialAlreadyOpen);
    EXPECT_EQ(first.IsOpen(), 1);

    WindowsSerialPort second(SerialParamsFor(1));
    EXPECT_EQ(second.IsOpen(), 0);
    EXPECT_EQ(second.GetError().GetCode(), ErrorInfo::kExternalBit | 5u);  // access denied

    ASSERT_EQ(first.Close(), 1);
    // The same object that failed to open can open once the holder closes.
    EXPECT_EQ(second.Open(SerialParamsFor(1)), 1) << second.GetError().GetText();
}

TEST_F(SerialPortMedium, UnmappedPortIsAnExternalFileNotFound) {
    WindowsSerialPort port(SerialParamsFor(7));
    EXPECT_EQ(port.IsOpen(), 0);
    EXPECT_EQ(port.GetError().GetCode(), ErrorInfo::kExternalBit | 2u);
    // The error text holds the external code and the unit that raised it.
    EXPECT_NE(std::strstr(port.GetError().GetText(), "External Error:2147483650:WindowsSerialPort.cpp"), nullptr)
        << port.GetError().GetText();
}

TEST_F(SerialPortMedium, CallsWithoutAPortReport1014) {
    WindowsSerialPort port(SerialParamsFor(1));
    ASSERT_EQ(port.Close(), 1);
    // With no port, Close, Write and Read each fail with `kSerialNotOpen`.
    EXPECT_EQ(port.Close(), 0);
    EXPECT_EQ(port.GetError().GetCode(), kverr::kSerialNotOpen);
    EXPECT_EQ(port.Write("x", 1, nullptr), 0);
    EXPECT_EQ(port.GetError().GetCode(), kverr::kSerialNotOpen);
    char buf[8];
    uint32_t len = sizeof buf;
    EXPECT_EQ(port.Read(buf, &len), 0);
    EXPECT_EQ(port.GetError().GetCode(), kverr::kSerialNotOpen);
    // PeerName still succeeds without a port, unlike the USB medium, which reports
    // `kNotSupported`.
    EXPECT_EQ(port.PeerName(kPeerNameRemote, sizeof buf, buf), 1);
}

TEST_F(SerialPortMedium, EarlierRevisionRefuses14400) {
    SetLibraryRevision(LibraryRevision::Earlier);
    WindowsSerialPort port(SerialParamsFor(1, 14400));
    EXPECT_EQ(port.IsOpen(), 0);
    EXPECT_EQ(port.GetError().GetCode(), kverr::kSerialBaud);
    // The refused 14400 open leaves the device free, so 19200 opens at once.
    WindowsSerialPort other(SerialParamsFor(1, 19200));
    EXPECT_EQ(other.IsOpen(), 1);
}

TEST_F(SerialPortMedium, EarlierRevisionParitySwitchesOnlyTheCheck) {
    // The current revision sets the scheme the setting names; the earlier one
    // keeps the scheme the port had (none, on a fresh pseudo-terminal) and
    // only switches the check: 0 and 1 off, 2 on.
    struct Case {
        uint8_t parity;
        kvplat::SerialParity scheme;
        bool check;
    };
    const Case current[] = {{0, kvplat::SerialParity::None, false},
                            {1, kvplat::SerialParity::Even, true},
                            {2, kvplat::SerialParity::Odd, true}};
    const Case earlier[] = {{0, kvplat::SerialParity::None, false},
                            {1, kvplat::SerialParity::None, false},
                            {2, kvplat::SerialParity::None, true}};
    for (auto revision : {LibraryRevision::Current, LibraryRevision::Earlier}) {
        SetLibraryRevision(revision);
        const Case* cases = revision == LibraryRevision::Current ? current : earlier;
        for (int i = 0; i < 3; ++i) {
            MediumParams m = SerialParamsFor(1);
            m.serial.parity = cases[i].parity;
            WindowsSerialPort port(m);
            ASSERT_EQ(port.IsOpen(), 1) << port.GetError().GetText();
            EXPECT_EQ(port.AppliedSettings().parity, cases[i].scheme) << int(revision) << "/" << i;
            EXPECT_EQ(port.AppliedSettings().parityCheck, cases[i].check) << int(revision) << "/" << i;
            // In both revisions the terminal's INPCK flag follows the check flag, not the scheme.
            EXPECT_EQ((LineSettings().c_iflag & INPCK) != 0, cases[i].check) << int(revision) << "/" << i;
        }
        MediumParams m = SerialParamsFor(1);
        m.serial.parity = 3;
        WindowsSerialPort port(m);
        // Both revisions refuse parity 3.
        EXPECT_EQ(port.GetError().GetCode(), kverr::kSerialParity);
    }
}

TEST_F(SerialPortMedium, EarlierRevisionStopsOnALineErrorUntilCleared) {
    SetLibraryRevision(LibraryRevision::Earlier);
    WindowsSerialPort port(SerialParamsFor(1));
    ASSERT_EQ(port.IsOpen(), 1);
    EXPECT_TRUE(port.AppliedSettings().abortOnError);
    ASSERT_EQ(port.Write("A\r\n", 3, nullptr), 1);

    // Under the earlier revision, abortOnError is on. Once a line error is noted, Write and Read
    // both fail with the same external code until `clearErrors()`.
    port.Port()->noteLineError();  // a framing error, say
    EXPECT_EQ(port.Write("B\r\n", 3, nullptr), 0);
    EXPECT_EQ(port.GetError().GetCode(), ErrorInfo::kExternalBit | 995u);
    ASSERT_TRUE(peer_.send("late\r\n"));
    char buf[16];
    uint32_t len = sizeof buf;
    EXPECT_EQ(port.Read(buf, &len), 0);
    EXPECT_EQ(port.GetError().GetCode(), ErrorInfo::kExternalBit | 995u);

    port.Port()->clearErrors();
    // Bytes that arrived while the port was stopped are kept and delivered after clearing.
    EXPECT_EQ(WindowsSerialPortReadUntil(port, 6), "late\r\n");
    EXPECT_EQ(port.Write("C\r\n", 3, nullptr), 1);
}

TEST_F(SerialPortMedium, CurrentRevisionIgnoresLineErrors) {
    WindowsSerialPort port(SerialParamsFor(1));
    ASSERT_EQ(port.IsOpen(), 1);
    // With abortOnError off in the current revision, a noted line error does not stop the next
    // Write.
    port.Port()->noteLineError();
    EXPECT_EQ(port.Write("A\r\n", 3, nullptr), 1);
}
