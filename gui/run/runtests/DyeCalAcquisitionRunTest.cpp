// The dye calibration wizard's acquisition against the server's stand-in
// (benchfake, installed as "benchrun" in the family folder): the options
// and their defaults, the command files, the progress, the door and a
// failed second pass. The worker's waits run on a fake clock that also
// lets real time pass (all of a poll where the stand-in answers, a
// millisecond where a time-out is the point), so the time-outs are counted
// on the fake clock exactly.
#include "gui/run/tests/DyeCalFixture.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "core/RIP.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "gui/run/runtests/RecordingStarter.h"
#include "sim/benchfake/BenchFake.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

using namespace dyecaltest;

namespace {

// A fake clock whose sleeps also take real time: `realCapMs` of each.
class PacedClock : public kvui::FakeClock {
public:
    void sleepMs(int64_t ms) override {
        kvui::FakeClock::sleepMs(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ms, realCapMs.load())));
    }
    std::atomic<int64_t> realCapMs{1000000};
};

class DyeCalAcquisitionRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        inst = std::make_unique<Installation>(dir());
        std::string error;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, inst->family, &error)) << error;
        kvui::SeamSet set = fake.set();
        clock = std::make_shared<PacedClock>();
        set.clock = clock;
        set.programs = starter;
        use = std::make_unique<kvui::ScopedSeams>(set);
        logPath = file("commands.log");
    }
    void TearDown() override {
        endServers();
        w.reset();
        use.reset();
        OffscreenTest::TearDown();
    }
    // Every stand-in started so far killed and waited for: one still
    // starting, or dying, would otherwise be taken for the next pass's
    // server (or its end).
    void endServers() { EXPECT_TRUE(starter->endAll()) << "a stand-in did not end"; }
    void script(const std::string& lines) {
        ASSERT_TRUE(kvsim::writeBenchFakeScript(inst->family, "log:" + logPath + "\n" + lines));
    }
    // The wizard on the empty-plate page (page 1) of a "FULL" calibration.
    CDyeCalDAQ* open() {
        w = std::make_unique<CDyeCalWizard>("Lumetra Monitor Dye Calibration", inst->context());
        w->options = inst->options;
        w->InitPageTexts();
        w->resize(600, 500);
        w->show();
        w->Start();
        w->SetDyeName("FAM");
        w->SetPlateType("KV White");
        w->GoToPage(1);
        // From here on the pass's own positions and texts.
        w->daq(1)->positionTrail.clear();
        w->daq(1)->textTrail.clear();
        return w->daq(1);
    }
    bool run(CDyeCalDAQ* page, int pass) {
        if (pass == 1) page->OnCaliStart1();
        else page->OnCaliStart2();
        const bool ended = kvui::testing::waitFor([page] { return !page->workerRunning(); }, 120000);
        page->WaitForWorker(10000);
        return ended;
    }
    std::string text(CDyeCalDAQ* page, int id) { return page->control<QLabel>(id)->text().toStdString(); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions()) out.push_back(q.text);
        return out;
    }

    std::unique_ptr<Installation> inst;
    std::shared_ptr<PacedClock> clock;
    std::shared_ptr<kvruntest::RecordingStarter> starter = std::make_shared<kvruntest::RecordingStarter>();
    std::unique_ptr<kvui::ScopedSeams> use;
    std::unique_ptr<CDyeCalWizard> w;
    std::string logPath;
};

std::string incubate(int block, int hold, int lid, int timeout) {
    return "incubate\nblocktemp:" + std::to_string(block) + "\r\nholdtime:" + std::to_string(hold) +
           "\r\nlidtemp:" + std::to_string(lid) + "\r\ntimeout:" + std::to_string(timeout) + "\r\n";
}

struct AcqCase {
    const char* name = "";
    std::map<std::string, std::string> options;
    std::string script;
    bool fast = false;             // time-outs are the point
    bool success = true;
    std::string last;              // the label's last text
    std::vector<int> positions;
    std::string commands;          // "-": not compared
    int64_t fakeMs = -1;           // fake time the pass took (-1: not compared)
    bool stalePid = false;         // starts over a "PID" of a server that was killed
};

