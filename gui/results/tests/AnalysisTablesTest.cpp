// The analysis window's result tables: the cells of the ten grids, their
// order by heading clicks, the rows of the "Calculations" tab, the output
// pane and the clipboard copies.
#include "gui/results/tests/AnalysisWindowFixture.h"

#include "core/StringUtils.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"
#include "ui/testing/Offscreen.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <set>

using namespace analysistest;

namespace {

// Adds grid readers to the analysis fixture. SetUp and TearDown both remove the
// efficiency-as-percent preference, so each test starts without it and leaves none behind for the
// next.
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

    // Dereferences the output pane without a check, so it needs a window whose InitDialog created
    // that pane.
    DialogAnalysisOutput& out() { return *ana->m_pOutput; }
    AnalysisDisplay& display() { return ana->m_display; }

    // Reads every column of grid row r; row 0 is the heading row.
    static std::vector<std::string> row(const GridCtrl* g, int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < g->GetColumnCount(); ++c) cells.push_back(g->GetItemText(r, c));
        return cells;
    }
    // Starts at row 1, so the heading is left out and only data rows are returned.
    static std::vector<std::string> column(const GridCtrl* g, int c) {
        std::vector<std::string> cells;
        for (int r = 1; r < g->GetRowCount(); ++r) cells.push_back(g->GetItemText(r, c));
        return cells;
    }
    // The message boxes shown so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const kvui::Question& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // The grid is read as the QTableWidget it derives from. A cell that has no item counts as not
    // bold, and any weight from Bold upward counts as bold.
    static bool bold(GridCtrl* g, int r, int c) {
        const QTableWidgetItem* it = static_cast<QTableWidget*>(g)->item(r, c);
        return it && it->font().weight() >= QFont::Bold;
    }
};

// A left click at `p` of `w`, as the mouse gives it.
void click(QWidget* w, const QPoint& p) {
    // Local and global positions are both given, because the mouse event carries both. The press
    // and release are sent straight to the widget, so no event loop is needed.
    const QPointF local(p), global(w->mapToGlobal(p));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The first character of the name becomes the row text and the rest the column text, so "A10"
// gives "A" and "10". C(t) defaults to 20 and efficiency to 2, which shows as 100.00% when shown
// as a percent.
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

// Joins the row and column texts back into names, so an order can be compared as a list of
// strings.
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
    // One row of the well grid: x and y go to the C(t) members or to the end-point members
    // depending on showCt, and cells holds the expected texts of columns 4 to 7.
    struct Case {
        const char* what;
        bool showCt;
        double x, y;       // C(t) or end points
        double effX, effY;
        bool percent;
        std::vector<std::string> cells;  // columns 4 to 7
    };
    const double nan = std::nan("");
    // Percent is (efficiency - 1) x 100: 1.95 gives 95.00%, 2.0 gives 100.00% and -42 gives
    // -4300.00%, while 0 always shows N/A.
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
        // Each case replaces the whole grid with one row, so the grid has the heading plus one
        // row.
        ASSERT_TRUE(display().setOutWells({r}));
        ASSERT_EQ(g->GetRowCount(), 2);
        // Columns 0 to 3 are the well name, the group label and the two descriptions.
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
    // Unlike the well grid, the set grid prints C(t) values of 0.5 or less as numbers: 0.0 shows
    // as "0.00", not "None". An efficiency of 0 still shows N/A.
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
    // The name, group and description columns 0 to 2 are left-aligned; the twelve number columns 3
    // to 14 are right-aligned.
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
    // The expected texts are 2 raised to the exponent with four significant digits: 2^3.5 =
    // 11.3137 gives "11.31" and 2^-1 gives "0.5".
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
        // The quantity is left at its default, and the expected cell shows that default as "-42".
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
        // Grid 4 shows 2^1 = 2 for the average, 2^-1 = 0.5 for the maximum, 2^-3 = 0.125 for the
        // minimum and 2^0 = 1 for the deviation. A quantity of -42 and an efficiency of 0 both
        // show N/A.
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
    // An efficiency of 1.0 is (1.0 - 1) x 100 = 0.00% when shown as a percent.
    w.efficiency = 1.0;
    w.effAsPercent = true;
    ASSERT_TRUE(display().setOutExprWells({w}));
    EXPECT_EQ(out().m_exprWellGrid->GetItemText(1, 5), "0.00%");
}

