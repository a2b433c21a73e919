/*
 * Adapts the analysis window to the shell's result-view interface by forwarding each operation to
 * the owned CFrmAnalysis, which does nothing until Create has made the window. The view's own
 * scatter-stale flag is passed to the window and cleared only just before a recomputation. A
 * request made while no window exists therefore stays set for the next one.
 */
#include "gui/results/AnalysisView.h"

#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/QuantView.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmAnalysisView::~CFrmAnalysisView() = default;

bool CFrmAnalysisView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 243
    // The lambda wires the window's two outward hooks, analysis-set choice and well-set sharing,
    // to the free functions that act on the slot.
    const bool made = MakeWindow(parent, [](CFrmAnalysis& w) {
        w.selectSlotAnalysisSet = [](const std::string& name) { SelectSlotAnalysisSet(name); };
        w.shareWellSetInfo = [](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); };
    });
    m_window->m_update.Request();
    return made;
}

void CFrmAnalysisView::SetRun(CoreInterface run) {
    if (m_window) m_window->m_core = run;
}

void CFrmAnalysisView::CopyAnalysisList() {
    if (m_window) m_window->CopyAnalysisList();
}

void CFrmAnalysisView::PrintHtmlReport(int flag) {
    if (m_window) m_window->PrintHtmlReport(flag);
}

void CFrmAnalysisView::UpdateAnalysis() {
    if (!m_window) return;
    if (m_scatterStale) {
        m_window->m_scatterStale = true;
        m_scatterStale = false;
    }
    m_window->UpdateAnalysis();
}

void CFrmAnalysisView::LoadAnalysisOptions() {
    if (m_window) m_window->LoadAnalysisOptions();
}

void CFrmAnalysisView::AnalysisUpdateRequest() {
    if (m_window) m_window->m_update.Request();
}

void CFrmAnalysisView::AnalysisUpdateApply() {
    if (!m_window) return;
    if (m_scatterStale) {
        m_window->m_scatterStale = true;
        m_scatterStale = false;
    }
    m_window->m_update.Apply();
}

void CFrmAnalysisView::SetQuantView(ResultView* quant) {
    if (!m_window) return;
    // A quant view of another type, or null, clears the window's link, so the window then reads no
    // quantitation data.
    auto* view = dynamic_cast<CFrmQuantView*>(quant);
    m_window->m_pQuant = view ? view->window() : nullptr;
}

void registerAnalysisView() {
    // The kind argument is ignored, and each call makes a new view.
    setViewFactory(ViewAnalysis, [](int32_t) -> ShellView* { return new CFrmAnalysisView; });
}
