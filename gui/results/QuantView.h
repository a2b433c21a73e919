// The quantitation window as the shell's view of kind 0x1004: the shell
// makes the view object, then its window (a CFrmQuant under the main frame),
// places, shows and destroys it and calls the result-view operations, which
// go to the window (ResultWindowView.h). The window reads the slot's current
// analysis set.
#pragma once

#include "gui/results/ResultWindowView.h"

class CFrmQuant;

class CFrmQuantView : public ResultWindowView<CFrmQuant> {
public:
    CFrmQuantView() = default;
    ~CFrmQuantView() override;

    bool Create(void* parent, int dialogId) override;
    void SetRun(CoreInterface run) override;
    void Recalculate() override;
    void UpdateDuringRun() override;
    void CopyStandardGraph() override;
    void PrintHtmlReport(int flag) override;
    CoreInterface runHandle() override;
};

// Registers the quantitation window as the maker of the views of kind
// 0x1004.
void registerQuantView();
