// The graph control's curves: one keyed series per Graph, each holding its
// own copy of an algorithms-control well record, kept in a GraphList in
// insertion order (keys exact and case-sensitive, the first match wins).
#pragma once

#include "controls/Curvex/AlgsWell.h"

#include <QPen>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace curvex {

// The handle kind under which a graph's own reads cross to a host
// (GraphDataPtr); graphValues resolves it.
constexpr const char* kGraphValuesHandle = "GraphValues";
ValueArray* graphValues(uint32_t handle);

// The pen style of a line style code: 1 dotted, 2 dashed, 3 dash-dot,
// 4 dash-dot-dot, any other solid (a kvctl::gdi::PenStyle).
int penStyleOf(int styleCode);

// The distance answered where a graph cannot be picked.
constexpr float kNoHit = 99999.0f;

class Graph {
public:
    // With `data` null: a fresh well of numPoints reads and saturation
    // flags (all 0), base and scaleX as given. Otherwise a copy of the
    // record `data` points to; numPoints, base and scaleX are not used.
    Graph(const std::string& key, uint32_t color, int32_t numPoints, float base, float scaleX, const AlgsWell* data);
    // Copies as assignment does (the assigned scale key and tool tip stay empty).
    Graph(const Graph& other);
    // Copies key, scaleKey, visible, colour, style, thickness, highlighted,
    // clipActive, clipX and the whole well; not assignedScaleKey or toolTip.
    Graph& operator=(const Graph& other);
    virtual ~Graph();

    void setColor(uint32_t c);
    uint32_t getColor() const { return color; }
    void setThickness(int t);
    void setStyle(int s);
    // AppendDataPoint: one more read (v) and one more saturation flag.
    void appendValue(float v);

    float minX() const;
    float maxX() const;
    float minY() const;
    float maxY() const;
    // Distance along y in data units for picking; kNoHit outside the curve.
    float hitDistance(float x, float y) const;

    // The handle of this graph's reads (kind kGraphValuesHandle), the same
    // number while the graph lives; revoked when it goes.
    uint32_t valuesHandle();

    const QPen& normalPen() const { return normalPen_; }
    const QPen& highlightPen() const { return highlightPen_; }
    const QPen& dottedPen() const { return dottedPen_; }

    std::string key;
    std::string scaleKey;
    std::string assignedScaleKey;
    bool visible = true;
    int thickness = 1;
    int style = 0;
    AlgsWell well;
    std::string toolTip;
    bool highlighted = false;
    bool clipActive = false;
    float clipX = 0.0f;
    uint32_t color = 0;

private:
    void buildPens();
    void buildNormalPen();
    QPen normalPen_, highlightPen_, dottedPen_;
    uint32_t valuesHandle_ = 0;
};

class GraphList {
public:
    GraphList() = default;
    GraphList(const GraphList& other);
    GraphList& operator=(const GraphList& other);
    Graph* findGraph(const std::string& key);
    // False when the key exists; `dataHandle` names an algorithms-control
    // well (kAlgsWellHandle) or is 0: an unknown or revoked handle gives a
    // fresh well.
    bool addGraph(const std::string& key, uint32_t color, int32_t numPoints, float base, float scaleX,
                  uint32_t dataHandle);
    bool removeGraph(const std::string& key);
    bool removeAllGraphs();
    bool setGraphScaleKey(const std::string& graphKey, const std::string& scaleKey, bool applyNow);
    void restoreScaleKeys();
    void setAllScaleKeys(const std::string& scaleKey);
    void setAllThickness(int thickness);
    void clearHighlights();
    // The graph's well = a copy of the record the handle names; false when
    // the graph is missing or the handle names no live record.
    bool reloadGraph(const std::string& key, uint32_t dataHandle);
    bool setGraphVisible(const std::string& key, bool visible);
    void setGraphHighlighted(const std::string& key, bool highlighted);
    void setGraphBase(const std::string& key, float base);
    void setGraphScaleX(const std::string& key, float scaleX);
    void setGraphStyle(const std::string& key, int style);
    void setGraphColor(const std::string& key, uint32_t color);
    void setGraphThickness(const std::string& key, int thickness);
    uint32_t getGraphColor(const std::string& key);
    void setGraphToolTip(const std::string& key, const std::string& text);
    int graphCount() const { return int(graphs_.size()); }
    float maxXOfAll() const;
    float minXOfAll() const;
    // The visible graph on scale `scaleKey` nearest to (x, y): key and
    // distance of the first of the nearest; key empty and distance as given
    // when none qualifies.
    void nearestGraph(const std::string& scaleKey, float x, float y, std::string& key, float& distance) const;

    const std::list<Graph>& graphs() const { return graphs_; }
    std::list<Graph>& graphs() { return graphs_; }

private:
    void reindex();
    std::list<Graph> graphs_;
    // The graph of each key (keys are unique: addGraph refuses a second).
    std::unordered_map<std::string, Graph*> index_;
};

}  // namespace curvex
