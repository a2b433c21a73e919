#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <gtest/gtest.h>

using namespace kvui;

// The Windows button sets: answers in button order, the default button's
// answer, and what Esc gives.
TEST(MessageBoxType, ButtonSetsDefaultsAndEscape) {
    struct Case {
        unsigned type;
        std::vector<int> answers;
        int def;
        int esc;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, 0},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, 0},  // no third button: the first
        {MB_RETRYCANCEL | MB_ICONWARNING, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
        {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(messageBoxTypeText(c.type));
        EXPECT_EQ(messageBoxAnswers(c.type), c.answers);
        EXPECT_EQ(defaultMessageBoxAnswer(c.type), c.def);
        EXPECT_EQ(escapeMessageBoxAnswer(c.type), c.esc);
    }
    EXPECT_EQ(messageBoxTypeText(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
              "MB_YESNOCANCEL|MB_ICONQUESTION|MB_DEFBUTTON2");
    EXPECT_EQ(messageBoxTypeText(MB_OK | MB_ICONEXCLAMATION), "MB_OK|MB_ICONWARNING");
}

TEST(MessageBoxType, AnswerNames) {
    EXPECT_EQ(IDOK, 1);
    EXPECT_EQ(IDNO, 7);
    EXPECT_STREQ(answerName(IDIGNORE), "IDIGNORE");
    EXPECT_STREQ(answerName(0), "");
    EXPECT_EQ(answerFromName("IDYES"), IDYES);
    EXPECT_EQ(answerFromName("yes"), IDYES);
    EXPECT_EQ(answerFromName("Cancel"), IDCANCEL);
    EXPECT_EQ(answerFromName("4"), IDRETRY);
    EXPECT_EQ(answerFromName("8"), 0);
    EXPECT_EQ(answerFromName("IDMAYBE"), 0);
    EXPECT_EQ(answerFromName(""), 0);
}

TEST(FileFilter, WindowsAndMfcForms) {
    // The terminal's open dialog: five choices.
    auto f = parseFileFilter(
        "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|KV Protocol File (*.prg)|*.prg|"
        "Vireo4 Calibration Files (*.clb)|*.clb|All Files (*.*)|*.*");
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].description, "Text Files (*.txt)");
    EXPECT_EQ(f[0].patterns, "*.txt");
    EXPECT_EQ(f[4].patterns, "*.*");
    // MFC form, several patterns in one choice.
    f = parseFileFilter("./datafiles (*.tad;*.tad2)|*.tad;*.tad2|All (*.pt1)|*.pt1||");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].patterns, "*.tad;*.tad2");
    EXPECT_EQ(f[1].description, "All (*.pt1)");
    // A description without its pattern; an empty filter.
    f = parseFileFilter("Anything");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].patterns, "*.*");
    EXPECT_TRUE(parseFileFilter("").empty());
}

