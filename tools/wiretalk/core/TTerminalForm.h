// The instrument terminal's main window as a class without a toolkit: the
// terminal state (connection, typing, replies, variables, logs) and models
// of what the window shows. The program's window draws these models and
// forwards its events to the handlers here.
#pragma once

#include "tools/wiretalk/controls/NiGpib.h"
#include "tools/wiretalk/controls/NiSerial.h"
#include "tools/wiretalk/core/LinkcoreBinding.h"
#include "tools/wiretalk/core/ScriptCommands.h"
#include "tools/wiretalk/core/TerminalModel.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace wiretalk {

// One entry of the script variable table.
struct ScriptVariable {
    std::string Name;   // "@NAME@"
    std::string Text;
    float Number = 0.0f;
    uint8_t CaptureArmed = 0;
    int32_t CaptureSkip = 0;
    int32_t Kind = 0;  // 0 text, 1 number
};

constexpr int kVariableTableSize = 1030;
constexpr int kPredefinedVariables = 30;

// Who hands a key to the key handler.
enum class Sender { Window, RunScript1, Other };

class TTerminalForm {
public:
    TTerminalForm();
    ~TTerminalForm();
    TTerminalForm(const TTerminalForm&) = delete;
    TTerminalForm& operator=(const TTerminalForm&) = delete;

    // ---- own members ------------------------------------------------------
    bool CancelRequested = false;
    int LineDelay = 0;
    int UnitNumber = 0;
    int BlockNumber = 0;
    bool WaitElapsed = false;
    bool ScriptRunning = false;
    std::string OutputLabel;
    bool IsConnected = false;
    bool EchoScriptErrors = false;
    bool CancelScriptOnError = false;
    std::string LabelDelimiter;
    bool ReplyEcho = false;
    bool UseTerminalLine = false;
    int TerminalLine = 0;
    bool ParseVarFromCommand = false;
    int DefinedVariableCount = 0;
    std::string InjectedLine;
    std::vector<ScriptVariable> Variables;
    std::string ConnectionText;
    std::string HomeFolder;
    int PendingReplies = 0;
    bool SerialError = false;
    std::string ConnectionKind;
    int32_t LinkHandle = 0;

    // Other spellings of the same members.
    std::string& LinePrefix = OutputLabel;
    bool& TerminalLineMode = UseTerminalLine;
    int32_t& DeviceHandle = LinkHandle;

    // ---- what the window shows --------------------------------------------
    Memo Terminal;
    Memo ClipboardMemo;
    Memo FileIO;
    Memo CommSettingsMemo;  // of the settings dialog
    Label MessageCaption;
    Label StringBuilderCaption;
    std::array<std::string, 5> StatusPanels;
    std::string Caption = "wiretalk- Instrument Terminal";
    std::string ApplicationTitle = "KV Terminal";
    Timer ReadTimer{true, 10};
    Timer MainTimer{true, 1};
    Timer WaitTimer{false, 0};
    Timer ClearDetailTimer{false, 5000};

    MenuItem Application1, Settings1, Tools1;
    MenuItem Connected, RunScript1, SaveCapturedData1, ShowRS232, ShowGPIB;
    MenuItem EnableLogger, SaveLogsinDumpFileFormat, LogAllErrorResponses;
    MenuItem EchoLocal, WordWrap, Debug1, Edit1, Paste1;
    Label CancelButton{"Cancel Script", false, {}};
    Label PauseButton{"Pause Script", false, {}};
    // The eight script buttons: Button[0] is `Button1` ... Button[7] `Button8`.
    std::array<Label, 8> Button;
    PlotModel Plot;
    Label SeriesDetail;
    // The application is minimised (//APP MINIMIZE()); Restore undoes it.
    bool Minimized = false;

    kvnictl::NiSerial NI_RS232;
    kvnictl::NiGpib NI_GPIB;

    // The paste command of the script runner (Ctrl+V and the popup's Paste).
    std::function<void()> PasteHandler;

