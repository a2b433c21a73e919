// The plate editor's orders, sort-key cycles, well names and message wrapping.
#include "gui/setup/CFrmPlateCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a well row from explicit fields, so row and column can be set apart from the well number.
WellRow wellRow(int well, int row, int column, const char* dye, int contents, const char* description)
{
    WellRow r;
    r.well = well;
    r.row = row;
    r.column = column;
    r.dye = dye;
    r.contents = contents;
    r.description = description;
    return r;
}

// Joins the rows' well names with single spaces, so an order can be compared as one string such as
// "A1 B1 A2".
std::string names(const std::vector<WellRow>& rows)
{
    std::string out;
    for (const WellRow& r : rows)
        out += (out.empty() ? "" : " ") + CFrmPlateCore::WellName(r.row, r.column);
    return out;
}

// Restores the process-wide keys after each test.
class PlateOrders : public ::testing::Test {
protected:
    void TearDown() override
    {
        CFrmPlateCore::WellListKey() = wellKey_;
        CFrmPlateCore::SetListKey() = setKey_;
    }

private:
    // These members are set when the fixture is built, before the test body runs, so they capture
    // the keys in force at the start of each test.
    int wellKey_ = CFrmPlateCore::WellListKey();
    int setKey_ = CFrmPlateCore::SetListKey();
};

}  // namespace

TEST_F(PlateOrders, KeysStartAtThreeAndZero)
{
    // These are the starting keys, and they still hold because every test in this fixture puts
    // back the keys it found.
    EXPECT_EQ(CFrmPlateCore::WellListKey(), 3);
    EXPECT_EQ(CFrmPlateCore::SetListKey(), 0);
}

TEST_F(PlateOrders, WellNames)
{
    // The row gives the letter from A and the column gives the number from 1, so row 7, column 11
    // is "H12".
    EXPECT_EQ(CFrmPlateCore::WellName(0, 0), "A1");
    EXPECT_EQ(CFrmPlateCore::WellName(1, 0), "B1");
    EXPECT_EQ(CFrmPlateCore::WellName(7, 11), "H12");
}

TEST_F(PlateOrders, WellListOfAWholePlate)
{
    // The 96 wells listed backwards.
    std::vector<WellRow> rows;
    for (int w = 95; w >= 0; --w)
        rows.push_back(wellRow(w, w / 12, w % 12, "FAM", 2, ""));

    CFrmPlateCore::WellListKey() = 3;
    std::stable_sort(rows.begin(), rows.end(), [](const WellRow& a, const WellRow& b) {
        return CFrmPlateCore::WellListLess(a, b);
    });
    // Under key 3 the order is row by row; the first 38 characters are exactly A1 to A12, and B1
    // follows at index 12.
    EXPECT_EQ(names(rows).substr(0, 38), "A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12");
    EXPECT_EQ(CFrmPlateCore::WellName(rows[12].row, rows[12].column), "B1");

    CFrmPlateCore::WellListKey() = 1;
    std::stable_sort(rows.begin(), rows.end(), [](const WellRow& a, const WellRow& b) {
        return CFrmPlateCore::WellListLess(a, b);
    });
    // Key 1 orders column by column, so the first nine names, 26 characters, run down column 1 and
    // then reach A2.
    EXPECT_EQ(names(rows).substr(0, 26), "A1 B1 C1 D1 E1 F1 G1 H1 A2");
}

TEST_F(PlateOrders, WellListByEveryKey)
{
    // Dyes and descriptions differ in case, so byte order shows: "C" < "a",
    // "Z" < "w".
    const std::vector<WellRow> input = {
        wellRow(3, 1, 1, "c", 4, "w"),
        wellRow(0, 0, 0, "b", 2, "y"),
        wellRow(2, 1, 0, "C", 0, "x"),
        wellRow(1, 0, 1, "a", 3, "Z"),
    };
    // Traced from the cases: key 1 orders by column then row and key 3 by row then column, key 5
    // by dye, key 7 by description and key 9 by contents, each even key reversing the one before
    // it; byte order puts "C" before "a", and keys 11 and -1 give the same order as 3.
    const struct {
        int key;
        const char* order;
    } cases[] = {
        {0, "B2 A1 B1 A2"},  // no pair is less: the input order stays
        {1, "A1 B1 A2 B2"},  {2, "B2 A2 B1 A1"},  {3, "A1 A2 B1 B2"},  {4, "B2 B1 A2 A1"},
        {5, "B1 A2 A1 B2"},  {6, "B2 A1 A2 B1"},  {7, "A2 B2 B1 A1"},  {8, "A1 B1 B2 A2"},
        {9, "B1 A1 A2 B2"},  {10, "B2 A2 A1 B1"}, {11, "A1 A2 B1 B2"}, {-1, "A1 A2 B1 B2"},
    };
    for (const auto& c : cases) {
        std::vector<WellRow> rows = input;
        std::stable_sort(rows.begin(), rows.end(), [&](const WellRow& a, const WellRow& b) {
            return CFrmPlateCore::WellListLess(c.key, a, b);
        });
        EXPECT_EQ(names(rows), c.order) << "key " << c.key;
    }
    // Key 0 never reports a pair as less, so a stable sort keeps the input order.
    for (const WellRow& a : input)
        for (const WellRow& b : input)
            EXPECT_FALSE(CFrmPlateCore::WellListLess(0, a, b));
}

