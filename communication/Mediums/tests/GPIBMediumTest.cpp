/*
 * Tests the GPIB medium against a simulated bus that is described in a text file under the
 * temporary directory. The fixture defines devices at primary addresses 5, 6 and 7 on board 0 with
 * scripted replies, and clears KV_GPIB_LIBRARY before and after each test. The tests check four
 * things: answers getting a carriage return before their first line feed, reads that come in
 * pieces and keep a terminator byte, the error codes for silence, absent listeners, failed writes
 * and missing libraries, and closing and reopening. They also check the library handle shared by
 * all media and counted per medium, and how a read waits out its time-out.
 */
#include "communication/Mediums/GPIBMedium.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Board defaults to 0 and the secondary address is 0. Timeout code 8 is the short time-out that
// the timing test measures. Every field not named here is value-initialised by the braces.
MediumParams GpibAt(int pad, int board = 0) {
    MediumParams m{};
    m.gpib.board = board;
    m.gpib.primaryAddress = pad;
    m.gpib.secondaryAddress = 0;
    m.gpib.timeoutCode = 8;
    m.gpib.endOfTransmission = 1;
    m.gpib.endOfString = 0;
    return m;
}

// The buffer is prefilled with 0xAA so that bytes the read did not set cannot pass for a reply. A
// failed read returns its error code in angle brackets, for example "<1000>", so a single string
// comparison checks either the data or the code.
std::string ReadOnce(GPIBMedium& g, uint32_t size = 256) {
    std::string buf(size, '\xAA');
    uint32_t len = size;
    if (!g.Read(buf.data(), &len)) return "<" + std::to_string(g.GetError().GetCode()) + ">";
    return buf.substr(0, len);
}

}  // namespace

class GpibMedium : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        unsetenv("KV_GPIB_LIBRARY");  // our stand-in beside the test program
        std::filesystem::create_directories(dir() + "/.sim/gpib");
        // Device and reply lines give board, primary and secondary address in the same order
        // GpibAt takes them. Address 6 never answers, address 7 fails writes, and address 9 has no
        // device at all. The doubled backslashes put literal \n and \r escapes into the file.
        kvtest::writeFile(dir() + "/.sim/gpib/bus.txt",
                          "# a small bus\r\n"
                          "device 0 5 0\r\n"
                          "reply 0 5 0 *IDN? => KV Research,GPIB-SIM,1\\n\r\n"
                          "reply 0 5 0 OK? => OK\\n\r\n"
                          "reply 0 5 0 OKCR? => OK\\r\\n\r\n"
                          "reply 0 5 0 LEAD? => \\nX\r\n"
                          "reply 0 5 0 TWO? => A\\nB\\n\r\n"
                          "reply 0 5 0 LONG? => 0123456789\\n\r\n"
                          "device 0 6 0 silent\r\n"
                          "device 0 7 0 fail-write\r\n");
    }
    void TearDown() override {
        unsetenv("KV_GPIB_LIBRARY");
        TempDirTest::TearDown();
    }
};

TEST_F(GpibMedium, AnswersCarryACarriageReturnBeforeTheLineFeed) {
    GPIBMedium g(GpibAt(5));
    ASSERT_EQ(g.IsOpen(), 1) << g.GetError().GetText();
    EXPECT_EQ(g.GetError().GetCode(), 0u);

    struct Case {
        const char* command;
        std::string delivered;
    };
    // Worked case: "OK?" is answered by "OK\n", which is delivered as "OK\r\n", length 4. For
    // "TWO?" only the first of the two line feeds gains a carriage return.
    const Case cases[] = {
        {"*IDN?\n", "KV Research,GPIB-SIM,1\r\n"},
        {"OK?\n", "OK\r\n"},      // two letters and LF: length 4
        {"OKCR?\n", "OK\r\n"},    // already CR LF: unchanged
        {"LEAD?\n", "\r\nX"},     // a line feed in front
        {"TWO?\n", "A\r\nB\n"},   // only the first line feed
    };
    for (const Case& c : cases) {
        ASSERT_EQ(g.Write(c.command, static_cast<uint32_t>(std::strlen(c.command)), nullptr), 1) << c.command;
        EXPECT_EQ(ReadOnce(g), c.delivered) << c.command;
    }
}

