/*
 * Keeps the table as two parallel vectors, knots and values, that share one index. findSegment
 * locates x by a linear scan that depends on the knots increasing, and interpolate evaluates one
 * clamped segment from it. pointAt and removePoint insert or erase at the same index in both
 * vectors, which keeps each value paired with its knot.
 */
#include "numerics/LinearTable.h"

// The scan stops at the first knot above x. With knots {1, 3, 5}, x = 4 gives 1, x = 5 gives 2 and
// x = 0 gives -1.
int LinearTable::findSegment(float x) const {
    int found = -1;
    for (size_t i = 0; i < knots.size(); ++i) {
        if (knots[i] <= x) found = static_cast<int>(i);
        else break;
    }
    return found;
}

double LinearTable::interpolate(float x, int i) const {
    // Only the pairs present in both vectors count, so a longer vector's extra entries are
    // ignored.
    const size_t n = knots.size() < values.size() ? knots.size() : values.size();
    if (n == 0) return 0.0;
    if (n == 1) return values[0];
    // Clamping makes x outside the knots use the nearest end segment. For example, i = -1 becomes
    // 0, and that line is extended below the first knot.
    if (i < 0) i = 0;
    if (i > static_cast<int>(n) - 2) i = static_cast<int>(n) - 2;
    const double x0 = knots[size_t(i)], x1 = knots[size_t(i) + 1];
    const double y0 = values[size_t(i)], y1 = values[size_t(i) + 1];
    // With knots {1, 3}, values {10, 20} and x = 2, this gives 10 + (10 / 2) * 1 = 15.
    return y0 + (y1 - y0) / (x1 - x0) * (double(x) - x0);
}

float& LinearTable::pointAt(float x, bool interpolateValue) {
    for (size_t i = 0; i < knots.size(); ++i)
        if (knots[i] == x) return values[i];
    const int seg = findSegment(x);
    const float v = interpolateValue ? static_cast<float>(interpolate(x, seg)) : 0.0f;
    const size_t at = static_cast<size_t>(seg + 1);
    // Inserting at seg + 1 keeps the knots increasing; seg = -1 inserts at the front. The returned
    // reference lasts only until the next insertion or removal.
    knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(at), x);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), v);
    return values[at];
}

bool LinearTable::removePoint(float x) {
    for (size_t i = 0; i < knots.size(); ++i)
        if (knots[i] == x) {
            knots.erase(knots.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}
