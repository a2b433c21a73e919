/*
 * Tests the delimited format: the delimiter appended on build and split off on parse, the
 * configured maximum counted differently for building and parsing, the 4000-byte body room, the
 * limit on delimiter length, and the handling of attributes, copy and reset. Each test builds a
 * configuration with MakeDelimitedConfig and drives one object through the helpers below.
 */
#include "communication/MessageFormats/DelimitedMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "communication/ExternalInterface/LinkConfig.h"

namespace {

// Zeroes the whole configuration first, so only the delimited words set here differ from zero.
LinkConfig MakeDelimitedConfig(const char* delimiter, uint8_t length, uint16_t max) {
    LinkConfig c;
    std::memset(&c, 0, sizeof c);
    c.format = kFormatDelimited;
    c.message.delimited.delimiter = delimiter;
    c.message.delimited.delimiterLength = length;
    c.message.delimited.maxMessage = max;
    return c;
}

// Build's bytes as a string, empty when Build refuses.
std::string Built(DelimitedMessage& m) {
    uint32_t n = 0;
    const uint8_t* b = m.Build(&n);
    return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
}

std::string Body(DelimitedMessage& m) {
    uint32_t n = 0;
    const void* p = m.GetAttr(kAttrBody, &n);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

// Returns Parse's result; *consumed gets the count that Parse wrote back into its length argument.
int Parse(DelimitedMessage& m, const std::string& bytes, uint32_t* consumed = nullptr) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    int r = m.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), &n);
    if (consumed) *consumed = n;
    return r;
}

}  // namespace

TEST(DelimitedMessage, TrailingNulIsDroppedAndBuildAddsTheDelimiter) {
    LinkConfig c = MakeDelimitedConfig("\r\n", 2, 2048);
    DelimitedMessage m(&c);
    EXPECT_EQ(m.GetError().GetCode(), 0u);
    ASSERT_EQ(m.SetAttr(kAttrBody, "ABC", 4), 1);  // three letters and the NUL
    EXPECT_EQ(Body(m), "ABC");
    // Length counts the body plus the delimiter: 3 + 2 = 5.
    EXPECT_EQ(m.Length(), 5u);
    EXPECT_EQ(Built(m), "ABC\r\n");
    EXPECT_EQ(m.MaxSize(), 2048u);
}

TEST(DelimitedMessage, ParseTakesOnlyTheFirstMessage) {
    LinkConfig c = MakeDelimitedConfig("\r\n", 2, 2048);
    DelimitedMessage m(&c);
    uint32_t consumed = 0;
    // Only the first message and its 2-byte delimiter, 7 bytes, are consumed; the caller passes
    // the rest again.
    ASSERT_EQ(Parse(m, "first\r\nsecond\r\n", &consumed), 1);
    EXPECT_EQ(consumed, 7u);
    EXPECT_EQ(Body(m), "first");
    EXPECT_EQ(Built(m), "first\r\n");  // as received
    // A lone CR is not the two-byte delimiter, so the message is still incomplete.
    EXPECT_EQ(Parse(m, "no end yet\r"), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kMarkerNotFound);
    ASSERT_EQ(Parse(m, "\r\n", &consumed), 1);  // an empty message
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(Body(m), "");
}

// Building counts the delimiter against the maximum, parsing does not.
TEST(DelimitedMessage, SizeLimitWithOneAndTwoByteDelimiters) {
    // With a maximum of 2048, building counts the delimiter: bodies up to 2047 build with LF and
    // up to 2046 with CR LF.
    struct Case {
        const char* delimiter;
        uint8_t length;
        size_t body;
        bool builds;
    } cases[] = {
        {"\n", 1, 2046, true},   {"\n", 1, 2047, true},   {"\n", 1, 2048, false},
        {"\r\n", 2, 2045, true}, {"\r\n", 2, 2046, true}, {"\r\n", 2, 2047, false},
    };
    for (const Case& k : cases) {
        LinkConfig c = MakeDelimitedConfig(k.delimiter, k.length, 2048);
        DelimitedMessage m(&c);
        std::string body(k.body, 'x');
        ASSERT_EQ(m.SetAttr(kAttrBody, body.data(), static_cast<uint32_t>(body.size())), 1);
        std::string built = Built(m);
        EXPECT_EQ(!built.empty(), k.builds) << k.body << "+" << int(k.length);
        if (k.builds) {
            EXPECT_EQ(built, body + k.delimiter);
        } else {
            EXPECT_EQ(m.GetError().GetCode(), kverr::kDelimitedTooLong);
        }
    }
    // Parsing compares the body alone with the maximum: 2048 bytes parse under either delimiter,
    // and 2049 fail as too long.
    for (uint8_t length : {1, 2}) {
        const char* delimiter = length == 1 ? "\n" : "\r\n";
        LinkConfig c = MakeDelimitedConfig(delimiter, length, 2048);
        for (size_t body : {2047u, 2048u, 2049u}) {
            DelimitedMessage m(&c);
            std::string bytes = std::string(body, 'y') + delimiter;
            uint32_t consumed = 0;
            EXPECT_EQ(Parse(m, bytes, &consumed), body <= 2048 ? 1 : 0) << body;
            if (body <= 2048) {
                EXPECT_EQ(consumed, body + length);
                EXPECT_EQ(Body(m).size(), body);
            } else {
                EXPECT_EQ(m.GetError().GetCode(), kverr::kMessageTooLong);
            }
        }
    }
    // The maximum itself parses but does not build again.
    LinkConfig c = MakeDelimitedConfig("\r\n", 2, 2048);
    DelimitedMessage m(&c);
    ASSERT_EQ(Parse(m, std::string(2048, 'z') + "\r\n"), 1);
    ASSERT_EQ(m.SetAttr(kAttrBody, std::string(2048, 'z').data(), 2048), 1);
    EXPECT_EQ(m.Build(nullptr), nullptr);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kDelimitedTooLong);
}

