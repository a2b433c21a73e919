/*
 * Draws a plate of wells as a grid with row and column labels, and tracks hover, selection,
 * per-well pie sections, highlights, tip text and per-row and per-column temperatures. Property
 * exchange and the row and column setters check the plate size with plateFits, then resize the
 * per-well vectors through RebuildWells and repaint. The per-well vectors are indexed by row *
 * columns + column, and each accessor checks validWell before reading or writing them. Qt mouse
 * and key events become MK_ flag words and go through onMouseMove and onLButtonDown, which use
 * hitTest on the layout lay_; a row or column of -1 marks a header and -2 marks nothing.
 * cellRects_ holds the rectangles used to repaint only the cells that changed.
 */
#include "controls/Wellmap/WellmapCtrl.h"

#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"
#include "ui/Seams.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wellmap {

const char* const kClassId = "{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}";
const char* const kPropPageId = "{B313B437-BCFB-47DB-9ACB-0661BBF9DF70}";
const char* const kProgId = "WELLMAP.WellmapCtrl.1";

namespace {
// The largest plate the control takes, and the most sections a well takes.
constexpr int64_t kMaxWells = 65536;
constexpr int kMaxSections = 1024;
constexpr uint32_t kWhite = 0x00FFFFFF;

// A plate the control can hold: neither size negative, at most kMaxWells
// wells, and neither size above kMaxWells either (a plate with no rows still
// keeps a temperature per column).
bool plateFits(int64_t rows, int64_t columns) {
    // Examples: 8 x 12 gives 96 wells and fits; 256 x 257 gives 65792 and is refused; 0 x 65536
    // fits.
    return rows >= 0 && columns >= 0 && rows <= kMaxWells && columns <= kMaxWells && rows * columns <= kMaxWells;
}
}  // namespace

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
int roundHalfAway(double v) { return int(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); }

// Builds a letter label from a zero-based row index: 0 gives "A", 25 gives "Z", 26 gives "AA", 27
// gives "AB" and 51 gives "AZ".
std::string rowLabel(int i) {
    std::string s(1, char('A' + i % 26));
    for (int q = i / 26; q > 0; q /= 26) s.insert(s.begin(), char(64 + q % 26));
    return s;
}

// ------------------------------------------------------------------ records

void WellPaintInfo::setNumSections(int n) {
    // Growing the well adds black sections and unhighlighted flags, and sections already present
    // keep their colours. Shrinking it drops sections from the end.
    sections.resize(std::size_t(n), 0x00000000);
    sectionHighlights.resize(std::size_t(n), false);
}

void WellPaintInfo::resetHighlights() {
    std::fill(sectionHighlights.begin(), sectionHighlights.end(), false);
    wholeHighlight = false;
}

void CellRects::resize(int rows, int columns) {
    // There is one well rectangle per row and column pair, so the count is multiplied in size_t.
    wells_.resize(std::size_t(rows) * std::size_t(columns));
    cols_.resize(std::size_t(columns));
    rows_.resize(std::size_t(rows));
}

// Any kind other than the three vectors means the corner. The corner is returned only while i
// indexes a well. Any index out of range gives an empty rectangle.
GRect CellRects::get(int kind, int i) const {
    const std::vector<GRect>* v = kind == Well ? &wells_ : kind == ColumnHeader ? &cols_ : kind == RowHeader ? &rows_ : nullptr;
    if (!v) return i >= 0 && std::size_t(i) < wells_.size() ? corner_ : GRect{};
    return i >= 0 && std::size_t(i) < v->size() ? (*v)[std::size_t(i)] : GRect{};
}

// Any kind other than the three vectors writes the corner, whatever i is. An index out of range is
// ignored.
void CellRects::set(int kind, int i, const GRect& r) {
    std::vector<GRect>* v = kind == Well ? &wells_ : kind == ColumnHeader ? &cols_ : kind == RowHeader ? &rows_ : nullptr;
    if (!v) {
        corner_ = r;
        return;
    }
    if (i >= 0 && std::size_t(i) < v->size()) (*v)[std::size_t(i)] = r;
}

