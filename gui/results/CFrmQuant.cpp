// The quantitation window as a window: its panes, tabs and the pushes of
// its view cache. The computation is in CFrmQuantCalc.cpp.
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "core/PlateSet.h"
#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/DialogQuantOutput.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>

#include <cmath>

namespace {

// Colours are stored as 0xBBGGRR with red in the low byte; for example, 0x0000FF gives QColor(255,
// 0, 0).
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Row 0 is the heading, so `count` entries fill rows 1 to count and the grid gets count + 1 rows.
// An empty list leaves only the heading row.
void fillRows(GridCtrl* grid, size_t count, const std::function<void(int row, size_t i)>& fill) {
    grid->SetRowCount(int(count) + 1);
    for (size_t i = 0; i < count; ++i) fill(int(i) + 1, i);
}

// Columns 1 to 3 of a list row: white on blue when selected, black on white
// otherwise; bold while highlighted.
void styleRow(GridCtrl* grid, int row, bool selected, bool highlighted) {
    // Column 0 holds the colour swatch and keeps its own background, so only columns 1 to 3 are
    // styled.
    for (int c = 1; c < 4; ++c) {
        grid->SetItemBkColour(row, c, selected ? QColor(0, 0, 200) : QColor(Qt::white));
        grid->SetItemFgColour(row, c, selected ? QColor(Qt::white) : QColor(Qt::black));
        grid->SetItemFont(row, c, -11, highlighted ? 1000 : 400, false);
    }
}

void finishList(GridCtrl* grid) {
    grid->ExpandColumnsToFit();
    grid->viewport()->update();
}

}  // namespace

// Only the tab control is made here; the panes and everything they hold are made in OnInitDialog.
CFrmQuant::CFrmQuant(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    m_tab = new ThemedTabCtrl(this);
    kvui::setControlId(m_tab, 1042);
}

// The view cache is detached from the window before either pane is deleted. Both pane pointers are
// then nulled.
CFrmQuant::~CFrmQuant() {
    m_view.SetOwner(nullptr);
    if (m_graphsPane) allocCheckpoint(KV_ALLOC_PLACE);
    delete m_graphsPane;
    if (m_outputPane) allocCheckpoint(KV_ALLOC_PLACE);
    delete m_outputPane;
    m_graphsPane = nullptr;
    m_outputPane = nullptr;
}

void CFrmQuant::SetRun(CoreInterface run) { m_core = run; }

// Without an analysis set the column count passed on is 0.
std::string CFrmQuant::WellName(int w) const {
    return WellNameFromIndex(w, m_analSet ? m_analSet->getPlateSet().getColumns() : 0);
}

bool CFrmQuant::HasResults() const { return m_dyeCount > 0 && !m_readSteps.empty(); }

