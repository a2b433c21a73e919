/*
 * Tests WellSet, a rows-by-columns grid with one mask value per well, where any nonzero value
 * means selected. It covers the text form (a "WELLSET1.0" header, then key,value lines and a
 * row-major mask of '1'/'0'), lenient reading of that text, equality, and union and intersection
 * of same-sized sets.
 */
#include "core/WellSet.h"

#include <gtest/gtest.h>

#include <string>

TEST(WellSet, NewSetsAndResizing)
{
    WellSet s(8, 12);
    EXPECT_EQ(s.getWellCount(), 96);
    EXPECT_EQ(s.getSelectedWells().size(), 96u);
    EXPECT_EQ(s.getType(), 0);
    // setMaskAt returns the row-major index: row 1, column 11 of a 12-column set is 1*12+11 = 23.
    EXPECT_EQ(s.setMaskAt(1, 11, 0), 23);
    EXPECT_EQ(s.getMask(23), 0);
    EXPECT_EQ(s.getSelectedWells().size(), 95u);
    *s.maskAt(0) = 2;  // selected, any value other than 0
    EXPECT_EQ(s.getSelectedWells().front(), 0);
    // Zero rows give zero wells and an empty selection.
    s.resize(0, 12);
    EXPECT_EQ(s.getWellCount(), 0);
    EXPECT_TRUE(s.getSelectedWells().empty());
}

TEST(WellSet, TextForm)
{
    WellSet s(2, 3);
    s.setName("Set 1");
    s.setMask(2, 0);
    s.setMask(3, 0);
    s.setMask(4, 2);  // selected in memory, written as '0'
    s.setMask(5, 0);
    s.setInternalControl("FAM");  // not written for type 0
    // Six mask characters for 2 by 3 wells. Well 4 holds mask 2 but is written as '0', and the
    // internal control is left out for type 0.
    EXPECT_EQ(s.toText(), "WELLSET1.0\n"
                          "name,Set 1\n"
                          "description,\n"
                          "type,0\n"
                          "rows,2\n"
                          "columns,3\n"
                          "mask,110000");

    WellSet back(1, 1);
    const std::string t = s.toText();
    EXPECT_EQ(back.readText(t.c_str(), t.size()), 0);
    EXPECT_EQ(back.getName(), "Set 1");
    EXPECT_EQ(back.getInternalControl(), "");
    // Because of that, well 4 comes back unselected, with mask 0.
    EXPECT_EQ(back.getMask(4), 0);
    EXPECT_EQ(back.getSelectedWells(), (std::vector<int32_t>{0, 1}));

    WellSet ic(1, 2);
    ic.setName("a,b");
    ic.setDescription(" edge");
    ic.setType(2);
    ic.setInternalControl("ROX");
    // The name with a comma and the description with a leading space are quoted. Type 2 writes
    // internal_control just before the mask.
    EXPECT_EQ(ic.toText(), "WELLSET1.0\n"
                           "name,\"a,b\"\n"
                           "description,\" edge\"\n"
                           "type,2\n"
                           "rows,1\n"
                           "columns,2\n"
                           "internal_control,ROX\n"
                           "mask,11");
    WellSet icBack;
    const std::string it = ic.toText();
    icBack.readText(it.c_str(), it.size());
    // A type-2 set reads back equal in every field.
    EXPECT_EQ(icBack, ic);
}

