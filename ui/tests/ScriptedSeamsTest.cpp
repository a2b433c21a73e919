/*
 * Tests the scripted seam set, which reads an answer file into answers keyed by question kind and
 * optional glob pattern, answers each message box, input, file, folder, print, dialog and
 * program-start question with the first unused answer that matches, and falls back to that
 * question's default when none does. Every question is appended to a tab-separated log with its
 * number, kind, title, text, details, answer and source, and unreadable script lines or files are
 * logged first under number 0. ScriptedUi is also driven directly through loadText, ask, show, run
 * and questions(). The Programs cases check the real starter from systemPrograms, which the
 * scripted set falls back to for starts it is not told to fake.
 */
#include "ui/ScriptedSeams.h"
#include "ui/FakeSeams.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvui;

namespace {

// Splits text on '\n' with no empty last entry for a trailing newline, so "x\ny\n" gives {"x",
// "y"} and "" gives nothing; blank lines in the middle stay as "", and a '\r' stays part of its
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        // When no newline was found, end equals the size, so pos passes it and the loop stops.
        pos = end + 1;
    }
    return out;
}

}  // namespace

// Only reuses kvtest::TempDirTest, whose file() gives the paths these tests write to.
class Scripted : public kvtest::TempDirTest {};

// One answer file, every kind of question, and the log line by line.
TEST_F(Scripted, AnswersFromTheFileAndTheLog) {
    const std::string script = file("answers.txt");
    kvtest::writeFile(script,
                      "\xEF\xBB\xBF# answers for the test (after a UTF-8 mark)\n"
                      "message match \"*update the device*\" IDNO\n"
                      "message IDYES\n"
                      "input ok \"hello world\"\r\n"
                      "open ok \"/tmp/x/script\" filter 2\n"
                      "\n"
                      "save cancel\n"
                      "start match \"*nothing*\" exit 5\n"
                      "bogus line\n"
                      "message IDMAYBE\n"
                      "clipboard \"first\\tcontent\"\n");
    const std::string log = file("questions.log");
    // The scope installs the scripted set for the rest of the test; each question below adds one
    // log line.
    ScopedSeams use(scriptedSeams(script, log));

    // The unpatterned IDYES is next, but an OK/Cancel box does not offer it.
    EXPECT_EQ(messageBox("Scan finished", "devcensus", MB_OKCANCEL), IDOK);
    EXPECT_EQ(messageBox("You have edited a Device Property, would you like to update the device", "KVX",
                         MB_YESNOCANCEL | MB_ICONQUESTION),
              IDNO);
    // Both message answers are now spent, so the second button's IDNO wins; the log shows the
    // newline escaped as \n.
    EXPECT_EQ(messageBox("Again?\nReally", "KVX", MB_YESNO | MB_DEFBUTTON2), IDNO);  // no answers left
    InputAnswer in = inputBox("Input Requested", " ENTER YOUR NAME", "old");
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.text, "hello world");
    FileDialogRequest fr;
    fr.title = "Open Script";
    fr.filter = "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log";
    fr.initialFolder = "/data";
    fr.defaultExtension = ".txt";
    FileDialogAnswer fa = fileDialog(fr);
    EXPECT_TRUE(fa.ok);
    // The answered "/tmp/x/script" has no extension, so the request's ".txt" is added.
    EXPECT_EQ(fa.path, "/tmp/x/script.txt");
    EXPECT_EQ(fa.filterIndex, 2);
    fr.kind = FileDialogRequest::Save;
    fr.title = "Save Captured Data";
    fr.initialFolder.clear();
    // The blank script line is skipped and "save cancel" answers this save dialog.
    EXPECT_FALSE(fileDialog(fr).ok);
    ProgramStart ps;
    ps.program = "/bin/nothing-here";
    ps.argv = {"nothing-here", "a b"};
    ps.workingFolder = "/tmp";
    // The "exit 5" answer supplies the handle and the result, so the wait with a zero limit
    // already reports the end.
    int64_t h = startProgram(ps);
    ASSERT_GT(h, 0);
    ProgramResult pr = waitProgram(h, 0);
    EXPECT_TRUE(pr.ended);
    EXPECT_EQ(pr.exitCode, 5);
    // The script's \t escape arrives as a real tab; reading the clipboard adds no log line.
    EXPECT_EQ(clipboardText(), "first\tcontent");

    // The error lines have number 0 and empty title and answer fields; a start's argv is joined
    // with single spaces, unquoted, so "a b" cannot be told apart from two arguments.
    std::vector<std::string> expected = {
        "0\terror\t\tline 9: unknown kind \"bogus\"\t\t\t",
        "0\terror\t\tline 10: cannot read the answer of \"message\"\t\t\t",
        "1\tmessage\tdevcensus\tScan finished\tMB_OKCANCEL\tIDOK\tdefault:answer at line 3 not usable",
        "2\tmessage\tKVX\tYou have edited a Device Property, would you like to update the device\t"
        "MB_YESNOCANCEL|MB_ICONQUESTION\tIDNO\tscript:2",
        "3\tmessage\tKVX\tAgain?\\nReally\tMB_YESNO|MB_DEFBUTTON2\tIDNO\tdefault",
        "4\tinput\tInput Requested\t ENTER YOUR NAME\told\tok \"hello world\"\tscript:4",
        "5\topen\tOpen Script\t\tfilter=Text Files (*.txt)|*.txt|Log Files (*.log)|*.log;index=1;folder=/data;"
        "name=;ext=.txt\tok \"/tmp/x/script.txt\" filter 2\tscript:5",
        "6\tsave\tSave Captured Data\t\tfilter=Text Files (*.txt)|*.txt|Log Files (*.log)|*.log;index=1;folder=;"
        "name=;ext=.txt\tcancel\tscript:7",
        "7\tstart\t/bin/nothing-here\tnothing-here a b\t/tmp\texit 5\tscript:8",
    };
    EXPECT_EQ(lines(kvtest::readFile(log)), expected);
    struct stat st {};
    // The log is created readable and writable by the owner only.
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Scripted, TextsWithEscapesAndTheDefaultWord) {
    auto ui = std::make_shared<ScriptedUi>(ScriptedUi::Options{false, ""});
    std::string err;
    // "input default" and a bare "input ok" both keep the shown text; the quoted text uses \" and
    // \n escapes; "file" answers save dialogs as well; the patterns here are unquoted words.
    EXPECT_TRUE(ui->loadText("input default\n"
                             "input ok \"say \\\"hi\\\"\\n\"\n"
                             "input ok\n"
                             "input cancel\n"
                             "message match KVX* default\n"
                             "file ok relative/name\n"
                             "start run\n"
                             "dialog match \"About*\" accept\n"
                             "dialog 3\n",
                             &err))
        << err;
    InputRequest r;
    r.caption = "Input Requested";
    r.text = "shown";
    EXPECT_EQ(ui->ask(r).text, "shown");  // default: OK with the text shown
    EXPECT_EQ(ui->ask(r).text, "say \"hi\"\n");
    InputAnswer a = ui->ask(r);  // ok without a text keeps it
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "shown");
    EXPECT_FALSE(ui->ask(r).ok);
    MessageBoxRequest m;
    m.caption = "KVX II-Panel Error";
    m.type = MB_RETRYCANCEL | MB_DEFBUTTON2;
    // The caption matches KVX*, and "default" gives the box's default button, the second one,
    // IDCANCEL.
    EXPECT_EQ(ui->show(m), IDCANCEL);
    FileDialogRequest f;
    f.kind = FileDialogRequest::Save;  // "file" answers a save dialog too
    FileDialogAnswer fa = ui->ask(f);
    EXPECT_TRUE(fa.ok);
    EXPECT_EQ(fa.path, "relative/name");
    EXPECT_EQ(fa.filterIndex, 1);  // the dialog's own
    ModalRequest mr;
    bool shown = false;
    mr.exec = [&] {
        shown = true;
        return 1;
    };
    mr.title = "Communications Settings";
    // "Communications Settings" does not match About*, so the unpatterned "dialog 3" is taken; on
    // the next run nothing matches and Esc's rejection is returned; none of the three runs calls
    // exec.
    EXPECT_EQ(ui->run(mr), 3);
    EXPECT_EQ(ui->run(mr), DialogRejected);  // unanswered: Esc
    mr.title = "About devcensus";
    EXPECT_EQ(ui->run(mr), DialogAccepted);
    EXPECT_FALSE(shown);
    EXPECT_EQ(ui->unusedAnswers(), 1);  // the start
    // A question's answer is kept as written in the script, escapes included.
    EXPECT_EQ(ui->questions()[1].answer, "ok \"say \\\"hi\\\"\\n\"");

    // Lines that cannot be read.
    const char* bad[] = {
        "message",                       // no answer
        "message IDOK IDNO",             // two answers
        "input ok \"unterminated",       // open quote
        "input yes",                     // not ok/cancel
        "open ok",                       // no path
        "open ok \"/a\" filter 0",       // filters count from 1
        "open ok \"/a\" filter x",
        "open ok \"/a\" index 2",
        "start exit",                    // no code
        "start exit 3x",
        "start sometimes",
        "clipboard",
        "message match",                 // "match" as the answer: no such answer
        "\"message\" IDOK",              // a quoted kind
        "dialog yes",
        "dialog \"1\"",
        "print ok",                      // no PDF path
        "print ok \"/a.pdf\" more",
        "print yes",
    };
    // Each bad line goes to a fresh ScriptedUi; loadText fails and keeps no answer, not even part
    // of one.
    for (const char* line : bad) {
        auto u = std::make_shared<ScriptedUi>(ScriptedUi::Options{false, ""});
        EXPECT_FALSE(u->loadText(line)) << line;
        EXPECT_EQ(u->unusedAnswers(), 0) << line;
    }
}

