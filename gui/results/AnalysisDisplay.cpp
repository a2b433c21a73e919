/*
 * Keeps a copy of what each analysis control shows and pushes a new value to the controls only
 * when it differs from that copy. Most setters go through assign, which compares, runs a push
 * lambda and stores the value only if the push succeeded, so a failed push is retried by the next
 * call with the same value. Pushes reach the widgets through owner's m_pMain, m_pOutput and
 * m_pPlate, and note what they changed through pushed(). Reset lays the grids out, refills the
 * fixed combo boxes, sizes the per-well copies from the plate and empties every list. The per-well
 * setters refuse every well until Reset has sized those copies.
 */
#include "gui/results/AnalysisDisplay.h"

#include "communication/utilities/Logger.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "ui/qt/ControlId.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <cctype>

namespace {

// The colour showNoResults gives each well through setWellColors.
constexpr uint32_t kWhite = 0xFFFFFF;

// Case-insensitive prefix test, so "Calibrator A" begins with "cal"; a prefix longer than the text
// never matches.
bool beginsWith(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    // Each char goes through unsigned char first because std::tolower is undefined for negative
    // values other than EOF.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The grid layouts the display sets on every reset.
struct GridLayout {
    // Control id of the grid, resolved by gridOf; Reset uses the result without a null check, so
    // each id here must resolve to a grid.
    int id;
    // Reset indexes headings with the index of widths, so each layout needs at least as many
    // headings as widths.
    std::vector<int> widths;
    std::vector<const char*> headings;
};

// Only main-dialog grids are laid out here; the output dialog's grids are only emptied by Reset.
const GridLayout kLayouts[] = {
    {1550, {10, 80, 100, 180}, {"", "Set", "Type", "Description"}},
    {1549, {60, 130, 390}, {"Well", "Content", "Description"}},
    {1552, {10, 23, 40, 40}, {"Well", "Group", "X Content", "Y Content"}},
    {1551, {10, 80, 10}, {"", "Name", "Size"}},
    {1554, {10, 60, 60, 400, 150}, {"", "Well", "Dye", "Description", ""}},
    {1553, {10, 60, 13, 50, 50}, {"", "Name", "Dye", "", ""}},
};

}  // namespace

// Order matters: the old member is still in place while push runs, so the per-well pushes can diff
// against it. Example: member 3, value 5, push fails, so the result is false and the member stays
// 3; the next call with 5 pushes again.
template <class T>
bool AnalysisDisplay::assign(T& member, const T& value, const std::function<bool()>& push) {
    // With no owner nothing is compared or stored.
    if (!owner) return false;
    if (member == value) return true;
    if (!push()) return false;
    member = value;
    return true;
}

// ---- helpers

static GridCtrl* gridOf(CFrmAnalysis* owner, int id) {
    if (!owner) return nullptr;
    // The main dialog's ids are tried first; without a main dialog those ids fall through to the
    // output switch and yield nullptr.
    if (DialogAnalysisMain* m = owner->m_pMain) {
        switch (id) {
        case 1549: return m->m_wellList;
        case 1550: return m->m_setList;
        case 1551: return m->m_groupGrid;
        case 1552: return m->m_groupWells;
        case 1553: return m->m_exprSets;
        case 1554: return m->m_exprWells;
        default: break;
        }
    }
    if (DialogAnalysisOutput* o = owner->m_pOutput) {
        switch (id) {
        case 1482: return o->m_wellGrid;
        case 1480: return o->m_setGrid;
        case 1475: return o->m_exprWellGrid;
        case 1479: return o->m_exprSetGrid;
        default: break;
        }
    }
    // Unknown ids, or an id whose dialog is missing, give nullptr.
    return nullptr;
}

// An empty grid of `rows` data rows (the reset's).
bool AnalysisDisplay::fillGrid(int id, size_t rows) {
    GridCtrl* g = gridOf(owner, id);
    if (!g) return false;
    // One extra row for the heading in row 0; rows 0 leaves only the heading.
    g->SetRowCount(int(rows) + 1);
    pushed("fill " + std::to_string(id) + ":" + std::to_string(rows));
    return true;
}

// Items are added in the given order, so index i of the combo is items[i]; the id is only used in
// the note.
bool AnalysisDisplay::refillCombo(QComboBox* combo, int id, const std::vector<std::string>& items) {
    if (!combo) return false;
    combo->clear();
    for (const std::string& s : items) combo->addItem(QString::fromStdString(s));
    pushed("combo " + std::to_string(id));
    return true;
}

// The first item in combo order that matches wins; with no match the combo is left as it was and
// false is returned.
bool AnalysisDisplay::selectByPrefix(QComboBox* combo, const std::string& name) {
    if (!combo) return false;
    for (int i = 0; i < combo->count(); ++i)
        if (beginsWith(combo->itemText(i).toStdString(), name)) {
            combo->setCurrentIndex(i);
            pushed("select " + std::to_string(kvui::controlId(combo)) + ":" + std::to_string(i));
            return true;
        }
    return false;
}

// ---- list setters

bool AnalysisDisplay::setWells(const std::vector<AnalysisWellListRow>& v) {
    // While holdWellList is true the rows are stored without filling the grid, so the grid lags
    // behind wells.
    return assign(wells, v, [&] { return holdWellList || fillWellList(v); });
}
bool AnalysisDisplay::setSets(const std::vector<SetListRow>& v) {
    return assign(sets, v, [&] { return fillSetList(v); });
}
bool AnalysisDisplay::setGroupWells(const std::vector<GroupWellRow>& v) {
    return assign(groupWells, v, [&] { return fillGroupWells(v); });
}
bool AnalysisDisplay::setGroupRows(const std::vector<GroupRow>& v) {
    return assign(groupRows, v, [&] { return fillGroups(v); });
}
bool AnalysisDisplay::setExprWells(const std::vector<ExprWellBarRow>& v) {
    return assign(exprWells, v, [&] { return fillExprWellBars(v); });
}
bool AnalysisDisplay::setExprSets(const std::vector<ExprSetBarRow>& v) {
    return assign(exprSets, v, [&] { return fillExprSetBars(v); });
}
bool AnalysisDisplay::setOutWells(const std::vector<GenoWellRow>& v) {
    return assign(outWells, v, [&] { return fillOutWellGrid(v); });
}
bool AnalysisDisplay::setOutGroups(const std::vector<GenoSetRow>& v) {
    return assign(outGroups, v, [&] { return fillOutSetGrid(v); });
}
bool AnalysisDisplay::setOutExprWells(const std::vector<ExprWellRow>& v) {
    return assign(outExprWells, v, [&] { return fillOutExprWellGrid(v); });
}
bool AnalysisDisplay::setOutExprSets(const std::vector<ExprSetRow>& v) {
    return assign(outExprSets, v, [&] { return fillOutExprSetGrid(v); });
}

// Only wells whose entry differs from the stored copy, or lies past its end, reach the plate.
// Example: stored 3 entries, new 4 with well 1 changed, so wells 1 and 3 are pushed. Entries past
// the new length are left on the plate.
bool AnalysisDisplay::setPlateColors(const std::vector<PlateColor>& v) {
    return assign(plateColors, v, [&] {
        CWellmap* plate = owner->m_pPlate;
        if (!plate) return false;
        for (size_t w = 0; w < v.size(); ++w) {
            if (w < plateColors.size() && plateColors[w] == v[w]) continue;
            plate->SetSelectionColor(int32_t(w), v[w].colour);
            plate->Setselection(int32_t(w), v[w].selected);
            pushed("1030:selection:" + std::to_string(w));
        }
        return true;
    });
}

// Same per-well diff as setPlateColors, for the corner colour and whether corners are painted.
bool AnalysisDisplay::setPlateCorners(const std::vector<PlateCorner>& v) {
    return assign(plateCorners, v, [&] {
        CWellmap* plate = owner->m_pPlate;
        if (!plate) return false;
        for (size_t w = 0; w < v.size(); ++w) {
            if (w < plateCorners.size() && plateCorners[w] == v[w]) continue;
            plate->SetWellCornerColor(int32_t(w), v[w].colour);
            plate->SetpaintCorners(int32_t(w), v[w].shown);
            pushed("1030:corner:" + std::to_string(w));
        }
        return true;
    });
}

// Same per-well diff, for the fill colour of each well.
bool AnalysisDisplay::setWellColors(const std::vector<uint32_t>& v) {
    return assign(wellColors, v, [&] {
        CWellmap* plate = owner->m_pPlate;
        if (!plate) return false;
        for (size_t w = 0; w < v.size(); ++w) {
            if (w < wellColors.size() && wellColors[w] == v[w]) continue;
            plate->SetWellColor(int32_t(w), v[w]);
            pushed("1030:colour:" + std::to_string(w));
        }
        return true;
    });
}

// Not done through assign because the selection must be reapplied after the names are stored and
// the combo refilled.
bool AnalysisDisplay::setAnalysisSetNames(const std::vector<std::string>& v) {
    if (!owner || !owner->m_pMain) return false;
    if (analysisSetNames == v) return true;
    if (!refillCombo(owner->m_pMain->m_analysisSets, 1555, v)) return false;
    analysisSetNames = v;
    // When the stored selection no longer matches any new name it falls back to
    // setSelectedAnalysisSet with an empty name.
    if (!selectAnalysisSetName(selectedAnalysisSet)) setSelectedAnalysisSet(std::string());
    return true;
}

bool AnalysisDisplay::setXChoices(const std::vector<std::string>& v) {
    return assign(xChoices, v, [&] { return owner->m_pMain && refillCombo(owner->m_pMain->m_xAxis, 1461, v); });
}

bool AnalysisDisplay::setYChoices(const std::vector<std::string>& v) {
    // Example: selectedY is 2, the choices are refilled, then setSelectedY(2) would match the
    // stored 2 and push nothing without the reset below.
    if (!assign(yChoices, v, [&] { return owner->m_pMain && refillCombo(owner->m_pMain->m_yAxis, 1458, v); }))
        return false;
    // The next Y selection reaches the refilled combo box.
    selectedY = -1;
    return true;
}

// Like setAnalysisSetNames, but an unmatched stored calibrator is cleared directly: the combo
// shows no item (index -1) and the name is emptied without going through its setter.
bool AnalysisDisplay::setCalibrators(const std::vector<std::string>& v) {
    if (!owner || !owner->m_pMain) return false;
    if (calibrators == v) return true;
    if (!refillCombo(owner->m_pMain->m_calibrator, 1597, v)) return false;
    calibrators = v;
    if (!selectCalibratorName(selectedCalibrator)) {
        owner->m_pMain->m_calibrator->setCurrentIndex(-1);
        selectedCalibrator.clear();
    }
    return true;
}

// The combo shows each step number as decimal text, in the given order.
bool AnalysisDisplay::setStepNumbers(const std::vector<int>& v) {
    return assign(stepNumbers, v, [&] {
        if (!owner->m_pMain) return false;
        std::vector<std::string> items;
        for (int n : v) items.push_back(std::to_string(n));
        return refillCombo(owner->m_pMain->m_step, 1462, items);
    });
}

// ---- scalar setters

bool AnalysisDisplay::setWellSelectable(int well, bool on) {
    if (!owner) return false;
    // The valid range comes from Reset's sizing; before Reset the copy is empty and every well is
    // logged and refused.
    if (well < 0 || size_t(well) >= selectableWells.size()) {
        LogDiagF("AnalysisDisplay::setWellSelectable: well %d outside the plate", well);
        return false;
    }
    if (selectableWells[size_t(well)] == on) return true;
    if (!owner->m_pPlate) return false;
    owner->m_pPlate->Setselectable(well, on);
    pushed("1030:selectable:" + std::to_string(well));
    // Stored only after the plate took the value, so a missing plate leaves the copy unchanged.
    selectableWells[size_t(well)] = on;
    return true;
}

// The show functions reject values other than 0 and 1, so such values are never stored.
bool AnalysisDisplay::setAnalysisType(int type) { return assign(analysisType, type, [&] { return showAnalysisType(type); }); }
bool AnalysisDisplay::setExprMethod(int method) { return assign(exprMethod, method, [&] { return showExprMethod(method); }); }

bool AnalysisDisplay::setGroupBy(int index) {
    return assign(groupBy, index, [&] {
        if (!owner->m_pMain) return false;
        owner->m_pMain->m_groupBy->setCurrentIndex(index);
        pushed("select 1563:" + std::to_string(index));
        return true;
    });
}

bool AnalysisDisplay::setInternalControl(const std::string& name) {
    return assign(internalControl, name, [&] { return showInternalControl(name); });
}

bool AnalysisDisplay::setSelectedStep(int index) {
    return assign(selectedStep, index, [&] {
        if (!owner->m_pMain) return false;
        owner->m_pMain->m_step->setCurrentIndex(index);
        pushed("select 1462:" + std::to_string(index));
        return true;
    });
}

// Not done through assign: the index is always pushed, even when unchanged, and selectedX is left
// at -1, so Reset reapplies no X selection afterwards.
bool AnalysisDisplay::setSelectedX(int index) {
    if (!owner || !owner->m_pMain) return false;
    owner->m_pMain->m_xAxis->setCurrentIndex(index);
    pushed("select 1461:" + std::to_string(index));
    selectedX = -1;
    return true;
}

bool AnalysisDisplay::setSelectedY(int index) {
    return assign(selectedY, index, [&] {
        if (!owner->m_pMain) return false;
        owner->m_pMain->m_yAxis->setCurrentIndex(index);
        pushed("select 1458:" + std::to_string(index));
        return true;
    });
}

bool AnalysisDisplay::setDataKind(int kind) { return assign(dataKind, kind, [&] { return showDataKind(kind); }); }

bool AnalysisDisplay::setSelectedCalibrator(const std::string& name) {
    return assign(selectedCalibrator, name, [&] { return selectCalibratorName(name); });
}

bool AnalysisDisplay::setSelectedAnalysisSet(const std::string& name) {
    return assign(selectedAnalysisSet, name, [&] { return selectAnalysisSetName(name); });
}

bool AnalysisDisplay::setShowSets(int which) { return assign(showSets, which, [&] { return showWellsOrSets(which); }); }
bool AnalysisDisplay::setGraphOnly(bool on) { return assign(graphOnly, on, [&] { return showGraphOnly(on); }); }

// ---- layout pushes

bool AnalysisDisplay::showAnalysisType(int type) {
    // Updates are held off during the visibility changes and turned back on even when the type is
    // rejected.
    if (!owner || !owner->m_pMain) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    DialogAnalysisOutput* o = owner->m_pOutput;
    m->setUpdatesEnabled(false);
    // Type 0 is the genotyping layout and type 1 the expression layout, matching the order Reset
    // fills the type combo with.
    const bool valid = type == 0 || type == 1;
    if (valid) {
        const bool geno = type == 0;
        std::vector<QWidget*> genotyping = {m->m_groupGrid, m->m_groupWells, m->m_groupsBox, m->m_groupWellsBox,
                                            m->m_addGroup, m->m_deleteGroups, m->m_xLabel, m->m_yLabel, m->m_xAxis,
                                            m->m_yAxis, m->m_ctRadio, m->m_endpointRadio};
        // Graph widgets and the output dialog are optional; only those present are shown or
        // hidden.
        if (QWidget* w = m->m_scatter.widget()) genotyping.push_back(w);
        if (o) genotyping.insert(genotyping.end(), {o->m_wellGrid, o->m_setGrid});
        std::vector<QWidget*> expression = {m->m_graphTab, m->m_internalLabel, m->m_internalControl,
                                            m->m_groupByLabel, m->m_groupBy, m->m_analysisLabel, m->m_exprMethod,
                                            m->m_barScroll, m->m_calibrator, m->m_calibratorLabel};
        if (QWidget* w = m->m_bars.widget()) expression.push_back(w);
        if (o) expression.insert(expression.end(), {o->m_exprWellGrid, o->m_exprSetGrid});
        for (QWidget* w : genotyping) w->setVisible(geno);
        for (QWidget* w : expression) w->setVisible(!geno);
        // The expression grids also follow graphOnly, the same rule showGraphOnly applies, so
        // switching type keeps graph-only mode.
        for (QWidget* w : {static_cast<QWidget*>(m->m_exprSets), static_cast<QWidget*>(m->m_exprWells),
                           static_cast<QWidget*>(m->m_setsBox), static_cast<QWidget*>(m->m_exprWellsBox)})
            w->setVisible(!geno && !graphOnly);
        // The zoom controls stay hidden in both layouts.
        for (QWidget* w : {static_cast<QWidget*>(m->m_barZoom), static_cast<QWidget*>(m->m_zoomLabel),
                           static_cast<QWidget*>(m->m_then)})
            w->hide();
        m->m_analysisType->setCurrentIndex(type);
        pushed(std::string("layout ") + (geno ? "Genotyping" : "Expression"));
    }
    m->setUpdatesEnabled(true);
    m->update();
    return valid;
}

bool AnalysisDisplay::showExprMethod(int method) {
    if (!owner || !owner->m_pMain || (method != 0 && method != 1)) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    m->m_exprMethod->setCurrentIndex(method);
    // Method 1 enables the internal-control label and field; method 0 disables them.
    m->m_internalLabel->setEnabled(method == 1);
    m->m_internalControl->setEnabled(method == 1);
    auto heading = [](GridCtrl* g, int column, const char* text) {
        // A heading is written only where the grid has that column and a heading row, so grids not
        // yet laid out are skipped.
        if (g && column < g->GetColumnCount() && g->GetRowCount() > 0) g->SetItemText(0, column, text);
    };
    heading(m->m_exprWells, 4, "Rel. Dif");
    heading(m->m_exprSets, 3, "Rel. Dif");
    heading(m->m_exprSets, 4, "Rel. Dif SD");
    if (m->m_bars.created()) m->m_bars.SetyAxisLabel("Relative Difference");
    if (DialogAnalysisOutput* o = owner->m_pOutput) {
        const char* four[] = {"Rel. Dif", "Avg Rel. Dif", "Max Rel. Dif", "Min Rel. Dif", "Rel. Dif SD"};
        // The output set grid takes the five headings in columns 7 to 11.
        for (int c = 0; c < 5; ++c) heading(o->m_exprSetGrid, 7 + c, four[c]);
        heading(o->m_exprWellGrid, 6, "Rel. Dif");
    }
    m->m_exprWells->update();
    m->m_exprSets->update();
    pushed("method " + std::to_string(method));
    return true;
}

bool AnalysisDisplay::showWellsOrSets(int which) {
    if (!owner || !owner->m_pMain || (which != 0 && which != 1)) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    // 0 shows the well list, 1 the set list.
    m->m_wellList->setVisible(which == 0);
    m->m_setList->setVisible(which == 1);
    // The pair is exclusive: checking one unchecks the other.
    (which == 1 ? m->m_setsRadio : m->m_wellsRadio)->setChecked(true);
    pushed("list " + std::to_string(which));
    return true;
}

bool AnalysisDisplay::showGraphOnly(bool on) {
    if (!owner || !owner->m_pMain) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    for (QWidget* w : {static_cast<QWidget*>(m->m_exprSets), static_cast<QWidget*>(m->m_exprWells),
                       static_cast<QWidget*>(m->m_setsBox), static_cast<QWidget*>(m->m_exprWellsBox)})
        w->setVisible(!on);
    // In graph-only mode the graph and scroll bar stretch to the right edge of the sets box, read
    // after the box was hidden; otherwise they go back to barGraphRect's right edge.
    const int right = on ? m->m_setsBox->geometry().right() : barGraphRect.right();
    if (QWidget* bars = m->m_bars.widget()) {
        if (on)
            bars->setGeometry(QRect(barGraphRect.topLeft(), QPoint(right, barGraphRect.bottom())));
        else
            bars->setGeometry(barGraphRect);
    }
    const QRect s = m->m_barScroll->geometry();
    // The scroll bar keeps its top, left and bottom and only takes the new right edge.
    m->m_barScroll->setGeometry(QRect(s.topLeft(), QPoint(right, s.bottom())));
    m->m_barScroll->update();
    pushed(on ? "graph only" : "graph and grids");
    return true;
}

bool AnalysisDisplay::showDataKind(int kind) {
    if (!owner || !owner->m_pMain || (kind != 0 && kind != 1)) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    (kind == 1 ? m->m_endpointRadio : m->m_ctRadio)->setChecked(true);
    pushed("kind " + std::to_string(kind));
    return true;
}

bool AnalysisDisplay::showInternalControl(const std::string& name) {
    if (!owner || !owner->m_pMain) return false;
    // An empty name is shown as "<None>".
    owner->m_pMain->m_internalControl->setText(QString::fromStdString(name.empty() ? "<None>" : name));
    pushed("1596");
    return true;
}

bool AnalysisDisplay::selectAnalysisSetName(const std::string& name) {
    return owner && owner->m_pMain && selectByPrefix(owner->m_pMain->m_analysisSets, name);
}

bool AnalysisDisplay::selectCalibratorName(const std::string& name) {
    return owner && owner->m_pMain && selectByPrefix(owner->m_pMain->m_calibrator, name);
}

// Turning it on clears the data through the setters, so the stored copies follow the cleared
// controls. Turning it off only re-enables the controls and restores no data.
bool AnalysisDisplay::showNoResults(bool on) {
    if (!owner || !owner->m_pMain) return false;
    DialogAnalysisMain* m = owner->m_pMain;
    if (on) {
        setSets({});
        if (owner->m_pPlate) owner->m_pPlate->SetNumWellSections(1);
        // Each well goes through setWellSelectable, which skips wells already unselectable.
        for (int w = 0; w < int(selectableWells.size()); ++w) setWellSelectable(w, false);
        setWellColors(std::vector<uint32_t>(selectableWells.size(), kWhite));
        if (m->m_scatter.created()) {
            m->m_scatter.RemoveAllPlotPoints();
            m->m_scatter.RemoveAllGraphEllipses();
        }
        if (m->m_bars.created()) m->m_bars.RemoveAllBarGraphs();
        // Both graphs are redrawn only when created, after their contents were removed.
        for (CCurvexgraphctrl1* g : {&m->m_scatter, &m->m_bars})
            if (g->created()) g->RedrawAll();
    }
    for (QWidget* w : {static_cast<QWidget*>(m->m_step), static_cast<QWidget*>(m->m_analysisType),
                       static_cast<QWidget*>(m->m_xAxis), static_cast<QWidget*>(m->m_yAxis),
                       static_cast<QWidget*>(m->m_groupBy), static_cast<QWidget*>(m->m_exprMethod),
                       static_cast<QWidget*>(m->m_addGroup), static_cast<QWidget*>(m->m_deleteGroups)})
        w->setEnabled(!on);
    pushed(on ? "no results" : "results");
    return true;
}

// ---- reset

void AnalysisDisplay::Reset(int wellCount) {
    if (!owner || !owner->m_pMain) return;
    DialogAnalysisMain* m = owner->m_pMain;
    for (const GridLayout& l : kLayouts) {
        GridCtrl* g = gridOf(owner, l.id);
        // Row 0 is the fixed heading row and no column is fixed.
        g->SetColumnCount(int(l.widths.size()));
        g->SetRowCount(1);
        g->SetFixedRowCount(1);
        g->SetFixedColumnCount(0);
        // A minimum section size of 0 lets narrow widths such as 10 apply as given.
        g->horizontalHeader()->setMinimumSectionSize(0);
        // Only the groups grid is edited in place (its Name column).
        g->SetEditable(l.id == 1551);
        for (size_t c = 0; c < l.widths.size(); ++c) {
            g->SetColumnWidth(int(c), l.widths[c]);
            g->SetItemText(0, int(c), l.headings[c]);
        }
    }
    // The item order matches the indices used elsewhere: method 0/1, group-by index and type 0
    // Genotyping / 1 Expression.
    refillCombo(m->m_exprMethod, 1565, {"Delta C(t)", "Delta Delta C(t)"});
    refillCombo(m->m_groupBy, 1563, {"Wells/Sets", "Dye"});
    refillCombo(m->m_analysisType, 1560, {"Genotyping", "Expression"});

    // The per-well lists mirror what the plate shows now, so that the
    // first change of a well reaches the control.
    const size_t n = size_t(std::max(wellCount, 0));
    CWellmap* plate = owner->m_pPlate;
    // Selectable flags and selection state are read back from the plate when there is one; colours
    // and corners start from default values and are not read.
    selectableWells.assign(n, false);
    plateColors.assign(n, PlateColor{});
    for (size_t w = 0; w < n && plate; ++w) {
        selectableWells[w] = plate->Getselectable(int32_t(w));
        plateColors[w].selected = plate->Getselection(int32_t(w));
    }
    wellColors.assign(n, 0);
    plateCorners.assign(n, PlateCorner{});

    // Every list emptied and pushed.
    for (int id : {1549, 1550, 1551, 1552, 1553, 1554, 1482, 1480, 1475, 1479}) fillGrid(id, 0);
    wells.clear();
    sets.clear();
    groupRows.clear();
    groupWells.clear();
    exprSets.clear();
    exprWells.clear();
    outWells.clear();
    outGroups.clear();
    outExprWells.clear();
    outExprSets.clear();
    refillCombo(m->m_step, 1462, {});
    refillCombo(m->m_xAxis, 1461, {});
    refillCombo(m->m_yAxis, 1458, {});
    refillCombo(m->m_calibrator, 1597, {});
    refillCombo(m->m_analysisSets, 1555, {});
    stepNumbers.clear();
    xChoices.clear();
    yChoices.clear();
    calibrators.clear();
    analysisSetNames.clear();

    // The stored choices shown again.
    showExprMethod(exprMethod);
    m->m_groupBy->setCurrentIndex(groupBy);
    // The refilled type combo shows the type in force, so that a reload
    // (which applies the combo's type again) keeps it.
    m->m_analysisType->setCurrentIndex(analysisType);
    // showInternalControl is skipped while internalControl holds the one-character value compared
    // here.
    if (internalControl != std::string(1, char(255))) showInternalControl(internalControl);
    showDataKind(dataKind);
    // Only non-negative stored indices are reapplied to the refilled combos.
    if (selectedStep >= 0) m->m_step->setCurrentIndex(selectedStep);
    if (selectedX >= 0) m->m_xAxis->setCurrentIndex(selectedX);
    if (selectedY >= 0) m->m_yAxis->setCurrentIndex(selectedY);
    // Set only when the main dialog existed; the early return leaves it unchanged.
    initialised = true;
}
