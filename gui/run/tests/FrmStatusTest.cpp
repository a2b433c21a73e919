/*
 * Tests the status view offscreen through a fixture that registers controls, resets the shared
 * slot table, creates the dialog and puts recording observers on the plate, algorithms and lid
 * graph controls. Each recorded call keeps its dispatch id and arguments. The tests build
 * synthetic runs and pass them to PrepareRun or UpdateGraphsDuringRun. They then check the view's
 * accessors, its grid cells and widget states, and the calls the controls received. The slot table
 * and its preferences are shared state, so the section-count block sets the fixed-sections
 * preference back to FALSE when it is done. One test also goes through the shell's view switching
 * with fake views.
 */
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "controls/framework/Gdi.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/RunData.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/tests/RecordingViews.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using kvctl::gdi::rgb;

namespace {

// One recorded dispatch: the member id and a copy of the arguments, held by value so they can be
// read after the call returns.
struct Call {
    int id;
    kvctl::Args args;
};

// Dispatch ids of the members the tests watch.
constexpr int kHighlightedWell = 12;       // plate: highlightedWell
constexpr int kWellSectionColor = 32;      // plate: SetWellSectionColor
constexpr int kSingleWellSections = 33;    // plate: SetNumSingleWellSections
constexpr int kPointSaturated = 39;        // algorithms: ActiveSetPointSaturated
constexpr int kAddBitmap = 85;             // graph: AddBitmap

// A curve with zero amplitude, so every read equals the baseline. The saturation block uses it to
// pin exact read values such as 9.9 and 9.91.
kvrunkit::Curve flat(double level) {
    kvrunkit::Curve c;
    c.baseline = level;
    c.amplitude = 0.0;
    return c;
}

// A selection vector of `wells` entries with only the listed indices set. The indices are not
// checked against `wells`.
std::vector<bool> wellBits(int wells, std::initializer_list<int> on) {
    std::vector<bool> bits(size_t(wells), false);
    for (int w : on) bits[size_t(w)] = true;
    return bits;
}

}  // namespace

class StatusViewTest : public kvui::testing::OffscreenTest {
protected:
    // Controls must be registered before Create. The slot table is reset before the view is built
    // so it starts from fresh settings. The observers go on the view's controls only after Create.
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        // `why` receives the reason registration failed, and it is printed with the assertion.
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        theSlotTable().reset();
        view = std::make_unique<CFrmStatus>();
        ASSERT_TRUE(view->Create(nullptr, CFrmStatus::kDialogId));
        watch(view->dataPane()->plate, plateCalls);
        watch(view->algorithms(), algsCalls);
        watch(view->lidPane()->graph, lidCalls);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the view goes first, then the run is released and the slot
        // table reset.
        view.reset();
        run.release();
        theSlotTable().reset();
        OffscreenTest::TearDown();
    }
    static void watch(HostedControl& control, std::vector<Call>& calls) {
        // The lambda captures the vector by reference and ignores the invoke kind. Assigning the
        // observer replaces any earlier one on that control.
        control.observer = [&calls](int id, kvctl::InvokeKind, const kvctl::Args& a) { calls.push_back({id, a}); };
    }
    // Keeps the calls with one dispatch id, in the order they arrived.
    static std::vector<Call> callsOf(const std::vector<Call>& calls, int id) {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.id == id) out.push_back(c);
        return out;
    }
    // A synthetic run as loading a data file leaves it.
    CoreInterface makeRun(const kvrunkit::SyntheticRunSpec& spec) {
        // newRun, then fill, then buildRawData: the raw data is rebuilt after the synthetic reads
        // are written, matching a run loaded from a file.
        CoreInterface ci;
        ci.newRun();
        kvrunkit::SyntheticRun(spec).fill(*ci.getRun());
        ci.getRun()->buildRawData();
        return ci;
    }
    void prepare(const kvrunkit::SyntheticRunSpec& spec) {
        // The run is kept in the fixture so later steps can reach its data through `run`.
        run = makeRun(spec);
        view->PrepareRun(run);
    }
    GridCtrl* grid() { return view->dataPane()->sampleGrid; }
    QTableWidgetItem* cell(int row, int column) { return static_cast<QTableWidget*>(grid())->item(row, column); }
    // Row 0 is the header and is skipped. Each entry joins the well (column 1) and the dye (column
    // 2), for example "B2 FAM".
    std::vector<std::string> gridRows() {
        std::vector<std::string> rows;
        for (int r = 1; r < grid()->GetRowCount(); ++r)
            rows.push_back(grid()->GetItemText(r, 1) + " " + grid()->GetItemText(r, 2));
        return rows;
    }
    // The last colour given to a section of a well.
    uint32_t sectionColour(int well, int section) {
        // 0xFFFFFFFF means no matching call. Later calls overwrite earlier ones, so the final
        // paint wins. The arguments are well, section and colour, in that order.
        uint32_t colour = 0xFFFFFFFFu;
        for (const Call& c : callsOf(plateCalls, kWellSectionColor))
            if (c.args[0].i == well && c.args[1].i == section) colour = uint32_t(c.args[2].i);
        return colour;
    }

    std::unique_ptr<CFrmStatus> view;
    CoreInterface run;
    std::vector<Call> plateCalls, algsCalls, lidCalls;
};

