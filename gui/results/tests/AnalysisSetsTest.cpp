// The analysis window's wells list, sets list, analysis sets and well-group
// manager.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "core/FileUtils.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/app/Views.h"
#include "ui/Seams.h"

#include <QRadioButton>

using namespace analysistest;

namespace {

// Two analysis sets: "All" and "Row A" (wells 0 to 5); replicate sets
// "Reps" (2, 3) and "Far" (8, 9).
void twoAnalysisSets(CRun& r) {
    // The 12 wells of "Row A" start unmasked; clearing the mask of wells 6 to 11 leaves wells 0 to
    // 5 in it, which is the first row of the 2 x 6 plate these tests assume.
    PlateSet& plate = r.getConfig().plate();
    WellSet* row = plate.getAnalysisSet("Row A");
    for (int w = 6; w < 12; ++w) row->setMask(w, 0);
    // "Reps" lies inside "Row A" and "Far" lies wholly outside it, so switching to "Row A" keeps
    // one set's wells and drops the other's.
    addWellSet(plate, "Reps", 3, {2, 3});
    addWellSet(plate, "Far", 3, {8, 9});
}

}  // namespace

class AnalysisSetsTest : public AnalysisWindowTest {
protected:
    // The shell's part of an analysis-set change: the quantitation window
    // reads the named set, and both windows load again.
    void wireShell() {
        // Each set change logs "select <name>", points the quantitation window at that set, then
        // reloads the quantitation window before the analysis window.
        ana->selectSlotAnalysisSet = [this](const std::string& name) {
            calls.push_back("select " + name);
            // The name is captured by value, so the source still finds the set after this handler
            // has returned.
            win->SetAnalysisSetSource([this, name]() { return run().findAnalSet(name); });
            win->LoadRun();
            ana->LoadRun();
        };
        // Logs the shared selection as one character per well, '1' for selected; wells 1 and 8 of
        // 12 give "share 010000001000".
        ana->shareWellSetInfo = [this](const PostRunWellSetInfo& info) {
            std::string wells;
            for (bool b : info.selectedWells) wells += b ? '1' : '0';
            calls.push_back("share " + wells);
        };
    }
    // Works on a copy of the current plate colours, so wells already selected stay selected. There
    // is no bounds check: each index must lie inside plateColors. A failed setPlateColors is a
    // fatal failure that only leaves this helper.
    void selectWells(std::initializer_list<int> wells) {
        std::vector<AnalysisDisplay::PlateColor> c = ana->m_display.plateColors;
        for (int w : wells) c[size_t(w)].selected = true;
        ASSERT_TRUE(ana->m_display.setPlateColors(c));
    }
    // Reads the selection from the plate control rather than from the display state, so it shows
    // what the plate really holds for wells 0 to 11.
    std::vector<int> selected() {
        std::vector<int> out;
        for (int w = 0; w < 12; ++w)
            if (ana->m_pPlate->Getselection(w)) out.push_back(w);
        return out;
    }
    // Hook log in call order: the select entry comes first, then the share entry.
    std::vector<std::string> calls;
};

TEST_F(AnalysisSetsTest, WellRowsAreAddedRemovedAndReset) {
    makeRun(smallSpec(), [](CRun& r) {
        // Well 4 is a Standard in FAM and a Blank in ROX. One dye has a label and the other has an
        // empty one, so the row shows how the per-dye values are joined and how an empty label is
        // shown.
        setKind(r.getConfig().plate(), "FAM", 4, DyeWell::Standard);
        setKind(r.getConfig().plate(), "ROX", 4, DyeWell::Blank);
        r.getConfig().plate().findTable("FAM")->at(4).label = "spike";
        r.getConfig().plate().findTable("ROX")->at(4).label = "";
    });
    openAnalysis();
    // m_wellRow maps each well to its list row, or -1. Wells 4, 7 and 9 take rows 0, 1 and 2 in
    // the order they are added.
    for (int w : {4, 7, 9}) ana->AddWellRow(w);
    ASSERT_EQ(ana->m_display.wells.size(), 3u);
    const AnalysisWellListRow& r = ana->m_display.wells[0];
    // Names are row-major on 6 columns: well 4 is row A, column 5, and well 9 is row B, column 9 -
    // 6 + 1 = 4.
    EXPECT_EQ(r.wellName, "A5");
    EXPECT_EQ(r.contents, "Standard, Blank");
    EXPECT_EQ(r.description, "spike, <none>");
    EXPECT_EQ(ana->m_display.wells[2].wellName, "B4");
    EXPECT_EQ(ana->m_wellRow[7], 1);

    // Removing a row moves every later row up by one: well 7 goes from row 1 to row 0, well 9 from
    // row 2 to row 1, and well 4 goes back to -1.
    ana->RemoveWellRow(4);
    EXPECT_EQ(ana->m_wellRow[4], -1);
    EXPECT_EQ(ana->m_wellRow[7], 0);
    EXPECT_EQ(ana->m_wellRow[9], 1);
    // Indexes outside 0 to 11 are ignored both when adding and when removing, so the list keeps
    // its two rows.
    ana->RemoveWellRow(12);  // outside the plate: nothing
    ana->AddWellRow(-1);
    EXPECT_EQ(ana->m_display.wells.size(), 2u);

    // The reset also clears the plate selection but leaves holdWellList as it was, so a caller
    // that holds the list keeps holding it.
    selectWells({7});
    ana->m_display.holdWellList = true;
    ana->ResetWellList();
    EXPECT_TRUE(ana->m_display.wells.empty());
    EXPECT_EQ(ana->m_wellRow, std::vector<int>(12, -1));
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(ana->m_display.holdWellList);
}

