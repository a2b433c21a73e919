// The analysis window's result tables on the "Calculations" tab: the rows
// of its four grids from the quantitation window's results, their order by
// a click on a heading, and the clipboard copies of the tables, the lists
// and the graphs.
#include "gui/results/CFrmAnalysis.h"

#include "analysis/AnalSet.h"
#include "analysis/AnalysisGroup.h"
#include "analysis/Quantitation.h"
#include "communication/utilities/Logger.h"
#include "core/StringUtils.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/WindowPictures.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "gui/results/WellSetIndex.h"

#include <QCheckBox>
#include <QRadioButton>

#include <algorithm>

// Shared by every analysis window, like the row types' sort keys.
int CFrmAnalysis::m_groupWellSortKey = 0;

void ResetAnalysisSortKeys() {
    // Puts every result-table sort key back to 0.
    GenoWellRow::sortKey = 0;
    GenoSetRow::sortKey = 0;
    ExprWellRow::sortKey = 0;
    ExprSetRow::sortKey = 0;
    CFrmAnalysis::m_groupWellSortKey = 0;
}

namespace {

// The widest bar-graph picture the clipboard takes.
constexpr int kMaxGraphWidth = 20000;

bool inRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

// The processed fluorescence at the last read of a well (data column of
// the dye) and the statistics of a set's wells there.
double lastRead(const Quantitation* q, int column, int well) {
    // The block is indexed by data column, well and read, so the last read is extent(2) - 1;
    // anything outside, or no reads at all, gives 0.0.
    const MultiArray<double>& b = q->getDataBlock();
    if (column < 0 || uint32_t(column) >= b.extent(0) || well < 0 || uint32_t(well) >= b.extent(1) ||
        b.extent(2) == 0)
        return 0.0;
    return b.at(uint32_t(column), uint32_t(well), b.extent(2) - 1);
}

SetStats lastReadStats(const Quantitation* q, int column, int set) {
    // Same as lastRead for set statistics, with default SetStats outside the block.
    const MultiArray<SetStats>& b = q->getDataBlock2();
    if (column < 0 || uint32_t(column) >= b.extent(0) || set < 0 || uint32_t(set) >= b.extent(1) ||
        b.extent(2) == 0)
        return SetStats();
    return b.at(uint32_t(column), uint32_t(set), b.extent(2) - 1);
}

// The value of a result list, or not valid outside it.
template <class F>
ResultValue resultOf(const QuantDye* rec, bool inside, F get) {
    // get runs only for a record with the entry inside; otherwise a default ResultValue is
    // returned.
    return rec && inside ? get(rec) : ResultValue();
}

// The sorted column's heading bold and the others in the regular weight
// (the grid reads a weight of 0 as its thinnest).
void boldHeading(GridCtrl* g, int column) {
    if (!g) return;
    // Row 0 gets weight 1000 in the sorted column and 400 in all others.
    for (int c = 0; c < g->GetColumnCount(); ++c) g->SetItemFont(0, c, 0, c == column ? 1000 : 400, false);
    g->viewport()->update();
}

}  // namespace

// ---- reading the quantitation window

double CFrmAnalysis::GetQuantity(int step, int dye, int entry) const {
    const Quantitation* q = StepQuantitation(step);
    // -42.0 marks a missing result; only entries outside the record are logged.
    if (!q || !m_pQuant || !inRange(dye, m_pQuant->GetDyeNames().size())) return -42.0;
    const QuantDye* rec = q->getDye(m_pQuant->GetDyeNames()[size_t(dye)]);
    // Past the wells, entry W + g is set g of the set list, whose records
    // the quantitation keeps under the set's name.
    const int W = rec ? rec->getWellCount() : 0, g = entry - W;
    // Example: with 96 wells, entry 98 is set 2 of the list, looked up by its name in the
    // quantitation.
    const int k = rec && inRange(g, m_display.sets.size()) ? q->findWellSetIndex(m_display.sets[size_t(g)].name) : -1;
    if (!rec || entry < 0 || (entry >= W && (k < 0 || k >= rec->getWellSetCount()))) {
        LogDiagF("CFrmAnalysis::GetQuantity: dye %d, entry %d outside the results", dye, entry);
        return -42.0;
    }
    return entry < W ? rec->getQuantity(entry).value : rec->getQuantityForSet(k).value;
}

