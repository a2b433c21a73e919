// The Vireo4's photonics shuttle change: a guided procedure that parks the
// detector's stage for service ("serviceprep"), lets the user exchange the
// detection module and has the instrument align the new one ("servicereq"),
// all through marks in the current slot's run directory, the server
// answering each request with "+" or "-" and "ready". And the notice the
// status monitor sends when the server reports no module or a new one.
// GUI thread only.
#pragma once

#include <functional>

// Status monitoring as the procedure stops and restarts it; set by
// InstallRunControl, replaced by tests.
struct ShuttleHooks {
    std::function<bool()> endStatus;
    std::function<bool(bool checkOnAttach)> initStatus;
};
ShuttleHooks& shuttleHooks();

// The waits for the server's answers, in seconds.
constexpr int kServicePrepWaitSeconds = 10;
constexpr int kInitialiseWaitSeconds = 30;
constexpr int kAlignWaitSeconds = 45;
// The lid heater's temperature from which the user is warned.
constexpr float kWarmLid = 50.0f;

// The command "Change Vireo4 Photonics Shuttle" (fullProcedure true), or the
// alignment alone after a new shuttle was reported (false).
void ChangePhotonicsShuttle(bool fullProcedure = true);
// The command's rule: a Vireo4's run directory, its server alive, in manual
// mode and ready.
bool CanChangePhotonicsShuttle();
// The status monitor's report (message 0x8098): 1 no module, any other
// value a new one. Answers 1.
int OnShuttleNotice(int parameter);
