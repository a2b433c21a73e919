// Run recovery against the stand-in server: a run directory the stand-in
// left (running or ended, in run or manual mode, its "PPID" naming this LM,
// a gone one or another live one) is offered for watching, reattached
// ("attachedpids" and "PPID" name this LM), made into its data file, or
// kept as the newest backup; and the Reattach rule on each.
#include "gui/run/RunRecovery.h"
#include "gui/run/tests/RecoveryRunKit.h"

#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepTemp.h"
#include "core/DyeCalibration.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/run/FrmStatus.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

bool present(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

const char* const kOffer = "There appears to be a run with no copy of Lumetra Monitor watching it.\nWould you like "
                           "to monitor this run?";
const char* const kCorrupted = "The RIP directory appears to have been corrupted.\nPlease save a copy before clicking "
                               "OK if you want to keep it.";

class RunRecoveryRunTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        ASSERT_TRUE(kvsim::installBenchFake(KV_BIN_DIR, dir(), &why)) << why;
        registerStatusView();
        theSlotTable().reset();
        recoverytest::useAppFolder(file("app"));
        unit = file("unit");
        rip = unit + "/RIP";
        std::filesystem::create_directories(unit);
        std::filesystem::create_directories(file("out"));
        // The slot's run as the stand-in's default synthetic run: 8 x 12
        // wells, two colours.
        recoverytest::loadSlotRun(rip);
        kvtest::writeFile(file("run.mast"), "master");
        // A process id that names no process any more, and another LM.
        const pid_t gone = kvplat::spawnProcess("/bin/true", {"true"}, kvplat::SpawnOptions{});
        ASSERT_GT(gone, 0);
        kvplat::waitProcess(gone, 10000, nullptr);
        gonePid = gone;
        otherLm = kvplat::spawnProcess("/bin/sleep", {"sleep", "120"}, kvplat::SpawnOptions{});
        ASSERT_GT(otherLm, 0);
    }
    void TearDown() override {
        stopServer();
        if (otherLm > 0) {
            ::kill(otherLm, SIGKILL);
            kvplat::waitProcess(otherLm, 10000, nullptr);
        }
        SwitchView(ViewNone);
        DestroyView(curSlot());
        setViewFactory(ViewStatus, {});
        curSlot().rip.path() = "./RIP";
        theSlotTable().reset();
        appPaths() = AppPaths{};
        OffscreenTest::TearDown();
    }
    void stopServer() {
        if (server > 0) {
            ::kill(server, SIGKILL);
            kvplat::waitProcess(server, 10000, nullptr);
        }
        server = -1;
    }
    void startServer(const std::string& script, const std::string& what, int parent) {
        ASSERT_TRUE(kvsim::writeBenchFakeScript(dir(), script));
        setenv("KV_BENCHFAKE_SCRIPT", file("benchfake.script").c_str(), 1);
        const std::string program = file("benchrun");
        server = kvplat::spawnProcess(program, {program, what, rip, dir(), "unit", std::to_string(parent)});
        unsetenv("KV_BENCHFAKE_SCRIPT");
        ASSERT_GT(server, 0);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
    size_t fileDialogs() {
        size_t n = 0;
        for (const auto& q : fake.ui->questions())
            if (q.kind != kvui::QuestionKind::Message) ++n;
        return n;
    }

    std::string unit, rip;
    pid_t server = -1, otherLm = -1;
    int gonePid = 0;
};

