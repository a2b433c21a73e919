/*
 * Runs an instrument terminal window: it opens one of three link kinds (the KV link library
 * through lc(), a serial port or a GPIB device), chosen by parsing the first line of the settings
 * memo. Typed keys pass through TerminalKeyPress, which builds the pending line in
 * StringBuilderCaption.Caption and hands each key to keyKv, keySerial or keyGpib according to
 * ConnectionKind. ReadTimerTimer polls the open link and passes each reply to HandleReply, which
 * writes it to the terminal behind any pending label, either appended or at a fixed line. While a
 * script runs, HandleReply also passes the reply to CaptureReply for armed variables. Script
 * variables live in a fixed table searched by name, and SetVariable, GetVariable and
 * SubstituteVariables all go through findVariable. Marker files in the program folder keep the
 * logging and wrapping choices from one start to the next.
 */
#include "tools/wiretalk/core/TTerminalForm.h"

#include "platform/AtomicSave.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "tools/wiretalk/core/ConnectionString.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "ui/Seams.h"
#include "ui/TerminalSeams.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace wiretalk {

namespace {

constexpr const char* kTitle = "wiretalk- Instrument Terminal";
constexpr const char* kDefaultSettingsLine = "NI, RS232, 9600, N, 8, 1, 1";
// Size of the buffer used for every KV receive, allocated in openKv and reused by the poll.
constexpr size_t kReceiveBufferSize = 1000000;
// The settings file and the marker are other tools' files too: read them bounded.
constexpr size_t kSmallFileCap = 1024 * 1024;

// Any kind of file system entry counts as existing here, including a directory.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A key of 0 also ends a line; the key handlers do not append it to the pending text.
bool isLineEnd(char key) { return key == '\r' || key == '\n' || key == 0; }

using text::trimmed;
using text::upper;

using text::readDecimal;
using text::readWholeNumber;

// The float is widened to double and given two decimals, so a stored 5 reads back as "5.00".
std::string tTerminalFormFixed2(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

}  // namespace

// ============================================================== construction

TTerminalForm::TTerminalForm() {
    // Step 2: the variable table.
    Variables.assign(kVariableTableSize, ScriptVariable{});
    // Step 4: the members' first values.
    LoggingEnabled = false;
    LineDelay = 100;
    LabelDelimiter = ": ";
    EchoScriptErrors = true;
    CancelScriptOnError = true;
    ReplyEcho = true;
    // Step 5: the program folder.
    AppFolder = kvplat::appDir();
    // A trailing '/' is ensured so that file names can be appended directly, as with "Enable
    // Logger" below.
    if (AppFolder.empty() || AppFolder.back() != '/') AppFolder += '/';
    HomeFolder = AppFolder;
    ConnectionKind.clear();
    LinkHandle = 0;

    // Design states of the menus, labels and the settings dialog's memo.
    EnableLogger.Checked = true;
    ShowRS232.Enabled = false;
    ShowGPIB.Enabled = false;
    EchoLocal.Checked = true;
    WordWrap.Checked = true;
    Debug1.Visible = false;
    Edit1.Visible = false;
    ClipboardMemo.WordWrap = false;
    FileIO.WordWrap = false;
    ClipboardMemo.Visible = FileIO.Visible = false;
    CommSettingsMemo.Lines = {kDefaultSettingsLine};
    for (size_t i = 0; i < Button.size(); ++i) Button[i].Caption = "Button" + std::to_string(i + 1);
    ResetPlot();
    // Runs for control code 22 in TerminalKeyPress.
    PasteHandler = [this] { Paste1Click(); };
    // A serial error reported through this callback sets SerialError, which openSerial checks
    // after configuring the port.
    NI_RS232.OnError = [this](int code, const std::string& text) { NI_RS232Error(code, text); };
    NI_GPIB.OnError = [this](int code, const std::string& text) { NI_GPIBError(code, text); };

    // Step 6: the logging marker.
    LoggingEnabled = fileExists(AppFolder + "Enable Logger");
    // Step 7: wrapping.
    WordWrap.Checked = !fileExists(AppFolder + "Dont Wrap Text");
    Terminal.WordWrap = WordWrap.Checked;
    // Step 8: the dump format.
    DumpFormat = false;
    if (LoggingEnabled) {
        std::string marker;
        // The marker's first line decides the log format: only the exact text "DUMP FORMAT" turns
        // dump format on.
        kvplat::readFileBounded(AppFolder + "Enable Logger", marker, kSmallFileCap);
        FileIO.SetText(marker);
        const std::string line0 = FileIO.Lines.empty() ? std::string() : FileIO.Lines[0];
        if (line0 == "DUMP FORMAT") {
            SaveLogsinDumpFileFormat.Checked = true;
            DumpFormat = true;
        }
    }
    // The checkbox follows the marker file, replacing the design state set above.
    EnableLogger.Checked = LoggingEnabled;
    SaveLogsinDumpFileFormat.Enabled = LoggingEnabled;
    // Step 9: the install record.
    EnsureAppRegistryEntry();
}

TTerminalForm::~TTerminalForm() = default;

// ==================================================================== window

void TTerminalForm::ShowStatusMessage(const std::string& text, Colour colour, bool visible) {
    MessageCaption.FontColour = colour;
    MessageCaption.Visible = visible;
    MessageCaption.Caption = text;
}

void TTerminalForm::SetAppTitle(const std::string& title) {
    Caption = title;
    ApplicationTitle = title;
}

// ================================================================ connection

std::string TTerminalForm::firstSettingsLine() const {
    return CommSettingsMemo.Lines.empty() ? std::string() : CommSettingsMemo.Lines[0];
}

// Shared steps of every successful open, run before the kind-specific setup; successEnd finishes
// the sequence afterwards.
void TTerminalForm::successStart(const std::string& line) {
    const std::string connected = "wiretalk: Connected via '" + line + "'";
    Terminal.Add(connected);
    Terminal.Add(std::string(90, '-'));
    WriteLogFile("Message", connected);
    Connected.Checked = true;
    RunScript1.Enabled = true;
    Terminal.ReadOnly = false;
}

void TTerminalForm::successEnd(bool startPoll) {
    // GPIB passes false, so the receive poll is not turned on there.
    if (startPoll) ReadTimer.Enabled = true;
    StatusPanels[0] = "Connected";
    ConnectionText = firstSettingsLine();
    IsConnected = true;
    SetAppTitle(std::string(kTitle) + " - [" + ConnectionText + "]");
}

bool TTerminalForm::OpenConnection() {
    // A connection that is already open is closed first, and the menus stay disabled until an open
    // succeeds.
    if (IsConnected) CloseConnection();
    NI_RS232.Reset();
    NI_GPIB.Reset();
    Terminal.Clear();
    SaveCapturedData1.Enabled = false;
    RunScript1.Enabled = false;
    Connected.Checked = false;
    ConnectionKind.clear();

    const std::string line = firstSettingsLine();
    const ParsedConnection p = parseConnectionString(line);
    // Unit and block are kept for SendHandshake, which types them after a successful open.
    UnitNumber = p.unit;
    BlockNumber = p.block;
    switch (p.form) {
    case ConnectionForm::KV: return openKv(line, p.kind, p.kindFromNumber, p.instance);
    case ConnectionForm::Serial: return openSerial(line);
    case ConnectionForm::Gpib: return openGpib(line);
    case ConnectionForm::None: break;
    }
    return false;
}

bool TTerminalForm::openKv(const std::string& line, int kind, bool fromNumber, int instance) {
    ConnectionKind = "KV";
    // A negative kind means the driver is not supported: the user is told, the attempt is logged,
    // and no link is opened.
    if (kind < 0) {
        kvui::messageBox("Unsupported KV Device Driver Identified", ApplicationTitle);
        WriteLogFile("Error", "wiretalk: Unsupported KV Device Driver Attempted-> " + line);
        return false;
    }
    if (fromNumber)
        WriteLogFile("Message", "wiretalk: Unsupported KV Device Driver Attempted-> " + line + " at " +
                                    std::to_string(kind) + " linkcoreId");
    // A handle of 0 means the open failed, and the method returns false after the error check.
    LinkHandle = OpenEDIDevice(lc(), kind, instance);
    CheckCommError("Opening " + line);
    if (LinkHandle == 0) return false;

    successStart(line);
    ShowStatusMessage("Only Full Commands/Queries can be sent with KV Drivers", kGreen, true);
    StringBuilderCaption.Visible = true;
    StringBuilderCaption.Caption.clear();

    // The greeting, with the receive poll off.
    ReadTimer.Enabled = false;
    const LinkcoreApi& api = lc();
    api.clearRcvEDIbuff(LinkHandle);
    // A line end is sent, and after a 250 ms pause the receive buffer is cleared. The following
    // two reads are only checked for errors and then discarded.
    api.sendEDI(LinkHandle, "\r\n", 2, 1);
    CheckCommError("Sending ->'\r\n'");
    kvui::sleepMs(250);
    api.clearRcvEDIbuff(LinkHandle);
    receiveBuffer_.assign(kReceiveBufferSize, 0);
    auto receive = [&]() {
        std::memset(receiveBuffer_.data(), 0, receiveBuffer_.size());
        int32_t n = api.rcvEDI(LinkHandle, receiveBuffer_.data(), static_cast<int32_t>(receiveBuffer_.size()), 0, 500.0f);
        // A negative count, or one larger than the buffer, is treated as nothing received.
        if (n < 0 || static_cast<size_t>(n) > receiveBuffer_.size()) n = 0;
        return std::string(receiveBuffer_.data(), static_cast<size_t>(n));
    };
    std::string reply = receive();
    CheckCommError("Receiving ->'" + StripLineBreaks(reply) + "'");
    reply = receive();
    CheckCommError("Receiving -> '" + StripLineBreaks(reply) + "'");

    if (EnableLogger.Checked) LoggingEnabled = true;
    successEnd(true);
    return true;
}

bool TTerminalForm::openSerial(const std::string& line) {
    ConnectionKind = "NI RS232";
    const ParsedConnection p = parseConnectionString(line);
    NI_RS232.BaudRate = p.baud;
    NI_RS232.ComPort = p.port;
    NI_RS232.DataBits = p.dataBits;
    // Stop bits 1, 1.5 and 2 map to 0, 1 and 2; any other value stays 0.
    NI_RS232.StopBits = 0;
    if (p.stopBits == 1.0)
        NI_RS232.StopBits = 0;
    else if (p.stopBits == 1.5)
        NI_RS232.StopBits = 1;
    else if (p.stopBits == 2.0)
        NI_RS232.StopBits = 2;
    // Parity letters map to N 0, E 1, M 2, O 3 and S 4; any other letter leaves the port's parity
    // unchanged.
    switch (p.parity) {
    case 'N': NI_RS232.Parity = 0; break;
    case 'E': NI_RS232.Parity = 1; break;
    case 'M': NI_RS232.Parity = 2; break;
    case 'O': NI_RS232.Parity = 3; break;
    case 'S': NI_RS232.Parity = 4; break;
    default: break;
    }
    NI_RS232.EOSChar = "\r";
    NI_RS232.FlowControl = 0;
    NI_RS232.ExceptionOnError = false;
    NI_RS232.TimeoutValue = 300;

    // The flag is cleared just before configuring, so only errors raised by Configure or
    // ClearInputBuffer through the OnError callback make the open fail.
    SerialError = false;
    NI_RS232.Configure();
    NI_RS232.ClearInputBuffer();
    if (SerialError) return false;

    successStart(line);
    ShowRS232.Enabled = true;
    StringBuilderCaption.Visible = true;
    StringBuilderCaption.Caption.clear();
    // A line end is written and whatever comes back is cleared from the input after a 100 ms
    // pause.
    NI_RS232.Write("\r\n");
    NI_RS232.ClearInputBuffer();
    kvui::sleepMs(100);

    if (EnableLogger.Checked) LoggingEnabled = true;
    successEnd(true);
    return true;
}

bool TTerminalForm::openGpib(const std::string& line) {
    ConnectionKind = "NI GPIB";
    const ParsedConnection p = parseConnectionString(line);
    NI_GPIB.BoardNumber = 0;
    NI_GPIB.TimeoutValue = 9;
    NI_GPIB.EOSChar = "\\13 (CR)";
    NI_GPIB.PrimaryAddress = p.address;
    NI_GPIB.SecondaryAddress = 0;

    SerialError = false;
    NI_GPIB.Configure();
    NI_GPIB.Clear();
    const bool online = NI_GPIB.IsOnline();
    // A device that is not online fails the open even when no error was reported.
    if (!online || SerialError) return false;

    ShowGPIB.Enabled = true;
    successStart(line);
    StringBuilderCaption.Visible = true;
    StringBuilderCaption.Caption.clear();
    NI_GPIB.Write("\r\n");
    // The reply to the line end is read and discarded.
    NI_GPIB.Read(1000);

    if (EnableLogger.Checked) LoggingEnabled = true;
    ShowStatusMessage("GPIB Commands are only sent after the enter key", kGreen, true);
    successEnd(false);
    return true;
}

void TTerminalForm::CloseConnection() {
    ConnectionText.clear();
    IsConnected = false;
    NI_RS232.Reset();
    NI_GPIB.Reset();
    if (LinkHandle != 0) {
        // The close function is called only when lc() provides it, and the handle is zeroed in any
        // case.
        if (lc().closeEDI) lc().closeEDI(LinkHandle);
        LinkHandle = 0;
    }
    ShowRS232.Enabled = false;
    ShowGPIB.Enabled = false;
    StatusPanels[0] = "Disconnected";
    StringBuilderCaption.Visible = false;
    Terminal.ReadOnly = true;
    SetAppTitle(kTitle);
    // Only a kind name longer than three characters is logged here, which covers "NI RS232" and
    // "NI GPIB" but not "KV".
    if (ConnectionKind.size() > 3) WriteLogFile("Message", "wiretalk: Disconnecting from " + firstSettingsLine());
}

// Acts as a toggle: a checked menu item disconnects. A failed open runs the same disconnect steps,
// so the menu ends up unchecked either way.
void TTerminalForm::ConnectedClick() {
    auto disconnect = [this] {
        CloseConnection();
        Connected.Checked = false;
        RunScript1.Enabled = false;
        ShowStatusMessage("", kGreen, false);
    };
    if (Connected.Checked) {
        disconnect();
        return;
    }
    if (OpenConnection()) {
        SaveCapturedData1.Enabled = true;
        RunScript1.Enabled = true;
        Connected.Checked = true;
        SendHandshake();
    } else {
        disconnect();
    }
}

void TTerminalForm::CreateSettingsFile() {
    WriteLogFile("Message", "wiretalk: Creating Settings");
    std::string bytes;
    // Each memo line is written with a CRLF ending.
    for (const std::string& l : CommSettingsMemo.Lines) bytes += l + "\r\n";
    std::string error;
    if (!kvplat::saveFile(HomeFolder + "KV Terminal Settings.ini", bytes, &error))
        kvui::messageBox(error, ApplicationTitle, kvui::MB_ICONERROR);
}

void TTerminalForm::NI_RS232Error(int, const std::string&) { SerialError = true; }

// ======================================================================= logs

void TTerminalForm::EnableLoggerClick() {
    LoggingEnabled = EnableLogger.Checked;
    SaveLogsinDumpFileFormat.Enabled = EnableLogger.Checked;
    const std::string marker = AppFolder + "Enable Logger";
    if (EnableLogger.Checked) {
        // Written directly, so a screen kept in the scratch memo survives.
        const std::string bytes = SaveLogsinDumpFileFormat.Checked ? "DUMP FORMAT\r\n" : "";
        std::string error;
        if (!kvplat::saveFile(marker, bytes, &error)) kvui::messageBox(error, ApplicationTitle, kvui::MB_ICONERROR);
    } else {
        ::unlink(marker.c_str());
    }
}

void TTerminalForm::viewLog(const std::string& caption, const std::string& file, const std::string& failure) {
    std::string text;
    // A log that cannot be read shows the given failure text instead of the viewer.
    if (!kvplat::readFileBounded(AppFolder + "Logs/" + file, text)) {
        kvui::messageBox(failure, ApplicationTitle);
        return;
    }
    kvui::logViewer()->show(caption, text);
}

void TTerminalForm::ViewErrorLog1Click() {
    viewLog("Error Log", "Error.log", "Error.log could not be opened.  Logging may have never been enabled.");
}

void TTerminalForm::ViewMessageLog1Click() {
    viewLog("Message Log", "Message.log", "Message.log could not be opened.  Logging may have never been enabled.");
}

void TTerminalForm::ViewActivityLog1Click() {
    viewLog("Terminal Activity Log", "Terminal Activity.log",
            "Terminal Activity.log could not be opened. Logging may have never been enabled.");
}

// ===================================================== typing and receiving

void TTerminalForm::logTraffic(const std::string& text) {
    // Traffic is written only while the logger checkbox is checked, and writing switches
    // LoggingEnabled on.
    if (!EnableLogger.Checked) return;
    LoggingEnabled = true;
    WriteLogFile("Terminal Activity", text);
}

void TTerminalForm::TerminalKeyPress(Sender sender, char& Key) {
    // While a script runs, only keys sent by the script are handled; others are ignored and still
    // reach the screen.
    if (ScriptRunning && sender != Sender::RunScript1) return;
    // The poll is stopped while a key is handled, and every path that returns re-enables it,
    // except the first return when a script is running.
    ReadTimer.Enabled = false;
    // Control code 3 copies the selection and is swallowed so it neither reaches the link nor the
    // screen.
    if (Key == 3) {
        kvui::setClipboardText(Terminal.SelText());
        Key = 0;
        ReadTimer.Enabled = true;
        return;
    }
    Terminal.CaretToEnd();
    if (Key == 22) {
        if (PasteHandler) PasteHandler();
        Key = 0;
        ReadTimer.Enabled = true;
        return;
    }
    // While disconnected, keys are not collected but are still echoed.
    if (!Connected.Checked) {
        ReadTimer.Enabled = true;
        return;
    }
    std::string& line = StringBuilderCaption.Caption;
    // Backspace removes the last pending character before the link-specific handler sees the key.
    if (Key == 8 && !line.empty()) line.pop_back();
    if (ConnectionKind == "KV")
        keyKv(Key);
    else if (ConnectionKind == "NI RS232")
        keySerial(Key);
    else if (ConnectionKind == "NI GPIB")
        keyGpib(Key);
    // When the pending line was empty both before and after this key, the key is swallowed. For
    // example, Backspace on an empty line then leaves the screen untouched.
    if (StringBuilderCaption.Caption.empty() && lineWasEmpty_) Key = 0;
    lineWasEmpty_ = StringBuilderCaption.Caption.empty();
    ReadTimer.Enabled = true;
    // With local echo off, no key is shown, even though it has already been sent.
    if (!EchoLocal.Checked) Key = 0;
}

void TTerminalForm::keyKv(char key) {
    std::string& pending = StringBuilderCaption.Caption;
    // Backspace only edits the pending line and is never sent over the KV link.
    if (key == 8) return;
    if (key != 0) pending += key;
    if (!isLineEnd(key)) return;
    // The line end key itself is appended first and travels with the line.
    const std::string line = pending;
    if (LinkHandle == 0) {
        CloseConnection();
        return;
    }
    lc().clearRcvEDIbuff(LinkHandle);
    lc().sendEDI(LinkHandle, line.data(), static_cast<int32_t>(line.size()), 1);
    CheckCommError("Sending ->'" + line + "'");
    logTraffic("Sent -> " + line);
    pending.clear();
}

// Each ordinary key, including Backspace, is written to the port as it is typed. At a line end,
// CRLF is sent instead of the key, and the collected line is used only for the log.
void TTerminalForm::keySerial(char key) {
    std::string& pending = StringBuilderCaption.Caption;
    if (key == 8) {
        NI_RS232.WriteByte(8);
        return;
    }
    if (key != 0) pending += key;
    if (!isLineEnd(key)) {
        NI_RS232.WriteByte(static_cast<uint8_t>(key));
        return;
    }
    NI_RS232.Write("\r\n");
    logTraffic("Sent -> " + pending);
    pending.clear();
}

void TTerminalForm::keyGpib(char key) {
    std::string& pending = StringBuilderCaption.Caption;
    // GPIB sends the whole pending line, including its line end key, only at a line end; Backspace
    // is never sent.
    if (key == 8) return;
    if (key != 0) pending += key;
    if (!isLineEnd(key)) return;
    NI_GPIB.Stop();
    NI_GPIB.Write(pending);
    NI_GPIB.NotifyMask = 2304;
    NI_GPIB.Notify();
    logTraffic("Sent -> " + pending);
    pending.clear();
}

void TTerminalForm::PressKey(char key, Sender sender) {
    TerminalKeyPress(sender, key);
    // TerminalKeyPress may zero the key, and only a non-zero key reaches the screen, and only
    // while the terminal accepts input.
    if (key != 0 && !Terminal.ReadOnly) Terminal.TypeKey(key);
}

void TTerminalForm::TypeText(const std::string& text, Sender sender) {
    for (char c : text) PressKey(c, sender);
}

void TTerminalForm::ReadTimerTimer() {
    ReadTimer.Enabled = false;
    // When disconnected, the timer stays off after this return until a key press or a new
    // connection enables it again.
    if (!Connected.Checked) return;
    const std::string& pending = StringBuilderCaption.Caption;
    // Typing either exact phrase as the pending line shows or hides the Debug1 panel.
    if (pending == "SHOW HIDDEN PANELS")
        Debug1.Visible = true;
    else if (pending == "HIDE THE PANELS NOW")
        Debug1.Visible = false;

    if (ConnectionKind == "NI RS232") {
        ReadTimer.Interval = 10;
        // A read happens only when more than one byte is waiting, and the port timeout is then
        // lowered to 1.
        if (NI_RS232.BytesAtPort() > 1) {
            const std::string text = StripLineBreaks(NI_RS232.Read(1000));
            HandleReply(text, "NI");
            NI_RS232.TimeoutValue = 1;
            logTraffic(text);
            Terminal.CaretToEnd();
        }
    }
    if (ConnectionKind == "KV") {
        ReadTimer.Interval = 10;
        // The buffer is allocated here if openKv has not already done so.
        if (receiveBuffer_.size() != kReceiveBufferSize) receiveBuffer_.assign(kReceiveBufferSize, 0);
        std::memset(receiveBuffer_.data(), 0, receiveBuffer_.size());
        const LinkcoreApi& api = lc();
        int32_t n = 0;
        if (api.bound()) {
            api.clearError(LinkHandle);
            n = api.rcvEDI(LinkHandle, receiveBuffer_.data(), static_cast<int32_t>(receiveBuffer_.size()), 1, 0.001f);
        }
        if (n < 0 || static_cast<size_t>(n) >= receiveBuffer_.size()) n = 0;
        CheckCommError("Receiving -> '" + StripLineBreaks(std::string(receiveBuffer_.data())) + "'");
        const std::string text(receiveBuffer_.data(), static_cast<size_t>(n));
        if (n > 0) {
            logTraffic(text);
            HandleReply(text, "KV");
            Terminal.CaretToEnd();
        }
    }
    if (ConnectionKind == "NI GPIB") {
        const std::string text = StripLineBreaks(NI_GPIB.Read(1000));
        // GPIB replies shorter than two characters after trimming are ignored.
        if (text.size() >= 2) {
            HandleReply(text, "NI");
            logTraffic(text);
            Terminal.CaretToEnd();
        }
    }
    ReadTimer.Enabled = true;
}

void TTerminalForm::Copy1Click() { kvui::setClipboardText(Terminal.SelText()); }

void TTerminalForm::Cut1Click() {
    kvui::setClipboardText(Terminal.SelText());
    std::string text = Terminal.Text();
    // A cut happens only when the selection starts inside the text; erase clips a length that runs
    // past the end. The caret is then left at the cut point.
    if (Terminal.SelStart < text.size()) {
        text.erase(Terminal.SelStart, Terminal.SelLength);
        const size_t at = Terminal.SelStart;
        Terminal.SetText(text);
        Terminal.SelStart = at;
        Terminal.SelLength = 0;
    }
}

void TTerminalForm::SelectAll1Click() { Terminal.SelectAll(); }

void TTerminalForm::SaveCapturedData1Click() {
    kvui::FileDialogRequest request;
    request.kind = kvui::FileDialogRequest::Save;
    request.filter = "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|KV Protocol File (*.prg)|*.prg|All Files (*.*)|*.*";
    request.defaultExtension = ".txt";
    request.fileName = "";
    const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
    if (!answer.ok) return;
    std::string bytes;
    // The terminal lines are saved with CRLF endings.
    for (const std::string& l : Terminal.Lines) bytes += l + "\r\n";
    if (kvplat::saveFile(answer.path, bytes)) {
        WriteLogFile("Message", "wiretalk:  Saved screen memo to file");
    } else {
        kvui::messageBox("Error Saving File Name: " + answer.path, ApplicationTitle);
        WriteLogFile("Error", "wiretalk:  Could not save file from Logs->Save File.");
    }
}

// ==================================================== small window handlers

void TTerminalForm::WordWrapClick() {
    Terminal.WordWrap = WordWrap.Checked;
    // The marker's presence means wrapping is off; the constructor checks it at start-up.
    const std::string marker = AppFolder + "Dont Wrap Text";
    if (WordWrap.Checked) {
        ::unlink(marker.c_str());
    } else {
        // Written directly, so a screen kept in the scratch memo survives.
        std::string error;
        if (!kvplat::saveFile(marker, std::string(), &error)) kvui::messageBox(error, ApplicationTitle, kvui::MB_ICONERROR);
    }
    Terminal.CaretToEnd();
}

void TTerminalForm::LogAllErrorResponsesClick() {
    // The warning appears only when the option has just been checked, and answering No unchecks it
    // again.
    if (!LogAllErrorResponses.Checked) return;
    const int answer = kvui::messageBox(
        "Logging all error responses will enable tracking of all error responses from the communication library, "
        "including timeouts.\nWARNING: This will result in an extremely long error log.\nDo you want to enable all "
        "errors to be trapped?\nYes - Track all errors, including timeouts\nNo - Only track unexpected errors "
        "(recommended)",
        ApplicationTitle, kvui::MB_YESNO | kvui::MB_ICONWARNING);
    if (answer == kvui::IDNO) LogAllErrorResponses.Checked = false;
}

void TTerminalForm::ClearLogFiles1Click(Sender sender) {
    // Clicks from the menu need confirmation, while calls from a script delete the logs straight
    // away.
    if (sender != Sender::RunScript1 &&
        kvui::messageBox("This will delete all log files.\nPress 'Ok' to delete all log files.\nPress 'Cancel' to return.",
                         "Warning!", kvui::MB_OKCANCEL) != kvui::IDOK)
        return;
    for (const char* name : {"Error", "Message", "Terminal Activity"}) ::unlink(LogFilePath(name).c_str());
}

void TTerminalForm::PauseButtonMouseDown() {
    if (PauseButton.Caption == "Pause Script") {
        PauseButton.Caption = "Continue";
        StatusPanels[2] = "PAUSING...";
    } else {
        PauseButton.Caption = "Pause Script";
        StatusPanels[2].clear();
    }
}

void TTerminalForm::ButtonClick(int number) {
    // Only buttons 1 to 8 are handled. Example: button 3 stores "//GOSUB //BUTTON3CLICK:" in
    // InjectedLine.
    if (number < 1 || number > 8) return;
    InjectedLine = "//GOSUB //BUTTON" + std::to_string(number) + "CLICK:";
}

std::string TTerminalForm::AboutText() {
    const char* lines[] = {
        "wiretalk - Instrument Terminal     Version 2.7",
        "Dec 26, 2003",
        "",
        "To Start this application without inadvertently overwriting the 'KV Terminal Settings.ini' file use the "
        "'Auto' command line parameter.",
        "To log all communications traffic, make sure the Settings->Enable Logger option is checked.",
        "",
        "Last Updated   12/13/04",
    };
    std::string text;
    // The seven lines are joined with 17 spaces and "\n\r" between them, with nothing after the
    // last line.
    for (size_t i = 0; i < 7; ++i) {
        text += lines[i];
        if (i + 1 < 7) text += std::string(17, ' ') + "\n\r";
    }
    return text;
}

void TTerminalForm::About1Click() { kvui::messageBox(AboutText(), ApplicationTitle); }

// ================================================================= variables

std::string TTerminalForm::StripLineBreaks(const std::string& text) {
    // Example: " A\r\nB " trims to "A\r\nB", the breaks become spaces, and the result is "A  B".
    std::string s = trimmed(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return trimmed(s);
}

// Accepts digits, at most one point, and signs or spaces only before the first digit. "-12.5"
// passes and "1-2" fails, while "" and "." pass as well, which is why SetVariable also excludes
// ".".
bool TTerminalForm::IsNumber(const std::string& text) {
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '+' || c == '-' || c == ' ') {
            if (digit) return false;
        } else if (c == '.') {
            if (point) return false;
            point = true;
        } else {
            return false;
        }
    }
    return true;
}

