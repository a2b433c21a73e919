#include "gui/shell/runtests/AnswerLogPipe.h"
#include "gui/shell/runtests/LmProcessFixture.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The moment of LM's life a signal comes at.
enum class Moment {
    SignalsTaken,     // the three signals are blocked in LM's main thread (its first line)
    DuringTheSplash,  // the screen check's DPI warning, asked under the splash
    WhileADataFileLoads,  // the command line's data file asks for its missing calibrations
    FrameShown,       // the frame has shown and watches the signals
    // A step of LM's driver waits (600 s) for a file that never comes; a
    // later step would picture the master view.
    DuringADriverWait,
};

struct SignalCase {
    const char* name;
    int signal;
    Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

// The main thread's blocked signals (SigBlk of /proc/<pid>/status).
unsigned long long blockedSignals(pid_t pid) {
    const std::string status = kvtest::readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 7, nullptr, 16);
}

}  // namespace

class LmProcessTest : public LmProcessFixture, public testing::WithParamInterface<SignalCase> {
protected:
    std::string log() const {
        const std::string path = app_ + "/logs/kvlogger.log";
        return exists(path) ? kvtest::readFile(path) : "";
    }
    // The logger's drain writes the lines after LM has sent them.
    bool waitForLog(const std::string& text, pid_t alive = 0) const {
        for (int i = 0; i < 1200; ++i) {
            if (log().find(text) != std::string::npos) return true;
            if (alive > 0 && !kvplat::processAlive(alive)) return log().find(text) != std::string::npos;
            usleep(50000);
        }
        return false;
    }
};

TEST_F(LmProcessTest, StartsLogsAndEndsOnSigterm) {
    screen(1024, 768);
    kvtest::writeFile(file("bleh12"), "x");
    // An upper-case ".TAD" names no document: nothing is loaded, nothing asked.
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH, file("run.TAD")});
    ASSERT_GT(pid, 0);
    const std::string temp = app_ + "/data/KV_LM_TMP_" + [&] {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(pid));
        return std::string(digits);
    }();
    // Started: the banner has reached the log and the splash is gone (the
    // title is set once the frame shows, after the splash's 3 s).
    bool started = false;
    for (int i = 0; i < 600 && !started; ++i) {
        usleep(50000);
        const std::string log = exists(app_ + "/logs/kvlogger.log") ? kvtest::readFile(app_ + "/logs/kvlogger.log") : "";
        started = log.find(" +++ LM v3.1.32 started on ") != std::string::npos && exists(temp) && i > 70;
    }
    ASSERT_TRUE(started);
    EXPECT_TRUE(exists(app_ + "/Users/Shared/Data"));
    ASSERT_TRUE(kvplat::processAlive(pid));
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 30000, &status));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(exists(file("bleh12")));  // the old temporary files of the inherited TMP
    EXPECT_TRUE(exists(app_ + "/Users/Shared/prefs"));
    const std::string questions = exists(file("answers.log")) ? kvtest::readFile(file("answers.log")) : "";
    EXPECT_EQ(questions.find("message"), std::string::npos) << questions;
}