TEST_F(RunRecoveryRunTest, EdgeCasesAgainstTheStandIn) {
    enum class Parent { Self, Gone, OtherLm };
    enum class Server { Running, Ended };
    enum class Dir { Kept, Backup };
    struct Case {
        const char* what;
        std::string script;
        bool manual;
        Parent parent;
        Server server;
        bool finalPath;     // "FinalPath" and "<base>.tad" written as the run start does
        int answer;         // to the offer (0: none expected)
        bool reattach;      // the Reattach rule before the recovery
        bool offered;
        bool attached;
        bool made;
        bool corrupted;     // the corrupted-directory message
        Dir after;
    };
    const std::string running = "run.cycles:1000\r\nrun.statusms:50\r\n";
    const std::string ended = "run.cycles:2\r\nrun.statusms:20\r\n";
    const Case cases[] = {
        {"another LM's run", running, false, Parent::OtherLm, Server::Running, false, 0, false, false, false, false,
         false, Dir::Kept},
        {"a manual-mode server", "", true, Parent::Gone, Server::Running, false, 0, false, false, false, false, false,
         Dir::Kept},
        {"not begun, its LM gone: offered, No", "run.begun:none\r\n", false, Parent::Gone, Server::Running, false,
         kvui::IDNO, false, true, false, false, false, Dir::Kept},
        {"its LM gone: offered, No", running, false, Parent::Gone, Server::Running, false, kvui::IDNO, true, true,
         false, false, false, Dir::Kept},
        {"its LM gone: offered, Yes", running, false, Parent::Gone, Server::Running, false, kvui::IDYES, true, true,
         true, false, false, Dir::Kept},
        {"this LM's own run", running, false, Parent::Self, Server::Running, false, kvui::IDNO, true, true, false,
         false, false, Dir::Kept},
        {"ended with a readable FinalPath: no file dialog", ended, false, Parent::Gone, Server::Ended, true, 0, false,
         false, false, true, false, Dir::Backup},
        {"ended without FinalPath, the file dialog cancelled: kept as the newest backup", ended, false, Parent::Gone,
         Server::Ended, false, 0, false, false, false, false, true, Dir::Backup},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopServer();
        SwitchView(ViewNone);
        DestroyView(curSlot());
        std::filesystem::remove_all(unit);
        std::filesystem::create_directories(rip);
        const int parent = c.parent == Parent::Self ? int(getpid()) : c.parent == Parent::Gone ? gonePid : otherLm;
        startServer(c.script, c.manual ? "<manual>" : file("run.mast"), parent);
        RIP marks(rip);
        if (c.server == Server::Ended) {
            ASSERT_TRUE(kvplat::waitProcess(server, 20000, nullptr));
            server = -1;
            ASSERT_TRUE(marks.isSet("ended"));
        } else {
            ASSERT_TRUE(marks.waitForMark(c.manual ? "ready" : "rip.mast", 20, 20, true));
            if (c.script.find("begun:none") == std::string::npos && !c.manual) {
                ASSERT_TRUE(marks.waitForMark("begun", 20, 20, true));
            }
        }
        const std::string target = file("out/run" + std::to_string(++n) + ".tad");
        if (c.finalPath) {
            WriteFinalPath(rip, target);
            ASSERT_TRUE(FTsaveFile(DocData, rip + "/", "run" + std::to_string(n) + ".tad", nullptr, false, false));
        }
        if (c.answer) fake.ui->answerMessage(c.answer, "There appears to be a run*");
        EXPECT_EQ(CanReattachToRun(), c.reattach);

        const size_t askedBefore = messages().size(), dialogsBefore = fileDialogs();
        bool attached = false, made = false;
        std::string path;
        RecoverRunDirectory(&attached, &made, &path);
        const std::vector<std::string> all = messages();
        const std::vector<std::string> shown(all.begin() + long(askedBefore), all.end());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string(kOffer)), c.offered ? 1 : 0);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string(kCorrupted)), c.corrupted ? 1 : 0);
        EXPECT_EQ(attached, c.attached);
        EXPECT_EQ(made, c.made);
        if (c.finalPath) {
            EXPECT_EQ(fileDialogs(), dialogsBefore) << "no file dialog";
            EXPECT_EQ(path, target);
            EXPECT_TRUE(present(target));
        }
        if (c.after == Dir::Kept) {
            EXPECT_TRUE(present(rip + "/PID")) << "the running run is left alone";
        } else {
            EXPECT_FALSE(present(rip));
            EXPECT_TRUE(present(unit + "/buRIP01/read0")) << "the run's reads kept";
            EXPECT_TRUE(present(unit + "/buRIP01/read1"));
        }
        if (c.attached) {
            // This LM is listed and becomes the run's parent.
            EXPECT_EQ(kvtest::readFile(rip + "/attachedpids"), std::to_string(getpid()) + "\n");
            EXPECT_EQ(kvtest::readFile(rip + "/PPID"), std::to_string(getpid()) + "\n");
            ASSERT_NE(curSlot().statusView, nullptr);
            EXPECT_TRUE(curSlot().statusView->IsWatching());
            EXPECT_EQ(curSlot().state, SlotWatching);
            EXPECT_FALSE(CanReattachToRun()) << "the status view watches it";
            if (auto* view = dynamic_cast<CFrmStatus*>(curSlot().statusView)) view->StopWatchTimer();
        } else {
            EXPECT_FALSE(present(rip + "/attachedpids"));
        }
    }
}

