// The analysis window's computation: the expression bars and grids, the
// genotyping scatter, the ellipse groups and the hover marks.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "analysis/AnalysisPrefs.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/RunBuilders.h"
#include "controls/framework/Variant.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/CFrmQuant.h"
#include "ui/Seams.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

using namespace analysistest;

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

std::string text(const kvctl::Args& a, size_t i) {
    std::string s;
    if (i < a.size()) a[i].toString(s);
    return s;
}
double number(const kvctl::Args& a, size_t i) {
    double d = 0.0;
    int32_t v = 0;
    if (i < a.size() && a[i].toLong(v)) return double(uint32_t(v));
    if (i < a.size()) a[i].toDouble(d);
    return d;
}
int whole(const kvctl::Args& a, size_t i) {
    int32_t v = 0;
    if (i < a.size()) a[i].toLong(v);
    return int(v);
}

// Curves by well and dye: each crosses, except those `flat` names.
kvrunkit::Curve rising(double midpoint) {
    kvrunkit::Curve c;
    c.midpoint = midpoint;
    return c;
}
kvrunkit::Curve flatCurve() {
    kvrunkit::Curve c;
    c.amplitude = 0.0;
    return c;
}

// Manual thresholds of 0.8 in both dyes, no smoothing, for every read step
// (the quantitation and the algorithms control then agree on C(t)).
void manualThresholds(AnalSet* set) {
    for (int step : {2, 4})
        if (Quantitation* q = set->getQuantitation(step)) {
            q->getPrefs().setSmoothing(0.0f);
            for (const char* dye : {"FAM", "ROX"}) {
                q->getDye(dye)->setThresholdMode(QuantDye::kThresholdManual);
                q->getDye(dye)->setThreshold(0.8f);
            }
        }
}

}  // namespace

// ---- the bar layout and the bar keys (no window)

