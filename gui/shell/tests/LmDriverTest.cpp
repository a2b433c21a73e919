// LM's driver against a recording main frame: what each step asks of the
// frame, the lines refused, the failing steps and the file's size limit.
#include "gui/shell/LmDriver.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/qt/CommandTable.h"
#include "ui/testing/Offscreen.h"

#include <QAction>
#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A main frame that records what the driver asks. Its commands are a real
// command table: 100 enabled, 200 disabled by its rule. Conditions hold as
// `held` says, the file conditions after `pumpsToFile` pumps. It reports
// itself closed after `pumpsToClose` pumps, or once command 100 has run
// when `commandCloses`.
class RecordingFrame : public DrivenFrame {
public:
    RecordingFrame() : table(&owner) {
        table.add(100, "Enabled", [this] {
            calls.push_back("ran 100");
            if (commandCloses) closedNow = true;
        });
        table.add(200, "Disabled", [this] { calls.push_back("ran 200"); },
                  [](kvui::CommandUpdate& u) { u.enable(false); });
    }
    DriveCommandResult runCommand(int id) override {
        calls.push_back("command " + std::to_string(id));
        if (!table.action(id)) return DriveCommandResult::Unknown;
        return table.run(id) ? DriveCommandResult::Ran : DriveCommandResult::Disabled;
    }
    bool type(int id, const std::string& text, std::string&) override {
        calls.push_back("type " + std::to_string(id) + " " + text);
        return true;
    }
    bool openDocument(const std::string& path, std::string& why) override {
        calls.push_back("open " + path);
        why = "refused";
        return openOk;
    }
    bool holds(const DriveCondition& c) override {
        const char* kinds[] = {"slot", "ended", "view", "file", "enabled", "panel", "text", "reads"};
        // A control's text as "text=<id>:<text>", the reads as their count.
        const std::string value = c.kind == DriveConditionKind::Text    ? std::to_string(c.number) + ":" + c.value
                                  : c.kind == DriveConditionKind::Reads ? std::to_string(c.number)
                                                                        : c.value;
        const std::string what = std::string(kinds[int(c.kind)]) + (value.empty() ? "" : "=" + value);
        if (c.kind == DriveConditionKind::File) return pumps >= pumpsToFile;
        if (asked.insert(what).second) calls.push_back("wait " + what);
        return held.count(what) > 0;
    }
    bool enabled(int id) override {
        calls.push_back("enabled " + std::to_string(id));
        table.update(id);
        return table.action(id) && table.action(id)->isEnabled();
    }
    void pump() override { ++pumps; }
    bool showTab(const std::string& title, std::string&) override {
        calls.push_back("tab " + title);
        return true;
    }
    bool selectAllWells(int id, std::string&) override {
        calls.push_back("select " + std::to_string(id));
        return true;
    }
    bool encircle(int id, std::string&) override {
        calls.push_back("encircle " + std::to_string(id));
        return true;
    }
    bool grab(const std::string& view, const std::string& png, std::string&) override {
        calls.push_back("grab " + view + " " + png);
        return true;
    }
    bool report(const std::string& view, const std::string& pdf, const std::string& page, std::string&) override {
        calls.push_back("report " + view + " " + pdf + (page.empty() ? "" : " page " + page));
        return true;
    }
    // Control 1284 holds a path with a blank and a tab; no other is shown.
    bool controlText(int id, std::string& text, std::string&) override {
        calls.push_back("text " + std::to_string(id));
        text = "/d/run 1\t.tad";
        return id == 1284;
    }
    bool results(std::vector<std::string>& lines, std::string&) override {
        calls.push_back("results");
        lines = {"result\tFAM\tRow A\tC(t) 17.20\tTm 84.00\tthreshold 0.10", "standard\tC(t) = -3.3 log(q) + 37"};
        return true;
    }
    std::string panelStatus() override {
        calls.push_back("panel status");
        return "Ready";
    }
    void closeFrame() override { calls.push_back("close"); }
    bool closed() override { return pumps >= pumpsToClose || closedNow; }

