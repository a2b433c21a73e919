// Every result view shows each well set's own values, whatever order the
// plate holds its sets in. The plate keeps its sets in the order they were
// added (the plate window appends a new one); the analyses keep their
// per-set records by name. One two-dye run with three sets, added once out
// of name order ("Reps", "Cal", "Other") and once in name order, and one
// table row per output that shows set values: each set's expected figure
// comes from the set's own wells.
//
// The wells of a set have the same curves (and the same melting peak), so
// the set's mean curve is its wells' curve: its C(t), end point, quantity
// and Tm are exactly its wells'. The sets differ from each other by whole
// cycles and degrees, which the test checks well by well against the plan
// before it uses the wells' values.
#include "gui/results/tests/AnalysisWindowFixture.h"
#include "gui/results/tests/ReportTestKit.h"

#include "analysis/AnalysisGroup.h"
#include "analysis/AnalysisGroupSet.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/RunBuilders.h"
#include "controls/framework/Variant.h"
#include "core/PlateSet.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/MCViewCache.h"
#include "gui/results/WellSetIndex.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

using analysistest::AnalysisWindowTest;
using Value = std::optional<double>;

const char* const kDyes[] = {"FAM", "ROX"};
const char* const kSets[] = {"Cal", "Other", "Reps"};

// The plan: three sets of two wells each; wells 6 to 9 are standards of
// both dyes on the kit's standard line (mid-cycle 35 - 3 log10 q), wells 10
// and 11 samples in no set.
struct PlannedSet {
    const char* name;
    int type;
    std::vector<int32_t> wells;
    double midpoint[2];  // FAM, ROX
    double tm[2];        // melting peaks, on the step's read grid
};
const PlannedSet kPlan[] = {
    {"Cal", kvrunkit::kCalibratorSet, {0, 1}, {22.0, 24.0}, {70.0, 66.0}},
    {"Other", kvrunkit::kReplicateSet, {4, 5}, {28.5, 27.0}, {77.0, 68.0}},
    {"Reps", kvrunkit::kReplicateSet, {2, 3}, {25.0, 23.0}, {74.0, 72.0}},
};
const PlannedSet* plannedSet(int32_t well) {
    for (const PlannedSet& s : kPlan)
        for (int32_t w : s.wells)
            if (w == well) return &s;
    return nullptr;
}
const std::pair<int32_t, double> kStandards[] = {{6, 1e5}, {7, 1e4}, {8, 1e3}, {9, 1e2}};

// The melting step: 60 to 80 degrees by 0.5.
constexpr float kMeltStart = 60.0f, kMeltEnd = 80.0f, kMeltIncrement = 0.5f;

// What a set's wells show, per dye: the figures every view derives the
// set's own from.
struct SetTruth {
    int type = 0;
    std::map<std::string, double> ct;        // the quantitation's C(t) (cycles from 0)
    std::map<std::string, double> algsCt;    // the algorithms control's C(t) (cycles from 0)
    std::map<std::string, double> endpoint;  // processed fluorescence at the last read
    std::map<std::string, double> quantity;  // read off the standard line
    std::map<std::string, double> curveSum;  // the algorithms control's curve, read by read, summed
    std::map<std::string, double> tm;        // the melting window's Tm
};
using Truth = std::map<std::string, SetTruth>;

// Cells of the lines of a tab-separated copy; headings lose their ":".
std::vector<std::vector<std::string>> tabLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            cells.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (start < line.size()) cells.push_back(line.substr(start));
        lines.push_back(cells);
    }
    if (!lines.empty())
        for (std::string& h : lines.front())
            if (!h.empty() && h.back() == ':') h.pop_back();
    return lines;
}

