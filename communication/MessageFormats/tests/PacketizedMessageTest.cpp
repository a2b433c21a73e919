/*
 * Tests packet layout, the limits applied when setting, building and parsing, the sending
 * properties drawn from the type tables, acknowledgement replies, and recovery from noise and
 * fragments. Expected wire bytes come from hex fixture files or from hexBytes strings laid out by
 * hand, and are compared byte for byte with Build's output, with a hex dump on mismatch.
 * Configurations start from PacketConfig, which uses the standard table and the default sizes
 * unless SizedConfig sets them.
 */
#include "communication/MessageFormats/PacketizedMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "communication/ExternalInterface/LinkConfig.h"
#include "testkit/HexFixture.h"

namespace {

const char* const kFixtures = "communication/MessageFormats/tests/fixtures/";

// Loads the named fixture from the fixtures directory as raw bytes.
std::string Fixture(const char* name) { return kvtest::loadHexFixture(std::string(kFixtures) + name); }

// Zeroes the configuration, so sizesGiven stays 0 and the packet defaults apply.
LinkConfig PacketConfig(const PacketTypeTable* table = kStandardPacketTypes, uint16_t count = kPacketTypeCount) {
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatPacketized;
    c.message.packetized.typeTable = table;
    c.message.packetized.typeCount = count;
    return c;
}

// Sets sizesGiven so that the four limits are taken from here.
LinkConfig SizedConfig(uint16_t packet, uint16_t body, uint16_t source, uint16_t dest) {
    LinkConfig c = PacketConfig();
    c.message.packetized.sizesGiven = 1;
    c.message.packetized.maxPacket = packet;
    c.message.packetized.maxBody = body;
    c.message.packetized.maxSource = source;
    c.message.packetized.maxDestination = dest;
    return c;
}

std::string PacketizedMessageBuilt(PacketizedMessage& m) {
    uint32_t n = 0;
    const uint8_t* b = m.Build(&n);
    return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
}

std::string Attr(PacketizedMessage& m, int attr) {
    uint32_t n = 0;
    const void* p = m.GetAttr(attr, &n);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

template <typename T>
T Num(PacketizedMessage& m, int attr) {
    uint32_t n = 0;
    const void* p = m.GetAttr(attr, &n);
    T v{};
    EXPECT_EQ(n, sizeof v);
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

// Fails the test at once when the set is refused, reporting the attribute number.
void SetText(PacketizedMessage& m, int attr, const std::string& bytes) {
    ASSERT_EQ(m.SetAttr(attr, bytes.data(), static_cast<uint32_t>(bytes.size())), 1) << attr;
}

int PacketizedMessageParse(PacketizedMessage& m, const std::string& bytes, uint32_t* consumed = nullptr) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    int r = m.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), &n);
    if (consumed) *consumed = n;
    return r;
}

// A packet laid out by hand around the given section contents.
std::string Frame(const std::string& source, const std::string& dest, const std::string* body) {
    // Header: type 0x0002, spare 0xFF, chunk -2 as FF FF FF FE and sequence 9; the body section is
    // left out when body is null.
    std::string p = kvtest::hexBytes(R"(01 "PMS" 01  00 02  FF  FF FF FF FE  00 00 00 09  02 "S" 02)");
    p += source + kvtest::hexBytes(R"(03 "S" 03  02 "D" 02)") + dest + kvtest::hexBytes(R"(03 "D" 03)");
    if (body) p += kvtest::hexBytes(R"(02 "B" 02)") + *body + kvtest::hexBytes(R"(03 "B" 03)");
    return p + kvtest::hexBytes(R"(04 "PME" 04)");
}

}  // namespace

