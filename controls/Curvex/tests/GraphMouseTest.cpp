// The graph control's mouse, offscreen: synthetic mouse events on a control
// painted once so its scales exist.
#include "controls/Curvex/tests/GraphFixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace gtest_graph {
namespace {

class GraphMouseTest : public GraphCtlTest {
protected:
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons buttons = Qt::NoButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(p), QPointF(ctl->mapToGlobal(p)), button, buttons, mods);
        QCoreApplication::sendEvent(ctl.get(), &e);
    }
    void move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton) { send(QEvent::MouseMove, p, Qt::NoButton, buttons); }
    void press(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseButtonPress, p, b, b, mods);
    }
    void release(QPoint p, Qt::MouseButton b) { send(QEvent::MouseButtonRelease, p, b, Qt::NoButton); }
    QPoint at(float x, float y) { return QPoint(primary().toPixelX(x), primary().toPixelY(y)); }
    // Events other than the pointer's data report.
    std::vector<std::string> seen() {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("MouseOverData", 0) != 0) out.push_back(e);
        events.clear();
        return out;
    }
    Variant method(int id, kvctl::Args args) {
        Variant out;
        std::string error;
        EXPECT_EQ(ctl->invoke(id, kvctl::InvokeKind::Method, args, &out, &error), kvctl::S_OK) << id << ": " << error;
        return out;
    }
    void flatGraph() {
        addGraph("g", 0xFF, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // x 1 .. 10
        addGraph("h", 0xFF00, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        paint(*ctl);
        events.clear();
    }
};

TEST_F(GraphMouseTest, HoverOntoAGraphFiresOnceAndEveryMoveAwayFiresEmpty) {
    flatGraph();
    move(at(5, 1));
    move(at(5.5f, 1));  // still on it: no second event
    EXPECT_EQ(seen(), std::vector<std::string>{"GraphSelected 0"});
    EXPECT_EQ(ctl->highlightedGraphKey, "g");
    move(at(5, 5));
    move(at(6, 5));
    EXPECT_EQ(seen(), (std::vector<std::string>{"GraphSelected 0", "GraphSelected 0"}));
    EXPECT_EQ(ctl->highlightedGraphKey, "");
}

TEST_F(GraphMouseTest, GraphSelectedCarriesTheKey) {
    flatGraph();
    std::vector<std::string> keys;
    ctl->connect(curvex::EvGraphSelected, [&keys](const kvctl::Args& a) { keys.push_back(a[0].s); });
    move(at(5, 9));
    move(at(5, 5));
    move(at(5, 1));
    EXPECT_EQ(keys, (std::vector<std::string>{"h", "", "g"}));
}

TEST_F(GraphMouseTest, ThresholdDragRoundsToFourDecimalsWithinItsBounds) {
    flatGraph();
    ctl->showThreshold = true;
    curvex::Scale& s = ctl->scaleArray.at(ctl->scaleArray.primaryIndex);
    const int bottom = s.plotRect.bottom, midX = (s.plotRect.left + s.plotRect.right) / 2;
    struct Row {
        float pointerY, stored;
    } rows[] = {{1.234567f, 1.2346f}, {1.23444f, 1.2344f}, {-2.00004f, -1.9999f} /* trunc(-19999.9) */, {500.0f, 100.0f}};
    ctl->maxThreshold = 100.0f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pointerY);
        // The data y at the plot's bottom edge is viewY exactly.
        s.viewY = r.pointerY;
        ctl->setCurrentThreshold(r.pointerY + 0.1f);
        move(QPoint(midX, bottom));  // within the tolerance of the line: hovered
        ASSERT_TRUE(ctl->thresholdHot);
        press(QPoint(midX, bottom), Qt::LeftButton);
        move(QPoint(midX, bottom), Qt::LeftButton);
        EXPECT_EQ(ctl->currentThreshold(), r.stored);
        release(QPoint(midX, bottom), Qt::LeftButton);
        std::vector<std::string> marker;
        for (const auto& e : seen())
            if (e.rfind("GraphSelected", 0) != 0) marker.push_back(e);  // off the graphs: fired on every move
        EXPECT_EQ(marker, (std::vector<std::string>{"ThresholdChanged", "ThresholdMoveDone", "LButtonUp"}));
    }
}