TEST(FileFilter, DefaultExtension) {
    struct Case {
        const char* path;
        const char* ext;
        const char* out;
    } cases[] = {
        {"/x/capture", ".txt", "/x/capture.txt"},
        {"/x/capture", "txt", "/x/capture.txt"},
        {"/x/capture.log", ".txt", "/x/capture.log"},
        {"/x.d/capture", "pt1", "/x.d/capture.pt1"},  // a dot in the folder does not count
        {"C:\\x\\a", "mast", "C:\\x\\a.mast"},
        {"/x/capture", "", "/x/capture"},
        {"", "txt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(withDefaultExtension(c.path, c.ext), c.out) << c.path;
}

TEST(Screen, CentredInsideTheWorkArea) {
    const ScreenRect work{0, 0, 1024, 728};
    // Over an owner in the middle.
    EXPECT_EQ(centredInside(200, 100, ScreenRect{100, 100, 400, 300}, work), (ScreenRect{200, 200, 200, 100}));
    // No owner: the work area's centre.
    EXPECT_EQ(centredInside(224, 128, ScreenRect{}, work), (ScreenRect{400, 300, 224, 128}));
    // An owner at the right bottom corner: moved back inside.
    EXPECT_EQ(centredInside(300, 200, ScreenRect{900, 650, 100, 60}, work), (ScreenRect{724, 528, 300, 200}));
    // An owner off the left top: moved back to the edge.
    EXPECT_EQ(centredInside(300, 200, ScreenRect{-200, -100, 100, 60}, work), (ScreenRect{0, 0, 300, 200}));
    // Larger than the work area: left and top win.
    EXPECT_EQ(centredInside(2000, 1000, ScreenRect{}, work), (ScreenRect{0, 0, 2000, 1000}));
}

TEST(Glob, Patterns) {
    EXPECT_TRUE(globMatch("*update the device*", "You have edited a Device Property, would you like to update the device"));
    EXPECT_TRUE(globMatch("KVX", "KVX"));
    EXPECT_FALSE(globMatch("KVX", "KVX II-Panel Error"));
    EXPECT_TRUE(globMatch("KVX*", "KVX II-Panel Error"));
    EXPECT_TRUE(globMatch("a?c", "abc"));
    EXPECT_FALSE(globMatch("a?c", "ac"));
    EXPECT_TRUE(globMatch("*", ""));
    EXPECT_TRUE(globMatch("*line two*", "line one\nline two"));
    EXPECT_FALSE(globMatch("*kvx*", "KVX"));  // case counts
    EXPECT_TRUE(globMatch("*a*b*c", "xxaxxbxxbxc"));
}

// The fakes: answers by kind and pattern, records, defaults; the fake clock
// runs only when slept or waited on.
TEST(Fakes, AnswersInOrderByKindAndPattern) {
    FakeSeams fake;
    ScopedSeams use(fake.set());
    fake.ui->answerMessage(IDNO, "*update the device*");
    fake.ui->answerMessage(IDRETRY);
    fake.ui->answerInput(true, "42");
    fake.ui->answerFile("/data/a.mast", 4);

    // The unpatterned answer goes to the first box; the patterned one waits
    // for its box.
    EXPECT_EQ(messageBox("Device busy", "Error", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(messageBox("You have edited a Device Property, would you like to update the device", "KVX",
                         MB_YESNOCANCEL),
              IDNO);
    // Unanswered: the default button.
    EXPECT_EQ(messageBox("Again?", "KVX", MB_YESNO | MB_DEFBUTTON2), IDNO);
    InputAnswer in = inputBox("Input Requested", " ENTER YOUR NAME", "old");
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.text, "42");
    // Unanswered input: OK with the text shown.
    in = inputBox("Input Requested", "again", "keep me");
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.text, "keep me");

    FileDialogRequest fr;
    fr.title = "Upload File To Device";
    fr.filter = "./dyes (*.*)|*.*|./plates (*.plate)|*.plate||";
    fr.defaultExtension = "pt1";
    FileDialogAnswer fa = fileDialog(fr);
    EXPECT_TRUE(fa.ok);
    EXPECT_EQ(fa.path, "/data/a.mast");
    EXPECT_EQ(fa.filterIndex, 4);
    // Unanswered file dialog: cancelled.
    fa = fileDialog(fr);
    EXPECT_FALSE(fa.ok);

    auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 7u);
    EXPECT_EQ(q[0].title, "Error");
    EXPECT_EQ(q[1].kind, QuestionKind::Message);
    EXPECT_EQ(q[1].messageAnswer, IDNO);
    EXPECT_EQ(q[1].details, "MB_YESNOCANCEL");
    EXPECT_EQ(q[3].text, " ENTER YOUR NAME");
    EXPECT_EQ(q[3].details, "old");
    EXPECT_EQ(q[5].kind, QuestionKind::Open);
    EXPECT_EQ(q[5].title, "Upload File To Device");
    EXPECT_EQ(q[6].answer, "cancel");
    EXPECT_EQ(fake.ui->unusedAnswers(), 0);
}

TEST(Fakes, AnswerNotOfferedGivesTheDefault) {
    FakeSeams fake;
    ScopedSeams use(fake.set());
    fake.ui->answerMessage(IDYES);
    EXPECT_EQ(messageBox("Invalid Input For Specified Field", "KVX II-Panel Error", MB_OK), IDOK);
    EXPECT_EQ(fake.ui->unusedAnswers(), 0);  // used up, not kept for a later box
    EXPECT_EQ(fake.ui->questions()[0].scriptLine, -1);  // the first answer, not offered
    EXPECT_EQ(fake.ui->questions()[0].answer, "IDOK");
}

TEST(Fakes, InputCancelAndLengthLimit) {
    FakeSeams fake;
    ScopedSeams use(fake.set());
    fake.ui->answerInput(false);
    fake.ui->answerInput(true, std::string(300, 'x'));
    InputAnswer a = inputBox("Input Requested", "p", "value");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "value");
    a = inputBox("Input Requested", "p", "value", 255);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, std::string(255, 'x'));
}