TEST(AnalysisBarLayout, BarsStandInClustersByTheBarOrder) {
    using Bar = CFrmAnalysis::ExprBar;
    // One selected well (4) and one selected set (1) in dyes 0 and 1; sets
    // are 29 wide, wells 19, clusters 14 apart, the first bar starting at 0.
    auto bars = [] {
        std::vector<Bar> v;
        for (int d : {1, 0}) {
            Bar w;
            w.kind = 1, w.index = 4, w.dye = d, w.width = 19;
            Bar s;
            s.kind = 0, s.index = 1, s.dye = d, s.width = 29;
            v.push_back(w);
            v.push_back(s);
        }
        return v;
    };
    struct Expected {
        int kind, dye;
        float x;
    };
    struct Case {
        const char* name;
        int groupBy;
        std::vector<Expected> expected;
    } cases[] = {
        // Set d0: 0 + 14 = 14 (ends 28); set d1 in the same cluster: 28 + 14
        // = 42 (ends 56); the well starts a cluster: 56 + 14 + 9 = 79 (ends
        // 88); well d1: 88 + 9 = 97.
        {"by wells and sets", 0, {{0, 0, 14.0f}, {0, 1, 42.0f}, {1, 0, 79.0f}, {1, 1, 97.0f}}},
        // Dye 0: set 14 (ends 28), well 28 + 9 = 37 (ends 46); dye 1 starts a
        // cluster: 46 + 14 + 14 = 74 (ends 88), well 88 + 9 = 97.
        {"by dye", 1, {{0, 0, 14.0f}, {1, 0, 37.0f}, {0, 1, 74.0f}, {1, 1, 97.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bar> v = bars();
        CFrmAnalysis::LayoutExprBars(v, c.groupBy);
        ASSERT_EQ(v.size(), c.expected.size());
        for (size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].kind, c.expected[i].kind);
            EXPECT_EQ(v[i].dye, c.expected[i].dye);
            EXPECT_FLOAT_EQ(v[i].x, c.expected[i].x);
        }
    }
    // A set's label: 13 characters whole, 14 cut to 10 and "...".
    EXPECT_EQ(CFrmAnalysis::SetBarLabel("Thirteen char", "FAM"), "Thirteen char FAM");
    EXPECT_EQ(CFrmAnalysis::SetBarLabel("Fourteen chars", "ROX"), "Fourteen c... ROX");
}

TEST(AnalysisBarLayout, BarKeysParseIntoItemAndDye) {
    struct Case {
        const char* key;
        bool ok;
        int index, dye;
        bool isSet;
    } cases[] = {
        {"set3-1", true, 3, 1, true},  {"well12-0", true, 12, 0, false}, {"set3", false, -1, -1, false},
        {"well", false, -1, -1, false}, {"bar3-1", false, -1, -1, false}, {"", false, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int index = 7, dye = 7;
        bool isSet = true;
        EXPECT_EQ(CFrmAnalysis::ParseBarKey(c.key, index, dye, isSet), c.ok);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(dye, c.dye);
        EXPECT_EQ(isSet, c.isSet);
    }
}

// ---- the window on a synthetic run

class AnalysisCalcTest : public AnalysisWindowTest {
protected:
    // "Cal" (wells 0, 1; ROX its internal control) and "Reps" (2, 3); well
    // 5 never crosses in FAM.
    void openExpression() {
        auto plan = smallSpec([](int32_t well, size_t dye) {
            if (well == 5 && dye == 0) return flatCurve();
            return rising(16.0 + 0.7 * well + (3.0 + 0.5 * well) * double(dye));
        });
        makeRun(plan, [](CRun& r) {
            addWellSet(r.getConfig().plate(), "Cal", 2, {0, 1})->setInternalControl("ROX");
            addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3});
        });
        manualThresholds(analysisSet());
        openAnalysis();
        pane().m_analysisType->setCurrentIndex(1);
        ana->OnAnalysisTypeChange();
        ana->SetCalibrator("Cal");
        ASSERT_EQ(ana->m_display.sets.size(), 2u);
        ASSERT_EQ(ana->m_display.sets[1].name, "Reps");
    }
    void selectWell(int w, uint32_t colour = rgb(1, 2, 3)) {
        std::vector<AnalysisDisplay::PlateColor> c = ana->m_display.plateColors;
        c[size_t(w)] = {colour, true};
        ana->m_display.setPlateColors(c);
    }
    void selectSet(size_t s) {
        std::vector<SetListRow> sets = ana->m_display.sets;
        sets[s].selected = true;
        ana->m_display.setSets(sets);
    }
    // C(t) of well w (or set name) in a dye, as the quantitation computed it.
    double ct(const char* dye, int w) { return ana->StepQuantitation(0)->getDye(dye)->getCt(w).value; }
    double setCt(const char* dye, const char* set) {
        Quantitation* q = ana->StepQuantitation(0);
        return q->getDye(dye)->getCtForSet(q->findWellSetIndex(set)).value;
    }

    // Two clusters: wells 0 to 5 early in FAM and late in ROX, wells 6 to 11
    // the other way round.
    void openClusters() {
        makeRun(smallSpec([](int32_t well, size_t dye) {
            const bool first = well < 6;
            return rising((first == (dye == 0)) ? 14.0 + 0.2 * well : 30.0 + 0.2 * well);
        }));
        manualThresholds(analysisSet());
        openAnalysis();
        ASSERT_NE(ana->m_pGroupSet, nullptr);
    }
    // The plotted centre of wells [from, to) (C(t) + 1 in both dyes).
    std::pair<float, float> centre(int from, int to) {
        float x = 0, y = 0;
        for (int w = from; w < to; ++w) {
            x += win->GetStepCt(0, 0, w) + 1.0f;
            y += win->GetStepCt(0, 1, w) + 1.0f;
        }
        return {x / float(to - from), y / float(to - from)};
    }
    // A circular group of the current C(t) list.
    void addCircle(const std::string& key, const std::string& name, int colour, std::pair<float, float> c, float r) {
        AnalysisGroup g;
        g.setKey(key);
        g.setName(name);
        g.setColorIndex(colour);
        g.setFocus1X(c.first);
        g.setFocus1Y(c.second);
        g.setFocus2X(c.first);
        g.setFocus2Y(c.second);
        g.setSumDist(2.0f * r);
        ana->m_pGroupSet->addGroup(0, g);
        ana->m_pGroupSet->getPalette(0).addKey(key, colour);
    }
    std::vector<int> enclosedWells(const std::string& ellipseKey) {
        std::vector<int> out;
        for (int w = 0; w < 12; ++w) {
            const std::string k = std::to_string(w);
            for (int j = 0; j < ana->m_pScatter->GetPlotPointNumEnclosures(k); ++j)
                if (ana->m_pScatter->GetPlotPointEnclosure(k, j) == ellipseKey) out.push_back(w);
        }
        return out;
    }
    // Waits (bounded) for a condition the controls' events bring about.
    static bool waitFor(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }
    std::vector<std::string> groupLabels() {
        std::vector<std::string> out;
        for (int j = 0; j < ana->m_pGroupSet->getGroupCount(0); ++j) out.push_back(ana->m_pGroupSet->getGroup(0, j).getName());
        return out;
    }
    std::vector<int> groupColours() {
        std::vector<int> out;
        for (int j = 0; j < ana->m_pGroupSet->getGroupCount(0); ++j) out.push_back(ana->m_pGroupSet->getGroup(0, j).getColorIndex());
        return out;
    }
    // Adds a group and ends its drawing as the scatter's creation would.
    std::string addDrawnGroup() {
        ana->OnAddGroup();
        const int n = ana->m_pGroupSet->getGroupCount(0);
        const std::string key = ana->m_pGroupSet->getGroup(0, n - 1).getKey();
        ana->OnEllipseCreated(key);
        return key;
    }
};

