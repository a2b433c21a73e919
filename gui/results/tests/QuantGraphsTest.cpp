// The quantitation window's Graphs tab: curves and their styles, the common
// threshold height, the standard curve and its equation, the excluded
// standard, replicate points, the step, cycle and dye controls, the three
// display modes, the zoom sliders and the highlighting from plate and lists.
#include "analysis/tests/support/RunBuilders.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/tests/QuantWindowFixture.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/app/Views.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>

#include <cmath>
#include <map>
#include <set>

using namespace quanttest;

namespace {

// Dispatch ids of the graph members the tests follow.
constexpr int kPrimaryScaleKey = 29, kSecondaryScaleKey = 30, kSetAmpX = 55, kSetAmpY = 57, kAddGraph = 65,
              kAddPlotPoint = 66, kSetPlotPointColor = 78, kSetGraphScaleKey = 96, kSetGraphHighlighted = 103,
              kSetGraphLineCoordinates = 79, kForceMax = 109, kForceMin = 110, kSetGraphStyle = 122, kAddGraphLine = 124,
              kPlotPointXError = 180;
// ... and of the plate.
constexpr int kSetWellHighlight = 34;

struct Call {
    int id = 0;
    std::vector<std::string> text;  // string arguments ("" for others)
    std::vector<double> number;     // numeric arguments (0 for others)
};

// Every call the window makes on a graph from now on.
struct GraphCalls {
    std::vector<Call> calls;
    HostedControl* followed = nullptr;
    GraphCalls() = default;
    GraphCalls(const GraphCalls&) = delete;
    GraphCalls& operator=(const GraphCalls&) = delete;
    ~GraphCalls() {
        if (followed) followed->observer = nullptr;
    }
    void follow(HostedControl& control) {
        calls.clear();
        followed = &control;
        control.observer = [this](int id, kvctl::InvokeKind, const kvctl::Args& a) {
            Call c;
            c.id = id;
            for (const auto& v : a) {
                std::string s;
                double d = 0.0;
                int32_t l = 0;
                if (!v.value().toString(s)) s.clear();
                if (!v.value().toDouble(d) && v.value().toLong(l)) d = l;
                c.text.push_back(s);
                c.number.push_back(d);
            }
            calls.push_back(c);
        };
    }
    std::vector<Call> of(int id) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.id == id) out.push_back(c);
        return out;
    }
    // The last numeric argument `arg` of the calls of `id` whose first
    // argument is `key`; NaN when none.
    double last(int id, const std::string& key, size_t arg) const {
        double v = std::nan("");
        for (const Call& c : calls)
            if (c.id == id && !c.text.empty() && c.text[0] == key && arg < c.number.size()) v = c.number[arg];
        return v;
    }
};

class QuantGraphsTest : public QuantWindowTest {
protected:
    void build(const kvrunkit::RunPlan& plan) { ASSERT_EQ(plan.build(run()), 0); }
    DialogQuantGraphs& pane() { return *win->m_graphsPane; }
    // Selects wells on the plate as the user does, then ends the sequence.
    void select(std::initializer_list<int> wells, bool on = true) {
        for (int w : wells) win->m_plate->Setselection(w, on);
        win->OnPlateSelectionDone();
    }
    bool hasCurve(int step, int entry, int dye) {
        return win->m_ampGraph->GetGraphDataPtr(QuantGraphKey(step, entry, dye)) != 0;
    }
    void manualThreshold(int dye, float t) {
        win->m_dyeOpts[size_t(dye)].thresholdMode = 1;
        win->m_dyeOpts[size_t(dye)].threshold = t;
        win->Recalculate();
    }
};

// Standards of 10^1 .. 10^5 in FAM wells 0-4 on the line of perfect
// doubling: 3.321928 cycles per decade (1 / log10 2).
kvrunkit::RunPlan standardsPlan() {
    kvrunkit::RunPlan plan(quanttest::smallSpec());
    kvrunkit::StandardLine line;
    line.slope = -3.321928;
    line.intercept = 36.0;
    plan.standardLine(line);
    for (int k = 1; k <= 5; ++k) plan.standard("FAM", k - 1, std::pow(10.0, k));
    return plan;
}

}  // namespace

TEST(QuantGraphKeys, EquationTextsAndKeysFollowTheirForms) {
    struct Case {
        double x1, y1, x2, y2, r;
        const char* text;
    };
    // Sloped: m = (2 - 5) / (20 - 10) = -0.3, b = 5 + 0.3 x 10 = 8, r^2 = 0.9801.
    const Case cases[] = {{10.0, 5.0, 20.0, 2.0, -0.99, " y = -0.3x + 8.00;  r^2 = 0.98"},
                          {10.0, 2.5, 30.0, 2.5, 0.0, " y = 2.5;  r^2 = 0"},
                          {12.34567, 1.0, 12.34567, 4.0, 1.0, " x = 12.35;  r^2 = 1"},
                          {0.0, 0.0, 1.0, 1.0, std::nan(""), " y = 1x + 0.00;  r^2 = Not a Number"}};
    for (const Case& c : cases) EXPECT_EQ(QuantEquationText(c.x1, c.y1, c.x2, c.y2, c.r), c.text) << c.text;
    EXPECT_EQ(QuantGraphKey(2, 17, 1), "2-17-1");
    int s = 0, e = 0, d = 0;
    EXPECT_TRUE(ParseQuantGraphKey("0-12-1", s, e, d));
    EXPECT_EQ(std::vector<int>({s, e, d}), std::vector<int>({0, 12, 1}));
    for (const char* bad : {"", "1-2", "a-1-2", "1--2", "1-2-3x"}) EXPECT_FALSE(ParseQuantGraphKey(bad, s, e, d)) << bad;
    EXPECT_EQ(QuantContentsName(4), "Passive Ref");
    EXPECT_EQ(QuantContentsName(7), "Unknown");
}

