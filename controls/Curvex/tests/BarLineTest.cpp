// Bars and straight lines of the graph control.
#include "controls/Curvex/BarGraph.h"
#include "controls/Curvex/GraphLine.h"

#include <gtest/gtest.h>

using namespace curvex;

namespace {
// Builds a bar from key, x, height, error and width; every other field keeps its default.
BarGraph bar(const std::string& key, double x, double height = 1, double error = 0, float width = 10) {
    BarGraph b;
    b.key = key;
    b.x = x;
    b.height = height;
    b.error = error;
    b.width = width;
    return b;
}
// Gives the keys in list order, so tests can check the order the list keeps.
std::vector<std::string> keys(const BarGraphList& l) {
    std::vector<std::string> k;
    for (const BarGraph& b : l.bars()) k.push_back(b.key);
    return k;
}
GraphLine line(const std::string& key, float x1, float y1, float x2, float y2) {
    GraphLine l;
    l.key = key;
    l.segment = LineSegment(x1, y1, x2, y2);
    return l;
}
}  // namespace

TEST(BarGraphTest, BarsAreOrderedByXAndEqualXKeepInsertionOrder) {
    BarGraphList l;
    EXPECT_TRUE(l.addBar(bar("three", 3)));
    EXPECT_TRUE(l.addBar(bar("one", 1)));
    EXPECT_TRUE(l.addBar(bar("two", 2)));
    EXPECT_TRUE(l.addBar(bar("two again", 2)));
    EXPECT_EQ(keys(l), (std::vector<std::string>{"one", "two", "two again", "three"}));
    EXPECT_FALSE(l.addBar(bar("one", 9, 7)));  // duplicate key
    // The refused bar leaves the first "one" unchanged, so its height is still 1.
    EXPECT_EQ(l.findBar("one")->height, 1.0);
    EXPECT_EQ(l.barCount(), 4);
    EXPECT_TRUE(l.removeBar("two"));
    // A second removal of the same key reports failure.
    EXPECT_FALSE(l.removeBar("two"));
    l.findBar("three")->highlighted = 1;
    l.clearHighlights();
    EXPECT_EQ(l.findBar("three")->highlighted, 0);
}

TEST(BarGraphTest, ExtentsAlwaysHoldZero) {
    struct Case {
        const char* what;
        std::vector<BarGraph> bars;
        BarExtents expected;
    };
    // Zero is always inside the y range and the error extends the bar's end: height 5 with error 1
    // spans 0 to 6, and height -5 spans -6 to 0. For errors on both sides, the top is 2 + 3 = 5
    // and the bottom is -1 - 0.5 = -1.5.
    const Case cases[] = {
        {"height 5, error 1", {bar("a", 2, 5, 1)}, {2, 2, 0, 6, 10, 10}},
        {"height -5, error 1", {bar("a", 2, -5, 1)}, {2, 2, -6, 0, 10, 10}},
        // the first bar at the smallest and at the largest x gives the width
        {"widths at the ends",
         {bar("a", 4, 1, 0, 7), bar("b", 1, 2, 0, 3), bar("c", 1, 3, 0, 4), bar("d", 4, 1, 0, 8)},
         {1, 4, 0, 3, 3, 7}},
        {"errors on both sides", {bar("a", 0, 2, 3), bar("b", 1, -1, 0.5)}, {0, 1, -1.5, 5, 10, 10}},
    };
    for (const Case& c : cases) {
        BarGraphList l;
        for (const BarGraph& b : c.bars) l.addBar(b);
        BarExtents e;
        l.barExtents(e);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.minX, c.expected.minX);
        EXPECT_EQ(e.maxX, c.expected.maxX);
        EXPECT_EQ(e.minY, c.expected.minY);
        EXPECT_EQ(e.maxY, c.expected.maxY);
        EXPECT_EQ(e.widthAtMinX, c.expected.widthAtMinX);
        EXPECT_EQ(e.widthAtMaxX, c.expected.widthAtMaxX);
    }
    // With no bars, the four extents are zeroed but the two widths are left as passed, which is
    // why they start at 11 and 12.
    BarGraphList none;
    BarExtents e{9, 9, 9, 9, 11, 12};
    none.barExtents(e);
    EXPECT_EQ(e.minX + e.maxX + e.minY + e.maxY, 0.0);
    EXPECT_EQ(e.widthAtMinX, 11.0f);  // left as the caller set them
    EXPECT_EQ(e.widthAtMaxX, 12.0f);
}

