#include "GraphFixture.h"

#include "controls/framework/Gdi.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace gtest_graph;
using kvui::testing::countColour;
using kvui::testing::findColour;
using kvui::testing::savePng;

namespace {
QColor px(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kBlack(0, 0, 0), kWhite(255, 255, 255);
constexpr uint32_t RED = 0x0000FF, BLUE = 0xFF0000;

std::vector<float> ramp(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(float(i));
    return v;
}

// Graph "a" on the primary scale "L", graph "b" on the secondary "R".
void onTwoScales(CCurvexGraphCtrl& c) {
    c.graphList.setGraphScaleKey("a", "L", true);
    c.graphList.setGraphScaleKey("b", "R", true);
    c.setMultiAxis(true);
    c.primaryScaleKey = "L";
    c.secondaryScaleKey = "R";
}

// The black pixels of column x between rows y0 and y1 (inclusive).
int blackInColumn(const QImage& img, int x, int y0, int y1) {
    return countColour(img, kBlack, 0, QRect(x, y0, 1, y1 - y0 + 1));
}
}  // namespace

TEST(GraphHover, CoordinatesLoseTrailingZerosOnlyWithDecimals) {
    const std::vector<std::tuple<double, int, std::string>> cases = {
        {2.5, 3, "2.5"}, {2.0, 3, "2"}, {30.0, 0, "30"}, {2.1234, 2, "2.12"}, {-0.5, 1, "-0.5"}, {100.0, 2, "100"}};
    for (const auto& [v, p, s] : cases) EXPECT_EQ(curvex::hoverCoordinate(v, p), s) << v << " " << p;
}

TEST_F(GraphCtlTest, HighlightedMeltingGraphShowsDerivativeHalfHeightAndPeak) {
    curvex::Graph& g = addGraph("m", RED, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0.0f, 1.0f);
    g.well.setCurveKind(curvex::Melting);
    g.well.derivative.assign(std::vector<float>{0, 1, 2, 4, 8, 10, 8, 4, 2, 1, 0});
    g.well.halfHeight = 5;
    g.well.halfLeftX = 3.5f;
    g.well.halfRightX = 6.5f;
    g.well.peakX = 5;
    g.highlighted = true;
    ctl->showMeltingCurveIntensity = false;  // only the derivative and its marks
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    const int bottom = s.plotRect.bottom;
    EXPECT_EQ(px(img, s.toPixelX(4.0), s.toPixelY(5.0)), kRed);                         // half-height line
    EXPECT_EQ(px(img, s.toPixelX(3.5), (s.toPixelY(5.0) + bottom) / 2), kRed);          // its left vertical
    EXPECT_EQ(px(img, s.toPixelX(6.5), (s.toPixelY(5.0) + bottom) / 2), kRed);          // its right vertical
    EXPECT_EQ(px(img, s.toPixelX(5.0), s.toPixelY(7.0)), kRed);                         // the peak vertical
    EXPECT_EQ(px(img, s.toPixelX(1.5), s.toPixelY(1.5)), kRed);                         // the derivative
    EXPECT_EQ(px(img, s.toPixelX(8.0), s.toPixelY(7.0)), kWhite);
    EXPECT_EQ(px(img, s.toPixelX(1.0), s.toPixelY(9.0)), kWhite);                       // no intensity
    // The 6 px black pen under the 3 px highlight pen.
    EXPECT_EQ(px(img, s.toPixelX(4.0), s.toPixelY(5.0) - 2), kBlack);
    ctl->showMeltingCurveDerivative = false;
    img = paint(*ctl);
    EXPECT_EQ(countColour(img, kRed), 0);
}

TEST_F(GraphCtlTest, SaturationHatchAndDottedSegmentsIntoSaturatedReads) {
    curvex::Graph& g = addGraph("a", RED, ramp(11), 0.0f, 1.0f);
    for (int i : {8, 9, 10}) g.well.saturated[std::size_t(i)] = 1;
    g.well.threshold = 2;
    g.well.thresholdIntervals = {{4.0f, 8.0f}};
    ctl->ShowSaturationMarkers = true;
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    const int ty = s.toPixelY(2.0), mid = s.toPixelX(6.0);
    EXPECT_EQ(px(img, s.toPixelX(4.5), ty), kRed);                 // the line at the threshold
    EXPECT_EQ(px(img, mid, (ty + s.toPixelY(6.0)) / 2), kRed);     // the hatch at the middle
    EXPECT_EQ(px(img, mid + 5, (ty + s.toPixelY(6.0)) / 2), kRed); // and 5 px out
    EXPECT_EQ(px(img, mid + 2, (ty + s.toPixelY(5.0)) / 2), kWhite);
    EXPECT_EQ(px(img, s.toPixelX(3.0), ty), kWhite);               // not outside the interval
    // Segments into reads 8 .. 10 are dotted: fewer pixels than the solid ones of 2 .. 4.
    const int dotted = countColour(img, kRed, 0, QRect(s.toPixelX(8.0) + 1, 0, s.toPixelX(10.0) - s.toPixelX(8.0) - 2, 300));
    const int solid = countColour(img, kRed, 0, QRect(s.toPixelX(1.0) + 1, 0, s.toPixelX(3.0) - s.toPixelX(1.0) - 2, 300));
    EXPECT_GT(solid, 20);
    EXPECT_LT(dotted, solid * 3 / 4);
}

TEST_F(GraphCtlTest, ErrorBarsEveryThirteenPixelsWithNinePixelCaps) {
    curvex::Graph& g = addGraph("e", RED, std::vector<float>(21, 5.0f), 0.0f, 1.0f);
    for (int i = 0; i < 21; ++i) g.well.setError(i, 1.0f);
    ctl->forcedYMin = {true, 0.0f};
    ctl->forcedYMax = {true, 10.0f};
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    const int x0 = s.toPixelX(0.0), top = s.toPixelY(6.0), low = s.toPixelY(4.0);
    for (int k : {1, 2, 5}) {
        const int x = x0 + 13 * k;
        EXPECT_EQ(px(img, x, s.toPixelY(5.5)), kRed) << k;
        EXPECT_EQ(px(img, x - 4, top), kRed) << k;
        EXPECT_EQ(px(img, x + 4, top), kRed) << k;
        EXPECT_EQ(px(img, x + 4, low), kRed) << k;
        EXPECT_EQ(px(img, x + 5, top), kWhite) << k;
        EXPECT_EQ(px(img, x + 6, s.toPixelY(5.5)), kWhite) << k;
    }
}

TEST_F(GraphCtlTest, XThresholdTrianglesAndTheDoubleArrow) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    ctl->showXThresholds = true;
    ctl->setRightThreshold(15);
    ctl->setLeftThreshold(5);
    QImage img = paint(*ctl);
    savePng(img, "plain");
    const auto& s = primary();
    const int xl = s.toPixelX(5.0), xr = s.toPixelX(15.0), b = s.plotRect.bottom, t = s.plotRect.top;
    const int midY = (t + b) / 2;
    EXPECT_EQ(px(img, xl, b - 3), kBlack);  // inside the triangle
    EXPECT_EQ(px(img, xr - 2, b - 1), kBlack);
    const int dotted = blackInColumn(img, xl, t, b - 12);
    EXPECT_GT(dotted, (b - 12 - t) / 3);
    EXPECT_LT(dotted, (b - 12 - t) * 2 / 3);
    EXPECT_EQ(px(img, (xl + xr) / 2, midY), kWhite);
    // The hovered one in the 3 px active pen, and the double arrow between them.
    ctl->leftThresholdHot = true;
    img = paint(*ctl);
    savePng(img, "hot");
    EXPECT_EQ(blackInColumn(img, xl + 1, t + 1, b - 12), b - 12 - t);  // up to the plot top, its end left out
    EXPECT_EQ(px(img, (xl + xr) / 2, midY), kBlack);
    EXPECT_EQ(px(img, xl + 5, midY - 5), kBlack);  // a head line, 10 px in and 10 px up
    EXPECT_EQ(px(img, xr - 5, midY + 5), kBlack);
}

