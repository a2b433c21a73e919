// What the shell's start and close ask of the parts built on top of it: the
// document layer, status monitoring and the debug menu register their
// routines here; until they do, each step does the least (nothing to save,
// nothing to stop, nothing loaded).
#pragma once

#include <functional>
#include <string>

struct ShellHandOvers {
    // Document layer.
    std::function<bool(const std::string& path)> loadDataFile;        // FTloadFileData into the slot
    std::function<bool(int kind, const std::string& path)> openFile;  // FTopenFile: no dialog, recent lists
    std::function<bool()> dataDocumentChanged;                        // FTdocChanged of the data record
    std::function<bool()> saveDataInPlace;   // FTsaveFile to its own path, not to the recent lists
    std::function<bool()> askSaveAll;        // FTaskSaveAll
    std::function<bool()> resetDocuments;    // FTresetDocuments
    std::function<void()> snapshotDocuments;  // snapshots of the four records against the run
    // Status monitoring: endStatus, and endStatus with quit (the status
    // thread stopped too); true when it stopped cleanly.
    std::function<bool()> endStatus;
    std::function<bool()> stopStatusThread;
    // The debug menu's flag files, read once at start.
    std::function<void()> evaluateDebugFlags;
    // The debug menu is enabled (the About box says so).
    std::function<bool()> debugMenuEnabled;
};

ShellHandOvers& shellHandOvers();
