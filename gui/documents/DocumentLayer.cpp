/*
 * Provides the slot-level document operations: opening plates, protocols, masters and data files,
 * saving them, asking to save changes, and resetting to new documents. Each kind has a DocRecord.
 * Its snapshot of the plate text, protocol text or analysis sets is compared with the run to tell
 * whether the document changed. FTsetDocPaths spreads a saved or opened path to the kinds it
 * covers: a data file covers all four, a master its plate and protocol. Opens load into a separate
 * CoreInterface first and copy into the current slot only once loading and the plate-size check
 * pass, so a failed open leaves the slot's run unchanged.
 */
#include "gui/documents/DocumentLayer.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/CzvkFile.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"
#include "gui/documents/DataFileFromRun.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentPaths.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/HandOvers.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "ui/Seams.h"

#include <new>

namespace {

// Appended to each dialog's filter. FTsaveFile and FTopenFile add one more "|" to close the list.
constexpr const char* kAllFilesFilter = "All Files (*.*)|*.*|";
constexpr int kDataFileKind5 = 5;  // the second data-file format's row

// Failures of FTopenFile.
constexpr int kOpenFailed = 1;
constexpr int kWrongPlateSize = 2;

// The run events the document layer sends.
constexpr int kRunEventLoaded = 0x2001;
constexpr int kRunEventMasterLoaded = 0x2102;
constexpr int kRunEventNewDocuments = 0x2103;

// An index outside the slot table falls back to table.slot(), so a bad index never reads past the
// array.
InstrumentSlot& slotAt(int index) {
    SlotTable& table = theSlotTable();
    if (index >= 0 && index < int(std::size(table.instrumentSlots))) return table.instrumentSlots[index];
    return table.slot();
}

// The wait cursor for a scope.
class WaitCursor {
public:
    // When shellHost() returns null, the cursor calls are skipped.
    WaitCursor() {
        if (ShellHost* host = shellHost()) host->beginWaitCursor();
    }
    ~WaitCursor() { end(); }
    // end() can be called early, to restore the cursor before a message box. ended_ keeps the
    // destructor from ending the cursor a second time.
    void end() {
        if (ended_) return;
        ended_ = true;
        if (ShellHost* host = shellHost()) host->endWaitCursor();
    }

private:
    bool ended_ = false;
};

// Guards every FileTypeTable lookup by kind, and bounds the loops that run from DocPlate to
// DocData.
bool validKind(int32_t kind) { return kind >= DocPlate && kind <= DocData; }

// The plate of a run gets its "Default" analysis set: an unnamed set takes
// the name (in the plate and among the run's sets), else a new one is made.
// True when a set was added.
bool ensureDefaultSet(CRun& run) {
    PlateSet& plate = run.getConfig().plate();
    if (plate.findAnalysisSet("Default")) return false;
    // Renaming an unnamed set returns false because no set was added. Callers then skip
    // reprocessing the run.
    if (WellSet* unnamed = plate.findAnalysisSet("")) {
        unnamed->setName("Default");
        if (AnalSet* set = run.findAnalSet("")) set->setName("Default");
        return false;
    }
    plate.getAnalysisSet("Default");
    return true;
}

void addRecent(int32_t kind, const std::string& path) {
    // Plates and protocols go to no recent list.
    if (kind == DocMaster) FTaddRecent(RecentMaster, path);
    if (kind == DocData) FTaddRecent(RecentData, path);
}

// Reads a plate, protocol or master into `run` from a data file's container
// or from its own file. 0, or non-zero for a failure.
int loadSetUp(int32_t kind, const std::string& path, CRun& run) {
    CRunConfig& config = run.getConfig();
    const std::size_t dot = path.rfind('.');
    // Only ".tad" and ".tad2" are read as containers, and the comparison is case-sensitive.
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (ext == ".tad" || ext == ".tad2") {
        CzvkFile container;
        if (!container.open(path.c_str(), DaziFile::kReadOnly)) return kOpenFailed;
        switch (kind) {
        case DocPlate: return config.plate().loadFromContainer(container);
        case DocProtocol: return config.protocol().loadFromContainer(container);
        // Any kind other than plate or protocol loads the whole set-up from the container.
        default: return config.loadFile(container);
        }
    }
    switch (kind) {
    case DocPlate: return config.plate().loadFile(path.c_str());
    case DocProtocol: return config.protocol().loadFile(path.c_str());
    default: return config.loadPath(path.c_str());
    }
}

// The refresh of the views after a data file was loaded.
void refreshViewsAfterLoad(InstrumentSlot& slot) {
    if (slot.masterView) slot.masterView->UpdateMasterSummary();
    if (slot.quantView) {
        slot.quantView->SetRun(slot.run);
        slot.quantView->LoadRun();
        // The analysis view is loaded only when the quantitation view has results, since the
        // analysis view is handed that view.
        if (slot.quantView->HasResults() && slot.analysisView) {
            slot.analysisView->SetQuantView(slot.quantView);
            slot.analysisView->LoadRun();
            slot.analysisView->UpdateAnalysis();
        }
    }
    if (slot.meltView) {
        slot.meltView->SetRun(slot.run);
        slot.meltView->m_runChanged = true;
        slot.meltView->Recalculate();
    }
    if (slot.statusView) {
        slot.statusView->PrepareForRun(slot.run);
        slot.statusView->SetDataFileName(slot.dataRecord.path.c_str());
    }
    NotifyRunEvent(kRunEventLoaded, theSlotTable().currentSlot);
    // A watching slot always ends on the status view. Otherwise quantitation results take
    // precedence over melt results, and the status view is the fallback.
    const bool watching = slot.state == SlotWatching;
    if (!watching && slot.quantView && slot.quantView->HasResults())
        SwitchView(ViewQuant);
    else if (!watching && slot.meltView && slot.meltView->HasResults())
        SwitchView(ViewMelt);
    else
        SwitchView(ViewStatus);
    if (ShellHost* host = shellHost()) host->UpdateTitle();
}

}  // namespace

