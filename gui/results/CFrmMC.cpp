// The melting-curve window as a window: its records' setters, the panes and
// tabs, the pushes of its view cache, the grids of the result tables and
// the clipboard copies. Loading and recalculation are in CFrmMCCalc.cpp.
#include "gui/results/CFrmMC.h"

#include "analysis/MeltingCurve.h"
#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GridWidths.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/WindowPictures.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/ResultWindowParts.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QTabBar>

#include <cmath>

namespace {

QColor cFrmMCColourOf(uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// A control's "checked" written without its handlers reacting.
template <class Button>
void check(Button* b, bool on) {
    // A null control is skipped, and setChecked is only called when the current state differs from
    // the wanted one, so an already matching button is left alone.
    if (b && b->isChecked() != on) b->setChecked(on);
}

}  // namespace

// ---- the records' setters

void CFrmMC::Opts::SetSubtractBlanks(bool v) {
    // Every Opts setter follows this pattern. An unchanged value returns at once and leaves its
    // changed flag as it was. A new value is stored, its flag is raised, and the view cache is
    // updated when an owner window is attached.
    if (v == subtractBlanks) return;
    subtractBlanks = v;
    changedBlanks = true;
    if (owner) owner->m_view.SetSubtractBlanks(v);
}

void CFrmMC::Opts::SetSubtractBaseline(bool v) {
    if (v == subtractBaseline) return;
    subtractBaseline = v;
    changedBaseline = true;
    if (owner) owner->m_view.SetSubtractBaseline(v);
}

void CFrmMC::Opts::SetBaselineMethod(int v) {
    if (v == baselineMethod) return;
    baselineMethod = v;
    changedMethod = true;
    if (owner) owner->m_view.SetBaselineMethod(v);
}

void CFrmMC::Opts::SetBaselineFirst(int v) {
    if (v == baselineFirst) return;
    baselineFirst = v;
    changedFirst = true;
    if (owner) owner->m_view.SetBaselineFirst(v);
}

void CFrmMC::Opts::SetBaselineLast(int v) {
    if (v == baselineLast) return;
    baselineLast = v;
    changedLast = true;
    if (owner) owner->m_view.SetBaselineLast(v);
}

void CFrmMC::Opts::SetAllChanged(bool on) {
    // Raises or clears all five option flags together. This is the only way any flag is cleared
    // here, since the setters only ever raise them.
    changedBlanks = changedBaseline = changedMethod = changedFirst = changedLast = on;
}

void CFrmMC::Prefs::SetGraphMode(int v, bool notify) {
    // Prefs setters add a notify argument. With notify false the value and its flag still change,
    // but the view cache is not told, so a value that came from the view can be recorded without
    // being pushed back into it.
    if (v == graphMode) return;
    graphMode = v;
    changedGraphMode = true;
    if (owner && notify) owner->m_view.SetGraphMode(v);
}

void CFrmMC::Prefs::SetRelativeIntensities(bool v, bool notify) {
    if (v == relativeIntensities) return;
    relativeIntensities = v;
    changedRelative = true;
    if (owner && notify) owner->m_view.SetRelativeIntensities(v);
}

void CFrmMC::Prefs::SetCursorTemp(float v, bool notify) {
    // The preference is held as a temperature, but the view works in read indices, so it is
    // converted with TempToRead before it is handed on. Float equality means only an exactly equal
    // temperature counts as unchanged.
    if (v == cursorTemp) return;
    cursorTemp = v;
    changedCursor = true;
    if (owner && notify) owner->m_view.SetCursorIndex(owner->TempToRead(v));
}

void CFrmMC::Prefs::SetLeftBoundTemp(float v, bool notify) {
    if (v == leftBoundTemp) return;
    leftBoundTemp = v;
    changedLeft = true;
    if (owner && notify) owner->m_view.SetLeftBoundIndex(owner->TempToRead(v));
}

void CFrmMC::Prefs::SetRightBoundTemp(float v, bool notify) {
    if (v == rightBoundTemp) return;
    rightBoundTemp = v;
    changedRight = true;
    if (owner && notify) owner->m_view.SetRightBoundIndex(owner->TempToRead(v));
}

void CFrmMC::Prefs::SetSmoothing(float v, bool notify) {
    if (v == smoothing) return;
    smoothing = v;
    changedSmoothing = true;
    if (owner && notify) owner->m_view.SetSmoothing(v);
}

void CFrmMC::Prefs::SetAllChanged(bool on) {
    // Raises or clears all six preference flags at once.
    changedGraphMode = changedRelative = changedCursor = changedLeft = changedRight = changedSmoothing = on;
}

void CFrmMC::SelDye::Set(int i) {
    // The same early return applies, so setting the current index again neither raises changed nor
    // reaches the view.
    if (i == index) return;
    index = i;
    changed = true;
    if (owner) owner->m_view.SetSelectedDye(i);
}

// ---- the window

CFrmMC::CFrmMC(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    // The tab control is made at construction, before OnInitDialog lays it out under the panes.
    m_tab = MakeResultTabControl(this);
}

CFrmMC::~CFrmMC() {
    // The view is detached before the panes are deleted. m_optsPane is only a copy of the graphs
    // pane's pointer, so it is cleared rather than deleted on its own.
    m_view.SetOwner(nullptr);
    DeleteResultPanes(KV_ALLOC_PLACE, m_graphsPane, m_outputPane);
    m_optsPane = nullptr;
}

void CFrmMC::SetRun(CoreInterface run) {
    // A new run clears m_placedRight, so placements recorded for the previous run are not carried
    // over.
    m_core = run;
    m_placedRight.clear();
}

bool CFrmMC::OnInitDialog() {
    // 1.
    ThemedDialog::OnInitDialog();
    // The window opens with nothing highlighted (-1) and not suspended. The view is attached here,
    // so its pushes reach this window's panes from this point on.
    m_highlighted = -1;
    m_suspend = false;
    m_view.SetOwner(this);

    // 2.
    for (CColorManager* c : {&m_wellColors, &m_setColors}) {
        // The well and set colour managers get the same twelve result colours.
        c->SetColorCount(12);
        for (int i = 0; i < 12; ++i) c->SetColor(i, kResultColours[i]);
    }

    // 3. The panes; a window whose panes cannot be made shows nothing.
    if (!MakeResultPanes(this, "CFrmMC", KV_ALLOC_PLACE, m_graphsPane, m_outputPane)) return false;
    // The plate and graph are kept only if their controls were created; otherwise they stay null.
    // This is why every push into them checks for null first.
    m_optsPane = m_graphsPane->m_optsPane;
    m_plate = m_graphsPane->m_plateCtl.created() ? &m_graphsPane->m_plateCtl : nullptr;
    m_meltGraph = m_graphsPane->m_graphCtl.created() ? &m_graphsPane->m_graphCtl : nullptr;
    m_dyeCombo = m_graphsPane->m_dyeCombo;
    m_wellGrid = m_outputPane->m_wellGrid;
    m_setGrid = m_outputPane->m_setGrid;
    // The algorithms control, without a window.
    m_algs.Create();

    // 4.
    if (m_meltGraph) {
        // The graph is set up as fluorescence against temperature, with the cycle marker and the x
        // thresholds shown. PushCursorIndex and PushBounds later move these.
        m_meltGraph->SetcurrentThreshold(-9999.0f);
        m_meltGraph->ShowVTicks(false);
        m_meltGraph->SetshowCycle(true);
        m_meltGraph->SetshowXThresholds(true);
        m_meltGraph->SetxAxisLabel("Temperature");
        m_meltGraph->SetyAxisLabel("Fluorescence");
        m_meltGraph->SetaxisLabelSize(0.15f);
        m_meltGraph->SetmultiAxis(true);
        m_meltGraph->SetshowXAxis2(false);
        m_meltGraph->SetshowYAxis2(false);
    }

    // 5.
    m_outputPane->m_showAll->setChecked(true);

    // 6.
    QSlider* smooth = m_graphsPane->m_smoothSlider;
    // Slider positions 0..99 map linearly onto smoothing from m_smoothMin to m_smoothMax in
    // PushSmoothing.
    smooth->setRange(0, 99);
    smooth->setPageStep(10);
    smooth->setTickInterval(10);
    m_smoothDefault = 4.0f;
    m_smoothMin = 0.0f;
    m_smoothMax = 20.0f;
    // Position 20 is what PushSmoothing computes for the default of 4: 99*4/20 = 19.8, plus 0.5,
    // truncated to 20.
    smooth->setValue(20);

    // 7.
    for (QScrollBar* s : {m_graphsPane->m_scrollX, m_graphsPane->m_scrollY}) {
        s->setRange(0, 9999);
        s->setPageStep(1000);
        s->setValue(0);
    }
    // The Y scroll bar starts at its maximum because PushZoomScroll writes it inverted (maximum
    // minus view scroll), so 9999 here matches a view scroll of 0.
    m_graphsPane->m_scrollY->setValue(9999);
    for (QSlider* s : {m_graphsPane->m_zoomX, m_graphsPane->m_zoomY}) {
        s->setRange(0, 9999);
        s->setPageStep(1000);
        s->setTickInterval(1000);
        // The zoom sliders are inverted the same way, so starting them at 9999 matches a view zoom
        // of 0.
        s->setValue(9999);
    }

    // 8. The tabs, under the panes.
    LayoutResultTabs(*this, m_tab, [this] { OnTabSelChange(); });

    // 9.
    m_meltStep = -1;
    m_selDye.owner = this;
    m_selDye.index = 0;
    // The index is first set to 0 directly so that Set(-1) sees a different value and forwards -1
    // to the view. changed is then forced true whatever Set did.
    m_selDye.Set(-1);
    m_selDye.changed = true;

    // 10.
    m_graphsPane->show();
    // The run, the reads and the first show are all marked pending for the first update.
    m_runChanged = m_firstShow = m_newReads = true;
    return true;
}

void CFrmMC::showEvent(QShowEvent* event) {
    ThemedDialog::showEvent(event);
    // Only a non-spontaneous show, one raised by the application itself, pushes the whole view
    // cache. A show that comes from the window system does not.
    if (!event->spontaneous()) UpdateGraphs();
}

void CFrmMC::OnTabSelChange() {
    // The current tab index picks the pane to show. UpdateResultTables is handed over as the
    // callback ShowResultTab may run.
    ShowResultTab(m_tab->currentIndex(), m_graphsPane, m_outputPane, [this] { UpdateResultTables(); });
}

void CFrmMC::UpdateGraphs() {
    trace("UpdateGraphs");
    m_view.PushAll();
}

std::string CFrmMC::WellName(int index) const {
    // Wells are named by a row letter and a 1-based column: with 12 columns, index 13 is "B2". A
    // zero or negative column count is treated as 1.
    if (index >= 0 && index < m_wellCount) {
        const int columns = m_columns > 0 ? m_columns : 1;
        return stringPrintf("%c%d", 'A' + index / columns, index % columns + 1);
    }
    // Indices past the wells are named as sets counted from zero: with 96 wells, index 98 gives
    // "Set 2".
    return stringPrintf("Set %d", index - std::max(m_wellCount, 0));
}

// ---- the pushes into the panes

int CFrmMC::LastRead() const {
    // The read count comes from the loaded melt curve if there is one, else from the stored count.
    // The result is clamped so an empty run gives last read 0, not -1.
    const int reads = m_melt ? m_melt->getReadCount() : m_readCount;
    return std::max(reads - 1, 0);
}

float CFrmMC::TempStep() const { return m_melt ? m_melt->getTempIncrement() : m_increment; }

void CFrmMC::PushStepIndex(int v) {
    // Each push into a pane holds the pane's m_updating flag true only while the control is
    // written.
    if (!m_graphsPane) return;
    m_graphsPane->m_updating = true;
    // The step edit is 1-based, so step index 0 is shown as 1.
    m_graphsPane->m_stepEdit->SetValue(v + 1);
    m_graphsPane->m_updating = false;
}

void CFrmMC::PushSelectedDye(int v) {
    // An index outside the combo's items, including the -1 set at start-up, leaves the combo
    // untouched.
    if (!m_dyeCombo || v < 0 || v >= m_dyeCombo->count()) return;
    m_graphsPane->m_updating = true;
    if (m_dyeCombo->currentIndex() != v) m_dyeCombo->setCurrentIndex(v);
    m_graphsPane->m_updating = false;
}

void CFrmMC::PushCursorIndex(int v) {
    if (!m_graphsPane) return;
    m_graphsPane->m_updating = true;
    m_graphsPane->m_cursorBar->setValue(v);
    // The cursor appears twice in the pane, as a bar position in reads and as a temperature. The
    // graph marks the same temperature.
    m_graphsPane->m_cursorEdit->SetValue(ReadToTemp(v));
    m_graphsPane->m_updating = false;
    if (m_meltGraph) m_meltGraph->SetcurrentCycle(ReadToTemp(v));
}

void CFrmMC::PushOptions() {
    if (!m_optsPane) return;
    DialogMCOpts1* p = m_optsPane;
    p->m_updating = true;
    check(p->m_blanks, m_view.subtractBlanks());
    check(p->m_baseline, m_view.subtractBaseline());
    // Baseline methods 1, 2 and 3 each check one radio button. Any other value leaves all three
    // unchecked.
    check(p->m_rangeAvg, m_view.baselineMethod() == 1);
    check(p->m_rangeMin, m_view.baselineMethod() == 2);
    check(p->m_globalMin, m_view.baselineMethod() == 3);
    p->m_updating = false;
}

void CFrmMC::PushBaselineRange() {
    if (!m_optsPane) return;
    // The baseline range is shown as temperatures, together with the run's first and last read
    // temperatures and the temperature step.
    m_optsPane->ShowBaselineRange(ReadToTemp(m_view.baselineFirst()), ReadToTemp(m_view.baselineLast()), ReadToTemp(0),
                                  ReadToTemp(LastRead()), TempStep());
}

void CFrmMC::PushGraphMode(int v) {
    if (!m_optsPane) return;
    m_optsPane->m_updating = true;
    // Graph modes 1, 2 and 3 check intensity, derivative and both. Any other mode checks none of
    // them.
    check(m_optsPane->m_intensity, v == 1);
    check(m_optsPane->m_derivative, v == 2);
    check(m_optsPane->m_both, v == 3);
    m_optsPane->m_updating = false;
}

void CFrmMC::PushRelativeIntensities(bool v) {
    if (!m_optsPane) return;
    m_optsPane->m_updating = true;
    check(m_optsPane->m_relative, v);
    m_optsPane->m_updating = false;
}

void CFrmMC::PushBounds() {
    // The same two bound temperatures go to the graph as thresholds and to the options pane, with
    // the run's limits and step as for the baseline range.
    const float left = ReadToTemp(m_view.leftBoundIndex()), right = ReadToTemp(m_view.rightBoundIndex());
    if (m_meltGraph) {
        m_meltGraph->SetleftThreshold(left);
        m_meltGraph->SetrightThreshold(right);
    }
    if (m_optsPane) m_optsPane->ShowPeakBounds(left, right, ReadToTemp(0), ReadToTemp(LastRead()), TempStep());
}

void CFrmMC::PushSmoothing(float v) {
    // Equal limits would divide by zero, so such a range pushes nothing.
    if (!m_graphsPane || m_smoothMax == m_smoothMin) return;
    QSlider* s = m_graphsPane->m_smoothSlider;
    const int lo = s->minimum(), hi = s->maximum();
    // With 0..99 and 0..20, smoothing 10 gives 0 + 99*10/20 + 0.5 = 50. Values outside the limits
    // map outside the slider's range, where QSlider clamps them.
    const int position = int(lo + double(hi - lo) * double(v - m_smoothMin) / double(m_smoothMax - m_smoothMin) + 0.5);
    m_graphsPane->m_updating = true;
    s->setValue(position);
    m_graphsPane->m_updating = false;
}

void CFrmMC::PushZoomScroll() {
    if (!m_graphsPane) return;
    DialogMCGraphs* g = m_graphsPane;
    g->m_updating = true;
    // In the pane, both zoom bars and the Y scroll bar show the maximum minus the view value,
    // while the X scroll bar shows the value directly. The graph always gets the raw view values.
    g->m_zoomX->setValue(g->m_zoomX->maximum() - m_view.zoomX());
    g->m_zoomY->setValue(g->m_zoomY->maximum() - m_view.zoomY());
    g->m_scrollX->setValue(m_view.scrollX());
    g->m_scrollY->setValue(g->m_scrollY->maximum() - m_view.scrollY());
    g->m_updating = false;
    if (m_meltGraph) {
        m_meltGraph->SetAmpX(m_view.zoomX());
        m_meltGraph->SetAmpY(m_view.zoomY());
        m_meltGraph->SetScrollX(m_view.scrollX());
        m_meltGraph->SetScrollY(m_view.scrollY());
    }
}

namespace {

// A list row: the swatch in column 0, three texts in a font of height 11,
// bold or not; selected rows dark blue with white text.
void listRow(GridCtrl* g, int r, int colour, const std::string* texts, bool selected, bool bold) {
    // Column 0 is left empty and only coloured with the row's swatch. Weight 1000 is used for bold
    // and 400 for normal.
    g->SetItemText(r, 0, "");
    g->SetItemBkColour(r, 0, cFrmMCColourOf(uint32_t(colour)));
    for (int c = 1; c <= 3; ++c) {
        g->SetItemText(r, c, texts[c - 1]);
        g->SetItemFont(r, c, -11, bold ? 1000 : 400, false);
        g->SetItemBkColour(r, c, selected ? QColor(0, 0, 200) : QColor(Qt::white));
        g->SetItemFgColour(r, c, selected ? QColor(Qt::white) : QColor(Qt::black));
    }
}

}  // namespace

void CFrmMC::PushWellList(const std::vector<ResultWellListEntry>& rows) {
    if (!m_graphsPane) return;
    GridCtrl* g = m_graphsPane->m_wellList;
    // The column count is only ever raised to 4, never lowered. Row 0 is the heading, so entries
    // fill rows 1 onward, and an empty list leaves only the heading row.
    if (g->GetColumnCount() < 4) g->SetColumnCount(4);
    g->SetRowCount(int(rows.size()) + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ResultWellListEntry& e = rows[i];
        const std::string texts[3] = {e.wellName, e.contents, e.description};
        listRow(g, int(i) + 1, e.colour, texts, e.selected, e.bold);
    }
}

void CFrmMC::PushSetList(const std::vector<ResultSetListEntry>& rows) {
    if (!m_graphsPane) return;
    // This repeats PushWellList for sets, with name, type and description as the three texts.
    GridCtrl* g = m_graphsPane->m_setList;
    if (g->GetColumnCount() < 4) g->SetColumnCount(4);
    g->SetRowCount(int(rows.size()) + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ResultSetListEntry& e = rows[i];
        const std::string texts[3] = {e.name, e.type, e.description};
        listRow(g, int(i) + 1, e.colour, texts, e.selected, e.bold);
    }
}

bool CFrmMC::PushShowSets(bool v) {
    if (!m_graphsPane) return false;
    // Exactly one of the two lists is visible, and the radio buttons follow. The result is false
    // only when there is no graphs pane.
    m_graphsPane->m_setList->setVisible(v);
    m_graphsPane->m_wellList->setVisible(!v);
    check(m_graphsPane->m_setsRadio, v);
    check(m_graphsPane->m_wellsRadio, !v);
    return true;
}

void CFrmMC::PushGroupNames(const std::vector<std::string>& names) {
    if (!m_graphsPane) return;
    QComboBox* c = m_graphsPane->m_groupCombo;
    m_graphsPane->m_updating = true;
    // The current text is remembered before the combo is cleared. After refilling, it is
    // reselected by an exact, case-sensitive match; if it is gone, findText gives -1 and the combo
    // shows no selection.
    const QString current = c->currentText();
    c->clear();
    for (const std::string& n : names) c->addItem(QString::fromStdString(n));
    c->setCurrentIndex(c->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_graphsPane->m_updating = false;
}

bool CFrmMC::PushGroupName(const std::string& name) {
    if (!m_graphsPane) return false;
    QComboBox* c = m_graphsPane->m_groupCombo;
    const int i = c->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown name leaves the combo as it was and reports false.
    if (i < 0) return false;
    m_graphsPane->m_updating = true;
    c->setCurrentIndex(i);
    m_graphsPane->m_updating = false;
    return true;
}

void CFrmMC::PushSelectable(int well, bool on) {
    if (m_plate) m_plate->Setselectable(well, on);
}

void CFrmMC::PushWellColor(int well, uint32_t colour) {
    if (m_plate) m_plate->SetWellColor(well, colour);
}

void CFrmMC::PushWellSelection(int well, const ResultPlateMark& m) {
    if (!m_plate) return;
    // The selection colour is set before the selection is switched on or off. The corner push
    // below follows the same order.
    m_plate->SetSelectionColor(well, m.colour);
    m_plate->Setselection(well, m.on);
}

void CFrmMC::PushWellCorner(int well, const ResultPlateMark& m) {
    if (!m_plate) return;
    m_plate->SetWellCornerColor(well, m.colour);
    m_plate->SetpaintCorners(well, m.on);
}

// ---- the result grids

namespace {

void fitColumns(GridCtrl* g, const int* weights, int count, int fitted) {
    std::vector<int> w(weights, weights + count);
    // wide is indexed for every one of count columns, so it must hold at least count widths.
    const std::vector<int> wide = widenedWidths(w, g->viewport()->width(), fitted);
    for (int c = 0; c < count; ++c) g->SetColumnWidth(c, wide[size_t(c)]);
}

void layoutGrid(GridCtrl* g, const char* const* headings, const int* weights, int count, int fitted) {
    // The grid is read-only, with one fixed heading row and no fixed columns. The centred headings
    // are written in row 0.
    g->SetEditable(false);
    g->SetColumnCount(count);
    g->SetRowCount(1);
    g->SetFixedRowCount(1);
    g->SetFixedColumnCount(0);
    for (int c = 0; c < count; ++c) {
        g->SetItemText(0, c, headings[c]);
        g->SetItemFormat(0, c, Qt::AlignHCenter);
    }
    fitColumns(g, weights, count, fitted);
}

// "None" for a missing width, else the number at four digits.
std::string widthText(bool has, double fwhm) { return has ? FormatDouble(fwhm, 4) : std::string("None"); }

}  // namespace

void CFrmMC::LayoutResultGrids() {
    if (m_graphsPane) {
        static const char* const setHeadings[4] = {"", "Set", "Type", "Description"};
        static const int setWeights[4] = {10, 80, 100, 180};
        static const char* const wellHeadings[4] = {"", "Well", "Content", "Description"};
        static const int wellWeights[4] = {14, 60, 130, 390};
        layoutGrid(m_graphsPane->m_setList, setHeadings, setWeights, 4, 4);
        layoutGrid(m_graphsPane->m_wellList, wellHeadings, wellWeights, 4, 4);
    }
    // The set grid has 12 columns and the well grid 7. Each gets the same fitted count here and
    // when its rows are pushed.
    if (m_setGrid) layoutGrid(m_setGrid, kMCSetHeadings, kMCSetWeights, 12, 8);
    if (m_wellGrid) layoutGrid(m_wellGrid, kMCWellHeadings, kMCWellWeights, 7, 7);
}

void CFrmMC::PushSetRows(const std::vector<MCSetRow>& rows) {
    GridCtrl* g = m_setGrid;
    if (!g) return;
    // Column widths are refitted on every push, so they follow the viewport width at that moment.
    g->SetRowCount(int(rows.size()) + 1);
    fitColumns(g, kMCSetWeights, 12, 8);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MCSetRow& s = rows[i];
        const int r = int(i) + 1;
        const std::string cells[12] = {s.set,
                                       s.dye,
                                       s.type,
                                       s.content,
                                       s.description,
                                       widthText(s.hasFwhm, s.fwhm),
                                       FormatDouble(s.peakHeight, 4),
                                       FormatDouble(s.tm, 4),
                                       FormatDouble(s.avgTm, 4),
                                       FormatDouble(s.maxTm, 4),
                                       FormatDouble(s.minTm, 4),
                                       FormatDouble(s.sdTm, 4)};
        for (int c = 0; c < 12; ++c) {
            g->SetItemText(r, c, cells[c]);
            // Columns 5 onward hold the width and the numeric results and are right-aligned. The
            // five text columns keep the default alignment.
            if (c >= 5) g->SetItemFormat(r, c, Qt::AlignRight);
        }
    }
}

void CFrmMC::PushWellRows(const std::vector<MCWellRow>& rows) {
    GridCtrl* g = m_wellGrid;
    if (!g) return;
    g->SetRowCount(int(rows.size()) + 1);
    fitColumns(g, kMCWellWeights, 7, 7);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MCWellRow& w = rows[i];
        const int r = int(i) + 1;
        // The well's index is turned into its name through WellName. Columns 4 onward are
        // right-aligned.
        const std::string cells[7] = {WellName(w.index),           w.dye, w.content, w.description,
                                      widthText(w.hasFwhm, w.fwhm), FormatDouble(w.peakHeight, 4),
                                      FormatDouble(w.tm, 4)};
        for (int c = 0; c < 7; ++c) {
            g->SetItemText(r, c, cells[c]);
            if (c >= 4) g->SetItemFormat(r, c, Qt::AlignRight);
        }
    }
}

