// DialogQuantOutput: the "Calculations" tab of the quantitation window: the
// per-set and per-well result tables.
#pragma once

#include "gui/kit/ThemedDialog.h"

class CFrmQuant;
class GridCtrl;
class QCheckBox;
class QRadioButton;

class DialogQuantOutput : public ThemedDialog {
public:
    static constexpr int kDialogId = 140;
    explicit DialogQuantOutput(QWidget* parent = nullptr);

    void SetOwner(CFrmQuant* owner) { m_owner = owner; }
    CFrmQuant* owner() const { return m_owner; }

    QRadioButton* m_showAll;
    QRadioButton* m_showSelected;
    QCheckBox* m_efficiencyPercent;
    GridCtrl* m_setGrid;
    GridCtrl* m_wellGrid;

private:
    CFrmQuant* m_owner = nullptr;
};
