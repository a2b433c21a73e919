/*
 * Tests the shell's view switching with the recording fakes: SwitchView, CreateChildWindow,
 * CreateView, DestroyView, reloading and refreshing the run views, choosing an analysis set and
 * BuildTitle. Each case makes a fresh FakeViews, prepares, drops the lines logged so far, acts and
 * compares the lines logged since with the expected order of calls, then checks the current view
 * kind. makeRun fills the slot's run from a synthetic run with or without plate reads and with or
 * without a melting-curve read, so the views the shell makes can be checked against the run's
 * data. Messages are read from the fake UI's questions.
 */
#include "gui/app/ViewSwitch.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/RunData.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/app/tests/ShellFixture.h"

#include <functional>

using kvshelltest::FakeViews;
using kvshelltest::ShellTest;
using Lines = std::vector<std::string>;

namespace {

// A run of the synthetic kind: dyes, a plate-read step with its reads and a
// status history; optionally a melting-curve step with one read.
void makeRun(InstrumentSlot& slot, bool quantReads, bool meltRead, kvrunkit::SyntheticRunSpec spec = {}) {
    // Three cycles and a melting-curve step are set whatever the spec says, so a melting-curve
    // step is always there to find.
    spec.cycles = 3;
    spec.meltStep = true;
    slot.run.newRun();
    CRun* run = slot.run.getRun();
    kvrunkit::SyntheticRun synthetic(spec);
    synthetic.fill(*run);
    RunData& data = run->getRunData();
    // The status entries are copied out first so they can be added back after clear(), leaving a
    // run with its status history but no quantitation reads.
    std::vector<HXCStat> status;
    for (int32_t i = 0; i < data.getStatusCount(); ++i) {
        HXCStat s;
        data.getStatus(i, s);
        status.push_back(s);
    }
    if (!quantReads) {
        data.clear();
        // The colour count is set again from the spec, so the reads added later match it.
        data.setColorCount(spec.colours);
        for (const HXCStat& s : status) data.addStatus(s);
    }
    if (meltRead) {
        const std::vector<int> melt =
            run->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kMeltCurve);
        ASSERT_FALSE(melt.empty());
        LumMonConfig::CPR read;
        read.resize(synthetic.wells(), spec.colours);
        // The step set on the read is one more than the index findStepsOfType returned.
        read.setStep(melt.front() + 1);
        read.setCycle(1);
        read.setTime(9999.0f);
        data.addPlateRead(read);
    }
    // As loading a data file leaves it.
    run->buildRawData();
}

// The rectangle every view gets in these tests: x comes from panelWidth 128 set in SetUp, and the
// other values come with the host's fixed client area.
const std::string kPlace = "SetWindowPos(128,0,895,660)";

}  // namespace

class ViewSwitchTest : public ShellTest {
public:
    kvshelltest::ViewLog& log() { return views_->log; }
    kvshelltest::ViewBehaviour& behave(int32_t kind) { return views_->behaviour[kind]; }

protected:
    void SetUp() override {
        ShellTest::SetUp();
        theSlotTable().panelWidth = 128;
        views_.reset();
        views_ = std::make_unique<FakeViews>();
    }
    void TearDown() override {
        views_.reset();
        ShellTest::TearDown();
    }
    std::unique_ptr<FakeViews> views_;
};

