/*
 * Tests the socket address text helpers and SocketMedium over loopback TCP. Address text begins
 * with an optional mode character, '<' to listen or '>' to connect, followed by host, a colon and
 * the port, then up to three ';'-separated fields (type, protocol, backlog) that default to 1, 6
 * and 1 when empty. Helpers open plain loopback sockets, find an unused port, and poll reads until
 * bytes arrive or a limit passes. The medium tests cover the codes for failed opens, a listener
 * with a single client slot, peer close, writes to a vanished peer, per-thread error records and
 * start-up counting.
 */
#include "communication/Mediums/SocketMedium.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Zeroed first, then copied with at most sizeof path - 1 characters, so the path is always
// NUL-terminated and longer text is cut off.
MediumParams Params(const std::string& text) {
    MediumParams p;
    std::memset(&p, 0, sizeof p);
    std::strncpy(p.path, text.c_str(), sizeof p.path - 1);
    return p;
}

// Converts a negative connect result to unsigned and sets kExternalBit. For example -1 already has
// every bit set, so External(-1) equals 0xFFFFFFFF.
uint32_t External(int32_t code) { return static_cast<uint32_t>(code) | ErrorInfo::kExternalBit; }

// A plain loopback socket: a listener on an ephemeral port, or a client.
int Listener(uint16_t* port) {
    // Port 0 from the zeroed address lets the system choose a port, and getsockname reads the
    // chosen one back into *port.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s, 4), 0);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return s;
}

// On loopback the connect completes once the listener is listening, even before anyone accepts it.
int Client(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
}

// A port on which nobody listens (bound, then let go).
uint16_t FreePort() {
    // The port was bound a moment ago and released by close, so nothing listens on it.
    uint16_t port = 0;
    const int s = Listener(&port);
    close(s);
    return port;
}

// Reads what arrives within the wait (the limit only guards a broken link).
std::string Receive(int socket, size_t want, int limitMs = 20000) {
    // Polls 10 ms at a time and stops early on end of stream or a receive error. The result may be
    // shorter than want if the limit passes first.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        pollfd p{socket, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char b[256];
        const ssize_t n = recv(socket, b, sizeof b, 0);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    return got;
}

