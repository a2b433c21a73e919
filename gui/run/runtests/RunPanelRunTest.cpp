// The run-control panel through whole runs on the simulated bench, in LM's
// real frame: its status text and the enabled state of Run, Stop, Pause and
// Skip at the moments a user looks at it. Before a run the instrument is
// "Ready" and Run is live; while a run is watched the panel reads "Running"
// (or shows the reading-plate banner, with no text) and Stop, Pause and Skip
// are live; once the run has ended and its data file is made, monitoring
// reaches the instrument again and the panel reads "Ready" while the run's
// data is shown, with no run button live (the view buttons only). A run the
// user stops ends the same way.
#include "analysis/interface/CoreInterface.h"
#include "core/HXCStat.h"
#include "core/RIP.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunWiring.h"
#include "gui/run/StatusMonitor.h"
#include "gui/run/runtests/LmFrameParts.h"
#include "gui/run/runtests/SimulatedBench.h"
#include "gui/shell/MainFrame.h"
#include "gui/app/SlotTable.h"
#include "ui/FakeSeams.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvruntest::SimulatedBench;
using kvruntest::writeFamCalibration;

// What the panel shows: its status text and its four run buttons.
struct PanelSeen {
    std::string status;
    bool run = false, stop = false, pause = false, skip = false;
};

std::ostream& operator<<(std::ostream& o, const PanelSeen& s) {
    return o << "\"" << s.status << "\"" << (s.run ? " Run" : "") << (s.stop ? " Stop" : "")
             << (s.pause ? " Pause" : "") << (s.skip ? " Skip" : "");
}

PanelSeen seen(CDlgSwitch& panel) {
    PanelSeen s;
    s.status = kvui::findControl<QLabel>(&panel, kIdStatusValue)->text().toStdString();
    s.run = panel.IsButtonEnabled(kBtnRun);
    s.stop = panel.IsButtonEnabled(kBtnStop);
    s.pause = panel.IsButtonEnabled(kBtnPause);
    s.skip = panel.IsButtonEnabled(kBtnSkip);
    return s;
}

bool watching() {
    auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView);
    return view && view->IsWatching();
}

bool temperaturesShown(CDlgSwitch& panel) {
    return kvui::findControl<QLabel>(&panel, kIdBlockValue)->text() != QStringLiteral("-- C");
}

// The run's newest status record has a protocol step: the cycler runs the
// protocol (its first records, while the program is loaded, have none).
bool cyclerInAStep() {
    CoreInterface& run = curSlot().run;
    if (!run.hasRun() || run.getStatusCount() == 0) return false;
    return run.getStatus(run.getStatusCount() - 1).protocolStep != 0;
}

// A moment of a run: what brings it about, the condition that marks it
// (waited for, at most two minutes), whether the status thread's next two
// passes are waited for too (the panel has taken what the instrument says
// now), and what the panel shows then: its status text (none: not looked
// at, a moment the text passes through) and Run, Stop, Pause, Skip.
struct Moment {
    const char* what;
    std::function<void(CDlgSwitch&)> action;
    std::function<bool(CDlgSwitch&)> reached;
    bool settle;
    const char* status;
    bool run, stop, pause, skip;
};

// The moments every run starts with. Ready with Run live before it (run
// state 1, the manual-mode server's status pass allows it); "Running" once
// the start check has set run state 2 and monitoring has attached to the
// run's server, with Stop, Pause and Skip live.
std::vector<Moment> startOfARun(const std::string& dataFile, kvui::FakeSeams& fake) {
    return {
        {"before the run", nullptr, [](CDlgSwitch& p) { return seen(p).status == "Ready" && seen(p).run; }, true,
         "Ready", true, false, false, false},
        {"after the start check",
         [&fake, dataFile](CDlgSwitch& p) {
             fake.ui->answerFile(dataFile);
             p.StartRun();
             ASSERT_EQ(curSlot().state, SlotWatching);
         },
         [](CDlgSwitch& p) { return seen(p).status == "Running" && cyclerInAStep(); }, true, "Running", false, true,
         true, true},
    };
}

