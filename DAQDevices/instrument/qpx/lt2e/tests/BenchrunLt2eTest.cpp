// benchrun with the Lumetra2e as a process: manual mode against lt2esim
// with the cycler relayed through the detector ("cycler.conn" "pt"), and a
// start-up without any connection option. benchrun runs from a link in the
// test folder with the queue library and the log drain beside it, so the
// drain writes into the test's own "logs" folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "DAQDevices/instrument/qpx/lt2e/tests/Lt2eRig.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CStepGoto.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"

using namespace LumMonConfig;

namespace {
using Files = std::map<std::string, std::optional<std::string>>;
}  // namespace

class BenchrunLt2eTest : public lt2etest::SimRig {
protected:
    void SetUp() override {
        SimRig::SetUp();
        app_ = file("app");
        rip_ = file("rip");
        base_ = file("base");
        for (const std::string& d : {base_, file("exe")}) ::mkdir(d.c_str(), 0700);
        ::setenv("KV_APP_DIR", app_.c_str(), 1);
        kvtest::writeFile(base_ + "/laxative_mode", "");
        program_ = file("exe/benchrun");
        if (::link((lt2etest::BinDir() + "/benchrun").c_str(), program_.c_str()) != 0) {
            std::error_code error;
            std::filesystem::copy_file(lt2etest::BinDir() + "/benchrun", program_, error);
            ASSERT_FALSE(error) << error.message();
            std::filesystem::permissions(program_, std::filesystem::perms::owner_all, error);
        }
        for (const char* name : {"libsharehub.so", "kvlogger"})
            ASSERT_EQ(::symlink((lt2etest::BinDir() + "/" + name).c_str(), file(std::string("exe/") + name).c_str()), 0);
    }
    void TearDown() override {
        if (server_ > 0) {
            kvplat::killProcess(server_, SIGKILL);
            int status = 0;
            kvplat::waitProcess(server_, 5000, &status);
        }
        SimRig::TearDown();
    }
    void spawnServer(const std::string& opts) {
        kvtest::writeFile(app_ + "/opts", opts);
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        server_ = kvplat::spawnProcess(program_, {program_, "<manual>", rip_, base_, "unit1", std::to_string(getpid())},
                                       quiet);
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(lt2etest::waitFor([&] { return marked("ready") || marked("fail"); }));
    }
    int finish(int limitMs = 60000) {
        int status = -1;
        if (!kvplat::waitProcess(server_, limitMs, &status)) return -1;
        server_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string batch(const Files& files) {
        for (const auto& [name, text] : files) kvtest::writeFile(rip_ + "/" + name, text ? *text : "");
        ::unlink((rip_ + "/ready").c_str());
        EXPECT_TRUE(lt2etest::waitFor([&] { return marked("ready") || marked("fail"); }));
        const std::string answer = std::string(marked("+") ? "+" : "") + (marked("-") ? "-" : "");
        for (const auto& entry : files) ::unlink((rip_ + "/" + entry.first).c_str());
        return answer;
    }
    // A master file of a plate of 8 x 12 wells with FAM and the protocol
    // the function lays out (no heated lid, 20 ul).
    std::string masterFile(const std::string& name, const std::function<void(CProtocol&)>& steps) {
        CRunConfig config;
        config.plate().setSize(8, 12);
        config.plate().addDye("FAM");
        CProtocol& p = config.protocol();
        p.setLidMode(0);
        p.setVolume(20);
        steps(p);
        p.addStep(CStep::kEnd, -1);
        const std::string path = file(name);
        EXPECT_EQ(config.saveFile(path.c_str()), 0);
        return path;
    }
    static void temp(CProtocol& p, float t, int seconds) {
        auto* step = static_cast<CStepTemp*>(p.addStep(CStep::kTemperature, -1));
        step->temperature = t;
        step->forever = seconds == 0;
        step->time.set(seconds);
    }
    static void loop(CProtocol& p, int target, int count) {
        auto* g = static_cast<CStepGoto*>(p.addStep(CStep::kGoto, -1));
        g->target = target;
        g->count = count;
    }
    // 1 TEMP 40 (10 min), 2 plate read, 3 TEMP 45 (10 min), 4 GOTO 1 x50,
    // 5 TEMP 50 for ever.
    std::string master() {
        return masterFile("run.mst", [](CProtocol& p) {
            temp(p, 40, 600);
            p.addStep(CStep::kPlateRead, -1);
            temp(p, 45, 600);
            loop(p, 0, 50);
            temp(p, 50, 0);
        });
    }
    // 1 TEMP 30 (2 s), 2 plate read, 3 GOTO 1: `cycles` reads, then the end.
    std::string shortMaster(int cycles) {
        return masterFile("short.mst", [cycles](CProtocol& p) {
            temp(p, 30, 2);
            p.addStep(CStep::kPlateRead, -1);
            loop(p, 0, cycles - 1);
        });
    }
    void spawnRun(const std::string& opts, const std::string& masterFile) {
        kvtest::writeFile(app_ + "/opts", opts);
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        server_ = kvplat::spawnProcess(program_, {program_, masterFile, rip_, base_, "unit1", std::to_string(getpid())},
                                       quiet);
        ASSERT_GT(server_, 0);
    }
    bool marked(const std::string& name) {
        struct stat st {};
        return ::stat((rip_ + "/" + name).c_str(), &st) == 0;
    }
    std::string logText() { return kvtest::readFile(file("logs/kvlogger.log")); }

    std::string app_, rip_, base_, program_;
    pid_t server_ = -1;
};

TEST_F(BenchrunLt2eTest, ManualModeWithTheCyclerRelayedThroughTheDetector) {
    // One calibration in the unit's folder for "sync_cal".
    ::mkdir((app_ + "/unit1").c_str(), 0700);
    ::mkdir((app_ + "/unit1/dyes").c_str(), 0700);
    DyeCalibration cal;
    cal.setSize(96, 2);
    cal.addReading(true, 60, false, LumMonConfig::CPR(96, {1.0f, 2.0f}));
    ASSERT_EQ(cal.saveFile((app_ + "/unit1/dyes/FAM_white").c_str(), nullptr), 0);
    DyeCalibration loaded;
    ASSERT_EQ(loaded.loadFile((app_ + "/unit1/dyes/FAM_white").c_str(), nullptr, true), 0);

    ASSERT_TRUE(startSim());
    spawnServer("MachType:Lumetra2e\r\nip:127.0.0.1\r\ninstr.conn:usb7\r\ncycler.conn:pt\r\n");
    ASSERT_FALSE(marked("fail")) << logText();
    ASSERT_TRUE(marked("manualmode") && marked("begun"));
    // Start-up identified the cycler and set its lid type through the relay.
    const std::string relayed = relayLog();
    EXPECT_NE(relayed.find(" *idn?\n"), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("lidtype 3\n"), std::string::npos) << relayed;

    EXPECT_EQ(batch({{"doorcheck", std::nullopt}}), "+");
    EXPECT_FALSE(marked("dooropen"));
    switches("door 1\n");
    EXPECT_EQ(batch({{"doorcheck", std::nullopt}}), "+");
    EXPECT_TRUE(marked("dooropen"));
    switches("");

    // A read through manual mode: the simulator's pattern, channel 0 first.
    EXPECT_EQ(batch({{"plateread", "niters:1\r\nicfnameprefix:dye0\r\noutfile:cal\r\n"}}), "+");
    LumMonConfig::CPR read;
    ASSERT_EQ(read.readFile((rip_ + "/cal").c_str(), "dye0PR"), 0);
    ASSERT_EQ(read.colours(), 2);
    EXPECT_EQ(read.value(0, 5), 1005.0f);
    EXPECT_EQ(read.value(1, 5), 2005.0f);

    // A cycler exchange through the relay.
    EXPECT_EQ(batch({{"hxc", "1:*idn?\r\n2:<EXPECT>\r\n"}}), "+");

    // The calibration goes to the detector's files and its hash list.
    EXPECT_EQ(batch({{"sync_cal", std::nullopt}}), "+");
    EXPECT_TRUE(kvtest::readFile(file("served/FAM_white")) == kvtest::readFile(app_ + "/unit1/dyes/FAM_white"));
    OptionMap hashes;
    ASSERT_EQ(hashes.loadFile(file("served/hashes").c_str(), true), 0);
    std::string digest;
    EXPECT_TRUE(hashes.getString("FAM_white", digest));
    EXPECT_EQ(digest, loaded.digest());

    // A short result list fails the read.
    switches("short 100\n");
    EXPECT_EQ(batch({{"plateread", "niters:1\r\nicfnameprefix:dye1\r\noutfile:cal2\r\n"}}), "-");
    switches("");

    kvtest::writeFile(rip_ + "/stop", "");
    ::unlink((rip_ + "/ready").c_str());
    EXPECT_EQ(finish(), 0);
}

TEST_F(BenchrunLt2eTest, NoConnectionOptionFailsStartUp) {
    spawnServer("MachType:Lumetra2e\r\ncycler.conn:pt\r\n");
    EXPECT_TRUE(marked("fail"));
    EXPECT_TRUE(lt2etest::waitFor(
        [&] { return logText().find(":There was an error while initializing the QPX.") != std::string::npos; }, 20000))
        << logText();
    finish();
}

// A run with the cycler relayed through the detector: the protocol goes up
// through the relay and the run starts; then the relay of "PROCEED" fails,
// and the skip ends the run with error 59 instead of sending it again and
// again.
TEST_F(BenchrunLt2eTest, RunWithRelayedCyclerAndAFailedSkip) {
    ASSERT_TRUE(startSim());
    spawnRun("MachType:Lumetra2e\r\nip:127.0.0.1\r\ncycler.conn:pt\r\n", master());
    ASSERT_TRUE(lt2etest::waitFor([&] { return marked("stats") || marked("fail"); })) << logText();
    ASSERT_FALSE(marked("fail")) << logText();
    EXPECT_NE(relayLog().find("lidtype 3\n"), std::string::npos);
    // Still in the first step (10 simulated minutes): a skip has a target.
    switches("relayfail PROCEED\n");
    kvtest::writeFile(rip_ + "/proceed", "");
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(lt2etest::waitFor([&] { return logText().find("work(...) threw 59.") != std::string::npos; }, 20000))
        << logText();
    EXPECT_NE(logText().find("Error CCyclerPT::send:  cmd==\"PROCEED\""), std::string::npos);
    // One PROCEED was relayed, not a stream of them.
    const std::string relayed = relayLog();
    size_t proceeds = 0;
    for (size_t at = relayed.find("PROCEED"); at != std::string::npos; at = relayed.find("PROCEED", at + 1)) ++proceeds;
    EXPECT_EQ(proceeds, 1u) << relayed;
    EXPECT_NE(relayed.find("BURN \"LMRUN\",\"MAIN\"\n"), std::string::npos) << relayed;
}

// The reads of a relayed run are stored as the detector gave them, channel
// 0 first; "stop" then ends the run.
TEST_F(BenchrunLt2eTest, RunStoresTheDetectorsReads) {
    ASSERT_TRUE(startSim());
    spawnRun("MachType:Lumetra2e\r\nip:127.0.0.1\r\ncycler.conn:pt\r\n", master());
    ASSERT_TRUE(lt2etest::waitFor([&] { return marked("read0") || marked("fail"); }, 90000)) << logText();
    ASSERT_FALSE(marked("fail")) << logText();
    kvtest::writeFile(rip_ + "/stop", "");
    EXPECT_EQ(finish(), 0);
    LumMonConfig::CPR read;
    ASSERT_EQ(read.readFile((rip_ + "/read0").c_str(), "read0"), 0);
    ASSERT_EQ(read.colours(), 2);
    ASSERT_EQ(read.wells(), 96);
    EXPECT_EQ(read.value(0, 0), 1000.0f);
    EXPECT_EQ(read.value(1, 95), 2095.0f);
}

// A whole short run with the cycler relayed through the detector: three
// reads, each the detector's values, then "ended" and a clean exit.
TEST_F(BenchrunLt2eTest, AShortRunToItsEnd) {
    ASSERT_TRUE(startSim());
    spawnRun("MachType:Lumetra2e\r\nip:127.0.0.1\r\ncycler.conn:pt\r\n", shortMaster(3));
    EXPECT_EQ(finish(90000), 0) << logText();
    for (const char* mark : {"begun", "ended", "stats", "read0", "read1", "read2", "instrparams"})
        EXPECT_TRUE(marked(mark)) << mark;
    for (const char* mark : {"fail", "read3", "qpxerrors", "cyclererrors"}) EXPECT_FALSE(marked(mark)) << mark;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "read" + std::to_string(i);
        LumMonConfig::CPR read;
        ASSERT_EQ(read.readFile((rip_ + "/" + name).c_str(), name.c_str()), 0) << name;
        ASSERT_EQ(read.colours(), 2);
        EXPECT_EQ(read.value(0, 17), 1017.0f) << name;
        EXPECT_EQ(read.value(1, 17), 2017.0f) << name;
    }
    // The protocol went up and ran through the relay.
    const std::string relayed = relayLog();
    EXPECT_NE(relayed.find("lidtype 3\n"), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("BURN \"LMRUN\",\"MAIN\"\n"), std::string::npos) << relayed;
    EXPECT_NE(relayed.find("PROCEED\n"), std::string::npos) << relayed;
}