TEST_F(AnalysisSetsTest, SetsAndWellsRadiosMarkTheSetsWells) {
    makeRun(smallSpec(), twoAnalysisSets);
    openAnalysis();
    const std::vector<SetListRow>& sets = ana->m_display.sets;
    ASSERT_EQ(sets.size(), 2u);
    // With sets shown, the well list is hidden and each well of a set gets a corner mark and that
    // set's colour.
    ana->OnSetsRadio();
    EXPECT_EQ(ana->m_display.showSets, 1);
    EXPECT_TRUE(pane().m_wellList->isHidden());
    for (int w = 0; w < 12; ++w) {
        SCOPED_TRACE(w);
        // Set row 0 is "Reps" (wells 2 and 3) and row 1 is "Far" (wells 8 and 9); -1 marks wells
        // that belong to no set and so get no corner and colour 0.
        const int set = (w == 2 || w == 3) ? 0 : (w == 8 || w == 9) ? 1 : -1;
        EXPECT_EQ(ana->m_display.plateCorners[size_t(w)].shown, set >= 0);
        EXPECT_EQ(ana->m_display.plateColors[size_t(w)].colour, set >= 0 ? sets[size_t(set)].colour : 0u);
    }
    // Going back to wells clears every corner and colour and checks the wells radio.
    ana->OnWellsRadio();
    EXPECT_EQ(ana->m_display.showSets, 0);
    EXPECT_TRUE(pane().m_wellsRadio->isChecked());
    for (int w = 0; w < 12; ++w) {
        EXPECT_FALSE(ana->m_display.plateCorners[size_t(w)].shown) << w;
        EXPECT_EQ(ana->m_display.plateColors[size_t(w)].colour, 0u) << w;
    }
}

TEST_F(AnalysisSetsTest, ChangingTheAnalysisSetKeepsTheSelectionOutsideIt) {
    makeRun(smallSpec(), twoAnalysisSets);
    openAnalysis();
    wireShell();
    // The combo is filled from the plate's own set names, in the plate's order.
    EXPECT_EQ(ana->m_display.analysisSetNames, run().getConfig().plate().getAnalysisSetNames());
    EXPECT_EQ(pane().m_analysisSets->currentText(), "All");
    // Well 1 lies inside "Row A" and well 8 outside it. The "Far" set row is also selected, to
    // show that a set selection survives the reload.
    selectWells({1, 8});
    std::vector<SetListRow> sets = ana->m_display.sets;
    sets[1].selected = true;
    ana->m_display.setSets(sets);

    pane().m_analysisSets->setCurrentIndex(pane().m_analysisSets->findText("Row A"));
    // The handler reaches the shell through the hook, which reloads both windows, and then shares
    // the selection, so calls[0] and calls[1] are checked in that order.
    ana->OnAnalysisSetChange();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "select Row A");
    EXPECT_EQ(win->m_analSet, run().findAnalSet("Row A"));
    // Well 8 has no contents in "Row A": the scatter does not plot it and
    // drops its selection; its flag keeps it for the switch back.
    EXPECT_EQ(selected(), (std::vector<int>{1}));
    // Well 8 lies outside "Row A": its flag keeps it for a switch back.
    std::vector<bool> flags(12, false);
    // Only well 8 is flagged: it was selected and has no place in the new set. Well 1 stays
    // plotted and needs no flag.
    flags[8] = true;
    EXPECT_EQ(ana->m_wellFlags, flags);
    EXPECT_TRUE(ana->m_display.sets[1].selected);
    EXPECT_FALSE(ana->m_display.sets[0].selected);
    // The shared selection still holds well 8 because of its flag, even though the plate no longer
    // shows it as selected.
    EXPECT_EQ(calls[1], "share 010000001000");
    EXPECT_EQ(pane().m_analysisSets->currentText(), "Row A");

    // Back to "All" with well 8 deselected meanwhile: the flag brings it back.
    std::vector<AnalysisDisplay::PlateColor> c = ana->m_display.plateColors;
    // Deselecting well 8 on the plate while in "Row A" does not clear its flag; the flag alone
    // brings it back.
    c[8].selected = false;
    ana->m_display.setPlateColors(c);
    // SelectAnalysisSet is called directly, not through the combo. It still restores flagged wells
    // and then clears every flag.
    ana->SelectAnalysisSet("All");
    EXPECT_EQ(selected(), (std::vector<int>{1, 8}));
    EXPECT_EQ(ana->m_wellFlags, std::vector<bool>(12, false));
}

