// The detector block store against hand-written byte images, on a page
// device in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "DAQDevices/instrument/qpx/NvBlockStore.h"
#include "DAQDevices/instrument/qpx/Petilux.h"
#include "MemoryPages.h"
#include "testkit/HexFixture.h"

namespace {

// The empty store: header, block map (bank 0 block 0 the header block,
// banks 11 to 15 unusable) and zeros up to nine pages. The map checksum
// 0xFD8F was worked out by hand from the rule (rotate left, add byte and
// byte count) over the 176 map bytes.
const char* const kEmptyStore = R"(
    01 00 8F FD                # marker, reserved, map checksum
    16 00 08 00                # 22 banks, 8 blocks per bank
    00 00 01 00                # bank size 65536
    00 00 00 00                # reserved
    02 01 01 04 3B 01 3B 01    # widths: bank block part length, name area 59, name length, digest area 59, digest length
    00*40                      # reserved
    80 00*7                    # bank 0
    00*80                      # banks 1-10
    FF*40                      # banks 11-15
    00*48                      # banks 16-21
    00*48                      # 40 zero bytes, padding to 288
)";

// The same store holding one file: bank 0 block 1 the directory, bank 1
// block 0 the data; checksum 0x3E32 by hand.
const char* const kOneFileStore = R"(
    01 00 32 3E
    16 00 08 00
    00 00 01 00
    00 00 00 00
    02 01 01 04 3B 01 3B 01
    00*40
    80 81 00*6                 # bank 0: header, directory
    01 00*7                    # bank 1: data in block 0
    00*72                      # banks 2-10
    FF*40
    00*48
    00*48
)";

// One directory entry, 128 bytes.
const char* const kEntry = R"(
    01 00                      # bank 1
    00                         # block 0
    00                         # part 0
    05 00 00 00                # 5 bytes
    09 "FAM_white" 00*50       # name length, name area
    08 "0123ABCD" 00*51        # digest length, digest area
)";

TEST(NvBlockStoreTest, ChecksumOfAbc) {
    MemoryPages pages;
    NvBlockStore store(pages);
    // A call without data resets the running sum, so the first expectation does not depend on any
    // earlier state.
    store.checksum(nullptr, 0);
    EXPECT_EQ(store.checksum(reinterpret_cast<const uint8_t*>("abc"), 3), 0x02AF);
    // Continued over several calls, reset by a call without data.
    store.checksum(nullptr, 0);
    store.checksum(reinterpret_cast<const uint8_t*>("a"), 1);
    EXPECT_EQ(store.checksum(reinterpret_cast<const uint8_t*>("bc"), 2), 0x02AF);
    // The static form gives the same result without touching any instance state.
    EXPECT_EQ(NvBlockStore::checksumOf(reinterpret_cast<const uint8_t*>("abc"), 3), 0x02AF);
}

TEST(NvBlockStoreTest, FormattingBlankMemoryWritesTheEmptyStore) {
    const std::string image = kvtest::hexBytes(kEmptyStore);
    ASSERT_EQ(image.size(), 288u);
    // The image the store builds itself must match the hand-written bytes exactly.
    EXPECT_EQ(NvBlockStore::emptyImage(), image);

    MemoryPages pages;
    NvBlockStore store(pages);
    // Loading blank pages formats them, writing exactly the 288-byte image into bank 0 from offset
    // 0.
    ASSERT_TRUE(store.load());
    EXPECT_EQ(kvtest::hexDump(pages.bytes(0, 0, 288)), kvtest::hexDump(image));
    EXPECT_EQ(pages.bytes(0, 288, 32), std::string(32, '\xFF'));  // nothing past the image
    EXPECT_EQ(store.banks(), 22);
    EXPECT_EQ(store.blocksPerBank(), 8);
    // The block size comes from the header: 65536-byte banks split into 8 blocks give 8192.
    EXPECT_EQ(store.blockSize(), 8192);
    EXPECT_EQ(store.entrySize(), 128);
    EXPECT_EQ(store.entryCount(), 0);
    EXPECT_TRUE(store.directoryBlocks().empty());
}

