/*
 * Builds the "Calculations" pane: two read-only result grids (sets above, wells below), two radio
 * buttons and a copy button, each placed in dialog units under its control id. The pane keeps no
 * results of its own. A click on either radio asks the owner window to rebuild its tables, and
 * grid clicks go to the owner's header-click handlers. The copy button turns the grids' current
 * text into tab-separated lines. Until SetOwner is called, every handler except the copy does
 * nothing.
 */
#include "gui/results/DialogMCOutput.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/CFrmMC.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

DialogMCOutput::DialogMCOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_showAll = placeControl(this, new QRadioButton("Show All Wells and Sets", this), 1547, 5, 8, 95, 10);
    m_showSelected = placeControl(this, new QRadioButton("Show Selected Only", this), 1546, 105, 8, 81, 10);
    m_copy = placeControl(this, new QPushButton("Copy to Clipboard", this), 1297, 522, 5, 80, 18);
    placeControl(this, new QGroupBox("!Sets", this), -1, 4, 24, 598, 97);
    m_setGrid = placeControl(this, new GridCtrl(this), 1499, 8, 34, 590, 82);
    placeControl(this, new QGroupBox("!Wells", this), -1, 4, 123, 598, 258);
    m_wellGrid = placeControl(this, new GridCtrl(this), 1545, 8, 136, 590, 238);
    m_setGrid->SetEditable(false);
    m_wellGrid->SetEditable(false);

    QObject::connect(m_copy, &QPushButton::clicked, [this]() { OnCopyToClipboard(); });
    // Both radios share one handler, and nothing here records which one was clicked; the owner is
    // only asked to rebuild the result tables.
    for (QRadioButton* r : {m_showAll, m_showSelected})
        QObject::connect(r, &QRadioButton::clicked, [this]() {
            if (m_owner) m_owner->UpdateResultTables();
        });
    m_setGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnSetGridHeaderClick(n.row, n.column);
    };
    m_wellGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnWellGridHeaderClick(n.row, n.column);
    };
}

std::string DialogMCOutput::CopyText() const {
    static const char* const headings[12] = {"Well / Set",          "Dye",
                                             "Content",             "Description",
                                             "FWHM",                "(-dI/dT max)",
                                             "Tm (-dI/dT max)",     "Avg Tm (-dI/dT max)",
                                             "Max Tm (-dI/dT max)", "Min Tm (-dI/dT max)",
                                             "SD Tm (-dI/dT max)",  "Wellset Type"};
    const std::string eol = "\r\n";
    std::string text;
    // Each heading ends in a tab, so the header line carries a trailing tab, and a blank line
    // follows it.
    for (const char* h : headings) text += std::string(h) + "\t";
    text += eol + eol;
    // Maps the twelve output fields to set-grid columns. The output's third field (Content) reads
    // grid column 3, and grid column 2 goes last, under "Wellset Type".
    static const int setCells[12] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};
    // Rows start at 1, so grid row 0 is never copied; an empty grid adds only the blank separator
    // line below.
    for (int r = 1; r < m_setGrid->GetRowCount(); ++r) {
        for (int c : setCells) text += m_setGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    text += eol;
    for (int r = 1; r < m_wellGrid->GetRowCount(); ++r) {
        // Only the first seven well-grid columns are copied, under the same header line the sets
        // use.
        for (int c = 0; c < 7; ++c) text += m_wellGrid->GetItemText(r, c) + "\t";
        text += eol;
    }
    return text;
}

void DialogMCOutput::OnCopyToClipboard() {
    if (!CopyTextToClipboard(CopyText(), this)) MessageBoxf("Error copying the data to the clipboard.  Sorry.");
}
