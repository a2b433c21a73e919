// The melting-curve window as the shell's view of kind 0x1005: the shell
// makes the view object, then its window (a CFrmMC under the main frame),
// places, shows and destroys it and calls the result-view operations, which
// go to the window. The shell's two request flags on the view (m_runChanged,
// m_newReads) are handed to the window at each Recalculate. The window reads
// the slot's current analysis set and the slot's state.
#pragma once

#include "gui/app/Views.h"

#include <QPointer>

class CFrmMC;

class CFrmMCView : public ResultView {
public:
    CFrmMCView() = default;
    ~CFrmMCView() override;

    CFrmMC* window() const;

    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;

    void SetRun(CoreInterface run) override;
    void LoadRun() override;
    void Recalculate() override;
    bool HasResults() override;
    void GetWellSetInfo(PostRunWellSetInfo& out) override;
    void SetWellSetInfo(const PostRunWellSetInfo& info) override;
    void CopyDataGraph() override;
    void CopyCalculations() override;
    void CopyPlate() override;
    void PrintHtmlReport(int flag) override;
    void OnManageWellGroups() override;
    void UpdateGraphs() override;
    CoreInterface runHandle() override;

private:
    QPointer<CFrmMC> m_window;
};

// Registers the melting-curve window as the maker of the views of kind
// 0x1005.
void registerMeltView();
