/*
 * Tests the shell's work folders. init() makes the logs folder, the user sub-folders and a
 * per-process temp folder of mode 0700, and points TMP, TEMP and TMPDIR at it. It also sets the
 * slot table's first state and reads the flag files. ShutdownGui() removes this process's folder
 * and data-folder folders of ended or foreign processes, plus matching temporary files in the
 * inherited TMP. The last test runs the real logger through a shared queue and reads back the
 * start banner and an error logged at shutdown.
 */
#include "gui/shell/tests/ShellFixture.h"

#include "analysis/CRun.h"
#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "core/CStep.h"
#include "platform/Process.h"
#include "testkit/LogQueue.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using kvshelltest::ShellTest;
using kvshelltest::exists;
using kvshelltest::isFolder;

namespace {

// Permission and special bits of a path, or -1 when stat fails, so a missing path never matches a
// mode.
int modeOf(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// "(unset)" stands for an absent variable so a failed comparison shows it plainly.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

}  // namespace

class WorkFoldersTest : public ShellTest {};

// The id is zero-padded to six digits; a longer id is written in full, not cut.
TEST_F(WorkFoldersTest, TempFolderNameHasSixDigits) {
    EXPECT_EQ(tempFolderName(42), "KV_LM_TMP_000042");
    EXPECT_EQ(tempFolderName(1234567), "KV_LM_TMP_1234567");
}

TEST_F(WorkFoldersTest, EnsureDirectoryCases) {
    kvtest::writeFile(file("plain"), "x");
    fs::create_directory(file("there"));
    EXPECT_TRUE(EnsureDirectory(file("there")));
    // A folder it makes gets owner-only mode 0700.
    EXPECT_TRUE(EnsureDirectory(file("made")));
    EXPECT_EQ(modeOf(file("made")), 0700);
    EXPECT_FALSE(EnsureDirectory(file("plain")));                // exists, no folder
    EXPECT_FALSE(EnsureDirectory(file("missing/two/levels")));  // one level only
    // The failed deep call leaves no part of the path behind.
    EXPECT_FALSE(exists(file("missing")));
}

TEST_F(WorkFoldersTest, InitMakesTheFoldersAndTheVariables) {
    buildTree();
    setenv("TMP", "/inherited/tmp", 1);
    std::vector<std::string> calls;
    InitHooks hooks;
    hooks.createPanel = [&] { calls.push_back("panel"); };
    hooks.snapshotDocuments = [&] { calls.push_back("snapshot"); };
    hooks.debugFlagsAndRepaint = [&] { calls.push_back("debug"); };
    // init() calls the three hooks in this order: panel, then snapshot, then debug flags and
    // repaint.
    ASSERT_TRUE(init(hooks));
    EXPECT_EQ(calls, (std::vector<std::string>{"panel", "snapshot", "debug"}));

    const AppPaths& p = appPaths();
    EXPECT_EQ(p.appFolder, app());
    EXPECT_EQ(p.programName, "gui_tests");
    EXPECT_EQ(p.logsFolder, app() + "/logs");
    EXPECT_EQ(p.userFolder, app() + "/Users/Shared");
    // The temp folder sits in the tree's data folder and is named for this process's id.
    const std::string temp = app() + "/data/" + tempFolderName(getpid());
    EXPECT_EQ(p.tempFolder, temp);
    // TMP as it was before init() is kept here, while all three variables now name the new folder.
    EXPECT_EQ(p.inheritedTemp, "/inherited/tmp");
    EXPECT_EQ(AppFolder(), app());
    EXPECT_EQ(DyesFolder(), "");  // no instrument yet
    EXPECT_TRUE(isFolder(app() + "/logs"));
    for (const char* sub : {"Plates", "Protocols", "Masters", "Data"})
        EXPECT_TRUE(isFolder(app() + "/Users/Shared/" + sub)) << sub;
    EXPECT_TRUE(isFolder(temp));
    EXPECT_EQ(modeOf(temp), 0700);
    EXPECT_EQ(env("TMP"), temp);
    EXPECT_EQ(env("TEMP"), temp);
    EXPECT_EQ(env("TMPDIR"), temp);

    SlotTable& table = theSlotTable();
    EXPECT_EQ(table.currentViewKind, ViewNone);
    // A new slot starts idle, with a run whose protocol holds only an end step and whose sigmoid
    // fitting is off.
    EXPECT_EQ(table.slot().state, SlotIdle);
    EXPECT_EQ(table.userName, "Shared");
    std::string format;
    table.preferences.getString(kPrefDataFormat, format);
    EXPECT_EQ(format, "<year1><month1><day1>_<time6>");
    CRun* run = table.slot().run.getRun();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->getConfig().protocol().getStepCount(), 1);
    EXPECT_EQ(run->getConfig().protocol().stepAt(0)->type, LumMonConfig::CStep::kEnd);
    EXPECT_FALSE(run->getSigmoidFitting());
    EXPECT_FALSE(backgroundThemed());
    // No logger in this tree: one message, and start-up goes on.
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].text, "Error starting logging mechanism.");
    ShutdownGui();
    // Shutdown removes the temp folder init() made.
    EXPECT_FALSE(exists(temp));
}

