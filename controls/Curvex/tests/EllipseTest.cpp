// Ellipses of the graph control: geometry between data and screen,
// enclosure, picking, keys and the dialog.
#include "controls/Curvex/Ellipse.h"
#include "controls/Curvex/EllipseDialog.h"
#include "controls/Curvex/Scale.h"
#include "ui/testing/Offscreen.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curvex;

namespace {

// x: 20 pixels per unit from pixel 10; y: 10 pixels per unit up from pixel 300.
Scale stretched(float xScale = 20, float yScale = 10) {
    Scale s;
    s.xScale = xScale;
    s.yScale = yScale;
    s.yZoom = 1;
    // The plot rectangle's left edge 10 and bottom 300 are the pixel origins the screen tests
    // below count from. For example, data x 3 lands at 3 x 20 + 10 = 70, and data y 2 at 300 - 2 x
    // 10 = 280.
    s.plotRect = {10, 0, 400, 300};
    return s;
}

// Only the foci and the sum are set. Outline and bounds keep their defaults until a test builds
// them.
EllipseShape dataShape(PointD f1, PointD f2, double sum) {
    EllipseShape d;
    d.focus1 = f1;
    d.focus2 = f2;
    d.sumDist = sum;
    return d;
}

// Each coordinate is checked on its own within tol, and `what` labels the failure.
void expectPoint(PointD got, PointD expected, double tol, const std::string& what) {
    EXPECT_NEAR(got.x, expected.x, tol) << what;
    EXPECT_NEAR(got.y, expected.y, tol) << what;
}

// The foci as a pair in either order.
void expectFoci(const EllipseShape& s, PointD a, PointD b, double tol) {
    // The focus nearer to a is matched to a, so the check does not depend on the order the foci
    // are stored in. A tie in distance matches focus1 to a.
    const bool straight = std::hypot(s.focus1.x - a.x, s.focus1.y - a.y) <= std::hypot(s.focus1.x - b.x, s.focus1.y - b.y);
    expectPoint(straight ? s.focus1 : s.focus2, a, tol, "focus at a");
    expectPoint(straight ? s.focus2 : s.focus1, b, tol, "focus at b");
}

double dist(PointD p, PointD q) { return std::hypot(p.x - q.x, p.y - q.y); }

}  // namespace

// The box spans x 0..10 and y 0..20. The 13 points are a start anchor plus three points per
// quarter: control, control, anchor. They run from the left middle (0, 10) through (5, 20), (10,
// 10) and (5, 0), and back to (0, 10).
TEST(EllipseShapeTest, BezierEllipseOfARectangle) {
    // cx 5, cy 10, kx = 10 x 0.2761423749154, ky = 20 x 0.2761423749154.
    const double kx = 2.761423749154, ky = 5.522847498308;
    const std::vector<PointD> expected = {{0, 10},      {0, 10 + ky},     {5 - kx, 20}, {5, 20}, {5 + kx, 20},
                                          {10, 10 + ky}, {10, 10},        {10, 10 - ky}, {5 + kx, 0}, {5, 0},
                                          {5 - kx, 0},  {0, 10 - ky},     {0, 10}};
    const std::vector<PointD> got = EllipseShape::bezierEllipse(0, 0, 10, 20);
    ASSERT_EQ(got.size(), 13u);
    // Anchors are at indices 0, 3, 6, 9 and 12. The two points between each pair of anchors are
    // control points pulled kx or ky along the box edge.
    for (std::size_t i = 0; i < 13; ++i) expectPoint(got[i], expected[i], 1e-9, "point " + std::to_string(i));
}

