// Painting of the plate control: layout, wells, temperatures, headers, tip.
#include "controls/Wellmap/WellmapCtrl.h"

#include "controls/framework/Gdi.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace wellmap {

namespace g = kvctl::gdi;

namespace {

// Each helper pulls one channel out of a COLORREF laid out as 0x00BBGGRR, so red is the low byte.
// For example, the default back colour 0x00FFAAAA gives red 170, green 170 and blue 255.
int red(uint32_t c) { return int(c & 0xFF); }
int green(uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(uint32_t c) { return int((c >> 16) & 0xFF); }

const double kPi = 3.14159;

// Gives the angle of boundary k among s equal sections. Boundary 0 sits at -pi/2, which is the top
// of the well because screen y grows downwards, and the boundaries step clockwise. For s = 4,
// boundary 1 is at angle 0 (right) and boundary 2 at pi/2 (bottom).
double theta(int k, int s) { return (2.0 * k / s - 0.5) * kPi; }

QPoint edgePoint(int cx, int cy, double radius, double th) {
    long double rr = radius;
    return QPoint(cx + int(std::trunc(double(rr * std::cos((long double)th) + 0.5L))),
                  cy + int(std::trunc(double(rr * std::sin((long double)th) + 0.5L))));
}

// Formats with one decimal and a minimum width of 3, so 4 becomes "4.0" and 100 becomes "100.0".
std::string temperatureText(double t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3.1f", t);
    return buf;
}

}  // namespace

// Width is J/2, but never less than 3 pixels, so J = 4 gives 3 and J = 10 gives 5. A selected well
// whose selection colour has every channel at 100 or below gets a light grey (0x00D2D2D2) pen,
// which stays visible against the dark ring. Any other well gets black.
QPen CWellmapCtrl::highlightPenFor(int w, int J) const {
    int width = std::max(J / 2, 3);
    uint32_t sc = selectionColors_[std::size_t(w)];
    bool dark = states_[std::size_t(w)] != 0 && red(sc) <= 100 && green(sc) <= 100 && blue(sc) <= 100;
    return g::pen(g::PS_SOLID, width, dark ? 0x00D2D2D2 : 0x00000000);
}

// Fills section k between boundaries k and k+1 inside the box from (cx-q, cy-q) to (cx+q+1,
// cy+q+1). Right and bottom are exclusive, so the diameter is 2q+1. The two edge points are
// computed with the float lay_.wellRadius rather than q, and they only fix the directions of the
// cut.
void CWellmapCtrl::DrawPieSection(QPainter& p, int w, int k, int cx, int cy, int q) {
    const WellPaintInfo& info = wells_[std::size_t(w)];
    int s = info.numSections();
    p.setBrush(g::brush(info.sections[std::size_t(k)]));
    QPoint a = edgePoint(cx, cy, lay_.wellRadius, theta(k + 1, s));
    QPoint b = edgePoint(cx, cy, lay_.wellRadius, theta(k, s));
    g::pie(p, cx - q, cy - q, cx + q + 1, cy + q + 1, a.x(), a.y(), b.x(), b.y());
}

// Outlines section k in a box two pixels wider than the well on every side. With fewer than two
// sections the outline is the whole circle. On a selected well, the two radii bounding the section
// are also drawn in black. Only the pen is restored here; the brush is left as NoBrush for the
// caller to reset.
void CWellmapCtrl::DrawSectionHighlight(QPainter& p, int w, int k, int cx, int cy, int r, int J) {
    const WellPaintInfo& info = wells_[std::size_t(w)];
    int s = info.numSections();
    QPen keep = p.pen();
    p.setBrush(Qt::NoBrush);
    p.setPen(highlightPenFor(w, J));
    if (s < 2) {
        g::ellipse(p, cx - r - 2, cy - r - 2, cx + r + 3, cy + r + 3);
    } else {
        QPoint a = edgePoint(cx, cy, lay_.wellRadius, theta(k + 1, s));
        QPoint b = edgePoint(cx, cy, lay_.wellRadius, theta(k, s));
        g::pie(p, cx - r - 2, cy - r - 2, cx + r + 3, cy + r + 3, a.x(), a.y(), b.x(), b.y());
        if (states_[std::size_t(w)] != 0) {
            p.setPen(g::pen(g::PS_SOLID, std::max(J / 2, 3), 0));
            g::line(p, cx, cy, b.x(), b.y());
            g::line(p, cx, cy, a.x(), a.y());
        }
    }
    p.setPen(keep);
}

// Draws the well body and its fixed decorations in this order: corner square, body, selection
// ring, hover ring, cross-out. Later steps paint over earlier ones.
void CWellmapCtrl::drawWellFirstPass(QPainter& p, int w, int cx, int cy, int r, int J) {
    const WellPaintInfo& info = wells_[std::size_t(w)];
    const QPen outline = g::pen(g::PS_SOLID, 0, 0);
    p.setPen(outline);
    int u = 0;
    // When corners are painted, u = -1 pulls the body in by one pixel on every side, leaving the
    // corner colour as a thin rim. The body is then also drawn without an outline, because the pen
    // stays NoPen.
    if (info.paintCorners) {
        p.setPen(Qt::NoPen);
        p.setBrush(g::brush(info.corner));
        g::rectangle(p, cx - r - 1, cy - r - 1, cx + r + 2, cy + r + 2);
        u = -1;
    }
    // A well with zero sections takes the loop branch and draws no body at all.
    if (info.numSections() == 1) {
        p.setBrush(g::brush(info.sections[0]));
        g::ellipse(p, cx - r - u, cy - r - u, cx + r + u + 1, cy + r + u + 1);
    } else {
        for (int k = 0; k < info.numSections(); ++k) DrawPieSection(p, w, k, cx, cy, r + u);
    }
    // The ring is drawn twice on the same ellipse: first in black with width J+3, then in the
    // selection colour with width J. This leaves a black edge about 1.5 pixels wide on each side.
    // For J = 4, e = 1 and the box runs from cx-r-1 to cx+r+2.
    if (states_[std::size_t(w)] != 0) {
        QPen keep = p.pen();
        p.setBrush(Qt::NoBrush);
        int e = 3 - J / 2;
        p.setPen(g::pen(g::PS_SOLID, J + 3, 0));
        g::ellipse(p, cx - r - e, cy - r - e, cx + r + e + 1, cy + r + e + 1);
        p.setPen(g::pen(g::PS_SOLID, J, selectionColors_[std::size_t(w)]));
        g::ellipse(p, cx - r - e, cy - r - e, cx + r + e + 1, cy + r + e + 1);
        p.setPen(keep);
    }
    bool sel = selectable_[std::size_t(w)];
    // The hover ring sits inside the well, inset by h = max(J/2, 2)/2. For J = 4, this gives d = 2
    // and h = 1.
    if (sel && highlightMouseOverWell && hoverHighlighted(w, hoverRow_, hoverColumn_)) {
        QPen keep = p.pen();
        int d = std::max(J / 2, 2), h = d / 2;
        p.setPen(g::pen(g::PS_SOLID, std::max(J / 2, 3), 0));
        p.setBrush(Qt::NoBrush);
        g::ellipse(p, cx - r + h, cy - r + h, cx + r - h + 1, cy + r - h + 1);
        p.setPen(keep);
    }
    // The angle is close to pi/4. Each diagonal runs from radius r on the upper side to radius r+1
    // on the lower side, which allows for the exclusive far edge. For r = 10, rc = rs = 7 and r1c
    // = r1s = 8. The lines use whatever pen is current.
    if (!sel && CrossOutUnselectables) {
        const double a = 0.785375;
        int rc = roundHalfAway(r * std::cos(a)), rs = roundHalfAway(r * std::sin(a));
        int r1c = roundHalfAway((r + 1) * std::cos(a)), r1s = roundHalfAway((r + 1) * std::sin(a));
        g::line(p, cx - rc, cy - rs, cx + r1c, cy + r1s);
        g::line(p, cx + rc, cy - rs, cx - r1c, cy + r1s);
    }
}

// The whole widget is the bounds, and the event's rectangle is the invalid area.
void CWellmapCtrl::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    draw(p, rect(), e->rect());
}