TEST_F(AnalysisCalcTest, ExpressionRatiosAgainstTheCalibratorAndItsInternalControl) {
    openExpression();
    selectWell(4, rgb(9, 8, 7));
    selectSet(1);
    ana->m_display.setGroupBy(0);

    // Delta C(t): the well's (set's) C(t) minus the calibrator set's, negated.
    ana->UpdateAnalysis();
    const double cF = setCt("FAM", "Cal"), cR = setCt("ROX", "Cal");
    ASSERT_EQ(ana->m_display.exprWells.size(), 2u);
    const ExprWellBarRow& f4 = ana->m_display.exprWells[0];
    EXPECT_EQ(f4.well, 4);
    EXPECT_EQ(f4.wellName, "A5");
    EXPECT_EQ(f4.dyeName, "FAM");
    EXPECT_EQ(f4.colour, int(rgb(9, 8, 7)));
    EXPECT_NEAR(f4.log2Ratio, -(ct("FAM", 4) - cF), 1e-9);
    EXPECT_EQ(ana->m_display.exprWells[1].dyeName, "ROX");
    EXPECT_NEAR(ana->m_display.exprWells[1].log2Ratio, -(ct("ROX", 4) - cR), 1e-9);
    ASSERT_EQ(ana->m_display.exprSets.size(), 2u);
    const ExprSetBarRow& rF = ana->m_display.exprSets[0];
    EXPECT_EQ(rF.setName, "Reps");
    EXPECT_EQ(rF.set, 1);
    EXPECT_NEAR(rF.log2Ratio, -(setCt("FAM", "Reps") - cF), 1e-9);
    // The population SD of the members' Delta C(t): |d2 - d3| / 2.
    EXPECT_NEAR(rF.log2Sd, std::fabs(ct("FAM", 2) - ct("FAM", 3)) / 2.0, 1e-9);
    // Bars: set (FAM, ROX), then the well (FAM, ROX).
    std::vector<std::pair<int, int>> order;
    for (const CFrmAnalysis::ExprBar& b : ana->m_exprBars) order.push_back({b.kind, b.dye});
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_FLOAT_EQ(ana->m_exprBars[2].x, 79.0f);

    // Delta Delta C(t) with ROX the reference: ROX itself gets no bar.
    ana->m_display.setExprMethod(1);
    ana->UpdateAnalysis();
    ASSERT_EQ(ana->m_display.exprWells.size(), 1u);
    EXPECT_EQ(ana->m_display.exprWells[0].dyeName, "FAM");
    // (The quantitation keeps the reference's difference in single precision.)
    const double dd = (ct("FAM", 4) - ct("ROX", 4)) - (cF - cR);
    EXPECT_GT(std::fabs(dd), 0.5);
    EXPECT_NEAR(ana->m_display.exprWells[0].log2Ratio, -dd, 1e-5);
    ASSERT_EQ(ana->m_display.exprSets.size(), 1u);
    EXPECT_EQ(ana->m_display.exprSets[0].dyeName, "FAM");
    EXPECT_EQ(ana->m_exprBars.size(), 2u);
}

TEST_F(AnalysisCalcTest, ExpressionWithoutAValidDifferenceOrCalibratorShowsNoBar) {
    openExpression();
    // Well 5 never crosses in FAM: no FAM row and no FAM bar (not a ratio of
    // 1); its ROX row stays.
    selectWell(5);
    ana->UpdateAnalysis();
    ASSERT_EQ(ana->m_display.exprWells.size(), 1u);
    EXPECT_EQ(ana->m_display.exprWells[0].dyeName, "ROX");
    EXPECT_EQ(ana->m_exprBars.size(), 1u);

    // No calibrator: no rows, no bars; the wells with contents stay selectable.
    ana->SetCalibrator("");
    EXPECT_TRUE(ana->m_display.exprWells.empty());
    EXPECT_TRUE(ana->m_display.exprSets.empty());
    EXPECT_TRUE(ana->m_exprBars.empty());
    EXPECT_TRUE(ana->m_pPlate->Getselectable(5));
}

// A calibrator set without wells in the analysis set names no calibrator
// dye: no bars and no rows, although the quantitation still holds the
// differences it computed against the set's former wells.
TEST_F(AnalysisCalcTest, AnEmptyCalibratorSetGivesNoBarsAndNoRows) {
    openExpression();
    selectWell(4);
    selectSet(1);
    ana->UpdateAnalysis();
    ASSERT_EQ(ana->m_display.exprWells.size(), 2u) << "with its wells the calibrator gives rows";
    WellSet* cal = analysisSet()->getPlateSet().findWellSet("Cal");
    ASSERT_NE(cal, nullptr);
    for (int32_t w = 0; w < cal->getWellCount(); ++w) cal->setMask(w, 0);
    ana->UpdateAnalysis();
    EXPECT_TRUE(ana->m_display.exprWells.empty());
    EXPECT_TRUE(ana->m_display.exprSets.empty());
    EXPECT_TRUE(ana->m_exprBars.empty());
    EXPECT_TRUE(ana->m_pPlate->Getselectable(4)) << "a well with contents stays selectable";
}

// Without a group set for the step and its dyes, the scatter shows no
// ellipse: the earlier ones go and none is added.
TEST_F(AnalysisCalcTest, WithoutAGroupSetNoEllipseIsDrawn) {
    openClusters();
    addCircle("A", "Early FAM", 0, centre(0, 6), 5.0f);
    ana->DrawGroupEllipses();
    ASSERT_EQ(enclosedWells(ana->m_pGroupSet->getGroup(0, 0).getKey()).size(), 6u);
    ana->m_groups = AGSSet();
    ana->FindGroupSet();
    ASSERT_EQ(ana->m_pGroupSet, nullptr);
    std::vector<int> calls;
    ana->m_pScatter->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args&) { calls.push_back(id); };
    ana->m_scatterStale = true;
    ana->UpdateAnalysis();
    ana->m_pScatter->observer = nullptr;
    EXPECT_NE(std::count(calls.begin(), calls.end(), 142), 0) << "RemoveAllGraphEllipses";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 141), 0) << "AddEllipse";
    EXPECT_TRUE(ana->m_display.groupRows.empty());
    EXPECT_EQ(ana->m_pScatter->GetPlotPointNumEnclosures("2"), 0);
}

