// DialogPlateExcelImport (dialog 271, "Plate Setup - Excel Import"): turns a
// block of cells that a spreadsheet put on the clipboard as tab-separated
// text into well contents of the plate being edited. The dialog finds out
// whether the block has headings and whether its fields run down the columns
// or along the rows, lets the user correct both, and on OK checks every
// record before it writes anything: all records reach the plate or none.
//
// The plate window's "Paste From Excel" makes the dialog, calls
// ReadClipboard (which shows its own message on failure), and only after a
// successful read sets itself as the host and runs the dialog modally.
#pragma once

#include "gui/kit/GridCtrl.h"
#include "gui/kit/ThemedDialog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the import writes to: the plate being edited. Wells are indexed
// row-major from 0 on the host's plate, dyes by name.
class PlateImportHost {
public:
    virtual ~PlateImportHost() = default;
    // The plate's dye names in list order (a dye cell "1" is the first).
    virtual std::vector<std::string> ImportDyeNames() const = 0;
    // The number of wells of the plate.
    virtual int32_t ImportWellCount() const = 0;
    // kind: 0 Empty, 1 Blank, 2 Sample, 3 Standard, 4 Passive Ref.
    virtual void SetWellContents(int32_t well, const std::string& dye, int32_t kind) = 0;
    virtual void SetWellDescription(int32_t well, const std::string& dye, const std::string& text) = 0;
    virtual void SetWellQuantity(int32_t well, const std::string& dye, double quantity) = 0;
    // Switches passive references on or off: false without a plate.
    virtual bool SetPassiveReferences(bool on) = 0;
};

class QComboBox;

class DialogPlateExcelImport : public ThemedPopupDialog {
public:
    enum {
        IDD = 271,
        IDC_SORTED_BY = 1430,
        IDC_FORCE_SORT = 1433,
        IDC_SORT_ROWS = 1431,
        IDC_SORT_COLUMNS = 1432,
    };
    static constexpr int kFields = 5;
    // The static and the list of field 0 .. 4.
    static constexpr int kFieldStatic[kFields] = {1426, 1427, 1428, 1429, 1434};
    static constexpr int kFieldList[kFields] = {1425, 1140, 1141, 1142, 1143};
    // Headings, in the order of the lists' entries.
    enum Heading { WellName = 0, Dye = 1, Contents = 2, Description = 3, StdQuantity = 4 };
    static constexpr int kHeadings = 5;

    using Table = std::vector<std::vector<std::string>>;
    using Mapping = std::array<int, kHeadings>;  // heading -> field, -1 none

    explicit DialogPlateExcelImport(QWidget* parent = nullptr);
    ~DialogPlateExcelImport() override;

    // Reads and splits the clipboard's text and detects headings; false,
    // after its message, when there is nothing usable. A text larger than
    // any plate's table can be (see FitsAPlate) is refused before it is
    // split.
    bool ReadClipboard();
    void SetHost(PlateImportHost* host) { m_host = host; }

    // --- the steps, public for the plate window and for tests ---------------
    // The largest table a paste can hold, as the grids' paste: a heading and
    // one record per well of the largest plate (16 x 24) along either side,
    // in at most 1 MiB.
    static constexpr int kMaxTableLines = GridCtrl::kMaxPasteLines;
    static constexpr std::size_t kMaxClipboardBytes = GridCtrl::kMaxPasteBytes;
    // Whether `text` is no larger than that: its bytes, its line feeds (the
    // rows) and its first line's separators (the columns) are counted, no
    // more. Cheap on any size, and nothing is allocated.
    static bool FitsAPlate(const std::string& text, char separator);
    // Cuts `text` into rows at its line feeds (text after the last one is
    // ignored; a CR before the LF is dropped) and each row at `separator`.
    // False, with an empty table, when there is no line feed or a row holds
    // another number of separators than the first.
    static bool SplitDelimited(const std::string& text, char separator, Table& table);
    // The heading detection: whether headings were found, the orientation
    // (true: by columns) and the heading -> field mapping. With `force` the
    // orientation is `forcedByColumns`.
    static bool DetectHeadings(const Table& table, bool force, bool forcedByColumns, bool& byColumns,
                               Mapping& mapping);
    void ShowFieldAssignment(bool found, const Mapping& mapping, bool byColumns);
    void OnShowWindow();
    void OnHeadingSelChange(int field);
    void OnForceSortBy();
    void OnSortByRows();
    void OnSortByColumns();
    void OnOK();
    void OnCancel();
    // Checks every record, then writes all of them to the host: false (after
    // its message, nothing written) on the first bad record.
    bool ApplyToPlate();

    // --- state ---------------------------------------------------------------
    bool clipParsed() const { return m_clipParsed; }
    bool headingsFound() const { return m_headingsFound; }
    bool byColumns() const { return m_byColumns; }
    const Mapping& mapping() const { return m_mapping; }
    const std::array<std::string, kFields>& fieldHeadings() const { return m_fieldHeadings; }
    const Table& table() const { return m_table; }
    QComboBox* fieldList(int field) const;

    // The names each heading accepts in the block, and the one its lists offer.
    static std::vector<std::string> HeadingNames(int heading);
    static const char* ComboName(int heading);

protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    int fieldCount() const;
    int recordCount() const;
    const std::string& cell(int field, int record) const;
    std::string sampleText(int field, int first) const;
    void detectForced(bool byColumns);

    Table m_table;
    int m_rows = 0;
    int m_columns = 0;
    bool m_clipParsed = false;
    bool m_headingsFound = false;
    bool m_byColumns = false;
    Mapping m_mapping;
    std::array<std::string, kFields> m_fieldHeadings;
    int m_gridRows = 8;
    int m_gridColumns = 12;
    int m_gridWells = 96;
    PlateImportHost* m_host = nullptr;
};