// A linear search over the used entries with an exact, case-sensitive name match; it returns -1
// when the name is absent.
int TTerminalForm::findVariable(const std::string& name) const {
    const int used = VariableCount();
    for (int i = 0; i < used && i < kVariableTableSize; ++i)
        if (Variables[static_cast<size_t>(i)].Name == name) return i;
    return -1;
}

void TTerminalForm::ResetScriptVariables() {
    // Each predefined entry is reset and named "@VAR0@", "@VAR1@" and so on, and variables defined
    // by scripts are dropped.
    for (int i = 0; i < kPredefinedVariables; ++i) {
        ScriptVariable& v = Variables[static_cast<size_t>(i)];
        v = ScriptVariable{};
        v.Name = "@VAR" + std::to_string(i) + "@";
    }
    DefinedVariableCount = 0;
}

bool TTerminalForm::DefineVariable(std::string name) {
    name = StripLineBreaks(name);
    // Line breaks are stripped first, and the name must then start and end with '@'.
    if (name.empty() || name.front() != '@' || name.back() != '@') return false;
    if (findVariable(name) >= 0) return false;
    if (VariableCount() >= kVariableTableSize) return false;
    // New variables take the first unused slot, at index VariableCount().
    ScriptVariable& v = Variables[static_cast<size_t>(VariableCount())];
    v = ScriptVariable{};
    v.Name = name;
    ++DefinedVariableCount;
    return true;
}

