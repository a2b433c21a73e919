/*
 * Tests the file medium: each medium owns a file named after its own name inside a shared folder,
 * a write adds bytes to the destination's file, and a read takes bytes from the medium's own file.
 * The fixture points every medium at the per-test temporary directory. The first three tests drive
 * media directly: byte exchange and partial reads, peers named after a colon in the own name, and
 * refusal of destinations that leave the folder. The last two build NetworkLayer links on top of
 * the medium, one pair with a medium mutex and delimited text, and one with a separate echo
 * process exchanging packets.
 */
#include "communication/Mediums/FileMedium.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "communication/MessageFormats/MessageFormat.h"
#include "communication/MessageFormats/PacketizedMessage.h"
#include "communication/NetworkAndTransport/NetworkLayer.h"
#include "communication/utilities/OSUtils.h"
#include "platform/Process.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

namespace {

class FileMediumTest : public kvtest::TempDirTest {
protected:
    // The folder text is kept in the member folder_ so that the c_str pointer stored in the
    // parameters stays valid for the fixture's lifetime. memset zeroes every field the test does
    // not set.
    MediumParams Params(const char* own) {
        folder_ = dir() + "/";
        MediumParams p;
        std::memset(&p, 0, sizeof p);
        p.file.ownName = own;
        p.file.folder = folder_.c_str();
        return p;
    }
    std::string folder_;
};

// True whenever stat succeeds, whatever kind of entry the path names.
bool FileMediumExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A single Read of up to 256 bytes. Any failed read yields an empty string, so an empty result
// alone does not tell nothing-pending from an error; the tests check GetError for that.
std::string ReadAll(FileMedium& m) {
    char buf[256];
    uint32_t n = sizeof buf;
    return m.Read(buf, &n) ? std::string(buf, n) : std::string();
}

}  // namespace

TEST_F(FileMediumTest, WritesTheDestinationsFileAndReadsItsOwn) {
    FileMedium a(Params("A"));
    FileMedium b(Params("B"));
    EXPECT_EQ(a.GetError().GetCode(), 0u);
    EXPECT_EQ(a.IsOpen(), 1);

    char buf[64];
    uint32_t n = sizeof buf;
    // Before anything was written, B's read fails with kNothingRead rather than some other error.
    EXPECT_EQ(b.Read(buf, &n), 0);
    EXPECT_EQ(b.GetError().GetCode(), kverr::kNothingRead);

    ASSERT_EQ(a.Write("first ", 6, "B"), 1);
    ASSERT_EQ(a.Write("second", 6, "B"), 1);
    // Both writes end up in B's file in the order they were made.
    EXPECT_EQ(kvtest::readFile(file("B")), kvtest::hexBytes(R"(08 00 00 00  14 00 00 00  "first second")"));
    EXPECT_FALSE(FileMediumExists(file("BLOCK")));
    // n is the capacity on the way in and the count on the way out. Offering 8 of the 12 pending
    // bytes yields "first se", and the other 4 stay for the next read.
    n = 8;
    ASSERT_EQ(b.Read(buf, &n), 1);  // up to the offered length
    EXPECT_EQ(std::string(buf, n), "first se");
    EXPECT_EQ(ReadAll(b), "cond");
    EXPECT_EQ(ReadAll(b), "");
    EXPECT_EQ(b.GetError().GetCode(), kverr::kNothingRead);
    // A's own file got nothing: writing to B never shows up on the writer's side.
    EXPECT_EQ(ReadAll(a), "");
    EXPECT_EQ(a.PeerName(kPeerNameRemote, sizeof buf, buf), 1);
    EXPECT_EQ(a.Close(), 1);
}

