// The spreadsheet import of the plate editor: the split of the clipboard's
// text, the heading detection, the field assignment and the import into a
// recording host (all records or none), with its messages and its picture.
#include "gui/setup/DialogPlateExcelImport.h"
#include "ui/Seams.h"
#include "gui/documents/tests/Questions.h"
#include "gui/kit/tests/PeakResident.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every call the import makes, one line a call.
struct RecordingHost : PlateImportHost {
    // The dyes and well count that the import reads from the host; tests change them per case.
    std::vector<std::string> dyes = {"FAM", "HEX", "ROX"};
    int32_t wells = 96;
    // Each write the import makes becomes one text line, so whole imports compare as lists in call
    // order.
    std::vector<std::string> calls;

    std::vector<std::string> ImportDyeNames() const override { return dyes; }
    int32_t ImportWellCount() const override { return wells; }
    void SetWellContents(int32_t well, const std::string& dye, int32_t kind) override
    {
        calls.push_back("contents " + std::to_string(well) + " " + dye + " " + std::to_string(kind));
    }
    void SetWellDescription(int32_t well, const std::string& dye, const std::string& text) override
    {
        calls.push_back("description " + std::to_string(well) + " " + dye + " " + text);
    }
    void SetWellQuantity(int32_t well, const std::string& dye, double quantity) override
    {
        char buf[64];
        // %g prints 150 as "150" and 0 as "0", which keeps the expected quantity lines short.
        snprintf(buf, sizeof buf, "%g", quantity);
        calls.push_back("quantity " + std::to_string(well) + " " + dye + " " + buf);
    }
    bool SetPassiveReferences(bool on) override
    {
        calls.push_back(on ? "passive on" : "passive off");
        // Always reports success, so passive references never stop an import here.
        return true;
    }
};

using Calls = std::vector<std::string>;
using Mapping = DialogPlateExcelImport::Mapping;

// Uses one recording host per test. Helpers open a dialog on given clipboard text and read back
// its labels and messages.
class PlateExcelImportTest : public kvui::testing::OffscreenTest {
protected:
    // The dialog after a read of `text` from the clipboard, shown; nullptr
    // when the read failed.
    std::unique_ptr<DialogPlateExcelImport> open(const std::string& text)
    {
        // The text goes to the clipboard first, because ReadClipboard takes its data from there.
        kvui::setClipboardText(text);
        auto d = std::make_unique<DialogPlateExcelImport>();
        // A failed read leaves nothing to show, so the host is attached and InitDialog run only
        // after a good read.
        if (!d->ReadClipboard())
            return nullptr;
        d->SetHost(&host);
        d->InitDialog();
        d->show();
        return d;
    }
    // The texts of the message boxes shown so far.
    std::vector<std::string> messages() const { return kvdoctest::messageTexts(*fake.ui); }
    static void choose(DialogPlateExcelImport& d, int field, const char* heading)
    {
        // Sets the field's list to the heading's text, then runs the dialog's heading handler for
        // that field, as a selection by the user would.
        d.fieldList(field)->setCurrentText(QString::fromLatin1(heading));
        d.OnHeadingSelChange(field);
    }
    // Reads the text of the label with the given control id.
    static std::string shown(DialogPlateExcelImport& d, int id) { return d.control<QLabel>(id)->text().toStdString(); }

    RecordingHost host;
};

}  // namespace