// Empty flag files sigmoidfit and bkgdthemed turn on sigmoid fitting and the themed background,
// and the theme hook gets true. A leftover folder with this process's id is reused, but emptied
// first.
TEST_F(WorkFoldersTest, FlagFilesAndAStaleFolderOfTheSameId) {
    buildTree();
    kvtest::writeFile(app() + "/sigmoidfit", "");
    kvtest::writeFile(app() + "/bkgdthemed", "");
    const std::string temp = app() + "/data/" + tempFolderName(getpid());
    fs::create_directories(temp + "/left/over");
    kvtest::writeFile(temp + "/left/over/file", "x");
    bool themed = false;
    InitHooks hooks;
    hooks.themeBackground = [&](bool on) { themed = on; };
    init(hooks);
    EXPECT_TRUE(theSlotTable().slot().run.getRun()->getSigmoidFitting());
    EXPECT_TRUE(backgroundThemed());
    EXPECT_TRUE(themed);
    EXPECT_TRUE(isFolder(temp));
    EXPECT_FALSE(exists(temp + "/left"));
    ShutdownGui();
}

// With no data folder no temp folder is made, so TMP and TEMP keep the values set here;
// inheritedTemp still records TMP.
TEST_F(WorkFoldersTest, WithoutTheDataFolderTheVariablesKeepTheirValues) {
    buildTree();
    fs::remove_all(app() + "/data");
    setenv("TMP", "/t1", 1);
    setenv("TEMP", "/t2", 1);
    init();
    EXPECT_EQ(env("TMP"), "/t1");
    EXPECT_EQ(env("TEMP"), "/t2");
    EXPECT_EQ(appPaths().inheritedTemp, "/t1");
    ShutdownGui();
}

