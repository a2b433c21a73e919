// The run family wired into LM: the run-control panel (DlgSwitch.h) made as
// the main frame's panel, the process's status monitor (its host the slot
// and the windows, GuiStatusHost.h), the run watch and the shell's
// hand-overs for the end of observation. The panel's rules apart from its
// widgets are in RunPanelLogic.h.
#pragma once

#include "gui/run/GuiStatusHost.h"
#include "gui/run/ServerLaunch.h"

#include <functional>
#include <string>

class CDlgSwitch;
class PanelContext;
class StatusMonitor;

// The status monitor's links to the shell: the slot's run directory, the
// selected unit of the process's paths, the main frame and its start-up
// flag, and the first-start marker in the application's data folder.
StatusHostLinks ShellStatusLinks();

// Registers the panel factory and the hand-overs (endStatus, and endStatus
// with quit for ShutdownGui).
void InstallRunControl();

// The run watch the run start hands a started run to (the status view's
// WatchRun on the run directory and the server just started, set by
// InstallRunControl); while it is empty the Run button starts nothing.
std::function<void(const std::string& ripPath, const StartedServer& server)>& runWatch();

// The current slot's run directory (read without touching its locks).
std::string CurrentRipPath();

// The run-control panel's view of the shell's current slot.
PanelContext& ShellPanelContext();

// The process's monitor; null until the panel exists.
StatusMonitor* statusMonitor();
// Status monitoring of the current instrument (StatusMonitor.h); false
// without a panel.
bool initStatus(bool checkOnAttach);
bool endStatus(bool quit);