// Each case prepares the views, acts, and then states the exact calls logged by the act and the
// view kind current afterwards.
TEST_F(ViewSwitchTest, EdgeCasesOfTheSwitch) {
    struct Case {
        const char* what;
        std::function<void(ViewSwitchTest&)> prepare;
        std::function<void()> act;
        Lines expected;
        int32_t kindAfter;
    } cases[] = {
        {"switching to the view shown rebuilds only the title",
         [](ViewSwitchTest&) { SwitchView(ViewQuant); },
         [] { EXPECT_TRUE(SwitchView(ViewQuant)); },
         {"frame.UpdateTitle"},
         ViewQuant},
        {"leaving the status view without results hands over its wells only",
         [](ViewSwitchTest& t) {
             // The status view gives 101 and no view has results, so the status view's own wells
             // are all that is written back.
             t.behave(ViewStatus).selectedWells = {true, false, true};
             t.behave(ViewQuant).selectedWells = {false, true, false};
             CreateChildWindow(ViewQuant);
             CreateChildWindow(ViewMelt);
             SwitchView(ViewStatus);
         },
         [] { EXPECT_TRUE(SwitchView(ViewPlate)); },
         {"Status.SetSelectedWells(101)", "frame.SetViewMenu(4)", "Plate.Create(134)", "Plate." + kPlace,
          "Plate.setPlate", "Plate.downloadplate", "Plate.RefreshDyeList", "Status.Hide", "Plate.Show",
          "Plate.Redraw", "frame.UpdateTitle"},
         ViewPlate},
        {"leaving the status view takes the quantitation view's record and adds its wells",
         [](ViewSwitchTest& t) {
             t.behave(ViewStatus).selectedWells = {false, true};
             // The quantitation view has results, so its record is taken and the status wells are
             // added position by position: 1000 with 01 gives 1100, which then goes to both result
             // views and the status view.
             t.behave(ViewQuant).selectedWells = {true, false, false, false};
             t.behave(ViewQuant).hasResults = true;
             t.behave(ViewMelt).hasResults = true;
             CreateChildWindow(ViewQuant);
             CreateChildWindow(ViewMelt);
             SwitchView(ViewStatus);
         },
         [] { EXPECT_TRUE(SwitchView(ViewMelt)); },
         {"Quant.GetWellSetInfo", "Quant.SetWellSetInfo(1100)", "MC.SetWellSetInfo(1100)",
          "Status.SetSelectedWells(1100)", "frame.SetViewMenu(3)", "Status.Hide", "MC.Show", "MC.Redraw",
          "frame.UpdateTitle"},
         ViewMelt},
        {"the melting-curve view's record when the quantitation view has none",
         [](ViewSwitchTest& t) {
             // The quantitation view has no results here, so the melting-curve view's record (001)
             // is the one handed on.
             t.behave(ViewMelt).selectedWells = {false, false, true};
             t.behave(ViewMelt).hasResults = true;
             CreateChildWindow(ViewQuant);
             CreateChildWindow(ViewMelt);
             SwitchView(ViewStatus);
         },
         [] { EXPECT_TRUE(SwitchView(ViewMaster)); },
         {"MC.GetWellSetInfo", "MC.SetWellSetInfo(001)", "Status.SetSelectedWells(001)", "frame.SetViewMenu(2)",
          "Mast.Create(131)", "Mast." + kPlace, "Mast.UpdateMasterSummary", "Status.Hide", "Mast.Show",
          "Mast.Redraw", "frame.UpdateTitle"},
         ViewMaster},
        {"switching to none hides the view; the next switch hides nothing",
         [](ViewSwitchTest&) { SwitchView(ViewMaster); },
         [] {
             // Switching to none hides the master view and leaves no current view, so the next
             // switch logs no Hide.
             EXPECT_TRUE(SwitchView(ViewNone));
             EXPECT_EQ(theSlotTable().currentView, nullptr);
             EXPECT_TRUE(SwitchView(ViewMaster));
         },
         {"Mast.Hide", "frame.UpdateTitle", "frame.SetViewMenu(2)", "Mast.UpdateMasterSummary", "Mast.Show",
          "Mast.Redraw", "frame.UpdateTitle"},
         ViewMaster},
        {"leaving a result view for none hands nothing over",
         [](ViewSwitchTest& t) {
             // Even with results, leaving for no view logs only the Hide and the title.
             t.behave(ViewQuant).hasResults = true;
             SwitchView(ViewQuant);
         },
         [] { EXPECT_TRUE(SwitchView(ViewNone)); },
         {"Quant.Hide", "frame.UpdateTitle"},
         ViewNone},
        {"the quantitation view is recalculated after it shows",
         [](ViewSwitchTest&) { SwitchView(ViewPlate); },
         [] { EXPECT_TRUE(SwitchView(ViewQuant)); },
         {"frame.SetViewMenu(6)", "Quant.Create(135)", "Quant." + kPlace, "Plate.Hide", "Quant.Show",
          "Quant.Redraw", "Quant.Recalculate", "frame.UpdateTitle"},
         ViewQuant},
        {"to the analysis view: the record of the view left, then request, recompute, options",
         [](ViewSwitchTest& t) {
             t.behave(ViewQuant).hasResults = true;
             t.behave(ViewQuant).selectedWells = {true};
             SwitchView(ViewQuant);
         },
         [] { EXPECT_TRUE(SwitchView(ViewAnalysis)); },
         {"Quant.GetWellSetInfo", "Quant.SetWellSetInfo(1)", "frame.SetViewMenu(1)", "Anal.Create(243)",
          "Anal." + kPlace, "Anal.SetQuantView", "Anal.Request", "Anal.Apply",
          "Anal.LoadAnalysisOptions", "Quant.Hide", "Anal.Show", "Anal.Redraw", "frame.UpdateTitle"},
         ViewAnalysis},
        {"the protocol view gets the master view's read duration",
         [](ViewSwitchTest& t) {
             // The master view's 25000 shows up in the protocol view's downloadprotocol line.
             t.behave(ViewMaster).readDurationMs = 25000;
             SwitchView(ViewMaster);
         },
         [] { EXPECT_TRUE(SwitchView(ViewProtocol)); },
         {"frame.SetViewMenu(5)", "Prot.Create(133)", "Prot." + kPlace, "Prot.downloadprotocol(25000)",
          "Mast.Hide", "Prot.Show", "Prot.Redraw", "frame.UpdateTitle"},
         ViewProtocol},
        {"DestroyView keeps the master view shown when it was current",
         [](ViewSwitchTest&) {
             // The master view is current when DestroyView runs, and nothing is logged for it,
             // while the other views made are deleted.
             SwitchView(ViewPlate);
             CreateChildWindow(ViewQuant);
             CreateChildWindow(ViewStatus);
             CreateChildWindow(ViewMelt);
             SwitchView(ViewMaster);
         },
         [] { EXPECT_TRUE(DestroyView(curSlot())); },
         {"MC.delete", "Plate.DestroyWindow", "Plate.delete", "Quant.DestroyWindow", "Quant.delete",
          "Status.delete"},
         ViewMaster},
        {"DestroyView with another view current leaves none current",
         [](ViewSwitchTest&) {
             // The analysis view is made first and the protocol view shown, so neither is the
             // master view and none stays current.
             CreateChildWindow(ViewAnalysis);
             SwitchView(ViewProtocol);
         },
         [] {
             EXPECT_TRUE(DestroyView(curSlot()));
             EXPECT_EQ(theSlotTable().currentView, nullptr);
         },
         {"Prot.DestroyWindow", "Prot.delete", "Anal.DestroyWindow", "Anal.delete"},
         ViewNone},
    };
    // Each case gets new fakes; the take() before act() drops what prepare() logged.
    for (const Case& c : cases) {
        views_.reset();
        views_ = std::make_unique<FakeViews>();
        c.prepare(*this);
        log().take();
        c.act();
        EXPECT_EQ(log().take(), c.expected) << c.what;
        EXPECT_EQ(theSlotTable().currentViewKind, c.kindAfter) << c.what;
    }
}