DocumentHooks& documentHooks() {
    static DocumentHooks hooks;
    return hooks;
}

// -------------------------------------------------------------- records

void FTsnapshotDoc(DocRecord& record, CoreInterface& run) {
    CRun* r = run.getRun();
    record.snapshotText.clear();
    record.snapshotSets.clear();
    // A master keeps empty snapshots, so FTdocChanged reports a change for it only through the
    // modified flag.
    switch (record.kind) {
    case DocPlate: record.snapshotText = r->getConfig().plate().toText(); break;
    case DocProtocol: record.snapshotText = r->getConfig().protocol().toText(); break;
    case DocData:
        record.snapshotText = r->getConfig().plate().toText();
        r->serializeAnalSets(record.snapshotSets);
        break;
    default: break;
    }
    // Clearing the flag makes this snapshot the baseline: only later edits, or a newly set flag,
    // count as changes.
    record.modified = false;
}

bool FTdocChanged(int32_t kind, DocRecord& record, CoreInterface& run) {
    // The modified flag takes precedence over any comparison.
    if (record.modified) return true;
    CRun* r = run.getRun();
    switch (kind) {
    case DocPlate: return record.snapshotText != r->getConfig().plate().toText();
    case DocProtocol: return record.snapshotText != r->getConfig().protocol().toText();
    case DocData: {
        if (record.snapshotText != r->getConfig().plate().toText()) return true;
        // For a data file, both the plate text and the serialized analysis sets must match. A
        // difference in either counts as unsaved work.
        std::vector<uint8_t> sets;
        r->serializeAnalSets(sets);
        return sets != record.snapshotSets;
    }
    default: return false;
    }
}

