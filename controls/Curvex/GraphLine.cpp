/*
 * Keyed straight lines: a GraphLine holds a segment in data units with its colour, style and
 * thickness, and caches a normal pen, a highlight pen and a brush built from them. A setter raises
 * pensDirty only when the value changes, and the next pen or brush getter rebuilds all three.
 * GraphLineList keeps lines in insertion order, refuses a second line with the same key, and finds
 * the nearest line by turning data distances into pixels with scales the caller passes in.
 */
#include "controls/Curvex/GraphLine.h"

#include "controls/Curvex/Graph.h"
#include "controls/framework/Gdi.h"

#include <cmath>

namespace curvex {

// Self-assignment returns early; otherwise the listed fields are copied and the pens are rebuilt
// at once, so pensDirty is false after a copy.
GraphLine& GraphLine::operator=(const GraphLine& o) {
    if (this == &o) return *this;
    key = o.key;
    showEndPoints = o.showEndPoints;
    segment = o.segment;
    color = o.color;
    style = o.style;
    thickness = o.thickness;
    modifiable = o.modifiable;
    // The copy constructor assigns through here, so a copied line never waits for a lazy rebuild.
    rebuild();
    return *this;
}

void GraphLine::setColor(uint32_t c) {
    if (c == color) return;
    color = c;
    pensDirty = true;
}

void GraphLine::setStyle(int s) {
    if (s == style) return;
    style = s;
    pensDirty = true;
}

void GraphLine::setThickness(int t) {
    if (t == thickness) return;
    thickness = t;
    pensDirty = true;
}

void GraphLine::rebuild() {
    const int penStyle = penStyleOf(style);
    normalPen_ = kvctl::gdi::pen(penStyle, thickness, color);
    // The highlight pen is always 3 pixels wide, whatever the line's thickness.
    highlightPen_ = kvctl::gdi::pen(penStyle, 3, color);
    brush_ = kvctl::gdi::brush(color);
    pensDirty = false;
}

const QPen& GraphLine::normalPen() {
    if (pensDirty) rebuild();
    return normalPen_;
}

const QPen& GraphLine::highlightPen() {
    if (pensDirty) rebuild();
    return highlightPen_;
}

const QBrush& GraphLine::brush() {
    if (pensDirty) rebuild();
    return brush_;
}

// Example: segment (0,0)-(10,2), xScale 2, yPixelsPerUnit 4 gives dx 20 and dy 8; the ratio 0.4 is
// below 1, so for (5,3) yAt(5) is 1 and the answer is |3 - 1| * 4 = 8 pixels.
double GraphLine::pickDistance(double x, double y, double xScale, double yPixelsPerUnit) const {
    const LineSegment& s = segment;
    const double dx = (double(s.x2) - s.x1) * xScale;
    const double dy = (double(s.y2) - s.y1) * yPixelsPerUnit;
    // The line counts as extended beyond its end points, so a point past either end still measures
    // against it. A zero-length segment also takes this branch.
    if (dy == 0) return std::fabs(y - s.y2) * yPixelsPerUnit;
    if (dx == 0) return std::fabs(x - s.x2) * xScale;
    if (std::fabs(dy / dx) < 1) return std::fabs(y - s.yAt(float(x))) * yPixelsPerUnit;
    return std::fabs(x - s.xAt(float(y))) * xScale;
}

GraphLine* GraphLineList::findLine(const std::string& key) {
    for (GraphLine& l : lines_)
        if (l.key == key) return &l;
    return nullptr;
}

bool GraphLineList::addLine(const GraphLine& line) {
    if (findLine(line.key)) return false;
    lines_.push_back(line);
    return true;
}

bool GraphLineList::removeLine(const std::string& key) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it)
        if (it->key == key) {
            lines_.erase(it);
            return true;
        }
    return false;
}

bool GraphLineList::setLineThickness(const std::string& key, int thickness) {
    GraphLine* l = findLine(key);
    if (!l) return false;
    l->setThickness(thickness);
    return true;
}

bool GraphLineList::setLineModifiable(const std::string& key, bool modifiable) {
    GraphLine* l = findLine(key);
    if (!l) return false;
    l->modifiable = modifiable;
    return true;
}

void GraphLineList::nearestLine(double x, double y, double xScale, double yPixelsPerUnit, std::string& key,
                                double& distance) const {
    bool first = true;
    for (const GraphLine& l : lines_) {
        const double d = l.pickDistance(x, y, xScale, yPixelsPerUnit);
        // The first line is always taken; the strict < keeps the earlier line on a tie.
        if (first || d < distance) {
            key = l.key;
            distance = d;
            first = false;
        }
    }
}

}  // namespace curvex
