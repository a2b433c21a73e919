/*
 * Tests SimpleRelationalTable, a list of Records over one FieldList. Rows are added as text and
 * read back as "n|s" strings. The table is also exported to and imported from per-column byte
 * buffers, serialized, copied and printed. ImportColumns rebuilds fields and rows from
 * ColumnDescriptors. It refuses columns that do not split into whole values, keeping the rows read
 * before that point.
 */
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include "testkit/HexFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvtest::hexBytes;
using KBS = KeyByteStream;

namespace {

// A table of an INT32 column "n" and a STRING column "s".
void MakeColumns(SimpleRelationalTable& t) {
    // fields is local, so SetFields must keep its own copy of the columns. A failed ASSERT here
    // leaves only this helper, not the calling test.
    FieldList fields;
    FieldDef f;
    f.SetName("n");
    f.SetType(KBS::K_INT32);
    fields.AddField(&f);
    f.SetName("s");
    f.SetType(KBS::K_STRING);
    fields.AddField(&f);
    ASSERT_EQ(t.SetFields(&fields), 1);
}

void AddRow(SimpleRelationalTable& t, const char* n, const char* s) {
    Record* r = t.AddRecord();
    ASSERT_NE(r, nullptr);
    // SetValueFromText needs writable text, so the literals are copied into strings first.
    std::string a = n, b = s;
    ASSERT_EQ(r->SetValueFromText(a.data(), 0), 1);
    ASSERT_EQ(r->SetValueFromText(b.data(), 1), 1);
}

// Joins each row's column texts with "|" in column order, so 1 and "one" read "1|one".
std::vector<std::string> Rows(SimpleRelationalTable& t) {
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < t.GetRecordCount(); ++i) {
        std::string row, text;
        for (uint32_t c = 0; c < t.GetFields()->GetCount(); ++c) {
            t.GetRecord(i)->GetValueAsText(text, c);
            row += (c ? "|" : "") + text;
        }
        rows.push_back(row);
    }
    return rows;
}

// Builds a column whose total is its buffer's size; offset is left as constructed.
ColumnDescriptor Column(const char* name, int type, const std::string& bytes) {
    ColumnDescriptor c;
    c.name = name;
    c.type = type;
    c.buffer.assign(bytes.begin(), bytes.end());
    c.total = static_cast<uint32_t>(bytes.size());
    return c;
}

}  // namespace

TEST(SimpleRelationalTable, ColumnsExportAndImport) {
    SimpleRelationalTable t;
    MakeColumns(t);
    AddRow(t, "1", "one");
    AddRow(t, "-2", "two");
    AddRow(t, "300", "three");
    std::vector<ColumnDescriptor> columns;
    // Export packs each column's values back to back. INT32 values are four bytes, low byte first,
    // so 300 = 0x12C gives 2C 01 00 00. Strings each keep their NUL. After export, column s's
    // offset stands at its total.
    ASSERT_EQ(t.ExportColumns(columns), 1);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].name, "n");
    EXPECT_EQ(columns[0].type, KBS::K_INT32);
    std::string n(columns[0].buffer.begin(), columns[0].buffer.end());
    std::string s(columns[1].buffer.begin(), columns[1].buffer.end());
    EXPECT_EQ(n, hexBytes("01 00 00 00  FE FF FF FF  2C 01 00 00"));
    EXPECT_EQ(s, hexBytes("\"one\" 00 \"two\" 00 \"three\" 00"));
    EXPECT_EQ(columns[1].offset, columns[1].total);

    SimpleRelationalTable back;
    // Import brings back the names and types, but the fields come back not editable.
    ASSERT_EQ(back.ImportColumns(columns), 1);
    EXPECT_EQ(Rows(back), (std::vector<std::string>{"1|one", "-2|two", "300|three"}));
    EXPECT_STREQ(back.GetFields()->GetField(1)->GetName(), "s");
    EXPECT_EQ(back.GetFields()->GetField(1)->IsEditable(), 0);
    // FreeColumns releases the buffers and empties the vector.
    SimpleRelationalTable::FreeColumns(columns);
    EXPECT_TRUE(columns.empty());
}

TEST(SimpleRelationalTable, ColumnsWithoutRecords) {
    SimpleRelationalTable t;
    MakeColumns(t);
    std::vector<ColumnDescriptor> columns;
    // Without rows, each column still gets a descriptor, with total 0, and imports back to two
    // columns and no rows.
    ASSERT_EQ(t.ExportColumns(columns), 1);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].total, 0u);
    EXPECT_EQ(columns[1].total, 0u);
    SimpleRelationalTable back;
    ASSERT_EQ(back.ImportColumns(columns), 1);
    EXPECT_EQ(back.GetFields()->GetCount(), 2u);
    EXPECT_EQ(back.GetRecordCount(), 0u);
}