TEST_F(PlateExcelImportTest, Split)
{
    using Table = DialogPlateExcelImport::Table;
    // SplitDelimited cuts the text into lines at LF and each line into cells at the delimiter.
    // Every line must have the first line's cell count, or the split fails.
    const struct {
        const char* what;
        std::string text;
        bool ok;
        Table table;
    } cases[] = {
        {"2 x 2", "a\tb\nc\td\n", true, {{"a", "b"}, {"c", "d"}}},
        {"the last line without a line feed is lost", "a\tb\nc\td", true, {{"a", "b"}}},
        {"CR LF", "a\tb\r\nc\td\r\n", true, {{"a", "b"}, {"c", "d"}}},
        {"empty cells", "\t\n\tx\n", true, {{"", ""}, {"", "x"}}},
        {"a lone CR is a cell", "\r\n", true, {{"\r"}}},
        {"no line feed", "a\tb", false, {}},
        {"more tabs in the second line", "a\tb\nc\td\te\n", false, {}},
        {"fewer tabs in the second line", "a\tb\tc\nd\te\n", false, {}},
    };
    for (const auto& c : cases) {
        // The table starts with a stale row. Success replaces it and failure leaves it empty, so
        // no case may keep "old".
        Table t = {{"old"}};
        EXPECT_EQ(DialogPlateExcelImport::SplitDelimited(c.text, '\t', t), c.ok) << c.what;
        EXPECT_EQ(t, c.table) << c.what;
    }
}

// Each failed read must show exactly one message with the case's text.
TEST_F(PlateExcelImportTest, ReadFailures)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "There is no data in the clipboard or the clipboard cannot be opened."},
        {"a\tb", "The clipboard does not contain a valid set of data from excel."},
        {"a\tb\nc\n", "The clipboard does not contain a valid set of data from excel."},
        {"a\tb\n", "You must have at least 2 rows and 2 columns of data from excel."},
        {"a\nb\nc\n", "You must have at least 2 rows and 2 columns of data from excel."},
    };
    for (const auto& c : cases) {
        DialogPlateExcelImport d;
        const size_t before = messages().size();
        // A good read first: a failed one leaves nothing of it.
        kvui::setClipboardText("a\tb\nc\td\n");
        ASSERT_TRUE(d.ReadClipboard());
        kvui::setClipboardText(c.text);
        EXPECT_FALSE(d.ReadClipboard()) << c.text;
        EXPECT_FALSE(d.clipParsed());
        EXPECT_TRUE(d.table().empty());
        ASSERT_EQ(messages().size(), before + 1) << c.text;
        EXPECT_EQ(messages().back(), c.message) << c.text;
    }
}

// A paste no plate can take is refused before the split, at each limit: a
// heading and one record per well of a 16 x 24 plate (385 lines or cells of
// the first line), 1 MiB of text.
TEST_F(PlateExcelImportTest, LargerThanAnyPlateIsRefused)
{
    // 385 is one heading line plus one record per well of a 16 x 24 plate (384).
    const char* const tooLarge = "The clipboard holds more data than a plate can take.  Please copy at most 385 rows "
                                 "and 385 columns (1 MB of text) from excel.";
    auto lines = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "A1\tSample\n";
        return text;
    };
    auto columns = [](int n) {
        std::string first, second;
        for (int i = 0; i < n; ++i) {
            // Builds two lines of n cells each; the first line's cell count is what the column
            // limit counts.
            first += i ? "\tx" : "x";
            second += i ? "\ty" : "y";
        }
        return first + "\n" + second + "\n";
    };
    // Two lines of exactly `bytes` bytes in all.
    auto sized = [](size_t bytes) {
        // The head is 20 bytes and the tail 1, so sized(1 << 20) fills 1048555 'd' characters to
        // reach exactly 1048576 bytes.
        const std::string head = "Well\tDescription\nA1\t", tail = "\n";
        return head + std::string(bytes - head.size() - tail.size(), 'd') + tail;
    };
    // The checks sit at the exact limits: 385 lines and 385 first-line cells pass, 386 fail, and 1
    // MiB passes while one more byte fails.
    const struct {
        const char* what;
        std::string text;
        int rows, columns;  // 0: refused
    } cases[] = {
        {"385 lines", lines(385), 385, 2},
        {"386 lines", lines(386), 0, 0},
        {"385 cells in the first line", columns(385), 2, 385},
        {"386 cells in the first line", columns(386), 0, 0},
        {"1 MiB", sized(1u << 20), 2, 2},
        {"1 MiB and a byte", sized((1u << 20) + 1), 0, 0},
        {"a line feed beyond the last line counts", lines(385) + "\n", 0, 0},
    };
    for (const auto& c : cases) {
        DialogPlateExcelImport d;
        const size_t before = messages().size();
        kvui::setClipboardText(c.text);
        // A refused read must leave an empty table and show only the too-large message; an
        // accepted one shows none.
        EXPECT_EQ(d.ReadClipboard(), c.rows > 0) << c.what;
        EXPECT_EQ(d.table().size(), size_t(c.rows)) << c.what;
        if (c.rows > 0) {
            EXPECT_EQ(d.table()[0].size(), size_t(c.columns)) << c.what;
            EXPECT_EQ(messages().size(), before) << c.what;
        } else {
            ASSERT_EQ(messages().size(), before + 1) << c.what;
            EXPECT_EQ(messages().back(), tooLarge) << c.what;
        }
    }
}

