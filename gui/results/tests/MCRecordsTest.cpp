// The melting-curve window's records: the sort keys of the result tables
// and their heading clicks, the orders of the rows, the contents words and
// the algorithms-control keys.
#include "gui/results/MCRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class MCRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { MCSetRow::SortKey() = MCWellRow::SortKey() = 0; }
    void TearDown() override { MCSetRow::SortKey() = MCWellRow::SortKey() = 0; }
};

MCWellRow well(int index, const std::string& dye, double fwhm, bool has, double tm = 70.0) {
    MCWellRow r;
    r.index = index;
    r.row = index / 6;
    r.column = index % 6;
    r.dye = dye;
    r.fwhm = fwhm;
    r.hasFwhm = has;
    r.tm = tm;
    return r;
}

std::vector<int> indexes(const std::vector<MCWellRow>& rows) {
    std::vector<int> out;
    for (const MCWellRow& r : rows) out.push_back(r.index);
    return out;
}

}  // namespace

TEST_F(MCRecordsTest, HeadingClicksChooseTheKeys) {
    struct Case {
        bool wellGrid;
        int key;
        int column;
        int next;
    };
    const Case cases[] = {
        // "Well" cycles row-major up, down, column-major up, down.
        {true, 0, 0, 1},
        {true, 1, 0, 2},
        {true, 2, 0, 3},
        {true, 3, 0, 0},
        {true, 14, 0, 0},  // from any other key back to the first
        // "Tm" (column 6): 14, then 15, then 14 again.
        {true, 0, 6, 14},
        {true, 14, 6, 15},
        {true, 15, 6, 14},
        {true, 14, 1, 4},
        {false, 0, 0, 1},
        {false, 1, 0, 0},
        {false, 0, 7, 14},
        {false, 14, 7, 15},
        {false, 23, 11, 22},
        {false, 22, 11, 23},
    };
    for (const Case& c : cases) {
        const int next = c.wellGrid ? MCWellRow::NextKey(c.key, c.column) : MCSetRow::NextKey(c.key, c.column);
        EXPECT_EQ(next, c.next) << (c.wellGrid ? "well" : "set") << " key " << c.key << " column " << c.column;
    }
}

TEST_F(MCRecordsTest, WidthsAscendingListNoneLastAndDescendingFirst) {
    // Wells 0 and 3 have no width.
    const std::vector<MCWellRow> rows = {well(0, "FAM", -1.0, false), well(1, "FAM", 3.0, true),
                                         well(2, "FAM", 1.5, true), well(3, "FAM", -0.5, false),
                                         well(4, "FAM", 2.0, true)};
    std::vector<MCWellRow> up = rows;
    MCWellRow::SortKey() = 10;
    SortMCRows(up);
    EXPECT_EQ(indexes(up), (std::vector<int>{2, 4, 1, 0, 3}));  // "None" rows by their numbers too
    std::vector<MCWellRow> down = rows;
    MCWellRow::SortKey() = 11;
    SortMCRows(down);
    EXPECT_EQ(indexes(down), (std::vector<int>{3, 0, 1, 4, 2}));
}

TEST_F(MCRecordsTest, EqualKeysKeepTheBuildOrderAndANaNOrdersLikeAMissingValue) {
    // One set in three dyes, built dye by dye: sorting by the set name keeps
    // the dyes in their order, up and down.
    std::vector<MCSetRow> sets(3);
    const char* dyes[3] = {"ROX", "FAM", "HEX"};
    for (int i = 0; i < 3; ++i) {
        sets[size_t(i)].set = "rep";
        sets[size_t(i)].dye = dyes[i];
    }
    for (int key : {0, 1}) {
        MCSetRow::SortKey() = key;
        std::vector<MCSetRow> sorted = sets;
        SortMCRows(sorted);
        EXPECT_EQ(sorted[0].dye + sorted[1].dye + sorted[2].dye, "ROXFAMHEX") << key;
    }
    // Tm with a NaN: after the numbers going up, before them going down.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<MCWellRow> rows = {well(0, "FAM", 1.0, true, nan), well(1, "FAM", 1.0, true, 72.0),
                                         well(2, "FAM", 1.0, true, 70.0), well(3, "FAM", 1.0, true, nan)};
    std::vector<MCWellRow> up = rows;
    MCWellRow::SortKey() = 14;
    SortMCRows(up);
    EXPECT_EQ(indexes(up), (std::vector<int>{2, 1, 0, 3}));
    std::vector<MCWellRow> down = rows;
    MCWellRow::SortKey() = 15;
    SortMCRows(down);
    EXPECT_EQ(indexes(down), (std::vector<int>{0, 3, 1, 2}));
}

TEST_F(MCRecordsTest, WellOrdersByRowOrColumnAndStringsByTheirBytes) {
    // Wells of a 2 x 6 plate: 7 is B2, 1 is A2, 6 is B1.
    const std::vector<MCWellRow> rows = {well(7, "b", 1, true), well(1, "B", 1, true), well(6, "a", 1, true)};
    struct Case {
        int key;
        std::vector<int> order;
    };
    const Case cases[] = {
        {0, {1, 6, 7}},  // A2, B1, B2
        {1, {7, 6, 1}},
        {2, {6, 1, 7}},  // column 1 (B1), then column 2: A2, B2
        {3, {7, 1, 6}},
        {4, {1, 6, 7}},  // "B" < "a" < "b"
        {5, {7, 6, 1}},
    };
    for (const Case& c : cases) {
        MCWellRow::SortKey() = c.key;
        std::vector<MCWellRow> sorted = rows;
        SortMCRows(sorted);
        EXPECT_EQ(indexes(sorted), c.order) << "key " << c.key;
    }
}

TEST_F(MCRecordsTest, NewRowsContentsWordsAndKeys) {
    const MCSetRow s;
    EXPECT_TRUE(s.hasFwhm);
    EXPECT_EQ(s.tm, -42.0);
    EXPECT_EQ(s.sdTm, -42.0);
    const MCWellRow w;
    EXPECT_EQ(w.index, -42);
    EXPECT_EQ(w.column, -42);
    EXPECT_EQ(w.peakHeight, -42.0);
    const std::pair<int, const char*> words[] = {{0, "Empty"},    {1, "Blank"},    {2, "Sample"},
                                                 {3, "Standard"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (auto [kind, word] : words) EXPECT_EQ(MCContentsName(kind), word) << kind;
    EXPECT_EQ(ResultSetKey(2, 4), "2-4");
    EXPECT_EQ(ResultSetKey(0, 11), "0-11");
}
