// A run whose data file cannot be made, played on LM as a process: the
// output data file chosen at the run's start lies in a folder that does not
// exist, and the backups' lock "buRIP00" beside the run directory is a
// folder, so the run directory cannot be moved into the backups either. The
// run directory is then the run's only copy and stays as the stand-in left
// it, whatever comes after the run: LM closed, LM killed, or another run
// tried; no server is started in it. The next start of LM makes the data
// file from it once the data file's folder is there, and leaves it alone
// until then.
#include "analysis/CRun.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/run/runtests/ProcessTestKit.h"
#include "gui/run/runtests/SimulatedBench.h"
#include "gui/shell/runtests/LmProcessFixture.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "sim/runrig/AppTree.h"
#include "sim/runrig/RunRig.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A named namespace: the test program is built in unity batches.
namespace keptruntest {

namespace fs = std::filesystem;

// The stand-in's run: six cycles, each one status record and then the
// plate read of protocol line 4 (the read at the anneal of the rig's master).
constexpr int kCycles = 6;
const char* const kStandInRun =
    "plate.wells:48\r\nplate.colours:2\r\nrun.readstep:4\r\nrun.cycles:6\r\nrun.statusms:100\r\n"
    "run.startms:2000\r\nlifetime:240\r\n";

// The Save As of the run start, and the glob's line for a run directory
// kept without a data file.
const char* const kOutputQuestion = "Please choose an output data file name...";
const char* const kKeptLine = "glob():  copyback fails:  no data file was made, RIP directory ";

bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string readIfThere(const std::string& path) { return present(path) ? kvtest::readFile(path) : std::string(); }

// The command lines of the server's starts in an answers log, in order.
std::vector<std::string> serverStarts(const std::string& answersLog) {
    std::vector<std::string> starts;
    for (const std::string& line : kvruntest::splitText(readIfThere(answersLog), '\n')) {
        const std::vector<std::string> f = kvruntest::splitText(line, '\t');
        if (f.size() >= 4 && f[1] == "start" && fs::path(f[2]).filename() == "benchrun") starts.push_back(f[3]);
    }
    return starts;
}

// What follows the run.
enum class After {
    Closed,   // the driver closes LM (File Exit)
    Killed,   // SIGKILL, 10 s after the run directory was kept
    NextRun,  // the user prepares the same run again (Repeat This Run) and clicks Run
};

struct KeptCase {
    const char* name;
    After after;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

std::string keptCaseName(const testing::TestParamInfo<KeptCase>& info) { return info.param.name; }

// LM on an application tree whose Petilux unit "PL1" (of fixed
// configuration, so chosen at start-up) is served by the stand-in, with the
// rig's master (FAM on the 8 x 6 plate "runrig", six cycles) as its most
// recent one and FAM's calibration for that plate in the unit's dyes.
class KeptRunFixture : public LmProcessFixture {
protected:
    void SetUp() override {
        LmProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        screen(1024, 768);
        // The Petilux family's plate is 8 x 6, and the user "Shared" names
        // its data files "keptrun".
        kvsim::AppTreeSpec spec;
        spec.root = app_;
        spec.binDir = KV_BIN_DIR;
        for (kvsim::AppTreeFamily& f : spec.families)
            if (f.folder == "petilux") f.columns = 6;
        spec.users = {"Shared"};
        std::string why;
        ASSERT_TRUE(kvsim::buildAppTree(spec, &why)) << why;
        OptionMap prefs;
        prefs.setString("dataformat", "keptrun");
        ASSERT_EQ(prefs.saveFile((app_ + "/Users/Shared/prefs").c_str()), 0);

        ASSERT_NO_FATAL_FAILURE(addStandInUnit(kStandInRun));

        // The rig's master and FAM's calibration, from its plate model; no
        // simulator is started.
        kvtest::writeFile(file("bench.plate"), kvruntest::kPlateModel);
        kvsim::RigConfig c;
        c.root = file("rig");
        c.binDir = KV_BIN_DIR;
        c.plateModelPath = file("bench.plate");
        c.cycles = kCycles;
        kvsim::RunRig rig(c);
        ASSERT_TRUE(rig.loadPlateModel(&why)) << why;
        std::string master;
        fs::create_directories(file("masters"));
        ASSERT_TRUE(rig.writeMasterFile(file("masters"), master, &why)) << why;
        fs::copy_file(master, app_ + "/mostrecent.mast");
        ASSERT_NO_FATAL_FAILURE(kvruntest::writeFamCalibration(rig, unit_ + "/dyes", "runrig"));

        // The backups' lock cannot be taken: a folder has its name.
        ASSERT_EQ(mkdir((unit_ + "/buRIP00").c_str(), 0755), 0);
        dataFile_ = file("missing/run.tad");
    }
    void TearDown() override {
        // Nothing started here outlives the test: LM, and every stand-in
        // started in the unit's run directory.
        for (pid_t& lm : lms_) {
            if (lm > 0 && kvplat::processAlive(lm)) {
                kill(lm, SIGKILL);
                kvplat::waitProcess(lm, 20000, nullptr);
            }
            lm = -1;
        }
        if (!unit_.empty()) {
            for (const auto& [pid, line] : kvruntest::processesNaming(rip())) {
                kill(pid, SIGKILL);
                for (int i = 0; i < 2000 && kvplat::processAlive(pid); ++i) usleep(10000);
            }
        }
        LmProcessFixture::TearDown();
    }