TEST_F(AnalysisTablesTest, OutputGridsFitTheirLeadingColumnsToTheWidth) {
    makeRun(smallSpec());
    openAnalysis();
    // The window is shown with the output tab current, so the grids have a real viewport width to
    // share out.
    ana->show();
    ana->m_tab->setCurrentIndex(1);
    ASSERT_TRUE(display().setOutWells({genoWell(0, "A1")}));
    ASSERT_TRUE(display().setOutGroups({GenoSetRow{}}));
    // Collects the width of every column of a grid, in column order.
    auto widths = [](GridCtrl* g) {
        std::vector<int> w;
        for (int c = 0; c < g->GetColumnCount(); ++c) w.push_back(g->GetColumnWidth(c));
        return w;
    };
    // Adds up the first n widths; n must not exceed the number of columns.
    auto sum = [](const std::vector<int>& w, int n) {
        int s = 0;
        for (int i = 0; i < n; ++i) s += w[size_t(i)];
        return s;
    };
    // Grid 1: all 8 columns (10, 15, ... 15: 115 parts) add up to the width.
    GridCtrl* g1 = out().m_wellGrid;
    const std::vector<int> w1 = widths(g1);
    // The viewport width is the client area that the leading columns share out.
    const int client1 = g1->viewport()->width();
    EXPECT_EQ(sum(w1, 8), client1);
    // Rounded, plus at most one pixel of the remainder.
    EXPECT_NEAR(w1[0], client1 * 10.0 / 115.0, 1.5);
    EXPECT_NEAR(w1[1], client1 * 15.0 / 115.0, 1.5);
    // Grid 2: the first 7 (6, 6, 9, 4, 4, 4, 4: 37 parts) fill it, the other
    // eight (4 parts each) lie beyond.
    GridCtrl* g2 = out().m_setGrid;
    const std::vector<int> w2 = widths(g2);
    // One part is the client width over 37. For a 370-pixel viewport, one part is 10 pixels,
    // column 2 gets 90 and column 14 gets 40.
    const double part = g2->viewport()->width() / 37.0;
    EXPECT_EQ(w2[2], int(std::lround(9 * part)));
    EXPECT_EQ(w2[14], int(std::lround(4 * part)));
    // All 15 columns come to 37 + 8 x 4 = 69 parts, more than the 37 that fill the viewport, so
    // the grid scrolls.
    EXPECT_GT(sum(w2, 15), g2->viewport()->width());
}

TEST_F(AnalysisTablesTest, MainPaneGridsStyleBoldAndSelectedRows) {
    makeRun(smallSpec());
    openAnalysis();
    AnalysisWellListRow a, b;
    // Row a is selected and drawn white on dark blue; row b is bold and keeps its white
    // background.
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
    // Colours are stored as 0x00BBGGRR, so 0x0000FF is red, QColor(255, 0, 0), in the colour cell.
    g.colour = 0x0000FF;  // red, as 0x00BBGGRR
    g.label = "Homozygous";
    g.count = 12;
    ASSERT_TRUE(display().setGroupRows({g}));
    GridCtrl* groups = pane().m_groupGrid;
    EXPECT_EQ(row(groups, 1), (std::vector<std::string>{"", "Homozygous", "12"}));
    EXPECT_EQ(groups->GetItemBkColour(1, 0), QColor(255, 0, 0));
    // Only the label cell of a group row can be edited; the colour and count cells cannot.
    EXPECT_FALSE(groups->IsItemEditable(1, 0));
    EXPECT_TRUE(groups->IsItemEditable(1, 1));
    EXPECT_FALSE(groups->IsItemEditable(1, 2));

    SetListRow s;
    // 0xFF0000 read as BGR is blue. The colour cell keeps that colour even on a selected row,
    // while the row's other cells get the selection background.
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
    // The ratio cell shows 2^-1 = 0.5 and the SD cell 2^0.25 = 1.189. The flag makes the row bold
    // but does not give it selection colours.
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
    // 2^2 = 4, and an unflagged row is not bold.
    EXPECT_EQ(row(pane().m_exprWells, 1), (std::vector<std::string>{"", "C1", "ROX", "liver", "4"}));
    EXPECT_FALSE(bold(pane().m_exprWells, 1, 1));
}

TEST_F(AnalysisTablesTest, WithoutAnOwnerAFillWritesNothing) {
    // A display that belongs to no window has no grids: every fill returns false and no rows are
    // stored.
    AnalysisDisplay d;
    EXPECT_FALSE(d.fillOutWellGrid({GenoWellRow{}}));
    EXPECT_FALSE(d.fillExprWellBars({}));
    EXPECT_FALSE(d.setOutExprSets({ExprSetRow{}}));
    EXPECT_TRUE(d.outExprSets.empty());
}

// ---- order

TEST(AnalysisRowOrder, KeysOfTheHeadingClicks) {
    // One heading click: the current key, the column clicked, the data kind (0 C(t), 1 end points)
    // and the key expected next.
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
    // Grid 3: column 0 toggles keys 0 and 1, and any other key on that column goes back to 0.
    // Column 6 toggles 14 and 15, and no column keeps the key.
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
    // Wells 1 and 3 have no quantity. Key 10 sorts ascending by quantity and key 11 descending.
    std::vector<ExprWellRow> rows(4);
    const double values[4] = {3.0, nan, 1.0, nan};
    for (int i = 0; i < 4; ++i) rows[size_t(i)].wellIndex = i, rows[size_t(i)].quantity = values[i];
    auto order = [&](int key) {
        // The sort key is static and shared by every row and test, so ResetAnalysisSortKeys must
        // run at the end.
        ExprWellRow::sortKey = key;
        std::vector<ExprWellRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end());
        std::vector<int> out;
        for (const ExprWellRow& r : sorted) out.push_back(r.wellIndex);
        return out;
    };
    // Ascending gives 1.0 then 3.0, then the NaN rows. The stable sort keeps those in their input
    // order, wells 1 and 3. Descending puts the NaN rows first.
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
        // Each heading click on "Well" moves the key one step through 2, 3, 4 and 5 and then back
        // to 2. The fifth click therefore repeats the first order.
        g->onNotify(GridNotify{NM_CLICK, 0, 0, "", 0});
        EXPECT_EQ(wellNames(display().outWells), orders[i]);
        EXPECT_EQ(column(g, 0), orders[i]);
        // Only the heading of the clicked column is bold.
        EXPECT_TRUE(bold(g, 0, 0));
        EXPECT_FALSE(bold(g, 0, 1));
    }
    // A click on a data row orders nothing.
    g->onNotify(GridNotify{NM_CLICK, 1, 1, "", 0});
    // After five clicks the key is back at 2; a click on row 1 is not a heading click and leaves
    // both the key and the order unchanged.
    EXPECT_EQ(GenoWellRow::sortKey, 2);
    EXPECT_EQ(wellNames(display().outWells), orders[0]);
}