// A signal to end LM (SIGTERM: the session's end or kill; SIGINT: Ctrl-C;
// SIGHUP: the terminal or the desktop gone) ends it as its close command
// does at whatever moment it comes: exit code 0, the temporary folder
// removed, the preferences written. One that comes while LM starts waits
// until the frame is up. One that comes while a step of LM's driver waits
// interrupts the step (logged so): no later step is played and LM ends
// with code 1, as a driver that did not play to its end.
TEST_P(LmProcessTest, EndsCleanlyOnASignal) {
    const SignalCase& c = GetParam();
    // A screen check that warns of its DPI (120 in place of 96) asks during the splash.
    screen(1024, 768, c.moment == Moment::DuringTheSplash ? 120 : 96);
    std::vector<std::string> argv = {KV_LM_PATH};
    if (c.moment == Moment::WhileADataFileLoads) {
        ASSERT_TRUE(writeUncalibratedDataFile(file("nocal.tad")));
        argv.push_back(file("nocal.tad"));
    }
    const bool held = c.moment == Moment::DuringTheSplash || c.moment == Moment::WhileADataFileLoads;
    const bool driven = c.moment == Moment::DuringADriverWait;
    const std::string never = file("never"), later = file("later.png");
    kvplat::SpawnOptions options;
    if (driven) {
        kvtest::writeFile(file("drive"), "wait file=" + never + " 600\ngrab master " + later + "\n");
        options.environment = {"KV_LM_DRIVE=" + file("drive")};
        // The driver's failures go to LM's log and its error output; the
        // log is closed by the close sequence before an interrupted step
        // can say so.
        options.errorFile = file("lm.err");
    }
    // The answer log a FIFO the test holds full: LM's first question blocks
    // in its write to the log until the test drains it, so a signal sent
    // while LM holds the log open comes during that question.
    kvshelltest::AnswerLogPipe questions;
    if (held) {
        ASSERT_TRUE(questions.open(file("answers.log")) && questions.fill());
    }

    const pid_t pid = kvplat::spawnProcess(KV_LM_PATH, argv, options);
    ASSERT_GT(pid, 0);
    char temp[32];
    std::snprintf(temp, sizeof temp, "/data/KV_LM_TMP_%06d", static_cast<int>(pid));
    bool reached = false;
    switch (c.moment) {
    case Moment::SignalsTaken: {
        // SIGHUP, SIGINT and SIGTERM: bits 0, 1 and 14, those alone. A
        // thread start blocks every signal for a moment (Qt's, the
        // sanitizer's); such a mask says nothing.
        const unsigned long long three = (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
        for (int i = 0; i < 120000 && !reached && kvplat::processAlive(pid); ++i) {
            reached = blockedSignals(pid) == three;
            if (!reached) usleep(500);
        }
        break;
    }
    case Moment::DuringTheSplash:
    case Moment::WhileADataFileLoads:
        for (int i = 0; i < 6000 && !reached && kvplat::processAlive(pid); ++i) {
            reached = questions.heldBy(pid);
            if (!reached) usleep(20000);
        }
        break;
    case Moment::FrameShown:
        reached = waitForLog("CMainFrame -- SIGTERM, SIGINT and SIGHUP close the frame", pid);
        break;
    case Moment::DuringADriverWait:
        reached = waitForLog("LM driver: playing line 1: wait file=" + never + " 600", pid);
        break;
    }
    if (!reached) kill(pid, SIGKILL);
    ASSERT_TRUE(reached);
    ASSERT_EQ(kill(pid, c.signal), 0);
    if (held) questions.drain();  // the question goes on, answered by default

    int status = -1;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        if (held) questions.drain();
        ended = kvplat::waitProcess(pid, 100, &status);
    }
    if (!ended) kill(pid, SIGKILL);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), driven ? 1 : 0);
    EXPECT_FALSE(exists(app_ + temp));
    EXPECT_TRUE(exists(app_ + "/Users/Shared/prefs"));

    const std::string closing = "CMainFrame -- closing on signal " + std::to_string(c.signal);
    EXPECT_TRUE(waitForLog(closing)) << log();
    if (driven) {
        const std::string said = kvtest::readFile(file("lm.err"));
        EXPECT_NE(said.find("LM driver: line 1: wait file=" + never + " 600: interrupted: the frame has closed\n"),
                  std::string::npos)
            << said;
        // No later step played.
        EXPECT_FALSE(exists(later));
        EXPECT_EQ(log().find("LM driver: playing line 2"), std::string::npos) << log();
    }
    const std::string early = "CMainFrame -- signal " + std::to_string(c.signal) + " came during the start-up";
    if (c.moment == Moment::FrameShown || driven) {
        EXPECT_EQ(log().find(early), std::string::npos) << log();
    } else {
        EXPECT_NE(log().find(early), std::string::npos) << log();
    }
    // The question the signal came during, asked once.
    const std::string asked = held ? questions.drain() : "";
    if (c.moment == Moment::DuringTheSplash) {
        EXPECT_NE(asked.find("The current monitor DPI setting is 120"), std::string::npos) << asked;
    }
    if (c.moment == Moment::WhileADataFileLoads) {
        EXPECT_NE(asked.find("Calibrations for the following dyes could not be loaded.\\nFAM\\nROX\\n"),
                  std::string::npos)
            << asked;
    }
}

