// The old controller board's photomultiplier index (0..127) for a reference
// voltage, and the index table file "index.txt".
#pragma once

#include <functional>
#include <string>

namespace fieldcheck {

// The index that gives about `volts` on the old board: 127 for 0 V and
// below; otherwise k = (133.35 / v - 127) / 2 and k - k x 8 / 127, each
// rounded to the nearest whole number, halves to even. Not limited to
// 0..127 (0.3 V gives 149).
int SetIndexFromSlider(float volts);

// The name of the index table file (in the current folder).
inline constexpr const char* kIndexFileName = "index.txt";

// The text of "index.txt": 127 lines, for index 1 to 127, each
// " <index> " TAB <volts with six decimals> CR LF. `applyIndex` applies one
// index with the voltage passed in and leaves the voltage read back in it
// (a failed call leaves it as it was); the voltage is handed on from line
// to line. `sixDecimals` formats a voltage with six decimals.
std::string indexFileText(const std::function<void(int index, float& volts)>& applyIndex,
                          const std::function<std::string(double)>& sixDecimals);

}  // namespace fieldcheck
