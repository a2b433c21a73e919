// DialogExportData ("Export Data to CSV", dialog 256): writes the analysed
// fluorescence of the slot's run, for the dyes chosen in the dye grid and
// the wells chosen on the plate, with the analysis options in force and,
// when asked, the protocol and plate set-ups, to a CSV file picked with the
// save-file dialog (CRun::exportCsv). The plate shows each well's contents
// per dye in pie sections; hovering a dye row highlights that dye's
// sections. A successful export is added to the desktop's recent documents.
//
// ExportDataToCsv is the main frame's "Export Data to CSV" command.
#pragma once

#include "analysis/MultiArray.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <string>
#include <vector>

class AnalSet;
class GridCtrl;
class PlateSet;
class QAbstractButton;

class DialogExportData : public ThemedPopupDialog {
public:
    enum { IDD = 256 };
    // Control ids of the template.
    enum {
        IDC_PLATE = 1378,
        IDC_SORT_ROWS = 1383,
        IDC_SORT_COLUMNS = 1384,
        IDC_INTERLEAVE = 1385,
        IDC_PLATE_SETUP = 1394,
        IDC_PROTOCOL_SETUP = 1395,
        IDC_SORT_GROUP = 1466,
        IDC_STATIC_1467 = 1467,
        IDC_EXPORT_GROUP = 1468,
        IDC_DYE_GRID = 1510,
        IDC_PLACEHOLDER = 1587,
    };

    struct DyeRow {
        std::string name;
        bool selected = false;
        bool operator==(const DyeRow&) const = default;
    };

    explicit DialogExportData(QWidget* parent = nullptr);
    ~DialogExportData() override;

    // Fills the dialog from the slot (done when it is first shown); closes
    // it with a message when the slot has no run or no analysis set.
    void OnShowWindow();
    void InitDyeGrid();
    void ShowDyeRows(const std::vector<DyeRow>& rows);
    void SetDyeRows(const std::vector<DyeRow>& rows) { m_dyeRows = rows; }
    const std::vector<DyeRow>& DyeRows() const { return m_dyeRows; }
    // A click on a grid row toggles its dye.
    void OnGridClick(int row);
    // The hovered row's dye is highlighted on the plate.
    void OnGridHover(int row);
    void OnMouseMove();
    // Export: stays open on a refusal, a cancelled file dialog or a failure.
    void OnOK();

    // The plate section of each well's dye (-1: empty), by dye list index
    // then well, as the plate shows them.
    int SectionOf(int dye, int well) const;
    int SectionCount() const { return m_sections; }

    GridCtrl* m_dyeGrid = nullptr;
    CWellmap m_exportPlate;
    int m_plateWellCount = 96;
    int m_plateDyeCount = 2;

protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QAbstractButton* button(int id) const;
    void FillPlate(const PlateSet& plate);
    // The table of reads left blank before each well's C(t), when the
    // quantitation window exists; empty otherwise.
    bool BuildTrimTable(AnalSet* set, const std::vector<std::string>& dyes, MultiArray<float>& table) const;

    std::vector<DyeRow> m_dyeRows;
    std::vector<std::vector<int>> m_sectionOf;  // [dye][well]
    int m_sections = 1;
    bool m_shown = false;
};

// The main frame's command: with a run in the slot, runs the dialog
// modally; else "No data file is loaded so no data can be exported to CSV.".
// The dialog's result (kvui::DialogAccepted after an export), or -1 when
// there was no run.
int ExportDataToCsv(QWidget* parent = nullptr);
