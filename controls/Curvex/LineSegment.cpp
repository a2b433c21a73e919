/*
 * Both evaluate the infinite line through the two end points by proportion from (x2, y2), in
 * double precision, and return 0.0 where the line has no single answer.
 */
#include "controls/Curvex/LineSegment.h"

namespace curvex {

float LineSegment::yAt(float x) const {
    if (x1 == x2) return 0.0f;
    return float(double(y2) - (double(x2) - x) / (double(x2) - x1) * (double(y2) - y1));
}

float LineSegment::xAt(float y) const {
    if (y1 == y2) return 0.0f;
    return float(double(x2) - (double(y2) - y) / (double(y2) - y1) * (double(x2) - x1));
}

}  // namespace curvex
