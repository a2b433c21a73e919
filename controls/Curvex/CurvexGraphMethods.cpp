// The graph control's methods on graphs, scales and the view.
#include "controls/Curvex/CurvexGraphCtrl.h"

#include "controls/framework/Variant.h"

#include <cmath>

namespace curvex {

namespace {

[[noreturn]] void badIndex() { kvctl::throwError(kvctl::E_INVALIDARG, "index out of range"); }

bool inside(int32_t i, std::size_t count) { return i >= 0 && std::size_t(i) < count; }

DataScaleInfo* firstInfo(std::vector<DataScaleInfo>& v, const std::string& key) {
    for (auto& i : v)
        if (i.key == key) return &i;
    return nullptr;
}

DataScaleInfo& infoFor(std::vector<DataScaleInfo>& v, const std::string& key) {
    if (DataScaleInfo* i = firstInfo(v, key)) return *i;
    v.push_back(DataScaleInfo{});
    v.back().key = key;
    return v.back();
}

}  // namespace

// ------------------------------------------------------------ graphs

bool CCurvexGraphCtrl::AddGraph(const std::string& key, uint32_t color, int32_t numPoints, float base, float scaleX,
                                uint32_t dataHandle) {
    if (!graphList.addGraph(key, color, numPoints, base, scaleX, dataHandle)) return false;
    Graph* g = nullptr;
    for (Graph& each : graphList.graphs()) g = &each;  // the one just appended
    g->assignedScaleKey = primaryScaleKey;
    g->scaleKey = primaryScaleKey;
    graphList.setAllThickness(lineThickness_);
    return true;
}

bool CCurvexGraphCtrl::ReloadGraph(const std::string& key, uint32_t dataHandle) {
    if (dataHandle == 0) return false;
    return graphList.reloadGraph(key, dataHandle);
}

bool CCurvexGraphCtrl::AppendDataPoint(const std::string& key, float value) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    g->appendValue(value);
    return true;
}

bool CCurvexGraphCtrl::AddDataPoint(const std::string& key, int32_t x, float y) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    if (!inside(x, g->well.reads.size())) badIndex();
    g->well.reads[std::size_t(x)] = y;
    return true;
}

bool CCurvexGraphCtrl::AddInterpolatedPoints(const std::string& key, int32_t x, float y, int32_t leftAnchorX,
                                             int32_t rightAnchorX) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    ValueArray& v = g->well.reads;
    const std::size_t n = v.size();
    if (!inside(x, n)) badIndex();
    v[std::size_t(x)] = y;
    if (x > leftAnchorX + 1) {
        if (!inside(leftAnchorX, n)) badIndex();
        const float left = v[std::size_t(leftAnchorX)];
        const float slope = (y - left) / float(x - leftAnchorX);
        for (int32_t i = leftAnchorX + 1; i < x; ++i) v[std::size_t(i)] = left + float(i - leftAnchorX) * slope;
    }
    if (x < rightAnchorX - 1) {
        if (!inside(rightAnchorX, n)) badIndex();
        const float here = v[std::size_t(x)];
        const float slope = (v[std::size_t(rightAnchorX)] - here) / float(rightAnchorX - x);
        for (int32_t i = x + 1; i < rightAnchorX; ++i) v[std::size_t(i)] = here + float(i - x) * slope;
    }
    return true;
}

int32_t CCurvexGraphCtrl::GetGraphSize(const std::string& key) {
    Graph* g = graphList.findGraph(key);
    return g ? int32_t(g->well.reads.size()) : 0;
}

void CCurvexGraphCtrl::SetGraphPointSaturated(const std::string& key, int32_t index, bool saturated) {
    Graph* g = graphList.findGraph(key);
    if (!g) return;
    g->well.saturated.resize(g->well.reads.size(), 0);
    if (!inside(index, g->well.saturated.size())) badIndex();
    g->well.saturated[std::size_t(index)] = saturated ? 1 : 0;
}

void CCurvexGraphCtrl::SetGraphScaleKey(const std::string& graphKey, const std::string& axisKey) {
    graphList.setGraphScaleKey(graphKey, axisKey, multiAxis_);
}

bool CCurvexGraphCtrl::SetHighlightedGraph(const std::string& key) {
    if (key == highlightedGraphKey) return false;
    if (!graphList.findGraph(key)) {
        if (highlightedGraphKey.empty()) return false;
        highlightedGraphKey.clear();
        return true;
    }
    highlightedGraphKey = key;
    return true;
}

bool CCurvexGraphCtrl::SetGraphDataThreshold(const std::string& key, float threshold) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    g->well.threshold = threshold;
    g->well.computeThresholdIntervals(threshold);
    return true;
}

bool CCurvexGraphCtrl::ShowGraphDataThreshold(const std::string& key, bool show) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    g->well.showThreshold = show;
    return true;
}

// ------------------------------------------------------------ scales

