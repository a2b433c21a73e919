/*
 * Builds the graphs pane of the melting-curve window and passes the user's actions to the owning
 * CFrmMC or its view cache (m_view), most of them followed by Recalculate. The constructor lays
 * out the plain Qt controls. OnInitDialog creates the options pane and the hosted plate and graph
 * controls, then wires every signal, graph event and scroll action to a handler. Each handler does
 * nothing until SetOwner has given an owner. m_updating marks the pane's writes into its own
 * controls so that the combo and cursor-edit handlers ignore them. Bars and sliders go through
 * MCWireScroll, so OnVScroll and OnHScroll choose each new position with scrollPosition.
 */
#include "gui/results/DialogMCGraphs.h"

#include "analysis/MeltingCurve.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/Scroll.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/app/Rounding.h"
#include "ui/qt/ControlId.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <cstdlib>

namespace {

// The graph control's events the pane takes.
constexpr int kEvCycleChanged = 2;
constexpr int kEvAmpXChanged = 7;
constexpr int kEvAmpYChanged = 8;
constexpr int kEvScrollXChanged = 9;
constexpr int kEvScrollYChanged = 10;
constexpr int kEvLeftThresholdChanged = 11;
constexpr int kEvRightThresholdChanged = 12;

// The cursor temperature's step: the melting analysis's, else the window's.
float tempStep(CFrmMC& w) { return w.m_melt ? w.m_melt->getTempIncrement() : w.m_increment; }

}  // namespace

// Each control gets an id and an x, y, width, height box in the same units dlu uses for the pane's
// size. The hidden group boxes only reserve space that OnInitDialog fills with the plate control
// and the options pane.
DialogMCGraphs::DialogMCGraphs(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    placeControl(this, new QGroupBox("!Plate", this), 1119, 4, 3, 214, 162);
    m_platePlaceholder = placeControl(this, new QGroupBox("Plate Placeholder", this), 1584, 9, 11, 203, 132);
    m_platePlaceholder->hide();
    placeControl(this, new QLabel("!Dye", this), 1208, 6, 150, 22, 10);
    m_dyeCombo = placeControl(this, new QComboBox(this), 1509, 33, 148, 40, 12);
    m_dyeSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1222, 73, 148, 12, 12);
    placeControl(this, new QLabel("!Temp", this), -1, 88, 150, 30, 10);
    m_cursorBar = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1102, 123, 148, 66, 12);
    m_cursorEdit = placeControl(this, new CNumericEdit(this), 1096, 189, 148, 24, 13);
    placeControl(this, new QGroupBox("!Graphed Samples", this), 1214, 221, 3, 228, 162);
    placeControl(this, new QLabel("!Group", this), -1, 223, 16, 32, 10);
    m_groupCombo = placeControl(this, new QComboBox(this), 1544, 260, 14, 68, 12);
    m_manage = placeControl(this, new QPushButton("Manage...", this), 1543, 331, 14, 43, 12);
    m_wellsRadio = placeControl(this, new QRadioButton("Wells", this), 1542, 379, 16, 31, 10);
    m_setsRadio = placeControl(this, new QRadioButton("Sets", this), 1541, 413, 16, 30, 10);
    // The well and set lists share one rectangle. The set list starts hidden, and neither list can
    // be edited.
    m_wellList = placeControl(this, new GridCtrl(this), 1540, 225, 32, 220, 128);
    m_setList = placeControl(this, new GridCtrl(this), 1539, 225, 32, 220, 128);
    m_setList->hide();
    m_wellList->SetEditable(false);
    m_setList->SetEditable(false);
    m_optsPlaceholder = placeControl(this, new QGroupBox("Placeholder", this), 1276, 453, 3, 148, 161);
    // The Step label and its read-only edit stay hidden.
    placeControl(this, new QLabel("Step", this), 1205, 476, 152, 16, 11)->hide();
    m_stepEdit = placeControl(this, new CNumericEdit(this), 1123, 518, 148, 18, 14);
    m_stepEdit->setReadOnly(true);
    m_stepEdit->hide();
    placeControl(this, new QGroupBox("!Melting Curve Graph", this), 1061, 4, 166, 597, 215);
    placeControl(this, new QLabel("!Smooth", this), 1332, 433, 174, 80, 10);
    m_smoothSlider = placeControl(this, new QSlider(Qt::Horizontal, this), 1331, 520, 171, 75, 12);
    m_zoomY = placeControl(this, new QSlider(Qt::Vertical, this), 1025, 13, 191, 13, 60);
    placeControl(this, new QLabel("Y", this), -1, 15, 252, 10, 9);
    m_zoomX = placeControl(this, new QSlider(Qt::Vertical, this), 1020, 13, 268, 13, 60);
    placeControl(this, new QLabel("X", this), -1, 15, 329, 10, 9);
    m_scrollY = placeControl(this, new QScrollBar(Qt::Vertical, this), 1010, 29, 188, 8, 170);
    m_scrollX = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1006, 37, 367, 558, 8);

    // QComboBox::activated fires only on user choices. m_updating still guards the handler, and
    // nothing is passed on before an owner is set.
    QObject::connect(m_dyeCombo, qOverload<int>(&QComboBox::activated), [this](int) {
        if (!m_updating && m_owner) m_owner->OnDyeChanged();
    });
    QObject::connect(m_groupCombo, qOverload<int>(&QComboBox::activated), [this](int) {
        if (!m_updating && m_owner) m_owner->OnGroupChanged();
    });
    QObject::connect(m_manage, &QPushButton::clicked, [this]() {
        if (m_owner) m_owner->OnManageWellGroups();
    });
}

