// DialogMCGraphs (template 153): the "Graphs" tab of the melting-curve
// window: the plate, the melting-curve graph, the dye, cursor and group
// controls, the well and set lists, zoom, scroll and smoothing, and at its
// right edge the options pane (DialogMCOpts1). Its handlers pass the user's
// actions to the window (CFrmMC) or its view cache; the window writes back
// through the cache. Enter and Escape close nothing.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <string>

class CFrmMC;
class CNumericEdit;
class DialogMCOpts1;
class GridCtrl;
class QAbstractSlider;
class QComboBox;
class QGroupBox;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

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
