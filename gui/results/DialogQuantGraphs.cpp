/*
 * Builds the quantitation window's graphs pane and forwards each user action to the owning
 * CFrmQuant, and every forward is skipped while no owner is set. The constructor places the
 * controls and connects their signals. OnInitDialog then creates the plate and the two graph
 * controls and the options pane, fills the mode tabs and records the start rectangles that
 * OnTabSelChange rearranges for each display mode. The owner's m_opts is the shared state:
 * spinners and edits write a dye, step or cycle into it and then call Recalculate. The
 * m_settingStep and m_settingCycle flags are raised around the pane's own writes to the edits, so
 * the change handlers ignore those writes.
 */
#include "gui/results/DialogQuantGraphs.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/Scroll.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogQuantOpts1.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace {

// The controls whose client rectangles the display modes start from.
constexpr int kRecordedIds[] = {1002, 1079, 1010, 1006, 1105, 1100, 1020, 1025, 1088, 1094, 1402};

}  // namespace

DialogQuantGraphs::DialogQuantGraphs(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    placeControl(this, new QGroupBox("!Plate", this), 1119, 4, 3, 214, 170);
    // Stays hidden; the plate control created in OnInitDialog takes a rectangle inside this area.
    m_platePlaceholder = placeControl(this, new QGroupBox("Plate Placeholder", this), 1583, 9, 11, 203, 138);
    m_platePlaceholder->hide();
    placeControl(this, new QLabel("!Dye", this), 1208, 6, 157, 26, 8);
    m_dyeCombo = placeControl(this, new QComboBox(this), 1507, 33, 155, 40, 12);
    m_dyeSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1222, 73, 155, 10, 12);
    placeControl(this, new QLabel("!Step", this), 1205, 90, 157, 26, 8);
    m_stepEdit = placeControl(this, new CNumericEdit(this), 1123, 116, 155, 20, 12);
    m_stepSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1225, 136, 155, 10, 12);
    placeControl(this, new QLabel("!Cycle", this), 1207, 151, 157, 30, 8);
    m_cycleEdit = placeControl(this, new CNumericEdit(this), 1126, 181, 155, 20, 12);
    m_cycleSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1226, 201, 155, 10, 12);
    placeControl(this, new QGroupBox("!Graphed Samples", this), 1214, 221, 3, 228, 170);
    placeControl(this, new QLabel("!Group", this), -1, 223, 16, 36, 8);
    m_groupCombo = placeControl(this, new QComboBox(this), 1537, 260, 14, 68, 12);
    m_manage = placeControl(this, new QPushButton("Manage...", this), 1538, 331, 14, 44, 14);
    m_wellsRadio = placeControl(this, new QRadioButton("Wells", this), 1535, 379, 16, 34, 10);
    m_setsRadio = placeControl(this, new QRadioButton("Sets", this), 1536, 413, 16, 34, 10);
    // The wells list and the sets list share one rectangle, and the sets list starts hidden, so
    // only the wells list shows at first.
    m_wellList = placeControl(this, new GridCtrl(this), 1534, 225, 31, 220, 136);
    m_setList = placeControl(this, new GridCtrl(this), 1533, 225, 31, 220, 136);
    m_setList->hide();
    // Marks where OnInitDialog places the options pane; it is hidden once the pane is there.
    m_optsPlaceholder = placeControl(this, new QGroupBox("Placeholder", this), 1254, 453, 3, 148, 170);
    m_graphsBox = placeControl(this, new QGroupBox("!Data and Standards", this), 1061, 4, 177, 597, 204);
    // The display modes, as tabs down the left edge of the graphs' frame.
    m_modeTab = placeControl(this, new QTabBar(this), 1333, 8, 187, 20, 189);
    // West-shaped tabs run down the left side, matching the tall, narrow rectangle given to the
    // bar.
    m_modeTab->setShape(QTabBar::RoundedWest);
    m_allDyes = placeControl(this, new QCheckBox("All Dyes", this), 1303, 53, 190, 56, 10);
    m_logScale = placeControl(this, new QCheckBox("Log Scale", this), 1301, 113, 190, 54, 10);
    m_autoScale = placeControl(this, new QCheckBox("Auto Scale", this), 1302, 169, 190, 56, 10);
    m_smoothLabel = placeControl(this, new QLabel("Smooth:", this), 1396, 231, 191, 28, 8);
    m_smoothSlider = placeControl(this, new QSlider(Qt::Horizontal, this), 1392, 259, 190, 60, 10);
    m_equation = placeControl(this, new QLabel(" y=mx+b", this), 1300, 329, 191, 133, 12);
    m_useReplicates = placeControl(this, new QCheckBox("Use Replicates", this), 1304, 463, 191, 62, 10);
    m_selectedWells = placeControl(this, new QCheckBox("Selected Wells", this), 1299, 527, 191, 64, 10);
    m_ampScroll.zoomY = placeControl(this, new QSlider(Qt::Vertical, this), 1025, 29, 205, 12, 60);
    m_ampYLabel = placeControl(this, new QLabel("Y", this), 1336, 31, 266, 8, 8);
    m_ampScroll.zoomX = placeControl(this, new QSlider(Qt::Vertical, this), 1020, 29, 276, 12, 60);
    m_ampXLabel = placeControl(this, new QLabel("X", this), 1337, 31, 337, 8, 8);
    m_ampScroll.scrollY = placeControl(this, new QScrollBar(Qt::Vertical, this), 1010, 45, 205, 8, 160);
    m_ampScroll.scrollX = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1006, 54, 365, 255, 8);
    m_stdScroll.zoomY = placeControl(this, new QSlider(Qt::Vertical, this), 1094, 311, 205, 12, 60);
    m_stdYLabel = placeControl(this, new QLabel("Y", this), 1335, 313, 266, 8, 8);
    m_stdScroll.zoomX = placeControl(this, new QSlider(Qt::Vertical, this), 1088, 311, 276, 12, 60);
    m_stdXLabel = placeControl(this, new QLabel("X", this), 1334, 313, 337, 8, 8);
    m_stdScroll.scrollY = placeControl(this, new QScrollBar(Qt::Vertical, this), 1105, 327, 205, 8, 160);
    m_stdScroll.scrollX = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1100, 335, 365, 255, 8);
    m_toggleAxis = placeControl(this, new QCheckBox("Toggle Axis", this), 1464, 337, 355, 54, 9);
    m_baselineHint = placeControl(this, new QLabel("Please Select a Baselining Option.", this), 1402, 409, 276, 109, 10);
    // An opaque white fill keeps these two readable where they lie over the standard-curve graph,
    // which is raised beneath them in OnInitDialog.
    m_baselineHint->setAutoFillBackground(true);
    m_toggleAxis->setAutoFillBackground(true);
    for (QWidget* w : {static_cast<QWidget*>(m_toggleAxis), static_cast<QWidget*>(m_baselineHint)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
    }
    // Tracking delivers mouseMoveEvent with no button held, so the highlight can be cleared as the
    // pointer crosses the pane.
    setMouseTracking(true);

    QObject::connect(m_dyeCombo, qOverload<int>(&QComboBox::activated), [this](int index) {
        if (m_owner) m_owner->OnDyeSelected(index);
    });
    QObject::connect(m_allDyes, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetAllDyes(on);
    });
    QObject::connect(m_logScale, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetLogScale(on);
    });
    QObject::connect(m_autoScale, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetAutoScale(on);
    });
    QObject::connect(m_useReplicates, &QCheckBox::clicked, [this]() {
        if (m_owner) m_owner->ApplyUseReplicates();
    });
    QObject::connect(m_wellsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->ShowWellsMode();
    });
    QObject::connect(m_setsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->ShowSetsMode();
    });
    // The smoothing slider moves by the scroll rule; its value goes to the
    // window.
    QObject::connect(m_smoothSlider, &QSlider::actionTriggered, [this](int action) {
        // The range is taken from the slider itself, so the smoothing mapping follows any later
        // change to the slider's minimum, maximum or page step.
        const ScrollRange range{m_smoothSlider->minimum(), m_smoothSlider->maximum(), m_smoothSlider->pageStep(), false};
        // The new position comes from the action's scroll code, the committed value and the
        // dragged position. Example: with smoothRange 1..5 on a 0..100 slider, p = 50 is sent as 1
        // + 0.5 × 4 = 3.
        const int p = scrollPosition(range, scrollCodeOfAction(action), m_smoothSlider->value(),
                                     m_smoothSlider->sliderPosition());
        m_smoothSlider->setSliderPosition(p);
        if (m_owner) m_owner->SetSmoothWidth(GetSmoothingAt(p));
    });
    // Both handlers return early while the matching m_settingStep or m_settingCycle flag is set,
    // so text written by SetStep, SetCycle or the focus-out restore is not sent back to the owner.
    QObject::connect(m_stepEdit, &QLineEdit::textChanged, [this]() { OnStepChange(); });
    QObject::connect(m_cycleEdit, &QLineEdit::textChanged, [this]() { OnCycleChange(); });
    // The filter watches for focus leaving these edits, so an invalid or empty entry can be put
    // back to the last accepted value.
    m_stepEdit->installEventFilter(this);
    m_cycleEdit->installEventFilter(this);
    const std::pair<QScrollBar*, int> spinners[] = {{m_dyeSpin, 1222}, {m_stepSpin, 1225}, {m_cycleSpin, 1226}};
    for (auto [bar, id] : spinners) {
        // A range of 0..2 with the thumb in the middle keeps both arrows usable. The handler puts
        // the thumb back to 1 after each action, so only the action's code carries meaning.
        bar->setRange(0, 2);
        bar->setValue(1);
        QObject::connect(bar, &QScrollBar::actionTriggered, [this, b = bar, i = id](int action) {
            b->setSliderPosition(1);
            OnSpinner(i, scrollCodeOfAction(action));
        });
    }
    QObject::connect(m_selectedWells, &QCheckBox::clicked, [this]() {
        if (m_owner) m_owner->UpdateStandardCurve();
    });
    QObject::connect(m_toggleAxis, &QCheckBox::clicked, [this](bool on) {
        if (m_owner) m_owner->SetStdAxesSwapped(on);
    });
    QObject::connect(m_manage, &QPushButton::clicked, [this]() {
        if (m_owner) m_owner->OnManageWellGroups();
    });
    QObject::connect(m_groupCombo, qOverload<int>(&QComboBox::activated), [this](int) {
        if (m_owner) m_owner->OnAnalysisSetSelected();
    });
    QObject::connect(m_modeTab, &QTabBar::currentChanged, [this](int) { OnTabSelChange(); });
    // Clicks pass the grid row less one together with the column, while hovers pass the row
    // unchanged.
    m_setList->onNotify = [this](const GridNotify& n) {
        if (!m_owner) return;
        if (n.code == NM_CLICK) m_owner->OnSetListClick(n.row - 1, n.column);
        else if (n.code == NM_HOVER) m_owner->OnSetListHover(n.row);
    };
    m_wellList->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_HOVER) m_owner->OnWellListHover(n.row);
    };
}

