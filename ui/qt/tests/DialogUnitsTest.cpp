#include "ui/qt/DialogUnits.h"

#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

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

TEST_F(DialogFontTest, BaseUnitsComeFromTheDialogFont) {
    const QFont f = kvui::dialogFont();
    EXPECT_EQ(f.pointSize(), 8);
    EXPECT_EQ(f.family(), "DejaVu Sans");
    const QSize base = kvui::dialogBaseUnits(f);
    const QFontMetrics fm(f);
    const int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(base.height(), fm.height());
    // The average of 52 letters, rounded: between the floor and the ceiling.
    EXPECT_GE(base.width() * 52, letters - 26);
    EXPECT_LE(base.width() * 52, letters + 26);
}
