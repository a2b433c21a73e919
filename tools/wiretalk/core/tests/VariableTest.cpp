// The script variable table, reply output and capture.
#include "tools/wiretalk/core/tests/WiretalkFixture.h"

#include "testkit/CommaLocale.h"

using namespace wiretalk_test;
using wiretalk::TTerminalForm;

// Fixture that gives each test a fresh TTerminalForm with its script variables reset. The form is
// built after the base fixture has set up the temporary program folder and fake seams, and it is
// destroyed before they are undone.
class Variables : public WiretalkTest {
protected:
    void SetUp() override {
        WiretalkTest::SetUp();
        form_ = std::make_unique<TTerminalForm>();
        // A reset table holds only the thirty built-in slots @VAR0@ to @VAR29@, as the count of 30
        // after a reset in Definitions shows.
        form_->ResetScriptVariables();
    }
    void TearDown() override {
        // The form goes first, while the seams and KV_APP_DIR it was created under still exist.
        form_.reset();
        WiretalkTest::TearDown();
    }
    TTerminalForm& f() { return *form_; }
    std::unique_ptr<TTerminalForm> form_;
};

TEST_F(Variables, ValuesAsScriptsReadThem) {
    // On a fresh table, @VAR0@ reads empty and has kind 0 (text), and slot 29 is named @VAR29@, so
    // the built-in names run from 0 to 29.
    EXPECT_EQ(f().GetVariable("@VAR0@"), "");
    EXPECT_EQ(f().Variables[0].Kind, 0);
    EXPECT_EQ(f().Variables[29].Name, "@VAR29@");

    // Each case sets @VAR1@, then checks the kind the setter chose (1 for a number, 0 for text)
    // and the text read back. Numbers read with two decimals, and a trailing blank or line break
    // is stripped before the test, so "12 \n" is a number even though IsNumber("12 ") is false.
    struct Case {
        const char* value;
        int kind;
        const char* reads;
    };
    const Case cases[] = {
        {"7", 1, "7.00"},
        {"", 1, "0.00"},  // the empty text is a number
        {".", 0, "."},
        {"1e3", 0, "1e3"},
        {"12 \n", 1, "12.00"},
        {"a\r\nb", 0, "a  b"},
        {"123456789", 1, "123456792.00"},  // single precision
        {"3.14159", 1, "3.14"},
        {"-3.5", 1, "-3.50"},
        {"+ -7", 1, "0.00"},  // a blank between sign and digits reads as 0
        {"5.", 1, "5.00"},
        {".5", 1, "0.50"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f().SetVariable("@VAR1@", c.value, 0, 0)) << c.value;
        EXPECT_EQ(f().Variables[1].Kind, c.kind) << c.value;
        EXPECT_EQ(f().GetVariable("@VAR1@"), c.reads) << c.value;
    }
    // SetVariable never creates a name; an unknown one only returns false.
    EXPECT_FALSE(f().SetVariable("@NOPE@", "1", 0, 0));
}

