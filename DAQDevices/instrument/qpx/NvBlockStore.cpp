/*
 * Keeps a small file store in the detector's non-volatile memory, reached page by page through an
 * NvPageDevice that also selects and commits banks. Page 0 of the directory bank starts with a
 * header (map checksum, bank and block counts, bank size, entry field widths). A map follows with
 * one byte per block of every bank. Directory blocks hold fixed-size entries giving a file part's
 * bank, block, part, length, name and digest. load() caches all this once; mutating calls need the
 * directory bank selected, write the device before the cached copies, and clear loaded_ on a
 * failed write so the next call reloads.
 */
#include "DAQDevices/instrument/qpx/NvBlockStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits of what a header read from the detector may ask for.
constexpr int32_t kMaxPageSize = 4096;
constexpr uint32_t kMaxBankSize = 1u << 24;
constexpr int32_t kMaxCount = 32000;
constexpr uint8_t kMaxWidth = 4;  // every numeric field of an entry is 32-bit

// Little-endian: byte i fills bits 8i upward, so {0x34, 0x12} at width 2 gives 0x1234.
uint32_t getLE(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void putLE(uint8_t* p, size_t width, uint32_t v) {
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(i < 4 ? v >> (8 * i) : 0);
}

}  // namespace

NvPageDevice::~NvPageDevice() = default;

// Writes the empty image page by page at addresses 0, pageSize, and so on, zero-filling the tail
// of the last page, then commits; 1 for a page size outside 1..4096 or any failing write or
// commit, else 0.
int NvPageDevice::format() {
    const std::string image = NvBlockStore::emptyImage();
    const int size = pageSize();
    if (size <= 0 || size > kMaxPageSize) return 1;
    std::vector<uint8_t> page(static_cast<size_t>(size));
    for (size_t at = 0; at < image.size(); at += page.size()) {
        std::fill(page.begin(), page.end(), 0);
        std::memcpy(page.data(), image.data() + at, std::min(page.size(), image.size() - at));
        if (writePage(static_cast<uint32_t>(at), page.data()) != 0) return 1;
    }
    return commitBank() != 0 ? 1 : 0;
}

std::string NvBlockStore::emptyImage() {
    // The image is the header (byte 0 set to 1, bank count at 4, block count at 6, bank size at 8,
    // eight width bytes at 16) with the map right after it; the map checksum at 2 is computed
    // last, over the whole map.
    std::string image(kEmptyImageSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    p[0] = 1;
    putLE(p + 4, 2, kEmptyBanks);
    putLE(p + 6, 2, kEmptyBlocks);
    putLE(p + 8, 4, kEmptyBankSize);
    const uint8_t widths[8] = {2, 1, 1, 4, 59, 1, 59, 1};
    std::memcpy(p + 16, widths, sizeof widths);
    uint8_t* map = p + kHeaderSize;
    // Block 0 is marked as the header block and every block of banks 11 to 15 as unusable; all
    // other map bytes keep 0.
    map[0] = kHeaderBlock;
    for (int32_t bank = 11; bank <= 15; ++bank)
        std::memset(map + bank * kEmptyBlocks, kUnusable, kEmptyBlocks);
    putLE(p + 2, 2, checksumOf(map, size_t(kEmptyBanks) * kEmptyBlocks));
    return image;
}

// Running form of checksumOf: sum_ and summed_ carry over between calls, so data fed in pieces
// gives the same sum as one call; a null pointer resets both and returns 0.
uint16_t NvBlockStore::checksum(const uint8_t* data, size_t length) {
    if (!data) {
        sum_ = 0;
        summed_ = 0;
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        const uint16_t rotated = static_cast<uint16_t>((sum_ << 1) | (sum_ >> 15));
        sum_ = static_cast<uint16_t>(rotated + data[i] + summed_);
        ++summed_;
    }
    return sum_;
}

// For each byte the 16-bit sum is rotated left by one, then the byte and its index are added. For
// {1, 2}: 0 becomes 0 + 1 + 0 = 1, then 2 + 2 + 1 = 5.
uint16_t NvBlockStore::checksumOf(const uint8_t* data, size_t length) {
    uint16_t a = 0;
    uint32_t n = 0;
    for (size_t i = 0; i < length; ++i, ++n) a = static_cast<uint16_t>(static_cast<uint16_t>((a << 1) | (a >> 15)) + data[i] + n);
    return a;
}

NvBlockStore::NvBlockStore(NvPageDevice& device) : device_(device) {}

// A failed selection leaves currentBank_ at -1, so every call needing the directory bank refuses
// until a selection succeeds.
bool NvBlockStore::selectBank(int32_t bank) {
    if (device_.selectBank(bank) != 0) {
        currentBank_ = -1;
        return false;
    }
    currentBank_ = bank;
    return true;
}

// Reads whole pages and copies the wanted slice: with 256-byte pages, address 250 and length 10
// take 6 bytes from the page at 0 and 4 from the page at 256.
bool NvBlockStore::readBytes(uint32_t address, uint8_t* out, size_t length) {
    const uint32_t ps = static_cast<uint32_t>(pageSize_);
    size_t done = 0;
    while (done < length) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const uint32_t start = at - at % ps;
        if (device_.readPage(start, page_.data()) != 0) return false;
        const size_t n = std::min<size_t>(ps - (at - start), length - done);
        std::memcpy(out + done, page_.data() + (at - start), n);
        done += n;
    }
    return true;
}

