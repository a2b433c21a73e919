// LM's run control: the run-control panel made as the main frame's panel,
// the process's status monitor (its host the shell's slot and windows) and
// the shell's hand-overs for the end of observation.
#pragma once

class CDlgSwitch;
class StatusMonitor;

// Registers the panel factory and the hand-overs (endStatus, and endStatus
// with quit for ShutdownGui).
void InstallRunControl();

// The process's monitor; null until the panel exists.
StatusMonitor* statusMonitor();
// Status monitoring of the current instrument (StatusMonitor.h); false
// without a panel.
bool initStatus(bool checkOnAttach);
bool endStatus(bool quit);