DialogQuantGraphs::~DialogQuantGraphs() = default;

// If the options pane already exists it gets the same owner; otherwise OnInitDialog passes m_owner
// to it when it is created.
void DialogQuantGraphs::SetOwner(CFrmQuant* owner) {
    m_owner = owner;
    if (m_opts1) m_opts1->SetOwner(owner);
}

// Sets the edits' digit rules and creates the hosted controls. It then creates the options pane,
// fills the tabs and finally records rectangles, so m_recorded holds the final start geometry of
// every control.
bool DialogQuantGraphs::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    m_stepEdit->SetDigits(2);
    m_stepEdit->SetDecimals(0);
    m_cycleEdit->SetDigits(3);
    m_cycleEdit->SetDecimals(0);
    m_cycleEdit->SetRange(-1, -1);
    // Each hosted control gets a control id so that Control() and id lookups reach its widget; a
    // control whose widget was not made is skipped.
    m_plateCtl.Create(this, dlu(8, 12, 203, 135));
    if (QWidget* w = m_plateCtl.widget()) kvui::setControlId(w, 1030);
    m_ampGraphCtl.Create(this, dlu(54, 205, 255, 160));
    if (QWidget* w = m_ampGraphCtl.widget()) kvui::setControlId(w, 1002);
    m_stdGraphCtl.Create(this, dlu(335, 205, 255, 160));
    if (QWidget* w = m_stdGraphCtl.widget()) kvui::setControlId(w, 1079);
    // Raising happens in stacking order: the graphs first, then the plate, then the two overlays
    // last, so each later raise lies on top of the ones before it.
    for (CCurvexgraphctrl1* g : {&m_ampGraphCtl, &m_stdGraphCtl})
        if (QWidget* w = g->widget()) w->raise();
    if (QWidget* w = m_plateCtl.widget()) w->raise();
    // "Toggle Axis" and the hint lie over the standard curve.
    m_toggleAxis->raise();
    m_baselineHint->raise();
    // The cycle event reads the graph's current cycle at the moment it fires and passes it on; the
    // threshold events only notify the owner.
    m_ampGraphCtl.OnEvent(kGraphEvCycleChanged, [this]() {
        if (m_owner) m_owner->OnCycleCursorMoved(m_ampGraphCtl.GetcurrentCycle());
    });
    m_ampGraphCtl.OnEvent(kGraphEvThresholdChanged, [this]() {
        if (m_owner) m_owner->OnThresholdDrag();
    });
    m_ampGraphCtl.OnEvent(kGraphEvThresholdMoveDone, [this]() {
        if (m_owner) m_owner->OnThresholdDragEnd();
    });
    m_ampGraphCtl.OnKeyEvent(kGraphEvGraphSelected, [this](const std::string& key) {
        if (m_owner) m_owner->OnAmpCurveSelected(key);
    });
    m_stdGraphCtl.OnKeyEvent(kGraphEvPlotPointSelected, [this](const std::string& key) {
        if (m_owner) m_owner->OnStdPointSelected(key);
    });
    m_stdGraphCtl.OnKeyEvent(kGraphEvPlotPointLClicked, [this](const std::string& key) {
        if (m_owner) m_owner->OnStandardPointClick(key);
    });
    m_plateCtl.OnWellSelectionChanged([this](int32_t well) {
        if (m_owner) m_owner->OnPlateWellSelectionChanged(well);
    });
    m_plateCtl.OnWellMouseOver([this](int32_t well) {
        if (m_owner) m_owner->OnPlateWellHover(well);
    });
    m_plateCtl.OnWellSelectionSequenceEnded([this]() {
        if (m_owner) m_owner->OnPlateSelectionDone();
    });
    // The scroll bars and zoom sliders are tied to a graph only when that graph was created;
    // otherwise they stay inert.
    if (m_ampGraphCtl.created()) wireGraphScrollers(m_ampScroll, m_ampGraphCtl, nullptr);
    if (m_stdGraphCtl.created()) wireGraphScrollers(m_stdScroll, m_stdGraphCtl, nullptr);

    // The pane is created here rather than in the constructor, so SetOwner calls made before this
    // point reach it only through m_owner.
    m_opts1 = new DialogQuantOpts1(this);
    m_opts1->move(m_optsPlaceholder->geometry().topLeft());
    m_opts1->SetOwner(m_owner);
    m_opts1->InitDialog();
    m_optsPlaceholder->hide();
    // Placed without resizing: the pane shows the options' left column; the
    // right column lies past the pane's edge and is used only through code.
    m_opts1->show();

    // Signals are blocked so that adding the first tab does not run OnTabSelChange in the middle
    // of setup.
    m_modeTab->blockSignals(true);
    for (const char* item : {"Both", "Data", "Standards"}) m_modeTab->addTab(item);
    m_modeTab->setCurrentIndex(0);
    m_modeTab->blockSignals(false);
    // Cleared first so a repeated initialisation does not leave duplicate ids; RecordedRect
    // returns the first match it finds.
    m_recorded.clear();
    for (int id : kRecordedIds)
        if (QWidget* w = Control(id)) m_recorded.emplace_back(id, w->geometry());
    return true;
}

