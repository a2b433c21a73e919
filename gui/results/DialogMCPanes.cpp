/*
 * Builds the melting-curve window's three panes in dialog units: the graphs pane with its hosted
 * plate and graph controls, the options pane, and the output pane with its result grids. The
 * graphs pane creates the options pane in its own OnInitDialog and moves it onto a hidden
 * placeholder. The panes keep no results: a user action writes a setting into the owner window's
 * view cache (m_view) and mostly calls Recalculate, while ShowBaselineRange and ShowPeakBounds
 * write values back. The m_updating flags mark such writes so that the change handlers do not feed
 * them back. Every bar and slider goes through wireScroll, which turns Qt slider actions into
 * scroll codes and leaves the new position to the handler.
 */
#include "gui/results/DialogMCPanes.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "analysis/MeltingCurve.h"
#include "gui/results/CFrmMC.h"
#include "gui/run/StatusMath.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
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
// Codes 7 to 10 carry a value (zoom and scroll) and are wired through OnValueEvent; 2, 11 and 12
// carry none and go through OnEvent.
constexpr int kEvAmpXChanged = 7;
constexpr int kEvAmpYChanged = 8;
constexpr int kEvScrollXChanged = 9;
constexpr int kEvScrollYChanged = 10;
constexpr int kEvLeftThresholdChanged = 11;
constexpr int kEvRightThresholdChanged = 12;

// Gives the widget its control id unless id is negative (unnamed labels and frames pass -1), sets
// its rectangle from the pane's dialog units and returns it with the type it was passed as, so the
// caller can keep it as a member.
template <class Pane, class W>
W* place(Pane* pane, W* w, int id, int x, int y, int width, int height) {
    if (id >= 0) kvui::setControlId(w, id);
    w->setGeometry(pane->dlu(x, y, width, height));
    return w;
}

// Each of the pane's bars and sliders passes its actions through the scroll
// rule to `handle` (the code and the thumb's position).
void wireScroll(QAbstractSlider* bar, std::function<void(int code, int thumb)> handle) {
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, handle](int action) {
        // The thumb is read before the reset below, so the position a drag has already reached
        // still gets to the handler as `thumb`.
        const int thumb = bar->sliderPosition();
        // The handler decides the position; until then the bar stays.
        bar->setSliderPosition(bar->value());
        handle(scrollCodeOfAction(action), thumb);
    });
}

// The cursor temperature's step: the melting analysis's, else the window's.
float tempStep(CFrmMC& w) { return w.m_melt ? w.m_melt->getTempIncrement() : w.m_increment; }

}  // namespace

// For example, a QScrollBar with range 0..91 and page 10 gives an upper end of 91 + 10 - 1 = 100;
// a slider, or a bar with page 0, keeps its Qt maximum.
ScrollRange MCScrollRange(const QAbstractSlider* bar) {
    const bool scrollBar = dynamic_cast<const QScrollBar*>(bar) != nullptr;
    const int page = bar->pageStep();
    // Qt's maximum of a scroll bar is the scroll limit.
    const int maximum = scrollBar && page > 0 ? bar->maximum() + page - 1 : bar->maximum();
    return ScrollRange{bar->minimum(), maximum, page, scrollBar};
}

// This is the inverse of MCScrollRange. With min 0, max 100 and page 10, the Qt maximum becomes
// the scroll limit (max - page + 1 = 91), and MCScrollRange adds page - 1 to get 100 back.
void MCSetScrollRange(QScrollBar* bar, int minimum, int maximum, int page) {
    const ScrollRange r{minimum, maximum, page, true};
    bar->setRange(minimum, r.limit());
    bar->setPageStep(page);
}

// ---- the options pane

