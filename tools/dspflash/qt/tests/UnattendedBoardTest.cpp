// dspflash as a process, unattended ("dspflash <connection string> <image>
// [true]"), offscreen with an answer file, against the simulated Vireo4
// board (SIM-2) served on the simulated USB bus by this test. The board
// runs 12.01F and reports 13.00A after the reboot that follows a good
// flash; the program's waits and the board's own times are scaled down.
// Every run ends with exit code 0; what differs is what the board holds
// afterwards, the update log and the boxes the user was shown.
#include "tools/dspflash/qt/tests/ProgramRun.h"

#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sys/wait.h>

namespace {

const char* const kPowerCycle =
    "Please cycle power to the realtime system. \\nOnce you have done so press the Ok button to continue.";
// Names holding a blank are enclosed in blanks, each inner blank doubled.
const char* const kHeader =
    "Date, Vireo4  SN , Orbel  SN , DM  SN , DSP  SN , Old  Firmware , New  Firmware ,Message\r\n";
// The image: two sections, 4 bytes at 0x100 and 2 at 0x2000.
const char* const kImage = "\x02\n$A100,\n00 01 02 03\n$A2000,\nAA BB\n\x03\n";

struct Variant {
    const char* name;
    std::vector<std::string> args;  // after the program name; "<image>" stands for the image's path
    std::function<void(kvsim::ScanBoard&, kvsim::FlashTarget&, const std::string& dir)> setup;
    bool packets;               // "pu" packets reached the board
    bool flashed;               // the board holds the image and runs 13.00A
    bool identityRestored;      // the serial numbers and system string are back
    const char* row;            // the one update-log row after its date; "" none
    int powerCycles;            // power-cycle questions
    std::string lastBox;        // the last message box's text, as the answer log writes it
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class UnattendedBoardTest : public kvtest::TempDirTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        board = std::make_unique<kvsim::ScanBoard>(0x4400);
        board->setTimeScale(0.01);
        target.install(*board);
        original = target.identity();
        const char* serials[4] = {"OR-1234", "V4-5678", "DM-9012", "DSP-3456"};
        for (int i = 0; i < 4; ++i) original.serials[i] = serials[i];
        original.systemInfo = "KV 4400 unit 17";
        target.setIdentity(original);
        target.setVersion("12.01F");
        target.setNextVersion("13.00A");
        server = std::make_unique<kvsim::ScanBoardServer>(*board);
        ASSERT_EQ(server->startUsb(file("board0")), 0u);
        ASSERT_TRUE(kvplat::saveFile(file("C_13_00A.A00"), kImage));
    }
    void TearDown() override {
        server.reset();
        board.reset();
        TempDirTest::TearDown();
    }
    pid_t start(std::vector<std::string> args) {
        for (auto& a : args)
            if (a == "<image>") a = file("C_13_00A.A00");
        setenv("KV_TIME_SCALE", "0.05", 1);
        // LeakSanitizer's exit scan of a program holding Qt and linkcore now
        // and then fails at exit (see the unitscout tests); the child's exit
        // must be its own.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string oldAsan = asan ? asan : "";
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1);
        const pid_t pid = dspflash_test::startDspflash(dir(), file("answers.txt"), args);
        unsetenv("KV_TIME_SCALE");
        if (asan) setenv("ASAN_OPTIONS", oldAsan.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
        return pid;
    }
    int run(std::vector<std::string> args) { return dspflash_test::exitCodeOf(start(std::move(args))); }
    std::string read(const std::string& name) { return dspflash_test::fileText(file(name)); }
    // The message boxes of the answer log: their texts, in order (as the log
    // writes them, with "\n" for a line break).
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        const std::string log = read("answers.txt.log");
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            std::vector<std::string> f;
            std::size_t s = at;
            for (std::size_t t; (t = log.find('\t', s)) < end; s = t + 1) f.push_back(log.substr(s, t - s));
            f.push_back(log.substr(s, end - s));
            if (f.size() > 3 && f[1] == "message") out.push_back(f[3]);
            at = end + 1;
        }
        return out;
    }

    std::unique_ptr<kvsim::ScanBoard> board;
    kvsim::FlashTarget target;
    std::unique_ptr<kvsim::ScanBoardServer> server;
    kvsim::FlashTarget::Identity original;
};

