/*
 * Draws one data series against sample index, with a labelled grid, optional fill and point marks,
 * and a crosshair cursor the user drags with the left mouse button. plot() stores the data,
 * autoscales the axes whose autoScale is set and schedules a repaint; paintEvent and outside
 * callers both go through render(), which paints into any QPainter, so a test can draw into an
 * image. render maps data into plotArea() with the x_ and y_ axes and switches to one min/max
 * column per pixel once the visible samples exceed twice the area's width. Mouse press, move and
 * release feed dragTo, which turns a pixel into an x on the axis, looks up the nearest sample and
 * reports both through onCursor. formatAxisValue makes label text from a small format language
 * that the controls use as well.
 */
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace fieldcheck {

namespace {

// Numbers as text without regard to the locale (Qt programs run with the
// user's locale set, which would give printf a decimal comma).
std::string chars(double v, std::chars_format f, int precision) {
    char buf[64];
    // to_chars fails on a too-small buffer; the label then shows "?".
    auto r = std::to_chars(buf, buf + sizeof buf, v, f, precision);
    if (r.ec != std::errc())
        return "?";
    return std::string(buf, r.ptr);
}

// decimals digits after the point and a capital E: 1500 with 1 decimal gives "1.5E+03".
std::string scientific(double v, int decimals) {
    std::string s = chars(v, std::chars_format::scientific, decimals);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

std::string engineering(double v) {
    // Zero and non-finite values have no logarithm to pick a prefix from, so they print plainly, 0
    // as "0".
    if (v == 0.0 || !std::isfinite(v))
        return chars(v, std::chars_format::general, 4);
    static const char* const prefixes[] = {"p", "n", "u", "m", "", "k", "M", "G"};
    // e3 is the power of 1000 at or below |v|: for 0.0002, log10 is -3.7, divided by 3 is -1.23,
    // floored to -2, giving prefix u and mantissa 200.
    int e3 = static_cast<int>(std::floor(std::log10(std::fabs(v)) / 3.0));
    // Keeps the index into prefixes within p..G.
    e3 = std::clamp(e3, -4, 3);
    double m = v / std::pow(1000.0, e3);
    // 999.96 shown with four digits is 1000: the next prefix then.
    if (std::fabs(std::stod(chars(m, std::chars_format::general, 4))) >= 1000.0 && e3 < 3) {
        ++e3;
        m = v / std::pow(1000.0, e3);
    }
    // Four significant digits: a mantissa of 25 stays "25", 1.5 stays "1.5".
    return chars(m, std::chars_format::general, 4) + prefixes[e3 + 4];
}

// Counts the 0 or # placeholders right after the first point: "0.000" gives 3, ".0E" gives 1, "0"
// gives 0.
int decimalsAfterPoint(const std::string& pattern) {
    auto dot = pattern.find('.');
    if (dot == std::string::npos)
        return 0;
    int n = 0;
    for (std::size_t i = dot + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i)
        ++n;
    return n;
}

}  // namespace

// An optional leading * with a number scales the value; text in double quotes is appended as it
// stands; all other characters form the pattern, in which k selects engineering prefixes, E or e
// scientific, anything else fixed with decimalsAfterPoint digits, and an empty pattern four
// significant digits.
std::string formatAxisValue(double value, const std::string& format) {
    std::size_t pos = 0;
    double factor = 1.0;
    if (!format.empty() && format[0] == '*') {
        pos = 1;
        std::size_t end = pos;
        while (end < format.size() && (std::isdigit(static_cast<unsigned char>(format[end])) ||
                                       format[end] == '.' || format[end] == '-' || format[end] == '+'))
            ++end;
        double f = 1.0;
        // A factor that does not parse leaves 1.0, yet its characters are still skipped.
        auto r = std::from_chars(format.data() + pos, format.data() + end, f);
        if (r.ec == std::errc())
            factor = f;
        pos = end;
    }
    std::string pattern;
    std::string literal;
    while (pos < format.size()) {
        char c = format[pos++];
        // An unclosed quote takes the rest of the format as literal text.
        if (c == '"') {
            while (pos < format.size() && format[pos] != '"')
                literal += format[pos++];
            if (pos < format.size())
                ++pos;
        } else {
            pattern += c;
        }
    }
    const double v = value * factor;
    std::string text;
    // The checks run in this order, so a pattern holding both k and E gets engineering prefixes.
    if (pattern.find('k') != std::string::npos)
        text = engineering(v);
    else if (pattern.find('E') != std::string::npos || pattern.find('e') != std::string::npos)
        text = scientific(v, decimalsAfterPoint(pattern));
    else if (!pattern.empty())
        text = chars(v, std::chars_format::fixed, decimalsAfterPoint(pattern));
    else
        text = chars(v, std::chars_format::general, 4);
    // Only a text with no digit 1..9 loses its minus: -0.0001 at two decimals becomes "0.00",
    // while "-2.0E+00" keeps it.
    if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);  // no "-0.00"
    return text + literal;
}

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
    // Integer labels for the sample index axis until a caller sets another format.
    x_.format = std::string(1, '0');
    setMinimumSize(240, 160);
    // render fills the whole widget each time, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotWidget::setXRange(double min, double max) {
    x_.min = min;
    x_.max = max;
    // A fixed x range stays put across later plot() calls; setYRange leaves y's autoScale as it
    // is.
    x_.autoScale = false;
}

