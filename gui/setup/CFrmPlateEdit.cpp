// The plate window's editing: the working wells and their setters, painting
// the plate by contents, the grids following the selection, the dye list's
// selection, the Plate menu, the well groups and the wells and sets views.
#include "communication/utilities/Logger.h"
#include "controls/framework/Gdi.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/setup/DialogPlateExcelImport.h"
#include "gui/setup/DialogPlateMain.h"
#include "gui/setup/DialogQuantStandards.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/setup/PlateControls.h"
#include "gui/app/SlotTable.h"
#include "ui/qt/CommandTable.h"

#include <algorithm>
#include <cctype>

using kvctl::gdi::rgb;

namespace {

// Grey paints wells that show no sections: no dye is selected, or the well lies outside the
// current well group.
constexpr uint32_t kGrey = rgb(130, 130, 130);
// Font values for the well grid's heading row: the heading of the sort column gets the bold weight
// and the other headings get the normal weight.
constexpr int kCFrmPlateEditHeadingHeight = -11;
constexpr int kCFrmPlateEditNormalWeight = 400;
constexpr int kCFrmPlateEditBoldWeight = 1000;

// The kind of each kind column of the contents grid, from column 1.
constexpr int kCFrmPlateEditKindOfColumn[kContentKinds] = {0, 1, 3, 2, 4};

// Case-insensitive ordering that lowercases each character before comparing, so "fam" sorts before
// "HEX" because 'f' < 'h'. The cast to unsigned char is needed because std::tolower is undefined
// for negative char values.
bool cFrmPlateEditLessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Linear search, used to keep name lists free of duplicates; the cost grows with the list length.
bool cFrmPlateEditContains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// --- the working wells ------------------------------------------------------

int CFrmPlate::RowIndex(int32_t well, const std::string& dye, bool create)
{
    // An out-of-range well gives -1, and every caller must check for it before indexing
    // m_workingWells.
    if (well < 0 || static_cast<size_t>(well) >= m_workingWells.size())
        return -1;
    std::vector<WellDescRow>& rows = m_workingWells[static_cast<size_t>(well)];
    // Dye names match exactly here, with case, unlike the case-insensitive sorting used elsewhere.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].dye == dye)
            return static_cast<int>(i);
    }
    if (!create)
        return -1;
    // The new row starts with default fields and is appended, so its index is the old size: a well
    // with two rows gets index 2 for a new dye.
    WellDescRow r;
    r.dye = dye;
    rows.push_back(r);
    return static_cast<int>(rows.size()) - 1;
}

void CFrmPlate::SetWellDyeContents(int32_t well, const std::string& dye, int32_t kind)
{
    // The row is created when missing, so i is negative only for an out-of-range well.
    const int i = RowIndex(well, dye, true);
    if (i >= 0)
        m_workingWells[static_cast<size_t>(well)][static_cast<size_t>(i)].contents = kind;
}

void CFrmPlate::SetWellDyeDescription(int32_t well, const std::string& dye, const std::string& text)
{
    int i = RowIndex(well, dye, false);
    if (i < 0) {
        // The range check comes before the warning, so out-of-range wells are ignored silently,
        // while a valid well missing this dye is logged and then given a new row.
        if (well < 0 || static_cast<size_t>(well) >= m_workingWells.size())
            return;
        LogDiagF("Warning: setting description for non-present dye %s in well %d.\n", dye.c_str(), well);
        i = RowIndex(well, dye, true);
    }
    m_workingWells[static_cast<size_t>(well)][static_cast<size_t>(i)].description = text;
}

void CFrmPlate::SetWellDyeStandardAmount(int32_t well, const std::string& dye, double amount)
{
    const int i = RowIndex(well, dye, true);
    if (i < 0)
        return;
    WellDescRow& r = m_workingWells[static_cast<size_t>(well)][static_cast<size_t>(i)];
    // The amount is stored even when the row is not a standard; the mismatch is only logged.
    if (r.contents != DyeWell::Standard)
        LogDiagF("Warning: setting standard amount for a content != quant_ctrl in well %d, dye %s.\n", well,
                 dye.c_str());
    r.amount = amount;
}

std::vector<WellDescRow> CFrmPlate::GetWellUsedRows(int32_t well) const
{
    // Returns copies of the rows with nonzero contents, sorted case-insensitively by dye. The
    // stable sort keeps names that differ only in case in their stored order.
    std::vector<WellDescRow> out;
    if (well < 0 || static_cast<size_t>(well) >= m_workingWells.size())
        return out;
    for (const WellDescRow& r : m_workingWells[static_cast<size_t>(well)]) {
        if (r.contents != 0)
            out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const WellDescRow& a, const WellDescRow& b) { return cFrmPlateEditLessNoCase(a.dye, b.dye); });
    return out;
}

