// The options pane of the quantitation window: greyed method controls,
// the cycle range with its spinners, typed thresholds, the trim slider.
#include "gui/kit/NumericEdit.h"
#include "gui/kit/Scroll.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/tests/QuantWindowFixture.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/LayoutWalker.h"

#include <gtest/gtest-spi.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>

using namespace quanttest;

class QuantOptionsPaneTest : public QuantWindowTest {
protected:
    void SetUp() override {
        QuantWindowTest::SetUp();
        makeRun(quanttest::smallSpec());
        open();
        pane = win->m_graphsPane->m_opts1;
        ASSERT_NE(pane, nullptr);
    }
    void setRange(int first, int last) {
        win->m_opts.avgCycleFirst = first;
        win->m_opts.avgCycleLast = last;
        win->Recalculate();
    }
    DialogQuantOpts1* pane = nullptr;
};

TEST_F(QuantOptionsPaneTest, WithoutBaselineSubtractionTheMethodAndTrimControlsAreGreyed) {
    QWidget* controls[] = {pane->m_globalMin, pane->m_rangeMin, pane->m_rangeAvg, pane->m_trend, pane->m_trim,
                           pane->m_trimSlider};
    for (bool on : {false, true, false}) {
        if (pane->m_baseline->isChecked() != on) pane->m_baseline->click();
        EXPECT_EQ(win->m_appliedOpts.subtractBaseline, on);
        for (QWidget* c : controls) EXPECT_EQ(c->isEnabled(), on) << c->objectName().toStdString() << " " << on;
    }
    kvui::testing::grabPng(pane, "baseline-off");
}

TEST_F(QuantOptionsPaneTest, TheCycleRangeEditsAndTheirSpinners) {
    setRange(3, 15);
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 40);
    EXPECT_EQ(pane->m_last->rules().minValue, 3.0);
    EXPECT_EQ(pane->m_last->rules().maxValue, 40.0);
    EXPECT_EQ(pane->m_first->rules().minValue, 1.0);
    EXPECT_EQ(pane->m_first->rules().maxValue, 15.0);
    EXPECT_EQ(quant()->getPrefs().getAvgCycleFirst(), 2);  // stored 0-based
    EXPECT_EQ(quant()->getPrefs().getAvgCycleLast(), 14);

    struct Case {
        int first, last;
        int spinner, code;
        int expectFirst, expectLast;
    };
    const Case cases[] = {
        {15, 15, 1230, SB_LINEUP, 16, 16},    // the first pushes the last along
        {3, 3, 1231, SB_LINEDOWN, 2, 2},      // the last pushes the first down
        {3, 15, 1230, SB_LINEUP, 4, 15},
        {3, 15, 1231, SB_LINEDOWN, 3, 14},
        {40, 40, 1230, SB_LINEUP, 40, 40},    // no room above the last cycle
        {1, 1, 1231, SB_LINEDOWN, 1, 1},      // nor below the first
        {3, 15, 1230, SB_PAGEUP, 3, 15},      // only the line codes
    };
    for (const Case& c : cases) {
        setRange(c.first, c.last);
        pane->OnSpinner(c.spinner, c.code);
        EXPECT_EQ(win->m_appliedOpts.avgCycleFirst, c.expectFirst) << c.first << ".." << c.last << " " << c.spinner;
        EXPECT_EQ(win->m_appliedOpts.avgCycleLast, c.expectLast) << c.first << ".." << c.last << " " << c.spinner;
    }

    // A typed cycle applies when valid; an invalid one is put back when the
    // edit loses the focus.
    setRange(3, 15);
    pane->m_first->setText("5");
    EXPECT_EQ(win->m_appliedOpts.avgCycleFirst, 5);
    pane->m_first->setText("25");
    EXPECT_FALSE(pane->m_first->valid());
    EXPECT_EQ(win->m_appliedOpts.avgCycleFirst, 5);
    pane->m_first->setFocus();
    pane->m_last->setFocus();
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(pane->m_first, &out);
    EXPECT_EQ(pane->m_first->text(), "5");
}

TEST_F(QuantOptionsPaneTest, ATypedThresholdMakesTheDyeManualAtOnce) {
    const int dye = win->m_opts.dye;
    ASSERT_EQ(win->m_appliedDyeOpts[size_t(dye)].thresholdMode, 3);
    EXPECT_TRUE(pane->m_sigmaMode->isChecked());
    bool modeDuringRecalculation = false;
    pane->m_threshold->setText("0.650");
    modeDuringRecalculation = win->m_appliedDyeOpts[size_t(dye)].thresholdMode == 1;
    EXPECT_TRUE(modeDuringRecalculation);
    EXPECT_EQ(win->m_dyeOpts[size_t(dye)].thresholdMode, 1);
    EXPECT_FLOAT_EQ(win->m_appliedDyeOpts[size_t(dye)].threshold, 0.65f);
    EXPECT_FLOAT_EQ(quant()->getDye("FAM")->getThreshold(), 0.65f);
    EXPECT_TRUE(pane->m_manual->isChecked());
    EXPECT_FALSE(pane->m_sigmaMode->isChecked());
    EXPECT_EQ(pane->m_threshold->text(), "0.650");  // not rewritten while typed
    EXPECT_FALSE(pane->m_threshold->locked());

    // The sigma spinner steps by 0.1 within 0..10 and the sigma mode follows.
    pane->m_sigma->setText("9.95");
    pane->OnSpinner(1228, SB_LINEUP);
    EXPECT_EQ(win->m_appliedDyeOpts[size_t(dye)].thresholdMode, 3);
    EXPECT_FLOAT_EQ(win->m_appliedDyeOpts[size_t(dye)].snSigma, 10.0f);
    EXPECT_TRUE(pane->m_sigmaMode->isChecked());
}

