/*
 * Measures and picks bars of a keyed list held in x order. Picking turns a bar's width into data
 * units through halfWidth and measures the horizontal gap to the bar in pixels, and nearestBar
 * keeps the first bar with the smallest gap.
 */
#include "controls/Curvex/BarGraph.h"

#include <cmath>

namespace curvex {

// For example, width 10 at xScale 5 pixels per unit gives a half width of 1 unit; with widthUnits
// set, the same width gives 5 units.
double BarGraph::halfWidth(double xScale) const { return widthUnits ? width / 2.0 : width / (2.0 * xScale); }

double BarGraph::pickDistance(double px, double xScale) const {
    const double h = halfWidth(xScale);
    if (px >= x - h && px <= x + h) return 0.0;
    // The gap is found in data units and scaled to pixels: a bar at x 10 with half width 1, px 12
    // and xScale 5 gives 5.
    return (px < x - h ? (x - h) - px : px - (x + h)) * xScale;
}

BarGraph* BarGraphList::findBar(const std::string& key) {
    for (BarGraph& b : bars_)
        if (b.key == key) return &b;
    return nullptr;
}

bool BarGraphList::addBar(const BarGraph& bar) {
    if (findBar(bar.key)) return false;
    auto it = bars_.begin();
    while (it != bars_.end() && !(it->x > bar.x)) ++it;
    bars_.insert(it, bar);
    return true;
}

bool BarGraphList::removeBar(const std::string& key) {
    for (auto it = bars_.begin(); it != bars_.end(); ++it)
        if (it->key == key) {
            bars_.erase(it);
            return true;
        }
    return false;
}

void BarGraphList::clearHighlights() {
    for (BarGraph& b : bars_) b.highlighted = 0;
}

void BarGraphList::barExtents(BarExtents& e) const {
    if (bars_.empty()) {
        e.minX = e.maxX = e.minY = e.maxY = 0;
        return;
    }
    const BarGraph& first = bars_.front();
    e.minX = e.maxX = first.x;
    e.widthAtMinX = e.widthAtMaxX = first.width;
    e.maxY = first.height + first.error;
    e.minY = first.height - first.error;
    for (const BarGraph& b : bars_) {
        // Strict comparisons keep the width of the first bar met at each extreme x.
        if (b.x < e.minX) {
            e.minX = b.x;
            e.widthAtMinX = b.width;
        }
        if (b.x > e.maxX) {
            e.maxX = b.x;
            e.widthAtMaxX = b.width;
        }
        e.maxY = std::fmax(e.maxY, b.height + b.error);
        e.minY = std::fmin(e.minY, b.height - b.error);
    }
    // The y range is widened so that it includes 0.
    if (e.maxY < 0) e.maxY = 0;
    if (e.minY > 0) e.minY = 0;
}

void BarGraphList::nearestBar(double x, double, double xScale, double, std::string& key, double& distance) const {
    key.clear();
    distance = 0.0;
    bool first = true;
    for (const BarGraph& b : bars_) {
        const double d = b.pickDistance(x, xScale);
        // Only a strictly smaller distance replaces the pick, so ties keep the earlier bar; the y
        // arguments play no part.
        if (first || d < distance) {
            key = b.key;
            distance = d;
            first = false;
        }
    }
}

}  // namespace curvex
