/*
 * Tests the graph control through its dispatch interface by numeric id: default values, refused
 * writes, which writes set the modified flag, threshold spacing, keyed per-bar, per-point,
 * per-graph and per-scale properties, scale re-pointing, persistence, scrolling and the event
 * table. Each test goes through the fixture's put and get, which invoke by id with PropPut or
 * PropGet; get also expects S_OK. Tests that read displayed ranges or scrollability call paint
 * first, because the checked values come only after a draw. The enum below must match the
 * control's dispatch numbering, which several tests check directly.
 */
#include "GraphFixture.h"

#include "controls/framework/Handles.h"
#include "testkit/HexFixture.h"

#include <QPushButton>

#include <cmath>
#include <limits>

using namespace gtest_graph;
using kvctl::InvokeKind;

namespace {
// Dispatch ids of the properties.
enum Id {
    // Ids count up from 1 without gaps, so YDataLogBase is 49, as checked against the table's idOf
    // below.
    axisLabelSize = 1, fontSize, showXThresholds, ShowHighlights, KLUDGEshowXAsTime, KLUDGEshowYAsTime,
    supressOutput, ellipses, currentCycle, currentThreshold, PlotPointPad, showGraphLine, showXAxis, showYAxis,
    showThreshold, showCycle, showMeltingCurveIntensity, showMeltingCurveDerivative, dragRectZoomable,
    maxDisplayedX, minDisplayedX, maxDisplayedY, minDisplayedY, yAxisLabel, xAxisLabel, leftThreshold,
    rightThreshold, multiAxis, primaryScaleKey, secondaryScaleKey, xAxis2Label, yAxis2Label, precisionDigitsY,
    precisionDigitsX, xAxisLabelColor, xAxis2LabelColor, yAxisLabelColor, yAxis2LabelColor, showXAxis2,
    showYAxis2, ShowSaturationMarkers, minDistBetweenXThresholds, lineThickness, clipCycles, doCycleClipping,
    barGraphLabelAngle, minBarGraphPixelDist, YDataIsLog, YDataLogBase,
    // Numbering jumps to 172 here, which makes scaleXAxisDrawMax 173 and so on up to
    // PlotPointYError 181 and IsXScrollable 182.
    GraphDataPtr = 172, scaleXAxisDrawMax, scaleXAxisDrawMin, scaleYAxisDrawMax, scaleYAxisDrawMin,
    BarGraphWidthUnits, GraphColor, BarGraphError, PlotPointXError, PlotPointYError, IsXScrollable,
};

// A get's value as a double (numbers), 0/1 (BOOLs) or the text.
std::string shown(const Variant& v) {
    // Strings are quoted so that an empty label reads as two quote marks and is not mistaken for
    // the number "0".
    if (v.vt == kvctl::VT_BSTR) return "\"" + v.s + "\"";
    // Any nonzero integer field counts as TRUE, which matches a BOOL being kept as 0 or 1.
    if (v.vt == kvctl::VT_BOOL) return v.i ? "TRUE" : "FALSE";
    // Single and double floats both go through %g with six significant digits, so a stored 0.15f,
    // whose double value has trailing digits past six, still prints as "0.15".
    if (v.vt == kvctl::VT_R4 || v.vt == kvctl::VT_R8) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v.d);
        return b;
    }
    // Every other type, such as a colour or a precision count, prints from the integer field, e.g.
    // L(255) gives "255".
    return std::to_string(v.i);
}
}  // namespace