// The order of the steps matters. The panes must exist before their elements are fetched in step
// 2, and those elements must exist before the sliders, graphs and tables are set up. Returning
// false leaves the window without panes, and OnTabSelChange then does nothing.
bool CFrmQuant::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    // 1. The panes, placed at (1, 3) over the tab control. A window whose
    // panes cannot be made fails to initialise and shows nothing.
    if (allocCheckpoint(KV_ALLOC_PLACE) != 0) {
        LogDiagF("CFrmQuant: the graphs pane could not be made");
        return false;
    }
    m_graphsPane = new DialogQuantGraphs(this);
    // When the second pane cannot be made, the first one is deleted again, so either both panes
    // exist or neither does.
    if (allocCheckpoint(KV_ALLOC_PLACE) != 0) {
        LogDiagF("CFrmQuant: the output pane could not be made");
        delete m_graphsPane;
        m_graphsPane = nullptr;
        return false;
    }
    m_outputPane = new DialogQuantOutput(this);
    m_graphsPane->SetOwner(this);
    m_outputPane->SetOwner(this);
    m_graphsPane->InitDialog();
    m_outputPane->InitDialog();
    m_graphsPane->move(1, 3);
    m_outputPane->move(1, 3);
    m_graphsPane->raise();
    m_outputPane->raise();
    // The output pane starts hidden and the graphs pane is shown at the end, which matches tab 0
    // being current.
    m_outputPane->hide();
    if (m_graphsPane->m_opts1) m_graphsPane->m_opts1->SetOwner(this);
    // The algorithms control, without a window.
    m_algs.Create();

    // 2. The panes' elements the window fills.
    m_plate = m_graphsPane->m_plateCtl.created() ? &m_graphsPane->m_plateCtl : nullptr;
    m_ampGraph = m_graphsPane->m_ampGraphCtl.created() ? &m_graphsPane->m_ampGraphCtl : nullptr;
    m_stdGraph = m_graphsPane->m_stdGraphCtl.created() ? &m_graphsPane->m_stdGraphCtl : nullptr;
    m_dyeCombo = m_graphsPane->m_dyeCombo;
    m_wellGrid = m_outputPane->m_wellGrid;
    m_setGrid = m_outputPane->m_setGrid;
    // The result tables are laid out here because they need m_wellGrid and m_setGrid, fetched just
    // above.
    LayoutResultTables();

    // 3. Sliders; the step and cycle indicators at 0.
    DialogQuantOpts1* opts = m_graphsPane->m_opts1;
    // Both smoothing sliders run from 0 to 99; the trim slider runs from 0 to 9999 and starts at
    // its maximum.
    for (QSlider* s : {m_graphsPane->m_smoothSlider, opts->m_smoothWidth}) {
        s->setRange(0, 99);
        s->setPageStep(10);
        s->setTickInterval(10);
    }
    opts->m_trimSlider->setRange(0, 9999);
    opts->m_trimSlider->setPageStep(1000);
    opts->m_trimSlider->setTickInterval(1000);
    opts->m_trimSlider->setValue(9999);
    // The pane's setting flags are raised only while the step and cycle edits are set to 0, then
    // lowered again.
    m_graphsPane->m_settingStep = m_graphsPane->m_settingCycle = true;
    m_graphsPane->m_stepEdit->SetValue(0);
    m_graphsPane->m_cycleEdit->SetValue(0);
    m_graphsPane->m_settingStep = m_graphsPane->m_settingCycle = false;

    // 4. The smoothing range.
    m_smoothRange[0] = 0.0f;
    m_smoothRange[1] = 20.0f;

    // 5. The graphs.
    if (m_ampGraph) {
        m_ampGraph->SetshowThreshold(true);
        m_ampGraph->SetshowCycle(true);
        m_ampGraph->SetxAxisLabel("Cycle");
        m_ampGraph->SetyAxisLabel("Fluorescence");
        m_ampGraph->SetaxisLabelSize(0.15f);
        m_ampGraph->SetShowSaturationMarkers(true);
        m_ampGraph->SetshowXAxis2(false);
        m_ampGraph->SetmultiAxis(false);
    }
    if (m_stdGraph) {
        m_stdGraph->SetPlotPointPad(0.1f);
        m_stdGraph->SetshowGraphLine(true);
        m_stdGraph->SetxAxisLabel("C(T) Cycle");
        m_stdGraph->SetyAxisLabel("Log Quantity");
        m_stdGraph->SetaxisLabelSize(0.15f);
    }

    // 6. Point colours of the standard curve.
    m_stdPointColor = 0x000000;
    m_excludedPointColor = 0x0000FF;
    m_samplePointColor = 0xAAAAAA;

    // 7. Check boxes and the baseline combo.
    m_graphsPane->m_allDyes->setChecked(false);
    m_graphsPane->m_autoScale->setChecked(true);
    m_outputPane->m_showSelected->setChecked(true);
    opts->m_baselineCombo->clear();
    // The item order differs from the method numbers. OnBaselineCombo maps items 0 to 3 to methods
    // {1, 2, 0, 3}, so "Global minimum" is method 0, "Range minimum" is 1, "Range average" is 2
    // and "Trend" is 3.
    for (const char* item : {"Range minimum", "Range average", "Global minimum", "Trend"})
        opts->m_baselineCombo->addItem(item);

    // 8. The tabs, under the panes: the template's tab control, over the
    // window (606 x 404 units) but its last row of units.
    m_tab->setTabPosition(QTabWidget::South);
    // The tabs hold empty widgets; the panes are separate children placed over the tab area.
    m_tab->addTab(new QWidget, "Graphs");
    m_tab->addTab(new QWidget, "Calculations");
    m_tab->setGeometry(dlu(0, 0, 606, 403));
    const QSize first = m_tab->tabBar()->tabRect(0).size();
    const int W = m_tab->width();
    // Each of the two tabs is made at least (W - 10) / 2 wide. Example: with W = 1010 and a first
    // tab 80 wide, the minimum tab width is 500 and the horizontal padding is 250 - 40 - 10 = 200.
    m_tab->SetPadding(QSize((W - 10) / 4 - first.width() / 2 - 10, first.height() / 4));
    m_tab->SetMinTabWidth((W - 10) / 2);
    // The tab control is lowered under the panes, which were raised in step 1.
    m_tab->lower();
    resize(dlu(0, 0, 606, 404).size());
    // Switching tabs swaps the panes through OnTabSelChange.
    QObject::connect(m_tab, &QTabWidget::currentChanged, [this](int) { OnTabSelChange(); });

    // 10. The cache and the defaults.
    m_view.SetOwner(this);
    m_freezeScale = false;
    m_stdAxesSwapped = false;
    m_trimRange[0] = 0.0f;
    m_trimRange[1] = 10.0f;
    m_showBaselineHint = true;
    // -1 in both entries means nothing is highlighted.
    m_lastHighlight[0] = m_lastHighlight[1] = -1;

    // 11.
    m_graphsPane->show();
    return true;
}

