// Keyed straight lines of the graph control between two data points, in
// insertion order. Pens are rebuilt lazily after a change of colour, style
// or thickness.
#pragma once

#include "controls/Curvex/LineSegment.h"

#include <QBrush>
#include <QPen>

#include <cstdint>
#include <list>
#include <string>

namespace curvex {

class GraphLine {
public:
    GraphLine() = default;
    // Copy and assignment take key, end-point flag, segment, colour, style,
    // thickness and modifiable, and rebuild the pens.
    GraphLine(const GraphLine& o) { *this = o; }
    GraphLine& operator=(const GraphLine& o);
    virtual ~GraphLine() = default;

    // Each marks the pens for rebuilding only when the value changes.
    void setColor(uint32_t c);
    void setStyle(int s);
    void setThickness(int t);

    const QPen& normalPen();
    const QPen& highlightPen();
    const QBrush& brush();

    // Pixels from (x, y) to the line: vertical distance for a line flatter
    // than 45 degrees on the screen, horizontal distance otherwise.
    double pickDistance(double x, double y, double xScale, double yPixelsPerUnit) const;

    std::string key;
    bool showEndPoints = false;
    LineSegment segment;
    bool pensDirty = true;
    bool modifiable = false;
    uint32_t color = 0;
    int thickness = 0;
    int style = 0;

private:
    void rebuild();
    QPen normalPen_, highlightPen_;
    QBrush brush_;
};

class GraphLineList {
public:
    GraphLine* findLine(const std::string& key);
    bool addLine(const GraphLine& line);
    bool removeLine(const std::string& key);
    void removeAllLines() { lines_.clear(); }
    bool setLineThickness(const std::string& key, int thickness);
    bool setLineModifiable(const std::string& key, bool modifiable);
    // The first of the nearest lines; key and distance as given when empty.
    void nearestLine(double x, double y, double xScale, double yPixelsPerUnit, std::string& key, double& distance) const;
    const std::list<GraphLine>& lines() const { return lines_; }
    std::list<GraphLine>& lines() { return lines_; }

private:
    std::list<GraphLine> lines_;
};

}  // namespace curvex
