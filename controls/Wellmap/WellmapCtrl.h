// The plate control: a microplate of rows x columns circular wells under a
// row of column headers and beside a column of row headers. Hosts drive it
// by dispatch id (see WellmapCtrl.cpp for the table) or through the typed
// members below, and listen to its twelve events.
//
// Wells are numbered row-major from 0 (well = row x columns + column). The
// hover cell is (-2, -2) for nothing, (-1, c) for the header of column c,
// (r, -1) for the header of row r, (-1, -1) for the corner.
// Colours are COLORREF values 0x00BBGGRR.
#pragma once

#include "controls/framework/Control.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace wellmap {

extern const char* const kClassId;      // {B313B436-...}
extern const char* const kPropPageId;   // {B313B437-...}
extern const char* const kProgId;       // "WELLMAP.WellmapCtrl.1"

// Event ids of the event interface.
enum Event {
    EvAllLClick = 1, EvNoneLClick, EvRowLClick, EvColLClick, EvWellLClick,
    EvAllMouseOver, EvNoneMouseOver, EvColMouseOver, EvRowMouseOver, EvWellMouseOver,
    EvWellSelectionSequenceEnded, EvWellSelectionChanged,
};

// Key flags of the mouse handlers (the MK_ bits).
constexpr unsigned MK_LBUTTON = 0x1, MK_SHIFT = 0x4, MK_CONTROL = 0x8;

// Rounding half away from zero.
int roundHalfAway(double v);
// The label of row i ("A" ... "Z", "AA" ...).
std::string rowLabel(int i);

// A rectangle with exclusive right and bottom edges.
struct GRect {
    int l = 0, t = 0, r = 0, b = 0;
    bool empty() const { return r <= l || b <= t; }
    QRect q() const { return QRect(l, t, r - l, b - t); }
    bool operator==(const GRect&) const = default;
};

struct WellPaintInfo {
    bool paintCorners = false;
    std::vector<uint32_t> sections;          // colour of each section
    std::vector<bool> sectionHighlights;     // one per section
    bool wholeHighlight = false;
    uint32_t corner = 0;

    int numSections() const { return int(sections.size()); }
    void setNumSections(int n);
    void resetHighlights();
};

class CellRects {
public:
    enum Kind { Well = 0, ColumnHeader = 1, RowHeader = 2, Corner = 3 };
    void resize(int rows, int columns);
    GRect get(int kind, int index) const;
    void set(int kind, int index, const GRect& r);
    void addTo(QRect& region, int kind, int index) const;

private:
    std::vector<GRect> wells_, cols_, rows_;
    GRect corner_;
};

class CWellmapCtrl : public QWidget, public kvctl::Control {
public:
    explicit CWellmapCtrl(QWidget* parent = nullptr);
    ~CWellmapCtrl() override;

    static const kvctl::DispatchTable& table();
    static const kvctl::EventTable& events();
    const kvctl::DispatchTable& dispatchTable() const override { return table(); }
    const kvctl::EventTable& eventTable() const override { return events(); }
    std::string classId() const override { return kClassId; }
    QWidget* widget() override { return this; }
    // Event sinks by id (not QObject's signal connections).
    using kvctl::Control::connect;
    using kvctl::Control::disconnect;
    static std::vector<std::string> propertyPages() { return {kPropPageId}; }
    static uint32_t miscStatus() { return 0x00020191; }

    void setExtent(int32_t width, int32_t height) override;
    void printTo(QPainter* painter, const QRect& bounds) override;

    // ---- properties 1-11 (false: refused, the value is kept)
    int32_t rows() const { return rows_; }
    int32_t columns() const { return columns_; }
    bool setRows(int32_t v);
    bool setColumns(int32_t v);
    bool highlightMouseOverWell = true;
    bool drawBorder() const { return drawBorder_; }
    void setDrawBorder(bool v);
    uint32_t foreColor() const { return foreColor_; }
    void setForeColor(uint32_t c);
    uint32_t backColor() const { return backColor_; }
    void setBackColor(uint32_t c);
    bool drawLabels() const { return drawLabels_; }
    void setDrawLabels(bool v);
    bool handleSelections = true;
    bool DrawWellTips = false;  // stored; read by nothing
    bool drawTipText = true;
    uint32_t labelBackColor() const { return labelBackColor_; }
    void setLabelBackColor(uint32_t c);

    // ---- properties 12-22
    int32_t highlightedWell() const;
    void setHighlightedWell(int32_t v);
    bool shiftKeyDown() const { return shiftKeyDown_; }
    bool controlKeyDown() const { return controlKeyDown_; }
    bool lButtonDown() const { return lButtonDown_; }
    int32_t numSelected() const;
    bool CrossOutUnselectables = true;
    float selectionRingWidthFrac = 0.45f;
    int32_t highlightedPieSection() const { return highlightedPieSection_; }
    void setHighlightedPieSection(int32_t v);
    bool enableUI() const { return enableUI_; }
    void setEnableUI(bool v);
    bool ShowRowTemperatures = false;
    bool ShowColumnTemperatures = false;

