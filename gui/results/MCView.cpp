#include "gui/results/MCView.h"

#include "gui/results/CFrmMC.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmMCView::~CFrmMCView() { DestroyWindow(); }

CFrmMC* CFrmMCView::window() const { return m_window.data(); }

bool CFrmMCView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 136
    DestroyWindow();
    m_window = new CFrmMC(static_cast<QWidget*>(parent));
    m_window->SetAnalysisSetSource([]() { return curSlot().currentAnalysisSet; });
    m_window->SetWatchingSource([]() { return curSlot().state == SlotWatching; });
    m_window->SetGroupSwitcher([](const std::string& name) { SelectSlotAnalysisSet(name); });
    m_window->SetWellSetInfoSink([](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); });
    const bool made = m_window->InitDialog();
    m_window->hide();
    return made;
}

bool CFrmMCView::SetWindowPos(const kvui::ScreenRect& r) {
    if (!m_window) return false;
    m_window->move(r.x, r.y);
    return true;
}

void CFrmMCView::ShowView(bool show) {
    if (m_window) m_window->setVisible(show);
}

void CFrmMCView::RedrawNow() {
    if (m_window) m_window->repaint();
}

void CFrmMCView::DestroyWindow() {
    delete m_window.data();
    m_window = nullptr;
}

void CFrmMCView::SetRun(CoreInterface run) {
    if (m_window) m_window->SetRun(run);
}

void CFrmMCView::LoadRun() {
    if (m_window) m_window->LoadRun();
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

bool CFrmMCView::HasResults() { return m_window && m_window->HasResults(); }

void CFrmMCView::GetWellSetInfo(PostRunWellSetInfo& out) {
    if (m_window) m_window->GetWellSetInfo(out);
}

void CFrmMCView::SetWellSetInfo(const PostRunWellSetInfo& info) {
    if (m_window) m_window->SetWellSetInfo(info);
}

void CFrmMCView::CopyDataGraph() {
    if (m_window) m_window->CopyDataGraph();
}

void CFrmMCView::CopyCalculations() {
    if (m_window) m_window->CopyCalculations();
}

void CFrmMCView::CopyPlate() {
    if (m_window) m_window->CopyPlate();
}

void CFrmMCView::PrintHtmlReport(int) {
    if (m_window) m_window->PrintHtmlReport();
}

void CFrmMCView::OnManageWellGroups() {
    if (m_window) m_window->OnManageWellGroups();
}

void CFrmMCView::UpdateGraphs() {
    if (m_window) m_window->UpdateGraphs();
}

CoreInterface CFrmMCView::runHandle() { return m_window ? m_window->GetRunHandle() : CoreInterface(); }

void registerMeltView() {
    setViewFactory(ViewMelt, [](int32_t) -> ShellView* { return new CFrmMCView; });
}