bool TTerminalForm::SetVariable(const std::string& name, const std::string& value, uint8_t capture, int32_t skip) {
    const int i = findVariable(name);
    if (i < 0) return false;
    const std::string v = StripLineBreaks(value);
    // A value counts as numeric when IsNumber accepts it and it is not a lone ".". Numeric values
    // keep their text and also a float copy.
    const bool numeric = IsNumber(v) && v != ".";
    if (!numeric) {
        // Text values are substituted again before storing, so a value naming another variable
        // stores that variable's current value.
        const std::string text = SubstituteVariables(v, Target::Window);
        Variables[static_cast<size_t>(i)].Kind = 0;
        Variables[static_cast<size_t>(i)].Text = text;
    } else {
        ScriptVariable& e = Variables[static_cast<size_t>(i)];
        e.Kind = 1;
        e.Text = v;
        e.Number = static_cast<float>(readDecimal(v));
    }
    ScriptVariable& e = Variables[static_cast<size_t>(i)];
    // Every set overwrites the capture fields, so an ordinary assignment also disarms a pending
    // capture.
    e.CaptureArmed = capture;
    e.CaptureSkip = skip;
    return true;
}

std::string TTerminalForm::GetVariable(const std::string& reference) {
    // Built-in names are checked first, and LABELDELIMITER and CONNECTIONSTRING match anywhere
    // inside the reference. Unknown names give an empty string.
    if (reference == "CTIME()") return DateTimeText();
    if (reference.find("LABELDELIMITER") != std::string::npos) return LabelDelimiter;
    if (reference.find("CONNECTIONSTRING") != std::string::npos) return ConnectionText;
    const int i = findVariable(reference);
    if (i < 0) return std::string();
    const ScriptVariable& v = Variables[static_cast<size_t>(i)];
    return v.Kind == 1 ? tTerminalFormFixed2(v.Number) : v.Text;
}

