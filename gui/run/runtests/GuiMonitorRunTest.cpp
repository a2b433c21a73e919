// The status monitor in LM's windows against the scripted server: the
// calibration exchange with its progress box and the Vireo4 offer, with
// every widget made and used on the GUI thread (a Qt warning about another
// thread fails the test), and the panel reading "Ready".
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QThread>

#include <atomic>
#include <mutex>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/kit/NotifyBox.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/GuiStatusHost.h"
#include "gui/run/StatusMonitor.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "testkit/CommaLocale.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

namespace {

std::mutex gWarningsMutex;
std::vector<std::string> gThreadWarnings;

void failOnThreadWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const std::string text = message.toStdString();
    if (message.contains("thread", Qt::CaseInsensitive)) {
        std::lock_guard<std::mutex> l(gWarningsMutex);
        gThreadWarnings.push_back(text);
    }
}

// The slot as far as the panel asks between runs.
// Counts the show events of the widget it filters.
class ShowCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++count;
        return false;
    }
    int count = 0;
};

class IdleSlot : public PanelContext {
public:
    explicit IdleSlot(std::string rip) : rip_(std::move(rip)) {}
    std::string ripPath() override { return rip_; }
    int runState() override { return kRunStateLoaded; }
    void setRunState(int) override {}
    bool hasQuantData() override { return false; }
    bool hasMeltData() override { return false; }
    int statusViewServerPid() override { return 0; }
    bool runHasStatusHistory() override { return false; }
    HXCStat lastRunStatus() override { return HXCStat(); }
    bool runHasProtocol() override { return false; }
    int protocolStepCount() override { return 0; }
    bool protocolReadsAt(int) override { return false; }
    int plateReadCount() override { return 0; }
    bool lastPlateRead(int&, int&) override { return false; }
    int masterPlateReadTimeMs() override { return 7840; }
    int estimateRemainingTime(int, int, int) override { return 0; }
    void notifyRunEvent(int code) override {
        if (panel) panel->SetRunEvent(code);
    }
    void switchView(int) override {}
    void startRun() override {}
    void refreshMasterRunControls() override {}
    bool globRunDirectory() override { return false; }
    bool loadMasterFile(const std::string&) override { return false; }
    void newDocuments() override {}
    void initStatus(bool) override {}
    std::string appFolder() override { return std::string(); }
    QWidget* mainFrame() override { return nullptr; }
    CDlgSwitch* panel = nullptr;

private:
    std::string rip_;
};

class GuiMonitorRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        kvui::setClock(kvui::systemClock());
        kvui::setPrograms(kvui::systemPrograms());
        family_ = file("instrument/vireo4");
        ::mkdir(file("instrument").c_str(), 0700);
        ::mkdir(family_.c_str(), 0700);
        ::mkdir((family_ + "/K1").c_str(), 0700);
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, family_, &error)) << error;
        previous_ = qInstallMessageHandler(failOnThreadWarnings);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        RIP rip(file("RIP"));
        if (rip.isServerAlive()) kvplat::killProcess(rip.getServerPid(), SIGKILL);
        OffscreenTest::TearDown();
    }
    // The instrument: the unit K1 of the family folder, its options loaded
    // from the family's "opts".
    StatusHostLinks familyLinks() {
        StatusHostLinks links;
        links.windowsReady = [] { return true; };
        links.ripPath = [this] { return file("RIP"); };
        links.unitOptionFile = [this] { return family_ + "/opts"; };
        links.unitName = [] { return std::string("K1"); };
        links.appFolder = [this] { return dir(); };
        links.unitFolder = [this] { return family_ + "/K1"; };
        links.loadUnitOptions = [this](OptionMap& o) { return o.loadFile((family_ + "/opts").c_str(), true) == 0; };
        return links;
    }
    // The panel shown, told that no instrument is there yet.
    static void showPanel(IdleSlot& slot, CDlgSwitch& panel) {
        slot.panel = &panel;
        panel.InitDialog();
        panel.show();
        panel.SetInstrumentAvailable(false);
    }

    std::string family_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(GuiMonitorRunTest, SyncWithProgressAndTheVireo4OfferStayOnTheGuiThread) {
    kvtest::writeFile(family_ + "/opts", "MachType:Vireo4\r\npatience:5\r\n");
    ASSERT_TRUE(kvsim::writeBenchFakeScript(family_, "synccal.steps:10\r\nsynccal.stepms:100\r\nblock:25.5\r\n"
                                                     "statsperiod:50\r\n"));
    fake.ui->answerMessage(kvui::IDYES, "*scan for previous settings*");

    IdleSlot slot(file("RIP"));
    CDlgSwitch panel(slot);
    showPanel(slot, panel);

    std::atomic<int> imports{0}, importsOffThread{0}, firstStart{0};
    StatusHostLinks links = familyLinks();
    links.importSettings = [&](const std::string&) {
        ++imports;
        if (QThread::currentThread() != qApp->thread()) ++importsOffThread;
    };
    links.clearFirstStart = [&] { ++firstStart; };
    GuiStatusHost host(&panel, links);
    StatusMonitor monitor(host);
    ASSERT_TRUE(monitor.initStatus(true));

    // The box's showing is counted as it happens: a poll between event
    // batches could miss a box shown and hidden in one of them.
    ShowCounter shows;
    host.notifyBox()->installEventFilter(&shows);
    QLabel* status = kvui::findControl<QLabel>(&panel, kIdStatusValue);
    EXPECT_TRUE(kvui::testing::waitFor([&] { return status->text() == "Ready" && firstStart.load() == 1; }, 60000));
    EXPECT_GE(shows.count, 1);
    EXPECT_FALSE(host.notifyBox()->IsShown());
    EXPECT_EQ(imports.load(), 1);
    EXPECT_EQ(importsOffThread.load(), 0);
    // "Ready" comes with the instrument's connection, the block temperature
    // with the first status record the thread reads after it: a pass that
    // finds no record yet naps a second before the next look.
    QLabel* block = kvui::findControl<QLabel>(&panel, kIdBlockValue);
    EXPECT_TRUE(kvui::testing::waitFor([&] { return block->text() == " 25.5 C"; }, 10000))
        << block->text().toStdString();

    EXPECT_TRUE(monitor.endStatus(false));
    EXPECT_TRUE(monitor.endStatus(true));
    EXPECT_TRUE(kvui::testing::waitFor([&] { return status->text() == "No Instrument"; }, 5000));
    EXPECT_FALSE(RIP(file("RIP")).exists());
    std::lock_guard<std::mutex> l(gWarningsMutex);
    EXPECT_TRUE(gThreadWarnings.empty()) << gThreadWarnings.front();
}

