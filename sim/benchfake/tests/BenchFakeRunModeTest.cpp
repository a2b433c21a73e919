// The stand-in in run mode: the marks and files of a run in the server's
// order (seen through inotify as they are made), the records and reads of
// the synthetic run, and the script's switches; and the answers to the
// shuttle change's service requests in manual mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/CPR.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "testkit/TempDir.h"

namespace {

bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

template <class F>
bool eventually(F done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class BenchFakeRunTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, dir(), &error)) << error;
        ripDir_ = file("rip");
        rip_.path() = ripDir_;
        master_ = file("run.mast");
        kvtest::writeFile(master_, "the master's bytes");
    }
    void TearDown() override {
        stop();
        kvtest::TempDirTest::TearDown();
    }
    void stop() {
        if (pid_ > 0) {
            kvplat::killProcess(pid_, SIGKILL);
            kvplat::waitProcess(pid_, 5000, nullptr);
        }
        pid_ = -1;
    }
    void start(const std::string& script, const std::string& what) {
        ASSERT_TRUE(kvsim::writeBenchFakeScript(dir(), script));
        setenv("KV_BENCHFAKE_SCRIPT", file("benchfake.script").c_str(), 1);
        const std::string program = file("benchrun");
        pid_ = kvplat::spawnProcess(program, {program, what, ripDir_, dir(), "unit 1", std::to_string(getpid())});
        unsetenv("KV_BENCHFAKE_SCRIPT");
        ASSERT_GT(pid_, 0);
    }
    // The exit status, or -1 when it has not ended within ms.
    int ended(int ms) {
        int status = 0;
        if (!kvplat::waitProcess(pid_, ms, &status)) return -1;
        pid_ = -1;
        return status;
    }

public:  // the cases of the switch table reach them
    std::string ripDir_, master_;
    RIP rip_;
    pid_t pid_ = -1;
};

// The entries of interest as they appear ("+name": made or renamed to)
// and go ("-name"), in order.
std::vector<std::string> readEvents(int fd, const std::set<std::string>& names) {
    std::vector<std::string> out;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? std::string(e->name) : std::string();
            if (names.count(name)) {
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) out.push_back("+" + name);
                if (e->mask & (IN_DELETE | IN_MOVED_FROM)) out.push_back("-" + name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return out;
}

TEST_F(BenchFakeRunTest, ARunsMarksAndFilesInTheServersOrder) {
    ASSERT_EQ(::mkdir(ripDir_.c_str(), 0700), 0);
    const int fd = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, ripDir_.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM), 0);
    start("run.cycles:3\r\nrun.statusms:30\r\nrun.statuspercycle:2\r\nplatereadtime:5000\r\nblock:60\r\n", master_);
    ASSERT_EQ(ended(20000), 0);
    const std::vector<std::string> events =
        readEvents(fd, {"PPID", "PID", "rip.mast", "begun", "instrparams", "stats", "newread", "read0", "read1",
                        "read2", "ended", "done", "manualmode"});
    ::close(fd);
    const std::vector<std::string> expected = {
        "+PPID",  "+PID",     "+rip.mast", "+begun",    "+instrparams", "+stats",  "+newread", "-newread",
        "+read0", "+newread", "-newread",  "+read1",    "+newread",     "-newread", "+read2",  "+ended",
        "+done",  "-PID"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(kvtest::readFile(ripDir_ + "/rip.mast"), "the master's bytes");
    EXPECT_EQ(kvtest::readFile(ripDir_ + "/PPID"), std::to_string(getpid()));
    OptionMap params;
    ASSERT_EQ(params.loadFile((ripDir_ + "/instrparams").c_str(), true), 0);
    std::string v;
    EXPECT_TRUE(params.getString("platereadtime", v));
    EXPECT_EQ(v, "5000");

    // Two records before each of the three reads, 30 ms apart in program
    // time: 19 + 6 x 36 bytes.
    const std::string bytes = kvtest::readFile(ripDir_ + "/stats");
    ASSERT_EQ(bytes.size(), 19u + 6u * 36u);
    std::vector<HXCStat> records;
    ASSERT_TRUE(parseStatusStream(bytes.data(), bytes.size(), records));
    ASSERT_EQ(records.size(), 6u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_NEAR(records[i].programTime, 0.03f * float(i), 1e-4f);
        EXPECT_EQ(records[i].cycleNumber, int(i / 2) + 1);
        EXPECT_EQ(records[i].protocolStep, 3);
        EXPECT_FLOAT_EQ(records[i].blockTemp, 60.0f);
    }
    // Read n: the model's read step (protocol line 3) at cycle n + 1, 96
    // wells in two colours (colour 1 of well 2 at 60 C: 2000 + 20 + 60), at
    // the time of record 2n + 1 before it.
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        LumMonConfig::CPR read;
        const std::string entry = "read" + std::to_string(n);
        ASSERT_EQ(read.readFile((ripDir_ + "/" + entry).c_str(), entry.c_str()), 0);
        EXPECT_EQ(read.step(), 3);
        EXPECT_EQ(read.cycle(), n + 1);
        EXPECT_EQ(read.wells(), 96);
        EXPECT_EQ(read.colours(), 2);
        EXPECT_NEAR(read.time(), 0.03f * float(2 * n + 1), 1e-4f);
        EXPECT_FLOAT_EQ(read.value(1, 2), 2080.0f);
    }
}