// A whole sheet's column on the clipboard: 64 MiB of short lines. Split, it
// would be a string per cell (gigabytes, most of a minute with the window
// frozen); it is refused with the message, and the process grows by no more
// than the clipboard's copy of the text.
TEST_F(PlateExcelImportTest, A64MiBPasteIsRefusedWithoutGrowingBeyondTheText)
{
    // Keeps the text in a plain string so the test controls its size and the clipboard makes no
    // copy of its own.
    struct HeldText : kvui::Clipboard {
        std::string held;
        std::string text() override { return held; }
        void setText(const std::string& text) override { held = text; }
        void setImage(const kvui::ClipboardImage&) override {}
    };
    auto clipboard = std::make_shared<HeldText>();
    const std::string line = "A1\tSample\n";
    // 64 << 20 is 67108864 bytes. The loop adds whole 10-byte lines while they fit, ending at
    // 67108860 bytes.
    constexpr size_t kText = 64u << 20;
    clipboard->held.reserve(kText);
    while (clipboard->held.size() + line.size() <= kText)
        clipboard->held += line;
    kvui::setClipboard(clipboard);

    DialogPlateExcelImport d;
    const size_t before = messages().size();
    // Resets the peak so the growth measured covers only the read below.
    ASSERT_TRUE(kvguitest::resetPeakResident());
    const size_t start = kvguitest::peakResident();
    ASSERT_GT(start, 0u);
    EXPECT_FALSE(d.ReadClipboard());
    // The peak counts the largest size reached during the read, so memory freed before returning
    // still counts.
    const size_t grown = kvguitest::peakResident() - start;
    EXPECT_FALSE(d.clipParsed());
    EXPECT_TRUE(d.table().empty());
    ASSERT_EQ(messages().size(), before + 1);
    // Only the first 52 characters, the message's opening sentence, are compared.
    EXPECT_EQ(messages().back().compare(0, 52, "The clipboard holds more data than a plate can take."), 0)
        << messages().back();
    // The copy of the text and the sanitizers' shadow of it; a split would
    // take many times the text.
    EXPECT_LT(grown, clipboard->held.size() + (16u << 20)) << grown / 1024 << " KiB";
}

