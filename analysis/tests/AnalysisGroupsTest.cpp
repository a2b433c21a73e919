/*
 * Tests the analysis-group types and their byte streams. AnalysisGroup is one region: two foci, a
 * summed distance, a name, a key and a palette colour index. AnalysisGroupSet holds lists of
 * regions for a dye pair, with a palette per list, and AGSSet holds such sets for pairs of dyes
 * per list. AnalysisPrefs owns an AGSSet and the dye names and rebuilds them from its owning
 * AnalSet's plate. Reads are checked against hex fixtures and against cut or altered copies, which
 * must return false, say how far they got and leave a default or rebuilt object. A swapped flag
 * makes each focus exchange its X and Y.
 */
#include "analysis/AGSSet.h"
#include "analysis/AnalysisGroup.h"
#include "analysis/AnalysisGroupSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/GroupPalette.h"
#include "analysis/tests/AnalysisTestSupport.h"
#include "analysis/tests/support/RunBuilders.h"

#include <gtest/gtest.h>

using kvtest::bytesOf;
using kvtest::fixtureBytes;

namespace {

// Builds a region from explicit values, so a test can compare whole regions with == after a read.
AnalysisGroup region(const std::string& name, const std::string& key, int32_t colour, float f1x, float f1y, float f2x,
                     float f2y, float sum)
{
    AnalysisGroup g;
    g.setName(name);
    g.setKey(key);
    g.setColorIndex(colour);
    g.setFocus1X(f1x);
    g.setFocus1Y(f1y);
    g.setFocus2X(f2x);
    g.setFocus2Y(f2y);
    g.setSumDist(sum);
    return g;
}

TEST(AnalysisGroup, WritesTheRegionStreamByteForByte)
{
    const AnalysisGroup g = region("ab", "k", 2, 1.0f, 2.0f, 3.0f, 4.0f, 10.0f);
    // For name "ab" and key "k" the stream is 53 bytes, and read consumes exactly that many.
    const std::vector<uint8_t> bytes = g.write();
    EXPECT_EQ(bytes.size(), 53u);
    EXPECT_EQ(bytes, fixtureBytes("region_ab_k.hex"));

    AnalysisGroup back;
    size_t consumed = 0;
    const std::vector<uint8_t> fixture = fixtureBytes("region_ab_k.hex");
    ASSERT_TRUE(back.read(fixture.data(), fixture.size(), consumed));
    EXPECT_EQ(consumed, 53u);
    EXPECT_EQ(back, g);
    EXPECT_EQ(back.getFocus2Y(), 4.0f);
    // read leaves the region marked modified even though it equals g.
    EXPECT_TRUE(back.isModified());
    EXPECT_TRUE(g.selfTest());
}

TEST(AnalysisGroup, DamagedStreamsGiveADefaultRegion)
{
    const std::vector<uint8_t> full = fixtureBytes("region_ab_k.hex");
    struct Case {
        const char* what;
        size_t length;
        size_t consumed;
    } cases[] = {
        {"cut inside sumDist", 42, 40},  // sumDist starts at 40
        {"cut before the version", 21, 20},
        {"no room for name and key", 49, 48},
        {"the key would start past the end", 50, 50},
        {"empty", 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a non-default region, so the reset to AnalysisGroup() on failure
        // is really tested.
        AnalysisGroup g = region("x", "y", 3, 9, 9, 9, 9, 9);
        // consumed starts at 99 to show that a failed read still sets it. Every case expects a
        // value at or before the cut, never past it.
        size_t consumed = 99;
        EXPECT_FALSE(g.read(full.data(), c.length, consumed)) << c.what;
        EXPECT_EQ(consumed, c.consumed) << c.what;
        EXPECT_EQ(g, AnalysisGroup()) << c.what;
        EXPECT_TRUE(g.isModified()) << c.what;
    }
    // One byte short: the last byte read always ends a text, so the key
    // reads as empty.
    {
        AnalysisGroup g;
        size_t consumed = 0;
        EXPECT_TRUE(g.read(full.data(), 52, consumed));
        EXPECT_EQ(consumed, 52u);
        EXPECT_EQ(g.getName(), "ab");
        EXPECT_EQ(g.getKey(), "");
    }

    std::vector<uint8_t> wrongId = full;
    // Altering the first byte breaks the stream identifier, and read stops at offset 0.
    wrongId[0] = 'a';
    AnalysisGroup g;
    size_t consumed = 7;
    EXPECT_FALSE(g.read(wrongId.data(), wrongId.size(), consumed));
    EXPECT_EQ(consumed, 0u);

    std::vector<uint8_t> version2 = full;
    // Byte 20 is where the cut at 21 stopped, before the version. A version of 2 there is refused,
    // again at 20.
    version2[20] = 2;
    EXPECT_FALSE(g.read(version2.data(), version2.size(), consumed));
    EXPECT_EQ(consumed, 20u);
}

TEST(AnalysisGroup, EqualityAndSwappedAxes)
{
    AnalysisGroup a = region("n", "k", 1, 1, 2, 3, 4, 5);
    AnalysisGroup b = a;
    b.setSwapped(true);
    b.setModified(false);
    EXPECT_EQ(a, b);  // swapped and modified do not count
    // listed, unlike swapped and modified, does count toward equality.
    b.setListed(true);
    EXPECT_NE(a, b);

    // Swapped: each focus reports and takes its other coordinate.
    AnalysisGroup s = region("n", "k", 1, 1, 2, 3, 4, 5);
    s.setSwapped(true);
    EXPECT_EQ(s.getFocus1X(), 2.0f);
    EXPECT_EQ(s.getFocus1Y(), 1.0f);
    EXPECT_EQ(s.getFocus2X(), 4.0f);
    EXPECT_EQ(s.getFocus2Y(), 3.0f);
    s.setModified(false);
    s.setFocus1X(2.0f);  // the same value: not a change
    EXPECT_FALSE(s.isModified());
    s.setFocus1X(7.0f);
    EXPECT_TRUE(s.isModified());
    // After unswapping, the 7 written through focus1X while swapped is found in focus1Y.
    s.setSwapped(false);
    EXPECT_EQ(s.getFocus1Y(), 7.0f);
    // swapAxes moves the stored coordinates themselves: (1,7) and (3,4) become (7,1) and (4,3), so
    // focus1X reads 7 and focus2X reads 4 with no flag.
    s.swapAxes();
    EXPECT_EQ(s.getFocus1X(), 7.0f);
    EXPECT_EQ(s.getFocus2X(), 4.0f);
}

TEST(AnalysisGroup, DumpText)
{
    const AnalysisGroup g = region("ab", "k", 2, 1, 2, 3, 4, 10);
    // With arguments 1 and 2, each line gets two leading spaces. Floats print with six decimals,
    // in the order key, name, foci, sumDist, colour.
    EXPECT_EQ(g.dump(1, 2),
              "  key: k\n  name: ab\n  focus1X: 1.000000\n  focus1Y: 2.000000\n  focus2X: 3.000000\n"
              "  focus2Y: 4.000000\n  sumDist: 10.000000\n  colorIndex: 2\n");
}

TEST(GroupPalette, DefaultColoursAndKeys)
{
    GroupPalette p;
    // Entries 0-11 exist and any other index gives 0. addKey returns the index it stored, or -1
    // for an index outside 0-11.
    EXPECT_EQ(p.getEntry(0), 0x000000FFu);   // red
    EXPECT_EQ(p.getEntry(3), 0x0000AAFFu);   // 255, 170, 0
    EXPECT_EQ(p.getEntry(11), 0x00FF9600u);  // 0, 150, 255
    EXPECT_EQ(p.getEntry(12), 0u);
    EXPECT_EQ(p.getEntry(-1), 0u);
    EXPECT_EQ(p.addKey("a", 4), 4);
    EXPECT_EQ(p.addKey("b", 12), -1);
    EXPECT_EQ(p.addKey("c", -1), -1);
    EXPECT_EQ(p.findKey("a"), 4);
    EXPECT_EQ(p.findKey("b"), -1);
    // clearKeys returns 12 here and forgets every key.
    EXPECT_EQ(p.clearKeys(), 12);
    EXPECT_EQ(p.findKey("a"), -1);
}

TEST(AnalysisGroupSet, ReadsAndWritesTheGroupSetStream)
{
    const std::vector<uint8_t> fixture = fixtureBytes("groupset_two_lists.hex");
    ASSERT_EQ(fixture.size(), 159u);
    AnalysisGroupSet s;
    size_t consumed = 0;
    ASSERT_TRUE(s.read(fixture.data(), fixture.size(), consumed));
    EXPECT_EQ(consumed, 159u);
    EXPECT_EQ(s.getDye1Index(), 0);
    EXPECT_EQ(s.getDye2Index(), 1);
    ASSERT_EQ(s.getListCount(), 2);
    // The fixture holds two lists with one region each. The second region's empty name and colour
    // 12 still round-trip.
    EXPECT_EQ(s.getGroup(0, 0), region("ab", "k", 2, 1, 2, 3, 4, 10));
    EXPECT_EQ(s.getGroup(1, 0), region("", "z", 12, 0.5f, 0, 0, 1.5f, 1));
    EXPECT_EQ(s.getPalette(0).findKey("k"), 2);
    EXPECT_EQ(s.getPalette(1).findKey("z"), -1);  // colour 12 is past the palette
    // write reproduces the 159 fixture bytes exactly.
    EXPECT_EQ(s.write(), fixture);
    EXPECT_TRUE(s.selfTest());

    // Cut short: a default set, false.
    AnalysisGroupSet cut;
    EXPECT_FALSE(cut.read(fixture.data(), fixture.size() - 1, consumed));
    EXPECT_EQ(cut, AnalysisGroupSet());
    // A list count the bytes cannot hold is refused before anything is sized.
    std::vector<uint8_t> huge = fixture;
    huge[35] = 0xFF, huge[36] = 0xFF, huge[37] = 0xFF, huge[38] = 0x7F;
    EXPECT_FALSE(cut.read(huge.data(), huge.size(), consumed));
    // The failed read leaves cut with no lists.
    EXPECT_EQ(cut.getListCount(), 0);
}

TEST(AnalysisGroupSet, SwappedPairAndModifiedFlags)
{
    AnalysisGroupSet s(0, 2, 2);
    s.addGroup(0, region("n", "k", 0, 1, 2, 3, 4, 5));
    s.setModified(false);
    EXPECT_FALSE(s.isModified());
    s.setSwapped(true);
    // Swapping reports the two dyes reversed and marks the set's region swapped too.
    EXPECT_EQ(s.getDye1Index(), 2);
    EXPECT_EQ(s.getDye2Index(), 0);
    EXPECT_TRUE(s.getGroup(0, 0).isSwapped());
    s.setDye1Index(3.9f);  // truncated, stored where getDye1Index reads: the second field
    EXPECT_EQ(s.storedDye2(), 3);
    EXPECT_TRUE(s.isModified());
    s.setModified(false);
    s.getGroup(0, 0).setName("m");
    EXPECT_TRUE(s.isModified());  // a region's flag counts
}

// A run with a plate of the given dyes (all used in every well) and a
// protocol of the given steps.
struct RunFixture {
    CRun run;
    AnalSet set;

    // A 2 x 3 plate and a protocol, then an AnalSet named "All" attached to the run, for types
    // that need an owning set to read the plate's dyes.
    RunFixture(std::initializer_list<const char*> dyes, std::initializer_list<int32_t> steps)
    {
        run.getConfig().plate().setSize(2, 3);
        kvtest::addDyes(run.getConfig().plate(), dyes);
        kvtest::setSteps(run.getConfig().protocol(), steps);
        set.setName("All");
        set.attach(&run);
    }
};

TEST(AGSSet, FindsAPairInEitherOrder)
{
    RunFixture f({"A", "B"}, {6});
    AGSSet groups;
    groups.setListCount(1);
    ASSERT_TRUE(groups.addGroupSet(0, 0, 1, 2));
    // Adding the same arguments a second time is refused.
    EXPECT_FALSE(groups.addGroupSet(0, 0, 1, 2));
    groups.getSet(0, 0).addGroup(0, region("n", "k", 0, 1, 2, 3, 4, 5));

    // Asking for (1,0) finds the stored (0,1) set and returns it swapped, so dye 1 reads first and
    // focus1X gives the stored Y of 2.
    AnalysisGroupSet* s = groups.findGroupSet(0, 1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isSwapped());
    EXPECT_EQ(s->getDye1Index(), 1);
    EXPECT_EQ(s->getGroup(0, 0).getFocus1X(), 2.0f);
    // Finding it the stored way round clears the flag again, and focus1X is back to 1.
    s = groups.findGroupSet(0, 0, 1);
    EXPECT_FALSE(s->isSwapped());
    EXPECT_EQ(s->getGroup(0, 0).getFocus1X(), 1.0f);

    AGSSet reversed;
    reversed.setListCount(1);
    reversed.addGroupSet(0, 1, 0, 2);
    EXPECT_EQ(reversed.findGroupSet(0, 0, 1), nullptr);
    EXPECT_EQ(reversed.findGroupSet(0, 1, 0), nullptr);
}

TEST(AGSSet, RebuildMakesEveryOrderedPairOnce)
{
    RunFixture f({"A", "B", "C"}, {3, 6, 6, 1});
    AGSSet groups;
    // With 2 lists and 3 dyes, each list gets all 9 ordered pairs, dye1 = j / 3 and dye2 = j % 3,
    // e.g. j = 5 is (1, 2). Each pair has 2 region lists.
    groups.rebuild(f.set, 2);
    ASSERT_EQ(groups.getListCount(), 2);
    for (int32_t p = 0; p < 2; ++p) {
        ASSERT_EQ(groups.getSetCount(p), 9);
        for (int32_t j = 0; j < 9; ++j) {
            EXPECT_EQ(groups.getSet(p, j).storedDye1(), j / 3);
            EXPECT_EQ(groups.getSet(p, j).storedDye2(), j % 3);
            EXPECT_EQ(groups.getSet(p, j).getListCount(), 2);
            EXPECT_EQ(groups.getSet(p, j).getGroupCount(1), 0);
        }
    }
    groups.getSet(1, 4).addGroup(1, region("kept", "k", 0, 1, 1, 1, 1, 1));
    // A second rebuild keeps existing sets with their regions, so set 4, the pair (1,1), still
    // holds one region.
    groups.rebuild(f.set, 2);
    EXPECT_EQ(groups.getSetCount(1), 9);
    EXPECT_EQ(groups.getSet(1, 4).getGroupCount(1), 1);
    EXPECT_TRUE(groups.selfTest());
}

TEST(AnalysisPrefs, RefreshFollowsTheDyes)
{
    RunFixture f({"A", "B", "C"}, {6});
    AnalysisPrefs prefs;
    prefs.setOwner(&f.set);
    prefs.init();
    ASSERT_EQ(prefs.getDyeNames(), (std::vector<std::string>{"A", "B", "C"}));
    prefs.getGroups().findGroupSet(0, 0, 1)->addGroup(0, region("ab", "k", 0, 1, 2, 3, 4, 5));
    prefs.getGroups().findGroupSet(0, 1, 2)->addGroup(0, region("bc", "k", 0, 1, 2, 3, 4, 5));

    // C goes; the plate's dyes now read B, A.
    PlateSet& plate = f.run.getConfig().plate();
    // Removing C and A and adding A back leaves the order B, A: old dye 1 becomes 0 and old dye 0
    // becomes 1.
    plate.removeDye("C");
    plate.removeDye("A");
    kvtest::addDyes(plate, {"A"});
    f.set.buildPlate(plate);
    prefs.refresh();
    EXPECT_EQ(prefs.getDyeNames(), (std::vector<std::string>{"B", "A"}));
    AGSSet& g = prefs.getGroups();
    ASSERT_EQ(g.getListCount(), 1);
    ASSERT_EQ(g.getSetCount(0), 3);  // (0,0), (0,1), (1,1)
    // The old (A,B) set is now found as (0,1) with its coordinates exchanged in storage, not just
    // flagged.
    AnalysisGroupSet* ba = g.findGroupSet(0, 0, 1);
    ASSERT_NE(ba, nullptr);
    ASSERT_EQ(ba->getGroupCount(0), 1);
    const AnalysisGroup& r = ba->getGroup(0, 0);
    EXPECT_EQ(r.getName(), "ab");
    // X is now B's value: the foci exchanged their coordinates.
    EXPECT_EQ(r.getFocus1X(), 2.0f);
    EXPECT_EQ(r.getFocus1Y(), 1.0f);
    EXPECT_EQ(r.getFocus2X(), 4.0f);
    // Scans every set and list; any set that still holds a region must be the B,A one.
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t l = 0; l < 2; ++l)
            if (g.getSet(0, j).getGroupCount(l)) {
                EXPECT_EQ(&g.getSet(0, j), ba);  // the region of B and C went with C
            }

    // A new dye gets empty sets with every dye, itself included.
    kvtest::addDyes(plate, {"D"});
    f.set.buildPlate(plate);
    prefs.refresh();
    // Three dyes give 3 + 2 + 1 = 6 pairs, each dye paired with itself and with the dyes after it.
    EXPECT_EQ(g.getSetCount(0), 6);
    ASSERT_NE(g.findGroupSet(0, 2, 2), nullptr);
    // New sets get two region lists, and the B,A region survives the refresh.
    EXPECT_EQ(g.findGroupSet(0, 0, 2)->getListCount(), 2);
    EXPECT_EQ(g.findGroupSet(0, 0, 1)->getGroupCount(0), 1);
}

TEST(AnalysisPrefs, ReadsBothStreamVersions)
{
    RunFixture f({"FAM"}, {6});
    AnalysisPrefs prefs;
    prefs.setOwner(&f.set);
    prefs.init();

    const std::vector<uint8_t> v2 = fixtureBytes("analysisprefs_v2.hex");
    ASSERT_EQ(v2.size(), 109u);
    size_t consumed = 5;
    // The groups are cleared first, so the counts below can only come from the stream.
    prefs.getGroups().clear();
    ASSERT_TRUE(prefs.read(v2.data(), v2.size(), consumed));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(prefs.getVersionRead(), 2u);
    EXPECT_EQ(prefs.getDyeNames(), std::vector<std::string>{"FAM"});
    ASSERT_EQ(prefs.getGroups().getListCount(), 1);
    ASSERT_EQ(prefs.getGroups().getSetCount(0), 1);
    EXPECT_EQ(prefs.getGroups().getSet(0, 0).getListCount(), 0);
    // write reproduces the version-2 fixture byte for byte.
    EXPECT_EQ(prefs.write(), v2);

    // Version 1 carries no names: those of init stay.
    AnalysisPrefs old;
    old.setOwner(&f.set);
    old.init();
    const std::vector<uint8_t> v1 = fixtureBytes("analysisprefs_v1.hex");
    ASSERT_TRUE(old.read(v1.data(), v1.size(), consumed));
    EXPECT_EQ(old.getVersionRead(), 1u);
    EXPECT_EQ(old.getDyeNames(), std::vector<std::string>{"FAM"});
    EXPECT_EQ(old.getGroups().getSet(0, 0).getListCount(), 0);
    // upgradeDyeNames moves a version-1 read up to version 2.
    old.upgradeDyeNames();
    EXPECT_EQ(old.getVersionRead(), 2u);
}

TEST(AnalysisPrefs, DamagedStreamsRebuildFromThePlate)
{
    RunFixture f({"A", "B"}, {6});
    std::vector<uint8_t> v3 = fixtureBytes("analysisprefs_v2.hex");
    // Byte 20 is again the version. A 3 is refused at offset 20, and prefs is rebuilt from the
    // owner's plate: names A and B, and one list of the four ordered pairs, each with two region
    // lists.
    v3[20] = 3;
    AnalysisPrefs prefs;
    prefs.setOwner(&f.set);
    size_t consumed = 0;
    EXPECT_FALSE(prefs.read(v3.data(), v3.size(), consumed));
    EXPECT_EQ(consumed, 20u);
    EXPECT_EQ(prefs.getOwner(), &f.set);
    EXPECT_EQ(prefs.getDyeNames(), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(prefs.getGroups().getListCount(), 1);
    EXPECT_EQ(prefs.getGroups().getSetCount(0), 4);
    EXPECT_EQ(prefs.getGroups().getSet(0, 3).getListCount(), 2);

    // A group-lists stream without its identifier: groups rebuilt, false,
    // but the names read stay.
    std::vector<uint8_t> badGroups = fixtureBytes("analysisprefs_v2.hex");
    badGroups[41] = 'X';  // "AGSSet_SerID" starts at 41
    AnalysisPrefs p2;
    p2.setOwner(&f.set);
    EXPECT_FALSE(p2.read(badGroups.data(), badGroups.size(), consumed));
    // The stream's names, FAM, were read before the groups failed, so they stay while the groups
    // are rebuilt from the A, B plate.
    EXPECT_EQ(p2.getDyeNames(), std::vector<std::string>{"FAM"});
    EXPECT_EQ(p2.getGroups().getSetCount(0), 4);

    // Cut anywhere: never reads past the end.
    const std::vector<uint8_t> v2 = fixtureBytes("analysisprefs_v2.hex");
    // Every shorter length is tried. Whatever read returns, exactly one group list must remain,
    // either from the stream or from a rebuild.
    for (size_t n = 0; n < v2.size(); ++n) {
        AnalysisPrefs p;
        p.setOwner(&f.set);
        p.read(v2.data(), n, consumed);
        EXPECT_EQ(p.getGroups().getListCount(), 1) << n;
    }
}

}  // namespace