TEST_F(QuantOptionsPaneTest, TheSmoothBoxShowsWhetherTheCurvesAreSmoothed) {
    // A fresh run's options smooth at width 4: the box opens ticked and the
    // width slider sits at 4 / 20 x 99 = 19.8, rounded 20.
    EXPECT_FLOAT_EQ(win->m_appliedOpts.smoothing, 4.0f);
    EXPECT_TRUE(pane->m_smooth->isChecked());
    EXPECT_EQ(pane->m_smoothWidth->value(), 20);
    // Off: nothing smoothed, the slider at 0; on again: the width it had.
    pane->m_smooth->click();
    EXPECT_FALSE(pane->m_smooth->isChecked());
    EXPECT_FLOAT_EQ(win->m_appliedOpts.smoothing, 0.0f);
    EXPECT_FLOAT_EQ(quant()->getPrefs().getSmoothing(), 0.0f);
    EXPECT_EQ(pane->m_smoothWidth->value(), 0);
    pane->m_smooth->click();
    EXPECT_TRUE(pane->m_smooth->isChecked());
    EXPECT_EQ(pane->m_smoothWidth->value(), 20);
    EXPECT_FLOAT_EQ(win->m_appliedOpts.smoothing, 4.0f);
    EXPECT_FLOAT_EQ(quant()->getPrefs().getSmoothing(), 4.0f);
}

TEST_F(QuantOptionsPaneTest, TheTrimSliderGivesTenCyclesAtItsLeftEndAndNoneAtItsRight) {
    struct Case {
        int code;
        float cycles;
        int position;
    };
    for (const Case& c : {Case{SB_TOP, 10.0f, 0}, Case{SB_BOTTOM, 0.0f, 9999}, Case{SB_PAGEUP, 1000.0f * 10.0f / 9999.0f, 8999}}) {
        pane->OnTrimScroll(c.code, 0);
        EXPECT_EQ(pane->m_trimSlider->value(), c.position) << c.code;
        EXPECT_NEAR(win->m_appliedOpts.trimCycles, c.cycles, 1e-4) << c.code;
    }
    // Written back: 2.5 cycles sit at 9999 - 0.25 x 9999.
    win->m_opts.trimCycles = 2.5f;
    win->Recalculate();
    EXPECT_EQ(pane->m_trimSlider->value(), 7499);
}

TEST_F(QuantOptionsPaneTest, PictureOfTheOptionPane) {
    win->show();
    QImage image;
    ASSERT_FALSE(kvui::testing::grabPng(pane, "", &image).empty());
    EXPECT_EQ(image.size(), pane->size());
    ASSERT_FALSE(kvui::testing::grabPng(win.get(), "window").empty());
}

// The options pane lies past the graphs pane's right edge by design (its
// right column is used only through code), which the layout walker is told;
// its controls are still walked: the left column shows whole, and a check
// box planted across the edge, showing "Subtract Blan", fails the walk.
TEST_F(QuantOptionsPaneTest, TheWalkerAllowsThePanePastTheEdgeButNotACutControlInIt) {
    win->show();
    QCoreApplication::processEvents();
    const std::vector<kvui::testing::Allowance> allowed = {
        {199, "", "the options pane is placed in the graphs pane without resizing"}};
    EXPECT_EQ(kvui::testing::checkLayout(win.get(), "quantitation", allowed), 0);
    const int shown = win->m_graphsPane->width() - pane->x();  // the pane's part that shows
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, pane->width());
    auto* planted = new QCheckBox("Subtract Blanks", pane);
    kvui::setControlId(planted, 1600);
    planted->setGeometry(shown - 40, 2, 120, 16);
    planted->show();
    EXPECT_NONFATAL_FAILURE(kvui::testing::checkLayout(win.get(), "quantitation", allowed),
                            "/199/1600: shows only in part");
}

TEST_F(QuantOptionsPaneTest, TheMouseOverThePaneClearsTheHighlightWhileLive) {
    for (bool live : {false, true}) {
        win->m_lastHighlight[0] = 3;
        win->m_lastHighlight[1] = 0;
        pane->m_live = live;
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &move);
        EXPECT_EQ(win->m_lastHighlight[0], live ? -1 : 3) << live;
        EXPECT_EQ(win->m_lastHighlight[1], live ? -1 : 0) << live;
    }
}

TEST_F(QuantOptionsPaneTest, TheTwoTabsShareTheWindowsWidthAndSwitchThePanes) {
    QTabBar* bar = win->m_tab->tabBar();
    const int W = win->m_tab->width();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabText(0), "Graphs");
    EXPECT_EQ(bar->tabText(1), "Calculations");
    for (int i = 0; i < 2; ++i) EXPECT_GE(bar->tabRect(i).width(), (W - 10) / 2) << i;
    win->show();
    win->m_tab->setCurrentIndex(1);
    EXPECT_FALSE(win->m_graphsPane->isVisible());
    EXPECT_TRUE(win->m_outputPane->isVisible());
    win->m_tab->setCurrentIndex(0);
    EXPECT_TRUE(win->m_graphsPane->isVisible());
    EXPECT_FALSE(win->m_outputPane->isVisible());
}