TEST_F(QuantGraphsTest, CurvesFollowSelectionContentsAndModeWithTheirStylesAndScaleKeys) {
    // FAM only in wells 0-5; a replicate set of wells 0 and 1.
    kvrunkit::SyntheticRunSpec setup = quanttest::smallSpec();
    setup.uses = [](int32_t well, size_t dye) { return dye == 0 && well < 6; };
    kvrunkit::RunPlan plan(setup);
    plan.replicates("rep", {0, 1});
    build(plan);
    open();
    ASSERT_EQ(win->GetDyeCount(), 1);
    const int W = 12;
    GraphCalls amp;
    amp.follow(*win->m_ampGraph);
    select({0, 7});  // 7 has no FAM: it stays unselected and gets no curve
    EXPECT_TRUE(hasCurve(0, 0, 0));
    EXPECT_FALSE(hasCurve(0, 7, 0));
    EXPECT_FALSE(win->m_plate->Getselection(7));
    EXPECT_EQ(amp.last(kSetGraphStyle, "0-0-0", 1), 0.0);
    EXPECT_EQ(amp.of(kSetGraphScaleKey).back().text[1], "0");
    // The set: only in sets mode and only while selected in the list.
    struct Case {
        bool setsMode, listSelected, curve;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        std::vector<ResultSetListEntry> list = win->m_view.setList();
        list[0].selected = c.listSelected;
        win->m_view.SetSetList(list);
        if (c.setsMode)
            win->ShowSetsMode();
        else
            win->ShowWellsMode();
        EXPECT_EQ(hasCurve(0, W + 0, 0), c.curve) << c.setsMode << c.listSelected;
        EXPECT_TRUE(hasCurve(0, 0, 0));
    }
    // One dye: its key is primary, the next secondary.
    amp.follow(*win->m_ampGraph);
    win->m_ampPrimaryKey.clear();
    win->m_ampSecondaryKey.clear();
    win->UpdateAmplificationGraph(true);
    ASSERT_EQ(amp.of(kPrimaryScaleKey).size(), 1u);
    EXPECT_EQ(amp.of(kPrimaryScaleKey)[0].text[0], "0");
    EXPECT_EQ(amp.of(kSecondaryScaleKey)[0].text[0], "1");
}

TEST_F(QuantGraphsTest, AllDyesDrawsTheOtherDyeInItsOwnStyleAndScale) {
    makeRun(quanttest::smallSpec());
    open();
    select({3});
    EXPECT_FALSE(hasCurve(0, 3, 1));
    GraphCalls amp;
    amp.follow(*win->m_ampGraph);
    pane().m_allDyes->click();
    EXPECT_TRUE(hasCurve(0, 3, 0));
    EXPECT_TRUE(hasCurve(0, 3, 1));
    EXPECT_EQ(amp.last(kSetGraphStyle, "0-3-0", 1), 0.0);
    EXPECT_EQ(amp.last(kSetGraphStyle, "0-3-1", 1), 2.0);
}

TEST_F(QuantGraphsTest, TwoDyesThresholdsMeetAtOneHeightWithTheirMinimaAtTheBottom) {
    makeRun(quanttest::smallSpec());
    open();
    win->m_allDyes = true;
    win->m_freezeScale = true;
    // Worked by hand with dye 0 applied: dye 0 from 0 to 10 with threshold 2,
    // dye 1 from 1 to 5 with threshold 3. a1 = (2 - 0) / (3 - 1) = 1,
    // b1 = 2 - 3 = -1; L = min(0, 1 - 1) = 0, H = max(10, 5 - 1) = 10; dye 1
    // gets max (10 + 1) / 1 = 11 and min (0 + 1) / 1 = 1, so both thresholds
    // lie a fifth of the way up.
    win->m_scaleMin = {0.0f, 1.0f};
    win->m_scaleMax = {10.0f, 5.0f};
    win->m_appliedDyeOpts[0].threshold = 2.0f;
    win->m_appliedDyeOpts[1].threshold = 3.0f;
    win->m_opts.logScale = false;
    GraphCalls amp;
    amp.follow(*win->m_ampGraph);
    win->AlignThresholdScales();
    EXPECT_FLOAT_EQ(amp.last(kForceMax, "0", 1), 10.0);
    EXPECT_FLOAT_EQ(amp.last(kForceMin, "0", 1), 0.0);
    EXPECT_FLOAT_EQ(amp.last(kForceMax, "1", 1), 11.0);
    EXPECT_FLOAT_EQ(amp.last(kForceMin, "1", 1), 1.0);
    // A threshold on a dye's minimum: that minimum drops by 0.0001, so
    // a1 = 2 / 0.0001 = 20000, b1 = 2 - 20000 = -19998, and dye 1's top maps
    // to H = 20000 x 5 - 19998 = 80002: dye 1 keeps 0.9999 .. 5, dye 0 runs
    // to 80002.
    win->m_appliedDyeOpts[1].threshold = 1.0f;
    amp.follow(*win->m_ampGraph);
    win->AlignThresholdScales();
    EXPECT_NEAR(amp.last(kForceMin, "1", 1), 0.9999, 1e-4);
    EXPECT_NEAR(amp.last(kForceMax, "1", 1), 5.0, 1e-3);
    EXPECT_NEAR(amp.last(kForceMax, "0", 1), 80002.0, 0.5);
    EXPECT_NEAR(amp.last(kForceMin, "0", 1), 0.0, 1e-3);

}

