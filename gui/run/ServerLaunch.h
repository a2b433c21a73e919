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
// detached; the server finds its option files through KV_APP_DIR, which is
// set to the family folder in its environment.
//
// Both start through the program-start seam (kvui::startProgram). Neither
// creates a QObject, so any thread may call them.
#pragma once

#include <cstdint>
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
};

// The family folder of a unit option file: the text up to and including its
// last '\' or '/' (mapped to a native path, without the trailing '/');
// "" when it has none.
std::string ServerFamilyFolder(const std::string& unitOptionFile);

// Starts the server with `what` ("<manual>" or a master file). Takes the run
// directory lock for 0.5 s without forcing; when it is not had, nothing is
// started. Under the lock, a "PID" that names no live server is removed
// before the start, so the new server is not taken for ended before it has
// written its own. True only when the server was started and the lock
// released.
bool StartServer(ServerTarget& target, const std::string& what);
