/*
 * accumulate clears the object and gathers sums and extremes in one pass; finish must come after
 * it and derives means, population variances, r and the least-squares line from those sums. With
 * no pairs, finish leaves the means at 0, sets r to 1 and sets slope and intercept to 0.
 */
#include "controls/Curvex/PairStats.h"

#include "controls/framework/Variant.h"

#include <cmath>

namespace curvex {

void PairStats::accumulate(const std::vector<float>* x, const std::vector<float>& y) {
    *this = PairStats();
    std::size_t count = y.size();
    if (x && x->size() > count) count = x->size();
    // Differing lengths throw before the loop, so every index below count is valid in both arrays.
    if (x && x->size() != y.size())
        kvctl::throwError(kvctl::E_INVALIDARG, "the x and y values differ in number");
    for (std::size_t i = 0; i < count; ++i) {
        float xv = x ? (*x)[i] : float(i);
        float yv = y[i];
        sumX += xv;
        sumXX += xv * xv;
        sumY += yv;
        sumYY += yv * yv;
        sumXY += xv * yv;
        if (i == 0) {
            maxX = minX = xv;
            maxY = minY = yv;
        } else {
            if (xv > maxX) maxX = xv;
            if (xv < minX) minX = xv;
            if (yv > maxY) maxY = yv;
            if (yv < minY) minY = yv;
        }
    }
    n = int(count);
}

void PairStats::finish() {
    if (n > 0) {
        meanX = float(double(sumX) / n);
        // Population variance as mean of squares minus squared mean; rounding can make it slightly
        // negative, which the next line turns into a deviation of 0.
        varX = float(double(sumXX) / n) - meanX * meanX;
        sdX = varX > 0 ? float(std::sqrt(double(varX))) : 0.0f;
        meanY = float(double(sumY) / n);
        varY = float(double(sumYY) / n) - meanY * meanY;
        sdY = varY > 0 ? float(std::sqrt(double(varY))) : 0.0f;
    }
    const float N = float(n);
    const float sxx = N * sumXX - sumX * sumX;
    const float syy = N * sumYY - sumY * sumY;
    const float sxy = N * sumXY - sumX * sumY;
    const double product = double(sxx) * double(syy);
    const double root = product > 0 ? std::sqrt(product) : 0.0;
    // When either spread is zero (for example all x equal) r is 1, not a division by zero.
    r = root != 0.0 ? float(sxy / root) : 1.0f;
    if (sxx != 0) {
        slope = float(double(sxy) / sxx);
        // Example: pairs (0,1) and (1,3) give sxx 1, sxy 2 and num 4*1 - 3*1 = 1, so slope 2 and
        // intercept 1, the line y = 2x + 1.
        const float num = sumY * sumXX - sumXY * sumX;
        intercept = float(double(num) / sxx);
    } else {
        slope = intercept = 0.0f;
    }
}

}  // namespace curvex
