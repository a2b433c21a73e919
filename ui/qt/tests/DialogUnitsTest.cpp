#include "ui/qt/DialogUnits.h"

#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>

TEST(DialogUnitsTest, MulDivRoundsHalfAwayFromZero) {
    struct Case { int a, b, c, want; };
    const Case cases[] = {
        {13, 6, 4, 20},    // 19.5
        {106, 13, 8, 172}, // 172.25
        {361, 13, 8, 587}, // 586.625
        {-3, 5, 2, -8},    // -7.5
        {3, 5, -2, -8},    // -7.5
        {-3, 5, -2, 8},    // 7.5
        {7, 1, 0, -1},     // division by zero
    };
    for (const Case& c : cases) EXPECT_EQ(kvui::mulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

TEST(DialogUnitsTest, RectanglesConvertTheirEdges) {
    // Base units 6 x 13: x units of 6/4 pixels, y units of 13/8 pixels.
    const kvui::DialogUnits u(QSize(6, 13));
    EXPECT_EQ(u.rect(13, 106, 360, 255), QRect(20, 172, 540, 415));  // edges 20..560, 172..587
    EXPECT_EQ(u.rect(0, 0, 1, 1), QRect(0, 0, 2, 2));                 // 1.5 and 1.625 round up
    // Two rectangles that meet in units meet in pixels.
    EXPECT_EQ(u.rect(1, 1, 3, 3).right() + 1, u.rect(4, 1, 3, 3).left());
    EXPECT_EQ(u.x(4), 6);
    EXPECT_EQ(u.y(8), 13);
}

class DialogFontTest : public kvui::testing::OffscreenTest {};

// The templates' units are 6 x 13 pixels whatever font a window has; the
// dialog font is DejaVu Sans Condensed of 10 pixels as itself (no face put
// in its place): by the old rule its letters are 6 pixels wide on average,
// as the templates' font's, and its line of 11 pixels fits their 13.
TEST_F(DialogFontTest, TemplateUnitsAndTheDialogFont) {
    EXPECT_EQ(kvui::DialogUnits().base(), QSize(6, 13));
    // The master view's 606 units and the panel's 64: 909 + 96 = 1005 pixels.
    EXPECT_EQ(kvui::DialogUnits().x(606) + kvui::DialogUnits().x(64), 1005);
    const QFont f = kvui::dialogFont();
    const QFontInfo real(f);
    EXPECT_EQ(real.family().toStdString(), "DejaVu Sans Condensed");
    EXPECT_EQ(real.pixelSize(), 10);
    EXPECT_EQ(QRawFont::fromFont(f).familyName().toStdString(), "DejaVu Sans Condensed");
    EXPECT_EQ(kvui::dialogBaseUnits(f), QSize(6, 11));
    // Bold headings come from the condensed face's own bold.
    QFont bold = f;
    bold.setBold(true);
    EXPECT_EQ(QRawFont::fromFont(bold).familyName().toStdString(), "DejaVu Sans Condensed");
    EXPECT_EQ(QRawFont::fromFont(bold).weight(), QFont::Bold);
}