TEST_F(GraphMouseTest, LeftXThresholdStopsShortOfTheRightOne) {
    flatGraph();
    ctl->showXThresholds = true;
    ctl->minDistBetweenXThresholds = 1.0f;
    ctl->setRightThreshold(6.0f);
    ctl->setLeftThreshold(2.0f);
    const int band = primary().plotRect.bottom - 2;
    move(QPoint(primary().toPixelX(2.0), band));
    ASSERT_TRUE(ctl->leftThresholdHot);
    press(QPoint(primary().toPixelX(2.0), band), Qt::LeftButton);
    events.clear();
    move(QPoint(primary().toPixelX(9.0), band), Qt::LeftButton);
    EXPECT_EQ(ctl->leftThreshold(), 5.0f);  // 6 - 1
    EXPECT_EQ(seen(), std::vector<std::string>{"LeftThresholdChanged"});
    move(QPoint(primary().toPixelX(20.0), band), Qt::LeftButton);  // unchanged: no event
    EXPECT_TRUE(seen().empty());
    release(QPoint(0, 0), Qt::LeftButton);
}


TEST_F(GraphMouseTest, CycleMarkerDragFollowsThePointerWithinTheGraphsXRange) {
    flatGraph();  // x from 1 to 10
    ctl->showCycle = true;
    ctl->setCurrentCycle(4.0f);
    const int x4 = primary().toPixelX(4.0), y = primary().toPixelY(5.0);  // between the two graphs
    // Hovered within the tolerance of 6 px, not at 7.
    move(QPoint(x4 + 7, y));
    EXPECT_FALSE(ctl->cycleHot);
    move(QPoint(x4 - 6, y));
    ASSERT_TRUE(ctl->cycleHot);
    press(QPoint(x4 - 6, y), Qt::LeftButton);
    events.clear();
    auto marker = [this] {
        std::vector<std::string> out;
        for (const auto& e : seen())
            if (e.rfind("GraphSelected", 0) != 0) out.push_back(e);  // off the graphs: fired on every move
        return out;
    };
    // Half a pixel in x units: where a pixel lands in data.
    const double halfPixel = 0.5 / primary().xScale;
    move(at(7.0f, 5.0f), Qt::LeftButton);
    EXPECT_NEAR(ctl->currentCycle(), 7.0, halfPixel);
    EXPECT_EQ(marker(), std::vector<std::string>{"CycleChanged"});
    move(at(7.0f, 5.0f), Qt::LeftButton);  // no change: no event
    EXPECT_TRUE(marker().empty());
    struct Row {
        float pointerX, stored;
    } rows[] = {{25.0f, 10.0f}, {-3.0f, 1.0f}};  // clamped to the first and last x of the graphs
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pointerX);
        move(at(r.pointerX, 5.0f), Qt::LeftButton);
        EXPECT_EQ(ctl->currentCycle(), r.stored);
        EXPECT_EQ(marker(), std::vector<std::string>{"CycleChanged"});
    }
    release(at(-3.0f, 5.0f), Qt::LeftButton);
    EXPECT_EQ(marker(), std::vector<std::string>{"LButtonUp"});  // no ThresholdMoveDone
    // Button up: moves no longer drag it.
    move(at(6.0f, 5.0f));
    EXPECT_EQ(ctl->currentCycle(), 1.0f);
    EXPECT_FALSE(ctl->cycleHot);
    EXPECT_TRUE(marker().empty());
}
TEST_F(GraphMouseTest, RightButtonBandZoomsAndDoubleClickResets) {
    flatGraph();
    press(at(3, 8), Qt::RightButton, Qt::ShiftModifier);
    EXPECT_FALSE(ctl->rubberBandActive);  // shift: no band
    release(at(3, 8), Qt::RightButton);
    EXPECT_FALSE(ctl->pendingZoom.on);

    const QPoint a = at(3, 8), b = at(7, 2);
    press(a, Qt::RightButton);
    EXPECT_TRUE(ctl->rubberBandActive);
    move(b, Qt::RightButton);
    release(b, Qt::RightButton);
    EXPECT_FALSE(ctl->rubberBandActive);
    ASSERT_TRUE(ctl->pendingZoom.on);
    const curvex::Scale& s = primary();
    EXPECT_FLOAT_EQ(ctl->pendingZoom.xFrom, float(s.toDataX(a.x())));
    EXPECT_FLOAT_EQ(ctl->pendingZoom.xTo, float(s.toDataX(b.x())));
    EXPECT_FLOAT_EQ(ctl->pendingZoom.yFrom, float(s.toDataY(b.y())));
    EXPECT_FLOAT_EQ(ctl->pendingZoom.yTo, float(s.toDataY(a.y())));
    events.clear();
    EXPECT_NE(kvui::testing::savePng(paint(*ctl), "zoomed"), "");
    const std::vector<std::string> four{"AmpXChanged", "AmpYChanged", "ScrollXChanged", "ScrollYChanged"};
    std::vector<std::string> names;
    for (const auto& e : seen()) names.push_back(e.substr(0, e.find(' ')));
    EXPECT_EQ(names, four);
    EXPECT_FALSE(ctl->pendingZoom.on);

    send(QEvent::MouseButtonDblClick, a, Qt::RightButton, Qt::RightButton);
    ASSERT_TRUE(ctl->pendingZoom.on);
    EXPECT_EQ(ctl->pendingZoom.xFrom, primary().minX);
    EXPECT_EQ(ctl->pendingZoom.xTo, primary().maxX);
}

