/*
 * Builds the main window's menus once as a static table of top menus and entries, and binds each
 * command id to a handler and an update rule in a kvui::CommandTable. addMainCommands registers
 * the handlers under the first text each id has in the menus. fillMenuBar then turns the chosen
 * top menus into QMenus whose items are the table's actions, so the table must be filled first: an
 * id without an action is left out of the menu. menuPositionsFor chooses the top menus. The
 * Analysis, Melting Curve, Plate and Quantitation menus appear only for their view kind, and the
 * debug menu appears only when it is enabled. Many handlers reach the master, status and plate
 * windows through MainCommandHooks, and the analysis commands go to the result view named by the
 * kind stored with setAnalysisTargetKind.
 */
#include "gui/shell/MainMenus.h"

#include "communication/utilities/Logger.h"
#include "gui/documents/DialogFilenameFormat.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/DocumentMsgDlg.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/DialogExportData.h"
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmMast.h"
#include "gui/run/FrmStatus.h"
#include "gui/run/RunRecovery.h"
#include "gui/run/ShuttleChange.h"
#include "gui/run/DyeCalWizard.h"
#include "gui/run/ImportSettingsDlg.h"
#include "gui/setup/CFrmPlate.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/DebugMenu.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/ViewSwitch.h"
#include "gui/shell/WorkFolders.h"
#include "platform/Path.h"
#include "ui/Seams.h"
#include "ui/qt/CommandTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace mainid;

