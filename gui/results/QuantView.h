// The quantitation window as the shell's view of kind 0x1004: the shell
// makes the view object, then its window (a CFrmQuant under the main frame),
// places, shows and destroys it and calls the result-view operations, which
// go to the window. The window reads the slot's current analysis set.
#pragma once

#include "gui/app/Views.h"

#include <QPointer>

class CFrmQuant;

class CFrmQuantView : public ResultView {
public:
    CFrmQuantView() = default;
    ~CFrmQuantView() override;

    CFrmQuant* window() const;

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
    void UpdateDuringRun() override;
    void CopyDataGraph() override;
    void CopyCalculations() override;
    void CopyStandardGraph() override;
    void CopyPlate() override;
    void PrintHtmlReport(int flag) override;
    void OnManageWellGroups() override;
    CoreInterface runHandle() override;

private:
    QPointer<CFrmQuant> m_window;
};

// Registers the quantitation window as the maker of the views of kind
// 0x1004.
void registerQuantView();
