// The run-control panel: buttons by run events and permissions, the status
// display, the banners, and Pause, Skip and Stop with their marks.
#include "gui/run/DlgSwitch.h"
#include "gui/run/ServerLaunch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QImage>

#include <sys/stat.h>

#include "core/RIP.h"
#include "gui/kit/NotifyBox.h"
#include "gui/run/RunPanelLogic.h"
#include "testkit/CommaLocale.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

namespace {

// Stands in for the panel's context. Each override returns a public field that a test sets, or
// records the call (events, views, calls, estimates and the two counters) so a test can check what
// the panel asked for. notifyRunEvent also hands the code back to the panel in `panel`, so an
// event the panel raises reaches its own SetRunEvent as it would through the real receiver.
class FakePanelContext : public PanelContext {
public:
    std::string ripPath() override { return rip; }
    int runState() override { return state; }
    void setRunState(int s) override { state = s; }
    bool hasQuantData() override { return quant; }
    bool hasMeltData() override { return melt; }
    int statusViewServerPid() override { return serverPid; }
    bool runHasStatusHistory() override { return history; }
    HXCStat lastRunStatus() override { return last; }
    bool runHasProtocol() override { return protocol; }
    int protocolStepCount() override { return steps; }
    // Only the step in readStep reads the plate; its default of -1 means no step reads until a
    // test sets it, as the banner test does with 7.
    bool protocolReadsAt(int machineStep) override { return machineStep == readStep; }
    int plateReadCount() override { return reads; }
    // Fills in the step and cycle from the fields but answers true only once reads is above 0, so
    // with the defaults no plate read has happened yet.
    bool lastPlateRead(int& s, int& c) override {
        s = lastReadStep;
        c = lastReadCycle;
        return reads > 0;
    }
    int masterPlateReadTimeMs() override { return plateReadTime; }
    // Records the step and cycle the panel asks about, so a test can check how the panel parsed
    // "endproceed"; the third argument is ignored and the answer is always the fixed estimate.
    int estimateRemainingTime(int s, int c, int) override {
        estimates.push_back({s, c});
        return estimate;
    }
    void notifyRunEvent(int code) override {
        events.push_back(code);
        if (panel) panel->SetRunEvent(code);
    }
    void switchView(int id) override { views.push_back(id); }
    void startRun() override { ++runs; }
    void refreshMasterRunControls() override { ++refreshes; }
    // The run directory into the data file: the directory goes (into the
    // backups) unless the glob keeps it, as when both the save and the move
    // into the backups failed.
    bool globRunDirectory() override {
        calls.push_back("glob");
        // Taken before the removal below, so a Stop test can check that the "stop" mark was
        // already written when the glob ran.
        stopAtGlob = RIP(rip).isSet("stop");
        if (!globKeeps) std::filesystem::remove_all(rip);
        return globOk;
    }
    bool loadMasterFile(const std::string& path) override {
        calls.push_back("load " + path);
        return loadOk;
    }
    void newDocuments() override { calls.push_back("new"); }
    void initStatus(bool) override { calls.push_back("initStatus"); }
    std::string appFolder() override { return app; }
    QWidget* mainFrame() override { return nullptr; }

