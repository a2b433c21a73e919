#include "controls/framework/Gdi.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace kvctl::gdi {

QColor color(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

uint32_t colorref(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

QPen pen(int style, int width, uint32_t c) {
    QPen p(color(c));
    p.setWidth(width <= 1 ? 0 : width);  // width 0 (and 1): the one-pixel cosmetic pen
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    switch (style) {
    case PS_DASH: p.setStyle(Qt::DashLine); break;
    case PS_DOT: p.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: p.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: p.setStyle(Qt::DashDotDotLine); break;
    case PS_NULL: p.setStyle(Qt::NoPen); break;
    default: p.setStyle(Qt::SolidLine); break;
    }
    if (width > 1) {
        p.setCapStyle(Qt::RoundCap);
        p.setJoinStyle(Qt::RoundJoin);
    }
    return p;
}

QBrush brush(uint32_t c) { return QBrush(color(c)); }

void begin(QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }

namespace {
// The box of a shape whose right and bottom edges are exclusive: with a
// pen the outline covers l .. r-1; without one the fill covers l .. r-2.
QRect box(int l, int t, int r, int b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    return QRect(l, t, std::max(0, r - l - 1), std::max(0, b - t - 1));
}
double angleOf(double cx, double cy, int x, int y) {
    double a = std::atan2(-(y - cy), x - cx) * 180.0 / M_PI;
    return a < 0 ? a + 360.0 : a;
}
}  // namespace

void rectangle(QPainter& p, int l, int t, int r, int b) {
    QRect q = box(l, t, r, b);
    if (p.pen().style() == Qt::NoPen) {
        p.fillRect(QRect(q.left(), q.top(), q.width(), q.height()), p.brush());
        return;
    }
    p.drawRect(q);
}

void ellipse(QPainter& p, int l, int t, int r, int b) { p.drawEllipse(box(l, t, r, b)); }

void pie(QPainter& p, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    QRect q = box(l, t, r, b);
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
    double a1 = angleOf(cx, cy, x1, y1), a2 = angleOf(cx, cy, x2, y2);
    double span = a2 - a1;
    if (span <= 0) span += 360.0;
    p.drawPie(q, int(std::lround(a1 * 16)), int(std::lround(span * 16)));
}

void polygon(QPainter& p, const QPoint* points, int count) { p.drawPolygon(points, count, Qt::WindingFill); }

void line(QPainter& p, int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return;
    int dx = x2 - x1, dy = y2 - y1;
    if (p.pen().capStyle() == Qt::FlatCap && p.pen().widthF() <= 1.0) {
        // A flat-capped cosmetic line leaves out the end of the larger
        // coordinate along its longer axis (x on a tie): the end point of
        // a line drawn right or down.
        const bool forward = std::abs(dx) >= std::abs(dy) ? dx > 0 : dy > 0;
        if (forward) {
            p.drawLine(QPoint(x1, y1), QPoint(x2, y2));
            return;
        }
        // Drawn left or up, that would be the start point: the whole line
        // is drawn with square caps (its pattern starting at the start
        // point) and its end point clipped away.
        p.save();
        QPen whole = p.pen();
        whole.setCapStyle(Qt::SquareCap);
        p.setPen(whole);
        const QRect around = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                                 .adjusted(-1, -1, 1, 1);
        p.setClipRegion(QRegion(around).subtracted(QRegion(x2, y2, 1, 1)), Qt::IntersectClip);
        p.drawLine(QPoint(x1, y1), QPoint(x2, y2));
        p.restore();
        return;
    }
    // Otherwise step back one pixel along the longer axis.
    int n = std::max(std::abs(dx), std::abs(dy));
    double ex = x2 - double(dx) / n, ey = y2 - double(dy) / n;
    p.drawLine(QPoint(x1, y1), QPoint(int(std::lround(ex)), int(std::lround(ey))));
}

QFont font(const std::string& face, int height, int weight, bool italic) {
    QFont f;
    if (face == "LinePrinter" || face == "Courier" || face == "Courier New") {
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
    } else if (face == "Arial" || face == "MS Sans Serif" || face == "Helvetica") {
        f.setFamily(QStringLiteral("DejaVu Sans"));
        f.setStyleHint(QFont::SansSerif);
    } else {
        f.setFamily(QString::fromStdString(face));
    }
    int px = std::abs(height);
    if (height > 0) px = std::max(1, int(std::lround(height * 0.85)));  // a cell height: leave room for the leading
    f.setPixelSize(std::max(1, px));
    f.setWeight(QFont::Weight(std::clamp(weight <= 0 ? 400 : weight, 100, 900)));
    f.setItalic(italic);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

QSize textExtent(QPainter& p, const std::string& text) {
    QFontMetrics fm(p.font(), p.device());
    return QSize(fm.horizontalAdvance(QString::fromStdString(text)), fm.height());
}

void textOut(QPainter& p, int x, int y, const std::string& text, const QColor& textColor, bool opaque,
             const QColor& background) {
    QString s = QString::fromStdString(text);
    QFontMetrics fm(p.font(), p.device());
    if (opaque) p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), background);
    QPen keep = p.pen();
    p.setPen(textColor);
    p.drawText(QPoint(x, y + fm.ascent()), s);
    p.setPen(keep);
}

}  // namespace kvctl::gdi
