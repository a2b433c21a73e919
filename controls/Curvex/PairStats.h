// One-pass statistics of (x, y) pairs: extremes, means, population
// variances, the correlation coefficient and the least-squares line
// y = slope x + intercept. Sums are kept in single precision; divisions and
// roots are taken in double precision and stored as floats.
#pragma once

#include <vector>

namespace curvex {

class PairStats {
public:
    // Clears every field and adds the pairs (x[i], y[i]); without x values
    // the x of pair i is i. n is the length of y, or of x when that is
    // longer; an index beyond either array fails with the invalid-argument
    // error.
    void accumulate(const std::vector<float>* x, const std::vector<float>& y);
    // Means, variances, deviations, r, slope and intercept from the sums.
    void finish();

    float maxX = 0, minX = 0, maxY = 0, minY = 0;
    float meanX = 0, varX = 0, sdX = 0;
    float meanY = 0, varY = 0, sdY = 0;
    float r = 0;
    float slope = 0, intercept = 0;
    float sumX = 0, sumXX = 0, sumY = 0, sumYY = 0, sumXY = 0;
    int n = 0;
};

}  // namespace curvex
