// DialogMCOpts1 (template 235): the options pane of the melting-curve
// window, inside its graphs pane: baseline subtraction and its temperature
// range, the display mode and relative intensities, and the two peak
// bounds with their spin arrows. The pane holds no data: every action goes
// to the window's view cache and ends in CFrmMC::Recalculate; the window
// writes back through the cache. Enter and Escape close nothing.
//
// Also the scroll helpers the melting-curve panes share.
#pragma once

#include "gui/kit/Scroll.h"
#include "gui/kit/ThemedDialog.h"

#include <functional>

class CFrmMC;
class CNumericEdit;
class QAbstractSlider;
class QCheckBox;
class QRadioButton;
class QScrollBar;

// The scroll range of a pane's bar or slider as the scroll rule sees it: a
// scroll bar's upper end is its maximum position (Qt keeps the page apart).
ScrollRange MCScrollRange(const QAbstractSlider* bar);
// Gives a scroll bar the range min .. max with a page, as a scroll bar whose
// scroll limit is max - page + 1 (max without a page).
void MCSetScrollRange(QScrollBar* bar, int minimum, int maximum, int page);
// Passes each action of the bar through the scroll rule to `handle` (the
// scroll code and the thumb's position); the handler sets the position.
void MCWireScroll(QAbstractSlider* bar, std::function<void(int code, int thumb)> handle);

class DialogMCOpts1 : public ThemedChildDialog {
public:
    static constexpr int kDialogId = 235;
    explicit DialogMCOpts1(QWidget* parent = nullptr);

    void SetOwner(CFrmMC* owner) { m_owner = owner; }
    CFrmMC* owner() const { return m_owner; }
    void accept() override {}
    void reject() override {}

    QCheckBox* m_blanks;
    QCheckBox* m_baseline;
    QRadioButton* m_rangeMin;   // baseline method 2
    QRadioButton* m_rangeAvg;   // baseline method 1
    QRadioButton* m_globalMin;  // baseline method 3
    CNumericEdit* m_rangeFirst;
    QScrollBar* m_rangeFirstSpin;
    CNumericEdit* m_rangeLast;
    QScrollBar* m_rangeLastSpin;
    QRadioButton* m_intensity;   // graph mode 1
    QRadioButton* m_derivative;  // graph mode 2
    QRadioButton* m_both;        // graph mode 3
    QCheckBox* m_relative;
    CNumericEdit* m_leftBound;
    QScrollBar* m_leftSpin;
    CNumericEdit* m_rightBound;
    QScrollBar* m_rightSpin;
    // Set while the window writes into the controls: their handlers then
    // pass nothing on.
    bool m_updating = false;

    // The two pairs of edits, their ranges keeping each pair in order.
    void ShowBaselineRange(float first, float last, float start, float end, float step);
    void ShowPeakBounds(float left, float right, float start, float end, float step);
    // The spin arrows of bar `barId` (1081, 1090, 1351, 1352) with a scroll
    // code; whether the code was handled.
    bool OnSpin(int barId, int code);
    // An edit (1056, 1075, 1269, 1271) losing the focus, and its text
    // changed.
    void OnEditKillFocus(int editId);
    void OnEditChange(int editId);

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CNumericEdit* editOf(int id) const;
    CFrmMC* m_owner = nullptr;
};
