/*
 * Keeps the plate editor's state (dyes, well rows, set rows, list contents, mode,
 * passive-reference flag and well marks) and pushes it to the plate pane through the PlateControls
 * interface. Most Fill and Set methods store the new value first, then compare it with the copy
 * last pushed to the widgets (the m_pushed members) and write only what differs. Repeated calls
 * with unchanged data therefore do no widget work. The methods returning bool return false when
 * there is no view or no matching control. Methods that change a grid outside this bookkeeping,
 * such as HighlightDyes and RefreshSetRow, drop the pushed copy so the next fill writes again.
 */
#include "gui/setup/PlateModel.h"

#include "controls/framework/Gdi.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/setup/PlateControls.h"

#include <algorithm>
#include <cctype>

using kvctl::gdi::rgb;

namespace {

// Selected cells are white on dark blue and the others black on white; colour() picks one pair per
// cell.
constexpr uint32_t kSelectedBack = rgb(0, 0, 200);
constexpr uint32_t kSelectedText = rgb(255, 255, 255);
constexpr uint32_t kPlainBack = rgb(255, 255, 255);
constexpr uint32_t kPlainText = rgb(0, 0, 0);

// -11 is the normal text size and -14 the size of in-use dyes. Bold rows use weight 1000 and the
// rest use 400.
constexpr int kSmallHeight = -11;
constexpr int kLargeHeight = -14;
constexpr int kNormalWeight = 400;
constexpr int kBoldWeight = 1000;

void colour(PlateGridPort& grid, int row, int column, bool selected)
{
    grid.SetItemColours(row, column, selected ? kSelectedBack : kPlainBack, selected ? kSelectedText : kPlainText);
}

// Case-insensitive prefix test that lets a shorter name pick a list entry: "typea" matches "TypeA
// 96".
bool beginsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Brings a grid's rows (below `headingRows` heading rows) to `rows`: the
// row count set, then only the rows that differ from what was last pushed
// written (all of them when nothing was), the columns widened.
template <class Row, class Write>
void refillRows(PlateGridPort& grid, std::optional<std::vector<Row>>& pushed, const std::vector<Row>& rows,
                int headingRows, Write write)
{
    // Example: with one heading row, pushed rows {a,b,c} and new rows {a,x,c,d}, the grid gets 5
    // rows and only grid rows 2 and 4 are written. When the rows shrink, SetRowCount drops the
    // extra rows and nothing else is written.
    const int n = static_cast<int>(rows.size());
    if (grid.GetRowCount() != n + headingRows)
        grid.SetRowCount(n + headingRows);
    for (int i = 0; i < n; ++i) {
        const Row& row = rows[static_cast<size_t>(i)];
        if (pushed && i < static_cast<int>(pushed->size()) && (*pushed)[static_cast<size_t>(i)] == row)
            continue;
        write(i + headingRows, row);
    }
    grid.ExpandColumnsToFit();
    // The pushed copy is taken after the writes, so it describes what the grid now shows.
    pushed = rows;
}

}  // namespace

PlateControls* PlateModel::controls() const
{
    // Null when the model has no view; the public methods check this before touching a control.
    return m_view ? m_view->controls() : nullptr;
}

// --- dye grid ---------------------------------------------------------------

void PlateModel::writeDyeRow(int row, const DyeEntry& dye)
{
    // Called only from FillDyeGrid's refill, after FillDyeGrid has checked that the grid exists.
    PlateGridPort& grid = *controls()->grid(plateid::kDyeGrid);
    grid.SetItemText(row, 0, dye.name);
    // In-use dyes are larger and bold, and uncalibrated dyes are italic, so a dye can be both.
    grid.SetItemFont(row, 0, dye.inUse ? kLargeHeight : kSmallHeight, dye.inUse ? kBoldWeight : kNormalWeight,
                     dye.uncalibrated);
    colour(grid, row, 0, dye.selected);
}

bool PlateModel::FillDyeGrid(const std::vector<DyeEntry>& newDyes)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kDyeGrid))
        return false;
    // The list is stored even when the grid needs no write, so SelectDyes works on the latest
    // dyes.
    dyes = newDyes;
    if (m_pushedDyes && *m_pushedDyes == newDyes)
        return true;
    refillRows(*c->grid(plateid::kDyeGrid), m_pushedDyes, newDyes, 0,
               [this](int row, const DyeEntry& dye) { writeDyeRow(row, dye); });
    return true;
}