// Print dialogs answered with a PDF file or cancelled (the default), and a
// picture put on the clipboard kept as a PNG file beside the log.
TEST_F(Scripted, PrintAnswersAndClipboardPictures) {
    const std::string script = file("answers.txt");
    kvtest::writeFile(script,
                      "print match \"*report*\" ok \"/tmp/r.pdf\"\n"
                      "print cancel\n");
    const std::string log = file("questions.log");
    ScopedSeams use(scriptedSeams(script, log));
    PrintRequest r;
    r.title = "Print";
    r.document = "/app/data/LM_HTML_REPORT/index.html";
    PrintAnswer a = printDialog(r);
    EXPECT_FALSE(a.ok);  // the first unused matching answer: cancel
    r.document = "/app/report/index.html";
    a = printDialog(r);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.pdfPath, "/tmp/r.pdf");
    EXPECT_FALSE(printDialog(r).ok);  // no answer left: cancel
    ClipboardImage picture;
    picture.width = 3;
    picture.height = 2;
    picture.png = "\x89PNG not really";
    // The picture is logged as "image 3x2", and its PNG bytes are copied unchanged to a file named
    // after the log and the question number.
    setClipboardImage(picture);
    std::vector<std::string> expected = {
        "1\tprint\tPrint\t/app/data/LM_HTML_REPORT/index.html\t/app/data/LM_HTML_REPORT/index.html\tcancel\tscript:2",
        "2\tprint\tPrint\t/app/report/index.html\t/app/report/index.html\tok \"/tmp/r.pdf\"\tscript:1",
        "3\tprint\tPrint\t/app/report/index.html\t/app/report/index.html\tcancel\tdefault",
        "4\tclipboard\t\timage 3x2\t" + log + ".clipboard-4.png\t\tdefault",
    };
    EXPECT_EQ(lines(kvtest::readFile(log)), expected);
    EXPECT_EQ(kvtest::readFile(log + ".clipboard-4.png"), picture.png);
}

