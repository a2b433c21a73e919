// DialogMCOutput (template 152): the "Calculations" tab of the
// melting-curve window: the per-set and per-well result grids, the choice
// of all or only the selected wells and sets, and the copy of both grids to
// the clipboard. Enter and Escape close nothing.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <string>

class CFrmMC;
class GridCtrl;
class QPushButton;
class QRadioButton;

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