// The dialog looks for known headings along the first row and along the first column, then picks
// the side with more matches.
TEST_F(PlateExcelImportTest, Detection)
{
    const struct {
        const char* what;
        std::string text;
        bool found;
        bool byColumns;
        // Each entry is the index, along the heading row or column, of that field's heading, or -1
        // when no heading names it.
        Mapping mapping;  // well, dye, contents, description, quantity
    } cases[] = {
        {"a tall block headed by its first row", "Well\tDye\tContents\nA1\t1\tSample\nA2\t2\tBlank\nA3\t1\tEmpty\n",
         true, true, {0, 1, 2, -1, -1}},
        {"headed by its first column", "Well\tA1\tA2\tA3\nContents\tSample\tBlank\tEmpty\nChannel\t1\t2\t1\n", true,
         false, {0, 2, 1, -1, -1}},
        {"case and prefixes", "well name\tCONTENTS\tQuant Standards (copies)\nA1\tSample\t1\nA2\tBlank\t2\n", true, true,
         {0, -1, 1, -1, 2}},
        {"Std Quantity as a prefix", "Well\tStd Quantity (ng)\tDescription\nA1\t1\tx\nA2\t2\ty\n", true, true,
         {0, -1, -1, 2, 1}},
        {"a cell shorter than the prefix", "Well\tStd Quant\tDescription\nA1\t1\tx\nA2\t2\ty\n", true, true,
         {0, -1, -1, 2, -1}},
        {"a tie gives by rows", "Well\tContents\tx\nDescription\tp\tq\nz\tr\ts\n", true, false, {0, -1, -1, 1, -1}},
        {"two cells naming one heading (square: by rows)", "Well\tWell Name\tContents\nA1\tA1\tSample\nA2\tA2\tBlank\n", false, false,
         {-1, -1, -1, -1, -1}},
        {"nothing matches (tall: by columns)", "a\tb\tc\nd\te\tf\ng\th\ti\nj\tk\tl\n", false, true,
         {-1, -1, -1, -1, -1}},
        {"2 x 2 never has headings", "Well\tContents\nA1\tSample\n", false, false, {-1, -1, -1, -1, -1}},
        {"3 rows x 2 columns neither", "Well\tContents\nA1\tSample\nA2\tBlank\n", false, true, {-1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        auto d = open(c.text);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->headingsFound(), c.found) << c.what;
        EXPECT_EQ(d->byColumns(), c.byColumns) << c.what;
        if (c.found) {
            EXPECT_EQ(d->mapping(), c.mapping) << c.what;
        }
        // The label names the side found; without headings it asks the user to choose, and the
        // force box starts checked.
        EXPECT_EQ(shown(*d, DialogPlateExcelImport::IDC_SORTED_BY),
                  !c.found ? "Unknown... Please select." : c.byColumns ? "Columns" : "Rows")
            << c.what;
        EXPECT_EQ(d->control<QCheckBox>(DialogPlateExcelImport::IDC_FORCE_SORT)->isChecked(), !c.found) << c.what;
    }
}

TEST_F(PlateExcelImportTest, FieldAssignmentShown)
{
    // "Notes" is no known heading, so field 0 has no selection while Well and Contents are
    // detected on fields 1 and 2.
    auto d = open("Notes\tWell\tContents\nn1\tA1\tSample\nn2\tA2\tBlank\nn3\tA3\tEmpty\n");
    ASSERT_TRUE(d);
    // Three fields: three lists enabled; the values after the heading shown.
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(d->fieldList(f)->isEnabled(), f < 3) << f;
    EXPECT_EQ(d->fieldList(0)->currentIndex(), -1);
    EXPECT_EQ(d->fieldList(1)->currentText(), "Well Name");
    EXPECT_EQ(d->fieldList(2)->currentText(), "Contents");
    // Each field's label shows its first two values after the heading, then "...".
    EXPECT_EQ(shown(*d, 1426), "n1, n2...");
    EXPECT_EQ(shown(*d, 1427), "A1, A2...");
    EXPECT_EQ(shown(*d, 1428), "Sample, Blank...");
    // fieldHeadings holds the chosen heading texts, empty where none was chosen.
    EXPECT_EQ(d->fieldHeadings()[0], "");
    EXPECT_EQ(d->fieldHeadings()[1], "Well Name");
    // The side buttons stay disabled until the force box is checked.
    EXPECT_FALSE(d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_ROWS)->isEnabled());
    kvui::testing::grabPng(d.get(), "detected");

    // Forced by rows (the box checked first): the first column holds no
    // heading, so nothing is found; four fields, values 0 and 1 shown, the
    // headings kept.
    d->control<QCheckBox>(DialogPlateExcelImport::IDC_FORCE_SORT)->click();
    EXPECT_TRUE(d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_ROWS)->isEnabled());
    d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_ROWS)->click();
    EXPECT_EQ(shown(*d, DialogPlateExcelImport::IDC_SORTED_BY), "Unknown... Please select.");
    EXPECT_TRUE(d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_ROWS)->isChecked());
    EXPECT_FALSE(d->byColumns());
    for (int f = 0; f < 5; ++f) {
        // By rows there are four fields, one per row. No list has a selection, and the labels show
        // values from the first columns.
        EXPECT_EQ(d->fieldList(f)->isEnabled(), f < 4) << f;
        EXPECT_EQ(d->fieldList(f)->currentIndex(), -1) << f;
    }
    EXPECT_EQ(shown(*d, 1426), "Notes, Well...");
    EXPECT_EQ(shown(*d, 1429), "n3, A3...");
    // The headings chosen before stay stored even though no list shows them.
    EXPECT_EQ(d->fieldHeadings()[1], "Well Name");
    // Back to columns: found again.
    d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_COLUMNS)->click();
    EXPECT_EQ(shown(*d, DialogPlateExcelImport::IDC_SORTED_BY), "Columns");
    EXPECT_TRUE(d->byColumns());
    // Unchecking the box disables the two buttons.
    d->control<QCheckBox>(DialogPlateExcelImport::IDC_FORCE_SORT)->click();
    EXPECT_FALSE(d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_COLUMNS)->isEnabled());
}