TEST(DelimitedMessage, BodyRoomIs4000Bytes) {
    LinkConfig c = MakeDelimitedConfig("\r\n", 2, 8000);  // a maximum beyond the room
    DelimitedMessage m(&c);
    ASSERT_EQ(m.SetAttr(kAttrBody, "kept", 4), 1);
    std::string big(4001, 'b');
    // 4001 bytes exceed the 4000-byte room: the set is refused, the old body kept and the error
    // code left at 0.
    EXPECT_EQ(m.SetAttr(kAttrBody, big.data(), 4001), 0);
    EXPECT_EQ(Body(m), "kept");
    EXPECT_EQ(m.GetError().GetCode(), 0u);
    EXPECT_EQ(m.SetAttr(kAttrBody, big.data(), 4000), 1);
    // 4000 body bytes plus CR LF.
    EXPECT_EQ(Built(m).size(), 4002u);
    // No received body exceeds the room either, whatever the maximum.
    EXPECT_EQ(Parse(m, big + "\r\n"), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kMessageTooLong);
}

TEST(DelimitedMessage, DelimiterOfMoreThanTenCharactersIsRefused) {
    // Ten characters is the longest delimiter accepted, and it is appended whole.
    LinkConfig ten = MakeDelimitedConfig("0123456789", 10, 100);
    DelimitedMessage ok(&ten);
    EXPECT_EQ(ok.GetError().GetCode(), 0u);
    ASSERT_EQ(ok.SetAttr(kAttrBody, "a", 1), 1);
    EXPECT_EQ(Built(ok), "a0123456789");

    LinkConfig eleven = MakeDelimitedConfig("0123456789X", 11, 100);
    DelimitedMessage bad(&eleven);
    // An 11-character delimiter is refused at construction, and such an object parses nothing,
    // even input that ends in those characters.
    EXPECT_EQ(bad.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(Parse(bad, "a0123456789X"), 0);
}

TEST(DelimitedMessage, AttributesErrorsCopyAndReset) {
    LinkConfig c = MakeDelimitedConfig("\r\n", 2, 2048);
    DelimitedMessage m(&c);
    // With no body set, Build refuses with the empty-message error.
    EXPECT_EQ(m.Build(nullptr), nullptr);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kDelimitedEmpty);
    EXPECT_EQ(m.MakeReply(kReplyAcknowledge), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kNotSupported);
    // Source is refused for this format, and destination reads as null.
    EXPECT_EQ(m.SetAttr(kAttrSource, "x", 1), 0);
    EXPECT_EQ(m.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(m.GetAttr(kAttrDestination, nullptr), nullptr);

    // The 0xAA bytes are never read: ReadSendProperties takes byte 0 as the priority and bytes 4–7
    // as the flag.
    const uint8_t props[8] = {3, 0xAA, 0xAA, 0xAA, 1, 0, 0, 0};
    ASSERT_EQ(m.SetAttr(kAttrSendProps, props, 8), 1);
    uint32_t n = 0;
    const auto* got = static_cast<const uint8_t*>(m.GetAttr(kAttrSendProps, &n));
    ASSERT_EQ(n, 8u);
    SendProperties sp = ReadSendProperties(got);
    EXPECT_EQ(sp.priority, 3);
    EXPECT_EQ(sp.needsAck, 1);

    ASSERT_EQ(m.SetAttr(kAttrBody, "hello", 5), 1);
    ASSERT_EQ(Built(m), "hello\r\n");
    DelimitedMessage copy(&c);
    // The copy takes the body, the built bytes and the sending properties.
    ASSERT_EQ(copy.CopyFrom(&m), 1);
    EXPECT_EQ(Body(copy), "hello");
    EXPECT_EQ(Built(copy), "hello\r\n");
    EXPECT_EQ(ReadSendProperties(copy.GetAttr(kAttrSendProps, nullptr)).priority, 3);
    EXPECT_EQ(copy.CopyFrom(nullptr), 0);
    EXPECT_EQ(copy.GetError().GetCode(), kverr::kInvalidArgument);

    // Reset clears the error, the body and the acknowledgement flag.
    copy.Reset();
    EXPECT_EQ(copy.GetError().GetCode(), 0u);
    EXPECT_EQ(Body(copy), "");
    EXPECT_EQ(ReadSendProperties(copy.GetAttr(kAttrSendProps, nullptr)).needsAck, 0);
}
