// The quantitation window's result tables and the Calculations tab: the
// orders of the sort keys and the heading clicks, the field rules of the
// rows, the formats and headings of the grids, their widening, the
// clipboard text and "Efficiency as %".
#include "analysis/tests/support/RunBuilders.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GridWidths.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/results/tests/QuantWindowFixture.h"
#include "gui/shell/SlotTable.h"
#include "ui/Seams.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>

#include <algorithm>
#include <cmath>

using namespace quanttest;

namespace {

// Builds a row for a plate six wells wide, so well 7 lands at row 1, column 1 (shown as "B2"). The
// description is "s" plus the well number. Efficiency 1.9 and quantity 10 are both valid, and C(t)
// and its flag are as given.
QuantWellRow wellRow(int well, const char* dye, const char* content, double ct, bool ctValid = true) {
    QuantWellRow r;
    r.well = well;
    r.row = well / 6;
    r.column = well % 6;
    r.dye = dye;
    r.content = content;
    r.description = "s" + std::to_string(well);
    r.efficiency = 1.9;
    r.efficiencyValid = true;
    r.ct = ct;
    r.ctValid = ctValid;
    r.quantity = 10.0;
    r.quantityValid = true;
    return r;
}

// Reduces rows to their well numbers in order, so a sort result can be compared as a plain list of
// ints.
std::vector<int> wellsOf(const std::vector<QuantWellRow>& rows) {
    std::vector<int> out;
    for (const QuantWellRow& r : rows) out.push_back(r.well);
    return out;
}

// baseline + amplitude / (1 + exp(-(cycle - midpoint) / width)).
kvrunkit::Curve amplification(double midpoint) {
    kvrunkit::Curve c;
    c.baseline = 0.1;
    c.amplitude = 2.0;
    c.midpoint = midpoint;
    c.width = 1.6;
    return c;
}

// C(t) worked out by hand: the curve less its first read (its global
// minimum) reaches the threshold t at cycle y with
// b + A / (1 + exp(-(y - m) / w)) - c(1) = t, so
// y = m - w ln(A / (t + c(1) - b) - 1); C(t) counts reads from 0, y - 1.
// The engine interpolates between reads, within a tenth of this.
double handCt(double midpoint, double threshold) {
    const kvrunkit::Curve c = amplification(midpoint);
    return c.midpoint - c.width * std::log(c.amplitude / (threshold + c.at(1) - c.baseline) - 1.0) - 1.0;
}

// SetUp and TearDown both reset the sort keys because QuantWellRow::sortKey is static and would
// carry over between tests. Removing the efficiency preference makes every test start from the
// default, which leaves "Efficiency as %" checked.
class QuantTablesTest : public QuantWindowTest {
protected:
    void SetUp() override {
        QuantWindowTest::SetUp();
        ResetQuantSortKeys();
        theSlotTable().preferences.remove(kPrefEffAsPercent);
    }
    void TearDown() override {
        ResetQuantSortKeys();
        QuantWindowTest::TearDown();
    }
    // Dereferences the window's output pane, so it is only usable after open().
    DialogQuantOutput& pane() { return *win->m_outputPane; }
    // Reads column c from grid row 1 down; row 0 holds the headings.
    std::vector<std::string> column(GridCtrl* g, int c) {
        std::vector<std::string> out;
        for (int r = 1; r < g->GetRowCount(); ++r) out.push_back(g->GetItemText(r, c));
        return out;
    }
};

}  // namespace

