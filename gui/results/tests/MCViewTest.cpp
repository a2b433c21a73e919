// The melting-curve window as the shell's view 0x1005.
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/MCView.h"
#include "gui/results/tests/MCWindowFixture.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

#include <QWidget>

using namespace mctest;

class MCViewTest : public MCWindowTest {
protected:
    // Resets the state the tests share through globals: the factory registered for ViewMelt and
    // the current slot's analysis set and watch state. The base teardown then drops the window and
    // releases the run.
    void TearDown() override {
        setViewFactory(ViewMelt, {});
        curSlot().currentAnalysisSet = nullptr;
        curSlot().state = 0;
        MCWindowTest::TearDown();
    }
};

TEST_F(MCViewTest, TheShellMakesItAsViewOfKind0x1005AndHandsItsRequestsToTheWindow) {
    auto p = plan([](int32_t, size_t) { return peakAt(70.0); });
    p.analysisSet("Row A", {0, 1, 2, 3, 4, 5});
    makeRun(p);
    registerMeltView();
    // The factory takes the view kind and returns a ShellView that the unique_ptr now owns; the
    // cast checks it is the melting-curve view.
    std::unique_ptr<ShellView> view(viewFactory(ViewMelt)(ViewMelt));
    auto* meltView = dynamic_cast<CFrmMCView*>(view.get());
    ASSERT_NE(meltView, nullptr);
    ResultView& result = *meltView;
    QWidget frame;
    // The window is created as a child of `frame`, with the dialog id taken from the ViewMelt row
    // of the view table.
    ASSERT_TRUE(view->Create(&frame, viewRow(ViewMelt)->dialogId));
    ASSERT_NE(meltView->window(), nullptr);
    EXPECT_EQ(meltView->window()->parentWidget(), &frame);
    EXPECT_FALSE(result.HasResults());

    // As the file layer hands a run over: SetRun, the request, Recalculate.
    curSlot().currentAnalysisSet = run().findAnalSet("Row A");
    result.SetRun(core);
    // Recalculate reads and clears this flag, so a hand-over reloads the run once and a second
    // Recalculate does not.
    result.m_runChanged = true;
    result.Recalculate();
    EXPECT_FALSE(result.m_runChanged);
    EXPECT_TRUE(result.HasResults());
    EXPECT_EQ(meltView->window()->m_analSet, run().findAnalSet("Row A"));
    EXPECT_EQ(result.runHandle().getRun(), &run());
    // Row A's wells only.
    for (const MCWellRow& r : meltView->window()->m_view.wellRows()) EXPECT_LT(r.index, 6);

    // New reads while the slot is watched: the bounds follow the newest read.
    curSlot().state = SlotWatching;
    // Put at 80 and not marked as the user's bound. The newest read is at 80, which is within 2.5
    // steps (1.25 degrees) of it, so the watched new-reads pass moves it to the second-newest
    // read, 79.5.
    meltView->window()->m_prefs[0].SetRightBoundTemp(kEnd, false);
    result.m_newReads = true;
    result.Recalculate();
    EXPECT_EQ(meltView->window()->m_prefs[0].rightBoundTemp, kEnd - kIncrement);

    // Shown, the window pushes everything to its panes again.
    std::vector<std::string> seen;
    // Collects the names of the blocks the window runs, so the test can check that showing it runs
    // UpdateGraphs.
    meltView->window()->onTrace = [&seen](const std::string& s) { seen.push_back(s); };
    frame.show();
    view->ShowView(true);
    EXPECT_TRUE(meltView->window()->isVisibleTo(&frame));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "UpdateGraphs"), seen.end());
    meltView->window()->onTrace = nullptr;
    // Destroying the window drops the view's results, and Recalculate then has nothing to act on.
    view->DestroyWindow();
    EXPECT_EQ(meltView->window(), nullptr);
    EXPECT_FALSE(result.HasResults());
    result.Recalculate();  // without a window: nothing
}

TEST_F(MCViewTest, TheGraphsTabThroughTheViewSwitchInWellsAndSetsModesAndTheThreeDisplays) {
    // Empties the shared slot table, so the slot that CreateChildWindow fills starts without a run
    // or a view.
    theSlotTable().reset();
    auto p = plan([](int32_t w, size_t d) { return peakAt(d == 0 ? 64.0 + double(w) : 72.0); });
    p.replicates("rep", {0, 1, 2});
    makeRun(p);
    registerMeltView();
    curSlot().run = core;
    curSlot().currentAnalysisSet = run().findAnalSet("All");
    // Builds the view for the current slot and stores it in the slot's meltView.
    CreateChildWindow(ViewMelt);
    ResultView* view = curSlot().meltView;
    ASSERT_NE(view, nullptr);
    view->SetRun(curSlot().run);
    view->m_runChanged = true;
    view->Recalculate();
    ASSERT_TRUE(view->HasResults());
    ASSERT_TRUE(SwitchView(ViewMelt));
    CFrmMC* win = dynamic_cast<CFrmMCView*>(view)->window();
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->isVisible());
    ASSERT_NE(win->m_plate, nullptr);
    ASSERT_NE(win->m_meltGraph, nullptr);
    win->resize(win->size());

    // Wells mode: three wells selected on the plate.
    for (int w : {0, 4, 9}) win->m_plate->Setselection(w, true);
    win->RefreshWellList();
    EXPECT_EQ(win->m_view.wellList().size(), 3u);
    QImage picture;
    EXPECT_FALSE(kvui::testing::grabPng(win, "wells", &picture).empty());
    // The first well's curve colour appears in the graph.
    QImage graph;
    kvui::testing::grabPng(win->m_meltGraph->widget(), "wells-graph", &graph);
    // More than 20 pixels within 40 of pure red show that the first selected well's curve was
    // drawn.
    EXPECT_GT(kvui::testing::countColour(graph, QColor(255, 0, 0), 40), 20);

    // The three display modes.
    const std::pair<int, const char*> modes[] = {{1, "intensity"}, {2, "derivative"}, {3, "both"}};
    for (auto [mode, name] : modes) {
        win->m_view.SetGraphMode(mode);
        win->Recalculate();
        EXPECT_FALSE(kvui::testing::grabPng(win, name).empty());
    }

    // Sets mode with the set graphed.
    win->OnShowSets();
    // Set keys follow the 12 well keys, so the first set is graphed under key 12.
    win->OnSetGridClick(1, 1);
    EXPECT_TRUE(win->m_view.showSets());
    EXPECT_NE(win->m_meltGraph->GetGraphDataPtr(MCGraphKey(12)), 0);
    EXPECT_FALSE(kvui::testing::grabPng(win, "sets").empty());

    // Switches away before destroying the view. The slot's run is released here because the test
    // gave it to the slot.
    ASSERT_TRUE(SwitchView(ViewNone));
    DestroyView(curSlot());
    curSlot().run.release();
}
