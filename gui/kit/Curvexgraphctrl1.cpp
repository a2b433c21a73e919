/*
 * Binds the graph control's properties and methods to C++ calls by dispatch id and name, turns its
 * events into typed callbacks, and resolves a graph's data handle into its values. Property writes
 * go through put and reads through get, both under the same id, while methods go through method.
 * Results are unpacked by asBool, asLong, asFloat or asString. CheckMembers checks the id-name
 * pairs these calls send against the control's table, so a new wrapper needs its pair added there
 * too.
 */
#include "gui/kit/Curvexgraphctrl1.h"

#include "controls/Curvex/CurvexGraphCtrl.h"
#include "controls/Curvex/Graph.h"
#include "controls/Curvex/ValueArray.h"
#include "controls/framework/Handles.h"

// Each pair repeats the id and name of one call below. The pairs 59, 83, 89 and 100 sit apart
// because their wrappers are defined at the end of the file.
bool CCurvexgraphctrl1::CheckMembers() {
    return checkMembers({
        {1, "axisLabelSize"},
        {3, "showXThresholds"},
        {5, "KLUDGEshowXAsTime"},
        {7, "supressOutput"},
        {9, "currentCycle"},
        {10, "currentThreshold"},
        {11, "PlotPointPad"},
        {12, "showGraphLine"},
        {15, "showThreshold"},
        {16, "showCycle"},
        {17, "showMeltingCurveIntensity"},
        {18, "showMeltingCurveDerivative"},
        {19, "dragRectZoomable"},
        {24, "yAxisLabel"},
        {25, "xAxisLabel"},
        {26, "leftThreshold"},
        {27, "rightThreshold"},
        {28, "multiAxis"},
        {29, "primaryScaleKey"},
        {30, "secondaryScaleKey"},
        {39, "showXAxis2"},
        {40, "showYAxis2"},
        {41, "ShowSaturationMarkers"},
        {42, "minDistBetweenXThresholds"},
        {44, "clipCycles"},
        {45, "doCycleClipping"},
        {46, "barGraphLabelAngle"},
        {47, "minBarGraphPixelDist"},
        {48, "YDataIsLog"},
        {49, "YDataLogBase"},
        {51, "RedrawAll"},
        {54, "RemoveGraph"},
        {59, "AppendDataPoint"},
        {83, "SetGraphVisible"},
        {89, "SetBitmapVisible"},
        {100, "GetGraphSize"},
        {55, "SetAmpX"},
        {56, "SetScrollX"},
        {57, "SetAmpY"},
        {58, "SetScrollY"},
        {60, "ShowHTicks"},
        {61, "ShowVTicks"},
        {64, "RemoveAllGraphs"},
        {65, "AddGraph"},
        {66, "AddPlotPoint"},
        {68, "RemoveAllPlotPoints"},
        {69, "ForceXAxisMin"},
        {70, "FreeXAxisMin"},
        {71, "ForceXAxisMax"},
        {72, "FreeXAxisMax"},
        {73, "ForceYAxisMin"},
        {74, "FreeYAxisMin"},
        {75, "ForceYAxisMax"},
        {76, "FreeYAxisMax"},
        {78, "SetPlotPointColor"},
        {79, "SetGraphLineCoordinates"},
        {84, "SetHighlightedGraph"},
        {85, "AddBitmap"},
        {90, "RemoveAllBitmaps"},
        {93, "ReloadGraph"},
        {96, "SetGraphScaleKey"},
        {99, "SetGraphPointSaturated"},
        {101, "AddInterpolatedPoints"},
        {103, "SetGraphHighlighted"},
        {109, "ForceScaleYAxisMax"},
        {110, "ForceScaleYAxisMin"},
        {111, "FreeScaleYAxisMax"},
        {112, "FreeScaleYAxisMin"},
        {118, "TransformDataY"},
        {120, "SetGraphBase"},
        {122, "SetGraphStyle"},
        {123, "SetPlotPointShape"},
        {124, "AddGraphLine"},
        {125, "RemoveAllGraphLines"},
        {126, "RemoveGraphLine"},
        {129, "GetPlotPointNumEnclosures"},
        {130, "GetPlotPointEnclosure"},
        {131, "FindEnclosures"},
        {134, "GetEllipseNumContained"},
        {135, "GetScaleMinDisplayableY"},
        {136, "GetScaleMaxDisplayableY"},
        {139, "RemoveEllipse"},
        {140, "SendEllipseInfo"},
        {141, "AddEllipse"},
        {142, "RemoveAllGraphEllipses"},
        {143, "BeginEllipse"},
        {144, "SetEllipseEnclosedColor"},
        {146, "ForceEnclosedPlotPointColor"},
        {147, "FreeEnclosedPlotPointColor"},
        {151, "CancelEllipseCreation"},
        {152, "SetScaleThreshold"},
        {154, "SetGraphToolTip"},
        {155, "ClearScaleXAxisDrawMax"},
        {157, "ClearScaleYAxisDrawMax"},
        {159, "AddBarGraph"},
        {161, "RemoveAllBarGraphs"},
        {162, "SetPlotPointVisible"},
        {163, "RemoveAllGraphHighlights"},
        {164, "RemoveAllPlotPointHighlights"},
        {165, "SetPlotPointHighlighted"},
        {166, "RemoveAllBarGraphHighlights"},
        {167, "SetBarGraphHighlighted"},
        {168, "RemoveAllEllipseHighlights"},
        {169, "SetEllipseHighlighted"},
        {170, "GetVirtualWidth"},
        {172, "GraphDataPtr"},
        {173, "scaleXAxisDrawMax"},
        {175, "scaleYAxisDrawMax"},
        {178, "GraphColor"},
        {179, "BarGraphError"},
        {180, "PlotPointXError"},
        {181, "PlotPointYError"},
        {182, "IsXScrollable"},
    });
}

