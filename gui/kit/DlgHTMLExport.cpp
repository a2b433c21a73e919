/*
 * Builds the column-picking dialog for the HTML report. Two checkable lists mirror the heading
 * rows of the set and well grids given to SetTables. Print turns each grid and its ticks into a
 * ReportTable, renders the page with htmlReport and writes it with writeReportFile. The grids must
 * be set before OnInitDialog fills the lists, because ticks are matched to grid columns by
 * position. OutputPath and PrintFlag are left for the caller to act on after the dialog closes
 * with OK.
 */
#include "gui/kit/DlgHTMLExport.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/HtmlReport.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A one-column list with a stretched heading and no tree branches, tagged with its control id.
QTreeWidget* columnList(int id, const char* heading) {
    auto* list = kvui::withControlId(new QTreeWidget, id);
    list->setColumnCount(1);
    list->setHeaderLabels({heading});
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(true);
    return list;
}

// Makes one checkable item per grid column, named from the grid's row 0 and ticked. A null grid
// leaves the list empty, and refilling clears the old items first.
void fillList(QTreeWidget* list, const GridCtrl* grid) {
    list->clear();
    if (!grid) return;
    for (int c = 0; c < grid->GetColumnCount(); ++c) {
        auto* item = new QTreeWidgetItem(list, {QString::fromStdString(grid->GetItemText(0, c))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
    }
}

}  // namespace

DlgHTMLExport::DlgHTMLExport(QWidget* parent) : ThemedPopupDialog(IDD, parent) {
    setWindowTitle("Print HTML Report");
    setList_ = columnList(1606, "Set Columns");
    wellList_ = columnList(1607, "Well Columns");
    auto* group = new QGroupBox("Column Selection");
    auto* columns = new QHBoxLayout(group);
    auto* setSide = new QVBoxLayout;
    setSide->addWidget(new QLabel("Sets"));
    setSide->addWidget(setList_);
    auto* wellSide = new QVBoxLayout;
    wellSide->addWidget(new QLabel("Wells"));
    wellSide->addWidget(wellList_);
    columns->addLayout(setSide);
    columns->addLayout(wellSide);
    toFile_ = kvui::withControlId(new QCheckBox("Print to file"), 1124);
    auto* print = kvui::withControlId(new QPushButton("Print"), 1608);
    auto* cancel = kvui::withControlId(new QPushButton("Cancel"), 2);
    print->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(toFile_);
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(print, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(420, 300);
}

void DlgHTMLExport::SetTables(GridCtrl* wellTable, GridCtrl* setTable) {
    wells_ = wellTable;
    sets_ = setTable;
}

bool DlgHTMLExport::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    fillList(setList_, sets_);
    fillList(wellList_, wells_);
    return true;
}

// Every row of the grid is copied, including the heading row 0. checked[c] is true only when list
// item c exists and is ticked, so a null list, or a list shorter than the grid, leaves those
// columns unticked. A null grid gives an empty table.
ReportTable DlgHTMLExport::tableOf(const GridCtrl* grid, const QTreeWidget* list) {
    ReportTable t;
    if (!grid) return t;
    for (int r = 0; r < grid->GetRowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < grid->GetColumnCount(); ++c) cells.push_back(grid->GetItemText(r, c));
        t.rows.push_back(cells);
    }
    for (int c = 0; c < grid->GetColumnCount(); ++c) {
        const QTreeWidgetItem* item = list ? list->topLevelItem(c) : nullptr;
        t.checked.push_back(item && item->checkState(0) == Qt::Checked);
    }
    return t;
}

bool DlgHTMLExport::WriteReport(const std::string& path) {
    const std::string page = htmlReport(tableOf(sets_, setList_), tableOf(wells_, wellList_), dyeFilter_);
    if (!writeReportFile(path, page)) {
        MessageBoxf("Unable to open file to create HTML report");
        return false;
    }
    return true;
}

// InitDialog runs first so the lists are filled before their ticks are read. Cancelling the save
// dialog returns with nothing stored and the dialog still open. A failed write also keeps the
// dialog open, though the path and the print flag have already been stored.
void DlgHTMLExport::OnPrint() {
    InitDialog();
    std::string path;
    bool print = true;
    if (toFile_->isChecked()) {
        kvui::FileDialogRequest r;
        r.kind = kvui::FileDialogRequest::Save;
        r.title = "Save a Property Tree File";
        r.filter = "HTML Files (*.HTML)|*.html|All Files (*.*)|*.*||";
        r.defaultExtension = "html";
        r.overwritePrompt = true;
        r.owner = this;
        const kvui::FileDialogAnswer a = kvui::fileDialog(r);
        if (!a.ok) return;
        path = a.path;
        print = false;
    } else {
        path = kvplat::appDir() + "/data/LM_HTML_REPORT/index.html";
    }
    outputPath_ = path;
    print_ = print;
    if (WriteReport(path)) accept();
}