TEST_F(GpibMedium, ReadsStayTerminatedAndComeInPieces) {
    GPIBMedium g(GpibAt(5));
    ASSERT_EQ(g.IsOpen(), 1);
    ASSERT_EQ(g.Write("LONG?\n", 6, nullptr), 1);
    // A buffer of 6 takes at most 5 bytes, so its text stays terminated.
    char buf[6];
    uint32_t len = sizeof buf;
    // Ten digits and a line feed are pending. Five digits are delivered plus a terminator, leaving
    // "56789\n" for the next reads.
    ASSERT_EQ(g.Read(buf, &len), 1);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ(buf, "01234");
    len = sizeof buf;
    ASSERT_EQ(g.Read(buf, &len), 1);
    EXPECT_STREQ(buf, "56789");
    // The line feed alone gets its carriage return, filling the buffer's last byte.
    char two[2];
    len = sizeof two;
    ASSERT_EQ(g.Read(two, &len), 1);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(std::string(two, 2), "\r\n");
    // The reply is used up, so the next read reports code 1000.
    EXPECT_EQ(ReadOnce(g), "<1000>");
}

TEST_F(GpibMedium, NothingToReadIs1000) {
    // The write to the silent device succeeds, but the read then finds nothing and reports 1000.
    GPIBMedium g(GpibAt(6));
    ASSERT_EQ(g.IsOpen(), 1);
    ASSERT_EQ(g.Write("*IDN?\n", 6, nullptr), 1);
    EXPECT_EQ(ReadOnce(g), "<1000>");
}

TEST_F(GpibMedium, NoListenerAtTheAddress) {
    // There is no device at address 9 and no board 7, so both media fail to open with
    // kGpibNotListening.
    GPIBMedium g(GpibAt(9));
    EXPECT_EQ(g.IsOpen(), 0);
    EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibNotListening);
    GPIBMedium noBoard(GpibAt(5, 7));
    EXPECT_EQ(noBoard.IsOpen(), 0);
    EXPECT_EQ(noBoard.GetError().GetCode(), kverr::kGpibNotListening);
    // Without a descriptor reads and writes are refused.
    EXPECT_EQ(g.Write("x", 1, nullptr), 0);
    EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibNotOpen);
    EXPECT_EQ(ReadOnce(g), "<1069>");
}

TEST_F(GpibMedium, AFailedWriteRecordsTheStatusWord) {
    GPIBMedium g(GpibAt(7));
    ASSERT_EQ(g.IsOpen(), 1);
    EXPECT_EQ(g.Write("*IDN?\n", 6, nullptr), 0);
    // Device 7 refuses writes. The recorded code is the status word 0x8000 tagged with
    // kExternalBit.
    EXPECT_EQ(g.GetError().GetCode(), ErrorInfo::kExternalBit | 0x8000u);
}

TEST_F(GpibMedium, CloseTakesTheDeviceOffline) {
    GPIBMedium g(GpibAt(5));
    ASSERT_EQ(g.IsOpen(), 1);
    EXPECT_EQ(g.Close(), 1);
    EXPECT_EQ(g.IsOpen(), 0);
    // Closing an already closed medium still returns 1.
    EXPECT_EQ(g.Close(), 1);
    EXPECT_EQ(g.Write("OK?\n", 4, nullptr), 0);
    EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibNotOpen);
    char text[16];
    EXPECT_EQ(g.PeerName(kPeerNameRemote, sizeof text, text), 0);
    EXPECT_EQ(g.GetError().GetCode(), kverr::kNotSupported);
    // Open again on the same medium.
    EXPECT_EQ(g.Open(GpibAt(5)), 1);
    ASSERT_EQ(g.Write("OK?\n", 4, nullptr), 1);
    EXPECT_EQ(ReadOnce(g), "OK\r\n");
}