// The status view's edge cases, one block each.
TEST_F(StatusViewTest, PreparationSectionsSelectionAndHighlighting) {
    {
        // The dye list is ordered by name, not by the order the dyes appear in the plate.
        SCOPED_TRACE("a plate using B before A lists A, B");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        spec.dyes = {{"B", {1.0, 0.0}}, {"A", {0.0, 1.0}}};
        prepare(spec);
        EXPECT_EQ(view->dyeList(), (std::vector<std::string>{"A", "B"}));
    }
    {
        SCOPED_TRACE("contents only for the second of three dyes: slots -1, 0, -1");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        spec.colours = 3;
        spec.dyes = {{"D1", {1, 0, 0}}, {"D2", {0, 1, 0}}, {"D3", {0, 0, 1}}};
        // Only well 0 is restricted, and it holds dye 1 alone. Well 1 keeps all three dyes.
        spec.uses = [](int32_t well, size_t dye) { return well != 0 || dye == 1; };
        prepare(spec);
        // slotOf(well, dye) is -1 for a dye the well lacks. In well 0 the single dye present takes
        // slot 0, while in well 1 dye 2 sits in slot 2.
        EXPECT_EQ(view->slotOf(0, 0), -1);
        EXPECT_EQ(view->slotOf(0, 1), 0);
        EXPECT_EQ(view->slotOf(0, 2), -1);
        EXPECT_EQ(view->slotOf(1, 2), 2);
    }
    {
        SCOPED_TRACE("\"fixed_well_sections\": 4 sections on a four-channel run of two dyes, else 2");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        spec.colours = 4;
        spec.dyes = {{"FAM", {1, 0, 0, 0}}, {"ROX", {0, 0, 1, 0}}};
        // Both preference values run on the same spec: TRUE gives one section per channel (4),
        // FALSE one per dye (2).
        for (const auto& [fixed, sections] : {std::pair{"TRUE", 4}, std::pair{"FALSE", 2}}) {
            theSlotTable().preferences.setValue(kPrefFixedWellSections, fixed);
            // Cleared before each preparation so only that preparation's section calls are
            // counted.
            plateCalls.clear();
            prepare(spec);
            const std::vector<Call> set = callsOf(plateCalls, kSingleWellSections);
            ASSERT_FALSE(set.empty());
            // Argument 0 is the well and argument 1 the section count. Every well set must carry
            // the expected count.
            for (const Call& c : set) EXPECT_EQ(c.args[1].i, sections) << fixed << " well " << c.args[0].i;
        }
        // Restores the preference so later blocks start from FALSE.
        theSlotTable().preferences.setValue(kPrefFixedWellSections, "FALSE");
    }
    {
        SCOPED_TRACE("a hidden dye stays hidden after a new preparation; a new dye is shown");
        kvrunkit::SyntheticRunSpec spec;
        // The default spec gives two dyes, FAM and ROX, as the assertions below show.
        spec.cycles = 3;
        prepare(spec);
        view->dataPane()->ToggleDye(1);  // ROX hidden
        ASSERT_EQ(view->dyeShown(), (std::vector<bool>{true, false}));
        // A shown dye is white on (0, 0, 200), a hidden one black on white.
        GridCtrl* dyes = view->dataPane()->dyeGrid;
        EXPECT_EQ(dyes->GetItemText(1, 0), "ROX");
        EXPECT_EQ(dyes->GetItemBkColour(0, 0), QColor(0, 0, 200));
        EXPECT_EQ(dyes->GetItemFgColour(0, 0), QColor(Qt::white));
        EXPECT_EQ(dyes->GetItemBkColour(1, 0), QColor(Qt::white));
        EXPECT_EQ(dyes->GetItemFgColour(1, 0), QColor(Qt::black));
        // Preparing the same run again keeps the hidden flag.
        prepare(spec);
        EXPECT_EQ(view->dyeShown(), (std::vector<bool>{true, false}));
        spec.colours = 3;
        spec.dyes = {{"FAM", {1, 0, 0}}, {"HEX", {0, 1, 0}}, {"ROX", {0, 0, 1}}};
        // ROX moves from index 1 to index 2 and stays hidden, so the flag follows the dye name.
        // HEX is new and is shown.
        prepare(spec);
        EXPECT_EQ(view->dyeList(), (std::vector<std::string>{"FAM", "HEX", "ROX"}));
        EXPECT_EQ(view->dyeShown(), (std::vector<bool>{true, true, false}));
    }
    {
        SCOPED_TRACE("a selected well with two shown dyes: two grid rows in its colour");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        prepare(spec);
        // A second toggle of the same index shows the dye again.
        view->dataPane()->ToggleDye(1);  // ROX, hidden above, shown again
        ASSERT_EQ(view->dyeShown(), (std::vector<bool>{true, true}));
        // With twelve columns, well 13 is row B, column 2 (13 = 1 × 12 + 1). Each of its shown
        // dyes gets its own grid row.
        view->SetSelectedWells(wellBits(96, {13}));
        EXPECT_EQ(gridRows(), (std::vector<std::string>{"B2 FAM", "B2 ROX"}));
        // The first colour handed out is red (255, 0, 0).
        EXPECT_EQ(grid()->GetItemBkColour(1, 0), QColor(255, 0, 0));
        EXPECT_EQ(grid()->GetItemBkColour(2, 0), QColor(255, 0, 0));
        // Column 3 holds "Sample" for this well and column 4 its name, which the synthetic run
        // sets to "s13".
        EXPECT_EQ(grid()->GetItemText(1, 3), "Sample");
        EXPECT_EQ(grid()->GetItemText(1, 4), "s13");
        std::vector<bool> selected;
        view->GetSelectedWells(selected);
        EXPECT_EQ(selected, wellBits(96, {13}));
    }
    {
        SCOPED_TRACE("hover over the header row and a second hover of the same well do nothing");
        plateCalls.clear();
        // Row 0 is the header, so hovering it sends no highlight call.
        view->OnSampleGridHover(0);
        EXPECT_TRUE(callsOf(plateCalls, kHighlightedWell).empty());
        // Hovering a dye row sends the well index once and bolds only that row.
        view->OnSampleGridHover(2);  // B2 ROX
        ASSERT_EQ(callsOf(plateCalls, kHighlightedWell).size(), 1u);
        EXPECT_EQ(callsOf(plateCalls, kHighlightedWell)[0].args[0].i, 13);
        QFont bold = cell(2, 1)->font();
        EXPECT_GT(bold.weight(), QFont::Normal);
        EXPECT_EQ(cell(1, 1)->font().weight(), QFont::Normal);
        // A repeat hover of the same row sends nothing more.
        view->OnSampleGridHover(2);
        EXPECT_EQ(callsOf(plateCalls, kHighlightedWell).size(), 1u);
        // The plate's hover of the well takes all its dyes: both rows bold.
        view->HighlightWell(13);
        // A highlight from the plate counts as a new one, so a second call goes out even though
        // the well is the same. A repeat of it sends nothing.
        EXPECT_EQ(callsOf(plateCalls, kHighlightedWell).size(), 2u);
        EXPECT_GT(cell(1, 1)->font().weight(), QFont::Normal);
        view->HighlightWell(13);
        EXPECT_EQ(callsOf(plateCalls, kHighlightedWell).size(), 2u);
        // A click on a curve: its key, well first.
        view->OnGraphSelected("13-0");
        // Key "13-0" is well 13, dye 0: the FAM row (row 1) turns bold and the ROX row goes back
        // to normal.
        EXPECT_GT(cell(1, 1)->font().weight(), QFont::Normal);
        EXPECT_EQ(cell(2, 1)->font().weight(), QFont::Normal);
    }
}