// Checks the row comparison under several keys, then the key transitions of heading clicks.
TEST(QuantRowOrder, KeysOrderPresentValuesFirstAscendingAndLastDescendingAndNaNAsMissing) {
    ResetQuantSortKeys();
    // Well 1 has no C(t) by its flag. Well 3 has a valid flag but a NaN value, which must sort as
    // missing too.
    const std::vector<QuantWellRow> rows = {wellRow(0, "FAM", "Sample", 30.0), wellRow(1, "FAM", "Sample", 0.0, false),
                                            wellRow(2, "FAM", "Sample", 20.0), wellRow(3, "FAM", "Sample", std::nan(""))};
    struct Case {
        int key;
        std::vector<int> order;
    };
    // Key 12: C(t) ascending, no C(t) (and NaN) after; 13 descending, those first.
    for (const Case& c : {Case{12, {2, 0, 1, 3}}, Case{13, {1, 3, 0, 2}}, Case{1, {3, 2, 1, 0}}}) {
        // The comparison reads this static key, so setting it changes how std::stable_sort orders
        // the same rows.
        QuantWellRow::sortKey = c.key;
        std::vector<QuantWellRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end());
        EXPECT_EQ(wellsOf(sorted), c.order) << c.key;
    }
    // The key steps of the heading clicks.
    struct Step {
        int key, column, next;
    };
    // Each step gives the current key, the clicked column and the expected next key. Column 0
    // toggles 0 to 1 and sends any other key (3, 12) back to 0. Column 5 first selects 12, then
    // toggles between 12 and 13.
    for (const Step& s : {Step{0, 0, 1}, Step{3, 0, 0}, Step{12, 0, 0}, Step{0, 5, 12}, Step{12, 5, 13},
                          Step{13, 5, 12}, Step{0, 1, 4}})
        EXPECT_EQ(NextQuantWellKey(s.key, s.column), s.next) << s.key << " " << s.column;
    // In the set table, column 0 toggles 0 and 1 and column 9 goes from 20 to 21. Columns 10, 13,
    // 14 and 15 map to 18, 28, 26 and 30, so the key does not grow with the column.
    for (const Step& s : {Step{0, 0, 1}, Step{1, 0, 0}, Step{0, 9, 20}, Step{20, 9, 21}, Step{0, 10, 18},
                          Step{0, 13, 28}, Step{0, 14, 26}, Step{0, 15, 30}})
        EXPECT_EQ(NextQuantSetKey(s.key, s.column), s.next) << s.key << " " << s.column;
    // Leaves the static key at its default for whatever test runs next.
    ResetQuantSortKeys();
}

TEST_F(QuantTablesTest, ClicksOnHeadingsSortStablyAndBoldTheColumn) {
    makeRun(smallSpec());
    open();
    win->m_outputPane->m_showAll->click();
    GridCtrl* g = win->m_wellGrid;
    // Each well appears once per dye, so grid rows 1 and 2 hold the first well and row 3 the next
    // one.
    ASSERT_EQ(g->GetRowCount(), 1 + 24);  // 12 wells x 2 dyes
    // Four clicks on "Well": row descending, column, column descending, row.
    struct Case {
        const char* first;
        const char* second;
    };
    // Row 3 is checked because it holds the second well. The first click gives B6 then B5 (rows
    // descending). The next three give the column order, column order descending, and finally row
    // order again, which puts the key back at 0.
    for (const Case& c : {Case{"B6", "B5"}, Case{"A1", "B1"}, Case{"B6", "A6"}, Case{"A1", "A2"}}) {
        win->OnWellGridHeaderClick(0, 0);
        EXPECT_EQ(g->GetItemText(1, 0), c.first);
        EXPECT_EQ(g->GetItemText(3, 0), c.second) << c.first;
    }
    EXPECT_EQ(QuantWellRow::sortKey, 0);
    // "Dye" then "Content": by content, equal contents in dye order.
    setKind(plate(), "FAM", 0, DyeWell::Blank);
    setKind(plate(), "ROX", 1, DyeWell::Blank);
    run().rebuild();
    ASSERT_EQ(run().reanalyze(), 0);
    win->LoadRun();
    win->UpdateResultTables();
    // The second click sorts by content. Because the sort is stable, rows with equal contents keep
    // the dye order from the first click, and the key ends at 6.
    win->OnWellGridHeaderClick(0, 1);
    win->OnWellGridHeaderClick(0, 2);
    EXPECT_EQ(QuantWellRow::sortKey, 6);
    const std::vector<std::string> dyes = column(g, 1), contents = column(g, 2);
    EXPECT_EQ(contents[0], "Blank");
    EXPECT_EQ(contents[1], "Blank");
    EXPECT_EQ(dyes[0], "FAM");
    EXPECT_EQ(dyes[1], "ROX");
    EXPECT_TRUE(std::is_sorted(contents.begin(), contents.end()));
    // The first rows were checked one by one above. Each later pair with equal contents must still
    // be in dye order.
    for (size_t i = 3; i < dyes.size(); ++i) {
        if (contents[i] == contents[i - 1]) {
            EXPECT_LE(dyes[i - 1], dyes[i]) << i;
        }
    }
    // Viewed as a QTableWidget, the grid exposes the heading items' fonts. Only the heading of the
    // sort column is bold.
    const QTableWidget* table = g;
    EXPECT_TRUE(table->item(0, 2)->font().bold());
    EXPECT_FALSE(table->item(0, 1)->font().bold());
    // Clicks below the heading do nothing.
    win->OnWellGridHeaderClick(3, 4);
    EXPECT_EQ(QuantWellRow::sortKey, 6);
}