// Deleting the pane here removes it from this dialog's children, so QObject's teardown does not
// delete it a second time.
DialogMCGraphs::~DialogMCGraphs() {
    delete m_optsPane;
    m_optsPane = nullptr;
}

// Either order of SetOwner and OnInitDialog works: the pane made later is handed m_owner in
// OnInitDialog.
void DialogMCGraphs::SetOwner(CFrmMC* owner) {
    m_owner = owner;
    if (m_optsPane) m_optsPane->SetOwner(owner);
}

bool DialogMCGraphs::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    // The pane is a child of this dialog, moved to the hidden placeholder's top left and raised
    // above the surrounding group boxes.
    m_optsPane = new DialogMCOpts1(this);
    m_optsPane->SetOwner(m_owner);
    m_optsPane->InitDialog();
    m_optsPlaceholder->hide();
    m_optsPane->move(m_optsPlaceholder->geometry().topLeft());
    m_optsPane->raise();
    m_optsPane->show();
    m_cursorEdit->SetDigits(2);
    m_cursorEdit->SetDecimals(1);
    m_cursorEdit->SetGridCheck(true);
    m_stepEdit->SetDigits(2);
    m_stepEdit->SetDecimals(0);
    // The plate control sits over the hidden plate placeholder. widget() may be null if creation
    // failed, so the control id is set only on a real widget.
    m_plateCtl.Create(this, dlu(8, 12, 203, 132));
    if (QWidget* w = m_plateCtl.widget()) kvui::setControlId(w, 1030);
    m_graphCtl.Create(this, dlu(37, 188, 558, 178));
    if (QWidget* w = m_graphCtl.widget()) kvui::setControlId(w, 1002);

    // The controls' events.
    m_plateCtl.OnWellSelectionChanged([this](int32_t well) {
        if (m_owner) m_owner->OnPlateWellSelectionChanged(well);
    });
    m_plateCtl.OnWellSelectionSequenceEnded([this]() {
        if (m_owner) m_owner->RefreshWellList();
    });
    m_plateCtl.OnWellMouseOver([this](int32_t well) {
        if (m_owner) m_owner->HighlightItem(well, -1, false);
    });
    m_graphCtl.OnGraphSelected([this](const std::string& key) { OnGraphSelected(key); });
    m_graphCtl.OnEvent(kEvCycleChanged, [this]() { OnCycleChanged(); });
    m_graphCtl.OnEvent(kEvLeftThresholdChanged, [this]() { OnLeftThresholdChanged(); });
    m_graphCtl.OnEvent(kEvRightThresholdChanged, [this]() { OnRightThresholdChanged(); });
    // The graph's own zoom and scroll events map to the MCViewCache setters by member pointer.
    // Each value is stored and then Recalculate runs, whereas the pane's own zoom and scroll bars
    // only repaint.
    const std::pair<int, void (MCViewCache::*)(int)> values[] = {{kEvAmpXChanged, &MCViewCache::SetZoomX},
                                                                 {kEvAmpYChanged, &MCViewCache::SetZoomY},
                                                                 {kEvScrollXChanged, &MCViewCache::SetScrollX},
                                                                 {kEvScrollYChanged, &MCViewCache::SetScrollY}};
    // The setter is copied into the capture as set, because C++17 lambdas cannot capture
    // structured bindings.
    for (auto [event, setter] : values)
        m_graphCtl.OnValueEvent(event, [this, set = setter](int32_t v) {
            if (!m_owner) return;
            (m_owner->m_view.*set)(v);
            m_owner->Recalculate();
        });

    // Bars and sliders, the cursor edit and the lists.
    for (QAbstractSlider* bar : {static_cast<QAbstractSlider*>(m_dyeSpin), static_cast<QAbstractSlider*>(m_zoomY),
                                 static_cast<QAbstractSlider*>(m_zoomX), static_cast<QAbstractSlider*>(m_scrollY)})
        MCWireScroll(bar, [this, bar](int code, int thumb) { OnVScroll(bar, code, thumb); });
    // The dye spin, zoom sliders and vertical scroll bar go to OnVScroll. These horizontal ones go
    // to OnHScroll. Both handlers compare the source pointer to pick what the position means.
    for (QAbstractSlider* bar : {static_cast<QAbstractSlider*>(m_cursorBar), static_cast<QAbstractSlider*>(m_scrollX),
                                 static_cast<QAbstractSlider*>(m_smoothSlider)})
        MCWireScroll(bar, [this, bar](int code, int thumb) { OnHScroll(bar, code, thumb); });
    // The filter turns the cursor edit's focus-out into OnCursorKillFocus. Typing only reaches the
    // view cache at that point.
    m_cursorEdit->installEventFilter(this);
    // textChanged also fires when the pane writes the text itself, which is why OnCursorChange
    // checks m_updating.
    QObject::connect(m_cursorEdit, &QLineEdit::textChanged, [this]() { OnCursorChange(); });
    QObject::connect(m_setsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->OnShowSets();
    });
    QObject::connect(m_wellsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->OnShowWells();
    });
    // The well list reports only hovers. The set list also passes clicks, with row and column, to
    // the owner.
    m_wellList->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) OnWellListHover(n.row);
    };
    m_setList->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) OnSetListHover(n.row);
        if (n.code == NM_CLICK && m_owner) m_owner->OnSetGridClick(n.row, n.column);
    };
    // Mouse tracking makes mouseMoveEvent arrive without a button held, so moving over the pane's
    // background clears the highlight.
    setMouseTracking(true);
    return true;
}

