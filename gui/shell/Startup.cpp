/*
 * Holds the main frame's window-free start-up and close steps: the screen check, frame placement,
 * splash timing, and opening the document named on the command line. The hand-overs object is a
 * single shared set of functions that the document layer fills in. Every use tests a function
 * before calling it, so an unset one counts as declining or failing. The close sequence asks for
 * confirmation or saving first and only then tears down the views, the master view and the GUI in
 * a fixed order.
 */
#include "gui/shell/Startup.h"

#include "communication/utilities/Logger.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/HandOvers.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/Users.h"
#include "gui/shell/ViewSwitch.h"
#include "gui/shell/WorkFolders.h"

#include <cstdio>

ShellHandOvers& shellHandOvers() {
    // Built on first use and shared by loadStartupDocument and runCloseSequence.
    static ShellHandOvers handOvers;
    return handOvers;
}

ScreenCheck checkScreen(const kvui::ScreenInfo& screen) {
    ScreenCheck check;
    // Either dimension too small stops start-up; for example, 1280 x 720 fails on the height.
    if (screen.geometry.width < 1024 || screen.geometry.height < 768) {
        check.proceed = false;
        check.message =
            "The screen resolution is too low; Lumetra Monitor\n requires a resolution of 1024 x 768.\n\nPlease adjust "
            "the resolution and restart Lumetra Monitor.";
        check.log = "CMainFrame::OnCreate -- low resolution - exiting";
        return check;
    }
    // Any DPI other than 96 only warns, and proceed stays true.
    if (screen.dpiY != 96) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "The current monitor DPI setting is %d; Lumetra Monitor was designed for a DPI of 96.  This may "
                      "cause graphical display errors.\n\nPlease adjust the DPI setting and restart Lumetra Monitor.",
                      screen.dpiY);
        check.message = text;
        check.log = "CMainFrame::OnCreate -- low resolution - continuing";
    }
    return check;
}

kvui::ScreenRect framePlacement(int screenWidth, const kvui::ScreenRect& current, int captionButtonHeight) {
    const int h = captionButtonHeight == 0 ? 18 : captionButtonHeight;
    // A 20 px caption button on a 1024-wide screen gives {0, 0, 1023, 702}.
    if (screenWidth == 1024) return {0, 0, 1023, 682 + h};
    return {current.x, current.y, 1024, 682 + h};
}

int64_t splashRemainingMs(int64_t shownMs, int64_t nowMs) {
    int64_t elapsed = nowMs - shownMs;
    // A clock that went backwards counts as no time shown. For example, shown at 1000 and now 2200
    // leaves 1800 ms, and from 4000 on it leaves 0.
    if (elapsed < 0) elapsed = 0;
    return elapsed < 3000 ? 3000 - elapsed : 0;
}

int32_t startupDocumentKind(const std::string& path) {
    if (path.empty()) return DocNone;
    const size_t dot = path.rfind('.');
    // From the dot on ("." alone without one).
    const std::string ext = dot == std::string::npos ? std::string(".") : path.substr(dot);
    // Table entry 5's extension also opens as a data file.
    if (ext == FileTypeTable[DocData].extension || ext == FileTypeTable[5].extension) return DocData;
    for (int32_t kind : {DocMaster, DocPlate, DocProtocol})
        if (ext == FileTypeTable[kind].extension) return kind;
    return DocNone;
}

bool loadStartupDocument(const std::string& path) {
    const int32_t kind = startupDocumentKind(path);
    const ShellHandOvers& h = shellHandOvers();
    // Data files go only to loadDataFile, and no master summary refresh follows them.
    if (kind == DocData) return h.loadDataFile && h.loadDataFile(path);
    if (kind == DocNone || !h.openFile) return false;
    const bool opened = h.openFile(kind, path);
    // The summary is refreshed after any open attempt, whether or not it succeeded.
    if (MasterView* master = curSlot().masterView) master->UpdateMasterSummary();
    return opened;
}

bool runCloseSequence(const std::function<void()>& deletePanel) {
    SlotTable& table = theSlotTable();
    InstrumentSlot& slot = table.slot();
    const ShellHandOvers& h = shellHandOvers();
    // While the status view watches a run, the user must confirm the exit, and a changed data
    // document must save in place or the close is cancelled.
    if (slot.statusView && slot.statusView->IsWatching()) {
        if (MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                           "Lumetra Monitor seems to be running a protocol.\nAre you sure you want to exit?") !=
            kvui::IDYES)
            return false;
        if (h.dataDocumentChanged && h.dataDocumentChanged() && !(h.saveDataInPlace && h.saveDataInPlace()))
            return false;
    } else {
        // Otherwise declining the save prompt or failing the document reset cancels the close.
        if (h.askSaveAll && !h.askSaveAll()) return false;
        if (h.resetDocuments && !h.resetDocuments()) return false;
    }
    if (h.endStatus) h.endStatus();
    SaveCurrentUser();
    DestroyView(slot);
    if (slot.run.hasStatusHistory()) slot.run.release();
    if (slot.masterView) {
        // Clears the table's current view so it does not point at the master view about to be
        // deleted.
        if (table.currentView == slot.masterView) {
            table.currentView = nullptr;
            table.currentViewKind = ViewNone;
        }
        delete slot.masterView;
        slot.masterView = nullptr;
    }
    ShutdownGui();
    if (deletePanel) deletePanel();
    return true;
}
