// benchrun as a process against the simulated cycler (hxcsim on a
// pseudo-terminal mapped as COM5) with the Nullmetra detector: start-up, the
// option files, the command log and the marks of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "DAQDevices/instrument/CyclerConnection.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepTemp.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

using namespace LumMonConfig;

namespace {

const std::string kBin = KV_BIN_DIR;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

class BenchrunTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        app_ = file("app");
        ::mkdir(app_.c_str(), 0700);
        ::mkdir(file("base").c_str(), 0700);
        ::setenv("KV_APP_DIR", app_.c_str(), 1);
        rip_ = file("rip");
    }
    void TearDown() override {
        stopCycler();
        ::unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

    void startCycler(const std::vector<std::string>& extra = {}) {
        const std::string ready = file("hxcsim.ready");
        const std::string program = kBin + "/hxcsim";
        std::vector<std::string> args{program, "--com", "5", "--speed", "50", "--control", file("faults"),
                                      "--ready", ready};
        args.insert(args.end(), extra.begin(), extra.end());
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        cycler_ = kvplat::spawnProcess(program, args, quiet);
        ASSERT_GT(cycler_, 0);
        ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    }
    void stopCycler() {
        if (cycler_ > 0) {
            kvplat::killProcess(cycler_, SIGTERM);
            int status = 0;
            kvplat::waitProcess(cycler_, 20000, &status);
            cycler_ = -1;
        }
    }
    // The type's and the unit's option files ("" leaves one out).
    void writeOpts(const std::string& type, const std::string& unit) {
        if (!type.empty()) kvtest::writeFile(app_ + "/opts", type);
        if (!unit.empty()) {
            ::mkdir((app_ + "/unit1").c_str(), 0700);
            kvtest::writeFile(app_ + "/unit1/opts", unit);
        }
    }
    static std::string nullmetra(const std::string& conn) {
        return "MachType:Nullmetra\r\ncycler.conn:" + conn +
               "\r\nstartupdelay:0\r\nplatereaddelay:0\r\nreadtime:0\r\nwarmtime:0\r\ninst.nrows:2\r\ninst.ncolumns:2\r\n";
    }
    // A master file: a short hold, a read, the two looped twice more, end.
    std::string master(int cycles = 3) {
        CRunConfig config;
        config.plate().setSize(2, 2);  // a master file holds a plate with a dye
        config.plate().addDye("FAM");
        CProtocol& p = config.protocol();
        p.setLidMode(0);
        p.setVolume(20);
        auto* t = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
        t->temperature = 30.0f;
        t->time.set(2);
        p.addStep(CStep::kPlateRead, -1);
        auto* g = static_cast<CStepGoto*>(p.addStep(CStep::kGoto, -1));
        g->target = 0;
        g->count = cycles - 1;
        p.addStep(CStep::kEnd, -1);
        const std::string path = file("run.mst");
        EXPECT_EQ(config.saveFile(path.c_str()), 0);
        return path;
    }
    // Runs benchrun with the arguments after the program name; the wait status.
    int run(const std::vector<std::string>& args, int limitMs = 60000) {
        const std::string program = kBin + "/benchrun";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        const pid_t pid = kvplat::spawnProcess(program, argv, quiet);
        EXPECT_GT(pid, 0);
        // Manual mode serves commands until told to stop: once it marks
        // "ready", "stop" is placed and "ready" taken away.
        std::atomic<bool> ended{false};
        std::thread stopper;
        if (args.size() == 5 && args[0] == "<manual>") {
            stopper = std::thread([&ended, dir = args[1]] {
                while (!ended) {
                    if (exists(dir + "/ready")) {
                        kvtest::writeFile(dir + "/stop", "");
                        ::unlink((dir + "/ready").c_str());
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            });
        }
        int status = -1;
        if (!kvplat::waitProcess(pid, limitMs, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, 5000, &status);
            ADD_FAILURE() << "benchrun did not end";
        }
        ended = true;
        if (stopper.joinable()) stopper.join();
        return status;
    }
    std::vector<std::string> five(const std::string& first) {
        return {first, rip_, file("base"), "unit1", std::to_string(getpid())};
    }
    bool marked(const std::string& name) { return exists(rip_ + "/" + name); }

    std::string app_, rip_;
    pid_t cycler_ = -1;
};

TEST_F(BenchrunTest, AnyOtherArgumentCountAbortsWithoutAMark) {
    for (size_t count : {4u, 6u}) {
        std::vector<std::string> args = five("<manual>");
        args.resize(count, "x");
        const int status = run(args);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << count << ": " << status;
        EXPECT_FALSE(exists(rip_)) << count;
    }
}

TEST_F(BenchrunTest, ManualModeCreatesAMissingRunDirectory) {
    startCycler();
    writeOpts(nullmetra("COM5"), "");
    const int status = run(five("<manual>"));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* mark : {"manualmode", "begun", "ended", "done", "PPID", "instrparams"})
        EXPECT_TRUE(marked(mark)) << mark;
    for (const char* mark : {"rip.mast", "PID", "fail", "INF"}) EXPECT_FALSE(marked(mark)) << mark;
    EXPECT_EQ(kvtest::readFile(rip_ + "/PPID"), std::to_string(getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(rip_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A whole run: the old run directory goes, the reads and the status history
// come, and the end leaves "ended" and "done" without "PID" or "INF". The
// command log gets its header first and its closing row last.
TEST_F(BenchrunTest, ARunClearsTheOldDirectoryAndEndsWithItsMarks) {
    startCycler();
    writeOpts(nullmetra("COM9"), "cycler.conn:COM5\r\n");  // the unit's connection wins
    ::mkdir(rip_.c_str(), 0700);
    kvtest::writeFile(rip_ + "/stale", "x");
    kvtest::writeFile(file("base") + "/laxative_mode", "");
    const int status = run(five(master(3)));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* mark : {"begun", "ended", "done", "rip.mast", "stats", "read0", "read1", "read2", "instrparams"})
        EXPECT_TRUE(marked(mark)) << mark;
    for (const char* mark : {"stale", "PID", "INF", "fail", "read3", "newread", "manualmode", "stop"})
        EXPECT_FALSE(marked(mark)) << mark;
    // The status history: the magic, then whole 36-byte records.
    const std::string stats = kvtest::readFile(rip_ + "/stats");
    ASSERT_GE(stats.size(), 19u + 36u);
    EXPECT_EQ(stats.substr(0, 19), "LM2_STATUS_FILE_002");
    EXPECT_EQ((stats.size() - 19) % 36, 0u);
    // The command log.
    const std::string log = kvtest::readFile(file("base") + "/lmturdfile.csv");
    EXPECT_EQ(log.rfind("Serial#,Device,Command,Response\r\n", 0), 0u) << log.substr(0, 200);
    ASSERT_GE(log.size(), 17u);
    EXPECT_EQ(log.substr(log.size() - 17), "---,---,---,---\r\n");
    EXPECT_NE(log.find(",\"RUN \"LMRUN\""), std::string::npos);
    // The temporary folder is gone again.
    ASSERT_TRUE(exists(file("base") + "/data"));
    EXPECT_TRUE(std::filesystem::is_empty(file("base") + "/data"));
}

TEST_F(BenchrunTest, AnUnknownMachineTypeFailsStartUp) {
    startCycler();
    writeOpts("cycler.conn:COM5\r\n", "");
    kvtest::writeFile(file("base") + "/laxative_mode", "");
    const int status = run(five(master()));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(marked("fail"));
    EXPECT_TRUE(marked("begun"));
    EXPECT_TRUE(marked("ended"));
    EXPECT_FALSE(marked("PID"));
    const std::string log = kvtest::readFile(file("base") + "/lmturdfile.csv");
    EXPECT_EQ(log, "Serial#,Device,Command,Response\r\n---,---,---,---\r\n");
}

TEST_F(BenchrunTest, AStopMarkCancelsTheRun) {
    startCycler();
    writeOpts(nullmetra("COM5"), "");
    // A long hold: the run goes on until it is stopped.
    CRunConfig config;
    config.plate().setSize(2, 2);
    config.plate().addDye("FAM");
    CProtocol& p = config.protocol();
    p.setLidMode(0);
    auto* t = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
    t->temperature = 40.0f;
    t->time.set(30000);
    p.addStep(CStep::kEnd, -1);
    ASSERT_EQ(config.saveFile(file("hold.mst").c_str()), 0);
    std::thread stopper([&] {
        RIP rip(rip_);
        for (int i = 0; i < 600 && !rip.isSet("stats"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        rip.mark("stop");
    });
    const int status = run(five(file("hold.mst")));
    stopper.join();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(marked("ended"));
    EXPECT_FALSE(marked("PID"));
}

// The four-channel detector on its simulated board: start-up brings the
// cycler's heated-lid bytes up to date and marks "orbelupdated"; a lid check
// ("ACS?") that disagrees fails start-up.
TEST_F(BenchrunTest, Vireo4UpdatesTheHeatedLidAndFailsOnAnAcsMismatch) {
    const std::string ready = file("board.ready");
    const std::string program = kBin + "/boardsim";
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    const pid_t board = kvplat::spawnProcess(
        program, {program, "--personality", "4400", "--usb", "0", "--time-scale", "0.001", "--ready", ready}, quiet);
    ASSERT_GT(board, 0);
    ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    // One lid byte out of date (address 0x40 should hold 45).
    kvtest::writeFile(file("faults"), "eeprom 64 0\n");
    startCycler();
    writeOpts("MachType:Vireo4\r\ncycler.conn:COM5\r\n", "");
    int status = run(five("<manual>"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(marked("orbelupdated"));
    EXPECT_FALSE(marked("fail"));

    ASSERT_TRUE(kvplat::saveFile(file("faults"), "acs-reply 0,0\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the simulator polls its control file
    status = run(five("<manual>"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(marked("fail"));
    kvplat::killProcess(board, SIGTERM);
    int boardStatus = 0;
    kvplat::waitProcess(board, 20000, &boardStatus);
}

// A unit name longer than a file name may be fails start-up with "fail"
// before anything else happens.
TEST_F(BenchrunTest, AnArgumentThePlatformCannotUseFailsStartUp) {
    std::vector<std::string> args = five("<manual>");
    args[3] = std::string(300, 'u');
    const int status = run(args);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(marked("fail"));
    EXPECT_FALSE(marked("begun"));
}

// An empty run directory (or "/", which loses its separator) names no
// folder: the server ends with status 1 before anything is written; its
// marks would otherwise be files of the filesystem's root.
TEST_F(BenchrunTest, AnEmptyRunDirectoryStartsNothing) {
    writeOpts(nullmetra("COM5"), "");
    for (const std::string& directory : {std::string(), std::string("/")}) {
        SCOPED_TRACE(directory);
        std::vector<std::string> args = five("<manual>");
        args[1] = directory;
        const int status = run(args, 20000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(exists(file("base/data"))) << "no temporary folder was made";
    }
}

// The two-channel NI-DAQ detector on the simulated card (machine type
// "Lumetra2.0"): start-up sets the lid type through the cycler, and each
// plate read of the run samples every well on both PMT inputs; a cycler that
// refuses the lid type fails start-up.
TEST_F(BenchrunTest, Lumetra2ReadsThroughTheCardAndNeedsTheLidType) {
    ::setenv("KV_NIDAQ_LIBRARY", (kBin + "/libnidaqsim.so").c_str(), 1);
    const std::string card = std::string(std::getenv("KV_SIM_ROOT")) + "/nidaq";
    std::filesystem::create_directories(card);
    // Both gains already set: no settling pause at start-up.
    kvtest::writeFile(card + "/board.txt", "ao 0 0.9\nao 1 0.9\n");
    kvtest::writeFile(file("base") + "/laxative_mode", "");  // commands in the command log
    startCycler();
    writeOpts("MachType:Lumetra2.0\r\ncycler.conn:COM5\r\nwarmtime:0\r\nreadtime:1\r\n", "");
    int status = run(five(master(2)));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* mark : {"read0", "read1", "done", "instrparams"}) EXPECT_TRUE(marked(mark)) << mark;
    EXPECT_FALSE(marked("fail"));
    OptionMap params;
    ASSERT_EQ(params.loadFile((rip_ + "/instrparams").c_str(), true), 0);
    std::string who, channels;
    params.getString("who", who);
    params.getString("nchannels", channels);
    EXPECT_EQ(who, "Lumetra2");
    EXPECT_EQ(channels, "2");
    // Two reads of 96 wells per channel, 50 samples each (1 ms at 100 kHz over two channels).
    const std::string calls = kvtest::readFile(card + "/calls.log");
    size_t first = 0, second = 0;
    for (size_t pos = 0; (pos = calls.find("DAQ_Op(1,1,-1,50,", pos)) != std::string::npos; ++pos) ++first;
    for (size_t pos = 0; (pos = calls.find("DAQ_Op(1,3,-1,50,", pos)) != std::string::npos; ++pos) ++second;
    EXPECT_EQ(first, 2u * 96u);
    EXPECT_EQ(second, 2u * 96u);
    EXPECT_NE(kvtest::readFile(file("base") + "/lmturdfile.csv").find("lidtype 3"), std::string::npos);

    stopCycler();
    kvtest::writeFile(file("faults"), "lidtype-reply ERROR\n");
    startCycler();
    status = run(five(master(2)));
    ::unsetenv("KV_NIDAQ_LIBRARY");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(marked("fail"));
    EXPECT_FALSE(marked("read0"));
}

TEST(CyclerConnectionTest, TheSpecifierTable) {
    struct Case {
        const char* spec;
        bool understood;
        CyclerConnection::Kind kind;
        int number;
    };
    const Case cases[] = {
        {"USB1", true, CyclerConnection::kUsb, 1},
        {"usb 2", true, CyclerConnection::kUsb, 2},
        {" uSB  7", true, CyclerConnection::kUsb, 7},
        {"COM3", true, CyclerConnection::kSerial, 3},
        {"com12", true, CyclerConnection::kSerial, 12},
        {"pt", true, CyclerConnection::kPassThrough, 0},
        {"serial", false, CyclerConnection::kSerial, 2},
        {"com", false, CyclerConnection::kSerial, 2},
        {"ptx", false, CyclerConnection::kSerial, 2},
        {"", false, CyclerConnection::kSerial, 2},
    };
    for (const auto& c : cases) {
        CyclerConnection out;
        EXPECT_EQ(parseCyclerConnection(c.spec, out), c.understood) << c.spec;
        EXPECT_EQ(out.kind, c.kind) << c.spec;
        EXPECT_EQ(out.number, c.number) << c.spec;
    }
}
