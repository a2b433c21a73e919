// The status view's run watch on a hand-made run directory: the start
// check, the waiting label and the run-start time-out on the fake clock, a
// server that is gone, and the end-of-run reports.
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/run/StatusPanes.h"
#include "gui/shell/MainMenus.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/Process.h"
#include "ui/testing/Offscreen.h"

#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

bool runWatchPresent(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class RunWatchTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        theSlotTable().reset();
        appPaths() = AppPaths{};
        appPaths().appFolder = dir();
        rip = file("RIP");
        std::filesystem::create_directories(rip);
        curSlot().run.newRun();
        curSlot().rip.path() = rip;
        view = std::make_unique<CFrmStatus>();
        ASSERT_TRUE(view->Create(nullptr, CFrmStatus::kDialogId));
    }
    void TearDown() override {
        view.reset();
        if (server > 0) endServer();
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }
    // A live process standing for the server, its pid in "PID".
    void liveServer() {
        server = kvplat::spawnProcess("/bin/sleep", {"sleep", "120"}, kvplat::SpawnOptions{});
        ASSERT_GT(server, 0);
        RIP(rip).putAtomic(RIP::kServerPidKey, std::to_string(server));
    }
    // The process standing for the server ended, and waited for.
    void endServer() {
        ::kill(server, SIGKILL);
        kvplat::waitProcess(server, 10000, nullptr);
        server = -1;
    }
    // The server started for the run seen beginning it: what the run start
    // writes into the run directory written once, monitoring attached (with
    // the check) to the run's server, and the run watched.
    void expectRunBegun(int begunCalls, const std::vector<bool>& monitoring) {
        EXPECT_FALSE(view->IsStarting());
        EXPECT_TRUE(view->IsWatching());
        EXPECT_EQ(begunCalls, 1);
        EXPECT_EQ(monitoring, std::vector<bool>{true});
        EXPECT_EQ(view->serverPid(), server);
        EXPECT_EQ(curSlot().state, SlotWatching);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    std::string waiting() { return view->lidPane()->waitingLabel->text().toStdString(); }

    std::string rip;
    std::unique_ptr<CFrmStatus> view;
    pid_t server = -1;
};

const char* const kFailedStart = "The protocol failed to initialize and start properly.";

TEST_F(RunWatchTest, AnEndedRunCountsAsNotStarted) {
    RIP marks(rip);
    marks.mark("begun");
    marks.mark("ended");
    const int64_t before = fake.clock->monotonicMs();
    view->WatchRun(rip);
    EXPECT_EQ(fake.clock->monotonicMs() - before, 0) << "told at the first look, without a wait";
    EXPECT_EQ(messages(), (std::vector<std::string>{kFailedStart}));
    EXPECT_EQ(view->watchTimerId(), 0);
    EXPECT_EQ(curSlot().state, SlotShowingRun);
}