std::string CFrmAnalysis::GetDyeName(int dye) const {
    if (!m_pQuant || !inRange(dye, m_pQuant->GetDyeNames().size())) return std::string();
    return m_pQuant->GetDyeNames()[size_t(dye)];
}

// ---- the rows

void CFrmAnalysis::UpdateCalculationTables() {
    // 1.
    const bool selectedOnly = m_pOutput && m_pOutput->m_showSelected->isChecked();
    // The efficiency check box follows CFrmQuant's setting.
    const bool asPercent = CFrmQuant::EfficiencyAsPercent();
    if (m_pOutput) m_pOutput->m_effPercent->setChecked(asPercent);
    // Data kind 0 shows C(t), any other the endpoint.
    const bool showCt = m_update.dataKind == 0;

    // 2.
    if (!m_pQuant || !m_pQuant->HasResults()) return;
    Quantitation* q = StepQuantitation(m_update.step);
    if (!q) return;
    const int step = m_update.step;
    const std::vector<std::string>& dyes = m_pQuant->GetDyeNames();
    std::vector<const QuantDye*> records;
    for (const std::string& name : dyes) records.push_back(q->getDye(name));
    // A negative well count is treated as none.
    const int W = std::max(m_wellCount, 0);
    // A set of the list reaches the quantitation window's record of it and
    // the quantitation's results by its name.
    auto wellSet = [this](int g) -> const QuantWellSet* {
        const int s = inRange(g, m_display.sets.size()) ? m_pQuant->FindWellSet(m_display.sets[size_t(g)].name) : -1;
        return s < 0 ? nullptr : &m_pQuant->m_wellSets[size_t(s)];
    };
    // engine[g] turns list index g into the quantitation's set index, matched by name.
    const WellSetIndex engine(WellSetNames(m_display.sets), q->getWellSetNames());
    auto wellPasses = [&](int w) {
        // With "show selected" on, wells must be selected on the plate and sets in the set list.
        return !selectedOnly || (inRange(w, m_display.plateColors.size()) && m_display.plateColors[size_t(w)].selected);
    };
    auto setPasses = [&](int g) { return !selectedOnly || m_display.sets[size_t(g)].selected; };
    auto record = [&](int d) { return inRange(d, records.size()) ? records[size_t(d)] : nullptr; };

    if (m_display.analysisType == 0) {
        // 3.1.
        if (m_pOutWellGrid && m_pOutWellGrid->GetColumnCount() >= 8) {
            // Headings switch between C(t) and endpoint only when the grid has enough columns.
            m_pOutWellGrid->SetItemText(0, 4, showCt ? "C(t) X" : "Endpt X");
            m_pOutWellGrid->SetItemText(0, 5, showCt ? "C(t) Y" : "Endpt Y");
        }
        if (m_pOutGroupGrid && m_pOutGroupGrid->GetColumnCount() >= 15) {
            static const char* const ct[12] = {"C(t) X",     "C(t) Y",     "Avg C(t) X", "Avg C(t) Y",
                                               "Min C(t) X", "Min C(t) Y", "Max C(t) X", "Max C(t) Y",
                                               "SD C(t) X",  "SD C(t) Y"};
            static const char* const ep[12] = {"Endpt X",     "Endpt Y",     "Avg Endpt X", "Avg Endpt Y",
                                               "Min Endpt X", "Min Endpt Y", "Max Endpt X", "Max Endpt Y",
                                               "SD Endpt X",  "SD Endpt Y"};
            // The group grid columns that receive the ten headings, in order.
            static const int columns[10] = {3, 4, 7, 8, 9, 10, 11, 12, 13, 14};
            for (int i = 0; i < 10; ++i) m_pOutGroupGrid->SetItemText(0, columns[i], showCt ? ct[i] : ep[i]);
        }
        const int dx = m_update.dyeX, dy = m_update.dyeY;
        const QuantDye* rx = record(dx);
        const QuantDye* ry = record(dy);
        // Dyes are matched to the quantitation's data columns by name; -1 when the dye is unknown.
        const int colX = inRange(dx, dyes.size()) ? q->findDyeIndex(dyes[size_t(dx)]) : -1;
        const int colY = inRange(dy, dyes.size()) ? q->findDyeIndex(dyes[size_t(dy)]) : -1;
        // The labels of the groups of the current list whose ellipses
        // enclose the scatter point.
        auto enclosingGroups = [this](int point) {
            std::vector<std::string> labels;
            if (!m_pScatter) return labels;
            const std::string key = stringPrintf("%d", point);
            const int32_t n = m_pScatter->GetPlotPointNumEnclosures(key);
            for (int32_t j = 0; j < n; ++j)
                if (const AnalysisGroup* g = FindGroup(m_pScatter->GetPlotPointEnclosure(key, j)))
                    labels.push_back(g->getName());
            return labels;
        };

        // 3.2.
        std::vector<GenoWellRow> wells;
        for (int w = 0; w < W; ++w) {
            if (!wellPasses(w)) continue;
            for (const std::string& label : enclosingGroups(w)) {
                GenoWellRow r;
                r.wellIndex = w;
                const std::string name = m_pQuant->GetWellName(w);
                // The first character of the well name is the row and the rest the column, e.g.
                // "B12" gives "B" and "12".
                r.wellRowText = name.substr(0, 1);
                r.wellColumnText = name.size() > 1 ? name.substr(1) : std::string();
                r.groupLabel = label;
                r.descriptionX = m_pQuant->GetWellDescription(dx, w);
                r.descriptionY = m_pQuant->GetWellDescription(dy, w);
                // C(t) values are shown one above the stored value, e.g. 23.4 is shown as 24.4.
                r.ctX = double(m_pQuant->GetStepCt(step, dx, w)) + 1.0;
                r.ctY = double(m_pQuant->GetStepCt(step, dy, w)) + 1.0;
                r.endpointX = lastRead(q, colX, w);
                r.endpointY = lastRead(q, colY, w);
                // Efficiency is valid only for wells inside the dye's record.
                auto eff = [w](const QuantDye* rec) {
                    return resultOf(rec, rec && w < rec->getWellCount(),
                                    [w](const QuantDye* d) { return d->getEfficiency(w); }).value;
                };
                r.efficiencyX = eff(rx);
                r.efficiencyY = eff(ry);
                r.effAsPercent = asPercent;
                r.showCt = showCt;
                wells.push_back(r);
            }
        }

        // 3.3.
        std::vector<GenoSetRow> sets;
        for (int g = 0; g < int(m_display.sets.size()); ++g) {
            const QuantWellSet* set = wellSet(g);
            if (!setPasses(g) || !set) continue;
            const int k = engine[g];
            // Set points are keyed past the wells in the scatter, as m_wellCount + g.
            for (const std::string& label : enclosingGroups(W + g)) {
                GenoSetRow r;
                r.name = set->name;
                r.description = set->description;
                r.groupLabel = label;
                auto inside = [k](const QuantDye* rec) { return rec && k >= 0 && k < rec->getWellSetCount(); };
                auto ct = [&](const QuantDye* rec) {
                    return resultOf(rec, inside(rec), [k](const QuantDye* d) { return d->getCtForSet(k); }).value;
                };
                auto eff = [&](const QuantDye* rec) {
                    return resultOf(rec, inside(rec), [k](const QuantDye* d) { return d->getEfficiencyForSet(k); })
                        .value;
                };
                auto stats = [&](const QuantDye* rec) { return inside(rec) ? rec->getCtStats(k) : SetStats(); };
                // Every C(t) value of a set is shifted by 1 like the wells', but SD is not, since
                // a shift leaves spread unchanged.
                r.ctX = ct(rx) + 1.0;
                r.ctY = ct(ry) + 1.0;
                r.efficiencyX = eff(rx);
                r.efficiencyY = eff(ry);
                const SetStats sx = stats(rx), sy = stats(ry);
                r.avgCtX = sx.mean + 1.0;
                r.avgCtY = sy.mean + 1.0;
                r.minCtX = sx.minimum + 1.0;
                r.minCtY = sy.minimum + 1.0;
                r.maxCtX = sx.maximum + 1.0;
                r.maxCtY = sy.maximum + 1.0;
                r.sdCtX = sx.sd;
                r.sdCtY = sy.sd;
                const SetStats fx = lastReadStats(q, colX, k), fy = lastReadStats(q, colY, k);
                // A set's endpoint is the mean of its wells' last reads.
                r.endpointX = r.avgEndpointX = fx.mean;
                r.endpointY = r.avgEndpointY = fy.mean;
                r.minEndpointX = fx.minimum;
                r.minEndpointY = fy.minimum;
                r.maxEndpointX = fx.maximum;
                r.maxEndpointY = fy.maximum;
                r.sdEndpointX = fx.sd;
                r.sdEndpointY = fy.sd;
                r.effAsPercent = asPercent;
                r.showCt = showCt;
                sets.push_back(r);
            }
        }

        // 3.4.
        std::sort(wells.begin(), wells.end());
        std::sort(sets.begin(), sets.end());
        m_display.setOutGroups(sets);
        m_display.setOutWells(wells);
        return;
    }

    // 4. Expression (any type but Genotyping).
    const bool delta = m_display.exprMethod == 0;
    std::vector<ExprSetRow> sets;
    for (int g = 0; g < int(m_display.sets.size()); ++g) {
        if (!setPasses(g)) continue;
        const SetListRow& s = m_display.sets[size_t(g)];
        const QuantWellSet* set = wellSet(g);
        const int k = engine[g];
        for (int d = 0; d < int(dyes.size()); ++d) {
            const QuantDye* rec = record(d);
            // Rows exist only for dyes whose record holds the set and whose result is valid.
            if (!rec || k < 0 || k >= rec->getWellSetCount()) continue;
            const ResultValue v = delta ? rec->getDeltaCtForSet(k) : rec->getDeltaDeltaCtForSet(k);
            if (!v.valid) continue;
            const SetStats st = delta ? rec->getDeltaCtStats(k) : rec->getDeltaDeltaCtStats(k);
            ExprSetRow r;
            r.name = s.name;
            r.dyeName = dyes[size_t(d)];
            r.setType = s.type;
            r.description = s.description;
            // Contents kind 0 when the set is unknown or has no entry for the dye.
            const int kind = set && inRange(d, set->contentsByDye.size()) ? set->contentsByDye[size_t(d)] : 0;
            r.contents = QuantContentsName(kind);
            r.quantity = GetQuantity(step, d, W + g);
            r.efficiency = rec->getEfficiencyForSet(k).value;
            r.effAsPercent = asPercent;
            // The relative difference is the negated result, so minimum and maximum swap. Example:
            // stats from -2 to 3 give a minimum of -3 and a maximum of 2.
            r.relDiffLog2 = -v.value;
            r.avgRelDiffLog2 = -st.mean;
            r.minRelDiffLog2 = -st.maximum;
            r.maxRelDiffLog2 = -st.minimum;
            r.sdRelDiffLog2 = st.sd;
            sets.push_back(r);
        }
    }
    std::vector<ExprWellRow> wells;
    for (int w = 0; w < W; ++w) {
        if (!wellPasses(w)) continue;
        for (int d = 0; d < int(dyes.size()); ++d) {
            const QuantDye* rec = record(d);
            if (!rec || w >= rec->getWellCount()) continue;
            const ResultValue v = delta ? rec->getDeltaCt(w) : rec->getDeltaDeltaCt(w);
            if (!v.valid) continue;
            ExprWellRow r;
            r.wellIndex = w;
            r.wellName = m_pQuant->GetWellName(w);
            m_pQuant->GetWellRowCol(w, r.row, r.column);
            r.description = m_pQuant->GetWellDescription(d, w);
            r.dyeName = dyes[size_t(d)];
            r.contents = QuantContentsName(m_pQuant->GetWellContents(d, w));
            r.quantity = GetQuantity(step, d, w);
            r.efficiency = rec->getEfficiency(w).value;
            r.effAsPercent = asPercent;
            r.relDiffLog2 = -v.value;
            wells.push_back(r);
        }
    }
    std::sort(wells.begin(), wells.end());
    std::sort(sets.begin(), sets.end());
    m_display.setOutExprWells(wells);
    m_display.setOutExprSets(sets);
}

