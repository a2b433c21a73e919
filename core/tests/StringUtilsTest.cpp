/*
 * Tests the string helpers. stringPrintf is checked at any output length and under a comma-decimal
 * locale, and case conversion is checked on ASCII only. isNumber is checked on texts that begin
 * with a number, and FindStringIndex on exact, case-sensitive matches.
 */
#include "core/StringUtils.h"

#include "core/tests/TestSupport.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(StringPrintf, FormatsTextsOfAnyLength)
{
    EXPECT_EQ(stringPrintf("%s\\read%i", "C:\\RIP", 3), "C:\\RIP\\read3");
    const char* emptyFormat = "";
    EXPECT_EQ(stringPrintf(emptyFormat), "");
    const std::string long500(500, 'x');
    // The format has four characters but the output has 500, so the result must grow well beyond
    // the format's length.
    const std::string out = stringPrintf("%s%s", long500.c_str(), "");  // 4-character format
    EXPECT_EQ(out.size(), 500u);
    EXPECT_EQ(out, long500);
    EXPECT_EQ(stringPrintf("%d", 1234567), "1234567");  // grows from a 4-byte buffer
    EXPECT_EQ(stringPrintf("%c", 'a'), "a");
}

TEST(StringCase, ConvertsEveryCharacter)
{
    EXPECT_EQ(toLower("BenchRun.EXE 1"), "benchrun.exe 1");
    EXPECT_EQ(toUpper("BenchRun.exe 1"), "BENCHRUN.EXE 1");
    EXPECT_EQ(toLower(""), "");
    // Bytes above 127 are left alone (the "C" locale converts ASCII only).
    EXPECT_EQ(toUpper("\xe4z"), "\xe4Z");
}

TEST(IsNumber, Table)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // isNumber is true when a number starts the text after any spaces, whatever follows it. So
    // "12abc" and "1,5" count, but a lone "-" or only spaces do not.
    for (const Case& c : std::vector<Case>{{"12abc", true},
                                           {"abc", false},
                                           {"", false},
                                           {"  -1.5e3", true},
                                           {".5", true},
                                           {"-", false},
                                           {"   ", false},
                                           {"1,5", true}}) {
        EXPECT_EQ(isNumber(c.text), c.expected) << "'" << c.text << "'";
    }
    EXPECT_FALSE(isNumber(nullptr));
}

TEST(FindStringIndex, FirstExactMatch)
{
    const std::vector<std::string> names{"FAM", "SYBR", "fam", "SYBR"};
    // With duplicates the first index wins (1, not 3), and the match is case-sensitive, so "Fam"
    // gives -1.
    EXPECT_EQ(FindStringIndex(names, "SYBR"), 1);
    EXPECT_EQ(FindStringIndex(names, "fam"), 2);
    EXPECT_EQ(FindStringIndex(names, "Fam"), -1);
    EXPECT_EQ(FindStringIndex({}, "x"), -1);
}

class StringLocale : public kvtest::TempDirTest {};

TEST_F(StringLocale, PointWhateverTheLocale)
{
    // Makes the process locale comma-decimal inside the temporary directory; the test skips when
    // no such locale can be made.
    coretest::CommaLocale comma(dir());
    if (!comma.ok())
        GTEST_SKIP() << "no comma locale can be made here";
    // stringPrintf writes decimal points even though the process locale uses commas.
    EXPECT_EQ(stringPrintf("%f|%.2f|%g", 0.5, 1.25, 2.5), "0.500000|1.25|2.5");
    EXPECT_TRUE(isNumber(".5"));
    // The process locale is back in force once the call returns.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    // A plain snprintf writes "0,5", which shows that the comma locale really is in force.
    EXPECT_STREQ(buf, "0,5");
}

}  // namespace