// Maps the recorded ids to their widgets. Graph ids give null when that graph was not made, and
// any other id gives null.
QWidget* DialogQuantGraphs::Control(int id) const {
    switch (id) {
    case 1002: return m_ampGraphCtl.widget();
    case 1079: return m_stdGraphCtl.widget();
    case 1010: return m_ampScroll.scrollY;
    case 1006: return m_ampScroll.scrollX;
    case 1105: return m_stdScroll.scrollY;
    case 1100: return m_stdScroll.scrollX;
    case 1020: return m_ampScroll.zoomX;
    case 1025: return m_ampScroll.zoomY;
    case 1088: return m_stdScroll.zoomX;
    case 1094: return m_stdScroll.zoomY;
    case 1402: return m_baselineHint;
    default: return nullptr;
    }
}

// A linear search over m_recorded; an id that was never recorded gives a null QRect.
QRect DialogQuantGraphs::RecordedRect(int id) const {
    for (const auto& [i, r] : m_recorded)
        if (i == id) return r;
    return QRect();
}

// Rebuilds the layout from the recorded rectangles each time, so switching modes never piles up
// changes. A is the amplification graph's start rectangle and B is the standard curve's. It does
// nothing until OnInitDialog has recorded them.
void DialogQuantGraphs::OnTabSelChange() {
    if (m_recorded.empty()) return;
    const int mode = m_modeTab->currentIndex();
    const QRect A = RecordedRect(1002), B = RecordedRect(1079);
    auto put = [this](int id, const QRect& r) {
        if (QWidget* w = Control(id)) w->setGeometry(r);
    };
    auto show = [this](std::initializer_list<QWidget*> widgets, bool on) {
        for (QWidget* w : widgets)
            if (w) w->setVisible(on);
    };
    // Every control back at its place, then the mode's changes.
    for (const auto& [id, r] : m_recorded) put(id, r);
    for (QLabel* l : {m_ampYLabel, m_ampXLabel, m_stdYLabel, m_stdXLabel}) l->show();
    // The hint is wanted only with an owner whose applied options leave baseline subtraction off,
    // and it can show only in modes 0 and 2.
    const bool baselineOff = m_owner && !m_owner->m_appliedOpts.subtractBaseline;
    QWidget* amp = m_ampGraphCtl.widget();
    QWidget* std = m_stdGraphCtl.widget();
    const std::initializer_list<QWidget*> ampParts = {amp, m_ampScroll.scrollX, m_ampScroll.scrollY, m_ampScroll.zoomX,
                                                      m_ampScroll.zoomY, m_allDyes, m_logScale, m_autoScale,
                                                      m_smoothSlider, m_smoothLabel};
    const std::initializer_list<QWidget*> stdParts = {std, m_stdScroll.scrollX, m_stdScroll.scrollY, m_stdScroll.zoomX,
                                                      m_stdScroll.zoomY, m_selectedWells, m_useReplicates,
                                                      m_equation, m_toggleAxis};
    // The standard curve's rectangle is used for placing the overlays; mode 2 widens it, and mode
    // 1 never uses it.
    QRect graph = B;
    if (mode == 1) {
        // QRect::right() is left + width − 1, hence the + 1. Example: A.left 54 and B.right 589
        // give a width of 589 − 54 + 1 = 536, spanning both start rectangles.
        const QRect wide(A.left(), A.top(), B.right() - A.left() + 1, A.height());
        put(1002, wide);
        const QRect bar = RecordedRect(1006);
        // The horizontal bar keeps its recorded height and top but takes on the widened graph's
        // left edge and width.
        put(1006, QRect(wide.left(), bar.top(), wide.width(), bar.height()));
        show(ampParts, true);
        show(stdParts, false);
        show({m_ampYLabel, m_ampXLabel}, true);
        show({m_stdYLabel, m_stdXLabel, m_baselineHint}, false);
        m_graphsBox->setTitle("Data");
        if (m_ampGraphCtl.created()) m_ampGraphCtl.SetsupressOutput(false);
        if (m_owner) m_owner->m_showBaselineHint = false;
    } else if (mode == 2) {
        graph = QRect(A.left(), A.top(), B.right() - A.left() + 1, A.height());
        put(1079, graph);
        const QRect bar = RecordedRect(1100);
        put(1100, QRect(graph.left(), bar.top(), graph.width(), bar.height()));
        // The standard curve's vertical bar and zoom sliders move to the amplification graph's
        // recorded spots, so the amplification "Y" and "X" labels now sit beside them and the
        // standard labels are hidden.
        put(1105, RecordedRect(1010));
        put(1094, RecordedRect(1025));
        put(1088, RecordedRect(1020));
        show(ampParts, false);
        show(stdParts, true);
        show({m_ampYLabel, m_ampXLabel}, true);
        show({m_stdYLabel, m_stdXLabel}, false);
        m_baselineHint->setVisible(baselineOff);
        m_graphsBox->setTitle("Standards");
        // Output is suppressed only while the amplification graph is hidden in mode 2.
        if (m_ampGraphCtl.created()) m_ampGraphCtl.SetsupressOutput(true);
        if (m_owner) m_owner->m_showBaselineHint = true;
    } else {
        show(ampParts, true);
        show(stdParts, true);
        m_baselineHint->setVisible(baselineOff);
        m_graphsBox->setTitle("Data and Standards");
        if (m_ampGraphCtl.created()) m_ampGraphCtl.SetsupressOutput(false);
        if (m_owner) m_owner->m_showBaselineHint = true;
    }
    // The axis toggle sits 4 px in from the graph's left and 2 px above its bottom. Example:
    // bottom 364 and height 15 give y = 364 + 1 − 15 − 2 = 348. The hint keeps its recorded top
    // and is centred across the graph: left 54, width 536 and hint width 109 give x = 54 + 213 =
    // 267.
    if (mode != 1) {
        const QSize t = m_toggleAxis->size();
        m_toggleAxis->move(graph.left() + 4, graph.bottom() + 1 - t.height() - 2);
        const QRect hint = RecordedRect(1402);
        m_baselineHint->move(graph.left() + (graph.width() - hint.width()) / 2, hint.top());
    }
}

