// Recording stand-ins of the plate pane's controls (PlateControls): each
// keeps what it was told and counts the calls that changed it, so a test can
// read the cells, fonts and colours back and see whether a fill touched a
// control at all.
#pragma once

#include "gui/setup/PlateControls.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platetest {

// One cell as the fake grid saw it; each field keeps the last value written through the port, and
// the defaults (empty text, zero font, colours 0xFFFFFFFF, no editor, image -1) stand for a cell
// never written that way.
struct FakeCell {
    std::string text;
    int height = 0;
    int weight = 0;
    bool italic = false;
    uint32_t background = 0xFFFFFFFF;  // never set
    uint32_t foreground = 0xFFFFFFFF;
    bool readOnly = false;
    int editor = 0;
    std::vector<std::string> options;
    int image = -1;
};

// Grid fake keyed by (row, column); a cell exists only once it is written through the port, typed
// by userTypes or read through at(), so a test can tell from `cells` and `written` which cells a
// fill reached.
class FakeGrid : public PlateGridPort {
public:
    int GetRowCount() const override { return rows; }
    // Shrinking the count drops every stored cell whose row is n or more, typed text included, so
    // after SetRowCount(0) no cell is left; `written` keeps its entries.
    void SetRowCount(int n) override {
        ++touches;
        rows = n;
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.first >= n ? cells.erase(it) : std::next(it);
    }
    // Reading an unknown cell answers "" and, unlike at(), adds no cell.
    std::string GetItemText(int row, int column) const override {
        auto it = cells.find({row, column});
        return it == cells.end() ? std::string() : it->second.text;
    }
    // Every per-cell setter goes through cell(), so each call counts one touch and marks the cell
    // as written.
    void SetItemText(int row, int column, const std::string& text) override { cell(row, column).text = text; }
    void SetItemFont(int row, int column, int height, int weight, bool italic) override {
        FakeCell& c = cell(row, column);
        c.height = height;
        c.weight = weight;
        c.italic = italic;
    }
    void SetItemColours(int row, int column, uint32_t background, uint32_t text) override {
        FakeCell& c = cell(row, column);
        c.background = background;
        c.foreground = text;
    }
    void SetItemReadOnly(int row, int column, bool readOnly) override { cell(row, column).readOnly = readOnly; }
    void SetCellEditor(int row, int column, int kind, const std::vector<std::string>& options) override {
        FakeCell& c = cell(row, column);
        c.editor = kind;
        c.options = options;
    }
    // Layout and repaint calls count in touches and also in their own counter, so a test can
    // assert for instance that a fill redrew the grid exactly once.
    void ExpandColumnsToFit() override {
        ++touches;
        ++expands;
    }
    void Redraw() override {
        ++touches;
        ++redraws;
    }
    void PasteClipboard() override {
        ++touches;
        ++pastes;
    }

    // Shape setters count a touch and keep only the last value; widths and heights are kept per
    // column or row, a later call replacing an earlier one.
    void SetColumnCount(int n) override {
        ++touches;
        columns = n;
    }
    void SetFixedRowCount(int n) override {
        ++touches;
        fixedRows = n;
    }
    void SetColumnWidth(int column, int width) override {
        ++touches;
        widths[column] = width;
    }
    void SetRowHeight(int row, int height) override {
        ++touches;
        heights[row] = height;
    }
    void SetItemImage(int row, int column, int image) override { cell(row, column).image = image; }

    // at() uses the map's operator[], so asking for an unwritten cell inserts a default FakeCell
    // without counting a touch or marking it written.
    const FakeCell& at(int row, int column) { return cells[{row, column}]; }
    // A cell the user typed into, not through the port.
    void userTypes(int row, int column, const std::string& text) { cells[{row, column}].text = text; }

    int rows = 0;
    int columns = 0;
    int fixedRows = 0;
    std::map<int, int> widths;
    std::map<int, int> heights;
    // Sum of every changing call, each per-cell write included; reads never count, so zero means a
    // fill left the grid alone.
    int touches = 0;
    int expands = 0;
    int redraws = 0;
    int pastes = 0;
    std::set<std::pair<int, int>> written;  // cells written through the port
    std::map<std::pair<int, int>, FakeCell> cells;

private:
    // The one path for per-cell writes from the port: it counts the touch and records the cell
    // before handing it out.
    FakeCell& cell(int row, int column) {
        ++touches;
        written.insert({row, column});
        return cells[{row, column}];
    }
};