DialogMCOpts1::DialogMCOpts1(QWidget* parent) : ThemedChildDialog(kDialogId, parent) {
    resize(dlu(0, 0, 150, 162).size());
    place(this, new QGroupBox("!Options", this), 1348, 0, 0, 148, 90);
    m_blanks = place(this, new QCheckBox("Subtract Blanks", this), 1256, 3, 10, 65, 10);
    m_baseline = place(this, new QCheckBox("Subtract Baseline", this), 1349, 3, 22, 74, 10);
    m_rangeMin = place(this, new QRadioButton("Minimum Over Temperature Range", this), 1265, 17, 33, 126, 10);
    m_rangeAvg = place(this, new QRadioButton("Average Over Temperature Range", this), 1267, 17, 43, 125, 10);
    m_globalMin = place(this, new QRadioButton("Global Minimum", this), 1263, 17, 54, 65, 10);
    // An untitled frame around the temperature-range row.
    place(this, new QGroupBox(this), -1, 4, 63, 140, 23);
    place(this, new QLabel("!Temp Range", this), 1330, 6, 72, 56, 10);
    m_rangeFirst = place(this, new CNumericEdit(this), 1269, 63, 70, 21, 12);
    m_rangeFirstSpin = place(this, new QScrollBar(Qt::Vertical, this), 1351, 84, 70, 12, 12);
    place(this, new QLabel("To", this), -1, 97, 72, 9, 10);
    m_rangeLast = place(this, new CNumericEdit(this), 1271, 107, 70, 21, 12);
    m_rangeLastSpin = place(this, new QScrollBar(Qt::Vertical, this), 1352, 128, 70, 12, 12);
    place(this, new QGroupBox("!Display", this), -1, 0, 91, 148, 37);
    m_intensity = place(this, new QRadioButton("Intensity", this), 1018, 4, 102, 42, 10);
    m_derivative = place(this, new QRadioButton("-dI / dT", this), 1041, 55, 102, 40, 10);
    m_both = place(this, new QRadioButton("Both", this), 1048, 107, 102, 31, 10);
    m_relative = place(this, new QCheckBox("Show Relative Intensities", this), 1050, 4, 115, 95, 10);
    place(this, new QGroupBox("!Peak Location Boundaries", this), -1, 0, 130, 148, 31);
    place(this, new QLabel("!Left", this), -1, 3, 144, 29, 10);
    m_leftBound = place(this, new CNumericEdit(this), 1056, 36, 142, 23, 12);
    m_leftSpin = place(this, new QScrollBar(Qt::Vertical, this), 1081, 59, 142, 12, 12);
    place(this, new QLabel("!Right", this), -1, 72, 144, 28, 10);
    m_rightBound = place(this, new CNumericEdit(this), 1075, 105, 142, 23, 12);
    m_rightSpin = place(this, new QScrollBar(Qt::Vertical, this), 1090, 128, 142, 12, 12);

    // Two radio groups: the baseline method and the display mode.
    auto* methods = new QButtonGroup(this);
    for (QRadioButton* r : {m_rangeMin, m_rangeAvg, m_globalMin}) methods->addButton(r);
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* r : {m_intensity, m_derivative, m_both}) modes->addButton(r);

    // Every control of this pane goes through act. Nothing passes while m_updating is set or no
    // owner is set; otherwise the setting is written and the window recalculates at once.
    auto act = [this](const std::function<void(CFrmMC&)>& f) {
        if (m_updating || !m_owner) return;
        f(*m_owner);
        m_owner->Recalculate();
    };
    QObject::connect(m_blanks, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBlanks(on); }); });
    QObject::connect(m_baseline, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBaseline(on); }); });
    // Each radio captures its number by value (m = method), because a structured binding cannot be
    // captured by a lambda before C++20.
    const std::pair<QRadioButton*, int> methodOf[] = {{m_rangeMin, 2}, {m_rangeAvg, 1}, {m_globalMin, 3}};
    for (auto [radio, method] : methodOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = method]() { act([m](CFrmMC& w) { w.m_view.SetBaselineMethod(m); }); });
    const std::pair<QRadioButton*, int> modeOf[] = {{m_intensity, 1}, {m_derivative, 2}, {m_both, 3}};
    for (auto [radio, mode] : modeOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = mode]() { act([m](CFrmMC& w) { w.m_view.SetGraphMode(m); }); });
    QObject::connect(m_relative, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetRelativeIntensities(on); }); });
}

