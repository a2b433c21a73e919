/*
 * Builds the quantitation options pane: blank and baseline subtraction, the baseline method,
 * pre-threshold trimming, the averaging cycle range and the threshold mode and value. It also
 * builds a right-hand column with baselining and smoothing controls. Handlers act only when
 * active(), which needs an owner and m_live. They either call the owner's setters or write the
 * current dye's entry in m_dyeOpts or m_opts and then call Recalculate. The trim slider maps
 * reversed onto the owner's trim range, and the smoothing width maps directly onto the owner's
 * smoothing range. m_live is cleared around the pane's own edit writes, so those writes are not
 * applied back.
 */
#include "gui/results/DialogQuantOpts1.h"

#include "gui/kit/NumericEdit.h"
#include "gui/kit/Scroll.h"
#include "gui/results/CFrmQuant.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// Every label made this way has the same height of 8.
QLabel* label(DialogQuantOpts1* pane, const char* text, int id, int x, int y, int width) {
    return placeControl(pane, new QLabel(text, pane), id, x, y, width, 8);
}

// A spinner: a small vertical scroll bar whose arrows are the only part used.
QScrollBar* spinner(DialogQuantOpts1* pane, int id, int x, int y) {
    // Range 0..2 with the thumb at 1 keeps both arrows usable; the connected handler recentres it
    // after each action.
    auto* s = placeControl(pane, new QScrollBar(Qt::Vertical, pane), id, x, y, 10, 14);
    s->setRange(0, 2);
    s->setValue(1);
    return s;
}

}  // namespace