namespace {

// Scope guard that begins the host's wait cursor on construction and ends it on destruction, so
// the cursor is restored on every way out of a handler; with no shell host both steps do nothing.
class WaitCursor {
public:
    WaitCursor() {
        if (ShellHost* host = shellHost()) host->beginWaitCursor();
    }
    ~WaitCursor() {
        if (ShellHost* host = shellHost()) host->endWaitCursor();
    }
};

// Reads entry n of a recent list from the slot table's recentFiles under "data" or "mast" plus n,
// e.g. list RecentData with n 2 reads key "data2"; any list other than RecentData reads "mast".
// The path starts empty and is returned as getString leaves it.
std::string recentPath(int list, int n) {
    char key[8];
    std::snprintf(key, sizeof key, "%s%d", list == RecentData ? "data" : "mast", n);
    std::string path;
    theSlotTable().recentFiles.getString(key, path);
    return path;
}

// Any stat failure counts as the file being absent.
bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Five entries with consecutive ids from first and the texts "1" to "5"; the update rules in
// addMainCommands replace these texts with the stored recent paths.
std::vector<MenuEntry> numbered(int first) {
    std::vector<MenuEntry> items;
    static const char* const texts[] = {"1", "2", "3", "4", "5"};
    for (int i = 0; i < 5; ++i) items.push_back({first + i, texts[i], {}});
    return items;
}

// An entry with id 0 and no items, which fillMenu turns into a separator.
MenuEntry sep() { return MenuEntry{}; }

// fillMenuBar indexes this vector by the Menu* position constants that menuPositionsFor returns,
// so the push order must stay in step with those constants.
std::vector<TopMenu> buildResource() {
    std::vector<TopMenu> menus;
    // Submenu entries have id 0 and child items; the recent lists use ids kRecentData0 to
    // kRecentData0+4 and kRecentMaster0 to kRecentMaster0+4.
    menus.push_back({"&File",
                     {{kOpenData, "&Open Data File...", {}},
                      {kSaveData, "&Save Data File", {}},
                      {kSaveDataAs, "Save Data File &As...", {}},
                      sep(),
                      {kReattach, "Reattach to Run", {}},
                      sep(),
                      {0, "Recent &Data Files", numbered(kRecentData0)},
                      {0, "Recent &Master Files", numbered(kRecentMaster0)},
                      sep(),
                      {kExit, "E&xit", {}}}});
    menus.push_back({"&Edit", {{kPasteFromExcel, "Paste From Excel", {}}}});
    menus.push_back({"&View",
                     {{kErrorLog, "Error Log", {}},
                      {kMessageLog, "Message Log", {}},
                      sep(),
                      {kViewMaster, "Master", {}},
                      {kViewPlate, "Plate", {}},
                      {kViewProtocol, "Protocol", {}},
                      {kViewStatus, "Status", {}},
                      {kViewQuant, "Quantitation", {}},
                      {kViewMelt, "Melting Curve", {}},
                      {kViewAnalysis, "Analysis", {}}}});
    menus.push_back({"&Instrument",
                     {{kReinitialize, "&Reinitialize Instrument", {}},
                      {kScan, "&Scan For Instruments", {}},
                      {kSetDefault, "Set &Default Instrument", {}},
                      sep(),
                      {kDyeCalibration, "Dye &Calibration...", {}},
                      sep(),
                      {kImportInstrument, "Import Instrument Settings...", {}},
                      sep(),
                      {kShuttle, "Change Vireo4 Photonics Shuttle", {}}}});
    menus.push_back({"&Tools", {{kSlopewise, "&Slopewise...", {}}}});
    // kExportCsv, the copy commands and kPrintReport recur in the Analysis, Quantitation and
    // Melting Curve menus as one command each; routeAnalysisCommand sends each of them to the view
    // of the current target kind.
    menus.push_back({"&Analysis",
                     {{kExportCsv, "Export...", {}},
                      {0,
                       "Copy to Clipboard",
                       {{kCopyAnalysisList, "Analysis List", {}},
                        {kCopyCalculations, "Calculations", {}},
                        {kCopyDataGraph, "Data Graph", {}},
                        {kCopyPlate, "Microtitre Plate", {}}}},
                      {kPrintReport, "Print HTML Report...", {}}}});
    menus.push_back({"&Plate",
                     {{kFixedWellSections, "Fixed Well Sections", {}},
                      {kPassiveReferences, "Passive References", {}},
                      sep(),
                      {kManageDyes, "Manage Dyes...", {}},
                      {kManagePlates, "Manage Plates...", {}},
                      {kSwapDyes, "Swap Dyes", {}}}});
    // Here kCopyCalculations reads "Quantity Calculations", while its action keeps the first text
    // found, "Calculations" from the Analysis menu, so fillMenu shows it through a proxy action.
    menus.push_back({"&Quantitation",
                     {{kExportCsv, "Export...", {}},
                      {0,
                       "Copy to Clipboard",
                       {{kCopyDataGraph, "Data Graph", {}},
                        {kCopyPlate, "Microtitre Plate", {}},
                        {kCopyCalculations, "Quantity Calculations", {}},
                        {kCopyStandardGraph, "Standards Graph", {}}}},
                      {kPrintReport, "Print HTML Report...", {}}}});
    menus.push_back({"&Melting Curve",
                     {{kExportCsv, "Export...", {}},
                      {0,
                       "Copy to Clipboard",
                       {{kCopyDataGraph, "Data Graph", {}},
                        {kCopyCalculations, "Melting Temp Calculations", {}},
                        {kCopyPlate, "Microtitre Plate", {}}}},
                      {kPrintReport, "Print HTML Report...", {}}}});
    menus.push_back({"&User",
                     {{kFilenamePreference, "Filename Preference...", {}},
                      {kImportUser, "Import User Settings...", {}}}});
    menus.push_back({"&Help", {{kAbout, "About Lumetra Monitor", {}}}});
    // The entries come from the debug menu code; menuPositionsFor leaves this menu out unless the
    // debug menu is enabled.
    menus.push_back({"&DEBUG", debugMenuEntries()});
    return menus;
}

// The text a command's action gets first: its text in the first menu that
// has it.
void collectTexts(const std::vector<MenuEntry>& items, std::map<int, QString>& out) {
    for (const MenuEntry& e : items) {
        // Id 0 (separators and submenus) gets no text, and a repeated id keeps its first text,
        // e.g. kCopyCalculations keeps "Calculations". Submenus are walked after their own entry.
        if (e.id > 0 && !out.count(e.id)) out[e.id] = QString::fromUtf8(e.text);
        collectTexts(e.items, out);
    }
}

// Builds one menu level: command entries use the table's shared action, an id-0 entry with no
// items becomes a separator, and an id-0 entry with items becomes a submenu built recursively.
void fillMenu(QMenu* menu, kvui::CommandTable& table, const std::vector<MenuEntry>& items) {
    for (const MenuEntry& e : items) {
        if (e.id > 0) {
            // An id that has no action in the table is skipped without notice, so addMainCommands
            // must have registered it before the bar is filled.
            if (QAction* a = table.action(e.id)) {
                // A command shown under another name in this menu (the
                // calculations copy): a proxy action of that name.
                if (a->text() == QString::fromUtf8(e.text)) {
                    menu->addAction(a);
                } else {
                    QAction* proxy = menu->addAction(QString::fromUtf8(e.text));
                    proxy->setData(e.id);
                    const int id = e.id;
                    // Triggering the proxy runs the same table command as the shared action.
                    QObject::connect(proxy, &QAction::triggered, menu, [&table, id] { table.run(id); });
                    // Each time the menu is about to show, the table re-evaluates the command's
                    // rule on the shared action, and the proxy copies that enabled state; the
                    // proxy itself is not registered in the table.
                    QObject::connect(menu, &QMenu::aboutToShow, proxy, [&table, a, proxy, id] {
                        table.update(id);
                        proxy->setEnabled(a->isEnabled());
                    });
                    // Initial state, which holds until the menu is first opened.
                    proxy->setEnabled(a->isEnabled());
                }
            }
        } else if (e.items.empty()) {
            menu->addSeparator();
        } else {
            QMenu* sub = menu->addMenu(QString::fromUtf8(e.text));
            fillMenu(sub, table, e.items);
            // The submenu is handed to the table's watch in the same way as each top menu.
            table.watch(sub);
        }
    }
}

// Maps a view-menu kind to the current slot's result view: 1 gives analysis, 3 gives melting curve
// and 6 gives quantitation. Any other kind, including 4 for the plate, gives nullptr.
ResultView* targetOf(int kind) {
    InstrumentSlot& slot = curSlot();
    switch (kind) {
    case 1: return slot.analysisView;
    case 3: return slot.meltView;
    case 6: return slot.quantView;
    default: return nullptr;
    }
}

// nullptr when the slot has no plate view or the view is not a CFrmPlate.
CFrmPlate* plateWindow() { return dynamic_cast<CFrmPlate*>(curSlot().plateView); }

// False until the run-control panel exists, so every view switch stays disabled before then.
bool panelButton(int id) {
    CDlgSwitch* panel = theSlotTable().panel;
    return panel && panel->IsButtonEnabled(id);
}

// Defined further down beside g_targetKind; both anonymous blocks belong to the same unnamed
// namespace of this file.
int targetKind();

// The watched-run question of Open and the recent data files: false when
// the user stays with the run or a changed data file could not be saved.
bool leaveWatchedRun(bool stopTimer) {
    InstrumentSlot& slot = curSlot();
    // No question is asked when the slot has no status view or the view is not watching a run.
    if (!slot.statusView || !slot.statusView->IsWatching()) return true;
    // Any answer other than Yes keeps the run and cancels the open.
    if (MessageBoxType(kvui::MB_YESNO,
                       "Lumetra Monitor seems to be running a protocol.\nAre you sure you want to open a data file?") !=
        kvui::IDYES)
        return false;
    // Only Open passes true and stops the status timer; the recent data files pass false.
    if (stopTimer && mainCommandHooks().stopStatusTimer) mainCommandHooks().stopStatusTimer();
    // A changed data record is saved to its own path first, and if that save fails nothing is
    // opened.
    if (FTdocChanged(DocData, slot.dataRecord, slot.run)) {
        const std::string path = slot.dataRecord.path;
        if (!FTsaveFile(DocData, "", path, nullptr, false, false)) return false;
    }
    return true;
}

// One viewer per LogViewerKind, created on first show and held until destroyLogViewers; the kind
// indexes the three-element array directly.
std::unique_ptr<CDocumentMsgDlg>& viewerSlot(LogViewerKind kind) {
    static std::unique_ptr<CDocumentMsgDlg> viewers[3];
    return viewers[kind];
}

}  // namespace

