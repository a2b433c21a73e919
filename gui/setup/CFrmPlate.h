// CFrmPlate: the plate window as its pane (DialogPlateMain) sees it. The pane
// forwards every user action to one of these members; the plate window's
// operations implement them. The base versions do nothing, so a window (or a
// test) overrides the ones it handles.
#pragma once

#include "gui/setup/CFrmPlateCore.h"

#include <cstdint>
#include <string>

class CFrmPlate : public CFrmPlateCore {
public:
    CFrmPlate();
    ~CFrmPlate() override;

    // OK (under the wait cursor): true when the plate was accepted.
    virtual bool AcceptPlate();
    // Cancel: leaves the window, asking first when there are changes.
    virtual void CancelPlate();
    // The plate-type list closed on another plate type.
    virtual void ApplyPlateType(const std::string& name);

    // Well sets: buttons New, Delete, Update; the set grid's end of an edit
    // and click (grid row and column; row 0 is the heading row).
    virtual void OnNewWellSet();
    virtual void OnDeleteWellSet();
    virtual void OnUpdateWellSet();
    virtual void OnWellSetEdited(int row, int column);
    virtual void OnWellSetGridClick(int row, int column);

    // Radio buttons Wells and Sets.
    virtual void OnShowWells();
    virtual void OnShowSets();

    // Dyes: a click in the dye list, "Deselect All", "Select In-Use".
    virtual void OnDyeListClick(int row, int column);
    virtual void OnDeselectAllDyes();
    virtual void RefreshDyeList();

    // Well groups: the list's selection changed, "Manage...".
    virtual void OnWellGroupSelected();
    virtual void OnManageWellGroups();

    // The contents grid: click, end of an edit, the mouse over a row.
    virtual void OnContentCellClick(int row, int column);
    virtual void OnContentDescriptionEdited(int row, int column);
    virtual void OnContentGridHover(int row, int column);

    // The well grid: click, end of an edit, the mouse over a row.
    virtual void OnWellGridClick(int row, int column);
    virtual void OnWellDescriptionEdited(int row, int column);
    virtual void OnWellGridHover(int row, int column);

    // "Show Empties", "Specify Quant Standards...".
    virtual void OnShowEmpties();
    virtual void OnSpecifyQuantStandards();

    // The plate control's selection gesture ended.
    virtual void RefreshFromSelection();

    // The standard amount of a dye in a well (the spreadsheet import).
    virtual void SetWellDyeStandardAmount(int32_t well, const std::string& dye, double amount);
};
