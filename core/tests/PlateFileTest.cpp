/*
 * Tests PlateSet's text and file format. A small plate built in code must write exactly a known
 * text, read back equal, and pass through disk, where every line ends in CR LF. Further tests
 * cover richer plates with quoted labels, "%.6g" quantities and analysis sets, and a plate with no
 * dyes. A table of odd or broken inputs pins down what fromText returns, 0 to accept and 1 to
 * reject, and which of FAM's first four wells come out filled.
 */
#include "core/PlateSet.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The small example plate: 2 x 3, one dye, one well set.
const char* const kSmallPlateText = "KVX Plate File v2d\n"
                                    "start_block,Variables\n"
                                    "Rows,2\n"
                                    "Columns,3\n"
                                    "Dyes,1\n"
                                    "StandardUnits,copies\n"
                                    "PlateName,Test\n"
                                    "end_block\n"
                                    "\n"
                                    "start_block,Dye_0\n"
                                    "DyeName,FAM\n"
                                    "A1,Sample,s1\n"
                                    "A2,Standard,std,1000\n"
                                    "B3,Blank,\n"
                                    "end_block\n"
                                    "start_block,WS000\n"
                                    "WELLSET1.0\n"
                                    "name,Set 1\n"
                                    "description,\n"
                                    "type,0\n"
                                    "rows,2\n"
                                    "columns,3\n"
                                    "mask,110000\n"
                                    "end_block";

// The same plate as a file on disk: every line break CR LF.
const char* const kSmallPlateFile = "KVX Plate File v2d\r\n"
                                    "start_block,Variables\r\n"
                                    "Rows,2\r\n"
                                    "Columns,3\r\n"
                                    "Dyes,1\r\n"
                                    "StandardUnits,copies\r\n"
                                    "PlateName,Test\r\n"
                                    "end_block\r\n"
                                    "\r\n"
                                    "start_block,Dye_0\r\n"
                                    "DyeName,FAM\r\n"
                                    "A1,Sample,s1\r\n"
                                    "A2,Standard,std,1000\r\n"
                                    "B3,Blank,\r\n"
                                    "end_block\r\n"
                                    "start_block,WS000\r\n"
                                    "WELLSET1.0\r\n"
                                    "name,Set 1\r\n"
                                    "description,\r\n"
                                    "type,0\r\n"
                                    "rows,2\r\n"
                                    "columns,3\r\n"
                                    "mask,110000\r\n"
                                    "end_block";

// Builds in code the same plate that kSmallPlateText describes. Wells are numbered row by row from
// 0, so on 2 x 3, index 0 is A1, 1 is A2 and 5 is B3 (row 1 * 3 + column 2).
PlateSet smallPlate()
{
    PlateSet p;
    p.setSize(2, 3);
    p.setStandardUnits("copies");
    p.setPlateName("Test");
    DyeWellTable* fam = p.addDye("FAM");
    fam->at(0).contents = DyeWell::Sample;
    fam->at(0).label = "s1";
    fam->at(1).contents = DyeWell::Standard;
    fam->at(1).label = "std";
    fam->at(1).quantity = 1000.0f;
    fam->at(5).contents = DyeWell::Blank;
    // Going by the expected "mask,110000", a new set starts with every well selected. Clearing
    // wells 2 to 5 leaves only A1 and A2.
    WellSet* ws = p.getWellSet("Set 1", 0);
    for (int w = 2; w < 6; ++w)
        ws->setMask(w, 0);
    return p;
}

}  // namespace

TEST(PlateFile, SmallExampleText)
{
    const PlateSet p = smallPlate();
    EXPECT_EQ(p.toText(), kSmallPlateText);

    PlateSet back;
    ASSERT_EQ(back.fromText(kSmallPlateText), 0);
    // Plate names are left out of == (see the model tests), so the name is checked on its own
    // below.
    EXPECT_TRUE(back == p);
    EXPECT_EQ(back.getPlateName(), "Test");
    EXPECT_EQ(back.getStandardUnits(), "copies");
    EXPECT_EQ(back.getRows(), 2);
    EXPECT_EQ(back.getColumns(), 3);
    EXPECT_FLOAT_EQ(back.findTable("FAM")->at(1).quantity, 1000.0f);
    EXPECT_FALSE(back.hasVolume());
}

