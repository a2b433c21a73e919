/*
 * Tests PlateSet's in-memory model without files. It covers well names on a Plate grid, DyeWell
 * equality and its numeric well codes, and adding, resizing and removing dyes, well sets and
 * analysis sets. It also covers the consistency report from checkWellSets, and copying and
 * comparing plates. Wells are indexed row by row from 0. The setWell helper writes one well's
 * kind, quantity and label in a named dye's table.
 */
#include "core/PlateSet.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// ASSERT_NE in a void helper ends only the helper when the dye is absent, not the calling test.
// The test then goes on and fails its later checks.
void setWell(PlateSet& p, const std::string& dye, int32_t well, DyeWell::WellContents kind, float quantity = 0.0f,
             const std::string& label = "")
{
    DyeWellTable* t = p.findTable(dye);
    ASSERT_NE(t, nullptr);
    t->at(well).contents = kind;
    t->at(well).quantity = quantity;
    t->at(well).label = label;
}

}  // namespace

TEST(PlateModel, WellNamesAndParsing)
{
    Plate<int> grid(8, 12);
    // Well 23 on 8 x 12 is row 23 / 12 = 1 (B) and column 23 % 12 = 11, printed one-based as 12,
    // so B12.
    EXPECT_EQ(grid.wellName(23), "B12");
    EXPECT_EQ(grid.wellName(0), "A1");
    // Row letters ignore case. With bounded set, the name must fit the grid, so H13 and I1 fail.
    // Unbounded still rejects column 0, a missing number, trailing text and a first character that
    // is not a letter. Each failure sets both outputs to -1.
    struct Case {
        const char* text;
        bool bounded;
        bool ok;
        int32_t row, column;
    } cases[] = {
        {"h5", true, true, 7, 4},  {"H5", true, true, 7, 4},     {"H13", true, false, -1, -1},
        {"H13", false, true, 7, 12}, {"Z1", false, true, 25, 0}, {"I1", true, false, -1, -1},
        {"A1x", true, false, -1, -1}, {"A0", false, false, -1, -1}, {"A", false, false, -1, -1},
        {"", false, false, -1, -1},  {"1A", false, false, -1, -1}, {"{1", false, false, -1, -1},
    };
    for (const auto& c : cases) {
        int32_t r = 99;
        int32_t col = 99;
        EXPECT_EQ(grid.parseWellName(c.text, r, col, c.bounded), c.ok) << c.text;
        EXPECT_EQ(r, c.row) << c.text;
        EXPECT_EQ(col, c.column) << c.text;
    }
}

TEST(PlateModel, RecordsAndCodes)
{
    DyeWell a;
    DyeWell b;
    a.contents = b.contents = DyeWell::Sample;
    a.quantity = 1.0f;
    EXPECT_EQ(a, b);  // quantities count for standards only
    a.contents = b.contents = DyeWell::Standard;
    // As standards, the quantities 1 and 0 now count. Even after the quantities match, the
    // differing labels keep the records unequal.
    EXPECT_NE(a, b);
    b.quantity = 1.0f;
    b.label = "x";
    EXPECT_NE(a, b);

    struct Code {
        int32_t code;
        DyeWell::WellContents kind;
    } from[] = {{2, DyeWell::Blank},  {4, DyeWell::Standard}, {5, DyeWell::Sample},
                {6, DyeWell::PassiveRef}, {3, DyeWell::Empty}, {1, DyeWell::Empty}, {0, DyeWell::Empty}};
    // Codes 2, 4, 5 and 6 map to blank, standard, sample and passive reference. The others tried,
    // 0, 1 and 3, map to Empty. Going the other way, Empty and an out-of-range kind both give 1.
    for (const auto& c : from)
        EXPECT_EQ(DyeWell::fromWellCode(c.code), c.kind) << c.code;
    EXPECT_EQ(DyeWell::toWellCode(DyeWell::Blank), 2);
    EXPECT_EQ(DyeWell::toWellCode(DyeWell::Sample), 5);
    EXPECT_EQ(DyeWell::toWellCode(DyeWell::Standard), 4);
    EXPECT_EQ(DyeWell::toWellCode(DyeWell::PassiveRef), 6);
    EXPECT_EQ(DyeWell::toWellCode(DyeWell::Empty), 1);
    EXPECT_EQ(DyeWell::toWellCode(static_cast<DyeWell::WellContents>(7)), 1);
}

