/*
 * Holds the curves of the graph control and their lookup. Each Graph owns a copy of its well data,
 * derives its x range from base and step and its y range from the values, and keeps three pens
 * built from colour, style and thickness. GraphList stores the graphs together with an index from
 * key to element pointer; adding, removing and copying keep the two in step. Registry handles
 * bring well data in through addGraph and reloadGraph, and hand the reads out through
 * valuesHandle. The latter is revoked when the graph is destroyed.
 */
#include "controls/Curvex/Graph.h"

#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"

#include <algorithm>
#include <cmath>

namespace curvex {

namespace gdi = kvctl::gdi;

// Resolves a handle issued by valuesHandle back to a reads array, looked up under the graph-values
// kind.
ValueArray* graphValues(uint32_t handle) { return kvctl::findHandleAs<ValueArray>(handle, kGraphValuesHandle); }

// Codes 1 .. 4 select the dotted and dashed styles, and any other code, negative ones included,
// gives a solid pen.
int penStyleOf(int code) {
    switch (code) {
    case 1: return gdi::PS_DOT;
    case 2: return gdi::PS_DASH;
    case 3: return gdi::PS_DASHDOT;
    case 4: return gdi::PS_DASHDOTDOT;
    default: return gdi::PS_SOLID;
    }
}

// ------------------------------------------------------------------ Graph

Graph::Graph(const std::string& key_, uint32_t color_, int32_t numPoints, float base, float scaleX, const AlgsWell* data)
    : key(key_), color(color_) {
    // When well data is given, it is copied whole, and numPoints, base and scaleX are ignored.
    // Otherwise a negative count is clamped to 0 reads, each with a saturation flag of 0.
    if (data) {
        well = *data;
    } else {
        const std::size_t n = std::size_t(std::max(numPoints, 0));
        well.base = base;
        well.scaleX = scaleX;
        well.reads.resize(n);
        well.saturated.assign(n, 0);
        well.setCurveKind(Amplification);
    }
    buildPens();
}

Graph::Graph(const Graph& o) { *this = o; }

// toolTip, assignedScaleKey and the values handle are not copied. The target keeps its own handle,
// which refers to its own reads.
Graph& Graph::operator=(const Graph& o) {
    if (this == &o) return *this;
    key = o.key;
    scaleKey = o.scaleKey;
    visible = o.visible;
    color = o.color;
    style = o.style;
    thickness = o.thickness;
    highlighted = o.highlighted;
    clipActive = o.clipActive;
    clipX = o.clipX;
    well = o.well;
    buildPens();
    return *this;
}

// Revoking keeps the registry from holding the address of reads that are about to be destroyed.
Graph::~Graph() {
    if (valuesHandle_) kvctl::revokeHandle(valuesHandle_);
}

void Graph::buildNormalPen() { normalPen_ = gdi::pen(penStyleOf(style), thickness, color); }

void Graph::buildPens() {
    buildNormalPen();
    // The highlight pen is 3 wide and solid whatever the graph's thickness and style.
    highlightPen_ = gdi::pen(gdi::PS_SOLID, 3, color);
    dottedPen_ = gdi::pen(gdi::PS_DOT, 1, color);
}

void Graph::setColor(uint32_t c) {
    color = c;
    buildPens();
}

void Graph::setThickness(int t) {
    // The pen follows style, thickness and colour: the same thickness
    // leaves it as it is (every AddGraph sets it on all graphs).
    if (t == thickness) return;
    thickness = t;
    buildNormalPen();
}

// Unlike setThickness, an unchanged style still rebuilds the pen.
void Graph::setStyle(int s) {
    style = s;
    buildNormalPen();
}

// reads and saturated grow together, so each index keeps its flag.
void Graph::appendValue(float v) {
    well.reads.resize(well.reads.size() + 1);
    well.reads[well.reads.size() - 1] = v;
    well.saturated.push_back(0);
}

// The handle refers to the reads container itself, not to its storage, so later appends leave it
// valid while the graph lives.
uint32_t Graph::valuesHandle() {
    if (!valuesHandle_) valuesHandle_ = kvctl::addHandle(&well.reads, kGraphValuesHandle);
    return valuesHandle_;
}

float Graph::minX() const { return well.base; }

// With base 1, step 0.5 and 41 reads, maxX is 1 + 40 * 0.5 = 21. With no reads it lies one step
// below minX.
float Graph::maxX() const { return well.base + (float(well.reads.size()) - 1.0f) * well.scaleX; }

namespace {
// The y extent of a well: reads widened by their errors when there is one
// per read; a melting curve's derivative takes part as well.
float yExtent(const AlgsWell& w, bool top) {
    const std::size_t n = w.reads.size();
    if (n == 0) return 0.0f;
    // Errors are used only when there is exactly one per read; any other count falls back to the
    // bare reads.
    const bool withErrors = w.errors.size() == n;
    auto contribution = [&](std::size_t i) {
        if (!withErrors) return w.reads[i];
        return top ? w.reads[i] + w.errors[i] : w.reads[i] - w.errors[i];
    };
    float v = contribution(0);
    for (std::size_t i = 1; i < n; ++i) {
        const float c = contribution(i);
        if (top ? c > v : c < v) v = c;
    }
    // The derivative widens the range whether or not it is shown.
    if (w.curveKind() == Melting)
        for (std::size_t i = 0; i < w.derivative.size(); ++i) {
            const float d = w.derivative[i];
            if (top ? d > v : d < v) v = d;
        }
    return v;
}
}  // namespace

float Graph::minY() const { return yExtent(well, false); }
float Graph::maxY() const { return yExtent(well, true); }

// The result is the vertical distance in data units from y to the curve at x, or kNoHit. For a
// melting curve, the derivative is tried as well when shown, and the nearer of the two wins.
float Graph::hitDistance(float x, float y) const {
    if (x < minX() || x > maxX()) return kNoHit;
    if (clipActive && x < clipX) return kNoHit;
    if (well.reads.empty()) return kNoHit;  // nothing to pick (a step of 0 or less)
    float d = std::fabs(well.readAt(x) - y);
    if (well.curveKind() != Melting) return d;
    // A hidden intensity curve cannot be hit. With both curves hidden the result is kNoHit.
    if (!well.showIntensity) d = kNoHit;
    if (well.showDerivative) {
        const float d2 = std::fabs(well.valueAt(well.derivative, x) - y);
        if (d2 < d) return d2;
    }
    return d;
}

// ------------------------------------------------------------------ GraphList

Graph* GraphList::findGraph(const std::string& key) {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : at->second;
}

// The copied graphs are new objects, so the index is rebuilt to point at them rather than at the
// other list's elements.
GraphList::GraphList(const GraphList& other) : graphs_(other.graphs_) { reindex(); }

GraphList& GraphList::operator=(const GraphList& other) {
    if (this != &other) {
        graphs_ = other.graphs_;
        reindex();
    }
    return *this;
}

void GraphList::reindex() {
    index_.clear();
    for (Graph& g : graphs_) index_.emplace(g.key, &g);  // the first of a key wins
}

bool GraphList::addGraph(const std::string& key, uint32_t color, int32_t numPoints, float base, float scaleX,
                         uint32_t dataHandle) {
    // Duplicate keys are refused before any data is looked up.
    if (findGraph(key)) return false;
    // Handle 0 means no data, and the graph is then built from numPoints, base and scaleX.
    const AlgsWell* data = dataHandle ? kvctl::findHandleAs<AlgsWell>(dataHandle, kAlgsWellHandle) : nullptr;
    graphs_.emplace_back(key, color, numPoints, base, scaleX, data);
    index_.emplace(key, &graphs_.back());
    return true;
}

bool GraphList::removeGraph(const std::string& key) {
    for (auto it = graphs_.begin(); it != graphs_.end(); ++it)
        if (it->key == key) {
            // The key is removed from the index before the graph it names is destroyed.
            index_.erase(key);
            graphs_.erase(it);
            return true;
        }
    return false;
}

bool GraphList::removeAllGraphs() {
    graphs_.clear();
    index_.clear();
    return true;
}

// assignedScaleKey is remembered for restoreScaleKeys, which puts it back after setAllScaleKeys
// has moved every graph to one scale.
bool GraphList::setGraphScaleKey(const std::string& graphKey, const std::string& scaleKey, bool applyNow) {
    Graph* g = findGraph(graphKey);
    if (!g) return false;
    g->assignedScaleKey = scaleKey;
    if (applyNow) g->scaleKey = scaleKey;
    return true;
}

void GraphList::restoreScaleKeys() {
    for (Graph& g : graphs_) g.scaleKey = g.assignedScaleKey;
}

void GraphList::setAllScaleKeys(const std::string& scaleKey) {
    for (Graph& g : graphs_) g.scaleKey = scaleKey;
}

void GraphList::setAllThickness(int thickness) {
    for (Graph& g : graphs_) g.setThickness(thickness);
}

void GraphList::clearHighlights() {
    for (Graph& g : graphs_) g.highlighted = false;
}

// An unknown key or an unresolved handle changes nothing. Otherwise only the well is replaced, and
// colour, style and pens stay.
bool GraphList::reloadGraph(const std::string& key, uint32_t dataHandle) {
    Graph* g = findGraph(key);
    const AlgsWell* data = dataHandle ? kvctl::findHandleAs<AlgsWell>(dataHandle, kAlgsWellHandle) : nullptr;
    if (!g || !data) return false;
    g->well = *data;
    return true;
}

bool GraphList::setGraphVisible(const std::string& key, bool visible) {
    Graph* g = findGraph(key);
    if (!g) return false;
    g->visible = visible;
    return true;
}

void GraphList::setGraphHighlighted(const std::string& key, bool highlighted) {
    if (Graph* g = findGraph(key)) g->highlighted = highlighted;
}

void GraphList::setGraphBase(const std::string& key, float base) {
    if (Graph* g = findGraph(key)) g->well.base = base;
}

void GraphList::setGraphScaleX(const std::string& key, float scaleX) {
    if (Graph* g = findGraph(key)) g->well.scaleX = scaleX;
}

void GraphList::setGraphStyle(const std::string& key, int style) {
    if (Graph* g = findGraph(key)) g->setStyle(style);
}

void GraphList::setGraphColor(const std::string& key, uint32_t color) {
    if (Graph* g = findGraph(key)) g->setColor(color);
}

void GraphList::setGraphThickness(const std::string& key, int thickness) {
    if (Graph* g = findGraph(key)) g->setThickness(thickness);
}

uint32_t GraphList::getGraphColor(const std::string& key) {
    Graph* g = findGraph(key);
    // An unknown key also yields 0, so it cannot be told apart from colour 0.
    return g ? g->getColor() : 0;
}

void GraphList::setGraphToolTip(const std::string& key, const std::string& text) {
    if (Graph* g = findGraph(key)) g->toolTip = text;
}

float GraphList::maxXOfAll() const {
    // Seeding from the front graph keeps an empty list from mixing 0 into the extreme.
    if (graphs_.empty()) return 0.0f;
    float v = graphs_.front().maxX();
    for (const Graph& g : graphs_) v = std::max(v, g.maxX());
    return v;
}

float GraphList::minXOfAll() const {
    if (graphs_.empty()) return 0.0f;
    float v = graphs_.front().minX();
    for (const Graph& g : graphs_) v = std::min(v, g.minX());
    return v;
}

// Only visible graphs on the given scale take part. The first of them is taken even at kNoHit, so
// callers compare distance with kNoHit. With none, key stays empty and distance is untouched.
void GraphList::nearestGraph(const std::string& scaleKey, float x, float y, std::string& key, float& distance) const {
    key.clear();
    bool first = true;
    for (const Graph& g : graphs_) {
        if (!g.visible || g.scaleKey != scaleKey) continue;
        const float d = g.hitDistance(x, y);
        if (first || d < distance) {
            distance = d;
            key = g.key;
            first = false;
        }
    }
}

}  // namespace curvex
