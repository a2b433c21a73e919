/*
 * Passes each result-view operation the shell makes on the quantitation view to its CFrmQuant
 * window, and does nothing, or returns an empty run handle, while no window exists. Create builds
 * the window and ties it to the slot table: the window reads the current slot's analysis set and
 * sends set choices and well-set info back through the shell hooks.
 */
#include "gui/results/QuantView.h"

#include "gui/results/CFrmQuant.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmQuantView::~CFrmQuantView() = default;

bool CFrmQuantView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 135
    // The setup given to MakeWindow: the analysis-set source reads curSlot() on each call, so the
    // window sees the slot's current set, not a copy taken here.
    return MakeWindow(parent, [](CFrmQuant& w) {
        w.SetAnalysisSetSource([]() { return curSlot().currentAnalysisSet; });
        w.SetShellHooks([](const std::string& name) { SelectSlotAnalysisSet(name); },
                        [](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); });
    });
}

void CFrmQuantView::SetRun(CoreInterface run) {
    if (m_window) m_window->SetRun(run);
}

void CFrmQuantView::Recalculate() {
    if (m_window) m_window->Recalculate();
}

void CFrmQuantView::UpdateDuringRun() {
    if (m_window) m_window->UpdateDuringRun();
}

void CFrmQuantView::CopyStandardGraph() {
    if (m_window) m_window->CopyStandardGraph();
}

void CFrmQuantView::PrintHtmlReport(int flag) {
    if (m_window) m_window->PrintHtmlReport(flag);
}

CoreInterface CFrmQuantView::runHandle() { return m_window ? m_window->GetRunHandle() : CoreInterface(); }

// Each call of the factory makes a new view and ignores its int32_t argument.
void registerQuantView() {
    setViewFactory(ViewQuant, [](int32_t) -> ShellView* { return new CFrmQuantView; });
}