TEST(PacketizedMessage, FreshPacketOfSource1AndDestination2Is37Bytes) {
    LinkConfig c = PacketConfig();
    PacketizedMessage m(&c);
    EXPECT_EQ(m.GetError().GetCode(), 0u);
    // std::string("1", 2) is the digit plus its NUL, two bytes; 2 + 2 + 33 fixed bytes give 37.
    SetText(m, kAttrSource, std::string("1", 2));
    SetText(m, kAttrDestination, std::string("2", 2));
    EXPECT_EQ(m.Length(), 37u);
    std::string want = Fixture("packet_fresh_37.hex");
    ASSERT_EQ(want.size(), 37u);
    EXPECT_EQ(PacketizedMessageBuilt(m), want) << kvtest::hexDump(PacketizedMessageBuilt(m));
    // A fresh packet has chunk -2 and spare 0xFF.
    EXPECT_EQ(Num<int32_t>(m, kAttrChunk), -2);
    EXPECT_EQ(Num<uint8_t>(m, kAttrSpare), 0xFF);
    EXPECT_EQ(Attr(m, kAttrBuilt), want);
    EXPECT_EQ(m.GetAttr(kAttrBody, nullptr), nullptr);  // no body
}

TEST(PacketizedMessage, TypeAndSequenceTravelBigEndianWithA4ByteBody) {
    // 0x103 rows, so type 0x0102 lies inside this table.
    std::vector<PacketTypeTable> table(0x103);
    for (size_t i = 0; i < table.size(); ++i) table[i] = {static_cast<int32_t>(i), 1, 0};
    LinkConfig c = PacketConfig(table.data(), static_cast<uint16_t>(table.size()));
    PacketizedMessage m(&c);
    const uint16_t type = 0x0102;
    const uint32_t seq = 1;
    ASSERT_EQ(m.SetAttr(kAttrType, &type, 2), 1);
    ASSERT_EQ(m.SetAttr(kAttrSequence, &seq, 4), 1);
    SetText(m, kAttrSource, std::string("1", 2));
    SetText(m, kAttrDestination, std::string("2", 2));
    SetText(m, kAttrBody, "ABCD");
    // 33 + 2 + 2 + 4 body bytes + 6 body marks = 47.
    EXPECT_EQ(m.Length(), 47u);
    std::string want = Fixture("packet_type0102_47.hex");
    ASSERT_EQ(want.size(), 47u);
    EXPECT_EQ(PacketizedMessageBuilt(m), want) << kvtest::hexDump(PacketizedMessageBuilt(m));

    // Parsed back by a link with the standard table: the type is kept as sent.
    LinkConfig s = PacketConfig();
    PacketizedMessage r(&s);
    uint32_t consumed = 0;
    // The standard table has only 10 rows, but Parse does not consult it, so 0x0102 survives.
    ASSERT_EQ(PacketizedMessageParse(r, want, &consumed), 1);
    EXPECT_EQ(consumed, 47u);
    EXPECT_EQ(Num<uint16_t>(r, kAttrType), 0x0102);
    EXPECT_EQ(Num<uint32_t>(r, kAttrSequence), 1u);
    EXPECT_EQ(Num<int32_t>(r, kAttrChunk), -2);
    EXPECT_EQ(Attr(r, kAttrSource), std::string("1", 2));
    EXPECT_EQ(Attr(r, kAttrDestination), std::string("2", 2));
    EXPECT_EQ(Attr(r, kAttrBody), "ABCD");
    EXPECT_EQ(PacketizedMessageBuilt(r), want);  // the parsed bytes stand as built
}