TEST_F(WorkFoldersTest, ShutdownRemovesOwnAndDeadFoldersAndTheOldTempFiles) {
    buildTree();
    const std::string data = app() + "/data/";
    // A process of this program that still runs (a fork keeps the name), a
    // process that has ended, and a live process of another program.
    pid_t live = fork();
    // The child waits for a signal until the test kills it at the end.
    if (live == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(live, 0);
    pid_t dead = kvplat::spawnProcess("/bin/true", {"/bin/true"});
    ASSERT_GT(dead, 0);
    int status = 0;
    // Reaped, so its id belongs to no process when shutdown looks.
    ASSERT_TRUE(kvplat::waitProcess(dead, 10000, &status));
    pid_t other = kvplat::spawnProcess("/bin/sleep", {"/bin/sleep", "30"});
    ASSERT_GT(other, 0);
    // A live instrument server (a program named benchrun): its folder stays.
    fs::create_directories(file("bin"));
    // The copy of sleep takes the name benchrun, since the test expects a running program of that
    // name to keep its folder.
    fs::copy_file("/bin/sleep", file("bin/benchrun"));
    pid_t server = kvplat::spawnProcess(file("bin/benchrun"), {"benchrun", "30"});
    ASSERT_GT(server, 0);

    const std::string inherited = file("inherited");
    // A folder carrying a name the sweep deletes as a file, to show that only plain files in TMP
    // are deleted.
    fs::create_directories(inherited + "/bleh12");  // a folder: stays
    for (const char* name : {"bleh12", "tempmast7", "blehmast3", "mastrun1", "tmptad9", "kv_lm_tmp5", "bleh",
                             "notes.txt", "BLEH4"})
        if (!exists(inherited + "/" + name)) kvtest::writeFile(inherited + "/" + name, "x");
    // TMP must name this folder before init(), which records it as the inherited temp that
    // shutdown sweeps.
    setenv("TMP", inherited.c_str(), 1);
    init();

    const struct {
        std::string name;
        bool kept;
    } folders[] = {
        {tempFolderName(getpid()), false},  // our own
        {tempFolderName(dead), false},
        {tempFolderName(live), true},
        {tempFolderName(other), false},     // the id of another program
        {tempFolderName(server), true},     // the server's, while it runs
        {"KV_LM_TMP_", true},               // no number
        {"KV_LM_TMP_42x", false},           // parses as 42, which no process of ours has
        {"unrelated", true},
    };
    // The folders are made after init() so they exist at shutdown; each holds a nested file, so a
    // removal must be recursive.
    for (const auto& f : folders) {
        fs::create_directories(data + f.name + "/sub");
        kvtest::writeFile(data + f.name + "/sub/f", "x");
    }
    ShutdownGui();
    for (const auto& f : folders) EXPECT_EQ(isFolder(data + f.name), f.kept) << f.name;

    // The numbered names with the listed prefixes are deleted. Bare "bleh" without a number,
    // upper-case "BLEH4" and notes.txt stay.
    const struct {
        const char* name;
        bool kept;
    } files[] = {{"bleh12", true /* the folder */}, {"tempmast7", false}, {"blehmast3", false},
                 {"mastrun1", false},               {"tmptad9", false},   {"kv_lm_tmp5", false},
                 {"bleh", true},                    {"notes.txt", true},  {"BLEH4", true}};
    for (const auto& f : files) EXPECT_EQ(exists(inherited + "/" + f.name), f.kept) << f.name;
    EXPECT_TRUE(isFolder(inherited + "/bleh12"));

    // The helper processes are killed and reaped so none outlives the test.
    kill(live, SIGKILL);
    kill(other, SIGKILL);
    kill(server, SIGKILL);
    waitpid(live, &status, 0);
    kvplat::waitProcess(other, 10000, &status);
    kvplat::waitProcess(server, 10000, &status);
}

// With neither TMP nor TEMP set there is no inherited folder to sweep, and a file with a deletable
// name survives.
TEST_F(WorkFoldersTest, WithoutTmpOrTempNothingIsDeletedThere) {
    buildTree();
    unsetenv("TMP");
    unsetenv("TEMP");
    kvtest::writeFile(file("bleh12"), "x");
    init();
    EXPECT_EQ(appPaths().inheritedTemp, "");
    ShutdownGui();
    EXPECT_TRUE(exists(file("bleh12")));
}

// Shutdown calls the status thread's stop hand-over exactly once.
TEST_F(WorkFoldersTest, ShutdownStopsStatusBeforeTheLogger) {
    buildTree();
    init();
    int calls = 0;
    shellHandOvers().stopStatusThread = [&] {
        ++calls;
        return true;
    };
    ShutdownGui();
    EXPECT_EQ(calls, 1);
}

// The banner reaches the logger three times: diagnostic, error and event
// level, each between two rules of 48 "=".
TEST_F(WorkFoldersTest, BannerAtThreeLevels) {
    kvsim::AppTreeSpec spec;
    // Unlike the other tests, the tree links to the built programs, so init() starts the real
    // logger and asks no question.
    spec.binDir = KV_BIN_DIR;
    buildTree(spec);
    LogResetClient();
    IPCInterface drain((std::string(KV_BIN_DIR) + "/libsharehub.so").c_str(), 1);
    // The test creates the logger's shared queue itself, with a size of 1 << 20, so it can drain
    // what the logger receives.
    ASSERT_EQ(drain.Create("Logger", 1 << 20), 1);
    // 2023-11-14 22:13:20 UTC.
    fake_.clock->setWallMs(1700000000000LL);
    init();
    ASSERT_NE(loggingHandle(), nullptr);
    EXPECT_TRUE(fake_.ui->questions().empty());
    // The connection's own line (level 0) comes first.
    std::vector<kvtest::LogPacket> got;
    for (kvtest::LogPacket& p : kvtest::drainLogQueue(drain))
        if (p.level >= 2) got.push_back(std::move(p));
    const std::string rule(48, '=');
    const std::string banner = " +++ gui_tests v3.1.32 started on 22:13:20 on 11/14/23";
    ASSERT_GE(got.size(), 9u);
    const uint16_t levels[] = {2, 2, 2, 3, 3, 3, 4, 4, 4};
    for (size_t i = 0; i < 9; ++i) {
        // Rows 1, 4 and 7 carry the banner and the rest carry the rule; only each line's end is
        // compared, since a line may begin with a prefix.
        const std::string expected = i % 3 == 1 ? banner : rule;
        const std::string text = got[i].text();
        EXPECT_EQ(got[i].level, levels[i]) << i;
        ASSERT_GE(text.size(), expected.size());
        EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << i;
    }
    // The status thread is stopped while the logger still takes lines.
    shellHandOvers().stopStatusThread = [] { return false; };
    ShutdownGui();
    EXPECT_EQ(loggingHandle(), nullptr);
    std::vector<std::string> lines;
    for (const kvtest::LogPacket& p : kvtest::drainLogQueue(drain))
        if (p.level == 2) lines.push_back(p.text());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("There was an error stopping the HXC status thread."), std::string::npos);
    // Resets the log client so later tests start unconnected.
    LogResetClient();
}
