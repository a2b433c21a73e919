/*
 * Provides the scroll helpers the melting-curve panes share, and the options pane. MCScrollRange
 * and MCSetScrollRange convert between Qt's bar range and a ScrollRange. MCWireScroll turns each
 * slider action into a scroll code for a handler that then sets the position itself. The pane's
 * check boxes and radios write to the owner's view cache and call Recalculate. Four numeric edits
 * and their spin bars edit the baseline range and peak bounds as read indices, converted with
 * TempToRead and ReadToTemp. m_updating, set while ShowBaselineRange, ShowPeakBounds or
 * OnEditChange write the edits, keeps the handlers from passing those writes on.
 */
#include "gui/results/DialogMCOpts1.h"

#include "analysis/MeltingCurve.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/CFrmMC.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>

#include <functional>

// Only a QScrollBar with a positive page has its upper end widened by page − 1. A Qt range of
// 0..90 with page 10 reports 99. Sliders keep Qt's maximum.
ScrollRange MCScrollRange(const QAbstractSlider* bar) {
    const bool scrollBar = dynamic_cast<const QScrollBar*>(bar) != nullptr;
    const int page = bar->pageStep();
    // Qt's maximum of a scroll bar is the scroll limit.
    const int maximum = scrollBar && page > 0 ? bar->maximum() + page - 1 : bar->maximum();
    return ScrollRange{bar->minimum(), maximum, page, scrollBar};
}

// Qt's maximum is set to the range's limit(), and the page step afterwards.
void MCSetScrollRange(QScrollBar* bar, int minimum, int maximum, int page) {
    const ScrollRange r{minimum, maximum, page, true};
    bar->setRange(minimum, r.limit());
    bar->setPageStep(page);
}

void MCWireScroll(QAbstractSlider* bar, std::function<void(int code, int thumb)> handle) {
    // When actionTriggered fires, Qt has already moved sliderPosition to the proposed spot but not
    // yet its value. That spot is kept as the thumb before the bar is put back.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, handle](int action) {
        const int thumb = bar->sliderPosition();
        // The handler decides the position; until then the bar stays.
        bar->setSliderPosition(bar->value());
        handle(scrollCodeOfAction(action), thumb);
    });
}

// ---- the pane

