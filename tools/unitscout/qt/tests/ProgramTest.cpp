// unitscout as a process: "Scan" in any case scans unattended, writes the
// findings file, leaves the settings files as they were and ends with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"
#include "sim/cycler/SimCyclerPorts.h"
#include "testkit/TempDir.h"

#include <algorithm>
#include <filesystem>

namespace {

// The findings file must begin with this tab-separated, CRLF-ended header of 13 columns, with the
// time of discovery last.
const std::string kHeader =
    "Device ID\tIdentification Reply\tType of Device\tType of Instrument\tDevice Serial Number\tSoftware "
    "Version\tOrbel Serial Number\tAssociated Device\tConnection String\tOrbel Type\tUNIT\tBAY\tTime Discovered\r\n";

// The three settings files are written before each run and compared byte for byte afterwards.
const char* const kEnumerator = "Enumerator Settings File\r\nUSB\r\nKV INSTRUMENTS\r\n";
const char* const kRS232 = "KV, SERIALM_9600_8N1\r\n";
const char* const kUSB = "KV, TESSEL_USB\r\n";

// Each run is a separate unitscout process working in the test's temporary folder.
class Program : public kvtest::TempDirTest {
protected:
    // Runs unitscout offscreen with an empty answer file; its exit code, -1
    // when it did not end within the (generous) limit.
    int run(const std::string& argument) {
        // Offscreen lets the Qt program run without a display; the child inherits every variable
        // set here.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KV_APP_DIR", dir().c_str(), 1);
        // An empty answer script is given to the child; the two variables are removed after the
        // spawn so the rest of this process does not see them.
        kvtest::writeFile(file("answers.txt"), "");
        setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
        pid_t pid = kvplat::spawnProcess(KV_UNITSCOUT_PATH, {KV_UNITSCOUT_PATH, argument});
        unsetenv("KV_UI_SCRIPT");
        unsetenv("KV_APP_DIR");
        // Distinct failure codes: -2 spawn failed, -1 timed out and killed, -3 ended by a signal
        // rather than by exit.
        if (pid <= 0) return -2;
        int status = 0;
        if (!kvplat::waitProcess(pid, 120000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            // Waits again after the kill so the killed child is reaped.
            kvplat::waitProcess(pid, -1, &status);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
};

TEST_F(Program, ScanInAnyCaseWritesTheFindingsAndEnds) {
    // linkcore is linked into the program folder, where the scanner loads it to reach the
    // simulated instrument.
    ASSERT_EQ(::symlink(KV_LINKCORE_PATH, file("liblinkcore.so").c_str()), 0);
    kvsim::SimCyclerOptions o;
    o.vendor = "KV Research";
    o.orbelFitted = true;
    o.softwareAlways = true;
    kvsim::SimCycler cycler(o);
    // The simulated instrument answers over USB on the file tessel0, with an Orbel fitted and a
    // software version always reported.
    kvsim::SimCyclerUsb usb(cycler);
    ASSERT_EQ(usb.start(file("tessel0")), 0u);
    kvtest::writeFile(file("Enumerator Settings.ini"), kEnumerator);
    kvtest::writeFile(file("RS232 Scan Settings.ini"), kRS232);
    kvtest::writeFile(file("USB Scan Settings.ini"), kUSB);

    // Both spellings must start the unattended scan.
    for (const char* argument : {"Scan", "scan"}) {
        // "old" is written first, so the header check proves the file was rewritten by this run.
        kvtest::writeFile(file("Findings.xls"), "old");
        ASSERT_EQ(run(argument), 0) << argument;
        const std::string findings = kvtest::readFile(file("Findings.xls"));
        ASSERT_EQ(findings.substr(0, kHeader.size()), kHeader) << argument;
        std::string row = findings.substr(kHeader.size());
        // Every cell but the time of discovery.
        ASSERT_GT(row.rfind('\t'), 0u);
        // The last tab-separated cell, the time of discovery, differs per run and is cut off; the
        // other twelve cells must match.
        EXPECT_EQ(row.substr(0, row.rfind('\t')),
                  "HXC-510 [KV, TESSEL_USB, 0] , Serial Number -> 4711, Orbel -> ORB00042\tKV Research,HXC-510,4711,1.2\t"
                  "KV INSTRUMENTS\tHXC-510\t4711\t1.2\tORB00042\tUNKNOWN\tKV, TESSEL_USB, 0\tRev2 Orbel Type\t0\t0")
            << argument;
        EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
        // A single newline means exactly one device row.
        EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
        // The settings files are untouched.
        EXPECT_EQ(kvtest::readFile(file("Enumerator Settings.ini")), kEnumerator);
        EXPECT_EQ(kvtest::readFile(file("RS232 Scan Settings.ini")), kRS232);
        EXPECT_EQ(kvtest::readFile(file("USB Scan Settings.ini")), kUSB);
    }
}

}  // namespace
