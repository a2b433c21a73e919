// Dialog units: the measure of the old dialog templates. A dialog unit is a
// quarter of the dialog font's average letter width across and an eighth of
// its height down, so a dialog laid out in units keeps its proportions in
// any font. Every dialog that places its controls from template coordinates
// converts them here.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace kvui {

// a x b / c rounded half away from zero (MulDiv).
int mulDiv(int a, int b, int c);

// The dialogs' font: 8 points of the application's face.
QFont dialogFont();

// The dialog base units of a font: the average width of its letters (rounded)
// and its height.
QSize dialogBaseUnits(const QFont& font);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) : base_(dialogBaseUnits(font)) {}
    explicit DialogUnits(QSize base) : base_(base) {}

    QSize base() const { return base_; }
    // A horizontal or vertical length in units as pixels.
    int x(int units) const { return mulDiv(units, base_.width(), 4); }
    int y(int units) const { return mulDiv(units, base_.height(), 8); }
    // A template rectangle as pixels; its edges are converted, so rectangles
    // that meet in units meet in pixels.
    QRect rect(int x, int y, int w, int h) const {
        const int l = this->x(x), t = this->y(y);
        return QRect(l, t, this->x(x + w) - l, this->y(y + h) - t);
    }

private:
    QSize base_;
};

}  // namespace kvui
