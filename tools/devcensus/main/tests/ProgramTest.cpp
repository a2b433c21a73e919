// devcensus as a process, as LM starts it ("-p -s <file>"), against the
// simulated instruments: cyclers on mapped pseudo-terminals, a controller
// board and a Lumetra2e on the simulated USB bus, a Lumetra2e application
// behind an IPC queue and the simulated data-acquisition card.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "communication/IPC/IPCInterface.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

namespace {

class Program : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A program folder of the test's own with the queue library.
        std::filesystem::create_symlink(KV_SHAREHUB_PATH, file("libsharehub.so"));
        setenv("KV_APP_DIR", dir().c_str(), 1);
        setenv("KV_NIDAQ_LIBRARY", file("no-nidaq.so").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        for (pid_t pid : sims_) kvplat::killProcess(pid, SIGTERM);
        for (pid_t pid : sims_) {
            if (!kvplat::waitProcess(pid, 10000, nullptr)) {
                kvplat::killProcess(pid, SIGKILL);
                kvplat::waitProcess(pid, 10000, nullptr);
            }
        }
        unsetenv("KV_APP_DIR");
        unsetenv("KV_NIDAQ_LIBRARY");
        unsetenv("KV_UI_SCRIPT");
        TempDirTest::TearDown();
    }

    // Starts a simulator and waits for its ready file.
    pid_t sim(const std::string& name, std::vector<std::string> args, const std::string& ready) {
        args.insert(args.begin(), name);
        const pid_t pid = kvplat::spawnProcess(std::string(KV_BIN_DIR) + "/" + name, args);
        EXPECT_GT(pid, 0);
        if (pid > 0) sims_.push_back(pid);
        EXPECT_FALSE(kvtest::waitForFile(ready).empty()) << name;
        return pid;
    }

    // Runs devcensus to its end; the exit code (-1 when it did not end).
    int devcensus(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"devcensus"};
        argv.insert(argv.end(), args.begin(), args.end());
        kvplat::SpawnOptions o;
        o.workDir = dir();
        const pid_t pid = kvplat::spawnProcess(KV_DEVCENSUS_PATH, argv, o);
        if (pid <= 0) return -1;
        int status = 0;
        if (!kvplat::waitProcess(pid, 120000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, 10000, nullptr);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool exists(const std::string& name) { return std::filesystem::exists(file(name)); }

    std::vector<pid_t> sims_;
};

// The lines of a list file with their running numbers checked and removed;
// the logger drain's queue (an application too) is left out.
std::multiset<std::string> listLines(const std::string& text) {
    std::multiset<std::string> out;
    size_t at = 0;
    int n = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const std::string number = std::to_string(n++) + ":";
        EXPECT_EQ(line.rfind(number, 0), 0u) << line;
        const std::string device = line.substr(number.size());
        if (device.find(";0;3;Logger : IPC: ") == std::string::npos) out.insert(device);
        at = end + 1;
    }
    return out;
}

TEST_F(Program, ListOfEveryMediumWithTheDetectorPairedWithItsCycler) {
    setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
    // IPC links need the logger client's binding: the logger drain too.
    std::filesystem::create_symlink(KV_KVLOGGER_PATH, file("kvlogger"));
    sim("hxcsim", {"--com", "3", "--orbel", "ORB4711", "--ready", file("c1.ready")}, file("c1.ready"));
    sim("hxcsim", {"--com", "4", "--model", "200", "--orbel", "ORB9999", "--ready", file("c2.ready")},
        file("c2.ready"));
    sim("boardsim", {"--personality", "4400", "--usb", "0", "--time-scale", "0.001", "--ready", file("b.ready")},
        file("b.ready"));
    const pid_t app = sim("lt2esim", {"-cipc;16384;LT2EAPP", "-d" + dir(), "-w" + file("l.ready")}, file("l.ready"));
    std::filesystem::create_directories(file("usbfiles"));
    sim("lt2esim", {"-cusb;0", "-d" + file("usbfiles"), "-w" + file("u.ready")}, file("u.ready"));

    // The logger drain's queue (made by the simulators' logger clients) is
    // an application too; marked as held it is listed without being asked,
    // so the scan does not wait out its request time-out.
    {
        IPCInterface binding(KV_SHAREHUB_PATH, 0);
        IPCFunctions* f = binding.GetFunctions();
        ASSERT_NE(f, nullptr);
        ShareEntry e = {};
        for (int32_t rc = f->GetFirstShare(&e); rc == 0; rc = f->GetNextShare(&e))
            if (std::strcmp(e.queueName, "Logger") == 0) {
                e.attachedPid = 1;
                f->SetShareAttachedPID(&e);
            }
    }
    ASSERT_EQ(devcensus({"-p", "-s", "out.txt"}), 0);
    const std::string key = std::to_string(app);
    const std::string vireo = "0;0;0;KVX Vireo4 : USB: 0;KVX Continuous Fluorescence Detectors;012345:PX004711;b;V;A";
    const std::string cycler = "3;0;1;HXC-510 : RS232: 3;KVX Thermal Cyclers;B4711;b;V;A";
    EXPECT_EQ(listLines(kvtest::readFile(file("out.txt"))),
              (std::multiset<std::string>{
                  cycler + ";" + vireo,
                  "4;0;1;HXC-200 : RS232: 4;KVX Thermal Cyclers;B9999;b;V;a",
                  vireo + ";" + cycler,
                  key + ";0;3;LT2EAPP : IPC: " + key + ";KVX Applications;LT2E-0007;b;V;a",
                  "1;0;5;National Instruments : NiDAQ: 1;KVX NiDAQ based QPX;1;b;V;a",
                  "0;0;0;KVX Lumetra2e;KVX Continuous Fluorescence Detectors;LT2E-0007;b;V;a",
              }))
        << kvtest::readFile(file("out.txt"));
}