TEST_P(UnattendedBoardTest, Run) {
    const Variant& v = GetParam();
    if (v.setup) v.setup(*board, target, dir());
    ASSERT_EQ(run(v.args), 0);

    const std::map<uint32_t, uint8_t> image = {{0x100, 0x00}, {0x101, 0x01}, {0x102, 0x02},
                                               {0x103, 0x03}, {0x2000, 0xAA}, {0x2001, 0xBB}};
    const kvsim::FlashTarget::Identity after = target.identity();
    EXPECT_EQ(target.puCount() > 0, v.packets);
    if (v.flashed) {
        EXPECT_EQ(target.flash(), image);
        EXPECT_EQ(target.version(), "13.00A");
        EXPECT_EQ(target.reboots(), 1);
    } else {
        EXPECT_EQ(target.version(), "12.01F");
    }
    if (v.identityRestored) {
        EXPECT_EQ(std::vector<std::string>(after.serials, after.serials + 4),
                  std::vector<std::string>(original.serials, original.serials + 4));
        EXPECT_EQ(after.systemInfo, original.systemInfo);
    }
    const std::string log = read("Logs/UpdateLog.csv");
    if (*v.row) {
        // mm/dd/yy, then the identity as the window's labels show it: system,
        // Orbel, module and DSP serials, the old version as the board
        // answered it and the new one from the file name; then the message.
        ASSERT_EQ(log.substr(0, std::string(kHeader).size()), kHeader);
        const std::string row = log.substr(std::string(kHeader).size());
        ASSERT_GT(row.size(), 9u);
        EXPECT_EQ(row[2], '/');
        EXPECT_EQ(row[5], '/');
        EXPECT_EQ(row.substr(8), v.row);
    } else {
        EXPECT_EQ(log, "");
    }
    const std::vector<std::string> shown = boxes();
    int cycles = 0;
    for (const auto& b : shown) cycles += b == kPowerCycle;
    EXPECT_EQ(cycles, v.powerCycles);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), v.lastBox);
    const std::string messages = read("Logs/Message.log");
    EXPECT_NE(messages.find("Real-Time System DSP Updater --> Starting Application in Auto Mode.\r\n"), std::string::npos);
}

// Exactly one argument: the warning, the error-log line and a normal start,
// whose window waits for the user (the test ends it); the board is not
// touched.
TEST_F(UnattendedBoardTest, OneArgumentStartsByHand) {
    const pid_t pid = start({"KV,HARWICK_BM_USB,0"});
    ASSERT_GT(pid, 0);
    auto shown = [this] {
        kvplat::RegKey k;
        std::string type;
        return k.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash") && k.readString("APP_TYPE", type) &&
               read("Logs/Message.log").find("Starting Application in Normal Mode.") != std::string::npos;
    };
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !shown() && !ended; ++i) ended = kvplat::waitProcess(pid, 20, &status);
    EXPECT_FALSE(ended) << "ended by itself";
    EXPECT_TRUE(shown());
    if (!ended) {
        kvplat::killProcess(pid, SIGTERM);
        if (!kvplat::waitProcess(pid, 20000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, -1, &status);
        }
    }
    const std::vector<std::string> asked = boxes();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "Invalid number of parameters supplied. Starting Real-Time System Updater in Manual mode.");
    EXPECT_NE(read("Logs/Error.log")
                  .find("Real-Time System DSP Updater --> Invalid Number/Type of Paramaters. Starting in Normal mode\r\n"),
              std::string::npos);
    EXPECT_TRUE(board->commands().empty());
    EXPECT_EQ(read("Logs/UpdateLog.csv"), "");
}