// Empty rectangles are skipped, so a cell whose rectangle was never set does not add to the
// region.
void CellRects::addTo(QRect& region, int kind, int i) const {
    GRect r = get(kind, i);
    if (!r.empty()) region = region.united(r.q());
}

// ------------------------------------------------------------------ control

CWellmapCtrl::CWellmapCtrl(QWidget* parent) : QWidget(parent) {
    // With mouse tracking on, moves arrive without a button held, which hover highlighting and tip
    // text depend on.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt does not clear the background before each paint event.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWellmapCtrl::~CWellmapCtrl() = default;

void CWellmapCtrl::doPropExchange(kvctl::PropExchange& px) {
    // Keeps the sizes so that a plate read from the exchange can be undone if it does not fit.
    int32_t oldRows = rows_, oldColumns = columns_;
    px.exVersion(0x00010000);
    exchangeBase(px);
    px.exLong("rows", rows_, 8);
    px.exLong("columns", columns_, 12);
    px.exBool("highlightMouseOverWell", highlightMouseOverWell, true);
    px.exBool("drawBorder", drawBorder_, true);
    px.exBool("drawLabels", drawLabels_, true);
    px.exBool("drawTipText", drawTipText, true);
    px.exBool("handleSelections", handleSelections, true);
    px.exColor("foreColor", foreColor_, 0x00000000);
    px.exColor("backColor", backColor_, 0x00FFAAAA);
    px.exColor("labelBackColor", labelBackColor_, 0x00FFFFFF);
    px.exBool("showRowTemperatures", ShowRowTemperatures, false);
    px.exBool("showColumnTemperatures", ShowColumnTemperatures, false);
    // A plate the control cannot hold is refused: the sizes stay.
    if (!plateFits(rows_, columns_)) {
        rows_ = oldRows;
        columns_ = oldColumns;
    }
    // The temperature vectors are resized only after the check, so they follow the accepted sizes.
    // New entries start at 0.0 and existing ones keep their values.
    rowTemps_.resize(std::size_t(rows_), 0.0);
    columnTemps_.resize(std::size_t(columns_), 0.0);
    tempRows_ = rows_;
    tempColumns_ = columns_;
    RebuildWells();
    invalidateAll();
    setModifiedFlag();
}

// wells_ always follows n(). The other per-well vectors are rebuilt only when the well count
// changes, and then every well is reset to unselected, selectable, one white section and a white
// selection colour. Swapping 8 x 12 for 12 x 8 keeps the count at 96, so selections survive.
void CWellmapCtrl::RebuildWells() {
    std::size_t count = std::size_t(n());
    wells_.resize(count);
    if (count == states_.size()) return;
    states_.resize(count, 0);
    selectable_.resize(count, false);
    selectionColors_.resize(count, 0);
    tipTexts_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        states_[i] = 0;
        selectable_[i] = true;
        wells_[i].setNumSections(1);
        wells_[i].sections[0] = kWhite;
        selectionColors_[i] = kWhite;
    }
}

// A size that would not fit is refused, and the plate is left unchanged. For example, 6000 rows
// with 12 columns gives 72000 wells and returns false.
bool CWellmapCtrl::setRows(int32_t v) {
    if (!plateFits(v, columns_)) return false;
    rows_ = v;
    OnrowsChanged();
    return true;
}

bool CWellmapCtrl::setColumns(int32_t v) {
    if (!plateFits(rows_, v)) return false;
    columns_ = v;
    OncolumnsChanged();
    return true;
}

// Keeps rowTemps_ and tempRows_ in step with rows_ before the wells are rebuilt.
void CWellmapCtrl::OnrowsChanged() {
    rowTemps_.resize(std::size_t(rows_), 0.0);
    tempRows_ = rows_;
    RebuildWells();
    invalidateAll();
    setModifiedFlag();
}

// Keeps columnTemps_ and tempColumns_ in step with columns_ before the wells are rebuilt.
void CWellmapCtrl::OncolumnsChanged() {
    columnTemps_.resize(std::size_t(columns_), 0.0);
    tempColumns_ = columns_;
    RebuildWells();
    invalidateAll();
    setModifiedFlag();
}

void CWellmapCtrl::setDrawBorder(bool v) {
    drawBorder_ = v;
    invalidateAll();
    setModifiedFlag();
}

