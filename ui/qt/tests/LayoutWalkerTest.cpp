#include "ui/testing/LayoutWalker.h"

#include "ui/qt/ControlId.h"
#include "ui/qt/DialogUnits.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>

#include <functional>
#include <memory>

using kvui::testing::LayoutFault;

class LayoutWalkerTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        fresh();
    }
    // A new empty 300 x 200 window in the dialog font.
    void fresh() {
        window = std::make_unique<QDialog>();
        window->setFont(kvui::dialogFont());
        window->resize(300, 200);
    }
    // The faults of the window shown, as "<path> \"<text>\"".
    std::vector<std::string> faults() {
        window->show();
        QApplication::processEvents();
        std::vector<std::string> out;
        for (const LayoutFault& f : kvui::testing::walkLayout(window.get()))
            out.push_back(f.path + (f.text.empty() ? "" : " \"" + f.text + "\""));
        return out;
    }
    template <class W>
    W* add(W* w, int id, const QRect& r, QWidget* parent = nullptr) {
        w->setParent(parent ? parent : window.get());
        kvui::setControlId(w, id);
        w->setGeometry(r);
        return w;
    }
    // The extent of a line of text in the window's font, whole pixels up.
    int textWidth(const QString& t) const { return QFontMetrics(window->font()).size(0, t).width(); }
    int textHeight(const QString& t = "X") const { return QFontMetrics(window->font()).size(0, t).height(); }
    int boxRoom(QStyle::PixelMetric indicator) const {
        QStyle* s = window->style();
        return s->pixelMetric(indicator, nullptr, window.get()) +
               s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, window.get());
    }

    std::unique_ptr<QDialog> window;
};

// Each kind of control at the width its caption needs passes, one pixel
// less fails; controls past their parent or the window fail; hidden ones
// and scrolled contents do not count.
TEST_F(LayoutWalkerTest, EachControlAtItsLimit) {
    const QString text = "Subtract Blank";
    const int w = textWidth(text), h = textHeight();
    const int check = boxRoom(QStyle::PM_IndicatorWidth), radio = boxRoom(QStyle::PM_ExclusiveIndicatorWidth);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"label that fits", [&] { add(new QLabel(text), 1, QRect(0, 0, w, h)); }, {}},
        {"label a pixel short", [&] { add(new QLabel(text), 1, QRect(0, 0, w - 1, h)); }, {"1 \"Subtract Blank\""}},
        {"label a pixel too low", [&] { add(new QLabel(text), 1, QRect(0, 0, w, h - 1)); }, {"1 \"Subtract Blank\""}},
        {"label with a margin", [&] {
             auto* l = add(new QLabel(text), 1, QRect(0, 0, w + 2, h + 2));
             l->setMargin(2);
         }, {"1 \"Subtract Blank\""}},
        {"wrapped label of two lines",
         [&] {
             auto* l = add(new QLabel(text), 1, QRect(0, 0, textWidth("Subtract"), textHeight("Subtract\nBlank")));
             l->setWordWrap(true);
         },
         {}},
        {"wrapped label a line short",
         [&] {
             auto* l = add(new QLabel(text), 1, QRect(0, 0, textWidth("Subtract"), textHeight("Subtract\nBlank") - 1));
             l->setWordWrap(true);
         },
         {"1 \"Subtract Blank\""}},
        {"check box that fits", [&] { add(new QCheckBox(text), 2, QRect(0, 0, w + check, 20)); }, {}},
        {"check box short of its box",
         [&] { add(new QCheckBox(text), 2, QRect(0, 0, w + check - 1, 20)); },
         {"2 \"Subtract Blank\""}},
        {"radio button that fits", [&] { add(new QRadioButton(text), 3, QRect(0, 0, w + radio, 20)); }, {}},
        {"radio button short of its box",
         [&] { add(new QRadioButton(text), 3, QRect(0, 0, w + radio - 1, 20)); },
         {"3 \"Subtract Blank\""}},
        {"mnemonic mark takes no room", [&] { add(new QPushButton("&Close"), 4, QRect(0, 0, 80, 23)); }, {}},
        {"button narrower than its text", [&] { add(new QPushButton(text), 4, QRect(0, 0, w, 23)); },
         {"4 \"Subtract Blank\""}},
        {"group box title wider than the box",
         [&] { add(new QGroupBox("Standard Curve Options"), 5, QRect(0, 0, 60, 50)); },
         {"5 \"Standard Curve Options\""}},
        {"control past its parent's right edge",
         [&] {
             auto* g = add(new QGroupBox, 5, QRect(10, 10, 100, 100));
             add(new QWidget, 6, QRect(50, 10, 51, 20), g);
         },
         {"5/6"}},
        {"control past the window's bottom", [&] { add(new QWidget, 6, QRect(0, 190, 20, 11)); }, {"6"}},
        {"hidden control outside", [&] { add(new QLabel(text), 1, QRect(400, 0, 10, 10))->hide(); }, {}},
        // A pane placed past its parent's right edge, as the quantitation
        // options pane is: the pane is at fault; of its controls one that
        // shows whole or lies wholly past the edge is not, one the edge
        // cuts is ("Subtract Blan" showing).
        {"controls of a pane past its parent's edge",
         [&] {
             auto* g = add(new QGroupBox, 139, QRect(0, 0, 200, 100));
             auto* pane = add(new QWidget, 199, QRect(100, 0, 190, 80), g);
             add(new QCheckBox(text), 1245, QRect(0, 10, w + check, 20), pane);
             add(new QCheckBox(text), 1309, QRect(100, 10, w + check, 20), pane);
             add(new QCheckBox(text), 1246, QRect(100 - (w + check) / 2, 40, w + check, 20), pane);
         },
         {"139/199", "139/199/1246"}},
        {"scrolled contents past the viewport",
         [&] {
             auto* area = add(new QScrollArea, 7, QRect(0, 0, 100, 100));
             auto* contents = new QWidget;
             contents->resize(100, 400);
             add(new QLabel(text), 1, QRect(0, 350, w, h), contents);
             area->setWidget(contents);
         },
         {}},
    };
    for (const Case& c : cases) {
        fresh();
        c.make();
        EXPECT_EQ(faults(), c.want) << c.what;
    }
}