AcqCase named(const char* name) {
    AcqCase c;
    c.name = name;
    return c;
}

std::vector<AcqCase> acqCases() {
    std::vector<AcqCase> cases;
    // One temperature: 500 / (2 x 1 + 3) = 100 per step (server ready,
    // preheat, ramp, read); a lid temperature below 0 is replaced by 100.
    AcqCase one = named("caltemps60");
    one.options = {{"caltemps", "60"}, {"callidtemp", "-5"}};
    one.last = "Ready.";
    one.positions = {0, 100, 200, 300, 400, 500};
    one.commands = "LEDOn\n" + incubate(60, 1, 100, 360) + incubate(60, 5, 100, 120) +
                   "plateread\nicfnameprefix:empty0:60:\r\nniters:5\r\noutfile:caldata\r\n";
    cases.push_back(one);

    // The list ends at the first item not above 0: only 80 is read, but
    // the step counts all three items: 500 / 9 = 55. A lid of 0 is sent.
    AcqCase cut = named("caltemps80,0,40");
    cut.options = {{"caltemps", "80,0,40"}, {"callidtemp", "0"}, {"calrpt", "3"}};
    cut.last = "Ready.";
    cut.positions = {0, 55, 110, 165, 220, 500};
    cut.commands = "LEDOn\n" + incubate(80, 1, 0, 360) + incubate(80, 5, 0, 120) +
                   "plateread\nicfnameprefix:empty0:80:\r\nniters:3\r\noutfile:caldata\r\n";
    cases.push_back(cut);

    // Nothing to read: no preheat, the pass ends after the door check.
    AcqCase none = named("caltemps0,60");
    none.options = {{"caltemps", "0,60"}};
    none.last = "Ready.";
    none.positions = {0, 71, 500};
    none.commands = "LEDOn\n";
    cases.push_back(none);

    // A server that never gets ready nor done: the start-up wait is
    // `patience` seconds, then 0.5 s and ceil(patience / 2) attempts of
    // 1 s: 3 + 0.5 + 2 = 5.5 s; 10 + 0.5 + 5 = 15.5 s for 0 or none. Each
    // starts over the "PID" of a killed server, which names no process: the
    // new one is not taken for ended before it has written its own.
    const std::string silent = "ready:never\ndone:never\nlifetime:60\n";
    for (const auto& [label, patience, ms] : std::vector<std::tuple<const char*, std::string, int64_t>>{
             {"patience3", "3", 5500}, {"patience0", "0", 15500}, {"patienceMissing", "", 15500}}) {
        AcqCase c = named(label);
        if (!patience.empty()) c.options = {{"patience", patience}};
        c.options["caltemps"] = "60";
        c.script = silent;
        c.fast = true;
        c.success = false;
        c.last = dyecal::kFailedPass;
        c.positions = {0, 500, 0};
        c.commands = "";
        c.fakeMs = ms;
        c.stalePid = true;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

TEST_F(DyeCalAcquisitionRunTest, PassesByOptions) {
    for (const AcqCase& c : acqCases()) {
        SCOPED_TRACE(c.name);
        ::unlink(logPath.c_str());
        inst->options = OptionMap();
        for (const auto& [k, v] : c.options) inst->options.setString(k.c_str(), v.c_str());
        script(c.script);
        clock->realCapMs = c.fast ? 1 : 1000000;
        inst->serverUp.clear();
        if (c.stalePid) {
            const pid_t ended = kvplat::spawnProcess("/bin/true", {"true"});
            ASSERT_GT(ended, 0);
            ASSERT_TRUE(kvplat::waitProcess(ended, 10000, nullptr));
            ::mkdir(inst->rip.c_str(), 0700);
            ASSERT_TRUE(kvplat::saveFile(RIP(inst->rip).keyPath("PID"), std::to_string(ended)));
        }
        CDyeCalDAQ* page = open();
        const int64_t t0 = clock->monotonicMs();
        ASSERT_TRUE(run(page, 1));
        const int64_t took = clock->monotonicMs() - t0;
        EXPECT_EQ(page->positionTrail, c.positions);
        EXPECT_EQ(page->progressText, c.last);
        EXPECT_EQ(page->acquired, c.success);
        if (c.commands != "-") {
            EXPECT_EQ(dyecaltest::exists(logPath) ? kvtest::readFile(logPath) : "", c.commands);
        }
        if (c.fakeMs >= 0) {
            EXPECT_EQ(took, c.fakeMs);
        }
        // One pass: the first Go again.
        EXPECT_TRUE(page->firstGoEnabled);
        EXPECT_FALSE(page->secondGoEnabled);
        RIP rip(inst->rip);
        for (const char* gone : {"stop", "done", "ended", "doorcheck", "cancel", "incubate", "plateread"})
            EXPECT_FALSE(rip.isSet(gone)) << gone;
        if (c.success) {
            EXPECT_EQ(inst->serverUp, (std::vector<bool>{true, false}));
            ASSERT_GE(page->textTrail.size(), 2u);
            EXPECT_EQ(page->textTrail[0], "");
            EXPECT_EQ(page->textTrail[1], "Starting up the instrument.");
        } else {
            EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
            EXPECT_EQ(page->progressPosition, 0);
        }
        endServers();
        w.reset();
    }
}

// The reads land in "caldata" as the plate model gives them, and a good
// pass moves the sheet on to the empty wells.
TEST_F(DyeCalAcquisitionRunTest, ReadsIntoCalData) {
    inst->options.setString("caltemps", "60,40");
    script("plate.wells:4\nplate.colours:2\n");
    CDyeCalDAQ* page = open();
    ASSERT_TRUE(run(page, 1));
    EXPECT_EQ(page->progressText, "Ready.");
    // Colour c of well w at T: 1000 (c + 1) + 10 w + T.
    CzvkFile c;
    ASSERT_TRUE(c.open(inst->calData().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
    LumMonConfig::CPR r;
    ASSERT_EQ(r.readData(c, "empty0:60:PR"), 0);
    EXPECT_EQ(fromCpr(r), (Read{{1060, 1070, 1080, 1090}, {2060, 2070, 2080, 2090}}));
    ASSERT_EQ(r.readData(c, "empty0:40:PR"), 0);
    EXPECT_EQ(fromCpr(r), (Read{{1040, 1050, 1060, 1070}, {2040, 2050, 2060, 2070}}));
    int32_t wells = 0, colours = 0;
    EXPECT_TRUE(c.ReadInts("empty0:60:Wells", &wells, 1));
    EXPECT_TRUE(c.ReadInts("empty0:60:Colors", &colours, 1));
    EXPECT_EQ(wells, 4);
    EXPECT_EQ(colours, 2);
    c.close();
    EXPECT_EQ(w->GetActivePage(), w->data(2));
    EXPECT_EQ(w->data(2)->temperatures, (std::vector<std::string>{"60", "40"}));
}

// The door opened during the ramp: the close-door box until it is closed;
// or until the user aborts the pass, which then may be taken again.
TEST_F(DyeCalAcquisitionRunTest, DoorDuringRamp) {
    inst->options.setString("caltemps", "60");
    {
        SCOPED_TRACE("closed");
        script("door.command:incubate\ndoor.nth:2\ndoor.openms:600\n");
        CDyeCalDAQ* page = open();
        ASSERT_TRUE(run(page, 1));
        EXPECT_EQ(page->progressText, "Ready.");
        EXPECT_TRUE(page->acquired);
        const auto told = messages();
        EXPECT_GE(std::count(told.begin(), told.end(), dyecal::kCloseDoor), 1);
        EXPECT_EQ(std::count(told.begin(), told.end(), dyecal::kAbortPass), 0);
        endServers();
        w.reset();
    }
    {
        SCOPED_TRACE("aborted");
        script("door.command:incubate\ndoor.nth:2\ndoor.openms:never\n");
        fake.ui->answerMessage(kvui::IDCANCEL, dyecal::kCloseDoor);
        fake.ui->answerMessage(kvui::IDYES, dyecal::kAbortPass);
        CDyeCalDAQ* page = open();
        ASSERT_TRUE(run(page, 1));
        EXPECT_EQ(page->progressText, dyecal::kUserCancelled);
        EXPECT_EQ(text(page, 1306), dyecal::kUserCancelled);
        EXPECT_FALSE(page->acquired);
        EXPECT_EQ(page->progressPosition, 0);
        EXPECT_TRUE(page->control(21012)->isEnabled());
        EXPECT_FALSE(page->control(21013)->isEnabled());
        EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
        RIP rip(inst->rip);
        EXPECT_FALSE(rip.isSet("usercancel"));
        EXPECT_FALSE(rip.isSet("cancel"));
        EXPECT_EQ(w->GetActivePage(), page);
    }
}

// A two-pass page: pass 1 offers only the second Go; a failed pass 2
// leaves the bar at 500 and offers the second Go again.
TEST_F(DyeCalAcquisitionRunTest, FailedSecondPass) {
    inst->options.setString("caltemps", "60");
    script("");
    CDyeCalDAQ* page = open();
    page->twoPass = true;
    ASSERT_TRUE(run(page, 1));
    EXPECT_EQ(page->progressText, "Ready.");
    EXPECT_FALSE(page->acquired);
    EXPECT_EQ(w->GetActivePage(), page);
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
    EXPECT_FALSE(page->control(21012)->isEnabled());
    EXPECT_TRUE(page->control(21013)->isEnabled());

    script("failon:plateread\n");
    page->positionTrail.clear();
    ASSERT_TRUE(run(page, 2));
    // 500 / 5 = 100 per step from 500: ready 600, preheat 700, ramp 800;
    // the read fails: 1000 at the clean-up, back to 500.
    EXPECT_EQ(page->positionTrail, (std::vector<int>{500, 600, 700, 800, 1000, 500}));
    EXPECT_EQ(page->progressText, dyecal::kFailedPass);
    EXPECT_EQ(page->control<QProgressBar>(21011)->value(), 500);
    EXPECT_FALSE(page->control(21012)->isEnabled());
    EXPECT_TRUE(page->control(21013)->isEnabled());
    EXPECT_EQ(w->wizardButtons(), WizardSheet::kBack);
    EXPECT_FALSE(page->acquired);
    // The first pass's reads stay.
    CzvkFile c;
    ASSERT_TRUE(c.open(inst->calData().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist));
    EXPECT_GT(c.entrySize("empty0:60:PR"), 0);
    EXPECT_LT(c.entrySize("empty180:60:PR"), 0);
    c.close();
}

// Cancel while a pass runs: asked, the pass ends as cancelled by the user
// and the sheet stays open.
TEST_F(DyeCalAcquisitionRunTest, CancelWhileAcquiring) {
    inst->options.setString("caltemps", "60");
    script("hang:incubate\n");
    CDyeCalDAQ* page = open();
    page->OnCaliStart1();
    ASSERT_TRUE(kvui::testing::waitFor([page] { return page->progressText == "Preheating."; }, 60000));
    fake.ui->answerMessage(kvui::IDYES, dyecal::kAbortPass);
    w->PressCancel();
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(kvui::testing::waitFor([page] { return !page->workerRunning(); }, 120000));
    page->WaitForWorker(10000);
    EXPECT_EQ(page->progressText, dyecal::kUserCancelled);
    EXPECT_EQ(messages(), std::vector<std::string>{dyecal::kAbortPass});
    EXPECT_TRUE(w->isVisible());
}