void FTsetDocPath(DocRecord& record, bool takeSnapshot) {
    // An empty path keeps the record's own kind as its source. Otherwise the source kind is
    // derived from the path.
    record.sourceKind = record.path.empty() ? record.kind : sourceKindOfPath(record.path);
    // The snapshot is taken from the current slot's run, whatever run the caller is working with.
    if (takeSnapshot) FTsnapshotDoc(record, curSlot().run);
    record.setPath(record.path);
}

void FTsetDocPaths(int32_t kind) {
    // A kind without a record returns without touching any path.
    DocRecord* source = FTgetDocSlot(kind);
    if (!source) return;
    const std::string path = source->path;
    std::vector<int32_t> covered;
    switch (kind) {
    // A data file holds the master, plate and protocol too, so all four records take its path and
    // a fresh snapshot.
    case DocData: covered = {DocData, DocMaster, DocPlate, DocProtocol}; break;
    case DocMaster: covered = {DocMaster, DocPlate, DocProtocol}; break;
    default: covered = {kind}; break;
    }
    for (int32_t k : covered) {
        DocRecord* r = FTgetDocSlot(k);
        r->path = path;
        FTsetDocPath(*r, true);
    }
}

bool FTcloseDocument(int32_t kind) {
    // Only a data file empties the run. Closing any other kind changes nothing and still reports
    // success.
    if (kind == DocData) {
        InstrumentSlot& slot = curSlot();
        slot.run.getRun()->clear();
        slot.currentAnalysisSet = nullptr;
    }
    return true;
}

bool FTresetDocuments() {
    InstrumentSlot& slot = curSlot();
    // The run is cleared only when the data record has a source, that is, a source kind other than
    // DocNone.
    if (slot.dataRecord.sourceKind != DocNone) {
        slot.run.getRun()->clear();
        slot.currentAnalysisSet = nullptr;
    }
    // Every record's source is then set to none. FTaskSaveAll reads this to ask about the plate
    // and protocol instead of the data file.
    for (int32_t kind = DocPlate; kind <= DocData; ++kind) slot.record(kind)->sourceKind = DocNone;
    return true;
}

std::string FTuserTypeFolder(int32_t kind) {
    // An invalid kind gives the user folder itself, with a trailing separator so that a name can
    // be appended.
    if (!validKind(kind)) return appPaths().userFolder + "/";
    return appPaths().userFolder + "/" + FileTypeTable[kind].folder + "/";
}

// ---------------------------------------------------------------- saves

bool FTsaveFile(int32_t kind, const std::string& folder, const std::string& name, std::string* pathOut,
                bool showDialog, bool addToRecent) {
    if (!validKind(kind)) return false;
    const FileType& type = FileTypeTable[kind];
    // Without the dialog, folder and name are joined as they are, so folder must end in its
    // separator.
    std::string target = folder + name;
    if (showDialog) {
        kvui::FileDialogRequest request;
        request.kind = kvui::FileDialogRequest::Save;
        request.title = std::string("Save ") + type.name + " File As...";
        request.filter = std::string(type.filter) + kAllFilesFilter + "|";
        request.initialFolder = folder.empty() ? FTuserTypeFolder(kind) : folder;
        request.fileName = name;
        request.defaultExtension = type.extension;
        request.overwritePrompt = true;
        const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
        if (!answer.ok) return false;
        target = answer.path;
    }
    // pathOut is set before the save, so it holds the target even when the save fails.
    if (pathOut) *pathOut = target;

    int code = 0;
    {
        // The wait cursor ends at the close of this block, before any failure message appears.
        WaitCursor wait;
        CRun* run = curSlot().run.getRun();
        switch (kind) {
        case DocPlate: code = run->getConfig().plate().saveFile(target.c_str()); break;
        case DocProtocol: code = run->getConfig().protocol().saveFile(target.c_str()); break;
        case DocMaster: code = run->getConfig().saveFile(target.c_str()); break;
        // Data files save the whole run.
        default: code = run->saveFile(target.c_str()); break;
        }
    }
    if (code != 0) {
        MessageBoxf("Unable to save %s file.", type.name);
        LogDiagF("%s file creation failed, returned: %i", type.name, code);
        return false;
    }
    // Only a successful save moves the record to the new path and spreads that path to the covered
    // kinds.
    FTgetDocSlot(kind)->path = target;
    FTsetDocPaths(kind);
    if (addToRecent) addRecent(kind, target);
    return true;
}

