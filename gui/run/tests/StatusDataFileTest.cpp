// The status view filled from a data file opened through the document
// layer: 96 wells, two dyes, 30 plate reads and a melting curve with one
// read per melting temperature.
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/RunData.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/app/tests/ShellFixture.h"
#include "ui/testing/Offscreen.h"

#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using kvui::testing::countColour;
using kvui::testing::grabPng;

namespace {

constexpr int kAddBitmap = 85;  // graph: AddBitmap

struct Call {
    int id;
    kvctl::Args args;
};

kvrunkit::Curve flat(double level) {
    kvrunkit::Curve c;
    c.baseline = level;
    c.amplitude = 0.0;
    return c;
}

}  // namespace

class StatusDataFileTest : public kvshelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        kvsim::AppTreeSpec tree;
        tree.users = {"Alice"};
        buildTree(tree);
        views_ = std::make_unique<kvshelltest::FakeViews>();
        setViewFactory(ViewStatus, [](int32_t) -> ShellView* { return new CFrmStatus; });
        const std::string user = file("app/Users/Alice");
        for (const char* folder : {"Plates", "Protocols", "Masters", "Data"}) fs::create_directories(user + "/" + folder);
        appPaths().userFolder = user;
        appPaths().appFolder = app();
        curSlot().run.newRun();
        FTnewMaster();
        FTresetDocuments();
        SwitchView(ViewMaster);
    }
    void TearDown() override {
        views_.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<kvshelltest::FakeViews> views_;
};

