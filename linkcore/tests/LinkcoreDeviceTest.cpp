// The connection kinds as linkcore's devices take them.
#include "linkcore/LinkcoreDevice.h"

#include "communication/MessageFormats/MessageFormat.h"
#include "communication/utilities/LibraryRevision.h"
#include "sim/serialpeer/PtyPeer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only kind, port and address are set. useDelimiter and useRaw stay zero, so the defaults of CR LF
// and 2048 apply.
EDIConfig Kind(int32_t kind, int32_t port = 1, const char* address = nullptr) {
    EDIConfig e{};
    e.kind = kind;
    e.port = port;
    e.address = address;
    return e;
}

// A loopback TCP server on an ephemeral port, serving one client.
class LineServer {
public:
    // Binding port 0 lets the system pick a free port, which getsockname reads back. The
    // ">host:port" text is the address form given to kind 2.
    LineServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        address_ = ">127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~LineServer() {
        if (client_ >= 0) close(client_);
        close(fd_);
    }
    const char* address() const { return address_.c_str(); }
    bool accept() {
        client_ = ::accept(fd_, nullptr, nullptr);
        return client_ >= 0;
    }
    // Reads until the bytes end with CR LF.
    std::string readLine() {
        std::string got;
        char c;
        // Reading stops at CR LF, at end of stream or at 4096 bytes, whichever comes first.
        while (got.size() < 4096 && ::read(client_, &c, 1) == 1) {
            got += c;
            if (got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0) break;
        }
        return got;
    }
    void write(const std::string& s) { ASSERT_EQ(::write(client_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

private:
    int fd_ = -1;
    int client_ = -1;
    std::string address_;
};

}  // namespace

class LinkcoreKinds : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetLibraryRevision(LibraryRevision::Earlier);
        // Port 1 is mapped to the peer so that both serial kinds can open.
        ASSERT_TRUE(peer_.mapTo(1));
    }
    void TearDown() override {
        SetLibraryRevision(LibraryRevision::Current);
        TempDirTest::TearDown();
    }
    kvsim::PtyPeer peer_;
};

TEST_F(LinkcoreKinds, SerialLinksPollAdaptively) {
    // Kind 0 (9600) and kind 1 (57600) both get adaptive polling, the delimited format and the
    // mutex.
    for (int32_t kind : {0, 1}) {
        LinkcoreDevice device(Kind(kind));
        ASSERT_EQ(device.GetError().GetCode(), 0u) << device.GetError().GetText();
        EXPECT_EQ(device.GetLinkConfig().adaptive, 1) << kind;
        EXPECT_EQ(device.GetLinkConfig().format, kFormatDelimited);
        EXPECT_EQ(device.GetLinkConfig().useMutex, 1);
    }
}

TEST_F(LinkcoreKinds, ARawBlockDecidesAdaptivePollingByTheSettingsWord) {
    // A device opened with defaults supplies a complete LinkConfig to reuse as a raw block. It is
    // closed so the port is free again.
    LinkcoreDevice base(Kind(0));
    ASSERT_EQ(base.GetError().GetCode(), 0u);
    LinkConfig block = base.GetLinkConfig();
    base.Close();
    for (int32_t settings : {0, 1}) {
        EDIConfig e = Kind(0);
        e.useRaw = 1;
        e.raw = &block;
        e.settings = settings;
        LinkcoreDevice device(e);
        ASSERT_EQ(device.GetError().GetCode(), 0u) << device.GetError().GetText();
        // With a raw block, adaptive polling follows the settings word rather than the block.
        EXPECT_EQ(device.GetLinkConfig().adaptive, settings);
    }
}

TEST_F(LinkcoreKinds, TcpLinksAreDelimited) {
    LineServer server;
    LinkcoreDevice device(Kind(2, 0, server.address()));
    ASSERT_EQ(device.GetError().GetCode(), 0u) << device.GetError().GetText();
    const LinkConfig& c = device.GetLinkConfig();
    EXPECT_EQ(c.format, kFormatDelimited);
    // These are the defaults taken when useDelimiter is zero: 2048 bytes, CR LF, an
    // acknowledgement time-out of 1.0 and empty source and destination.
    EXPECT_EQ(c.message.delimited.maxMessage, 2048);
    EXPECT_EQ(std::string(c.message.delimited.delimiter, c.message.delimited.delimiterLength), "\r\n");
    EXPECT_EQ(c.ackTimeout, 1.0);
    EXPECT_EQ(c.useMutex, 1);
    EXPECT_EQ(c.adaptive, 1);
    EXPECT_EQ(c.source[0], '\0');
    EXPECT_EQ(c.destination[0], '\0');

    // The device's connect completes against the listen backlog, so the accept can come after
    // construction.
    ASSERT_TRUE(server.accept());
    MessageFormat* m = device.GetMessage();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetAttr(kAttrBody, "HELLO", 5), 1);
    ASSERT_EQ(device.Send(m, 1), 1);
    EXPECT_EQ(server.readLine(), "HELLO\r\n");  // a line, not a packet
    server.write("WORLD\r\n");
    m->Reset();
    ASSERT_EQ(device.Receive(m, 1, 10.0f, 1), 1);
    uint32_t n = 0;
    const char* body = static_cast<const char*>(m->GetAttr(kAttrBody, &n));
    // The body comes back without its CR LF delimiter.
    EXPECT_EQ(std::string(body, n), "WORLD");
}

TEST_F(LinkcoreKinds, TcpLinksWithARawBlockKeepItsTimeOut) {
    LineServer server;
    LinkcoreDevice base(Kind(2, 0, server.address()));
    ASSERT_EQ(base.GetError().GetCode(), 0u);
    LinkConfig block = base.GetLinkConfig();
    base.Close();
    block.ackTimeout = 7.5;
    block.useMutex = 0;
    EDIConfig e = Kind(2, 0, server.address());
    e.useRaw = 1;
    e.raw = &block;
    e.settings = 0;
    LinkcoreDevice device(e);
    ASSERT_EQ(device.GetError().GetCode(), 0u) << device.GetError().GetText();
    // The block's time-out of 7.5 is kept. The mutex is turned back on, the format stays
    // delimited, and adaptive polling follows settings 0.
    EXPECT_EQ(device.GetLinkConfig().ackTimeout, 7.5);
    EXPECT_EQ(device.GetLinkConfig().useMutex, 1);
    EXPECT_EQ(device.GetLinkConfig().adaptive, 0);
    EXPECT_EQ(device.GetLinkConfig().format, kFormatDelimited);
}
