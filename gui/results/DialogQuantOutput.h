// DialogQuantOutput: the "Calculations" tab of the quantitation window: the
// per-set and per-well result tables, the choice of all rows or the
// selected ones, "Efficiency as %" and the copy of both tables to the
// clipboard.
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

    // The preference flipped and every row shown with it; nothing is
    // recomputed.
    void OnEfficiencyAsPercent();
    // Both tables as tab-separated text (CR LF line ends) on the clipboard.
    void OnCopyToClipboard();
    // The text OnCopyToClipboard puts on the clipboard.
    std::string ClipboardText() const;

    QRadioButton* m_showAll;
    QRadioButton* m_showSelected;
    QCheckBox* m_efficiencyPercent;
    GridCtrl* m_setGrid;
    GridCtrl* m_wellGrid;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CFrmQuant* m_owner = nullptr;
};