// A page only partly covered is read first so its other bytes survive; a page fully covered is
// written without the read.
bool NvBlockStore::writeBytes(uint32_t address, const uint8_t* data, size_t length) {
    const uint32_t ps = static_cast<uint32_t>(pageSize_);
    size_t done = 0;
    while (done < length) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const uint32_t start = at - at % ps;
        const size_t n = std::min<size_t>(ps - (at - start), length - done);
        if (n < ps && device_.readPage(start, page_.data()) != 0) return false;
        std::memcpy(page_.data() + (at - start), data + done, n);
        if (device_.writePage(start, page_.data()) != 0) return false;
        done += n;
    }
    return true;
}

bool NvBlockStore::readHeader(const uint8_t* h) {
    mapChecksum_ = static_cast<uint16_t>(getLE(h + 2, 2));
    banks_ = static_cast<int16_t>(getLE(h + 4, 2));
    blocksPerBank_ = static_cast<int16_t>(getLE(h + 6, 2));
    bankSize_ = getLE(h + 8, 4);
    widthBank_ = h[16];
    widthBlock_ = h[17];
    widthPart_ = h[18];
    widthLength_ = h[19];
    nameArea_ = h[20];
    widthNameLength_ = h[21];
    digestArea_ = h[22];
    widthDigestLength_ = h[23];
    if (bankSize_ == 0 || banks_ < 1 || banks_ > kMaxCount || blocksPerBank_ < 1 || blocksPerBank_ > kMaxCount)
        return false;
    // Everything below sizes buffers or addresses: checked before use.
    if (bankSize_ > kMaxBankSize) return false;
    const uint64_t mapSize = uint64_t(banks_) * uint64_t(blocksPerBank_);
    if (kHeaderSize + mapSize > bankSize_) return false;  // the map must fit in bank 0
    for (uint8_t w : {widthBank_, widthBlock_, widthPart_, widthLength_, widthNameLength_, widthDigestLength_})
        if (w > kMaxWidth) return false;
    // Example: a 65536-byte bank with 64 blocks gives 1024-byte blocks; the entry size sums all
    // widths and both areas and must fit in one block.
    blockSize_ = static_cast<int32_t>(bankSize_ / uint32_t(blocksPerBank_));
    entrySize_ = widthBank_ + widthBlock_ + widthPart_ + widthLength_ + widthNameLength_ + nameArea_ +
                 widthDigestLength_ + digestArea_;
    return blockSize_ > 0 && entrySize_ > 0 && entrySize_ <= blockSize_;
}

