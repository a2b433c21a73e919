/*
 * Implements the plate window's core: the orders of the well and set lists under sort keys, the
 * key each heading click gives, well names, look-ups in the working wells, well sets and well
 * groups, and the pane's hover, paste and type reactions. The two sort keys are file-static, so
 * every window shares them through WellListKey and SetListKey. The pane reactions reach controls
 * only through m_controls and return early until AttachControls has given them. The view cache
 * m_plateModel holds the set rows and the mode that the reactions read and change. WrapText
 * formats message text apart from the class.
 */
#include "gui/setup/CFrmPlateCore.h"

#include "core/OptionMap.h"
#include "gui/app/SlotTable.h"
#include "gui/setup/PlateControls.h"

#include <cstdio>

namespace {

// Read and changed by reference through WellListKey; 3 sorts by row, then column.
int s_wellListKey = 3;
int s_setListKey = 0;

// The first value unless the key already holds it.
int toggle(int key, int first, int second)
{
    // For example, key 5 gives 6, key 6 gives 5, and any other key such as 3 gives 5.
    return key == first ? second : first;
}

}  // namespace

CFrmPlateCore::CFrmPlateCore() : m_preferences(&theSlotTable().preferences) {}
CFrmPlateCore::~CFrmPlateCore() = default;

void CFrmPlateCore::AttachControls(PlateControls* controls)
{
    m_controls = controls;
    // The view cache calls back into this object only while controls are attached; detaching also
    // clears its view.
    m_plateModel.setView(controls ? this : nullptr);
}

// --- orders -----------------------------------------------------------------

int& CFrmPlateCore::WellListKey()
{
    return s_wellListKey;
}

int& CFrmPlateCore::SetListKey()
{
    return s_setListKey;
}

bool CFrmPlateCore::WellListLess(const WellRow& a, const WellRow& b)
{
    return WellListLess(s_wellListKey, a, b);
}

bool CFrmPlateCore::WellListLess(int key, const WellRow& a, const WellRow& b)
{
    switch (key) {
    case 0:
        // Key 0 makes every pair equal, so a stable sort keeps the rows in their existing order.
        return false;
    case 1:
        // Keys 1 and 2 are column-major, ascending and descending; 3 and 4 are row-major.
        return a.column != b.column ? a.column < b.column : a.row < b.row;
    case 2:
        return a.column != b.column ? a.column > b.column : a.row > b.row;
    case 3:
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    case 4:
        return a.row != b.row ? a.row > b.row : a.column > b.column;
    case 5:
        return a.dye < b.dye;
    case 6:
        return b.dye < a.dye;
    case 7:
        return a.description < b.description;
    case 8:
        return b.description < a.description;
    case 9:
        return a.contents < b.contents;
    case 10:
        return b.contents < a.contents;
    default:
        // Any key outside 0 to 10 sorts by well index.
        return a.well < b.well;
    }
}

bool CFrmPlateCore::ContentListLess(const SetRow& a, const SetRow& b)
{
    return ContentListLess(s_setListKey, a, b);
}

bool CFrmPlateCore::ContentListLess(int key, const SetRow& a, const SetRow& b)
{
    switch (key) {
    case 1:
        return a.name < b.name;
    case 2:
        return b.name < a.name;
    case 3:
        return a.description < b.description;
    case 4:
        return b.description < a.description;
    case 5:
        return a.type < b.type;
    case 6:
        return b.type < a.type;
    case 7:
        return a.internalControl < b.internalControl;
    case 8:
        return b.internalControl < a.internalControl;
    default:
        // Key 0 and any unknown key make every pair equal.
        return false;
    }
}

int CFrmPlateCore::NextWellListKey(int column, int key)
{
    switch (column) {
    case 0:
        // The Well heading cycles 3, 4, 1, 2, then back to 3; any other key, for example 5, goes
        // to 3.
        return key == 3 ? 4 : key == 4 ? 1 : key == 1 ? 2 : 3;
    case 1:
        return toggle(key, 5, 6);
    case 2:
        return toggle(key, 9, 10);
    case 3:
        return toggle(key, 7, 8);
    default:
        return key;
    }
}

int CFrmPlateCore::NextSetListKey(int column, int key)
{
    switch (column) {
    case 1:
        return toggle(key, 1, 2);
    case 2:
        return toggle(key, 5, 6);
    case 3:
        return toggle(key, 7, 8);
    case 4:
        return toggle(key, 3, 4);
    default:
        return key;
    }
}

std::string CFrmPlateCore::WellName(int row, int column)
{
    char text[32];
    // The row letter is 'A' plus the row and the column is counted from 1, so row 0, column 2
    // gives "A3".
    std::snprintf(text, sizeof text, "%c%d", 'A' + row, column + 1);
    return text;
}

