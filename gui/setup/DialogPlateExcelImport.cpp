/*
 * Reads tab-separated cells pasted from a spreadsheet, works out whether the plate's fields run
 * along columns or rows and which heading each field carries, lets the user correct both, then
 * writes contents, descriptions and standard quantities per well and dye through m_host.
 * ReadClipboard must succeed before the dialog is shown, since OnShowWindow aborts otherwise; it
 * fills m_table, m_rows, m_columns and the first guess of m_byColumns and m_mapping. Showing puts
 * that guess into the five heading lists, and the sort buttons redo it through DetectHeadings. OK
 * refuses duplicate headings, and ApplyToPlate checks every record before it writes any value.
 */
#include "gui/setup/DialogPlateExcelImport.h"

#include "communication/utilities/Logger.h"
#include "gui/kit/GuiUtilities.h"
#include "platform/DebugOutput.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <strings.h>

namespace {

// The contents words, by kind.
const char* const kContentsWords[] = {"Empty", "Blank", "Sample", "Standard", "Passive Ref"};
// Index of "Passive Ref" in kContentsWords; importing that kind turns on the host's passive
// references.
constexpr int32_t kPassiveRefKind = 4;

bool equalNoCase(const std::string& a, const std::string& b)
{
    // Equal sizes first, so comparing a.size() characters compares the whole strings.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The cell names the heading: the whole cell without regard to case; for
// the standard quantity only the cell's first characters (as many as the
// name has), so "Std Quantity (ng)" names it.
bool cellNames(const std::string& cellText, int heading, const std::string& name)
{
    // Example: name "Std Quantity" matches "std quantity (ng)" but not "Std Qty".
    if (heading == DialogPlateExcelImport::StdQuantity)
        return cellText.size() >= name.size() && strncasecmp(cellText.c_str(), name.c_str(), name.size()) == 0;
    return equalNoCase(cellText, name);
}

// An integer at the front of `text` after optional white space, in `base`
// (0: C prefixes): false when none can be read or it does not fit an int.
bool readInt(const char* text, int base, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, base);
    // Refuses text with no digits and values outside long or int. Example: "12x" reads 12, "x12"
    // reads nothing.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// atof in the C locale, whatever the program's locale.
double atofC(const std::string& text)
{
    // The C locale is made once and kept; if newlocale fails, atof uses the program's locale. In
    // the C locale "1,5" reads as 1.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c ? strtod_l(text.c_str(), nullptr, c) : std::atof(text.c_str());
}

}  // namespace

DialogPlateExcelImport::DialogPlateExcelImport(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    // -1 marks a heading that has no field.
    m_mapping.fill(-1);
    setWindowTitle(QStringLiteral("Plate Setup - Excel Import"));
    setFixedSize(dlu(0, 0, 246, 160).size());

    (new QLabel(QStringLiteral("Sorted By"), this))->setGeometry(dlu(7, 9, 40, 10));
    withControlId(new QLabel(this), IDC_SORTED_BY)->setGeometry(dlu(50, 9, 120, 10));
    auto* force = withControlId(new QCheckBox(QStringLiteral("Force Sort By: "), this), IDC_FORCE_SORT);
    force->setGeometry(dlu(7, 24, 70, 10));
    auto* rows = withControlId(new QRadioButton(QStringLiteral("Rows"), this), IDC_SORT_ROWS);
    rows->setGeometry(dlu(80, 24, 40, 10));
    auto* columns = withControlId(new QRadioButton(QStringLiteral("Columns"), this), IDC_SORT_COLUMNS);
    columns->setGeometry(dlu(125, 24, 50, 10));
    QObject::connect(force, &QCheckBox::clicked, this, [this] { OnForceSortBy(); });
    QObject::connect(rows, &QRadioButton::clicked, this, [this] { OnSortByRows(); });
    QObject::connect(columns, &QRadioButton::clicked, this, [this] { OnSortByColumns(); });

    for (int f = 0; f < kFields; ++f) {
        // The rows are 18 dialog units apart from y 42, so field 4 sits at y 114.
        const int y = 42 + f * 18;
        withControlId(new QLabel(this), kFieldStatic[f])->setGeometry(dlu(7, y + 2, 140, 10));
        auto* list = withControlId(new QComboBox(this), kFieldList[f]);
        list->setGeometry(dlu(150, y, 89, 14));
        // activated comes only from the user's choice, so the setCurrentIndex calls in
        // ShowFieldAssignment do not reach OnHeadingSelChange.
        QObject::connect(list, &QComboBox::activated, this, [this, f](int) { OnHeadingSelChange(f); });
    }

    auto* ok = withControlId(new QPushButton(QStringLiteral("OK"), this), kvui::IDOK);
    ok->setGeometry(dlu(68, 138, 50, 14));
    ok->setDefault(true);
    auto* cancel = withControlId(new QPushButton(QStringLiteral("Cancel"), this), kvui::IDCANCEL);
    cancel->setGeometry(dlu(128, 138, 50, 14));
    // Enter presses OK, not Cancel.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

DialogPlateExcelImport::~DialogPlateExcelImport() = default;

std::vector<std::string> DialogPlateExcelImport::HeadingNames(int heading)
{
    // The names a cell may carry for each heading; the first of each equals ComboName, which
    // ApplyToPlate relies on when it matches the lists' texts.
    switch (heading) {
    case WellName: return {"Well Name", "Well"};
    case Dye: return {"Dye", "Channel"};
    case Contents: return {"Contents"};
    case Description: return {"Description"};
    case StdQuantity: return {"Std Quantity", "Quant Standards"};
    default: return {};
    }
}

const char* DialogPlateExcelImport::ComboName(int heading)
{
    static const char* const names[kHeadings] = {"Well Name", "Dye", "Contents", "Description", "Std Quantity"};
    // Out-of-range headings get an empty name.
    return heading >= 0 && heading < kHeadings ? names[heading] : "";
}

QComboBox* DialogPlateExcelImport::fieldList(int field) const
{
    // Null for a field number outside the lists.
    return field >= 0 && field < kFields ? control<QComboBox>(kFieldList[field]) : nullptr;
}

bool DialogPlateExcelImport::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    for (int f = 0; f < kFields; ++f) {
        QComboBox* list = fieldList(f);
        list->clear();
        // Item index equals heading number, which ShowFieldAssignment relies on when it calls
        // setCurrentIndex(h).
        for (int h = 0; h < kHeadings; ++h)
            list->addItem(QString::fromLatin1(ComboName(h)));
        // No heading is chosen until the dialog is shown.
        list->setCurrentIndex(-1);
    }
    return true;
}

// ---------------------------------------------------------------- the read

bool DialogPlateExcelImport::SplitDelimited(const std::string& text, char separator, Table& table)
{
    table.clear();
    size_t rows = 0;
    // Rows are counted by '\n', so a last line without one is not read. Example: "a\tb\nc\td\n"
    // gives 2 rows; "a\tb" gives none and fails.
    for (char ch : text)
        rows += ch == '\n';
    if (rows == 0)
        return false;
    const size_t firstEnd = text.find('\n');
    // The first line sets the column count: "a\tb\tc\n" gives 3.
    size_t columns = 1;
    for (size_t i = 0; i < firstEnd; ++i)
        columns += text[i] == separator;

    size_t start = 0;
    for (size_t r = 0; r < rows; ++r) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A CR from a CR LF ending is dropped; a line made only of CR keeps it.
        if (line.size() > 1 && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        size_t from = 0;
        for (;;) {
            const size_t at = line.find(separator, from);
            cells.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                break;
            from = at + 1;
        }
        // One row with a different cell count fails the whole table and leaves it empty.
        if (cells.size() != columns) {
            table.clear();
            return false;
        }
        table.push_back(std::move(cells));
    }
    return true;
}

bool DialogPlateExcelImport::ReadClipboard()
{
    // Every failure clears the parsed state, so showing the dialog afterwards aborts.
    auto fail = [this](const char* message) {
        m_table.clear();
        m_rows = m_columns = 0;
        m_clipParsed = false;
        MessageBoxf("%s", message);
        return false;
    };
    const std::string text = kvui::clipboardText();
    if (text.empty())
        return fail("There is no data in the clipboard or the clipboard cannot be opened.");
    // Ties the numbers in the message below to the constants.
    static_assert(kMaxTableLines == 385 && kMaxClipboardBytes == 1u << 20, "the message names the limits");
    // A whole sheet's columns would be split into a string per cell on the
    // GUI thread: what no plate can take is refused before the split.
    if (!FitsAPlate(text, '\t'))
        return fail("The clipboard holds more data than a plate can take.  Please copy at most 385 rows and 385 "
                    "columns (1 MB of text) from excel.");
    if (!SplitDelimited(text, '\t', m_table))
        return fail("The clipboard does not contain a valid set of data from excel.");
    m_rows = static_cast<int>(m_table.size());
    // With no rows the column count stays 0 and the size check below fails.
    m_columns = m_rows > 0 ? static_cast<int>(m_table[0].size()) : 0;
    if (m_rows < 2 || m_columns < 2)
        return fail("You must have at least 2 rows and 2 columns of data from excel.");
    // The first guess is unforced: headings decide the orientation.
    m_headingsFound = DetectHeadings(m_table, false, false, m_byColumns, m_mapping);
    if (!m_headingsFound)
        m_byColumns = m_columns < m_rows;
    m_clipParsed = true;
    return true;
}

bool DialogPlateExcelImport::FitsAPlate(const std::string& text, char separator)
{
    // The byte limit is checked first, before any scan.
    if (text.size() > kMaxClipboardBytes)
        return false;
    const size_t firstLine = text.find('\n');
    const size_t first = firstLine == std::string::npos ? text.size() : firstLine;
    // Separators in the first line plus one give the columns: 385 tabs make 386 columns, which is
    // refused.
    if (std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first), separator) + 1 > kMaxTableLines)
        return false;
    // Every counted newline is a table row.
    return std::count(text.begin(), text.end(), '\n') <= kMaxTableLines;
}

