// The controller's current-cell memory: bytes kept as currents in cells 97-128.
#include "tools/fieldcheck/hw/tests/BusFixture.h"

using namespace fieldcheck;
using namespace fieldcheck::testing;

namespace {

// The cell lit by the nine-value selection that ends at `end` (exclusive):
// the row and column registers decoded back.
struct Stored {
    int cell;
    int code;
};

// Walks the port writes and gives, for every store sequence, the current
// code last written and the cell last lit.
std::vector<Stored> storedCells(const std::vector<int>& port) {
    std::vector<Stored> out;
    int lo = 0, hi = 0, code = 0, cell = 0, rowReg = 0, rowLines = 0;
    for (size_t i = 0; i < port.size(); ++i) {
        const int v = port[i] & 0xFF;
        const int addr = (v >> 4) & 7, nib = v & 15;
        const bool strobe = (v & 0x80) != 0;
        if (!strobe && addr == 0 && i + 1 < port.size() && (port[i + 1] & 0xF0) == 0x70) lo = nib;
        if (!strobe && addr == 1 && i + 1 < port.size() && (port[i + 1] & 0xF0) == 0x70) hi = nib, code = hi * 16 + lo;
        if (strobe && (addr == 3 || addr == 4)) rowReg = addr, rowLines = nib;
        if (strobe && addr == 2 && nib != 0xF) {
            // Columns 13-16 have patterns 6, 5, 3, 8.
            const int col = nib == 6 ? 13 : nib == 5 ? 14 : nib == 3 ? 15 : nib == 8 ? 16 : 0;
            int row = 0;
            for (int b = 0; b < 4; ++b)
                if (rowLines == (1 << b)) row = b + 1 + (rowReg == 4 ? 4 : 0);
            cell = col && row ? (col - 1) * 8 + row : 0;
        }
        if (v == 0x23) out.push_back({cell, code});  // the store line raised
    }
    return out;
}

}  // namespace

TEST_F(BusTest, WritingB0At97StoresOnesInCells97_99_100) {
    int16_t cell = 97;
    uint8_t value = 0xB0;
    EXPECT_EQ(dig().EPROMserial_write(cell, value), 0);
    // A one is stored as 51 / 2 - 1 = 24.5 mA: |24.5 x 5 + 0.45| = 122.95, code 123.
    std::vector<Stored> s = storedCells(log.writes());
    ASSERT_EQ(s.size(), 8u);
    const int want[8] = {123, 0, 123, 123, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s[i].cell, 97 + i);
        EXPECT_EQ(s[i].code, want[i]) << "cell " << 97 + i;
    }
    // Software control stays on, all LEDs off at the end.
    EXPECT_EQ(std::vector<int>(log.port.end() - 16, log.port.end()), kAllOff);
}

TEST_F(BusTest, WritingOutsideTheCellsIsRefusedAndWritesNothing) {
    for (int16_t first : {int16_t(96), int16_t(122), int16_t(1)}) {
        log.port.clear();
        uint8_t value = 0xFF;
        int16_t cell = first;
        EXPECT_EQ(dig().EPROMserial_write(cell, value), -1);
        EXPECT_TRUE(log.port.empty());
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"Wrong EPROM address, <= 96", "Wrong EPROM address, > 121",
                                                    "Wrong EPROM address, <= 96"}));
}

TEST_F(BusTest, ReadingMeasuresEachCellAboveTenMilliamps) {
    fc->LinearCurrentOnly = true;  // current = sense volts x 220
    // Cells 97..104 sensed: 1 above 10 mA, exactly 10 mA reads 0.
    const double mA[8] = {24.5, 0, 24.5, 24.5, 10.0, 0, 0.2, 0};
    for (double m : mA) log.inputSequence[12].push_back(m / 220.0);
    int16_t cell = 97;
    EXPECT_EQ(dig().EPROMserial_read(cell), 0xB0);
    // Software control off first: channel bit, then register 2 bit 0 cleared.
    EXPECT_EQ(std::vector<int>(log.port.begin(), log.port.begin() + 7),
              (std::vector<int>{0x70, 0x50, 0xD0, 0x70, 0x70, 0x20, 0x70}));
}
