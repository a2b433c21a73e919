// The script commands on files, programs and the screen store, with byte
// fixtures of what they write.
#include "tools/wiretalk/core/tests/ScriptHarness.h"

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace wiretalk_test;
using Lines = std::vector<std::string>;

class ScriptFiles : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        form_->EchoLocal.Checked = false;
        form_->LineDelay = 0;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(app() + name); }
};

TEST_F(ScriptFiles, SaveAndAppendWriteTheTerminal) {
    kvtest::writeFile(app() + "log.txt", "old\r\n");
    run({"//PRINT one", "//PRINT two", "//SAVE() out", "//APPEND() LOG.TXT", "//APPEND() log.txt", "//SAVE() "});
    EXPECT_EQ(kvtest::readFile(app() + "OUT.TXT"), "one\r\ntwo\r\n");
    // An existing file is found whatever the letter case of its name.
    EXPECT_EQ(kvtest::readFile(app() + "log.txt"), "old\r\none\r\ntwo\r\none\r\ntwo\r\n");
    EXPECT_FALSE(exists("LOG.TXT"));
    EXPECT_EQ(kvtest::readFile(app() + ".TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(log("Error"), "");
    EXPECT_EQ(form_->CurrentFolder, wiretalk::AppFolder);
}

TEST_F(ScriptFiles, FileNameRules) {
    std::filesystem::create_directory(app() + "sub.dir");
    run({"//CANCELSCRIPTONERROR OFF", "//DIM @V@", "//DIM @E@", "//SET @V@ = a:b/c.d.txt", "//SET @E@ = prog.exe",
         "//PRINT x", "//SAVE() @V@", "//SAVE() @E@", "//SAVE() SUB.DIR/NAME", "//SAVE() X.COM/Y", "//APPEND() A.DLL",
         "//SAVE() NOFOLDER/X.TXT", "//APPEND() NOFOLDER/X.TXT"});
    // A value in file-name mode: only letters, digits, blanks and its last dot.
    EXPECT_EQ(kvtest::readFile(app() + "a_b_c_d.txt"), "x\r\n");
    EXPECT_EQ(form_->GetVariable("@V@"), "a:b/c.d.txt");
    EXPECT_TRUE(exists("prog.exe"));  // a lower-case extension from a value passes
    // A dot in a folder name keeps ".TXT" away.
    EXPECT_TRUE(exists("sub.dir/NAME"));
    EXPECT_EQ(form_->Terminal.Lines,
              (Lines{"x", "Error: Invalid File Name Specified!", "Error: Invalid File Name Specified!",
                     "Error: Invalid File Name Specified! (NOFOLDER/X.TXT)", "Error: Unable to Append File!"}));
    EXPECT_EQ(logLines(log("Error")),
              (Lines{"wiretalk: Invalid File Name Specified!", "wiretalk: Invalid File Name Specified!",
                     "Error: Invalid File Name Specified! (NOFOLDER/X.TXT)", "wiretalk: Unable to Append File!"}));
}

TEST_F(ScriptFiles, LoadFileAndTheScreenStore) {
    kvtest::writeFile(app() + "shown.txt", "  first\r\n\r\nthird\n");
    kvtest::writeFile(app() + "empty.txt", "");
    run({"//CANCELSCRIPTONERROR OFF", "//DIM @F@", "//DIM @G@", "//SET @F@ = shown.txt", "//SET @G@ = EMPTY.TXT",
         "//SAVE() X", "//LOADFILE() @F@", "//PRINT after", "//CLEARTERMINAL()", "//APPENDSCREEN()", "//APPENDSCREEN()"});
    // Relative to the program folder after //SAVE(); indentation lost on the
    // terminal, kept in the screen store.
    EXPECT_EQ(form_->Terminal.Lines, (Lines{"  first", "", "third", "  first", "", "third"}));
    EXPECT_EQ(log("Error"), "");

    form_->Terminal.Clear();
    run({"//CANCELSCRIPTONERROR OFF", "//DIM @G@", "//SET @G@ = EMPTY.TXT", "//PRINT kept", "//LOADFILE() C:\\X.TXT",
         "//RESTORESCREEN()", "//PRINT a", "//LOADFILE() @G@", "//RESTORESCREEN()", "//DIM @Z@",
         "//SET @Z@ = /dev/zero", "//LOADFILE() @Z@"});
    EXPECT_EQ(form_->Terminal.Lines, Lines{"Error->File cannot be opened(/dev/zero)"});
    // A device is found but not read: only regular files are loaded.
    EXPECT_EQ(logLines(log("Error")),
              (Lines{"wiretalk: Error->Path is null on FileExists query (check variable -> [C:\\X.TXT])",
                     "wiretalk: Error->File cannot be found ()", "wiretalk: Error->File cannot be opened()",
                     "wiretalk: Error->File cannot be opened(/dev/zero)"}));
}

TEST_F(ScriptFiles, StoredScreenSurvivesTheLogger) {
    run({"//LOGGER DISABLED", "//PRINT a", "//STORESCREEN()", "//LOGGER ENABLED", "//PRINT b", "//RESTORESCREEN()"});
    EXPECT_EQ(form_->Terminal.Lines, Lines{"a"});
    EXPECT_EQ(kvtest::readFile(app() + "Enable Logger"), "");
    // Before any //STORESCREEN() of a run the store is empty.
    run({"//PRINT c", "//RESTORESCREEN()", "//APPENDSCREEN()"});
    EXPECT_EQ(form_->Terminal.Lines, Lines{});
}

TEST_F(ScriptFiles, RunScriptHandsOver) {
    kvtest::writeFile(app() + "sub.txt", "//PRINT in sub @X@\r\nB\r\n//RETURN\r\n");
    run({"//CANCELSCRIPTONERROR OFF", "//DIM @X@", "//SET @X@ = kept", "//RUNSCRIPT() MISSING", "//GOSUB //HERE",
         "//END", "//HERE", "//RUNSCRIPT() sub", "NOT SENT"});
    EXPECT_EQ(form_->Terminal.Lines,
              (Lines{"Error: Invalid Script File Name Specified! Can't find (MISSING.TXT)", "in sub kept"}));
    // The return point is a line index, applied to the new script's lines:
    // index 4 + 1 is past the end of the three lines.
    EXPECT_EQ(link_.sent, Lines{"B"});
    EXPECT_EQ(form_->ClipboardMemo.Lines, (Lines{"//PRINT in sub @X@", "B", "//RETURN"}));
    EXPECT_EQ(logLines(log("Error")),
              Lines{"wiretalk: Error: Invalid Script File Name Specified! Can't find (MISSING.TXT)"});
}

TEST_F(ScriptFiles, RunStartsAProgram) {
    fake_.ui->answerStart(0);
    fake_.ui->answerStart(0);
    form_->CurrentFolder = dir();
    kvtest::writeFile(app() + "tool", "");
    run({"//RUN()", "//RUN() ", "//RUN() kvhelper arg1 \"two words\"", "//RUN() tool.exe x"});
    const auto starts = fake_.ui->starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].program, "KVHELPER");
    EXPECT_TRUE(starts[0].searchPath);
    EXPECT_EQ(starts[0].argv, (Lines{"KVHELPER", "ARG1", "TWO WORDS"}));
    EXPECT_TRUE(starts[0].detached);
    EXPECT_EQ(starts[0].workingFolder, dir());
    // A program of the session's folder, found without regard to case and
    // without the Windows extension.
    EXPECT_EQ(starts[1].program, app() + "tool");
    EXPECT_FALSE(starts[1].searchPath);
    EXPECT_EQ(starts[1].argv, (Lines{"TOOL.EXE", "X"}));
    EXPECT_EQ(log("Error"), "");
}

