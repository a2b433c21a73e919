/*
 * Tests Record and FieldList: each test builds a FieldList of columns, makes a Record over it and
 * checks what a value holds, its text form, the error code a refused call leaves, and the blocks
 * Serialize writes and Deserialize reads. Values are compared as raw bytes, through ValueBytes,
 * against hexBytes strings. Numbers therefore appear low byte first and text with its NUL. A
 * refused call returns 0 and leaves its reason in GetError().GetCode().
 */
#include "communication/utilities/StructuralUtils/Records.h"

#include "testkit/CommaLocale.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

using kvtest::hexBytes;
using KBS = KeyByteStream;

namespace {

// Takes the length from the value rather than from a terminator, so trailing and inner NULs are
// kept. A missing value or one without data gives an empty string.
std::string ValueBytes(Record& r, uint32_t column) {
    RecordValue* v = r.GetValue(column);
    return v && v->Data() ? std::string(static_cast<const char*>(v->Data()), v->Length()) : std::string();
}

// AddField is handed the address of a local FieldDef, so the list must keep its own copy for the
// column "c" to outlive this call.
void OneColumn(FieldList& list, int type) {
    FieldDef f;
    f.SetName("c");
    f.SetType(type);
    list.AddField(&f);
}

}  // namespace

// Text to value and back, by column type.
TEST(Records, TextConversions) {
    // Each row gives what SetValueFromText must store and what GetValueAsText must give back.
    // "300" in a UCHAR keeps 300 - 256 = 44 = 0x2C. "70000" in an INT16 keeps 70000 - 65536 = 4464
    // = 0x1170, stored as 70 11. A CHAR keeps only the first letter. BOOL takes true or false in
    // the listed spellings but not "yes" or "1". Empty text is refused for integers and strings,
    // NETMASK needs exactly four parts each within a byte, and INT64 and GUID refuse any text.
    struct Case {
        int type;
        const char* text;
        const char* bytes;  // hex of the stored value; null when refused with 35
        const char* shown;  // the value as text
    } cases[] = {
        {KBS::K_CHAR, "xyz", "78", "x"},
        {KBS::K_UCHAR, "200", "C8", "200"},
        {KBS::K_UCHAR, "300", "2C", "44"},  // the low byte
        {KBS::K_INT16, "-2", "FE FF", "-2"},
        {KBS::K_INT16, "70000", "70 11", "4464"},  // the low 16 bits
        {KBS::K_UINT16, "65535", "FF FF", "65535"},
        {KBS::K_INT32, " -123", "85 FF FF FF", "-123"},
        {KBS::K_INT32, "abc", nullptr, nullptr},
        {KBS::K_UINT32, "4294967295", "FF FF FF FF", "4294967295"},
        {KBS::K_UINT32, "", nullptr, nullptr},
        {KBS::K_BOOL, "true", "01 00 00 00", "TRUE"},
        {KBS::K_BOOL, "True", "01 00 00 00", "TRUE"},
        {KBS::K_BOOL, "TRUE", "01 00 00 00", "TRUE"},
        {KBS::K_BOOL, "False", "00 00 00 00", "FALSE"},
        {KBS::K_BOOL, "yes", nullptr, nullptr},
        {KBS::K_BOOL, "1", nullptr, nullptr},
        {KBS::K_F32, "1.5", "00 00 C0 3F", "1.50000000e+00"},
        {KBS::K_F32, "x", nullptr, nullptr},
        {KBS::K_F64, "-0.000125", "FC A9 F1 D2 4D 62 20 BF", "-1.25000000e-04"},
        {KBS::K_F64, "123456789", "00 00 00 54 34 6F 9D 41", "1.23456789e+08"},
        {KBS::K_STRING, "hello", "\"hello\" 00", "hello"},
        {KBS::K_STRING, "", nullptr, nullptr},
        {KBS::K_NETMASK, "192.168.1.1", "\"192.168.1.1\" 00", "192.168.1.1"},
        {KBS::K_NETMASK, "192.168.1", nullptr, nullptr},
        {KBS::K_NETMASK, "192.168.1.1.5", nullptr, nullptr},
        {KBS::K_NETMASK, "300.1.1.1", nullptr, nullptr},
        {KBS::K_INT64, "5", nullptr, nullptr},
        {KBS::K_GUID, "5", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // One test body runs every row, so each failure names the column type and the input.
        SCOPED_TRACE(std::to_string(c.type) + " \"" + c.text + "\"");
        FieldList list;
        OneColumn(list, c.type);
        Record r(&list);
        std::string before = ValueBytes(r, 0);
        char text[32];
        // SetValueFromText takes a writable char* and rewrites BOOL text in place, so each input
        // is copied into a local buffer instead of passing the literal.
        std::snprintf(text, sizeof text, "%s", c.text);
        // A refusal returns 0 with kErrNoTextForm and must not disturb the value the new record
        // started with.
        if (!c.bytes) {
            EXPECT_EQ(r.SetValueFromText(text, 0), 0);
            EXPECT_EQ(r.GetError().GetCode(), records::kErrNoTextForm);
            EXPECT_EQ(ValueBytes(r, 0), before);  // the old value stays
            continue;
        }
        ASSERT_EQ(r.SetValueFromText(text, 0), 1);
        EXPECT_EQ(ValueBytes(r, 0), hexBytes(c.bytes));
        std::string shown;
        // The text form comes back through an out string, with 1 for success.
        ASSERT_EQ(r.GetValueAsText(shown, 0), 1);
        EXPECT_EQ(shown, c.shown);
    }
}

// The caller's own buffer is upper-cased by the BOOL conversion, so only writable text may be
// passed.
TEST(Records, BoolTextIsUpperCasedInPlace) {
    FieldList list;
        OneColumn(list, KBS::K_BOOL);
    Record r(&list);
    char text[] = "true";
    ASSERT_EQ(r.SetValueFromText(text, 0), 1);
    EXPECT_STREQ(text, "TRUE");
}

class RecordsLocale : public kvtest::TempDirTest {};

// Converts "2.5" into an F64 column while comma, a CommaLocale built in the test's temporary
// directory, is alive; the point must still be read and printed as a point. Results are compared
// only after the block closes and comma is destroyed. The test is skipped where no such locale can
// be made.
TEST_F(RecordsLocale, NumbersIgnoreTheEnvironmentsLocale) {
    int ok = 0;
    std::string shown;
    {
        kvtest::CommaLocale comma(dir());
        if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
        FieldList list;
        OneColumn(list, KBS::K_F64);
        Record r(&list);
        char text[] = "2.5";
        ok = r.SetValueFromText(text, 0);
        r.GetValueAsText(shown, 0);
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(shown, "2.50000000e+00");
}

// The list has only column 0, so index 1 is out of range everywhere. The text calls and a failed
// name lookup report kErrNoSuchField, while GetValue and RemoveValue report kErrNoSuchValue.
TEST(Records, BadColumns) {
    FieldList list;
        OneColumn(list, KBS::K_INT32);
    Record r(&list);
    char text[] = "1";
    std::string shown;
    EXPECT_EQ(r.SetValueFromText(text, 1), 0);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoSuchField);
    EXPECT_EQ(r.GetValueAsText(shown, 1), 0);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoSuchField);
    EXPECT_EQ(r.GetValue(1), nullptr);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoSuchValue);
    EXPECT_EQ(r.GetValueByName("none"), nullptr);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoSuchField);
    EXPECT_NE(r.GetValueByName("c"), nullptr);
    EXPECT_EQ(r.RemoveValue(3), 0);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoSuchValue);
}