TEST_F(AnalysisTablesTest, HeadingClicksSortStablyAndANoColumnClickResetsOnlyTheSetKey) {
    makeRun(smallSpec());
    openAnalysis();
    // Equal groups keep their order after a click on "Group".
    ASSERT_TRUE(display().setOutWells({genoWell(3, "A4", "b"), genoWell(1, "A2", "a"), genoWell(0, "A1", "b"),
                                       genoWell(2, "A3", "a")}));
    // Column 1 sorts by group. Groups a (A2, A3) and b (A4, A1) each keep the order they were
    // given in, which shows that the sort is stable.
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
    // With C(t) data, column 3 picks key 6 and sorts by ctX 20, 25, 30.
    ana->OnSortOutSets(0, 3);
    EXPECT_EQ(GenoSetRow::sortKey, 6);
    EXPECT_EQ(names(), (std::vector<std::string>{"Set 2", "Set 3", "Set 1"}));
    ana->m_update.dataKind = 1;
    // With end-point data, key 6 on column 3 moves to key 10 and sorts by endpointX 1, 2, 3
    // instead.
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
    // Every column is 10 pixels wide, so x = columns x 10 + 20 lies past the last column; y is the
    // middle of the heading row.
    for (int c = 0; c < g->GetColumnCount(); ++c) g->SetColumnWidth(c, 10);
    GenoSetRow::sortKey = 9;
    const QPoint past(g->GetColumnCount() * 10 + 20, g->rowHeight(0) / 2);
    click(g->viewport(), past);
    EXPECT_EQ(GenoSetRow::sortKey, 0);
    // Below the rows it is no heading click.
    GenoSetRow::sortKey = 9;
    // A point near the bottom of the viewport is below the heading row, so it is not a heading
    // click and the key stays 9.
    click(g->viewport(), QPoint(past.x(), g->viewport()->height() - 3));
    EXPECT_EQ(GenoSetRow::sortKey, 9);
}

// ---- the rows of the "Calculations" tab

namespace {

// A replicate set "Reps" of wells 2, 3 and 4 (set 0, entry 12 of 12 wells)
// described "het".
void repsSet(CRun& r) { addWellSet(r.getConfig().plate(), "Reps", 3, {2, 3, 4}, "het"); }

// Every delta and delta-delta C(t) of a dye record cleared.
void clearDeltas(QuantDye* rec) {
    // An empty ResultValue marks each delta of a well or set as missing, so only values the test
    // writes afterwards produce rows.
    for (int w = 0; w < rec->getWellCount(); ++w) {
        rec->setDeltaCt(w, ResultValue());
        rec->setDeltaDeltaCt(w, ResultValue());
    }
    for (int k = 0; k < rec->getWellSetCount(); ++k) {
        rec->setDeltaCtForSet(k, ResultValue());
        rec->setDeltaDeltaCtForSet(k, ResultValue());
    }
}

}  // namespace

