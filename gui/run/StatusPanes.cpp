/*
 * Builds the two panes of the status view, one for fluorescence and one for temperature, as themed
 * dialogs whose controls are placed in dialog units under fixed control ids, and routes user
 * actions to the CFrmStatus view. Each pane's graph, and the plate on the fluorescence pane, is
 * made by its own Create, with the result recorded in made_, and destroyed in the pane's
 * destructor. The fluorescence pane keeps the shown dye list and the step number text in step with
 * the view. The temperature pane turns the view's RTF text into plain text for its read-only box.
 */
#include "gui/run/StatusPanes.h"

#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Scroll.h"
#include "gui/run/FrmStatus.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QTreeWidget>

#include <cstdlib>

namespace {

// Group boxes take id 0, while labels take the id their caller gives, which is 0 for static
// captions.
QGroupBox* group(ThemedDialog* pane, const char* caption, int x, int y, int w, int h) {
    return placeControl(pane, new QGroupBox(QString::fromUtf8(caption), pane), 0, x, y, w, h);
}

QLabel* label(ThemedDialog* pane, const char* caption, int id, int x, int y, int w, int h) {
    return placeControl(pane, new QLabel(QString::fromUtf8(caption), pane), id, x, y, w, h);
}

}  // namespace

// ---------------------------------------------------------------- fluorescence pane

DialogStatusDataGraph::DialogStatusDataGraph(CFrmStatus* view, QWidget* parent)
    : ThemedDialog(kDialogId, parent, kBackground), view_(view) {
    resize(dlu(0, 0, 604, 386).size());
    group(this, "!Plate", 4, 3, 249, 174);
    // The placeholder keeps id 1585 but is hidden at once.
    placeholder = placeControl(this, new QPushButton(QStringLiteral("Plate Placeholder"), this), 1585, 10, 10, 238, 164);
    placeholder->hide();
    // made_ ends up false if either graph fails, because the plate's result is folded in below
    // with the graph's.
    made_ = plate.Create(this, dlu(15, 13, 233, 160));
    if (plate.widget()) kvui::setControlId(plate.widget(), 1004);
    group(this, "!Parameters", 259, 3, 72, 174);
    label(this, "!Step", 0, 265, 16, 36, 10);
    stepEdit = placeControl(this, new QLineEdit(this), 1012, 265, 29, 48, 12);
    // A range of 0 to 2 with the thumb at 1 leaves both arrows active. The handler puts the thumb
    // back to 1 after each action, so the bar works as a pair of step buttons.
    stepArrows = placeControl(this, new QScrollBar(Qt::Vertical, this), 1033, 313, 29, 12, 12);
    stepArrows->setRange(0, 2);
    stepArrows->setValue(1);
    dyeGrid = placeControl(this, new GridCtrl(this), 1511, 265, 48, 60, 122);
    group(this, "!Graphed Samples", 337, 3, 264, 174);
    sampleGrid = placeControl(this, new GridCtrl(this), 1605, 342, 14, 254, 156);
    group(this, "!Data", 4, 182, 597, 195);
    scrollers.zoomY = placeControl(this, new QSlider(Qt::Vertical, this), 1052, 8, 199, 12, 60);
    label(this, "Y", 0, 10, 260, 10, 10);
    scrollers.zoomX = placeControl(this, new QSlider(Qt::Vertical, this), 1024, 8, 274, 12, 60);
    label(this, "X", 0, 10, 336, 8, 10);
    scrollers.scrollY = placeControl(this, new QScrollBar(Qt::Vertical, this), 1064, 28, 195, 8, 168);
    // graph.Create is written first so that it runs even after the plate has failed; && made_
    // keeps that earlier failure.
    made_ = graph.Create(this, dlu(36, 195, 559, 168)) && made_;
    if (graph.widget()) kvui::setControlId(graph.widget(), 1008);
    scrollers.scrollX = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1058, 36, 363, 559, 8);

    dyeGrid->SetEditable(false);
    sampleGrid->SetEditable(false);
    // writingStep_ is set while SetStepText writes, so only the user's typing asks the view to
    // select a step.
    QObject::connect(stepEdit, &QLineEdit::textChanged, stepEdit, [this](const QString&) {
        if (!writingStep_) view_->SelectStepFromEdit();
    });
    QObject::connect(stepArrows, &QAbstractSlider::actionTriggered, stepArrows, [this](int action) {
        stepArrows->setSliderPosition(1);
        // Sub actions come from the upper arrow and pass up as true. Page actions from clicks in
        // the track count the same as the arrows.
        if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub)
            StepArrow(true);  // the upper arrow
        else if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd)
            StepArrow(false);
    });
    // A click toggles the row's dye, and a hover only repaints the grid.
    dyeGrid->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_CLICK) ToggleDye(n.row);
        else if (n.code == NM_HOVER) dyeGrid->viewport()->update();
    };
    sampleGrid->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) view_->OnSampleGridHover(n.row);
    };
}

