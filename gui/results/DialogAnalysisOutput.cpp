/*
 * Builds the "Calculations" pane: four read-only result grids, the two list-choice radio buttons,
 * the copy button and the "Efficiency as %" check box. The well grids share one rectangle and the
 * set grids another. Button and grid events go to the owner: a grid click becomes a call to one of
 * the owner's sort handlers, and the buttons call its copy or table rebuild. The efficiency check
 * box flips a stored preference and rewrites the flag on each row of the owner's display model.
 * paintEvent compares that preference with the box and asks the owner to rebuild when they
 * disagree.
 */
#include "gui/results/DialogAnalysisOutput.h"

#include "gui/kit/GridCtrl.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmQuant.h"
#include "gui/app/SlotTable.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QHeaderView>
#include <QRadioButton>

#include <initializer_list>
#include <vector>

namespace {

// Remembers whether the last press on a grid was in its heading row to the
// right of the last column, which the grid reports as a click on no cell.
class HeadingPress : public QObject {
public:
    // The filter is a child of the grid, so it is deleted with the grid, and it watches the
    // viewport because mouse presses arrive there.
    HeadingPress(GridCtrl* grid) : QObject(grid), grid_(grid) { grid->viewport()->installEventFilter(this); }
    bool pastLastColumn = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Row 0 is the single fixed heading row set up by columns(), and columnAt() below zero
            // means the point is past the last column.
            pastLastColumn = grid_->rowAt(p.y()) == 0 && grid_->columnAt(p.x()) < 0;
        }
        // The press is only observed, never consumed, so the grid still handles it normally.
        return QObject::eventFilter(watched, event);
    }

private:
    GridCtrl* grid_;
};

// A grid's clicks to a handler of the owner: a click in the heading row
// past the last column as one on column -1.
void forwardClicks(DialogAnalysisOutput* pane, GridCtrl* g, void (CFrmAnalysis::*handler)(int, int)) {
    // The filter is owned by the grid, so the raw pointer captured below stays valid as long as
    // the grid can send notifications.
    HeadingPress* press = new HeadingPress(g);
    g->onNotify = [pane, press, handler](const GridNotify& n) {
        // Notifications other than clicks are dropped, as are clicks that arrive before an owner
        // is set.
        if (n.code != NM_CLICK || !pane->owner()) return;
        // A click on no cell is only turned into a heading click when the most recent press was in
        // the heading row past the last column; other clicks on no cell pass their own row and
        // column through.
        if (n.row < 0 && press->pastLastColumn)
            (pane->owner()->*handler)(0, -1);
        else
            (pane->owner()->*handler)(n.row, n.column);
    };
}