// The hover repaints only the region it changes; a paint of that region
// over the last picture gives what a whole paint gives.
TEST_F(GraphMouseTest, HoverRepaintOfItsRegionMatchesAWholePaint) {
    // Eight rising curves of 20 reads at x = 1 .. 20, each 1.1 at x = 1 + c.
    for (int k = 0; k < 8; ++k) {
        const double c = 3.0 + 1.5 * k;
        std::vector<float> reads;
        for (int i = 0; i < 20; ++i) reads.push_back(float(0.1 + 2.0 / (1.0 + std::exp(c - i))));
        addGraph("w" + std::to_string(k), 0x00201000u * uint32_t(k + 1) + 0x40, reads).toolTip =
            "well " + std::to_string(k) + " of the demo plate";
    }
    ctl->showThreshold = true;
    ctl->setCurrentThreshold(0.8f);
    QImage shown = paint(*ctl);
    const curvex::PlotRect pr = primary().plotRect;
    const int plotArea = (pr.right - pr.left) * (pr.bottom - pr.top);
    auto area = [](const QRegion& r) {
        int a = 0;
        for (const QRect& q : r) a += q.width() * q.height();
        return a;
    };
    struct Step {
        const char* what;
        float x, y;
        const char* hovered;
        bool small;  // the region leaves most of the plot out
    } steps[] = {
        {"onto a curve", 1 + 7.5f, 1.1f, "w3", false},
        {"along it", 1 + 7.5f + 0.1f, 1.2f, "w3", true},
        {"onto another", 1 + 12.0f, 1.1f, "w6", false},
        {"off every curve", 2.0f, 1.8f, "", false},
        {"nothing changes off the curves", 2.5f, 1.8f, "", true},
        {"onto the last, near the right edge", 1 + 13.5f, 1.1f, "w7", false},
        {"along it to the plateau", 19.5f, 2.05f, "w7", true},
        {"down to the first at the bottom", 1 + 3.0f, 1.1f, "w0", false},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        move(at(st.x, st.y));
        ASSERT_EQ(ctl->highlightedGraphKey, st.hovered);
        const QRegion r = ctl->hoverRepaint;
        EXPECT_LT(area(r), 400 * 300) << "the whole control";
        if (st.small) {
            EXPECT_LT(area(r), plotArea / 2);
        }
        if (!r.isEmpty()) {
            QPainter p(&shown);
            ctl->draw(p, ctl->rect(), r);
        }
        EXPECT_TRUE(ctl->hoverRepaint.isEmpty());
        const QImage whole = paint(*ctl);
        EXPECT_TRUE(shown == whole);
        if (!(shown == whole)) {
            kvui::testing::savePng(shown, "partial");
            kvui::testing::savePng(whole, "whole");
            shown = whole;
        }
    }
}