// The half axes come from a = sum / 2, c = half the focal distance and b = sqrt(a^2 - c^2). The
// outline is centred halfway between the foci.
TEST(EllipseShapeTest, OutlineFromFociAndSum) {
    struct Case {
        const char* what;
        PointD f1, f2;
        double sum;
        PointD left, bottom, right, top;  // outline points 0, 3, 6, 9
    };
    const Case cases[] = {
        // a 2.5, c 2, b 1.5
        {"foci (0,0) (4,0), sum 5", {0, 0}, {4, 0}, 5, {-0.5, 0}, {2, 1.5}, {4.5, 0}, {2, -1.5}},
        {"foci given right to left", {4, 0}, {0, 0}, 5, {-0.5, 0}, {2, 1.5}, {4.5, 0}, {2, -1.5}},
        // a 1.5 < c 2: b 0, flat along the focal line
        {"sum below the focal distance", {0, 0}, {4, 0}, 3, {0.5, 0}, {2, 0}, {3.5, 0}, {2, 0}},
        // turned a quarter: the axis runs up, from focus 1 to focus 2
        {"vertical foci", {0, 0}, {0, 4}, 5, {0, -0.5}, {-1.5, 2}, {0, 4.5}, {1.5, 2}},
    };
    // In the first case the centre is (2, 0), so point 0 lies at 2 - 2.5 = -0.5 and point 3 at (2,
    // 1.5). When a < c, b is taken as 0, and the ends fall at 2 -/+ 1.5.
    for (const Case& c : cases) {
        EllipseShape s = dataShape(c.f1, c.f2, c.sum);
        s.buildOutline();
        EXPECT_FALSE(s.outlineStale);
        ASSERT_EQ(s.outline.size(), 13u);
        expectPoint(s.outline[0], c.left, 1e-9, std::string(c.what) + " 0");
        expectPoint(s.outline[3], c.bottom, 1e-9, std::string(c.what) + " 3");
        expectPoint(s.outline[6], c.right, 1e-9, std::string(c.what) + " 6");
        expectPoint(s.outline[9], c.top, 1e-9, std::string(c.what) + " 9");
        expectPoint(s.outline[12], s.outline[0], 1e-12, "closed");
        // buildOutline also reorders the foci left to right, as the case that gives them right to
        // left shows.
        EXPECT_LE(s.focus1.x, s.focus2.x);
    }
}

// For a turned ellipse each half extent is sqrt(a^2 cos^2 + b^2 sin^2) of its angle, taken about
// the centre.
TEST(EllipseShapeTest, ExactBoundingBox) {
    struct Case {
        PointD f1, f2;
        double sum;
        EllipseBounds expected;
    };
    // 45 degrees: a 2.5, c sqrt 2, b^2 4.25; half extents sqrt((6.25 + 4.25) / 2).
    const double h = std::sqrt(5.25);
    const Case cases[] = {
        {{0, 0}, {4, 0}, 5, {-0.5, 4.5, -1.5, 1.5}},
        {{0, 0}, {0, 4}, 5, {-1.5, 1.5, -0.5, 4.5}},
        {{0, 0}, {2, 2}, 5, {1 - h, 1 + h, 1 - h, 1 + h}},
        {{3, 3}, {3, 3}, 2, {2, 4, 2, 4}},  // a circle
    };
    for (const Case& c : cases) {
        EllipseShape s = dataShape(c.f1, c.f2, c.sum);
        s.computeBounds();
        EXPECT_FALSE(s.boundsStale);
        EXPECT_NEAR(s.bounds.minX, c.expected.minX, 1e-9);
        EXPECT_NEAR(s.bounds.maxX, c.expected.maxX, 1e-9);
        EXPECT_NEAR(s.bounds.minY, c.expected.minY, 1e-9);
        EXPECT_NEAR(s.bounds.maxY, c.expected.maxY, 1e-9);
        // boundsStale is already false after the first call, so the second computeBounds keeps the
        // box for sum 5 even though the sum is now 100.
        s.sumDist = 100;  // current bounds are not computed again
        s.computeBounds();
        EXPECT_NEAR(s.bounds.maxY, c.expected.maxY, 1e-9);
    }
}

