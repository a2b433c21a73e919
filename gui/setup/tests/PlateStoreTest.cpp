// The default dye and plate lists of the application folder, and the plate
// store that writes the editor's records into a PlateSet.
#include "core/PlateSet.h"
#include "gui/setup/CFrmPlateCore.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The application folder moved into the test's temporary folder.
class PlateDefaultLists : public kvtest::TempDirTest {
protected:
    // Each test runs with KV_APP_DIR pointing at its own temporary folder. Any earlier value is
    // kept and put back in TearDown.
    void SetUp() override
    {
        kvtest::TempDirTest::SetUp();
        // The comma expression keeps the old value and notes that one existed, so an empty but set
        // variable is restored rather than unset.
        if (const char* v = std::getenv("KV_APP_DIR"))
            saved_ = v, hadValue_ = true;
        // The last argument 1 makes setenv overwrite a value that is already there.
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override
    {
        // Restores the earlier value, or removes the variable when it was not set before the test.
        if (hadValue_)
            setenv("KV_APP_DIR", saved_.c_str(), 1);
        else
            unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

// Each '1' becomes true and any other character false, so the mask is as long as the string. For
// example, "110000" selects wells 0 and 1 of six.
std::vector<bool> plateStoreMaskOf(const char* bits)
{
    std::vector<bool> m;
    for (const char* p = bits; *p; ++p)
        m.push_back(*p == '1');
    return m;
}

}  // namespace

TEST_F(PlateDefaultLists, WrittenBytes)
{
    // Each name is written as it stands, blanks included, followed by CR LF.
    ASSERT_TRUE(CFrmPlateCore::WriteDefaultDyes({"FAM", " HEX ", "SYBR Green"}));
    EXPECT_EQ(kvtest::readFile(file("defaultdyes.txt")), "FAM\r\n HEX \r\nSYBR Green\r\n");
    ASSERT_TRUE(CFrmPlateCore::WriteDefaultPlates({"white96"}));
    EXPECT_EQ(kvtest::readFile(file("defaultplates.txt")), "white96\r\n");

    // An empty list leaves an empty file, replacing the old one.
    ASSERT_TRUE(CFrmPlateCore::WriteDefaultDyes({}));
    // stat separates an empty file from a missing one: the call must succeed and report a size of
    // 0.
    struct stat st {};
    ASSERT_EQ(stat(file("defaultdyes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(PlateDefaultLists, ReadNames)
{
    // Each case writes the given bytes and lists the names expected back. Only an exact repeat is
    // dropped, so " FAM " and "FAM" both stay.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"CR LF lines", "FAM\r\nHEX\r\n", {"FAM", "HEX"}},
        {"a name twice reads once", "FAM\r\nHEX\r\nFAM\r\n", {"FAM", "HEX"}},
        {"blanks around a name stay", " FAM \r\nFAM\r\n", {" FAM ", "FAM"}},
        {"line feeds alone", "FAM\nHEX\n", {"FAM", "HEX"}},
        {"a last line without its end", "FAM\r\nHEX", {"FAM", "HEX"}},
        {"an empty line is an empty name", "FAM\r\n\r\nHEX\r\n", {"FAM", "", "HEX"}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases) {
        kvtest::writeFile(file("defaultplates.txt"), c.bytes);
        // Starting from a non-empty list shows that reading replaces the contents rather than
        // appending.
        std::vector<std::string> names = {"left over"};
        CFrmPlateCore::ReadDefaultPlates(names);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST_F(PlateDefaultLists, WriteThenRead)
{
    // Leading and trailing blanks must survive a write followed by a read unchanged.
    const std::vector<std::string> names = {"  ROX", "Cy5  ", "FAM"};
    ASSERT_TRUE(CFrmPlateCore::WriteDefaultDyes(names));
    std::vector<std::string> back;
    CFrmPlateCore::ReadDefaultDyes(back);
    EXPECT_EQ(back, names);
}

TEST_F(PlateDefaultLists, MissingOrUnreadableFiles)
{
    std::vector<std::string> names = {"left over"};
    // No file at all gives an empty list, and the stale entry is cleared.
    CFrmPlateCore::ReadDefaultDyes(names);
    EXPECT_TRUE(names.empty());

    // A folder in the file's place reads as no names and cannot be written.
    ASSERT_EQ(mkdir(file("defaultdyes.txt").c_str(), 0700), 0);
    names = {"left over"};
    CFrmPlateCore::ReadDefaultDyes(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(CFrmPlateCore::WriteDefaultDyes({"FAM"}));
}

namespace {

// A 2 x 3 plate: FAM and HEX in use, ROX only as an Empty entry with a
// description, CY5 as one without, three sets and two groups.
void fillEditor(CFrmPlateCore& frm)
{
    // A 2 x 3 plate numbered row by row, so well 3 is B1 and well 4 is B2, as the stored text
    // shows.
    frm.m_rows = 2;
    frm.m_columns = 3;
    frm.m_wellCount = 6;
    frm.m_plateTypeName = "white96";
    frm.m_standardUnits = "copies";
    // One list of entries per well. The stored text shows that the first field 0 stores as Empty,
    // 1 as Blank, 2 as Sample and 3 as Standard.
    frm.m_workingWells = {
        {{2, "FAM", 0.0, true, "s1"}, {0, "HEX", 0.0, true, "kept"}},
        {{3, "FAM", 1000.0, true, "std"}},
        {{0, "ROX", 5.0, true, "empty"}},
        {{1, "HEX", 0.0, true, ""}},
        {{3, "FAM", 1e-3, true, "low"}},
        {{0, "CY5", 0.0, true, ""}},
    };
    // One set of each of the three types. Only Cal names an internal control; the others use
    // kNoneLabel.
    frm.m_wellSets = {
        {"Reps", "r", SetReplicate, plateStoreMaskOf("110000"), kNoneLabel},
        {"Cal", "", SetCalibrator, plateStoreMaskOf("000110"), "FAM"},
        {"Loose", "u", SetUnknown, plateStoreMaskOf("000001"), kNoneLabel},
    };
    // The groups are written after the sets, as AS blocks.
    frm.m_wellGroups.groups = {{"Default", plateStoreMaskOf("111111")}, {"Left", plateStoreMaskOf("100100")}};
}

}  // namespace

TEST(PlateStore, StoredPlateAsPlateText)
{
    CFrmPlateCore frm;
    fillEditor(frm);
    // Whatever the plate held before goes.
    PlateSet plate;
    // Size, dye, set and name are given to the plate beforehand, and none of them may appear in
    // the stored text.
    plate.setSize(1, 1);
    plate.addDye("OLD");
    plate.getWellSet("Old set", 3);
    plate.setPlateName("old");

    frm.StorePlate(plate);
    // Dyes appear in order of first use across the wells: FAM, HEX, then ROX. CY5 is left out.
    // Sets are stored as WS blocks, in which only Cal gets an internal_control line, and groups as
    // AS blocks with type 1.
    EXPECT_EQ(plate.toText(), "KVX Plate File v2d\n"
                              "start_block,Variables\n"
                              "Rows,2\n"
                              "Columns,3\n"
                              "Dyes,3\n"
                              "StandardUnits,copies\n"
                              "PlateName,white96\n"
                              "end_block\n"
                              "\n"
                              "start_block,Dye_0\n"
                              "DyeName,FAM\n"
                              "A1,Sample,s1\n"
                              "A2,Standard,std,1000\n"
                              "B2,Standard,low,0.001\n"
                              "end_block\n"
                              "\n"
                              "start_block,Dye_1\n"
                              "DyeName,HEX\n"
                              "B1,Blank,\n"
                              "end_block\n"
                              "\n"
                              // Empty in every well: the text form has no row for it.
                              "start_block,Dye_2\n"
                              "DyeName,ROX\n"
                              "end_block\n"
                              "start_block,WS000\n"
                              "WELLSET1.0\n"
                              "name,Reps\n"
                              "description,r\n"
                              "type,3\n"
                              "rows,2\n"
                              "columns,3\n"
                              "mask,110000\n"
                              "end_block\n"
                              "start_block,WS001\n"
                              "WELLSET1.0\n"
                              "name,Cal\n"
                              "description,\n"
                              "type,2\n"
                              "rows,2\n"
                              "columns,3\n"
                              "internal_control,FAM\n"
                              "mask,000110\n"
                              "end_block\n"
                              "start_block,WS002\n"
                              "WELLSET1.0\n"
                              "name,Loose\n"
                              "description,u\n"
                              "type,0\n"
                              "rows,2\n"
                              "columns,3\n"
                              "mask,000001\n"
                              "end_block\n"
                              "start_block,AS000\n"
                              "WELLSET1.0\n"
                              "name,Default\n"
                              "description,\n"
                              "type,1\n"
                              "rows,2\n"
                              "columns,3\n"
                              "mask,111111\n"
                              "end_block\n"
                              "start_block,AS001\n"
                              "WELLSET1.0\n"
                              "name,Left\n"
                              "description,\n"
                              "type,1\n"
                              "rows,2\n"
                              "columns,3\n"
                              "mask,100100\n"
                              "end_block");
}

TEST(PlateStore, EdgeCases)
{
    CFrmPlateCore frm;
    fillEditor(frm);
    PlateSet plate;
    frm.StorePlate(plate);

    const DyeWellTable* fam = plate.findTable("FAM");
    const DyeWellTable* hex = plate.findTable("HEX");
    ASSERT_NE(fam, nullptr);
    ASSERT_NE(hex, nullptr);
    // A well whose only entry has kind 0 stays empty, with its description;
    // a dye used only with kind 0 is added for a description (its amount is
    // not stored), not without one.
    const DyeWellTable* rox = plate.findTable("ROX");
    ASSERT_NE(rox, nullptr);
    // ROX's only entry is Empty but has a description, so its table exists and keeps the label,
    // while the amount 5.0 is stored as 0.
    EXPECT_EQ(rox->at(2).contents, DyeWell::Empty);
    EXPECT_EQ(rox->at(2).label, "empty");
    EXPECT_EQ(rox->at(2).quantity, 0.0f);
    EXPECT_EQ(plate.findTable("CY5"), nullptr);
    // Wells whose entries use other dyes stay Empty in a dye's table. HEX in well 0 keeps the
    // "kept" description of its Empty entry.
    EXPECT_EQ(fam->at(2).contents, DyeWell::Empty);
    EXPECT_EQ(hex->at(0).contents, DyeWell::Empty);
    EXPECT_EQ(hex->at(0).label, "kept");
    // 1e-3 comes back as the nearest single-precision value.
    EXPECT_EQ(fam->at(4).quantity, 1e-3f);
    EXPECT_EQ(fam->at(1).quantity, 1000.0f);

    const struct {
        const char* name;
        int32_t type;
        const char* control;
    } sets[] = {{"Reps", 3, ""}, {"Cal", 2, "FAM"}, {"Loose", 0, ""}};
    for (const auto& s : sets) {
        const WellSet* set = plate.findWellSet(s.name);
        ASSERT_NE(set, nullptr) << s.name;
        EXPECT_EQ(set->getType(), s.type) << s.name;
        EXPECT_EQ(set->getInternalControl(), s.control) << s.name;
    }

    // A record whose mask is shorter than the plate leaves the rest out.
    frm.m_wellSets = {{"Short", "", SetReplicate, plateStoreMaskOf("11"), kNoneLabel}};
    frm.StorePlate(plate);
    ASSERT_NE(plate.findWellSet("Short"), nullptr);
    EXPECT_EQ(plate.findWellSet("Short")->getSelectedWells(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(plate.findWellSet("Reps"), nullptr);
}