TEST_F(AnalysisTablesTest, GenotypingRowsPerEnclosingGroupWithShiftedCtAndUnshiftedDeviations) {
    makeRun(smallSpec(), repsSet);
    openAnalysis();
    ASSERT_NE(ana->m_pGroupSet, nullptr);
    ASSERT_NE(ana->m_pScatter, nullptr);
    // Well 0 lies in two overlapping ellipses, well 1 in one, the set
    // (point 12, at (0.5, 0.5)) in the first; the other points are in none.
    CCurvexgraphctrl1& scatter = *ana->m_pScatter;
    scatter.RemoveAllPlotPoints();
    scatter.RemoveAllGraphEllipses();
    // Point labels are well indexes, and label "12" is the set, the entry after the 12 wells. Well
    // 2 lies far from both ellipses that get groups.
    scatter.AddPlotPoint("0", 1.0f, 1.0f, 0);
    scatter.AddPlotPoint("1", 5.0f, 5.0f, 0);
    scatter.AddPlotPoint("2", 50.0f, 50.0f, 0);
    scatter.AddPlotPoint("12", 0.5f, 0.5f, 0);
    // Foci (0, 0) and (2, 2), sum 4: holds (1, 1) (2.83) and (0.5, 0.5)
    // (2.83). Foci (1, 1) and (5, 5), sum 7: holds (1, 1) and (5, 5) (5.66
    // each), not (0.5, 0.5) (7.07).
    const std::string left = scatter.AddEllipse(0.0f, 0.0f, 2.0f, 2.0f, 4.0f, 0, 0);
    const std::string both = scatter.AddEllipse(1.0f, 1.0f, 5.0f, 5.0f, 7.0f, 0, 0);
    const std::string stray = scatter.AddEllipse(49.0f, 49.0f, 51.0f, 51.0f, 4.0f, 0, 0);
    // Works out which points each ellipse holds; the rows below are built from these enclosures.
    scatter.FindEnclosures();
    // Groups of the C(t) list for the first two; the third ellipse has none.
    for (const auto& [key, name] : {std::pair{left, "Left"}, std::pair{both, "Both"}}) {
        AnalysisGroup g;
        g.setKey(key);
        g.setName(name);
        ana->m_pGroupSet->addGroup(0, g);
    }
    (void)stray;
    // The set's C(t) statistics as the engine gives them for wells of 23,
    // 24 and 25 cycles from 0: mean 24, minimum 23, maximum 25, population
    // deviation sqrt(((-1)^2 + 0 + 1^2) / 3) = sqrt(2/3) = 0.8165.
    Quantitation* q = ana->StepQuantitation(0);
    ASSERT_NE(q, nullptr);
    QuantDye* fam = q->getDye("FAM");
    ASSERT_GE(fam->getWellSetCount(), 1);
    // The statistics are valid, with mean 24, minimum 23, maximum 25 and the deviation worked out
    // above.
    fam->setCtStats(0, SetStats{true, 24.0, 23.0, 25.0, std::sqrt(2.0 / 3.0)});
    fam->setCtForSet(0, ResultValue(true, 22.5));

    ana->UpdateCalculationTables();
    const std::vector<GenoWellRow>& wells = display().outWells;
    // Well 0 gets one row for each group that encloses it (Left and Both) and well 1 one row
    // (Both), so there are three rows. Well 2 is enclosed only by the stray ellipse, which has no
    // group.
    ASSERT_EQ(wells.size(), 3u);
    std::multiset<std::string> listed;
    for (const GenoWellRow& r : wells) listed.insert(r.wellRowText + r.wellColumnText + " " + r.groupLabel);
    EXPECT_EQ(listed, (std::multiset<std::string>{"A1 Left", "A1 Both", "A2 Both"}));
    // Key 0: well order.
    EXPECT_EQ(wells[2].wellIndex, 1);
    // C(t) counted from 1; end points the last read of the step.
    EXPECT_DOUBLE_EQ(wells[2].ctX, double(win->GetStepCt(0, 0, 1)) + 1.0);
    // The end point is the data block value for the FAM dye and well 1 at the last index of its
    // third extent.
    EXPECT_DOUBLE_EQ(wells[2].endpointX, q->getDataBlock().at(uint32_t(q->findDyeIndex("FAM")), 1,
                                                               q->getDataBlock().extent(2) - 1));
    EXPECT_TRUE(wells[2].showCt);
    EXPECT_TRUE(wells[2].effAsPercent);

    // Only Left holds the set's point, so there is a single set row for that group.
    ASSERT_EQ(display().outGroups.size(), 1u);
    const GenoSetRow& s = display().outGroups[0];
    EXPECT_EQ(s.name, "Reps");
    EXPECT_EQ(s.description, "het");
    EXPECT_EQ(s.groupLabel, "Left");
    // C(t) values are counted from 1, so 22.5 shows as 23.5, the mean 24 as 25 and the range 23 to
    // 25 as 24 to 26. The deviation is a spread, so it stays at 0.8165.
    EXPECT_DOUBLE_EQ(s.ctX, 23.5);
    EXPECT_DOUBLE_EQ(s.avgCtX, 25.0);
    EXPECT_DOUBLE_EQ(s.minCtX, 24.0);
    EXPECT_DOUBLE_EQ(s.maxCtX, 26.0);
    EXPECT_NEAR(s.sdCtX, 0.8165, 5e-5);
    EXPECT_EQ(s.endpointX, s.avgEndpointX);
    // On the grids: the C(t) headings and the shown values.
    EXPECT_EQ(out().m_setGrid->GetItemText(0, 3), "C(t) X");
    EXPECT_EQ(out().m_setGrid->GetItemText(0, 13), "SD C(t) X");
    EXPECT_EQ(out().m_wellGrid->GetItemText(0, 5), "C(t) Y");
    EXPECT_EQ(row(out().m_setGrid, 1)[7], "25.00");
    EXPECT_EQ(row(out().m_setGrid, 1)[13], "0.82");

    // End points: the other headings and list 1, which holds no group.
    ana->m_update.dataKind = 1;
    ana->UpdateCalculationTables();
    EXPECT_EQ(out().m_wellGrid->GetItemText(0, 4), "Endpt X");
    EXPECT_EQ(out().m_setGrid->GetItemText(0, 8), "Avg Endpt Y");
    EXPECT_EQ(out().m_setGrid->GetItemText(0, 14), "SD Endpt Y");
    // End-point data uses group list 1, which holds no group, so no well row is listed.
    EXPECT_TRUE(display().outWells.empty());
    ana->m_update.dataKind = 0;

    // Show Selected Only without a selection: nothing listed.
    out().m_showSelected->click();
    EXPECT_TRUE(display().outWells.empty());
    EXPECT_TRUE(display().outGroups.empty());
    // Selecting well 1 lists it alone; the set is not selected.
    std::vector<AnalysisDisplay::PlateColor> colours = display().plateColors;
    // Selecting well 1 on the plate lists only its Both row, and the set, which is not selected,
    // drops out of the list.
    colours[1].selected = true;
    ASSERT_TRUE(display().setPlateColors(colours));
    out().m_showSelected->click();
    ASSERT_EQ(display().outWells.size(), 1u);
    EXPECT_EQ(display().outWells[0].wellIndex, 1);
    out().m_showAll->click();
    EXPECT_EQ(display().outWells.size(), 3u);
}

