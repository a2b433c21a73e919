/*
 * Forwards the shell's result-view calls to its CFrmMC window, doing nothing, or returning an
 * empty handle, while the window does not exist. Create connects the window to the current slot
 * through callbacks for its analysis set, its watching state, group switching and well-set info.
 */
#include "gui/results/MCView.h"

#include "gui/results/CFrmMC.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmMCView::~CFrmMCView() = default;

bool CFrmMCView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 136
    return MakeWindow(parent, [](CFrmMC& w) {
        // The lambdas capture nothing and call curSlot() each time they run, so they follow
        // whichever slot is current then.
        w.SetAnalysisSetSource([]() { return curSlot().currentAnalysisSet; });
        w.SetWatchingSource([]() { return curSlot().state == SlotWatching; });
        w.SetGroupSwitcher([](const std::string& name) { SelectSlotAnalysisSet(name); });
        w.SetWellSetInfoSink([](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); });
    });
}

void CFrmMCView::SetRun(CoreInterface run) {
    if (m_window) m_window->SetRun(run);
}

void CFrmMCView::Recalculate() {
    if (!m_window) return;
    // The shell's requests become the window's; the window clears its own
    // once they are applied.
    if (m_runChanged) m_window->m_runChanged = true;
    if (m_newReads) m_window->m_newReads = true;
    m_runChanged = m_newReads = false;
    m_window->Recalculate();
}

void CFrmMCView::PrintHtmlReport(int) {
    if (m_window) m_window->PrintHtmlReport();
}

void CFrmMCView::UpdateGraphs() {
    if (m_window) m_window->UpdateGraphs();
}

CoreInterface CFrmMCView::runHandle() { return m_window ? m_window->GetRunHandle() : CoreInterface(); }

void registerMeltView() {
    // The factory ignores its int argument.
    setViewFactory(ViewMelt, [](int32_t) -> ShellView* { return new CFrmMCView; });
}
