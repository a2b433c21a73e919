/*
 * Tests PlateSet reading three older plate text formats, v0.1a, v2b and v2c, through fromText,
 * which is chosen by the header line. Each test loads a fixture and checks its geometry, dye
 * names, header values and chosen wells. It then feeds in copies with one place changed or the
 * text cut short, and expects the reader's own error code for each. Wells are numbered row by row,
 * so the plate's width decides which well an index means. A helper that strips source prefixes
 * from dye names is tested last.
 */
#include "core/PlateSet.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads from the source tree under KV_SOURCE_DIR, so the tests do not depend on the working
// folder.
std::string fixture(const char* name)
{
    return kvtest::readFile(std::string(KV_SOURCE_DIR) + "/core/tests/fixtures/" + name);
}

// The text with the first occurrence of from replaced.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    // If from is not found the test fails, but the text is returned unchanged so the case still
    // runs.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The text cut right after the first occurrence of marker.
std::string cutAfter(const std::string& text, const std::string& marker)
{
    // Keeps the text up to and including the marker, so the reader meets the end of the text right
    // after it.
    const size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    return text.substr(0, at + marker.size());
}

// ASSERT_NE returns from this helper only, so a missing dye table skips its well checks while the
// calling test goes on.
void expectWell(const PlateSet& p, const char* dye, int32_t well, DyeWell::WellContents kind, float quantity,
                const char* label)
{
    const DyeWellTable* t = p.findTable(dye);
    ASSERT_NE(t, nullptr) << dye;
    EXPECT_EQ(t->at(well).contents, kind) << dye << " " << well;
    EXPECT_FLOAT_EQ(t->at(well).quantity, quantity) << dye << " " << well;
    EXPECT_EQ(t->at(well).label, label) << dye << " " << well;
}

int usedWells(const PlateSet& p, const char* dye)
{
    // Counts the wells whose contents are not Empty; the dye's table must exist.
    return static_cast<int>(p.findTable(dye)->findWellsNot(DyeWell::Empty).size());
}

struct ErrorCase {
    std::string text;
    int code;
};

}  // namespace

TEST(LegacyPlate, Version01a)
{
    const std::string text = fixture("plate_v01a.txt");
    PlateSet p;
    ASSERT_EQ(p.fromText(text.c_str()), 0);
    EXPECT_EQ(p.getRows(), 8);
    EXPECT_EQ(p.getColumns(), 6);
    EXPECT_EQ(p.getDyeWellNames(), std::vector<std::string>{"Unknown"});
    EXPECT_EQ(p.getPlateName(), "UNKNOWN");
    EXPECT_EQ(p.getStandardUnits(), "copies");
    EXPECT_TRUE(p.hasVolume());
    EXPECT_FLOAT_EQ(p.getVolume(), 25.0f);
    expectWell(p, "Unknown", 0, DyeWell::Sample, 0.0f, "first sample");
    expectWell(p, "Unknown", 1, DyeWell::Blank, 0.0f, "");
    expectWell(p, "Unknown", 2, DyeWell::Standard, 1000.0f, "std 1");
    // On 6 columns, well 11 is row 1, column 5, that is B6, the last well of row B.
    expectWell(p, "Unknown", 11, DyeWell::Sample, 2.5f, "last, of row B");
    EXPECT_EQ(usedWells(p, "Unknown"), 4);

    // Each case differs from the fixture in one place, and the number is the code fromText must
    // return. A "v0.1" header is not recognised at all (1), while the bare v0.1a header line fails
    // at the missing well count (6).
    const ErrorCase cases[] = {
        {with(text, "v0.1a", "v0.1"), 1},  // not recognised at all
        {with(text, "Well Count: 48", "Well Count: 47"), 6},
        {with(text, "Reaction volume: 25", "Reaction volume: x"), 7},
        {with(text, "A4 : emptywell", "A4"), 8},
        {with(text, "A2 : blank", "A2 : blank xyz"), 9},
        {with(text, "A4 : emptywell", "A5 : emptywell"), 10},
        {with(text, "B1 : emptywell", "A7 : emptywell"), 10},  // no column 7 on 8 x 6
        {with(text, "A4 : emptywell", "A4 : unknown"), 11},
        {with(text, "Quantitation Data:", "Quantities:"), 12},
        {cutAfter(text, "H6 : emptywell\r\n"), 12},
        {with(text, "A4 : x : 0", "A4 : x"), 13},
        {with(text, "A4 : x : 0", "A5 : x : 0"), 14},
        {with(text, "Quantitation label: copies", "Label: copies"), 15},
        {cutAfter(text, "Well Count: 48\r\n"), 7},
        {"zvk Plate File v0.1a", 6},
    };
    for (const auto& c : cases) {
        PlateSet q;
        EXPECT_EQ(q.fromText(c.text.c_str()), c.code) << c.code;
    }
    PlateSet q;
    // readV01a called directly on another version's header returns 5, the code the v2b and v2c
    // readers also give for a header line with extra text.
    EXPECT_EQ(q.readV01a("zvk Plate File v0.1b\r\n"), 5);
}

