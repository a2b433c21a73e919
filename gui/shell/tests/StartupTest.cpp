/*
 * Tests start-up and close. First come the pure checks: screen size and DPI, frame placement,
 * splash timing, and the document kind of a command-line path. Then, on the shell fixture with
 * fake views, come how a start-up document is routed and the order in which the close sequence
 * calls the document layer, the views and the status thread. CloseTest replaces every shell
 * hand-over with a lambda that appends its name to the fake views' log and returns a member flag.
 * Each test can then read all calls back in one order with log.take().
 */
#include "gui/shell/Startup.h"

#include "gui/app/HandOvers.h"
#include "gui/app/tests/RecordingViews.h"
#include "gui/app/tests/ShellFixture.h"

#include <sys/stat.h>

using kvshelltest::ShellTest;
using Lines = std::vector<std::string>;

namespace {

// Builds a screen whose work area is its whole geometry at the origin, with the same DPI on both
// axes; the default of 96 is the DPI that draws no warning.
kvui::ScreenInfo screenOf(int width, int height, int dpi = 96) {
    kvui::ScreenInfo s;
    s.geometry = {0, 0, width, height};
    s.workArea = s.geometry;
    s.dpiX = s.dpiY = dpi;
    return s;
}

// The refusal text for a screen under 1024 x 768; its line breaks and blank line must match
// checkScreen's message character for character.
const char* const kLowResolution =
    "The screen resolution is too low; Lumetra Monitor\n requires a resolution of 1024 x 768.\n\nPlease adjust the "
    "resolution and restart Lumetra Monitor.";

}  // namespace

// A screen of at least 1024 x 768 proceeds. A screen one pixel short on either side stops with the
// low-resolution text whatever its DPI. A large enough screen at 120 DPI still proceeds, but with
// a DPI warning and the "continuing" log line.
TEST(StartupTest, ScreenCheck) {
    const struct {
        int width, height, dpi;
        bool proceed;
        std::string message;
        std::string log;
    } cases[] = {
        {1024, 768, 96, true, "", ""},
        {1280, 1024, 96, true, "", ""},
        {1023, 768, 96, false, kLowResolution, "CMainFrame::OnCreate -- low resolution - exiting"},
        {1024, 767, 96, false, kLowResolution, "CMainFrame::OnCreate -- low resolution - exiting"},
        {1023, 700, 120, false, kLowResolution, "CMainFrame::OnCreate -- low resolution - exiting"},
        {1024, 768, 120, true,
         "The current monitor DPI setting is 120; Lumetra Monitor was designed for a DPI of 96.  This may cause "
         "graphical display errors.\n\nPlease adjust the DPI setting and restart Lumetra Monitor.",
         "CMainFrame::OnCreate -- low resolution - continuing"},
    };
    // The width and height are streamed with each failure so the failing row can be found.
    for (const auto& c : cases) {
        const ScreenCheck check = checkScreen(screenOf(c.width, c.height, c.dpi));
        EXPECT_EQ(check.proceed, c.proceed) << c.width << "x" << c.height;
        EXPECT_EQ(check.message, c.message) << c.width << "x" << c.height;
        EXPECT_EQ(check.log, c.log) << c.width << "x" << c.height;
    }
}

TEST(StartupTest, FramePlacement) {
    const kvui::ScreenRect current{50, 40, 800, 600};
    // On a 1024-wide screen the frame goes to the origin at width 1023, and its height is 682 plus
    // the bar height given: 682 + 22 = 704.
    EXPECT_EQ(framePlacement(1024, current, 22), (kvui::ScreenRect{0, 0, 1023, 704}));
    // A wider screen keeps the current frame's origin (50, 40) and takes width 1024 instead of the
    // current 800.
    EXPECT_EQ(framePlacement(1280, current, 22), (kvui::ScreenRect{50, 40, 1024, 704}));
    EXPECT_EQ(framePlacement(1024, current, 0), (kvui::ScreenRect{0, 0, 1023, 700}));  // 18 when none is given
}

// The splash stays up 3000 ms from its start: the wait is 3000 minus the time already gone,
// floored at 0. For example 10400 - 10000 = 400 ms gone leaves 2600.
TEST(StartupTest, SplashKeepsThreeSeconds) {
    EXPECT_EQ(splashRemainingMs(10000, 10400), 2600);  // a fast start
    EXPECT_EQ(splashRemainingMs(10000, 12999), 1);
    EXPECT_EQ(splashRemainingMs(10000, 13000), 0);
    EXPECT_EQ(splashRemainingMs(10000, 14500), 0);     // a slow one: nothing added
    EXPECT_EQ(splashRemainingMs(10000, 9000), 3000);   // a clock that went back counts as no time
}

TEST(StartupTest, CommandLineDocumentKinds) {
    const std::pair<const char*, int32_t> cases[] = {
        {"/d/run.tad", DocData},    {"/d/run.tad2", DocData}, {"/d/run.TAD", DocNone}, {"/d/a.mast", DocMaster},
        {"/d/p.plate", DocPlate},   {"/d/p.prot", DocProtocol}, {"/d/readme", DocNone}, {"/d/x.txt", DocNone},
        {"", DocNone},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(startupDocumentKind(path), kind) << path;
}

// Each test here starts after init() has run on a tree with no programs behind its links, so the
// slot table and paths are those of a real start.
class CloseTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        buildTree();
        init();
        views_ = std::make_unique<kvshelltest::FakeViews>();
        ShellHandOvers& h = shellHandOvers();
        h.loadDataFile = [this](const std::string& p) { return record("loadDataFile(" + p + ")"); };
        h.openFile = [this](int kind, const std::string& p) {
            return record("openFile(" + std::to_string(kind) + "," + p + ")");
        };
        h.dataDocumentChanged = [this] { return record("dataDocumentChanged", changed); };
        h.saveDataInPlace = [this] { return record("saveDataInPlace", saves); };
        h.askSaveAll = [this] { return record("askSaveAll", saveAll); };
        h.resetDocuments = [this] { return record("resetDocuments"); };
        h.endStatus = [this] { return record("endStatus"); };
        h.stopStatusThread = [this] { return record("stopStatusThread"); };
    }
    void TearDown() override {
        views_.reset();
        ShellTest::TearDown();
    }
    // Writes to the same log the fake views use, so hand-over calls and view calls interleave in
    // the one order they happened; returns the answer the hand-over should give.
    bool record(const std::string& line, bool answer = true) {
        views_->log.add(line);
        return answer;
    }
    // What the hand-overs answer: whether the data document changed, whether saving it in place
    // works, and whether the user lets the save-all go on.
    bool changed = false, saves = true, saveAll = true;
    std::unique_ptr<kvshelltest::FakeViews> views_;
};

