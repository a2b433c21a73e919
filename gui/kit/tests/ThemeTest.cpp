#include "gui/kit/Theme.h"
#include "gui/kit/ThemedButton.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/ThemedTabCtrl.h"

#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>

using kvui::testing::countColour;
using kvui::testing::findColour;
using kvui::testing::grabPng;

namespace {

// The two colours of each background fixture.
const QColor kGifA(0, 160, 0), kGifB(160, 0, 160);
const QColor kPngA(200, 200, 0), kPngB(0, 0, 200);
const QColor kHost(30, 60, 250);
const QColor kGrey(128, 128, 128);

// A 2 x 2 GIF of the colours kGifA and kGifB as a checker (A B / B A): a
// two-entry global colour table, LZW with minimum code size 2 (3-bit codes:
// clear 4, end 5), each pixel sent after a clear: 4 0 4 1 4 1 4 0 5, packed
// from the low bit up into 04 C3 10 05.
std::string gifFixture() {
    return kvtest::hexBytes(
        "\"GIF89a\" 02 00 02 00 80 00 00"  // screen 2 x 2, global table of 2 colours
        " 00 A0 00  A0 00 A0"               // colours 0 and 1
        " 2C 00 00 00 00 02 00 02 00 00"    // image at 0,0, 2 x 2, no local table
        " 02 04 04 C3 10 05 00"             // code size 2, one block of 4 bytes, end of blocks
        " 3B");
}

void writePng(const std::string& path) {
    QImage png(2, 2, QImage::Format_RGB32);
    png.setPixel(0, 0, kPngA.rgb());
    png.setPixel(1, 1, kPngA.rgb());
    png.setPixel(1, 0, kPngB.rgb());
    png.setPixel(0, 1, kPngB.rgb());
    ASSERT_TRUE(png.save(QString::fromStdString(path), "PNG"));
}

// Pixels of either colour (a group box's frame darkens its inside a little).
int tilePixels(const QImage& img, const QRect& area, const QColor& a = kPngA, const QColor& b = kPngB) {
    return countColour(img, a, 3, area) + countColour(img, b, 3, area);
}

// A view of a plain colour of its own painting (its palette, which its
// children inherit, stays the default one).
class Host : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kHost); }
};

}  // namespace

class ThemeTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        savedFlag_ = ThemeFlag();
        ResetThemeResources();
        setenv("KV_APP_DIR", dir().c_str(), 1);
        writePng(file("bkgd.png"));
    }
    void TearDown() override {
        ThemeFlag() = savedFlag_;
        ResetThemeResources();
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }

private:
    int savedFlag_ = 0;
};

TEST_F(ThemeTest, CaptionsAndOwnerDrawnButtonsThemeOffAndOn) {
    enum Kind { Label, Group, Check, Radio, Push };
    struct Case {
        Kind kind;
        const char* caption;
        const char* off;      // the caption with the theme off
        const char* on;       // ... and on
        bool headingFont;     // on: in the theme font
        bool ownerDrawn;      // on: converted to owner drawing
    };
    const Case cases[] = {
        {Label, "!Plate Reads", "Plate Reads:", "Plate Reads", true, false},
        {Group, "!Instrument", "Instrument", "Instrument", true, false},
        {Check, "!Auto Gain", "Auto Gain:", "Auto Gain", true, false},
        {Label, "Gain", "Gain", "Gain", false, false},
        {Label, "Gain!", "Gain!", "Gain!", false, false},
        {Push, "OK", "OK", "OK", false, true},
        {Push, "", "", "", false, false},           // no caption: not converted
        {Check, "Use Gain", "Use Gain", "Use Gain", false, false},
        {Radio, "Plate", "Plate", "Plate", false, false},
    };
    for (int on : {0, 1}) {
        SCOPED_TRACE(on ? "theme on" : "theme off");
        ThemeFlag() = on;
        ResetThemeResources();
        ThemedPopupDialog d(300, nullptr);
        int id = 1000;
        for (const Case& c : cases) {
            QWidget* w = nullptr;
            const QString caption = QString::fromLatin1(c.caption);
            switch (c.kind) {
            case Label: w = new QLabel(caption, &d); break;
            case Group: w = new QGroupBox(caption, &d); break;
            case Check: w = new QCheckBox(caption, &d); break;
            case Radio: w = new QRadioButton(caption, &d); break;
            case Push: w = new QPushButton(caption, &d); break;
            }
            kvui::setControlId(w, id++);
        }
        ASSERT_TRUE(d.InitDialog());
        id = 1000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.caption);
            QWidget* w = d.control(id++);
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
            else text = static_cast<QAbstractButton*>(w)->text();
            EXPECT_EQ(text.toStdString(), on ? c.on : c.off);
            const bool heading = on && c.headingFont;
            EXPECT_EQ(w->font().families().value(0) == "Verdana", heading);
            if (heading) {
                EXPECT_EQ(w->font().weight(), d.font().weight() + 200);
                EXPECT_EQ(QFontInfo(w->font()).family(), "DejaVu Sans");  // Verdana is not installed
                EXPECT_TRUE(QFontInfo(w->font()).bold());
            }
            EXPECT_EQ(w->property("THEMED").toInt() == 1, on && c.ownerDrawn);
        }
    }
}