std::vector<std::string> CFrmPlate::GetUsedDyeNames() const
{
    std::vector<std::string> out;
    // Names come out in order of first appearance, scanning wells in index order and rows in
    // stored order.
    for (const auto& well : m_workingWells) {
        for (const WellDescRow& r : well) {
            if (r.contents != 0 && !cFrmPlateEditContains(out, r.dye))
                out.push_back(r.dye);
        }
    }
    return out;
}

bool CFrmPlate::CheckFixedSections(std::vector<int32_t>& wells)
{
    wells.clear();
    // Example: with a limit of 4, a well with five used dyes is listed. The result is true only
    // when no well exceeds the limit.
    const int limit = ColourCount();
    for (size_t w = 0; w < m_workingWells.size(); ++w) {
        if (static_cast<int>(GetWellUsedRows(static_cast<int32_t>(w)).size()) > limit)
            wells.push_back(static_cast<int32_t>(w));
    }
    return wells.empty();
}

bool CFrmPlate::IsFixedSections() const
{
    // Defaults to off and is read from the preferences only when they exist.
    bool on = false;
    if (m_preferences)
        m_preferences->getBool(kPrefFixedWellSections, on);
    return on;
}

std::vector<std::string> CFrmPlate::ImportDyeNames() const
{
    std::vector<std::string> out;
    // Takes every dye in the model's list, selected or not, in list order.
    for (const DyeEntry& d : m_plateModel.dyes)
        out.push_back(d.name);
    return out;
}

void CFrmPlate::SetWellContents(int32_t well, const std::string& dye, int32_t kind)
{
    // This setter and the next two forward unchanged, so they keep the row-creation and warning
    // rules of the SetWellDye methods.
    SetWellDyeContents(well, dye, kind);
}

void CFrmPlate::SetWellDescription(int32_t well, const std::string& dye, const std::string& text)
{
    SetWellDyeDescription(well, dye, text);
}

void CFrmPlate::SetWellQuantity(int32_t well, const std::string& dye, double quantity)
{
    SetWellDyeStandardAmount(well, dye, quantity);
}

bool CFrmPlate::SetPassiveReferences(bool on)
{
    // Without a plate being edited, the passive-reference column is left as it is and false is
    // returned.
    if (!m_editPlate.hasPlate())
        return false;
    return m_plateModel.SetPassiveRefColumn(on);
}

// --- painting and refreshing --------------------------------------------------

void CFrmPlate::PaintWells()
{
    PlateControls* c = controls();
    PlateWellsPort* plate = c ? c->plate() : nullptr;
    if (!plate)
        return;
    const std::vector<std::string> dyes = m_plateModel.SelectedDyeNames();
    const bool fixed = IsFixedSections();
    // Fixed sections give every well ColourCount sections. Otherwise each selected dye owns one
    // section.
    const int n = fixed ? ColourCount() : static_cast<int>(dyes.size());
    // At least one section is set, so a well with nothing selected still has a section to paint
    // grey.
    plate->SetNumWellSections(std::max(n, 1));
    const GroupRecord* group = CurrentGroupRecord();
    for (int32_t w = 0; w < m_wellCount; ++w) {
        // n is zero when no dye is selected, or when fixed sections are on and ColourCount is
        // zero.
        if (n <= 0) {
            plate->SetWellSectionColor(w, 0, kGrey);
            continue;
        }
        // A well counts as outside when a group is current and its mask is false or too short to
        // cover the well.
        const bool outside = group && !(static_cast<size_t>(w) < group->mask.size() && group->mask[static_cast<size_t>(w)]);
        if (!m_wellGroups.groups.empty() && outside) {
            plate->SetNumSingleWellSections(w, 1);
            plate->SetWellSectionColor(w, 0, kGrey);
            continue;
        }
        // Resets every section to the empty-content colour first; (s - 1 + n) % n only permutes
        // the indices, so every section is reached.
        for (int s = 0; s < n; ++s)
            plate->SetWellSectionColor(w, (s - 1 + n) % n, GetContentCOlor1(0));
        int painted = 0;
        for (size_t i = 0; i < dyes.size(); ++i) {
            const int32_t kind = GetDyeKind(w, dyes[i]);
            if (kind == 0)
                continue;
            // In fixed mode, dyes present in the well are packed into consecutive places.
            // Otherwise a dye keeps its position in the selection, so it always lands in the same
            // section.
            const int place = fixed ? painted : static_cast<int>(i);
            // Places shift back by one with wrap-around. With n = 4, place 0 gives (-1 % 4 + 4) %
            // 4 = 3 and place 1 gives 0. The double modulo keeps the result non-negative when
            // place is 0.
            plate->SetWellSectionColor(w, ((place - 1) % n + n) % n, GetContentCOlor1(kind));
            ++painted;
        }
    }
}