// ---- heading clicks

void CFrmAnalysis::OnSortOutWells(int row, int column) {
    // Only clicks on the heading row sort; stable_sort keeps the order of rows the new key ranks
    // equal.
    if (row != 0) return;
    GenoWellRow::sortKey = NextGenoWellKey(GenoWellRow::sortKey, column, m_update.dataKind);
    boldHeading(m_pOutWellGrid, column);
    std::vector<GenoWellRow> rows = m_display.outWells;
    std::stable_sort(rows.begin(), rows.end());
    m_display.setOutWells(rows);
}

void CFrmAnalysis::OnSortOutSets(int row, int column) {
    if (row != 0) return;
    GenoSetRow::sortKey = NextGenoSetKey(GenoSetRow::sortKey, column, m_update.dataKind);
    boldHeading(m_pOutGroupGrid, column);
    std::vector<GenoSetRow> rows = m_display.outGroups;
    std::stable_sort(rows.begin(), rows.end());
    m_display.setOutGroups(rows);
}

void CFrmAnalysis::OnSortOutExprWells(int row, int column) {
    if (row != 0) return;
    ExprWellRow::sortKey = NextExprWellKey(ExprWellRow::sortKey, column);
    boldHeading(m_pOutExprWellGrid, column);
    std::vector<ExprWellRow> rows = m_display.outExprWells;
    std::stable_sort(rows.begin(), rows.end());
    m_display.setOutExprWells(rows);
}