bool DialogMCOpts1::OnInitDialog() {
    ThemedChildDialog::OnInitDialog();
    // The peak bounds take two digits, the baseline range four, all with one decimal.
    for (CNumericEdit* e : {m_leftBound, m_rightBound}) {
        e->SetDigits(2);
        e->SetDecimals(1);
        e->SetGridCheck(true);
    }
    for (CNumericEdit* e : {m_rangeFirst, m_rangeLast}) {
        e->SetDigits(4);
        e->SetDecimals(1);
        e->SetGridCheck(true);
    }
    // Each edit is keyed by its control id: a focus loss reaches OnEditKillFocus through
    // eventFilter, and a text change reaches OnEditChange.
    for (CNumericEdit* e : {m_leftBound, m_rightBound, m_rangeFirst, m_rangeLast}) {
        e->installEventFilter(this);
        const int id = kvui::controlId(e);
        QObject::connect(e, &QLineEdit::textChanged, [this, id]() { OnEditChange(id); });
    }
    // Each spin bar is paired with its own id, which OnSpin maps to the edit it steps; the thumb
    // is ignored because only the line up and line down codes act.
    const std::pair<QScrollBar*, int> spins[] = {
        {m_leftSpin, 1081}, {m_rightSpin, 1090}, {m_rangeFirstSpin, 1351}, {m_rangeLastSpin, 1352}};
    for (auto [bar, id] : spins) wireScroll(bar, [this, id = id](int code, int) { OnSpin(id, code); });
    return true;
}

// A focus loss on any watched numeric edit commits its value; the event still goes on to the base
// filter.
bool DialogMCOpts1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        if (auto* e = dynamic_cast<CNumericEdit*>(watched)) OnEditKillFocus(kvui::controlId(e));
    return ThemedChildDialog::eventFilter(watched, event);
}

// Maps the four edit ids to their edits. Any other id gives null, which every caller treats as
// nothing to do.
CNumericEdit* DialogMCOpts1::editOf(int id) const {
    switch (id) {
    case 1056: return m_leftBound;
    case 1075: return m_rightBound;
    case 1269: return m_rangeFirst;
    case 1271: return m_rangeLast;
    default: return nullptr;
    }
}

namespace {

// An edit takes a range, a step and, when it holds another, a value.
void showEdit(CNumericEdit* e, float minimum, float maximum, float step, float value) {
    // The value is set only when the edit is empty or shows another number, so an unchanged value
    // leaves the text as it is and causes no textChanged.
    e->SetRange(double(minimum), double(maximum));
    e->SetAuxValue(double(step));
    if (e->text().isEmpty() || float(e->GetValue()) != value) e->SetValue(double(value));
}

}  // namespace

// Each edit's range stops at the other's value, so first cannot pass last. With start 40, end 95,
// first 60 and last 80, last gets the range 60..95 and first gets 40..80. The previous m_updating
// is restored rather than cleared, so a call made during another update keeps it set.
void DialogMCOpts1::ShowBaselineRange(float first, float last, float start, float end, float step) {
    const bool updating = m_updating;
    m_updating = true;
    showEdit(m_rangeLast, first, end, step, last);
    showEdit(m_rangeFirst, start, last, step, first);
    m_updating = updating;
}

// Unlike the baseline ends, the bounds stay one step apart. With left 60, right 80 and step 0.5,
// right gets the range 60.5..end and left gets start..79.5.
void DialogMCOpts1::ShowPeakBounds(float left, float right, float start, float end, float step) {
    const bool updating = m_updating;
    m_updating = true;
    showEdit(m_rightBound, left + step, end, step, right);
    showEdit(m_leftBound, start, right - step, step, left);
    m_updating = updating;
}

// Commits a typed temperature: the window turns it into a read index, the view cache stores it,
// and the window recalculates. Invalid or empty text, or a window without results, leaves the
// settings as they were.
void DialogMCOpts1::OnEditKillFocus(int id) {
    CNumericEdit* e = editOf(id);
    if (!e || m_updating || !m_owner || !m_owner->HasResults()) return;
    if (!e->valid() || e->text().isEmpty()) return;
    CFrmMC& w = *m_owner;
    const int read = w.TempToRead(float(e->GetValue()));
    switch (id) {
    case 1056: w.m_view.SetLeftBoundIndex(read); break;
    case 1075: w.m_view.SetRightBoundIndex(read); break;
    case 1269: w.m_view.SetBaselineFirst(read); break;
    case 1271: w.m_view.SetBaselineLast(read); break;
    default: return;
    }
    w.Recalculate();
}

