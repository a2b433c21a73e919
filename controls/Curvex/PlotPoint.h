// Scatter points, edges between them, picture markers and horizontal axis
// labels of the graph control: keyed (exact, case-sensitive) lists in
// insertion order, the first match winning.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPen>

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace curvex {

class PlotPoint {
public:
    PlotPoint(const std::string& key, float x, float y, uint32_t color);
    PlotPoint(const PlotPoint& o) = default;  // every field; pen and brush of the current colour
    PlotPoint& operator=(const PlotPoint& o) = default;

    // Current colour; the base colour stays.
    void setColor(uint32_t c);
    // Writing one error shows it and hides the other.
    void setXError(float e);
    void setYError(float e);
    // sqrt(((x - px) sx)^2 + ((y - py) sy)^2).
    double scaledDistance(double x, double y, double sx, double sy) const;
    bool sameEnclosures(const PlotPoint& o) const { return enclosureKeys == o.enclosureKeys; }

    const QPen& pen() const { return pen_; }
    const QBrush& brush() const { return brush_; }

    std::string key;
    std::vector<std::string> enclosureKeys;
    float x = 0, y = 0;
    float xError = 0, yError = 0;
    bool xErrorShown = false, yErrorShown = false;
    bool highlighted = false;
    uint32_t color = 0;      // current
    uint32_t baseColor = 0;  // as added
    int32_t shape = 0;
    bool colorForced = false;
    bool visible = true;

private:
    QPen pen_;
    QBrush brush_;
};

class PlotPointList {
public:
    PlotPoint* findPlotPoint(const std::string& key);
    bool addPlotPoint(const std::string& key, float x, float y, uint32_t color);
    bool removePlotPoint(const std::string& key);
    void removeAll() { points_.clear(); }
    int count() const { return int(points_.size()); }
    bool setColor(const std::string& key, uint32_t color);
    bool setShape(const std::string& key, int32_t shape);
    bool setHighlighted(const std::string& key, bool on);
    void clearHighlights();
    // The visible point nearest to (x, y) in pixels (sx, sy pixels per
    // unit); false, outputs untouched, when no point is visible.
    bool nearestPlotPoint(double x, double y, double sx, double sy, std::string& key, double& distance) const;
    // Each over every point; 0.0 for an empty list.
    float minX() const;
    float maxX() const;
    float minY() const;
    float maxY() const;
    // All four in one pass; outputs untouched for an empty list.
    void extents(float& minX, float& maxX, float& minY, float& maxY) const;
    const std::list<PlotPoint>& points() const { return points_; }
    std::list<PlotPoint>& points() { return points_; }

private:
    std::list<PlotPoint> points_;
};

struct PlotPointEdge {
    PlotPointEdge(const std::string& key, const std::string& a, const std::string& b, uint32_t color);
    void setColor(uint32_t c);
    std::string key, keyA, keyB;
    uint32_t color = 0;
    QPen pen;
};

class PlotPointEdgeList {
public:
    bool add(const std::string& key, const std::string& keyA, const std::string& keyB, uint32_t color);
    bool remove(const std::string& key);
    void removeAll() { edges_.clear(); }
    const std::list<PlotPointEdge>& edges() const { return edges_; }

private:
    std::list<PlotPointEdge> edges_;
};

struct GraphBitmap {
    std::string key;
    int32_t pictureIndex = 0;
    bool visible = true;
    float x = 0, y = 0;
};

class GraphBitmapList {
public:
    void append(const std::string& key, int32_t pictureIndex, float x, float y);
    bool remove(const std::string& key);
    // Every entry with the key.
    void setVisible(const std::string& key, bool visible);
    void removeAll() { bitmaps_.clear(); }
    const std::list<GraphBitmap>& bitmaps() const { return bitmaps_; }

private:
    std::list<GraphBitmap> bitmaps_;
};

struct HLabel {
    std::string text;
    int32_t index = 0;
};

class HLabelList {
public:
    void append(const std::string& text, int32_t index) { labels_.push_back({text, index}); }
    void removeAll() { labels_.clear(); }
    const std::vector<HLabel>& labels() const { return labels_; }

private:
    std::vector<HLabel> labels_;
};

// The two marker pictures (22 x 15): 0 an eye, 1 a pair of glasses.
std::array<QImage, 2> markerPictures();

}  // namespace curvex