// The real server in manual mode on a static unit: Nullmetra with the
// simulated cycler on COM5.
TEST_F(GuiMonitorRunTest, RealBenchrunReadsReadyWithTheBlockTemperature) {
    kvtest::CommaLocale comma(file("locale"));
    const std::string bin = KV_BIN_DIR;
    ::unlink((family_ + "/benchrun").c_str());
    ASSERT_EQ(::symlink((bin + "/benchrun").c_str(), (family_ + "/benchrun").c_str()), 0);
    kvtest::writeFile(family_ + "/opts", "MachType:Nullmetra\r\ncycler.conn:COM5\r\nstartupdelay:0\r\n"
                                         "platereaddelay:0\r\nreadtime:0\r\nwarmtime:0\r\ninst.nrows:2\r\n"
                                         "inst.ncolumns:2\r\n");
    const std::string ready = file("hxcsim.ready");
    const std::string hxcsim = bin + "/hxcsim";
    kvplat::SpawnOptions quiet;
    quiet.quietOutput = true;
    const pid_t cycler = kvplat::spawnProcess(
        hxcsim, {hxcsim, "--com", "5", "--speed", "50", "--control", file("faults"), "--ready", ready}, quiet);
    ASSERT_GT(cycler, 0);
    ASSERT_FALSE(kvtest::waitForFile(ready).empty());

    IdleSlot slot(file("RIP"));
    CDlgSwitch panel(slot);
    showPanel(slot, panel);
    StatusHostLinks links = familyLinks();
    GuiStatusHost host(&panel, links);
    StatusMonitor monitor(host);

    QLabel* status = kvui::findControl<QLabel>(&panel, kIdStatusValue);
    QLabel* block = kvui::findControl<QLabel>(&panel, kIdBlockValue);
    ASSERT_TRUE(monitor.initStatus(false));
    EXPECT_TRUE(kvui::testing::waitFor([&] { return status->text() == "Ready" && block->text() != "-- C"; }, 20000))
        << status->text().toStdString();
    // The block temperature of the newest record, with a point.
    RIP rip(file("RIP"));
    EXPECT_TRUE(kvui::testing::waitFor(
        [&] {
            HXCStat newest;
            return readNewestStatus(rip.keyPath("stats").c_str(), newest) &&
                   block->text().toStdString() == FormatTemperature(newest.blockTemp);
        },
        10000))
        << block->text().toStdString();
    EXPECT_NE(block->text().toStdString().find('.'), std::string::npos);
    EXPECT_EQ(block->text().toStdString().find(','), std::string::npos);
    EXPECT_EQ(block->text().size(), 7);

    const int32_t server = rip.getServerPid();
    ASSERT_GT(server, 0);
    EXPECT_TRUE(monitor.endStatus(false));
    EXPECT_TRUE(monitor.endStatus(true));
    EXPECT_TRUE(kvui::testing::waitFor([&] { return !kvplat::processAlive(server); }, 10000));
    EXPECT_FALSE(rip.exists());
    kvplat::killProcess(cycler, SIGTERM);
    kvplat::waitProcess(cycler, 20000, nullptr);
}

}  // namespace