TEST_F(GraphCtlTest, NewControlHasTheDefaultsOfEveryPlainProperty) {
    const std::vector<std::pair<int, std::string>> cases = {
        {axisLabelSize, "0.25"}, {fontSize, "0.15"}, {showXThresholds, "FALSE"}, {ShowHighlights, "TRUE"},
        {KLUDGEshowXAsTime, "FALSE"}, {KLUDGEshowYAsTime, "FALSE"}, {supressOutput, "FALSE"}, {ellipses, "FALSE"},
        {currentCycle, "-1"}, {currentThreshold, "-1"}, {PlotPointPad, "0"}, {showGraphLine, "FALSE"},
        {showXAxis, "TRUE"}, {showYAxis, "TRUE"}, {showThreshold, "FALSE"}, {showCycle, "FALSE"},
        {showMeltingCurveIntensity, "TRUE"}, {showMeltingCurveDerivative, "TRUE"}, {dragRectZoomable, "TRUE"},
        {maxDisplayedX, "0"}, {minDisplayedX, "0"}, {maxDisplayedY, "0"}, {minDisplayedY, "0"},
        {yAxisLabel, "\"\""}, {xAxisLabel, "\"\""}, {leftThreshold, "-1"}, {rightThreshold, "-1"},
        {multiAxis, "FALSE"}, {primaryScaleKey, "\"\""}, {secondaryScaleKey, "\"\""}, {xAxis2Label, "\"\""},
        {yAxis2Label, "\"\""}, {precisionDigitsY, "3"}, {precisionDigitsX, "3"}, {xAxisLabelColor, "0"},
        {xAxis2LabelColor, "0"}, {yAxisLabelColor, "0"}, {yAxis2LabelColor, "0"}, {showXAxis2, "TRUE"},
        {showYAxis2, "TRUE"}, {ShowSaturationMarkers, "FALSE"}, {minDistBetweenXThresholds, "0"},
        {lineThickness, "1"}, {clipCycles, "1"}, {doCycleClipping, "FALSE"}, {barGraphLabelAngle, "0"},
        {minBarGraphPixelDist, "0"}, {YDataIsLog, "FALSE"}, {YDataLogBase, "0"}, {IsXScrollable, "FALSE"},
    };
    // The streamed id names the failing property, since one loop checks every default.
    for (const auto& [id, want] : cases) EXPECT_EQ(shown(get(id)), want) << "property " << id;
    // The table holds 182 members, more than this enum names, and idOf maps names to the same
    // numbers as the enum.
    EXPECT_EQ(CCurvexGraphCtrl::table().members().size(), 182u);
    EXPECT_EQ(CCurvexGraphCtrl::table().idOf("IsXScrollable"), 182);
    EXPECT_EQ(CCurvexGraphCtrl::table().idOf("PlotPointYError"), 181);
    EXPECT_EQ(CCurvexGraphCtrl::table().idOf("YDataLogBase"), 49);
    // Reading every property must leave the modified flag clear.
    EXPECT_FALSE(ctl->modified());
}