TEST_F(GraphCtlTest, CycleMarkerAndThresholdLineTakeTheActivePenWhenHot) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    ctl->showCycle = true;
    ctl->setCurrentCycle(10);
    ctl->showThreshold = true;
    ctl->setCurrentThreshold(-1.0f);  // none: no line
    QImage img = paint(*ctl);
    const auto& s = primary();
    const int xc = s.toPixelX(10.0), t = s.plotRect.top, b = s.plotRect.bottom;
    const int dashed = blackInColumn(img, xc, t, s.toPixelY(12.0));
    EXPECT_GT(dashed, 0);
    EXPECT_LT(dashed, s.toPixelY(12.0) - t);
    EXPECT_EQ(blackInColumn(img, xc + 1, t, s.toPixelY(12.0)), 0);
    ctl->cycleHot = true;
    ctl->setCurrentThreshold(15);
    img = paint(*ctl);
    savePng(img);
    for (int dx : {-1, 0, 1}) EXPECT_EQ(blackInColumn(img, xc + dx, t, s.toPixelY(12.0)), s.toPixelY(12.0) - t + 1);
    // The threshold line in the dashed marker pen across the plot.
    const int ty = s.toPixelY(15.0);
    const int across = countColour(img, kBlack, 0, QRect(s.plotRect.left, ty, xc - 3 - s.plotRect.left, 1));
    EXPECT_GT(across, 0);
    EXPECT_LT(across, xc - 3 - s.plotRect.left);
    (void)b;
}