// Does nothing if OnInitDialog could not make the panes. Tab 1 refreshes the result tables before
// the output pane is shown.
void CFrmQuant::OnTabSelChange() {
    if (!m_graphsPane || !m_outputPane) return;
    const int index = m_tab->currentIndex();
    if (index == 0) {
        m_outputPane->hide();
        m_graphsPane->show();
    } else if (index == 1) {
        UpdateResultTables();
        m_graphsPane->hide();
        m_outputPane->show();
    }
}

// ---- the option operations of the panes

void CFrmQuant::OnDyeSelected(int index) {
    m_opts.dye = index;
    Recalculate();
}

void CFrmQuant::OnCycleCursorMoved(float cycle) {
    // The cursor is 1-based and fractional, while m_opts.cycle is 0-based. For example, 3.4 rounds
    // to 3 and gives cycle 2, and 3.5 rounds to 4 and gives 3. A move that stays within the same
    // cycle returns without recalculating.
    const int c = int(std::lround(cycle)) - 1;
    if (c == m_opts.cycle) return;
    m_opts.cycle = c;
    if (m_ampGraph) m_ampGraph->RedrawAll();
    Recalculate();
}

void CFrmQuant::SetTrimCycles(float cycles) {
    m_opts.trimCycles = cycles;
    Recalculate();
}

void CFrmQuant::SetSmoothWidth(float width) {
    m_opts.smoothing = width;
    Recalculate();
}

void CFrmQuant::OnSmoothToggled(bool on) {
    m_view.SetSmooth(on);
    // A smoothing of 0 means "not smoothed" (ShowOptions treats only values above 0 as smoothed).
    // Turning smoothing on takes the width kept by the view cache.
    m_opts.smoothing = on ? float(m_view.smoothWidth()) : 0.0f;
    Recalculate();
}

void CFrmQuant::SetBaselineMethod(int method) {
    m_opts.baselineMethod = method;
    Recalculate();
}

void CFrmQuant::OnBaselineCombo(int index) {
    // This maps a combo item to a baseline method and is the inverse of ShowOptions' comboItem
    // table. An index outside 0 to 3, such as -1 after the combo is cleared, changes no option but
    // still recalculates.
    static const int methods[4] = {1, 2, 0, 3};
    if (index >= 0 && index < 4) {
        m_opts.subtractBaseline = true;
        m_opts.baselineMethod = methods[index];
    }
    Recalculate();
}

void CFrmQuant::SetSubtractBlanks(bool on) {
    m_opts.subtractBlanks = on;
    Recalculate();
}

void CFrmQuant::SetSubtractBaseline(bool on) {
    m_opts.subtractBaseline = on;
    Recalculate();
}

void CFrmQuant::SetTrimPreAmp(bool on) {
    m_opts.trimPreAmp = on;
    Recalculate();
}

// The scales are aligned after Recalculate because the shown thresholds become log10 values on a
// log scale.
void CFrmQuant::SetLogScale(bool on) {
    m_opts.logScale = on;
    if (m_ampGraph) m_ampGraph->SetyAxisLabel(on ? "Log Fluorescence" : "Fluorescence");
    Recalculate();
    AlignThresholdScales();
}

