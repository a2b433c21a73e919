// The document layer of the instrument slot: the plate, the protocol, the
// master file (a plate and a protocol) and the data file (a finished run), all
// living in the slot's one run. It opens and saves them through the data
// model's file formats, remembers in each document record where it came from,
// finds unsaved changes by comparing text snapshots, asks "Save Changes to
// %s?" before a document is replaced, starts new documents and loads master
// and data files into the views. GUI thread only.
//
// Kinds are DocKind (gui/app/SlotTable.h): 1 plate, 2 protocol, 3 master,
// 4 data file.
#pragma once

#include "gui/app/SlotTable.h"

class CRunConfig;

#include <functional>
#include <string>

// Takes the record's snapshot from the run (plate: its text; protocol: its
// text; master: nothing; data file: the plate's text and the run's analysis
// sets) and clears the record's modified flag.
void FTsnapshotDoc(DocRecord& record, CoreInterface& run);
// The record is marked modified or its snapshot differs from the run's
// current text (a data file: text or analysis sets).
bool FTdocChanged(int32_t kind, DocRecord& record, CoreInterface& run);
// For the path just stored in the record: the source kind from its
// extension (an empty path gives the record's own kind), the snapshot
// against the slot's run when asked, and the read-only attribute.
void FTsetDocPath(DocRecord& record, bool takeSnapshot);
// Copies the path of the record of `kind` to the records the file covers
// (data file: all four; master: master, plate, protocol; plate; protocol),
// each with FTsetDocPath and a snapshot.
void FTsetDocPaths(int32_t kind);
// A data file: the run and the slot's current analysis set are cleared.
bool FTcloseDocument(int32_t kind);
// After a data file was shown: the run is cleared; every record's source
// kind becomes 0.
bool FTresetDocuments();

// The user's folder of a document kind: "<user folder>/<type folder>/".
std::string FTuserTypeFolder(int32_t kind);

// Saves a document of `kind` from the slot's run: with the dialog to the
// file chosen there (offering `folder`, else the user's type folder, and
// `name`), else to folder + name. The record takes the path and spreads it;
// master and data files join their recent list when asked. `pathOut`
// receives the target. A failure is shown and logged.
bool FTsaveFile(int32_t kind, const std::string& folder, const std::string& name, std::string* pathOut,
                bool showDialog, bool addToRecent);
// Asks "Save Changes to %s?" when the document changed; false for Cancel or
// a failed save.
bool FTaskSave(int32_t kind, CoreInterface& run);
// The plate and then the protocol, or the data file alone when one is
// shown; then every record's snapshot.
bool FTaskSaveAll(CoreInterface& run);

// Opens a document of `kind` (1 to 4) from `path` (or the file chosen in the
// open dialog, which then replaces `path`) into the slot's run, after asking
// to save what it replaces. `quiet` leaves failures unshown.
bool FTopenFile(int32_t kind, std::string& path, bool showDialog, bool quiet, bool addToRecent);
// Opens a master file (the dialog when `path` is empty) and shows the
// master view.
bool FTloadFileMast(int slotIndex, const std::string& path);
// Opens a data file (the dialog when `path` is empty), rebuilds the views
// and shows the results; the slot then watches no instrument.
bool FTloadFileData(const std::string& path, int slotIndex);

void FTnewProtocol();
void FTnewPlate();
void FTnewMaster();
// Asks to save, then starts a new plate, protocol and master file and
// shows the master view. False when the user cancelled.
bool FTnewDocuments(int slotIndex);

// The slot-bound forms of the data file of a finished run (DataFileFromRun.h):
// the process's data-file path, the user's template and folder, the slot's
// run directory and run, FTsaveFile for data files.
bool ChooseOutputDataFile(bool force);
bool SpawnExeGlob();
// Saves a run set-up as the application folder's "mostrecent.mast" (the run
// start's copy of what it started).
int SaveMostRecentMaster(const CRunConfig& config);

// What the document layer asks of parts built beside it; until they are
// registered each does nothing.
struct DocumentHooks {
    // Checks a loaded protocol against the current instrument (its report
    // does not change the load's result).
    std::function<void(CoreInterface& run)> checkProtocolForInstrument;
    // Ends the process when memory runs out while a master file is shown.
    std::function<void(int code)> exit;
};
DocumentHooks& documentHooks();

// Hands the document layer to the shell's start and close
// (shellHandOvers(): loading the command line's document, the data file's
// save at close, snapshots).
void InstallDocumentLayer();