TEST(Records, DefaultsOfANewRecord) {
    FieldList list;
    FieldDef f;
    for (int type : {KBS::K_STRING, KBS::K_INT32, KBS::K_BOOL, KBS::K_CHAR, KBS::K_NETMASK, KBS::K_INT64}) {
        f.SetType(type);
        list.AddField(&f);
    }
    Record r(&list);
    ASSERT_EQ(r.GetValueCount(), 6u);
    EXPECT_EQ(ValueBytes(r, 0), std::string("RecordValue", 12));
    EXPECT_EQ(ValueBytes(r, 1), hexBytes("00 00 00 00"));
    EXPECT_EQ(ValueBytes(r, 2), hexBytes("01 00 00 00"));
    EXPECT_EQ(ValueBytes(r, 3), "a");
    EXPECT_EQ(ValueBytes(r, 4), std::string("100.100.100.100", 16));
    EXPECT_EQ(r.GetValue(5)->Length(), 0u);
    EXPECT_TRUE(r.GetValue(0)->IsOwned());
}

// The INT64 column starts without data, so Serialize refuses the whole record with kErrArgument
// until a value is set.
TEST(Records, ValueWithoutDataCannotBeWritten) {
    FieldList list;
        OneColumn(list, KBS::K_INT64);
    Record r(&list);
    uint32_t length = 0;
    EXPECT_EQ(r.Serialize(&length), nullptr);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrArgument);

    auto* data = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
    *data = -5;
    // The third argument true marks the malloc'd buffer as the value's own. SetValue moves it: the
    // record then holds the very same pointer and given reports that it no longer owns it.
    RecordValue given(data, sizeof *data, true);
    ASSERT_EQ(r.SetValue(0, &given), 1);
    EXPECT_FALSE(given.IsOwned());  // the record took the data over
    EXPECT_EQ(r.GetValue(0)->Data(), data);
    const uint8_t* block = r.Serialize(&length);
    ASSERT_NE(block, nullptr);
    // The block ends with -5 as eight bytes written most significant first (FF ... FB), unlike the
    // low-byte-first order the value has in memory.
    std::string expected = hexBytes(
        "51 00 00 00 04  54 00 00 00 10  51 00 00 00 04  4B 00 00 00 08"
        "2B 50 0B 8B 43 FB 41 05 9D 5C 87 22 93 8A 65 ED"
        "00 00 00 01  FF FF FF FF FF FF FF FB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), length), expected);
}

