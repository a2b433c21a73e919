// DialogAnalysisOutput: the "Calculations" tab of the analysis window
// (template 274): the four result grids (Genotyping wells and sets,
// Expression wells and sets, two sharing each place), the list choice and
// the copy button, "Efficiency as %". The window fills and switches its
// grids through its display model; the pane forwards every action to it
// and keeps no data. Enter and Escape close nothing.
#pragma once

#include "gui/kit/ThemedDialog.h"

class CFrmAnalysis;
class GridCtrl;
class QCheckBox;
class QPushButton;
class QRadioButton;

class DialogAnalysisOutput : public ThemedDialog {
public:
    static constexpr int kDialogId = 274;
    explicit DialogAnalysisOutput(QWidget* parent = nullptr);
    ~DialogAnalysisOutput() override;

    void SetOwner(CFrmAnalysis* owner) { m_pOwner = owner; }
    CFrmAnalysis* owner() const { return m_pOwner; }

    // The output grids with their initial headings and one heading row.
    void CreateColumns();

    // The list choice: all wells and sets, or the selected ones.
    void SelectShowAll();
    void SelectShowSelected();

    // The buttons' handlers.
    void OnCopyToClipboard();
    void OnShowAll();
    void OnShowSelected();
    // The preference flipped and every row of the four grids shown with it;
    // nothing is recomputed.
    void OnEffAsPercent();

    void accept() override {}
    void reject() override {}

    GridCtrl* m_wellGrid;      // 1482, output grid 1
    GridCtrl* m_setGrid;       // 1480, output grid 2
    GridCtrl* m_exprWellGrid;  // 1475, output grid 3
    GridCtrl* m_exprSetGrid;   // 1479, output grid 4
    QRadioButton* m_showAll;       // 1478
    QRadioButton* m_showSelected;  // 1477
    QPushButton* m_copy;           // 1476
    QCheckBox* m_effPercent;       // 1603

protected:
    // A preference changed elsewhere is taken up at the next paint.
    void paintEvent(QPaintEvent* event) override;

private:
    CFrmAnalysis* m_pOwner = nullptr;
};
