// The melting-curve step editor of the protocol window (dialog 147): start
// and end temperature, increment and the hold before each plate read.
#pragma once

#include "gui/setup/ProtocolPaneParts.h"

struct ProtocolLimits;

class DialogProtMC : public ProtocolStepPane {
public:
    static constexpr int IDD = 147;
    enum Id {
        IDC_START = 1015,
        IDC_START_SPIN = 1006,
        IDC_END = 1021,
        IDC_END_SPIN = 1010,
        IDC_INCREMENT = 1026,
        IDC_INCREMENT_SPIN = 1100,
        IDC_HOLD = 1120,
        IDC_INSERT = 1298,
        IDC_CANCEL = 1180,
    };
    enum Field { kStart = 0, kEnd = 1, kIncrement = 2, kPicker = 3 };

    explicit DialogProtMC(QWidget* parent = nullptr);

    double GetStartTemp() const;
    void SetStartTemp(double value);
    double GetEndTemp() const;
    void SetEndTemp(double value);
    double GetIncrement() const;
    void SetIncrement(double value);
    int GetHoldTime() const;
    void SetHoldTime(int seconds);

    void FocusField(int field);
    void SetLimits(const ProtocolLimits& limits);

private:
    SpinField start_;
    SpinField end_;
    SpinField increment_;
    QTimeEdit* hold_ = nullptr;
};