TEST_F(StatusViewTest, ColourCountFallsBackToThePlatesDyes) {
    // A run whose machine information has no "inst.ncolors": with
    // "fixed_well_sections" the wells get one section per plate dye.
    theSlotTable().preferences.setValue(kPrefFixedWellSections, "TRUE");
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 3;
    spec.colours = 3;
    spec.dyes = {{"FAM", {1, 0, 0}}, {"HEX", {0, 1, 0}}, {"ROX", {0, 0, 1}}};
    run = makeRun(spec);
    // An empty "inst.ncolors" makes getColorCount return 0, so the view counts the plate's three
    // dyes instead. With fixed sections on, that gives 3 sections.
    run.getRun()->getRunData().setMachInfoValue("inst.ncolors", "");
    ASSERT_EQ(run.getColorCount(), 0);
    view->PrepareRun(run);
    EXPECT_EQ(view->colourCount(), 3);
    const std::vector<Call> set = callsOf(plateCalls, kSingleWellSections);
    ASSERT_FALSE(set.empty());
    // Only the last section call matters, because that is the one that stays.
    EXPECT_EQ(set.back().args[1].i, 3);
}

TEST_F(StatusViewTest, TabRules) {
    // Without a run, showing the fluorescence pane says so.
    view->dataPane()->show();
    // The message the pane showed is recorded as a question on the fake UI.
    ASSERT_FALSE(fake.ui->questions().empty());
    EXPECT_EQ(fake.ui->questions().back().text, "There is no data file loaded.");
    view->dataPane()->hide();

    // A run without plate-read or melting steps: the tab stays on 0.
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 3;
    run = makeRun(spec);
    CProtocol& protocol = run.getRun()->getConfig().protocol();
    // Removing every plate-read step leaves the optical tab nothing to show, so SelectTab(1) is
    // refused and the lid pane stays visible.
    for (int s : protocol.findStepsOfType(LumMonConfig::CStep::kPlateRead)) protocol.removeStep(s);
    view->PrepareRun(run);
    EXPECT_TRUE(view->plateReadSteps().empty());
    view->SelectTab(1);
    EXPECT_EQ(view->currentTab(), 0);
    EXPECT_TRUE(view->dataPane()->isHidden());
    EXPECT_FALSE(view->lidPane()->isHidden());

    // With a plate-read step the tab opens, and a preparation goes back to 0.
    spec.meltStep = true;
    prepare(spec);
    EXPECT_EQ(view->plateReadSteps(), (std::vector<int>{2, 4}));
    view->SelectTab(1);
    EXPECT_EQ(view->currentTab(), 1);
    EXPECT_FALSE(view->dataPane()->isHidden());
    EXPECT_TRUE(view->lidPane()->isHidden());
    // A new preparation resets the view to tab 0 and hides the data pane.
    view->PrepareRun(run);
    EXPECT_EQ(view->currentTab(), 0);
    EXPECT_TRUE(view->dataPane()->isHidden());
}