    std::string rip() const { return unit_ + "/RIP"; }
    std::string logPath() const { return app_ + "/logs/kvlogger.log"; }
    std::string log() const { return readIfThere(logPath()); }
    size_t logSize() const { return log().size(); }

    // LM started with a driver and an answer file; its answers logged to
    // `answersLog`.
    pid_t startLm(const std::string& name, const std::string& drive, const std::string& answers,
                  const std::string& answersLog) {
        kvtest::writeFile(file(name + ".drive"), drive);
        kvtest::writeFile(file(name + ".answers"), answers);
        kvplat::SpawnOptions options;
        options.environment = {"KV_LM_DRIVE=" + file(name + ".drive"), "KV_UI_SCRIPT=" + file(name + ".answers"),
                               "KV_UI_LOG=" + answersLog,
                               // Without the leak scan at the exit (it crashes now and then with GCC 12).
                               "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
        options.outputFile = file(name + ".out");
        options.errorFile = file(name + ".err");
        const pid_t lm = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH}, options);
        lms_.push_back(lm);
        return lm;
    }

    // Waits until the condition holds while `lm` lives (and a moment after
    // it ended, for the log drain); the limit only guards against a hang.
    static bool waitFor(pid_t lm, const std::function<bool()>& condition, int limitSeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        auto endedAt = std::chrono::steady_clock::time_point::max();
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            if (endedAt == std::chrono::steady_clock::time_point::max() && !kvplat::processAlive(lm))
                endedAt = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - endedAt > std::chrono::seconds(5)) return condition();
            usleep(50000);
        }
        return condition();
    }
    // Whether the log, from `from` on, holds `text`.
    bool logHolds(size_t from, const std::string& text) const {
        const std::string l = log();
        return l.size() > from && l.find(text, from) != std::string::npos;
    }
    // Waits for LM's end: its wait status, or -1 when it did not end.
    static int waitEnd(pid_t& lm, int limitSeconds) {
        int status = -1;
        if (!kvplat::waitProcess(lm, limitSeconds * 1000, &status)) return -1;
        lm = -1;
        return status;
    }

    // The run directory as the stand-in's run left it: every read, the
    // master's copy, the status history of one record per cycle; no
    // manual-mode mark and no server in it.
    void expectRunKept() {
        SCOPED_TRACE("the run directory " + rip());
        ASSERT_TRUE(present(rip())) << log();
        for (int n = 0; n < kCycles; ++n) EXPECT_TRUE(present(rip() + "/read" + std::to_string(n))) << n;
        EXPECT_TRUE(present(rip() + "/rip.mast"));
        const std::string stats = readIfThere(rip() + "/stats");
        EXPECT_EQ(stats.substr(0, 19), "LM2_STATUS_FILE_002");
        EXPECT_EQ(stats.size(), 19u + 36u * kCycles) << "records: " << (stats.size() - 19) / 36.0;
        EXPECT_FALSE(present(rip() + "/manualmode"));
        RIP r(rip());
        r.serverName() = "benchrun";
        EXPECT_FALSE(r.isServerAlive()) << "pid " << r.getServerPid();
    }
    // The run's start is the one run-mode start of the server in the
    // answers log; no manual-mode start follows it.
    void expectNoServerAfterTheRun(const std::string& answersLog) {
        const std::vector<std::string> starts = serverStarts(answersLog);
        size_t run = starts.size();
        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i].find("<manual>") == std::string::npos) {
                EXPECT_EQ(run, starts.size()) << "a second run-mode start: " << starts[i];
                if (run == starts.size()) run = i;
            }
        ASSERT_LT(run, starts.size()) << readIfThere(answersLog);
        for (size_t i = run + 1; i < starts.size(); ++i) ADD_FAILURE() << "started after the run: " << starts[i];
    }

    // The messages of an answers log that tell the user the run directory
    // keeps the run.
    int keptMessages(const std::string& answersLog) const {
        const std::string kept = "kept in:\\n   \"" + rip() + "\"";
        int n = 0;
        for (const std::string& line : kvruntest::splitText(readIfThere(answersLog), '\n')) {
            const std::vector<std::string> f = kvruntest::splitText(line, '\t');
            n += f.size() >= 4 && f[1] == "message" && f[3].find(kept) != std::string::npos;
        }
        return n;
    }
    // The run start's questions for the output data file in an answers log.
    static int outputQuestions(const std::string& answersLog) {
        int n = 0;
        for (const std::string& line : kvruntest::splitText(readIfThere(answersLog), '\n')) {
            const std::vector<std::string> f = kvruntest::splitText(line, '\t');
            n += f.size() >= 3 && f[1] == "save" && f[2] == kOutputQuestion;
        }
        return n;
    }

    // The driver's steps up to the run's end: the unit monitored, Run
    // clicked, the run watched to its end; then it waits for `go`.
    std::string runSteps() const {
        return "wait slot=idle 240\n"
               "wait enabled=1035 240\n"
               "command 1035\n"
               "wait view=status 120\n"
               "wait slot=showing 300\n"
               "wait file=" +
               file("go") + " 600\n";
    }
    // The run played on a fresh LM (whose answers go to `answersLog`),
    // up to the kept line in LM's log.
    pid_t playRun(const std::string& drive, const std::string& answersLog, const std::string& moreAnswers = "") {
        const std::string answers =
            "save match \"" + std::string(kOutputQuestion) + "\" ok \"" + dataFile_ + "\"\n" + moreAnswers;
        const size_t from = logSize();
        const pid_t lm = startLm("run", drive, answers, answersLog);
        EXPECT_GT(lm, 0);
        const bool kept = waitFor(lm, [&] { return logHolds(from, kKeptLine + rip() + " kept."); }, 180);
        EXPECT_TRUE(kept) << log();
        return kept ? lm : -1;
    }

    std::string dataFile_;
    std::vector<pid_t> lms_;
};