// Delimited messages carry no destination: they go to the peer named after
// a colon in the own name.
TEST_F(FileMediumTest, WithoutDestinationTheNamedPeerIsWritten) {
    // "A:B" means own name A with peer B, so a null destination goes to B's file, and "B:A" routes
    // the reply back.
    FileMedium a(Params("A:B"));
    FileMedium b(Params("B:A"));
    ASSERT_EQ(a.Write("PING\r\n", 6, nullptr), 1);
    EXPECT_EQ(ReadAll(b), "PING\r\n");
    ASSERT_EQ(b.Write("PONG\r\n", 6, nullptr), 1);
    EXPECT_EQ(ReadAll(a), "PONG\r\n");

    FileMedium lone(Params("L"));
    // Without a colon there is no named peer, so a write with a null destination fails with
    // kInvalidArgument.
    EXPECT_EQ(lone.Write("x", 1, nullptr), 0);
    EXPECT_EQ(lone.GetError().GetCode(), kverr::kInvalidArgument);
}

// A destination comes from the far end of the link: it names a file inside
// the folder and nothing else.
TEST_F(FileMediumTest, DestinationsOutsideTheFolderAreRefused) {
    FileMedium a(Params("A"));
    // Refused in turn: a parent step, a subfolder, the parent itself, the folder itself, an empty
    // name and a backslash separator.
    for (const char* dest : {"../escape", "sub/file", "..", ".", "", "a\\b"}) {
        EXPECT_EQ(a.Write("x", 1, dest), 0) << dest;
        EXPECT_EQ(a.GetError().GetCode(), kverr::kInvalidArgument) << dest;
    }
    // After all the refusals, nothing was created one level above the temporary folder.
    const std::string parent = dir() + "/../escape";
    EXPECT_FALSE(FileMediumExists(parent));
}

// Two links over the file medium built from their configurations, text
// format, medium mutex on: a line each way.
TEST_F(FileMediumTest, DelimitedLinksWithTheMediumMutex) {
    const std::string folder = dir() + "/";
    // folder is captured by reference so the c_str pointer in each config stays valid while the
    // links are built. Messages of up to 2048 bytes are split at CR LF, and each link gets its own
    // mutex name.
    auto config = [&folder](const char* own, const char* mutex) {
        LinkConfig c;
        std::memset(&c, 0, sizeof c);
        c.format = kFormatDelimited;
        c.message.delimited.maxMessage = 2048;
        c.message.delimited.delimiter = "\r\n";
        c.message.delimited.delimiterLength = 2;
        c.mediumKind = kMediumFile;
        c.medium.file.ownName = own;
        c.medium.file.folder = folder.c_str();
        c.useMutex = 1;
        std::snprintf(c.mutexName, sizeof c.mutexName, "%s", mutex);
        return c;
    };
    NetworkLayer host(config("HOST:UNIT", "kvtest-file-host"));
    NetworkLayer unit(config("UNIT:HOST", "kvtest-file-unit"));
    ASSERT_EQ(host.GetError().GetCode(), 0u) << host.GetError().GetText();
    ASSERT_EQ(unit.GetError().GetCode(), 0u);

    // Seven bytes including CR LF are sent. The unit's Poll then hands back a message whose body
    // is "*IDN?" without the delimiter.
    ASSERT_EQ(host.SendBytes(reinterpret_cast<const uint8_t*>("*IDN?\r\n"), 7), 1) << host.GetSendError().GetText();
    MessageFormat* m = unit.Poll();
    ASSERT_NE(m, nullptr) << unit.GetReceiveError().GetText();
    uint32_t n = 0;
    const char* body = static_cast<const char*>(m->GetAttr(kAttrBody, &n));
    EXPECT_EQ(std::string(body, n), "*IDN?");
    // The received message is reused as the reply. Its body is replaced and it is sent back, with
    // the colon peer names routing it to HOST.
    ASSERT_EQ(m->SetAttr(kAttrBody, "KV,1", 4), 1);
    ASSERT_EQ(unit.SendMessage(m), 1);
    m = host.Poll();
    ASSERT_NE(m, nullptr);
    body = static_cast<const char*>(m->GetAttr(kAttrBody, &n));
    EXPECT_EQ(std::string(body, n), "KV,1");
    // Only one reply was sent, so the next Poll returns null and records kNothingRead.
    EXPECT_EQ(host.Poll(), nullptr);
    EXPECT_EQ(host.GetReceiveError().GetCode(), kverr::kNothingRead);
}

