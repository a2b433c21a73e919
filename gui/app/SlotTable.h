// The shell's process-wide state: the slot table with its one instrument
// slot (the run every view shows, the four document records, the run
// directory link, the seven views), the current user's recent-files list and
// preferences, and the table of document file types.
//
// Plain data; the routines that act on it live in WorkFolders.h (start and
// end of the process), Users.h (profiles) and ViewSwitch.h (views).
#pragma once

#include "analysis/interface/CoreInterface.h"
#include "core/OptionMap.h"
#include "core/RIP.h"

#include <cstdint>
#include <string>
#include <vector>

class AnalSet;
class CDlgSwitch;  // the run-control panel (dialog 130)
class ShellView;
class StatusView;
class MasterView;
class ResultView;
class PlateView;
class ProtocolView;

// Document kinds; also the rows of FileTypeTable.
enum DocKind : int32_t {
    DocNone = 0,
    DocPlate = 1,
    DocProtocol = 2,
    DocMaster = 3,
    DocData = 4,
};

// The name used in "Save Changes to %s?": "Plate", "Protocol", "Master File",
// "Data File"; "" for any other kind.
const char* docPromptName(int32_t kind);

// The view kinds (view codes) of the shell.
enum ViewKind : int32_t {
    ViewNone = 0x1000,
    ViewPlate = 0x1001,
    ViewProtocol = 0x1002,
    ViewStatus = 0x1003,
    ViewQuant = 0x1004,
    ViewMelt = 0x1005,
    ViewMaster = 0x1006,
    ViewAnalysis = 0x1007,
};

// One row of the file-type table: display name, extension (with the dot),
// folder name below a user folder, file-dialog filter (Windows form).
struct FileType {
    const char* name;
    const char* extension;
    const char* folder;
    const char* filter;
};

// Rows 0 ("All Files") to 5 (the second data-file format, ".tad2"); rows 1
// to 4 are indexed by DocKind.
extern const FileType FileTypeTable[6];

// The document kind of a path, from its extension compared case-sensitively:
// ".tad" and ".tad2" 4, ".mast" 3, ".plate" 1, ".prot" 2, anything else 0.
int32_t sourceKindOfPath(const std::string& path);

struct DocRecord {
    explicit DocRecord(int32_t kind) : kind(kind) {}

    bool modified = false;
    // The file's read-only attribute, taken when the path is set; true also
    // when the path names no existing file (an empty path included).
    bool readOnly = true;
    std::string path;
    std::string snapshotText;
    std::vector<uint8_t> snapshotSets;  // data records only: the analysis sets
    const int32_t kind;
    int32_t sourceKind = 0;

    // Sets the path and takes the read-only attribute from the file: true
    // when no regular file is there or this user may not write it.
    void setPath(const std::string& newPath);
};

// Slot states.
constexpr int32_t SlotIdle = 1;
constexpr int32_t SlotWatching = 2;
constexpr int32_t SlotShowingRun = 3;

struct InstrumentSlot {
    InstrumentSlot();
    InstrumentSlot(const InstrumentSlot&) = delete;
    InstrumentSlot& operator=(const InstrumentSlot&) = delete;

    CoreInterface run;
    AnalSet* currentAnalysisSet = nullptr;
    DocRecord dataRecord{DocData};
    DocRecord masterRecord{DocMaster};
    DocRecord plateRecord{DocPlate};
    DocRecord protocolRecord{DocProtocol};
    int32_t state = 0;
    InstrumentSlot* self = this;
    // Built with the directory "./RIP" and the instrument server's name;
    // instrument initialisation points it at the selected unit's run folder.
    RIP rip;
    // The views; owned by the slot, created and destroyed by ViewSwitch.
    StatusView* statusView = nullptr;
    MasterView* masterView = nullptr;
    ResultView* quantView = nullptr;
    ResultView* meltView = nullptr;
    ResultView* analysisView = nullptr;
    PlateView* plateView = nullptr;
    ProtocolView* protocolView = nullptr;

    // The record of `kind` (1 to 4); nullptr for any other kind.
    DocRecord* record(int32_t kind);
};

struct SlotTable {
    SlotTable();
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    int32_t currentViewKind = ViewNone;
    ShellView* currentView = nullptr;
    bool startupDocument = false;
    CDlgSwitch* panel = nullptr;
    int32_t panelWidth = 0;
    bool panelCreated = false;
    int32_t currentSlot = 0;
    InstrumentSlot instrumentSlots[1];
    std::string userName;
    OptionMap recentFiles;
    OptionMap preferences;

    InstrumentSlot& slot() { return instrumentSlots[currentSlot]; }
    // Back to the state after construction (for tests; no view may exist).
    void reset();
};

// The process's slot table.
SlotTable& theSlotTable();
// The current slot of the process's table.
InstrumentSlot& curSlot();

// The current slot's record of `kind`; nullptr for other values.
DocRecord* FTgetDocSlot(int32_t kind);

// Lists of FTaddRecent.
constexpr int RecentData = 0;
constexpr int RecentMaster = 1;

// Puts `path` at the head of the recent data files (list 0, keys "data0" to
// "data4") or master files (list 1, "mast0" to "mast4"). Always true.
bool FTaddRecent(OptionMap& recent, int list, const std::string& path);
bool FTaddRecent(int list, const std::string& path);

// The preference keys and the data-file name template a user gets.
constexpr const char* kPrefDataFormat = "dataformat";
constexpr const char* kPrefDataCount = "datacount";
constexpr const char* kPrefEffAsPercent = "Eff_as_percent";
constexpr const char* kPrefFixedWellSections = "fixed_well_sections";
constexpr const char* kPrefStartupInstrument = "startup_instrument";
constexpr const char* kDefaultDataFormat = "<year1><month1><day1>_<time6>";
