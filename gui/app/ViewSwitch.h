// Creating, destroying and switching the slot's views, and rebuilding the
// result views after the run was processed again. All on the GUI thread.
//
// The main frame takes part through ShellHost: it is the views' parent, gives
// its client area, sets the menus of a view and rebuilds its title.
#pragma once

#include "gui/app/SlotTable.h"
#include "gui/app/Views.h"

#include <functional>
#include <string>

class ShellHost {
public:
    virtual ~ShellHost() = default;
    // The views' parent window (a QWidget*).
    virtual void* viewParent() = 0;
    // The frame's client rectangle.
    virtual kvui::ScreenRect clientRect() = 0;
    // CMainFrame::SetViewMenu: the menus of a view's menu kind.
    virtual void SetViewMenu(int menuKind) = 0;
    // CMainFrame::UpdateTitle.
    virtual void UpdateTitle() = 0;
    virtual void beginWaitCursor() {}
    virtual void endWaitCursor() {}
};

// The main frame registers itself here; nullptr while there is none.
void setShellHost(ShellHost* host);
ShellHost* shellHost();

// The placement of every view: the frame's client rectangle with its left
// edge moved right by the panel width.
kvui::ScreenRect viewPlacement();

// Creates the view of `kind` in the current slot when it does not exist and
// places it; reports nothing (a view that cannot be made stays NULL).
void CreateChildWindow(int32_t kind);

// Creates the view of `kind` in `slot` when its pointer is NULL: false, with
// a message, when it cannot be allocated, created or placed.
bool EnsureView(InstrumentSlot& slot, int32_t kind, void* parent, const kvui::ScreenRect& rect);

// Destroys the views and creates those the slot's run has data for. True.
bool CreateView(InstrumentSlot& slot);
// Destroys every view but the master view. True.
bool DestroyView(InstrumentSlot& slot);
// Shows the view of `kind` (0x1000: none). False when a needed view cannot
// be created; the previous view then stays current.
bool SwitchView(int32_t kind);
// Hands a well selection to every result view that exists and has results,
// and its wells to the status view.
void ApplyWellSetInfo(const PostRunWellSetInfo& info);

// The slot's run has quantitation (melting-curve) data: a run, a used dye
// and a plate read of a plate-read (melting-curve) step.
bool HasQuantData();
bool HasMeltData();

// Processes the run again and reloads the result views; true when the run's
// analysis set was found.
bool ReloadRunViews();
// The same after the plate was changed in the plate editor. True.
bool FTrefreshAnalyses(int slotIndex);
// Makes the named analysis set the slot's current one and reloads the result
// views from it; nothing without a status history.
void SelectSlotAnalysisSet(const std::string& name);

// The main frame's title for the table's current view: "Lumetra Monitor : "
// and the view name, then the document shown. `record` gives the slot's
// document record of a kind (FTgetDocSlot by default).
std::string BuildTitle(SlotTable& table, const std::function<DocRecord*(int32_t kind)>& record = {});
