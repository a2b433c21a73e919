// The analysis window: loading the quantitation window's results and the
// selection handlers.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "gui/kit/GuiUtilities.h"
#include "gui/app/Views.h"
#include "ui/qt/ControlId.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

using namespace analysistest;

namespace {

// The graph control's CancelEllipseCreation and SetAmpX.
constexpr int kCancelEllipseCreation = 151;
// Only the zoom test uses this id, to pick the bar graph's zoom calls out of everything its
// observer sees.
constexpr int kSetAmpX = 55;

// Contents in FAM for the wells given, every other well empty in both dyes.
void onlyFam(PlateSet& plate, std::initializer_list<int> wells) {
    // Every well is emptied in both dyes first, so the wells given become the only ones with any
    // contents, whatever the synthetic spec put there.
    for (int w = 0; w < plate.getWellCount(); ++w)
        for (const char* dye : {"FAM", "ROX"}) setKind(plate, dye, w, DyeWell::Empty);
    // ROX stays empty even for these wells, so each has contents in FAM alone.
    for (int w : wells) setKind(plate, "FAM", w, DyeWell::Sample);
}

// A left click at `p` of `w`, as the mouse gives it.
void analysisWindowClick(QWidget* w, const QPoint& p) {
    // The global point comes from mapToGlobal, so handlers that read either coordinate see the
    // same spot.
    const QPointF local(p), global(w->mapToGlobal(p));
    // The press reports the left button as held; the release below reports no button held.
    // sendEvent is synchronous, so the handlers have run before each call returns.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

TEST_F(AnalysisWindowTest, StartUpState) {
    makeRun(smallSpec());
    openAnalysis();
    CFrmAnalysis& a = *ana;
    // The window's palette and the picker's palette both have 12 entries; the picker's first
    // swatch is the group palette's first entry.
    EXPECT_EQ(a.m_colors.GetColorCount(), 12);
    // Red, dark yellow and the last blue of the palette.
    EXPECT_EQ(a.m_colors.GetColor(0), 0x0000FFu);
    EXPECT_EQ(a.m_colors.GetColor(6), 0x00D2D2u);
    EXPECT_EQ(a.m_colors.GetColor(11), 0xFF9600u);
    EXPECT_EQ(a.m_unassignedColor, 0x8C8C8Cu);
    EXPECT_EQ(a.m_groupListCount, 2);
    EXPECT_EQ(a.m_noCtText, "None");
    EXPECT_EQ(a.m_hoverItem, -2);
    EXPECT_EQ(a.m_tab->tabText(0), "Graphs");
    EXPECT_EQ(a.m_tab->tabText(1), "Calculations");
    EXPECT_EQ(pane().m_graphTab->tabText(0), "Graph and Grids            ");
    // The first label is 15 characters padded with 12 spaces to 27, so the second label is checked
    // only for the same padded length.
    EXPECT_EQ(pane().m_graphTab->tabText(1).size(), 27);
    ASSERT_NE(a.m_pColorPicker, nullptr);
    EXPECT_TRUE(a.m_pColorPicker->isHidden());
    EXPECT_EQ(a.m_pColorPicker->GetColorCount(), 12);
    EXPECT_EQ(a.m_pColorPicker->GetColor(0), GroupPalette().getEntry(0));
    // The zoom slider starts at its top, 9999. The zoom test below relies on this start and on the
    // scroll bar's page step of 1000.
    EXPECT_EQ(pane().m_barZoom->value(), 9999);
    EXPECT_EQ(pane().m_barScroll->maximum(), 9999);
    EXPECT_EQ(pane().m_barScroll->pageStep(), 1000);
    // There is one entry per well of the 12-well small plate, all -1 until a row is assigned.
    EXPECT_EQ(a.m_wellRow, std::vector<int>(12, -1));
    // Each control id must be found inside the pane; the id is streamed so a failure names the
    // missing one.
    for (int id : {1549, 1550, 1551, 1552, 1553, 1554, 1462, 1461, 1458, 1555, 1560, 1563, 1565, 1597, 1410, 1610,
                   1328, 1329, 1007, 1362, 1556, 1588, 1596})
        EXPECT_NE(kvui::findControl(&pane(), id), nullptr) << id;
    // The placeholder stays hidden; the plate is laid over its area, as the layout test below
    // checks.
    EXPECT_TRUE(pane().m_placeholder->isHidden());
    // Column 0 of output grid 1 is the initial sort column, drawn bold.
    EXPECT_GE(static_cast<QTableWidget*>(a.m_pOutput->m_wellGrid)->item(0, 0)->font().weight(), QFont::Bold);
}

TEST_F(AnalysisWindowTest, LoadRunFillsTheSelectionFromTheQuantitationWindow) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisDisplay& d = ana->m_display;
    EXPECT_EQ(d.stepNumbers, std::vector<int>{3});  // protocol step 2, shown 1-based
    EXPECT_EQ(items(pane().m_step), std::vector<std::string>{"3"});
    EXPECT_EQ(d.xChoices, (std::vector<std::string>{"FAM", "ROX"}));
    EXPECT_EQ(items(pane().m_yAxis), (std::vector<std::string>{"FAM", "ROX"}));
    // With two dyes, X takes the first dye and Y the second; the one-dye test below shows Y
    // falling back to 0.
    EXPECT_EQ(ana->m_update.step, 0);
    EXPECT_EQ(ana->m_update.dyeX, 0);
    EXPECT_EQ(ana->m_update.dyeY, 1);
    EXPECT_EQ(pane().m_xAxis->currentIndex(), 0);
    EXPECT_EQ(pane().m_yAxis->currentIndex(), 1);
    EXPECT_TRUE(pane().m_ctRadio->isChecked());
    EXPECT_TRUE(pane().m_step->isEnabled());
    EXPECT_TRUE(pane().m_addGroup->isEnabled());
    // The quantitation's results give one group list and a group set for the selected step.
    EXPECT_EQ(ana->m_groups.getListCount(), 1);
    EXPECT_NE(ana->m_pGroupSet, nullptr);
    EXPECT_TRUE(ana->HasResults());
}

TEST_F(AnalysisWindowTest, ThePlateKeepsThePlaceholderOnlyAt8By12) {
    struct Case {
        int rows, columns;
    };
    // An 8 by 12 plate and a 2 by 6 plate exercise both branches of the layout check.
    for (const Case c : {Case{8, 12}, Case{2, 6}}) {
        SCOPED_TRACE(c.rows * c.columns);
        // The analysis window is destroyed before the quantitation window, since it holds
        // win.get() as m_pQuant. The core is then renewed so each case builds on a fresh run.
        ana.reset();
        win.reset();
        core.release();
        core.newRun();
        kvrunkit::SyntheticRunSpec setup = smallSpec();
        setup.rows = c.rows;
        setup.columns = c.columns;
        setup.cycles = 5;
        makeRun(setup);
        openAnalysis();
        const QRect placeholder = pane().m_placeholder->geometry();
        const QRect plate = ana->m_pPlate->widget()->geometry();
        EXPECT_EQ(ana->m_pPlate->Getrows(), c.rows);
        // Only at 8 rows does the plate take the placeholder's exact geometry.
        if (c.rows == 8) {
            EXPECT_EQ(plate, placeholder);
        } else {
            // Square cells for 3 x 7 with the headings, centred inside.
            EXPECT_TRUE(placeholder.contains(plate));
            // 2 rows by 6 columns plus one heading row and one heading column give 3 by 7 cells.
            // Square cells make width/7 and height/3 agree within a pixel.
            EXPECT_NEAR(plate.width() / 7.0, plate.height() / 3.0, 1.0);
            // One side fills the placeholder, and the other shrinks to keep the cells square.
            EXPECT_TRUE(plate.width() == placeholder.width() || plate.height() == placeholder.height());
            // The left and right margins match within a pixel, so the plate is centred across the
            // placeholder.
            EXPECT_NEAR(plate.left() - placeholder.left(), placeholder.right() - plate.right(), 1);
        }
    }
}

TEST_F(AnalysisWindowTest, OneDyeGivesTheSameDyeOnBothAxes) {
    kvrunkit::SyntheticRunSpec setup = smallSpec();
    // A single dye makes the dye lists one entry long.
    setup.dyes = {{"FAM", {1.0, 0.0}}};
    setup.cycles = 5;
    makeRun(setup);
    openAnalysis();
    // With only one dye, Y cannot take index 1, so both axes use dye 0.
    EXPECT_EQ(ana->m_update.dyeX, 0);
    EXPECT_EQ(ana->m_update.dyeY, 0);
    EXPECT_EQ(pane().m_xAxis->currentIndex(), 0);
    EXPECT_EQ(pane().m_yAxis->currentIndex(), 0);
}

TEST_F(AnalysisWindowTest, CalibratorsOfTheStep) {
    {
        SCOPED_TRACE("no calibrator set: only \"None\", and choosing it does nothing");
        makeRun(smallSpec(), [](CRun& r) { addWellSet(r.getConfig().plate(), "Reps", 3, {0, 1}); });
        openAnalysis();
        EXPECT_TRUE(ana->m_noCalibrator);
        EXPECT_EQ(items(pane().m_calibrator), std::vector<std::string>{"None"});
        EXPECT_EQ(ana->m_display.selectedCalibrator, "None");
        EXPECT_EQ(pane().m_internalControl->text(), "None");
        // Choosing "None" when no calibrator set exists must neither recompute nor change the
        // quantitation's calibrator.
        const int updates = ana->m_updateCount;
        const std::string before = quant()->getCalibratorSet();
        pane().m_calibrator->setCurrentIndex(0);
        ana->OnCalibratorChange();
        EXPECT_EQ(ana->m_updateCount, updates);
        EXPECT_EQ(quant()->getCalibratorSet(), before);
    }
    // The same teardown order as in the layout test, so the second section starts from a fresh
    // run.
    ana.reset();
    win.reset();
    core.release();
    core.newRun();
    {
        SCOPED_TRACE("two calibrator sets: the quantitation's is selected with its internal control");
        makeRun(smallSpec(), [](CRun& r) {
            addWellSet(r.getConfig().plate(), "Liver", 2, {0, 1})->setInternalControl("ROX");
            // An empty internal control shows as "<None>". That differs from the "None" shown when
            // there is no calibrator set at all.
            addWellSet(r.getConfig().plate(), "Brain", 2, {2, 3})->setInternalControl("");
        });
        openAnalysis();
        EXPECT_FALSE(ana->m_noCalibrator);
        // The display lists calibrators in the order the sets were added, so index 0 is Liver even
        // though Brain is selected.
        EXPECT_EQ(ana->m_display.calibrators, (std::vector<std::string>{"Liver", "Brain"}));
        // The quantitation takes the first calibrator set by name.
        ASSERT_EQ(quant()->getCalibratorSet(), "Brain");
        EXPECT_EQ(pane().m_calibrator->currentText(), "Brain");
        EXPECT_EQ(pane().m_internalControl->text(), "<None>");
        // The user takes the other one: the step's quantitation follows.
        const int updates = ana->m_updateCount;
        pane().m_calibrator->setCurrentIndex(0);
        ana->OnCalibratorChange();
        EXPECT_EQ(quant()->getCalibratorSet(), "Liver");
        EXPECT_EQ(ana->m_display.selectedCalibrator, "Liver");
        EXPECT_EQ(pane().m_internalControl->text(), "ROX");
        // One calibrator change causes exactly one recompute.
        EXPECT_EQ(ana->m_updateCount, updates + 1);
    }
}

TEST_F(AnalysisWindowTest, ALoadAfterARunWithMoreStepsEndsAtStepZero) {
    kvrunkit::SyntheticRunSpec two = smallSpec();
    two.cycles = 5;
    // A second read adds a second plate-read step, so the step numbers become 3 and 6.
    two.secondReadCycles = 4;
    makeRun(two);
    openAnalysis();
    ASSERT_EQ(ana->m_display.stepNumbers, (std::vector<int>{3, 6}));
    // Step index 1 is chosen so the reload must move off an index the new run does not have.
    pane().m_step->setCurrentIndex(1);
    ana->OnStepChange();
    ASSERT_EQ(ana->m_update.step, 1);

    // The slot's run becomes one with a single plate-read step.
    CoreInterface other;
    // A separate core holds the one-step run; reanalyze must return 0 for its results to be
    // usable.
    other.newRun();
    kvrunkit::SyntheticRunSpec one = smallSpec();
    one.cycles = 5;
    kvrunkit::SyntheticRun(one).fill(*other.getRun());
    other.getRun()->rebuild();
    ASSERT_EQ(other.getRun()->reanalyze(), 0);
    // The quantitation window is moved to the new run, with its analysis set taken from that run's
    // "All" set, before the analysis window reloads from it.
    win->SetRun(other);
    win->SetAnalysisSetSource([&other]() { return other.getRun()->findAnalSet("All"); });
    win->LoadRun();
    ana->m_core = other;
    ana->LoadRun();
    // The earlier step index 1 has no counterpart in the one-step run, so the load ends at index
    // 0.
    EXPECT_EQ(ana->m_update.step, 0);
    EXPECT_EQ(ana->m_display.stepNumbers, std::vector<int>{3});
    EXPECT_EQ(items(pane().m_calibrator), std::vector<std::string>{"None"});
    EXPECT_EQ(pane().m_step->currentIndex(), 0);
    // The group set of step 0 is found.
    EXPECT_NE(ana->m_pGroupSet, nullptr);
    // Both windows are destroyed before the local core is released, in the fixture's own teardown
    // order.
    ana.reset();
    win.reset();
    other.release();
}

TEST_F(AnalysisWindowTest, ExpressionMakesWellsWithoutContentsUnselectable) {
    // Wells 0 to 2 get FAM contents; every other well is empty in both dyes.
    makeRun(smallSpec(), [](CRun& r) { onlyFam(r.getConfig().plate(), {0, 1, 2}); });
    openAnalysis();
    CWellmap& plate = *ana->m_pPlate;
    // Wells 1, 4 and 5 are marked both on the plate control and in the display's plate colours, so
    // both agree before the switch.
    for (int w : {1, 4, 5}) plate.Setselection(w, true);
    ana->m_display.plateColors[1].selected = ana->m_display.plateColors[4].selected = true;
    ana->m_display.plateColors[5].selected = true;
    // Index 1 of the analysis type is the expression layout; the display's analysisType follows
    // the combo index.
    pane().m_analysisType->setCurrentIndex(1);
    ana->OnAnalysisTypeChange();
    EXPECT_EQ(ana->m_display.analysisType, 1);
    for (int w = 0; w < 12; ++w) {
        SCOPED_TRACE(w);
        // Selectable exactly when the well has contents: wells 0 to 2 here.
        const bool contents = w <= 2;
        EXPECT_EQ(plate.Getselectable(w), contents);
        EXPECT_EQ(ana->m_display.selectableWells[size_t(w)], contents);
    }
    // Well 1 stays selected with a colour of the palette; 4 and 5 are not.
    EXPECT_TRUE(plate.Getselection(1));
    EXPECT_FALSE(plate.Getselection(4));
    EXPECT_FALSE(plate.Getselection(5));
    EXPECT_EQ(ana->m_display.plateColors[1].colour, CFrmAnalysis::kPalette[0]);
    // Every well colour is reset to white on the switch.
    EXPECT_EQ(ana->m_display.wellColors, std::vector<uint32_t>(12, 0xFFFFFF));
}

TEST_F(AnalysisWindowTest, CtOrEndpointDuringAnEllipseDrawingCancelsItFirst) {
    makeRun(smallSpec());
    openAnalysis();
    struct Case {
        const char* name;
        void (CFrmAnalysis::*handler)();
        int kind;
        bool drawing;
    };
    // The first case leaves the kind at 1, so the second starts from 1. The third has no drawing
    // and so no cancel.
    const Case cases[] = {{"Endpoint while drawing", &CFrmAnalysis::OnEndpointRadio, 1, true},
                          {"C(t) while drawing", &CFrmAnalysis::OnCtRadio, 0, true},
                          {"Endpoint without a drawing", &CFrmAnalysis::OnEndpointRadio, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        ana->m_pScatter->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args&) {
            // The kind is recorded at the moment of the cancel, so the expected order shows the
            // cancel runs while the old kind, 1 - c.kind, is still set.
            if (id == kCancelEllipseCreation) events.push_back("cancel at kind " + std::to_string(ana->m_update.dataKind));
        };
        ana->m_display.onPush = [&](const std::string& what) {
            // rfind with position 0 tests for a "kind " prefix, keeping only the display's kind
            // pushes.
            if (what.rfind("kind ", 0) == 0) events.push_back(what);
        };
        ana->m_drawingEllipse = c.drawing;
        (ana.get()->*c.handler)();
        std::vector<std::string> expected;
        if (c.drawing) expected.push_back("cancel at kind " + std::to_string(1 - c.kind));
        expected.push_back("kind " + std::to_string(c.kind));
        EXPECT_EQ(events, expected);
        EXPECT_EQ(ana->m_update.dataKind, c.kind);
        // The handler applies the change at once, leaving nothing pending.
        EXPECT_FALSE(ana->m_update.pending);
        ana->m_pScatter->observer = nullptr;
    }
}

TEST_F(AnalysisWindowTest, ClicksOnTheWellsListAndTheExpressionGridsChangeNothing) {
    makeRun(smallSpec());
    openAnalysis();
    recordDisplay();
    const int updates = ana->m_updateCount;
    // Left and right clicks on rows 0 and 1 of each of the three grids are sent as grid
    // notifications.
    for (int id : {1549, 1553, 1554})
        for (int code : {NM_CLICK, NM_RCLICK})
            for (int row : {0, 1}) pane().OnGridNotify(id, GridNotify{code, row, 0, "", 0});
    // A real click on the wells list's heading too.
    analysisWindowClick(pane().m_wellList->viewport(), QPoint(5, 5));
    // Any push is printed, so a failure shows what the click changed.
    EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
    EXPECT_EQ(ana->m_updateCount, updates);
}

TEST_F(AnalysisWindowTest, TheBarGraphsZoomMovesTheHiddenSlider) {
    makeRun(smallSpec());
    openAnalysis();
    DialogAnalysisMain& m = pane();
    // The slider runs opposite to the graph's zoom: 2110 puts it at 9999 - 2110 = 7889.
    m.OnBarAmpXChanged(2110);
    EXPECT_EQ(m.m_barZoom->value(), 9999 - 2110);
    EXPECT_TRUE(m.m_barZoom->isHidden());
    // The scroll position is copied unchanged.
    m.OnBarScrollXChanged(2494);
    EXPECT_EQ(m.m_barScroll->value(), 2494);
    // The slider's own scroll sets the graph's zoom to max - position.
    std::vector<int32_t> zooms;
    m.m_bars.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        int32_t v = 0;
        // Only single-argument zoom calls whose value reads as a long are recorded.
        if (id == kSetAmpX && a.size() == 1 && a[0].toLong(v)) zooms.push_back(v);
    };
    m.OnZoomScroll(SB_PAGEDOWN, 0);  // 7889 + 1000
    m.OnZoomScroll(SB_BOTTOM, 0);    // 9999
    m.OnZoomScroll(SB_LINEDOWN, 0);  // stays at the end
    // A page down moves 7889 to 8889, so the zoom is 9999 - 8889 = 1110. The bottom gives 9999, so
    // the zoom is 0. A line down past the end stays at 9999 and still sends zoom 0 again.
    EXPECT_EQ(zooms, (std::vector<int32_t>{9999 - 8889, 0, 0}));
    EXPECT_EQ(m.m_barZoom->value(), 9999);
    m.m_bars.observer = nullptr;
}