// The panes' edge cases, one block each.
TEST_F(StatusViewTest, FluorescenceEdgeCases) {
    {
        // A read above 9.9 counts as saturated, and 9.9 itself does not.
        SCOPED_TRACE("9.9 is not saturated, 9.91 is");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 2;
        spec.colours = 1;
        spec.dyes = {{"FAM", {1.0}}};
        spec.curve = [](int32_t well, size_t) { return flat(well == 0 ? 9.9 : well == 1 ? 9.91 : 1.0); };
        algsCalls.clear();
        prepare(spec);
        std::set<std::pair<int, int>> saturated;
        // The first two arguments are collected as pairs. Only well 1 appears, at both of its two
        // points.
        for (const Call& c : callsOf(algsCalls, kPointSaturated)) saturated.insert({c.args[0].i, c.args[1].i});
        EXPECT_EQ(saturated, (std::set<std::pair<int, int>>{{1, 0}, {1, 1}}));
    }
    {
        SCOPED_TRACE("equal reads paint grey 110; falling reads paint the first read white");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 5;
        spec.colours = 2;
        spec.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.0, 1.0}}};
        spec.curve = [](int32_t, size_t dye) {
            if (dye == 1) return flat(2.0);
            kvrunkit::Curve falling;  // 5 - 4 / (1 + exp(-(c - 3))): falls with every cycle
            falling.baseline = 5.0;
            falling.amplitude = -4.0;
            falling.midpoint = 3.0;
            falling.width = 1.0;
            return falling;
        };
        plateCalls.clear();
        prepare(spec);
        // Cycle marker 1: FAM's first read is its maximum; S = 2, FAM (slot 0)
        // paints section 1, ROX (slot 1) section 0.
        EXPECT_EQ(sectionColour(7, 1), rgb(255, 255, 255));
        EXPECT_EQ(sectionColour(7, 0), rgb(110, 110, 110));
        // The maximum is stored as a float. At cycle 1, exp(-(1 - 3)) = exp(2), so 5 - 4 / (1 +
        // 7.389) ≈ 4.523, which is FAM's largest read because the curve falls.
        EXPECT_DOUBLE_EQ(view->maximumOf(0, 0), double(float(5.0 - 4.0 / (1.0 + std::exp(2.0)))));
    }
    {
        SCOPED_TRACE("hiding a dye removes its curves and its grid rows");
        // Wells 0 and 1 are A1 and A2. The grid lists rows by dye first, then by well.
        view->SetSelectedWells(wellBits(96, {0, 1}));
        CCurvexgraphctrl1& graph = view->dataPane()->graph;
        // Curve keys are "well-dye". GetGraphDataPtr returns 0 for a key with no curve.
        EXPECT_NE(graph.GetGraphDataPtr("0-0"), 0);
        EXPECT_NE(graph.GetGraphDataPtr("1-1"), 0);
        EXPECT_EQ(gridRows(), (std::vector<std::string>{"A1 FAM", "A2 FAM", "A1 ROX", "A2 ROX"}));
        // Hiding FAM removes both of its curves and its two grid rows. ROX stays.
        view->dataPane()->ToggleDye(0);
        EXPECT_EQ(graph.GetGraphDataPtr("0-0"), 0);
        EXPECT_EQ(graph.GetGraphDataPtr("1-0"), 0);
        EXPECT_NE(graph.GetGraphDataPtr("1-1"), 0);
        EXPECT_EQ(gridRows(), (std::vector<std::string>{"A1 ROX", "A2 ROX"}));
        // The curves take their reads from the algorithms control: five points.
        EXPECT_EQ(graph.GraphValues("1-1").size(), 5u);
    }
    {
        SCOPED_TRACE("the step arrows wrap from the last plate-read step to the first");
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        spec.meltStep = true;
        prepare(spec);
        ASSERT_EQ(view->plateReadSteps(), (std::vector<int>{2, 4}));
        // The edit shows 1-based step numbers: index 2 shows "3" and index 4 shows "5".
        // currentPlateReadStep is the position in plateReadSteps.
        EXPECT_EQ(view->dataPane()->stepEdit->text(), "3");
        view->dataPane()->StepArrow(true);
        EXPECT_EQ(view->dataPane()->stepEdit->text(), "5");
        EXPECT_EQ(view->currentPlateReadStep(), 1);
        // Forward from the last plate-read step wraps to the first.
        view->dataPane()->StepArrow(true);
        EXPECT_EQ(view->dataPane()->stepEdit->text(), "3");
        EXPECT_EQ(view->currentPlateReadStep(), 0);
        // Backward from the first wraps to the last.
        view->dataPane()->StepArrow(false);
        EXPECT_EQ(view->currentPlateReadStep(), 1);
        // Typing a step number that is a plate-read step shows it.
        view->dataPane()->stepEdit->setText("3");
        EXPECT_EQ(view->currentPlateReadStep(), 0);
    }
}

