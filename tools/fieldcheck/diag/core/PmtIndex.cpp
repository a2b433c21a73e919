#include "tools/fieldcheck/diag/core/PmtIndex.h"

#include <cmath>

namespace fieldcheck {

int SetIndexFromSlider(float volts) {
    if (!(volts > 0.0f))
        return 127;
    // The literal is a double, so the quotient is worked out in double
    // precision (a single voltage of 0.6 gives 222.2499...).
    double k = std::nearbyint((133.35 / static_cast<double>(volts) - 127.0) / 2.0);
    return static_cast<int>(std::nearbyint(k - k * 8.0 / 127.0));
}

std::string indexFileText(const std::function<void(int index, float& volts)>& applyIndex,
                          const std::function<std::string(double)>& sixDecimals) {
    std::string text;
    float volts = 0.0f;
    for (int index = 1; index <= 127; ++index) {
        applyIndex(index, volts);
        text += ' ' + std::to_string(index) + " \t" + sixDecimals(volts) + "\r\n";
    }
    return text;
}

}  // namespace fieldcheck
