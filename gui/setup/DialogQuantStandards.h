// The quantitation standards of a plate: DialogQuantitationStandards
// (dialog 252, "Specify Quantitation Standards") lists every standard well
// with its dye and amount, edits the amounts and chooses the plate's unit
// among the five built-in names and the user's names of the units file;
// DialogManageStandards (dialog 253, "Manage Standards") edits the user's
// names. The caller copies its plate into `m_plateCopy`, runs the dialog
// and takes the copy back unless `m_cancelled`.
//
// The units file is "units" in the application folder: one name and a line
// feed per line.
#pragma once

#include "core/PlateSet.h"
#include "gui/kit/ThemedDialog.h"

#include <functional>
#include <string>
#include <vector>

class GridCtrl;
class QComboBox;
class QListWidget;

struct QuantStandardRow {
    int well = -1;
    int row = -1;     // from 0
    int column = -1;  // from 0
    std::string wellName;
    std::string dye;
    double amount = 0.0;

    // The process-wide order: 0 row then column, 1 both descending, 2 column
    // then row, 3 both descending, 4 / 5 dye, 6 / 7 amount.
    static int& sortKey();
    bool operator<(const QuantStandardRow& other) const;
};

// The value of an amount typed or pasted: a number read with a point
// whatever the locale, 0 for any other text and for a value that is not
// finite.
double AmountFromText(const std::string& text);

// The units file: its path, its names (every line without its line end;
// false when the file cannot be read), and a write of the names (0, or 2
// when it cannot be written).
std::string UnitsFilePath();
bool LoadStandardUnitFile(const std::string& path, std::vector<std::string>& names);
int SaveStandardUnits(const std::string& path, const std::vector<std::string>& names);

class DialogQuantitationStandards : public ThemedPopupDialog {
public:
    enum { IDD = 252, IDC_GRID = 1595, IDC_UNITS = 1347, IDC_MANAGE = 1345, IDC_AMOUNT = 1350, IDC_OK = 1, IDC_CANCEL = 2 };
    static constexpr const char* kBuiltInUnits[5] = {"moles", "copies", "ge", "molecules", "ng"};

    explicit DialogQuantitationStandards(QWidget* parent = nullptr);
    ~DialogQuantitationStandards() override;

    std::vector<QuantStandardRow> m_standardRows;
    std::vector<std::string> m_builtInUnits;
    std::vector<std::string> m_fileUnits;
    PlateSet m_plateCopy;
    bool m_cancelled = false;
    // Opens a popup menu and returns the chosen command (0 for none); by
    // default the menu itself, replaced by tests.
    std::function<int(int menuId)> popupMenu;

    void OnShowWindow();
    void BuildStandardRows();
    void LoadUnitLists();
    void FillUnitsCombo();
    void ShowStandardRows();
    void OnEndEditAmount(int row, int column);
    void OnGridClick(int row, int column);
    void OnGridRClick(int row, int column);
    void OnManageunits();
    void OnOK();
    void OnCancel();

    GridCtrl* grid() const { return m_grid; }
    QComboBox* units() const { return m_units; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    bool OnInitDialog() override;

private:
    GridCtrl* m_grid;
    QComboBox* m_units;
};

class DialogManageStandards : public ThemedPopupDialog {
public:
    enum { IDD = 253, IDC_LIST = 1356, IDC_ADD = 3, IDC_REMOVE = 4, IDC_OK = 1357 };

    explicit DialogManageStandards(QWidget* parent = nullptr);
    ~DialogManageStandards() override;

    std::vector<std::string> m_builtInUnits;
    std::vector<std::string> m_fileUnits;

    void OnShowWindow();
    void UpdateRemoveButton();
    void OnAdd();
    void OnRemove();

    QListWidget* list() const { return m_list; }

protected:
    bool OnInitDialog() override;

private:
    QListWidget* m_list;
};
