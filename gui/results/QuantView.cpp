#include "gui/results/QuantView.h"

#include "gui/results/CFrmQuant.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmQuantView::~CFrmQuantView() { DestroyWindow(); }

CFrmQuant* CFrmQuantView::window() const { return m_window.data(); }

bool CFrmQuantView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 135
    DestroyWindow();
    m_window = new CFrmQuant(static_cast<QWidget*>(parent));
    m_window->SetAnalysisSetSource([]() { return curSlot().currentAnalysisSet; });
    m_window->SetShellHooks([](const std::string& name) { SelectSlotAnalysisSet(name); },
                            [](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); });
    const bool made = m_window->InitDialog();
    m_window->hide();
    return made;
}

bool CFrmQuantView::SetWindowPos(const kvui::ScreenRect& r) {
    if (!m_window) return false;
    m_window->move(r.x, r.y);
    return true;
}

void CFrmQuantView::ShowView(bool show) {
    if (m_window) m_window->setVisible(show);
}

void CFrmQuantView::RedrawNow() {
    if (m_window) m_window->repaint();
}

void CFrmQuantView::DestroyWindow() {
    delete m_window.data();
    m_window = nullptr;
}

void CFrmQuantView::SetRun(CoreInterface run) {
    if (m_window) m_window->SetRun(run);
}

void CFrmQuantView::LoadRun() {
    if (m_window) m_window->LoadRun();
}

void CFrmQuantView::Recalculate() {
    if (m_window) m_window->Recalculate();
}

bool CFrmQuantView::HasResults() { return m_window && m_window->HasResults(); }

void CFrmQuantView::GetWellSetInfo(PostRunWellSetInfo& out) {
    if (m_window) m_window->GetWellSetInfo(out);
}

void CFrmQuantView::SetWellSetInfo(const PostRunWellSetInfo& info) {
    if (m_window) m_window->SetWellSetInfo(info);
}

void CFrmQuantView::UpdateDuringRun() {
    if (m_window) m_window->UpdateDuringRun();
}

void CFrmQuantView::CopyDataGraph() {
    if (m_window) m_window->CopyDataGraph();
}

void CFrmQuantView::CopyCalculations() {
    if (m_window) m_window->CopyCalculations();
}

void CFrmQuantView::CopyStandardGraph() {
    if (m_window) m_window->CopyStandardGraph();
}

void CFrmQuantView::CopyPlate() {
    if (m_window) m_window->CopyPlate();
}

void CFrmQuantView::PrintHtmlReport(int flag) {
    if (m_window) m_window->PrintHtmlReport(flag);
}

void CFrmQuantView::OnManageWellGroups() {
    if (m_window) m_window->OnManageWellGroups();
}

CoreInterface CFrmQuantView::runHandle() { return m_window ? m_window->GetRunHandle() : CoreInterface(); }

void registerQuantView() {
    setViewFactory(ViewQuant, [](int32_t) -> ShellView* { return new CFrmQuantView; });
}
