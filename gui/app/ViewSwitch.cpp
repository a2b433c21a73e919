/*
 * Creates, shows and destroys the shell's seven views in the current slot, and keeps the result
 * views in step with the slot's run. Views come from factories registered per kind, with an
 * optional fallback, and are stored in the slot's typed pointer for their kind. ensure makes a
 * view only while that pointer is null, and DestroyView clears the pointers again. SwitchView
 * carries the well selection out of a result or status view before it hides the current view and
 * shows the next one. ReloadRunViews, FTrefreshAnalyses and SelectSlotAnalysisSet reprocess the
 * run or reselect the analysis set, then reload the views that hold results. The title, menu, wait
 * cursor, view parent and placement come from the ShellHost given to setShellHost; with no host,
 * the host calls are skipped and views get a null parent.
 */
#include "gui/app/ViewSwitch.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "communication/utilities/Logger.h"
#include "core/PlateSet.h"
#include "core/RunData.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/WorkFolders.h"

#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace {

// Null until setShellHost is called; every use checks it first.
ShellHost* g_host = nullptr;

// Looked up by kind through viewRow: ensure takes the dialog id, EnsureView the class name for its
// messages, SwitchView the menu kind, and BuildTitle the title and document kind.
const ViewTableRow kViews[] = {
    {ViewPlate, 134, "CFrmPlate", 4, "Plate Setup", DocPlate},
    {ViewProtocol, 133, "CFrmProt", 5, "Protocol Setup", DocProtocol},
    {ViewStatus, 165, "CFrmStatus", 7, "Status", DocData},
    {ViewQuant, 135, "CFrmQuant", 6, "Quantitation", DocData},
    {ViewMelt, 136, "CFrmMC", 3, "Melting Curve", DocData},
    {ViewMaster, 131, "CFrmMast", 2, "Master File", DocMaster},
    {ViewAnalysis, 243, "CFrmAnalysis", 1, "Analysis", DocData},
};

std::map<int32_t, ViewFactory>& factories() {
    static std::map<int32_t, ViewFactory> f;
    return f;
}

// Used for any kind without a registered, non-empty factory; it is itself empty until
// setEmptyViewFactory is called.
ViewFactory& emptyFactory() {
    static ViewFactory f;
    return f;
}

void shellMessage(const std::string& text) { MessageBoxf("%s", text.c_str()); }

// The slot's pointer for a kind, as the base.
ShellView* viewOf(InstrumentSlot& slot, int32_t kind) {
    switch (kind) {
    case ViewPlate: return slot.plateView;
    case ViewProtocol: return slot.protocolView;
    case ViewStatus: return slot.statusView;
    case ViewQuant: return slot.quantView;
    case ViewMelt: return slot.meltView;
    case ViewMaster: return slot.masterView;
    case ViewAnalysis: return slot.analysisView;
    default: return nullptr;
    }
}

// Stores a new view in the slot's pointer of its kind: false when the object
// is not of the kind's interface.
bool storeView(InstrumentSlot& slot, int32_t kind, ShellView* view) {
    switch (kind) {
    case ViewPlate: slot.plateView = dynamic_cast<PlateView*>(view); return slot.plateView;
    case ViewProtocol: slot.protocolView = dynamic_cast<ProtocolView*>(view); return slot.protocolView;
    case ViewStatus: slot.statusView = dynamic_cast<StatusView*>(view); return slot.statusView;
    case ViewQuant: slot.quantView = dynamic_cast<ResultView*>(view); return slot.quantView;
    case ViewMelt: slot.meltView = dynamic_cast<ResultView*>(view); return slot.meltView;
    case ViewMaster: slot.masterView = dynamic_cast<MasterView*>(view); return slot.masterView;
    case ViewAnalysis: slot.analysisView = dynamic_cast<ResultView*>(view); return slot.analysisView;
    default: return false;
    }
}

void clearView(InstrumentSlot& slot, int32_t kind) { storeView(slot, kind, nullptr); }