TEST_F(QuantGraphsTest, TheStandardLineOfTenfoldStandardsHasTheBuiltSlope) {
    build(standardsPlan());
    open();
    win->SetSubtractBaseline(true);
    manualThreshold(0, 0.5f);
    win->m_algs.SetActiveWellSet(ResultSetKey(0, 0));
    win->m_algs.CalculateActiveSetCvsQLine();
    const double x1 = win->m_algs.GetActiveSetCvsQLineX1(), y1 = win->m_algs.GetActiveSetCvsQLineY1();
    const double x2 = win->m_algs.GetActiveSetCvsQLineX2(), y2 = win->m_algs.GetActiveSetCvsQLineY2();
    // log10 quantity over C(t): 1 / -3.321928 = -log10(2) = -0.30103.
    const double slope = (y2 - y1) / (x2 - x1);
    EXPECT_NEAR(slope, -0.30103, 0.0030103);
    const double r = win->m_algs.GetActiveSetCvsQCorCoef();
    EXPECT_GT(r * r, 0.999);
    const std::string text = pane().m_equation->text().toStdString();
    EXPECT_EQ(text.rfind(" y = -0.30", 0), 0u) << text;
    // Swapped: C(t) over log quantity, slope -3.32.
    pane().m_toggleAxis->click();
    const std::string swapped = pane().m_equation->text().toStdString();
    EXPECT_EQ(swapped.rfind(" y = -3.3", 0), 0u) << swapped;
}

TEST_F(QuantGraphsTest, StandardsWithoutTwoDistinctCtsGiveNoLineNoEquationAndNoQuantities) {
    build(standardsPlan());
    open();
    win->SetSubtractBaseline(true);
    pane().m_selectedWells->setChecked(true);
    select({5, 6});  // two samples, plotted when the line gives them a quantity
    GraphCalls calls;
    auto points = [&calls] {
        std::set<std::string> keys;
        for (const Call& c : calls.of(kAddPlotPoint)) keys.insert(c.text[0]);
        return keys;
    };
    // A threshold of 0: no baseline-subtracted curve rises above it from
    // below, so no standard has a C(t) (N/A in the tables) and none is
    // drawn. No line, no equation, no sample on the graph, no quantity in
    // the tables.
    calls.follow(*win->m_stdGraph);
    manualThreshold(0, 0.0f);
    EXPECT_TRUE(calls.of(kAddGraphLine).empty());
    EXPECT_EQ(pane().m_equation->text().toStdString(), "");
    EXPECT_EQ(points(), std::set<std::string>{});
    EXPECT_FALSE(quant()->getDye("FAM")->getCt(0).valid);
    EXPECT_FALSE(quant()->getDye("FAM")->getQuantity(5).valid);
    // The report names no equation either (its copy takes the same text).
    EXPECT_NE(win->ReportHead("r").find("<td>C(T) Control Graph </td>"), std::string::npos);

    // At 0.5 the standards spread over the tenfold steps: the line, its
    // equation and the samples come back.
    calls.follow(*win->m_stdGraph);
    manualThreshold(0, 0.5f);
    EXPECT_EQ(calls.of(kAddGraphLine).size(), 1u);
    EXPECT_EQ(pane().m_equation->text().toStdString().rfind(" y = -0.30", 0), 0u);
    EXPECT_EQ(points().count("0-5-0"), 1u);
    EXPECT_TRUE(quant()->getDye("FAM")->getQuantity(5).valid);
}

