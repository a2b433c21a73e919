// The melting-curve window's graph, plate and lists: curves following the
// plate and the set list, wells and sets modes, the set swatch, the
// highlight and the plate's grey levels at the cursor.
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/tests/MCWindowFixture.h"

#include <QComboBox>
#include <QGroupBox>

using namespace mctest;

namespace {

class MCGraphTest : public MCWindowTest {
protected:
    // FAM in every well but 5; a replicate set "rep" of wells 0 and 1.
    void openPlate() {
        auto p = plan([](int32_t, size_t) { return peakAt(70.0); });
        p.replicates("rep", {0, 1});
        makeRun(p);
        DyeWellTable* fam = run().getConfig().plate().findTable("FAM");
        fam->at(5).contents = DyeWell::Empty;
        run().rebuild();
        ASSERT_EQ(run().reanalyze(), 0);
        open();
        ASSERT_TRUE(win->HasResults());
        ASSERT_NE(win->m_plate, nullptr);
        ASSERT_NE(win->m_meltGraph, nullptr);
    }
    bool hasCurve(int index) { return win->m_meltGraph->GetGraphDataPtr(MCGraphKey(index)) != 0; }
    void select(int well, bool on) { win->m_plate->Setselection(well, on); }
    std::vector<int> listed() {
        std::vector<int> out;
        for (const ResultWellListEntry& e : win->m_view.wellList()) out.push_back(e.well);
        return out;
    }
};

}  // namespace

TEST_F(MCGraphTest, CurvesFollowThePlateOnlyForWellsWithData) {
    openPlate();
    // Well 5 has no FAM: it is not selectable and never gets a curve.
    EXPECT_FALSE(win->m_view.selectable(5));
    select(5, true);
    win->OnPlateWellSelectionChanged(5);
    EXPECT_FALSE(win->m_view.wellSelected(5));
    EXPECT_FALSE(win->m_plate->Getselection(5));
    EXPECT_FALSE(hasCurve(5));

    select(2, true);
    select(7, true);
    EXPECT_TRUE(hasCurve(2));
    EXPECT_TRUE(hasCurve(7));
    EXPECT_EQ(listed(), (std::vector<int>{2, 7}));
    EXPECT_EQ(win->m_wellListPos[7], 1);
    // The plate's selection colour is the curve's.
    EXPECT_EQ(win->m_view.wellSelection(2).colour, win->m_wellColors.GetItemRGB(2));
    EXPECT_TRUE(win->m_view.wellSelection(2).on);
    // The list rows: name, contents word, label.
    const ResultWellListEntry& e = win->m_view.wellList()[0];
    EXPECT_EQ(e.wellName, "A3");
    EXPECT_EQ(e.contents, "Sample");

    select(2, false);
    EXPECT_FALSE(hasCurve(2));
    EXPECT_EQ(listed(), (std::vector<int>{7}));
    EXPECT_EQ(win->m_wellListPos[7], 0);
    EXPECT_EQ(win->m_wellListPos[2], -1);
    EXPECT_FALSE(win->m_wellColors.HasColor(2));
}

TEST_F(MCGraphTest, SetsModeColoursWellsAndCornersWithTheSetsColour) {
    openPlate();
    select(0, true);
    select(3, true);
    win->OnShowSets();
    EXPECT_TRUE(win->m_view.showSets());
    const uint32_t setColour = win->m_setColors.GetItemRGB(0);
    for (int w : {0, 1}) {
        EXPECT_TRUE(win->m_view.wellCorner(w).on) << w;
        EXPECT_EQ(win->m_view.wellCorner(w).colour, setColour) << w;
    }
    EXPECT_FALSE(win->m_view.wellCorner(3).on);
    EXPECT_EQ(win->m_view.wellSelection(0).colour, setColour);
    EXPECT_NE(win->m_view.wellSelection(3).colour, setColour);

    // Clicking the set's name graphs the set.
    win->OnSetGridClick(1, 1);
    EXPECT_TRUE(win->m_view.setList()[0].selected);
    EXPECT_TRUE(hasCurve(12));

    // Wells mode: corners gone, own colours, no set curves.
    win->OnShowWells();
    EXPECT_FALSE(win->m_view.showSets());
    EXPECT_FALSE(win->m_view.wellCorner(0).on);
    EXPECT_FALSE(win->m_view.setList()[0].selected);
    EXPECT_FALSE(hasCurve(12));
    EXPECT_TRUE(hasCurve(0));
    EXPECT_EQ(win->m_view.wellSelection(0).colour, win->m_wellColors.GetItemRGB(0));
}