DialogStatusDataGraph::~DialogStatusDataGraph() {
    graph.Destroy();
    plate.Destroy();
}

bool DialogStatusDataGraph::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    if (graph.widget()) graph.widget()->raise();
    if (plate.widget()) plate.widget()->raise();
    graph.SetxAxisLabel("Cycle");
    graph.SetyAxisLabel("Fluorescence");
    graph.SetaxisLabelSize(0.15f);
    dyeGrid->SetColumnCount(1);
    dyeGrid->SetColumnWidth(0, 30);
    FillDyeGrid();
    return true;
}

bool DialogStatusDataGraph::event(QEvent* event) {
    // The base handler runs first, and its answer is returned unchanged.
    const bool done = ThemedDialog::event(event);
    // Shown or hidden by its view (the parent's own visibility aside).
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) OnShowChange();
    return done;
}

void DialogStatusDataGraph::OnShowChange() {
    // Enter/Escape and the end of the pane's dialog do nothing: the message only.
    if (watchShow_ && !view_->HasRun()) MessageBoxf("There is no data file loaded.");
}

void DialogStatusDataGraph::SetStepText(int stepNumber) {
    writingStep_ = true;
    stepEdit->setText(QString::number(stepNumber));
    writingStep_ = false;
}

// The edit shows steps counted from 1, and this answers them counted from 0: "5" gives 4. Text
// that is not a number gives -1, and so does "0".
int DialogStatusDataGraph::GetStepText() const {
    bool ok = false;
    const int n = stepEdit->text().trimmed().toInt(&ok);
    return ok ? n - 1 : -1;
}

void DialogStatusDataGraph::SetDyeList(const std::vector<DyeShown>& dyes) {
    // An unchanged list skips the refill, so repeated calls from the view do not rebuild the grid.
    if (dyes == dyes_) return;
    dyes_ = dyes;
    FillDyeGrid();
}

void DialogStatusDataGraph::FillDyeGrid() {
    // Redraw is off while the rows are rewritten, so the grid is painted once at the end.
    dyeGrid->SetRedraw(false);
    dyeGrid->SetRowCount(int(dyes_.size()));
    for (size_t r = 0; r < dyes_.size(); ++r) {
        const int row = int(r);
        dyeGrid->SetItemText(row, 0, dyes_[r].name);
        // Shown dyes are white on blue, and hidden ones are black on white.
        dyeGrid->SetItemBkColour(row, 0, dyes_[r].shown ? QColor(0, 0, 200) : QColor(Qt::white));
        dyeGrid->SetItemFgColour(row, 0, dyes_[r].shown ? QColor(Qt::white) : QColor(Qt::black));
    }
    dyeGrid->SetRedraw(true);
}

void DialogStatusDataGraph::ToggleDye(int row) {
    // Rows outside the list are ignored. The view hears the new shown state only after the grid is
    // refilled.
    if (row < 0 || row >= int(dyes_.size())) return;
    dyes_[size_t(row)].shown = !dyes_[size_t(row)].shown;
    FillDyeGrid();
    view_->OnDyeShown(row, dyes_[size_t(row)].shown);
}

// Finds the shown step among the view's plate read steps, where the last match wins and -1 means
// not found, then lets nextPlateReadStep choose the neighbour; a negative answer changes nothing.
// For example, steps {2, 5, 9} with "6" in the edit give shown 5 and from 1.
void DialogStatusDataGraph::StepArrow(bool up) {
    if (!view_->HasRunData()) return;
    const std::vector<int>& steps = view_->plateReadSteps();
    const int shown = GetStepText();
    int from = -1;
    for (size_t k = 0; k < steps.size(); ++k)
        if (steps[k] == shown) from = int(k);
    const int to = kvstatus::nextPlateReadStep(from, up, int(steps.size()));
    if (to < 0) return;
    // The edit gets the step plus one under writingStep_, so the view is told once, through
    // ShowPlateReadStep, and not again through the edit.
    SetStepText(steps[size_t(to)] + 1);
    view_->ShowPlateReadStep(to);
}

