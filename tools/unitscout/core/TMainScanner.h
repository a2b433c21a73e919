// unitscout's main window as a class without a toolkit: the scan driver, the
// connection layer, identification, the findings file, the settings files,
// the terminal hand-off and the connection-debug panel, with models of what
// the window shows. The program's window draws these models and forwards its
// events to the handlers here; every wait lets the window's events run
// through the message pump (ui/TerminalSeams.h).
#pragma once

#include "tools/wiretalk/controls/NiGpib.h"
#include "tools/wiretalk/controls/NiSerial.h"
#include "tools/wiretalk/core/LinkcoreBinding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace unitscout {

// One found device, in the field order the findings file and dspflash keep.
struct DeviceRecord {
    std::string TypeOfDevice;
    std::string TypeOfInstrument;
    std::string IdentificationReply;
    std::string DeviceSerialNumber;
    std::string SoftwareVersion;
    std::string OrbelSerialNumber;
    std::string AssociatedDevice;
    std::string ConnectionString;
    std::string BranchLabel;
    std::string OrbelType;
    std::string TimeDiscovered;
    int32_t Unit = 0;
    int32_t Bay = 0;
};

constexpr int kDeviceTableSize = 255;
// Entries 1 to 254 are used; entry 0 stays empty.
using DeviceTable = std::array<DeviceRecord, kDeviceTableSize>;

struct CheckBox {
    std::string Caption;
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
};

struct MenuItem {
    std::string Caption;
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
};

// The findings tree: top-level nodes (device types) with their device labels.
struct TreeNode {
    std::string Text;
    std::vector<std::string> Children;
};

// One name=value row of a property list.
struct PropertyRow {
    std::string Name;
    std::string Value;
};

// The settings window's lists and how it is to be shown.
struct SettingsForm {
    std::string Caption = "Settings";
    std::vector<std::string> SettingsIni, RS232Settings, USBSettings, ScanList, OtherSearchQueries;
    bool ViewMenuVisible = false;
    bool SettingsIniVisible = true, RS232Visible = false, USBVisible = false;
    int Height = 275, Width = 380;
};

// File names in the program folder.
inline const char* const kFindingsFile = "Findings.xls";
inline const char* const kEnumeratorSettingsFile = "Enumerator Settings.ini";
inline const char* const kRS232SettingsFile = "RS232 Scan Settings.ini";
inline const char* const kUSBSettingsFile = "USB Scan Settings.ini";
inline const char* const kOtherSearchFile = "OtherSearchParams.txt";
inline const char* const kEnhancedModeMarker = "ENHANCEDMODE";
inline const char* const kTerminalSettingsFile = "KV Terminal Settings.ini";
// The install record and the setting that holds the enhanced-mode password.
inline const char* const kInstallKey = "Software\\KV Research\\IE-INSTRUMENT_ENUMERATOR";
inline const char* const kPasswordValue = "ENHANCED_MODE_PASSWORD";
inline const char* const kDefaultPassword = "QX - TL";

// The default settings lists.
std::vector<std::string> DefaultEnumeratorSettings();
std::vector<std::string> DefaultRS232Settings();
std::vector<std::string> DefaultUSBSettings();

// The ConnectionString of a device label: the text from its first "[" up to
// the next "]" (an empty one tries the next "["); empty without a comma.
std::string ConnectionFromLabel(const std::string& label);

class TMainScanner {
public:
    TMainScanner();
    ~TMainScanner();
    TMainScanner(const TMainScanner&) = delete;
    TMainScanner& operator=(const TMainScanner&) = delete;

    // ---- what the window shows ---------------------------------------
    std::string Caption = "KV Device Enumerator";
    int Height = 565;
    bool Visible = false;
    CheckBox RS232Media{"&RS232"}, USBMedia{"&USB"}, GPIBMedia{"&GPIB"};
    CheckBox KVInstrument{"KV &Instrument (*IDN? Compliant)"};
    CheckBox KVOpticalInstrument{"KV &Optical Detector (Response Code Parse)", false, false, false};
    CheckBox TesselSearch{"&Tessel Compatibility (Unit Search)"};
    CheckBox MultibaySearch{"&MultiBay Search (Block Search)"};
    CheckBox OtherSearch{"Other Device Search"};
    CheckBox UnknownSearch{"Show Unknown Devices Detected"};
    bool MediaGroupEnabled = true, TypeGroupEnabled = true;
    bool ScanButtonEnabled = true, CancelButtonEnabled = false, ProgressCancelEnabled = false;
    bool ApplicationMenuEnabled = true, SettingsMenuEnabled = true, HelpMenuEnabled = true, LogsMenuEnabled = true;
    MenuItem SaveResultsFile{"&Save Results File", false, false};
    MenuItem FullSNQuery{"&Query Full Serial Numbers"};
    MenuItem ShowDups{"&Show Duplicate Connection Strings"};
    MenuItem EnableEnhancedMode1{"&Enable Enhanced Mode"};
    MenuItem ShowConn{"&Connection Debug Set Active", false, true, false};
    MenuItem EnableLogger{"Enable Logger"};
    std::string ScanCaption = "Scanning Inactive";
    int ProgressMax = 100, ProgressPosition = 0;
    std::string TimeRemaining;
    bool TimeRemainingVisible = false;
    std::string StatusLine;
    std::vector<TreeNode> Tree;
    std::string SelectedNode;
    std::vector<PropertyRow> DeviceProperties, ConnectionProperties;
    bool PropertiesVisible = false;
    // The connection-debug panel.
    std::string CS = "NI, RS232, 9600, N, 8, 1, 1";
    std::string Edit2 = "*IDN?";
    std::string Label2;
    SettingsForm Settings;
    // Shows the settings window modally with its current lists (the window
    // sets it; the default shows nothing).
    std::function<void()> ShowSettingsForm;
    // Asked to close the window (a reset does it).
    std::function<void()> CloseWindow;

