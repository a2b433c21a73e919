/*
 * Keeps the state of each ellipse of the graph control, its drawing tools, and the ordered
 * collection the control works on. An Ellipse caches three pens and a brush built from its colour,
 * thickness and highlight. Setters that change those inputs set pensDirty, and each getter
 * rebuilds all four on its next call. The geometry lives in two EllipseShape members:
 * setHandlePoint edits the screen defining points and marks the data shape for rederivation.
 * EllipseList finds ellipses by key with a linear scan and hands out pointers into a std::list,
 * which stay valid until that element is erased.
 */
#include "controls/Curvex/Ellipse.h"

#include "controls/framework/Gdi.h"

#include <cmath>

namespace curvex {

namespace gdi = kvctl::gdi;

// The pen objects are not copied. The copied colour, thickness and highlight become the source of
// the target's pens when they are next asked for. The self-check keeps an ellipse assigned to
// itself from only being marked dirty.
Ellipse& Ellipse::operator=(const Ellipse& o) {
    if (this == &o) return *this;
    key = o.key;
    dataShape = o.dataShape;
    screenShape = o.screenShape;
    color = o.color;
    enclosedColor = o.enclosedColor;
    containedCount = o.containedCount;
    thickness = o.thickness;
    visible = o.visible;
    active = o.active;
    hovered = o.hovered;
    hoveredHandle = o.hoveredHandle;
    highlighted = o.highlighted;
    handleHovered = o.handleHovered;
    pensDirty = true;
    return *this;
}

// Key and both shapes are left alone, so a default-constructed ellipse gets its key and geometry
// afterwards.
void Ellipse::reset() {
    color = 0;
    enclosedColor = 255;
    thickness = 1;
    visible = true;
    active = true;
    hovered = false;
    hoveredHandle = -1;
    handleHovered = false;
    containedCount = 0;
    highlighted = false;
    pensDirty = true;
}

void Ellipse::clear() {
    dataShape.reset();
    screenShape.reset();
    pensDirty = true;
}

void Ellipse::setColor(uint32_t c) {
    // An unchanged colour returns early so the cached pens are not rebuilt for nothing.
    if (c == color) return;
    color = c;
    pensDirty = true;
}

void Ellipse::setHighlighted(bool h) {
    if (h == highlighted) return;
    highlighted = h;
    pensDirty = true;
}

// With thickness 2 the outline is 2 pixels wide (3 while highlighted, whatever the thickness), the
// hover pen is 4 and the axis pen is 1. All four take the same colour.
void Ellipse::rebuild() {
    outlinePen_ = gdi::pen(gdi::PS_SOLID, highlighted ? 3 : thickness, color);
    hoverPen_ = gdi::pen(gdi::PS_SOLID, 2 * thickness, color);
    axisPen_ = gdi::pen(gdi::PS_DOT, 1, color);
    handleBrush_ = gdi::brush(color);
    pensDirty = false;
}

// The getters are non-const because the first call after any change rebuilds the cache.
const QPen& Ellipse::outlinePen() {
    if (pensDirty) rebuild();
    return outlinePen_;
}
const QPen& Ellipse::hoverPen() {
    if (pensDirty) rebuild();
    return hoverPen_;
}
const QPen& Ellipse::axisPen() {
    if (pensDirty) rebuild();
    return axisPen_;
}
const QBrush& Ellipse::handleBrush() {
    if (pensDirty) rebuild();
    return handleBrush_;
}

// A point belongs to the ellipse when its distances to the foci add up to at most sumDist. For
// foci (-3,0) and (3,0) with sum 10, the point (0,4) gives 5 + 5 = 10 and counts as enclosed.
bool Ellipse::encloses(double x, double y) const {
    if (!active) return false;
    const PointD& f1 = dataShape.focus1;
    const PointD& f2 = dataShape.focus2;
    return std::hypot(x - f1.x, y - f1.y) + std::hypot(x - f2.x, y - f2.y) <= dataShape.sumDist;
}

double Ellipse::pickDistance(double px, double py) const {
    const PointD& f1 = screenShape.focus1;
    const PointD& f2 = screenShape.focus2;
    // Half the excess of the focal-distance sum is exact along the major axis. For foci (-3,0) and
    // (3,0) with sum 10, the point (6,0) gives (9 + 3 - 10) / 2 = 1, its distance past the vertex
    // at 5.
    return std::fabs(std::hypot(px - f1.x, py - f1.y) + std::hypot(px - f2.x, py - f2.y) - screenShape.sumDist) / 2;
}

// Indices outside 0 .. 2 are ignored.
void Ellipse::setHandlePoint(int i, double px, double py) {
    if (i < 0 || i > 2) return;
    PointD& p = screenShape.definingPoints[std::size_t(i)];
    // The screen outline goes stale only when the point really moves. The data shape is marked
    // unconditionally so that deriveData runs again.
    if (!(p == PointD{px, py})) {
        p = {px, py};
        screenShape.outlineStale = true;
    }
    dataShape.outlineStale = true;
}

// ------------------------------------------------------------------ EllipseList

Ellipse* EllipseList::findEllipse(const std::string& key) {
    // The first ellipse with the key is returned.
    for (Ellipse& e : ellipses_)
        if (e.key == key) return &e;
    return nullptr;
}

// Duplicate keys are refused. The stored element is a copy made through the copy constructor, so
// its pens start dirty.
bool EllipseList::addEllipse(const Ellipse& e) {
    if (findEllipse(e.key)) return false;
    ellipses_.push_back(e);
    return true;
}

bool EllipseList::removeEllipse(const std::string& key) {
    for (auto it = ellipses_.begin(); it != ellipses_.end(); ++it)
        if (it->key == key) {
            ellipses_.erase(it);
            return true;
        }
    return false;
}

// The scan restarts for each n. With keys internal_0 and internal_2 taken, it returns internal_1.
std::string EllipseList::newKey() const {
    for (long n = 0;; ++n) {
        std::string k = "internal_" + std::to_string(n);
        bool taken = false;
        for (const Ellipse& e : ellipses_)
            if (e.key == k) {
                taken = true;
                break;
            }
        if (!taken) return k;
    }
}

void EllipseList::setVisible(const std::string& key, bool v) {
    if (Ellipse* e = findEllipse(key)) e->visible = v;
}

void EllipseList::setActive(const std::string& key, bool v) {
    if (Ellipse* e = findEllipse(key)) e->active = v;
}

// Unlike the other per-key setters, this reports an unknown key by returning false.
bool EllipseList::setHighlighted(const std::string& key, bool v) {
    Ellipse* e = findEllipse(key);
    if (!e) return false;
    e->setHighlighted(v);
    return true;
}

void EllipseList::clearHighlights() {
    for (Ellipse& e : ellipses_) e.setHighlighted(false);
}

void EllipseList::setColor(const std::string& key, uint32_t c) {
    if (Ellipse* e = findEllipse(key)) e->setColor(c);
}

void EllipseList::setEnclosedColor(const std::string& key, uint32_t c) {
    if (Ellipse* e = findEllipse(key)) e->setEnclosedColor(c);
}

void EllipseList::resetContainedCounts() {
    for (Ellipse& e : ellipses_) e.containedCount = 0;
}

// `distance` is only written, never read as a starting bound. The first ellipse is always taken,
// and strict < keeps the earliest of equal distances.
Ellipse* EllipseList::nearestEllipse(double px, double py, double& distance) {
    Ellipse* best = nullptr;
    for (Ellipse& e : ellipses_) {
        const double d = e.pickDistance(px, py);
        if (!best || d < distance) {
            best = &e;
            distance = d;
        }
    }
    return best;
}

// computeBounds recomputes only stale boxes. The first ellipse seeds the result, so the initial
// zeros take no part in the union of a non-empty list.
void EllipseList::dataBounds(double& minX, double& maxX, double& minY, double& maxY) {
    minX = maxX = minY = maxY = 0.0;
    bool first = true;
    for (Ellipse& e : ellipses_) {
        e.dataShape.computeBounds();
        const EllipseBounds& b = e.dataShape.bounds;
        if (first) {
            minX = b.minX;
            maxX = b.maxX;
            minY = b.minY;
            maxY = b.maxY;
            first = false;
            continue;
        }
        minX = std::fmin(minX, b.minX);
        maxX = std::fmax(maxX, b.maxX);
        minY = std::fmin(minY, b.minY);
        maxY = std::fmax(maxY, b.maxY);
    }
}

}  // namespace curvex
