/*
 * Edits a protocol's control method and heated-lid mode in a modal window. The caller sets
 * protocol and limits before the window is shown. OnInitDialog then checks the radio buttons that
 * match the protocol, sets the field ranges from the limits, and fills each lid pair either from
 * the protocol or from its defaults. Clicking a lid button enables only that button's pair of spin
 * fields. OK validates the checked pair with CheckLidFields, writes the modes and values into the
 * protocol and closes; Cancel closes without writing.
 */
#include "gui/setup/DialogProtModes.h"

#include "communication/utilities/ErrorInfo.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Scroll.h"
#include "ui/qt/ControlId.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

DialogProtModes::DialogProtModes(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Lumetra Monitor - Protocol Options"));
    resize(dlu(0, 0, 250, 172).size());
    // Handed to every spin field so that steps on its scroll bar reach OnVScroll, which finds the
    // field by its bar.
    auto scroll = [this](int code, QScrollBar* bar) { OnVScroll(code, bar); };

    auto* method = new QGroupBox(QStringLiteral("!Control Method"), this);
    method->setGeometry(dlu(7, 7, 236, 30));
    // Calculated and Block share the method box as parent, so Qt's auto-exclusive radio buttons
    // let only one of them be checked. The three lid buttons are exclusive in the same way inside
    // the lid box.
    calculated_ = kvui::withControlId(new QRadioButton(QStringLiteral("Calculated"), method), IDC_CALCULATED);
    block_ = kvui::withControlId(new QRadioButton(QStringLiteral("Block"), method), IDC_BLOCK);
    calculated_->setGeometry(dlu(8, 12, 80, 12));
    block_->setGeometry(dlu(100, 12, 80, 12));

    auto* lid = new QGroupBox(QStringLiteral("!Lid Control"), this);
    lid->setGeometry(dlu(7, 42, 236, 102));
    // The lid labels and fields are siblings of this box, placed over its area rather than inside
    // it. Lowering the box keeps it under them in the stacking order, so they stay visible and
    // clickable.
    lid->lower();
    constant_ = kvui::withControlId(new QRadioButton(QStringLiteral("Constant"), lid), IDC_CONSTANT);
    tracking_ = kvui::withControlId(new QRadioButton(QStringLiteral("Tracking"), lid), IDC_TRACKING);
    off_ = kvui::withControlId(new QRadioButton(QStringLiteral("Off"), lid), IDC_OFF);
    constant_->setGeometry(dlu(8, 12, 60, 12));
    tracking_->setGeometry(dlu(8, 56, 60, 12));
    off_->setGeometry(dlu(8, 84, 60, 12));

    makeLabel(this, "!Lid Temperature", dlu(80, 50, 80, 8));
    lidTemp_ = makeSpinField(this, IDC_LID_TEMP, dlu(80, 58, 30, 12), IDC_LID_TEMP_SPIN, dlu(110, 58, 9, 12), 1.0,
                             false, scroll);
    makeLabel(this, "!Lid Shutoff Temperature", dlu(150, 50, 90, 8));
    shutoff_ = makeSpinField(this, IDC_SHUTOFF, dlu(150, 58, 30, 12), IDC_SHUTOFF_SPIN, dlu(180, 58, 9, 12), 1.0,
                             false, scroll);
    makeLabel(this, "!Lid Temperature = Block Temperature +", dlu(80, 76, 68, 26))->setWordWrap(true);
    offset_ = makeSpinField(this, IDC_OFFSET, dlu(80, 102, 30, 12), IDC_OFFSET_SPIN, dlu(110, 102, 9, 12), 1.0, false,
                            scroll);
    makeLabel(this, "!Lid Shutoff Temperature", dlu(150, 92, 90, 8));
    trackingShutoff_ = makeSpinField(this, IDC_TRACKING_SHUTOFF, dlu(150, 102, 30, 12), IDC_TRACKING_SHUTOFF_SPIN,
                                     dlu(180, 102, 9, 12), 1.0, false, scroll);

    ok_ = kvui::withControlId(new QPushButton(QStringLiteral("OK"), this), IDC_OK);
    ok_->setGeometry(dlu(70, 152, 50, 14));
    cancel_ = kvui::withControlId(new QPushButton(QStringLiteral("Cancel"), this), IDC_CANCEL);
    cancel_->setGeometry(dlu(130, 152, 50, 14));

    // These handlers react to user clicks only. OnInitDialog sets the same enabled state directly
    // when it checks a button from the protocol.
    connect(constant_, &QRadioButton::clicked, this, [this] { EnableLidFields(true, false); });
    connect(tracking_, &QRadioButton::clicked, this, [this] { EnableLidFields(false, true); });
    connect(off_, &QRadioButton::clicked, this, [this] { EnableLidFields(false, false); });
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void DialogProtModes::EnableLidFields(bool constant, bool tracking)
{
    lidTemp_.setEnabled(constant);
    shutoff_.setEnabled(constant);
    offset_.setEnabled(tracking);
    trackingShutoff_.setEnabled(tracking);
}

bool DialogProtModes::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    // With no protocol, every button stays unchecked and the fields keep what the constructor gave
    // them.
    if (!protocol)
        return true;
    // Control mode 0 checks Calculated and 1 checks Block. Any other value leaves both unchecked,
    // and OnOK then leaves the protocol's control mode as it was.
    calculated_->setChecked(protocol->getControlMode() == 0);
    block_->setChecked(protocol->getControlMode() == 1);

    // Constant counts only if the model supports it. For example, lid mode 1 with
    // constantLidSupported 0 leaves Constant unchecked and disabled. Because the mode is not 0,
    // Off stays unchecked too, so no lid button is checked.
    const bool constant = limits.constantLidSupported && protocol->getLidMode() == 1;
    constant_->setChecked(constant);
    constant_->setEnabled(limits.constantLidSupported != 0);
    if (limits.constantLidSupported) {
        // Ranges are set only for a supported mode; otherwise the fields keep their existing
        // range.
        lidTemp_.edit->SetRange(static_cast<int>(limits.constantLidMin), static_cast<int>(limits.constantLidMax));
        shutoff_.edit->SetRange(static_cast<int>(limits.constantShutoffMin),
                                static_cast<int>(limits.constantShutoffMax));
    }
    // The protocol holds one pair of lid values whose meaning depends on its lid mode. Only the
    // pair of the active mode is filled from it; the other pair shows the defaults.
    lidTemp_.edit->SetValue(constant ? protocol->getLidTemperature() : defaultLidTemperature);
    shutoff_.edit->SetValue(constant ? protocol->getLidShutoff() : defaultShutoff);
    lidTemp_.setEnabled(constant);
    shutoff_.setEnabled(constant);

    const bool tracking = limits.trackingLidSupported && protocol->getLidMode() == 2;
    tracking_->setChecked(tracking);
    tracking_->setEnabled(limits.trackingLidSupported != 0);
    if (limits.trackingLidSupported) {
        offset_.edit->SetRange(static_cast<int>(limits.trackingLidMin), static_cast<int>(limits.trackingLidMax));
        trackingShutoff_.edit->SetRange(static_cast<int>(limits.trackingShutoffMin),
                                        static_cast<int>(limits.trackingShutoffMax));
    }
    // In tracking mode the protocol's lid temperature is the offset added to the block
    // temperature, the same value OnOK writes with setLidVal(0, ...).
    offset_.edit->SetValue(tracking ? protocol->getLidTemperature() : defaultOffset);
    trackingShutoff_.edit->SetValue(tracking ? protocol->getLidShutoff() : defaultTrackingShutoff);
    offset_.setEnabled(tracking);
    trackingShutoff_.setEnabled(tracking);

    off_->setChecked(protocol->getLidMode() == 0);
    return true;
}

