// Script commands on variables and texts, and the commands that show texts,
// queue labels, switch modes and act on the window.
#include "platform/Path.h"
#include "tools/wiretalk/core/ScriptHandlers.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "ui/Seams.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sys/stat.h>

namespace wiretalk::handlers {

namespace {

using text::trimmed;
using text::upper;

// The flow value each handler here returns when the script should simply go on with its next line.
constexpr ScriptFlow kScriptTextCommandsNext = ScriptFlow::Next;

// Returns the text from position at onward, or an empty string when at is at or past the end, so
// that substr never throws. Handlers pass a fixed offset here to skip their own command word
// before reading the parameters.
std::string scriptTextCommandsTail(const std::string& s, size_t at) { return at < s.size() ? s.substr(at) : std::string(); }

// The part before the first comma (empty without one) and the part after it
// (the whole text without one).
std::string beforeComma(const std::string& s) {
    const size_t c = s.find(',');
    return c == std::string::npos ? std::string() : s.substr(0, c);
}
std::string afterComma(const std::string& s) {
    const size_t c = s.find(',');
    return c == std::string::npos ? s : s.substr(c + 1);
}
bool hasComma(const std::string& s) { return s.find(',') != std::string::npos; }

// Counts a space and the control characters tab through carriage return (tab, line feed, vertical
// tab, form feed, carriage return) as blanks, the same set isspace uses in the C locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading integer as atol reads it (blanks, a sign, digits up to the
// first other character; 0 without digits), wrapping modulo 2^32.
int32_t leadingInt(const std::string& s, bool* hasDigits = nullptr) {
    // Example: " -12ab" skips the blank, sees the sign, reads 12 and stops at 'a', so it returns
    // -12 with hasDigits true. "abc" returns 0 with hasDigits false. Because the sum is built in
    // uint32_t, overflow wraps instead of being undefined: "4294967297" gives 1.
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    uint32_t v = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10u + static_cast<uint32_t>(s[i] - '0');
        digits = true;
    }
    if (hasDigits) *hasDigits = digits;
    // The negation happens in unsigned arithmetic, and the cast back gives the two's-complement
    // value. For "-5", v becomes 0u - 5 = 4294967291, which casts to -5.
    if (neg) v = 0u - v;
    return static_cast<int32_t>(v);
}

// A whole signed 32-bit number with nothing after it: optional blanks, a
// sign and decimal digits, or (without a sign) a hexadecimal number after
// "$", "x", "X", "0x" or "0X".
bool wholeNumber(const std::string& s, int32_t& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) return false;
    int base = 10;
    bool neg = false;
    // A hexadecimal prefix cannot carry a sign, so "$FF" gives 255 and "-$FF" fails because '$' is
    // not a digit.
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
        base = 16, ++i;
    } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16, i += 2;
    } else if (s[i] == '+' || s[i] == '-') {
        neg = s[i++] == '-';
    }
    // This rejects a prefix or sign with no digits after it. It also rejects a second sign,
    // because from_chars would otherwise accept a '-' after the one already consumed.
    if (i >= s.size() || s[i] == '+' || s[i] == '-') return false;
    int64_t v = 0;
    // The value is read into 64 bits so that hexadecimal up to FFFFFFFF fits before the range
    // checks. Any character that is not a digit, or an out-of-range error, makes the result false.
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    if (neg) v = -v;
    // Hexadecimal keeps 32 bits and reinterprets them as signed: "$FFFFFFFF" gives -1 and
    // "$80000000" gives INT32_MIN. Anything longer than 32 bits fails.
    if (base == 16 && v > 0xFFFFFFFFLL) return false;
    if (base == 16) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Decimal input must fit in int32_t: "-2147483648" passes, "2147483648" fails.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Formats v with exactly two decimals, so 3.14159 becomes "3.14" and 10 becomes "10.00". The
// buffer holds even the largest double written in fixed notation, and "0.00" is returned if
// to_chars still fails.
std::string fixed2(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.00");
}

// Reports message as a script error, passing a second copy with the "wiretalk: " prefix. The
// returned flow is handed back to callers, which stop when it is End.
ScriptFlow scriptTextCommandsError(TTerminalForm& f, const std::string& message) { return f.ScriptError(message, "wiretalk: " + message); }

