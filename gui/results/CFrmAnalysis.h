// CFrmAnalysis: the analysis window of an instrument slot, beside the
// quantitation window whose results it reads (run handle, plate-read steps,
// dyes, well sets and per-step Quantitation objects). Two analysis types:
// "Genotyping" (a two-dye scatter of C(t) or end points with ellipse groups)
// and "Expression" (relative expression against a calibrator set, as bars
// and tables).
//
// The window is a dialog with one tab control over two panes: the main pane
// DialogAnalysisMain ("Graphs") and the output pane DialogAnalysisOutput
// ("Calculations"). Everything the panes show goes through the display model
// m_display (AnalysisDisplay), which pushes only what changed. The
// selection every recomputation reads (step, X and Y dye, data kind, with
// its pending flag) is m_update.
//
// A step index outside the quantitation window's steps, or a well outside
// the plate, ends the operation without effect and logs a line.
#pragma once

#include "analysis/AGSSet.h"
#include "analysis/interface/CoreInterface.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/results/AnalysisDisplay.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AnalSet;
class AnalysisGroup;
class AnalysisGroupSet;
class CCurvexgraphctrl1;
class CColorPicker;
class CFrmAnalysis;
class CFrmQuant;
class CWellmap;
class DialogAnalysisMain;
class DialogAnalysisOutput;
class GridCtrl;
class PostRunWellSetInfo;
class Quantitation;
class ThemedTabCtrl;

// The analysis selection with its pending flag.
struct AnalysisUpdate {
    CFrmAnalysis* owner = nullptr;
    int step = 0;
    int dyeX = 0;
    int dyeY = 1;
    int dataKind = 0;
    bool pending = true;

    // Each stores the value and marks pending only when it differs.
    void setStep(int v);
    void setDyeX(int v);
    void setDyeY(int v);
    void setDataKind(int v);
    // Marks pending unconditionally.
    void Request() { pending = true; }
    // Shows the selection, looks the group set up again and recomputes when
    // pending; then clears it.
    void Apply();
    // The selection to the panes: the full push (step, X, Y, data kind) and
    // the short one (X and Y).
    void PushFull();
    void PushShort();
};

class CFrmAnalysis : public ThemedDialog {
public:
    static constexpr int kDialogId = 243;
    // The analysis palette of the selected wells.
    static const uint32_t kPalette[12];

    explicit CFrmAnalysis(QWidget* parent = nullptr);
    ~CFrmAnalysis() override;

    // ---- the shell's operations
    void LoadRun();
    // The recomputation of graphs and tables for the current selection
    // (every call is counted in m_updateCount).
    virtual void UpdateAnalysis();
    // Reloads the window's groups from the analysis set's preferences.
    virtual void LoadAnalysisOptions();
    bool HasResults() const;
    bool CopyPlate();
    void GetWellSetInfo(PostRunWellSetInfo& out) const;
    void SetWellSetInfo(const PostRunWellSetInfo& info);
    void StoreGroups();
    bool OnManageWellGroups();

    // ---- selection handlers (each ends in UpdateAnalysis)
    void OnStepChange();
    void OnXAxisChange();
    void OnYAxisChange();
    void OnCtRadio();
    void OnEndpointRadio();
    void OnCalibratorChange();
    void SetCalibrator(const std::string& name);
    void OnAnalysisTypeChange();
    void OnSetsRadio();
    void OnWellsRadio();
    void OnTabSelChange();
    void OnGraphTabChange();
    void OnGroupByChange();
    void OnExprMethodChange();
    void OnSetRowClick(int row, int column);
    void OnGroupRowClick(int row, int column);
    void OnGroupNameEdited(int row, int column, const std::string& text);
    void OnGroupWellHeaderClick(int row, int column);
    void OnEllipseCreated(const std::string& key);
    void OnPlateSelectionEnded();
    void OnAnalysisSetChange();
    void RefreshAnalysisSetList();
    void SelectAnalysisSet(const std::string& name);

    // ---- the wells list
    void AddWellRow(int well);
    void RemoveWellRow(int well);
    void ResetWellList();

