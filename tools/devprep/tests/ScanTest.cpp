// The firmware-scan page and its hand-over to cyclerflash: a fake program
// starter, stub programs started for real, and the real cyclerflash against
// simulated cycler boards.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QTimer>

#include "sim/cycler/SimFlashBoards.h"
#include "tools/devprep/tests/WizardRig.h"
#include "ui/ScriptedSeams.h"

namespace kvdp::test {
namespace {

// Program starts recorded; a started program ends once `ticks` has reached
// `endAt` (the test's timer counts them, so it ends only while the page
// serves its events), and what the page looked like at each wait is kept.
class WaitingStarter : public kvui::ProgramStarter {
public:
    std::vector<kvui::ProgramStart> starts;
    std::function<void()> onWait;  // runs on every wait
    std::function<bool()> hasEnded;
    int64_t start(const kvui::ProgramStart& request, std::string*) override {
        starts.push_back(request);
        return 77;
    }
    kvui::ProgramResult wait(int64_t handle, int) override {
        kvui::ProgramResult r;
        if (handle != 77) return r;
        if (onWait) onWait();
        r.ended = hasEnded && hasEnded();
        r.exitCode = r.ended ? 3 : -1;  // the exit code means nothing to the wizard
        return r;
    }
    bool kill(int64_t, bool) override { return false; }
};

class Scan : public WizardRig {
protected:
    void SetUp() override {
        WizardRig::SetUp();
        install();
        newWizard();
    }
    std::string flashPath() { return folder() + "/utils/cyclerflash"; }
    void putProgram(const std::string& bytes, mode_t mode) {
        put(flashPath(), bytes);
        ASSERT_EQ(::chmod(flashPath().c_str(), mode), 0);
    }
    bool continueShown() { return button("cmdContinue") && button("cmdContinue")->isVisible(); }
    // The state of the page at the scan's end, as the scan leaves it.
    void expectCompleted() {
        ASSERT_EQ(wizard->current(), Page::TessScan);
        EXPECT_TRUE(wizard->page()->isVisible());
        EXPECT_TRUE(continueShown());
        EXPECT_EQ(text("lblLine1"), "KV Cyclarix Acolyt Scanner has completed.");
        EXPECT_EQ(text("lblLine2"), "");
        EXPECT_EQ(text("lblLine3"), "");
    }
};

TEST_F(Scan, StartsAfterTheDelayWaitsForTheEndThenGoesOn) {
    putProgram("", 0755);
    auto starter = std::make_shared<WaitingStarter>();
    kvui::setPrograms(starter);
    int ticks = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
    counter.start(0);
    int startedAt = -1;
    bool hiddenWhileRunning = true, continueHidden = true;
    starter->onWait = [&] {
        if (startedAt < 0) startedAt = ticks;
        hiddenWhileRunning = hiddenWhileRunning && !wizard->page()->isVisible();
        continueHidden = continueHidden && !button("cmdContinue")->isVisible();
    };
    starter->hasEnded = [&] { return startedAt >= 0 && ticks >= startedAt + 5; };

    wizard->open(Page::TessScan);
    EXPECT_TRUE(wizard->page()->isVisible());
    EXPECT_FALSE(button("cmdContinue")->isVisible());
    EXPECT_EQ(text("lblLine3"), "This may take several minutes...");
    advance(21990, [] { return true; });
    serve();
    EXPECT_TRUE(starter->starts.empty());
    EXPECT_TRUE(wizard->page()->isVisible());

    ASSERT_TRUE(advance(10, [&] { return continueShown(); }));
    ASSERT_EQ(starter->starts.size(), 1u);
    EXPECT_EQ(starter->starts[0].program, flashPath());
    EXPECT_EQ(starter->starts[0].argv, std::vector<std::string>{flashPath()});  // no arguments
    EXPECT_FALSE(starter->starts[0].detached);
    EXPECT_TRUE(hiddenWhileRunning);
    EXPECT_TRUE(continueHidden);
    EXPECT_GE(ticks, startedAt + 5);  // events ran during the wait
    expectCompleted();

    // tmrRealtime: 5 s, then the detector page.
    advance(4990, [] { return true; });
    serve();
    EXPECT_EQ(wizard->current(), Page::TessScan);
    ASSERT_TRUE(advance(10, [&] { return wizard->current() != Page::TessScan; }));
    EXPECT_EQ(current(), "frmRealTimeDet");
    EXPECT_EQ(starter->starts.size(), 1u);  // Timer1 fired once
}

TEST_F(Scan, ContinueBeforeTheTimerStopsIt) {
    wizard->open(Page::TessScan);
    ASSERT_TRUE(advance(22000, [&] { return continueShown(); }));
    button("cmdContinue")->click();
    ASSERT_EQ(current(), "frmRealTimeDet");
    WizardPage* detector = wizard->page();
    advance(6000, [] { return true; });
    serve();
    EXPECT_EQ(wizard->page(), detector);  // the stopped timer opened no second page
    EXPECT_EQ(visiblePages(), 1);
}

// A stub cyclerflash: notes its start, waits for the test's release and
// notes its end (it gives up after half a minute).
std::string stubScript(const std::string& dir) {
    return "#!/bin/sh\n"
           "echo started > '" + dir + "/started'\n"
           "i=0\n"
           "while [ ! -e '" + dir + "/release' ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n"
           "echo ended > '" + dir + "/ended'\n";
}

TEST_F(Scan, StubProgramStartsAfterTheHideAndContinueAppearsAfterItsEnd) {
    putProgram(stubScript(dir()), 0755);
    kvui::setPrograms(kvui::systemPrograms());
    bool seen = false, hidden = false, continueHidden = false, endedBeforeRelease = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen || !std::filesystem::exists(file("started"))) return;
        seen = true;
        hidden = !wizard->page()->isVisible();
        continueHidden = !button("cmdContinue")->isVisible();
        endedBeforeRelease = std::filesystem::exists(file("ended"));
        kvtest::writeFile(file("release"), "");
    });
    watch.start(5);
    wizard->open(Page::TessScan);
    advance(21990, [] { return true; });
    serve(200);
    EXPECT_FALSE(std::filesystem::exists(file("started")));

    ASSERT_TRUE(advance(10, [&] { return continueShown(); }));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(continueHidden);
    EXPECT_FALSE(endedBeforeRelease);
    EXPECT_TRUE(std::filesystem::exists(file("ended")));  // Continue came after the program's end
    expectCompleted();
    ASSERT_TRUE(advance(5000, [&] { return wizard->current() != Page::TessScan; }));
    EXPECT_EQ(current(), "frmRealTimeDet");
}

