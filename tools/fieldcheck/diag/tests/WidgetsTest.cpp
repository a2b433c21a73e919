// The graph and the small controls of the diagnostics window.
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"

#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace fieldcheck;

namespace {

// Each row runs value and format through formatAxisValue; the streamed value and format name a
// failing row.
TEST(AxisFormat, Table) {
    struct Case {
        double value;
        const char* format;
        const char* text;
    };
    const char* amperes = "*.001k\"A\"";
    ASSERT_EQ(std::string(amperes).size(), 9u);  // the nine-character ampere format
    // 25 with the ampere format: the leading factor scales it to 0.025, k picks prefix m with
    // mantissa 25, and the quoted A is appended, giving 25mA.
    const Case cases[] = {
        {25.0, amperes, "25mA"},      // mA values shown in amperes with a prefix
        {51.0, amperes, "51mA"},
        {0.2, amperes, "200uA"},
        {1500.0, amperes, "1.5A"},
        {0.0, amperes, "0A"},
        {1500.0, ".0E", "1.5E+03"},
        {0.00042, ".0E", "4.2E-04"},
        {-2.0, ".0E", "-2.0E+00"},
        {0.123456, "0.000", "0.123"},
        {48.0, "0", "48"},
        {-0.0001, "0.00", "0.00"},
        {1234.5678, "", "1235"},
        {0.5, "", "0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAxisValue(c.value, c.format), c.text) << c.value << " " << c.format;
}

class PlotTest : public kvui::testing::OffscreenTest {};

// At 400 by 300 the plot area is x 62..387, 326 pixels wide; press, move and release each call
// dragTo, so the handler gets three reports.
TEST_F(PlotTest, CursorDragReportsXAndTheValueThere) {
    PlotWidget plot;
    plot.resize(400, 300);
    // Sample i holds i/100, so the value reported at any x is its nearest index times 0.01.
    std::vector<double> d(97);
    for (int i = 0; i < 97; ++i)
        d[i] = i * 0.01;
    plot.plot(d);
    // Set after plot(), so this range replaces whatever x range plot() chose.
    plot.setXRange(0.6, 96.5);
    std::vector<std::pair<double, double>> seen;
    plot.onCursor = [&](double x, double y) { seen.push_back({x, y}); };
    QRect pa = plot.plotArea(plot.rect());
    // Press in the middle of the plot area, drag to the right edge.
    QPointF mid(pa.center().x(), pa.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, mid, plot.mapToGlobal(mid), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&plot, &press);
    // 40 pixels past the right edge of the plot area; dragTo clamps the fraction to 1.
    QPointF right(pa.right() + 40, pa.center().y());
    QMouseEvent move(QEvent::MouseMove, right, plot.mapToGlobal(right), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&plot, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, right, plot.mapToGlobal(right), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&plot, &release);
    ASSERT_GE(seen.size(), 2u);
    // Mirrors dragTo: the centre x is (62+387)/2 = 224, the fraction 162/326 is about 0.497, so x
    // is about 48.26 and the nearest sample 48 gives 0.48.
    double xMid = 0.6 + (mid.x() - pa.left()) / pa.width() * (96.5 - 0.6);
    EXPECT_NEAR(seen[0].first, xMid, 0.01);
    EXPECT_NEAR(seen[0].second, std::nearbyint(xMid) * 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(seen.back().first, 96.5);  // held at the axis end
    EXPECT_DOUBLE_EQ(plot.cursorX(), 96.5);
    // A move without the button down does nothing more.
    std::size_t n = seen.size();
    // After the release dragging_ is false, so the same move is ignored.
    QApplication::sendEvent(&plot, &move);
    EXPECT_EQ(seen.size(), n);
    // Moving it from code reports nothing.
    plot.moveCursor(5, 0);
    EXPECT_EQ(seen.size(), n);
    // Index 200 lies past the 97 samples, so valueAt returns 0.
    EXPECT_DOUBLE_EQ(plot.valueAt(200.0), 0.0);
}

TEST_F(PlotTest, DrawsTheDataInItsColoursAndLongArraysToo) {
    PlotWidget plot;
    plot.resize(500, 300);
    plot.setGraphColour(QColor(192, 223, 192));
    plot.setLineColour(QColor(255, 0, 0));
    plot.setPointsVisible(false);
    plot.yAxis().autoScale = true;
    plot.xAxis().autoScale = true;
    // At 500 pixels the plot area is 426 wide, so 100000 visible samples exceed 852 and render
    // draws one min/max column per pixel.
    std::vector<double> d(100000);
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = (i / 1000) % 2 ? 1.0 : 0.0;  // a square wave
    plot.plot(d);
    EXPECT_DOUBLE_EQ(plot.xAxis().max, 99999.0);
    EXPECT_LT(plot.yAxis().min, 0.0);
    EXPECT_GT(plot.yAxis().max, 1.0);
    QImage img(plot.size(), QImage::Format_RGB32);
    QPainter p(&img);
    // render first fills the whole rect with the graph colour, so the image's uninitialised pixels
    // never show.
    plot.render(p, img.rect());
    p.end();
    QRect pa = plot.plotArea(img.rect());
    QRect red = kvui::testing::findColour(img, QColor(255, 0, 0), 0, pa);
    ASSERT_FALSE(red.isNull());
    // The wave spans the plot area from left to right and both levels.
    EXPECT_LE(red.left(), pa.left() + 2);
    EXPECT_GE(red.right(), pa.right() - 2);
    // Levels 0 and 1 cover 1/1.1, about 91%, of the padded y span -0.05..1.05.
    EXPECT_GT(red.height(), pa.height() * 3 / 4);
    EXPECT_GT(kvui::testing::countColour(img, QColor(192, 223, 192), 0), 1000);
    kvui::testing::savePng(img);
}

TEST_F(PlotTest, FillAndPointsFollowTheirOptions) {
    PlotWidget plot;
    plot.resize(400, 300);
    plot.setYRange(0, 10);
    plot.setXRange(0, 10);
    plot.setLineColour(QColor(0, 255, 0));
    plot.setPointColour(QColor(255, 0, 255));
    plot.setFillColour(QColor(224, 224, 224));
    // Eleven samples at 5 lie across the middle of the 0..10 range, so the fill covers about the
    // lower half of the plot area.
    std::vector<double> d(11, 5.0);
    plot.plot(d);
    // Renders into a fresh image on each call, so each count sees the current options.
    auto count = [&](const QColor& c) {
        QImage img(plot.size(), QImage::Format_RGB32);
        QPainter p(&img);
        plot.render(p, img.rect());
        return kvui::testing::countColour(img, c, 0);
    };
    plot.setPointsVisible(false);
    plot.setFillVisible(false);
    EXPECT_EQ(count(QColor(255, 0, 255)), 0);
    EXPECT_EQ(count(QColor(224, 224, 224)), 0);
    plot.setPointsVisible(true);
    plot.setFillVisible(true);
    // 11 samples are well under a third of the 326-pixel width, so each gets a 4 by 4 square; the
    // first and last lie on the area's edges and are partly clipped.
    EXPECT_GT(count(QColor(255, 0, 255)), 11 * 4);
    EXPECT_GT(count(QColor(224, 224, 224)), 1000);
}

class ControlsTest : public kvui::testing::OffscreenTest {};

TEST_F(ControlsTest, SwitchClickAndValueChange) {
    SwitchControl sw("Max LED curr", "51 mA", "40 mA");
    std::vector<std::string> events;
    sw.onValueChanged = [&](bool v) { events.push_back(v ? "changed on" : "changed off"); };
    sw.onClick = [&] { events.push_back(sw.value() ? "click on" : "click off"); };
    EXPECT_EQ(sw.stateText(), "40 mA");
    // QPushButton::click emits clicked, which reaches SwitchControl::click, so the state flips
    // before onClick reads it.
    sw.button()->click();
    EXPECT_EQ(events, (std::vector<std::string>{"changed on", "click on"}));
    EXPECT_EQ(sw.button()->text().toStdString(), "51 mA");
    events.clear();
    sw.setValue(true);  // no change: nothing
    sw.setValue(false);  // from code: value change only
    EXPECT_EQ(events, (std::vector<std::string>{"changed off"}));
    events.clear();
    // Indicator mode makes click() return at once.
    sw.setMode(SwitchControl::Indicator);
    sw.click();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(sw.value());
}

TEST_F(ControlsTest, NumEditStepsInsideItsRangeAndPassesTypedValues) {
    NumEditControl edit("Scan Interval, sec", 0, 60, 1, 0);
    std::vector<double> seen;
    edit.onValueChanged = [&](double v) { seen.push_back(v); };
    edit.setValue(60);
    // 60 + 1 exceeds the maximum, so StepBox clamps back to 60 and no change is reported.
    edit.edit()->stepBy(1);
    EXPECT_DOUBLE_EQ(edit.value(), 60.0);
    edit.setValue(61);  // a value outside is passed on: the handler judges it
    EXPECT_EQ(seen, (std::vector<double>{60.0, 61.0}));
    NumEditControl current("Set current, mA", 0, 51, 0.2, 3);
    // setMaximum only moves the bound StepBox reads through its pointer; the box's own range stays
    // wide.
    current.setMaximum(40);
    current.setIncrement(0.15625);
    current.setValue(39.9);
    // 39.9 + 0.15625 = 40.05625, clamped to the new maximum 40.
    current.edit()->stepBy(1);
    EXPECT_DOUBLE_EQ(current.value(), 40.0);
    EXPECT_DOUBLE_EQ(current.increment(), 0.15625);
}

TEST_F(ControlsTest, SliderFromCodeIsSilent) {
    SliderControl s("PMT 1 Vref");
    int pointer = 0, commits = 0, clicks = 0;
    s.onPointerValueChanged = [&](double) { ++pointer; };
    s.onCommitted = [&](double) { ++commits; };
    s.onClick = [&] { ++clicks; };
    // setValue raises settingFromCode_ around the slider change, so the valueChanged handler only
    // updates the label.
    s.setValue(0.6);
    EXPECT_DOUBLE_EQ(s.value(), 0.6);
    EXPECT_EQ(pointer + commits + clicks, 0);
    // userSet moves the slider without that flag, so the pointer handler runs once, then the
    // commit and the click.
    s.userSet(0.75);
    EXPECT_DOUBLE_EQ(s.value(), 0.75);
    EXPECT_EQ(pointer, 1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
