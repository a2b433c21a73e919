#include "GraphFixture.h"

#include "controls/framework/Gdi.h"
#include "controls/framework/Handles.h"

#include <QFontMetrics>

#include <cmath>
#include <stdexcept>

using namespace gtest_graph;
using kvui::testing::countColour;
using kvui::testing::findColour;
using kvui::testing::savePng;

namespace {
QColor px(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0);
// 0x00BBGGRR
constexpr uint32_t RED = 0x0000FF, BLUE = 0xFF0000, GREEN = 0x00FF00;

// The cell of "0" in the control's tick-label font on a 96 dpi image.
QSize zeroCell(CCurvexGraphCtrl& c) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(96 / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(96 / 0.0254 + 0.5));
    QFontMetrics fm(c.textFont(), &img);
    return QSize(fm.horizontalAdvance(QStringLiteral("0")), fm.height());
}
}  // namespace

TEST(GraphLabels, StepTablesAndTickTexts) {
    const auto& d = curvex::decimalStepTable();
    ASSERT_EQ(d.size(), 44u);
    EXPECT_EQ(d.front(), 5);
    EXPECT_EQ(d[1], 10);
    EXPECT_EQ(d[2], 25);
    EXPECT_EQ(d.back(), 1000000000000000LL);  // 10,000,000,000 in units of 1e-5
    const auto& t = curvex::timeStepTable();
    ASSERT_EQ(t.size(), 17u);
    EXPECT_EQ(t[10], 2700);   // 45 min
    EXPECT_EQ(t.back(), 72000);
    // Time labels: seconds, minutes, hours.
    const std::vector<std::pair<double, std::string>> times = {
        {5, "0:05"}, {45, "0:45"}, {59, "0:59"}, {60, "1:00"}, {65, "1:05"}, {600, "10:00"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3605, "1:00:05"}, {7325.4, "2:02:05"}, {0, "0:00"}};
    for (const auto& [v, s] : times) EXPECT_EQ(curvex::timeTickLabel(v), s) << v;
    // Log labels.
    EXPECT_EQ(curvex::logTickLabel(10, -2), "1/100");
    EXPECT_EQ(curvex::logTickLabel(10, 3), "1000");
    EXPECT_EQ(curvex::logTickLabel(10, 0), "1");
    EXPECT_EQ(curvex::logTickLabel(2, -3), "1/8");
}

TEST_F(GraphCtlTest, EmptyControlIsItsFramedBackground) {
    QImage img = paint(*ctl);
    savePng(img);
    EXPECT_EQ(countColour(img, Qt::black), 2 * 400 + 2 * 300 - 4);
    EXPECT_EQ(countColour(img, Qt::white), 398 * 298);
    EXPECT_EQ(px(img, 0, 0), QColor(Qt::black));
    EXPECT_EQ(px(img, 399, 299), QColor(Qt::black));
    // Even with supressOutput the empty control reaches the target.
    ctl->supressOutput = true;
    img = paint(*ctl);
    EXPECT_EQ(countColour(img, Qt::magenta), 0);
}

