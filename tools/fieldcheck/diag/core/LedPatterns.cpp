/*
 * Fills one channel's LED current column with a test pattern. Entries up to numWells (capped at
 * 97) are written, and the rest are left as they were.
 */
#include "tools/fieldcheck/diag/core/LedPatterns.h"

#include <algorithm>

namespace fieldcheck {

void ladderPattern(LedColumn& column, int numWells, float maxCurrent) {
    // The clamp keeps the index inside the 98-entry column. A negative count skips the loop, but
    // entries 0, 1 and 72 are still written.
    const int last = std::clamp(numWells, 0, 97);
    column[0] = 0.0f;
    column[1] = 0.0f;
    // With max 51 mA, entry 2 is 82 × 51 / 255 = 16.4 mA.
    for (int n = 2; n <= last; ++n)
        column[static_cast<std::size_t>(n)] =
            static_cast<float>((n + 80) * static_cast<double>(maxCurrent) / 255.0);
    column[72] = 0.0f;
}

void interlacedPattern(LedColumn& column, int numWells, float maxCurrent) {
    const int last = std::clamp(numWells, 0, 97);
    // With numWells 0 only entry 0 is written, and it gets the maximum.
    for (int n = 0; n <= last; ++n)
        column[static_cast<std::size_t>(n)] = n % 5 == 0 ? maxCurrent : 0.0f;
}

}  // namespace fieldcheck
