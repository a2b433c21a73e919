// Instrument discovery on a simulated bench: the real enumerator against the
// simulated cycler (SIM-1, hxcsim on COM3) and the simulated Petilux scan
// board (SIM-2, boardsim on the simulated USB bus, its cycler associated),
// started in the test's own roots as the run rig starts them; then LM on
// that bench, as a process and in-process with its real windows.
#include "communication/IPC/IPCInterface.h"
#include "controls/framework/Module.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/results/QuantView.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/InstrumentDiscovery.h"
#include "gui/run/RunWiring.h"
#include "gui/run/runtests/LmFrameParts.h"
#include "gui/run/runtests/LmProcessEnvironment.h"
#include "gui/run/runtests/SimulatedBench.h"
#include "gui/setup/CFrmProtWindow.h"
#include "gui/shell/EmptyViewPage.h"
#include "gui/app/HandOvers.h"
#include "gui/shell/MainFrame.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "platform/Process.h"
#include "sim/runrig/AppTree.h"
#include "sim/runrig/RunRig.h"
#include "testkit/TempDir.h"
#include "ui/ScriptedSeams.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

using kvruntest::SimulatedBench;
using kvruntest::exists;
using kvruntest::writeFamCalibration;

TEST_F(SimulatedBench, RealEnumeratorGivesThePetiluxItsUnitFolder) {
    kvui::FakeSeams fake;
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    set.programs = kvui::systemPrograms();
    kvui::ScopedSeams use(set);
    InstrumentDiscovery d(app);
    d.LoadInstrumentFamilies();
    d.InstrumentInitMap();
    const std::vector<std::string> f = petiluxDevice();
    ASSERT_GT(f.size(), 12u) << kvtest::readFile(app + "/data/kvenumdat");
    EXPECT_NE(f[3].find("USB: 0"), std::string::npos) << f[3];
    EXPECT_EQ(f[8], "A") << "the cycler associated";
    EXPECT_NE(f[12].find("RS232: 3"), std::string::npos) << f[12];
    const std::string unit = app + "/instrument/petilux/" + UnitFolderName(f[5]);
    ASSERT_TRUE(exists(unit + "/opts")) << unit;
    OptionMap opts;
    ASSERT_EQ(opts.loadFile((unit + "/opts").c_str(), true), 0);
    const std::pair<const char*, std::string> keys[] = {
        {"instr.conn", "usb0"}, {"cycler.conn", "com3"}, {"asn", f[5]}, {"msn", f[1]},
        {"scanstring", [&] {
             std::string s;
             for (size_t i = 0; i < f.size(); ++i) s += (i ? ";" : "") + f[i];
             return s;
         }()}};
    for (const auto& [key, value] : keys) {
        std::string v;
        opts.getString(key, v);
        EXPECT_EQ(v, value) << key;
    }
    EXPECT_EQ(kvtest::readFile(unit + "/dyes/FAM_white"), "calibration\n");
    EXPECT_FALSE(exists(app + "/data/kvenumdat_lock"));
    d.LoadInstrumentUnits();
    ASSERT_TRUE(d.list.count("Petilux")) << "connected: no parentheses";
    EXPECT_EQ(d.list.at("Petilux").unit, UnitFolderName(f[5]));
}

