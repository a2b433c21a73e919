/*
 * Holds the table of script commands that each upper-cased script line is matched against, and the
 * handlers for flow (echo, verbose, delay, wait, goto, gosub, return, pause for replies, end) and
 * for reconnecting. Each handler gets the terminal form and the run state, reads its parameter at
 * a fixed offset in r.Upper, and returns Next or End. Parameter errors go through f.ScriptError,
 * whose result decides whether the script stops. CommandMatches decides whether one table entry
 * applies to a line.
 */
#include "tools/wiretalk/core/ScriptCommands.h"

#include "platform/AtomicSave.h"
#include "tools/wiretalk/core/ScriptHandlers.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "tools/wiretalk/core/WriteLogFile.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace wiretalk {

namespace {

using text::isDigitAt;
using text::readDigits;
using text::trimmed;
using text::upper;

// Upper bound on the bytes read from the settings file by //RECONNECT().
constexpr size_t kSettingsFileCap = 1024 * 1024;

// LineIndex counts from 0 and is shown counting from 1, widened so the +1 cannot overflow: index 4
// in a 10-line count reads "In Script [5 of 10] -> ".
std::string traceHead(const TTerminalForm& f, const ScriptRun& r) {
    return "In Script [" + std::to_string(static_cast<int64_t>(r.LineIndex) + 1) + " of " +
           std::to_string(f.ScriptLineCount()) + "] -> ";
}

// The variable form of //DELAY and //WAIT: the value of the variable that
// `param` names, read with a point and truncated toward zero; false when it
// is no number.
bool variableNumber(TTerminalForm& f, const std::string& param, int32_t& n) {
    // The value is truncated toward zero and clamped to int32: "12.9" gives 12 and "-3.7" gives
    // -3. Infinite values are refused like non-numbers.
    const std::string value = f.GetVariable(TTerminalForm::FindVariableReference(param));
    double d = 0;
    if (!text::readWholeNumber(value, d) || !std::isfinite(d)) return false;
    d = std::trunc(d);
    if (d > std::numeric_limits<int32_t>::max()) d = std::numeric_limits<int32_t>::max();
    if (d < std::numeric_limits<int32_t>::min()) d = std::numeric_limits<int32_t>::min();
    n = static_cast<int32_t>(d);
    return true;
}

// Empty when at is at or past the end, so an offset one past the command's text is always safe.
std::string tail(const std::string& s, size_t at) { return at < s.size() ? s.substr(at) : std::string(); }

// ---------------------------------------------------------------- 1 to 6

ScriptFlow echoOn(TTerminalForm& f, ScriptRun&) { return f.EchoLocal.Checked = true, ScriptFlow::Next; }
ScriptFlow scriptEnd(TTerminalForm&, ScriptRun&) { return ScriptFlow::End; }
ScriptFlow echoOff(TTerminalForm& f, ScriptRun&) { return f.EchoLocal.Checked = false, ScriptFlow::Next; }
ScriptFlow verboseOn(TTerminalForm&, ScriptRun& r) { return r.Verbose = true, ScriptFlow::Next; }
ScriptFlow verboseOff(TTerminalForm&, ScriptRun& r) { return r.Verbose = false, ScriptFlow::Next; }

ScriptFlow delay(TTerminalForm& f, ScriptRun& r) {
    constexpr size_t at = 8;  // behind "//DELAY "
    // Digits right after the command are the literal form, taken without a trace; any other text
    // names a variable.
    if (isDigitAt(r.Upper, at)) {
        f.LineDelay = readDigits(r.Upper, at);
        return ScriptFlow::Next;
    }
    int32_t n = 0;
    if (!variableNumber(f, tail(r.Upper, at), n)) {
        // If ScriptError does not end the script, the delay goes on as 0.
        if (f.ScriptError("Error: Delay digit parameter error.", "wiretalk: Error->Delay digit parameter error.") ==
            ScriptFlow::End)
            return ScriptFlow::End;
        n = 0;
    }
    if (n < 0) n = 0;  // a negative pause counts as none
    if (r.Verbose) f.HandleReply(traceHead(f, r) + "//DELAY " + std::to_string(n), "SCRIPT");
    f.LineDelay = n;
    return ScriptFlow::Next;
}

// ---------------------------------------------------------------- 7 to 12

ScriptFlow wait(TTerminalForm& f, ScriptRun& r) {
    constexpr size_t at = 7;  // behind "//WAIT "
    int32_t n = 0;
    // Only the variable form prints a verbose trace, so the literal form is remembered here.
    const bool digits = isDigitAt(r.Upper, at);
    if (digits) {
        n = readDigits(r.Upper, at);
    } else if (!variableNumber(f, tail(r.Upper, at), n)) {
        if (f.ScriptError("Error: Wait digit parameter error.", "wiretalk: Error->Wait digit parameter error.") ==
            ScriptFlow::End)
            return ScriptFlow::End;
        n = 0;
    }
    if (n < 0) n = 0;  // a negative wait counts as none
    // The old timer is stopped and WaitElapsed cleared before starting, so a flag left from an
    // earlier wait cannot end this one at once.
    f.WaitTimer.Enabled = false;
    f.WaitTimer.Interval = n;
    f.WaitElapsed = false;
    // A zero wait returns without starting the timer or waiting.
    if (n == 0) return ScriptFlow::Next;
    f.StartWaitTimer(n);
    if (!digits && r.Verbose) f.HandleReply(traceHead(f, r) + "//WAIT " + std::to_string(n), "SCRIPT");
    // Blocks inside f.WaitWhile until WaitElapsed becomes true.
    f.WaitWhile([&f] { return !f.WaitElapsed; });
    return ScriptFlow::Next;
}

// //GOTO and //GOSUB: a line number (counted from 1) or a label line.
ScriptFlow jump(TTerminalForm& f, ScriptRun& r, size_t at, const std::string& word, bool call) {
    // Line numbers are stored as number minus 2 and must land in -1..count: with 10 lines "//GOTO
    // 12" gives 10, but "//GOTO 13" is too large and "//GOTO 0" too small. A label instead targets
    // its own index, and the first line whose trimmed upper-case text equals the trimmed parameter
    // wins.
    const int32_t count = f.ScriptLineCount();
    int32_t target = -1;
    if (isDigitAt(r.Upper, at)) {
        // Widened to 64 bits so subtracting 2 cannot wrap.
        const int64_t t = static_cast<int64_t>(readDigits(r.Upper, at)) - 2;
        if (t < -1)
            return f.ScriptError("Error: " + word + " step parameter too small!",
                                 "wiretalk: Error->" + word + " step parameter too small!");
        if (t > count)
            return f.ScriptError("Error: " + word + " step parameter too large!",
                                 "wiretalk: Error->" + word + " step parameter too large!");
        target = static_cast<int32_t>(t);
    } else {
        const std::string label = tail(r.Upper, at);
        const std::string key = trimmed(label);
        for (int32_t j = 0; j <= count && target < 0; ++j)
            if (trimmed(upper(f.ScriptLine(j))) == key) target = j;
        if (target < 0) {
            const std::string message = word + " parameter error. Can't Find Line '" + label + "'";
            return f.ScriptError("Error: " + message, "wiretalk: Error->" + message);
        }
    }
    // There is one return slot, so a second //GOSUB before //RETURN replaces the saved line.
    if (call) r.ReturnLine = r.LineIndex;
    r.LineIndex = target;
    return ScriptFlow::Next;
}

ScriptFlow gotoLine(TTerminalForm& f, ScriptRun& r) { return jump(f, r, 7, "Goto", false); }
ScriptFlow gosub(TTerminalForm& f, ScriptRun& r) { return jump(f, r, 8, "Gosub", true); }

ScriptFlow scriptReturn(TTerminalForm& f, ScriptRun& r) {
    // -1 means no //GOSUB is pending; clearing it after use makes a second //RETURN fatal.
    if (r.ReturnLine == -1) return f.FatalScriptError("Return without Gosub");
    r.LineIndex = r.ReturnLine;
    r.ReturnLine = -1;
    return ScriptFlow::Next;
}

ScriptFlow pauseForReply(TTerminalForm& f, ScriptRun&) {
    // Waits while PendingReplies is above 0, with the wait shown in status panel 2.
    f.StatusPanels[2] = "Waiting for response...";
    f.WaitWhile([&f] { return f.PendingReplies > 0; });
    f.StatusPanels[2].clear();
    return ScriptFlow::Next;
}

ScriptFlow pauseForReplies(TTerminalForm& f, ScriptRun& r) {
    constexpr size_t at = 24;  // behind "//PAUSESCRIPTFORREPLY() "
    // The trailing space in this entry's text keeps it apart from the bare form; the bare form
    // needs the whole line to match.
    if (!isDigitAt(r.Upper, at))
        return f.ScriptError("Error: PauseScriptForReply parameter error.",
                             "wiretalk: Error->PauseScriptForReply parameter error.");
    // This form sets the count itself: "//PAUSESCRIPTFORREPLY() 3" waits until PendingReplies
    // falls back to 0.
    f.PendingReplies = readDigits(r.Upper, at);
    f.WaitWhile([&f] { return f.PendingReplies > 0; });
    f.StatusPanels[2].clear();
    return ScriptFlow::Next;
}

// ---------------------------------------------------------------------- 68

ScriptFlow reconnect(TTerminalForm& f, ScriptRun&) {
    bool open = false;
    // Reloads the settings file into the memo and opens the connection from it. Any std::exception
    // on the way is caught and counts as not open.
    try {
        std::string bytes;
        if (!kvplat::readFileBounded(f.HomeFolder + "KV Terminal Settings.ini", bytes, kSettingsFileCap))
            throw std::runtime_error("the settings file cannot be read");
        f.CommSettingsMemo.SetText(bytes);
        // An empty memo logs an empty first line.
        const std::string first = f.CommSettingsMemo.Lines.empty() ? std::string() : f.CommSettingsMemo.Lines[0];
        WriteLogFile("Message", "wiretalk: Loaded new connection settings per script, attempting connection on ->" + first);
        open = f.OpenConnection();
    } catch (const std::exception&) {
        WriteLogFile("Error", "wiretalk: Error->Could Not load KV Terminal Settings.ini");
        if (f.EchoScriptErrors) f.HandleReply("Error->Could Not load KV Terminal Settings.ini", "SCRIPT");
        open = false;
    }
    // A failed reconnect always ends the script, whatever the error settings are.
    if (!open) {
        WriteLogFile("Error", "wiretalk: Error->Could Not Reconnect Per Script Command.");
        f.HandleReply("Fatal Error->Could Not Reconnect Per Script Command.", "SCRIPT");
        f.HandleReply("Check Connection String, device, and delay parameters to ensure device was available prior to "
                      "reconnect command.",
                      "SCRIPT");
        return ScriptFlow::End;
    }
    WriteLogFile("Message", "wiretalk: Connection Opened.");
    return ScriptFlow::Next;
}

using K = MatchKind;

// The numbered comments count entries from 1. The two //PAUSESCRIPTFORREPLY() entries cannot both
// match one line, and "//SET " is kept off //SET APPTITLE by its match kind rather than by its
// place in the table.
const std::array<ScriptCommand, kScriptCommandCount> kCommands = {{
    {"//ECHO ON", K::Whole, echoOn},                       // 1
    {"//END", K::Whole, scriptEnd},                        // 2
    {"//ECHO OFF", K::Whole, echoOff},                     // 3
    {"//VERBOSE ON", K::Whole, verboseOn},                 // 4
    {"//VERBOSE OFF", K::Whole, verboseOff},               // 5
    {"//DELAY ", K::Prefix, delay},                        // 6
    {"//WAIT ", K::Prefix, wait},                          // 7
    {"//GOTO ", K::Prefix, gotoLine},                      // 8
    {"//RETURN", K::Whole, scriptReturn},                  // 9
    {"//GOSUB ", K::Prefix, gosub},                        // 10
    {"//PAUSESCRIPTFORREPLY()", K::Whole, pauseForReply},  // 11
    {"//PAUSESCRIPTFORREPLY() ", K::Prefix, pauseForReplies},  // 12
    {"//STORESCREEN()", K::Whole, handlers::storeScreen},                // 13
    {"//BUTTON ", K::Prefix, handlers::button},
    {"//PLOT ", K::Prefix, handlers::plot},
    {"//RESTORESCREEN()", K::Whole, handlers::restoreScreen},
    {"//APPENDSCREEN()", K::Whole, handlers::appendScreen},
    {"//PARSE_VAR_FROM_COMMAND?", K::Whole, handlers::parseVarQuery},
    {"//PARSE_VAR_FROM_COMMAND ON", K::Whole, handlers::parseVarOn},
    {"//PARSE_VAR_FROM_COMMAND OFF", K::Whole, handlers::parseVarOff},   // 20
    {"//TONUMBER()", K::Prefix, handlers::toNumber},
    {"//TOTEXT()", K::Prefix, handlers::toText},
    {"//FILEEXISTS?", K::Prefix, handlers::fileExists},
    {"//STRLEN()", K::Prefix, handlers::strLen},
    {"//STRPOS()", K::Prefix, handlers::strPos},
    {"//SUBSTRING()", K::Prefix, handlers::subString},
    {"//LOADFILE()", K::Prefix, handlers::loadFile},
    {"//PRINT ", K::Prefix, handlers::print},
    {"//SET APPTITLE", K::Prefix, handlers::setAppTitle},
    {"//LABEL ", K::Prefix, handlers::label},                      // 30
    {"//SHOWMESSAGE ", K::Prefix, handlers::showMessage},
    {"//CTIME()", K::Prefix, handlers::cTime},
    {"//SETLABELDELIMITER ", K::Prefix, handlers::setLabelDelimiter},
    {"//CLEARLABEL()", K::Prefix, handlers::clearLabel},
    {"//CANCELBUTTON SHOW()", K::Prefix, handlers::cancelButtonShow},
    {"//CANCELBUTTON HIDE()", K::Prefix, handlers::cancelButtonHide},
    {"//APP MINIMIZE()", K::Prefix, handlers::appMinimize},
    {"//APP RESTORE()", K::Prefix, handlers::appRestore},
    {"//CLEAR LOGS", K::Prefix, handlers::clearLogs},
    {"//LOGGER ENABLED", K::Prefix, handlers::loggerEnabled},              // 40
    {"//LOGGER DISABLED", K::Prefix, handlers::loggerDisabled},
    {"//CLEARTERMINAL()", K::Prefix, handlers::clearTerminal},
    {"//ECHOSCRIPTERRORS ON", K::Prefix, handlers::echoScriptErrorsOn},
    {"//ECHOSCRIPTERRORS OFF", K::Prefix, handlers::echoScriptErrorsOff},
    {"//CLEARTERMINAL()", K::Prefix, handlers::clearTerminal},             // 45: a second test, to the same effect
    {"//CANCELSCRIPTONERROR ON", K::Prefix, handlers::cancelOnErrorOn},
    {"//CANCELSCRIPTONERROR OFF", K::Prefix, handlers::cancelOnErrorOff},
    {"//REPLYECHO ON", K::Prefix, handlers::replyEchoOn},
    {"//REPLYECHO OFF", K::Prefix, handlers::replyEchoOff},
    {"//HOME()", K::Whole, handlers::home},                       // 50
    {"//SETTERMINALLINE() ", K::Prefix, handlers::setTerminalLine},
    {"//SAVE()", K::Whole, handlers::saveScreen},
    {"//RUN() ", K::Prefix, handlers::run},
    {"//INPUTQUERY() ", K::Prefix, handlers::inputQuery},
    {"//RUNSCRIPT() ", K::Prefix, handlers::runScript},
    {"//SAVE() ", K::Prefix, handlers::saveFile},
    {"//APPEND() ", K::Prefix, handlers::appendFile},
    {"//SET ", K::PrefixNotAppTitle, handlers::set},
    {"+=", K::Compound, handlers::add},
    {"-=", K::Compound, handlers::subtract},                          // 60
    {"*=", K::Compound, handlers::multiply},
    {"/=", K::Compound, handlers::divide},
    {"|=", K::Compound, handlers::bitOr},
    {"&=", K::Compound, handlers::bitAnd},
    {"//PARSEOUTPARAMETER()", K::Prefix, handlers::parseOutParameter},         // 65: a line that begins with it
    {"//DIM ", K::Prefix, handlers::dim},
    {"//GET ", K::Prefix, handlers::get},
    {"//RECONNECT()", K::Prefix, reconnect},               // 68
}};

}  // namespace