// Each of the seven kinds is shown in turn, and exactly one SetViewMenu call with its menu number
// is expected.
TEST_F(ViewSwitchTest, MenuKindOfEveryView) {
    const std::pair<int32_t, int> menus[] = {{ViewPlate, 4}, {ViewProtocol, 5}, {ViewStatus, 7}, {ViewQuant, 6},
                                             {ViewMelt, 3},  {ViewMaster, 2},   {ViewAnalysis, 1}};
    for (const auto& [kind, menu] : menus) {
        log().take();
        ASSERT_TRUE(SwitchView(kind));
        Lines menuCalls;
        for (const std::string& line : log().take())
            if (line.rfind("frame.SetViewMenu", 0) == 0) menuCalls.push_back(line);
        EXPECT_EQ(menuCalls, Lines{"frame.SetViewMenu(" + std::to_string(menu) + ")"}) << kind;
        EXPECT_EQ(theSlotTable().currentViewKind, kind);
    }
}

// One row per stage that can fail: the factory gives no view, Create fails or SetWindowPos fails.
// Each gives its own message and leaves the master view current.
TEST_F(ViewSwitchTest, FailuresKeepThePreviousView) {
    const struct {
        void (*arrange)(kvshelltest::ViewBehaviour&);
        const char* message;
        Lines calls;
    } cases[] = {
        {[](kvshelltest::ViewBehaviour& b) { b.failAllocation = true; },
         "CreateChildWindow Failed!  Unable to create new CFrmQuant.",
         {"frame.SetViewMenu(6)"}},
        {[](kvshelltest::ViewBehaviour& b) { b.failCreate = true; }, "CreateChildWindow Failed!  CFrmQuant->Create().",
         {"frame.SetViewMenu(6)", "Quant.Create(135)", "Quant.delete"}},
        {[](kvshelltest::ViewBehaviour& b) { b.failPlace = true; },
         "CreateChildWindow Failed!  CFrmQuant->SetWindowPos().",
         {"frame.SetViewMenu(6)", "Quant.Create(135)", "Quant." + kPlace, "Quant.DestroyWindow", "Quant.delete"}},
    };
    for (const auto& c : cases) {
        views_.reset();
        views_ = std::make_unique<FakeViews>();
        ASSERT_TRUE(SwitchView(ViewMaster));
        // Set after the master view is shown, so only the quantitation view's creation is made to
        // fail.
        c.arrange(behave(ViewQuant));
        log().take();
        const size_t asked = fake_.ui->questions().size();
        EXPECT_FALSE(SwitchView(ViewQuant)) << c.message;
        ASSERT_EQ(fake_.ui->questions().size(), asked + 1);
        EXPECT_EQ(fake_.ui->questions().back().text, c.message);
        EXPECT_EQ(log().take(), c.calls) << c.message;
        EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
        // The view was not kept half made: the next try makes it afresh.
        EXPECT_EQ(curSlot().quantView, nullptr);
        // Back to the default behaviour, which lets the next switch make the view and succeed.
        behave(ViewQuant) = {};
        EXPECT_TRUE(SwitchView(ViewQuant));
    }
}

