// The two LED-current test patterns of the diagnostics window, written into
// one channel's column of the LED current table (entries 0..97, mA).
#pragma once

#include <array>

namespace fieldcheck {

using LedColumn = std::array<float, 98>;

// Ladder: entries 0 and 1 are 0; entry n = (n + 80) x max / 255 (the
// current of DAC code n + 80) for n = 2..numWells; then entry 72 is 0
// (with 48 wells too). Entries above numWells are left alone.
void ladderPattern(LedColumn& column, int numWells, float maxCurrent);

// Interlaced: entry n = max where n mod 5 = 0 (entry 0 included), else 0,
// for n = 0..numWells.
void interlacedPattern(LedColumn& column, int numWells, float maxCurrent);

}  // namespace fieldcheck