// These properties are write-only here: each value goes to put under the property's own name,
// spelled as in the CheckMembers table (for example "supressOutput" and "KLUDGEshowXAsTime").
void CCurvexgraphctrl1::SetaxisLabelSize(float a0) { put(1, "axisLabelSize", {F(a0)}); }
void CCurvexgraphctrl1::SetshowXThresholds(bool a0) { put(3, "showXThresholds", {B(a0)}); }
void CCurvexgraphctrl1::SetKLUDGEshowXAsTime(bool a0) { put(5, "KLUDGEshowXAsTime", {B(a0)}); }
void CCurvexgraphctrl1::SetsupressOutput(bool a0) { put(7, "supressOutput", {B(a0)}); }
// A readable property uses one id for both directions, get to read and put to write. Among the
// plain properties, currentCycle, currentThreshold, leftThreshold and rightThreshold have both.
float CCurvexgraphctrl1::GetcurrentCycle() { return asFloat(get(9, "currentCycle", {})); }
void CCurvexgraphctrl1::SetcurrentCycle(float a0) { put(9, "currentCycle", {F(a0)}); }
float CCurvexgraphctrl1::GetcurrentThreshold() { return asFloat(get(10, "currentThreshold", {})); }
void CCurvexgraphctrl1::SetcurrentThreshold(float a0) { put(10, "currentThreshold", {F(a0)}); }
void CCurvexgraphctrl1::SetPlotPointPad(float a0) { put(11, "PlotPointPad", {F(a0)}); }
void CCurvexgraphctrl1::SetshowGraphLine(bool a0) { put(12, "showGraphLine", {B(a0)}); }
void CCurvexgraphctrl1::SetshowThreshold(bool a0) { put(15, "showThreshold", {B(a0)}); }
void CCurvexgraphctrl1::SetshowCycle(bool a0) { put(16, "showCycle", {B(a0)}); }
void CCurvexgraphctrl1::SetshowMeltingCurveIntensity(bool a0) { put(17, "showMeltingCurveIntensity", {B(a0)}); }
void CCurvexgraphctrl1::SetshowMeltingCurveDerivative(bool a0) { put(18, "showMeltingCurveDerivative", {B(a0)}); }
void CCurvexgraphctrl1::SetdragRectZoomable(bool a0) { put(19, "dragRectZoomable", {B(a0)}); }
// The label text is passed through unchanged as a string argument.
void CCurvexgraphctrl1::SetyAxisLabel(const std::string& a0) { put(24, "yAxisLabel", {S(a0)}); }
void CCurvexgraphctrl1::SetxAxisLabel(const std::string& a0) { put(25, "xAxisLabel", {S(a0)}); }
float CCurvexgraphctrl1::GetleftThreshold() { return asFloat(get(26, "leftThreshold", {})); }
void CCurvexgraphctrl1::SetleftThreshold(float a0) { put(26, "leftThreshold", {F(a0)}); }
float CCurvexgraphctrl1::GetrightThreshold() { return asFloat(get(27, "rightThreshold", {})); }
void CCurvexgraphctrl1::SetrightThreshold(float a0) { put(27, "rightThreshold", {F(a0)}); }
// multiAxis and the two scale-key strings are separate puts, so a caller sets each one on its own.
void CCurvexgraphctrl1::SetmultiAxis(bool a0) { put(28, "multiAxis", {B(a0)}); }
void CCurvexgraphctrl1::SetprimaryScaleKey(const std::string& a0) { put(29, "primaryScaleKey", {S(a0)}); }
void CCurvexgraphctrl1::SetsecondaryScaleKey(const std::string& a0) { put(30, "secondaryScaleKey", {S(a0)}); }
void CCurvexgraphctrl1::SetshowXAxis2(bool a0) { put(39, "showXAxis2", {B(a0)}); }
void CCurvexgraphctrl1::SetshowYAxis2(bool a0) { put(40, "showYAxis2", {B(a0)}); }
void CCurvexgraphctrl1::SetShowSaturationMarkers(bool a0) { put(41, "ShowSaturationMarkers", {B(a0)}); }
void CCurvexgraphctrl1::SetminDistBetweenXThresholds(float a0) { put(42, "minDistBetweenXThresholds", {F(a0)}); }
void CCurvexgraphctrl1::SetclipCycles(float a0) { put(44, "clipCycles", {F(a0)}); }
void CCurvexgraphctrl1::SetdoCycleClipping(bool a0) { put(45, "doCycleClipping", {B(a0)}); }
void CCurvexgraphctrl1::SetbarGraphLabelAngle(float a0) { put(46, "barGraphLabelAngle", {F(a0)}); }
// minBarGraphPixelDist is the only plain property sent as a 32-bit integer; the other numeric ones
// are floats.
void CCurvexgraphctrl1::SetminBarGraphPixelDist(int32_t a0) { put(47, "minBarGraphPixelDist", {L(a0)}); }
void CCurvexgraphctrl1::SetYDataIsLog(bool a0) { put(48, "YDataIsLog", {B(a0)}); }
void CCurvexgraphctrl1::SetYDataLogBase(float a0) { put(49, "YDataLogBase", {F(a0)}); }
// From here on, members are called through method; a void wrapper drops whatever the control
// answers.
void CCurvexgraphctrl1::RedrawAll() { method(51, "RedrawAll", {}); }
// A bool result reaches the caller as true or false only; the control's answer is reduced by
// asBool.
bool CCurvexgraphctrl1::RemoveGraph(const std::string& a0) { return asBool(method(54, "RemoveGraph", {S(a0)})); }
// These four Set members are methods, not properties: they go through method with an integer and
// report a bool.
bool CCurvexgraphctrl1::SetAmpX(int32_t a0) { return asBool(method(55, "SetAmpX", {L(a0)})); }
bool CCurvexgraphctrl1::SetScrollX(int32_t a0) { return asBool(method(56, "SetScrollX", {L(a0)})); }
bool CCurvexgraphctrl1::SetAmpY(int32_t a0) { return asBool(method(57, "SetAmpY", {L(a0)})); }
bool CCurvexgraphctrl1::SetScrollY(int32_t a0) { return asBool(method(58, "SetScrollY", {L(a0)})); }
// The tick switches are methods that take a bool, not properties set through put.
void CCurvexgraphctrl1::ShowHTicks(bool a0) { method(60, "ShowHTicks", {B(a0)}); }
void CCurvexgraphctrl1::ShowVTicks(bool a0) { method(61, "ShowVTicks", {B(a0)}); }
void CCurvexgraphctrl1::RemoveAllGraphs() { method(64, "RemoveAllGraphs", {}); }
// AddGraph sends six arguments in order: a string, a uint32_t colour such as a CColorManager
// palette entry, an integer, two floats and another integer.
bool CCurvexgraphctrl1::AddGraph(const std::string& a0, uint32_t a1, int32_t a2, float a3, float a4, int32_t a5) { return asBool(method(65, "AddGraph", {S(a0), C(a1), L(a2), F(a3), F(a4), L(a5)})); }
// The plot point's colour is the last argument, after its string and two floats.
void CCurvexgraphctrl1::AddPlotPoint(const std::string& a0, float a1, float a2, uint32_t a3) { method(66, "AddPlotPoint", {S(a0), F(a1), F(a2), C(a3)}); }
void CCurvexgraphctrl1::RemoveAllPlotPoints() { method(68, "RemoveAllPlotPoints", {}); }
// Each Force call with a float has a Free counterpart with no arguments under the next id: 69/70,
// 71/72, 73/74 and 75/76.
void CCurvexgraphctrl1::ForceXAxisMin(float a0) { method(69, "ForceXAxisMin", {F(a0)}); }
void CCurvexgraphctrl1::FreeXAxisMin() { method(70, "FreeXAxisMin", {}); }
void CCurvexgraphctrl1::ForceXAxisMax(float a0) { method(71, "ForceXAxisMax", {F(a0)}); }
void CCurvexgraphctrl1::FreeXAxisMax() { method(72, "FreeXAxisMax", {}); }
void CCurvexgraphctrl1::ForceYAxisMin(float a0) { method(73, "ForceYAxisMin", {F(a0)}); }
void CCurvexgraphctrl1::FreeYAxisMin() { method(74, "FreeYAxisMin", {}); }
void CCurvexgraphctrl1::ForceYAxisMax(float a0) { method(75, "ForceYAxisMax", {F(a0)}); }
void CCurvexgraphctrl1::FreeYAxisMax() { method(76, "FreeYAxisMax", {}); }
// SetPlotPointColor is one of the few colour setters that report a bool; SetGraphColor below is a
// property write with no result.
bool CCurvexgraphctrl1::SetPlotPointColor(const std::string& a0, uint32_t a1) { return asBool(method(78, "SetPlotPointColor", {S(a0), C(a1)})); }
void CCurvexgraphctrl1::SetGraphLineCoordinates(const std::string& a0, float a1, float a2, float a3, float a4) { method(79, "SetGraphLineCoordinates", {S(a0), F(a1), F(a2), F(a3), F(a4)}); }
void CCurvexgraphctrl1::SetHighlightedGraph(const std::string& a0) { method(84, "SetHighlightedGraph", {S(a0)}); }
bool CCurvexgraphctrl1::AddBitmap(const std::string& a0, int32_t a1, float a2, float a3) { return asBool(method(85, "AddBitmap", {S(a0), L(a1), F(a2), F(a3)})); }
void CCurvexgraphctrl1::RemoveAllBitmaps() { method(90, "RemoveAllBitmaps", {}); }
bool CCurvexgraphctrl1::ReloadGraph(const std::string& a0, int32_t a1) { return asBool(method(93, "ReloadGraph", {S(a0), L(a1)})); }
void CCurvexgraphctrl1::SetGraphScaleKey(const std::string& a0, const std::string& a1) { method(96, "SetGraphScaleKey", {S(a0), S(a1)}); }
// The graph control takes the saturation flag as a method with a string, an integer and a bool,
// whereas CCurvexAlgs::SetActiveSetPointSaturated writes a property.
void CCurvexgraphctrl1::SetGraphPointSaturated(const std::string& a0, int32_t a1, bool a2) { method(99, "SetGraphPointSaturated", {S(a0), L(a1), B(a2)}); }
bool CCurvexgraphctrl1::AddInterpolatedPoints(const std::string& a0, int32_t a1, float a2, int32_t a3, int32_t a4) { return asBool(method(101, "AddInterpolatedPoints", {S(a0), L(a1), F(a2), L(a3), L(a4)})); }
void CCurvexgraphctrl1::SetGraphHighlighted(const std::string& a0, bool a1) { method(103, "SetGraphHighlighted", {S(a0), B(a1)}); }
// The scale forms take a string before the value and are freed by string alone: 109/111 and
// 110/112.
void CCurvexgraphctrl1::ForceScaleYAxisMax(const std::string& a0, float a1) { method(109, "ForceScaleYAxisMax", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::ForceScaleYAxisMin(const std::string& a0, float a1) { method(110, "ForceScaleYAxisMin", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::FreeScaleYAxisMax(const std::string& a0) { method(111, "FreeScaleYAxisMax", {S(a0)}); }
void CCurvexgraphctrl1::FreeScaleYAxisMin(const std::string& a0) { method(112, "FreeScaleYAxisMin", {S(a0)}); }
// TransformDataY is the one method here that returns a float computed from two strings and a
// float.
float CCurvexgraphctrl1::TransformDataY(const std::string& a0, const std::string& a1, float a2) { return asFloat(method(118, "TransformDataY", {S(a0), S(a1), F(a2)})); }
void CCurvexgraphctrl1::SetGraphBase(const std::string& a0, float a1) { method(120, "SetGraphBase", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetGraphStyle(const std::string& a0, int32_t a1) { method(122, "SetGraphStyle", {S(a0), L(a1)}); }
bool CCurvexgraphctrl1::SetPlotPointShape(const std::string& a0, int32_t a1) { return asBool(method(123, "SetPlotPointShape", {S(a0), L(a1)})); }
void CCurvexgraphctrl1::AddGraphLine(const std::string& a0, float a1, float a2, float a3, float a4, uint32_t a5, int32_t a6) { method(124, "AddGraphLine", {S(a0), F(a1), F(a2), F(a3), F(a4), C(a5), L(a6)}); }
void CCurvexgraphctrl1::RemoveAllGraphLines() { method(125, "RemoveAllGraphLines", {}); }
void CCurvexgraphctrl1::RemoveGraphLine(const std::string& a0) { method(126, "RemoveGraphLine", {S(a0)}); }
// The count comes back through asLong as an int32_t.
int32_t CCurvexgraphctrl1::GetPlotPointNumEnclosures(const std::string& a0) { return asLong(method(129, "GetPlotPointNumEnclosures", {S(a0)})); }
// GetPlotPointEnclosure takes a string and an integer and returns the control's answer as a
// std::string through asString.
std::string CCurvexgraphctrl1::GetPlotPointEnclosure(const std::string& a0, int32_t a1) { return asString(method(130, "GetPlotPointEnclosure", {S(a0), L(a1)})); }
void CCurvexgraphctrl1::FindEnclosures() { method(131, "FindEnclosures", {}); }
int32_t CCurvexgraphctrl1::GetEllipseNumContained(const std::string& a0) { return asLong(method(134, "GetEllipseNumContained", {S(a0)})); }
float CCurvexgraphctrl1::GetScaleMinDisplayableY(const std::string& a0) { return asFloat(method(135, "GetScaleMinDisplayableY", {S(a0)})); }
float CCurvexgraphctrl1::GetScaleMaxDisplayableY(const std::string& a0) { return asFloat(method(136, "GetScaleMaxDisplayableY", {S(a0)})); }
void CCurvexgraphctrl1::RemoveEllipse(const std::string& a0) { method(139, "RemoveEllipse", {S(a0)}); }
void CCurvexgraphctrl1::SendEllipseInfo(const std::string& a0) { method(140, "SendEllipseInfo", {S(a0)}); }
// AddEllipse sends five floats and then two colours, and returns the control's answer as a string;
// it is the only member that adds something and answers with text.
std::string CCurvexgraphctrl1::AddEllipse(float a0, float a1, float a2, float a3, float a4, uint32_t a5, uint32_t a6) { return asString(method(141, "AddEllipse", {F(a0), F(a1), F(a2), F(a3), F(a4), C(a5), C(a6)})); }
void CCurvexgraphctrl1::RemoveAllGraphEllipses() { method(142, "RemoveAllGraphEllipses", {}); }
// BeginEllipse takes a string and two uint32_t colours, the same pair of colour types that
// AddEllipse ends with.
void CCurvexgraphctrl1::BeginEllipse(const std::string& a0, uint32_t a1, uint32_t a2) { method(143, "BeginEllipse", {S(a0), C(a1), C(a2)}); }
void CCurvexgraphctrl1::SetEllipseEnclosedColor(const std::string& a0, uint32_t a1) { method(144, "SetEllipseEnclosedColor", {S(a0), C(a1)}); }
void CCurvexgraphctrl1::ForceEnclosedPlotPointColor(const std::string& a0, uint32_t a1) { method(146, "ForceEnclosedPlotPointColor", {S(a0), C(a1)}); }
void CCurvexgraphctrl1::FreeEnclosedPlotPointColor(const std::string& a0) { method(147, "FreeEnclosedPlotPointColor", {S(a0)}); }
void CCurvexgraphctrl1::CancelEllipseCreation() { method(151, "CancelEllipseCreation", {}); }
void CCurvexgraphctrl1::SetScaleThreshold(const std::string& a0, float a1) { method(152, "SetScaleThreshold", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetGraphToolTip(const std::string& a0, const std::string& a1) { method(154, "SetGraphToolTip", {S(a0), S(a1)}); }
void CCurvexgraphctrl1::ClearScaleXAxisDrawMax(const std::string& a0) { method(155, "ClearScaleXAxisDrawMax", {S(a0)}); }
void CCurvexgraphctrl1::ClearScaleYAxisDrawMax(const std::string& a0) { method(157, "ClearScaleYAxisDrawMax", {S(a0)}); }
// AddBarGraph takes two strings, three floats and a colour, and reports a bool.
bool CCurvexgraphctrl1::AddBarGraph(const std::string& a0, const std::string& a1, float a2, float a3, float a4, uint32_t a5) { return asBool(method(159, "AddBarGraph", {S(a0), S(a1), F(a2), F(a3), F(a4), C(a5)})); }
void CCurvexgraphctrl1::RemoveAllBarGraphs() { method(161, "RemoveAllBarGraphs", {}); }
void CCurvexgraphctrl1::SetPlotPointVisible(const std::string& a0, bool a1) { method(162, "SetPlotPointVisible", {S(a0), B(a1)}); }
void CCurvexgraphctrl1::RemoveAllGraphHighlights() { method(163, "RemoveAllGraphHighlights", {}); }
void CCurvexgraphctrl1::RemoveAllPlotPointHighlights() { method(164, "RemoveAllPlotPointHighlights", {}); }
void CCurvexgraphctrl1::SetPlotPointHighlighted(const std::string& a0, bool a1) { method(165, "SetPlotPointHighlighted", {S(a0), B(a1)}); }
void CCurvexgraphctrl1::RemoveAllBarGraphHighlights() { method(166, "RemoveAllBarGraphHighlights", {}); }
void CCurvexgraphctrl1::SetBarGraphHighlighted(const std::string& a0, bool a1) { method(167, "SetBarGraphHighlighted", {S(a0), B(a1)}); }
void CCurvexgraphctrl1::RemoveAllEllipseHighlights() { method(168, "RemoveAllEllipseHighlights", {}); }
void CCurvexgraphctrl1::SetEllipseHighlighted(const std::string& a0, bool a1) { method(169, "SetEllipseHighlighted", {S(a0), B(a1)}); }
// GetVirtualWidth is a method with no arguments, called through method, not a property read
// through get.
int32_t CCurvexgraphctrl1::GetVirtualWidth() { return asLong(method(170, "GetVirtualWidth", {})); }
// GraphDataPtr is a property read with an argument: the string travels in get's list and the
// int32_t handle comes back through asLong; GraphValues relies on this read.
int32_t CCurvexgraphctrl1::GetGraphDataPtr(const std::string& a0) { return asLong(get(172, "GraphDataPtr", {S(a0)})); }
// Writes to properties with an argument pass the string before the value in one list to put; the
// same holds for ids 175 to 181.
void CCurvexgraphctrl1::SetscaleXAxisDrawMax(const std::string& a0, float a1) { put(173, "scaleXAxisDrawMax", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetscaleYAxisDrawMax(const std::string& a0, float a1) { put(175, "scaleYAxisDrawMax", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetGraphColor(const std::string& a0, uint32_t a1) { put(178, "GraphColor", {S(a0), C(a1)}); }
void CCurvexgraphctrl1::SetBarGraphError(const std::string& a0, float a1) { put(179, "BarGraphError", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetPlotPointXError(const std::string& a0, float a1) { put(180, "PlotPointXError", {S(a0), F(a1)}); }
void CCurvexgraphctrl1::SetPlotPointYError(const std::string& a0, float a1) { put(181, "PlotPointYError", {S(a0), F(a1)}); }
// IsXScrollable is read-only here: get with no arguments, reduced to a bool.
bool CCurvexgraphctrl1::GetIsXScrollable() { return asBool(get(182, "IsXScrollable", {})); }

// Defined apart from the rest but dispatched the same way; their ids also appear in the
// CheckMembers table.
bool CCurvexgraphctrl1::AppendDataPoint(const std::string& a0, float a1) {
    return asBool(method(59, "AppendDataPoint", {S(a0), F(a1)}));
}
int32_t CCurvexgraphctrl1::GetGraphSize(const std::string& a0) { return asLong(method(100, "GetGraphSize", {S(a0)})); }
// The visibility flag is sent as the 32-bit integer 1 or 0, not as a bool argument as
// SetPlotPointVisible (162) sends it.
bool CCurvexgraphctrl1::SetGraphVisible(const std::string& a0, bool a1) {
    return asBool(method(83, "SetGraphVisible", {S(a0), L(a1 ? 1 : 0)}));
}
// Like SetGraphVisible, the flag travels as the integer 1 or 0, but this wrapper drops the
// control's answer.
void CCurvexgraphctrl1::SetBitmapVisible(const std::string& a0, bool a1) { method(89, "SetBitmapVisible", {S(a0), L(a1 ? 1 : 0)}); }

// Reads the graph's data handle through the GraphDataPtr property, looks it up as a value array
// and copies out its floats; the caller gets a vector of its own.
std::vector<float> CCurvexgraphctrl1::GraphValues(const std::string& key) {
    // The signed handle becomes unsigned by modular conversion, so its bits are kept for the
    // lookup; for example, -1 becomes 0xFFFFFFFF.
    const uint32_t handle = uint32_t(GetGraphDataPtr(key));
    // The lookup names the kind expected, kGraphValuesHandle, besides the handle.
    const curvex::ValueArray* values = kvctl::findHandleAs<curvex::ValueArray>(handle, curvex::kGraphValuesHandle);
    // A null result gives an empty vector rather than an error, so callers cannot tell a failed
    // lookup from a graph without values.
    return values ? values->values() : std::vector<float>();
}

// Routes the control's EvGraphSelected event through OnKeyEvent, so the handler receives the
// event's first argument as a string.
int CCurvexgraphctrl1::OnGraphSelected(std::function<void(const std::string&)> handler) {
    return OnKeyEvent(curvex::EvGraphSelected, std::move(handler));
}

// The handler is moved into the lambda, which owns it from then on. The value connect returns is
// passed straight back to the caller.
int CCurvexgraphctrl1::OnKeyEvent(int eventId, std::function<void(const std::string&)> handler) {
    return connect(eventId, [h = std::move(handler)](const kvctl::Args& a) {
        // key starts empty, so an event with no arguments still calls the handler, with an empty
        // string.
        std::string key;
        // Only the first argument is converted; any further arguments are ignored.
        if (!a.empty()) a[0].value().toString(key);
        h(key);
    });
}

int CCurvexgraphctrl1::OnEvent(int eventId, std::function<void()> handler) {
    // Every argument the event carries is ignored; the handler is called with none.
    return connect(eventId, [h = std::move(handler)](const kvctl::Args&) { h(); });
}

int CCurvexgraphctrl1::OnValueEvent(int eventId, std::function<void(int32_t)> handler) {
    return connect(eventId, [h = std::move(handler)](const kvctl::Args& a) {
        // v starts at 0, the value the handler sees when the event has no arguments.
        int32_t v = 0;
        // Only the first argument is read, converted to a 32-bit integer; any further ones are
        // ignored.
        if (!a.empty()) a[0].value().toLong(v);
        h(v);
    });
}