// While the text is not valid, the edit is reset to the temperature of the read now in the view
// cache; valid text waits for OnEditKillFocus. The last branch of the chain below can only be
// 1271, since editOf has already filtered the id.
void DialogMCOpts1::OnEditChange(int id) {
    CNumericEdit* e = editOf(id);
    if (!e || m_updating || !m_owner || e->valid()) return;
    const MCViewCache& v = m_owner->m_view;
    const int read = id == 1056 ? v.leftBoundIndex() : id == 1075 ? v.rightBoundIndex()
                   : id == 1269 ? v.baselineFirst() : v.baselineLast();
    // m_updating covers SetValue, so the textChanged it raises returns at once.
    m_updating = true;
    e->SetValue(double(m_owner->ReadToTemp(read)));
    m_updating = false;
}

// Steps one edit by one read through the numbered steps below. It returns false only when the
// window has no owner or no results, and returns true for codes other than line up and line down
// without acting.
bool DialogMCOpts1::OnSpin(int barId, int code) {
    if (!m_owner || !m_owner->HasResults()) return false;
    if (code != SB_LINEUP && code != SB_LINEDOWN) return true;
    CFrmMC& w = *m_owner;
    const int editId = barId == 1081 ? 1056 : barId == 1090 ? 1075 : barId == 1351 ? 1269 : barId == 1352 ? 1271 : 0;
    CNumericEdit* e = editOf(editId);
    if (!e) return true;
    // 1.
    int lo = w.TempToRead(float(e->rules().minValue));
    int hi = w.TempToRead(float(e->rules().maxValue));
    const int cur = w.TempToRead(float(e->GetValue()));
    // 2. One read more, so that an end may push the other end of its pair.
    const int reads = w.m_melt ? w.m_melt->getReadCount() : w.m_readCount;
    // For example, with the right bound at read 20 and the left at 19, the right edit's lo is 20
    // (left + step). Lowering lo to 19 lets a line-down reach 19, and step 4 then pushes the left
    // bound to 18. The checks against 1 and reads - 2 stop an end from pushing its partner below
    // read 0 or beyond reads - 1.
    switch (editId) {
    case 1075:
        if (lo != 1 && lo > w.TempToRead(float(m_leftBound->rules().minValue))) --lo;
        break;
    case 1056:
        if (hi != reads - 2 && hi < w.TempToRead(float(m_rightBound->rules().maxValue))) ++hi;
        break;
    case 1271:
        if (lo > w.TempToRead(float(m_rangeFirst->rules().minValue))) --lo;
        break;
    case 1269:
        if (hi < w.TempToRead(float(m_rangeLast->rules().maxValue))) ++hi;
        break;
    default: break;
    }
    // 3.
    int value = code == SB_LINEUP ? cur + 1 : cur - 1;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    // 4.
    const bool bounds = editId == 1056 || editId == 1075;
    // The peak bounds stay at least one read apart, while the baseline ends may meet (gap 0). When
    // the moved end crosses the gap, the other end is shifted by one read; that is enough because
    // the moved end itself moved by only one.
    const int gap = bounds ? 1 : 0;
    int lower = bounds ? w.m_view.leftBoundIndex() : w.m_view.baselineFirst();
    int upper = bounds ? w.m_view.rightBoundIndex() : w.m_view.baselineLast();
    if (editId == 1056 || editId == 1269) {
        lower = value;
        if (value > upper - gap) ++upper;
    } else {
        upper = value;
        if (lower > value - gap) --lower;
    }
    // 5.
    if (bounds) {
        w.m_view.SetRightBoundIndex(upper);
        w.m_view.SetLeftBoundIndex(lower);
    } else {
        w.m_view.SetBaselineLast(upper);
        w.m_view.SetBaselineFirst(lower);
    }
    // 6.
    w.Recalculate();
    return true;
}

// ---- the graphs pane

