// Keyed bars of the graph control, ordered by x (equal x in insertion order).
//
// Width: in pixels while widthUnits is 0, in data units when it is set;
// picking and drawing both follow this rule.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace curvex {

class BarGraph {
public:
    BarGraph() = default;
    BarGraph(const BarGraph&) = default;
    BarGraph& operator=(const BarGraph&) = default;
    virtual ~BarGraph() = default;

    // Half the bar's width in data units at `xScale` pixels per unit.
    double halfWidth(double xScale) const;
    // 0 inside the bar's x interval, else the pixels to its nearer edge.
    double pickDistance(double px, double xScale) const;

    std::string key;
    float width = 0.0f;
    double x = 0.0;
    double height = 0.0;
    double error = 0.0;
    uint32_t color = 0;
    std::string label;
    int widthUnits = 0;
    int highlighted = 0;
};

struct BarExtents {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    float widthAtMinX = 0, widthAtMaxX = 0;
};

class BarGraphList {
public:
    BarGraph* findBar(const std::string& key);
    // False when the key exists; else a copy goes before the first bar of
    // greater x.
    bool addBar(const BarGraph& bar);
    bool removeBar(const std::string& key);
    void removeAllBars() { bars_.clear(); }
    void clearHighlights();
    int barCount() const { return int(bars_.size()); }
    // Extents of all bars (heights widened by their errors), the y range
    // always holding 0. With no bars the extents are 0 and the widths stay
    // as `e` held them.
    void barExtents(BarExtents& e) const;
    // The nearest bar to x: the first of the nearest; key empty and
    // distance 0.0 when there are no bars.
    void nearestBar(double x, double y, double xScale, double yPixelsPerUnit, std::string& key, double& distance) const;
    const std::list<BarGraph>& bars() const { return bars_; }

private:
    std::list<BarGraph> bars_;
};

}  // namespace curvex
