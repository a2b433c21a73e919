#pragma once
// The 64-byte packet of the flash exchange: a two-letter command, a 32-bit
// little-endian address, a 16-bit little-endian count and 56 data bytes.
#include <array>
#include <cstdint>
#include <cstring>

namespace dspflash {

struct FlashPacket {
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kDataSize = 56;

    char command[2] = {0, 0};
    std::uint32_t address = 0;
    std::uint16_t count = 0;
    // Never cleared between packets; only `count` bytes mean anything.
    std::uint8_t data[kDataSize] = {};

    // Sets command, address and count; the data stays.
    void fill(const char* cmd, std::uint32_t addr, std::uint16_t n) {
        command[0] = cmd[0];
        command[1] = cmd[1];
        address = addr;
        count = n;
    }

    std::array<std::uint8_t, kSize> bytes() const {
        std::array<std::uint8_t, kSize> out{};
        out[0] = static_cast<std::uint8_t>(command[0]);
        out[1] = static_cast<std::uint8_t>(command[1]);
        for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(address >> (8 * i));
        out[6] = static_cast<std::uint8_t>(count);
        out[7] = static_cast<std::uint8_t>(count >> 8);
        std::memcpy(out.data() + 8, data, kDataSize);
        return out;
    }
};

}  // namespace dspflash
