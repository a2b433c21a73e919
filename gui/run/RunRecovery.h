// A run that outlived the LM that started it: its server still writes into
// the unit's run directory (LM is watched again: AttachToWatcherlessRun),
// or the server is gone too and the left-over run directory becomes a data
// file (RecoverRunDirectory, run by the instrument initialisation). Both act
// on the current slot's run-directory link. GUI thread only.
#pragma once

#include <string>

// The run has no watcher: its directory exists, its server is alive, the
// process named by "PPID" is gone or is this one, and it is no manual-mode
// server.
bool RunIsWithoutWatcher();
// Reattach to Run's rule: a run without a watcher that has begun, and no
// status view of the slot watching already.
bool CanReattachToRun();

// Watches a run without a watcher again; unless noQuestion the user is
// asked first. True when this process now watches it.
bool AttachToWatcherlessRun(bool noQuestion);
// Reattach to Run (the command): AttachToWatcherlessRun without asking; a
// failure is told.
void OnReattachToRun();

// After an instrument was initialised: a running run of the unit is watched
// again (asking the user), a finished one is made into its data file
// (`dataFilePath`). A run directory that cannot be made into a data file is
// kept as the newest backup ("buRIP01") for the user to rescue.
void RecoverRunDirectory(bool* attached, bool* dataFileMade, std::string* dataFilePath);