bool PlateModel::HighlightDyes(const std::vector<std::string>& names)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kDyeGrid))
        return false;
    PlateGridPort& grid = *c->grid(plateid::kDyeGrid);
    const int n = grid.GetRowCount();
    // Every row is reset to plain first, so only the given names stay highlighted. The dyes'
    // selected flags are not changed.
    for (int r = 0; r < n; ++r)
        colour(grid, r, 0, false);
    bool all = true;
    for (const std::string& name : names) {
        int found = -1;
        // Only the first row whose text matches exactly is highlighted. A name with no row makes
        // the result false, but the other names are still highlighted.
        for (int r = 0; r < n && found < 0; ++r) {
            if (grid.GetItemText(r, 0) == name)
                found = r;
        }
        if (found < 0)
            all = false;
        else
            colour(grid, found, 0, true);
    }
    // The grid's colours no longer follow the dyes' selected flags: the next
    // fill writes every row again.
    m_pushedDyes.reset();
    return all;
}

bool PlateModel::SelectDyes(const std::vector<std::string>& names)
{
    if (!controls())
        return false;
    bool changed = false;
    for (DyeEntry& d : dyes) {
        // A dye is selected exactly when its name is in `names`. Names matching no dye are
        // ignored, and the grid is refilled only when some flag flipped.
        const bool on = std::find(names.begin(), names.end(), d.name) != names.end();
        if (d.selected != on) {
            d.selected = on;
            changed = true;
        }
    }
    if (changed)
        FillDyeGrid(dyes);
    return true;
}

std::vector<std::string> PlateModel::SelectedDyeNames() const
{
    std::vector<std::string> out;
    for (const DyeEntry& d : dyes) {
        if (d.selected)
            out.push_back(d.name);
    }
    return out;
}

// --- well grid --------------------------------------------------------------

bool PlateModel::FillWellGrid(const std::vector<WellRow>& rows)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kWellGrid))
        return false;
    wellRows = rows;
    if (m_pushedWellRows && *m_pushedWellRows == rows)
        return true;
    PlateGridPort& grid = *c->grid(plateid::kWellGrid);
    // Row 0 is the heading. The columns are well name, dye, contents word and description, and
    // only the description cell is editable.
    refillRows(grid, m_pushedWellRows, rows, 1, [&grid](int r, const WellRow& w) {
        grid.SetItemText(r, 0, CFrmPlateCore::WellName(w.row, w.column));
        grid.SetItemText(r, 1, w.dye);
        grid.SetItemText(r, 2, contentsWord(w.contents));
        grid.SetItemText(r, 3, w.description);
        for (int col = 0; col < 3; ++col)
            grid.SetItemReadOnly(r, col, true);
        grid.SetItemReadOnly(r, 3, false);
    });
    return true;
}

// --- set grid ---------------------------------------------------------------

bool PlateModel::FillSetGrid(const std::vector<SetRow>& rows)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kSetGrid))
        return false;
    setRows = rows;
    PlateGridPort& grid = *c->grid(plateid::kSetGrid);
    const int n = static_cast<int>(rows.size());
    // The grid counts as unchanged only when it has one heading row plus n rows and each pushed
    // row equals the new one. An empty pushed slot counts as different.
    bool same = grid.GetRowCount() == n + 1 && static_cast<int>(m_pushedSetRows.size()) == n;
    for (int i = 0; same && i < n; ++i)
        same = m_pushedSetRows[static_cast<size_t>(i)] == rows[static_cast<size_t>(i)];
    if (same)
        return true;
    if (grid.GetRowCount() != n + 1)
        grid.SetRowCount(n + 1);
    // Pushed slots beyond n are dropped so a later list is not compared with rows that are gone.
    // The slots kept let FillSetRow skip rows that did not change.
    m_pushedSetRows.resize(static_cast<size_t>(n));
    grid.ExpandColumnsToFit();
    for (int i = 0; i < n; ++i)
        FillSetRow(i, rows[static_cast<size_t>(i)]);
    grid.Redraw();
    return true;
}

bool PlateModel::FillSetRow(int index, const SetRow& row)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kSetGrid))
        return false;
    PlateGridPort& grid = *c->grid(plateid::kSetGrid);
    // The grid row must already exist (row 0 is the heading), so FillSetGrid sets the row count
    // before calling this. Index 2, for example, needs at least 4 grid rows.
    if (index < 0 || index + 1 >= grid.GetRowCount())
        return false;
    const size_t i = static_cast<size_t>(index);
    // The stored rows grow to take the index, so a row can be filled beyond the list last given to
    // FillSetGrid.
    if (setRows.size() <= i)
        setRows.resize(i + 1);
    setRows[i] = row;
    if (m_pushedSetRows.size() <= i)
        m_pushedSetRows.resize(i + 1);
    if (m_pushedSetRows[i] && *m_pushedSetRows[i] == row)
        return true;

    const int r = index + 1;
    // Column 0 is a read-only colour swatch showing the set's colour.
    grid.SetItemColours(r, 0, row.colour, kPlainText);
    grid.SetItemReadOnly(r, 0, true);
    grid.SetItemText(r, 1, row.name);
    grid.SetCellEditor(r, 2, 1, typeWords);
    grid.SetItemText(r, 2, setTypeWord(row.type));
    // Only calibrator sets pick an internal control from the row's choices. Other types show a
    // read-only "N/A" with a plain text editor.
    if (row.type == SetCalibrator) {
        grid.SetCellEditor(r, 3, 1, row.choices);
        grid.SetItemText(r, 3, row.internalControl);
        grid.SetItemReadOnly(r, 3, false);
    } else {
        grid.SetCellEditor(r, 3, 0, {});
        grid.SetItemText(r, 3, "N/A");
        grid.SetItemReadOnly(r, 3, true);
    }
    grid.SetItemText(r, 4, row.description);
    for (int col = 1; col <= 4; ++col) {
        grid.SetItemFont(r, col, kSmallHeight, row.emphasised ? kBoldWeight : kNormalWeight, false);
        colour(grid, r, col, row.selected);
    }
    // Recorded only after all the writes, so an early return above leaves the previous pushed copy
    // in place.
    m_pushedSetRows[i] = row;
    return true;
}

