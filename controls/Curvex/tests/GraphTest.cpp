// The graph control's curves and scales.
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "controls/Curvex/Graph.h"
#include "controls/Curvex/Scale.h"
#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curvex;

namespace {

// Adds a graph with handle 0, giving it a fresh well of reads.size() zero reads, then overwrites
// those reads. The first read sits at x = base and each further read is step further on.
Graph& add(GraphList& list, const std::string& key, std::vector<float> reads, float base = 1, float step = 1) {
    EXPECT_TRUE(list.addGraph(key, 0x0000FF, int32_t(reads.size()), base, step, 0));
    Graph& g = *list.findGraph(key);
    g.well.reads.assign(reads);
    return g;
}

}  // namespace

// A graph added without a well record gets zeroed reads and saturation flags of the requested
// count. It keeps the given base and step, has curve kind 0 and a cT of -1, and is visible, solid
// and one pixel thick.
TEST(GraphTest, NewGraphWithoutARecordHasAFreshWellOfTheGivenShape) {
    GraphList list;
    ASSERT_TRUE(list.addGraph("g", 0x00112233, 4, 60.0f, 0.5f, 0));
    const Graph& g = *list.findGraph("g");
    EXPECT_EQ(g.well.reads.values(), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(g.well.saturated, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.well.base, 60.0f);
    EXPECT_EQ(g.well.scaleX, 0.5f);
    EXPECT_EQ(g.well.curveKind(), 0);
    EXPECT_EQ(g.well.cT, -1.0f);
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.thickness, 1);
    EXPECT_EQ(g.style, 0);
    EXPECT_FALSE(g.highlighted || g.clipActive);
    EXPECT_TRUE(g.scaleKey.empty() && g.assignedScaleKey.empty() && g.toolTip.empty());
    EXPECT_EQ(g.getColor(), 0x00112233u);
    EXPECT_EQ(g.minX(), 60.0f);
    // maxX is base + step × (count - 1): 60 + 0.5 × 3 = 61.5.
    EXPECT_EQ(g.maxX(), 61.5f);
    // A duplicate key is refused and the first graph stays as it was.
    EXPECT_FALSE(list.addGraph("g", 0x00FF0000, 9, 1.0f, 1.0f, 0));
    EXPECT_EQ(list.graphCount(), 1);
    EXPECT_EQ(list.getGraphColor("g"), 0x00112233u);
    EXPECT_EQ(list.findGraph("g")->well.reads.size(), 4u);
    EXPECT_EQ(list.getGraphColor("G"), 0u);  // keys are case-sensitive
}