// The standard curve is the analysis' own: the graph draws the standards the
// analysis fits its line through, a line and an equation (and the report's
// head, which takes the equation) exactly when the analysis has one, and
// the tables read the samples' quantities off that same line.
TEST_F(QuantGraphsTest, TheGraphDrawsTheAnalysisOwnStandardsAndLine) {
    const int W = 12;
    const std::string set = QuantGraphKey(0, W, 0);
    struct Case {
        const char* what;
        std::function<void(kvrunkit::RunPlan&)> plan;  // on top of the standards 10 (well 0) and 1000 (well 1)
        std::function<void(PlateSet&)> edit;
        bool useReplicates;
        std::set<std::string> points;  // the standards drawn
        bool line;
    };
    const Case cases[] = {
        // A standard without an amount has no log quantity: no point, and
        // one standard left makes no line.
        {"a standard without an amount", nullptr,
         [](PlateSet& p) { setKind(p, "FAM", 1, DyeWell::Standard, 0.0f); }, false, {"0-0-0"}, false},
        // A calibrator set is no replicate set: its standards stand on their own.
        {"a calibrator set of standards, Use Replicates",
         [](kvrunkit::RunPlan& plan) { plan.standard("FAM", 6, 100).standard("FAM", 7, 100).calibrator("cal", {6, 7}); },
         nullptr, true, {"0-0-0", "0-1-0", "0-6-0", "0-7-0"}, true},
        // A replicate set stands as its averaged point in place of its wells.
        {"a replicate set of standards, Use Replicates",
         [](kvrunkit::RunPlan& plan) { plan.standard("FAM", 6, 100).standard("FAM", 7, 100).replicates("rep", {6, 7}); },
         nullptr, true, {"0-0-0", "0-1-0", set}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win.reset();
        core.release();
        core.newRun();
        kvrunkit::RunPlan plan(quanttest::smallSpec());
        kvrunkit::StandardLine line;
        line.slope = -3.321928;
        line.intercept = 36.0;
        plan.standardLine(line);
        plan.standard("FAM", 0, 10).standard("FAM", 1, 1000);
        if (c.plan) c.plan(plan);
        plan.fill(run());
        if (c.edit) c.edit(plate());
        run().rebuild();
        ASSERT_EQ(run().reanalyze(), 0);
        open();
        win->SetSubtractBaseline(true);
        if (pane().m_useReplicates->isChecked() != c.useReplicates) pane().m_useReplicates->click();
        pane().m_selectedWells->setChecked(true);
        select({5});  // a sample, drawn where the line gives it a quantity
        GraphCalls calls;
        calls.follow(*win->m_stdGraph);
        manualThreshold(0, 0.5f);
        std::set<std::string> points;
        for (const Call& call : calls.of(kAddPlotPoint)) points.insert(call.text[0]);
        EXPECT_EQ(points.count("0-5-0"), c.line ? 1u : 0u);
        points.erase("0-5-0");
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(calls.of(kAddGraphLine).size(), c.line ? 1u : 0u);
        const std::string equation = pane().m_equation->text().toStdString();
        EXPECT_EQ(equation.empty(), !c.line) << equation;
        EXPECT_NE(win->ReportHead("r").find("<td>C(T) Control Graph " + equation + "</td>"), std::string::npos);
        EXPECT_EQ(quant()->getDye("FAM")->getQuantity(5).valid, c.line);
    }
}

// Every point drawn on the standard graph has a C(t) in the tables, and
// every standard and selected sample with one is drawn. Before a threshold
// is set (0: the baseline-subtracted curves never rise above it from below)
// no well has a C(t): the graph shows no point.
TEST_F(QuantGraphsTest, APointWithoutACtIsNotDrawn) {
    build(standardsPlan());
    open();
    win->show();
    win->SetSubtractBaseline(true);
    pane().m_selectedWells->setChecked(true);
    select({5, 6});
    win->m_outputPane->m_showAll->setChecked(true);
    for (float threshold : {0.0f, 0.5f}) {
        SCOPED_TRACE(threshold);
        GraphCalls calls;
        calls.follow(*win->m_stdGraph);
        manualThreshold(0, threshold);
        std::set<std::string> drawn;
        for (const Call& call : calls.of(kAddPlotPoint)) drawn.insert(call.text[0]);
        win->UpdateResultTables();
        std::set<std::string> withCt;
        for (const QuantWellRow& r : win->m_view.wellRows())
            if (r.dye == "FAM" && r.ctValid && (r.content == "Standard" || r.well == 5 || r.well == 6))
                withCt.insert(QuantGraphKey(0, r.well, 0));
        EXPECT_EQ(drawn, withCt);
        EXPECT_EQ(drawn.size(), threshold == 0.0f ? 0u : 7u);
        kvui::testing::grabPng(win->m_stdGraph->widget(), threshold == 0.0f ? "no-threshold" : "threshold-0.5");
    }
}

// A selected sample stands on the line drawn with it, at the quantity the
// tables read off the analysis' line, also when the line comes back after a
// threshold that gave none.
TEST_F(QuantGraphsTest, SelectedSamplesStandOnTheLineDrawnWithThem) {
    build(standardsPlan());
    open();
    win->SetSubtractBaseline(true);
    pane().m_selectedWells->setChecked(true);
    select({5, 6});
    manualThreshold(0, 0.0f);
    GraphCalls calls;
    calls.follow(*win->m_stdGraph);
    manualThreshold(0, 0.5f);
    const double x1 = calls.last(kSetGraphLineCoordinates, "0", 1), y1 = calls.last(kSetGraphLineCoordinates, "0", 2);
    const double x2 = calls.last(kSetGraphLineCoordinates, "0", 3), y2 = calls.last(kSetGraphLineCoordinates, "0", 4);
    ASSERT_FALSE(std::isnan(x1)) << "no line";
    ASSERT_NE(x1, x2);
    for (int w : {5, 6}) {
        SCOPED_TRACE(w);
        const std::string key = QuantGraphKey(0, w, 0);
        const double c = calls.last(kAddPlotPoint, key, 1), q = calls.last(kAddPlotPoint, key, 2);
        ASSERT_FALSE(std::isnan(c)) << "not drawn";
        EXPECT_NEAR(q, y1 + (c - x1) * (y2 - y1) / (x2 - x1), 1e-3);
        const ResultValue quantity = quant()->getDye("FAM")->getQuantity(w);
        ASSERT_TRUE(quantity.valid);
        EXPECT_NEAR(q, std::log10(quantity.value), 0.01);
    }
}

TEST_F(QuantGraphsTest, AClickedStandardTurnsRedLeavesTheLineAndComesBackOnASecondClick) {
    // A sixth standard far off the line: the curve of 1e3 but a quantity of
    // 1e5 on the plate.
    kvrunkit::RunPlan plan = standardsPlan();
    plan.standard("FAM", 5, 1e3);
    plan.fill(run());
    setKind(plate(), "FAM", 5, DyeWell::Standard, 1e5f);
    run().rebuild();
    ASSERT_EQ(run().reanalyze(), 0);
    open();
    win->SetSubtractBaseline(true);
    manualThreshold(0, 0.5f);
    auto r2 = [&] {
        win->m_algs.SetActiveWellSet(ResultSetKey(0, 0));
        win->m_algs.CalculateActiveSetCvsQLine();
        const double r = win->m_algs.GetActiveSetCvsQCorCoef();
        return r * r;
    };
    GraphCalls points;
    points.follow(*win->m_stdGraph);
    win->OnStandardPointClick("0-5-0");
    EXPECT_FALSE(win->m_dyeOpts[0].wellActive[5]);
    EXPECT_EQ(uint32_t(points.last(kSetPlotPointColor, "0-5-0", 1)), win->m_excludedPointColor);
    EXPECT_EQ(uint32_t(points.last(kAddPlotPoint, "0-5-0", 3)), win->m_excludedPointColor);
    EXPECT_FALSE(quant()->getDye("FAM")->isWellIncluded(5));
    const double without = r2();
    EXPECT_GT(without, 0.999);
    points.follow(*win->m_stdGraph);
    win->OnStandardPointClick("0-5-0");
    EXPECT_TRUE(win->m_dyeOpts[0].wellActive[5]);
    EXPECT_EQ(uint32_t(points.last(kAddPlotPoint, "0-5-0", 3)), win->m_stdPointColor);
    EXPECT_GT(without, r2());
    // A sample's key and keys outside are ignored.
    for (const char* key : {"0-8-0", "0-99-0", "0-1-5", "junk"}) {
        points.follow(*win->m_stdGraph);
        win->OnStandardPointClick(key);
        EXPECT_TRUE(points.of(kSetPlotPointColor).empty()) << key;
    }
}

TEST_F(QuantGraphsTest, UseReplicatesReplacesTheSetsStandardWellsByTheSetPointWithAnErrorBar) {
    kvrunkit::RunPlan plan = standardsPlan();
    plan.standard("FAM", 6, 1e3).standard("FAM", 7, 1e3).replicates("rep", {6, 7});
    build(plan);
    open();
    win->SetSubtractBaseline(true);
    manualThreshold(0, 0.5f);
    const int W = 12;
    for (bool on : {false, true}) {
        GraphCalls calls;
        if (pane().m_useReplicates->isChecked() != on) pane().m_useReplicates->click();
        calls.follow(*win->m_stdGraph);
        win->UpdateStandardCurve();
        std::set<std::string> points;
        for (const Call& c : calls.of(kAddPlotPoint)) points.insert(c.text[0]);
        EXPECT_EQ(points.count("0-6-0"), on ? 0u : 1u) << on;
        EXPECT_EQ(points.count("0-7-0"), on ? 0u : 1u) << on;
        EXPECT_EQ(points.count(QuantGraphKey(0, W, 0)), on ? 1u : 0u) << on;
        EXPECT_EQ(points.count("0-0-0"), 1u) << on;
        EXPECT_EQ(calls.of(kPlotPointXError).size(), on ? 1u : 0u) << on;
    }
}

TEST_F(QuantGraphsTest, TheStepEditTakesOnlyReadStepsAndTheDyeSpinnerWraps) {
    kvrunkit::RunPlan plan(quanttest::smallSpec());
    plan.secondReadStep(20);
    build(plan);
    open();
    ASSERT_EQ(win->m_readSteps, std::vector<int>({2, 5}));
    EXPECT_EQ(pane().m_stepEdit->text(), "3");
    pane().m_stepEdit->setText("4");
    EXPECT_FALSE(pane().m_stepEdit->valid());
    EXPECT_EQ(win->m_appliedOpts.step, 0);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(pane().m_stepEdit, &out);
    EXPECT_EQ(pane().m_stepEdit->text(), "3");
    pane().m_stepEdit->setText("6");
    EXPECT_EQ(win->m_appliedOpts.step, 1);
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 20);

    // Dye spinner: up on the last dye gives the first, down on the first the last.
    ASSERT_EQ(win->GetDyeCount(), 2);
    win->OnDyeSelected(1);
    pane().m_dyeSpin->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the upper arrow
    EXPECT_EQ(win->m_appliedOpts.dye, 0);
    pane().m_dyeSpin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(win->m_appliedOpts.dye, 1);
    // Cycle spinner down from the first cycle: the last.
    pane().m_cycleSpin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(win->m_appliedOpts.cycle, 19);
    EXPECT_EQ(pane().m_cycleEdit->text(), "20");
}