// An allowance covers the faults of its control (of its caption when it
// names one); one that covers nothing fails. An allowed pane past its
// parent's edge still has its controls checked: one the edge cuts fails.
TEST_F(LayoutWalkerTest, AllowancesCoverCutTextsAndMustStayTrue) {
    add(new QLabel("Subtract Blank"), 1, QRect(0, 0, 20, 13));
    add(new QLabel("Fits"), 2, QRect(0, 20, 100, 13));
    EXPECT_EQ(kvui::testing::checkLayout(window.get(), "w", {{1, "Subtract Blank", "drawn so"}}), 0);
    EXPECT_NONFATAL_FAILURE(kvui::testing::checkLayout(window.get(), "w", {}), "1 \"Subtract Blank\": text of");
    EXPECT_NONFATAL_FAILURE(
        kvui::testing::checkLayout(window.get(), "w", {{1, "", "drawn so"}, {2, "Fits", "stale"}}),
        "control 2 \"Fits\" is allowed a fault (stale) but has none");

    fresh();
    const int fit = textWidth("Subtract Blanks") + boxRoom(QStyle::PM_IndicatorWidth);
    auto* g = add(new QGroupBox, 139, QRect(0, 0, 200, 100));
    auto* pane = add(new QWidget, 199, QRect(100, 0, 190, 80), g);
    add(new QCheckBox("Subtract Blanks"), 1245, QRect(0, 10, fit, 20), pane);
    const std::vector<kvui::testing::Allowance> allowed = {{199, "", "placed past the parent's edge"}};
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(kvui::testing::checkLayout(window.get(), "w", allowed), 0);
    // Planted across the edge: too wide for what shows.
    add(new QCheckBox("Subtract Blanks"), 1246, QRect(100 - fit / 2, 40, fit, 20), pane)->show();
    EXPECT_NONFATAL_FAILURE(kvui::testing::checkLayout(window.get(), "w", allowed), "139/199/1246: shows only in part");
}