TEST_F(AnalysisWindowTest, TheSetColourCellSelectsAndDeselectsTheSetsWells) {
    makeRun(smallSpec(), [](CRun& r) {
        addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3, 4});
        addWellSet(r.getConfig().plate(), "Other", 3, {7});
    });
    openAnalysis();
    // Set rows start at 1 below the heading: row 1 is Reps and row 2 is Other.
    ASSERT_EQ(ana->m_display.sets.size(), 2u);
    CWellmap& plate = *ana->m_pPlate;
    auto selected = [&] {
        std::vector<int> out;
        for (int w = 0; w < 12; ++w)
            if (plate.Getselection(w)) out.push_back(w);
        return out;
    };
    // Well 3 is pre-selected in both the plate and the display, so Reps starts partly selected.
    plate.Setselection(3, true);
    ana->m_display.plateColors[3].selected = true;
    struct Step {
        int row, column;
        std::vector<int> wells;
    };
    // Not all selected: all become selected; all selected: all deselected.
    const Step steps[] = {{1, 0, {2, 3, 4}}, {1, 0, {}}, {1, 0, {2, 3, 4}}, {0, 0, {2, 3, 4}}, {3, 0, {2, 3, 4}}};
    // Row 1 first selects 2, 3 and 4, then clears them, then selects them again. The heading row 0
    // and row 3, past the last set, leave the selection as it was.
    for (const Step& s : steps) {
        ana->OnSetRowClick(s.row, s.column);
        EXPECT_EQ(selected(), s.wells) << s.row;
    }
    // Another column toggles the set's own mark.
    ana->OnSetRowClick(2, 1);
    EXPECT_TRUE(ana->m_display.sets[1].selected);
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4}));
}