TEST(BarGraphTest, PickDistanceIsZeroInsideAndPixelsToTheNearerEdge) {
    // At 10 pixels per unit: 20 pixels wide, or 2 units wide, is 1 unit either side.
    BarGraph pixels = bar("p", 5, 1, 0, 20);
    BarGraph units = bar("u", 5, 1, 0, 2);
    // This flag makes the width of 2 count in data units rather than pixels.
    units.widthUnits = 1;
    struct Case {
        double x, expected;
    };
    // Both bars reach one unit either side of x 5. x 7 is one unit past the edge at 6, or 10
    // pixels; x 6.25 is 0.25 past it, or 2.5 pixels.
    const Case cases[] = {{5.5, 0}, {4, 0}, {6, 0}, {7, 10}, {3, 10}, {6.25, 2.5}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(pixels.pickDistance(c.x, 10), c.expected) << c.x;
        EXPECT_DOUBLE_EQ(units.pickDistance(c.x, 10), c.expected) << c.x;
    }
    BarGraphList l;
    std::string key = "x";
    double d = 7;
    // On an empty list, key and distance are overwritten with "" and 0 rather than kept.
    l.nearestBar(5, 0, 10, 1, key, d);
    EXPECT_EQ(key, "");
    EXPECT_EQ(d, 0.0);
    l.addBar(bar("left", 1, 1, 0, 20));   // 1 unit either side at 10 px per unit
    l.addBar(bar("right", 5, 1, 0, 20));
    l.nearestBar(3, 0, 10, 1, key, d);  // 10 pixels from both
    // At 3.5, "right" is 0.5 units, or 5 pixels, from its edge at 4, while "left" is 15 pixels
    // from its edge at 2.
    EXPECT_EQ(key, "left");
    EXPECT_EQ(d, 10.0);
    l.nearestBar(3.5, 0, 10, 1, key, d);
    EXPECT_EQ(key, "right");
    EXPECT_EQ(d, 5.0);
}

// On a flat screen line the distance is taken vertically in y pixels; on a steep one, horizontally
// in x pixels. xScale and yPix are the pixels per unit on each axis.
TEST(GraphLineTest, PickDistanceByTheLinesSlopeOnTheScreen) {
    struct Case {
        const char* what;
        LineSegment s;
        double x, y, xScale, yPix, expected;
    };
    const Case cases[] = {
        {"horizontal, beyond its ends", {0, 2, 4, 2}, 100, 3, 1, 5, 5},
        {"vertical", {1, 0, 1, 4}, 3, 100, 10, 1, 20},
        // flat: |3 - 1| at x 5, in y pixels
        {"flat", {0, 0, 10, 2}, 5, 3, 1, 1, 2},
        // steep: |2 - 0.5| at y 5, in x pixels
        {"steep", {0, 0, 1, 10}, 2, 5, 1, 1, 1.5},
        // the same data line is flat at 10 x pixels per unit and 1 y pixel
        {"steep in data, flat on screen", {0, 0, 1, 10}, 2, 5, 100, 1, 15},
        // 45 degrees on the screen counts as steep: |x - xAt(y)| x xScale
        {"45 degrees", {0, 0, 2, 2}, 3, 1, 2, 2, 4},
    };
    // The segment is extended beyond its ends. In the steep-in-data case, x 2 gives y 20 on the
    // extended line, so the distance is |5 - 20| x 1 = 15.
    for (const Case& c : cases) {
        GraphLine l;
        l.segment = c.s;
        EXPECT_NEAR(l.pickDistance(c.x, c.y, c.xScale, c.yPix), c.expected, 1e-5) << c.what;
    }
    GraphLineList list;
    std::string key = "kept";
    double d = 3;
    // Unlike nearestBar, an empty line list leaves key and distance as they were passed.
    list.nearestLine(0, 0, 1, 1, key, d);
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(d, 3.0);
    list.addLine(line("a", 0, 1, 4, 1));
    list.addLine(line("b", 0, -1, 4, -1));
    list.addLine(line("c", 0, 0.5f, 4, 0.5f));
    list.nearestLine(2, 0, 1, 1, key, d);  // a and b 1 away, c 0.5
    EXPECT_EQ(key, "c");
    EXPECT_EQ(d, 0.5);
    // With c removed, a and b are both one unit away.
    list.removeLine("c");
    list.nearestLine(2, 0, 1, 1, key, d);
    EXPECT_EQ(key, "a");  // the first of equals
}

