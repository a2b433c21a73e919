/*
 * Tests the main menu bar and command table of a CMainFrame created fresh for each test. The menu
 * set and the analysis target follow the view kind given to SetViewMenu, and a DEBUG menu appears
 * when the debug switch is on. Commands are enabled by slot state, current view and plate, and run
 * through the frame's command table. Result commands are routed to recording views, while prompts,
 * file dialogs and process starts go through the fake UI. Hooks replace machine queries and status
 * timer actions, and are reset in SetUp and TearDown so lambdas capturing one test's locals never
 * run in another.
 */
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/DocumentMsgDlg.h"
#include "gui/shell/DebugMenu.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/tests/RecordingViews.h"
#include "gui/shell/tests/ShellFixture.h"
#include "ui/qt/CommandTable.h"
#include "ui/testing/Offscreen.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using kvshelltest::ShellTest;
using namespace mainid;

namespace {

// A result view that records the copies and prints the menus route to it.
class CopyView : public kvshelltest::FakeResultView {
public:
    using FakeResultView::FakeResultView;
    // Each call is logged as the view name plus a suffix, so a case can compare the exact sequence
    // of calls across the three views.
    void CopyDataGraph() override { log_.add(name_ + ".graph"); }
    void CopyCalculations() override { log_.add(name_ + ".calc"); }
    void CopyStandardGraph() override { log_.add(name_ + ".std"); }
    void CopyAnalysisList() override { log_.add(name_ + ".list"); }
    void CopyPlate() override { log_.add(name_ + ".plate"); }
    void PrintHtmlReport(int flag) override { log_.add(name_ + ".print" + std::to_string(flag)); }
    void OnManageWellGroups() override { log_.add(name_ + ".groups"); }
};

// The file is truncated to exactly these bytes; an empty string makes an empty flag file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class MainMenusTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        kvui::testing::offscreenApp();
        buildTree();
        // The app folder is pointed at the test tree so the flag files and the slopewise program
        // written under app() are the ones the frame finds.
        appPaths().appFolder = app();
        resetDebugMenuSwitch();
        mainCommandHooks() = MainCommandHooks{};
        frame_ = std::make_unique<CMainFrame>();
    }
    void TearDown() override {
        // The frame is destroyed before the shared hooks, the ADC setting and the slot's view
        // pointers are reset.
        frame_.reset();
        resetDebugMenuSwitch();
        mainCommandHooks() = MainCommandHooks{};
        debugMenuHooks() = DebugMenuHooks{};
        adcBitSetting() = 16;
        InstrumentSlot& slot = curSlot();
        // Tests point these at views local to the test body, which are gone once it ends, so the
        // slot must not keep them.
        slot.quantView = slot.meltView = slot.analysisView = nullptr;
        slot.masterView = nullptr;
        ShellTest::TearDown();
    }
    std::string titles() {
        std::string out;
        // Accelerator ampersands are removed and the top-level titles joined by single spaces, as
        // in "File Edit View Instrument Tools User Help".
        for (QAction* a : frame_->menuBar()->actions()) out += (out.empty() ? "" : " ") + a->text().remove('&').toStdString();
        return out;
    }
    bool enabled(int id) {
        // The command's update runs first so its enabled state reflects the slot as the test just
        // set it.
        frame_->commands().update(id);
        return frame_->commands().action(id)->isEnabled();
    }
    bool checked(int id) {
        frame_->commands().update(id);
        return frame_->commands().action(id)->isChecked();
    }
    // Only message boxes from index "from" on are collected; save and open dialogs are left out.
    std::vector<std::string> messages(size_t from = 0) {
        std::vector<std::string> out;
        const auto q = fake_.ui->questions();
        for (size_t i = from; i < q.size(); ++i)
            if (q[i].kind == kvui::QuestionKind::Message) out.push_back(q[i].text);
        return out;
    }
    std::unique_ptr<CMainFrame> frame_;
};