bool DialogMCGraphs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cursorEdit && event->type() == QEvent::FocusOut) OnCursorKillFocus();
    return ThemedDialog::eventFilter(watched, event);
}

void DialogMCGraphs::mouseMoveEvent(QMouseEvent* event) {
    if (m_owner) m_owner->HighlightItem(-1, -1, false);
    ThemedDialog::mouseMoveEvent(event);
}

namespace {

// repaint draws at once rather than queueing the update.
void redraw(CCurvexgraphctrl1& graph) {
    if (QWidget* w = graph.widget()) w->repaint();
}

}  // namespace

// Nothing happens without results, for every vertical bar. The dye spin takes only line codes and
// wraps: with 3 dyes, index 2 plus a line up gives 3, which becomes 0; index 0 minus one becomes
// 2. Page and thumb codes on it return unhandled.
void DialogMCGraphs::OnVScroll(QAbstractSlider* source, int code, int thumb) {
    if (!m_owner || !m_owner->HasResults()) return;
    CFrmMC& w = *m_owner;
    if (source == m_dyeSpin) {
        int dye = m_dyeCombo->currentIndex();
        if (code == SB_LINEUP) ++dye;
        else if (code == SB_LINEDOWN) --dye;
        else return;
        if (dye < 0) dye = w.m_dyeCount - 1;
        if (dye >= w.m_dyeCount) dye = 0;
        w.m_view.SetSelectedDye(dye);
        w.Recalculate();
        return;
    }
    const ScrollRange range = MCScrollRange(source);
    const int position = scrollPosition(range, code, source->value(), thumb);
    // The bar is moved first, then its value is set under m_updating so the change is not taken as
    // a user action.
    source->setSliderPosition(position);
    if (source == m_zoomY || source == m_zoomX) {
        m_updating = true;
        source->setValue(position);
        m_updating = false;
        // The zoom stored is inverted against the slider's maximum. With a maximum of 10, position
        // 3 stores a zoom of 7.
        if (source == m_zoomY)
            w.m_view.SetZoomY(source->maximum() - position);
        else
            w.m_view.SetZoomX(source->maximum() - position);
        // Zoom and scroll changes made here only repaint the graph. No Recalculate runs.
        redraw(m_graphCtl);
    } else if (source == m_scrollY) {
        m_updating = true;
        source->setValue(position);
        m_updating = false;
        // Vertical scrolling is inverted against ScrollRange::limit(). Horizontal scrolling below
        // stores the position as it is.
        w.m_view.SetScrollY(range.limit() - position);
        redraw(m_graphCtl);
    }
}