// Pens are built lazily. Reading a pen clears pensDirty, setters given the current value leave it
// clear, and any real change sets it again.
TEST(GraphLineTest, PensAreRebuiltOnlyAfterAChange) {
    GraphLine l;
    EXPECT_TRUE(l.pensDirty);
    EXPECT_EQ(l.normalPen().color(), QColor(0, 0, 0));
    EXPECT_FALSE(l.pensDirty);
    l.setColor(0);  // the colour it has
    l.setStyle(0);
    l.setThickness(0);
    EXPECT_FALSE(l.pensDirty);
    // 0x000000FF reads back as red (255, 0, 0), so red is the low byte.
    l.setColor(0x000000FF);
    EXPECT_TRUE(l.pensDirty);
    // Style 2 gives a dash line. The highlight pen keeps that style, but its width is 3 while the
    // normal pen's is 4.
    l.setStyle(2);
    l.setThickness(4);
    EXPECT_EQ(l.normalPen().color(), QColor(255, 0, 0));
    EXPECT_EQ(l.normalPen().style(), Qt::DashLine);
    EXPECT_EQ(l.normalPen().width(), 4);
    EXPECT_EQ(l.highlightPen().width(), 3);
    EXPECT_EQ(l.highlightPen().style(), Qt::DashLine);
    EXPECT_EQ(l.brush().color(), QColor(255, 0, 0));
    EXPECT_FALSE(l.pensDirty);

    l.key = "k";
    l.segment = LineSegment(1, 2, 3, 4);
    l.modifiable = true;
    l.showEndPoints = true;
    // copy starts with a pending green colour; assignment replaces it with l's built red pens and
    // a clear dirty flag.
    GraphLine copy;
    copy.setColor(0x0000FF00);
    copy = l;
    EXPECT_EQ(copy.key, "k");
    EXPECT_EQ(copy.segment.y2, 4.0f);
    EXPECT_TRUE(copy.modifiable && copy.showEndPoints);
    EXPECT_FALSE(copy.pensDirty);
    EXPECT_EQ(copy.normalPen().color(), QColor(255, 0, 0));

    GraphLineList list;
    EXPECT_TRUE(list.addLine(l));
    // A second line with key "k" is refused, and the stored segment still starts at x1 1.
    EXPECT_FALSE(list.addLine(line("k", 0, 0, 1, 1)));
    EXPECT_EQ(list.findLine("k")->segment.x1, 1.0f);
    EXPECT_TRUE(list.setLineThickness("k", 7));
    EXPECT_TRUE(list.setLineModifiable("k", false));
    // Key lookup is case sensitive, so "K" finds no line and both setters report false.
    EXPECT_FALSE(list.setLineThickness("K", 7));
    EXPECT_FALSE(list.setLineModifiable("K", true));
    EXPECT_EQ(list.findLine("k")->normalPen().width(), 7);
    EXPECT_FALSE(list.findLine("k")->modifiable);
    EXPECT_TRUE(list.removeLine("k"));
    EXPECT_FALSE(list.removeLine("k"));
}