    // ---- the groups, the hover marks and the highlights
    virtual void ApplyWellHighlight();
    virtual void DrawGroupEllipses();
    virtual void RebuildGroupWells();
    virtual void RebuildGroupRows();
    virtual void RenameGroup(int group, const std::string& name);
    virtual void OnAddGroup();
    virtual void OnDeleteSelectedGroups();
    virtual void OnEllipseDeleted(const std::string& key);
    virtual void OnEllipseModified(const std::string& key);
    virtual void OnEllipseCreationCancelled(const std::string& key);
    virtual void UpdateGroupEllipse(const std::string& key, float f1x, float f1y, float f2x, float f2y, float sum);
    virtual void OnWellSelectionChanged(int well) { OnPlateSelectionChanged(well); }
    virtual void OnWellMouseOver(int well) { HighlightItem(well, -1); }
    virtual void OnPointSelected(const std::string& key);
    virtual void OnPointClicked(const std::string& key) { (void)key, HideColorPicker(); }
    virtual void OnPointEnclosuresChanged(const std::string& key) { ShowPointEnclosures(key); }
    virtual void OnBarSelected(const std::string& key);
    virtual void OnEllipseSelected(const std::string& key) { HighlightGroup(key); }
    virtual void OnColorPicked(int index);
    virtual void OnGridMouseOver(int gridId, int row, int column);
    virtual void OnGroupColorPicker(int row, int column) { OnGroupGridRightClick(row, column); }
    virtual void OnPaneMouseMove();

    void HighlightItem(int item, int dye);
    void HighlightGroup(const std::string& key);
    void OnPlateSelectionChanged(int well);
    void ShowPointEnclosures(const std::string& key);
    void OnGroupGridRightClick(int row, int column);
    // The group of `key` in the current list, or null.
    AnalysisGroup* FindGroup(const std::string& key);
    // The first "internal_%d" no group of the current list has as its key.
    std::string NewGroupKey() const;
    void DeleteGroup(const std::string& key);
    void CollectSelectedGroups();
    bool IsGroupSelected(const std::string& key) const;
    std::string GetGroupLabel(const std::string& key);
    // The current group list (list dataKind of m_pGroupSet); -1 without one.
    int GroupList() const;

    // One bar of the expression graph.
    struct ExprBar {
        int kind = 1;  // 1 well, 0 set
        int index = 0;
        int dye = 0;
        std::string label;
        float height = 0.0f;
        float error = 0.0f;
        int width = 19;
        uint32_t colour = 0;
        float x = 0.0f;  // the bar's centre, set by LayoutExprBars
    };
    // Sorts the bars by `groupBy` (0: kind, set first, index, dye; 1: dye,
    // kind, index) and gives each its centre: clusters 14 apart, bars of one
    // cluster width - 1 apart, the first starting at 0.
    static void LayoutExprBars(std::vector<ExprBar>& bars, int groupBy);
    // "well%d-%d" / "set%d-%d" into index and dye; false (index and dye -1)
    // for any other key.
    static bool ParseBarKey(const std::string& key, int& index, int& dye, bool& isSet);
    // A set's bar label: its name (the first 10 characters and "..." beyond
    // 13), a blank and the dye's name.
    static std::string SetBarLabel(const std::string& set, const std::string& dye);
    // The bars of the last expression update, in layout order.
    std::vector<ExprBar> m_exprBars;

    void HideColorPicker();

    // ---- the result tables, their order and the clipboard
    // The rows of the four output grids for the current selection (all
    // wells and sets, or the selected ones), sorted by their keys.
    virtual void UpdateCalculationTables();
    // Heading clicks on the output grids (row 0 only; column -1: on no
    // column).
    void OnSortOutWells(int row, int column);
    void OnSortOutSets(int row, int column);
    void OnSortOutExprWells(int row, int column);
    void OnSortOutExprSets(int row, int column);
    // The quantity of entry (a well, or a well set past the wells) of the
    // dye in plate-read step `step`; -42.0 (logged) outside the steps,
    // dyes or entries.
    double GetQuantity(int step, int dye, int entry) const;
    std::string GetDyeName(int dye) const;
    // The output grids of the analysis type as text (CR LF lines).
    std::string CalculationsText() const;
    // The main pane's list grids of the analysis type as text (LF lines).
    std::string AnalysisListText() const;
    void CopyCalculations();
    void CopyAnalysisList();
    // The scatter at 600 x 600, or the bar graph at its virtual width (at
    // most 20000 pixels); false when nothing was copied.
    bool CopyDataGraph();
    // The bar graph's full width in pixels (0 without one).
    virtual int BarGraphWidth();

