// The geometry of one graph-control ellipse in one space (data units or
// screen pixels): two foci and a distance sum, the three points it was
// defined by, its bounding box, a 13-point Bezier outline and the four axis
// handles, with the conversions between the spaces through a Scale.
#pragma once

#include <array>
#include <vector>

namespace curvex {

class Scale;

struct PointD {
    double x = 0, y = 0;
    bool operator==(const PointD&) const = default;
};

struct EllipseBounds {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
};

class EllipseShape {
public:
    EllipseShape();

    PointD centre() const { return {(focus1.x + focus2.x) / 2, (focus1.y + focus2.y) / 2}; }
    // Sum, defining points and handles to 0, the outline stale; foci stay.
    void reset();
    // Moves the foci (and a current outline and bounding box) so that the
    // centre lies at `newCentre`.
    void translate(PointD newCentre);
    // Index of the handle nearest to (px, py) (the first of equals), its
    // distance in `distance`.
    int nearestHandle(double px, double py, double* distance = nullptr) const;

    // Data space: the outline from foci and sum (foci put left to right).
    void buildOutline();
    // The exact bounding box, when stale.
    void computeBounds();
    // This screen shape from the data shape `data` through the scale:
    // foci, sum and handles; unchanged when the fit fails.
    void deriveScreen(EllipseShape& data, const Scale& scale);
    // Screen space: handle i (0 .. 3) dragged to q; its axis runs through q
    // (half length at least 2 pixels), the other axis turns with it. The
    // defining points become handles 0, 1, 2 and the outline goes stale.
    void dragHandle(int i, PointD q);
    // This data shape from the defining points of the screen shape, when it
    // is marked for rederivation (outline stale).
    void deriveData(const EllipseShape& screen, const Scale& scale);

    // The 13 control points of the ellipse inscribed in the rectangle.
    static std::vector<PointD> bezierEllipse(double left, double top, double right, double bottom);
    // A x^2 + B xy + C y^2 + D x + E y + F = 0 through the five points,
    // divided by the first of A .. E that is not 0; false (nothing written)
    // when A .. E are all 0.
    static bool conicThroughFivePoints(const PointD p[5], double coef[6]);

    PointD focus1, focus2;
    double sumDist = 0;
    std::array<PointD, 3> definingPoints{};
    EllipseBounds bounds;
    bool boundsStale = true;
    std::vector<PointD> outline;
    bool outlineStale = true;
    std::vector<PointD> handles;

private:
    struct Aligned {
        PointD c;
        double t = 0, a = 0, b = 0;
    };
    // Puts the foci left to right and measures the ellipse in the frame
    // that lays them on a horizontal line.
    Aligned align();
    void exactBounds();
};

}  // namespace curvex
