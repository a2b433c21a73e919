// liblinkcore.so as its callers see it: loaded at run time, bound by name.
#include "linkcore/linkcore.h"

#include "communication/ExternalInterface/LinkConfig.h"
#include "communication/IPC/IPCInterface.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The library is loaded at run time and six of its calls are bound by name, as a caller in another
// language would bind them. ok() is false if the load or any lookup failed.
struct Linkcore {
    void* lib = nullptr;
    decltype(&::openEDI) open = nullptr;
    decltype(&::closeEDI) close = nullptr;
    decltype(&::sendEDI) send = nullptr;
    decltype(&::rcvEDI) rcv = nullptr;
    decltype(&::getErrorCode) code = nullptr;
    decltype(&::getErrorString) text = nullptr;

    Linkcore() {
        // Kept mapped after dlclose: the logger client's state of the
        // library's copy lives for the process, as in any caller.
        lib = dlopen(KV_LINKCORE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib) return;
        open = reinterpret_cast<decltype(open)>(dlsym(lib, "openEDI"));
        close = reinterpret_cast<decltype(close)>(dlsym(lib, "closeEDI"));
        send = reinterpret_cast<decltype(send)>(dlsym(lib, "sendEDI"));
        rcv = reinterpret_cast<decltype(rcv)>(dlsym(lib, "rcvEDI"));
        code = reinterpret_cast<decltype(code)>(dlsym(lib, "getErrorCode"));
        text = reinterpret_cast<decltype(text)>(dlsym(lib, "getErrorString"));
    }
    ~Linkcore() {
        if (lib) dlclose(lib);
    }
    bool ok() const { return lib && open && close && send && rcv && code && text; }
    // One byte less than the buffer is offered and the buffer starts zeroed, so the result stays
    // terminated even when the whole size is written.
    std::string errorText(LinkHandle h) {
        char buf[1024] = {};
        text(h, buf, sizeof buf - 1);
        return buf;
    }
};

// Kind 0 is serial at 9600. All other fields are zero, so the delimiter defaults apply.
LinkcoreConfig Serial(int32_t port = 1) {
    LinkcoreConfig c{};
    c.kind = 0;
    c.port = port;
    return c;
}

}  // namespace

class LinkcoreLibrary : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("KV_APP_DIR", dir().c_str(), 1);  // no logger
        ASSERT_TRUE(lc_.ok()) << dlerror();
        ASSERT_TRUE(peer_.mapTo(1));
    }
    void TearDown() override {
        unsetenv("KV_APP_DIR");
        TempDirTest::TearDown();
    }
    Linkcore lc_;
    kvsim::PtyPeer peer_;
};

// Port 9 is not mapped, so the open fails and handle 0 records the external code 2. Kinds outside
// 0 to 4 then return 0 without replacing that record, so its code stays the same.
TEST_F(LinkcoreLibrary, KindsAboveFourLeaveTheRecordAlone) {
    LinkcoreConfig missing = Serial(9);
    EXPECT_EQ(lc_.open(&missing), 0);
    const int32_t before = lc_.code(0);
    EXPECT_EQ(static_cast<uint32_t>(before), 0x80000002u);
    for (int32_t kind : {5, 6, 7, 8, 9, 10, 11, 12, -1}) {
        LinkcoreConfig c = Serial();
        c.kind = kind;
        EXPECT_EQ(lc_.open(&c), 0) << kind;
        EXPECT_EQ(lc_.code(0), before) << kind;
    }
}

TEST_F(LinkcoreLibrary, BodiesOf2000BytesAtMost) {
    peer_.start();
    LinkcoreConfig c = Serial();
    c.useDelimiter = 1;
    c.delimiter = "\r\n";
    c.delimiterLength = 2;
    c.maxMessage = 4096;
    LinkHandle h = lc_.open(&c);
    ASSERT_NE(h, 0) << lc_.errorText(0);
    const std::string at(2000, 'a'), over(2001, 'b');
    EXPECT_EQ(lc_.send(h, at.data(), 2000, 1), 1);
    // The 2001-byte body is refused before anything is written, so the peer records only the
    // 2000-byte request.
    EXPECT_EQ(lc_.send(h, over.data(), 2001, 1), 0);
    ASSERT_TRUE(peer_.waitForRequests(1));
    EXPECT_EQ(peer_.requests(), std::vector<std::string>{at});

    // A longer line that arrives is not delivered; the next one is.
    ASSERT_TRUE(peer_.send(over + "\r\n" + at + "\r\n"));
    std::string buf(2100, 'Z');
    // The 2001-byte line is dropped and the next is delivered as 2000 bytes. No terminator is
    // copied, so byte 2000 of the buffer is still 'Z'.
    EXPECT_EQ(lc_.rcv(h, buf.data(), static_cast<int32_t>(buf.size()), 1, 10.0f), 2000);
    EXPECT_EQ(buf.substr(0, 2001), at + "Z");
    EXPECT_EQ(lc_.close(h), 1);
}