// Built on first use and kept for the process, so every call returns the same vector.
const std::vector<TopMenu>& mainMenuResource() {
    static const std::vector<TopMenu> menus = buildResource();
    return menus;
}

// Returns the positions of the top menus to show, in order. For example, kind 6 without the debug
// menu keeps every position except Analysis, Melting Curve, Plate and Debug. Kind 0 shows none of
// those four.
std::vector<int> menuPositionsFor(int menuKind, bool debugMenu) {
    std::vector<int> out;
    for (int p = 0; p < MenuCount; ++p) {
        switch (p) {
        case MenuAnalysis:
            if (menuKind != 1) continue;
            break;
        case MenuMeltingCurve:
            if (menuKind != 3) continue;
            break;
        case MenuPlate:
            if (menuKind != 4) continue;
            break;
        case MenuQuantitation:
            if (menuKind != 6) continue;
            break;
        case MenuDebug:
            if (!debugMenu) continue;
            break;
        default:
            break;
        }
        out.push_back(p);
    }
    return out;
}

// Process-wide hook set, whose members stay empty until something assigns them.
MainCommandHooks& mainCommandHooks() {
    static MainCommandHooks hooks;
    return hooks;
}

namespace {

// nullptr when the slot has no master view or the view is not a CFrmMast; each hook below checks
// for this and does nothing without one.
CFrmMast* masterWindow() { return dynamic_cast<CFrmMast*>(curSlot().masterView); }

}  // namespace