bool NvBlockStore::load() {
    if (loaded_) return true;
    loaded_ = loadSteps();
    return loaded_;
}

bool NvBlockStore::loadSteps() {
    pageSize_ = device_.pageSize();
    if (pageSize_ <= 0 || pageSize_ > kMaxPageSize) return false;
    page_.assign(static_cast<size_t>(pageSize_), 0);
    currentBank_ = -1;
    // Page 0 of the directory bank is read first; when both leading bytes are 0xFF the memory
    // counts as blank, and it is formatted and read again.
    bool ok = selectBank(directoryBank_) && device_.readPage(0, page_.data()) == 0;
    if (ok && pageSize_ >= 2 && page_[0] == 0xFF && page_[1] == 0xFF) {
        // Blank memory: lay down the empty store first.
        ok = device_.format() == 0 && selectBank(directoryBank_) && device_.readPage(0, page_.data()) == 0;
    }
    if (!ok) return false;
    uint8_t header[kHeaderSize];
    // With pages of at least 24 bytes the header is copied from the page already read; smaller
    // pages fetch its 24 bytes through readBytes.
    if (pageSize_ >= 24) {
        std::memcpy(header, page_.data(), std::min<size_t>(kHeaderSize, page_.size()));
    } else if (!readBytes(0, header, 24)) {
        return false;
    }
    if (!readHeader(header)) return false;

    map_.assign(size_t(banks_) * size_t(blocksPerBank_), 0);
    if (!readBytes(kHeaderSize, map_.data(), map_.size())) return false;
    // A stored checksum of 0 skips the check; otherwise a map that disagrees fails the load.
    if (mapChecksum_ != 0 && mapChecksum_ != checksumOf(map_.data(), map_.size())) return false;

    directory_.clear();
    // Only the first blocksPerBank_ map bytes may mark directory blocks; their indices become
    // block numbers in directory_, in map order, which fixes the order of entries.
    for (size_t i = 0; i < map_.size(); ++i) {
        if (map_[i] != kDirectoryBlock) continue;
        // Directory blocks lie in the directory bank.
        if (i >= size_t(blocksPerBank_)) return false;
        directory_.push_back(static_cast<int32_t>(i));
    }
    entries_.clear();
    count_ = 0;
    const int32_t cap = capacity();
    // Entries are read in order until capacity() or the first empty name; any read error fails the
    // whole load.
    for (int32_t i = 0; i < cap; ++i) {
        Entry e;
        if (readEntry(i, e) != 0) return false;
        if (e.name.empty()) break;
        entries_.push_back(e);
        ++count_;
    }
    return true;
}

bool NvBlockStore::entryAddress(int32_t index, uint32_t& address) const {
    const int32_t per = entriesPerBlock();
    // Entry `index` lies in directory block index / per at slot index % per; with 4 per block,
    // index 9 is slot 1 of directory_[2], at directory_[2] x blockSize_ + entrySize_.
    if (index < 0 || per <= 0 || index >= capacity()) return false;
    address = static_cast<uint32_t>(directory_[size_t(index / per)]) * uint32_t(blockSize_) +
              static_cast<uint32_t>(index % per) * uint32_t(entrySize_);
    return true;
}

