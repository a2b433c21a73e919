/*
 * Checks the path helpers against fixed inputs: splitting a path into its folder, base name and
 * extension, then listing and grouping the calibration files of a dye folder built in a temporary
 * directory.
 */
#include "gui/documents/DocumentPaths.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

// The folder keeps its trailing separator, and either '\\' or '/' ends it; the extension follows
// the last dot of the last part with its case kept, so "run.1.tad" gives base "run.1".
TEST(DocumentPaths, FolderBaseNameAndExtension) {
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
        const char* ext;
    } cases[] = {
        {"C:\\Users\\Alice\\Plates\\a.plate", "C:\\Users\\Alice\\Plates\\", "a", "plate"},
        {"/u/Alice/Data/run.1.tad", "/u/Alice/Data/", "run.1", "tad"},
        {"/u/Ali.ce/Data/run", "/u/Ali.ce/Data/", "run", ""},  // a dot in a folder is no extension
        {"C:\\mixed/run.TAD", "C:\\mixed/", "run", "TAD"},
        {"run.tad", "", "run", "tad"},
        {"/u/Data/", "/u/Data/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FTgetDir(c.path), c.dir);
        EXPECT_EQ(FTgetBaseName(c.path), c.base);
        EXPECT_EQ(FTgetExt(c.path), c.ext);
    }
}

// A dye folder: calibration files "<dye>_<plate type>"; names with a dot,
// without '_' or with an empty part, and folders, are no calibrations.
TEST(DocumentPaths, CalibrationFilesGroupedByPlateType) {
    kvtest::TempDir dyes;
    for (const char* name : {"SYBR_96well", "SYBR_96.bak", "readme", "FAM_96well", "ROX_384well", "_96well",
                             "JOE_", "A_b_c"})
        kvtest::writeFile(dyes.file(name), "");
    std::filesystem::create_directory(dyes.file("HEX_96well"));
    // The listing holds plain files only, so the folder HEX_96well is left out, and sorts them by
    // byte, which puts upper-case names before '_' and lower-case ones.
    EXPECT_EQ(FTlistFiles(dyes.path()), (std::vector<std::string>{"A_b_c", "FAM_96well", "JOE_", "ROX_384well",
                                                                   "SYBR_96.bak", "SYBR_96well", "_96well", "readme"}));
    // A name splits at its first '_', so "A_b_c" files dye "A" under plate type "b_c"; the dyes of
    // one type come in name order.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"384well", {"ROX"}},
        {"96well", {"FAM", "SYBR"}},
        {"b_c", {"A"}},
    };
    EXPECT_EQ(FTgroupPairs(dyes.path() + "/"), expected);
    // A missing folder gives an empty map, not a failure.
    EXPECT_TRUE(FTgroupPairs(dyes.file("absent")).empty());
}
