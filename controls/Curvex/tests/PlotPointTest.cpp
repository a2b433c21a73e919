// Scatter points, edges, picture markers and labels of the graph control.
#include "controls/Curvex/PlotPoint.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace curvex;

// Keys match exactly, so adding "p" a second time returns false and keeps the first point's
// position and colour. A new point starts visible and unhighlighted, with no forced colour, no
// error bars, shape 0 and baseColor equal to the colour it was given.
TEST(PlotPointTest, DuplicateKeyKeepsTheFirstPoint) {
    PlotPointList l;
    EXPECT_TRUE(l.addPlotPoint("p", 1, 2, 0x0000FF));
    EXPECT_FALSE(l.addPlotPoint("p", 5, 6, 0x00FF00));
    EXPECT_EQ(l.count(), 1);
    const PlotPoint& p = *l.findPlotPoint("p");
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.color, 0x0000FFu);
    EXPECT_EQ(p.baseColor, 0x0000FFu);
    EXPECT_TRUE(p.visible);
    EXPECT_FALSE(p.highlighted || p.colorForced || p.xErrorShown || p.yErrorShown);
    EXPECT_EQ(p.shape, 0);
    // "P" differs from "p" only by case, so lookup finds nothing and setColor on it returns false;
    // keys are case-sensitive.
    EXPECT_EQ(l.findPlotPoint("P"), nullptr);
    EXPECT_FALSE(l.setColor("P", 1));
    EXPECT_TRUE(l.setShape("p", 1));
    EXPECT_TRUE(l.setHighlighted("p", true));
    // clearHighlights resets the flag that setHighlighted set just above, without naming the
    // point.
    l.clearHighlights();
    EXPECT_FALSE(l.findPlotPoint("p")->highlighted);
    // Removal reports whether a point was there: true the first time and false on the repeat.
    EXPECT_TRUE(l.removePlotPoint("p"));
    EXPECT_FALSE(l.removePlotPoint("p"));
}

// Ties go to the point added first. "threeA" and "threeB" are both 3 away and "threeA" wins, while
// the hidden point at distance 1 is skipped.
TEST(PlotPointTest, HitTestTakesTheFirstOfTheNearestVisiblePoints) {
    // Pointer at (0, 0), 1 pixel per unit: distances 5, 3, 3.
    PlotPointList l;
    l.addPlotPoint("five", 3, 4, 0);
    l.addPlotPoint("threeA", 0, 3, 0);
    l.addPlotPoint("threeB", 3, 0, 0);
    l.addPlotPoint("hidden", 0, 1, 0);
    l.findPlotPoint("hidden")->visible = false;
    std::string key;
    double d = -1;
    // The third and fourth arguments scale x and y differences into pixels before the distance is
    // taken.
    ASSERT_TRUE(l.nearestPlotPoint(0, 0, 1, 1, key, d));
    EXPECT_EQ(key, "threeA");
    EXPECT_DOUBLE_EQ(d, 3.0);
    // Scaled: at 2 pixels per x unit "threeB" is 6 away and "five" sqrt(36 + 16).
    ASSERT_TRUE(l.nearestPlotPoint(0, 0, 2, 1, key, d));
    EXPECT_EQ(key, "threeA");
    // From (3, 0.5), "threeB" at (3, 0) is 0.5 away, and "threeA" at (0, 3) is sqrt(9 + 6.25)
    // away.
    ASSERT_TRUE(l.nearestPlotPoint(3, 0.5, 1, 1, key, d));
    EXPECT_EQ(key, "threeB");
    EXPECT_DOUBLE_EQ(d, 0.5);

    // points() gives mutable access, so flags can be changed in place.
    for (PlotPoint& p : l.points()) p.visible = false;
    key = "kept";
    d = 42;
    // With no visible point the call returns false and leaves the caller's key and distance
    // exactly as they were.
    EXPECT_FALSE(l.nearestPlotPoint(0, 0, 1, 1, key, d));
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(d, 42.0);
    // dx = (4 - 1) * 2 = 6 and dy = (6 - 2) * 1 = 4, so the scaled distance is sqrt(52).
    EXPECT_DOUBLE_EQ(PlotPoint("q", 1, 2, 0).scaledDistance(4, 6, 2, 1), std::sqrt(36.0 + 16.0));
}