// Answer files that cannot be read give an error line and default answers,
// and never block (a FIFO) or fill the memory (an oversized file).
TEST_F(Scripted, UnreadableAnswerFiles) {
    const std::string fifo = file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = file("big.txt");
    std::string bytes = "message IDCANCEL\n";
    // "message IDCANCEL" followed by '#' padding (a comment without newline) one byte over 1 MiB;
    // the next file is exactly 1 MiB and stays readable.
    bytes.resize(1024 * 1024 + 1, '#');
    kvtest::writeFile(big, bytes);
    const std::string fit = file("fit.txt");
    bytes.resize(1024 * 1024);
    kvtest::writeFile(fit, bytes);
    mkdir(file("folder").c_str(), 0700);
    struct Case {
        std::string path;
        int answer;  // to an OK/Cancel box
    } cases[] = {
        {file("missing.txt"), IDOK},
        {file("folder"), IDOK},
        {fifo, IDOK},
        {big, IDOK},
        {fit, IDCANCEL},  // exactly the cap is read
    };
    for (const Case& c : cases) {
        const std::string log = c.path + ".log";
        ::unlink(log.c_str());
        {
            // The inner scope ends, putting the earlier seams back, before the log is read.
            ScopedSeams use(scriptedSeams(c.path, file("q.log")));
            EXPECT_EQ(messageBox("Go on?", "t", MB_OKCANCEL), c.answer) << c.path;
        }
        std::vector<std::string> l = lines(kvtest::readFile(file("q.log")));
        ::unlink(file("q.log").c_str());
        if (c.answer == IDOK) {
            ASSERT_EQ(l.size(), 2u) << c.path;
            // rfind at position 0 checks only the prefix, since the reason after ": " depends on
            // how the file failed.
            EXPECT_EQ(l[0].rfind("0\terror\t\tanswer file " + c.path + ": ", 0), 0u) << l[0];
            EXPECT_EQ(l[1], "1\tmessage\tt\tGo on?\tMB_OKCANCEL\tIDOK\tdefault");
        } else {
            // Only the question line: the 1 MiB file gave no error and its IDCANCEL was used.
            ASSERT_EQ(l.size(), 1u);
        }
    }
}

