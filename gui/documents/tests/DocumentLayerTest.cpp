/*
 * Tests the document layer's opening, saving, save prompts and data loading against a shell
 * fixture with one user and fake views. SetUp builds the installation tree and points the
 * application paths into it. It then starts a new run on an 8 x 12, two-colour instrument, resets
 * the document records and shows the master view. Finally it writes plate, protocol, master and
 * data files from synthetic runs into "docs". The table-driven Cases test resets the slot and the
 * documents before each case, then runs arrange and then act. It compares only the messages raised
 * by act with the expected ones. The remaining tests cover missing calibrations, a run without
 * status, a view failure, the refresh order, the save prompt, the open dialog, the startup
 * hand-over and the slot's glob.
 */
#include "gui/documents/DocumentLayer.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "core/WellSet.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/app/HandOvers.h"
#include "gui/shell/Startup.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/documents/tests/Questions.h"
#include "gui/app/tests/ShellFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using kvshelltest::FakeViews;

namespace {

// Machine info for the current slot; the default 8 x 12 size matches the synthetic plates written
// in SetUp, while the 16 x 24 "big.plate" does not.
OptionMap instrument(int rows = 8, int columns = 12) {
    OptionMap info;
    info.setString("MachType", "Lumetra2");
    info.setInt("inst.nrows", rows);
    info.setInt("inst.ncolumns", columns);
    info.setInt("inst.ncolors", 2);
    return info;
}

// The documents of the tests, written by the data model from synthetic runs.
struct DataFileSpec {
    // False removes the FAM and ROX calibrations of the "white" plate before the file is saved.
    bool calibrations = true;
    bool status = true;  // false: neither status nor reads
    bool unnamedSet = false;  // the analysis set's name is empty
};

// Builds a three-cycle synthetic run, applies the spec, rebuilds and saves; a failed ASSERT only
// returns from this helper.
void writeDataFile(const std::string& path, DataFileSpec spec) {
    kvrunkit::SyntheticRunSpec s;
    s.cycles = 3;
    CRun run;
    kvrunkit::SyntheticRun(s).fill(run);
    RunData& data = run.getRunData();
    if (!spec.calibrations)
        for (const auto& dye : {"FAM", "ROX"}) data.removeDyeCalibration("white", dye);
    if (!spec.status) {
        // No status and so no reads (as a run that never started leaves
        // it); the calibrations stay.
        std::list<DyeCalibration> calibrations = data.calibrations();
        data.clear();
        for (const auto& c : calibrations) data.addDyeCalibration(c);
    }
    run.rebuild();
    if (spec.unnamedSet) {
        // The name is cleared in both the plate's analysis set and the run's own set, so the saved
        // file has no "All" name anywhere.
        run.getConfig().plate().findAnalysisSet("All")->setName("");
        if (AnalSet* set = run.findAnalSet("All")) set->setName("");
    }
    ASSERT_EQ(run.saveFile(path.c_str()), 0);
}

class DocumentLayerTest : public kvshelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // An installation with one user.
        kvsim::AppTreeSpec tree;
        tree.users = {"Alice"};
        buildTree(tree);
        // The fake views exist before the documents are reset and the master view is shown, so
        // they see those calls; the log is emptied at the end of SetUp so each test sees only its
        // own.
        views_ = std::make_unique<FakeViews>();
        const std::string user = file("app/Users/Alice");
        for (const char* folder : {"Plates", "Protocols", "Masters", "Data"}) fs::create_directories(user + "/" + folder);
        fs::create_directories(docs());
        // The open dialog offers the user's type folder from here, for example "<user>/Protocols/"
        // in the open-dialog test.
        appPaths().userFolder = user;
        appPaths().appFolder = app();
        InstrumentSlot& slot = curSlot();
        slot.run.newRun();
        slot.run.setMachInfo(instrument());
        // Same order the Cases loop repeats per case: new master, reset document records, then the
        // view.
        FTnewMaster();
        FTresetDocuments();
        SwitchView(ViewMaster);