// Kinds 6, 1 and 3 add a menu of their own and become the analysis target. Kind 4 adds Plate but
// sets no target, and kinds 2, 5 and 7 add nothing. DEBUG is appended last when the flag file
// exists.
TEST_F(MainMenusTest, MenuBarShapeFollowsViewAndDebugSwitch) {
    const std::string base = "File Edit View Instrument Tools ";
    const struct {
        int kind;
        bool debug;
        std::string menus;
        int targetKind;
    } cases[] = {
        {2, false, base + "User Help", 0},
        {6, false, base + "Quantitation User Help", 6},
        {1, false, base + "Analysis User Help", 1},
        {3, false, base + "Melting Curve User Help", 3},
        {4, false, base + "Plate User Help", 0},
        {7, false, base + "User Help", 0},
        {5, true, base + "User Help DEBUG", 0},
        {6, true, base + "Quantitation User Help DEBUG", 6},
    };
    for (const auto& c : cases) {
        // The switch is decided once per process, so it is reset before each case to read the flag
        // file again.
        resetDebugMenuSwitch();
        const std::string flag = app() + "/showdebugmenu.txt";
        if (c.debug)
            writeFile(flag, "");
        else
            unlink(flag.c_str());
        frame_->SetViewMenu(c.kind);
        EXPECT_EQ(titles(), c.menus) << c.kind;
        EXPECT_EQ(analysisTargetKind(), c.targetKind) << c.kind;
    }
}

TEST_F(MainMenusTest, DebugSwitchIsDecidedOncePerProcess) {
    // The frame decided it at its creation: off, whatever comes later.
    writeFile(app() + "/showdebugmenu", "");
    // The file is written after the frame has decided the switch, so it reads off.
    EXPECT_FALSE(IsDebugMenuEnabled());
    resetDebugMenuSwitch();
    // After a reset it is read again and now finds the file.
    EXPECT_TRUE(IsDebugMenuEnabled());
    unlink((app() + "/showdebugmenu").c_str());
    // Removing the file changes nothing until the next reset.
    EXPECT_TRUE(IsDebugMenuEnabled());
    frame_->SetViewMenu(2);
    EXPECT_NE(titles().find("DEBUG"), std::string::npos);
    resetDebugMenuSwitch();
    EXPECT_FALSE(IsDebugMenuEnabled());
}

// State 1 enables the setup commands and the saves need state 3, while opening, copying and CSV
// export are enabled in all three.
TEST_F(MainMenusTest, EnableRulesBySlotStateAndView) {
    curSlot().dataRecord.readOnly = false;
    const struct {
        int id;
        bool state1, state2, state3;
    } rules[] = {
        {kSaveData, false, false, true},       {kSaveDataAs, false, false, true},
        {kReinitialize, true, false, false},   {kScan, true, false, false},
        {kSetDefault, true, false, false},     {kImportInstrument, true, false, false},
        {kManagePlates, true, false, false},   {kOpenData, true, true, true},
        {kCopyDataGraph, true, true, true},    {kExportCsv, true, true, true},
    };
    for (int state = 1; state <= 3; ++state) {
        curSlot().state = state;
        for (const auto& r : rules) {
            // The rule's column for the current state is picked: state 1 reads state1, 2 reads
            // state2, 3 reads state3.
            const bool want = state == 1 ? r.state1 : state == 2 ? r.state2 : r.state3;
            EXPECT_EQ(enabled(r.id), want) << r.id << " in state " << state;
        }
    }
    // A read-only data file is not saved over.
    curSlot().dataRecord.readOnly = true;
    // The loop left the slot in state 3, where saving was on, so only the read-only flag turns it
    // off here.
    EXPECT_FALSE(enabled(kSaveData));

    // Protocol: state 1 and not while the plate view is current; Paste From
    // Excel only there.
    curSlot().state = SlotIdle;
    theSlotTable().currentViewKind = ViewPlate;
    EXPECT_FALSE(enabled(kViewProtocol));
    EXPECT_TRUE(enabled(kPasteFromExcel));
    theSlotTable().currentViewKind = ViewMaster;
    EXPECT_TRUE(enabled(kViewProtocol));
    EXPECT_FALSE(enabled(kPasteFromExcel));
    // No panel: the views' toolbar buttons are not there.
    EXPECT_FALSE(enabled(kViewStatus));
    // Fixed Well Sections: a missing preference is stored as false first.
    EXPECT_FALSE(checked(kFixedWellSections));
    // Reading the check state is what writes the missing preference, as the string "FALSE".
    std::string stored;
    EXPECT_TRUE(theSlotTable().preferences.getString(kPrefFixedWellSections, stored));
    EXPECT_EQ(stored, "FALSE");
    theSlotTable().preferences.setBool(kPrefFixedWellSections, true);
    EXPECT_TRUE(checked(kFixedWellSections));
    // No plate window: Swap Dyes off, Manage Dyes on.
    EXPECT_FALSE(enabled(kSwapDyes));
    EXPECT_TRUE(enabled(kManageDyes));

    // The copies by target kind.
    const struct {
        int kind;
        bool calc, std, list, plate;
    } copies[] = {{1, true, false, true, true}, {3, true, false, false, true}, {6, true, true, false, true},
                  {4, false, false, false, false}, {2, false, false, false, false}};
    for (const auto& c : copies) {
        frame_->SetViewMenu(c.kind);
        EXPECT_EQ(enabled(kCopyCalculations), c.calc) << c.kind;
        EXPECT_EQ(enabled(kCopyStandardGraph), c.std) << c.kind;
        EXPECT_EQ(enabled(kCopyAnalysisList), c.list) << c.kind;
        EXPECT_EQ(enabled(kCopyPlate), c.plate) << c.kind;
    }
}

