// The temperature step editor of the protocol window (dialog 143): the
// temperature, the hold (timed or forever), the manual ramp rate, the change
// of temperature and of time per cycle, and the beep. The window fills and
// reads the fields; Insert and Cancel go to the window.
#pragma once

#include "gui/setup/ProtocolPaneParts.h"

struct ProtocolLimits;
class QCheckBox;
class QRadioButton;

class DialogProtTemp : public ProtocolStepPane {
public:
    static constexpr int IDD = 143;
    enum Id {
        IDC_TEMPERATURE = 1021,
        IDC_TEMPERATURE_SPIN = 1006,
        IDC_TIMED = 1106,
        IDC_FOREVER = 1110,
        IDC_HOLD = 1120,
        IDC_MANUAL_RAMP = 1124,
        IDC_RAMP = 1027,
        IDC_RAMP_SPIN = 1011,
        IDC_CHANGE_TEMP = 1127,
        IDC_INCREMENT = 1026,
        IDC_INCREMENT_SPIN = 1010,
        IDC_CHANGE_TIME = 1130,
        IDC_EXTEND = 1032,
        IDC_EXTEND_SPIN = 1100,
        IDC_BEEP = 1132,
        IDC_INSERT = 1165,
        IDC_CANCEL = 1162,
    };
    // FocusField indexes.
    enum Field { kPicker = 0, kTemperature = 1, kExtendTime = 2, kTempIncrement = 3, kRampRate = 4 };

    explicit DialogProtTemp(QWidget* parent = nullptr);

    double GetTemperature() const;
    void SetTemperature(double value);
    int GetHoldTime() const;
    void SetHoldTime(int seconds);
    double GetRampRate() const;
    void SetRampRate(double value);
    double GetTempIncrement() const;
    void SetTempIncrement(double value);
    double GetExtendTime() const;
    void SetExtendTime(double value);
    bool IsTimed() const;
    void SetTimed(bool on);
    bool IsForever() const;
    void SetForever(bool on);
    bool IsManualRamp() const;
    void SetManualRamp(bool on);
    bool IsChangeTemp() const;
    void SetChangeTemp(bool on);
    bool IsChangeTime() const;
    void SetChangeTime(bool on);
    bool IsBeep() const;
    void SetBeep(bool on);

    void FocusField(int field);
    void SetLimits(const ProtocolLimits& limits);

private:
    SpinField temperature_;
    SpinField ramp_;
    SpinField increment_;
    SpinField extend_;
    QTimeEdit* hold_ = nullptr;
    QRadioButton* timed_ = nullptr;
    QRadioButton* forever_ = nullptr;
    QCheckBox* manualRamp_ = nullptr;
    QCheckBox* changeTemp_ = nullptr;
    QCheckBox* changeTime_ = nullptr;
    QCheckBox* beep_ = nullptr;
};
