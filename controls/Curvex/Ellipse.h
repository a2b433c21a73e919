// Ellipses of the graph control: foci and distance sum in data units (what
// the host sees), the same ellipse on the screen, colours, flags and pick
// state; kept in an EllipseList in insertion order.
#pragma once

#include "controls/Curvex/EllipseShape.h"

#include <QBrush>
#include <QPen>

#include <cstdint>
#include <list>
#include <string>

namespace curvex {

class Ellipse {
public:
    Ellipse() { reset(); }
    // Copies as assignment does.
    Ellipse(const Ellipse& o) { *this = o; }
    // Copies key, both shapes, colours, containedCount, thickness and the
    // flags; the pens are rebuilt at their next use.
    Ellipse& operator=(const Ellipse& o);
    virtual ~Ellipse() = default;

    // Colours, thickness and flags to their defaults.
    void reset();
    // Both shapes reset; key, foci and colours stay.
    void clear();

    void setFocus(int i, PointD p) { (i == 0 ? dataShape.focus1 : dataShape.focus2) = p; }
    PointD getFocus(int i) const { return i == 0 ? dataShape.focus1 : dataShape.focus2; }
    void setSumDist(double s) { dataShape.sumDist = s; }
    double getSumDist() const { return dataShape.sumDist; }
    void setColor(uint32_t c);
    void setEnclosedColor(uint32_t c) { enclosedColor = c; }
    void setHighlighted(bool h);
    PointD dataCentre() const { return dataShape.centre(); }

    const QPen& outlinePen();
    const QPen& hoverPen();
    const QPen& axisPen();
    const QBrush& handleBrush();

    // Inside or on the ellipse in data units; never while inactive.
    bool encloses(double x, double y) const;
    // About the pixels from (px, py) to the screen outline; 0 on it.
    double pickDistance(double px, double py) const;
    int nearestHandle(double px, double py, double* distance = nullptr) const {
        return screenShape.nearestHandle(px, py, distance);
    }
    // Screen defining point i (0 .. 2) while the ellipse is made or edited;
    // the data geometry is marked for rederivation.
    void setHandlePoint(int i, double px, double py);

    std::string key;
    EllipseShape dataShape;
    EllipseShape screenShape;
    bool visible = true;
    bool active = true;
    bool hovered = false;
    int containedCount = 0;
    int hoveredHandle = -1;
    bool handleHovered = false;
    bool pensDirty = true;
    uint32_t color = 0;
    uint32_t enclosedColor = 255;
    bool highlighted = false;
    int thickness = 1;

private:
    void rebuild();
    QPen outlinePen_, hoverPen_, axisPen_;
    QBrush handleBrush_;
};

class EllipseList {
public:
    Ellipse* findEllipse(const std::string& key);
    bool addEllipse(const Ellipse& e);
    bool removeEllipse(const std::string& key);
    void removeAllEllipses() { ellipses_.clear(); }
    // "internal_<n>" with the smallest n >= 0 that no ellipse has.
    std::string newKey() const;
    void setVisible(const std::string& key, bool v);
    void setActive(const std::string& key, bool v);
    bool setHighlighted(const std::string& key, bool v);
    void clearHighlights();
    void setColor(const std::string& key, uint32_t c);
    void setEnclosedColor(const std::string& key, uint32_t c);
    void resetContainedCounts();
    // The first of the ellipses nearest to (px, py) by pickDistance, hidden
    // ones included; null (distance untouched) for an empty list.
    Ellipse* nearestEllipse(double px, double py, double& distance);
    // The union of the data bounding boxes, hidden ellipses included; all 0
    // for an empty list.
    void dataBounds(double& minX, double& maxX, double& minY, double& maxY);
    const std::list<Ellipse>& ellipses() const { return ellipses_; }
    std::list<Ellipse>& ellipses() { return ellipses_; }

private:
    std::list<Ellipse> ellipses_;
};

}  // namespace curvex