class FakeList : public PlateListPort {
public:
    // Empties the entries and drops the selection to -1, the value GetCurSel answers for no
    // selection.
    void ResetContent() override {
        ++touches;
        entries.clear();
        current = -1;
    }
    void AddString(const std::string& text) override {
        ++touches;
        entries.push_back(text);
    }
    int GetCount() const override { return static_cast<int>(entries.size()); }
    // An index out of range, negative included, gives "".
    std::string GetText(int index) const override {
        return index >= 0 && index < GetCount() ? entries[static_cast<size_t>(index)] : std::string();
    }
    // The index is stored as given, not checked against entries, so a test sees exactly what the
    // code asked for.
    void SetCurSel(int index) override {
        ++touches;
        current = index;
    }
    int GetCurSel() const override { return current; }

    std::vector<std::string> entries;
    int current = -1;
    int touches = 0;
};

// Plate fake for highlights, selection, marks, tips and sections; it counts only resets, paints,
// ring sets, redraws and mark writes, and has no general touch count.
class FakePlate : public PlateWellsPort {
public:
    void ResetAllWellHighlights() override {
        ++resets;
        highlighted.clear();
    }
    // Highlights form a set of (well, section): turning one on twice keeps one entry, turning off
    // an absent one does nothing, and neither is counted.
    void SetWellHighlight(int32_t well, int32_t section, bool on) override {
        if (on)
            highlighted.insert({well, section});
        else
            highlighted.erase({well, section});
    }
    void TriggerPaint() override { ++paints; }
    void SetSelectionRingWidthFrac(double fraction) override {
        ++ringSets;
        ring = fraction;
    }
    void RedrawNow() override { ++redraws; }
    int32_t GetRows() override { return rows; }
    int32_t GetColumns() override { return columns; }
    // Replaces the selection with r*c cleared wells; unselectable wells and the other per-well
    // maps are kept. For example SetPlateSize(8, 12) gives 96 unselected wells.
    void SetPlateSize(int32_t r, int32_t c) override {
        rows = r;
        columns = c;
        selected.assign(static_cast<size_t>(r * c), false);
    }
    // Wells outside 0 to size-1 read as unselected.
    bool GetSelection(int32_t well) override {
        return well >= 0 && static_cast<size_t>(well) < selected.size() && selected[static_cast<size_t>(well)];
    }
    // A well made unselectable refuses selection but can still be deselected; wells out of range
    // are ignored.
    void SetSelection(int32_t well, bool on) override {
        if (on && unselectable.count(well))
            return;
        if (well >= 0 && static_cast<size_t>(well) < selected.size())
            selected[static_cast<size_t>(well)] = on;
    }
    // Clears every well but keeps the plate size.
    void ClearWellSelections() override { selected.assign(selected.size(), false); }
    void SetSelectionColor(int32_t well, uint32_t colour) override { selectionColours[well] = colour; }
    void SetWellMark(int32_t well, uint32_t colour, bool marked) override {
        ++markWrites;
        marks[well] = {colour, marked};
    }
    void SetWellTipText(int32_t well, const std::string& text) override { tips[well] = text; }
    // A new common section count drops every per-well override; colours already in sectionColours
    // stay.
    void SetNumWellSections(int32_t n) override {
        sectionCount = n;
        singleSections.clear();
    }
    void SetNumSingleWellSections(int32_t well, int32_t n) override { singleSections[well] = n; }
    void SetWellSectionColor(int32_t well, int32_t section, uint32_t colour) override {
        sectionColours[{well, section}] = colour;
    }
    void SetSelectable(int32_t well, bool on) override {
        if (on)
            unselectable.erase(well);
        else
            unselectable.insert(well);
    }
    // The sections of a well and their colours, section 0 first.
    std::vector<uint32_t> sections(int32_t well) const {
        auto it = singleSections.find(well);
        // A per-well count from SetNumSingleWellSections wins over the common one; with the
        // default count of 1 and no colour set, sections(5) gives {0xFFFFFFFF}.
        const int32_t n = it == singleSections.end() ? sectionCount : it->second;
        std::vector<uint32_t> out;
        for (int32_t s = 0; s < n; ++s) {
            auto c = sectionColours.find({well, s});
            out.push_back(c == sectionColours.end() ? 0xFFFFFFFFu : c->second);
        }
        return out;
    }

