// CFrmQuant: the quantitation window of an instrument slot. It shows the
// amplification curves of one plate-read step of the slot's run, keeps the
// baseline, smoothing, threshold and replicate options of every step in the
// run's analysis (each step's QuantPrefs and dye records), and computes
// C(t) of every well and replicate set through the algorithms control,
// which it hosts without a window.
//
// The window is a frame with the tabs "Graphs" and "Calculations" over two
// panes it owns: the graphs pane (DialogQuantGraphs, with the options pane
// DialogQuantOpts1) and the output pane (DialogQuantOutput). Everything the
// window shows in them goes through its view cache (QuantViewCache), which
// pushes only what changed.
//
// Every option change edits m_opts or m_dyeOpts and ends in Recalculate:
// the options go into the step's prefs and dye records, the step is
// reanalysed, its curves go into the algorithms control, C(t) is computed at
// each dye's threshold and RefreshViews redraws what the change flags name.
//
// Indexes into the engine's blocks (dye table, well, set, read) are checked
// against the blocks themselves: a run whose blocks disagree with its plate
// shows what is consistent and never reads outside. The window lists the
// plate's well sets in the plate's order, the quantitation keeps its set
// records in its own: a set reaches its records by name (WellSetIndex).
#pragma once

#include "analysis/interface/CoreInterface.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/CurvexAlgs.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/results/QuantRecords.h"
#include "gui/results/QuantViewCache.h"
#include "gui/results/WellSetIndex.h"

#include <QSize>

#include <functional>
#include <string>
#include <vector>

class AnalSet;
class CCurvexgraphctrl1;
class PostRunWellSetInfo;
class CRun;
class CWellmap;
class DialogQuantGraphs;
class DialogQuantOutput;
class GridCtrl;
class QComboBox;
class Quantitation;
class ThemedTabCtrl;

class CFrmQuant : public ThemedDialog, public QuantViewSink {
public:
    static constexpr int kDialogId = 135;

    struct DyeOpts {
        int thresholdMode = 3;  // 1 set by the user, 3 signal-to-noise
        float threshold = 0.0f;
        float snSigma = 0.0f;
        bool useReplicates = false;
        std::vector<bool> wellActive;
        std::vector<bool> setActive;
        bool operator==(const DyeOpts&) const = default;
    };

    explicit CFrmQuant(QWidget* parent = nullptr);
    ~CFrmQuant() override;

    // ---- the shell's operations
    void SetRun(CoreInterface run);
    // Where LoadRun finds the slot's current analysis set. Without one (or
    // when it gives none) the run's first analysis set is taken.
    void SetAnalysisSetSource(std::function<AnalSet*()> source) { m_analSetSource = std::move(source); }
    void LoadRun();
    void UpdateDuringRun();
    void Recalculate();
    // At least one dye and one read step.
    bool HasResults() const;
    // A copy of the run handle (for diagnostics dumps).
    CoreInterface GetRunHandle() const { return m_core; }

    // ---- what the analysis window reads
    // C(t) (0-based cycles) of an entry of the algorithms-control set of dye
    // and read step; -1.0 for indexes outside the window's.
    float GetStepCt(int step, int dye, int entry);
    // The window's index of the well set of that name: its row in the set
    // list and its algorithms-control entry m_wellCount + s; -1 when none.
    int FindWellSet(const std::string& name) const;
    std::string GetWellDescription(int dye, int well);
    void GetWellRowCol(int well, int& row, int& column) const;
    // The contents kind of a well for a dye index; 0 outside.
    int GetWellContents(int dye, int well) const;
    int GetReadStepCycles(int i);
    int FindReadStep(int protocolStep) const;
    int GetReadStep(int i) const;
    int GetDyeCount() const { return m_dyeCount; }
    const std::vector<std::string>& GetDyeNames() const { return m_dyeNames; }
    // The analysis window's step change.
    void SetStep(int step) { m_opts.step = step; }

