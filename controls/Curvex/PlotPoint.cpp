/*
 * Scatter points, edges, picture markers and their keyed lists. A PlotPoint keeps the colour it
 * was added with in baseColor and holds a pen and brush that setColor rebuilds for the current
 * colour. The lists keep insertion order and match keys exactly, the first match winning; points
 * and edges refuse a duplicate key, but picture markers do not. Picking and extents work in data
 * units, scaled to pixels by factors the caller gives.
 */
#include "controls/Curvex/PlotPoint.h"

#include "controls/framework/Gdi.h"

#include <cmath>

namespace curvex {

namespace gdi = kvctl::gdi;

// ------------------------------------------------------------------ PlotPoint

PlotPoint::PlotPoint(const std::string& key_, float x_, float y_, uint32_t c)
    : key(key_), x(x_), y(y_), color(c), baseColor(c) {
    // Builds the pen and brush; the initializer list has already set baseColor, which setColor
    // never touches.
    setColor(c);
}

void PlotPoint::setColor(uint32_t c) {
    color = c;
    pen_ = gdi::pen(gdi::PS_SOLID, 0, c);
    brush_ = gdi::brush(c);
}

// Only one error bar is shown at a time: setting an x error hides any y error, and setYError does
// the reverse.
void PlotPoint::setXError(float e) {
    xError = e;
    xErrorShown = true;
    yErrorShown = false;
}

void PlotPoint::setYError(float e) {
    yError = e;
    yErrorShown = true;
    xErrorShown = false;
}

double PlotPoint::scaledDistance(double px, double py, double sx, double sy) const {
    const double dx = (px - x) * sx, dy = (py - y) * sy;
    return std::sqrt(dx * dx + dy * dy);
}

// ------------------------------------------------------------------ PlotPointList

PlotPoint* PlotPointList::findPlotPoint(const std::string& key) {
    for (PlotPoint& p : points_)
        if (p.key == key) return &p;
    return nullptr;
}

bool PlotPointList::addPlotPoint(const std::string& key, float x, float y, uint32_t color) {
    if (findPlotPoint(key)) return false;
    points_.emplace_back(key, x, y, color);
    return true;
}

bool PlotPointList::removePlotPoint(const std::string& key) {
    for (auto it = points_.begin(); it != points_.end(); ++it)
        if (it->key == key) {
            points_.erase(it);
            return true;
        }
    return false;
}

bool PlotPointList::setColor(const std::string& key, uint32_t color) {
    PlotPoint* p = findPlotPoint(key);
    if (!p) return false;
    p->setColor(color);
    return true;
}

bool PlotPointList::setShape(const std::string& key, int32_t shape) {
    PlotPoint* p = findPlotPoint(key);
    if (!p) return false;
    p->shape = shape;
    return true;
}

bool PlotPointList::setHighlighted(const std::string& key, bool on) {
    PlotPoint* p = findPlotPoint(key);
    if (!p) return false;
    p->highlighted = on;
    return true;
}

void PlotPointList::clearHighlights() {
    for (PlotPoint& p : points_) p.highlighted = false;
}

// The first visible point seeds the best; later points replace it only when strictly nearer, so on
// a tie the earlier point wins.
bool PlotPointList::nearestPlotPoint(double x, double y, double sx, double sy, std::string& key, double& distance) const {
    const PlotPoint* best = nullptr;
    double bestDistance = 0;
    for (const PlotPoint& p : points_) {
        if (!p.visible) continue;
        if (!best) {
            best = &p;
            bestDistance = p.scaledDistance(x, y, sx, sy);
            continue;
        }
        // Rejected by the distance along either axis before any root.
        if (!(std::fabs(p.y - y) * sy <= bestDistance && std::fabs(p.x - x) * sx <= bestDistance)) continue;
        const double d = p.scaledDistance(x, y, sx, sy);
        if (d < bestDistance) {
            best = &p;
            bestDistance = d;
        }
    }
    if (!best) return false;
    key = best->key;
    distance = bestDistance;
    return true;
}

namespace {
// Seeds with the first point and keeps any value that beats the current one; an empty list answers
// 0.0.
template <class Pick, class Better>
float extreme(const std::list<PlotPoint>& points, Pick pick, Better better) {
    if (points.empty()) return 0.0f;
    float v = pick(points.front());
    for (const PlotPoint& p : points)
        if (better(pick(p), v)) v = pick(p);
    return v;
}
}  // namespace

float PlotPointList::minX() const {
    return extreme(points_, [](const PlotPoint& p) { return p.x; }, [](float a, float b) { return a < b; });
}
float PlotPointList::maxX() const {
    return extreme(points_, [](const PlotPoint& p) { return p.x; }, [](float a, float b) { return a > b; });
}
float PlotPointList::minY() const {
    return extreme(points_, [](const PlotPoint& p) { return p.y; }, [](float a, float b) { return a < b; });
}
float PlotPointList::maxY() const {
    return extreme(points_, [](const PlotPoint& p) { return p.y; }, [](float a, float b) { return a > b; });
}

void PlotPointList::extents(float& mnX, float& mxX, float& mnY, float& mxY) const {
    if (points_.empty()) return;
    mnX = mxX = points_.front().x;
    mnY = mxY = points_.front().y;
    for (const PlotPoint& p : points_) {
        // The else-if is enough because both bounds start at the first point's value, so no later
        // value can be above the maximum and below the minimum at once.
        if (p.x > mxX)
            mxX = p.x;
        else if (p.x < mnX)
            mnX = p.x;
        if (p.y > mxY)
            mxY = p.y;
        else if (p.y < mnY)
            mnY = p.y;
    }
}

// ------------------------------------------------------------------ edges, pictures

PlotPointEdge::PlotPointEdge(const std::string& k, const std::string& a, const std::string& b, uint32_t c)
    : key(k), keyA(a), keyB(b) {
    setColor(c);
}

void PlotPointEdge::setColor(uint32_t c) {
    color = c;
    pen = gdi::pen(gdi::PS_SOLID, 0, c);
}

// Only the edge key is checked; keyA and keyB are stored as given, without looking them up among
// the points.
bool PlotPointEdgeList::add(const std::string& key, const std::string& keyA, const std::string& keyB, uint32_t color) {
    for (const PlotPointEdge& e : edges_)
        if (e.key == key) return false;
    edges_.emplace_back(key, keyA, keyB, color);
    return true;
}

bool PlotPointEdgeList::remove(const std::string& key) {
    for (auto it = edges_.begin(); it != edges_.end(); ++it)
        if (it->key == key) {
            edges_.erase(it);
            return true;
        }
    return false;
}

// No duplicate check: several markers may share a key, remove deletes only the first of them, and
// setVisible changes every one.
void GraphBitmapList::append(const std::string& key, int32_t pictureIndex, float x, float y) {
    bitmaps_.push_back({key, pictureIndex, true, x, y});
}

bool GraphBitmapList::remove(const std::string& key) {
    for (auto it = bitmaps_.begin(); it != bitmaps_.end(); ++it)
        if (it->key == key) {
            bitmaps_.erase(it);
            return true;
        }
    return false;
}

void GraphBitmapList::setVisible(const std::string& key, bool visible) {
    for (GraphBitmap& b : bitmaps_)
        if (b.key == key) b.visible = visible;
}

}  // namespace curvex
