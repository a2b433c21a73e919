// The run start against the stand-in server (installed as the family's
// "benchrun" and started through the real server start): its refusals in
// their order, each starting no server and leaving "datacount" and
// monitoring as they were, and a good start, which the stand-in takes up
// in run mode and the status view watches.
#include "gui/run/RunStart.h"

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/Views.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/StatusPanes.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "ui/Seams.h"
#include "ui/qt/Window.h"
#include "ui/testing/Offscreen.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace {

// A master view that only answers the run-time estimate.
class EstimateOnly : public MasterView {
public:
    bool Create(void*, int) override { return true; }
    bool SetWindowPos(const kvui::ScreenRect&) override { return true; }
    void ShowView(bool) override {}
    void RedrawNow() override {}
    void DestroyWindow() override {}
    int runTimeEstimate() override { return 4321; }
};

bool runStartRunPresent(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class RunStartRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // Programs are started for real (the clock stays fake).
        kvui::setPrograms(kvui::systemPrograms());
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        registerStatusView();
        app = file("app");
        for (const char* sub : {"", "/data", "/dyes", "/RIP", "/instrument/petilux"})
            std::filesystem::create_directories(app + sub);
        kvtest::writeFile(app + "/instrument/petilux/opts", "MachType:Petilux\r\n");
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, app + "/instrument/petilux", &why)) << why;
        ASSERT_TRUE(kvsim::writeBenchFakeScript(app + "/instrument/petilux",
                                                "plate.wells:48\r\nrun.readstep:2\r\nrun.cycles:2\r\nrun.statusms:50\r\n"));
        theSlotTable().reset();
        AppPaths& p = appPaths();
        p = AppPaths{};
        p.appFolder = app;
        p.usersFolder = app + "/Users";
        p.userFolder = p.usersFolder + "/Shared";
        p.unitDyeFolder = app + "/dyes";
        p.unitOptionFile = app + "/instrument/petilux/opts";
        p.unitName = "PL1";
        EnsureUsersDir(p.usersFolder);
        InstrumentSlot& slot = curSlot();
        slot.run.newRun();
        slot.state = SlotIdle;
        slot.rip.path() = app + "/RIP";
        slot.masterView = &master;
        theSlotTable().preferences.setInt(kPrefDataCount, 7);
        setUp(2, {"FAM", "ROX"}, 1);
        hooks.connected = [this] { return connected; };
        hooks.endStatus = [this] {
            ++ends;
            return true;
        };
        hooks.initStatus = [this] {
            ++inits;
            return true;
        };
        hooks.setCountdown = [this](int s) { countdown = s; };
        // The real server start, recorded.
        hooks.startServer = [this](ServerTarget& target, const std::string& m) {
            serverMaster = m;
            serverUnit = target.unitName;
            return StartServer(target, m);
        };
        // The status view's watch; the start check runs on the fake clock,
        // so "begun" is waited for in real time first.
        hooks.watchRun = [this](const std::string& rip, const StartedServer& server) {
            watched = rip;
            ASSERT_TRUE(RIP(rip).waitForMark("begun", 20, 20, true));
            auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
            ASSERT_NE(view, nullptr);
            view->WatchRun(rip, server);
        };
    }
    void TearDown() override {
        // No server outlives its test.
        RIP rip(app + "/RIP");
        const int32_t pid = rip.getServerPid();
        if (pid > 0 && rip.isServerAlive()) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, 10000, nullptr);
        }
        SwitchView(ViewNone);
        DestroyView(curSlot());
        setViewFactory(ViewStatus, {});
        curSlot().masterView = nullptr;
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }
    // The plate "white" with the dyes used in wells 0.. (dyesInWell0 of them
    // together in well 0), a protocol with a read, and the machine
    // information of a Petilux with `colours` channels (0: none given).
    void setUp(int colours, const std::vector<std::string>& dyes, int dyesInWell0) {
        CoreInterface& run = curSlot().run;
        PlateSet& plate = run.getRun()->getConfig().plate();
        plate.removeAllDyes();
        plate.clear();
        plate.setSize(8, 6);
        plate.setPlateName("white");
        for (size_t d = 0; d < dyes.size(); ++d) {
            DyeWellTable* t = plate.addDye(dyes[d]);
            t->at(int(d) + 1).contents = DyeWell::Sample;
            if (int(d) < dyesInWell0) t->at(0).contents = DyeWell::Sample;
        }
        CProtocol& p = *run.getProtocol();
        p.clearSteps();
        auto* hold = static_cast<LumMonConfig::CStepTemp*>(p.addStep(LumMonConfig::CStep::kTemperature, -1));
        hold->temperature = 60;
        hold->time.set(30);
        p.addStep(LumMonConfig::CStep::kPlateRead, -1);
        p.addStep(LumMonConfig::CStep::kEnd, -1);
        OptionMap info;
        info.setString("MachType", "Petilux");
        if (colours) info.setInt("inst.ncolors", colours);
        run.setMachInfo(info);
        for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*curSlot().record(kind), run);
    }
    void calibration(const std::string& dye, const std::string& plateName = "white",
                     const std::string& file = std::string()) {
        DyeCalibration c;
        c.setSize(48, 2);
        c.setPlate(plateName);
        c.setDye(dye);
        const std::string path = app + "/dyes/" + (file.empty() ? dye + "_" + plateName : file);
        ASSERT_EQ(c.saveFile(path.c_str(), nullptr), 0);
    }
    int dataCount() {
        int32_t n = 0;
        theSlotTable().preferences.getInt(kPrefDataCount, n);
        return n;
    }
    std::string lastMessage() {
        std::string out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out = q.text;
        return out;
    }

    std::string app;
    EstimateOnly master;
    RunStartHooks hooks;
    bool connected = true;
    int ends = 0, inits = 0, countdown = -1;
    std::string serverMaster, serverUnit, watched;
};

