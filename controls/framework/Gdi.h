// Painting with the rules of the drawing calls the controls were written
// against: rectangles and ellipses with exclusive right and bottom edges,
// pies between two radial points drawn anticlockwise, pens of width 0 as
// one-pixel cosmetic pens, the dash styles, lines without their end point,
// COLORREF colours 0x00BBGGRR, and the faces "LinePrinter" (a fixed-pitch
// font) and "Arial" (a sans font). Antialiasing is off.
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <string>

class QPainter;

namespace kvctl::gdi {

enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };

QColor color(uint32_t colorref);
uint32_t colorref(const QColor& c);
constexpr uint32_t rgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
}

QPen pen(int style, int width, uint32_t colorref);
QBrush brush(uint32_t colorref);

// Prepares a painter for these calls (antialiasing off).
void begin(QPainter& p);

void rectangle(QPainter& p, int l, int t, int r, int b);
void ellipse(QPainter& p, int l, int t, int r, int b);
// The pie of the ellipse (l, t, r, b) from the radial point (x1, y1)
// anticlockwise to (x2, y2).
void pie(QPainter& p, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
void polygon(QPainter& p, const QPoint* points, int count);
// A line from (x1, y1) to (x2, y2), the end point excluded.
void line(QPainter& p, int x1, int y1, int x2, int y2);

// A font as CreateFont makes it: a positive height is the cell height in
// pixels, a negative one the character height; weight 100-900;
// escapement in tenths of a degree (kept by the caller for rotation).
QFont font(const std::string& face, int height, int weight, bool italic = false);
// The extent of a text in the painter's font (width, height).
QSize textExtent(QPainter& p, const std::string& text);
// Text with its cell's top-left corner at (x, y); opaque fills the cell
// with `background` first.
void textOut(QPainter& p, int x, int y, const std::string& text, const QColor& textColor,
             bool opaque = false, const QColor& background = QColor());

}  // namespace kvctl::gdi