// Only the two line codes act, and only once the owner has results. The dye, the index into the
// read-step list and the cycle each step by one and wrap around.
void DialogQuantGraphs::OnSpinner(int id, int code) {
    if (!m_owner || !m_owner->HasResults()) return;
    if (code != SB_LINEUP && code != SB_LINEDOWN) return;
    const int delta = code == SB_LINEUP ? 1 : -1;
    // Wraps in both directions. Example with count 3: index 2 going up becomes 0, and index 0
    // going down becomes 2. A count of 0 or less always gives 0.
    auto wrap = [delta](int index, int count) {
        if (count <= 0) return 0;
        index += delta;
        if (index < 0) return count - 1;
        if (index >= count) return 0;
        return index;
    };
    QuantViewOpts& o = m_owner->m_opts;
    if (id == 1222) o.dye = wrap(o.dye, m_owner->GetDyeCount());
    else if (id == 1225) o.step = wrap(o.step, int(m_readStepList.size()));
    else if (id == 1226) o.cycle = wrap(o.cycle, o.cycleCount);
    else return;
    m_owner->Recalculate();
}

// A valid, non-empty entry is kept. Otherwise the range is reset from the read steps, shown one
// higher, and the last accepted step is written back under m_settingStep so OnStepChange ignores
// the write.
void DialogQuantGraphs::OnStepKillFocus() {
    if (m_stepEdit->valid() && !m_stepEdit->text().isEmpty()) return;
    if (!m_readStepList.empty()) m_stepEdit->SetRange(m_readStepList.front() + 1, m_readStepList.back() + 1);
    m_settingStep = true;
    m_stepEdit->SetValue(m_lastStep);
    m_settingStep = false;
}

