/*
 * Tests that paint the fixture's control into an image with `paint` and check the colours at
 * points worked out from its layout, mostly well centres from `centre` offset by a rounded well
 * radius. Each test sets a few properties, repaints, and compares single pixels with `px` or
 * counts matching pixels inside a rectangle with `countColour`. `savePng` only keeps a picture of
 * each result. The printing test renders into its own 600 dpi image through a painter handle, and
 * the last test also checks a grab of the widget itself.
 */
#include "WellmapFixture.h"

#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"

#include <cmath>

using namespace wmtest;
using kvui::testing::countColour;
using kvui::testing::savePng;

namespace {

QColor px(const QImage& img, QPoint p) { return QColor(img.pixel(p)); }

// The point at `clock` o'clock, `frac` of the radius out from the centre.
QPoint atClock(QPoint c, double clock, double dist) {
    // The angle runs clockwise from twelve, and y is subtracted because image rows grow downward;
    // for example, clock 3 gives a = π/2 and the point (cx + dist, cy).
    double a = clock / 12.0 * 2 * M_PI;
    return QPoint(c.x() + int(std::lround(dist * std::sin(a))), c.y() - int(std::lround(dist * std::cos(a))));
}

QRect wellRect(const CWellmapCtrl& c, int w) { return c.cellRects().get(wellmap::CellRects::Well, w).q(); }

// Colour values here put red in the low byte, as the 0x0000FF for red in the pie test shows, so
// 0x00FFAAAA is red 170, green 170, blue 255.
const QColor kBack(170, 170, 255);  // 0x00FFAAAA

}  // namespace

TEST_F(WellmapTest, PieSectionsRunClockwiseFromTwelve) {
    ctl->SetNumSingleWellSections(0, 3);
    ctl->SetWellSectionColor(0, 0, 0x0000FF);  // red
    ctl->SetWellSectionColor(0, 1, 0x00FF00);  // green
    ctl->SetWellSectionColor(0, 2, 0xFF0000);  // blue
    // With three sections each spans four clock hours: red from 12 to 4, green from 4 to 8 and
    // blue from 8 to 12, so the 3.5 and 4.5 probes sit on either side of the first boundary.
    QImage img = paint(*ctl);
    savePng(img);
    QPoint c = centre(*ctl, 0, 0);
    double d = ctl->layout().wellRadius * 0.6;
    EXPECT_EQ(px(img, atClock(c, 2, d)), QColor(Qt::red));
    EXPECT_EQ(px(img, atClock(c, 6, d)), QColor(Qt::green));
    EXPECT_EQ(px(img, atClock(c, 10, d)), QColor(Qt::blue));
    EXPECT_EQ(px(img, atClock(c, 3.5, d)), QColor(Qt::red));
    EXPECT_EQ(px(img, atClock(c, 4.5, d)), QColor(Qt::green));
}

TEST_F(WellmapTest, PaintedCornersBorderAndBackground) {
    ctl->setPaintCorners(1, true);
    ctl->SetWellCornerColor(1, 0x0000FF);
    QImage img = paint(*ctl);
    savePng(img);
    // The diagonal offsets (±r, ±r) lie outside the circle but inside the cell, so they show the
    // corner paint of well 1 and the background around well 2.
    int r = wellmap::roundHalfAway(ctl->layout().wellRadius);
    QPoint c1 = centre(*ctl, 0, 1), c2 = centre(*ctl, 0, 2);
    for (QPoint d : {QPoint(-r, -r), QPoint(r, -r), QPoint(-r, r), QPoint(r, r)}) {
        EXPECT_EQ(px(img, c1 + d), QColor(Qt::red));
        EXPECT_EQ(px(img, c2 + d), kBack);
    }
    // The body of a well with corners has no outline; the next well has one.
    QRect body1(c1.x() - r, c1.y() - r, 2 * r + 1, 2 * r + 1), body2(c2.x() - r, c2.y() - r, 2 * r + 1, 2 * r + 1);
    EXPECT_EQ(countColour(img, Qt::black, 0, body1), 0);
    // A square of side 2r + 1 around an outlined circle holds well over 4r outline pixels, so this
    // count tells an outline from none.
    EXPECT_GT(countColour(img, Qt::black, 0, body2), 4 * r);
    EXPECT_EQ(px(img, c1), QColor(Qt::white));
    // The shaded border: darkest outside (60, 60, 60), (156, 156, 231) at k = 7.
    EXPECT_EQ(px(img, QPoint(0, 150)), QColor(60, 60, 60));
    EXPECT_EQ(px(img, QPoint(200, 299)), QColor(60, 60, 60));
    EXPECT_EQ(px(img, QPoint(7, 150)), QColor(156, 156, 231));
    EXPECT_EQ(px(img, QPoint(392, 150)), QColor(156, 156, 231));  // right edge exclusive: 399 - 7
    EXPECT_EQ(px(img, QPoint(8, 150)), kBack);
    // Without the border the edge is the fore-colour frame.
    ctl->setDrawBorder(false);
    img = paint(*ctl);
    // With no shaded border the edge is a single pixel of fore colour, and x = 1 is already
    // background.
    EXPECT_EQ(px(img, QPoint(0, 150)), QColor(Qt::black));
    EXPECT_EQ(px(img, QPoint(1, 150)), kBack);
}

