/*
 * Tests the typed key byte stream: building blocks with Put, PutArray and Insert in big- and
 * little-endian mode, and parsing blocks back with SetBytes into native values read through Entry
 * and Get. Expected blocks are compared byte for byte with hex strings and a shared hex fixture,
 * and a parsed stream is rebuilt to check that it round-trips. Other tests pin the error codes and
 * the state left after bad arguments or malformed blocks, the cached block GetBytes returns,
 * conversion of entries longer than 65535 units, and the type-name lookups.
 */
#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/Serializable.h"

#include "testkit/HexFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using kvtest::hexBytes;
using kvtest::hexDump;
using KBS = KeyByteStream;

namespace {

// One fixture serves both the build test and the parse test, so both directions are checked
// against the same bytes.
const char* const kTagsFixture = "communication/utilities/StructuralUtils/tests/fixtures/key_byte_stream_tags.hex";

// Copies the built block into a string, empty when GetBytes returns null, so it compares directly
// with hexBytes output.
std::string Block(KeyByteStream& s) {
    uint32_t length = 0;
    const uint8_t* p = s.GetBytes(&length);
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

// Returns SetBytes's result: 1 when the block is accepted and 0 when it is refused in these tests.
int Parse(KeyByteStream& s, const std::string& bytes) {
    return s.SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

// The count always runs one above the number of entries put: an empty stream reports 1, and nine
// entries give 10 in the parse test.
TEST(KeyByteStream, EmptyStreamInEitherMode) {
    KeyByteStream big(1), little(0);
    EXPECT_EQ(Block(big), hexBytes("51 00 00 00 01"));
    EXPECT_EQ(Block(little), hexBytes("11 01 00 00 00"));
    EXPECT_EQ(big.GetCount(), 1u);
}

// Both modes give the same layout. Each 32-bit count, length and value appears in the stream's own
// byte order, and the type bytes differ too.
TEST(KeyByteStream, OneUInt32InEitherMode) {
    uint32_t one = 1;
    KeyByteStream big(1), little(0);
    ASSERT_EQ(big.Put(KBS::K_UINT32, &one, 4), 1);
    ASSERT_EQ(little.Put(KBS::K_UINT32, &one, 4), 1);
    EXPECT_EQ(Block(big), hexBytes("51 00 00 00 02  47 00 00 00 04  00 00 00 01"));
    EXPECT_EQ(Block(little), hexBytes("11 02 00 00 00  07 04 00 00 00  01 00 00 00"));
}

// The entries of the tags fixture, as the program holds them.
struct TagEntries {
    uint32_t one = 1;
    char ab[3] = {'a', 'b', 0};
    char empty[1] = {0};
    uint64_t eights[2] = {0x0102030405060708ull, 0x1112131415161718ull};
    uint8_t bytes[16];
    Guid guid = {0x6B927053, 0x1800, 0x43AB, {0x93, 0x76, 0xD2, 0x5F, 0xA5, 0xA6, 0x4B, 0x13}};
    int16_t shorts[2] = {-2, 0x1234};
    double f64 = 1.5;
    char raw[3] = {'x', 'y', 'z'};
    // bytes has no initialiser, so the constructor fills it with 0 to 15 to give the 16-byte array
    // entry known content.
    TagEntries() {
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
    }
};

TEST(KeyByteStream, BuildsTheTagFixture) {
    TagEntries e;
    KeyByteStream s;
    ASSERT_EQ(s.Put(KBS::K_UINT32, &e.one, 4), 1);
    ASSERT_EQ(s.Put(KBS::K_STRING, e.ab, 3), 1);
    ASSERT_EQ(s.Put(KBS::K_STRING, e.empty, 1), 1);
    // The two 8-byte values become one entry that parses back as K_8BYTE with 16 bytes.
    ASSERT_EQ(s.PutArray(8, e.eights, 2, 0), 1);
    ASSERT_EQ(s.PutArray(1, e.bytes, 16, 0), 1);
    ASSERT_EQ(s.Put(KBS::K_GUID, &e.guid, 16), 1);
    ASSERT_EQ(s.Put(KBS::K_INT16, e.shorts, 4), 1);
    ASSERT_EQ(s.Put(KBS::K_F64, &e.f64, 8), 1);
    // The last PutArray argument 1 makes the three bytes an entry that parses back as
    // K_KEYBYTESTREAM, while 0 gives a plain 1- or 8-byte array.
    ASSERT_EQ(s.PutArray(1, e.raw, 3, 1), 1);
    std::string expected = kvtest::loadHexFixture(kTagsFixture);
    std::string built = Block(s);
    EXPECT_EQ(built, expected) << hexDump(built);
    // The caller's data is never converted in place.
    EXPECT_EQ(e.one, 1u);
    EXPECT_EQ(e.shorts[1], 0x1234);
}

// SetBytes converts entries back to native order, so each entry's bytes equal the TagEntries
// values under memcmp.
TEST(KeyByteStream, ParsesTheTagFixtureIntoNativeValues) {
    std::string block = kvtest::loadHexFixture(kTagsFixture);
    KeyByteStream s;
    ASSERT_EQ(Parse(s, block), 1) << s.GetError().GetText();
    // Nine entries, plus the one the count always adds.
    ASSERT_EQ(s.GetCount(), 10u);
    TagEntries e;
    struct Want {
        int type;
        const void* data;
        uint32_t length;
    } want[] = {{KBS::K_UINT32, &e.one, 4},   {KBS::K_STRING, e.ab, 3},  {KBS::K_STRING, e.empty, 1},
                {KBS::K_8BYTE, e.eights, 16}, {KBS::K_1BYTE, e.bytes, 16}, {KBS::K_GUID, &e.guid, 16},
                {KBS::K_INT16, e.shorts, 4},  {KBS::K_F64, &e.f64, 8},   {KBS::K_KEYBYTESTREAM, e.raw, 3}};
    // Entries are numbered from 1. Index 0 is refused, as GetChecksNumberAndBuffer shows, so entry
    // i + 1 matches want[i].
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i + 1);
        int type = -1;
        uint32_t length = 0;
        const uint8_t* p = s.Entry(i + 1, &type, &length);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(type, want[i].type);  // the flag bits are not part of the type
        ASSERT_EQ(length, want[i].length);
        EXPECT_EQ(std::memcmp(p, want[i].data, length), 0);
    }
    // Rebuilding the parsed stream gives the same block.
    EXPECT_EQ(Block(s), block);
}

// Each malformed block must fail with kErrShortBlock and leave the stream empty at count 1 rather
// than half-filled. A count of 0 is refused too, because even an empty stream counts 1.
TEST(KeyByteStream, ShortBlocksAreRefused) {
    struct Case {
        const char* what;
        const char* hex;
    } cases[] = {
        {"shorter than a header", "51 00 00"},
        {"header table longer than the block", "51 00 00 00 03  47 00 00 00 04  00 00 00 01"},
        {"data longer than the block", "51 00 00 00 02  47 00 00 00 04  00 00 01"},
        {"huge entry count", "51 FF FF FF FF  47 00 00 00 04"},
        {"huge entry length", "51 00 00 00 02  47 FF FF FF FF  00 00 00 01"},
        {"entry count 0", "51 00 00 00 00"},
        {"little-endian count", "11 03 00 00 00  07 04 00 00 00  01 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyByteStream s;
        EXPECT_EQ(Parse(s, hexBytes(c.hex)), 0);
        EXPECT_EQ(s.GetError().GetCode(), KBS::kErrShortBlock);
        EXPECT_EQ(s.GetCount(), 1u);  // left empty
    }
}

TEST(KeyByteStream, NetmaskHasNoBigEndianForm) {
    const char mask[] = "255.255.0.0";
    KeyByteStream little(0);
    // sizeof mask is 12: the 11 characters plus the terminator, which the little-endian block
    // stores as given.
    ASSERT_EQ(little.Put(KBS::K_NETMASK, mask, sizeof mask), 1);
    std::string block = Block(little);
    EXPECT_EQ(block, hexBytes("11 02 00 00 00  13 0C 00 00 00 \"255.255.0.0\" 00"));

    KeyByteStream big(1);
    ASSERT_EQ(big.Put(KBS::K_NETMASK, mask, sizeof mask), 1);
    uint32_t length = 0;
    // The Put is accepted, and the failure only appears at GetBytes, where entries are converted.
    // The entries themselves stay in the stream.
    EXPECT_EQ(big.GetBytes(&length), nullptr);
    EXPECT_EQ(big.GetError().GetCode(), KBS::kErrNotConvertible);
    EXPECT_EQ(big.GetCount(), 2u);  // the entries stay

    // The same holds for parsing into a big-endian stream, and for the
    // invalid types above 20.
    KeyByteStream reader(1);
    EXPECT_EQ(Parse(reader, hexBytes("51 00 00 00 02  D3 00 00 00 02  31 00")), 0);
    EXPECT_EQ(reader.GetError().GetCode(), KBS::kErrNotConvertible);
    EXPECT_EQ(Parse(reader, hexBytes("51 00 00 00 02  55 00 00 00 01  31")), 0);
    EXPECT_EQ(reader.GetError().GetCode(), KBS::kErrNotConvertible);
}

// One K_2BYTE entry of 70000 units gives 140000 data bytes. The data starts at offset 10, after
// two five-byte header slots, which is why the expected length is 10 + 140000.
TEST(KeyByteStream, LongEntriesAreConvertedWhole) {
    // 70000 two-byte units: more than a 16-bit unit count can hold.
    std::vector<uint16_t> values(70000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(0x0100 + i);
    KeyByteStream s;
    ASSERT_EQ(s.PutArray(2, values.data(), static_cast<uint32_t>(values.size()), 0), 1);
    uint32_t length = 0;
    const uint8_t* block = s.GetBytes(&length);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(length, 10u + 140000u);
    EXPECT_EQ(block[5], 0xD0);  // K_2BYTE with more than one element
    // These indexes sit either side of a 16-bit count. Index 65535 holds 0x0100 + 65535 truncated
    // to 0x00FF, and index 69999 holds 0x126F, so a conversion that stops or wraps at 65535 shows
    // up.
    for (size_t i : {size_t(0), size_t(65534), size_t(65535), size_t(69999)}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block[10 + 2 * i], static_cast<uint8_t>(values[i] >> 8));
        EXPECT_EQ(block[10 + 2 * i + 1], static_cast<uint8_t>(values[i]));
    }
    KeyByteStream reader;
    ASSERT_EQ(reader.SetBytes(block, length), 1);
    uint32_t entryLength = 0;
    // No type is wanted here, so nullptr is passed for it. The parsed bytes must equal the native
    // array again.
    const uint8_t* p = reader.Entry(1, nullptr, &entryLength);
    ASSERT_EQ(entryLength, 140000u);
    EXPECT_EQ(std::memcmp(p, values.data(), entryLength), 0);
}

// Index 0, and index 2 (one past the only entry), give kErrArgument. A 3-byte buffer for a 4-byte
// entry gives kErrBufferShort and leaves the buffer untouched.
TEST(KeyByteStream, GetChecksNumberAndBuffer) {
    uint32_t value = 0xA1B2C3D4;
    KeyByteStream s;
    ASSERT_EQ(s.Put(KBS::K_UINT32, &value, 4), 1);
    uint8_t buffer[4] = {9, 9, 9, 9};
    uint32_t length = 4;
    EXPECT_EQ(s.Get(0, buffer, &length), 0);
    EXPECT_EQ(s.GetError().GetCode(), KBS::kErrArgument);
    EXPECT_EQ(s.Get(2, buffer, &length), 0);
    EXPECT_EQ(s.GetError().GetCode(), KBS::kErrArgument);
    length = 3;
    EXPECT_EQ(s.Get(1, buffer, &length), 0);
    EXPECT_EQ(s.GetError().GetCode(), KBS::kErrBufferShort);
    EXPECT_EQ(buffer[0], 9);  // nothing copied
    length = 4;
    ASSERT_EQ(s.Get(1, buffer, &length), 1);
    EXPECT_EQ(std::memcmp(buffer, &value, 4), 0);
    EXPECT_EQ(s.Entry(2, nullptr, nullptr), nullptr);
    EXPECT_EQ(s.DataPtr(0), nullptr);
}

// Each call returns 0 and adds nothing: null data, zero length, type 21, unit size 3, zero
// elements, and insert positions 0 and 3. The count stays at 2, and the error left is
// kErrArgument.
TEST(KeyByteStream, BadArgumentsLeaveTheEntries) {
    uint32_t v = 7;
    KeyByteStream s;
    ASSERT_EQ(s.Put(KBS::K_UINT32, &v, 4), 1);
    EXPECT_EQ(s.Put(KBS::K_UINT32, nullptr, 4), 0);
    EXPECT_EQ(s.Put(KBS::K_UINT32, &v, 0), 0);
    EXPECT_EQ(s.Put(21, &v, 4), 0);
    EXPECT_EQ(s.PutArray(3, &v, 1, 0), 0);
    EXPECT_EQ(s.PutArray(4, &v, 0, 0), 0);
    EXPECT_EQ(s.Insert(0, KBS::K_UINT32, &v, 4), 0);
    EXPECT_EQ(s.Insert(3, KBS::K_UINT32, &v, 4), 0);
    EXPECT_EQ(s.GetError().GetCode(), KBS::kErrArgument);
    EXPECT_EQ(s.GetCount(), 2u);
}

// InsertArray at position 2 goes before the current second entry, so the data reads AA BB CC
// although BB was added last.
TEST(KeyByteStream, InsertPlacesTheEntry) {
    uint8_t a = 0xAA, b = 0xBB, c = 0xCC;
    KeyByteStream s;
    ASSERT_EQ(s.Put(KBS::K_UCHAR, &a, 1), 1);
    ASSERT_EQ(s.Put(KBS::K_UCHAR, &c, 1), 1);
    ASSERT_EQ(s.InsertArray(2, 1, &b, 1, 0), 1);
    EXPECT_EQ(Block(s), hexBytes("51 00 00 00 04  42 00 00 00 01  4F 00 00 00 01  42 00 00 00 01  AA BB CC"));
}

// Unchanged, GetBytes hands back the same cached pointer. A later Put must cause a rebuild rather
// than return the stale block.
TEST(KeyByteStream, CachedBlockFollowsChanges) {
    uint8_t a = 1, b = 2;
    KeyByteStream s;
    ASSERT_EQ(s.Put(KBS::K_UCHAR, &a, 1), 1);
    uint32_t l1 = 0, l2 = 0;
    const uint8_t* first = s.GetBytes(&l1);
    EXPECT_EQ(s.GetBytes(&l2), first);  // unchanged: the same block
    ASSERT_EQ(s.Put(KBS::K_UCHAR, &b, 1), 1);
    EXPECT_EQ(Block(s), hexBytes("51 00 00 00 03  42 00 00 00 01  42 00 00 00 01  01 02"));
}

TEST(KeyByteStream, ParsedEntriesOutliveLaterBuilds) {
    // Entries of a parsed block stay readable after the stream has been
    // changed and built again, more than once.
    KeyByteStream s;
    ASSERT_EQ(Parse(s, hexBytes("51 00 00 00 02  47 00 00 00 04  00 00 00 05")), 1);
    uint32_t x = 6, y = 7;
    ASSERT_EQ(s.Put(KBS::K_UINT32, &x, 4), 1);
    ASSERT_FALSE(Block(s).empty());
    ASSERT_EQ(s.Put(KBS::K_UINT32, &y, 4), 1);
    // The parsed value 5 stays first, followed by 6 and 7 in the order they were put.
    EXPECT_EQ(Block(s), hexBytes("51 00 00 00 04  47 00 00 00 04  47 00 00 00 04  47 00 00 00 04"
                                 "00 00 00 05  00 00 00 06  00 00 00 07"));
}

// TypeFromName returns 0 on success and is case-sensitive; a failed lookup sets K_INVALID.
// TypeName returns 1 for type 21 and leaves the buffer as it was.
TEST(KeyByteStream, TypeNames) {
    int type = -1;
    EXPECT_EQ(KBS::TypeFromName("K_F64", &type), 0);
    EXPECT_EQ(type, KBS::K_F64);
    EXPECT_EQ(KBS::TypeFromName("k_f64", &type), 1);
    EXPECT_EQ(type, KBS::K_INVALID);
    char name[KBS::kTypeNameSize] = "unchanged";
    EXPECT_EQ(KBS::TypeName(name, KBS::K_KEYBYTESTREAM), 0);
    EXPECT_STREQ(name, "K_KEYBYTESTREAM");
    EXPECT_EQ(KBS::TypeName(name, KBS::K_GUID), 0);
    EXPECT_STREQ(name, "K_GUID");
    EXPECT_EQ(KBS::TypeName(name, 21), 1);
    EXPECT_STREQ(name, "K_GUID");
}