// Gives the table by reference; it lives for the whole program.
const std::array<ScriptCommand, kScriptCommandCount>& ScriptCommands() { return kCommands; }

bool CommandMatches(const ScriptCommand& command, const std::string& upperLine) {
    const std::string text = command.Text;
    switch (command.Kind) {
    // Whole needs the line to equal the text, so trailing characters stop a match.
    case MatchKind::Whole: return upperLine == text;
    case MatchKind::Prefix: return upperLine.starts_with(text);
    // Without the second test, every "//SET APPTITLE" line would also match the general "//SET ".
    case MatchKind::PrefixNotAppTitle: return upperLine.starts_with(text) && !upperLine.starts_with("//SET APPTITLE");
    case MatchKind::Compound: {
        // The operator may stand anywhere, but the line must begin with "//" followed directly by
        // the variable reference, which must start with '@' and have at least one more character.
        // For example, "//@N += 1" matches if FindVariableReference yields "@N".
        if (upperLine.find(text) == std::string::npos) return false;
        const std::string name = TTerminalForm::FindVariableReference(upperLine);
        return name.size() >= 2 && name.front() == '@' && upperLine.starts_with("//" + name);
    }
    }
    // Reached only for a Kind value the switch does not list.
    return false;
}

}  // namespace wiretalk