// On screen: the hover's partial repaint, and a whole one after it when a
// host changed the graphs without a repaint (the rest of the control is
// stale then too).
TEST_F(GraphMouseTest, HoverRepaintsTheWholeControlWhenTheGraphsChangedUnseen) {
    flatGraph();
    const int unshown = ctl->paintCount();
    ctl->show();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return ctl->paintCount() > unshown; }));
    auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    ASSERT_TRUE(kvui::testing::waitFor([&] {
        const int n = ctl->paintCount();
        settle();
        return ctl->paintCount() == n;
    }));
    int before = ctl->paintCount();
    move(at(5, 1));  // onto g: its highlight
    ASSERT_FALSE(ctl->hoverRepaint.isEmpty());
    ASSERT_TRUE(kvui::testing::waitFor([&] { return ctl->paintCount() > before; }));
    settle();
    settle();
    EXPECT_EQ(ctl->paintCount(), before + 1);  // the hover's region only

    addGraph("k", 0xFF0000, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5});  // no repaint asked for
    before = ctl->paintCount();
    move(at(5, 9));  // onto h
    ASSERT_TRUE(kvui::testing::waitFor([&] { return ctl->paintCount() >= before + 2; }));
}

TEST_F(GraphMouseTest, GraphLineEditFiresTheNewEndPoints) {
    flatGraph();
    ctl->AddGraphLine("L", 2, 5, 8, 5, 0, 0);
    ctl->graphLines.setLineModifiable("L", true);
    std::vector<std::string> changes;
    ctl->connect(curvex::EvGraphLineChanged, [&changes](const kvctl::Args& a) {
        changes.push_back(a[0].s + " " + std::to_string(a[1].d) + " " + std::to_string(a[2].d) + " " +
                          std::to_string(a[3].d) + " " + std::to_string(a[4].d));
    });
    move(at(5, 5));
    ASSERT_EQ(ctl->hoveredLineKey, "L");
    press(at(5, 5), Qt::RightButton);
    ASSERT_EQ(ctl->graphLineEditState, 1);
    // A click on the first point again in state 2 changes nothing.
    press(at(3, 3), Qt::LeftButton);
    release(at(3, 3), Qt::LeftButton);
    press(at(3, 3), Qt::LeftButton);
    release(at(3, 3), Qt::LeftButton);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(ctl->graphLineEditState, 0);
    EXPECT_EQ(ctl->graphLines.findLine("L")->segment.x1, 2.0f);
    // Again, to a new place.
    move(at(5, 5));
    press(at(5, 5), Qt::RightButton);
    const curvex::Scale& s = primary();
    const QPoint p1 = at(2, 3), p2 = at(8, 7);
    press(p1, Qt::LeftButton);
    move(p2, Qt::LeftButton);
    press(p2, Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1u);
    const std::string expect = "L " + std::to_string(double(float(s.toDataX(p1.x())))) + " " +
                               std::to_string(double(float(s.toDataY(p1.y())))) + " " +
                               std::to_string(double(float(s.toDataX(p2.x())))) + " " +
                               std::to_string(double(float(s.toDataY(p2.y()))));
    EXPECT_EQ(changes[0], expect);
    EXPECT_EQ(ctl->graphLines.findLine("L")->segment.x2, float(s.toDataX(p2.x())));
}