void PlotWidget::setYRange(double min, double max) {
    y_.min = min;
    y_.max = max;
}

void PlotWidget::rescaleX() {
    // Empty data keeps the old range, and size - 1 below cannot wrap.
    if (data_.empty())
        return;
    x_.min = 0.0;
    // At least 0..1, so a single sample still gets a non-zero span; 100000 samples give 0..99999.
    x_.max = std::max(1.0, static_cast<double>(data_.size() - 1));
}

void PlotWidget::rescaleY() {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : data_) {
        if (!std::isfinite(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With no finite value lo stays infinite above hi, and the old range stays.
    if (!(lo <= hi))
        return;
    if (lo == hi) {
        // A flat series gets 10% of its level on each side, or 1 at zero: all 5 gives 4.5..5.5.
        double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    } else {
        // Otherwise 5% of the span on each side: 0..1 becomes -0.05..1.05.
        double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    y_.min = lo;
    y_.max = hi;
}

void PlotWidget::setGraphColour(const QColor& c) {
    graph_ = c;
}

void PlotWidget::plot(const float* data, int count) {
    // A negative count is taken as no data; the floats are widened into the double store.
    data_.assign(data, data + std::max(count, 0));
    if (y_.autoScale)
        rescaleY();
    if (x_.autoScale)
        rescaleX();
    // update() schedules a repaint for the event loop rather than drawing now.
    update();
}

void PlotWidget::plot(const std::vector<double>& data) {
    data_ = data;
    if (y_.autoScale)
        rescaleY();
    if (x_.autoScale)
        rescaleX();
    update();
}

void PlotWidget::clearData() {
    data_.clear();
    update();
}

void PlotWidget::setCaption(const std::string& text) {
    caption_ = text;
    update();
}

void PlotWidget::moveCursor(double x, double y) {
    cx_ = x;
    // Neither this nor the repaint calls onCursor; only dragTo reports.
    cy_ = y;
    update();
}

double PlotWidget::valueAt(double x) const {
    if (!std::isfinite(x))
        return 0.0;
    // Rounds to the nearest sample index, so 48.26 reads sample 48; outside the data it returns 0.
    double k = std::nearbyint(x);
    if (k < 0.0 || k >= static_cast<double>(data_.size()))
        return 0.0;
    return data_[static_cast<std::size_t>(k)];
}

void PlotWidget::redraw() {
    // Paints at once, where update() waits for the event loop.
    repaint();
}

QRect PlotWidget::plotArea(const QRect& area) const {
    // Leaves 62 px on the left for y labels, 20 at the top for the caption, 12 on the right and 22
    // at the bottom for x labels: a 400 by 300 rect gives x 62..387 and y 20..277.
    return area.adjusted(62, 20, -12, -22);
}

void PlotWidget::render(QPainter& p, const QRect& area) const {
    p.save();
    // The fill covers the whole given rect, so earlier contents of the target never show.
    p.fillRect(area, graph_);
    const QRect pa = plotArea(area);
    // Too small an area gets only the background.
    if (pa.width() < 4 || pa.height() < 4) {
        p.restore();
        return;
    }
    const double xspan = x_.max - x_.min;
    const double yspan = y_.max - y_.min;
    auto px = [&](double x) {
        // Data x maps linearly from x_.min at the left edge to x_.max at the right; a zero span
        // puts everything at the centre.
        return pa.left() + (xspan != 0.0 ? (x - x_.min) / xspan : 0.5) * pa.width();
    };
    auto py = [&](double y) {
        // Screen y grows downward, so larger values lie further up from the bottom edge.
        return pa.bottom() - (yspan != 0.0 ? (y - y_.min) / yspan : 0.5) * pa.height();
    };

    // Grid, ticks and labels.
    QFont f = font();
    p.setFont(f);
    // darker(118) divides the brightness by 1.18 for the grid lines.
    const QColor grid = graph_.darker(118);
    const QColor ink(32, 32, 32);
    const int xd = std::max(1, x_.majorDivisions);
    const int yd = std::max(1, y_.majorDivisions);
    for (int i = 0; i <= xd; ++i) {
        double x = x_.min + xspan * i / xd;
        double X = px(x);
        p.setPen(grid);
        p.drawLine(QPointF(X, pa.top()), QPointF(X, pa.bottom()));
        p.setPen(ink);
        p.drawLine(QPointF(X, pa.bottom()), QPointF(X, pa.bottom() + 4));
        QString t = QString::fromStdString(formatAxisValue(x, x_.format));
        p.drawText(QRectF(X - 30, pa.bottom() + 4, 60, 16), Qt::AlignHCenter | Qt::AlignTop, t);
        // Minor ticks only between major ones, so none fall past the last major tick.
        if (x_.minorDivisions > 1 && i < xd) {
            for (int m = 1; m < x_.minorDivisions; ++m) {
                double xm = px(x + xspan / xd * m / x_.minorDivisions);
                p.drawLine(QPointF(xm, pa.bottom()), QPointF(xm, pa.bottom() + 2));
            }
        }
    }
    for (int i = 0; i <= yd; ++i) {
        double y = y_.min + yspan * i / yd;
        double Y = py(y);
        p.setPen(grid);
        p.drawLine(QPointF(pa.left(), Y), QPointF(pa.right(), Y));
        p.setPen(ink);
        p.drawLine(QPointF(pa.left() - 4, Y), QPointF(pa.left(), Y));
        QString t = QString::fromStdString(formatAxisValue(y, y_.format));
        // Labels sit right-aligned in the left margin, ending 6 px short of the plot area.
        p.drawText(QRectF(area.left() + 1, Y - 8, pa.left() - area.left() - 6, 16),
                   Qt::AlignRight | Qt::AlignVCenter, t);
    }
    p.setPen(ink);
    // The -1 keeps the frame's right and bottom edges inside pa.
    p.drawRect(pa.adjusted(0, 0, -1, -1));
    p.drawText(QRect(pa.left(), area.top() + 2, pa.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(caption_));

    // The data.
    p.setClipRect(pa);
    // Everything drawn from here on is clipped to pa.
    const long n = static_cast<long>(data_.size());
    if (n > 0 && xspan > 0.0) {
        // Only indices inside both the x range and the data are drawn: 0.6..96.5 over 97 samples
        // gives 1..96.
        long i0 = std::max(0L, static_cast<long>(std::ceil(x_.min)));
        long i1 = std::min(n - 1, static_cast<long>(std::floor(x_.max)));
        const long visible = i1 - i0 + 1;
        // Keeps y within 2 px outside the area so far-off values give no huge coordinates; the
        // clip hides the rest.
        auto clampY = [&](double v) { return std::clamp(py(v), pa.top() - 2.0, pa.bottom() + 2.0); };
        // Above two samples per pixel the series is drawn as columns: at 426 px, 100000 samples
        // are far beyond 852.
        if (visible > 2L * pa.width()) {
            // One column per pixel: the smallest and largest value in it.
            const int w = pa.width();
            std::vector<double> lo(static_cast<std::size_t>(w), std::numeric_limits<double>::infinity());
            std::vector<double> hi(static_cast<std::size_t>(w), -std::numeric_limits<double>::infinity());
            const double scale = w / xspan;
            for (long i = i0; i <= i1; ++i) {
                double v = data_[static_cast<std::size_t>(i)];
                if (!std::isfinite(v))
                    continue;
                // The column of sample i comes from its distance to x_.min; the clamp catches the
                // sample that lands exactly on the right edge.
                int c = static_cast<int>((i - x_.min) * scale);
                c = std::clamp(c, 0, w - 1);
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
            QPen pen(line_);
            pen.setWidth(1);
            p.setPen(pen);
            double prevY = std::numeric_limits<double>::quiet_NaN();
            for (int c = 0; c < w; ++c) {
                // Columns that got no finite sample are skipped.
                if (!(lo[c] <= hi[c]))
                    continue;
                double X = pa.left() + c + 0.5;
                double ya = clampY(hi[c]);
                double yb = clampY(lo[c]);
                if (fillOn_)
                    p.fillRect(QRectF(X - 0.5, ya, 1.0, pa.bottom() - ya), fill_);
                if (std::isfinite(prevY)) {
                    // Stretching each column to the midpoint of the one before joins neighbouring
                    // columns, so steps such as a square wave's edges stay connected.
                    ya = std::min(ya, prevY);
                    yb = std::max(yb, prevY);
                }
                p.drawLine(QPointF(X, ya), QPointF(X, yb));
                // prevY is kept across skipped columns, so the next drawn column joins the last
                // drawn one.
                prevY = clampY((lo[c] + hi[c]) / 2);
            }
        } else if (visible > 0) {
            QPolygonF line;
            line.reserve(static_cast<int>(visible));
            for (long i = i0; i <= i1; ++i) {
                double v = data_[static_cast<std::size_t>(i)];
                if (std::isfinite(v))
                    line << QPointF(px(static_cast<double>(i)), clampY(v));
            }
            if (fillOn_ && !line.isEmpty()) {
                QPolygonF area2 = line;
                // Closes the fill polygon straight down at the last and first points.
                area2 << QPointF(line.last().x(), pa.bottom()) << QPointF(line.first().x(), pa.bottom());
                p.setPen(Qt::NoPen);
                p.setBrush(fill_);
                p.drawPolygon(area2);
                p.setBrush(Qt::NoBrush);
            }
            // Antialiasing only for fewer than 4000 visible samples.
            p.setRenderHint(QPainter::Antialiasing, visible < 4000);
            QPen pen(line_);
            pen.setWidthF(1.5);
            p.setPen(pen);
            p.drawPolyline(line);
            p.setRenderHint(QPainter::Antialiasing, false);
            // Point squares only when each sample has at least 3 pixels of width: 11 samples in
            // 326 px qualify.
            if (points_ && visible <= pa.width() / 3) {
                p.setPen(Qt::NoPen);
                p.setBrush(point_);
                for (const QPointF& pt : line)
                    p.drawRect(QRectF(pt.x() - 2, pt.y() - 2, 4, 4));
                p.setBrush(Qt::NoBrush);
            }
        }
    }

    // The cursor: a cross through (x, y).
    if (std::isfinite(cx_) && cx_ >= x_.min && cx_ <= x_.max) {
        // The cross shows only while the cursor x lies in the x range; the horizontal line also
        // needs cy_ within the y range.
        QPen pen(QColor(255, 255, 0));
        pen.setWidth(1);
        p.setPen(pen);
        double X = px(cx_);
        p.drawLine(QPointF(X, pa.top()), QPointF(X, pa.bottom()));
        if (std::isfinite(cy_) && cy_ >= y_.min && cy_ <= y_.max) {
            double Y = py(cy_);
            p.drawLine(QPointF(pa.left(), Y), QPointF(pa.right(), Y));
        }
        p.setPen(QColor(0, 0, 0));
        // A small square at the top marks the cursor column.
        p.drawRect(QRectF(X - 3, pa.top(), 6, 6));
    }
    p.restore();
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    render(p, rect());
}

void PlotWidget::dragTo(int pxl) {
    const QRect pa = plotArea(rect());
    if (pa.width() <= 0)
        return;
    // The fraction is clamped to 0..1, so a drag past an edge holds the cursor at x_.min or
    // x_.max, e.g. 96.5.
    double frac = std::clamp((pxl - pa.left()) / static_cast<double>(pa.width()), 0.0, 1.0);
    double x = x_.min + frac * (x_.max - x_.min);
    // The reported y is the nearest sample's value, or 0 outside the data.
    double y = valueAt(x);
    moveCursor(x, y);
    if (onCursor)
        onCursor(x, y);
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the plot area starts a drag; anything else goes to QWidget.
    if (event->button() != Qt::LeftButton || !plotArea(rect()).contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragTo(event->position().toPoint().x());
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only between a drag's press and release, whatever buttons the event reports.
    if (dragging_)
        dragTo(event->position().toPoint().x());
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The release reports once more at its position before ending the drag; a release of another
    // button leaves the drag running.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragTo(event->position().toPoint().x());
        dragging_ = false;
    }
}

}  // namespace fieldcheck
