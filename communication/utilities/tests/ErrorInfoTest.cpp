#include "communication/utilities/ErrorInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ErrorInfo, SetWritesBothTextForms) {
    ErrorInfo e;
    e.Set(2, "Unit.cpp", 7);
    EXPECT_EQ(e.GetCode(), 2u);
    EXPECT_STREQ(e.GetText(), "Error Code:2:Unit.cpp 7");

    e.Set(2, "Unit.cpp", 8, true);
    EXPECT_EQ(e.GetCode(), 2147483650u);
    EXPECT_STREQ(e.GetText(), "External Error:2147483650:Unit.cpp 8");
}

TEST(ErrorInfo, ChainKeepsFirst255CharactersOfTheInnerText) {
    ErrorInfo inner;
    inner.Set(1053, std::string(300, 'u').c_str(), 1);  // text longer than 255
    ASSERT_GT(std::strlen(inner.GetText()), 255u);
    ErrorInfo outer;
    outer.Chain(inner, "Outer.cpp", 12);
    EXPECT_EQ(outer.GetCode(), 1053u);
    std::string expect = std::string(inner.GetText()).substr(0, 255) + " // Outer.cpp 12";
    EXPECT_EQ(outer.GetText(), expect);

    ErrorInfo twice;
    inner.Set(5, "A.cpp", 1);
    outer.Chain(inner, "B.cpp", 2);
    twice.Chain(outer, "C.cpp", 3);
    EXPECT_STREQ(twice.GetText(), "Error Code:5:A.cpp 1 // B.cpp 2 // C.cpp 3");
}

TEST(ErrorInfo, RecordWithoutTextKeepsCodesOnly) {
    ErrorInfo inner;
    inner.Set(9, "F.cpp", 3);
    ErrorInfo bare(false);
    bare.Chain(inner, "G.cpp", 4);
    EXPECT_EQ(bare.GetCode(), 9u);
    EXPECT_STREQ(bare.GetText(), "");
    bare.Set(7, "G.cpp", 5, true);
    EXPECT_EQ(bare.GetCode(), 0x80000007u);
}

TEST(ErrorInfo, TextIsCutAt1023Characters) {
    ErrorInfo e;
    e.Set(1, std::string(2000, 'x').c_str(), 1);
    EXPECT_EQ(std::strlen(e.GetText()), 1023u);
}

TEST(FormatString, PlainAndLongTexts) {
    EXPECT_EQ(FormatString("no directives"), "no directives");
    std::string big(5000, 'q');
    EXPECT_EQ(FormatString("%s!", big.c_str()), big + "!");
    EXPECT_EQ(FormatString("%d-%s", 42, "x"), "42-x");
}

// A record set again with what it already says keeps its text; anything
// that changes the text is written.
TEST(ErrorInfo, RepeatedSetsAndChainsKeepTheTextCurrent) {
    ErrorInfo inner, outer;
    inner.Set(1000, "Medium.cpp", 10);
    outer.Chain(inner, "Net.cpp", 20);
    outer.Chain(inner, "Net.cpp", 20);
    EXPECT_STREQ(outer.GetText(), "Error Code:1000:Medium.cpp 10 // Net.cpp 20");

    // The same code from another place of the inner unit: the chain follows.
    inner.Set(1000, "Medium.cpp", 11);
    outer.Chain(inner, "Net.cpp", 20);
    EXPECT_STREQ(outer.GetText(), "Error Code:1000:Medium.cpp 11 // Net.cpp 20");

    // A unit text with the same address but other letters is another text.
    char unit[16] = "First.cpp";
    ErrorInfo e;
    e.Set(7, unit, 1);
    std::strcpy(unit, "Second.cpp");
    e.Set(7, unit, 1);
    EXPECT_STREQ(e.GetText(), "Error Code:7:Second.cpp 1");

    // Between two equal sets another one intervened.
    e.Set(8, unit, 1);
    e.Set(7, unit, 1);
    EXPECT_STREQ(e.GetText(), "Error Code:7:Second.cpp 1");
    e.Set(7, unit, 1, true);
    EXPECT_STREQ(e.GetText(), "External Error:2147483655:Second.cpp 1");

    // A copy carries on from the copied text.
    ErrorInfo copy(outer);
    inner.Set(1001, "Medium.cpp", 11);
    copy.Chain(inner, "Net.cpp", 20);
    EXPECT_STREQ(copy.GetText(), "Error Code:1001:Medium.cpp 11 // Net.cpp 20");
    ErrorInfo assigned;
    assigned = e;
    assigned.Set(7, unit, 1);
    EXPECT_STREQ(assigned.GetText(), "Error Code:7:Second.cpp 1");
}
