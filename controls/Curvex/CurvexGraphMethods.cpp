// The graph control's methods on graphs, scales and the view.
#include "controls/Curvex/CurvexGraphCtrl.h"

#include "controls/framework/Variant.h"

#include <cmath>

namespace curvex {

namespace {

// Raises an E_INVALIDARG error and never returns, so callers that call it on a bad index never
// reach the element access that follows.
[[noreturn]] void badIndex() { kvctl::throwError(kvctl::E_INVALIDARG, "index out of range"); }

// Tests the sign before converting to size_t, because -1 cast to size_t would become a huge value
// and could pass the upper bound check.
bool inside(int32_t i, std::size_t count) { return i >= 0 && std::size_t(i) < count; }

// Linear search that returns the first entry whose key matches, or nullptr when none does; it
// never adds an entry.
DataScaleInfo* firstInfo(std::vector<DataScaleInfo>& v, const std::string& key) {
    for (auto& i : v)
        if (i.key == key) return &i;
    return nullptr;
}

// Returns the matching entry, or appends a default one carrying the key, so forcing a limit or
// setting a threshold on an unknown scale creates its record. Like any vector reference, the
// result may move when the vector next grows.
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
    // The graph list can refuse the graph, and then nothing below runs and the control reports
    // failure.
    if (!graphList.addGraph(key, color, numPoints, base, scaleX, dataHandle)) return false;
    Graph* g = nullptr;
    for (Graph& each : graphList.graphs()) g = &each;  // the one just appended
    // A new graph always starts on the primary scale, both as its assigned scale and as its
    // current one.
    g->assignedScaleKey = primaryScaleKey;
    g->scaleKey = primaryScaleKey;
    // Reapplies the control's line thickness to every graph, not only the new one.
    graphList.setAllThickness(lineThickness_);
    return true;
}

bool CCurvexGraphCtrl::ReloadGraph(const std::string& key, uint32_t dataHandle) {
    // A zero handle is turned away here, before the graph list sees it.
    if (dataHandle == 0) return false;
    return graphList.reloadGraph(key, dataHandle);
}

bool CCurvexGraphCtrl::AppendDataPoint(const std::string& key, float value) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    // Unlike AddDataPoint, which overwrites an existing slot, this grows the series through the
    // graph's own append.
    g->appendValue(value);
    return true;
}

bool CCurvexGraphCtrl::AddDataPoint(const std::string& key, int32_t x, float y) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    // The index must already exist in the series, otherwise an error is thrown rather than false
    // returned.
    if (!inside(x, g->well.reads.size())) badIndex();
    g->well.reads[std::size_t(x)] = y;
    return true;
}

// Sets the point at x, then fills the slots strictly between each anchor and x with straight-line
// values. Example: with v[2]=1, x=5 and y=4, the left slope is (4-1)/3=1, so v[3]=2 and v[4]=3.
// With a right anchor at 8 holding 7, the right slope is (7-4)/3=1, so v[6]=5 and v[7]=6.
bool CCurvexGraphCtrl::AddInterpolatedPoints(const std::string& key, int32_t x, float y, int32_t leftAnchorX,
                                             int32_t rightAnchorX) {
    Graph* g = graphList.findGraph(key);
    if (!g) return false;
    ValueArray& v = g->well.reads;
    const std::size_t n = v.size();
    if (!inside(x, n)) badIndex();
    v[std::size_t(x)] = y;
    // Runs only when at least one slot lies between the left anchor and x, so adjacent or inverted
    // anchors leave neighbours untouched and are never range-checked.
    if (x > leftAnchorX + 1) {
        if (!inside(leftAnchorX, n)) badIndex();
        const float left = v[std::size_t(leftAnchorX)];
        const float slope = (y - left) / float(x - leftAnchorX);
        for (int32_t i = leftAnchorX + 1; i < x; ++i) v[std::size_t(i)] = left + float(i - leftAnchorX) * slope;
    }
    if (x < rightAnchorX - 1) {
        if (!inside(rightAnchorX, n)) badIndex();
        // Re-reads the slot at x, which was already set to y above.
        const float here = v[std::size_t(x)];
        const float slope = (v[std::size_t(rightAnchorX)] - here) / float(rightAnchorX - x);
        for (int32_t i = x + 1; i < rightAnchorX; ++i) v[std::size_t(i)] = here + float(i - x) * slope;
    }
    return true;
}

