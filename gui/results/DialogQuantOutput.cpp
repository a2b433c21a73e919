/*
 * Builds the quantitation results tab and routes its controls to the owning CFrmQuant, with every
 * route doing nothing while no owner is set. The two radio buttons and the grids' header clicks
 * ask the owner to rebuild or re-sort the tables. The efficiency flag is kept in the slot table's
 * preferences and written straight into the rows of the owner's view, and paintEvent rebuilds the
 * tables whenever that preference and the checkbox disagree. ClipboardText reads back the text the
 * grids show, so the copy matches what is on screen.
 */
#include "gui/results/DialogQuantOutput.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/results/CFrmQuant.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>

DialogQuantOutput::DialogQuantOutput(QWidget* parent) : ThemedDialog(kDialogId, parent, kBackground) {
    resize(dlu(0, 0, 604, 386).size());
    m_showAll = placeControl(this, new QRadioButton("Show All Wells and Sets", this), 1327, 5, 8, 98, 10);
    m_showSelected = placeControl(this, new QRadioButton("Show Selected Only", this), 1107, 105, 8, 82, 10);
    m_efficiencyPercent = placeControl(this, new QCheckBox("Efficiency as %", this), 1602, 190, 8, 70, 10);
    QPushButton* copy = placeControl(this, new QPushButton("Copy to Clipboard", this), 1296, 522, 5, 80, 18);
    m_setGrid = placeControl(this, new GridCtrl(this), 1497, 8, 34, 590, 82);
    m_wellGrid = placeControl(this, new GridCtrl(this), 1496, 8, 136, 590, 238);
    // Neither grid can be edited; the only grid input wired below is the click notification.
    m_setGrid->SetEditable(false);
    m_wellGrid->SetEditable(false);

    // Both buttons run the same rebuild, and neither handler reads which button is checked.
    for (QRadioButton* b : {m_showAll, m_showSelected})
        QObject::connect(b, &QRadioButton::clicked, [this]() {
            if (m_owner) m_owner->UpdateResultTables();
        });
    QObject::connect(m_efficiencyPercent, &QCheckBox::clicked, [this]() { OnEfficiencyAsPercent(); });
    QObject::connect(copy, &QPushButton::clicked, [this]() { OnCopyToClipboard(); });
    // Only NM_CLICK notifications pass to the owner, with the grid's row and column; any other
    // notification code is dropped.
    m_wellGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnWellGridHeaderClick(n.row, n.column);
    };
    m_setGrid->onNotify = [this](const GridNotify& n) {
        if (m_owner && n.code == NM_CLICK) m_owner->OnSetGridHeaderClick(n.row, n.column);
    };
}

void DialogQuantOutput::OnEfficiencyAsPercent() {
    OptionMap& prefs = theSlotTable().preferences;
    bool on = false;
    // The stored value is inverted, and when getBool returns false the new value is true: stored
    // false gives true, stored true gives false, nothing stored gives true.
    const bool now = prefs.getBool(kPrefEffAsPercent, on) ? !on : true;
    prefs.setBool(kPrefEffAsPercent, now);
    // The box is set to the stored value rather than trusting the click's own toggle, so the two
    // agree even if they differed before.
    m_efficiencyPercent->setChecked(now);
    if (!m_owner) return;
    // Each vector is copied, flagged and handed back whole through SetSetRows or SetWellRows.
    std::vector<QuantSetRow> sets = m_owner->m_view.setRows();
    for (QuantSetRow& r : sets) r.efficiencyAsPercent = now;
    m_owner->m_view.SetSetRows(sets);
    std::vector<QuantWellRow> wells = m_owner->m_view.wellRows();
    for (QuantWellRow& r : wells) r.efficiencyAsPercent = now;
    m_owner->m_view.SetWellRows(wells);
}

void DialogQuantOutput::paintEvent(QPaintEvent* event) {
    // A preference changed elsewhere shows at the next paint.
    if (m_owner && CFrmQuant::EfficiencyAsPercent() != m_efficiencyPercent->isChecked()) m_owner->UpdateResultTables();
    ThemedDialog::paintEvent(event);
}

std::string DialogQuantOutput::ClipboardText() const {
    const std::string end = "\r\n";
    const std::string units = m_owner ? m_owner->GetUnitsText() : std::string("Quantity");
    std::string text;
    // The heading row has 16 tab-terminated headings, with the owner's units text, or "Quantity"
    // when there is no owner, in the quantity headings; the two line ends leave an empty line
    // before the set rows.
    for (const std::string& h : {std::string("Well / Set"), std::string("Dye"), std::string("Content"),
                                 std::string("Description"), std::string("Efficiency"), std::string("C(t)"), units,
                                 std::string("Avg C(t)"), std::string("Max C(t)"), std::string("Min C(t)"),
                                 std::string("C(t) SD"), "Avg " + units, "Max " + units, "Min " + units,
                                 units + " SD", std::string("Wellset Type")})
        text += h + "\t";
    text += end + end;
    // A quantity that reads "N/A" is an empty field.
    auto cell = [](const GridCtrl* g, int row, int column, bool quantity) {
        const std::string t = g->GetItemText(row, column);
        return quantity && t == "N/A" ? std::string() : t;
    };
    // Set-grid column 2 is left out here and written last on each line, so 15 plus 1 columns line
    // up with the 16 headings. Columns 7 and 12 to 15 are treated as quantities.
    static const int setOrder[15] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Row 0 of each grid is its heading row and is skipped.
    for (int row = 1; row < m_setGrid->GetRowCount(); ++row) {
        for (int c : setOrder) text += cell(m_setGrid, row, c, c == 7 || c >= 12) + "\t";
        text += cell(m_setGrid, row, 2, false) + end;
    }
    text += end;
    for (int row = 1; row < m_wellGrid->GetRowCount(); ++row) {
        // Well lines carry only the first seven grid columns, with column 6 as the quantity, so
        // they are shorter than the heading row.
        for (int c = 0; c < 7; ++c) text += cell(m_wellGrid, row, c, c == 6) + "\t";
        text += end;
    }
    return text;
}

void DialogQuantOutput::OnCopyToClipboard() {
    // A failed copy only shows a message; the clipboard is not tried again.
    if (!CopyTextToClipboard(ClipboardText(), m_owner)) MessageBoxf("Error copying the data to the clipboard.");
}