        // The documents.
        kvrunkit::SyntheticRunSpec spec;
        spec.cycles = 3;
        CRun source;
        kvrunkit::SyntheticRun(spec).fill(source);
        ASSERT_EQ(source.getConfig().plate().saveFile(doc("small.plate").c_str()), 0);
        ASSERT_EQ(source.getConfig().protocol().saveFile(doc("small.prot").c_str()), 0);
        ASSERT_EQ(source.getConfig().saveFile(doc("small.mast").c_str()), 0);
        // Text snapshots of the source, compared after opening the master file and the protocol.
        sourcePlate_ = source.getConfig().plate().toText();
        sourceProtocol_ = source.getConfig().protocol().toText();
        // Same spec with a 16 x 24 plate, used to check the plate-size refusal.
        spec.rows = 16;
        spec.columns = 24;
        CRun big;
        kvrunkit::SyntheticRun(spec).fill(big);
        ASSERT_EQ(big.getConfig().plate().saveFile(doc("big.plate").c_str()), 0);
        // Default spec: calibrations, status and a named analysis set.
        writeDataFile(doc("run.tad"), {});
        views_->log.take();
    }
    void TearDown() override {
        // The views go before the shell fixture tears down.
        views_.reset();
        ShellTest::TearDown();
    }

    std::string docs() const { return file("docs"); }
    std::string doc(const std::string& name) const { return file("docs/" + name); }
    CRun& run() { return *curSlot().run.getRun(); }
    std::string plateText() { return run().getConfig().plate().toText(); }
    std::string protocolText() { return run().getConfig().protocol().toText(); }

    std::vector<std::string> messageTexts() const {
        return kvdoctest::messageTexts(*fake_.ui);
    }

    std::unique_ptr<FakeViews> views_;
    std::string sourcePlate_;
    std::string sourceProtocol_;
};

// FTopenFile takes the path by non-const reference (the open-dialog test reads the chosen path
// back from it), so a copy is passed; false skips the file dialog.
bool opens(int32_t kind, const std::string& path, bool quiet = false) {
    std::string p = path;
    return FTopenFile(kind, p, false, quiet, true);
}

}  // namespace