// TOSTRING makes "7" text, so it reads "7" without decimals. TOINT parses more than IsNumber
// accepts, so "1e3", stored as text, converts to 1000.00. A failed conversion leaves the kind at
// 0. Mode names are case-sensitive: "toint" is unknown, answers OK and changes nothing. A freshly
// defined variable cannot be converted, although the empty text set through SetVariable reads as
// the number 0.00.
TEST_F(Variables, Conversions) {
    ASSERT_TRUE(f().SetVariable("@VAR2@", "7", 0, 0));
    EXPECT_EQ(f().ConvertVariable("@VAR2@", "TOSTRING"), "OK");
    EXPECT_EQ(f().GetVariable("@VAR2@"), "7");
    EXPECT_EQ(f().ConvertVariable("@VAR2@", "TOINT"), "OK");
    EXPECT_EQ(f().GetVariable("@VAR2@"), "7.00");

    ASSERT_TRUE(f().SetVariable("@VAR3@", "1e3", 0, 0));
    EXPECT_EQ(f().ConvertVariable("@VAR3@", "TOINT"), "OK");
    EXPECT_EQ(f().GetVariable("@VAR3@"), "1000.00");
    ASSERT_TRUE(f().SetVariable("@VAR4@", "22.45x", 0, 0));
    EXPECT_EQ(f().ConvertVariable("@VAR4@", "TOINT"), "VALUE NOT A NUMBER");
    EXPECT_EQ(f().Variables[4].Kind, 0);
    ASSERT_TRUE(f().SetVariable("@VAR4@", "abc", 0, 0));
    EXPECT_EQ(f().ConvertVariable("@VAR4@", "TOINT"), "VALUE NOT A NUMBER");
    EXPECT_EQ(f().ConvertVariable("@VAR4@", "toint"), "OK");  // unknown mode: nothing changes
    EXPECT_EQ(f().Variables[4].Kind, 0);
    EXPECT_EQ(f().ConvertVariable("@NOPE@", "TOINT"), "VARIABLE NOT FOUND");
    ASSERT_TRUE(f().DefineVariable("@NEW@"));
    EXPECT_EQ(f().ConvertVariable("@NEW@", "TOINT"), "VALUE NOT A NUMBER");
}

TEST_F(Variables, NumbersKeepThePointWhateverTheLocale) {
    // CommaLocale switches to a locale with a decimal comma for this scope; without one the test
    // is skipped.
    kvtest::CommaLocale comma(dir());
    if (!comma.ok()) GTEST_SKIP() << "no locales here";
    ASSERT_TRUE(f().SetVariable("@VAR0@", "3.5", 0, 0));
    EXPECT_EQ(f().GetVariable("@VAR0@"), "3.50");
    ASSERT_TRUE(f().SetVariable("@VAR1@", " 22.25 ", 0, 0));
    // The kind is forced back to text, so TOINT itself must parse " 22.25 " with a point and its
    // surrounding blanks.
    f().Variables[1].Kind = 0;
    EXPECT_EQ(f().ConvertVariable("@VAR1@", "TOINT"), "OK");
    EXPECT_EQ(f().GetVariable("@VAR1@"), "22.25");
}

TEST_F(Variables, Definitions) {
    // A name must be new, not built in, non-empty and enclosed in '@'. The first definition takes
    // slot 30 and the next takes slot 31.
    EXPECT_TRUE(f().DefineVariable("@A@"));
    EXPECT_FALSE(f().DefineVariable("@A@"));
    EXPECT_FALSE(f().DefineVariable("@VAR0@"));
    EXPECT_FALSE(f().DefineVariable("A"));
    EXPECT_FALSE(f().DefineVariable(""));
    EXPECT_TRUE(f().DefineVariable(" @B@\r\n"));  // stripped first
    EXPECT_EQ(f().Variables[31].Name, "@B@");
    // Slots 30 and 31 plus 998 more give 1030 entries, so the table holds 1000 defined names and
    // refuses the next one.
    for (int i = 2; i < 1000; ++i) ASSERT_TRUE(f().DefineVariable("@V" + std::to_string(i) + "@")) << i;
    EXPECT_EQ(f().VariableCount(), 1030);
    EXPECT_FALSE(f().DefineVariable("@LAST@"));  // the 1001st
    // A reset drops every defined name, and an unknown name reads empty, like an unset built-in.
    f().ResetScriptVariables();
    EXPECT_EQ(f().VariableCount(), 30);
    EXPECT_EQ(f().GetVariable("@A@"), "");
}

TEST_F(Variables, IsNumber) {
    // IsNumber accepts signs, points and a leading blank in loose combinations, including the
    // empty text, a lone "." or "-", and "+ -7". It rejects a blank after a digit, a trailing
    // sign, a second point, an exponent and a comma.
    for (const char* yes : {"12", "-3.5", "+ -7", ".5", "5.", "", ".", "-", " 1"})
        EXPECT_TRUE(TTerminalForm::IsNumber(yes)) << yes;
    for (const char* no : {"1 2", "1-", "1.2.3", "1e3", "12 ", "abc", "1,5"})
        EXPECT_FALSE(TTerminalForm::IsNumber(no)) << no;
    // Blanks, tabs and line breaks at the ends are trimmed, and each character of an inner CR LF
    // becomes one blank.
    EXPECT_EQ(TTerminalForm::StripLineBreaks(" \ta\r\nb \r\n"), "a  b");
}