TEST_F(AnalysisCalcTest, ScatterPutsCurvesThatNeverCrossBeyondTheLines) {
    struct Case {
        const char* name;
        bool allFlat;
    } cases[] = {{"one well never crosses in FAM", false}, {"no positive C(t)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool allFlat = c.allFlat;
        core.newRun();
        makeRun(smallSpec([allFlat](int32_t well, size_t dye) {
            if (allFlat || (well == 5 && dye == 0)) return flatCurve();
            return rising(14.0 + well + 2.0 * double(dye));
        }));
        manualThresholds(analysisSet());
        openAnalysis();
        ana->m_update.Request();
        ana->UpdateAnalysis();
        // By hand: the largest value is the last cycle, 39; the smallest the
        // least positive C(t) (0 when none); xOut = 39 + 0.2 (39 - min).
        float minX = 0.0f;
        for (int w = 0; w < 12; ++w) {
            const float x = win->GetStepCt(0, 0, w);
            if (x > 0 && (minX == 0.0f || x < minX)) minX = x;
        }
        if (allFlat) {
            EXPECT_EQ(minX, 0.0f);
        }
        const float xOut = 39.0f + 0.2f * (39.0f - minX);
        float y = allFlat ? 39.0f * 1.2f : win->GetStepCt(0, 1, 5);
        // A small circle around (xOut + 1, y + 1) encloses well 5's point.
        const std::string key = ana->m_pScatter->AddEllipse(xOut + 1.0f, y + 1.0f, xOut + 1.0f, y + 1.0f, 0.02f, 0, 0);
        ana->m_pScatter->FindEnclosures();
        EXPECT_EQ(ana->m_pScatter->GetPlotPointNumEnclosures("5"), 1);
        ana->m_pScatter->RemoveEllipse(key);
        ana.reset();
        win.reset();
    }
}

TEST_F(AnalysisCalcTest, EndPointsFreeTheAxesAndSetPointsHideWithoutTheSetsList) {
    makeRun(smallSpec(), [](CRun& r) { addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3}); });
    openAnalysis();
    std::vector<std::string> calls;
    ana->m_pScatter->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        switch (id) {
        case 124: calls.push_back("add line " + text(a, 0)); break;
        case 126: calls.push_back("remove line " + text(a, 0)); break;
        case 70: calls.push_back("free x min"); break;
        case 69: calls.push_back("force x min"); break;
        case 162: {
            bool on = false;
            a[1].toBool(on);
            calls.push_back("visible " + text(a, 0) + (on ? " on" : " off"));
            break;
        }
        default: break;
        }
    };
    auto has = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) != calls.end(); };
    // C(t), the wells list shown: the set's point (item 12) is added, then hidden.
    ana->m_display.setShowSets(0);
    ana->m_update.Request();
    ana->UpdateAnalysis();
    EXPECT_TRUE(has("add line a"));
    EXPECT_TRUE(has("add line b"));
    EXPECT_TRUE(has("force x min"));
    EXPECT_FALSE(has("free x min"));
    EXPECT_TRUE(has("visible 12 on"));
    EXPECT_TRUE(has("visible 12 off"));
    // End points: the lines go, the axes are free.
    calls.clear();
    ana->OnEndpointRadio();
    EXPECT_TRUE(has("remove line a"));
    EXPECT_TRUE(has("remove line b"));
    EXPECT_FALSE(has("add line a"));
    EXPECT_FALSE(has("add line b"));
    EXPECT_TRUE(has("free x min"));
    EXPECT_FALSE(has("force x min"));
    ana->m_pScatter->observer = nullptr;
}