TEST_F(GraphMouseTest, PlotPointsAndBarsFireOnlyOnAChange) {
    ctl->AddPlotPoint("p", 3, 3, 0);
    ctl->AddPlotPoint("q", 8, 8, 0);
    paint(*ctl);
    std::vector<std::string> got;
    ctl->connect(curvex::EvPlotPointSelected, [&got](const kvctl::Args& a) { got.push_back("sel " + a[0].s); });
    ctl->connect(curvex::EvPlotPointLClicked, [&got](const kvctl::Args& a) { got.push_back("click " + a[0].s); });
    move(at(3, 3));
    move(at(3, 3));
    press(at(3, 3), Qt::LeftButton);
    release(at(3, 3), Qt::LeftButton);
    move(at(5.5f, 5.5f));
    move(at(5.6f, 5.6f));
    move(at(8, 8));
    EXPECT_EQ(got, (std::vector<std::string>{"sel p", "click p", "sel ", "sel q"}));
}

// The host's highlight and the pointer's are one: the selection events
// compare against what the host set (SetHighlightedGraph 84,
// SetHighlightedPlotPoint 88), and what the pointer highlights is what the
// host's methods find set.
TEST_F(GraphMouseTest, SelectionEventsCompareAgainstTheHostsHighlight) {
    flatGraph();  // g at y = 1, h at y = 9, x 1 .. 10
    ctl->AddPlotPoint("p", 3, 5, 0);
    ctl->AddPlotPoint("q", 8, 5, 0);
    paint(*ctl);
    std::vector<std::string> got;
    ctl->connect(curvex::EvGraphSelected, [&got](const kvctl::Args& a) { got.push_back("graph " + a[0].s); });
    ctl->connect(curvex::EvPlotPointSelected, [&got](const kvctl::Args& a) { got.push_back("point " + a[0].s); });
    ctl->connect(curvex::EvPlotPointLClicked, [&got](const kvctl::Args& a) { got.push_back("click " + a[0].s); });
    EXPECT_TRUE(method(84, {S("g")}).i);
    EXPECT_TRUE(method(88, {S("p")}).i);

    press(at(6, 3), Qt::LeftButton);  // over nothing: the highlighted point is clicked
    release(at(6, 3), Qt::LeftButton);
    EXPECT_EQ(got, std::vector<std::string>{"click p"});
    got.clear();
    move(at(3, 5));  // onto p, already highlighted; off g, which loses its highlight
    EXPECT_EQ(got, std::vector<std::string>{"graph "});
    got.clear();
    EXPECT_FALSE(method(84, {S("")}).i);  // the pointer cleared it: nothing to clear
    EXPECT_TRUE(method(84, {S("h")}).i);
    move(at(5, 9));  // onto h, already highlighted; off p
    EXPECT_EQ(got, std::vector<std::string>{"point "});
    got.clear();
    EXPECT_TRUE(method(88, {S("q")}).i);
    press(at(5, 9), Qt::LeftButton);
    release(at(5, 9), Qt::LeftButton);
    move(at(8, 5));  // onto q, already highlighted; off h
    move(at(5, 1));  // onto g; off q
    EXPECT_EQ(got, (std::vector<std::string>{"click q", "graph ", "graph g", "point "}));
    EXPECT_EQ(ctl->highlightedGraphKey, "g");
    EXPECT_EQ(ctl->highlightedPlotPointKey, "");
    EXPECT_FALSE(method(84, {S("g")}).i);  // the pointer's highlight is the host's
}

