// Start-up, the logs and the scan driver.
#include "tools/unitscout/core/TMainScanner.h"

#include "tools/unitscout/core/ScanText.h"

#include "platform/Registry.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/TerminalSeams.h"

#include <cstdio>

namespace unitscout {

TMainScanner::TMainScanner() {
    // The error code and text are dropped; only SerialError is raised, and nothing in this file
    // clears it.
    NI_RS232.OnError = [this](int, const std::string&) { SerialError = true; };
    NI_GPIB.OnError = [this](int, const std::string&) { SerialError = true; };
    // The defaults are put in place before any file is read, so each list holds something even if
    // no settings file ever loads.
    Settings.SettingsIni = DefaultEnumeratorSettings();
    Settings.RS232Settings = DefaultRS232Settings();
    Settings.USBSettings = DefaultUSBSettings();
    FormCreate();
}

TMainScanner::~TMainScanner() { CloseConnection(); }

void TMainScanner::FormCreate() {
    Height = 565;
    CurrentConnection.clear();
    LoggingEnabled = false;
    // Every path built by AppFolderPath depends on this folder with its trailing "/", so nothing
    // may call AppFolderPath before FormCreate has run.
    AppFolder_ = kvplat::appDir() + "/";
    AppFolder = AppFolder_;
    FindingsPath = AppFolder_ + kFindingsFile;
    Scanning = CancelRequested = false;
    CloseLink();
}

void TMainScanner::ProcessMessages() {
    // Without a message pump this does nothing, so Wait becomes a plain sleep.
    if (auto pump = kvui::messagePump()) pump->processMessages();
}

void TMainScanner::Wait(int ms) {
    kvui::sleepMs(ms);
    // Sleeping first and pumping afterwards means a cancel click made during the sleep is handled
    // before the caller goes on.
    ProcessMessages();
}

// ------------------------------------------------------------------ start-up

void TMainScanner::WriteInstallRecord() {
    kvplat::RegKey key;
    // The record is written only once. If the key already opens, nothing is rewritten, including
    // APP_PATH after the program has been moved.
    if (key.open(kvplat::RegRoot::LocalMachine, kInstallKey)) return;
    if (!key.create(kvplat::RegRoot::LocalMachine, kInstallKey)) return;
    // "IE" marks this program. LaunchTerminalFromRegistry looks among the sibling records under
    // the same parent key for APP_TYPE "IT".
    key.writeString("APP_TYPE", "IE");
    key.writeString("APP_PATH", AppFolder_);
    key.writeString("APP_NAME", "UNITSCOUT.EXE");
    key.writeString("DESCRIPTION",
                    "unitscout, Instrument Enumerator.  Enables polling of all appropriate communication media in an "
                    "attempt to identify devices attached to them.");
    key.writeString("VERSION", "1.1");
}

bool TMainScanner::AutoStartTimerTimer(const std::string& raw, const std::string& fileName,
                                       const std::function<void()>& showProgress) {
    // Settings are loaded first so the check boxes are set before any unattended scan.
    LoadSettingsFiles();
    WriteInstallRecord();
    const std::string args = ArgumentsFromCommandLine(raw, fileName);
    // With no arguments the start is interactive: the window is shown and false keeps the program
    // running.
    if (args.empty()) {
        Visible = true;
        WriteLogFile("Message", "unitscout: Application Started in Debug Mode");
        return false;
    }
    // Any argument that contains "scan" in any letter case, such as "/Scan", runs the unattended
    // scan.
    if (Contains(Upper(args), "SCAN")) {
        WriteLogFile("Message", "unitscout: Application Started in Normal Mode");
        CancelRequested = false;
        if (showProgress) showProgress();
        RunScan();
        return true;
    }
    kvui::messageBox("Invalid Command Line Arguments.", "KV Enumerator");
    Visible = true;
    return false;
}

void TMainScanner::MessageLog1Click() {
    Settings.ViewMenuVisible = false;
    Settings.SettingsIniVisible = true;
    Settings.RS232Visible = Settings.USBVisible = false;
    Settings.Height = 400;
    Settings.Width = 800;
    // The log is loaded into the settings form's enumerator list, which replaces what was in
    // memory. FormClose rebuilds that list from OptionLines before saving.
    if (!LoadLines(AppFolder_ + "Logs/Message.log", Settings.SettingsIni)) {
        WriteLogFile("Error", "unitscout: Cannot Load 'Message.Log' from View Message Log");
        kvui::messageBox("Error Opening Error Log.  Perhaps logging was never enabled.", "KV Enumerator");
        return;
    }
    Settings.Caption = "Message Log Contents";
    if (ShowSettingsForm) ShowSettingsForm();
}

void TMainScanner::ErrorLog1Click() {
    Settings.ViewMenuVisible = false;
    Settings.SettingsIniVisible = true;
    Settings.RS232Visible = Settings.USBVisible = false;
    Settings.Height = 400;
    Settings.Width = 800;
    if (!LoadLines(AppFolder_ + "Logs/Error.log", Settings.SettingsIni)) {
        WriteLogFile("Error", "unitscout: Cannot Load 'Error.Log' from View Error Log");
        kvui::messageBox("Error Opening Error Log. Perhaps Logging was never enabled.", "KV Enumerator");
        return;
    }
    Settings.Caption = "Error Log Contents";
    if (ShowSettingsForm) ShowSettingsForm();
}

void TMainScanner::About1Click() {
    kvui::messageBox("unitscout - Instrument Enumerator    Version 1.1\n\rWritten by the KV Research service tools "
                     "group, version of 2026.",
                     "About");
}

void TMainScanner::EnableLoggerClick() {
    EnableLogger.Checked = !EnableLogger.Checked;
    LoggingEnabled = EnableLogger.Checked;
}

bool TMainScanner::FormCloseQuery() {
    // While a scan runs, the close is refused and the scan is told to cancel. The probe loop stops
    // before its next line, and a later close attempt then succeeds.
    if (Scanning) {
        CancelRequested = true;
        return false;
    }
    return true;
}

void TMainScanner::FormClose() {
    // After a reset, nothing is saved, so the deleted files stay deleted.
    if (ResetInProgress) return;
    CancelRequested = true;
    NI_RS232.Reset();
    CloseLink();
    // The saved options come from the check boxes, not from the lines that were loaded.
    Settings.SettingsIni = OptionLines();
    if (!SaveLines(AppFolderPath(kEnumeratorSettingsFile), Settings.SettingsIni))
        kvui::messageBox("Error Saving Settings.  Possibly Running from non-Local Drive?", "KV Enumerator");
}

// ---------------------------------------------------------------- scan driver

void TMainScanner::DeleteFindingsFile() {
    std::remove(FindingsPath.c_str());
    WriteLogFile("Message", "unitscout: Deleted " + FindingsPath);
}

// USB lines come first, then RS232, then GPIB addresses 0 to 30 (31 lines). With the defaults and
// both USB and RS232 checked, that is 66 + 50 = 116 lines.
void TMainScanner::BuildScanList() {
    std::vector<std::string>& list = Settings.ScanList;
    list.clear();
    if (USBMedia.Checked)
        for (const std::string& l : Settings.USBSettings)
            if (!l.empty())
                for (int n = 0; n <= 32; ++n) list.push_back(l + ", " + std::to_string(n));
    if (RS232Media.Checked)
        for (const std::string& l : Settings.RS232Settings)
            if (!l.empty())
                for (int n = 1; n <= 10; ++n) list.push_back(l + ", " + std::to_string(n));
    if (GPIBMedia.Checked)
        for (int n = 0; n <= 30; ++n) list.push_back("NI, GPIB, " + std::to_string(n));
}

void TMainScanner::SetProgress(int position) {
    // The position is clamped to 0..ProgressMax. The hide test uses the unclamped value, so -1
    // clamps to 0 but leaves the time text visible.
    ProgressPosition = position < 0 ? 0 : position > ProgressMax ? ProgressMax : position;
    if (position == 0 || position == ProgressMax) TimeRemainingVisible = false;
}

void TMainScanner::StepProgress() {
    if (ProgressPosition < ProgressMax) ++ProgressPosition;
    // The estimate assumes four lines per second. With ProgressMax 116 and position 16, (116 - 16)
    // / 4 = 25 seconds.
    int seconds = (ProgressMax - ProgressPosition) / 4;
    if (seconds < 0) seconds = 1;
    char text[64];
    std::snprintf(text, sizeof text, "Estimated Time Remaining = %d seconds", seconds);
    TimeRemaining = text;
    TimeRemainingVisible = true;
}

void TMainScanner::ResetProgress() {
    // This sizes the bar from the scan list, so BuildScanList must run first.
    ProgressMax = static_cast<int>(Settings.ScanList.size());
    ProgressPosition = 0;
}

void TMainScanner::EnableScanControls(bool on) {
    ScanButtonEnabled = MediaGroupEnabled = TypeGroupEnabled = on;
    ApplicationMenuEnabled = SettingsMenuEnabled = HelpMenuEnabled = LogsMenuEnabled = on;
    // The scan controls and the cancel controls are always in opposite states.
    CancelButtonEnabled = ProgressCancelEnabled = !on;
}

void TMainScanner::UnknownSearchClick() {
    // Unknown devices are shown only when some device search is on, and the unit and block
    // searches need the instrument search.
    if (!KVInstrument.Checked && !KVOpticalInstrument.Checked && !TesselSearch.Checked && !MultibaySearch.Checked)
        UnknownSearch.Checked = false;
    if (!KVInstrument.Checked) TesselSearch.Checked = MultibaySearch.Checked = false;
}

void TMainScanner::RunScan() {
    DeleteFindingsFile();
    BuildScanList();
    Tree.clear();
    SelectedNode.clear();
    PropertiesVisible = false;
    DeviceCount = UnknownCount = OtherCount = 0;
    Devices = DeviceTable{};
    EnableScanControls(false);
    Scanning = true;
    // A missing params file turns Other Search off for this scan. Because OptionLines reads the
    // check box, the option is not saved either.
    if (OtherSearch.Checked && !LoadLines(AppFolderPath(kOtherSearchFile), Settings.OtherSearchQueries)) {
        kvui::messageBox("Error: Missing or Corrupt 'OtherSearchParams.txt' file.\n\rOther Search will not be performed.",
                         "KV Enumerator");
        WriteLogFile("Error", "unitscout: Missing OtherSearchParams.txt when requesting Other Search Option.");
        OtherSearch.Checked = false;
    }
    if (!Settings.ScanList.empty()) {
        CloseConnection();
        ResetProgress();
        SetScanCaption("Finding Devices");
        StatusLine = "Starting Scan";
        CancelRequested = false;
        IdentifyDevice(std::string(), std::string(), 255, 0);
        ProbeConnection();
        ProcessMessages();
    } else {
        WriteLogFile("Error", "unitscout: Trying to scan on no selected media.");
        kvui::messageBox("Error: No Media Types are selected in Scan Media Selection.", "KV Enumerator");
    }
    Scanning = false;
    SetScanCaption(CancelRequested ? "Scan Aborted" : "Scan Complete");
    StatusLine.clear();
    Wait(50);
    // The device count replaces the "Scan Complete" caption. "Scan Aborted" is applied again
    // afterwards when the scan was cancelled.
    if (DeviceCount == 0)
        SetScanCaption("No Connections Found");
    else if (DeviceCount == 1)
        SetScanCaption("1 - Connection Found");
    else
        SetScanCaption(std::to_string(DeviceCount) + " - Connections Found");
    if (CancelRequested) SetScanCaption("Scan Aborted");
    SetProgress(ProgressMax);
    ProcessMessages();
    // The findings file is written even after a cancel or an empty scan list, holding whatever was
    // found.
    SaveFindingsFile(FindingsPath);
    EnableScanControls(true);
    Scanning = false;
}

void TMainScanner::ProbeConnection() {
    // There is one step before the loop and one per line; StepProgress caps the position at
    // ProgressMax.
    StepProgress();
    // The loop runs over a copy because the events pumped inside it may change Settings.ScanList.
    const std::vector<std::string> list = Settings.ScanList;
    for (const std::string& line : list) {
        CloseConnection();
        ProcessMessages();
        // Cancel is checked after pumping, so a click made during the previous line stops the scan
        // before the next connection opens.
        if (CancelRequested) break;
        SetScanCaption("Scanning Connection [" + line + "]");
        StatusLine.clear();
        ProcessMessages();
        if (OpenConnection(line))
            IdentifyConnection(line);
        else
            CloseConnection();
        StepProgress();
    }
}

}  // namespace unitscout
