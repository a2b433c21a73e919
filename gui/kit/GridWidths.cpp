#include "gui/kit/GridWidths.h"

#include <cmath>

std::vector<int> widenedWidths(const std::vector<int>& widths, int clientWidth, int firstN) {
    const size_t n = firstN < 0 || size_t(firstN) >= widths.size() ? widths.size() : size_t(firstN);
    long long sum = 0;
    for (size_t i = 0; i < n; ++i) sum += widths[i];
    if (sum <= 0) return widths;
    const double factor = double(clientWidth) / double(sum);
    std::vector<int> out(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) out[i] = int(std::lround(widths[i] * factor));
    if (n != widths.size()) return out;
    long long total = 0;
    bool any = false;
    for (int w : out) {
        total += w;
        any = any || w != 0;
    }
    // One pixel at a time, from the first column of non-zero width on.
    size_t idle = 0;  // columns passed without a change, so a full round ends it
    for (size_t i = 0; any && total != clientWidth && idle < out.size(); i = (i + 1) % out.size()) {
        const int step = total < clientWidth ? 1 : -1;
        // A column of width 0 stays 0, and none shrinks below one pixel.
        if (out[i] == 0 || (step < 0 && out[i] == 1)) {
            ++idle;
            continue;
        }
        idle = 0;
        out[i] += step;
        total += step;
    }
    return out;
}