TEST_F(GraphCtlTest, LayoutOfOneCurveByHand) {
    // 11 reads 0 .. 10 at x = 0 .. 10.
    std::vector<float> reads;
    for (int i = 0; i <= 10; ++i) reads.push_back(float(i));
    addGraph("g", RED, reads, 0.0f, 1.0f);
    QImage img = paint(*ctl);
    savePng(img);
    const QSize zero = zeroCell(*ctl);
    ASSERT_EQ(zero.height(), 14) << "the DejaVu Sans Mono cell this test was worked out with";
    const auto& s = primary();
    // Ranges: x 0 .. 10 + 0.2 %, y 0 .. 10 + 5 %.
    EXPECT_FLOAT_EQ(s.minX, 0.0f);
    EXPECT_FLOAT_EQ(s.maxX, 10.02f);
    EXPECT_FLOAT_EQ(s.maxY, 10.5f);
    // Plot: top = 3 + 1; bottom = 297 - 1 - (14 + 7 + 3); right = 399 - 1.
    EXPECT_EQ(s.plotRect.top, 4);
    EXPECT_EQ(s.plotRect.bottom, 272);
    EXPECT_EQ(s.plotRect.right, 398);
    // y: 268 px over 10.5 -> 25.5 px per unit; 2.5 is the first step over
    // max(5 x 3 + 5, 2.5 x 14) = 35 px (1.0 gives 25.5 px).
    EXPECT_EQ(s.yTickStep, 250000);
    // Labels 0, 2.5, 5, 7.5, 10: the widest is "2.5"; band = its width + 7;
    // left = 1 + 3 + band + w0.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(img.dotsPerMeterX());
    const int w25 = QFontMetrics(ctl->textFont(), &probe).horizontalAdvance(QStringLiteral("2.5"));
    EXPECT_EQ(s.plotRect.left, 1 + 3 + w25 + 7 + zero.width());
    // The curve passes through the reads (the last end point is left out, as lines leave theirs).
    for (int i : {0, 5, 9})
        EXPECT_EQ(px(img, s.toPixelX(i), s.toPixelY(i)), kRed) << i;
    // The dotted axis underlay and the solid axis one pixel left of and below the plot.
    EXPECT_EQ(px(img, s.plotRect.left - 1, 100), QColor(Qt::black));
    EXPECT_EQ(px(img, 200, s.plotRect.bottom + 1), QColor(Qt::black));
    // A major y tick of 7 px at y = 5 and a minor one of 4 px at y = 5.5.
    const int y5 = s.toPixelY(5.0), y55 = s.toPixelY(5.5);
    EXPECT_EQ(px(img, s.plotRect.left - 1 - 7, y5), QColor(Qt::black));
    EXPECT_EQ(px(img, s.plotRect.left - 1 - 4, y55), QColor(Qt::black));
    EXPECT_EQ(px(img, s.plotRect.left - 1 - 5, y55), QColor(Qt::white));
}

TEST_F(GraphCtlTest, EqualReadsStillSpanAndBarsExtendBelowANegativeMinimum) {
    addGraph("flat", RED, {5, 5, 5});
    paint(*ctl);
    EXPECT_NEAR(primary().minY, 4.9995, 1e-5);
    EXPECT_NEAR(primary().maxY, 5.0005, 1e-5);
    ctl->graphList.removeAllGraphs();
    for (auto [k, x, h] : {std::tuple{"a", 1.0, -4.0}, std::tuple{"b", 2.0, 6.0}, std::tuple{"c", 3.0, 10.0}}) {
        curvex::BarGraph b;
        b.key = k;
        b.x = x;
        b.height = h;
        b.width = 10;
        b.color = GREEN;
        b.label = k;
        ctl->barGraphs.addBar(b);
    }
    QImage img = paint(*ctl);
    savePng(img);
    // span 14: -4 - 0.35, 10 + 0.35.
    EXPECT_NEAR(primary().minY, -4.35, 1e-5);
    EXPECT_NEAR(primary().maxY, 10.35, 1e-5);
    EXPECT_GT(countColour(img, kGreen), 100);
}

TEST_F(GraphCtlTest, OutOfRangeTextsAreCentredOnTheTarget) {
    struct Case {
        std::vector<float> reads;
        float scaleX;
        std::string text;
    };
    const std::vector<Case> cases = {{{0.0f, 1e14f}, 1.0f, "Y data out of range."},
                                     {{0.0f, 1.0f}, 1e14f, "X data out of range."}};
    for (const Case& c : cases) {
        ctl->graphList.removeAllGraphs();
        addGraph("g", RED, c.reads, 0.0f, c.scaleX);
        QImage img = paint(*ctl);
        savePng(img, c.text.substr(0, 1));
        QFontMetrics fm(ctl->textFont(), &img);
        const int w = fm.horizontalAdvance(QString::fromStdString(c.text)), h = fm.height();
        const QRect expected(200 - w / 2, 150 - h / 2, w, h);
        const QRect ink = findColour(img, Qt::black, 0, QRect(2, 2, 396, 296));
        EXPECT_TRUE(expected.contains(ink)) << c.text;
        EXPECT_GT(ink.width(), w / 2) << c.text;
        EXPECT_EQ(countColour(img, kRed), 0);
    }
}