    // ---- the panes' operations (each ends in Recalculate unless noted)
    void OnDyeSelected(int index);
    // The graph's cursor at `cycle` (1-based, fractional).
    void OnCycleCursorMoved(float cycle);
    void SetTrimCycles(float cycles);
    void SetSmoothWidth(float width);
    void OnSmoothToggled(bool on);
    void SetBaselineMethod(int method);
    void OnBaselineCombo(int index);
    void SetSubtractBlanks(bool on);
    void SetSubtractBaseline(bool on);
    void SetTrimPreAmp(bool on);
    void SetLogScale(bool on);
    // No Recalculate for these two.
    void SetAutoScale(bool on);
    void SetAllDyes(bool on);
    void ApplyUseReplicates();
    void OnTabSelChange();

    // ---- steps of the computation
    void BuildReadSteps();
    void BuildWellSets();
    void LoadAlgorithms();
    void LoadDyeOpts(std::vector<DyeOpts>& opts, int i);
    void StoreDyeOpts(const std::vector<DyeOpts>& opts, int i);
    void LoadOptsFromPrefs(QuantViewOpts& opts, int i);
    void StoreOptsToPrefs(const QuantViewOpts& opts, int i);
    void RefreshViews(const QuantChangeFlags& flags);
    void ShowOptions();
    void ShowThresholdOptions();

    // ---- result tables (CFrmQuantTables.cpp)
    // Both tables of every dye for the current step, sorted by the current
    // keys, through the view cache.
    void UpdateResultTables();
    // Headings and widths of both tables (once, at initialisation).
    void LayoutResultTables();
    // "A1" for a well index, "Set %d" past the wells.
    std::string GetWellName(int index) const;
    // The plate's standard units, or "Quantity".
    std::string GetUnitsText() const;
    // The user preference "Eff_as_percent" (true, and stored, when missing).
    static bool EfficiencyAsPercent();
    void OnWellGridHeaderClick(int row, int column);
    void OnSetGridHeaderClick(int row, int column);

    // ---- graphs, plate and lists (CFrmQuantGraphs.cpp)
    // The curves of the applied step: every one again with `rebuild`, else
    // only those whose wanted state changed.
    void UpdateAmplificationGraph(bool rebuild);
    // Every shown dye's Y scale such that all thresholds lie at the applied
    // dye's height and all minima at the bottom.
    void AlignThresholdScales();
    void UpdateStandardCurve();
    void ColorPlateByCycle();
    void ShowCycleCursor();
    void UpdateWellList();
    void AddWellToList(int w);
    void RemoveWellFromList(int w);
    void ShowWellsMode();
    void ShowSetsMode();
    bool IsWellUsed(int w) const;
    void OnPlateWellSelectionChanged(int w);
    void UpdateWellSelectionColour(int w);
    void RefreshPlateSelection();
    void ClearPlateSelection();
    void OnPlateSelectionDone();
    void OnThresholdDrag();
    void OnThresholdDragEnd();
    void OnStandardPointClick(const std::string& key);
    // `row` counted below the heading row.
    void OnSetListClick(int row, int column);
    void SetStdAxesSwapped(bool swapped);
    // item: a well, the well count plus a set, or -1; dye -1 for every dye.
    void HighlightItem(int item, int dye, bool fromGraph);
    void OnPlateWellHover(int w);
    // Grid rows (row 0 is the heading).
    void OnWellListHover(int row);
    void OnSetListHover(int row);
    void OnAmpCurveSelected(const std::string& key);
    void OnStdPointSelected(const std::string& key);

    // ---- report and clipboard copies (CFrmQuantReport.cpp)
    // The HTML report of the applied step and dye: the export dialog's page
    // with the window's head, its three pictures beside it, printed (and
    // then removed) when the dialog asks. True when cancelled or done, false
    // when a picture or the page could not be saved. The main frame's flag
    // changes nothing.
    bool PrintHtmlReport(int flag = 0);
    // The head written after the page's own, for pictures named after `base`.
    std::string ReportHead(const std::string& base);
    // The amplification graph at 600 x 500.
    bool CopyDataGraph();
    // The standard-curve graph at 600 x 500 under a caption of its equation.
    void CopyStandardGraph();
    // The plate fitted into 375 x 250 (square cells, a heading row and column).
    bool CopyPlate();
    // The result tables as text.
    void CopyCalculations();