TEST_F(StatusViewTest, SelectedWellsTravelToTheQuantitationViewAndBack) {
    kvshelltest::FakeViews views;
    // The factory lets the switch build a real CFrmStatus while the other views stay fakes.
    setViewFactory(ViewStatus, [](int32_t) -> ShellView* { return new CFrmStatus; });
    theSlotTable().panelWidth = 128;
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 3;
    curSlot().run = makeRun(spec);
    CreateChildWindow(ViewQuant);
    ASSERT_TRUE(SwitchView(ViewStatus));
    auto* status = dynamic_cast<CFrmStatus*>(curSlot().statusView);
    ASSERT_NE(status, nullptr);
    status->PrepareRun(curSlot().run);
    // The status view selects wells 0 and 5, and the quantitation fake reports wells 1 and 2.
    status->SetSelectedWells(wellBits(96, {0, 5}));
    views.behaviour[ViewQuant].hasResults = true;
    views.behaviour[ViewQuant].selectedWells = wellBits(96, {1, 2});
    // Clears the log so only the lines from the switch below are seen.
    views.log.take();

    ASSERT_TRUE(SwitchView(ViewQuant));
    // The quantitation view's own wells and the status view's together.
    std::string expected(96, '0');
    // 96 characters, with '1' at each well of the union of both selections.
    for (int w : {0, 1, 2, 5}) expected[size_t(w)] = '1';
    const std::vector<std::string> lines = views.log.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Quant.SetWellSetInfo(" + expected + ")"), lines.end())
        << ::testing::PrintToString(lines);

    ASSERT_TRUE(SwitchView(ViewStatus));
    std::vector<bool> selected;
    status->GetSelectedWells(selected);
    // Switching back, the status view takes the quantitation view's wells {1, 2}, which replace
    // its own {0, 5}.
    EXPECT_EQ(selected, wellBits(96, {1, 2}));
    // Released here, before TearDown resets the slot table that holds the run.
    curSlot().run.release();
}