TEST_F(QuantGraphsTest, TheThreeDisplayModesPlaceTheGraphsAndTheirControls) {
    makeRun(quanttest::smallSpec());
    open();
    win->show();
    DialogQuantGraphs& p = pane();
    const QRect A = p.RecordedRect(1002), B = p.RecordedRect(1079);
    ASSERT_FALSE(A.isNull());
    auto rect = [&](int id) { return kvui::findControl<QWidget>(&p, id)->geometry(); };
    auto shown = [&](int id) { return kvui::findControl<QWidget>(&p, id)->isVisible(); };
    ASSERT_NE(kvui::findControl<QWidget>(&p, 1002), nullptr);
    const int both[] = {1002, 1079, 1010, 1006, 1105, 1100, 1020, 1025, 1088, 1094};

    p.m_modeTab->setCurrentIndex(1);  // Data
    EXPECT_EQ(rect(1002), QRect(A.left(), A.top(), B.right() - A.left() + 1, A.height()));
    EXPECT_EQ(rect(1006).width(), rect(1002).width());
    for (int id : {1079, 1100, 1105, 1088, 1094, 1334, 1335, 1299, 1304, 1300, 1464, 1402}) EXPECT_FALSE(shown(id)) << id;
    for (int id : {1002, 1006, 1010, 1020, 1025, 1303, 1301, 1302, 1392}) EXPECT_TRUE(shown(id)) << id;
    EXPECT_FALSE(win->m_showBaselineHint);

    p.m_modeTab->setCurrentIndex(2);  // Standards
    EXPECT_EQ(rect(1079), QRect(A.left(), A.top(), B.right() - A.left() + 1, A.height()));
    EXPECT_EQ(rect(1105), p.RecordedRect(1010));
    EXPECT_EQ(rect(1094), p.RecordedRect(1025));
    EXPECT_EQ(rect(1088), p.RecordedRect(1020));
    for (int id : {1336, 1337, 1079, 1299, 1304, 1300, 1464}) EXPECT_TRUE(shown(id)) << id;
    for (int id : {1334, 1335, 1002, 1006, 1010, 1020, 1025, 1303, 1392}) EXPECT_FALSE(shown(id)) << id;
    EXPECT_EQ(rect(1464).left(), A.left() + 4);
    EXPECT_TRUE(win->m_showBaselineHint);

    p.m_modeTab->setCurrentIndex(0);  // Both: every control back
    for (int id : both) EXPECT_EQ(rect(id), p.RecordedRect(id)) << id;
    for (int id : both) EXPECT_TRUE(shown(id)) << id;
    for (int id : {1334, 1335, 1336, 1337}) EXPECT_TRUE(shown(id)) << id;
}

