// The protocol window (dialog 133, view 0x1002): the main pane with the step
// tree, graph, mode texts and reaction volume, and the step chooser and the
// four step editors taking turns in the main pane's step area. It edits a
// private copy of the slot's run protocol (ProtocolEditor holds the copy and
// every rule); OK checks the whole protocol and hands it to the run, Cancel
// leaves the run's protocol alone. Both switch back to the master view.
#pragma once

#include "gui/setup/CFrmProt.h"
#include "gui/setup/ProtocolEditor.h"
#include "gui/app/Views.h"

#include <vector>

class CCurvexgraphctrl1;
class DialogProtGoto;
class DialogProtGrad;
class DialogProtMC;
class DialogProtMain;
class DialogProtSteps;
class DialogProtTemp;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class ThemedDialog;

class CFrmProtWindow : public ProtocolView, public CFrmProt {
public:
    static constexpr int IDD = 133;

    CFrmProtWindow();
    ~CFrmProtWindow() override;
    CFrmProtWindow(const CFrmProtWindow&) = delete;
    CFrmProtWindow& operator=(const CFrmProtWindow&) = delete;

    // ShellView: the window under `parent` (a QWidget*), then OnInitDialog.
    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;

    // The slot's run protocol and the model's limits, the first line
    // selected and the step chooser shown.
    void downloadprotocol() override;

    // CFrmProt: the panes' buttons and the tree.
    void InsertTempStep() override;
    void InsertGradStep() override;
    void InsertMCStep() override;
    void InsertGotoStep() override;
    void InsertPlateReadStep() override;
    void ApplyTempStep() override;
    void ApplyGradStep() override;
    void ApplyMCStep() override;
    void ApplyGotoStep() override;
    void OnStepSelected() override;
    void EditSelectedStep() override;
    void DeleteStep() override;
    void CancelStepEdit() override;
    void EditModes() override;
    void AcceptProtocol() override;
    void CancelProtocol() override;

    // The window and its panes (null before Create).
    QWidget* window() const;
    DialogProtMain* mainPane() const { return m_mainPane; }
    DialogProtSteps* stepsPane() const { return m_stepsPane; }
    DialogProtTemp* tempPane() const { return m_tempPane; }
    DialogProtGrad* gradPane() const { return m_gradPane; }
    DialogProtMC* mcPane() const { return m_mcPane; }
    DialogProtGoto* gotoPane() const { return m_gotoPane; }
    QWidget* currentPane() const { return m_currentPane; }
    const ProtocolEditor& editor() const { return m_editor; }
    bool editing() const { return m_editor.editing(); }

    // Internal operations, open to the tests.
    void OnInitDialog();
    bool CanInsertStep(int kind);
    void ApplyPlateReadStep();
    void RebuildStepTree();
    void SelectStep(int index);
    void UpdateModeTexts();
    bool CheckProfile();
    void ShowPane(QWidget* pane);

private:
    void EditTempStep(const TempStepFields& f);
    void EditGotoStep(const GotoStepFields& f);
    void EditGradStep(const GradStepFields& f);
    void EditMCStep(const MCStepFields& f);
    // Shows the fault's message and focuses its field in `pane`.
    void Refuse(const StepFault& fault);
    // After a stored step: the tree again, `select` selected, the chooser.
    void Stored(int select);

    ThemedDialog* m_window = nullptr;
    QWidget* m_currentPane = nullptr;
    DialogProtMain* m_mainPane = nullptr;
    DialogProtSteps* m_stepsPane = nullptr;
    DialogProtGoto* m_gotoPane = nullptr;
    DialogProtGrad* m_gradPane = nullptr;
    DialogProtMC* m_mcPane = nullptr;
    DialogProtTemp* m_tempPane = nullptr;
    QTreeWidget* m_tree = nullptr;
    CCurvexgraphctrl1* m_graph = nullptr;
    ProtocolEditor m_editor;
    std::vector<QTreeWidgetItem*> m_treeItems;
    // The tree is being filled or its caret set by the window itself.
    bool m_treeQuiet = false;
};

// Registers the protocol window as the maker of the protocol view.
void registerProtocolView();