void CCurvexGraphCtrl::ForceAxis(Limit which, float v) {
    Forced* f[] = {&forcedXMin, &forcedXMax, &forcedYMin, &forcedYMax};
    f[which]->on = true;
    f[which]->v = v;
}

void CCurvexGraphCtrl::FreeAxis(Limit which) {
    Forced* f[] = {&forcedXMin, &forcedXMax, &forcedYMin, &forcedYMax};
    f[which]->on = false;
}

void CCurvexGraphCtrl::ForceScaleAxis(const std::string& scaleKey, Limit which, float v) {
    DataScaleInfo& i = infoFor(dataScaleInfo, scaleKey);
    switch (which) {
        case XMin: i.xMinForced = true; i.xMin = v; break;
        case XMax: i.xMaxForced = true; i.xMax = v; break;
        case YMin: i.yMinForced = true; i.yMin = v; break;
        case YMax: i.yMaxForced = true; i.yMax = v; break;
    }
}

void CCurvexGraphCtrl::FreeScaleAxis(const std::string& scaleKey, Limit which) {
    DataScaleInfo* i = firstInfo(dataScaleInfo, scaleKey);
    if (!i) return;
    switch (which) {
        case XMin: i->xMinForced = false; break;
        case XMax: i->xMaxForced = false; break;
        case YMin: i->yMinForced = false; break;
        case YMax: i->yMaxForced = false; break;
    }
}

void CCurvexGraphCtrl::ClearScaleAxisDraw(const std::string& scaleKey, int which) {
    for (DataScaleInfo& i : dataScaleInfo) {
        if (i.key != scaleKey) continue;
        switch (which) {
            case 0: i.xDrawMaxSet = false; break;
            case 1: i.xDrawMinSet = false; break;
            case 2: i.yDrawMaxSet = false; break;
            default: i.yDrawMinSet = false; break;
        }
    }
}

void CCurvexGraphCtrl::ClearDataScaleInfo(const std::string& key) {
    for (auto it = dataScaleInfo.begin(); it != dataScaleInfo.end(); ++it)
        if (it->key == key) {
            dataScaleInfo.erase(it);
            return;
        }
}

void CCurvexGraphCtrl::SetScaleThreshold(const std::string& scaleKey, float threshold) {
    infoFor(dataScaleInfo, scaleKey).threshold = threshold;
}

float CCurvexGraphCtrl::GetScaleThreshold(const std::string& scaleKey) const {
    for (const auto& i : dataScaleInfo)
        if (i.key == scaleKey) return i.threshold;
    return 0.0f;
}

const Scale* CCurvexGraphCtrl::scaleOf(const std::string& key) {
    for (int i = 0; i < scaleArray.count(); ++i)
        if (scaleArray.at(i).key == key) return &scaleArray.at(i);
    return nullptr;
}

float CCurvexGraphCtrl::TransformDataY(const std::string& from, const std::string& to, float data) {
    const Scale* src = nullptr;
    const Scale* dst = nullptr;
    for (int i = 0; i < scaleArray.count(); ++i) {
        const Scale& s = scaleArray.at(i);
        if (s.key == from) src = &s;
        if (s.key == to) dst = &s;
    }
    if (!src || !dst) return data;
    const double r = (double(data) - src->minDisplayedY) / (double(src->maxDisplayedY) - src->minDisplayedY) *
                         (double(dst->maxDisplayedY) - dst->minDisplayedY) +
                     dst->minDisplayedY;
    return float(r);
}

int32_t CCurvexGraphCtrl::GetVirtualWidth() {
    if (scaleArray.count() == 0) return 0;
    if (scaleArray.primaryIndex < 0 || scaleArray.primaryIndex >= scaleArray.count()) return 0;
    const Scale& s = scaleArray.at(scaleArray.primaryIndex);
    return (width() - (s.plotRect.right - s.plotRect.left)) + (s.toPixelX(s.maxX) - s.toPixelX(s.minX));
}

int32_t CCurvexGraphCtrl::GetVirtualHeight() {
    if (scaleArray.count() == 0) return 0;
    if (scaleArray.primaryIndex < 0 || scaleArray.primaryIndex >= scaleArray.count()) return 0;
    const Scale& s = scaleArray.at(scaleArray.primaryIndex);
    return (height() - (s.plotRect.bottom - s.plotRect.top)) + std::abs(s.toPixelY(s.maxY) - s.toPixelY(s.minY));
}

// ------------------------------------------------------------ view

bool CCurvexGraphCtrl::setView(int32_t& member, int32_t v) {
    if (v != member) {
        member = v;
        update();
    }
    return true;
}

void CCurvexGraphCtrl::ZoomTo(float left, float top, float right, float bottom) {
    pendingZoom.on = true;
    pendingZoom.xFrom = left;
    pendingZoom.xTo = right;
    pendingZoom.yFrom = bottom;
    pendingZoom.yTo = top;
}

}  // namespace curvex
