// The stand-in itself, lightly: it is test support for LM's tests. One
// session through the handshake, and the switches that change it.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "testkit/TempDir.h"

namespace {

class BenchFakeTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, dir(), &error)) << error;
        ripDir_ = file("rip");
        rip_.path() = ripDir_;
    }
    void TearDown() override {
        if (pid_ > 0) {
            kvplat::killProcess(pid_, SIGKILL);
            kvplat::waitProcess(pid_, 5000, nullptr);
        }
        kvtest::TempDirTest::TearDown();
    }
    void start(const std::string& script) {
        ASSERT_TRUE(kvsim::writeBenchFakeScript(dir(), script));
        setenv("KV_BENCHFAKE_SCRIPT", file("benchfake.script").c_str(), 1);
        const std::string program = file("benchrun");
        pid_ = kvplat::spawnProcess(program, {program, "<manual>", ripDir_, dir(), "unit 1", std::to_string(getpid())});
        unsetenv("KV_BENCHFAKE_SCRIPT");
        ASSERT_GT(pid_, 0);
    }
    bool ended(int ms) {
        int status = 0;
        if (!kvplat::waitProcess(pid_, ms, &status)) return false;
        pid_ = -1;
        return true;
    }
    // One pass: the command marked (none: an empty pass), "ready" taken
    // away once and waited for again; the command taken back afterwards.
    bool pass(const char* command) {
        if (command) rip_.mark(command);
        const bool served = rip_.waitReady(5, 20);
        if (command) rip_.clear(command);
        return served;
    }
    // "stop" served and the stand-in ended.
    bool stopped() {
        rip_.mark("stop");
        rip_.clear("ready");
        return ended(5000);
    }

    std::string ripDir_;
    RIP rip_;
    pid_t pid_ = -1;
};

TEST_F(BenchFakeTest, ManualSessionStatusSyncAndStop) {
    start("platereadtime:5000\r\nqpxswver:3.10\r\nblock:94.5\r\nsample:60.25\r\nlid:105\r\n"
          "marks:newmodule;dooropen\r\nstatsperiod:20\r\nsynccal.steps:4\r\nsynccal.stepms:150\r\n");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    // Taken by its own name for the server, and the GUI's pid as the parent.
    EXPECT_TRUE(rip_.isServerAlive());
    EXPECT_TRUE(rip_.isParent());
    EXPECT_TRUE(rip_.isSet("manualmode"));
    EXPECT_TRUE(rip_.isSet("newmodule"));
    EXPECT_TRUE(rip_.isSet("dooropen"));
    OptionMap params;
    ASSERT_EQ(params.loadFile(rip_.keyPath("instrparams").c_str(), true), 0);
    std::string v;
    EXPECT_TRUE(params.getString("platereadtime", v));
    EXPECT_EQ(v, "5000");
    EXPECT_TRUE(params.getString("qpxswver", v));
    EXPECT_EQ(v, "3.10");
    EXPECT_FALSE(params.getString("hxcswver", v));

    // "stats" only while "status" exists: the magic and one 36-byte record.
    usleep(100000);
    EXPECT_FALSE(rip_.isSet("stats"));
    rip_.mark("status");
    ASSERT_TRUE(rip_.waitForMark("stats", 5, 20, true));
    usleep(50000);
    const std::string bytes = kvtest::readFile(rip_.keyPath("stats"));
    ASSERT_EQ(bytes.size(), 19u + 36u);
    EXPECT_EQ(bytes.substr(0, 19), "LM2_STATUS_FILE_002");
    HXCStat record;
    ASSERT_TRUE(readNewestStatus(rip_.keyPath("stats").c_str(), record));
    EXPECT_FLOAT_EQ(record.blockTemp, 94.5f);
    EXPECT_FLOAT_EQ(record.sampleTemp, 60.25f);
    EXPECT_FLOAT_EQ(record.lidTemp, 105.0f);

    // "sync_cal": progress grows to 1000 and the answer is "+". The steps are
    // long enough that a test held off the processor for a while on a loaded
    // machine still sees the progress pass half way.
    rip_.mark("sync_cal");
    int highest = 0;
    rip_.clear("ready");
    while (!rip_.isSet("ready")) {
        highest = std::max(highest, rip_.getProgress("sync_cal_progress"));
        usleep(5000);
    }
    EXPECT_GE(highest, 500);
    EXPECT_TRUE(rip_.isSet("+"));
    rip_.clear("sync_cal");

    rip_.mark("stop");
    rip_.clear("ready");
    ASSERT_TRUE(rip_.waitForMark("done", 5, 20, true));
    EXPECT_TRUE(rip_.isSet("ended"));
    EXPECT_TRUE(ended(5000));
    EXPECT_FALSE(rip_.isSet("PID"));
    EXPECT_FALSE(rip_.isServerAlive());
}