int32_t CCurvexGraphCtrl::GetGraphSize(const std::string& key) {
    Graph* g = graphList.findGraph(key);
    // An unknown key reports size 0 rather than an error.
    return g ? int32_t(g->well.reads.size()) : 0;
}

void CCurvexGraphCtrl::SetGraphPointSaturated(const std::string& key, int32_t index, bool saturated) {
    Graph* g = graphList.findGraph(key);
    if (!g) return;
    // Keeps the saturation flags parallel to the readings, padding new slots with 0 or trimming
    // extras, before the index is checked against them.
    g->well.saturated.resize(g->well.reads.size(), 0);
    if (!inside(index, g->well.saturated.size())) badIndex();
    g->well.saturated[std::size_t(index)] = saturated ? 1 : 0;
}

void CCurvexGraphCtrl::SetGraphScaleKey(const std::string& graphKey, const std::string& axisKey) {
    // The multi-axis setting is passed along so the graph list can decide how the new axis key
    // applies.
    graphList.setGraphScaleKey(graphKey, axisKey, multiAxis_);
}

// Returns true only when the highlight actually changed. An unknown key clears any existing
// highlight, and returns false when nothing was highlighted.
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
    // The intervals are recomputed at once, so they always match the stored threshold.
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
    // Indexed by the Limit value, so this array's order must match the enumerator values XMin,
    // XMax, YMin and YMax.
    Forced* f[] = {&forcedXMin, &forcedXMax, &forcedYMin, &forcedYMax};
    f[which]->on = true;
    f[which]->v = v;
}

void CCurvexGraphCtrl::FreeAxis(Limit which) {
    Forced* f[] = {&forcedXMin, &forcedXMax, &forcedYMin, &forcedYMax};
    f[which]->on = false;
}

void CCurvexGraphCtrl::ForceScaleAxis(const std::string& scaleKey, Limit which, float v) {
    // Creates a record for an unknown scale, so a forced limit can be set before the scale exists.
    DataScaleInfo& i = infoFor(dataScaleInfo, scaleKey);
    switch (which) {
        case XMin: i.xMinForced = true; i.xMin = v; break;
        case XMax: i.xMaxForced = true; i.xMax = v; break;
        case YMin: i.yMinForced = true; i.yMin = v; break;
        case YMax: i.yMaxForced = true; i.yMax = v; break;
    }
}

void CCurvexGraphCtrl::FreeScaleAxis(const std::string& scaleKey, Limit which) {
    // Unlike forcing, freeing a limit on an unknown scale does nothing and creates no record.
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
    // Clears the flag on every record with this key, whereas the other scale methods touch only
    // the first one.
    for (DataScaleInfo& i : dataScaleInfo) {
        if (i.key != scaleKey) continue;
        // Codes 0 to 2 pick the x maximum, x minimum and y maximum; every other value clears the y
        // minimum.
        switch (which) {
            case 0: i.xDrawMaxSet = false; break;
            case 1: i.xDrawMinSet = false; break;
            case 2: i.yDrawMaxSet = false; break;
            default: i.yDrawMinSet = false; break;
        }
    }
}

void CCurvexGraphCtrl::ClearDataScaleInfo(const std::string& key) {
    // Erases only the first matching record and stops, since the iterator is invalid after erase.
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
    // A scale with no record reports 0 and gets no record created.
    return 0.0f;
}

const Scale* CCurvexGraphCtrl::scaleOf(const std::string& key) {
    for (int i = 0; i < scaleArray.count(); ++i)
        if (scaleArray.at(i).key == key) return &scaleArray.at(i);
    return nullptr;
}

