// LM's writers of user documents create their files for their owner only
// (0600) under the usual umask (022, which would give 0644): one rule for
// every writer, kept by the platform's atomic save.
#include "analysis/CRun.h"
#include "core/CRunConfig.h"
#include "core/PlateSet.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/HtmlReport.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/setup/DialogQuantStandards.h"
#include "gui/app/Users.h"
#include "gui/app/tests/ShellFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Puts the app, users and user folders at fixed places in the tree and starts a new run with an 8
// x 12 plate. It then sets umask 022, under which a file made without an explicit mode would come
// out 0644.
class UserFileModesTest : public kvshelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        buildTree();
        appPaths().appFolder = app();
        appPaths().usersFolder = app() + "/Users";
        appPaths().userFolder = app() + "/Users/Shared";
        EnsureUsersDir(appPaths().usersFolder);
        curSlot().run.newRun();
        curSlot().run.getRun()->getConfig().plate().setSize(8, 12);  // a plate is saved with its size
        // The old mask is kept for TearDown to restore; umask is process-wide, so later tests
        // would inherit 022 otherwise.
        oldMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask_);
        ShellTest::TearDown();
    }
    mode_t oldMask_ = 0;
};

// The writers run once each, in the listed order. The profile's recent-files row writes nothing
// itself: it only checks the file created by the profile row before it, so the order of rows
// matters.
TEST_F(UserFileModesTest, EveryWriterCreatesItsFileForItsOwnerOnly) {
    const std::string docs = file("docs") + "/";
    std::filesystem::create_directories(docs);
    const std::string rip = file("RIP");
    std::filesystem::create_directories(rip);
    const struct {
        const char* writer;
        std::string path;
        std::function<bool()> write;
    } writers[] = {
        {"data file", docs + "run.tad", [&] { return FTsaveFile(DocData, docs, "run.tad", nullptr, false, false); }},
        {"master file", docs + "run.mast",
         [&] { return FTsaveFile(DocMaster, docs, "run.mast", nullptr, false, false); }},
        {"plate", docs + "run.plt", [&] { return FTsaveFile(DocPlate, docs, "run.plt", nullptr, false, false); }},
        {"protocol", docs + "run.prot",
         [&] { return FTsaveFile(DocProtocol, docs, "run.prot", nullptr, false, false); }},
        {"the last run's set-up", app() + "/mostrecent.mast",
         [&] { return SaveMostRecentMaster(curSlot().run.getRun()->getConfig(), app()) == 0; }},
        {"dye calibration", docs + "FAM_white",
         [&] {
             DyeCalibration cal;
             cal.setSize(96, 2);
             cal.setPlate("white");
             cal.setDye("FAM");
             // Counted as written only when saveFile returns 0.
             return cal.saveFile((docs + "FAM_white").c_str(), nullptr) == 0;
         }},
        {"unit options", docs + "opts",
         [&] {
             OptionMap opts;
             opts.setString("MachType", "Lumetra2");
             // The file holds a single string option; only its mode is checked.
             return opts.saveFile((docs + "opts").c_str()) == 0;
         }},
        {"profile", app() + "/Users/Ann/prefs",
         [&] { return AddUserProfile(appPaths().usersFolder, "Ann") == AddUserResult::Added; }},
        {"profile's recent files", app() + "/Users/Ann/mru", [] { return true; }},
        {"plate editor's dye list", app() + "/defaultdyes.txt",
         [] { return CFrmPlateCore::WriteDefaultDyes({"FAM", "ROX"}); }},
        {"plate editor's plate list", app() + "/defaultplates.txt",
         [] { return CFrmPlateCore::WriteDefaultPlates({"white"}); }},
        {"quantity units", UnitsFilePath(), [] { return SaveStandardUnits(UnitsFilePath(), {"ng", "copies"}) == 0; }},
        {"FinalPath", rip + "/FinalPath", [&] {
             // WriteFinalPath returns nothing, so this row always reports success and only the
             // mode check below judges it.
             WriteFinalPath(rip, docs + "run.tad");
             return true;
         }},
        {"report", docs + "report.html", [&] { return writeReportFile(docs + "report.html", "<html></html>"); }},
    };
    // ASSERT stops at the first writer that fails or leaves no file; a wrong mode only marks the
    // test failed and the loop goes on.
    for (const auto& w : writers) {
        ASSERT_TRUE(w.write()) << w.writer;
        struct stat st {};
        ASSERT_EQ(::stat(w.path.c_str(), &st), 0) << w.writer << ": " << w.path;
        // Masking with 07777 keeps the permission bits and the setuid, setgid and sticky bits, so
        // any of those set would also fail against 0600; the mode is printed in octal.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << w.writer << ": " << std::oct << (st.st_mode & 07777);
    }
}

}  // namespace