class RunPanelRunTest : public SimulatedBench {
protected:
    // LM's frame on the bench, the moments played in order; then the frame
    // closes and the run's data file must exist.
    void play(const std::vector<Moment>& moments, const std::string& dataFile) {
        {
            CMainFrame frame;
            ASSERT_EQ(frame.OnCreate(), 0);
            frame.show();
            auto* panel = dynamic_cast<CDlgSwitch*>(frame.panel());
            ASSERT_NE(panel, nullptr);
            for (const Moment& m : moments) {
                SCOPED_TRACE(m.what);
                if (m.action) {
                    ASSERT_NO_FATAL_FAILURE(m.action(*panel));
                }
                ASSERT_TRUE(kvui::testing::waitFor([&] { return m.reached(*panel); }, 120000)) << seen(*panel);
                if (m.settle) {
                    StatusMonitor* monitor = statusMonitor();
                    ASSERT_NE(monitor, nullptr);
                    const int64_t passes = monitor->passes();
                    ASSERT_TRUE(kvui::testing::waitFor([&] { return monitor->passes() >= passes + 2; }, 30000));
                    QCoreApplication::processEvents();  // the panel's calls the passes queued
                }
                const PanelSeen now = seen(*panel);
                if (m.status) {
                    EXPECT_EQ(now.status, m.status);
                }
                EXPECT_EQ(now.run, m.run);
                EXPECT_EQ(now.stop, m.stop);
                EXPECT_EQ(now.pause, m.pause);
                EXPECT_EQ(now.skip, m.skip);
                kvui::testing::grabPng(&frame, m.what);
            }
            frame.close();
        }
        EXPECT_TRUE(std::filesystem::exists(dataFile)) << dataFile;
    }
    void SetUp() override {
        SimulatedBench::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(placeMostRecentMaster());
        writeFamCalibration(*rig_, app + "/instrument/petilux/dyes", "runrig");
        parts = std::make_unique<kvruntest::LmFrameParts>();
    }
    void TearDown() override {
        parts.reset();
        SimulatedBench::TearDown();
    }
    std::unique_ptr<kvruntest::LmFrameParts> parts;
};

TEST_F(RunPanelRunTest, ThroughARunAndAfterItsEnd) {
    const std::string dataFile = app + "/Users/Shared/Data/to the end.tad";
    std::vector<Moment> moments = startOfARun(dataFile, parts->fake);
    const std::vector<Moment> rest = {
        // A plate read: the banner covers the status, which has no text.
        {"during a plate read", nullptr, [](CDlgSwitch& p) { return p.readingBanner().visible; }, false, "", false,
         true, true, true},
        // The watch's last tick: run state 3 at once, and no run button
        // live, whatever the status thread handed over last.
        {"at the end of the run", nullptr, [](CDlgSwitch&) { return !watching(); }, false, nullptr, false, false,
         false, false},
        // Monitoring reaches the instrument again: "Ready" with its
        // temperatures, while the run's data is shown (run state 3).
        {"after the end of the run", nullptr,
         [](CDlgSwitch& p) { return seen(p).status == "Ready" && temperaturesShown(p); }, true, "Ready", false, false,
         false, false},
    };
    moments.insert(moments.end(), rest.begin(), rest.end());
    play(moments, dataFile);
}

TEST_F(RunPanelRunTest, AfterStop) {
    const std::string dataFile = app + "/Users/Shared/Data/stopped.tad";
    std::vector<Moment> moments = startOfARun(dataFile, parts->fake);
    const std::vector<Moment> rest = {
        // Stop confirmed: run state 3 and no run button live at once; the
        // server has yet to go.
        {"Stop answered Yes",
         [this](CDlgSwitch& p) {
             parts->fake.ui->answerMessage(kvui::IDYES, "*stop the run*");
             p.OnBtnstop();
             ASSERT_EQ(curSlot().state, SlotShowingRun);
         },
         [](CDlgSwitch&) { return true; }, false, nullptr, false, false, false, false},
        {"after Stop, the run ended", nullptr,
         [](CDlgSwitch& p) { return !watching() && seen(p).status == "Ready" && temperaturesShown(p); }, true, "Ready",
         false, false, false, false},
    };
    moments.insert(moments.end(), rest.begin(), rest.end());
    play(moments, dataFile);
}

}  // namespace