// The number under `heading` in the copy's line that starts with the set and
// the dye (the set alone for an empty dye); none without such a line or
// number.
Value copiedValue(const std::string& text, const std::string& heading, const std::string& set, const std::string& dye) {
    const auto lines = tabLines(text);
    if (lines.empty()) return std::nullopt;
    size_t column = 0;
    while (column < lines[0].size() && lines[0][column] != heading) ++column;
    if (column == lines[0].size()) return std::nullopt;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto& cells = lines[i];
        if (cells.size() > column && cells[0] == set && (dye.empty() || cells[1] == dye)) {
            char* end = nullptr;
            const double v = std::strtod(cells[column].c_str(), &end);
            if (end == cells[column].c_str()) return std::nullopt;
            return v;
        }
    }
    return std::nullopt;
}

// The cells of the report page's table rows (tags stripped).
std::vector<std::vector<std::string>> htmlRows(const std::string& page) {
    std::vector<std::vector<std::string>> rows;
    for (size_t at = page.find("<tr align=\"center\">"); at != std::string::npos;
         at = page.find("<tr align=\"center\">", at + 1)) {
        const size_t end = page.find("</tr>", at);
        std::vector<std::string> cells;
        for (size_t td = page.find("<td>", at); td != std::string::npos && td < end; td = page.find("<td>", td + 1)) {
            const size_t close = page.find("</td>", td);
            cells.push_back(page.substr(td + 4, close - td - 4));
        }
        rows.push_back(cells);
    }
    return rows;
}

// A relative difference from the base-2 logarithm of its ratio.
double ratio(double log2) { return std::pow(2.0, log2); }