// Fills only the hooks that are still empty, so any set earlier are kept; each lambda looks up the
// master window when it is called, not when it is installed.
void installMainCommandHooks() {
    MainCommandHooks& h = mainCommandHooks();
    // Wraps a CFrmMast member function into a hook that calls it on the current master window, if
    // there is one.
    auto master = [](void (CFrmMast::*member)()) {
        return [member] {
            if (CFrmMast* m = masterWindow()) (m->*member)();
        };
    };
    if (!h.reinitializeInstrument) h.reinitializeInstrument = master(&CFrmMast::ReinitializeInstrument);
    if (!h.scanForInstruments) h.scanForInstruments = master(&CFrmMast::ScanForInstruments);
    if (!h.setDefaultInstrument) h.setDefaultInstrument = master(&CFrmMast::SetDefaultInstrument);
    if (!h.editPlate) h.editPlate = master(&CFrmMast::OnEditPlate);
    if (!h.editProtocol) h.editProtocol = master(&CFrmMast::OnEditProtocol);
    if (!h.machineType)
        h.machineType = [] {
            CFrmMast* m = masterWindow();
            // Without a master window the machine type is empty, and OnImportInstrumentSettings
            // then matches no type.
            return m ? m->currentEntry().machType : std::string();
        };
    if (!h.unitFolder)
        h.unitFolder = [] {
            CFrmMast* m = masterWindow();
            // The unit folder only for a real, non-virtual entry; otherwise empty.
            return m && !m->currentEntry().isVirtual() ? appPaths().unitFolder : std::string();
        };
    if (!h.masterEditEnabled)
        h.masterEditEnabled = [] {
            CFrmMast* m = masterWindow();
            // True only when the master window's edit-plate control exists and is enabled.
            QWidget* edit = m ? m->control<QWidget>(mastid::kEditPlate) : nullptr;
            return edit && edit->isEnabled();
        };
    if (!h.stopStatusTimer)
        h.stopStatusTimer = [] {
            if (auto* status = dynamic_cast<CFrmStatus*>(curSlot().statusView)) status->StopWatchTimer();
        };
    if (!h.reattachToRun) h.reattachToRun = [] { OnReattachToRun(); };
    if (!h.reattachEnabled) h.reattachEnabled = [] { return CanReattachToRun(); };
    if (!h.attachWithoutWatcher) h.attachWithoutWatcher = [] { AttachToWatcherlessRun(true); };
    if (!h.changePhotonicsShuttle) h.changePhotonicsShuttle = [] { ChangePhotonicsShuttle(true); };
    if (!h.shuttleEnabled) h.shuttleEnabled = [] { return CanChangePhotonicsShuttle(); };
    DebugMenuHooks& d = debugMenuHooks();
    if (!d.typeOptionsPath)
        d.typeOptionsPath = [] {
            // appFolder + "/instrument/" + the entry's family + "/opts", or empty without a master
            // window.
            CFrmMast* m = masterWindow();
            return m ? appPaths().appFolder + "/instrument/" + m->currentEntry().family + "/opts" : std::string();
        };
    if (!d.unitName)
        d.unitName = [] {
            CFrmMast* m = masterWindow();
            return m ? m->currentEntry().unit : std::string();
        };
    if (!d.dyeFolder) d.dyeFolder = [] { return appPaths().unitDyeFolder; };
}

// appFolder/Logs/<name>, passed through resolvePath.
std::string logFilePath(const char* name) {
    return kvplat::resolvePath(appPaths().appFolder + "/Logs/" + name);
}

CDocumentMsgDlg* logViewer(LogViewerKind kind) { return viewerSlot(kind).get(); }

// Destroys all three viewers; the main frame's destructor calls this.
void destroyLogViewers() {
    for (LogViewerKind k : {ErrorLogViewer, MessageLogViewer, DebugLogViewer}) viewerSlot(k).reset();
}

// Reuses the kind's viewer when it exists and otherwise creates it with the given parent, so a
// reused viewer keeps its first parent. Each call resets the title and the single Close button and
// reloads the text.
CDocumentMsgDlg* showLogViewer(LogViewerKind kind, QWidget* parent) {
    static const char* const titles[] = {"Error Log", "Message Log", "Debug Log"};
    static const char* const files[] = {"error", "message", "debug"};
    std::unique_ptr<CDocumentMsgDlg>& viewer = viewerSlot(kind);
    if (!viewer) viewer = std::make_unique<CDocumentMsgDlg>(parent, std::string());
    viewer->SetButtonCount(1);
    viewer->SetButtonLabel(0, "Close");
    viewer->SetTitle(titles[kind]);
    // The log is read in binary mode; when it can't be opened, the viewer keeps the text it
    // already had.
    if (FILE* f = std::fopen(logFilePath(files[kind]).c_str(), "rb")) {
        viewer->SetTextFromFile(f);
        std::fclose(f);
    }
    viewer->Show();
    return viewer.get();
}

