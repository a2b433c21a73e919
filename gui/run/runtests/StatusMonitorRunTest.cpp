// The status monitor against the scripted server stand-in: the attach, the
// calibration exchange, the firmware findings, the status thread and the end
// of observation.
#include "gui/run/runtests/MonitorFixture.h"

#include <algorithm>
#include <unistd.h>

#include "gui/run/ServerLaunch.h"
#include "platform/AtomicSave.h"


namespace kvruntest {
namespace {

const std::string kNotResponding =
    "The Vireo4 is not responding. \n Please check that all communication and power cables are secured,\n"
    " the instrument is powered, and the lid is closed.\n";

// The state letter of /proc/<pid>/stat ('T' stopped), 0 when unreadable.
char processState(int pid) {
    const std::string stat = kvtest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool attachedPidsHold(const RIP& rip, int pid) {
    const std::string text = kvtest::readFile(rip.keyPath("attachedpids"));
    return text.find(std::to_string(pid)) != std::string::npos;
}

TEST_F(MonitorTest, AttachStartsTheServerMarksStatusAndSendsThePlateReadTime) {
    options("MachType:Lumetra2\r\n");
    script("platereadtime:5000\r\n");
    StatusMonitor monitor(host_);
    RIP rip(host_.rip);
    EXPECT_TRUE(monitor.startInstrument(rip));
    EXPECT_TRUE(rip.isServerAlive());
    EXPECT_TRUE(rip.isSet("status"));
    EXPECT_TRUE(attachedPidsHold(rip, getpid()));
    EXPECT_EQ(host_.master, (std::vector<Posted>{{kMsgPlateReadTime, 0, 5000}}));
    EXPECT_TRUE(messages().empty());

    // The server alive: a second attach only attaches, and without the key
    // the plate-read time is 7840.
    kvtest::writeFile(rip.keyPath("instrparams"), "qpxswver:3.10\r\n");
    EXPECT_TRUE(monitor.startInstrument(rip));
    EXPECT_EQ(host_.master.back(), (Posted{kMsgPlateReadTime, 0, 7840}));

    // The end: the server is stopped, "done" comes, the directory goes.
    EXPECT_TRUE(monitor.endStatus(false));
    EXPECT_FALSE(rip.exists());
    EXPECT_TRUE(messages().empty());
}

TEST_F(MonitorTest, AttachEdgeCases) {
    struct Row {
        const char* name;
        std::string options;
        std::string script;
        bool check;
        bool attached;
        std::vector<std::string> messages;  // shown by message box
        std::string queued;                 // queued on the panel
        std::vector<Posted> mainFrame;
    };
    const std::string vireo = "MachType:Vireo4\r\n";
    const Row rows[] = {
        {"patience 0 waits 10 s for a ready after 1.5 s", vireo + "patience:0\r\n", "ready:1500\r\n", false, true, {}, "",
         {}},
        {"patience -1 as well", vireo + "patience:-1\r\n", "ready:1500\r\n", false, true, {}, "", {}},
        {"patience 1 gives up before it", vireo + "patience:1\r\n", "ready:4000\r\n", false, false, {}, "", {}},
        {"no ready with the check: the directory goes and the text is queued", vireo + "patience:3\r\n",
         "ready:never\r\n", true, false, {}, kNotResponding, {}},
        {"newmodule posts 0", vireo, "marks:newmodule\r\n", true, true, {}, "", {{kMsgModuleReport, 0, 0}}},
        {"nomodule posts 1", vireo, "marks:nomodule\r\n", true, true, {}, "", {{kMsgModuleReport, 1, 0}}},
        {"firmware required: both fail the attach, in order", vireo + "reqhxcswver:2.5b\r\nreqqpxswver:3.10a\r\n",
         "hxcswver:2.5A\r\nqpxswver:3.10\r\n", false, false,
         {"The firmware on the thermal cycler must be updated to work\nproperly with Lumetra Monitor.",
          "The firmware on the instrument must be updated to work\nproperly with Lumetra Monitor."},
         "", {}},
        {"firmware recommended: both said, the attach holds", vireo + "warnhxcswver:2.6a\r\nwarnqpxswver:4.0\r\n",
         "hxcswver:2.5z\r\nqpxswver:3.99\r\n", false, true,
         {"It is recommended that the firmware on the thermal cycler\nbe updated to work properly with Lumetra "
          "Monitor.",
          "It is recommended that the firmware on the instrument\nbe updated to work properly with Lumetra Monitor."},
         "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        options(row.options);
        script(row.script);
        const size_t before = messages().size();
        host_.mainFrame.clear();
        host_.thePanel.queued.clear();
        StatusMonitor monitor(host_);
        RIP rip(host_.rip);
        if (row.check) {
            // Only the flag is wanted: the thread waits for the windows.
            host_.ready = false;
            monitor.initStatus(true);
            monitor.endStatus(true);
        }
        EXPECT_EQ(monitor.startInstrument(rip), row.attached);
        std::vector<std::string> shown = messages();
        shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
        EXPECT_EQ(shown, row.messages);
        EXPECT_EQ(host_.thePanel.queued, row.queued);
        EXPECT_EQ(host_.mainFrame, row.mainFrame);
        if (row.check && !row.attached) {
            // The directory was removed with what the stand-in had written
            // (it had begun well within the patience); a status record it
            // was writing at that moment may come back alone.
            EXPECT_FALSE(rip.isSet("begun"));
            EXPECT_FALSE(rip.isSet("PID"));
            EXPECT_FALSE(rip.isSet("status"));
        }
        // Clean up: the stand-in gone (the one whose directory the monitor
        // removed as well) before the directory is removed.
        endCase();
    }
}

TEST_F(MonitorTest, ASecondLumetraMonitorIsRefused) {
    options("MachType:Lumetra2\r\n");
    // The server's parent is another live process (the one that runs us).
    script("");
    ::mkdir(host_.rip.c_str(), 0700);
    const std::string program = host_.family + "/benchrun";
    setenv("KV_APP_DIR", host_.family.c_str(), 1);
    const pid_t pid = kvplat::spawnProcess(program, {program, "<manual>", host_.rip, dir(), "K1", std::to_string(getppid())});
    unsetenv("KV_APP_DIR");
    ASSERT_GT(pid, 0);
    RIP rip(host_.rip);
    ASSERT_TRUE(rip.waitForMark("ready", 5, 20, true));
    StatusMonitor monitor(host_);
    EXPECT_FALSE(monitor.startInstrument(rip));
    EXPECT_EQ(messages(), std::vector<std::string>{"Unable to connect to the selected instrument.  Another instance of "
                                                   "Lumetra Monitor appears to be watching it."});
    EXPECT_FALSE(attachedPidsHold(rip, getpid()));
    kvplat::killProcess(pid, SIGKILL);
    kvplat::waitProcess(pid, 5000, nullptr);
}

TEST_F(MonitorTest, CalibrationExchange) {
    options("MachType:Vireo4\r\npatience:1\r\n");
    struct Row {
        const char* name;
        std::string script;
        int result;
        std::string queued;
    };
    const Row rows[] = {
        {"progress to the end and +", "synccal.steps:10\r\nsynccal.stepms:300\r\n", 1, ""},
        {"- queues the problem text", "answer:-\r\nsynccal.steps:2\r\nsynccal.stepms:300\r\n", -1,
         "The Vireo4 encountered a problem while exchanging\n information with Lumetra Monitor.  It may be "
         "necessary\n to reinitialize the instrument.\n"},
        {"silence after sync_cal queues the stopped text", "synccal.silent:TRUE\r\nsynccal.steps:2\r\nsynccal.stepms:300\r\n", 0,
         "The Vireo4 has stopped responding.  \n Please check that all communication and power cables are "
         "secured, \n the instrument is powered, and the lid is closed.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script(row.script);
        host_.notifyTexts.clear();
        host_.thePanel.queued.clear();
        StatusMonitor monitor(host_);
        RIP rip(host_.rip);
        ServerTarget target{&rip, host_.unitOptionFile(), host_.unit, dir()};
        ASSERT_TRUE(StartServer(target, "<manual>"));
        ASSERT_TRUE(rip.waitForMark("ready", 30, 20, true));
        OptionMap opts;
        host_.loadUnitOptions(opts);
        EXPECT_EQ(monitor.SyncCalibrations(rip, opts, 1), row.result);
        EXPECT_FALSE(rip.isSet("sync_cal"));
        EXPECT_FALSE(host_.notifyShown);
        EXPECT_EQ(host_.thePanel.queued, row.queued);
        ASSERT_FALSE(host_.notifyTexts.empty());
        EXPECT_EQ(host_.notifyCaption, "Lumetra Monitor");
        if (row.result == 1) {
            // A tenth between the ends, seen on its own poll (a busy machine
            // may skip some): one dash per per cent, then the figure.
            bool between = false;
            for (int percent = 10; percent <= 90; percent += 10)
                between = between || std::find(host_.notifyTexts.begin(), host_.notifyTexts.end(),
                                               "Please wait.  Lumetra Monitor is exchanging information with the "
                                               "instrument.\n\n   " +
                                                   std::string(static_cast<size_t>(percent), '-') + " " +
                                                   std::to_string(percent) + "%") != host_.notifyTexts.end();
            EXPECT_TRUE(between);
        }
        endCase();
    }
}

TEST_F(MonitorTest, Vireo4SyncWithoutCalibrationsOffersTheImportAndEndsTheFirstStart) {
    options("MachType:Vireo4\r\n");
    script("marks:orbelupdated\r\nsynccal.steps:2\r\n");
    fake_.ui->answerMessage(kvui::IDNO, "*scan for previous settings*");
    StatusMonitor monitor(host_);
    host_.ready = false;  // the thread waits for the windows; only the flag is wanted
    monitor.initStatus(true);
    RIP rip(host_.rip);
    EXPECT_TRUE(monitor.startInstrument(rip));
    const std::vector<std::string> shown = messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("Lumetra Monitor has updated settings on the Vireo4.\n\n", 0), 0u);
    EXPECT_EQ(shown[1].rfind("Lumetra Monitor has determined that the attached instrument\n", 0), 0u);
    EXPECT_TRUE(host_.imports.empty());
    EXPECT_EQ(host_.firstStartCleared, 1);
    EXPECT_FALSE(rip.isSet("orbelupdated"));
    EXPECT_TRUE(monitor.endStatus(true));
    EXPECT_FALSE(monitor.threadRunning());
}

TEST_F(MonitorTest, EndStatusEdgeCases) {
    options("MachType:Lumetra2\r\n");
    {
        SCOPED_TRACE("another GUI attached: only this observation stops");
        script("");
        StatusMonitor monitor(host_);
        RIP rip(host_.rip);
        ASSERT_TRUE(monitor.startInstrument(rip));
        const pid_t other = kvplat::spawnProcess(KV_RIPHELPER_PATH, {"kvriphelper", "attach", host_.rip, "20"});
        ASSERT_TRUE(eventually([&] {
            const std::string t = kvtest::readFile(rip.keyPath("attachedpids"));
            return t.find(std::to_string(other)) != std::string::npos;
        }, 5000));
        EXPECT_TRUE(monitor.endStatus(false));
        EXPECT_TRUE(rip.isServerAlive());
        EXPECT_TRUE(rip.exists());
        EXPECT_FALSE(rip.isSet("stop"));
        kvplat::killProcess(other, SIGKILL);
        kvplat::waitProcess(other, 5000, nullptr);
        endCase();
    }
    {
        SCOPED_TRACE("a server that never says done: the question, answered No, and false");
        script("done:never\r\n");
        StatusMonitor monitor(host_);
        RIP rip(host_.rip);
        ASSERT_TRUE(monitor.startInstrument(rip));
        fake_.ui->answerMessage(kvui::IDNO, "*continue waiting*");
        EXPECT_FALSE(monitor.endStatus(false));
        const std::vector<std::string> shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "The connection to the instrument has not closed yet.\nWould you like to continue waiting for it?");
        EXPECT_TRUE(rip.exists());
        EXPECT_FALSE(rip.isLocked());
        EXPECT_NE(access(rip.lockPath().c_str(), F_OK), 0);
        kvplat::killProcess(rip.getServerPid(), SIGKILL);
    }
    {
        // The "done" and "ended" of a server that ran here before are no
        // answer of this one: the wait is for its own.
        SCOPED_TRACE("an earlier server's done: this one's is waited for");
        endCase();
        script("done:never\r\n");
        ::mkdir(host_.rip.c_str(), 0700);
        RIP rip(host_.rip);
        rip.mark("done");
        rip.mark("ended");
        StatusMonitor monitor(host_);
        ASSERT_TRUE(monitor.startInstrument(rip));
        const size_t asked = messages().size();
        fake_.ui->answerMessage(kvui::IDNO, "*continue waiting*");
        EXPECT_FALSE(monitor.endStatus(false));
        EXPECT_EQ(messages().size(), asked + 1) << "the question, as for any server that does not answer";
        EXPECT_TRUE(rip.exists()) << "not removed under the server still in it";
        EXPECT_TRUE(rip.isServerAlive());
        endCase();
    }
    {
        // A directory that holds a run's files is that run's only copy,
        // also with the manual-mode server's marks in it: ending manual
        // mode stops the server and keeps the directory whole.
        SCOPED_TRACE("a run's files beside the manual-mode server: the server stopped, the directory kept");
        script("");
        StatusMonitor monitor(host_);
        RIP rip(host_.rip);
        ASSERT_TRUE(monitor.startInstrument(rip));
        ASSERT_TRUE(rip.isSet("manualmode"));
        const int32_t server = rip.getServerPid();
        ASSERT_GT(server, 0);
        // The run's files go in once the server is up: the server start
        // refuses a directory that holds them without the manual-mode mark.
        for (const char* name : {"rip.mast", "read0", "read1"}) kvtest::writeFile(rip.keyPath(name), name);
        EXPECT_TRUE(monitor.endStatus(false));
        EXPECT_TRUE(eventually([&] { return !kvplat::processAlive(server); }, 60000)) << "the stand-in did not end";
        EXPECT_TRUE(rip.isSet("done")) << "the stand-in answered the stop";
        EXPECT_TRUE(rip.exists());
        for (const char* name : {"rip.mast", "read0", "read1"}) EXPECT_EQ(kvtest::readFile(rip.keyPath(name)), name);
        EXPECT_FALSE(rip.isLocked());
        EXPECT_NE(access(rip.lockPath().c_str(), F_OK), 0);
        endCase();
    }
}

// A run directory a run left without its data file (the save and the move
// into the backups failed): "rip.mast", its reads and status history, the
// run server's end marks, no server. No server of either mode is started in
// it, with the check on attach (whose failure removes the directory) or
// without; the user is told the reads are kept, and everything stays.
TEST_F(MonitorTest, AKeptRunGetsNoServer) {
    options("MachType:Vireo4\r\n");
    script("");
    ::mkdir(host_.rip.c_str(), 0700);
    RIP rip(host_.rip);
    const std::string history = std::string("LM2_STATUS_FILE_002") + std::string(3 * 36, '\x11');
    kvtest::writeFile(rip.keyPath("stats"), history);
    for (const char* name : {"rip.mast", "read0", "read1", "ended", "done", "FinalPath"})
        kvtest::writeFile(rip.keyPath(name), name);
    const auto kept = [&] {
        for (const char* name : {"rip.mast", "read0", "read1"}) EXPECT_EQ(kvtest::readFile(rip.keyPath(name)), name);
        EXPECT_EQ(kvtest::readFile(rip.keyPath("stats")), history);
        EXPECT_FALSE(rip.isSet("manualmode"));
        EXPECT_FALSE(rip.isSet("PID"));
    };
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "with the check on attach" : "without it");
        host_.thePanel.queued.clear();
        StatusMonitor monitor(host_);
        host_.ready = false;  // only the flag is wanted: the thread waits for the windows
        monitor.initStatus(check);
        monitor.endStatus(true);
        EXPECT_FALSE(monitor.startInstrument(rip));
        EXPECT_EQ(host_.thePanel.queued, KeptRunMessage(host_.rip));
        EXPECT_EQ(starter_->starts(), 0);
        kept();
    }
    ServerTarget target{&rip, host_.unitOptionFile(), host_.unit, dir()};
    EXPECT_FALSE(StartServer(target, "<manual>"));
    EXPECT_FALSE(StartServer(target, file("run.mast")));
    EXPECT_EQ(starter_->starts(), 0);
    kept();
    EXPECT_TRUE(messages().empty());
}

// The attach is asked for before the thread that serves it is made: a new
// thread's first pass finds the request, whenever it runs. Asked after, a
// first pass that came first would find no attach and tell the panel the
// instrument is lost before any attach was tried.
TEST_F(MonitorTest, AStartIsRequestedBeforeTheStatusThreadIsMade) {
    host_.ready = false;  // the thread waits for the windows: it serves nothing
    StatusMonitor monitor(host_);
    std::vector<bool> pendingWhenMade;
    monitor.onThreadMade = [&] { pendingWhenMade.push_back(monitor.startPending()); };
    ASSERT_TRUE(monitor.initStatus(false));
    EXPECT_EQ(pendingWhenMade, std::vector<bool>{true});
    // A restart while the thread lives makes none and asks again.
    ASSERT_TRUE(monitor.endStatus(false));
    ASSERT_TRUE(monitor.initStatus(true));
    EXPECT_EQ(pendingWhenMade, std::vector<bool>{true});
    EXPECT_TRUE(monitor.startPending());
    EXPECT_TRUE(monitor.endStatus(true));
    EXPECT_FALSE(monitor.threadRunning());
}

TEST_F(MonitorTest, StatusThreadHandsOverTheNewestRecordAndStopsOnEnd) {
    options("MachType:Lumetra2\r\n");
    script("block:94.5\r\nsample:60.25\r\nlid:105\r\nstatsperiod:50\r\n");
    StatusMonitor monitor(host_);
    ASSERT_TRUE(monitor.initStatus(true));
    RecordingPanel& panel = host_.thePanel;
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> l(panel.m);
        return panel.records.size() >= 3;
    }, 10000));
    {
        std::lock_guard<std::mutex> l(panel.m);
        EXPECT_EQ(panel.availability, std::vector<bool>{true});
        EXPECT_FLOAT_EQ(panel.records.back().blockTemp, 94.5f);
        EXPECT_FLOAT_EQ(panel.records.back().sampleTemp, 60.25f);
        EXPECT_FLOAT_EQ(panel.records.back().lidTemp, 105.0f);
    }
    EXPECT_TRUE(monitor.connected());

    // The stats file edge cases, written over the server's. The stand-in is
    // held still (stopped, not ended: it stays alive for the thread's
    // liveness test), so no refresh of its lands over a case's bytes.
    RIP rip(host_.rip);
    const int32_t server = rip.getServerPid();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(kvplat::killProcess(server, SIGSTOP));
    ASSERT_TRUE(eventually([&] { return processState(server) == 'T'; }, 10000));
    HXCStat a, b;
    a.blockTemp = 50.0f;
    b.blockTemp = 72.5f;
    const std::string two = statusStreamBytes({a, b});
    struct Row {
        const char* name;
        std::string bytes;
        bool handedOver;
        float block;
    };
    const Row rows[] = {
        {"the magic alone: a bad read", two.substr(0, 19), false, 0},
        {"shorter than the magic: a bad read", two.substr(0, 10), false, 0},
        {"a partial record only: a bad read", two.substr(0, 19 + 20), false, 0},
        {"two records and a partial third: the second", two + std::string(20, '\x7f'), true, 72.5f},
    };
    // The thread's passes are counted: the pass under way when the file is
    // written may have read the one before; every pass after it reads this.
    auto passesFrom = [&](int64_t from, int64_t n) {
        return eventually([&] { return monitor.passes() >= from + n; }, 30000);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kvplat::saveFile(rip.keyPath("stats"), row.bytes);
        ASSERT_TRUE(passesFrom(monitor.passes(), 2)) << "the pass under way and a whole pass on these bytes";
        size_t count;
        {
            std::lock_guard<std::mutex> l(panel.m);
            count = panel.records.size();
        }
        if (row.handedOver) {
            // Handed over again and again (every 125 ms on an idle machine).
            EXPECT_TRUE(eventually([&] {
                std::lock_guard<std::mutex> l(panel.m);
                return panel.records.size() >= count + 3;
            }, 10000));
            std::lock_guard<std::mutex> l(panel.m);
            EXPECT_FLOAT_EQ(panel.records.back().blockTemp, row.block);
        } else {
            // Another whole pass on the bad bytes hands nothing over.
            ASSERT_TRUE(passesFrom(monitor.passes(), 2));
            std::lock_guard<std::mutex> l(panel.m);
            EXPECT_EQ(panel.records.size(), count);
        }
    }

    // The end: the panel gets an empty record and "not available", the
    // master view (0, 0); the thread ends, the server and its directory go.
    // The stand-in is let go and seen running again before the end is asked.
    ASSERT_TRUE(kvplat::killProcess(server, SIGCONT));
    ASSERT_TRUE(eventually([&] { return processState(server) != 'T'; }, 10000)) << "the stand-in stays stopped";
    EXPECT_TRUE(monitor.endStatus(true));
    EXPECT_FALSE(monitor.threadRunning());
    EXPECT_FALSE(rip.exists());
    // The server writes "done" before it exits: its end is waited for as
    // such (it is this process's child), which no later process that is
    // given the same id can pass for.
    EXPECT_TRUE(kvplat::waitProcess(server, 60000, nullptr))
        << "the stand-in did not end; state " << processState(server) << ", waiting in "
        << kvtest::readFile("/proc/" + std::to_string(server) + "/wchan");
    std::lock_guard<std::mutex> l(panel.m);
    EXPECT_EQ(panel.availability.back(), false);
    EXPECT_FLOAT_EQ(panel.records.back().blockTemp, 0.0f);
    EXPECT_EQ(host_.master.back(), (Posted{kMsgPlateReadTime, 0, 0}));
}

}  // namespace
}  // namespace kvruntest
