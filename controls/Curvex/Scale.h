// Scales of the graph control: the data extents of a scale key, its visible
// window, zoom and scroll limits and plot rectangle, and the transforms
// between data units and screen pixels; the per-key settings record; the
// control's scale array; and the rebuilding of scales from the graphs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace curvex {

class GraphList;

// Forced limits, draw limits and threshold of one scale key.
struct DataScaleInfo {
    std::string key;
    bool xMinForced = false, yMinForced = false, xMaxForced = false, yMaxForced = false;
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool xDrawMaxSet = false, xDrawMinSet = false, yDrawMaxSet = false, yDrawMinSet = false;
    float xDrawMax = 0, xDrawMin = 0, yDrawMax = 0, yDrawMin = 0;
    float threshold = 0;
    bool operator==(const DataScaleInfo& o) const;
};

struct PlotRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PlotRect&) const = default;
};

class Scale {
public:
    // data -> screen (reals) and pixels
    double toScreenX(double x) const { return (x - viewX) * double(xScale) + plotRect.left; }
    double toScreenY(double y) const { return plotRect.bottom - (y - viewY) * double(yZoom) * double(yScale); }
    // Rounded half away from zero.
    int toPixelX(double x) const;
    // toScreenY + 0.5, truncated toward zero.
    int toPixelY(double y) const;
    // screen -> data
    double toDataX(double px) const { return (px - plotRect.left) / double(xScale) + viewX; }
    double toDataY(double py) const { return (plotRect.bottom - py) / double(yScale) / double(yZoom) + viewY; }
    std::pair<float, float> toData(double px, double py) const { return {float(toDataX(px)), float(toDataY(py))}; }

    // Keys, every float (exactly; NaN never equal), tick steps, plot
    // rectangles, settings by content (a scale without settings equals only
    // another without) and extents.
    bool equals(const Scale& o) const;
    // Swaps minX/maxX and minY/maxY where they are the wrong way round.
    void orderExtents();

    float getMinX() const { return minX; }
    float getMaxX() const { return maxX; }
    float getMinY() const { return minY; }
    float getMaxY() const { return maxY; }
    void setMinX(float v) { minX = v; }
    void setMaxX(float v) { maxX = v; }
    void setMinY(float v) { minY = v; }
    void setMaxY(float v) { maxY = v; }

    std::string key;
    float minDisplayedX = 0, minDisplayedY = 0, maxDisplayedX = 0, maxDisplayedY = 0;
    float rangeX = 0, rangeY = 0;
    float viewX = 0;
    float xScale = 0;
    float yScale = 0;
    float yZoom = 0;
    float viewY = 0;
    float yZoomMin = 0, yZoomMax = 0;
    float xScaleMin = 0, xScaleMax = 0;
    float viewYLow = 0, viewYHigh = 0;
    float viewXLow = 0, viewXHigh = 0;
    int64_t xTickStep = 0, yTickStep = 0;
    PlotRect plotRect;
    const DataScaleInfo* settings = nullptr;  // not owned
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// One scale per effective scale key of the graphs, in the order the keys
// first occur, each with the union of its graphs' extents (hidden graphs
// included); every other field 0.
void buildScales(const GraphList& graphs, std::vector<Scale>& scales);

class ScaleArray {
public:
    int count() const { return int(scales_.size()); }
    // An index outside 0 .. count-1 fails with the invalid-argument error.
    Scale& at(int i);
    const Scale& at(int i) const;
    // New scales are empty; removed ones are destroyed.
    void resize(int n);
    std::vector<Scale>& scales() { return scales_; }
    const std::vector<Scale>& scales() const { return scales_; }

    int primaryIndex = 0;
    int secondaryIndex = 0;

private:
    std::vector<Scale> scales_;
};

}  // namespace curvex