TEST_F(AnalysisWindowTest, GroupWellHeadingsCycleTheirSortKeys) {
    makeRun(smallSpec());
    openAnalysis();
    GroupWellRow a, b;
    a.wellName = "A1", a.well = 0, a.row = 0, a.column = 0, a.groupLabel = "Zeta";
    // The labels sort opposite to the well names, so sorting by label puts A2 first.
    b.wellName = "A2", b.well = 1, b.row = 0, b.column = 1, b.groupLabel = "Alpha";
    ana->m_display.setGroupWells({a, b});
    GridCtrl* g = pane().m_groupWells;
    struct Click {
        int row, column, key;
        std::vector<std::string> order;
        int bold;
    };
    // Column 1 gives key 5, sorting by label (Alpha's A2 first), and a second click gives 6,
    // reversing it. Column 0 gives 1, then 2, the reverse. The bold heading follows the clicked
    // column.
    const Click clicks[] = {{1, 1, 0, {"A1", "A2"}, -1},  // not the heading: nothing
                            {0, 1, 5, {"A2", "A1"}, 1},
                            {0, 1, 6, {"A1", "A2"}, 1},
                            {0, 0, 1, {"A1", "A2"}, 0},
                            {0, 0, 2, {"A2", "A1"}, 0}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.key);
        pane().OnGridNotify(1552, GridNotify{NM_CLICK, c.row, c.column, "", 0});
        EXPECT_EQ(ana->m_groupWellSortKey, c.key);
        std::vector<std::string> order;
        for (const GroupWellRow& r : ana->m_display.groupWells) order.push_back(r.wellName);
        EXPECT_EQ(order, c.order);
        // Fonts are checked only when a heading was clicked (bold >= 0).
        for (int col = 0; col < 4 && c.bold >= 0; ++col)
            EXPECT_EQ(static_cast<QTableWidget*>(g)->item(0, col)->font().weight() >= QFont::Bold, col == c.bold) << col;
    }
}

