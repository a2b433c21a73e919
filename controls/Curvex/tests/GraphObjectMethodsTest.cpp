// The graph control's methods on plot points, ellipses, lines, bars and
// pictures, called by dispatch id.
#include "controls/Curvex/tests/GraphFixture.h"

#include <gtest/gtest.h>

namespace gtest_graph {
namespace {

using kvctl::InvokeKind;

// Fixture that keeps every event the control fires as one line of text: the event's name followed
// by each argument. Tests can then compare whole event sequences, arguments included, with a
// single expectation.
class GraphObjectsTest : public GraphCtlTest {
protected:
    // The base set-up runs before any handler is connected. Each handler captures the event name
    // by value because e only refers to an element of the event table during the loop.
    void SetUp() override {
        GraphCtlTest::SetUp();
        // Every event with all its arguments, in order.
        for (const auto& e : CCurvexGraphCtrl::events().events()) {
            std::string name = e.name;
            ctl->connect(e.id, [this, name](const kvctl::Args& a) {
                std::string line = name;
                // Strings are appended as they are. Numbers go through std::to_string of the
                // double field, falling back to the integer field when that double is 0. An empty
                // key therefore leaves two spaces after the name, and a zero prints as "0.000000",
                // as in the EllipseInfo lines checked below.
                for (const Variant& v : a) line += " " + (v.vt == kvctl::VT_BSTR ? v.s : std::to_string(v.d == 0 ? double(v.i) : v.d));
                full.push_back(line);
            });
        }
    }
    // Fails the test, without stopping it, when invoke does not return S_OK, naming the id and the
    // error text. The returned Variant is whatever invoke left in out, default-constructed if
    // nothing was written.
    Variant call(int id, kvctl::Args args) {
        Variant out;
        std::string error;
        EXPECT_EQ(ctl->invoke(id, InvokeKind::Method, args, &out, &error), kvctl::S_OK) << id << ": " << error;
        return out;
    }
    // A circle of radius r around (x, y): both foci at the centre, sum 2r.
    std::string circle(float x, float y, float r, uint32_t enclosed) {
        // The .s field of the result is the key the control chose for the new ellipse, as the key
        // checks that follow rely on.
        return call(141, {F(x), F(y), F(x), F(y), F(2 * r), L(0), L(int32_t(enclosed))}).s;
    }
    // Dereferences the lookup unchecked, so it is only used for keys the test has already added.
    curvex::PlotPoint& point(const std::string& key) { return *ctl->plotPoints.findPlotPoint(key); }
    std::vector<std::string> full;
};

// Keys are internal_N with the lowest N not in use. After internal_1 is removed, the next ellipse
// takes internal_1 again rather than internal_3, and three ellipses remain.
TEST_F(GraphObjectsTest, AddEllipseChoosesTheFirstFreeKey) {
    EXPECT_EQ(circle(0, 0, 1, 1), "internal_0");
    EXPECT_EQ(circle(0, 0, 1, 1), "internal_1");
    EXPECT_EQ(circle(0, 0, 1, 1), "internal_2");
    call(139, {S("internal_1")});  // RemoveEllipse
    EXPECT_EQ(circle(0, 0, 1, 1), "internal_1");
    EXPECT_EQ(ctl->ellipseList.ellipses().size(), 3u);
}

TEST_F(GraphObjectsTest, FindEnclosuresListsKeysRecoloursAndCounts) {
    const uint32_t red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00, grey = 0x808080;
    call(66, {S("in"), F(0.0f), F(0.0f), L(grey)});
    call(66, {S("shape1"), F(0.5f), F(0.0f), L(grey)});
    call(66, {S("out"), F(10.0f), F(10.0f), L(grey)});
    call(66, {S("forced"), F(0.0f), F(0.5f), L(grey)});
    call(66, {S("in"), F(9.0f), F(9.0f), L(0)});  // a duplicate is ignored
    EXPECT_EQ(ctl->plotPoints.count(), 4);
    EXPECT_TRUE(call(123, {S("shape1"), L(5)}).i);  // 5 modulo 4 = 1
    call(146, {S("forced"), L(green)});              // ForceEnclosedPlotPointColor
    EXPECT_TRUE(call(78, {S("out"), L(red)}).i);     // SetPlotPointColor: the base colour stays
    // Both circles are centred on the origin with radii 2 and 3. "in" at (0,0), "shape1" at
    // (0.5,0) and "forced" at (0,0.5) lie inside both. "out" at (10,10) lies inside neither, so
    // its enclosure list stays empty.
    const std::string a = circle(0, 0, 2, red), b = circle(0, 0, 3, blue);
    // Only the three points whose enclosures changed fire an event, in the order the points were
    // added; "out" fires none.
    call(131, {});
    EXPECT_EQ(full, (std::vector<std::string>{"PlotPointEnclosuresChanged in", "PlotPointEnclosuresChanged shape1",
                                              "PlotPointEnclosuresChanged forced"}));
    EXPECT_EQ(point("in").enclosureKeys, (std::vector<std::string>{a, b}));
    EXPECT_EQ(point("in").color, blue);       // the last ellipse's enclosed colour
    EXPECT_EQ(point("shape1").color, grey);   // listed, not recoloured, not counted
    EXPECT_EQ(point("shape1").enclosureKeys.size(), 2u);
    EXPECT_EQ(point("forced").color, green);  // forced: counted, not recoloured
    EXPECT_EQ(point("out").color, grey);      // back to the colour it was added with
    EXPECT_EQ(call(134, {S(a)}).i, 2);        // "in" and "forced"
    EXPECT_EQ(call(134, {S(b)}).i, 2);
    // The point "in" lies in two ellipses, so index 1 gives the second key, b. Index 2 past the
    // end and the unknown point "none" both give an empty string rather than failing.
    EXPECT_EQ(call(129, {S("in")}).i, 2);
    EXPECT_EQ(call(130, {S("in"), L(1)}).s, b);
    EXPECT_EQ(call(130, {S("in"), L(2)}).s, "");
    EXPECT_EQ(call(130, {S("none"), L(0)}).s, "");
    full.clear();
    call(131, {});  // nothing changed: no event
    EXPECT_TRUE(full.empty());
    call(147, {S("forced")});  // FreeEnclosedPlotPointColor: the colour stays until the next FindEnclosures
    EXPECT_EQ(point("forced").color, green);
    call(131, {});
    // Once freed, the next pass recolours "forced" like "in", with the last enclosing ellipse's
    // colour, blue.
    EXPECT_EQ(point("forced").color, blue);
}

TEST_F(GraphObjectsTest, PlotPointShapesFollowTheModuloRule) {
    call(66, {S("p"), F(0.0f), F(0.0f), L(0)});
    // Stored shapes follow the C++ remainder by 4, which keeps the sign of the input. So 6 becomes
    // 2, -3 stays -3, and -4 and -8 become 0.
    const std::pair<int32_t, int32_t> rows[] = {{6, 2}, {-4, 0}, {-3, -3}, {3, 3}, {-8, 0}};
    for (const auto& [in, stored] : rows) {
        EXPECT_TRUE(call(123, {S("p"), L(in)}).i);
        EXPECT_EQ(point("p").shape, stored) << in;
    }
    EXPECT_FALSE(call(123, {S("none"), L(1)}).i);
    EXPECT_TRUE(call(77, {S("none"), L(1)}).i);  // ActivatePlotPoint does nothing
    // With an empty key, call 88 fails before any point has been accepted and succeeds after "p"
    // has been. Its result therefore depends on state left by the earlier call.
    EXPECT_FALSE(call(88, {S("")}).i);
    EXPECT_TRUE(call(88, {S("p")}).i);
    EXPECT_TRUE(call(88, {S("")}).i);
}

TEST_F(GraphObjectsTest, SendEllipseInfoStartsWithTheEllipseBeingDrawn) {
    call(141, {F(1.0f), F(2.0f), F(3.0f), F(4.0f), F(5.0f), L(0), L(0)});
    call(140, {S("")});
    ASSERT_EQ(full.size(), 2u);
    // Both foci and the sum reappear unchanged, in the order they were passed: 1, 2, then 3, 4,
    // then 5.
    EXPECT_EQ(full[0], "EllipseInfo  0.000000 0.000000 0.000000 0.000000 0.000000");  // the reset ellipse, empty key
    EXPECT_EQ(full[1], "EllipseInfo internal_0 1.000000 2.000000 3.000000 4.000000 5.000000");
    full.clear();
    call(143, {S("new"), L(0), L(0xFF)});  // BeginEllipse
    call(140, {S("new")});
    EXPECT_EQ(full.size(), 1u);
    full.clear();
    call(151, {});  // CancelEllipseCreation
    EXPECT_EQ(full, std::vector<std::string>{"EllipseCreationCancelled new"});
    // Cancelling resets the creation state to 0 and clears the key of the ellipse being drawn.
    // That is why a second cancel finds nothing to do.
    EXPECT_EQ(ctl->ellipseCreationState, 0);
    EXPECT_EQ(ctl->creationEllipse.key, "");
    full.clear();
    call(151, {});  // nothing being drawn: nothing happens
    EXPECT_TRUE(full.empty());
}

TEST_F(GraphObjectsTest, LinesBarsAndPictures) {
    call(124, {S("l"), F(0.0f), F(0.0f), F(1.0f), F(1.0f), L(0xFF), L(7)});
    call(124, {S("l"), F(5.0f), F(5.0f), F(6.0f), F(6.0f), L(0), L(2)});  // ignored
    ASSERT_NE(ctl->graphLines.findLine("l"), nullptr);
    EXPECT_EQ(ctl->graphLines.findLine("l")->style, 0);  // 7 becomes 0
    EXPECT_EQ(ctl->graphLines.findLine("l")->segment.x2, 1.0f);
    // All four coordinates are replaced; y1 now reads 3 instead of 0.
    call(79, {S("l"), F(2.0f), F(3.0f), F(4.0f), F(5.0f)});
    EXPECT_EQ(ctl->graphLines.findLine("l")->segment.y1, 3.0f);
    EXPECT_TRUE(call(128, {S("l"), L(1)}).i);
    EXPECT_FALSE(call(127, {S("none"), L(2)}).i);

    EXPECT_TRUE(call(159, {S("b2"), S("two"), F(1.0f), F(0.5f), F(2.0f), L(0)}).i);
    EXPECT_TRUE(call(159, {S("b1"), S("one"), F(1.0f), F(0.5f), F(1.0f), L(0)}).i);
    EXPECT_FALSE(call(159, {S("b1"), S("dup"), F(1.0f), F(0.5f), F(3.0f), L(0)}).i);
    // b1 was added second yet comes first, so bars are kept sorted rather than in insertion order.
    // The refused duplicate b1 does not replace the first one.
    EXPECT_EQ(ctl->barGraphs.bars().front().key, "b1");  // in order of x
    EXPECT_TRUE(call(167, {S("b1"), L(7)}).i);
    // The flag 7 is stored as 1; a later call 166 sets it back to 0.
    EXPECT_EQ(ctl->barGraphs.findBar("b1")->highlighted, 1);
    call(166, {});
    EXPECT_EQ(ctl->barGraphs.findBar("b1")->highlighted, 0);

    // Indexes 2 and -1 are refused and 1 is accepted. A further call with the same key "x" then
    // fails even with index 0.
    EXPECT_FALSE(call(85, {S("x"), L(2), F(0.0f), F(0.0f)}).i);
    EXPECT_FALSE(call(85, {S("x"), L(-1), F(0.0f), F(0.0f)}).i);
    EXPECT_TRUE(call(85, {S("x"), L(1), F(0.0f), F(0.0f)}).i);
    EXPECT_FALSE(call(85, {S("x"), L(0), F(0.0f), F(0.0f)}).i);
    ctl->bitmaps.append("x", 0, 1.0f, 1.0f);  // a second entry with the key
    // Every entry with key "x" is hidden, the appended second one included.
    call(89, {S("x"), L(0)});
    for (const auto& b : ctl->bitmaps.bitmaps()) EXPECT_FALSE(b.visible);
    // Only one of the two "x" entries is removed, the one added by the method call. The entry left
    // is the appended one with picture index 0.
    EXPECT_TRUE(call(86, {S("x")}).i);
    ASSERT_EQ(ctl->bitmaps.bitmaps().size(), 1u);
    EXPECT_EQ(ctl->bitmaps.bitmaps().front().pictureIndex, 0);
}

}  // namespace
}  // namespace gtest_graph
