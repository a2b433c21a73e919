/*
 * Builds and drives the protocol window: a themed dialog whose main pane holds the step tree and
 * graph, with the step chooser and four step editors stacked in the main pane's step area, and
 * ShowPane keeps one of them visible. downloadprotocol loads a copy of the slot's run protocol
 * into m_editor, which holds the protocol and decides every check and refusal. The panes' buttons
 * come back through the CFrmProt methods, which read a pane's fields, ask the editor to check and
 * store them, then rebuild the tree and graph. Create must come first, since the pane, tree and
 * graph pointers are set only in OnInitDialog. OK copies the edited protocol into the run; OK and
 * Cancel both switch to the master view and post the closing event.
 */
#include "gui/setup/CFrmProtWindow.h"

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/setup/DialogProtGoto.h"
#include "gui/setup/DialogProtGrad.h"
#include "gui/setup/DialogProtMC.h"
#include "gui/setup/DialogProtMain.h"
#include "gui/setup/DialogProtModes.h"
#include "gui/setup/DialogProtSteps.h"
#include "gui/setup/DialogProtTemp.h"
#include "gui/setup/ProtocolGraph.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "ui/qt/ControlId.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <string>

namespace {

// The run-control event of leaving the protocol window.
constexpr int kProtocolWindowClosed = 20481;

// Switches an editor's button between "Insert" and "Replace"; a null pane or a pane without that
// button is left alone.
void setInsertCaption(ProtocolStepPane* pane, const char* caption)
{
    if (pane && pane->insertButton())
        pane->insertButton()->setText(QString::fromLatin1(caption));
}

// The slot's run protocol (null without a run).
CProtocol* runProtocol()
{
    // Looked up on every call, so it follows the current slot; callers use a default-constructed
    // CProtocol when it returns null.
    CoreInterface& run = curSlot().run;
    return run.hasRun() ? run.getProtocol() : nullptr;
}

}  // namespace

CFrmProtWindow::CFrmProtWindow() = default;

// The widgets go with the view; DestroyWindow does nothing when Create never ran.
CFrmProtWindow::~CFrmProtWindow() { DestroyWindow(); }

bool CFrmProtWindow::Create(void* parent, int dialogId)
{
    // A second Create keeps the existing window and panes and does not run OnInitDialog again.
    if (m_window)
        return true;
    // OnInitDialog parents the main pane to m_window, so m_window must be set first; the window
    // stays hidden until ShowView.
    m_window = new ThemedDialog(dialogId, static_cast<QWidget*>(parent), ThemedDialog::kBackground);
    m_window->InitDialog();
    OnInitDialog();
    m_window->hide();
    return true;
}

QWidget* CFrmProtWindow::window() const { return m_window; }

bool CFrmProtWindow::SetWindowPos(const kvui::ScreenRect& r)
{
    // Before Create there is no widget to place, and the caller gets false.
    if (!m_window)
        return false;
    m_window->setGeometry(r.x, r.y, r.width, r.height);
    return true;
}

void CFrmProtWindow::ShowView(bool show)
{
    if (m_window)
        m_window->setVisible(show);
}

void CFrmProtWindow::RedrawNow()
{
    if (m_window)
        m_window->repaint();
}

void CFrmProtWindow::DestroyWindow()
{
    // A call before Create, or a second call, does nothing.
    if (!m_window)
        return;
    // The panes are the window's children: main, temperature, chooser,
    // goto, gradient, melting curve, in that order.
    delete m_mainPane;
    // Deleting the main pane also deletes the chooser and the four editors, which OnInitDialog
    // created as its children, along with the tree and graph it owns; every pointer is therefore
    // cleared below.
    delete m_window;
    m_window = nullptr;
    m_mainPane = nullptr;
    m_tempPane = nullptr;
    m_stepsPane = nullptr;
    m_gotoPane = nullptr;
    m_gradPane = nullptr;
    m_mcPane = nullptr;
    m_currentPane = nullptr;
    m_tree = nullptr;
    m_graph = nullptr;
    // These items belonged to the deleted tree.
    m_treeItems.clear();
}