TEST_F(GraphCtlTest, SupressOutputLeavesTheTargetUntouched) {
    addGraph("g", RED, {1, 2, 3});
    ctl->supressOutput = true;
    QImage img = paint(*ctl);
    EXPECT_EQ(countColour(img, Qt::magenta), 400 * 300);
    EXPECT_GT(primary().plotRect.right, 0);  // the layout still ran
}

TEST_F(GraphCtlTest, OneReadIsADotAndCycleClippingHidesACurveWithoutCt) {
    addGraph("one", RED, {5});
    QImage img = paint(*ctl);
    savePng(img, "dot");
    EXPECT_EQ(countColour(img, kRed), 1);
    EXPECT_EQ(px(img, primary().toPixelX(1.0), primary().toPixelY(5.0)), kRed);
    ctl->graphList.removeAllGraphs();
    addGraph("never", RED, {-3, -2, -1, -2});     // never crosses the scale threshold 0
    addGraph("crosses", BLUE, {-1, -1, 2, 4, 6});  // crosses at x = 2 .. 3
    ctl->doCycleClipping = true;
    img = paint(*ctl);
    savePng(img, "clipped");
    EXPECT_EQ(countColour(img, kRed), 0);
    EXPECT_GT(countColour(img, kBlue), 10);
    const curvex::Graph& g = *ctl->graphList.findGraph("crosses");
    EXPECT_TRUE(g.clipActive);
    EXPECT_FLOAT_EQ(g.clipX, g.well.cT - 1.0f);
    // Nothing left of clipX.
    EXPECT_EQ(countColour(img, kBlue, 0, QRect(0, 0, primary().toPixelX(g.clipX) - 1, 300)), 0);
}

TEST_F(GraphCtlTest, SquarePointAndVerticalLine) {
    ctl->plotPoints.addPlotPoint("p", 2, 3, RED);
    ctl->plotPoints.setShape("p", 2);
    ctl->plotPoints.addPlotPoint("q0", 0, 0, GREEN);
    ctl->plotPoints.addPlotPoint("q1", 8, 9, GREEN);
    curvex::GraphLine l;
    l.key = "v";
    l.segment = curvex::LineSegment(5, 4, 5, 6);
    l.setColor(BLUE);
    l.setThickness(1);
    ctl->graphLines.addLine(l);
    ctl->showGraphLine = true;
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    // r = max(5, nearest(96 x 0.05)) = 5; half side trunc(0.9 x 5 + 0.5) = 5: 11 x 11.
    const int x = s.toPixelX(2), y = s.toPixelY(3);
    EXPECT_EQ(countColour(img, kRed), 121);
    EXPECT_EQ(findColour(img, kRed), QRect(x - 5, y - 5, 11, 11));
    // The vertical line spans the whole plot height.
    const int lx = s.toPixelX(5);
    EXPECT_EQ(countColour(img, kBlue, 0, QRect(lx, s.plotRect.top, 1, s.plotRect.bottom - s.plotRect.top + 1)),
              s.plotRect.bottom - s.plotRect.top + 1);
}