// LM as a process: the scan lists the Petilux, the start-up selects it and
// monitoring starts its server in manual mode.
TEST_F(SimulatedBench, LmListsSelectsAndMonitorsThePetilux) {
    kvruntest::lmProcessEnvironment(dir());
    const pid_t pid = kvplat::spawnProcess(KV_LM_PATH, {KV_LM_PATH});
    ASSERT_GT(pid, 0);
    // LM never outlives the test, whatever fails.
    struct Ender {
        pid_t pid;
        ~Ender() {
            if (kvplat::processAlive(pid)) {
                ::kill(pid, SIGKILL);
                kvplat::waitProcess(pid, 10000, nullptr);
            }
        }
    } ender{pid};
    std::string rip;
    bool monitored = false;
    for (int i = 0; i < 1200 && !monitored && kvplat::processAlive(pid); ++i) {
        usleep(100000);
        for (const std::string& unit : units()) {
            RIP r(app + "/instrument/petilux/" + unit + "/RIP");
            r.serverName() = "benchrun";
            if (r.isServerAlive() && r.isSet("manualmode") && r.isSet(RIP::kReadyKey)) {
                monitored = true;
                rip = r.keyPath("");
            }
        }
    }
    const std::string log = exists(app + "/logs/kvlogger.log") ? kvtest::readFile(app + "/logs/kvlogger.log") : "";
    EXPECT_TRUE(monitored) << log;
    const std::vector<std::string> f = petiluxDevice();
    ASSERT_GT(f.size(), 5u);
    EXPECT_NE(log.find("   " + f[3] + " (serial number " + f[5] + ")"), std::string::npos) << log;
    EXPECT_NE(rip.find("/instrument/petilux/" + UnitFolderName(f[5]) + "/RIP"), std::string::npos) << rip;
    ::kill(pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(kvplat::waitProcess(pid, 60000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string questions = exists(file("answers.log")) ? kvtest::readFile(file("answers.log")) : "";
    EXPECT_EQ(questions.find("\tmessage\t"), std::string::npos) << questions;
}

// LM's windows in this process, on the real stack: the Petilux listed and
// selected, the panel "Ready", "mostrecent.mast" loaded; a picture of the
// master view with that plate and protocol.
TEST_F(SimulatedBench, MasterViewOnTheBench) {
    ASSERT_NO_FATAL_FAILURE(placeMostRecentMaster());
    kvruntest::LmFrameParts parts;
    {
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.show();
        auto* view = dynamic_cast<CFrmMast*>(curSlot().masterView);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->currentLabel(), "Petilux");
        auto* instruments = view->control<QComboBox>(mastid::kInstrumentList);
        EXPECT_EQ(instruments->currentText().toStdString(), "Petilux");
        EXPECT_EQ(view->control<QComboBox>(mastid::kMasterList)->currentText().toStdString(), "Last_Master_File");
        EXPECT_EQ(curSlot().masterRecord.path, app + "/mostrecent.mast");
        EXPECT_EQ(curSlot().run.getPlateName(), "runrig");
        auto* status = kvui::findControl<QLabel>(frame.panel(), kIdStatusValue);
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(kvui::testing::waitFor([&] { return status->text() == QStringLiteral("Ready"); }, 120000))
            << status->text().toStdString();
        EXPECT_GT(view->readDurationMs(), 0) << "the plate-read time the server reported";
        EXPECT_FALSE(kvui::testing::grabPng(view->window()).empty());
        frame.close();
    }
}

// A whole run on the real stack: Run checks the set-up and starts benchrun
// on the simulated bench; the status view watches it to its end; the data
// file lies at the chosen name and reopens with every read.
TEST_F(SimulatedBench, WholeRunFromRunButtonToDataFile) {
    ASSERT_NO_FATAL_FAILURE(placeMostRecentMaster());
    writeFamCalibration(*rig_, app + "/instrument/petilux/dyes", "runrig");
    std::optional<kvruntest::LmFrameParts> parts(std::in_place);
    kvui::FakeSeams& fake = parts->fake;
    const std::string dataFile = app + "/Users/Shared/Data/bench run.tad";
    std::string told;
    // The run loop's lines of the log: the plate reads and the waits for a
    // read line to be left.
    const auto serverLog = [&] {
        const std::string path = app + "/logs/kvlogger.log";
        std::string lines, line;
        std::istringstream in(exists(path) ? kvtest::readFile(path) : "");
        while (std::getline(in, line))
            if (line.find("Plate read info") != std::string::npos || line.find("PR Proceed") != std::string::npos ||
                line.find("couldn't get cycler status") != std::string::npos || line.find("Error") != std::string::npos)
                lines += line + "\n";
        return lines;
    };
    {
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.show();
        auto* panel = dynamic_cast<CDlgSwitch*>(frame.panel());
        ASSERT_NE(panel, nullptr);
        auto* status = kvui::findControl<QLabel>(panel, kIdStatusValue);
        ASSERT_TRUE(kvui::testing::waitFor([&] { return status->text() == QStringLiteral("Ready"); }, 120000))
            << status->text().toStdString() << "\n"
            << (exists(app + "/logs/kvlogger.log") ? kvtest::readFile(app + "/logs/kvlogger.log") : "");
        fake.ui->answerFile(dataFile);
        panel->StartRun();
        auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(curSlot().state, SlotWatching);
        EXPECT_TRUE(view->IsWatching());
        int32_t count = 0;
        theSlotTable().preferences.getInt(kPrefDataCount, count);
        EXPECT_EQ(count, 1);
        const std::string unitRip = curSlot().rip.keyPath("");
        EXPECT_TRUE(kvui::testing::waitFor([&] { return view->plottedStatusSamples() > 0; }, 120000));
        EXPECT_TRUE(kvui::testing::waitFor([&] { return view->markedPlateReads() > 2; }, 120000));
        kvui::testing::grabPng(view->window(), "midrun");
        EXPECT_TRUE(kvui::testing::waitFor([&] { return !view->IsWatching(); }, 240000));
        EXPECT_EQ(curSlot().state, SlotShowingRun);
        kvui::testing::grabPng(view->window(), "end");
        EXPECT_TRUE(std::filesystem::exists(unitRip.substr(0, unitRip.size() - 4) + "/buRIP01"))
            << "the run directory became the newest backup";
        for (const auto& q : fake.ui->questions()) told += q.text + "\n";
        EXPECT_TRUE(std::filesystem::exists(dataFile)) << told;
        frame.close();
    }
    parts.reset();
    // The data file reopens with every read of the run: one in each of the
    // 12 cycles, and the melting curve's from 80 to 84 C by 1 C, 5 reads.
    // Should some be missing, what the user was told (a run aborted by the
    // cycler or the detector) and the server's log say why.
    CoreInterface reopened;
    reopened.newRun();
    ASSERT_EQ(reopened.loadFile(dataFile.c_str()), 0);
    EXPECT_EQ(reopened.getPlateReadCount(), 12 + 5) << "told the user:\n" << told << "log:\n" << serverLog();
}

}  // namespace