// Maps a y value linearly from one scale's displayed range onto another's. Example: with the
// source showing 0 to 10 and the target showing 0 to 100, 5 becomes 50. If either key is unknown,
// the value comes back unchanged.
float CCurvexGraphCtrl::TransformDataY(const std::string& from, const std::string& to, float data) {
    const Scale* src = nullptr;
    const Scale* dst = nullptr;
    for (int i = 0; i < scaleArray.count(); ++i) {
        const Scale& s = scaleArray.at(i);
        // The loop does not stop early, so if keys repeat, the last matching scale is used.
        if (s.key == from) src = &s;
        if (s.key == to) dst = &s;
    }
    if (!src || !dst) return data;
    // Works in double so that the ratio and the products lose less precision before the result is
    // narrowed back to float.
    const double r = (double(data) - src->minDisplayedY) / (double(src->maxDisplayedY) - src->minDisplayedY) *
                         (double(dst->maxDisplayedY) - dst->minDisplayedY) +
                     dst->minDisplayedY;
    return float(r);
}

// Takes the margin outside the primary plot area and adds the pixel span of the full x range.
// Example: a 500-pixel control with a 400-pixel plot has a 100-pixel margin, and an 800-pixel data
// span gives 900.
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
    // The absolute value is used because pixel y grows downward, so the maximum usually maps above
    // the minimum.
    return (height() - (s.plotRect.bottom - s.plotRect.top)) + std::abs(s.toPixelY(s.maxY) - s.toPixelY(s.minY));
}

// ------------------------------------------------------------ view

bool CCurvexGraphCtrl::setView(int32_t& member, int32_t v) {
    // Repaints only when the value changes, but always reports success.
    if (v != member) {
        member = v;
        update();
    }
    return true;
}

void CCurvexGraphCtrl::ZoomTo(float left, float top, float right, float bottom) {
    // Only records the requested zoom and requests no repaint here. The bottom becomes the y start
    // and the top the y end, so y runs upward in data terms.
    pendingZoom.on = true;
    pendingZoom.xFrom = left;
    pendingZoom.xTo = right;
    pendingZoom.yFrom = bottom;
    pendingZoom.yTo = top;
}

// ------------------------------------------------------------ points

bool CCurvexGraphCtrl::SetPlotPointShape(const std::string& key, int32_t shapeIndex) {
    // Non-negative indexes wrap into 0 to 3 (6 gives 2); negative multiples of 4 give 0, and other
    // negatives pass through unchanged (-3 stays -3).
    const int32_t shape = (shapeIndex >= 0 || shapeIndex % 4 == 0) ? shapeIndex % 4 : shapeIndex;
    return plotPoints.setShape(key, shape);
}

// Same change-detection rules as graph highlighting: true only when the highlight changes, and an
// unknown key clears it.
bool CCurvexGraphCtrl::SetHighlightedPlotPoint(const std::string& key) {
    if (key == highlightedPlotPointKey) return false;
    if (!plotPoints.findPlotPoint(key)) {
        if (highlightedPlotPointKey.empty()) return false;
        highlightedPlotPointKey.clear();
        return true;
    }
    highlightedPlotPointKey = key;
    return true;
}

void CCurvexGraphCtrl::ForceEnclosedPlotPointColor(const std::string& key, uint32_t color) {
    if (PlotPoint* p = plotPoints.findPlotPoint(key)) {
        p->setColor(color);
        // The forced flag keeps FindEnclosures from repainting this point in its base or ellipse
        // colour.
        p->colorForced = true;
    }
}

void CCurvexGraphCtrl::FreeEnclosedPlotPointColor(const std::string& key) {
    if (PlotPoint* p = plotPoints.findPlotPoint(key)) p->colorForced = false;
}

int32_t CCurvexGraphCtrl::GetPlotPointNumEnclosures(const std::string& key) {
    PlotPoint* p = plotPoints.findPlotPoint(key);
    return p ? int32_t(p->enclosureKeys.size()) : 0;
}