// A program selects the scripted set through KV_UI_SCRIPT; KV_UI_LOG moves
// the log.
TEST_F(Scripted, StartupChoiceFromTheSettings) {
    // The seams in place now are kept so the end of the test can put them back.
    auto restore = seams();
    const std::string script = file("a.txt");
    kvtest::writeFile(script, "message IDNO\n");
    // With KV_UI_SCRIPT set, installHeadlessSeams picks the scripted set and logs to the script
    // path plus ".log".
    setenv("KV_UI_SCRIPT", script.c_str(), 1);
    EXPECT_STREQ(installHeadlessSeams(), "scripted");
    EXPECT_EQ(messageBox("q", "c", MB_YESNO), IDNO);
    EXPECT_EQ(lines(kvtest::readFile(script + ".log")).size(), 1u);
    // Installing again reads the script afresh, so IDNO is available once more and numbering
    // starts again at 1 in the new log.
    setenv("KV_UI_LOG", file("elsewhere.log").c_str(), 1);
    installHeadlessSeams();
    EXPECT_EQ(messageBox("q", "c", MB_YESNO), IDNO);
    EXPECT_EQ(lines(kvtest::readFile(file("elsewhere.log"))),
              std::vector<std::string>{"1\tmessage\tc\tq\tMB_YESNO\tIDNO\tscript:1"});
    unsetenv("KV_UI_SCRIPT");
    unsetenv("KV_UI_LOG");
    EXPECT_STREQ(installHeadlessSeams(), "headless");
    installSeams(restore);
}

