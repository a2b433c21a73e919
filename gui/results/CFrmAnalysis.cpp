/*
 * Runs the post-run analysis window, feeding an AnalysisDisplay model that the graphs pane and the
 * calculations pane show. Its data is the plate-read steps, dyes, well sets and quantitation
 * results read from the linked quantitation window (m_pQuant). AnalysisUpdate holds the selected
 * step, X and Y dyes and data kind; its setters mark it pending only on a real change, and Apply
 * pushes the selection to the display, looks up the matching group set and recomputes.
 * OnInitDialog must run before LoadRun, because it links both models to the window and fills the
 * nullable grid, graph and plate pointers the rest of the code checks. Handlers copy a display
 * vector, edit it, write it back through a setter and then call UpdateAnalysis. Well and set
 * selections can be exported to, and restored from, a PostRunWellSetInfo shared through the shell.
 */
#include "gui/results/CFrmAnalysis.h"

#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "analysis/CRun.h"
#include "analysis/Quantitation.h"
#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/WindowPictures.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/ColorPicker.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/DialogAnalysisOutput.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/setup/PlateRecords.h"
#include "gui/shell/Views.h"
#include "ui/qt/ControlId.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QTabBar>

#include <algorithm>

namespace {

// Packs red into the low byte and blue into the third, so rgb(255, 170, 0) gives 0x00AAFF.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The wait cursor for the life of the object.
class WaitCursor {
public:
    // Pairs the push with the pop so that every return path, early ones included, restores the
    // cursor it changed.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Twelve fixed colours are loaded into m_colors at initialisation and indexed 0 to 11.
const uint32_t CFrmAnalysis::kPalette[12] = {
    rgb(255, 0, 0),   rgb(0, 255, 0),    rgb(0, 0, 255),     rgb(255, 170, 0),   rgb(255, 0, 255), rgb(0, 200, 200),
    rgb(210, 210, 0), rgb(128, 64, 0),   rgb(100, 240, 240), rgb(120, 200, 0),   rgb(150, 0, 255), rgb(0, 150, 255),
};

// ---- AnalysisUpdate

void AnalysisUpdate::setStep(int v) {
    // pending goes true only when the value changes, so reselecting the current step forces no
    // recomputation in Apply; a true flag is never cleared here.
    if (step != v) pending = true;
    step = v;
}
void AnalysisUpdate::setDyeX(int v) {
    if (dyeX != v) pending = true;
    dyeX = v;
}
void AnalysisUpdate::setDyeY(int v) {
    if (dyeY != v) pending = true;
    dyeY = v;
}
void AnalysisUpdate::setDataKind(int v) {
    if (dataKind != v) pending = true;
    dataKind = v;
}

void AnalysisUpdate::PushFull() {
    // owner is null before OnInitDialog and after the window's destructor, and pushes are dropped
    // then.
    if (!owner) return;
    AnalysisDisplay& d = owner->m_display;
    d.setSelectedStep(step);
    d.setSelectedX(dyeX);
    d.setSelectedY(dyeY);
    // Only the value 1, which the endpoint radio sets, passes through; any other value falls back
    // to 0.
    d.setDataKind(dataKind == 1 ? 1 : 0);
}

// Leaves the display's step and data kind as they were.
void AnalysisUpdate::PushShort() {
    if (!owner) return;
    owner->m_display.setSelectedX(dyeX);
    owner->m_display.setSelectedY(dyeY);
}

void AnalysisUpdate::Apply() {
    // Does nothing unless a setter saw a change or pending was forced by hand.
    if (!owner || !pending) return;
    PushFull();
    // The group set is looked up from the new step and dyes before the recomputation runs.
    owner->FindGroupSet();
    owner->UpdateAnalysis();
    pending = false;
}

// ---- the window

CFrmAnalysis::CFrmAnalysis(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    // The tab control exists from construction, and OnInitDialog later gives it its pages and
    // geometry.
    m_tab = new ThemedTabCtrl(this);
    kvui::setControlId(m_tab, 1473);
    m_tab->setFocusPolicy(Qt::NoFocus);
}

CFrmAnalysis::~CFrmAnalysis() {
    // Detaching first turns AnalysisUpdate's later pushes into no-ops while the window is torn
    // down.
    m_display.owner = nullptr;
    m_update.owner = nullptr;
    if (m_pMain && allocCheckpoint(KV_ALLOC_PLACE) == 0) {
        delete m_pMain;
        m_pMain = nullptr;
    }
    if (m_pOutput && allocCheckpoint(KV_ALLOC_PLACE) == 0) {
        delete m_pOutput;
        m_pOutput = nullptr;
    }
    // A pane the checkpoint kept goes with the window (its Qt parent).
}

bool CFrmAnalysis::OnInitDialog() {
    // 1 and 2.
    ThemedDialog::OnInitDialog();
    m_display.owner = this;
    // SetRun may already have handed over a run; without one the count is 0 until LoadRun reads it
    // from the plate.
    m_wellCount = m_core.hasRun() ? m_core.getWellCount() : 0;
    m_update.owner = this;
    m_drawingEllipse = false;
    m_hoverItem = m_hoverDye = -2;

    // 3.
    m_colors.SetColorCount(12);
    for (int i = 0; i < 12; ++i) m_colors.SetColor(i, kPalette[i]);

    // 5 and 6. The panes; a pane the checkpoint refuses is not made and the
    // window shows what it has.
    if (allocCheckpoint(KV_ALLOC_PLACE) == 0) {
        m_pMain = new DialogAnalysisMain(this);
        m_pMain->InitDialog();
        m_pMain->move(1, 3);
        m_pMain->raise();
        m_pMain->SetOwner(this);
        // Takes the bar graph's geometry as it stands after InitDialog.
        if (QWidget* bars = m_pMain->m_bars.widget()) m_display.barGraphRect = bars->geometry();
    } else {
        LogDiagF("CFrmAnalysis: the main pane could not be made");
    }
    if (allocCheckpoint(KV_ALLOC_PLACE) == 0) {
        m_pOutput = new DialogAnalysisOutput(this);
        m_pOutput->InitDialog();
        m_pOutput->move(1, 3);
        m_pOutput->SetOwner(this);
        m_pOutput->hide();
    } else {
        LogDiagF("CFrmAnalysis: the output pane could not be made");
    }

    // 4. The tabs, under the panes: the template's tab control over the
    // window (606 x 404 units) but its last row of units.
    m_tab->setTabPosition(QTabWidget::South);
    m_tab->addTab(new QWidget, "Graphs");
    m_tab->addTab(new QWidget, "Calculations");
    m_tab->setGeometry(dlu(0, 0, 606, 403));
    const int W = m_tab->width();
    const QSize first = m_tab->tabBar()->tabRect(0).size();
    // Each of the two tabs is at least half the bar wide, and the padding roughly centres the
    // first label in its half. With W = 1010 and a first tab 80 wide, the padding is 1000/4 - 40 -
    // 10 = 200 and the minimum width is 500.
    m_tab->SetPadding(QSize((W - 10) / 4 - first.width() / 2 - 10, first.height() / 4));
    m_tab->SetMinTabWidth((W - 10) / 2);
    // Keeps the tab control beneath both panes, which sit at (1, 3) over it.
    m_tab->lower();
    resize(dlu(0, 0, 606, 404).size());
    // OnTabSelChange swaps the panes and needs both of them to exist.
    QObject::connect(m_tab, &QTabWidget::currentChanged, [this](int) { OnTabSelChange(); });

    if (m_pMain) {
        DialogAnalysisMain* m = m_pMain;
        // 7.
        m_pScatter = m->m_scatter.created() ? &m->m_scatter : nullptr;
        m_pBars = m->m_bars.created() ? &m->m_bars : nullptr;
        m_pGroupGrid = m->m_groupGrid;
        m_pGroupWellGrid = m->m_groupWells;
        m_pExprSetGrid = m->m_exprSets;
        m_pExprWellGrid = m->m_exprWells;
        m_pPlate = m->m_plate.created() ? &m->m_plate : nullptr;
        m_pColorPicker = m->m_colorPicker;
        // 8.
        m->m_graphTab->addTab(new QWidget, "Graph and Grids            ");
        m->m_graphTab->addTab(new QWidget, "Graph Only                 ");
        m->m_graphTab->SetMinTabWidth(m->m_graphTab->height() / 2 - 5);
        // 9.
        if (m_pScatter) {
            m_pScatter->SetdragRectZoomable(true);
            m_pScatter->SetPlotPointPad(0.1f);
            m_pScatter->SetshowGraphLine(true);
            m_pScatter->SetprimaryScaleKey("0");
        }
        // 10.
        if (m_pBars) {
            m_pBars->SetbarGraphLabelAngle(-40.0f);
            m_pBars->SetminBarGraphPixelDist(0);
            m_pBars->ShowHTicks(false);
            m_pBars->SetdragRectZoomable(false);
            m_pBars->SetYDataIsLog(true);
            m_pBars->SetYDataLogBase(2.0f);
        }
        // 11 and 12: the pane's scroll bar and slider have the kit's ranges.
    }
    if (m_pOutput) {
        // 13.
        m_pOutWellGrid = m_pOutput->m_wellGrid;
        // Output grids are cached so LoadRun can write unit headers without going through the
        // pane.
        m_pOutGroupGrid = m_pOutput->m_setGrid;
        m_pOutExprWellGrid = m_pOutput->m_exprWellGrid;
        m_pOutExprSetGrid = m_pOutput->m_exprSetGrid;
        m_pOutput->CreateColumns();
        // 14.
        m_pOutput->SelectShowAll();
    }
    // 15.
    if (m_display.owner && m_display.dataKind != 0) m_display.setDataKind(0);
    // The panes start in the Genotyping layout with the wells list and
    // "C(t)" checked, as the display model stores them.
    m_display.showAnalysisType(m_display.analysisType);
    m_display.showWellsOrSets(m_display.showSets);
    m_display.showDataKind(m_display.dataKind);
    // 16.
    if (m_pMain) m_pMain->show();
    if (m_pPlate) {
        // Clears the selection colour of all rows × columns wells, for example 96 on an 8 × 12
        // plate.
        const int wells = m_pPlate->Getrows() * m_pPlate->Getcolumns();
        for (int w = 0; w < wells; ++w) m_pPlate->SetSelectionColor(w, 0);
    }
    // 17.
    m_wellValues.assign(size_t(std::max(m_wellCount, 0)), 0);
    m_wellRow.assign(size_t(std::max(m_wellCount, 0)), -1);
    // 18.
    m_unassignedColor = rgb(140, 140, 140);
    if (m_pColorPicker) {
        // The picker takes GroupPalette's first twelve entries, not kPalette.
        const GroupPalette palette;
        m_pColorPicker->SetColorCount(12);
        for (int i = 0; i < 12; ++i) m_pColorPicker->SetColor(i, palette.getEntry(i));
        m_pColorPicker->hide();
    }
    // 19.
    m_update.pending = true;
    m_scatterStale = true;
    return true;
}

void CFrmAnalysis::mousePressEvent(QMouseEvent* event) {
    // Any click on the window itself closes the colour picker before the normal handling.
    HideColorPicker();
    ThemedDialog::mousePressEvent(event);
}

void CFrmAnalysis::HideColorPicker() {
    if (m_pColorPicker) m_pColorPicker->hide();
}

// ---- reading the quantitation window

AnalSet* CFrmAnalysis::AnalysisSet() const { return m_pQuant ? m_pQuant->m_analSet : nullptr; }

int CFrmAnalysis::StepCount() const { return m_pQuant ? int(m_pQuant->m_readSteps.size()) : 0; }

// Maps a step index to the quant window's plate-read step number, then to that step's
// quantitation. With m_readSteps = {2, 5}, i = 1 reads quantitation 5. Without an analysis set it
// returns null, and an out-of-range index is logged and also gives null.
Quantitation* CFrmAnalysis::StepQuantitation(int i) const {
    AnalSet* set = AnalysisSet();
    if (!set) return nullptr;
    if (i < 0 || i >= StepCount()) {
        LogDiagF("CFrmAnalysis: step %d outside the %d plate-read steps", i, StepCount());
        return nullptr;
    }
    return set->getQuantitation(m_pQuant->m_readSteps[size_t(i)]);
}

std::string CFrmAnalysis::WellName(int well) const {
    if (!m_pQuant) return std::string();
    int row = 0, column = 0;
    m_pQuant->GetWellRowCol(well, row, column);
    // Zero-based row 1 and column 6 give B7; without a quant window the name is empty.
    return std::string(1, char('A' + row)) + std::to_string(column + 1);
}

bool CFrmAnalysis::HasResults() const { return m_pQuant && m_pQuant->HasResults(); }

std::string CFrmAnalysis::InternalControlOf(const std::string& set) const {
    AnalSet* a = AnalysisSet();
    // Gives "None" when there is no analysis set or no well set by that name.
    if (!a) return "None";
    const WellSet* s = a->getPlateSet().findWellSet(set);
    return s ? s->getInternalControl() : std::string("None");
}

void CFrmAnalysis::ShowCalibratorOf(Quantitation* q) {
    AnalSet* a = AnalysisSet();
    if (!q || !a) return;
    const std::string name = q->getCalibratorSet();
    // A calibrator name that is empty or not on the plate shows as "None" for both the calibrator
    // and the internal control.
    const bool onPlate = !name.empty() && a->getPlateSet().findWellSet(name) != nullptr;
    m_display.setSelectedCalibrator(onPlate ? name : "None");
    m_display.setInternalControl(onPlate ? InternalControlOf(name) : "None");
}

void CFrmAnalysis::FindGroupSet() {
    // Reset first, so that a step outside the group list leaves no stale group set behind.
    m_pGroupSet = nullptr;
    if (m_update.step < 0 || m_update.step >= m_groups.getListCount()) return;
    m_pGroupSet = m_groups.findGroupSet(m_update.step, m_update.dyeX, m_update.dyeY);
}

// ---- loading

void CFrmAnalysis::LoadRun() {
    // Nothing is loaded unless both the quant window and the main pane exist.
    if (!m_pQuant || !m_pMain) return;
    // 1.
    m_core = m_pQuant->GetRunHandle();
    m_display.owner = this;
    AnalSet* set = AnalysisSet();
    const PlateSet* plate = set ? &set->getPlateSet() : nullptr;
    const int wells = plate ? plate->getWellCount() : 0;
    // Per-well vectors are reallocated only when the well count differs; a run with no analysis
    // set counts 0 wells.
    if (wells != m_wellCount) {
        m_wellCount = wells;
        m_wellValues.assign(size_t(wells), 0);
        m_wellRow.assign(size_t(wells), -1);
    }

    // 2. The plate's geometry.
    if (m_pPlate && plate) {
        const int rows = plate->getRows(), columns = plate->getColumns();
        if (rows != m_pPlate->Getrows() || columns != m_pPlate->Getcolumns()) {
            QRect r = m_pMain->m_placeholder->geometry();
            // An 8 × 12 plate keeps the placeholder rectangle as it is, and any other layout is
            // fitted into it.
            if (!(rows == 8 && columns == 12)) r = FitGridRect(r, rows, columns, true, true);
            if (QWidget* w = m_pPlate->widget()) w->setGeometry(r);
            m_pPlate->Setrows(rows);
            m_pPlate->Setcolumns(columns);
        }
    }

    // 3.
    std::string units = plate ? plate->getStandardUnits() : std::string();
    // The fallback text is written only into grids that have enough columns for the units cell.
    if (units.empty()) units = "Quantity";
    if (m_pOutExprWellGrid && m_pOutExprWellGrid->GetColumnCount() > 4) m_pOutExprWellGrid->SetItemText(0, 4, units);
    if (m_pOutExprSetGrid && m_pOutExprSetGrid->GetColumnCount() > 5) m_pOutExprSetGrid->SetItemText(0, 5, units);
    m_display.Reset(m_wellCount);

    // 4.
    std::vector<SetListRow> sets;
    for (const QuantSetListEntry& e : m_pQuant->m_view.setList()) {
        SetListRow r;
        r.colour = uint32_t(e.colour);
        r.name = e.name;
        r.type = e.type;
        r.description = e.description;
        sets.push_back(r);
    }
    m_display.setSets(sets);

    // 5.
    m_noCalibrator = true;

    // The selection is reset before anything looks a step up: a run with
    // fewer plate-read steps than the last one must not be read at the old
    // step index.
    const int dyes = m_pQuant->GetDyeCount();
    m_update.setStep(0);
    m_update.setDyeX(0);
    // Y defaults to the second dye when there are two or more, so X and Y differ; with one dye
    // both are 0.
    m_update.setDyeY(dyes > 1 ? 1 : 0);
    m_update.setDataKind(0);

    // 6.
    if (!m_pQuant->HasResults() || dyes == 0) {
        // With no results or no dyes only the analysis-set name is shown, and the selection set
        // above is never pushed to the display.
        m_display.showNoResults(true);
        if (set) m_display.setSelectedAnalysisSet(set->getName());
        return;
    }
    // 7.
    m_display.showNoResults(false);
    // Colour slots are resized and freed and the wells list is emptied before the new run's data
    // is read.
    m_colors.SetItemCount(m_wellCount);
    m_colors.ReleaseAll();
    ResetWellList();

    // 8 and 9.
    std::vector<int> steps;
    // Steps are shown one-based, so read steps {0, 3} show as 1 and 4.
    for (int s : m_pQuant->m_readSteps) steps.push_back(s + 1);
    m_display.setStepNumbers(steps);
    m_display.setXChoices(m_pQuant->GetDyeNames());
    m_display.setYChoices(m_pQuant->GetDyeNames());

    // 10. The calibrators of the selected step.
    Quantitation* q = StepQuantitation(m_update.step);
    if (!q) return;
    std::vector<std::string> calibrators;
    for (const QuantWellSet& s : m_pQuant->m_wellSets)
        if (s.type == 2) calibrators.push_back(s.name);
    if (calibrators.empty())
        calibrators.push_back("None");
    else
        m_noCalibrator = false;
    m_display.setCalibrators(calibrators);
    ShowCalibratorOf(q);
    q->analyze(std::string());

    // 12.
    m_update.PushFull();
    if (set) m_groups.rebuild(*set, m_groupListCount);
    LoadAnalysisOptions();
    FindGroupSet();

    // 13.
    DrawGroupEllipses();
    // Reapplies the stored wells or sets view to the fresh plate.
    if (m_display.showSets == 0)
        OnWellsRadio();
    else
        OnSetsRadio();
    // When the run has a status history, this also ends in OnAnalysisTypeChange and so reapplies
    // the analysis-type layout.
    RefreshAnalysisSetList();
}

// ---- the wells list

void CFrmAnalysis::AddWellRow(int well) {
    // Any well outside m_wellRow, and so outside the current plate, is logged and skipped.
    if (!m_pQuant || well < 0 || well >= int(m_wellRow.size())) {
        LogDiagF("CFrmAnalysis::AddWellRow: well %d outside the plate", well);
        return;
    }
    auto word = [this](int dye, int w) {
        return std::string(contentsWord(m_pQuant->GetWellContents(dye, w)));
    };
    auto description = [this](int dye, int w) {
        const std::string d = m_pQuant->GetWellDescription(dye, w);
        return d.empty() ? std::string("<none>") : d;
    };
    AnalysisWellListRow r;
    r.well = well;
    r.wellName = WellName(well);
    r.contents = word(m_update.dyeX, well) + ", " + word(m_update.dyeY, well);
    r.description = description(m_update.dyeX, well) + ", " + description(m_update.dyeY, well);
    std::vector<AnalysisWellListRow> rows = m_display.wells;
    rows.push_back(r);
    m_display.setWells(rows);
    // A well that is already listed gets a second row, and m_wellRow then holds the newer row's
    // index.
    m_wellRow[size_t(well)] = int(rows.size()) - 1;
}

void CFrmAnalysis::RemoveWellRow(int well) {
    if (well < 0 || well >= int(m_wellRow.size())) {
        LogDiagF("CFrmAnalysis::RemoveWellRow: well %d outside the plate", well);
        return;
    }
    const int row = m_wellRow[size_t(well)];
    // A well that is not listed (-1), or whose stored index is past the list's end, is ignored.
    if (row < 0 || row >= int(m_display.wells.size())) return;
    std::vector<AnalysisWellListRow> rows = m_display.wells;
    rows.erase(rows.begin() + row);
    m_display.setWells(rows);
    m_wellRow[size_t(well)] = -1;
    // Rows below the removed one move up, so each stored index greater than it drops by one;
    // removing row 2 turns index 5 into 4.
    for (int& r : m_wellRow)
        if (r > row) --r;
}

void CFrmAnalysis::ResetWellList() {
    // Clears all three records of the well selection together: the index map, the plate's selected
    // flags and the list rows.
    std::fill(m_wellRow.begin(), m_wellRow.end(), -1);
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    for (AnalysisDisplay::PlateColor& c : colours) c.selected = false;
    m_display.setPlateColors(colours);
    const bool hold = m_display.holdWellList;
    m_display.holdWellList = false;
    m_display.setWells({});
    // The caller's hold setting is put back after the list is emptied.
    m_display.holdWellList = hold;
    ApplyWellHighlight();
}

// ---- selection handlers

void CFrmAnalysis::OnStepChange() {
    if (!m_pMain || !m_pQuant) return;
    WaitCursor wait;
    const int index = m_pMain->m_step->currentIndex();
    // Combo indices map one to one onto plate-read steps; -1 from an empty combo, or an index past
    // StepCount, is logged and ignored.
    if (index < 0 || index >= StepCount()) {
        LogDiagF("CFrmAnalysis::OnStepChange: step %d outside the %d plate-read steps", index, StepCount());
        return;
    }
    // In the Expression type (1), the plate selection and wells list are saved first and restored
    // after the recomputation, and UpdateAnalysis then runs again on the restored state, so
    // changing the step keeps the chosen wells.
    const bool expression = m_display.analysisType == 1;
    const std::vector<AnalysisDisplay::PlateColor> savedPlate = m_display.plateColors;
    const std::vector<AnalysisWellListRow> savedWells = m_display.wells;
    // The quant window switches and recalculates before this step's quantitation is analysed.
    m_pQuant->SetStep(index);
    m_pQuant->Recalculate();
    if (Quantitation* q = StepQuantitation(index)) {
        q->analyze(std::string());
        AnalSet* a = AnalysisSet();
        const std::string name = q->getCalibratorSet();
        // Unlike ShowCalibratorOf, an empty calibrator or one that is not on the plate leaves the
        // shown calibrator unchanged.
        if (a && !name.empty() && a->getPlateSet().findWellSet(name)) {
            m_display.setSelectedCalibrator(name);
            m_display.setInternalControl(InternalControlOf(name));
        }
    }
    m_update.setStep(index);
    m_update.PushFull();
    FindGroupSet();
    UpdateAnalysis();
    // Cleared by hand, because this path already did Apply's work.
    m_update.pending = false;
    if (expression) {
        m_display.setPlateColors(savedPlate);
        m_display.setWells(savedWells);
        UpdateAnalysis();
    }
}

void CFrmAnalysis::OnXAxisChange() {
    if (!m_pMain) return;
    // The combo index is used as the dye index, and -1 from an empty combo is passed through
    // unchanged.
    m_update.setDyeX(m_pMain->m_xAxis->currentIndex());
    m_update.PushFull();
    FindGroupSet();
    UpdateAnalysis();
    m_update.pending = false;
}

void CFrmAnalysis::OnYAxisChange() {
    if (!m_pMain) return;
    m_update.setDyeY(m_pMain->m_yAxis->currentIndex());
    m_update.PushFull();
    FindGroupSet();
    UpdateAnalysis();
    m_update.pending = false;
}

void CFrmAnalysis::OnCtRadio() {
    // An unfinished ellipse drawing is cancelled before the data kind switches to 0.
    if (m_drawingEllipse && m_pScatter) m_pScatter->CancelEllipseCreation();
    m_drawingEllipse = false;
    m_update.setDataKind(0);
    m_update.PushFull();
    FindGroupSet();
    UpdateAnalysis();
    m_update.pending = false;
}

void CFrmAnalysis::OnEndpointRadio() {
    // Same as OnCtRadio, but with data kind 1.
    if (m_drawingEllipse && m_pScatter) m_pScatter->CancelEllipseCreation();
    m_drawingEllipse = false;
    m_update.setDataKind(1);
    m_update.PushFull();
    FindGroupSet();
    UpdateAnalysis();
    m_update.pending = false;
}

void CFrmAnalysis::OnCalibratorChange() {
    // Ignored while the run has no calibrator set, when the combo holds only "None".
    if (m_noCalibrator || !m_pMain) return;
    const int index = m_pMain->m_calibrator->currentIndex();
    if (index < 0 || index >= int(m_display.calibrators.size())) return;
    const std::string name = m_display.calibrators[size_t(index)];
    m_display.setSelectedCalibrator(name);
    SetCalibrator(name);
}

void CFrmAnalysis::SetCalibrator(const std::string& name) {
    // Stores the calibrator on the current step's quantitation only, then reanalyses it and
    // recomputes the view.
    Quantitation* q = StepQuantitation(m_update.step);
    if (!q) return;
    q->setCalibratorSet(name);
    m_display.setInternalControl(InternalControlOf(name));
    q->analyze(std::string());
    UpdateAnalysis();
}

void CFrmAnalysis::OnAnalysisTypeChange() {
    if (!m_pMain) return;
    const int type = m_pMain->m_analysisType->currentIndex();
    m_display.setAnalysisType(type);
    // Type 0, the Genotyping layout, frees all well colours, rebuilds the group wells and requests
    // an update.
    if (type == 0) {
        m_colors.ReleaseAll();
        RebuildGroupWells();
        m_update.Request();
        UpdateAnalysis();
    } else if (type == 1 && m_pQuant) {
        // Only wells with contents in some dye are chosen in Expression.
        std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
        // A well has contents if any dye gives a nonzero value, and the inner loop stops at the
        // first such dye; wells without contents are deselected and made unselectable.
        std::vector<bool> contents(colours.size(), false);
        for (size_t w = 0; w < colours.size(); ++w) {
            for (int d = 0; d < m_pQuant->GetDyeCount() && !contents[w]; ++d)
                contents[w] = m_pQuant->GetWellContents(d, int(w)) != 0;
            if (!contents[w]) colours[w].selected = false;
        }
        m_display.setPlateColors(colours);
        for (size_t w = 0; w < contents.size(); ++w) m_display.setWellSelectable(int(w), contents[w]);
        if (m_pPlate) m_pPlate->TriggerPaint();
        ApplyWellHighlight();
        m_colors.ReleaseAll();
        // Colours are reassigned from scratch: each still-selected well takes the next colour from
        // m_colors, and every other well gets 0.
        for (size_t w = 0; w < colours.size(); ++w) {
            colours[w].colour = 0;
            if (colours[w].selected) {
                m_colors.AssignColor(int(w));
                colours[w].colour = m_colors.GetItemRGB(int(w));
            }
        }
        m_display.setPlateColors(colours);
        if (m_pPlate) m_pPlate->SetNumWellSections(1);
        m_display.setWellColors(std::vector<uint32_t>(size_t(std::max(m_wellCount, 0)), 0xFFFFFF));
    }
    // Either branch reapplies the current wells or sets view, which calls UpdateAnalysis itself;
    // the update below runs once more after the repaint.
    if (m_display.showSets == 1)
        OnSetsRadio();
    else
        OnWellsRadio();
    if (m_pPlate) m_pPlate->TriggerPaint();
    UpdateAnalysis();
}

void CFrmAnalysis::OnSetsRadio() {
    const bool genotyping = m_display.analysisType == 0;
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    std::vector<AnalysisDisplay::PlateCorner> corners = m_display.plateCorners;
    // In Genotyping every colour is cleared first, so only set colours remain; in Expression,
    // selection colours stay on wells that no set covers.
    if (genotyping)
        for (AnalysisDisplay::PlateColor& c : colours) c.colour = 0;
    if (m_pQuant) {
        const std::vector<QuantWellSet>& sets = m_pQuant->m_wellSets;
        // Display set rows and the quant window's well sets are matched by index up to the shorter
        // list, so a well in several sets ends with the last set's colour.
        for (size_t s = 0; s < m_display.sets.size() && s < sets.size(); ++s) {
            const uint32_t colour = m_display.sets[s].colour;
            for (size_t w = 0; w < sets[s].mask.size() && w < colours.size() && w < corners.size(); ++w) {
                if (!sets[s].mask[w]) continue;
                corners[w] = {colour, true};
                colours[w].colour = colour;
            }
        }
    }
    m_display.setPlateColors(colours);
    m_display.setPlateCorners(corners);
    m_display.setShowSets(1);
    UpdateAnalysis();
}

void CFrmAnalysis::OnWellsRadio() {
    std::vector<AnalysisDisplay::PlateCorner> corners = m_display.plateCorners;
    // Hides all set corners, but clears well colours only in Genotyping, so Expression keeps its
    // selection colours.
    for (AnalysisDisplay::PlateCorner& c : corners) c.shown = false;
    m_display.setPlateCorners(corners);
    if (m_display.analysisType == 0) {
        std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
        for (AnalysisDisplay::PlateColor& c : colours) c.colour = 0;
        m_display.setPlateColors(colours);
    }
    m_display.setShowSets(0);
    UpdateAnalysis();
}

void CFrmAnalysis::OnTabSelChange() {
    if (!m_pMain || !m_pOutput) return;
    const int index = m_tab->currentIndex();
    if (index == 0) {
        m_pOutput->hide();
        m_pMain->show();
    } else if (index == 1) {
        // The tables are refreshed before the output pane is shown, so it never appears with old
        // values.
        UpdateCalculationTables();
        m_pMain->hide();
        m_pOutput->show();
    }
}

void CFrmAnalysis::OnGraphTabChange() {
    if (!m_pMain) return;
    // Index 1 is the "Graph Only" tab added in OnInitDialog.
    const bool only = m_pMain->m_graphTab->currentIndex() == 1;
    m_display.setGraphOnly(only);
    UpdateAnalysis();
}

void CFrmAnalysis::OnGroupByChange() {
    if (!m_pMain) return;
    m_display.setGroupBy(m_pMain->m_groupBy->currentIndex());
    UpdateAnalysis();
}

void CFrmAnalysis::OnExprMethodChange() {
    if (!m_pMain) return;
    m_display.setExprMethod(m_pMain->m_exprMethod->currentIndex());
    UpdateAnalysis();
}

void CFrmAnalysis::OnSetRowClick(int row, int column) {
    // Grid row 0 is the header, so grid row 1 is set 0.
    const int s = row - 1;
    if (s < 0 || s >= int(m_display.sets.size()) || !m_pQuant) return;
    if (column == 0) {
        // The colour cell selects the set's wells, or deselects them when
        // all are selected.
        if (s >= int(m_pQuant->m_wellSets.size())) return;
        const std::vector<bool>& mask = m_pQuant->m_wellSets[size_t(s)].mask;
        std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
        // A set of three wells with two selected leaves all false, so all three become selected; a
        // second click finds them all selected and clears them.
        bool all = true;
        for (size_t w = 0; w < mask.size() && w < colours.size(); ++w)
            if (mask[w] && !colours[w].selected) all = false;
        for (size_t w = 0; w < mask.size() && w < colours.size(); ++w)
            if (mask[w]) colours[w].selected = !all;
        m_display.setPlateColors(colours);
    } else {
        // Any other column toggles the set row's own selected flag.
        std::vector<SetListRow> sets = m_display.sets;
        sets[size_t(s)].selected = !sets[size_t(s)].selected;
        m_display.setSets(sets);
    }
    ApplyWellHighlight();
    UpdateAnalysis();
}

void CFrmAnalysis::OnGroupRowClick(int row, int column) {
    (void)column;
    HideColorPicker();
    const int g = row - 1;
    // Toggles the group, collects the selected groups again and repaints the grid row with white
    // text on dark blue when selected, or black on white otherwise.
    if (g >= 0 && g < int(m_display.groupRows.size())) {
        std::vector<GroupRow> rows = m_display.groupRows;
        rows[size_t(g)].selected = !rows[size_t(g)].selected;
        m_display.setGroupRows(rows);
        CollectSelectedGroups();
        if (m_pGroupGrid)
            for (int c = 0; c < m_pGroupGrid->GetColumnCount() && row < m_pGroupGrid->GetRowCount(); ++c) {
                m_pGroupGrid->SetItemBkColour(row, c, rows[size_t(g)].selected ? QColor(0, 0, 200) : QColor(Qt::white));
                m_pGroupGrid->SetItemFgColour(row, c, rows[size_t(g)].selected ? QColor(Qt::white) : QColor(Qt::black));
            }
        RebuildGroupWells();
    }
    HideColorPicker();
}

void CFrmAnalysis::OnGroupNameEdited(int row, int column, const std::string& text) {
    // Only edits in column 1 rename a group, and the group index skips the header row.
    if (column == 1) RenameGroup(row - 1, text);
}

void CFrmAnalysis::OnGroupWellHeaderClick(int row, int column) {
    // Only header clicks in columns 0 to 3 sort the list.
    if (row != 0 || column < 0 || column > 3 || !m_pGroupWellGrid) return;
    // Column 0 cycles 1, 2, 3, 4; columns 1 to 3 alternate their pair.
    const int key = m_groupWellSortKey = NextGroupWellKey(m_groupWellSortKey, column);
    std::vector<GroupWellRow> rows = m_display.groupWells;
    // stable_sort keeps the previous order among rows the new key ranks equal.
    std::stable_sort(rows.begin(), rows.end(),
                     [key](const GroupWellRow& a, const GroupWellRow& b) { return GroupWellLess(a, b, key); });
    m_display.setGroupWells(rows);
    // The clicked column's header gets the heavier weight and the others the normal one.
    for (int c = 0; c < m_pGroupWellGrid->GetColumnCount(); ++c)
        m_pGroupWellGrid->SetItemFont(0, c, 0, c == column ? 1000 : 400, false);
}

void CFrmAnalysis::OnEllipseCreated(const std::string& key) {
    if (m_pScatter) {
        // The enclosures are found and the ellipse reported before the group rows and wells are
        // rebuilt; StoreGroups then saves m_groups into the analysis set's preferences.
        m_pScatter->FindEnclosures();
        m_pScatter->SendEllipseInfo(key);
    }
    RebuildGroupRows();
    RebuildGroupWells();
    StoreGroups();
    m_drawingEllipse = false;
}

void CFrmAnalysis::OnPlateSelectionEnded() {
    ApplyWellHighlight();
    UpdateAnalysis();
}

void CFrmAnalysis::OnAnalysisSetChange() {
    if (!m_pMain) return;
    const int index = m_pMain->m_analysisSets->currentIndex();
    // The set is chosen by item text, not index; -1 skips the switch but the list is still
    // refreshed.
    if (index >= 0) SelectAnalysisSet(m_pMain->m_analysisSets->itemText(index).toStdString());
    RefreshAnalysisSetList();
}

void CFrmAnalysis::RefreshAnalysisSetList() {
    // Without a run or a status history nothing changes, not even the analysis-type layout.
    if (!m_core.hasRun() || !m_core.hasStatusHistory()) return;
    m_display.setAnalysisSetNames(m_core.getRun()->getConfig().plate().getAnalysisSetNames());
    if (AnalSet* a = AnalysisSet()) m_display.setSelectedAnalysisSet(a->getName());
    OnAnalysisTypeChange();
}

void CFrmAnalysis::SelectAnalysisSet(const std::string& name) {
    WaitCursor wait;
    // 1.
    if (m_wellFlags.size() < size_t(m_wellCount)) m_wellFlags.resize(size_t(m_wellCount), false);
    // The plate selection and the selected set names are captured before the slot callback runs,
    // so they can be reapplied after it.
    std::vector<bool> selectedBefore(size_t(m_wellCount), false);
    for (size_t w = 0; w < selectedBefore.size() && w < m_display.plateColors.size(); ++w)
        selectedBefore[w] = m_display.plateColors[w].selected;
    std::vector<std::string> setsBefore;
    for (const SetListRow& r : m_display.sets)
        if (r.selected) setsBefore.push_back(r.name);
    // 2.
    if (selectSlotAnalysisSet) selectSlotAnalysisSet(name);
    // 3. Selections outside the new set's wells survive a switch back.
    const WellSet* mask = nullptr;
    if (m_core.hasRun()) mask = m_core.getRun()->getConfig().plate().findAnalysisSet(name);
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    for (size_t w = 0; w < selectedBefore.size() && w < m_wellFlags.size(); ++w) {
        // A well stays selected if it was selected or flagged before, but keeps its flag only
        // while it lies outside the new set. For example, a selected well 5 outside the new set is
        // flagged, so a later switch reselects it even if the plate no longer shows it selected.
        const bool selected = selectedBefore[w] || m_wellFlags[w];
        const bool inside = mask && int(w) < mask->getWellCount() && mask->getMask(int32_t(w)) != 0;
        m_wellFlags[w] = selected && !inside;
        if (w < colours.size()) colours[w].selected = selected;
    }
    m_display.setPlateColors(colours);
    // 4.
    std::vector<SetListRow> sets = m_display.sets;
    // Sets are reselected by name, so a set of the same name in the new list keeps its selection.
    for (SetListRow& r : sets) r.selected = std::find(setsBefore.begin(), setsBefore.end(), r.name) != setsBefore.end();
    m_display.setSets(sets);
    // 5.
    PostRunWellSetInfo info;
    GetWellSetInfo(info);
    // Sends the current mode, flags, wells and sets out through the hook that Create wires to the
    // slot.
    if (shareWellSetInfo) shareWellSetInfo(info);
    if (m_display.showSets == 1) OnSetsRadio();
}

// ---- the shell's exchanges

void CFrmAnalysis::GetWellSetInfo(PostRunWellSetInfo& out) const {
    // Writes the same fields that SetWellSetInfo reads back.
    out.setsMode = m_display.showSets == 1;
    out.wellFlags = m_wellFlags;
    out.selectedWells.assign(m_display.plateColors.size(), false);
    for (size_t w = 0; w < m_display.plateColors.size(); ++w) out.selectedWells[w] = m_display.plateColors[w].selected;
    out.selectedSets.clear();
    for (const SetListRow& r : m_display.sets)
        if (r.selected) out.selectedSets.push_back(r.name);
}

void CFrmAnalysis::SetWellSetInfo(const PostRunWellSetInfo& info) {
    m_display.setShowSets(info.setsMode ? 1 : 0);
    // An empty flag list keeps the current flags.
    if (!info.wellFlags.empty()) m_wellFlags = info.wellFlags;
    std::vector<SetListRow> sets = m_display.sets;
    for (SetListRow& r : sets)
        r.selected = std::find(info.selectedSets.begin(), info.selectedSets.end(), r.name) != info.selectedSets.end();
    m_display.setSets(sets);
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    for (size_t w = 0; w < colours.size(); ++w) {
        // Unselectable wells keep their selection, and selectable wells missing from
        // info.selectedWells are deselected.
        if (w >= m_display.selectableWells.size() || !m_display.selectableWells[w]) continue;
        const bool on = w < info.selectedWells.size() && info.selectedWells[w];
        colours[w].selected = on;
    }
    m_display.setPlateColors(colours);
    ApplyWellHighlight();
    UpdateAnalysis();
}

void CFrmAnalysis::StoreGroups() {
    AnalSet* a = AnalysisSet();
    // Without an analysis set or its preferences, the groups are not saved.
    if (!a) return;
    if (AnalysisPrefs* prefs = a->getAnalysisPrefs()) prefs->setGroups(m_groups);
}

bool CFrmAnalysis::CopyPlate() {
    if (!m_pPlate) return false;
    // The capture size is the current rows and columns fitted into 375 × 250, and it is passed as
    // height and then width.
    const QRect r = FitGridRect(QRect(0, 0, 375, 250), m_pPlate->Getrows(), m_pPlate->Getcolumns(), true, false);
    return CopyWindowBitmap(m_pPlate->control(), kCapturePlate, r.height(), r.width(), nullptr);
}

bool CFrmAnalysis::OnManageWellGroups() {
    // Returns true on every path; without a quant window or a run, no dialog is shown.
    if (!m_pQuant) return true;
    CoreInterface run = m_pQuant->GetRunHandle();
    if (!run.hasRun()) return true;
    DialogWellGroupManager dialog(this);
    AnalSet* a = AnalysisSet();
    dialog.activeGroupName = a ? a->getName() : std::string();
    dialog.LoadForRun(run);
    dialog.DoModal();
    // Only a changed dialog makes the run reprocess and the window reselect the dialog's active
    // set before the list and layout are rebuilt.
    if (!dialog.changed) return true;
    WaitCursor wait;
    run.getRun()->process(true);
    SelectAnalysisSet(dialog.activeGroupName);
    RefreshAnalysisSetList();
    OnAnalysisTypeChange();
    return true;
}