// A well name is a row letter A-H in either case, optional spaces, and a number 1-12, which may
// have a leading zero. Text after the number is ignored. The index is row * 12 + column - 1, so
// B2x gives 1 * 12 + 1 = 13 and H12 gives 7 * 12 + 11 = 95.
TEST_F(PlateExcelImportTest, WellNames)
{
    // One record with Sample and a description; -1: refused.
    const struct {
        std::string name;
        int well;
    } cases[] = {
        {"A1", 0},  {"a1", 0},   {"A 1", 0},  {"B2x", 13}, {"H12", 95}, {"h12", 95}, {"A07", 6},
        {"A08", 7}, {"A09", 8},  {"A010", 9}, {" A1", -1}, {"A0", -1},  {"A13", -1}, {"I1", -1},
        {"A", -1},  {"", -1},    {"1A", -1},  {"A-1", -1}, {"A0x5", -1}, {"%s%n", -1},
        {"A99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.dyes = {"FAM", "ROX"};
        // No Dye column, so each record goes to every host dye. Sample is kind 2 and Blank kind 1.
        auto d = open("Well\tContents\tDescription\n" + c.name + "\tSample\tx\n" + "B1\tBlank\ty\n");
        ASSERT_TRUE(d) << c.name;
        const size_t before = messages().size();
        d->OnOK();
        if (c.well < 0) {
            EXPECT_TRUE(host.calls.empty()) << c.name;
            ASSERT_EQ(messages().size(), before + 1) << c.name;
            // The whole import is refused with one message naming the cell, and the dialog stays
            // open.
            EXPECT_EQ(messages().back(), "Well \"" + c.name + "\" is an invalid well name.") << c.name;
            EXPECT_TRUE(d->isVisible()) << c.name;
            continue;
        }
        const std::string w = std::to_string(c.well);
        // Dye by dye, the import wells in order (B1 is well 12).
        const Calls wellFirst = {"contents " + w + " FAM 2", "description " + w + " FAM x", "contents 12 FAM 1",
                                 "description 12 FAM y",     "contents " + w + " ROX 2", "description " + w + " ROX x",
                                 "contents 12 ROX 1",        "description 12 ROX y"};
        const Calls b1First = {"contents 12 FAM 1",        "description 12 FAM y", "contents " + w + " FAM 2",
                               "description " + w + " FAM x", "contents 12 ROX 1", "description 12 ROX y",
                               "contents " + w + " ROX 2", "description " + w + " ROX x"};
        // For each dye the wells are written in ascending order, so a well below 12 comes before
        // B1, and a higher one after it.
        EXPECT_EQ(host.calls, c.well < 12 ? wellFirst : b1First) << c.name;
        EXPECT_EQ(messages().size(), before) << c.name;
        EXPECT_EQ(d->result(), kvui::DialogAccepted) << c.name;
    }
}

// A dye cell holds a 1-based index into the host's dyes, read from its leading digits so "2nd" is
// 2, or a dye name in any case.
TEST_F(PlateExcelImportTest, DyeCells)
{
    const struct {
        std::string cell;
        const char* dye;  // nullptr: refused
    } cases[] = {
        {"1", "FAM"}, {"2", "HEX"}, {"3", "ROX"}, {"hex", "HEX"}, {"Rox", "ROX"}, {"2nd", "HEX"},
        {"0", nullptr}, {"4", nullptr}, {"-1", nullptr}, {"CY5", nullptr}, {"", nullptr}, {"%s%n", nullptr},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        // The A1 record's dye cell is "1", so it goes only to FAM. Standard is kind 3 and Blank
        // kind 1.
        auto d = open("Well\tDye\tContents\nC3\t" + c.cell + "\tStandard\nA1\t1\tBlank\n");
        ASSERT_TRUE(d) << c.cell;
        const size_t before = messages().size();
        d->OnOK();
        if (!c.dye) {
            EXPECT_TRUE(host.calls.empty()) << c.cell;
            ASSERT_EQ(messages().size(), before + 1) << c.cell;
            EXPECT_EQ(messages().back(), "Dye \"" + c.cell + "\" is an invalid dye.") << c.cell;
            continue;
        }
        // C3 is row 2, column 2: well 26. Only the named dye gets the record.
        Calls expected;
        // Writes go dye by dye in host order, and within a dye by well, so FAM's well 0 always
        // comes first.
        for (const char* dye : {"FAM", "HEX", "ROX"}) {
            if (std::string(dye) == "FAM")
                expected.push_back("contents 0 FAM 1");
            if (std::string(dye) == c.dye)
                expected.push_back(std::string("contents 26 ") + dye + " 3");
        }
        EXPECT_EQ(host.calls, expected) << c.cell;
    }
}

// Contents words match ignoring case but otherwise exactly: "Passive", "Sample " with its trailing
// space, and unknown words all become kind 0. Quantities are read as numbers, so "1.5e2" is 150
// and "ten" is 0.
TEST_F(PlateExcelImportTest, ContentsWordsAndQuantities)
{
    host.dyes = {"FAM"};
    const struct {
        std::string word;
        int kind;
    } cases[] = {
        {"Empty", 0}, {"blank", 1}, {"SAMPLE", 2}, {"Standard", 3}, {"passive ref", 4},
        {"Passive", 0}, {"Unknown", 0}, {"", 0}, {"Sample ", 0},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        auto d = open("Well\tContents\tStd Quantity\nA2\t" + c.word + "\t1.5e2\nA3\tSample\tten\n");
        ASSERT_TRUE(d) << c.word;
        d->OnOK();
        Calls expected = {"contents 1 FAM " + std::to_string(c.kind), "quantity 1 FAM 150", "contents 2 FAM 2",
                          "quantity 2 FAM 0"};
        // A "passive ref" record adds one call turning passive references on, after all the wells
        // are written.
        if (c.kind == 4)
            expected.push_back("passive on");
        EXPECT_EQ(host.calls, expected) << c.word;
    }
}

// Wells are placed on the host's grid by row and column. A plate with c columns takes index row *
// c + column - 1, and columns beyond c are dropped.
TEST_F(PlateExcelImportTest, HostSizes)
{
    host.dyes = {"FAM"};
    // Only FAM and only descriptions here; the empty third column matches no field.
    const std::string block = "Well\tDescription\tx\nA1\ta\t\nA7\tb\t\nB1\tc\t\nH6\td\t\nH12\te\t\n";
    const struct {
        int32_t wells;
        Calls calls;
    } cases[] = {
        // 12 columns: the import grid itself.
        {96, {"description 0 FAM a", "description 6 FAM b", "description 12 FAM c", "description 89 FAM d",
              "description 95 FAM e"}},
        // 24 columns: rows A-H, columns 1-12 only.
        {384, {"description 0 FAM a", "description 6 FAM b", "description 24 FAM c", "description 173 FAM d",
               "description 179 FAM e"}},
        // 6 columns: import columns 7-12 dropped.
        {48, {"description 0 FAM a", "description 6 FAM c", "description 47 FAM d"}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.wells = c.wells;
        auto d = open(block);
        ASSERT_TRUE(d) << c.wells;
        d->OnOK();
        EXPECT_EQ(host.calls, c.calls) << c.wells;
    }
}

TEST_F(PlateExcelImportTest, OneBadRecordWritesNothing)
{
    // The bad record is the last: the good ones before it are not written.
    auto d = open("Well\tContents\tDescription\nA1\tSample\tx\nA2\tPassive Ref\ty\nZ9\tBlank\tz\n");
    ASSERT_TRUE(d);
    d->OnOK();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(messages().back(), "Well \"Z9\" is an invalid well name.");
    EXPECT_TRUE(d->isVisible());
    // Cancel closes and writes nothing.
    d->OnCancel();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), kvui::DialogRejected);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(PlateExcelImportTest, ByRowsAndAssignedByHand)
{
    host.dyes = {"FAM"};
    {
        // Headed by the first column: the records are the columns after it.
        auto d = open("Well\tA1\tB2\nContents\tSample\tBlank\nDescription\tx\ty\n");
        ASSERT_TRUE(d);
        d->OnOK();
        EXPECT_EQ(host.calls, (Calls{"contents 0 FAM 2", "description 0 FAM x", "contents 13 FAM 1",
                                     "description 13 FAM y"}));
    }
    {
        // A 2 x 2 block: no headings, so every record counts; the user
        // assigns the fields after choosing columns.
        host.calls.clear();
        // Square and without headings, the block reads by rows, so field 0's label shows the first
        // row "A1, Sample".
        auto d = open("A1\tSample\nA2\tBlank\n");
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->byColumns());
        EXPECT_EQ(shown(*d, 1426), "A1, Sample...");
        d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_COLUMNS)->click();
        EXPECT_EQ(shown(*d, 1426), "A1, A2...");
        const size_t before = messages().size();
        // OK requires a well-name field, then a contents or description field. Each missing one
        // gives its own message and keeps the dialog open.
        d->OnOK();
        EXPECT_EQ(messages().back(), "You must choose well names as one of the fields.");
        choose(*d, 0, "Well Name");
        d->OnOK();
        EXPECT_EQ(messages().back(), "There is no data (contents or description) to paste.");
        choose(*d, 1, "Contents");
        d->OnOK();
        // Only the two refusals showed messages; the third OK imports A1 as Sample and A2 as
        // Blank.
        EXPECT_EQ(messages().size(), before + 2);
        EXPECT_EQ(host.calls, (Calls{"contents 0 FAM 2", "contents 1 FAM 1"}));
        EXPECT_EQ(d->result(), kvui::DialogAccepted);
    }
}