void DialogProtModes::OnVScroll(int code, QScrollBar* bar)
{
    for (const SpinField* f : {&lidTemp_, &shutoff_, &offset_, &trackingShutoff_})
        if (f->spin == bar)
            f->stepBy(code);
}

bool DialogProtModes::Refuse(const std::string& message, const SpinField& field)
{
    MessageBoxf("%s", message.c_str());
    field.edit->setFocus();
    // Returning false lets every check in CheckLidFields end with return Refuse(...).
    return false;
}

bool DialogProtModes::CheckLidFields(bool constant, bool tracking)
{
    // The fields are read as whole numbers.
    const int lidTemp = static_cast<int>(lidTemp_.edit->GetValue());
    const int shutoff = static_cast<int>(shutoff_.edit->GetValue());
    const int offset = static_cast<int>(offset_.edit->GetValue());
    const int trackingShutoff = static_cast<int>(trackingShutoff_.edit->GetValue());
    // The limits are unsigned, so they are converted to int before comparing with the signed field
    // values. Without this, a field value of -5 would wrap to a huge unsigned number and pass a
    // minimum of 0.
    const auto n = [](uint32_t v) { return static_cast<int>(v); };
    const ProtocolLidLimits& l = limits;
    // Only the checked mode's pair is tested, minimum before maximum, and the first failure ends
    // the check. For example, with constantLidMin 30 a lid temperature of 25 shows "The minimum
    // lid temperature is 30." and focuses that field. With Off checked, both flags are false and
    // the check passes.
    if (constant) {
        if (lidTemp < n(l.constantLidMin))
            return Refuse(FormatString("The minimum lid temperature is %d.", n(l.constantLidMin)), lidTemp_);
        if (lidTemp > n(l.constantLidMax))
            return Refuse(FormatString("The maximum lid temperature is %d.", n(l.constantLidMax)), lidTemp_);
        if (shutoff < n(l.constantShutoffMin))
            return Refuse(FormatString("The minimum lid shutoff temperature is %d.", n(l.constantShutoffMin)),
                          shutoff_);
        if (shutoff > n(l.constantShutoffMax))
            return Refuse(FormatString("The maximum lid shutoff temperature is %d.", n(l.constantShutoffMax)),
                          shutoff_);
    }
    if (tracking) {
        if (offset < n(l.trackingLidMin))
            return Refuse(FormatString("The minimum lid tracking offset is %dC.", n(l.trackingLidMin)), offset_);
        if (offset > n(l.trackingLidMax))
            return Refuse(FormatString("The maximum lid tracking offset is %dC.", n(l.trackingLidMax)), offset_);
        if (trackingShutoff < n(l.trackingShutoffMin))
            return Refuse(FormatString("The minimum lid shutoff temperature is %d.", n(l.trackingShutoffMin)),
                          trackingShutoff_);
        if (trackingShutoff > n(l.trackingShutoffMax))
            return Refuse(FormatString("The maximum lid shutoff temperature is %d.", n(l.trackingShutoffMax)),
                          trackingShutoff_);
    }
    return true;
}