// k holds A, B, C, D, E, F of A x^2 + B xy + C y^2 + D x + E y + F = 0. It is scaled so that A is
// 1, as the circle shows.
TEST(EllipseShapeTest, ConicThroughFivePoints) {
    // x^2 + y^2 - 25 = 0
    const PointD circle[5] = {{5, 0}, {-5, 0}, {0, 5}, {0, -5}, {3, 4}};
    double k[6];
    ASSERT_TRUE(EllipseShape::conicThroughFivePoints(circle, k));
    const double circleK[6] = {1, 0, 1, 0, 0, -25};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(k[i], circleK[i], 1e-12) << i;
    // xy - 1 = 0: A is 0, so B becomes 1.
    const PointD hyperbola[5] = {{1, 1}, {2, 0.5}, {-1, -1}, {4, 0.25}, {-2, -0.5}};
    ASSERT_TRUE(EllipseShape::conicThroughFivePoints(hyperbola, k));
    const double hyperbolaK[6] = {0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(k[i], hyperbolaK[i], 1e-12) << i;
    // Four points on one line: no single conic, nothing written.
    const PointD collinear[5] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 5}};
    // The sevens show that a failed fit returns false before writing anything into k.
    double untouched[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(EllipseShape::conicThroughFivePoints(collinear, untouched));
    for (double v : untouched) EXPECT_EQ(v, 7.0);
}

TEST(EllipseShapeTest, ScreenShapeThroughAScaleOfUnequalFactors) {
    // Data: foci (1,2) (5,2), sum 5 (a 2.5, b 1.5). On the screen the centre
    // is (3 x 20 + 10, 300 - 2 x 10) = (70, 280), the half axes 50 along x and
    // 15 along y, so the foci lie sqrt(50^2 - 15^2) either side, sum 100.
    EllipseShape data = dataShape({5, 2}, {1, 2}, 5);
    EllipseShape screen;
    // deriveScreen maps the data shape through the scale. It also puts the data foci in
    // left-to-right order, which is why data is passed as a non-const argument.
    screen.deriveScreen(data, stretched());
    EXPECT_EQ(data.focus1, (PointD{1, 2}));  // put left to right
    // c = sqrt(2500 - 225), about 47.7 pixels. The half-pixel tolerances below accept a screen
    // shape that is close to the exact one rather than exactly equal.
    const double c = std::sqrt(50.0 * 50 - 15 * 15);
    expectFoci(screen, {70 - c, 280}, {70 + c, 280}, 0.5);
    EXPECT_NEAR(screen.sumDist, 100, 0.5);
    // Handles 0, 1 end the major axis, 2, 3 the minor one.
    EXPECT_NEAR(dist(screen.handles[0], screen.handles[1]), 100, 0.5);
    EXPECT_NEAR(dist(screen.handles[2], screen.handles[3]), 30, 0.5);
    expectPoint({(screen.handles[0].x + screen.handles[1].x) / 2, (screen.handles[0].y + screen.handles[1].y) / 2},
                {70, 280}, 1e-6, "centre");
    // Focus 1 lies on the side of handle 0.
    EXPECT_LT(dist(screen.focus1, screen.handles[0]), dist(screen.focus1, screen.handles[1]));
}

TEST(EllipseShapeTest, EqualFactorsMapTheFociAndScaleTheSum) {
    EllipseShape data = dataShape({0, 0}, {3, 4}, 10);
    EllipseShape screen;
    // With equal factors of 10, focus (0, 0) goes to (0 x 10 + 10, 300 - 0) = (10, 300) and (3, 4)
    // goes to (40, 260). The sum 10 scales to 100.
    screen.deriveScreen(data, stretched(10, 10));
    expectFoci(screen, {10, 300}, {40, 260}, 1e-6);
    EXPECT_NEAR(screen.sumDist, 100, 1e-6);
}