// A pass with no command in it: the answer of the pass before is cleared
// and none given, only "ready", as the server does.
TEST_F(BenchFakeTest, APassWithoutACommandGetsReadyAlone) {
    start("");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    ASSERT_TRUE(pass("doorcheck"));
    ASSERT_TRUE(rip_.isSet("+"));

    ASSERT_TRUE(pass(nullptr));
    EXPECT_FALSE(rip_.isSet("+"));
    EXPECT_FALSE(rip_.isSet("-"));
    EXPECT_TRUE(stopped());
}

TEST_F(BenchFakeTest, Switches) {
    // Answers "-" (to a command: a pass without one gets no answer).
    start("answer:-\r\n");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    ASSERT_TRUE(pass("doorcheck"));
    EXPECT_TRUE(rip_.isSet("-"));
    EXPECT_FALSE(rip_.isSet("+"));
    ASSERT_TRUE(stopped());
    rip_.destroy();

    // Never ready, yet obeys "stop"; no "instrparams" when told so.
    start("ready:never\r\ninstrparams:none\r\n");
    // Up first (its process id written: a start can take a while on a
    // loaded machine), then a second without "ready".
    ASSERT_TRUE(rip_.waitForMark("PID", 10, 20, true));
    EXPECT_FALSE(rip_.waitForMark("ready", 1, 20, true));
    EXPECT_TRUE(rip_.isServerAlive());
    EXPECT_FALSE(rip_.isSet("instrparams"));
    rip_.mark("stop");
    ASSERT_TRUE(rip_.waitForMark("done", 5, 20, true));
    ASSERT_TRUE(ended(5000));
    rip_.destroy();

    // Never "done": "stop" is ignored and it stays alive.
    start("done:never\r\n");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    rip_.mark("stop");
    rip_.clear("ready");
    EXPECT_FALSE(rip_.waitForMark("done", 1, 20, true));
    EXPECT_TRUE(rip_.isServerAlive());
    kvplat::killProcess(pid_, SIGTERM);
    ASSERT_TRUE(ended(5000));
    rip_.destroy();

    // "fail" at start.
    start("fail:TRUE\r\n");
    ASSERT_TRUE(ended(5000));
    EXPECT_TRUE(rip_.isSet("fail"));
    EXPECT_FALSE(rip_.isServerAlive());
}

}  // namespace

// The calibration commands: "incubate" sets the block temperature of the
// plate model, "plateread" writes the mean read and its geometry into the
// named container; a door opened on a command holds it until "cancel",
// which is answered "-".
TEST_F(BenchFakeTest, CalibrationCommandsAndTheDoor) {
    start("plate.wells:3\r\nplate.colours:2\r\ndoor.command:plateread\r\ndoor.nth:2\r\n");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    OptionMap incubate;
    incubate.setInt("blocktemp", 40);
    ASSERT_EQ(incubate.saveFile(rip_.keyPath("incubate").c_str()), 0);
    ASSERT_TRUE(rip_.waitReady(5, 20));
    rip_.removeKey("incubate");
    OptionMap read;
    read.setInt("niters", 3);
    read.setString("icfnameprefix", "dye0:40:");
    read.setString("outfile", "caldata");
    ASSERT_EQ(read.saveFile(rip_.keyPath("plateread").c_str()), 0);
    ASSERT_TRUE(rip_.waitReady(5, 20));
    EXPECT_TRUE(rip_.isSet("+"));
    CzvkFile c;
    ASSERT_TRUE(c.open(rip_.keyPath("caldata").c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
    LumMonConfig::CPR pr;
    ASSERT_EQ(pr.readData(c, "dye0:40:PR"), 0);
    // 1000 (c + 1) + 10 w + 40.
    EXPECT_EQ(pr.values(), (std::vector<float>{1040, 1050, 1060, 2040, 2050, 2060}));
    int32_t wells = 0, colours = 0;
    EXPECT_TRUE(c.ReadInts("dye0:40:Wells", &wells, 1));
    EXPECT_TRUE(c.ReadInts("dye0:40:Colors", &colours, 1));
    EXPECT_EQ(wells, 3);
    EXPECT_EQ(colours, 2);
    c.close();

    // The second read opens the door and waits.
    rip_.removeKey("ready");
    ASSERT_TRUE(rip_.waitForMark("dooropen", 5, 20, true));
    usleep(100000);
    EXPECT_FALSE(rip_.isSet("ready"));
    rip_.mark("cancel");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    EXPECT_TRUE(rip_.isSet("-"));
    rip_.clear("cancel");
    rip_.mark("stop");
    rip_.clear("ready");
    EXPECT_TRUE(ended(5000));
    EXPECT_TRUE(rip_.isSet("done"));
}