TEST_F(WellmapTest, TemperatureTabsHaveTheirBevelGreys) {
    ctl->ShowColumnTemperatures = true;
    ctl->ShowRowTemperatures = true;
    ctl->setColumnTemperature(0, 95.0);
    ctl->resize(520, 400);
    QImage img = paint(*ctl);
    savePng(img);
    // Each listed grey has to appear somewhere in the tabs.
    for (int g : {96, 123, 149, 176, 202, 229}) EXPECT_GT(countColour(img, QColor(g, g, g)), 0) << g;
    ctl->setLabelBackColor(0x00000000);
    img = paint(*ctl);
    savePng(img, "black");
    EXPECT_GT(countColour(img, QColor(61, 61, 61)), 0);
    EXPECT_GT(countColour(img, QColor(1, 1, 1)), 0);
}

TEST_F(WellmapTest, HighlightsOnDarkSelectionColoursAreLight) {
    struct {
        uint32_t selection;
        bool light;
    } cases[] = {{0x00640064, true} /* 100, 0, 100 */, {0x00650064, false} /* blue 101 */};
    for (auto& k : cases) {
        SCOPED_TRACE(k.selection);
        // Each case builds a fresh control so that selection and highlight state does not carry
        // over from the one before.
        ctl = std::make_unique<CWellmapCtrl>();
        ctl->resetState();
        ctl->resize(400, 300);
        ctl->setWellSelected(0, 1);
        ctl->SetSelectionColor(0, k.selection);
        ctl->SetWellHighlight(0, -1, true);
        QImage img = paint(*ctl);
        QRect w0 = wellRect(*ctl, 0);
        // The two selection colours differ by one in blue, so the light 0xD2 highlight must appear
        // for the first and not for the second.
        EXPECT_EQ(countColour(img, QColor(0xD2, 0xD2, 0xD2), 0, w0) > 0, k.light);
        EXPECT_GT(countColour(img, kvctl::gdi::color(k.selection), 0, w0), 0);  // the ring
    }
}

TEST_F(WellmapTest, UnselectableWellsAreCrossedOut) {
    ctl->setSelectable(3, false);
    QImage img = paint(*ctl);
    QPoint c = centre(*ctl, 0, 3);
    // Points 4 pixels out on each diagonal lie on the two strokes of the cross, while the same
    // offset in well 4 is white.
    for (QPoint d : {QPoint(-4, -4), QPoint(4, 4), QPoint(4, -4), QPoint(-4, 4)}) EXPECT_EQ(px(img, c + d), QColor(Qt::black));
    EXPECT_EQ(px(img, centre(*ctl, 0, 4) + QPoint(-4, -4)), QColor(Qt::white));
    ctl->CrossOutUnselectables = false;
    img = paint(*ctl);
    for (QPoint d : {QPoint(-4, -4), QPoint(4, 4)}) EXPECT_EQ(px(img, c + d), QColor(Qt::white));
}

