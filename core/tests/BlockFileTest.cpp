/*
 * Checks the comma-separated row format: how a field is quoted when written, how text splits into
 * rows and fields and what parse answers on bad text, and how keys, values and nested
 * start_block/end_block blocks are found and written. Each test builds a BlockFile from rows or
 * text and compares it with literal rows or text.
 */
#include "core/BlockFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<BlockFile::Row>;

// Adds each row in order, so a test can state a whole document as a nested brace list.
BlockFile doc(const Rows& rows)
{
    BlockFile b;
    for (const auto& r : rows)
        b.addRow(r);
    return b;
}

}  // namespace

TEST(BlockFile, QuotingOfFields)
{
    // A field is quoted when it holds a comma, a quote, a CR or an LF, or starts or ends with a
    // space; inner quotes are doubled. A tab or an empty field is written bare.
    struct Case {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"two words", "two words"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"hi\"", "\"\"\"hi\"\"\""},
        {"x ", "\"x \""},
        {" x", "\" x\""},
        {" ", "\" \""},
        {"cr\rin", "\"cr\rin\""},
        {"lf\nin", "\"lf\nin\""},
        {"tab\tin", "tab\tin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockFile::quoteField(c.field), c.written) << c.field;
        // Every field reads back unchanged from its written form.
        BlockFile b;
        // Parsing the written form must give one row whose first field is the original, so quoting
        // and reading stay inverse.
        EXPECT_EQ(b.parse(c.written), 0) << c.written;
        EXPECT_EQ(b.rowCount(), 1);
        EXPECT_EQ(b.getField(0, 0), c.field) << c.written;
    }
}

TEST(BlockFile, WritingRows)
{
    // Rows are joined by a single LF with none at the end; an empty row and a row of one empty
    // field both become an empty line.
    BlockFile b = doc({{"a", "b"}, {}, {""}, {"x ", "a,b", "say \"hi\""}, {"last"}});
    EXPECT_EQ(b.toText(), "a,b\n\n\n\"x \",\"a,b\",\"say \"\"hi\"\"\"\nlast");
}

TEST(BlockFile, ReadingTexts)
{
    // Results: 0 on success, -1 when text follows a closing quote, 1 when a quote is never closed;
    // rows finished before the error are kept. A lone CR stays in the field while CRLF ends a row,
    // and spaces around an unquoted field are trimmed, though an all-space field keeps one. The
    // NUL case ends the C string, so "c" is never seen.
    struct Case {
        const char* text;
        int result;
        Rows rows;
    } cases[] = {
        {"a,b\nc", 0, {{"a", "b"}, {"c"}}},
        {"", 0, {{""}}},
        {"a\n", 0, {{"a"}, {""}}},
        {"a\r\nb", 0, {{"a"}, {"b"}}},
        {"a\rb", 0, {{"a\rb"}}},
        {"  a  ,   ,b", 0, {{"a", " ", "b"}}},
        {"ab\"c,d\"e", 0, {{"ab\"c,d\"e"}}},
        {"\"ab\"c", -1, {}},
        {"x,\"ab\"c\nz", -1, {{"x"}}},
        {"ab\"", 1, {}},
        {"a,\"open\nb", 1, {{"a"}}},
        {"\"a\"\"b\" , \" c \"", 0, {{"a\"b", " c "}}},
        {"\"multi\r\nline\",2", 0, {{"multi\r\nline", "2"}}},
        {",", 0, {{"", ""}}},
        {"a,b\0c", 0, {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        BlockFile b;
        EXPECT_EQ(b.parse(c.text), c.result) << c.text;
        EXPECT_EQ(b.rows(), c.rows) << c.text;
    }
}

TEST(BlockFile, RoundTrip)
{
    const Rows rows = {{"KVX"}, {"start_block", "A"}, {"key", "a,b", "", " edge "}, {}, {"end_block"}, {"q\"q"}};
    BlockFile b = doc(rows);
    BlockFile back;
    ASSERT_EQ(back.parse(b.toText()), 0);
    Rows expected = rows;
    expected[3] = {""};  // a row without fields comes back with one empty field
    EXPECT_EQ(back.rows(), expected);
}

TEST(BlockFile, FieldsAndKeys)
{
    BlockFile b;
    b.setField(2, 3, "x");
    ASSERT_EQ(b.rowCount(), 3);
    EXPECT_EQ(b.rows()[0].size(), 0u);
    EXPECT_EQ(b.rows()[2], (BlockFile::Row{"", "", "", "x"}));
    EXPECT_EQ(b.getField(2, 3), "x");
    EXPECT_EQ(b.getField(2, 4), "");
    EXPECT_EQ(b.getField(9, 0), "");
    EXPECT_EQ(b.getField(-1, 0), "");

    BlockFile k = doc({{"Rows"}, {"Rows", "8"}, {"start_block", "X"}, {"Rows", "9"}, {"end_block"}});
    // Row 0 holds the key alone and is not matched; starting from row 2 finds the copy inside the
    // block, and case matters.
    EXPECT_EQ(k.findRow("Rows"), 1);
    EXPECT_EQ(k.findRow("Rows", 2), 3);
    EXPECT_EQ(k.findRow("rows"), -1);
    EXPECT_EQ(k.getValue("Rows"), "8");
    EXPECT_EQ(k.getValue("Missing"), "");
    k.setValue("Rows", "12");
    EXPECT_EQ(k.getValue("Rows"), "12");
    // A new key goes to the end, after any blocks.
    k.setValue("New", "v");
    EXPECT_EQ(k.rows().back(), (BlockFile::Row{"New", "v"}));
}

TEST(BlockFile, Blocks)
{
    BlockFile b = doc({{"start_block", "A"},
                       {"start_block", "B"},
                       {"x"},
                       {"end_block"},
                       {"end_block"},
                       {},
                       {"start_block", "Empty"},
                       {"end_block"},
                       {"start_block", "Open"},
                       {"y"}});
    // A block runs from its start_block row to the matching end_block, counting nested starts, so
    // A keeps B's whole block; B is reached only through A, and an unclosed block comes back
    // empty.
    EXPECT_EQ(b.getBlock("A").rows(), (Rows{{"start_block", "B"}, {"x"}, {"end_block"}}));
    EXPECT_TRUE(b.getBlock("B").empty());
    EXPECT_TRUE(b.getBlock("A").getBlock("B").rows() == (Rows{{"x"}}));
    EXPECT_TRUE(b.getBlock("Empty").empty());
    EXPECT_TRUE(b.getBlock("Open").empty());
    EXPECT_TRUE(b.getBlock("Missing").empty());

    BlockFile outer;
    outer.addRow({"head"});
    outer.addBlock("Inner", doc({{"k", "v"}}));
    EXPECT_EQ(outer.toText(), "head\nstart_block,Inner\nk,v\nend_block");
    EXPECT_EQ(outer.getBlock("Inner").getValue("k"), "v");
}

TEST(BlockFile, ReplaceAll)
{
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a\"\"b\"\"", "\"\"", "\"", "a\"b\""},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"abcabc", "bc", "", "aa"},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        // Replaced text is not searched again, so "aaa" with a→aa gives six a's; an empty pattern
        // leaves the text unchanged.
        BlockFile::replaceAll(s, c.pattern, c.replacement);
        EXPECT_EQ(s, c.result);
    }
}
