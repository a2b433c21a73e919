// The seven views of the instrument slot as the shell sees them. Each view is
// a modeless page to the right of the run-control panel; the shell creates,
// places, shows, hides and destroys it (ViewSwitch.h) and calls the few
// members named here. The windows themselves are built by their own units
// and registered by kind (setViewFactory); until a kind is registered it is
// an empty themed page.
//
// No Qt here: a view's window is created under an opaque parent (the main
// frame's QWidget*).
#pragma once

#include "analysis/interface/CoreInterface.h"
#include "ui/Seams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The well selection carried from the view being left to the other result
// views of the slot. Built, filled and read by the views; the shell only
// carries it.
class PostRunWellSetInfo {
public:
    PostRunWellSetInfo() = default;
    PostRunWellSetInfo(const PostRunWellSetInfo&) = default;
    PostRunWellSetInfo& operator=(const PostRunWellSetInfo&) = default;
    virtual ~PostRunWellSetInfo() = default;

    std::string wellSetName;
    std::string text;
    std::vector<int32_t> values;
    int32_t value = 0;
    std::vector<bool> wells;  // one per well
    int32_t selectedIndex = -1;

    // The views' part.
    bool setsMode = false;                  // the Sets list (not the Wells list) is shown
    std::vector<bool> selectedWells;        // one selected flag per well
    std::vector<std::string> selectedSets;  // names of the selected well sets
    std::vector<bool> wellFlags;            // per-well flags, carried unchanged

    // Adds `wells` to the selected wells (a well selected in either stays
    // selected); the longer list gives the size.
    void addSelectedWells(const std::vector<bool>& more);
};

// What every view is to the shell: a window made from its dialog resource
// under the main frame, placed, shown, hidden, redrawn and destroyed.
class ShellView {
public:
    virtual ~ShellView() = default;
    // Creates the window from dialog resource `dialogId` under `parent`.
    virtual bool Create(void* parent, int dialogId) = 0;
    // Places the window without activating it and keeps its z-order.
    virtual bool SetWindowPos(const kvui::ScreenRect& rect) = 0;
    virtual void ShowView(bool show) = 0;
    // Redraws the window with its children at once.
    virtual void RedrawNow() = 0;
    // Destroys the window (the object stays).
    virtual void DestroyWindow() = 0;
};

// The quantitation, melting-curve and analysis views. One interface for the
// three: the members one of them does not have do nothing there.
class ResultView : public ShellView {
public:
    virtual void SetRun(CoreInterface run) = 0;
    virtual void LoadRun() = 0;
    virtual void Recalculate() = 0;
    virtual bool HasResults() = 0;
    virtual void GetWellSetInfo(PostRunWellSetInfo& out) = 0;
    virtual void SetWellSetInfo(const PostRunWellSetInfo& info) = 0;
    // Clipboard copies.
    virtual void CopyDataGraph() {}
    virtual void CopyCalculations() {}
    virtual void CopyStandardGraph() {}
    virtual void CopyAnalysisList() {}
    virtual void CopyPlate() {}
    virtual void PrintHtmlReport(int flag) { (void)flag; }
    virtual void OnManageWellGroups() {}

    // Quantitation view.
    virtual void UpdateDuringRun() {}
    bool m_liveRun = false;  // loaded during a run
    // A copy of the view's run handle.
    virtual CoreInterface runHandle() { return CoreInterface(); }

    // Melting-curve view.
    bool m_runChanged = false;
    bool m_newReads = false;
    virtual void UpdateGraphs() {}

    // Analysis view.
    bool m_scatterStale = false;
    virtual void UpdateAnalysis() {}
    virtual void LoadAnalysisOptions() {}
    virtual void AnalysisUpdateRequest() {}
    virtual void AnalysisUpdateApply() {}
    // The analysis view's reference to the slot's quantitation view.
    virtual void SetQuantView(ResultView* quant) { (void)quant; }
};

class StatusView : public ShellView {
public:
    // The watch counter is positive: a run is being watched.
    virtual bool IsWatching() { return false; }
    // The view holds the data of a run.
    virtual bool HoldsRunData() { return false; }
    // Prepares the view for the run again.
    virtual void PrepareForRun(CoreInterface run) { (void)run; }
    // The name of the data file the view shows (null: none).
    virtual void SetDataFileName(const char* name) { (void)name; }
    virtual void GetSelectedWells(std::vector<bool>& out) { out.clear(); }
    virtual void SetSelectedWells(const std::vector<bool>& wells) { (void)wells; }
};

class MasterView : public ShellView {
public:
    virtual void UpdateMasterSummary() {}
    // The plate-read duration of the selected instrument, in milliseconds.
    virtual int readDurationMs() { return 0; }
    // The estimated run time of the shown protocol, in seconds.
    virtual int runTimeEstimate() { return 0; }
};

class PlateView : public ShellView {
public:
    // The plate view's plate becomes the run's plate.
    virtual void setPlate(CoreInterface& run) { (void)run; }
    virtual void downloadplate() {}
    virtual void RefreshDyeList() {}
};

class ProtocolView : public ShellView {
public:
    int m_readDurationMs = 0;
    virtual void downloadprotocol() {}
};

// One row of the view table.
struct ViewTableRow {
    int32_t kind;
    int dialogId;
    const char* className;
    int menuKind;  // CMainFrame::SetViewMenu
    const char* title;  // the view name in the window title
    int32_t docKind;    // the document the title names
};

// Rows for 0x1001 to 0x1007; nullptr for any other kind.
const ViewTableRow* viewRow(int32_t kind);

// Makes the view object of a kind (not its window); nullptr or a thrown
// std::bad_alloc when it cannot be allocated.
using ViewFactory = std::function<ShellView*(int32_t kind)>;
// Registers the maker of `kind`'s views; an empty one puts the empty page back.
void setViewFactory(int32_t kind, ViewFactory factory);
// The maker in force for `kind`.
ViewFactory viewFactory(int32_t kind);
// The empty page's maker (a Qt window; set by the shell's widgets).
void setEmptyViewFactory(ViewFactory factory);