TEST_F(AnalysisTablesTest, ExpressionRowsOnlyForValidValuesWithNegatedDeltasAndTheirRange) {
    makeRun(smallSpec(), [](CRun& r) {
        repsSet(r);
        PlateSet& plate = r.getConfig().plate();
        plate.setStandardUnits("copies");
    });
    openAnalysis();
    display().analysisType = 1;
    Quantitation* q = ana->StepQuantitation(0);
    ASSERT_NE(q, nullptr);
    QuantDye* fam = q->getDye("FAM");
    QuantDye* rox = q->getDye("ROX");
    clearDeltas(fam);
    clearDeltas(rox);
    // Set 0 in FAM: ΔC(t) 2 over wells of 1, 2 and 3; ΔΔC(t) 0.5.
    fam->setDeltaCtForSet(0, ResultValue(true, 2.0));
    fam->setDeltaCtStats(0, SetStats{true, 2.0, 1.0, 3.0, std::sqrt(2.0 / 3.0)});
    fam->setQuantityForSet(0, ResultValue(true, 5.0));
    fam->setEfficiencyForSet(0, ResultValue(true, 1.9));
    fam->setDeltaDeltaCtForSet(0, ResultValue(true, 0.5));
    // Well 3 in ROX only; well 5 in both.
    rox->setDeltaCt(3, ResultValue(true, -1.0));
    rox->setQuantity(3, ResultValue(true, 40.0));
    fam->setDeltaCt(5, ResultValue(true, 3.0));
    rox->setDeltaCt(5, ResultValue(true, 0.0));

    ana->UpdateCalculationTables();
    ASSERT_EQ(display().outExprSets.size(), 1u);
    const ExprSetRow& s = display().outExprSets[0];
    EXPECT_EQ(s.name, "Reps");
    EXPECT_EQ(s.dyeName, "FAM");
    EXPECT_EQ(s.setType, "Replicate");
    // The negation gives -2 for both the value and the average. The largest delta, 3, gives the
    // smallest difference, -3, and the smallest delta, 1, gives -1. The deviation is a spread and
    // is not negated.
    EXPECT_DOUBLE_EQ(s.relDiffLog2, -2.0);
    EXPECT_DOUBLE_EQ(s.avgRelDiffLog2, -2.0);
    // The smallest relative difference from the largest delta and back.
    EXPECT_DOUBLE_EQ(s.minRelDiffLog2, -3.0);
    EXPECT_DOUBLE_EQ(s.maxRelDiffLog2, -1.0);
    EXPECT_NEAR(s.sdRelDiffLog2, 0.8165, 5e-5);
    EXPECT_DOUBLE_EQ(s.quantity, 5.0);
    EXPECT_DOUBLE_EQ(s.efficiency, 1.9);
    // Entry 12 of step 0, dye 0, is the set after the 12 wells, and it returns the set's quantity
    // of 5.
    EXPECT_DOUBLE_EQ(ana->GetQuantity(0, 0, 12), 5.0);

    std::vector<std::string> wells;
    for (const ExprWellRow& r : display().outExprWells)
        wells.push_back(r.wellName + " " + r.dyeName + " " + stringPrintf("%g", r.relDiffLog2));
    // Key 0: row, then column; the dyes of a well in their order.
    ASSERT_EQ(wells.size(), 3u);
    // ROX ΔC(t) -1 on well 3 (A4) gives 1. Well 5 (A6) gives -3 for FAM and -0 for ROX, so the
    // negation keeps a sign on zero.
    EXPECT_EQ(wells[0], "A4 ROX 1");
    EXPECT_EQ(std::multiset<std::string>(wells.begin() + 1, wells.end()),
              (std::multiset<std::string>{"A6 FAM -3", "A6 ROX -0"}));
    EXPECT_DOUBLE_EQ(display().outExprWells[0].quantity, 40.0);
    EXPECT_EQ(display().outExprWells[0].row, 0);
    EXPECT_EQ(display().outExprWells[0].column, 3);
    // The unit heading of the load.
    EXPECT_EQ(out().m_exprWellGrid->GetItemText(0, 4), "copies");
    EXPECT_EQ(out().m_exprSetGrid->GetItemText(0, 5), "copies");

    // Delta delta C(t): only the set has a value.
    display().exprMethod = 1;
    ana->UpdateCalculationTables();
    ASSERT_EQ(display().outExprSets.size(), 1u);
    EXPECT_DOUBLE_EQ(display().outExprSets[0].relDiffLog2, -0.5);
    EXPECT_TRUE(display().outExprWells.empty());
    // Outside the steps, the dyes or the entries: logged, -42 (not set).
    EXPECT_DOUBLE_EQ(ana->GetQuantity(7, 0, 0), -42.0);
    EXPECT_DOUBLE_EQ(ana->GetQuantity(-1, 0, 0), -42.0);
    EXPECT_DOUBLE_EQ(ana->GetQuantity(0, 2, 0), -42.0);
    EXPECT_DOUBLE_EQ(ana->GetQuantity(0, 0, 13), -42.0);
    EXPECT_DOUBLE_EQ(ana->GetQuantity(0, 0, -1), -42.0);
    EXPECT_DOUBLE_EQ(ana->GetQuantity(0, 1, 3), 40.0);
    EXPECT_EQ(ana->GetDyeName(1), "ROX");
    // Dye index 2 is past the two dyes and gives the empty name.
    EXPECT_EQ(ana->GetDyeName(2), "");
}