// Real program starts: working folder, session, exit codes, time-outs, kill.
class Programs : public kvtest::TempDirTest {};

TEST_F(Programs, WorkingFolderSessionExitCodeAndTimeOut) {
    auto p = systemPrograms();
    const std::string sub = file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);

    ProgramStart ps;
    ps.program = kvtest::helperPath();
    // The helper's "cwd" command writes three lines to the named file: its working folder, its
    // session id, and a third value that equals the session id only when it leads its own session.
    ps.argv = {"kvhelper", "cwd", file("cwd1.txt")};
    ps.workingFolder = sub;
    int64_t h = p->start(ps);
    ASSERT_GT(h, 0);
    ProgramResult r = p->wait(h, -1);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> got = lines(kvtest::readFile(file("cwd1.txt")));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], sub);
    EXPECT_EQ(got[1], std::to_string(getsid(0)));  // our session

    ps.argv = {"kvhelper", "cwd", file("cwd2.txt")};
    // An empty working folder leaves the child in the test's own current folder.
    ps.workingFolder.clear();
    ps.detached = true;
    h = p->start(ps);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(p->wait(h, -1).ended);
    got = lines(kvtest::readFile(file("cwd2.txt")));
    ASSERT_EQ(got.size(), 3u);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(got[0], here);
    EXPECT_EQ(got[1], got[2]);  // leads a session of its own

    ps.detached = false;
    ps.argv = {"kvhelper", "exit", "7"};
    h = p->start(ps);
    r = p->wait(h, -1);
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitCode, 7);
    // A finished handle can be waited on again and gives the same result.
    EXPECT_EQ(p->wait(h, 0).exitCode, 7);  // given again

    ps.argv = {"kvhelper", "sleep", "60"};
    h = p->start(ps);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(p->wait(h, 0).ended);
    EXPECT_FALSE(p->wait(h, 50).ended);
    EXPECT_TRUE(p->kill(h));
    r = p->wait(h, 60000);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.signalled);
    // The kill ends the child by signal 15, reported as 128 + 15 in the exit code.
    EXPECT_EQ(r.exitCode, 128 + 15);
}

TEST_F(Programs, StartsThatFail) {
    auto p = systemPrograms();
    std::string why;
    ProgramStart ps;
    ps.program = file("no-such-program");
    EXPECT_EQ(p->start(ps, &why), -1);
    EXPECT_NE(why.find("no-such-program"), std::string::npos);
    ps.program = kvtest::helperPath();
    ps.argv = {"kvhelper", "exit", "0"};
    ps.workingFolder = file("no-such-folder");
    // A missing working folder makes the start fail as well, returning -1.
    EXPECT_EQ(p->start(ps, &why), -1);
}

// The scripted set starts programs for real unless an answer says otherwise.
TEST_F(Programs, ScriptedStartsRunForReal) {
    const std::string script = file("a.txt");
    // Only the first matching start is answered "fail"; the second finds no answer left and runs
    // the helper, logged as "run" with its handle.
    kvtest::writeFile(script, "start match \"*exit 9*\" fail\n");
    ScopedSeams use(scriptedSeams(script, file("q.log")));
    ProgramStart ps;
    ps.program = kvtest::helperPath();
    ps.argv = {"kvhelper", "exit", "9"};
    EXPECT_EQ(startProgram(ps), -1);
    int64_t h = startProgram(ps);
    ASSERT_GT(h, 0);
    EXPECT_EQ(waitProgram(h, -1).exitCode, 9);
    std::vector<std::string> l = lines(kvtest::readFile(file("q.log")));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "1\tstart\t" + kvtest::helperPath() + "\tkvhelper exit 9\t\tfail\tscript:1");
    EXPECT_EQ(l[1], "2\tstart\t" + kvtest::helperPath() + "\tkvhelper exit 9\t\trun " + std::to_string(h) + "\tdefault");
}

