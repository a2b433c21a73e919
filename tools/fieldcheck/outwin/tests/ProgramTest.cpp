// fieldcheck as a process, offscreen, its message boxes answered by the
// scripted seams (every box gets its default answer and is logged).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "platform/Settings.h"
#include "testkit/TempDir.h"

namespace {

class FieldCheckProgram : public kvtest::TempDirTest {
protected:
    // Starts the program; its log is "answers.txt.log".
    pid_t start(const std::string& nidaqLibrary) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Without a cycler the link's port question gives up (Cancel) rather
        // than trying the ports in turn (its default, Yes).
        std::string answers;
        for (int i = 0; i < 8; ++i) answers += "message match \"COM? port error*\" Cancel\n";
        kvtest::writeFile(file("answers.txt"), answers);
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        setenv("KV_NIDAQ_LIBRARY", nidaqLibrary.c_str(), 1);
        pid_t pid = kvplat::spawnProcess(KV_FIELDCHECK_PATH, {KV_FIELDCHECK_PATH});
        unsetenv("KV_UI_SCRIPT");
        unsetenv("KV_NIDAQ_LIBRARY");
        return pid;
    }
    // The message texts of the log so far.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        std::string log;
        try {
            log = kvtest::readFile(file("answers.txt.log"));
        } catch (...) {
            return out;
        }
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) break;
            std::vector<std::string> fields;
            size_t f = at;
            for (;;) {
                size_t tab = log.find('\t', f);
                if (tab == std::string::npos || tab > end) {
                    fields.push_back(log.substr(f, end - f));
                    break;
                }
                fields.push_back(log.substr(f, tab - f));
                f = tab + 1;
            }
            if (fields.size() > 3 && fields[1] == "message") out.push_back(fields[3]);
            at = end + 1;
        }
        return out;
    }
    static bool running(pid_t pid) {
        int status = 0;
        return !kvplat::waitProcess(pid, 0, &status);
    }
    static void stop(pid_t pid) {
        int status = 0;
        kvplat::killProcess(pid, SIGKILL);
        kvplat::waitProcess(pid, -1, &status);
    }
};

}  // namespace

TEST_F(FieldCheckProgram, StartsWithoutACardAfterTheResetMessages) {
    const pid_t pid = start(file("no-such-library.so"));
    ASSERT_GT(pid, 0);
    const std::vector<std::string> want = {"Error initialization of digital port", "Error initiating digital output: -1",
                                           "Error RESET DAQ card", "unable to RESET DAQ card"};
    std::vector<std::string> seen;
    for (int i = 0; i < 60000 && seen.size() < want.size() && running(pid); i += 10) {
        seen = messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(seen.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), want);
    // And it runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(pid));
    stop(pid);
}

TEST_F(FieldCheckProgram, StartsOnTheSimulatedCardWithoutACardMessage) {
    const pid_t pid = start(KV_NIDAQSIM_PATH);
    ASSERT_GT(pid, 0);
    // The card's reset comes after the digital port and the counters.
    const std::string calls = kvplat::simRoot() + "/nidaq/calls.log";
    std::string log;
    for (int i = 0; i < 60000 && running(pid); i += 10) {
        try {
            log = kvtest::readFile(calls);
        } catch (...) {
        }
        if (log.find("Init_DA_Brds(1") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const size_t port = log.find("DIG_Prt_Config(1,0,0,1)=0");
    const size_t counter1 = log.find("GPCTR_Set_Application(1,13301,29600)=0");
    const size_t reset = log.find("Init_DA_Brds(1");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_LT(port, counter1);
    EXPECT_LT(counter1, reset);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(running(pid));
    // None of the start-up's failures (the test window's own checks may ask
    // about the cycler, which is not there).
    for (const std::string& m : messages()) {
        EXPECT_EQ(m.find("DAQ card"), std::string::npos) << m;
        EXPECT_EQ(m.find("digital"), std::string::npos) << m;
        EXPECT_EQ(m.find("Write error"), std::string::npos) << m;
    }
    stop(pid);
}