TEST_F(AnalysisTablesTest, TheRecomputationSortsByTheChosenKey) {
    makeRun(smallSpec());
    openAnalysis();
    display().analysisType = 1;
    Quantitation* q = ana->StepQuantitation(0);
    QuantDye* fam = q->getDye("FAM");
    clearDeltas(fam);
    clearDeltas(q->getDye("ROX"));
    for (int w = 0; w < 4; ++w) fam->setDeltaCt(w, ResultValue(true, double(w)));
    // FAM wells 0 to 3 get ΔC(t) 0 to 3, so their differences run from 0 down to -3.
    ana->UpdateCalculationTables();
    // "Rel. Dif" ascending: the largest delta first.
    ana->OnSortOutExprWells(0, 6);
    EXPECT_EQ(ExprWellRow::sortKey, 14);
    fam->setDeltaCt(4, ResultValue(true, 10.0));
    // The key is kept across the recomputation: well 4, with delta 10 and so a difference of -10,
    // now comes first, and A1, with a difference of 0, comes last.
    ana->UpdateCalculationTables();
    std::vector<std::string> names;
    for (const ExprWellRow& r : display().outExprWells) names.push_back(r.wellName);
    EXPECT_EQ(names, (std::vector<std::string>{"A5", "A4", "A3", "A2", "A1"}));
    EXPECT_EQ(column(out().m_exprWellGrid, 0), names);
}

// ---- the output pane

TEST_F(AnalysisTablesTest, AMissingOrUnreadablePreferenceIsWrittenBackTrue) {
    makeRun(smallSpec());
    openAnalysis();
    OptionMap& prefs = theSlotTable().preferences;
    for (const char* stored : {"", "maybe"}) {
        SCOPED_TRACE(stored);
        // An empty string stands for a missing preference; "maybe" is one that cannot be read as a
        // bool.
        if (*stored)
            prefs.setString(kPrefEffAsPercent, stored);
        else
            prefs.remove(kPrefEffAsPercent);
        // The box is unchecked first, so a checked box afterwards shows that the recomputation
        // read the preference again.
        out().m_effPercent->setChecked(false);
        // Opening the "Calculations" tab recomputes.
        ana->m_tab->setCurrentIndex(1);
        std::string text;
        ASSERT_TRUE(prefs.getString(kPrefEffAsPercent, text));
        EXPECT_EQ(text, "TRUE");
        EXPECT_TRUE(out().m_effPercent->isChecked());
        ana->m_tab->setCurrentIndex(0);
    }
}

TEST_F(AnalysisTablesTest, EfficiencyAsPercentChangesTheFourGridsWithoutRecomputing) {
    makeRun(smallSpec());
    openAnalysis();
    OptionMap& prefs = theSlotTable().preferences;
    prefs.setBool(kPrefEffAsPercent, true);
    GenoWellRow w = genoWell(0, "A1");
    w.effAsPercent = true;
    GenoSetRow s;
    s.efficiencyX = 2.0, s.effAsPercent = true;
    ExprWellRow ew;
    ew.efficiency = 1.5, ew.effAsPercent = true;
    ExprSetRow es;
    es.efficiency = 1.25, es.effAsPercent = true;
    ASSERT_TRUE(display().setOutWells({w}));
    ASSERT_TRUE(display().setOutGroups({s}));
    ASSERT_TRUE(display().setOutExprWells({ew}));
    ASSERT_TRUE(display().setOutExprSets({es}));
    // The set efficiency 1.25 is shown as a percent: (1.25 - 1) x 100 = 25.00%.
    EXPECT_EQ(out().m_exprSetGrid->GetItemText(1, 6), "25.00%");
    const int updates = ana->m_updateCount;
    // The click stores false and redraws all four grids from their stored rows with the flag off,
    // so each efficiency goes back to two decimals.
    out().m_effPercent->click();
    bool now = true;
    ASSERT_TRUE(prefs.getBool(kPrefEffAsPercent, now));
    EXPECT_FALSE(now);
    // The hand-made rows stay, with the flag off: nothing was recomputed.
    EXPECT_EQ(out().m_wellGrid->GetItemText(1, 6), "2.00");
    EXPECT_EQ(out().m_setGrid->GetItemText(1, 5), "2.00");
    EXPECT_EQ(out().m_exprWellGrid->GetItemText(1, 5), "1.50");
    EXPECT_EQ(out().m_exprSetGrid->GetItemText(1, 6), "1.25");
    EXPECT_EQ(ana->m_updateCount, updates);
    // Any other text turns it on.
    prefs.setString(kPrefEffAsPercent, "maybe");
    out().OnEffAsPercent();
    EXPECT_EQ(out().m_wellGrid->GetItemText(1, 6), "100.00%");
}

TEST_F(AnalysisTablesTest, APreferenceChangedElsewhereIsTakenUpAtTheNextPaint) {
    makeRun(smallSpec());
    openAnalysis();
    ana->show();
    ana->m_tab->setCurrentIndex(1);
    ASSERT_TRUE(out().isVisible());
    ASSERT_TRUE(out().m_effPercent->isChecked());
    // Another window turns the preference off.
    theSlotTable().preferences.setBool(kPrefEffAsPercent, false);
    // grab() paints the pane, and the paint reads the preference again, so a change made by
    // another window reaches the checkbox.
    out().grab();
    EXPECT_FALSE(out().m_effPercent->isChecked());
}