std::string TTerminalForm::ConvertVariable(const std::string& name, const std::string& mode) {
    const int i = findVariable(name);
    if (i < 0) return "VARIABLE NOT FOUND";
    ScriptVariable& v = Variables[static_cast<size_t>(i)];
    // TOSTRING changes only the kind, so a numeric 5 that was read back as "5.00" now reads back
    // as its stored text "5".
    if (mode == "TOSTRING") {
        v.Kind = 0;
    } else if (mode == "TOINT") {
        // TOINT converts text only when readWholeNumber accepts it; a value that is already
        // numeric just keeps its number.
        if (v.Kind == 0) {
            double d = 0;
            if (!readWholeNumber(v.Text, d)) return "VALUE NOT A NUMBER";
            v.Number = static_cast<float>(d);
        }
        v.Kind = 1;
    }
    // An unknown mode changes nothing and still reports "OK".
    return "OK";
}

std::string TTerminalForm::FindVariableReference(const std::string& text) {
    // The text is uppercased and the first pair of '@' wins: "A @X@ B @Y@" gives "@X@". A single
    // '@' falls through to the built-in names.
    const std::string u = upper(text);
    const size_t first = u.find('@');
    if (first != std::string::npos) {
        const size_t second = u.find('@', first + 1);
        if (second != std::string::npos) return u.substr(first, second - first + 1);
    }
    for (const char* name : {"CTIME()", "LABELDELIMITER", "CONNECTIONSTRING"})
        if (u.find(name) != std::string::npos) return name;
    return std::string();
}

