/*
 * Formats a dye and a step into a well set's key and holds the table of twelve shared colours.
 */
#include "gui/results/ResultRecords.h"

#include <cstdio>

std::string ResultSetKey(int dye, int step) {
    char key[32];
    // Dye 2 and step 5 give "2-5"; 32 bytes hold any two ints with the dash.
    std::snprintf(key, sizeof key, "%d-%d", dye, step);
    return key;
}

const uint32_t kResultColours[12] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00AAFF, 0xFF00FF, 0xC8C800,
                                     0x00D2D2, 0x004080, 0xF0F064, 0x00C878, 0xFF0096, 0xFF9600};
