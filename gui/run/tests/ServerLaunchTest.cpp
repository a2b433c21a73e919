// The server's start: which program, with which arguments and environment,
// as the program-start seam records them; SpawnExe's waits; and the rule of
// the run directory kept as its run's only copy.
#include "gui/run/ServerLaunch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/OptionMap.h"
#include "core/RIP.h"
#include "gui/run/StatusMonitor.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

namespace {

class ServerLaunchTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        use_ = std::make_unique<kvui::ScopedSeams>(fake_.set());
    }
    void TearDown() override {
        use_.reset();
        kvtest::TempDirTest::TearDown();
    }
    // An executable file (the server's stand-in; never run here).
    void program(const std::string& path) {
        std::string folder = path.substr(0, path.rfind('/'));
        for (size_t p = 1; (p = folder.find('/', p)) != std::string::npos; ++p) ::mkdir(folder.substr(0, p).c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        kvtest::writeFile(path, "#!/bin/false\n");
        ::chmod(path.c_str(), 0700);
    }

    kvui::FakeSeams fake_;
    std::unique_ptr<kvui::ScopedSeams> use_;
};

TEST_F(ServerLaunchTest, ServerStartsTable) {
    const std::string pid = std::to_string(getpid());
    const std::string driveC = kvplat::driveFolder('C');
    program(driveC + "/App/instrument/F1/benchrun");
    program(dir() + "/my app/instrument/vireo4/benchrun");
    struct Row {
        const char* name;
        std::string optionFile;
        std::string unit;
        std::string ripDir;
        std::string what;
        std::string serverName;  // "" keeps the link's default
        bool started;
        std::string program;     // the file started
        std::string familyDir;   // KV_APP_DIR given to it
    };
    const Row rows[] = {
        {"Windows option path: the server in the family folder, whatever the unit's folder",
         "C:\\App/instrument/F1/opts", "K0042", dir() + "/rip", "<manual>", "", true,
         driveC + "/App/instrument/F1/benchrun", driveC + "/App/instrument/F1"},
        {"blanks in the unit, the run directory and the master file pass whole",
         dir() + "/my app/instrument/vireo4/opts", "unit with blanks", dir() + "/run dir", dir() + "/a b/run \"1\".mast",
         "", true, dir() + "/my app/instrument/vireo4/benchrun", dir() + "/my app/instrument/vireo4"},
        {"the link's program name benchrun.exe finds benchrun", "C:\\App\\instrument\\F1\\opts", "K1",
         dir() + "/rip", "<manual>", "benchrun.exe", true, driveC + "/App/instrument/F1/benchrun",
         driveC + "/App/instrument/F1"},
        {"no server in the family folder: nothing started", dir() + "/nowhere/opts", "K1", dir() + "/rip",
         "<manual>", "", false, "", ""},
        {"an option path without a folder: nothing started", "opts", "K1", dir() + "/rip", "<manual>", "", false,
         "", ""},
        {"an empty run directory (a data file is shown): nothing started", "C:\\App/instrument/F1/opts", "K1", "",
         "<manual>", "", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = fake_.ui->starts().size();
        RIP rip(row.ripDir);
        if (!row.serverName.empty()) rip.serverName() = row.serverName;
        ServerTarget target{&rip, row.optionFile, row.unit, dir() + "/app folder"};
        EXPECT_EQ(StartServer(target, row.what), row.started);
        const std::vector<kvui::ProgramStart> starts = fake_.ui->starts();
        ASSERT_EQ(starts.size(), before + (row.started ? 1 : 0));
        EXPECT_FALSE(rip.isLocked());
        EXPECT_NE(access(rip.lockPath().c_str(), F_OK), 0) << "the lock file is left";
        if (!row.started) continue;
        const kvui::ProgramStart& s = starts.back();
        EXPECT_EQ(s.program, row.program);
        const std::string bare = row.serverName.empty() ? "benchrun" : row.serverName;
        EXPECT_EQ(s.argv, (std::vector<std::string>{bare, row.what, row.ripDir, dir() + "/app folder", row.unit, pid}));
        EXPECT_EQ(s.environment, std::vector<std::string>{"KV_APP_DIR=" + row.familyDir});
        EXPECT_FALSE(s.detached) << "the server stays in LM's session";
    }
    // The environment is logged with the start.
    bool logged = false;
    for (const auto& q : fake_.ui->questions())
        if (q.details.find("KV_APP_DIR=" + driveC + "/App/instrument/F1") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

namespace {

// A host whose slot has no run directory (a data file is shown).
class NoDirectoryHost : public StatusHost {
public:
    bool windowsReady() override { return false; }
    StatusPanel* panel() override { return nullptr; }
    std::string ripPath() override { return std::string(); }
    std::string serverName() override { return "benchrun"; }
    std::string unitOptionFile() override { return options; }
    std::string unitName() override { return "K1"; }
    std::string appFolder() override { return folder; }
    bool loadUnitOptions(OptionMap&) override { return true; }
    std::string unitFolder() override { return folder + "/instrument/F1/K1"; }
    bool postToMasterView(int, uintptr_t, intptr_t) override { return true; }
    bool postToMainFrame(int, uintptr_t, intptr_t) override { return true; }
    void showNotifyBox(const std::string&, const std::string&) override {}
    void setNotifyText(const std::string&) override {}
    void closeNotifyBox() override {}
    void importInstrumentSettings(const std::string&) override {}
    void clearFirstStart() override {}
    std::string folder, options;
};

}  // namespace

// Status monitoring refuses a slot without a run directory: no thread, no
// server, and no mark anywhere ("status", "stop" and "cancel" would be
// files of the filesystem's root).
TEST_F(ServerLaunchTest, MonitoringWithoutARunDirectoryStartsNothing) {
    program(dir() + "/instrument/F1/benchrun");
    NoDirectoryHost host;
    host.folder = dir();
    host.options = dir() + "/instrument/F1/opts";
    StatusMonitor monitor(host);
    // Asserted: an attach on no directory would write its marks in "/".
    ASSERT_FALSE(monitor.initStatus(true));
    EXPECT_FALSE(monitor.threadRunning());
    RIP none{std::string()};
    EXPECT_FALSE(monitor.startInstrument(none));
    EXPECT_TRUE(monitor.endStatus(false));
    EXPECT_TRUE(fake_.ui->starts().empty());
    EXPECT_FALSE(none.isLocked());
}

// The kept-run rule, each answer worked out from its statement: a run
// directory holds a run's files when it holds "rip.mast" or a plate read
// ("read" and a decimal number); it is kept as the run's only copy when it
// holds them while no server lives in it and no manual-mode server has
// marked it ("manualmode").
TEST_F(ServerLaunchTest, TheKeptRunRule) {
    // The server stands for itself here: this program, under its own name.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string live = std::to_string(getpid());
    // The id of a process that has ended (and been waited for).
    const pid_t ended = kvplat::spawnProcess("/bin/true", {"true"}, kvplat::SpawnOptions{});
    ASSERT_GT(ended, 0);
    ASSERT_TRUE(kvplat::waitProcess(ended, 10000, nullptr));
    const std::string gone = std::to_string(ended);
    using Files = std::vector<std::pair<std::string, std::string>>;  // name, content
    struct Row {
        const char* name;
        bool directory;
        Files files;
        std::string serverName;  // "" for this program's
        bool runFiles, kept;
    };
    const Row rows[] = {
        {"no directory", false, {}, "", false, false},
        {"an empty directory", true, {}, "", false, false},
        {"rip.mast alone", true, {{"rip.mast", "protocol"}}, "", true, true},
        {"a read alone", true, {{"read0", "r"}}, "", true, true},
        {"a read of a later cycle alone", true, {{"read17", "r"}}, "", true, true},
        {"names that are no read", true, {{"read", "r"}, {"read1a", "r"}, {"reads", "r"}, {"pr_data", "r"}}, "",
         false, false},
        {"a run's end marks, status history and output path without its master or reads", true,
         {{"stats", "s"}, {"begun", ""}, {"ended", ""}, {"done", ""}, {"FinalPath", "/data/run.tad"}}, "", false,
         false},
        {"a manual-mode server's directory with its calibration read", true,
         {{"manualmode", ""}, {"begun", ""}, {"ready", ""}, {"stats", "s"}, {"caldata", "r"}}, "", false, false},
        {"a run's files and its server living", true, {{"rip.mast", "p"}, {"read0", "r"}, {"PID", live}}, "", true,
         false},
        {"a run's files and a manual-mode server's mark, no server", true,
         {{"rip.mast", "p"}, {"read0", "r"}, {"manualmode", ""}}, "", true, false},
        {"a read and a manual-mode server's mark, no server", true, {{"read3", "r"}, {"manualmode", ""}}, "", true,
         false},
        {"a run's files and a manual-mode server living", true,
         {{"rip.mast", "p"}, {"manualmode", ""}, {"PID", live}}, "", true, false},
        {"a run's files and the id of a server that has ended", true,
         {{"rip.mast", "p"}, {"read0", "r"}, {"PID", gone}}, "", true, true},
        {"a run's files and the id of a live process that is not the server", true,
         {{"rip.mast", "p"}, {"read0", "r"}, {"PID", live}}, "benchrun", true, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = file("rip" + std::to_string(++n));
        if (row.directory) ::mkdir(folder.c_str(), 0700);
        for (const auto& [name, content] : row.files) kvtest::writeFile(folder + "/" + name, content);
        RIP rip(folder);
        rip.serverName() = row.serverName.empty() ? self : row.serverName;
        EXPECT_EQ(HoldsRunFiles(rip), row.runFiles);
        EXPECT_EQ(HoldsKeptRun(rip), row.kept);
    }
}

TEST_F(ServerLaunchTest, ALockHeldElsewhereStartsNothing) {
    // A lock file held by this process through a second link counts as held
    // by another: the wait is 0.5 s, then nothing starts.
    program(dir() + "/instrument/F1/benchrun");
    ::mkdir(file("rip").c_str(), 0700);
    RIP holder(file("rip"));
    ASSERT_EQ(holder.lock(0.5f), 0);
    RIP rip(file("rip"));
    ServerTarget target{&rip, dir() + "/instrument/F1/opts", "K1", dir()};
    EXPECT_FALSE(StartServer(target, "<manual>"));
    EXPECT_TRUE(fake_.ui->starts().empty());
    EXPECT_EQ(holder.unlock(), 0);
    EXPECT_TRUE(StartServer(target, "<manual>"));
    EXPECT_EQ(fake_.ui->starts().size(), 1u);
}

TEST_F(ServerLaunchTest, SpawnExeWaitsForExitCodeZeroOnly) {
    program(dir() + "/tool");
    int64_t id = 0;
    fake_.ui->answerStart(0);
    EXPECT_TRUE(SpawnExe((dir() + "/tool").c_str(), "tool \"two words\" x", true, true, &id));
    EXPECT_GT(id, 0);
    ASSERT_EQ(fake_.ui->starts().size(), 1u);
    EXPECT_EQ(fake_.ui->starts()[0].argv, (std::vector<std::string>{"tool", "two words", "x"}));
    EXPECT_EQ(fake_.ui->starts()[0].program, dir() + "/tool");

    fake_.ui->answerStart(3);
    id = 0;
    EXPECT_FALSE(SpawnExe((dir() + "/tool").c_str(), nullptr, true, false, &id));
    EXPECT_GT(id, 0) << "the id is given also when the wait failed";
    fake_.ui->answerStart(3);
    EXPECT_TRUE(SpawnExe((dir() + "/tool").c_str(), nullptr, false, false, nullptr)) << "no wait asked";
    fake_.ui->failStart();
    EXPECT_FALSE(SpawnExe((dir() + "/tool").c_str(), nullptr, false, false, nullptr));
    EXPECT_FALSE(SpawnExe(nullptr, nullptr, false, false, nullptr));
}

}  // namespace