// A run folder played: its records one per cycle (retimed to the pace) and
// its reads as they are (retimed as well).
TEST_F(BenchFakeRunTest, ARunFolderIsPlayed) {
    const std::string play = file("play");
    ASSERT_EQ(::mkdir(play.c_str(), 0700), 0);
    HXCStat first, second;
    first.blockTemp = 60.0f;
    first.cycleNumber = 1;
    first.protocolStep = 4;
    first.programTime = 100.0f;
    second = first;
    second.blockTemp = 72.0f;
    second.cycleNumber = 2;
    kvtest::writeFile(play + "/stats", statusStreamBytes({first, second}));
    LumMonConfig::CPR a(6, {1.5f, 2.5f}), b(6, {3.5f, 4.5f});
    a.setStep(4);
    a.setCycle(1);
    b.setStep(4);
    b.setCycle(2);
    ASSERT_EQ(a.writeFile((play + "/read0").c_str(), "read0"), 0);
    ASSERT_EQ(b.writeFile((play + "/read1").c_str(), "read1"), 0);
    start("run.source:" + play + "\r\nrun.statusms:20\r\n", master_);
    ASSERT_EQ(ended(20000), 0);
    std::vector<HXCStat> records;
    const std::string bytes = kvtest::readFile(ripDir_ + "/stats");
    ASSERT_TRUE(parseStatusStream(bytes.data(), bytes.size(), records));
    ASSERT_EQ(records.size(), 2u) << "one cycle per read of the folder";
    EXPECT_FLOAT_EQ(records[0].blockTemp, 60.0f);
    EXPECT_FLOAT_EQ(records[1].blockTemp, 72.0f);
    EXPECT_EQ(records[1].cycleNumber, 2);
    EXPECT_FLOAT_EQ(records[0].programTime, 0.0f);
    EXPECT_NEAR(records[1].programTime, 0.02f, 1e-4f);
    LumMonConfig::CPR read;
    ASSERT_EQ(read.readFile((ripDir_ + "/read1").c_str(), "read1"), 0);
    EXPECT_EQ(read.values(), (std::vector<float>{3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 3.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f}));
    EXPECT_EQ(read.step(), 4);
    EXPECT_EQ(read.cycle(), 2);
    EXPECT_NEAR(read.time(), 0.02f, 1e-4f);
    EXPECT_FALSE(present(ripDir_ + "/read2"));
}