std::string TTerminalForm::SubstituteVariables(std::string text, Target target) {
    // A built-in value, once inserted, is not examined again (a connection
    // string naming CONNECTIONSTRING would otherwise be inserted for ever):
    // its characters are hidden from the search.
    std::string hidden = text;  // text with the inserted built-in values blanked out
    for (;;) {
        // One reference is replaced per pass until none is left. An ordinary variable's value goes
        // into hidden as it is, so a value that contains another reference is expanded on a later
        // pass.
        const std::string r = FindVariableReference(hidden);
        std::string v = GetVariable(r);
        // For file names, every character except letters, digits, spaces and the last point
        // becomes '_': "a/b.c.txt" becomes "a_b_c.txt".
        if (target == Target::SaveDialog) {
            const size_t lastPoint = v.rfind('.');
            for (size_t k = 0; k < v.size(); ++k) {
                const char c = v[k];
                const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == ' ' || (c == '.' && k == lastPoint);
                if (!keep) v[k] = '_';
            }
        }
        if (r.size() < 2) return text;
        // The blanked-out values have the same length as the values inserted into text, so a
        // position found in hidden is also valid in text.
        const size_t at = upper(hidden).find(r);
        if (at == std::string::npos) return text;
        const bool builtIn = r == "CTIME()" || r == "LABELDELIMITER" || r == "CONNECTIONSTRING";
        text = text.substr(0, at) + v + text.substr(at + r.size());
        hidden = hidden.substr(0, at) + (builtIn ? std::string(v.size(), '\x01') : v) + hidden.substr(at + r.size());
    }
}