TEST_F(Program, NothingAttachedAndOnlyTheListWithBothOptions) {
    // The simulated card without a board.
    setenv("KV_NIDAQ_LIBRARY", KV_NIDAQSIM_PATH, 1);
    std::filesystem::create_directories(std::string(getenv("KV_SIM_ROOT")) + "/nidaq");
    kvtest::writeFile(std::string(getenv("KV_SIM_ROOT")) + "/nidaq/board.txt", "nodevice\n");
    ASSERT_EQ(devcensus({"-p", "-s", "empty.txt"}), 0);
    EXPECT_TRUE(exists("empty.txt"));
    EXPECT_EQ(kvtest::readFile(file("empty.txt")), "");

    ASSERT_EQ(devcensus({"-p", "-s", "a.txt", "-t", "b.dit"}), 0);
    EXPECT_TRUE(exists("a.txt"));
    EXPECT_FALSE(exists("b.dit"));

    // The tree file reads back as the tree: here the five default nodes.
    ASSERT_EQ(devcensus({"-p", "-t", "tree.dit"}), 0);
    const std::string bytes = kvtest::readFile(file("tree.dit"));
    DeviceInfoTree back;
    ASSERT_EQ(back.Deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    EXPECT_EQ(back.NodeCount(), 5u);
    EXPECT_NE(back.FindDevice("KVX Devices/Instances"), nullptr);
    EXPECT_NE(back.FindDevice("KVX Applications"), nullptr);
}

TEST_F(Program, HelpShowsTheBoxOnlyAndEndsWithZero) {
    kvtest::writeFile(file("answers"), "");
    setenv("KV_UI_SCRIPT", file("answers").c_str(), 1);
    ASSERT_EQ(devcensus({"-?", "-p", "-s", "list.txt"}), 0);
    EXPECT_FALSE(exists("list.txt"));
    const std::string log = kvtest::readFile(file("answers.log"));
    // One message box: "devcensus Help" with its eight lines (LF written as \n in the log).
    EXPECT_EQ(log,
              "1\tmessage\tdevcensus Help\t"
              "devcensus help\\nExample: devcensus -p -s results.txt\\noption flag(s):\\n"
              "-?                                display the usage information\\n"
              "-p                                passive mode (used in conjustion with -t, or -s)\\n"
              "-o Owner hWnd                     specifies the hwnd owner\\n"
              "-s string file                    scan all Media and drop the results into a string file\\n"
              "-t Device Info Tree File          scan all Media and drop the results into a (dit) file "
              "(cannot use if -s has been specified)\\n"
              "\tMB_OK\tIDOK\tdefault\n");
}

TEST_F(Program, ProgramIsReachableAsUtilsDevcensus) {
    const std::filesystem::path link = std::filesystem::path(KV_DEVCENSUS_PATH).parent_path() / "utils" / "devcensus";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::canonical(link), std::filesystem::canonical(KV_DEVCENSUS_PATH));
}

}  // namespace
