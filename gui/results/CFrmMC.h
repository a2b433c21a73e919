// CFrmMC: the melting-curve window of an instrument slot. It shows the
// first melting-curve step of the slot's run for the slot's current
// analysis set, one dye at a time: the fluorescence of every well and well
// set against temperature, its -dI/dT, the peaks with Tm, height and width
// and the sets' Tm statistics.
//
// Two engines work side by side: the run's MeltingCurve (baseline, blanks,
// smoothing, peaks and statistics; the result tables read it) and the
// algorithms control, which the window feeds with the step's reads for the
// curves it shows. The window's settings live in one Opts and one Prefs
// record per dye; each setter marks its field changed, and Recalculate
// redoes only what the marks call for, writing the settings back into the
// run's MCPRefs and MCDye records.
//
// The window is a frame with the tabs "Graphs" and "Calculations" over two
// panes it owns (DialogMCGraphs with the options pane DialogMCOpts1, and
// DialogMCOutput). Everything it shows in them goes through its view cache
// (MCViewCache), which pushes only what changed.
//
// Indexes into the melting analysis's blocks and records are checked
// against their extents: a run whose analysis disagrees with its plate
// shows what is consistent and never reads outside.
#pragma once

#include "analysis/interface/CoreInterface.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/CurvexAlgs.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/results/MCRecords.h"
#include "gui/results/MCViewCache.h"

#include <functional>
#include <string>
#include <vector>

class AnalSet;
class CCurvexgraphctrl1;
class CRun;
class CWellmap;
class DialogMCGraphs;
class DialogMCOpts1;
class DialogMCOutput;
class DyeWellTable;
class GridCtrl;
class MCDye;
class MeltingCurve;
class PostRunWellSetInfo;
class QComboBox;
class ThemedTabCtrl;

class CFrmMC : public ThemedDialog {
public:
    static constexpr int kDialogId = 136;

    // Baseline processing options of a dye (the same values go into every
    // dye's record: they act as one setting).
    struct Opts {
        CFrmMC* owner = nullptr;
        bool subtractBlanks = false;
        bool subtractBaseline = false;
        int baselineMethod = 0;  // 1 average, 2 minimum over the range, 3 global minimum
        int baselineFirst = 0;   // read indexes
        int baselineLast = 0;
        bool changedBlanks = true, changedBaseline = true, changedMethod = true, changedFirst = true,
             changedLast = true;

        void SetSubtractBlanks(bool v);
        void SetSubtractBaseline(bool v);
        void SetBaselineMethod(int v);
        void SetBaselineFirst(int v);
        void SetBaselineLast(int v);
        void SetAllChanged(bool on);
    };

    // Display preferences of a dye. A setter passes the value on to the
    // owner's view cache only when `notify` is set.
    struct Prefs {
        CFrmMC* owner = nullptr;
        int graphMode = 0;  // 1 intensity, 2 -dI/dT, 3 both
        bool relativeIntensities = true;
        float cursorTemp = 0.0f;
        float leftBoundTemp = 0.0f;
        float rightBoundTemp = 0.0f;
        float smoothing = 0.0f;
        bool changedGraphMode = true, changedRelative = true, changedCursor = true, changedLeft = true,
             changedRight = true, changedSmoothing = true;

        void SetGraphMode(int v, bool notify = true);
        void SetRelativeIntensities(bool v, bool notify = true);
        void SetCursorTemp(float v, bool notify = true);
        void SetLeftBoundTemp(float v, bool notify = true);
        void SetRightBoundTemp(float v, bool notify = true);
        void SetSmoothing(float v, bool notify = true);
        void SetAllChanged(bool on);
    };

    // The selected dye: setting it marks it changed and tells the owner's
    // view cache.
    struct SelDye {
        CFrmMC* owner = nullptr;
        int index = 0;
        bool changed = true;
        void Set(int i);
    };

    explicit CFrmMC(QWidget* parent = nullptr);
    ~CFrmMC() override;