DialogMCGraphs::DialogMCGraphs(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    place(this, new QGroupBox("!Plate", this), 1119, 4, 3, 214, 162);
    // The placeholder only reserves its template place and stays hidden; OnInitDialog creates the
    // plate control over nearly the same rectangle.
    m_platePlaceholder = place(this, new QGroupBox("Plate Placeholder", this), 1584, 9, 11, 203, 132);
    m_platePlaceholder->hide();
    place(this, new QLabel("!Dye", this), 1208, 6, 150, 22, 10);
    m_dyeCombo = place(this, new QComboBox(this), 1509, 33, 148, 40, 12);
    m_dyeSpin = place(this, new QScrollBar(Qt::Vertical, this), 1222, 73, 148, 12, 12);
    place(this, new QLabel("!Temp", this), -1, 88, 150, 30, 10);
    m_cursorBar = place(this, new QScrollBar(Qt::Horizontal, this), 1102, 123, 148, 66, 12);
    m_cursorEdit = place(this, new CNumericEdit(this), 1096, 189, 148, 24, 13);
    place(this, new QGroupBox("!Graphed Samples", this), 1214, 221, 3, 228, 162);
    place(this, new QLabel("!Group", this), -1, 223, 16, 32, 10);
    m_groupCombo = place(this, new QComboBox(this), 1544, 260, 14, 68, 12);
    m_manage = place(this, new QPushButton("Manage...", this), 1543, 331, 14, 43, 12);
    m_wellsRadio = place(this, new QRadioButton("Wells", this), 1542, 379, 16, 31, 10);
    m_setsRadio = place(this, new QRadioButton("Sets", this), 1541, 413, 16, 30, 10);
    m_wellList = place(this, new GridCtrl(this), 1540, 225, 32, 220, 128);
    // The well and set lists share one rectangle, and the set list starts hidden.
    m_setList = place(this, new GridCtrl(this), 1539, 225, 32, 220, 128);
    m_setList->hide();
    m_wellList->SetEditable(false);
    m_setList->SetEditable(false);
    // Reserves the place where OnInitDialog moves the options pane.
    m_optsPlaceholder = place(this, new QGroupBox("Placeholder", this), 1276, 453, 3, 148, 161);
    // The step label and the read-only step edit are made but kept hidden.
    place(this, new QLabel("Step", this), 1205, 476, 152, 16, 11)->hide();
    m_stepEdit = place(this, new CNumericEdit(this), 1123, 518, 148, 18, 14);
    m_stepEdit->setReadOnly(true);
    m_stepEdit->hide();
    place(this, new QGroupBox("!Melting Curve Graph", this), 1061, 4, 166, 597, 215);
    place(this, new QLabel("!Smooth", this), 1332, 433, 174, 80, 10);
    m_smoothSlider = place(this, new QSlider(Qt::Horizontal, this), 1331, 520, 171, 75, 12);
    m_zoomY = place(this, new QSlider(Qt::Vertical, this), 1025, 13, 191, 13, 60);
    place(this, new QLabel("Y", this), -1, 15, 252, 10, 9);
    m_zoomX = place(this, new QSlider(Qt::Vertical, this), 1020, 13, 268, 13, 60);
    place(this, new QLabel("X", this), -1, 15, 329, 10, 9);
    m_scrollY = place(this, new QScrollBar(Qt::Vertical, this), 1010, 29, 188, 8, 170);
    m_scrollX = place(this, new QScrollBar(Qt::Horizontal, this), 1006, 37, 367, 558, 8);

    // activated is emitted for choices made by the user, not for programmatic index changes;
    // m_updating is checked as well.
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

// The options pane is also a Qt child of this pane; deleting it here removes it from the children
// Qt deletes afterwards.
DialogMCGraphs::~DialogMCGraphs() {
    delete m_optsPane;
    m_optsPane = nullptr;
}

// Forwards the owner to the options pane if it already exists. OnInitDialog hands m_owner to the
// pane when it creates it, so SetOwner may come before or after initialisation.
void DialogMCGraphs::SetOwner(CFrmMC* owner) {
    m_owner = owner;
    if (m_optsPane) m_optsPane->SetOwner(owner);
}

bool DialogMCGraphs::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    // The options pane is made only now, placed at the hidden placeholder's top-left and raised
    // above it.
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
    m_plateCtl.Create(this, dlu(8, 12, 203, 132));
    // Control ids are given only when the hosted control yielded a widget.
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
    // Each value event maps to a view-cache setter through a member pointer; the handler stores
    // the graph's new value and recalculates the window.
    const std::pair<int, void (MCViewCache::*)(int)> values[] = {{kEvAmpXChanged, &MCViewCache::SetZoomX},
                                                                 {kEvAmpYChanged, &MCViewCache::SetZoomY},
                                                                 {kEvScrollXChanged, &MCViewCache::SetScrollX},
                                                                 {kEvScrollYChanged, &MCViewCache::SetScrollY}};
    for (auto [event, setter] : values)
        m_graphCtl.OnValueEvent(event, [this, set = setter](int32_t v) {
            if (!m_owner) return;
            (m_owner->m_view.*set)(v);
            m_owner->Recalculate();
        });

    // Bars and sliders, the cursor edit and the lists.
    for (QAbstractSlider* bar : {static_cast<QAbstractSlider*>(m_dyeSpin), static_cast<QAbstractSlider*>(m_zoomY),
                                 static_cast<QAbstractSlider*>(m_zoomX), static_cast<QAbstractSlider*>(m_scrollY)})
        wireScroll(bar, [this, bar](int code, int thumb) { OnVScroll(bar, code, thumb); });
    for (QAbstractSlider* bar : {static_cast<QAbstractSlider*>(m_cursorBar), static_cast<QAbstractSlider*>(m_scrollX),
                                 static_cast<QAbstractSlider*>(m_smoothSlider)})
        wireScroll(bar, [this, bar](int code, int thumb) { OnHScroll(bar, code, thumb); });
    m_cursorEdit->installEventFilter(this);
    QObject::connect(m_cursorEdit, &QLineEdit::textChanged, [this]() { OnCursorChange(); });
    QObject::connect(m_setsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->OnShowSets();
    });
    QObject::connect(m_wellsRadio, &QRadioButton::clicked, [this]() {
        if (m_owner) m_owner->OnShowWells();
    });
    // Hovering over the well list only highlights; a click on the set list also goes to the owner.
    m_wellList->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) OnWellListHover(n.row);
    };
    m_setList->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) OnSetListHover(n.row);
        if (n.code == NM_CLICK && m_owner) m_owner->OnSetGridClick(n.row, n.column);
    };
    // Mouse tracking lets moves over the pane reach mouseMoveEvent without a button held.
    setMouseTracking(true);
    return true;
}

