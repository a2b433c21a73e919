// The graph control's paint: frame, automatic ranges, layout, tick steps
// and labels, axes and titles, then the plot content, drawn off screen and
// copied to the target (or straight into the target when printing).
#include "controls/Curvex/CurvexGraphCtrl.h"

#include "controls/framework/Gdi.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <vector>

namespace curvex {

namespace g = kvctl::gdi;

// Truncates after adding or subtracting one half, so 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
// Every pixel and size computation below goes through it.
int nearest(double v) { return int(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); }

// Built once, on first use, and kept for the program's life. Steps run 5, 10 and 25 times each
// power of ten, so the entries are strictly ascending and findStep can take the first one that is
// wide enough.
const std::vector<int64_t>& decimalStepTable() {
    static const std::vector<int64_t> t = [] {
        std::vector<int64_t> v;
        // Fourteen decades, m from 1 to 1e13, give 42 entries; the two pushed after the loop bring
        // the table to 44.
        for (int64_t m = 1; m <= 10000000000000LL; m *= 10) {
            v.push_back(5 * m);
            v.push_back(10 * m);
            v.push_back(25 * m);
        }
        v.push_back(500000000000000LL);
        v.push_back(1000000000000000LL);
        return v;  // 0.00005 .. 10,000,000,000 in units of 1e-5
    }();
    return t;
}

// Seconds, ascending from 5 s to 72000 s (20 h): 30 s, then 1, 2, 5, 10, 15, 20, 30 and 45
// minutes, then hours.
const std::vector<int64_t>& timeStepTable() {
    static const std::vector<int64_t> t = {5,    10,   30,   60,   120,   300,   600,   900,  1200,
                                           1800, 2700, 3600, 5400, 7200, 18000, 36000, 72000};
    return t;
}

namespace {
// Formats one double with a printf pattern into a 64-byte buffer; snprintf cuts a longer result
// rather than overrunning it.
std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
// Seven significant digits with trailing zeros dropped: 0.25 gives "0.25", 1234567 gives
// "1234567", and 10000000 switches to "1e+07".
std::string num(double v) { return fmt("%.7g", v); }
}  // namespace

// Rounds to whole seconds first. For 65 the seconds are "05" and one minute makes "1:05". For 3605
// the minutes are zero-padded because t is at least an hour, giving "00:05", and the hour then
// gives "1:00:05". Below a minute, 5 gives "0:05".
std::string timeTickLabel(double value) {
    const int t = nearest(value);
    char sec[16], min[16], hr[16], out[64];
    std::snprintf(sec, sizeof sec, "%02d", t % 60);
    std::string s = sec;
    // Only a value below one minute gets the "0:" prefix; longer values get their minute part
    // added further down instead.
    if (t < 60) s = "0:" + s;
    std::snprintf(min, sizeof min, t < 3600 ? "%d:" : "%02d:", (t / 60) % 60);
    std::snprintf(hr, sizeof hr, "%d:", t / 3600);
    const int hours = t / 3600, minutes = (t / 60) % 60;
    if (hours != 0 || minutes != 0) {
        std::snprintf(out, sizeof out, "%s%s", min, s.c_str());
        s = out;
    }
    if (hours != 0) {
        std::snprintf(out, sizeof out, "%s%s", hr, s.c_str());
        s = out;
    }
    return s;
}

// A negative exponent prints as a fraction: base 2 and e = -3 give "1/8", e = 3 gives "8", and e =
// 0 gives "1".
std::string logTickLabel(double base, int e) {
    char b[64];
    std::snprintf(b, sizeof b, "%s%.7g", e < 0 ? "1/" : "", std::pow(base, std::abs(e)));
    return b;
}

namespace {

// Floor division for tick indexes.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// A tick step in the units of one of the two tables; step 0 means no step was found.
struct Ticks {
    bool time = false;  // units of 1 s, else of 1e-5
    int64_t step = 0;   // in units
    double unit() const { return time ? 1.0 : 1e-5; }
    // The step in data units: decimal step 25 is 0.00025, and time step 300 is 300 s.
    double stepValue() const { return double(step) * unit(); }
};

// The first qualifying step, 0 when none.
int64_t findStep(const std::vector<int64_t>& table, bool time, double pixelsPerUnit, double minPixels, bool skip25) {
    // Returns the first table entry whose on-screen spacing exceeds minPixels. With the decimal
    // table, 40 px per unit and minPixels 30, step 0.5 gives 20 px and step 1.0 gives 40 px, so
    // 100000 is returned. A scale too dense or too sparse for the table yields 0, which the
    // callers turn into the out-of-range message.
    const double unit = time ? 1.0 : 1e-5;
    for (int64_t s : table) {
        // With skip25 only the 2.5 step itself is passed over; 0.25, 25 and the other multiples of
        // 25 stay eligible.
        if (skip25 && !time && s == 250000) continue;
        const double d = double(s) * unit * pixelsPerUnit;
        if (d > minPixels) return s;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ paint

struct CCurvexGraphCtrl::Paint {
    // A Paint lives for one pass of drawOrThrow. It reads the control's properties and writes the
    // scales, fonts and hover state back into the control.
    CCurvexGraphCtrl& c;
    QPainter& target;
    QRect B;
    // The off-screen picture of B; when drawOffscreen is off, p points at target instead.
    QImage image;
    QPainter mem;
    // Every drawing call goes through p, so the same code paints either off screen or straight
    // into a print target.
    QPainter* p = nullptr;
    // The inside of the frame, set by frame(): il and ir are one pixel in from B's sides, it and
    // ib three pixels in from its top and bottom.
    int il = 0, it = 0, ir = 0, ib = 0;  // inner rectangle (right, bottom exclusive)
    // The plot area, set by layout() from the margins, the title bands and the y label bands.
    int left = 0, top = 0, right = 0, bottom = 0;
    // charW and charH measure "0" in the text font. tickV is the length of the x-axis ticks, which
    // are vertical, and tickH the length of the y-axis ticks; both are 0.07 inch.
    int charW = 0, charH = 0, tickV = 0, tickH = 0;
    int bottomMargin = 0, topMargin = 0;
    int xTitleT = 0, yTitleT = 0, x2TitleT = 0, y2TitleT = 0;
    bool multi = false;
    bool haveGraphs = false, havePoints = false, haveEllipses = false, haveBars = false;
    Ticks yT, y2T, xT;
    // The spacing of log-axis ticks, counted in exponents; 1 labels every power of the base.
    int logK = 0;
    // The major step of the secondary x axis, already in data units.
    double x2Step_ = 0;
    // The data x where the primary scale's scroll range ends, when barSpacing has set it
    // (barRightSet).
    double barRight = 0;
    bool barRightSet = false;
    double lastBarLabelExtent = 0;
    // A partial paint: only the invalid region V reaches the target, so
    // curve pieces that cannot touch it are left out. Its cells of 4 x 4
    // pixels of B answer that quickly.
    bool partial = false;
    QRegion V;
    QRect vBox;
    static constexpr int kCell = 4;
    int cellColumns = 0, cellRows = 0;
    // One byte per 4 x 4 cell of B, stored row by row; 1 marks a cell that some rectangle of V
    // reaches.
    std::vector<uint8_t> cells;

    Paint(CCurvexGraphCtrl& ctl, QPainter& t, const QRect& b, const QRegion& invalid) : c(ctl), target(t), B(b) {
        // Only an off-screen paint can be partial, since a direct paint draws on the target and
        // leaves clipping to it. An empty invalid region, or one that covers all of B, leaves
        // partial false, and touches() then answers true for everything.
        if (!c.drawOffscreen || invalid.isEmpty() || (QRegion(B) - invalid).isEmpty()) return;
        partial = true;
        // V is cut to B, so each of its rectangles maps to cells inside the grid.
        V = invalid & B;
        vBox = V.boundingRect();
        // Rounded up so that a partial last column or row still gets a cell: B of 100 x 50 gives
        // 25 columns and 13 rows.
        cellColumns = (B.width() + kCell - 1) / kCell;
        cellRows = (B.height() + kCell - 1) / kCell;
        cells.assign(std::size_t(cellColumns) * std::size_t(cellRows), 0);
        for (const QRect& r : V) {
            const QRect q = r.translated(-B.topLeft());
            // Cell ranges are inclusive and aligned to B's corner, so a rectangle spanning x 10 to
            // 13 relative to B marks both column 2 and column 3.
            for (int y = q.top() / kCell; y <= q.bottom() / kCell; ++y)
                for (int x = q.left() / kCell; x <= q.right() / kCell; ++x) cells[std::size_t(y * cellColumns + x)] = 1;
        }
    }
    // False only when nothing drawn inside `r` can reach the target.
    bool touches(const QRect& r) const {
        if (!partial) return true;
        // Cuts r to B first, because anything wholly outside B can never reach the target.
        const QRect q = r.translated(-B.topLeft()) & QRect(0, 0, B.width(), B.height());
        if (q.isEmpty()) return false;
        // The test is coarse: a rectangle that only shares a cell with V is drawn anyway. The
        // answer may be true too often, but it is never false for pixels that V needs.
        for (int y = q.top() / kCell; y <= q.bottom() / kCell; ++y)
            for (int x = q.left() / kCell; x <= q.right() / kCell; ++x)
                if (cells[std::size_t(y * cellColumns + x)]) return true;
        return false;
    }
    // A line from (x1, y1) to (x2, y2) with a pen of half width m or less.
    bool lineTouches(int x1, int y1, int x2, int y2, int m) const {
        // Tests the segment's bounding box grown by m, which covers any pen within that half
        // width. A long diagonal gets a large box, so it is drawn more often than needed.
        return touches(QRect(QPoint(std::min(x1, x2) - m, std::min(y1, y2) - m),
                             QPoint(std::max(x1, x2) + m, std::max(y1, y2) + m)));
    }

    // Measures on p's device, so sizes follow the resolution being drawn to; setUp must have set p
    // first.
    QSize ext(const QFont& f, const std::string& s) const {
        QFontMetrics fm(f, p->device());
        return QSize(fm.horizontalAdvance(QString::fromStdString(s)), fm.height());
    }
    // Both indexes are set in ranges(). In a single-axis paint both are 0 and name the one scale.
    Scale& primary() { return c.scaleArray.at(c.scaleArray.primaryIndex); }
    Scale& secondary() { return c.scaleArray.at(c.scaleArray.secondaryIndex); }
    QColor fore() const { return g::color(c.foreColor); }
    QColor back() const { return g::color(c.backColor); }
    void line(int x1, int y1, int x2, int y2) { g::line(*p, x1, y1, x2, y2); }
    const QPen& thin() const { return c.thinPen_; }
    // Whether a text of size e at (x, y) lies whole inside the frame and
    // the axis' clip: an axis label that would not is left out, as it
    // would be cut.
    bool whole(int x, int y, const QSize& e) const {
        // The pane runs from the plot's left edge to the frame's inner right side, and from one
        // pixel inside the frame at the top to two pixels inside it at the bottom.
        QRect pane(QPoint(il, B.top() + 1), QPoint(ir - 1, B.top() + B.height() - 2));
        if (p->hasClipping()) pane &= p->clipBoundingRect().toAlignedRect();
        return pane.contains(QRect(QPoint(x, y), e));
    }

    // Returns true when the paint must start again.
    bool run();
    void setUp();
    void copyOut(bool early);
    void fonts();
    void frame();
    void ranges();
    void outOfRange(const char* text);
    bool layout();
    bool barSpacing();
    bool barFitRestart();
    void applyPendingZoom();
    std::string yLabel(double v) const;
    int yBand(const Scale& s, const Ticks& t, bool log, bool secondaryAxis);
    void axes();
    void yAxis();
    void xAxis();
    void secondaryAxes();
    void titles();
    void content();
    void curves();
    void drawCurve(Graph& gr, const Scale& s, const QPen& pen, bool deferred);
    void polyline(const Scale& s, const ValueArray& r, float base, float sx, const QPen& pen,
                  const std::vector<uint8_t>* sat, const QPen* satPen);
    void points();
    void drawEllipses();
    void lines();
    void bars();
    void markers();
    void pictures();
    void hoverBox();
};

// The normalized rectangle minus its 3-pixel inset. When the band is narrower than 7 pixels the
// inset is empty, so the whole band becomes the frame.
QRegion CCurvexGraphCtrl::dragFrame(const QRect& r) {
    const QRect n = r.normalized();
    return QRegion(n) - QRegion(n.adjusted(3, 3, -3, -3));
}

void CCurvexGraphCtrl::draw(QPainter& target, const QRect& bounds, const QRect& invalid) {
    draw(target, bounds, QRegion(invalid));
}

// A ControlError or std::exception is printed to stderr and the paint is dropped; any other
// exception still reaches the caller.
void CCurvexGraphCtrl::draw(QPainter& target, const QRect& bounds, const QRegion& invalid) {
    // No failure may leave a paint of the window.
    try {
        drawOrThrow(target, bounds, invalid);
    } catch (const kvctl::ControlError& e) {
        std::fprintf(stderr, "Error in OnDraw: %s\n", e.text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error in OnDraw: %s\n", e.what());
    }
}

// A Paint can ask to start again, after turning a pending zoom into view positions or after
// computing a bar fit. Each pass rebuilds everything from the new state, and after four passes the
// method stops with whatever the fourth left.
void CCurvexGraphCtrl::drawOrThrow(QPainter& target, const QRect& bounds, const QRegion& invalid) {
    // Cleared once per draw, so hover requests made after this paint are collected fresh.
    if (drawOffscreen) hoverRepaint = QRegion();
    for (int pass = 0; pass < 4; ++pass) {
        bool again = false;
        {
            // Its destructor counts the pass even when Paint's constructor or run throws.
            struct Count {
                int& n;
                ~Count() { ++n; }
            } count{paintCount_};
            // Scoped to one pass, so the off-screen painter and image are released before the next
            // pass begins.
            Paint paint(*this, target, bounds, invalid);
            again = paint.run();
        }
        if (!again) return;
    }
}

void CCurvexGraphCtrl::Paint::setUp() {
    c.lastDrawBounds = B;
    if (c.drawOffscreen) {
        // The image is at least 1 x 1 pixel. The target's logical DPI is copied in dots per meter
        // (96 dpi gives 3780), so fonts measured and drawn on the image have the target's size.
        image = QImage(B.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        image.setDotsPerMeterX(int(std::lround(target.device()->logicalDpiX() / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(target.device()->logicalDpiY() / 0.0254)));
        mem.begin(&image);
        // The image's origin is mapped to B's top-left corner, so all drawing code uses the
        // target's coordinates.
        mem.translate(-B.left(), -B.top());
        p = &mem;
    } else {
        p = &target;
    }
    g::begin(*p);
}

// Ends the off-screen painter in every off-screen case, so it must be called exactly once per
// pass, after the last drawing on mem.
void CCurvexGraphCtrl::Paint::copyOut(bool early) {
    if (!c.drawOffscreen) return;
    mem.end();
    // supressOutput holds back only the finished picture; the early copies of an empty or
    // out-of-range paint still go out.
    if (!early && c.supressOutput) return;
    // An early copy lands at the target's origin, a finished copy at B's top-left corner.
    const QPoint at = early ? QPoint(0, 0) : B.topLeft();
    if (!partial) {
        target.drawImage(at, image);
        return;
    }
    // Only the invalid region: the image holds nothing else.
    for (const QRect& r : V) target.drawImage(at + r.topLeft() - B.topLeft(), image, r.translated(-B.topLeft()));
}

// Fonts depend on the target's DPI, so they are rebuilt only when it differs from the last paint;
// the start values of -1 force a build on the first paint. Sizes are inches times horizontal DPI:
// at 96 dpi, fontSize 0.15 gives 14 and axisLabelSize 0.25 gives 24.
void CCurvexGraphCtrl::Paint::fonts() {
    const int px = target.device()->logicalDpiX(), py = target.device()->logicalDpiY();
    bool rebuilt = false;
    if (px != c.ppiX_ || py != c.ppiY_) {
        c.textFont_ = g::font("LinePrinter", nearest(px * double(c.fontSize)), 400);
        const int h = nearest(px * double(c.axisLabelSize));
        c.axisLabelFont_ = g::font("Arial", h, 900);
        c.yAxisLabelFont_ = c.axisLabelFont_;
        c.yAxis2LabelFont_ = c.axisLabelFont_;
        rebuilt = true;
    }
    // Bar label fonts are built only while bars exist, and built again when the label angle
    // changes or the other fonts were rebuilt.
    if (c.barGraphs.barCount() > 0 && (c.barGraphLabelAngle != c.barFontAngle_ || rebuilt)) {
        const int h = nearest(px * double(c.fontSize));
        c.barLabelFont_ = g::font("Arial", h, 400);
        c.barLabelBoldFont_ = g::font("Arial", h, 900);
        c.barFontAngle_ = c.barGraphLabelAngle;
    }
    c.ppiX_ = px;
    c.ppiY_ = py;
}

void CCurvexGraphCtrl::Paint::frame() {
    p->setPen(g::pen(g::PS_SOLID, 1, c.foreColor));
    p->setBrush(back());
    p->setFont(c.textFont_);
    // In a partial paint only V's rectangles are filled, because copyOut takes nothing else from
    // the image.
    if (partial) {
        for (const QRect& r : V) p->fillRect(r, back());
    } else {
        p->fillRect(B, back());
    }
    g::rectangle(*p, B.left(), B.top(), B.left() + B.width(), B.top() + B.height());
    il = B.left() + 1;
    ir = B.left() + B.width() - 1;
    it = B.top() + 3;
    ib = B.top() + B.height() - 3;
}

void CCurvexGraphCtrl::Paint::outOfRange(const char* text) {
    // The text is drawn on the target after the copy, so the copy must hold the whole frame;
    // partial is dropped first so that copyOut takes all of B.
    partial = false;  // the text goes straight onto the target: all of it is painted
    p->fillRect(B, back());
    p->setPen(g::pen(g::PS_SOLID, 1, c.foreColor));
    p->setBrush(Qt::NoBrush);
    g::rectangle(*p, B.left(), B.top(), B.left() + B.width(), B.top() + B.height());
    copyOut(true);
    QPainter& t = target;
    t.save();
    t.setFont(c.textFont_);
    const QSize e = g::textExtent(t, text);
    // The text is centred on B's size, measured on the target with the text font.
    g::textOut(t, B.width() / 2 - e.width() / 2, B.height() / 2 - e.height() / 2, text, fore());
    t.restore();
}

// Returns what layout returns: true only when a pending zoom or a bar fit changed the control's
// state and the layout must be computed again.
bool CCurvexGraphCtrl::Paint::run() {
    setUp();
    fonts();
    frame();
    haveGraphs = c.graphList.graphCount() > 0;
    havePoints = c.plotPoints.count() > 0;
    haveEllipses = !c.ellipseList.ellipses().empty();
    haveBars = c.barGraphs.barCount() > 0;
    // With nothing to show, only the frame is copied out and no scale is built, so scaleArray
    // keeps what the last paint with content left in it.
    if (!haveGraphs && !havePoints && !haveEllipses && !haveBars) {
        copyOut(true);
        return false;
    }
    ranges();
    return layout();
}

// ------------------------------------------------------------------ ranges

void CCurvexGraphCtrl::Paint::ranges() {
    ScaleArray& A = c.scaleArray;
    std::vector<Scale> built;
    // buildScales fills `built` from the graph list; the paint then builds its own scales from
    // their keys and extents.
    buildScales(c.graphList, built);
    A.primaryIndex = A.secondaryIndex = 0;
    // Several axes need the property and at least two built scales; otherwise every graph shares
    // one scale.
    multi = c.multiAxis_ && built.size() >= 2;
    std::vector<Scale> scales;
    if (multi) {
        for (const Scale& b : built) {
            Scale s;
            // Only the key and the extents are copied; transforms and settings are filled in later
            // in this paint.
            s.key = b.key;
            s.minX = b.minX, s.maxX = b.maxX, s.minY = b.minY, s.maxY = b.maxY;
            scales.push_back(s);
        }
        for (std::size_t i = 0; i < scales.size(); ++i) {
            // When several scales share a key, the last one found wins; with no match, the index
            // stays 0.
            if (scales[i].key == c.primaryScaleKey) A.primaryIndex = int(i);
            if (scales[i].key == c.secondaryScaleKey) A.secondaryIndex = int(i);
        }
    } else {
        Scale s;
        // With no graph scale at all, primaryScaleKey names the single scale, so its record in
        // dataScaleInfo still applies.
        s.key = built.empty() ? c.primaryScaleKey : built[0].key;
        for (std::size_t i = 0; i < built.size(); ++i) {
            const Scale& b = built[i];
            // Takes the union of the extents: [0, 40] x [0, 2] and [0, 50] x [-1, 1] give [0, 50]
            // x [-1, 2].
            s.minX = i ? std::min(s.minX, b.minX) : b.minX;
            s.maxX = i ? std::max(s.maxX, b.maxX) : b.maxX;
            s.minY = i ? std::min(s.minY, b.minY) : b.minY;
            s.maxY = i ? std::max(s.maxY, b.maxY) : b.maxY;
        }
        scales.push_back(s);
    }
    // b. the graph extents widened
    if (haveGraphs || haveBars)
        for (Scale& s : scales) {
            // Only the maxima move: X [0, 40] becomes [0, 40.08] and Y [0, 2] becomes [0, 2.1],
            // which leaves headroom at the top and on the right.
            s.maxX += 0.002f * (s.maxX - s.minX);
            s.maxY += 0.05f * (s.maxY - s.minY);
        }
    A.scales() = scales;
    // A reference into A's vector, which this method does not resize again, so the reference stays
    // valid.
    Scale& P = primary();
    // c. the primary scale's extents
    float pMinX = 0, pMaxX = 0, pMinY = 0, pMaxY = 0;
    c.plotPoints.extents(pMinX, pMaxX, pMinY, pMaxY);
    // With bars only, the bars set the range. Y grows by 2.5% of its span at the top, and at the
    // bottom only when a bar goes below zero, so bars from 0 to 10 give y 0 to 10.25.
    if (!havePoints && !haveEllipses && !haveGraphs) {
        BarExtents e;
        c.barGraphs.barExtents(e);
        const double span = e.maxY - e.minY;
        P.minX = float(e.minX), P.maxX = float(e.maxX);
        P.minY = float(e.minY < 0 ? e.minY - 0.025 * span : e.minY);
        P.maxY = float(e.maxY + 0.025 * span);
    } else if ((havePoints || haveEllipses) && !haveGraphs) {
        P.minX = pMinX, P.maxX = pMaxX, P.minY = pMinY, P.maxY = pMaxY;
    } else if (havePoints || haveEllipses) {
        // With graphs, points widen the graph range; ellipses are left to the padding step.
        if (havePoints) {
            P.minX = std::min(P.minX, pMinX), P.maxX = std::max(P.maxX, pMaxX);
            P.minY = std::min(P.minY, pMinY), P.maxY = std::max(P.maxY, pMaxY);
        }
    }
    // d. the per-key records
    c.paintInfos_.clear();
    // Reserved for one record per scale before any push, so the pointers stored in s.settings stay
    // valid while records are added.
    c.paintInfos_.reserve(A.scales().size());
    for (int i = 0; i < A.count(); ++i) {
        Scale& s = A.at(i);
        const DataScaleInfo* info = nullptr;
        for (const auto& d : c.dataScaleInfo)
            if (d.key == s.key || (i == A.primaryIndex && d.key == c.primaryScaleKey)) {
                info = &d;
                break;
            }
        if (!info) {
            c.paintInfos_.push_back(DataScaleInfo{});
            c.paintInfos_.back().key = s.key;
            info = &c.paintInfos_.back();
        }
        s.settings = info;
        // A record's forced limits override the computed extents of its scale.
        if (info->xMinForced) s.minX = info->xMin;
        if (info->xMaxForced) s.maxX = info->xMax;
        if (info->yMinForced) s.minY = info->yMin;
        if (info->yMaxForced) s.maxY = info->yMax;
    }
    // e. global forced limits
    if (c.forcedXMin.on) P.minX = c.forcedXMin.v;
    if (c.forcedXMax.on) P.maxX = c.forcedXMax.v;
    if (c.forcedYMin.on) P.minY = c.forcedYMin.v;
    if (c.forcedYMax.on) P.maxY = c.forcedYMax.v;
    // f. minimum spans
    const float minSpanX = haveGraphs ? 0.05f : 0.001f, minSpanY = 0.001f;
    for (Scale& s : A.scales()) {
        s.orderExtents();
        if (s.maxX - s.minX < minSpanX) {
            const float w = (minSpanX - (s.maxX - s.minX)) / 2;
            s.minX -= w, s.maxX += w;
        }
        if (s.maxY - s.minY < minSpanY) {
            const float w = (minSpanY - (s.maxY - s.minY)) / 2;
            s.minY -= w, s.maxY += w;
        }
    }
    // g. padding around the points, the ellipses' bounding box
    auto extend = [&](double x0, double x1, double y0, double y1) {
        // Only a side not held by a control-wide forced limit is widened; a record's forced limits
        // can still be widened here.
        if (!c.forcedXMin.on) P.minX = float(std::min(double(P.minX), x0));
        if (!c.forcedXMax.on) P.maxX = float(std::max(double(P.maxX), x1));
        if (!c.forcedYMin.on) P.minY = float(std::min(double(P.minY), y0));
        if (!c.forcedYMax.on) P.maxY = float(std::max(double(P.maxY), y1));
    };
    if (havePoints && c.PlotPointPad > 0) {
        // PlotPointPad is a fraction of the points' span, added on each side: 0.1 with points on x
        // 0 to 20 widens x to -2 to 22.
        const double px = double(c.PlotPointPad) * (pMaxX - pMinX), py = double(c.PlotPointPad) * (pMaxY - pMinY);
        extend(pMinX - px, pMaxX + px, pMinY - py, pMaxY + py);
    }
    if (haveEllipses) {
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        c.ellipseList.dataBounds(x0, x1, y0, y1);
        extend(x0, x1, y0, y1);
    }
    // h. the bar-fit range last
    if (c.barFit.minOn) P.minX = float(c.barFit.min);
    if (c.barFit.maxOn) P.maxX = float(c.barFit.max);
    // Recomputed after all the adjustments, because the layout's transforms divide by these.
    for (Scale& s : A.scales()) {
        s.rangeX = s.maxX - s.minX;
        s.rangeY = s.maxY - s.minY;
    }
}

// ------------------------------------------------------------------ layout

std::string CCurvexGraphCtrl::Paint::yLabel(double v) const { return num(v); }

int CCurvexGraphCtrl::Paint::yBand(const Scale& s, const Ticks& t, bool log, bool) {
    // hi is the data value at the top of the plot: viewY plus the visible span H / (yScale *
    // yZoom).
    const double lo = s.viewY, hi = s.viewY + (bottom - top) / (double(s.yScale) * s.yZoom);
    int widest = 0;
    if (log) {
        // Log ticks sit at multiples of logK, starting from the first one at or above lo.
        for (int64_t e = int64_t(std::ceil(lo / logK)) * logK; double(e) <= hi; e += logK)
            widest = std::max(widest, ext(c.textFont_, logTickLabel(c.YDataLogBase, int(e))).width());
    } else if (t.step > 0) {
        const double sv = t.stepValue();
        int guard = 0;
        // Linear ticks sit at multiples of the major step, starting from the first one at or above
        // lo; the guard stops after 1000 labels.
        for (double k = std::ceil(lo / sv); k * sv <= hi && guard < 1000; k += 1, ++guard)
            widest = std::max(widest, ext(c.textFont_, num(k * sv)).width());
    }
    return widest - charW + charW + tickH;
}

bool CCurvexGraphCtrl::Paint::layout() {
    ScaleArray& A = c.scaleArray;
    const QFont& tf = c.textFont_;
    // 6a. titles
    const QSize zero = ext(tf, "0");
    // Used for all spacing around labels and for the gap beside the y label band.
    charW = zero.width();
    charH = zero.height();
    // A title band is 1.15 times its font height, or 0 when the title is empty: a font height of
    // 27 gives 31.
    auto thick = [&](const std::string& t) { return t.empty() ? 0 : nearest(1.15 * ext(c.axisLabelFont_, t).height()); };
    xTitleT = thick(c.xAxisLabel);
    yTitleT = thick(c.yAxisLabel);
    // Secondary titles take room only when there are several axes and the secondary axis is shown.
    x2TitleT = multi && c.showXAxis2 ? thick(c.xAxis2Label) : 0;
    y2TitleT = multi && c.showYAxis2 ? thick(c.yAxis2Label) : 0;
    // b. ticks
    tickV = std::max(2, nearest(c.ppiY_ * 0.07));
    tickH = std::max(2, nearest(c.ppiX_ * 0.07));
    // c. margins
    bottomMargin = c.showXAxis && c.ShowHTicks ? charH + tickV + 3 : 3;
    if (haveBars) {
        // A label rotated by a takes cos(a) * height + sin(a) * width below the axis. At 45
        // degrees a 60 x 14 label takes 52 px, and the largest label sets the margin.
        const double a = std::fabs(c.barGraphLabelAngle / 180.0 * M_PI);
        int largest = 0;
        for (const BarGraph& b : c.barGraphs.bars()) {
            const QSize e = ext(c.barLabelFont_, b.label);
            largest = std::max(largest, nearest(std::cos(a) * e.height() + std::sin(a) * e.width()));
        }
        bottomMargin += largest + 3;
    }
    topMargin = multi && c.ShowHTicks && c.showXAxis2 ? tickV + charH + 3 : 0;
    // d. plot bottom and top
    bottom = ib - 1 - (c.showXAxis ? bottomMargin : 0) - xTitleT;
    top = it + 1 + (c.showXAxis2 && multi ? topMargin : 0) + x2TitleT;
    const int H = bottom - top;
    // e. y transforms
    for (Scale& s : A.scales()) {
        // yScale fits the whole range into H. yZoom maps ampY 0..9999 onto 1..maxZoomY, so 9999
        // with the default maximum gives 20.
        s.yScale = float(H / double(s.rangeY));
        s.yZoomMin = 1.0f;
        s.yZoomMax = c.maxZoomY;
        s.yZoom = float(1.0 + (c.ampY / 9999.0) * (c.maxZoomY - 1.0));
        const double visible = H / (double(s.yScale) * s.yZoom);
        s.viewYLow = s.minY;
        // viewYHigh is the highest bottom value that scrolling can reach: the range less the
        // visible span.
        s.viewYHigh = float(s.minY + s.rangeY - visible);
        // scrollY picks the bottom value within that room. A range of 100 at zoom 4 shows 25, so
        // scrollY 9999 puts minY + 75 at the bottom.
        s.viewY = float(s.minY + (c.scrollY / 9999.0) * (s.rangeY - visible));
        s.plotRect.top = top;
        s.plotRect.bottom = bottom;
    }
    // 7 (y). steps of the y axes
    int n = 3;
    while (5 * n + 5 < charH) ++n;
    const double yMin = std::max(5.0 * n + 5, 2.5 * charH);
    auto yStep = [&](const Scale& s, Ticks& t) {
        t.time = c.KLUDGEshowYAsTime;
        // The pixels per data unit on screen are yScale times the zoom.
        t.step = findStep(t.time ? timeStepTable() : decimalStepTable(), t.time, double(s.yScale) * s.yZoom, yMin, false);
        return t.step != 0;
    };
    const bool log = c.YDataIsLog;
    if (log) {
        // Finds the smallest exponent spacing that puts labels more than 1.25 lines apart: at 10
        // px per unit with charH 16 the spacing must exceed 20 px, so logK is 3.
        logK = 1;
        const Scale& P = primary();
        while (!(double(P.yZoom) * P.yScale * logK > 1.25 * charH) && logK < 1000000) ++logK;
    } else if (!yStep(primary(), yT)) {
        outOfRange("Y data out of range.");
        return false;
    }
    // The secondary y axis is always linear, whatever YDataIsLog says.
    if (multi && !yStep(secondary(), y2T)) {
        outOfRange("Y data out of range.");
        return false;
    }
    // f, g. the y label bands and the plot's sides
    const int band = yBand(primary(), yT, log, false);
    const int band2 = multi ? yBand(secondary(), y2T, false, true) : 0;
    // The plot's left edge leaves room for the title band, the widest y label and one character;
    // the right edge does the same for the secondary axis.
    left = il + 3 + yTitleT + (c.showYAxis ? band + charW : 0);
    right = ir - 1 - y2TitleT - (c.showYAxis2 && multi ? band2 + charW : 0);
    const int W = right - left;
    // With no room for a plot, only the frame goes out; no axes, content or tick steps are drawn.
    if (H <= 0 || W <= 0) {
        copyOut(true);
        return false;
    }
    // h. x limits
    for (Scale& s : A.scales()) {
        // xScaleMin shows the whole x range across W; xScaleMax is maxZoomX times closer.
        s.xScaleMin = float(W / double(s.rangeX));
        s.xScaleMax = c.maxZoomX * s.xScaleMin;
        s.viewXLow = s.minX;
        s.viewXHigh = s.maxX;
        s.plotRect.left = left;
        s.plotRect.right = right;
    }
    // i. bar spacing on the refit paint
    barRightSet = false;
    // Runs only on a pass after a bar fit and with two or more bars. It can raise the primary
    // scale's x limits and set barRight.
    if ((c.barFit.minOn || c.barFit.maxOn) && c.barGraphs.barCount() >= 2) barSpacing();
    // j. x transforms
    if (c.forcedMaxZoomXRange.on) primary().xScaleMax = float(W / double(c.forcedMaxZoomXRange.v));
    if (c.pendingZoom.on) {
        // The zoom is turned into ampX, ampY, scrollX and scrollY. This pass stops here, and the
        // next one lays out with the new values.
        applyPendingZoom();
        return true;
    }
    for (int i = 0; i < A.count(); ++i) {
        Scale& s = A.at(i);
        // ampX moves the pixels per unit linearly from xScaleMin to xScaleMax.
        s.xScale = float(s.xScaleMin + (s.xScaleMax - s.xScaleMin) * c.ampX / 9999.0);
        const double hiX = (i == A.primaryIndex && barRightSet) ? barRight : double(s.maxX);
        // room is the data span that does not fit on screen, and scrollX spreads viewX over it.
        // With x from 0 to 100, W of 500 and 20 px per unit, 25 units show, so scrollX 9999 puts
        // 75 at the left edge. With nothing hidden, viewX stays at viewXLow.
        const double room = hiX - s.viewXLow - W / double(s.xScale);
        s.viewX = float(room <= 0 ? s.viewXLow : s.viewXLow + room * c.scrollX / 9999.0);
        // The displayed limits are read by the graph lines, the bars, the saturation markers and
        // properties 20-23.
        s.minDisplayedX = float(s.toDataX(left));
        s.maxDisplayedX = float(s.toDataX(right));
        s.minDisplayedY = float(s.toDataY(bottom));
        s.maxDisplayedY = float(s.toDataY(top));
    }
    // k. bar fit
    if (haveBars && !c.barFit.minOn && !c.barFit.maxOn && barFitRestart()) return true;
    // 7 (x). steps of the x axes
    const double xMin = std::max(15.0, double(ext(tf, c.KLUDGEshowXAsTime ? "00:00:00" : "000000").width() +
                                              ext(tf, "00").width()));
    xT.time = c.KLUDGEshowXAsTime;
    // skip25 keeps the 2.5 step off the x axis.
    xT.step = findStep(xT.time ? timeStepTable() : decimalStepTable(), xT.time, primary().xScale, xMin, true);
    if (xT.step == 0) {
        outOfRange("X data out of range.");
        return false;
    }
    if (multi) {
        // The secondary x step uses table entries divided by 1000. It takes the first entry, from
        // the second on, whose spacing exceeds min2, and does not look at the last entry; when
        // none qualifies, the last entry divided by 1000 is used.
        const auto& tab = c.KLUDGEshowYAsTime ? timeStepTable() : decimalStepTable();
        const double min2 = std::max(15.0, double(ext(tf, "000000").width() + ext(tf, "00").width()));
        double chosen = double(tab.back()) / 1000.0;
        for (std::size_t k = 1; k + 1 < tab.size(); ++k)
            if (double(tab[k]) / 1000.0 * secondary().xScale > min2) {
                chosen = double(tab[k]) / 1000.0;
                break;
            }
        x2Step_ = chosen;
    }
    for (Scale& s : A.scales()) {
        // Every scale records the primary axes' steps.
        s.xTickStep = xT.step;
        s.yTickStep = yT.step;
    }
    axes();
    content();
    // Clipping is dropped before the copy, so a direct paint hands the target back unclipped.
    p->setClipping(false);
    copyOut(false);
    return false;
}

bool CCurvexGraphCtrl::Paint::barSpacing() {
    Scale& P = primary();
    // Gaps are measured at the widest zoom-out, where bars stand closest together.
    P.xScale = P.xScaleMin;
    const auto& bars = c.barGraphs.bars();
    bool found = false;
    int bestG = 0;
    int64_t bestD = 0;
    for (auto a = bars.begin(), b = std::next(a); b != bars.end(); ++a, ++b) {
        // Bar widths are taken as pixels here. The gap runs from a's right edge to b's left edge,
        // for neighbours in list order.
        const int gap = int(std::trunc(P.toPixelX(b->x) - b->width / 2.0)) - int(std::trunc(P.toPixelX(a->x) + a->width / 2.0));
        if (!found || gap < bestG) {
            found = true;
            bestG = gap;
            bestD = int64_t(std::trunc(b->x - a->x));
        }
    }
    // Nothing changes when the closest pair already has minBarGraphPixelDist between them.
    if (!found || bestG >= c.minBarGraphPixelDist) return false;
    const double D = double(std::max<int64_t>(1, bestD));  // centres less than one unit apart count as one
    // The new minimum scale widens the closest pair's gap to the required distance. At 10 px per
    // unit, with centres 1 unit apart and widths of 12, the gap is -2; with a minimum of 4 the
    // scale becomes (4 + 2 + 10) / 1 = 16 px per unit, which gives a 4 px gap.
    const double mn = (c.minBarGraphPixelDist - bestG + std::trunc(P.xScaleMin * D)) / D;
    P.xScaleMin = float(mn);
    P.xScaleMax = float(c.maxZoomX * mn);
    const BarGraph& first = bars.front();
    // The scroll range starts where the first bar's left edge sits 3 px inside the plot.
    P.viewXLow = float(first.x - (first.width / 2.0 + 3.0) / mn);
    if (c.barFit.maxOn) {
        const BarGraph& last = bars.back();
        const double a = std::fabs(c.barGraphLabelAngle / 180.0 * M_PI);
        const QSize e = ext(c.barLabelFont_, last.label);
        const double ex = std::trunc(std::cos(a) * e.width() + 0.5 * std::sin(a) * e.height() + 0.5);
        // When the right side is fitted, the scroll range ends where the last bar's rotated label,
        // or its half width plus 1 px, still fits.
        barRight = last.x + std::max(ex, last.width / 2.0 + 1.0) / mn;
        barRightSet = true;
    }
    return true;
}

bool CCurvexGraphCtrl::Paint::barFitRestart() {
    Scale& P = primary();
    BarExtents e;
    c.barGraphs.barExtents(e);
    const double L = left, R = right;
    const double hl = e.widthAtMinX / 2.0;
    const BarGraph& last = c.barGraphs.bars().back();
    const double a = std::fabs(c.barGraphLabelAngle / 180.0 * M_PI);
    const QSize le = ext(c.barLabelFont_, last.label);
    const double ex = std::trunc(std::cos(a) * le.width() + 0.5 * std::sin(a) * le.height() + 0.5);
    const double hr = std::max(e.widthAtMaxX / 2.0, ex);
    // Each side moves only when its outermost bar, or on the right its label, comes within 3 px of
    // the plot's edge. A side held by a control-wide forced limit never moves.
    bool moveL = P.toPixelX(e.minX) < L + hl + 3.0 && !c.forcedXMin.on;
    bool moveR = P.toPixelX(e.maxX) > R - hr - 3.0 && !c.forcedXMax.on;
    if (!moveL && !moveR) return false;
    double lp = L, lv = P.minX, rp = R, rv = P.maxX;
    // A moved side is anchored its half width (or label extent) plus 3 px inside the edge, rounded
    // down.
    if (moveL) lp = L + std::trunc(hl + 3.0), lv = e.minX;
    if (moveR) rp = R - std::trunc(hr + 3.0), rv = e.maxX;
    // Equal anchors would give no scale, so the paint goes on unfitted.
    if (rv == lv || rp == lp) return false;
    // Pixels per unit between the anchors. With L 50 and R 550, a bar at 0 with half width 10 and
    // a bar at 10 whose label reaches 30 px give lp 63 and rp 517, so ppu is 454 / 10 = 45.4 and
    // the range becomes about -0.29 to 10.73.
    const double ppu = (rp - lp) / (rv - lv);
    // The scale that puts lv at lp and rv at rp gives the plot's edges in data.
    c.barFit.min = lv + (L - lp) / ppu;
    c.barFit.max = lv + (R - lp) / ppu;
    // Both sides are set, so the next pass takes this range in ranges() and does not fit again.
    c.barFit.minOn = c.barFit.maxOn = true;
    p->setClipping(false);
    // This pass draws nothing more, so the off-screen painter is ended.
    if (c.drawOffscreen) mem.end();
    return true;
}

void CCurvexGraphCtrl::Paint::applyPendingZoom() {
    Scale& P = primary();
    const auto& z = c.pendingZoom;
    const double H = bottom - top, W = right - left;
    // The y zoom that fits the band's data span into H: at 5 px per unit, H of 400 and a band from
    // 10 to 30 give a zoom of 4.
    double zoom = H / (double(P.yScale) * (z.yTo - z.yFrom));
    double oy;
    // Zooming out past the whole range shows the whole range, starting from minY.
    if (zoom < P.yZoomMin) {
        zoom = P.yZoomMin;
        oy = P.minY;
    } else {
        oy = z.yFrom;
        if (zoom > P.yZoomMax) {
            zoom = P.yZoomMax;
            // Past the deepest zoom, the band's middle is centred and then kept inside the range.
            oy = (z.yFrom + z.yTo) / 2.0 - H / (2 * P.yScale * zoom);
            // The upper bound is kept at least minY because std::clamp requires lo <= hi.
            oy = std::clamp(oy, double(P.minY), std::max(double(P.minY), P.maxY - H / (P.yScale * zoom)));
        }
    }
    double ppu = W / double(z.xTo - z.xFrom);
    double ox;
    // The x axis follows the same three cases, using pixels per unit against xScaleMin and
    // xScaleMax.
    if (ppu < P.xScaleMin) {
        ppu = P.xScaleMin;
        ox = P.minX;
    } else {
        ox = z.xFrom;
        if (ppu > P.xScaleMax) {
            ppu = P.xScaleMax;
            ox = (z.xFrom + z.xTo) / 2.0 - W / (2 * ppu);
            ox = std::clamp(ox, double(P.minX), std::max(double(P.minX), P.maxX - W / ppu));
        }
    }
    // Positions run from 0 to 9999, and a non-finite fraction becomes 0. A fraction of 0.5 rounds
    // to 5000.
    auto pos = [](double v) { return std::clamp(std::isfinite(v) ? nearest(v * 9999.0) : 0, 0, 9999); };
    // A zero denominator, meaning no zoom range or nothing to scroll, yields position 0.
    auto frac = [](double num, double den) { return den != 0 ? num / den : 0.0; };
    c.ampY = pos(frac(zoom - P.yZoomMin, P.yZoomMax - P.yZoomMin));
    c.ampX = pos(frac(ppu - P.xScaleMin, P.xScaleMax - P.xScaleMin));
    // The largest origins that scrolling can reach at the chosen zoom, computed as layout()
    // computes them.
    const double largestX = P.maxX - W / ppu, largestY = P.maxY - H / (double(P.yScale) * zoom);
    c.scrollX = pos(frac(ox - P.minX, largestX - P.minX));
    c.scrollY = pos(frac(oy - P.minY, largestY - P.minY));
    // Cleared before the restart, so the next pass takes the stored positions instead of zooming
    // again.
    c.pendingZoom.on = false;
    // The host hears all four positions in this order, from inside the paint.
    c.fireLong(EvAmpXChanged, c.ampX);
    c.fireLong(EvAmpYChanged, c.ampY);
    c.fireLong(EvScrollXChanged, c.scrollX);
    c.fireLong(EvScrollYChanged, c.scrollY);
    // This pass draws nothing more, so the off-screen painter is ended here.
    if (c.drawOffscreen) mem.end();
}

// ------------------------------------------------------------------ axes

void CCurvexGraphCtrl::Paint::axes() {
    p->setPen(g::pen(g::PS_SOLID, 1, c.foreColor));
    p->setFont(c.textFont_);
    // Reset so that an axis not drawn in this paint leaves an empty rectangle.
    c.axisRects = {};
    if (c.showYAxis) yAxis();
    if (c.showXAxis) xAxis();
    if (multi) secondaryAxes();
    p->setClipping(false);
    // Titles are drawn after the clip is dropped, because their bands lie outside every axis clip.
    titles();
}

void CCurvexGraphCtrl::Paint::yAxis() {
    const Scale& s = primary();
    const QPen frame = p->pen();
    // Clipped to the band left of the plot, extended one line height above and below it so that
    // the end labels can show.
    p->setClipRect(QRect(QPoint(il, top - charH), QPoint(left - 1, bottom + charH)));
    const int x = left - 1;
    p->setPen(c.axisDotPen_);
    // The dotted line spans the full plot height; the solid line then covers only the part between
    // the record's draw limits.
    line(x, top, x, bottom + 1);
    p->setPen(frame);
    int y0 = bottom, y1 = top;
    if (s.settings && s.settings->yDrawMinSet) y0 = std::clamp(s.toPixelY(s.settings->yDrawMin), top, bottom);
    if (s.settings && s.settings->yDrawMaxSet) y1 = std::clamp(s.toPixelY(s.settings->yDrawMax), top, bottom);
    // Drawn upwards to y1 - 1 because a line leaves out its end, so y1 itself is included.
    line(x, y0, x, y1 - 1);
    QRect band(QPoint(x, top), QPoint(x, bottom));
    auto label = [&](int py, const std::string& text) {
        const QSize e = ext(c.textFont_, text);
        const int lx = x - tickH - 2 - e.width();
        // A label sits 2 px left of its tick and is centred on it; one that would be cut is left
        // out. The band grows with each label drawn and becomes axisRects.y.
        if (!whole(lx, py - e.height() / 2, e)) return;
        g::textOut(*p, lx, py - e.height() / 2, text, fore());
        band = band.united(QRect(lx, py - e.height() / 2, e.width(), e.height()));
    };
    if (c.ShowVTicks) {
        if (c.YDataIsLog) {
            const double hi = s.toDataY(top - 1);
            // Exponents at multiples of logK, from the one at or below viewY up to the data value
            // just above the plot.
            for (int64_t e = int64_t(std::floor(s.viewY / logK)) * logK; double(e) <= hi; e += logK) {
                const int py = s.toPixelY(double(e));
                if (py > bottom + 1) continue;
                line(x - tickH, py, x, py);
                label(py, logTickLabel(c.YDataLogBase, int(e)));
            }
        } else {
            // Minor ticks come every fifth of the major step. Every step in both tables is a
            // multiple of 5, so m is never 0.
            const int64_t m = yT.step / 5;
            const double unit = yT.unit();
            const int64_t origin = int64_t(std::llround(s.viewY / unit));
            // floorDiv starts at the last minor tick at or below viewY, and the loop ends once a
            // tick rises above the plot. With step 1.0 and viewY 0.3, the loop starts at 0.2 and
            // skips it as below the plot, then draws 0.4, 0.6 and 0.8 as short ticks and 1.0 as a
            // long tick with a label.
            for (int64_t k = floorDiv(origin, m);; ++k) {
                const double v = double(k * m) * unit;
                const int py = s.toPixelY(v);
                if (py < top - 1) break;
                if (py > bottom + 1) continue;
                if ((k * m) % yT.step == 0) {
                    line(x - tickH, py, x, py);
                    label(py, yLabel(v));
                } else {
                    // Minor ticks are half as long, rounded up: tickH 7 gives 4.
                    line(x - (tickH + 1) / 2, py, x, py);
                }
            }
        }
    }
    c.axisRects.y = band;
    p->setClipping(false);
}

void CCurvexGraphCtrl::Paint::xAxis() {
    const Scale& s = primary();
    const QPen frame = p->pen();
    // The clip reaches four characters beyond each side of the plot, so end labels can overhang.
    p->setClipRect(QRect(QPoint(left - charW * 4, bottom + 1), QPoint(right + charW * 4, ib)));
    const int y = bottom + 1;
    p->setPen(c.axisDotPen_);
    line(left, y, right + 1, y);
    p->setPen(frame);
    // The solid part starts at minX unless a record's draw limit says otherwise.
    int x0 = std::clamp(s.toPixelX(s.minX), left, right), x1 = right;
    if (s.settings && s.settings->xDrawMinSet) x0 = std::clamp(s.toPixelX(s.settings->xDrawMin), left, right);
    if (s.settings && s.settings->xDrawMaxSet) x1 = std::clamp(s.toPixelX(s.settings->xDrawMax), left, right);
    line(x0, y, x1 + 1, y);
    int lowest = y + 1;
    const int t0 = bottom + 2;
    if (c.ShowHTicks && !c.ShowHLabels) {
        const int64_t m = xT.step / 5;
        const double unit = xT.unit();
        const int64_t origin = int64_t(std::llround(s.viewX / unit));
        int lastRight = -9999999;
        const int w00 = ext(c.textFont_, "00").width();
        for (int64_t k = floorDiv(origin, m);; ++k) {
            const double v = double(k * m) * unit;
            const int px = s.toPixelX(v);
            if (px > right + 1) break;
            if (px < left - 1) continue;
            bool full = false;
            if ((k * m) % xT.step == 0) {
                const std::string text = c.KLUDGEshowXAsTime ? timeTickLabel(v) : num(v);
                const QSize e = ext(c.textFont_, text);
                const int lx = px - e.width() / 2;
                // A label needs the width of "00" clear of the previous label and must fit whole;
                // a dropped label leaves a short tick.
                if (lx > lastRight + w00 && whole(lx, bottom + tickV + 4, e)) {
                    full = true;
                    g::textOut(*p, lx, bottom + tickV + 4, text, fore());
                    lastRight = lx + e.width() - 1;
                    // lowest tracks the deepest label drawn, for axisRects.x.
                    lowest = std::max(lowest, bottom + tickV + 4 + e.height());
                }
            }
            line(px, t0, px, t0 + (full ? tickV : (tickV + 1) / 2));
        }
    } else if (c.ShowHLabels) {
        for (const HLabel& l : c.hLabels.labels()) {
            const int px = s.toPixelX(l.index);
            line(px, t0, px, t0 + tickV);
            const QSize e = ext(c.textFont_, l.text);
            if (!whole(px - e.width() / 2, bottom + 1 + tickV + 3, e)) continue;
            g::textOut(*p, px - e.width() / 2, bottom + 1 + tickV + 3, l.text, fore());
            lowest = std::max(lowest, bottom + 1 + tickV + 3 + e.height());
        }
    }
    c.axisRects.x = QRect(QPoint(left, y), QPoint(right, lowest));
    p->setClipping(false);
}

void CCurvexGraphCtrl::Paint::secondaryAxes() {
    const Scale& s = secondary();
    if (c.showYAxis2) {
        // Mirrors the primary y axis on the right of the plot, with ticks pointing outwards and
        // left-aligned labels.
        const int x = right + 1;
        line(x, top, x, bottom + 1);
        QRect band(QPoint(x, top), QPoint(x, bottom));
        if (c.ShowVTicks && y2T.step > 0) {
            const int64_t m = y2T.step / 5;
            const double unit = y2T.unit();
            const int64_t origin = int64_t(std::llround(s.viewY / unit));
            for (int64_t k = floorDiv(origin, m);; ++k) {
                const double v = double(k * m) * unit;
                const int py = s.toPixelY(v);
                if (py < top - 1) break;
                if (py > bottom + 1) continue;
                if ((k * m) % y2T.step == 0) {
                    line(x, py, x + tickH + 1, py);
                    const std::string text = num(v);
                    const QSize e = ext(c.textFont_, text);
                    if (whole(x + tickH + 2, py - e.height() / 2, e)) {
                        g::textOut(*p, x + tickH + 2, py - e.height() / 2, text, fore());
                        band = band.united(QRect(x + tickH + 2, py - e.height() / 2, e.width(), e.height()));
                    }
                } else {
                    line(x, py, x + (tickH + 1) / 2 + 1, py);
                }
            }
        }
        c.axisRects.y2 = band;
    }
    if (c.showXAxis2) {
        const int y = top - 1;
        line(left, y, right + 1, y);
        int highest = y;
        const int t0 = top - 2;
        if (c.ShowHTicks && !c.ShowHLabels && x2Step_ > 0) {
            const double m = x2Step_ / 5;
            int lastRight = -9999999;
            const int w00 = ext(c.textFont_, "00").width();
            // Unlike on the primary axes, x2Step_ is already in data units, and every fifth minor
            // tick (k a multiple of 5) is a major one.
            for (int64_t k = int64_t(std::floor(s.viewX / m));; ++k) {
                const double v = double(k) * m;
                const int px = s.toPixelX(v);
                if (px > right + 1) break;
                if (px < left - 1) continue;
                bool full = false;
                if (k % 5 == 0) {
                    const std::string text = num(v);
                    const QSize e = ext(c.textFont_, text);
                    const int lx = px - e.width() / 2;
                    // Labels sit above the tick tips.
                    const int ty = t0 - tickV - 3 - e.height();
                    if (lx > lastRight + w00 && whole(lx, ty, e)) {
                        full = true;
                        g::textOut(*p, lx, ty, text, fore());
                        lastRight = lx + e.width() - 1;
                        highest = std::min(highest, ty);
                    }
                }
                // From the tip down to two pixels above the plot: a line
                // leaves its end out, and one drawn upwards would leave out
                // the wrong pixel on the raster.
                const int len = full ? tickV : (tickV + 1) / 2;
                line(px, t0 - len + 1, px, t0 + 1);
            }
        } else if (c.ShowHLabels) {
            for (const HLabel& l : c.hLabels.labels()) {
                const int px = s.toPixelX(l.index);
                line(px, t0 - tickV + 1, px, t0 + 1);  // downwards, as above
                const QSize e = ext(c.textFont_, l.text);
                const int ty = top - 1 - tickV - 3;
                if (!whole(px - e.width() / 2, ty, e)) continue;
                g::textOut(*p, px - e.width() / 2, ty, l.text, fore());
                highest = std::min(highest, ty);
            }
        }
        // axisRects.x2 spans from the highest label drawn down to the axis line.
        c.axisRects.x2 = QRect(QPoint(left, highest), QPoint(right, y));
    }
}

void CCurvexGraphCtrl::Paint::titles() {
    p->setPen(g::pen(g::PS_SOLID, 1, c.foreColor));
    p->setBrush(back());
    // Title boxes are filled with the background colour and framed in the foreground colour.
    auto box = [&](int l, int t, int r, int b) { g::rectangle(*p, l, t, r, b); };
    if (xTitleT) {
        const QSize e = ext(c.axisLabelFont_, c.xAxisLabel);
        const int x = (left + right) / 2 - e.width() / 2;
        // The x title sits below the tick label margin when the axis shows, and right under the
        // plot otherwise.
        const int bt = bottom + 1 + (c.showXAxis ? bottomMargin : 0);
        box(x - 2, bt, x + e.width() + 3, bt + xTitleT);
        p->setFont(c.axisLabelFont_);
        g::textOut(*p, x, bt + nearest(0.1 * e.height()), c.xAxisLabel, g::color(c.xAxisLabelColor));
    }
    if (x2TitleT) {
        const QSize e = ext(c.axisLabelFont_, c.xAxis2Label);
        const int x = (left + right) / 2 - e.width() / 2;
        // The x2 title sits above the top margin.
        const int bb = top - 1 - topMargin;
        box(x - 2, bb - x2TitleT, x + e.width() + 3, bb);
        p->setFont(c.axisLabelFont_);
        g::textOut(*p, x, bb - x2TitleT + nearest(0.1 * e.height()), c.xAxis2Label, g::color(c.xAxis2LabelColor));
    }
    // A vertical title is centred on the plot's height, in a box as long as the text is wide. With
    // up set (the left title) it reads bottom to top; otherwise (the right title) it reads top to
    // bottom.
    auto vertical = [&](const std::string& text, const QFont& f, int boxLeft, int thickness, bool up, uint32_t colour) {
        const QSize e = ext(f, text);
        const int w = e.width();
        const int bt = top + (bottom - top) / 2 - w / 2;
        box(boxLeft, bt, boxLeft + thickness, bt + w);
        const int w2 = e.width(), h2 = e.height();
        p->save();
        p->setFont(f);
        if (up) {
            p->translate(boxLeft + (thickness - h2) / 2, bt + w - (w - w2) / 2);
            p->rotate(-90);
        } else {
            p->translate(boxLeft + thickness - (thickness - h2) / 2, bt + (w - w2) / 2);
            p->rotate(90);
        }
        g::textOut(*p, 0, 0, text, g::color(colour));
        p->restore();
    };
    if (yTitleT) vertical(c.yAxisLabel, c.yAxisLabelFont_, il + 3, yTitleT, true, c.yAxisLabelColor);
    if (y2TitleT) vertical(c.yAxis2Label, c.yAxis2LabelFont_, ir - 3 - y2TitleT, y2TitleT, false, c.yAxis2LabelColor);
    p->setFont(c.textFont_);
    p->setBrush(Qt::NoBrush);
}

// ------------------------------------------------------------------ content

void CCurvexGraphCtrl::Paint::content() {
    // All content starts out clipped to the plot, edges included.
    const QRect clip(QPoint(left, top), QPoint(right, bottom));
    p->setClipRect(clip);
    p->setFont(c.textFont_);
    // The line height is kept for the hover's repaint regions. The boxes are cleared so that a
    // paint which draws no hover box leaves none recorded.
    c.hoverLineHeight_ = QFontMetrics(c.textFont_, p->device()).height();
    c.lastHoverBox_ = c.lastHoverCtLine_ = QRect();
    if (c.drawOffscreen) {
        std::vector<PaintedView> views;
        for (const Scale& s : c.scaleArray.scales())
            views.push_back({s.key, s.plotRect, s.viewX, s.viewY, s.xScale, s.yScale, s.yZoom});
        const int graphs = int(c.graphList.graphCount());
        // A partial paint trusts the earlier pixels outside V. When the layout or the number of
        // graphs has changed since those pixels were painted, a whole repaint is queued.
        if (partial && (views != c.paintedViews_ || graphs != c.paintedGraphs_)) c.update();
        c.paintedViews_ = std::move(views);
        c.paintedGraphs_ = graphs;
    }
    curves();
    // curves() moves the clip for cycle clipping, so the plot clip is set again.
    p->setClipRect(clip);
    // 2. edges between points
    for (const PlotPointEdge& e : c.plotPointEdges.edges()) {
        // Edges whose points cannot be found are skipped, and edges always use the primary scale.
        PlotPoint* a = c.plotPoints.findPlotPoint(e.keyA);
        PlotPoint* b = c.plotPoints.findPlotPoint(e.keyB);
        if (!a || !b) continue;
        const Scale& s = primary();
        p->setPen(e.pen);
        line(s.toPixelX(a->x), s.toPixelY(a->y), s.toPixelX(b->x), s.toPixelY(b->y));
    }
    points();
    drawEllipses();
    if (c.showGraphLine) lines();
    bars();
    // bars() drops the clip for its labels, so it is restored before the markers.
    p->setClipRect(clip);
    markers();
    pictures();
    hoverBox();
    // The zoom band: a halftone frame 3 px wide inside its rectangle,
    // inverting what lies under it.
    if (c.rubberBandActive) {
        p->save();
        p->setClipping(false);
        // XOR with a halftone brush inverts every other pixel of the 3-pixel frame. The paint has
        // redrawn everything first, so the band is inverted over a fresh picture each time.
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        const QBrush halftone(Qt::white, Qt::Dense4Pattern);
        for (const QRect& r : dragFrame(c.rubberBand)) p->fillRect(r, halftone);
        p->restore();
    }
}

// Sample i sits at x = base + i * sx. Samples falling in the same pixel column become one vertical
// span from the lowest y to the highest, and one line then joins the column's last y to the next
// column. So 1000 reads over 200 columns take about 400 lines rather than 999.
void CCurvexGraphCtrl::Paint::polyline(const Scale& s, const ValueArray& r, float base, float sx, const QPen& pen,
                                       const std::vector<uint8_t>* sat, const QPen* satPen) {
    const std::size_t n = r.size();
    if (n == 0) return;
    int col = s.toPixelX(base), y = s.toPixelY(r[0]);
    if (n == 1) {
        // A single sample is drawn as one pixel in the pen's colour.
        if (touches(QRect(col, y, 1, 1))) p->fillRect(col, y, 1, 1, pen.color());
        return;
    }
    // Pieces that cannot reach the target are left out; the painter ends
    // with the pen a whole paint leaves it with.
    const QPen* current = nullptr;  // the pen set here
    const QPen* want = nullptr;     // the pen a whole paint would hold
    auto piece = [&](int x1, int y1, int x2, int y2) {
        // The margin covers half the pen's width plus 2 px; before any piece has chosen a pen, the
        // painter's current pen decides the width.
        if (!lineTouches(x1, y1, x2, y2, (want ? want->width() : p->pen().width()) / 2 + 2)) return;
        // In a partial paint the pen is set only when a piece is actually drawn.
        if (want && want != current) p->setPen(*want), current = want;
        p->drawLine(x1, y1, x2, y2);
    };
    int lo = y, hi = y, last = y;
    for (std::size_t i = 1; i < n; ++i) {
        const int px = s.toPixelX(double(base) + double(i) * sx), py = s.toPixelY(r[i]);
        if (px == col) {
            lo = std::min(lo, py), hi = std::max(hi, py), last = py;
            continue;
        }
        // A piece takes the saturated pen when the sample that ends it is flagged and a saturated
        // pen was given.
        want = (satPen && sat && i < sat->size() && (*sat)[i]) ? satPen : &pen;
        // A whole paint sets the pen as soon as it changes.
        if (!partial && want != current) p->setPen(*want), current = want;
        if (lo != hi) piece(col, lo, col, hi);
        piece(col, last, px, py);
        col = px, lo = hi = last = py;
        // The first sample past the plot's right edge is still joined, so the curve reaches the
        // edge; later samples are not drawn.
        if (px > right) break;
    }
    if (lo != hi) piece(col, lo, col, hi);
    // The painter ends up holding the pen that a whole paint would leave, so later drawing that
    // relies on it behaves the same in partial paints.
    if (want && want != current) p->setPen(*want);
}

void CCurvexGraphCtrl::Paint::drawCurve(Graph& gr, const Scale& s, const QPen& pen, bool deferred) {
    AlgsWell& w = gr.well;
    const QRect clip(QPoint(left, top), QPoint(right, bottom));
    p->setClipRect(clip);
    // c. cycle clipping
    if (c.doCycleClipping) {
        // The Ct is computed at the threshold of the scale's record, or at 0 when the scale has
        // none.
        const float t = s.settings ? s.settings->threshold : 0.0f;
        w.computeCt(t);
        // Without a Ct, this call draws nothing for the graph, and clipX is set to the x of the
        // last sample.
        if (w.cT == -1.0f) {
            gr.clipX = w.base + float(w.reads.size() ? w.reads.size() - 1 : 0) * w.scaleX;
            gr.clipActive = false;
            return;
        }
        // The curve shows from clipCycles before the Ct: a Ct of 22.4 with clipCycles 1 clips away
        // everything left of x 21.4.
        gr.clipX = w.cT - c.clipCycles;
        gr.clipActive = true;
        const int cl = std::max(left, s.toPixelX(gr.clipX));
        p->setClipRect(QRect(QPoint(cl, top), QPoint(right, bottom)));
    } else {
        gr.clipActive = false;
    }
    const bool melting = w.curveKind() == Melting;
    if (melting) {
        // The control's switches are copied into the well before displayReads is asked for the
        // values.
        w.showIntensity = c.showMeltingCurveIntensity;
        w.showDerivative = c.showMeltingCurveDerivative;
    }
    const ValueArray& reads = w.displayReads();
    // A melting curve skips its intensity line when showIntensity is off. The deferred passes give
    // no saturated pen, so the whole curve takes the pen that was passed in.
    if (!melting || w.showIntensity)
        polyline(s, reads, w.base, w.scaleX, pen, &w.saturated, deferred ? nullptr : &gr.dottedPen());
    // f. saturation markers
    if (c.ShowSaturationMarkers && !reads.empty()) {
        p->setPen(pen);
        // The markers lie on the well's own threshold line.
        const int ty = s.toPixelY(w.threshold);
        for (const XInterval& iv : w.thresholdIntervals) {
            // Intervals wholly outside the displayed x range are skipped.
            if (iv.endX < s.minDisplayedX || iv.startX > s.maxDisplayedX) continue;
            const int x0 = s.toPixelX(iv.startX), x1 = s.toPixelX(iv.endX);
            p->drawLine(x0, ty, x1, ty);
            const int mid = s.toPixelX((iv.startX + iv.endX) / 2.0);
            // Hatches go outward every 5 px from the interval's middle, each running from the
            // threshold line to the curve's value at that column.
            for (int d = 0; mid - d >= x0 || mid + d <= x1; d += 5)
                for (int hx : {mid - d, mid + d}) {
                    if (hx < x0 || hx > x1 || (d == 0 && hx != mid - d)) continue;
                    const float v = w.readAt(float(s.toDataX(hx)));
                    p->drawLine(hx, ty, hx, s.toPixelY(v));
                }
        }
    }
    // g. melting derivative and peak
    if (melting && c.showMeltingCurveDerivative) {
        polyline(s, w.derivative, w.base, w.scaleX, pen, nullptr, nullptr);
        // A highlighted melting graph also shows its width at half height, with drops from both
        // half points and from the peak to the plot's bottom.
        if (gr.highlighted) {
            p->setPen(pen);
            const int hy = s.toPixelY(w.halfHeight);
            const int hl = s.toPixelX(w.halfLeftX), hr = s.toPixelX(w.halfRightX);
            p->drawLine(hl, hy, hr, hy);
            p->drawLine(hl, hy, hl, bottom);
            p->drawLine(hr, hy, hr, bottom);
            const int px = s.toPixelX(w.peakX);
            p->drawLine(px, s.toPixelY(w.valueAt(w.derivative, w.peakX)), px, bottom);
        }
    }
    // h. error bars every 13 px
    if (!w.errors.empty() && !reads.empty() && (!melting || w.showIntensity)) {
        p->setPen(pen);
        // Error bars start at the clip line when cycle clipping is active, and end at the end of
        // the data or at the plot's right edge.
        const int from = s.toPixelX(gr.clipActive ? gr.clipX : w.base);
        const int to = std::min(s.toPixelX(double(w.base) + double(reads.size()) * w.scaleX), right);
        for (int px = from; px <= to; px += 13) {
            const float x = float(s.toDataX(px));
            if (gr.clipActive && x < gr.clipX) continue;
            const float v = w.readAt(x), e = w.errorAt(x);
            const int y0 = s.toPixelY(v - e), y1 = s.toPixelY(v + e);
            line(px, y0, px, y1 + 1);
            line(px - 4, y0, px + 5, y0);  // 9 px caps
            line(px - 4, y1, px + 5, y1);
        }
    }
}

void CCurvexGraphCtrl::Paint::curves() {
    std::vector<Graph*> deferred;
    // Only a paint with several axes looks up the graph's own scale; otherwise every graph uses
    // the primary scale.
    auto scaleOf = [&](const Graph& gr) -> const Scale& {
        if (multi)
            for (const Scale& s : c.scaleArray.scales())
                if (s.key == gr.scaleKey) return s;
        return primary();
    };
    for (Graph& gr : c.graphList.graphs()) {
        if (!gr.visible || gr.well.reads.empty()) continue;
        // Graphs highlighted by flag or by key are held back so that they are drawn on top of all
        // the others.
        if (gr.highlighted || (!c.highlightedGraphKey.empty() && gr.key == c.highlightedGraphKey)) {
            deferred.push_back(&gr);
            continue;
        }
        drawCurve(gr, scaleOf(gr), gr.normalPen(), false);
    }
    // Colour 0 is black in the 0x00BBGGRR form, so a 6 px black curve under the highlight pen
    // gives the flagged graph a dark border.
    const QPen six = g::pen(g::PS_SOLID, 6, 0);
    for (Graph* gr : deferred) {
        const Scale& s = scaleOf(*gr);
        if (gr->highlighted) {
            drawCurve(*gr, s, six, true);
            drawCurve(*gr, s, gr->highlightPen(), true);
        } else {
            // A graph highlighted only by key takes the highlight pen while ShowHighlights is on
            // and its normal pen otherwise; either way it is drawn last.
            drawCurve(*gr, s, c.ShowHighlights ? gr->highlightPen() : gr->normalPen(), true);
        }
    }
}

void CCurvexGraphCtrl::Paint::points() {
    const Scale& s = primary();
    // The radius is 0.05 inch and at least 5 px, doubled for a highlighted point: 96 dpi gives 5
    // and 10.
    const int r0 = std::max(5, nearest(c.ppiX_ * 0.05));
    // Points with a forced colour are drawn in the second pass, over the others.
    for (int pass = 0; pass < 2; ++pass)
        for (const PlotPoint& pt : c.plotPoints.points()) {
            if (!pt.visible || pt.colorForced != (pass == 0)) continue;
            const int x = s.toPixelX(pt.x), y = s.toPixelY(pt.y);
            const int r = (pt.highlighted || (!c.highlightedPlotPointKey.empty() && pt.key == c.highlightedPlotPointKey)) ? 2 * r0 : r0;
            p->setPen(pt.pen());
            p->setBrush(pt.brush());
            if (pt.xErrorShown) {
                // Error bar half lengths use the magnitude of the error, and the caps reach the
                // point's radius each way.
                const int a = s.toPixelX(pt.x - std::fabs(pt.xError)), b = s.toPixelX(pt.x + std::fabs(pt.xError));
                line(a, y, b, y);
                line(a, y - r, a, y + r + 1);
                line(b, y - r, b, y + r + 1);
            }
            if (pt.yErrorShown) {
                const int a = s.toPixelY(pt.y - std::fabs(pt.yError)), b = s.toPixelY(pt.y + std::fabs(pt.yError));
                line(x, a, x, b);
                line(x - r, a, x + r + 1, a);
                line(x - r, b, x + r + 1, b);
            }
            switch (pt.shape) {
                case 1: {
                    // Shape 1 is a triangle pointing up, with its lower corners 15 degrees below
                    // the centre line. Shape 2 is a square of half side 0.9r, shape 3 a diamond of
                    // half diagonal 1.2r, and any other value a circle of radius r.
                    const int q = int(1.2 * r + 0.5);
                    const double c15 = std::cos(15 * M_PI / 180), s15 = std::sin(15 * M_PI / 180);
                    const QPoint tri[3] = {{x, y - q}, {x + int(q * c15), y + int(q * s15)}, {x - int(q * c15), y + int(q * s15)}};
                    g::polygon(*p, tri, 3);
                    break;
                }
                case 2: {
                    const int h = int(0.9 * r + 0.5);
                    g::rectangle(*p, x - h, y - h, x + h + 1, y + h + 1);
                    break;
                }
                case 3: {
                    const int h = int(1.2 * r + 0.5);
                    const QPoint dia[4] = {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}};
                    g::polygon(*p, dia, 4);
                    break;
                }
                default:
                    g::ellipse(*p, x - r, y - r, x + r + 1, y + r + 1);
            }
        }
    p->setBrush(Qt::NoBrush);
}

void CCurvexGraphCtrl::Paint::drawEllipses() {
    const Scale& s = primary();
    std::vector<Ellipse*> all;
    for (Ellipse& e : c.ellipseList.ellipses()) all.push_back(&e);
    // The ellipse being drawn joins the list once creation reaches state 2.
    if (c.ellipseCreationState >= 2 && c.ellipseUnderCreation) all.push_back(c.ellipseUnderCreation);
    for (Ellipse* e : all) {
        if (!e->visible) continue;
        // An ellipse dragged on the screen takes its data shape from its
        // defining points first; every one then gets its screen shape.
        if (e->screenShape.outlineStale && (e == c.ellipseBeingModified || e == c.ellipseUnderCreation)) {
            e->dataShape.outlineStale = true;
            e->dataShape.deriveData(e->screenShape, s);
            e->screenShape.outlineStale = false;
        }
        if (e->dataShape.outlineStale) e->dataShape.buildOutline();
        e->screenShape.deriveScreen(e->dataShape, s);
        const bool modified = e == c.ellipseBeingModified;
        // Axes are drawn only for a hovered or modified ellipse outside creation: two lines
        // through the first four handles, taken as two pairs.
        if ((e->hovered || modified) && c.ellipseCreationState == 0 && e->screenShape.handles.size() >= 4) {
            p->setPen(e->axisPen());
            const auto& h = e->screenShape.handles;
            line(nearest(h[0].x), nearest(h[0].y), nearest(h[1].x), nearest(h[1].y));
            line(nearest(h[2].x), nearest(h[2].y), nearest(h[3].x), nearest(h[3].y));
        }
        if (e->handleHovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(e->handleBrush());
            // Each handle is drawn as a dot 11 px across.
            for (const PointD& h : e->screenShape.handles)
                g::ellipse(*p, nearest(h.x) - 5, nearest(h.y) - 5, nearest(h.x) + 6, nearest(h.y) + 6);
        }
        const auto& o = e->dataShape.outline;
        // The outline is a start point followed by groups of three Bézier points, so at least 13
        // points means at least four segments.
        if (o.size() >= 13) {
            auto P = [&](const PointD& d) { return QPointF(s.toPixelX(d.x), s.toPixelY(d.y)); };
            QPainterPath path(P(o[0]));
            for (std::size_t i = 1; i + 2 < o.size(); i += 3) path.cubicTo(P(o[i]), P(o[i + 1]), P(o[i + 2]));
            p->setBrush(Qt::NoBrush);
            p->setPen(e->hovered ? e->hoverPen() : e->outlinePen());
            p->drawPath(path);
        }
    }
    // While an ellipse is being created, a cross-hair with 15 px arms follows the pointer.
    if (c.ellipseCreationState > 0) {
        p->setPen(thin());
        line(c.pointer.x() - 7, c.pointer.y(), c.pointer.x() + 8, c.pointer.y());
        line(c.pointer.x(), c.pointer.y() - 7, c.pointer.x(), c.pointer.y() + 8);
    }
    p->setBrush(Qt::NoBrush);
}

void CCurvexGraphCtrl::Paint::lines() {
    const Scale& s = primary();
    // The window is the displayed range widened by 1% each way, so a line's ends fall just outside
    // the plot.
    const double sx = s.maxDisplayedX - s.minDisplayedX, sy = s.maxDisplayedY - s.minDisplayedY;
    const double x0 = s.minDisplayedX - 0.01 * sx, x1 = s.maxDisplayedX + 0.01 * sx;
    const double y0 = s.minDisplayedY - 0.01 * sy, y1 = s.maxDisplayedY + 0.01 * sy;
    auto drawLine = [&](GraphLine& l, const QPen& pen) {
        const LineSegment& g0 = l.segment;
        std::vector<std::pair<double, double>> hits;
        // A vertical or horizontal line spans the window. Any other line gets one hit for each
        // window edge it crosses inside the window.
        if (g0.x1 == g0.x2) {
            hits = {{g0.x1, y0}, {g0.x1, y1}};
        } else if (g0.y1 == g0.y2) {
            hits = {{x0, g0.y1}, {x1, g0.y1}};
        } else {
            const double ya = g0.yAt(float(x0)), yb = g0.yAt(float(x1));
            const double xa = g0.xAt(float(y0)), xb = g0.xAt(float(y1));
            if (ya >= y0 && ya <= y1) hits.push_back({x0, ya});
            if (yb >= y0 && yb <= y1) hits.push_back({x1, yb});
            if (xa >= x0 && xa <= x1) hits.push_back({xa, y0});
            if (xb >= x0 && xb <= x1) hits.push_back({xb, y1});
        }
        // A line that misses the window is not drawn.
        if (hits.size() < 2) return;
        std::size_t ba = 0, bb = 1;
        double best = -1;
        // The pair of hits farthest apart on screen gives the drawn segment, so a line always
        // crosses the whole plot rather than stopping at its defining points. Repeated hits at a
        // corner do no harm.
        for (std::size_t i = 0; i < hits.size(); ++i)
            for (std::size_t j = i + 1; j < hits.size(); ++j) {
                const double dx = s.toScreenX(hits[i].first) - s.toScreenX(hits[j].first);
                const double dy = s.toScreenY(hits[i].second) - s.toScreenY(hits[j].second);
                if (dx * dx + dy * dy > best) best = dx * dx + dy * dy, ba = i, bb = j;
            }
        p->setPen(pen);
        line(s.toPixelX(hits[ba].first), s.toPixelY(hits[ba].second), s.toPixelX(hits[bb].first),
             s.toPixelY(hits[bb].second));
        // The defining points are marked with dots of radius lineEndRadius.
        if (l.showEndPoints) {
            p->setPen(Qt::NoPen);
            p->setBrush(l.brush());
            for (auto e : {std::make_pair(g0.x1, g0.y1), std::make_pair(g0.x2, g0.y2)}) {
                const int ex = s.toPixelX(e.first), ey = s.toPixelY(e.second);
                g::ellipse(*p, ex - c.lineEndRadius, ey - c.lineEndRadius, ex + c.lineEndRadius + 1, ey + c.lineEndRadius + 1);
            }
            p->setBrush(Qt::NoBrush);
        }
    };
    const bool editing = c.graphLineEditState != 0 && c.editLine;
    for (GraphLine& l : c.graphLines.lines()) {
        // While a line is being edited, its stored form is drawn dotted and the edit copy is drawn
        // after all the others.
        if (editing && l.key == c.editedLineKey)
            drawLine(l, g::pen(g::PS_DOT, 0, l.color));
        else
            drawLine(l, l.normalPen());
    }
    if (editing) drawLine(*c.editLine, c.editLine->normalPen());
}

void CCurvexGraphCtrl::Paint::bars() {
    if (!haveBars) return;
    const Scale& s = primary();
    // Bars stand on y = 0, with a black base line across the displayed x range.
    const int y0 = s.toPixelY(0.0);
    p->setPen(g::pen(g::PS_SOLID, 1, 0));
    line(s.toPixelX(s.minDisplayedX), y0, s.toPixelX(s.maxDisplayedX), y0);
    auto hot = [&](const BarGraph& b) { return b.highlighted || (!c.highlightedBarGraphKey.empty() && b.key == c.highlightedBarGraphKey); };
    const QPen black = g::pen(g::PS_SOLID, 1, 0);
    // Hot bars come in the second pass, on top, drawn with the fat pen.
    for (int pass = 0; pass < 2; ++pass)
        for (const BarGraph& b : c.barGraphs.bars()) {
            if (hot(b) != (pass == 1)) continue;
            const double px = s.toScreenX(b.x);
            // With widthUnits the width is in data units, so 0.8 at 50 px per unit is 40 px;
            // otherwise the width is in pixels.
            const double w = b.widthUnits ? b.width * double(s.xScale) : double(b.width);
            const int l = int(std::trunc(px - w / 2)), r = int(std::trunc(l + w));
            // Bars wholly outside the plot are skipped.
            if (r < left || l > right) continue;
            const int yh = s.toPixelY(b.height);
            p->setPen(pass ? c.fatPen_ : black);
            p->setBrush(g::brush(b.color));
            g::rectangle(*p, l, std::min(y0, yh), r + 1, std::max(y0, yh) + 1);
            p->setBrush(Qt::NoBrush);
            const int ix = int(std::lround(px));
            int lowest = std::max(y0, yh);
            if (b.error > 0) {
                const int e0 = s.toPixelY(b.height - b.error), e1 = s.toPixelY(b.height + b.error);
                // The error caps span 60% of the bar's width.
                const int c0 = int(std::trunc(px - 0.3 * w)), c1 = int(std::trunc(px + 0.3 * w));
                p->setPen(black);
                line(ix, e0, ix, e1);
                line(c0, e0, c1, e0);
                line(c0, e1, c1, e1);
                // lowest is the greater pixel y, so the drop line starts below both the bar and
                // its error bar.
                lowest = std::max(lowest, e0);
            }
            p->setPen(pass ? thin() : c.greyDotPen_);
            // A dotted grey line, or a thin one for hot bars, runs from the bar down to two pixels
            // below the plot.
            line(ix, lowest, ix, bottom + 2);
        }
    // Labels, unclipped; the hot ones last and bold.
    p->setClipping(false);
    const double a = std::fabs(c.barGraphLabelAngle / 180.0 * M_PI);
    // Labels start under the x tick label band when ticks are shown.
    const int ly = bottom + 1 + (c.ShowHTicks ? tickV + charH + 3 : 0) + 3;
    for (int pass = 0; pass < 2; ++pass)
        for (const BarGraph& b : c.barGraphs.bars()) {
            if (hot(b) != (pass == 1)) continue;
            const int px = s.toPixelX(b.x);
            // A bar at or left of the plot's left edge gets no label.
            if (px <= left) continue;
            p->setPen(black);
            line(px, bottom + 1, px, bottom + 4);
            p->save();
            p->setFont(pass ? c.barLabelBoldFont_ : c.barLabelFont_);
            // The label is turned by the angle and moved right by half of (the angle's sine times
            // charH, plus 1), rounded down.
            p->translate(px + int(std::trunc((std::sin(a) * charH + 1) * 0.5)), ly);
            p->rotate(-c.barGraphLabelAngle);
            g::textOut(*p, 0, 0, b.label, fore());
            p->restore();
        }
    // The plot clip is restored for the markers.
    p->setClipRect(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void CCurvexGraphCtrl::Paint::markers() {
    const Scale& s = primary();
    // -1 marks an unset cycle or threshold, and its line is skipped.
    if (c.showCycle && c.currentCycle_ != -1.0f) {
        // The hot pen shows a marker the mouse is over.
        p->setPen(c.cycleHot ? c.activeMarkerPen_ : c.markerPen_);
        const int x = s.toPixelX(c.currentCycle_);
        line(x, top, x, bottom + 1);
    }
    if (c.showThreshold && c.currentThreshold_ != -1.0f) {
        p->setPen(c.thresholdHot ? c.activeMarkerPen_ : c.markerPen_);
        const int y = s.toPixelY(c.currentThreshold_);
        line(left, y, right + 1, y);
    }
    if (c.showXThresholds) {
        // The x threshold markers reach below the plot, so they are drawn unclipped.
        p->setClipping(false);
        const int xl = s.toPixelX(c.leftThreshold_), xr = s.toPixelX(c.rightThreshold_);
        for (auto [x, hot] : {std::make_pair(xl, c.leftThresholdHot), std::make_pair(xr, c.rightThresholdHot)}) {
            p->setPen(Qt::NoPen);
            p->setBrush(Qt::black);
            // Each marker is a black triangle at the plot's bottom, with a line from its tip to
            // the top of the plot.
            const QPoint tri[3] = {{x - 5, bottom}, {x, bottom - 10}, {x + 5, bottom + 1}};
            g::polygon(*p, tri, 3);
            p->setBrush(Qt::NoBrush);
            p->setPen(hot ? c.activeMarkerPen_ : c.xThresholdPen_);
            line(x, bottom - 9, x, top);
        }
        // While either marker is hot, a double-headed arrow joins them at mid height. Its heads
        // point away from the middle whichever marker lies on the left, and they are 10 px long,
        // or shorter when the markers are closer.
        if (c.leftThresholdHot || c.rightThresholdHot) {
            p->setPen(c.activeMarkerPen_);
            const int y = (top + bottom) / 2;
            line(xl, y, xr, y);
            const int in = std::min(10, std::abs(xr - xl));
            const int dir = xr >= xl ? 1 : -1;
            line(xl, y, xl + dir * in, y - 10);
            line(xl, y, xl + dir * in, y + 10);
            line(xr, y, xr - dir * in, y - 10);
            line(xr, y, xr - dir * in, y + 10);
        }
        p->setClipRect(QRect(QPoint(left, top), QPoint(right, bottom)));
    }
}

void CCurvexGraphCtrl::Paint::pictures() {
    const Scale& s = primary();
    // The picture scales with the DPI from 22 x 15 px at 88 dpi and never drops below that size:
    // 96 dpi gives 24 x 16.
    const double sc = std::max(1.0, c.ppiX_ * 0.25 / 22);
    const int pw = nearest(22 * sc), ph = nearest(15 * sc);
    // The stem is 0.15 inch and the arrowhead wings 0.055 of that, each at least 1 px: 96 dpi
    // gives 14 and 1.
    const int stem = std::max(1, nearest(c.ppiY_ * 0.15)), head = std::max(1, nearest(c.ppiY_ * 0.15 * 0.055));
    for (const GraphBitmap& b : c.bitmaps.bitmaps()) {
        if (!b.visible) continue;
        const int px = s.toPixelX(b.x), py = s.toPixelY(b.y);
        p->setPen(g::pen(g::PS_SOLID, 1, 0));
        // An arrow points down to (x, y), and the picture sits above its stem.
        line(px, py - stem, px, py);
        line(px, py, px - head, py - stem / 2);
        line(px, py, px + head, py - stem / 2);
        // An index outside the two pictures draws the arrow alone.
        if (b.pictureIndex >= 0 && b.pictureIndex < int(c.pictures.size()))
            p->drawImage(QRect(px - pw / 2, py - stem - ph, pw, ph), c.pictures[std::size_t(b.pictureIndex)]);
    }
}

// With precision 3, 2.5 becomes "2.500" and then "2.5", and 3.0 becomes "3". Trimming relies on a
// decimal point: at precision 0, "10" would lose its zero, so trimming is skipped there.
std::string hoverCoordinate(double v, int precision) {
    char f[32];
    std::snprintf(f, sizeof f, "%%0.%df", precision);
    std::string s = fmt(f, v);
    if (precision > 0) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

void CCurvexGraphCtrl::Paint::hoverBox() {
    // The box shows only while hover info is on, highlights are shown and a highlighted graph
    // exists.
    if (!c.hoverInfo || !c.ShowHighlights || c.highlightedGraphKey.empty()) return;
    Graph* gr = c.graphList.findGraph(c.highlightedGraphKey);
    if (!gr) return;
    const Scale* sc = &primary();
    // The graph's scale is looked up even in a single-axis paint, and the primary scale is used
    // when none matches.
    for (const Scale& s : c.scaleArray.scales())
        if (s.key == gr->scaleKey) {
            sc = &s;
            break;
        }
    const Scale& s = *sc;
    std::vector<std::string> text(3);
    const int mx = c.pointer.x(), my = c.pointer.y();
    const double dx = s.toDataX(mx), dy = s.toDataY(my);
    std::string xs = hoverCoordinate(dx, c.precisionDigitsX);
    if (c.KLUDGEshowXAsTime) {
        // Rounded to whole seconds: 125 gives "02:05" and 3725 gives "1:02:05".
        const int t = int(std::trunc(dx + 0.5));
        char b[32];
        if (t < 3600)
            std::snprintf(b, sizeof b, "%02d:%02d", (t / 60) % 60, t % 60);
        else
            std::snprintf(b, sizeof b, "%d:%02d:%02d", t / 3600, (t / 60) % 60, t % 60);
        xs = b;
    }
    text[0] = "(" + xs + ", " + hoverCoordinate(dy, c.precisionDigitsY) + ")";
    AlgsWell& w = gr->well;
    // A melting curve shows its peak temperature and peak width instead of the coordinates and the
    // Ct.
    if (w.curveKind() == Melting) {
        text[0] = fmt("dI/dT max tm: %3.2f", w.peakX);
        text[1] = fmt("Peak width: %3.2f", w.peakWidth);
    } else {
        // A scale other than the primary one uses its own record's
        // threshold; without a record of its own, the current threshold.
        float t = c.currentThreshold_;
        if (sc != &primary())
            for (const DataScaleInfo& d : c.dataScaleInfo)
                if (d.key == s.key) {
                    t = d.threshold;
                    break;
                }
        w.computeCt(t);
        // The Ct shows only when the threshold is shown and a Ct was found. Its line gets the same
        // dark border as a flagged highlighted curve, and lastHoverCtLine_ records its pixels with
        // 6 px to spare.
        if (c.showThreshold && w.cT != -1.0f) {
            text[1] = fmt("c(t): %1.2f", w.cT);
            const int x = s.toPixelX(w.cT);
            c.lastHoverCtLine_ = QRect(QPoint(x - 6, top - 6), QPoint(x + 6, bottom + 6));
            p->setPen(g::pen(g::PS_SOLID, 6, 0));
            line(x, bottom, x, top);
            p->setPen(gr->highlightPen());
            line(x, bottom, x, top);
        }
    }
    text[2] = gr->toolTip;
    // hoverTexts keeps these three lines until the next box is drawn.
    c.hoverTexts = text;
    std::vector<QSize> e;
    for (const auto& t : text) e.push_back(ext(c.textFont_, t));
    bool flip = false;
    // The box goes 15 px right of the pointer unless any line would pass the plot's right edge; in
    // that case every line ends 5 px left of the pointer.
    for (const QSize& z : e)
        if (mx + 15 + z.width() > right) flip = true;
    std::vector<QPoint> at(3);
    int y = my;
    for (std::size_t i = 0; i < 3; ++i) {
        at[i] = QPoint(flip ? mx - 5 - e[i].width() : mx + 15, y);
        y += e[i].height();
    }
    // A box that runs below the plot moves up by the overflow.
    if (y > bottom)
        for (QPoint& q : at) q.ry() -= y - bottom;
    QRect box;
    for (std::size_t i = 0; i < 3; ++i) box = box.united(QRect(at[i], e[i]));
    // Recorded with a few pixels to spare for the hover's repaints.
    c.lastHoverBox_ = box.adjusted(-3, -3, 4, 4);
    // The box may overhang the plot, so it is drawn unclipped, framed and filled with the
    // background colour.
    p->setClipping(false);
    p->setPen(g::pen(g::PS_SOLID, 1, c.foreColor));
    p->setBrush(back());
    g::rectangle(*p, box.left() - 1, box.top() - 1, box.right() + 2, box.bottom() + 2);
    p->setBrush(Qt::NoBrush);
    for (std::size_t i = 0; i < 3; ++i) g::textOut(*p, at[i].x(), at[i].y(), text[i], fore());
}

}  // namespace curvex