// =================================================================== replies

void TTerminalForm::HandleReply(const std::string& text, const std::string& source) {
    const std::string t = trimmed(text);
    auto output = [&] {
        const std::string line = OutputLabel + t;
        // In fixed-line mode, the line is written over and the position moves on; after the last
        // line, output switches back to appending.
        if (UseTerminalLine) {
            if (TerminalLine >= 0 && TerminalLine < Terminal.Count())
                Terminal.Lines[static_cast<size_t>(TerminalLine)] = line;
            ++TerminalLine;
            if (Terminal.Count() <= TerminalLine) UseTerminalLine = false;
        } else {
            Terminal.Add(line);
        }
    };
    // Script messages are always shown. Instrument replies lower the pending-reply count, never
    // below 0, are shown only with reply echo on, and are offered for capture while a script runs.
    if (source == "SCRIPT") {
        output();
    } else {
        if (--PendingReplies < 0) PendingReplies = 0;
        if (ReplyEcho) output();
        if (ScriptRunning) CaptureReply(t);
    }
    // Any reply, whether shown or not, uses up the pending labels.
    OutputLabel.clear();
}

void TTerminalForm::CaptureReply(const std::string& reply) {
    for (int i = 0; i < VariableCount() && i < kVariableTableSize; ++i) {
        ScriptVariable& v = Variables[static_cast<size_t>(i)];
        // Only armed entries count. Each reply either fills a variable whose skip has reached 0,
        // which also disarms it through SetVariable, or counts its skip down by one.
        if (v.CaptureArmed != 1) continue;
        if (v.CaptureSkip == 0) {
            SetVariable(v.Name, reply, 0, 0);
        } else if (--v.CaptureSkip < 0) {
            v.CaptureSkip = 0;
        }
    }
}

