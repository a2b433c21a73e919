// The analysis window's result tables: the cells of the ten grids, their
// order by heading clicks, the rows of the "Calculations" tab, the output
// pane and the clipboard copies.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "gui/kit/GuiUtilities.h"
#include "gui/shell/SlotTable.h"
#include "ui/Seams.h"
#include "ui/testing/Offscreen.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QMouseEvent>

#include <cmath>

using namespace analysistest;

namespace {

class AnalysisTablesTest : public AnalysisWindowTest {
protected:
    void SetUp() override {
        AnalysisWindowTest::SetUp();
        theSlotTable().preferences.remove(kPrefEffAsPercent);
    }
    void TearDown() override {
        theSlotTable().preferences.remove(kPrefEffAsPercent);
        AnalysisWindowTest::TearDown();
    }

    DialogAnalysisOutput& out() { return *ana->m_pOutput; }
    AnalysisDisplay& display() { return ana->m_display; }

    static std::vector<std::string> row(const GridCtrl* g, int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < g->GetColumnCount(); ++c) cells.push_back(g->GetItemText(r, c));
        return cells;
    }
    static std::vector<std::string> column(const GridCtrl* g, int c) {
        std::vector<std::string> cells;
        for (int r = 1; r < g->GetRowCount(); ++r) cells.push_back(g->GetItemText(r, c));
        return cells;
    }
    static bool bold(GridCtrl* g, int r, int c) {
        const QTableWidgetItem* it = static_cast<QTableWidget*>(g)->item(r, c);
        return it && it->font().weight() >= QFont::Bold;
    }
};

// A left click at `p` of `w`, as the mouse gives it.
void click(QWidget* w, const QPoint& p) {
    const QPointF local(p), global(w->mapToGlobal(p));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

GenoWellRow genoWell(int index, const std::string& name, const std::string& group = "G") {
    GenoWellRow r;
    r.wellIndex = index;
    r.wellRowText = name.substr(0, 1);
    r.wellColumnText = name.substr(1);
    r.groupLabel = group;
    r.showCt = true;
    r.ctX = r.ctY = 20.0;
    r.efficiencyX = r.efficiencyY = 2.0;
    return r;
}

std::vector<std::string> wellNames(const std::vector<GenoWellRow>& rows) {
    std::vector<std::string> out;
    for (const GenoWellRow& r : rows) out.push_back(r.wellRowText + r.wellColumnText);
    return out;
}

}  // namespace

// ---- cells