// A bar under the pointer is drawn bold until the host removes the bar
// highlights (166); the picture is then the plain one.
TEST_F(GraphMouseTest, ABarUnderThePointerIsPlainAfterRemoveAllBarGraphHighlights) {
    ctl->AddBarGraph("b0", "zero", 5, 20, 2, 0x00FF00);
    ctl->AddBarGraph("b1", "one", 4, 20, 5, 0x0000FF);
    ctl->AddBarGraph("b2", "two", 6, 20, 8, 0xFF0000);
    const QImage plain = paint(*ctl);
    kvui::testing::savePng(plain, "plain");
    const curvex::Scale& s = primary();
    const int left = int(std::trunc(s.toScreenX(5.0) - 10));  // the bar's left edge
    const int midY = (s.toPixelY(0.0) + s.toPixelY(4.0)) / 2;
    ASSERT_EQ(QColor(plain.pixel(left, midY)), QColor(Qt::black));  // the 1 px outline
    ASSERT_EQ(QColor(plain.pixel(left - 2, midY)), QColor(Qt::white));
    std::vector<std::string> got;
    ctl->connect(curvex::EvBarGraphSelected, [&got](const kvctl::Args& a) { got.push_back(a[0].s); });
    move(at(5, 2));
    EXPECT_EQ(got, std::vector<std::string>{"b1"});
    EXPECT_EQ(ctl->highlightedBarGraphKey, "b1");
    const QImage bold = paint(*ctl);
    kvui::testing::savePng(bold, "bold");
    EXPECT_EQ(QColor(bold.pixel(left - 2, midY)), QColor(Qt::black));  // the 5 px pen
    EXPECT_EQ(QColor(bold.pixel(left + 2, midY)), QColor(Qt::black));
    EXPECT_EQ(QColor(bold.pixel(left - 3, midY)), QColor(Qt::white));

    method(166, {});
    EXPECT_EQ(ctl->highlightedBarGraphKey, "");
    const QImage after = paint(*ctl);
    kvui::testing::savePng(after, "after");
    EXPECT_TRUE(after == plain);
    move(at(5.1f, 2));  // still over it: selected again
    EXPECT_EQ(got, (std::vector<std::string>{"b1", "b1"}));
}

// The zoom band is a frame 3 px wide inside the dragged rectangle.
TEST_F(GraphMouseTest, ZoomBandIsAFrameThreePixelsWide) {
    flatGraph();
    const QImage before = paint(*ctl);
    const QPoint a = at(3, 8), b = at(8, 2);
    press(a, Qt::RightButton);
    move(b, Qt::RightButton);
    ASSERT_TRUE(ctl->rubberBandActive);
    const QImage band = paint(*ctl);
    kvui::testing::savePng(band, "band");
    const QRect r = QRect(a, b).normalized();
    // Changed pixels of a row (or column) along the middle of an edge.
    auto changedInRow = [&](int y) {
        int n = 0;
        for (int x = r.left() + 10; x <= r.right() - 10; ++x) n += band.pixel(x, y) != before.pixel(x, y);
        return n;
    };
    auto changedInColumn = [&](int x) {
        int n = 0;
        for (int y = r.top() + 10; y <= r.bottom() - 10; ++y) n += band.pixel(x, y) != before.pixel(x, y);
        return n;
    };
    const int rowLength = r.width() - 20, columnLength = r.height() - 20;
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        // A halftone: about every other pixel of each line of the frame.
        EXPECT_GE(changedInRow(r.top() + d), rowLength / 3);
        EXPECT_GE(changedInRow(r.bottom() - d), rowLength / 3);
        EXPECT_GE(changedInColumn(r.left() + d), columnLength / 3);
        EXPECT_GE(changedInColumn(r.right() - d), columnLength / 3);
    }
    EXPECT_EQ(changedInRow(r.top() - 1), 0);
    EXPECT_EQ(changedInRow(r.top() + 3), 0);
    EXPECT_EQ(changedInRow(r.bottom() - 3), 0);
    EXPECT_EQ(changedInColumn(r.left() + 3), 0);
    EXPECT_EQ(changedInColumn(r.right() - 3), 0);
    EXPECT_EQ(changedInColumn(r.right() + 1), 0);
    // Inverted: a white pixel of the frame turns black.
    bool inverted = false;
    for (int x = r.left() + 10; x <= r.right() - 10; ++x)
        inverted = inverted || (QColor(before.pixel(x, r.top())) == Qt::white && QColor(band.pixel(x, r.top())) == Qt::black);
    EXPECT_TRUE(inverted);
    release(b, Qt::RightButton);
}