void CWellmapCtrl::setDrawLabels(bool v) {
    drawLabels_ = v;
    invalidateAll();
    setModifiedFlag();
}

void CWellmapCtrl::setForeColor(uint32_t c) {
    foreColor_ = c;
    invalidateAll();
    setModifiedFlag();
}

void CWellmapCtrl::setBackColor(uint32_t c) {
    backColor_ = c;
    invalidateAll();
    setModifiedFlag();
}

void CWellmapCtrl::setLabelBackColor(uint32_t c) {
    labelBackColor_ = c;  // shows at the next paint
    setModifiedFlag();
}

// The extent uses 2540 units per inch and is rounded to the nearest pixel with the matching axis
// DPI. For example, 2540 at 96 DPI gives (243840 + 1270) / 2540 = 96 pixels. Negative results and
// unchanged sizes cause no resize.
void CWellmapCtrl::setExtent(int32_t width, int32_t height) {
    Control::setExtent(width, height);
    int dpi = logicalDpiX();
    int w = int((int64_t(width) * dpi + 1270) / 2540), h = int((int64_t(height) * logicalDpiY() + 1270) / 2540);
    if (w >= 0 && h >= 0 && QSize(w, h) != size()) resize(w, h);
}

// The stored extent is recomputed only when it no longer maps to the current pixel size, so a
// resize made by setExtent does not alter it through rounding. For example, 96 pixels at 96 DPI
// maps back to 2540.
void CWellmapCtrl::resizeEvent(QResizeEvent*) {
    int dpi = logicalDpiX(), dpiY = logicalDpiY();
    auto px = [](int32_t him, int d) { return int((int64_t(him) * d + 1270) / 2540); };
    if (px(extentW_, dpi) != width()) extentW_ = int32_t((int64_t(width()) * 2540 + dpi / 2) / dpi);
    if (px(extentH_, dpiY) != height()) extentH_ = int32_t((int64_t(height()) * 2540 + dpiY / 2) / dpiY);
}

// ------------------------------------------------------------------ members

int32_t CWellmapCtrl::highlightedWell() const {
    // Gives -1 when the mouse is over a header or over nothing. Row 1, column 2 on a 12-column
    // plate gives 14.
    return hoverRow_ >= 0 && hoverColumn_ >= 0 ? hoverRow_ * columns_ + hoverColumn_ : -1;
}

// A negative value clears the hover to -2. A value at or past n() is ignored. Otherwise it is
// split, so 14 on 12 columns gives row 1, column 2. Tip text is cleared and its old area
// repainted, because the tip belongs to the mouse position.
void CWellmapCtrl::setHighlightedWell(int32_t v) {
    int r, c;
    if (v < 0) {
        r = c = -2;
    } else if (v < n()) {
        r = v / columns_;
        c = v % columns_;
    } else {
        return;
    }
    if (r == hoverRow_ && c == hoverColumn_) return;
    int r0 = hoverRow_, c0 = hoverColumn_;
    hoverRow_ = r;
    hoverColumn_ = c;
    InvalidateHoverChange(r0, c0, r, c);
    if (drawTipText) {
        tipText_.clear();
        if (!tipRegion_.isEmpty()) update(tipRegion_);
    }
}

int32_t CWellmapCtrl::numSelected() const {
    int32_t k = 0;
    // Counts every nonzero state, so values other than 1 count as selected too.
    for (int i = 0; i < n() && std::size_t(i) < states_.size(); ++i) k += states_[std::size_t(i)] != 0;
    return k;
}

// A plate-wide pie section at 0 or above clears the per-well one. -1 leaves hwpsWell_ as it is.
void CWellmapCtrl::setHighlightedPieSection(int32_t v) {
    if (v >= 0) hwpsWell_ = -1;
    highlightedPieSection_ = v;
    setModifiedFlag();
}

// Returning early on no change matters: disabling twice would overwrite the saved colours with the
// grey ones.
void CWellmapCtrl::setEnableUI(bool v) {
    if (v == enableUI_) return;
    enableUI_ = v;
    if (!v) {
        savedBackColor_ = backColor_;
        savedLabelBackColor_ = labelBackColor_;
        backColor_ = 0x00BEBEBE;
        labelBackColor_ = 0x00DCDCDC;
    } else {
        backColor_ = savedBackColor_;
        labelBackColor_ = savedLabelBackColor_;
    }
    invalidateAll();
}