// ====================================== handshake, install record, errors

void TTerminalForm::SendHandshake() {
    // Each character goes through TerminalKeyPress as a typed key, and a carriage return then ends
    // the line so that it is sent.
    auto type = [this](const std::string& chars) {
        for (char c : chars) {
            char k = c;
            TerminalKeyPress(Sender::Window, k);
        }
        char cr = '\r';
        TerminalKeyPress(Sender::RunScript1, cr);
    };
    // Unit and block are sent only when the settings line contains "UNIT" and the number is
    // positive. The identification query *IDN? is always sent last.
    if (firstSettingsLine().find("UNIT") != std::string::npos) {
        if (UnitNumber > 0) {
            type("UNIT" + std::to_string(UnitNumber));
            Terminal.Add("UNIT" + std::to_string(UnitNumber));
            kvui::sleepMs(100);
        }
        if (BlockNumber > 0) {
            type("BLOCK " + std::to_string(BlockNumber) + ",A");
            Terminal.Add("BLOCK " + std::to_string(BlockNumber) + ",A");
        }
        ShowMessageCaption("Use of SETBLOCK command frequently is recommended for proper communications.", kGreen,
                           true);
    }
    type("*IDN?");
    Terminal.Add("*IDN?");
}

void TTerminalForm::EnsureAppRegistryEntry() {
    const std::string path = "Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE";
    kvplat::RegKey key;
    // An existing key is left untouched. Otherwise the key is created and filled, and any failed
    // step throws with the key's error text.
    if (key.open(kvplat::RegRoot::LocalMachine, path)) return;
    if (!key.create(kvplat::RegRoot::LocalMachine, path) || !key.writeString("APP_TYPE", "IT") ||
        !key.writeString("APP_PATH", AppFolder) || !key.writeString("APP_NAME", "WIRETALK.EXE") ||
        !key.writeString("DESCRIPTION",
                         "wiretalk, Instrument Terminal.  This application provides terminal type communications "
                         "to KV Instruments based on appropriate connection parameters.") ||
        !key.writeString("VERSION", "2.7"))
        throw std::runtime_error(key.error());
    key.close();
}

void TTerminalForm::CheckCommError(const std::string& operation) {
    const LinkcoreApi& api = lc();
    // The code shown in the status panel is that of DeviceHandle, or 0 when lc() has no error
    // function, and it is displayed as unsigned.
    const int32_t code = api.getErrorCode ? api.getErrorCode(DeviceHandle) : 0;
    StatusPanels[4] = std::to_string(static_cast<uint32_t>(code));
    if (DeviceHandle == 0) {
        WriteLogFile("Error", "wiretalk: " + operation + ":: Invalid Connection");
        return;
    }
    // Routine responses: none, 105, and "no message", which linkcore numbers
    // 1061 in the numbering of its earlier revision (1060 in the current one).
    const bool routine = code == 0 || code == 105 || code == 1060 || code == 1061;
    if (routine && !LogAllErrorResponses.Checked) return;
    // At most 2000 bytes into a zeroed buffer one longer, so the text always ends.
    char buffer[2001] = {};
    if (api.getErrorString) api.getErrorString(DeviceHandle, buffer, 2000);
    WriteLogFile("Error", "wiretalk: " + operation + "::" + buffer);
}

}  // namespace wiretalk