TEST_F(GraphCtlTest, PictureMarkersStandOnTheirStems) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    ctl->bitmaps.append("eye", 0, 10.0f, 5.0f);
    ctl->bitmaps.append("hidden", 1, 15.0f, 5.0f);
    ctl->bitmaps.setVisible("hidden", false);
    QImage img = paint(*ctl);
    savePng(img);
    const auto& s = primary();
    const int x = s.toPixelX(10.0), y = s.toPixelY(5.0);
    // 96 dpi: stem nearest(14.4) = 14, picture 22 x 1.0909 = 24 by 15 x 1.0909 = 16.
    EXPECT_EQ(px(img, x, y - 1), kBlack);
    EXPECT_EQ(px(img, x, y - 13), kBlack);
    const QRect picture(x - 12, y - 14 - 16, 24, 16);
    const QColor iris(0x20, 0x60, 0xC0);
    EXPECT_GT(countColour(img, iris, 0, picture), 10);
    EXPECT_EQ(countColour(img, iris), countColour(img, iris, 0, picture));
}

TEST_F(GraphCtlTest, EllipseOutlineAxesAndHandles) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    curvex::Ellipse e;
    e.key = "e";
    e.setFocus(0, {6, 10});
    e.setFocus(1, {14, 10});
    e.setSumDist(12);
    e.setColor(BLUE);
    ctl->ellipseList.addEllipse(e);
    QImage img = paint(*ctl);
    savePng(img, "plain");
    const int plain = countColour(img, kBlue);
    EXPECT_GT(plain, 100);
    // The outline passes the ends of the major axis, (4, 10) and (16, 10).
    const auto& s = primary();
    EXPECT_LE(std::abs(findColour(img, kBlue).left() - s.toPixelX(4.0)), 1);
    EXPECT_LE(std::abs(findColour(img, kBlue).right() - s.toPixelX(16.0)), 1);
    curvex::Ellipse& in = *ctl->ellipseList.findEllipse("e");
    in.hovered = true;
    in.handleHovered = true;
    img = paint(*ctl);
    savePng(img, "handles");
    ASSERT_EQ(in.screenShape.handles.size(), 4u);
    for (const auto& h : in.screenShape.handles) {
        const int hx = curvex::nearest(h.x), hy = curvex::nearest(h.y);
        EXPECT_EQ(countColour(img, kBlue, 0, QRect(hx - 3, hy - 3, 7, 7)), 49) << hx << "," << hy;
    }
    EXPECT_GT(countColour(img, kBlue), plain);
}

TEST_F(GraphCtlTest, BarLabelsSlantWithTheAngle) {
    for (auto [k, x] : {std::pair{"a", 2.0}, std::pair{"b", 5.0}, std::pair{"c", 8.0}}) {
        curvex::BarGraph b;
        b.key = k;
        b.x = x;
        b.height = x;
        b.width = 12;
        b.color = RED;
        b.label = std::string("label ") + k;
        ctl->barGraphs.addBar(b);
    }
    ctl->ShowHTicks = false;
    QImage flat = paint(*ctl);
    savePng(flat, "flat");
    const int labelsTop = primary().plotRect.bottom + 5;
    const QRect band(2, labelsTop, 396, 297 - labelsTop - 1);
    const QRect inkFlat = findColour(flat, kBlack, 0, band);
    ctl->barGraphLabelAngle = -45;  // reading down to the right
    QImage slanted = paint(*ctl);
    savePng(slanted, "slanted");
    const int labelsTop2 = primary().plotRect.bottom + 5;
    const QRect ink = findColour(slanted, kBlack, 0, QRect(2, labelsTop2, 396, 297 - labelsTop2 - 1));
    QFontMetrics fm(ctl->textFont(), &flat);
    EXPECT_LE(inkFlat.height(), fm.height() + 2);
    EXPECT_GT(ink.height(), 2 * fm.height());  // a slanted label reaches down the band
    EXPECT_GT(countColour(slanted, kRed), 3 * 8 * 10);
}