// The displayed-range properties are get-only; a write of 5.0 is refused and the stored value
// stays 0.
TEST_F(GraphCtlTest, ReadOnlyPropertiesRefuseWrites) {
    for (int id : {maxDisplayedX, minDisplayedX, maxDisplayedY, minDisplayedY})
        EXPECT_EQ(put(id, {F(5.0f)}), kvctl::CTL_E_SETNOTSUPPORTED) << id;
    EXPECT_EQ(put(IsXScrollable, {B(true)}), kvctl::CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(shown(get(maxDisplayedX)), "0");
}

// A type-library name such as GetIsXScrollable resolves to the same id as the table's own name,
// and adds no member of its own.
TEST_F(GraphCtlTest, TypeLibraryNamesReachTheSameIds) {
    // 182 is GetIsXScrollable in the type library, 119 TransFormDataX; the
    // table keeps its own names and its 182 members.
    const kvctl::DispatchTable& t = CCurvexGraphCtrl::table();
    EXPECT_EQ(t.idOf("GetIsXScrollable"), 182);
    EXPECT_EQ(t.idOf("TransFormDataX"), 119);
    EXPECT_EQ(t.members().size(), 182u);
    EXPECT_EQ(t.find(182)->name, "IsXScrollable");
    Variant v = B(true);
    // v is preset to TRUE so the FALSE read back proves the get overwrote it.
    ASSERT_EQ(ctl->invoke("GetIsXScrollable", kvctl::InvokeKind::PropGet, {}, &v), kvctl::S_OK);
    EXPECT_EQ(shown(v), "FALSE");
    EXPECT_EQ(ctl->invoke("GetIsXScrollable", kvctl::InvokeKind::PropPut, {B(true)}), kvctl::CTL_E_SETNOTSUPPORTED);
    // Preset to 1.0 so the "0" result can only have come from the method call.
    v = F(1.0f);
    ASSERT_EQ(ctl->invoke("TransFormDataX", kvctl::InvokeKind::Method, {S("A"), S("B"), F(3.0f)}, &v), kvctl::S_OK);
    EXPECT_EQ(shown(v), "0");
}

// Only some writes set the modified flag: currentThreshold, PlotPointPad, showXAxis, showXAxis2,
// barGraphLabelAngle and YDataLogBase leave it clear.
TEST_F(GraphCtlTest, WritesMarkTheControlModifiedByKind) {
    // {id, value, marks modified}
    struct Case {
        int id;
        Variant v;
        bool modified;
    };
    const std::vector<Case> cases = {
        {axisLabelSize, F(0.5f), true},   {supressOutput, B(true), true},  {currentCycle, F(3.0f), true},
        {currentThreshold, F(2.0f), false}, {PlotPointPad, F(0.1f), false}, {showXAxis, B(false), false},
        {yAxisLabel, S("Rn"), true},      {leftThreshold, F(-5.0f), true}, {multiAxis, B(true), true},
        {precisionDigitsX, L(1), true},   {xAxisLabelColor, L(255), true}, {showXAxis2, B(false), false},
        {minDistBetweenXThresholds, F(1.0f), true}, {lineThickness, L(2), true}, {clipCycles, F(2.0f), true},
        {barGraphLabelAngle, F(45.0f), false}, {YDataLogBase, F(10.0f), false},
    };
    for (const Case& c : cases) {
        // The flag is cleared before each case, so each expectation covers that one write alone.
        ctl->setModifiedFlag(false);
        ASSERT_EQ(put(c.id, {c.v}), kvctl::S_OK) << c.id;
        EXPECT_EQ(ctl->modified(), c.modified) << c.id;
        // Round trip through shown, so F(0.5f) must read back as "0.5" and L(255) as "255".
        EXPECT_EQ(shown(get(c.id)), shown(c.v)) << c.id;
    }
    // A BOOL is kept as 0 or 1; the keyed width flag marks modified even for a missing bar.
    ASSERT_EQ(put(ellipses, {L(7)}), kvctl::S_OK);
    EXPECT_TRUE(ctl->ellipses);
    ctl->setModifiedFlag(false);
    // "none" names no bar, yet the write still returns S_OK and marks the control modified.
    EXPECT_EQ(put(BarGraphWidthUnits, {S("none"), L(1)}), kvctl::S_OK);
    EXPECT_TRUE(ctl->modified());
}

// Both thresholds start at -1, and a write that would bring them closer than the minimum distance
// is moved to exactly that distance.
TEST_F(GraphCtlTest, XThresholdsKeepTheirMinimumDistance) {
    ASSERT_EQ(put(minDistBetweenXThresholds, {F(5.0f)}), kvctl::S_OK);
    ASSERT_EQ(put(rightThreshold, {F(12.0f)}), kvctl::S_OK);  // 12 >= -1 + 5: kept
    // The left threshold may not pass the right one less the distance: 12 - 5 = 7, so 10 becomes
    // 7.
    ASSERT_EQ(put(leftThreshold, {F(10.0f)}), kvctl::S_OK);   // 10 > 12 - 5: 7
    EXPECT_EQ(get(leftThreshold).d, 7.0);
    // The right threshold must stay at least left plus distance: 7 + 5 = 12, so 8 is raised to 12.
    ASSERT_EQ(put(rightThreshold, {F(8.0f)}), kvctl::S_OK);   // 8 < 7 + 5: 12
    EXPECT_EQ(get(rightThreshold).d, 12.0);
    ASSERT_EQ(put(leftThreshold, {F(7.0f)}), kvctl::S_OK);    // equal to the difference: kept
    EXPECT_EQ(get(leftThreshold).d, 7.0);
    // NaN is accepted and stored as is rather than refused or clamped.
    ASSERT_EQ(put(leftThreshold, {F(std::numeric_limits<float>::quiet_NaN())}), kvctl::S_OK);
    EXPECT_TRUE(std::isnan(ctl->leftThreshold()));
    // None of these threshold writes fire an event.
    EXPECT_TRUE(events.empty());
}

// GraphDataPtr hands out a nonzero handle that graphValues turns back into the same ValueArray the
// control holds for the graph.
TEST_F(GraphCtlTest, GraphDataPtrAnswersTheGraphsOwnValues) {
    addGraph("A", 0x0000FF, {1, 2, 3});
    const int32_t h = get(GraphDataPtr, {S("A")}).i;
    ASSERT_NE(h, 0);
    curvex::ValueArray* values = curvex::graphValues(uint32_t(h));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values, ctl->graphData("A"));
    EXPECT_EQ(values->values(), (std::vector<float>{1, 2, 3}));
    // The host writes reads through the typed accessor.
    (*ctl->graphData("A"))[1] = 9.0f;
    EXPECT_EQ(ctl->graphList.findGraph("A")->well.reads[1], 9.0f);
    // The put returns S_OK but leaves the handle as it was.
    EXPECT_EQ(put(GraphDataPtr, {S("A"), L(0)}), kvctl::S_OK);
    EXPECT_EQ(get(GraphDataPtr, {S("A")}).i, h);
    // Keys are case sensitive: "a" finds no graph and reads 0.
    EXPECT_EQ(get(GraphDataPtr, {S("a")}).i, 0);
    EXPECT_EQ(ctl->graphData("B"), nullptr);
}