void CFrmPlate::RefreshFromSelection()
{
    PlateControls* c = controls();
    if (!c)
        return;
    // Repaints the plate first, then rebuilds the dye, contents and well grids from the same
    // selection.
    PaintWells();
    const std::vector<bool> wells = SelectedWells();
    const std::vector<std::string> dyes = m_plateModel.SelectedDyeNames();
    const bool fixed = IsFixedSections();

    // One summary per selected dye: a flag for each kind seen in any selected well, and a
    // description kept only when every selected well agrees.
    std::vector<ContentsRow> summaries;
    for (const std::string& dye : dyes) {
        ContentsRow s;
        s.name = dye;
        bool first = true;
        bool same = true;
        for (size_t w = 0; w < wells.size(); ++w) {
            if (!wells[w])
                continue;
            const int32_t kind = GetDyeKind(static_cast<int32_t>(w), dye);
            const std::string text = GetDyeDescription(static_cast<int32_t>(w), dye);
            // Kinds outside 0..kContentKinds-1 set no flag.
            if (kind >= 0 && kind < kContentKinds)
                s.kinds[static_cast<size_t>(kind)] = true;
            if (first)
                s.description = text;
            else if (text != s.description)
                same = false;
            first = false;
        }
        // Mixed descriptions show as blank: wells holding "A" and "B" give an empty cell.
        if (!same)
            s.description.clear();
        summaries.push_back(s);
    }

    std::vector<WellRow> listing;
    for (size_t w = 0; w < wells.size(); ++w) {
        if (!wells[w])
            continue;
        for (const std::string& dye : dyes) {
            WellRow x;
            x.well = static_cast<int32_t>(w);
            // Row and column come from the well index. With 12 columns, well 25 is row 2, column
            // 1. Both stay 0 when the column count is not positive.
            x.row = m_columns > 0 ? x.well / m_columns : 0;
            x.column = m_columns > 0 ? x.well % m_columns : 0;
            x.dye = dye;
            x.contents = GetDyeKind(x.well, dye);
            x.description = GetDyeDescription(x.well, dye);
            const int i = RowIndex(x.well, dye, false);
            x.amount = i >= 0 ? m_workingWells[w][static_cast<size_t>(i)].amount : 0.0;
            // Empty entries are listed only when show-empties is on and fixed sections are off.
            if (x.contents == 0 && !(m_plateModel.showEmpties && !fixed))
                continue;
            listing.push_back(x);
        }
    }
    const int key2 = m_wellSortKey2;
    const int key = m_wellSortKey;
    // Two stable sorts, secondary key first and primary key second, so rows that tie on the
    // primary key stay ordered by the secondary key.
    std::stable_sort(listing.begin(), listing.end(),
                     [key2](const WellRow& a, const WellRow& b) { return WellListLess(key2, a, b); });
    std::stable_sort(listing.begin(), listing.end(),
                     [key](const WellRow& a, const WellRow& b) { return WellListLess(key, a, b); });

    // inUse is computed over the whole plate, not just the selected wells.
    std::vector<DyeEntry> list = m_plateModel.dyes;
    const std::vector<std::string> used = GetUsedDyeNames();
    for (DyeEntry& d : list)
        d.inUse = cFrmPlateEditContains(used, d.name);
    m_plateModel.FillDyeGrid(list);
    FillContentGrid(summaries, false);
    m_plateModel.FillWellGrid(listing);
    if (c->plate())
        c->plate()->TriggerPaint();
    UpdateSwapDyesMenu();
}

// --- the grids ------------------------------------------------------------------

