// The plate pane's controls as the plate editor drives them: the grids
// (1494 dyes, 1487 contents, 1493 wells, 1496 sets), the two drop-down lists
// (1242 plate type, 1512 well group), the plate control (1030) and the few
// things of the pane itself (visibility, checks, captions, the legend, the
// main window's menu checks, the popup menu). The pane implements it over
// its widgets; tests implement it with recording fakes, so the editor's
// logic runs without widgets.
//
// Colours are 0x00BBGGRR values (kvctl::gdi::rgb).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Control ids of the plate pane (dialog 157).
namespace plateid {
constexpr int kPane = 157;
constexpr int kPlate = 1030;
constexpr int kDyeGrid = 1494;
constexpr int kContentsGrid = 1487;
constexpr int kWellGrid = 1493;
constexpr int kSetGrid = 1496;
constexpr int kPlateTypeList = 1242;
constexpr int kWellGroupList = 1512;
constexpr int kWellGroupLabel = 1592;
constexpr int kModeBox = 1591;
constexpr int kWellsRadio = 1519;
constexpr int kSetsRadio = 1520;
constexpr int kNewSet = 1007;
constexpr int kDeleteSet = 1011;
constexpr int kUpdateSet = 1013;
constexpr int kManageGroups = 1015;
constexpr int kShowEmpties = 1495;
constexpr int kSelectInUse = 1499;
constexpr int kDeselectAll = 1014;
constexpr int kQuantStandards = 1346;
constexpr int kOK = 1076;
constexpr int kCancel = 1082;
constexpr int kLegend = 1601;
constexpr int kPlaceholder = 1589;
// The popup menu of the grids' description columns and its command.
constexpr int kPasteMenu = 277;
constexpr int kPasteCommand = 32914;
// Commands of the main window's Plate menu.
constexpr int kPassiveReferencesCommand = 32922;
constexpr int kFixedWellSectionsCommand = 32936;
constexpr int kManageDyesCommand = 32923;
constexpr int kManagePlatesCommand = 32952;
constexpr int kSwapDyesCommand = 32924;
constexpr int kPasteFromExcelCommand = 32893;
}  // namespace plateid

// One grid (the grid kit's GridCtrl).
class PlateGridPort {
public:
    virtual ~PlateGridPort() = default;
    virtual int GetRowCount() const = 0;
    virtual void SetRowCount(int n) = 0;
    virtual std::string GetItemText(int row, int column) const = 0;
    virtual void SetItemText(int row, int column, const std::string& text) = 0;
    // Height as the grid takes it (negative: character height), weight 400
    // normal to 1000.
    virtual void SetItemFont(int row, int column, int height, int weight, bool italic) = 0;
    virtual void SetItemColours(int row, int column, uint32_t background, uint32_t text) = 0;
    virtual void SetItemReadOnly(int row, int column, bool readOnly) = 0;
    // The cell's editor: 0 text, 1 a drop-down list of `options`.
    virtual void SetCellEditor(int row, int column, int kind, const std::vector<std::string>& options) = 0;
    // Widens the columns to fill the grid's width.
    virtual void ExpandColumnsToFit() = 0;
    virtual void Redraw() = 0;
    // The grid's own paste of the clipboard's text at its focus cell.
    virtual void PasteClipboard() = 0;
    // Layout: columns, heading rows, a column's width, a row's height.
    virtual void SetColumnCount(int n) = 0;
    virtual void SetFixedRowCount(int n) = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual void SetRowHeight(int row, int height) = 0;
    // The cell shows picture `image` of the grid's picture list (-1: none).
    virtual void SetItemImage(int row, int column, int image) = 0;
};

// One drop-down list.
class PlateListPort {
public:
    virtual ~PlateListPort() = default;
    virtual void ResetContent() = 0;
    virtual void AddString(const std::string& text) = 0;
    virtual int GetCount() const = 0;
    virtual std::string GetText(int index) const = 0;
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() const = 0;
};

// The plate control.
class PlateWellsPort {
public:
    virtual ~PlateWellsPort() = default;
    virtual void ResetAllWellHighlights() = 0;
    // Section -1: the whole well.
    virtual void SetWellHighlight(int32_t well, int32_t section, bool on) = 0;
    virtual void TriggerPaint() = 0;
    virtual void SetSelectionRingWidthFrac(double fraction) = 0;
    // Invalidate, erase and update at once.
    virtual void RedrawNow() = 0;
    virtual int32_t GetRows() = 0;
    virtual int32_t GetColumns() = 0;
    // The control placed in the largest square-celled fit of rows x columns
    // (with heading row and column) in the pane's placeholder, then sized.
    virtual void SetPlateSize(int32_t rows, int32_t columns) = 0;
    virtual bool GetSelection(int32_t well) = 0;
    virtual void SetSelection(int32_t well, bool on) = 0;
    virtual void ClearWellSelections() = 0;
    virtual void SetSelectionColor(int32_t well, uint32_t colour) = 0;
    // The well's set mark: its corner painted in `colour` when `marked`.
    virtual void SetWellMark(int32_t well, uint32_t colour, bool marked) = 0;
    virtual void SetWellTipText(int32_t well, const std::string& text) = 0;
    // Pie sections: the count of every well, one well's own count, a
    // section's colour (sections run clockwise from the top).
    virtual void SetNumWellSections(int32_t n) = 0;
    virtual void SetNumSingleWellSections(int32_t well, int32_t n) = 0;
    virtual void SetWellSectionColor(int32_t well, int32_t section, uint32_t colour) = 0;
    // An unselectable well ignores selecting.
    virtual void SetSelectable(int32_t well, bool on) = 0;
};

class PlateControls {
public:
    virtual ~PlateControls() = default;
    // The grid or list of that id; nullptr for another id.
    virtual PlateGridPort* grid(int id) = 0;
    virtual PlateListPort* list(int id) = 0;
    virtual PlateWellsPort* plate() = 0;

    virtual void ShowControl(int id, bool show) = 0;
    virtual void CheckButton(int id, bool checked) = 0;
    virtual bool IsButtonChecked(int id) = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    // The pane's legend flag (the picture with the passive-reference entry)
    // and the repaint of the legend area (358 x 30 from static 1601's corner).
    virtual void SetLegendFlag(bool passiveReferences) = 0;
    virtual void InvalidateLegend() = 0;
    // Checks a command of the main window's menu; false when the main window
    // has no menu.
    virtual bool CheckMenuCommand(int command, bool checked) = 0;
    // Enables or greys a command of the main window's menu; false when the
    // main window has no menu.
    virtual bool EnableMenuCommand(int command, bool enabled) = 0;
    // Opens a popup menu at the cursor (right-button tracking) and returns
    // the chosen command, 0 for none.
    virtual int TrackPopupMenu(int menuId) = 0;
};