    // ---- state ------------------------------------------------------------
    std::string FindingsPath;
    bool Scanning = false;
    bool CancelRequested = false;
    bool ResetInProgress = false;
    int DeviceCount = 0, UnknownCount = 0, OtherCount = 0;
    std::string LastReply;
    DeviceTable Devices{};
    // The link.
    std::string CurrentConnection;
    int32_t LinkHandle = 0;
    bool SerialError = false;
    bool FollowUpQuery = false;
    kvnictl::NiSerial NI_RS232;
    kvnictl::NiGpib NI_GPIB;

    // ---- start-up and window (unitscout's start) -----------------------
    // The folder and paths; the link closed. Run by the constructor.
    void FormCreate();
    // The start-up step: settings, install record, command line. `raw` is
    // the raw command line, `fileName` the program's file name. Returns
    // true when the program is to end (an unattended scan ran).
    bool AutoStartTimerTimer(const std::string& raw, const std::string& fileName,
                             const std::function<void()>& showProgress = {});
    void WriteInstallRecord();
    void MessageLog1Click();
    void ErrorLog1Click();
    void About1Click();
    void EnableLoggerClick();
    void FullSNQueryClick() { FullSNQuery.Checked = !FullSNQuery.Checked; }
    void ShowDupsClick() { ShowDups.Checked = !ShowDups.Checked; }
    // Closing: false while a scan runs (it is cancelled instead).
    bool FormCloseQuery();
    void FormClose();

    // ---- scan driver ------------------------------------------------------
    void RunScan();
    void ScanButtonClick() { RunScan(); }
    void BuildScanList();
    void ProbeConnection();
    void DeleteFindingsFile();
    void SetScanCaption(const std::string& text) { ScanCaption = text; }
    void SetProgress(int position);
    void StepProgress();
    void ResetProgress();
    void EnableScanControls(bool on);
    void CancelButtonClick() { CancelRequested = true; }
    void UnknownSearchClick();

    // ---- connection layer ----------------------------------------------
    bool OpenConnection(const std::string& cs);
    bool OpenKVConnection(const std::string& cs);
    void CloseConnection();
    void CloseLink();
    void SendCommand(const std::string& cs, const std::string& command);
    void FlushInput(const std::string& cs);
    void DrainLink();
    std::string ReadReply(const std::string& cs);
    std::string QueryDevice(const std::string& cs, const std::string& command);
    double ReplyTimeout() const;
    // What the last KV read waited, pass by pass (for the tests of the
    // read's time-outs).
    std::vector<float> LastReadPasses;

    // ---- identification -------------------------------------------------
    void IdentifyConnection(const std::string& cs);
    void SearchUnits(const std::string& reply, const std::string& cs);
    void SearchMultiBay(const std::string& reply, const std::string& cs, int unit);
    void IdentifyDevice(std::string reply, const std::string& cs, int unit, int bay);
    void IdentifyOpticalDevice(const std::string& reply, const std::string& cs, int unit, int bay);
    void AddUnknownDevice(const std::string& reply, const std::string& cs);
    void AddOtherDevice(const std::string& reply, const std::string& query, const std::string& cs);
    void AddFindingToTree(const std::string& type, const std::string& reply, const std::string& instrument,
                          const std::string& orbelSerial, const std::string& orbelType, const std::string& serial,
                          const std::string& version, std::string cs, int unit, int bay);
    void AddRootNode(const std::string& type);
    void FindingsTreeViewClick();

    // ---- findings file ---------------------------------------------------
    bool SaveFindingsFile(const std::string& path);
    bool LoadFindingsFile(const std::string& path);
    void SaveResultsFileClick();
    void RestoreResultsFile1Click();
    void Label1DblClick() { LoadFindingsFile(AppFolderPath(kFindingsFile)); }

    // ---- settings ----------------------------------------------------------
    void LoadSettingsFiles();
    // Writes the settings lists to their files; `onlyMissing` keeps every
    // file that exists.
    bool CreateSettingsFiles(bool onlyMissing = false);
    std::vector<std::string> OptionLines() const;
    void ResetSettings1Click();
    void ViewSettings1Click();

    // ---- terminal hand-off and debug panel ------------------------------
    void FindingsTreeViewDblClick();
    void DevicePropertiesListDblClick(const std::string& rowName);
    void ConnectionPropertiesListDblClick(const std::string& rowName);
    void LauchKVTerminal1Click();
    bool LaunchTerminalFromRegistry();
    void EnableEnhancedMode1Click();
    void ShowConnClick();
    void OpenConnStringButtonClick();
    void QueryButtonClick();
    void SendNQueryButtonClick();
    void ClearRxButtonClick();
    void CloseButtonClick();
    void SendButtonClick();

    std::string AppFolderPath(const std::string& name) const { return AppFolder_ + name; }
    std::string EnhancedPassword() const;

private:
    void ProcessMessages();
    void Wait(int ms);
    void SpawnTerminalFor(const std::string& text, bool fromValue);
    bool IsOpen(const std::string& cs) const { return !cs.empty() && cs == CurrentConnection; }
    const wiretalk::LinkcoreApi& Lc() const;

    std::string AppFolder_;
};

}  // namespace unitscout
