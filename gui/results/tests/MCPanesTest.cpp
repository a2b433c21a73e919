// The melting-curve panes: scroll codes of bars and sliders, the dye spin,
// the graph's cursor and bounds, the spin arrows of the option edits and
// the output pane's clipboard text.
#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/tests/MCWindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSlider>

using namespace mctest;

namespace {

class MCPanesTest : public MCWindowTest {
protected:
    // Builds a small run whose every well peaks at 70 degrees and opens the window on it. With
    // dyes of 3 it adds a third colour and gives each dye a vector with a single 1.0; any other
    // value keeps the spec's own dyes. The assertion stops a test whose window shows no results.
    void openRun(int dyes = 2) {
        auto setup = mctest::smallSpec();
        if (dyes == 3) {
            setup.colours = 3;
            setup.dyes = {{"FAM", {1.0, 0.0, 0.0}}, {"ROX", {0.0, 1.0, 0.0}}, {"HEX", {0.0, 0.0, 1.0}}};
        }
        makeRun(plan([](int32_t, size_t) { return peakAt(70.0); }, setup));
        open();
        ASSERT_TRUE(win->HasResults());
    }
    // Shorthand for the window's graphs and options panes, dereferencing pointers the window holds
    // once a run is open.
    DialogMCGraphs& graphs() { return *win->m_graphsPane; }
    DialogMCOpts1& opts() { return *win->m_optsPane; }
};

}  // namespace

TEST_F(MCPanesTest, ScrollCodesOfABarAndASlider) {
    openRun();
    // Scroll bar 1006: 0 .. 9999 with a page of 1000 (scroll limit 9999).
    struct Case {
        int from;
        int code;
        int thumb;
        int to;
    };
    // Each case sets the bar to from, sends one scroll code and expects to in the view. Line codes
    // move 1 and page codes 1000, clamped at 0 and 9999: 9500 paged down would be 10500, so it
    // stops at 9999. SB_ENDSCROLL leaves 5000 where it was.
    const Case bar[] = {
        {5000, SB_LINEUP, 0, 4999},     {5000, SB_LINEDOWN, 0, 5001},   {5000, SB_PAGEUP, 0, 4000},
        {5000, SB_PAGEDOWN, 0, 6000},   {5000, SB_THUMBPOSITION, 1234, 1234}, {5000, SB_THUMBTRACK, 77, 77},
        {5000, SB_TOP, 0, 0},           {5000, SB_BOTTOM, 0, 9999},     {5000, SB_ENDSCROLL, 0, 5000},
        {0, SB_LINEUP, 0, 0},           {0, SB_PAGEUP, 0, 0},           {9999, SB_LINEDOWN, 0, 9999},
        {9500, SB_PAGEDOWN, 0, 9999},
    };
    for (const Case& c : bar) {
        graphs().m_scrollX->setValue(c.from);
        graphs().OnHScroll(graphs().m_scrollX, c.code, c.thumb);
        EXPECT_EQ(win->m_view.scrollX(), c.to) << c.from << " code " << c.code;
    }
    // Zoom slider 1025: the cache takes the maximum less the position.
    const Case slider[] = {{5000, SB_LINEUP, 0, 4999}, {5000, SB_PAGEDOWN, 0, 6000}, {9500, SB_PAGEDOWN, 0, 9999},
                           {5000, SB_BOTTOM, 0, 9999}, {5000, SB_TOP, 0, 0},         {5000, SB_THUMBTRACK, 42, 42}};
    for (const Case& c : slider) {
        graphs().m_zoomY->setValue(c.from);
        graphs().OnVScroll(graphs().m_zoomY, c.code, c.thumb);
        // The slider moves as the bar does, but the view keeps the inverse, so a slider at 4999
        // reads as a zoom of 9999 - 4999 = 5000.
        EXPECT_EQ(win->m_view.zoomY(), 9999 - c.to) << c.from << " code " << c.code;
    }
    // The smoothing slider: 0 .. 99 onto 0.0 .. 20.0.
    graphs().OnHScroll(graphs().m_smoothSlider, SB_THUMBTRACK, 99);
    EXPECT_FLOAT_EQ(win->m_view.smoothing(), 20.0f);
    graphs().OnHScroll(graphs().m_smoothSlider, SB_TOP, 0);
    EXPECT_FLOAT_EQ(win->m_view.smoothing(), 0.0f);
    // The cursor bar moves the cursor read.
    graphs().OnHScroll(graphs().m_cursorBar, SB_THUMBTRACK, 17);
    EXPECT_EQ(win->m_view.cursorIndex(), 17);
    EXPECT_EQ(win->m_prefs[0].cursorTemp, 68.5f);
}