// --- the working table, sets and groups -------------------------------------

const WellDescRow* CFrmPlateCore::findDyeRow(int32_t well, const std::string& dye) const
{
    // A negative well or one past the working table finds nothing, which GetDyeKind reports as 0.
    if (well < 0 || static_cast<size_t>(well) >= m_workingWells.size())
        return nullptr;
    for (const WellDescRow& r : m_workingWells[static_cast<size_t>(well)]) {
        // The dye name must match exactly, including case; the first matching row wins.
        if (r.dye == dye)
            return &r;
    }
    return nullptr;
}

int32_t CFrmPlateCore::GetDyeKind(int32_t well, const std::string& dye) const
{
    const WellDescRow* r = findDyeRow(well, dye);
    return r ? r->contents : 0;
}

std::string CFrmPlateCore::GetDyeDescription(int32_t well, const std::string& dye) const
{
    const WellDescRow* r = findDyeRow(well, dye);
    return r ? r->description : std::string();
}

bool CFrmPlateCore::IsDyePairInUse(const std::string& dye, const std::string& plateType) const
{
    bool used = false;
    for (const auto& well : m_workingWells) {
        for (const WellDescRow& r : well) {
            // Only rows with nonzero contents count as use.
            if (r.dye == dye && r.contents != 0)
                used = true;
        }
    }
    if (!used)
        return false;
    // When the dye is in use, "EMPTY" or the current plate type is always needed.
    if (plateType == "EMPTY" || plateType == m_plateTypeName)
        return true;
    // For any other plate type, the pair is not needed when a calibration exists for the dye on
    // the current plate type. For example, dye in use, plateType "X", current type "Y", and
    // calibration (dye, "Y") present gives false.
    for (const DyeCalibration& c : m_calibrations) {
        if (c.getDye() == dye && c.getPlate() == m_plateTypeName)
            return false;
    }
    return true;
}