    std::set<std::pair<int32_t, int32_t>> highlighted;
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<bool> selected;
    std::map<int32_t, uint32_t> selectionColours;
    std::map<int32_t, std::pair<uint32_t, bool>> marks;
    std::map<int32_t, std::string> tips;
    int markWrites = 0;
    // Starts at one section per well, so sections() answers one entry before any
    // SetNumWellSections.
    int32_t sectionCount = 1;
    std::map<int32_t, int32_t> singleSections;
    std::map<std::pair<int32_t, int32_t>, uint32_t> sectionColours;
    // Wells whose last SetSelectable call turned selection off.
    std::set<int32_t> unselectable;
    double ring = 0.0;
    int resets = 0;
    int paints = 0;
    int ringSets = 0;
    int redraws = 0;
};

// Control fake: hands out the four grids, two lists and one plate by id and records show, check,
// text, legend and menu calls; its touches counts only its own calls, not those made on the grids
// or lists.
class FakeControls : public PlateControls {
public:
    // Any id other than the four grid ids gives null, as list() does for any id other than the two
    // list ids.
    PlateGridPort* grid(int id) override {
        switch (id) {
        case plateid::kDyeGrid:
            return &dyeGrid;
        case plateid::kContentsGrid:
            return &contentsGrid;
        case plateid::kWellGrid:
            return &wellGrid;
        case plateid::kSetGrid:
            return &setGrid;
        default:
            return nullptr;
        }
    }
    PlateListPort* list(int id) override {
        return id == plateid::kPlateTypeList ? &plateTypes : id == plateid::kWellGroupList ? &wellGroups : nullptr;
    }
    PlateWellsPort* plate() override { return &wells; }

    void ShowControl(int id, bool show) override {
        ++touches;
        visible[id] = show;
    }
    void CheckButton(int id, bool checked) override {
        ++touches;
        buttonChecks[id] = checked;
    }
    // operator[] makes a button never checked read false, and adds it to buttonChecks.
    bool IsButtonChecked(int id) override { return buttonChecks[id]; }
    void SetControlText(int id, const std::string& text) override {
        ++touches;
        texts[id] = text;
    }
    void SetLegendFlag(bool on) override {
        ++touches;
        legend = on;
    }
    // Legend repaints have their own counter and are not counted in touches.
    void InvalidateLegend() override { ++legendRepaints; }
    // With hasMenu false both menu calls answer false and record nothing; CheckMenuCommand still
    // counts a touch, EnableMenuCommand never does.
    bool CheckMenuCommand(int command, bool checked) override {
        ++touches;
        if (!hasMenu)
            return false;
        menuChecks[command] = checked;
        return true;
    }
    bool EnableMenuCommand(int command, bool enabled) override {
        if (!hasMenu)
            return false;
        menuEnables[command] = enabled;
        return true;
    }
    // Each popup request is logged in order and answered with popupAnswer, 0 unless a test sets
    // it.
    int TrackPopupMenu(int menuId) override {
        popups.push_back(menuId);
        return popupAnswer;
    }

    FakeGrid dyeGrid, contentsGrid, wellGrid, setGrid;
    FakeList plateTypes, wellGroups;
    FakePlate wells;
    std::map<int, bool> visible;
    std::map<int, bool> buttonChecks;
    std::map<int, std::string> texts;
    std::map<int, bool> menuChecks;
    std::map<int, bool> menuEnables;
    bool hasMenu = true;
    bool legend = false;
    int legendRepaints = 0;
    int touches = 0;
    std::vector<int> popups;
    int popupAnswer = 0;
};

}  // namespace platetest
