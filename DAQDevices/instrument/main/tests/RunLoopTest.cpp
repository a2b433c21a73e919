// The run loop as a process: benchrun with Nullmetra against hxcsim, steered
// through the run directory as the GUI steers it, with the simulated cycler's
// fault switches. The command log ("laxative_mode") shows what was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepTemp.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

using namespace LumMonConfig;

namespace {

const std::string kRunLoopBin = KV_BIN_DIR;

struct Step {
    float temperature;
    int seconds;  // 0: hold for ever
};

}  // namespace

class RunLoopTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        app_ = file("app");
        ::mkdir(app_.c_str(), 0700);
        ::mkdir(file("base").c_str(), 0700);
        ::setenv("KV_APP_DIR", app_.c_str(), 1);
        rip_ = file("rip");
        kvtest::writeFile(app_ + "/opts",
                          "MachType:Nullmetra\r\ncycler.conn:COM5\r\nstartupdelay:0\r\nplatereaddelay:0\r\n"
                          "readtime:0\r\nwarmtime:0\r\ninst.nrows:2\r\ninst.ncolumns:2\r\n");
        kvtest::writeFile(file("base") + "/laxative_mode", "");
        if (!startFaults_.empty()) faults(startFaults_);
        const std::string ready = file("hxcsim.ready");
        const std::string program = kRunLoopBin + "/hxcsim";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        cycler_ = kvplat::spawnProcess(
            program, {program, "--com", "5", "--speed", "20", "--control", file("faults"), "--ready", ready}, quiet);
        ASSERT_GT(cycler_, 0);
        ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    }
    void TearDown() override {
        if (server_ > 0) {
            kvplat::killProcess(server_, SIGKILL);
            int status = 0;
            kvplat::waitProcess(server_, 5000, &status);
        }
        if (board_ > 0) {
            kvplat::killProcess(board_, SIGTERM);
            int status = 0;
            kvplat::waitProcess(board_, 20000, &status);
        }
        kvplat::killProcess(cycler_, SIGTERM);
        int status = 0;
        kvplat::waitProcess(cycler_, 20000, &status);
        ::unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

    // Temperature steps; loop = {target, count} adds a goto after them.
    std::string master(const std::vector<Step>& steps, int gotoAfter = -1, int target = 0, int count = 0,
                       bool readFirst = false) {
        CRunConfig config;
        config.plate().setSize(2, 2);  // a master file holds a plate with a dye
        config.plate().addDye("FAM");
        CProtocol& p = config.protocol();
        p.setLidMode(0);
        p.setVolume(20);
        for (size_t i = 0; i < steps.size(); ++i) {
            auto* t = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
            t->temperature = steps[i].temperature;
            t->forever = steps[i].seconds == 0;
            t->time.set(steps[i].seconds);
            if (readFirst && i == 0) p.addStep(CStep::kPlateRead, -1);
            if (int(i) == gotoAfter) {
                auto* g = static_cast<CStepGoto*>(p.addStep(CStep::kGoto, -1));
                g->target = target;
                g->count = count;
            }
        }
        p.addStep(CStep::kEnd, -1);
        const std::string path = file("run.mst");
        EXPECT_EQ(config.saveFile(path.c_str()), 0);
        return path;
    }
    void start(const std::string& masterFile) {
        const std::string program = kRunLoopBin + "/benchrun";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        server_ = kvplat::spawnProcess(
            program, {program, masterFile, rip_, file("base"), "unit1", std::to_string(getpid())}, quiet);
        ASSERT_GT(server_, 0);
    }
    // Waits for the server's end; its exit status (-1 when it did not end).
    int finish(int limitMs = 60000) {
        int status = -1;
        if (!kvplat::waitProcess(server_, limitMs, &status)) return -1;
        server_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    bool waitFor(const std::function<bool()>& condition, int limitMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return condition();
    }
    bool marked(const std::string& name) { return rip().isSet(name); }
    RIP& rip() {
        if (!rip_store_) rip_store_ = std::make_unique<RIP>(rip_);
        return *rip_store_;
    }
    // How many command-log rows sent this command.
    int sent(const std::string& command) {
        const std::string log = kvtest::readFile(file("base") + "/lmturdfile.csv");
        const std::string needle = ",\"" + command + "\",";
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }
    void faults(const std::string& text) { ASSERT_TRUE(kvplat::saveFile(file("faults"), text)); }
    // The log drain's file beside the programs: its size now, and whether
    // a line appears after that point (the drain writes it a little later).
    static std::string logPath() { return kRunLoopBin + "/../logs/kvlogger.log"; }
    static size_t logSize() {
        struct stat st {};
        return ::stat(logPath().c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    }
    // A line logged by the process at the given level ("3 PID:... :: text").
    bool loggedSince(size_t from, pid_t pid, int level, const std::string& text) {
        char head[64];
        std::snprintf(head, sizeof head, "%d PID:%010d ", level, int(pid));
        const std::string tail = ":: " + text + "\r\n";
        return waitFor([&] {
            const std::string log = kvtest::readFile(logPath());
            for (size_t at = log.find(head, from); at != std::string::npos; at = log.find(head, at + 1)) {
                const size_t end = log.find('\n', at);
                if (end != std::string::npos && end + 1 >= tail.size() &&
                    log.compare(end + 1 - tail.size(), tail.size(), tail) == 0)
                    return true;
            }
            return false;
        });
    }
    // The Petilux detector on its simulated board (SIM-2) with the board's
    // fault switches ("board.faults", re-read when it changes).
    void startPetilux(const std::string& boardFaults = "") {
        boardFaults_ = file("board.faults");
        ASSERT_TRUE(kvplat::saveFile(boardFaults_, boardFaults));
        const std::string ready = file("board.ready");
        const std::string program = kRunLoopBin + "/boardsim";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        board_ = kvplat::spawnProcess(program,
                                      {program, "--personality", "4200", "--usb", "0", "--time-scale", "0.001",
                                       "--control", boardFaults_, "--ready", ready},
                                      quiet);
        ASSERT_GT(board_, 0);
        ASSERT_FALSE(kvtest::waitForFile(ready).empty());
        kvtest::writeFile(app_ + "/opts", "MachType:Petilux\r\ncycler.conn:COM5\r\n");
    }
    void boardFaults(const std::string& text) { ASSERT_TRUE(kvplat::saveFile(boardFaults_, text)); }

    std::string app_, rip_, boardFaults_;
    std::string startFaults_;  // the cycler's fault switches from its start
    pid_t cycler_ = -1, server_ = -1, board_ = -1;
    std::unique_ptr<RIP> rip_store_;
};

TEST_F(RunLoopTest, StopWhilePausedCancelsTwice) {
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    rip().mark("pause");
    ASSERT_TRUE(waitFor([&] { return sent("PAUSE") >= 1; }));
    rip().mark("stop");
    EXPECT_EQ(finish(), 0);
    // One "PAUSE": the cycler answers paused, and a paused cycler with a
    // pause requested is left alone on the later passes.
    EXPECT_EQ(sent("PAUSE"), 1);
    EXPECT_EQ(sent("CANCEL"), 2 + 2);  // two when the link opens, two for the stop
    EXPECT_TRUE(marked("ended"));
    EXPECT_FALSE(marked("PID"));
}

TEST_F(RunLoopTest, FiveSilentStatusQueriesStopTheRunForLostCommunication) {
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    faults("silent STATUS 5\n");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(kvtest::readFile(rip_ + "/cyclererrors"), "28\n");
    EXPECT_TRUE(marked("timeout_stop"));
    EXPECT_TRUE(marked("stop"));
    EXPECT_EQ(sent("CANCEL"), 2 + 2);
}

TEST_F(RunLoopTest, ProceedInsideALoopLeavesItWithEndProceed) {
    // Lines: 1 TEMP 40, 2 TEMP 45, 3 GOTO 1 x50, 4 TEMP 50 for ever.
    start(master({{40, 600}, {45, 600}, {50, 0}}, 1, 0, 50));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    rip().mark("proceed");
    ASSERT_TRUE(waitFor([&] { return marked("endproceed"); }));
    EXPECT_FALSE(marked("proceed"));
    OptionMap end;
    ASSERT_EQ(end.loadFile((rip_ + "/endproceed").c_str(), true), 0);
    int32_t step = 0, cycle = -1;
    EXPECT_TRUE(end.getInt("step", step));
    EXPECT_TRUE(end.getInt("cycle", cycle));
    // The goto (line 3) is never shown: the skip lands on line 4, step 4,
    // outside the loop (cycle 1).
    EXPECT_EQ(step, 4);
    EXPECT_EQ(cycle, 1);
    // The for-ever hold is marked while it runs.
    ASSERT_TRUE(waitFor([&] { return marked("INF"); }));
    rip().mark("stop");
    EXPECT_EQ(finish(), 0);
    EXPECT_FALSE(marked("INF"));
}

TEST_F(RunLoopTest, ASkipPastTheEndEndsTheRun) {
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    rip().mark("proceed");
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(marked("endproceed"));
    EXPECT_TRUE(marked("ended"));
}

TEST_F(RunLoopTest, AUserPauseThenResume) {
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    rip().mark("pause");
    ASSERT_TRUE(waitFor([&] { return sent("PAUSE") >= 1; }));
    rip().clear("pause");
    ASSERT_TRUE(waitFor([&] { return sent("RESUME") >= 1; }));
    rip().mark("stop");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(sent("PAUSE"), 1);
    EXPECT_EQ(sent("RESUME"), 1);
}

// A simulated error through the "error" file: a critical code marks its
// ERR_ file, "critical_stop" and "stop", and the run is cancelled.
TEST_F(RunLoopTest, ACriticalCodeFromTheErrorFileStopsTheRun) {
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    kvtest::writeFile(rip_ + "/error", "Cycler:3\r\n");
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(marked("ERR_3"));
    EXPECT_TRUE(marked("critical_stop"));
    EXPECT_TRUE(marked("stop"));
    EXPECT_EQ(kvtest::readFile(rip_ + "/cyclererrors"), "3\n");
}

TEST_F(RunLoopTest, TenReadsGiveTenFiles) {
    start(master({{30, 1}}, 0, 0, 9, true));
    EXPECT_EQ(finish(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(marked("read" + std::to_string(i))) << i;
    EXPECT_FALSE(marked("read10"));
    EXPECT_FALSE(marked("newread"));
}

// The Petilux detector on its simulated board: opening the lid while the
// program runs pauses the cycler and marks "dooropen"; closing it clears the
// mark and resumes.
TEST_F(RunLoopTest, TheDoorOpenedAndClosedPausesAndResumes) {
    startPetilux();
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    boardFaults("lid open\n");
    ASSERT_TRUE(waitFor([&] { return marked("dooropen") && sent("PAUSE") >= 1; }));
    boardFaults("lid closed\n");
    ASSERT_TRUE(waitFor([&] { return !marked("dooropen") && sent("RESUME") >= 1; }));
    rip().mark("stop");
    EXPECT_EQ(finish(), 0);
}

// The scan fails on every try (the board answers "ds" with a hardware error):
// the read ends in "Plateread_Error.", "stop" is marked and the next pass
// cancels the program.
TEST_F(RunLoopTest, AFailingPlateReadStopsTheRun) {
    startPetilux("code ds 4205\n");
    // Line 1: TEMP 40 for 1 s, read there; line 2: a long hold.
    start(master({{40, 1}, {45, 6000}}, -1, 0, 0, true));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(kvtest::readFile(rip_ + "/qpxerrors"), "Plateread_Error.\n");
    EXPECT_TRUE(marked("stop"));
    EXPECT_EQ(sent("CANCEL"), 2 + 2);  // two when the link opens, two for the stop
    EXPECT_TRUE(marked("ended"));
    EXPECT_FALSE(marked("fail"));
    EXPECT_FALSE(marked("read1"));
}

// The lid opens as the scan starts: the read answers "door open"; the read
// marks "dooropen" and "pause", pauses the cycler and waits for the lid;
// once it is closed the marks go, the cycler resumes and the read is taken
// again.
TEST_F(RunLoopTest, TheDoorOpenedDuringAPlateReadPausesAndTheReadIsTakenAgain) {
    startPetilux("lid opens-at ds\n");
    start(master({{40, 1}, {45, 2}}, -1, 0, 0, true));
    ASSERT_TRUE(waitFor([&] { return marked("dooropen") && marked("pause") && sent("PAUSE") >= 1; }));
    EXPECT_EQ(sent("RESUME"), 0);
    EXPECT_FALSE(marked("read0"));
    boardFaults("lid closed\n");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(sent("RESUME"), 1);
    EXPECT_TRUE(marked("read0"));
    EXPECT_FALSE(marked("read1"));
    for (const char* mark : {"dooropen", "pause", "stop", "qpxerrors", "fail"}) EXPECT_FALSE(marked(mark)) << mark;
    EXPECT_TRUE(marked("ended"));
}

// The detector stops answering the lid query: the loop ends with
// "Lid_Query_Timeout." and "stop"; the server leaves the program as it is
// (no cancel after the two of the link's opening).
TEST_F(RunLoopTest, AFailedDoorQueryEndsTheLoopForLostCommunication) {
    startPetilux();
    const size_t logStart = logSize();
    start(master({{40, 6000}}));
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    boardFaults("code li 4205\n");
    const pid_t server = server_;
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(loggedSince(logStart, server, 3, "Petilux Error: LOSS OF COMMUNICATION TO TOWER."));
    EXPECT_EQ(kvtest::readFile(rip_ + "/qpxerrors"), "Lid_Query_Timeout.\n");
    EXPECT_TRUE(marked("stop"));
    EXPECT_TRUE(marked("ended"));
    EXPECT_EQ(sent("CANCEL"), 2);
}

// The cycler lists the stored program otherwise than it was written: the
// upload fails (error 120) and the run ends before the run loop, without
// starting the program.
class RunLoopListingTest : public RunLoopTest {
protected:
    RunLoopListingTest() { startFaults_ = "listing-reply METHOD BLOCK;TEMP 99.00, 6000;END\n"; }
};

TEST_F(RunLoopListingTest, AListingMismatchEndsTheRunWith120) {
    const size_t logStart = logSize();
    start(master({{40, 6000}}));
    const pid_t server = server_;
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(loggedSince(logStart, server, 3, "Application Error: 120"));
    EXPECT_EQ(sent("PROGRAM? \"LMRUN\""), 1);
    EXPECT_EQ(sent("BURN \"LMRUN\",\"MAIN\""), 1);
    const std::string log = kvtest::readFile(file("base") + "/lmturdfile.csv");
    EXPECT_EQ(log.find(",\"RUN \"LMRUN\""), std::string::npos);
    EXPECT_TRUE(marked("ended"));
    EXPECT_FALSE(marked("stats"));
    EXPECT_FALSE(marked("fail"));
}