// LM killed inside its end-of-run save ("FinalPath" written, the data file
// half made, the run directory on its way to the backups): the next LM finds
// the run directory and makes the whole data file from it, every read in it,
// without a question. The end-of-run save runs in the GUI helper (LM's own
// routine on a slot set up as at the run's end), killed at each step its
// save asks the fault hook about.
TEST_F(RunRecoveryRunTest, AKillInsideTheEndOfRunSaveLeavesEveryReadToTheNextLm) {
    const std::string target = file("out/run.tad");
    kvtest::writeFile(file("answers"), "");
    size_t reads = 0;
    // The run directory the stand-in leaves after its run, with what the run
    // start put into it: "FinalPath" and the run's own document.
    auto endedRun = [&] {
        stopServer();
        SwitchView(ViewNone);
        DestroyView(curSlot());
        std::filesystem::remove_all(unit);
        std::filesystem::remove_all(file("out"));
        std::filesystem::create_directories(rip);
        std::filesystem::create_directories(file("out"));
        // An earlier run's backup, which the rotation moves up.
        std::filesystem::create_directories(unit + "/buRIP01");
        kvtest::writeFile(unit + "/buRIP01/earlier", "kept");
        appPaths().dataFilePath.clear();
        recoverytest::loadSlotRun(rip);
        startServer("run.cycles:12\r\nrun.statusms:20\r\n", file("run.mast"), gonePid);
        ASSERT_TRUE(kvplat::waitProcess(server, 20000, nullptr));
        server = -1;
        WriteFinalPath(rip, target);
        ASSERT_TRUE(FTsaveFile(DocData, rip + "/", "run.tad", nullptr, false, false));
        reads = 0;
        while (present(rip + "/read" + std::to_string(reads))) ++reads;
        ASSERT_GT(reads, 1u);
    };
    // The end-of-run save in the helper, killed at step `killAt` (0: none):
    // its exit code, or minus the signal that ended it.
    auto endOfRun = [&](int killAt) {
        const std::string helper = KV_GUI_HELPER_PATH;
        const pid_t pid = kvplat::spawnProcess(helper, {helper, "endofrun", file("app"), rip, file("answers"),
                                                        std::to_string(killAt), file("steps")});
        int status = 0;
        if (pid <= 0 || !kvplat::waitProcess(pid, 120000, &status)) return 1000;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    };
    auto readsIn = [](const std::string& path) {
        CRun run;
        const int32_t rc = run.loadFile(path.c_str());
        return rc == 0 ? run.getRunData().getPlateReadCount() : -1000 - rc;
    };
    auto tempsIn = [](const std::string& folder) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().find(".save-") != std::string::npos;
        return n;
    };

    // Not killed: the data file holds every read, and the steps are known.
    endedRun();
    ASSERT_EQ(endOfRun(0), 0);
    EXPECT_EQ(readsIn(target), int(reads));
    std::vector<std::pair<int, int>> steps;  // step, count
    {
        std::istringstream in(kvtest::readFile(file("steps")));
        int step = 0, count = 0;
        while (in >> step >> count) steps.emplace_back(step, count);
    }
    const auto write = int(kvplat::SaveStep::Write);
    const auto writes = std::count_if(steps.begin(), steps.end(), [&](auto& s) { return s.first == write; });
    ASSERT_GT(writes, 2);
    // The kills: at every step that is not a write (the data file's creation,
    // flush, sync, rename, folder sync; the rotation's lock and its moves),
    // and at the first, the last and eight more of the writes.
    std::vector<int> killAt;
    int nthWrite = 0;
    const int stride = std::max(1, int(writes) / 9);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].first != write || nthWrite == 0 || nthWrite + 1 == writes || nthWrite % stride == 0)
            killAt.push_back(int(i) + 1);
        nthWrite += steps[i].first == write;
    }
    for (int at : killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(at) + " (step kind " +
                     std::to_string(steps[size_t(at) - 1].first) + ", count " +
                     std::to_string(steps[size_t(at) - 1].second) + ")");
        endedRun();
        ASSERT_EQ(endOfRun(at), -SIGKILL);
        ASSERT_TRUE(present(rip)) << "the run directory is where the killed LM left it";

        // The next LM: its recovery after the instrument's start.
        SwitchView(ViewNone);
        DestroyView(curSlot());
        appPaths().dataFilePath.clear();
        recoverytest::loadSlotRun(rip);
        const size_t asked = messages().size(), dialogs = fileDialogs();
        bool attached = false, made = false;
        std::string path;
        RecoverRunDirectory(&attached, &made, &path);
        EXPECT_FALSE(attached);
        EXPECT_TRUE(made);
        EXPECT_EQ(path, target);
        EXPECT_EQ(messages().size(), asked);
        EXPECT_EQ(fileDialogs(), dialogs);
        EXPECT_EQ(readsIn(target), int(reads)) << "every read in the data file";
        EXPECT_EQ(tempsIn(file("out")), 0) << "nothing of the killed save beside the data file";
        EXPECT_FALSE(present(rip));
        EXPECT_TRUE(present(unit + "/buRIP01/read" + std::to_string(reads - 1)));
        // The earlier backup moved up, once or (when the killed rotation had
        // moved it already) twice.
        EXPECT_NE(present(unit + "/buRIP02/earlier"), present(unit + "/buRIP03/earlier"));
        EXPECT_FALSE(present(unit + "/buRIP00")) << "the rotation's lock released";
    }
}

}  // namespace