TEST_F(QuantTablesTest, RowsFollowTheirFieldRulesAndSelection) {
    kvrunkit::RunPlan plan(smallSpec());
    // Wells 0 and 1 are FAM standards of 1e3 and 1e4, and wells 2 and 3 form the replicate set
    // "rep".
    plan.standard("FAM", 0, 1e3).standard("FAM", 1, 1e4).replicates("rep", {2, 3});
    ASSERT_EQ(plan.build(run()), 0);
    open();
    win->m_outputPane->m_showAll->click();
    const std::vector<QuantWellRow>& rows = win->m_view.wellRows();
    ASSERT_EQ(rows.size(), 24u);
    const auto standard = std::find_if(rows.begin(), rows.end(), [](const QuantWellRow& r) {
        return r.well == 1 && r.dye == "FAM";
    });
    ASSERT_NE(standard, rows.end());
    EXPECT_EQ(standard->content, "Standard");
    EXPECT_DOUBLE_EQ(standard->quantity, 1e4);  // the plate's, always valid
    EXPECT_TRUE(standard->quantityValid);
    // On the six-wide plate, well 1 sits at row 0, column 1.
    EXPECT_EQ(standard->row, 0);
    EXPECT_EQ(standard->column, 1);
    ASSERT_EQ(win->m_view.setRows().size(), 2u);  // the set in both dyes
    EXPECT_EQ(win->m_view.setRows()[0].type, "Replicate");
    // "Show Selected Only" with nothing selected and no set marked: headings only.
    win->m_outputPane->m_showSelected->click();
    EXPECT_EQ(win->m_wellGrid->GetRowCount(), 1);
    EXPECT_EQ(win->m_setGrid->GetRowCount(), 1);
    // A selected well and a marked set.
    win->m_plate->Setselection(4, true);
    std::vector<QuantSetListEntry> list = win->m_view.setList();
    list[0].selected = true;
    win->m_view.SetSetList(list);
    win->UpdateResultTables();
    EXPECT_EQ(wellsOf(win->m_view.wellRows()), std::vector<int>({4, 4}));
    EXPECT_EQ(win->m_view.setRows().size(), 2u);
}

