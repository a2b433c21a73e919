// DialogQuantGraphs: the "Graphs" tab of the quantitation window: the plate,
// the amplification and standard-curve graphs, the selected-wells and
// well-set lists, the dye, step and cycle controls and, at its right edge,
// the options pane. Its handlers pass the user's actions to the window; the
// window writes back through its view cache.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GraphScrollers.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <QRect>

#include <utility>
#include <vector>

class CFrmQuant;
class CNumericEdit;
class DialogQuantOpts1;
class GridCtrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTabBar;

class DialogQuantGraphs : public ThemedDialog {
public:
    static constexpr int kDialogId = 139;
    explicit DialogQuantGraphs(QWidget* parent = nullptr);
    ~DialogQuantGraphs() override;

    void SetOwner(CFrmQuant* owner);
    CFrmQuant* owner() const { return m_owner; }

    void SetReadSteps(const std::vector<int>& steps) { m_readStepList = steps; }
    const std::vector<int>& readSteps() const { return m_readStepList; }
    // Protocol step index s shown as s + 1.
    void SetStep(int s);
    int GetStep() const;
    // Cycle index c shown as c + 1.
    void SetCycle(int c);
    int GetCycle() const;
    void SetCycleRange(int count);
    int GetDyeIndex() const;
    void SetSmoothing(float v);
    float GetSmoothing() const;
    // The smoothing of a slider position.
    float GetSmoothingAt(int position) const;

    // The hosted controls (made in OnInitDialog; they may fail to be made,
    // then the pane works without them).
    CWellmap m_plateCtl;
    CCurvexgraphctrl1 m_ampGraphCtl;
    CCurvexgraphctrl1 m_stdGraphCtl;

    DialogQuantOpts1* m_opts1 = nullptr;
    QGroupBox* m_platePlaceholder;
    QGroupBox* m_optsPlaceholder;
    QComboBox* m_dyeCombo;
    CNumericEdit* m_stepEdit;
    CNumericEdit* m_cycleEdit;
    QComboBox* m_groupCombo;
    QRadioButton* m_wellsRadio;
    QRadioButton* m_setsRadio;
    GridCtrl* m_wellList;
    GridCtrl* m_setList;
    QCheckBox* m_allDyes;
    QCheckBox* m_logScale;
    QCheckBox* m_autoScale;
    QSlider* m_smoothSlider;
    QCheckBox* m_useReplicates;
    QCheckBox* m_selectedWells;
    QScrollBar* m_dyeSpin;
    QScrollBar* m_stepSpin;
    QScrollBar* m_cycleSpin;
    QPushButton* m_manage;
    QGroupBox* m_graphsBox;
    QTabBar* m_modeTab;
    QLabel* m_smoothLabel;
    QLabel* m_equation;
    QCheckBox* m_toggleAxis;
    QLabel* m_baselineHint;
    // The zoom sliders' labels: "Y" and "X" of the amplification graph
    // (1336, 1337) and of the standard curve (1335, 1334).
    QLabel* m_ampYLabel;
    QLabel* m_ampXLabel;
    QLabel* m_stdYLabel;
    QLabel* m_stdXLabel;
    // Scroll bars and zoom sliders: amplification graph (1006, 1010, 1020,
    // 1025) and standard curve (1100, 1105, 1088, 1094).
    GraphScrollers m_ampScroll;
    GraphScrollers m_stdScroll;
    bool m_settingStep = false;
    bool m_settingCycle = false;
    int m_lastStep = 0;
    int m_lastCycle = 0;

    // The display mode of the graphs: 0 "Both", 1 "Data", 2 "Standards"
    // (the tab's current index).
    void OnTabSelChange();
    // A spinner's scroll code (1222 dye, 1225 step, 1226 cycle).
    void OnSpinner(int id, int code);
    void OnStepChange();
    void OnCycleChange();
    void OnStepKillFocus();
    void OnCycleKillFocus();
    // The client rectangle of a control recorded at initialisation (by id).
    QRect RecordedRect(int id) const;

protected:
    bool OnInitDialog() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Control(int id) const;

    CFrmQuant* m_owner = nullptr;
    std::vector<int> m_readStepList;
    std::vector<std::pair<int, QRect>> m_recorded;
};