TEST_F(QuantGraphsTest, ZoomSliderEndsGiveNoZoomAtTheBottomAndFullZoomAtTheTop) {
    makeRun(quanttest::smallSpec());
    open();
    struct Case {
        QSlider* slider;
        int id;
        QAbstractSlider::SliderAction action;
        double amp;
    };
    DialogQuantGraphs& p = pane();
    const Case cases[] = {{p.m_ampScroll.zoomY, kSetAmpY, QAbstractSlider::SliderToMaximum, 0.0},
                          {p.m_ampScroll.zoomY, kSetAmpY, QAbstractSlider::SliderToMinimum, 9999.0},
                          {p.m_stdScroll.zoomX, kSetAmpX, QAbstractSlider::SliderToMinimum, 9999.0},
                          {p.m_stdScroll.zoomX, kSetAmpX, QAbstractSlider::SliderToMaximum, 0.0}};
    for (const Case& c : cases) {
        GraphCalls amp, standard;
        amp.follow(*win->m_ampGraph);
        standard.follow(*win->m_stdGraph);
        c.slider->triggerAction(c.action);
        const GraphCalls& g = c.slider == p.m_ampScroll.zoomY ? amp : standard;
        ASSERT_EQ(g.of(c.id).size(), 1u);
        EXPECT_EQ(g.of(c.id)[0].number[0], c.amp);
    }
    // The smoothing slider: a page from 0 is position 10 of 0 .. 99, so a
    // width of 10 / 99 x 20.
    p.m_smoothSlider->setValue(0);
    p.m_smoothSlider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_NEAR(win->m_appliedOpts.smoothing, 10.0 / 99.0 * 20.0, 1e-4);
}