// The cases of the document layer, each from the state after SetUp (new
// documents, an 8 x 12 instrument): what it asks, what it answers, and what
// it leaves.
TEST_F(DocumentLayerTest, Cases) {
    // arrange prepares state and queues answers, act returns the result compared with result,
    // messages lists the texts raised by act, and check inspects what is left.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> act;
        bool result;
        std::vector<std::string> messages;
        std::function<void()> check;
    };
    // Shared between one case's arrange and its check; each case that uses it sets it again.
    std::string before;
    const std::vector<Case> cases = {
        {"saving a protocol under a new name updates only the protocol record", [] {},
         [&] { return FTsaveFile(DocProtocol, docs() + "/", "renamed.prot", nullptr, false, false); }, true, {},
         [&] {
             EXPECT_EQ(curSlot().protocolRecord.path, doc("renamed.prot"));
             EXPECT_EQ(curSlot().protocolRecord.sourceKind, DocProtocol);
             EXPECT_EQ(curSlot().plateRecord.path, "");
             EXPECT_EQ(curSlot().masterRecord.path, "");
             EXPECT_TRUE(fs::exists(doc("renamed.prot")));
         }},
        {"saving a master file updates the master, plate and protocol records", [] {},
         [&] { return FTsaveFile(DocMaster, docs() + "/", "m.mast", nullptr, false, true); }, true, {},
         [&] {
             // One master save points the master, plate and protocol records at the same file.
             for (int32_t kind : {DocMaster, DocPlate, DocProtocol}) EXPECT_EQ(FTgetDocSlot(kind)->path, doc("m.mast"));
             EXPECT_EQ(curSlot().dataRecord.path, "");
             std::string recent;
             theSlotTable().recentFiles.getString("mast0", recent);
             EXPECT_EQ(recent, doc("m.mast"));
         }},
        {"opening a data file after editing the plate and protocol asks for the plate, then the protocol",
         [&] {
             run().getConfig().plate().setPlateName("edited");
             run().getConfig().protocol().setVolume(33);
             // One IDNO per expected question, answering the plate question first and then the
             // protocol one.
             fake_.ui->answerMessage(kvui::IDNO);
             fake_.ui->answerMessage(kvui::IDNO);
         },
         [&] { return opens(DocData, doc("run.tad")); }, true,
         {"Save Changes to Plate?", "Save Changes to Protocol?"},
         [&] { EXPECT_EQ(curSlot().dataRecord.path, doc("run.tad")); }},
        {"opening a data file after editing a data file's plate asks for the data file only",
         [&] {
             // Opening the file here makes its plate edit belong to a data document, so only the
             // data-file question follows.
             ASSERT_TRUE(opens(DocData, doc("run.tad")));
             fake_.ui->questions();
             run().getConfig().plate().setPlateName("edited");
             fake_.ui->answerMessage(kvui::IDNO);
         },
         [&] { return opens(DocData, doc("run.tad")); }, true, {"Save Changes to Data File?"}, [] {}},
        {"Cancel of the question keeps the documents", [&] {
             run().getConfig().plate().setPlateName("edited");
             fake_.ui->answerMessage(kvui::IDCANCEL);
         },
         [&] { return opens(DocData, doc("run.tad")); }, false, {"Save Changes to Plate?"},
         [&] {
             EXPECT_EQ(run().getConfig().plate().getPlateName(), "edited");
             EXPECT_EQ(curSlot().dataRecord.path, "");
         }},
        {"opening a plate from a data file takes only its plate", [&] { before = protocolText(); },
         [&] { return opens(DocPlate, doc("run.tad")); }, true, {},
         [&] {
             // "white" is the synthetic run's plate name, so the plate came from run.tad while the
             // protocol stayed.
             EXPECT_EQ(run().getConfig().plate().getPlateName(), "white");
             EXPECT_EQ(protocolText(), before);
             EXPECT_EQ(curSlot().plateRecord.path, doc("run.tad"));
             EXPECT_EQ(curSlot().plateRecord.sourceKind, DocData);
             EXPECT_EQ(curSlot().protocolRecord.path, "");
             EXPECT_FALSE(run().getRunData().getStatusCount() > 0);  // no run data came with it
         }},
        {"a data file named in capitals opens as a plate through the plate's own loader, which refuses it",
         [&] {
             // An upper-case copy of the same data file.
             fs::copy_file(doc("run.tad"), doc("RUN.TAD"));
             before = plateText();
         },
         [&] { return opens(DocPlate, doc("RUN.TAD")); }, false, {"Unable to open Plate file."},
         [&] {
             EXPECT_EQ(plateText(), before);
             EXPECT_EQ(curSlot().plateRecord.path, "");
         }},
        {"a 16 x 24 plate is refused on an 8 x 12 instrument", [&] { before = plateText(); },
         [&] { return opens(DocPlate, doc("big.plate")); }, false,
         {"The selected file cannot be loaded because it does not have the correct plate size for the currenlty "
          "active instrument."},
         [&] {
             EXPECT_EQ(plateText(), before);
             EXPECT_EQ(curSlot().plateRecord.path, "");
         }},
        {"a quiet open shows no failure", [] {}, [&] { return opens(DocPlate, doc("big.plate"), true); }, false, {},
         [] {}},
        {"a master file brings its plate and protocol", [] {}, [&] { return opens(DocMaster, doc("small.mast")); },
         true, {},
         [&] {
             EXPECT_EQ(protocolText(), sourceProtocol_);
             EXPECT_NE(run().getConfig().plate().findAnalysisSet("Default"), nullptr);
             for (int32_t kind : {DocMaster, DocPlate, DocProtocol})
                 EXPECT_EQ(FTgetDocSlot(kind)->path, doc("small.mast"));
             // Right after opening, the plate does not count as changed, so no save question would
             // follow.
             EXPECT_FALSE(FTdocChanged(DocPlate, curSlot().plateRecord, curSlot().run));
         }},
        {"a data file whose analysis set has no name shows it as Default",
         [&] { writeDataFile(doc("unnamed.tad"), {true, true, true}); },
         [&] { return opens(DocData, doc("unnamed.tad")); }, true, {},
         [&] {
             EXPECT_NE(run().getConfig().plate().findAnalysisSet("Default"), nullptr);
             EXPECT_EQ(run().getConfig().plate().findAnalysisSet(""), nullptr);
             EXPECT_NE(run().findAnalSet("Default"), nullptr);
             EXPECT_EQ(run().findAnalSet(""), nullptr);
         }},
        {"after a data file is loaded the run directory link holds no directory",
         [&] { curSlot().rip.path() = file("app/instrument/lumetra2/U1/RIP"); },
         [&] { return FTloadFileData(doc("run.tad"), 0); }, true, {},
         [&] {
             EXPECT_EQ(curSlot().rip.path(), "");
             EXPECT_EQ(curSlot().state, SlotShowingRun);
             ASSERT_NE(curSlot().currentAnalysisSet, nullptr);
             EXPECT_EQ(curSlot().currentAnalysisSet->getName(), "Default");
         }},
        {"a new document's record counts as read-only", [] { FTnewMaster(); }, [] { return true; }, true, {},
         [] {
             for (int32_t kind : {DocPlate, DocProtocol, DocMaster}) {
                 EXPECT_EQ(FTgetDocSlot(kind)->path, "");
                 EXPECT_TRUE(FTgetDocSlot(kind)->readOnly);
                 EXPECT_EQ(FTgetDocSlot(kind)->sourceKind, kind);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same reset state, so cases do not depend on their order.
        theSlotTable().reset();
        fake_.ui->questions();
        InstrumentSlot& slot = curSlot();
        slot.run.newRun();
        slot.run.setMachInfo(instrument());
        FTnewMaster();
        FTresetDocuments();
        c.arrange();
        // Counted after arrange, so messages from arrange's own opens are not compared.
        const size_t asked = messageTexts().size();
        EXPECT_EQ(c.act(), c.result);
        std::vector<std::string> messages = messageTexts();
        // Only messages raised by act remain; the cast gives the iterator offset a signed type.
        messages.erase(messages.begin(), messages.begin() + long(asked));
        EXPECT_EQ(messages, c.messages);
        c.check();
    }
}

// A data file without calibrations for its dyes: the message lists them and
// placeholders take their place, with their note.
TEST_F(DocumentLayerTest, MissingCalibrationsAreListedAndPlaceholdersInserted) {
    // Spec: no calibrations, status kept, named set.
    writeDataFile(doc("nocal.tad"), {false, true, false});
    EXPECT_TRUE(opens(DocData, doc("nocal.tad")));
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_EQ(messageTexts()[0],
              "Calibrations for the following dyes could not be loaded.\nFAM\nROX\n\n***Invalid calibrations will be "
              "inserted in their place.***\n\nTo correct this, please load different dyes using the Plate Setup form.");
    for (const char* dye : {"FAM", "ROX"})
        EXPECT_EQ(run().getRunData().getDyeCalibration("white", dye).getNotes(), kPlaceholderCalibrationNote);
    EXPECT_EQ(curSlot().dataRecord.path, doc("nocal.tad"));
}

TEST_F(DocumentLayerTest, ADataFileWithoutStatusIsLoadedWithItsMessage) {
    writeDataFile(doc("nostats.tad"), {true, false, false});
    EXPECT_TRUE(FTloadFileData(doc("nostats.tad"), 0));
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{
                  "There are no stats in the data file just loaded.  This usually means the file has no data at all."});
    EXPECT_EQ(curSlot().dataRecord.path, doc("nostats.tad"));
    EXPECT_EQ(curSlot().state, SlotShowingRun);
}

// The views cannot be built: the load ends with code 100, says so, and a new
// document set is started (the master view shown, the records empty).
TEST_F(DocumentLayerTest, AViewFailureDuringALoadStartsNewDocuments) {
    views_->behaviour[ViewStatus].failAllocation = true;
    // The load still returns true even though the view failure stops it.
    EXPECT_TRUE(FTloadFileData(doc("run.tad"), 0));
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"FTloadFileData():  threw 100 trying to load \"" + doc("run.tad") + "\""});
    EXPECT_EQ(theSlotTable().currentViewKind, ViewMaster);
    // Walks the kinds as a contiguous range; after the reset the data record's source kind is none
    // while every other record names its own kind.
    for (int32_t kind = DocPlate; kind <= DocData; ++kind) EXPECT_EQ(FTgetDocSlot(kind)->sourceKind, kind == DocData ? DocNone : kind) << kind;
    EXPECT_EQ(curSlot().dataRecord.path, doc("run.tad"));
    EXPECT_EQ(curSlot().plateRecord.path, "");
    EXPECT_EQ(run().getRunData().getStatusCount(), 0);
}

