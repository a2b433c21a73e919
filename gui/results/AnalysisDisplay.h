// AnalysisDisplay: the display model of the analysis window. It holds a copy
// of what every list, grid, combo box, radio button and plate property of
// the window's two panes shows, and every change of the panes goes through
// it. Each setter follows one rule:
//   1. without an owner window: nothing, false;
//   2. a value equal to the stored one: true, no control touched;
//   3. otherwise the value is pushed to its control; a failed push answers
//      false and keeps the old value (so the same value is tried again);
//   4. the value is stored, true.
// A recomputation may therefore rebuild every list from scratch and only
// the controls whose content changed are redrawn.
#pragma once

#include "gui/results/AnalysisRecords.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CFrmAnalysis;
class QComboBox;

class AnalysisDisplay {
public:
    // A well's selection ring on the plate: colour and selected.
    struct PlateColor {
        uint32_t colour = 0;
        bool selected = false;
        bool operator==(const PlateColor&) const = default;
    };
    // A well's corner mark: colour and shown.
    struct PlateCorner {
        uint32_t colour = 0;
        bool shown = false;
        bool operator==(const PlateCorner&) const = default;
    };

    // ---- members, in order
    QRect barGraphRect;
    CFrmAnalysis* owner = nullptr;
    std::vector<AnalysisWellListRow> wells;
    std::vector<SetListRow> sets;
    int showSets = 0;
    std::vector<std::string> analysisSetNames;
    std::string selectedAnalysisSet;
    std::vector<bool> selectableWells;
    std::vector<uint32_t> wellColors;
    std::vector<PlateColor> plateColors;
    std::vector<PlateCorner> plateCorners;
    std::vector<GroupWellRow> groupWells;
    std::vector<GroupRow> groupRows;
    std::vector<ExprWellBarRow> exprWells;
    std::vector<ExprSetBarRow> exprSets;
    int analysisType = 0;
    int exprMethod = 0;
    int groupBy = 0;
    std::string internalControl = std::string(1, char(255));
    int selectedStep = -1;
    std::vector<int> stepNumbers;
    int selectedX = -1;
    std::vector<std::string> xChoices;
    int selectedY = -1;
    std::vector<std::string> yChoices;
    int dataKind = 0;
    std::string selectedCalibrator;
    std::vector<std::string> calibrators;
    std::vector<GenoWellRow> outWells;
    std::vector<GenoSetRow> outGroups;
    std::vector<ExprWellRow> outExprWells;
    std::vector<ExprSetRow> outExprSets;
    bool graphOnly = false;
    bool holdWellList = false;
    bool initialised = false;

    // ---- list setters
    bool setWells(const std::vector<AnalysisWellListRow>& v);
    bool setSets(const std::vector<SetListRow>& v);
    bool setGroupWells(const std::vector<GroupWellRow>& v);
    bool setGroupRows(const std::vector<GroupRow>& v);
    bool setExprWells(const std::vector<ExprWellBarRow>& v);
    bool setExprSets(const std::vector<ExprSetBarRow>& v);
    bool setOutWells(const std::vector<GenoWellRow>& v);
    bool setOutGroups(const std::vector<GenoSetRow>& v);
    bool setOutExprWells(const std::vector<ExprWellRow>& v);
    bool setOutExprSets(const std::vector<ExprSetRow>& v);
    bool setPlateColors(const std::vector<PlateColor>& v);
    bool setPlateCorners(const std::vector<PlateCorner>& v);
    bool setAnalysisSetNames(const std::vector<std::string>& v);
    bool setXChoices(const std::vector<std::string>& v);
    bool setYChoices(const std::vector<std::string>& v);
    bool setCalibrators(const std::vector<std::string>& v);
    bool setStepNumbers(const std::vector<int>& v);
    bool setWellColors(const std::vector<uint32_t>& v);

    // ---- scalar setters
    bool setWellSelectable(int well, bool on);
    bool setAnalysisType(int type);
    bool setExprMethod(int method);
    bool setGroupBy(int index);
    bool setInternalControl(const std::string& name);
    bool setSelectedStep(int index);
    // The X index always reaches the combo box; `selectedX` stays -1.
    bool setSelectedX(int index);
    bool setSelectedY(int index);
    bool setDataKind(int kind);
    bool setSelectedCalibrator(const std::string& name);
    bool setSelectedAnalysisSet(const std::string& name);
    bool setShowSets(int which);
    bool setGraphOnly(bool on);

    // ---- the pushes that switch layouts
    bool showAnalysisType(int type);
    bool showExprMethod(int method);
    bool showWellsOrSets(int which);
    bool showGraphOnly(bool on);
    bool showDataKind(int kind);
    bool showInternalControl(const std::string& name);
    // The first item (from the top) that begins with `name`, case ignored;
    // false when none does.
    bool selectAnalysisSetName(const std::string& name);
    bool selectCalibratorName(const std::string& name);
    // true: empty plate, graphs and sets, the selection controls disabled;
    // false: the controls enabled. False without an owner.
    bool showNoResults(bool on);

    // Prepares the display for a loaded run of `wellCount` wells: the grids'
    // layouts, the combos' items, the per-well lists cleared, every list
    // emptied and pushed, the stored choices shown again.
    void Reset(int wellCount);

    // ---- the fills of the ten grids: the row count, the cells of every row
    // with their formats and styles, the widths; false without an owner.
    bool fillOutWellGrid(const std::vector<GenoWellRow>& v);
    bool fillOutSetGrid(const std::vector<GenoSetRow>& v);
    bool fillOutExprWellGrid(const std::vector<ExprWellRow>& v);
    bool fillOutExprSetGrid(const std::vector<ExprSetRow>& v);
    bool fillWellList(const std::vector<AnalysisWellListRow>& v);
    bool fillSetList(const std::vector<SetListRow>& v);
    bool fillGroups(const std::vector<GroupRow>& v);
    bool fillGroupWells(const std::vector<GroupWellRow>& v);
    bool fillExprSetBars(const std::vector<ExprSetBarRow>& v);
    bool fillExprWellBars(const std::vector<ExprWellBarRow>& v);

    // Every push to a control, by the control's id ("1549", "1030:well" ...),
    // for tests and diagnostics.
    std::function<void(const std::string& what)> onPush;

private:
    template <class T>
    bool assign(T& member, const T& value, const std::function<bool()>& push);
    void pushed(const std::string& what) const {
        if (onPush) onPush(what);
    }
    bool fillGrid(int id, size_t rows);
    bool refillCombo(QComboBox* combo, int id, const std::vector<std::string>& items);
    bool selectByPrefix(QComboBox* combo, const std::string& name);
};