TEST_F(QuantGraphsTest, HoverMarksAWellOrASetOnPlateCurvesAndLists) {
    kvrunkit::RunPlan plan(quanttest::smallSpec());
    plan.replicates("rep", {2, 3});
    build(plan);
    open();
    const int W = 12;
    select({2, 3, 5});
    win->ShowSetsMode();
    GraphCalls amp;
    amp.follow(*win->m_ampGraph);
    // Over well 2 in sets mode: the well, its curves, its set's row.
    win->OnPlateWellHover(2);
    std::set<std::string> lit;
    for (const Call& c : amp.of(kSetGraphHighlighted)) lit.insert(c.text[0]);
    EXPECT_EQ(lit, std::set<std::string>({"0-2-0", "0-2-1"}));
    ASSERT_EQ(win->m_view.setList().size(), 1u);
    EXPECT_TRUE(win->m_view.setList()[0].bold);
    // Over the set's row (grid row 1): every well of the set on the plate.
    amp.follow(*win->m_ampGraph);
    GraphCalls plate;
    plate.follow(*win->m_plate);
    win->OnSetListHover(1);
    lit.clear();
    for (const Call& c : amp.of(kSetGraphHighlighted)) lit.insert(c.text[0]);
    EXPECT_EQ(lit, std::set<std::string>({QuantGraphKey(0, W, 0), "0-2-0", "0-3-0", QuantGraphKey(0, W, 1), "0-2-1",
                                          "0-3-1"}));
    std::set<double> wells;
    for (const Call& c : plate.of(kSetWellHighlight)) wells.insert(c.number[0]);
    EXPECT_EQ(wells, std::set<double>({2.0, 3.0}));
    // The heading row clears; the same item twice does nothing more.
    win->OnSetListHover(0);
    EXPECT_FALSE(win->m_view.setList()[0].bold);
    plate.follow(*win->m_plate);
    win->OnSetListHover(0);
    EXPECT_TRUE(plate.calls.empty());
    // In wells mode the well's row of the selected-wells list.
    win->ShowWellsMode();
    win->OnWellListHover(3);  // the third listed well: 5
    ASSERT_EQ(win->m_view.wellList().size(), 3u);
    EXPECT_TRUE(win->m_view.wellList()[2].bold);
    EXPECT_FALSE(win->m_view.wellList()[0].bold);
    EXPECT_EQ(win->m_lastHighlight[0], 5);
}

TEST_F(QuantGraphsTest, PicturesOfTheGraphsTabInItsThreeModes) {
    kvrunkit::RunPlan plan = standardsPlan();
    build(plan);
    open();
    win->show();
    win->SetSubtractBaseline(true);
    manualThreshold(0, 0.5f);
    manualThreshold(1, 0.5f);
    select({0, 1, 2, 3, 4, 8});
    pane().m_allDyes->click();
    for (int mode : {0, 1, 2}) {
        pane().m_modeTab->setCurrentIndex(mode);
        QImage image;
        EXPECT_FALSE(kvui::testing::grabPng(win.get(), std::to_string(mode), &image).empty());
        EXPECT_FALSE(image.isNull());
    }
}

// ---- the selection exchange

namespace {

std::vector<int> selectedWells(CFrmQuant& win) {
    std::vector<int> out;
    for (int w = 0; w < win.m_view.wellCount(); ++w)
        if (win.m_view.plateSelection(w).on) out.push_back(w);
    return out;
}

}  // namespace