TEST_F(StatusViewTest, StartUpState) {
    QWidget* w = view->window();
    // Every listed control id must be present in the view's window.
    for (int id : {1112, 1004, 1008, 1012, 1033, 1511, 1605, 1585, 1077, 1122, 1247, 1284, 1465, 1107, 1113, 1117,
                   1052, 1024, 1064, 1058, 1097, 1103, 1092, 1083})
        EXPECT_NE(kvui::findControl(w, id), nullptr) << id;
    EXPECT_EQ(view->tabs()->tabText(0), "Thermal Cycler Status");
    EXPECT_EQ(view->tabs()->tabText(1), "Optical Read Status");
    EXPECT_EQ(view->currentTab(), 0);
    EXPECT_TRUE(view->dataPane()->isHidden());
    EXPECT_FALSE(view->lidPane()->isHidden());
    // The lid pane's waiting label starts hidden.
    EXPECT_TRUE(view->lidPane()->waitingLabel->isHidden());
    for (QCheckBox* box : {view->lidPane()->sampleCheck, view->lidPane()->blockCheck, view->lidPane()->lidCheck})
        EXPECT_TRUE(box->isChecked());
    // Scroll bars: 0 to 9999 with page 1000, X at 0 and Y at 9999; sliders
    // 0 to 9999, page and ticks 1000, at 9999.
    for (const GraphScrollers* s : {&view->dataPane()->scrollers, &view->lidPane()->scrollers}) {
        EXPECT_EQ(s->scrollX->maximum(), 9999);
        EXPECT_EQ(s->scrollX->pageStep(), 1000);
        EXPECT_EQ(s->scrollX->value(), 0);
        EXPECT_EQ(s->scrollY->value(), 9999);
        for (QSlider* slider : {s->zoomX, s->zoomY}) {
            EXPECT_EQ(slider->maximum(), 9999);
            EXPECT_EQ(slider->pageStep(), 1000);
            EXPECT_EQ(slider->tickInterval(), 1000);
            EXPECT_EQ(slider->value(), 9999);
        }
    }
    GridCtrl* g = grid();
    // Five columns below one fixed header row.
    EXPECT_EQ(g->GetColumnCount(), 5);
    EXPECT_EQ(g->GetFixedRowCount(), 1);
    EXPECT_EQ(g->GetItemText(0, 1), "Well");
    EXPECT_EQ(g->GetItemText(0, 4), "Description");
    EXPECT_EQ(g->GetColumnWidth(0), 15);
    EXPECT_EQ(g->GetColumnWidth(4), 390);
    // A freshly created view has no run data.
    EXPECT_FALSE(view->HasRunData());
    // Each tab at least half the tab control's width less 5.
    EXPECT_GE(view->tabs()->tabBar()->tabRect(0).width(), (view->tabs()->width() - 10) / 2);
}