// Data goes to the screen and back: the screen handles become the defining points, and deriveData
// recovers the original foci and sum.
TEST(EllipseShapeTest, DataShapeFromTheScreenHandlesComesBackToTheData) {
    struct Case {
        PointD f1, f2;
        double sum;
        float xScale, yScale;
    };
    const Case cases[] = {
        {{1, 2}, {5, 2}, 5, 20, 10},
        {{0, 0}, {3, 4}, 10, 20, 10},   // turned, and sheared by the scale
        {{-2, 1}, {-2, 6}, 7, 5, 30},   // vertical in the data
    };
    for (const Case& c : cases) {
        const Scale s = stretched(c.xScale, c.yScale);
        EllipseShape data = dataShape(c.f1, c.f2, c.sum);
        EllipseShape screen;
        screen.deriveScreen(data, s);
        // The defining points are both ends of the major axis plus one end of the minor axis. That
        // is enough to fix the ellipse.
        screen.definingPoints = {screen.handles[0], screen.handles[1], screen.handles[2]};
        EllipseShape derived;
        derived.deriveData(screen, s);
        expectFoci(derived, c.f1, c.f2, 1e-6);
        EXPECT_NEAR(derived.sumDist, c.sum, 1e-6);
        // deriveData leaves the outline and the bounds freshly computed, so neither is marked
        // stale.
        EXPECT_FALSE(derived.outlineStale);
        EXPECT_FALSE(derived.boundsStale);
        // The data outline's anchor points (every third) lie on the data ellipse.
        ASSERT_EQ(derived.outline.size(), 13u);
        // Only the anchors are checked, because the Bezier control points lie off the curve.
        for (std::size_t i = 0; i < 13; i += 3)
            EXPECT_NEAR(dist(derived.outline[i], c.f1) + dist(derived.outline[i], c.f2), c.sum, 1e-6) << i;
    }
}

TEST(EllipseShapeTest, DeriveDataRunsOnlyWhenMarked) {
    EllipseShape screen;
    screen.definingPoints = {PointD{10, 50}, PointD{50, 50}, PointD{30, 40}};
    EllipseShape data = dataShape({1, 1}, {2, 1}, 3);
    data.outlineStale = false;
    // The data outline is not marked stale, so deriveData changes nothing and the sum stays 3.
    data.deriveData(screen, stretched(1, 1));
    EXPECT_EQ(data.sumDist, 3.0);
}

TEST(EllipseShapeTest, ThirdCreationPointOnTheFirstAxisIsMovedOnePixelOff) {
    // A unit scale with y up: data (x, -y) for screen (x, y).
    Scale unit;
    // The test gives the scale its factors and nothing else. Its comment states screen (x, y) maps
    // to data (x, -y).
    unit.xScale = unit.yScale = unit.yZoom = 1;
    struct Case {
        const char* what;
        PointD p2;
        double b;  // minor half axis in pixels = data units
    };
    // The major axis runs from (10, 50) to (50, 50), so a = 20 about centre (30, 50). A third
    // point on the axis, or less than a pixel off it, is treated as one pixel off, giving b = 1.
    const Case cases[] = {
        {"on the axis", {30, 50}, 1},
        {"half a pixel off", {30, 50.5}, 1},
        // x clamped from 10.2 to 10 + 0.025 x 40 = 11, 19 left of the centre:
        // b = sqrt(2^2 / (1 - 19^2 / 20^2))
        {"beside the first point", {10.2, 52}, std::sqrt(4 / (1 - 361.0 / 400))},
    };
    for (const Case& c : cases) {
        EllipseShape screen;
        screen.definingPoints = {PointD{50, 50}, PointD{10, 50}, c.p2};  // swapped into order
        EllipseShape data;
        data.deriveData(screen, unit);
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(data.sumDist, 40, 1e-6);  // a = 20
        EXPECT_NEAR(data.bounds.maxY - data.bounds.minY, 2 * c.b, 1e-6);
        EXPECT_NEAR(data.bounds.minX, 10, 1e-6);
        EXPECT_NEAR(data.bounds.maxX, 50, 1e-6);
        // The foci lie sqrt(a^2 - b^2) either side of the centre, at data y -50 because y is
        // flipped.
        expectFoci(data, {30 - std::sqrt(400 - c.b * c.b), -50}, {30 + std::sqrt(400 - c.b * c.b), -50}, 1e-6);
    }
}