class GraphEllipseMouseTest : public GraphMouseTest {
protected:
    void SetUp() override {
        GraphMouseTest::SetUp();
        ctl->ellipses = true;
        for (int id : {curvex::EvEllipseCreated, curvex::EvEllipseModified, curvex::EvEllipseSelected,
                       curvex::EvMouseOverEllipse, curvex::EvPlotPointEnclosuresChanged, curvex::EvLButtonUp,
                       curvex::EvEllipseCreationCancelled}) {
            const std::string name = CCurvexGraphCtrl::events().find(id)->name;
            ctl->connect(id, [this, name](const kvctl::Args& a) { named.push_back(a.empty() ? name : name + " " + a[0].s); });
        }
        ctl->AddPlotPoint("p", 0, 0, 0);
        ctl->AddPlotPoint("q", 10, 10, 0);
        paint(*ctl);
    }
    std::vector<std::string> named;
};

TEST_F(GraphEllipseMouseTest, ThreeClicksDrawAnEllipse) {
    ctl->BeginEllipse("E1", 0, 0xFF);
    const QPoint a = at(3, 5), b = at(7, 5), c = at(5, 6);
    move(a);
    press(a, Qt::LeftButton);
    release(a, Qt::LeftButton);
    EXPECT_EQ(ctl->ellipseCreationState, 2);
    press(a, Qt::LeftButton);  // the same point again: no progress
    release(a, Qt::LeftButton);
    EXPECT_EQ(ctl->ellipseCreationState, 2);
    move(b);
    press(b, Qt::LeftButton);
    release(b, Qt::LeftButton);
    EXPECT_EQ(ctl->ellipseCreationState, 3);
    move(c);
    named.clear();
    press(c, Qt::LeftButton);
    EXPECT_EQ(ctl->ellipseCreationState, 0);
    EXPECT_EQ(named, std::vector<std::string>{"EllipseCreated E1"});
    const curvex::Ellipse* e = ctl->ellipseList.findEllipse("E1");
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->dataShape.sumDist, 0.0);
    EXPECT_TRUE(e->encloses(5, 5));
    EXPECT_FALSE(e->encloses(0, 0));
    release(c, Qt::LeftButton);
    EXPECT_NE(kvui::testing::savePng(paint(*ctl), "ellipse"), "");
}

TEST_F(GraphEllipseMouseTest, RightPressDuringCreationCancelsIt) {
    ctl->BeginEllipse("E2", 0, 0xFF);
    move(at(4, 4));
    press(at(4, 4), Qt::LeftButton);
    release(at(4, 4), Qt::LeftButton);
    named.clear();
    press(at(5, 5), Qt::RightButton);
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named.back(), "EllipseCreationCancelled E2");
    EXPECT_EQ(ctl->ellipseCreationState, 0);
    EXPECT_FALSE(ctl->rubberBandActive);
}