// Nothing is repainted for a well whose rectangle has not been set yet.
void CWellmapCtrl::repaintWell(int w) {
    GRect r = cellRects_.get(CellRects::Well, w);
    if (!r.empty()) update(r.q());
}

// Only section 0 takes the colour, and the other sections keep theirs.
void CWellmapCtrl::SetWellColor(int32_t w, uint32_t color) {
    if (!validWell(w)) return;
    WellPaintInfo& info = wells_[std::size_t(w)];
    if (info.sections.empty()) return;  // a well of no sections has no section 0
    info.sections[0] = color;
    repaintWell(w);
}

void CWellmapCtrl::TriggerPaint() { invalidateAll(); }

// Reports the variant's type code with the by-reference bit removed. It follows one level when the
// variant refers to another variant through a non-null ref.
void CWellmapCtrl::VariantTest(const kvctl::Variant& v) {
    auto line = [](const kvctl::Variant& x) {
        char buf[64];
        bool ref = (x.vt & kvctl::VT_BYREF) != 0;
        std::snprintf(buf, sizeof buf, ref ? "By reference: %d" : "Not by reference: %d", int(x.vt & ~kvctl::VT_BYREF));
        return std::string(buf);
    };
    std::string text = line(v);
    if (v.vt == (kvctl::VT_BYREF | kvctl::VT_VARIANT) && v.ref) text += "\n\nPoints to:\n" + line(*v.ref);
    kvui::messageBox(text, "Wellmap", kvui::MB_OK, this);
}

void CWellmapCtrl::SetSelectionColor(int32_t w, uint32_t color) {
    if (validWell(w)) selectionColors_[std::size_t(w)] = color;
}

void CWellmapCtrl::ClearWellSelections() {
    // The count is read again at every step: a handler may change the plate.
    for (int i = 0; i < n(); ++i) SetWellSelectionState(i, 0);
}

void CWellmapCtrl::SetWellTipText(int32_t w, const std::string& text) {
    if (validWell(w)) tipTexts_[std::size_t(w)] = text;
}

void CWellmapCtrl::Test() {
    // A region object: no handle before it is made, one after, none after its deletion.
    QRect* region = nullptr;
    std::string text = std::string("Before initialization: ") + (region ? "Non-NULL" : "NULL") + "\n";
    QRect made(0, 0, 1, 1);
    region = &made;
    text += std::string("After initialization: ") + (region ? "Non-NULL" : "NULL") + "\n";
    region = nullptr;
    text += std::string("After destruction: ") + (region ? "Non-NULL" : "NULL") + "\n";
    kvui::messageBox(text, "Wellmap", kvui::MB_OK, this);
}

// hdc is a handle looked up in the kvctl table. A missing or inactive painter shows an error box
// instead of drawing. draw runs with doubleBuffered_ off and inside save/restore, so the caller's
// painter state comes back unchanged. The widget is then repainted on screen.
void CWellmapCtrl::PrintTo(uint32_t hdc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    QPainter* p = kvctl::findHandleAs<QPainter>(hdc, kvctl::kPainterHandle);
    if (!p || !p->isActive()) {
        kvui::messageBox("Error in DrawTo: 0", "Wellmap", kvui::MB_OK, this);
        return;
    }
    doubleBuffered_ = false;
    QRect b(left, top, right - left, bottom - top);
    p->save();
    draw(*p, b, b);
    p->restore();
    doubleBuffered_ = true;
    invalidateAll();
}

// The painter is registered as a handle only for this call, so PrintTo can find it. The right edge
// is passed as left + width, not QRect::right(), because PrintTo takes width as right - left.
void CWellmapCtrl::printTo(QPainter* painter, const QRect& bounds) {
    kvctl::ScopedHandle h(painter, kvctl::kPainterHandle);
    PrintTo(h.get(), bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height());
}

void CWellmapCtrl::SetNumWellSections(int32_t count) {
    // A count of 0 is allowed and leaves wells with no sections, which SetWellColor guards
    // against. No repaint is requested.
    if (count < 0 || count > kMaxSections) return;
    for (auto& w : wells_) w.setNumSections(count);
}