TEST_F(QuantTablesTest, SetStatisticsOfCtCountFromCycleOneAndTheirSpreadAsItIs) {
    // One replicate set, wells 6, 7 and 8: in FAM at midpoints 20, 22 and
    // 27, in ROX all at 26. No smoothing, a manual threshold per dye.
    const double famMids[3] = {20.0, 22.0, 27.0};
    // Dye index 0 is FAM. Only FAM wells 6 to 8 get their own midpoints; every other curve uses
    // 26.
    makeRun(smallSpec([&](int32_t w, size_t d) {
                return amplification(d == 0 && w >= 6 && w <= 8 ? famMids[w - 6] : 26.0);
            }),
            [](CRun& r) { addWellSet(r.getConfig().plate(), "rep", 3, {6, 7, 8}); });
    Quantitation* q = quant();
    ASSERT_NE(q, nullptr);
    // Turning off smoothing and fixing a manual threshold per dye makes the engine's C(t)
    // comparable with handCt at the same threshold.
    q->getPrefs().setSmoothing(0.0f);
    for (auto [dye, t] : {std::pair<const char*, float>{"FAM", 0.8f}, {"ROX", 0.5f}}) {
        q->getDye(dye)->setThresholdMode(QuantDye::kThresholdManual);
        q->getDye(dye)->setThreshold(t);
    }
    open();
    win->m_outputPane->m_showAll->click();
    for (const char* dye : {"FAM", "ROX"}) {
        const QuantDye* rec = q->getDye(dye);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->getWellSetCount(), 1);
        ASSERT_TRUE(rec->getCtStats(0).valid) << dye << ": the set's wells have C(t)";
    }

    // By hand, from read 0: FAM x, x + 2, x + 7 with x = handCt(20, 0.8):
    // mean x + 3, population deviation sqrt((9 + 1 + 16) / 3) = 2.944 (a
    // shift of whole reads moves every read alike, so the spread holds to
    // a thousandth); ROX all alike, deviation 0. The table counts
    // cycles from 1: average, minimum and maximum + 1, the deviation as is.
    const double x = handCt(20.0, 0.8), rox = handCt(26.0, 0.5);
    // All curves share one shape, so moving the midpoint by 2 or 7 moves C(t) by the same amount.
    EXPECT_NEAR(handCt(22.0, 0.8) - x, 2.0, 1e-3);
    EXPECT_NEAR(handCt(27.0, 0.8) - x, 7.0, 1e-3);
    struct Case {
        const char* dye;
        double avg, max, min, sd, sdTolerance;
    };
    // The FAM values are x, x + 2 and x + 7, with mean x + 3. Their deviations are -3, -1 and +4,
    // whose squares sum to 26, so the SD is sqrt(26 / 3) ≈ 2.944. Each shown C(t) adds 1 for
    // counting from cycle 1.
    const Case cases[] = {{"FAM", x + 3.0 + 1.0, x + 7.0 + 1.0, x + 1.0, std::sqrt(26.0 / 3.0), 1e-3},
                          {"ROX", rox + 1.0, rox + 1.0, rox + 1.0, 0.0, 1e-6}};
    const std::vector<QuantSetRow>& rows = win->m_view.setRows();
    ASSERT_EQ(rows.size(), 2u);
    GridCtrl* g = win->m_setGrid;
    // The grid has the heading row plus one row per dye.
    ASSERT_EQ(g->GetRowCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dye);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const QuantSetRow& r) { return r.dye == c.dye; });
        ASSERT_NE(row, rows.end());
        EXPECT_TRUE(row->ctStatsValid);
        EXPECT_NEAR(row->ctAvg, c.avg, 0.1);
        EXPECT_NEAR(row->ctMax, c.max, 0.1);
        EXPECT_NEAR(row->ctMin, c.min, 0.1);
        EXPECT_NEAR(row->ctSD, c.sd, c.sdTolerance);
        // The grid: "Avg C(t)", "Max C(t)", "Min C(t)", "C(t) SD", "%2.2f".
        const int gridRow = g->GetItemText(1, 1) == c.dye ? 1 : 2;
        ASSERT_EQ(g->GetItemText(gridRow, 1), c.dye);
        // Columns 8 to 11 hold the average, maximum, minimum and SD of C(t).
        const double shown[4] = {std::stod(g->GetItemText(gridRow, 8)), std::stod(g->GetItemText(gridRow, 9)),
                                 std::stod(g->GetItemText(gridRow, 10)), std::stod(g->GetItemText(gridRow, 11))};
        EXPECT_NEAR(shown[0], c.avg, 0.1);
        EXPECT_NEAR(shown[1], c.max, 0.1);
        EXPECT_NEAR(shown[2], c.min, 0.1);
        EXPECT_NEAR(shown[3], c.sd, c.sdTolerance + 0.005);  // and the rounding to two places
    }
}