void CFrmProtWindow::OnInitDialog()
{
    // An edit left open by an earlier window is closed before any pane exists.
    m_editor.EndEdit();
    m_mainPane = new DialogProtMain(m_window);
    // The pane's buttons reach this window through frame.
    m_mainPane->frame = this;
    m_mainPane->InitDialog();
    m_mainPane->move(0, 0);
    m_mainPane->show();
    // The window takes the main pane's size, with the pane at its top left corner.
    if (m_window)
        m_window->resize(m_mainPane->size());

    m_tempPane = new DialogProtTemp(m_mainPane);
    m_stepsPane = new DialogProtSteps(m_mainPane);
    m_gotoPane = new DialogProtGoto(m_mainPane);
    m_gradPane = new DialogProtGrad(m_mainPane);
    m_mcPane = new DialogProtMC(m_mainPane);
    m_tempPane->frame = this;
    m_stepsPane->frame = this;
    m_gotoPane->frame = this;
    m_gradPane->frame = this;
    m_mcPane->frame = this;
    m_tree = m_mainPane->tree();
    m_graph = &m_mainPane->graph();

    // The temperature graph's y limits and axis labels are set once here; RebuildStepTree redraws
    // the curve on every rebuild.
    m_graph->ForceYAxisMin(-10.0f);
    m_graph->ForceYAxisMax(110.0f);
    m_graph->SetxAxisLabel("Time");
    m_graph->SetyAxisLabel("Temp (C)");
    m_graph->SetaxisLabelSize(0.15f);
    m_graph->SetKLUDGEshowXAsTime(true);

    // The step area: the group box less 2 pixels at the left, right and
    // bottom and 13 at the top (its caption). The panes lie behind the box,
    // which lets the mouse through to them.
    QGroupBox* area = m_mainPane->stepArea();
    area->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Example: a box at (10, 20), 300 by 200, gives panes at (12, 33), 296 by 185.
    const QRect rect = area->geometry().adjusted(2, 13, -2, -2);
    for (QWidget* pane : std::initializer_list<QWidget*>{m_tempPane, m_stepsPane, m_gotoPane, m_gradPane, m_mcPane}) {
        // Each pane builds its own controls before it is placed.
        static_cast<ThemedDialog*>(pane)->InitDialog();
        pane->setGeometry(rect);
        // The box's frame and caption are drawn over the panes.
        pane->stackUnder(area);
        // Every pane starts hidden; downloadprotocol shows the chooser.
        pane->hide();
    }
}

void CFrmProtWindow::downloadprotocol()
{
    // Before Create there are no panes to fill.
    if (!m_mainPane)
        return;
    const std::string model = SlotMachineType();
    const ProtocolLimits limits = GetProtocolLimits(model.c_str());
    const CProtocol* run = runProtocol();
    // Without a run the editor starts from an empty, default-constructed protocol, with the limits
    // of the slot's model.
    m_editor.Load(run ? *run : CProtocol(), limits, model);

    CNumericEdit* volume = m_mainPane->volume();
    // The volume field's range is the model's limits truncated to int, and it shows whole numbers
    // of at most three digits.
    volume->SetRange(static_cast<int>(limits.volumeMin), static_cast<int>(limits.volumeMax));
    volume->SetDigits(3);
    volume->SetDecimals(0);
    volume->SetValue(m_editor.protocol().getVolume());

    // Every editor gets the model's limits before any editor can open.
    m_gotoPane->SetLimits(limits);
    m_gradPane->SetLimits(limits);
    m_mcPane->SetLimits(limits);
    m_tempPane->SetLimits(limits);

    // The tree is built from the loaded copy, then the first line is selected, whatever was
    // selected in an earlier session.
    RebuildStepTree();
    SelectStep(0);
    UpdateModeTexts();
    volume->SetValue(m_editor.protocol().getVolume());

    // For kPetiluxModel the gradient's captions name front and back instead of left and right.
    const bool petilux = model == kPetiluxModel;
    kvui::findControl<QLabel>(m_gradPane, DialogProtGrad::IDC_LOWER_CAPTION)
        ->setText(petilux ? QStringLiteral("Front Temperature (Lower)") : QStringLiteral("Left Temperature (Lower)"));
    kvui::findControl<QLabel>(m_gradPane, DialogProtGrad::IDC_UPPER_CAPTION)
        ->setText(petilux ? QStringLiteral("Back Temperature (Higher)") : QStringLiteral("Right Temperature (Higher)"));

    // The chooser, not an editor, is the first pane shown.
    ShowPane(m_stepsPane);
}