bool FTaskSave(int32_t kind, CoreInterface& run) {
    DocRecord* record = FTgetDocSlot(kind);
    if (!record) return false;
    // An unchanged document counts as saved without asking.
    if (!FTdocChanged(kind, *record, run)) return true;
    const int answer =
        MessageBoxType(kvui::MB_YESNOCANCEL | kvui::MB_ICONQUESTION, "Save Changes to %s?", docPromptName(kind));
    // Cancel stops the caller's operation. No goes on without saving, and this function does not
    // refresh the snapshot.
    if (answer == kvui::IDCANCEL) return false;
    if (answer == kvui::IDNO) return true;
    const std::string path = record->path;
    // The dialog is always shown, starting at the record's folder and name. A cancelled or failed
    // save also cancels the caller's operation.
    if (!FTsaveFile(kind, FTgetDir(path), FTgetBaseName(path), nullptr, true, true)) return false;
    // FTsaveFile already snapshotted the covered records against the current slot's run. This
    // takes the record's snapshot again against the run passed in.
    FTsnapshotDoc(*record, run);
    return true;
}

bool FTaskSaveAll(CoreInterface& run) {
    InstrumentSlot& slot = curSlot();
    // With no data document, the plate and protocol are asked about one after the other. The
    // master is not asked about on its own.
    if (slot.dataRecord.sourceKind == DocNone) {
        if (!FTaskSave(DocPlate, run) || !FTaskSave(DocProtocol, run)) return false;
    } else if (!FTaskSave(DocData, run)) {
        return false;
    }
    // All four records are snapshotted afterwards, so answering No to any prompt also discards
    // that document's pending-change state.
    for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*slot.record(kind), run);
    return true;
}

// ---------------------------------------------------------------- opens

