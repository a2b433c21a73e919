// A small file system in a scan detector's paged non-volatile memory: named
// blocks (the dye calibration files kept on the instrument), a directory of
// fixed-size entries and a block map, laid over banks of pages that the
// controller board reads and writes one page at a time.
//
// Bank 0 is the directory bank. Its first page starts with the header (all
// integers little-endian):
//
//   0  marker byte (1)           16..23  widths of the entry fields: bank,
//   1  reserved                          block, part, length, name area,
//   2  checksum of the map (u16)         name length, digest area, digest
//   4  banks (i16)                       length (2 1 1 4 59 1 59 1)
//   6  blocks per bank (i16)     24..63  reserved
//   8  bank size in bytes (u32)  64..    the block map, one byte per block,
//  12  reserved                          bank-major: 0 free, 1 data,
//                                        0x80 header, 0x81 directory,
//                                        0xFF not usable
//
// Directory entries (bank, block, part, length, name length, name, digest
// length, digest) fill the directory blocks in map order; the first entry
// with an empty name ends the directory. Every change writes the data first,
// then the entry and the map, and the header (with the map's checksum) last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The page interface of the detector memory. Every operation answers 0 on
// success.
class NvPageDevice {
public:
    virtual ~NvPageDevice();
    virtual int pageSize() = 0;
    virtual int selectBank(int bank) = 0;
    virtual int commitBank() = 0;
    virtual int writePage(uint32_t address, const uint8_t* data) = 0;
    virtual int readPage(uint32_t address, uint8_t* buffer) = 0;
    // Writes the empty store into bank 0 and commits; 1 when a write fails.
    virtual int format();
};

class NvBlockStore {
public:
    // One directory entry.
    struct Entry {
        std::string name;
        std::string digest;
        int32_t bank = 0;
        int32_t block = 0;
        int32_t part = 0;
        int32_t length = 0;
    };

    // The empty store: 22 banks of 8 blocks of 8192 bytes, banks 11 to 15
    // not usable; 288 bytes (nine pages of 32).
    static constexpr int32_t kEmptyBanks = 22;
    static constexpr int32_t kEmptyBlocks = 8;
    static constexpr int32_t kEmptyBankSize = 65536;
    static constexpr size_t kHeaderSize = 64;
    static constexpr size_t kEmptyImageSize = 288;
    static std::string emptyImage();

    // Map byte values.
    enum : uint8_t { kFree = 0, kData = 1, kHeaderBlock = 0x80, kDirectoryBlock = 0x81, kUnusable = 0xFF };

    // The checksum of the block map: a 16-bit sum and a byte count; a call
    // without data resets both. Answers the sum.
    uint16_t checksum(const uint8_t* data, size_t length);
    static uint16_t checksumOf(const uint8_t* data, size_t length);

    explicit NvBlockStore(NvPageDevice& device);

    bool load();
    bool loaded() const { return loaded_; }
    // Forgets what was read, so the next operation reads the store again.
    void unload() { loaded_ = false; }

    int list(std::vector<Entry>& entries);
    int readFile(const std::string& name, std::string& content);
    int storeFile(const std::string& name, const void* content, size_t length, const void* digest, size_t digestLength);
    int deleteFile(const std::string& name);

    // What was loaded, for tests and diagnostics.
    int32_t banks() const { return banks_; }
    int32_t blocksPerBank() const { return blocksPerBank_; }
    int32_t blockSize() const { return blockSize_; }
    int32_t entrySize() const { return entrySize_; }
    const std::vector<uint8_t>& blockMap() const { return map_; }
    const std::vector<int32_t>& directoryBlocks() const { return directory_; }
    int32_t entryCount() const { return count_; }

    // Internal steps (public for tests): each fails with 1 unless the
    // current bank is the directory bank.
    int writeHeader();
    int setMapByte(int32_t bank, int32_t block, uint8_t value);
    int readEntry(int32_t index, Entry& entry);
    int writeEntry(int32_t index, const Entry& entry);
    int appendEntry(const Entry& entry);
    int replaceEntry(int32_t index, const Entry& entry);
    int removeEntry(int32_t index);
    int findFreeBlock(int32_t& bank, int32_t& block) const;

private:
    bool loadSteps();
    bool selectBank(int32_t bank);
    bool readHeader(const uint8_t* page);
    // Bytes of the current bank through page reads and writes; a write of
    // part of a page reads that page first.
    bool readBytes(uint32_t address, uint8_t* out, size_t length);
    bool writeBytes(uint32_t address, const uint8_t* data, size_t length);
    int32_t entriesPerBlock() const { return entrySize_ > 0 ? blockSize_ / entrySize_ : 0; }
    int32_t capacity() const { return entriesPerBlock() * static_cast<int32_t>(directory_.size()); }
    bool entryAddress(int32_t index, uint32_t& address) const;
    std::string encodeEntry(const Entry& entry) const;
    void decodeEntry(const uint8_t* bytes, Entry& entry) const;

    NvPageDevice& device_;
    bool loaded_ = false;
    int32_t currentBank_ = -1;
    int32_t directoryBank_ = 0;
    int32_t pageSize_ = 0;
    std::vector<uint8_t> page_;
    uint16_t sum_ = 0;
    uint32_t summed_ = 0;

    // Header.
    uint16_t mapChecksum_ = 0;
    int32_t banks_ = 0;
    int32_t blocksPerBank_ = 0;
    uint32_t bankSize_ = 0;
    int32_t blockSize_ = 0;
    uint8_t widthBank_ = 0, widthBlock_ = 0, widthPart_ = 0, widthLength_ = 0;
    uint8_t nameArea_ = 0, widthNameLength_ = 0, digestArea_ = 0, widthDigestLength_ = 0;
    int32_t entrySize_ = 0;

    std::vector<uint8_t> map_;
    std::vector<int32_t> directory_;  // block numbers in the directory bank, ascending
    std::vector<Entry> entries_;
    int32_t count_ = 0;
};