TEST_F(AnalysisWindowTest, EnterAndEscapeCloseNothing) {
    makeRun(smallSpec());
    openAnalysis();
    // The window is shown first, so staying visible after the keys means something.
    ana->show();
    // Each key goes to both the window and the pane, since either could handle it.
    for (QWidget* target : {static_cast<QWidget*>(ana.get()), static_cast<QWidget*>(&pane())})
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        }
    EXPECT_TRUE(ana->isVisible());
    EXPECT_TRUE(pane().isVisible());
}

TEST_F(AnalysisWindowTest, ARunWithoutResultsDisablesTheSelection) {
    makeRun(smallSpec());
    open();
    ana = std::make_unique<CFrmAnalysis>();
    ana->m_core = core;
    ana->m_pQuant = win.get();
    ASSERT_TRUE(ana->InitDialog());
    // The dye count is cleared between InitDialog and LoadRun, so the load sees a quantitation
    // with no dyes.
    win->m_dyeCount = 0;  // the quantitation window found no dye
    ana->LoadRun();
    EXPECT_FALSE(ana->HasResults());
    for (QWidget* w : {static_cast<QWidget*>(pane().m_step), static_cast<QWidget*>(pane().m_analysisType),
                       static_cast<QWidget*>(pane().m_xAxis), static_cast<QWidget*>(pane().m_yAxis),
                       static_cast<QWidget*>(pane().m_groupBy), static_cast<QWidget*>(pane().m_exprMethod),
                       static_cast<QWidget*>(pane().m_addGroup), static_cast<QWidget*>(pane().m_deleteGroups)})
        EXPECT_FALSE(w->isEnabled()) << kvui::controlId(w);
    EXPECT_TRUE(ana->m_display.sets.empty());
    // With no results, no well can be selected and every well colour stays white.
    for (int w = 0; w < 12; ++w) EXPECT_FALSE(ana->m_pPlate->Getselectable(w)) << w;
    EXPECT_EQ(ana->m_display.wellColors, std::vector<uint32_t>(12, 0xFFFFFF));
}

