/*
 * Lists the standard wells of a plate copy in a grid with their dye and amount, and picks the
 * standard units from a combo. The user can sort by clicking column headers and can edit amounts.
 * Opening builds the rows from m_plateCopy, loads the built-in and file unit names, then fills the
 * combo. Edits change only the rows until OnOK writes the units and amounts back into m_plateCopy.
 * A second dialog edits the file's unit names, which are saved first to a backup file and then to
 * the units file.
 */
#include "gui/setup/DialogQuantStandards.h"

#include "communication/utilities/Logger.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/setup/PlateControls.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// The units file holds a few dozen names; anything larger is not one.
constexpr std::size_t kUnitsFileCap = 1024u * 1024u;

// Read by QuantStandardRow::operator< so that std::stable_sort sorts by the column chosen in the
// grid. Being static, it is shared by every instance of the dialog.
int s_sortKey = 0;

bool lessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compares byte by byte after tolower. The cast to unsigned char keeps bytes above 127
        // inside tolower's valid range.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

QPushButton* makeButton(QWidget* parent, const char* text, int id, const QRect& r)
{
    auto* b = kvui::withControlId(new QPushButton(QString::fromLatin1(text), parent), id);
    // Turned off so that a focused button does not become the default; Enter goes to the button
    // set with setDefault.
    b->setAutoDefault(false);
    b->setGeometry(r);
    return b;
}

}  // namespace

// --- rows ---------------------------------------------------------------------

int& QuantStandardRow::sortKey()
{
    // Returned by reference so callers set the key through it.
    return s_sortKey;
}

bool QuantStandardRow::operator<(const QuantStandardRow& o) const
{
    // Keys 0 to 3 sort by well position: row-major ascending, row-major descending, column-major
    // ascending and column-major descending. Keys 4 and 5 sort by dye and 6 and 7 by amount. An
    // unknown key makes every row equal, so stable_sort keeps the current order.
    switch (s_sortKey) {
    case 0:
        return row != o.row ? row < o.row : column < o.column;
    case 1:
        return row != o.row ? row > o.row : column > o.column;
    case 2:
        return column != o.column ? column < o.column : row < o.row;
    case 3:
        return column != o.column ? column > o.column : row > o.row;
    case 4:
        return dye < o.dye;
    case 5:
        return o.dye < dye;
    case 6:
        return amount < o.amount;
    case 7:
        return o.amount < amount;
    default:
        return false;
    }
}

double AmountFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // from_chars accepts no leading plus sign, so one is skipped by hand.
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0.0;
    const char* first = text.data() + i;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // Text that does not start with a number, is out of range, or parses to infinity or NaN gives
    // 0. Trailing text is ignored, so "12.5 ng" gives 12.5.
    if (ec != std::errc() || end == first || !std::isfinite(value))
        return 0.0;
    return value;
}

// --- the units file -------------------------------------------------------------

std::string UnitsFilePath()
{
    return kvplat::joinPath(kvplat::appDir(), "\\units");
}

bool LoadStandardUnitFile(const std::string& path, std::vector<std::string>& names)
{
    // Cleared first so that a failed read leaves the list empty.
    names.clear();
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, kUnitsFileCap))
        return false;
    names = SplitTextLines(bytes);
    return true;
}

int SaveStandardUnits(const std::string& path, const std::vector<std::string>& names)
{
    std::string bytes;
    // Every name, the last included, ends with a newline; an empty list writes an empty file.
    for (const std::string& n : names)
        bytes += n + "\n";
    // Returns 0 on success and 2 on failure; callers test only for non-zero.
    return kvplat::saveFile(path, bytes) ? 0 : 2;
}

// --- the standards dialog ---------------------------------------------------------

DialogQuantitationStandards::DialogQuantitationStandards(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    setWindowTitle(QStringLiteral("Specify Quantitation Standards"));
    setFixedSize(dlu(0, 0, 203, 250).size());
    m_grid = withControlId(new GridCtrl(this), IDC_GRID);
    m_grid->setGeometry(dlu(7, 7, 189, 190));
    auto* label = new QLabel(QStringLiteral("!Units"), this);
    label->setGeometry(dlu(7, 205, 30, 8));
    m_units = withControlId(new QComboBox(this), IDC_UNITS);
    m_units->setGeometry(dlu(40, 203, 100, 14));
    QObject::connect(makeButton(this, "Manage...", IDC_MANAGE, dlu(146, 203, 50, 14)), &QPushButton::clicked, this,
                     [this] { OnManageunits(); });
    withControlId(new QLineEdit(this), IDC_AMOUNT)->setGeometry(dlu(7, 225, 40, 14));
    QPushButton* ok = makeButton(this, "OK", IDC_OK, dlu(92, 229, 50, 14));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(makeButton(this, "Cancel", IDC_CANCEL, dlu(146, 229, 50, 14)), &QPushButton::clicked, this,
                     [this] { OnCancel(); });
    // Grid notifications are dispatched by code: end of an edit, left click or right click. Any
    // other code is ignored.
    m_grid->onNotify = [this](const GridNotify& n) {
        if (n.code == GVN_ENDLABELEDIT)
            OnEndEditAmount(n.row, n.column);
        else if (n.code == NM_CLICK)
            OnGridClick(n.row, n.column);
        else if (n.code == NM_RCLICK)
            OnGridRClick(n.row, n.column);
    };
}