// Whether a used entry of the table has exactly this name.
bool isVariable(const TTerminalForm& f, const std::string& name) {
    // Only the first VariableCount() entries are in use, capped at the table size, and names must
    // match exactly, including case and the '@' marks.
    for (int i = 0; i < f.VariableCount() && i < kVariableTableSize; ++i)
        if (f.Variables[static_cast<size_t>(i)].Name == name) return true;
    return false;
}

}  // namespace

// ============================================ substitution switch, conversion

ScriptFlow parseVarQuery(TTerminalForm& f, ScriptRun&) {
    // The state is reported through HandleReply with the "SCRIPT" source, so it is shown even when
    // reply echo is off, and it is prefixed by any pending label.
    f.HandleReply(f.ParseVarFromCommand ? "VARIABLES WILL BE PARSED INTO STRING SENT TO INSTRUMENT."
                                        : "VARIABLES WILL NOT BE PARSED INTO STRING SENT TO INSTRUMENT.",
                  "SCRIPT");
    return kScriptTextCommandsNext;
}
// The comma operator sets the flag first and then yields the flow value. The one-line handlers
// below follow the same pattern.
ScriptFlow parseVarOn(TTerminalForm& f, ScriptRun&) { return f.ParseVarFromCommand = true, kScriptTextCommandsNext; }
ScriptFlow parseVarOff(TTerminalForm& f, ScriptRun&) { return f.ParseVarFromCommand = false, kScriptTextCommandsNext; }

// ConvertVariable returns "OK" or a reason such as "VARIABLE NOT FOUND" or "VALUE NOT A NUMBER".
// The reason goes into the error together with the variable's current value as GetVariable shows
// it.
static ScriptFlow convert(TTerminalForm& f, const std::string& name, const char* mode) {
    const std::string answer = f.ConvertVariable(name, mode);
    if (answer == "OK") return kScriptTextCommandsNext;
    return scriptTextCommandsError(f, "Error->" + answer + " Variable ->" + name + " value was [" + f.GetVariable(name) + "]");
}
ScriptFlow toNumber(TTerminalForm& f, ScriptRun& r) { return convert(f, trimmed(scriptTextCommandsTail(r.Upper, 12)), "TOINT"); }
ScriptFlow toText(TTerminalForm& f, ScriptRun& r) { return convert(f, trimmed(scriptTextCommandsTail(r.Upper, 10)), "TOSTRING"); }

// ==================================================================== strings

ScriptFlow fileExists(TTerminalForm& f, ScriptRun& r) {
    // The path variable is the first comma-separated parameter, and the result variable is
    // whatever follows the last comma of the whole line.
    const std::string params = scriptTextCommandsTail(r.Upper, 13);
    const std::string pathParameter = trimmed(beforeComma(params));
    const std::string path = f.GetVariable(pathParameter);
    // An empty path raises an error. If that error does not end the script, execution goes on and
    // stores FALSE in the result.
    if (path.empty() &&
        scriptTextCommandsError(f, "Error->Path is null on FileExists query (check variable -> [" + pathParameter + "])") ==
            ScriptFlow::End)
        return ScriptFlow::End;
    // Because the result is taken after the last comma, any parameters in between are ignored.
    // Without a comma, the whole line is used as the result name, and SetVariable then fails.
    const size_t last = r.Upper.rfind(',');
    const std::string result = trimmed(last == std::string::npos ? r.Upper : r.Upper.substr(last + 1));
    struct stat st;
    // The path is resolved through SessionPath. Only a regular file gives TRUE: a directory, a
    // missing file or a failed stat gives FALSE.
    const bool exists = !path.empty() && ::stat(f.SessionPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!f.SetVariable(result, exists ? "TRUE" : "FALSE", 0, 0))
        return scriptTextCommandsError(f, "Error->Result output cannot be set as parameter (" + result + ") is not a variable.");
    return kScriptTextCommandsNext;
}

ScriptFlow strLen(TTerminalForm& f, ScriptRun& r) {
    const std::string params = scriptTextCommandsTail(r.Upper, 10);
    const std::string result = trimmed(beforeComma(params));
    // The result name comes before the first comma, and the counted text is everything after it,
    // with variables substituted. Example: a numeric variable holding 12 is substituted as
    // "12.00", so the stored length is 5.
    const std::string value = f.SubstituteVariables(trimmed(afterComma(params)));
    if (!f.SetVariable(result, std::to_string(value.size()), 0, 0))
        return scriptTextCommandsError(f, "Error->Strlen() cannot be stored in(" + result + ") Variable not defined?");
    return kScriptTextCommandsNext;
}