// A read that brings fewer than 192 values answers -3: the run notes
// "Plateread_Error." in "qpxerrors" and stops instead of storing it as a
// good read.
TEST_F(BenchrunLt2eTest, AShortReadStopsTheRunWithAPlateReadError) {
    ASSERT_TRUE(startSim());
    switches("short 100\n");
    spawnRun("MachType:Lumetra2e\r\nip:127.0.0.1\r\ncycler.conn:pt\r\n", shortMaster(3));
    EXPECT_EQ(finish(90000), 0) << logText();
    EXPECT_TRUE(marked("ended"));
    EXPECT_EQ(kvtest::readFile(rip_ + "/qpxerrors"), "Plateread_Error.\n");
    EXPECT_FALSE(marked("read1"));
    EXPECT_TRUE(lt2etest::waitFor(
        [&] { return logText().find("Error Plate Read gave fewer than 192 values") != std::string::npos; }, 20000))
        << logText();
}

// Manual mode with the detector on the simulated USB bus ("instr.conn"
// "usb0") and on a local IPC link ("ipc"), the cycler relayed through it.
TEST_F(BenchrunLt2eTest, ManualModeOverUsbAndIpc) {
    // The simulator's IPC link loads the queue library from the application
    // folder (the log drain beside it).
    for (const char* name : {"libsharehub.so", "kvlogger"})
        ASSERT_EQ(::symlink((lt2etest::BinDir() + "/" + name).c_str(), (app_ + "/" + name).c_str()), 0);
    const std::string device = "LT2E" + std::to_string(getpid());
    const struct {
        std::string simSide, option;
    } links[] = {
        {"usb;0", "instr.conn:usb0"},
        {"ipc;16384;" + device, "ipc:8192;kvh" + std::to_string(getpid()) + ":" + device},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.option);
        ASSERT_TRUE(startSim({}, link.simSide));
        spawnServer("MachType:Lumetra2e\r\n" + link.option + "\r\ncycler.conn:pt\r\n");
        ASSERT_FALSE(marked("fail")) << logText();
        EXPECT_NE(relayLog().find("lidtype 3\n"), std::string::npos);
        EXPECT_EQ(batch({{"plateread", "niters:1\r\nicfnameprefix:dye0\r\noutfile:cal\r\n"}}), "+");
        LumMonConfig::CPR read;
        ASSERT_EQ(read.readFile((rip_ + "/cal").c_str(), "dye0PR"), 0);
        EXPECT_EQ(read.value(0, 40), 1040.0f);
        EXPECT_EQ(read.value(1, 40), 2040.0f);
        kvtest::writeFile(rip_ + "/stop", "");
        ::unlink((rip_ + "/ready").c_str());
        EXPECT_EQ(finish(), 0);
        StopPeer();
        for (const std::string& path : {rip_ + "/stop", rip_ + "/cal", file("relay.log")}) ::unlink(path.c_str());
    }
}
