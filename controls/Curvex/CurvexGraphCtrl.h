// The graph control: amplification and melting curves, scatter points,
// ellipses, straight lines, bars and picture markers over one or more keyed
// scales. Hosts drive it by dispatch id (the table is in CurvexGraphCtrl.cpp)
// or through the typed members below. Nothing of it is persisted beyond the
// exchange version.
//
// Colours are COLORREF values 0x00BBGGRR; -1.0 marks a value not set.
#pragma once

#include "controls/Curvex/BarGraph.h"
#include "controls/Curvex/Ellipse.h"
#include "controls/Curvex/Graph.h"
#include "controls/Curvex/GraphLine.h"
#include "controls/Curvex/PlotPoint.h"
#include "controls/Curvex/Scale.h"
#include "controls/framework/Control.h"

#include <QFont>
#include <QPen>
#include <QRect>
#include <QRegion>
#include <QWidget>

class QDialog;

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace curvex {

extern const char* const kGraphClassId;      // {94DE6668-...}
extern const char* const kGraphPropPageId;   // {94DE6669-...}
extern const char* const kGraphProgId;       // "CURVEX.CurvexGraphCtrl.1"

// Event ids of the graph control's event interface.
enum GraphEvent {
    EvGraphSelected = 1, EvCycleChanged, EvThresholdChanged, EvLButtonUp, EvPlotPointSelected,
    EvPlotPointLClicked, EvAmpXChanged, EvAmpYChanged, EvScrollXChanged, EvScrollYChanged,
    EvLeftThresholdChanged, EvRightThresholdChanged, EvMouseOverData, EvTest, EvGraphLineSelected,
    EvGraphLineChanged, EvEllipseCreated, EvEllipseDeleted, EvMouseOverEllipse, EvEllipseInfo,
    EvEllipseModified, EvPlotPointEnclosuresChanged, EvEllipseCreationCancelled, EvThresholdMoveDone,
    EvBarGraphSelected, EvEllipseSelected,
};

// Tick-step tables: decimal steps in units of 1e-5, time steps in seconds.
const std::vector<int64_t>& decimalStepTable();
const std::vector<int64_t>& timeStepTable();
// The label of an x tick at `value` seconds on a time axis (0:05, 1:05, 1:00:05).
std::string timeTickLabel(double value);
// The label of a log tick at exponent e ("1/100" for base 10, e = -2).
std::string logTickLabel(double base, int e);
// Rounding half away from zero.
int nearest(double v);
// A pointer coordinate of the hover box: "%0.<precision>f", then without
// trailing zeros and point when the precision is above 0.
std::string hoverCoordinate(double v, int precision);

class CCurvexGraphCtrl : public QWidget, public kvctl::Control {
public:
    explicit CCurvexGraphCtrl(QWidget* parent = nullptr);
    ~CCurvexGraphCtrl() override;

    static const kvctl::DispatchTable& table();
    static const kvctl::EventTable& events();
    const kvctl::DispatchTable& dispatchTable() const override { return table(); }
    const kvctl::EventTable& eventTable() const override { return events(); }
    std::string classId() const override { return kGraphClassId; }
    QWidget* widget() override { return this; }
    using kvctl::Control::connect;
    using kvctl::Control::disconnect;
    static std::vector<std::string> propertyPages() { return {kGraphPropPageId}; }
    static uint32_t miscStatus() { return 0x000A0191; }

    void printTo(QPainter* painter, const QRect& bounds) override;
    // Paints straight into the device context the handle names, then has
    // the window repainted.
    void PrintTo(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);

    // ---- notify properties 1-8 (a write marks the control modified)
    float axisLabelSize = 0.25f;
    float fontSize = 0.15f;
    bool showXThresholds = false;
    bool ShowHighlights = true;
    bool KLUDGEshowXAsTime = false;
    bool KLUDGEshowYAsTime = false;
    bool supressOutput = false;
    bool ellipses = false;

    // ---- get/set properties 9-49
    float currentCycle() const { return currentCycle_; }
    void setCurrentCycle(float v);
    float currentThreshold() const { return currentThreshold_; }
    void setCurrentThreshold(float v);
    float PlotPointPad = 0.0f;
    bool showGraphLine = false;
    bool showXAxis = true;
    bool showYAxis = true;
    bool showThreshold = false;
    bool showCycle = false;
    bool showMeltingCurveIntensity = true;
    bool showMeltingCurveDerivative = true;
    bool dragRectZoomable = true;
    // 20-23: the primary scale's displayed range as of the last paint.
    float maxDisplayedX() const;
    float minDisplayedX() const;
    float maxDisplayedY() const;
    float minDisplayedY() const;
    std::string yAxisLabel, xAxisLabel;
    float leftThreshold() const { return leftThreshold_; }
    void setLeftThreshold(float v);
    float rightThreshold() const { return rightThreshold_; }
    void setRightThreshold(float v);
    bool multiAxis() const { return multiAxis_; }
    void setMultiAxis(bool on);
    std::string primaryScaleKey, secondaryScaleKey;
    std::string xAxis2Label, yAxis2Label;
    int32_t precisionDigitsY = 3, precisionDigitsX = 3;
    uint32_t xAxisLabelColor = 0, xAxis2LabelColor = 0, yAxisLabelColor = 0, yAxis2LabelColor = 0;
    bool showXAxis2 = true, showYAxis2 = true;
    bool ShowSaturationMarkers = false;
    float minDistBetweenXThresholds = 0.0f;
    int16_t lineThickness() const { return lineThickness_; }
    void setLineThickness(int16_t t);
    float clipCycles = 1.0f;
    bool doCycleClipping = false;
    float barGraphLabelAngle = 0.0f;
    int32_t minBarGraphPixelDist = 0;
    bool YDataIsLog = false;
    float YDataLogBase = 0.0f;

    // ---- keyed properties 172-182
    uint32_t graphDataPtr(const std::string& key);
    // The graph's own values for C++ hosts; null when missing.
    ValueArray* graphData(const std::string& key);
    float scaleDrawLimit(const std::string& key, int which) const;  // 0 xMax, 1 xMin, 2 yMax, 3 yMin
    void setScaleDrawLimit(const std::string& key, int which, float v);
    void setBarGraphWidthUnits(const std::string& key, int32_t v);
    uint32_t graphColor(const std::string& key);
    void setGraphColor(const std::string& key, uint32_t c);
    float barGraphError(const std::string& key);
    void setBarGraphError(const std::string& key, float e);
    float plotPointXError(const std::string& key);
    void setPlotPointXError(const std::string& key, float e);
    float plotPointYError(const std::string& key);
    void setPlotPointYError(const std::string& key, float e);
    bool isXScrollable() const;

    // ---- methods: graphs and their data (CurvexGraphMethods.cpp). Index
    // errors raise the invalid-argument error to the dispatch caller.
    bool AddGraph(const std::string& key, uint32_t color, int32_t numPoints, float base, float scaleX,
                  uint32_t dataHandle);
    bool ReloadGraph(const std::string& key, uint32_t dataHandle);
    bool AppendDataPoint(const std::string& key, float value);
    bool AddDataPoint(const std::string& key, int32_t x, float y);
    bool AddInterpolatedPoints(const std::string& key, int32_t x, float y, int32_t leftAnchorX, int32_t rightAnchorX);
    int32_t GetGraphSize(const std::string& key);
    void SetGraphPointSaturated(const std::string& key, int32_t index, bool saturated);
    bool RemoveGraph(const std::string& key) { return graphList.removeGraph(key); }
    void RemoveAllGraphs() { graphList.removeAllGraphs(); }
    void SetGraphScaleKey(const std::string& graphKey, const std::string& axisKey);
    bool SetGraphVisible(const std::string& key, bool visible) { return graphList.setGraphVisible(key, visible); }
    void SetGraphHighlighted(const std::string& key, bool on) { graphList.setGraphHighlighted(key, on); }
    void RemoveAllGraphHighlights() { graphList.clearHighlights(); }
    bool SetHighlightedGraph(const std::string& key);
    bool SetGraphDataThreshold(const std::string& key, float threshold);
    bool ShowGraphDataThreshold(const std::string& key, bool show);
    // ---- methods: axis limits and scales
    enum Limit { XMin = 0, XMax, YMin, YMax };
    void ForceAxis(Limit which, float v);
    void FreeAxis(Limit which);
    void ForceScaleAxis(const std::string& scaleKey, Limit which, float v);
    void FreeScaleAxis(const std::string& scaleKey, Limit which);
    void ClearScaleAxisDraw(const std::string& scaleKey, int which);  // 0 xMax, 1 xMin, 2 yMax, 3 yMin
    void ClearDataScaleInfo(const std::string& key);
    void SetScaleThreshold(const std::string& scaleKey, float threshold);
    float GetScaleThreshold(const std::string& scaleKey) const;
    // The first scale with the key as of the last paint; null when none.
    const Scale* scaleOf(const std::string& key);
    float TransformDataY(const std::string& from, const std::string& to, float data);
    float TransformDataX(const std::string&, const std::string&, float) { return 0.0f; }
    int32_t GetVirtualWidth();
    int32_t GetVirtualHeight();
    // ---- methods: view
    bool SetAmpX(int32_t v) { return setView(ampX, v); }
    bool SetAmpY(int32_t v) { return setView(ampY, v); }
    bool SetScrollX(int32_t v) { return setView(scrollX, v); }
    bool SetScrollY(int32_t v) { return setView(scrollY, v); }
    void ZoomTo(float left, float top, float right, float bottom);
    void RedrawAll() { update(); }
    void ForceRedraw() { repaint(); }
    // The highlighted graph, plot point and bar: set by the host's methods
    // and by the pointer alike, drawn by the paint and compared by the
    // mouse's selection events.
    std::string highlightedGraphKey, highlightedPlotPointKey, highlightedBarGraphKey;
    // ---- methods: points, ellipses, lines, bars and pictures
    void AddPlotPoint(const std::string& key, float x, float y, uint32_t color) { plotPoints.addPlotPoint(key, x, y, color); }
    bool SetPlotPointShape(const std::string& key, int32_t shapeIndex);
    bool SetHighlightedPlotPoint(const std::string& key);
    void ForceEnclosedPlotPointColor(const std::string& key, uint32_t color);
    void FreeEnclosedPlotPointColor(const std::string& key);
    int32_t GetPlotPointNumEnclosures(const std::string& key);
    std::string GetPlotPointEnclosure(const std::string& key, int32_t index);
    std::string AddEllipse(float f1x, float f1y, float f2x, float f2y, float sumDist, uint32_t color, uint32_t enclosedColor);
    void BeginEllipse(const std::string& key, uint32_t color, uint32_t enclosedColor);
    void CancelEllipseCreation();
    void RemoveEllipse(const std::string& key);
    void RemoveAllGraphEllipses();
    void SetEllipseEnclosedColor(const std::string& key, uint32_t color);
    int32_t GetEllipseNumContained(const std::string& key);
    void FindEnclosures();
    void SendEllipseInfo(const std::string& key);
    void AddGraphLine(const std::string& key, float x1, float y1, float x2, float y2, uint32_t color, int32_t style);
    void SetGraphLineCoordinates(const std::string& key, float x1, float y1, float x2, float y2);
    void SetGraphLineColor(const std::string& key, uint32_t color);
    bool AddBarGraph(const std::string& key, const std::string& label, float height, float width, float x, uint32_t color);
    bool SetBarGraphHighlighted(const std::string& key, bool on);
    void RemoveAllBarGraphHighlights();
    bool AddBitmap(const std::string& key, int32_t bitmapId, float x, float y);
    // The ellipse being drawn (creationEllipse; its state in ellipseCreationState).
    Ellipse creationEllipse;
    // The ellipse under the pointer, by key (kept by the mouse code).
    std::string mouseOverEllipseKey;
    Ellipse* mouseOverEllipse = nullptr;
    // The ellipse dialog (210) opened by shift + right release; null when none.
    QDialog* ellipseDialog = nullptr;


    // ---- the model
    GraphList graphList;
    PlotPointList plotPoints;
    PlotPointEdgeList plotPointEdges;
    EllipseList ellipseList;
    BarGraphList barGraphs;
    GraphLineList graphLines;
    GraphBitmapList bitmaps;
    HLabelList hLabels;
    ScaleArray scaleArray;
    std::vector<DataScaleInfo> dataScaleInfo;
    std::array<QImage, 2> pictures;

    // ---- view and drawing state
    uint32_t foreColor = 0, backColor = 0x00FFFFFF;
    int32_t ampX = 0, scrollX = 0, ampY = 0, scrollY = 0;
    const int32_t maxPos = 9999;
    float maxZoomX = 20.0f, maxZoomY = 20.0f;
    struct Forced {
        bool on = false;
        float v = 0.0f;
    };
    Forced forcedXMin, forcedXMax, forcedYMin, forcedYMax, forcedMaxZoomXRange;
    struct BarFit {
        bool minOn = false, maxOn = false;
        double min = 0.0, max = 0.0;
    } barFit;
    struct PendingZoom {
        bool on = false;
        float xFrom = 0, xTo = 0, yFrom = 0, yTo = 0;
    } pendingZoom;
    bool rubberBandActive = false;
    QRect rubberBand;
    // The pixels of the zoom band's frame around `r` (3 px wide).
    static QRegion dragFrame(const QRect& r);
    bool ShowVTicks = true, ShowHTicks = true, ShowHLabels = false;
    float minThreshold = -9999999.0f, maxThreshold = 9999999.0f;
    float hitTolerance = 6.0f;
    float plotPointRadius = 0.05f, tickLength = 0.07f;
    int lineEndRadius = 4, xThresholdHalfWidth = 5, xThresholdHeight = 8;
    int lastPointerX = -1, lastPointerY = -1;
    bool drawOffscreen = true;
    // Kept by the mouse handlers: the graph line under the pointer and
    // whether the hover box follows the pointer.
    std::string hoveredLineKey;
    bool hoverInfo = false;
    bool cycleHot = false, thresholdHot = false, leftThresholdHot = false, rightThresholdHot = false;
    int graphLineEditState = 0, ellipseCreationState = 0, ellipseDragMode = 0;
    GraphLine* editLine = nullptr;            // the edit copy while a line is edited
    std::string editedLineKey;
    Ellipse* ellipseUnderCreation = nullptr;  // not owned here
    Ellipse* ellipseBeingModified = nullptr;
    QPoint pointer;                           // the pointer for the cross-hair and hover box

    // ---- what the last paint left
    struct AxisRects {
        QRect x, y, x2, y2;
    } axisRects;
    QRect lastDrawBounds;
    int ppiX() const { return ppiX_; }
    int ppiY() const { return ppiY_; }
    const QFont& textFont() const { return textFont_; }
    int paintCount() const { return paintCount_; }
    // The three lines of the last hover box drawn.
    std::vector<std::string> hoverTexts;

    // Draws the control into `p` with bounds B and invalid rectangle V.
    void draw(QPainter& p, const QRect& bounds, const QRect& invalid);
    // The same for an invalid region: only its pixels are painted on `p`,
    // exactly as a whole paint paints them, and curve pieces that cannot
    // touch it are not drawn at all.
    void draw(QPainter& p, const QRect& bounds, const QRegion& invalid);
    // The same, letting a drawing failure out to the caller.
    void drawOrThrow(QPainter& p, const QRect& bounds, const QRegion& invalid);
    // What the hover has asked to repaint since the last paint.
    QRegion hoverRepaint;

    // The page's button: shows its boxes and changes nothing.
    void propertyPageButton(QWidget* parent = nullptr);

protected:
    void doPropExchange(kvctl::PropExchange& px) override;
    void paintEvent(QPaintEvent* e) override;
    // The mouse over the plot (CurvexGraphMouse.cpp).
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Paint;
    friend struct Paint;
    void invalidatePlot();
    bool setView(int32_t& member, int32_t v);
    bool hasItems() const;
    void hoverItems(const Scale& primary, QPoint pt);
    void dragMarkers(const Scale& primary, QPoint pt);
    void rightRelease(QMouseEvent* e);
    bool lButtonDown_ = false;
    void closeEllipseDialog();
    struct DialogOwner;
    DialogOwner* dialogOwner_ = nullptr;  // made with the first dialog
    void dropMouseState();
    void hoverEllipses(QPoint pt);
    // Repaints of the hover: the pixels the highlight of a graph may
    // touch (the whole plot where that is not known), the hover box as
    // last drawn and where a box at the pointer may lie.
    void repaintHover(const QRegion& r);
    QRegion graphHighlightRegion(const std::string& key);
    QRegion hoverBoxRegion(QPoint pointer) const;
    QRect lastHoverBox_, lastHoverCtLine_;  // the box and its C(t) line as last painted
    int hoverLineHeight_ = 0;                // a line of the box, as last painted
    // The layout of the last paint on screen, by scale, and its number of
    // graphs: a partial paint that finds them changed (a host changed the
    // data or the view without a repaint) has the whole control repainted.
    struct PaintedView {
        std::string key;
        PlotRect rect;
        float viewX, viewY, xScale, yScale, yZoom;
        bool operator==(const PaintedView&) const = default;
    };
    std::vector<PaintedView> paintedViews_;
    int paintedGraphs_ = -1;
    void deriveDragged(Ellipse& e, const Scale& s);
    Ellipse dragStart_;          // the ellipse as the left press found it
    int dragHandle_ = -1;
    double anchorX_ = 0, anchorY_ = 0;
    QPoint bandStart_, bandEnd_;
    void fireLong(int ev, int32_t v) { fire(ev, {kvctl::Variant::fromLong(v)}); }

    float currentCycle_ = -1.0f;
    float currentThreshold_ = -1.0f;
    float leftThreshold_ = -1.0f, rightThreshold_ = -1.0f;
    bool multiAxis_ = false;
    int16_t lineThickness_ = 1;

    QFont textFont_, axisLabelFont_, yAxisLabelFont_, yAxis2LabelFont_, barLabelFont_, barLabelBoldFont_;
    int ppiX_ = -1, ppiY_ = -1;
    float barFontAngle_ = -1.0f;
    int paintCount_ = 0;
    std::vector<DataScaleInfo> paintInfos_;  // default records of one paint
    QPen markerPen_, activeMarkerPen_, xThresholdPen_, axisDotPen_, fatPen_, greyDotPen_, thinPen_;
};

// The property page: caption "General", the one button.
QWidget* createGraphPropertyPage(CCurvexGraphCtrl* control, QWidget* parent = nullptr);

}  // namespace curvex