ScriptFlow strPos(TTerminalForm& f, ScriptRun& r) {
    // The command is read from the original-case text, but the subject and the search string are
    // both uppercased below, so matching ignores case.
    const std::string params = scriptTextCommandsTail(r.Text, 10);
    const std::string result = trimmed(beforeComma(params));
    const std::string rest = afterComma(params);
    // Without a second comma, both errors are raised in turn. If neither ends the script, the
    // subject comes out empty and 0 is stored.
    if (!hasComma(rest)) {
        if (scriptTextCommandsError(f, "Error->StrPos() Missing String to test Parameter.") == ScriptFlow::End) return ScriptFlow::End;
        if (scriptTextCommandsError(f, "Error->StrPos() Missing Search String Parameter.") == ScriptFlow::End) return ScriptFlow::End;
    }
    const std::string subject = upper(f.SubstituteVariables(upper(trimmed(beforeComma(rest)))));
    const std::string search = f.SubstituteVariables(upper(trimmed(afterComma(rest))));
    // The position is 1-based and stays 0 when either string is empty or there is no match.
    // Example: subject "ABCDEF" and search "CD" give find() 2, which is stored as 3.
    size_t position = 0;
    if (!subject.empty() && !search.empty()) {
        const size_t at = subject.find(search);
        if (at != std::string::npos) position = at + 1;
    }
    if (!f.SetVariable(upper(result), std::to_string(position), 0, 0))
        return scriptTextCommandsError(f, "Error->StrPos() cannot be stored in(" + result + ") Variable not defined?");
    return kScriptTextCommandsNext;
}

ScriptFlow subString(TTerminalForm& f, ScriptRun& r) {
    // The parameters are result, subject, start and length, separated by commas and read from the
    // original-case text.
    const std::string params = scriptTextCommandsTail(r.Text, 13);
    const std::string result = trimmed(beforeComma(params));
    const std::string rest1 = afterComma(params);
    if (!hasComma(rest1)) {
        if (scriptTextCommandsError(f, "Error->SubString() Missing String to test Parameter.") == ScriptFlow::End) return ScriptFlow::End;
        if (scriptTextCommandsError(f, "Error->StrPos() Missing beginning index Parameter.") == ScriptFlow::End) return ScriptFlow::End;
    }
    const std::string rest2 = afterComma(rest1);
    if (!hasComma(rest2) && scriptTextCommandsError(f, "Error->StrPos() Missing ending index Parameter.") == ScriptFlow::End)
        return ScriptFlow::End;
    const std::string subject = f.SubstituteVariables(upper(trimmed(beforeComma(rest1))));
    const std::string startText = f.SubstituteVariables(upper(trimmed(beforeComma(rest2))));
    const std::string lengthText = f.SubstituteVariables(upper(trimmed(afterComma(rest2))));
    // A start or length that is no number counts as 0.
    int32_t start = 0, length = 0;
    if (!wholeNumber(startText, start)) {
        start = 0;
        if (scriptTextCommandsError(f, "Error->SubString() Starting Position is not an valid number (" + startText + ").") ==
            ScriptFlow::End)
            return ScriptFlow::End;
    }
    if (!wholeNumber(lengthText, length)) {
        length = 0;
        if (scriptTextCommandsError(f, "Error->SubString() Ending Position is not an valid number (" + lengthText + ").") ==
            ScriptFlow::End)
            return ScriptFlow::End;
    }
    std::string piece;
    // A start below 1 is treated as 1. A length below 1, or a start past the end, leaves the piece
    // empty. substr itself clips a length that runs past the end, so "ABC" with start 2 and length
    // 10 gives "BC".
    const int64_t from = start < 1 ? 1 : start;
    if (length >= 1 && from <= static_cast<int64_t>(subject.size()))
        piece = subject.substr(static_cast<size_t>(from - 1), static_cast<size_t>(length));
    if (!f.SetVariable(upper(result), piece, 0, 0))
        return scriptTextCommandsError(f, "Error->SubString() cannot be stored in(" + result + ") Variable not defined?");
    return kScriptTextCommandsNext;
}

// ========================================= messages, labels, modes, window