DialogMCOpts1::DialogMCOpts1(QWidget* parent) : ThemedChildDialog(kDialogId, parent) {
    resize(dlu(0, 0, 150, 162).size());
    placeControl(this, new QGroupBox("!Options", this), 1348, 0, 0, 148, 90);
    m_blanks = placeControl(this, new QCheckBox("Subtract Blanks", this), 1256, 3, 10, 65, 10);
    m_baseline = placeControl(this, new QCheckBox("Subtract Baseline", this), 1349, 3, 22, 74, 10);
    m_rangeMin = placeControl(this, new QRadioButton("Minimum Over Temperature Range", this), 1265, 17, 33, 126, 10);
    m_rangeAvg = placeControl(this, new QRadioButton("Average Over Temperature Range", this), 1267, 17, 43, 125, 10);
    m_globalMin = placeControl(this, new QRadioButton("Global Minimum", this), 1263, 17, 54, 65, 10);
    placeControl(this, new QGroupBox(this), -1, 4, 63, 140, 23);
    placeControl(this, new QLabel("!Temp Range", this), 1330, 6, 72, 56, 10);
    m_rangeFirst = placeControl(this, new CNumericEdit(this), 1269, 63, 70, 21, 12);
    m_rangeFirstSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1351, 84, 70, 12, 12);
    placeControl(this, new QLabel("To", this), -1, 97, 72, 9, 10);
    m_rangeLast = placeControl(this, new CNumericEdit(this), 1271, 107, 70, 21, 12);
    m_rangeLastSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1352, 128, 70, 12, 12);
    placeControl(this, new QGroupBox("!Display", this), -1, 0, 91, 148, 37);
    m_intensity = placeControl(this, new QRadioButton("Intensity", this), 1018, 4, 102, 42, 10);
    m_derivative = placeControl(this, new QRadioButton("-dI / dT", this), 1041, 55, 102, 40, 10);
    m_both = placeControl(this, new QRadioButton("Both", this), 1048, 107, 102, 31, 10);
    m_relative = placeControl(this, new QCheckBox("Show Relative Intensities", this), 1050, 4, 115, 95, 10);
    placeControl(this, new QGroupBox("!Peak Location Boundaries", this), -1, 0, 130, 148, 31);
    placeControl(this, new QLabel("!Left", this), -1, 3, 144, 29, 10);
    m_leftBound = placeControl(this, new CNumericEdit(this), 1056, 36, 142, 23, 12);
    m_leftSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1081, 59, 142, 12, 12);
    placeControl(this, new QLabel("!Right", this), -1, 72, 144, 28, 10);
    m_rightBound = placeControl(this, new CNumericEdit(this), 1075, 105, 142, 23, 12);
    m_rightSpin = placeControl(this, new QScrollBar(Qt::Vertical, this), 1090, 128, 142, 12, 12);

    // Two radio groups: the baseline method and the display mode.
    auto* methods = new QButtonGroup(this);
    for (QRadioButton* r : {m_rangeMin, m_rangeAvg, m_globalMin}) methods->addButton(r);
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* r : {m_intensity, m_derivative, m_both}) modes->addButton(r);

    // Each check box or radio action does nothing while m_updating is set or without an owner;
    // otherwise it changes the cache and then recalculates.
    auto act = [this](const std::function<void(CFrmMC&)>& f) {
        if (m_updating || !m_owner) return;
        f(*m_owner);
        m_owner->Recalculate();
    };
    // clicked is not emitted by setChecked, so checks the window sets do not come back here.
    QObject::connect(m_blanks, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBlanks(on); }); });
    QObject::connect(m_baseline, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetSubtractBaseline(on); }); });
    const std::pair<QRadioButton*, int> methodOf[] = {{m_rangeMin, 2}, {m_rangeAvg, 1}, {m_globalMin, 3}};
    for (auto [radio, method] : methodOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = method]() { act([m](CFrmMC& w) { w.m_view.SetBaselineMethod(m); }); });
    const std::pair<QRadioButton*, int> modeOf[] = {{m_intensity, 1}, {m_derivative, 2}, {m_both, 3}};
    for (auto [radio, mode] : modeOf)
        QObject::connect(radio, &QRadioButton::clicked, [act, m = mode]() { act([m](CFrmMC& w) { w.m_view.SetGraphMode(m); }); });
    QObject::connect(m_relative, &QCheckBox::clicked, [act](bool on) { act([on](CFrmMC& w) { w.m_view.SetRelativeIntensities(on); }); });
}

// The peak bounds take 2 digits and the baseline range takes 4, each with one decimal.
bool DialogMCOpts1::OnInitDialog() {
    ThemedChildDialog::OnInitDialog();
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
    for (CNumericEdit* e : {m_leftBound, m_rightBound, m_rangeFirst, m_rangeLast}) {
        e->installEventFilter(this);
        // Each edit's control id is captured so OnEditChange and OnEditKillFocus can map it back
        // through editOf.
        const int id = kvui::controlId(e);
        QObject::connect(e, &QLineEdit::textChanged, [this, id]() { OnEditChange(id); });
    }
    const std::pair<QScrollBar*, int> spins[] = {
        {m_leftSpin, 1081}, {m_rightSpin, 1090}, {m_rangeFirstSpin, 1351}, {m_rangeLastSpin, 1352}};
    // Each spin bar is keyed by its own id, and the thumb position is ignored.
    for (auto [bar, id] : spins) MCWireScroll(bar, [this, id = id](int code, int) { OnSpin(id, code); });
    return true;
}

