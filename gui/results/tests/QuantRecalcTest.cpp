// The quantitation window's recalculation: replicate sets, saturated
// reads, the log scale over every step, the options of a step kept in its
// prefs (and in the saved file), and the pushes of the view cache.
#include "core/CStep.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/tests/QuantWindowFixture.h"

#include <QCheckBox>

#include <map>
#include <set>
#include <tuple>

using namespace quanttest;

namespace {

constexpr int kSetActiveSetWellRead = 4;
constexpr int kActiveSetPointSaturated = 39;

// FAM standards of 1e5 .. 1e2 in wells 0-3, a replicate set of two FAM
// standards (4, 5) and samples elsewhere; ROX samples everywhere.
void standardsPlate(CRun& r) {
    PlateSet& p = r.getConfig().plate();
    const float quantities[4] = {1e5f, 1e4f, 1e3f, 1e2f};
    for (int w = 0; w < 4; ++w) setKind(p, "FAM", w, DyeWell::Standard, quantities[w]);
    setKind(p, "FAM", 4, DyeWell::Standard, 1e3f);
    setKind(p, "FAM", 5, DyeWell::Standard, 1e3f);
    addWellSet(p, "rep", 3, {4, 5});
}

bool activeIn(CFrmQuant& win, int dye, int step, int entry) {
    win.m_algs.SetActiveWellSet(ResultSetKey(dye, step));
    return win.m_algs.GetActiveSetWellActive(entry);
}

int32_t longArg(const kvctl::Args& a, size_t i) {
    int32_t v = 0;
    a[i].value().toLong(v);
    return v;
}

double doubleArg(const kvctl::Args& a, size_t i) {
    double v = 0;
    a[i].value().toDouble(v);
    return v;
}

}  // namespace

TEST_F(QuantWindowTest, UseReplicatesSwapsTheStandardWellsOfASetForItsAveragedEntry) {
    makeRun(quanttest::smallSpec(), standardsPlate);
    open();
    const int W = 12;
    // The check box shows the stored flag of the selected dye (off here).
    EXPECT_FALSE(win->m_graphsPane->m_useReplicates->isChecked());
    struct Case {
        bool on;
        bool wells45;  // FAM wells 4 and 5
        bool famSet;   // FAM entry of the set
        bool roxSet;   // ROX entry of the set (its first well is a sample there)
    };
    for (const Case& c : {Case{true, false, true, true}, Case{false, true, false, false}, Case{true, false, true, true}}) {
        if (win->m_graphsPane->m_useReplicates->isChecked() != c.on) win->m_graphsPane->m_useReplicates->click();
        EXPECT_EQ(activeIn(*win, 0, 0, 4), c.wells45) << c.on;
        EXPECT_EQ(activeIn(*win, 0, 0, 5), c.wells45) << c.on;
        EXPECT_TRUE(activeIn(*win, 0, 0, 3)) << c.on;  // a standard in no set
        EXPECT_EQ(activeIn(*win, 0, 0, W + 0), c.famSet) << c.on;
        EXPECT_TRUE(activeIn(*win, 1, 0, 4)) << c.on;  // ROX: no standard set
        EXPECT_EQ(activeIn(*win, 1, 0, W + 0), c.roxSet) << c.on;
        EXPECT_EQ(win->m_appliedDyeOpts[0].useReplicates, c.on);
        EXPECT_EQ(quant()->getDye("FAM")->getUseReplicates(), c.on);
    }
}

TEST_F(QuantWindowTest, ReadsAbove9Point9InSinglePrecisionAreMarkedSaturated) {
    auto spec = quanttest::smallSpec();
    spec.uses = [](int32_t w, size_t d) { return !(d == 0 && w == 11); };
    makeRun(spec);
    open();
    struct Case {
        int well, read;
        double value;
        bool saturated;
    };
    const Case cases[] = {
        {0, 5, 9.95, true},
        {1, 6, 9.9, true},  // the double 9.9 lies above 9.9f
        {2, 7, 9.8999, false},
        {3, 8, double(9.9f), false},  // the limit itself
        {11, 9, 9.95, false},  // a well without FAM
    };
    MultiArray<double>& block = quant()->getDataBlock();
    const uint32_t fam = uint32_t(win->m_dyeWellIndex[0]);
    for (const Case& c : cases) block.at(fam, uint32_t(c.well), uint32_t(c.read)) = c.value;
    std::set<std::pair<int, int>> marked;
    std::string activeKey;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind kind, const kvctl::Args& a) {
        if (id == 3) a[0].value().toString(activeKey);
        if (id == kActiveSetPointSaturated && kind == kvctl::InvokeKind::PropPut && activeKey == "0-0")
            marked.insert({longArg(a, 0), longArg(a, 1)});
    };
    win->LoadAlgorithms();
    for (const Case& c : cases) EXPECT_EQ(marked.count({c.well, c.read}), c.saturated ? 1u : 0u) << c.value;
}

