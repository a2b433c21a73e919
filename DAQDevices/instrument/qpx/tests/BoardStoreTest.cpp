// The block store on SIM-2's page memory through Petilux's page commands.
#include <gtest/gtest.h>

#include "DAQDevices/instrument/qpx/NvBlockStore.h"
#include "DAQDevices/instrument/qpx/Petilux.h"
#include "DetectorFixture.h"
#include "MemoryPages.h"

namespace {

class BoardStoreTest : public DetectorFixture {
protected:
    void SetUp() override {
        DetectorFixture::SetUp();
        board_ = &addBoard(0x4200);
        ASSERT_EQ(proc_.openLink(4, 0), scanproc::kNoError);
        pages_ = std::make_unique<PetiluxPages>(proc_);
        store_ = std::make_unique<NvBlockStore>(*pages_);
    }
    // Returns the map byte for one block of one bank: the map starts at offset 64 of the board's
    // memory, with eight bytes per bank, so bank 1, block 0 is offset 72. The tests expect 0x80 at
    // bank 0, block 0, 0x81 for a directory block, 0x01 for a data block and 0x00 for a free
    // block.
    uint8_t mapByte(int bank, int block) { return board_->memory()[64 + size_t(bank) * 8 + size_t(block)]; }
    // Copies n bytes starting at offset `at` within a bank, where each bank is 65536 bytes; bank
    // 1, offset 0 is board offset 65536.
    std::string memory(int bank, size_t at, size_t n) {
        const auto& m = board_->memory();
        return std::string(m.begin() + long(size_t(bank) * 65536 + at), m.begin() + long(size_t(bank) * 65536 + at + n));
    }
    // Every file is stored with the same two-byte extra "dg", and the store's status is returned
    // unchanged; the tests expect 0 on success.
    int store(const std::string& name, const std::string& content) {
        return store_->storeFile(name, content.data(), content.size(), "dg", 2);
    }
    kvsim::ScanBoard* board_ = nullptr;
    ScanCommandProcessor proc_;
    std::unique_ptr<PetiluxPages> pages_;
    std::unique_ptr<NvBlockStore> store_;
};

TEST_F(BoardStoreTest, FirstFileAndReuseOfItsBlock) {
    ASSERT_EQ(store("FAM_white", "first content"), 0);
    EXPECT_EQ(mapByte(0, 0), 0x80);
    EXPECT_EQ(mapByte(0, 1), 0x81);  // the first directory block
    EXPECT_EQ(mapByte(1, 0), 0x01);  // the data
    EXPECT_EQ(memory(1, 0, 13), "first content");
    // A bank splits into eight 8192-byte blocks, so offset 8192 is bank 0's block 1, the first
    // directory block; eight bytes into it the entry holds the name's length, 9, followed by the
    // name.
    EXPECT_EQ(memory(0, 8192 + 8, 10), std::string("\x09") + "FAM_white");

    // Storing under a name that already exists replaces the content in the file's existing data
    // block, so the directory still has one entry and bank 1's block 1 stays free.
    ASSERT_EQ(store("FAM_white", "second"), 0);
    EXPECT_EQ(store_->entryCount(), 1);
    EXPECT_EQ(mapByte(1, 1), 0x00);  // no second data block
    // The two bytes after "second" are zero, not the old "first content" bytes, so the rewrite
    // clears what was left of the longer content.
    EXPECT_EQ(memory(1, 0, 8), std::string("second") + std::string(2, '\0'));

    // A fresh store over the same pages has no state from `store_`, so what it reads comes from
    // the board's memory.
    NvBlockStore again(*pages_);  // read back from the board
    std::string content;
    EXPECT_EQ(again.readFile("FAM_white", content), 0);
    EXPECT_EQ(content, "second");
}

TEST_F(BoardStoreTest, DirectoryGrowsAndShrinksByBlocks) {
    // 64 files (one full directory block) laid down in memory, then moved
    // onto the board.
    MemoryPages seed;
    NvBlockStore seeded(seed);
    // Filling the directory goes through in-memory pages rather than board commands; the stored
    // memory image is then copied onto the board whole.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(seeded.storeFile("f" + std::to_string(i), "x", 1, "dg", 2), 0) << i;
    board_->memory() = seed.memory;
    ASSERT_TRUE(store_->load());
    EXPECT_EQ(store_->directoryBlocks(), std::vector<int32_t>{1});
    EXPECT_EQ(mapByte(0, 2), 0x00);
    // The directory block holds 64 entries, so a 65th entry makes the store take block 2 of bank 0
    // as a second directory block, marked 0x81 in the map.
    ASSERT_EQ(store("f64", "x"), 0);  // the 65th file
    EXPECT_EQ(store_->directoryBlocks(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(mapByte(0, 2), 0x81);
    EXPECT_EQ(store_->entryCount(), 65);

    // With 64 entries left, everything fits in one block again, so the store frees the second
    // directory block; the last entry, f64, is moved into f3's slot.
    ASSERT_EQ(store_->deleteFile("f3"), 0);
    EXPECT_EQ(mapByte(0, 2), 0x00);  // the second directory block is empty and freed
    EXPECT_EQ(store_->directoryBlocks(), std::vector<int32_t>{1});

    NvBlockStore again(*pages_);
    std::vector<NvBlockStore::Entry> entries;
    ASSERT_EQ(again.list(entries), 0);
    EXPECT_EQ(entries.size(), 64u);
    for (const auto& e : entries) EXPECT_NE(e.name, "f3");
    std::string content;
    EXPECT_EQ(again.readFile("f64", content), 0);  // moved into the deleted place
    EXPECT_EQ(content, "x");
}

// Bank 15 is selected with "pl0F", while banks 16 and 17 are selected with "pl80" and "pl81".
TEST_F(BoardStoreTest, BankSelectionCommands) {
    for (int bank : {15, 16, 17}) {
        const size_t mark = board_->commands().size();
        ASSERT_EQ(pages_->selectBank(bank), 0);
        EXPECT_EQ(board_->currentBank(), bank);
        const auto sent = since(*board_, mark);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], bank == 15 ? "pl0F" : bank == 16 ? "pl80" : "pl81");
    }
    const size_t mark = board_->commands().size();
    // The pages remember which bank they last selected, so selecting the same bank again sends no
    // command.
    EXPECT_EQ(pages_->selectBank(17), 0);  // already there: nothing sent
    EXPECT_TRUE(since(*board_, mark).empty());
    // Banks count from 0, so with 22 banks, 22 is out of range and selectBank answers 1.
    EXPECT_EQ(pages_->selectBank(22), 1);  // the board has 22 banks
}

// Content goes out in 32-byte pages: 33 bytes give page 0x0000 with bytes A0 to BF, and page
// 0x0020 with C0 followed by 31 zero bytes (62 hex zeros). Bank 1 is selected before the pages,
// and "pc01" follows them.
TEST_F(BoardStoreTest, ContentIsWrittenInWholePages) {
    ASSERT_TRUE(store_->load());
    const size_t mark = board_->commands().size();
    std::string content(33, '\0');
    for (int i = 0; i < 33; ++i) content[size_t(i)] = static_cast<char>(0xA0 + i);
    ASSERT_EQ(store("big", content), 0);
    const auto sent = since(*board_, mark);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "pl01");
    EXPECT_EQ(sent[1], "pa0000:A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF.");
    EXPECT_EQ(sent[2], "pa0020:C0" + std::string(62, '0') + ".");
    EXPECT_EQ(sent[3], "pc01");
}

TEST_F(BoardStoreTest, MapChecksumMismatchFailsEveryOperation) {
    ASSERT_EQ(store("FAM_white", "abc"), 0);
    // Flipping one bit of map byte 2 is enough: a store that reads the board afresh answers 1 to
    // every operation, including storing a new file.
    board_->memory()[2] ^= 0x01;
    NvBlockStore again(*pages_);
    std::vector<NvBlockStore::Entry> entries;
    std::string content;
    EXPECT_EQ(again.list(entries), 1);
    EXPECT_EQ(again.readFile("FAM_white", content), 1);
    EXPECT_EQ(again.storeFile("ROX_white", "x", 1, "", 0), 1);
    EXPECT_EQ(again.deleteFile("FAM_white"), 1);
}

}  // namespace