TEST(PacketizedMessage, TypeRowGivesSendingProperties) {
    struct Case {
        const PacketTypeTable* table;
        uint16_t type;
        int priority, ack;
    } cases[] = {
        {kStandardPacketTypes, 0, 2, 0}, {kStandardPacketTypes, 1, 2, 0}, {kStandardPacketTypes, 2, 0, 1},
        {kStandardPacketTypes, 3, 1, 1}, {kStandardPacketTypes, 9, 1, 1}, {kIpcPacketTypes, 0, 2, 0},
        {kIpcPacketTypes, 2, 1, 1},      {kIpcPacketTypes, 3, 0, 1},      {kIpcPacketTypes, 6, 1, 1},
        {kIpcPacketTypes, 8, 0, 1},      {kIpcPacketTypes, 9, 1, 1},
    };
    // Each row's priority and flag reach attribute 10 as soon as SetAttr sets the type.
    for (const Case& k : cases) {
        LinkConfig c = PacketConfig(k.table);
        PacketizedMessage m(&c);
        ASSERT_EQ(m.SetAttr(kAttrType, &k.type, 2), 1);
        SendProperties p = ReadSendProperties(m.GetAttr(kAttrSendProps, nullptr));
        EXPECT_EQ(p.priority, k.priority) << k.type;
        EXPECT_EQ(p.needsAck, k.ack) << k.type;
    }
    LinkConfig c = PacketConfig();
    PacketizedMessage m(&c);
    const uint16_t beyond = kPacketTypeCount;
    // Type 10 equals the row count and is refused.
    EXPECT_EQ(m.SetAttr(kAttrType, &beyond, 2), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kInvalidArgument);
}

TEST(PacketizedMessage, AcknowledgementSwapsAddressesAndKeepsSequence) {
    LinkConfig c = PacketConfig();
    PacketizedMessage m(&c);
    // Per the checks here and in CopyAndReset, the request has type 3, chunk 3, sequence 5, 2-byte
    // addresses and a 2-byte body: 33 + 2 + 2 + 2 + 6 = 45.
    ASSERT_EQ(PacketizedMessageParse(m, Fixture("packet_request_45.hex")), 1);
    EXPECT_EQ(Num<uint16_t>(m, kAttrType), 3);
    EXPECT_EQ(Num<int32_t>(m, kAttrChunk), 3);
    // The reply drops the body and its marks, leaving 45 - 8 = 37 bytes.
    ASSERT_EQ(m.MakeReply(kReplyAcknowledge), 1);
    EXPECT_EQ(Num<uint16_t>(m, kAttrType), 0);
    EXPECT_EQ(Num<uint32_t>(m, kAttrSequence), 5u);
    EXPECT_EQ(ReadSendProperties(m.GetAttr(kAttrSendProps, nullptr)).needsAck, 0);
    std::string want = Fixture("packet_ack_37.hex");
    EXPECT_EQ(PacketizedMessageBuilt(m), want) << kvtest::hexDump(PacketizedMessageBuilt(m));

    // Only acknowledgements are supported, so kind 2 is refused.
    EXPECT_EQ(m.MakeReply(2), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kReplyUnsupported);
}

// The answer to a request goes ahead of the packets its handler queues next
// (the chunks of a block transfer): it carries the priority of the
// acknowledgement's row (2 in both tables), whatever the record held before.
TEST(PacketizedMessage, AcknowledgementTakesThePriorityOfItsOwnType) {
    for (const PacketTypeTable* table : {kStandardPacketTypes, kIpcPacketTypes}) {
        LinkConfig c = PacketConfig(table);
        PacketizedMessage m(&c);
        const uint16_t lowest = 2;  // priority 0 in the standard table
        const uint16_t getNode = 4;  // priority 0 in the IPC table
        const uint16_t type = table == kStandardPacketTypes ? lowest : getNode;
        ASSERT_EQ(m.SetAttr(kAttrType, &type, 2), 1);
        // The type chosen first puts priority 0 in the record, and parsing alone leaves it there.
        ASSERT_EQ(ReadSendProperties(m.GetAttr(kAttrSendProps, nullptr)).priority, 0);
        ASSERT_EQ(PacketizedMessageParse(m, Fixture("packet_request_45.hex")), 1);
        // MakeReply loads row 0, raising the priority to 2.
        ASSERT_EQ(m.MakeReply(kReplyAcknowledge), 1);
        const SendProperties sp = ReadSendProperties(m.GetAttr(kAttrSendProps, nullptr));
        EXPECT_EQ(sp.priority, 2);
        EXPECT_EQ(sp.needsAck, 0);
    }
}

