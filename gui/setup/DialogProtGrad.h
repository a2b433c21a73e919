// The gradient step editor of the protocol window (dialog 148): the lower and
// upper temperature in whole degrees, the hold (timed or forever) and the
// change of time per cycle. The window renames the two temperature captions
// (1624, 1625) by instrument model.
#pragma once

#include "gui/setup/ProtocolPaneParts.h"

struct ProtocolLimits;
class QCheckBox;
class QRadioButton;

class DialogProtGrad : public ProtocolStepPane {
public:
    static constexpr int IDD = 148;
    enum Id {
        IDC_LOWER = 1015,
        IDC_LOWER_SPIN = 1100,
        IDC_LOWER_CAPTION = 1624,
        IDC_UPPER = 1021,
        IDC_UPPER_SPIN = 1209,
        IDC_UPPER_CAPTION = 1625,
        IDC_TIMED = 1190,
        IDC_FOREVER = 1106,
        IDC_HOLD = 1195,
        IDC_CHANGE_TIME = 1124,
        IDC_EXTEND = 1026,
        IDC_EXTEND_SPIN = 1203,
        IDC_INSERT = 1177,
        IDC_CANCEL = 1174,
    };
    enum Field { kPicker = 0, kLower = 1, kUpper = 2, kExtendTime = 3 };

    explicit DialogProtGrad(QWidget* parent = nullptr);

    double GetLowerTemp() const;
    void SetLowerTemp(double value);
    double GetUpperTemp() const;
    void SetUpperTemp(double value);
    int GetHoldTime() const;
    void SetHoldTime(int seconds);
    // The edit's value cut toward zero.
    int GetExtendTime() const;
    void SetExtendTime(double value);
    bool IsTimed() const;
    void SetTimed(bool on);
    bool IsForever() const;
    void SetForever(bool on);
    bool IsChangeTime() const;
    void SetChangeTime(bool on);

    void FocusField(int field);
    void SetLimits(const ProtocolLimits& limits);

private:
    SpinField lower_;
    SpinField upper_;
    SpinField extend_;
    QTimeEdit* hold_ = nullptr;
    QRadioButton* timed_ = nullptr;
    QRadioButton* forever_ = nullptr;
    QCheckBox* changeTime_ = nullptr;
};