TEST(NvBlockStoreTest, AStoreWrittenFromTheFixturesLoads) {
    MemoryPages pages;
    // Offset 8192 in bank 0 is block 1, which the map marks as the directory. The data goes to
    // bank 1 block 0, at offset 0 of bank 1.
    pages.put(0, 0, kvtest::hexBytes(kOneFileStore));
    pages.put(0, 8192, kvtest::hexBytes(kEntry));
    // The all-zero entry after the real one ends the directory listing.
    pages.put(0, 8192 + 128, std::string(128, '\0'));  // the directory's end
    pages.put(1, 0, "hello");
    NvBlockStore store(pages);
    std::vector<NvBlockStore::Entry> entries;
    // list loads the store itself, without any explicit load call.
    ASSERT_EQ(store.list(entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "FAM_white");
    EXPECT_EQ(entries[0].digest, "0123ABCD");
    EXPECT_EQ(entries[0].bank, 1);
    EXPECT_EQ(store.directoryBlocks(), std::vector<int32_t>{1});
    std::string content;
    EXPECT_EQ(store.readFile("FAM_white", content), 0);
    EXPECT_EQ(content, "hello");
    // A name with no entry gives 3, not the 1 that a bad header gives.
    EXPECT_EQ(store.readFile("ROX_white", content), 3);
}

TEST(NvBlockStoreTest, StoringIntoTheEmptyStoreWritesTheFixtures) {
    MemoryPages pages;
    NvBlockStore store(pages);
    // Storing into blank memory formats it first, then allocates the first free block after the
    // header for the directory and bank 1 block 0 for the data.
    ASSERT_EQ(store.storeFile("FAM_white", "hello", 5, "0123ABCD", 8), 0);
    EXPECT_EQ(kvtest::hexDump(pages.bytes(0, 0, 288)), kvtest::hexDump(kvtest::hexBytes(kOneFileStore)));
    EXPECT_EQ(kvtest::hexDump(pages.bytes(0, 8192, 128)), kvtest::hexDump(kvtest::hexBytes(kEntry)));
    EXPECT_EQ(pages.bytes(0, 8192 + 128, 128), std::string(128, '\0'));
    // The data page is padded with zeros to the 32-byte page size.
    EXPECT_EQ(pages.bytes(1, 0, 32), std::string("hello") + std::string(27, '\0'));
    // The header goes last.
    ASSERT_GE(pages.ops.size(), 2u);
    // The header page must be the last write, followed only by the commit of bank 0.
    EXPECT_EQ(pages.ops[pages.ops.size() - 2], "write 0:0");
    EXPECT_EQ(pages.ops.back(), "commit 0");
}

// Headers, maps and entries come from the detector: what does not fit fails
// the load or the read instead of sizing anything.
TEST(NvBlockStoreTest, BadHeadersAndEntriesFail) {
    struct Case {
        const char* name;
        uint32_t at;
        std::string bytes;
    };
    // Each case patches one header field of the valid one-file image. Offset 4 is the bank count,
    // 6 the blocks per bank and 8 the bank size. Offset 19 is the width of the length field, set
    // to 5 against its 4 bytes. Bank size 0x200 means 512-byte banks, so each block is 64 bytes,
    // too small for a 128-byte entry. The last case raises the stored checksum by one.
    const std::vector<Case> badHeaders = {
        {"map larger than bank 0", 4, std::string("\x00\x7D\x00\x7D", 4)},  // 32000 x 32000
        {"no banks", 4, std::string("\x00\x00", 2)},
        {"negative blocks", 6, std::string("\xFF\xFF", 2)},
        {"bank size 0", 8, std::string(4, '\0')},
        {"integer width larger than its field", 19, std::string("\x05", 1)},
        {"entry larger than a block", 8, std::string("\x00\x02\x00\x00", 4)},  // 512-byte banks: 64-byte blocks
        {"checksum mismatch", 2, std::string("\x33\x3E", 2)},
    };
    for (const auto& c : badHeaders) {
        SCOPED_TRACE(c.name);
        MemoryPages pages;
        pages.put(0, 0, kvtest::hexBytes(kOneFileStore));
        pages.put(0, 8192, kvtest::hexBytes(kEntry));
        pages.put(0, 8192 + 128, std::string(128, '\0'));
        pages.put(0, c.at, c.bytes);
        // The snapshot lets the test show that a bad store is neither reformatted nor repaired.
        const std::vector<uint8_t> before = pages.memory;
        NvBlockStore store(pages);
        std::vector<NvBlockStore::Entry> entries;
        std::string content;
        // All four operations fail the same way, with 1, whichever field is bad.
        EXPECT_EQ(store.list(entries), 1);
        EXPECT_EQ(store.readFile("FAM_white", content), 1);
        EXPECT_EQ(store.storeFile("ROX_white", "x", 1, "d", 1), 1);
        EXPECT_EQ(store.deleteFile("FAM_white"), 1);
        EXPECT_TRUE(pages.memory == before);  // nothing repaired or written
    }

    // An entry whose content is longer than one block.
    MemoryPages pages;
    pages.put(0, 0, kvtest::hexBytes(kOneFileStore));
    std::string entry = kvtest::hexBytes(kEntry);
    entry[4] = '\x01';
    // Length bytes 4 to 7 are little-endian, so 01 20 00 00 reads as 0x2001 = 8193, one past the
    // 8192-byte block.
    entry[5] = '\x20';  // 8193 bytes
    pages.put(0, 8192, entry);
    pages.put(0, 8192 + 128, std::string(128, '\0'));
    NvBlockStore store(pages);
    std::string content;
    // An entry that does not fit gives 2 and leaves the output string empty.
    EXPECT_EQ(store.readFile("FAM_white", content), 2);
    EXPECT_TRUE(content.empty());
}

TEST(NvBlockStoreTest, ContentLongerThanABlockIsRefused) {
    MemoryPages pages;
    NvBlockStore store(pages);
    const std::string big(8193, 'x');
    // The limit is one block: 8193 bytes gives 2, while exactly 8192 is accepted, even with an
    // empty digest.
    EXPECT_EQ(store.storeFile("big", big.data(), big.size(), "", 0), 2);
    EXPECT_EQ(store.storeFile("full", big.data(), 8192, "", 0), 0);
}

TEST(NvBlockStoreTest, FailedCommitClearsTheLoadedFlag) {
    MemoryPages pages;
    NvBlockStore store(pages);
    ASSERT_TRUE(store.load());
    pages.failCommit = true;
    // A failed commit makes storeFile return 4 and mark the store as not loaded.
    EXPECT_EQ(store.storeFile("FAM_white", "hello", 5, "", 0), 4);
    EXPECT_FALSE(store.loaded());
    pages.failCommit = false;
    std::vector<NvBlockStore::Entry> entries;
    // With the flag cleared, list reads the pages again instead of trusting the earlier state.
    EXPECT_EQ(store.list(entries), 0);  // read again
    EXPECT_TRUE(entries.empty());
}

TEST(PetiluxPagesTest, BankCodesAndPageReplies) {
    // Banks 0 to 15 are coded as two hex digits. Bank 16 and up take 0x80 plus the bank minus 16,
    // so 17 gives "81". Bank 32 gets an empty code.
    EXPECT_EQ(PetiluxPages::bankCode(0), "00");
    EXPECT_EQ(PetiluxPages::bankCode(15), "0F");
    EXPECT_EQ(PetiluxPages::bankCode(16), "80");
    EXPECT_EQ(PetiluxPages::bankCode(17), "81");
    EXPECT_EQ(PetiluxPages::bankCode(32), "");

    // The page's 32 bytes count up from 00 to 1F. The last six are in lower case, so both cases of
    // hex digits are tested.
    const std::string hex = "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f";
    struct Case {
        const char* name;
        std::string reply;
        int code;
    };
    // A reply is "pa", the four-digit address, ":", 64 hex digits and a closing ".". A wrong echo
    // or address gives 1, a missing colon 2, a bad first digit of a byte or a short reply 3, a bad
    // second digit 4, and a missing closing dot 5. Text after the closing dot, such as "\r\n", is
    // accepted.
    const std::vector<Case> cases = {
        {"good, either case", "pa0040:" + hex + ".\r\n", 0},
        {"other address", "pa0060:" + hex + ".", 1},
        {"no echo", "px0040:" + hex + ".", 1},
        {"no colon", "pa0040;" + hex + ".", 2},
        {"dot for a first digit", "pa0040:" + hex.substr(0, 10) + "." + hex.substr(11) + ".", 3},
        {"dot for a second digit", "pa0040:" + hex.substr(0, 11) + "." + hex.substr(12) + ".", 4},
        {"short", "pa0040:" + hex.substr(0, 20), 3},
        {"no closing dot", "pa0040:" + hex + "\r\n", 5},
    };
    for (const auto& c : cases) {
        uint8_t page[32] = {};
        // Address 0x40 is expected to be echoed as "0040".
        EXPECT_EQ(PetiluxPages::parsePage(c.reply, 0x40, page), c.code) << c.name;
        if (c.code == 0) {
            // Because the hex counts up, each byte of a good reply must equal its index.
            for (int i = 0; i < 32; ++i) EXPECT_EQ(page[i], i);
        }
    }
}

}  // namespace