void CWellmapCtrl::SetWellSectionColor(int32_t w, int32_t section, uint32_t color) {
    if (!validWell(w)) return;
    WellPaintInfo& info = wells_[std::size_t(w)];
    if (section < 0 || section >= info.numSections()) return;
    info.sections[std::size_t(section)] = color;
}

void CWellmapCtrl::SetNumSingleWellSections(int32_t w, int32_t count) {
    if (!validWell(w) || count < 0 || count > kMaxSections) return;
    wells_[std::size_t(w)].setNumSections(count);
}

// A section of -1 addresses the whole well. Any other section outside the well's count is ignored.
void CWellmapCtrl::SetWellHighlight(int32_t w, int32_t section, bool on) {
    if (!validWell(w)) return;
    WellPaintInfo& info = wells_[std::size_t(w)];
    if (section == -1)
        info.wholeHighlight = on;
    else if (section >= 0 && section < info.numSections())
        info.sectionHighlights[std::size_t(section)] = on;
}

// Clears every highlight and the hover state without requesting a repaint.
void CWellmapCtrl::ResetAllWellHighlights() {
    for (auto& w : wells_) w.resetHighlights();
    highlightedPieSection_ = -1;
    hwpsWell_ = hwpsSection_ = -1;
    hoverRow_ = hoverColumn_ = -2;
}

void CWellmapCtrl::SetWellCornerColor(int32_t w, uint32_t color) {
    if (!validWell(w)) return;
    wells_[std::size_t(w)].corner = color;
    repaintWell(w);
}

// An invalid well reads as 0, the same as unselected.
int32_t CWellmapCtrl::wellSelected(int32_t w) const { return validWell(w) ? states_[std::size_t(w)] : 0; }

bool CWellmapCtrl::selectable(int32_t w) const { return validWell(w) && selectable_[std::size_t(w)]; }

void CWellmapCtrl::setSelectable(int32_t w, bool on) {
    if (validWell(w)) selectable_[std::size_t(w)] = on;
}

void CWellmapCtrl::setHighlightedWellPieSection(int32_t w, int32_t section) {
    hwpsWell_ = w;
    hwpsSection_ = section;
    if (w >= 0 && section >= 0) highlightedPieSection_ = -1;
    setModifiedFlag();
}

bool CWellmapCtrl::paintCorners(int32_t w) const { return validWell(w) && wells_[std::size_t(w)].paintCorners; }

void CWellmapCtrl::setPaintCorners(int32_t w, bool on) {
    if (validWell(w)) wells_[std::size_t(w)].paintCorners = on;
}

// Checks both rows_ and the vector size, so a row outside either reads 0.0.
double CWellmapCtrl::rowTemperature(int32_t row) const {
    return row >= 0 && std::size_t(row) < rowTemps_.size() && row < rows_ ? rowTemps_[std::size_t(row)] : 0.0;
}

void CWellmapCtrl::setRowTemperature(int32_t row, double t) {
    if (row < 0 || row >= rows_ || std::size_t(row) >= rowTemps_.size()) return;
    rowTemps_[std::size_t(row)] = t;
    setModifiedFlag();
}

double CWellmapCtrl::columnTemperature(int32_t c) const {
    return c >= 0 && std::size_t(c) < columnTemps_.size() && c < columns_ ? columnTemps_[std::size_t(c)] : 0.0;
}

void CWellmapCtrl::setColumnTemperature(int32_t c, double t) {
    if (c < 0 || c >= columns_ || std::size_t(c) >= columnTemps_.size()) return;
    columnTemps_[std::size_t(c)] = t;
    setModifiedFlag();
}

// Wells marked unselectable keep their state. Setting the value a well already has causes no
// repaint and no event, so clearing wells that are already clear fires nothing.
void CWellmapCtrl::SetWellSelectionState(int32_t w, int32_t value) {
    if (!validWell(w) || !selectable_[std::size_t(w)]) return;
    if (states_[std::size_t(w)] == value) return;
    states_[std::size_t(w)] = value;
    repaintWell(w);
    fireWell(EvWellSelectionChanged, w);
}

