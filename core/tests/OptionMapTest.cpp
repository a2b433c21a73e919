/*
 * Tests OptionMap, a sorted map of keys to text that is read from and written as "key:value"
 * lines. parseText splits lines, trims white space, skips comments and lines without a usable key,
 * and joins the values of a repeated key with ';'. Typed getters and setters convert to and from
 * that text. toText and saveFile write sorted CR LF lines, and loadFile reads a file through the
 * same parser. A modified flag and a list separator travel with the map and are tested through
 * parsing, copying and assignment.
 */
#include "core/OptionMap.h"

#include "core/tests/TestSupport.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the entries in the map's own order, which every expected list follows: sorted by key
// bytes.
Pairs pairsOf(const OptionMap& m)
{
    return Pairs(m.entries().begin(), m.entries().end());
}

struct ParseCase {
    const char* name;
    std::string text;
    Pairs expected;
};

TEST(OptionMapParse, Table)
{
    // A key is the text before the first colon and the value everything after it, both trimmed.
    // Lines starting with '#' after white space, with no colon, or with an empty key are skipped.
    // An empty first line yields no entries at all, whatever follows, while blank lines after the
    // first are passed over.
    const std::vector<ParseCase> cases = {
        {"plain lines with CR LF", "a:1\r\nb:2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"LF only, no final line end", "a:1\nb:2", {{"a", "1"}, {"b", "2"}}},
        {"CR only", "a:1\rb:2\r", {{"a", "1"}, {"b", "2"}}},
        {"blank first line yields nothing", "\r\na:1\r\n", {}},
        {"first line LF yields nothing", "\na:1\n", {}},
        {"empty text", "", {}},
        {"blank lines after the first are skipped", "a:1\r\n\r\n\n\r\nb:2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"white space around key and value", "  key  :  value  \r\n", {{"key", "value"}}},
        {"tabs and form feeds are white space", "\tk\t:\v v \f\r\n", {{"k", "v"}}},
        {"empty value", "key:\r\n", {{"key", ""}}},
        {"value holds further colons", "path:C:\\x:y\r\n", {{"path", "C:\\x:y"}}},
        {"duplicated key appends", "a:1\r\na:2\r\n", {{"a", "1;2"}}},
        {"duplicated key with empty values", "a:\r\na:\r\na:3\r\n", {{"a", ";;3"}}},
        {"comment, leading colon, no colon, blank", "#x:1\r\n:x\r\nnovalue\r\n   \r\nk:v\r\n", {{"k", "v"}}},
        {"comment after white space", "   #x:1\r\n", {}},
        {"key with inner space", "a b : c d\r\n", {{"a b", "c d"}}},
        {"white-space-only key", "  :v\r\n", {}},
        {"keys are case-sensitive", "K:1\r\nk:2\r\n", {{"K", "1"}, {"k", "2"}}},
    };
    for (const ParseCase& c : cases) {
        OptionMap m;
        m.parseText(c.text.c_str(), true);
        EXPECT_EQ(pairsOf(m), c.expected) << c.name;
    }
}

TEST(OptionMapParse, ClearFlagAndModifiedFlag)
{
    OptionMap m;
    m.parseText("a:1\r\n", true);
    m.setModified(false);
    // With clear false the new lines are merged into the existing entries, and the map is marked
    // modified.
    m.parseText("b:2\r\n", false);
    EXPECT_EQ(pairsOf(m), (Pairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(m.modified());

    m.setModified(false);
    m.parseText("", false);  // nothing read, still marked modified
    EXPECT_TRUE(m.modified());

    m.parseText("c:3\r\n", true);
    EXPECT_EQ(pairsOf(m), (Pairs{{"c", "3"}}));

    // A key read again appends to the value already there.
    m.parseText("c:4\r\n", false);
    EXPECT_EQ(pairsOf(m), (Pairs{{"c", "3;4"}}));
}

TEST(OptionMapGetters, Table)
{
    OptionMap m;
    // One line per getter case; "big" holds a number beyond int32_t.
    m.parseText("empty:\r\n"
                "s:text\r\n"
                "T:TRUE\r\nF:FALSE\r\nlow:true\r\nmixed:True\r\n"
                "i:12abc\r\nneg:-7\r\nletters:abc\r\nspaced:  42\r\nbig:99999999999\r\n"
                "f:2.5\r\nfx:1.25e2x\r\n"
                "list:a;;b;\r\none:x\r\n",
                true);

    std::string s = "junk";
    EXPECT_TRUE(m.getString("s", s));
    EXPECT_EQ(s, "text");
    s = "junk";
    EXPECT_FALSE(m.getString("empty", s));  // present but empty: not found
    EXPECT_EQ(s, "");
    s = "junk";
    EXPECT_FALSE(m.getString("missing", s));
    EXPECT_EQ(s, "");

    struct BoolCase {
        const char* key;
        bool start, result, out;
    };
    // getBool accepts only upper-case TRUE and FALSE. Other text returns false and leaves the
    // output as it was, while an empty or missing value returns false and sets it to false.
    for (const BoolCase& c : std::vector<BoolCase>{
             {"T", false, true, true},
             {"F", true, true, false},
             {"low", true, false, true},    // lower case is not a boolean: output untouched
             {"low", false, false, false},
             {"mixed", true, false, true},
             {"s", true, false, true},
             {"empty", true, false, false},  // empty and missing set false
             {"missing", true, false, false},
         }) {
        bool b = c.start;
        EXPECT_EQ(m.getBool(c.key, b), c.result) << c.key;
        EXPECT_EQ(b, c.out) << c.key << " start " << c.start;
    }

    struct IntCase {
        const char* key;
        bool result;
        int32_t out;
    };
    // getInt reads a leading number after white space and stops at the first other character, so
    // "12abc" gives 12. "abc" gives 0 yet returns true, and 99999999999 is clamped to INT32_MAX.
    // Only an empty or missing value returns false, with 0.
    for (const IntCase& c : std::vector<IntCase>{
             {"i", true, 12},
             {"neg", true, -7},
             {"letters", true, 0},
             {"spaced", true, 42},
             {"big", true, INT32_MAX},
             {"empty", false, 0},
             {"missing", false, 0},
         }) {
        int32_t v = 55;
        EXPECT_EQ(m.getInt(c.key, v), c.result) << c.key;
        EXPECT_EQ(v, c.out) << c.key;
    }

    float f = 9.0f;
    EXPECT_TRUE(m.getFloat("f", f));
    EXPECT_EQ(f, 2.5f);
    // "1.25e2x" is read up to the x as 1.25 x 10^2 = 125, and text with no number gives 0 and
    // true.
    EXPECT_TRUE(m.getFloat("fx", f));
    EXPECT_EQ(f, 125.0f);
    EXPECT_TRUE(m.getFloat("letters", f));
    EXPECT_EQ(f, 0.0f);
    f = 9.0f;
    EXPECT_FALSE(m.getFloat("missing", f));
    EXPECT_EQ(f, 0.0f);

    std::vector<std::string> list{"old"};
    // Items are split on ';' with empty inner and trailing items kept, so "a;;b;" gives a, "", b,
    // "". An empty or missing value returns false and clears the list.
    EXPECT_TRUE(m.getList("list", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_TRUE(m.getList("one", list));
    EXPECT_EQ(list, (std::vector<std::string>{"x"}));
    EXPECT_FALSE(m.getList("empty", list));
    EXPECT_TRUE(list.empty());
    list = {"old"};
    EXPECT_FALSE(m.getList("missing", list));
    EXPECT_TRUE(list.empty());
}

TEST(OptionMapSetters, StoredTexts)
{
    OptionMap m;
    m.setBool("t", true);
    m.setBool("f", false);
    m.setInt("i", -42);
    m.setInt("min", INT32_MIN);
    m.setFloat("half", 0.5f);
    m.setFloat("neg", -1.25f);
    m.setFloat("big", 1e10f);
    m.setList("lead", {"", "a", "b"});
    m.setList("mid", {"a", "", "b"});
    m.setList("trail", {"a", ""});
    m.setList("none", {});
    m.setString("s", "x y");
    m.setValue("s", "replaced");

    // Floats are written with six decimals and booleans as TRUE and FALSE. setValue has replaced
    // the value set for "s" before it. The expected list is in key order.
    EXPECT_EQ(pairsOf(m), (Pairs{{"big", "10000000000.000000"},
                                 {"f", "FALSE"},
                                 {"half", "0.500000"},
                                 {"i", "-42"},
                                 {"lead", "a;b"},
                                 {"mid", "a;;b"},
                                 {"min", "-2147483648"},
                                 {"neg", "-1.250000"},
                                 {"none", ""},
                                 {"s", "replaced"},
                                 {"t", "TRUE"},
                                 {"trail", "a;"}}));

    // Typed values read back as written.
    bool b = false;
    int32_t i = 0;
    float f = 0;
    std::vector<std::string> l;
    EXPECT_TRUE(m.getBool("t", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(m.getInt("min", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_TRUE(m.getFloat("neg", f));
    EXPECT_EQ(f, -1.25f);
    EXPECT_TRUE(m.getList("mid", l));
    EXPECT_EQ(l, (std::vector<std::string>{"a", "", "b"}));
}

TEST(OptionMapSetters, OtherSeparator)
{
    OptionMap m;
    m.setSeparator(',');
    // With ',' as the separator, "b;c" stays one item when read back.
    m.setList("l", {"a", "b;c"});
    std::vector<std::string> l;
    EXPECT_TRUE(m.getList("l", l));
    EXPECT_EQ(l, (std::vector<std::string>{"a", "b;c"}));
    // Duplicated keys in a text are joined with ';' whatever the separator.
    m.parseText("d:1\r\nd:2\r\n", true);
    std::string s;
    m.getString("d", s);
    EXPECT_EQ(s, "1;2");
}

TEST(OptionMapFlags, ModifiedFlagAndCopies)
{
    OptionMap m;
    // A new map starts marked modified.
    EXPECT_TRUE(m.modified());
    m.setString("a", "1");
    m.setModified(false);

    EXPECT_EQ(m.eraseKey("missing"), 0u);
    EXPECT_EQ(m.eraseKey("a"), 1u);
    EXPECT_FALSE(m.modified());  // eraseKey leaves the flag alone

    m.setString("a", "1");
    m.setModified(false);
    m.remove("missing");
    EXPECT_TRUE(m.modified());  // remove sets it even without a change

    m.setModified(false);
    m.setSeparator('|');
    OptionMap copy(m);  // takes the flag over, separator back to ';'
    EXPECT_FALSE(copy.modified());
    EXPECT_EQ(copy.separator(), ';');
    // Equality compares the entries only: the separators '|' and ';' differ, yet the maps are
    // equal.
    EXPECT_TRUE(copy == m);

    OptionMap assigned;
    assigned.setString("z", "9");
    assigned.setModified(false);
    assigned.setSeparator(',');
    // Assignment copies the entries, keeps this map's own separator ',' and marks the map
    // modified.
    assigned = copy;
    EXPECT_TRUE(assigned.modified());
    EXPECT_EQ(assigned.separator(), ',');
    EXPECT_EQ(pairsOf(assigned), (Pairs{{"a", "1"}}));

    assigned.setString("a", "2");
    EXPECT_FALSE(assigned == copy);
    assigned.setString("a", "1");
    assigned.setString("b", "");
    // An extra key, even with an empty value, makes the maps differ.
    EXPECT_FALSE(assigned == copy);
}

TEST(OptionMapText, OrderAndLineEnds)
{
    OptionMap m;
    std::string text = "junk";
    // An empty map writes an empty text, replacing whatever the string held.
    m.toText(text);
    EXPECT_EQ(text, "");
    m.setString("b", "2");
    m.setString("a", "1");
    m.setString("B", "3");
    m.setString("\xe4", "high");  // bytes compare unsigned: after ASCII
    m.toText(text);
    // Keys sort by byte value: 'B' before 'a' before 'b', then 0xE4; each line ends in CR LF.
    EXPECT_EQ(text, "B:3\r\na:1\r\nb:2\r\n\xe4:high\r\n");
}

class OptionMapFile : public kvtest::TempDirTest {};

TEST_F(OptionMapFile, SaveWritesExactBytesAndLoadReadsThem)
{
    OptionMap m;
    m.setString("MachType", "QPX");
    m.setInt("cycles", 40);
    // saveFile writes the toText form: keys sorted, one "key:value" line each, ended by CR LF.
    ASSERT_EQ(m.saveFile(file("opts").c_str()), 0);
    EXPECT_EQ(kvtest::readFile(file("opts")), "MachType:QPX\r\ncycles:40\r\n");

    OptionMap back;
    back.setString("old", "x");
    // With clear true the old key "old" is dropped, and the map then equals the saved one.
    ASSERT_EQ(back.loadFile(file("opts").c_str(), true), 0);
    EXPECT_TRUE(back == m);
    ASSERT_EQ(back.loadFile(file("opts").c_str(), false), 0);  // same keys again append
    std::string s;
    back.getString("cycles", s);
    EXPECT_EQ(s, "40;40");
}

TEST_F(OptionMapFile, LoadFailuresLeaveTheMapUnchanged)
{
    OptionMap m;
    m.setString("keep", "1");
    m.setModified(false);
    // Both failures return -1 without touching the entries or the modified flag.
    EXPECT_EQ(m.loadFile(file("absent").c_str(), true), -1);
    EXPECT_EQ(m.loadFile(dir().c_str(), true), -1);  // a folder cannot be read as a file
    EXPECT_EQ(pairsOf(m), (Pairs{{"keep", "1"}}));
    EXPECT_FALSE(m.modified());

    // A save into a missing folder returns -1.
    EXPECT_EQ(m.saveFile(file("no/such/folder").c_str()), -1);
}

TEST_F(OptionMapFile, FileReadUpToNulAndOtherLineEnds)
{
    // 13 bytes with a NUL after "b:2"; the read stops at the NUL, so "c:3" is never seen.
    kvtest::writeFile(file("nul"), std::string("a:1\nb:2\0c:3\r\n", 13));
    // LF-only lines, a blank line, and spaces around keys and values, all trimmed away.
    kvtest::writeFile(file("lf"), "x: 1 \n\n y :2\n");
    kvtest::writeFile(file("blankfirst"), "\r\nx:1\r\n");
    kvtest::writeFile(file("empty"), "");

    OptionMap m;
    ASSERT_EQ(m.loadFile(file("nul").c_str(), true), 0);
    EXPECT_EQ(pairsOf(m), (Pairs{{"a", "1"}, {"b", "2"}}));
    ASSERT_EQ(m.loadFile(file("lf").c_str(), true), 0);
    EXPECT_EQ(pairsOf(m), (Pairs{{"x", "1"}, {"y", "2"}}));
    ASSERT_EQ(m.loadFile(file("blankfirst").c_str(), true), 0);
    // The blank first line yields nothing, and clear true had already emptied the map.
    EXPECT_TRUE(m.empty());
    m.setString("k", "v");
    // An empty file with clear true empties the map, dropping "k".
    ASSERT_EQ(m.loadFile(file("empty").c_str(), true), 0);
    EXPECT_TRUE(m.empty());
}

TEST(OptionMapSelfTest, WhatSurvivesItsTextForm)
{
    // Per these cases, selfTest fails for an empty map and for any entry that does not come back
    // unchanged from the map's text form.
    OptionMap empty;
    EXPECT_FALSE(empty.selfTest());

    OptionMap good;
    good.setString("a", "1");
    good.setString("b", "x:y");
    good.setString("c", "");
    EXPECT_TRUE(good.selfTest());
    EXPECT_EQ(pairsOf(good), (Pairs{{"a", "1"}, {"b", "x:y"}, {"c", ""}}));

    struct Bad {
        const char* key;
        const char* value;
    };
    // Each pair is lost or altered by the text form. A key starting with '#' becomes a comment,
    // and a colon in the key moves text into the value. Trailing key space and leading value space
    // are trimmed, and a line break in the value splits it into two lines.
    for (const Bad& b : std::vector<Bad>{{"#a", "1"}, {"a:b", "1"}, {"k ", "1"}, {"k", " v"}, {"k", "a\r\nb:c"}}) {
        OptionMap m;
        m.setString("z", "1");
        m.setString(b.key, b.value);
        EXPECT_FALSE(m.selfTest()) << b.key << "=" << b.value;
        std::string s;
        EXPECT_TRUE(m.getString("z", s));  // the map holds what came back
    }
}

class OptionMapLocale : public kvtest::TempDirTest {};

TEST_F(OptionMapLocale, NumbersIgnoreTheProcessLocale)
{
    coretest::CommaLocale comma(dir());
    if (!comma.ok())
        GTEST_SKIP() << "no comma locale can be made here";
    OptionMap m;
    m.setFloat("f", 0.5f);
    std::string s;
    m.getString("f", s);
    // The float is still written, and read back, with a '.' as the decimal mark, whatever the
    // locale uses.
    EXPECT_EQ(s, "0.500000");
    m.setString("g", "2.75");
    float f = 0;
    EXPECT_TRUE(m.getFloat("g", f));
    EXPECT_EQ(f, 2.75f);
}

}  // namespace