TEST_F(GraphEllipseMouseTest, HoverThenBodyDragMovesAndHandleDragReshapes) {
    const std::string key = ctl->AddEllipse(5, 5, 5, 5, 6, 0, 0xFF);  // a circle of radius 3 at (5, 5)
    paint(*ctl);
    const double r = 3.0 / std::sqrt(2.0);
    const QPoint onBody = at(float(5 + r), float(5 + r));
    move(onBody);
    EXPECT_EQ(named, (std::vector<std::string>{"EllipseSelected " + key, "MouseOverEllipse " + key}));
    named.clear();
    press(onBody, Qt::LeftButton);
    ASSERT_EQ(ctl->ellipseDragMode, 2);
    move(at(float(6 + r), float(5 + r)), Qt::LeftButton);  // one unit right
    release(at(float(6 + r), float(5 + r)), Qt::LeftButton);
    ASSERT_GE(named.size(), 2u);
    EXPECT_EQ(named[named.size() - 2], "EllipseModified " + key);  // before the button-up event
    EXPECT_EQ(named.back(), "LButtonUp");
    const curvex::Ellipse* e = ctl->ellipseList.findEllipse(key);
    EXPECT_NEAR(e->dataCentre().x, 6.0, 0.05);
    EXPECT_NEAR(e->dataCentre().y, 5.0, 0.05);

    // Away from it: cleared with empty keys.
    named.clear();
    move(at(9, 1));
    EXPECT_EQ(named, (std::vector<std::string>{"EllipseSelected ", "MouseOverEllipse "}));

    paint(*ctl);
    const double before = e->dataShape.sumDist;
    const curvex::PointD h = e->screenShape.handles[0];
    const QPoint hp(int(std::lround(h.x)), int(std::lround(h.y)));
    move(hp);
    ASSERT_GE(e->hoveredHandle, 0);
    press(hp, Qt::LeftButton);
    ASSERT_EQ(ctl->ellipseDragMode, 1);
    const QPoint c(ctl->scaleArray.at(0).toPixelX(6), ctl->scaleArray.at(0).toPixelY(5));
    const QPoint out(hp.x() + (hp.x() - c.x()) / 2, hp.y() + (hp.y() - c.y()) / 2);  // half as far again
    move(out, Qt::LeftButton);
    release(out, Qt::LeftButton);
    EXPECT_GT(e->dataShape.sumDist, before);
    EXPECT_NE(kvui::testing::savePng(paint(*ctl), "reshaped"), "");
}

TEST_F(GraphEllipseMouseTest, ShiftRightReleaseOpensTheDialogWhoseEllipseButtonStartsACreation) {
    ctl->AddEllipse(1, 1, 1, 1, 1, 0, 0);  // internal_0 is taken
    move(at(5, 5));
    press(at(5, 5), Qt::RightButton, Qt::ShiftModifier);
    EXPECT_FALSE(ctl->rubberBandActive);
    send(QEvent::MouseButtonRelease, at(5, 5), Qt::RightButton, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_NE(ctl->ellipseDialog, nullptr);
    EXPECT_EQ(ctl->ellipseDialog->objectName(), "210");
    auto* button = ctl->ellipseDialog->findChild<QPushButton*>(QStringLiteral("202"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(ctl->ellipseCreationState, 1);
    EXPECT_EQ(ctl->creationEllipse.key, "internal_1");
    press(at(5, 5), Qt::LeftButton);  // a left press closes the dialog
    EXPECT_EQ(ctl->ellipseDialog, nullptr);
}

// The host's handler of EllipseCreated still finds the new ellipse under
// its key: SendEllipseInfo reports it as the one being drawn and as the
// listed one.
TEST_F(GraphEllipseMouseTest, EllipseCreatedHandlerSeesTheNewKey) {
    std::vector<std::string> info;
    ctl->connect(curvex::EvEllipseInfo, [&info](const kvctl::Args& a) { info.push_back(a[0].s); });
    std::string creationKeyInHandler;
    ctl->connect(curvex::EvEllipseCreated, [this, &creationKeyInHandler](const kvctl::Args& a) {
        creationKeyInHandler = ctl->creationEllipse.key;
        ctl->SendEllipseInfo(a[0].s);
    });
    ctl->BeginEllipse("E1", 0, 0xFF);
    for (const QPoint p : {at(3, 5), at(7, 5), at(5, 6)}) {
        move(p);
        press(p, Qt::LeftButton);
        release(p, Qt::LeftButton);
    }
    ASSERT_NE(ctl->ellipseList.findEllipse("E1"), nullptr);
    EXPECT_EQ(creationKeyInHandler, "E1");
    EXPECT_EQ(info, (std::vector<std::string>{"E1", "E1"}));
    EXPECT_EQ(ctl->creationEllipse.key, "");  // cleared after the event
}

}  // namespace
}  // namespace gtest_graph