    // ---- the HTML report
    // The export dialog's page with the window's head, the pictures in the
    // page's "_files" folder beside it; printed and removed when the dialog
    // asked for printing. False (after its message) when a picture or the
    // page could not be saved; true otherwise, a cancel too. The main
    // frame's flag asks for nothing more.
    bool PrintHtmlReport(int flag = 0);
    // The head written after the page's own head, with the page's base
    // name. With `filesFolder` the colour dots of the groups are written
    // there; a dot that cannot be saved gives "" and its path in
    // `failedFile`.
    std::string ReportHead(const std::string& base, const std::string& filesFolder = std::string(),
                           std::string* failedFile = nullptr);
    // The graph of the analysis type (scatter or bars) and its window size.
    CCurvexgraphctrl1* ReportGraph() const;
    QSize ReportGraphSize() const;

    // ---- reading the quantitation window
    // The quantitation of plate-read step i; null (logged) outside the steps.
    Quantitation* StepQuantitation(int i) const;
    AnalSet* AnalysisSet() const;
    int StepCount() const;
    std::string WellName(int well) const;
    // The group set of the selection into m_pGroupSet.
    void FindGroupSet();

    // ---- the shell's side (the view sets these)
    // Makes the named analysis set the slot's current one and reloads the
    // slot's analysis views.
    std::function<void(const std::string& name)> selectSlotAnalysisSet;
    // Hands the window's well-set information to the slot's other views.
    std::function<void(const PostRunWellSetInfo& info)> shareWellSetInfo;

    // ---- members (in the window's order)
    CFrmQuant* m_pQuant = nullptr;
    DialogAnalysisMain* m_pMain = nullptr;
    DialogAnalysisOutput* m_pOutput = nullptr;
    CCurvexgraphctrl1* m_pScatter = nullptr;
    CCurvexgraphctrl1* m_pBars = nullptr;
    GridCtrl* m_pGroupGrid = nullptr;
    GridCtrl* m_pGroupWellGrid = nullptr;
    GridCtrl* m_pExprSetGrid = nullptr;
    GridCtrl* m_pExprWellGrid = nullptr;
    CWellmap* m_pPlate = nullptr;
    CColorManager m_colors;
    CoreInterface m_core;
    AnalysisDisplay m_display;
    AGSSet m_groups;
    AnalysisGroupSet* m_pGroupSet = nullptr;
    int m_groupListCount = 2;
    std::vector<std::string> m_selectedGroupKeys;
    uint32_t m_unassignedColor = 0;
    int m_wellCount = 0;
    GridCtrl* m_pOutWellGrid = nullptr;
    GridCtrl* m_pOutGroupGrid = nullptr;
    GridCtrl* m_pOutExprWellGrid = nullptr;
    GridCtrl* m_pOutExprSetGrid = nullptr;
    std::vector<int> m_wellRow;
    CColorPicker* m_pColorPicker = nullptr;
    int m_pickerGroup = -1;
    bool m_drawingEllipse = false;
    AnalysisUpdate m_update;
    bool m_scatterStale = true;
    int m_hoverItem = -2;
    int m_hoverDye = -2;
    std::string m_hoverKey;
    std::string m_noCtText = "None";
    bool m_noCalibrator = true;
    std::vector<bool> m_wellFlags;
    ThemedTabCtrl* m_tab = nullptr;
    std::vector<int> m_wellValues;  // per well, for the calculations

    // The sort key of the group-well table (0: unsorted), shared by every
    // analysis window.
    static int m_groupWellSortKey;
    // UpdateAnalysis calls so far.
    int m_updateCount = 0;

    void accept() override {}
    void reject() override {}

protected:
    bool OnInitDialog() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void UpdateExpression();
    void UpdateScatter();
    // The group-row change that ends deleting and cancelling.
    void AfterGroupsRemoved();
    // The step's calibrator and its internal control into the display.
    void ShowCalibratorOf(Quantitation* q);
    std::string InternalControlOf(const std::string& set) const;
    void SelectStepSets();
};
