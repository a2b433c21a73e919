/*
 * Builds the widgets the protocol panes share: spin fields, labels, hold-time pickers and the step
 * pane base. A spin bar rests in the middle of its range. Each action puts it back there and
 * reports a scroll code, and ProtocolStepPane::OnVScroll finds the field by its bar among those
 * spinField made and steps it. The pane's Insert and Cancel reach the window only when a frame is
 * set.
 */
#include "gui/setup/ProtocolPaneParts.h"

#include "gui/kit/Scroll.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeEdit>

#include <cmath>

namespace {

// The spin bars rest in the middle of a small range, so both arrows act.
constexpr int kSpinRest = 50;

}  // namespace

void SpinField::setEnabled(bool on) const
{
    edit->setEnabled(on);
    spin->setEnabled(on);
}

// Without a range the value passes unchanged; with a range of 0 to 100, 103 gives 100 and -2 gives
// 0.
double SpinField::clamp(double value) const
{
    const NumericRules& r = edit->rules();
    if (!r.rangeOn)
        return value;
    if (value < r.minValue)
        return r.minValue;
    if (value > r.maxValue)
        return r.maxValue;
    return value;
}

bool SpinField::stepBy(int code) const
{
    if (code != SB_LINEUP && code != SB_LINEDOWN)
        return false;
    const double delta = code == SB_LINEUP ? step : -step;
    double value = edit->GetValue() + delta;
    // For example, at 5 with step 5, line down gives 0, which is within 0.01 of zero, so it moves
    // on to -5.
    if (skipZero && std::fabs(value) < 0.01)
        value += delta;
    // Clamping comes after the zero skip, so a skip that passes the range's end stops at that end.
    edit->SetValue(clamp(value));
    return true;
}

void SpinField::setLimits(int digits, int decimals, double minimum, double maximum) const
{
    edit->SetDigits(digits);
    edit->SetDecimals(decimals);
    edit->SetRange(minimum, maximum);
}

SpinField makeSpinField(QWidget* pane, int editId, const QRect& editRect, int spinId, const QRect& spinRect,
                        double step, bool skipZero, std::function<void(int code, QScrollBar* bar)> onScroll)
{
    SpinField f;
    f.edit = kvui::withControlId(new CNumericEdit(pane), editId);
    f.edit->setGeometry(editRect);
    f.spin = kvui::withControlId(new QScrollBar(Qt::Vertical, pane), spinId);
    f.spin->setGeometry(spinRect);
    // A range of 0 to 100 with the slider at 50 and a page step of 1 leaves room to move in both
    // directions on every action.
    f.spin->setRange(0, 2 * kSpinRest);
    f.spin->setPageStep(1);
    f.spin->setValue(kSpinRest);
    f.step = step;
    f.skipZero = skipZero;
    QScrollBar* bar = f.spin;
    QObject::connect(bar, &QAbstractSlider::actionTriggered, pane, [bar, onScroll](int action) {
        // The bar stays put; only the field moves.
        bar->setSliderPosition(kSpinRest);
        if (onScroll)
            onScroll(scrollCodeOfAction(action), bar);
    });
    return f;
}

QLabel* makeLabel(QWidget* parent, const char* caption, const QRect& rect, int id)
{
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setGeometry(rect);
    if (id >= 0)
        kvui::setControlId(label, id);
    return label;
}

QTimeEdit* makeHoldPicker(QWidget* parent, int id, const QRect& rect)
{
    auto* picker = kvui::withControlId(new QTimeEdit(parent), id);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    picker->setTime(QTime(0, 0, 0));
    picker->setGeometry(rect);
    return picker;
}

void setHoldPickerLimit(QTimeEdit* picker, int maxSeconds)
{
    QTime top = QTime(0, 0, 0).addSecs(maxSeconds);
    // A limit of a day or more, or a negative one, is no time of day, so the range tops out at
    // 23:59:59; 3600 gives 01:00:00.
    if (maxSeconds >= 86400 || maxSeconds < 0)
        top = QTime(23, 59, 59);
    picker->setTimeRange(QTime(0, 0, 0), top);
    // Every call also clears the time and makes the seconds section current, so a new limit starts
    // from 00:00:00.
    picker->setTime(QTime(0, 0, 0));
    picker->setCurrentSection(QDateTimeEdit::SecondSection);
}

void setHoldSeconds(QTimeEdit* picker, int seconds)
{
    if (seconds < 0 || seconds >= 86400)
        seconds = 0;
    // For example, 3725 s gives h = 1, m = (3725 - 3600) / 60 = 2 and 5 s, shown as 01:02:05.
    const int h = seconds / 3600;
    const int m = (seconds - 3600 * h) / 60;
    picker->setTime(QTime(h, m, seconds - 3600 * h - 60 * m));
}

int holdSeconds(const QTimeEdit* picker)
{
    const QTime t = picker->time();
    // This reverses setHoldSeconds for any time within the day.
    return 3600 * t.hour() + 60 * t.minute() + t.second();
}

ProtocolStepPane::ProtocolStepPane(int dialogId, const char* group, int insertId, int cancelId,
                                   void (*apply)(CFrmProt&), bool captionFirst, QWidget* parent)
    : ProtocolPane<ThemedChildDialog>(dialogId, parent), apply_(apply), captionFirst_(captionFirst)
{
    resize(dlu(0, 0, 186, 150).size());
    auto* box = new QGroupBox(QString::fromUtf8(group), this);
    box->setGeometry(dlu(2, 0, 182, 148));
    // The group box is put beneath the pane's other children so it never covers the fields and
    // buttons.
    box->lower();
    insert_ = kvui::withControlId(new QPushButton(QStringLiteral("Insert"), this), insertId);
    insert_->setGeometry(dlu(40, 130, 50, 14));
    cancel_ = kvui::withControlId(new QPushButton(QStringLiteral("Cancel"), this), cancelId);
    cancel_->setGeometry(dlu(98, 130, 50, 14));
    connect(insert_, &QPushButton::clicked, this, [this] { OnInsert(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

SpinField ProtocolStepPane::spinField(int editId, const QRect& editRect, int spinId, const QRect& spinRect,
                                      double step, bool skipZero)
{
    // The vector holds copies of the field, but the copies hold the same edit and bar pointers, so
    // OnVScroll and the caller reach the same widgets.
    spins_.push_back(makeSpinField(this, editId, editRect, spinId, spinRect, step, skipZero,
                                   [this](int code, QScrollBar* bar) { OnVScroll(code, bar); }));
    return spins_.back();
}

void ProtocolStepPane::OnVScroll(int code, QScrollBar* bar)
{
    // Every field whose bar matches is stepped; a bar made by spinField belongs to one field.
    for (const SpinField& f : spins_)
        if (f.spin == bar)
            f.stepBy(code);
}

void ProtocolStepPane::OnInsert()
{
    // With captionFirst_ the caption already reads "Insert" while apply_ runs; in either case it
    // reads "Insert" afterwards.
    if (captionFirst_)
        insert_->setText(QStringLiteral("Insert"));
    // With no frame set, Insert only resets the caption.
    if (frame)
        apply_(*frame);
    insert_->setText(QStringLiteral("Insert"));
}

void ProtocolStepPane::OnCancel()
{
    if (frame)
        frame->CancelStepEdit();
    insert_->setText(QStringLiteral("Insert"));
}