TEST_F(GraphCtlTest, KeyedPropertiesOfBarsPointsGraphsAndScales) {
    curvex::BarGraph bar;
    bar.key = "b1";
    bar.x = 1;
    bar.width = 10;
    ctl->barGraphs.addBar(bar);
    ctl->plotPoints.addPlotPoint("p", 1, 2, 0);
    addGraph("g", 0x00FF00, {1, 2});
    // The width flag: 0 or 1 stored, always read as 0.
    EXPECT_EQ(put(BarGraphWidthUnits, {S("b1"), L(1)}), kvctl::S_OK);
    EXPECT_EQ(ctl->barGraphs.findBar("b1")->widthUnits, 1);
    EXPECT_EQ(get(BarGraphWidthUnits, {S("b1")}).i, 0);
    EXPECT_EQ(put(BarGraphWidthUnits, {S("b1"), L(5)}), kvctl::S_OK);
    EXPECT_EQ(ctl->barGraphs.findBar("b1")->widthUnits, 1);
    // The bar's error is kept as its absolute value.
    EXPECT_EQ(put(BarGraphError, {S("b1"), F(-2.5f)}), kvctl::S_OK);
    EXPECT_EQ(get(BarGraphError, {S("b1")}).d, 2.5);
    EXPECT_EQ(get(BarGraphError, {S("x")}).d, 0.0);
    // X then Y error: both readable, only the Y bar shown.
    EXPECT_EQ(put(PlotPointXError, {S("p"), F(0.5f)}), kvctl::S_OK);
    EXPECT_EQ(put(PlotPointYError, {S("p"), F(0.25f)}), kvctl::S_OK);
    EXPECT_EQ(get(PlotPointXError, {S("p")}).d, 0.5);
    EXPECT_EQ(get(PlotPointYError, {S("p")}).d, 0.25);
    EXPECT_FALSE(ctl->plotPoints.findPlotPoint("p")->xErrorShown);
    EXPECT_TRUE(ctl->plotPoints.findPlotPoint("p")->yErrorShown);
    EXPECT_EQ(put(PlotPointYError, {S("q"), F(1.0f)}), kvctl::S_OK);
    // Graph colour.
    EXPECT_EQ(get(GraphColor, {S("g")}).i, 0x00FF00);
    EXPECT_EQ(put(GraphColor, {S("g"), L(0x123456)}), kvctl::S_OK);
    EXPECT_EQ(get(GraphColor, {S("g")}).i, 0x123456);
    EXPECT_EQ(get(GraphColor, {S("h")}).i, 0);
    // Draw limits: 0.0 when missing; a write makes the record.
    EXPECT_EQ(get(scaleYAxisDrawMin, {S("k")}).d, 0.0);
    EXPECT_EQ(put(scaleYAxisDrawMin, {S("k"), F(-3.0f)}), kvctl::S_OK);
    EXPECT_EQ(put(scaleXAxisDrawMax, {S("k"), F(40.0f)}), kvctl::S_OK);
    ASSERT_EQ(ctl->dataScaleInfo.size(), 1u);
    EXPECT_TRUE(ctl->dataScaleInfo[0].yDrawMinSet);
    EXPECT_TRUE(ctl->dataScaleInfo[0].xDrawMaxSet);
    EXPECT_FALSE(ctl->dataScaleInfo[0].xDrawMinSet);
    EXPECT_EQ(get(scaleYAxisDrawMin, {S("k")}).d, -3.0);
    EXPECT_EQ(get(scaleXAxisDrawMax, {S("k")}).d, 40.0);
}