TEST_F(GraphCtlTest, HoverBoxTexts) {
    curvex::Graph& g = addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    g.toolTip = "A1";
    ctl->hoverInfo = true;
    ctl->highlightedGraphKey = "a";
    ctl->showThreshold = true;
    ctl->setCurrentThreshold(5.5f);
    paint(*ctl);
    ctl->pointer = QPoint(primary().toPixelX(3.0), primary().toPixelY(4.0));
    QImage img = paint(*ctl);
    savePng(img, "amplification");
    ASSERT_EQ(ctl->hoverTexts.size(), 3u);
    EXPECT_EQ(ctl->hoverTexts[1], "c(t): 5.50");
    EXPECT_EQ(ctl->hoverTexts[2], "A1");
    EXPECT_EQ(ctl->hoverTexts[0].front(), '(');
    // The box is drawn at the pointer + 15 on the back colour, framed.
    const int x = ctl->pointer.x() + 15 - 1;
    EXPECT_EQ(px(img, x, ctl->pointer.y() + 3), kBlack);
    g.well.setCurveKind(curvex::Melting);
    g.well.peakX = 65.5f;
    g.well.peakWidth = 2.25f;
    paint(*ctl);
    EXPECT_EQ(ctl->hoverTexts[0], "dI/dT max tm: 65.50");
    EXPECT_EQ(ctl->hoverTexts[1], "Peak width: 2.25");
    EXPECT_EQ(ctl->hoverTexts[2], "A1");
}

TEST_F(GraphCtlTest, TitlesReadAlongTheirAxes) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);
    addGraph("b", BLUE, ramp(21), 0.0f, 1.0f);
    onTwoScales(*ctl);
    ctl->xAxisLabel = "Cycle";
    ctl->yAxisLabel = "Fluorescence";
    ctl->yAxis2Label = "Second";
    ctl->xAxisLabelColor = 0x00FF00;
    ctl->yAxisLabelColor = 0x00FF00;
    ctl->yAxis2LabelColor = 0xFF00FF;
    ctl->resize(500, 400);
    ctl->graphList.findGraph("a")->visible = false;
    ctl->graphList.findGraph("b")->visible = false;
    QImage img = paint(*ctl);
    savePng(img);
    const QColor green(0, 255, 0), magenta(255, 0, 255);
    const int midX = 250;
    const QRect xTitle = findColour(img, green, 0, QRect(0, 300, 500, 100));
    const QRect yTitle = findColour(img, green, 0, QRect(0, 0, 60, 300));
    const QRect y2Title = findColour(img, magenta, 0, QRect(440, 0, 60, 400));
    EXPECT_GT(xTitle.width(), 2 * xTitle.height());
    EXPECT_GT(yTitle.height(), 2 * yTitle.width());
    EXPECT_GT(y2Title.height(), 2 * y2Title.width());
    const auto& s = primary();
    EXPECT_LE(std::abs(yTitle.center().y() - (s.plotRect.top + s.plotRect.bottom) / 2), 3);
    EXPECT_LE(std::abs(xTitle.center().x() - (s.plotRect.left + s.plotRect.right) / 2), 3);
    (void)midX;
    // The y title reads upwards: its "F" lies at the bottom; the secondary reads downwards.
    EXPECT_GT(countColour(img, green, 0, QRect(yTitle.left(), yTitle.bottom() - 8, yTitle.width(), 9)),
              countColour(img, green, 0, QRect(yTitle.left(), yTitle.top(), yTitle.width(), 9)));
}