    QObject owner;
    kvui::CommandTable table;
    std::vector<std::string> calls;
    std::set<std::string> held = {"ended", "view=quant", "slot=idle", "panel=No Instrument", "text=1621:4 of 12",
                                  "reads=4"};
    std::set<std::string> asked;
    bool openOk = true;
    int pumps = 0;
    int pumpsToFile = 1 << 30;
    int pumpsToClose = 1 << 30;  // the frame reports itself closed after so many pumps
    bool commandCloses = false;  // or once command 100 has run
    bool closedNow = false;
};

class LmDriverTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        kvui::testing::offscreenApp();
    }
    LmDriver driver() {
        return LmDriver([this](const std::string& l) { log.push_back(l); },
                        [this](const std::string& l) { out.push_back(l); });
    }
    // The log without the progress lines of the steps begun.
    std::vector<std::string> failures() const {
        std::vector<std::string> f;
        for (const std::string& l : log)
            if (l.rfind("LM driver: playing ", 0) != 0) f.push_back(l);
        return f;
    }
    kvui::FakeSeams fake;
    kvui::ScopedSeams use{fake.set()};
    std::vector<std::string> log, out;
};

TEST_F(LmDriverTest, EachStepKindReachesTheFrameInOrder) {
    LmDriver d = driver();
    ASSERT_TRUE(d.parse("# a whole run\r\n"
                        "\n"
                        "open \"/d/a b.mast\"\n"
                        "command 100\n"
                        "type 1131 \"0.5 V\"\n"
                        "wait slot=idle 5\n"
                        "wait view=quant 2.5\n"
                        "wait ended 600\n"
                        "wait enabled=100 1\n"
                        "wait \"panel=No Instrument\" 1\n"
                        "wait \"text=1621:4 of 12\" 1\n"
                        "wait reads=4 1\n"
                        "select 1030\n"
                        "tab \"Graph Only\"\n"
                        "encircle 1307\n"
                        "grab quant /o/quant.png\n"
                        "report melt \"/o/m c.pdf\"\n"
                        "report quant /o/q.pdf \"/r/q page.html\"\n"
                        "text 1284\n"
                        "results\n"
                        "panel\n"
                        "close\n"
                        "command 100\n"));
    RecordingFrame frame;
    EXPECT_EQ(d.play(frame), 0);
    const std::vector<std::string> expected = {"open /d/a b.mast", "command 100",     "ran 100", "type 1131 0.5 V",
                                               "wait slot=idle",   "wait view=quant", "wait ended",     "enabled 100",
                                               "wait panel=No Instrument", "wait text=1621:4 of 12",
                                               "wait reads=4",     "select 1030",      "tab Graph Only",  "encircle 1307",
                                               "grab quant /o/quant.png", "report melt /o/m c.pdf",
                                               "report quant /o/q.pdf page /r/q page.html", "text 1284", "results",
                                               "panel status", "enabled 1035", "enabled 1040", "enabled 21025",
                                               "enabled 21030", "close"};
    EXPECT_EQ(frame.calls, expected);
    // The panel's line: its status, then each run button (none of them is
    // in the recording frame's table, so all four read disabled).
    // The control's text on one line: its tab a blank.
    EXPECT_EQ(out, (std::vector<std::string>{"text\t1284\t/d/run 1 .tad",
                                             "result\tFAM\tRow A\tC(t) 17.20\tTm 84.00\tthreshold 0.10",
                                             "standard\tC(t) = -3.3 log(q) + 37",
                                             "panel\tReady\tRun disabled\tStop disabled\tPause disabled\tSkip disabled"}));
    // Comments, blank lines and the CR of a CR LF line are no steps.
    EXPECT_EQ(d.steps().size(), 21u);
    EXPECT_EQ(d.steps()[0].line, 3);
    EXPECT_TRUE(failures().empty());
}