void DialogQuantGraphs::OnCycleKillFocus() {
    if (m_cycleEdit->valid() && !m_cycleEdit->text().isEmpty()) return;
    m_settingCycle = true;
    m_cycleEdit->SetValue(m_lastCycle);
    m_settingCycle = false;
}

// Only watches focus loss; the event is still passed to the base filter, so it is never consumed
// here.
bool DialogQuantGraphs::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_stepEdit) OnStepKillFocus();
        if (watched == m_cycleEdit) OnCycleKillFocus();
    }
    return ThemedDialog::eventFilter(watched, event);
}

// Clears the highlight by passing −1, −1 to the owner.
void DialogQuantGraphs::mouseMoveEvent(QMouseEvent* event) {
    // Only over the pane itself: a move a child leaves unhandled is not ours.
    if (m_owner && !childAt(event->position().toPoint())) m_owner->HighlightItem(-1, -1, false);
    ThemedDialog::mouseMoveEvent(event);
}

// m_lastStep is kept in the shown form (s + 1), the same form OnStepKillFocus writes back.
void DialogQuantGraphs::SetStep(int s) {
    m_settingStep = true;
    m_stepEdit->SetValue(s + 1);
    m_settingStep = false;
    m_lastStep = s + 1;
}

// Rounds the shown value and removes the + 1 offset, so a shown 3 gives step 2.
int DialogQuantGraphs::GetStep() const { return int(std::lround(m_stepEdit->GetValue())) - 1; }