TEST(EllipseShapeTest, DraggingAHandle) {
    // Centre (100, 100), major axis along x (half 30), minor along y (half 20).
    EllipseShape s;
    // c = sqrt(30^2 - 20^2) = sqrt(500) gives half axes of 30 and 20.
    s.focus1 = {100 - std::sqrt(500.0), 100};
    s.focus2 = {100 + std::sqrt(500.0), 100};
    s.sumDist = 60;
    s.handles = {{130, 100}, {70, 100}, {100, 80}, {100, 120}};
    s.outlineStale = false;
    EllipseShape d = s;
    // Handle 0 goes to the pointer and handle 1 is mirrored through the centre to (100, 50), so
    // the major half axis becomes 50 and vertical. The minor axis keeps 20 and turns to stay
    // perpendicular. The outline is marked stale, and the defining points copy handles 0 to 2.
    d.dragHandle(0, {100, 150});
    expectPoint(d.handles[0], {100, 150}, 1e-9, "dragged handle at the pointer");
    expectPoint(d.handles[1], {100, 50}, 1e-9, "its partner opposite");
    expectPoint(d.handles[2], {120, 100}, 1e-9, "other axis turned");
    expectPoint(d.handles[3], {80, 100}, 1e-9, "other axis turned");
    EXPECT_TRUE(d.outlineStale);
    EXPECT_EQ(d.definingPoints[0], d.handles[0]);
    EXPECT_EQ(d.definingPoints[1], d.handles[1]);
    EXPECT_EQ(d.definingPoints[2], d.handles[2]);

    // The minor axis dragged out to 25 at 45 degrees: the major axis keeps 30.
    d = s;
    // Dragging a minor handle sets the minor half axis to the pointer's distance from the centre
    // (25) and turns both axes. The major half axis keeps 30.
    d.dragHandle(3, {100 + 25 / std::sqrt(2.0), 100 + 25 / std::sqrt(2.0)});
    EXPECT_NEAR(dist(d.handles[2], {100, 100}), 25, 1e-9);
    EXPECT_NEAR(dist(d.handles[3], {100, 100}), 25, 1e-9);
    EXPECT_NEAR(dist(d.handles[0], {100, 100}), 30, 1e-9);
    EXPECT_NEAR(dist(d.handles[0], d.handles[2]), std::hypot(30.0, 25.0), 1e-9);  // still at right angles

    // Within 2 pixels of the centre: a half axis of exactly 2 pixels.
    d = s;
    // The pointer is about 0.71 pixels from the centre. The dragged half axis is raised to 2
    // pixels, while the other axis keeps 20.
    d.dragHandle(1, {100.5, 100.5});
    EXPECT_NEAR(dist(d.handles[0], {100, 100}), 2.0, 1e-12);
    EXPECT_NEAR(dist(d.handles[1], {100, 100}), 2.0, 1e-12);
    EXPECT_NEAR(dist(d.handles[2], {100, 100}), 20, 1e-9);
}

TEST(EllipseShapeTest, DegenerateFitLeavesTheScreenShape) {
    // Sum 3 is below the focal distance 4, so the outline collapses onto the x axis. Any points
    // taken from it are collinear, and the conic fit fails.
    EllipseShape data = dataShape({0, 0}, {4, 0}, 3);  // flat: five points on one line
    EllipseShape screen;
    screen.focus1 = {1, 2};
    screen.focus2 = {3, 4};
    screen.sumDist = 9;
    screen.handles = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    const EllipseShape before = screen;
    // Because the fit fails, the screen foci, sum and handles are all left exactly as they were.
    screen.deriveScreen(data, stretched());
    EXPECT_EQ(screen.focus1, before.focus1);
    EXPECT_EQ(screen.focus2, before.focus2);
    EXPECT_EQ(screen.sumDist, 9.0);
    EXPECT_EQ(screen.handles, before.handles);
}