TEST_F(MCGraphTest, TheSwatchSelectsOrDeselectsTheSetsWells) {
    openPlate();
    struct Case {
        std::vector<int> before;  // wells of the set selected before the click
        bool after;
    };
    const Case cases[] = {{{}, true}, {{0, 1}, false}, {{1}, true}};
    for (const Case& c : cases) {
        for (int w : {0, 1}) select(w, std::find(c.before.begin(), c.before.end(), w) != c.before.end());
        win->OnSetGridClick(1, 0);
        for (int w : {0, 1}) {
            EXPECT_EQ(win->m_view.wellSelected(w), c.after) << w;
            EXPECT_EQ(hasCurve(w), c.after) << w;
        }
        // The list grid shows the graphed wells at once.
        EXPECT_FALSE(win->m_view.holdWellList());
        EXPECT_EQ(win->m_graphsPane->m_wellList->GetRowCount(), int(win->m_view.wellList().size()) + 1);
    }
    // Clicks outside the list do nothing.
    win->OnSetGridClick(0, 0);
    win->OnSetGridClick(5, 1);
}

TEST_F(MCGraphTest, HighlightingTwiceDoesNothingAndAnEmptyKeyClears) {
    openPlate();
    select(2, true);
    select(4, true);
    recordTrace();
    win->HighlightItem(4, -1, false);
    win->HighlightItem(4, -1, false);
    EXPECT_EQ(count("HighlightItem:4"), 1);
    EXPECT_EQ(win->m_highlighted, 4);
    ASSERT_EQ(win->m_view.wellList().size(), 2u);
    EXPECT_FALSE(win->m_view.wellList()[0].bold);
    EXPECT_TRUE(win->m_view.wellList()[1].bold);
    // A click on empty graph space.
    win->m_graphsPane->OnGraphSelected("");
    EXPECT_EQ(win->m_highlighted, -1);
    EXPECT_FALSE(win->m_view.wellList()[1].bold);
    // A curve's key: its well.
    win->m_graphsPane->OnGraphSelected("2");
    EXPECT_EQ(win->m_highlighted, 2);
    EXPECT_TRUE(win->m_view.wellList()[0].bold);
    // Hovering over the list rows: row 2 is well 4, beyond the rows none.
    win->m_graphsPane->OnWellListHover(2);
    EXPECT_EQ(win->m_highlighted, 4);
    win->m_graphsPane->OnWellListHover(9);
    EXPECT_EQ(win->m_highlighted, -1);
    win->m_graphsPane->OnSetListHover(1);
    EXPECT_EQ(win->m_highlighted, 12);
}

TEST_F(MCGraphTest, GreyLevelsAtTheCursor) {
    openPlate();
    // A range of zero: every well with data grey 110; well 5 white.
    win->m_dyeRangeMin[0] = win->m_dyeRangeMax[0] = 1.0f;
    win->ColorPlateByCursor();
    for (int w = 0; w < 12; ++w) EXPECT_EQ(win->m_view.wellColor(w), w == 5 ? 0xFFFFFFu : 0x6E6E6Eu) << w;
    // With a range the level lies in 110 .. 255.
    win->m_dyeRangeMin[0] = -100.0f;
    win->m_dyeRangeMax[0] = 100.0f;
    win->ColorPlateByCursor();
    for (int w = 0; w < 12; ++w) {
        if (w == 5) continue;
        const uint32_t g = win->m_view.wellColor(w) & 0xFF;
        EXPECT_GE(g, 110u) << w;
        EXPECT_EQ(win->m_view.wellColor(w), g | (g << 8) | (g << 16)) << w;
    }
}