TEST(PacketizedMessage, NoiseBeforeAPacketIsConsumedWithItButNotTheNextPacket) {
    LinkConfig c = PacketConfig();
    PacketizedMessage m(&c);
    std::string bytes = Fixture("noise_packet_partial.hex");
    uint32_t consumed = 0;
    ASSERT_EQ(PacketizedMessageParse(m, bytes, &consumed), 1);
    // 9 noise bytes and the 44-byte packet are consumed together; the built bytes leave the noise
    // out.
    EXPECT_EQ(consumed, 53u);
    EXPECT_EQ(Num<uint32_t>(m, kAttrSequence), 7u);
    EXPECT_EQ(Attr(m, kAttrBody), "x");
    EXPECT_EQ(Attr(m, kAttrBuilt), bytes.substr(9, 44));
    // What remains is the start of a packet: no end marker yet.
    EXPECT_EQ(PacketizedMessageParse(m, bytes.substr(consumed)), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kMarkerNotFound);
    // Input without any start marker fails with the marker error.
    EXPECT_EQ(PacketizedMessageParse(m, "no packet here"), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kMarkerNotFound);
}

TEST(PacketizedMessage, LimitsOnSourceDestinationAndBody) {
    // Maximum packet 2048, body 256, source and destination 32.
    LinkConfig c = SizedConfig(2048, 256, 32, 32);
    struct SetCase {
        int attr;
        size_t length;
        int ok;
    } sets[] = {
        {kAttrSource, 31, 1}, {kAttrSource, 32, 1}, {kAttrSource, 33, 0},
        {kAttrDestination, 31, 1}, {kAttrDestination, 32, 1}, {kAttrDestination, 33, 0},
        {kAttrBody, 255, 1}, {kAttrBody, 256, 1}, {kAttrBody, 257, 0},
    };
    // Setting allows exactly the configured maximum: 32 for each address and 256 for the body.
    for (const SetCase& k : sets) {
        PacketizedMessage m(&c);
        std::string bytes(k.length, 'a');
        EXPECT_EQ(m.SetAttr(k.attr, bytes.data(), static_cast<uint32_t>(k.length)), k.ok) << k.attr << " " << k.length;
        if (!k.ok) {
            EXPECT_EQ(m.GetError().GetCode(), kverr::kInvalidArgument);
        }
    }
    // A source of 30 bytes builds...
    {
        PacketizedMessage m(&c);
        SetText(m, kAttrSource, std::string(30, 's'));
        SetText(m, kAttrDestination, std::string("2", 2));
        // 30 + 2 + 33 = 65 bytes, well under 2048.
        EXPECT_EQ(PacketizedMessageBuilt(m).size(), 30u + 2 + 33);
    }
    // ...but on receipt the section with its start mark may span at most the
    // maximum: 29 bytes of source parse, 30 do not. The body may exceed its
    // maximum by one byte.
    const std::string d = std::string("2", 2);
    const std::string s = std::string("1", 2);
    struct ParseCase {
        std::string source, dest, body;
        int ok;
    } parses[] = {
        {std::string(28, 's'), d, "", 1}, {std::string(29, 's'), d, "", 1}, {std::string(30, 's'), d, "", 0},
        {s, std::string(28, 'd'), "", 1}, {s, std::string(29, 'd'), "", 1}, {s, std::string(30, 'd'), "", 0},
        {s, d, std::string(256, 'b'), 1}, {s, d, std::string(257, 'b'), 1}, {s, d, std::string(258, 'b'), 0},
    };
    // On receipt the source limit includes the 3-byte start mark (29 + 3 = 32), while the body
    // check allows maxBody + 1 = 257.
    for (const ParseCase& k : parses) {
        PacketizedMessage m(&c);
        std::string frame = Frame(k.source, k.dest, k.body.empty() ? nullptr : &k.body);
        EXPECT_EQ(PacketizedMessageParse(m, frame), k.ok) << k.source.size() << "/" << k.dest.size() << "/" << k.body.size();
        if (k.ok) {
            EXPECT_EQ(Attr(m, kAttrSource), k.source);
            EXPECT_EQ(Attr(m, kAttrDestination), k.dest);
            EXPECT_EQ(Attr(m, kAttrBody), k.body);
        } else {
            EXPECT_EQ(m.GetError().GetCode(), kverr::kMarkerNotFound);
        }
    }
}