ScriptFlow print(TTerminalForm& f, ScriptRun& r) {
    // The text keeps its case and is printed with the "SCRIPT" source, so it shows regardless of
    // reply echo and carries any pending label in front of it.
    f.HandleReply(f.SubstituteVariables(scriptTextCommandsTail(r.Text, 8)), "SCRIPT");
    return kScriptTextCommandsNext;
}

ScriptFlow setAppTitle(TTerminalForm& f, ScriptRun& r) {
    // The title follows the "=" and the one character behind it; a line
    // without "=" names no title and is left alone.
    const size_t eq = r.Text.find('=');
    if (eq == std::string::npos) return kScriptTextCommandsNext;
    // SetAppTitle also updates ApplicationTitle, which later message boxes use as their caption.
    f.SetAppTitle(f.SubstituteVariables(scriptTextCommandsTail(r.Text, eq + 2)));
    return kScriptTextCommandsNext;
}

ScriptFlow label(TTerminalForm& f, ScriptRun& r) {
    // Labels pile up in OutputLabel, each followed by the current delimiter, until the next
    // HandleReply prefixes them to its line and clears them. Example: a label "TEMP" with
    // delimiter ": " followed by the reply "25" shows "TEMP: 25".
    f.OutputLabel += f.SubstituteVariables(scriptTextCommandsTail(r.Upper, 8)) + f.LabelDelimiter;
    return kScriptTextCommandsNext;
}

ScriptFlow showMessage(TTerminalForm& f, ScriptRun& r) {
    // The box is captioned with the current ApplicationTitle, and the text keeps its original
    // case.
    kvui::messageBox(f.SubstituteVariables(scriptTextCommandsTail(r.Text, 14)), f.ApplicationTitle);
    return kScriptTextCommandsNext;
}

ScriptFlow cTime(TTerminalForm& f, ScriptRun&) {
    f.HandleReply(DateTimeText(), "SCRIPT");
    return kScriptTextCommandsNext;
}

ScriptFlow setLabelDelimiter(TTerminalForm& f, ScriptRun& r) {
    // The new delimiter applies only to labels added after this command, because label() appends
    // the delimiter at the time it runs.
    f.LabelDelimiter = f.SubstituteVariables(scriptTextCommandsTail(r.Upper, 20));
    return kScriptTextCommandsNext;
}

// Drops any labels still waiting for the next reply.
ScriptFlow clearLabel(TTerminalForm& f, ScriptRun&) { return f.OutputLabel.clear(), kScriptTextCommandsNext; }
ScriptFlow cancelButtonShow(TTerminalForm& f, ScriptRun&) { return f.CancelButton.Visible = true, kScriptTextCommandsNext; }
ScriptFlow cancelButtonHide(TTerminalForm& f, ScriptRun&) { return f.CancelButton.Visible = false, kScriptTextCommandsNext; }
ScriptFlow appMinimize(TTerminalForm& f, ScriptRun&) { return f.Minimized = true, kScriptTextCommandsNext; }
ScriptFlow appRestore(TTerminalForm& f, ScriptRun&) { return f.ApplicationRestore(), kScriptTextCommandsNext; }
// Passing RunScript1 as the sender makes ClearLogFiles1Click skip its confirmation box.
ScriptFlow clearLogs(TTerminalForm& f, ScriptRun&) { return f.ClearLogFiles1Click(Sender::RunScript1), kScriptTextCommandsNext; }

ScriptFlow loggerEnabled(TTerminalForm& f, ScriptRun&) {
    // The click handler runs only when the state actually changes, so the marker file and
    // LoggingEnabled follow the checkbox without being rewritten needlessly.
    if (!f.EnableLogger.Checked) {
        f.EnableLogger.Checked = true;
        f.EnableLoggerClick();
    }
    return kScriptTextCommandsNext;
}

ScriptFlow loggerDisabled(TTerminalForm& f, ScriptRun&) {
    if (f.EnableLogger.Checked) {
        f.EnableLogger.Checked = false;
        f.EnableLoggerClick();
    }
    return kScriptTextCommandsNext;
}