TEST_F(ThemeTest, ThemeChildrenOnlyTurnsCaptions) {
    ThemeFlag() = 1;
    QWidget page;
    auto* label = new QLabel("!Dye", &page);
    auto* button = new QPushButton("Next", &page);
    ThemedDialog::ThemeChildren(&page);
    EXPECT_EQ(label->text(), "Dye");
    EXPECT_EQ(label->font().families().value(0), "Verdana");
    EXPECT_FALSE(button->property("THEMED").isValid());
}

// The colours of a dialog and its static controls, by theme kind: the
// dialog sits on a host of a plain colour, so a transparent one shows it.
TEST_F(ThemeTest, ControlColoursByKind) {
    struct Case {
        int theme, kind;
        bool backgroundTiled, hostShows, labelTiled, groupTiled, sliderGrey;
    };
    const Case cases[] = {
        {1, 1, true, false, true, true, true},
        {1, 2, false, true, false, true, true},
        {1, 0, false, false, false, false, false},
        {0, 1, false, false, false, false, false},
        {0, 2, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "theme " << c.theme << " kind " << c.kind);
        ThemeFlag() = c.theme;
        Host host;
        host.resize(300, 200);
        ThemedDialog d(&host, c.kind);
        d.setGeometry(0, 0, 300, 200);
        auto* label = new QLabel("Gain", &d);
        label->setGeometry(10, 10, 120, 24);
        auto* group = new QGroupBox("Group", &d);
        group->setGeometry(10, 40, 120, 60);
        auto* slider = new QSlider(Qt::Horizontal, &d);
        slider->setGeometry(10, 110, 120, 24);
        d.InitDialog();
        QImage img;
        const std::string name = "theme" + std::to_string(c.theme) + "-kind" + std::to_string(c.kind);
        if (c.kind == 0) {
            d.resize(300, 200);
            grabPng(&d, name, &img);
        } else {
            grabPng(&host, name, &img);
        }
        ASSERT_FALSE(img.isNull());
        const QRect background(160, 20, 120, 160);
        const QRect labelArea = label->geometry();
        const QRect groupInside(30, 70, 80, 20);
        const QRect sliderArea = slider->geometry();
        EXPECT_EQ(tilePixels(img, background) == background.width() * background.height(), c.backgroundTiled);
        EXPECT_EQ(countColour(img, kHost, 0, background) == background.width() * background.height(), c.hostShows);
        // The caption covers part of the label; the rest is its background.
        EXPECT_EQ(tilePixels(img, labelArea) > labelArea.width() * labelArea.height() / 2, c.labelTiled);
        if (c.kind == 2 && c.theme) {
            EXPECT_GT(countColour(img, kHost, 0, labelArea), labelArea.width() * labelArea.height() / 2);
        }
        EXPECT_EQ(tilePixels(img, groupInside) == groupInside.width() * groupInside.height(), c.groupTiled);
        EXPECT_EQ(countColour(img, kGrey, 0, sliderArea) > sliderArea.width() * sliderArea.height() / 3, c.sliderGrey);
        if (!c.theme || c.kind == 0) {
            EXPECT_EQ(tilePixels(img, img.rect()), 0);
        }
    }
}

