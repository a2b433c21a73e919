// A segment of two end points in data units: a graph line of the graph
// control, the C-versus-quantity line of an algorithms well set.
#pragma once

namespace curvex {

class LineSegment {
public:
    LineSegment() = default;
    LineSegment(float x1_, float y1_, float x2_, float y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}
    LineSegment(const LineSegment&) = default;
    LineSegment& operator=(const LineSegment&) = default;
    virtual ~LineSegment() = default;

    // y on the line through both points at x (extrapolated beyond them);
    // 0.0 for a vertical segment.
    float yAt(float x) const;
    // x on the line at y; 0.0 for a horizontal segment.
    float xAt(float y) const;

    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
};

}  // namespace curvex