void OnFileOpenData() {
    if (!leaveWatchedRun(true)) return;
    // When this load returns false, the attach-without-watcher hook is tried instead, if it is
    // set.
    if (!FTloadFileData(std::string(), theSlotTable().currentSlot)) {
        if (mainCommandHooks().attachWithoutWatcher) mainCommandHooks().attachWithoutWatcher();
    }
}

// Splits the record's path at its last slash and saves a ".tad2" name as ".tad". For example,
// "/runs/a.tad2" saves into folder "/runs/" as "a.tad". After a save to any other path, the old
// file is deleted.
bool OnFileSaveData() {
    InstrumentSlot& slot = curSlot();
    const std::string path = slot.dataRecord.path;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string oldPath;
    const size_t dot = name.find_last_of('.');
    // Only an exact lower-case "tad2" extension triggers the conversion; any other name is saved
    // under its own name without asking.
    if (dot != std::string::npos && name.substr(dot + 1) == "tad2") {
        oldPath = path;
        name = name.substr(0, dot) + ".tad";
    }
    std::string saved;
    // A ".tad" of that name already there is not replaced without a word:
    // the save goes through the Save As dialog and its overwrite prompt.
    const bool ask = !oldPath.empty() && fileExists(folder + name);
    if (!FTsaveFile(DocData, folder, name, &saved, ask, true)) return false;
    // The old .tad2 file is removed only when the saved path differs from it; the title then shows
    // the new name.
    if (!oldPath.empty() && saved != oldPath) {
        unlink(oldPath.c_str());
        if (shellHost()) shellHost()->UpdateTitle();
        MessageBoxf("This file has been updated to the current Lumetra Monitor file format (*.tad).");
    }
    return true;
}

void LoadFileRecent(int list, int n) {
    // Only data files ask about a watched run; master files load whatever the run state.
    if (list == RecentData && !leaveWatchedRun(false)) return;
    const std::string path = recentPath(list, n);
    // An empty recent entry is logged with its list and index and reported, and nothing is loaded.
    if (path.empty()) {
        LogDiagF("CMainFrame::LoadFileRecent: something broke, type = %i which = %i\n", list, n);
        MessageBoxf("The file \"%s\" failed to load; please check that it exists and retry manually.", path.c_str());
        return;
    }
    // A listed file that no longer exists is reported and not loaded, and its recent entry stays
    // in the list.
    if (!fileExists(path)) {
        MessageBoxf("That file doesn't exist.");
        return;
    }
    if (list == RecentMaster)
        FTloadFileMast(theSlotTable().currentSlot, path);
    else
        FTloadFileData(path, theSlotTable().currentSlot);
}

void OnImportInstrumentSettings(QWidget* frame) {
    InstrumentSlot& slot = curSlot();
    if (!slot.masterView) return;
    const std::string type = mainCommandHooks().machineType ? mainCommandHooks().machineType() : std::string();
    int kind = 0;
    bool allowed = false;
    std::string unitFolder;
    if (type == "Lumetra2") {
        kind = 2;
        allowed = true;
    } else if (type == "Lumetra") {
        kind = 1;
        allowed = true;
    } else if (type == "Vireo4") {
        kind = 4;
        unitFolder = mainCommandHooks().unitFolder ? mainCommandHooks().unitFolder() : std::string();
        allowed = slot.rip.isServerAlive();
    }
    if (allowed) {
        ImportInstrumentSettings(frame, static_cast<uint8_t>(kind), unitFolder);
        // After an import, a manual scan is logged and run, as the Scan command does.
        if (mainCommandHooks().scanForInstruments) {
            LogEvent("!! User performing a manual scan for instruments.");
            mainCommandHooks().scanForInstruments();
        }
    } else if (kind < 4) {
        MessageBoxf("There are no settings to import for this instrument.");
    } else {
        MessageBoxf("The Vireo4 must be attached and initialized\nbefore importing settings.");
    }
}

std::string slopewisePath() {
    std::string path;
    // Empty when findProgram can't locate utils/slopewise.exe; the menu rule disables Slopewise in
    // that case.
    if (!kvplat::findProgram("utils/slopewise.exe", path)) return std::string();
    return path;
}