TEST_F(ThemeTest, ThemedButtonGradientAndOutline) {
    ThemeFlag() = 1;
    ThemedPopupDialog d(300, nullptr);
    d.resize(200, 120);
    auto* ok = kvui::withControlId(new QPushButton("OK", &d), 1);
    ok->setGeometry(10, 10, 120, 30);
    auto* other = kvui::withControlId(new QPushButton("Cancel", &d), 2);
    other->setGeometry(10, 60, 120, 30);
    auto* own = new ThemedButton("Apply", &d);
    own->setGeometry(140, 10, 50, 30);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return d.isActiveWindow(); }));
    other->setFocus();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(ok->property("THEMED").toInt(), 1);
    EXPECT_FALSE(own->property("THEMED").isValid());  // it draws itself
    EXPECT_TRUE(own->ownerDrawn());

    // Item rectangle 120 x 30: the work rows 1..28, split at row 15; the
    // caption is far from column 5.
    struct Case {
        QPushButton* button;
        const char* name;
        QColor top, split;
    };
    const Case cases[] = {
        {ok, "plain", QColor(223, 223, 223), QColor(159, 159, 159)},
        {other, "focused", QColor(179, 202, 227), QColor(128, 167, 210)},
        {own, "own", QColor(223, 223, 223), QColor(159, 159, 159)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img;
        grabPng(c.button, c.name, &img);
        ASSERT_EQ(img.size(), c.button->size());
        EXPECT_EQ(QColor(img.pixel(5, 1)), c.top);
        EXPECT_EQ(QColor(img.pixel(5, 15)), c.split);
        // The bottom half runs back to the top colour.
        EXPECT_TRUE(kvui::testing::colourMatches(img.pixel(5, 28), c.top, 8));
        // Black outline, black caption in the middle.
        EXPECT_EQ(QColor(img.pixel(5, 0)), QColor(Qt::black));
        EXPECT_EQ(QColor(img.pixel(0, 15)), QColor(Qt::black));
        EXPECT_EQ(QColor(img.pixel(img.width() - 1, 15)), QColor(Qt::black));
        EXPECT_GT(countColour(img, Qt::black, 40, QRect(img.width() / 2 - 12, 8, 24, 14)), 5);
    }
}

TEST_F(ThemeTest, TallTabsDrawTheirCaptionsRotated) {
    ThemeFlag() = 1;
    struct Case {
        QTabWidget::TabPosition position;
        bool tall;
    };
    for (const Case& c : {Case{QTabWidget::North, false}, Case{QTabWidget::West, true}}) {
        SCOPED_TRACE(c.tall ? "west" : "north");
        ThemedPopupDialog d(300, nullptr);
        d.resize(300, 200);
        auto* tabs = new ThemedTabCtrl(&d);
        tabs->setGeometry(0, 0, 300, 200);
        tabs->setTabPosition(c.position);
        tabs->addTab(new QWidget, "Graph");
        tabs->addTab(new QWidget, "Quantitation");
        d.show();
        EXPECT_TRUE(tabs->ownerDrawn());
        EXPECT_EQ(tabs->tabBar()->focusPolicy(), Qt::NoFocus);
        QImage img;
        grabPng(tabs->tabBar(), c.tall ? "west" : "north", &img);
        const QRect tab = tabs->tabBar()->tabRect(1);
        ASSERT_EQ(tab.height() > tab.width(), c.tall);
        const QRect text = findColour(img, Qt::black, 60, tab);
        ASSERT_FALSE(text.isNull());
        EXPECT_EQ(text.height() > text.width(), c.tall) << text.width() << " x " << text.height();
        // The tab is filled with the background picture.
        EXPECT_GT(tilePixels(img, tab), tab.width() * tab.height() / 2);
    }
}