// While multiAxis is on, each graph keeps its own scale key; turning it off re-points every graph
// at the current primary key.
TEST_F(GraphCtlTest, MultiAxisRepointsEveryGraph) {
    addGraph("g1", 0, {1, 2});
    addGraph("g2", 0, {1, 2});
    ctl->graphList.setGraphScaleKey("g1", "A", false);
    ctl->graphList.setGraphScaleKey("g2", "C", false);
    ASSERT_EQ(put(multiAxis, {B(true)}), kvctl::S_OK);
    EXPECT_EQ(ctl->graphList.findGraph("g1")->scaleKey, "A");
    EXPECT_EQ(ctl->graphList.findGraph("g2")->scaleKey, "C");
    ASSERT_EQ(put(primaryScaleKey, {S("B")}), kvctl::S_OK);
    // Changing primaryScaleKey alone re-points nothing; only the multiAxis write does.
    EXPECT_EQ(ctl->graphList.findGraph("g1")->scaleKey, "A");  // not re-pointed by the key alone
    ASSERT_EQ(put(multiAxis, {B(false)}), kvctl::S_OK);
    EXPECT_EQ(ctl->graphList.findGraph("g1")->scaleKey, "B");
    EXPECT_EQ(ctl->graphList.findGraph("g2")->scaleKey, "B");
}

TEST_F(GraphCtlTest, LineThicknessReachesEveryGraph) {
    addGraph("g1", 0, {1, 2});
    addGraph("g2", 0, {1, 2});
    ASSERT_EQ(put(lineThickness, {L(3)}), kvctl::S_OK);
    // One write of lineThickness is copied into each existing graph's thickness.
    for (const auto& g : ctl->graphList.graphs()) EXPECT_EQ(g.thickness, 3);
}

// The saved stream holds only version, extent and stock mask, as little-endian 32-bit words (10583
// is 0x2957, so bytes 57 29 00 00); every custom property set before saving comes back at its
// default, while the extent survives.
TEST_F(GraphCtlTest, OnlyTheVersionIsSavedAndReloadGivesDefaults) {
    ctl->setExtent(10583, 7938);
    ASSERT_EQ(put(axisLabelSize, {F(1.0f)}), kvctl::S_OK);
    ASSERT_EQ(put(xAxisLabel, {S("Cycle")}), kvctl::S_OK);
    ASSERT_EQ(put(precisionDigitsX, {L(1)}), kvctl::S_OK);
    std::string out;
    ASSERT_TRUE(ctl->saveStream(out));
    EXPECT_EQ(kvtest::hexDump(out), kvtest::hexDump(kvtest::hexBytes("00 00 01 00"    // version 1.0
                                                                       "57 29 00 00"    // extent width 10583
                                                                       "02 1f 00 00"    // extent height 7938
                                                                       "00 00 00 00")));  // stock-property mask
    CCurvexGraphCtrl again;
    ASSERT_TRUE(again.loadStream(out));
    EXPECT_EQ(again.axisLabelSize, 0.25f);
    EXPECT_EQ(again.xAxisLabel, "");
    EXPECT_EQ(again.precisionDigitsX, 3);
    EXPECT_EQ(again.extentWidth(), 10583);
}

TEST_F(GraphCtlTest, ScrollableOnlyWhenTheViewIsNarrowerThanTheRange) {
    // Eleven reads at x = 0..10, since base is 0 and scaleX 1.
    std::vector<float> reads(11);
    for (int i = 0; i < 11; ++i) reads[std::size_t(i)] = float(i);
    addGraph("g", 0x0000FF, reads, 0.0f, 1.0f);
    // The displayed range and scroll state are checked only after a paint.
    paint(*ctl);
    EXPECT_EQ(get(IsXScrollable).i, 0);
    EXPECT_FLOAT_EQ(float(get(minDisplayedX).d), 0.0f);
    EXPECT_NEAR(get(maxDisplayedX).d, 10.02, 1e-4);  // 10 + 0.2 % of the span
    ctl->ampX = 9999;                                // twenty times the pixels per unit
    paint(*ctl);
    // With the view zoomed in, the shown width shrinks to the full span divided by twenty, 10.02 /
    // 20 ≈ 0.501, and the control reports scrollable.
    EXPECT_NE(get(IsXScrollable).i, 0);
    EXPECT_NEAR(get(maxDisplayedX).d - get(minDisplayedX).d, 10.02 / 20, 1e-4);
}

TEST_F(GraphCtlTest, PrimaryIndexOutsideTheScalesFailsAfterStoring) {
    addGraph("g", 0, {1, 2});
    paint(*ctl);
    // An index of 3 does not name a scale, so later range work fails.
    ctl->scaleArray.primaryIndex = 3;
    // The write fails, but the new cycle of 4 is already stored.
    EXPECT_NE(put(currentCycle, {F(4.0f)}), kvctl::S_OK);
    EXPECT_EQ(ctl->currentCycle(), 4.0f);
    Variant out;
    // invoke is used directly because the fixture's get expects S_OK.
    EXPECT_NE(ctl->invoke(maxDisplayedX, InvokeKind::PropGet, {}, &out), kvctl::S_OK);
    // IsXScrollable still answers, and reports not scrollable.
    EXPECT_EQ(get(IsXScrollable).i, 0);
}