// The plate and status views are always made; the quantitation and analysis views only with
// quantitation reads, the melting-curve view only with a melting-curve read.
TEST_F(ViewSwitchTest, CreateViewMakesTheViewsTheRunHasDataFor) {
    const struct {
        const char* what;
        bool run, quant, melt;
        Lines created;
    } cases[] = {
        {"no run", false, false, false, {"Plate.Create(134)", "Status.Create(165)"}},
        {"quantitation data", true, true, false,
         {"Plate.Create(134)", "Status.Create(165)", "Quant.Create(135)", "Anal.Create(243)"}},
        {"both", true, true, true,
         {"Plate.Create(134)", "Status.Create(165)", "Quant.Create(135)", "Anal.Create(243)", "MC.Create(136)"}},
        {"melting-curve data only", true, false, true,
         {"Plate.Create(134)", "Status.Create(165)", "MC.Create(136)"}},
        {"a run without reads", true, false, false, {"Plate.Create(134)", "Status.Create(165)"}},
    };
    for (const auto& c : cases) {
        views_.reset();
        views_ = std::make_unique<FakeViews>();
        InstrumentSlot& slot = curSlot();
        // Releasing the run first means the "no run" rows have none at all.
        slot.run.release();
        if (c.run) makeRun(slot, c.quant, c.melt);
        EXPECT_EQ(HasQuantData(), c.quant) << c.what;
        EXPECT_EQ(HasMeltData(), c.melt) << c.what;
        CreateChildWindow(ViewQuant);  // destroyed first
        log().take();
        EXPECT_TRUE(CreateView(slot));
        Lines created;
        // Only the Create lines are kept, so the check covers which views are made and in what
        // order.
        for (const std::string& line : log().take())
            if (line.find(".Create(") != std::string::npos) created.push_back(line);
        EXPECT_EQ(created, c.created) << c.what;
        slot.run.release();
    }
}

TEST_F(ViewSwitchTest, ReloadAndRefreshCallTheViewsInOrder) {
    InstrumentSlot& slot = curSlot();
    makeRun(slot, true, false);
    behave(ViewStatus).hasResults = true;  // holds run data
    for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis, ViewStatus}) CreateChildWindow(kind);
    log().take();
    // Reloading shows the wait cursor around the calls and leaves an analysis set current.
    EXPECT_TRUE(ReloadRunViews());
    ASSERT_NE(slot.currentAnalysisSet, nullptr);
    EXPECT_EQ(log().take(), (Lines{"frame.wait", "Quant.LoadRun", "MC.Recalculate(changed)", "Anal.LoadRun",
                                   "Anal.Request", "Anal.Apply", "frame.endwait"}));
    // The refresh prepares the status view first and recalculates the melting-curve view last, and
    // with these dyes it asks no question.
    EXPECT_TRUE(FTrefreshAnalyses(0));
    EXPECT_EQ(log().take(), (Lines{"Status.PrepareForRun", "Quant.LoadRun", "Anal.LoadRun", "Anal.UpdateAnalysis",
                                   "MC.Recalculate(changed)"}));
    EXPECT_TRUE(fake_.ui->questions().empty());
    ASSERT_NE(slot.currentAnalysisSet, nullptr);

    // Another analysis set of the run: made current, the views reloaded.
    AnalSet* other = slot.run.getRun()->getAnalSet("Other");
    SelectSlotAnalysisSet("Other");
    EXPECT_EQ(slot.currentAnalysisSet, other);
    EXPECT_EQ(log().take(), (Lines{"frame.wait", "Quant.LoadRun", "MC.Recalculate(changed)", "Anal.LoadRun",
                                   "Anal.Request", "Anal.Apply", "frame.endwait"}));
    // A name the run does not have leaves the current set unchanged and logs nothing.
    SelectSlotAnalysisSet("No such set");
    EXPECT_EQ(slot.currentAnalysisSet, other);
    EXPECT_TRUE(log().take().empty());

    // Without a status history nothing is reloaded.
    slot.run.release();
    slot.run.newRun();
    EXPECT_FALSE(ReloadRunViews());
    EXPECT_TRUE(log().take().empty());
}