void CFrmAnalysis::OnSortOutExprSets(int row, int column) {
    if (row != 0) return;
    ExprSetRow::sortKey = NextExprSetKey(ExprSetRow::sortKey, column);
    boldHeading(m_pOutExprSetGrid, column);
    std::vector<ExprSetRow> rows = m_display.outExprSets;
    std::stable_sort(rows.begin(), rows.end());
    m_display.setOutExprSets(rows);
}

// ---- the clipboard

namespace {

// A grid's cell text; empty outside the grid (or without one).
std::string cellText(const GridCtrl* g, int row, int column) {
    // Rows and columns outside the grid give empty text.
    if (!g || row < 0 || column < 0 || row >= g->GetRowCount() || column >= g->GetColumnCount()) return std::string();
    return g->GetItemText(row, column);
}

// The data rows of a grid, the listed columns each followed by a tab.
std::string tableText(const GridCtrl* g, const std::vector<int>& columns, const std::string& end) {
    std::string text;
    // Data rows start at 1, after the heading; each listed cell is followed by a tab, so a row
    // ends with a tab before its ending.
    for (int row = 1; g && row < g->GetRowCount(); ++row) {
        for (int c : columns) text += cellText(g, row, c) + "\t";
        text += end;
    }
    return text;
}

// Every row of a grid, the heading row too, from column `first` on.
std::string listText(const GridCtrl* g, int first) {
    std::string text;
    // Includes the heading row; lines end with "\n" rather than the CR LF of the calculations
    // text.
    for (int row = 0; g && row < g->GetRowCount(); ++row) {
        for (int c = first; c < g->GetColumnCount(); ++c) text += cellText(g, row, c) + "\t";
        text += "\n";
    }
    return text;
}

}  // namespace