void CFrmPlate::OnContentCellClick(int row, int column)
{
    // Passive references add a fifth kind column. Column 0 holds the dye name, so valid kind
    // columns are 1 to kinds.
    const int kinds = m_plateModel.passiveReferences ? 5 : 4;
    if (row < 0 || static_cast<size_t>(row) >= m_plateModel.contentsRows.size() || column < 1 || column > kinds)
        return;
    // Columns map to kinds through the table: column 3 gives kind 3 and column 4 gives kind 2.
    // Column 1 gives kind 0, which empties the dye in the selected wells.
    const int32_t kind = kCFrmPlateEditKindOfColumn[column - 1];
    const std::string dye = m_plateModel.contentsRows[static_cast<size_t>(row)].name;
    const bool fixed = IsFixedSections();
    const int limit = ColourCount();
    const std::vector<bool> wells = SelectedWells();
    bool skipped = false;
    for (size_t w = 0; w < wells.size(); ++w) {
        if (!wells[w])
            continue;
        const int32_t well = static_cast<int32_t>(w);
        // With fixed sections, a well that lacks this dye and already holds the limit of used dyes
        // is skipped. Emptying a dye or changing one already present is always allowed.
        if (fixed && kind != 0 && GetDyeKind(well, dye) == 0 &&
            static_cast<int>(GetWellUsedRows(well).size()) >= limit) {
            skipped = true;
            continue;
        }
        SetWellDyeContents(well, dye, kind);
    }
    // A single message covers all the skipped wells.
    if (skipped)
        MessageBoxf("Some selected wells are full, and could not accept the new content.");
    RefreshFromSelection();
}

void CFrmPlate::OnContentDescriptionEdited(int row, int column)
{
    PlateControls* c = controls();
    PlateGridPort* grid = c ? c->grid(plateid::kContentsGrid) : nullptr;
    // The description is the last column, after the name and the kind columns.
    const int last = m_plateModel.passiveReferences ? 6 : 5;
    if (!grid || column != last || row < 0 || row >= grid->GetRowCount())
        return;
    const std::string text = grid->GetItemText(row, column);
    // The dye comes from the grid's name cell. The text goes to every selected well, and wells
    // without that dye get a new row and a logged warning.
    const std::string dye = grid->GetItemText(row, 0);
    const std::vector<bool> wells = SelectedWells();
    for (size_t w = 0; w < wells.size(); ++w) {
        if (wells[w])
            SetWellDyeDescription(static_cast<int32_t>(w), dye, text);
    }
    RefreshFromSelection();
}

void CFrmPlate::OnWellDescriptionEdited(int row, int column)
{
    PlateControls* c = controls();
    PlateGridPort* grid = c ? c->grid(plateid::kWellGrid) : nullptr;
    // Grid row 0 holds the headings, so grid row r maps to wellRows[r - 1].
    const int index = row - 1;
    if (!grid || column != 3 || index < 0 || static_cast<size_t>(index) >= m_plateModel.wellRows.size())
        return;
    // Taken as a copy, because the refresh below rebuilds wellRows.
    const WellRow listed = m_plateModel.wellRows[static_cast<size_t>(index)];
    SetWellDyeDescription(listed.well, listed.dye, grid->GetItemText(row, column));
    RefreshFromSelection();
}

void CFrmPlate::SetWellGridHeadings(int bold)
{
    PlateControls* c = controls();
    PlateGridPort* g = c ? c->grid(plateid::kWellGrid) : nullptr;
    if (!g)
        return;
    // Four heading cells. Passing -1 sets all of them to the normal weight.
    for (int k = 0; k < 4; ++k)
        g->SetItemFont(0, k, kCFrmPlateEditHeadingHeight, k == bold ? kCFrmPlateEditBoldWeight : kCFrmPlateEditNormalWeight, false);
}

void CFrmPlate::OnWellGridClick(int row, int column)
{
    PlateControls* c = controls();
    PlateGridPort* grid = c ? c->grid(plateid::kWellGrid) : nullptr;
    // Only clicks on the heading row re-sort the list.
    if (!grid || row != 0 || column < 0 || column > 3)
        return;
    SetWellGridHeadings(-1);
    // The old primary key becomes the secondary key, and the new primary key is also stored
    // through WellListKey().
    m_wellSortKey2 = m_wellSortKey;
    m_wellSortKey = NextWellListKey(column, m_wellSortKey);
    WellListKey() = m_wellSortKey;
    // Re-sorts the listed rows by the new primary key only. Because the sort is stable, the
    // previous order breaks ties without rebuilding the list from the wells.
    std::vector<WellRow> rows = m_plateModel.wellRows;
    const int key = m_wellSortKey;
    std::stable_sort(rows.begin(), rows.end(), [key](const WellRow& a, const WellRow& b) { return WellListLess(key, a, b); });
    m_plateModel.FillWellGrid(rows);
    SetWellGridHeadings(column);
    grid->Redraw();
}