TEST(EllipseShapeTest, ResetTranslateAndNearestHandle) {
    EllipseShape s = dataShape({0, 0}, {4, 0}, 5);
    s.buildOutline();
    s.computeBounds();
    // translate moves the centre (2, 0) to the given point, a shift of (10, 10). Outline point 0
    // moves from -0.5 to 9.5, and bounds maxY from 1.5 to 11.5.
    s.translate({12, 10});  // centre (2, 0) to (12, 10)
    EXPECT_EQ(s.focus1, (PointD{10, 10}));
    EXPECT_EQ(s.focus2, (PointD{14, 10}));
    expectPoint(s.outline[0], {9.5, 10}, 1e-9, "outline moved");
    EXPECT_NEAR(s.bounds.maxY, 11.5, 1e-9);
    s.handles = {{0, 0}, {10, 0}, {0, 10}, {10, 0}};
    double d = -1;
    // Handles 1 and 3 are both sqrt(2) from (9, 1). The lower index is returned, and the distance
    // is written through the pointer.
    EXPECT_EQ(s.nearestHandle(9, 1, &d), 1);  // handles 1 and 3 tie: the first
    EXPECT_NEAR(d, std::sqrt(2.0), 1e-12);
    // reset zeroes the sum and the handles and marks the outline stale, but keeps the foci.
    s.reset();
    EXPECT_EQ(s.sumDist, 0.0);
    EXPECT_EQ(s.handles[1], (PointD{0, 0}));
    EXPECT_TRUE(s.outlineStale);
    EXPECT_EQ(s.focus2, (PointD{14, 10}));  // the foci stay
}

// ---------------------------------------------------------------- Ellipse, EllipseList

namespace {
Ellipse ellipse(const std::string& key, PointD f1, PointD f2, double sum) {
    Ellipse e;
    e.key = key;
    e.setFocus(0, f1);
    e.setFocus(1, f2);
    e.setSumDist(sum);
    // The screen shape gets the same numbers as the data, so these tests need no scale to derive
    // it.
    e.screenShape.focus1 = f1;
    e.screenShape.focus2 = f2;
    e.screenShape.sumDist = sum;
    return e;
}
}  // namespace

// A point is enclosed when its distances to the foci add up to at most the sum. At (-0.5, 0) they
// add to 0.5 + 4.5 = 5, which counts. At (4.6, 0) they add to 4.6 + 0.6 = 5.2, which does not.
TEST(EllipseTest, EnclosureByTheSumOfFocalDistances) {
    struct Case {
        const char* what;
        double x, y;
        bool active, visible;
        double sum;
        bool expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the last case the centre's distances add to 2 + 2 = 4, which is more than 3, so a sum
    // below the focal distance encloses nothing. Only activity matters here, not visibility.
    const Case cases[] = {
        {"end of the major axis, on the outline", -0.5, 0, true, true, 5, true},
        {"end of the minor axis, on the outline", 2, 1.5, true, true, 5, true},
        {"inside", 1, 0.5, true, true, 5, true},
        {"outside", 4.6, 0, true, true, 5, false},
        {"inactive", 2, 0, false, true, 5, false},
        {"hidden but active", 2, 0, true, false, 5, true},
        {"not a number", nan, 0, true, true, 5, false},
        {"sum below the focal distance, at the centre", 2, 0, true, true, 3, false},
    };
    for (const Case& c : cases) {
        Ellipse e = ellipse("e", {0, 0}, {4, 0}, c.sum);
        e.active = c.active;
        e.visible = c.visible;
        EXPECT_EQ(e.encloses(c.x, c.y), c.expected) << c.what;
    }
}

TEST(EllipseTest, PickDistanceNearestEllipseAndKeys) {
    Ellipse e = ellipse("e", {0, 0}, {4, 0}, 5);
    EXPECT_EQ(e.pickDistance(-0.5, 0), 0.0);
    // pickDistance is half the excess of the focal distances over the sum. On or inside the
    // outline it is 0.
    EXPECT_EQ(e.pickDistance(-1.5, 0), 1.0);  // (1.5 + 5.5 - 5) / 2

    EllipseList list;
    double d = 77;
    // On an empty list nothing is found, and d keeps its old value.
    EXPECT_EQ(list.nearestEllipse(0, 0, d), nullptr);
    EXPECT_EQ(d, 77.0);
    // newKey gives the lowest unused "internal_N". After 0 and 2 are taken it gives 1, and after 0
    // is removed it gives 0 again.
    EXPECT_EQ(list.newKey(), "internal_0");
    ASSERT_TRUE(list.addEllipse(ellipse("internal_0", {0, 0}, {4, 0}, 5)));
    ASSERT_TRUE(list.addEllipse(ellipse("internal_2", {0, 10}, {4, 10}, 5)));  // the same, 10 higher
    // A key already in the list is refused.
    EXPECT_FALSE(list.addEllipse(ellipse("internal_2", {0, 0}, {1, 0}, 2)));
    EXPECT_EQ(list.newKey(), "internal_1");
    // Halfway between the two: equal distances, the first wins; hidden counts.
    list.setVisible("internal_0", false);
    // From (2, 5) both ellipses are (2 x sqrt(29) - 5) / 2 away. The tie goes to the one added
    // first, and being hidden does not exclude internal_0.
    Ellipse* near = list.nearestEllipse(2, 5, d);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->key, "internal_0");
    EXPECT_NEAR(d, list.findEllipse("internal_2")->pickDistance(2, 5), 1e-12);
    near = list.nearestEllipse(2, 8, d);
    EXPECT_EQ(near->key, "internal_2");
    EXPECT_TRUE(list.removeEllipse("internal_0"));
    EXPECT_FALSE(list.removeEllipse("internal_0"));
    EXPECT_EQ(list.newKey(), "internal_0");
}