TEST_F(GraphCtlTest, TimeAndLogAxesPaint) {
    addGraph("t", RED, ramp(61), 0.0f, 60.0f);  // an hour in minutes
    ctl->KLUDGEshowXAsTime = true;
    QImage img = paint(*ctl);
    savePng(img, "time");
    EXPECT_EQ(primary().xTickStep % 60, 0);  // a time step of whole minutes
    ctl->KLUDGEshowXAsTime = false;
    ctl->graphList.removeAllGraphs();
    addGraph("l", RED, {-3, -2, -1, 0, 1, 2}, 0.0f, 1.0f);  // exponents
    ctl->YDataIsLog = true;
    ctl->YDataLogBase = 10;
    img = paint(*ctl);
    savePng(img, "log");
    // Every log tick is full length: the ticks at exponents -3 .. 2 reach 7 px left of the axis.
    const auto& s = primary();
    for (int e = -2; e <= 2; ++e) EXPECT_EQ(px(img, s.plotRect.left - 1 - 7, s.toPixelY(e)), kBlack) << e;
}

// What the host highlights is drawn as the pointer's highlight is: the curve
// last and in its highlight pen, the point at twice its radius.
TEST_F(GraphCtlTest, HostHighlightedCurveAndPointAreDrawnAsTheHoveredOnes) {
    addGraph("a", RED, std::vector<float>(11, 5.0f), 0.0f, 1.0f);
    addGraph("b", BLUE, std::vector<float>(11, 5.0f), 0.0f, 1.0f);  // over a, drawn after it
    ctl->AddPlotPoint("p", 2, 2, 0x00FF00);
    ctl->forcedYMin = {true, 0.0f};
    ctl->forcedYMax = {true, 10.0f};
    const QColor kGreen(0, 255, 0);
    QImage plain = paint(*ctl);
    savePng(plain, "plain");
    const auto& s = primary();
    const int x = s.toPixelX(5.0), y = s.toPixelY(5.0);
    const int px0 = s.toPixelX(2.0), py0 = s.toPixelY(2.0);
    // The radius at 96 dpi: max(5, nearest(96 x 0.05)) = 5.
    EXPECT_EQ(px(plain, x, y), kBlue);
    EXPECT_EQ(px(plain, x, y - 1), kWhite);
    EXPECT_EQ(px(plain, px0 + 3, py0), kGreen);
    EXPECT_EQ(px(plain, px0 + 7, py0), kWhite);

    EXPECT_TRUE(ctl->SetHighlightedGraph("a"));
    EXPECT_TRUE(ctl->SetHighlightedPlotPoint("p"));
    QImage hot = paint(*ctl);
    savePng(hot, "host");
    EXPECT_EQ(px(hot, x, y), kRed);  // on top
    EXPECT_EQ(px(hot, x, y - 1), kRed);  // the 3 px highlight pen
    EXPECT_EQ(px(hot, x, y + 1), kRed);
    EXPECT_EQ(px(hot, x, y - 2), kWhite);  // no black 6 px pen: the graph's flag is not set
    // A circle of radius 10 from (x - 10, y - 10) to (x + 11, y + 11).
    EXPECT_EQ(px(hot, px0 + 8, py0), kGreen);
    EXPECT_EQ(px(hot, px0 - 8, py0), kGreen);
    EXPECT_EQ(px(hot, px0, py0 - 8), kGreen);
    EXPECT_EQ(px(hot, px0 + 12, py0), kWhite);

    // Without ShowHighlights the highlighted curve is still drawn last, in its
    // normal pen.
    ctl->ShowHighlights = false;
    QImage quiet = paint(*ctl);
    EXPECT_EQ(px(quiet, x, y), kRed);
    EXPECT_EQ(px(quiet, x, y - 1), kWhite);

    // An empty key clears it.
    ctl->ShowHighlights = true;
    EXPECT_TRUE(ctl->SetHighlightedGraph(""));
    EXPECT_TRUE(ctl->SetHighlightedPlotPoint(""));
    EXPECT_TRUE(paint(*ctl) == plain);
}