// A server the run start has just started, which has not begun the run
// yet: the watch's ticks wait for it, counting the seconds since its start
// on the waiting label, with the GUI's events served between them. Once it
// has begun, what the run start puts into the run directory is written
// (once), monitoring attaches to the run's server and the run is watched.
// One that has not begun 60 s after its start is ended and the start
// reported as timed out; one that ends without beginning is a failed start
// at once.
TEST_F(RunWatchTest, AStartedServerIsWaitedForUntilItBegins) {
    kvui::setPrograms(kvui::systemPrograms());
    fake.clock->advance(10000);
    std::vector<bool> monitoring;
    view->startMonitoring = [&](bool checkOnAttach) {
        monitoring.push_back(checkOnAttach);
        return true;
    };
    int begunCalls = 0;
    auto startedServer = [&](int64_t startedAgoMs) {
        StartedServer s;
        s.handle = server;
        s.startedAtMs = fake.clock->monotonicMs() - startedAgoMs;
        s.onBegun = [&] {
            ++begunCalls;
            EXPECT_TRUE(RIP(rip).isSet("begun")) << "written once the server has begun";
        };
        return s;
    };
    {
        SCOPED_TRACE("begins 7 s after its start");
        liveServer();
        view->WatchRun(rip, startedServer(2000));
        EXPECT_TRUE(view->IsStarting());
        EXPECT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
        EXPECT_EQ(curSlot().state, SlotWatching);
        EXPECT_EQ(waiting(), "<--Waiting for protocol startup-->");
        EXPECT_FALSE(view->lidPane()->waitingLabel->isHidden());
        EXPECT_TRUE(monitoring.empty());
        fake.clock->advance(3000);
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_EQ(waiting(), "<-----Waiting for protocol startup----->");
        EXPECT_TRUE(view->IsStarting());
        EXPECT_EQ(begunCalls, 0);
        fake.clock->advance(2000);
        RIP(rip).mark("rip.mast");
        RIP(rip).mark("begun");
        view->OnTimer(CFrmStatus::kWatchTimerId);
        expectRunBegun(begunCalls, monitoring);
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_EQ(begunCalls, 1);
        EXPECT_TRUE(messages().empty());
        view->StopWatchTimer();
        endServer();
    }
    {
        SCOPED_TRACE("not begun 60 s after its start: ended, the start timed out");
        std::filesystem::remove_all(rip);
        monitoring.clear();
        begunCalls = 0;
        server = kvplat::spawnProcess("/bin/sleep", {"sleep", "120"}, kvplat::SpawnOptions{});
        ASSERT_GT(server, 0);
        view->WatchRun(rip, startedServer(0));
        fake.clock->advance(60000);
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_TRUE(view->IsStarting()) << "60 s: not yet";
        EXPECT_TRUE(kvplat::processAlive(server));
        fake.clock->advance(1);
        std::filesystem::create_directories(rip);
        RIP(rip).mark("rip.mast");
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_FALSE(view->IsStarting());
        EXPECT_FALSE(view->IsWatching());
        EXPECT_FALSE(kvplat::processAlive(server)) << "the server is ended";
        server = -1;
        EXPECT_EQ(messages(), std::vector<std::string>{"An error occurred while starting the protocol. (TIMEOUT)"});
        EXPECT_FALSE(runWatchPresent(rip)) << "the run directory removed";
        EXPECT_EQ(monitoring, std::vector<bool>{true}) << "monitoring started again";
        EXPECT_EQ(begunCalls, 0);
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        EXPECT_TRUE(view->lidPane()->waitingLabel->isHidden());
    }
    {
        SCOPED_TRACE("ends without beginning: a failed start at the next tick");
        const size_t asked = messages().size();
        monitoring.clear();
        server = kvplat::spawnProcess("/bin/true", {"true"}, kvplat::SpawnOptions{});
        ASSERT_GT(server, 0);
        view->WatchRun(rip, startedServer(0));
        ASSERT_TRUE(kvui::testing::waitFor(
            [&] {
                view->OnTimer(CFrmStatus::kWatchTimerId);
                return !view->IsStarting();
            },
            20000));
        server = -1;
        const std::vector<std::string> all = messages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(asked), all.end()), std::vector<std::string>{kFailedStart});
        EXPECT_EQ(begunCalls, 0);
        EXPECT_TRUE(monitoring.empty());
        EXPECT_EQ(curSlot().state, SlotShowingRun);
    }
}