TEST_F(AnalysisWindowTest, TheWellSetInformationTravelsBothWays) {
    makeRun(smallSpec(), [](CRun& r) {
        addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3});
        addWellSet(r.getConfig().plate(), "Other", 3, {7});
    });
    openAnalysis();
    PostRunWellSetInfo in;
    in.setsMode = true;
    // Wells 4 and 9 are selected, only Other is marked and only well 11 is flagged.
    in.selectedWells.assign(12, false);
    in.selectedWells[4] = in.selectedWells[9] = true;
    in.selectedSets = {"Other"};
    in.wellFlags.assign(12, false);
    in.wellFlags[11] = true;
    // In sets mode the well list is hidden and the set list shown.
    ana->SetWellSetInfo(in);
    EXPECT_EQ(ana->m_display.showSets, 1);
    EXPECT_TRUE(pane().m_wellList->isHidden());
    EXPECT_FALSE(pane().m_setList->isHidden());
    EXPECT_TRUE(pane().m_setsRadio->isChecked());
    EXPECT_TRUE(ana->m_pPlate->Getselection(4));
    EXPECT_TRUE(ana->m_pPlate->Getselection(9));
    // Only the named set is marked; Reps stays clear.
    EXPECT_FALSE(ana->m_display.sets[0].selected);
    EXPECT_TRUE(ana->m_display.sets[1].selected);

    PostRunWellSetInfo out;
    // Reading the info back returns what was given, in each of its four parts.
    ana->GetWellSetInfo(out);
    EXPECT_TRUE(out.setsMode);
    EXPECT_EQ(out.selectedWells, in.selectedWells);
    EXPECT_EQ(out.selectedSets, std::vector<std::string>{"Other"});
    EXPECT_EQ(out.wellFlags, in.wellFlags);
}

