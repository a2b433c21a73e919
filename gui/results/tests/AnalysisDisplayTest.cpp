// The analysis display model: a setter pushes to its control only what
// differs from what it stores, and the layout pushes.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "gui/kit/ThemedTabCtrl.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

using namespace analysistest;

// A display with no owning window turns down every setter and keeps its defaults: no wells, step
// -1, the internal control as the one-character string of byte 255, and analysis type 0.
TEST_F(AnalysisWindowTest, WithoutAnOwnerEverySetterAnswersFalseAndStoresNothing) {
    AnalysisDisplay d;
    EXPECT_FALSE(d.setWells({AnalysisWellListRow{}}));
    EXPECT_FALSE(d.setSelectedStep(2));
    EXPECT_FALSE(d.setSelectedX(1));
    EXPECT_FALSE(d.setInternalControl("ROX"));
    EXPECT_FALSE(d.setAnalysisType(1));
    EXPECT_FALSE(d.showNoResults(true));
    EXPECT_TRUE(d.wells.empty());
    EXPECT_EQ(d.selectedStep, -1);
    EXPECT_EQ(d.internalControl, std::string(1, char(255)));
    EXPECT_EQ(d.analysisType, 0);
}

TEST_F(AnalysisWindowTest, AnEqualListPushesNothingAndALastDigitRefills) {
    makeRun(smallSpec());
    openAnalysis();
    // d is the window's own display, so its setters reach the pane's real controls and what they
    // push can be recorded.
    AnalysisDisplay& d = ana->m_display;
    ExprWellBarRow a;
    a.wellName = "A1";
    a.log2Ratio = 1.2345;
    ASSERT_TRUE(d.setExprWells({a}));
    GenoWellRow g;
    g.ctX = 21.25;
    ASSERT_TRUE(d.setOutWells({g}));
    // Pushes are collected in shown from here on. Setting the same two lists again must still
    // return true, yet push nothing to the grids.
    recordDisplay();
    EXPECT_TRUE(d.setExprWells({a}));
    EXPECT_TRUE(d.setOutWells({g}));
    EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);

    // Equal up to the last digit of one double: unequal, the grid refills.
    struct Case {
        const char* name;
        std::function<bool()> set;
        const char* fill;
    };
    // b and h differ from a and g only in one last digit (1.2345 against 1.2346, 21.25 against
    // 21.26). Each setter must therefore compare the stored values exactly, not as rounded for
    // display, or no refill would be seen.
    ExprWellBarRow b = a;
    b.log2Ratio = 1.2346;
    GenoWellRow h = g;
    h.ctX = 21.26;
    // Each case pairs a setter with the single fill entry it must record; the entry strings are
    // compared exactly as written.
    const Case cases[] = {{"expression wells", [&] { return d.setExprWells({b}); }, "fill 1554:1"},
                          {"output grid 1", [&] { return d.setOutWells({h}); }, "fill 1482:1"}};
    // shown is cleared for each case, so each expectation sees only the push made by its own
    // setter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        EXPECT_TRUE(c.set());
        EXPECT_EQ(shown, (std::vector<std::string>{c.fill}));
    }
    // The stored list follows the pushed one, so a later equal call compares against 1.2346.
    EXPECT_EQ(d.exprWells[0].log2Ratio, 1.2346);

    // While the list is held a new wells list is stored, not shown.
    d.holdWellList = true;
    shown.clear();
    AnalysisWellListRow w;
    w.well = 3;
    EXPECT_TRUE(d.setWells({w}));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(d.wells.size(), 1u);
    d.holdWellList = false;
}