TEST_F(StatusViewTest, ScrollingActsOnTheGraphAndWaitsForRunData) {
    std::vector<Call> graphCalls;
    // Replaces the fixture's observer on this graph, so lidCalls records nothing from here on.
    watch(view->lidPane()->graph, graphCalls);
    QScrollBar* y = view->lidPane()->scrollers.scrollY;
    QSlider* zoom = view->lidPane()->scrollers.zoomX;
    // No status samples yet: the Y bar and the sliders stay.
    y->triggerAction(QAbstractSlider::SliderPageStepSub);
    zoom->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(y->value(), 9999);
    EXPECT_EQ(zoom->value(), 9999);
    EXPECT_TRUE(callsOf(graphCalls, 58).empty());
    // The X bar scrolls at any time.
    view->lidPane()->scrollers.scrollX->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(callsOf(graphCalls, 56).size(), 1u);
    EXPECT_EQ(callsOf(graphCalls, 56)[0].args[0].i, 1);

    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 3;
    prepare(spec);
    graphCalls.clear();
    // A page up: position 8999, the graph scrolled by limit - position = 1000.
    y->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(y->value(), 8999);
    ASSERT_EQ(callsOf(graphCalls, 58).size(), 1u);
    EXPECT_EQ(callsOf(graphCalls, 58)[0].args[0].i, 1000);
    // The X zoom slider one line down from 9999: SetAmpX(9999 - 9998 = 1).
    zoom->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(zoom->value(), 9998);
    ASSERT_EQ(callsOf(graphCalls, 55).size(), 1u);
    EXPECT_EQ(callsOf(graphCalls, 55)[0].args[0].i, 1);
}

TEST_F(StatusViewTest, CheckBoxesMoveTheReadMarks) {
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 4;
    spec.secondsPerCycle = 10.0f;
    prepare(spec);
    // One read mark per cycle, at 10 s per cycle: cycle n is marked at 10n seconds.
    ASSERT_EQ(view->readMarkTimes(), (std::vector<double>{10, 20, 30, 40}));
    std::vector<Call> graphCalls;
    watch(view->lidPane()->graph, graphCalls);
    // Sample off: the marks go on the block curve; both off: none.
    view->lidPane()->sampleCheck->click();
    EXPECT_EQ(callsOf(graphCalls, kAddBitmap).size(), 4u);
    graphCalls.clear();
    // With both boxes cleared, call 90 removes the marks and no new ones are added.
    view->lidPane()->blockCheck->click();
    EXPECT_TRUE(callsOf(graphCalls, kAddBitmap).empty());
    EXPECT_FALSE(callsOf(graphCalls, 90).empty());  // RemoveAllBitmaps
    // The lid box shows and hides its curve only.
    graphCalls.clear();
    view->lidPane()->lidCheck->click();
    // Clearing the lid box sends a single call 83 with "lid" and 0 as its first two arguments, and
    // no marks are added.
    const std::vector<Call> visible = callsOf(graphCalls, 83);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].args[0].s, "lid");
    EXPECT_EQ(visible[0].args[1].i, 0);
    EXPECT_TRUE(callsOf(graphCalls, kAddBitmap).empty());
}