void CFrmProtWindow::UpdateModeTexts()
{
    // Both texts come from the editor's copy, so they change with EditModes.
    m_mainPane->tempControlText()->setPlainText(QString::fromStdString(m_editor.TempControlText()));
    // The lid text's lines end in CR LF; the field shows one line each.
    QString lid = QString::fromStdString(m_editor.LidText());
    lid.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_mainPane->lidText()->setPlainText(lid);
}

void CFrmProtWindow::RebuildStepTree()
{
    const int remembered = m_editor.selected();
    // While set, OnStepSelected ignores the current-item changes that clear() and the new items
    // cause, which would otherwise end an open edit.
    m_treeQuiet = true;
    m_tree->clear();
    m_treeItems.clear();
    // Each entry is one step: its first string is the step's own line, and the rest become child
    // lines.
    const std::vector<std::vector<std::string>> steps = m_editor.TreeLines();
    for (size_t i = 0; i < steps.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(QString::fromStdString(steps[i].front())));
        // Parent and child items both carry the step's index, so clicking a detail line selects
        // its step.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        for (size_t k = 1; k < steps[i].size(); ++k) {
            auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdString(steps[i][k])));
            child->setData(0, Qt::UserRole, static_cast<int>(i));
        }
        if (item->childCount() > 0)
            item->setExpanded(true);
        m_treeItems.push_back(item);
    }
    m_treeQuiet = false;
    SelectStep(remembered);
    // A refused profile only shows its message here; the tree and graph are still rebuilt.
    CheckProfile();
    DrawProtocolGraph(*m_graph, m_editor.protocol(), m_readDurationMs, m_editor.model().c_str());
}

// Example: index 5 with three items falls back to 0; with no items the tree is left alone and the
// editor still selects the index.
void CFrmProtWindow::SelectStep(int index)
{
    if (index < 0 || index >= static_cast<int>(m_treeItems.size()) || !m_treeItems[static_cast<size_t>(index)])
        index = 0;
    if (!m_treeItems.empty()) {
        // The window's own caret change must not reach OnStepSelected.
        m_treeQuiet = true;
        m_tree->setCurrentItem(m_treeItems[static_cast<size_t>(index)]);
        m_treeQuiet = false;
    }
    m_editor.Select(index);
}

void CFrmProtWindow::OnStepSelected()
{
    // Returns when the window set the caret itself, or before Create.
    if (m_treeQuiet || !m_tree)
        return;
    const QTreeWidgetItem* item = m_tree->currentItem();
    // With no current item the first line becomes the insertion line.
    m_editor.Select(item ? item->data(0, Qt::UserRole).toInt() : 0);
    // An open editor closes unapplied.
    m_editor.EndEdit();
    ShowPane(m_stepsPane);
}