    // ---- selection exchange and analysis sets (CFrmQuantSelection.cpp)
    void GetWellSetInfo(PostRunWellSetInfo& info);
    void SetWellSetInfo(const PostRunWellSetInfo& info);
    void SelectAnalysisSet(const std::string& name);
    void RefreshAnalysisSetList();
    void OnAnalysisSetSelected();
    void OnManageWellGroups();
    // How the shell makes an analysis set the slot's current one (and
    // reloads the views) and hands a record to every view. Without them the
    // window reloads itself from the run's set and applies the record to
    // itself.
    void SetShellHooks(std::function<void(const std::string&)> selectAnalysisSet,
                       std::function<void(const PostRunWellSetInfo&)> applyWellSetInfo);

    // ---- QuantViewSink
    bool PushWellList(const std::vector<ResultWellListEntry>& rows) override;
    bool PushSetList(const std::vector<ResultSetListEntry>& rows) override;
    bool PushListMode(int mode) override;
    bool PushAnalysisSets(const std::vector<std::string>& names, const std::string& current) override;
    bool PushSelectable(int well, bool on) override;
    bool PushPlateColour(int well, uint32_t colour) override;
    bool PushPlateSelection(int well, const ResultPlateMark& s) override;
    bool PushSetOverlay(int well, const ResultPlateMark& s) override;
    bool PushSmooth(bool on) override;
    bool PushAutoMode(int mode) override;
    bool PushSmoothWidth(double width) override;
    bool PushUseReplicates(bool on) override;
    bool PushWellRows(const std::vector<QuantWellRow>& rows) override;
    bool PushSetRows(const std::vector<QuantSetRow>& rows) override;
    void LayoutLists() override;
    void EnablePanes(bool on) override;
    void RepaintPlate() override;
    void RedrawList(int mode) override;

    // ---- members (in the window's order)
    CoreInterface m_core;
    QuantViewCache m_view;
    DialogQuantGraphs* m_graphsPane = nullptr;
    DialogQuantOutput* m_outputPane = nullptr;
    CWellmap* m_plate = nullptr;
    CCurvexgraphctrl1* m_ampGraph = nullptr;
    CCurvexgraphctrl1* m_stdGraph = nullptr;
    GridCtrl* m_wellGrid = nullptr;
    GridCtrl* m_setGrid = nullptr;
    QComboBox* m_dyeCombo = nullptr;
    CColorManager m_wellColors;
    CColorManager m_setColors;
    int m_wellCount = -1;
    std::vector<int> m_readSteps;
    std::vector<int> m_wellListPos;
    std::vector<float> m_scaleMin, m_scaleMax;
    std::vector<float> m_dyeRangeMax, m_dyeRangeMin;
    int m_dyeCount = 0;
    int m_lastHighlight[2] = {-1, -1};
    std::vector<bool> m_dyeShown;
    std::vector<int> m_wellSetOf;
    std::vector<ResultWellSet> m_wellSets;
    std::vector<std::string> m_dyeNames;
    std::vector<int> m_dyeWellIndex;
    std::vector<bool> m_wellFlags;
    std::vector<int> m_wellGroupOf;
    QuantViewOpts m_opts;
    QuantViewOpts m_appliedOpts;
    std::vector<DyeOpts> m_dyeOpts;
    std::vector<DyeOpts> m_appliedDyeOpts;
    bool m_allDyes = false;
    bool m_plotSelectedSamples = false;
    bool m_freezeScale = false;
    float m_smoothRange[2] = {0.0f, 0.0f};
    bool m_showBaselineHint = false;
    // (Whether the run was loaded while running is the shell's flag on the
    // view, ResultView::m_liveRun; the window does not read it.)
    bool m_stdAxesSwapped = false;
    float m_trimRange[2] = {0.0f, 0.0f};
    bool m_dragging = false;
    std::vector<float> m_dragThresholds;
    Quantitation* m_quant = nullptr;
    AnalSet* m_analSet = nullptr;
    ThemedTabCtrl* m_tab = nullptr;
    CCurvexAlgs m_algs;