DialogQuantitationStandards::~DialogQuantitationStandards() = default;

bool DialogQuantitationStandards::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    control(IDC_AMOUNT)->hide();
    OnShowWindow();
    return true;
}

void DialogQuantitationStandards::OnShowWindow()
{
    // Rows come first. The unit lists are loaded before the combo because FillUnitsCombo merges
    // them.
    BuildStandardRows();
    LoadUnitLists();
    FillUnitsCombo();
}

void DialogQuantitationStandards::BuildStandardRows()
{
    m_grid->SetColumnCount(3);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(0);
    const char* heads[] = {"Well", "Dye", "Amount"};
    const int widths[] = {10, 15, 15};
    for (int c = 0; c < 3; ++c) {
        m_grid->SetItemText(0, c, heads[c]);
        m_grid->SetColumnWidth(c, widths[c]);
    }
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    m_standardRows.clear();
    const int32_t columns = m_plateCopy.getColumns();
    for (int32_t w = 0; w < m_plateCopy.getWellCount(); ++w) {
        // A well can appear once per dye. Each dye whose table marks the well as a standard gives
        // its own row.
        for (const std::string& dye : m_plateCopy.getUsedDyeNames(w)) {
            const DyeWellTable* table = m_plateCopy.findTable(dye);
            if (!table || table->at(w).contents != DyeWell::Standard)
                continue;
            QuantStandardRow r;
            r.well = w;
            r.wellName = WellNameFromIndex(w, columns);
            char letter = 0;
            int number = 0;
            int used = 0;
            // Row and column are parsed back from the well name and kept only when the whole name
            // is a letter plus a number inside the plate. For example, "B7" on a plate of at least
            // 2 rows and 7 columns gives row 1 and column 6, and "b7" gives the same. A name that
            // fails keeps the row's initial row and column.
            if (std::sscanf(r.wellName.c_str(), "%c%i%n", &letter, &number, &used) == 2 &&
                used == static_cast<int>(r.wellName.size())) {
                const int row = letter >= 'a' ? letter - 'a' : letter - 'A';
                if (letter >= 'A' && row >= 0 && row < m_plateCopy.getRows() && number >= 1 && number <= columns) {
                    r.row = row;
                    r.column = number - 1;
                }
            }
            r.dye = dye;
            r.amount = table->at(w).quantity;
            m_standardRows.push_back(r);
        }
    }
    // Resetting the shared key makes every opening start in well order, whatever the last sort
    // was.
    QuantStandardRow::sortKey() = 0;
    std::stable_sort(m_standardRows.begin(), m_standardRows.end());
    ShowStandardRows();
}

void DialogQuantitationStandards::ShowStandardRows()
{
    // One more grid row than standards, for the header; grid row i + 1 shows m_standardRows[i].
    m_grid->SetRowCount(static_cast<int>(m_standardRows.size()) + 1);
    m_grid->ExpandColumnsToFit();
    for (size_t i = 0; i < m_standardRows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        const QuantStandardRow& s = m_standardRows[i];
        m_grid->SetItemText(r, 0, s.wellName);
        m_grid->SetItemText(r, 1, s.dye);
        // Only the amount column is editable, through the numeric editor.
        m_grid->SetItemReadOnly(r, 0, true);
        m_grid->SetItemReadOnly(r, 1, true);
        m_grid->SetItemText(r, 2, FormatDouble(s.amount, 4));
        m_grid->SetCellEditor(r, 2, kNumericEditor);
        m_grid->SetItemReadOnly(r, 2, false);
    }
    m_grid->viewport()->update();
}

void DialogQuantitationStandards::LoadUnitLists()
{
    // Rebuilt from the built-in table on every call, so repeated openings add no duplicates.
    m_builtInUnits.assign(std::begin(kBuiltInUnits), std::end(kBuiltInUnits));
    const std::string path = UnitsFilePath();
    // A missing or unreadable file is only logged, and the file list is then empty.
    if (!LoadStandardUnitFile(path, m_fileUnits))
        LogErrorF("DialogQuantitationStandards::load_standard_unit_file():  fopen failed.  path = \"%s\"", path.c_str());
}

