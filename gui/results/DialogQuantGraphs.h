// DialogQuantGraphs: the "Graphs" tab of the quantitation window: the plate,
// the amplification and standard-curve graphs, the selected-wells and
// well-set lists, the dye, step and cycle controls and, at its right edge,
// the options pane. Its handlers pass the user's actions to the window; the
// window writes back through its view cache.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <vector>

class CFrmQuant;
class CNumericEdit;
class DialogQuantOpts1;
class GridCtrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QSlider;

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
    bool m_settingStep = false;
    bool m_settingCycle = false;
    int m_lastStep = 0;
    int m_lastCycle = 0;

protected:
    bool OnInitDialog() override;

private:
    void OnStepChange();
    void OnCycleChange();

    CFrmQuant* m_owner = nullptr;
    std::vector<int> m_readStepList;
};