TEST_F(QuantWindowTest, TheLogScaleReanalysesEveryStepAndFloorsZeroAtFourAndSetsAtThreeAndAHalf) {
    makeRun(quanttest::smallSpec(), [](CRun& r) {
        ASSERT_NE(r.getConfig().protocol().addStep(LumMonConfig::CStep::kPlateRead, 4), nullptr);
        LumMonConfig::CPR read = r.getRunData().getPlateRead(0);
        read.setStep(5);
        read.setCycle(1);
        r.getRunData().addPlateRead(read);
        addWellSet(r.getConfig().plate(), "rep", 3, {6, 7});
    });
    open();
    ASSERT_EQ(win->m_readSteps, (std::vector<int>{2, 4}));
    ASSERT_FALSE(quant(4)->getPrefs().getLogScale());
    // Read 0 of every well is its own minimum: 0 after the baseline.
    std::map<std::pair<int, int>, double> firstReads;  // (dye set, entry) -> value at read 0
    std::string activeKey;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 3) a[0].value().toString(activeKey);
        if (id == kSetActiveSetWellRead && longArg(a, 1) == 0 && activeKey == "0-0")
            firstReads[{0, longArg(a, 0)}] = doubleArg(a, 2);
    };
    win->m_graphsPane->m_logScale->click();
    EXPECT_TRUE(win->m_appliedOpts.logScale);
    EXPECT_TRUE(quant(2)->getPrefs().getLogScale());
    EXPECT_TRUE(quant(4)->getPrefs().getLogScale());  // the other step too
    EXPECT_EQ(firstReads[std::make_pair(0, 0)], -4.0);
    EXPECT_EQ(firstReads[std::make_pair(0, 12)], -3.5);  // the set's mean
    EXPECT_EQ(win->m_dyeRangeMin[0], -4.0f);  // a 0 counts in the ranges
    EXPECT_EQ(win->m_scaleMin[0], -4.0f);
    EXPECT_GT(win->m_dyeRangeMax[0], 0.0f);
    EXPECT_LT(win->m_dyeRangeMax[0], 1.0f);  // log10 of a curve that ends near 2

    // The threshold goes as its logarithm; 0 or below as 0.0.
    std::vector<double> thresholds;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 3) a[0].value().toString(activeKey);
        if (id == 9 && activeKey == "0-0") thresholds.push_back(doubleArg(a, 0));
    };
    for (float t : {0.5f, 0.0f, -0.25f}) {
        win->m_dyeOpts[0].thresholdMode = 1;
        win->m_dyeOpts[0].threshold = t;
        win->Recalculate();
    }
    ASSERT_EQ(thresholds.size(), 3u);
    EXPECT_NEAR(thresholds[0], -0.30103, 1e-5);
    EXPECT_EQ(thresholds[1], 0.0);
    EXPECT_EQ(thresholds[2], 0.0);

    win->m_graphsPane->m_logScale->click();
    EXPECT_FALSE(quant(4)->getPrefs().getLogScale());
    win->m_algs.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 3) a[0].value().toString(activeKey);
        if (id == kSetActiveSetWellRead && longArg(a, 1) == 0 && activeKey == "0-0")
            firstReads[{0, longArg(a, 0)}] = doubleArg(a, 2);
    };
    win->Recalculate();
    EXPECT_EQ(firstReads[std::make_pair(0, 0)], 0.0);
    EXPECT_EQ(win->m_dyeRangeMin[0], 0.0f);
}

TEST_F(QuantWindowTest, TheBaselineComboMapsItsItemsToMethodsOneTwoZeroThree) {
    makeRun(quanttest::smallSpec());
    open();
    struct Case {
        int index;
        int method;
        bool subtract;
    };
    // Each row starts from method 3 with subtraction off.
    const Case cases[] = {{0, 1, true}, {1, 2, true}, {2, 0, true}, {3, 3, true}, {4, 3, false}, {-1, 3, false}};
    for (const Case& c : cases) {
        win->m_opts.baselineMethod = 3;
        win->m_opts.subtractBaseline = false;
        win->Recalculate();
        win->OnBaselineCombo(c.index);
        EXPECT_EQ(win->m_appliedOpts.baselineMethod, c.method) << c.index;
        EXPECT_EQ(win->m_appliedOpts.subtractBaseline, c.subtract) << c.index;
        EXPECT_EQ(quant()->getPrefs().getBaselineMethod(), c.method) << c.index;
    }
}