DialogQuantOpts1::DialogQuantOpts1(QWidget* parent) : ThemedChildDialog(kDialogId, parent) {
    resize(dlu(0, 0, 267, 170).size());
    setMouseTracking(true);
    // The group box is only 148 wide inside the 267-wide pane, which is why the right column falls
    // outside the visible part.
    placeControl(this, new QGroupBox("!Options", this), 1073, 0, 0, 148, 170);
    m_blanks = placeControl(this, new QCheckBox("Subtract Blanks", this), 1245, 9, 11, 100, 10);
    m_baseline = placeControl(this, new QCheckBox("Subtract Baseline", this), 1309, 9, 23, 100, 10);
    m_rangeMin = placeControl(this, new QRadioButton("Minimum Over Cycle Range", this), 1239, 22, 35, 120, 9);
    m_rangeAvg = placeControl(this, new QRadioButton("Average Over Cycle Range", this), 1241, 22, 44, 120, 9);
    m_globalMin = placeControl(this, new QRadioButton("Global Minimum", this), 1237, 22, 54, 120, 9);
    m_trend = placeControl(this, new QRadioButton("Trend", this), 1238, 22, 62, 120, 9);
    m_trim = placeControl(this, new QCheckBox("Suppress Pre-Threshold Data", this), 1246, 9, 75, 106, 10);
    m_trimSlider = placeControl(this, new QSlider(Qt::Horizontal, this), 1475, 117, 76, 27, 10);
    m_trimSlider->setTickPosition(QSlider::NoTicks);
    label(this, "!Cycle Range", 1192, 5, 98, 62);
    m_first = placeControl(this, new CNumericEdit(this), 1179, 68, 97, 18, 12);
    m_firstSpin = spinner(this, 1230, 86, 97);
    label(this, "To", 1194, 99, 98, 12);
    m_last = placeControl(this, new CNumericEdit(this), 1182, 111, 97, 18, 12);
    m_lastSpin = spinner(this, 1231, 129, 97);
    label(this, "!Threshold", 1197, 4, 118, 80);
    m_manual = placeControl(this, new QRadioButton("Manual", this), 1134, 8, 130, 40, 10);
    m_threshold = placeControl(this, new CNumericEdit(this), 1131, 49, 129, 40, 12);
    m_sigmaMode = placeControl(this, new QRadioButton("Standard Deviation Over Cycle Range", this), 1138, 8, 145, 76, 18);
    // The button shows a shorter two-line text, while the accessible name keeps the full wording.
    m_sigmaMode->setText("Std. Dev. Over\nCycle Range");
    m_sigmaMode->setAccessibleName("Standard Deviation Over Cycle Range");
    label(this, "X", -1, 86, 148, 8);
    m_sigma = placeControl(this, new CNumericEdit(this), 1173, 97, 146, 30, 12);
    m_sigmaSpin = spinner(this, 1228, 127, 146);
    // The right column, outside the visible part of the pane.
    label(this, "!Baselining", -1, 186, 30, 60);
    m_baselineCombo = placeControl(this, new QComboBox(this), 1604, 170, 46, 90, 12);
    m_automatic = placeControl(this, new QRadioButton("Automatic", this), 1613, 203, 9, 60, 9);
    m_manualMode = placeControl(this, new QRadioButton("Manual", this), 1107, 203, 19, 60, 9);
    m_sigmoid = placeControl(this, new QCheckBox("Sigmoid Smooth", this), 1247, 187, 115, 70, 10);
    m_smooth = placeControl(this, new QCheckBox("Smooth", this), 1612, 185, 137, 60, 10);
    label(this, "Smooth Width:", -1, 158, 152, 54);
    m_smoothWidth = placeControl(this, new QSlider(Qt::Horizontal, this), 1614, 214, 151, 50, 12);

    // The three groups of radio buttons exclude only within themselves.
    auto* methods = new QButtonGroup(this);
    // The method group and the automatic/manual group are parented to the pane, so they live as
    // long as it does. Only m_modeGroup is kept, for SetThresholdModeRadio.
    for (QRadioButton* b : {m_rangeMin, m_rangeAvg, m_globalMin, m_trend}) methods->addButton(b);
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->addButton(m_manual);
    m_modeGroup->addButton(m_sigmaMode);
    auto* autoGroup = new QButtonGroup(this);
    autoGroup->addButton(m_automatic);
    autoGroup->addButton(m_manualMode);

    QObject::connect(m_blanks, &QCheckBox::clicked, [this](bool on) {
        if (active()) m_owner->SetSubtractBlanks(on);
    });
    QObject::connect(m_baseline, &QCheckBox::clicked, [this](bool on) {
        if (active()) m_owner->SetSubtractBaseline(on);
    });
    QObject::connect(m_trim, &QCheckBox::clicked, [this](bool on) {
        if (active()) m_owner->SetTrimPreAmp(on);
    });
    // The method numbers do not follow the on-screen order: Global Minimum is 0, even though it is
    // listed third.
    const std::pair<QRadioButton*, int> methodButtons[] = {
        {m_globalMin, 0}, {m_rangeMin, 1}, {m_rangeAvg, 2}, {m_trend, 3}};
    for (auto [button, method] : methodButtons)
        QObject::connect(button, &QRadioButton::clicked, [this, m = method]() {
            if (active()) m_owner->SetBaselineMethod(m);
        });
    // Threshold modes 1 (manual) and 3 (standard deviation) are the same numbers
    // OnThresholdOptionEdit writes.
    QObject::connect(m_manual, &QRadioButton::clicked, [this]() {
        if (!activeWithResults()) return;
        m_owner->m_dyeOpts[size_t(m_owner->m_opts.dye)].thresholdMode = 1;
        m_owner->Recalculate();
    });
    QObject::connect(m_sigmaMode, &QRadioButton::clicked, [this]() {
        if (!activeWithResults()) return;
        m_owner->m_dyeOpts[size_t(m_owner->m_opts.dye)].thresholdMode = 3;
        m_owner->Recalculate();
    });
    QObject::connect(m_threshold, &QLineEdit::textChanged, [this]() { OnThresholdEdit(); });
    QObject::connect(m_sigma, &QLineEdit::textChanged, [this]() { OnSigmaEdit(); });
    QObject::connect(m_first, &QLineEdit::textChanged, [this]() { OnCycleEdit(true); });
    QObject::connect(m_last, &QLineEdit::textChanged, [this]() { OnCycleEdit(false); });
    // Focus loss is watched on the sigma and cycle edits; the threshold edit is not filtered.
    for (QWidget* w : {static_cast<QWidget*>(m_sigma), static_cast<QWidget*>(m_first), static_cast<QWidget*>(m_last)})
        w->installEventFilter(this);
    QObject::connect(m_baselineCombo, qOverload<int>(&QComboBox::activated), [this](int index) {
        if (active()) m_owner->OnBaselineCombo(index);
    });
    QObject::connect(m_smooth, &QCheckBox::clicked, [this](bool on) {
        if (active()) m_owner->OnSmoothToggled(on);
    });
    QObject::connect(m_trimSlider, &QSlider::actionTriggered, [this](int action) {
        OnTrimScroll(scrollCodeOfAction(action), m_trimSlider->sliderPosition());
    });
    QObject::connect(m_smoothWidth, &QSlider::actionTriggered, [this](int action) {
        OnSmoothWidthScroll(scrollCodeOfAction(action), m_smoothWidth->sliderPosition());
    });
    const std::pair<QScrollBar*, int> spinners[] = {{m_sigmaSpin, 1228}, {m_firstSpin, 1230}, {m_lastSpin, 1231}};
    for (auto [bar, id] : spinners)
        QObject::connect(bar, &QScrollBar::actionTriggered, [this, b = bar, i = id](int action) {
            b->setSliderPosition(1);
            OnSpinner(i, scrollCodeOfAction(action));
        });
}