TEST_F(MainMenusTest, RecentMasterPopupOnlyWhenIdle) {
    // The menus are rebuilt for each state, and the popup is found by its text, accelerator
    // included; it is enabled only in state 1.
    for (int state = 1; state <= 3; ++state) {
        curSlot().state = state;
        frame_->SetViewMenu(2);
        QMenu* file = frame_->menuBar()->actions()[0]->menu();
        QMenu* masters = nullptr;
        for (QAction* a : file->actions())
            if (a->text() == "Recent &Master Files") masters = a->menu();
        ASSERT_NE(masters, nullptr);
        EXPECT_EQ(masters->isEnabled(), state == 1) << state;
    }
}

TEST_F(MainMenusTest, RecentItemsShowPathOrEmpty) {
    const std::string path = file("a.tad");
    // One stored entry enables its item and shows its full path; unset entries read "empty" and
    // are disabled.
    theSlotTable().recentFiles.setString("data0", path.c_str());
    EXPECT_TRUE(enabled(kRecentData0));
    EXPECT_EQ(frame_->commands().action(kRecentData0)->text().toStdString(), path);
    EXPECT_FALSE(enabled(kRecentData0 + 1));
    EXPECT_EQ(frame_->commands().action(kRecentData0 + 1)->text(), "empty");
    EXPECT_FALSE(enabled(kRecentMaster0));
    EXPECT_EQ(frame_->commands().action(kRecentMaster0)->text(), "empty");

    // A path that is gone: the one message.
    const size_t asked = fake_.ui->questions().size();
    // a.tad was never written, so loading it gives exactly one message.
    LoadFileRecent(RecentData, 0);
    EXPECT_EQ(messages(asked), std::vector<std::string>{"That file doesn't exist."});
    // An empty entry: the load failure with the empty path.
    LoadFileRecent(RecentMaster, 3);
    // The earlier missing-file message is still in the list, so only the last message is compared.
    EXPECT_EQ(messages(asked).back(),
              "The file \"\" failed to load; please check that it exists and retry manually.");
}

TEST_F(MainMenusTest, AnalysisCommandsGoToTheTarget) {
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    CopyView quant("quant", log, behaviour), melt("melt", log, behaviour), analysis("analysis", log, behaviour);
    InstrumentSlot& slot = curSlot();
    slot.quantView = &quant;
    slot.meltView = &melt;
    slot.analysisView = &analysis;
    const struct {
        int kind;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"analysis.graph", "analysis.calc", "analysis.list", "analysis.plate", "analysis.print0"}},
        {3, {"melt.graph", "melt.calc", "melt.plate", "melt.print0"}},
        {6, {"quant.graph", "quant.calc", "quant.std", "quant.plate", "quant.print0"}},
    };
    for (const auto& c : cases) {
        frame_->SetViewMenu(c.kind);
        // The cast gives the nested conditional one pointer type, since the three views are of the
        // same class.
        EXPECT_EQ(frame_->analysisTarget(), c.kind == 1 ? &analysis : c.kind == 3 ? static_cast<ResultView*>(&melt) : &quant);
        // Taking the log empties it, so only this case's calls are compared.
        log.take();
        for (int id : {kCopyDataGraph, kCopyCalculations, kCopyStandardGraph, kCopyAnalysisList, kCopyPlate, kPrintReport})
            frame_->commands().run(id);
        EXPECT_EQ(log.take(), c.calls) << c.kind;
    }
    // Without a target nothing is called.
    frame_->SetViewMenu(2);
    log.take();
    // With kind 2 there is no target, so the routed command reaches no view.
    routeAnalysisCommand(kPrintReport);
    EXPECT_TRUE(log.take().empty());
}