void PlateModel::writeSetRowWeight(int index, bool bold)
{
    PlateGridPort& grid = *controls()->grid(plateid::kSetGrid);
    const int r = index + 1;
    // Rows not yet in the grid are skipped, while the caller's stored flag still changes.
    if (r >= grid.GetRowCount())
        return;
    for (int col = 1; col <= 4; ++col)
        grid.SetItemFont(r, col, kSmallHeight, bold ? kBoldWeight : kNormalWeight, false);
}

bool PlateModel::SetSetRowBold(int index, bool bold, bool exclusive)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kSetGrid))
        return false;
    bool changed = false;
    for (size_t j = 0; j < setRows.size(); ++j) {
        const bool self = static_cast<int>(j) == index;
        // With `exclusive`, every other emphasised row is visited too and unbolded; without it
        // only the indexed row changes. Example: with rows 0 and 2 bold, SetSetRowBold(1, true,
        // true) unbolds 0 and 2 and bolds 1. An out-of-range index bolds nothing, but with
        // `exclusive` it still clears the others.
        if (!self && !(exclusive && setRows[j].emphasised))
            continue;
        const bool want = self && bold;
        if (setRows[j].emphasised == want)
            continue;
        setRows[j].emphasised = want;
        writeSetRowWeight(static_cast<int>(j), want);
        // The pushed copy is patched rather than dropped because the grid now shows this weight.
        // The next FillSetRow of an otherwise equal row then writes nothing.
        if (j < m_pushedSetRows.size() && m_pushedSetRows[j])
            m_pushedSetRows[j]->emphasised = want;
        changed = true;
    }
    if (changed)
        c->grid(plateid::kSetGrid)->Redraw();
    return true;
}

bool PlateModel::SetSetRowType(int index, int32_t type)
{
    if (!controls())
        return false;
    if (index < 0 || index >= static_cast<int>(setRows.size()))
        return false;
    // Only the stored type changes. The grid shows it after RefreshSetRow, or after a fill whose
    // row differs from the pushed one.
    setRows[static_cast<size_t>(index)].type = type;
    return true;
}

bool PlateModel::RefreshSetRow(int index)
{
    PlateControls* c = controls();
    if (!c || !c->grid(plateid::kSetGrid) || index < 0 || index >= static_cast<int>(setRows.size()))
        return false;
    // Dropping the pushed copy forces FillSetRow to write every cell, which picks up changes made
    // outside the bookkeeping, such as SetSetRowType.
    if (static_cast<size_t>(index) < m_pushedSetRows.size())
        m_pushedSetRows[static_cast<size_t>(index)].reset();
    const bool ok = FillSetRow(index, setRows[static_cast<size_t>(index)]);
    c->grid(plateid::kSetGrid)->Redraw();
    return ok;
}

// --- lists ------------------------------------------------------------------

bool PlateModel::fillList(int listId, const std::vector<std::string>& names,
                          std::optional<std::vector<std::string>>& pushed, std::vector<std::string>& stored)
{
    PlateControls* c = controls();
    if (!c || !c->list(listId))
        return false;
    // Stored even when unchanged, so the names reflect the last call.
    stored = names;
    if (pushed && *pushed == names)
        return true;
    PlateListPort& list = *c->list(listId);
    list.ResetContent();
    for (const std::string& n : names)
        list.AddString(n);
    pushed = names;
    // The list lost its selection: the next choice selects again.
    (listId == plateid::kPlateTypeList ? m_plateTypeStale : m_wellGroupStale) = true;
    return true;
}

bool PlateModel::FillPlateTypeList(const std::vector<std::string>& names)
{
    return fillList(plateid::kPlateTypeList, names, m_pushedPlateTypes, plateTypes);
}

