// The script runner of the terminal window: the start of a run, the line
// loop, the pacing after each line, the end of a run, the starters (Run
// Script, Paste) and the condition of //IF lines.
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "ui/Seams.h"
#include "ui/TerminalSeams.h"

#include <filesystem>
#include <limits>
#include <stdexcept>

namespace wiretalk {

namespace {

using text::upper;

constexpr size_t kScriptRunnerScriptFileCap = 16u * 1024u * 1024u;

// Builds the trace prefix from a 1-based number. For example, 3 and 10 give "In Script [3 of 10]
// -> ".
std::string lineHead(int64_t number, int32_t count) {
    return "In Script [" + std::to_string(number) + " of " + std::to_string(count) + "] -> ";
}

}  // namespace

// ============================================================ window pieces

bool TTerminalForm::FormCloseQuery() {
    // Closing during a run sets CancelRequested and refuses the close. The loop then sees the flag
    // and ends the run, and a later close succeeds.
    if (!ScriptRunning) return true;
    CancelRequested = true;
    return false;
}

void TTerminalForm::WaitTimerTimer() {
    // One-shot: it disables itself. WaitElapsed is what paceLine waits on.
    WaitTimer.Enabled = false;
    WaitElapsed = true;
}

// Clears every series' points and shows it as inactive, makes all axis limits automatic and hides
// the plot. Series titles are kept.
void TTerminalForm::ResetPlot() {
    for (PlotSeries& s : Plot.Series) {
        s.Active = false;
        s.X.clear();
        s.Y.clear();
    }
    Plot.AxisAutomatic = true;
    Plot.AxisAutomaticMaximum = true;
    Plot.AxisAutomaticMinimum = true;
    Plot.Visible = false;
}

void TTerminalForm::StartWaitTimer(int32_t ms) {
    WaitElapsed = false;
    WaitTimer.Start(ms, kvui::monotonicMs());
}

void TTerminalForm::ProcessMessages() { kvui::messagePump()->processMessages(); }

void TTerminalForm::ServeTimers() {
    const int64_t now = kvui::monotonicMs();
    if (WaitTimer.Enabled && now >= WaitTimer.DueMs()) WaitTimerTimer();
    if (ClearDetailTimer.Enabled && now >= ClearDetailTimer.DueMs()) ClearDetailTimerTimer();
    // ReadTimer repeats: it restarts from now before its handler runs. The other two timers
    // disable themselves in their handlers.
    if (ReadTimer.Enabled && now >= ReadTimer.DueMs()) {
        ReadTimer.StartedMs = now;
        ReadTimerTimer();
    }
}

// Gives the earliest due time of the enabled timers, or the largest int64 when none is enabled.
int64_t TTerminalForm::NextTimerDue() const {
    int64_t due = std::numeric_limits<int64_t>::max();
    if (WaitTimer.Enabled) due = std::min(due, WaitTimer.DueMs());
    if (ReadTimer.Enabled) due = std::min(due, ReadTimer.DueMs());
    if (ClearDetailTimer.Enabled) due = std::min(due, ClearDetailTimer.DueMs());
    return due;
}

// ========================================================= runner pieces

std::string TTerminalForm::ScriptLine(int32_t index) const {
    // An index out of range gives an empty line. lineLoop treats that as blank, which lets its
    // last pass at index == count end quietly.
    if (index < 0 || index >= ClipboardMemo.Count()) return std::string();
    return ClipboardMemo.Lines[static_cast<size_t>(index)];
}

// Echoes, then logs. Handlers return its result, so CancelScriptOnError (true at the start of each
// run) decides whether an error stops the script.
ScriptFlow TTerminalForm::ScriptError(const std::string& echo, const std::string& logText) {
    if (EchoScriptErrors) HandleReply(echo, "SCRIPT");
    WriteLogFile("Error", logText);
    return CancelScriptOnError ? ScriptFlow::End : ScriptFlow::Next;
}

// Does the same as ScriptError but writes the log first.
ScriptFlow TTerminalForm::ScriptErrorLoggedFirst(const std::string& logText, const std::string& echo) {
    WriteLogFile("Error", logText);
    if (EchoScriptErrors) HandleReply(echo, "SCRIPT");
    return CancelScriptOnError ? ScriptFlow::End : ScriptFlow::Next;
}

std::string TTerminalForm::SessionPath(const std::string& path) const {
    // A relative path is joined to CurrentFolder with one slash. For example, "/data" and
    // "logs/a.txt" give "/data/logs/a.txt", which is then resolved.
    std::string native = kvplat::mapWindowsPath(path);
    if (!native.empty() && native.front() != '/' && !CurrentFolder.empty())
        native = CurrentFolder + (CurrentFolder.back() == '/' ? "" : "/") + native;
    return kvplat::resolvePath(native);
}

// Ends the run whatever CancelScriptOnError says.
ScriptFlow TTerminalForm::FatalScriptError(const std::string& message) {
    WriteLogFile("Error", "wiretalk: Fatal Error->" + message);
    if (EchoScriptErrors) HandleReply("Fatal Error->" + message, "SCRIPT");
    return ScriptFlow::End;
}

// Pumps messages until the predicate is false or a cancel comes. The caller cannot tell which of
// the two ended the wait.
void TTerminalForm::WaitWhile(const std::function<bool()>& waiting) {
    while (waiting()) {
        ProcessMessages();
        if (CancelRequested) return;
    }
}

// ================================================================ the run

void TTerminalForm::startOfRun(ScriptRun& run) {
    // A leftover injected button line from an earlier run must not run first.
    InjectedLine.clear();
    ResetScriptVariables();
    ScriptRunning = true;
    ReplyEcho = true;
    run.ReturnLine = -1;
    DefinedVariableCount = 0;
    EchoScriptErrors = true;
    // sendPlainLine refuses to send once this is false, and endOfRun takes the disconnect path if
    // it is false at the end.
    IsConnected = true;
    UseTerminalLine = false;
    TerminalLine = 0;
    CancelScriptOnError = true;
    StringBuilderCaption.Caption.clear();
    // The menus stay disabled for the run, and endOfRun enables them again.
    Application1.Enabled = Settings1.Enabled = Tools1.Enabled = false;
    Terminal.ReadOnly = true;
    ParseVarFromCommand = false;
    LabelDelimiter = ": ";
    PendingReplies = 0;
    run.Verbose = true;
    FileIO.Clear();
    // The echo and line-delay settings are saved before any line can change them, and endOfRun
    // restores them on a normal end.
    run.SavedEchoLocal = EchoLocal.Checked;
    run.SavedLineDelay = LineDelay;
    PauseButton.Caption = "Pause Script";
    PauseButton.Visible = true;
    CancelButton.Visible = true;
    CancelRequested = false;
    run.LineIndex = 0;
}

ScriptFlow TTerminalForm::sendPlainLine(ScriptRun&, std::string& line) {
    if (!IsConnected) return FatalScriptError("Attempting to send data on closed terminal");
    if (ParseVarFromCommand) line = SubstituteVariables(line);
    const std::string keys = line;
    // Each character is sent as a key press, followed by one '\0' key. For example, "AB" sends
    // 'A', 'B', '\0'.
    for (size_t i = 0; i <= keys.size(); ++i) {
        char key = i < keys.size() ? keys[i] : '\0';
        TerminalKeyPress(Sender::RunScript1, key);
    }
    // Marks at least one reply as pending.
    if (PendingReplies == 0) PendingReplies = 1;
    return ScriptFlow::Next;
}

void TTerminalForm::traceLine(const ScriptRun& run, bool plain) {
    // The status panel shows the raw script line. The echo shows run.Text, which after a true //IF
    // is only its rest. Verbose adds the prefix, and a non-verbose run echoes plain lines only.
    const std::string head = lineHead(static_cast<int64_t>(run.LineIndex) + 1, ScriptLineCount());
    StatusPanels[2] = head + ScriptLine(run.LineIndex);
    if (!EchoLocal.Checked) return;
    if (run.Verbose)
        HandleReply(head + run.Text, "SCRIPT");
    else if (plain)
        HandleReply(run.Text, "SCRIPT");
}

ScriptFlow TTerminalForm::runCommandTable(ScriptRun& run) {
    // Every matching row with a handler runs, in table order. The first handler that returns End
    // stops the walk.
    for (const ScriptCommand& command : ScriptCommands())
        if (command.Run && CommandMatches(command, run.Upper) && command.Run(*this, run) == ScriptFlow::End)
            return ScriptFlow::End;
    return ScriptFlow::Next;
}

ScriptFlow TTerminalForm::paceLine() {
    WaitTimer.Enabled = false;
    // A negative pause (through a variable in //DELAY) counts as none.
    if (LineDelay > 0) {
        StartWaitTimer(LineDelay);
        while (!WaitElapsed) {
            ProcessMessages();
            StatusPanels[2] = "In Wait Between Lines...";
            if (CancelRequested) break;
        }
    }
    StatusPanels[2] = "Processing Messages...";
    // Pumps once on each line even with no delay, so clicks and a cancel are seen between lines.
    ProcessMessages();
    return CancelRequested ? ScriptFlow::End : ScriptFlow::Next;
}

void TTerminalForm::lineLoop(ScriptRun& run) {
    // The bound includes the count. The pass at index == count reads an empty line and only
    // increments.
    while (run.LineIndex <= ScriptLineCount()) {
        // A pause is shown by the caption "Continue". This loop only pumps messages until that
        // caption changes or a cancel comes.
        while (PauseButton.Caption == "Continue") {
            StatusPanels[2] = "PAUSED";
            ProcessMessages();
            if (CancelRequested) return;
        }
        run.Text = ScriptLine(run.LineIndex);
        if (run.Text.empty()) {
            // A blank line: a trace, and straight on (no pause, no pump).
            const int32_t count = ScriptLineCount();
            // A blank last line and the pass past the end are not traced, because LineIndex + 1
            // must be below the count.
            if (run.Verbose && run.LineIndex + 1 < count)
                HandleReply(lineHead(run.LineIndex + 1, count) + "[BLANK LINE - NOTHING SENT]", "SCRIPT");
            ++run.LineIndex;
            continue;
        }
        run.Upper = upper(run.Text);
        // The loop runs again for the rest of a true //IF or for a line injected by a button.
        // Every other path leaves after one pass.
        for (;;) {
            // A line is plain only if it holds no "//" anywhere, so "//" in the middle makes it a
            // command line.
            const bool plain = run.Text.find("//") == std::string::npos;
            // The empty rest of a true //IF runs nothing.
            if (plain && run.Text.empty()) break;
            if (plain && sendPlainLine(run, run.Text) == ScriptFlow::End) return;
            if (!InjectedLine.empty()) {
                // A script button's line runs in place of this one. A command
                // line runs again after the subroutine's return; a plain line,
                // already sent, is not sent a second time.
                run.Text = run.Upper = InjectedLine;
                // Stepping back makes the increment after pacing land on the same line again. At
                // index 5 it becomes 4, and then 5 once the injected line has run.
                if (!plain) --run.LineIndex;
                InjectedLine.clear();
                continue;
            }
            traceLine(run, plain);
            if (plain) break;
            WriteLogFile("Terminal Activity", "Script File Command -> " + run.Text);
            if (run.Upper.starts_with("//IF ")) {
                std::string rest;
                // A false condition, or a true one with an empty rest, leaves the //IF line itself
                // to the command table.
                if (EvaluateCondition(run.Upper, run.Text, rest)) {
                    // The rest is tested again from the top, so it may be a plain line to send, a
                    // command or another //IF.
                    run.Text = StripLineBreaks(rest);
                    run.Upper = upper(run.Text);
                    continue;
                }
            }
            if (runCommandTable(run) == ScriptFlow::End) return;
            break;
        }
        if (paceLine() == ScriptFlow::End) return;
        ++run.LineIndex;
    }
}

void TTerminalForm::endOfRun(const ScriptRun* run, bool restoreSaved) {
    // The window returns to its idle state: buttons hidden and renamed "Button1" to "Button8",
    // plot reset, menus enabled and the terminal editable.
    StringBuilderCaption.Caption.clear();
    CancelRequested = false;
    PauseButton.Visible = false;
    CancelButton.Visible = false;
    Application1.Enabled = Settings1.Enabled = Tools1.Enabled = true;
    ScriptRunning = false;
    SeriesDetail.Visible = false;
    for (size_t i = 0; i < Button.size(); ++i) {
        Button[i].Visible = false;
        Button[i].Caption = "Button" + std::to_string(i + 1);
    }
    ResetPlot();
    UseTerminalLine = false;
    TerminalLine = 0;
    ReplyEcho = true;
    StatusPanels[2].clear();
    Terminal.ReadOnly = false;
    // If restoreSaved is false or run is null, the script's last echo and delay settings stay in
    // force.
    if (restoreSaved && run) {
        EchoLocal.Checked = run->SavedEchoLocal;
        LineDelay = run->SavedLineDelay;
    }
    ApplicationRestore();
    if (!IsConnected) {
        // The connection was lost during the run: the disconnect path.
        Connected.Checked = true;
        ConnectedClick();
    }
}

void TTerminalForm::runScript(bool guarded) {
    ScriptRun run;
    // CurrentRun points at this run's locals and is set back to the outer run on both exits, so a
    // nested run leaves its caller's pointer intact.
    ScriptRun* const outer = CurrentRun;
    CurrentRun = &run;
    try {
        startOfRun(run);
        lineLoop(run);
    } catch (...) {
        CurrentRun = outer;
        // When an exception escapes, only a guarded run does the end steps here before rethrowing.
        // Ended stops them from running twice.
        if (guarded && !run.Ended) {
            run.Ended = true;
            endOfRun(&run, true);
        }
        throw;
    }
    CurrentRun = outer;
    run.Ended = true;
    endOfRun(&run, true);
}

void TTerminalForm::RunScript() { runScript(false); }

void TTerminalForm::RunScriptGuarded() {
    // Swallows every exception after the end steps have run. The inner try keeps a failing log
    // write from escaping as well.
    try {
        runScript(true);
    } catch (...) {
        try {
            WriteLogFile("Error", "wiretalk:  Could not run script");
        } catch (...) {
        }
    }
}

// ============================================================= the starters

void TTerminalForm::RunScript1Click() {
    // A script starts only when the terminal is marked connected.
    if (!Connected.Checked) return;
    kvui::FileDialogRequest request;
    request.kind = kvui::FileDialogRequest::Open;
    request.defaultExtension = ".txt";
    request.filter =
        "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|KV Protocol File (*.prg)|*.prg|Vireo4 Calibration Files "
        "(*.clb)|*.clb|All Files (*.*)|*.*";
    const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
    if (!answer.ok) return;
    std::error_code ec;
    // Uses the absolute form of the chosen path. If that fails, the path is kept as the dialog
    // gave it.
    std::string path = std::filesystem::absolute(answer.path, ec).string();
    if (ec) path = answer.path;

    std::string failure;
    try {
        std::string bytes, error;
        // Reading is limited to 16 MiB, and the reader's error text goes into the message shown.
        if (!kvplat::readFileBounded(path, bytes, kScriptRunnerScriptFileCap, &error))
            throw std::runtime_error("Cannot open file \"" + path + "\". " + error);
        ClipboardMemo.SetText(bytes);
        StatusPanels[1] = "Running Script...";
        RunScript();
        StatusPanels[1].clear();
        // Both messages are written after RunScript has returned.
        WriteLogFile("Message", "wiretalk: Beginning Script from " + path);
        WriteLogFile("Message", "wiretalk:  Finished Running Script");
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown exception";
    }
    // Each reporting step sits inside a try that swallows everything, so this handler never
    // throws.
    try {
        kvui::messageBox(failure, ApplicationTitle);
        StatusPanels[1].clear();
        kvui::messageBox(
            "Script [" + path + "] could not be opened.\nOr an unhandled exception was thrown within the script.",
            ApplicationTitle);
        WriteLogFile("Error", "wiretalk:  Could not run script");
        // The window back as the end of a run leaves it; the local echo and
        // the pause between lines stay as the script left them.
        endOfRun(nullptr, false);
    } catch (...) {
    }
}

void TTerminalForm::Paste1Click() {
    // A paste while a script runs would replace the running script's lines
    // and nest a second run inside its wait: it is ignored.
    if (ScriptRunning) return;
    // The script lines are cleared before the connection check, so a paste while unconnected still
    // empties them.
    ClipboardMemo.Clear();
    if (!Connected.Checked) return;
    ClipboardMemo.SetText(kvui::clipboardText());
    RunScriptGuarded();
}

// ============================================================ the condition

bool TTerminalForm::EvaluateCondition(const std::string& upperLine, const std::string& line, std::string& rest) {
    // The rest: behind the first ")" and the one character after it. A line
    // without ")" has no rest (it would otherwise run the //IF text itself).
    rest.clear();
    // The rest starts two characters after the first ")". For example, "//IF ($X==1) HELLO" gives
    // "HELLO". A line with nothing past that point has no rest.
    const size_t close = line.find(')');
    if (close != std::string::npos && line.size() > close + 2) rest = line.substr(close + 2);

    // The left operand is the variable reference FindVariableReference finds in the upper-cased
    // line. after is the index just past it, and it is applied to the written line at the same
    // position.
    const std::string left = StripLineBreaks(FindVariableReference(upperLine));
    size_t after = 0;
    if (!left.empty()) {
        const size_t at = upperLine.find(left);
        if (at != std::string::npos) after = at + left.size();
    }
    const std::string behind = after < line.size() ? line.substr(after) : std::string();

    std::string op;
    // Candidates are checked in this order, and the last one found wins. So "<" and "==" together
    // give "==", and CONTAINS, matched only in upper case, wins over all.
    for (const char* candidate : {">", "<", "==", "!=", "CONTAINS"})
        if (behind.find(candidate) != std::string::npos) op = candidate;
    if (left.empty() || op.empty()) return false;

    // The right operand runs from the operator to the next ")". With no ")" it is empty.
    const std::string afterOp = behind.substr(behind.find(op) + op.size());
    const size_t end = afterOp.find(')');
    const std::string right =
        StripLineBreaks(SubstituteVariables(end == std::string::npos ? std::string() : afterOp.substr(0, end)));
    const std::string value = StripLineBreaks(SubstituteVariables(left));

    // An empty right operand is never contained.
    if (op == "CONTAINS") return !right.empty() && value.find(right) != std::string::npos;
    if (IsNumber(value) && IsNumber(right)) {
        // Number comparison goes through float. For example, "16777217" == "16777216" is true,
        // because both become 16777216.
        const float a = static_cast<float>(text::readDecimal(value));
        const float b = static_cast<float>(text::readDecimal(right));
        if (op == ">") return a > b;
        if (op == "<") return a < b;
        if (op == "==") return a == b;
        return a != b;
    }
    // Used when either side is not a number. For example, "B" > "AZ" is true.
    const int order = value.compare(right);  // by character code, 0 to 255
    if (op == ">") return order > 0;
    if (op == "<") return order < 0;
    if (op == "==") return order == 0;
    return order != 0;
}

}  // namespace wiretalk