    // ---- the shell's operations
    void SetRun(CoreInterface run);
    // Where LoadRun finds the slot's current analysis set. Without one (or
    // when it gives none) the run's first analysis set is taken.
    void SetAnalysisSetSource(std::function<AnalSet*()> source) { m_analSetSource = std::move(source); }
    // Whether the status view watches the slot's run (the slot's state 2).
    void SetWatchingSource(std::function<bool()> source) { m_watchingSource = std::move(source); }
    // How the shell switches the slot to another analysis set and reloads
    // its views; without one the window takes the set from its run itself.
    void SetGroupSwitcher(std::function<void(const std::string&)> f) { m_groupSwitcher = std::move(f); }
    // How the selection goes to the other analysis views.
    void SetWellSetInfoSink(std::function<void(const PostRunWellSetInfo&)> f) { m_wellSetInfoSink = std::move(f); }
    void LoadRun();
    void Recalculate();
    bool HasResults();
    void UpdateGraphs();
    void UpdateResultTables();
    void CopyCalculations();
    // The graph as a 600 x 500 picture and the plate as the largest grid of
    // square cells inside 375 x 250, on the clipboard.
    bool CopyDataGraph();
    bool CopyPlate();
    // The HTML report: the export dialog writes the page of the two result
    // grids; the graph (320 x 160) and the plate (fitted into 240 x 160) are
    // saved beside it as "<base>_graph.bmp" and "<base>_plate.bmp", and the
    // report's head (pictures, user, data file, dye, display type, a note
    // box) goes right after the page's 14-byte head. A printed report is
    // printed through the print form and its folder removed. False after a
    // failure (shown as "Error saving %s;  HTML report may be incomplete");
    // true when written or cancelled.
    bool PrintHtmlReport();
    // The head written into the page, for the page's base name.
    std::string ReportHead(const std::string& base);
    void GetWellSetInfo(PostRunWellSetInfo& out) const;
    void SetWellSetInfo(const PostRunWellSetInfo& info);
    void OnManageWellGroups();
    void OnGroupChanged();
    void SelectGroup(const std::string& name);
    void LoadGroups();
    void OnDyeChanged();
    void OnTabSelChange();
    void OnWellGridHeaderClick(int row, int column);
    void OnSetGridHeaderClick(int row, int column);
    CoreInterface GetRunHandle() const { return m_core; }
    // Reads of the melting step as the run holds them now.
    int StepReadCount() { return StepReads(); }

    // ---- steps of loading and recalculation
    void BuildWellSets();
    void ReadRunBounds();
    void ReadRunOpts();
    void WriteRunOpts();
    void WriteRunBounds();
    void ResetGraphPrefs();
    void ApplyPrefs(const Prefs& p);
    void ApplyOpts(const Opts& o);
    void LoadAlgorithms();
    // Temperature of read i, and the nearest read of a temperature.
    float ReadToTemp(int i) const;
    int TempToRead(float t) const;
    std::string WellName(int index) const;
    // The record of the selected dye; null without dyes.
    Prefs* SelectedPrefs();
    Opts* SelectedOpts();

    // ---- graph, plate and lists
    void InitView();
    void EnableControls(bool disable);
    void ClearGraphedItems();
    // The well's curve, colour and list row follow its plate selection.
    void SyncWellCurve(int well);
    // The set's curve follows its selected flag in the set list.
    void SyncSetCurve(int set);
    // The curve of a well or set takes the algorithms control's record again.
    void ReloadCurve(int index);
    void ColorPlateByCursor();
    void OnPlateWellSelectionChanged(int well);
    void OnShowSets();
    void OnShowWells();
    // A click in the set list (row from 1 below the headings).
    void OnSetGridClick(int row, int column);
    // index: a well or m_wellCount + set, -1 none; dye -1: every dye.
    void HighlightItem(int index, int dye, bool fromGraph);
    void RefreshWellList();
    void AddWellToList(int well);
    void RemoveWellFromList(int well);
    void RebuildWellList();

    // ---- pushes of the view cache into the panes
    void PushStepIndex(int v);
    void PushSelectedDye(int v);
    void PushCursorIndex(int v);
    void PushOptions();
    void PushBaselineRange();
    void PushGraphMode(int v);
    void PushRelativeIntensities(bool v);
    void PushBounds();
    void PushSmoothing(float v);
    void PushZoomScroll();
    void PushWellList(const std::vector<ResultWellListEntry>& rows);
    void PushSetList(const std::vector<ResultSetListEntry>& rows);
    bool PushShowSets(bool v);
    void PushGroupNames(const std::vector<std::string>& names);
    bool PushGroupName(const std::string& name);
    void PushSelectable(int well, bool on);
    void PushWellColor(int well, uint32_t colour);
    void PushWellSelection(int well, const ResultPlateMark& m);
    void PushWellCorner(int well, const ResultPlateMark& m);
    void PushSetRows(const std::vector<MCSetRow>& rows);
    void PushWellRows(const std::vector<MCWellRow>& rows);
    // Lays out the two lists and the two result grids.
    void LayoutResultGrids();

