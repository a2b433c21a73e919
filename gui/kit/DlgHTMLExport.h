// DlgHTMLExport ("Print HTML Report", dialog 333): the user ticks the columns
// of a view's set table (list 1606, "Set Columns") and well table (list
// 1607, "Well Columns") that go into the report, and either prints it (the
// page goes to "<application folder>/data/LM_HTML_REPORT/index.html") or,
// with "Print to file" (1124) ticked, saves it where the save dialog says.
// Print (1608) writes the page and closes the dialog with OK; Cancel (2)
// closes it without one.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <string>

class QCheckBox;
class QTreeWidget;

class GridCtrl;
struct ReportTable;

class DlgHTMLExport : public ThemedPopupDialog {
public:
    enum { IDD = 333 };
    explicit DlgHTMLExport(QWidget* parent = nullptr);

    // Set before the dialog is shown.
    void SetTables(GridCtrl* wellTable, GridCtrl* setTable);
    void SetDyeFilter(const std::string& dye) { dyeFilter_ = dye; }

    // Read after it closed with OK.
    const std::string& OutputPath() const { return outputPath_; }
    bool PrintFlag() const { return print_; }

    // The Print button.
    void OnPrint();
    // Writes the page of the ticked columns to `path`; false, after the
    // message "Unable to open file to create HTML report", when it cannot.
    bool WriteReport(const std::string& path);

    // The table of a grid with the ticks of a list.
    static ReportTable tableOf(const GridCtrl* grid, const QTreeWidget* list);

protected:
    // Fills the two lists from the tables' heading rows, every column ticked.
    bool OnInitDialog() override;

private:
    GridCtrl* wells_ = nullptr;
    GridCtrl* sets_ = nullptr;
    std::string dyeFilter_;
    std::string outputPath_;
    bool print_ = false;
    QTreeWidget* setList_;
    QTreeWidget* wellList_;
    QCheckBox* toFile_;
};