// After a data file the views are refreshed in their order and the result
// with results is shown.
TEST_F(DocumentLayerTest, ViewsAreRefreshedInOrderAfterADataFile) {
    // A quant view with results becomes the view shown after the load.
    views_->behaviour[ViewQuant].hasResults = true;
    bool statusEnded = false;
    // Replaces the hand-over so the test can see that the load ends the status.
    shellHandOvers().endStatus = [&] {
        statusEnded = true;
        return true;
    };
    ASSERT_TRUE(FTloadFileData(doc("run.tad"), 0));
    EXPECT_TRUE(statusEnded);
    // From the refresh on (the switch to no view and the views' creation
    // come before it).
    std::vector<std::string> log = views_->log.take();
    // Drops everything before the first master summary update.
    log.erase(log.begin(), std::find(log.begin(), log.end(), "Mast.UpdateMasterSummary"));
    std::vector<std::string> calls;
    // Filters the log to the listed calls; the MC calls are listed but not expected, so the check
    // also shows they are not made, and the title update comes twice.
    for (const std::string& line : log)
        for (const char* call : {"Mast.UpdateMasterSummary", "Quant.SetRun", "Quant.LoadRun", "Anal.SetQuantView",
                                 "Anal.LoadRun", "Anal.UpdateAnalysis", "MC.SetRun", "MC.Recalculate(changed)",
                                 "Status.PrepareForRun", "Quant.Show", "frame.UpdateTitle"})
            if (line == call) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"Mast.UpdateMasterSummary", "Quant.SetRun", "Quant.LoadRun",
                                               "Anal.SetQuantView", "Anal.LoadRun", "Anal.UpdateAnalysis",
                                               "Status.PrepareForRun", "Quant.Show", "frame.UpdateTitle",
                                               "frame.UpdateTitle"}));
    EXPECT_EQ(theSlotTable().currentViewKind, ViewQuant);
}