TEST_F(LmDriverTest, LinesThatAreNoStepsAreRefusedWithTheirLine) {
    const char* lines[] = {
        "command",          "command abc",        "command 0",           "command 12 13",
        "command -5",       "open",               "open \"/a b",         "wait ended",
        "wait soon 5",      "wait ended 0",       "wait ended five",     "wait slot=busy 5",
        "wait view=chart 5", "wait file= 5",      "wait enabled=x 5",      "grab chart x.png",    "grab quant",
        "report status x.pdf", "results now",     "close later",         "frobnicate 1",
        "type 1131",        "type x 0.5",         "tab",                 "select",
        "select x",         "select 1030 1031",   "encircle",            "encircle 0",
        "wait panel= 5",    "panel Ready",
        "wait text=1621 5", "wait text=x:1 5",    "wait text=:1 5",      "wait text=0:1 5",
        "wait reads= 5",    "wait reads=0 5",     "wait reads=x 5",      "wait reads=-1 5",
        "report quant x.pdf \"\"", "report quant x.pdf y.html z", "text", "text x", "text 0", "text 1284 1285",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        log.clear();
        LmDriver d = driver();
        EXPECT_FALSE(d.parse(std::string("command 100\n") + line + "\n"));
        EXPECT_TRUE(d.steps().empty());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], std::string("LM driver: line 2: ") + line + ": not a step");
        // Nothing of a refused file is played.
        RecordingFrame frame;
        EXPECT_EQ(d.play(frame), 0);
        EXPECT_TRUE(frame.calls.empty());
    }
}

TEST_F(LmDriverTest, TheStepsBegunGoToTheProgressSinkWhenOneIsGiven) {
    std::vector<std::string> progress;
    LmDriver d([this](const std::string& l) { log.push_back(l); }, [](const std::string&) {},
               [&progress](const std::string& l) { progress.push_back(l); });
    ASSERT_TRUE(d.parse("command 100\ncommand 99999\n"));
    RecordingFrame frame;
    EXPECT_EQ(d.play(frame), 1);
    EXPECT_EQ(progress, (std::vector<std::string>{"LM driver: playing line 1: command 100",
                                                  "LM driver: playing line 2: command 99999"}));
    EXPECT_EQ(log, std::vector<std::string>{"LM driver: line 2: command 99999: unknown command"});
}

