// "runrig --lm" as a process: LM on the simulated bench the rig sets up,
// offscreen with its questions answered by a file; closed through runrig,
// which leaves no server and no simulator behind, and how runrig ends with
// LM: its code, what it says, and what it leaves running.
#include "core/RIP.h"
#include "gui/run/runtests/LmProcessEnvironment.h"
#include "gui/run/runtests/ProcessTestKit.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class RunrigLm : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        env_ = std::make_unique<kvshelltest::SavedEnvironment>(
            std::initializer_list<const char*>{"QT_QPA_PLATFORM", "KV_UI_SCRIPT", "KV_UI_LOG", "TMP", "TEMP"});
        kvruntest::lmProcessEnvironment(dir());
    }
    void TearDown() override {
        if (rig_ > 0 && kvplat::processAlive(rig_)) {
            ::kill(rig_, SIGTERM);
            if (!kvplat::waitProcess(rig_, 60000, nullptr)) kvplat::killProcess(rig_, SIGKILL);
        }
        env_.reset();
        TempDirTest::TearDown();
    }
    pid_t rig_ = -1;

    // Waits (120 s at most, while runrig runs) until LM monitors the rig's
    // Petilux: it has started the unit's server in manual mode, the server
    // is ready and LM is attached. False when it does not.
    bool waitUntilMonitored(const std::string& root, int& server, int& lm) {
        for (int i = 0; i < 1200 && kvplat::processAlive(rig_); ++i) {
            usleep(100000);
            std::vector<kvplat::FolderEntry> units;
            kvplat::listFolder(root + "/app/instrument/petilux/*", units);
            for (const kvplat::FolderEntry& unit : units) {
                if (!unit.isFolder || unit.name == "." || unit.name == ".." || unit.name == "dyes") continue;
                RIP rip(root + "/app/instrument/petilux/" + unit.name + "/RIP");
                rip.serverName() = "benchrun";
                // LM attaches (and names itself the parent) after the server's
                // "ready": a pass between the two is not yet monitored.
                if (rip.isServerAlive() && rip.isSet("manualmode") && rip.isSet(RIP::kReadyKey) &&
                    rip.getParentPid() > 0) {
                    server = rip.getServerPid();
                    lm = rip.getParentPid();
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::unique_ptr<kvshelltest::SavedEnvironment> env_;
};

TEST_F(RunrigLm, LmListsThePetiluxShowsItReadyAndLeavesNothingRunning) {
    const std::string root = file("root");
    rig_ = kvplat::spawnProcess(KV_RUNRIG_PATH, {"runrig", "--lm", "--root", root, "--keep"}, kvplat::SpawnOptions{});
    ASSERT_GT(rig_, 0);
    int server = 0, lm = 0;
    ASSERT_TRUE(waitUntilMonitored(root, server, lm)) << "no monitored Petilux";
    EXPECT_GT(lm, 0);
    ::kill(rig_, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(rig_, 90000, &status));
    rig_ = -1;
    // Ended by the signal: 128 + SIGTERM.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_FALSE(kvplat::processAlive(lm)) << "LM";
    EXPECT_FALSE(kvplat::processAlive(server)) << "benchrun";
    const std::string questions = kvtest::readFile(file("answers.log"));
    EXPECT_EQ(questions.find("\tmessage\t"), std::string::npos) << questions;
}

// How runrig ends with LM.
enum class Ending {
    LmClosed,      // LM closed as its user closes it (a SIGTERM to LM itself, which closes its frame)
    NoDisplay,     // LM reaches no display: QT_QPA_PLATFORM and WAYLAND_DISPLAY unset, DISPLAY naming none
    SignalMidRun,  // a signal to runrig in the middle of a played run (--auto): the run's second read taken
};

struct EndingCase {
    const char* name;
    Ending ending;
    int signal;  // to runrig (SignalMidRun)
    int code;    // runrig's exit code; -1: any but 0
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// An X display number no server listens on: no socket of that name, in the
// file system or the abstract namespace, is bound on this machine.
std::string displayNobodyServes() {
    const std::string sockets = kvtest::readFile("/proc/net/unix");
    for (int n = 90; n < 200; ++n) {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 && sockets.find(name + "\n") == std::string::npos) return ":" + std::to_string(n);
    }
    return "";
}

// The text after `head` up to the end of its line ("" when missing).
std::string lineAfter(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    if (at == std::string::npos) return "";
    const size_t from = at + head.size();
    return text.substr(from, text.find('\n', from) - from);
}

class RunrigLmEnds : public RunrigLm, public testing::WithParamInterface<EndingCase> {};

// runrig ends as LM did: 0 after its user's close, non-zero when LM failed
// (the cause said in one line), 128 + the signal that interrupted it. It
// names the root it kept, and leaves nothing of the rig running: LM, the
// servers, the simulators and the log drain are gone when it returns. A
// signal in the middle of a played run ends LM by itself (its driver's
// wait interrupted, code 1), and runrig within 15 s, naming only the
// pictures written by then.
TEST_P(RunrigLmEnds, RunrigEndsAsLmDidAndLeavesNothingRunning) {
    const EndingCase& c = GetParam();
    const std::string root = file("root"), out = file("runrig.out"), pictures = file("pictures") + "/";
    ASSERT_EQ(::mkdir(pictures.c_str(), 0700), 0);
    const bool played = c.ending == Ending::SignalMidRun;
    std::string command = std::string("exec '") + KV_RUNRIG_PATH + "' --lm" +
                          (played ? " --auto --pictures '" + pictures + "'" : std::string()) + " --root '" + root +
                          "' --keep > '" + out + "' 2>&1";
    kvplat::SpawnOptions options;
    // LM and the simulators without LeakSanitizer, whose exit scan crashes
    // now and then with GCC 12 once the link threads are loaded: LM's code
    // is its own.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
    std::string display;
    if (c.ending == Ending::NoDisplay) {
        display = displayNobodyServes();
        ASSERT_FALSE(display.empty()) << "every display number from 90 to 199 is served";
        for (const char* unset : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            options.environment.push_back(unset);
        options.environment.push_back("DISPLAY=" + display);
    }
    rig_ = kvplat::spawnProcess("/bin/sh", {"sh", "-c", command}, options);
    ASSERT_GT(rig_, 0);

    // LM's process id, as runrig says it.
    int lm = 0;
    auto lmStarted = [&] {
        const std::string said = lineAfter(kvtest::readFile(out), "LM started (pid ");
        lm = std::atoi(said.c_str());
        return lm > 0;
    };
    int status = -1;
    bool inTime = true;
    switch (c.ending) {
    case Ending::LmClosed: {
        int server = 0, attached = 0;
        ASSERT_TRUE(waitUntilMonitored(root, server, attached)) << kvtest::readFile(out);
        ASSERT_TRUE(lmStarted()) << kvtest::readFile(out);
        EXPECT_EQ(attached, lm);
        ASSERT_EQ(::kill(lm, SIGTERM), 0);
        ASSERT_TRUE(kvplat::waitProcess(rig_, 90000, &status)) << kvtest::readFile(out);
        break;
    }
    case Ending::NoDisplay:
        ASSERT_TRUE(kvplat::waitProcess(rig_, 90000, &status)) << kvtest::readFile(out);
        ASSERT_TRUE(lmStarted()) << kvtest::readFile(out);
        break;
    case Ending::SignalMidRun: {
        // The run under way: its second plate read in the unit's run
        // directory; LM's driver waits meanwhile.
        auto secondRead = [&] {
            std::vector<kvplat::FolderEntry> units;
            kvplat::listFolder(root + "/app/instrument/petilux/*", units);
            for (const kvplat::FolderEntry& unit : units) {
                struct stat st {};
                if (::stat((root + "/app/instrument/petilux/" + unit.name + "/RIP/read1").c_str(), &st) == 0)
                    return true;
            }
            return false;
        };
        for (int i = 0; i < 6000 && !secondRead() && kvplat::processAlive(rig_); ++i) usleep(50000);
        ASSERT_TRUE(secondRead()) << kvtest::readFile(out);
        ASSERT_TRUE(lmStarted()) << kvtest::readFile(out);
        ASSERT_EQ(::kill(rig_, c.signal), 0);
        inTime = kvplat::waitProcess(rig_, 15000, &status);
        if (!inTime) {
            ASSERT_TRUE(kvplat::waitProcess(rig_, 90000, &status)) << kvtest::readFile(out);
        }
        break;
    }
    }
    rig_ = -1;
    const std::string printed = kvtest::readFile(out);
    EXPECT_TRUE(inTime) << "runrig took over 15 s to end after the signal\n" << printed;
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << printed;
    if (c.code >= 0) {
        EXPECT_EQ(WEXITSTATUS(status), c.code) << printed;
    } else {
        EXPECT_NE(WEXITSTATUS(status), 0) << printed;
    }
    EXPECT_NE(printed.find("The root " + root + " is kept"), std::string::npos) << printed;

    // How LM ended, in its own words.
    const std::vector<std::string> lines = kvruntest::splitText(printed, '\n');
    switch (c.ending) {
    case Ending::LmClosed:
        EXPECT_NE(printed.find("runrig: LM ended with code 0"), std::string::npos) << printed;
        break;
    case Ending::NoDisplay: {
        // One line: how LM ended, that the display named is none, and what
        // runs without one.
        std::vector<std::string> said;
        for (const std::string& line : lines)
            if (line.find("display") != std::string::npos && line.rfind("runrig:", 0) == 0) said.push_back(line);
        ASSERT_EQ(said.size(), 1u) << printed;
        EXPECT_EQ(said[0].rfind("runrig: LM ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find("DISPLAY \"" + display + "\" names no display"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("runrig --lm --auto runs LM without one"), std::string::npos) << said[0];
        break;
    }
    case Ending::SignalMidRun: {
        // LM ended by itself: its driver's wait interrupted, as it says on
        // its error output.
        EXPECT_NE(printed.find("runrig: LM ended with code 1\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("killed"), std::string::npos) << printed;
        EXPECT_NE(kvtest::readFile(root + "/lm.err").find(": interrupted: the frame has closed\n"), std::string::npos);
        // Its log was written to its end: the signal's close is in it.
        EXPECT_NE(kvtest::readFile(root + "/app/logs/kvlogger.log").find("CMainFrame -- closing on signal 15"),
                  std::string::npos);
        const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        const std::string interrupted = lineAfter(printed, "runrig: the run was interrupted (" + name + ")");
        ASSERT_FALSE(interrupted.empty()) << printed;
        // The pictures named exist, the protocol view's (taken before Run)
        // among them; none of the result views, which come after the run.
        const std::string written = lineAfter(interrupted, "; written: ");
        const std::vector<std::string> named = kvruntest::splitText(written, ',');
        EXPECT_FALSE(named.empty()) << interrupted;
        for (std::string path : named) {
            if (!path.empty() && path[0] == ' ') path.erase(0, 1);
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        }
        EXPECT_NE(written.find(pictures + "protocol.png"), std::string::npos) << written;
        EXPECT_EQ(written.find(pictures + "quant"), std::string::npos) << written;
        // Nothing of the played run's checks, which an ended run gets.
        for (const char* check : {"LM printed", "no data file", "FAILED", "Pictures and reports:"})
            EXPECT_EQ(printed.find(check), std::string::npos) << check << "\n" << printed;
        break;
    }
    }

    // Nothing of the rig left running, once runrig has returned.
    EXPECT_FALSE(kvplat::processAlive(lm)) << "LM";
    EXPECT_EQ(kvruntest::processesNaming(root), (std::vector<std::pair<pid_t, std::string>>{}));
}

INSTANTIATE_TEST_SUITE_P(, RunrigLmEnds,
                         testing::Values(EndingCase{"LmClosed", Ending::LmClosed, 0, 0},
                                         EndingCase{"NoDisplay", Ending::NoDisplay, 0, -1},
                                         EndingCase{"SigintMidPlayedRun", Ending::SignalMidRun, SIGINT, 130},
                                         EndingCase{"SigtermMidPlayedRun", Ending::SignalMidRun, SIGTERM, 143}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace

