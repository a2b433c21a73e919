// DialogQuantOpts1: the quantitation window's options pane (baseline,
// cycle range, pre-threshold trimming, threshold; smoothing on the right).
// Each control edits the window's m_opts or the current dye's m_dyeOpts and
// runs the window's Recalculate; the window writes the applied options
// back while the pane is not live, so its own writes are not taken as the
// user's.
#pragma once

#include "gui/kit/ThemedDialog.h"

class CFrmQuant;
class CNumericEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QScrollBar;
class QSlider;

class DialogQuantOpts1 : public ThemedChildDialog {
public:
    static constexpr int kDialogId = 199;
    explicit DialogQuantOpts1(QWidget* parent = nullptr);

    void SetOwner(CFrmQuant* owner) { m_owner = owner; }
    CFrmQuant* owner() const { return m_owner; }
    bool m_live = true;

    void SetThreshold(double v);
    double GetThreshold() const;
    void SetSigma(double v);
    double GetSigma() const;
    void SetCycleRangeFirst(int v);
    void SetCycleRangeLast(int v);
    int GetCycleRangeFirst() const;
    int GetCycleRangeLast() const;
    // The last edit takes the range (first, count) and the value last, the
    // first edit the range (1, last) and the value first, each only when
    // its value differs.
    void SetCycleRangeEdits(int first, int last, int count);
    void SetTrimSlider(float v);
    float GetTrimSlider() const;
    // Clears both threshold-mode buttons and checks the one of `id` (1134
    // or 1138).
    void SetThresholdModeRadio(int id);

    // The scroll actions, as the sliders and spinners deliver them (scroll
    // codes of gui/kit/Scroll.h).
    void OnTrimScroll(int code, int thumb);
    void OnSmoothWidthScroll(int code, int thumb);
    void OnSpinner(int id, int code);

    // The controls.
    QCheckBox* m_blanks;
    QCheckBox* m_baseline;
    QRadioButton* m_rangeMin;
    QRadioButton* m_rangeAvg;
    QRadioButton* m_globalMin;
    QRadioButton* m_trend;
    QCheckBox* m_trim;
    QSlider* m_trimSlider;
    CNumericEdit* m_first;
    QScrollBar* m_firstSpin;
    CNumericEdit* m_last;
    QScrollBar* m_lastSpin;
    QRadioButton* m_manual;
    CNumericEdit* m_threshold;
    QRadioButton* m_sigmaMode;
    CNumericEdit* m_sigma;
    QScrollBar* m_sigmaSpin;
    QComboBox* m_baselineCombo;
    QRadioButton* m_automatic;
    QRadioButton* m_manualMode;
    QCheckBox* m_sigmoid;
    QCheckBox* m_smooth;
    QSlider* m_smoothWidth;

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Over the pane itself: the window's highlight is cleared.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool active() const;
    bool activeWithResults() const;
    void OnThresholdEdit();
    void OnSigmaEdit();
    // A threshold (mode 1) or sigma (mode 3) typed for the current dye.
    void OnThresholdOptionEdit(CNumericEdit* edit, int mode);
    void OnCycleEdit(bool first);
    void OnCycleKillFocus(bool first);

    CFrmQuant* m_owner = nullptr;
    QButtonGroup* m_modeGroup;
};