TEST_F(GraphCtlTest, PendingZoomRepaintsOnceAndFiresTheFourPositions) {
    std::vector<float> reads;
    for (int i = 0; i <= 10; ++i) reads.push_back(float(i));
    addGraph("g", RED, reads, 0.0f, 1.0f);
    ctl->pendingZoom = {true, 2.0f, 4.0f, 2.0f, 7.0f};
    const int before = ctl->paintCount();
    paint(*ctl);
    EXPECT_EQ(ctl->paintCount() - before, 2);
    EXPECT_FALSE(ctl->pendingZoom.on);
    // x: 10.02 / 2 = 5.01 times the least zoom: (5.01 - 1) / 19 x 9999 = 2110.3;
    //    origin 2 of the largest 10.02 - 2 = 8.02: 2 / 8.02 x 9999 = 2493.5.
    // y: zoom 10.5 / 5 = 2.1: 1.1 / 19 x 9999 = 578.9;
    //    origin 2 of the largest 10.5 - 5 = 5.5: 3636.0.
    EXPECT_EQ(events, (std::vector<std::string>{"AmpXChanged 2110", "AmpYChanged 579", "ScrollXChanged 2494",
                                                "ScrollYChanged 3636"}));
    EXPECT_NEAR(ctl->minDisplayedX(), 2.0, 0.01);
    EXPECT_NEAR(ctl->maxDisplayedX(), 4.0, 0.01);
    events.clear();
    paint(*ctl);
    EXPECT_TRUE(events.empty());
}

TEST_F(GraphCtlTest, BarsStickingOutRefitOnce) {
    for (auto [k, x] : {std::pair{"a", 1.0}, std::pair{"b", 2.0}, std::pair{"c", 3.0}}) {
        curvex::BarGraph b;
        b.key = k;
        b.x = x;
        b.height = 5;
        b.width = 20;
        b.color = GREEN;
        b.label = std::string("bar ") + k;
        ctl->barGraphs.addBar(b);
    }
    ctl->barGraphLabelAngle = 45;
    const int before = ctl->paintCount();
    QImage img = paint(*ctl);
    savePng(img);
    EXPECT_EQ(ctl->paintCount() - before, 2);
    EXPECT_TRUE(ctl->barFit.minOn);
    EXPECT_TRUE(ctl->barFit.maxOn);
    // The first bar's left half now lies 3 px inside the plot.
    const auto& s = primary();
    EXPECT_GE(s.toPixelX(1.0) - 10, s.plotRect.left + 3 - 1);
    EXPECT_GT(countColour(img, kGreen), 3 * 15 * 10);
}

TEST_F(GraphCtlTest, XLabelsThatWouldCollideAreLeftOutWithShortTicks) {
    // x -123456.8 .. -123456.3: 0.1 is the step (about 71 px) and the labels
    // ("-123456.7", 9 cells, about 65 px) leave less than "00" between them.
    std::vector<float> reads;
    for (int i = 0; i <= 10; ++i) reads.push_back(float(i));
    addGraph("g", RED, reads, -123456.8f, 0.05f);
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    ASSERT_EQ(s.xTickStep, 10000);
    const int t0 = s.plotRect.bottom + 2;
    std::vector<int> lengths;
    for (int k = -1234569; k <= -1234562; ++k) {
        const int x = s.toPixelX(k / 10.0);
        if (x < s.plotRect.left || x > s.plotRect.right) continue;
        lengths.push_back(countColour(img, Qt::black, 0, QRect(x, t0, 1, 9)));
    }
    ASSERT_GE(lengths.size(), 4u);
    int full = 0, shortTicks = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_TRUE(lengths[i] == 7 || lengths[i] == 4) << i << ": " << lengths[i];
        full += lengths[i] == 7;
        shortTicks += lengths[i] == 4;
        if (i > 0) {
            EXPECT_FALSE(lengths[i] == 7 && lengths[i - 1] == 7) << i;
        }
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(shortTicks, 0);
}

