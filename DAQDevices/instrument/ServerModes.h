// The server's mode routines beyond a run: manual mode (single commands the
// GUI drops into the run directory) and the cycler firmware update. The run
// mode lives in the run loop (RunLoop.h).
#pragma once

class CCycler;
class Instrument;
class RIP;

// Serves the manual-mode commands until the GUI ends the session. 0 when done.
int manualmode(CCycler* cycler, Instrument* detector, RIP* rip);
// Loads the firmware set of the folder into the cycler. 0 when done.
int updateCyclerFirmware(CCycler* cycler, const char* folder);