// SetFieldType replaces a column's type together with its Lower, Upper and Default presets.
// Switching to INT64 sets the type and zero presets, yet returns 0. F32 gives an upper bound of
// 65535 and a default of 32, and STRING a default of one space followed by NULs. f points into the
// list, so every later change is seen through it.
TEST(Records, SetFieldTypePresets) {
    FieldList list;
        OneColumn(list, KBS::K_CHAR);
    EXPECT_EQ(list.SetFieldType(KBS::K_INT64, 0), 0);
    const FieldDef* f = list.GetField(0);
    EXPECT_EQ(f->GetType(), KBS::K_INT64);
    const uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(f->Lower(), zeros, 8), 0);
    EXPECT_EQ(std::memcmp(f->Upper(), zeros, 8), 0);
    EXPECT_EQ(std::memcmp(f->Default(), zeros, 8), 0);

    ASSERT_EQ(list.SetFieldType(KBS::K_F32, 0), 1);
    float upper = 0, def = 0;
    std::memcpy(&upper, f->Upper(), 4);
    std::memcpy(&def, f->Default(), 4);
    EXPECT_EQ(upper, 65535.0f);
    EXPECT_EQ(def, 32.0f);
    ASSERT_EQ(list.SetFieldType(KBS::K_STRING, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->Default()), 8), std::string(" \0\0\0\0\0\0\0", 8));
    EXPECT_EQ(list.SetFieldType(KBS::K_INT16, 1), 0);
    EXPECT_EQ(list.GetError().GetCode(), records::kErrNoSuchField);
}