TEST_F(AnalysisTablesTest, PicturesOfTheCalculationsTab) {
    makeRun(smallSpec(), repsSet);
    openAnalysis();
    ana->show();
    ana->m_tab->setCurrentIndex(1);
    GenoWellRow a = genoWell(0, "A1", "Group 1"), b = genoWell(1, "A2", "Group 2");
    // A C(t) of 0.2 is at or below 0.5, so it shows as None in the picture.
    b.ctX = 0.2;
    b.effAsPercent = a.effAsPercent = true;
    ASSERT_TRUE(display().setOutWells({a, b}));
    GenoSetRow s;
    s.name = "Reps", s.groupLabel = "Group 1", s.description = "het", s.showCt = true, s.ctX = 23.5;
    s.avgCtX = 25.0, s.sdCtX = 0.8165;
    ASSERT_TRUE(display().setOutGroups({s}));
    // grabPng must return image data, which proves that the pane painted while shown.
    EXPECT_FALSE(kvui::testing::grabPng(&out(), "genotyping").empty());

    // Switching the type shows the two expression grids and hides the genotyping ones.
    display().setAnalysisType(1);
    ExprWellRow ew;
    ew.wellName = "A1", ew.dyeName = "FAM", ew.contents = "Sample", ew.description = "liver", ew.quantity = 12.0;
    ew.efficiency = 1.95, ew.relDiffLog2 = -1.0;
    ASSERT_TRUE(display().setOutExprWells({ew}));
    ExprSetRow es;
    es.name = "Reps", es.dyeName = "FAM", es.setType = "Replicate", es.relDiffLog2 = 1.0, es.quantity = 3.0;
    ASSERT_TRUE(display().setOutExprSets({es}));
    EXPECT_TRUE(out().m_exprWellGrid->isVisible());
    EXPECT_FALSE(out().m_wellGrid->isVisible());
    EXPECT_FALSE(kvui::testing::grabPng(&out(), "expression").empty());
}

// ---- the clipboard

TEST_F(AnalysisTablesTest, CalculationsTextOfEmptyTables) {
    makeRun(smallSpec());
    openAnalysis();
    ASSERT_TRUE(display().setOutWells({genoWell(0, "A1")}));
    // The second call replaces the one row with none, so the copy sees both lists empty.
    ASSERT_TRUE(display().setOutWells({}));
    out().m_copy->click();
    // The copy uses CR LF line ends and ends every heading cell with a tab. With both lists empty,
    // only empty lines follow the heading.
    EXPECT_EQ(kvui::clipboardText(),
              "Well/Name:\tGroup:\tDescription X:\tDescription Y:\tC(t) X:\tC(t) Y:\tEfficiency X:\tEfficiency Y:\t"
              "Average C(t) X:\tAverage C(t) Y:\tMin C(t) X:\tMin C(t) Y:\tMax C(t) X:\tMax C(t) Y:\tSD C(t) X:\t"
              "SD C(t) Y:\t\r\n\r\n\r\n");
    // End-point data changes every value heading to its end-point form.
    ana->m_update.dataKind = 1;
    ana->CopyCalculations();
    EXPECT_EQ(kvui::clipboardText(),
              "Well/Name:\tGroup:\tDescription X:\tDescription Y:\tEndpoint X:\tEndpoint Y:\tEfficiency X:\t"
              "Efficiency Y:\tAverage endpoint X:\tAverage endpoint Y:\tMin endpoint X:\tMin endpoint Y:\t"
              "Max endpoint X:\tMax endpoint Y:\tSD endpoint X:\tSD endpoint Y:\t\r\n\r\n\r\n");
    EXPECT_TRUE(messages().empty());
}

TEST_F(AnalysisTablesTest, GenotypingCalculationsRepeatTheSetDescription) {
    makeRun(smallSpec());
    openAnalysis();
    GenoSetRow s;
    s.name = "Reps", s.groupLabel = "G1", s.description = "het", s.showCt = true;
    s.ctX = 23.5, s.ctY = 30.0, s.efficiencyX = 2.0, s.efficiencyY = 0.0;
    s.avgCtX = 25.0, s.avgCtY = 1.0, s.minCtX = 24.0, s.maxCtX = 26.0, s.sdCtX = 0.8165;
    ASSERT_TRUE(display().setOutGroups({s}));
    GenoWellRow w = genoWell(0, "A1", "G1");
    w.descriptionX = "x", w.descriptionY = "y", w.ctY = 0.5;
    ASSERT_TRUE(display().setOutWells({w}));
    ana->CopyCalculations();
    const std::string heading =
        "Well/Name:\tGroup:\tDescription X:\tDescription Y:\tC(t) X:\tC(t) Y:\tEfficiency X:\tEfficiency Y:\t"
        "Average C(t) X:\tAverage C(t) Y:\tMin C(t) X:\tMin C(t) Y:\tMax C(t) X:\tMax C(t) Y:\tSD C(t) X:\t"
        "SD C(t) Y:\t\r\n\r\n";
    // A set row repeats its one description in both description columns, and unset statistics
    // print 0.00 while efficiency 0 prints N/A. A well row has only its first eight cells, with
    // ctY 0.5 shown as None.
    EXPECT_EQ(kvui::clipboardText(),
              heading +
                  "Reps\tG1\thet\thet\t23.50\t30.00\t2.00\tN/A\t25.00\t1.00\t24.00\t0.00\t26.00\t0.00\t0.82\t0.00\t\r\n"
                  "\r\n"
                  "A1\tG1\tx\ty\t20.00\tNone\t2.00\t2.00\t\r\n");
}