TEST(PlateFile, RoundTripsOfRicherPlates)
{
    PlateSet p;
    p.setSize(8, 12);
    // The leading space, comma and quotes in the name and label test the quoting of text fields on
    // write and read.
    p.setPlateName(" lead, \"q\"");
    p.addDye("FAM");
    p.addDye("VIC");
    // A dye with no wells set is still written, and the read keeps the order in which dyes were
    // added.
    p.addDye("No use");
    DyeWellTable* fam = p.findTable("FAM");
    fam->at(0) = DyeWell();
    fam->at(0).contents = DyeWell::Standard;
    fam->at(0).quantity = 12345678.0f;
    fam->at(0).label = " a, b";
    // Well 95 on 8 x 12 is H12 (row 7 * 12 + column 11), the line the search below expects.
    fam->at(95).contents = DyeWell::PassiveRef;
    p.findTable("VIC")->at(50).contents = DyeWell::Blank;
    WellSet* ic = p.getWellSet("ic", 2);
    ic->setInternalControl("VIC");
    ic->setMask(3, 0);
    // Analysis sets go to blocks numbered from 000, so the second, "second", is AS001.
    p.getAnalysisSet("All wells");
    p.getAnalysisSet("second")->setMask(0, 0);

    const std::string text = p.toText();
    // The quantity is written "%.6g"; the label is quoted.
    EXPECT_NE(text.find("A1,Standard,\" a, b\",1.23457e+07\n"), std::string::npos);
    EXPECT_NE(text.find("H12,PassiveRef,\n"), std::string::npos);
    EXPECT_NE(text.find("start_block,AS001\n"), std::string::npos);
    PlateSet back;
    ASSERT_EQ(back.fromText(text.c_str()), 0);
    // The quantity read back is the written one, not the exact float.
    fam->at(0).quantity = 12345700.0f;
    EXPECT_TRUE(back == p);
    EXPECT_EQ(back.getPlateName(), p.getPlateName());
    EXPECT_EQ(back.findTable("FAM")->at(0).label, " a, b");
    EXPECT_EQ(back.getDyeWellNames(), (std::vector<std::string>{"FAM", "VIC", "No use"}));
    EXPECT_EQ(back.getAnalysisSetNames(), (std::vector<std::string>{"All wells", "second"}));
}

TEST(PlateFile, PlateWithoutDyes)
{
    PlateSet p;
    p.setSize(1, 2);
    EXPECT_EQ(p.toText(), "KVX Plate File v2d\n"
                          "start_block,Variables\n"
                          "Rows,1\n"
                          "Columns,2\n"
                          "Dyes,0\n"
                          "StandardUnits,\n"
                          "PlateName,\n"
                          "end_block");
    PlateSet back;
    // The read removes the "old" dye, since it starts from an empty plate. Only the dyes in the
    // text remain.
    back.addDye("old");
    ASSERT_EQ(back.fromText(p.toText().c_str()), 0);
    EXPECT_EQ(back.getDyeCount(), 0);
    // The well count follows the Rows and Columns read: 1 x 2 gives 2 wells.
    EXPECT_EQ(back.getWellCount(), 2);
}