TEST_F(BenchFakeRunTest, RunSwitches) {
    struct Case {
        const char* what;
        std::string script;
        // What to do once it runs (before it is waited for); may be empty.
        std::function<void(BenchFakeRunTest&)> meanwhile;
        int exitStatus;                      // -1: still running (killed afterwards)
        std::vector<std::string> there;      // entries present at the end
        std::vector<std::string> absent;     // entries absent at the end
        std::vector<std::pair<std::string, std::string>> texts;  // file, content
        // The comings ("+name") and goings ("-name") of these entries in
        // order, from a watch on the run directory set before the start
        // (empty: not watched).
        std::vector<std::string> order = {};
    };
    const std::string pace = "run.statusms:20\r\n";
    const Case cases[] = {
        {"no begun: quiet until stop", pace + "run.begun:none\r\n",
         [](BenchFakeRunTest& t) {
             // Up first (its process id written, so its folder is there
             // for the stop), then quiet.
             ASSERT_TRUE(eventually([&] { return t.rip_.isServerAlive(); }, 10000));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             EXPECT_FALSE(t.rip_.isSet("begun"));
             EXPECT_TRUE(t.rip_.isServerAlive());
             t.rip_.mark("stop");
         },
         0, {"rip.mast", "ended", "done"}, {"begun", "stats", "instrparams", "PID"}, {}},
        {"begun with ended", pace + "run.begun:ended\r\n", {}, 0, {"begun", "ended", "done"}, {"stats", "PID"}, {}},
        {"no status: the magic alone until stop", pace + "run.status:none\r\n",
         [](BenchFakeRunTest& t) {
             ASSERT_TRUE(eventually([&] { return t.rip_.isSet("stats"); }, 10000));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             EXPECT_EQ(kvtest::readFile(t.ripDir_ + "/stats"), "LM2_STATUS_FILE_002");
             t.rip_.mark("stop");
         },
         0, {"begun", "ended", "done"}, {"read0"}, {{"stats", "LM2_STATUS_FILE_002"}}},
        {"a stop mid-run", pace + "run.cycles:200\r\n",
         [](BenchFakeRunTest& t) {
             ASSERT_TRUE(eventually([&] { return t.rip_.isSet("read1"); }, 10000));
             t.rip_.mark("stop");
         },
         0, {"read1", "ended", "done"}, {"read199", "PID"}, {}},
        {"fail at start", pace + "fail:TRUE\r\n", {}, 256, {"fail"}, {"begun", "rip.mast", "PID"}, {}},
        {"a run folder without reads", pace + "run.source:/nonexistent\r\n", {}, 256,
         {"fail", "begun", "ended", "done"}, {"stats", "PID"}, {}},
        {"fail at the end", pace + "run.cycles:1\r\nfail:end\r\n", {}, 0, {"read0", "fail", "ended", "done"}, {}, {}},
        {"a detector error after the first read",
         pace + "run.cycles:3\r\nrun.errorsafter:1\r\nqpxerrors:Plateread_Error.\r\n", {}, 0,
         {"read0", "stop", "ended"}, {"read1", "cyclererrors"}, {{"qpxerrors", "Plateread_Error.\n"}}},
        {"a critical cycler error", pace + "run.cycles:2\r\nrun.errorsafter:1\r\ncyclererrors:13;7\r\ncyclerstop:critical\r\n",
         {}, 0, {"read0", "critical_stop", "stop", "ended"}, {"read1", "timeout_stop", "qpxerrors"},
         {{"cyclererrors", "13\n7\n"}}},
        {"cycler errors without a stop", pace + "run.cycles:2\r\nrun.errorsafter:1\r\ncyclererrors:5\r\n", {}, 0,
         {"read1", "ended"}, {"stop", "critical_stop"}, {{"cyclererrors", "5\n"}}},
        // As the server marks them: the door open while the pause is not
        // yet marked, then both, the door gone first, then the read.
        {"the door opens before the second read",
         pace + "run.cycles:2\r\nrun.doorcycle:2\r\ndoor.openms:400\r\n", {}, 0, {"read1", "ended"},
         {"dooropen", "pause"}, {}, {"+read0", "+dooropen", "+pause", "-dooropen", "-pause", "+read1"}},
        {"never exits: stop ignored", pace + "run.cycles:1\r\ndone:never\r\n",
         [](BenchFakeRunTest& t) {
             ASSERT_TRUE(eventually([&] { return t.rip_.isSet("read0"); }, 10000));
             t.rip_.mark("stop");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         },
         -1, {"read0", "PID"}, {"ended", "done"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rip_.destroy();
        int watch = -1;
        std::set<std::string> watched;
        if (!c.order.empty()) {
            for (const std::string& e : c.order) watched.insert(e.substr(1));
            ASSERT_EQ(::mkdir(ripDir_.c_str(), 0700), 0);
            watch = ::inotify_init1(IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, ripDir_.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM),
                      0);
        }
        start(c.script, master_);
        if (c.meanwhile) c.meanwhile(*this);
        if (c.exitStatus >= 0) {
            EXPECT_EQ(ended(20000), c.exitStatus);
        } else {
            EXPECT_EQ(ended(0), -1);
            EXPECT_TRUE(rip_.isServerAlive());
        }
        for (const std::string& e : c.there) EXPECT_TRUE(present(ripDir_ + "/" + e)) << e;
        for (const std::string& e : c.absent) EXPECT_FALSE(present(ripDir_ + "/" + e)) << e;
        for (const auto& [name, text] : c.texts) EXPECT_EQ(kvtest::readFile(ripDir_ + "/" + name), text) << name;
        if (watch >= 0) {
            EXPECT_EQ(readEvents(watch, watched), c.order);
            ::close(watch);
        }
        stop();
    }
}

// A server slow to start: its run directory and what it writes there come
// no sooner than its delay after its start.
TEST_F(BenchFakeRunTest, ASlowStartWritesNothingBeforeItsDelay) {
    const auto before = std::filesystem::file_time_type::clock::now();
    struct timespec started;
    // The file system stamps times from the coarse clock (a tick late at
    // most): the start is read from it too, and a tick (under 20 ms) is
    // allowed for.
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &started), 0);
    start("run.delayms:1500\r\nrun.cycles:1\r\nrun.statusms:20\r\n", master_);
    ASSERT_EQ(ended(20000), 0);
    // The run directory itself was made once the delay had passed: its
    // birth time, kept by the file system, is 1.5 s after the start or later.
    struct statx made;
    ASSERT_EQ(::statx(AT_FDCWD, ripDir_.c_str(), 0, STATX_BTIME, &made), 0);
    ASSERT_TRUE(made.stx_mask & STATX_BTIME) << "the file system keeps no birth times";
    const int64_t bornMs = (int64_t(made.stx_btime.tv_sec) - started.tv_sec) * 1000 +
                           (int64_t(made.stx_btime.tv_nsec) - started.tv_nsec) / 1000000;
    EXPECT_GE(bornMs, 1500 - 20);
    EXPECT_GE(std::filesystem::last_write_time(ripDir_ + "/PPID") - before, std::chrono::milliseconds(1500));
    EXPECT_TRUE(present(ripDir_ + "/read0"));
    EXPECT_TRUE(present(ripDir_ + "/ended"));
}