TEST_F(ThemeTest, BackgroundPictureOrder) {
    // Both a ".gif" and a ".png" picture: the ".gif" one.
    kvtest::writeFile(file("bkgd.gif"), gifFixture());
    const QImage gif = LoadThemeBackground(dir());
    ASSERT_EQ(gif.size(), QSize(2, 2));
    EXPECT_EQ(QColor(gif.pixel(0, 0)), kGifA);
    EXPECT_EQ(QColor(gif.pixel(1, 0)), kGifB);
    EXPECT_EQ(QColor(gif.pixel(0, 1)), kGifB);
    EXPECT_EQ(QColor(gif.pixel(1, 1)), kGifA);

    // A kind 1 dialog tiles it.
    ThemeFlag() = 1;
    ThemedDialog d(nullptr, ThemedDialog::kBackground);
    d.resize(40, 30);
    d.InitDialog();
    QImage img;
    grabPng(&d, "gif", &img);
    EXPECT_EQ(tilePixels(img, img.rect(), kGifA, kGifB), 40 * 30);
    EXPECT_EQ(img.pixel(0, 0), img.pixel(2, 0));  // a 2-pixel period
    EXPECT_NE(img.pixel(0, 0), img.pixel(1, 0));

    // The first picture found is the one: a ".jpg" that does not load gives
    // the built-in tile, not the ".gif".
    kvtest::writeFile(file("bkgd.jpg"), "not a picture");
    EXPECT_EQ(LoadThemeBackground(dir()), ThemeTile());
    // No picture at all: the tile.
    kvtest::TempDir empty;
    EXPECT_EQ(LoadThemeBackground(empty.path()), ThemeTile());
}

namespace {

// A caption drawn by DrawThemedText on white, in the widget's font.
QImage themedText(QWidget* window, const QSize& size, const QString& text, bool disabled, bool multiline) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    DrawThemedText(window, p, QRect(QPoint(0, 0), size), &text, disabled, multiline);
    p.end();
    return img;
}

int inkBands(const QImage& img) {
    int bands = 0;
    bool inside = false;
    for (int y = 0; y < img.height(); ++y) {
        const bool ink = countColour(img, Qt::white, 0, QRect(0, y, img.width(), 1)) < img.width();
        if (ink && !inside) ++bands;
        inside = ink;
    }
    return bands;
}

}  // namespace

TEST_F(ThemeTest, ThemedTextCaptions) {
    QWidget w;
    // "&" and unprintable characters are left out.
    EXPECT_EQ(themedText(&w, QSize(120, 24), "&Sa\tve", false, false), themedText(&w, QSize(120, 24), "Save", false, false));
    // Centred across and down.
    const QImage save = themedText(&w, QSize(120, 24), "Save", false, false);
    const QRect ink = findColour(save, Qt::black, 100);
    ASSERT_FALSE(ink.isNull());
    EXPECT_NEAR(ink.center().x(), 60, 2);
    EXPECT_NEAR(ink.center().y(), 12, 3);
    // Disabled: grey (127, 127, 127): its darkest pixels are that grey,
    // smoothed edges lighter.
    const QImage grey = themedText(&w, QSize(120, 24), "Save", true, false);
    int darkest = 255;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) darkest = std::min(darkest, qGray(grey.pixel(x, y)));
    EXPECT_NEAR(darkest, 127, 12);
    // Multi-line: word-wrapped into two lines at most; no rotation in a
    // narrow rectangle.
    const QImage wrapped = themedText(&w, QSize(60, 80), "Calibrate the dyes of the plate now", false, true);
    EXPECT_EQ(inkBands(wrapped), 2);
    const QRect wrappedInk = findColour(wrapped, Qt::black, 100);
    EXPECT_GT(wrappedInk.width(), wrappedInk.height() / 3);
    // Nothing for an empty caption.
    EXPECT_EQ(countColour(themedText(&w, QSize(40, 20), "&", false, false), Qt::white), 40 * 20);
}