void DialogQuantitationStandards::FillUnitsCombo()
{
    // The choice already in the combo wins, then the plate's units, then the first built-in name.
    std::string text = m_units->currentText().toStdString();
    if (text.empty())
        text = m_plateCopy.getStandardUnits();
    if (text.empty() && !m_builtInUnits.empty())
        text = m_builtInUnits.front();
    std::vector<std::string> names = m_builtInUnits;
    names.insert(names.end(), m_fileUnits.begin(), m_fileUnits.end());
    // A name found in neither list is appended so the current choice stays selectable, such as
    // plate units saved before their name left the file. With no text and no built-ins, an empty
    // entry is added.
    if (std::find(names.begin(), names.end(), text) == names.end())
        names.push_back(text);
    std::stable_sort(names.begin(), names.end(), lessNoCase);
    m_units->clear();
    for (const std::string& n : names)
        m_units->addItem(QString::fromStdString(n));
    // The sort ignores case but the lookup does not, so the exact current text is selected.
    m_units->setCurrentIndex(m_units->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DialogQuantitationStandards::OnEndEditAmount(int row, int column)
{
    // Grid row 1 is the first standard because row 0 is the header. Edits outside the amount
    // column are ignored.
    const int index = row - 1;
    if (column != 2 || index < 0 || static_cast<size_t>(index) >= m_standardRows.size())
        return;
    m_standardRows[static_cast<size_t>(index)].amount = AmountFromText(m_grid->GetItemText(row, column));
    // Redrawing shows the parsed value, so text that does not parse is replaced by 0.
    ShowStandardRows();
}

void DialogQuantitationStandards::OnGridClick(int row, int column)
{
    if (row != 0 || column < 0 || column > 2)
        return;
    // All header cells return to weight 400; after sorting, the clicked one is set to 1000 to mark
    // the sort column.
    for (int c = 0; c < 3; ++c)
        m_grid->SetItemFont(0, c, 0, 400, false);
    int& key = QuantStandardRow::sortKey();
    // Well cycles the key through 0, 1, 2, 3 and back to 0, and any dye or amount key also goes to
    // 0; for example, key 5 followed by a click on Well gives 0. Dye gives 4 unless the key is
    // already 4, then 5. Amount gives 6 or 7 in the same way.
    if (column == 0)
        key = key >= 3 ? 0 : key + 1;
    else if (column == 1)
        key = key == 4 ? 5 : 4;
    else
        key = key == 6 ? 7 : 6;
    std::stable_sort(m_standardRows.begin(), m_standardRows.end());
    ShowStandardRows();
    m_grid->SetItemFont(0, column, 0, 1000, false);
}

void DialogQuantitationStandards::OnGridRClick(int row, int column)
{
    // Only amount cells in data rows get the menu.
    if (row < 1 || column != 2)
        return;
    int chosen = 0;
    // When a popupMenu hook is set, it chooses instead of the local menu. A dismissed local menu
    // yields 0, which matches no command.
    if (popupMenu) {
        chosen = popupMenu(plateid::kPasteMenu);
    } else {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Paste"))->setData(plateid::kPasteCommand);
        QAction* a = menu.exec(QCursor::pos());
        chosen = a ? a->data().toInt() : 0;
    }
    if (chosen == plateid::kPasteCommand)
        m_grid->PasteText(kvui::clipboardText());
}

void DialogQuantitationStandards::OnManageunits()
{
    const std::string units = UnitsFilePath();
    const std::string backup = kvplat::joinPath(kvplat::appDir(), "\\units_bak");
    DialogManageStandards dialog(this);
    dialog.m_builtInUnits = m_builtInUnits;
    dialog.m_fileUnits = m_fileUnits;
    // The manager's result is not read; whatever its file list holds when it closes is taken and
    // saved.
    dialog.DoModal();
    m_fileUnits = dialog.m_fileUnits;
    // The backup is written first, and the units file only if that succeeded, so a failed backup
    // leaves the units file as it was.
    if (SaveStandardUnits(backup, m_fileUnits) != 0) {
        MessageBoxf("Unable to save standards to file \"%s\".", backup.c_str());
        LogErrorF("DialogQuantitationStandards::OnManageunits():  save_standard_units failed.  path = \"%s\"",
                  backup.c_str());
    } else if (SaveStandardUnits(units, m_fileUnits) != 0) {
        MessageBoxf("Unable to copy over existing standards file \"%s\".", units.c_str());
        LogErrorF("DialogQuantitationStandards::OnManageunits():  CopyFile failed.  src = \"%s\", dest = \"%s\"",
                  backup.c_str(), units.c_str());
    }
    std::error_code ec;
    // The backup is removed on every path; the error_code form does not throw when the file is
    // missing.
    std::filesystem::remove(backup, ec);
    // Refilling keeps the current choice, adding it back if it was removed from the file list.
    FillUnitsCombo();
}

void DialogQuantitationStandards::OnOK()
{
    const std::string text = m_units->currentText().toStdString();
    if (text.empty()) {
        MessageBoxf("You cannot leave the standard units name blank.  Please choose name from the list provided.");
        m_units->setFocus();
        return;
    }
    m_plateCopy.setStandardUnits(text);
    // Rows are written only here. A row whose dye table is gone, or whose well lies outside the
    // plate, is skipped.
    for (const QuantStandardRow& r : m_standardRows) {
        DyeWellTable* table = m_plateCopy.findTable(r.dye);
        if (table && r.well >= 0 && r.well < m_plateCopy.getWellCount())
            table->at(r.well).quantity = static_cast<float>(r.amount);
    }
    m_cancelled = false;
    done(kvui::DialogAccepted);
}

void DialogQuantitationStandards::OnCancel()
{
    // m_plateCopy is left as it was, since only OnOK writes to it; unit names saved through Manage
    // stay saved.
    m_cancelled = true;
    done(kvui::DialogRejected);
}

// --- the units manager --------------------------------------------------------

DialogManageStandards::DialogManageStandards(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    setWindowTitle(QStringLiteral("Manage Standards"));
    setFixedSize(dlu(0, 0, 288, 138).size());
    (new QLabel(QStringLiteral("!Standards"), this))->setGeometry(dlu(8, 7, 77, 10));
    m_list = withControlId(new QListWidget(this), IDC_LIST);
    m_list->setGeometry(dlu(8, 20, 213, 111));
    // The list sorts itself, so added names take their sorted place instead of landing at the end.
    m_list->setSortingEnabled(true);
    QPushButton* add = makeButton(this, "Add", IDC_ADD, dlu(229, 20, 50, 14));
    add->setDefault(true);
    QObject::connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    QObject::connect(makeButton(this, "Remove", IDC_REMOVE, dlu(229, 40, 50, 14)), &QPushButton::clicked, this,
                     [this] { OnRemove(); });
    QObject::connect(makeButton(this, "OK", IDC_OK, dlu(229, 117, 50, 14)), &QPushButton::clicked, this,
                     [this] { done(kvui::DialogAccepted); });
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { UpdateRemoveButton(); });
}

DialogManageStandards::~DialogManageStandards() = default;

bool DialogManageStandards::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    OnShowWindow();
    return true;
}