void CWellmapCtrl::ToggleWellSelection(int32_t w) {
    if (!validWell(w) || !selectable_[std::size_t(w)]) return;
    // A state of 1 becomes 0, and any other value, 0 or otherwise, becomes 1. Unlike
    // SetWellSelectionState, this always repaints and fires.
    states_[std::size_t(w)] = states_[std::size_t(w)] == 1 ? 0 : 1;
    repaintWell(w);
    fireWell(EvWellSelectionChanged, w);
}

// ------------------------------------------------------------------ mouse

bool CWellmapCtrl::inGroup(int w, int row, int column) const {
    // -2 means nothing, -1/-1 the whole plate, a row of -1 one column, and a column of -1 one row.
    // Well 14 on 12 columns is row 1, column 2, so it belongs to group (-1, 2).
    if (row == -2 || columns_ <= 0) return false;
    int wr = w / columns_, wc = w % columns_;
    if (row == -1 && column == -1) return true;
    if (row == -1) return wc == column;
    if (column == -1) return wr == row;
    return wr == row && wc == column;
}

bool CWellmapCtrl::hoverHighlighted(int w, int hr, int hc) const { return inGroup(w, hr, hc); }

// Decides whether a click on a group selects it or clears it: one selectable, unselected well in
// the group is enough to select them all.
bool CWellmapCtrl::AnyUnselectedInGroup(int row, int column) const {
    if (row == -2) return false;
    for (int i = 0; i < n(); ++i)
        if (inGroup(i, row, column) && selectable_[std::size_t(i)] && states_[std::size_t(i)] == 0) return true;
    return false;
}

// Row headers are added for the old and new rows, and every row header when either side is -1.
// Column headers work the same way. The corner is added only when the hover enters or leaves it,
// and wells only where their group membership differs between the old and new hover.
void CWellmapCtrl::InvalidateHoverChange(int r0, int c0, int r1, int c1) {
    if ((r0 == r1 && c0 == c1) || !highlightMouseOverWell) return;
    QRect region;
    if (r0 != r1)
        for (int i = 0; i < rows_; ++i)
            if (i == r0 || i == r1 || r0 == -1 || r1 == -1) cellRects_.addTo(region, CellRects::RowHeader, i);
    if (c0 != c1)
        for (int j = 0; j < columns_; ++j)
            if (j == c0 || j == c1 || c0 == -1 || c1 == -1) cellRects_.addTo(region, CellRects::ColumnHeader, j);
    bool corner0 = r0 == -1 && c0 == -1, corner1 = r1 == -1 && c1 == -1;
    if (corner0 != corner1) cellRects_.addTo(region, CellRects::Corner, 0);
    for (int w = 0; w < n(); ++w)
        if (hoverHighlighted(w, r0, c0) != hoverHighlighted(w, r1, c1)) cellRects_.addTo(region, CellRects::Well, w);
    if (!region.isEmpty()) update(region);
}

// Places the tip box above the point, moved left to stay inside the widget but not past 0, with 4
// pixels of padding in width and 2 in height. For example, with a width of 200, x of 180 and text
// 40 wide, x becomes 156.
QRect CWellmapCtrl::UpdateTipRegion(int& x, int& y, const std::string& text) {
    if (!labelFontMade_ || text.empty()) return QRect();
    QFontMetrics fm(labelFont_, this);
    int cx = fm.horizontalAdvance(QString::fromStdString(text)), cy = fm.height();
    y -= cy;
    int right = width();
    if (right < x + cx + 4) {
        x = right - cx - 4;
        if (x < 0) x = 0;
    }
    return QRect(x, y, cx + 4, cy + 2);
}