    // ---- window ------------------------------------------------------------
    void ShowStatusMessage(const std::string& text, Colour colour, bool visible);
    void ShowMessageCaption(const std::string& text, Colour colour, bool visible) {
        ShowStatusMessage(text, colour, visible);
    }
    void SetAppTitle(const std::string& title);

    // ---- connection --------------------------------------------------------
    bool OpenConnection();
    void CloseConnection();
    void ConnectedClick();
    void CreateSettingsFile();
    void NI_RS232Error(int code, const std::string& text);
    void NI_GPIBError(int, const std::string&) {}
    void NI_GPIBGPIBNotify() {}

    // ---- logs ----------------------------------------------------------------
    void EnableLoggerClick();
    void ViewErrorLog1Click();
    void ViewMessageLog1Click();
    void ViewActivityLog1Click();

    // ---- typing and receiving ----------------------------------------------
    void TerminalKeyPress(Sender sender, char& Key);
    void ReadTimerTimer();
    void Copy1Click();
    void Cut1Click();
    void SelectAll1Click();
    void SaveCapturedData1Click();
    // Types a whole text through the key handler, as the window does.
    void TypeText(const std::string& text, Sender sender = Sender::Window);
    // One key as the window hands it on: the handler, then the terminal box
    // (when it is writable and the handler left the key).
    void PressKey(char key, Sender sender = Sender::Window);

    // ---- small window handlers ---------------------------------------------
    void EchoLocalClick() { EchoLocal.Checked = !EchoLocal.Checked; }
    void WordWrapClick();
    void LogAllErrorResponsesClick();
    void ClearTerminal1Click() { Terminal.Clear(); }
    void ClearLogFiles1Click(Sender sender = Sender::Window);
    void Copy2Click() { Copy1Click(); }
    void Paste2Click() {
        if (PasteHandler) PasteHandler();
    }
    void SelectAll2Click() { SelectAll1Click(); }
    void TerminalPopupPopup() { Paste1.Enabled = Connected.Checked; }
    void CancelButtonClick() { CancelRequested = true; }
    void CancelButtonMouseDown() { CancelRequested = true; }
    void PauseButtonMouseDown();
    // A request to close the window: refused while a script runs, which
    // then ends after its current line. True when the window may close.
    bool FormCloseQuery();
    // The tick of `WaitTimer`.
    void WaitTimerTimer();
    void ResetPlot();
    // The script buttons and series by name: the index (0 for Button1 or
    // Series1), -1 for a name that is none of them.
    int FindUserButton(const std::string& name);
    static int FindPlotSeries(const std::string& name);
    // The series forms of //PLOT, given the upper-cased line from its eighth
    // character on; End when an error is to end the script.
    ScriptFlow PlotSeriesCommand(const std::string& text);
    // A click on point `index` of series `series` (from 0): the read-out in
    // `SeriesDetail` for five seconds.
    void PlotClickSeries(int series, int index);
    void ClearDetailTimerTimer();
    void ApplicationRestore() { Minimized = false; }
    // Button 1 to 8: the script's handler of that button is injected.
    void ButtonClick(int number);
    void About1Click();
    static std::string AboutText();

    // ---- variables -----------------------------------------------------------
    int VariableCount() const { return kPredefinedVariables + DefinedVariableCount; }
    void ResetScriptVariables();
    bool DefineVariable(std::string name);
    bool SetVariable(const std::string& name, const std::string& value, uint8_t capture, int32_t skip);
    std::string GetVariable(const std::string& reference);
    std::string ConvertVariable(const std::string& name, const std::string& mode);
    static std::string FindVariableReference(const std::string& text);
    // The target of a substitution: the window, or the file-save dialog (whose
    // values are made safe for a file name).
    enum class Target { Window, SaveDialog };
    std::string SubstituteVariables(std::string text, Target target = Target::Window);
    static std::string StripLineBreaks(const std::string& text);
    static bool IsNumber(const std::string& text);

    // ---- replies -------------------------------------------------------------
    void HandleReply(const std::string& text, const std::string& source);
    void CaptureReply(const std::string& reply);