// A graph added with a live well handle copies that well's reads, base and cT instead of using the
// counts and x values passed in. Only an explicit reload with a valid handle brings in later
// changes to the well.
TEST(GraphTest, GraphFromAWellHandleKeepsItsCopyUntilReloaded) {
    CCurvexAlgsCtrl algs;
    ASSERT_TRUE(algs.AddWellSet("run", 2, 3));
    ASSERT_TRUE(algs.SetActiveWellSet("run"));
    AlgsEngine& e = algs.engine();
    for (int i = 0; i < 3; ++i) e.SetActiveSetWellRead(1, i, float(10 * (i + 1)));
    e.SetActiveSetWellBase(1, 5.0f);
    e.CalculateActiveSetCSubT(15);
    // Handle naming well 1 of the active set, whose three reads were set just above.
    const uint32_t h = uint32_t(e.GetActiveSetDataPointer(1));

    GraphList list;
    ASSERT_TRUE(list.addGraph("w1", 0, 99, 7.0f, 3.0f, h));  // counts, base and step are not used
    Graph& g = *list.findGraph("w1");
    EXPECT_EQ(g.well.reads.values(), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(g.well.base, 5.0f);
    // The step passed (3) is ignored; the copied well's scaleX is 1.
    EXPECT_EQ(g.well.scaleX, 1.0f);
    EXPECT_FLOAT_EQ(g.well.cT, 5.5f);

    e.SetActiveSetWellRead(1, 0, 99.0f);
    EXPECT_EQ(g.well.reads[0], 10.0f);  // the copy is the graph's own
    // Reload with handle 0 fails and leaves the copied reads as they were.
    EXPECT_FALSE(list.reloadGraph("w1", 0));
    EXPECT_EQ(g.well.reads[0], 10.0f);
    EXPECT_FALSE(list.reloadGraph("nope", h));
    // Reload succeeds only when both the key and the handle are valid, and then copies the current
    // record, so read 0 becomes 99.
    EXPECT_TRUE(list.reloadGraph("w1", h));
    EXPECT_EQ(g.well.reads[0], 99.0f);

    // A revoked handle is no record: reload refuses, add makes a fresh well.
    ASSERT_TRUE(algs.RemoveWellSet("run"));
    // After the well set is removed its handle no longer resolves. Reload fails and the graph
    // keeps its last copy.
    EXPECT_FALSE(list.reloadGraph("w1", h));
    EXPECT_EQ(g.well.reads[0], 99.0f);
    // The revoked handle is treated like handle 0: two zero reads and the base 3 as passed.
    ASSERT_TRUE(list.addGraph("late", 0, 2, 3.0f, 1.0f, h));
    EXPECT_EQ(list.findGraph("late")->well.reads.values(), (std::vector<float>{0, 0}));
    EXPECT_EQ(list.findGraph("late")->well.base, 3.0f);
    // A handle of another kind is no record either.
    ASSERT_TRUE(list.addGraph("other", 0, 1, 1.0f, 1.0f, algs.handle()));
    EXPECT_EQ(list.findGraph("other")->well.reads.size(), 1u);
}

// Y extents come from the reads. Errors widen them only when there is exactly one error per read.
// The derivative widens them only for curve kind 1, whatever the show flags say.
TEST(GraphTest, YExtentsWithErrorsOnlyWhenThereIsOnePerReadAndMeltingDerivatives) {
    struct Case {
        const char* what;
        std::vector<float> reads, errors, derivative;
        int kind;
        float minY, maxY;
    };
    const Case cases[] = {
        {"no reads", {}, {}, {}, 0, 0, 0},
        {"reads", {1, 5, 3}, {}, {}, 0, 1, 5},
        // 1-0.5, 5-1, 3-2 and 1+0.5, 5+1, 3+2
        {"errors", {1, 5, 3}, {0.5f, 1, 2}, {}, 0, 0.5f, 6},
        {"errors of another count", {1, 5, 3}, {0.5f, 1}, {}, 0, 1, 5},
        {"melting derivative widens", {1, 5, 3}, {}, {-2, 9, 0}, 1, -2, 9},
        {"amplification derivative does not", {1, 5, 3}, {}, {-2, 9, 0}, 0, 1, 5},
    };
    // Each case builds its own graph, so no state carries from one row of the table to the next.
    for (const Case& c : cases) {
        Graph g("g", 0, 0, 1, 1, nullptr);
        g.well.reads.assign(c.reads);
        g.well.errors = c.errors;
        g.well.derivative.assign(c.derivative);
        g.well.setCurveKind(c.kind);
        g.well.showIntensity = g.well.showDerivative = false;  // flags do not matter
        EXPECT_EQ(g.minY(), c.minY) << c.what;
        EXPECT_EQ(g.maxY(), c.maxY) << c.what;
    }
    Graph empty("e", 0, 0, 4.0f, 0.5f, nullptr);
    EXPECT_EQ(empty.maxX(), 3.5f);  // base - step for no reads
}

TEST(GraphTest, HitDistanceAlongY) {
    struct Case {
        const char* what;
        int kind;
        bool clip, showIntensity, showDerivative;
        float x, y, expected;
    };
    // Reads 0 10 20 at x 1 2 3; a melting curve's derivative is 5 everywhere.
    const Case cases[] = {
        {"on the curve", 0, false, true, true, 2.5f, 12, 3},
        {"left of the curve", 0, false, true, true, 0.5f, 0, kNoHit},
        {"right of the curve", 0, false, true, true, 3.5f, 20, kNoHit},
        {"left of the clip", 0, true, true, true, 1.5f, 5, kNoHit},
        {"right of the clip", 0, true, true, true, 2.5f, 12, 3},
        {"derivative nearer", 1, false, true, true, 2, 6, 1},
        {"intensity nearer", 1, false, true, true, 2, 11, 1},
        {"intensity hidden", 1, false, false, true, 2, 11, 6},
        {"both hidden", 1, false, false, false, 2, 5, kNoHit},
        {"derivative hidden", 1, false, true, false, 2, 6, 4},
    };
    // Reads 0, 10 and 20 sit at x 1, 2 and 3. At x 2.5 the curve interpolates to 15, so y 12 is 3
    // away. With kind 1 at x 2 the derivative is 5 and the intensity 10. For y 6 these give 1 and
    // 4, the smaller shown one winning, or 4 once the derivative is hidden. For y 11 they give 6
    // and 1, or 6 once the intensity is hidden.
    for (const Case& c : cases) {
        Graph g("g", 0, 3, 1, 1, nullptr);
        g.well.reads.assign({0, 10, 20});
        g.well.derivative.assign({5, 5, 5});
        g.well.setCurveKind(c.kind);
        g.clipActive = c.clip;
        g.clipX = 2;
        g.well.showIntensity = c.showIntensity;
        g.well.showDerivative = c.showDerivative;
        // An x outside 1..3, or left of clipX 2 while clipping is active, gives kNoHit rather than
        // a distance.
        EXPECT_FLOAT_EQ(g.hitDistance(c.x, c.y), c.expected) << c.what;
    }
}

// Only visible graphs on the requested scale key are candidates. At x 2, y 5, twinA and twinB are
// both 1 away, and the first one added wins. When nothing matches, the key is set to empty and the
// distance is left as it was, here the sentinel -7.
TEST(GraphTest, NearestGraphTakesOnlyVisibleGraphsOfTheScaleAndTheFirstOfEquals) {
    GraphList list;
    add(list, "far", {0, 0, 0});
    add(list, "twinA", {4, 4, 4});
    add(list, "twinB", {6, 6, 6});
    add(list, "otherScale", {5, 5, 5}).scaleKey = "B";
    add(list, "hidden", {5, 5, 5}).visible = false;
    std::string key = "x";
    float d = -7;
    list.nearestGraph("", 2, 5, key, d);
    EXPECT_EQ(key, "twinA");
    EXPECT_EQ(d, 1.0f);
    list.nearestGraph("B", 2, 5, key, d);
    EXPECT_EQ(key, "otherScale");
    EXPECT_EQ(d, 0.0f);
    d = -7;
    list.nearestGraph("C", 2, 5, key, d);
    EXPECT_EQ(key, "");
    EXPECT_EQ(d, -7.0f);
    // A clipped graph is not picked left of its clip.
    Graph& near = add(list, "nearClipped", {5, 5, 5});
    near.clipActive = true;
    near.clipX = 2.5f;
    // At x 2, left of its clip at 2.5, nearClipped is skipped although its distance would be 0. At
    // x 3 it is picked with distance 0, ahead of twinA's 1.
    list.nearestGraph("", 2, 5, key, d);
    EXPECT_EQ(key, "twinA");
    list.nearestGraph("", 3, 5, key, d);
    EXPECT_EQ(key, "nearClipped");
}

TEST(GraphTest, ScaleKeysFollowMultiAxisSwitching) {
    GraphList list;
    add(list, "a", {1});
    add(list, "b", {1});
    // AddGraph: the primary key applied at once.
    ASSERT_TRUE(list.setGraphScaleKey("a", "P", true));
    ASSERT_TRUE(list.setGraphScaleKey("b", "P", true));
    // SetGraphScaleKey with multi-axis off: only the assigned key changes.
    ASSERT_TRUE(list.setGraphScaleKey("b", "S", false));
    EXPECT_EQ(list.findGraph("b")->scaleKey, "P");
    EXPECT_EQ(list.findGraph("b")->assignedScaleKey, "S");
    // An unknown key is refused.
    EXPECT_FALSE(list.setGraphScaleKey("c", "S", true));
    // Multi-axis on: every graph takes its assigned key.
    list.restoreScaleKeys();
    EXPECT_EQ(list.findGraph("a")->scaleKey, "P");
    EXPECT_EQ(list.findGraph("b")->scaleKey, "S");
    // Multi-axis off: all on the primary scale, the assigned keys kept.
    list.setAllScaleKeys("P");
    EXPECT_EQ(list.findGraph("b")->scaleKey, "P");
    EXPECT_EQ(list.findGraph("b")->assignedScaleKey, "S");
}

// Styles 0 to 4 map to the five Qt line styles; 5 and -1 fall back to solid. Colours are
// 0x00BBGGRR, so 0x000000FF gives red. For thickness 4 the highlight pen is 3 wide and solid, and
// the dotted pen is DotLine.
TEST(GraphTest, PensFollowColourStyleAndThickness) {
    namespace gdi = kvctl::gdi;
    struct Case {
        int style;
        Qt::PenStyle expected;
    };
    const Case cases[] = {{0, Qt::SolidLine}, {1, Qt::DotLine}, {2, Qt::DashLine}, {3, Qt::DashDotLine},
                          {4, Qt::DashDotDotLine}, {5, Qt::SolidLine}, {-1, Qt::SolidLine}};
    Graph g("g", 0x000000FF, 2, 1, 1, nullptr);
    for (const Case& c : cases) {
        g.setStyle(c.style);
        EXPECT_EQ(g.normalPen().style(), c.expected) << c.style;
    }
    g.setThickness(4);
    EXPECT_EQ(g.normalPen().width(), 4);
    EXPECT_EQ(g.highlightPen().width(), 3);
    EXPECT_EQ(g.highlightPen().style(), Qt::SolidLine);
    EXPECT_EQ(g.dottedPen().style(), Qt::DotLine);
    EXPECT_EQ(g.normalPen().color(), QColor(255, 0, 0));
    g.setColor(0x0000FF00);
    // Changing the colour updates all three pens together.
    for (const QPen* p : {&g.normalPen(), &g.highlightPen(), &g.dottedPen()}) EXPECT_EQ(p->color(), QColor(0, 255, 0));
    GraphList list;
    add(list, "a", {1});
    add(list, "b", {1});
    list.setAllThickness(3);
    EXPECT_EQ(list.findGraph("b")->normalPen().width(), 3);
}

// Assignment copies key, scale key, visibility, style, thickness, colour, highlight, clip and
// reads. The target keeps its own assignedScaleKey and toolTip. The pens are rebuilt from the
// copied settings: style 2 gives a dash line, and colour 0x00FF0000 gives blue.
TEST(GraphTest, AssignmentLeavesTheAssignedScaleKeyAndToolTip) {
    Graph a("a", 0x00FF0000, 2, 1, 1, nullptr);
    a.scaleKey = "S";
    a.assignedScaleKey = "T";
    a.toolTip = "tip";
    a.visible = false;
    a.setStyle(2);
    a.setThickness(5);
    a.highlighted = true;
    a.clipActive = true;
    a.clipX = 4;
    a.well.reads.assign({1, 2});
    Graph b("b", 0, 0, 1, 1, nullptr);
    b.assignedScaleKey = "mine";
    b = a;
    EXPECT_EQ(b.key, "a");
    EXPECT_EQ(b.scaleKey, "S");
    EXPECT_EQ(b.assignedScaleKey, "mine");
    EXPECT_TRUE(b.toolTip.empty());
    EXPECT_FALSE(b.visible);
    EXPECT_EQ(b.normalPen().style(), Qt::DashLine);
    EXPECT_EQ(b.normalPen().width(), 5);
    EXPECT_EQ(b.normalPen().color(), QColor(0, 0, 255));
    EXPECT_TRUE(b.highlighted && b.clipActive);
    EXPECT_EQ(b.clipX, 4.0f);
    EXPECT_EQ(b.well.reads.values(), (std::vector<float>{1, 2}));
}

// appendValue grows the reads and the saturation flags together, so both hold 3 entries.
TEST(GraphTest, AppendValueGrowsReadsAndFlagsAndTheValuesHandleNamesTheReads) {
    GraphList list;
    Graph& g = add(list, "g", {1, 2});
    g.appendValue(7.5f);
    EXPECT_EQ(g.well.reads.values(), (std::vector<float>{1, 2, 7.5f}));
    EXPECT_EQ(g.well.saturated.size(), 3u);
    // The handle is nonzero and the same on each call. It resolves to the graph's reads through
    // graphValues but not as a well handle, and removing the graph revokes it.
    const uint32_t h = g.valuesHandle();
    EXPECT_NE(h, 0u);
    EXPECT_EQ(g.valuesHandle(), h);
    EXPECT_EQ(graphValues(h), &g.well.reads);
    EXPECT_EQ(graphValues(h)->size(), 3u);
    EXPECT_EQ(kvctl::findHandle(h, kAlgsWellHandle), nullptr);
    ASSERT_TRUE(list.removeGraph("g"));
    EXPECT_EQ(graphValues(h), nullptr);
    EXPECT_FALSE(list.removeGraph("g"));
}

// Each graph spans base to base + step × (count - 1): "a" covers 5 + 2 × 2 = 9 and "b" covers -1
// to -0.5. After base 20 and step 3, "b" covers 20 to 23, so the minimum moves up to "a"'s 5. An
// empty list reports 0 for both ends.
TEST(GraphTest, ListSettersAndXRangeOfAll) {
    GraphList list;
    EXPECT_EQ(list.maxXOfAll(), 0.0f);
    EXPECT_EQ(list.minXOfAll(), 0.0f);
    add(list, "a", {1, 2, 3}, 5, 2);   // x 5 .. 9
    add(list, "b", {1, 2}, -1, 0.5f);  // x -1 .. -0.5
    EXPECT_EQ(list.maxXOfAll(), 9.0f);
    EXPECT_EQ(list.minXOfAll(), -1.0f);
    list.setGraphBase("b", 20);
    list.setGraphScaleX("b", 3);
    EXPECT_EQ(list.maxXOfAll(), 23.0f);
    EXPECT_EQ(list.minXOfAll(), 5.0f);
    EXPECT_TRUE(list.setGraphVisible("a", false));
    EXPECT_FALSE(list.setGraphVisible("zz", false));
    EXPECT_EQ(list.maxXOfAll(), 23.0f);  // visibility does not matter
    list.setGraphHighlighted("a", true);
    list.setGraphToolTip("a", "first");
    list.setGraphColor("a", 0x00ABCDEF);
    EXPECT_EQ(list.findGraph("a")->toolTip, "first");
    EXPECT_EQ(list.getGraphColor("a"), 0x00ABCDEFu);
    list.clearHighlights();
    EXPECT_FALSE(list.findGraph("a")->highlighted);
    EXPECT_TRUE(list.removeAllGraphs());
    EXPECT_EQ(list.graphCount(), 0);
}

// A re-added key is found as the new last graph. Copy construction and assignment each hold their
// own graphs with equal reads, and assignment drops the target's previous graph "z". Clearing the
// original leaves the copy intact.
TEST(GraphTest, KeysFoundAfterRemovalsAndAgainInACopy) {
    GraphList list;
    add(list, "a", {1});
    add(list, "b", {2});
    add(list, "c", {3});
    EXPECT_FALSE(list.addGraph("b", 0, 1, 1, 1, 0)) << "a second graph of a key";
    EXPECT_TRUE(list.removeGraph("b"));
    EXPECT_EQ(list.findGraph("b"), nullptr);
    EXPECT_FALSE(list.removeGraph("b"));
    add(list, "b", {4});
    EXPECT_EQ(list.findGraph("b"), &list.graphs().back()) << "the new one, last";
    EXPECT_EQ(list.findGraph("b")->well.reads[0], 4.0f);
    // A copy finds its own graphs, not the original's.
    GraphList copy(list);
    GraphList assigned;
    add(assigned, "z", {9});
    assigned = list;
    for (GraphList* other : {&copy, &assigned}) {
        EXPECT_EQ(other->findGraph("z"), nullptr);
        for (const char* key : {"a", "b", "c"}) {
            Graph* g = other->findGraph(key);
            ASSERT_NE(g, nullptr) << key;
            EXPECT_NE(g, list.findGraph(key)) << key;
            EXPECT_EQ(g->well.reads[0], list.findGraph(key)->well.reads[0]) << key;
        }
    }
    list.removeAllGraphs();
    EXPECT_EQ(list.findGraph("a"), nullptr);
    EXPECT_NE(copy.findGraph("a"), nullptr);
}

// ---------------------------------------------------------------- scales

TEST(ScaleTest, TransformsAndTheirRoundings) {
    Scale s;
    s.viewX = 2;
    s.xScale = 10;
    s.viewY = 1;
    s.yScale = 4;
    s.yZoom = 2;
    s.plotRect = {5, 20, 305, 200};
    EXPECT_DOUBLE_EQ(s.toScreenX(3), 15);            // (3 - 2) x 10 + 5
    EXPECT_DOUBLE_EQ(s.toScreenY(2), 192);           // 200 - (2 - 1) x 2 x 4
    EXPECT_DOUBLE_EQ(s.toDataX(15), 3);
    EXPECT_DOUBLE_EQ(s.toDataY(192), 2);
    // x = (25 - 5) / 10 + 2 = 4 and y = (200 - 184) / (2 × 4) + 1 = 3.
    EXPECT_EQ(s.toData(25, 184), (std::pair<float, float>{4.0f, 3.0f}));

    // A unit scale at the origin: screen x = x, screen y = -y.
    Scale u;
    u.xScale = u.yScale = u.yZoom = 1;
    struct Case {
        double screen;
        int pixelX, pixelY;
    };
    // The x cases show halves rounding away from zero: -2.5 gives -3 and 2.5 gives 3, while -2.4
    // gives -2 and 1.49 gives 1.
    const Case cases[] = {{-2.5, -3, -2}, {2.5, 3, 3}, {-2.4, -2, -1}, {-0.5, -1, 0}, {1.49, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(u.toPixelX(c.screen), c.pixelX) << c.screen;
        EXPECT_EQ(u.toPixelY(-c.screen), c.pixelY) << c.screen;
    }
    // Far outside the window a pixel stays far outside, without overflow.
    EXPECT_LT(u.toPixelX(-1e30), -1000000);
    EXPECT_GT(u.toPixelY(-1e30), 1000000);
}

TEST(ScaleTest, BuildScalesOnePerKeyInOrderOfFirstUseHiddenGraphsIncluded) {
    GraphList list;
    std::vector<Scale> scales{Scale(), Scale()};
    // An empty graph list empties the output, even though it held two scales before.
    buildScales(list, scales);
    EXPECT_TRUE(scales.empty());

    // One key for every graph: one scale over all of them, hidden ones too.
    add(list, "p", {3, 4}, 2, 1).visible = false;       // x 2..3, y 3..4
    add(list, "q", {-1}, 0, 1);                          // x 0..0, y -1
    buildScales(list, scales);
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(scales[0].key, "");
    EXPECT_EQ(scales[0].minX, 0.0f);
    EXPECT_EQ(scales[0].maxX, 3.0f);
    EXPECT_EQ(scales[0].minY, -1.0f);
    EXPECT_EQ(scales[0].maxY, 4.0f);
    list.removeAllGraphs();

    add(list, "a", {1, 5}, 1, 1).scaleKey = "S";       // x 1..2, y 1..5
    add(list, "b", {-3, 2, 0}, 4, 1).scaleKey = "s";   // another key by case
    Graph& hidden = add(list, "c", {9}, 0, 1);         // x 0..0, y 9
    hidden.scaleKey = "S";
    hidden.visible = false;
    add(list, "d", {2}, 7, 1);                          // the empty key
    // Scales come out in order of first use of each key, and "S" and "s" are separate keys. Scale
    // "S" merges "a" (x 1..2, y 1..5) with the hidden "c" (x 0, y 9) into x 0..2, y 1..9. For the
    // empty key, buildScales leaves xScale at 0 and settings null.
    buildScales(list, scales);
    ASSERT_EQ(scales.size(), 3u);
    EXPECT_EQ(scales[0].key, "S");
    EXPECT_EQ(scales[0].minX, 0.0f);
    EXPECT_EQ(scales[0].maxX, 2.0f);
    EXPECT_EQ(scales[0].minY, 1.0f);
    EXPECT_EQ(scales[0].maxY, 9.0f);
    EXPECT_EQ(scales[1].key, "s");
    EXPECT_EQ(scales[1].minX, 4.0f);
    EXPECT_EQ(scales[1].maxX, 6.0f);
    EXPECT_EQ(scales[1].minY, -3.0f);
    EXPECT_EQ(scales[1].maxY, 2.0f);
    EXPECT_EQ(scales[2].key, "");
    EXPECT_EQ(scales[2].xScale, 0.0f);
    EXPECT_EQ(scales[2].settings, nullptr);
}

TEST(ScaleTest, EqualityOrderingAndTheArray) {
    DataScaleInfo info;
    info.key = "S";
    info.threshold = 1.5f;
    Scale a;
    a.key = "S";
    a.xScale = 3;
    a.plotRect = {1, 2, 3, 4};
    a.xTickStep = 5;
    a.minX = 1;
    a.settings = &info;
    Scale b = a;
    // equals compares key, transforms, plot rectangle, tick steps and extents, and settings by
    // their content rather than by pointer. A NaN in any compared field makes a scale unequal even
    // to its own copy.
    EXPECT_TRUE(a.equals(b));
    DataScaleInfo other = info;
    b.settings = &other;
    EXPECT_TRUE(a.equals(b));  // settings by content
    other.threshold = 2.5f;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.plotRect.bottom = 5;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.yTickStep = 1;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.maxY = 1;
    EXPECT_FALSE(a.equals(b));
    a.viewY = std::numeric_limits<float>::quiet_NaN();
    b = a;
    EXPECT_FALSE(a.equals(b));  // NaN is never equal

    Scale o;
    o.minX = 5;
    o.maxX = 1;
    o.minY = -1;
    o.maxY = 2;
    // orderExtents swaps minimum and maximum only where they are reversed: x here, not y.
    o.orderExtents();
    EXPECT_EQ(o.minX, 1.0f);
    EXPECT_EQ(o.maxX, 5.0f);
    EXPECT_EQ(o.minY, -1.0f);
    EXPECT_EQ(o.maxY, 2.0f);

    ScaleArray arr;
    EXPECT_EQ(arr.primaryIndex, 0);
    EXPECT_EQ(arr.secondaryIndex, 0);
    arr.resize(2);
    arr.at(1).key = "x";
    EXPECT_EQ(arr.at(1).key, "x");
    // at() accepts only 0 to count - 1 and throws ControlError with E_INVALIDARG otherwise. Both
    // indexes are checked while the array holds two scales.
    for (int bad : {-1, 2}) {
        try {
            (void)arr.at(bad);
            ADD_FAILURE() << bad;
        } catch (const kvctl::ControlError& e) {
            EXPECT_EQ(e.code, kvctl::E_INVALIDARG);
        }
    }
    arr.resize(1);
    EXPECT_EQ(arr.count(), 1);
}