void CFrmProtWindow::ShowPane(QWidget* pane)
{
    // The previous pane is hidden unless it is the one being shown.
    if (m_currentPane && m_currentPane != pane)
        m_currentPane->hide();
    // Showing the chooser resets all four editors' buttons, which undoes the "Replace" captions
    // set by EditSelectedStep.
    if (pane == m_stepsPane) {
        // A closed editor reads "Insert" again at once.
        for (ProtocolStepPane* editor : std::initializer_list<ProtocolStepPane*>{m_tempPane, m_gotoPane, m_gradPane,
                                                                                 m_mcPane})
            setInsertCaption(editor, "Insert");
    }
    pane->show();
    pane->setFocus();
    // Each pane puts focus on its first field; for the chooser that is the Temperature button.
    if (pane == m_stepsPane)
        kvui::findControl<QWidget>(m_stepsPane, DialogProtSteps::IDC_TEMPERATURE)->setFocus();
    else if (pane == m_tempPane)
        m_tempPane->FocusField(DialogProtTemp::kTemperature);
    else if (pane == m_gotoPane)
        m_gotoPane->lineList()->setFocus();
    else if (pane == m_gradPane)
        m_gradPane->FocusField(DialogProtGrad::kLower);
    else if (pane == m_mcPane)
        m_mcPane->FocusField(DialogProtMC::kStart);
    // Refuse picks the field to focus by this pointer.
    m_currentPane = pane;
}

bool CFrmProtWindow::CheckProfile()
{
    // An empty text means the profile is accepted; any other text is the message shown.
    const std::string refusal = m_editor.ProfileRefusal(m_readDurationMs);
    if (refusal.empty())
        return true;
    MessageBoxf("%s", refusal.c_str());
    return false;
}

// ------------------------------------------------------------------ steps

bool CFrmProtWindow::CanInsertStep(int kind)
{
    // The editor decides by the kind and the insertion line; an empty text allows the insert.
    const std::string refusal = m_editor.InsertRefusal(kind);
    if (refusal.empty())
        return true;
    MessageBoxf("%s", refusal.c_str());
    return false;
}

void CFrmProtWindow::InsertTempStep()
{
    if (!CanInsertStep(ProtocolEditor::kTemperature))
        return;
    // BeginInsert starts an insert at the insertion line, and the New...Step call supplies the
    // defaults the editor pane shows.
    m_editor.BeginInsert();
    EditTempStep(m_editor.NewTempStep());
}

void CFrmProtWindow::InsertGradStep()
{
    if (!CanInsertStep(ProtocolEditor::kGradient))
        return;
    m_editor.BeginInsert();
    EditGradStep(m_editor.NewGradStep());
}

void CFrmProtWindow::InsertMCStep()
{
    if (!CanInsertStep(ProtocolEditor::kMeltCurve))
        return;
    m_editor.BeginInsert();
    EditMCStep(m_editor.NewMCStep());
}

void CFrmProtWindow::InsertGotoStep()
{
    if (!CanInsertStep(ProtocolEditor::kGoto))
        return;
    m_editor.BeginInsert();
    EditGotoStep(m_editor.NewGotoStep());
}

void CFrmProtWindow::InsertPlateReadStep()
{
    // A plate read has no fields, so no editor opens; when allowed, it is stored at once.
    if (!CanInsertStep(ProtocolEditor::kPlateRead)) {
        // A refused change of a plate read leaves no step under edit.
        m_editor.EndEdit();
        return;
    }
    ApplyPlateReadStep();
}

void CFrmProtWindow::EditTempStep(const TempStepFields& f)
{
    m_tempPane->SetTemperature(f.temperature);
    m_tempPane->SetHoldTime(f.hold);
    // Timed and Forever are set as opposites from the single endless flag.
    m_tempPane->SetTimed(!f.endless);
    m_tempPane->SetForever(f.endless);
    m_tempPane->SetManualRamp(f.manualRamp);
    m_tempPane->SetRampRate(f.rate);
    m_tempPane->SetChangeTemp(f.changeTemp);
    m_tempPane->SetTempIncrement(f.increment);
    m_tempPane->SetChangeTime(f.changeTime);
    m_tempPane->SetExtendTime(f.extend);
    m_tempPane->SetBeep(f.beep);
    ShowPane(m_tempPane);
}

