/*
 * Maps data values to integer pixels, compares scales field by field, and builds one Scale per
 * distinct graph scale key. buildScales gives each scale the union of the extents of the graphs
 * that name its key, in the order the keys first appear; ScaleArray resizes the array and throws
 * on an index out of range.
 */
#include "controls/Curvex/Scale.h"

#include "controls/Curvex/Graph.h"
#include "controls/framework/Variant.h"

#include <algorithm>
#include <cmath>

namespace curvex {

namespace {
// Pixels beyond this from the origin are held there: a value far outside
// the window still maps outside the plot, and the conversion to an integer
// stays defined.
constexpr double kPixelLimit = 1.0e9;
// NaN maps to pixel 0, and infinities are held at the limit like any other far value.
double held(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kPixelLimit, kPixelLimit); }
}  // namespace

bool DataScaleInfo::operator==(const DataScaleInfo& o) const {
    return key == o.key && xMinForced == o.xMinForced && yMinForced == o.yMinForced && xMaxForced == o.xMaxForced &&
           yMaxForced == o.yMaxForced && xMin == o.xMin && yMin == o.yMin && xMax == o.xMax && yMax == o.yMax &&
           xDrawMaxSet == o.xDrawMaxSet && xDrawMinSet == o.xDrawMinSet && yDrawMaxSet == o.yDrawMaxSet &&
           yDrawMinSet == o.yDrawMinSet && xDrawMax == o.xDrawMax && xDrawMin == o.xDrawMin && yDrawMax == o.yDrawMax &&
           yDrawMin == o.yDrawMin && threshold == o.threshold;
}

int Scale::toPixelX(double x) const {
    const double v = held(toScreenX(x));
    // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
    return int(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5));
}

// Adds 0.5 and truncates toward zero, so 2.5 gives 3 but -2.7 gives -2 (from -2.2).
int Scale::toPixelY(double y) const { return int(std::trunc(held(toScreenY(y)) + 0.5)); }

bool Scale::equals(const Scale& o) const {
    const float a[] = {minDisplayedX, minDisplayedY, maxDisplayedX, maxDisplayedY, rangeX, rangeY, viewX, xScale,
                       yScale, yZoom, viewY, yZoomMin, yZoomMax, xScaleMin, xScaleMax, viewYLow, viewYHigh,
                       viewXLow, viewXHigh, minX, maxX, minY, maxY};
    const float b[] = {o.minDisplayedX, o.minDisplayedY, o.maxDisplayedX, o.maxDisplayedY, o.rangeX, o.rangeY,
                       o.viewX, o.xScale, o.yScale, o.yZoom, o.viewY, o.yZoomMin, o.yZoomMax, o.xScaleMin,
                       o.xScaleMax, o.viewYLow, o.viewYHigh, o.viewXLow, o.viewXHigh, o.minX, o.maxX, o.minY, o.maxY};
    // The test is written as !(a == b), so a NaN in either scale makes the scales unequal.
    for (std::size_t i = 0; i < sizeof a / sizeof a[0]; ++i)
        if (!(a[i] == b[i])) return false;
    if (key != o.key || xTickStep != o.xTickStep || yTickStep != o.yTickStep || !(plotRect == o.plotRect)) return false;
    // With either settings pointer null, the scales match only when both are null; otherwise the
    // settings themselves are compared.
    if (!settings || !o.settings) return settings == o.settings;
    return *settings == *o.settings;
}

void Scale::orderExtents() {
    if (minX > maxX) std::swap(minX, maxX);
    if (minY > maxY) std::swap(minY, maxY);
}

// keys runs parallel to scales, so the index found in keys is the scale's index; graphs with the
// same scaleKey, including the empty key, share one scale.
void buildScales(const GraphList& graphs, std::vector<Scale>& scales) {
    scales.clear();
    std::vector<std::string> keys;
    for (const Graph& g : graphs.graphs()) {
        auto it = std::find(keys.begin(), keys.end(), g.scaleKey);
        if (it == keys.end()) {
            keys.push_back(g.scaleKey);
            Scale s;
            s.key = g.scaleKey;
            s.minX = g.minX();
            s.maxX = g.maxX();
            s.minY = g.minY();
            s.maxY = g.maxY();
            scales.push_back(std::move(s));
            continue;
        }
        Scale& s = scales[std::size_t(it - keys.begin())];
        s.maxX = std::max(s.maxX, g.maxX());
        s.minX = std::min(s.minX, g.minX());
        s.maxY = std::max(s.maxY, g.maxY());
        s.minY = std::min(s.minY, g.minY());
    }
}

Scale& ScaleArray::at(int i) {
    if (i < 0 || i >= count())
        kvctl::throwError(kvctl::E_INVALIDARG, "scale " + std::to_string(i) + " of " + std::to_string(count()));
    return scales_[std::size_t(i)];
}

// Shares the range check, so a bad index throws here too.
const Scale& ScaleArray::at(int i) const { return const_cast<ScaleArray*>(this)->at(i); }

// A negative count empties the array.
void ScaleArray::resize(int n) { scales_.resize(std::size_t(std::max(n, 0))); }

}  // namespace curvex
