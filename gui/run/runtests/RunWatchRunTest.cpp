// The status view's run watch against the stand-in server in run mode: how
// the watch ends for each of its switches (not begun, begun and ended at
// once, a whole run, a failure, the error files, the door, a server that
// never exits), the waiting label's dashes and the run-start time-out on
// the fake clock, a second run in the same view with its own 60 s, and the
// view shown after the end.
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/ServerRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/QuantView.h"
#include "gui/run/StatusPanes.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "ui/testing/Offscreen.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

namespace {

bool runWatchRunPresent(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

const char* const kFailedStart = "The protocol failed to initialize and start properly.";
const char* const kCyclerCritical = "The current protocol has been aborted due to an error with the thermal cycler.  "
                                    "Please contact customer service.";
const char* const kDetectorError = "The current protocol has been aborted due to an error with the real-time "
                                   "detector.  Please contact customer service.";
const char* const kFailed = "The protocol exited with a failure indication.";
const char* const kNoControl = "There is a problem with instrument control.  Please contact KVX tech support.";
const char* const kTimeout = "An error occurred while starting the protocol. (TIMEOUT)";

// The stand-in's synthetic run: 2 x 3 wells, two dyes.
kvrunkit::SyntheticRunSpec smallRun(int cycles) {
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 2;
    spec.columns = 3;
    spec.cycles = cycles;
    return spec;
}

class RunWatchRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // The watch ends a server that does not begin through the program
        // starts: the real ones (the clock stays fake).
        kvui::setPrograms(kvui::systemPrograms());
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, dir(), &error)) << error;
        theSlotTable().reset();
        appPaths() = AppPaths{};
        appPaths().appFolder = dir();
        rip = file("RIP");
        master = file("run.mast");
        kvtest::writeFile(master, "master");
        curSlot().rip.path() = rip;
        registerStatusView();
        registerQuantView();
        registerAnalysisView();
    }
    void TearDown() override {
        stopServer();
        SwitchView(ViewNone);
        DestroyView(curSlot());
        for (int32_t kind : {ViewStatus, ViewQuant, ViewAnalysis}) setViewFactory(kind, {});
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }
    // A fresh run directory, the slot's run shaped as the stand-in's, the
    // status view shown, and the stand-in started on the script; `held`:
    // "pause" marked first, so the stand-in holds after its first record
    // until the test clears it.
    void startRun(const std::string& script, int cycles, bool held = false) {
        stopServer();
        std::filesystem::remove_all(rip);
        std::filesystem::create_directories(rip);
        if (held) RIP(rip).mark("pause");
        CRun source;
        kvrunkit::SyntheticRun(smallRun(cycles)).fill(source);
        curSlot().run.newRun();
        CRun* run = curSlot().run.getRun();
        run->getConfig() = source.getConfig();
        OptionMap machine;
        source.getRunData().getMachInfo(machine);
        run->getRunData().setMachInfo(machine);
        run->rebuild();
        SwitchView(ViewNone);
        DestroyView(curSlot());
        ASSERT_TRUE(SwitchView(ViewStatus));
        view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
        ASSERT_NE(view, nullptr);
        // The stand-in plays the synthetic run's records and reads.
        const std::string play = file("play");
        std::filesystem::remove_all(play);
        std::filesystem::create_directories(play);
        ASSERT_TRUE(kvrunkit::writeServerRun(kvrunkit::SyntheticRun(smallRun(cycles)), play));
        ASSERT_TRUE(kvsim::writeBenchFakeScript(dir(), script + "run.source:" + play + "\r\n"));
        setenv("KV_BENCHFAKE_SCRIPT", file("benchfake.script").c_str(), 1);
        const std::string program = file("benchrun");
        server = kvplat::spawnProcess(program, {program, master, rip, dir(), "PL1", std::to_string(getpid())});
        unsetenv("KV_BENCHFAKE_SCRIPT");
        ASSERT_GT(server, 0);
    }
    void stopServer() {
        if (server > 0) {
            ::kill(server, SIGKILL);
            kvplat::waitProcess(server, 10000, nullptr);
        }
        server = -1;
    }
    bool serverEnded(int ms) {
        if (server <= 0 || !kvplat::waitProcess(server, ms, nullptr)) return false;
        server = -1;
        return true;
    }
    // Ticks of the watch timer until `done` (every 20 ms of real time; the
    // fake clock stands still unless stepMs is given).
    bool tickUntil(const std::function<bool()>& done, int64_t stepMs = 0, int limitMs = 30000) {
        return kvui::testing::waitFor(
            [&] {
                view->OnTimer(CFrmStatus::kWatchTimerId);
                if (done()) return true;
                fake.clock->advance(stepMs);
                usleep(20000);
                return false;
            },
            limitMs);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    // The end-of-watch messages shown since `from`.
    std::vector<std::string> reports(size_t from) {
        const std::set<std::string> known = {kFailedStart, kCyclerCritical, kDetectorError, kFailed, kNoControl,
                                             kTimeout};
        std::vector<std::string> out;
        const std::vector<std::string> all = messages();
        for (size_t i = from; i < all.size(); ++i)
            if (known.count(all[i])) out.push_back(all[i]);
        return out;
    }
    std::string waiting() { return view->lidPane()->waitingLabel->text().toStdString(); }

    std::string rip, master;
    CFrmStatus* view = nullptr;
    pid_t server = -1;
};

