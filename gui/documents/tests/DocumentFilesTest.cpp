#include "gui/documents/DocumentFiles.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RunData.h"
#include "ui/testing/Offscreen.h"

#include "gui/documents/tests/Questions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::map<std::string, std::string> entriesOf(const OptionMap& m) { return {m.entries().begin(), m.entries().end()}; }

class DocumentFilesTest : public kvui::testing::OffscreenTest {
protected:
    std::vector<kvui::Question> messages() const {
        return kvdoctest::questionsOf(*fake.ui, kvui::QuestionKind::Message);
    }
};

}  // namespace

TEST_F(DocumentFilesTest, UnitOptionsWithDefaultsAndTheUnitsOverlay) {
    std::filesystem::create_directories(file("fam/U1"));
    std::filesystem::create_directories(file("fam/U2"));
    kvtest::writeFile(file("fam/opts"), "NickName:family\r\ninst.ncolors:4\r\n");
    kvtest::writeFile(file("fam/U1/opts"), "NickName:unit 1\r\nMachType:Lumetra2.0\r\n");
    std::filesystem::create_directories(file("old/U3"));
    kvtest::writeFile(file("old/opts"), "MachType:Lumetra2.0\r\n");
    kvtest::writeFile(file("old/U3/opts"), "NickName:unit 3\r\n");
    struct Case {
        const char* optionFile;
        const char* unit;
        bool loaded;
        std::map<std::string, std::string> entries;
    } cases[] = {
        // No "MachType" in the family's file: a Lumetra2 with 4 colours (its
        // own) on an 8 x 12 plate; the unit's values replace the family's,
        // as they are (the "Lumetra2.0" reading is the family file's, before
        // the unit's is loaded).
        {"fam/opts", "U1", true,
         {{"MachType", "Lumetra2.0"}, {"NickName", "unit 1"}, {"inst.ncolors", "4"}, {"inst.ncolumns", "12"},
          {"inst.nrows", "8"}}},
        // The family's "Lumetra2.0" reads as "Lumetra2".
        {"old/opts", "U3", true,
         {{"MachType", "Lumetra2"}, {"NickName", "unit 3"}, {"inst.ncolors", "2"}, {"inst.ncolumns", "12"},
          {"inst.nrows", "8"}}},
        // No unit file: false, the family's options with the defaults kept.
        {"fam/opts", "U2", false,
         {{"MachType", "Lumetra2"}, {"NickName", "family"}, {"inst.ncolors", "4"}, {"inst.ncolumns", "12"},
          {"inst.nrows", "8"}}},
        // No option file: false and an empty map, the unit's file unread.
        {"fam/absent", "U1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.optionFile) + " " + c.unit);
        OptionMap options;
        options.setString("stale", "x");
        EXPECT_EQ(FTloadUnitOptions(file(c.optionFile), c.unit, options), c.loaded);
        EXPECT_EQ(entriesOf(options), c.entries);
    }
}

namespace {

// A run of three dyes on a plate of two colours whose calibrations are gone.
void runWithoutCalibrations(CRun& run, int32_t colours) {
    kvrunkit::SyntheticRunSpec spec;
    spec.cycles = 2;
    spec.dyes = {{"FAM", {1.0, 0.0}}, {"ROX", {0.6, 0.8}}, {"CY5", {0.0, 1.0}}};
    kvrunkit::SyntheticRun(spec).fill(run);
    RunData& data = run.getRunData();
    data.clear();
    if (colours != 2) data.setColorCount(colours);
}

}  // namespace

// The i-th missing dye reads 1.0 in channel i modulo the colour count:
// FAM channel 0, ROX channel 1, CY5 channel 0 again.
TEST_F(DocumentFilesTest, PlaceholderCalibrationsForMissingDyes) {
    CRun run;
    runWithoutCalibrations(run, 2);
    const std::string plateName = run.getConfig().plate().getPlateName();
    EXPECT_EQ(MissingDyeCalibrations(run), (std::vector<std::string>{"FAM", "ROX", "CY5"}));
    FTcheckDyeCalibrations(run);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              "Calibrations for the following dyes could not be loaded.\nFAM\nROX\nCY5\n\n"
              "***Invalid calibrations will be inserted in their place.***\n\n"
              "To correct this, please load different dyes using the Plate Setup form.");
    const int ownChannel[] = {0, 1, 0};
    const char* dyes[] = {"FAM", "ROX", "CY5"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(dyes[i]);
        const DyeCalibration& c = run.getRunData().getDyeCalibration(plateName, dyes[i]);
        EXPECT_EQ(c.getNotes(), "This dye was added automatically so that the file could be loaded.");
        ASSERT_EQ(c.getColours(), 2);
        ASSERT_EQ(c.getWells(), 96);
        for (int32_t well : {0, 95})
            for (int32_t channel = 0; channel < 2; ++channel)
                EXPECT_EQ(c.value(well, channel, 60.0f), channel == ownChannel[i] ? 1.0f : 0.0f);
        EXPECT_EQ(c.readings().size(), 4u);  // dye and empty plate, both angles
    }
    EXPECT_TRUE(MissingDyeCalibrations(run).empty());

    // Nothing missing: no message.
    FTcheckDyeCalibrations(run);
    EXPECT_EQ(messages().size(), 1u);
}

// A damaged file without colours: one colour for every placeholder.
TEST_F(DocumentFilesTest, PlaceholdersOfARunWithoutColoursUseOneColour) {
    CRun run;
    runWithoutCalibrations(run, 0);
    FTcheckDyeCalibrations(run);
    const std::string plateName = run.getConfig().plate().getPlateName();
    for (const char* dye : {"FAM", "ROX", "CY5"}) {
        const DyeCalibration& c = run.getRunData().getDyeCalibration(plateName, dye);
        ASSERT_EQ(c.getColours(), 1) << dye;
        EXPECT_EQ(c.value(0, 0, 60.0f), 1.0f) << dye;
    }
}