int CFrmPlate::SectionOf(int32_t well, const std::string& dye)
{
    // Fixed mode: the dye's position among the well's used rows, which are sorted by name, with 0
    // when the dye is absent. The same back-by-one shift as PaintWells is applied.
    if (IsFixedSections()) {
        const int n = std::max(ColourCount(), 1);
        const std::vector<WellDescRow> used = GetWellUsedRows(well);
        int place = 0;
        for (size_t i = 0; i < used.size(); ++i) {
            if (used[i].dye == dye)
                place = static_cast<int>(i);
        }
        return ((place - 1) % n + n) % n;
    }
    const std::vector<std::string> dyes = m_plateModel.SelectedDyeNames();
    const int n = std::max(static_cast<int>(dyes.size()), 1);
    // Position in the selected dyes, equal to the selection size when the dye is not selected,
    // then shifted like PaintWells. With three dyes, the first maps to section 2.
    const int place = static_cast<int>(std::find(dyes.begin(), dyes.end(), dye) - dyes.begin());
    return ((place - 1) % n + n) % n;
}

void CFrmPlate::OnWellGridHover(int row, int)
{
    PlateControls* c = controls();
    PlateWellsPort* plate = c ? c->plate() : nullptr;
    const int index = row - 1;
    if (!plate || index < 0 || static_cast<size_t>(index) >= m_plateModel.wellRows.size())
        return;
    const WellRow listed = m_plateModel.wellRows[static_cast<size_t>(index)];
    // Clears earlier highlights so only the hovered well's section stays lit.
    plate->ResetAllWellHighlights();
    plate->SetWellHighlight(listed.well, SectionOf(listed.well, listed.dye), true);
    plate->TriggerPaint();
}

void CFrmPlate::OnContentGridHover(int row, int)
{
    PlateControls* c = controls();
    PlateWellsPort* plate = c ? c->plate() : nullptr;
    if (!plate || row < 0 || static_cast<size_t>(row) >= m_plateModel.contentsRows.size())
        return;
    const std::string dye = m_plateModel.contentsRows[static_cast<size_t>(row)].name;
    const GroupRecord* group = CurrentGroupRecord();
    plate->ResetAllWellHighlights();
    // Skips wells outside the current group, then lights every remaining well that holds the dye,
    // in that dye's section.
    for (int32_t w = 0; w < m_wellCount; ++w) {
        if (group && !(static_cast<size_t>(w) < group->mask.size() && group->mask[static_cast<size_t>(w)]))
            continue;
        if (GetDyeKind(w, dye) != 0)
            plate->SetWellHighlight(w, SectionOf(w, dye), true);
    }
    plate->TriggerPaint();
}

void CFrmPlate::OnShowEmpties()
{
    PlateControls* c = controls();
    if (!c)
        return;
    // Takes the checkbox state and refreshes either way.
    const bool on = c->IsButtonChecked(plateid::kShowEmpties);
    if (m_plateModel.showEmpties != on)
        m_plateModel.showEmpties = on;
    RefreshFromSelection();
}

// --- the dye list and the Plate menu --------------------------------------------

bool CFrmPlate::IsDyeSelected(const std::string& name) const
{
    for (const DyeEntry& d : m_plateModel.dyes) {
        // Returns the flag of the first entry with that exact name, or false when no entry
        // matches.
        if (d.name == name)
            return d.selected;
    }
    return false;
}

void CFrmPlate::OnDyeListClick(int row, int)
{
    if (row < 0 || static_cast<size_t>(row) >= m_plateModel.dyes.size())
        return;
    const std::string name = m_plateModel.dyes[static_cast<size_t>(row)].name;
    std::vector<std::string> selection = m_plateModel.SelectedDyeNames();
    // Toggles the clicked dye: it is removed if selected, otherwise appended to the end of the
    // list passed to SelectDyes.
    if (cFrmPlateEditContains(selection, name))
        selection.erase(std::find(selection.begin(), selection.end(), name));
    else
        selection.push_back(name);
    m_plateModel.SelectDyes(selection);
    RefreshFromSelection();
    UpdateSwapDyesMenu();
}