TEST_F(RunWatchRunTest, HowTheWatchEndsForEachSwitch) {
    // What is waited for (in real time) before WatchRun; Played: the whole
    // run has been played and the server has exited before the first tick.
    enum class Before { Begun, Exit, Copy, Played };
    struct Case {
        const char* what;
        std::string script;
        int cycles;
        Before before;
        bool watched;              // WatchRun starts the timer
        int reads;                 // plate reads taken in at the end
        std::vector<std::string> shown;
        bool quantInFront;         // the quantitation view in front after the end
    };
    const std::string pace = "run.statusms:30\r\n";
    const Case cases[] = {
        {"begun and ended before the check", pace + "run.begun:ended\r\n", 3, Before::Exit, false, 0,
         {kFailedStart}, false},
        {"never begun: waited for to the start limit, then ended", pace + "run.begun:none\r\n", 3, Before::Copy,
         false, 0, {kTimeout}, false},
        {"a whole run", pace, 3, Before::Begun, true, 3, {}, true},
        {"every record and the exit before one tick: taken in, then finished", pace, 3, Before::Played, true, 3, {},
         true},
        {"a failure at the end", pace + "fail:end\r\n", 2, Before::Begun, true, 2, {kFailed}, true},
        {"a detector error after the first read",
         pace + "run.errorsafter:1\r\nqpxerrors:Plateread_Error.\r\n", 3, Before::Begun, true, 1, {kDetectorError},
         true},
        {"a critical cycler error after the first read",
         pace + "run.errorsafter:1\r\ncyclererrors:13\r\ncyclerstop:critical\r\n", 3, Before::Begun, true, 1,
         {kCyclerCritical}, true},
        {"the door open before the second read", pace + "run.doorcycle:2\r\ndoor.openms:300\r\n", 3, Before::Begun,
         true, 3, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A run that is to be watched is held until the start check has seen
        // it: its few short cycles could otherwise end it first, and the
        // check counts a run that has already ended as not started.
        const bool held = c.before == Before::Begun || c.before == Before::Played;
        startRun(c.script, c.cycles, held);
        RIP marks(rip);
        switch (c.before) {
        case Before::Begun: ASSERT_TRUE(marks.waitForMark("begun", 20, 20, true)); break;
        case Before::Exit: ASSERT_TRUE(serverEnded(20000)); break;
        case Before::Copy: ASSERT_TRUE(marks.waitForMark("rip.mast", 20, 20, true)); break;
        case Before::Played: ASSERT_TRUE(marks.waitForMark("begun", 20, 20, true)); break;
        }
        const size_t from = messages().size();
        // The server as the run start hands it over: its handle (the
        // process id) and its start.
        StartedServer started;
        started.handle = server;
        view->WatchRun(rip, started);
        if (held) marks.clear("pause");
        if (c.before == Before::Copy) {
            // Not begun: the watch waits, its ticks looking, until the start
            // limit (60 s from the start) has passed; then the server is ended.
            EXPECT_TRUE(view->IsStarting());
            EXPECT_TRUE(view->IsWatching());
            EXPECT_EQ(curSlot().state, SlotWatching);
            fake.clock->advance(60000);
            view->OnTimer(CFrmStatus::kWatchTimerId);
            EXPECT_TRUE(view->IsStarting()) << "60 s: not yet";
            EXPECT_EQ(waiting(), "<" + std::string(60, '-') + "Waiting for protocol startup" + std::string(60, '-') + ">");
            fake.clock->advance(1);
            view->OnTimer(CFrmStatus::kWatchTimerId);
            EXPECT_FALSE(view->IsStarting());
            EXPECT_FALSE(kvplat::processAlive(server)) << "the server that never began is ended";
            server = -1;
            EXPECT_FALSE(runWatchRunPresent(rip)) << "the run directory removed";
        }
        EXPECT_EQ(view->IsWatching(), c.watched);
        if (c.watched) {
            EXPECT_EQ(curSlot().state, SlotWatching);
            EXPECT_EQ(view->serverPid(), server);
        }
        if (c.before == Before::Played) {
            ASSERT_TRUE(serverEnded(20000));
            view->OnTimer(CFrmStatus::kWatchTimerId);
            EXPECT_FALSE(view->IsWatching()) << "one tick";
        } else if (c.watched) {
            ASSERT_TRUE(tickUntil([&] { return !view->IsWatching(); })) << "the watch ends with the server";
        }
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        EXPECT_EQ(reports(from), c.shown);
        EXPECT_EQ(curSlot().run.getPlateReadCount(), c.reads);
        if (c.watched) {
            EXPECT_GE(curSlot().run.getStatusCount(), c.reads) << "a record before each read";
        }
        EXPECT_EQ(theSlotTable().currentViewKind, c.quantInFront ? ViewQuant : ViewStatus);
    }
}

TEST_F(RunWatchRunTest, AServerThatNeverExitsIsWatchedOn) {
    startRun("run.statusms:30\r\ndone:never\r\n", 1);
    RIP marks(rip);
    ASSERT_TRUE(marks.waitForMark("begun", 20, 20, true));
    view->WatchRun(rip);
    ASSERT_TRUE(view->IsWatching());
    ASSERT_TRUE(tickUntil([&] { return curSlot().run.getPlateReadCount() == 1; }));
    // The run's end has passed; the server stays and the watch goes on.
    for (int i = 0; i < 5; ++i) {
        view->OnTimer(CFrmStatus::kWatchTimerId);
        usleep(20000);
    }
    EXPECT_TRUE(view->IsWatching());
    EXPECT_EQ(curSlot().state, SlotWatching);
    stopServer();
    ASSERT_TRUE(tickUntil([&] { return !view->IsWatching(); }));
    EXPECT_EQ(curSlot().state, SlotShowingRun);
}

TEST_F(RunWatchRunTest, WaitingLabelTimeOutAndASecondRunsOwnMinute) {
    // Begun, no status record, and "stop" not obeyed.
    startRun("run.status:none\r\ndone:never\r\n", 3);
    ASSERT_TRUE(RIP(rip).waitForMark("begun", 20, 20, true));
    // The stand-in writes its empty status stream after "begun" and then
    // only waits: the directory can be removed whole once that is there.
    ASSERT_TRUE(RIP(rip).waitForMark("stats", 20, 20, true));
    view->WatchRun(rip);
    ASSERT_TRUE(view->IsWatching());
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<Waiting for protocol startup>");
    EXPECT_FALSE(view->lidPane()->waitingLabel->isHidden());
    fake.clock->advance(1000);
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<-Waiting for protocol startup->");
    fake.clock->advance(2000);
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<---Waiting for protocol startup--->");
    fake.clock->advance(57000);  // 60 s: not yet
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<" + std::string(60, '-') + "Waiting for protocol startup" + std::string(60, '-') + ">");
    EXPECT_TRUE(runWatchRunPresent(rip));
    EXPECT_TRUE(reports(0).empty());
    fake.clock->advance(1000);  // 61 s
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(reports(0), (std::vector<std::string>{kNoControl, kTimeout}));
    EXPECT_FALSE(runWatchRunPresent(rip)) << "the run directory removed";
    EXPECT_FALSE(view->IsWatching());
    EXPECT_EQ(curSlot().state, SlotShowingRun);
    EXPECT_TRUE(view->lidPane()->waitingLabel->isHidden());

    // A second run in the same view: its own 60 s from its first tick. This
    // server obeys "stop" and ends the watch.
    const size_t from = messages().size();
    stopServer();
    std::filesystem::create_directories(rip);
    ASSERT_TRUE(kvsim::writeBenchFakeScript(dir(), "run.status:none\r\n"));
    setenv("KV_BENCHFAKE_SCRIPT", file("benchfake.script").c_str(), 1);
    const std::string program = file("benchrun");
    server = kvplat::spawnProcess(program, {program, master, rip, dir(), "PL1", std::to_string(getpid())});
    unsetenv("KV_BENCHFAKE_SCRIPT");
    ASSERT_GT(server, 0);
    ASSERT_TRUE(RIP(rip).waitForMark("begun", 20, 20, true));
    view->WatchRun(rip);
    ASSERT_TRUE(view->IsWatching());
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<Waiting for protocol startup>");
    fake.clock->advance(30000);
    view->OnTimer(CFrmStatus::kWatchTimerId);
    EXPECT_EQ(waiting(), "<" + std::string(30, '-') + "Waiting for protocol startup" + std::string(30, '-') + ">");
    EXPECT_TRUE(view->IsWatching());
    RIP(rip).mark("stop");
    ASSERT_TRUE(tickUntil([&] { return !view->IsWatching(); }));
    EXPECT_TRUE(reports(from).empty());
    EXPECT_EQ(curSlot().state, SlotShowingRun);
    EXPECT_EQ(theSlotTable().currentViewKind, ViewStatus) << "no results: the status view stays";
}

}  // namespace