TEST_F(AnalysisTablesTest, ExpressionCalculationsPutTheTypeLastAndHeadQuantity) {
    makeRun(smallSpec());
    openAnalysis();
    display().setAnalysisType(1);
    // Even with the set grid's unit heading set to "copies", the copied heading says "Quantity:".
    out().m_exprSetGrid->SetItemText(0, 5, "copies");
    ExprSetRow s;
    s.name = "Reps", s.dyeName = "FAM", s.setType = "Replicate", s.contents = "Sample", s.description = "d";
    s.quantity = 5.0, s.efficiency = 2.0, s.relDiffLog2 = 1.0, s.avgRelDiffLog2 = 0.0, s.maxRelDiffLog2 = 2.0;
    s.minRelDiffLog2 = -1.0, s.sdRelDiffLog2 = 0.0;
    ASSERT_TRUE(display().setOutExprSets({s}));
    ExprWellRow w;
    w.wellName = "A1", w.dyeName = "ROX", w.contents = "Sample", w.description = "", w.quantity = 2.5;
    w.efficiency = 1.5, w.relDiffLog2 = -2.0;
    ASSERT_TRUE(display().setOutExprWells({w}));
    ana->CopyCalculations();
    // Each relative difference is copied as 2 raised to it: 1 gives 2, 0 gives 1, 2 gives 4, -1
    // gives 0.5 and -2 gives 0.25. Quantities use four significant digits, and the set type comes
    // last.
    EXPECT_EQ(kvui::clipboardText(),
              "Well/Set:\tDye:\tContent:\tDescription:\tQuantity:\tEfficiency:\tRelative Difference:\t"
              "Relative Difference Average:\tRelative Difference Max:\tRelative Difference Min:\t"
              "Relative Difference SD:\tWellset Type:\t\r\n\r\n"
              "Reps\tFAM\tSample\td\t5\t2.00\t2\t1\t4\t0.5\t1\tReplicate\t\r\n"
              "\r\n"
              "A1\tROX\tSample\t\t2.5\t1.50\t0.25\t\r\n");
}

TEST_F(AnalysisTablesTest, AnalysisListsCopyTheHeadingRowsWithLineFeeds) {
    makeRun(smallSpec());
    openAnalysis();
    GroupWellRow gw;
    gw.wellName = "B2", gw.groupLabel = "G", gw.descriptionX = "dx", gw.descriptionY = "dy";
    ASSERT_TRUE(display().setGroupWells({gw}));
    ana->CopyAnalysisList();
    // The lists use LF line ends, and every cell, the last one included, ends with a tab.
    EXPECT_EQ(kvui::clipboardText(), "Well\tGroup\tX Content\tY Content\t\nB2\tG\tdx\tdy\t\n");

    display().setAnalysisType(1);
    ExprSetBarRow sb;
    sb.setName = "Reps", sb.dyeName = "FAM", sb.log2Ratio = 1.0, sb.log2Sd = 0.0;
    ASSERT_TRUE(display().setExprSets({sb}));
    ExprWellBarRow wb;
    wb.wellName = "A1", wb.dyeName = "ROX", wb.description = "liver", wb.log2Ratio = -1.0;
    ASSERT_TRUE(display().setExprWells({wb}));
    ana->CopyAnalysisList();
    // The colour column is left out.
    EXPECT_EQ(kvui::clipboardText(),
              "Sets:\nName\tDye\tRel. Dif\tRel. Dif SD\t\nReps\tFAM\t2\t1\t\n"
              "\nWells:\nWell\tDye\tDescription\tRel. Dif\t\nA1\tROX\tliver\t0.5\t\n");
    // Another type: the empty text.
    display().analysisType = 2;
    // A type other than 0 or 1 copies the empty text.
    ana->CopyAnalysisList();
    EXPECT_EQ(kvui::clipboardText(), "");
}

namespace {

// An analysis window whose bar graph is as wide as the test says.
class WideBarsAnalysis : public CFrmAnalysis {
public:
    // The width reported as the bar graph's, set by each case below.
    int width = 0;
    int BarGraphWidth() override { return width; }
};

}  // namespace

TEST_F(AnalysisTablesTest, GraphPicturesAndTheBarGraphCutAt20000Pixels) {
    makeRun(smallSpec());
    open();
    auto wide = std::make_unique<WideBarsAnalysis>();
    WideBarsAnalysis* a = wide.get();
    ana = std::move(wide);
    a->m_core = core;
    a->m_pQuant = win.get();
    // The window is built by hand, not by the fixture, so the override is the one in use.
    ASSERT_TRUE(a->InitDialog());
    a->LoadRun();
    // The scatter at 600 x 600.
    ASSERT_TRUE(a->CopyDataGraph());
    EXPECT_EQ(fake.ui->image().width, 600);
    EXPECT_EQ(fake.ui->image().height, 600);
    // Expression makes the copy take the bar graph, using the height of the bars widget and the
    // overridden width.
    a->m_display.setAnalysisType(1);
    const int height = a->m_pBars->widget()->height();
    struct Case {
        int width, copied;
        size_t messages;
    };
    // 20000 pixels are copied whole. 20001 is cut to 20000 and shows one message, so the message
    // count grows only in the second case.
    for (const Case& c : {Case{20000, 20000, 0}, Case{20001, 20000, 1}}) {
        SCOPED_TRACE(c.width);
        a->width = c.width;
        ASSERT_TRUE(a->CopyDataGraph());
        EXPECT_EQ(fake.ui->image().width, c.copied);
        EXPECT_EQ(fake.ui->image().height, height);
        EXPECT_EQ(messages().size(), c.messages);
    }
    // The cut was reported exactly once across both copies.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              "The graph is larger than the clipboard can accomodate.  There will be some truncation.\n\n"
              "You can control which piece of the graph is copied by scrolling to the desired section\n"
              "before copying to the clipboard.");
    // Another type copies nothing.
    a->m_display.analysisType = 2;
    // With type 2 neither graph applies, so the copy returns false.
    EXPECT_FALSE(a->CopyDataGraph());
}
