// The main frame's menu bar (resource 128) and its commands: the layout of
// every top-level menu, the menus a view keeps (SetViewMenu), the commands'
// handlers and their enable and check rules on the frame's command table.
//
// Commands whose work belongs to windows of other families are reached
// through MainCommandHooks; a hook left empty does nothing (its command stays
// enabled or disabled by its rule alone).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenuBar;
class QWidget;
namespace kvui {
class CommandTable;
}

// Command ids of resource 128.
namespace mainid {
constexpr int kOpenData = 32782;
constexpr int kSaveData = 32937;
constexpr int kSaveDataAs = 32921;
constexpr int kReattach = 32845;
constexpr int kRecentData0 = 32815;    // to 32819
constexpr int kRecentMaster0 = 32810;  // to 32814
constexpr int kExit = 57665;
constexpr int kPasteFromExcel = 32893;
constexpr int kErrorLog = 32896;
constexpr int kMessageLog = 32904;
constexpr int kViewMaster = 32897;
constexpr int kViewPlate = 32898;
constexpr int kViewProtocol = 32899;
constexpr int kViewStatus = 32900;
constexpr int kViewQuant = 32901;
constexpr int kViewMelt = 32902;
constexpr int kViewAnalysis = 32903;
constexpr int kReinitialize = 32938;
constexpr int kScan = 32939;
constexpr int kSetDefault = 32940;
constexpr int kDyeCalibration = 32820;
constexpr int kImportInstrument = 32947;
constexpr int kShuttle = 32916;
constexpr int kSlopewise = 32808;
constexpr int kCopyDataGraph = 32839;
constexpr int kCopyCalculations = 32841;
constexpr int kCopyStandardGraph = 32840;
constexpr int kCopyAnalysisList = 32847;
constexpr int kCopyPlate = 32846;
constexpr int kPrintReport = 32843;
constexpr int kExportCsv = 32908;
// Manage Well Groups of the current result view, and command 32871, whose
// update rule follows the same live-run flag (neither is in a menu).
constexpr int kManageWellGroups = 32872;
constexpr int kLiveRunGated = 32871;
constexpr int kFixedWellSections = 32936;
constexpr int kPassiveReferences = 32922;
constexpr int kManageDyes = 32923;
constexpr int kManagePlates = 32952;
constexpr int kSwapDyes = 32924;
constexpr int kFilenamePreference = 32894;
constexpr int kImportUser = 32948;
constexpr int kAbout = 57664;
constexpr int kViewDebugLog = 32780;
}  // namespace mainid

// Menu positions of resource 128.
enum MainMenuPosition {
    MenuFile = 0,
    MenuEdit,
    MenuView,
    MenuInstrument,
    MenuTools,
    MenuAnalysis,
    MenuPlate,
    MenuQuantitation,
    MenuMeltingCurve,
    MenuUser,
    MenuHelp,
    MenuDebug,
    MenuCount
};

// One entry of a menu: a command (id > 0), a separator (id 0, no text) or a
// popup (id 0 with a text and its items).
struct MenuEntry {
    int id = 0;
    const char* text = "";
    std::vector<MenuEntry> items;
};

struct TopMenu {
    const char* title;
    std::vector<MenuEntry> items;
};

// Resource 128, menus in position order (the DEBUG menu last).
const std::vector<TopMenu>& mainMenuResource();

// The top-level menus the view menu kind keeps (1 analysis, 3 melting curve,
// 4 plate, 6 quantitation, any other none of the four), with the DEBUG menu
// when `debugMenu`: their positions in order.
std::vector<int> menuPositionsFor(int menuKind, bool debugMenu);

// What the commands ask of windows built by other families: each empty hook
// does nothing (a missing answer counts as false or empty).
struct MainCommandHooks {
    // The master view.
    std::function<void()> reinitializeInstrument;
    std::function<void()> scanForInstruments;
    std::function<void()> setDefaultInstrument;
    std::function<std::string()> machineType;        // "Lumetra", "Lumetra2", "Vireo4", ...
    std::function<std::string()> unitFolder;         // the selected unit's folder
    std::function<bool()> masterEditEnabled;         // the "Edit" button 1204
    std::function<void()> editPlate;                 // the master view's plate editing
    std::function<void()> editProtocol;              // the master view's protocol editing
    // Run recovery and the photonics shuttle.
    std::function<void()> reattachToRun;
    std::function<bool()> reattachEnabled;
    std::function<void()> attachWithoutWatcher;
    std::function<void()> changePhotonicsShuttle;
    std::function<bool()> shuttleEnabled;
    // The status view's timer.
    std::function<void()> stopStatusTimer;
};
MainCommandHooks& mainCommandHooks();
// Fills the hooks left empty with the master view, run recovery and
// shuttle change of the run family (the main frame does at its creation).
void installMainCommandHooks();

// The three log files of the application folder ("Logs" in any case).
enum LogViewerKind { ErrorLogViewer = 0, MessageLogViewer = 1, DebugLogViewer = 2 };
class CDocumentMsgDlg;
// The command's viewer: made on first use and kept for the process; each
// call reloads the file into it and shows it.
CDocumentMsgDlg* showLogViewer(LogViewerKind kind, QWidget* parent);
// The viewer of `kind` made so far (nullptr before its first use).
CDocumentMsgDlg* logViewer(LogViewerKind kind);
// Closes and destroys the three viewers (the end of the process; tests).
void destroyLogViewers();

// The main frame's commands: every command of resource 128 added to `table`
// with its handler and rule. `frame` owns the dialogs shown.
void addMainCommands(kvui::CommandTable& table, QWidget* frame);

// Fills `bar` with the menus of `positions` from the command table's actions
// (which must have been added).
void fillMenuBar(QMenuBar* bar, kvui::CommandTable& table, const std::vector<int>& positions);

// The procedures behind the file commands (also run by the tests).
void OnFileOpenData();
bool OnFileSaveData();
void LoadFileRecent(int list, int n);
void OnImportInstrumentSettings(QWidget* frame);
void OnSlopewise();
void OnExportCsv();

// The analysis target: the view menu kind when it is 1, 3 or 6, else 0
// (no target); the view of that kind in the current slot.
class ResultView;
void setAnalysisTargetKind(int menuKind);
int analysisTargetKind();
ResultView* analysisTargetView();

// The analysis target's routing of an Analysis, Quantitation or Melting
// Curve menu command.
void routeAnalysisCommand(int id);

// The path of a file of the "Logs" folder of the application folder.
std::string logFilePath(const char* name);