TEST_F(AnalysisCalcTest, EllipsesAroundTwoClustersGroupExactlyTheirWells) {
    openClusters();
    addCircle("A", "Early FAM", 0, centre(0, 6), 5.0f);
    addCircle("B", "Early ROX", 1, centre(6, 12), 5.0f);
    // A large one over cluster A too: its wells lie in two groups.
    addCircle("C", "Wide", 2, centre(0, 6), 9.0f);
    std::map<int, std::pair<int, std::vector<uint32_t>>> sections;
    ana->m_pPlate->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 33) sections[whole(a, 0)] = {whole(a, 1), std::vector<uint32_t>(size_t(std::max(whole(a, 1), 0)), 0)};
        if (id == 32) {
            auto& s = sections[whole(a, 0)].second;
            const int k = whole(a, 1);
            if (k >= 0 && k < int(s.size())) s[size_t(k)] = uint32_t(number(a, 2));
        }
    };
    ana->DrawGroupEllipses();
    // The scatter named the ellipses; the groups carry its keys.
    const std::string a = ana->m_pGroupSet->getGroup(0, 0).getKey();
    const std::string b = ana->m_pGroupSet->getGroup(0, 1).getKey();
    const std::string c = ana->m_pGroupSet->getGroup(0, 2).getKey();
    EXPECT_EQ(enclosedWells(a), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(enclosedWells(b), (std::vector<int>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(enclosedWells(c), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(ana->m_display.groupRows.size(), 3u);
    EXPECT_EQ(ana->m_display.groupRows[0].count, 6);
    EXPECT_EQ(ana->m_display.groupRows[0].colour, rgb(255, 0, 0));
    EXPECT_EQ(ana->m_display.groupRows[1].colour, rgb(0, 255, 0));
    // Plate: a well of cluster A in two sections (red and blue), one of B in
    // one green section.
    EXPECT_EQ(sections[2].first, 2);
    EXPECT_EQ(sections[2].second, (std::vector<uint32_t>{rgb(255, 0, 0), rgb(0, 0, 255)}));
    EXPECT_EQ(sections[7].first, 1);
    EXPECT_EQ(sections[7].second, (std::vector<uint32_t>{rgb(0, 255, 0)}));

    // Rows A and C selected: well 2 gives two rows, cluster B none.
    for (int row : {1, 3}) ana->OnGroupRowClick(row, 1);
    EXPECT_EQ(ana->m_selectedGroupKeys, (std::vector<std::string>{a, c}));
    int rowsOf2 = 0, rowsOfB = 0;
    for (const GroupWellRow& r : ana->m_display.groupWells) {
        rowsOf2 += r.well == 2;
        rowsOfB += r.well >= 6;
    }
    EXPECT_EQ(rowsOf2, 2);
    EXPECT_EQ(rowsOfB, 0);
    EXPECT_EQ(ana->m_display.groupWells.size(), 12u);

    // The scatter with its groups and the plate's sections.
    ana->resize(ana->size());
    EXPECT_NE(kvui::testing::grabPng(ana.get(), "two-clusters"), "");

    // A well in no ellipse: one white section, no row.
    ana->DeleteGroup(b);
    ana->RebuildGroupWells();
    EXPECT_EQ(sections[7].first, 1);
    EXPECT_EQ(sections[7].second, (std::vector<uint32_t>{rgb(255, 255, 255)}));
    ana->m_pPlate->observer = nullptr;

    // Saved with the run and read back by a new window.
    ana->StoreGroups();
    const std::filesystem::path dir = file("analysis-groups");
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.tad").string();
    ASSERT_EQ(kvrunkit::saveRun(run(), path), 0);
    ana.reset();
    win.reset();
    core.newRun();
    ASSERT_EQ(core.loadFile(path.c_str()), 0);
    openAnalysis();
    ASSERT_NE(ana->m_pGroupSet, nullptr);
    EXPECT_EQ(groupLabels(), (std::vector<std::string>{"Early FAM", "Wide"}));
    EXPECT_EQ(ana->m_display.groupRows.size(), 2u);
    std::filesystem::remove_all(dir);
}

TEST_F(AnalysisCalcTest, NewGroupsAreNumberedKeyedAndColouredByUse) {
    openClusters();
    // Labels and keys in turn.
    const std::string k0 = addDrawnGroup(), k1 = addDrawnGroup();
    addDrawnGroup();
    EXPECT_EQ(k0, "internal_0");
    EXPECT_EQ(k1, "internal_1");
    EXPECT_EQ(groupLabels(), (std::vector<std::string>{"New Group 1", "New Group 2", "New Group 3"}));
    EXPECT_FALSE(ana->m_drawingEllipse);
    // After the first got another label, number 1 is free again.
    ana->RenameGroup(0, "Hom");
    addDrawnGroup();
    EXPECT_EQ(groupLabels().back(), "New Group 1");
    // After internal_0 is deleted its key is used again.
    ana->OnGroupRowClick(1, 1);
    ana->OnDeleteSelectedGroups();
    EXPECT_EQ(groupLabels(), (std::vector<std::string>{"New Group 2", "New Group 3", "New Group 1"}));
    EXPECT_EQ(ana->NewGroupKey(), "internal_0");

    // Colours: twelve groups take the twelve entries in order; with entry 3
    // freed the next takes 3, then (all used once) the lowest, 0.
    while (ana->m_pGroupSet->getGroupCount(0) > 0) ana->DeleteGroup(ana->m_pGroupSet->getGroup(0, 0).getKey());
    for (int i = 0; i < 12; ++i) addDrawnGroup();
    EXPECT_EQ(groupColours(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ana->DeleteGroup(ana->m_pGroupSet->getGroup(0, 3).getKey());
    addDrawnGroup();
    EXPECT_EQ(groupColours().back(), 3);
    addDrawnGroup();
    EXPECT_EQ(groupColours().back(), 0);
}

TEST_F(AnalysisCalcTest, DeleteDuringADrawingOnlyCancelsIt) {
    openClusters();
    addDrawnGroup();
    ana->OnGroupRowClick(1, 1);  // the existing group is selected
    ana->OnAddGroup();
    ASSERT_TRUE(ana->m_drawingEllipse);
    ASSERT_EQ(ana->m_pGroupSet->getGroupCount(0), 2);
    ana->OnDeleteSelectedGroups();
    // The scatter reports the cancellation; the new group goes, the selected
    // one stays.
    EXPECT_TRUE(waitFor([&] { return !ana->m_drawingEllipse; }));
    EXPECT_EQ(groupLabels(), std::vector<std::string>{"New Group 1"});
}

TEST_F(AnalysisCalcTest, APickedColourReachesScatterPlateAndGrid) {
    openClusters();
    addCircle("A", "Early FAM", 0, centre(0, 6), 5.0f);
    ana->DrawGroupEllipses();
    const std::string key = ana->m_pGroupSet->getGroup(0, 0).getKey();
    std::vector<std::string> scatter;
    ana->m_pScatter->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 144) scatter.push_back(text(a, 0) + " " + std::to_string(uint32_t(number(a, 1))));
    };
    std::map<int, uint32_t> section0;
    ana->m_pPlate->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 32 && whole(a, 1) == 0) section0[whole(a, 0)] = uint32_t(number(a, 2));
    };
    ana->OnGroupGridRightClick(1, 0);
    EXPECT_FALSE(ana->m_pColorPicker->isHidden());
    EXPECT_EQ(ana->m_pickerGroup, 0);
    ana->OnColorPicked(5);
    const uint32_t teal = rgb(0, 200, 200);
    EXPECT_TRUE(ana->m_pColorPicker->isHidden());
    EXPECT_EQ(ana->m_pGroupSet->getGroup(0, 0).getColorIndex(), 5);
    EXPECT_EQ(scatter, std::vector<std::string>{key + " " + std::to_string(teal)});
    EXPECT_EQ(section0[0], teal);
    EXPECT_EQ(ana->m_display.groupRows[0].colour, teal);
    // The palette moved the key.
    EXPECT_EQ(ana->m_pGroupSet->getPalette(0).findKey(key), 5);
    ana->m_pScatter->observer = nullptr;
    ana->m_pPlate->observer = nullptr;
    // A right click outside the colour column hides the picker.
    ana->OnGroupGridRightClick(1, 0);
    ana->OnGroupGridRightClick(1, 1);
    EXPECT_TRUE(ana->m_pColorPicker->isHidden());

    // The scatter with its group and the plate's sections.
    ana->resize(ana->size());
    EXPECT_NE(kvui::testing::grabPng(ana.get(), "analysis-groups"), "");
}

TEST_F(AnalysisCalcTest, HoverMovesTheBoldRowOfTheWellsList) {
    openClusters();
    for (int w : {1, 3}) {
        std::vector<AnalysisDisplay::PlateColor> c = ana->m_display.plateColors;
        c[size_t(w)].selected = true;
        ana->m_display.setPlateColors(c);
    }
    ana->ApplyWellHighlight();
    ASSERT_EQ(ana->m_display.wells.size(), 2u);
    auto bold = [&] {
        std::vector<int> out;
        for (const AnalysisWellListRow& r : ana->m_display.wells)
            if (r.bold) out.push_back(r.well);
        return out;
    };
    ana->OnWellMouseOver(1);
    EXPECT_EQ(bold(), std::vector<int>{1});
    ana->OnWellMouseOver(3);
    EXPECT_EQ(bold(), std::vector<int>{3});
    recordDisplay();
    ana->OnWellMouseOver(3);
    EXPECT_TRUE(shown.empty());
    // A well not listed, then the empty pane: no mark.
    ana->OnWellMouseOver(0);
    EXPECT_TRUE(bold().empty());
    ana->OnPaneMouseMove();
    EXPECT_EQ(ana->m_hoverItem, -1);
    // Grid hover: row 2 of the wells list is well 3.
    ana->OnGridMouseOver(1549, 2, 0);
    EXPECT_EQ(bold(), std::vector<int>{3});
}

// The row a hover marks in the wells list, or in the sets list, is
// scrolled into view: on a plate of 96 wells in 24 sets of four, neither
// list shows all of its rows at once.
TEST_F(AnalysisCalcTest, HoverScrollsTheMarkedRowIntoView) {
    kvrunkit::SyntheticRunSpec spec = smallSpec();
    spec.rows = 8;
    spec.columns = 12;
    makeRun(spec, [](CRun& r) {
        for (int k = 0; k < 24; ++k) {
            const std::string name = std::string(k < 10 ? "S0" : "S") + std::to_string(k);
            WellSet* s = r.getConfig().plate().getWellSet(name, 3);
            for (int32_t w = 0; w < s->getWellCount(); ++w) s->setMask(w, w / 4 == k ? 1 : 0);
        }
    });
    openAnalysis();
    std::vector<AnalysisDisplay::PlateColor> c = ana->m_display.plateColors;
    for (AnalysisDisplay::PlateColor& p : c) p.selected = true;
    ana->m_display.setPlateColors(c);
    ana->ApplyWellHighlight();
    ASSERT_EQ(ana->m_display.wells.size(), 96u);
    // Whether data row `row` (0 the first) lies wholly inside the view.
    auto inView = [](GridCtrl* grid, int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row + 1, 1));
        return cell.isValid() && grid->viewport()->rect().contains(cell);
    };
    GridCtrl* wells = pane().m_wellList;
    const int last = ana->m_wellRow[95], first = ana->m_wellRow[0];
    ASSERT_FALSE(inView(wells, last)) << "the list is longer than its view";
    ana->OnWellMouseOver(95);
    EXPECT_TRUE(inView(wells, last));
    ana->resize(ana->size());
    EXPECT_NE(kvui::testing::grabPng(ana.get(), "well-95"), "");
    ana->OnWellMouseOver(0);
    EXPECT_TRUE(inView(wells, first));
    EXPECT_FALSE(inView(wells, last));

    ana->OnSetsRadio();
    ASSERT_EQ(ana->m_display.sets.size(), 24u);
    GridCtrl* sets = pane().m_setList;
    ASSERT_FALSE(inView(sets, 23)) << "the list is longer than its view";
    ana->OnWellMouseOver(94);  // in S23, the last set
    EXPECT_TRUE(ana->m_display.sets[23].bold);
    EXPECT_TRUE(inView(sets, 23));
}