ScriptFlow clearTerminal(TTerminalForm& f, ScriptRun&) { return f.Terminal.Clear(), kScriptTextCommandsNext; }
ScriptFlow echoScriptErrorsOn(TTerminalForm& f, ScriptRun&) { return f.EchoScriptErrors = true, kScriptTextCommandsNext; }
ScriptFlow echoScriptErrorsOff(TTerminalForm& f, ScriptRun&) { return f.EchoScriptErrors = false, kScriptTextCommandsNext; }
ScriptFlow cancelOnErrorOn(TTerminalForm& f, ScriptRun&) { return f.CancelScriptOnError = true, kScriptTextCommandsNext; }
ScriptFlow cancelOnErrorOff(TTerminalForm& f, ScriptRun&) { return f.CancelScriptOnError = false, kScriptTextCommandsNext; }
ScriptFlow replyEchoOn(TTerminalForm& f, ScriptRun&) { return f.ReplyEcho = true, kScriptTextCommandsNext; }
ScriptFlow replyEchoOff(TTerminalForm& f, ScriptRun&) { return f.ReplyEcho = false, kScriptTextCommandsNext; }

ScriptFlow home(TTerminalForm& f, ScriptRun&) {
    f.UseTerminalLine = true;
    f.TerminalLine = 0;
    return kScriptTextCommandsNext;
}

ScriptFlow setTerminalLine(TTerminalForm& f, ScriptRun& r) {
    const std::string param = scriptTextCommandsTail(r.Upper, 20);
    int32_t number = 0;
    // A parameter that starts with digits is read directly. Otherwise the parameter is treated as
    // a variable reference, and that variable's value supplies the line number.
    if (text::isDigitAt(param, 0)) {
        number = text::readDigits(param, 0);
    } else {
        const std::string value = f.GetVariable(TTerminalForm::FindVariableReference(param));
        bool digits = false;
        number = leadingInt(value, &digits);
        if (!TTerminalForm::IsNumber(value) || !digits) return kScriptTextCommandsNext;
    }
    // A negative line counts as out of range: nothing is written outside
    // the terminal's lines.
    if (number >= 0 && number < f.Terminal.Count()) {
        f.UseTerminalLine = true;
        f.TerminalLine = number;
    } else {
        f.UseTerminalLine = false;
        f.TerminalLine = 0;
    }
    return kScriptTextCommandsNext;
}

ScriptFlow saveScreen(TTerminalForm& f, ScriptRun&) { return f.SaveCapturedData1Click(), kScriptTextCommandsNext; }

ScriptFlow inputQuery(TTerminalForm& f, ScriptRun& r) {
    // The variable is the first @...@ pair in the line, and the prompt is everything after the
    // first comma, with variables substituted.
    const std::string name = TTerminalForm::FindVariableReference(r.Upper);
    const size_t comma = r.Upper.find(',');
    if (name.empty() || comma == std::string::npos)
        return f.ScriptError("Error: Invalid InputQuery() specified!", "wiretalk: Invalid InputQuery() specified!");
    const std::string prompt = f.SubstituteVariables(r.Upper.substr(comma + 1));
    // The box is pre-filled with the variable's current value, so a numeric variable shows its
    // two-decimal form.
    const kvui::InputAnswer answer = kvui::inputBox("Input Requested", prompt, f.GetVariable(name), 255);
    // Cancelling does not raise a script error; it only sets CancelRequested, and the variable
    // keeps its value.
    if (answer.ok)
        f.SetVariable(name, answer.text, 0, 0);
    else
        f.CancelRequested = true;
    return kScriptTextCommandsNext;
}

// ================================================================= variables

ScriptFlow set(TTerminalForm& f, ScriptRun& r) {
    // The name is taken from the uppercased text, but the value is cut from the original text at
    // the same index. This relies on both strings having the same length.
    const std::string name = TTerminalForm::FindVariableReference(r.Upper);
    if (name.empty() &&
        f.ScriptErrorLoggedFirst("wiretalk: Error->Set command used to set variable but no variable name specified.",
                                 "Error->Set command used to set variable but no variable name specified.") ==
            ScriptFlow::End)
        return ScriptFlow::End;
    const size_t eq = r.Upper.find('=');
    if (eq == std::string::npos)
        return f.ScriptErrorLoggedFirst("wiretalk: Error->Set command used but no '=' specified.",
                                        "Error->Set command used but no '=' specified.");
    f.SetVariable(name, r.Text.substr(eq + 1), 0, 0);
    return kScriptTextCommandsNext;
}

