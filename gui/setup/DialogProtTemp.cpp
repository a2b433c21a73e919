/*
 * Holds the fields of one temperature step for the protocol window. The window fills them through
 * the setters, reads them through the getters and sets their ranges with SetLimits. Every getter
 * and setter goes straight to its widget, so nothing is cached between calls. Each checkbox
 * enables its own spin field, and Insert runs the frame's ApplyTempStep.
 */
#include "gui/setup/DialogProtTemp.h"

#include "core/CProtocol.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimeEdit>

DialogProtTemp::DialogProtTemp(QWidget* parent)
    : ProtocolStepPane(IDD, "!Temperature", IDC_INSERT, IDC_CANCEL, [](CFrmProt& f) { f.ApplyTempStep(); }, false,
                       parent)
{
    makeLabel(this, "!Set Temperature To", dlu(8, 12, 80, 8));
    temperature_ = spinField(IDC_TEMPERATURE, dlu(84, 10, 36, 12), IDC_TEMPERATURE_SPIN,
                             dlu(120, 10, 9, 12), 1.0, true);
    makeLabel(this, "C", dlu(132, 12, 10, 8));

    makeLabel(this, "!Maintain Temperature For", dlu(8, 28, 120, 8));
    // The timed button has no caption; the hold picker beside it serves as its label. Timed and
    // Forever are siblings, so Qt's default auto-exclusivity lets at most one of them be checked.
    timed_ = kvui::withControlId(new QRadioButton(this), IDC_TIMED);
    timed_->setGeometry(dlu(8, 40, 10, 12));
    hold_ = makeHoldPicker(this, IDC_HOLD, dlu(20, 40, 56, 12));
    forever_ = kvui::withControlId(new QRadioButton(QStringLiteral("Forever"), this), IDC_FOREVER);
    forever_->setGeometry(dlu(92, 40, 50, 12));

    manualRamp_ = kvui::withControlId(new QCheckBox(QStringLiteral("Manual Ramp Rate"), this), IDC_MANUAL_RAMP);
    manualRamp_->setGeometry(dlu(8, 60, 80, 12));
    ramp_ = spinField(IDC_RAMP, dlu(84, 60, 36, 12), IDC_RAMP_SPIN, dlu(120, 60, 9, 12), 0.1, true);
    makeLabel(this, "C / Second", dlu(132, 62, 52, 8));

    changeTemp_ = kvui::withControlId(new QCheckBox(QStringLiteral("Change Temperature"), this), IDC_CHANGE_TEMP);
    changeTemp_->setGeometry(dlu(8, 78, 76, 12));
    increment_ = spinField(IDC_INCREMENT, dlu(84, 78, 36, 12), IDC_INCREMENT_SPIN, dlu(120, 78, 9, 12),
                           0.1, true);
    makeLabel(this, "C / Cycle", dlu(132, 80, 52, 8));

    changeTime_ = kvui::withControlId(new QCheckBox(QStringLiteral("Change Time"), this), IDC_CHANGE_TIME);
    changeTime_->setGeometry(dlu(8, 96, 80, 12));
    extend_ = spinField(IDC_EXTEND, dlu(84, 96, 36, 12), IDC_EXTEND_SPIN, dlu(120, 96, 9, 12), 1.0, true);
    makeLabel(this, "Seconds / Cycle", dlu(132, 98, 52, 8));

    beep_ = kvui::withControlId(new QCheckBox(QStringLiteral("Beep When Completed"), this), IDC_BEEP);
    beep_->setGeometry(dlu(8, 116, 100, 12));

    // clicked is emitted only by user interaction, not by setChecked. That is why SetManualRamp,
    // SetChangeTemp and SetChangeTime also set the field's enabled state themselves.
    connect(manualRamp_, &QCheckBox::clicked, this, [this](bool on) { ramp_.setEnabled(on); });
    connect(changeTemp_, &QCheckBox::clicked, this, [this](bool on) { increment_.setEnabled(on); });
    connect(changeTime_, &QCheckBox::clicked, this, [this](bool on) { extend_.setEnabled(on); });
}

double DialogProtTemp::GetTemperature() const { return temperature_.edit->GetValue(); }
void DialogProtTemp::SetTemperature(double value) { temperature_.edit->SetValue(value); }
// The picker's time is converted to a whole number of seconds by holdSeconds; SetHoldTime converts
// the other way.
int DialogProtTemp::GetHoldTime() const { return holdSeconds(hold_); }
void DialogProtTemp::SetHoldTime(int seconds) { setHoldSeconds(hold_, seconds); }
double DialogProtTemp::GetRampRate() const { return ramp_.edit->GetValue(); }
void DialogProtTemp::SetRampRate(double value) { ramp_.edit->SetValue(value); }
double DialogProtTemp::GetTempIncrement() const { return increment_.edit->GetValue(); }
void DialogProtTemp::SetTempIncrement(double value) { increment_.edit->SetValue(value); }
double DialogProtTemp::GetExtendTime() const { return extend_.edit->GetValue(); }
void DialogProtTemp::SetExtendTime(double value) { extend_.edit->SetValue(value); }
bool DialogProtTemp::IsTimed() const { return timed_->isChecked(); }
void DialogProtTemp::SetTimed(bool on) { timed_->setChecked(on); }
bool DialogProtTemp::IsForever() const { return forever_->isChecked(); }
void DialogProtTemp::SetForever(bool on) { forever_->setChecked(on); }
bool DialogProtTemp::IsManualRamp() const { return manualRamp_->isChecked(); }
bool DialogProtTemp::IsChangeTemp() const { return changeTemp_->isChecked(); }
bool DialogProtTemp::IsChangeTime() const { return changeTime_->isChecked(); }
bool DialogProtTemp::IsBeep() const { return beep_->isChecked(); }
void DialogProtTemp::SetBeep(bool on) { beep_->setChecked(on); }

void DialogProtTemp::SetManualRamp(bool on)
{
    // Checking the box from code emits no clicked, so the ramp field is enabled here to match the
    // box.
    manualRamp_->setChecked(on);
    ramp_.setEnabled(on);
}

void DialogProtTemp::SetChangeTemp(bool on)
{
    changeTemp_->setChecked(on);
    increment_.setEnabled(on);
}

void DialogProtTemp::SetChangeTime(bool on)
{
    changeTime_->setChecked(on);
    extend_.setEnabled(on);
}

void DialogProtTemp::FocusField(int field)
{
    // Temperature, extend time and ramp rate also select their text so that typing replaces it.
    // The increment field only gets focus, and an index outside Field does nothing.
    switch (field) {
    case kPicker:
        hold_->setFocus();
        break;
    case kTemperature:
        temperature_.edit->setFocus();
        temperature_.edit->selectAll();
        break;
    case kExtendTime:
        extend_.edit->setFocus();
        extend_.edit->selectAll();
        break;
    case kTempIncrement:
        increment_.edit->setFocus();
        break;
    case kRampRate:
        ramp_.edit->setFocus();
        ramp_.edit->selectAll();
        break;
    default:
        break;
    }
}

void DialogProtTemp::SetLimits(const ProtocolLimits& l)
{
    // The hold picker is capped at timeMax, and each spin field takes its range from its own pair
    // of limits.
    setHoldPickerLimit(hold_, l.timeMax);
    temperature_.setLimits(3, 1, l.temperatureMin, l.temperatureMax);
    extend_.setLimits(3, 0, l.extendMin, l.extendMax);
    increment_.setLimits(3, 1, l.incrementMin, l.incrementMax);
    ramp_.setLimits(2, 1, l.rateMin, l.rateMax);
}