void columns(GridCtrl* g, std::initializer_list<const char*> headings) {
    g->SetEditable(false);
    // A minimum section size of zero lets a column be given zero width, and fixed resize mode
    // stops the user from dragging column widths.
    g->horizontalHeader()->setMinimumSectionSize(0);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->SetColumnCount(int(headings.size()));
    // The grid starts with only its heading row, marked as fixed; for example, m_wellGrid ends up
    // with 8 columns and 1 row.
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
    m_wellGrid = placeControl(this, new GridCtrl(this), 1482, 8, 136, 590, 238);
    m_exprSetGrid = placeControl(this, new GridCtrl(this), 1479, 8, 34, 590, 82);
    m_exprWellGrid = placeControl(this, new GridCtrl(this), 1475, 8, 136, 590, 238);
    m_showAll = placeControl(this, new QRadioButton("Show All Wells and Sets", this), 1478, 5, 8, 93, 10);
    m_showSelected = placeControl(this, new QRadioButton("Show Selected Only", this), 1477, 105, 8, 80, 10);
    m_copy = placeControl(this, new QPushButton("Copy to Clipboard", this), 1476, 522, 5, 80, 18);
    m_setGrid = placeControl(this, new GridCtrl(this), 1480, 8, 34, 590, 82);
    // The group boxes have no control id and are lowered so they draw behind the grids placed
    // inside them.
    placeControl(this, new QGroupBox("!Sets", this), -1, 4, 24, 598, 97)->lower();
    placeControl(this, new QGroupBox("!Wells", this), -1, 4, 123, 598, 258)->lower();
    m_effPercent = placeControl(this, new QCheckBox("Efficiency as %", this), 1603, 190, 8, 63, 10);

    QObject::connect(m_copy, &QPushButton::clicked, [this]() { OnCopyToClipboard(); });
    QObject::connect(m_showAll, &QRadioButton::clicked, [this]() { OnShowAll(); });
    QObject::connect(m_showSelected, &QRadioButton::clicked, [this]() { OnShowSelected(); });
    QObject::connect(m_effPercent, &QCheckBox::clicked, [this]() { OnEffAsPercent(); });
    forwardClicks(this, m_wellGrid, &CFrmAnalysis::OnSortOutWells);
    forwardClicks(this, m_setGrid, &CFrmAnalysis::OnSortOutSets);
    forwardClicks(this, m_exprWellGrid, &CFrmAnalysis::OnSortOutExprWells);
    forwardClicks(this, m_exprSetGrid, &CFrmAnalysis::OnSortOutExprSets);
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

void DialogAnalysisOutput::SelectShowAll() {
    // Both buttons are set explicitly. setChecked() does not emit clicked, so these calls never
    // reach OnShowAll or OnShowSelected.
    m_showAll->setChecked(true);
    m_showSelected->setChecked(false);
}

void DialogAnalysisOutput::SelectShowSelected() {
    m_showSelected->setChecked(true);
    m_showAll->setChecked(false);
}

// The window sets the owner before the pane can be shown, so a button
// never reaches a pane without one.
void DialogAnalysisOutput::OnCopyToClipboard() {
    if (m_pOwner) m_pOwner->CopyCalculations();
}

void DialogAnalysisOutput::OnShowAll() {
    // Both list choices go through the same owner rebuild.
    if (m_pOwner) m_pOwner->UpdateCalculationTables();
}

void DialogAnalysisOutput::OnShowSelected() {
    if (m_pOwner) m_pOwner->UpdateCalculationTables();
}

void DialogAnalysisOutput::OnEffAsPercent() {
    // 1. Anything but a stored true turns it on.
    OptionMap& prefs = theSlotTable().preferences;
    bool on = false;
    const bool now = prefs.getBool(kPrefEffAsPercent, on) ? !on : true;
    prefs.setBool(kPrefEffAsPercent, now);
    if (!m_pOwner) return;
    // 2. The check box toggles itself.
    AnalysisDisplay& d = m_pOwner->m_display;
    std::vector<GenoSetRow> groups = d.outGroups;
    // Each of the four row lists is copied, its flag is set, and the whole list is handed back
    // through its setter. For example, a stored true gives now == false on every row.
    for (GenoSetRow& r : groups) r.effAsPercent = now;
    d.setOutGroups(groups);
    std::vector<GenoWellRow> wells = d.outWells;
    for (GenoWellRow& r : wells) r.effAsPercent = now;
    d.setOutWells(wells);
    std::vector<ExprSetRow> exprSets = d.outExprSets;
    for (ExprSetRow& r : exprSets) r.effAsPercent = now;
    d.setOutExprSets(exprSets);
    std::vector<ExprWellRow> exprWells = d.outExprWells;
    for (ExprWellRow& r : exprWells) r.effAsPercent = now;
    d.setOutExprWells(exprWells);
}

void DialogAnalysisOutput::paintEvent(QPaintEvent* event) {
    OptionMap& prefs = theSlotTable().preferences;
    bool on = true;
    // An unset preference counts as on here, just as it is in OnEffAsPercent.
    if (!prefs.getBool(kPrefEffAsPercent, on)) on = true;
    // For example, a preference of true with the box unchecked triggers a rebuild; when they
    // match, nothing is rebuilt.
    if (m_pOwner && on != m_effPercent->isChecked()) m_pOwner->UpdateCalculationTables();
    ThemedDialog::paintEvent(event);
}