// As with the step, m_lastCycle holds the shown, one-based cycle.
void DialogQuantGraphs::SetCycle(int c) {
    m_settingCycle = true;
    m_cycleEdit->SetValue(c + 1);
    m_cycleEdit->update();
    m_settingCycle = false;
    m_lastCycle = c + 1;
}

int DialogQuantGraphs::GetCycle() const { return int(std::lround(m_cycleEdit->GetValue())) - 1; }

// Shown cycles run from 1 to count.
void DialogQuantGraphs::SetCycleRange(int count) { m_cycleEdit->SetRange(1, count); }

int DialogQuantGraphs::GetDyeIndex() const { return m_dyeCombo->currentIndex(); }

// Maps v linearly from the owner's smoothing range onto each slider's own range, for this pane's
// slider and for the options pane's width slider. Example: range 1..5, slider 0..100, v = 2 gives
// 25. An empty range (hi equal to lo) leaves both sliders unchanged.
void DialogQuantGraphs::SetSmoothing(float v) {
    if (!m_owner) return;
    const float lo = m_owner->m_smoothRange[0], hi = m_owner->m_smoothRange[1];
    if (hi == lo) return;
    v = std::clamp(v, lo, hi);
    auto position = [&](const QSlider* s) {
        return int(std::lround(s->minimum() + double(v - lo) / (hi - lo) * (s->maximum() - s->minimum())));
    };
    m_smoothSlider->setValue(position(m_smoothSlider));
    if (m_opts1) m_opts1->m_smoothWidth->setValue(position(m_opts1->m_smoothWidth));
}

