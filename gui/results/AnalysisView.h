// The analysis window as the shell's view of kind 0x1007: the shell makes
// the view object, then its window (a CFrmAnalysis under the main frame),
// hands it the slot's quantitation view, places, shows and destroys it and
// calls the result-view operations, which go to the window
// (ResultWindowView.h).
#pragma once

#include "gui/results/ResultWindowView.h"

class CFrmAnalysis;

class CFrmAnalysisView : public ResultWindowView<CFrmAnalysis> {
public:
    CFrmAnalysisView() = default;
    ~CFrmAnalysisView() override;

    bool Create(void* parent, int dialogId) override;
    void SetRun(CoreInterface run) override;
    void Recalculate() override {}
    void CopyAnalysisList() override;
    void PrintHtmlReport(int flag) override;

    // The scatter-stale request goes with the recomputation.
    void UpdateAnalysis() override;
    void LoadAnalysisOptions() override;
    void AnalysisUpdateRequest() override;
    void AnalysisUpdateApply() override;
    void SetQuantView(ResultView* quant) override;
};

// Registers the analysis window as the maker of the views of kind 0x1007.
void registerAnalysisView();