TEST_F(QuantTablesTest, EmptyAndPassiveReferencePlatesGiveHeadingsOnlyAndUnitsNameTheHeadings) {
    makeRun(smallSpec(), [](CRun& r) {
        r.getConfig().plate().setStandardUnits("");
        for (int w = 0; w < 12; ++w) {
            // Every FAM well is empty or a passive reference, and every ROX well a passive
            // reference, so no well yields a result row.
            setKind(r.getConfig().plate(), "FAM", w, w % 2 ? DyeWell::Empty : DyeWell::PassiveRef);
            setKind(r.getConfig().plate(), "ROX", w, DyeWell::PassiveRef);
        }
    });
    open();
    win->m_outputPane->m_showAll->click();
    EXPECT_EQ(win->m_wellGrid->GetRowCount(), 1);
    EXPECT_EQ(win->m_setGrid->GetRowCount(), 1);
    // With blank standard units, the quantity headings use the word "Quantity". In the clipboard
    // test, units of "copies" take its place.
    EXPECT_EQ(win->m_wellGrid->GetItemText(0, 6), "Quantity");
    EXPECT_EQ(win->m_setGrid->GetItemText(0, 7), "Quantity");
    EXPECT_EQ(win->m_setGrid->GetItemText(0, 12), "Avg Quantity");
    EXPECT_EQ(win->m_setGrid->GetItemText(0, 14), "Min Quantity");
    EXPECT_EQ(win->m_setGrid->GetItemText(0, 15), "Quantity SD");
}

TEST_F(QuantTablesTest, CellsShowEfficiencyCyclesAndQuantitiesInTheirFormats) {
    makeRun(smallSpec());
    open();
    struct Case {
        double efficiency;
        bool percent;
        double quantity;
        bool quantityValid;
        double ct;
        bool ctValid;
        const char* effText;
        const char* qText;
        const char* ctText;
    };
    // Percent efficiency is (e - 1) x 100 with two places, so 1.95 gives "95.00%" and 2.0 gives
    // "100.00%". The quantity texts keep four significant digits: 1234.4 becomes "1234" and
    // 12345.6 becomes "1.235e+04". An invalid C(t) or quantity shows "N/A" whatever its value.
    const Case cases[] = {{1.95, true, 0.00012, true, 21.456, true, "95.00%", "0.00012", "21.46"},
                          {1.95, false, 1234.4, true, 999999.0, false, "1.95", "1234", "N/A"},
                          {2.0, true, 12345.6, true, 5.0, true, "100.00%", "1.235e+04", "5.00"},
                          {1.5, false, -1.0, false, 5.0, true, "1.50", "N/A", "5.00"}};
    std::vector<QuantWellRow> rows;
    for (const Case& c : cases) {
        QuantWellRow r = wellRow(int(rows.size()), "FAM", "Sample", c.ct, c.ctValid);
        r.efficiency = c.efficiency;
        r.efficiencyAsPercent = c.percent;
        r.quantity = c.quantity;
        r.quantityValid = c.quantityValid;
        rows.push_back(r);
    }
    // Pushes the rows straight into the view, bypassing the analysis.
    ASSERT_TRUE(win->m_view.SetWellRows(rows));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int row = int(i) + 1;
        EXPECT_EQ(win->m_wellGrid->GetItemText(row, 4), cases[i].effText) << i;
        EXPECT_EQ(win->m_wellGrid->GetItemText(row, 5), cases[i].ctText) << i;
        EXPECT_EQ(win->m_wellGrid->GetItemText(row, 6), cases[i].qText) << i;
    }
    EXPECT_EQ(win->m_wellGrid->GetItemText(1, 0), "A1");
    // Index 13 lies past the plate's 12 wells and names a set.
    EXPECT_EQ(win->GetWellName(13), "Set 1");
    EXPECT_TRUE(win->m_wellGrid->GetItemFormat(1, 5).testFlag(Qt::AlignRight));
}