// The hover box's C(t) on a scale other than the primary one uses that
// scale's own threshold record, and the current threshold where it has none.
TEST_F(GraphCtlTest, HoverBoxThresholdOfASecondaryScale) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);   // C(t) = t on both
    addGraph("b", BLUE, ramp(21), 0.0f, 1.0f);
    onTwoScales(*ctl);
    ctl->showThreshold = true;
    ctl->setCurrentThreshold(5.5f);
    ctl->hoverInfo = true;
    struct Row {
        const char* what;
        const char* hovered;
        const char* recordKey;  // a record with threshold 2.5, "" for none
        const char* line;
    } rows[] = {
        {"secondary without a record", "b", "", "c(t): 5.50"},
        {"secondary with its record", "b", "R", "c(t): 2.50"},
        {"primary with a record", "a", "L", "c(t): 5.50"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ctl->ClearDataScaleInfo("L");
        ctl->ClearDataScaleInfo("R");
        if (*r.recordKey) ctl->SetScaleThreshold(r.recordKey, 2.5f);
        ctl->highlightedGraphKey = r.hovered;
        paint(*ctl);
        ctl->pointer = QPoint(primary().toPixelX(3.0), primary().toPixelY(4.0));
        QImage img = paint(*ctl);
        ASSERT_EQ(ctl->hoverTexts.size(), 3u);
        EXPECT_EQ(ctl->hoverTexts[1], r.line);
        if (r.recordKey[0] == '\0') savePng(img, "no-record");
    }
}

// Bar labels are text of the control: in the fore colour.
TEST_F(GraphCtlTest, BarLabelsAreWrittenInTheForeColour) {
    for (auto [k, x] : {std::pair{"a", 2.0}, std::pair{"b", 5.0}, std::pair{"c", 8.0}}) {
        ctl->AddBarGraph(k, std::string("label ") + k, float(x), 12.0f, float(x), RED);
    }
    ctl->ShowHTicks = false;
    ctl->foreColor = 0x00FF00;
    QImage img = paint(*ctl);
    savePng(img);
    const QColor kGreen(0, 255, 0);
    // Below the 3 px ticks under the axis only the labels are drawn.
    const int labelsTop = primary().plotRect.bottom + 5;
    const QRect band(2, labelsTop, 396, 297 - labelsTop - 1);
    const QRect ink = findColour(img, kGreen, 0, band);
    QFontMetrics fm(ctl->textFont(), &img);
    EXPECT_GT(ink.width(), primary().toPixelX(8.0) - primary().toPixelX(2.0));
    EXPECT_LE(ink.height(), fm.height() + 2);
    EXPECT_EQ(countColour(img, kBlack, 0, band), 0);
}

namespace {
// The black pixels of `text` written at (0, 0) in `font` on a page of `dpi`:
// their offsets from that origin.
std::vector<QPoint> textInk(const QFont& font, const std::string& text, int dpi = 96) {
    QImage page(200, 60, QImage::Format_RGB32);
    page.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    page.fill(Qt::white);
    {
        QPainter p(&page);
        kvctl::gdi::begin(p);
        p.setFont(font);
        kvctl::gdi::textOut(p, 20, 20, text, Qt::black);
    }
    std::vector<QPoint> ink;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (QColor(page.pixel(x, y)) == kBlack) ink.push_back(QPoint(x - 20, y - 20));
    return ink;
}

// The black pixels of `img` inside `r`, as offsets from `origin`.
std::vector<QPoint> inkIn(const QImage& img, const QRect& r, QPoint origin) {
    std::vector<QPoint> ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (QColor(img.pixel(x, y)) == kBlack) ink.push_back(QPoint(x, y) - origin);
    return ink;
}

// A step from the tick table (two significant digits) from a measured one.
double twoDigits(double v) {
    const double p = std::pow(10.0, std::floor(std::log10(v)) - 1);
    return std::round(v / p) * p;
}

std::string g7(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.7g", v);
    return b;
}
}  // namespace

