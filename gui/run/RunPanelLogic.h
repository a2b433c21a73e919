// The run-control panel's rules apart from its widgets: the button
// permissions and the run events that change them, the nine buttons' states
// by the run state, and the time texts.
#pragma once

#include <cstdint>
#include <string>

// The panel's buttons, top to bottom: command ids.
constexpr int kBtnMaster = 1005;
constexpr int kBtnRun = 1035;
constexpr int kBtnStop = 1040;
constexpr int kBtnPause = 21025;
constexpr int kBtnSkip = 21030;
constexpr int kBtnStatus = 1028;
constexpr int kBtnQuant = 1009;
constexpr int kBtnMelt = 1014;
constexpr int kBtnAnalysis = 1393;
constexpr int kPanelButtons[9] = {kBtnMaster, kBtnRun,   kBtnStop, kBtnPause,   kBtnSkip,
                                  kBtnStatus, kBtnQuant, kBtnMelt, kBtnAnalysis};

// Run events the panel takes (NotifyRunEvent codes).
constexpr int kEvEditorOpened = 20480;
constexpr int kEvEditorClosed = 20481;
constexpr int kEvViewsRefreshed = 8193;
constexpr int kEvMasterLoaded = 8450;
constexpr int kEvNewDocuments = 8451;
constexpr int kEvRunStarted = 12288;
constexpr int kEvRunNotAllowed = 12290;
constexpr int kEvRunAllowed = 12291;
constexpr int kEvStopAllowed = 12292;
constexpr int kEvStopNotAllowed = 12293;
constexpr int kEvPauseNotAllowed = 16384;
constexpr int kEvPauseAllowed = 16399;
constexpr int kEvSkipNotAllowed = 24576;
constexpr int kEvSkipAllowed = 24591;

// The slot's run states as the panel reads them.
constexpr int kRunStateLoaded = 1;
constexpr int kRunStateWatching = 2;
constexpr int kRunStateEnded = 3;

struct PanelPermissions {
    bool editing = false;
    bool runAllowed = false;
    bool stopAllowed = false;
    bool pauseAllowed = false;
    bool skipAllowed = false;
};

// Changes the flag of `code`; true when the code was 12288 (a run has
// started: the plate-read statistics are to be reset).
bool ApplyRunEvent(PanelPermissions& flags, int code);

// What the buttons' table needs of the slot.
struct PanelSlotState {
    int runState = 0;
    bool hasQuantData = false;
    bool hasMeltData = false;
};

// Whether the button of `commandId` is enabled (never while editing).
bool PanelButtonEnabled(int commandId, const PanelPermissions& flags, const PanelSlotState& slot);

// Whole seconds as "%02d:%02d:%02d"; from 100 hours on "99:59:59"; a
// negative value counts as 0.
std::string FormatRunTime(double seconds);

// The panel's temperature text "%5.1f C", always with a point.
std::string FormatTemperature(float celsius);