TEST(LegacyPlate, Version2b)
{
    const std::string text = fixture("plate_v2b.txt");
    PlateSet p;
    ASSERT_EQ(p.fromText(text.c_str()), 0);
    EXPECT_EQ(p.getRows(), 8);
    EXPECT_EQ(p.getColumns(), 12);
    EXPECT_EQ(p.getDyeWellNames(), (std::vector<std::string>{"FAM", "VIC", "ROX"}));
    EXPECT_EQ(p.getPlateName(), "My Plate");
    EXPECT_EQ(p.getStandardUnits(), "ng/ul");
    EXPECT_FLOAT_EQ(p.getVolume(), 20.5f);
    EXPECT_TRUE(p.hasVolume());
    expectWell(p, "FAM", 0, DyeWell::Sample, 1.0f, "sampleA1");
    expectWell(p, "FAM", 1, DyeWell::Standard, 500.0f, "std two");
    expectWell(p, "FAM", 12, DyeWell::Empty, 0.0f, "");  // lower-case 's'
    expectWell(p, "VIC", 0, DyeWell::Blank, 2.0f, "blankA1");
    // On 12 columns, well 12 is B1 and well 95 is H12, the last of 96.
    expectWell(p, "VIC", 95, DyeWell::Sample, 0.0f, "");
    expectWell(p, "ROX", 0, DyeWell::Standard, 3.5f, "stdA1");
    EXPECT_EQ(usedWells(p, "FAM"), 2);
    EXPECT_EQ(usedWells(p, "VIC"), 2);
    EXPECT_EQ(usedWells(p, "ROX"), 1);

    // A label longer than the format's field is cut to 249 characters.
    PlateSet longLabel;
    ASSERT_EQ(longLabel.fromText(with(text, "std two", std::string(300, 'x')).c_str()), 0);
    EXPECT_EQ(longLabel.findTable("FAM")->at(1).label, std::string(249, 'x'));

    // A text ending right after the four dye lines is accepted.
    PlateSet shortEnd;
    EXPECT_EQ(shortEnd.fromText(cutAfter(text, "Dye:Unknown").c_str()), 0);
    // FAM, VIC and ROX remain as the three dyes.
    EXPECT_EQ(shortEnd.getDyeCount(), 3);

    // In v2b, every header fault gives 999. Well-line faults give 9 for a short or missing line
    // and 10 for one out of order, and the second block of well lines gives 19 and 20 for the same
    // faults.
    const ErrorCase cases[] = {
        {with(text, "zvk Plate File v2b", "zvk Plate File v2b "), 5},
        {with(text, "W 96", "W 48"), 999},
        {with(text, "R 20.5", "R x"), 999},
        {with(text, "Q ng/ul", "Units"), 999},
        {with(text, "A3 : E E E E : : ", "A3 : E E E"), 9},
        {cutAfter(text, "H11 : E E E E : : \n"), 9},
        {with(text, "A3 : E E E E : : ", "A4 : E E E E : : "), 10},
        {with(text, "A3 : 0 0 0 0 0", "A3 : 0 0 0"), 19},
        {with(text, "A3 : 0 0 0 0 0", "B3 : 0 0 0 0 0"), 20},
        {with(text, "PlateZeroes:My Plate", "Zeroes"), 999},
        {cutAfter(text, "Dye:ROX\n"), 999},
        {with(text, "SingleColor:0", "Other"), 999},
    };
    for (const auto& c : cases) {
        PlateSet q;
        EXPECT_EQ(q.fromText(c.text.c_str()), c.code) << c.code;
    }
    // A failed read leaves no dyes but the header values read before.
    PlateSet q;
    ASSERT_EQ(q.fromText(with(text, "SingleColor:0", "Other").c_str()), 999);
    EXPECT_EQ(q.getDyeCount(), 0);
    EXPECT_EQ(q.getStandardUnits(), "ng/ul");
    EXPECT_EQ(q.getPlateName(), "My Plate");
    EXPECT_FLOAT_EQ(q.getVolume(), 20.5f);
    // An empty text given to readV2b is refused with the header code 999.
    EXPECT_EQ(q.readV2b(""), 999);
}

