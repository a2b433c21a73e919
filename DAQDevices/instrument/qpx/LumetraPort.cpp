/*
 * Builds the value sequences the detectors write one by one to digital port 0, plus the LED array
 * flip and the warm/read cap, with no card calls of its own.
 */
#include "DAQDevices/instrument/qpx/LumetraPort.h"

namespace lumetra {

std::vector<int32_t> ledOffValues() { return {112, 240, 176, 192, 240, 143, 255, 159, 255, 175, 255, 127}; }

std::vector<int32_t> ledChannelValues(int channel) {
    const bool second = channel != 0;
    std::vector<int32_t> out;
    for (int32_t v : {second ? 127 : 112, second ? 95 : 80, second ? 127 : 112, 112}) {
        out.push_back(v);
        out.push_back(v + 128);
        out.push_back(v);
    }
    return out;
}

std::vector<int32_t> ledOnValues(int well) {
    if (well < 0 || well >= kWells) return {};
    static const int32_t kRow[4] = {1, 2, 4, 8};
    static const int32_t kHalf[2] = {48, 64};
    static const int32_t kColumn[4] = {14, 13, 11, 7};
    static const int32_t kGroup[3] = {0, 16, 32};
    const int r = well / 12, c = well % 12;
    const int32_t a = kRow[r % 4], b = kHalf[r / 4], e = kColumn[c % 4], f = kGroup[c / 4];
    return {a + 112, a + 240, a + b, a + b + 128, a + 112, a + 240, e + f, e + f + 128, e + 112, e + 240};
}

// Swaps the two halves of each row: well 0 gives 6, well 13 gives 19, and flipping twice returns
// the first well.
int flippedWell(int well) { return (well % 12 + 6) % 12 + (well / 12) * 12; }

bool capWarmRead(int& warm, int& read) {
    if (warm + read <= kMaxWarmPlusRead) return false;
    // Example: warm 100 and read 500 sum to 600; read becomes 500 / 600 x 400 = 333 (truncated)
    // and warm 67.
    read = static_cast<int>(static_cast<double>(read) / static_cast<double>(warm + read) * kMaxWarmPlusRead);
    warm = kMaxWarmPlusRead - read;
    if (read < 1) read = 1;
    if (warm < 0) warm = 0;
    return true;
}

}  // namespace lumetra