class WellSetOrderTest : public AnalysisWindowTest, public ::testing::WithParamInterface<bool> {
public:
    // The table's rows reach the windows and the run through these.
    using AnalysisWindowTest::ana;
    using AnalysisWindowTest::pane;
    using kvui::testing::OffscreenTest::fake;
    using kvtest::TempDirTest::dir;
    using quanttest::QuantWindowTest::quant;
    using quanttest::QuantWindowTest::win;

protected:
    void SetUp() override {
        AnalysisWindowTest::SetUp();
        MCViewCache::ResetReentrancy();
        MCSetRow::SortKey() = 0;
        MCWellRow::SortKey() = 0;
        theSlotTable().reset();
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override {
        mc.reset();
        MCSetRow::SortKey() = 0;
        MCWellRow::SortKey() = 0;
        theSlotTable().reset();
        unsetenv("KV_APP_DIR");
        AnalysisWindowTest::TearDown();
    }

    // The run with its sets added in `order`; "Other" is left out of the
    // FAM replicate sets of the quantitation (its included flag), the one
    // per-set option the windows carry.
    void build(const std::vector<std::string>& order) {
        kvrunkit::SyntheticRunSpec spec = analysistest::smallSpec([](int32_t well, size_t dye) {
            kvrunkit::Curve c;
            const PlannedSet* s = plannedSet(well);
            c.midpoint = s ? s->midpoint[dye] : 33.0;
            return c;
        });
        kvrunkit::RunPlan plan(spec);
        for (const auto& [well, quantity] : kStandards)
            for (const char* dye : kDyes) plan.standard(dye, well, quantity);
        for (const std::string& name : order)
            for (const PlannedSet& s : kPlan)
                if (name == s.name) {
                    if (s.type == kvrunkit::kCalibratorSet)
                        plan.calibrator(s.name, s.wells, "ROX");
                    else
                        plan.replicates(s.name, s.wells);
                }
        plan.melt(
            [](int32_t well, size_t dye) {
                kvrunkit::MeltPeak p;
                const PlannedSet* s = plannedSet(well);
                p.tm = s ? s->tm[dye] : 63.0;
                return p;
            },
            kMeltStart, kMeltEnd, kMeltIncrement);
        ASSERT_EQ(plan.build(run()), 0);
        ASSERT_EQ(plate().getWellSetNames(), order);
        // Manual thresholds and no smoothing: the quantitation and the
        // algorithms control cross at the same C(t).
        Quantitation* q = quant();
        q->getPrefs().setSmoothing(0.0f);
        for (const char* dye : kDyes) {
            q->getDye(dye)->setThresholdMode(QuantDye::kThresholdManual);
            q->getDye(dye)->setThreshold(0.8f);
        }
        q->analyze(std::string());
        q->getDye("FAM")->setSetIncluded(q->findWellSetIndex("Other"), false);
    }

    void openWindows() {
        openAnalysis();
        win->m_outputPane->m_showAll->setChecked(true);
        ana->m_pOutput->m_showAll->setChecked(true);
        mc = std::make_unique<CFrmMC>();
        mc->InitDialog();
        mc->SetRun(core);
        mc->SetAnalysisSetSource([this]() { return run().findAnalSet("All"); });
        mc->Recalculate();
        mc->m_outputPane->m_showAll->setChecked(true);
        mc->UpdateResultTables();
    }

public:
    int dyeIndex(const std::string& dye) const { return dye == "FAM" ? 0 : 1; }
    // Where a set stands in a window's own list.
    template <class Rows>
    static int position(const Rows& rows, const std::string& set) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == set) return int(i);
        return -1;
    }
    int quantEntry(const std::string& set) const { return 12 + position(win->m_view.setList(), set); }
    int analysisEntry(const std::string& set) const { return 12 + position(ana->m_display.sets, set); }

    // The algorithms control's curve of an entry in a dye, summed over the
    // reads.
    double curveSum(int entry, int dye) {
        win->m_algs.SetActiveWellSet(ResultSetKey(dye, 0));
        double sum = 0.0;
        for (int r = 0; r < 40; ++r) sum += win->m_algs.GetActiveSetWellRead(entry, float(r));
        win->m_algs.SetActiveWellSet(ResultSetKey(win->m_appliedOpts.dye, win->m_appliedOpts.step));
        return sum;
    }

    // Each well's figures, checked against the plan: the wells of a set
    // agree, sets stand apart by their planned cycles and peaks.
    void wellTruth(Truth& truth) {
        const Quantitation* q = quant();
        const MultiArray<double>& block = q->getDataBlock();
        for (const PlannedSet& s : kPlan) {
            SCOPED_TRACE(s.name);
            SetTruth& t = truth[s.name];
            t.type = s.type;
            for (const char* dye : kDyes) {
                SCOPED_TRACE(dye);
                const int d = dyeIndex(dye);
                const QuantDye* rec = q->getDye(dye);
                const uint32_t column = uint32_t(q->findDyeIndex(dye)), last = block.extent(2) - 1;
                for (int32_t w : s.wells) {
                    SCOPED_TRACE(w);
                    EXPECT_TRUE(rec->getCt(w).valid);
                    EXPECT_TRUE(rec->getQuantity(w).valid);
                    const MCWellRow* melt = nullptr;
                    for (const MCWellRow& r : mc->m_view.wellRows())
                        if (r.index == w && r.dye == dye) melt = &r;
                    ASSERT_NE(melt, nullptr);
                    const double values[6] = {rec->getCt(w).value,          double(win->GetStepCt(0, d, w)),
                                              block.at(column, uint32_t(w), last), rec->getQuantity(w).value,
                                              curveSum(w, d),                melt->tm};
                    double* into[6] = {&t.ct[dye], &t.algsCt[dye], &t.endpoint[dye], &t.quantity[dye],
                                       &t.curveSum[dye], &t.tm[dye]};
                    for (int i = 0; i < 6; ++i) {
                        if (w == s.wells.front())
                            *into[i] = values[i];
                        else
                            EXPECT_EQ(values[i], *into[i]) << "figure " << i;
                    }
                }
                EXPECT_NEAR(t.tm[dye], s.tm[d], kMeltIncrement);
            }
        }
        // The curves are the planned ones shifted: C(t) moves with the midpoint.
        for (const PlannedSet& s : kPlan)
            for (const char* dye : kDyes) {
                const double planned = s.midpoint[dyeIndex(dye)] - kPlan[0].midpoint[dyeIndex(dye)];
                EXPECT_NEAR(truth[s.name].ct[dye] - truth["Cal"].ct[dye], planned, 0.25) << s.name << " " << dye;
                EXPECT_NEAR(truth[s.name].algsCt[dye] - truth["Cal"].algsCt[dye], planned, 0.25) << s.name << " " << dye;
            }
    }