// Manage Well Groups goes to the current result view; it and command 32871
// are disabled while the slot's quantitation window shows a live run.
TEST_F(MainMenusTest, ManageWellGroupsGoesToTheTargetUnlessTheRunIsLive) {
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    CopyView quant("quant", log, behaviour), melt("melt", log, behaviour), analysis("analysis", log, behaviour);
    InstrumentSlot& slot = curSlot();
    slot.quantView = &quant;
    slot.meltView = &melt;
    slot.analysisView = &analysis;
    const struct {
        int kind;
        bool live;
        std::vector<std::string> calls;
    } cases[] = {
        {1, false, {"analysis.groups"}}, {3, false, {"melt.groups"}}, {6, false, {"quant.groups"}},
        {1, true, {}},                   {6, true, {}},              {2, false, {}},  // no target
    };
    // Both commands must exist in the table before the cases use them.
    for (int id : {kManageWellGroups, kLiveRunGated}) ASSERT_NE(frame_->commands().action(id), nullptr) << id;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.live ? " live" : ""));
        // Only the quantitation view is made live; the case of kind 1 with a live run shows that
        // it disables the command even when the analysis view is the target.
        quant.m_liveRun = c.live;
        frame_->SetViewMenu(c.kind);
        log.take();
        EXPECT_EQ(enabled(kManageWellGroups), !c.live);
        EXPECT_EQ(enabled(kLiveRunGated), !c.live);
        // A disabled command runs as false and logs nothing. Kind 2 runs as true yet logs nothing,
        // having no target.
        EXPECT_EQ(frame_->commands().run(kManageWellGroups), !c.live);
        EXPECT_EQ(log.take(), c.calls);
    }
}

TEST_F(MainMenusTest, CsvExportNeedsRunData) {
    const size_t asked = fake_.ui->questions().size();
    // Without run data the command still runs as true; the only result is the message.
    EXPECT_TRUE(frame_->commands().run(kExportCsv));
    EXPECT_EQ(messages(asked), std::vector<std::string>{"No data file is loaded so no data can be exported to CSV."});
}

TEST_F(MainMenusTest, ImportInstrumentSettingsByKind) {
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    kvshelltest::FakeMasterView master("master", log, behaviour);
    curSlot().masterView = &master;
    std::string type;
    // The hook returns the captured string, so each case changes the instrument type by assigning
    // to it.
    mainCommandHooks().machineType = [&type] { return type; };
    const struct {
        const char* type;
        const char* message;
    } cases[] = {
        {"Vireo4", "The Vireo4 must be attached and initialized\nbefore importing settings."},
        {"Other", "There are no settings to import for this instrument."},
        {"", "There are no settings to import for this instrument."},
    };
    for (const auto& c : cases) {
        type = c.type;
        const size_t asked = fake_.ui->questions().size();
        OnImportInstrumentSettings(frame_.get());
        EXPECT_EQ(messages(asked), std::vector<std::string>{c.message}) << c.type;
    }
    // No master view: nothing at all.
    curSlot().masterView = nullptr;
    const size_t asked = fake_.ui->questions().size();
    OnImportInstrumentSettings(frame_.get());
    // With no master view not even a message is asked.
    EXPECT_EQ(fake_.ui->questions().size(), asked);
}