void CWellmapCtrl::onMouseMove(int x, int y, unsigned flags) {
    if (!enableUI_) return;
    int r0 = hoverRow_, c0 = hoverColumn_;
    // The hover state is cleared before hitTest overwrites it with the new result.
    hoverRow_ = hoverColumn_ = -2;
    shiftKeyDown_ = (flags & MK_SHIFT) != 0;
    controlKeyDown_ = (flags & MK_CONTROL) != 0;
    int r, c;
    hitTest(x, y, r, c);
    hoverRow_ = r;
    hoverColumn_ = c;
    // Fires one mouse-over event for the area under the mouse: corner, column header, row header,
    // well or nothing.
    if (r == -1 && c == -1)
        fire(EvAllMouseOver);
    else if (r == -1)
        fireWell(EvColMouseOver, c);
    else if (c == -1)
        fireWell(EvRowMouseOver, r);
    else if (r >= 0)
        fireWell(EvWellMouseOver, r * columns_ + c);
    else
        fire(EvNoneMouseOver);
    bool changed = r != r0 || c != c0;
    // When the button is held, each newly entered cell acts as a Control-click, so the selection
    // grows and is not replaced.
    if (changed && lButtonDown_ && r != -2) onLButtonDown(x, y, flags | MK_CONTROL);
    if (changed && highlightMouseOverWell) InvalidateHoverChange(r0, c0, hoverRow_, hoverColumn_);
    // Any move ends pie-section highlighting, plate-wide or per-well.
    if (highlightedPieSection_ != -1 || hwpsWell_ != -1) {
        highlightedPieSection_ = -1;
        hwpsWell_ = -1;
        invalidateAll();
    }
    // The old tip area is repainted first. The new tip uses the hovered well's text, tipX_ and
    // tipY_ keep the raw mouse point, and the box is worked out on copies.
    if (drawTipText) {
        if (!tipRegion_.isEmpty()) update(tipRegion_);
        if (hoverRow_ >= 0 && hoverColumn_ >= 0) {
            int w = hoverRow_ * columns_ + hoverColumn_;
            tipText_ = validWell(w) ? tipTexts_[std::size_t(w)] : std::string();
            if (!tipText_.empty()) {
                tipX_ = x;
                tipY_ = y;
                int tx = x, ty = y;
                QRect box = UpdateTipRegion(tx, ty, tipText_);
                if (!box.isEmpty()) update(box);
            }
        } else {
            tipText_.clear();
        }
    }
}

void CWellmapCtrl::onLButtonDown(int, int, unsigned flags) {
    if (!enableUI_) return;
    lButtonDown_ = true;
    controlKeyDown_ = (flags & MK_CONTROL) != 0;
    shiftKeyDown_ = (flags & MK_SHIFT) != 0;
    const int hr = hoverRow_, hc = hoverColumn_;
    // The target state is worked out once, before any well changes, so the whole group ends up
    // with the same state.
    const int s = AnyUnselectedInGroup(hr, hc) ? 1 : 0;
    const bool ctrl = controlKeyDown_;
    if (hr == -1 && hc == -1) {
        if (handleSelections) {
            for (int i = 0; i < n(); ++i) SetWellSelectionState(i, s);
            fire(EvWellSelectionSequenceEnded);
        }
        fire(EvAllLClick);
    } else if (hr == -1) {
        if (handleSelections) {
            // Without Control, wells outside the clicked column are cleared first.
            if (!ctrl)
                for (int i = 0; i < n(); ++i)
                    if (i % columns_ != hc) SetWellSelectionState(i, 0);
            for (int j = 0; j < rows_; ++j) SetWellSelectionState(j * columns_ + hc, s);
            fire(EvWellSelectionSequenceEnded);
        }
        fireWell(EvColLClick, hc);
    } else if (hc == -1) {
        if (handleSelections) {
            if (!ctrl)
                for (int i = 0; i < n(); ++i)
                    if (i / columns_ != hr) SetWellSelectionState(i, 0);
            for (int j = 0; j < columns_; ++j) SetWellSelectionState(hr * columns_ + j, s);
            fire(EvWellSelectionSequenceEnded);
        }
        fireWell(EvRowLClick, hr);
    } else if (hr >= 0) {
        const int w = hr * columns_ + hc;
        if (handleSelections) {
            if (!ctrl)
                for (int i = 0; i < n(); ++i)
                    if (i != w) SetWellSelectionState(i, 0);
            // A single well toggles, so it does not use the group state s.
            ToggleWellSelection(w);
            fire(EvWellSelectionSequenceEnded);
        }
        fireWell(EvWellLClick, w);
    } else {
        fire(EvNoneLClick);
    }
}

void CWellmapCtrl::onLButtonUp() { lButtonDown_ = false; }