std::string CCurvexGraphCtrl::GetPlotPointEnclosure(const std::string& key, int32_t index) {
    PlotPoint* p = plotPoints.findPlotPoint(key);
    // Bad keys or indexes yield an empty string instead of an error.
    if (!p || !inside(index, p->enclosureKeys.size())) return "";
    return p->enclosureKeys[std::size_t(index)];
}

// ------------------------------------------------------------ ellipses

std::string CCurvexGraphCtrl::AddEllipse(float f1x, float f1y, float f2x, float f2y, float sumDist, uint32_t color,
                                         uint32_t enclosedColor) {
    // Foci, sum of distances and colours are all set before the outline and bounds are built,
    // since both are derived from them. The list supplies the key, which is returned to the
    // caller.
    Ellipse e;
    e.key = ellipseList.newKey();
    e.setFocus(0, {f1x, f1y});
    e.setFocus(1, {f2x, f2y});
    e.setSumDist(sumDist);
    e.setColor(color);
    e.setEnclosedColor(enclosedColor);
    e.dataShape.buildOutline();
    e.dataShape.computeBounds();
    ellipseList.addEllipse(e);
    return e.key;
}

void CCurvexGraphCtrl::BeginEllipse(const std::string& key, uint32_t color, uint32_t enclosedColor) {
    creationEllipse = Ellipse();
    creationEllipse.key = key;
    creationEllipse.setColor(color);
    creationEllipse.setEnclosedColor(enclosedColor);
    // A positive state makes FindEnclosures and CancelEllipseCreation treat the creation ellipse
    // as live.
    ellipseCreationState = 1;
}

void CCurvexGraphCtrl::CancelEllipseCreation() {
    if (ellipseCreationState <= 0) return;
    // Cleared before FindEnclosures so the cancelled ellipse no longer counts as enclosing
    // anything. The key is copied before the ellipse is reset so the event can carry it.
    ellipseCreationState = 0;
    FindEnclosures();
    const std::string key = creationEllipse.key;
    fire(EvEllipseCreationCancelled, {kvctl::Variant::fromString(key)});
    creationEllipse = Ellipse();
    creationEllipse.key.clear();
    update();
}

void CCurvexGraphCtrl::RemoveEllipse(const std::string& key) {
    // Hover and drag references are dropped before removal so they cannot point at the removed
    // ellipse. The lookup must happen first, because the key cannot be found afterwards.
    if (key == mouseOverEllipseKey) {
        mouseOverEllipseKey.clear();
        mouseOverEllipse = nullptr;
    }
    Ellipse* e = ellipseList.findEllipse(key);
    if (e && ellipseBeingModified == e) {
        ellipseBeingModified = nullptr;
        ellipseDragMode = 0;
    }
    ellipseList.removeEllipse(key);
}

void CCurvexGraphCtrl::RemoveAllGraphEllipses() {
    ellipseList.removeAllEllipses();
    mouseOverEllipseKey.clear();
    mouseOverEllipse = nullptr;
    ellipseBeingModified = nullptr;
    ellipseDragMode = 0;
}

void CCurvexGraphCtrl::SetEllipseEnclosedColor(const std::string& key, uint32_t color) {
    // The creation ellipse is not in the list, so it is updated separately when the key matches.
    if (key == creationEllipse.key) creationEllipse.setEnclosedColor(color);
    ellipseList.setEnclosedColor(key, color);
}

int32_t CCurvexGraphCtrl::GetEllipseNumContained(const std::string& key) {
    Ellipse* e = ellipseList.findEllipse(key);
    return e ? e->containedCount : 0;
}