// //RUN() really starting testkit's helper: its argument vector upper-cased
// as the script line gives it, the session's folder as its own, a session of
// its own, no descriptor of ours, and reaped when it ends.
TEST_F(ScriptFiles, RunStartsTheHelper) {
    kvui::setPrograms(kvui::systemPrograms());
    const std::string helper = kvtest::helperPath();
    // A descriptor of ours, as an open port would be.
    const int fd = ::open(file("port").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 200), 200);
    ::close(fd);
    form_->CurrentFolder = dir();
    run({"//RUN() " + helper + " cwd cwd.txt", "//RUN() " + helper + " argv argv.txt \"two words\" x",
         "//RUN() " + helper + " fds fds.txt"});
    ::close(200);

    const std::string cwd = kvtest::waitForFile(file("CWD.TXT"));
    ASSERT_FALSE(cwd.empty());
    std::vector<std::string> lines;
    for (size_t at = 0; at < cwd.size();) {
        const size_t end = cwd.find('\n', at);
        lines.push_back(cwd.substr(at, end - at));
        at = end == std::string::npos ? cwd.size() : end + 1;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::filesystem::canonical(dir()).string());
    EXPECT_EQ(lines[1], lines[2]);  // it leads a session of its own
    const std::string proc = "/proc/" + lines[2];
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(proc); })) << "not reaped";

    std::string upperHelper = helper;
    for (char& c : upperHelper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(kvtest::waitForFile(file("ARGV.TXT")), upperHelper + "\nARGV\nARGV.TXT\nTWO WORDS\nX\n");
    const std::string fds = kvtest::waitForFile(file("FDS.TXT"));
    EXPECT_EQ(fds.find("200\n"), std::string::npos) << fds;
}
