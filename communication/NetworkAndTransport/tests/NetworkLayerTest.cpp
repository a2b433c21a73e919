#include "communication/NetworkAndTransport/NetworkLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "communication/Mediums/Medium.h"
#include "communication/MessageFormats/MessageFormat.h"
#include "testkit/HexFixture.h"

namespace {

// A medium that hands out scripted input like a byte stream (a read takes
// what fits of the next chunk, the rest stays) and records what is written.
class ScriptedMedium : public Medium {
public:
    struct Shared {
        std::deque<std::string> input;
        std::vector<std::string> written;
        std::vector<std::string> destinations;  // "(none)" for NULL
        std::vector<uint32_t> offered;
    };
    explicit ScriptedMedium(Shared* shared) : s_(shared) {}
    int Open(const MediumParams&) override { return 1; }
    int IsOpen() override { return 1; }
    int Close() override { return 1; }
    const ErrorInfo& GetError() const override { return error_; }
    int Write(const void* data, uint32_t length, const char* destination) override {
        s_->written.emplace_back(static_cast<const char*>(data), length);
        s_->destinations.emplace_back(destination ? destination : "(none)");
        return 1;
    }
    int Read(void* buffer, uint32_t* length) override {
        s_->offered.push_back(*length);
        if (s_->input.empty()) {
            error_.Set(kverr::kNothingRead, "ScriptedMedium", 1);
            *length = 0;
            return 0;
        }
        std::string& chunk = s_->input.front();
        const uint32_t n = chunk.size() < *length ? static_cast<uint32_t>(chunk.size()) : *length;
        std::memcpy(buffer, chunk.data(), n);
        chunk.erase(0, n);
        if (chunk.empty()) s_->input.pop_front();
        *length = n;
        return 1;
    }
    int PeerName(int, size_t, char*) override {
        error_.Set(kverr::kNotSupported, "ScriptedMedium", 2);
        return 0;
    }

private:
    Shared* s_;
    ErrorInfo error_;
};

LinkConfig PacketLink(uint16_t maxPacket = 256) {
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatPacketized;
    c.mediumKind = kMediumFile;
    c.message.packetized.typeTable = kStandardPacketTypes;
    c.message.packetized.typeCount = kPacketTypeCount;
    c.message.packetized.sizesGiven = 1;
    c.message.packetized.maxPacket = maxPacket;
    c.message.packetized.maxBody = 256;
    c.message.packetized.maxSource = 32;
    c.message.packetized.maxDestination = 32;
    return c;
}

LinkConfig TextLink(uint16_t max, const char* delimiter = "\r\n") {
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatDelimited;
    c.mediumKind = kMediumFile;
    c.message.delimited.maxMessage = max;
    c.message.delimited.delimiter = delimiter;
    c.message.delimited.delimiterLength = static_cast<uint8_t>(std::strlen(delimiter));
    return c;
}

std::string NetworkLayerAttr(MessageFormat* m, int attr) {
    uint32_t n = 0;
    const void* p = m->GetAttr(attr, &n);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

uint32_t Sequence(MessageFormat* m) {
    uint32_t v = 0;
    std::memcpy(&v, m->GetAttr(kAttrSequence, nullptr), 4);
    return v;
}

const char* const kNetworkLayerFixtures = "communication/MessageFormats/tests/fixtures/";
std::string NetworkLayerFixture(const char* name) { return kvtest::loadHexFixture(std::string(kNetworkLayerFixtures) + name); }

}  // namespace

TEST(NetworkLayer, TwoPacketsInOneReadComeOutOfTwoPolls) {
    ScriptedMedium::Shared io;
    io.input.push_back(NetworkLayerFixture("two_packets.hex"));
    NetworkLayer net(PacketLink(), new ScriptedMedium(&io));
    ASSERT_EQ(net.GetError().GetCode(), 0u);

    MessageFormat* m = net.Poll();
    ASSERT_NE(m, nullptr) << net.GetReceiveError().GetText();
    EXPECT_EQ(Sequence(m), 1u);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "one");
    // The medium has nothing new; the second packet comes from the ring.
    m = net.Poll();
    ASSERT_NE(m, nullptr) << net.GetReceiveError().GetText();
    EXPECT_EQ(Sequence(m), 2u);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "two");
    EXPECT_EQ(net.Poll(), nullptr);
    EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kNothingRead);
}

