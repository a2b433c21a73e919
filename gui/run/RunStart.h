// The run start (the panel's Run button): the set-up of the slot is checked
// in a fixed order (connection, protocol, the instrument's limits, channels,
// an empty plate, dye calibrations, their compatibility), the output data
// file is chosen, the set-up is saved as a temporary master file and as
// "mostrecent.mast", the run waits for a closed door or lid, status
// monitoring ends and the instrument server is started on the temporary
// master. Then the run is handed to the run watch.
//
// A refusal before the server start leaves the documents, "datacount" and
// monitoring as they were. The run directory of a run whose data file could
// not be made refuses every start (a run-mode server empties it). The run's
// output path ("FinalPath") and its own document go into the run directory
// once the server has begun the run, as the server makes that directory
// anew. GUI thread only.
#pragma once

#include "gui/run/ServerLaunch.h"

#include <functional>
#include <string>

// What the run start asks of the windows and of status monitoring. The
// shell's are set by InstallRunControl; tests replace them.
struct RunStartHooks {
    std::function<bool()> connected;             // monitoring reports the instrument connected
    std::function<bool()> endStatus;             // ends monitoring; false when that failed
    std::function<bool()> initStatus;            // restarts monitoring
    std::function<void(int seconds)> setCountdown;  // the panel's countdown from the estimate
    std::function<void()> showPauseButton;       // the Resume picture back to Pause
    // Starts the server on the master file (StartServer by default).
    std::function<bool(ServerTarget& target, const std::string& master)> startServer;
    // The run watch of the status view on the run directory and the server
    // just started; empty: the run is not watched by this process.
    std::function<void(const std::string& ripPath, const StartedServer& server)> watchRun;
};

// Where the run start stopped (Started when the server runs).
enum class RunStartStep {
    Started,
    KeptRun,
    NotConnected,
    EmptyProtocol,
    NoReads,
    Limits,
    Channels,
    EmptyPlate,
    Dyes,
    Compatibility,
    NoDataFile,
    TemporaryMaster,
    DoorOpen,
    ServerStart,
};

// CDlgSwitch::StartRun on the current slot.
RunStartStep StartRun(const RunStartHooks& hooks);

// The temporary master's prefix in "<application folder>/data".
constexpr const char* kTempMasterPrefix = "kv_lm_tmp";
// Creates a new file "<folder>/kv_lm_tmp<digits>" exclusively (0600); its
// path, or "" when none could be made.
std::string MakeTemporaryMaster(const std::string& folder);
