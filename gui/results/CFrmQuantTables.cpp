// The quantitation window's result tables on the "Calculations" tab: one
// row per well and dye and one per well set and dye of the current
// plate-read step, their headings, widths and formats, the sort by a click
// on a heading and the writing of the grids.
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/Quantitation.h"
#include "core/PlateSet.h"
#include "core/StringUtils.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/DialogQuantOutput.h"
#include "gui/shell/SlotTable.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QRadioButton>

#include <algorithm>

namespace {

// True when i indexes a vector of n elements; a negative i is rejected before the unsigned
// comparison.
bool inRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

constexpr int kWellColumns = 7;
constexpr int kSetColumns = 16;
// The set table's columns that fill its width; the others lie beyond.
constexpr int kSetFitted = 8;

// An efficiency of 1.95 prints as 95.00% in percent mode (the excess over 1, times 100) and as
// 1.95 otherwise. An invalid value prints N/A.
std::string efficiencyText(double efficiency, bool valid, bool asPercent) {
    if (!valid) return "N/A";
    return asPercent ? stringPrintf("%3.2f%%", (efficiency - 1.0) * 100.0) : stringPrintf("%2.2f", efficiency);
}

std::string cyclesText(double value, bool valid) { return valid ? stringPrintf("%2.2f", value) : "N/A"; }

std::string quantityText(double value, bool valid) { return valid ? FormatDouble(value, 4) : "N/A"; }

// Writes one row cell by cell. Columns from firstNumeric onward are right-aligned, so callers pass
// the index of their first number column.
void writeRow(GridCtrl* grid, int row, const std::vector<std::string>& cells, int firstNumeric) {
    for (int c = 0; c < int(cells.size()); ++c) {
        grid->SetItemText(row, c, cells[size_t(c)]);
        if (c >= firstNumeric) grid->SetItemFormat(row, c, Qt::AlignRight);
    }
}

}  // namespace

// Indexes at or past the well count name well sets: with 96 wells, index 98 is "Set 2". Wells are
// named by row letter and 1-based column: with 12 columns, index 13 is B2. A negative index or no
// column count gives an empty name.
std::string CFrmQuant::GetWellName(int index) const {
    const int W = std::max(m_wellCount, 0);
    if (index >= W) return stringPrintf("Set %d", index - W);
    const int columns = m_analSet ? m_analSet->getPlateSet().getColumns() : 0;
    if (index < 0 || columns <= 0) return std::string();
    return stringPrintf("%c%d", 'A' + index / columns, index % columns + 1);
}

std::string CFrmQuant::GetUnitsText() const {
    const std::string units = m_analSet ? m_analSet->getPlateSet().getStandardUnits() : std::string();
    // An empty unit string falls back to the word Quantity for the headings.
    return units.empty() ? "Quantity" : units;
}

// A missing preference is written as true, so percent display is the default and the key exists
// after the first call.
bool CFrmQuant::EfficiencyAsPercent() {
    OptionMap& prefs = theSlotTable().preferences;
    bool on = true;
    if (!prefs.getBool(kPrefEffAsPercent, on)) {
        on = true;
        prefs.setBool(kPrefEffAsPercent, true);
    }
    return on;
}

void CFrmQuant::LayoutResultTables() {
    if (!m_wellGrid || !m_setGrid) return;
    struct Column {
        const char* heading;
        int width;
    };
    // The set_me headings are overwritten with the plate's units by UpdateResultTables, in columns
    // 6, 7 and 12 to 15 of these tables.
    static const Column wells[kWellColumns] = {{"Well", 60},       {"Dye", 100},  {"Content", 100},
                                               {"Description", 150}, {"Efficiency", 100}, {"C(t)", 100},
                                               {"set_me Quantity Units", 100}};
    static const Column sets[kSetColumns] = {
        {"Set", 150},         {"Dye", 100},         {"Type", 100},          {"Content", 150},
        {"Description", 150}, {"Efficiency", 100},  {"C(t)", 100},          {"set_me Quantity Units", 100},
        {"Avg C(t)", 100},    {"Max C(t)", 100},    {"Min C(t)", 100},      {"C(t) SD", 100},
        {"Avg set_me Quantity Units", 100}, {"Max set_me Quantity Units", 100},
        {"Min set_me Quantity Units", 100}, {"set_me Quantity Units SD", 100}};
    // Both grids get a single fixed heading row, no fixed columns, fixed-width sections and no
    // focus. Only the first fitted columns are stretched to the grid width, so the set table's
    // statistics columns keep their listed widths.
    auto layout = [](GridCtrl* grid, const Column* columns, int count, int fitted) {
        grid->SetEditable(false);
        grid->SetColumnCount(count);
        grid->SetRowCount(1);
        grid->SetFixedRowCount(1);
        grid->SetFixedColumnCount(0);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->setFocusPolicy(Qt::NoFocus);
        for (int c = 0; c < count; ++c) {
            grid->SetColumnWidth(c, columns[c].width);
            grid->SetItemText(0, c, columns[c].heading);
            grid->SetItemFormat(0, c, Qt::AlignHCenter);
        }
        grid->ExpandColumnsToFit(fitted);
    };
    layout(m_wellGrid, wells, kWellColumns, kWellColumns);
    layout(m_setGrid, sets, kSetColumns, kSetFitted);
}

