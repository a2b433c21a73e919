// A page device in memory for block-store tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "DAQDevices/instrument/qpx/NvBlockStore.h"

// 22 banks of 64 KiB, blank (0xFF), with a log of the operations.
class MemoryPages : public NvPageDevice {
public:
    // Every byte starts blank (0xFF), so a store opened on a fresh device finds unformatted
    // memory. Bank b occupies offsets b*65536 onward in the one vector.
    MemoryPages() : memory(22u * 65536u, 0xFF) {}
    int pageSize() override { return 32; }
    // Out-of-range banks return 1 and leave both the current bank and the log unchanged.
    int selectBank(int b) override {
        if (b < 0 || b >= 22) return 1;
        bank = b;
        ops.push_back("select " + std::to_string(b));
        return 0;
    }
    // The commit is logged even when failCommit makes it return 1, so tests can still check the
    // order of operations around a failed commit.
    int commitBank() override {
        ops.push_back("commit " + std::to_string(bank));
        return failCommit ? 1 : 0;
    }
    int writePage(uint32_t a, const uint8_t* data) override {
        // The page must end inside the bank: address 65504 is the last one accepted.
        if (a + 32 > 65536) return 1;
        std::memcpy(&memory[size_t(bank) * 65536 + a], data, 32);
        ops.push_back("write " + std::to_string(bank) + ":" + std::to_string(a));
        return 0;
    }
    // Reads are not logged, so ops holds only selects, writes and commits.
    int readPage(uint32_t a, uint8_t* buffer) override {
        if (a + 32 > 65536) return 1;
        std::memcpy(buffer, &memory[size_t(bank) * 65536 + a], 32);
        return 0;
    }
    // bytes and put ignore the selected bank and log nothing, so tests can inspect or seed memory
    // without going through the store.
    std::string bytes(int b, uint32_t at, size_t n) const {
        return std::string(reinterpret_cast<const char*>(&memory[size_t(b) * 65536 + at]), n);
    }
    void put(int b, uint32_t at, const std::string& data) {
        std::memcpy(&memory[size_t(b) * 65536 + at], data.data(), data.size());
    }
    std::vector<uint8_t> memory;
    std::vector<std::string> ops;
    int bank = 0;
    bool failCommit = false;
};