    // Null until fresh() sets it; TearDown clears it before the panel goes, so notifyRunEvent
    // never forwards to a destroyed panel.
    CDlgSwitch* panel = nullptr;
    std::string rip, app;
    int state = 0;
    // protocol true with steps 5 gives step indexes 0 to 4, so index 4 is the last step in the
    // infinite-hold case.
    bool quant = false, melt = false, history = false, protocol = true;
    int serverPid = 0;
    HXCStat last;
    int steps = 5, readStep = -1, reads = 0, lastReadStep = 0, lastReadCycle = 0;
    int plateReadTime = 7840, estimate = 0;
    // globOk false sends Stop down the recovery path; globKeeps true leaves the run directory in
    // place after the glob.
    bool globOk = true, globKeeps = false, loadOk = true, stopAtGlob = false;
    std::vector<std::pair<int, int>> estimates;
    std::vector<int> events, views;
    std::vector<std::string> calls;
    int runs = 0, refreshes = 0;
};

class DlgSwitchTest : public kvui::testing::OffscreenTest {
protected:
    // The run directory is the path "RIP" under the test folder, created as a folder; rip_ points
    // at the same path so tests can set and clear marks in it.
    void SetUp() override {
        OffscreenTest::SetUp();
        ctx_.rip = file("RIP");
        ctx_.app = dir();
        ::mkdir(ctx_.rip.c_str(), 0700);
        rip_.path() = ctx_.rip;
        fresh();
    }
    // A new panel over an empty run directory and a fresh slot.
    void fresh() {
        // The old panel goes before the context is replaced, since each panel is built over ctx_.
        panel_.reset();
        // Removing and re-creating the folder drops every mark of the previous case; a case may
        // also have removed the folder itself through the glob.
        rip_.destroy();
        ::mkdir(ctx_.rip.c_str(), 0700);
        // Only the two paths survive the reset; every other field returns to its default.
        const std::string rip = ctx_.rip, app = ctx_.app;
        ctx_ = FakePanelContext();
        ctx_.rip = rip;
        ctx_.app = app;
        panel_ = std::make_unique<CDlgSwitch>(ctx_);
        // Set before InitDialog, so events the panel raises while it initialises already reach it.
        ctx_.panel = panel_.get();
        panel_->InitDialog();
        panel_->show();
    }
    // Clears the back pointer before the panel is destroyed, for the same reason as in fresh().
    void TearDown() override {
        ctx_.panel = nullptr;
        panel_.reset();
        OffscreenTest::TearDown();
    }
    // Dereferences the found label directly, so the id must name a QLabel on the panel.
    std::string text(int id) { return kvui::findControl<QLabel>(panel_.get(), id)->text().toStdString(); }
    // The enabled states in kPanelButtons order, which the table test lists as Master, Run, Stop,
    // Pause, Skip, Status, Quant, Melt, Analysis.
    std::vector<bool> buttons() {
        std::vector<bool> out;
        for (int id : kPanelButtons) out.push_back(panel_->IsButtonEnabled(id));
        return out;
    }
    // A run being watched: "rip.mast", run state 2, the instrument there.
    void watchingRun() {
        rip_.mark("rip.mast");
        ctx_.state = kRunStateWatching;
        ctx_.history = true;
        // A non-zero pid marks a watched server; the Stop cases set it back to 0 to take the path
        // without one.
        ctx_.serverPid = 4242;
        panel_->SetInstrumentAvailable(true);
    }
    // Only Message-kind questions, in the order they were asked.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // A status at the given protocol step and cycle out of 40, with the block at 60 C.
    static HXCStat step(int protocolStep, int cycle, float stepTime = 5.0f) {
        HXCStat r;
        r.protocolStep = protocolStep;
        r.cycleNumber = cycle;
        r.stepTime = stepTime;
        r.cycles = 40;
        r.blockTemp = 60.0f;
        return r;
    }