void DialogProtModes::OnOK()
{
    const bool constant = constant_->isChecked();
    const bool tracking = tracking_->isChecked();
    // A failed check leaves the dialog open with the offending field focused.
    if (!CheckLidFields(constant, tracking))
        return;
    // Every setter of the protocol also sets its flag byte (modified) to 1.
    if (protocol) {
        // If neither method button is checked, the control mode is not written.
        if (calculated_->isChecked())
            protocol->setControlMode(0);
        else if (block_->isChecked())
            protocol->setControlMode(1);
        // Off is tested first. If no lid button is checked at all, the lid mode and values stay
        // unchanged.
        if (off_->isChecked()) {
            protocol->setLidMode(0);
        } else if (constant) {
            protocol->setLidMode(1);
            // Values are truncated to whole numbers the same way CheckLidFields read them, so the
            // stored value is the one that passed the check; 95.7 becomes 95.
            protocol->setLidVal(0, static_cast<float>(static_cast<int>(lidTemp_.edit->GetValue())));
            protocol->setLidVal(1, static_cast<float>(static_cast<int>(shutoff_.edit->GetValue())));
        } else if (tracking) {
            protocol->setLidMode(2);
            protocol->setLidVal(0, static_cast<float>(static_cast<int>(offset_.edit->GetValue())));
            protocol->setLidVal(1, static_cast<float>(static_cast<int>(trackingShutoff_.edit->GetValue())));
        }
    }
    // OK and Cancel end with the same result, so a caller can tell whether anything changed only
    // by looking at the protocol.
    done(kResult);
}

void DialogProtModes::OnCancel() { done(kResult); }
