#include "gui/results/AnalysisView.h"

#include "gui/results/CFrmAnalysis.h"
#include "gui/results/QuantView.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"

CFrmAnalysisView::~CFrmAnalysisView() { DestroyWindow(); }

CFrmAnalysis* CFrmAnalysisView::window() const { return m_window.data(); }

bool CFrmAnalysisView::Create(void* parent, int dialogId) {
    (void)dialogId;  // the window's own template, 243
    DestroyWindow();
    m_window = new CFrmAnalysis(static_cast<QWidget*>(parent));
    m_window->selectSlotAnalysisSet = [](const std::string& name) { SelectSlotAnalysisSet(name); };
    m_window->shareWellSetInfo = [](const PostRunWellSetInfo& info) { ApplyWellSetInfo(info); };
    const bool made = m_window->InitDialog();
    m_window->hide();
    m_window->m_update.Request();
    return made;
}

bool CFrmAnalysisView::SetWindowPos(const kvui::ScreenRect& r) {
    if (!m_window) return false;
    m_window->move(r.x, r.y);
    return true;
}

void CFrmAnalysisView::ShowView(bool show) {
    if (m_window) m_window->setVisible(show);
}

void CFrmAnalysisView::RedrawNow() {
    if (m_window) m_window->repaint();
}

void CFrmAnalysisView::DestroyWindow() {
    delete m_window.data();
    m_window = nullptr;
}

void CFrmAnalysisView::SetRun(CoreInterface run) {
    if (m_window) m_window->m_core = run;
}

void CFrmAnalysisView::LoadRun() {
    if (m_window) m_window->LoadRun();
}

bool CFrmAnalysisView::HasResults() { return m_window && m_window->HasResults(); }

void CFrmAnalysisView::GetWellSetInfo(PostRunWellSetInfo& out) {
    if (m_window) m_window->GetWellSetInfo(out);
}

void CFrmAnalysisView::SetWellSetInfo(const PostRunWellSetInfo& info) {
    if (m_window) m_window->SetWellSetInfo(info);
}

void CFrmAnalysisView::CopyPlate() {
    if (m_window) m_window->CopyPlate();
}

void CFrmAnalysisView::CopyDataGraph() {
    if (m_window) m_window->CopyDataGraph();
}

void CFrmAnalysisView::CopyCalculations() {
    if (m_window) m_window->CopyCalculations();
}

void CFrmAnalysisView::CopyAnalysisList() {
    if (m_window) m_window->CopyAnalysisList();
}

void CFrmAnalysisView::OnManageWellGroups() {
    if (m_window) m_window->OnManageWellGroups();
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
    auto* view = dynamic_cast<CFrmQuantView*>(quant);
    m_window->m_pQuant = view ? view->window() : nullptr;
}

void registerAnalysisView() {
    setViewFactory(ViewAnalysis, [](int32_t) -> ShellView* { return new CFrmAnalysisView; });
}