// Draws nothing, not even the background, when the plate has no rows or no columns.
void CWellmapCtrl::draw(QPainter& target, const QRect& B, const QRect& V) {
    if (rows_ <= 0 || columns_ <= 0) return;
    QPainter memory;
    QPainter* pp = &target;
    if (doubleBuffered_) {
        // The off-screen image is kept between paints while its size and resolution hold.
        const QSize need(std::max(1, B.right() + 1), std::max(1, B.bottom() + 1));
        // Logical DPI is converted to dots per metre by dividing by 0.0254 (metres per inch), so
        // 96 dpi becomes 3780. The buffer is only rebuilt and whitened when its size or resolution
        // differs. Otherwise it keeps the last paint, and a partial paint can copy just V back.
        const int dpmX = int(std::lround(target.device()->logicalDpiX() / 0.0254));
        const int dpmY = int(std::lround(target.device()->logicalDpiY() / 0.0254));
        if (buffer_.size() != need || buffer_.dotsPerMeterX() != dpmX || buffer_.dotsPerMeterY() != dpmY) {
            buffer_ = QImage(need, QImage::Format_RGB32);
            buffer_.setDotsPerMeterX(dpmX);
            buffer_.setDotsPerMeterY(dpmY);
            buffer_.fill(Qt::white);
        }
        memory.begin(&buffer_);
        pp = &memory;
    }
    QPainter& p = *pp;
    g::begin(p);
    // Only the invalid rectangle changes; what lies outside it is skipped.
    const bool partial = !V.contains(B);
    if (partial) p.setClipRect(V, Qt::IntersectClip);
    auto visible = [&](const GRect& r) { return !partial || V.intersects(r.q()); };
    const int Bl = B.left(), Bt = B.top(), Br = B.left() + B.width(), Bb = B.top() + B.height();
    const QColor back = g::color(backColor_), labelBack = g::color(labelBackColor_), fore = g::color(foreColor_);
    const QPen forePen = g::pen(g::PS_SOLID, 0, foreColor_);

    // 3: background framed in the fore colour.
    p.setPen(forePen);
    p.setBrush(back);
    g::rectangle(p, Bl, Bt, Br, Bb);

    // 4: fonts and measurements.
    cellRects_.resize(rows_, columns_);
    const int dpi = p.device()->logicalDpiX();
    // Font heights are fixed fractions of an inch, converted through the device DPI. At 96 dpi,
    // labels get round(14.4) = 14 pixels and temperatures get round(19.2) = 19.
    const int labelH = roundHalfAway(0.15f * float(dpi)), tempH = roundHalfAway(0.2f * float(dpi));
    lay_.labelFontHeight = labelH;
    lay_.temperatureFontHeight = tempH;
    const QFont labelFont = g::font("LinePrinter", labelH, 400);
    const QFont boldFont = g::font("LinePrinter", labelH, 900);
    const QFont tempFont = g::font("LinePrinter", tempH, 900);
    p.setFont(labelFont);
    QSize z = g::textExtent(p, "0");
    // The row sample: 1, multiplied by 10 each time the row count, divided
    // by 26 again and again, is still above 26.
    int v = 1;
    // Rows 8 give the sample "1". Rows 30 give "10", since 30 > 26 once. Rows 700 give "100",
    // since 700 and 26.9 both exceed 26. Wider samples make room for longer row labels.
    for (double q = rows_; q > 26; q /= 26) v *= 10;
    QSize rs = g::textExtent(p, std::to_string(v));
    QSize cs = g::textExtent(p, std::to_string(columns_));
    p.setFont(tempFont);
    // "000.0" is taken as the widest temperature text. Its extent tx, ty sizes the temperature
    // tags and the space they take.
    QSize t = g::textExtent(p, "000.0");
    p.setFont(labelFont);
    labelFont_ = labelFont;
    labelFontMade_ = true;
    const int zx = z.width(), zy = z.height(), tx = t.width(), ty = t.height(), rsx = rs.width(), rsy = rs.height(),
              csy = cs.height();

    // 5: the shaded border.
    const int Vr = V.left() + V.width(), Vb = V.top() + V.height();
    // The border is only repainted when V reaches within 8 pixels of some edge of B. Its eight
    // 1-pixel frames run from a shade of at most 60 per channel at the outside toward the back
    // colour. For red 170: mn = 60 and the step is 13.75, so frame 0 is 60 and frame 7 is 156.
    if (drawBorder_ && (V.left() <= Bl + 8 || V.top() <= Bt + 8 || Vr >= Br - 8 || Vb >= Bb - 8)) {
        p.setBrush(Qt::NoBrush);
        for (int k = 0; k < 8; ++k) {
            int part[3];
            int c3[3] = {red(backColor_), green(backColor_), blue(backColor_)};
            for (int m = 0; m < 3; ++m) {
                int mn = std::min(c3[m], 60);
                double step = (c3[m] - mn) / 8.0;
                part[m] = roundHalfAway(k * step + mn);
            }
            p.setPen(g::pen(g::PS_SOLID, 0, g::rgb(part[0], part[1], part[2])));
            g::rectangle(p, Bl + k, Bt + k, Br - k, Bb - k);
        }
        p.setPen(forePen);
        p.setBrush(back);
    }

    // Layout.
    const int b8 = drawBorder_ ? 8 : 0;
    const int Il = Bl + b8, It = Bt + b8, Ir = Br - b8, Ib = Bb - b8;
    Layout& L = lay_;
    L.gridLeft = Il + 2;
    L.gridTop = It + 2;
    // The row temperature tags need 1.25 times the temperature width plus 14 pixels for the tag
    // point. For tx = 40, the grid moves right by 50 + 14 = 64.
    if (ShowRowTemperatures) L.gridLeft += int(std::trunc(1.25 * tx + 0.5)) + 14;
    // Header sizes start from the whole control divided into one more cell than there are columns
    // or rows. They are then raised to fit the text: the row header fits "0" plus the row sample,
    // and the column header fits the widest column number.
    const int cw = (Br - Bl) / (columns_ + 1), ch = (Bb - Bt) / (rows_ + 1);
    L.rowHeaderWidth = std::max(roundHalfAway(0.5 * cw), zx + rsx);
    L.headerHeight = std::max(roundHalfAway(0.5 * ch), roundHalfAway(0.4f * zy + csy));
    L.wellsLeft = L.gridLeft + (drawLabels_ ? L.rowHeaderWidth : 0);
    const int A = (Ir - 2) - L.wellsLeft;
    if (ShowColumnTemperatures) L.gridTop += tx + 24;
    L.wellsTop = L.gridTop + (drawLabels_ ? L.headerHeight : 0);
    const int H = (Ib - 2) - L.wellsTop;
    // When there is no room for wells, cellWidth, cellHeight and wellRadius keep their last
    // values. Everything from the wells to the tip is skipped, but the buffer is still copied out.
    bool complete = A >= 1 && H > 0;
    if (complete) {
        L.cellWidth = float(A) / columns_;
        L.cellHeight = float(H) / rows_;
        float m = std::min(L.cellWidth, L.cellHeight);
        // The 1-pixel margin wins for small cells and the fraction wins for large ones. For m =
        // 30, 14.625 versus 14 gives 14. For m = 100, 48.75 versus 49 gives 48.75. The switch
        // happens at m = 80.
        L.wellRadius = std::min(wellSizeFraction_ * m / 2, m / 2 - 1);
    }
    const int S = L.rowHeaderWidth, M = L.headerHeight;
    // Each boundary is rounded from its own float product, so neighbouring cells share an edge
    // exactly and rounding errors do not build up across the plate.
    auto rowTop = [&](int i) { return L.wellsTop + roundHalfAway(i * double(L.cellHeight)); };
    auto colLeft = [&](int j) { return L.wellsLeft + roundHalfAway(j * double(L.cellWidth)); };

    if (complete) {
        const int r = roundHalfAway(L.wellRadius);
        // The ring width is a fraction of the rounded radius. With the default 0.45, r = 14 gives
        // J = round(6.3) = 6.
        const int J = roundHalfAway(r * selectionRingWidthFrac);
        auto centre = [&](int i, int j, int& cx, int& cy) {
            cx = roundHalfAway((j + 0.5) * L.cellWidth + L.wellsLeft);
            cy = roundHalfAway((i + 0.5) * L.cellHeight + L.wellsTop);
        };
        // 9: first pass.
        for (int w = 0; w < n(); ++w) {
            int i = w / columns_, j = w % columns_, cx, cy;
            centre(i, j, cx, cy);
            // The well's rectangle reaches 4 pixels beyond the circle on the top and left and 5 on
            // the exclusive right and bottom, so it covers the ring and highlights. It is stored
            // for every well, even those skipped as not visible.
            const GRect rect{cx - r - 4, cy - r - 4, cx + r + 5, cy + r + 5};
            cellRects_.set(CellRects::Well, w, rect);
            if (visible(rect)) drawWellFirstPass(p, w, cx, cy, r, J);
        }
        // 10: second pass.
        for (int w = 0; w < n(); ++w) {
            int i = w / columns_, j = w % columns_, cx, cy;
            centre(i, j, cx, cy);
            const WellPaintInfo& info = wells_[std::size_t(w)];
            if (!visible(cellRects_.get(CellRects::Well, w))) continue;
            // Single-section wells ignore the pie section highlight. For hwpsWell_, its own
            // section replaces the plate-wide highlightedPieSection_, and it is drawn even when
            // the plate-wide value is negative.
            if (info.numSections() >= 2 && (highlightedPieSection_ >= 0 || w == hwpsWell_))
                DrawSectionHighlight(p, w, w == hwpsWell_ ? hwpsSection_ : highlightedPieSection_, cx, cy, r, J);
            for (int k = 0; k < info.numSections(); ++k)
                if (info.sectionHighlights[std::size_t(k)]) DrawSectionHighlight(p, w, k, cx, cy, r, J);
            if (info.wholeHighlight) {
                QPen keep = p.pen();
                p.setBrush(Qt::NoBrush);
                p.setPen(highlightPenFor(w, J));
                g::ellipse(p, cx - r, cy - r, cx + r + 1, cy + r + 1);
                p.setPen(keep);
            }
        }
        p.setPen(forePen);
        p.setBrush(back);

        // Draws seven outlines, moving the five points inward by `moves` each time. Each channel
        // goes from 70 toward the label back colour in sevenths. With white, d = 185/7, so step 1
        // gives 96 and step 7 gives 255. The brush is left as the label back colour.
        auto bevel = [&](QPoint* pts, const int (*moves)[2]) {
            double d[3] = {(red(labelBackColor_) - 70) / 7.0, (green(labelBackColor_) - 70) / 7.0,
                           (blue(labelBackColor_) - 70) / 7.0};
            p.setBrush(Qt::NoBrush);
            for (int k = 1; k <= 7; ++k) {
                for (int c = 0; c < 5; ++c) pts[c] += QPoint(moves[c][0], moves[c][1]);
                int part[3];
                for (int m = 0; m < 3; ++m) part[m] = (70 + int(std::trunc(k * d[m] + 0.5))) & 0xFF;
                p.setPen(g::pen(g::PS_SOLID, 0, g::rgb(part[0], part[1], part[2])));
                g::polygon(p, pts, 5);
            }
            p.setPen(forePen);
            p.setBrush(labelBack);
        };

        // 12: column temperatures.
        if (ShowColumnTemperatures) {
            // Each column tag is a pentagon inset by 3 pixels from its column edges. It is flat at
            // top0 and comes to a point at gridTop, with the point 14 pixels tall. gridTop was
            // moved down by tx + 24 to make room for it.
            const int top0 = It + 2;
            p.setBrush(labelBack);
            for (int j = 0; j < columns_; ++j) {
                int xl = colLeft(j) + 3, xr = L.wellsLeft + roundHalfAway((j + 1) * double(L.cellWidth)) - 3;
                int xc = L.wellsLeft + roundHalfAway((j + 0.5) * L.cellWidth), yb = L.gridTop - 14;
                QPoint pts[5] = {{xl, top0}, {xr, top0}, {xr, yb}, {xc, L.gridTop}, {xl, yb}};
                p.setPen(forePen);
                g::polygon(p, pts, 5);
                static const int moves[5][2] = {{1, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, 0}};
                bevel(pts, moves);
            }
            p.setFont(tempFont);
            for (int j = 0; j < columns_; ++j) {
                // x centres the text's height across the column. After the turn of -90 degrees,
                // the text runs upward from y = top0 + tx + 8, so its width tx fits within the
                // tag.
                int x = colLeft(j) + int(std::trunc((L.cellWidth - ty) * 0.5));
                int y = top0 + tx + 8;
                // Reading upwards: the text's cell turned 90 degrees anticlockwise about (x, y).
                p.save();
                p.translate(x, y);
                p.rotate(-90);
                g::textOut(p, 0, 0, temperatureText(columnTemperature(j)), Qt::black, true, labelBack);
                p.restore();
            }
            p.setFont(labelFont);
        }
        // 13: row temperatures.
        if (ShowRowTemperatures) {
            const int left0 = Il + 2;
            p.setFont(tempFont);
            p.setBrush(labelBack);
            for (int i = 0; i < rows_; ++i) {
                int yt = rowTop(i) + 3, ym = L.wellsTop + roundHalfAway((i + 0.5) * L.cellHeight);
                int yb = L.wellsTop + roundHalfAway((i + 1) * double(L.cellHeight) - 3);
                // Each row tag is a pentagon 3 pixels inside the row. It runs from left0 to a
                // point at gridLeft on the row's middle.
                QPoint pts[5] = {{left0, yt}, {L.gridLeft - 14, yt}, {L.gridLeft, ym}, {L.gridLeft - 14, yb}, {left0, yb}};
                p.setPen(forePen);
                g::polygon(p, pts, 5);
                static const int moves[5][2] = {{1, 1}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}};
                bevel(pts, moves);
            }
            for (int i = 0; i < rows_; ++i) {
                std::string s = temperatureText(rowTemperature(i));
                int wdt = g::textExtent(p, s).width();
                // Row temperatures are right-aligned to one fixed edge and centred on the row
                // using the sample height ty, not each string's own height.
                int right = left0 + 6 + roundHalfAway(0.05 * tx) + tx;
                int top = roundHalfAway(rowTop(i) + L.cellHeight * 0.5 - (ty / 2));
                g::textOut(p, right - wdt, top, s, Qt::black, true, labelBack);
            }
        }
        // 14: headers.
        QColor tipBackground = ShowRowTemperatures || ShowColumnTemperatures ? labelBack : back;
        if (drawLabels_) {
            p.setFont(labelFont);
            p.setPen(forePen);
            g::line(p, Ir - 2, L.gridTop, L.gridLeft, L.gridTop);
            g::line(p, L.gridLeft, L.gridTop, L.gridLeft, Ib - 1);
            // Only the first row line and the first column line cross the whole plate. The others
            // stop where the headers meet the wells.
            for (int i = 0; i <= rows_; ++i) g::line(p, L.gridLeft, rowTop(i), i == 0 ? Ir - 1 : L.wellsLeft, rowTop(i));
            for (int j = 0; j <= columns_; ++j)
                g::line(p, colLeft(j), L.gridTop, colLeft(j), j == 0 ? Ib - 1 : L.wellsTop);
            p.setBrush(labelBack);
            const bool hl = highlightMouseOverWell;
            for (int i = 0; i < rows_; ++i) {
                int top = rowTop(i), bottom = rowTop(i + 1);
                cellRects_.set(CellRects::RowHeader, i, GRect{L.gridLeft + 1, top + 1, L.gridLeft + S, bottom});
                // hoverRow_ is -1 when a column header or the corner is hovered. In that case
                // every row header is inverted; otherwise only the hovered row's header is. For
                // example, hovering column header 3, which is (-1, 3), inverts all row headers and
                // column header 3. Likewise, hoverColumn_ == -1 inverts every column header.
                bool inv = hl && hoverRow_ != -2 && (hoverRow_ == i || hoverRow_ == -1);
                std::string s = rowLabel(i);
                // An inverted header is filled in the fore colour one pixel inside the grid lines,
                // so the lines survive. Its label is drawn bold in the label back colour.
                if (inv) {
                    p.setFont(boldFont);
                    p.setBrush(fore);
                    p.setPen(g::pen(g::PS_SOLID, 0, labelBackColor_));
                    g::rectangle(p, L.gridLeft + 1, top + 1, L.gridLeft + S, bottom);
                    p.setBrush(labelBack);
                    p.setPen(forePen);
                } else {
                    // Because right and bottom are exclusive, this box is one pixel larger so that
                    // it overlaps the grid lines.
                    g::rectangle(p, L.gridLeft, top, L.gridLeft + S + 1, bottom + 1);
                }
                int lw = g::textExtent(p, s).width();
                g::textOut(p, L.gridLeft + roundHalfAway((S - lw) * 0.5),
                           roundHalfAway((i + 0.5) * L.cellHeight + L.wellsTop - rsy * 0.5), s, inv ? labelBack : fore);
                p.setFont(labelFont);
            }
            for (int j = 0; j < columns_; ++j) {
                int left = colLeft(j), right = colLeft(j + 1);
                cellRects_.set(CellRects::ColumnHeader, j, GRect{left + 1, L.gridTop + 1, right, L.gridTop + M});
                bool inv = hl && hoverColumn_ != -2 && (hoverColumn_ == j || hoverColumn_ == -1);
                // Column labels count from 1, while well and column indices count from 0.
                std::string s = std::to_string(j + 1);
                if (inv) {
                    p.setFont(boldFont);
                    p.setBrush(fore);
                    p.setPen(g::pen(g::PS_SOLID, 0, labelBackColor_));
                    g::rectangle(p, left + 1, L.gridTop + 1, right, L.gridTop + M);
                    p.setBrush(labelBack);
                    p.setPen(forePen);
                } else {
                    g::rectangle(p, left, L.gridTop, right + 1, L.gridTop + M + 1);
                }
                int lw = g::textExtent(p, s).width();
                g::textOut(p, roundHalfAway((j + 0.5) * L.cellWidth + L.wellsLeft - (lw / 2)), L.gridTop + (M - rsy) / 2,
                           s, inv ? labelBack : fore);
                p.setFont(labelFont);
            }
            cellRects_.set(CellRects::Corner, 0, GRect{L.gridLeft + 1, L.gridTop + 1, L.gridLeft + S, L.gridTop + M});
            // The corner is only inverted when it is hovered itself, at (-1, -1). Its "*" is
            // centred using the size of "0".
            bool inv = hl && hoverRow_ == -1 && hoverColumn_ == -1;
            if (inv) {
                p.setBrush(fore);
                p.setPen(g::pen(g::PS_SOLID, 0, labelBackColor_));
                g::rectangle(p, L.gridLeft + 1, L.gridTop + 1, L.gridLeft + S, L.gridTop + M);
                p.setBrush(labelBack);
                p.setPen(forePen);
            } else {
                g::rectangle(p, L.gridLeft, L.gridTop, L.gridLeft + S + 1, L.gridTop + M + 1);
            }
            g::textOut(p, L.gridLeft + roundHalfAway((S - zx) * 0.5), L.gridTop + roundHalfAway((M - zy) * 0.5), "*",
                       inv ? labelBack : fore);
            tipBackground = labelBack;
        }
        // 15: the tip.
        if (drawTipText) {
            // tipRegion_ is cleared on each paint where tips are drawn; when drawTipText is false,
            // it keeps its last value. UpdateTipRegion receives copies of the stored tip position,
            // so any move it makes to the text origin is used for this paint only.
            tipRegion_ = QRect();
            if (!tipText_.empty()) {
                int x = tipX_, y = tipY_;
                tipRegion_ = UpdateTipRegion(x, y, tipText_);
                if (!tipRegion_.isEmpty()) {
                    const QRect& tr = tipRegion_;
                    p.setPen(forePen);
                    p.setBrush(Qt::NoBrush);
                    g::rectangle(p, tr.left(), tr.top(), tr.left() + tr.width(), tr.top() + tr.height());
                    p.fillRect(tr.adjusted(1, 1, -1, -1), back);
                    p.setFont(labelFont);
                    g::textOut(p, x + 2, y + 1, tipText_, fore, true, tipBackground);
                }
            }
        }
    }
    // 16: the memory image to the device.
    if (doubleBuffered_) {
        // The memory painter must be ended before its image can be drawn. A partial paint copies
        // only the part of V that lies inside the image, at the same position.
        memory.end();
        const QRect copy = partial ? V.intersected(buffer_.rect()) : buffer_.rect();
        target.drawImage(copy.topLeft(), buffer_, copy);
    }
}

}  // namespace wellmap