TEST_F(QuantGraphsTest, TheSelectionSurvivesAnAnalysisSetSwitchAndRecordsApplyInOrder) {
    // Analysis set "NoA2" leaves out A2 (well 1); FAM is empty in well 9;
    // a replicate set "rep" of wells 2 and 3.
    kvrunkit::SyntheticRunSpec setup = quanttest::smallSpec();
    setup.uses = [](int32_t well, size_t dye) { return !(dye == 0 && well == 9); };
    kvrunkit::RunPlan plan(setup);
    plan.replicates("rep", {2, 3}).analysisSet("NoA2", {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    build(plan);
    open();
    ASSERT_NE(run().findAnalSet("NoA2"), nullptr);

    // A1 and A2 across a switch to "NoA2" and back.
    select({0, 1});
    win->SelectAnalysisSet("NoA2");
    EXPECT_EQ(win->m_analSet->getName(), "NoA2");
    EXPECT_EQ(selectedWells(*win), std::vector<int>({0}));
    EXPECT_TRUE(win->m_wellFlags[1]);
    win->SelectAnalysisSet("All");
    EXPECT_EQ(selectedWells(*win), std::vector<int>({0, 1}));
    EXPECT_FALSE(win->m_wellFlags[1]);
    EXPECT_TRUE(win->m_plate->Getselection(1));

    struct Case {
        const char* what;
        bool setsMode;
        std::vector<int> wells;
        std::vector<std::string> sets;
        std::vector<int> expectWells;
        bool expectRep;
    };
    const Case cases[] = {
        {"sets mode first, then the set", true, {4}, {"rep"}, {4}, true},
        {"an unknown set selects nothing", true, {4, 5}, {"nothing"}, {4, 5}, false},
        {"a well without contents stays unselected", false, {9, 10}, {}, {10}, false},
    };
    for (const Case& c : cases) {
        PostRunWellSetInfo info;
        info.setsMode = c.setsMode;
        info.selectedWells.assign(12, false);
        for (int w : c.wells) info.selectedWells[size_t(w)] = true;
        info.selectedSets = c.sets;
        std::vector<std::string> order;
        win->m_view.onPush = [&](const std::string& element, int) { order.push_back(element); };
        win->SetWellSetInfo(info);
        win->m_view.onPush = nullptr;
        EXPECT_EQ(win->m_view.listMode(), c.setsMode ? 1 : 0) << c.what;
        EXPECT_EQ(selectedWells(*win), c.expectWells) << c.what;
        EXPECT_EQ(win->m_view.setList()[0].selected, c.expectRep) << c.what;
        // The lists switch before any selection is applied.
        const auto mode = std::find(order.begin(), order.end(), "listMode");
        const auto first = std::find(order.begin(), order.end(), "plateSelection");
        if (mode != order.end()) {
            EXPECT_LT(mode - order.begin(), first - order.begin()) << c.what;
        }
        // What the window hands on is what it shows.
        PostRunWellSetInfo out;
        win->GetWellSetInfo(out);
        EXPECT_EQ(out.setsMode, c.setsMode) << c.what;
        EXPECT_EQ(out.selectedSets, c.expectRep ? std::vector<std::string>({"rep"}) : std::vector<std::string>())
            << c.what;
        for (int w = 0; w < 12; ++w)
            EXPECT_EQ(out.selectedWells[size_t(w)],
                      std::find(c.expectWells.begin(), c.expectWells.end(), w) != c.expectWells.end())
                << c.what << " " << w;
    }
}

TEST_F(QuantGraphsTest, TwoDyesOnTheirOwnScalesShareTheThresholdHeightAndTheBottomInThePicture) {
    // Both dyes in every well, ROX three times higher; thresholds at a fifth
    // of FAM's height (0.4 of 2) and at half of ROX's (3 of 6).
    makeRun(quanttest::smallSpec([](int32_t well, size_t dye) {
        kvrunkit::Curve c;
        c.amplitude = dye == 0 ? 2.0 : 6.0;
        c.midpoint = 20.0 + well;
        return c;
    }));
    open();
    win->SetSubtractBaseline(true);
    manualThreshold(0, 0.4f);
    manualThreshold(1, 3.0f);
    GraphCalls amp;
    amp.follow(*win->m_ampGraph);
    select({0});
    pane().m_allDyes->click();
    double fraction[2];
    for (int d = 0; d < 2; ++d) {
        const std::string key = std::to_string(d);
        const double lo = amp.last(kForceMin, key, 1), hi = amp.last(kForceMax, key, 1);
        ASSERT_FALSE(std::isnan(lo)) << d;
        fraction[d] = (win->m_appliedDyeOpts[size_t(d)].threshold - lo) / (hi - lo);
    }
    EXPECT_NEAR(fraction[0], fraction[1], 1e-4);
    // The picture, ROX's curve in blue: both start on the bottom row; the
    // threshold height h is 0.4 of FAM and 3 of ROX, so FAM rises to 2 / 0.4
    // = 5 h and ROX to 6 / 3 = 2 h: ROX's curve spans 2/5 of FAM's.
    win->m_ampGraph->SetGraphColor("0-0-1", 0xFF0000);
    QWidget* graph = win->m_ampGraph->widget();
    QImage image(graph->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    win->m_ampGraph->PrintTo(&painter, image.rect());
    painter.end();
    kvui::testing::savePng(image);
    const QRect fam = kvui::testing::findColour(image, QColor(255, 0, 0), 40);
    const QRect rox = kvui::testing::findColour(image, QColor(0, 0, 255), 40);
    ASSERT_FALSE(fam.isNull());
    ASSERT_FALSE(rox.isNull());
    EXPECT_NEAR(fam.bottom(), rox.bottom(), 3);
    EXPECT_NEAR(double(rox.height()) / fam.height(), 0.4, 0.04);
}

TEST_F(QuantGraphsTest, TheWellGroupManagerEndsOnAGroupThatTheWindowSwitchesTo) {
    kvrunkit::RunPlan plan(quanttest::smallSpec());
    plan.analysisSet("Left", {0, 1, 2, 6, 7, 8});
    build(plan);
    open();
    ASSERT_TRUE(core.hasStatusHistory());
    std::vector<std::string> names = win->m_view.analysisSets();
    EXPECT_NE(std::find(names.begin(), names.end(), "Left"), names.end());
    select({0, 4});
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* dialog) {
        auto* manager = dynamic_cast<DialogWellGroupManager*>(static_cast<QDialog*>(dialog));
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->activeGroupName, "All");
        manager->activeGroupName = "Left";
        manager->changed = true;
    });
    pane().m_manage->click();
    EXPECT_EQ(win->m_analSet->getName(), "Left");
    EXPECT_EQ(win->m_view.currentAnalysisSet(), "Left");
    EXPECT_EQ(pane().m_groupCombo->currentText(), "Left");
    // Well 4 lies outside the group: kept aside, not selected.
    EXPECT_EQ(selectedWells(*win), std::vector<int>({0}));
    EXPECT_TRUE(win->m_wellFlags[4]);
}
