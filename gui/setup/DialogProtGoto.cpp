/*
 * Builds the goto step editor from a list of line numbers and a spin-backed repeat count, and
 * turns both into plain integers for the protocol window. The constructor gives the step-pane base
 * the insert and cancel ids and an apply action that calls the window's ApplyGotoStep. SetLimits
 * takes the count's range from ProtocolLimits, and the count's spin bar moves the count by its
 * step.
 */
#include "gui/setup/DialogProtGoto.h"

#include "core/CProtocol.h"
#include "gui/kit/Scroll.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QComboBox>
#include <QScrollBar>

#include <cstdlib>

DialogProtGoto::DialogProtGoto(QWidget* parent)
    : ProtocolStepPane(IDD, "!Goto", IDC_INSERT, IDC_CANCEL, [](CFrmProt& f) { f.ApplyGotoStep(); }, true,
                       parent)
{
    makeLabel(this, "!Go To Line", dlu(8, 12, 90, 8));
    lines_ = kvui::withControlId(new QComboBox(this), IDC_LINE);
    lines_->setGeometry(dlu(100, 10, 40, 12));
    makeLabel(this, "!How Many More Times?", dlu(8, 30, 90, 8));
    count_ = spinField(IDC_COUNT, dlu(100, 28, 30, 12), IDC_COUNT_SPIN, dlu(130, 28, 9, 12), 1.0, false);
}

// Adding 0.5 before the cast rounds to the nearest whole number: 2.6 gives 3 and 2.4 gives 2.
int DialogProtGoto::GetRepeatCount() const { return static_cast<int>(count_.edit->GetValue() + 0.5); }
void DialogProtGoto::SetRepeatCount(int count) { count_.edit->SetValue(count); }

int DialogProtGoto::GetTargetLine() const { return std::atoi(lines_->currentText().toLatin1().constData()); }

void DialogProtGoto::SelectTargetLine(int line)
{
    // GetTargetLine reads only the current entry, so each entry is selected in turn to compare it,
    // and each change of index emits the combo box's change signals.
    for (int i = 0; i < lines_->count(); ++i) {
        lines_->setCurrentIndex(i);
        if (GetTargetLine() == line)
            return;
    }
}

void DialogProtGoto::FillTargetLines(int count)
{
    lines_->clear();
    // The loop starts at 1 and stops below count, so a count of 5 lists 1 to 4 and a count of 1 or
    // less leaves the list empty.
    for (int n = 1; n < count; ++n)
        lines_->addItem(QString::asprintf("%d", n));
    // On an empty list, index -1 leaves no entry chosen.
    lines_->setCurrentIndex(lines_->count() > 0 ? 0 : -1);
}

void DialogProtGoto::SetLimits(const ProtocolLimits& l) { count_.setLimits(2, 0, l.loopCountMin, l.loopCountMax); }

void DialogProtGoto::OnVScroll(int code, QScrollBar* bar)
{
    if (bar != count_.spin)
        return;
    // The value is rounded before stepping, so a typed 2.6 with line up and step 1 becomes 4.
    double value = static_cast<int>(count_.edit->GetValue() + 0.5);
    if (code == SB_LINEUP)
        value += count_.step;
    else if (code == SB_LINEDOWN)
        value -= count_.step;
    // Any other code only rounds and clamps the value to the limits SetLimits set.
    count_.edit->SetValue(count_.clamp(value));
}