bool DialogMCGraphs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cursorEdit && event->type() == QEvent::FocusOut) OnCursorKillFocus();
    return ThemedDialog::eventFilter(watched, event);
}

// A move over the pane itself passes well -1 to HighlightItem, as hovering outside any list row
// does.
void DialogMCGraphs::mouseMoveEvent(QMouseEvent* event) {
    if (m_owner) m_owner->HighlightItem(-1, -1, false);
    ThemedDialog::mouseMoveEvent(event);
}

namespace {

// repaint draws at once instead of queueing an update, so the new zoom or scroll shows before the
// handler returns.
void redraw(CCurvexgraphctrl1& graph) {
    if (QWidget* w = graph.widget()) w->repaint();
}

}  // namespace

// The dye spin steps the combo's current dye and wraps around: up from the last dye (m_dyeCount -
// 1) gives 0, and down from 0 gives the last. Other codes on the spin do nothing.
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
    // Zoom and the vertical scroll store inverted values: a zoom slider with maximum 10 moved to 3
    // stores zoom 7, and the vertical scroll stores limit - position.
    const ScrollRange range = MCScrollRange(source);
    const int position = scrollPosition(range, code, source->value(), thumb);
    source->setSliderPosition(position);
    if (source == m_zoomY || source == m_zoomX) {
        m_updating = true;
        source->setValue(position);
        m_updating = false;
        if (source == m_zoomY)
            w.m_view.SetZoomY(source->maximum() - position);
        else
            w.m_view.SetZoomX(source->maximum() - position);
        // Zoom and scroll changes only repaint the graph; unlike the dye, cursor and smoothing,
        // they do not call Recalculate.
        redraw(m_graphCtl);
    } else if (source == m_scrollY) {
        m_updating = true;
        source->setValue(position);
        m_updating = false;
        w.m_view.SetScrollY(range.limit() - position);
        redraw(m_graphCtl);
    }
}