class KeptRunAfterTheRun : public KeptRunFixture, public testing::WithParamInterface<KeptCase> {};

// After the run the user is told that its reads are kept in the run
// directory; then LM is closed, killed, or asked for the same run again
// (Repeat This Run on the master view, then Run). A second run start is
// refused: the Run button stays disabled (the driver's wait for it fails,
// and LM ends with code 1), or the start is refused with the message on
// the kept run. Had it gone on, its output data file would have been
// chosen (an existing folder) and a server started that empties the run
// directory.
TEST_P(KeptRunAfterTheRun, KeepsTheRunDirectoryAsTheStandInLeftIt) {
    const KeptCase& c = GetParam();
    std::string drive = runSteps();
    std::string more;
    if (c.after == After::Closed) drive += "close\n";
    if (c.after == After::NextRun) {
        // View Master (32897), its Repeat This Run (1274), the panel's line,
        // then Run (1035) once it is enabled.
        drive +=
            "command 32897\n"
            "wait view=master 60\n"
            "command 1274\n"
            "panel\n"
            "wait enabled=1035 15\n"
            "command 1035\n"
            "close\n";
        more = "save match \"" + std::string(kOutputQuestion) + "\" ok \"" + file("next.tad") + "\"\n";
    }
    const std::string answersLog = file("answers.log");
    pid_t lm = playRun(drive, answersLog, more);
    ASSERT_GT(lm, 0);
    int status = -1;
    switch (c.after) {
    case After::Closed:
        kvtest::writeFile(file("go"), "");
        status = waitEnd(lm, 120);
        ASSERT_NE(status, -1) << "LM did not end\n" << log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        break;
    case After::Killed:
        // Long enough for monitoring, were it started again after the run,
        // to have started its server in the run directory.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ASSERT_TRUE(kvplat::processAlive(lm));
        ASSERT_EQ(kill(lm, SIGKILL), 0);
        status = waitEnd(lm, 60);
        ASSERT_NE(status, -1);
        break;
    case After::NextRun: {
        kvtest::writeFile(file("go"), "");
        status = waitEnd(lm, 120);
        ASSERT_NE(status, -1) << "LM did not end\n" << log();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // The panel's line after Repeat This Run: the instrument is not
        // reached, and Run stays disabled.
        const bool disabled = WEXITSTATUS(status) == 1 && logHolds(0, "wait enabled=1035 15: timed out") &&
                              readIfThere(file("run.out")).find("panel\tNo Instrument\tRun disabled\t") !=
                                  std::string::npos;
        const bool refused = WEXITSTATUS(status) == 0 && keptMessages(answersLog) == 2;
        EXPECT_TRUE(disabled || refused) << "exit code " << WEXITSTATUS(status) << "\n"
                                         << readIfThere(answersLog) << log();
        EXPECT_EQ(outputQuestions(answersLog), 1) << readIfThere(answersLog);
        break;
    }
    }
    EXPECT_GE(keptMessages(answersLog), 1) << readIfThere(answersLog);
    expectRunKept();
    expectNoServerAfterTheRun(answersLog);
}

