// The fills of the analysis window's ten grids: the four result grids of
// the "Calculations" tab and the six lists and grids of the "Graphs" tab.
// Each turns a list of rows into cells: texts in the grid's number formats,
// right-aligned numbers, the rows' fonts and selection colours, and the
// columns widened to the grid's width.
#include "gui/results/AnalysisDisplay.h"

#include "core/StringUtils.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// ---- the value rules

// Rule A: a C(t) of 0.5 or less (or not a number) is no C(t).
std::string ctText(double v, const std::string& none) {
    // For example, 0.4 or NaN gives the caller's `none` text and 23.456 gives "23.46"; a value of
    // exactly 0.5 also counts as no C(t).
    if (std::isnan(v) || v <= 0.5) return none;
    return stringPrintf("%2.2f", v);
}

// Rule E: four significant digits.
std::string sigText(double v) { return FormatDouble(v, 4); }

// Rule Q: only a positive quantity is shown.
std::string quantityText(double v) { return v > 0.0 ? sigText(v) : "N/A"; }

// The efficiency rule: 0 is none; percent is (factor - 1) x 100.
std::string efficiencyText(double v, bool asPercent) {
    // The comparison is exact, so only a stored 0 means no efficiency. A factor of 1.95 shown in
    // percent gives "95.00%"; the doubled % in the format writes a single percent sign.
    if (v == 0.0) return "N/A";
    if (asPercent) return stringPrintf("%3.2f%%", (v - 1.0) * 100.0);
    return stringPrintf("%2.2f", v);
}

// Two decimals with no missing-value rule, so 0 shows as "0.00".
std::string fixedText(double v) { return stringPrintf("%2.2f", v); }

// A relative difference from its base-2 logarithm.
std::string ratioText(double log2) { return sigText(std::pow(2.0, log2)); }

// The lowest byte is red, the next green and the third blue; the top byte is dropped. For example,
// 0x0000FF gives pure red.
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// ---- writing cells