bool FTopenFile(int32_t kind, std::string& path, bool showDialog, bool quiet, bool addToRecent) {
    if (!validKind(kind)) return false;
    InstrumentSlot& slot = curSlot();
    CRun* current = slot.run.getRun();

    // The file goes into a fresh run that copies the current sigmoid-fitting setting and
    // instrument info. The current slot stays untouched until the load succeeds.
    CoreInterface loaded;
    loaded.newRun();
    CRun* run = loaded.getRun();
    run->setSigmoidFitting(current->getSigmoidFitting());
    OptionMap instrument;
    slot.run.getMachInfo(instrument);
    loaded.setMachInfo(instrument);

    // The save prompts come before the dialog, so Cancel on any of them stops the open before a
    // file is chosen.
    switch (kind) {
    case DocPlate:
    case DocProtocol:
        if (!FTaskSave(kind, slot.run)) return false;
        break;
    case DocMaster:
        if (!FTaskSave(DocPlate, slot.run) || !FTaskSave(DocProtocol, slot.run)) return false;
        break;
    default:
        if (!FTaskSaveAll(slot.run)) return false;
        break;
    }

    const FileType& type = FileTypeTable[kind];
    if (showDialog) {
        kvui::FileDialogRequest request;
        request.kind = kvui::FileDialogRequest::Open;
        request.title = std::string("Open ") + type.name;
        // Example: opening a plate offers the plate filter, then the data-file filter, the filter
        // of row 5 and all files. Opening a data file leaves out the repeat of its own filter.
        request.filter = std::string(type.filter) + (kind == DocData ? "" : FileTypeTable[DocData].filter) +
                         FileTypeTable[kDataFileKind5].filter + kAllFilesFilter + "|";
        request.initialFolder = FTuserTypeFolder(kind);
        request.defaultExtension = type.extension;
        request.fileMustExist = true;
        const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
        if (!answer.ok) return false;
        path = answer.path;
    }

    WaitCursor wait;
    int failure = 0;
    try {
        if (kind == DocData) {
            int32_t result = run->loadFile(path.c_str());
            // A missing calibration is not a failure by itself. Placeholders are inserted, the run
            // is processed again, and that new result goes through the checks below.
            if (result == CRun::kMissingCalibration) {
                FTcheckDyeCalibrations(*run);
                result = run->process(true);
            }
            // An incomplete separation is shown as a warning and then treated as success.
            if (result == CRun::kSeparationIncomplete) {
                MessageBoxf("Data Analysis for some of the wells may have failed due to dye incompatibilities.");
                result = 0;
            }
            if (result != 0) failure = kOpenFailed;
        } else if (loadSetUp(kind, path, *run) != 0) {
            failure = kOpenFailed;
        }
    } catch (int code) {
        // A data error of the file: it does not open.
        LogDiagF("FTopenFile(%s):  data error %d.", path.c_str(), code);
        failure = kOpenFailed;
    } catch (const std::bad_alloc&) {
        LogDiagF("FTopenFile(%s):  out of memory.", path.c_str());
        failure = kOpenFailed;
    }

    if (failure == 0 && (kind == DocPlate || kind == DocMaster)) {
        // The plate must fit the current instrument (when it names its size).
        const PlateSet& plate = run->getConfig().plate();
        int32_t rows = 0, columns = 0;
        const bool hasRows = instrument.getInt("inst.nrows", rows);
        const bool hasColumns = instrument.getInt("inst.ncolumns", columns);
        // A dimension the instrument info does not name is not checked, so an instrument without
        // size keys accepts any plate.
        if ((hasRows && plate.getRows() != rows) || (hasColumns && plate.getColumns() != columns))
            failure = kWrongPlateSize;
    }
    // The hook sees the loaded run before anything is copied into the slot.
    if (failure == 0 && (kind == DocProtocol || kind == DocMaster) && documentHooks().checkProtocolForInstrument)
        documentHooks().checkProtocolForInstrument(loaded);

    if (failure == 0) {
        // Resetting first clears the old data run and the records' sources, before the loaded run
        // replaces slot.run.
        if (kind == DocData) FTresetDocuments();
        CRunConfig& config = slot.run.getRun()->getConfig();
        switch (kind) {
        // A plate, protocol or master copies only its parts into the slot's existing
        // configuration. A data file replaces the whole CoreInterface.
        case DocPlate: config.plate() = run->getConfig().plate(); break;
        case DocProtocol: config.protocol() = run->getConfig().protocol(); break;
        case DocMaster:
            config.plate() = run->getConfig().plate();
            config.protocol() = run->getConfig().protocol();
            break;
        default: slot.run = loaded; break;
        }
        // A protocol alone gets no "Default" set check. A data run is processed again only when
        // that set was newly created.
        if (kind != DocProtocol) {
            CRun* shown = slot.run.getRun();
            if (ensureDefaultSet(*shown) && kind == DocData) shown->process(true);
        }
        // Without the dialog, the path is recorded exactly as the caller passed it.
        FTgetDocSlot(kind)->path = path;
        FTsetDocPaths(kind);
        if (addToRecent) addRecent(kind, path);
    }
    // The cursor ends before either message, so it is not busy while the user reads it. quiet
    // suppresses both messages but not the returned result.
    wait.end();
    if (!quiet && failure == kOpenFailed) MessageBoxf("Unable to open %s file.", type.name);
    if (!quiet && failure == kWrongPlateSize)
        MessageBoxf("The selected file cannot be loaded because it does not have the correct plate size for the "
                    "currenlty active instrument.");
    return failure == 0;
}