void CFrmProtWindow::EditGradStep(const GradStepFields& f)
{
    m_gradPane->SetLowerTemp(f.low);
    m_gradPane->SetUpperTemp(f.high);
    m_gradPane->SetHoldTime(f.hold);
    m_gradPane->SetTimed(!f.endless);
    m_gradPane->SetForever(f.endless);
    m_gradPane->SetChangeTime(f.changeTime);
    m_gradPane->SetExtendTime(f.extend);
    ShowPane(m_gradPane);
}

void CFrmProtWindow::EditGotoStep(const GotoStepFields& f)
{
    // The list of target lines is filled for the current step count before the step's target is
    // selected in it.
    m_gotoPane->FillTargetLines(m_editor.stepCount());
    m_gotoPane->SelectTargetLine(f.line);
    m_gotoPane->SetRepeatCount(f.count);
    ShowPane(m_gotoPane);
}

void CFrmProtWindow::EditMCStep(const MCStepFields& f)
{
    m_mcPane->SetStartTemp(f.start);
    m_mcPane->SetEndTemp(f.end);
    m_mcPane->SetIncrement(f.increment);
    m_mcPane->SetHoldTime(f.hold);
    ShowPane(m_mcPane);
}

void CFrmProtWindow::EditSelectedStep()
{
    // The editor refuses when the selected line holds no step it can change.
    if (!m_editor.BeginChange()) {
        MessageBoxf("Invalid selected step");
        return;
    }
    // The opened editor's button reads "Replace" until ShowPane shows the chooser again.
    switch (m_editor.editedKind()) {
    case ProtocolEditor::kGradient:
        setInsertCaption(m_gradPane, "Replace");
        EditGradStep(m_editor.EditedGradStep());
        break;
    case ProtocolEditor::kTemperature:
        setInsertCaption(m_tempPane, "Replace");
        EditTempStep(m_editor.EditedTempStep());
        break;
    case ProtocolEditor::kGoto:
        setInsertCaption(m_gotoPane, "Replace");
        EditGotoStep(m_editor.EditedGotoStep());
        break;
    case ProtocolEditor::kMeltCurve:
        setInsertCaption(m_mcPane, "Replace");
        EditMCStep(m_editor.EditedMCStep());
        break;
    // A plate read has no fields; changing one stores it again through the insert path.
    case ProtocolEditor::kPlateRead:
        InsertPlateReadStep();
        break;
    default:
        // END: nothing to change.
        m_editor.EndEdit();
        break;
    }
}

void CFrmProtWindow::Refuse(const StepFault& fault)
{
    MessageBoxf("%s", fault.message.c_str());
    // The goto pane has no branch, so its faults only show the message.
    if (m_currentPane == m_tempPane) {
        switch (fault.field) {
        case StepField::Ramp: m_tempPane->FocusField(DialogProtTemp::kRampRate); break;
        case StepField::Temperature: m_tempPane->FocusField(DialogProtTemp::kTemperature); break;
        case StepField::Hold: m_tempPane->FocusField(DialogProtTemp::kPicker); break;
        case StepField::Extend: m_tempPane->FocusField(DialogProtTemp::kExtendTime); break;
        case StepField::Increment:
            // The pane only focuses this field; a refused value is selected
            // whole as in every other field.
            m_tempPane->FocusField(DialogProtTemp::kTempIncrement);
            // selectAll comes after the focus so that the refused value is selected.
            kvui::findControl<QLineEdit>(m_tempPane, DialogProtTemp::IDC_INCREMENT)->selectAll();
            break;
        default: break;
        }
    } else if (m_currentPane == m_gradPane) {
        switch (fault.field) {
        case StepField::Low: m_gradPane->FocusField(DialogProtGrad::kLower); break;
        case StepField::High: m_gradPane->FocusField(DialogProtGrad::kUpper); break;
        case StepField::Hold: m_gradPane->FocusField(DialogProtGrad::kPicker); break;
        case StepField::Extend: m_gradPane->FocusField(DialogProtGrad::kExtendTime); break;
        default: break;
        }
    } else if (m_currentPane == m_mcPane) {
        switch (fault.field) {
        case StepField::Start: m_mcPane->FocusField(DialogProtMC::kStart); break;
        case StepField::End: m_mcPane->FocusField(DialogProtMC::kEnd); break;
        case StepField::Hold: m_mcPane->FocusField(DialogProtMC::kPicker); break;
        case StepField::Increment: m_mcPane->FocusField(DialogProtMC::kIncrement); break;
        default: break;
        }
    }
}

