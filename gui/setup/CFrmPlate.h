// CFrmPlate: the plate window of the instrument slot (dialog 134, view
// 0x1001). It owns one pane, DialogPlateMain, and edits a copy of the slot's
// plate: every switch to the view loads the plate (downloadplate), the user
// gives wells dyes and contents, groups them into coloured well sets, picks a
// plate type; OK checks the plate and writes it back into the run, Cancel
// asks before dropping changes. Both go back to the master view.
//
// The pane forwards every user action to one of the virtual members below;
// tests derive from the window to watch them.
#pragma once

#include "core/PlateInterface.h"
#include "gui/kit/ColorManager.h"
#include "gui/setup/DialogPlateExcelImport.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/app/Views.h"

#include <QPixmap>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DialogPlateMain;
namespace kvui {
class CommandUpdate;
}
class PlateSet;
class ThemedDialog;
class QWidget;

class CFrmPlate : public PlateView, public CFrmPlateCore, public PlateImportHost {
public:
    static constexpr int IDD = 134;

    CFrmPlate();
    ~CFrmPlate() override;

    // --- the view ---------------------------------------------------------
    // ShellView: the window under `parent` (a QWidget*), then OnInitDialog.
    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;
    // The window's plate handle becomes the run's plate.
    void setPlate(CoreInterface& run) override;
    // Loads the plate the handle points at.
    void downloadplate() override;

    // Creates the pane, the grids, the pictures and the set colours.
    bool OnInitDialog();
    void SetUpGrids();
    // Writes the contents grid from the summaries: only the rows that differ
    // from the ones shown, or all of them with `full`.
    void FillContentGrid(const std::vector<ContentsRow>& summaries, bool full);

    // --- loading, OK and Cancel -------------------------------------------
    void downloadplate(PlateInterface plate);
    // OK (under the wait cursor): true when the plate was accepted.
    virtual bool AcceptPlate();
    // Cancel: leaves the window, asking first when there are changes.
    virtual void CancelPlate();
    bool ValidateAndStorePlate(PlateInterface target);
    bool CheckWellsAndSets(const PlateSet& plate);
    bool CheckDyeSeparation(const PlateSet& plate);
    bool CheckDyeCalibrations();

    // --- plate types and dyes ---------------------------------------------
    // The plate-type list closed on another plate type (and every load).
    virtual void ApplyPlateType(const std::string& name);
    void LoadDyeAvailability();
    void ResetDyeLists();
    void LoadRunCalibrations();
    void ApplyCalibrations(const std::vector<DyeCalibration>& calibrations);
    // Plate menu "Manage Dyes..." and "Manage Plates...".
    void OnManageDyes();
    void OnManagePlates();

    // --- well sets ----------------------------------------------------------
    // Buttons New, Delete, Update; the set grid's end of an edit and click
    // (grid row and column; row 0 is the heading row).
    virtual void OnNewWellSet();
    virtual void OnDeleteWellSet();
    virtual void OnUpdateWellSet();
    virtual void OnWellSetEdited(int row, int column);
    virtual void OnWellSetGridClick(int row, int column);
    // The set colours painted on the wells (Sets view).
    void RefreshWellSetMarks();

    // --- the rest of the pane -----------------------------------------------
    // Radio buttons Wells and Sets.
    virtual void OnShowWells();
    virtual void OnShowSets();

    // Dyes: a click in the dye list, "Deselect All", "Select In-Use".
    virtual void OnDyeListClick(int row, int column);
    virtual void OnDeselectAllDyes();
    void RefreshDyeList() override;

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

    // The plate control's selection gesture ended: the grids follow the
    // selected wells.
    virtual void RefreshFromSelection();
    // The current well group applied to the plate control.
    void ApplyWellGroup();
    // The state of the Plate menu's Swap Dyes.
    void UpdateSwapDyesMenu();

    // --- the working wells -----------------------------------------------------
    // Each creates the dye's row in the well when it has none (wells outside
    // the plate are left alone).
    void SetWellDyeContents(int32_t well, const std::string& dye, int32_t kind);
    void SetWellDyeDescription(int32_t well, const std::string& dye, const std::string& text);
    virtual void SetWellDyeStandardAmount(int32_t well, const std::string& dye, double amount);
    // The well's rows in use, by dye name without regard to case.
    std::vector<WellDescRow> GetWellUsedRows(int32_t well) const;
    // The dyes in use, each once, in order of first appearance.
    std::vector<std::string> GetUsedDyeNames() const;
    // The wells using more dyes than the colour count; true when none does.
    bool CheckFixedSections(std::vector<int32_t>& wells);
    // The plate painted by the selected dyes' contents.
    void PaintWells();
    bool IsFixedSections() const;