void CFrmQuant::SetAutoScale(bool on) {
    // Auto-scaling on means the scale is not frozen; no Recalculate runs here.
    m_freezeScale = !on;
    AlignThresholdScales();
}

void CFrmQuant::SetAllDyes(bool on) {
    m_allDyes = on;
    // Every curve is rebuilt, because turning "all dyes" on or off changes which dyes are drawn.
    UpdateAmplificationGraph(true);
    AlignThresholdScales();
    UpdateStandardCurve();
}

// ---- writing the applied options into the panes

void CFrmQuant::ShowOptions() {
    // This writes m_appliedOpts, not m_opts, into the controls. It returns without any dyes or
    // before the options pane exists.
    if (m_dyeCount <= 0 || !m_graphsPane || !m_graphsPane->m_opts1) return;
    const QuantViewOpts& o = m_appliedOpts;
    DialogQuantOpts1* p = m_graphsPane->m_opts1;
    // 1.
    if (o.step >= 0 && o.step < int(m_readSteps.size())) m_graphsPane->SetStep(m_readSteps[size_t(o.step)]);
    if (m_dyeCombo->currentIndex() != o.dye) m_dyeCombo->setCurrentIndex(o.dye);
    // 2.
    if (m_graphsPane->GetSmoothing() != o.smoothing) m_graphsPane->SetSmoothing(o.smoothing);
    // The width slider follows; smoothing off keeps the last width, so
    // ticking "Smooth" again brings it back.
    if (o.smoothing > 0.0f) m_view.SetSmoothWidth(o.smoothing);
    // The "Smooth" box shows whether the curves are smoothed: a run whose
    // stored options smooth opens with it ticked.
    m_view.SetSmooth(o.smoothing > 0.0f);
    // 3.
    p->m_live = false;
    // 4.
    if (p->m_blanks->isChecked() != o.subtractBlanks) p->m_blanks->setChecked(o.subtractBlanks);
    // 5.
    static const int comboItem[4] = {2, 0, 1, 3};
    if (o.baselineMethod >= 0 && o.baselineMethod < 4 && p->m_baselineCombo->currentIndex() != comboItem[o.baselineMethod])
        p->m_baselineCombo->setCurrentIndex(comboItem[o.baselineMethod]);
    // 6.
    if (p->m_baseline->isChecked() != o.subtractBaseline) p->m_baseline->setChecked(o.subtractBaseline);
    // The method radios and the trim controls can only be used while baseline subtraction is on.
    for (QWidget* w : {static_cast<QWidget*>(p->m_globalMin), static_cast<QWidget*>(p->m_rangeMin),
                       static_cast<QWidget*>(p->m_rangeAvg), static_cast<QWidget*>(p->m_trend),
                       static_cast<QWidget*>(p->m_trim), static_cast<QWidget*>(p->m_trimSlider)})
        w->setEnabled(o.subtractBaseline);
    // 7.
    QRadioButton* methods[4] = {p->m_globalMin, p->m_rangeMin, p->m_rangeAvg, p->m_trend};
    // In an exclusive Qt button group a checked radio cannot be unchecked by setChecked(false), so
    // exclusivity is lifted while the radios are written. A method outside 0 to 3 therefore clears
    // all four.
    QButtonGroup* group = methods[0]->group();
    if (group) group->setExclusive(false);
    for (int m = 0; m < 4; ++m)
        if (methods[m]->isChecked() != (o.baselineMethod == m)) methods[m]->setChecked(o.baselineMethod == m);
    if (group) group->setExclusive(true);
    // 8.
    if (p->m_trim->isChecked() != o.trimPreAmp) p->m_trim->setChecked(o.trimPreAmp);
    // The 0.05 tolerance avoids moving the slider over small differences in the value it returns.
    if (std::fabs(p->GetTrimSlider() - o.trimCycles) > 0.05f) p->SetTrimSlider(o.trimCycles);
    // 9.
    p->SetCycleRangeEdits(o.avgCycleFirst, o.avgCycleLast, o.cycleCount);
    // 10.
    if (o.dye >= 0 && o.dye < int(m_appliedDyeOpts.size()))
        m_view.SetUseReplicates(m_appliedDyeOpts[size_t(o.dye)].useReplicates);
    if (m_graphsPane->m_logScale->isChecked() != o.logScale) m_graphsPane->m_logScale->setChecked(o.logScale);
    // 11.
    p->m_live = true;
}