TEST(QuantTableWidths, TheTablesFillTheirWidthOverTheirFittedColumns) {
    // Each case gives the fitted widths, the client width, how many leading columns take the
    // scaling, and the expected widths.
    struct Case {
        std::vector<int> widths;
        int client;
        int firstN;
        std::vector<int> expected;
    };
    const std::vector<int> sets = {150, 100, 100, 150, 150, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
    // Sets: 1000 / 950 over the first eight; 150 -> 157.9 -> 158 and 100 ->
    // 105.3 -> 105, adding to 999 there, with no spread (N < 16).
    std::vector<int> wideSets = {158, 105, 105, 158, 158, 105, 105, 105};
    wideSets.resize(16, 105);
    // Wells: 700 / 710; 60 -> 59.15 -> 59, 100 -> 98.59 -> 99, 150 -> 147.9
    // -> 148: 59 + 99 x 5 + 148 = 702, two pixels off the first two columns.
    const Case cases[] = {{sets, 1000, 8, wideSets},
                          {{60, 100, 100, 150, 100, 100, 100}, 700, 7, {58, 98, 99, 148, 99, 99, 99}}};
    for (const Case& c : cases) EXPECT_EQ(widenedWidths(c.widths, c.client, c.firstN), c.expected) << c.client;
}

TEST_F(QuantTablesTest, TheClipboardTextFollowsTheGridsByteForByte) {
    makeRun(smallSpec());
    open();
    // Empty tables: the heading line and three line ends (the plate's units
    // are "copies").
    const std::string heading =
        "Well / Set\tDye\tContent\tDescription\tEfficiency\tC(t)\tcopies\tAvg C(t)\tMax C(t)\tMin C(t)\tC(t) SD\t"
        "Avg copies\tMax copies\tMin copies\tcopies SD\tWellset Type\t";
    // With both tables empty, the text is the heading line, a blank line, no set rows, another
    // blank line and no well rows.
    ASSERT_TRUE(win->m_view.SetWellRows({}));
    pane().OnCopyToClipboard();
    EXPECT_EQ(kvui::clipboardText(), heading + "\r\n\r\n\r\n");

    // One set without a quantity, two wells (one without anything).
    QuantSetRow set;
    set.setName = "rep";
    set.dye = "FAM";
    set.type = "Replicate";
    set.content = "Sample";
    set.description = "d";
    set.efficiency = 1.9;
    set.efficiencyValid = true;
    set.efficiencyAsPercent = false;
    set.ct = 20.5;
    set.quantityValid = false;
    set.ctAvg = 20.25;
    set.ctMax = 21.0;
    set.ctMin = 19.5;
    set.ctSD = 0.75;
    set.ctStatsValid = true;
    set.quantityStatsValid = false;
    QuantWellRow a = wellRow(0, "FAM", "Sample", 20.0);
    a.efficiencyAsPercent = false;
    a.quantity = 0.5;
    QuantWellRow b = wellRow(7, "ROX", "Blank", 999999.0, false);
    b.efficiencyValid = false;
    b.quantityValid = false;
    ASSERT_TRUE(win->m_view.SetSetRows({set}));
    ASSERT_TRUE(win->m_view.SetWellRows({a, b}));
    pane().OnCopyToClipboard();
    // The set row's quantity fields are empty because quantityValid is false. Well b shows "N/A"
    // for its invalid efficiency and C(t), but leaves its invalid quantity empty, unlike the
    // grid's "N/A".
    const std::string expected = heading + "\r\n\r\n" +
                                 "rep\tFAM\tSample\td\t1.90\t20.50\t\t20.25\t21.00\t19.50\t0.75\t\t\t\t\tReplicate\r\n" +
                                 "\r\n" +
                                 "A1\tFAM\tSample\ts0\t1.90\t20.00\t0.5\t\r\n" +
                                 "B2\tROX\tBlank\ts7\tN/A\tN/A\t\t\r\n";
    EXPECT_EQ(kvui::clipboardText(), expected);
}

TEST_F(QuantTablesTest, EfficiencyAsPercentTwiceComesBackWithoutARebuildAndAPreferenceShowsAtThePaint) {
    makeRun(smallSpec());
    open();
    win->m_outputPane->m_showAll->click();
    EXPECT_TRUE(pane().m_efficiencyPercent->isChecked());
    // Sorting by C(t) gives an order other than the default, so any re-sort by the toggle would
    // show.
    win->OnWellGridHeaderClick(0, 5);  // by C(t)
    const std::vector<QuantWellRow> first = win->m_view.wellRows();
    const std::string cell = win->m_wellGrid->GetItemText(1, 4);
    std::vector<std::string> pushes;
    win->m_view.onPush = [&](const std::string& element, int) { pushes.push_back(element); };
    // The first click unchecks the box and stores false under the preference.
    pane().m_efficiencyPercent->click();
    bool stored = true;
    ASSERT_TRUE(theSlotTable().preferences.getBool(kPrefEffAsPercent, stored));
    EXPECT_FALSE(stored);
    EXPECT_EQ(wellsOf(win->m_view.wellRows()), wellsOf(first));
    // A second click must give back rows and cell text equal to those before the first click.
    pane().m_efficiencyPercent->click();
    EXPECT_EQ(win->m_view.wellRows(), first);
    EXPECT_EQ(win->m_wellGrid->GetItemText(1, 4), cell);
    // Only the flips: no rebuild wrote the units or re-sorted.
    EXPECT_EQ(pushes, std::vector<std::string>({"wellRows", "wellRows"}));
    win->m_view.onPush = nullptr;
    // Changed elsewhere: the next paint rebuilds.
    win->show();
    win->m_tab->setCurrentIndex(1);
    theSlotTable().preferences.setBool(kPrefEffAsPercent, false);
    pane().grab();
    EXPECT_FALSE(pane().m_efficiencyPercent->isChecked());
    EXPECT_FALSE(win->m_view.wellRows()[0].efficiencyAsPercent);
}

TEST_F(QuantTablesTest, PictureOfTheCalculationsTab) {
    kvrunkit::SyntheticRunSpec setup = smallSpec();
    setup.rows = 8;
    setup.columns = 12;
    kvrunkit::RunPlan plan(setup);
    // An 8 x 12 plate with three FAM standards and the replicate set "rep" on wells 3 and 4.
    plan.standard("FAM", 0, 1e2).standard("FAM", 1, 1e3).standard("FAM", 2, 1e4).replicates("rep", {3, 4});
    ASSERT_EQ(plan.build(run()), 0);
    open();
    win->SetSubtractBaseline(true);
    for (int d = 0; d < 2; ++d) {
        win->m_dyeOpts[size_t(d)].thresholdMode = 1;
        win->m_dyeOpts[size_t(d)].threshold = 0.5f;
    }
    win->Recalculate();
    win->show();
    win->m_tab->setCurrentIndex(1);
    win->m_outputPane->m_showAll->click();
    // 96 wells times two dyes.
    EXPECT_EQ(win->m_wellGrid->GetRowCount(), 1 + 192);
    EXPECT_NE(win->m_wellGrid->GetItemText(1, 5), "N/A");
    EXPECT_FALSE(kvui::testing::grabPng(win.get()).empty());
}

TEST_F(QuantTablesTest, ACopyWithoutAWindowSaysSoAndLeavesTheClipboard) {
    kvui::setClipboardText("before");
    // A pane that belongs to no window refuses to copy. The clipboard keeps "before" and exactly
    // one message is raised.
    DialogQuantOutput lone;
    lone.OnCopyToClipboard();
    EXPECT_EQ(kvui::clipboardText(), "before");
    std::vector<std::string> messages;
    for (const kvui::Question& q : fake.ui->questions())
        if (q.kind == kvui::QuestionKind::Message) messages.push_back(q.text);
    EXPECT_EQ(messages, std::vector<std::string>({"Error copying the data to the clipboard."}));
}