INSTANTIATE_TEST_SUITE_P(, LmProcessTest,
                         testing::Values(SignalCase{"SigtermOnceTaken", SIGTERM, Moment::SignalsTaken},
                                         SignalCase{"SigintOnceTaken", SIGINT, Moment::SignalsTaken},
                                         SignalCase{"SighupOnceTaken", SIGHUP, Moment::SignalsTaken},
                                         SignalCase{"SigtermDuringTheSplash", SIGTERM, Moment::DuringTheSplash},
                                         SignalCase{"SigtermWhileADataFileLoads", SIGTERM,
                                                    Moment::WhileADataFileLoads},
                                         SignalCase{"SigtermOnceTheFrameShows", SIGTERM, Moment::FrameShown},
                                         SignalCase{"SighupOnceTheFrameShows", SIGHUP, Moment::FrameShown},
                                         SignalCase{"SigtermDuringADriverWait", SIGTERM, Moment::DuringADriverWait},
                                         SignalCase{"SigintDuringADriverWait", SIGINT, Moment::DuringADriverWait},
                                         SignalCase{"SighupDuringADriverWait", SIGHUP, Moment::DuringADriverWait}),
                         caseName);

// Under a locale whose decimal point is a comma, LM still writes numbers
// with a point once its application object is made.
TEST_F(LmProcessTest, NumbersWithAPointUnderACommaLocale) {
    mkdir(file("locale").c_str(), 0700);
    kvtest::CommaLocale comma(file("locale"));
    if (!comma.ok()) GTEST_SKIP() << "no locales can be made here";
    char sample[16];
    std::snprintf(sample, sizeof sample, "%5.1f", 2.5);
    ASSERT_STREQ(sample, "  2,5");
    screen(1024, 768);
    setenv("LC_ALL", "kvcomma", 1);
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    unsetenv("LC_ALL");
    ASSERT_GT(pid, 0);
    std::string line;
    for (int i = 0; i < 400 && line.empty(); ++i) {
        usleep(50000);
        const std::string log = exists(app_ + "/logs/kvlogger.log") ? kvtest::readFile(app_ + "/logs/kvlogger.log") : "";
        const size_t at = log.find("pixels per dialog unit");
        if (at != std::string::npos) line = log.substr(log.rfind("::", at), at - log.rfind("::", at));
    }
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 30000, &status));
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find('.'), std::string::npos) << line;
    EXPECT_EQ(line.find(','), std::string::npos) << line;
}

TEST_F(LmProcessTest, ALowScreenEndsAfterTheMessage) {
    screen(1023, 768);
    pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string questions = kvtest::readFile(file("answers.log"));
    EXPECT_NE(questions.find("The screen resolution is too low"), std::string::npos) << questions;
    char name[32];
    std::snprintf(name, sizeof name, "/data/KV_LM_TMP_%06d", static_cast<int>(pid));
    EXPECT_FALSE(exists(app_ + name));
}

// The build's program folder is laid out as the test trees are: the same
// families with the same option files, the server linked beside each.
TEST_F(LmProcessTest, TheBuildFolderIsAnApplicationTree) {
    const std::string bin = KV_BIN_DIR;
    for (const kvsim::AppTreeFamily& family : kvsim::defaultFamilies()) {
        const std::string folder = "/instrument/" + family.folder;
        EXPECT_EQ(kvtest::readFile(bin + folder + "/opts"), kvtest::readFile(app_ + folder + "/opts")) << family.folder;
        EXPECT_TRUE(exists(bin + folder + "/dyes")) << family.folder;
        struct stat st;
        EXPECT_EQ(lstat((bin + folder + "/benchrun").c_str(), &st), 0) << family.folder;
    }
    EXPECT_TRUE(exists(bin + "/data"));
    // The controls are registered in the tree's registry store.
    EXPECT_EQ(kvctl::libraryOfClass(kvctl::classIdOfProgId("WELLMAP.WellmapCtrl.1")), bin + "/libwellmap.so");
    struct stat st;
    EXPECT_EQ(lstat((bin + "/utils/slopewise").c_str(), &st), 0);
}
