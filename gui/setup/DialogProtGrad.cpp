/*
 * Lays out the gradient step editor: two temperature spin fields whose captions carry ids, a
 * hold-time picker with Timed and Forever radio buttons, and a Change Time check box that enables
 * or disables the seconds-per-cycle field. The getters and setters pass values straight through
 * the controls, and SetLimits applies the gradient ranges from ProtocolLimits. The step-pane base
 * gets the insert and cancel ids and an apply action that calls the window's ApplyGradStep.
 */
#include "gui/setup/DialogProtGrad.h"

#include "core/CProtocol.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimeEdit>

DialogProtGrad::DialogProtGrad(QWidget* parent)
    : ProtocolStepPane(IDD, "!Gradient", IDC_INSERT, IDC_CANCEL, [](CFrmProt& f) { f.ApplyGradStep(); }, false,
                       parent)
{
    // The caption gets a control id so that the protocol window can find it and change its text.
    makeLabel(this, "!Left Temperature (Lower)", dlu(8, 12, 110, 8), IDC_LOWER_CAPTION);
    lower_ = spinField(IDC_LOWER, dlu(120, 10, 30, 12), IDC_LOWER_SPIN, dlu(150, 10, 9, 12), 1.0, false);
    makeLabel(this, "C", dlu(162, 12, 10, 8));
    makeLabel(this, "!Right Temperature (Higher)", dlu(8, 30, 110, 8), IDC_UPPER_CAPTION);
    upper_ = spinField(IDC_UPPER, dlu(120, 28, 30, 12), IDC_UPPER_SPIN, dlu(150, 28, 9, 12), 1.0, false);
    makeLabel(this, "C", dlu(162, 30, 10, 8));

    makeLabel(this, "!Maintain Temperature For", dlu(8, 50, 120, 8));
    // This radio button has no text of its own, and the hold picker sits beside it; it shares its
    // parent with Forever, so Qt's default auto-exclusivity makes the two an either-or pair.
    timed_ = kvui::withControlId(new QRadioButton(this), IDC_TIMED);
    timed_->setGeometry(dlu(8, 62, 10, 12));
    hold_ = makeHoldPicker(this, IDC_HOLD, dlu(20, 62, 56, 12));
    forever_ = kvui::withControlId(new QRadioButton(QStringLiteral("Forever"), this), IDC_FOREVER);
    forever_->setGeometry(dlu(92, 62, 50, 12));

    changeTime_ = kvui::withControlId(new QCheckBox(QStringLiteral("Change Time"), this), IDC_CHANGE_TIME);
    changeTime_->setGeometry(dlu(8, 84, 80, 12));
    extend_ = spinField(IDC_EXTEND, dlu(84, 84, 36, 12), IDC_EXTEND_SPIN, dlu(120, 84, 9, 12), 1.0, true);
    makeLabel(this, "Seconds / Cycle", dlu(132, 86, 52, 8));

    // Only a user click emits clicked, and setChecked emits no clicked signal, which is why
    // SetChangeTime sets the extend field's enabled state itself.
    connect(changeTime_, &QCheckBox::clicked, this, [this](bool on) { extend_.setEnabled(on); });
}

double DialogProtGrad::GetLowerTemp() const { return lower_.edit->GetValue(); }
void DialogProtGrad::SetLowerTemp(double value) { lower_.edit->SetValue(value); }
double DialogProtGrad::GetUpperTemp() const { return upper_.edit->GetValue(); }
void DialogProtGrad::SetUpperTemp(double value) { upper_.edit->SetValue(value); }
int DialogProtGrad::GetHoldTime() const { return holdSeconds(hold_); }
void DialogProtGrad::SetHoldTime(int seconds) { setHoldSeconds(hold_, seconds); }
int DialogProtGrad::GetExtendTime() const { return static_cast<int>(extend_.edit->GetValue()); }
void DialogProtGrad::SetExtendTime(double value) { extend_.edit->SetValue(value); }
bool DialogProtGrad::IsTimed() const { return timed_->isChecked(); }
void DialogProtGrad::SetTimed(bool on) { timed_->setChecked(on); }
bool DialogProtGrad::IsForever() const { return forever_->isChecked(); }
void DialogProtGrad::SetForever(bool on) { forever_->setChecked(on); }
bool DialogProtGrad::IsChangeTime() const { return changeTime_->isChecked(); }

void DialogProtGrad::SetChangeTime(bool on)
{
    changeTime_->setChecked(on);
    extend_.setEnabled(on);
}

// The hold picker only takes focus, while a spin field also selects all its text so that typing
// replaces the value; any other field number does nothing.
void DialogProtGrad::FocusField(int field)
{
    const SpinField* f = nullptr;
    switch (field) {
    case kPicker:
        hold_->setFocus();
        return;
    case kLower:
        f = &lower_;
        break;
    case kUpper:
        f = &upper_;
        break;
    case kExtendTime:
        f = &extend_;
        break;
    default:
        return;
    }
    f->edit->setFocus();
    f->edit->selectAll();
}

void DialogProtGrad::SetLimits(const ProtocolLimits& l)
{
    // Both temperatures share the gradientMin to gradientMax range, and the hold picker is capped
    // at gradientTimeMax.
    setHoldPickerLimit(hold_, l.gradientTimeMax);
    extend_.setLimits(3, 0, l.gradientExtendMin, l.gradientExtendMax);
    lower_.setLimits(3, 0, l.gradientMin, l.gradientMax);
    upper_.setLimits(3, 0, l.gradientMin, l.gradientMax);
}
