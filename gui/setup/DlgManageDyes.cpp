/*
 * Edits the list of global dye names, or of global plate names when `plateMode` is set, in a
 * one-column grid. `rows` holds each name with a selected flag: a click selects one row, finishing
 * an edit stores the cell text in its row, Add appends a default name and opens its cell for
 * editing, and Remove drops the selected row. OK copies every name in row order into `names`;
 * Cancel sets `cancelled` and keeps nothing.
 */
#include "gui/setup/DlgManageDyes.h"

#include "gui/kit/GridCtrl.h"
#include "gui/setup/CFrmPlateCore.h"
#include "ui/qt/ControlId.h"

#include <QPushButton>
#include "ui/Seams.h"

DlgManageDyes::DlgManageDyes(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    setWindowTitle(QStringLiteral("Manage Global Dyes"));
    setFixedSize(dlu(0, 0, 186, 170).size());
    m_grid = withControlId(new GridCtrl(this), IDC_GRID);
    m_grid->setGeometry(dlu(7, 7, 112, 156));
    auto button = [this](const char* text, int id, QRect r) {
        auto* b = withControlId(new QPushButton(QString::fromLatin1(text), this), id);
        b->setAutoDefault(false);
        b->setGeometry(r);
        return b;
    };
    QObject::connect(button("Add Dye...", IDC_ADD, dlu(126, 7, 53, 14)), &QPushButton::clicked, this, [this] { OnAdd(); });
    QObject::connect(button("Remove Dye", IDC_REMOVE, dlu(126, 25, 53, 14)), &QPushButton::clicked, this,
                     [this] { OnRemove(); });
    QObject::connect(button("OK", IDC_OK, dlu(126, 131, 53, 14)), &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(button("Cancel", IDC_CANCEL, dlu(126, 149, 53, 14)), &QPushButton::clicked, this,
                     [this] { OnCancel(); });

    m_grid->onNotify = [this](const GridNotify& n) {
        // Clicks on headers or outside cells give negative indexes and are ignored.
        if (n.code == NM_CLICK && n.row >= 0 && n.column >= 0) {
            SelectRow(n.row);
        } else if (n.code == GVN_ENDLABELEDIT && n.row >= 0 && static_cast<size_t>(n.row) < rows.size()) {
            rows[static_cast<size_t>(n.row)].name = n.text;
        }
    };
}

DlgManageDyes::~DlgManageDyes() = default;

bool DlgManageDyes::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    cancelled = false;
    m_grid->SetColumnCount(1);
    std::vector<std::string> list;
    // `plateMode` must be set before the dialog opens; it picks the source list, button texts and
    // title.
    if (plateMode) {
        CFrmPlateCore::ReadDefaultPlates(list);
        control<QPushButton>(IDC_REMOVE)->setText(QStringLiteral("Remove Plate"));
        control<QPushButton>(IDC_ADD)->setText(QStringLiteral("Add Plate..."));
        setWindowTitle(QStringLiteral("Manage Global Plates"));
    } else {
        CFrmPlateCore::ReadDefaultDyes(list);
        control<QPushButton>(IDC_REMOVE)->setText(QStringLiteral("Remove Dye"));
        control<QPushButton>(IDC_ADD)->setText(QStringLiteral("Add Dye..."));
        setWindowTitle(QStringLiteral("Manage Global Dyes"));
    }
    std::vector<NameRow> shown;
    for (const std::string& n : list)
        shown.push_back({n, false});
    SetRows(shown);
    return true;
}

void DlgManageDyes::colourRow(int row, bool selected)
{
    // A selected row is white on blue, any other black on white.
    m_grid->SetItemBkColour(row, 0, selected ? QColor(0, 0, 200) : QColor(255, 255, 255));
    m_grid->SetItemFgColour(row, 0, selected ? QColor(255, 255, 255) : QColor(0, 0, 0));
}

void DlgManageDyes::fillGrid()
{
    // Dropping to zero rows first discards every old cell and colour before the new count is set.
    m_grid->SetRowCount(0);
    m_grid->SetRowCount(static_cast<int>(rows.size()));
    m_grid->ExpandColumnsToFit();
    for (size_t i = 0; i < rows.size(); ++i) {
        m_grid->SetItemText(static_cast<int>(i), 0, rows[i].name);
        if (rows[i].selected)
            colourRow(static_cast<int>(i), true);
    }
}

void DlgManageDyes::SetRows(const std::vector<NameRow>& newRows)
{
    // Equal rows leave the grid as it is, so cell text and colours are not redrawn.
    if (newRows == rows)
        return;
    rows = newRows;
    fillGrid();
}

void DlgManageDyes::SelectRow(int index)
{
    // Only rows whose flag changes are recoloured; an index out of range deselects every row.
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool on = static_cast<int>(i) == index;
        if (rows[i].selected == on)
            continue;
        rows[i].selected = on;
        colourRow(static_cast<int>(i), on);
    }
    m_grid->viewport()->update();
}

void DlgManageDyes::OnAdd()
{
    std::vector<NameRow> more = rows;
    more.push_back({plateMode ? "New Plate" : "New Dye", false});
    SetRows(more);
    // `more` has one more row than before, so SetRows always applies it and the last row is the
    // new one.
    m_grid->EditCell(static_cast<int>(rows.size()) - 1, 0);
}

void DlgManageDyes::OnRemove()
{
    std::vector<NameRow> fewer = rows;
    // Only the first selected row is removed; the remaining rows keep their flags, and with
    // nothing selected nothing changes.
    for (auto it = fewer.begin(); it != fewer.end(); ++it) {
        if (it->selected) {
            fewer.erase(it);
            SetRows(fewer);
            return;
        }
    }
}

void DlgManageDyes::OnOK()
{
    cancelled = false;
    // Names come out in grid order, including any still holding the default "New Dye" or "New
    // Plate".
    for (const NameRow& r : rows)
        names.push_back(r.name);
    done(kvui::DialogAccepted);
}

void DlgManageDyes::OnCancel()
{
    cancelled = true;
    done(kvui::DialogRejected);
}