TEST_F(QuantWindowTest, TheCursorAt3Point4IsCycle2AndAMoveWithinItChangesNothing) {
    makeRun(quanttest::smallSpec());
    open();
    win->OnCycleCursorMoved(3.4f);
    EXPECT_EQ(win->m_opts.cycle, 2);
    EXPECT_EQ(win->m_appliedOpts.cycle, 2);
    EXPECT_TRUE(win->m_lastRefresh.flag[1]);
    win->m_lastRefresh = QuantChangeFlags{};
    win->OnCycleCursorMoved(2.6f);  // rounds to 3 as well
    EXPECT_EQ(win->m_opts.cycle, 2);
    EXPECT_EQ(win->m_lastRefresh, QuantChangeFlags{});  // no recalculation
    win->OnCycleCursorMoved(3.5f);
    EXPECT_EQ(win->m_appliedOpts.cycle, 3);
}

TEST_F(QuantWindowTest, StoredOptionsLoadOneBasedAndAnUnknownMethodAsZero) {
    makeRun(quanttest::smallSpec());
    QuantPrefs& p = quant()->getPrefs();
    p.setBaselineMethod(7);
    p.setAvgCycleFirst(2);
    p.setAvgCycleLast(14);
    p.setViewFlag(false);
    p.setViewNumber(5);
    open();
    EXPECT_EQ(win->m_appliedOpts.baselineMethod, 0);
    EXPECT_EQ(win->m_appliedOpts.avgCycleFirst, 3);
    EXPECT_EQ(win->m_appliedOpts.avgCycleLast, 15);
    EXPECT_EQ(win->m_appliedOpts.field0, 0);
    EXPECT_EQ(win->m_appliedOpts.field1, 5);
    DialogQuantOpts1* pane = win->m_graphsPane->m_opts1;
    EXPECT_EQ(pane->GetCycleRangeFirst(), 3);
    EXPECT_EQ(pane->GetCycleRangeLast(), 15);

    // Storing keeps a method outside 0..3 out of the prefs.
    QuantViewOpts o = win->m_appliedOpts;
    p.setBaselineMethod(2);
    o.baselineMethod = 7;
    win->StoreOptsToPrefs(o, 0);
    EXPECT_EQ(p.getBaselineMethod(), 2);
    EXPECT_EQ(p.getAvgCycleFirst(), 2);
    o.baselineMethod = 3;
    win->StoreOptsToPrefs(o, 0);
    EXPECT_EQ(p.getBaselineMethod(), 3);
    // A read step the window does not have: nothing read or written.
    QuantViewOpts untouched;
    untouched.avgCycleFirst = 77;
    win->LoadOptsFromPrefs(untouched, 1);
    EXPECT_EQ(untouched.avgCycleFirst, 77);
}

TEST_F(QuantWindowTest, OptionsSetByTheUserSurviveSaveAndReopen) {
    makeRun(quanttest::smallSpec());
    open();
    win->OnBaselineCombo(1);  // range average
    win->SetSubtractBlanks(true);
    win->SetTrimPreAmp(true);
    win->SetTrimCycles(4.0f);
    win->SetSmoothWidth(2.0f);
    win->m_opts.avgCycleFirst = 3;
    win->m_opts.avgCycleLast = 15;
    win->m_dyeOpts[1].thresholdMode = 1;
    win->m_dyeOpts[1].threshold = 0.625f;
    win->m_dyeOpts[0].snSigma = 4.5f;
    win->Recalculate();
    const QuantViewOpts applied = win->m_appliedOpts;
    const std::string path = dir() + "/options.tad";
    ASSERT_EQ(run().saveFile(path.c_str()), 0);

    CoreInterface other;
    other.newRun();
    ASSERT_EQ(other.getRun()->loadFile(path.c_str()), 0);
    CFrmQuant reopened;
    reopened.InitDialog();
    reopened.SetRun(other);
    reopened.SetAnalysisSetSource([&]() { return other.getRun()->findAnalSet("All"); });
    reopened.LoadRun();
    const QuantViewOpts& o = reopened.m_appliedOpts;
    EXPECT_EQ(o.baselineMethod, 2);
    EXPECT_TRUE(o.subtractBaseline);
    EXPECT_TRUE(o.subtractBlanks);
    EXPECT_TRUE(o.trimPreAmp);
    EXPECT_EQ(o.trimCycles, 4.0f);
    EXPECT_EQ(o.smoothing, 2.0f);
    EXPECT_EQ(o.avgCycleFirst, 3);
    EXPECT_EQ(o.avgCycleLast, 15);
    EXPECT_EQ(o, applied);
    EXPECT_EQ(reopened.m_appliedDyeOpts[1].thresholdMode, 1);
    EXPECT_EQ(reopened.m_appliedDyeOpts[1].threshold, 0.625f);
    EXPECT_EQ(reopened.m_appliedDyeOpts[0].thresholdMode, 3);
    EXPECT_EQ(reopened.m_appliedDyeOpts[0].snSigma, 4.5f);
}