public:
    std::unique_ptr<CFrmMC> mc;
    // What the outputs showed, gathered by the rows' preparations.
    std::map<std::string, std::pair<float, float>> points;  // scatter key -> (x, y)
    std::map<std::string, double> errorBars;                 // standard-curve point key -> X error
    std::string page;
};

// One output that shows set values: how to bring it up, what it shows for a
// set in a dye (none: no value there) and what the set's wells say it must.
struct Output {
    const char* name;
    std::vector<std::string> dyes;
    double tolerance;
    std::function<void(WellSetOrderTest&)> prepare;
    std::function<Value(WellSetOrderTest&, const std::string& set, const std::string& dye)> shown;
    std::function<Value(const Truth&, const std::string& set, const std::string& dye)> expected;
};

// The expression ratio's base-2 logarithm, "Delta C(t)": minus the set's
// C(t) less the calibrator's.
Value deltaCt(const Truth& t, const std::string& set, const std::string& dye) {
    return -(t.at(set).ct.at(dye) - t.at("Cal").ct.at(dye));
}
// ... and "Delta Delta C(t)" against the calibrator's internal control ROX.
Value deltaDeltaCt(const Truth& t, const std::string& set, const std::string& dye) {
    auto gap = [&](const std::string& s) { return t.at(s).ct.at(dye) - t.at(s).ct.at("ROX"); };
    return -(gap(set) - gap("Cal"));
}

}  // namespace

TEST(WellSetIndex, ASetReachesTheAnalysisRecordOfItsNameOrNone) {
    // Shown in the plate's order; the analysis holds them by name, and has
    // not yet loaded "New Set" (added after its last load).
    const WellSetIndex index({"Reps", "Cal", "New Set", "Other"}, {"Cal", "Other", "Reps"});
    EXPECT_EQ(index.size(), 4);
    const int expected[] = {2, 0, -1, 1};
    for (int s = 0; s < 4; ++s) EXPECT_EQ(index[s], expected[s]) << s;
    // Outside the shown list: none.
    EXPECT_EQ(index[-1], -1);
    EXPECT_EQ(index[4], -1);
    EXPECT_EQ(WellSetIndex()[0], -1);
}