TEST(EllipseTest, DataBoundsCoverEveryEllipse) {
    EllipseList list;
    double a = 9, b = 9, c = 9, d = 9;
    // With no ellipses the four outputs are overwritten. The test checks only that they sum to 0.
    list.dataBounds(a, b, c, d);
    EXPECT_EQ(a + b + c + d, 0.0);
    list.addEllipse(ellipse("x", {0, 0}, {4, 0}, 5));    // -0.5 .. 4.5, -1.5 .. 1.5
    list.addEllipse(ellipse("y", {10, 10}, {10, 14}, 5)); // 8.5 .. 11.5, 9.5 .. 14.5
    list.setVisible("y", false);
    // The outputs are min x, max x, min y and max y over all ellipses, the hidden one included.
    // The vertical ellipse centred at (10, 12) with a 2.5 and b 1.5 supplies the maximums.
    list.dataBounds(a, b, c, d);
    EXPECT_NEAR(a, -0.5, 1e-9);
    EXPECT_NEAR(b, 11.5, 1e-9);
    EXPECT_NEAR(c, -1.5, 1e-9);
    EXPECT_NEAR(d, 14.5, 1e-9);
}

TEST(EllipseTest, ResetAssignmentPensAndHandlePoints) {
    Ellipse e;
    EXPECT_EQ(e.color, 0u);
    EXPECT_EQ(e.enclosedColor, 255u);
    EXPECT_EQ(e.thickness, 1);
    EXPECT_TRUE(e.visible && e.active && e.pensDirty);
    EXPECT_EQ(e.hoveredHandle, -1);
    // Reading a pen rebuilds the pens and clears pensDirty. Thickness 1 gives a width-0 pen.
    EXPECT_EQ(e.outlinePen().width(), 0);  // width 1: the thinnest pen
    EXPECT_FALSE(e.pensDirty);
    // Setting the colour it already has, or an unchanged highlight, leaves the pens clean. A real
    // change of highlight marks them dirty.
    e.setColor(0);
    e.setHighlighted(false);
    EXPECT_FALSE(e.pensDirty);
    e.setHighlighted(true);
    EXPECT_TRUE(e.pensDirty);
    EXPECT_EQ(e.outlinePen().width(), 3);
    e.thickness = 2;
    // Colours are stored with red in the low byte, so 0x00FF0000 is QColor(0, 0, 255).
    e.setColor(0x00FF0000);
    // With thickness 2 and the highlight still set, the hover pen is 4 wide.
    EXPECT_EQ(e.hoverPen().width(), 4);
    EXPECT_EQ(e.axisPen().style(), Qt::DotLine);
    EXPECT_EQ(e.handleBrush().color(), QColor(0, 0, 255));

    e.key = "k";
    e.containedCount = 3;
    e.setFocus(1, {5, 6});
    Ellipse copy;
    // Assignment copies the key, the count, the foci, the highlight and the dirty flag.
    copy = e;
    EXPECT_EQ(copy.key, "k");
    EXPECT_EQ(copy.containedCount, 3);
    EXPECT_EQ(copy.getFocus(1), (PointD{5, 6}));
    EXPECT_TRUE(copy.highlighted);
    EXPECT_TRUE(copy.pensDirty);

    e.dataShape.outlineStale = false;
    e.screenShape.outlineStale = false;
    // A handle point that really moves marks both the screen and the data outlines stale.
    e.setHandlePoint(1, 4, 5);
    EXPECT_TRUE(e.screenShape.outlineStale);
    EXPECT_TRUE(e.dataShape.outlineStale);
    e.screenShape.outlineStale = e.dataShape.outlineStale = false;
    e.setHandlePoint(1, 4, 5);  // unchanged point: only the data is marked
    EXPECT_FALSE(e.screenShape.outlineStale);
    EXPECT_TRUE(e.dataShape.outlineStale);

    e.setSumDist(8);
    // clear zeroes the sum but keeps the foci and the colours.
    e.clear();
    EXPECT_EQ(e.getSumDist(), 0.0);
    EXPECT_EQ(e.getFocus(1), (PointD{5, 6}));
    EXPECT_EQ(e.color, 0x00FF0000u);
}

