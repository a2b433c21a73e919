// PlateModel: what the plate pane shows, kept by the plate window so that
// each grid and list is written only when its content changes. Every fill
// and setter compares the new value with what it last pushed to the control
// and touches the control only when they differ; before the model has its
// view (the window, whose pane controls it drives) every operation fails
// (false) and changes nothing.
#pragma once

#include "gui/setup/PlateRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFrmPlateCore;
class PlateControls;

class PlateModel {
public:
    explicit PlateModel(CFrmPlateCore* view = nullptr) : m_view(view) {}

    void setView(CFrmPlateCore* view) { m_view = view; }
    CFrmPlateCore* view() const { return m_view; }

    // Dye grid 1494: one row per dye, the name in column 0; in-use dyes in
    // the large bold font, uncalibrated ones in italics, selected ones white
    // on dark blue.
    bool FillDyeGrid(const std::vector<DyeEntry>& dyes);
    // Every dye row unselected, then the first row showing each name
    // selected; true when every name was found.
    bool HighlightDyes(const std::vector<std::string>& names);
    // Selects exactly the dyes named; the grid is refilled when a flag changed.
    bool SelectDyes(const std::vector<std::string>& names);
    // The selected dyes' names in dye-list order.
    std::vector<std::string> SelectedDyeNames() const;

    // Well grid 1493: heading row, then one row per listed dye of a well.
    bool FillWellGrid(const std::vector<WellRow>& rows);
    // Set grid 1496: heading row, then one row per set.
    bool FillSetGrid(const std::vector<SetRow>& rows);
    // Set row `index` (grid row index + 1); refused outside the grid's rows.
    bool FillSetRow(int index, const SetRow& row);
    // Makes row `index` bold or normal; with `exclusive` every other bold row
    // turns normal. Only rows whose state changes are redrawn.
    bool SetSetRowBold(int index, bool bold, bool exclusive);
    bool SetSetRowType(int index, int32_t type);
    // Writes set row `index` again whatever the grid shows (after the user
    // changed a cell) and redraws the grid.
    bool RefreshSetRow(int index);

    bool FillPlateTypeList(const std::vector<std::string>& names);
    bool FillWellGroupList(const std::vector<std::string>& names);
    // Selects the first entry beginning with the name (without regard to
    // case) and keeps the name; false, nothing changed, when none does.
    bool SetPlateType(const std::string& name);
    bool SetWellGroup(const std::string& name);

    // Mode 0 Wells, 1 Sets: the controls of that mode shown, the others
    // hidden, the plate's selection ring, the radio buttons and the box's
    // caption. The mode word is kept when it succeeded.
    bool ShowMode(int mode);
    // The menu check of Passive References and the pane's legend.
    bool ShowPassiveReferences(bool on);
    // The same, and the contents grid with or without its Passive Ref
    // column, laid out and refilled when the flag changes.
    bool SetPassiveRefColumn(bool on);
    // The set marks of the wells and the names of the sets holding each (the
    // wells' tips): only the wells whose mark or names changed are written,
    // and the plate repainted when any was.
    bool SetWellMarks(const std::vector<WellMark>& marks, const std::vector<std::string>& names);

    // What the pane shows.
    std::vector<DyeEntry> dyes;
    std::vector<ContentsRow> contentsRows;
    std::vector<SetRow> setRows;
    std::vector<WellRow> wellRows;
    std::vector<std::string> plateTypes;
    std::vector<std::string> wellGroups;
    std::string plateType;
    std::string wellGroup;
    std::vector<std::string> typeWords{"Replicate", "Calibrator"};
    bool showEmpties = false;
    int mode = 0;  // 0 Wells, 1 Sets
    bool passiveReferences = false;
    std::vector<WellMark> wellMarks;
    std::vector<std::string> wellSetNames;

private:
    PlateControls* controls() const;
    void writeDyeRow(int row, const DyeEntry& dye);
    void writeSetRowWeight(int index, bool bold);
    bool selectInList(int listId, const std::string& name, std::string& stored);
    bool fillList(int listId, const std::vector<std::string>& names,
                  std::optional<std::vector<std::string>>& pushed, std::vector<std::string>& stored);

    CFrmPlateCore* m_view = nullptr;
    // What was last pushed to each control; empty while nothing was.
    std::optional<std::vector<DyeEntry>> m_pushedDyes;
    std::optional<std::vector<WellRow>> m_pushedWellRows;
    std::vector<std::optional<SetRow>> m_pushedSetRows;
    std::optional<std::vector<std::string>> m_pushedPlateTypes;
    std::optional<std::vector<std::string>> m_pushedWellGroups;
    std::optional<int> m_pushedMode;
    std::optional<bool> m_pushedPassive;
    // A list was refilled since its entry was last selected.
    bool m_plateTypeStale = false;
    bool m_wellGroupStale = false;
};