void CWellmapCtrl::onKey(int vk, bool down) {
    // 17 and 16 are the codes keyPressEvent and keyReleaseEvent pass for Control and Shift.
    if (vk == 17) controlKeyDown_ = down;
    if (vk == 16) shiftKeyDown_ = down;
}

namespace {
unsigned flagsOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    // Turns Qt modifiers and buttons into the MK_ flag word that onMouseMove and onLButtonDown
    // read.
    return (m & Qt::ShiftModifier ? MK_SHIFT : 0u) | (m & Qt::ControlModifier ? MK_CONTROL : 0u) |
           (b & Qt::LeftButton ? MK_LBUTTON : 0u);
}
}  // namespace

void CWellmapCtrl::mouseMoveEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    onMouseMove(p.x(), p.y(), flagsOf(e->modifiers(), e->buttons()));
}

void CWellmapCtrl::mousePressEvent(QMouseEvent* e) {
    // Only left-button presses start selection work.
    if (e->button() != Qt::LeftButton) return;
    QPoint p = e->position().toPoint();
    onLButtonDown(p.x(), p.y(), flagsOf(e->modifiers(), e->buttons()));
}

void CWellmapCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) onLButtonUp();
}

void CWellmapCtrl::mouseDoubleClickEvent(QMouseEvent*) {}  // no selection pass, no event

void CWellmapCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) onKey(17, true);
    if (e->key() == Qt::Key_Shift) onKey(16, true);
}

void CWellmapCtrl::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) onKey(17, false);
    if (e->key() == Qt::Key_Shift) onKey(16, false);
}

// ------------------------------------------------------------------ hit test

void CWellmapCtrl::hitTest(int x, int y, int& row, int& column) const {
    // Writes -2/-2 for nothing, -1 for a header side, or a row and column for a well.
    row = column = -2;
    const Layout& L = lay_;
    // An empty plate or a zero cell size hits nothing, which also keeps the divisions below from
    // using zero.
    if (rows_ <= 0 || columns_ <= 0 || L.cellWidth <= 0 || L.cellHeight <= 0) return;
    if (x >= L.wellsLeft && y >= L.wellsTop) {
        // The cell index is clamped to the last row and column. A point counts only when it lies
        // within wellRadius of the rounded cell centre offset by one pixel. For example, with
        // wellsLeft 20, cellWidth 30 and x 50, j is 1, cx is 65 and dx is -16.
        int j = std::min(int((x - L.wellsLeft) / L.cellWidth), columns_ - 1);
        int i = std::min(int((y - L.wellsTop) / L.cellHeight), rows_ - 1);
        int cx = roundHalfAway((j + 0.5) * L.cellWidth + L.wellsLeft);
        int cy = roundHalfAway((i + 0.5) * L.cellHeight + L.wellsTop);
        double dx = x - (cx + 1), dy = y - (cy + 1);
        if (std::sqrt(dx * dx + dy * dy) <= L.wellRadius) {
            row = i;
            column = j;
        }
    } else if (x >= L.wellsLeft) {
        // Column headers lie between gridTop and wellsTop, and only while labels are drawn.
        if (drawLabels_ && y >= L.gridTop) {
            int j = int((x - L.wellsLeft) / L.cellWidth);
            int cx = roundHalfAway((j + 0.5) * L.cellWidth + L.wellsLeft);
            if (j < columns_ && std::abs(x - cx) <= L.cellWidth / 2) {
                row = -1;
                column = j;
            }
        }
    } else if (drawLabels_ && x >= L.gridLeft) {
        // Row headers lie left of the wells and accept y within about half a cell height of the
        // row centre.
        if (y >= L.wellsTop) {
            int i = int((y - L.wellsTop) / L.cellHeight);
            int cy = roundHalfAway((i + 0.5) * L.cellHeight + L.wellsTop);
            if (i < rows_ && std::abs(y - cy) <= roundHalfAway(L.cellHeight / 2 + 0.1f)) {
                row = i;
                column = -1;
            }
        } else if (y >= L.gridTop) {
            // The area left of and above the wells, inside the grid, is the corner, which means
            // the whole plate.
            row = column = -1;
        }
    }
}

}  // namespace wellmap
