// The melting-curve window as the shell's view of kind 0x1005: the shell
// makes the view object, then its window (a CFrmMC under the main frame),
// places, shows and destroys it and calls the result-view operations, which
// go to the window (ResultWindowView.h). The shell's two request flags on
// the view (m_runChanged, m_newReads) are handed to the window at each
// Recalculate. The window reads the slot's current analysis set and the
// slot's state.
#pragma once

#include "gui/results/ResultWindowView.h"

class CFrmMC;

class CFrmMCView : public ResultWindowView<CFrmMC> {
public:
    CFrmMCView() = default;
    ~CFrmMCView() override;

    bool Create(void* parent, int dialogId) override;
    void SetRun(CoreInterface run) override;
    void Recalculate() override;
    void PrintHtmlReport(int flag) override;
    void UpdateGraphs() override;
    CoreInterface runHandle() override;
};

// Registers the melting-curve window as the maker of the views of kind
// 0x1005.
void registerMeltView();