    // ---- the script runner ---------------------------------------------------
    // Runs the lines of `ClipboardMemo` and returns when the script has
    // ended. An exception it does not catch passes to the caller without the
    // end steps (the Run Script command puts the window back itself).
    void RunScript();
    // The same for the other starters (start-up, Paste, dropped files): the
    // end steps run exactly once also when an exception escapes the loop,
    // and the exception goes no further (it is noted in the "Error" log).
    void RunScriptGuarded();
    void RunScript1Click();
    void Paste1Click();
    // The condition of an "//IF " line: `upperLine` upper-cased, `line` as
    // written; `rest` receives the line behind the condition.
    bool EvaluateCondition(const std::string& upperLine, const std::string& line, std::string& rest);

    // Pieces of the runner that the script commands use.
    int ScriptLineCount() const { return ClipboardMemo.Count(); }
    // Line i of the script; the empty text outside 0 .. count - 1.
    std::string ScriptLine(int32_t index) const;
    // The common error path: the echo text (while `EchoScriptErrors`), the
    // log text to the "Error" log; End while `CancelScriptOnError` is set.
    ScriptFlow ScriptError(const std::string& echo, const std::string& logText);
    // The same with the log line written before the echo.
    ScriptFlow ScriptErrorLoggedFirst(const std::string& logText, const std::string& echo);
    // A fatal error: logged, then echoed (while `EchoScriptErrors`); always End.
    ScriptFlow FatalScriptError(const std::string& message);
    // The wait loop: while `waiting` holds, one pass of the message pump,
    // then out if `CancelRequested` is set.
    void WaitWhile(const std::function<bool()>& waiting);
    // Starts `WaitTimer` with an interval of `ms` and clears `WaitElapsed`.
    void StartWaitTimer(int32_t ms);
    // One pass of the message pump (the kvui message-pump seam).
    void ProcessMessages();
    // Fires the window's timers that are due on the kvui clock (the receive
    // poll, `WaitTimer` and `ClearDetailTimer`); a pump without timers of its
    // own calls it.
    void ServeTimers();
    // The monotonic time of the next timer tick; INT64_MAX when none runs.
    int64_t NextTimerDue() const;
    // The folder that relative paths of scripts start from; empty: the
    // process's current directory.
    std::string CurrentFolder;
    // A path as a script names it (Windows form, any letter case) as the
    // native path of an existing entry where one matches.
    std::string SessionPath(const std::string& path) const;
    // The run in progress (innermost); null when idle.
    ScriptRun* CurrentRun = nullptr;

    // ---- handshake, install record, errors -------------------------------------
    void SendHandshake();
    void EnsureAppRegistryEntry();
    void CheckCommError(const std::string& operation);

private:
    std::string firstSettingsLine() const;
    bool openKv(const std::string& line, int kind, bool fromNumber, int instance);
    bool openSerial(const std::string& line);
    bool openGpib(const std::string& line);
    void successStart(const std::string& line);
    void successEnd(bool startPoll);
    void viewLog(const std::string& caption, const std::string& file, const std::string& failure);
    void keyKv(char key);
    void keySerial(char key);
    void keyGpib(char key);
    void logTraffic(const std::string& text);
    int findVariable(const std::string& name) const;
    void startOfRun(ScriptRun& run);
    void lineLoop(ScriptRun& run);
    ScriptFlow sendPlainLine(ScriptRun& run, std::string& line);
    void traceLine(const ScriptRun& run, bool plain);
    ScriptFlow runCommandTable(ScriptRun& run);
    ScriptFlow paceLine();
    // The end steps; `restoreSaved`: also give back `EchoLocal` and `LineDelay`.
    void endOfRun(const ScriptRun* run, bool restoreSaved);
    void runScript(bool guarded);

    const LinkcoreApi& lc() const { return linkcore(); }
    std::vector<char> receiveBuffer_;
    std::string pendingLine() const { return StringBuilderCaption.Caption; }
    bool lineWasEmpty_ = true;
};

// The same as TTerminalForm::StripLineBreaks, under the name the connection
// code calls.
inline std::string StripLineBreaks(const std::string& text) { return TTerminalForm::StripLineBreaks(text); }

}  // namespace wiretalk