void CFrmPlate::RefreshDyeList()
{
    std::vector<std::string> used = GetUsedDyeNames();
    std::vector<std::string> offered = ImportDyeNames();
    std::string unavailable;
    std::vector<std::string> selection;
    // Used dyes missing from the model's dye list cannot be selected. They are gathered into one
    // warning, and the rest become the selection.
    for (const std::string& u : used) {
        if (cFrmPlateEditContains(offered, u))
            selection.push_back(u);
        else
            unavailable += u + "\n";
    }
    if (!unavailable.empty())
        MessageBoxf("%s", ("Warning: the following used dyes are unavailable for selecting:\n\n" + unavailable).c_str());
    m_plateModel.SelectDyes(selection);
    RefreshFromSelection();
}

void CFrmPlate::OnDeselectAllDyes()
{
    m_plateModel.SelectDyes({});
    RefreshFromSelection();
}

void CFrmPlate::UpdateSwapDyesMenu()
{
    // Swapping needs exactly two selected dyes. The command is enabled only when, in addition, the
    // dye edit state is 0.
    m_swapEnabled = m_plateModel.SelectedDyeNames().size() == 2;
    if (PlateControls* c = controls())
        c->EnableMenuCommand(plateid::kSwapDyesCommand, m_swapEnabled && GetDyeEditState() == 0);
}

void CFrmPlate::SwapDyesInWell(int32_t well, const std::string& a, const std::string& b)
{
    const int ia = RowIndex(well, a, false);
    const int ib = RowIndex(well, b, false);
    // Neither dye present: the well is left unchanged.
    if (ia < 0 && ib < 0)
        return;
    std::vector<WellDescRow>& rows = m_workingWells[static_cast<size_t>(well)];
    // Both present: every field except the dye name is exchanged, so each dye takes the other's
    // contents, amount, flag and description.
    if (ia >= 0 && ib >= 0) {
        WellDescRow& ra = rows[static_cast<size_t>(ia)];
        WellDescRow& rb = rows[static_cast<size_t>(ib)];
        std::swap(ra.contents, rb.contents);
        std::swap(ra.amount, rb.amount);
        std::swap(ra.flag, rb.flag);
        std::swap(ra.description, rb.description);
        return;
    }
    // One of them only: the other takes its contents (a standard keeps its
    // amount), the one that had them is left empty.
    const std::string& from = ia >= 0 ? a : b;
    const std::string& to = ia >= 0 ? b : a;
    // The missing dye's row is created first. Both references are taken only afterwards, so the
    // push_back inside RowIndex cannot invalidate them.
    const int target = RowIndex(well, to, true);
    const int source = RowIndex(well, from, false);
    WellDescRow& src = rows[static_cast<size_t>(source)];
    WellDescRow& dst = rows[static_cast<size_t>(target)];
    dst.contents = src.contents;
    dst.description = src.description;
    dst.amount = src.amount;
    src.contents = 0;
    src.description.clear();
    src.amount = 0.0;
}

void CFrmPlate::OnSwapDyes()
{
    const std::vector<std::string> selection = m_plateModel.SelectedDyeNames();
    if (selection.size() != 2) {
        MessageBoxf("You must have exactly two dyes selected.");
        return;
    }
    // Nothing changes unless the user answers yes.
    if (MessageBoxType(kvui::MB_YESNO, "This will swap the two selected dyes'\ncontents and descriptions in all "
                                       "wells.\nProceed?") != kvui::IDYES)
        return;
    // Runs over every well on the plate, not only the selected ones.
    for (int32_t w = 0; w < m_wellCount; ++w)
        SwapDyesInWell(w, selection[0], selection[1]);
    RefreshFromSelection();
}

void CFrmPlate::OnFixedWellSections()
{
    // Toggles the current setting. The per-well limit is checked only when turning the setting on.
    const bool on = !IsFixedSections();
    PlateControls* c = controls();
    std::vector<int32_t> wells;
    // Wells over the limit are selected so the user can see which ones to change. The menu check
    // is then cleared and the setting stays off.
    if (on && !CheckFixedSections(wells)) {
        if (c && c->plate()) {
            c->plate()->ClearWellSelections();
            for (int32_t w : wells)
                c->plate()->SetSelection(w, true);
        }
        RefreshFromSelection();
        if (c && c->plate())
            c->plate()->RedrawNow();
        MessageBoxf("You may not have more than %d dyes per well within that interface.\nThe wells you'll need to "
                    "modify have been selected.",
                    ColourCount());
        if (c)
            c->CheckMenuCommand(plateid::kFixedWellSectionsCommand, false);
        return;
    }
    SetFixedWellSections(on);
    RefreshFromSelection();
    if (c && c->plate())
        c->plate()->RedrawNow();
}