TEST_F(PlateExcelImportTest, HeadingsOfFieldsTheTableLacks)
{
    // Detected by columns: Contents on field 3, Description on field 4.
    auto d = open("Well\tx\ty\tContents\tDescription\nA1\t.\t.\tSample\td\nA2\t.\t.\tBlank\te\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fieldHeadings()[3], "Contents");
    // By rows there are three fields: the headings left on fields 3 and 4
    // name nothing the table has.
    d->control<QCheckBox>(DialogPlateExcelImport::IDC_FORCE_SORT)->click();
    d->control<QRadioButton>(DialogPlateExcelImport::IDC_SORT_ROWS)->click();
    // Read by rows, the block has three fields, so lists 3 and 4 are disabled while their stored
    // headings remain.
    EXPECT_EQ(shown(*d, DialogPlateExcelImport::IDC_SORTED_BY), "Rows");
    EXPECT_FALSE(d->fieldList(3)->isEnabled());
    d->OnOK();
    // The stored headings point past the three fields, so the import finds no contents or
    // description and writes nothing.
    EXPECT_EQ(messages().back(), "There is no data (contents or description) to paste.");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(PlateExcelImportTest, DuplicateHeadings)
{
    auto d = open("Well\tContents\tDescription\nA1\tSample\tx\nA2\tBlank\ty\n");
    ASSERT_TRUE(d);
    const size_t before = messages().size();
    // The third list set to the first one's heading: told at once, taken all the same.
    choose(*d, 2, "Well Name");
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back(), "You cannot have duplicate header selections.  Please change one of the duplicates");
    EXPECT_EQ(d->fieldHeadings()[2], "Well Name");
    // OK refuses while two fields share a heading, with its own message, and keeps the dialog
    // open.
    d->OnOK();
    ASSERT_EQ(messages().size(), before + 2);
    EXPECT_EQ(messages().back(), "You cannot have duplicate header selections.  This must be corrected before exiting.");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(d->isVisible());
    // Mended, it imports.
    choose(*d, 2, "Description");
    EXPECT_EQ(messages().size(), before + 2);
    d->OnOK();
    // 3 dyes x 2 wells x 2 calls (contents and description) = 12.
    EXPECT_EQ(host.calls.size(), 3u * 4u);
    EXPECT_EQ(d->result(), kvui::DialogAccepted);
}

TEST_F(PlateExcelImportTest, ClipboardFromAnswerFile)
{
    // The answer file's "clipboard" line gives the clipboard's first content.
    ASSERT_TRUE(fake.ui->loadText("clipboard \"Well\\tContents\\tDescription\\nD4\\tBlank\\t%s%n\\nA1\\tSample\\t\\n\"\n"));
    host.dyes = {"FAM"};
    DialogPlateExcelImport d;
    ASSERT_TRUE(d.ReadClipboard());
    d.SetHost(&host);
    // The answer runs in place of the modal loop, receiving the dialog as a void pointer that is
    // cast back through QDialog.
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* p) {
        auto* dlg = static_cast<DialogPlateExcelImport*>(static_cast<QDialog*>(p));
        EXPECT_TRUE(dlg->headingsFound());
        // Called by hand, because the answered DoModal never shows the window that would call it.
        dlg->OnShowWindow();  // as when shown
        EXPECT_TRUE(dlg->ApplyToPlate());
    });
    EXPECT_EQ(d.DoModal(), kvui::DialogAccepted);
    // D4 is 3 * 12 + 3 = 39. A1's empty description is still written, as an empty text.
    EXPECT_EQ(host.calls, (Calls{"contents 0 FAM 2", "description 0 FAM ", "contents 39 FAM 1", "description 39 FAM %s%n"}));
}

TEST_F(PlateExcelImportTest, WithoutHostNothingIsWritten)
{
    kvui::setClipboardText("Well\tContents\tDescription\nA1\tSample\tx\nA2\tBlank\ty\n");
    DialogPlateExcelImport d;
    ASSERT_TRUE(d.ReadClipboard());
    d.InitDialog();
    d.show();
    // Without a host, OK writes nowhere and the dialog stays open.
    d.OnOK();
    EXPECT_TRUE(d.isVisible());
}

TEST_F(PlateExcelImportTest, ShownUnreadEndsTheProgram)
{
    // The "threadsafe" style runs the death statement in a freshly started copy of the test binary
    // rather than in a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // OnShowWindow on a dialog whose clipboard was never read must end the process; any death
    // message is accepted.
    EXPECT_DEATH(
        {
            DialogPlateExcelImport d;
            d.OnShowWindow();
        },
        "");
}