TEST_F(QuantWindowTest, OneOptionChangePushesOnlyWhatChangedAndAnUnchangedRecalculationNothing) {
    makeRun(quanttest::smallSpec(), standardsPlate);
    open();
    std::vector<std::string>& log = recordPushes();
    win->SetSmoothWidth(5.0f);
    EXPECT_EQ(log, std::vector<std::string>{"smoothWidth"});

    log.clear();
    win->Recalculate();
    EXPECT_EQ(log, std::vector<std::string>{});
    // The amplification graph is still rebuilt; no cursor or list redraw.
    EXPECT_TRUE(win->m_lastRefresh.flag[3]);
    EXPECT_TRUE(win->m_lastRefresh.flag[4]);
    EXPECT_FALSE(win->m_lastRefresh.flag[1]);
    EXPECT_FALSE(win->m_lastRefresh.flag[7]);

    log.clear();
    win->m_graphsPane->m_useReplicates->click();
    EXPECT_EQ(log, std::vector<std::string>{"useReplicates"});

    log.clear();
    win->OnDyeSelected(1);
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_TRUE(win->m_lastRefresh.flag[7]);

    // Smoothing off and on again: only the box is pushed, the width is kept.
    for (bool on : {false, true}) {
        log.clear();
        win->OnSmoothToggled(on);
        EXPECT_EQ(log, std::vector<std::string>{"smooth"}) << on;
        EXPECT_EQ(win->m_appliedOpts.smoothing, on ? 5.0f : 0.0f);
    }
}

TEST_F(QuantWindowTest, BlocksThatDisagreeWithThePlateAreReadOnlyWhereTheyHoldValues) {
    makeRun(quanttest::smallSpec());
    open();
    // A read the run data hold but the analysis has not taken in yet: the
    // step counts 41 reads, its block 40.
    LumMonConfig::CPR extra = run().getRunData().getPlateRead(39);
    extra.setCycle(41);
    run().getRunData().addPlateRead(extra);
    int maxRead = -1, maxWell = -1;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == kSetActiveSetWellRead) {
            maxWell = std::max(maxWell, int(longArg(a, 0)));
            maxRead = std::max(maxRead, int(longArg(a, 1)));
        }
    };
    win->UpdateDuringRun();
    EXPECT_EQ(win->m_appliedOpts.cycleCount, 41);
    EXPECT_EQ(maxRead, 39);
    EXPECT_EQ(maxWell, 11);

    // A block smaller than the plate (5 wells, 7 reads, FAM only): the
    // saturation marks stay inside it.
    MultiArray<double>& block = quant()->getDataBlock();
    ASSERT_TRUE(block.create({1, 5, 7}));
    for (uint32_t w = 0; w < 5; ++w)
        for (uint32_t r = 0; r < 7; ++r) block.at(0, w, r) = 9.95;
    std::set<std::tuple<std::string, int, int>> marked;
    std::string activeKey;
    win->m_algs.observer = [&](int id, kvctl::InvokeKind kind, const kvctl::Args& a) {
        if (id == 3) a[0].value().toString(activeKey);
        if (id == kActiveSetPointSaturated && kind == kvctl::InvokeKind::PropPut)
            marked.insert({activeKey, longArg(a, 0), longArg(a, 1)});
    };
    win->LoadAlgorithms();
    EXPECT_EQ(marked.size(), 35u);
    EXPECT_EQ(marked.count({"0-0", 4, 6}), 1u);
    EXPECT_EQ(marked.count({"1-0", 0, 0}), 0u);  // ROX has no row in the block
}