class EllipseDialogTest : public kvui::testing::OffscreenTest {};

namespace {
// The owner records each creation request as "key color enclosed" and always hands out the key
// internal_4.
struct Owner : EllipseDialogOwner {
    std::vector<std::string> calls;
    std::string newEllipseKey() override { return "internal_4"; }
    void beginEllipseCreation(const std::string& key, uint32_t color, uint32_t enclosed) override {
        calls.push_back(key + " " + std::to_string(color) + " " + std::to_string(enclosed));
    }
};
}  // namespace

TEST_F(EllipseDialogTest, EllipseStartsACreationAndCancelOnlyCloses) {
    Owner owner;
    EllipseDialog dlg(owner);
    dlg.show();
    // The buttons are looked up by object name.
    auto* ellipseButton = dlg.findChild<QPushButton*>(QStringLiteral("202"));
    auto* cancelButton = dlg.findChild<QPushButton*>(QStringLiteral("203"));
    ASSERT_NE(ellipseButton, nullptr);
    ASSERT_NE(cancelButton, nullptr);
    EXPECT_EQ(ellipseButton->text(), QStringLiteral("Ellipse"));
    EXPECT_EQ(cancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dlg.isModal());
    cancelButton->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(owner.calls.empty());
    dlg.show();
    // Ellipse hides the dialog and asks the owner to start a creation with the new key and the
    // default colours 0 and 255. Cancel only hides it.
    ellipseButton->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"internal_4 0 255"}));
}

// The window's right edge is 400 and its bottom 250. A dialog that would pass either edge is moved
// back so it ends there. For example, 350 + 120 = 470 puts x at 400 - 120 = 280.
TEST(EllipseDialogPlacementTest, MovedLeftAndUpIntoTheWindow) {
    struct Case {
        QPoint pointer;
        QPoint expected;
    };
    // A window of 300 x 200 at (100, 50), a dialog of 120 x 40.
    const Case cases[] = {
        {{150, 60}, {150, 60}},    // fits
        {{350, 60}, {280, 60}},    // moved left to end at 400
        {{150, 240}, {150, 210}},  // moved up to end at 250
        {{390, 245}, {280, 210}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EllipseDialog::placeInside(c.pointer, QSize(120, 40), QRect(100, 50, 300, 200)), c.expected);
    // A dialog wider than the window starts at its left edge.
    EXPECT_EQ(EllipseDialog::placeInside({150, 60}, QSize(400, 40), QRect(100, 50, 300, 200)).x(), 100);
}
