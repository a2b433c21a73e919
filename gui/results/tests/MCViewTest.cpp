// The melting-curve window as the shell's view 0x1005.
#include "gui/results/MCView.h"
#include "gui/results/tests/MCWindowFixture.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"

#include <QWidget>

using namespace mctest;

class MCViewTest : public MCWindowTest {
protected:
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
    std::unique_ptr<ShellView> view(viewFactory(ViewMelt)(ViewMelt));
    auto* meltView = dynamic_cast<CFrmMCView*>(view.get());
    ASSERT_NE(meltView, nullptr);
    ResultView& result = *meltView;
    QWidget frame;
    ASSERT_TRUE(view->Create(&frame, viewRow(ViewMelt)->dialogId));
    ASSERT_NE(meltView->window(), nullptr);
    EXPECT_EQ(meltView->window()->parentWidget(), &frame);
    EXPECT_FALSE(result.HasResults());

    // As the file layer hands a run over: SetRun, the request, Recalculate.
    curSlot().currentAnalysisSet = run().findAnalSet("Row A");
    result.SetRun(core);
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
    meltView->window()->m_prefs[0].SetRightBoundTemp(kEnd, false);
    result.m_newReads = true;
    result.Recalculate();
    EXPECT_EQ(meltView->window()->m_prefs[0].rightBoundTemp, kEnd - kIncrement);

    view->ShowView(true);
    EXPECT_TRUE(meltView->window()->isVisibleTo(&frame));
    view->DestroyWindow();
    EXPECT_EQ(meltView->window(), nullptr);
    EXPECT_FALSE(result.HasResults());
    result.Recalculate();  // without a window: nothing
}