TEST(PacketizedMessage, PacketSizeLimitWithDefaultSizes) {
    LinkConfig c = PacketConfig();  // defaults: packet 256, body 256, source and destination 32
    const std::string s = std::string("1", 2);
    const std::string d = std::string("2", 2);
    // s + d + b + 39 against 256: b = 212, 213, 214.
    for (size_t b : {212u, 213u, 214u}) {
        // b + 4 + 39 is the frame size: 213 gives 256 and fits, and 214 gives 257 and does not.
        const bool fits = b + 4 + 39 <= 256;
        PacketizedMessage m(&c);
        SetText(m, kAttrSource, s);
        SetText(m, kAttrDestination, d);
        SetText(m, kAttrBody, std::string(b, 'b'));
        uint32_t n = 0;
        // Building a frame that is too large fails with the packet-too-long code.
        EXPECT_EQ(m.Build(&n) != nullptr, fits) << b;
        if (!fits) {
            EXPECT_EQ(m.GetError().GetCode(), kverr::kPacketTooLong);
        }

        std::string body(b, 'b');
        PacketizedMessage r(&c);
        // The same frame, received, fails with the message-too-long code from the frame check.
        EXPECT_EQ(PacketizedMessageParse(r, Frame(s, d, &body)), fits ? 1 : 0) << b;
        if (!fits) {
            EXPECT_EQ(r.GetError().GetCode(), kverr::kMessageTooLong);
        }
    }
}

TEST(PacketizedMessage, BuildNeedsSourceAndDestination) {
    LinkConfig c = PacketConfig();
    PacketizedMessage m(&c);
    // First neither address is set, then only the source; both cases fail.
    EXPECT_EQ(m.Build(nullptr), nullptr);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kPacketNoAddress);
    SetText(m, kAttrSource, std::string("1", 2));
    EXPECT_EQ(m.Build(nullptr), nullptr);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kPacketNoAddress);
    // A null data pointer is refused even with a length.
    EXPECT_EQ(m.SetAttr(kAttrSource, nullptr, 1), 0);
    // 8 is not an attribute number.
    EXPECT_EQ(m.SetAttr(8, "x", 1), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(m.GetAttr(8, nullptr), nullptr);
}

TEST(PacketizedMessage, WithoutConfigurationDefaultSizesAndError2) {
    PacketizedMessage m(nullptr);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kInvalidArgument);
    // The default maximum packet size of 256 applies.
    EXPECT_EQ(m.MaxSize(), 256u);
    const uint16_t type = 0;
    EXPECT_EQ(m.SetAttr(kAttrType, &type, 2), 0);  // no table
    EXPECT_EQ(Num<int32_t>(m, kAttrChunk), -2);
    EXPECT_EQ(Num<uint8_t>(m, kAttrSpare), 0xFF);
}

