// The quantitation window's selection exchange with the slot's other views
// (the shell's PostRunWellSetInfo record), the switch to another analysis
// set that keeps the selection, the analysis-set selector and the
// well-group manager.
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/app/Views.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>

namespace {

// The wait cursor while an analysis set is switched.
class BusyCursor {
public:
    // Each instance pushes one override cursor and its destructor pops it, so the wait cursor goes
    // away on every return path; copying is deleted so no second destructor can pop a cursor this
    // one never pushed.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Fills the shared record from the window: sets mode when the list mode is 1, one plate flag per
// well (a negative well count gives an empty vector), and the names of the selected set-list
// entries in list order.
void CFrmQuant::GetWellSetInfo(PostRunWellSetInfo& info) {
    const int W = std::max(m_wellCount, 0);
    info.setsMode = m_view.listMode() == 1;
    info.wellFlags = m_wellFlags;
    info.selectedWells.assign(size_t(W), false);
    for (int w = 0; w < W; ++w) info.selectedWells[size_t(w)] = m_view.plateSelection(w).on;
    info.selectedSets.clear();
    for (const ResultSetListEntry& e : m_view.setList())
        if (e.selected) info.selectedSets.push_back(e.name);
}

void CFrmQuant::SetWellSetInfo(const PostRunWellSetInfo& info) {
    // 1. The lists switch before the selections are applied.
    const int mode = info.setsMode ? 1 : 0;
    if (mode != m_view.listMode()) m_view.SetListMode(mode);
    // 2.
    if (!info.wellFlags.empty()) m_wellFlags = info.wellFlags;
    // 3.
    std::vector<ResultSetListEntry> list = m_view.setList();
    // Every entry is rewritten, so sets absent from the record are cleared; the edited copy is
    // written back as a whole.
    for (ResultSetListEntry& e : list) e.selected = contains(info.selectedSets, e.name);
    m_view.SetSetList(list);
    // 4.
    for (int w = 0; w < std::max(m_wellCount, 0); ++w) {
        // Unused wells keep their state, and a well past the end of the record's vector counts as
        // off. SelectWell runs only for wells whose state actually changes.
        if (!IsWellUsed(w)) continue;
        const bool on = size_t(w) < info.selectedWells.size() && info.selectedWells[size_t(w)];
        if (m_view.plateSelection(w).on != on) SelectWell(w, on);
    }
    // 5.
    UpdateStandardCurve();
    UpdateAmplificationGraph(false);
    AlignThresholdScales();
    UpdateWellList();
}

void CFrmQuant::SelectAnalysisSet(const std::string& name) {
    // 1.
    BusyCursor busy;
    const size_t W = size_t(std::max(m_wellCount, 0));
    m_wellFlags.resize(W, false);
    // 2.
    std::vector<bool> selected(W, false);
    // The plate and set-list selections are copied now because steps 5 and 6 restore them after
    // the reload.
    for (size_t w = 0; w < W; ++w) selected[w] = m_view.plateSelection(int(w)).on;
    std::vector<std::string> sets;
    for (const ResultSetListEntry& e : m_view.setList())
        if (e.selected) sets.push_back(e.name);
    // 3. The slot's current analysis set; the window is loaded again.
    if (m_selectAnalysisSet) {
        // A shell hook takes precedence. Without one, the set is looked up in the run and the
        // window reloads from it; an unknown name reloads nothing, but the later steps still run.
        m_selectAnalysisSet(name);
    } else if (CRun* run = RunOf()) {
        if (AnalSet* set = run->findAnalSet(name)) {
            m_analSetSource = [set]() { return set; };
            LoadRun();
        }
    }
    // 4. Wells selected before (or kept aside) that the new set leaves out
    // are kept aside.
    const int newWells = std::max(m_wellCount, 0);
    m_wellFlags.resize(size_t(newWells), false);
    std::vector<bool> counts(size_t(newWells), false);
    for (int w = 0; w < newWells; ++w) {
        // Example: well 5 was selected and has mask 0 in the new set. It gets counts true and flag
        // true, so it stays counted but is set aside. A flagged well that the new set includes
        // loses its flag.
        const bool was = (size_t(w) < selected.size() && selected[size_t(w)]) || m_wellFlags[size_t(w)];
        const bool inside = m_analSet && w < m_analSet->getSelection().getWellCount() &&
                            m_analSet->getSelection().getMask(w) != 0;
        counts[size_t(w)] = was;
        m_wellFlags[size_t(w)] = was && !inside;
    }
    // 5. Only wells the set uses can be selected on the plate.
    for (int w = 0; w < newWells; ++w) {
        // The selection is written straight into the view record rather than through SelectWell,
        // and then every well is recoloured.
        const bool on = counts[size_t(w)] && IsWellUsed(w);
        if (m_view.plateSelection(w).on != on) {
            ResultPlateMark record = m_view.plateSelection(w);
            record.on = on;
            m_view.SetPlateSelection(w, record);
        }
    }
    for (int w = 0; w < newWells; ++w) UpdateWellSelectionColour(w);
    // 6.
    std::vector<ResultSetListEntry> list = m_view.setList();
    for (ResultSetListEntry& e : list)
        if (contains(sets, e.name)) e.selected = true;
    m_view.SetSetList(list);
    // 7.
    PostRunWellSetInfo info;
    GetWellSetInfo(info);
    // The rebuilt record goes to the shell so the slot's other views follow. With no hook it is
    // applied here, which also redraws the graphs.
    if (m_applyWellSetInfo)
        m_applyWellSetInfo(info);
    else
        SetWellSetInfo(info);
    if (m_view.listMode() == 1) ShowSetsMode();
}

void CFrmQuant::RefreshAnalysisSetList() {
    // Without a run and a status history the selector keeps its old entries. With no current set,
    // an empty name is passed as current.
    if (!m_core.hasRun() || !m_core.hasStatusHistory()) return;
    const std::string current = m_analSet ? m_analSet->getName() : std::string();
    m_view.SetAnalysisSets(m_core.getRun()->getConfig().plate().getAnalysisSetNames(), current);
}

void CFrmQuant::OnAnalysisSetSelected() {
    if (!m_graphsPane) return;
    const int index = m_graphsPane->m_groupCombo->currentIndex();
    const std::vector<std::string>& names = m_view.analysisSets();
    // An index of -1 or one past the window's name list is ignored.
    if (index < 0 || size_t(index) >= names.size()) return;
    SelectAnalysisSet(names[size_t(index)]);
}

void CFrmQuant::OnManageWellGroups() {
    if (!m_core.hasRun()) return;
    // 1.
    CoreInterface run = m_core;
    DialogWellGroupManager dialog(this);
    dialog.activeGroupName = m_analSet ? m_analSet->getName() : std::string();
    dialog.LoadForRun(run);
    dialog.DoModal();
    // 2.
    if (!dialog.changed) return;
    BusyCursor busy;
    // The run is processed again before the switch, and the selector is refreshed last so added or
    // renamed groups appear; the busy cursor covers all three steps.
    if (CRun* r = RunOf()) r->process(false);
    SelectAnalysisSet(dialog.activeGroupName);
    RefreshAnalysisSetList();
}

void CFrmQuant::SetShellHooks(std::function<void(const std::string&)> selectAnalysisSet,
                              std::function<void(const PostRunWellSetInfo&)> applyWellSetInfo) {
    // Empty functions make SelectAnalysisSet reload and apply the record locally.
    m_selectAnalysisSet = std::move(selectAnalysisSet);
    m_applyWellSetInfo = std::move(applyWellSetInfo);
}
