// DlgManageDyes (dialog 275): edits one of the two global name lists, the
// dye names ("Manage Global Dyes") or the plate-type names ("Manage Global
// Plates"): adding, renaming and removing entries. The caller sets
// plateMode, runs the dialog and then reads `cancelled` and `names`; the
// dialog writes no file.
//
// Enter and Escape close nothing (they end a cell edit); only OK and Cancel do.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <string>
#include <vector>

class GridCtrl;

class DlgManageDyes : public ThemedPopupDialog {
public:
    enum { IDD = 275, IDC_GRID = 1500, IDC_ADD = 3, IDC_REMOVE = 4, IDC_OK = 1501, IDC_CANCEL = 1502 };

    struct NameRow {
        std::string name;
        bool selected = false;
        bool operator==(const NameRow&) const = default;
    };

    explicit DlgManageDyes(QWidget* parent = nullptr);
    ~DlgManageDyes() override;

    bool plateMode = false;           // false: dyes, true: plate types
    std::vector<NameRow> rows;        // the list being edited
    std::vector<std::string> names;   // the result, filled on OK
    bool cancelled = false;

    // Shows new rows: nothing happens when they equal the rows shown.
    void SetRows(const std::vector<NameRow>& newRows);
    // Makes the row at `index` the only selected one (none when no row has
    // that index) and redraws the grid.
    void SelectRow(int index);

    GridCtrl* grid() const { return m_grid; }

    void OnAdd();
    void OnRemove();
    void OnOK();
    void OnCancel();

    void accept() override {}
    void reject() override {}

protected:
    bool OnInitDialog() override;

private:
    void fillGrid();
    void colourRow(int row, bool selected);

    GridCtrl* m_grid;
};