TEST_F(CloseTest, StartupDocumentGoesToTheDocumentLayer) {
    SwitchView(ViewMaster);
    // Drops what switching to the master view logged, so only the start-up document's calls are
    // compared.
    views_->log.take();
    // Upper-case .TAD is no known kind, so it is refused before any hand-over is called.
    EXPECT_FALSE(loadStartupDocument("/d/run.TAD"));
    EXPECT_TRUE(views_->log.take().empty());
    EXPECT_TRUE(loadStartupDocument("/d/run.tad2"));
    EXPECT_EQ(views_->log.take(), Lines{"loadDataFile(/d/run.tad2)"});
    EXPECT_TRUE(loadStartupDocument("/d/a.plate"));
    // A plate goes to openFile as kind 1, and the master view then refreshes its summary.
    EXPECT_EQ(views_->log.take(), (Lines{"openFile(1,/d/a.plate)", "Mast.UpdateMasterSummary"}));
}

TEST_F(CloseTest, CloseInOrder) {
    SwitchView(ViewMaster);
    // Plate, status and quant views beside the master. The expected order below tears down plate,
    // quant, status and master last, and only plate and quant get DestroyWindow.
    for (int32_t kind : {ViewPlate, ViewStatus, ViewQuant}) CreateChildWindow(kind);
    theSlotTable().recentFiles.setString("data0", "/d/x.tad");
    const std::string temp = appPaths().tempFolder;
    views_->log.take();
    // The callback passed in runs last, after the status thread has been stopped.
    EXPECT_TRUE(runCloseSequence([this] { record("deletePanel"); }));
    EXPECT_EQ(views_->log.take(),
              (Lines{"askSaveAll", "resetDocuments", "endStatus", "Plate.DestroyWindow", "Plate.delete",
                     "Quant.DestroyWindow", "Quant.delete", "Status.delete", "Mast.delete", "stopStatusThread",
                     "deletePanel"}));
    // The recent-files list is written to the shared user's mru file as name:path lines ending in
    // CRLF.
    EXPECT_EQ(kvtest::readFile(app() + "/Users/Shared/mru"), "data0:/d/x.tad\r\n");
    EXPECT_EQ(curSlot().masterView, nullptr);
    EXPECT_EQ(theSlotTable().currentView, nullptr);
    struct stat st;
    // The temporary work folder made by init() is gone once the close has finished.
    EXPECT_NE(stat(temp.c_str(), &st), 0);
}

// Case one refuses the save-all at once. Case two watches a run, and No stops before any hand-over
// is called. Case three answers Yes, so a changed data document is saved in place, and the failed
// save stops the close.
TEST_F(CloseTest, CancelledCloses) {
    const struct {
        const char* what;
        bool watching;
        int answer;
        bool changed, saves, saveAll;
        Lines calls;
    } cases[] = {
        {"a save of the documents cancelled", false, 0, false, true, false, {"askSaveAll"}},
        {"a run is watched, No", true, kvui::IDNO, false, true, true, {}},
        {"a run is watched, Yes, the data file fails to save", true, kvui::IDYES, true, false, true,
         {"dataDocumentChanged", "saveDataInPlace"}},
    };
    for (const auto& c : cases) {
        // Fresh fake views and a fresh log for each case, so one case's calls never leak into the
        // next.
        views_.reset();
        views_ = std::make_unique<kvshelltest::FakeViews>();
        changed = c.changed;
        saves = c.saves;
        saveAll = c.saveAll;
        // A status view that watches a run.
        struct Watching : kvshelltest::FakeStatusView {
            using FakeStatusView::FakeStatusView;
            bool IsWatching() override { return true; }
        };
        // With watching set, status views come from a factory making the subclass above, so the
        // close sees a run under way.
        if (c.watching)
            setViewFactory(ViewStatus, [this](int32_t) -> ShellView* {
                return new Watching("Status", views_->log, views_->behaviour[ViewStatus]);
            });
        CreateChildWindow(ViewStatus);
        // An answer of 0 queues nothing, since the first case asks no question.
        if (c.answer) fake_.ui->answerMessage(c.answer);
        views_->log.take();
        // Counts the questions so far, so the check below sees exactly one more from this close.
        const size_t asked = fake_.ui->questions().size();
        EXPECT_FALSE(runCloseSequence()) << c.what;
        EXPECT_EQ(views_->log.take(), c.calls) << c.what;
        if (c.watching) {
            ASSERT_EQ(fake_.ui->questions().size(), asked + 1) << c.what;
            EXPECT_EQ(fake_.ui->questions().back().text,
                      "Lumetra Monitor seems to be running a protocol.\nAre you sure you want to exit?");
        }
        // A cancelled close leaves the status view in place.
        EXPECT_NE(curSlot().statusView, nullptr) << c.what;
    }
}