TEST(LegacyPlate, Version2cOfAnyWidth)
{
    // Three columns: the well order follows the plate's own width.
    const std::string text = fixture("plate_v2c.txt");
    PlateSet p;
    ASSERT_EQ(p.fromText(text.c_str()), 0);
    EXPECT_EQ(p.getRows(), 2);
    EXPECT_EQ(p.getColumns(), 3);
    EXPECT_EQ(p.getDyeWellNames(), (std::vector<std::string>{"FAM", "VIC"}));
    EXPECT_EQ(p.getPlateName(), "Small v2c");
    EXPECT_EQ(p.getStandardUnits(), "copies");
    EXPECT_FALSE(p.hasVolume());
    expectWell(p, "FAM", 0, DyeWell::Sample, 0.0f, "label A1 FAM");
    expectWell(p, "FAM", 1, DyeWell::Standard, 250.0f, "");
    // On 2 x 3, well 5 is B3 and well 3 is B1.
    expectWell(p, "FAM", 5, DyeWell::Standard, 125.5f, "std B3");
    expectWell(p, "VIC", 0, DyeWell::Blank, 0.0f, "");
    expectWell(p, "VIC", 3, DyeWell::Sample, 0.0f, "");
    EXPECT_EQ(usedWells(p, "FAM"), 3);
    EXPECT_EQ(usedWells(p, "VIC"), 2);

    // A dye column named "Unknown", or without any used well, is not copied.
    PlateSet q;
    ASSERT_EQ(q.fromText(with(text, "File x.tad:VIC", "Unknown").c_str()), 0);
    EXPECT_EQ(q.getDyeWellNames(), std::vector<std::string>{"FAM"});
    // Turning A1's VIC B and B1's VIC S into E leaves VIC with no used well, so only FAM is
    // copied.
    ASSERT_EQ(q.fromText(with(with(text, "B1 : E S", "B1 : E E"), "A1 : S B", "A1 : S E").c_str()), 0);
    EXPECT_EQ(q.getDyeWellNames(), std::vector<std::string>{"FAM"});

    const ErrorCase cases[] = {
        {"zvk Plate File v2c", 999},
        {with(text, "zvk Plate File v2c", "zvk Plate File v2c x"), 5},
        {cutAfter(text, "G 0\n"), 999},
        {with(text, "G 0", "G 1"), 999},
        {with(text, "R 2", "R x"), 999},
        {with(text, "X a header letter that is passed over", ""), 999},
        {with(text, "X a header letter that is passed over", "1 x"), 999},
        {with(text, "R 2", "R 100000"), 999},
        {with(text, "A2 : D E", "? D E"), 9},
        {with(text, "B1 : E S", "B2 : E S"), 10},
        {cutAfter(text, "B3 : "), 15},
        {with(text, "A1 : S B : 0 1 : 0 0 0", "A1 : S B 0 1 : 0 0 0"), 11},
        {with(text, "A1 : S B : 0 1 :", "A1 : S B : 0 x :"), 110},
        {with(text, "A1 : S B : 0 1 :", "A1 : S B : 0 7 :"), 110},
        {with(text, "A1 : S B : 0 1 : 0 0 0", "A1 : S B : 0 1 : x 0 0"), 120},
        {with(text, "A1 : S B : 0 1 : 0 0 0", "A1 : S B : 0 1 : 0 0 x"), 120},
        {with(text, "Dyes:", "Names:"), 160},
        {cutAfter(text, "Run 3:FAM\n"), 160},
        {with(text, "Custom Fields:", "Custom"), 150},
        {with(text, "Desc:", "Description"), 150},
        {with(text, "A2 : 0", "A2 : x"), 210},
        {with(text, "A3 : 0\n", "B3 : 0\n"), 212},
        {cutAfter(text, "B3 : 1\n"), 160},
    };
    for (const auto& c : cases) {
        PlateSet r;
        EXPECT_EQ(r.fromText(c.text.c_str()), c.code) << c.code << "\n" << c.text;
        // Every failed read ends with no dyes in the set.
        EXPECT_EQ(r.getDyeCount(), 0);
    }
}

TEST(LegacyPlate, SourcePrefixes)
{
    // Only a "Run " or "File " prefix, matched with case, is cut, up to and including its first
    // colon. "File a:b:c" keeps "b:c", and a text without a colon stays whole.
    EXPECT_EQ(PlateSet::stripSourcePrefix("Run 3:FAM"), "FAM");
    EXPECT_EQ(PlateSet::stripSourcePrefix("File a:b:c"), "b:c");
    EXPECT_EQ(PlateSet::stripSourcePrefix("Run 3 FAM"), "Run 3 FAM");
    EXPECT_EQ(PlateSet::stripSourcePrefix("Dye:FAM"), "Dye:FAM");
    EXPECT_EQ(PlateSet::stripSourcePrefix("run 3:FAM"), "run 3:FAM");
}