TEST_F(Scan, ProgramsNotStartedEndTheWaitAtOnce) {
    auto starter = std::make_shared<WaitingStarter>();
    kvui::setPrograms(starter);
    struct Row {
        const char* name;
        std::function<void()> prepare;
    };
    const Row rows[] = {
        {"missing", [] {}},
        {"group-writable", [&] { putProgram("#!/bin/sh\n", 0775); }},
        {"writable by others", [&] { putProgram("#!/bin/sh\n", 0757); }},
        {"a folder", [&] { std::filesystem::create_directories(flashPath()); }},
        {"owned by another user",
         [&] {
             putProgram("#!/bin/sh\n", 0755);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(flashPath().c_str(), 1, 1), 0);
             }
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) == "owned by another user" && ::geteuid() != 0) continue;
        std::filesystem::remove_all(folder() + "/utils");
        r.prepare();
        wizard->open(Page::TessScan);
        ASSERT_TRUE(advance(22000, [&] { return continueShown(); }));
        expectCompleted();
        EXPECT_TRUE(starter->starts.empty());
    }
    // A start the system refuses ends the wait at once too.
    std::filesystem::remove_all(folder() + "/utils");
    putProgram("#!/bin/sh\n", 0755);
    fake.ui->failStart();
    kvui::setPrograms(fake.ui);
    wizard->open(Page::TessScan);
    ASSERT_TRUE(advance(22000, [&] { return continueShown(); }));
    expectCompleted();
    ASSERT_EQ(fake.ui->starts().size(), 1u);
}

TEST_F(Scan, RealCyclerflashWithBoardsThatNeedNoUpdateClosesByItself) {
    // cyclerflash with linkcore beside it (the test's folder as its
    // application folder), offscreen, every question answered by default;
    // two simulated cycler boards that carry the current firmware.
    setenv("KV_APP_DIR", dir().c_str(), 1);
    ASSERT_EQ(::symlink(KV_LINKCORE_PATH, file("liblinkcore.so").c_str()), 0);
    kvtest::writeFile(file("answers.txt"), "");
    setenv("KV_UI_SCRIPT", file("answers.txt").c_str(), 1);
    std::filesystem::create_directories(folder() + "/utils");
    ASSERT_EQ(::symlink(KV_CYCLERFLASH_PATH, flashPath().c_str()), 0);
    kvsim::SimFlashBoards boards;
    for (int i = 0; i < 2; ++i) {
        kvsim::SimFlashBoardOptions o;
        o.identification = std::string("KV Research,HXC-BVN-510,K123") + char('0' + i) + "," + kvsim::kSimFlashNewVersion;
        ASSERT_TRUE(boards.add(file("tessel" + std::to_string(i)), o));
    }
    kvui::setPrograms(kvui::systemPrograms());

    wizard->open(Page::TessScan);
    fake.clock->advance(22000);
    const bool done = kvui::testing::waitFor([&] { return continueShown(); }, 120000);
    unsetenv("KV_UI_SCRIPT");
    unsetenv("KV_APP_DIR");
    ASSERT_TRUE(done);
    expectCompleted();
    // cyclerflash asked each board who it is, and updated none.
    for (int i = 0; i < 2; ++i) {
        const auto lines = boards.transcript(i);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "*IDN?"), lines.end()) << i;
        EXPECT_TRUE(boards.board(i).pages().empty()) << i;
    }
    ASSERT_TRUE(advance(5000, [&] { return wizard->current() != Page::TessScan; }));
    EXPECT_EQ(current(), "frmRealTimeDet");
}

}  // namespace
}  // namespace kvdp::test
