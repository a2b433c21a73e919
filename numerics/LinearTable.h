// A piecewise-linear table y(x): linear between knots, extrapolated by the
// end segments beyond them.
#pragma once

#include <cstddef>
#include <vector>

class LinearTable {
public:
    // Index of the last knot whose position is not above x; -1 below the first.
    int findSegment(float x) const;
    // 0.0 without knots; the only value with one knot; otherwise the line
    // through segment i (clamped to [0, knots-2]) at x, in double precision.
    double interpolate(float x, int i) const;
    double valueAt(float x) const { return interpolate(x, findSegment(x)); }
    // The value at knot x; when no knot equals x one is inserted after
    // findSegment(x), holding the interpolated value when interpolate is set, else 0.
    float& pointAt(float x, bool interpolate);
    // Removes the knot at x with its value; false when there is none.
    bool removePoint(float x);

    size_t size() const { return knots.size(); }
    bool empty() const { return knots.empty(); }
    void clear() {
        knots.clear();
        values.clear();
    }

    std::vector<float> knots;   // increasing
    std::vector<float> values;  // one per knot
};