void CFrmQuant::UpdateResultTables() {
    if (!m_outputPane) return;
    // 1.
    const bool asPercent = EfficiencyAsPercent();
    m_outputPane->m_efficiencyPercent->setChecked(asPercent);
    // 3. The unit headings.
    const std::string units = GetUnitsText();
    // These heading indexes match the column tables in LayoutResultTables, and both grids must
    // exist because row 0 is written directly.
    if (m_wellGrid && m_setGrid) {
        m_wellGrid->SetItemText(0, 6, units);
        m_setGrid->SetItemText(0, 7, units);
        m_setGrid->SetItemText(0, 12, "Avg " + units);
        m_setGrid->SetItemText(0, 13, "Max " + units);
        m_setGrid->SetItemText(0, 14, "Min " + units);
        m_setGrid->SetItemText(0, 15, units + " SD");
    }
    // 4.
    const bool selectedOnly = m_outputPane->m_showSelected->isChecked();
    const int W = std::max(m_wellCount, 0);
    const int columns = m_analSet ? m_analSet->getPlateSet().getColumns() : 0;
    const std::vector<QuantSetListEntry>& marks = m_view.setList();
    std::vector<QuantWellRow> wellRows;
    std::vector<QuantSetRow> setRows;
    const WellSetIndex engine = EngineSets(m_quant);
    // 5.
    for (int d = 0; d < m_dyeCount; ++d) {
        // The algorithms' active well set is switched for each dye and the applied plate-read step
        // while that dye's rows are built.
        m_algs.SetActiveWellSet(QuantSetKey(d, m_appliedOpts.step));
        // 2.
        const QuantDye* rec = m_quant ? m_quant->getDye(m_dyeNames[size_t(d)]) : nullptr;
        const std::string& dye = m_dyeNames[size_t(d)];
        for (int k = 0; k < SetCount(); ++k) {
            const QuantWellSet& set = m_wellSets[size_t(k)];
            const int kind = inRange(d, set.contentsByDye.size()) ? set.contentsByDye[size_t(d)] : 0;
            // Only contents kinds 1 to 3 produce rows. Other kinds are skipped, including kind 0
            // for a dye the set has no entry for.
            if (kind < 1 || kind > 3) continue;
            // With the show-selected box on, a set appears only when the set-list entry at the
            // same index is selected.
            if (selectedOnly && !(inRange(k, marks.size()) && marks[size_t(k)].selected)) continue;
            QuantSetRow r;
            r.setName = set.name;
            r.description = set.description;
            r.dye = dye;
            r.type = set.type == 2 ? "Calibrator" : set.type == 3 ? "Replicate" : "";
            r.content = QuantContentsName(kind);
            r.efficiencyAsPercent = asPercent;
            // The set's own records, found by its name.
            const int e = engine[k];
            // When the dye has no records, or the set's engine index is negative or out of range,
            // the row still appears, built from default-constructed values.
            const bool have = rec && e >= 0 && e < rec->getWellSetCount();
            const ResultValue ct = have ? rec->getCtForSet(e) : ResultValue();
            const ResultValue quantity = have ? rec->getQuantityForSet(e) : ResultValue();
            const ResultValue efficiency = have ? rec->getEfficiencyForSet(e) : ResultValue();
            // C(t) and its mean, minimum and maximum are shown one higher than the engine's value
            // (22.40 becomes 23.40). The SD is not shifted, and quantities are used as reported.
            r.ct = ct.value + 1.0;
            r.ctValid = ct.valid;
            r.quantity = quantity.value;
            r.quantityValid = quantity.valid;
            r.efficiency = efficiency.value;
            // A non-positive efficiency counts as invalid even when the engine marks it valid.
            r.efficiencyValid = efficiency.valid && efficiency.value > 0.0;
            const SetStats cs = have ? rec->getCtStats(e) : SetStats();
            r.ctAvg = cs.mean + 1.0;
            r.ctMin = cs.minimum + 1.0;
            r.ctMax = cs.maximum + 1.0;
            r.ctSD = cs.sd;
            r.ctStatsValid = cs.valid;
            const SetStats qs = have ? rec->getQuantityStats(e) : SetStats();
            r.quantityAvg = qs.mean;
            r.quantityMin = qs.minimum;
            r.quantityMax = qs.maximum;
            r.quantitySD = qs.sd;
            r.quantityStatsValid = qs.valid;
            setRows.push_back(r);
        }
        for (int w = 0; w < W; ++w) {
            const int kind = KindOf(d, w);
            if (kind < 1 || kind > 3) continue;
            if (selectedOnly && !m_view.plateSelection(w).selected) continue;
            QuantWellRow r;
            r.well = w;
            // Row and column come from the plate's column count: well 13 with 12 columns is row 1,
            // column 1, counted from zero. Without columns, both are 0.
            r.row = columns > 0 ? w / columns : 0;
            r.column = columns > 0 ? w % columns : 0;
            r.dye = dye;
            r.content = QuantContentsName(kind);
            r.description = GetWellDescription(d, w);
            const bool have = rec && w < rec->getWellCount();
            const ResultValue ct = have ? rec->getCt(w) : ResultValue();
            r.ctValid = ct.valid;
            // An invalid C(t) is stored as 999999 and an invalid quantity as -1; the grid still
            // prints N/A from the validity flags.
            r.ct = ct.valid ? ct.value + 1.0 : 999999.0;
            // Standard wells take their quantity from QuantityOf and always count as valid,
            // whatever the engine holds.
            if (kind == DyeWell::Standard) {
                r.quantity = QuantityOf(d, w);
                r.quantityValid = true;
            } else {
                const ResultValue q = have ? rec->getQuantity(w) : ResultValue();
                r.quantityValid = q.valid;
                r.quantity = q.valid ? q.value : -1.0;
            }
            const ResultValue e = have ? rec->getEfficiency(w) : ResultValue();
            r.efficiency = e.value;
            r.efficiencyValid = e.valid && e.value > 0.0;
            r.efficiencyAsPercent = asPercent;
            wellRows.push_back(r);
        }
    }
    // 6.
    RestoreActiveSet();
    // 7.
    std::sort(wellRows.begin(), wellRows.end());
    std::sort(setRows.begin(), setRows.end());
    // 8.
    m_view.SetWellRows(wellRows);
    m_view.SetSetRows(setRows);
}