TEST(Fakes, ClipboardScreenAndProgramStarts) {
    FakeSeams fake;
    ScopedSeams use(fake.set());
    EXPECT_EQ(clipboardText(), "");
    setClipboardText("line 1\r\nline 2");
    EXPECT_EQ(clipboardText(), "line 1\r\nline 2");
    EXPECT_EQ(primaryScreen().dpiX, 96);
    EXPECT_EQ(primaryScreen().workArea, (ScreenRect{0, 0, 1024, 728}));

    fake.ui->answerStart(3, "*nodehost*");
    fake.ui->failStart("*putty*");
    ProgramStart ps;
    ps.program = "/opt/kv/putty";
    ps.argv = {"/opt/kv/putty", "-ssh", "qc@10.0.0.7"};
    std::string why;
    EXPECT_EQ(startProgram(ps, &why), -1);
    EXPECT_FALSE(why.empty());
    ps.program = "/opt/kv/nodehost";
    ps.argv = {"/opt/kv/nodehost", "-i", "KVX_PM_PTDI"};
    int64_t h = startProgram(ps);
    ASSERT_GT(h, 0);
    ProgramResult r = waitProgram(h, 1000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 3);
    // Unanswered: counted as started and ended with 0; nothing runs.
    ps.program = "/no/such/program";
    ps.argv.clear();
    h = startProgram(ps);
    ASSERT_GT(h, 0);
    EXPECT_EQ(waitProgram(h, 0).exitCode, 0);
    auto starts = fake.ui->starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].argv[2], "qc@10.0.0.7");
    auto q = fake.ui->questions();
    EXPECT_EQ(q[0].kind, QuestionKind::Clipboard);  // a text put on the clipboard
    EXPECT_EQ(q[1].text, "/opt/kv/putty -ssh qc@10.0.0.7");
    EXPECT_EQ(q[1].answer, "fail");
}

// The starter of an installed set is the platform layer's too, so a library
// below the window layer (a device's terminal) starts through the fakes; the
// scope puts the one before back.
TEST(Fakes, AnInstalledSetAnswersThePlatformLayersStarts) {
    const std::shared_ptr<kvplat::ProgramStarter> before = seams().programs;
    EXPECT_EQ(kvplat::programStarter(), before);
    {
        FakeSeams fake;
        ScopedSeams use(fake.set());
        EXPECT_EQ(kvplat::programStarter(), seams().programs);
        kvplat::ProgramStart ps;
        ps.program = "/no/such/termshell";
        ps.argv = {ps.program, "3", "0"};
        EXPECT_GT(kvplat::startProgram(ps), 0);
        ASSERT_EQ(fake.ui->starts().size(), 1u);
        EXPECT_EQ(fake.ui->starts()[0].argv, ps.argv);
        {
            FakeSeams inner;
            ScopedSeams nested(inner.set());
            kvplat::startProgram(ps);
            EXPECT_EQ(inner.ui->starts().size(), 1u);
        }
        kvplat::startProgram(ps);
        EXPECT_EQ(fake.ui->starts().size(), 2u);
    }
    EXPECT_EQ(kvplat::programStarter(), before);
}

TEST(Fakes, ClockRunsOnlyWhenSleptOrWaitedOn) {
    FakeSeams fake;
    ScopedSeams use(fake.set());
    const int64_t t0 = monotonicMs();
    EXPECT_EQ(monotonicMs(), t0);
    sleepMs(250);
    EXPECT_EQ(monotonicMs(), t0 + 250);
    EXPECT_EQ(fake.clock->sleptMs(), 250);
    // A wait of 500.0 s that never succeeds ends on the fake clock at once.
    int pumps = 0;
    EXPECT_FALSE(fake.clock->waitUntil([] { return false; }, 500000, [&] { ++pumps; }, 10));
    EXPECT_GE(monotonicMs(), t0 + 250 + 500000);
    EXPECT_EQ(pumps, 50001);
    // A condition that comes true after three steps.
    int n = 0;
    EXPECT_TRUE(fake.clock->waitUntil([&] { return ++n == 3; }, 1000));
    // Wall time as UTC date and time: 2023-11-14 22:13:20 was a Tuesday.
    fake.clock->setWallMs(1700000000000LL + 123);
    LocalTime lt = localTime();
    EXPECT_EQ(lt.year, 2023);
    EXPECT_EQ(lt.month, 11);
    EXPECT_EQ(lt.day, 14);
    EXPECT_EQ(lt.hour, 22);
    EXPECT_EQ(lt.minute, 13);
    EXPECT_EQ(lt.second, 20);
    EXPECT_EQ(lt.millisecond, 123);
    EXPECT_EQ(lt.dayOfWeek, 2);
}

TEST(Seams, ScopedSetsRestoreThePreviousOne) {
    auto before = seams().messageBoxes;
    {
        FakeSeams fake;
        ScopedSeams use(fake.set());
        EXPECT_EQ(seams().messageBoxes.get(), static_cast<MessageBoxes*>(fake.ui.get()));
        auto other = std::make_shared<FakeUi>();
        setMessageBoxes(other);  // one seam alone
        EXPECT_EQ(seams().messageBoxes.get(), static_cast<MessageBoxes*>(other.get()));
        EXPECT_EQ(seams().clock.get(), static_cast<Clock*>(fake.clock.get()));
    }
    EXPECT_EQ(seams().messageBoxes, before);
}