bool DialogPlateExcelImport::DetectHeadings(const Table& table, bool force, bool forcedByColumns, bool& byColumns,
                                            Mapping& mapping)
{
    // The mapping is reset even when detection fails.
    mapping.fill(-1);
    const int rows = static_cast<int>(table.size());
    const int columns = rows > 0 ? static_cast<int>(table[0].size()) : 0;
    // Tables smaller than 3 by 3 never yield headings; a forced call still takes the user's
    // orientation.
    if (rows < 3 || columns < 3) {
        if (force)
            byColumns = forcedByColumns;
        return false;
    }
    // Pass 0 scans the first row, pass 1 the first column.
    Mapping passMapping[2];
    int matches[2] = {0, 0};
    // Headings in the first row mean the fields are columns; headings in the first column mean
    // they are rows.
    for (int pass = 0; pass < 2; ++pass) {
        passMapping[pass].fill(-1);
        const int cells = pass == 0 ? columns : rows;
        for (int i = 0; i < cells; ++i) {
            const std::string& text = pass == 0 ? table[0][static_cast<size_t>(i)] : table[static_cast<size_t>(i)][0];
            for (int h = 0; h < kHeadings; ++h) {
                for (const std::string& name : HeadingNames(h)) {
                    if (!cellNames(text, h, name))
                        continue;
                    // A heading found in two cells of one pass ends detection for both passes, and
                    // the mapping stays all -1.
                    if (passMapping[pass][static_cast<size_t>(h)] != -1) {
                        if (force)
                            byColumns = forcedByColumns;
                        return false;  // one heading in two cells
                    }
                    passMapping[pass][static_cast<size_t>(h)] = i;
                    ++matches[pass];
                    // Stops trying this heading's other names for the cell; other headings are
                    // still tried.
                    break;
                }
            }
        }
    }
    if (force) {
        byColumns = forcedByColumns;
        // Forced columns use the first row's matches, forced rows the first column's; found only
        // if that pass matched something.
        const int pass = forcedByColumns ? 0 : 1;
        mapping = passMapping[pass];
        return matches[pass] > 0;
    }
    if (matches[0] == 0 && matches[1] == 0)
        return false;
    // The pass with more matches wins and a tie goes to rows. Example: 2 headings in the first row
    // and 1 in the first column give columns.
    byColumns = matches[0] > matches[1];
    mapping = passMapping[byColumns ? 0 : 1];
    return true;
}

