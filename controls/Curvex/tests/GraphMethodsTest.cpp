// The graph control's methods on graphs, scales and the view, called by
// dispatch id as hosts call them.
#include "controls/Curvex/tests/GraphFixture.h"
#include "controls/framework/Handles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gtest_graph {
namespace {

using kvctl::InvokeKind;

// Adds two helpers to the GraphCtlTest fixture: one invokes methods by dispatch id and one reads a
// graph's values.
class GraphMethodsTest : public GraphCtlTest {
protected:
    // Invokes the method as InvokeKind::Method and compares the HRESULT with expect, which is S_OK
    // by default. On a mismatch it prints the id and the control's error text. The output Variant
    // is returned either way, so a test can go on after a failure.
    Variant call(int id, kvctl::Args args, kvctl::HRESULT expect = kvctl::S_OK) {
        Variant out;
        std::string error;
        EXPECT_EQ(ctl->invoke(id, InvokeKind::Method, args, &out, &error), expect) << id << ": " << error;
        return out;
    }
    // Dereferences graphData's result without a check, so only pass keys of graphs that exist.
    std::vector<float> values(const std::string& key) { return ctl->graphData(key)->values(); }
};

TEST_F(GraphMethodsTest, MethodIdsFollowTheirPositions) {
    const std::pair<int, const char*> rows[] = {
        {50, "AddDataPoint"},         {51, "RedrawAll"},          {52, "SetBackColor"},          {53, "SetForeColor"},
        {54, "RemoveGraph"},          {55, "SetAmpX"},            {56, "SetScrollX"},            {57, "SetAmpY"},
        {58, "SetScrollY"},           {59, "AppendDataPoint"},    {60, "ShowHTicks"},            {61, "ShowVTicks"},
        {62, "AddHLabel"},            {63, "ShowHLabels"},        {64, "RemoveAllGraphs"},       {65, "AddGraph"},
        {69, "ForceXAxisMin"},        {70, "FreeXAxisMin"},       {76, "FreeYAxisMax"},          {81, "ForceMaxZoomXRange"},
        {82, "FreeMaxZoomXRange"},    {83, "SetGraphVisible"},    {84, "SetHighlightedGraph"},   {87, "PrintTo"},
        {93, "ReloadGraph"},          {95, "RemoveAllHLabels"},   {96, "SetGraphScaleKey"},      {97, "SetGraphDataThreshold"},
        {98, "ShowGraphDataThreshold"}, {99, "SetGraphPointSaturated"}, {100, "GetGraphSize"},   {101, "AddInterpolatedPoints"},
        {102, "ZoomTo"},              {103, "SetGraphHighlighted"}, {104, "ForceScaleXAxisMax"}, {105, "FreeScaleXAxisMax"},
        {106, "ForceScaleXAxisMin"},  {107, "FreeScaleXAxisMin"}, {108, "ClearDataScaleInfo"},   {109, "ForceScaleYAxisMax"},
        {110, "ForceScaleYAxisMin"},  {111, "FreeScaleYAxisMax"}, {112, "FreeScaleYAxisMin"},    {113, "GetScaleMinDisplayedY"},
        {114, "GetScaleMaxDisplayedY"}, {115, "GetScaleMaxDisplayedX"}, {116, "GetScaleMinDisplayedX"}, {117, "ForceRedraw"},
        {118, "TransformDataY"},      {119, "TransformDataX"},    {120, "SetGraphBase"},         {121, "SetGraphScaleX"},
        {122, "SetGraphStyle"},       {135, "GetScaleMinDisplayableY"}, {138, "GetScaleMaxDisplayableX"},
        {148, "SetGraphThickness"},   {149, "SetMinThreshold"},   {150, "SetMaxThreshold"},      {152, "SetScaleThreshold"},
        {153, "GetScaleThreshold"},   {154, "SetGraphToolTip"},   {155, "ClearScaleXAxisDrawMax"}, {158, "ClearScaleYAxisDrawMin"},
        {163, "RemoveAllGraphHighlights"}, {170, "GetVirtualWidth"}, {171, "GetVirtualHeight"},  {172, "GraphDataPtr"},
    };
    const auto& t = CCurvexGraphCtrl::table();
    for (const auto& [id, name] : rows) {
        ASSERT_NE(t.find(id), nullptr) << id;
        EXPECT_EQ(t.find(id)->name, name) << id;
    }
    // Counts every member in the table, not only the rows above, so adding or removing any member
    // changes this number.
    EXPECT_EQ(t.members().size(), 182u);
    EXPECT_EQ(t.idOf("TransFormDataX"), 119);  // the type library's spelling
}

TEST_F(GraphMethodsTest, AddGraphRefusesADuplicateAndTakesThePrimaryScaleKey) {
    ctl->primaryScaleKey = "A";
    // The third argument, 3, is what GetGraphSize (100) reports for g further down.
    EXPECT_TRUE(call(65, {S("g"), L(0x0000FF), L(3), F(1.0f), F(2.0f), L(0)}).i);
    curvex::Graph* g = ctl->graphList.findGraph("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->assignedScaleKey, "A");  // multiAxis is off
    EXPECT_EQ(g->scaleKey, "A");
    EXPECT_EQ(call(100, {S("g")}).i, 3);
    // Changing the primary key before the duplicate add shows that a refused AddGraph leaves the
    // first graph's scale keys, colour and size as they were.
    ctl->primaryScaleKey = "B";
    EXPECT_FALSE(call(65, {S("g"), L(0x00FF00), L(7), F(0.0f), F(1.0f), L(0)}).i);
    EXPECT_EQ(ctl->graphList.graphCount(), 1);
    EXPECT_EQ(g->assignedScaleKey, "A");
    EXPECT_EQ(g->scaleKey, "A");
    EXPECT_EQ(ctl->graphColor("g"), 0x0000FFu);
    EXPECT_EQ(call(100, {S("g")}).i, 3);
    // An unknown key gives size 0 with S_OK rather than an error.
    EXPECT_EQ(call(100, {S("none")}).i, 0);
}

TEST_F(GraphMethodsTest, AddInterpolatedPointsFillsStraightLinesToTheAnchors) {
    addGraph("g", 0, {0, 0, 4, 0, 0, 0, 0, 0, 16, 0});
    // The arguments are key, x, value, left anchor and right anchor. v[x] is written first, then
    // the points between each anchor and x are filled in a straight line.
    EXPECT_TRUE(call(101, {S("g"), L(5), F(10.0f), L(2), L(8)}).i);
    // v[2] = 4, v[8] = 16: left slope (10 - 4) / 3 = 2, right slope (16 - 10) / 3 = 2.
    EXPECT_EQ(values("g"), (std::vector<float>{0, 0, 4, 6, 8, 10, 12, 14, 16, 0}));

    // Anchors next to x: only v[5] changes, the anchors are not examined.
    addGraph("h", 0, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(call(101, {S("h"), L(5), F(-1.0f), L(4), L(6)}).i);
    EXPECT_EQ(values("h"), (std::vector<float>{1, 2, 3, 4, 5, -1, 7, 8}));
    // A left anchor outside the values raises the error after v[5] is written.
    call(101, {S("h"), L(5), F(9.0f), L(-3), L(6)}, kvctl::E_INVALIDARG);
    // The failed call kept v[5] = 9, so the write is not undone when the anchor check fails.
    EXPECT_EQ(values("h"), (std::vector<float>{1, 2, 3, 4, 5, 9, 7, 8}));
    // x = 8 is one past the last of the 8 values.
    call(101, {S("h"), L(8), F(9.0f), L(7), L(9)}, kvctl::E_INVALIDARG);  // x outside
    // A missing graph is reported through the false result, not through the HRESULT.
    EXPECT_FALSE(call(101, {S("none"), L(1), F(1.0f), L(0), L(2)}).i);
}

TEST_F(GraphMethodsTest, DataPointsAndSaturationFlags) {
    addGraph("g", 0, {1, 2});
    // AddDataPoint overwrites an existing index: v[1] becomes 7.
    EXPECT_TRUE(call(50, {S("g"), L(1), F(7.0f)}).i);
    call(50, {S("g"), L(2), F(7.0f)}, kvctl::E_INVALIDARG);  // never grows
    // AppendDataPoint is the only call here that grows the values, to {1, 7, 3}.
    EXPECT_TRUE(call(59, {S("g"), F(3.0f)}).i);
    EXPECT_EQ(values("g"), (std::vector<float>{1, 7, 3}));
    // The flags are emptied first, so the next check shows that SetGraphPointSaturated grows them
    // to cover index 2 and stores 1 for the value 5.
    ctl->graphList.findGraph("g")->well.saturated.clear();
    call(99, {S("g"), L(2), L(5)});
    EXPECT_EQ(ctl->graphList.findGraph("g")->well.saturated, (std::vector<uint8_t>{0, 0, 1}));
    // Index 3 is past the three values, so the call fails.
    call(99, {S("g"), L(3), L(1)}, kvctl::E_INVALIDARG);
    EXPECT_FALSE(call(59, {S("none"), F(3.0f)}).i);
    EXPECT_FALSE(call(50, {S("none"), L(0), F(3.0f)}).i);
}

TEST_F(GraphMethodsTest, ScaleInfoIsForcedFreedAndCleared) {
    // Forcing creates the record for S; freeing it clears the flag but keeps xMin = 1.
    call(106, {S("S"), F(1.0f)});  // ForceScaleXAxisMin
    call(107, {S("S")});           // FreeScaleXAxisMin
    ASSERT_EQ(ctl->dataScaleInfo.size(), 1u);
    EXPECT_EQ(ctl->dataScaleInfo[0].key, "S");
    EXPECT_FALSE(ctl->dataScaleInfo[0].xMinForced);
    EXPECT_EQ(ctl->dataScaleInfo[0].xMin, 1.0f);
    call(111, {S("T")});  // a Free never creates a record
    EXPECT_EQ(ctl->dataScaleInfo.size(), 1u);
    // A Force on T does create a record, appended after S at index 1.
    call(109, {S("T"), F(5.0f)});
    call(152, {S("S"), F(0.5f)});
    // The threshold written by SetScaleThreshold (152) comes back from GetScaleThreshold (153) as
    // a double.
    EXPECT_EQ(call(153, {S("S")}).d, 0.5);
    ASSERT_EQ(ctl->dataScaleInfo.size(), 2u);
    EXPECT_TRUE(ctl->dataScaleInfo[1].yMaxForced);
    EXPECT_EQ(ctl->dataScaleInfo[1].yMax, 5.0f);
    call(108, {S("S")});  // ClearDataScaleInfo
    // Removing S shifts T's record down to index 0.
    ASSERT_EQ(ctl->dataScaleInfo.size(), 1u);
    EXPECT_EQ(ctl->dataScaleInfo[0].key, "T");
    // A key with no record reads back as 0.
    EXPECT_EQ(call(153, {S("S")}).d, 0.0);
    // Draw limits: a write sets the flag, a Clear clears it and keeps the value.
    ASSERT_EQ(ctl->invoke(173, InvokeKind::PropPut, {S("T"), F(9.0f)}), kvctl::S_OK);  // scaleXAxisDrawMax
    // ClearScaleXAxisDrawMax.
    call(155, {S("T")});
    EXPECT_FALSE(ctl->dataScaleInfo[0].xDrawMaxSet);
    EXPECT_EQ(ctl->dataScaleInfo[0].xDrawMax, 9.0f);
    // Global forcing.
    call(69, {F(-2.0f)});
    EXPECT_TRUE(ctl->forcedXMin.on);
    EXPECT_EQ(ctl->forcedXMin.v, -2.0f);
    call(70, {});
    EXPECT_FALSE(ctl->forcedXMin.on);
    EXPECT_EQ(ctl->forcedXMin.v, -2.0f);
}

TEST_F(GraphMethodsTest, HighlightedGraphTransformsAndView) {
    addGraph("g", 0, {1, 2, 3});
    EXPECT_FALSE(call(84, {S("")}).i);  // nothing highlighted
    EXPECT_TRUE(call(84, {S("g")}).i);
    EXPECT_FALSE(call(84, {S("g")}).i);  // unchanged
    EXPECT_TRUE(call(84, {S("")}).i);    // clears it
    EXPECT_EQ(ctl->highlightedGraphKey, "");

    // With no scales yet, TransformDataX returns 0 even for equal keys, while TransformDataY below
    // returns its input.
    EXPECT_EQ(call(119, {S("A"), S("A"), F(3.0f)}).d, 0.0);
    EXPECT_EQ(call(118, {S("A"), S("B"), F(3.0f)}).d, 3.0);  // no scales yet: unchanged

    ctl->ampX = 4;
    // SetAmpX returns true even when the value already equals ampX.
    EXPECT_TRUE(call(55, {L(4)}).i);
    EXPECT_TRUE(call(55, {L(6)}).i);
    EXPECT_EQ(ctl->ampX, 6);
    call(102, {F(1.0f), F(9.0f), F(5.0f), F(2.0f)});  // left, top, right, bottom
    // ZoomTo only records a pending zoom. Its y range runs from bottom to top, so yFrom is 2 and
    // yTo is 9.
    EXPECT_TRUE(ctl->pendingZoom.on);
    EXPECT_EQ(ctl->pendingZoom.xFrom, 1.0f);
    EXPECT_EQ(ctl->pendingZoom.xTo, 5.0f);
    EXPECT_EQ(ctl->pendingZoom.yFrom, 2.0f);
    EXPECT_EQ(ctl->pendingZoom.yTo, 9.0f);
    call(62, {S("a"), L(1)});
    call(62, {S("a"), L(1)});
    // Two identical labels are both kept, so AddHLabel does not merge duplicates.
    EXPECT_EQ(ctl->hLabels.labels().size(), 2u);
    call(95, {});
    EXPECT_TRUE(ctl->hLabels.labels().empty());
}

TEST_F(GraphMethodsTest, TransformDataYMapsBetweenDisplayedRanges) {
    // The first paint builds the scales. The test then sets keys and displayed ranges on them
    // directly and adds scale B by resizing the array.
    ctl->multiAxis();
    addGraph("g", 0, {1, 2, 3});
    paint(*ctl);
    ASSERT_GE(ctl->scaleArray.count(), 1);
    curvex::Scale& s = ctl->scaleArray.at(0);
    s.key = "A";
    s.minDisplayedY = 0.0f;
    s.maxDisplayedY = 10.0f;
    ctl->scaleArray.resize(2);
    curvex::Scale& t = ctl->scaleArray.at(1);
    t.key = "B";
    t.minDisplayedY = 100.0f;
    t.maxDisplayedY = 200.0f;
    // (2.5 - 0) / 10 x (200 - 100) + 100 = 125.
    EXPECT_EQ(call(118, {S("A"), S("B"), F(2.5f)}).d, 125.0);
    // GetScaleMinDisplayedY reads B's minDisplayedY.
    EXPECT_EQ(call(113, {S("B")}).d, 100.0);
    // An unknown key C gives 0.
    EXPECT_EQ(call(114, {S("C")}).d, 0.0);
}

TEST_F(GraphMethodsTest, PrintToByHandleLeavesTheScreenPictureAsItWas) {
    addGraph("g", 0x0000FF, {1, 2, 4, 8, 16});
    // The screen picture before printing, for the comparison at the end.
    const QImage before = paint(*ctl);
    QImage printed(800, 600, QImage::Format_RGB32);
    printed.fill(Qt::white);
    {
        // The painter lives only inside this block, so its painting has ended before the image is
        // scanned.
        QPainter p(&printed);
        kvctl::ScopedHandle h(&p, kvctl::kPainterHandle);
        // The first argument is the handle's value cast to int32_t, followed by the target
        // rectangle 0, 0, 800, 600.
        call(87, {L(int32_t(h.get())), L(0), L(0), L(800), L(600)});
    }
    EXPECT_TRUE(ctl->drawOffscreen);
    bool red = false;
    for (int y = 0; y < printed.height() && !red; ++y)
        for (int x = 0; x < printed.width() && !red; ++x) red = printed.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red);  // the curve's colour reached the host's painter
    // Printing leaves the on-screen picture unchanged.
    EXPECT_EQ(paint(*ctl), before);
}

TEST_F(GraphMethodsTest, ZoomToShowsAtTheNextPaintWithTheFourPositionEvents) {
    addGraph("g", 0x0000FF, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512});
    paint(*ctl);
    // Drops the events from the first paint, so only the zoom's events are compared.
    events.clear();
    // The arguments are left 3, top 100, right 6 and bottom 10.
    call(102, {F(3.0f), F(100.0f), F(6.0f), F(10.0f)});
    EXPECT_TRUE(events.empty());  // nothing until the paint
    paint(*ctl);
    std::vector<std::string> names;
    // Keeps each event's name, the text before its first space.
    for (const auto& e : events) names.push_back(e.substr(0, e.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"AmpXChanged", "AmpYChanged", "ScrollXChanged", "ScrollYChanged"}));
    EXPECT_FALSE(ctl->pendingZoom.on);
    // The displayed range only approximates the request, so 0.2 is allowed on each side.
    EXPECT_NEAR(primary().minDisplayedX, 3.0f, 0.2f);
    EXPECT_NEAR(primary().maxDisplayedX, 6.0f, 0.2f);
}

}  // namespace
}  // namespace gtest_graph