// The cycle edits take whole numbers up to four digits, and sigma is limited to 0..10 with two
// decimals.
bool DialogQuantOpts1::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    m_threshold->SetDigits(2);
    m_threshold->SetDecimals(3);
    for (CNumericEdit* e : {m_first, m_last}) {
        e->SetDigits(4);
        e->SetDecimals(0);
    }
    m_sigma->SetDigits(3);
    m_sigma->SetDecimals(2);
    m_sigma->SetRange(0.0, 10.0);
    return true;
}

void DialogQuantOpts1::mouseMoveEvent(QMouseEvent* event) {
    // Unlike the graphs pane, this clears the highlight on any move it receives while active, with
    // no check of the child under the pointer.
    if (active()) m_owner->HighlightItem(-1, -1, false);
    ThemedChildDialog::mouseMoveEvent(event);
}

bool DialogQuantOpts1::active() const { return m_owner && m_live; }

bool DialogQuantOpts1::activeWithResults() const { return active() && m_owner->HasResults(); }

// When results exist, focus loss reapplies the sigma value and restores an invalid or empty cycle
// edit.
bool DialogQuantOpts1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && activeWithResults()) {
        if (watched == m_sigma) OnSigmaEdit();
        if (watched == m_first) OnCycleKillFocus(true);
        if (watched == m_last) OnCycleKillFocus(false);
    }
    return ThemedChildDialog::eventFilter(watched, event);
}

void DialogQuantOpts1::SetThreshold(double v) {
    m_threshold->SetValue(v);
    m_threshold->update();
}

double DialogQuantOpts1::GetThreshold() const { return m_threshold->GetValue(); }
void DialogQuantOpts1::SetSigma(double v) { m_sigma->SetValue(v); }
double DialogQuantOpts1::GetSigma() const { return m_sigma->GetValue(); }
void DialogQuantOpts1::SetCycleRangeFirst(int v) { m_first->SetValue(v); }
void DialogQuantOpts1::SetCycleRangeLast(int v) { m_last->SetValue(v); }
int DialogQuantOpts1::GetCycleRangeFirst() const { return int(std::lround(m_first->GetValue())); }
int DialogQuantOpts1::GetCycleRangeLast() const { return int(std::lround(m_last->GetValue())); }

// Each range is set before its value is written, and a value is written only when it differs or
// the edit is empty, which saves a needless change. Example: first 3, last 10, count 40 gives last
// a range of 3..40 and first a range of 1..10.
void DialogQuantOpts1::SetCycleRangeEdits(int first, int last, int count) {
    m_last->SetRange(first, count);
    if (GetCycleRangeLast() != last || m_last->text().isEmpty()) m_last->SetValue(last);
    m_first->SetRange(1, last);
    if (GetCycleRangeFirst() != first || m_first->text().isEmpty()) m_first->SetValue(first);
}

// The mapping is reversed: lo lands at the slider's maximum and hi at its minimum. Example: range
// 0..10 on a 0..20 slider, v = 2.5 gives 20 − 0.25 × 20 = 15.
void DialogQuantOpts1::SetTrimSlider(float v) {
    if (!m_owner) return;
    const float lo = m_owner->m_trimRange[0], hi = m_owner->m_trimRange[1];
    if (hi == lo) return;
    const int rmin = m_trimSlider->minimum(), rmax = m_trimSlider->maximum();
    const double p = rmax - (double(v) - lo) / (hi - lo) * (rmax - rmin);
    m_trimSlider->setValue(int(std::lround(p)));
}

// The inverse of SetTrimSlider: value 15 on 0..20 with range 0..10 gives 0 + 5/20 × 10 = 2.5. A
// slider with no span gives lo.
float DialogQuantOpts1::GetTrimSlider() const {
    if (!m_owner) return 0.0f;
    const float lo = m_owner->m_trimRange[0], hi = m_owner->m_trimRange[1];
    const int rmin = m_trimSlider->minimum(), rmax = m_trimSlider->maximum();
    if (rmax == rmin) return lo;
    return float(lo + double(rmax - m_trimSlider->value()) / (rmax - rmin) * (hi - lo));
}

void DialogQuantOpts1::SetThresholdModeRadio(int id) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted to
    // clear both buttons. An id other than 1134 or 1138 leaves both unchecked.
    m_modeGroup->setExclusive(false);
    m_manual->setChecked(false);
    m_sigmaMode->setChecked(false);
    m_modeGroup->setExclusive(true);
    if (id == 1134) m_manual->setChecked(true);
    if (id == 1138) m_sigmaMode->setChecked(true);
}

void DialogQuantOpts1::OnThresholdEdit() { OnThresholdOptionEdit(m_threshold, 1); }

void DialogQuantOpts1::OnSigmaEdit() { OnThresholdOptionEdit(m_sigma, 3); }

// Does nothing unless the current dye indexes an entry of m_dyeOpts. Mode 1 writes the threshold,
// and any other mode writes the sigma multiplier.
void DialogQuantOpts1::OnThresholdOptionEdit(CNumericEdit* edit, int mode) {
    if (!activeWithResults() || m_owner->m_opts.dye < 0 ||
        m_owner->m_opts.dye >= int(m_owner->m_dyeOpts.size()))
        return;
    // Locked, so that the recalculation does not rewrite what is typed.
    edit->SetLocked(true);
    CFrmQuant::DyeOpts& d = m_owner->m_dyeOpts[size_t(m_owner->m_opts.dye)];
    d.thresholdMode = mode;
    (mode == 1 ? d.threshold : d.snSigma) = float(edit->GetValue());
    m_owner->Recalculate();
    edit->SetLocked(false);
}

// Writes the cycle bound straight into m_opts; this handler does not check it against the other
// bound.
void DialogQuantOpts1::OnCycleEdit(bool first) {
    if (!activeWithResults()) return;
    CNumericEdit* e = first ? m_first : m_last;
    if (!e->valid() || e->text().isEmpty()) return;
    const int v = int(std::lround(e->GetValue()));
    (first ? m_owner->m_opts.avgCycleFirst : m_owner->m_opts.avgCycleLast) = v;
    m_owner->Recalculate();
}