std::string NvBlockStore::encodeEntry(const Entry& e) const {
    // Fields follow one another in header order, each as wide as its width; name and digest are
    // cut to their areas, and unused bytes stay 0.
    std::string bytes(size_t(entrySize_), '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    putLE(p, widthBank_, static_cast<uint32_t>(e.bank));
    p += widthBank_;
    putLE(p, widthBlock_, static_cast<uint32_t>(e.block));
    p += widthBlock_;
    putLE(p, widthPart_, static_cast<uint32_t>(e.part));
    p += widthPart_;
    putLE(p, widthLength_, static_cast<uint32_t>(e.length));
    p += widthLength_;
    const size_t nameLength = std::min<size_t>(e.name.size(), nameArea_);
    putLE(p, widthNameLength_, static_cast<uint32_t>(nameLength));
    p += widthNameLength_;
    std::memcpy(p, e.name.data(), nameLength);
    p += nameArea_;
    const size_t digestLength = std::min<size_t>(e.digest.size(), digestArea_);
    putLE(p, widthDigestLength_, static_cast<uint32_t>(digestLength));
    p += widthDigestLength_;
    std::memcpy(p, e.digest.data(), digestLength);
    return bytes;
}

void NvBlockStore::decodeEntry(const uint8_t* p, Entry& e) const {
    e.bank = static_cast<int32_t>(getLE(p, widthBank_));
    p += widthBank_;
    e.block = static_cast<int32_t>(getLE(p, widthBlock_));
    p += widthBlock_;
    e.part = static_cast<int32_t>(getLE(p, widthPart_));
    p += widthPart_;
    e.length = static_cast<int32_t>(getLE(p, widthLength_));
    p += widthLength_;
    const size_t nameLength = std::min<size_t>(getLE(p, widthNameLength_), nameArea_);
    p += widthNameLength_;
    e.name.assign(reinterpret_cast<const char*>(p), nameLength);
    p += nameArea_;
    const size_t digestLength = std::min<size_t>(getLE(p, widthDigestLength_), digestArea_);
    p += widthDigestLength_;
    e.digest.assign(reinterpret_cast<const char*>(p), digestLength);
}

int NvBlockStore::readEntry(int32_t index, Entry& entry) {
    if (currentBank_ != directoryBank_) return 1;
    uint32_t address = 0;
    if (!entryAddress(index, address)) return 2;
    std::vector<uint8_t> bytes(static_cast<size_t>(entrySize_));
    if (!readBytes(address, bytes.data(), bytes.size())) return 3;
    decodeEntry(bytes.data(), entry);
    return 0;
}

int NvBlockStore::writeEntry(int32_t index, const Entry& entry) {
    if (currentBank_ != directoryBank_) return 1;
    uint32_t address = 0;
    if (!entryAddress(index, address)) return 2;
    const std::string bytes = encodeEntry(entry);
    if (!writeBytes(address, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        loaded_ = false;
        return 3;
    }
    return 0;
}

int NvBlockStore::writeHeader() {
    if (currentBank_ != directoryBank_) return 1;
    // Only the checksum at offset 2 of page 0 changes, the rest of the page is written back as
    // read; the bank is then committed.
    if (device_.readPage(0, page_.data()) != 0) return 2;
    const uint16_t sum = checksumOf(map_.data(), map_.size());
    if (pageSize_ >= 4) {
        putLE(page_.data() + 2, 2, sum);
        if (device_.writePage(0, page_.data()) != 0) {
            loaded_ = false;
            return 3;
        }
    } else {
        uint8_t bytes[2];
        putLE(bytes, 2, sum);
        if (!writeBytes(2, bytes, 2)) {
            loaded_ = false;
            return 3;
        }
    }
    mapChecksum_ = sum;
    if (device_.commitBank() != 0) {
        loaded_ = false;
        return 4;
    }
    return 0;
}

int NvBlockStore::setMapByte(int32_t bank, int32_t block, uint8_t value) {
    if (currentBank_ != directoryBank_) return 1;
    if (bank < 0 || bank >= banks_) return 2;
    if (block < 0 || block >= blocksPerBank_) return 3;
    // With 64 blocks per bank, bank 2 block 5 lies at kHeaderSize + 133; the cached map changes
    // only after the device write succeeded.
    const uint32_t address = uint32_t(kHeaderSize) + uint32_t(bank) * uint32_t(blocksPerBank_) + uint32_t(block);
    const uint32_t ps = static_cast<uint32_t>(pageSize_);
    const uint32_t start = address - address % ps;
    if (device_.readPage(start, page_.data()) != 0) return 4;
    page_[address - start] = value;
    if (device_.writePage(start, page_.data()) != 0) {
        loaded_ = false;
        return 5;
    }
    map_[size_t(bank) * size_t(blocksPerBank_) + size_t(block)] = value;
    return 0;
}

int NvBlockStore::findFreeBlock(int32_t& bank, int32_t& block) const {
    for (int32_t k = 0; k < banks_; ++k) {
        if (k == directoryBank_) continue;
        for (int32_t b = 0; b < blocksPerBank_; ++b)
            if (map_[size_t(k) * size_t(blocksPerBank_) + size_t(b)] == kFree) {
                bank = k;
                block = b;
                return 0;
            }
    }
    return 1;
}

int NvBlockStore::appendEntry(const Entry& entry) {
    if (currentBank_ != directoryBank_) return 1;
    // When every slot is used, a free block of the directory bank is claimed as a new directory
    // block and marked in the map first; 2 when the bank has none.
    if (count_ >= capacity()) {
        int32_t freeBlock = -1;
        for (int32_t b = 0; b < blocksPerBank_; ++b)
            if (map_[size_t(directoryBank_) * size_t(blocksPerBank_) + size_t(b)] == kFree) {
                freeBlock = b;
                break;
            }
        if (freeBlock < 0) return 2;
        if (setMapByte(directoryBank_, freeBlock, kDirectoryBlock) != 0) return 3;
        directory_.push_back(freeBlock);
    }
    if (writeEntry(count_, entry) != 0) return 4;
    // An empty entry after the new one marks the end of the list for the next load; when the new
    // entry fills the last slot, capacity() ends that scan instead.
    if (count_ + 1 < capacity() && writeEntry(count_ + 1, Entry()) != 0) return 5;
    entries_.push_back(entry);
    ++count_;
    return 0;
}

int NvBlockStore::replaceEntry(int32_t index, const Entry& entry) {
    if (currentBank_ != directoryBank_) return 1;
    if (index < 0 || index >= count_) return 2;
    const int rc = writeEntry(index, entry);
    if (rc != 0) return rc;
    entries_[size_t(index)] = entry;
    return 0;
}

int NvBlockStore::removeEntry(int32_t index) {
    if (currentBank_ != directoryBank_) return 1;
    if (index < 0 || index >= count_) return 3;
    const int32_t last = count_ - 1;
    // The last entry moves into the removed slot, so order is not kept; its old slot is blanked as
    // the new end marker.
    if (index != last && writeEntry(index, entries_[size_t(last)]) != 0) return 2;
    if (writeEntry(last, Entry()) != 0) return 2;
    entries_[size_t(index)] = entries_[size_t(last)];
    entries_.pop_back();
    --count_;
    // With 4 entries per block and two directory blocks, count falling to 4 gives 8 >= 4 + 4, so
    // the second block is marked free and dropped.
    if (!directory_.empty() && capacity() >= entriesPerBlock() + count_) {
        // The last directory block holds no entry any more.
        if (setMapByte(directoryBank_, directory_.back(), kFree) != 0) return 2;
        directory_.pop_back();
    }
    return 0;
}

int NvBlockStore::list(std::vector<Entry>& entries) {
    entries.clear();
    if (!load()) return 1;
    entries = entries_;
    return 0;
}

int NvBlockStore::readFile(const std::string& name, std::string& content) {
    content.clear();
    if (!load()) return 1;
    std::vector<Entry> parts;
    uint64_t total = 0;
    for (const Entry& e : entries_)
        if (e.name == name) {
            parts.push_back(e);
            total += static_cast<uint32_t>(e.length);
        }
    if (parts.empty()) return 3;
    // Lengths and places come from the detector: each part must lie within
    // one block of the store and within the output.
    for (const Entry& e : parts) {
        if (e.length < 0 || e.length > blockSize_ || e.part < 0 || e.bank < 0 || e.bank >= banks_ || e.block < 0 ||
            e.block >= blocksPerBank_)
            return 2;
        // Part p fills content from p x blockSize_: with 1024-byte blocks, parts of 1024 and 100
        // bytes make total 1124, and part 1 ends exactly at 1124.
        if (uint64_t(e.part) * uint64_t(blockSize_) + uint64_t(e.length) > total) return 2;
    }
    content.assign(static_cast<size_t>(total), '\0');
    for (const Entry& e : parts) {
        // Banks are switched as the parts require, so the call can return with a data bank
        // selected.
        if (e.bank != currentBank_ && !selectBank(e.bank)) return 2;
        if (!readBytes(uint32_t(e.block) * uint32_t(blockSize_),
                       reinterpret_cast<uint8_t*>(content.data()) + size_t(e.part) * size_t(blockSize_),
                       size_t(e.length)))
            return 2;
    }
    return 0;
}

int NvBlockStore::storeFile(const std::string& fullName, const void* content, size_t length, const void* digest,
                            size_t digestLength) {
    if (!load()) return 1;
    // Content larger than one block is refused with 2; the name is cut to the name area, and an
    // empty result gives 5.
    if (length > size_t(blockSize_)) return 2;
    const std::string name = fullName.substr(0, nameArea_);
    if (name.empty()) return 5;
    int32_t existing = -1;
    for (int32_t i = 0; i < count_; ++i)
        if (entries_[size_t(i)].name == name) {
            existing = i;
            break;
        }
    int32_t bank = 0, block = 0;
    if (existing >= 0) {
        bank = entries_[size_t(existing)].bank;
        block = entries_[size_t(existing)].block;
        if (bank < 0 || bank >= banks_ || bank == directoryBank_ || block < 0 || block >= blocksPerBank_) return 5;
    } else if (findFreeBlock(bank, block) != 0) {
        return 3;
    }
    if (!selectBank(bank)) return 6;
    const size_t ps = size_t(pageSize_);
    std::vector<uint8_t> padded((length + ps - 1) / ps * ps, 0);
    if (length) std::memcpy(padded.data(), content, length);
    // The data is written and its bank committed before the directory bank is selected again and
    // the entry, map byte and checksum are updated.
    if (!writeBytes(uint32_t(block) * uint32_t(blockSize_), padded.data(), padded.size()) ||
        device_.commitBank() != 0) {
        loaded_ = false;
        return 4;
    }
    if (!selectBank(directoryBank_)) {
        loaded_ = false;
        return 6;
    }
    Entry e;
    e.name = name;
    e.digest.assign(static_cast<const char*>(digest ? digest : ""), digest ? digestLength : 0);
    e.digest = e.digest.substr(0, digestArea_);
    e.bank = bank;
    e.block = block;
    e.part = 0;
    e.length = static_cast<int32_t>(length);
    const int rc = existing >= 0 ? replaceEntry(existing, e) : appendEntry(e);
    if (rc != 0 || setMapByte(bank, block, kData) != 0 || writeHeader() != 0) {
        loaded_ = false;
        return 5;
    }
    return 0;
}

int NvBlockStore::deleteFile(const std::string& name) {
    if (!load()) return 1;
    if (!selectBank(directoryBank_)) return 2;
    // The loop runs from the end because removeEntry moves the last entry into the freed slot, and
    // that entry has then already been checked; each part's block is freed when its place is
    // valid.
    for (int32_t i = count_ - 1; i >= 0; --i) {
        const Entry e = entries_[size_t(i)];
        if (e.name != name) continue;
        if (e.bank >= 0 && e.bank < banks_ && e.bank != directoryBank_ && e.block >= 0 && e.block < blocksPerBank_ &&
            setMapByte(e.bank, e.block, kFree) != 0) {
            loaded_ = false;
            return 3;
        }
        if (removeEntry(i) != 0) {
            loaded_ = false;
            return 3;
        }
    }
    // The header checksum is rewritten even when no entry matched, so deleting an unknown name
    // still answers 0.
    if (writeHeader() != 0) {
        loaded_ = false;
        return 3;
    }
    return 0;
}