TEST_F(AnalysisCalcTest, HoverOverBarsMarksTheExpressionRows) {
    openExpression();
    selectWell(4);
    selectSet(1);
    ana->UpdateAnalysis();
    ASSERT_EQ(ana->m_display.exprSets.size(), 2u);
    ASSERT_EQ(ana->m_display.exprWells.size(), 2u);
    auto marks = [&] {
        std::string s;
        for (const ExprSetBarRow& r : ana->m_display.exprSets) s += r.flag ? "S" + std::to_string(r.dye) : "";
        for (const ExprWellBarRow& r : ana->m_display.exprWells) s += r.flag ? "W" + std::to_string(r.dye) : "";
        return s;
    };
    struct Case {
        const char* how;
        std::function<void()> hover;
        std::string marked;
    } cases[] = {
        {"set 1 in dye 1", [&] { ana->OnBarSelected("set1-1"); }, "S1"},
        {"set 1 in dye 0", [&] { ana->OnBarSelected("set1-0"); }, "S0"},
        {"a key without a hyphen", [&] { ana->OnBarSelected("set1"); }, ""},
        {"well 4 in dye 0", [&] { ana->OnBarSelected("well4-0"); }, "W0"},
        {"set 1 in every dye", [&] { ana->OnGridMouseOver(1550, 2, 0); }, "S0S1"},
        {"the expression-set grid's second row", [&] { ana->OnGridMouseOver(1553, 2, 0); }, "S1"},
        {"outside the expression-well rows", [&] { ana->OnGridMouseOver(1554, 9, 0); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.hover();
        EXPECT_EQ(marks(), c.marked);
    }
    ana->resize(ana->size());
    EXPECT_NE(kvui::testing::grabPng(ana.get(), "analysis-expression"), "");
}

TEST_F(AnalysisCalcTest, GroupHoverMarksItsRowAndLoadingReadsTheStoredGroups) {
    openClusters();
    addCircle("A", "Early FAM", 0, centre(0, 6), 5.0f);
    addCircle("B", "Early ROX", 1, centre(6, 12), 5.0f);
    ana->DrawGroupEllipses();
    ana->OnGridMouseOver(1551, 2, 1);
    EXPECT_FALSE(ana->m_display.groupRows[0].bold);
    EXPECT_TRUE(ana->m_display.groupRows[1].bold);
    ana->OnGridMouseOver(1551, 7, 1);
    EXPECT_FALSE(ana->m_display.groupRows[1].bold);
    EXPECT_EQ(ana->m_hoverKey, "");

    // UpdateGroupEllipse writes the foci; an unknown key changes nothing.
    const std::string key = ana->m_pGroupSet->getGroup(0, 0).getKey();
    ana->UpdateGroupEllipse(key, 1, 2, 3, 4, 5);
    ana->UpdateGroupEllipse("nobody", 9, 9, 9, 9, 9);
    const AnalysisGroup& g = ana->m_pGroupSet->getGroup(0, 0);
    EXPECT_EQ(std::vector<float>({g.getFocus1X(), g.getFocus1Y(), g.getFocus2X(), g.getFocus2Y(), g.getSumDist()}),
              std::vector<float>({1, 2, 3, 4, 5}));
    // Stored, changed in the window, then reloaded from the analysis set.
    ana->StoreGroups();
    // (A rename stores the groups too.)
    ana->RenameGroup(0, "Changed");
    ana->m_groups = AGSSet();
    ana->LoadAnalysisOptions();
    ASSERT_NE(ana->m_pGroupSet, nullptr);
    EXPECT_EQ(groupLabels(), (std::vector<std::string>{"Changed", "Early ROX"}));
}

TEST_F(AnalysisCalcTest, APlateSelectionInExpressionTakesAColourAndGivesItBack) {
    openExpression();
    CWellmap& plate = *ana->m_pPlate;
    // Wells list shown: the next free colours of the window's palette.
    for (int w : {4, 6}) {
        plate.Setselection(w, true);
        ana->OnWellSelectionChanged(w);
    }
    EXPECT_TRUE(ana->m_display.plateColors[4].selected);
    EXPECT_EQ(ana->m_display.plateColors[4].colour, CFrmAnalysis::kPalette[0]);
    EXPECT_EQ(ana->m_display.plateColors[6].colour, CFrmAnalysis::kPalette[1]);
    // Deselected: the colour goes back and the next well takes it.
    plate.Setselection(4, false);
    ana->OnWellSelectionChanged(4);
    EXPECT_FALSE(ana->m_display.plateColors[4].selected);
    EXPECT_FALSE(ana->m_colors.HasColor(4));
    plate.Setselection(7, true);
    ana->OnWellSelectionChanged(7);
    EXPECT_EQ(ana->m_display.plateColors[7].colour, CFrmAnalysis::kPalette[0]);
    // Sets list shown: a well of "Reps" takes the set's colour.
    ana->m_display.setShowSets(1);
    plate.Setselection(2, true);
    ana->OnWellSelectionChanged(2);
    EXPECT_EQ(ana->m_display.plateColors[2].colour, win->m_setColors.GetItemRGB(1));
}

TEST_F(AnalysisCalcTest, HoverWithTheSetsListMarksTheWellsSetAndEnclosuresColourTheWell) {
    makeRun(smallSpec(), [](CRun& r) {
        addWellSet(r.getConfig().plate(), "Cal", 2, {0, 1});
        addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3});
    });
    manualThresholds(analysisSet());
    openAnalysis();
    ana->OnSetsRadio();
    auto bold = [&] {
        std::vector<std::string> out;
        for (const SetListRow& r : ana->m_display.sets)
            if (r.bold) out.push_back(r.name);
        return out;
    };
    ana->OnWellMouseOver(3);
    EXPECT_EQ(bold(), std::vector<std::string>{"Reps"});
    ana->OnWellMouseOver(9);
    EXPECT_TRUE(bold().empty());
    ana->OnPointSelected("12");  // the first set's point
    EXPECT_EQ(bold(), std::vector<std::string>{"Cal"});

    // A point's enclosures: two ellipses give two sections in their groups'
    // colours, none one white section.
    ASSERT_NE(ana->m_pGroupSet, nullptr);
    const float x = win->GetStepCt(0, 0, 3) + 1.0f, y = win->GetStepCt(0, 1, 3) + 1.0f;
    for (int i = 0; i < 2; ++i) {
        AnalysisGroup g;
        g.setKey("g" + std::to_string(i));
        g.setColorIndex(4 + i);
        g.setFocus1X(x), g.setFocus1Y(y), g.setFocus2X(x), g.setFocus2Y(y), g.setSumDist(0.5f + float(i));
        ana->m_pGroupSet->addGroup(0, g);
    }
    ana->DrawGroupEllipses();
    std::vector<std::string> calls;
    ana->m_pPlate->observer = [&](int id, kvctl::InvokeKind, const kvctl::Args& a) {
        if (id == 33) calls.push_back("sections " + std::to_string(whole(a, 0)) + " " + std::to_string(whole(a, 1)));
        if (id == 32)
            calls.push_back("section " + std::to_string(whole(a, 1)) + " " + std::to_string(uint32_t(number(a, 2))));
        if (id == 23) calls.push_back("colour " + std::to_string(whole(a, 0)));
    };
    ana->OnPointEnclosuresChanged("3");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "sections 3 2");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 3),
              (std::vector<std::string>{"section 0 " + std::to_string(rgb(255, 0, 255)),
                                        "section 1 " + std::to_string(rgb(0, 200, 200))}));
    calls.clear();
    ana->OnPointEnclosuresChanged("9");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "sections 9 1");
    ana->m_pPlate->observer = nullptr;
}

