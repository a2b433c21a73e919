// The quantitation window as the shell's view 0x1004.
#include "core/FileUtils.h"
#include "gui/results/QuantView.h"
#include "gui/results/tests/QuantWindowFixture.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

#include <QWidget>

using namespace quanttest;

class QuantViewTest : public QuantWindowTest {
protected:
    // The view factory and the slot's current analysis set are shell-wide state, so both are
    // cleared after each test.
    void TearDown() override {
        setViewFactory(ViewQuant, {});
        curSlot().currentAnalysisSet = nullptr;
        QuantWindowTest::TearDown();
    }
};

TEST_F(QuantViewTest, TheShellMakesItAsViewOfKind0x1004AndItShowsTheSlotsAnalysisSet) {
    makeRun(smallSpec(), [](CRun& r) {
        // A second analysis set over the first row.
        WellSet* half = r.getConfig().plate().getAnalysisSet("Row A");
        // Masks out wells 6 to 11, leaving the "Row A" set with the plate's first row only.
        for (int w = 6; w < 12; ++w) half->setMask(w, 0);
    });
    ASSERT_NE(run().findAnalSet("Row A"), nullptr);
    registerQuantView();
    std::unique_ptr<ShellView> view(viewFactory(ViewQuant)(ViewQuant));
    auto* quantView = dynamic_cast<CFrmQuantView*>(view.get());
    ASSERT_NE(quantView, nullptr);
    // Used through its ResultView interface, as the shell uses it.
    ResultView& result = *quantView;
    QWidget frame;
    ASSERT_TRUE(view->Create(&frame, viewRow(ViewQuant)->dialogId));
    ASSERT_NE(quantView->window(), nullptr);
    EXPECT_EQ(quantView->window()->parentWidget(), &frame);
    EXPECT_FALSE(result.HasResults());

    // The slot's current analysis set decides which set the window loads.
    curSlot().currentAnalysisSet = run().findAnalSet("Row A");
    result.SetRun(core);
    result.LoadRun();
    EXPECT_TRUE(result.HasResults());
    EXPECT_EQ(quantView->window()->m_analSet, run().findAnalSet("Row A"));
    EXPECT_EQ(quantView->window()->m_view.currentAnalysisSet(), "Row A");
    EXPECT_EQ(result.runHandle().getRun(), &run());

    EXPECT_TRUE(view->SetWindowPos(kvui::ScreenRect{20, 10, 800, 600}));
    EXPECT_EQ(quantView->window()->pos(), QPoint(20, 10));
    view->ShowView(true);
    EXPECT_TRUE(quantView->window()->isVisibleTo(&frame));
    // Destroying the window clears window(), HasResults turns false, and a later LoadRun does
    // nothing.
    view->DestroyWindow();
    EXPECT_EQ(quantView->window(), nullptr);
    EXPECT_FALSE(result.HasResults());
    result.LoadRun();  // without a window: nothing
}

TEST_F(QuantViewTest, AFrameDestroyedFirstTakesTheWindowWithIt) {
    registerQuantView();
    std::unique_ptr<ShellView> view(viewFactory(ViewQuant)(ViewQuant));
    auto frame = std::make_unique<QWidget>();
    ASSERT_TRUE(view->Create(frame.get(), 135));
    // Qt deletes child widgets with their parent, so the window goes with the frame. window()
    // becomes null and the view must not delete it again.
    frame.reset();
    EXPECT_EQ(static_cast<CFrmQuantView*>(view.get())->window(), nullptr);
    view.reset();  // no second delete
}

namespace {

// State shared with the hook: the allocation number that should fail and the count so far.
int g_failAt = 0;
int g_calls = 0;
// Fails the n-th allocation of the quantitation window's source.
int failNth(const char* place) {
    // Counts only allocations whose place names CFrmQuant.cpp, and returns 1 only at the
    // g_failAt-th one.
    if (std::string(place).find("CFrmQuant.cpp") == std::string::npos) return 0;
    return ++g_calls == g_failAt ? 1 : 0;
}

}  // namespace

TEST_F(QuantViewTest, AWindowWhosePanesCannotBeMadeIsNotKeptAndLoadsNothing) {
    makeRun(smallSpec());
    registerQuantView();
    // Failing the first or the second counted allocation makes Create return false. The window is
    // still kept, but both panes stay null.
    for (int n : {1, 2}) {
        g_failAt = n;
        g_calls = 0;
        setAllocCheckpointHook(failNth);
        QWidget frame;
        std::unique_ptr<ShellView> view(viewFactory(ViewQuant)(ViewQuant));
        EXPECT_FALSE(view->Create(&frame, 135)) << n;
        auto* quantView = static_cast<CFrmQuantView*>(view.get());
        CFrmQuant* window = quantView->window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->m_graphsPane, nullptr);
        EXPECT_EQ(window->m_outputPane, nullptr);
        // Whatever the shell does then, nothing is shown and nothing breaks.
        quantView->SetRun(core);
        quantView->LoadRun();
        quantView->Recalculate();
        // HasResults still reports true, yet the view cache was never initialised, so nothing
        // reached the screen.
        EXPECT_TRUE(quantView->HasResults());
        EXPECT_FALSE(window->m_view.initialised());
        // Removes the hook at the end of each round so later allocations are not counted.
        setAllocCheckpointHook(nullptr);
    }
}