    // ---- methods 23-36
    void SetWellColor(int32_t well, uint32_t color);
    void TriggerPaint();
    void VariantTest(const kvctl::Variant& v);
    void SetSelectionColor(int32_t well, uint32_t color);
    void ClearWellSelections();
    void SetWellTipText(int32_t well, const std::string& text);
    void Test();
    void PrintTo(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetNumWellSections(int32_t n);
    void SetWellSectionColor(int32_t well, int32_t section, uint32_t color);
    void SetNumSingleWellSections(int32_t well, int32_t n);
    void SetWellHighlight(int32_t well, int32_t section, bool on);
    void ResetAllWellHighlights();
    void SetWellCornerColor(int32_t well, uint32_t color);

    // ---- indexed properties 37-43
    int32_t wellSelected(int32_t well) const;
    void setWellSelected(int32_t well, int32_t v) { SetWellSelectionState(well, v); }
    bool selectable(int32_t well) const;
    void setSelectable(int32_t well, bool on);
    void setHighlightedWellPieSection(int32_t well, int32_t section);
    bool paintCorners(int32_t well) const;
    void setPaintCorners(int32_t well, bool on);
    double rowTemperature(int32_t row) const;
    void setRowTemperature(int32_t row, double t);
    double columnTemperature(int32_t column) const;
    void setColumnTemperature(int32_t column, double t);

    // ---- the handlers (x, y in pixels; flags MK_ bits)
    void onMouseMove(int x, int y, unsigned flags);
    void onLButtonDown(int x, int y, unsigned flags);
    void onLButtonUp();
    void onKey(int virtualKey, bool down);

    void SetWellSelectionState(int32_t well, int32_t value);
    void ToggleWellSelection(int32_t well);

    // ---- what tests and hosts may read
    struct Layout {
        int gridLeft = 0, gridTop = 0, wellsLeft = 0, wellsTop = 0;
        float cellWidth = 0, cellHeight = 0, wellRadius = 0;
        int rowHeaderWidth = 0, headerHeight = 0;
        int labelFontHeight = 0, temperatureFontHeight = 0;
    };
    const Layout& layout() const { return lay_; }
    const CellRects& cellRects() const { return cellRects_; }
    int hoverRow() const { return hoverRow_; }
    int hoverColumn() const { return hoverColumn_; }
    // The hit test of a point with the last paint's layout.
    void hitTest(int x, int y, int& row, int& column) const;
    const WellPaintInfo& wellInfo(int well) const { return wells_.at(std::size_t(well)); }
    uint32_t selectionColor(int well) const { return selectionColors_.at(std::size_t(well)); }
    const std::string& wellTipText(int well) const { return tipTexts_.at(std::size_t(well)); }
    const std::string& tipText() const { return tipText_; }
    QRect tipRegion() const { return tipRegion_; }
    // Draws the control into `p` with bounds B and invalid rectangle V.
    void draw(QPainter& p, const QRect& bounds, const QRect& invalid);

protected:
    void doPropExchange(kvctl::PropExchange& px) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int n() const { return rows_ * columns_; }
    bool validWell(int w) const { return w >= 0 && w < n() && std::size_t(w) < states_.size(); }
    void OnrowsChanged();
    void OncolumnsChanged();
    void RebuildWells();
    void repaintWell(int w);
    void invalidateAll() { update(); }
    bool AnyUnselectedInGroup(int row, int column) const;
    bool inGroup(int well, int row, int column) const;
    bool hoverHighlighted(int well, int hr, int hc) const;
    void InvalidateHoverChange(int r0, int c0, int r1, int c1);
    QRect UpdateTipRegion(int& x, int& y, const std::string& text);
    void fireWell(int ev, int32_t v) { fire(ev, {kvctl::Variant::fromLong(v)}); }
    void drawWellFirstPass(QPainter& p, int w, int cx, int cy, int r, int J);
    void DrawSectionHighlight(QPainter& p, int w, int k, int cx, int cy, int r, int J);
    void DrawPieSection(QPainter& p, int w, int k, int cx, int cy, int q);
    QPen highlightPenFor(int w, int J) const;

    int32_t rows_ = 8, columns_ = 12;
    bool drawBorder_ = true, drawLabels_ = true;
    uint32_t foreColor_ = 0, backColor_ = 0x00FFAAAA, labelBackColor_ = 0x00FFFFFF;
    Layout lay_;
    const float wellSizeFraction_ = 0.975f;
    int hoverRow_ = -2, hoverColumn_ = -2;
    std::vector<uint32_t> selectionColors_;
    std::vector<int32_t> states_;
    std::vector<bool> selectable_;
    std::vector<std::string> tipTexts_;
    bool lButtonDown_ = false, shiftKeyDown_ = false, controlKeyDown_ = false;
    std::string tipText_;
    QFont labelFont_;
    bool labelFontMade_ = false;
    int tipX_ = 0, tipY_ = 0;
    QRect tipRegion_;
    bool doubleBuffered_ = true;
    QImage buffer_;  // the off-screen image of window paints
    int32_t highlightedPieSection_ = -1;
    int32_t hwpsWell_ = -1, hwpsSection_ = -1;
    // PlateWells
    int tempRows_ = 0, tempColumns_ = 0;
    std::vector<WellPaintInfo> wells_;
    std::vector<double> rowTemps_, columnTemps_;
    bool enableUI_ = true;
    uint32_t savedBackColor_ = 0, savedLabelBackColor_ = 0;
    CellRects cellRects_;
};

// The property page: a small dialog that shows a sentence and changes nothing.
class CWellmapPropPage;
QWidget* createPropertyPage(QWidget* parent = nullptr);

}  // namespace wellmap