TEST_F(AnalysisWindowTest, TheYListRefillResendsItsSelectionAndXIsAlwaysSent) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisDisplay& d = ana->m_display;
    ASSERT_TRUE(d.setSelectedY(1));
    recordDisplay();
    // Selecting the same Y index again pushes nothing, because it equals the stored selectedY.
    EXPECT_TRUE(d.setSelectedY(1));
    EXPECT_TRUE(shown.empty());
    // Same names in another order: refilled, and the same index goes again.
    ASSERT_TRUE(d.setYChoices({"ROX", "FAM"}));
    EXPECT_EQ(d.selectedY, -1);
    shown.clear();
    EXPECT_TRUE(d.setSelectedY(1));
    EXPECT_EQ(shown, (std::vector<std::string>{"select 1458:1"}));
    EXPECT_EQ(pane().m_yAxis->currentIndex(), 1);

    // X: the same index twice reaches the combo box twice.
    shown.clear();
    // X is pushed on every call, even for an equal index. The user's change in between is undone
    // by the second push, and selectedX stays -1, so no X choice is stored to compare with.
    d.setSelectedX(1);
    pane().m_xAxis->setCurrentIndex(0);  // the user moved it meanwhile
    d.setSelectedX(1);
    EXPECT_EQ(shown, (std::vector<std::string>{"select 1461:1", "select 1461:1"}));
    EXPECT_EQ(pane().m_xAxis->currentIndex(), 1);
    EXPECT_EQ(d.selectedX, -1);
}

TEST_F(AnalysisWindowTest, NameSelectionsTakeTheUpperItemThatBeginsWithTheNameIgnoringCase) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisDisplay& d = ana->m_display;
    struct Case {
        const char* name;
        std::vector<std::string> list;
        std::string ask;
        bool found;
        int index;
    };
    // The lower item equals the name exactly; the upper one still wins.
    const Case cases[] = {{"two begin with it", {"Liver 2", "liver"}, "LIVER", true, 0},
                          {"one begins with it", {"Brain", "Kidney"}, "kid", true, 1},
                          {"none does", {"Brain", "Kidney"}, "Heart", false, -1}};
    // Each case empties both lists and stored names first, so one case's selection cannot decide
    // the next. When no item matches, the calibrator combo keeps the index it had before and the
    // stored name stays empty. For example, "kid" against {"Brain", "Kidney"} matches item 1
    // ignoring case; "LIVER" matches both items of the first list, and item 0 is taken.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.setCalibrators({});
        d.selectedCalibrator.clear();
        ASSERT_TRUE(d.setCalibrators(c.list));
        d.setAnalysisSetNames({});
        d.selectedAnalysisSet.clear();
        ASSERT_TRUE(d.setAnalysisSetNames(c.list));
        const int before = pane().m_calibrator->currentIndex();
        EXPECT_EQ(d.setSelectedCalibrator(c.ask), c.found);
        EXPECT_EQ(d.setSelectedAnalysisSet(c.ask), c.found);
        EXPECT_EQ(pane().m_calibrator->currentIndex(), c.found ? c.index : before);
        if (c.found) {
            EXPECT_EQ(pane().m_analysisSets->currentIndex(), c.index);
            // The name asked for is stored, not the item's text.
            EXPECT_EQ(d.selectedCalibrator, c.ask);
            EXPECT_EQ(d.selectedAnalysisSet, c.ask);
        } else {
            EXPECT_EQ(d.selectedCalibrator, "");
        }
    }
    // A refill without an item for the stored name: the calibrator is
    // forgotten; the analysis set falls back to the first item.
    d.setCalibrators({"Brain", "Kidney"});
    d.setSelectedCalibrator("Kidney");
    d.setAnalysisSetNames({"Brain", "Kidney"});
    d.setSelectedAnalysisSet("Kidney");
    d.setCalibrators({"Brain", "Heart"});
    d.setAnalysisSetNames({"Brain", "Heart"});
    EXPECT_EQ(d.selectedCalibrator, "");
    EXPECT_EQ(pane().m_calibrator->currentIndex(), -1);
    EXPECT_EQ(d.selectedAnalysisSet, "");
    EXPECT_EQ(pane().m_analysisSets->currentIndex(), 0);
}