TEST(NetworkLayer, PacketSplitAcrossTwoReads) {
    const std::string packet = NetworkLayerFixture("packet_type0102_47.hex");
    for (size_t cut : {1u, 5u, 20u, 46u}) {
        ScriptedMedium::Shared io;
        NetworkLayer net(PacketLink(), new ScriptedMedium(&io));
        io.input.push_back(packet.substr(0, cut));
        EXPECT_EQ(net.Poll(), nullptr) << cut;
        EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kIncompleteMessage) << cut;
        io.input.push_back(packet.substr(cut));
        MessageFormat* m = net.Poll();
        ASSERT_NE(m, nullptr) << cut;
        EXPECT_EQ(NetworkLayerAttr(m, kAttrBuilt), packet);
        EXPECT_EQ(net.Poll(), nullptr);
        EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kNothingRead);
    }
}

TEST(NetworkLayer, NoiseBeforeAPacketIsSkipped) {
    ScriptedMedium::Shared io;
    NetworkLayer net(PacketLink(), new ScriptedMedium(&io));
    io.input.push_back(NetworkLayerFixture("noise_packet_partial.hex"));
    MessageFormat* m = net.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Sequence(m), 7u);
    EXPECT_EQ(net.Poll(), nullptr);  // the start of the next packet waits
    EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kIncompleteMessage);
}

TEST(NetworkLayer, SendBytesWritesTheBuiltPacketToItsDestination) {
    ScriptedMedium::Shared io;
    NetworkLayer net(PacketLink(), new ScriptedMedium(&io));
    const std::string packet = NetworkLayerFixture("packet_fresh_37.hex");
    ASSERT_EQ(net.SendBytes(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size())), 1);
    ASSERT_EQ(io.written.size(), 1u);
    EXPECT_EQ(io.written[0], packet);
    EXPECT_EQ(io.destinations[0], "2");

    EXPECT_EQ(net.SendBytes(reinterpret_cast<const uint8_t*>("junk"), 4), 0);
    EXPECT_EQ(net.GetSendError().GetCode(), kverr::kMarkerNotFound);
    EXPECT_EQ(io.written.size(), 1u);

    ScriptedMedium::Shared text;
    NetworkLayer line(TextLink(100), new ScriptedMedium(&text));
    ASSERT_EQ(line.SendBytes(reinterpret_cast<const uint8_t*>("PING\r\n"), 6), 1);
    ASSERT_EQ(text.written.size(), 1u);
    EXPECT_EQ(text.written[0], "PING\r\n");
    EXPECT_EQ(text.destinations[0], "(none)");
}

TEST(NetworkLayer, DelimitedMessagesFromOneReadAndAcrossReads) {
    ScriptedMedium::Shared io;
    NetworkLayer net(TextLink(100), new ScriptedMedium(&io));
    io.input.push_back("ONE\r\nTWO\r\nTHR");
    MessageFormat* m = net.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "ONE");
    m = net.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "TWO");
    EXPECT_EQ(net.Poll(), nullptr);
    EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kIncompleteMessage);
    io.input.push_back("EE\r");
    EXPECT_EQ(net.Poll(), nullptr);
    io.input.push_back("\n");
    m = net.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "THREE");
}