INSTANTIATE_TEST_SUITE_P(, KeptRunAfterTheRun,
                         testing::Values(KeptCase{"LmClosed", After::Closed}, KeptCase{"LmKilled", After::Killed},
                                         KeptCase{"NextRunTried", After::NextRun}),
                         keptCaseName);

// The next starts of LM on a kept run directory. While the data file's
// folder is still missing, the run recovery cannot save it and keeps the
// directory: no server is started in it (monitoring refuses it) and LM's
// close leaves it as it was. Once the folder is there, the recovery makes
// the data file at the path the run was started with, with every read and
// status record of the run.
class KeptRunNextStart : public KeptRunFixture {};

TEST_F(KeptRunNextStart, MakesTheDataFileOnceItsFolderIsThere) {
    pid_t lm = playRun(runSteps() + "close\n", file("answers.log"));
    ASSERT_GT(lm, 0);
    kvtest::writeFile(file("go"), "");
    ASSERT_NE(waitEnd(lm, 120), -1) << log();
    ASSERT_NO_FATAL_FAILURE(expectRunKept());

    {
        SCOPED_TRACE("the data file's folder still missing");
        const std::string answersLog = file("second.answers.log");
        const size_t from = logSize();
        lm = startLm("second", "wait slot=idle 240\nwait file=" + file("go2") + " 600\nclose\n", "", answersLog);
        ASSERT_GT(lm, 0);
        // The recovery tried the data file and kept the directory; then
        // monitoring refused the directory. (A server started in it ends
        // the waits: it is what the checks below are about.)
        auto serverStarted = [&] { return !serverStarts(answersLog).empty(); };
        EXPECT_TRUE(waitFor(lm, [&] { return logHolds(from, kKeptLine + rip() + " kept.") || serverStarted(); }, 120))
            << log();
        EXPECT_TRUE(waitFor(
            lm, [&] { return logHolds(from, "::startInstrument():  " + rip() + " holds a run") || serverStarted(); },
            120))
            << log();
        kvtest::writeFile(file("go2"), "");
        const int status = waitEnd(lm, 120);
        ASSERT_NE(status, -1) << "LM did not end\n" << log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(serverStarts(answersLog), std::vector<std::string>{});
        EXPECT_FALSE(present(dataFile_));
        expectRunKept();
    }
    {
        SCOPED_TRACE("the data file's folder made");
        ASSERT_TRUE(fs::create_directory(file("missing")));
        const std::string answersLog = file("third.answers.log");
        lm = startLm("third", "wait file=" + file("go3") + " 600\nclose\n", "", answersLog);
        ASSERT_GT(lm, 0);
        // The user is told where the run's data went, once the recovery
        // has made the data file.
        const std::string told = "Data from a previous run was found and has been saved to:\\n" + dataFile_;
        auto toldOrServed = [&] {
            return readIfThere(answersLog).find(told) != std::string::npos || !serverStarts(answersLog).empty();
        };
        EXPECT_TRUE(waitFor(lm, toldOrServed, 120)) << readIfThere(answersLog) << log();
        kvtest::writeFile(file("go3"), "");
        const int status = waitEnd(lm, 120);
        ASSERT_NE(status, -1) << "LM did not end\n" << log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_TRUE(present(dataFile_)) << log();
        CRun run;
        ASSERT_EQ(run.loadFile(dataFile_.c_str()), 0);
        EXPECT_EQ(run.getRunData().getPlateReadCount(), kCycles);
        EXPECT_EQ(run.getRunData().getStatusCount(), kCycles);
    }
}

}  // namespace keptruntest