// An empty list answers 0 from every min and max getter, and extents() then writes none of its
// four outputs.
TEST(PlotPointTest, Extents) {
    PlotPointList l;
    EXPECT_EQ(l.minX(), 0.0f);
    EXPECT_EQ(l.maxY(), 0.0f);
    float a = 7, b = 7, c = 7, d = 7;
    l.extents(a, b, c, d);
    EXPECT_EQ(a + b + c + d, 28.0f);  // untouched
    l.addPlotPoint("one", 2, -3, 0);
    EXPECT_EQ(l.minX(), 2.0f);
    EXPECT_EQ(l.maxX(), 2.0f);
    EXPECT_EQ(l.minY(), -3.0f);
    EXPECT_EQ(l.maxY(), -3.0f);
    l.addPlotPoint("two", -1, 4, 0);
    l.addPlotPoint("three", 5, 1, 0);
    l.findPlotPoint("three")->visible = false;  // counts all the same
    // The outputs come in the order minX, maxX, minY, maxY.
    l.extents(a, b, c, d);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, 5.0f);
    EXPECT_EQ(c, -3.0f);
    EXPECT_EQ(d, 4.0f);
    EXPECT_EQ(l.maxX(), 5.0f);
}

// sameEnclosures compares the key lists element by element in order: the same keys in another
// order or a shorter list both count as different.
TEST(PlotPointTest, EnclosuresColoursErrorsAndCopies) {
    PlotPoint a("a", 0, 0, 0x0000FF);
    PlotPoint b("b", 0, 0, 0);
    a.enclosureKeys = {"A", "B"};
    b.enclosureKeys = {"B", "A"};
    EXPECT_FALSE(a.sameEnclosures(b));
    b.enclosureKeys = {"A", "B"};
    EXPECT_TRUE(a.sameEnclosures(b));
    b.enclosureKeys = {"A"};
    EXPECT_FALSE(a.sameEnclosures(b));

    // setColor changes color but keeps baseColor. The copy carries both, and its pen and brush are
    // built from the current colour.
    a.setColor(0x00FF00);
    PlotPoint copy(a);
    EXPECT_EQ(copy.color, 0x00FF00u);
    EXPECT_EQ(copy.baseColor, 0x0000FFu);
    EXPECT_EQ(copy.enclosureKeys, a.enclosureKeys);
    EXPECT_EQ(copy.pen().color(), QColor(0, 255, 0));
    EXPECT_EQ(copy.brush().color(), QColor(0, 255, 0));

    // Showing one error bar hides the other: setYError clears xErrorShown, but xError keeps its
    // value.
    a.setXError(0.5f);
    EXPECT_TRUE(a.xErrorShown);
    EXPECT_FALSE(a.yErrorShown);
    a.setYError(0.25f);
    EXPECT_FALSE(a.xErrorShown);
    EXPECT_TRUE(a.yErrorShown);
    EXPECT_EQ(a.xError, 0.5f);
}

TEST(PlotPointTest, EdgesPicturesAndLabels) {
    PlotPointEdgeList edges;
    // An edge may name an endpoint key that no point has; only a duplicate edge key is refused.
    // The colour value puts red in its low byte, so 0x0000FF becomes QColor(255, 0, 0).
    EXPECT_TRUE(edges.add("e", "p1", "nowhere", 0x0000FF));
    EXPECT_FALSE(edges.add("e", "p2", "p3", 0));
    EXPECT_EQ(edges.edges().front().keyB, "nowhere");
    EXPECT_EQ(edges.edges().front().pen.color(), QColor(255, 0, 0));
    EXPECT_TRUE(edges.remove("e"));
    EXPECT_FALSE(edges.remove("e"));

    GraphBitmapList pictures;
    // Picture keys may repeat. setVisible and remove act on every entry with the key, so after
    // removing "m" only "n" is left at the front.
    pictures.append("m", 0, 1, 2);
    pictures.append("m", 1, 3, 4);
    pictures.append("n", 1, 5, 6);
    pictures.setVisible("m", false);
    EXPECT_FALSE(pictures.bitmaps().front().visible);
    EXPECT_FALSE((++pictures.bitmaps().begin())->visible);
    EXPECT_TRUE(pictures.bitmaps().back().visible);
    EXPECT_TRUE(pictures.remove("m"));
    ASSERT_EQ(pictures.bitmaps().size(), 2u);
    EXPECT_EQ(pictures.bitmaps().front().pictureIndex, 1);

    HLabelList labels;
    // Labels keep duplicates; removeAll empties the list.
    labels.append("A", 1);
    labels.append("A", 1);
    EXPECT_EQ(labels.labels().size(), 2u);
    labels.removeAll();
    EXPECT_TRUE(labels.labels().empty());
}

class MarkerPictureTest : public kvui::testing::OffscreenTest {};

TEST_F(MarkerPictureTest, TwoPicturesOf22By15) {
    // markerPictures gives images of one size that must differ; the pixel checks pin single
    // colours at fixed points.
    auto pics = markerPictures();
    for (const QImage& p : pics) {
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.size(), QSize(22, 15));
    }
    EXPECT_EQ(QColor(pics[0].pixel(10, 7)), QColor(0, 0, 0));        // the pupil
    EXPECT_EQ(QColor(pics[0].pixel(0, 0)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(pics[1].pixel(5, 8)), QColor(0xC0, 0xE0, 0xFF)); // a lens
    EXPECT_NE(pics[0], pics[1]);
}
