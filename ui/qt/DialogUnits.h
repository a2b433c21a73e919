// Dialog units: the measure of the old dialog templates. A dialog unit is a
// quarter of the dialog base unit across and an eighth of it down. The
// templates were drawn at base units of 6 x 13 pixels (the average letter
// width and the height of their 8-point dialog font at 96 dpi); every
// dialog that places its controls from template coordinates converts them
// here at those base units, on every screen, so each window keeps the size
// its template gives it (1.5 x 1.625 pixels per unit).
//
// The dialog font is one packaged face whose letters are as wide on average
// as the templates' font's (6 pixels by the old rule) and whose captions fit
// the templates' controls: DejaVu Sans Condensed of 10 pixels (Debian
// fonts-dejavu-extra; 11 pixels would be as tall as the old font's 13-pixel
// line but cuts a few captions the templates drew to the pixel), hinted
// vertically only, so that its advances are the face's own whatever hinting
// the desktop asks for and a window looks the same on every machine.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace kvui {

// a x b / c rounded half away from zero (MulDiv).
int mulDiv(int a, int b, int c);

// The family and pixel size of the dialog font.
inline constexpr const char* kDialogFontFamily = "DejaVu Sans Condensed";
inline constexpr int kDialogFontPixels = 10;

// The dialogs' font. The first call of each application makes sure the
// family is there as itself: when the font database does not list it, its
// files are loaded from /usr/share/fonts/truetype/dejavu/, so the font
// system cannot answer the family with another face.
QFont dialogFont();

// The base units of the templates: 6 x 13 pixels.
inline constexpr QSize dialogBaseUnits() { return QSize(6, 13); }

// The dialog base units a font gives by the old rule: the average width of
// its letters (rounded) and its height. The dialog font gives 6 x 11.
QSize dialogBaseUnits(const QFont& font);

class DialogUnits {
public:
    // The templates' units.
    DialogUnits() : base_(dialogBaseUnits()) {}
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