    FakePanelContext ctx_;
    RIP rip_;
    std::unique_ptr<CDlgSwitch> panel_;
};

TEST_F(DlgSwitchTest, RunEventsAgainstTheButtonTable) {
    using B = std::vector<bool>;
    // Master, Run, Stop, Pause, Skip, Status, Quant, Melt, Analysis
    struct Row {
        const char* name;
        int state;
        bool quant, melt;
        std::vector<int> events;
        B enabled;
    };
    const Row rows[] = {
        {"nothing allowed yet: Master only", kRunStateLoaded, false, false, {}, B{1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"run allowed in state 1", kRunStateLoaded, false, false, {12291}, B{1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"run allowed, then not", kRunStateLoaded, false, false, {12291, 12290}, B{1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"run allowed in state 2 is not enabled", kRunStateWatching, false, false, {12291},
         B{1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"stop, pause, skip allowed in state 2", kRunStateWatching, false, false, {12292, 16399, 24591},
         B{1, 0, 1, 1, 1, 1, 0, 0, 0}},
        {"and taken back", kRunStateWatching, false, false, {12292, 16399, 24591, 12293, 16384, 24576},
         B{1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"stop allowed in state 3 is not enabled; Status is", kRunStateEnded, false, false, {12292},
         B{1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"quantitation data: Quantitation and Analysis", kRunStateEnded, true, false, {}, B{1, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"melting data: Melting Curve", kRunStateEnded, false, true, {}, B{1, 0, 0, 0, 0, 1, 0, 1, 0}},
        {"an editor open disables all, Master too", kRunStateLoaded, true, true, {12291, 20480},
         B{0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"closed with OK or Cancel", kRunStateLoaded, true, true, {12291, 20480, 20481}, B{1, 1, 0, 0, 0, 0, 1, 1, 1}},
        {"views refreshed end the editing", kRunStateLoaded, false, false, {20480, 8193}, B{1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a master file loaded ends the editing", kRunStateLoaded, false, false, {12291, 20480, 8450},
         B{1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"new documents end the editing", kRunStateLoaded, false, false, {12291, 20480, 8451},
         B{1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"an unknown code only recomputes", kRunStateLoaded, false, false, {12291, 999}, B{1, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        ctx_.state = row.state;
        ctx_.quant = row.quant;
        ctx_.melt = row.melt;
        // The quantitation and melting rows send no events, so this call is what applies the row's
        // state and data flags to the buttons before the row's own codes. For example "run
        // allowed, then not": 12291 turns Run on, then 12290 turns it off again.
        panel_->SetRunEvent(0);
        for (int code : row.events) panel_->SetRunEvent(code);
        EXPECT_EQ(buttons(), row.enabled);
    }
}

TEST_F(DlgSwitchTest, ReadyInManualModeWithTemperaturesWithAPoint) {
    // The locale uses a decimal comma for this scope, yet the values below must show a point:
    // 94.54 becomes " 94.5 C", five characters with one decimal.
    kvtest::CommaLocale comma(file("locale"));
    rip_.mark("manualmode");
    ctx_.state = kRunStateLoaded;
    panel_->SetInstrumentAvailable(true);
    HXCStat r;
    r.blockTemp = 94.54f;
    r.sampleTemp = 5.0f;
    r.lidTemp = 105.0f;
    EXPECT_TRUE(panel_->UpdateStatus(r));
    EXPECT_EQ(text(kIdStatusValue), "Ready");
    EXPECT_EQ(text(kIdBlockValue), " 94.5 C");
    EXPECT_EQ(text(kIdSampleValue), "  5.0 C");
    EXPECT_EQ(text(kIdLidValue), "105.0 C");
    EXPECT_EQ(text(kIdRemainValue), "--:--:--");
    // In the loaded state with the instrument present, one status pass raises exactly one event,
    // kEvRunAllowed.
    EXPECT_EQ(ctx_.events, std::vector<int>{kEvRunAllowed});
    EXPECT_TRUE(panel_->IsButtonEnabled(kBtnRun)) << "the event reaches the panel through its receiver";
    QImage image;
    kvui::testing::grabPng(panel_.get(), "ready", &image);
    // The toolbar spans the panel, 64 units of 1.5 pixels: 96 pixels; its
    // buttons are 40-pixel rows from y = 15.
    EXPECT_EQ(panel_->width(), 96);
    // A disabled button (Stop): grey on white.
    const QRect stop(0, 15 + 2 * 40, 96, 40);
    // A 96 by 40 row has 3840 pixels, so over 1500 white pixels with no dark blue means a greyed
    // button.
    EXPECT_GT(kvui::testing::countColour(image, QColor(255, 255, 255), 0, stop), 1500);
    EXPECT_EQ(kvui::testing::countColour(image, QColor(0, 0, 96), 0, stop), 0);
    // An enabled one (Master): dark blue.
    EXPECT_GT(kvui::testing::countColour(image, QColor(0, 0, 96), 0, QRect(0, 15, 96, 40)), 1500);

    // "fail" in the directory: the hand-over answers false.
    rip_.mark("fail");
    EXPECT_FALSE(panel_->UpdateStatus(r));
    // Lost: "No Instrument", temperatures "-- C".
    panel_->SetInstrumentAvailable(false);
    EXPECT_EQ(text(kIdStatusValue), "No Instrument");
    EXPECT_EQ(text(kIdBlockValue), "-- C");
    EXPECT_FALSE(panel_->IsButtonEnabled(kBtnRun));
}

// Both failure marks are set and three losses are reported, yet exactly two messages appear, one
// per mark, because each mark is removed once its message is shown.
TEST_F(DlgSwitchTest, CommunicationFailuresAreShownOnceAndRemoved) {
    rip_.mark("cyclerfail");
    rip_.mark("dspfail");
    panel_->SetInstrumentAvailable(false);
    panel_->SetInstrumentAvailable(false);
    panel_->SetInstrumentAvailable(false);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "The current instrument has disconnected due to a communications error with the "
                              "thermal cycler.",
                              "The current instrument has disconnected due to a communications error with the "
                              "real-time detector."}));
    EXPECT_FALSE(rip_.isSet("cyclerfail"));
    EXPECT_FALSE(rip_.isSet("dspfail"));
}

TEST_F(DlgSwitchTest, EdgeCases) {
    {
        SCOPED_TRACE("an infinite hold at the last step");
        watchingRun();
        rip_.mark("INF");
        ctx_.last = step(4, 1);  // 5 steps: index 4 is the last
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(text(kIdStatusValue), "Infinite Step");
        EXPECT_EQ(text(kIdRemainValue), "00:00:00");
        // With 40 cycles from step(), the cycle shows "1 of 40".
        EXPECT_EQ(text(kIdStepValue), "4 of 4");
        EXPECT_EQ(text(kIdCycleValue), "1 of 40");
        rip_.clear("INF");
    }
    {
        SCOPED_TRACE("door open: empty status, the red banner, the countdown stands, Pause disabled");
        fresh();
        watchingRun();
        // The countdown is taken from this estimate when the run starts and the first status
        // arrives.
        ctx_.estimate = 600;
        panel_->SetRunEvent(kEvRunStarted);
        ctx_.last = step(2, 3);
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(panel_->remainingSeconds(), 600);
        EXPECT_TRUE(panel_->IsButtonEnabled(kBtnPause));
        rip_.mark("dooropen");
        // 20 s pass with the door open and the countdown stays at 600.
        fake.clock->advance(10000);
        panel_->UpdateStatus(ctx_.last);
        fake.clock->advance(10000);
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(panel_->remainingSeconds(), 600);
        EXPECT_EQ(text(kIdStatusValue), "");
        EXPECT_TRUE(panel_->doorBanner().visible);
        EXPECT_FALSE(panel_->IsButtonEnabled(kBtnPause));
        QImage image;
        kvui::testing::grabPng(panel_.get(), "door-open", &image);
        const QRect banner = panel_->doorBanner().rect.adjusted(2, 2, -2, -2);
        // The banner is shrunk by 2 pixels on each side to skip its border; more than a third of
        // it must be red within a tolerance of 8.
        EXPECT_GT(kvui::testing::countColour(image, QColor(255, 0, 0), 8, banner), banner.width() * banner.height() / 3);
        // Door closed: time counts again from now.
        rip_.clear("dooropen");
        // Only the 5 s since the door closed count: 600 - 5 = 595, not 600 - 25.
        fake.clock->advance(5000);
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(panel_->remainingSeconds(), 595);
        EXPECT_FALSE(panel_->doorBanner().visible);
        EXPECT_EQ(text(kIdStatusValue), "Running");
    }
    {
        SCOPED_TRACE("a smaller estimate replaces the countdown, a larger one is ignored");
        fresh();
        watchingRun();
        ctx_.estimate = 600;
        panel_->SetRunEvent(kEvRunStarted);
        ctx_.last = step(2, 3);
        panel_->UpdateStatus(ctx_.last);
        // "step:3" and "cycle:2" reach the estimate as (2, 1), each one lower. 900 is above the
        // running 600, so the countdown keeps 600; the file is removed once read.
        kvtest::writeFile(rip_.keyPath("endproceed"), "step:3\r\ncycle:2\r\n");
        ctx_.estimate = 900;
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(panel_->remainingSeconds(), 600);
        EXPECT_FALSE(rip_.isSet("endproceed"));
        EXPECT_EQ(ctx_.estimates.back(), (std::pair<int, int>{2, 1}));
        // No cycle line: the cycle counts as 1 and reaches the estimate as 0; 300 is below 600, so
        // it replaces the countdown.
        kvtest::writeFile(rip_.keyPath("endproceed"), "step:4\r\n");
        ctx_.estimate = 300;
        panel_->UpdateStatus(ctx_.last);
        EXPECT_EQ(panel_->remainingSeconds(), 300);
        EXPECT_EQ(ctx_.estimates.back(), (std::pair<int, int>{3, 0})) << "a missing cycle counts as 1";
    }
    {
        SCOPED_TRACE("Skip twice before the server obeys: proceed once, Skip off at once, back after");
        fresh();
        watchingRun();
        ctx_.last = step(2, 3);
        panel_->UpdateStatus(ctx_.last);
        ASSERT_TRUE(panel_->IsButtonEnabled(kBtnSkip));
        fake.ui->answerMessage(kvui::IDYES);
        panel_->OnBtnSkip();
        EXPECT_TRUE(rip_.isSet("proceed"));
        EXPECT_FALSE(panel_->IsButtonEnabled(kBtnSkip));
        // Stands for the server's content; the second Skip must leave it untouched.
        kvtest::writeFile(rip_.keyPath("proceed"), "server's");  // a second write would empty it
        fake.ui->answerMessage(kvui::IDYES);
        panel_->OnBtnSkip();
        EXPECT_EQ(kvtest::readFile(rip_.keyPath("proceed")), "server's");
        panel_->UpdateStatus(ctx_.last);
        EXPECT_FALSE(panel_->IsButtonEnabled(kBtnSkip));
        // While the "proceed" mark stays, Skip stays off and the notice shows; once the mark is
        // cleared the next pass turns Skip on and hides the notice.
        ASSERT_NE(panel_->proceedNotice(), nullptr);
        EXPECT_TRUE(panel_->proceedNotice()->IsShown());
        rip_.clear("proceed");
        panel_->UpdateStatus(ctx_.last);
        EXPECT_TRUE(panel_->IsButtonEnabled(kBtnSkip));
        EXPECT_FALSE(panel_->proceedNotice()->IsShown());
    }
    {
        SCOPED_TRACE("Pause and Resume follow the mark");
        fresh();
        watchingRun();
        ctx_.last = step(2, 3);
        panel_->UpdateStatus(ctx_.last);
        // Pause writes the mark at once, but Resume and "Paused" show only after the next status
        // pass; a second press removes the mark.
        panel_->OnBtnPause();
        EXPECT_TRUE(rip_.isSet("pause"));
        EXPECT_FALSE(panel_->resumeShown()) << "only from the next status pass";
        panel_->UpdateStatus(ctx_.last);
        EXPECT_TRUE(panel_->resumeShown());
        EXPECT_EQ(text(kIdStatusValue), "Paused");
        panel_->OnBtnPause();
        EXPECT_FALSE(rip_.isSet("pause"));
        panel_->UpdateStatus(ctx_.last);
        EXPECT_FALSE(panel_->resumeShown());
    }
    {
        SCOPED_TRACE("Stop answered No leaves the run");
        fresh();
        watchingRun();
        fake.ui->answerMessage(kvui::IDNO);
        panel_->OnBtnstop();
        EXPECT_FALSE(rip_.isSet("stop"));
        EXPECT_EQ(ctx_.state, kRunStateWatching);
    }
    {
        SCOPED_TRACE("Stop without a watched server waits at most 3 s for ended, then recovers the documents");
        fresh();
        watchingRun();
        // With no watched server and a failing glob, Stop polls for "ended" and then recovers the
        // documents itself.
        ctx_.serverPid = 0;
        ctx_.globOk = false;
        ctx_.calls.clear();
        const int64_t slept = fake.clock->sleptMs();
        fake.ui->answerMessage(kvui::IDYES);
        panel_->OnBtnstop();
        EXPECT_TRUE(ctx_.stopAtGlob);
        // No "ended" mark appears, so the wait runs its full 3000 ms.
        EXPECT_EQ(fake.clock->sleptMs() - slept, 3000);
        EXPECT_EQ(ctx_.calls, (std::vector<std::string>{"glob", "new", "initStatus"}));
        EXPECT_EQ(ctx_.state, kRunStateEnded);
        EXPECT_FALSE(panel_->IsButtonEnabled(kBtnStop));
        EXPECT_EQ(ctx_.refreshes, 1);
        // With "ended" there at the first look, and a most recent master file.
        ::mkdir(ctx_.rip.c_str(), 0700);
        rip_.clear("stop");
        rip_.mark("ended");
        kvtest::writeFile(file("mostrecent.mast"), "");
        ctx_.calls.clear();
        ctx_.loadOk = false;
        const int64_t slept2 = fake.clock->sleptMs();
        fake.ui->answerMessage(kvui::IDYES);
        panel_->OnBtnstop();
        // "ended" is there at the first look, so only 500 ms are slept, and the most recent master
        // file is loaded between the glob and the new documents.
        EXPECT_EQ(fake.clock->sleptMs() - slept2, 500);
        EXPECT_EQ(ctx_.calls, (std::vector<std::string>{"glob", "load " + file("mostrecent.mast"), "new", "initStatus"}));
    }
    {
        SCOPED_TRACE("Stop without a watched server, the run directory kept by the glob: no monitoring in it");
        fresh();
        watchingRun();
        rip_.mark("ended");
        ctx_.serverPid = 0;
        ctx_.globOk = false;
        ctx_.globKeeps = true;
        ctx_.calls.clear();
        // No most recent master file, so nothing is loaded.
        std::filesystem::remove(file("mostrecent.mast"));
        fake.ui->answerMessage(kvui::IDYES);
        panel_->OnBtnstop();
        // With the run directory kept, the calls stop after "new": initStatus is not called.
        EXPECT_EQ(ctx_.calls, (std::vector<std::string>{"glob", "new"}));
        EXPECT_TRUE(rip_.isSet("rip.mast")) << "the run's files stay";
        EXPECT_EQ(messages().back(), KeptRunMessage(ctx_.rip));
        EXPECT_EQ(ctx_.state, kRunStateEnded);
    }
}

// Progress is the elapsed time over the expected read time, in percent, at most 100. 4000 ms
// expects 4 s, so 1000 ms gives 25; 800 ms counts as 1.0 s, so 500 ms gives 50 and 2000 ms stops
// at 100.
TEST_F(DlgSwitchTest, ReadingPlateBannerProgress) {
    struct Row {
        int plateReadTime;
        int64_t afterMs;
        float progress;
    };
    // Before the first read the master view's time (whole seconds), below
    // 1000 ms an expected 1.0 s.
    const Row rows[] = {{4000, 1000, 25.0f}, {800, 500, 50.0f}, {800, 2000, 100.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.plateReadTime);
        fresh();
        watchingRun();
        ctx_.last = step(2, 3);
        // The machine step 7 matches readStep, so protocolReadsAt answers true and this step
        // counts as a plate read.
        ctx_.last.stepnummach = 7;
        ctx_.readStep = 7;
        ctx_.plateReadTime = row.plateReadTime;
        panel_->UpdateStatus(ctx_.last);
        fake.clock->advance(row.afterMs);
        panel_->RefreshRunDisplay();
        EXPECT_TRUE(panel_->readingBanner().visible);
        EXPECT_FLOAT_EQ(panel_->readingBanner().progress, row.progress);
        // While the reading banner shows, the status text stays empty.
        EXPECT_EQ(text(kIdStatusValue), "");
    }
    QImage image;
    kvui::testing::grabPng(panel_.get(), "reading-plate", &image);
    // Grabs the panel left by the last row; more than 20 pixels of the banner must be within 8 of
    // its blue.
    EXPECT_GT(kvui::testing::countColour(image, QColor(0, 0, 192), 8, panel_->readingBanner().rect), 20);
}

}  // namespace