// The secondary axes: solid lines one pixel outside the plot on the right
// and at the top, full ticks at the steps and short ones at the fifths
// pointing away from the plot, and plain "%.7g" labels (never as time)
// 2 px beyond the y ticks and 3 px above the x ticks.
TEST_F(GraphCtlTest, SecondaryAxesTicksAndLabels) {
    addGraph("a", RED, ramp(21), 0.0f, 1.0f);  // L: x 0 .. 20, y 0 .. 20
    std::vector<float> r;
    for (int i = 0; i < 21; ++i) r.push_back(50.0f * float(i));
    addGraph("b", BLUE, r, 0.0f, 0.1f);  // R: x 0 .. 2, y 0 .. 1000
    onTwoScales(*ctl);
    ctl->KLUDGEshowXAsTime = true;  // the primary axes as times, the secondary ones not
    ctl->KLUDGEshowYAsTime = true;
    ctl->setScaleDrawLimit("R", 2, 500.0f);  // a y draw maximum: not on the secondary axis
    ctl->resize(500, 400);
    QImage img = paint(*ctl);
    savePng(img);
    const curvex::Scale& s2 = ctl->scaleArray.at(ctl->scaleArray.secondaryIndex);
    ASSERT_EQ(s2.key, "R");
    const curvex::PlotRect pr = s2.plotRect;
    const int tick = 7;           // nearest(96 x 0.07)
    const int shortTick = 4;      // (7 + 1) / 2
    QFontMetrics fm(ctl->textFont(), &img);
    const int h = fm.height();

    // The secondary y axis, one pixel right of the plot, solid over its height.
    const int ax = pr.right + 1;
    for (int y = pr.top; y <= pr.bottom; ++y) ASSERT_EQ(px(img, ax, y), kBlack) << y;
    // Ticks: every one reaches the short length, those at the steps the full one.
    std::vector<int> ticks, full;
    for (int y = pr.top; y <= pr.bottom; ++y) {
        if (px(img, ax + 1, y) != kBlack) continue;
        ticks.push_back(y);
        EXPECT_EQ(px(img, ax + shortTick, y), kBlack) << y;
        if (px(img, ax + shortTick + 1, y) == kBlack) {
            full.push_back(y);
            EXPECT_EQ(px(img, ax + tick, y), kBlack) << y;
            EXPECT_EQ(px(img, ax + tick + 1, y), kWhite) << y;
        }
    }
    ASSERT_GE(full.size(), 3u);
    ASSERT_GE(ticks.size(), 11u);
    // Five intervals per step: four short ticks between two full ones.
    for (std::size_t i = 0; i + 1 < full.size(); ++i)
        EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(), [&](int y) { return y < full[i] && y > full[i + 1]; }) +
                      std::count_if(ticks.begin(), ticks.end(), [&](int y) { return y > full[i] && y < full[i + 1]; }),
                  4);
    const double yStep = twoDigits(std::fabs(s2.toDataY(full.front()) - s2.toDataY(full.back())) / double(full.size() - 1));
    for (int y : full) {
        const double v = std::round(s2.toDataY(y) / yStep) * yStep;
        const std::string text = g7(v);
        SCOPED_TRACE(text);
        // Left-aligned 2 px beyond the tick's end, centred on the tick.
        const QPoint origin(ax + tick + 2, y - h / 2);
        const QRect cell(ax + tick + 1, y - h / 2, fm.horizontalAdvance(QString::fromStdString(text)) + 3, h);
        EXPECT_EQ(inkIn(img, cell, origin), textInk(ctl->textFont(), text));
    }

    // The secondary x axis, one pixel above the plot, solid over its width.
    const int ay = pr.top - 1;
    for (int x = pr.left; x <= pr.right; ++x) ASSERT_EQ(px(img, x, ay), kBlack) << x;
    // Ticks from two pixels above the plot upwards.
    std::vector<int> xticks, xfull;
    for (int x = pr.left; x <= pr.right; ++x) {
        if (px(img, x, ay - 1) != kBlack) continue;
        xticks.push_back(x);
        EXPECT_EQ(px(img, x, ay - shortTick), kBlack) << x;
        if (px(img, x, ay - shortTick - 1) == kBlack) {
            xfull.push_back(x);
            EXPECT_EQ(px(img, x, ay - tick), kBlack) << x;
            EXPECT_EQ(px(img, x, ay - tick - 1), kWhite) << x;
        }
    }
    ASSERT_GE(xfull.size(), 2u);
    ASSERT_GE(xticks.size(), 6u);
    const double m = twoDigits(std::fabs(s2.toDataX(xticks.back()) - s2.toDataX(xticks.front())) / double(xticks.size() - 1));
    for (int x : xfull) {
        const double v = std::round(s2.toDataX(x) / m) * m;
        const std::string text = g7(v);
        SCOPED_TRACE(text);
        // Centred on the tick; the tick runs from ay - 1 up to its end at
        // ay - 1 - 7 (left out) and the label's cell ends 3 px above that.
        const int w = fm.horizontalAdvance(QString::fromStdString(text));
        const int cellBottom = ay - 1 - tick - 3;  // exclusive
        const QPoint origin(x - w / 2, cellBottom - h);
        const QRect cell(x - w / 2 - 1, cellBottom - h, w + 3, h + 3);
        EXPECT_EQ(inkIn(img, cell, origin), textInk(ctl->textFont(), text));
    }
}