void CFrmPlate::OnPassiveReferences()
{
    const bool on = !m_plateModel.passiveReferences;
    // Turning passive references off is refused while any row on the plate still holds a passive
    // reference.
    if (!on) {
        for (const auto& well : m_workingWells) {
            for (const WellDescRow& r : well) {
                if (r.contents == DyeWell::PassiveRef) {
                    MessageBoxf("You have passive references defined on this plate. Please remove all passive "
                                "references.");
                    return;
                }
            }
        }
    }
    m_plateModel.SetPassiveRefColumn(on);
    RefreshFromSelection();
}

void CFrmPlate::OnPasteFromExcel()
{
    DialogPlateExcelImport dialog(m_window);
    // Nothing happens when the clipboard cannot be read.
    if (!dialog.ReadClipboard())
        return;
    dialog.SetHost(this);
    dialog.DoModal();
    RefreshFromSelection();
    // After the import, every model dye that the plate uses is selected, in case-insensitive name
    // order.
    std::vector<std::string> used;
    for (const DyeEntry& d : m_plateModel.dyes) {
        if (cFrmPlateEditContains(GetUsedDyeNames(), d.name))
            used.push_back(d.name);
    }
    std::stable_sort(used.begin(), used.end(), cFrmPlateEditLessNoCase);
    m_plateModel.SelectDyes(used);
    RefreshFromSelection();
}

void CFrmPlate::UpdateCommand(kvui::CommandUpdate& command)
{
    switch (command.id()) {
    case plateid::kPassiveReferencesCommand:
        command.setCheck(m_plateModel.passiveReferences);
        command.enable(true);
        break;
    case plateid::kFixedWellSectionsCommand:
        command.setCheck(IsFixedSections());
        command.enable(true);
        break;
    case plateid::kManageDyesCommand:
        // Managing dyes needs an edit state of 0 or below, while swapping needs exactly 0.
        command.enable(GetDyeEditState() <= 0);
        break;
    case plateid::kSwapDyesCommand:
        command.enable(m_plateModel.SelectedDyeNames().size() == 2 && GetDyeEditState() == 0);
        break;
    case plateid::kManagePlatesCommand:
    case plateid::kPasteFromExcelCommand:
        command.enable(true);
        break;
    default:
        break;
    }
}

bool CFrmPlate::OnCommand(int command)
{
    // Returns true for the Plate menu commands it handles. Any other command returns false.
    switch (command) {
    case plateid::kPassiveReferencesCommand:
        OnPassiveReferences();
        return true;
    case plateid::kFixedWellSectionsCommand:
        OnFixedWellSections();
        return true;
    case plateid::kManageDyesCommand:
        OnManageDyes();
        return true;
    case plateid::kManagePlatesCommand:
        OnManagePlates();
        return true;
    case plateid::kSwapDyesCommand:
        OnSwapDyes();
        return true;
    case plateid::kPasteFromExcelCommand:
        OnPasteFromExcel();
        return true;
    default:
        return false;
    }
}

// --- well groups and the two views ----------------------------------------------

std::vector<std::string> CFrmPlate::GetWellGroupNames() const
{
    std::vector<std::string> out;
    // Names follow the order of the groups, so a list index matches m_wellGroups.selected.
    for (const GroupRecord& g : m_wellGroups.groups)
        out.push_back(g.name);
    return out;
}

bool CFrmPlate::AddWellGroup(const WellGroupEntry& group)
{
    // A name already present is rejected and nothing is added.
    if (FindGroupIndex(group.name) >= 0)
        return false;
    m_wellGroups.groups.push_back(group);
    return true;
}

void CFrmPlate::ApplyWellGroup()
{
    PlateControls* c = controls();
    PlateWellsPort* plate = c ? c->plate() : nullptr;
    if (plate) {
        const GroupRecord* group = CurrentGroupRecord();
        const size_t n = static_cast<size_t>(std::max(m_wellCount, 0));
        // m_hiddenSelection remembers selected wells lying outside the current group. resize keeps
        // the entries already stored.
        m_hiddenSelection.resize(n, false);
        // The plate selection is saved before any well's selection or selectability changes.
        std::vector<bool> selected(n, false);
        for (size_t w = 0; w < n; ++w)
            selected[w] = plate->GetSelection(static_cast<int32_t>(w));
        std::vector<bool> inside(n, true);
        for (size_t w = 0; w < n; ++w) {
            // With no current group, every well is inside.
            inside[w] = !group || (w < group->mask.size() && group->mask[w]);
            plate->SetSelectable(static_cast<int32_t>(w), inside[w]);
            if (!inside[w])
                plate->SetSelection(static_cast<int32_t>(w), false);
        }
        for (size_t w = 0; w < n; ++w) {
            // A well counts as selected if it was selected on the plate or remembered from before.
            // It is selected again, and stays remembered only while it lies outside the group.
            const bool counted = selected[w] || m_hiddenSelection[w];
            if (counted)
                plate->SetSelection(static_cast<int32_t>(w), true);
            m_hiddenSelection[w] = !inside[w] && counted;
        }
    }
    // The refresh runs even when there is no plate control.
    RefreshFromSelection();
}