TEST_F(Variables, Substitution) {
    ASSERT_TRUE(f().DefineVariable("@COUNT@"));
    ASSERT_TRUE(f().SetVariable("@COUNT@", "x", 0, 0));
    ASSERT_TRUE(f().SetVariable("@VAR1@", "a.b.c", 0, 0));
    // ConnectionText is what CONNECTIONSTRING is replaced with.
    f().ConnectionText = "KV, TESSEL_USB, 0";
    using T = TTerminalForm::Target;
    struct Case {
        const char* text;
        T target;
        const char* result;
    };
    // Names match in any case, and an unknown reference is removed. A lone '@' stays as it is. The
    // default label delimiter is ": ". CTIME() gives the fake clock's stamp. For the save dialog,
    // '/' and ':' become '_', "a.b.c" becomes "a_b.c", and commas become '_'.
    const Case cases[] = {
        {"Value=@count@;", T::Window, "Value=x;"},
        {"a@NOPE@b", T::Window, "ab"},
        {"10@5", T::Window, "10@5"},
        {"[LABELDELIMITER]", T::Window, "[: ]"},
        {"CONNECTIONSTRING", T::Window, "KV, TESSEL_USB, 0"},
        {"CTIME()", T::Window, kStamp},
        {"CTIME()", T::SaveDialog, "11_14_2023 10_13_20 PM"},
        {"@VAR1@", T::SaveDialog, "a_b.c"},
        {"@VAR1@", T::Window, "a.b.c"},
        {"@VAR1@ at CTIME()", T::Window, "a.b.c at 11/14/2023 10:13:20 PM"},
        {"@VAR1@ CONNECTIONSTRING", T::SaveDialog, "a_b.c KV_ TESSEL_USB_ 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(f().SubstituteVariables(c.text, c.target), c.result) << c.text;
    // The first reference in the text is returned in upper case. CONNECTIONSTRING is never
    // returned, so LABELDELIMITER is found after it, and a lone '@' gives nothing.
    EXPECT_EQ(f().FindVariableReference("a @x@ CTIME()"), "@X@");
    EXPECT_EQ(f().FindVariableReference("ctime() labeldelimiter"), "CTIME()");
    EXPECT_EQ(f().FindVariableReference("connectionstring labeldelimiter"), "LABELDELIMITER");
    EXPECT_EQ(f().FindVariableReference("@ only"), "");
    // The variable keeps its own text.
    EXPECT_EQ(f().GetVariable("@VAR1@"), "a.b.c");
}

TEST_F(Variables, AnInsertedBuiltInValueIsNotExaminedAgain) {
    // The connection text and the label delimiter both contain built-in names. Each is inserted
    // once and is not scanned again, so its @VAR0@ and CONNECTIONSTRING stay literal.
    f().ConnectionText = "KV, CONNECTIONSTRING @VAR0@ 1";
    ASSERT_TRUE(f().SetVariable("@VAR0@", "zero", 0, 0));
    EXPECT_EQ(f().SubstituteVariables("<connectionstring> @", TTerminalForm::Target::Window),
              "<KV, CONNECTIONSTRING @VAR0@ 1> @");
    f().LabelDelimiter = "LABELDELIMITER";
    EXPECT_EQ(f().SubstituteVariables("LABELDELIMITER and LABELDELIMITER"), "LABELDELIMITER and LABELDELIMITER");
}

TEST_F(Variables, ReplyOutputAndLabels) {
    // The pending label "TEMP: " goes only in front of "25". The next reply is trimmed to "26" and
    // shown bare.
    f().Terminal.Lines = {"l0", "l1", "l2"};
    // A label goes in front of the next line only.
    f().OutputLabel = "TEMP" + f().LabelDelimiter;
    f().HandleReply("25", "SCRIPT");
    f().HandleReply(" 26 \r\n", "SCRIPT");
    EXPECT_EQ(f().Terminal.Lines, (std::vector<std::string>{"l0", "l1", "l2", "TEMP: 25", "26"}));
    // A reply that is not shown still takes the label.
    f().ReplyEcho = false;
    // After the hidden reply, "27" appears without "LBL: ".
    f().LinePrefix = "LBL: ";
    f().HandleReply("hidden", "KV");
    f().ReplyEcho = true;
    f().HandleReply("27", "SCRIPT");
    EXPECT_EQ(f().Terminal.Lines.back(), "27");

    // Replacing mode from line 1 of three lines.
    f().Terminal.Lines = {"a", "b", "c"};
    f().TerminalLineMode = true;
    f().TerminalLine = 1;
    for (const char* t : {"x", "y", "z"}) f().HandleReply(t, "SCRIPT");
    EXPECT_EQ(f().Terminal.Lines, (std::vector<std::string>{"a", "x", "y", "z"}));
    EXPECT_FALSE(f().UseTerminalLine);
    // A line that the memo does not have is lost, and the mode ends.
    f().Terminal.Clear();
    f().UseTerminalLine = true;
    f().TerminalLine = 0;
    f().HandleReply("lost", "SCRIPT");
    EXPECT_EQ(f().Terminal.Count(), 0);
    EXPECT_FALSE(f().UseTerminalLine);

    // Pending replies count down, never below 0; "script" in lower case is a reply.
    f().PendingReplies = 2;
    f().HandleReply("r1", "KV");
    EXPECT_EQ(f().PendingReplies, 1);
    f().HandleReply("r2", "script");
    EXPECT_EQ(f().PendingReplies, 0);
    // At 0, an NI reply leaves the count at 0, and so does a SCRIPT reply.
    f().HandleReply("r3", "NI");
    EXPECT_EQ(f().PendingReplies, 0);
    f().HandleReply("s", "SCRIPT");
    EXPECT_EQ(f().PendingReplies, 0);
}

TEST_F(Variables, Capture) {
    // SetVariable's third argument 1 arms a capture, and the fourth is the number of replies to
    // skip. Skip 0 takes the first reply with its line break stripped, and skip 2 takes r3. Two
    // armed variables each count on their own, so with skips 0 and 0 both take r1. A skip of -1
    // ends holding the second reply.
    struct Case {
        std::vector<int> skips;                    // arming of @VAR0@, @VAR1@ ...
        std::vector<std::string> replies;
        std::vector<std::string> reads;            // afterwards
    };
    const Case cases[] = {
        {{0}, {"22.45\n"}, {"22.45"}},
        {{0}, {"OK 22"}, {"OK 22"}},
        {{2}, {"r1", "r2", "r3", "r4"}, {"r3"}},
        {{0, 1}, {"r1", "r2"}, {"r1", "r2"}},
        {{0, 0}, {"r1", "r2"}, {"r1", "r1"}},
        {{-1}, {"r1", "r2", "r3"}, {"r2"}},
    };
    for (const Case& c : cases) {
        // Reset between cases, so no arming carries over from the previous case.
        f().ResetScriptVariables();
        f().ScriptRunning = true;
        for (size_t i = 0; i < c.skips.size(); ++i)
            f().SetVariable("@VAR" + std::to_string(i) + "@", "", 1, c.skips[i]);
        for (const std::string& r : c.replies) f().HandleReply(r, "KV");
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(f().GetVariable("@VAR" + std::to_string(i) + "@"), c.reads[i]) << c.replies[0] << " " << i;
    }
    // Not while no script runs.
    f().ResetScriptVariables();
    // Without a running script, the reply is not captured and the variable stays armed.
    f().ScriptRunning = false;
    f().SetVariable("@VAR0@", "old", 1, 0);
    f().HandleReply("new", "KV");
    EXPECT_EQ(f().GetVariable("@VAR0@"), "old");
    EXPECT_EQ(f().Variables[0].CaptureArmed, 1);
}