TEST_F(AnalysisWindowTest, AnalysisUpdateMarksPendingOnlyOnAChange) {
    AnalysisUpdate u;
    // A new update starts pending; it is cleared so each case starts from a known state.
    EXPECT_TRUE(u.pending);
    u.pending = false;
    struct Case {
        const char* name;
        std::function<void()> set;
        bool pending;
    };
    // The "same" cases repeat the defaults (step 0, X 0, Y 1, kind 0) and mark nothing. The later
    // cases change a value, and Request marks pending unconditionally.
    const Case cases[] = {{"same step", [&] { u.setStep(0); }, false},   {"same X", [&] { u.setDyeX(0); }, false},
                          {"same Y", [&] { u.setDyeY(1); }, false},     {"same kind", [&] { u.setDataKind(0); }, false},
                          {"other step", [&] { u.setStep(2); }, true},  {"other X", [&] { u.setDyeX(1); }, true},
                          {"other Y", [&] { u.setDyeY(0); }, true},     {"other kind", [&] { u.setDataKind(1); }, true},
                          {"request", [&] { u.Request(); }, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u.pending = false;
        c.set();
        EXPECT_EQ(u.pending, c.pending);
    }
    // The last step set, 2, is kept.
    EXPECT_EQ(u.step, 2);
    // Apply without an owner does nothing and leaves it pending.
    u.Apply();
    EXPECT_TRUE(u.pending);
}

TEST_F(AnalysisWindowTest, ApplyShowsTheSelectionRecomputesOnceAndClearsPending) {
    makeRun(smallSpec());
    openAnalysis();
    // Three changes are batched before a single Apply.
    ana->m_update.setDyeX(1);
    ana->m_update.setDyeY(0);
    ana->m_update.setDataKind(1);
    ASSERT_TRUE(ana->m_update.pending);
    const int updates = ana->m_updateCount;
    // One Apply shows all three changes and recomputes once.
    ana->m_update.Apply();
    EXPECT_FALSE(ana->m_update.pending);
    EXPECT_EQ(ana->m_updateCount, updates + 1);
    EXPECT_EQ(pane().m_xAxis->currentIndex(), 1);
    EXPECT_EQ(pane().m_yAxis->currentIndex(), 0);
    // Data kind 1 shows as the endpoint choice.
    EXPECT_TRUE(pane().m_endpointRadio->isChecked());
    // The pair in the other order finds the same group set.
    EXPECT_NE(ana->m_pGroupSet, nullptr);
    // Nothing is pending, so a second Apply does not recompute.
    ana->m_update.Apply();
    EXPECT_EQ(ana->m_updateCount, updates + 1);
}

TEST_F(AnalysisWindowTest, TheColourPickerReportsThePickedSwatch) {
    makeRun(smallSpec());
    openAnalysis();
    CColorPicker* picker = ana->m_pColorPicker;
    std::vector<int> picked;
    picker->onPicked = [&](int i) { picked.push_back(i); };
    picker->show();
    // Swatch 5 lies in the second row, second column.
    const QPoint centre(2 + 1 * 16 + 7, 2 + 1 * 16 + 7);
    EXPECT_EQ(picker->SwatchAt(centre), 5);
    analysisWindowClick(picker, centre);
    // With 12 swatches the indices run from 0 to 11, so 12 reports nothing.
    picker->Pick(12);  // outside: nothing
    EXPECT_EQ(picked, std::vector<int>{5});
    // A click on the pane hides it.
    analysisWindowClick(&pane(), QPoint(2, 2));
    EXPECT_TRUE(picker->isHidden());
}