bool FTloadFileMast(int slotIndex, const std::string& path) {
    try {
        std::string chosen = path;
        // An empty path makes FTopenFile show the dialog. The master always loads into the current
        // slot, while slotIndex only picks the slot whose master view and event are refreshed.
        if (!FTopenFile(DocMaster, chosen, path.empty(), false, true)) return false;
        InstrumentSlot& slot = slotAt(slotIndex);
        if (slot.masterView) slot.masterView->UpdateMasterSummary();
        NotifyRunEvent(kRunEventMasterLoaded, slotIndex);
        SwitchView(ViewMaster);
        return true;
    } catch (const std::bad_alloc&) {
        LogDiag("FTloadFileMast():  std::bad_alloc caught");
        // Running out of memory ends the process with code 1, through the exit hook when one is
        // set.
        if (documentHooks().exit)
            documentHooks().exit(1);
        else
            std::exit(1);
        return false;
    }
}

bool FTloadFileData(const std::string& path, int slotIndex) {
    std::string chosen = path;
    // As with masters, the file loads into the current slot. slotIndex picks the slot whose views
    // are built and refreshed.
    if (!FTopenFile(DocData, chosen, path.empty(), false, true)) return false;
    InstrumentSlot& slot = slotAt(slotIndex);
    // A file without status history still loads; the message is only a warning.
    if (!slot.run.hasStatusHistory())
        MessageBoxf("There are no stats in the data file just loaded.  This usually means the file has no data at "
                    "all.");
    SwitchView(ViewNone);
    WaitCursor wait;
    try {
        CreateView(slot);
        // The status view is made for every run: without it the views could
        // not be built.
        if (!slot.statusView) throw 100;
        slot.currentAnalysisSet = slot.run.getRun()->findAnalSet("Default");
        slot.state = SlotShowingRun;
        refreshViewsAfterLoad(slot);
        // While a data file is shown no instrument is attached.
        if (shellHandOvers().endStatus) shellHandOvers().endStatus();
        // The run directory link is unlocked and its path cleared, so no run directory stays tied
        // to the shown file.
        slot.rip.unlockAll();
        slot.rip.path().clear();
    } catch (int code) {
        LogDiagF("FTloadFileData():  threw %d trying to load \"%s\"", code, chosen.c_str());
        MessageBoxf("FTloadFileData():  threw %d trying to load \"%s\"", code, chosen.c_str());
        // A failure while building the views falls back to new documents, which asks to save
        // first. The function still returns true, because the file itself opened.
        FTnewDocuments(slotIndex);
    } catch (const std::bad_alloc&) {
        LogDiag("std::bad_alloc in FTloadFileData");
        FTnewDocuments(slotIndex);
    }
    wait.end();
    return true;
}

// ------------------------------------------------------- new documents

void FTnewProtocol() {
    InstrumentSlot& slot = curSlot();
    CProtocol& protocol = slot.run.getRun()->getConfig().protocol();
    protocol.reset();
    // A new protocol holds only an end step.
    protocol.addStep(LumMonConfig::CStep::kEnd, -1);
    slot.protocolRecord.path.clear();
    // The cleared path makes the record's source its own kind, and the snapshot makes the new
    // protocol count as unchanged.
    FTsetDocPath(slot.protocolRecord, true);
}

void FTnewPlate() {
    InstrumentSlot& slot = curSlot();
    PlateSet& plate = slot.run.getRun()->getConfig().plate();
    plate.clear();
    plate.getAnalysisSet("Default");
    // The plate takes its name from the first entry found in the unit's dye folder. When there is
    // none, it keeps whatever name clear() left.
    const auto pairs = FTgroupPairs(appPaths().unitDyeFolder);
    if (!pairs.empty()) plate.setPlateName(pairs.begin()->first);
    slot.plateRecord.path.clear();
    FTsetDocPath(slot.plateRecord, true);
}