TEST_F(StatusViewTest, GraphsGrowDuringARun) {
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 3;
    spec.secondsPerCycle = 10.0f;
    prepare(spec);
    CCurvexgraphctrl1& temperatures = view->lidPane()->graph;
    ASSERT_EQ(temperatures.GraphValues("block").size(), 31u);  // seconds 0 to 30
    // The view's counts of plotted status samples and marked reads after preparation.
    EXPECT_EQ(view->plottedStatusSamples(), 4);
    EXPECT_EQ(view->markedPlateReads(), 3);
    view->SetSelectedWells(wellBits(96, {0}));
    // Ten samples a second apart and one read: ten points more, the
    // fluorescence reloaded (a fourth read on the curve) and a fourth mark.
    RunData& data = run.getRun()->getRunData();
    // Ten samples at 31 to 40 s, which carry the block curve from 31 points (0 to 30 s) to 41
    // points (0 to 40 s).
    for (int s = 1; s <= 10; ++s) {
        HXCStat sample;
        sample.programTime = 30.0f + float(s);
        sample.blockTemp = sample.sampleTemp = 60.0f;
        sample.lidTemp = 105.0f;
        data.addStatus(sample);
    }
    // Copies the read at index 2 and makes it cycle 4 at 40 s, so the run gains a fourth read.
    LumMonConfig::CPR read = data.getPlateRead(2);
    read.setCycle(4);
    read.setTime(40.0f);
    data.addPlateRead(read);
    // The raw data is rebuilt so the update can see the new read.
    run.getRun()->buildRawData();
    algsCalls.clear();
    view->UpdateGraphsDuringRun(run);
    EXPECT_EQ(temperatures.GraphValues("block").size(), 41u);
    EXPECT_EQ(view->markedPlateReads(), 4);
    EXPECT_EQ(view->readMarkTimes().back(), 40.0);
    EXPECT_FALSE(callsOf(algsCalls, 1).empty());  // AddWellSet: reloaded
    EXPECT_EQ(view->dataPane()->graph.GraphValues("0-0").size(), 4u);
    // Nothing new: no reload.
    algsCalls.clear();
    // With nothing new, a second update makes no AddWellSet call and leaves the point count at 41.
    view->UpdateGraphsDuringRun(run);
    EXPECT_TRUE(callsOf(algsCalls, 1).empty());
    EXPECT_EQ(temperatures.GraphValues("block").size(), 41u);
}

TEST_F(StatusViewTest, ProtocolTreeStepItemAndCycleSnap) {
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 5;
    prepare(spec);
    QTreeWidget* tree = view->lidPane()->tree;
    ASSERT_EQ(tree->topLevelItemCount(), 5);  // four steps and the end
    EXPECT_EQ(tree->topLevelItem(2)->text(0).toStdString(), "3. Plate Read");
    // The item's user data holds the protocol step index.
    EXPECT_EQ(tree->topLevelItem(2)->data(0, Qt::UserRole).toInt(), 2);
    struct Case {
        int step, item;
    };
    // Steps 2 and 4 select their own items. Step 4 is the end item. Any step outside 0 to 4 (-1,
    // 5, 99) selects item 0.
    for (const Case& c : {Case{2, 2}, Case{4, 4}, Case{-1, 0}, Case{5, 0}, Case{99, 0}}) {
        view->SelectStepItem(c.step);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(c.item)) << c.step;
    }
    // The cycle marker snaps to the nearest whole cycle.
    CCurvexgraphctrl1& graph = view->dataPane()->graph;
    // Snapping goes to the nearest whole cycle, and a half rounds up: 2.5 becomes 3, 2.4 becomes
    // 2.
    for (const auto& [from, to] : {std::pair{2.6f, 3.0f}, std::pair{2.4f, 2.0f}, std::pair{2.5f, 3.0f}}) {
        graph.SetcurrentCycle(from);
        view->SnapCycle();
        EXPECT_FLOAT_EQ(graph.GetcurrentCycle(), to) << from;
    }
}