// Two programs exchange 10,000 packets through the file medium: every packet
// comes back once and in order.
TEST_F(FileMediumTest, TwoProcessesExchangeTenThousandMessages) {
    const long kCount = 10000;
    const std::string folder = dir() + "/";
    // The echo peer gets the folder, its own name PEER and the count, so it knows how many packets
    // to answer before it exits.
    pid_t peer = kvplat::spawnProcess(std::string(KV_BIN_DIR) + "/kvfilepeer",
                                      {"kvfilepeer", "echo", folder, "PEER", std::to_string(kCount)});
    ASSERT_GT(peer, 0);

    LinkConfig config;
    std::memset(&config, 0, sizeof config);
    config.format = kFormatPacketized;
    config.message.packetized.typeTable = kStandardPacketTypes;
    config.message.packetized.typeCount = kPacketTypeCount;
    config.message.packetized.sizesGiven = 1;
    config.message.packetized.maxPacket = 2048;
    config.message.packetized.maxBody = 1024;
    config.message.packetized.maxSource = 32;
    config.message.packetized.maxDestination = 32;
    config.mediumKind = kMediumFile;
    config.medium.file.ownName = "TEST";
    config.medium.file.folder = folder.c_str();
    NetworkLayer net(config);
    ASSERT_EQ(net.GetError().GetCode(), 0u) << net.GetError().GetText();

    // One message object is reused for every send. Type, source and destination are set once, and
    // sequence and body are set for each packet. The name lengths of 5 include the terminating
    // NUL.
    PacketizedMessage out(&config);
    const uint16_t type = 1;
    ASSERT_EQ(out.SetAttr(kAttrType, &type, 2), 1);
    ASSERT_EQ(out.SetAttr(kAttrSource, "TEST", 5), 1);
    ASSERT_EQ(out.SetAttr(kAttrDestination, "PEER", 5), 1);

    long sent = 0, received = 0, wrong = 0;
    int idle = 0;
    // Each polled message must carry a sequence equal to the number received so far and the body
    // "message N". A mismatch counts in wrong but still advances received, so one lost packet
    // makes every later packet wrong as well. Any arrival resets idle.
    auto drain = [&]() {
        while (MessageFormat* m = net.Poll()) {
            uint32_t seq = 0;
            // memcpy copies the 4-byte sequence without relying on the alignment of the
            // attribute's storage.
            std::memcpy(&seq, m->GetAttr(kAttrSequence, nullptr), 4);
            uint32_t n = 0;
            const char* body = static_cast<const char*>(m->GetAttr(kAttrBody, &n));
            const std::string want = "message " + std::to_string(received);
            if (static_cast<long>(seq) != received || std::string(body, n) != want) ++wrong;
            ++received;
            idle = 0;
        }
    };
    while (sent < kCount) {
        const uint32_t seq = static_cast<uint32_t>(sent);
        const std::string body = "message " + std::to_string(sent);
        ASSERT_EQ(out.SetAttr(kAttrSequence, &seq, 4), 1);
        ASSERT_EQ(out.SetAttr(kAttrBody, body.data(), static_cast<uint32_t>(body.size())), 1);
        ASSERT_EQ(net.SendMessage(&out), 1) << net.GetSendError().GetText();
        ++sent;
        // The echoes are taken every 64 sends while sending goes on, instead of all at the end.
        if (sent % 64 == 0) drain();
    }
    // Bounded wait for the rest of the echoes (a safeguard, not a speed test).
    while (received < kCount && idle < 30000) {
        // idle only grows in rounds where nothing arrived (drain resets it), so the wait is at
        // most 30000 consecutive empty rounds of about 1 ms each.
        drain();
        if (received < kCount) {
            ++idle;
            OSUTSleep(0.001);
        }
    }
    EXPECT_EQ(received, kCount);
    EXPECT_EQ(wrong, 0);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(peer, 30000, &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // One more drain after the peer has exited shows that no echo arrives twice.
    drain();
    EXPECT_EQ(received, kCount);  // nothing doubled afterwards
}