void DialogMCGraphs::OnHScroll(QAbstractSlider* source, int code, int thumb) {
    if (!m_owner) return;
    CFrmMC& w = *m_owner;
    const ScrollRange range = MCScrollRange(source);
    if (source == m_cursorBar) {
        // Only the cursor bar needs results. Horizontal scrolling and smoothing act without them.
        if (!w.HasResults()) return;
        const int position = scrollPosition(range, code, source->value(), thumb);
        source->setSliderPosition(position);
        // The cursor bar's position is taken directly as the cursor's read index.
        w.m_view.SetCursorIndex(position);
        w.Recalculate();
    } else if (source == m_scrollX) {
        const int position = scrollPosition(range, code, source->value(), thumb);
        source->setSliderPosition(position);
        m_updating = true;
        source->setValue(position);
        m_updating = false;
        w.m_view.SetScrollX(position);
        redraw(m_graphCtl);
    } else if (source == m_smoothSlider) {
        const int position = scrollPosition(range, code, source->value(), thumb);
        source->setSliderPosition(position);
        // The smoothing maps linearly from the slider's range onto m_smoothMin..m_smoothMax. With
        // 0..10 and 0..100, position 4 gives 0 + 0.4 × 100 = 40. Equal slider ends give
        // m_smoothMin and avoid dividing by zero.
        const int lo = source->minimum(), hi = source->maximum();
        const float smoothing =
            hi == lo ? w.m_smoothMin
                     : w.m_smoothMin + float(position - lo) / float(hi - lo) * (w.m_smoothMax - w.m_smoothMin);
        w.m_view.SetSmoothing(smoothing);
        w.Recalculate();
    }
}