    // Sees the blocks of Recalculate and the calls of the stand-ins, in
    // order ("load", "dye", "baseline", "analyze", "SyncWellCurve:3", ...):
    // tests record them.
    std::function<void(const std::string&)> onTrace;

    // ---- members (in the window's order)
    CoreInterface m_core;
    AnalSet* m_analSet = nullptr;
    MeltingCurve* m_melt = nullptr;
    int m_meltStep = -1;
    std::vector<std::string> m_dyeNames;
    std::vector<int> m_dyeWellIndex;
    std::vector<ResultWellSet> m_wellSets;
    std::vector<bool> m_keptWells;
    DialogMCGraphs* m_graphsPane = nullptr;
    DialogMCOutput* m_outputPane = nullptr;
    DialogMCOpts1* m_optsPane = nullptr;
    CWellmap* m_plate = nullptr;
    CCurvexgraphctrl1* m_meltGraph = nullptr;
    GridCtrl* m_wellGrid = nullptr;
    GridCtrl* m_setGrid = nullptr;
    QComboBox* m_dyeCombo = nullptr;
    CColorManager m_wellColors;
    CColorManager m_setColors;
    std::vector<int> m_wellSetOf;
    MCViewCache m_view;
    std::vector<std::vector<bool>> m_dyeWellUsed;
    std::vector<std::vector<int>> m_contents;
    std::vector<int> m_wellListPos;
    std::vector<std::vector<std::string>> m_wellLabels;
    std::vector<int> m_wellGroupOf;
    std::vector<float> m_dyeRangeMax, m_dyeRangeMin;
    bool m_loaded = false;
    int m_highlighted = -1;
    std::vector<Prefs> m_prefs;
    std::vector<Opts> m_opts;
    SelDye m_selDye;
    float m_smoothDefault = 4.0f, m_smoothMin = 0.0f, m_smoothMax = 20.0f;
    bool m_runChanged = true;
    bool m_firstShow = true;
    bool m_newReads = true;
    int m_readCount = 0;
    // Per dye, the right peak bound the new-reads pass last placed on this
    // run (NaN: none yet): while the bound still holds it, nobody moved it
    // and it goes on following the run.
    std::vector<float> m_placedRight;
    int m_dyeCount = -1, m_wellCount = -1;
    int m_columns = 0;  // plate columns (well names, rows of the tables)
    // The melting step's start temperature and increment (run handle), taken
    // when the run is loaded.
    float m_startTemp = 0.0f, m_increment = 0.0f;
    bool m_suspend = false;
    ThemedTabCtrl* m_tab = nullptr;
    CCurvexAlgs m_algs;

protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

private:
    // The melting analysis's last read and its temperature step.
    int LastRead() const;
    float TempStep() const;
    // The well list entry of well w for the selected dye.
    ResultWellListEntry WellListEntry(int well);
    void trace(const std::string& what) {
        if (onTrace) onTrace(what);
    }
    CRun* RunOf();
    // Reads of the melting step as the run holds them now.
    int StepReads();
    // The plate's table of dye d; null outside.
    const DyeWellTable* DyeTable(int d) const;
    int KindOf(int d, int w) const;
    // The melting analysis's record of dye d and its row in the data blocks.
    MCDye* DyeRecord(int d) const;
    int BlockDye(int d) const;
    void RestoreActiveSet();
    // The wells' plate selection after a change of dye or data: wells
    // without data for the selected dye are deselected and unselectable.
    void FollowDyeWells();
    // Forgets the loaded run (no results).
    void Unload();

    std::function<AnalSet*()> m_analSetSource;
    std::function<bool()> m_watchingSource;
    std::function<void(const std::string&)> m_groupSwitcher;
    std::function<void(const PostRunWellSetInfo&)> m_wellSetInfoSink;
};