// Yes saves through the save dialog (the record's folder and name offered)
// and takes the snapshot; No goes on without saving.
TEST_F(DocumentLayerTest, SaveChangesYesSavesThroughTheDialog) {
    ASSERT_TRUE(opens(DocPlate, doc("small.plate")));
    run().getConfig().plate().setPlateName("edited");
    // Queued in the order asked: Yes to the save question, then the path from the save dialog.
    fake_.ui->answerMessage(kvui::IDYES);
    fake_.ui->answerFile(doc("saved.plate"));
    EXPECT_TRUE(FTaskSave(DocPlate, curSlot().run));
    EXPECT_TRUE(fs::exists(doc("saved.plate")));
    EXPECT_EQ(curSlot().plateRecord.path, doc("saved.plate"));
    EXPECT_FALSE(FTdocChanged(DocPlate, curSlot().plateRecord, curSlot().run));
    const kvui::Question dialog = fake_.ui->questions().back();
    EXPECT_EQ(dialog.title, "Save Plate File As...");
    // The details show the filter, the index, the record's folder with a trailing slash and its
    // name without the extension.
    EXPECT_EQ(dialog.details, "filter=Plate Files (*.plate)|*.plate|All Files (*.*)|*.*||;index=1;folder=" + docs() +
                                  "/;name=small;ext=.plate");

    run().getConfig().plate().setPlateName("again");
    // No still returns true but keeps the plate changed.
    fake_.ui->answerMessage(kvui::IDNO);
    EXPECT_TRUE(FTaskSave(DocPlate, curSlot().run));
    EXPECT_TRUE(FTdocChanged(DocPlate, curSlot().plateRecord, curSlot().run));
}