// A manual-mode server's marks are not the run's. When ending monitoring
// has failed, the run start goes on and starts the run's server beside the
// manual-mode server still in the run directory; that one's "begun" (and
// its "ended" or "fail" once it has gone) lie there until the run's server
// makes the directory anew at its start. The start check waits through
// them and takes the run from the run's server's own "begun".
TEST_F(RunWatchTest, AManualModeServersMarksAreNotTheRunsStart) {
    kvui::setPrograms(kvui::systemPrograms());
    std::vector<bool> monitoring;
    view->startMonitoring = [&](bool checkOnAttach) {
        monitoring.push_back(checkOnAttach);
        return true;
    };
    int begunCalls = 0;
    struct Row {
        const char* name;
        std::vector<const char*> marks;  // the manual-mode server's
    };
    const Row rows[] = {
        {"the manual-mode server still running: begun", {"manualmode", "begun", "ready", "status"}},
        {"the manual-mode server stopped: begun, ended, done", {"manualmode", "begun", "ended", "done"}},
        {"the manual-mode server failed: begun, fail", {"manualmode", "begun", "fail"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(rip);
        std::filesystem::create_directories(rip);
        for (const char* mark : row.marks) RIP(rip).mark(mark);
        monitoring.clear();
        begunCalls = 0;
        const size_t asked = messages().size();
        // The run's server, started this moment; it has not begun.
        server = kvplat::spawnProcess("/bin/sleep", {"sleep", "120"}, kvplat::SpawnOptions{});
        ASSERT_GT(server, 0);
        StartedServer started;
        started.handle = server;
        started.startedAtMs = fake.clock->monotonicMs();
        started.onBegun = [&] { ++begunCalls; };
        view->WatchRun(rip, started);
        EXPECT_TRUE(view->IsStarting()) << "at the first look";
        fake.clock->advance(5000);
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_TRUE(view->IsStarting()) << "at a tick 5 s on";
        EXPECT_EQ(begunCalls, 0) << "nothing of the run written into the manual-mode server's directory";
        EXPECT_TRUE(monitoring.empty());
        EXPECT_EQ(messages().size(), asked) << "no failed start";
        EXPECT_EQ(curSlot().state, SlotWatching);

        // The run's server makes its run directory anew and begins.
        std::filesystem::remove_all(rip);
        std::filesystem::create_directories(rip);
        RIP(rip).mark("rip.mast");
        RIP(rip).putAtomic(RIP::kServerPidKey, std::to_string(server));
        RIP(rip).mark("begun");
        view->OnTimer(CFrmStatus::kWatchTimerId);
        expectRunBegun(begunCalls, monitoring);
        EXPECT_EQ(messages().size(), asked);

        view->StopWatchTimer();
        endServer();
    }
}

// The end of a watched run: monitoring starts again (its manual-mode
// server, without the check on attach) once the run directory has gone
// into the backups. A directory the data file could not be made from and
// that could not go into the backups either is the run's only copy: no
// server may be started in it, so monitoring stays stopped and the user is
// told where the reads are kept.
TEST_F(RunWatchTest, MonitoringStartsAgainAfterARunOnlyOnceItsDirectoryIsGone) {
    std::vector<bool> monitoring;
    view->startMonitoring = [&](bool checkOnAttach) {
        monitoring.push_back(checkOnAttach);
        return true;
    };
    const std::string newestBackup = file("buRIP01");
    const std::string backupLock = file("buRIP00");
    struct Row {
        const char* name;
        bool backupsRefuse;  // the backups' lock cannot be taken (a folder in its place)
    };
    const Row rows[] = {
        {"the run directory goes into the backups: monitoring starts again", false},
        {"the run directory is kept: monitoring stays stopped", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(rip);
        std::filesystem::remove_all(newestBackup);
        std::filesystem::remove_all(backupLock);
        std::filesystem::create_directories(rip);
        if (row.backupsRefuse) std::filesystem::create_directories(backupLock);
        monitoring.clear();
        const size_t asked = messages().size();
        // The data file's folder is missing: the data file cannot be saved.
        appPaths().dataFilePath = file("missing/run.tad");
        RIP marks(rip);
        kvtest::writeFile(marks.keyPath("rip.mast"), "the run's master");
        marks.mark("begun");
        liveServer();
        view->WatchRun(rip);
        ASSERT_TRUE(view->IsWatching());
        EXPECT_EQ(monitoring, std::vector<bool>{true}) << "attached to the run's server";
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_TRUE(view->IsWatching());

        // The server ends the run and exits.
        marks.mark("ended");
        endServer();
        view->OnTimer(CFrmStatus::kWatchTimerId);
        EXPECT_FALSE(view->IsWatching());
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        std::vector<std::string> shown = messages();
        shown.erase(shown.begin(), shown.begin() + long(asked));
        const long keptTold = std::count(shown.begin(), shown.end(), KeptRunMessage(rip));
        if (row.backupsRefuse) {
            EXPECT_EQ(kvtest::readFile(rip + "/rip.mast"), "the run's master") << "the run's files stay";
            EXPECT_EQ(monitoring, std::vector<bool>{true}) << "no server started in the kept directory";
            EXPECT_EQ(keptTold, 1);
        } else {
            EXPECT_FALSE(runWatchPresent(rip));
            EXPECT_EQ(kvtest::readFile(newestBackup + "/rip.mast"), "the run's master");
            EXPECT_EQ(monitoring, (std::vector<bool>{true, false}));
            EXPECT_EQ(keptTold, 0);
        }
    }
}

TEST_F(RunWatchTest, WaitingLabelAndTheRunStartTimeOut) {
    RIP(rip).mark("begun");
    liveServer();
    // Status monitoring, as the watch starts it: at the run's start, and
    // again once the run-start time-out has removed the run directory.
    std::vector<bool> monitoring;
    view->startMonitoring = [&](bool checkOnAttach) {
        monitoring.push_back(checkOnAttach);
        return true;
    };
    view->WatchRun(rip);
    ASSERT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
    EXPECT_EQ(monitoring, std::vector<bool>{true});
    EXPECT_EQ(curSlot().state, SlotWatching);
    EXPECT_EQ(view->serverPid(), server);
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<Waiting for protocol startup>");
    fake.clock->advance(3000);
    view->OnTimer(CFrmStatus::kWatchTimerId + 1);  // another timer: nothing
    EXPECT_EQ(waiting(), "<Waiting for protocol startup>");
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<---Waiting for protocol startup--->");
    fake.clock->advance(57000);  // 60 s: not yet
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_TRUE(runWatchPresent(rip));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(monitoring.size(), 1u);
    fake.clock->advance(1000);  // 61 s
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(monitoring, (std::vector<bool>{true, true})) << "monitoring restarted after the time-out";
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "There is a problem with instrument control.  Please contact KVX tech support.",
                              "An error occurred while starting the protocol. (TIMEOUT)"}))
        << "the stand-in ignores \"stop\"";
    EXPECT_FALSE(runWatchPresent(rip)) << "the run directory removed";
    EXPECT_EQ(view->watchTimerId(), 0);
    EXPECT_EQ(curSlot().state, SlotShowingRun);
    EXPECT_TRUE(view->lidPane()->waitingLabel->isHidden());

    // A second run in the same view gets its own 60 s.
    std::filesystem::create_directories(rip);
    RIP(rip).mark("begun");
    RIP(rip).putAtomic(RIP::kServerPidKey, std::to_string(server));
    view->WatchRun(rip);
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<Waiting for protocol startup>");
    EXPECT_EQ(curSlot().state, SlotWatching);
}