TEST_F(MCGraphTest, ADyeChangeRebuildsTheSelectedCurvesFromTheNewDye) {
    openPlate();
    select(2, true);
    const int before = win->m_meltGraph->GetGraphDataPtr(MCGraphKey(2));
    ASSERT_NE(before, 0);
    win->m_dyeCombo->setCurrentIndex(1);
    win->OnDyeChanged();
    EXPECT_EQ(win->m_selDye.index, 1);
    EXPECT_TRUE(win->m_view.wellSelected(2));
    EXPECT_TRUE(hasCurve(2));
    // Well 5 has ROX: selectable now.
    EXPECT_TRUE(win->m_view.selectable(5));
    // The list was refreshed after the re-selection.
    EXPECT_FALSE(win->m_view.holdWellList());
    EXPECT_EQ(win->m_graphsPane->m_wellList->GetItemText(1, 1), "A3");
}

TEST_F(MCGraphTest, PlateGeometryAndTheLastSetOfAWell) {
    // Well 3 in "a" and "b": the later name wins.
    auto p = plan([](int32_t, size_t) { return peakAt(70.0); });
    p.replicates("b", {3, 4}).replicates("a", {2, 3});
    makeRun(p);
    open();
    ASSERT_EQ(win->m_wellSets.size(), 2u);
    EXPECT_EQ(win->m_wellSets[0].name, "a");
    EXPECT_EQ(win->m_wellSetOf[3], 1);
    EXPECT_EQ(win->m_wellSetOf[2], 0);
    EXPECT_EQ(win->m_wellSetOf[5], -1);
    EXPECT_EQ(win->m_wellSets[1].firstWell, 3);
    // A plate of 2 x 6 fills the placeholder with square cells of 3 x 7
    // (with the heading row and column), centred.
    const QRect placeholder = win->m_graphsPane->m_platePlaceholder->geometry();
    EXPECT_EQ(win->m_plate->widget()->geometry(), FitGridRect(placeholder, 2, 6, true, true));
    EXPECT_EQ(win->m_plate->Getrows(), 2);
    EXPECT_EQ(win->m_plate->Getcolumns(), 6);
}

TEST_F(MCGraphTest, CurvesOfSelectedWellsAndSetsAreReloadedAfterSmoothingAndBounds) {
    openPlate();
    select(2, true);
    win->OnSetGridClick(1, 1);
    recordTrace();
    win->m_view.SetSmoothing(5.0f);
    win->Recalculate();
    EXPECT_EQ(count("ReloadCurve:2"), 1);
    EXPECT_EQ(count("ReloadCurve:12"), 1);
    EXPECT_EQ(count("ReloadCurve:3"), 0);
    recordTrace();
    win->m_view.SetRightBoundIndex(30);
    win->Recalculate();
    EXPECT_EQ(count("ReloadCurve:2"), 1);
    EXPECT_EQ(count("ReloadCurve:12"), 1);
}

TEST_F(MCGraphTest, AReloadClearsTheGraphedWellsAndSets) {
    openPlate();
    select(2, true);
    select(3, true);
    win->OnSetGridClick(1, 1);
    ASSERT_EQ(win->m_view.wellList().size(), 2u);
    win->m_runChanged = true;
    win->Recalculate();
    EXPECT_TRUE(win->m_view.wellList().empty());
    for (int w : {2, 3}) {
        EXPECT_FALSE(win->m_view.wellSelected(w)) << w;
        EXPECT_FALSE(win->m_plate->Getselection(w)) << w;
        EXPECT_FALSE(hasCurve(w)) << w;
        EXPECT_EQ(win->m_wellListPos[size_t(w)], -1) << w;
    }
    EXPECT_FALSE(hasCurve(12));
    EXPECT_FALSE(win->m_view.setList()[0].selected);
}