std::string CFrmAnalysis::CalculationsText() const {
    // CR LF line ending.
    const std::string end = stringPrintf("%c%c", 13, 10);
    std::vector<std::string> headings;
    const GridCtrl* first = nullptr;
    const GridCtrl* second = nullptr;
    std::vector<int> firstColumns, secondColumns;
    if (m_display.analysisType == 0) {
        if (m_update.dataKind == 0)
            headings = {"Well/Name",      "Group",          "Description X", "Description Y", "C(t) X",
                        "C(t) Y",         "Efficiency X",   "Efficiency Y",  "Average C(t) X", "Average C(t) Y",
                        "Min C(t) X",     "Min C(t) Y",     "Max C(t) X",    "Max C(t) Y",     "SD C(t) X",
                        "SD C(t) Y"};
        else
            headings = {"Well/Name",          "Group",          "Description X",      "Description Y",
                        "Endpoint X",         "Endpoint Y",     "Efficiency X",       "Efficiency Y",
                        "Average endpoint X", "Average endpoint Y", "Min endpoint X", "Min endpoint Y",
                        "Max endpoint X",     "Max endpoint Y", "SD endpoint X",      "SD endpoint Y"};
        first = m_pOutGroupGrid;
        second = m_pOutWellGrid;
        // The first table is the groups' (or sets'), then a blank line, then the wells'; heading i
        // labels the i-th listed column.
        firstColumns = {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        secondColumns = {0, 1, 2, 3, 4, 5, 6, 7};
    } else {
        headings = {"Well/Set",
                    "Dye",
                    "Content",
                    "Description",
                    "Quantity",
                    "Efficiency",
                    "Relative Difference",
                    "Relative Difference Average",
                    "Relative Difference Max",
                    "Relative Difference Min",
                    "Relative Difference SD",
                    "Wellset Type"};
        first = m_pOutExprSetGrid;
        second = m_pOutExprWellGrid;
        // Column 2 is listed last, under the "Wellset Type" heading.
        firstColumns = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};
        secondColumns = {0, 1, 2, 3, 4, 5, 6};
    }
    std::string text;
    for (const std::string& h : headings) text += h + ":\t";
    text += end + end;
    text += tableText(first, firstColumns, end);
    text += end;
    text += tableText(second, secondColumns, end);
    return text;
}