TEST_F(ViewSwitchTest, RefreshWarnsAboutDyeIncompatibilities) {
    // Two dyes that look the same in both channels cannot be told apart.
    kvrunkit::SyntheticRunSpec spec;
    // Two dyes with the same values in both channels cannot be told apart, so the refresh shows
    // exactly one warning.
    spec.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {1.0, 0.0}}};
    makeRun(curSlot(), true, false, spec);
    EXPECT_TRUE(FTrefreshAnalyses(0));
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].text,
              "Data Analysis for some of the wells may have failed due to dye incompatibilities.");
}

TEST_F(ViewSwitchTest, TitlesByViewAndDocument) {
    SlotTable& table = theSlotTable();
    InstrumentSlot& slot = table.slot();
    slot.run.newRun();
    AnalSet* setA = slot.run.getRun()->getAnalSet("Set A");
    const struct {
        const char* what;
        int32_t view;
        int32_t state;
        std::string path;
        bool readOnly;
        AnalSet* set;
        std::string title;
    } cases[] = {
        {"master file, nothing loaded", ViewMaster, 1, "", true, nullptr, "Lumetra Monitor : Master File"},
        {"plate with a file", ViewPlate, 1, "/u/Plates/p1.plate", false, nullptr,
         "Lumetra Monitor : Plate Setup - p1.plate"},
        {"protocol read-only, Windows path", ViewProtocol, 1, "C:\\u\\Protocols\\p.prot", true, nullptr,
         "Lumetra Monitor : Protocol Setup - p.prot (Read-Only)"},
        {"quantitation with an analysis set", ViewQuant, 3, "/d/run.tad", false, setA,
         "Lumetra Monitor : Quantitation - run.tad - Set A"},
        {"status while a run is watched: the run's data file", ViewStatus, 2, "/d/old.tad", false, nullptr,
         "Lumetra Monitor : Status - live.tad"},
        {"melting curve", ViewMelt, 3, "/d/run.tad", false, nullptr, "Lumetra Monitor : Melting Curve - run.tad"},
        {"analysis", ViewAnalysis, 3, "/d/run.tad", false, nullptr, "Lumetra Monitor : Analysis - run.tad"},
        {"no view", ViewNone, 1, "", false, nullptr, "Lumetra Monitor :  (loading)"},
    };
    // The status title uses this data file path while a run is watched, not the document record's
    // "/d/old.tad".
    appPaths().dataFilePath = "/data/live.tad";
    for (const auto& c : cases) {
        table.currentViewKind = c.view;
        slot.state = c.state;
        slot.currentAnalysisSet = c.set;
        // All document records get the same path and flag, so the title is the same whichever
        // record the view reads.
        for (int kind = DocPlate; kind <= DocData; ++kind) {
            slot.record(kind)->path = c.path;
            slot.record(kind)->readOnly = c.readOnly;
        }
        EXPECT_EQ(BuildTitle(table), c.title) << c.what;
    }
    table.currentViewKind = ViewMaster;
    // With a second argument that returns null for every kind, the master title ends in "
    // (loading)".
    EXPECT_EQ(BuildTitle(table, [](int32_t) { return nullptr; }), "Lumetra Monitor : Master File (loading)");
    // Clears the pointer to "Set A", which belongs to this test's run.
    slot.currentAnalysisSet = nullptr;
    table.currentViewKind = ViewNone;
}