TEST_F(RunStartRunTest, RefusalsStartNothingAndChangeNothing) {
    calibration("FAM");
    calibration("ROX");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        RunStartStep step;
        std::string message;  // the last message's start
    };
    const Case cases[] = {
        {"no connection", [this] { connected = false; }, RunStartStep::NotConnected,
         "You cannot start a run right now because Lumetra Monitor is \nnot communicating with the instrument."},
        {"only the end step",
         [] {
             CProtocol& p = *curSlot().run.getProtocol();
             p.clearSteps();
             p.addStep(LumMonConfig::CStep::kEnd, -1);
         },
         RunStartStep::EmptyProtocol, "Your protocol is empty.\nYou must set up a protocol before continuing."},
        {"no read, and No",
         [this] {
             CProtocol& p = *curSlot().run.getProtocol();
             p.removeStep(1);
             fake.ui->answerMessage(kvui::IDNO, "You don't appear*");
         },
         RunStartStep::NoReads,
         "You don't appear to have any plate reads in your protocol.  Do you wish to continue anyway?"},
        {"three dyes in a well on two channels", [this] { setUp(2, {"FAM", "ROX", "HEX"}, 3); },
         RunStartStep::Channels,
         "Your plate requires 3 channels, while the active instrument can only support 2.\nThis must be corrected "
         "before a Run can be started."},
        {"an empty plate, and No",
         [this] {
             setUp(2, {}, 0);
             fake.ui->answerMessage(kvui::IDNO, "Your plate is empty*");
         },
         RunStartStep::EmptyPlate, "Your plate is empty.\nWould you still like to start the Run?\n"},
        {"missing dyes listed once each in plate order",
         [this] { setUp(3, {"HEX", "FAM", "CY5", "ROX"}, 1); }, RunStartStep::Dyes,
         "Dye file(s) on plate white are either corrupt or do not exist.  Please fix these dyes:\nHEX, CY5"},
        {"a Lumetra without its one calibration",
         [this] {
             setUp(2, {"FAM"}, 1);
             OptionMap info;
             info.setString("MachType", "Lumetra");
             curSlot().run.setMachInfo(info);
         },
         RunStartStep::Dyes, "The necessary dye file \"Lumetra_Lumetra\" is either corrupt or does not exist."},
        {"dyes that may not separate, and No",
         [this] {
             setUp(2, {"FAM", "ROX"}, 2);
             fake.ui->answerMessage(kvui::IDNO, "These dyes*");
         },
         RunStartStep::Compatibility, "These dyes may not separate well:\nFAM - ROX\nWould you still like to start the Run?"},
        {"the data file dialog cancelled", [] {}, RunStartStep::NoDataFile, ""},
        {"the lid stays open: OK, then Cancel",
         [this] {
             fake.ui->answerFile(app + "/Users/Shared/Data/run.tad");
             RIP(app + "/RIP").mark("dooropen");
             fake.ui->answerMessage(kvui::IDOK, "The lid is open*");
             fake.ui->answerMessage(kvui::IDCANCEL, "The lid is open*");
         },
         RunStartStep::DoorOpen,
         "The lid is open.  Please close the lid to the Petilux.\n Click OK to continue; click Cancel if you do not "
         "wish \n to start the protocol now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUp(2, {"FAM", "ROX"}, 1);
        connected = true;
        ends = inits = 0;
        serverMaster.clear();
        c.arrange();
        const size_t asked = fake.ui->questions().size();
        const int64_t before = fake.clock->monotonicMs();
        EXPECT_EQ(StartRun(hooks), c.step);
        if (!c.message.empty()) {
            EXPECT_EQ(lastMessage(), c.message);
        }
        EXPECT_GT(fake.ui->questions().size(), asked);
        EXPECT_TRUE(serverMaster.empty()) << "no server started";
        EXPECT_FALSE(runStartRunPresent(app + "/RIP/PID"));
        EXPECT_FALSE(runStartRunPresent(app + "/RIP/rip.mast"));
        EXPECT_EQ(ends, 0) << "monitoring left running";
        EXPECT_EQ(dataCount(), 7);
        EXPECT_TRUE(watched.empty());
        if (c.step == RunStartStep::DoorOpen) {
            EXPECT_EQ(fake.clock->monotonicMs() - before, 500) << "one OK, one re-test after 0.5 s";
            RIP(app + "/RIP").clear("dooropen");
        }
    }
    {
        // A run-mode server would empty the directory of the last run, whose
        // data file could not be made.
        SCOPED_TRACE("the last run kept in the run directory");
        setUp(2, {"FAM", "ROX"}, 1);
        ends = inits = 0;
        serverMaster.clear();
        for (const char* name : {"rip.mast", "read0", "stats"}) kvtest::writeFile(app + "/RIP/" + name, name);
        EXPECT_EQ(StartRun(hooks), RunStartStep::KeptRun);
        EXPECT_EQ(lastMessage(), KeptRunMessage(app + "/RIP"));
        EXPECT_TRUE(serverMaster.empty());
        EXPECT_EQ(ends, 0) << "monitoring left as it was";
        for (const char* name : {"rip.mast", "read0", "stats"})
            EXPECT_EQ(kvtest::readFile(app + "/RIP/" + name), name);
        EXPECT_EQ(dataCount(), 7);
        for (const char* name : {"rip.mast", "read0", "stats"}) ::unlink((app + "/RIP/" + name).c_str());
    }
    {
        SCOPED_TRACE("no server program: monitoring again");
        setUp(2, {"FAM", "ROX"}, 1);
        ASSERT_EQ(::unlink((app + "/instrument/petilux/benchrun").c_str()), 0);
        fake.ui->answerFile(app + "/Users/Shared/Data/run.tad");
        EXPECT_EQ(StartRun(hooks), RunStartStep::ServerStart);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(inits, 1);
        EXPECT_EQ(dataCount(), 7);
        EXPECT_TRUE(watched.empty());
        EXPECT_FALSE(runStartRunPresent(app + "/RIP/PID"));
    }
}