ShellView* allocate(int32_t kind) {
    ViewFactory make = viewFactory(kind);
    if (!make) return nullptr;
    try {
        // Only bad_alloc is turned into nullptr; any other exception from the factory propagates
        // to the caller.
        return make(kind);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

enum class EnsureResult { Exists, Allocation, Create, Place };

// A view whose window could not be made or placed is not kept: the next
// ensure makes it afresh instead of finding a view without a window.
void discard(InstrumentSlot& slot, int32_t kind, ShellView* view, bool windowMade) {
    if (windowMade) view->DestroyWindow();
    clearView(slot, kind);
    delete view;
}

EnsureResult ensure(InstrumentSlot& slot, int32_t kind, void* parent, const kvui::ScreenRect& rect) {
    if (viewOf(slot, kind)) return EnsureResult::Exists;
    const ViewTableRow* row = viewRow(kind);
    ShellView* view = allocate(kind);
    if (!view) return EnsureResult::Allocation;
    // storeView assigns the dynamic_cast result, so an object of the wrong type leaves the slot
    // pointer null and only the local pointer can free it.
    if (!storeView(slot, kind, view)) {
        delete view;
        return EnsureResult::Allocation;
    }
    // No window exists yet, so discard skips DestroyWindow.
    if (!view->Create(parent, row->dialogId)) {
        discard(slot, kind, view, false);
        return EnsureResult::Create;
    }
    if (!view->SetWindowPos(rect)) {
        discard(slot, kind, view, true);
        return EnsureResult::Place;
    }
    // Exists here means the view now exists with its window placed.
    return EnsureResult::Exists;
}

// The run's analysis set to make current after processing: the one of the
// name current before, else the first.
AnalSet* analysisSetAfterProcessing(CRun* run, const std::string& previous) {
    if (!run) return nullptr;
    // The slot's pointer was cleared before processing, so the set is looked up by its old name;
    // if that name is gone the first of getAnalSetNames is used, and a run without sets gives
    // nullptr.
    if (!previous.empty())
        if (AnalSet* set = run->findAnalSet(previous)) return set;
    const std::vector<std::string> names = run->getAnalSetNames();
    return names.empty() ? nullptr : run->findAnalSet(names.front());
}

std::string currentSetName(InstrumentSlot& slot) {
    return slot.currentAnalysisSet ? slot.currentAnalysisSet->getName() : std::string();
}

struct WaitCursor {
    // Begins the host's wait cursor for a scope and ends it on exit; with no host it does nothing.
    WaitCursor() {
        if (g_host) g_host->beginWaitCursor();
    }
    ~WaitCursor() {
        if (g_host) g_host->endWaitCursor();
    }
};

// The handle's run without making one (getRun makes a run when none is held).
CRun* runOf(CoreInterface& run) { return run.hasRun() ? run.getRun() : nullptr; }

void reloadMelt(ResultView* melt) {
    if (!melt) return;
    melt->m_runChanged = true;
    melt->Recalculate();
}

// The result views from the slot's run and analysis set: quantitation,
// melting curve, analysis.
void reloadResultViews(InstrumentSlot& slot) {
    if (slot.quantView) slot.quantView->LoadRun();
    reloadMelt(slot.meltView);
    if (slot.analysisView) {
        slot.analysisView->LoadRun();
        slot.analysisView->AnalysisUpdateRequest();
        slot.analysisView->AnalysisUpdateApply();
    }
}

}  // namespace

void PostRunWellSetInfo::addSelectedWells(const std::vector<bool>& more) {
    // A union: the selection grows to the longer length, and wells set in either stay set; e.g.
    // [1,0] plus [0,0,1] gives [1,0,1].
    if (more.size() > selectedWells.size()) selectedWells.resize(more.size(), false);
    for (size_t i = 0; i < more.size(); ++i)
        if (more[i]) selectedWells[i] = true;
}

const ViewTableRow* viewRow(int32_t kind) {
    for (const ViewTableRow& row : kViews)
        if (row.kind == kind) return &row;
    return nullptr;
}

void setViewFactory(int32_t kind, ViewFactory factory) { factories()[kind] = std::move(factory); }

ViewFactory viewFactory(int32_t kind) {
    auto it = factories().find(kind);
    // A kind registered with an empty function also falls back to the empty-kind factory.
    if (it != factories().end() && it->second) return it->second;
    return emptyFactory();
}

void setEmptyViewFactory(ViewFactory factory) { emptyFactory() = std::move(factory); }

void setShellHost(ShellHost* host) { g_host = host; }
ShellHost* shellHost() { return g_host; }

kvui::ScreenRect viewPlacement() {
    kvui::ScreenRect r = g_host ? g_host->clientRect() : kvui::ScreenRect{};
    const int panel = theSlotTable().panelWidth;
    // E.g. a client rect with x 0 and width 800 and a panel of 150 give x 150 and width 650; a
    // panel wider than the client leaves width 0.
    r.x += panel;
    r.width -= panel;
    if (r.width < 0) r.width = 0;
    return r;
}

void CreateChildWindow(int32_t kind) {
    // Unknown kinds are ignored; unlike EnsureView, a failure here shows no message.
    if (!viewRow(kind)) return;
    InstrumentSlot& slot = curSlot();
    const kvui::ScreenRect rect = viewPlacement();
    ensure(slot, kind, g_host ? g_host->viewParent() : nullptr, rect);
    // The analysis view is handed the quantitation view each time; that pointer is null when
    // quantitation was not created.
    if (kind == ViewAnalysis && slot.analysisView) slot.analysisView->SetQuantView(slot.quantView);
}

bool EnsureView(InstrumentSlot& slot, int32_t kind, void* parent, const kvui::ScreenRect& rect) {
    const ViewTableRow* row = viewRow(kind);
    if (!row) return false;
    const std::string name = row->className;
    switch (ensure(slot, kind, parent, rect)) {
    case EnsureResult::Exists: return true;
    case EnsureResult::Allocation:
        shellMessage("CreateChildWindow Failed!  Unable to create new " + name + ".");
        return false;
    case EnsureResult::Create:
        shellMessage("CreateChildWindow Failed!  " + name + "->Create().");
        return false;
    case EnsureResult::Place:
        shellMessage("CreateChildWindow Failed!  " + name + "->SetWindowPos().");
        return false;
    }
    return false;
}

namespace {

// The slot's run has a used dye and a read of a step of `stepType`.
bool hasReadsOfStepType(int32_t stepType) {
    CRun* r = runOf(curSlot().run);
    if (!r || r->getConfig().plate().getUsedDyeNames(-1).empty()) return false;
    const RunData& data = r->getRunData();
    // Protocol step indices are compared with the read's step number minus one, so a read of step
    // 3 matches index 2.
    for (int step : r->getConfig().protocol().findStepsOfType(stepType))
        for (int32_t i = 0; i < data.getPlateReadCount(); ++i)
            if (data.getPlateRead(i).step() == step + 1) return true;
    return false;
}

}  // namespace

bool HasQuantData() { return hasReadsOfStepType(LumMonConfig::CStep::kPlateRead); }
bool HasMeltData() { return hasReadsOfStepType(LumMonConfig::CStep::kMeltCurve); }

bool DestroyView(InstrumentSlot& slot) {
    SlotTable& table = theSlotTable();
    ShellView* current = table.currentView;
    // The master view is in neither this test nor the destroy order below, so it survives and
    // stays current if it was current.
    if (current && (current == slot.meltView || current == slot.plateView || current == slot.protocolView ||
                    current == slot.quantView || current == slot.statusView || current == slot.analysisView)) {
        table.currentViewKind = ViewNone;
        table.currentView = nullptr;
    }
    // The melting-curve and status views are destroyed with their objects;
    // the others lose their windows first.
    const struct {
        int32_t kind;
        bool windowFirst;
    } order[] = {{ViewMelt, false},  {ViewPlate, true},  {ViewProtocol, true},
                 {ViewQuant, true},  {ViewStatus, false}, {ViewAnalysis, true}};
    // Each existing view is freed and its slot pointer cleared, so a later CreateChildWindow makes
    // it afresh.
    for (const auto& step : order) {
        ShellView* view = viewOf(slot, step.kind);
        if (!view) continue;
        if (step.windowFirst) view->DestroyWindow();
        clearView(slot, step.kind);
        delete view;
    }
    return true;
}

bool CreateView(InstrumentSlot& slot) {
    // Every view but the master view is torn down first. Plate and status are always made again;
    // quantitation and analysis only when quantitation reads exist, and melt only when melt reads
    // exist.
    DestroyView(slot);
    try {
        CreateChildWindow(ViewPlate);
        CreateChildWindow(ViewStatus);
        if (HasQuantData()) {
            CreateChildWindow(ViewQuant);
            CreateChildWindow(ViewAnalysis);
        }
        if (HasMeltData()) CreateChildWindow(ViewMelt);
    } catch (const std::bad_alloc&) {
        // An allocation failure stops the creation of the remaining views, yet the result is still
        // true.
        LogDiag("std::bad_alloc in CreateView()");
    }
    return true;
}

void ApplyWellSetInfo(const PostRunWellSetInfo& info) {
    InstrumentSlot& slot = curSlot();
    // Result views take the info only when they hold results; the status view always gets the
    // selected wells.
    if (slot.quantView && slot.quantView->HasResults()) slot.quantView->SetWellSetInfo(info);
    if (slot.analysisView && slot.analysisView->HasResults()) slot.analysisView->SetWellSetInfo(info);
    if (slot.meltView && slot.meltView->HasResults()) slot.meltView->SetWellSetInfo(info);
    if (slot.statusView) slot.statusView->SetSelectedWells(info.selectedWells);
}

bool SwitchView(int32_t kind) {
    SlotTable& table = theSlotTable();
    InstrumentSlot& slot = table.slot();
    // Choosing the current kind again only refreshes the title.
    if (kind == table.currentViewKind) {
        if (g_host) g_host->UpdateTitle();
        return true;
    }
    const kvui::ScreenRect rect = viewPlacement();
    void* parent = g_host ? g_host->viewParent() : nullptr;

    const int32_t leaving = table.currentViewKind;
    // Leaving a result or status view for another view carries its well selection over; leaving
    // for ViewNone carries nothing.
    if ((leaving == ViewStatus || leaving == ViewQuant || leaving == ViewMelt || leaving == ViewAnalysis) &&
        kind != ViewNone) {
        PostRunWellSetInfo info;
        if (leaving == ViewQuant && slot.quantView) {
            slot.quantView->GetWellSetInfo(info);
        } else if (leaving == ViewMelt && slot.meltView) {
            slot.meltView->GetWellSetInfo(info);
        } else if (leaving == ViewAnalysis && slot.analysisView) {
            slot.analysisView->GetWellSetInfo(info);
        } else if (leaving == ViewStatus) {
            // When leaving status, the wells come from quantitation if it has results, else from
            // melt, and then the status view's own selection is added as a union.
            if (slot.quantView && slot.quantView->HasResults())
                slot.quantView->GetWellSetInfo(info);
            else if (slot.meltView && slot.meltView->HasResults())
                slot.meltView->GetWellSetInfo(info);
            if (slot.statusView) {
                std::vector<bool> wells;
                slot.statusView->GetSelectedWells(wells);
                info.addSelectedWells(wells);
            }
        }
        ApplyWellSetInfo(info);
    }

    if (kind == ViewNone) {
        if (table.currentView) table.currentView->ShowView(false);
        table.currentViewKind = ViewNone;
        table.currentView = nullptr;
        if (g_host) g_host->UpdateTitle();
        return true;
    }
    const ViewTableRow* row = viewRow(kind);
    if (!row) return false;
    // The menu is switched before EnsureView, so it changes even when creating the view fails.
    if (g_host) g_host->SetViewMenu(row->menuKind);
    if (!EnsureView(slot, kind, parent, rect)) return false;
    switch (kind) {
    case ViewPlate:
        slot.plateView->setPlate(slot.run);
        slot.plateView->downloadplate();
        slot.plateView->RefreshDyeList();
        break;
    case ViewProtocol:
        // With no master view, the read duration is 0.
        slot.protocolView->m_readDurationMs = slot.masterView ? slot.masterView->readDurationMs() : 0;
        slot.protocolView->downloadprotocol();
        break;
    case ViewMaster:
        slot.masterView->UpdateMasterSummary();
        break;
    case ViewAnalysis:
        slot.analysisView->SetQuantView(slot.quantView);
        slot.analysisView->AnalysisUpdateRequest();
        slot.analysisView->AnalysisUpdateApply();
        slot.analysisView->LoadAnalysisOptions();
        break;
    default:
        break;
    }
    ShellView* next = viewOf(slot, kind);
    // The old view is hidden only after the new one has been prepared, so a failed EnsureView
    // leaves the old view showing.
    if (table.currentView) table.currentView->ShowView(false);
    table.currentView = next;
    next->ShowView(true);
    next->RedrawNow();
    table.currentViewKind = kind;
    // Quantitation is recalculated only after it is current and shown.
    if (kind == ViewQuant) slot.quantView->Recalculate();
    if (g_host) g_host->UpdateTitle();
    return true;
}

bool ReloadRunViews() {
    InstrumentSlot& slot = curSlot();
    CoreInterface& run = slot.run;
    CRun* r = runOf(run);
    // With no run or no status history, nothing is reprocessed and false is returned.
    if (!r || !run.hasStatusHistory()) return false;
    const std::string previous = currentSetName(slot);
    // Cleared before process(true), so no pointer to a set from before processing is kept.
    slot.currentAnalysisSet = nullptr;
    r->process(true);
    AnalSet* set = analysisSetAfterProcessing(r, previous);
    if (set) slot.currentAnalysisSet = set;
    // The wait cursor covers only the view reload, not the processing above.
    WaitCursor wait;
    if (run.hasPlateReads()) reloadResultViews(slot);
    // True when a set is current after processing.
    return set != nullptr;
}

bool FTrefreshAnalyses(int slotIndex) {
    SlotTable& table = theSlotTable();
    // An out-of-range slot index and a slot without a run both count as success.
    if (slotIndex < 0 || slotIndex >= static_cast<int>(std::size(table.instrumentSlots))) return true;
    InstrumentSlot& slot = table.instrumentSlots[slotIndex];
    CoreInterface run(slot.run);
    CRun* r = runOf(run);
    if (!r) return true;
    const std::string previous = currentSetName(slot);
    slot.currentAnalysisSet = nullptr;
    // A process result of 7 shows the dye warning; any other result goes on silently.
    if (r->process(true) == 7)
        shellMessage("Data Analysis for some of the wells may have failed due to dye incompatibilities.");
    slot.currentAnalysisSet = analysisSetAfterProcessing(r, previous);
    if (run.hasPlateReads()) {
        // The status view is prepared again only when it already holds run data.
        if (slot.statusView && slot.statusView->HoldsRunData()) slot.statusView->PrepareForRun(run);
        if (slot.quantView) slot.quantView->LoadRun();
        if (slot.analysisView) {
            slot.analysisView->LoadRun();
            slot.analysisView->UpdateAnalysis();
        }
        reloadMelt(slot.meltView);
    }
    return true;
}

void SelectSlotAnalysisSet(const std::string& name) {
    InstrumentSlot& slot = curSlot();
    CRun* r = runOf(slot.run);
    if (!r || !slot.run.hasStatusHistory()) return;
    AnalSet* set = r->findAnalSet(name);
    // An unknown name keeps the current set and reloads nothing.
    if (!set) return;
    slot.currentAnalysisSet = set;
    WaitCursor wait;
    reloadResultViews(slot);
}

std::string BuildTitle(SlotTable& table, const std::function<DocRecord*(int32_t kind)>& record) {
    const ViewTableRow* row = viewRow(table.currentViewKind);
    const int32_t kind = row ? row->docKind : DocNone;
    std::string title = std::string("Lumetra Monitor : ") + (row ? row->title : "");
    DocRecord* doc = record ? record(kind) : table.slot().record(kind);
    // A null record, as for ViewNone where the kind is DocNone, gives the prefix with "
    // (loading)".
    if (!doc) return title + " (loading)";
    InstrumentSlot& slot = table.slot();
    // While the slot is watching, the live data file's path is shown instead of the record's path.
    const std::string shown = slot.state == SlotWatching ? appPaths().dataFilePath : doc->path;
    if (!shown.empty()) {
        const size_t cut = shown.find_last_of("\\/");
        // Only the part after the last slash or backslash is shown; e.g. in the quantitation view,
        // a read-only ".../run1.tad" with set "S1" ends the title in "Quantitation - run1.tad
        // (Read-Only) - S1".
        title += " - " + (cut == std::string::npos ? shown : shown.substr(cut + 1));
        if (doc->readOnly) title += " (Read-Only)";
        if (slot.currentAnalysisSet) {
            const std::string name = slot.currentAnalysisSet->getName();
            if (!name.empty()) title += " - " + name;
        }
    }
    return title;
}