void writeCells(GridCtrl* g, int row, const std::vector<std::string>& cells, int firstRight) {
    // Cells from column `firstRight` on are right-aligned and the rest left-aligned, so a
    // `firstRight` equal to the cell count leaves the whole row left-aligned. Columns past the end
    // of the list are not touched.
    for (int c = 0; c < int(cells.size()); ++c) {
        g->SetItemText(row, c, cells[size_t(c)]);
        g->SetItemFormat(row, c, c >= firstRight ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The relative widths, then widened over the first `fitted` columns.
void widen(GridCtrl* g, std::initializer_list<int> widths, int fitted) {
    int c = 0;
    // Entry i sets the width of column i; columns past the list keep their widths.
    for (int w : widths) g->SetColumnWidth(c++, w);
    g->ExpandColumnsToFit(fitted);
}

// The font of a main-pane row (bold for the hover mark) and its colours
// (white on blue when selected).
void styleRow(GridCtrl* g, int row, int first, int last, bool bold, bool selected, bool colours) {
    // Columns first to last, inclusive, get the font. The colours are set only when `colours` is
    // true, so the bar grids, which pass false, keep whatever colours their cells had.
    for (int c = first; c <= last; ++c) {
        g->SetItemFont(row, c, -11, bold ? 1000 : 400, false);
        if (!colours) continue;
        g->SetItemBkColour(row, c, selected ? QColor(0, 0, 200) : QColor(Qt::white));
        g->SetItemFgColour(row, c, selected ? QColor(Qt::white) : QColor(Qt::black));
    }
}

// Qt's update() schedules a repaint of the grid's visible area once all the cells are written.
void redraw(GridCtrl* g) { g->viewport()->update(); }

}  // namespace

// ---- the output grids

static GridCtrl* outputGrid(CFrmAnalysis* owner, GridCtrl* DialogAnalysisOutput::*grid) {
    // With no owner or no output dialog this gives null, and each fill then returns false before
    // it touches a grid or calls onPush. The member pointer picks which of the dialog's grids is
    // returned.
    if (!owner || !owner->m_pOutput) return nullptr;
    return owner->m_pOutput->*grid;
}

static GridCtrl* mainGrid(CFrmAnalysis* owner, GridCtrl* DialogAnalysisMain::*grid) {
    // The same for the main dialog's grids.
    if (!owner || !owner->m_pMain) return nullptr;
    return owner->m_pMain->*grid;
}

bool AnalysisDisplay::fillOutWellGrid(const std::vector<GenoWellRow>& v) {
    GridCtrl* g = outputGrid(owner, &DialogAnalysisOutput::m_wellGrid);
    if (!g) return false;
    // The grid gets one row more than the list because row 0 is the heading row, so list item i
    // goes to grid row i + 1.
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const GenoWellRow& r = v[i];
        // showCt chooses C(t) or end-point values for both dyes at once. With showCt, a ctX of 0.4
        // shows the owner's no-C(t) text; without it, end points show four significant digits.
        const double x = r.showCt ? r.ctX : r.endpointX, y = r.showCt ? r.ctY : r.endpointY;
        auto value = [&](double d) { return r.showCt ? ctText(d, owner->m_noCtText) : sigText(d); };
        // The well label joins the row and column texts, so "A" and "10" give "A10". Cells from
        // the X value on (column 4) are right-aligned.
        writeCells(g, int(i) + 1,
                   {r.wellRowText + r.wellColumnText, r.groupLabel, r.descriptionX, r.descriptionY, value(x), value(y),
                    efficiencyText(r.efficiencyX, r.effAsPercent), efficiencyText(r.efficiencyY, r.effAsPercent)},
                   4);
    }
    widen(g, {10, 15, 15, 15, 15, 15, 15, 15}, -1);
    redraw(g);
    // The report names the grid and the row count; for example, 96 wells give "fill 1482:96".
    pushed("fill 1482:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillOutSetGrid(const std::vector<GenoSetRow>& v) {
    GridCtrl* g = outputGrid(owner, &DialogAnalysisOutput::m_setGrid);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const GenoSetRow& r = v[i];
        const bool ct = r.showCt;
        // C(t) values have no missing-value rule here.
        auto value = [ct](double c, double e) { return ct ? fixedText(c) : sigText(e); };
        // Here a C(t) of 0.3 shows "0.30", where the well grid would show the no-C(t) text. Right
        // alignment starts at column 3, the first value.
        writeCells(g, int(i) + 1,
                   {r.name, r.groupLabel, r.description, value(r.ctX, r.endpointX), value(r.ctY, r.endpointY),
                    efficiencyText(r.efficiencyX, r.effAsPercent), efficiencyText(r.efficiencyY, r.effAsPercent),
                    value(r.avgCtX, r.avgEndpointX), value(r.avgCtY, r.avgEndpointY), value(r.minCtX, r.minEndpointX),
                    value(r.minCtY, r.minEndpointY), value(r.maxCtX, r.maxEndpointX), value(r.maxCtY, r.maxEndpointY),
                    value(r.sdCtX, r.sdEndpointX), value(r.sdCtY, r.sdEndpointY)},
                   3);
    }
    widen(g, {6, 6, 9, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 7);
    redraw(g);
    pushed("fill 1480:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillOutExprWellGrid(const std::vector<ExprWellRow>& v) {
    GridCtrl* g = outputGrid(owner, &DialogAnalysisOutput::m_exprWellGrid);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const ExprWellRow& r = v[i];
        // The quantity uses plain four significant digits, so a zero or negative quantity is shown
        // as a number here, unlike the "N/A" of the set grid. The ratio cell shows 2 raised to
        // relDiffLog2: -1 gives 0.5 and 1 gives 2.
        writeCells(g, int(i) + 1,
                   {r.wellName, r.dyeName, r.contents, r.description, sigText(r.quantity),
                    efficiencyText(r.efficiency, r.effAsPercent), ratioText(r.relDiffLog2)},
                   4);
    }
    widen(g, {7, 7, 7, 20, 8, 8, 8}, -1);
    redraw(g);
    pushed("fill 1475:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillOutExprSetGrid(const std::vector<ExprSetRow>& v) {
    GridCtrl* g = outputGrid(owner, &DialogAnalysisOutput::m_exprSetGrid);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        // The quantity follows rule Q, so 0 or a negative value shows "N/A". Right alignment
        // starts at column 5, the quantity.
        const ExprSetRow& r = v[i];
        // The maximum before the minimum; the deviation as 2 raised to it.
        writeCells(g, int(i) + 1,
                   {r.name, r.dyeName, r.setType, r.contents, r.description, quantityText(r.quantity),
                    efficiencyText(r.efficiency, r.effAsPercent), ratioText(r.relDiffLog2),
                    ratioText(r.avgRelDiffLog2), ratioText(r.maxRelDiffLog2), ratioText(r.minRelDiffLog2),
                    ratioText(r.sdRelDiffLog2)},
                   5);
    }
    widen(g, {12, 7, 7, 7, 15, 7, 7, 7, 7, 7, 7, 7}, 8);
    redraw(g);
    pushed("fill 1479:" + std::to_string(v.size()));
    return true;
}

// ---- the main pane's grids

bool AnalysisDisplay::fillWellList(const std::vector<AnalysisWellListRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_wellList);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    g->ExpandColumnsToFit();
    for (size_t i = 0; i < v.size(); ++i) {
        const AnalysisWellListRow& r = v[i];
        const int row = int(i) + 1;
        // firstRight equals the number of cells, three, so every column stays left-aligned.
        writeCells(g, row, {r.wellName, r.contents, r.description}, 3);
        styleRow(g, row, 0, 2, r.bold, r.selected, true);
    }
    redraw(g);
    pushed("fill 1549:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillSetList(const std::vector<SetListRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_setList);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    g->ExpandColumnsToFit();
    for (size_t i = 0; i < v.size(); ++i) {
        const SetListRow& r = v[i];
        const int row = int(i) + 1;
        // Column 0 has no text and only the set's colour as its background. The selection style
        // starts at column 1, so the swatch keeps that colour. All four columns are left-aligned.
        writeCells(g, row, {std::string(), r.name, r.type, r.description}, 4);
        g->SetItemBkColour(row, 0, colourOf(r.colour));
        styleRow(g, row, 1, 3, r.bold, r.selected, true);
    }
    redraw(g);
    pushed("fill 1550:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillGroups(const std::vector<GroupRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_groupGrid);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const GroupRow& r = v[i];
        const int row = int(i) + 1;
        // The count is written as text and stays left-aligned, since firstRight is 3, the number
        // of cells.
        writeCells(g, row, {std::string(), r.label, stringPrintf("%d", r.count)}, 3);
        g->SetItemBkColour(row, 0, colourOf(r.colour));
        styleRow(g, row, 1, 2, r.bold, r.selected, true);
        // Only the label is edited in place.
        g->SetItemReadOnly(row, 0, true);
        g->SetItemReadOnly(row, 2, true);
    }
    g->ExpandColumnsToFit();
    redraw(g);
    pushed("fill 1551:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillGroupWells(const std::vector<GroupWellRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_groupWells);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    g->ExpandColumnsToFit();
    for (size_t i = 0; i < v.size(); ++i) {
        const GroupWellRow& r = v[i];
        const int row = int(i) + 1;
        writeCells(g, row, {r.wellName, r.groupLabel, r.descriptionX, r.descriptionY}, 4);
        // All four cells are left-aligned, and all of them take the hover font and the selection
        // colours.
        styleRow(g, row, 0, 3, r.bold, r.selected, true);
    }
    redraw(g);
    pushed("fill 1552:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillExprSetBars(const std::vector<ExprSetBarRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_exprSets);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const ExprSetBarRow& r = v[i];
        const int row = int(i) + 1;
        // The ratio and its deviation are shown as 2 raised to the stored logarithms and
        // right-aligned from column 3; a log2Sd of 1 shows "2".
        writeCells(g, row, {std::string(), r.setName, r.dyeName, ratioText(r.log2Ratio), ratioText(r.log2Sd)}, 3);
        g->SetItemBkColour(row, 0, colourOf(uint32_t(r.colour)));
        // `flag` sets the bold font, and no selection colours are applied, so these rows never
        // show as selected.
        styleRow(g, row, 1, 4, r.flag, false, false);
    }
    g->ExpandColumnsToFit();
    redraw(g);
    pushed("fill 1553:" + std::to_string(v.size()));
    return true;
}

bool AnalysisDisplay::fillExprWellBars(const std::vector<ExprWellBarRow>& v) {
    GridCtrl* g = mainGrid(owner, &DialogAnalysisMain::m_exprWells);
    if (!g) return false;
    g->SetRowCount(int(v.size()) + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        const ExprWellBarRow& r = v[i];
        const int row = int(i) + 1;
        // Only the ratio, in column 4, is right-aligned; column 0 again carries the colour swatch.
        writeCells(g, row, {std::string(), r.wellName, r.dyeName, r.description, ratioText(r.log2Ratio)}, 4);
        // The int colour is converted to unsigned, so its low three bytes give red, green and
        // blue.
        g->SetItemBkColour(row, 0, colourOf(uint32_t(r.colour)));
        styleRow(g, row, 1, 4, r.flag, false, false);
    }
    g->ExpandColumnsToFit();
    redraw(g);
    pushed("fill 1554:" + std::to_string(v.size()));
    return true;
}
