/*
 * Tests the slot table module: how FTaddRecent reorders and trims recent-file lists kept in an
 * OptionMap, which source kind a path's extension gives, the file type table rows and prompt
 * names, the state of a new SlotTable and how DocRecord::setPath sets readOnly. Two helpers turn a
 * list of pairs into an OptionMap and an OptionMap back into a sorted std::map, so whole lists
 * compare in one check. Each test walks a table of cases and names the case in its failure
 * message.
 */
#include "gui/app/SlotTable.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Entries are set in the order given, so each case can write its list exactly as it reads.
OptionMap recentOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    OptionMap map;
    for (const auto& [k, v] : entries) map.setValue(k, v);
    return map;
}

// Copying into a std::map sorts by key, so the comparison does not depend on the order OptionMap
// keeps its entries in.
std::map<std::string, std::string> entriesOf(const OptionMap& map) {
    return {map.entries().begin(), map.entries().end()};
}

}  // namespace

// Each row: the list before, the path added, the list after (keys data0..4).
TEST(FTaddRecentTest, MovesAndDropsAsTheListSays) {
    // One row per case: a label, the keys and paths before, the path added and every entry
    // expected afterwards.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> before;
        std::string path;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"empty list", {}, "/a.tad", {{"data0", "/a.tad"}}},
        {"already first: nothing changes",
         {{"data0", "/a"}, {"data1", "/b"}},
         "/a",
         {{"data0", "/a"}, {"data1", "/b"}}},
        {"at index 2: to 0, the former 0 and 1 to 1 and 2, 3 and 4 stay",
         {{"data0", "/a"}, {"data1", "/b"}, {"data2", "/c"}, {"data3", "/d"}, {"data4", "/e"}},
         "/c",
         {{"data0", "/c"}, {"data1", "/a"}, {"data2", "/b"}, {"data3", "/d"}, {"data4", "/e"}}},
        {"a sixth distinct file drops the oldest",
         {{"data0", "/a"}, {"data1", "/b"}, {"data2", "/c"}, {"data3", "/d"}, {"data4", "/e"}},
         "/f",
         {{"data0", "/f"}, {"data1", "/a"}, {"data2", "/b"}, {"data3", "/c"}, {"data4", "/d"}}},
        // Entry 4 is never read, so adding it again puts a second copy at 0.
        {"equal to entry 4 only: pushed like a new one",
         {{"data0", "/a"}, {"data1", "/b"}, {"data2", "/c"}, {"data3", "/d"}, {"data4", "/e"}},
         "/e",
         {{"data0", "/e"}, {"data1", "/a"}, {"data2", "/b"}, {"data3", "/c"}, {"data4", "/d"}}},
        {"comparison keeps letter case",
         {{"data0", "/A.tad"}},
         "/a.tad",
         {{"data0", "/a.tad"}, {"data1", "/A.tad"}}},
        {"a gap ends the reading: entries after it stay",
         {{"data0", "/a"}, {"data2", "/c"}},
         "/n",
         {{"data0", "/n"}, {"data1", "/a"}, {"data2", "/c"}}},
    };
    // Each case starts from a fresh map, and FTaddRecent is expected to return true on every row,
    // even when the list does not change.
    for (const Case& c : cases) {
        OptionMap map = recentOf(c.before);
        EXPECT_TRUE(FTaddRecent(map, RecentData, c.path)) << c.what;
        EXPECT_EQ(entriesOf(map), c.after) << c.what;
    }
}

// A master path is added under keys mast0, mast1 and so on, and leaves the data0 entry as it was.
TEST(FTaddRecentTest, MasterListUsesItsOwnKeys) {
    OptionMap map = recentOf({{"data0", "/d.tad"}, {"mast0", "/m1.mast"}});
    FTaddRecent(map, RecentMaster, "/m2.mast");
    EXPECT_EQ(entriesOf(map), (std::map<std::string, std::string>{
                                  {"data0", "/d.tad"}, {"mast0", "/m2.mast"}, {"mast1", "/m1.mast"}}));
}