TEST_F(StatusDataFileTest, ADataFileFillsBothTabs) {
    // FAM is 0.1 x (column - 1) in every read, ROX 1.0; with the channel
    // vectors (1, 0) and (0.6, 0.8) channel 0 reads 0.1 x (column - 1) + 0.6
    // and channel 1 reads 0.8.
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 30;
    spec.meltStep = true;
    spec.curve = [](int32_t well, size_t dye) { return dye == 1 ? flat(1.0) : flat(0.1 * (well % 12)); };
    const kvrunkit::SyntheticRun synthetic(spec);
    const std::string path = file("run.tad");
    {
        CRun source;
        synthetic.fill(source);
        const int meltReads = kvtest::addMeltReads(source, synthetic, 4, [](size_t, int32_t, double t) {
            return 2.0 - (t - 60.0) / 35.0;  // falls from 2 at 60 C to 1 at 95 C
        });
        ASSERT_EQ(meltReads, 71);  // 60 to 95 C by 0.5
        source.rebuild();
        ASSERT_EQ(source.saveFile(path.c_str()), 0);
    }
    ASSERT_TRUE(FTloadFileData(path, 0));
    ASSERT_EQ(theSlotTable().currentViewKind, ViewStatus);
    auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
    ASSERT_NE(view, nullptr);
    view->window()->resize(view->window()->sizeHint().expandedTo(view->window()->size()));

    // The temperature pane: 31 samples 30 s apart, then 71 melting samples
    // 10 s apart: one point per second from 0 to 1610.
    EXPECT_EQ(view->lidPane()->fileName->text().toStdString(), path);
    CCurvexgraphctrl1& temperatures = view->lidPane()->graph;
    const std::vector<float> calc = temperatures.GraphValues("calc");
    ASSERT_EQ(calc.size(), 1611u);
    EXPECT_FLOAT_EQ(calc[30], 60.0f);
    EXPECT_FLOAT_EQ(calc[905], 60.0f);  // halfway from 60 (900 s) to 60 (910 s)
    EXPECT_FLOAT_EQ(calc[915], 60.25f); // halfway from 60 (910 s) to 60.5 (920 s)
    EXPECT_FLOAT_EQ(calc[1610], 95.0f);
    EXPECT_EQ(view->readMarkTimes().size(), 101u);
    EXPECT_DOUBLE_EQ(view->readMarkTimes().front(), 30.0);
    EXPECT_DOUBLE_EQ(view->readMarkTimes().back(), 1610.0);
    EXPECT_EQ(view->lidPane()->tree->topLevelItemCount(), 6);
    EXPECT_EQ(view->lidPane()->controlTextBox->toPlainText().toStdString(),
              "Temperature Control: Sample Calculation \nLid Control: Constant 100C; Shutoff < 30C ");
    // The marks go again on the sample curve: mark 0 at (30, 60), mark 100
    // (the last melting read, 95 C) at (1610, 95).
    std::vector<Call> marks;
    temperatures.observer = [&marks](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == kAddBitmap) marks.push_back({id, a});
    };
    view->OnSampleCheck();
    ASSERT_EQ(marks.size(), 101u);
    EXPECT_EQ(marks[0].args[0].s, "0");
    EXPECT_DOUBLE_EQ(marks[0].args[2].d, 30.0);
    EXPECT_DOUBLE_EQ(marks[0].args[3].d, 60.0);
    EXPECT_EQ(marks[100].args[0].s, "100");
    EXPECT_DOUBLE_EQ(marks[100].args[2].d, 1610.0);
    EXPECT_DOUBLE_EQ(marks[100].args[3].d, 95.0);
    temperatures.observer = nullptr;
    QImage lid;
    ASSERT_FALSE(grabPng(view->lidPane(), "temperature", &lid).empty());
    const QRect graphArea = temperatures.widget()->geometry();
    EXPECT_GT(countColour(lid, QColor(0, 255, 0), 0, graphArea), 50);  // the lid at 105 C
    EXPECT_GT(countColour(lid, QColor(0, 0, 255), 0, graphArea), 50);  // the sample curve

    // The fluorescence pane: step 3 (the plate reads) and step 5 (melting).
    view->SelectTab(1);
    ASSERT_EQ(view->currentTab(), 1);
    EXPECT_EQ(view->plateReadSteps(), (std::vector<int>{2, 4}));
    EXPECT_EQ(view->dyeList(), (std::vector<std::string>{"FAM", "ROX"}));
    std::vector<bool> firstRow(96, false);
    for (int w = 0; w < 12; ++w) firstRow[size_t(w)] = true;
    view->SetSelectedWells(firstRow);
    EXPECT_EQ(view->dataPane()->sampleGrid->GetRowCount(), 1 + 24);
    EXPECT_EQ(view->dataPane()->graph.GraphValues("3-0").size(), 30u);
    view->HighlightWell(3);
    // The grey plate at cycle 1. FAM's range is 0.6 (column 1) to 1.7
    // (column 12); A4 reads 0.9: (0.9 - 0.6) / 1.1 x 145 + 110 = 149.5, so
    // grey 149. ROX reads 0.8 everywhere (no range): grey 110. Column 12's
    // FAM is the maximum: 255.
    QImage data;
    ASSERT_FALSE(grabPng(view->dataPane(), "fluorescence", &data).empty());
    const QRect plate = view->dataPane()->plate.widget()->geometry();
    EXPECT_GT(countColour(data, QColor(149, 149, 149), 0, plate), 20);
    EXPECT_GT(countColour(data, QColor(110, 110, 110), 0, plate), 20);
    const QRect graphPane = view->dataPane()->graph.widget()->geometry();
    EXPECT_GT(countColour(data, QColor(255, 0, 0), 0, graphPane), 20);  // A1's curve, the first colour

    // The melting step: 71 reads per curve, falling with the temperature, so
    // cycle 1 is every dye's maximum and paints white.
    view->ShowPlateReadStep(1);
    EXPECT_EQ(view->dataPane()->graph.GraphValues("3-0").size(), 71u);
    EXPECT_EQ(view->CountPlateReadStepReads(curSlot().run), 30);
    EXPECT_EQ(view->CountMeltStepReads(curSlot().run), 71);
    grabPng(view->dataPane(), "melting");
    grabPng(view->window(), "view");
}