// Recounts every ellipse and rebuilds each point's enclosure list and colour from scratch. Points
// of shape 1 still record enclosing keys but neither count toward an ellipse nor take its colour.
// The creation ellipse adds its key and colour but never increments a count.
void CCurvexGraphCtrl::FindEnclosures() {
    ellipseList.resetContainedCounts();
    for (PlotPoint& p : plotPoints.points()) {
        // A snapshot of the previous keys, so the change event fires only when the list differs;
        // the comparison is order-sensitive.
        const std::vector<std::string> before = p.enclosureKeys;
        p.enclosureKeys.clear();
        if (!p.colorForced) p.setColor(p.baseColor);
        for (Ellipse& e : ellipseList.ellipses()) {
            if (!e.encloses(p.x, p.y)) continue;
            p.enclosureKeys.push_back(e.key);
            if (p.shape != 1) {
                if (!p.colorForced) p.setColor(e.enclosedColor);
                ++e.containedCount;
            }
        }
        if (ellipseCreationState > 0 && creationEllipse.encloses(p.x, p.y)) {
            p.enclosureKeys.push_back(creationEllipse.key);
            if (p.shape != 1 && p.color != creationEllipse.enclosedColor && !p.colorForced)
                p.setColor(creationEllipse.enclosedColor);
        }
        if (p.enclosureKeys != before) fire(EvPlotPointEnclosuresChanged, {kvctl::Variant::fromString(p.key)});
    }
}

void CCurvexGraphCtrl::SendEllipseInfo(const std::string& key) {
    auto send = [this](const Ellipse& e) {
        const PointD f1 = e.getFocus(0), f2 = e.getFocus(1);
        using kvctl::Variant;
        fire(EvEllipseInfo, {Variant::fromString(e.key), Variant::fromFloat(float(f1.x)), Variant::fromFloat(float(f1.y)),
                             Variant::fromFloat(float(f2.x)), Variant::fromFloat(float(f2.y)),
                             Variant::fromFloat(float(e.dataShape.sumDist))});
    };
    // An empty key sends every stored ellipse. It also sends the creation ellipse when that
    // ellipse's key is empty, as it is after a cancel.
    if (key == creationEllipse.key) send(creationEllipse);
    for (const Ellipse& e : ellipseList.ellipses())
        if (key.empty() || e.key == key) send(e);
}

// ------------------------------------------------------------ lines, bars, pictures

void CCurvexGraphCtrl::AddGraphLine(const std::string& key, float x1, float y1, float x2, float y2, uint32_t color,
                                    int32_t style) {
    GraphLine l;
    l.key = key;
    l.segment = LineSegment(x1, y1, x2, y2);
    l.setColor(color);
    // Styles outside 1 to 4 fall back to 0.
    l.setStyle(style >= 1 && style <= 4 ? style : 0);
    graphLines.addLine(l);
}

void CCurvexGraphCtrl::SetGraphLineCoordinates(const std::string& key, float x1, float y1, float x2, float y2) {
    if (GraphLine* l = graphLines.findLine(key)) l->segment = LineSegment(x1, y1, x2, y2);
}

void CCurvexGraphCtrl::SetGraphLineColor(const std::string& key, uint32_t color) {
    if (GraphLine* l = graphLines.findLine(key)) l->setColor(color);
}

bool CCurvexGraphCtrl::AddBarGraph(const std::string& key, const std::string& label, float height, float width, float x,
                                   uint32_t color) {
    BarGraph b;
    b.key = key;
    b.label = label;
    b.height = height;
    b.width = width;
    b.x = x;
    b.color = color;
    return barGraphs.addBar(b);
}

bool CCurvexGraphCtrl::SetBarGraphHighlighted(const std::string& key, bool on) {
    BarGraph* b = barGraphs.findBar(key);
    if (!b) return false;
    // Only the bar's own flag changes; the control's highlighted bar key is left as it is.
    b->highlighted = on ? 1 : 0;
    return true;
}

void CCurvexGraphCtrl::RemoveAllBarGraphHighlights() {
    highlightedBarGraphKey.clear();
    barGraphs.clearHighlights();
}

bool CCurvexGraphCtrl::AddBitmap(const std::string& key, int32_t bitmapId, float x, float y) {
    // The id must index an existing picture, and a key already in use is rejected rather than
    // replaced.
    if (bitmapId < 0 || bitmapId > int32_t(pictures.size()) - 1) return false;
    for (const GraphBitmap& b : bitmaps.bitmaps())
        if (b.key == key) return false;
    bitmaps.append(key, bitmapId, x, y);
    return true;
}

}  // namespace curvex