// .tad and .tad2 give 4, .mast 3, .plate 1 and .prot 2; other letter case, other extensions, a dot
// only in a folder name and an empty path give 0, while a backslash path with .tad still gives 4.
TEST(SlotTableTest, SourceKindFromTheExtensionCaseSensitively) {
    const std::pair<const char*, int32_t> cases[] = {
        {"/x/run.tad", 4},   {"/x/run.tad2", 4},  {"/x/a.mast", 3},   {"/x/p.plate", 1},
        {"/x/p.prot", 2},    {"/x/run.TAD", 0},   {"/x/run.Tad2", 0}, {"/x/notes.txt", 0},
        {"/x.tad/noext", 0}, {"C:\\d\\r.tad", 4}, {"", 0},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(sourceKindOfPath(path), kind) << path;
}

TEST(SlotTableTest, FileTypeRowsAndPromptNames) {
    EXPECT_STREQ(FileTypeTable[0].filter, "All Files (*.*)|*.*|");
    EXPECT_STREQ(FileTypeTable[DocData].filter, "Data Files (*.tad; *.tad2)|*.tad;*.tad2|");
    EXPECT_STREQ(FileTypeTable[5].extension, ".tad2");
    EXPECT_STREQ(FileTypeTable[5].name, "Data(LM2)");
    EXPECT_STREQ(FileTypeTable[DocMaster].folder, "Masters");
    EXPECT_STREQ(FileTypeTable[DocPlate].extension, ".plate");
    EXPECT_STREQ(docPromptName(DocMaster), "Master File");
    EXPECT_STREQ(docPromptName(DocData), "Data File");
    // Rows 4, 5 and 0 and the closing "|" make the open-data-file filter.
    std::string filter = std::string(FileTypeTable[4].filter) + FileTypeTable[5].filter + FileTypeTable[0].filter + "|";
    EXPECT_EQ(filter,
              "Data Files (*.tad; *.tad2)|*.tad;*.tad2|Data Files (*.tad2)|*.tad2|All Files (*.*)|*.*||");
}

// A new table has no current view; its slot links to itself, each document record carries its own
// kind, and record() gives null for numbers such as 0 and 5.
TEST(SlotTableTest, ConstructionGivesKindsStateAndLink) {
    SlotTable table;
    InstrumentSlot& slot = table.slot();
    EXPECT_EQ(table.currentViewKind, ViewNone);
    EXPECT_EQ(slot.state, 0);
    EXPECT_EQ(slot.self, &slot);
    EXPECT_EQ(slot.dataRecord.kind, DocData);
    EXPECT_EQ(slot.masterRecord.kind, DocMaster);
    EXPECT_EQ(slot.record(DocPlate), &slot.plateRecord);
    EXPECT_EQ(slot.record(0), nullptr);
    EXPECT_EQ(slot.record(5), nullptr);
    EXPECT_EQ(slot.rip.path(), "./RIP");
    EXPECT_EQ(slot.rip.serverName(), "benchrun");
    EXPECT_FALSE(slot.rip.isLocked());
    EXPECT_EQ(table.recentFiles.separator(), ';');
    EXPECT_TRUE(table.preferences.empty());
}

class DocRecordTest : public kvtest::TempDirTest {};

// Covers a writable file, a read-only file, a missing file, an empty path and a folder, checking
// both readOnly and the path kept.
TEST_F(DocRecordTest, ReadOnlyFollowsTheFile) {
    kvtest::writeFile(file("w.tad"), "x");
    kvtest::writeFile(file("r.tad"), "x");
    // Mode 0444 makes r.tad read-only except to root, who can still write it, which is why its
    // expected flag is geteuid() != 0.
    chmod(file("r.tad").c_str(), 0444);
    DocRecord r(DocData);
    const std::pair<std::string, bool> cases[] = {
        {file("w.tad"), false}, {file("r.tad"), geteuid() != 0}, {file("none.tad"), true}, {"", true}, {dir(), true}};
    for (const auto& [path, readOnly] : cases) {
        r.setPath(path);
        EXPECT_EQ(r.readOnly, readOnly) << path;
        EXPECT_EQ(r.path, path);
    }
}
