#include "gui/results/DialogQuantOutput.h"

#include "gui/kit/GridCtrl.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

template <class W>
W* place(DialogQuantOutput* pane, W* w, int id, int x, int y, int width, int height) {
    kvui::setControlId(w, id);
    w->setGeometry(pane->dlu(x, y, width, height));
    return w;
}

}  // namespace

DialogQuantOutput::DialogQuantOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_showAll = place(this, new QRadioButton("Show All Wells and Sets", this), 1327, 5, 8, 98, 10);
    m_showSelected = place(this, new QRadioButton("Show Selected Only", this), 1107, 105, 8, 82, 10);
    m_efficiencyPercent = place(this, new QCheckBox("Efficiency as %", this), 1602, 190, 8, 70, 10);
    place(this, new QPushButton("Copy to Clipboard", this), 1296, 522, 5, 80, 18);
    m_setGrid = place(this, new GridCtrl(this), 1497, 8, 34, 590, 82);
    m_wellGrid = place(this, new GridCtrl(this), 1496, 8, 136, 590, 238);
    m_setGrid->SetEditable(false);
    m_wellGrid->SetEditable(false);
}