// Columns that do not split into whole rows are refused without reading
// past their buffers; the whole rows before the fault stay.
TEST(SimpleRelationalTable, UnevenColumnsAreRefused) {
    // rows is how many whole rows must stay once the import fails with kErrArgument. Six INT32
    // bytes give one four-byte value and two spare bytes, hence one row. A string without its NUL
    // gives none. When n and s hold different numbers of values, one row stays in either order. A
    // WIDESTRING column holding 61 00 gives none.
    struct Case {
        const char* what;
        std::vector<ColumnDescriptor> columns;
        uint32_t rows;
    } cases[] = {
        {"INT32 column with a partial value",
         {Column("n", KBS::K_INT32, hexBytes("01 00 00 00 02 00")), Column("s", KBS::K_STRING, hexBytes("61 00 62 00"))},
         1},
        {"text without its terminator",
         {Column("n", KBS::K_INT32, hexBytes("01 00 00 00")), Column("s", KBS::K_STRING, hexBytes("61 62"))},
         0},
        {"first column shorter than the last",
         {Column("n", KBS::K_INT32, hexBytes("01 00 00 00")), Column("s", KBS::K_STRING, hexBytes("61 00 62 00"))},
         1},
        {"first column longer than the last",
         {Column("n", KBS::K_INT32, hexBytes("01 00 00 00 02 00 00 00")), Column("s", KBS::K_STRING, hexBytes("61 00"))},
         1},
        {"last column that cannot advance", {Column("w", KBS::K_WIDESTRING, hexBytes("61 00"))}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimpleRelationalTable t;
        int ok = t.ImportColumns(c.columns);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(t.GetRecordCount(), c.rows);
        EXPECT_EQ(t.GetError().GetCode(), SimpleRelationalTable::kErrArgument);
    }
    // A total that claims more than the buffer holds is cut to the buffer.
    std::vector<ColumnDescriptor> claims{Column("n", KBS::K_INT32, hexBytes("01 00 00 00"))};
    // A total of 1000 over a four-byte buffer is cut to 4, giving one INT32 row and success.
    claims[0].total = 1000;
    SimpleRelationalTable t;
    EXPECT_EQ(t.ImportColumns(claims), 1);
    EXPECT_EQ(t.GetRecordCount(), 1u);
}

TEST(SimpleRelationalTable, RecordListOperations) {
    SimpleRelationalTable t;
    MakeColumns(t);
    AddRow(t, "1", "a");
    AddRow(t, "2", "b");
    // Index 2 of a two-row table is past the end: null with kErrArgument.
    EXPECT_EQ(t.GetRecord(2), nullptr);
    EXPECT_EQ(t.GetError().GetCode(), SimpleRelationalTable::kErrArgument);

    // r comes from new and the test never frees it once inserted. Only column 1 is set, so column
    // 0 keeps the INT32 default and prints "0". Inserting at the count appends, past it fails, and
    // null is refused.
    auto* r = new Record(t.GetFields());
    std::string c = "c";
    r->SetValueFromText(c.data(), 1);
    ASSERT_EQ(t.InsertRecord(r, 2), 1);  // at the count: appended
    EXPECT_EQ(t.GetRecord(2), r);
    Record spare(t.GetFields());
    EXPECT_EQ(t.InsertRecord(&spare, 4), 0);
    EXPECT_EQ(t.InsertRecord(nullptr, 0), 0);

    // Removing row 0 shifts the rest down, so index 2 no longer exists. SetFields refuses null.
    ASSERT_EQ(t.RemoveRecord(0), 1);
    EXPECT_EQ(t.GetRecordCount(), 2u);
    EXPECT_EQ(Rows(t), (std::vector<std::string>{"2|b", "0|c"}));
    EXPECT_EQ(t.RemoveRecord(2), 0);
    EXPECT_EQ(t.SetFields(nullptr), 0);
}

TEST(SimpleRelationalTable, SerialisedTableReadsBack) {
    SimpleRelationalTable t;
    MakeColumns(t);
    AddRow(t, "7", "seven");
    AddRow(t, "8", "eight");
    uint32_t length = 0;
    const uint8_t* block = t.Serialize(&length);
    // The table's error text is streamed into the failure message.
    ASSERT_NE(block, nullptr) << t.GetError().GetText();
    SimpleRelationalTable back;
    ASSERT_EQ(back.Deserialize(block, length), 1) << back.GetError().GetText();
    EXPECT_EQ(Rows(back), (std::vector<std::string>{"7|seven", "8|eight"}));

    SimpleRelationalTable copy;
    // Assign copies fields and rows, so copy prints the same rows as back.
    ASSERT_EQ(copy.Assign(back), 1);
    EXPECT_EQ(Rows(copy), Rows(back));
}

TEST(SimpleRelationalTable, Print) {
    SimpleRelationalTable t;
    MakeColumns(t);
    AddRow(t, "12", "twelve");
    // Print writes a blank line, a title line, the column names and each row to stdout, every cell
    // left-aligned and padded to ten characters.
    testing::internal::CaptureStdout();
    t.Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nSimple Relational Table:\n"
              "n         s         \n"
              "12        twelve    \n");
}
