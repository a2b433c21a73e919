#include "tools/fieldcheck/diag/core/Stats.h"

#include <cmath>

namespace fieldcheck {

// TEMPORARY until the shared utilities land.
double seriesMean(const float* values, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += values[i];
    return s / n;
}

double seriesStdDeviation(const float* values, int n) {
    double s = 0, q = 0;
    for (int i = 0; i < n; ++i) {
        s += values[i];
        q += double(values[i]) * values[i];
    }
    double v = n * q - s * s;
    return v > 0 ? std::sqrt(v / (n * (n - 1.0))) : 0.0;
}

}  // namespace fieldcheck