bool PlateModel::FillWellGroupList(const std::vector<std::string>& names)
{
    return fillList(plateid::kWellGroupList, names, m_pushedWellGroups, wellGroups);
}

bool PlateModel::selectInList(int listId, const std::string& name, std::string& stored)
{
    PlateControls* c = controls();
    if (!c || !c->list(listId))
        return false;
    bool& stale = listId == plateid::kPlateTypeList ? m_plateTypeStale : m_wellGroupStale;
    // A name equal to the last one chosen is skipped only while the list has kept its selection;
    // after a refill it is looked up again.
    if (name == stored && !stale)
        return true;
    PlateListPort& list = *c->list(listId);
    const int n = list.GetCount();
    for (int i = 0; i < n; ++i) {
        // The first entry beginning with `name`, ignoring case, is chosen. When none matches, the
        // selection and the stored name stay as they were and the result is false.
        if (beginsWithNoCase(list.GetText(i), name)) {
            list.SetCurSel(i);
            stored = name;
            stale = false;
            return true;
        }
    }
    return false;
}

bool PlateModel::SetPlateType(const std::string& name)
{
    return selectInList(plateid::kPlateTypeList, name, plateType);
}

bool PlateModel::SetWellGroup(const std::string& name)
{
    return selectInList(plateid::kWellGroupList, name, wellGroup);
}

// --- modes ------------------------------------------------------------------

bool PlateModel::ShowMode(int newMode)
{
    PlateControls* c = controls();
    if (!c || !c->plate())
        return false;
    // A repeat call with the pushed mode writes nothing.
    if (m_pushedMode && *m_pushedMode == newMode) {
        mode = newMode;
        return true;
    }
    // Mode 1 shows sets and any other value shows wells; the selection ring is thinner in set
    // mode.
    const bool sets = newMode == 1;
    c->plate()->SetSelectionRingWidthFrac(sets ? 0.15 : 0.23);
    for (int id : {plateid::kSetGrid, plateid::kNewSet, plateid::kDeleteSet, plateid::kUpdateSet})
        c->ShowControl(id, sets);
    for (int id : {plateid::kWellGrid, plateid::kWellGroupList, plateid::kWellGroupLabel, plateid::kManageGroups,
                   plateid::kShowEmpties})
        c->ShowControl(id, !sets);
    c->CheckButton(plateid::kSetsRadio, sets);
    c->CheckButton(plateid::kWellsRadio, !sets);
    c->SetControlText(plateid::kModeBox, sets ? "Sets" : "Wells");
    m_pushedMode = newMode;
    mode = newMode;
    return true;
}

bool PlateModel::ShowPassiveReferences(bool on)
{
    PlateControls* c = controls();
    if (!c)
        return false;
    // Stored before the compare, so the flag follows the last call even when nothing is written.
    passiveReferences = on;
    if (m_pushedPassive && *m_pushedPassive == on)
        return true;
    c->CheckMenuCommand(plateid::kPassiveReferencesCommand, on);
    c->SetLegendFlag(on);
    c->InvalidateLegend();
    m_pushedPassive = on;
    return true;
}

bool PlateModel::SetPassiveRefColumn(bool on)
{
    if (!controls())
        return false;
    // Computed before ShowPassiveReferences updates `passiveReferences`. The view is told of the
    // column change only when the flag flips or was never pushed.
    const bool changed = on != passiveReferences || !m_pushedPassive;
    if (!ShowPassiveReferences(on))
        return false;
    if (changed)
        m_view->OnPassiveColumnChanged();
    return true;
}

bool PlateModel::SetWellMarks(const std::vector<WellMark>& marks, const std::vector<std::string>& names)
{
    PlateControls* c = controls();
    if (!c || !c->plate())
        return false;
    PlateWellsPort& plate = *c->plate();
    bool changed = false;
    for (size_t w = 0; w < marks.size(); ++w) {
        // Wells beyond the end of `names` get an empty tip text.
        const std::string name = w < names.size() ? names[w] : std::string();
        // Each well is compared with the marks and names last set, and a well added since then
        // counts as changed.
        const bool sameMark = w < wellMarks.size() && wellMarks[w] == marks[w];
        const bool sameName = w < wellSetNames.size() && wellSetNames[w] == name;
        if (!sameMark)
            plate.SetWellMark(static_cast<int32_t>(w), marks[w].colour, marks[w].marked);
        if (!sameName)
            plate.SetWellTipText(static_cast<int32_t>(w), name);
        changed = changed || !sameMark || !sameName;
    }
    wellMarks = marks;
    wellSetNames = names;
    // Padded or cut to the mark count, so the next call compares names well by well in the same
    // way as the marks.
    wellSetNames.resize(marks.size());
    // One repaint for the whole call, and none when nothing changed.
    if (changed)
        plate.TriggerPaint();
    return true;
}