namespace {

enum class Op { Add, Subtract, Multiply, Divide, Or, And };

ScriptFlow compound(TTerminalForm& f, ScriptRun& r, const char* op, Op kind) {
    const size_t at = r.Upper.find(op);
    // A line without the operator is left alone, and the operator is taken to be two characters
    // wide when the right-hand side is cut.
    if (at == std::string::npos) return kScriptTextCommandsNext;
    const std::string name = TTerminalForm::FindVariableReference(r.Upper);
    // The line must begin with "//" immediately followed by the variable, as in "//@X@+=5". Any
    // other shape does nothing and raises no error.
    if (name.size() < 2 || name.front() != '@' || !r.Upper.starts_with("//" + name)) return kScriptTextCommandsNext;
    // The left operand is the variable's current value as text, so a numeric variable arrives as,
    // for example, "12.00".
    const std::string left = f.SubstituteVariables(name);
    const std::string right = f.SubstituteVariables(r.Upper.substr(at + 2));
    // If either side is not a number, the command is silently skipped.
    if (!TTerminalForm::IsNumber(left) || !TTerminalForm::IsNumber(right)) return kScriptTextCommandsNext;
    std::string result;
    if (kind == Op::Or || kind == Op::And) {
        // Each side is reduced to its leading integer before the bitwise operation. Example:
        // "12.00" with right side 3 and |= gives 12 | 3 = 15, stored as "15".
        const uint32_t a = static_cast<uint32_t>(leadingInt(left)), b = static_cast<uint32_t>(leadingInt(right));
        result = std::to_string(static_cast<int32_t>(kind == Op::Or ? (a | b) : (a & b)));
    } else {
        // Arithmetic is done in long double and the result is stored with two decimals. Example:
        // 10 /= 4 stores "2.50".
        const long double a = text::readDecimal(left), b = text::readDecimal(right);
        long double v = 0;
        switch (kind) {
        case Op::Add: v = a + b; break;
        case Op::Subtract: v = a - b; break;
        case Op::Multiply: v = a * b; break;
        default: v = a / b; break;
        }
        const double d = static_cast<double>(v);
        // Dividing by zero gives an infinite or NaN result. After the error, if the script goes
        // on, the variable holds the text "NaN", which IsNumber rejects, so it is stored as text.
        if (kind == Op::Divide && !std::isfinite(d)) {
            if (f.ScriptError("Error: During Division Operation - Divide by Zero Error",
                              "wiretalk: During Division Operation - Divide by Zero") == ScriptFlow::End)
                return ScriptFlow::End;
            f.SetVariable(name, "NaN", 0, 0);
            return kScriptTextCommandsNext;
        }
        result = fixed2(d);
    }
    f.SetVariable(name, result, 0, 0);
    return kScriptTextCommandsNext;
}

}  // namespace

ScriptFlow add(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "+=", Op::Add); }
ScriptFlow subtract(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "-=", Op::Subtract); }
ScriptFlow multiply(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "*=", Op::Multiply); }
ScriptFlow divide(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "/=", Op::Divide); }
ScriptFlow bitOr(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "|=", Op::Or); }
ScriptFlow bitAnd(TTerminalForm& f, ScriptRun& r) { return compound(f, r, "&=", Op::And); }

