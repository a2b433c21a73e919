// The program's start-up as the application runs it, offscreen: the window
// in both layouts, its temperature scale, separator and plate, as pictures.
#include "tools/slopewise/tests/SlopewiseFixture.h"

#include "tools/slopewise/SlopewiseApp.h"
#include "ui/testing/LayoutWalker.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>

namespace kvsw::test {
namespace {

// The scale between the sliders, worked out by hand from the slider's
// width: the major step is the first of 5, 15, 25 whose labels are more
// than 1.5 widths of "000" apart, the minor step the first of 1, 5, 25
// (below the major) whose ticks are more than 3.5 pixels apart.
struct Scale {
    int top, bottom, x0, W, c, n, d, g;
};

Scale expectedScale(const CSlopewiseDlg& d) {
    const QRect s1 = d.minSlider()->geometry(), s2 = d.maxSlider()->geometry();
    const QFontMetrics fm(d.font());
    Scale s{};
    s.top = s1.bottom() + 1 + 2;
    s.bottom = s2.top() - 2;
    s.x0 = s1.left() + 12;
    s.W = s1.width() - 26;
    const double label = 1.5 * fm.horizontalAdvance(QStringLiteral("000"));
    s.c = s.W / 15.0 > label ? 5 : s.W / 5.0 > label ? 15 : s.W / 3.0 > label ? 25 : 75;
    s.n = 75 / s.c + 1;
    const double spacing = double(s.W) / (s.n - 1);
    s.d = s.c;
    if (s.c > 1 && spacing / s.c > 3.5)
        s.d = 1;
    else if (s.c > 5 && spacing / (s.c / 5) > 3.5)
        s.d = 5;
    else if (s.c > 25 && spacing / (s.c / 25) > 3.5)
        s.d = 25;
    s.g = (s.bottom - s.top - fm.height()) / 2;
    return s;
}

class StartUp : public SlopewiseTest {
protected:
    // Runs the application with `params`; `look` sees the window while it
    // is up (shown), instead of a modal run.
    void run(const std::vector<std::string>& params, const std::function<void(CSlopewiseDlg&)>& look) {
        bool seen = false;
        fake.ui->answerDialog(kvui::DialogRejected, [&](void* p) {
            auto* d = dynamic_cast<CSlopewiseDlg*>(static_cast<QDialog*>(p));
            ASSERT_NE(d, nullptr);
            d->show();
            ASSERT_TRUE(kvui::testing::waitFor([&] { return d->isVisible(); }));
            look(*d);
            d->hide();
            seen = true;
        });
        CSlopewiseApp app;
        EXPECT_FALSE(app.InitInstance(params));
        EXPECT_TRUE(seen);
        const auto q = fake.ui->questions();
        // One modal run, the window's (a copy to the clipboard is recorded too).
        std::vector<std::string> dialogs;
        for (const auto& x : q)
            if (x.kind == kvui::QuestionKind::Dialog) dialogs.push_back(x.title);
        EXPECT_EQ(dialogs, std::vector<std::string>{"slopewise"});
    }

