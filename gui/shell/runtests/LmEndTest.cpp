// LM ends with its frame, whatever other window comes up meanwhile: here the
// notice "Please wait. Lumetra Monitor is exchanging information with the
// instrument.", which the status thread asks the GUI thread to show at the
// calibration exchange's first progress. Asked for while the frame's close
// runs, the notice comes up just after the frame has gone; that showing
// must not keep LM up.
#include "core/RIP.h"
#include "gui/shell/runtests/AnswerLogPipe.h"
#include "gui/shell/runtests/LmProcessFixture.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

void endProcess(pid_t& pid) {
    if (pid > 0 && kvplat::processAlive(pid)) {
        kill(pid, SIGKILL);
        kvplat::waitProcess(pid, 20000, nullptr);
    }
    pid = -1;
}

}  // namespace

// LM on a tree whose Petilux (a unit of fixed configuration, so listed as
// connected and chosen at start-up) is served by the scripted stand-in. The
// stand-in takes the exchange ("sync_cal") and then sleeps; the test plays
// the exchange's progress itself, at the moment it chooses.
class LmEndTest : public LmProcessFixture {
protected:
    void SetUp() override {
        LmProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        addStandInUnit("synccal.steps:1\r\nsynccal.stepms:3600000\r\n");
    }
    void TearDown() override {
        // Nothing started here outlives the test.
        endProcess(lm_);
        endProcess(helper_);
        if (!unit_.empty()) {
            RIP rip(ripPath());
            rip.serverName() = "benchrun";
            if (rip.isServerAlive()) {
                const pid_t server = rip.getServerPid();
                kill(server, SIGKILL);
                for (int i = 0; i < 2000 && kvplat::processAlive(server); ++i) usleep(10000);
            }
        }
        LmProcessFixture::TearDown();
    }
    std::string ripPath() const { return unit_ + "/RIP"; }
    std::string log() const {
        const std::string path = app_ + "/logs/kvlogger.log";
        return exists(path) ? kvtest::readFile(path) : "";
    }

    pid_t lm_ = -1, helper_ = -1;
};

// File Exit right after the About box (played by the driver: nothing of the
// event loop runs between the two), the About box's question held while the
// exchange's first progress comes: the status thread's request for the
// notice waits for the GUI thread and comes up once the frame has closed.
// A second program is attached to the instrument's run directory (another
// LM watching it), so the close leaves the exchange running, as it leaves
// the instrument to that program. LM ends all the same: exit code 0, the
// close sequence done.
TEST_F(LmEndTest, EndsWhenTheExchangeNoticeComesUpAsTheFrameCloses) {
    screen(1024, 768);
    kvshelltest::AnswerLogPipe answers;
    ASSERT_TRUE(answers.open(file("answers.log")));
    kvtest::writeFile(file("drive"), "wait file=" + file("go") + " 600\ncommand 57664\nclose\n");
    kvplat::SpawnOptions options;
    options.environment.push_back("KV_LM_DRIVE=" + file("drive"));
    options.errorFile = file("lm.err");
    lm_ = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH}, options);
    ASSERT_GT(lm_, 0);
    char temp[32];
    std::snprintf(temp, sizeof temp, "/data/KV_LM_TMP_%06d", static_cast<int>(lm_));

    // The exchange has begun; no progress yet, so no notice.
    RIP rip(ripPath());
    bool begun = false;
    for (int i = 0; i < 3000 && !begun && kvplat::processAlive(lm_); ++i) {
        answers.drain();
        begun = rip.isSet("sync_cal");
        if (!begun) usleep(50000);
    }
    ASSERT_TRUE(begun) << log();
    ASSERT_EQ(rip.getProgress("sync_cal_progress"), 0);
    helper_ = kvplat::spawnProcess(KV_RIPHELPER_PATH, {"kvriphelper", "attach", ripPath(), "600"});
    ASSERT_GT(helper_, 0);
    bool attached = false;
    for (int i = 0; i < 1200 && !attached && kvplat::processAlive(helper_); ++i) {
        answers.drain();
        attached = rip.isSet("attached_" + std::to_string(helper_));
        if (!attached) usleep(50000);
    }
    ASSERT_TRUE(attached);

    // The About box's question holds the GUI thread.
    answers.drain();
    ASSERT_TRUE(answers.fill());
    kvtest::writeFile(file("go"), "");
    bool held = false;
    for (int i = 0; i < 3000 && !held && kvplat::processAlive(lm_); ++i) {
        held = answers.heldBy(lm_);
        if (!held) usleep(20000);
    }
    ASSERT_TRUE(held) << log();
    // The first progress: the status thread asks for the notice within its
    // poll (100 ms); the close that follows the question waits longer than
    // that for the status thread (1.2 s), so the request is queued before
    // the frame goes.
    ASSERT_GT(rip.addProgress("sync_cal_progress", 10), 0);

    // The exchange goes on while LM ends: the status thread, still in it,
    // must leave the notice alone once the application has gone.
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        answers.drain();
        rip.addProgress("sync_cal_progress", 1);
        ended = kvplat::waitProcess(lm_, 100, &status);
    }
    ASSERT_TRUE(ended) << "LM stayed up after its frame closed\n" << log();
    lm_ = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(app_ + temp));
    EXPECT_TRUE(exists(app_ + "/Users/Shared/prefs"));
    const std::string errors = kvtest::readFile(file("lm.err"));
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    const std::string asked = answers.drain();
    EXPECT_NE(asked.find("\tdialog\t"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("\tmessage\t"), std::string::npos) << asked;
}
