// The data file of a finished run: choosing the output data file before a
// run, collecting what the instrument server left in the run directory (the
// status history, the plate reads, the run-trace files) into the slot's run,
// saving it, and moving the run directory aside as a numbered backup
// ("buRIP01" newest to "buRIP10" oldest). The chosen path is also written
// into the run directory as "FinalPath", so that a GUI that attaches to the
// run later knows where to save.
//
// The routines act on a DataFileContext: the shell's slot, paths and
// preferences, and the document layer's save of a data file.
#pragma once

#include "gui/documents/FileNameTemplate.h"

#include <functional>
#include <string>

class CoreInterface;
class RIP;

struct DataFileContext {
    // The process's data-file path: empty while none is chosen.
    std::string* dataFilePath = nullptr;
    // The user's folder; the first folder offered is its "Data".
    std::string userFolder;
    // The user's "dataformat" template ("" when the key is missing) and
    // what its fields stand for.
    std::string nameTemplate;
    TemplateValues templateValues;
    // The slot's run directory link and run.
    RIP* rip = nullptr;
    CoreInterface* run = nullptr;
    // Saves the run as a data file and adds it to the recent data files.
    // Without the dialog the file is folder + name; with it the dialog
    // offers the folder and the name. True when a file was saved.
    std::function<bool(const std::string& folder, const std::string& name, bool showDialog)> saveDataFile;
};

// The save dialog's texts.
constexpr const char* kOutputDataFileTitle = "Please choose an output data file name...";
constexpr const char* kOutputDataFileFilter =
    "Data Files (*.tad; *.tad2)|*.tad;*.tad2|Data Files (*.tad2)|*.tad2|All Files (*.*)|*.*||";

// Asks for the output data file unless one is chosen and `force` is false.
// A chosen file that this user may not write (or that has no write bits at
// all) is refused with a message and the dialog comes again; Cancel clears
// the path. True when a path is set afterwards.
bool ChooseOutputDataFile(DataFileContext& context, bool force);

// Builds the data file from the run directory, then clears the data-file
// path and rotates the run directory into its backups. False when there is
// no run directory, no output file is chosen, or every save failed. The run
// directory is deleted only when the rotation fails after a data file was
// saved; without a data file it stays, as the run's only copy.
bool SpawnExeGlob(DataFileContext& context);

// The name prefix of the run directory's backups: the path without a
// trailing separator, its trailing "RIP" replaced by "buRIP" (or "buRIP"
// appended when it does not end in "RIP"). Backup i is the prefix and i in
// two digits; number 0 is the rotation's lock.
std::string BackupPrefix(const std::string& runDirectory);
std::string BackupName(const std::string& prefix, int number);

// Moves `path` to backup 1 after shifting backups 1 .. count-1 up by one and
// deleting backup `count`, under the lock file of number 0 (a lock whose
// holder is gone is taken over and logged; 10 tries 500 ms apart). Every
// name must be shorter than 260 characters. 0 on success, 1 on failure; the
// lock is released on every path once taken. The save fault hook
// (platform/AtomicSave.h) is asked before the lock is taken (Create) and
// before each move (Rename, counted from 1), so tests can fail or end a
// rotation at any step.
int RotateBackups(const std::string& path, const std::string& prefix, int count);

// Stores each non-empty "runtrace.csv" and "runtrace.data" of the folder
// whole in the run's run-trace table, under its file name.
void AttachRunTrace(const std::string& folder, CoreInterface& run);

// Writes `path` into "FinalPath" in the folder (no line end), trying 50
// times with 100 ms before each try; nothing is written when all fail.
void WriteFinalPath(const std::string& folder, const std::string& path);
// Sets `path` to the first line of the folder's "FinalPath" when that line
// is not empty. Only the first 4096 bytes are read: a missing file, a first
// line not ended within them or an empty first line leaves `path` unchanged.
void ReadFinalPath(const std::string& folder, std::string& path);

// A file that exists and that this user may not write, or that has no write
// permission bits at all (the read-only attribute).
bool IsReadOnlyFile(const std::string& path);