// Only the cursor bar needs results; the horizontal scroll and the smoothing slider act whenever
// an owner is set.
void DialogMCGraphs::OnHScroll(QAbstractSlider* source, int code, int thumb) {
    if (!m_owner) return;
    CFrmMC& w = *m_owner;
    const ScrollRange range = MCScrollRange(source);
    if (source == m_cursorBar) {
        if (!w.HasResults()) return;
        const int position = scrollPosition(range, code, source->value(), thumb);
        source->setSliderPosition(position);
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
        const int lo = source->minimum(), hi = source->maximum();
        // Smoothing is linear in the slider position. With range 0..10, m_smoothMin 1, m_smoothMax
        // 3 and position 5, the result is 1 + 0.5 × 2 = 2; a slider whose ends are equal gives
        // m_smoothMin.
        const float smoothing =
            hi == lo ? w.m_smoothMin
                     : w.m_smoothMin + float(position - lo) / float(hi - lo) * (w.m_smoothMax - w.m_smoothMin);
        w.m_view.SetSmoothing(smoothing);
        w.Recalculate();
    }
}

// Snaps the graph's cursor: multiple is the window's increment in thousandths (0.5 gives 500), and
// RoundToMultiple rounds the graph's value with it. The snapped value goes back to the graph and,
// as a read, to the view cache.
void DialogMCGraphs::OnCycleChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    const int multiple = int(w.m_increment * 1000.0f);
    const float t = float(RoundToMultiple(double(m_graphCtl.GetcurrentCycle()), multiple, 3));
    m_graphCtl.SetcurrentCycle(t);
    w.m_view.SetCursorIndex(w.TempToRead(t));
    w.Recalculate();
}

void DialogMCGraphs::OnLeftThresholdChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    // A dragged threshold is snapped by a round trip from temperature to read and back. The
    // snapped value, as a read, then becomes the left bound.
    m_graphCtl.SetleftThreshold(w.ReadToTemp(w.TempToRead(m_graphCtl.GetleftThreshold())));
    w.m_view.SetLeftBoundIndex(w.TempToRead(m_graphCtl.GetleftThreshold()));
    w.Recalculate();
}

void DialogMCGraphs::OnRightThresholdChanged() {
    if (!m_owner || !m_graphCtl.created()) return;
    CFrmMC& w = *m_owner;
    // The right threshold is snapped and stored the same way.
    m_graphCtl.SetrightThreshold(w.ReadToTemp(w.TempToRead(m_graphCtl.GetrightThreshold())));
    w.m_view.SetRightBoundIndex(w.TempToRead(m_graphCtl.GetrightThreshold()));
    w.Recalculate();
}

void DialogMCGraphs::OnGraphSelected(const std::string& key) {
    if (!m_owner) return;
    // The key is parsed with atoi, so a non-numeric key gives 0 and an empty key gives -1. The
    // last argument is true here and false for hover highlights.
    m_owner->HighlightItem(key.empty() ? -1 : std::atoi(key.c_str()), -1, true);
}

void DialogMCGraphs::OnCursorKillFocus() {
    if (!m_owner || m_updating) return;
    CFrmMC& w = *m_owner;
    const int last = w.StepReadCount() - 1;
    // The range is refreshed to the first and last read's temperatures before validity is checked,
    // so a typed value is judged against the current reads. Unlike the cursor bar, no Recalculate
    // follows.
    m_cursorEdit->SetRange(double(w.ReadToTemp(0)), double(w.ReadToTemp(last)));
    m_cursorEdit->SetAuxValue(double(tempStep(w)));
    if (m_cursorEdit->valid() && !m_cursorEdit->text().isEmpty())
        w.m_view.SetCursorIndex(w.TempToRead(float(m_cursorEdit->GetValue())));
}