void OnSlopewise() {
    const std::string path = slopewisePath();
    if (path.empty()) return;
    kvplat::ProgramStart start;
    start.program = path;
    start.argv = {path};
    // A loaded run with 6 columns adds the "use48" argument.
    if (curSlot().run.getRun() && curSlot().run.getColumns() == 6) start.argv.push_back("use48");
    // Started detached, so LM does not wait for it.
    start.detached = true;
    kvui::startProgram(start);
}

void OnExportCsv() {
    // Export needs a loaded run with status history; otherwise only a message is shown.
    if (!curSlot().run.getRun() || !curSlot().run.hasStatusHistory()) {
        MessageBoxf("No data file is loaded so no data can be exported to CSV.");
        return;
    }
    ExportDataToCsv(nullptr);
}

namespace {

// The current analysis target kind, which setAnalysisTargetKind keeps at 0, 1, 3 or 6.
int g_targetKind = 0;
int targetKind() { return g_targetKind; }

}  // namespace

// Kinds other than 1, 3 and 6 become 0. For example, 4 gives no analysis target, although
// SetViewMenu keeps 4 as its menu kind for the Plate menu.
void setAnalysisTargetKind(int kind) { g_targetKind = (kind == 1 || kind == 3 || kind == 6) ? kind : 0; }
int analysisTargetKind() { return g_targetKind; }
ResultView* analysisTargetView() { return targetOf(g_targetKind); }

// Works in two passes. The first names the command for the log and returns on any id it does not
// route. The second calls the target view. Without a target the command is only logged.
void routeAnalysisCommand(int id) {
    const int kind = targetKind();
    ResultView* target = targetOf(kind);
    const char* what = nullptr;
    switch (id) {
    case kCopyDataGraph: what = "clipboard data graph"; break;
    case kCopyCalculations: what = "clipboard quantity calculations"; break;
    case kCopyStandardGraph: what = "clipboard standard graph"; break;
    case kCopyAnalysisList: what = "clipboard analysis list"; break;
    case kCopyPlate: what = "clipboard microtitre plate"; break;
    case kPrintReport: what = "print"; break;
    default: return;
    }
    if (!target) {
        LogDiagF("CMainFrame::OnANalysis %s: shouldn't be here\n", what);
        return;
    }
    switch (id) {
    case kCopyDataGraph: target->CopyDataGraph(); break;
    case kCopyCalculations: target->CopyCalculations(); break;
    // The standards graph is copied only for quantitation (kind 6) and the analysis list only for
    // analysis (kind 1); other kinds ignore these commands.
    case kCopyStandardGraph:
        if (kind == 6) target->CopyStandardGraph();
        break;
    case kCopyAnalysisList:
        if (kind == 1) target->CopyAnalysisList();
        break;
    case kCopyPlate: target->CopyPlate(); break;
    case kPrintReport: target->PrintHtmlReport(0); break;
    default: break;
    }
}

// Adds the top menus at the given positions in that order, each filled from the table's actions
// and watched by the table.
void fillMenuBar(QMenuBar* bar, kvui::CommandTable& table, const std::vector<int>& positions) {
    const std::vector<TopMenu>& menus = mainMenuResource();
    for (int p : positions) {
        const TopMenu& top = menus[p];
        QMenu* menu = bar->addMenu(QString::fromUtf8(top.title));
        fillMenu(menu, table, top.items);
        table.watch(menu);
        if (p == MenuFile) {
            // The recent master files only while an instrument is idle.
            for (QAction* a : menu->actions())
                if (a->menu() && a->text() == "Recent &Master Files") {
                    QMenu* sub = a->menu();
                    // Enabled only while the slot is idle; set once now and checked again each
                    // time the File menu is about to show.
                    auto rule = [sub] { sub->setEnabled(curSlot().state == SlotIdle); };
                    rule();
                    QObject::connect(menu, &QMenu::aboutToShow, sub, rule);
                }
        }
    }
}