TEST_F(PlateOrders, SetListByEveryKey)
{
    auto set = [](const char* name, const char* description, int type, const char* control) {
        SetRow r;
        r.name = name;
        r.description = description;
        r.type = type;
        r.internalControl = control;
        return r;
    };
    const std::vector<SetRow> input = {
        set("beta", "2", 1, "FAM"),
        set("Alpha", "10", 2, "<None>"),
        set("alpha", "1", 0, "HEX"),
    };
    const struct {
        int key;
        const char* order;  // names
    } cases[] = {
        {0, "beta Alpha alpha"}, {1, "Alpha alpha beta"}, {2, "beta alpha Alpha"}, {3, "alpha Alpha beta"},
        {4, "beta Alpha alpha"}, {5, "alpha beta Alpha"}, {6, "Alpha beta alpha"}, {7, "Alpha beta alpha"},
        {8, "alpha beta Alpha"}, {9, "beta Alpha alpha"},
    };
    // Traced from the cases: keys 1/2 order by name, 3/4 by description as text (so "10" sorts
    // between "1" and "2"), 5/6 by type and 7/8 by control ("<None>" comes before "FAM"); key 9,
    // like 0, keeps the input order.
    for (const auto& c : cases) {
        CFrmPlateCore::SetListKey() = c.key;
        std::vector<SetRow> rows = input;
        std::stable_sort(rows.begin(), rows.end(), [](const SetRow& a, const SetRow& b) {
            return CFrmPlateCore::ContentListLess(a, b);
        });
        std::string order;
        for (const SetRow& r : rows)
            order += (order.empty() ? "" : " ") + r.name;
        EXPECT_EQ(order, c.order) << "key " << c.key;
    }
    // ContentListLess reads the process-wide set key, so it is put back to 0 before checking that
    // no pair is less.
    CFrmPlateCore::SetListKey() = 0;
    for (const SetRow& a : input)
        for (const SetRow& b : input)
            EXPECT_FALSE(CFrmPlateCore::ContentListLess(a, b));
}

TEST_F(PlateOrders, HeadingClickCycles)
{
    const struct {
        bool wellGrid;
        int column;
        int start;
        std::vector<int> keys;  // after one, two, three, four clicks
    } cases[] = {
        {true, 0, 3, {4, 1, 2, 3}},
        {true, 0, 6, {3, 4, 1, 2}},
        {true, 1, 3, {5, 6, 5, 6}},
        {true, 1, 6, {5, 6, 5, 6}},
        {true, 2, 5, {9, 10, 9, 10}},
        {true, 3, 9, {7, 8, 7, 8}},
        {true, 4, 7, {7, 7, 7, 7}},
        {false, 1, 0, {1, 2, 1, 2}},
        {false, 2, 2, {5, 6, 5, 6}},
        {false, 3, 0, {7, 8, 7, 8}},
        {false, 4, 0, {3, 4, 3, 4}},
        {false, 0, 4, {4, 4, 4, 4}},
    };
    // Traced from the cases: in the well grid, column 0 steps 3, 4, 1, 2 and jumps to 3 from any
    // other key, while columns 1, 2 and 3 alternate 5/6, 9/10 and 7/8, starting on the odd key
    // unless that key is current; in the set grid, columns 1 to 4 alternate 1/2, 5/6, 7/8 and 3/4,
    // and column 0 of the set grid and column 4 of the well grid keep the key.
    for (const auto& c : cases) {
        int key = c.start;
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i) {
            key = c.wellGrid ? CFrmPlateCore::NextWellListKey(c.column, key)
                             : CFrmPlateCore::NextSetListKey(c.column, key);
            seen.push_back(key);
        }
        EXPECT_EQ(seen, c.keys) << (c.wellGrid ? "well" : "set") << " column " << c.column << " from " << c.start;
    }
}

TEST(PlateWrapText, Cases)
{
    const std::string fifty(50, 'x');
    const struct {
        const char* what;
        std::string text;
        int width;
        std::string wrapped;
    } cases[] = {
        {"short list", "A1 B2 C3 ", 40, "A1 B2 C3\n"},
        {"a line feed added", "abc", 40, "abc\n"},
        {"trailing blanks cut", "abc   ", 40, "abc\n"},
        {"ends in a line feed", "abc\n  ", 40, "abc\n"},
        {"long word cut", fifty, 40, std::string(40, 'x') + "\n" + std::string(10, 'x') + "\n"},
        {"blanks become one line feed", "aaaa    bbbb", 6, "aaaa\nbbbb\n"},
        {"a blank right at the width", "12345 789", 5, "12345\n789\n"},
        {"each line on its own", "ab cd\nefghij", 3, "ab\ncd\nefg\nhij\n"},
        {"a blank only at the start", " abcdefgh", 4, " abc\ndefg\nh\n"},
        {"the well list", "A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12 B1 B2 ", 40,
         "A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12\nB1 B2\n"},
    };
    // WrapText edits the string in place: each line ends in one line feed, trailing blanks are
    // dropped, a run of blanks at a break becomes a single line feed, a word longer than the width
    // is cut at it, and a leading blank counts toward the width, so " abcdefgh" at 4 gives " abc".
    for (const auto& c : cases) {
        std::string text = c.text;
        // In the last case, "A1" to "A12" take 38 characters, and adding " B1" would make 41, past
        // the width of 40, so B1 starts the second line.
        WrapText(text, c.width);
        EXPECT_EQ(text, c.wrapped) << c.what;
    }
}