// Reads m_owner without a null check, and is reached only from the filter once activeWithResults()
// has passed. With m_live cleared, the textChanged raised by SetValue reaches OnCycleEdit, which
// stops at active(). The earlier m_live is then put back.
void DialogQuantOpts1::OnCycleKillFocus(bool first) {
    CNumericEdit* e = first ? m_first : m_last;
    if (e->valid() && !e->text().isEmpty()) return;
    const int v = first ? m_owner->m_opts.avgCycleFirst : m_owner->m_opts.avgCycleLast;
    const bool live = m_live;
    m_live = false;
    e->SetValue(v);
    m_live = live;
}

// The slider moves even when the pane is inactive; only telling the owner depends on active().
void DialogQuantOpts1::OnTrimScroll(int code, int thumb) {
    ScrollRange r{m_trimSlider->minimum(), m_trimSlider->maximum(), m_trimSlider->pageStep(), false};
    const int p = scrollPosition(r, code, m_trimSlider->value(), thumb);
    m_trimSlider->setSliderPosition(p);
    m_trimSlider->setValue(p);
    if (!active()) return;
    m_owner->SetTrimCycles(GetTrimSlider());
}

// Converts the position with the same linear mapping as the graphs pane's GetSmoothingAt, but over
// this slider's own range, and gives the value to both the owner's view and the owner.
void DialogQuantOpts1::OnSmoothWidthScroll(int code, int thumb) {
    ScrollRange r{m_smoothWidth->minimum(), m_smoothWidth->maximum(), m_smoothWidth->pageStep(), false};
    const int p = scrollPosition(r, code, m_smoothWidth->value(), thumb);
    m_smoothWidth->setSliderPosition(p);
    m_smoothWidth->setValue(p);
    if (!active()) return;
    const float lo = m_owner->m_smoothRange[0], hi = m_owner->m_smoothRange[1];
    const int rmin = r.minimum, rmax = r.maximum;
    const float value = rmax == rmin ? lo : float(lo + double(p - rmin) / (rmax - rmin) * (hi - lo));
    m_owner->m_view.SetSmoothWidth(value);
    m_owner->SetSmoothWidth(value);
}

void DialogQuantOpts1::OnSpinner(int id, int code) {
    if (!activeWithResults() || (code != SB_LINEUP && code != SB_LINEDOWN)) return;
    const int sign = code == SB_LINEUP ? 1 : -1;
    if (id == 1228) {
        const NumericRules& r = m_sigma->rules();
        // Sigma steps by 0.1 and is clamped only when the edit's range rule is on.
        double v = m_sigma->GetValue() + 0.1 * sign;
        if (r.rangeOn) v = std::clamp(v, r.minValue, r.maxValue);
        m_sigma->SetValue(v);  // its change handler applies it
        return;
    }
    QuantViewOpts& o = m_owner->m_opts;
    const NumericRules& fr = m_first->rules();
    const NumericRules& lr = m_last->rules();
    // The first cycle may rise one past its own maximum when that is below the last cycle's
    // maximum, and it pushes the last cycle up by one. Example: ranges 1..10 and 10..40, first 10
    // and last 10, going up gives first 11 and last 11.
    if (id == 1230) {
        int v = o.avgCycleFirst + sign;
        const int lo = int(fr.minValue), hi = int(fr.maxValue);
        const int top = hi < int(lr.maxValue) ? hi + 1 : hi;
        v = std::clamp(v, lo, std::max(lo, top));
        o.avgCycleFirst = v;
        if (o.avgCycleFirst > o.avgCycleLast) o.avgCycleLast += 1;
    } else if (id == 1231) {
        int v = o.avgCycleLast + sign;
        const int lo = int(lr.minValue), hi = int(lr.maxValue);
        const int bottom = lo > int(fr.minValue) ? lo - 1 : lo;
        v = std::clamp(v, std::min(bottom, hi), hi);
        o.avgCycleLast = v;
        if (o.avgCycleLast < o.avgCycleFirst) o.avgCycleFirst -= 1;
    } else {
        return;
    }
    m_owner->Recalculate();
}
