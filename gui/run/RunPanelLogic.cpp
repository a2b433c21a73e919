/*
 * Keeps the run panel's rules apart from its widgets. ApplyRunEvent turns run event codes into
 * PanelPermissions flags, and PanelButtonEnabled combines those flags with the slot's run state
 * and data for each button. The two formatters produce the panel's time and temperature texts.
 */
#include "gui/run/RunPanelLogic.h"

#include "core/StringUtils.h"

bool ApplyRunEvent(PanelPermissions& f, int code) {
    switch (code) {
    case kEvEditorOpened: f.editing = true; break;
    case kEvEditorClosed:
    case kEvViewsRefreshed:
    case kEvMasterLoaded:
    case kEvNewDocuments: f.editing = false; break;
    case kEvRunNotAllowed: f.runAllowed = false; break;
    case kEvRunAllowed: f.runAllowed = true; break;
    case kEvStopAllowed: f.stopAllowed = true; break;
    case kEvStopNotAllowed: f.stopAllowed = false; break;
    case kEvPauseNotAllowed: f.pauseAllowed = false; break;
    case kEvPauseAllowed: f.pauseAllowed = true; break;
    case kEvSkipNotAllowed: f.skipAllowed = false; break;
    case kEvSkipAllowed: f.skipAllowed = true; break;
    // A run start changes no flag; it only tells the caller to reset the plate-read statistics.
    case kEvRunStarted: return true;
    default: break;
    }
    return false;
}

bool PanelButtonEnabled(int id, const PanelPermissions& f, const PanelSlotState& s) {
    // While an editor is open every button is disabled, the Master button included.
    if (f.editing) return false;
    const bool watching = s.runState == kRunStateWatching;
    switch (id) {
    case kBtnMaster: return true;
    case kBtnRun: return s.runState == kRunStateLoaded && f.runAllowed;
    case kBtnStop: return watching && f.stopAllowed;
    case kBtnPause: return watching && f.pauseAllowed;
    case kBtnSkip: return watching && f.skipAllowed;
    case kBtnStatus: return watching || s.runState == kRunStateEnded;
    case kBtnQuant:
    case kBtnAnalysis: return s.hasQuantData;
    case kBtnMelt: return s.hasMeltData;
    default: return false;
    }
}

std::string FormatRunTime(double seconds) {
    // The fraction is cut off, so 59.9 seconds shows as "00:00:59".
    long total = seconds > 0 ? static_cast<long>(seconds) : 0;
    // From 360000 seconds on, the two-digit hour field shows the cap "99:59:59".
    if (total >= 100L * 3600) return "99:59:59";
    return stringPrintf("%02ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
}

std::string FormatTemperature(float celsius) {
    return stringPrintf("%5.1f C", static_cast<double>(celsius));  // the C locale
}