void CFrmPlate::OnWellGroupSelected()
{
    PlateControls* c = controls();
    PlateListPort* list = c ? c->list(plateid::kWellGroupList) : nullptr;
    if (!list)
        return;
    // The group index and name are both taken from the list's current row.
    const int index = list->GetCurSel();
    const std::string name = list->GetText(index);
    if (m_plateModel.wellGroup != name)
        m_plateModel.wellGroup = name;
    m_wellGroups.selected = index;
    ApplyWellGroup();
}

void CFrmPlate::OnManageWellGroups()
{
    PlateSet plate;
    // The dialog works on a snapshot of the plate, not on the working wells.
    StorePlate(plate);
    DialogWellGroupManager dialog(m_window);
    dialog.LoadForGroupList(m_wellGroups, plate);
    dialog.DoModal();
    if (!dialog.changed)
        return;
    // Picks the dialog's active group, else "Default", else the first group. The index stays -1
    // only when no groups are left.
    int index = FindGroupIndex(dialog.activeGroupName);
    if (index < 0)
        index = FindGroupIndex("Default");
    // A plate without a group named "Default" goes to its first group.
    if (index < 0 && !m_wellGroups.groups.empty())
        index = 0;
    m_wellGroups.selected = index;
    m_plateModel.FillWellGroupList(GetWellGroupNames());
    // The group name is pushed to the model only when the chosen index names a group.
    if (const GroupRecord* g = CurrentGroupRecord())
        m_plateModel.SetWellGroup(g->name);
    ApplyWellGroup();
}

void CFrmPlate::OnShowWells()
{
    // Mode 0 is the wells view. Its well marks are cleared to one default mark per well.
    if (m_plateModel.mode != 0)
        m_plateModel.ShowMode(0);
    m_plateModel.SetWellMarks(std::vector<WellMark>(static_cast<size_t>(std::max(m_wellCount, 0))), {});
    PlateControls* c = controls();
    PlateListPort* list = c ? c->list(plateid::kWellGroupList) : nullptr;
    // The group chosen in the list, if any, becomes the current group again.
    if (list && list->GetCurSel() >= 0)
        m_wellGroups.selected = list->GetCurSel();
    ApplyWellGroup();
}

void CFrmPlate::OnShowSets()
{
    // The whole plate: the group "Default", or no group at all when the
    // plate has none of that name.
    m_wellGroups.selected = FindGroupIndex("Default");
    ApplyWellGroup();
    // The group is applied before switching to mode 1, and the set marks are drawn after the plate
    // is redrawn.
    if (m_plateModel.mode != 1)
        m_plateModel.ShowMode(1);
    if (PlateControls* c = controls(); c && c->plate())
        c->plate()->RedrawNow();
    RefreshWellSetMarks();
}

// --- standards ------------------------------------------------------------------

void CFrmPlate::OnSpecifyQuantStandards()
{
    DialogQuantitationStandards dialog(m_window);
    // The dialog edits a copy of the plate. Nothing is taken back when it is rejected or
    // cancelled.
    StorePlate(dialog.m_plateCopy);
    if (dialog.DoModal() != kvui::DialogAccepted || dialog.m_cancelled)
        return;
    const PlateSet& plate = dialog.m_plateCopy;
    for (const std::string& dye : plate.getUsedDyeNames(-1)) {
        const DyeWellTable* table = plate.findTable(dye);
        if (!table)
            continue;
        for (int32_t w = 0; w < plate.getWellCount(); ++w) {
            // Only wells marked as standards in the copy take its quantity as their amount.
            // Contents and descriptions stay as they are.
            if (table->at(w).contents == DyeWell::Standard)
                SetWellDyeStandardAmount(w, dye, static_cast<double>(table->at(w).quantity));
        }
    }
    // The standard units are taken from the dialog's copy as well.
    m_standardUnits = plate.getStandardUnits();
    RefreshFromSelection();
}