// A request made as LM makes it: the request marked, then "ready" taken
// away once. The answer is waited for without taking "ready" away again,
// which would order a pass of its own.
void order(RIP& rip, const char* request) {
    rip.mark(request);
    rip.clear("ready");
}
bool answered(RIP& rip) { return rip.waitForMark("ready", 5, 20, true); }

// The shuttle change's requests in manual mode: "-" when scripted, and
// "never" held while the request stands, then "-". The held request's
// answer is read as it comes, and once it is in already (the stand-in has
// marked "ready" again before the wait begins): either way it is the
// answer to that request.
TEST_F(BenchFakeRunTest, ServiceRequestAnswers) {
    struct Row {
        const char* what;
        bool answerInFirst;
    };
    for (const Row& row : {Row{"the answer read as it comes", false}, Row{"the answer already in", true}}) {
        SCOPED_TRACE(row.what);
        rip_.destroy();
        start("serviceprep:-\r\nservicereq:never\r\n", "<manual>");
        ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
        order(rip_, "serviceprep");
        ASSERT_TRUE(answered(rip_));
        EXPECT_TRUE(rip_.isSet("-"));
        EXPECT_FALSE(rip_.isSet("+"));
        rip_.clear("serviceprep");

        order(rip_, "servicereq");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(rip_.isSet("ready")) << "held";
        rip_.clear("servicereq");
        if (row.answerInFirst) ASSERT_TRUE(eventually([&] { return rip_.isSet("ready"); }, 10000));
        ASSERT_TRUE(answered(rip_));
        EXPECT_TRUE(rip_.isSet("-"));
        EXPECT_FALSE(rip_.isSet("+"));

        rip_.mark("stop");
        rip_.clear("ready");
        EXPECT_EQ(ended(5000), 0);
        stop();
    }
}

TEST_F(BenchFakeRunTest, ServiceRequestsAnsweredPlusByDefault) {
    start("", "<manual>");
    ASSERT_TRUE(rip_.waitForMark("ready", 5, 20, true));
    for (const char* request : {"serviceprep", "servicereq"}) {
        SCOPED_TRACE(request);
        order(rip_, request);
        ASSERT_TRUE(answered(rip_));
        EXPECT_TRUE(rip_.isSet("+"));
        EXPECT_FALSE(rip_.isSet("-"));
        rip_.clear(request);
    }
    rip_.mark("stop");
    rip_.clear("ready");
    EXPECT_EQ(ended(5000), 0);
}

}  // namespace
