#include "gui/results/DialogAnalysisOutput.h"

#include "gui/kit/GridCtrl.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include <initializer_list>
#include <vector>

namespace {

template <class W>
W* place(DialogAnalysisOutput* pane, W* w, int id, int x, int y, int width, int height) {
    if (id >= 0) kvui::setControlId(w, id);
    w->setGeometry(pane->dlu(x, y, width, height));
    return w;
}

void columns(GridCtrl* g, std::initializer_list<const char*> headings) {
    g->SetEditable(false);
    g->SetColumnCount(int(headings.size()));
    g->SetRowCount(1);
    g->SetFixedRowCount(1);
    int c = 0;
    for (const char* h : headings) {
        g->SetItemText(0, c, h);
        g->SetItemFormat(0, c, Qt::AlignCenter);
        ++c;
    }
}

}  // namespace

DialogAnalysisOutput::DialogAnalysisOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_wellGrid = place(this, new GridCtrl(this), 1482, 8, 136, 590, 238);
    m_exprSetGrid = place(this, new GridCtrl(this), 1479, 8, 34, 590, 82);
    m_exprWellGrid = place(this, new GridCtrl(this), 1475, 8, 136, 590, 238);
    m_showAll = place(this, new QRadioButton("Show All Wells and Sets", this), 1478, 5, 8, 93, 10);
    m_showSelected = place(this, new QRadioButton("Show Selected Only", this), 1477, 105, 8, 80, 10);
    m_copy = place(this, new QPushButton("Copy to Clipboard", this), 1476, 522, 5, 80, 18);
    m_setGrid = place(this, new GridCtrl(this), 1480, 8, 34, 590, 82);
    place(this, new QGroupBox("!Sets", this), -1, 4, 24, 598, 97)->lower();
    place(this, new QGroupBox("!Wells", this), -1, 4, 123, 598, 258)->lower();
    m_effPercent = place(this, new QCheckBox("Efficiency as %", this), 1603, 190, 8, 63, 10);
}

DialogAnalysisOutput::~DialogAnalysisOutput() = default;

void DialogAnalysisOutput::CreateColumns() {
    columns(m_wellGrid, {"Well", "Group", "Description X", "Description Y", "ct/ep X", "ct/ep Y", "Efficiency X",
                         "Efficiency Y"});
    columns(m_setGrid, {"Name", "Group", "Description", "ct/ep X", "ct/ep Y", "Efficiency X", "Efficiency Y",
                        "Avg ct/ep X", "Avg ct/ep Y", "min ct/ep X", "min ct/ep Y", "max ct/ep X", "max ct/ep Y",
                        "ct/ep X SD", "ct/ep Y SD"});
    columns(m_exprWellGrid, {"Well", "Dye", "Content", "Description", "Quantity", "Efficiency", "D or DD ct"});
    columns(m_exprSetGrid, {"Name", "Dye", "Type", "Content", "Description", "Quantity", "Efficiency", "D/DD ct",
                            "Avg D/DDct", "Max D/DDct", "Min D/DDct", "D/DDct SD"});
    // The first column of grid 1 is the initial sort column.
    m_wellGrid->SetItemFont(0, 0, 0, 1000, false);
}
