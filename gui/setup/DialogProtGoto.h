// The goto step editor of the protocol window (dialog 145): the line to go
// back to and how many more times.
#pragma once

#include "gui/setup/ProtocolPaneParts.h"

struct ProtocolLimits;
class QComboBox;

class DialogProtGoto : public ProtocolStepPane {
public:
    static constexpr int IDD = 145;
    enum Id {
        IDC_LINE = 1139,
        IDC_COUNT = 1015,
        IDC_COUNT_SPIN = 1006,
        IDC_INSERT = 1187,
        IDC_CANCEL = 1185,
    };

    explicit DialogProtGoto(QWidget* parent = nullptr);

    // The value rounded (value + 0.5, cut).
    int GetRepeatCount() const;
    void SetRepeatCount(int count);
    // The number shown in the line list (0 when none is chosen).
    int GetTargetLine() const;
    // Selects the entry showing `line`; the last entry when none does.
    void SelectTargetLine(int line);
    // Lists 1 to count - 1 and selects the first.
    void FillTargetLines(int count);
    void SetLimits(const ProtocolLimits& limits);

    // Every code rounds and clamps the count; line up and down step it by 1.
    void OnVScroll(int code, QScrollBar* bar) override;

    QComboBox* lineList() const { return lines_; }

private:
    QComboBox* lines_ = nullptr;
    SpinField count_;
};