TEST_F(AnalysisCalcTest, TheScattersEllipseReportsReachTheGroups) {
    openClusters();
    addCircle("A", "Early FAM", 0, centre(0, 6), 5.0f);
    addCircle("B", "Early ROX", 1, centre(6, 12), 5.0f);
    ana->DrawGroupEllipses();
    const std::string a = ana->m_pGroupSet->getGroup(0, 0).getKey();
    const std::string b = ana->m_pGroupSet->getGroup(0, 1).getKey();
    const float sum = ana->m_pGroupSet->getGroup(0, 0).getSumDist();
    // A modified ellipse is read back from the scatter into its group.
    ana->m_pGroupSet->getGroup(0, 0).setSumDist(77.0f);
    ana->OnEllipseModified(a);
    EXPECT_TRUE(waitFor([&] { return ana->m_pGroupSet->getGroup(0, 0).getSumDist() != 77.0f; }));
    EXPECT_FLOAT_EQ(ana->m_pGroupSet->getGroup(0, 0).getSumDist(), sum);
    EXPECT_EQ(ana->m_display.groupRows[0].count, 6);
    // An ellipse the scatter deleted takes its group along; the rest is stored.
    ana->OnEllipseDeleted(b);
    EXPECT_EQ(groupLabels(), std::vector<std::string>{"Early FAM"});
    EXPECT_EQ(ana->m_display.groupRows.size(), 1u);
    const AnalysisGroupSet* stored = analysisSet()->getAnalysisPrefs()->getGroups().findGroupSet(0, 0, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getGroupCount(0), 1);
}
