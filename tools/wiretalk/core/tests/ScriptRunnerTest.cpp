// The script runner against the scripted instrument on the virtual clock: a
// table of small scripts, each with the instrument's rules, the presses made
// during the run, and what is expected at the instrument, on the terminal, in
// the logs and in the window state after the run.
#include "tools/wiretalk/core/tests/ScriptHarness.h"

using namespace wiretalk_test;
using wiretalk::TTerminalForm;

namespace {

using Lines = std::vector<std::string>;

// What the run left that the presses noted (texts of the status panel, sent
// counts at a given time, answers of the close query ...).
struct Notes {
    // Each note press appends one string, in the order the presses run.
    Lines seen;
};

// One table row, filled positionally, so the order of the fields matters; many rows pass {} to
// reach a later field. An empty expected list means nothing may appear there.
struct ScriptCase {
    const char* name;
    Lines script;
    Lines sent;      // at the instrument, one entry per message
    Lines terminal;  // the terminal after the run
    Lines errors;    // the "Error" log, without time stamps
    // Copied into the scripted link before the run, so sends during the run meet these rules.
    std::vector<Rule> rules = {};
    std::vector<Press> presses = {};
    // Runs on the form before the run and before the pump starts; a press at 0 ms instead acts on
    // the pump's first pass, after the first line.
    std::function<void(TTerminalForm&)> setup = {};
    // More checks: the form after the run, the virtual time the run took and
    // what the presses noted.
    std::function<void(TTerminalForm&, int64_t elapsedMs, const Lines& notes)> check = {};
    Lines commands = {};  // the "Script File Command -> " lines, when given
    // The command log is compared only when this is true, so a true flag with an empty list
    // expects no command lines.
    bool checkCommands = false;
};

// Presses.
Notes* gNotes = nullptr;
Press at(int64_t ms, std::function<void(TTerminalForm&)> act) { return {ms, std::move(act)}; }
// Writes through gNotes when the press fires, so it is only valid while the test body has gNotes
// pointing at its Notes.
Press note(int64_t ms, std::function<std::string(TTerminalForm&)> what) {
    return {ms, [what](TTerminalForm& f) { gNotes->seen.push_back(what(f)); }};
}
// Sets a variable the way a script would. Every row using it reads the variable no earlier than
// its second line, which comes after the press at 0 ms.
Press setVar(int64_t ms, const std::string& name, const std::string& value) {
    return {ms, [name, value](TTerminalForm& f) { f.SetVariable(name, value, 0, 0); }};
}
// Each press toggles the pause: the first pauses, and the second continues.
Press pausePress(int64_t ms) { return {ms, [](TTerminalForm& f) { f.PauseButtonMouseDown(); }}; }
Press cancelPress(int64_t ms) { return {ms, [](TTerminalForm& f) { f.CancelButtonClick(); }}; }
Press noErrorCancel(int64_t ms) { return {ms, [](TTerminalForm& f) { f.CancelScriptOnError = false; }}; }

// The trace prefix for 1-based line n of a script with `of` lines; for example, head(2, 3) is "In
// Script [2 of 3] -> ".
std::string head(int n, int of) { return "In Script [" + std::to_string(n) + " of " + std::to_string(of) + "] -> "; }

const std::string kCheck =
    "Check Connection String, device, and delay parameters to ensure device was available prior to reconnect command.";

std::vector<ScriptCase> cases() {
    std::vector<ScriptCase> c;
    // ---- the line loop, traces and pacing
    c.push_back({"EmptyMemo", {}, {}, {}, {}, {}, {}, {}, [](TTerminalForm& f, int64_t ms, const Lines&) {
                     EXPECT_EQ(ms, 0);  // no pass of the pump at all
                     EXPECT_EQ(f.PendingReplies, 0);
                 }});
    // Each line is followed by the default 100 ms pause, so three lines take 300 to 400 ms. At 50
    // ms the note sees the status of the wait between lines.
    c.push_back({"ThreePlainLinesAt100ms", {"A", "B", "C"}, {"A", "B", "C"},
                 {head(1, 3) + "A", head(2, 3) + "B", head(3, 3) + "C"}, {}, {}, {note(50, [](TTerminalForm& f) {
                     return std::to_string(f.PendingReplies) + " " + f.StatusPanels[2];
                 })},
                 {}, [](TTerminalForm& f, int64_t ms, const Lines& notes) {
                     EXPECT_GE(ms, 300);
                     EXPECT_LT(ms, 400);
                     EXPECT_EQ(f.PendingReplies, 1);
                     EXPECT_EQ(notes, Lines{"1 In Wait Between Lines..."});
                 }});
    // After //VERBOSE OFF, plain lines are still shown but without the trace prefix; the command
    // line itself was traced.
    c.push_back({"VerboseOffShowsPlainLinesAlone", {"//VERBOSE OFF", "A", "B"}, {"A", "B"},
                 {head(1, 3) + "//VERBOSE OFF", "A", "B"}, {}});
    // Echo turned off before the run stays off after it, unlike an //ECHO OFF from the script,
    // which the end gives back.
    c.push_back({"NoEchoShowsNothing", {"A", "B", "C"}, {"A", "B", "C"}, {}, {}, {}, {},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm& f, int64_t, const Lines&) { EXPECT_FALSE(f.EchoLocal.Checked); }});
    // A line with // anywhere is not sent; the command log records it whole.
    c.push_back({"SlashesInTheMiddleMakeACommandLine", {"ABC//DEF"}, {}, {head(1, 1) + "ABC//DEF"}, {}, {}, {}, {}, {},
                 {"ABC//DEF"}, true});
    // The lower-case command works, but neither " //ECHO ON" with a leading blank nor "//ECHO ON "
    // with a trailing one turns echo back on, and the leading-blank line is not sent. Echo is on
    // afterwards only because the end restores it.
    c.push_back({"LowerCaseAndBlanks",
                 {"//echo off", "A", " //ECHO ON", "B", "//ECHO ON ", "C"},
                 {"A", "B", "C"},
                 {head(1, 6) + "//echo off"},
                 {},
                 {},
                 {},
                 {},
                 [](TTerminalForm& f, int64_t, const Lines&) { EXPECT_TRUE(f.EchoLocal.Checked); }});
    // A's 100 ms pause runs, but //END ends the run without the pause after itself, hence 100 to
    // 150 ms.
    c.push_back({"EndStopsBeforeThePause", {"A", "//END", "B"}, {"A"}, {head(1, 3) + "A", head(2, 3) + "//END"}, {}, {},
                 {}, {}, [](TTerminalForm&, int64_t ms, const Lines&) {
                     EXPECT_GE(ms, 100);
                     EXPECT_LT(ms, 150);
                 }});
    c.push_back({"BlankLines",
                 {"A", "B", "C", "D", "", "F", "G", "H", "I", ""},
                 {"A", "B", "C", "D", "F", "G", "H", "I"},
                 {head(5, 10) + "[BLANK LINE - NOTHING SENT]"},  // whatever EchoLocal says; not the last line
                 {},
                 {},
                 {note(0, [](TTerminalForm& f) { return std::to_string(f.ScriptLineCount()); })},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm& f, int64_t, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"10"});
                     EXPECT_FALSE(f.EchoLocal.Checked);
                 }});
    // ---- //DELAY
    c.push_back({"DelayDigitsUpToTheFirstOther", {"//DELAY 250MS", "A", "B"}, {"A", "B"},
                 {head(1, 3) + "//DELAY 250MS", head(2, 3) + "A", head(3, 3) + "B"}, {}, {}, {}, {},
                 [](TTerminalForm& f, int64_t ms, const Lines&) {
                     EXPECT_GE(ms, 750);
                     EXPECT_LT(ms, 800);
                     EXPECT_EQ(f.LineDelay, 100);  // given back at the end
                 }});
    // "2.9" becomes 2, and the expanded line is traced again under the same prefix. At 115 ms,
    // after A's 100 ms pause, the delay already reads 2.
    c.push_back({"DelayFromAVariableIsTruncated", {"A", "//DELAY @VAR1@", "B"}, {"A", "B"},
                 {head(1, 3) + "A", head(2, 3) + "//DELAY @VAR1@", head(2, 3) + "//DELAY 2", head(3, 3) + "B"}, {}, {},
                 {setVar(0, "@VAR1@", "2.9"), note(115, [](TTerminalForm& f) { return std::to_string(f.LineDelay); })},
                 {}, [](TTerminalForm& f, int64_t, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"2"});
                     EXPECT_EQ(f.LineDelay, 100);
                 }});
    // With zero delay the run takes only pump passes, at most 30 ms for three lines.
    c.push_back({"DelayZeroLeavesOnlyThePump", {"//DELAY 0", "A", "B"}, {"A", "B"},
                 {head(1, 3) + "//DELAY 0", head(2, 3) + "A", head(3, 3) + "B"}, {}, {}, {}, {},
                 [](TTerminalForm&, int64_t ms, const Lines&) { EXPECT_LE(ms, 30); }});
    c.push_back({"DelayErrorEndsTheRun", {"//DELAY X", "A"}, {},
                 {head(1, 2) + "//DELAY X", "Error: Delay digit parameter error."},
                 {"wiretalk: Error->Delay digit parameter error."}});
    // With cancel-on-error off, the bad delay counts as 0 and is traced as "//DELAY 0"; only A's
    // 100 ms pause remains, so under 150 ms.
    c.push_back({"DelayErrorGoesOnWithoutPauses", {"A", "//DELAY X", "B"}, {"A", "B"},
                 {head(1, 3) + "A", head(2, 3) + "//DELAY X", "Error: Delay digit parameter error.",
                  head(2, 3) + "//DELAY 0", head(3, 3) + "B"},
                 {"wiretalk: Error->Delay digit parameter error."}, {}, {noErrorCancel(0)}, {},
                 [](TTerminalForm&, int64_t ms, const Lines&) { EXPECT_LT(ms, 150); }});
    // The cancel at 700 ms comes before A is sent; the script's delay and echo settings go back to
    // 100 and on.
    c.push_back({"CancelGivesBackDelayAndEcho", {"//DELAY 500", "//ECHO OFF", "A", "B"}, {},
                 {head(1, 4) + "//DELAY 500", head(2, 4) + "//ECHO OFF"}, {}, {}, {cancelPress(700)}, {},
                 [](TTerminalForm& f, int64_t ms, const Lines&) {
                     EXPECT_LT(ms, 720);  // within a pass of the press
                     EXPECT_EQ(f.LineDelay, 100);
                     EXPECT_TRUE(f.EchoLocal.Checked);
                 }});
    // ---- //IF
    c.push_back({"IfRunsTheRestOfTheLine",
                 {"A", "//IF (@VAR1@ == 1) //ECHO OFF", "//IF (@VAR1@ == 1) ABC", "//IF (@VAR1@ == 2) XYZ", "B"},
                 {"A", "ABC", "B"},
                 {head(1, 5) + "A", head(2, 5) + "//IF (@VAR1@ == 1) //ECHO OFF", head(2, 5) + "//ECHO OFF"},
                 {},
                 {},
                 {setVar(0, "@VAR1@", "1")},
                 {},
                 {},
                 {"//IF (@VAR1@ == 1) //ECHO OFF", "//ECHO OFF", "//IF (@VAR1@ == 1) ABC", "//IF (@VAR1@ == 2) XYZ"},
                 true});
    c.push_back({"IfWithAJump", {"X", "//IF (@VAR1@ == 1) //GOTO 4", "A", "B"}, {"X", "B"}, {}, {}, {},
                 {setVar(0, "@VAR1@", "1")}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }, {},
                 {"//IF (@VAR1@ == 1) //GOTO 4", "//GOTO 4"}, true});
    c.push_back({"IfFalseNoJump", {"X", "//IF (@VAR1@ == 1) //GOTO 4", "A", "B"}, {"X", "A", "B"}, {}, {}, {},
                 {setVar(0, "@VAR1@", "2")}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }, {},
                 {"//IF (@VAR1@ == 1) //GOTO 4"}, true});
    // Without parentheses the //IF is neither run nor reported as an error.
    c.push_back({"IfWithoutParenthesisRunsNothing", {"X", "//IF @VAR1@ == 1 A"}, {"X"}, {}, {}, {},
                 {setVar(0, "@VAR1@", "1")}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // ---- pause, cancel, close
    c.push_back({"PauseHoldsTheNextLine", {"A", "B", "C", "D"}, {"A", "B", "C", "D"}, {}, {}, {},
                 {pausePress(250),
                  note(500, [](TTerminalForm& f) { return std::to_string(activeLink()->sent.size()) + " " + f.StatusPanels[2]; }),
                  pausePress(1000)},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm& f, int64_t ms, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"3 PAUSED"});
                     EXPECT_GE(ms, 1100);
                     EXPECT_EQ(f.PauseButton.Caption, "Pause Script");
                 }});
    // Cancelling while paused ends the run within a pass, and the caption stays "Continue".
    c.push_back({"CancelWhilePaused", {"A", "B"}, {"A"}, {head(1, 2) + "A"}, {}, {}, {pausePress(50), cancelPress(300)}, {},
                 [](TTerminalForm& f, int64_t ms, const Lines&) {
                     EXPECT_LT(ms, 320);
                     EXPECT_EQ(f.PauseButton.Caption, "Continue");  // left as it was
                 }});
    // A close query during the run answers "stays" and cancels, so B is never sent; after the run
    // the same query allows the close.
    c.push_back({"CloseBecomesCancel", {"A", "B"}, {"A"}, {head(1, 2) + "A"}, {}, {},
                 {note(50, [](TTerminalForm& f) { return f.FormCloseQuery() ? "closes" : "stays"; })}, {},
                 [](TTerminalForm& f, int64_t, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"stays"});
                     EXPECT_TRUE(f.FormCloseQuery());  // after the run
                 }});
    // ---- script buttons
    c.push_back({"ButtonTakesThePlainLinesPlace",
                 {"A", "//WAIT 300", "B", "//END", "//BUTTON1CLICK:", "S", "//RETURN"},
                 {"A", "B", "S"},
                 {head(1, 7) + "A", head(2, 7) + "//WAIT 300", head(3, 7) + "//GOSUB //BUTTON1CLICK:", head(6, 7) + "S",
                  head(7, 7) + "//RETURN", head(4, 7) + "//END"},
                 {},
                 {},
                 {at(150, [](TTerminalForm& f) { f.ButtonClick(1); }),
                  note(200, [](TTerminalForm&) { return std::to_string(activeLink()->sent.size()); })},
                 {},
                 [](TTerminalForm&, int64_t, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"1"});  // the wait was not shortened
                 }});
    c.push_back({"ButtonTakesACommandLinesPlace",
                 {"A", "//WAIT 300", "//VERBOSE OFF", "C", "//END", "//BUTTON2CLICK:", "S", "//RETURN"},
                 {"A", "S", "C"},
                 {head(1, 8) + "A", head(2, 8) + "//WAIT 300", head(2, 8) + "//GOSUB //BUTTON2CLICK:", head(7, 8) + "S",
                  head(8, 8) + "//RETURN", head(3, 8) + "//VERBOSE OFF", "C"},
                 {},
                 {},
                 {at(150, [](TTerminalForm& f) { f.ButtonClick(2); })}});
    c.push_back({"ButtonWithoutLabel", {"A", "B"}, {"A", "B"}, {"Error: Gosub parameter error. Can't Find Line '//BUTTON3CLICK:'"},
                 {"wiretalk: Error->Gosub parameter error. Can't Find Line '//BUTTON3CLICK:'"}, {},
                 {at(50, [](TTerminalForm& f) { f.ButtonClick(3); })}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // ---- the closed terminal
    // The key handler finds the link gone at line B and closes the connection.
    c.push_back({"ClosedTerminalIsFatal", {"A", "B", "C"}, {"A"},
                 {head(1, 3) + "A", head(2, 3) + "B", "Fatal Error->Attempting to send data on closed terminal"},
                 {"wiretalk: Fatal Error->Attempting to send data on closed terminal"}, {},
                 {at(0, [](TTerminalForm& f) {
                     f.CancelScriptOnError = false;
                     f.LinkHandle = 0;
                 })},
                 {}, [](TTerminalForm& f, int64_t, const Lines&) {
                     EXPECT_FALSE(f.Connected.Checked);
                     EXPECT_FALSE(f.RunScript1.Enabled);
                     EXPECT_FALSE(f.IsConnected);
                 }});
    // ---- //WAIT
    c.push_back({"WaitZeroNoWait", {"//WAIT 0", "//WAIT @VAR1@"}, {}, {head(1, 2) + "//WAIT 0", head(2, 2) + "//WAIT @VAR1@"},
                 {}, {}, {setVar(0, "@VAR1@", "0")}, [](TTerminalForm& f) { f.LineDelay = 0; },
                 [](TTerminalForm&, int64_t ms, const Lines&) { EXPECT_LE(ms, 20); }});
    c.push_back({"WaitDigitsUpToTheFirstOther", {"//WAIT 250MS"}, {}, {head(1, 1) + "//WAIT 250MS"}, {}, {}, {},
                 [](TTerminalForm& f) { f.LineDelay = 0; }, [](TTerminalForm&, int64_t ms, const Lines&) {
                     EXPECT_GE(ms, 250);
                     EXPECT_LE(ms, 270);
                 }});
    c.push_back({"WaitFromAVariableTraces", {"A", "B", "C", "//WAIT @VAR1@", "//WAIT 1500"}, {"A", "B", "C"},
                 {head(1, 5) + "A", head(2, 5) + "B", head(3, 5) + "C", head(4, 5) + "//WAIT @VAR1@",
                  head(4, 5) + "//WAIT 1500", head(5, 5) + "//WAIT 1500"},
                 {}, {}, {setVar(0, "@VAR1@", "1500")}, [](TTerminalForm& f) { f.LineDelay = 0; },
                 [](TTerminalForm&, int64_t ms, const Lines&) {
                     EXPECT_GE(ms, 3000);
                     EXPECT_LT(ms, 3100);
                 }});
    c.push_back({"WaitTruncates", {"A", "//WAIT @VAR1@"}, {"A"}, {head(1, 2) + "A", head(2, 2) + "//WAIT @VAR1@",
                 head(2, 2) + "//WAIT 2"}, {}, {}, {setVar(0, "@VAR1@", "2.9")}, [](TTerminalForm& f) { f.LineDelay = 0; }});
    c.push_back({"WaitError", {"//WAIT X", "A"}, {}, {head(1, 2) + "//WAIT X", "Error: Wait digit parameter error."},
                 {"wiretalk: Error->Wait digit parameter error."}});
    c.push_back({"WaitErrorGoesOn", {"A", "//WAIT X", "B"}, {"A", "B"}, {"Error: Wait digit parameter error."}, {"wiretalk: Error->Wait digit parameter error."},
                 {}, {noErrorCancel(0)}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    c.push_back({"CancelDuringAWait", {"//WAIT 5000", "A"}, {}, {head(1, 2) + "//WAIT 5000"}, {}, {}, {cancelPress(100)}, {},
                 [](TTerminalForm&, int64_t ms, const Lines&) { EXPECT_LE(ms, 120); }});
    // At 450 ms the 500 ms wait is still running, so the status reads "PAUSING..."; by 700 ms it
    // reads "PAUSED". Continuing at 2000 sends A.
    c.push_back({"PauseDuringAWait", {"//WAIT 500", "A"}, {"A"}, {}, {}, {},
                 {pausePress(100),
                  note(450, [](TTerminalForm& f) { return f.StatusPanels[2]; }),
                  note(700, [](TTerminalForm& f) { return f.StatusPanels[2]; }),
                  pausePress(2000)},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm&, int64_t ms, const Lines& notes) {
                     EXPECT_EQ(notes, (Lines{"PAUSING...", "PAUSED"}));
                     EXPECT_GE(ms, 2100);
                 }});
    // ---- //GOTO, //GOSUB, //RETURN
    c.push_back({"GotoZeroIsTooSmall", {"A", "//GOTO 0", "B"}, {"A"}, {"Error: Goto step parameter too small!"},
                 {"wiretalk: Error->Goto step parameter too small!"}, {}, {}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // //GOTO 5 here ends the run without an error, while //GOTO 6 below is reported as too large.
    c.push_back({"GotoOnePastTheEndEnds", {"A", "//GOTO 5", "B"}, {"A"}, {}, {}, {}, {},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    c.push_back({"GotoTwoPastTheEndIsTooLarge", {"A", "//GOTO 6", "B"}, {"A"},
                 {head(1, 3) + "A", head(2, 3) + "//GOTO 6", "Error: Goto step parameter too large!"},
                 {"wiretalk: Error->Goto step parameter too large!"}});
    c.push_back({"GotoFirstLineLoops", {"A", "//GOTO 1"}, {"A", "A", "A"}, {}, {}, {}, {cancelPress(500)},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // The first line matching "loop" regardless of case and surrounding blanks is the target and
    // is not sent; the later "loop" line is reached in order and sent as text.
    c.push_back({"GotoLabelIgnoresCaseAndBlanks", {"//goto loop", "X", "  Loop  ", "A", "loop", "B"}, {"A", "loop", "B"}, {},
                 {}, {}, {}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    c.push_back({"GotoDigitsWin", {"//GOTO 3RD", "X", "Y", "3RD"}, {"Y", "3RD"}, {}, {}, {}, {},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // The trace drops the trailing blank, but the error quotes the label with it.
    c.push_back({"GotoMissingLabel", {"//GOTO NOWHERE ", "A"}, {},
                 {head(1, 2) + "//GOTO NOWHERE", "Error: Goto parameter error. Can't Find Line 'NOWHERE '"},
                 {"wiretalk: Error->Goto parameter error. Can't Find Line 'NOWHERE '"}});
    // The inner //GOSUB's return point replaces the outer one: B, then A, are sent, and the second
    // //RETURN finds no return point and ends the run even with cancel-on-error off.
    c.push_back({"NestedGosubAndTheFatalReturn",
                 {"//GOSUB //SUBA", "//END", "//SUBA", "//GOSUB //SUBB", "A", "//RETURN", "//SUBB", "B", "//RETURN"},
                 {"B", "A"},
                 {"Fatal Error->Return without Gosub"},
                 {"wiretalk: Fatal Error->Return without Gosub"},
                 {},
                 {noErrorCancel(0)},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // With a trailing blank the line is not a return, so no error is raised and A is sent.
    c.push_back({"ReturnWithATrailingBlankIsNoReturn", {"//RETURN ", "A"}, {"A"}, {}, {}, {}, {},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    c.push_back({"GosubErrors", {"A", "//GOSUB 0", "//GOSUB 7", "//GOSUB NONE"}, {"A"},
                 {"Error: Gosub step parameter too small!", "Error: Gosub step parameter too large!",
                  "Error: Gosub parameter error. Can't Find Line 'NONE'"},
                 {"wiretalk: Error->Gosub step parameter too small!", "wiretalk: Error->Gosub step parameter too large!",
                  "wiretalk: Error->Gosub parameter error. Can't Find Line 'NONE'"},
                 {}, {noErrorCancel(0)}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    c.push_back({"ButtonDuringASubroutineReplacesTheReturnPoint",
                 {"//GOSUB //SUB", "//END", "//SUB", "//WAIT 300", "A", "//RETURN", "//BUTTON1CLICK:", "B", "//RETURN"},
                 {"A", "B"},
                 {"Fatal Error->Return without Gosub"},  // the first return point was replaced
                 {"wiretalk: Fatal Error->Return without Gosub"},
                 {},
                 {at(200, [](TTerminalForm& f) { f.ButtonClick(1); })},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // ---- numbers out of range
    c.push_back({"NegativeValuesCountAsZero", {"A", "//DELAY @VAR1@", "//WAIT @VAR1@", "B"}, {"A", "B"},
                 {head(2, 4) + "//DELAY 0"}, {}, {}, {setVar(0, "@VAR1@", "-500")},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm&, int64_t ms, const Lines&) { EXPECT_LT(ms, 150); }});
    c.push_back({"HugeLineNumbersDoNotOverflow", {"A", "//GOTO 99999999999", "//GOSUB 4294967297"}, {"A"},
                 {"Error: Goto step parameter too large!", "Error: Gosub step parameter too large!"},
                 {"wiretalk: Error->Goto step parameter too large!", "wiretalk: Error->Gosub step parameter too large!"},
                 {}, {noErrorCancel(0)}, [](TTerminalForm& f) { f.EchoLocal.Checked = false; }});
    // ---- waits for replies
    c.push_back({"PauseForTheReply", {"Q", "//PAUSESCRIPTFORREPLY()", "A"}, {"Q", "A"},
                 {head(1, 3) + "Q", head(2, 3) + "//PAUSESCRIPTFORREPLY()", "q1", head(3, 3) + "A"}, {},
                 {{"Q", {"q1"}, 500}},
                 {note(300, [](TTerminalForm& f) { return std::to_string(activeLink()->sent.size()) + " " + f.StatusPanels[2]; })},
                 {}, [](TTerminalForm& f, int64_t ms, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"1 Waiting for response..."});
                     EXPECT_GE(ms, 500);
                     EXPECT_LT(ms, 800);
                     EXPECT_EQ(f.PendingReplies, 1);  // A is still unanswered
                 }});
    // The reply arrives 5 ms after Q, so the pause for it ends quickly, well under 250 ms.
    c.push_back({"ReplyAlreadyThere", {"Q", "//PAUSESCRIPTFORREPLY()"}, {"Q"}, {"q1"}, {}, {{"Q", {"q1"}, 5}}, {},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; }, [](TTerminalForm&, int64_t ms, const Lines&) {
                     EXPECT_LT(ms, 250);
                 }});
    c.push_back({"PauseForThreeBatches", {"Q", "//PAUSESCRIPTFORREPLY() 3", "A"}, {"Q", "A"}, {"r1", "r2", "r3"}, {},
                 {{"Q", {"r1", "r2", "r3"}, 300}},
                 {note(700, [](TTerminalForm& f) { return std::to_string(f.PendingReplies) + "[" + f.StatusPanels[2] + "]"; })},
                 [](TTerminalForm& f) { f.EchoLocal.Checked = false; },
                 [](TTerminalForm&, int64_t ms, const Lines& notes) {
                     EXPECT_EQ(notes, Lines{"1[" + head(2, 3) + "//PAUSESCRIPTFORREPLY() 3]"});
                     EXPECT_GE(ms, 900);
                 }});
    // Exactly two of the four forms are parameter errors; with cancel-on-error off the run still
    // sends A.
    c.push_back({"PauseForReplyCounts",
                 {"//PAUSESCRIPTFORREPLY() 0", "//PAUSESCRIPTFORREPLY()X", "//PAUSESCRIPTFORREPLY() X",
                  "//PAUSESCRIPTFORREPLY() ", "A"},
                 {"A"},
                 {"Error: PauseScriptForReply parameter error.", "Error: PauseScriptForReply parameter error."},
                 {"wiretalk: Error->PauseScriptForReply parameter error.",
                  "wiretalk: Error->PauseScriptForReply parameter error."},
                 {},
                 {noErrorCancel(0)},
                 [](TTerminalForm& f) {
                     f.EchoLocal.Checked = false;
                     f.LineDelay = 0;
                 }});
    // ---- //RECONNECT()
    c.push_back({"ReconnectWithAGoodFile", {"A", "//RECONNECT()", "B"}, {"A", "\r\n", "B"},
                 {"wiretalk: Connected via 'KV, TESSEL_USB, 0'", std::string(90, '-'), head(3, 3) + "B"}, {}, {}, {},
                 [](TTerminalForm& f) { kvtest::writeFile(f.HomeFolder + "KV Terminal Settings.ini", "KV, TESSEL_USB, 0\r\n"); },
                 [](TTerminalForm& f, int64_t, const Lines&) {
                     EXPECT_TRUE(f.IsConnected);
                     EXPECT_TRUE(f.Connected.Checked);
                     EXPECT_EQ(logLines(kvtest::readFile(wiretalk::LogFilePath("Message"))),
                               (Lines{"wiretalk: Loaded new connection settings per script, attempting connection on ->KV, "
                                      "TESSEL_USB, 0",
                                      "wiretalk: Connected via 'KV, TESSEL_USB, 0'", "wiretalk: Connection Opened."}));
                 }});
    // Without the settings file the old connection and its settings memo are kept.
    c.push_back({"ReconnectWithoutTheFile", {"A", "//RECONNECT()", "B"}, {"A"},
                 {head(1, 3) + "A", head(2, 3) + "//RECONNECT()", "Error->Could Not load KV Terminal Settings.ini",
                  "Fatal Error->Could Not Reconnect Per Script Command.", kCheck},
                 {"wiretalk: Error->Could Not load KV Terminal Settings.ini",
                  "wiretalk: Error->Could Not Reconnect Per Script Command."},
                 {}, {noErrorCancel(0)}, {}, [](TTerminalForm& f, int64_t, const Lines&) {
                     EXPECT_TRUE(f.IsConnected);  // the old connection stays
                     EXPECT_TRUE(f.Connected.Checked);
                     EXPECT_EQ(f.CommSettingsMemo.Lines, Lines{"KV, TESSEL_USB, 0"});
                 }});
    // With error echo off, the driver's error appears only in the log; the failed open leaves the
    // window disconnected.
    c.push_back({"ReconnectThatFailsToOpen", {"A", "//RECONNECT()", "B"}, {"A"},
                 {"Fatal Error->Could Not Reconnect Per Script Command.", kCheck},
                 {"wiretalk: Unsupported KV Device Driver Attempted-> KV, NOSUCH, 0",
                  "wiretalk: Error->Could Not Reconnect Per Script Command."},
                 {}, {at(0, [](TTerminalForm& f) {
                     f.EchoScriptErrors = false;
                     f.CancelScriptOnError = false;
                 })},
                 [](TTerminalForm& f) { kvtest::writeFile(f.HomeFolder + "KV Terminal Settings.ini", "KV, NOSUCH, 0\r\n"); },
                 [](TTerminalForm& f, int64_t, const Lines&) {
                     EXPECT_FALSE(f.IsConnected);
                     EXPECT_FALSE(f.Connected.Checked);
                     EXPECT_FALSE(f.RunScript1.Enabled);
                 }});
    // ---- the window state after a script that changed every item
    c.push_back({"EndStateAfterEverythingChanged", {"//ECHO OFF", "//DELAY 7", "A"}, {"A"},
                 {head(1, 3) + "//ECHO OFF"}, {}, {},
                 {at(0, [](TTerminalForm& f) {
                     for (size_t i = 0; i < 8; ++i) f.Button[i] = {"Mine" + std::to_string(i), true, {}};
                     f.Plot.Visible = true;
                     f.Plot.AxisAutomatic = f.Plot.AxisAutomaticMaximum = f.Plot.AxisAutomaticMinimum = false;
                     f.Plot.Series[19].Active = true;
                     f.Plot.Series[19].X = {1};
                     f.Plot.Series[19].Y = {2};
                     f.SeriesDetail.Visible = true;
                     f.Minimized = true;
                     f.UseTerminalLine = true;
                     f.TerminalLine = 3;
                     f.ReplyEcho = false;
                     f.EchoScriptErrors = false;
                     f.CancelScriptOnError = false;
                     f.LabelDelimiter = "=";
                     f.OutputLabel = "L";
                     f.ParseVarFromCommand = true;
                     f.SetVariable("@VAR2@", "kept", 0, 0);
                     f.PauseButtonMouseDown();
                     f.PauseButtonMouseDown();
                 })},
                 [](TTerminalForm& f) { f.InjectedLine = "//GOSUB //STALE:"; },
                 [](TTerminalForm& f, int64_t, const Lines&) {
                     for (size_t i = 0; i < 8; ++i) {
                         EXPECT_FALSE(f.Button[i].Visible);
                         EXPECT_EQ(f.Button[i].Caption, "Button" + std::to_string(i + 1));
                     }
                     EXPECT_FALSE(f.Plot.Visible);
                     EXPECT_TRUE(f.Plot.AxisAutomatic && f.Plot.AxisAutomaticMaximum && f.Plot.AxisAutomaticMinimum);
                     for (const wiretalk::PlotSeries& s : f.Plot.Series) EXPECT_TRUE(!s.Active && s.X.empty() && s.Y.empty());
                     EXPECT_FALSE(f.SeriesDetail.Visible);
                     EXPECT_FALSE(f.Minimized);
                     EXPECT_TRUE(f.EchoLocal.Checked);
                     EXPECT_EQ(f.LineDelay, 100);
                     // Left as the script set them.
                     EXPECT_FALSE(f.EchoScriptErrors);
                     EXPECT_FALSE(f.CancelScriptOnError);
                     EXPECT_EQ(f.LabelDelimiter, "=");
                     EXPECT_EQ(f.OutputLabel, "L");
                     EXPECT_TRUE(f.ParseVarFromCommand);
                     EXPECT_EQ(f.GetVariable("@VAR2@"), "kept");
                     EXPECT_EQ(f.PendingReplies, 1);
                     // A stale button line of an earlier run was dropped at the start.
                     EXPECT_EQ(f.InjectedLine, "");
                 }});
    return c;
}

// Lets googletest print a failing case by its name.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Test names come from the case names, so every name must be unique and use only letters, digits
// and underscores.
std::string caseName(const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; }

}  // namespace

class ScriptFixtures : public ScriptTest, public testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptFixtures, Run) {
    const ScriptCase& c = GetParam();
    // The rules are in place before setup and the run, so the first sends already meet them.
    link_.rules = c.rules;
    Notes notes;
    // Points note presses at this run's Notes and unhooks them after the run, so no press can
    // write to a Notes object that no longer exists.
    gNotes = &notes;
    if (c.setup) c.setup(*form_);
    run(c.script, c.presses);
    gNotes = nullptr;
    TTerminalForm& f = *form_;
    // A stall means the pump found nothing due, or ran past its limit, and cancelled the run
    // itself.
    EXPECT_FALSE(pump_->stalled);
    EXPECT_EQ(link_.sent, c.sent);
    EXPECT_EQ(f.Terminal.Lines, c.terminal);
    // The runner's errors (the receive poll's reports of a lost link aside).
    Lines errors;
    for (const std::string& l : logLines(log("Error")))
        if (!l.starts_with("wiretalk: Receiving -> ")) errors.push_back(l);
    EXPECT_EQ(errors, c.errors);
    if (c.checkCommands) {
        EXPECT_EQ(commandLog(), c.commands);
    }
    if (c.check) c.check(f, pump_->elapsed(), notes.seen);
    // Every way out leaves the window as the end of a run does.
    EXPECT_FALSE(f.ScriptRunning);
    EXPECT_FALSE(f.CancelRequested);
    EXPECT_FALSE(f.PauseButton.Visible);
    EXPECT_FALSE(f.CancelButton.Visible);
    EXPECT_TRUE(f.Application1.Enabled && f.Settings1.Enabled && f.Tools1.Enabled);
    // The terminal is read-only exactly when the connection is down.
    EXPECT_EQ(f.Terminal.ReadOnly, !f.IsConnected);
    EXPECT_EQ(f.StringBuilderCaption.Caption, "");
    EXPECT_FALSE(f.UseTerminalLine);
    EXPECT_EQ(f.TerminalLine, 0);
    EXPECT_TRUE(f.ReplyEcho);
    EXPECT_EQ(f.StatusPanels[2], "");
    EXPECT_EQ(f.CurrentRun, nullptr);
}

// cases() is called once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFixtures, testing::ValuesIn(cases()), caseName);