// An open dialog that wants an existing file does not take a missing one.
TEST_F(Scripted, OpenDialogWantsAnExistingFile) {
    kvtest::writeFile(file("there.prot"), "x");
    auto ui = std::make_shared<ScriptedUi>(ScriptedUi::Options{false, ""});
    // The missing file is refused for a must-exist open dialog, so the first question is
    // cancelled, keeps its filter index 3, and records -1, the negated script line of the refused
    // answer.
    ASSERT_TRUE(ui->loadText("open ok \"" + file("missing.prot") + "\"\nopen ok \"" + file("there.prot") +
                             "\"\nsave ok \"" + file("new") + "\"\n"));
    FileDialogRequest r;
    r.fileMustExist = true;
    r.filterIndex = 3;
    FileDialogAnswer a = ui->ask(r);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.filterIndex, 3);
    a = ui->ask(r);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.path, file("there.prot"));
    r.kind = FileDialogRequest::Save;  // a save dialog takes a new name
    r.defaultExtension = "prot";
    a = ui->ask(r);
    EXPECT_TRUE(a.ok);
    // The save answer "new" has no extension, so "prot" is added with a dot.
    EXPECT_EQ(a.path, file("new.prot"));
    EXPECT_EQ(ui->questions()[0].scriptLine, -1);
}

// A folder chooser takes "folder" and "file" answers, only an existing
// folder, and no filter in its answer line.
TEST_F(Scripted, FolderChooserTakesAnExistingFolder) {
    kvtest::writeFile(file("plain"), "x");
    ASSERT_EQ(::mkdir(file("old").c_str(), 0777), 0);
    auto ui = std::make_shared<ScriptedUi>(ScriptedUi::Options{false, ""});
    std::string error;
    // A folder answer with a filter is rejected when the script is loaded.
    EXPECT_FALSE(ui->loadText("folder ok \"/x\" filter 2\n", &error));  // a folder has no filters
    // In file order: the missing folder and the plain file are refused (scriptLine -1 and -2),
    // "Choose*" matches the title, a "file" answer naming a folder is taken, then "folder cancel";
    // the sixth question finds nothing and has scriptLine 0.
    ASSERT_TRUE(ui->loadText("folder ok \"" + file("missing") + "\"\nfolder ok \"" + file("plain") +
                             "\"\nfolder match \"Choose*\" ok \"" + file("old") + "\"\nfile ok \"" + file("old") +
                             "\"\nfolder cancel\n"));
    FileDialogRequest r;
    r.kind = FileDialogRequest::Folder;
    r.title = "Choose a folder";
    const struct {
        bool ok;
        const char* path;
        const char* logged;
    } expected[] = {{false, "", "cancel"},
                    {false, "", "cancel"},
                    {true, "old", "ok"},
                    {true, "old", "ok"},
                    {false, "", "cancel"},
                    {false, "", "cancel"}};  // no answers left: cancelled
    for (const auto& x : expected) {
        FileDialogAnswer a = ui->ask(r);
        EXPECT_EQ(a.ok, x.ok) << x.path;
        EXPECT_EQ(a.path, x.ok ? file(x.path) : std::string());
    }
    const std::vector<Question> q = ui->questions();
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0].kind, QuestionKind::Folder);
    EXPECT_EQ(q[0].scriptLine, -1);
    EXPECT_EQ(q[1].scriptLine, -2);
    EXPECT_EQ(q[2].answer, "ok \"" + file("old") + "\"");
    EXPECT_EQ(q[4].answer, "cancel");
    EXPECT_EQ(q[5].scriptLine, 0);
    EXPECT_STREQ(questionKindName(QuestionKind::Folder), "folder");

    // A file answer of the fakes answers a folder chooser too.
    FakeSeams fake;
    // The fakes' answerFile also answers a folder chooser, as the scripted "file" answer did.
    fake.ui->answerFile(file("old"));
    ScopedSeams use(fake.set());
    FileDialogAnswer a = fileDialog(r);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.path, file("old"));
}