TEST_F(GraphCtlTest, PrintToDrawsStraightIntoThePainterAndKeepsTheOffscreenPath) {
    addGraph("g", RED, {1, 3, 2});
    QImage page(400, 300, QImage::Format_RGB32);
    page.setDotsPerMeterX(3780);
    page.setDotsPerMeterY(3780);
    page.fill(Qt::magenta);
    {
        QPainter p(&page);
        ctl->printTo(&p, QRect(50, 40, 300, 200));
    }
    savePng(page);
    EXPECT_TRUE(ctl->drawOffscreen);
    EXPECT_EQ(px(page, 50, 40), QColor(Qt::black));
    EXPECT_EQ(px(page, 349, 239), QColor(Qt::black));
    EXPECT_EQ(px(page, 49, 39), QColor(Qt::magenta));
    EXPECT_EQ(px(page, 350, 240), QColor(Qt::magenta));
    EXPECT_GT(countColour(page, kRed, 0, QRect(50, 40, 300, 200)), 50);
    EXPECT_EQ(primary().plotRect.right, 50 + 300 - 1 - 1);
    // A handle that names no painter: the box, nothing drawn.
    ctl->PrintTo(12345, 0, 0, 10, 10);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text.rfind("Error in DrawTo: ", 0), 0u);
}

namespace {
// A page whose device fails once the control asks it for its resolution,
// as a printer that went away does.
class FailingPage : public QImage {
public:
    FailingPage() : QImage(400, 300, QImage::Format_RGB32) {
        setDotsPerMeterX(3780);
        setDotsPerMeterY(3780);
        fill(Qt::magenta);
    }
    bool failing = false;

protected:
    int metric(PaintDeviceMetric m) const override {
        if (failing && m == PdmDpiX) throw std::runtime_error("the printer went away");
        return QImage::metric(m);
    }
};
}  // namespace

// A failure while drawing into the host's device answers through the box,
// and the control goes on painting its window as before.
TEST_F(GraphCtlTest, PrintToAnswersADrawingFailureThroughTheBox) {
    addGraph("g", RED, {1, 3, 2});
    const QImage screen = paint(*ctl);
    FailingPage page;
    {
        QPainter p(&page);
        page.failing = true;
        kvctl::ScopedHandle h(&p, kvctl::kPainterHandle);
        Variant out;
        EXPECT_EQ(ctl->invoke(87, kvctl::InvokeKind::Method, {L(int32_t(h.get())), L(50), L(40), L(350), L(240)}, &out),
                  kvctl::S_OK);
        page.failing = false;
    }
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Error in DrawTo: the printer went away");
    EXPECT_EQ(fake.ui->questions()[0].kind, kvui::QuestionKind::Message);
    EXPECT_TRUE(ctl->drawOffscreen);
    EXPECT_TRUE(paint(*ctl) == screen);
}

TEST_F(GraphCtlTest, FontsFollowTheResolutionNotTheSizeProperties) {
    addGraph("g", RED, {1, 3, 2});
    paint(*ctl);
    const int before = ctl->textFont().pixelSize();
    ctl->fontSize = 0.3f;
    paint(*ctl);
    EXPECT_EQ(ctl->textFont().pixelSize(), before);
    paint(*ctl, 192);
    EXPECT_GT(ctl->textFont().pixelSize(), 3 * before);  // 0.3 inch at 192 dpi against 0.15 at 96
    EXPECT_EQ(ctl->ppiX(), 192);
}

TEST_F(GraphCtlTest, BarRefitSpreadsBarsToTheMinimumPixelDistance) {
    // Ten bars 10 px wide one unit apart (about 36 px per unit on this plot):
    // the refit makes the least pixels per unit minBarGraphPixelDist - gap +
    // trunc(old) with gap = old - 10, so the centres lie 110 px apart.
    auto bars = [&](double firstGap) {
        ctl->barGraphs.removeAllBars();
        ctl->barFit = {};
        for (int i = 0; i < 10; ++i) {
            curvex::BarGraph b;
            b.key = "b" + std::to_string(i);
            b.x = i == 0 ? 1.0 : 1.0 + firstGap + (i - 1);
            b.height = 4;
            b.width = 10;
            b.color = RED;
            ctl->barGraphs.addBar(b);
        }
    };
    ctl->minBarGraphPixelDist = 100;
    bars(1.0);
    QImage img = paint(*ctl);
    savePng(img, "unit");
    EXPECT_NEAR(primary().toPixelX(2.0) - primary().toPixelX(1.0), 110, 1);
    EXPECT_TRUE(ctl->isXScrollable());
    // Half a unit apart: D counts as one, so the pixels per unit reach at
    // least 110 and the closest pair lies at least 55 px apart.
    bars(0.5);
    img = paint(*ctl);
    savePng(img, "half");
    EXPECT_GE(primary().toPixelX(1.5) - primary().toPixelX(1.0), 55);
    EXPECT_TRUE(std::isfinite(primary().xScale));
}