TEST_F(AnalysisWindowTest, InternalControlAndDataKindPushes) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisDisplay& d = ana->m_display;
    // An empty internal control name is shown as "<None>"; a name is shown as given.
    EXPECT_TRUE(d.setInternalControl(""));
    EXPECT_EQ(pane().m_internalControl->text(), "<None>");
    EXPECT_TRUE(d.setInternalControl("ROX"));
    EXPECT_EQ(pane().m_internalControl->text(), "ROX");
    // Data kind 1 checks the endpoint radio and unchecks the C(t) one. Kind 2 is refused and
    // leaves both the stored value and the radios unchanged.
    EXPECT_TRUE(d.setDataKind(1));
    EXPECT_TRUE(pane().m_endpointRadio->isChecked());
    EXPECT_FALSE(pane().m_ctRadio->isChecked());
    EXPECT_FALSE(d.setDataKind(2));
    EXPECT_EQ(d.dataKind, 1);
    EXPECT_TRUE(pane().m_endpointRadio->isChecked());
}

TEST_F(AnalysisWindowTest, TheTwoLayoutsShowTheirControls) {
    makeRun(smallSpec());
    openAnalysis();
    DialogAnalysisMain& m = pane();
    DialogAnalysisOutput& o = *ana->m_pOutput;
    const std::vector<QWidget*> genotyping = {m.m_scatter.widget(), m.m_groupGrid, m.m_groupWells, m.m_groupsBox,
                                              m.m_groupWellsBox, m.m_addGroup, m.m_deleteGroups, m.m_xAxis,
                                              m.m_yAxis, m.m_ctRadio, m.m_endpointRadio, o.m_wellGrid, o.m_setGrid};
    const std::vector<QWidget*> expression = {m.m_graphTab, m.m_bars.widget(), m.m_internalControl, m.m_groupBy,
                                              m.m_exprMethod, m.m_barScroll, m.m_calibrator, m.m_calibratorLabel,
                                              o.m_exprWellGrid, o.m_exprSetGrid, m.m_exprSets, m.m_exprWells,
                                              m.m_setsBox};
    // The order 1, 0, 1 checks the switch in both directions and back again, so hiding cannot be
    // one-way. Genotyping controls show only for type 0 and expression controls only for type 1.
    // m_barZoom and m_then stay hidden in both layouts.
    for (int type : {1, 0, 1}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(ana->m_display.setAnalysisType(type));
        for (QWidget* w : genotyping) EXPECT_EQ(w->isHidden(), type == 1) << kvui::controlId(w);
        for (QWidget* w : expression) EXPECT_EQ(w->isHidden(), type == 0) << kvui::controlId(w);
        for (QWidget* w : {static_cast<QWidget*>(m.m_barZoom), static_cast<QWidget*>(m.m_then)}) EXPECT_TRUE(w->isHidden());
        EXPECT_EQ(m.m_analysisType->currentIndex(), type);
    }
    // Only types 0 and 1 are accepted; 2 is refused and type 1 is kept.
    EXPECT_FALSE(ana->m_display.setAnalysisType(2));
    EXPECT_EQ(ana->m_display.analysisType, 1);
}

TEST_F(AnalysisWindowTest, GraphOnlyWidensTheBarsToTheSetsBoxAndBackToTheStartRectangle) {
    makeRun(smallSpec());
    openAnalysis();
    DialogAnalysisMain& m = pane();
    AnalysisDisplay& d = ana->m_display;
    d.setAnalysisType(1);
    // The start rectangle is read after the switch to expression, and the bar widget must already
    // fill it exactly.
    const QRect start = d.barGraphRect;
    ASSERT_EQ(m.m_bars.widget()->geometry(), start);
    const QRect scroll = m.m_barScroll->geometry();
    const int setsRight = m.m_setsBox->geometry().right();
    // The sets box must reach further right than the bars, or widening to it could not be told
    // apart from no change.
    ASSERT_GT(setsRight, start.right());

    // Graph Only keeps the bars' and the scroll bar's top-left corner and bottom edge, and moves
    // their right edges to the sets box's right edge. The four set and well controls are hidden.
    m.m_graphTab->setCurrentIndex(1);  // the user's "Graph Only"
    EXPECT_TRUE(d.graphOnly);
    EXPECT_EQ(m.m_bars.widget()->geometry(), QRect(start.topLeft(), QPoint(setsRight, start.bottom())));
    EXPECT_EQ(m.m_barScroll->geometry(), QRect(scroll.topLeft(), QPoint(setsRight, scroll.bottom())));
    for (QWidget* w : {static_cast<QWidget*>(m.m_exprSets), static_cast<QWidget*>(m.m_exprWells),
                       static_cast<QWidget*>(m.m_setsBox), static_cast<QWidget*>(m.m_exprWellsBox)})
        EXPECT_TRUE(w->isHidden());
    // A positive m_updateCount shows the tab change also led the window to update.
    EXPECT_EQ(ana->m_updateCount > 0, true);

    // Leaving Graph Only puts the bars back on the start rectangle. The scroll bar's right edge
    // becomes the bars' start right edge, and the expression sets grid is shown again.
    m.m_graphTab->setCurrentIndex(0);
    EXPECT_FALSE(d.graphOnly);
    EXPECT_EQ(m.m_bars.widget()->geometry(), start);
    EXPECT_EQ(m.m_barScroll->geometry(), QRect(scroll.topLeft(), QPoint(start.right(), scroll.bottom())));
    EXPECT_FALSE(m.m_exprSets->isHidden());
}

