// The probe program run as a process with scripted answers: it takes the
// scripted branch, logs its questions, never blocks and ends.
#include "platform/Process.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

}  // namespace

class Probe : public kvtest::TempDirTest {
protected:
    // Runs the probe with KV_UI_SCRIPT set; its exit code, -1 when it did not
    // end within the (generous) limit.
    int run(const std::string& script, const std::string& out) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KV_UI_SCRIPT", script.c_str(), 1);
        pid_t pid = kvplat::spawnProcess(KV_UIPROBE_PATH, {"uiprobe", out});
        unsetenv("KV_UI_SCRIPT");
        if (pid <= 0) return -2;
        int status = 0;
        if (!kvplat::waitProcess(pid, 60000, &status)) {
            kvplat::killProcess(pid, SIGKILL);
            kvplat::waitProcess(pid, -1, &status);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }
};

TEST_F(Probe, ScriptedAnswersTakeTheScriptedBranch) {
    const std::string script = file("answers.txt");
    kvtest::writeFile(script,
                      "message match \"*plate 1*\" IDNO\n"
                      "save ok \"" + file("results") + "\"\n");
    EXPECT_EQ(run(script, file("out.txt")), 7);  // IDNO
    EXPECT_EQ(kvtest::readFile(file("out.txt")),
              "mode=scripted\nbranch=keep\nsecond=IDCANCEL\nfile=" + file("results.txt") + "\n");
    EXPECT_EQ(kvtest::readFile(file("results.txt")), "results of plate 1\n");
    EXPECT_EQ(lines(kvtest::readFile(script + ".log")),
              (std::vector<std::string>{
                  "1\tmessage\tuiprobe\tOverwrite the results of plate 1?\tMB_YESNOCANCEL|MB_ICONQUESTION\tIDNO\tscript:1",
                  "2\tmessage\tuiprobe\tGo on with the next plate?\tMB_OKCANCEL|MB_ICONWARNING|MB_DEFBUTTON2\tIDCANCEL\tdefault",
                  "3\tsave\tSave Results\t\tfilter=Text Files (*.txt)|*.txt|All Files (*.*)|*.*;index=1;folder=;name=;ext=.txt\t"
                  "ok \"" + file("results.txt") + "\" filter 1\tscript:2",
              }));
}

TEST_F(Probe, UnansweredQuestionsGetTheDefaults) {
    const std::string script = file("empty.txt");
    kvtest::writeFile(script, "# nothing to say\n");
    EXPECT_EQ(run(script, file("out.txt")), 6);  // IDYES, the first button
    EXPECT_EQ(kvtest::readFile(file("out.txt")), "mode=scripted\nbranch=overwrite\nsecond=IDCANCEL\nfile=none\n");
    EXPECT_EQ(lines(kvtest::readFile(script + ".log")).size(), 3u);
    // A missing answer file: the same defaults, and the reason in the log.
    const std::string missing = file("missing.txt");
    EXPECT_EQ(run(missing, file("out2.txt")), 6);
    std::vector<std::string> l = lines(kvtest::readFile(missing + ".log"));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].rfind("0\terror\t\tanswer file " + missing, 0), 0u);
}