TEST(PlateModel, DyesAndSize)
{
    PlateSet p;
    EXPECT_EQ(p.getRows(), 0);
    EXPECT_EQ(p.getWellCount(), 0);
    EXPECT_EQ(p.maxDyesPerWell(), 0);
    ASSERT_NE(p.addDye("FAM"), nullptr);
    ASSERT_NE(p.addDye(std::string("VIC")), nullptr);
    p.setSize(2, 2);
    setWell(p, "FAM", 0, DyeWell::Sample);
    // Resizing sets every well back to Empty in each dye table, so the Sample put in well 0 at 2 x
    // 2 is gone. All 96 count as Empty below.
    p.setSize(8, 12);
    EXPECT_EQ(p.getWellCount(), 96);
    for (const char* name : {"FAM", "VIC"}) {
        const DyeWellTable* t = p.findTable(name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getName(), name);
        EXPECT_EQ(t->cellCount(), 96);
        EXPECT_EQ(t->findWells(DyeWell::Empty).size(), 96u);
    }
    WellSet* ws = p.getWellSet("all", 0);
    ws->setMask(5, 0);
    // setSize selects every well of a well set again, even at the same size, so the cleared well 5
    // is back in.
    p.setSize(8, 12);
    EXPECT_EQ(ws->getSelectedWells().size(), 96u);

    // The same name again: null, the first table untouched.
    setWell(p, "FAM", 3, DyeWell::Blank);
    EXPECT_EQ(p.addDye("FAM"), nullptr);
    EXPECT_EQ(p.findTable("FAM")->at(3).contents, DyeWell::Blank);
    EXPECT_EQ(p.getDyeCount(), 2);
    EXPECT_EQ(p.getDyeWellNames(), (std::vector<std::string>{"FAM", "VIC"}));
    EXPECT_EQ(p.findDye("VIC"), 1);
    EXPECT_EQ(p.findDye("vic"), -1);

    // A kind outside 1 to 4 counts as used.
    setWell(p, "VIC", 3, static_cast<DyeWell::WellContents>(7));
    EXPECT_EQ(p.getUsedDyeNames(-1), (std::vector<std::string>{"FAM", "VIC"}));
    // Well 3 holds FAM's Blank and VIC's out-of-range kind, so two dyes are counted there.
    EXPECT_EQ(p.countDyesInWell(3), 2);
    EXPECT_EQ(p.maxDyesPerWell(), 2);
    setWell(p, "VIC", 3, DyeWell::Empty);
    EXPECT_EQ(p.getUsedDyeNames(-1), (std::vector<std::string>{"FAM"}));
    EXPECT_EQ(p.getUsedDyeNames(4), std::vector<std::string>{});

    p.removeDye("nothing");
    EXPECT_EQ(p.getDyeCount(), 2);
    p.removeDye(std::string("FAM"));
    EXPECT_EQ(p.getDyeWellNames(), (std::vector<std::string>{"VIC"}));
    // After FAM is removed, only VIC at index 0 is left. Indexes 1 and -1 are out of range and
    // throw the int 1.
    try {
        p.removeDye(1);
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
    EXPECT_THROW(p.removeDye(-1), int);

    p.setStandardUnits("copies");
    p.setPlateName("x");
    // clear keeps the plate size but drops the dyes, the standard units and the well sets.
    p.clear();
    EXPECT_EQ(p.getRows(), 8);
    EXPECT_EQ(p.getColumns(), 12);
    EXPECT_EQ(p.getDyeCount(), 0);
    EXPECT_EQ(p.getStandardUnits(), "");
    EXPECT_TRUE(p.getWellSetNames().empty());
}

TEST(PlateModel, SetLists)
{
    PlateSet p;
    p.setSize(2, 3);
    WellSet* a = p.getWellSet("A", 2);
    EXPECT_EQ(a->getType(), 2);
    EXPECT_EQ(a->getWellCount(), 6);
    EXPECT_EQ(p.getWellSet("A", 0), a);  // kind ignored for an existing set
    WellSet other(2, 3);
    other.setName("A");
    other.setDescription("copy");
    // Adding a set under an existing name returns that set unchanged. The copy's description is
    // not taken.
    EXPECT_EQ(p.addWellSet(other), a);
    EXPECT_EQ(a->getDescription(), "");
    other.setName("B");
    WellSet* b = p.addWellSet(other);
    EXPECT_NE(b, &other);
    EXPECT_EQ(p.getWellSetNames(), (std::vector<std::string>{"A", "B"}));
    WellSet* an = p.getAnalysisSet("Q");
    // Analysis sets have type 1, start with all 6 wells selected, and live in a list apart from
    // well sets. That is why findWellSet("Q") finds nothing.
    EXPECT_EQ(an->getType(), 1);
    EXPECT_EQ(an->getSelectedWells().size(), 6u);
    EXPECT_EQ(p.findAnalysisSet("Q"), an);
    EXPECT_EQ(p.findWellSet("Q"), nullptr);
    p.removeWellSet("A");
    p.removeAnalysisSet("Q");
    // Removing a name that is not there does nothing.
    p.removeWellSet("none");
    EXPECT_EQ(p.getWellSetNames(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(p.getAnalysisSetNames().empty());
    EXPECT_EQ(p.findWellSet("B"), b);  // pointers stay valid

    p.addDye("FAM");
    setWell(p, "FAM", 1, DyeWell::Sample);
    setWell(p, "FAM", 4, DyeWell::Blank);
    b->setMask(4, 0);
    // FAM is used in wells 1 and 4, but well 4 is cleared from B, leaving {1}. An unknown dye or
    // set gives an empty list.
    EXPECT_EQ(p.getWellSetDyeWells("FAM", "B"), (std::vector<int32_t>{1}));
    EXPECT_TRUE(p.getWellSetDyeWells("ROX", "B").empty());
    EXPECT_TRUE(p.getWellSetDyeWells("FAM", "C").empty());
}

TEST(PlateModel, ConsistencyReport)
{
    PlateSet p;
    p.setSize(1, 4);
    p.addDye("FAM");
    p.addDye("VIC");
    WellSet* s = p.getWellSet("S", 0);
    s->setMask(2, 0);
    s->setMask(3, 0);
    setWell(p, "FAM", 0, DyeWell::Sample);
    setWell(p, "FAM", 1, DyeWell::Standard, 10.0f);
    std::map<int32_t, std::vector<std::string>> shared;
    std::vector<std::string> sets;
    // checkWellSets fills shared with wells that belong to more than one set, and sets with the
    // names of sets that fail a check. Each call replaces the previous results. S holds wells 0
    // and 1 (A1, A2).
    p.checkWellSets(shared, sets);
    EXPECT_TRUE(shared.empty());
    EXPECT_EQ(sets, (std::vector<std::string>{"S"}));
    // Two dyes disagree in A2: reported twice.
    setWell(p, "VIC", 1, DyeWell::Blank);
    p.checkWellSets(shared, sets);
    EXPECT_EQ(sets, (std::vector<std::string>{"S", "S"}));

    // Standards agree in kind but not in quantity.
    setWell(p, "FAM", 0, DyeWell::Standard, 5.0f);
    setWell(p, "VIC", 1, DyeWell::Empty);
    p.checkWellSets(shared, sets);
    // The two standards in S differ in quantity (5 vs 10), so S is reported once. Setting both to
    // 10 clears the report.
    EXPECT_EQ(sets, (std::vector<std::string>{"S"}));
    setWell(p, "FAM", 0, DyeWell::Standard, 10.0f);
    p.checkWellSets(shared, sets);
    EXPECT_TRUE(sets.empty());

    // Overlapping sets; an internal-control set whose dye is missing in
    // its reference well.
    WellSet* t = p.getWellSet("T", 2);
    t->setMask(0, 0);
    t->setMask(2, 0);
    t->setMask(3, 0);
    t->setInternalControl("VIC");
    p.checkWellSets(shared, sets);
    EXPECT_EQ(shared, (std::map<int32_t, std::vector<std::string>>{{1, {"S", "T"}}}));
    EXPECT_EQ(sets, (std::vector<std::string>{"T"}));
    // Giving VIC a PassiveRef in wells 0 and 1 clears T's report. Naming ROX, which the plate
    // lacks, brings the report back.
    setWell(p, "VIC", 0, DyeWell::PassiveRef);
    setWell(p, "VIC", 1, DyeWell::PassiveRef);
    p.checkWellSets(shared, sets);
    EXPECT_TRUE(sets.empty());
    t->setInternalControl("ROX");
    p.checkWellSets(shared, sets);
    EXPECT_EQ(sets, (std::vector<std::string>{"T"}));
}

TEST(PlateModel, ComparisonAndCopies)
{
    PlateSet a;
    a.setSize(2, 3);
    a.addDye("FAM");
    setWell(a, "FAM", 0, DyeWell::Standard, 3.0f, "s");
    a.getWellSet("W", 0)->setMask(1, 0);
    a.getAnalysisSet("Q");
    a.setPlateName("one");
    a.setStandardUnits("u");

    PlateSet b(a);
    EXPECT_EQ(b.getPlateName(), "one");
    EXPECT_EQ(b.findTable("FAM")->cellCount(), 6);
    EXPECT_TRUE(a == b);
    b.setPlateName("two");
    EXPECT_TRUE(a == b);  // names are not compared
    setWell(b, "FAM", 0, DyeWell::Standard, 4.0f, "s");
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    // Well-set masks take part in ==, as do analysis sets and dyes below.
    b.findWellSet("W")->setMask(1, 1);
    EXPECT_FALSE(a == b);
    b = a;
    b.getAnalysisSet("R");
    EXPECT_FALSE(a == b);
    b = a;
    b.addDye("VIC");
    EXPECT_FALSE(a == b);
    PlateSet c;
    c.setSize(3, 2);
    // Assignment takes the source's size as well, so the 3 x 2 plate becomes 2 x 3.
    c = a;
    EXPECT_EQ(c.getRows(), 2);
    // Self-assignment leaves the plate as it was.
    c = c;
    EXPECT_TRUE(c == a);
}