TEST_F(LmDriverTest, AFailedStepLogsItsLineClosesTheFrameAndEndsNonZero) {
    const struct {
        const char* step;
        const char* failure;
        std::vector<std::string> calls;
    } cases[] = {
        // An id the frame does not know.
        {"command 99999", "LM driver: line 2: command 99999: unknown command", {"command 99999", "close"}},
        // Disabled by its rule: CommandTable::run answers false and the handler does not run.
        {"command 200", "LM driver: line 2: command 200: the command is disabled", {"command 200", "close"}},
        {"open /d/x.mast", "LM driver: line 2: open /d/x.mast: refused", {"open /d/x.mast", "close"}},
        // A control not shown.
        {"text 1285", "LM driver: line 2: text 1285: no such control shown", {"text 1285", "close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        log.clear();
        LmDriver d = driver();
        ASSERT_TRUE(d.parse(std::string("command 100\n") + c.step + "\ncommand 100\nclose\n"));
        RecordingFrame frame;
        frame.openOk = false;
        EXPECT_EQ(d.play(frame), 1);
        std::vector<std::string> expected = {"command 100", "ran 100"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(frame.calls, expected);
        EXPECT_EQ(failures(), std::vector<std::string>{c.failure});
    }
}

TEST_F(LmDriverTest, AWaitTimesOutOnTheClockSeamAndEndsNonZero) {
    LmDriver d = driver();
    ASSERT_TRUE(d.parse("wait file=/never 30\nclose\n"));
    RecordingFrame frame;
    const int64_t start = fake.clock->monotonicMs();
    EXPECT_EQ(d.play(frame), 1);
    // The fake clock moved through the 30 s without a real wait, pumping the
    // window's events on its way.
    const int64_t waited = fake.clock->monotonicMs() - start;
    EXPECT_GE(waited, 30000);
    EXPECT_LT(waited, 30100);
    EXPECT_GT(frame.pumps, 100);
    EXPECT_EQ(frame.calls, std::vector<std::string>{"close"});
    EXPECT_EQ(failures(), std::vector<std::string>{"LM driver: line 1: wait file=/never 30: timed out"});

    // The same wait ends as soon as the condition holds.
    log.clear();
    RecordingFrame later;
    later.pumpsToFile = 3;
    LmDriver d2 = driver();
    ASSERT_TRUE(d2.parse("wait file=/later 30\n"));
    const int64_t start2 = fake.clock->monotonicMs();
    EXPECT_EQ(d2.play(later), 0);
    EXPECT_LT(fake.clock->monotonicMs() - start2, 1000);
    EXPECT_TRUE(failures().empty());
}

// The frame closes while the steps play (a signal's close runs while a
// step serves events): the wait under way ends at once, the step is logged
// as interrupted, nothing later is played and the frame is not closed
// again; the driver ends with 1.
TEST_F(LmDriverTest, AFrameThatClosesInterruptsTheStepAndEndsThePlay) {
    const struct {
        const char* name;
        const char* file;
        int pumpsToClose;      // the frame closes after so many pumps
        bool closedByCommand;  // or command 100 closes it
        const char* interrupted;
        std::vector<std::string> calls;
    } cases[] = {
        // Closed in the third pump of a wait of 600 s for a file that never comes.
        {"during a wait", "command 100\nwait file=/never 600\ncommand 100\nclose\n", 3, false,
         "LM driver: line 2: wait file=/never 600: interrupted: the frame has closed", {"command 100", "ran 100"}},
        // The panel's status never reads so: only the close ends the wait.
        {"during a wait on the panel", "wait \"panel=Never\" 900\ncommand 100\n", 5, false,
         "LM driver: line 1: wait \"panel=Never\" 900: interrupted: the frame has closed",
         {"wait panel=Never"}},
        // Closed by what the step before served: the wait is not begun.
        {"before a wait", "command 100\nwait ended 900\ncommand 100\n", 1 << 30, true,
         "LM driver: line 2: wait ended 900: interrupted: the frame has closed", {"command 100", "ran 100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        LmDriver d = driver();
        ASSERT_TRUE(d.parse(c.file));
        RecordingFrame frame;
        frame.pumpsToClose = c.pumpsToClose;
        frame.commandCloses = c.closedByCommand;
        const int64_t start = fake.clock->monotonicMs();
        EXPECT_EQ(d.play(frame), 1);
        // At once: the pumps until the close, 20 ms of the fake clock each.
        EXPECT_LT(fake.clock->monotonicMs() - start, 1000);
        EXPECT_EQ(failures(), std::vector<std::string>{c.interrupted});
        // No later step, and no close of the closed frame.
        EXPECT_EQ(frame.calls, c.calls);
    }
}

TEST_F(LmDriverTest, TheFileMayHoldAtMost64KB) {
    // Exactly 65536 bytes: one long comment line and the step "close".
    const auto fileOf = [](size_t bytes) { return "#" + std::string(bytes - 8, 'x') + "\nclose\n"; };
    ASSERT_EQ(fileOf(65536).size(), 65536u);
    kvtest::writeFile(file("limit"), fileOf(65536));
    LmDriver d = driver();
    ASSERT_TRUE(d.load(file("limit")));
    ASSERT_EQ(d.steps().size(), 1u);
    EXPECT_EQ(d.steps()[0].line, 2);
    EXPECT_TRUE(failures().empty());

    // One byte more is refused before anything is read.
    kvtest::writeFile(file("over"), fileOf(65537));
    LmDriver over = driver();
    EXPECT_FALSE(over.load(file("over")));
    EXPECT_TRUE(over.steps().empty());
    EXPECT_EQ(failures(), std::vector<std::string>{"LM driver: " + file("over") + ": larger than 64 KB"});
    // A missing file is refused too.
    log.clear();
    EXPECT_FALSE(over.load(file("none")));
    EXPECT_EQ(failures(), std::vector<std::string>{"LM driver: " + file("none") + ": no such file"});
}

}  // namespace
