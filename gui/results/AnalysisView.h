// The analysis window as the shell's view of kind 0x1007: the shell makes
// the view object, then its window (a CFrmAnalysis under the main frame),
// hands it the slot's quantitation view, places, shows and destroys it and
// calls the result-view operations, which go to the window.
#pragma once

#include "gui/app/Views.h"

#include <QPointer>

class CFrmAnalysis;

class CFrmAnalysisView : public ResultView {
public:
    CFrmAnalysisView() = default;
    ~CFrmAnalysisView() override;

    CFrmAnalysis* window() const;

    bool Create(void* parent, int dialogId) override;
    bool SetWindowPos(const kvui::ScreenRect& rect) override;
    void ShowView(bool show) override;
    void RedrawNow() override;
    void DestroyWindow() override;

    void SetRun(CoreInterface run) override;
    void LoadRun() override;
    void Recalculate() override {}
    bool HasResults() override;
    void GetWellSetInfo(PostRunWellSetInfo& out) override;
    void SetWellSetInfo(const PostRunWellSetInfo& info) override;
    void CopyPlate() override;
    void CopyDataGraph() override;
    void CopyCalculations() override;
    void CopyAnalysisList() override;
    void OnManageWellGroups() override;
    void PrintHtmlReport(int flag) override;

    // The scatter-stale request goes with the recomputation.
    void UpdateAnalysis() override;
    void LoadAnalysisOptions() override;
    void AnalysisUpdateRequest() override;
    void AnalysisUpdateApply() override;
    void SetQuantView(ResultView* quant) override;

private:
    QPointer<CFrmAnalysis> m_window;
};

// Registers the analysis window as the maker of the views of kind 0x1007.
void registerAnalysisView();