std::string CFrmAnalysis::AnalysisListText() const {
    // Genotyping copies the whole group-well list, the expression type both lists from column 1;
    // any other type copies nothing.
    if (m_display.analysisType == 0) return listText(m_pGroupWellGrid, 0);
    if (m_display.analysisType != 1) return std::string();
    return "Sets:\n" + listText(m_pExprSetGrid, 1) + "\nWells:\n" + listText(m_pExprWellGrid, 1);
}

void CFrmAnalysis::CopyCalculations() {
    if (!CopyTextToClipboard(CalculationsText(), this)) MessageBoxf("Error copying the data to the clipboard.  Sorry.");
}

void CFrmAnalysis::CopyAnalysisList() {
    if (!CopyTextToClipboard(AnalysisListText(), this)) MessageBoxf("Error copying the data to the clipboard.  Sorry.");
}

bool CFrmAnalysis::CopyDataGraph() {
    if (m_display.analysisType == 0) {
        if (!m_pScatter) return false;
        // The scatter is always copied as a 600 by 600 picture.
        return CopyWindowBitmap(m_pScatter->control(), kCaptureGraph, 600, 600, nullptr);
    }
    if (m_display.analysisType != 1 || !m_pBars) return false;
    int width = BarGraphWidth();
    // The bar graph's full scroll width is used, capped at the clipboard limit after a warning.
    if (width > kMaxGraphWidth) {
        MessageBoxf(
            "The graph is larger than the clipboard can accomodate.  There will be some truncation.\n\n"
            "You can control which piece of the graph is copied by scrolling to the desired section\n"
            "before copying to the clipboard.");
        width = kMaxGraphWidth;
    }
    const QWidget* w = m_pBars->widget();
    // Height is 0 without a widget.
    const int height = w ? w->height() : 0;
    return CopyWindowBitmap(m_pBars->control(), kCaptureGraph, height, width, nullptr);
}

// 0 without a bar graph.
int CFrmAnalysis::BarGraphWidth() { return m_pBars ? m_pBars->GetVirtualWidth() : 0; }