void DialogManageStandards::OnShowWindow()
{
    m_list->clear();
    for (const std::string& n : m_builtInUnits)
        m_list->addItem(QString::fromStdString(n));
    for (const std::string& n : m_fileUnits)
        m_list->addItem(QString::fromStdString(n));
    // Selection is cleared so that Remove starts disabled.
    m_list->clearSelection();
    m_list->setCurrentRow(-1);
    UpdateRemoveButton();
}

void DialogManageStandards::UpdateRemoveButton()
{
    control(IDC_REMOVE)->setEnabled(!m_list->selectedItems().isEmpty());
}

void DialogManageStandards::OnAdd()
{
    const kvui::InputAnswer answer = kvui::inputBox("Add Quantitation Unit Name", "Standard Name", "", 0);
    if (!answer.ok)
        return;
    const std::string& name = answer.text;
    if (name.empty()) {
        MessageBoxf("Sorry, but \"\" is not a valid quantitation unit name.");
        return;
    }
    // Duplicates are matched exactly, case included, against both lists.
    const bool known = std::find(m_builtInUnits.begin(), m_builtInUnits.end(), name) != m_builtInUnits.end() ||
                       std::find(m_fileUnits.begin(), m_fileUnits.end(), name) != m_fileUnits.end();
    if (known) {
        MessageBoxf("Sorry, but \"%s\" already exists and cannot be duplicated.", name.c_str());
        return;
    }
    m_fileUnits.push_back(name);
    m_list->addItem(QString::fromStdString(name));
    UpdateRemoveButton();
}

void DialogManageStandards::OnRemove()
{
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    if (chosen.isEmpty()) {
        MessageBoxf("Unfortunately, no standard is selected to be removed.");
        return;
    }
    // Only the first selected item is removed.
    QListWidgetItem* item = chosen.front();
    const std::string name = item->text().toStdString();
    // Built-in names are refused before the file list is searched, so a name in both lists cannot
    // be removed.
    if (std::find(m_builtInUnits.begin(), m_builtInUnits.end(), name) != m_builtInUnits.end()) {
        MessageBoxf("The quantitation unit name \"%s\" cannot be deleted; it is a default name.", name.c_str());
        return;
    }
    auto it = std::find(m_fileUnits.begin(), m_fileUnits.end(), name);
    if (it != m_fileUnits.end()) {
        m_fileUnits.erase(it);
        // takeItem hands the item back without freeing it, so it is deleted here.
        delete m_list->takeItem(m_list->row(item));
    }
    m_list->clearSelection();
    UpdateRemoveButton();
}