TEST_F(DocumentLayerTest, TheOpenDialogOffersTheUsersTypeFolderAndTheDataFileFilters) {
    fake_.ui->answerFile(doc("small.prot"));
    std::string path;
    // True shows the open dialog; the chosen path comes back in path.
    EXPECT_TRUE(FTopenFile(DocProtocol, path, true, false, false));
    EXPECT_EQ(path, doc("small.prot"));
    EXPECT_EQ(protocolText(), sourceProtocol_);
    const kvui::Question dialog = fake_.ui->questions().back();
    EXPECT_EQ(dialog.title, "Open Protocol");
    // A protocol can also be taken from data files, so their filters are offered after the
    // protocol filter.
    EXPECT_EQ(dialog.details,
              "filter=Protocol Files (*.prot)|*.prot|Data Files (*.tad; *.tad2)|*.tad;*.tad2|Data Files "
              "(*.tad2)|*.tad2|All Files (*.*)|*.*||;index=1;folder=" +
                  file("app/Users/Alice") + "/Protocols/;name=;ext=.prot");
    // A cancelled dialog makes the open fail.
    fake_.ui->cancelFile();
    EXPECT_FALSE(FTopenFile(DocData, path, true, false, false));
}

// The shell's start hands the command line's document to the document
// layer; the run start's mostrecent.mast goes to the application folder.
TEST_F(DocumentLayerTest, HandOversAndTheMostRecentMaster) {
    // The hand-overs must be installed before the startup documents are loaded.
    InstallDocumentLayer();
    EXPECT_TRUE(loadStartupDocument(doc("small.mast")));
    EXPECT_EQ(curSlot().masterRecord.path, doc("small.mast"));
    EXPECT_TRUE(loadStartupDocument(doc("run.tad")));
    EXPECT_EQ(curSlot().dataRecord.path, doc("run.tad"));
    EXPECT_FALSE(shellHandOvers().dataDocumentChanged());
    // After a plain load nothing is changed, so asking to save all goes on with true.
    EXPECT_TRUE(shellHandOvers().askSaveAll());

    // The reloaded plate is named "white", the plate of run.tad loaded just before.
    EXPECT_EQ(SaveMostRecentMaster(run().getConfig()), 0);
    CRunConfig back;
    EXPECT_EQ(back.loadPath((app() + "/mostrecent.mast").c_str()), 0);
    EXPECT_EQ(back.plate().getPlateName(), "white");
}

// The slot's glob saves through the document layer: the data file joins
// the recent data files and the data record names it.
TEST_F(DocumentLayerTest, TheSlotsGlobSavesThroughTheDocumentLayer) {
    ASSERT_TRUE(opens(DocMaster, doc("small.mast")));
    const std::string rip = file("app/instrument/lumetra2/U1/RIP");
    fs::create_directories(rip);
    kvtest::writeFile(rip + "/runtrace.csv", "a,b\r\n");
    curSlot().rip.path() = rip;
    // The data path is consumed by the glob and cleared.
    appPaths().dataFilePath = file("app/Users/Alice/Data/run7.tad");
    EXPECT_TRUE(SpawnExeGlob());
    EXPECT_EQ(appPaths().dataFilePath, "");
    EXPECT_EQ(curSlot().dataRecord.path, file("app/Users/Alice/Data/run7.tad"));
    std::string recent;
    theSlotTable().recentFiles.getString("data0", recent);
    EXPECT_EQ(recent, file("app/Users/Alice/Data/run7.tad"));
    // A "buRIP01" directory appears beside the RIP folder afterwards.
    EXPECT_TRUE(fs::is_directory(file("app/instrument/lumetra2/U1/buRIP01")));

    // The output file's name comes from the user's template and count.
    theSlotTable().preferences.setString("dataformat", "Run_<count>");
    theSlotTable().preferences.setInt("datacount", 12);
    fake_.ui->answerFile(file("app/Users/Alice/Data/Run_12.tad"));
    // With "Run_<count>" and a count of 12, the save dialog offers the name "Run_12".
    EXPECT_TRUE(ChooseOutputDataFile(false));
    EXPECT_NE(fake_.ui->questions().back().details.find(";name=Run_12;"), std::string::npos);
}