TEST_F(MainMenusTest, LogViewersStaySideBySideAndReload) {
    mkdir((app() + "/logs").c_str(), 0755);
    const std::string logs = logFilePath("error");
    const std::string folder = logs.substr(0, logs.find_last_of('/'));
    EXPECT_EQ(folder, app() + "/logs");  // "Logs" is the folder of any case there
    writeFile(folder + "/error", "e1\r\n");
    writeFile(folder + "/message", "m1\r\n");
    frame_->commands().run(kErrorLog);
    frame_->commands().run(kMessageLog);
    frame_->commands().run(kViewDebugLog);  // no debug file: the text stays empty
    // Each kind of log gets its own viewer, and all three are open at the same time.
    CDocumentMsgDlg* error = logViewer(ErrorLogViewer);
    CDocumentMsgDlg* message = logViewer(MessageLogViewer);
    ASSERT_TRUE(error && message && logViewer(DebugLogViewer));
    EXPECT_NE(error, message);
    EXPECT_TRUE(error->isVisible() && message->isVisible());
    EXPECT_EQ(error->windowTitle(), "Error Log");
    EXPECT_EQ(logViewer(DebugLogViewer)->windowTitle(), "Debug Log");
    EXPECT_EQ(error->GetButtonCount(), 1);
    EXPECT_NE(error->GetText().find("e1"), std::string::npos);
    EXPECT_NE(message->GetText().find("m1"), std::string::npos);
    EXPECT_TRUE(logViewer(DebugLogViewer)->GetText().empty());
    // The file grows by a line and the same command runs again.
    writeFile(folder + "/error", "e1\r\ne2\r\n");
    frame_->commands().run(kErrorLog);
    // The same viewer is reused and its text reloaded, so the new line shows.
    EXPECT_EQ(logViewer(ErrorLogViewer), error);
    EXPECT_NE(error->GetText().find("e2"), std::string::npos);
}

// Saving a ".tad2" data file: the ".tad" beside it, the ".tad2" removed after
// the save alone, and an existing ".tad" of that name never replaced without
// the Save As dialog's overwrite prompt.
TEST_F(MainMenusTest, SaveOfOldFormatDataFile) {
    CRun* run = curSlot().run.getRun();
    ASSERT_NE(run, nullptr);
    kvrunkit::SyntheticRunSpec shape;
    shape.cycles = 2;
    kvrunkit::SyntheticRun(shape).fill(*run);
    run->rebuild();
    const std::string folder = file("docs");
    mkdir(folder.c_str(), 0755);
    const std::string old = folder + "/run.tad2", tad = folder + "/run.tad";
    // Each save starts from a fresh 10-byte ".tad2" file set as the slot's data path, with the
    // slot showing a run.
    auto prepare = [&] {
        writeFile(old, "old format");
        curSlot().dataRecord.setPath(old);
        curSlot().state = SlotShowingRun;
    };
    auto size = [](const std::string& p) {
        struct stat st;
        // A missing file gives -1, so removal and size can be checked with one call.
        return stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };

    // No ".tad" there: saved beside it, the ".tad2" gone, the notice.
    prepare();
    size_t asked = fake_.ui->questions().size();
    EXPECT_TRUE(OnFileSaveData());
    // More than 10 bytes shows the synthetic run was written, not a copy of the old-format
    // placeholder.
    EXPECT_GT(size(tad), 10);
    EXPECT_EQ(size(old), -1);
    EXPECT_EQ(messages(asked),
              std::vector<std::string>{"This file has been updated to the current Lumetra Monitor file format (*.tad)."});
    EXPECT_EQ(curSlot().dataRecord.path, tad);

    // A ".tad" there: the dialog; Cancel keeps both files as they were.
    writeFile(tad, "another run");
    prepare();
    asked = fake_.ui->questions().size();
    // The next file dialog is answered with Cancel.
    fake_.ui->cancelFile();
    EXPECT_FALSE(OnFileSaveData());
    // 11 and 10 are the lengths of "another run" and "old format", so neither file was touched.
    EXPECT_EQ(size(tad), 11);
    EXPECT_EQ(size(old), 10);
    const auto questions = fake_.ui->questions();
    ASSERT_GT(questions.size(), asked);
    // The first question after the save began was the Save As dialog.
    EXPECT_EQ(questions[asked].kind, kvui::QuestionKind::Save);

    // Another name chosen there: saved to it, the ".tad2" gone, the ".tad" kept.
    prepare();
    const std::string other = folder + "/other.tad";
    // The next file dialog is answered with another path in the same folder.
    fake_.ui->answerFile(other);
    EXPECT_TRUE(OnFileSaveData());
    EXPECT_GT(size(other), 10);
    EXPECT_EQ(size(tad), 11);
    EXPECT_EQ(size(old), -1);
}