    // PlateImportHost (the spreadsheet import).
    std::vector<std::string> ImportDyeNames() const override;
    int32_t ImportWellCount() const override { return m_wellCount; }
    void SetWellContents(int32_t well, const std::string& dye, int32_t kind) override;
    void SetWellDescription(int32_t well, const std::string& dye, const std::string& text) override;
    void SetWellQuantity(int32_t well, const std::string& dye, double quantity) override;
    bool SetPassiveReferences(bool on) override;

    // --- the dye list and the Plate menu ---------------------------------------
    bool IsDyeSelected(const std::string& name) const;
    void OnSwapDyes();
    void SwapDyesInWell(int32_t well, const std::string& a, const std::string& b);
    void OnFixedWellSections();
    void OnPassiveReferences();
    void OnPasteFromExcel();
    // The main frame's menu commands of the window: their check and enable
    // states, and running them (false for another command).
    void UpdateCommand(kvui::CommandUpdate& command);
    bool OnCommand(int command);

    // --- well groups ---------------------------------------------------------
    std::vector<std::string> GetWellGroupNames() const;
    bool AddWellGroup(const WellGroupEntry& group);

    // --- for the tests ------------------------------------------------------
    QWidget* window() const;
    DialogPlateMain* pane() const { return m_pane; }
    // The wells selected on the plate control, one flag per well.
    std::vector<bool> SelectedWells();
    // The dye contents pictures: image 2k kind k present, 2k + 1 absent.
    const std::vector<QPixmap>& contentsImages() const { return m_contentsImages; }
    // The slot's colour count: the instrument's channels, else the plate's
    // dye count.
    int ColourCount();

    // --- state --------------------------------------------------------------
    PlateInterface m_editPlate;
    int m_dyeCount = 2;
    std::string m_noneLabel = kNoneLabel;
    bool m_reloadAvailability = true;
    bool m_instrumentAttached = false;
    int m_setSortKey = 0;
    int m_prevSetSortKey = 0;
    int m_wellSortKey = 3;
    int m_wellSortKey2 = 5;
    CColorManager m_setColors;
    std::map<std::string, std::vector<DyeEntry>> m_dyeAvailability;
    // Wells selected when a group change made them unselectable.
    std::vector<bool> m_hiddenSelection;
    // Swap Dyes is enabled (exactly two dyes selected).
    bool m_swapEnabled = false;

private:
    // Set colours again: every set the least-used colour in list order, in
    // the sets and in their rows.
    void RecolourSets(std::vector<SetRow>& rows);
    // The row of the set grid for a set; its choices from the dye list.
    SetRow RowFor(const WellSetRecord& set, bool selected) const;
    std::vector<std::string> ControlChoices() const;
    // Every heading of the set grid back to normal weight, or `bold` bold.
    void SetGridHeadings(int bold);
    // The dyes in use in any working well, sorted.
    std::vector<std::string> DyesInUse() const;
    // The dyes of the run's plate in plate order.
    static std::vector<std::string> RunDyeNames();
    void SetDyeList(std::vector<DyeEntry> dyes);
    // Manage Dyes or Manage Plates without an instrument: the dialog on the
    // default list, the file written when the list changed; false when it
    // was cancelled.
    bool EditDefaultList(bool plates);
    void BuildContentsImages();
    // The dye's row in the well, created when `create`; -1 when none.
    int RowIndex(int32_t well, const std::string& dye, bool create);
    // The pie section a dye of a well is painted in.
    int SectionOf(int32_t well, const std::string& dye);
    void SetWellGridHeadings(int bold);
    void OnPassiveColumnChanged() override;

    ThemedDialog* m_window = nullptr;
    DialogPlateMain* m_pane = nullptr;
    std::vector<QPixmap> m_contentsImages;
    // The contents grid shows the view cache's summaries.
    bool m_summariesShown = false;
};

// Registers the plate window as the maker of the plate view.
void registerPlateView();