TEST_F(RunStartRunTest, AGoodStartRunsTheStandInUnderTheWatch) {
    calibration("FAM");
    calibration("ROX");
    // Without "inst.ncolors" the plate's dyes stand for the channels.
    setUp(0, {"FAM", "ROX"}, 2);
    PlateSet& plate = curSlot().run.getRun()->getConfig().plate();
    ASSERT_FALSE(plate.findAnalysisSet("Default"));
    const std::string dataFile = app + "/Users/Shared/Data/run 1.tad";
    fake.ui->answerFile(dataFile);
    // Calibrations without readings cannot tell the two dyes apart.
    fake.ui->answerMessage(kvui::IDYES, "These dyes may not separate well*");
    // Held after its first record, the stand-in stays in its run as a real
    // one of many minutes does (TearDown ends it): its two short cycles
    // must not end the run before the watch's start check has seen it, as
    // the check rightly counts a run that has already ended as not started.
    RIP(app + "/RIP").mark("pause");
    ASSERT_EQ(StartRun(hooks), RunStartStep::Started) << lastMessage();
    ASSERT_GE(fake.ui->questions().size(), 2u);
    EXPECT_EQ(fake.ui->questions()[0].text, "These dyes may not separate well:\nFAM - ROX\nWould you still like to "
                                            "start the Run?");
    EXPECT_EQ(fake.ui->questions()[1].kind, kvui::QuestionKind::Save);
    EXPECT_EQ(countdown, 4321);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(inits, 0);
    EXPECT_EQ(serverUnit, "PL1");
    ASSERT_EQ(serverMaster.rfind(app + "/data/" + kTempMasterPrefix, 0), 0u) << serverMaster;
    struct stat st;
    ASSERT_EQ(::stat(serverMaster.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0) << "the master saved over the exclusive file";
    EXPECT_TRUE(runStartRunPresent(app + "/mostrecent.mast"));
    std::string finalPath;
    ReadFinalPath(app + "/RIP", finalPath);
    EXPECT_EQ(finalPath, dataFile);
    EXPECT_TRUE(runStartRunPresent(app + "/RIP/run 1.tad"));
    EXPECT_EQ(watched, app + "/RIP");
    // The stand-in runs the temporary master; the status view watches it.
    EXPECT_EQ(kvtest::readFile(app + "/RIP/rip.mast"), kvtest::readFile(serverMaster));
    EXPECT_TRUE(RIP(app + "/RIP").isServerAlive());
    EXPECT_EQ(theSlotTable().currentViewKind, ViewStatus);
    ASSERT_NE(curSlot().statusView, nullptr);
    EXPECT_TRUE(curSlot().statusView->IsWatching());
    EXPECT_EQ(curSlot().state, 2) << "watching";
    EXPECT_EQ(dataCount(), 8);
    EXPECT_TRUE(plate.findAnalysisSet("Default"));
    EXPECT_EQ(curSlot().run.getRun()->getRunData().calibrations().size(), 2u);
    EXPECT_EQ(curSlot().run.getRun()->getRunData().getTimeStamp(), RunData::kUnknownTime);

    // Each temporary master is a new file.
    const std::string a = MakeTemporaryMaster(app + "/data"), b = MakeTemporaryMaster(app + "/data");
    EXPECT_NE(a, b);
    EXPECT_TRUE(runStartRunPresent(a) && runStartRunPresent(b));
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A server slow to begin, as a loaded machine's was: the stand-in makes its
// run directory 8 s after its start. The run start hands it to the watch,
// which waits for it with the GUI live (a message posted meanwhile is
// served); once it has begun, the run's output path and its own document go
// into the run directory, the run is watched to its end and the data file
// is made. One that has not begun by the start limit (shortened to 3 s) is
// ended: the start is reported as timed out and no read ever appears.
TEST_F(RunStartRunTest, ASlowStartIsWaitedForThenWatchedOrEnded) {
    // The start limit is shortened below; whatever the checks do, it is
    // the default again when the test ends.
    struct StartLimitRestored {
        const int64_t saved = CFrmStatus::serverStartLimitMs;
        ~StartLimitRestored() { CFrmStatus::serverStartLimitMs = saved; }
    } restoreStartLimit;
    kvui::setClock(kvui::systemClock());
    calibration("FAM");
    calibration("ROX");
    const std::string rip = app + "/RIP";
    int64_t serverHandle = 0;
    hooks.startServer = [&](ServerTarget& target, const std::string& m) {
        serverMaster = m;
        const bool started = StartServer(target, m);
        serverHandle = target.processHandle;
        return started;
    };
    // The run start's own hand-over, without waiting for anything first.
    hooks.watchRun = [this](const std::string& ripPath, const StartedServer& server) {
        watched = ripPath;
        auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
        ASSERT_NE(view, nullptr);
        view->startMonitoring = [this](bool) {
            ++inits;
            return true;
        };
        view->WatchRun(ripPath, server);
    };
    const std::vector<std::string> notShown = {"Unable to save Data file.",
                                               "The protocol failed to initialize and start properly."};
    auto shown = [&](const std::string& text) {
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message && q.text == text) return true;
        return false;
    };
    auto view = [] { return dynamic_cast<CFrmStatus*>(curSlot().statusView); };
    {
        SCOPED_TRACE("begins 8 s after its start: watched, its data file made");
        // Its first record 3 s after "begun", as a real run's: the run is
        // seen under way (one that has begun and ended between two looks
        // counts as not started).
        ASSERT_TRUE(kvsim::writeBenchFakeScript(app + "/instrument/petilux",
                                                "plate.wells:48\r\nrun.readstep:2\r\nrun.cycles:2\r\n"
                                                "run.statusms:50\r\nrun.delayms:8000\r\nrun.startms:3000\r\n"));
        std::filesystem::remove_all(rip);  // as monitoring's end leaves it
        const std::string dataFile = app + "/Users/Shared/Data/slow.tad";
        fake.ui->answerFile(dataFile);
        ASSERT_EQ(StartRun(hooks), RunStartStep::Started) << lastMessage();
        ASSERT_NE(view(), nullptr);
        EXPECT_TRUE(view()->IsStarting());
        EXPECT_EQ(curSlot().state, SlotWatching);
        // The GUI serves a message posted while the server has not begun.
        auto* target = dynamic_cast<kvui::MessageTarget*>(view()->window());
        ASSERT_NE(target, nullptr);
        bool served = false, servedBeforeBegun = false;
        target->kit().onMessage(kvui::WM_APP + 0x7F, [&](uintptr_t, intptr_t) -> intptr_t {
            served = true;
            servedBeforeBegun = !RIP(rip).isSet("begun") && view()->IsStarting();
            return 0;
        });
        ASSERT_TRUE(kvui::postMessage(view()->window(), kvui::WM_APP + 0x7F));
        ASSERT_TRUE(kvui::testing::waitFor([&] { return served; }, 60000));
        EXPECT_TRUE(servedBeforeBegun);
        // What the user sees meanwhile: the waiting label's dashes growing.
        ASSERT_TRUE(kvui::testing::waitFor([&] { return !RIP(rip).isSet("begun") && view()->IsStarting() &&
                                                         view()->lidPane()->waitingLabel->text().count('-') >= 4; },
                                           60000));
        view()->window()->resize(880, 640);
        QImage seen;
        EXPECT_FALSE(kvui::testing::grabPng(view()->window(), "waiting", &seen).empty());
        // The label's text over the graph, not behind it.
        QLabel* label = view()->lidPane()->waitingLabel;
        QRect where(label->mapTo(view()->window(), QPoint(0, 0)), label->size());
        where.adjust(where.width() / 3, 0, -where.width() / 3, 0);  // the middle, where the text lies
        EXPECT_GT(kvui::testing::countColour(seen, QColor(0, 0, 0), 96, where), 30);
        // Begun, watched, ended: the data file at the chosen path.
        ASSERT_TRUE(kvui::testing::waitFor([] { return curSlot().state == SlotShowingRun; }, 120000));
        EXPECT_TRUE(runStartRunPresent(dataFile));
        EXPECT_EQ(curSlot().run.getPlateReadCount(), 2);
        for (const std::string& text : notShown) EXPECT_FALSE(shown(text)) << text;
        // What the run start put into the run directory, kept with the run
        // in its newest backup.
        // Both written once the server had begun (a moved directory keeps
        // its files' times): written before, they would be lost to the
        // server's new run directory, or lie in an earlier one.
        std::string finalPath;
        ReadFinalPath(app + "/buRIP01", finalPath);
        EXPECT_EQ(finalPath, dataFile);
        EXPECT_TRUE(runStartRunPresent(app + "/buRIP01/slow.tad"));
        EXPECT_TRUE(runStartRunPresent(app + "/buRIP01/read1"));
        namespace fs = std::filesystem;
        std::error_code e1, e2, e3;
        const auto begun = fs::last_write_time(app + "/buRIP01/begun", e1);
        ASSERT_FALSE(e1) << "begun";
        EXPECT_GE(fs::last_write_time(app + "/buRIP01/FinalPath", e2), begun);
        EXPECT_FALSE(e2);
        EXPECT_GE(fs::last_write_time(app + "/buRIP01/slow.tad", e3), begun);
        EXPECT_FALSE(e3);
    }
    {
        SCOPED_TRACE("not begun by the start limit: ended, timed out");
        CFrmStatus::serverStartLimitMs = 3000;
        ASSERT_TRUE(kvsim::writeBenchFakeScript(app + "/instrument/petilux",
                                                "plate.wells:48\r\nrun.readstep:2\r\nrun.cycles:2\r\n"
                                                "run.statusms:50\r\nrun.delayms:8000\r\n"));
        std::filesystem::remove_all(rip);
        curSlot().state = SlotIdle;
        fake.ui->answerFile(app + "/Users/Shared/Data/slow 2.tad");
        ASSERT_EQ(StartRun(hooks), RunStartStep::Started) << lastMessage();
        ASSERT_GT(serverHandle, 0);
        const int64_t server = serverHandle;
        ASSERT_TRUE(kvui::testing::waitFor([&] { return !view()->IsStarting(); }, 60000));
        EXPECT_FALSE(kvplat::processAlive(static_cast<pid_t>(server))) << "the server is ended";
        EXPECT_TRUE(shown("An error occurred while starting the protocol. (TIMEOUT)"));
        EXPECT_FALSE(shown("The protocol failed to initialize and start properly."));
        EXPECT_FALSE(runStartRunPresent(rip + "/read0")) << "no read, nor will one come";
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        EXPECT_FALSE(view()->IsWatching());
    }
}

}  // namespace