TEST_F(LinkcoreLibrary, SerialPortsOfTheEarlierRevision) {
    // A raw block sets the line; 14400 baud is refused with the earlier number.
    LinkConfig block{};
    block.format = kFormatDelimited;
    block.mediumKind = kMediumSerial;
    block.medium.serial.baud = 14400;
    block.medium.serial.dataBits = 8;
    block.medium.serial.stopBits = 1;
    block.medium.serial.readIntervalUnits = 1;
    block.medium.serial.readTotalTimeout = 1;
    block.medium.serial.writeTotalTimeout = 1000;
    block.ackTimeout = 2.0;
    block.pollPeriod = 0.001;
    block.sendsPerMessage = 1;
    LinkcoreConfig c = Serial();
    c.useRaw = 1;
    c.raw = &block;
    // The open fails with 0 and leaves the earlier number 1010 under handle 0. Its text carries at
    // least one chained line.
    EXPECT_EQ(lc_.open(&c), 0);
    EXPECT_EQ(lc_.code(0), 1010);
    const std::string text = lc_.errorText(0);
    EXPECT_EQ(text.rfind("Error Code:1010:WindowsSerialPort.cpp ", 0), 0u) << text;
    EXPECT_NE(text.find('\n'), std::string::npos) << text;

    // The parity setting switches only the check: on for 2, off for 1.
    int probe = ::open(peer_.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    block.medium.serial.baud = 19200;
    for (uint8_t parity : {2, 1}) {
        block.medium.serial.parity = parity;
        LinkHandle h = lc_.open(&c);
        ASSERT_NE(h, 0) << lc_.errorText(0);
        termios t{};
        ASSERT_EQ(tcgetattr(probe, &t), 0);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, parity == 2);
        // The raw block's 19200 baud reaches the line unchanged.
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
        EXPECT_EQ(lc_.close(h), 1);
    }
    ::close(probe);
}

TEST_F(LinkcoreLibrary, SendAndReceiveWriteNoLogLines) {
    // A logger is there (the test holds its queue), and the earlier revision
    // has no flag file for verbose lines: still nothing but the connection
    // notices is logged.
    const std::string library = std::string(KV_BIN_DIR) + "/libsharehub.so";
    std::filesystem::create_directories(file("utils"));
    std::filesystem::create_symlink(library, file("utils/libsharehub.so"));
    IPCInterface drain(library.c_str(), 1);
    ASSERT_EQ(drain.Create("Logger", 1 << 20), 1);

    // The reply is 19 bytes. rcv returns 17, the bytes before CR LF.
    peer_.addReply("*IDN?", "KV Research,SIM-1\r\n");
    peer_.start();
    LinkcoreConfig c = Serial();
    LinkHandle h = lc_.open(&c);
    ASSERT_NE(h, 0) << lc_.errorText(0);
    EXPECT_EQ(lc_.send(h, "*IDN?", 5, 1), 1);
    char buf[64];
    EXPECT_EQ(lc_.rcv(h, buf, sizeof buf, 1, 10.0f), 17);
    EXPECT_EQ(lc_.close(h), 1);

    std::string bytes(1 << 20, '\0');
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // The queue is read after close. The connection notice shows the logger was reached, yet
    // neither payload appears and neither word SEND nor RCV does.
    ASSERT_EQ(drain.Receive("Logger", bytes.data(), &n, kShareReceiveAll, nullptr, 0, nullptr, 0), 1);
    bytes.resize(n);
    EXPECT_NE(bytes.find("Connection Established: "), std::string::npos);  // the logger was reached
    EXPECT_EQ(bytes.find("*IDN?"), std::string::npos);
    EXPECT_EQ(bytes.find("KV Research"), std::string::npos);
    EXPECT_EQ(bytes.find("SEND"), std::string::npos);
    EXPECT_EQ(bytes.find("RCV"), std::string::npos);
}