WellSetRecord* CFrmPlateCore::FindWellSetRecord(const std::string& name)
{
    for (WellSetRecord& s : m_wellSets) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const WellSetRecord* CFrmPlateCore::FindWellSetRecord(const std::string& name) const
{
    // Reuses the non-const search, which modifies nothing.
    return const_cast<CFrmPlateCore*>(this)->FindWellSetRecord(name);
}

GroupRecord* CFrmPlateCore::FindGroupRecord(const std::string& name)
{
    return GroupRecordAt(FindGroupIndex(name));
}

int CFrmPlateCore::FindGroupIndex(const std::string& name) const
{
    for (size_t i = 0; i < m_wellGroups.groups.size(); ++i) {
        if (m_wellGroups.groups[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

GroupRecord* CFrmPlateCore::GroupRecordAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_wellGroups.groups.size())
        return nullptr;
    return &m_wellGroups.groups[static_cast<size_t>(index)];
}

GroupRecord* CFrmPlateCore::CurrentGroupRecord()
{
    // The selected index may be -1 or past the end; GroupRecordAt then returns nullptr.
    return GroupRecordAt(m_wellGroups.selected);
}

// --- what the main frame sets -----------------------------------------------

void CFrmPlateCore::SetFixedWellSections(bool on)
{
    // Each step is optional: the preference needs m_preferences, the menu check needs attached
    // controls.
    if (m_preferences)
        m_preferences->setBool(kPrefFixedWellSections, on);
    if (m_controls)
        m_controls->CheckMenuCommand(plateid::kFixedWellSectionsCommand, on);
}

// --- reactions to the pane --------------------------------------------------

bool CFrmPlateCore::OnGridPasteMenu(int gridId, int row, int column)
{
    (void)row;
    if (!m_controls)
        return false;
    int descriptionColumn = -1;
    if (gridId == plateid::kContentsGrid)
        descriptionColumn = m_plateModel.passiveReferences ? 6 : 5;
    else if (gridId == plateid::kWellGrid)
        descriptionColumn = 3;
    else if (gridId == plateid::kSetGrid)
        descriptionColumn = 4;
    PlateGridPort* grid = m_controls->grid(gridId);
    // An unknown grid keeps -1, which no column matches.
    if (!grid || column != descriptionColumn)
        return false;
    if (m_controls->TrackPopupMenu(plateid::kPasteMenu) == plateid::kPasteCommand)
        grid->PasteClipboard();
    return true;
}

void CFrmPlateCore::OnPlateWellHover(int32_t well)
{
    // Acts only in Sets mode (mode 1).
    if (!m_controls || m_plateModel.mode != 1)
        return;
    std::vector<std::string> names;
    // A well outside the plate collects no set names, so no row is held.
    if (well >= 0 && well < m_wellCount) {
        for (const WellSetRecord& s : m_wellSets) {
            if (static_cast<size_t>(well) < s.mask.size() && s.mask[static_cast<size_t>(well)])
                names.push_back(s.name);
        }
    }
    bool first = true;
    for (size_t i = 0; i < m_plateModel.setRows.size(); ++i) {
        bool held = false;
        for (const std::string& n : names)
            held = held || n == m_plateModel.setRows[i].name;
        if (!held)
            continue;
        // Only the first held row passes true as the third argument; later rows pass false.
        m_plateModel.SetSetRowBold(static_cast<int>(i), true, first);
        first = false;
    }
    // Still true here only when no set row holds the well.
    if (first)
        m_plateModel.SetSetRowBold(-1, false, true);
}

void CFrmPlateCore::OnSetRowHover(int row)
{
    if (!m_controls || !m_controls->plate())
        return;
    PlateWellsPort& plate = *m_controls->plate();
    // Grid row 0 is the heading row, so row 1 is set row 0, and the heading gives -1.
    const int index = row - 1;
    if (index >= 0 && static_cast<size_t>(index) < m_plateModel.setRows.size()) {
        plate.ResetAllWellHighlights();
        if (const WellSetRecord* set = FindWellSetRecord(m_plateModel.setRows[static_cast<size_t>(index)].name)) {
            for (size_t w = 0; w < set->mask.size(); ++w) {
                if (set->mask[w])
                    plate.SetWellHighlight(static_cast<int32_t>(w), -1, true);
            }
        }
    }
    // Runs even for the heading or an out-of-range row, as does the paint.
    m_plateModel.SetSetRowBold(index, true, true);
    plate.TriggerPaint();
}

void CFrmPlateCore::OnSetTypeChanged(int row, int column)
{
    if (!m_controls || column != 2)
        return;
    PlateGridPort* grid = m_controls->grid(plateid::kSetGrid);
    const int index = row - 1;
    // Only the type column 2 is handled, and the heading row gives index -1, which is rejected.
    if (!grid || index < 0 || static_cast<size_t>(index) >= m_plateModel.setRows.size())
        return;
    const std::string text = grid->GetItemText(row, column);
    int32_t type = -1;
    if (text == "Replicate")
        type = SetReplicate;
    else if (text == "Calibrator")
        type = SetCalibrator;
    // Other text leaves type at -1: neither the row nor the set changes, but the row is still
    // refreshed.
    if (type >= 0) {
        m_plateModel.SetSetRowType(index, type);
        // The set is found by its row's name, so the record and the grid row stay in step.
        if (WellSetRecord* set = FindWellSetRecord(m_plateModel.setRows[static_cast<size_t>(index)].name))
            set->type = type;
    }
    m_plateModel.RefreshSetRow(index);
}

void CFrmPlateCore::OnDyeGridHover()
{
    if (m_controls && m_controls->plate())
        m_controls->plate()->ResetAllWellHighlights();
}

void CFrmPlateCore::OnPaneMouseMove()
{
    if (!m_controls || !m_controls->plate())
        return;
    m_controls->plate()->ResetAllWellHighlights();
    // Repaints at once instead of waiting for the next paint.
    m_controls->plate()->RedrawNow();
}

// --- messages ----------------------------------------------------------------

void WrapText(std::string& text, int width)
{
    // Trailing blanks go before the line feed is added, so "ab  " becomes "ab\n".
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty() || text.back() != '\n')
        text += '\n';
    // A width below 1 leaves the text only normalised.
    if (width < 1)
        return;
    const size_t w = static_cast<size_t>(width);
    size_t start = 0;
    while (start < text.size()) {
        // Every line ends in the added line feed, so end is never npos.
        const size_t end = text.find('\n', start);  // the text ends in a line feed
        if (end - start <= w) {
            start = end + 1;
            continue;
        }
        // Searching back from start + w also finds a blank just after the w-th character. For
        // example, width 5 and "hello world\n": the blank at 5 becomes a line feed, giving
        // "hello\nworld\n".
        const size_t blank = text.rfind(' ', start + w);
        // A blank at the line's start is not used, so such a line is cut instead.
        if (blank != std::string::npos && blank > start) {
            size_t first = blank;
            // The whole run of blanks around the break is removed before one line feed replaces
            // it.
            while (first > start && text[first - 1] == ' ')
                --first;
            size_t last = blank + 1;
            while (last < text.size() && text[last] == ' ')
                ++last;
            text.erase(first, last - first);
            text.insert(text.begin() + std::ptrdiff_t(first), '\n');
            start = first + 1;
        } else {
            // Without a usable blank the line is cut after w characters; width 3 turns "abcdef\n"
            // into "abc\ndef\n".
            text.insert(start + w, 1, '\n');
            start += w + 1;
        }
    }
}