TEST_F(RunWatchTest, AServerWithoutPidIsGoneAtTheFirstTick) {
    RIP marks(rip);
    marks.mark("begun");
    view->WatchRun(rip);
    ASSERT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
    marks.mark("ended");
    marks.mark("fail");
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(view->watchTimerId(), 0);
    EXPECT_EQ(curSlot().state, SlotShowingRun);
    const std::vector<std::string> atTheEnd = messages();
    EXPECT_EQ(std::count(atTheEnd.begin(), atTheEnd.end(), "The protocol exited with a failure indication."), 1);
    // A tick after the end (the timer's last event) finishes nothing again.
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(messages(), atTheEnd);
}

TEST_F(RunWatchTest, EndOfRunReports) {
    const std::string cyclerCritical = "The current protocol has been aborted due to an error with the thermal "
                                       "cycler.  Please contact customer service.";
    const std::string cyclerTimeout = "The current protocol has been aborted due to a communications error with the "
                                      "thermal cycler.";
    const std::string detectorError = "The current protocol has been aborted due to an error with the real-time "
                                      "detector.  Please contact customer service.";
    const std::string lidTimeout = "The current protocol has been aborted due to a communications error with the "
                                   "real-time detector.";
    const std::string failed = "The protocol exited with a failure indication.";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, content ("" with no content: a mark)
        std::vector<std::string> shown;
    };
    const std::string longWord(70, 'x');
    const Case cases[] = {
        {"a critical cycler error", {{"cyclererrors", "13\n"}, {"critical_stop", ""}}, {cyclerCritical}},
        {"both cycler marks", {{"cyclererrors", "13\n7\n"}, {"critical_stop", ""}, {"timeout_stop", ""}},
         {cyclerCritical, cyclerTimeout}},
        {"the marks with an empty file", {{"cyclererrors", ""}, {"critical_stop", ""}}, {}},
        {"both detector words: the plate read's only",
         {{"qpxerrors", "Lid_Query_Timeout.\nPlateread_Error.\n"}}, {detectorError}},
        {"the lid word", {{"qpxerrors", "Lid_Query_Timeout.\n"}}, {lidTimeout}},
        {"a word without its full stop", {{"qpxerrors", "Plateread_Error\n"}}, {}},
        {"a word past any known length", {{"qpxerrors", longWord + "Plateread_Error.\n"}}, {}},
        {"the fail mark", {{"fail", ""}}, {failed}},
    };
    const std::set<std::string> reports = {cyclerCritical, cyclerTimeout, detectorError, lidTimeout, failed};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(rip);
        std::filesystem::create_directories(rip);
        RIP marks(rip);
        marks.mark("ended");
        for (const auto& [name, content] : c.files) kvtest::writeFile(rip + "/" + name, content);
        const size_t before = messages().size();
        EXPECT_TRUE(view->FinishedRun(curSlot().run));
        std::vector<std::string> shown;
        const std::vector<std::string> all = messages();
        for (size_t i = before; i < all.size(); ++i)
            if (reports.count(all[i])) shown.push_back(all[i]);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace

namespace {

TEST_F(RunWatchTest, AReadOfOtherDimensionsDoesNotEndTheWatch) {
    // The slot's run: 2 x 3 wells, two colours.
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 2;
    spec.columns = 3;
    spec.cycles = 2;
    CRun source;
    kvrunkit::SyntheticRun(spec).fill(source);
    CRun* run = curSlot().run.getRun();
    run->getConfig() = source.getConfig();
    OptionMap machine;
    source.getRunData().getMachInfo(machine);
    run->getRunData().setMachInfo(machine);
    run->rebuild();
    RIP(rip).mark("begun");
    liveServer();
    view->WatchRun(rip);
    ASSERT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
    HXCStat record;
    source.getRunData().getStatus(0, record);
    ASSERT_TRUE(appendStatusRecord((rip + "/stats").c_str(), record));
    ASSERT_EQ(source.getRunData().getPlateRead(0).writeFile((rip + "/read0").c_str(), "read0"), 0);
    // Read 1 comes from a run of three colours.
    kvrunkit::SyntheticRunSpec other = spec;
    other.colours = 3;
    other.dyes = {{"FAM", {1.0, 0.0, 0.0}}, {"ROX", {0.0, 0.6, 0.8}}};
    CRun wrong;
    kvrunkit::SyntheticRun(other).fill(wrong);
    ASSERT_EQ(wrong.getRunData().getPlateRead(1).writeFile((rip + "/read1").c_str(), "read1"), 0);
    EXPECT_NO_THROW(view->OnTimer(CFrmStatus::kWatchTimerId));
    EXPECT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId) << "the watch goes on";
    EXPECT_EQ(curSlot().run.getPlateReadCount(), 1);
    EXPECT_EQ(curSlot().run.getStatusCount(), 1);
}

// The protocol tree follows the step of the newest status record; a record
// of step 0 (no step begun yet) highlights the first step.
TEST_F(RunWatchTest, TheNewestStatusRecordsStepIsHighlighted) {
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 2;
    spec.columns = 3;
    spec.cycles = 2;
    CRun source;
    kvrunkit::SyntheticRun(spec).fill(source);
    CRun* run = curSlot().run.getRun();
    run->getConfig() = source.getConfig();
    run->rebuild();
    RIP(rip).mark("begun");
    liveServer();
    view->WatchRun(rip);
    ASSERT_EQ(view->watchTimerId(), CFrmStatus::kWatchTimerId);
    QTreeWidget* tree = view->lidPane()->tree;
    ASSERT_GE(tree->topLevelItemCount(), 3);
    auto tick = [&](int32_t protocolStep) {
        HXCStat record;
        record.protocolStep = protocolStep;
        record.programTime = float(curSlot().run.getStatusCount());
        ASSERT_TRUE(appendStatusRecord((rip + "/stats").c_str(), record));
        view->OnTimer(CFrmStatus::kWatchTimerId);
    };
    tick(3);
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 2) << "step 3 is the third item";
    tick(0);
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 0) << "no step yet: the first";
}

// Opening a data file while a run is watched stops the status view's timer
// through the main frame's command hooks.
TEST_F(RunWatchTest, TheMainFramesHookStopsTheWatch) {
    RIP(rip).mark("begun");
    liveServer();
    view->WatchRun(rip);
    ASSERT_TRUE(view->IsWatching());
    curSlot().statusView = view.get();
    const MainCommandHooks saved = mainCommandHooks();
    mainCommandHooks().stopStatusTimer = nullptr;
    installMainCommandHooks();
    ASSERT_TRUE(mainCommandHooks().stopStatusTimer);
    mainCommandHooks().stopStatusTimer();
    EXPECT_FALSE(view->IsWatching());
    EXPECT_EQ(view->watchTimerId(), 0);
    mainCommandHooks() = saved;
    curSlot().statusView = nullptr;
}

}  // namespace