TEST_F(AnalysisSetsTest, TheGroupComboWithoutASelectionOnlyRefreshes) {
    makeRun(smallSpec(), twoAnalysisSets);
    openAnalysis();
    wireShell();
    // An index of -1 means no text is chosen. The handler then neither calls the hook nor changes
    // the set, and only fills the combo again with the plate's names.
    pane().m_analysisSets->setCurrentIndex(-1);
    ana->OnAnalysisSetChange();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(win->m_analSet, run().findAnalSet("All"));
    EXPECT_EQ(items(pane().m_analysisSets), run().getConfig().plate().getAnalysisSetNames());
}

TEST_F(AnalysisSetsTest, TheWellGroupManagersChangeReloadsTheChosenSet) {
    makeRun(smallSpec(), twoAnalysisSets);
    openAnalysis();
    wireShell();
    {
        SCOPED_TRACE("cancelled: nothing");
        // A rejected dialog still makes the handler return true, but nothing is reloaded and no
        // hook is called.
        fake.ui->answerDialog(kvui::DialogRejected);
        EXPECT_TRUE(ana->OnManageWellGroups());
        EXPECT_TRUE(calls.empty());
    }
    {
        SCOPED_TRACE("changed, another group made current");
        std::string offered;
        // The dialog arrives as void*. It is cast back through QDialog to the manager, which is
        // the same path the handler used to pass it. The callback records the group offered and
        // then makes "Row A" current and marks the groups as changed.
        fake.ui->answerDialog(kvui::DialogAccepted, [&offered](void* d) {
            auto* dialog = static_cast<DialogWellGroupManager*>(static_cast<QDialog*>(d));
            offered = dialog->activeGroupName;
            dialog->activeGroupName = "Row A";
            dialog->changed = true;
        });
        // Switching to Expression before opening the manager shows that the current analysis type
        // is applied again after the reload.
        pane().m_analysisType->setCurrentIndex(1);
        ana->OnAnalysisTypeChange();
        EXPECT_TRUE(ana->OnManageWellGroups());
        EXPECT_EQ(offered, "All");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "select Row A");
        EXPECT_EQ(win->m_analSet, run().findAnalSet("Row A"));
        // The current type is applied again: Expression.
        EXPECT_EQ(ana->m_display.analysisType, 1);
        EXPECT_FALSE(pane().m_bars.widget()->isHidden());
    }
}

TEST_F(AnalysisSetsTest, TheTabsSwitchThePanes) {
    makeRun(smallSpec());
    openAnalysis();
    // Tab 1 shows the output pane and hides the main pane; tab 0 shows the main pane and hides the
    // output pane.
    ana->m_tab->setCurrentIndex(1);
    EXPECT_TRUE(pane().isHidden());
    EXPECT_FALSE(ana->m_pOutput->isHidden());
    ana->m_tab->setCurrentIndex(0);
    EXPECT_FALSE(pane().isHidden());
    EXPECT_TRUE(ana->m_pOutput->isHidden());
}

namespace {

// The checkpoint number at which the hook returns 1; counting starts again at 1 on each pass.
int g_failAt = 0;
int g_calls = 0;
// Counts only checkpoints whose place names CFrmAnalysis.cpp, so checkpoints elsewhere never move
// the count. It returns 1 just for the g_failAt-th one counted.
int failNth(const char* place) {
    if (std::string(place).find("CFrmAnalysis.cpp") == std::string::npos) return 0;
    return ++g_calls == g_failAt ? 1 : 0;
}

}  // namespace