TEST_P(WellSetOrderTest, EverySetShowsItsOwnWellsValues) {
    const std::vector<std::string> order =
        GetParam() ? std::vector<std::string>{"Reps", "Cal", "Other"} : std::vector<std::string>{"Cal", "Other", "Reps"};
    build(order);
    openWindows();
    ASSERT_TRUE(win->HasResults());
    ASSERT_TRUE(mc->HasResults());
    // The lists keep the plate's order in the quantitation and analysis
    // windows, the order of the names in the melting-curve window.
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(win->m_view.setList()[i].name, order[i]);
        EXPECT_EQ(ana->m_display.sets[i].name, order[i]);
        EXPECT_EQ(mc->m_view.setList()[i].name, kSets[i]);
    }
    Truth truth;
    wellTruth(truth);
    ASSERT_FALSE(HasFatalFailure());

    auto expression = [](int method) {
        return [method](WellSetOrderTest& t) {
            t.pane().m_analysisType->setCurrentIndex(1);
            t.ana->OnAnalysisTypeChange();
            t.ana->SetCalibrator("Cal");
            t.pane().m_exprMethod->setCurrentIndex(method);
            t.ana->OnExprMethodChange();
            t.ana->UpdateCalculationTables();
        };
    };
    auto exprRow = [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> const ExprSetRow* {
        for (const ExprSetRow& r : t.ana->m_display.outExprSets)
            if (r.name == set && r.dyeName == dye) return &r;
        return nullptr;
    };
    auto genotyping = [](WellSetOrderTest& t) {
        t.pane().m_analysisType->setCurrentIndex(0);
        t.ana->OnAnalysisTypeChange();
        t.ana->OnSetsRadio();
        // One circle around every point, so that every set has its row.
        AnalysisGroup g;
        g.setKey("all");
        g.setName("All points");
        g.setFocus1X(20.0f);
        g.setFocus1Y(20.0f);
        g.setFocus2X(20.0f);
        g.setFocus2Y(20.0f);
        g.setSumDist(200.0f);
        if (t.ana->m_pGroupSet->getGroupCount(0) == 0) t.ana->m_pGroupSet->addGroup(0, g);
        t.ana->m_update.Request();
        t.ana->UpdateAnalysis();
        t.ana->DrawGroupEllipses();
        t.ana->UpdateCalculationTables();
    };
    auto genoRow = [](WellSetOrderTest& t, const std::string& set) -> const GenoSetRow* {
        for (const GenoSetRow& r : t.ana->m_display.outGroups)
            if (r.name == set) return &r;
        return nullptr;
    };
    auto scatter = [](bool endPoints) {
        return [endPoints](WellSetOrderTest& t) {
            t.points.clear();
            t.ana->m_pScatter->observer = [&t](int id, kvctl::InvokeKind, const kvctl::Args& a) {
                if (id != 66 || a.size() < 3) return;  // AddPlotPoint (key, x, y, colour)
                std::string key;
                double x = 0.0, y = 0.0;
                a[0].toString(key);
                a[1].toDouble(x);
                a[2].toDouble(y);
                t.points[key] = {float(x), float(y)};
            };
            if (endPoints)
                t.ana->OnEndpointRadio();
            else
                t.ana->OnCtRadio();
            t.ana->m_update.Request();
            t.ana->UpdateAnalysis();
            t.ana->m_pScatter->observer = nullptr;
        };
    };
    auto point = [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
        const auto it = t.points.find(std::to_string(t.analysisEntry(set)));
        if (it == t.points.end()) return std::nullopt;
        return double(dye == "FAM" ? it->second.first : it->second.second);
    };
    auto quantRow = [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> const QuantSetRow* {
        for (const QuantSetRow& r : t.win->m_view.setRows())
            if (r.setName == set && r.dye == dye) return &r;
        return nullptr;
    };
    auto quantTables = [](WellSetOrderTest& t) {
        t.win->UpdateResultTables();
        kvui::testing::grabPng(t.win->m_outputPane, "quantitation-tables");
    };
    auto mcRow = [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> const MCSetRow* {
        for (const MCSetRow& r : t.mc->m_view.setRows())
            if (r.set == set && r.dye == dye) return &r;
        return nullptr;
    };
    auto copied = [](const std::string& heading) {
        return [heading](WellSetOrderTest&, const std::string& set, const std::string& dye) {
            return copiedValue(kvui::clipboardText(), heading, set, dye);
        };
    };
    auto plusOne = [](const std::map<std::string, double> SetTruth::*figure) {
        return [figure](const Truth& t, const std::string& set, const std::string& dye) -> Value {
            return (t.at(set).*figure).at(dye) + 1.0;
        };
    };
    auto same = [](const std::map<std::string, double> SetTruth::*figure) {
        return [figure](const Truth& t, const std::string& set, const std::string& dye) -> Value {
            return (t.at(set).*figure).at(dye);
        };
    };
    const std::vector<std::string> both = {"FAM", "ROX"};
    // The C(t) spread of each set's wells, by set and dye (the last row's).
    std::map<std::string, std::map<std::string, double>> spread;
    const Output outputs[] = {
        // ---- the analysis window's Calculations tab
        {"analysis Calculations, expression set rows (Delta C(t))", both, 1e-9, expression(0),
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const ExprSetRow* r = exprRow(t, set, dye);
             return r ? Value(r->relDiffLog2) : std::nullopt;
         },
         deltaCt},
        {"analysis Calculations, expression set rows (average of the wells)", both, 1e-9, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const ExprSetRow* r = exprRow(t, set, dye);
             return r ? Value(r->avgRelDiffLog2) : std::nullopt;
         },
         deltaCt},
        // Only replicate sets are read off the standard line.
        {"analysis Calculations, expression set rows (quantity)", both, 1e-6, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const ExprSetRow* r = exprRow(t, set, dye);
             return r ? Value(r->quantity) : std::nullopt;
         },
         [](const Truth& t, const std::string& set, const std::string& dye) -> Value {
             return t.at(set).type == kvrunkit::kReplicateSet ? t.at(set).quantity.at(dye) : 0.0;
         }},
        // The reference dye itself has no Delta Delta C(t).
        {"analysis Calculations, expression set rows (Delta Delta C(t))", {"FAM"}, 1e-5, expression(1),
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const ExprSetRow* r = exprRow(t, set, dye);
             return r ? Value(r->relDiffLog2) : std::nullopt;
         },
         deltaDeltaCt},
        {"analysis HTML report, expression set rows (Relative Difference)", both, 1e-4,
         [&](WellSetOrderTest& t) {
             expression(0)(t);
             std::string written;
             reporttest::answerExport(*t.fake.ui, t.dir() + "/report.html", written);
             ASSERT_TRUE(t.ana->PrintHtmlReport());
             t.page = written;
         },
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             for (const auto& cells : htmlRows(t.page))
                 if (cells.size() > 7 && cells[0] == set && cells[1] == dye) return std::strtod(cells[7].c_str(), nullptr);
             return std::nullopt;
         },
         [](const Truth& t, const std::string& set, const std::string& dye) -> Value {
             return ratio(*deltaCt(t, set, dye));
         }},
        {"analysis clipboard, expression calculations (Relative Difference)", both, 1e-4,
         [](WellSetOrderTest& t) {
             t.ana->CopyCalculations();
             kvui::testing::grabPng(t.ana->m_pOutput, "expression-calculations");
         },
         copied("Relative Difference"),
         [](const Truth& t, const std::string& set, const std::string& dye) -> Value {
             return ratio(*deltaCt(t, set, dye));
         }},
        // ---- the expression bars and their grid on the Graphs tab
        {"analysis expression bars", both, 1e-5,
         [](WellSetOrderTest& t) {
             std::vector<SetListRow> sets = t.ana->m_display.sets;
             for (SetListRow& s : sets) s.selected = true;
             t.ana->m_display.setSets(sets);
             t.ana->UpdateAnalysis();
         },
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             for (const CFrmAnalysis::ExprBar& b : t.ana->m_exprBars)
                 if (b.kind == 0 && b.label == set + " " + dye) return double(b.height);
             return std::nullopt;
         },
         deltaCt},
        {"analysis expression grid of the bars", both, 1e-9, nullptr,
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             for (const ExprSetBarRow& r : t.ana->m_display.exprSets)
                 if (r.setName == set && r.dyeName == dye) return r.log2Ratio;
             return std::nullopt;
         },
         deltaCt},
        // ---- genotyping: the Calculations rows and the scatter's set points
        {"analysis Calculations, genotyping set rows (C(t))", both, 1e-9, genotyping,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const GenoSetRow* r = genoRow(t, set);
             if (!r) return std::nullopt;
             return dye == "FAM" ? r->ctX : r->ctY;
         },
         plusOne(&SetTruth::ct)},
        {"analysis Calculations, genotyping set rows (average C(t))", both, 1e-9, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const GenoSetRow* r = genoRow(t, set);
             if (!r) return std::nullopt;
             return dye == "FAM" ? r->avgCtX : r->avgCtY;
         },
         plusOne(&SetTruth::ct)},
        {"analysis Calculations, genotyping set rows (end point)", both, 1e-9, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const GenoSetRow* r = genoRow(t, set);
             if (!r) return std::nullopt;
             return dye == "FAM" ? r->endpointX : r->endpointY;
         },
         same(&SetTruth::endpoint)},
        // A genotyping set row names its group, not a dye.
        {"analysis clipboard, genotyping calculations (C(t))", both, 0.006,
         [](WellSetOrderTest& t) {
             t.ana->CopyCalculations();
             kvui::testing::grabPng(t.ana->m_pOutput, "genotyping-calculations");
         },
         [](WellSetOrderTest&, const std::string& set, const std::string& dye) {
             return copiedValue(kvui::clipboardText(), dye == "FAM" ? "C(t) X" : "C(t) Y", set, "");
         },
         plusOne(&SetTruth::ct)},
        {"genotyping scatter, C(t) set points", both, 1e-4, scatter(false), point, plusOne(&SetTruth::algsCt)},
        {"genotyping scatter, end-point set points", both, 1e-4, scatter(true), point, same(&SetTruth::endpoint)},
        // ---- the quantitation window
        {"quantitation set C(t) (algorithms control)", both, 1e-6, nullptr,
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             return double(t.win->GetStepCt(0, t.dyeIndex(dye), t.quantEntry(set)));
         },
         same(&SetTruth::algsCt)},
        {"quantitation set curves", both, 1e-3, nullptr,
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             return t.curveSum(t.quantEntry(set), t.dyeIndex(dye));
         },
         same(&SetTruth::curveSum)},
        {"quantitation table, set C(t)", both, 1e-9, quantTables,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const QuantSetRow* r = quantRow(t, set, dye);
             return r && r->ctValid ? Value(r->ct) : std::nullopt;
         },
         plusOne(&SetTruth::ct)},
        {"quantitation table, set average C(t)", both, 1e-9, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const QuantSetRow* r = quantRow(t, set, dye);
             return r && r->ctStatsValid ? Value(r->ctAvg) : std::nullopt;
         },
         plusOne(&SetTruth::ct)},
        {"quantitation table, set quantity", both, 1e-6, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const QuantSetRow* r = quantRow(t, set, dye);
             return r && r->quantityValid ? Value(r->quantity) : std::nullopt;
         },
         [](const Truth& t, const std::string& set, const std::string& dye) -> Value {
             if (t.at(set).type != kvrunkit::kReplicateSet) return std::nullopt;
             return t.at(set).quantity.at(dye);
         }},
        {"quantitation clipboard (C(t))", both, 0.006, [](WellSetOrderTest& t) { t.win->CopyCalculations(); },
         copied("C(t)"), plusOne(&SetTruth::ct)},
        // ---- the melting-curve window
        {"melting-curve set rows (Tm)", both, 1e-4, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const MCSetRow* r = mcRow(t, set, dye);
             return r ? Value(r->tm) : std::nullopt;
         },
         same(&SetTruth::tm)},
        {"melting-curve set rows (average Tm)", both, 1e-4, nullptr,
         [&](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const MCSetRow* r = mcRow(t, set, dye);
             return r ? Value(r->avgTm) : std::nullopt;
         },
         same(&SetTruth::tm)},
        {"melting-curve clipboard (Tm)", both, 0.006, [](WellSetOrderTest& t) { t.mc->CopyCalculations(); },
         copied("Tm (-dI/dT max)"), same(&SetTruth::tm)},
        // ---- the algorithms control's set entries: "Other" alone is left
        // out in FAM; with "Use Replicates" the entries follow their sets.
        {"quantitation set entries' included flags (Use Replicates on)", both, 0.0,
         [](WellSetOrderTest& t) {
             t.win->m_graphsPane->m_useReplicates->setChecked(true);
             t.win->ApplyUseReplicates();
         },
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             t.win->m_algs.SetActiveWellSet(ResultSetKey(t.dyeIndex(dye), 0));
             const bool on = t.win->m_algs.GetActiveSetWellActive(t.quantEntry(set));
             t.win->m_algs.SetActiveWellSet(ResultSetKey(t.win->m_appliedOpts.dye, t.win->m_appliedOpts.step));
             return on ? 1.0 : 0.0;
         },
         [](const Truth&, const std::string& set, const std::string& dye) -> Value {
             return set == "Other" && dye == "FAM" ? 0.0 : 1.0;
         }},
        {"quantitation's own set flags, kept in the run", both, 0.0, nullptr,
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             Quantitation* q = t.quant();
             return q->getDye(dye)->isSetIncluded(q->findWellSetIndex(set)) ? 1.0 : 0.0;
         },
         [](const Truth&, const std::string& set, const std::string& dye) -> Value {
             return set == "Other" && dye == "FAM" ? 0.0 : 1.0;
         }},
        // ---- the standard curve's set points (the last row: it changes the
        // sets). Each set's error bar is its own wells' C(t) spread. The
        // wells of a set agree (a spread of 0), so "Cal" takes sample 10 and
        // "Other" sample 11 as a third well of a later curve: a set of C(t)
        // values {a, a, b} spreads |a - b| x sqrt(2) / 3 (population
        // standard deviation); "Reps" keeps 0.
        {"quantitation standard curve, set error bars", both, 1e-4,
         [&spread, &truth](WellSetOrderTest& t) {
             // The analysis set's plate, which the quantitation reads.
             PlateSet& analysed = t.quant()->getOwner()->getPlateSet();
             analysed.findWellSet("Cal")->setMask(10, 1);
             analysed.findWellSet("Other")->setMask(11, 1);
             t.win->Recalculate();
             for (const char* dye : kDyes) {
                 const QuantDye* rec = t.quant()->getDye(dye);
                 ASSERT_TRUE(rec->getCt(10).valid && rec->getCt(11).valid);
                 spread["Cal"][dye] = std::fabs(truth["Cal"].ct[dye] - rec->getCt(10).value) * std::sqrt(2.0) / 3.0;
                 spread["Other"][dye] = std::fabs(truth["Other"].ct[dye] - rec->getCt(11).value) * std::sqrt(2.0) / 3.0;
                 spread["Reps"][dye] = 0.0;
             }
             // Every set's point on the graph, in both dyes.
             t.win->m_graphsPane->m_useReplicates->setChecked(true);
             t.win->ApplyUseReplicates();
             t.win->m_graphsPane->m_selectedWells->setChecked(true);
             t.win->m_allDyes = true;
             std::vector<ResultSetListEntry> list = t.win->m_view.setList();
             for (ResultSetListEntry& e : list) e.selected = true;
             t.win->m_view.SetSetList(list);
             t.errorBars.clear();
             t.win->m_stdGraph->observer = [&t](int id, kvctl::InvokeKind, const kvctl::Args& a) {
                 if (id != 180 || a.size() < 2) return;  // SetPlotPointXError (key, error)
                 std::string key;
                 double error = 0.0;
                 a[0].toString(key);
                 a[1].toDouble(error);
                 t.errorBars[key] = error;
             };
             t.win->UpdateStandardCurve();
             t.win->m_stdGraph->observer = nullptr;
         },
         [](WellSetOrderTest& t, const std::string& set, const std::string& dye) -> Value {
             const auto it = t.errorBars.find(QuantGraphKey(0, t.quantEntry(set), t.dyeIndex(dye)));
             if (it == t.errorBars.end()) return std::nullopt;
             return it->second;
         },
         [&spread](const Truth&, const std::string& set, const std::string& dye) -> Value {
             return spread[set][dye];
         }},
    };
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        if (o.prepare) o.prepare(*this);
        for (const std::string& dye : o.dyes)
            for (const char* set : kSets) {
                const Value want = o.expected(truth, set, dye);
                const Value got = o.shown(*this, set, dye);
                EXPECT_EQ(got.has_value(), want.has_value()) << set << " " << dye;
                if (got && want) {
                    EXPECT_NEAR(*got, *want, o.tolerance) << set << " " << dye;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(PlateOrders, WellSetOrderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AddedOutOfNameOrder" : "AddedInNameOrder");
                         });