TEST(PacketizedMessage, CopyAndReset) {
    LinkConfig c = PacketConfig();
    PacketizedMessage a(&c);
    ASSERT_EQ(PacketizedMessageParse(a, Fixture("packet_request_45.hex")), 1);
    PacketizedMessage b(&c);
    // The copy rebuilds to the request's bytes because the cached built bytes come with it.
    ASSERT_EQ(b.CopyFrom(&a), 1);
    EXPECT_EQ(Attr(b, kAttrBody), "hi");
    EXPECT_EQ(Attr(b, kAttrSource), std::string("2", 2));
    EXPECT_EQ(Num<uint32_t>(b, kAttrSequence), 5u);
    EXPECT_EQ(PacketizedMessageBuilt(b), Fixture("packet_request_45.hex"));

    // A received type the table lacks does not copy.
    PacketizedMessage odd(&c);
    // Type 0x0102 parses under the standard table but has no row there, so copying it fails.
    ASSERT_EQ(PacketizedMessageParse(odd, Fixture("packet_type0102_47.hex")), 1);
    EXPECT_EQ(b.CopyFrom(&odd), 0);
    EXPECT_EQ(b.GetError().GetCode(), kverr::kInvalidArgument);

    // Reset restores chunk -2, sequence 0 and type 0, and empties the addresses and built bytes.
    b.Reset();
    EXPECT_EQ(b.GetError().GetCode(), 0u);
    EXPECT_EQ(Num<int32_t>(b, kAttrChunk), -2);
    EXPECT_EQ(Num<uint32_t>(b, kAttrSequence), 0u);
    EXPECT_EQ(Num<uint16_t>(b, kAttrType), 0);
    EXPECT_EQ(b.GetAttr(kAttrSource, nullptr), nullptr);
    EXPECT_EQ(b.GetAttr(kAttrBuilt, nullptr), nullptr);
}

// Header numbers and body bytes may look like section marks; a packet whose
// sequence number holds the source start mark, and whose body holds the body
// end mark, still parses whole.
TEST(PacketizedMessage, MarkLikeBytesInHeaderAndBodyStayWhereTheyBelong) {
    LinkConfig c = PacketConfig();
    std::string packet = kvtest::hexBytes(R"(
        01 "PMS" 01  00 02  FF  FF FF FF FE
        00 02 53 02                               # sequence 0x00025302
        02 "S" 02 "1" 00 03 "S" 03  02 "D" 02 "2" 00 03 "D" 03
        02 "B" 02  "a" 03 "B" 03 "b"  03 "B" 03   # body: 61 03 42 03 62
        04 "PME" 04)");
    PacketizedMessage m(&c);
    // The source search starts after the 16-byte header, so the 02 53 02 inside the sequence is
    // not taken for the source mark.
    ASSERT_EQ(PacketizedMessageParse(m, packet), 1);
    EXPECT_EQ(Num<uint32_t>(m, kAttrSequence), 0x00025302u);
    EXPECT_EQ(Attr(m, kAttrSource), std::string("1", 2));
    // The body's end mark is the last one before the end marker, so the earlier 03 42 03 stays in
    // the body.
    EXPECT_EQ(Attr(m, kAttrBody), kvtest::hexBytes(R"("a" 03 "B" 03 "b")"));
}

// A packet cut short (bytes lost on the line) followed by a whole packet: the
// fragment is passed over like noise and the whole packet is delivered.
TEST(PacketizedMessage, FragmentBeforeAWholePacketIsSkipped) {
    LinkConfig c = PacketConfig();
    std::string fragment = kvtest::hexBytes(R"(01 "PMS" 01  00 03  FF  FF FF FF FE  00 00 00 01  02 "S" 02 "1")");
    std::string whole = Fixture("packet_fresh_37.hex");
    PacketizedMessage m(&c);
    uint32_t consumed = 0;
    // The fragment's start marker comes first but has no end of its own; the first end marker
    // belongs to the whole packet, whose later start wins, and everything is consumed.
    ASSERT_EQ(PacketizedMessageParse(m, fragment + whole, &consumed), 1);
    EXPECT_EQ(consumed, fragment.size() + whole.size());
    EXPECT_EQ(Num<uint16_t>(m, kAttrType), 0);
    EXPECT_EQ(Attr(m, kAttrBuilt), whole);
}