TEST_F(GraphCtlTest, PropertyPageButtonOnlyShowsABox) {
    std::unique_ptr<QWidget> page(curvex::createGraphPropertyPage(ctl.get()));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("General"));
    // The button is found by its object name "201".
    auto* button = page->findChild<QPushButton*>(QStringLiteral("201"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Save your work before pressing me!"));
    // Clicking puts one question to the user interface and leaves the control unmodified.
    button->click();
    EXPECT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_FALSE(ctl->modified());
    kvui::testing::grabPng(page.get());
}

// The event interface as hosts bind it: 26 events by id, with their names
// and argument types (strings, single floats, 32-bit longs).
TEST_F(GraphCtlTest, EventInterfaceListsTheTwentySixEventsByIdNameAndArguments) {
    // Shorthands for the three argument type codes the events use.
    const uint16_t BS = kvctl::VT_BSTR, R4 = kvctl::VT_R4, I4 = kvctl::VT_I4;
    struct Row {
        int id;
        int named;  // the enum the control fires by
        const char* name;
        std::vector<uint16_t> params;
    };
    const Row rows[] = {
        {1, curvex::EvGraphSelected, "GraphSelected", {BS}},
        {2, curvex::EvCycleChanged, "CycleChanged", {}},
        {3, curvex::EvThresholdChanged, "ThresholdChanged", {}},
        {4, curvex::EvLButtonUp, "LButtonUp", {}},
        {5, curvex::EvPlotPointSelected, "PlotPointSelected", {BS}},
        {6, curvex::EvPlotPointLClicked, "PlotPointLClicked", {BS}},
        {7, curvex::EvAmpXChanged, "AmpXChanged", {I4}},
        {8, curvex::EvAmpYChanged, "AmpYChanged", {I4}},
        {9, curvex::EvScrollXChanged, "ScrollXChanged", {I4}},
        {10, curvex::EvScrollYChanged, "ScrollYChanged", {I4}},
        {11, curvex::EvLeftThresholdChanged, "LeftThresholdChanged", {}},
        {12, curvex::EvRightThresholdChanged, "RightThresholdChanged", {}},
        {13, curvex::EvMouseOverData, "MouseOverData", {R4, R4}},
        {14, curvex::EvTest, "Test", {R4, I4, BS}},
        {15, curvex::EvGraphLineSelected, "GraphLineSelected", {BS}},
        {16, curvex::EvGraphLineChanged, "GraphLineChanged", {BS, R4, R4, R4, R4}},
        {17, curvex::EvEllipseCreated, "EllipseCreated", {BS}},
        {18, curvex::EvEllipseDeleted, "EllipseDeleted", {BS}},
        {19, curvex::EvMouseOverEllipse, "MouseOverEllipse", {BS}},
        {20, curvex::EvEllipseInfo, "EllipseInfo", {BS, R4, R4, R4, R4, R4}},
        {21, curvex::EvEllipseModified, "EllipseModified", {BS}},
        {22, curvex::EvPlotPointEnclosuresChanged, "PlotPointEnclosuresChanged", {BS}},
        {23, curvex::EvEllipseCreationCancelled, "EllipseCreationCancelled", {BS}},
        {24, curvex::EvThresholdMoveDone, "ThresholdMoveDone", {}},
        {25, curvex::EvBarGraphSelected, "BarGraphSelected", {BS}},
        {26, curvex::EvEllipseSelected, "EllipseSelected", {BS}},
    };
    const kvctl::EventTable& t = CCurvexGraphCtrl::events();
    ASSERT_EQ(t.events().size(), 26u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each named enum value equals the event's id, so the control fires by the same numbers
        // hosts bind.
        EXPECT_EQ(r.named, r.id);
        const kvctl::EventDef* e = t.find(r.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, r.id);
        EXPECT_EQ(e->name, r.name);
        EXPECT_EQ(e->params, r.params);
        // Name lookup gives back the same id, so id, name and arguments agree both ways.
        EXPECT_EQ(t.idOf(r.name), r.id);
    }
}