TEST_F(AnalysisSetsTest, AWindowWithoutAPaneLoadsNothingAndBreaksNothing) {
    makeRun(smallSpec());
    open();
    // Pass 1 makes the first counted checkpoint return 1 and leaves m_pMain null; pass 2 does the
    // same for the second and leaves m_pOutput null. InitDialog still returns true.
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        g_failAt = n;
        g_calls = 0;
        setAllocCheckpointHook(failNth);
        // A fresh window on each pass, wired to the fixture's core and quantitation window, so the
        // hook's count starts from its first checkpoint.
        ana = std::make_unique<CFrmAnalysis>();
        ana->m_core = core;
        ana->m_pQuant = win.get();
        EXPECT_TRUE(ana->InitDialog());
        EXPECT_EQ(ana->m_pMain == nullptr, n == 1);
        EXPECT_EQ(ana->m_pOutput == nullptr, n == 2);
        // Every loader and handler is run with one pane missing; the test passes as long as none
        // of them dereferences the absent pane.
        ana->LoadRun();
        ana->OnTabSelChange();
        ana->OnStepChange();
        ana->OnAnalysisTypeChange();
        ana->m_update.Apply();
        // The hook is removed before the window is destroyed, so teardown and the next pass are
        // not counted.
        setAllocCheckpointHook(nullptr);
        ana.reset();
    }
}

TEST_F(AnalysisSetsTest, ThePlatePictureFitsSquareCellsInto375By250) {
    makeRun(smallSpec());
    openAnalysis();
    ASSERT_TRUE(ana->CopyPlate());
    // 2 x 6 wells with a heading row and column: 3 x 7 cells; the width
    // gives the smaller cell, 375 / 7 = 53 pixels, so the width stays and
    // the height becomes 3 x 53 = 159, at the top (not centred).
    const kvui::ClipboardImage clip = fake.ui->image();
    EXPECT_EQ(clip.width, 375);
    EXPECT_EQ(clip.height, 159);
}

TEST_F(AnalysisSetsTest, AStepChangeInExpressionKeepsTheSelection) {
    kvrunkit::SyntheticRunSpec two = smallSpec();
    // Extra cycles for a second read give the step combo a second entry, index 1, to switch to.
    two.cycles = 5;
    two.secondReadCycles = 4;
    makeRun(two, twoAnalysisSets);
    openAnalysis();
    pane().m_analysisType->setCurrentIndex(1);
    ana->OnAnalysisTypeChange();
    selectWells({0, 5});
    ana->AddWellRow(0);
    ana->AddWellRow(5);
    const std::vector<AnalysisWellListRow> listed = ana->m_display.wells;
    // m_updateCount counts recomputations; the step change is checked against it to see how many
    // it causes.
    const int updates = ana->m_updateCount;
    pane().m_step->setCurrentIndex(1);
    ana->OnStepChange();
    EXPECT_EQ(ana->m_update.step, 1);
    EXPECT_EQ(win->m_opts.step, 1);
    EXPECT_FALSE(ana->m_update.pending);
    EXPECT_EQ(selected(), (std::vector<int>{0, 5}));
    EXPECT_EQ(ana->m_display.wells, listed);
    // Recomputed after the step and again with the selection back.
    EXPECT_EQ(ana->m_updateCount, updates + 2);
    // A step outside the list: nothing.
    pane().m_step->setCurrentIndex(-1);
    // An index of -1 is outside the step list, so the pending step stays 1.
    ana->OnStepChange();
    EXPECT_EQ(ana->m_update.step, 1);
}

TEST_F(AnalysisSetsTest, AGroupRowClickTogglesItsSelection) {
    makeRun(smallSpec());
    openAnalysis();
    // Two groups of the current list, their keys equal to their labels.
    ASSERT_NE(ana->m_pGroupSet, nullptr);
    for (const char* name : {"Hom", "Het"}) {
        AnalysisGroup g;
        g.setKey(name);
        g.setName(name);
        ana->m_pGroupSet->addGroup(0, g);
    }
    GroupRow a, b;
    a.label = "Hom";
    b.label = "Het";
    ana->m_display.setGroupRows({a, b});
    ana->m_pColorPicker->show();
    // Grid row 0 is the heading and row 3 lies past the two group rows; only row 2 (Het) is a
    // group row. A click there selects it and hides the open colour picker.
    for (int row : {2, 0, 3}) pane().OnGridNotify(1551, GridNotify{NM_CLICK, row, 1, "", 0});
    EXPECT_TRUE(ana->m_pColorPicker->isHidden());
    EXPECT_FALSE(ana->m_display.groupRows[0].selected);
    EXPECT_TRUE(ana->m_display.groupRows[1].selected);
    EXPECT_EQ(ana->m_selectedGroupKeys, std::vector<std::string>{"Het"});
    // A second click on the same group row, here in its colour column, toggles the group off again
    // and empties the key list.
    pane().OnGridNotify(1551, GridNotify{NM_CLICK, 2, 0, "", 0});
    EXPECT_TRUE(ana->m_selectedGroupKeys.empty());
}