// Every axis label painted lies whole inside the frame; one the frame would
// cut is left out, its tick short as a crowded label's. The status view's
// temperature graph: time on x (0:00 to 10:00, whose last label, centred on
// the plot's right end, would run past the frame) and the forced range
// 0 .. 100 on y (whose top label, centred on the plot's top, would run
// above it).
TEST_F(GraphCtlTest, AxisLabelsTheFrameWouldCutAreLeftOut) {
    std::vector<float> reads;
    for (int i = 0; i <= 600; ++i) reads.push_back(float(50.0 + 40.0 * std::sin(i / 30.0)));
    addGraph("block", RED, reads, 0.0f, 1.0f);
    ctl->KLUDGEshowXAsTime = true;
    ctl->forcedYMin.on = ctl->forcedYMax.on = true;
    ctl->forcedYMin.v = 0.0f;
    ctl->forcedYMax.v = 100.0f;
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    ASSERT_EQ(s.xTickStep, 120) << "labels every 2:00";
    ASSERT_EQ(s.yTickStep, 2500000) << "labels every 25";
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(img.dotsPerMeterX());
    probe.setDotsPerMeterY(img.dotsPerMeterY());
    const QFontMetrics fm(ctl->textFont(), &probe);
    const QRect inside(1, 1, 398, 298);  // within the frame of 400 x 300
    // Where a label would stand: x labels centred under their tick, 4 px
    // below a tick of 7; y labels right-aligned 2 px left of a tick of 7,
    // centred on it.
    auto xLabel = [&](double v, const char* text) {
        const int w = fm.horizontalAdvance(QString::fromLatin1(text));
        return QRect(s.toPixelX(v) - w / 2, s.plotRect.bottom + 7 + 4, w, fm.height());
    };
    auto yLabel = [&](double v, const char* text) {
        const int w = fm.horizontalAdvance(QString::fromLatin1(text));
        return QRect(s.plotRect.left - 1 - 7 - 2 - w, s.toPixelY(v) - fm.height() / 2, w, fm.height());
    };
    struct Label {
        QRect at;
        bool whole;
    };
    const Label labels[] = {{xLabel(480.0, "8:00"), true},
                            {xLabel(600.0, "10:00"), false},
                            {yLabel(75.0, "75"), true},
                            {yLabel(100.0, "100"), false}};
    for (const Label& l : labels) {
        SCOPED_TRACE(std::to_string(l.at.x()) + ", " + std::to_string(l.at.y()));
        EXPECT_EQ(inside.contains(l.at), l.whole);
        const QRect area = l.at & inside;
        const int ink = area.width() * area.height() - countColour(img, Qt::white, 0, area);
        if (l.whole)
            EXPECT_GT(ink, 0);
        else
            EXPECT_EQ(ink, 0);
    }
    // The tick under the label left out is short, the one under 8:00 full.
    const int t0 = s.plotRect.bottom + 2;
    EXPECT_EQ(countColour(img, Qt::black, 0, QRect(s.toPixelX(480.0), t0, 1, 9)), 7);
    EXPECT_EQ(countColour(img, Qt::black, 0, QRect(s.toPixelX(600.0), t0, 1, 9)), 4);
}
