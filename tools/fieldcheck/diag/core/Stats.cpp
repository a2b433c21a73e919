/*
 * Copies the first n floats of a row into doubles and hands them to the hardware utilities' mean
 * and standard-deviation routines.
 */
#include "tools/fieldcheck/diag/core/Stats.h"

#include "tools/fieldcheck/hw/Utilities.h"

#include <vector>

namespace fieldcheck {

double seriesMean(const float* values, int n) {
    std::vector<double> row(values, values + n);
    int32_t count = n;
    return ArrayMean(row, count);
}

double seriesStdDeviation(const float* values, int n) {
    std::vector<double> row(values, values + n);
    return StdDeviation(row, n);
}

}  // namespace fieldcheck