TEST(PlateFile, ReadingTheCurrentFormat)
{
    // Declares an 8 x 12 plate with one dye. Most cases append a Dye_0 block after it.
    const std::string head = "KVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,1\nend_block\n";
    // The rejected cases are: a dye block whose line is not DyeName, Rows 0, no Columns, an empty
    // or negative Dyes, no Variables block, 1000 x 1000, a leading space or byte-order mark, and
    // empty text. Trailing junk after the header word or after a number ("v2dx", "8x") is
    // accepted. In the first case, H13 lies outside 8 x 12 and is skipped, and the later A2 line
    // wins, giving "SD--".
    struct Case {
        std::string text;
        int result;
        // S is sample, D standard, B blank, and - any other kind, including Empty and the unknown
        // "whatever".
        const char* kinds;  // FAM's first four wells, or "" when no dye
    } cases[] = {
        {head + "start_block,Dye_0\nDyeName,FAM\nA1,Sample,x\nH13,Blank,y\nA2,Blank\nA2,Standard,q,5\nend_block", 0,
         "SD--"},
        {head + "start_block,Dye_0\nDyeName,FAM\nA1,Empty,label\nA3,whatever,z\nend_block", 0, "----"},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,2\nend_block\n"
         "start_block,Dye_0\nend_block\nstart_block,Dye_1\nDyeName,FAM\nA4,Blank\nend_block",
         0, "---B"},
        {head + "start_block,Dye_0\nNotName,FAM\nend_block", 1, ""},
        {head, 0, ""},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,0\nColumns,12\nDyes,0\nend_block", 1, ""},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,8\nDyes,0\nend_block", 1, ""},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,\nend_block", 1, ""},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,-1\nend_block", 1, ""},
        {"KVX Plate File v2d\nRows,8\nColumns,12\nDyes,0", 1, ""},
        {"KVX Plate File v2d\nstart_block,Variables\nRows,1000\nColumns,1000\nDyes,0\nend_block", 1, ""},
        {"KVX Plate File v2dx\nstart_block,Variables\nRows,8x\nColumns,12\nDyes,0\nend_block", 0, ""},
        {" KVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,0\nend_block", 1, ""},
        {"\xEF\xBB\xBFKVX Plate File v2d\nstart_block,Variables\nRows,8\nColumns,12\nDyes,0\nend_block", 1, ""},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        PlateSet p;
        EXPECT_EQ(p.fromText(c.text.c_str()), c.result) << c.text;
        std::string kinds;
        // When the read fails or there is no FAM table, kinds stays empty. That is why rejected
        // cases expect "".
        if (const DyeWellTable* t = p.findTable("FAM")) {
            for (int w = 0; w < 4; ++w) {
                const auto k = t->at(w).contents;
                kinds += k == DyeWell::Sample ? 'S' : k == DyeWell::Standard ? 'D' : k == DyeWell::Blank ? 'B' : '-';
            }
        }
        EXPECT_EQ(kinds, c.kinds) << c.text;
    }

    // "Empty" with a label: the kind goes to 0, the label stays.
    PlateSet p;
    ASSERT_EQ(p.fromText((head + "start_block,Dye_0\nDyeName,FAM\nA1,Sample,keep\nA1,Empty,new\nend_block").c_str()), 0);
    EXPECT_EQ(p.findTable("FAM")->at(0).contents, DyeWell::Empty);
    EXPECT_EQ(p.findTable("FAM")->at(0).label, "keep");

    // A repeated dye name: the first block holds.
    ASSERT_EQ(p.fromText((head.substr(0, head.size() - 17) +
                          "Dyes,2\nend_block\nstart_block,Dye_0\nDyeName,FAM\nA1,Sample\nend_block\n"
                          "start_block,Dye_1\nDyeName,FAM\nA1,Blank\nend_block")
                             .c_str()),
              0);
    // The text above drops the last 17 characters of head, "Dyes,1\n" (7) and "end_block\n" (10),
    // so it can declare two dyes. Both are named FAM, so only one table results.
    EXPECT_EQ(p.getDyeCount(), 1);
    EXPECT_EQ(p.findTable("FAM")->at(0).contents, DyeWell::Sample);

    // Every read empties the plate first.
    PlateSet q = p;
    // The copy gets a well set of its own, so the checks below show that even a rejected read
    // clears the well sets.
    q.getWellSet("w", 0);
    EXPECT_EQ(q.fromText("nothing"), 1);
    EXPECT_EQ(q.fromText((head + "start_block,Dye_0\nNotName\nend_block").c_str()), 1);
    EXPECT_EQ(q.getDyeCount(), 0);
    EXPECT_TRUE(q.getWellSetNames().empty());
}

// The fixture gives each test a temporary folder, reached through file().
class PlateFileOnDisk : public kvtest::TempDirTest {};

TEST_F(PlateFileOnDisk, LinesEndInCrLf)
{
    PlateSet p = smallPlate();
    const std::string path = file("small.plate");
    ASSERT_EQ(p.saveFile(path.c_str()), 0);
    // On disk every line ends in CR LF, while toText uses LF alone. The read below gives back the
    // LF text.
    EXPECT_EQ(kvtest::readFile(path), kSmallPlateFile);
    PlateSet back;
    ASSERT_EQ(back.loadFile(path.c_str()), 0);
    EXPECT_TRUE(back == p);
    EXPECT_EQ(back.toText(), kSmallPlateText);

    // A label holding a line break survives the disk's line form.
    p.findTable("FAM")->at(0).label = "two\nlines";
    ASSERT_EQ(p.saveFile(path.c_str()), 0);
    ASSERT_EQ(back.loadFile(path.c_str()), 0);
    EXPECT_EQ(back.findTable("FAM")->at(0).label, "two\nlines");

    // A missing file and a path in a folder that does not exist both report 1.
    EXPECT_EQ(back.loadFile(file("missing.plate").c_str()), 1);
    EXPECT_EQ(p.saveFile(file("no/folder/x.plate").c_str()), 1);

    // A file of LF lines reads as well.
    kvtest::writeFile(file("lf.plate"), kSmallPlateText);
    ASSERT_EQ(back.loadFile(file("lf.plate").c_str()), 0);
    // The test compares against a fresh smallPlate because p's A1 label was changed above.
    EXPECT_TRUE(back == smallPlate());
}