float DialogQuantGraphs::GetSmoothing() const { return GetSmoothingAt(m_smoothSlider->value()); }

// The inverse of SetSmoothing's mapping. Example: position 25 on 0..100 with range 1..5 gives 2.0.
// A slider with no span gives lo.
float DialogQuantGraphs::GetSmoothingAt(int position) const {
    if (!m_owner) return 0.0f;
    const float lo = m_owner->m_smoothRange[0], hi = m_owner->m_smoothRange[1];
    const int rmin = m_smoothSlider->minimum(), rmax = m_smoothSlider->maximum();
    if (rmax == rmin) return lo;
    return float(lo + double(position - rmin) / (rmax - rmin) * (hi - lo));
}

// The range is reset on every change because an entry that is not a read step sets it to (0, −1)
// and stops there. m_opts.step receives the step's index in the list, not the step number.
// Example: list {0, 2, 5} with a typed 3 finds 2 at index 1.
void DialogQuantGraphs::OnStepChange() {
    if (m_settingStep || !m_owner || !m_owner->HasResults()) return;
    if (!m_readStepList.empty())
        m_stepEdit->SetRange(m_readStepList.front() + 1, m_readStepList.back() + 1);
    if (!m_stepEdit->valid() || m_stepEdit->text().isEmpty()) return;
    const int value = int(std::lround(m_stepEdit->GetValue()));
    const auto it = std::find(m_readStepList.begin(), m_readStepList.end(), value - 1);
    if (it == m_readStepList.end()) {
        m_stepEdit->SetRange(0, -1);
        return;
    }
    m_lastStep = value;
    m_owner->m_opts.step = int(it - m_readStepList.begin());
    m_owner->Recalculate();
}

// A valid entry becomes both the last accepted cycle (one-based) and the owner's zero-based cycle
// before recalculation.
void DialogQuantGraphs::OnCycleChange() {
    if (m_settingCycle || !m_owner || !m_owner->HasResults()) return;
    if (!m_cycleEdit->valid() || m_cycleEdit->text().isEmpty()) return;
    m_lastCycle = int(std::lround(m_cycleEdit->GetValue()));
    m_owner->m_opts.cycle = m_lastCycle - 1;
    m_owner->Recalculate();
}