void addMainCommands(kvui::CommandTable& table, QWidget* frame) {
    std::map<int, QString> texts;
    for (const TopMenu& m : mainMenuResource()) collectTexts(m.items, texts);
    // Each id gets the text collected from the menus, and an id found in no menu gets an empty
    // QString.
    auto add = [&](int id, kvui::CommandHandler handler, kvui::UpdateRule rule = {}) {
        table.add(id, texts.count(id) ? texts[id] : QString(), std::move(handler), std::move(rule));
    };
    // Reads the current slot on every call, so the rules follow slot switches.
    auto state = [] { return curSlot().state; };
    // A reference to the static hook set, so lambdas that capture it by reference stay valid and
    // see hooks assigned later.
    MainCommandHooks& hooks = mainCommandHooks();

    // File.
    add(kOpenData, [] { OnFileOpenData(); });
    // Save needs a shown run whose record isn't read-only; Save As below needs only a shown run.
    add(kSaveData, [] { OnFileSaveData(); },
        [state](kvui::CommandUpdate& u) { u.enable(state() == SlotShowingRun && !curSlot().dataRecord.readOnly); });
    add(kSaveDataAs,
        [] {
            DocRecord& record = curSlot().dataRecord;
            const size_t slash = record.path.find_last_of('/');
            const std::string folder = slash == std::string::npos ? std::string() : record.path.substr(0, slash + 1);
            const std::string name = slash == std::string::npos ? record.path : record.path.substr(slash + 1);
            // Save As always passes ask as true, and the title is updated only after a successful
            // save.
            if (FTsaveFile(DocData, folder, name, nullptr, true, true) && shellHost()) shellHost()->UpdateTitle();
        },
        [state](kvui::CommandUpdate& u) { u.enable(state() == SlotShowingRun); });
    add(kReattach, [&hooks] { if (hooks.reattachToRun) hooks.reattachToRun(); },
        [&hooks](kvui::CommandUpdate& u) { u.enable(hooks.reattachEnabled && hooks.reattachEnabled()); });
    for (int list = 0; list < 2; ++list)
        for (int n = 0; n < 5; ++n) {
            const int id = (list == RecentData ? kRecentData0 : kRecentMaster0) + n;
            // Each update shows the stored path as the item text, or "empty" with the item
            // disabled.
            add(id, [list, n] { LoadFileRecent(list, n); }, [list, n](kvui::CommandUpdate& u) {
                const std::string path = recentPath(list, n);
                u.enable(!path.empty());
                u.setText(path.empty() ? QString("empty") : QString::fromStdString(path));
            });
        }
    // Exit closes the frame, which goes through the frame's close handling.
    add(kExit, [frame] { frame->close(); });

    // Edit.
    add(kPasteFromExcel, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kPasteFromExcel); },
        [](kvui::CommandUpdate& u) { u.enable(theSlotTable().currentViewKind == ViewPlate); });

    // View.
    add(kErrorLog, [frame] { showLogViewer(ErrorLogViewer, frame); });
    add(kMessageLog, [frame] { showLogViewer(MessageLogViewer, frame); });
    // Each view switch is enabled exactly when the run-control panel's button with the listed
    // number is enabled.
    const struct {
        int id, button;
        int32_t view;
    } switches[] = {{kViewMaster, 1005, ViewMaster},
                    {kViewStatus, 1028, ViewStatus},
                    {kViewQuant, 1009, ViewQuant},
                    {kViewMelt, 1014, ViewMelt},
                    {kViewAnalysis, 1393, ViewAnalysis}};
    for (const auto& s : switches) {
        const int32_t view = s.view;
        const int button = s.button;
        add(s.id, [view] { SwitchView(view); }, [button](kvui::CommandUpdate& u) { u.enable(panelButton(button)); });
    }
    add(kViewPlate,
        [&hooks] {
            // Goes through the master window's plate edit unless the plate view is already
            // current.
            if (theSlotTable().currentViewKind != ViewPlate && hooks.editPlate) hooks.editPlate();
        },
        [&hooks](kvui::CommandUpdate& u) {
            // Needs a master view, a current view other than Protocol, and an enabled edit-plate
            // control on the master window.
            u.enable(curSlot().masterView && theSlotTable().currentViewKind != ViewProtocol && hooks.masterEditEnabled &&
                     hooks.masterEditEnabled());
        });
    add(kViewProtocol,
        [&hooks] {
            if (theSlotTable().currentViewKind != ViewProtocol && hooks.editProtocol) hooks.editProtocol();
        },
        [state](kvui::CommandUpdate& u) {
            // Needs an idle slot and is blocked from the plate view, just as Plate is blocked from
            // the protocol view.
            u.enable(state() == SlotIdle && theSlotTable().currentViewKind != ViewPlate);
        });

    // Instrument.
    auto idle = [state](kvui::CommandUpdate& u) { u.enable(state() == SlotIdle); };
    add(kReinitialize,
        [&hooks] {
            // Reinitialize and Scan do nothing without a master view, and they hold the wait
            // cursor for the whole call of the hook.
            if (!curSlot().masterView) return;
            WaitCursor wait;
            LogEvent("!! User performing a reinitialization of an instrument");
            if (hooks.reinitializeInstrument) hooks.reinitializeInstrument();
        },
        idle);
    add(kScan,
        [&hooks] {
            if (!curSlot().masterView) return;
            WaitCursor wait;
            LogEvent("!! User performing a manual scan for instruments.");
            if (hooks.scanForInstruments) hooks.scanForInstruments();
        },
        idle);
    add(kSetDefault, [&hooks] { if (curSlot().masterView && hooks.setDefaultInstrument) hooks.setDefaultInstrument(); },
        idle);
    add(kDyeCalibration, [frame] { if (curSlot().masterView) RunDyeCalibrationWizard(frame); },
        [state](kvui::CommandUpdate& u) { u.enable(state() == SlotIdle && curSlot().rip.isSet("manualmode")); });
    add(kImportInstrument, [frame] { OnImportInstrumentSettings(frame); }, idle);
    add(kShuttle, [&hooks] { if (hooks.changePhotonicsShuttle) hooks.changePhotonicsShuttle(); },
        [&hooks](kvui::CommandUpdate& u) { u.enable(hooks.shuttleEnabled && hooks.shuttleEnabled()); });

    // Tools.
    add(kSlopewise, [] { OnSlopewise(); }, [](kvui::CommandUpdate& u) { u.enable(!slopewisePath().empty()); });

    // Analysis, Quantitation, Melting Curve.
    for (int id : {kCopyDataGraph, kPrintReport}) add(id, [id] { routeAnalysisCommand(id); });
    add(kCopyCalculations, [] { routeAnalysisCommand(kCopyCalculations); }, [](kvui::CommandUpdate& u) {
        const int k = targetKind();
        u.enable(k == 1 || k == 3 || k == 6);
    });
    add(kCopyPlate, [] { routeAnalysisCommand(kCopyPlate); }, [](kvui::CommandUpdate& u) {
        const int k = targetKind();
        u.enable(k == 1 || k == 3 || k == 6);
    });
    add(kCopyStandardGraph, [] { routeAnalysisCommand(kCopyStandardGraph); },
        [](kvui::CommandUpdate& u) { u.enable(targetKind() == 6); });
    add(kCopyAnalysisList, [] { routeAnalysisCommand(kCopyAnalysisList); },
        [](kvui::CommandUpdate& u) { u.enable(targetKind() == 1); });
    add(kExportCsv, [] { OnExportCsv(); });
    // The well groups may not change while the slot's quantitation window
    // shows a run still in progress.
    auto notLive = [](kvui::CommandUpdate& u) {
        const ResultView* quant = curSlot().quantView;
        u.enable(!(quant && quant->m_liveRun));
    };
    // Goes to the current analysis target and does nothing without one.
    add(kManageWellGroups, [] {
        if (ResultView* target = targetOf(targetKind())) target->OnManageWellGroups();
    }, notLive);
    // A command with no handler, registered only so that it carries the live-run rule.
    add(kLiveRunGated, {}, notLive);

    // Plate.
    add(kFixedWellSections, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kFixedWellSections); },
        [](kvui::CommandUpdate& u) {
            OptionMap& prefs = theSlotTable().preferences;
            std::string value;
            // A missing preference is first written as false, so the rule both sets the check mark
            // and creates the option.
            if (!prefs.getString(kPrefFixedWellSections, value)) prefs.setBool(kPrefFixedWellSections, false);
            bool on = false;
            prefs.getBool(kPrefFixedWellSections, on);
            u.setCheck(on);
        });
    add(kPassiveReferences, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kPassiveReferences); },
        [](kvui::CommandUpdate& u) {
            // Without a plate window the item shows unchecked; otherwise the plate window's own
            // rule decides it.
            if (CFrmPlate* plate = plateWindow())
                plate->UpdateCommand(u);
            else
                u.setCheck(false);
        });
    add(kManageDyes, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kManageDyes); },
        [](kvui::CommandUpdate& u) {
            if (CFrmPlate* plate = plateWindow())
                plate->UpdateCommand(u);
            else
                u.enable(true);
        });
    // Manage Plates uses the shared idle rule.
    add(kManagePlates, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kManagePlates); }, idle);
    add(kSwapDyes, [] { if (CFrmPlate* plate = plateWindow()) plate->OnCommand(kSwapDyes); },
        [](kvui::CommandUpdate& u) {
            // The plate window's own rule: exactly two dyes selected and no
            // dye being edited.
            CFrmPlate* plate = plateWindow();
            if (!plate) {
                u.enable(false);
                return;
            }
            plate->UpdateCommand(u);
        });

    // User.
    add(kFilenamePreference, [frame] {
        DialogFilenameFormat dialog(frame);
        dialog.DoModal();
    });
    add(kImportUser, [frame] { ImportUserSettings(frame); });

    // Help.
    add(kAbout, [frame] {
        CAboutDlg about(frame);
        about.DoModal();
    });

    // The debug commands are added last, to the same table.
    addDebugCommands(table, frame);
}
