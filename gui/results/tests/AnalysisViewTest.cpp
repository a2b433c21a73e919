// The analysis window as the shell's view 0x1007, reached through the
// shell's view switch on a synthetic run with well sets and a calibrator.
#include "gui/results/AnalysisView.h"
#include "gui/results/QuantView.h"
#include "gui/results/tests/AnalysisWindowFixture.h"
#include "gui/results/tests/ReportTestKit.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/tests/RecordingViews.h"

#include <QImage>
#include <QLabel>
#include <QRadioButton>

#include <filesystem>

using namespace analysistest;

class AnalysisViewTest : public AnalysisWindowTest {
protected:
    void TearDown() override {
        views.reset();
        curSlot().currentAnalysisSet = nullptr;
        curSlot().run.release();
        theSlotTable().reset();
        AnalysisWindowTest::TearDown();
    }
    std::unique_ptr<kvshelltest::FakeViews> views;
};

TEST_F(AnalysisViewTest, TheViewSwitchShowsTheSlotsResultsInBothLayouts) {
    makeRun(smallSpec(), [](CRun& r) {
        PlateSet& plate = r.getConfig().plate();
        addWellSet(plate, "Liver", 2, {0, 1, 2}, "calibrator")->setInternalControl("ROX");
        addWellSet(plate, "Brain", 3, {6, 7, 8}, "replicates");
    });
    theSlotTable().reset();
    views = std::make_unique<kvshelltest::FakeViews>();
    registerQuantView();
    registerAnalysisView();
    InstrumentSlot& slot = curSlot();
    slot.run = core;
    slot.currentAnalysisSet = run().findAnalSet("All");
    CreateChildWindow(ViewQuant);
    ASSERT_NE(slot.quantView, nullptr);
    slot.quantView->SetRun(slot.run);
    slot.quantView->LoadRun();
    CreateChildWindow(ViewAnalysis);
    auto* view = dynamic_cast<CFrmAnalysisView*>(slot.analysisView);
    ASSERT_NE(view, nullptr);
    CFrmAnalysis* w = view->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pQuant, static_cast<CFrmQuantView*>(slot.quantView)->window());
    view->LoadRun();
    ASSERT_TRUE(view->HasResults());

    const int updates = w->m_updateCount;
    ASSERT_TRUE(SwitchView(ViewAnalysis));
    EXPECT_EQ(theSlotTable().currentView, slot.analysisView);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->m_update.pending);
    EXPECT_GT(w->m_updateCount, updates);
    DialogAnalysisMain& m = *w->m_pMain;
    EXPECT_EQ(items(m.m_calibrator), (std::vector<std::string>{"Liver"}));
    EXPECT_EQ(m.m_internalControl->text(), "ROX");
    EXPECT_EQ(w->m_display.sets.size(), 2u);
    EXPECT_EQ(w->m_display.sets[0].type, "Calibrator");
    // The plate's unit heads the quantity columns.
    EXPECT_EQ(w->m_pOutput->m_exprWellGrid->GetItemText(0, 4), run().getConfig().plate().getStandardUnits());

    // The scatter-stale request reaches the window with the recomputation,
    // which rebuilds the scatter (its points removed and added again) and
    // clears the flag.
    w->m_scatterStale = false;
    w->m_update.pending = false;
    int rebuilds = 0;
    w->m_pScatter->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args&) {
        if (id == 68) ++rebuilds;  // RemoveAllPlotPoints
    };
    view->m_scatterStale = true;
    view->UpdateAnalysis();
    w->m_pScatter->observer = nullptr;
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(w->m_scatterStale);
    EXPECT_FALSE(view->m_scatterStale);

    // Pictures of both layouts (the sets list shown, the set's wells marked).
    w->resize(w->size());
    m.m_setsRadio->click();
    QImage geno;
    EXPECT_NE(kvui::testing::grabPng(w, "genotyping", &geno), "");
    // Each pair of radio buttons keeps its own choice.
    EXPECT_TRUE(m.m_ctRadio->isChecked());
    EXPECT_TRUE(m.m_setsRadio->isChecked());
    EXPECT_FALSE(geno.isNull());
    m.m_analysisType->setCurrentIndex(1);
    w->OnAnalysisTypeChange();
    EXPECT_FALSE(m.m_bars.widget()->isHidden());
    QImage expr;
    EXPECT_NE(kvui::testing::grabPng(w, "expression", &expr), "");
    EXPECT_NE(geno, expr);

    // The main frame's report command reaches the window through the view.
    std::string written;
    reporttest::answerExport(*fake.ui, dir() + "/view.html", written);
    static_cast<ResultView*>(view)->PrintHtmlReport(0);
    EXPECT_NE(kvtest::readFile(dir() + "/view.html").find("Gene Expression"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir() + "/view_files/graph.bmp"));

    // Leaving the view hands its selection over.
    PostRunWellSetInfo info;
    view->GetWellSetInfo(info);
    EXPECT_TRUE(info.setsMode);
    ASSERT_TRUE(SwitchView(ViewQuant));
    EXPECT_FALSE(w->isVisible());
}