    uint32_t m_stdPointColor = 0;
    uint32_t m_excludedPointColor = 0;
    uint32_t m_samplePointColor = 0;
    // The flags of the last RefreshViews.
    QuantChangeFlags m_lastRefresh;
    // What the amplification graph last received of these three.
    int m_ampMultiAxis = -1;
    std::string m_ampPrimaryKey, m_ampSecondaryKey;
    // On while the window itself sets a well's selection on the plate.
    bool m_pushingPlate = false;

protected:
    bool OnInitDialog() override;

private:
    // The quantitation of read step i (an index into m_readSteps); null
    // outside.
    Quantitation* StepQuantitation(int i) const;
    // Where each of m_wellSets keeps its records in quantitation q.
    WellSetIndex EngineSets(const Quantitation* q) const;
    // The plate's columns (width) and rows (height): the run's, else the plate control's.
    QSize PlateGrid();
    // The window's run (its handle's, else the analysis set's); null without one.
    CRun* RunOf();
    // The read steps again; the window is enabled exactly when there are
    // some, and then the algorithms control is loaded. Whether there are.
    bool ReloadReadSteps();
    // The analysis set's plate table of dye d; null outside.
    const class DyeWellTable* DyeTable(int d) const;
    // Kind and quantity of well w in dye d (0 and 0.0 outside).
    int KindOf(int d, int w) const;
    float QuantityOf(int d, int w) const;
    // The entries of dye d (its wells, then m_wellSets) that stand as points
    // of quantitation q's standard line, as the analysis decides them; `u`:
    // "Use Replicates".
    std::vector<bool> StandardPoints(const Quantitation* q, int d, bool u) const;
    // The active flags of dye d's entries in the algorithms control's active
    // set, from quantitation q: an entry takes part when the analysis
    // includes it (a set only with "Use Replicates", `u`), a standard only
    // when it is also a point of the analysis' line, so that the control
    // fits its line through the analysis' own points.
    void SetEntriesActive(const Quantitation* q, int d, bool u);
    void RestoreActiveSet();
    // Whether the analysis has a standard line for dye d.
    bool StandardLineDefined(int d) const;
    void DisableForNoRun();
    int SetCount() const;
    bool DyeShownOnGraph(int d) const;
    bool AmpOutputSuppressed() const;
    void RecomputeAmpRanges();
    ResultWellListEntry WellListEntry(int w);
    std::string WellName(int w) const;
    // A colour for a selected well: its set's in sets mode, else a free one.
    void GiveWellColour(int w);
    // Selects or deselects well w on the plate and in its record, with its
    // colour.
    void SelectWell(int w, bool on);
    // The sorted column's heading bold, the others regular.
    static void BoldSortedHeading(GridCtrl* grid, int column);

    std::function<AnalSet*()> m_analSetSource;
    std::function<void(const std::string&)> m_selectAnalysisSet;
    std::function<void(const PostRunWellSetInfo&)> m_applyWellSetInfo;
};

// The key of a curve and of a plot point: "step-entry-dye".
std::string QuantGraphKey(int step, int entry, int dye);
// The three numbers of such a key; false when it has not that form.
bool ParseQuantGraphKey(const std::string& key, int& step, int& entry, int& dye);
// The display word of a contents kind ("Empty", "Blank", "Sample",
// "Standard", "Passive Ref", else "Unknown").
std::string QuantContentsName(int kind);
// The standard line's equation text from its end points in graph
// coordinates and its correlation coefficient.
std::string QuantEquationText(double x1, double y1, double x2, double y2, double r);
