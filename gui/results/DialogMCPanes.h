// The three panes of the melting-curve window: the graphs pane
// DialogMCGraphs (tab "Graphs": plate, melting-curve graph, dye, cursor and
// group controls, the well and set lists, zoom and scroll), the options
// pane DialogMCOpts1 inside it (baseline, display and peak bounds) and the
// output pane DialogMCOutput (tab "Calculations": the per-set and per-well
// result grids). Every control sits at its template place under its
// control id. The panes hold no data: what the user does goes to the
// window (CFrmMC) or its view cache, and the window pushes back what they
// show. Enter and Escape close no pane.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Scroll.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <string>

class CFrmMC;
class CNumericEdit;
class GridCtrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QAbstractSlider;
class QScrollBar;
class QSlider;

// The scroll range of a pane's bar or slider as the scroll rule sees it: a
// scroll bar's upper end is its maximum position (Qt keeps the page apart).
ScrollRange MCScrollRange(const QAbstractSlider* bar);
// Gives a scroll bar the range min .. max with a page, as a scroll bar whose
// scroll limit is max - page + 1 (max without a page).
void MCSetScrollRange(QScrollBar* bar, int minimum, int maximum, int page);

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

class DialogMCGraphs : public ThemedDialog {
public:
    static constexpr int kDialogId = 153;
    explicit DialogMCGraphs(QWidget* parent = nullptr);
    ~DialogMCGraphs() override;

    void SetOwner(CFrmMC* owner);
    CFrmMC* owner() const { return m_owner; }
    void accept() override {}
    void reject() override {}

    // The hosted controls (made in OnInitDialog; the pane works without them).
    CWellmap m_plateCtl;
    CCurvexgraphctrl1 m_graphCtl;

    DialogMCOpts1* m_optsPane = nullptr;
    QGroupBox* m_platePlaceholder;
    QGroupBox* m_optsPlaceholder;
    QComboBox* m_dyeCombo;
    QScrollBar* m_dyeSpin;
    QScrollBar* m_cursorBar;
    CNumericEdit* m_cursorEdit;
    QComboBox* m_groupCombo;
    QPushButton* m_manage;
    QRadioButton* m_wellsRadio;
    QRadioButton* m_setsRadio;
    GridCtrl* m_wellList;
    GridCtrl* m_setList;
    CNumericEdit* m_stepEdit;
    QSlider* m_smoothSlider;
    QSlider* m_zoomY;
    QSlider* m_zoomX;
    QScrollBar* m_scrollY;
    QScrollBar* m_scrollX;
    bool m_updating = false;

    // The scroll handling of a vertical or horizontal bar or slider of the
    // pane: `code` a scroll code, `thumb` the thumb's position.
    void OnVScroll(QAbstractSlider* source, int code, int thumb);
    void OnHScroll(QAbstractSlider* source, int code, int thumb);
    // The graph's events.
    void OnCycleChanged();
    void OnLeftThresholdChanged();
    void OnRightThresholdChanged();
    void OnGraphSelected(const std::string& key);
    // The cursor edit losing the focus, and its text changed.
    void OnCursorKillFocus();
    void OnCursorChange();
    // Hovering over row `row` of the well list or the set list (-1: none).
    void OnWellListHover(int row);
    void OnSetListHover(int row);

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CFrmMC* m_owner = nullptr;
};

class DialogMCOutput : public ThemedDialog {
public:
    static constexpr int kDialogId = 152;
    explicit DialogMCOutput(QWidget* parent = nullptr);

    void SetOwner(CFrmMC* owner) { m_owner = owner; }
    CFrmMC* owner() const { return m_owner; }
    void accept() override {}
    void reject() override {}

    // The clipboard text of the two grids as they stand.
    std::string CopyText() const;
    // Puts CopyText on the clipboard; a message when that fails.
    void OnCopyToClipboard();

    QRadioButton* m_showAll;
    QRadioButton* m_showSelected;
    QPushButton* m_copy;
    GridCtrl* m_setGrid;
    GridCtrl* m_wellGrid;

private:
    CFrmMC* m_owner = nullptr;
};
