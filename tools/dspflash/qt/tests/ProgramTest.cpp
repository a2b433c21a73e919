// dspflash as a process, offscreen with an empty answer file: an unattended
// start ends with exit code 0 whatever the outcome. Until the command link
// is wired in no detector answers, so the run ends at the connection check.
#include "tools/dspflash/qt/tests/ProgramRun.h"

#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace {

class Program : public kvtest::TempDirTest {
protected:
    int run(const std::vector<std::string>& args) {
        return dspflash_test::exitCodeOf(dspflash_test::startDspflash(dir(), file("answers.txt"), args));
    }
    std::string read(const std::string& name) { return dspflash_test::fileText(file(name)); }
};

TEST_F(Program, UnattendedStartEndsWithCodeZero) {
    EXPECT_EQ(run({"KV,HARWICK_BM_USB,0", file("C_13_00A.A00"), "true"}), 0);
    const std::string messages = read("Logs/Message.log");
    EXPECT_NE(messages.find("\tReal-Time System DSP Updater --> Starting Application in Auto Mode.\r\n"),
              std::string::npos)
        << messages;
    EXPECT_NE(read("Logs/Error.log")
                  .find("Real-Time System DSP Updater --> Unable to establish comm in auto mode using Connection "
                        "StringKV,HARWICK_BM_USB,0\r\n"),
              std::string::npos);
    // The scripted boxes were answered and logged: the detection dialog
    // detected at once (and found no unitscout), then the run gave up.
    const std::string asked = read("answers.txt.log");
    const std::size_t scan = asked.find("unitscout not installed.  Scanning cannot be performed.");
    EXPECT_NE(scan, std::string::npos) << asked;
    const std::size_t gaveUp = asked.find("Unable to Establish Comm With the Machine. Exiting the Update.");
    EXPECT_NE(gaveUp, std::string::npos);
    EXPECT_GT(gaveUp, scan);
}

TEST_F(Program, CustomerMarkerEndsWhenTheWizardCloses) {
    ASSERT_TRUE(kvplat::saveFile(file("StartInCustomerMode.txt"), ""));
    EXPECT_EQ(run({}), 0);
}

}  // namespace