namespace {

// The clicked heading bold, the others at the default weight.
void cFrmMCBoldHeading(GridCtrl* g, int column) {
    for (int c = 0; c < g->GetColumnCount(); ++c)
        g->SetItemFont(0, c, 0, c == column ? 1000 : int(QFont::Normal), false);
    g->viewport()->update();
}

}  // namespace

void CFrmMC::OnWellGridHeaderClick(int row, int column) {
    // Clicks outside the heading row, or beyond the seventh column, are ignored.
    if (row != 0 || column < 0 || column > 6) return;
    // The sort key is shared by all MCWellRow values, and NextKey derives it from the old key and
    // the clicked column. The view's rows are copied, sorted and written back into the view.
    MCWellRow::SortKey() = MCWellRow::NextKey(MCWellRow::SortKey(), column);
    if (m_wellGrid) cFrmMCBoldHeading(m_wellGrid, column);
    std::vector<MCWellRow> rows = m_view.wellRows();
    SortMCRows(rows);
    m_view.SetWellRows(rows);
}

void CFrmMC::OnSetGridHeaderClick(int row, int column) {
    if (row != 0 || column < 0 || column > 11) return;
    // The same as for wells, but over the twelve set columns.
    MCSetRow::SortKey() = MCSetRow::NextKey(MCSetRow::SortKey(), column);
    if (m_setGrid) cFrmMCBoldHeading(m_setGrid, column);
    std::vector<MCSetRow> rows = m_view.setRows();
    SortMCRows(rows);
    m_view.SetSetRows(rows);
}

// ---- clipboard copies

void CFrmMC::CopyCalculations() {
    // The tables are refreshed first, so the clipboard gets the current values.
    UpdateResultTables();
    if (m_outputPane) m_outputPane->OnCopyToClipboard();
}

bool CFrmMC::CopyDataGraph() {
    if (!m_meltGraph) return false;
    // Without a graph nothing is copied and false is returned.
    return CopyWindowBitmap(m_meltGraph->control(), kCaptureGraph, 500, 600, nullptr);
}

bool CFrmMC::CopyPlate() {
    if (!m_plate) return false;
    // The plate's rows and columns are fitted into a 375 by 250 box. The fitted height and width
    // are passed in that order.
    const QRect r = FitGridRect(QRect(0, 0, 375, 250), m_plate->Getrows(), m_plate->Getcolumns(), true, false);
    return CopyWindowBitmap(m_plate->control(), kCapturePlate, r.height(), r.width(), nullptr);
}