void DialogMCGraphs::OnCycleChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    // The increment is scaled by 1000 and truncated, so 0.5 gives a multiple of 500. The dragged
    // cursor temperature is rounded to it, written back to the graph, and stored as a read index.
    const int multiple = int(w.m_increment * 1000.0f);
    const float t = float(RoundToMultiple(double(m_graphCtl.GetcurrentCycle()), multiple, 3));
    m_graphCtl.SetcurrentCycle(t);
    w.m_view.SetCursorIndex(w.TempToRead(t));
    w.Recalculate();
}

void DialogMCGraphs::OnLeftThresholdChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    // The threshold snaps to a read's temperature by the round trip TempToRead then ReadToTemp.
    // Its snapped value is then read back and stored as the left bound's index.
    m_graphCtl.SetleftThreshold(w.ReadToTemp(w.TempToRead(m_graphCtl.GetleftThreshold())));
    w.m_view.SetLeftBoundIndex(w.TempToRead(m_graphCtl.GetleftThreshold()));
    w.Recalculate();
}

void DialogMCGraphs::OnRightThresholdChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    // The same snap and store as the left threshold, for the right bound.
    m_graphCtl.SetrightThreshold(w.ReadToTemp(w.TempToRead(m_graphCtl.GetrightThreshold())));
    w.m_view.SetRightBoundIndex(w.TempToRead(m_graphCtl.GetrightThreshold()));
    w.Recalculate();
}

void DialogMCGraphs::OnGraphSelected(const std::string& key) {
    if (!m_owner) return;
    // A non-empty key is read with atoi, so a key that is not a number gives 0. An empty key
    // clears the highlight. The third argument is true here and false for hovers.
    m_owner->HighlightItem(key.empty() ? -1 : std::atoi(key.c_str()), -1, true);
}

void DialogMCGraphs::OnCursorKillFocus() {
    if (!m_owner || m_updating) return;
    CFrmMC& w = *m_owner;
    // The edit's range runs from the first read's temperature to the last read's. The range and
    // step are refreshed before valid() is asked. A valid, non-empty value is stored as a cursor
    // index, with no Recalculate here.
    const int last = w.StepReadCount() - 1;
    m_cursorEdit->SetRange(double(w.ReadToTemp(0)), double(w.ReadToTemp(last)));
    m_cursorEdit->SetAuxValue(double(tempStep(w)));
    if (m_cursorEdit->valid() && !m_cursorEdit->text().isEmpty())
        w.m_view.SetCursorIndex(w.TempToRead(float(m_cursorEdit->GetValue())));
}

void DialogMCGraphs::OnCursorChange() {
    // Only text that has become invalid is replaced, by the temperature of the stored cursor
    // index. m_updating stops the textChanged that SetValue itself raises from coming back here.
    if (!m_owner || m_updating || m_cursorEdit->valid()) return;
    m_updating = true;
    m_cursorEdit->SetValue(double(m_owner->ReadToTemp(m_owner->m_view.cursorIndex())));
    m_updating = false;
}

void DialogMCGraphs::OnWellListHover(int row) {
    if (!m_owner) return;
    const std::vector<ResultWellListEntry>& list = m_owner->m_view.wellList();
    // Grid row 1 is the first list entry: row 3 highlights list[2].well. Rows outside the list,
    // and -1, clear the highlight.
    const int k = row - 1;
    m_owner->HighlightItem(k >= 0 && size_t(k) < list.size() ? list[size_t(k)].well : -1, -1, false);
}

void DialogMCGraphs::OnSetListHover(int row) {
    if (!m_owner) return;
    const int k = row - 1;
    const bool listed = k >= 0 && size_t(k) < m_owner->m_view.setList().size();
    // Sets are numbered after the wells. With 96 wells, hovering row 2 highlights item 96 + 1 =
    // 97, and a negative well count counts as 0.
    m_owner->HighlightItem(listed ? std::max(m_owner->m_wellCount, 0) + k : -1, -1, false);
}