bool DialogMCOpts1::eventFilter(QObject* watched, QEvent* event) {
    // Only the four edits have this filter installed, so any CNumericEdit losing focus here is one
    // of them.
    if (event->type() == QEvent::FocusOut)
        if (auto* e = dynamic_cast<CNumericEdit*>(watched)) OnEditKillFocus(kvui::controlId(e));
    return ThemedChildDialog::eventFilter(watched, event);
}

CNumericEdit* DialogMCOpts1::editOf(int id) const {
    switch (id) {
    case 1056: return m_leftBound;
    case 1075: return m_rightBound;
    case 1269: return m_rangeFirst;
    case 1271: return m_rangeLast;
    // Other ids give null, and every caller returns on null.
    default: return nullptr;
    }
}

namespace {

// An edit takes a range, a step and, when it holds another, a value.
void showEdit(CNumericEdit* e, float minimum, float maximum, float step, float value) {
    e->SetRange(double(minimum), double(maximum));
    e->SetAuxValue(double(step));
    // The range and step are set before the value. The text is rewritten only when it is empty or
    // shows another value.
    if (e->text().isEmpty() || float(e->GetValue()) != value) e->SetValue(double(value));
}

}  // namespace

void DialogMCOpts1::ShowBaselineRange(float first, float last, float start, float end, float step) {
    const bool updating = m_updating;
    m_updating = true;
    // Each edit's range stops at the other's value. With first 50, last 70, start 40 and end 95,
    // the last edit takes 50..95 and the first takes 40..70. The previous flag is restored, so a
    // call made while updating leaves it set.
    showEdit(m_rangeLast, first, end, step, last);
    showEdit(m_rangeFirst, start, last, step, first);
    m_updating = updating;
}

void DialogMCOpts1::ShowPeakBounds(float left, float right, float start, float end, float step) {
    const bool updating = m_updating;
    m_updating = true;
    // The bounds stay one step apart. With left 60, right 80 and step 0.5, the right edit takes
    // 60.5..end and the left takes start..79.5.
    showEdit(m_rightBound, left + step, end, step, right);
    showEdit(m_leftBound, start, right - step, step, left);
    m_updating = updating;
}

void DialogMCOpts1::OnEditKillFocus(int id) {
    CNumericEdit* e = editOf(id);
    // Only a valid, non-empty value with results is stored. It becomes a read index in the setter
    // matching the edit, then Recalculate runs.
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

void DialogMCOpts1::OnEditChange(int id) {
    CNumericEdit* e = editOf(id);
    // Only invalid text is restored, to the temperature of the index the cache holds. Ids reaching
    // the last branch can only be 1271, since editOf has rejected the others.
    if (!e || m_updating || !m_owner || e->valid()) return;
    const MCViewCache& v = m_owner->m_view;
    const int read = id == 1056 ? v.leftBoundIndex() : id == 1075 ? v.rightBoundIndex()
                   : id == 1269 ? v.baselineFirst() : v.baselineLast();
    m_updating = true;
    e->SetValue(double(m_owner->ReadToTemp(read)));
    m_updating = false;
}

bool DialogMCOpts1::OnSpin(int barId, int code) {
    if (!m_owner || !m_owner->HasResults()) return false;
    // Page and thumb codes count as handled but change nothing. false is returned only when there
    // are no results.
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
    switch (editId) {
    // For the right bound, the lower limit drops by one read unless it is 1 or already at the left
    // bound's minimum. With left at read 10 and right at 11, lo becomes 10, so the right bound can
    // step down onto the left and push it.
    case 1075:
        if (lo != 1 && lo > w.TempToRead(float(m_leftBound->rules().minValue))) --lo;
        break;
    case 1056:
        // For the left bound, the upper limit rises by one read unless it is the second-last read
        // or already at the right bound's maximum.
        if (hi != reads - 2 && hi < w.TempToRead(float(m_rightBound->rules().maxValue))) ++hi;
        break;
    // The baseline pair widens only against the other edit's limit, with no end-read cap.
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
    // The bounds must stay at least one read apart, while the baseline ends may meet. In the
    // example above, right moves to 10, and since left 10 > 10 − 1 it is pushed to 9.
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