// f is renamed and reused for each column, so finding "b" at index 1 shows that AddField stores a
// copy. It also shows that a field's index is its position.
TEST(Records, FieldListOperations) {
    FieldList list;
    FieldDef f;
    for (const char* name : {"a", "b", "c"}) {
        f.SetName(name);
        f.SetType(KBS::K_INT32);
        list.AddField(&f);
    }
    FieldDef* b = list.GetFieldByName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetIndex(), 1);
    EXPECT_EQ(list.AddField(nullptr), 0);
    EXPECT_EQ(list.RemoveField(5), 0);
    EXPECT_EQ(list.GetError().GetCode(), records::kErrNoSuchField);

    // SameTypes is one-sided. shorter, with two columns, matches list because each of its columns
    // has the type of list's column at the same index. list, with a third column, does not match
    // shorter. Changing list's first column to F64 breaks the match.
    FieldList shorter;
    shorter.Assign(list);
    shorter.RemoveField(2);
    EXPECT_TRUE(shorter.SameTypes(&list));
    EXPECT_FALSE(list.SameTypes(&shorter));
    list.SetFieldType(KBS::K_F64, 0);
    EXPECT_FALSE(shorter.SameTypes(&list));

    // A list's block reads back as the same columns.
    uint32_t length = 0;
    // The list is serialized after its type change, so the round trip must bring back the F64 type
    // as well as the names.
    const uint8_t* block = list.Serialize(&length);
    ASSERT_NE(block, nullptr);
    FieldList back;
    ASSERT_EQ(back.Deserialize(block, length), 1);
    ASSERT_EQ(back.GetCount(), 3u);
    EXPECT_STREQ(back.GetField(2)->GetName(), "c");
    EXPECT_EQ(back.GetField(0)->GetType(), KBS::K_F64);
}

TEST(Records, ValuesShorterThanTheirTypeHaveNoText) {
    // A record block whose one value is a single byte, read over an INT32
    // column: the block's types are not checked against the columns.
    std::string block = hexBytes(
        "51 00 00 00 04  54 00 00 00 10  51 00 00 00 04  42 00 00 00 01"
        "2B 50 0B 8B 43 FB 41 05 9D 5C 87 22 93 8A 65 ED"
        "00 00 00 01  07");
    FieldList list;
        OneColumn(list, KBS::K_INT32);
    Record r(&list);
    // The one-byte value is accepted and kept as it is; turning it into text then fails with
    // kErrNoTextForm rather than reading four bytes.
    ASSERT_EQ(r.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1);
    EXPECT_EQ(ValueBytes(r, 0), hexBytes("07"));
    std::string shown;
    EXPECT_EQ(r.GetValueAsText(shown, 0), 0);
    EXPECT_EQ(r.GetError().GetCode(), records::kErrNoTextForm);

    // A count beyond the entries ends the read at the first missing one.
    std::string tooMany = hexBytes(
        "51 00 00 00 03  54 00 00 00 10  51 00 00 00 04"
        "2B 50 0B 8B 43 FB 41 05 9D 5C 87 22 93 8A 65 ED"
        "7F FF FF FF");
    // This failure carries KeyByteStream's own kErrArgument code, not one of the records codes.
    EXPECT_EQ(r.Deserialize(tooMany.data(), static_cast<uint32_t>(tooMany.size())), 0);
    EXPECT_EQ(r.GetError().GetCode(), KBS::kErrArgument);
}

TEST(Records, AssignCopiesValues) {
    FieldList list;
        OneColumn(list, KBS::K_STRING);
    Record a(&list), b(&list);
    char text[] = "copy me";
    ASSERT_EQ(a.SetValueFromText(text, 0), 1);
    // Assign copies the data: b holds the same eight bytes, text and NUL, at a different address
    // from a's.
    b.Assign(a);
    EXPECT_EQ(ValueBytes(b, 0), std::string("copy me", 8));
    EXPECT_NE(b.GetValue(0)->Data(), a.GetValue(0)->Data());
}