TEST_F(MainMenusTest, SlopewiseUse48ForSixColumns) {
    // Before the program exists the command is disabled; once an executable file is there it is
    // enabled.
    EXPECT_FALSE(enabled(kSlopewise));  // the program is not there
    const std::string program = app() + "/utils/slopewise";
    std::filesystem::create_directories(app() + "/utils");
    std::filesystem::remove(program);
    writeFile(program, "#!/bin/sh\n");
    chmod(program.c_str(), 0755);
    EXPECT_TRUE(enabled(kSlopewise));
    const struct {
        int columns;
        std::vector<std::string> argv;
    } cases[] = {{12, {program}}, {6, {program, "use48"}}, {8, {program}}};
    for (const auto& c : cases) {
        OptionMap info;
        // Six columns are paired with 4 rows, and any other count with 8.
        info.setInt("inst.nrows", c.columns == 6 ? 4 : 8);
        info.setInt("inst.ncolumns", c.columns);
        info.setInt("inst.ncolors", 2);
        curSlot().run.getRun();
        // A new run is made before the machine info is set, so the column count comes from this
        // case's info.
        curSlot().run.newRun();
        curSlot().run.setMachInfo(info);
        ASSERT_EQ(curSlot().run.getColumns(), c.columns);
        const size_t before = fake_.ui->starts().size();
        // Each run must start exactly one process, and its argument list is compared.
        EXPECT_TRUE(frame_->commands().run(kSlopewise));
        const auto starts = fake_.ui->starts();
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back().argv, c.argv) << c.columns;
    }
}

TEST_F(MainMenusTest, OpeningDataWhileWatchingARunAsksFirst) {
    kvshelltest::ViewLog log;
    kvshelltest::ViewBehaviour behaviour;
    struct Watching : kvshelltest::FakeStatusView {
        using FakeStatusView::FakeStatusView;
        // Watching always being true makes every data open ask the question first.
        bool IsWatching() override { return true; }
    } status("status", log, behaviour);
    curSlot().statusView = &status;
    int stops = 0, attaches = 0;
    mainCommandHooks().stopStatusTimer = [&stops] { ++stops; };
    mainCommandHooks().attachWithoutWatcher = [&attaches] { ++attaches; };
    const std::string path = file("a.tad");
    writeFile(path, "x");
    theSlotTable().recentFiles.setString("data0", path.c_str());
    const char* question = "Lumetra Monitor seems to be running a protocol.\nAre you sure you want to open a data file?";
    // No: nothing more happens.
    size_t asked = fake_.ui->questions().size();
    // Each answer is queued before the call it is for; No on both routes asks the question twice
    // and calls neither hook.
    fake_.ui->answerMessage(kvui::IDNO);
    LoadFileRecent(RecentData, 0);
    fake_.ui->answerMessage(kvui::IDNO);
    OnFileOpenData();
    EXPECT_EQ(messages(asked), (std::vector<std::string>{question, question}));
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(attaches, 0);
    // Yes on Open: the status timer stops, the open dialog (cancelled here)
    // and then the attach without a watcher. A changed data file that
    // cannot be saved in place stops it before.
    fake_.ui->answerMessage(kvui::IDYES);
    OnFileOpenData();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(attaches, 0);
    // The first Yes stops the timer once, then the save fails with a message and attach is not
    // called.
    EXPECT_EQ(messages(asked).back(), "Unable to save Data file.");
    // After the snapshot, the same Yes gets past the save, the open dialog is cancelled, and
    // attach runs once.
    FTsnapshotDoc(curSlot().dataRecord, curSlot().run);
    fake_.ui->answerMessage(kvui::IDYES);
    fake_.ui->cancelFile();
    OnFileOpenData();
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(attaches, 1);
    // TearDown does not clear the status view, so the pointer to this local view is removed here.
    curSlot().statusView = nullptr;
}