void CFrmProtWindow::Stored(int select)
{
    // A negative index means the editor could not store the step; the editor pane stays open.
    if (select < 0) {
        MessageBoxf("There is not enough memory to store the step.");
        return;
    }
    // The rebuild first reselects the old line, then the stored step's line is selected.
    RebuildStepTree();
    SelectStep(select);
    ShowPane(m_stepsPane);
}

void CFrmProtWindow::ApplyTempStep()
{
    // All fields are read first; nothing reaches the protocol until CheckTempStep passes.
    TempStepFields f;
    f.temperature = m_tempPane->GetTemperature();
    f.hold = m_tempPane->GetHoldTime();
    f.endless = m_tempPane->IsForever();
    f.manualRamp = m_tempPane->IsManualRamp();
    f.rate = m_tempPane->GetRampRate();
    f.changeTemp = m_tempPane->IsChangeTemp();
    f.increment = m_tempPane->GetTempIncrement();
    f.changeTime = m_tempPane->IsChangeTime();
    // The extend time is truncated to whole units.
    f.extend = static_cast<int>(m_tempPane->GetExtendTime());
    f.beep = m_tempPane->IsBeep();
    const StepFault fault = m_editor.CheckTempStep(f);
    if (!fault.ok())
        return Refuse(fault);
    Stored(m_editor.StoreTempStep(f));
}

void CFrmProtWindow::ApplyGradStep()
{
    GradStepFields f;
    f.low = m_gradPane->GetLowerTemp();
    f.high = m_gradPane->GetUpperTemp();
    f.hold = m_gradPane->GetHoldTime();
    f.endless = m_gradPane->IsForever();
    f.changeTime = m_gradPane->IsChangeTime();
    f.extend = m_gradPane->GetExtendTime();
    const StepFault fault = m_editor.CheckGradStep(f);
    if (!fault.ok())
        return Refuse(fault);
    Stored(m_editor.StoreGradStep(f));
}

void CFrmProtWindow::ApplyGotoStep()
{
    GotoStepFields f;
    f.line = m_gotoPane->GetTargetLine();
    f.count = m_gotoPane->GetRepeatCount();
    const StepFault fault = m_editor.CheckGotoStep(f);
    if (!fault.ok())
        return Refuse(fault);
    Stored(m_editor.StoreGotoStep(f));
}

void CFrmProtWindow::ApplyMCStep()
{
    MCStepFields f;
    f.start = m_mcPane->GetStartTemp();
    f.end = m_mcPane->GetEndTemp();
    f.increment = m_mcPane->GetIncrement();
    f.hold = m_mcPane->GetHoldTime();
    const StepFault fault = m_editor.CheckMCStep(f);
    if (!fault.ok())
        return Refuse(fault);
    Stored(m_editor.StoreMCStep(f));
}

void CFrmProtWindow::ApplyPlateReadStep()
{
    if (m_editor.selected() == 0) {
        MessageBoxf("It is not possible to specify a plate read as the first step.");
        m_editor.EndEdit();
        ShowPane(m_stepsPane);
        return;
    }
    // The plate read goes in at the insertion line; Stored rebuilds the tree and selects it.
    Stored(m_editor.StorePlateRead());
}