TEST_F(AnalysisTablesTest, GenotypingWellCellsFollowTheRulesForCtEndPointsAndEfficiency) {
    makeRun(smallSpec());
    openAnalysis();
    GridCtrl* g = out().m_wellGrid;
    struct Case {
        const char* what;
        bool showCt;
        double x, y;       // C(t) or end points
        double effX, effY;
        bool percent;
        std::vector<std::string> cells;  // columns 4 to 7
    };
    const double nan = std::nan("");
    const Case cases[] = {
        // Rule A: 0.5 and less (and not a number) is no C(t); 0.51 is one.
        {"ct 0.5 / 0.51", true, 0.5, 0.51, 2.0, 1.95, true, {"None", "0.51", "100.00%", "95.00%"}},
        {"ct NaN / 0", true, nan, 0.0, 2.0, 2.0, false, {"None", "None", "2.00", "2.00"}},
        {"ct 25.004", true, 25.004, 37.999, 2.0, 2.0, false, {"25.00", "38.00", "2.00", "2.00"}},
        // End points with 4 significant digits whatever their value.
        {"end points", false, 0.5, 12345.678, 2.0, 2.0, false, {"0.5", "1.235e+04", "2.00", "2.00"}},
        // The efficiency rule: 0 is none; 1.0 is 0 %; -42 is -4300 %.
        {"efficiency 0 and 1", true, 20.0, 20.0, 0.0, 1.0, true, {"20.00", "20.00", "N/A", "0.00%"}},
        {"efficiency 1 plain", true, 20.0, 20.0, 1.0, -42.0, false, {"20.00", "20.00", "1.00", "-42.00"}},
        {"efficiency -42 percent", true, 20.0, 20.0, -42.0, 0.0, true, {"20.00", "20.00", "-4300.00%", "N/A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenoWellRow r = genoWell(9, "A10", "Group 1");
        r.descriptionX = "dx";
        r.descriptionY = "dy";
        r.showCt = c.showCt;
        (c.showCt ? r.ctX : r.endpointX) = c.x;
        (c.showCt ? r.ctY : r.endpointY) = c.y;
        // The other member is never shown.
        (c.showCt ? r.endpointX : r.ctX) = 999.0;
        r.efficiencyX = c.effX;
        r.efficiencyY = c.effY;
        r.effAsPercent = c.percent;
        ASSERT_TRUE(display().setOutWells({r}));
        ASSERT_EQ(g->GetRowCount(), 2);
        std::vector<std::string> expected = {"A10", "Group 1", "dx", "dy"};
        expected.insert(expected.end(), c.cells.begin(), c.cells.end());
        EXPECT_EQ(row(g, 1), expected);
    }
    // Numbers right-aligned, texts not.
    EXPECT_TRUE(g->GetItemFormat(1, 4) & Qt::AlignRight);
    EXPECT_TRUE(g->GetItemFormat(1, 7) & Qt::AlignRight);
    EXPECT_FALSE(g->GetItemFormat(1, 3) & Qt::AlignRight);
    // An empty list leaves the heading row alone.
    ASSERT_TRUE(display().setOutWells({}));
    EXPECT_EQ(g->GetRowCount(), 1);
    EXPECT_EQ(g->GetItemText(0, 0), "Well");
}

TEST_F(AnalysisTablesTest, GenotypingSetCellsShowEveryNumberAndNeverNone) {
    makeRun(smallSpec());
    openAnalysis();
    GridCtrl* g = out().m_setGrid;
    GenoSetRow r;
    r.name = "Set 0";
    r.groupLabel = "G";
    r.description = "het";
    r.showCt = true;
    // A missing C(t) (the engine's 0 plus 1) is shown as its number.
    r.ctX = 0.0, r.ctY = 1.0;
    r.efficiencyX = 0.0, r.efficiencyY = 1.9;
    r.avgCtX = 25.0, r.avgCtY = 0.5;
    r.minCtX = 24.0, r.minCtY = 2.0;
    r.maxCtX = 26.0, r.maxCtY = 3.0;
    // Standard deviations as they are, in cycles.
    r.sdCtX = 0.8165, r.sdCtY = 0.0;
    r.endpointX = 1.0 / 3.0;
    r.sdEndpointY = 7.0;
    ASSERT_TRUE(display().setOutGroups({r}));
    EXPECT_EQ(row(g, 1), (std::vector<std::string>{"Set 0", "G", "het", "0.00", "1.00", "N/A", "1.90", "25.00",
                                                   "0.50", "24.00", "2.00", "26.00", "3.00", "0.82", "0.00"}));
    // End points: four significant digits, the end-point members.
    r.showCt = false;
    r.effAsPercent = true;
    ASSERT_TRUE(display().setOutGroups({r}));
    EXPECT_EQ(row(g, 1), (std::vector<std::string>{"Set 0", "G", "het", "0.3333", "0", "N/A", "90.00%", "0", "0",
                                                   "0", "0", "0", "0", "0", "7"}));
    for (int c = 0; c < 15; ++c) EXPECT_EQ(bool(g->GetItemFormat(1, c) & Qt::AlignRight), c >= 3) << c;
}

TEST_F(AnalysisTablesTest, ExpressionCellsShowQuantitiesAndTwoRaisedToTheExponents) {
    makeRun(smallSpec());
    openAnalysis();
    struct Case {
        double exponent;
        const char* text;
    };
    // 2^-42 = 2.2737e-13.
    const Case cases[] = {{0.0, "1"}, {1.0, "2"}, {-1.0, "0.5"}, {-42.0, "2.274e-13"}, {3.5, "11.31"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        ExprWellRow w;
        w.wellName = "B3";
        w.dyeName = "FAM";
        w.contents = "Sample";
        w.description = "liver";
        w.efficiency = 1.95;
        w.relDiffLog2 = c.exponent;
        // Grid 3 shows any quantity, -42 too.
        ASSERT_TRUE(display().setOutExprWells({w}));
        EXPECT_EQ(row(out().m_exprWellGrid, 1),
                  (std::vector<std::string>{"B3", "FAM", "Sample", "liver", "-42", "1.95", c.text}));
        // Grid 4: the maximum in column 9 before the minimum in column 10,
        // the deviation as 2 raised to it.
        ExprSetRow s;
        s.name = "Set 1";
        s.dyeName = "ROX";
        s.setType = "Replicate";
        s.contents = "Sample";
        s.description = "d";
        s.quantity = -42.0;
        s.efficiency = 0.0;
        s.relDiffLog2 = c.exponent;
        s.avgRelDiffLog2 = 1.0;
        s.maxRelDiffLog2 = -1.0;
        s.minRelDiffLog2 = -3.0;
        s.sdRelDiffLog2 = 0.0;
        ASSERT_TRUE(display().setOutExprSets({s}));
        EXPECT_EQ(row(out().m_exprSetGrid, 1), (std::vector<std::string>{"Set 1", "ROX", "Replicate", "Sample", "d",
                                                                          "N/A", "N/A", c.text, "2", "0.5", "0.125",
                                                                          "1"}));
    }
    // Rule Q: only a positive quantity.
    const struct {
        double quantity;
        const char* text;
    } quantities[] = {{0.0, "N/A"}, {-1.0, "N/A"}, {std::nan(""), "N/A"}, {1234.6, "1235"}, {1e-5, "1e-05"}};
    for (const auto& q : quantities) {
        ExprSetRow s;
        s.quantity = q.quantity;
        ASSERT_TRUE(display().setOutExprSets({s}));
        EXPECT_EQ(out().m_exprSetGrid->GetItemText(1, 5), q.text) << q.quantity;
    }
    // Grid 3's efficiency as percent.
    ExprWellRow w;
    w.efficiency = 1.0;
    w.effAsPercent = true;
    ASSERT_TRUE(display().setOutExprWells({w}));
    EXPECT_EQ(out().m_exprWellGrid->GetItemText(1, 5), "0.00%");
}

TEST_F(AnalysisTablesTest, OutputGridsFitTheirLeadingColumnsToTheWidth) {
    makeRun(smallSpec());
    openAnalysis();
    ana->show();
    ana->m_tab->setCurrentIndex(1);
    ASSERT_TRUE(display().setOutWells({genoWell(0, "A1")}));
    ASSERT_TRUE(display().setOutGroups({GenoSetRow{}}));
    auto widths = [](GridCtrl* g) {
        std::vector<int> w;
        for (int c = 0; c < g->GetColumnCount(); ++c) w.push_back(g->GetColumnWidth(c));
        return w;
    };
    auto sum = [](const std::vector<int>& w, int n) {
        int s = 0;
        for (int i = 0; i < n; ++i) s += w[size_t(i)];
        return s;
    };
    // Grid 1: all 8 columns (10, 15, ... 15: 115 parts) add up to the width.
    GridCtrl* g1 = out().m_wellGrid;
    const std::vector<int> w1 = widths(g1);
    const int client1 = g1->viewport()->width();
    EXPECT_EQ(sum(w1, 8), client1);
    // Rounded, plus at most one pixel of the remainder.
    EXPECT_NEAR(w1[0], client1 * 10.0 / 115.0, 1.5);
    EXPECT_NEAR(w1[1], client1 * 15.0 / 115.0, 1.5);
    // Grid 2: the first 7 (6, 6, 9, 4, 4, 4, 4: 37 parts) fill it, the other
    // eight (4 parts each) lie beyond.
    GridCtrl* g2 = out().m_setGrid;
    const std::vector<int> w2 = widths(g2);
    const double part = g2->viewport()->width() / 37.0;
    EXPECT_EQ(w2[2], int(std::lround(9 * part)));
    EXPECT_EQ(w2[14], int(std::lround(4 * part)));
    EXPECT_GT(sum(w2, 15), g2->viewport()->width());
}

TEST_F(AnalysisTablesTest, MainPaneGridsStyleBoldAndSelectedRows) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisWellListRow a, b;
    a.wellName = "A1", a.contents = "Sample, Empty", a.description = "x, y", a.selected = true;
    b.wellName = "A2", b.bold = true;
    ASSERT_TRUE(display().setWells({a, b}));
    GridCtrl* wells = pane().m_wellList;
    EXPECT_EQ(row(wells, 1), (std::vector<std::string>{"A1", "Sample, Empty", "x, y"}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(wells->GetItemBkColour(1, c), QColor(0, 0, 200));
        EXPECT_EQ(wells->GetItemFgColour(1, c), QColor(Qt::white));
        EXPECT_EQ(wells->GetItemBkColour(2, c), QColor(Qt::white));
        EXPECT_FALSE(bold(wells, 1, c));
        EXPECT_TRUE(bold(wells, 2, c));
    }

    GroupRow g;
    g.colour = 0x0000FF;  // red, as 0x00BBGGRR
    g.label = "Homozygous";
    g.count = 12;
    ASSERT_TRUE(display().setGroupRows({g}));
    GridCtrl* groups = pane().m_groupGrid;
    EXPECT_EQ(row(groups, 1), (std::vector<std::string>{"", "Homozygous", "12"}));
    EXPECT_EQ(groups->GetItemBkColour(1, 0), QColor(255, 0, 0));
    EXPECT_FALSE(groups->IsItemEditable(1, 0));
    EXPECT_TRUE(groups->IsItemEditable(1, 1));
    EXPECT_FALSE(groups->IsItemEditable(1, 2));

    SetListRow s;
    s.colour = 0xFF0000, s.name = "Set 0", s.type = "Replicate", s.description = "d", s.selected = true;
    ASSERT_TRUE(display().setSets({s}));
    EXPECT_EQ(row(pane().m_setList, 1), (std::vector<std::string>{"", "Set 0", "Replicate", "d"}));
    EXPECT_EQ(pane().m_setList->GetItemBkColour(1, 0), QColor(0, 0, 255));
    EXPECT_EQ(pane().m_setList->GetItemBkColour(1, 1), QColor(0, 0, 200));

    GroupWellRow gw;
    gw.wellName = "B2", gw.groupLabel = "G", gw.descriptionX = "dx", gw.descriptionY = "dy";
    ASSERT_TRUE(display().setGroupWells({gw}));
    EXPECT_EQ(row(pane().m_groupWells, 1), (std::vector<std::string>{"B2", "G", "dx", "dy"}));

    // The bar grids: ratios with four digits, right-aligned, bold without
    // selection colours.
    ExprSetBarRow sb;
    sb.colour = 0x00FF00, sb.setName = "Set 2", sb.dyeName = "FAM", sb.log2Ratio = -1.0, sb.log2Sd = 0.25;
    sb.flag = true;
    ASSERT_TRUE(display().setExprSets({sb}));
    GridCtrl* setBars = pane().m_exprSets;
    EXPECT_EQ(row(setBars, 1), (std::vector<std::string>{"", "Set 2", "FAM", "0.5", "1.189"}));
    EXPECT_TRUE(setBars->GetItemFormat(1, 3) & Qt::AlignRight);
    EXPECT_TRUE(bold(setBars, 1, 1));
    EXPECT_EQ(setBars->GetItemBkColour(1, 0), QColor(0, 255, 0));
    ExprWellBarRow wb;
    wb.wellName = "C1", wb.dyeName = "ROX", wb.description = "liver", wb.log2Ratio = 2.0;
    ASSERT_TRUE(display().setExprWells({wb}));
    EXPECT_EQ(row(pane().m_exprWells, 1), (std::vector<std::string>{"", "C1", "ROX", "liver", "4"}));
    EXPECT_FALSE(bold(pane().m_exprWells, 1, 1));
}

TEST_F(AnalysisTablesTest, WithoutAnOwnerAFillWritesNothing) {
    AnalysisDisplay d;
    EXPECT_FALSE(d.fillOutWellGrid({GenoWellRow{}}));
    EXPECT_FALSE(d.fillExprWellBars({}));
    EXPECT_FALSE(d.setOutExprSets({ExprSetRow{}}));
    EXPECT_TRUE(d.outExprSets.empty());
}

// ---- order

TEST(AnalysisRowOrder, KeysOfTheHeadingClicks) {
    struct Step {
        int key, column, kind, next;
    };
    // Grid 1: "Well" cycles 2 to 5; "ct/ep X" by the data kind; a column
    // without a key keeps the key.
    for (const Step& s : {Step{0, 0, 0, 2}, Step{2, 0, 0, 3}, Step{5, 0, 0, 2}, Step{12, 0, 0, 2}, Step{0, 1, 0, 6},
                          Step{6, 1, 0, 7}, Step{7, 1, 0, 6}, Step{0, 4, 0, 12}, Step{12, 4, 0, 13}, Step{13, 4, 1, 16},
                          Step{16, 4, 1, 17}, Step{0, 5, 1, 18}, Step{0, 7, 0, 22}, Step{9, -1, 0, 9}, Step{9, 8, 0, 9}})
        EXPECT_EQ(NextGenoWellKey(s.key, s.column, s.kind), s.next) << s.key << " " << s.column << " " << s.kind;
    // Grid 2: a column without a key gives 0.
    for (const Step& s : {Step{0, 0, 0, 1}, Step{1, 0, 0, 0}, Step{0, 3, 0, 6}, Step{6, 3, 1, 10}, Step{0, 4, 1, 12},
                          Step{0, 7, 0, 18}, Step{0, 7, 1, 22}, Step{0, 9, 1, 30}, Step{0, 12, 0, 36},
                          Step{0, 14, 1, 48}, Step{48, 14, 1, 49}, Step{49, -1, 1, 0}, Step{7, 15, 0, 0}})
        EXPECT_EQ(NextGenoSetKey(s.key, s.column, s.kind), s.next) << s.key << " " << s.column << " " << s.kind;
    for (const Step& s : {Step{0, 0, 0, 1}, Step{3, 0, 0, 0}, Step{14, 0, 0, 0}, Step{0, 6, 0, 14}, Step{14, 6, 0, 15},
                          Step{5, -1, 0, 5}})
        EXPECT_EQ(NextExprWellKey(s.key, s.column), s.next) << s.key << " " << s.column;
    // Grid 4: column 9 shows the maximum (20), column 10 the minimum (18).
    for (const Step& s : {Step{0, 0, 0, 1}, Step{0, 8, 0, 16}, Step{0, 9, 0, 20}, Step{0, 10, 0, 18},
                          Step{0, 11, 0, 22}, Step{22, 11, 0, 23}, Step{3, 12, 0, 3}})
        EXPECT_EQ(NextExprSetKey(s.key, s.column), s.next) << s.key << " " << s.column;
}

TEST(AnalysisRowOrder, NotANumberComesLastAscendingAndFirstDescending) {
    const double nan = std::nan("");
    std::vector<ExprWellRow> rows(4);
    const double values[4] = {3.0, nan, 1.0, nan};
    for (int i = 0; i < 4; ++i) rows[size_t(i)].wellIndex = i, rows[size_t(i)].quantity = values[i];
    auto order = [&](int key) {
        ExprWellRow::sortKey = key;
        std::vector<ExprWellRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end());
        std::vector<int> out;
        for (const ExprWellRow& r : sorted) out.push_back(r.wellIndex);
        return out;
    };
    EXPECT_EQ(order(10), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(order(11), (std::vector<int>{1, 3, 0, 2}));
    ResetAnalysisSortKeys();
}

TEST_F(AnalysisTablesTest, WellHeadingCyclesRowAndColumnOrdersWithNumericColumns) {
    makeRun(smallSpec());
    openAnalysis();
    // Indexes on a plate of 12 columns.
    ASSERT_TRUE(display().setOutWells(
        {genoWell(12, "B1"), genoWell(9, "A10"), genoWell(21, "B10"), genoWell(8, "A9")}));
    GridCtrl* g = out().m_wellGrid;
    const std::vector<std::vector<std::string>> orders = {
        {"A9", "A10", "B1", "B10"},  // rows, then columns ascending
        {"B10", "B1", "A10", "A9"},  // both descending
        {"B1", "A9", "A10", "B10"},  // columns, then rows ascending
        {"B10", "A10", "A9", "B1"},  // both descending
        {"A9", "A10", "B1", "B10"},  // and again
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(i);
        g->onNotify(GridNotify{NM_CLICK, 0, 0, "", 0});
        EXPECT_EQ(wellNames(display().outWells), orders[i]);
        EXPECT_EQ(column(g, 0), orders[i]);
        EXPECT_TRUE(bold(g, 0, 0));
        EXPECT_FALSE(bold(g, 0, 1));
    }
    // A click on a data row orders nothing.
    g->onNotify(GridNotify{NM_CLICK, 1, 1, "", 0});
    EXPECT_EQ(GenoWellRow::sortKey, 2);
    EXPECT_EQ(wellNames(display().outWells), orders[0]);
}

TEST_F(AnalysisTablesTest, HeadingClicksSortStablyAndANoColumnClickResetsOnlyTheSetKey) {
    makeRun(smallSpec());
    openAnalysis();
    // Equal groups keep their order after a click on "Group".
    ASSERT_TRUE(display().setOutWells({genoWell(3, "A4", "b"), genoWell(1, "A2", "a"), genoWell(0, "A1", "b"),
                                       genoWell(2, "A3", "a")}));
    ana->OnSortOutWells(0, 1);
    EXPECT_EQ(wellNames(display().outWells), (std::vector<std::string>{"A2", "A3", "A4", "A1"}));
    // On no column: grid 1 keeps its key (6) and re-sorts; no heading bold.
    ana->OnSortOutWells(0, -1);
    EXPECT_EQ(GenoWellRow::sortKey, 6);
    for (int c = 0; c < 8; ++c) EXPECT_FALSE(bold(out().m_wellGrid, 0, c)) << c;

    // "ct/ep X" of the set grid sorts by C(t) or end point by the data kind.
    GenoSetRow s1, s2, s3;
    s1.name = "Set 1", s1.ctX = 30.0, s1.endpointX = 1.0;
    s2.name = "Set 2", s2.ctX = 20.0, s2.endpointX = 3.0;
    s3.name = "Set 3", s3.ctX = 25.0, s3.endpointX = 2.0;
    ASSERT_TRUE(display().setOutGroups({s1, s2, s3}));
    auto names = [this]() {
        std::vector<std::string> n;
        for (const GenoSetRow& r : display().outGroups) n.push_back(r.name);
        return n;
    };
    ana->OnSortOutSets(0, 3);
    EXPECT_EQ(GenoSetRow::sortKey, 6);
    EXPECT_EQ(names(), (std::vector<std::string>{"Set 2", "Set 3", "Set 1"}));
    ana->m_update.dataKind = 1;
    ana->OnSortOutSets(0, 3);
    EXPECT_EQ(GenoSetRow::sortKey, 10);
    EXPECT_EQ(names(), (std::vector<std::string>{"Set 1", "Set 3", "Set 2"}));
    EXPECT_TRUE(bold(out().m_setGrid, 0, 3));
    // On no column: the set key goes back to 0, name ascending.
    ana->OnSortOutSets(0, -1);
    EXPECT_EQ(GenoSetRow::sortKey, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Set 1", "Set 2", "Set 3"}));
    for (int c = 0; c < 15; ++c) EXPECT_FALSE(bold(out().m_setGrid, 0, c)) << c;

    // Grid 3 and 4 keep their keys.
    ExprWellRow::sortKey = 5;
    ana->OnSortOutExprWells(0, -1);
    EXPECT_EQ(ExprWellRow::sortKey, 5);
    ExprSetRow::sortKey = 7;
    ana->OnSortOutExprSets(0, -1);
    EXPECT_EQ(ExprSetRow::sortKey, 7);
}

TEST_F(AnalysisTablesTest, AClickInTheHeadingRowPastTheLastColumnIsAClickOnNoColumn) {
    makeRun(smallSpec());
    openAnalysis();
    ana->show();
    ana->m_tab->setCurrentIndex(1);
    GridCtrl* g = out().m_setGrid;
    for (int c = 0; c < g->GetColumnCount(); ++c) g->SetColumnWidth(c, 10);
    GenoSetRow::sortKey = 9;
    const QPoint past(g->GetColumnCount() * 10 + 20, g->rowHeight(0) / 2);
    click(g->viewport(), past);
    EXPECT_EQ(GenoSetRow::sortKey, 0);
    // Below the rows it is no heading click.
    GenoSetRow::sortKey = 9;
    click(g->viewport(), QPoint(past.x(), g->viewport()->height() - 3));
    EXPECT_EQ(GenoSetRow::sortKey, 9);
}