TEST(WellSet, ReadingTexts)
{
    // Sizes are truncated (8.9 to 8, type 3.7 to 3). A short mask leaves the rest unselected, a
    // long one is cut to the well count, and any character but '1' means unselected. Non-numeric
    // rows give 0 rows, 100000 by 100000 ends as 0 by 0, and \r\n endings are accepted.
    struct Case {
        const char* text;
        int rows, columns, type;
        const char* selected;  // '1' per selected well
    } cases[] = {
        {"WELLSET1.0\nname,x\nrows,8.9\ncolumns,2\nmask,1011111111111111", 8, 2, 0, "1011111111111111"},
        {"WELLSET1.0\nrows,2\ncolumns,2\ntype,3.7\nmask,1", 2, 2, 3, "1000"},
        {"WELLSET1.0\nrows,1\ncolumns,3\nmask,01101", 1, 3, 0, "011"},
        {"WELLSET1.0\nrows,1\ncolumns,2\nmask,2x", 1, 2, 0, "00"},
        {"WELLSET1.0\nrows,x\ncolumns,2", 0, 2, 0, ""},
        {"WELLSET1.0\nrows,100000\ncolumns,100000\nmask,1", 0, 0, 0, ""},
        {"WELLSET1.0\r\nrows,1\r\ncolumns,1\r\ninternal_control,FAM\r\nmask,1", 1, 1, 0, "1"},
    };
    for (const auto& c : cases) {
        // Each case starts from 4 by 4, and the expected sizes come only from the text: "rows,x"
        // ends at 0 rows, not 4.
        WellSet s(4, 4);
        s.readText(c.text, std::string(c.text).size());
        EXPECT_EQ(s.getRows(), c.rows) << c.text;
        EXPECT_EQ(s.getColumns(), c.columns) << c.text;
        EXPECT_EQ(s.getType(), c.type) << c.text;
        std::string sel;
        for (int32_t i = 0; i < s.getWellCount(); ++i)
            sel += s.getMask(i) ? '1' : '0';
        EXPECT_EQ(sel, c.selected) << c.text;
    }
    WellSet last;
    const char* t = "WELLSET1.0\nrows,1\ncolumns,1\ninternal_control,FAM\nmask,1";
    last.readText(t, std::string(t).size());
    EXPECT_EQ(last.getInternalControl(), "FAM");  // read whatever the type

    // Not a well-set document: unchanged, still 0.
    WellSet s(2, 2);
    s.setName("keep");
    // The header must be exactly "WELLSET1.0" at the very start. Otherwise readText leaves the set
    // unchanged and still returns 0.
    EXPECT_EQ(s.readText("WELLSET1.1\nname,other", 20), 0);
    EXPECT_EQ(s.readText("xWELLSET1.0\nname,other", 21), 0);
    EXPECT_EQ(s.getName(), "keep");
    // Only the first length characters count.
    const char* cut = "WELLSET1.0\nname,abcdef";
    // 19 characters are "WELLSET1.0\n" (11), "name," (5) and "abc" (3), so the name is cut to
    // "abc".
    s.readText(cut, 19);
    EXPECT_EQ(s.getName(), "abc");
}

TEST(WellSet, EqualityAndCombinations)
{
    WellSet a(8, 12);
    WellSet b(8, 12);
    EXPECT_EQ(a, b);
    b.setDescription("other");
    EXPECT_NE(a, b);

    WellSet x(1, 4);
    WellSet y(1, 4);
    x.setMask(0, 0);
    x.setMask(1, 0);
    x.setMask(2, 5);
    y.setMask(0, 0);
    y.setMask(2, 0);
    y.setName("y");
    x.setName("x");
    WellSet u = WellSet::unionOf(x, y);
    // The union keeps the first operand's name and selects wells chosen in either set. x selects 2
    // and 3 and y selects 1 and 3, so the union is {1, 2, 3}, with mask 5 stored as 1.
    EXPECT_EQ(u.getName(), "x");
    EXPECT_EQ(u.getSelectedWells(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(u.getMask(2), 1);
    WellSet i = WellSet::intersectionOf(x, y);
    // Only well 3 is selected in both.
    EXPECT_EQ(i.getSelectedWells(), (std::vector<int32_t>{3}));

    WellSet half(8, 6);
    try {
        // Sets of different sizes (8 by 6 against 8 by 12) throw the int 5, in either operand
        // order and for both operations.
        WellSet::unionOf(a, half);
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 5);
    }
    EXPECT_THROW(WellSet::intersectionOf(half, a), int);
}
