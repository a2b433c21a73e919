// Manual mode as a process: benchrun "<manual>" against the simulated cycler
// (hxcsim on COM5) with Nullmetra, or with Petilux on the simulated scan
// board, steered as the GUI steers it: the command's files are placed,
// "ready" is removed, the server marks "ready" again and the answer is read
// from "+" and "-". The command log ("laxative_mode") shows what went to the
// cycler; the server's log drain writes into the test's own "logs" folder
// (benchrun runs from a link in the test folder, with the queue library and
// the drain beside it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace {

const std::string kManualModeBin = KV_BIN_DIR;

bool manualModeExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool waitFor(const std::function<bool()>& condition, int limitMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char* const kNullmetra =
    "MachType:Nullmetra\r\ncycler.conn:COM5\r\nstartupdelay:0\r\nplatereaddelay:0\r\nreadtime:0\r\nwarmtime:0\r\n"
    "inst.nrows:2\r\ninst.ncolumns:2\r\n";

// A command file: a mark (none) or a parameter file with the text.
using Files = std::map<std::string, std::optional<std::string>>;

}  // namespace

class ManualModeTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        app_ = file("app");
        rip_ = file("rip");
        base_ = file("base");
        for (const std::string& d : {app_, base_, file("exe")}) ::mkdir(d.c_str(), 0700);
        ::setenv("KV_APP_DIR", app_.c_str(), 1);
        kvtest::writeFile(base_ + "/laxative_mode", "");
        // benchrun beside its own queue library and drain: the drain then
        // writes into this test's "logs" folder.
        program_ = file("exe/benchrun");
        if (::link((kManualModeBin + "/benchrun").c_str(), program_.c_str()) != 0) {
            // Another file system: a copy does as well.
            std::error_code error;
            std::filesystem::copy_file(kManualModeBin + "/benchrun", program_, error);
            ASSERT_FALSE(error) << error.message();
            std::filesystem::permissions(program_, std::filesystem::perms::owner_all, error);
        }
        for (const char* name : {"libsharehub.so", "kvlogger"})
            ASSERT_EQ(::symlink((kManualModeBin + "/" + name).c_str(), file(std::string("exe/") + name).c_str()), 0);
        startCycler();
    }
    void TearDown() override {
        if (server_ > 0) {
            kvplat::killProcess(server_, SIGKILL);
            int status = 0;
            kvplat::waitProcess(server_, 5000, &status);
        }
        for (pid_t* pid : {&board_, &cycler_}) {
            if (*pid <= 0) continue;
            kvplat::killProcess(*pid, SIGTERM);
            int status = 0;
            kvplat::waitProcess(*pid, 20000, &status);
        }
        ::unsetenv("KV_APP_DIR");
        kvtest::TempDirTest::TearDown();
    }

    void startCycler() {
        const std::string ready = file("hxcsim.ready");
        const std::string program = kManualModeBin + "/hxcsim";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        cycler_ = kvplat::spawnProcess(
            program, {program, "--com", "5", "--speed", "50", "--control", file("faults"), "--ready", ready}, quiet);
        ASSERT_GT(cycler_, 0);
        ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    }
    void startBoard() {
        const std::string ready = file("board.ready");
        const std::string program = kManualModeBin + "/boardsim";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        board_ = kvplat::spawnProcess(program,
                                      {program, "--personality", "4200", "--usb", "0", "--time-scale", "0.001",
                                       "--control", file("board"), "--ready", ready},
                                      quiet);
        ASSERT_GT(board_, 0);
        ASSERT_FALSE(kvtest::waitForFile(ready).empty());
    }
    // A control file a simulator polls; it is re-read when it changes.
    void control(const std::string& name, const std::string& text) {
        ASSERT_TRUE(kvplat::saveFile(file(name), text));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Starts the server in manual mode on the unit's options `opts`.
    void spawnServer(const std::string& opts) {
        kvtest::writeFile(app_ + "/opts", opts);
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        server_ = kvplat::spawnProcess(
            program_, {program_, "<manual>", rip_, base_, "unit1", std::to_string(getpid())}, quiet);
        ASSERT_GT(server_, 0);
    }
    // Starts the server and waits for its first "ready".
    void startServer(const std::string& opts) {
        ASSERT_NO_FATAL_FAILURE(spawnServer(opts));
        ASSERT_TRUE(waitFor([&] { return marked("ready") || marked("fail"); }));
        ASSERT_TRUE(marked("manualmode") && marked("begun"));
        ASSERT_FALSE(marked("fail"));
    }
    // Waits for the server's end: its exit status, -1 when it did not end.
    int finish(int limitMs = 60000) {
        int status = -1;
        if (!kvplat::waitProcess(server_, limitMs, &status)) return -1;
        server_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    void place(const Files& files) {
        for (const auto& [name, text] : files) kvtest::writeFile(rip_ + "/" + name, text ? *text : "");
    }
    // Removes "ready", waits for it again and reads the answer: "+", "-" or
    // "" for none. `during` runs while the server works on the batch.
    std::string handOver(const std::function<void()>& during = nullptr) {
        ::unlink((rip_ + "/ready").c_str());
        if (during) during();
        EXPECT_TRUE(waitFor([&] { return marked("ready") || marked("fail"); }));
        return std::string(marked("+") ? "+" : "") + (marked("-") ? "-" : "");
    }
    // One batch: the files placed, the answer read, the files removed again.
    std::string batch(const Files& files) {
        place(files);
        const std::string answer = handOver();
        for (const auto& entry : files) ::unlink((rip_ + "/" + entry.first).c_str());
        return answer;
    }
    // "stop": answered, and the server ends without marking "ready" again.
    std::string stop() {
        place({{"stop", std::nullopt}});
        ::unlink((rip_ + "/ready").c_str());
        EXPECT_EQ(finish(), 0);
        EXPECT_FALSE(marked("ready"));
        return std::string(marked("+") ? "+" : "") + (marked("-") ? "-" : "");
    }

    bool marked(const std::string& name) { return manualModeExists(rip_ + "/" + name); }
    std::string logText() { return kvtest::readFile(file("logs/kvlogger.log")); }
    std::string commandLog() { return kvtest::readFile(base_ + "/lmturdfile.csv"); }
    OptionMap ripMap(const std::string& name) {
        OptionMap map;
        EXPECT_EQ(map.loadFile((rip_ + "/" + name).c_str(), true), 0) << name;
        return map;
    }
    std::string value(const OptionMap& map, const char* key) {
        auto it = map.entries().find(key);
        return it == map.entries().end() ? "<missing>" : it->second;
    }
    // The read of a plate-read container and its geometry entries.
    void readContainer(const std::string& name, const std::string& prefix, LumMonConfig::CPR& read, int32_t& wells,
                       int32_t& colours) {
        const std::string path = rip_ + "/" + name;
        ASSERT_EQ(read.readFile(path.c_str(), (prefix + "PR").c_str()), 0);
        CzvkFile container;
        ASSERT_TRUE(container.open(path.c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
        EXPECT_TRUE(container.ReadInts((prefix + "Wells").c_str(), &wells, 1));
        EXPECT_TRUE(container.ReadInts((prefix + "Colors").c_str(), &colours, 1));
        container.close();
    }

    std::string app_, rip_, base_, program_;
    pid_t cycler_ = -1, board_ = -1, server_ = -1;
};

// A session of batches on Nullmetra, each answered as manual mode answers it.
TEST_F(ManualModeTest, BatchesAreAnsweredAndReadyIsMarkedAgain) {
    startServer(kNullmetra);
    struct Case {
        const char* what;
        Files files;
        const char* answer;
    };
    const Case cases[] = {
        {"LED on", {{"LEDOn", std::nullopt}}, "+"},
        {"LED on again", {{"LEDOn", std::nullopt}}, ""},
        {"both: on wins", {{"LEDOn", std::nullopt}, {"LEDOff", std::nullopt}}, ""},
        {"LED off", {{"LEDOff", std::nullopt}}, "+"},
        {"pause", {{"pause", std::nullopt}}, "+"},
        {"resume", {{"resume", std::nullopt}}, "+"},
        {"service preparation unsupported", {{"serviceprep", std::nullopt}}, "-"},
        {"service request unsupported", {{"servicereq", std::nullopt}}, "-"},
        {"put without key-value support", {{"put", "gain:12\r\nmode:fast\r\n"}}, "+"},
        {"get with an empty parameter file", {{"get", std::nullopt}}, "+"},
        {"door closed", {{"doorcheck", std::nullopt}}, "+"},
        {"sync without calibration files", {{"sync_cal", std::nullopt}}, "+"},
        {"hxc", {{"hxc", "1:*idn?\r\n2:<EXPECT>\r\n3:<EXPECT>\r\n"}}, "+"},
        {"plateread once", {{"plateread", "niters:1\r\nicfnameprefix:dye0\r\noutfile:cal\r\n"}}, "+"},
        {"plateread averaged", {{"plateread", "niters:4\r\nicfnameprefix:dye1\r\noutfile:cal\r\n"}}, "+"},
        {"plateread outside the run directory", {{"plateread", "niters:1\r\noutfile:../escape\r\n"}}, "-"},
        {"plateread into a folder", {{"plateread", "niters:1\r\noutfile:sub/x\r\n"}}, "-"},
        {"plateread cancelled", {{"plateread", "niters:3\r\n"}, {"cancel", std::nullopt}}, "+"},
    };
    for (const Case& c : cases) EXPECT_EQ(batch(c.files), c.answer) << c.what;

    // The LED line for each repeated order (the logger may fold the second
    // into a repeat count); neither answered.
    const std::string already = ":manualmode(): LED is already on and ordered to turn it on\r\n";
    auto alreadyCount = [&] {
        const std::string log = logText();
        int n = 0;
        for (size_t at = log.find(already); at != std::string::npos; at = log.find(already, at + 1)) {
            ++n;
            const size_t from = at + already.size();
            const std::string next = log.substr(from, log.find("\r\n", from) - from);
            const size_t fold = next.find("(The last message was repeated ");
            if (fold != std::string::npos) n += std::atoi(next.c_str() + fold + 31);
        }
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return alreadyCount() >= 2; }, 20000)) << logText();
    EXPECT_EQ(alreadyCount(), 2);
    // Nullmetra has no keys: every key answers "?".
    const OptionMap put = ripMap("put_out");
    EXPECT_EQ(put.size(), 2u);
    EXPECT_EQ(value(put, "gain"), "?");
    EXPECT_EQ(value(put, "mode"), "?");
    // The line went out; the first expected reply is the cycler's answer to
    // it, the second finds nothing.
    const OptionMap hxc = ripMap("hxc_out");
    EXPECT_EQ(value(hxc, "1"), "*idn?");
    EXPECT_EQ(value(hxc, "2"), "KV,HXC-510,4711,1.2");
    EXPECT_EQ(value(hxc, "3"), "<EXPECT>;<error>");
    // Nullmetra's reads with no read or warm time: 0.05 x well + 0.1 x
    // channel. One read stands as it is; four are averaged back to it.
    for (const char* prefix : {"dye0", "dye1"}) {
        LumMonConfig::CPR read;
        int32_t wells = 0, colours = 0;
        readContainer("cal", prefix, read, wells, colours);
        EXPECT_EQ(wells, 4);
        EXPECT_EQ(colours, 2);
        ASSERT_EQ(read.wells(), 4);
        ASSERT_EQ(read.colours(), 2);
        for (int c = 0; c < 2; ++c)
            for (int w = 0; w < 4; ++w) EXPECT_NEAR(read.value(c, w), 0.05f * w + 0.1f * c, 1e-5) << prefix;
    }
    // Cancelled before the first read: an all-zero read under the default name.
    LumMonConfig::CPR zero;
    int32_t wells = 0, colours = 0;
    readContainer("pr_data", "", zero, wells, colours);
    for (float v : zero.values()) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(manualModeExists(file("escape")));
    EXPECT_FALSE(marked("sub"));

    const std::string sent = commandLog();
    for (const char* line : {"\"PAUSE\"", "\"RESUME\""}) EXPECT_EQ(count(sent, line), 1) << line;
    const int cancels = count(sent, "\"CANCEL\"");
    EXPECT_EQ(stop(), "+");
    // The exit path cancels the cycler's program and logs its end.
    EXPECT_EQ(count(commandLog(), "\"CANCEL\""), cancels + 1);
    EXPECT_TRUE(waitFor([&] { return logText().find(":manualmode() exit at ") != std::string::npos; }, 20000));
    for (const char* mark : {"ended", "done"}) EXPECT_TRUE(marked(mark)) << mark;
    EXPECT_FALSE(marked("fail"));
}

// A stop the GUI asked for while the server was still starting (its
// observation ended before the first "ready": LM closing just after it
// started the server) ends the server at once with "+" and "done", with no
// "ready" marked over the stop.
TEST_F(ManualModeTest, AStopBeforeTheFirstReadyEndsTheServer) {
    ::mkdir(rip_.c_str(), 0700);
    place({{"cancel", std::nullopt}, {"stop", std::nullopt}});
    ASSERT_NO_FATAL_FAILURE(spawnServer(kNullmetra));
    EXPECT_EQ(finish(), 0);
    for (const char* mark : {"manualmode", "+", "done"}) EXPECT_TRUE(marked(mark)) << mark;
    EXPECT_FALSE(marked("ready"));
    EXPECT_FALSE(marked("fail"));
}

// A stop the GUI marked while the server answered a batch of its status
// thread lies under the "ready" the server marks after its answer: the GUI's
// taking "ready" away came first. The server still serves it and ends,
// rather than idling with the GUI waiting for "done".
TEST_F(ManualModeTest, AStopUnderAReadyMarkedAfterItEndsTheServer) {
    ASSERT_NO_FATAL_FAILURE(startServer(kNullmetra));
    place({{"stop", std::nullopt}});  // "ready" left marked
    EXPECT_EQ(finish(20000), 0);
    for (const char* mark : {"+", "done"}) EXPECT_TRUE(marked(mark)) << mark;
    EXPECT_FALSE(marked("fail"));
}

// An incubation whose parameter file cannot be read runs at lid 40, block 40
// and holds until "cancel"; with "status" marked "stats" holds the magic and
// one record.
TEST_F(ManualModeTest, IncubateWithAnUnreadableFileUsesTheDefaults) {
    startServer(kNullmetra);
    place({{"status", std::nullopt}});
    ASSERT_TRUE(waitFor([&] { return marked("stats"); }));
    ::mkdir((rip_ + "/incubate").c_str(), 0700);  // present, but no option file
    const std::string answer = handOver([&] {
        ASSERT_TRUE(waitFor([&] { return commandLog().find("\"INCUBATEHOT 40\"") != std::string::npos; }));
        place({{"cancel", std::nullopt}});
    });
    EXPECT_EQ(answer, "+");
    const std::string sent = commandLog();
    EXPECT_NE(sent.find("\"HOTLID \"CONSTANT\",40,1\""), std::string::npos) << sent;
    EXPECT_LT(sent.find("HOTLID"), sent.find("INCUBATEHOT 40"));
    EXPECT_TRUE(waitFor([&] {
        return logText().find("Entering doincubate():  LidTemp: 40, BlockTemp: 40, duration: 0.00s, timeout: 300.00s") !=
               std::string::npos;
    }));
    const std::string stats = kvtest::readFile(rip_ + "/stats");
    EXPECT_EQ(stats.size(), 19u + 36u);
    EXPECT_EQ(stats.substr(0, 19), "LM2_STATUS_FILE_002");
    ::rmdir((rip_ + "/incubate").c_str());
    ::unlink((rip_ + "/cancel").c_str());
    EXPECT_EQ(stop(), "+");
}

// "wink": the LED goes on and off ten times, ending off. Without "status"
// nothing is written.
TEST_F(ManualModeTest, WinkBlinksTheLedTenTimes) {
    startServer(kNullmetra);
    place({{"wink", std::nullopt}});
    EXPECT_TRUE(waitFor([&] { return !marked("wink"); }));
    const std::string on = "Nullmetra:  DoorLED(true)", off = "Nullmetra:  DoorLED(false)";
    ASSERT_TRUE(waitFor([&] { return count(logText(), "DoorLED(") >= 10; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string log = logText();
    std::vector<bool> calls;
    for (size_t at = log.find("Nullmetra:  DoorLED("); at != std::string::npos;
         at = log.find("Nullmetra:  DoorLED(", at + 1))
        calls.push_back(log.compare(at, on.size(), on) == 0);
    ASSERT_EQ(calls.size(), 10u) << log;
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], i % 2 == 0) << i;
    EXPECT_FALSE(marked("stats"));
    EXPECT_FALSE(marked("dooropen"));
    EXPECT_EQ(stop(), "+");
}

// Five status queries without an answer end manual mode.
TEST_F(ManualModeTest, FiveFailedStatusRefreshesEndWithCyclerFail) {
    startServer(kNullmetra);
    control("faults", "silent STATUS\n");
    place({{"status", std::nullopt}});
    ASSERT_TRUE(waitFor([&] { return marked("fail"); }));
    EXPECT_TRUE(marked("cyclerfail"));
    EXPECT_FALSE(marked("dspfail"));
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(marked("ended"));
}

// Petilux on the simulated board: the door follows the lid in "doorcheck"
// and in the status refresh, a calibration file goes to the detector with
// "sync_cal", and a lid query that fails ends manual mode.
TEST_F(ManualModeTest, PetiluxDoorSyncAndALostDetector) {
    startBoard();
    // One calibration in the unit's folder.
    ::mkdir((app_ + "/unit1").c_str(), 0700);
    ::mkdir((app_ + "/unit1/dyes").c_str(), 0700);
    DyeCalibration cal;
    cal.setSize(48, 2);
    cal.addReading(true, 60, false, LumMonConfig::CPR(48, {1.0f, 2.0f}));
    ASSERT_EQ(cal.saveFile((app_ + "/unit1/dyes/FAM_white").c_str(), nullptr), 0);
    DyeCalibration loaded;
    ASSERT_EQ(loaded.loadFile((app_ + "/unit1/dyes/FAM_white").c_str(), nullptr, true), 0);
    startServer("MachType:Petilux\r\ncycler.conn:COM5\r\n");

    control("board", "lid open\n");
    EXPECT_EQ(batch({{"doorcheck", std::nullopt}}), "+");
    EXPECT_TRUE(marked("dooropen"));
    control("board", "lid closed\n");
    EXPECT_EQ(batch({{"doorcheck", std::nullopt}}), "+");
    EXPECT_FALSE(marked("dooropen"));

    EXPECT_EQ(batch({{"sync_cal", std::nullopt}}), "+");
    EXPECT_FALSE(marked("sync_cal_progress"));
    OptionMap saved;
    ASSERT_EQ(saved.loadFile((app_ + "/unit1/dyes/savedhashes").c_str(), true), 0);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(value(saved, "FAM_white"), loaded.digest());
    // Nothing left to do the second time.
    EXPECT_EQ(batch({{"sync_cal", std::nullopt}}), "+");
    OptionMap again;
    ASSERT_EQ(again.loadFile((app_ + "/unit1/dyes/savedhashes").c_str(), true), 0);
    EXPECT_EQ(again, saved);
    // The host loses its copy and its list: the file comes back from the
    // detector as it went.
    ::unlink((app_ + "/unit1/dyes/FAM_white").c_str());
    ::unlink((app_ + "/unit1/dyes/savedhashes").c_str());
    EXPECT_EQ(batch({{"sync_cal", std::nullopt}}), "+");
    DyeCalibration back;
    ASSERT_EQ(back.loadFile((app_ + "/unit1/dyes/FAM_white").c_str(), nullptr, true), 0);
    EXPECT_EQ(back.digest(), loaded.digest());
    OptionMap restored;
    ASSERT_EQ(restored.loadFile((app_ + "/unit1/dyes/savedhashes").c_str(), true), 0);
    EXPECT_EQ(restored, saved);

    // With "status" the refresh follows the lid into "dooropen".
    place({{"status", std::nullopt}});
    control("board", "lid open\n");
    EXPECT_TRUE(waitFor([&] { return marked("dooropen"); }, 20000));
    control("board", "lid closed\n");
    EXPECT_TRUE(waitFor([&] { return !marked("dooropen"); }, 20000));
    EXPECT_EQ(kvtest::readFile(rip_ + "/stats").size(), 19u + 36u);

    // The lid query answers an error: the detector counts as lost.
    control("board", "code li 4203\n");
    ASSERT_TRUE(waitFor([&] { return marked("fail"); }));
    EXPECT_TRUE(marked("dspfail"));
    EXPECT_FALSE(marked("cyclerfail"));
    EXPECT_EQ(finish(), 0);
}

// Update mode: a firmware set that cannot be used ends benchrun with status 1
// and the "fail" mark in the firmware folder, as a failed start-up does.
TEST_F(ManualModeTest, AFailedFirmwareUpdateEndsWithStatusOneAndFail) {
    kvtest::writeFile(app_ + "/opts", "cycler.conn:COM5\r\n");
    const std::string folder = file("firmware");
    ::mkdir(folder.c_str(), 0700);
    kvtest::writeFile(folder + "/CONFIG", "NUMBER OF PAGES=1\r\nFLASH COMMANDS\r\nFLASH \"P0\",0\r\n");
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    server_ = kvplat::spawnProcess(program_, {program_, "<update>", folder, base_, "unit1", std::to_string(getpid())},
                                   quiet);
    ASSERT_GT(server_, 0);
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(manualModeExists(folder + "/fail"));
    EXPECT_FALSE(manualModeExists(rip_));  // update mode leaves the run directory alone
    // Nothing of the update reached the cycler.
    EXPECT_EQ(commandLog().find("flash"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return logText().find("   CONFIG file not as expected at line 2.") != std::string::npos; },
                        20000));
}