TEST_F(WellmapTest, PieSectionHighlightShowsOnlyOnMultiSectionWells) {
    QImage plain = paint(*ctl);
    ctl->setHighlightedPieSection(1);
    // A well with a single section ignores a highlighted pie section, so the whole image is
    // unchanged.
    EXPECT_EQ(paint(*ctl), plain);  // one-section wells: nothing
    ctl->SetNumSingleWellSections(5, 2);
    QImage two = paint(*ctl);
    ctl->setHighlightedPieSection(-1);
    QImage none = paint(*ctl);
    EXPECT_NE(two, none);
    // Only well 5 changed.
    QRect w5 = wellRect(*ctl, 5).adjusted(-3, -3, 3, 3);
    for (int y = 0; y < two.height(); ++y)
        for (int x = 0; x < two.width(); ++x)
            if (!w5.contains(x, y) && two.pixel(x, y) != none.pixel(x, y)) FAIL() << x << "," << y;
}

TEST_F(WellmapTest, DisabledControlPaintsInGreys) {
    ctl->setEnableUI(false);
    QImage img = paint(*ctl);
    savePng(img);
    // (8, 150) is the first pixel inside the border, background in the enabled case, now grey.
    EXPECT_EQ(px(img, QPoint(8, 150)), QColor(0xBE, 0xBE, 0xBE));
    EXPECT_EQ(px(img, QPoint(ctl->layout().gridLeft + 2, ctl->layout().gridTop + 2)), QColor(0xDC, 0xDC, 0xDC));
}

TEST_F(WellmapTest, PrintToAt600DpiUsesFontsOf90And120Pixels) {
    ctl->ShowRowTemperatures = true;
    QImage img(1200, 900, QImage::Format_RGB32);
    // 600 dots per inch is 600 / 0.0254 ≈ 23622.05 dots per metre; adding 0.5 before truncating
    // rounds it to 23622.
    img.setDotsPerMeterX(int(600 / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(600 / 0.0254 + 0.5));
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // The painter is reached through a handle number, so `PrintTo` is called through `invoke`
        // with that number and the target rectangle as longs.
        kvctl::ScopedHandle h(&p, kvctl::kPainterHandle);
        ASSERT_EQ(ctl->invoke("PrintTo", kvctl::InvokeKind::Method,
                              {kvctl::Variant::fromLong(int32_t(h.get())), kvctl::Variant::fromLong(0),
                               kvctl::Variant::fromLong(0), kvctl::Variant::fromLong(1200), kvctl::Variant::fromLong(900)}),
                  kvctl::S_OK);
    }
    EXPECT_EQ(ctl->layout().labelFontHeight, 90);
    EXPECT_EQ(ctl->layout().temperatureFontHeight, 120);
    // The darkest border grey at the left edge shows the border was drawn into the printed image.
    EXPECT_EQ(px(img, QPoint(0, 450)), QColor(60, 60, 60));
    savePng(img);
    // A successful print shows no message box.
    EXPECT_TRUE(fake.ui->questions().empty());
    // A handle that names no painter: the error box, nothing drawn.
    ctl->PrintTo(0x7FFFFFF0u, 0, 0, 100, 100);
    auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, "Error in DrawTo: 0");
}

TEST_F(WellmapTest, PicturesOfPaintedPlates) {
    ctl->resize(640, 440);
    ctl->setRows(16);
    ctl->setColumns(24);
    ctl->SetNumWellSections(2);
    for (int w = 0; w < 384; ++w) {
        ctl->SetWellSectionColor(w, 0, kvctl::gdi::rgb(w % 24 * 10, 120, 200));
        // Section colours vary by column (w % 24 * 10, up to 230) and by row (w / 24 * 15, up to
        // 225), so every channel stays within 0 to 255.
        ctl->SetWellSectionColor(w, 1, kvctl::gdi::rgb(250, w / 24 * 15, 60));
    }
    for (int w = 30; w < 60; w += 3) ctl->setWellSelected(w, 1);
    ctl->SetSelectionColor(33, 0x00FF0000);
    ctl->setSelectable(100, false);
    ctl->setPaintCorners(200, true);
    ctl->SetWellCornerColor(200, 0x000000FF);
    ctl->setHighlightedWell(70);
    QImage img = paint(*ctl);
    savePng(img, "plate384");
    QImage grabbed;
    // The grab goes through the widget's own paint, so its size and border grey confirm that path
    // as well as `paint`.
    kvui::testing::grabPng(ctl.get(), "widget", &grabbed);
    EXPECT_EQ(grabbed.size(), QSize(640, 440));
    EXPECT_GT(countColour(grabbed, QColor(60, 60, 60)), 0);
}