// The reference count and handle are static and shared by every GPIBMedium. The test assumes no
// other medium is alive when it starts.
TEST_F(GpibMedium, MediumsShareOneLoadedLibrary) {
    EXPECT_EQ(GPIBMedium::LibraryReferences(), 0);
    {
        GPIBMedium a(GpibAt(5));
        void* handle = GPIBMedium::LibraryHandle();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(GPIBMedium::LibraryReferences(), 1);
        {
            GPIBMedium b(GpibAt(6));
            EXPECT_EQ(GPIBMedium::LibraryReferences(), 2);
            EXPECT_EQ(GPIBMedium::LibraryHandle(), handle);
            // A medium that found no listener still holds its reference.
            GPIBMedium c(GpibAt(9));
            EXPECT_EQ(GPIBMedium::LibraryReferences(), 3);
        }
        EXPECT_EQ(GPIBMedium::LibraryReferences(), 1);
        EXPECT_EQ(GPIBMedium::LibraryHandle(), handle);
    }
    EXPECT_EQ(GPIBMedium::LibraryReferences(), 0);
    EXPECT_EQ(GPIBMedium::LibraryHandle(), nullptr);
}

// A library that cannot be loaded fails both the constructor and a later Open with kGpibLibrary,
// and leaves no reference behind.
TEST_F(GpibMedium, MissingLibraryOrEntryPointIs1070AndIsTriedAgain) {
    setenv("KV_GPIB_LIBRARY", file("no-such-gpib.so").c_str(), 1);
    {
        GPIBMedium g(GpibAt(5));
        EXPECT_EQ(g.IsOpen(), 0);
        EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibLibrary);
        EXPECT_EQ(g.Open(GpibAt(5)), 0);
        EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibLibrary);
        EXPECT_EQ(GPIBMedium::LibraryReferences(), 0);
        EXPECT_EQ(g.Write("x", 1, nullptr), 0);
        EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibNotOpen);
    }
    // A library without every entry point is refused as well (and let go).
    setenv("KV_GPIB_LIBRARY", "libgpib32_partial.so", 1);
    {
        GPIBMedium g(GpibAt(5));
        EXPECT_EQ(g.GetError().GetCode(), kverr::kGpibLibrary);
        EXPECT_EQ(GPIBMedium::LibraryHandle(), nullptr);
    }
    // Once the library is there, the next link loads it.
    unsetenv("KV_GPIB_LIBRARY");
    // The earlier failed loads were not remembered, so this medium loads the library and opens.
    GPIBMedium g(GpibAt(5));
    EXPECT_EQ(g.IsOpen(), 1) << g.GetError().GetText();
}

// A read with nothing to say waits out the device's time-out, as on a real
// bus (code 8: 30 ms), and a write from another thread ends it early.
TEST_F(GpibMedium, AReadWaitsOutTheTimeOutUnlessTheDeviceGetsSomethingToSay) {
    using Clock = std::chrono::steady_clock;
    {
        GPIBMedium g(GpibAt(5));
        ASSERT_EQ(g.IsOpen(), 1);
        const auto start = Clock::now();
        EXPECT_EQ(ReadOnce(g), "<1000>");
        // The bound is a little under the 30 ms time-out to allow for clock granularity.
        EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.029);
    }
    MediumParams slow = GpibAt(5);
    slow.gpib.timeoutCode = 13;  // 10 s
    GPIBMedium g(slow);
    ASSERT_EQ(g.IsOpen(), 1);
    // The write comes from a second thread while the main thread is inside Read on the same
    // medium. The answer arriving well under 5 s shows that the write ends the 10 s wait.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(g.Write("OK?\n", 4, nullptr), 1);
    });
    const auto start = Clock::now();
    EXPECT_EQ(ReadOnce(g), "OK\r\n");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    writer.join();
}