TEST_F(MCPanesTest, TheDyeSpinWrapsOverThreeDyes) {
    openRun(3);
    struct Case {
        int from;
        int code;
        int to;
    };
    // LINEUP steps to the next dye and LINEDOWN to the one before, wrapping at both ends (2 up
    // gives 0, 0 down gives 2); a page code leaves dye 1 where it is.
    const Case cases[] = {{0, SB_LINEUP, 1}, {1, SB_LINEUP, 2}, {2, SB_LINEUP, 0},
                          {0, SB_LINEDOWN, 2}, {2, SB_LINEDOWN, 1}, {1, SB_PAGEUP, 1}};
    for (const Case& c : cases) {
        win->m_view.SetSelectedDye(c.from);
        // The spin is sent only after Recalculate, so each case starts from the dye set on the
        // view; the window's selection and the dye combo must both show the result.
        win->Recalculate();
        graphs().OnVScroll(graphs().m_dyeSpin, c.code, 0);
        EXPECT_EQ(win->m_selDye.index, c.to) << c.from << " code " << c.code;
        EXPECT_EQ(win->m_dyeCombo->currentIndex(), c.to);
    }
}

TEST_F(MCPanesTest, TheDraggedCursorAndBoundsSnapToReads) {
    openRun();
    CCurvexgraphctrl1& g = graphs().m_graphCtl;
    struct Case {
        float dragged;
        float snapped;
        int read;
    };
    // Multiples of 0.5 degrees, halves down.
    const Case cursor[] = {{71.26f, 71.5f, 23}, {71.25f, 71.0f, 22}, {71.74f, 71.5f, 23}, {71.76f, 72.0f, 24}};
    for (const Case& c : cursor) {
        g.SetcurrentCycle(c.dragged);
        graphs().OnCycleChanged();
        EXPECT_EQ(g.GetcurrentCycle(), c.snapped) << c.dragged;
        EXPECT_EQ(win->m_view.cursorIndex(), c.read) << c.dragged;
    }
    // Bounds snap to the nearest read (half way: the higher).
    g.SetleftThreshold(63.3f);
    graphs().OnLeftThresholdChanged();
    EXPECT_EQ(g.GetleftThreshold(), 63.5f);
    EXPECT_EQ(win->m_view.leftBoundIndex(), 7);
    g.SetrightThreshold(77.25f);
    graphs().OnRightThresholdChanged();
    EXPECT_EQ(g.GetrightThreshold(), 77.5f);
    EXPECT_EQ(win->m_view.rightBoundIndex(), 35);
    EXPECT_EQ(win->m_prefs[0].rightBoundTemp, 77.5f);
}

TEST_F(MCPanesTest, SpinArrowsMoveOneEndAndPushTheOther) {
    openRun();
    struct Case {
        int bar;
        int code;
        int lower, upper;  // the pair before
        int lowerAfter, upperAfter;
    };
    const Case cases[] = {
        // Peak bounds (gap 1): right down from 10/11 pushes the left along.
        {1090, SB_LINEDOWN, 10, 11, 9, 10},
        {1090, SB_LINEDOWN, 0, 1, 0, 1},     // no lower than 0/1
        {1081, SB_LINEDOWN, 0, 5, 0, 5},
        {1081, SB_LINEUP, 39, 40, 39, 40},   // the left stops a read below a right at the last read
        {1081, SB_LINEUP, 29, 30, 30, 31},   // and pushes the right along elsewhere
        {1090, SB_LINEUP, 10, 20, 10, 21},
        // Baseline range (gap 0): 5 to 5 moved down to 4 and up to 6.
        {1351, SB_LINEDOWN, 5, 5, 4, 5},
        {1351, SB_LINEUP, 5, 5, 6, 6},
        {1352, SB_LINEUP, 5, 5, 5, 6},
        {1352, SB_LINEDOWN, 5, 5, 4, 4},
    };
    for (const Case& c : cases) {
        // Ids 1081 and 1090 drive the pair of peak bounds and the others drive the baseline pair,
        // so one table of cases checks both kinds of spin.
        const bool bounds = c.bar == 1081 || c.bar == 1090;
        if (bounds) {
            win->m_view.SetLeftBoundIndex(c.lower);
            win->m_view.SetRightBoundIndex(c.upper);
            // The lower end is set again after the upper, so the pair starts as the case gives it
            // even where the first setting met the previous case's upper end.
            win->m_view.SetLeftBoundIndex(c.lower);
        } else {
            win->m_view.SetBaselineFirst(c.lower);
            win->m_view.SetBaselineLast(c.upper);
            win->m_view.SetBaselineFirst(c.lower);
        }
        win->Recalculate();
        // OnSpin reports true for every case, including those where the pair cannot move.
        EXPECT_TRUE(opts().OnSpin(c.bar, c.code));
        const int lower = bounds ? win->m_view.leftBoundIndex() : win->m_view.baselineFirst();
        const int upper = bounds ? win->m_view.rightBoundIndex() : win->m_view.baselineLast();
        EXPECT_EQ(lower, c.lowerAfter) << c.bar << " " << c.lower << "/" << c.upper << " code " << c.code;
        EXPECT_EQ(upper, c.upperAfter) << c.bar << " " << c.lower << "/" << c.upper << " code " << c.code;
    }
    // Other codes are ignored.
    const int left = win->m_view.leftBoundIndex();
    // A page code still returns true but leaves the left bound as the last case left it.
    EXPECT_TRUE(opts().OnSpin(1081, SB_PAGEUP));
    EXPECT_EQ(win->m_view.leftBoundIndex(), left);
}