// This shows the threshold and sigma of the applied dye only, but passes every dye's threshold to
// the amplification graph.
void CFrmQuant::ShowThresholdOptions() {
    if (m_dyeCount <= 0 || !m_graphsPane || !m_graphsPane->m_opts1) return;
    const int d = m_appliedOpts.dye;
    if (d < 0 || d >= int(m_appliedDyeOpts.size())) return;
    const DyeOpts& o = m_appliedDyeOpts[size_t(d)];
    DialogQuantOpts1* p = m_graphsPane->m_opts1;
    p->m_live = false;
    // An empty edit is always rewritten, even when its text would read as the stored value.
    if (p->m_threshold->text().isEmpty() || float(p->GetThreshold()) != o.threshold) p->SetThreshold(o.threshold);
    if (p->m_sigma->text().isEmpty() || float(p->GetSigma()) != o.snSigma) p->SetSigma(o.snSigma);
    // thresholdMode 1 checks one of the two radios; every other mode, including the default 3,
    // checks the other.
    p->SetThresholdModeRadio(o.thresholdMode == 1 ? 1134 : 1138);
    p->m_live = true;
    if (m_ampGraph) {
        const bool log = m_appliedOpts.logScale;
        // On a log scale, thresholds are drawn as log10; for example, 1000 gives 3. Thresholds of
        // 0 or below are drawn at 0.
        auto shown = [log](float t) { return log ? (t > 0.0f ? std::log10(t) : 0.0f) : t; };
        m_ampGraph->SetcurrentThreshold(shown(o.threshold));
        // The graph's scale keys are the dye indexes as text: "0", "1" and so on.
        for (int dye = 0; dye < m_dyeCount && dye < int(m_appliedDyeOpts.size()); ++dye)
            m_ampGraph->SetScaleThreshold(std::to_string(dye), shown(m_appliedDyeOpts[size_t(dye)].threshold));
    }
}

// ---- QuantViewSink: the pushes into the panes

bool CFrmQuant::PushWellList(const std::vector<QuantWellListEntry>& rows) {
    if (!m_graphsPane) return false;
    GridCtrl* g = m_graphsPane->m_wellList;
    // Column 0 is an empty cell filled with the entry's colour.
    fillRows(g, rows.size(), [&](int row, size_t i) {
        const QuantWellListEntry& e = rows[i];
        g->SetItemText(row, 0, "");
        g->SetItemBkColour(row, 0, colourOf(uint32_t(e.colour)));
        g->SetItemText(row, 1, e.wellName);
        g->SetItemText(row, 2, e.contents);
        g->SetItemText(row, 3, e.description);
        styleRow(g, row, e.flag1, e.flag2);
    });
    finishList(g);
    return true;
}

bool CFrmQuant::PushSetList(const std::vector<QuantSetListEntry>& rows) {
    if (!m_graphsPane) return false;
    GridCtrl* g = m_graphsPane->m_setList;
    fillRows(g, rows.size(), [&](int row, size_t i) {
        const QuantSetListEntry& e = rows[i];
        g->SetItemText(row, 0, "");
        g->SetItemBkColour(row, 0, colourOf(uint32_t(e.colour)));
        g->SetItemText(row, 1, e.name);
        g->SetItemText(row, 2, e.type);
        g->SetItemText(row, 3, e.description);
        styleRow(g, row, e.selected, e.flag2);
    });
    finishList(g);
    return true;
}

bool CFrmQuant::PushListMode(int mode) {
    if (!m_graphsPane) return false;
    // Mode 1 shows the set list; any other mode shows the well list. The radios follow the same
    // choice.
    m_graphsPane->m_wellList->setVisible(mode != 1);
    m_graphsPane->m_setList->setVisible(mode == 1);
    m_graphsPane->m_wellsRadio->setChecked(mode != 1);
    m_graphsPane->m_setsRadio->setChecked(mode == 1);
    return true;
}

