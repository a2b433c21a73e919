/*
 * Lays out the melting-curve step editor: start, end and increment spin fields in degrees and a
 * hold-time picker, with the fixed note that a plate read follows each hold. The getters and
 * setters pass values straight through the controls. SetLimits takes the ranges from
 * ProtocolLimits, and FocusField moves the keyboard focus to one of the four inputs. The step-pane
 * base gets the insert and cancel ids and an apply action that calls the window's ApplyMCStep.
 */
#include "gui/setup/DialogProtMC.h"

#include "core/CProtocol.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QScrollBar>
#include <QTimeEdit>

DialogProtMC::DialogProtMC(QWidget* parent)
    : ProtocolStepPane(IDD, "!Melting Curve", IDC_INSERT, IDC_CANCEL, [](CFrmProt& f) { f.ApplyMCStep(); }, false,
                       parent)
{
    makeLabel(this, "!Start Temperature", dlu(8, 12, 80, 8));
    start_ = spinField(IDC_START, dlu(92, 10, 36, 12), IDC_START_SPIN, dlu(128, 10, 9, 12), 1.0, false);
    makeLabel(this, "C", dlu(140, 12, 10, 8));
    makeLabel(this, "!End Temperature", dlu(8, 30, 80, 8));
    end_ = spinField(IDC_END, dlu(92, 28, 36, 12), IDC_END_SPIN, dlu(128, 28, 9, 12), 1.0, false);
    makeLabel(this, "C", dlu(140, 30, 10, 8));
    makeLabel(this, "!Increment", dlu(8, 48, 80, 8));
    // The increment uses a step of 0.1, while the two temperatures step by 1.
    increment_ = spinField(IDC_INCREMENT, dlu(92, 46, 36, 12), IDC_INCREMENT_SPIN, dlu(128, 46, 9, 12),
                           0.1, false);
    makeLabel(this, "C", dlu(140, 48, 10, 8));

    makeLabel(this, "!Hold Time", dlu(8, 66, 80, 8));
    hold_ = makeHoldPicker(this, IDC_HOLD, dlu(92, 64, 56, 12));
    // This is fixed text only; no control or value stands behind it.
    makeLabel(this, "+ Plate Read", dlu(92, 78, 60, 8));

}

double DialogProtMC::GetStartTemp() const { return start_.edit->GetValue(); }
void DialogProtMC::SetStartTemp(double value) { start_.edit->SetValue(value); }
double DialogProtMC::GetEndTemp() const { return end_.edit->GetValue(); }
void DialogProtMC::SetEndTemp(double value) { end_.edit->SetValue(value); }
double DialogProtMC::GetIncrement() const { return increment_.edit->GetValue(); }
void DialogProtMC::SetIncrement(double value) { increment_.edit->SetValue(value); }
int DialogProtMC::GetHoldTime() const { return holdSeconds(hold_); }
void DialogProtMC::SetHoldTime(int seconds) { setHoldSeconds(hold_, seconds); }

// The hold picker only takes focus, while a spin field also selects all its text so that typing
// replaces the value; any other field number does nothing.
void DialogProtMC::FocusField(int field)
{
    const SpinField* f = nullptr;
    switch (field) {
    case kStart:
        f = &start_;
        break;
    case kEnd:
        f = &end_;
        break;
    case kIncrement:
        f = &increment_;
        break;
    case kPicker:
        hold_->setFocus();
        return;
    default:
        return;
    }
    f->edit->setFocus();
    f->edit->selectAll();
}

void DialogProtMC::SetLimits(const ProtocolLimits& l)
{
    setHoldPickerLimit(hold_, l.meltHoldMax);
    // Start and end share the meltMin to meltMax range, and the increment has its own
    // meltIncrementMin to meltIncrementMax range.
    increment_.setLimits(3, 1, l.meltIncrementMin, l.meltIncrementMax);
    end_.setLimits(3, 1, l.meltMin, l.meltMax);
    start_.setLimits(3, 1, l.meltMin, l.meltMax);
}