const char* const kCompleted = "Update Completed.";
const char* const kCompleteRow = ",V4-5678,OR-1234,DM-9012,DSP-3456,12.01F,13_00A,Update Complete.,\r\n";
const char* const kRetry =
    "\\n\\n Please cycle power to the Instrument and shut down the Real-Time System Update program before retrying.";

INSTANTIATE_TEST_SUITE_P(
    Variants, UnattendedBoardTest,
    ::testing::Values(
        Variant{"Update", {"KV,HARWICK_BM_USB,0", "<image>", "true"}, {}, true, true, true, kCompleteRow, 0, kCompleted},
        // Two arguments and the debug marker: still an unattended update.
        Variant{"DebugMarkerTwoArguments", {"KV,HARWICK_BM_USB,0", "<image>"},
                [](kvsim::ScanBoard&, kvsim::FlashTarget&, const std::string& dir) {
                    kvplat::saveFile(dir + "/ShowDebug.txt", "");
                },
                true, true, true, kCompleteRow, 0, kCompleted},
        // "VersionNumber" 3 wipes the subkeys: the stale stored instrument
        // goes, and the flash finds the board through the start argument.
        Variant{"VersionNumber3", {"KV,HARWICK_BM_USB,0", "<image>", "TRUE"},
                [](kvsim::ScanBoard&, kvsim::FlashTarget&, const std::string&) {
                    kvplat::RegKey k;
                    ASSERT_TRUE(k.create("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash\\Communications"));
                    k.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,7");
                    kvplat::RegKey top;
                    ASSERT_TRUE(top.open("HKEY_LOCAL_MACHINE\\Software\\KV Research\\dspflash"));
                    top.writeDword("VersionNumber", 3);
                },
                true, true, true, kCompleteRow, 0, kCompleted},
        // The board keeps its old version: two power cycles, then the end
        // without a row.
        Variant{"UnchangedVersion", {"KV,HARWICK_BM_USB,0", "<image>", "true"},
                [](kvsim::ScanBoard&, kvsim::FlashTarget& t, const std::string&) { t.setNextVersion(""); }, true,
                false, false, "", 2, "Unable to reboot the real-time system -- Please contact customer service"},
        // "in" answered "*ER:": the hardware error leaves the update.
        Variant{"ErrorReplyToIn", {"KV,HARWICK_BM_USB,0", "<image>", "true"},
                [](kvsim::ScanBoard& b, kvsim::FlashTarget&, const std::string&) {
                    kvsim::BoardFaults f;
                    f.initCode = 0x4453;
                    b.setFaults(f);
                },
                true, true, false, "", 0, "Unknown error caught in the update process."},
        // The board rejects the first "pu": the failure box and its row.
        Variant{"RejectedPu", {"KV,HARWICK_BM_USB,0", "<image>", "true"},
                [](kvsim::ScanBoard&, kvsim::FlashTarget& t, const std::string&) {
                    kvsim::FlashTarget::Switches s;
                    s.rejectPu = 1;
                    t.setSwitches(s);
                },
                true, false, true,
                ",V4-5678,OR-1234,DM-9012,DSP-3456,12.01F,13_00A,Update Attempted -- The device rejected the pu "
                "command,\r\n",
                0, (std::string("Update failed with the following error --> The device rejected the pu command") + kRetry)},
        // The system serial number does not come: nothing is sent to the flash.
        Variant{"FailedSave", {"KV,HARWICK_BM_USB,0", "<image>", "true"},
                [](kvsim::ScanBoard& b, kvsim::FlashTarget&, const std::string&) {
                    kvsim::BoardFaults f;
                    f.silent["s#?"] = 1;
                    b.setFaults(f);
                },
                false, false, true,
                ",,OR-1234,,,,,Update Attempted -- Saving the instrument's identity failed; nothing was changed.,\r\n",
                0,
                (std::string("Update failed with the following error --> Saving the instrument's identity failed; "
                             "nothing was changed.") +
                 kRetry)}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