ScriptFlow parseOutParameter(TTerminalForm& f, ScriptRun& r) {
    // result , input , delimiter , index: a parameter without its comma is
    // empty, and so are the ones after it.
    std::string p[4];
    std::string rest = scriptTextCommandsTail(r.Upper, 21);
    // Only the first three commas split the parameters. The index parameter keeps everything after
    // the third comma, including any further commas.
    for (int i = 0; i < 3; ++i) {
        const size_t c = rest.find(',');
        if (c == std::string::npos) {
            rest.clear();
            break;
        }
        p[i] = rest.substr(0, c);
        rest = rest.substr(c + 1);
    }
    p[3] = rest;
    for (std::string& s : p) s = trimmed(s);
    const std::string& result = p[0];
    const std::string& input = p[1];
    const std::string& delimiter = p[2];
    const std::string head = "Error: ";
    const std::string logHead = "wiretalk: Error-> ";
    // The result parameter must name a defined variable exactly as written, with no substitution.
    if (!isVariable(f, result))
        return f.ScriptError(head + "Result Parameter in //PARSEOUTPARAMETER() function (" + result +
                                 ") Not A Defined Variable.",
                             logHead + "Result Parameter in //PARSEOUTPARAMETER()(" + result + ") Not A Definded Variable.");
    // The input and the delimiter are both variable names whose values are used. An undefined name
    // and an empty value give the same error.
    const std::string s0 = f.GetVariable(input);
    if (s0.empty())
        return f.ScriptError(head + "Input Parameter in //PARSEOUTPARAMETER() function (" + input +
                                 ") Not A Defined Variable Or is an Empty String.",
                             logHead + "Input Parameter in //PARSEOUTPARAMETER()(" + input + ") Not A Definded Variable.");
    const std::string d0 = f.GetVariable(delimiter);
    if (d0.empty())
        return f.ScriptError(head + "Delimiter Parameter in //PARSEOUTPARAMETER() function (" + delimiter +
                                 ") Not A Defined Variable Or is an Empty String.",
                             logHead + "Delimiter Parameter in //PARSEOUTPARAMETER()(" + delimiter +
                                 ") Not A Definded Variable.");
    // The index may be a literal or contain variable references.
    const std::string index = f.SubstituteVariables(p[3]);
    if (!TTerminalForm::IsNumber(index))
        return f.ScriptError(head + "Parameter Index Parameter in //PARSEOUTPARAMETER() function (" + index +
                                 ") is not a valid integer.",
                             logHead + "Parameter Index Parameter in //PARSEOUTPARAMETER()(" + index +
                                 ") is not a valid integer.");
    // Only the whole part of the index counts, so "3.7" selects field 3.
    const int32_t n = leadingInt(index);
    if (n < 1)
        return f.ScriptError(head + "Parameter Index Parameter in //PARSEOUTPARAMETER() function (" +
                                 std::to_string(n) + ") is less than 1.",
                             logHead + "Parameter Index Parameter in //PARSEOUTPARAMETER()(" + std::to_string(n) +
                                 ") is less than 1.");
    // The delimiter is trimmed, so a delimiter made only of blanks becomes empty. In that case
    // index 1 returns the whole input and any higher index reports the field as not found.
    const std::string d = trimmed(d0);
    std::string s = s0;
    // A delimiter of several characters is skipped whole.
    for (int32_t k = n; k > 1; --k) {
        const size_t at = d.empty() ? std::string::npos : s.find(d);
        if (at == std::string::npos) {
            const std::string message = "Parameter for Index Parameter in //PARSEOUTPARAMETER() function (" +
                                        std::to_string(n) + ") in Input Variable (" + s0 + ") could not be found.";
            return f.ScriptError(head + message, logHead + message);
        }
        s = s.substr(at + d.size());
    }
    // The last field has no delimiter after it, so the rest of the text is taken as a whole.
    const size_t end = d.empty() ? std::string::npos : s.find(d);
    f.SetVariable(result, trimmed(end == std::string::npos ? s : s.substr(0, end)), 0, 0);
    return kScriptTextCommandsNext;
}

ScriptFlow dim(TTerminalForm& f, ScriptRun& r) {
    // DefineVariable refuses names that are not wrapped in '@', names already in the table, and
    // additions to a full table. Each of these becomes the same error here.
    if (!f.DefineVariable(TTerminalForm::FindVariableReference(r.Upper)))
        return f.ScriptError("Error: Unable to define variable.", "wiretalk: Unable to define variable.");
    return kScriptTextCommandsNext;
}

ScriptFlow get(TTerminalForm& f, ScriptRun& r) {
    const std::string name = TTerminalForm::FindVariableReference(r.Upper);
    if (name.empty() &&
        f.ScriptErrorLoggedFirst("wiretalk: Error->Set command used to get variable but no variable name specified.",
                                 "Error->Get command used to set variable but no variable name specified.") ==
            ScriptFlow::End)
        return ScriptFlow::End;
    const size_t comma = r.Upper.find(',');
    // The number after the first comma is how many replies to skip, and it is 0 without a comma.
    const int32_t skip = comma == std::string::npos ? 0 : leadingInt(r.Upper.substr(comma + 1));
    // This clears the variable and arms it for capture. CaptureReply then stores the reply that
    // arrives after skip others have passed, so a skip of 2 stores the third instrument reply,
    // after which the variable is disarmed.
    f.SetVariable(name, "", 1, skip);
    return kScriptTextCommandsNext;
}

}  // namespace wiretalk::handlers