// ------------------------------------------------------ showing the fields

int DialogPlateExcelImport::fieldCount() const { return m_byColumns ? m_columns : m_rows; }
int DialogPlateExcelImport::recordCount() const { return m_byColumns ? m_rows : m_columns; }

const std::string& DialogPlateExcelImport::cell(int field, int record) const
{
    static const std::string none;
    // Example: by columns, field 2 of record 5 is m_table[5][2]; by rows it is m_table[2][5].
    const int r = m_byColumns ? record : field;
    const int c = m_byColumns ? field : record;
    // Cells outside the table read as an empty string.
    if (r < 0 || r >= m_rows || c < 0 || c >= m_columns)
        return none;
    return m_table[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

std::string DialogPlateExcelImport::sampleText(int field, int first) const
{
    // Two cells from `first`, e.g. "A1, A2..."; missing cells show as empty.
    return cell(field, first) + ", " + cell(field, first + 1) + "...";
}

void DialogPlateExcelImport::ShowFieldAssignment(bool found, const Mapping& mapping, bool byColumns)
{
    m_byColumns = byColumns;
    // At most kFields lists are enabled, fewer when the table has fewer fields.
    const int shown = std::min(fieldCount(), kFields);
    for (int f = 0; f < kFields; ++f)
        fieldList(f)->setEnabled(f < shown);
    auto setStatic = [this](int f, const std::string& text) {
        control<QLabel>(kFieldStatic[f])->setText(QString::fromStdString(text));
    };
    if (found) {
        std::array<bool, kFields> assigned{};
        for (int h = 0; h < kHeadings; ++h) {
            const int f = mapping[static_cast<size_t>(h)];
            // Headings mapped to a field beyond the lists, or to none, are skipped.
            if (f < 0 || f >= kFields)
                continue;  // a heading beyond the fifth field has no list
            assigned[static_cast<size_t>(f)] = true;
            fieldList(f)->setCurrentIndex(h);
            // Samples start at record 1, since record 0 holds the headings.
            setStatic(f, sampleText(f, 1));
            m_fieldHeadings[static_cast<size_t>(f)] = ComboName(h);
        }
        // Unassigned shown fields lose any heading chosen for an earlier orientation.
        for (int f = 0; f < shown; ++f) {
            if (assigned[static_cast<size_t>(f)])
                continue;
            setStatic(f, sampleText(f, 1));
            fieldList(f)->setCurrentIndex(-1);
            m_fieldHeadings[static_cast<size_t>(f)].clear();
        }
        control<QLabel>(IDC_SORTED_BY)->setText(byColumns ? QStringLiteral("Columns") : QStringLiteral("Rows"));
    } else {
        // Nothing found: the force box is checked and both sort buttons enabled so the user picks;
        // samples start at record 0 since there is no heading record.
        control<QLabel>(IDC_SORTED_BY)->setText(QStringLiteral("Unknown... Please select."));
        control<QCheckBox>(IDC_FORCE_SORT)->setChecked(true);
        control<QRadioButton>(IDC_SORT_ROWS)->setEnabled(true);
        control<QRadioButton>(IDC_SORT_COLUMNS)->setEnabled(true);
        control<QRadioButton>(IDC_SORT_ROWS)->setChecked(!byColumns);
        control<QRadioButton>(IDC_SORT_COLUMNS)->setChecked(byColumns);
        for (int f = 0; f < kFields; ++f)
            fieldList(f)->setCurrentIndex(-1);
        for (int f = 0; f < shown; ++f)
            setStatic(f, sampleText(f, 0));
    }
}

void DialogPlateExcelImport::showEvent(QShowEvent* event)
{
    ThemedPopupDialog::showEvent(event);
    OnShowWindow();
}

void DialogPlateExcelImport::OnShowWindow()
{
    // Only a successful ReadClipboard may be shown.
    if (!m_clipParsed) {
        // Only a successful read may be shown.
        LogDiag("DialogPlateExcelImport: m_clipParsed = false.  Quitting");
        std::abort();
    }
    // Brings the sort buttons' enabled state in line with the force box before the fields are
    // filled.
    OnForceSortBy();
    ShowFieldAssignment(m_headingsFound, m_mapping, m_byColumns);
}

// ------------------------------------------------------------ user changes

void DialogPlateExcelImport::OnHeadingSelChange(int field)
{
    if (field < 0 || field >= kFields)
        return;
    const QString chosen = fieldList(field)->currentText();
    for (int f = 0; f < kFields; ++f) {
        // A duplicate is only warned about here and the choice is still kept; OnOK refuses to
        // close with it.
        if (f != field && fieldList(f)->currentText() == chosen) {
            MessageBoxf("%s", "You cannot have duplicate header selections.  Please change one of the duplicates");
            break;
        }
    }
    // The stored text is the list item's name, which ApplyToPlate matches against HeadingNames.
    m_fieldHeadings[static_cast<size_t>(field)] = chosen.toStdString();
}

void DialogPlateExcelImport::OnForceSortBy()
{
    const bool on = control<QCheckBox>(IDC_FORCE_SORT)->isChecked();
    control<QRadioButton>(IDC_SORT_ROWS)->setEnabled(on);
    control<QRadioButton>(IDC_SORT_COLUMNS)->setEnabled(on);
}

void DialogPlateExcelImport::detectForced(bool byColumns)
{
    bool orientation = byColumns;
    Mapping mapping;
    // The orientation comes from the user's button even when no headings are found, and m_mapping
    // is replaced by the forced result.
    const bool found = DetectHeadings(m_table, true, byColumns, orientation, mapping);
    m_mapping = mapping;
    ShowFieldAssignment(found, mapping, orientation);
}

void DialogPlateExcelImport::OnSortByRows() { detectForced(false); }
void DialogPlateExcelImport::OnSortByColumns() { detectForced(true); }

void DialogPlateExcelImport::OnOK()
{
    // Every pair of chosen headings is compared; fields with no heading are ignored.
    for (int a = 0; a < kFields; ++a) {
        for (int b = a + 1; b < kFields; ++b) {
            const std::string& x = m_fieldHeadings[static_cast<size_t>(a)];
            if (!x.empty() && x == m_fieldHeadings[static_cast<size_t>(b)]) {
                MessageBoxf("%s", "You cannot have duplicate header selections.  This must be corrected before exiting.");
                return;
            }
        }
    }
    // The dialog closes only when the import succeeded; otherwise its message has been shown and
    // the dialog stays open.
    if (ApplyToPlate())
        done(kvui::DialogAccepted);
}

void DialogPlateExcelImport::OnCancel() { done(kvui::DialogRejected); }

// ------------------------------------------------------------ the import

bool DialogPlateExcelImport::ApplyToPlate()
{
    // Without a host nothing is imported and the dialog stays open.
    if (!m_host)
        return false;
    const std::vector<std::string> dyes = m_host->ImportDyeNames();
    struct Value {
        int32_t kind = 0;
        std::string description;
        double quantity = 0.0;
        bool hasKind = false, hasDescription = false, hasQuantity = false;
    };
    // Values are staged per dye and grid well; nothing reaches the host until every record has
    // been checked.
    std::vector<std::vector<Value>> values(dyes.size(), std::vector<Value>(static_cast<size_t>(m_gridWells)));

    // Heading -> field by the fields' headings. A field that the table does
    // not have (a heading left from another orientation) counts as none.
    Mapping field;
    field.fill(-1);
    const int fields = std::min(fieldCount(), kFields);
    for (int h = 0; h < kHeadings; ++h) {
        // The lowest field carrying a heading's name wins; only fields the table has are searched.
        for (int f = 0; f < fields && field[static_cast<size_t>(h)] < 0; ++f) {
            for (const std::string& name : HeadingNames(h)) {
                if (m_fieldHeadings[static_cast<size_t>(f)] == name) {
                    field[static_cast<size_t>(h)] = f;
                    break;
                }
            }
        }
    }
    // Well names are required, and at least contents or descriptions must be chosen.
    if (field[WellName] < 0) {
        MessageBoxf("%s", "You must choose well names as one of the fields.");
        return false;
    }
    if (field[Contents] < 0 && field[Description] < 0) {
        MessageBoxf("%s", "There is no data (contents or description) to paste.");
        return false;
    }

    const int dyeCount = static_cast<int>(dyes.size());
    // When headings were found, record 0 holds them and is skipped.
    for (int r = m_headingsFound ? 1 : 0; r < recordCount(); ++r) {
        // The well: a row letter, then a decimal number from 1.
        const std::string& wellCell = cell(field[WellName], r);
        int number = 0;
        // Example: "B12" gives row 1 and number 12; with 12 grid columns that is well 1 * 12 + 11
        // = 23. Lower case works as well, and a character before 'A' gives a negative row, which
        // is refused.
        const bool read = !wellCell.empty() && readInt(wellCell.c_str() + 1, 10, number);
        const unsigned char letter = read ? static_cast<unsigned char>(wellCell[0]) : 0;
        const int row = letter >= 'a' ? letter - 'a' : letter - 'A';
        if (!read || row < 0 || row >= m_gridRows || number < 1 || number > m_gridColumns) {
            MessageBoxf("Well \"%s\" is an invalid well name.", wellCell.c_str());
            return false;
        }
        const int well = row * m_gridColumns + number - 1;
        // Refused when the grid's rows times columns exceed m_gridWells.
        if (well >= m_gridWells) {
            MessageBoxf("Well \"%s\" is an invalid well name (out of range).", wellCell.c_str());
            return false;
        }

        // The dye: a channel number from 1, or a dye's name.
        int first = 0, last = dyeCount - 1;
        if (field[Dye] >= 0) {
            const std::string& dyeCell = cell(field[Dye], r);
            int channel = 0;
            // Base 0 reads "0x2" as 2 and "010" as 8; a matching dye name below overrides the
            // number.
            if (!readInt(dyeCell.c_str(), 0, channel))
                channel = 0;
            // Names match without regard to case and give their position plus one; if several
            // match, the last wins. Names that do not match are written to debug output.
            for (int d = 0; d < dyeCount; ++d) {
                if (equalNoCase(dyeCell, dyes[static_cast<size_t>(d)])) {
                    channel = d + 1;
                } else {
                    kvplat::debugOutputF("m_ncols = %d: cell %s != dye %s\n", dyeCount, dyeCell.c_str(),
                                         dyes[static_cast<size_t>(d)].c_str());
                }
            }
            // Example: with 3 dyes, "4" or an unknown name is refused.
            if (channel < 1 || channel > dyeCount) {
                MessageBoxf("Dye \"%s\" is an invalid dye.", dyeCell.c_str());
                return false;
            }
            first = last = channel - 1;
        }

        Value v;
        if (field[Description] >= 0) {
            v.description = cell(field[Description], r);
            v.hasDescription = true;
        }
        if (field[Contents] >= 0) {
            const std::string& word = cell(field[Contents], r);
            // An unknown word leaves kind 0, "Empty", and still marks the kind as set.
            for (int k = 0; k < 5; ++k) {
                if (equalNoCase(word, kContentsWords[k]))
                    v.kind = k;
            }
            v.hasKind = true;
        }
        if (field[StdQuantity] >= 0) {
            // Unreadable text gives 0.0.
            v.quantity = atofC(cell(field[StdQuantity], r));
            v.hasQuantity = true;
        }
        // A later record for the same well and dye overwrites only the values it carries.
        for (int d = first; d <= last; ++d) {
            Value& to = values[static_cast<size_t>(d)][static_cast<size_t>(well)];
            if (v.hasKind)
                to.kind = v.kind, to.hasKind = true;
            if (v.hasDescription)
                to.description = v.description, to.hasDescription = true;
            if (v.hasQuantity)
                to.quantity = v.quantity, to.hasQuantity = true;
        }
    }

    // Every record is good: write them.
    const int32_t hostWells = m_host->ImportWellCount();
    // 384 wells give 24 columns; other counts are divided by 8, e.g. 96 gives 12.
    const int32_t hostColumns = hostWells == 384 ? hostWells / 16 : hostWells / 8;
    bool passive = false;
    for (size_t d = 0; d < dyes.size(); ++d) {
        for (int u = 0; u < m_gridWells; ++u) {
            const int row = u / m_gridColumns;
            const int column = u % m_gridColumns;
            // Grid columns beyond the host's width are skipped.
            if (column >= hostColumns)
                continue;
            // The index is recomputed for the host's row width. Example: grid width 24 and host
            // width 12 map u 25 (row 1, column 1) to 13.
            const int32_t target = row * hostColumns + column;
            const Value& v = values[d][static_cast<size_t>(u)];
            if (v.hasKind) {
                m_host->SetWellContents(target, dyes[d], v.kind);
                passive = passive || v.kind == kPassiveRefKind;
            }
            if (v.hasDescription)
                m_host->SetWellDescription(target, dyes[d], v.description);
            if (v.hasQuantity)
                m_host->SetWellQuantity(target, dyes[d], v.quantity);
        }
    }
    // Passive references are turned on when any well got the Passive Ref kind; nothing here turns
    // them off.
    if (passive)
        m_host->SetPassiveReferences(true);
    return true;
}