// The ring is ten times the maximum message; messages that straddle its wrap
// point still come out whole.
TEST(NetworkLayer, DelimiterAndFrameAcrossTheRingsWrapPoint) {
    {
        ScriptedMedium::Shared io;
        NetworkLayer net(TextLink(10), new ScriptedMedium(&io));  // ring of 100 bytes
        // 9 bytes each, message i at ring byte 9i mod 100: message 11 spans
        // bytes 99..107 (delimiter after the wrap), message 88 starts at 92,
        // so its "\r" is ring byte 99 and its "\n" ring byte 0.
        for (int i = 0; i < 100; ++i) {
            char msg[16];
            std::snprintf(msg, sizeof msg, "m%06d\r\n", i);
            io.input.push_back(msg);
            MessageFormat* m = net.Poll();
            ASSERT_NE(m, nullptr) << i;
            char want[16];
            std::snprintf(want, sizeof want, "m%06d", i);
            EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), want);
        }
    }
    {
        ScriptedMedium::Shared io;
        NetworkLayer net(PacketLink(64), new ScriptedMedium(&io));  // ring of 640 bytes
        const std::string packet = NetworkLayerFixture("packet_fresh_37.hex");
        // 37 bytes each at ring byte 37i mod 640: among the first 200 the
        // wrap point falls inside the start marker, the header, the sections
        // and the end marker.
        for (int i = 0; i < 200; ++i) {
            io.input.push_back(packet);
            MessageFormat* m = net.Poll();
            ASSERT_NE(m, nullptr) << i;
            EXPECT_EQ(NetworkLayerAttr(m, kAttrBuilt), packet) << i;
        }
    }
}

// A read never takes more than the ring can hold, so input larger than the
// ring's free room is taken over several polls without losing a byte.
TEST(NetworkLayer, InputLargerThanTheRingIsNotLost) {
    ScriptedMedium::Shared io;
    NetworkLayer net(TextLink(10), new ScriptedMedium(&io));  // ring of 100 bytes
    std::string all;
    for (int i = 0; i < 30; ++i) {
        char msg[16];
        std::snprintf(msg, sizeof msg, "n%06d\r\n", i);
        all += msg;
    }
    io.input.push_back(all);  // 270 bytes in one chunk
    for (int i = 0; i < 30; ++i) {
        MessageFormat* m = net.Poll();
        ASSERT_NE(m, nullptr) << i << " " << net.GetReceiveError().GetText();
        char want[16];
        std::snprintf(want, sizeof want, "n%06d", i);
        EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), want);
    }
    for (uint32_t offered : io.offered) EXPECT_LE(offered, 99u);
}

// A ring full of bytes that hold no message drops its oldest half; a whole
// message over the size limit is dropped at once, so the next one gets out.
TEST(NetworkLayer, JunkAndOversizeMessagesDoNotBlockTheRing) {
    ScriptedMedium::Shared io;
    NetworkLayer net(TextLink(10), new ScriptedMedium(&io));  // ring of 100 bytes
    io.input.push_back(std::string(99, 'q'));
    EXPECT_EQ(net.Poll(), nullptr);
    EXPECT_EQ(net.GetReceiveError().GetCode(), kverr::kIncompleteMessage);
    io.input.push_back("ok\r\nfine\r\n");  // ends a line of 49 + 2 bytes: too long
    MessageFormat* m = net.Poll();
    ASSERT_NE(m, nullptr) << net.GetReceiveError().GetText();
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "fine");

    io.input.push_back("0123456789A\r\nnext\r\n");
    m = net.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBody), "next");

    ScriptedMedium::Shared pio;
    NetworkLayer packets(PacketLink(64), new ScriptedMedium(&pio));
    std::string big = NetworkLayerFixture("packet_request_45.hex");  // 45 bytes
    std::string body(30, 'b');
    big.replace(big.size() - 10, 2, body);                // 73 bytes: over 64
    pio.input.push_back(big + NetworkLayerFixture("packet_fresh_37.hex"));
    m = packets.Poll();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(NetworkLayerAttr(m, kAttrBuilt), NetworkLayerFixture("packet_fresh_37.hex"));
}

TEST(NetworkLayer, UnknownFormatOrMediumKind) {
    LinkConfig c = TextLink(100);
    c.format = 7;
    NetworkLayer a(c);
    EXPECT_EQ(a.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(a.Poll(), nullptr);
    c = TextLink(100);
    c.mediumKind = 9;
    NetworkLayer b(c);
    EXPECT_EQ(b.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(b.PeerName(), 0);
    EXPECT_EQ(b.GetError().GetCode(), kverr::kNotSupported);
}