    void checkPicture(CSlopewiseDlg& d, const QImage& img) {
        const Scale s = expectedScale(d);
        ASSERT_GT(s.g, 2);
        const QColor black(0, 0, 0);
        // With the fixture's font the labels are 15 degrees apart, ticks at every degree.
        EXPECT_EQ(s.c, 15);
        EXPECT_EQ(s.d, 1);
        for (int i = 0; i < s.n; ++i) {
            const int x = int(double(i) * s.W / (s.n - 1) + s.x0 + 0.5);
            SCOPED_TRACE(30 + i * s.c);
            EXPECT_EQ(kvui::testing::countColour(img, black, 0, QRect(x, s.top, 1, s.g)), s.g);
            EXPECT_EQ(kvui::testing::countColour(img, black, 0, QRect(x, s.bottom - s.g + 1, 1, s.g)), s.g);
            // Nothing one pixel beside a major tick at its tip.
            EXPECT_FALSE(kvui::testing::colourMatches(img.pixel(x + 1, s.top + s.g - 1), black));
        }
        // One tick at every step, major or minor, on the band's top line.
        EXPECT_EQ(kvui::testing::countColour(img, black, 0, QRect(s.x0 - 1, s.top, s.W + 3, 1)), 75 / s.d + 1);
        // The labels 30 ... 105 between the ticks: dark (smoothed) text in the band's middle.
        EXPECT_GT(kvui::testing::countColour(img, black, 100, QRect(s.x0 - 10, s.top + s.g, s.W + 20, s.bottom - s.top - 2 * s.g)), 50);
        // The separator: its 3-D dark shadow line runs across the window.
        const QColor shadow = d.palette().color(QPalette::Shadow);
        EXPECT_EQ(kvui::testing::countColour(img, shadow, 0, QRect(0, d.separatorY() + 1, d.width(), 1)), d.width());
        // The plate's back colour (170, 170, 255) inside the plate's place.
        const QRect plate = d.plate().widget()->geometry();
        EXPECT_GT(kvui::testing::countColour(img, QColor(170, 170, 255), 0, plate), plate.width() * plate.height() / 10);
    }
};

TEST_F(StartUp, NinetySixWellsWithoutArguments) {
    run({}, [&](CSlopewiseDlg& d) {
        EXPECT_EQ(d.plateMode(), 1);
        EXPECT_EQ(d.minTemp(), 30);
        EXPECT_EQ(d.maxTemp(), 54);
        QImage img;
        EXPECT_FALSE(kvui::testing::grabPng(&d, "", &img).empty());
        kvui::testing::checkLayout(&d, "96 wells");
        checkPicture(d, img);
        // The wells: the left column in the minimum's colour (0, 255, 255),
        // the right-most in the maximum's, (81.6, 173.4, 173.4) rounded.
        const QRect plate = d.plate().widget()->geometry();
        const QRect left(plate.x(), plate.y(), plate.width() / 4, plate.height());
        const QRect right(plate.x() + plate.width() * 3 / 4, plate.y(), plate.width() / 4, plate.height());
        EXPECT_GT(kvui::testing::countColour(img, QColor(0, 255, 255), 0, left), 400);
        EXPECT_EQ(kvui::testing::countColour(img, QColor(0, 255, 255), 0, right), 0);
        EXPECT_GT(kvui::testing::countColour(img, QColor(82, 173, 173), 0, right), 400);
        // Edit > Copy Temps to Clipboard.
        d.commands().action(ID_COPY_TEMPS)->trigger();
        EXPECT_EQ(fake.ui->text(), "30.0 30.7 32.2 34.1 36.7 40.3 44.4 47.8 50.4 52.1 53.5 54.0");
    });
}

TEST_F(StartUp, FortyEightWellsWithUse48) {
    run({"use48"}, [&](CSlopewiseDlg& d) {
        EXPECT_EQ(d.plateMode(), 0);
        EXPECT_EQ(d.minTemp(), 35);
        EXPECT_EQ(d.maxTemp(), 51);
        QImage img;
        EXPECT_FALSE(kvui::testing::grabPng(&d, "", &img).empty());
        kvui::testing::checkLayout(&d, "48 wells");
        checkPicture(d, img);
        // The plate is narrowed: none of its back colour in the strips it left.
        const QRect r96 = d.plateRect96(), r48 = d.plateRect48();
        const QRect strip(r96.x(), r96.y(), r48.x() - r96.x(), r96.height());
        EXPECT_EQ(kvui::testing::countColour(img, QColor(170, 170, 255), 0, strip), 0);
        // The top row in the maximum's colour (71, 184, 184), the bottom in the minimum's (17, 238, 238).
        const QRect top(r48.x(), r48.y(), r48.width(), r48.height() / 3);
        const QRect bottom(r48.x(), r48.y() + r48.height() * 2 / 3, r48.width(), r48.height() / 3);
        EXPECT_GT(kvui::testing::countColour(img, QColor(71, 184, 184), 0, top), 200);
        EXPECT_EQ(kvui::testing::countColour(img, QColor(71, 184, 184), 0, bottom), 0);
        EXPECT_GT(kvui::testing::countColour(img, QColor(17, 238, 238), 0, bottom), 200);
    });
}

}  // namespace
}  // namespace kvsw::test
