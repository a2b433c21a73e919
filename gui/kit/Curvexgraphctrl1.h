// CCurvexgraphctrl1: the panes' wrapper of the Curvex graph control. Keys
// are texts of the caller's choosing; colours are 0x00BBGGRR.
#pragma once

#include "gui/kit/HostedControl.h"

#include <functional>
#include <vector>
#include <cstdint>
#include <string>

// Adds no data members to HostedControl: the base is built with kProgId, and the members below
// take and return only plain values and key texts.
class CCurvexgraphctrl1 : public HostedControl {
public:
    // Static and constexpr, so the id is fixed at compile time; the constructor below hands
    // exactly this text to HostedControl.
    static constexpr const char* kProgId = "CURVEX.CurvexGraphCtrl.1";
    CCurvexgraphctrl1() : HostedControl(kProgId) {}

    // The values of the curve of `key` (through the handle GraphDataPtr
    // gives); empty when no curve has the key.
    std::vector<float> GraphValues(const std::string& key);

    // Events handed on (connected after Create; the cookie, 0 when not made).
    int OnGraphSelected(std::function<void(const std::string& key)> handler);
    // An event whose argument is a key (GraphSelected, PlotPointSelected,
    // PlotPointLClicked ...).
    int OnKeyEvent(int eventId, std::function<void(const std::string& key)> handler);
    // CycleChanged, ThresholdChanged, ThresholdMoveDone, LeftThresholdChanged,
    // RightThresholdChanged ... (curvex::GraphEvent ids without arguments).
    int OnEvent(int eventId, std::function<void()> handler);
    // AmpXChanged, AmpYChanged, ScrollXChanged, ScrollYChanged (the value).
    int OnValueEvent(int eventId, std::function<void(int32_t value)> handler);

    // Checks every member this wrapper calls against the control's table;
    // false (each wrong one logged) when any id names another member.
    bool CheckMembers();