void CFrmProtWindow::CancelStepEdit()
{
    // Nothing from the pane is kept; the protocol copy is unchanged.
    m_editor.EndEdit();
    ShowPane(m_stepsPane);
}

void CFrmProtWindow::DeleteStep()
{
    // The state is read before DeleteSelected, so the window knows whether an editor was open.
    const bool changing = m_editor.state() == EditState::Changing;
    m_editor.DeleteSelected();
    // The editor of the removed step closed with it.
    if (changing)
        ShowPane(m_stepsPane);
    // The rebuild reselects the remembered line, then the editor's selection after the delete is
    // set.
    RebuildStepTree();
    SelectStep(m_editor.selected());
}

// ------------------------------------------------------------ the window

void CFrmProtWindow::EditModes()
{
    // The modal dialog edits the editor's copy in place through this pointer, so the texts are
    // refreshed after it closes.
    DialogProtModes dialog(m_window);
    dialog.protocol = &m_editor.protocol();
    dialog.limits = m_editor.limits();
    dialog.DoModal();
    UpdateModeTexts();
}

void CFrmProtWindow::AcceptProtocol()
{
    // Leaving is refused while an insert or change is open.
    if (m_editor.editing()) {
        MessageBoxf("You are currently in the middle of editing a step.  Please complete or cancel your changes "
                    "before exiting this screen.");
        return;
    }
    // The first step may have become a plate read through deletes, so it is checked again on exit.
    if (m_editor.kindAt(0) == ProtocolEditor::kPlateRead) {
        MessageBoxf("A plate read cannot be the first step in a protocol.\nYou must fix this before you leave "
                    "this form.");
        return;
    }
    // A refused profile has already shown its message.
    if (!CheckProfile())
        return;
    CNumericEdit* field = m_mainPane->volume();
    // Example: with limits 10 to 100, the value 150 is refused with the field's own text and the
    // field gets focus.
    const int volume = static_cast<int>(field->GetValue());
    const ProtocolLimits& limits = m_editor.limits();
    if (volume > static_cast<int>(limits.volumeMax) || volume < static_cast<int>(limits.volumeMin)) {
        const std::string text = field->text().toStdString();
        MessageBoxf("\"%s\" is not a valid reaction volume.  It must be between %i and %i.", text.c_str(),
                    static_cast<int>(limits.volumeMin), static_cast<int>(limits.volumeMax));
        field->setFocus();
        return;
    }
    CProtocol& protocol = m_editor.protocol();
    // The modified flag and the volume go into the copy before the validation question is built,
    // and they stay there even if the answer is not Yes.
    protocol.setModified(true);
    protocol.setVolume(volume);
    const std::string question = m_editor.ValidationQuestion();
    // Only Yes continues; No or Cancel leave the window open.
    if (!question.empty() && MessageBoxType(kvui::MB_YESNOCANCEL, "%s", question.c_str()) != kvui::IDYES)
        return;
    // The run gets a copy only when the slot has a run.
    if (CProtocol* run = runProtocol())
        *run = protocol;
    SwitchView(ViewMaster);
    NotifyRunEvent(kProtocolWindowClosed, 0);
}

void CFrmProtWindow::CancelProtocol()
{
    const CProtocol* run = runProtocol();
    // An unchanged protocol closes without asking; otherwise only Yes discards the changes.
    if (!m_editor.SameText(run ? *run : CProtocol()) &&
        MessageBoxType(kvui::MB_YESNOCANCEL, "Discard changes to Protocol?") != kvui::IDYES)
        return;
    SwitchView(ViewMaster);
    NotifyRunEvent(kProtocolWindowClosed, 0);
}

void registerProtocolView()
{
    // The factory ignores its argument; each call makes a new window.
    setViewFactory(ViewProtocol, [](int32_t) -> ShellView* { return new CFrmProtWindow; });
}