bool CFrmQuant::PushAnalysisSets(const std::vector<std::string>& names, const std::string& current) {
    if (!m_graphsPane) return false;
    QComboBox* c = m_graphsPane->m_groupCombo;
    c->clear();
    for (const std::string& n : names) c->addItem(QString::fromStdString(n));
    // If `current` is not among the names, findText gives -1 and the combo has no current item.
    c->setCurrentIndex(c->findText(QString::fromStdString(current), Qt::MatchExactly));
    return true;
}

bool CFrmQuant::PushSelectable(int well, bool on) {
    if (!m_plate) return false;
    m_plate->Setselectable(well, on);
    return true;
}

bool CFrmQuant::PushPlateColour(int well, uint32_t colour) {
    if (!m_plate) return false;
    m_plate->SetWellColor(well, colour);
    return true;
}

bool CFrmQuant::PushPlateSelection(int well, const QuantPlateSelection& s) {
    if (!m_plate) return false;
    m_plate->SetSelectionColor(well, s.colour);
    m_pushingPlate = true;
    // The selection is set with m_pushingPlate raised, after its colour.
    m_plate->Setselection(well, s.selected);
    m_pushingPlate = false;
    return true;
}

bool CFrmQuant::PushSetOverlay(int well, const QuantSetOverlay& s) {
    if (!m_plate) return false;
    m_plate->SetWellCornerColor(well, s.colour);
    m_plate->SetpaintCorners(well, s.marked);
    return true;
}

bool CFrmQuant::PushSmooth(bool on) {
    if (!m_graphsPane || !m_graphsPane->m_opts1) return false;
    m_graphsPane->m_opts1->m_smooth->setChecked(on);
    return true;
}

bool CFrmQuant::PushAutoMode(int mode) {
    if (!m_graphsPane || !m_graphsPane->m_opts1) return false;
    (mode == 1 ? m_graphsPane->m_opts1->m_manualMode : m_graphsPane->m_opts1->m_automatic)->setChecked(true);
    return true;
}

bool CFrmQuant::PushSmoothWidth(double width) {
    if (!m_graphsPane || !m_graphsPane->m_opts1) return false;
    QSlider* s = m_graphsPane->m_opts1->m_smoothWidth;
    const double lo = m_smoothRange[0], hi = m_smoothRange[1];
    // The width is mapped linearly from m_smoothRange onto the slider. Example: with the range 0
    // to 20 and the slider 0 to 99, width 5 gives 5 / 20 * 99 = 24.75, which rounds to 25. An
    // empty range leaves the slider as it was.
    if (hi != lo)
        s->setValue(int(std::lround(s->minimum() + (width - lo) / (hi - lo) * (s->maximum() - s->minimum()))));
    return true;
}

bool CFrmQuant::PushUseReplicates(bool on) {
    if (!m_graphsPane) return false;
    m_graphsPane->m_useReplicates->setChecked(on);
    return true;
}

void CFrmQuant::LayoutLists() {
    if (!m_graphsPane) return;
    struct Layout {
        GridCtrl* grid;
        int widths[4];
        const char* headings[4];
    };
    // Both lists have four columns (swatch, name, kind, description) under one fixed, non-editable
    // heading row; only the widths and heading words differ.
    const Layout layouts[2] = {{m_graphsPane->m_setList, {10, 80, 100, 180}, {"", "Set", "Type", "Description"}},
                               {m_graphsPane->m_wellList, {14, 60, 130, 390}, {"", "Well", "Content", "Description"}}};
    for (const Layout& l : layouts) {
        l.grid->SetEditable(false);
        l.grid->SetColumnCount(4);
        l.grid->SetRowCount(1);
        l.grid->SetFixedRowCount(1);
        for (int c = 0; c < 4; ++c) {
            l.grid->SetColumnWidth(c, l.widths[c]);
            l.grid->SetItemText(0, c, l.headings[c]);
        }
    }
}

void CFrmQuant::EnablePanes(bool on) {
    if (m_graphsPane) m_graphsPane->setEnabled(on);
    if (m_outputPane) m_outputPane->setEnabled(on);
}

void CFrmQuant::RepaintPlate() {
    if (m_plate) m_plate->TriggerPaint();
}

void CFrmQuant::RedrawList(int mode) {
    if (!m_graphsPane) return;
    (mode == 1 ? m_graphsPane->m_setList : m_graphsPane->m_wellList)->update();
}