TEST_F(MCPanesTest, TheOutputPanesClipboardText) {
    // The pane is built on its own with no run open; each grid gets a single fixed heading row
    // before any cells are filled.
    DialogMCOutput pane;
    for (GridCtrl* g : {pane.m_setGrid, pane.m_wellGrid}) {
        g->SetRowCount(1);
        g->SetFixedRowCount(1);
    }
    pane.m_setGrid->SetColumnCount(12);
    pane.m_wellGrid->SetColumnCount(7);
    const std::string heading =
        "Well / Set\tDye\tContent\tDescription\tFWHM\t(-dI/dT max)\tTm (-dI/dT max)\tAvg Tm (-dI/dT max)\t"
        "Max Tm (-dI/dT max)\tMin Tm (-dI/dT max)\tSD Tm (-dI/dT max)\tWellset Type\t";
    // No rows: the heading line, two line ends, one more.
    EXPECT_EQ(pane.CopyText(), heading + "\r\n\r\n\r\n");
    // One set row (its type last) and one well row.
    pane.m_setGrid->SetRowCount(2);
    // Column 2 of the set row holds its type, and the copied line moves it after the other eleven
    // cells. Every line, rows as well as the heading, ends in a tab before its line end, and an
    // empty line separates the two grids.
    const char* setCells[12] = {"rep", "FAM", "Replicate", "Sample", "d", "3.1", "0.25", "70", "70", "70.5", "69.5", "0.5"};
    for (int c = 0; c < 12; ++c) pane.m_setGrid->SetItemText(1, c, setCells[c]);
    pane.m_wellGrid->SetRowCount(2);
    const char* wellCells[7] = {"A1", "FAM", "Sample", "s0", "None", "0.2", "70"};
    for (int c = 0; c < 7; ++c) pane.m_wellGrid->SetItemText(1, c, wellCells[c]);
    EXPECT_EQ(pane.CopyText(), heading +
                                   "\r\n\r\n"
                                   "rep\tFAM\tSample\td\t3.1\t0.25\t70\t70\t70.5\t69.5\t0.5\tReplicate\t\r\n"
                                   "\r\n"
                                   "A1\tFAM\tSample\ts0\tNone\t0.2\t70\t\r\n");
}

TEST_F(MCPanesTest, OptionEditsTakeEffectOnLeavingAndSnapBackWhenInvalid) {
    openRun();
    // Bounds 60 .. 80: the left edit takes 60 .. 79.5 in steps of 0.5.
    win->m_view.SetLeftBoundIndex(0);
    win->m_view.SetRightBoundIndex(40);
    CNumericEdit* left = opts().m_leftBound;
    left->setText("65.0");
    ASSERT_TRUE(left->valid());
    // The new bound is checked after OnEditKillFocus with the left edit's id, both as a read in
    // the view and as a temperature in the first prefs.
    opts().OnEditKillFocus(1056);
    EXPECT_EQ(win->m_view.leftBoundIndex(), 10);
    EXPECT_EQ(win->m_prefs[0].leftBoundTemp, 65.0f);
    // Off the grid of reads: invalid, and the edit shows the bound again.
    left->setText("65.3");
    // The edit falls back to the bound on setText itself, with no loss of focus sent.
    EXPECT_EQ(left->text(), "65.0");
    // The baseline edits likewise.
    CNumericEdit* last = opts().m_rangeLast;
    last->setText("70.0");
    // 70.0 on the same grid of reads becomes (70 - 60) / 0.5 = 20 for the baseline's last read.
    opts().OnEditKillFocus(1271);
    EXPECT_EQ(win->m_view.baselineLast(), 20);
    // The cursor edit: a valid temperature moves the cursor read.
    CNumericEdit* cursor = graphs().m_cursorEdit;
    // A first kill focus with the edit untouched comes before the text is set; 72.5 then gives
    // read (72.5 - 60) / 0.5 = 25.
    graphs().OnCursorKillFocus();
    cursor->setText("72.5");
    graphs().OnCursorKillFocus();
    EXPECT_EQ(win->m_view.cursorIndex(), 25);
}

TEST_F(MCPanesTest, EnterAndEscapeCloseNoPane) {
    openRun();
    win->show();
    // Escape and Return sent straight to either pane must leave that pane shown.
    for (QWidget* pane : {static_cast<QWidget*>(win->m_graphsPane), static_cast<QWidget*>(win->m_optsPane)}) {
        ASSERT_TRUE(pane->isVisible());
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(pane, &press);
            EXPECT_TRUE(pane->isVisible()) << key;
        }
    }
    // Tab 1 shows the output pane and hides the graphs pane, which the last check confirms; Escape
    // there leaves the output pane shown as well.
    win->m_tab->setCurrentIndex(1);
    ASSERT_TRUE(win->m_outputPane->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(win->m_outputPane, &escape);
    EXPECT_TRUE(win->m_outputPane->isVisible());
    EXPECT_FALSE(win->m_graphsPane->isVisible());
}
