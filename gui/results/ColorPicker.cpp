/*
 * Draws a grid of colour swatches, four to a row, from a vector of 0x00BBGGRR values, and turns a
 * mouse press on a swatch into a call of onPicked with its index. SetColorCount sizes both the
 * vector and the widget, so colours are set after the count. Presses outside every swatch go on to
 * QWidget as usual.
 */
#include "gui/results/ColorPicker.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kGap = 2;
// The low byte is red: 0x000000FF is red and 0x00FF0000 is blue.
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
}  // namespace

CColorPicker::CColorPicker(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    SetColorCount(0);
}

void CColorPicker::SetColorCount(int n) {
    colours_.resize(size_t(std::max(n, 0)), 0);
    const int count = std::max(int(colours_.size()), 1);
    // There is room for at least one swatch even at zero. Six swatches give 4 columns and 2 rows,
    // a panel of 66 by 34 pixels.
    const int columns = std::min(count, kColumns), rows = (count + kColumns - 1) / kColumns;
    resize(kGap + columns * (kSwatch + kGap), kGap + rows * (kSwatch + kGap));
    update();
}

void CColorPicker::SetColor(int i, uint32_t bgr) {
    if (i < 0 || i >= GetColorCount()) return;
    colours_[size_t(i)] = bgr;
    update();
}

uint32_t CColorPicker::GetColor(int i) const { return i >= 0 && i < GetColorCount() ? colours_[size_t(i)] : 0; }

QRect CColorPicker::swatchRect(int i) const {
    return QRect(kGap + (i % kColumns) * (kSwatch + kGap), kGap + (i / kColumns) * (kSwatch + kGap), kSwatch, kSwatch);
}

int CColorPicker::SwatchAt(const QPoint& p) const {
    for (int i = 0; i < GetColorCount(); ++i)
        if (swatchRect(i).contains(p)) return i;
    return -1;
}

void CColorPicker::Pick(int i) {
    if (i >= 0 && i < GetColorCount() && onPicked) onPicked(i);
}

void CColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int i = 0; i < GetColorCount(); ++i) {
        const QRect r = swatchRect(i);
        p.fillRect(r, colourOf(colours_[size_t(i)]));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void CColorPicker::mousePressEvent(QMouseEvent* event) {
    const int i = SwatchAt(event->position().toPoint());
    if (i >= 0)
        Pick(i);
    else
        QWidget::mousePressEvent(event);
}