TEST_F(AnalysisWindowTest, ResetLaysOutTheGridsAndFillsTheCombos) {
    // A plate without a unit: the quantity columns say "Quantity".
    makeRun(smallSpec(), [](CRun& r) { r.getConfig().plate().setStandardUnits(""); });
    openAnalysis();
    DialogAnalysisMain& m = pane();
    struct Case {
        GridCtrl* grid;
        std::vector<int> widths;
        std::vector<std::string> headings;
    };
    // Every grid has one fixed heading row; each column's width and heading text are checked by
    // index.
    const Case cases[] = {{m.m_setList, {10, 80, 100, 180}, {"", "Set", "Type", "Description"}},
                          {m.m_wellList, {60, 130, 390}, {"Well", "Content", "Description"}},
                          {m.m_groupWells, {10, 23, 40, 40}, {"Well", "Group", "X Content", "Y Content"}},
                          {m.m_groupGrid, {10, 80, 10}, {"", "Name", "Size"}},
                          {m.m_exprWells, {10, 60, 60, 400, 150}, {"", "Well", "Dye", "Description", "Rel. Dif"}},
                          {m.m_exprSets, {10, 60, 13, 50, 50}, {"", "Name", "Dye", "Rel. Dif", "Rel. Dif SD"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvui::controlId(c.grid));
        ASSERT_EQ(c.grid->GetColumnCount(), int(c.widths.size()));
        EXPECT_EQ(c.grid->GetFixedRowCount(), 1);
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(c.grid->GetColumnWidth(int(i)), c.widths[i]);
            EXPECT_EQ(c.grid->GetItemText(0, int(i)), c.headings[i]);
        }
    }
    // The combo items are compared in order, so the index passed to setAnalysisType picks
    // "Genotyping" for 0 and "Expression" for 1.
    EXPECT_EQ(items(m.m_exprMethod), (std::vector<std::string>{"Delta C(t)", "Delta Delta C(t)"}));
    EXPECT_EQ(items(m.m_groupBy), (std::vector<std::string>{"Wells/Sets", "Dye"}));
    EXPECT_EQ(items(m.m_analysisType), (std::vector<std::string>{"Genotyping", "Expression"}));
    // The output grids' headings after a load: the unit text and the
    // relative differences.
    EXPECT_EQ(ana->m_pOutput->m_exprWellGrid->GetItemText(0, 4), "Quantity");
    EXPECT_EQ(ana->m_pOutput->m_exprSetGrid->GetItemText(0, 5), "Quantity");
    EXPECT_EQ(ana->m_pOutput->m_exprWellGrid->GetItemText(0, 6), "Rel. Dif");
    EXPECT_EQ(ana->m_pOutput->m_exprSetGrid->GetItemText(0, 9), "Max Rel. Dif");
    EXPECT_EQ(ana->m_pOutput->m_wellGrid->GetItemText(0, 4), "ct/ep X");
}
