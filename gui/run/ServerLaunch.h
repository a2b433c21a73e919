// Starting other programs from LM: SpawnExe for a short tool run without a
// window, and StartServer, which starts the instrument server (benchrun) for
// the current instrument under its run directory's lock. The server's
// argument vector is the contract between the two programs:
//
//   <server name> <what> <run directory> <application folder> <unit> <LM's pid>
//
// what is the master file to run or "<manual>". Each argument reaches the
// server whole (blanks and quotes included). The program started is the
// server name in the family folder (the folder of the unit option file),
// found by kvplat::findProgram ("benchrun.exe" and "benchrun" alike), started
// in a process group of its own within LM's session and not waited for; the
// server finds its option files through KV_APP_DIR, which is set to the
// family folder in its environment.
//
// Both start through the program-start seam (kvui::startProgram). Neither
// creates a QObject, so any thread may call them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class RIP;

// Creates the process for `application` (a Windows or native path; null:
// the command line's first word) with the Windows command line
// `commandLine` (null: the application alone). With waitForExit it waits
// without limit and answers true only for an exit code of 0. There is no
// input-idle state here: waitForInputIdle is answered at once. The process
// id goes to `processId` when given (also when a wait failed).
bool SpawnExe(const char* application, const char* commandLine, bool waitForExit, bool waitForInputIdle,
              int64_t* processId);

// What StartServer needs to know of the current instrument.
struct ServerTarget {
    RIP* rip = nullptr;            // the slot's run directory link
    std::string unitOptionFile;    // "<application folder>/instrument/<family>/opts"
    std::string unitName;          // the selected unit
    std::string appFolder;         // the application folder (the server's base data folder)
    // Set by StartServer: the program-start handle (the process id) of the
    // server it started; 0 until one was.
    int64_t processHandle = 0;
};

// The family folder of a unit option file: the text up to and including its
// last '\' or '/' (mapped to a native path, without the trailing '/');
// "" when it has none.
std::string ServerFamilyFolder(const std::string& unitOptionFile);

// The run directory holds a run's files: "rip.mast" or a plate read
// ("read" and a number).
bool HoldsRunFiles(RIP& rip);
// A run directory kept as its run's only copy: it holds a run's files
// ("rip.mast" or a plate read "read<n>") while no server runs in it and no
// manual-mode server has marked it. Its run ended without a data file (the
// save failed, and so did the move into the backups); the data file is
// made from it when the instrument is initialised again (the run
// recovery). No server may be started in it: a run-mode server empties its
// run directory at start, and a manual-mode one rewrites "stats", the run's
// status history.
bool HoldsKeptRun(RIP& rip);
// What the user is told of a kept run directory.
std::string KeptRunMessage(const std::string& ripDirectory);

// Starts the server with `what` ("<manual>" or a master file). Takes the run
// directory lock for 0.5 s without forcing; when it is not had, nothing is
// started. Nothing is started in a run directory that holds a kept run
// (HoldsKeptRun). Under the lock, a "PID" that names no live server is removed
// before the start, so the new server is not taken for ended before it has
// written its own. True only when the server was started and the lock
// released; the started server's handle is in target.processHandle.
bool StartServer(ServerTarget& target, const std::string& what);

// A server the run start has just started, as the run watch takes it
// over: the watch waits for the server to begin the run, runs `onBegun`
// once it has (what the run start writes into the run directory, which a
// run-mode server empties at its start), and ends the server when it has
// not begun within the watch's start limit.
struct StartedServer {
    int64_t handle = 0;       // its program-start handle; 0: not known (a reattach)
    int64_t startedAtMs = 0;  // monotonic ms of its start; 0: when the watch begins
    std::function<void()> onBegun;
};