    // Members by dispatch id (the results as the control gives them).
    void SetaxisLabelSize(float a0);
    // In this block of settings only the current cycle, the current threshold and the left and
    // right thresholds have getters; every other setting is write-only through this wrapper.
    void SetshowXThresholds(bool a0);
    void SetKLUDGEshowXAsTime(bool a0);
    void SetsupressOutput(bool a0);
    // CycleChanged carries no argument, so a handler connected with OnEvent reads the new cycle
    // here.
    float GetcurrentCycle();
    void SetcurrentCycle(float a0);
    // ThresholdChanged and ThresholdMoveDone carry no value either; their handlers read the
    // threshold through this getter.
    float GetcurrentThreshold();
    void SetcurrentThreshold(float a0);
    void SetPlotPointPad(float a0);
    void SetshowGraphLine(bool a0);
    void SetshowThreshold(bool a0);
    void SetshowCycle(bool a0);
    void SetshowMeltingCurveIntensity(bool a0);
    void SetshowMeltingCurveDerivative(bool a0);
    void SetdragRectZoomable(bool a0);
    void SetyAxisLabel(const std::string& a0);
    void SetxAxisLabel(const std::string& a0);
    // LeftThresholdChanged and RightThresholdChanged also come without a value; handlers read it
    // through GetleftThreshold and GetrightThreshold.
    float GetleftThreshold();
    void SetleftThreshold(float a0);
    float GetrightThreshold();
    void SetrightThreshold(float a0);
    void SetmultiAxis(bool a0);
    // Takes a scale key text, the same kind of key that SetGraphScaleKey's second argument and the
    // scale calls further down (ForceScaleYAxisMax, GetScaleMinDisplayableY and the others) take.
    void SetprimaryScaleKey(const std::string& a0);
    void SetsecondaryScaleKey(const std::string& a0);
    void SetshowXAxis2(bool a0);
    void SetshowYAxis2(bool a0);
    void SetShowSaturationMarkers(bool a0);
    void SetminDistBetweenXThresholds(float a0);
    void SetclipCycles(float a0);
    void SetdoCycleClipping(bool a0);
    void SetbarGraphLabelAngle(float a0);
    void SetminBarGraphPixelDist(int32_t a0);
    void SetYDataIsLog(bool a0);
    void SetYDataLogBase(float a0);
    void RedrawAll();
    bool RemoveGraph(const std::string& a0);
    // The int32_t taken here has the same type that OnValueEvent hands to handlers of AmpXChanged,
    // AmpYChanged, ScrollXChanged and ScrollYChanged.
    bool SetAmpX(int32_t a0);
    bool SetScrollX(int32_t a0);
    bool SetAmpY(int32_t a0);
    bool SetScrollY(int32_t a0);
    void ShowHTicks(bool a0);
    void ShowVTicks(bool a0);
    void RemoveAllGraphs();
    // The first argument is the curve's key, the text later given to GraphValues, RemoveGraph,
    // ReloadGraph and the other per-curve calls.
    bool AddGraph(const std::string& a0, uint32_t a1, int32_t a2, float a3, float a4, int32_t a5);
    void AddPlotPoint(const std::string& a0, float a1, float a2, uint32_t a3);
    void RemoveAllPlotPoints();
    // Each Force call here has a Free partner that takes no value; the per-scale pairs further
    // down take a scale key instead.
    void ForceXAxisMin(float a0);
    void FreeXAxisMin();
    void ForceXAxisMax(float a0);
    void FreeXAxisMax();
    void ForceYAxisMin(float a0);
    void FreeYAxisMin();
    void ForceYAxisMax(float a0);
    void FreeYAxisMax();
    // a1 packs the colour with blue in the third byte: 0x00FF0000 is pure blue, 0x0000FF00 pure
    // green and 0x000000FF pure red, with the top byte kept at 0.
    bool SetPlotPointColor(const std::string& a0, uint32_t a1);
    void SetGraphLineCoordinates(const std::string& a0, float a1, float a2, float a3, float a4);
    void SetHighlightedGraph(const std::string& a0);
    bool AddBitmap(const std::string& a0, int32_t a1, float a2, float a3);
    void RemoveAllBitmaps();
    bool ReloadGraph(const std::string& a0, int32_t a1);
    void SetGraphScaleKey(const std::string& a0, const std::string& a1);
    void SetGraphPointSaturated(const std::string& a0, int32_t a1, bool a2);
    bool AddInterpolatedPoints(const std::string& a0, int32_t a1, float a2, int32_t a3, int32_t a4);
    void SetGraphHighlighted(const std::string& a0, bool a1);
    void ForceScaleYAxisMax(const std::string& a0, float a1);
    void ForceScaleYAxisMin(const std::string& a0, float a1);
    void FreeScaleYAxisMax(const std::string& a0);
    void FreeScaleYAxisMin(const std::string& a0);
    float TransformDataY(const std::string& a0, const std::string& a1, float a2);
    void SetGraphBase(const std::string& a0, float a1);
    void SetGraphStyle(const std::string& a0, int32_t a1);
    bool SetPlotPointShape(const std::string& a0, int32_t a1);
    void AddGraphLine(const std::string& a0, float a1, float a2, float a3, float a4, uint32_t a5, int32_t a6);
    void RemoveAllGraphLines();
    void RemoveGraphLine(const std::string& a0);
    // Ask for the count first, then fetch each enclosure by the index a1 of GetPlotPointEnclosure,
    // which answers with a key text.
    int32_t GetPlotPointNumEnclosures(const std::string& a0);
    std::string GetPlotPointEnclosure(const std::string& a0, int32_t a1);
    void FindEnclosures();
    int32_t GetEllipseNumContained(const std::string& a0);
    float GetScaleMinDisplayableY(const std::string& a0);
    float GetScaleMaxDisplayableY(const std::string& a0);
    void RemoveEllipse(const std::string& a0);
    void SendEllipseInfo(const std::string& a0);
    // Unlike the other Add calls it takes no key and returns a text; the ellipse calls below each
    // take a key text as their first argument.
    std::string AddEllipse(float a0, float a1, float a2, float a3, float a4, uint32_t a5, uint32_t a6);
    void RemoveAllGraphEllipses();
    void BeginEllipse(const std::string& a0, uint32_t a1, uint32_t a2);
    void SetEllipseEnclosedColor(const std::string& a0, uint32_t a1);
    void ForceEnclosedPlotPointColor(const std::string& a0, uint32_t a1);
    void FreeEnclosedPlotPointColor(const std::string& a0);
    void CancelEllipseCreation();
    void SetScaleThreshold(const std::string& a0, float a1);
    void SetGraphToolTip(const std::string& a0, const std::string& a1);
    void ClearScaleXAxisDrawMax(const std::string& a0);
    void ClearScaleYAxisDrawMax(const std::string& a0);
    bool AddBarGraph(const std::string& a0, const std::string& a1, float a2, float a3, float a4, uint32_t a5);
    void RemoveAllBarGraphs();
    void SetPlotPointVisible(const std::string& a0, bool a1);
    void RemoveAllGraphHighlights();
    void RemoveAllPlotPointHighlights();
    void SetPlotPointHighlighted(const std::string& a0, bool a1);
    void RemoveAllBarGraphHighlights();
    void SetBarGraphHighlighted(const std::string& a0, bool a1);
    void RemoveAllEllipseHighlights();
    void SetEllipseHighlighted(const std::string& a0, bool a1);
    int32_t GetVirtualWidth();
    int32_t GetGraphDataPtr(const std::string& a0);
    void SetscaleXAxisDrawMax(const std::string& a0, float a1);
    void SetscaleYAxisDrawMax(const std::string& a0, float a1);
    void SetGraphColor(const std::string& a0, uint32_t a1);
    void SetBarGraphError(const std::string& a0, float a1);
    void SetPlotPointXError(const std::string& a0, float a1);
    void SetPlotPointYError(const std::string& a0, float a1);
    bool GetIsXScrollable();
    // Points appended one by one, the point count, curve visibility and the
    // visibility of a picture mark.
    bool AppendDataPoint(const std::string& a0, float a1);
    int32_t GetGraphSize(const std::string& a0);
    bool SetGraphVisible(const std::string& a0, bool a1);
    void SetBitmapVisible(const std::string& a0, bool a1);
};