void DialogMCGraphs::OnCursorChange() {
    // While the text is not valid, the edit is reset to the cursor read's temperature, with
    // m_updating guarding its own textChanged.
    if (!m_owner || m_updating || m_cursorEdit->valid()) return;
    m_updating = true;
    m_cursorEdit->SetValue(double(m_owner->ReadToTemp(m_owner->m_view.cursorIndex())));
    m_updating = false;
}

void DialogMCGraphs::OnWellListHover(int row) {
    if (!m_owner) return;
    const std::vector<MCWellListEntry>& list = m_owner->m_view.wellList();
    // Grid row 0 holds no entry, so k = row - 1. Rows outside the list, including -1, highlight
    // well -1.
    const int k = row - 1;
    m_owner->HighlightItem(k >= 0 && size_t(k) < list.size() ? list[size_t(k)].well : -1, -1, false);
}

void DialogMCGraphs::OnSetListHover(int row) {
    if (!m_owner) return;
    const int k = row - 1;
    const bool listed = k >= 0 && size_t(k) < m_owner->m_view.setList().size();
    // Sets are numbered after the wells: with 96 wells, set-list row 1 highlights item 96 and row
    // 3 highlights item 98. A negative well count counts as 0.
    m_owner->HighlightItem(listed ? std::max(m_owner->m_wellCount, 0) + k : -1, -1, false);
}

// ---- the output pane

DialogMCOutput::DialogMCOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_showAll = place(this, new QRadioButton("Show All Wells and Sets", this), 1547, 5, 8, 95, 10);
    m_showSelected = place(this, new QRadioButton("Show Selected Only", this), 1546, 105, 8, 81, 10);
    m_copy = place(this, new QPushButton("Copy to Clipboard", this), 1297, 522, 5, 80, 18);
    place(this, new QGroupBox("!Sets", this), -1, 4, 24, 598, 97);
    m_setGrid = place(this, new GridCtrl(this), 1499, 8, 34, 590, 82);
    place(this, new QGroupBox("!Wells", this), -1, 4, 123, 598, 258);
    m_wellGrid = place(this, new GridCtrl(this), 1545, 8, 136, 590, 238);
    m_setGrid->SetEditable(false);
    m_wellGrid->SetEditable(false);

    QObject::connect(m_copy, &QPushButton::clicked, [this]() { OnCopyToClipboard(); });
    // Either radio asks the owner to rebuild the result tables; nothing here records which radio
    // was clicked.
    for (QRadioButton* r : {m_showAll, m_showSelected})
        QObject::connect(r, &QRadioButton::clicked, [this]() {
            if (m_owner) m_owner->UpdateResultTables();
        });
    m_setGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnSetGridHeaderClick(n.row, n.column);
    };
    m_wellGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnWellGridHeaderClick(n.row, n.column);
    };
}

std::string DialogMCOutput::CopyText() const {
    static const char* const headings[12] = {"Well / Set",          "Dye",
                                             "Content",             "Description",
                                             "FWHM",                "(-dI/dT max)",
                                             "Tm (-dI/dT max)",     "Avg Tm (-dI/dT max)",
                                             "Max Tm (-dI/dT max)", "Min Tm (-dI/dT max)",
                                             "SD Tm (-dI/dT max)",  "Wellset Type"};
    const std::string eol = "\r\n";
    std::string text;
    for (const char* h : headings) text += std::string(h) + "\t";
    text += eol + eol;
    // The output's third field (Content) reads set-grid column 3, and grid column 2 goes last,
    // under "Wellset Type".
    static const int setCells[12] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};
    // Grid row 0 is skipped, so an empty grid adds only the blank line after it.
    for (int r = 1; r < m_setGrid->GetRowCount(); ++r) {
        for (int c : setCells) text += m_setGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    text += eol;
    for (int r = 1; r < m_wellGrid->GetRowCount(); ++r) {
        // Only well-grid columns 0 to 6 are copied, under the shared twelve-field header line.
        for (int c = 0; c < 7; ++c) text += m_wellGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    return text;
}

void DialogMCOutput::OnCopyToClipboard() {
    if (!CopyTextToClipboard(CopyText(), this)) MessageBoxf("Error copying the data to the clipboard.  Sorry.");
}