// Reads the medium until it delivers bytes or reports something other than
// "nothing yet"; the code of that read.
uint32_t SocketMediumReadUntil(SocketMedium& m, std::string* bytes, int limitMs = 20000) {
    // Returns 0 once bytes were read. Otherwise it returns the first code other than kNothingRead,
    // or kNothingRead itself once the limit has passed, retrying every millisecond in between.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        char b[256];
        uint32_t n = sizeof b;
        if (m.Read(b, &n)) {
            bytes->assign(b, n);
            return 0;
        }
        const uint32_t code = m.GetError().GetCode();
        if (code != kverr::kNothingRead || std::chrono::steady_clock::now() > end) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Re-checks the condition every 2 ms and gives up with false after limitMs.
template <typename F>
bool WaitUntil(F condition, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// Trace "host;;17": there is no mode character, the host is "host", the port is 0 because no colon
// follows, the empty type becomes 1, the protocol is 17, and the missing backlog stays 1.
TEST(SocketAddressText, FieldsInOrderWithEmptyFieldsKeepingTheirDefaults) {
    struct Case {
        const char* text;
        char mode;
        const char* host;
        uint16_t port;
        int32_t type, protocol, backlog;
    };
    const Case cases[] = {
        {"<:5000", '<', "", 5000, 1, 6, 1},
        {"host;;17", 0, "host", 0, 1, 17, 1},
        {">10.0.0.2:80;2;17;4", '>', "10.0.0.2", 80, 2, 17, 4},
        {">instrument:7000;;;3", '>', "instrument", 7000, 1, 6, 3},
        {"<127.0.0.1:", '<', "127.0.0.1", 0, 1, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SocketAddress a;
        ASSERT_EQ(OSUTParseAddress(c.text, &a), 0);
        EXPECT_EQ(a.mode, c.mode);
        EXPECT_STREQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.protocol, c.protocol);
        EXPECT_EQ(a.backlog, c.backlog);
    }
    SocketAddress a;
    // Refused: empty text, a port above 65535, trailing non-digits in the port, a fourth ';'
    // field, and a non-numeric type.
    for (const char* bad : {"", "h:65536", "h:12x", "h;1;2;3;4", "h;x"}) EXPECT_EQ(OSUTParseAddress(bad, &a), -1) << bad;
    EXPECT_EQ(OSUTParseAddress(nullptr, &a), -1);
    // The host text limit is 255 characters: 255 parse and 256 are refused.
    EXPECT_EQ(OSUTParseAddress(std::string(256, 'h').c_str(), &a), -1);
    EXPECT_EQ(OSUTParseAddress(std::string(255, 'h').c_str(), &a), 0);
}

TEST(SocketAddressText, FormatsEveryField) {
    SocketAddress a;
    ASSERT_EQ(OSUTParseAddress("<127.0.0.1:5000", &a), 0);
    const std::string expected = "<127.0.0.1:5000;1;6;1";
    // With a null buffer and size 0 the length is returned without anything being written, like
    // snprintf. The formatted text spells out every field, defaults included.
    EXPECT_EQ(OSUTFormatAddress(nullptr, 0, a), static_cast<int>(expected.size()));
    char text[64];
    EXPECT_EQ(OSUTFormatAddress(text, sizeof text, a), static_cast<int>(expected.size()));
    EXPECT_EQ(text, expected);
    char small[6];
    // A 6-byte buffer receives the first five characters plus the terminator.
    OSUTFormatAddress(small, sizeof small, a);
    EXPECT_STREQ(small, "<127.");
    uint8_t block[16];
    const uint8_t ip[4] = {10, 1, 2, 3};
    // The 16-byte block carries the port at bytes 2 and 3, high byte first, and the four address
    // bytes right after. A null block is refused with -1.
    EXPECT_EQ(OSUTMakeAddress(block, ip, 0x1234), 16);
    EXPECT_EQ(block[2], 0x12);  // port in network order
    EXPECT_EQ(block[3], 0x34);
    EXPECT_EQ(std::memcmp(block + 4, ip, 4), 0);
    EXPECT_EQ(OSUTMakeAddress(nullptr, ip, 1), -1);
}

// The three failures are unparsable text (-1), a listen on a port already held (-2), and a connect
// to a port nobody listens on (-3). After any of them, Read and Close both fail with
// kSocketNotOpen.
TEST(SocketMedium, OpenFailuresAreExternalErrorsWithTheConnectResult) {
    uint16_t busy = 0;
    const int holder = Listener(&busy);
    struct Case {
        std::string text;
        uint32_t code;
    };
    const Case cases[] = {
        {"", External(-1)},
        {">127.0.0.1:" + std::to_string(FreePort()), External(-3)},
        {"<127.0.0.1:" + std::to_string(busy), External(-2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SocketMedium m(Params(c.text));
        EXPECT_EQ(m.IsOpen(), 0);
        EXPECT_EQ(m.GetError().GetCode(), c.code);
        char b[4];
        uint32_t n = sizeof b;
        EXPECT_EQ(m.Read(b, &n), 0);
        EXPECT_EQ(m.GetError().GetCode(), kverr::kSocketNotOpen);
        EXPECT_EQ(m.Close(), 0);
        EXPECT_EQ(m.GetError().GetCode(), kverr::kSocketNotOpen);
    }
    close(holder);
}

TEST(SocketMedium, AListenerWithOneSlotServesOneClientUntilItLeaves) {
    // The same medium serves as the listener and, once a client is taken in, as that client's
    // connection.
    SocketMedium m(Params("<:0"));  // empty host: 127.0.0.1; port from the system
    ASSERT_EQ(m.IsOpen(), 1) << m.GetError().GetText();
    EXPECT_EQ(m.ClientSlots(), 1);
    char local[32] = {};
    ASSERT_EQ(m.PeerName(kPeerNameLocal, sizeof local, local), 1);
    EXPECT_STREQ(local, "127.0.0.1");
    char peer[32];
    // With no client connected yet, the remote name and writes both fail with kNoClient.
    EXPECT_EQ(m.PeerName(kPeerNameRemote, sizeof peer, peer), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNoClient);
    EXPECT_EQ(m.Write("x", 1, nullptr), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNoClient);

    const int first = Client(m.LocalPort());
    ASSERT_TRUE(WaitUntil([&] { return m.ConnectedClients() == 1; }));
    // The second client completes its connect but stays in the backlog because the only slot is
    // taken. Its "two" waits unread until the first client leaves.
    const int second = Client(m.LocalPort());  // waits in the backlog
    ASSERT_EQ(send(first, "one", 3, 0), 3);
    ASSERT_EQ(send(second, "two", 3, 0), 3);

    std::string got;
    ASSERT_EQ(SocketMediumReadUntil(m, &got), 0u);
    EXPECT_EQ(got, "one");
    ASSERT_EQ(m.PeerName(kPeerNameRemote, sizeof peer, peer), 1);
    EXPECT_STREQ(peer, "127.0.0.1");
    ASSERT_EQ(m.Write("reply", 5, nullptr), 1);
    EXPECT_EQ(Receive(first, 5), "reply");

    // The first client leaves: its slot is freed (1030) and the second one
    // is taken in.
    close(first);
    EXPECT_EQ(SocketMediumReadUntil(m, &got), kverr::kPeerClosed);
    // Unlike a connected medium, the listener stays open after its client closes.
    EXPECT_EQ(m.IsOpen(), 1);
    ASSERT_EQ(SocketMediumReadUntil(m, &got), 0u);
    EXPECT_EQ(got, "two");
    // A destination equal to the current client's address is accepted.
    ASSERT_EQ(m.Write("back", 4, "127.0.0.1"), 1);
    EXPECT_EQ(Receive(second, 4), "back");
    EXPECT_EQ(m.Close(), 1);
    EXPECT_EQ(m.IsOpen(), 0);
    close(second);
}

TEST(SocketMedium, AConnectedMediumWhosePeerClosesReports1030ThenIsClosed) {
    uint16_t port = 0;
    const int listener = Listener(&port);
    SocketMedium m(Params(">127.0.0.1:" + std::to_string(port)));
    ASSERT_EQ(m.IsOpen(), 1) << m.GetError().GetText();
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    // A destination never moves a connected medium: the bytes go to the
    // host it was opened for, on the same connection.
    ASSERT_EQ(m.Write("to-me", 5, "10.9.8.7"), 1);
    EXPECT_EQ(Receive(server, 5), "to-me");
    char peer[32];
    ASSERT_EQ(m.PeerName(kPeerNameRemote, sizeof peer, peer), 1);
    EXPECT_STREQ(peer, "127.0.0.1");
    // Peer name kind 3 is neither local nor remote and is refused with kNotSupported.
    EXPECT_EQ(m.PeerName(3, sizeof peer, peer), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNotSupported);

    ASSERT_EQ(send(server, "hi", 2, 0), 2);
    std::string got;
    ASSERT_EQ(SocketMediumReadUntil(m, &got), 0u);
    EXPECT_EQ(got, "hi");

    close(server);
    // A connected medium closes itself after reporting kPeerClosed, so a later write fails with
    // kSocketNotOpen.
    EXPECT_EQ(SocketMediumReadUntil(m, &got), kverr::kPeerClosed);
    EXPECT_EQ(m.IsOpen(), 0);
    EXPECT_EQ(m.Write("late", 4, nullptr), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kSocketNotOpen);
    close(listener);
}

TEST(SocketMedium, WritingToAPeerThatWentAwayFailsWithoutASignal) {
    uint16_t port = 0;
    const int listener = Listener(&port);
    SocketMedium m(Params(">127.0.0.1:" + std::to_string(port)));
    ASSERT_EQ(m.IsOpen(), 1);
    const int server = accept(listener, nullptr, nullptr);
    close(server);
    close(listener);
    // The first write may still be taken; later ones meet the reset. A
    // SIGPIPE would end this test program.
    uint32_t code = 0;
    // Tries up to 200 writes 2 ms apart and stops at the first failure. code stays 0 as long as
    // the writes are accepted.
    for (int i = 0; i < 200 && code == 0; ++i) {
        if (!m.Write("data", 4, nullptr)) code = m.GetError().GetCode();
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The test process reaching this line shows that the failed writes raised no signal.
    EXPECT_TRUE(code == External(EPIPE) || code == External(ECONNRESET)) << code;
}

TEST(SocketMedium, EachThreadReadsTheRecordOfItsOwnOperations) {
    SocketMedium m(Params("<:0"));
    ASSERT_EQ(m.IsOpen(), 1);
    char b[8];
    uint32_t n = sizeof b;
    // The main thread's record is kNothingRead. The writer thread's kNoClient lands in that
    // thread's own record and leaves this one unchanged.
    EXPECT_EQ(m.Read(b, &n), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNothingRead);
    std::thread writer([&] {
        EXPECT_EQ(m.Write("x", 1, nullptr), 0);
        EXPECT_EQ(m.GetError().GetCode(), kverr::kNoClient);
    });
    writer.join();
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNothingRead);
}

TEST(SocketMedium, StartUpIsCounted) {
    // Each open medium adds one socket user and its destruction removes it. A Startup/Cleanup pair
    // also leaves the count where it was.
    const int before = OSUTSocketUsers();
    {
        SocketMedium m(Params("<:0"));
        EXPECT_EQ(OSUTSocketUsers(), before + 1);
    }
    EXPECT_EQ(OSUTSocketUsers(), before);
    EXPECT_EQ(OSUTSocketStartup(), 0);
    EXPECT_EQ(OSUTSocketCleanup(), 0);
    EXPECT_EQ(OSUTSocketUsers(), before);
}