// ---------------------------------------------------------------- temperature pane

DialogStatusLidGraph::DialogStatusLidGraph(CFrmStatus* view, QWidget* parent)
    : ThemedDialog(kDialogId, parent, kBackground), view_(view) {
    resize(dlu(0, 0, 604, 386).size());
    group(this, "!Temperature Graphs", 4, 3, 598, 184);
    scrollers.zoomY = placeControl(this, new QSlider(Qt::Vertical, this), 1097, 11, 17, 12, 60);
    label(this, "Y", 0, 13, 78, 10, 9);
    scrollers.zoomX = placeControl(this, new QSlider(Qt::Vertical, this), 1103, 11, 94, 12, 60);
    label(this, "X", 0, 13, 154, 10, 9);
    scrollers.scrollY = placeControl(this, new QScrollBar(Qt::Vertical, this), 1092, 27, 16, 8, 157);
    made_ = graph.Create(this, dlu(35, 16, 560, 157));
    if (graph.widget()) kvui::setControlId(graph.widget(), 1077);
    scrollers.scrollX = placeControl(this, new QScrollBar(Qt::Horizontal, this), 1083, 35, 173, 560, 8);
    // The label is created visible, but OnInitDialog hides it.
    waitingLabel = label(this, "Waiting for protocol startup", 1465, 40, 92, 538, 8);
    waitingLabel->setAlignment(Qt::AlignCenter);
    group(this, "!Temperature Graph Display Options", 4, 188, 226, 27);
    sampleCheck = placeControl(this, new QCheckBox(QStringLiteral("Sample"), this), 1107, 22, 200, 46, 10);
    blockCheck = placeControl(this, new QCheckBox(QStringLiteral("Block"), this), 1113, 89, 200, 49, 11);
    lidCheck = placeControl(this, new QCheckBox(QStringLiteral("Lid"), this), 1117, 165, 200, 44, 9);
    sampleCheck->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255)"));
    blockCheck->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    lidCheck->setStyleSheet(QStringLiteral("color: rgb(0, 150, 0)"));
    group(this, "!Data File Name", 237, 188, 365, 27);
    fileName = label(this, "", 1284, 243, 200, 354, 10);
    group(this, "!Protocol", 4, 217, 598, 163);
    tree = placeControl(this, new QTreeWidget(this), 1122, 8, 227, 360, 148);
    tree->setHeaderHidden(true);
    controlTextBox = placeControl(this, new QTextEdit(this), 1247, 373, 227, 222, 148);
    controlTextBox->setReadOnly(true);
    controlTextBox->setAcceptRichText(false);
    QObject::connect(sampleCheck, &QCheckBox::clicked, sampleCheck, [this] { view_->OnSampleCheck(); });
    QObject::connect(blockCheck, &QCheckBox::clicked, blockCheck, [this] { view_->OnBlockCheck(); });
    QObject::connect(lidCheck, &QCheckBox::clicked, lidCheck, [this] { view_->OnLidCheck(); });
}

// Only the graph is destroyed here, because this pane has no plate.
DialogStatusLidGraph::~DialogStatusLidGraph() { graph.Destroy(); }

bool DialogStatusLidGraph::OnInitDialog() {
    ThemedDialog::OnInitDialog();
    graph.SetxAxisLabel("Time");
    graph.SetyAxisLabel("Temp (C)");
    graph.SetaxisLabelSize(0.15f);
    if (graph.widget()) graph.widget()->raise();
    waitingLabel->hide();
    // The protocol box is emptied each time the dialog initialises.
    controlTextBox->clear();
    return true;
}

// The parsed document is kept in rtf_, and the box shows only its plain text because it accepts no
// rich text.
void DialogStatusLidGraph::SetRtfText(const std::string& text) {
    rtf_ = kvstatus::rtfDocument(text);
    controlTextBox->setPlainText(QString::fromStdString(kvstatus::rtfPlainText(rtf_)));
}