void FTnewMaster() {
    // The plate and protocol each snapshot their own record before the master's record is reset.
    FTnewPlate();
    FTnewProtocol();
    InstrumentSlot& slot = curSlot();
    slot.masterRecord.path.clear();
    FTsetDocPath(slot.masterRecord, true);
}

bool FTnewDocuments(int slotIndex) {
    InstrumentSlot& slot = slotAt(slotIndex);
    // Cancelling any save prompt stops here, with nothing reset.
    if (!FTaskSaveAll(slot.run)) return false;
    FTresetDocuments();
    FTnewMaster();
    DestroyView(slot);
    // The master view is checked after DestroyView, so it is refreshed only if it still exists.
    if (slot.masterView) slot.masterView->UpdateMasterSummary();
    NotifyRunEvent(kRunEventNewDocuments, slotIndex);
    SwitchView(ViewMaster);
    return true;
}

// ------------------------------------------- the slot's data-file routines

namespace {

// Built fresh for each call, so the template, user name and count reflect the preferences at that
// moment. The pointers refer to the shell's data-file path and to the current slot's run directory
// link and run.
DataFileContext slotDataFileContext() {
    SlotTable& table = theSlotTable();
    InstrumentSlot& slot = table.slot();
    DataFileContext context;
    context.dataFilePath = &appPaths().dataFilePath;
    context.userFolder = appPaths().userFolder;
    table.preferences.getString(kPrefDataFormat, context.nameTemplate);
    context.templateValues.user = table.userName;
    table.preferences.getInt(kPrefDataCount, context.templateValues.count);
    context.rip = &slot.rip;
    context.run = &slot.run;
    // Saves as a data document and adds the file to the recent data files.
    context.saveDataFile = [](const std::string& folder, const std::string& name, bool showDialog) {
        return FTsaveFile(DocData, folder, name, nullptr, showDialog, true);
    };
    return context;
}

}  // namespace

// The overloads without a context act on the current slot.
bool ChooseOutputDataFile(bool force) {
    DataFileContext context = slotDataFileContext();
    return ChooseOutputDataFile(context, force);
}

bool SpawnExeGlob() {
    DataFileContext context = slotDataFileContext();
    return SpawnExeGlob(context);
}

int SaveMostRecentMaster(const CRunConfig& config) { return SaveMostRecentMaster(config, appPaths().appFolder); }

// ------------------------------------------------------ the shell's start

void InstallDocumentLayer() {
    ShellHandOvers& h = shellHandOvers();
    // Data files loaded through the shell always target the current slot index.
    h.loadDataFile = [](const std::string& path) { return FTloadFileData(path, theSlotTable().currentSlot); };
    h.openFile = [](int kind, const std::string& path) {
        std::string p = path;
        // Opens from the shell are quiet: no failure message is shown, only the result is
        // returned. The path is copied because FTopenFile takes it by reference.
        return FTopenFile(kind, p, false, true, true);
    };
    h.dataDocumentChanged = [] {
        InstrumentSlot& slot = curSlot();
        return FTdocChanged(DocData, slot.dataRecord, slot.run);
    };
    h.saveDataInPlace = [] {
        const std::string path = curSlot().dataRecord.path;
        // A data file with no path asks for a name through the dialog. Otherwise it is written
        // back to its own folder and name without a dialog. Neither case adds the file to the
        // recent files.
        if (path.empty()) return FTsaveFile(DocData, "", "", nullptr, true, false);
        return FTsaveFile(DocData, FTgetDir(path), path.substr(FTgetDir(path).size()), nullptr, false, false);
    };
    h.askSaveAll = [] { return FTaskSaveAll(curSlot().run); };
    h.resetDocuments = [] { return FTresetDocuments(); };
    // Marks every document of the current slot as unchanged against its run.
    h.snapshotDocuments = [] {
        InstrumentSlot& slot = curSlot();
        for (int32_t kind = DocPlate; kind <= DocData; ++kind) FTsnapshotDoc(*slot.record(kind), slot.run);
    };
}