void CFrmQuant::BoldSortedHeading(GridCtrl* grid, int column) {
    // The other headings in the font's regular weight.
    for (int c = 0; c < grid->GetColumnCount(); ++c) grid->SetItemFont(0, c, 0, c == column ? 1000 : 400, false);
    grid->viewport()->update();
}

void CFrmQuant::OnWellGridHeaderClick(int row, int column) {
    if (row != 0 || column < 0 || column >= kWellColumns || !m_wellGrid) return;
    // The next key comes from the previous key and the clicked column. The rows are then re-sorted
    // from the view's current copy.
    QuantWellRow::sortKey = NextQuantWellKey(QuantWellRow::sortKey, column);
    BoldSortedHeading(m_wellGrid, column);
    std::vector<QuantWellRow> rows = m_view.wellRows();
    // stable_sort keeps the previous order among equal keys, so the earlier sort acts as a
    // tie-breaker.
    std::stable_sort(rows.begin(), rows.end());
    m_view.SetWellRows(rows);
}

void CFrmQuant::OnSetGridHeaderClick(int row, int column) {
    if (row != 0 || column < 0 || column >= kSetColumns || !m_setGrid) return;
    QuantSetRow::sortKey = NextQuantSetKey(QuantSetRow::sortKey, column);
    BoldSortedHeading(m_setGrid, column);
    std::vector<QuantSetRow> rows = m_view.setRows();
    std::stable_sort(rows.begin(), rows.end());
    m_view.SetSetRows(rows);
}

bool CFrmQuant::PushWellRows(const std::vector<QuantWellRow>& rows) {
    if (!m_wellGrid) return false;
    // One extra row holds the headings, so data rows start at 1.
    m_wellGrid->SetRowCount(int(rows.size()) + 1);
    m_wellGrid->ExpandColumnsToFit(kWellColumns);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QuantWellRow& r = rows[i];
        // Right alignment starts at Efficiency (index 4). The set table starts at 5 because of its
        // extra Type column.
        writeRow(m_wellGrid, int(i) + 1,
                 {GetWellName(r.well), r.dye, r.content, r.description,
                  efficiencyText(r.efficiency, r.efficiencyValid, r.efficiencyAsPercent), cyclesText(r.ct, r.ctValid),
                  quantityText(r.quantity, r.quantityValid)},
                 4);
    }
    m_wellGrid->viewport()->update();
    return true;
}

bool CFrmQuant::PushSetRows(const std::vector<QuantSetRow>& rows) {
    if (!m_setGrid) return false;
    m_setGrid->SetRowCount(int(rows.size()) + 1);
    // Only the first eight columns are stretched, as in LayoutResultTables.
    m_setGrid->ExpandColumnsToFit(kSetFitted);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QuantSetRow& r = rows[i];
        // Each statistics group prints N/A as a whole when its validity flag is off.
        const bool cs = r.ctStatsValid, qs = r.quantityStatsValid;
        writeRow(m_setGrid, int(i) + 1,
                 {r.setName, r.dye, r.type, r.content, r.description,
                  efficiencyText(r.efficiency, r.efficiencyValid, r.efficiencyAsPercent), cyclesText(r.ct, r.ctValid),
                  quantityText(r.quantity, r.quantityValid), cyclesText(r.ctAvg, cs), cyclesText(r.ctMax, cs),
                  cyclesText(r.ctMin, cs), cyclesText(r.ctSD, cs), quantityText(r.quantityAvg, qs),
                  quantityText(r.quantityMax, qs), quantityText(r.quantityMin, qs), quantityText(r.quantitySD, qs)},
                 5);
    }
    m_setGrid->viewport()->update();
    return true;
}
