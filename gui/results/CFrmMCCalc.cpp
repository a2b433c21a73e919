// The melting-curve window's computation: loading a run, its well sets and
// settings, the algorithms control's sets, the recalculation every change
// ends in, the result tables and the exchange of the selection with the
// other analysis views.
#include "gui/results/CFrmMC.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "communication/utilities/Logger.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "core/PlateSet.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/ResultWindowParts.h"
#include "gui/results/WellSetIndex.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A read above this counts as saturated.
constexpr double kSaturationLimit = 9.9;
// The least temperature increment of a melting step the window shows.
constexpr float kLeastIncrement = 0.001f;

// A negative index is out of range for any size; the cast to size_t happens only after that check,
// so a negative value never wraps into a large one.
bool inRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

// Runs `f` under the shell's wait cursor.
template <class F>
void withWaitCursor(F f) {
    // Without a shell host there is no wait cursor, but `f` still runs.
    ShellHost* host = shellHost();
    if (host) host->beginWaitCursor();
    f();
    if (host) host->endWaitCursor();
}

}  // namespace

// ---- engine access, every index checked

CRun* CFrmMC::RunOf() { return m_core.hasRun() ? m_core.getRun() : nullptr; }

// Asks the run data for the cycle count at m_meltStep + 1. The result is 0 without a run or while
// no step is chosen (m_meltStep -1), so callers can treat zero as "no reads".
int CFrmMC::StepReads() {
    CRun* run = RunOf();
    return run && m_meltStep >= 0 ? run->getRunData().getCycleCount(m_meltStep + 1) : 0;
}

// m_dyeWellIndex maps a window dye index to the plate's table index, which LoadRun fills from the
// dye names.
const DyeWellTable* CFrmMC::DyeTable(int d) const {
    if (!m_analSet || !inRange(d, m_dyeWellIndex.size())) return nullptr;
    return m_analSet->getPlateSet().getTable(m_dyeWellIndex[size_t(d)]);
}

// Any dye or well outside the table gives content kind 0. Loading, the algorithms control and the
// tables all treat that the same as an empty well.
int CFrmMC::KindOf(int d, int w) const {
    const DyeWellTable* t = DyeTable(d);
    if (!t || w < 0 || w >= t->cellCount()) return 0;
    return int(t->at(w).contents);
}

// Both lookups go by the dye's name, so the window's dye order need not match the analysis's
// order.
MCDye* CFrmMC::DyeRecord(int d) const {
    return m_melt && inRange(d, m_dyeNames.size()) ? m_melt->getDye(m_dyeNames[size_t(d)]) : nullptr;
}

int CFrmMC::BlockDye(int d) const {
    return m_melt && inRange(d, m_dyeNames.size()) ? m_melt->findDyeIndex(m_dyeNames[size_t(d)]) : -1;
}

// The algorithms control keeps one active set. Loops that walk every dye's set end by calling this
// so later calls act on the selected dye again.
void CFrmMC::RestoreActiveSet() {
    if (m_dyeCount > 0) m_algs.SetActiveWellSet(ResultSetKey(m_selDye.index, m_meltStep));
}

CFrmMC::Prefs* CFrmMC::SelectedPrefs() {
    return inRange(m_selDye.index, m_prefs.size()) ? &m_prefs[size_t(m_selDye.index)] : nullptr;
}

CFrmMC::Opts* CFrmMC::SelectedOpts() {
    return inRange(m_selDye.index, m_opts.size()) ? &m_opts[size_t(m_selDye.index)] : nullptr;
}

// A linear map from read to temperature. For example, start 60 and increment 0.5 give read 4 = 62.
float CFrmMC::ReadToTemp(int i) const { return m_startTemp + float(i) * m_increment; }

int CFrmMC::TempToRead(float t) const {
    // Without an increment no temperature maps to a read.
    if (m_increment == 0.0f) return 0;
    // Rounds to the nearest read. With start 60 and increment 0.5, t = 61.3 gives x = 2.6, then
    // 3.1 after adding 0.5, truncated to read 3. Huge temperatures saturate at INT_MAX instead of
    // overflowing the cast.
    const float x = (t - m_startTemp) / m_increment;
    if (!(x >= 0.0f)) return 0;  // below the start, and NaN
    const double r = std::trunc(double(x + 0.5f));
    return r >= double(INT_MAX) ? INT_MAX : int(r);
}

// Needs a loaded run, a melting analysis and a chosen step. The step index must also be below the
// run data's read count, the step must have reads, and there must be at least one used dye.
bool CFrmMC::HasResults() {
    CRun* run = RunOf();
    if (!run || !m_loaded || !m_melt || m_meltStep < 0) return false;
    if (m_meltStep >= run->getRunData().getReadCount()) return false;
    return StepReads() > 0 && !m_dyeNames.empty();
}

// Only the step, the analysis pointers and the loaded flag are forgotten. Dye names, prefs and
// lists keep their old contents, and HasResults now returns false so nothing reads them.
void CFrmMC::Unload() {
    m_meltStep = -1;
    m_melt = nullptr;
    m_analSet = nullptr;
    m_loaded = false;
    trace("unload");
}

// ---- loading

void CFrmMC::LoadRun() {
    trace("LoadRun");
    CRun* run = RunOf();
    if (!run) return;
    // 1. The first melting-curve step; a run without its reads changes
    // nothing. A step that is no melting curve (a run without one), lacks
    // its analysis or has no usable increment leaves the window without
    // results.
    const std::vector<int> meltSteps = run->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kMeltCurve);
    // Without a melting step, step 0 is still probed. If step 0 has reads, the run is unloaded; if
    // it has none, the window keeps whatever it showed before.
    m_meltStep = meltSteps.empty() ? 0 : meltSteps.front();
    if (StepReads() <= 0) {
        if (meltSteps.empty()) Unload();
        return;
    }
    // 2.
    AnalSet* set = LoadedAnalysisSet(m_analSetSource, run);
    MeltingCurve* melt = set ? set->getMeltingCurve(m_meltStep) : nullptr;
    const float increment = m_core.getMeltIncrement(m_meltStep);
    // An increment below 0.001 or NaN fails this test. TempToRead and the cursor range divide by
    // the increment or span it.
    if (meltSteps.empty() || !melt || !(increment >= kLeastIncrement)) {
        LogDiagF("CFrmMC::LoadRun: step %d shows no melting curve", m_meltStep);
        Unload();
        return;
    }
    m_analSet = set;
    m_melt = melt;
    m_startTemp = m_core.getMeltStartTemp(m_meltStep);
    m_increment = increment;

    // 3.
    PlateSet& plate = m_analSet->getPlateSet();
    m_dyeNames = plate.getUsedDyeNames(-1);
    m_wellCount = plate.getWellCount();
    m_columns = plate.getColumns();
    m_dyeCount = int(m_dyeNames.size());
    // A negative well count from the plate is treated as an empty plate for sizing every per-well
    // vector.
    const size_t W = size_t(std::max(m_wellCount, 0));

    // 6 (before the well sets, which take each dye's contents from its own
    // table). A name without a table takes table 0.
    m_dyeWellIndex = DyeTableIndexes(plate, m_dyeNames, 0);

    // 4.
    BuildWellSets();

    // 5. The plate control's geometry.
    if (m_plate && m_graphsPane)
        FitPlateControl(m_plate, m_graphsPane->m_platePlaceholder, plate.getRows(), plate.getColumns());

    // 7.
    InitView();
    // The argument disables the controls; they are disabled only when the run has no used dyes.
    EnableControls(m_dyeCount == 0);
    ClearGraphedItems();

    // 8.
    m_wellColors.SetItemCount(int(W));
    // Set colours are released before resizing because the set list is rebuilt from scratch. Well
    // colours only change their count.
    m_setColors.ReleaseAll();
    m_setColors.SetItemCount(int(m_wellSets.size()));

    // 9. A well in several sets belongs to the last.
    m_wellSetOf = LastSetOfWells(m_wellSets, W);

    // 10.
    m_view.SetSetList(SetListRows(m_wellSets, m_setColors));

    // 11.
    m_view.SetStepIndex(m_meltStep);

    // 12.
    const size_t D = m_dyeNames.size();
    // Per-dye, per-well tables are sized dye count × well count and cleared here. Step 14 then
    // fills them from each dye's plate table.
    m_dyeWellUsed.assign(D, std::vector<bool>(W, false));
    m_contents.assign(D, std::vector<int>(W, 0));
    m_wellLabels.assign(D, std::vector<std::string>(W));
    m_wellListPos.assign(W, -1);
    m_dyeRangeMax.assign(D, 0.0f);
    m_dyeRangeMin.assign(D, 0.0f);

    // 13.
    if (m_tab) {
        // Either way OnTabSelChange runs exactly once, so the graphs pane is shown after every
        // load.
        if (m_tab->currentIndex() != 0)
            m_tab->setCurrentIndex(0);  // its handler shows the graphs pane
        else
            OnTabSelChange();
    }

    // 14.
    for (size_t d = 0; d < D; ++d) {
        const DyeWellTable* t = DyeTable(int(d));
        for (size_t w = 0; w < W; ++w) {
            // A well beyond the dye's table (or a dye with no table) stays unused, with content 0
            // and an empty label.
            if (!t || int(w) >= t->cellCount()) continue;
            m_contents[d][w] = int(t->at(int(w)).contents);
            m_wellLabels[d][w] = t->at(int(w)).getLabel();
            m_dyeWellUsed[d][w] = true;
        }
    }

    // 15.
    for (size_t w = 0; w < W; ++w) {
        // Every well is made selectable again while there are dyes. FollowDyeWells later narrows
        // this to the wells with data for the selected dye.
        if (m_view.owner() && D > 0 && !m_view.selectable(int(w))) m_view.SetSelectable(int(w), true);
        m_wellListPos[w] = -1;
    }

    // 16.
    m_readCount = StepReads();
    if (m_graphsPane) {
        QScrollBar* bar = m_graphsPane->m_cursorBar;
        m_graphsPane->m_updating = true;
        // The scroll range runs past the last read by a tenth of the read count. For example, 40
        // reads pass 0, 43 and 4. m_updating is raised only while the window itself moves the bar.
        MCSetScrollRange(bar, 0, m_readCount - 1 + m_readCount / 10, m_readCount / 10);
        bar->setValue(0);
        m_graphsPane->m_updating = false;
    }
    if (m_meltGraph) m_meltGraph->SetminDistBetweenXThresholds(m_increment);

    // 17. The dye combo keeps the dye selected before when there is one.
    int remembered = 0;
    if (m_dyeCombo) {
        // The index is read before clear() empties the combo, which would otherwise lose it. A
        // combo with nothing selected gives -1, clamped to 0.
        remembered = std::max(m_dyeCombo->currentIndex(), 0);
        m_graphsPane->m_updating = true;
        m_dyeCombo->clear();
        for (const std::string& name : m_dyeNames) m_dyeCombo->addItem(QString::fromStdString(name));
        if (m_dyeNames.empty()) m_dyeCombo->addItem("none");
        m_graphsPane->m_updating = false;
    }
    // A remembered index beyond this run's dyes takes the first.
    if (remembered >= m_dyeCount) remembered = 0;
    if (m_dyeCount > 0) {
        if (m_dyeCombo) {
            m_graphsPane->m_updating = true;
            m_dyeCombo->setCurrentIndex(remembered);
            m_graphsPane->m_updating = false;
        }
        m_view.SetSelectedDye(remembered);
    }

    // 18.
    Prefs prefs;
    prefs.owner = this;
    Opts opts;
    opts.owner = this;
    // Every dye gets fresh records with all changed flags set and owner pointing here, so their
    // setters reach this window's view cache.
    m_prefs.assign(D, prefs);
    m_opts.assign(D, opts);

    // 19.
    m_selDye.owner = this;
    // Set() marks the dye changed, so the next Recalculate runs its dye block for this selection.
    m_selDye.Set(remembered);

    // 20 to 22.
    ResetGraphPrefs();
    // Order matters: graph mode defaults come first, then the run's stored bounds and smoothing,
    // then the baseline options. Only the selected dye's values go to the view cache, in step 23.
    ReadRunBounds();
    ReadRunOpts();

    // 23.
    if (m_dyeCount > 0) {
        if (Prefs* p = SelectedPrefs()) ApplyPrefs(*p);
        if (Opts* o = SelectedOpts()) ApplyOpts(*o);
    }

    // 24.
    m_view.SetSelectedDye(m_selDye.index);
    LoadGroups();
    m_loaded = true;
}

// Sets are rebuilt on every load because processing the run replaces the plate's set list. Each
// set's contents per dye come from KindOf, which needs m_dyeWellIndex filled first.
void CFrmMC::BuildWellSets() {
    m_wellSets.clear();
    if (m_analSet) {
        PlateSet& plate = m_analSet->getPlateSet();
        // In the order of their names; the analysis's record of each is
        // found by its name all the same.
        std::vector<std::string> names = plate.getWellSetNames();
        std::sort(names.begin(), names.end());
        m_wellSets = ReadWellSets(plate, names, m_dyeNames.size(), [this](int d, int w) { return KindOf(d, w); });
    }
    // m_wellGroupOf and m_wellSetOf are both computed by LastSetOfWells over the same sets. A well
    // in several sets maps to the last one in name order.
    m_wellGroupOf = LastSetOfWells(m_wellSets, size_t(std::max(m_wellCount, 0)));
}

void CFrmMC::ResetGraphPrefs() {
    for (Prefs& p : m_prefs) {
        // Mode 3 shows both intensity and -dI/dT. These setters notify the view cache for every
        // dye record, not only the selected one.
        p.SetGraphMode(3);
        p.SetRelativeIntensities(true);
    }
}

void CFrmMC::ReadRunBounds() {
    if (!m_melt) return;
    for (int d = 0; d < int(m_prefs.size()); ++d) {
        Prefs& p = m_prefs[size_t(d)];
        // Only the selected dye's bounds are pushed to the view; the others update silently.
        const bool notify = d == m_selDye.index;
        if (const MCDye* rec = DyeRecord(d)) {
            p.SetLeftBoundTemp(rec->getLeftPeakThreshold(), notify);
            p.SetRightBoundTemp(rec->getRightPeakThreshold(), notify);
        }
        // The run holds one smoothing width for all dyes, so every dye record takes the same
        // value. SetSmoothing notifies for each dye.
        p.SetSmoothing(m_melt->getPrefs().getSmoothing());
    }
}

void CFrmMC::ReadRunOpts() {
    if (!m_melt) return;
    const MCPRefs& r = m_melt->getPrefs();
    const int stored = r.getBaselineMethod();
    // Stored method 1 becomes window method 2, stored 2 becomes 1, and any other stored value
    // becomes 3. WriteRunOpts maps them back: 2→1, 1→2, 3→0.
    const int method = stored == 1 ? 2 : stored == 2 ? 1 : 3;
    // All dye records receive the same baseline options. WriteRunOpts reads only the first record
    // back.
    for (Opts& o : m_opts) {
        o.SetSubtractBlanks(r.getSubtractBlanks());
        o.SetSubtractBaseline(r.getSubtractBaseline());
        o.SetBaselineMethod(method);
        o.SetBaselineFirst(r.getAvgTempFirst());
        o.SetBaselineLast(r.getAvgTempLast());
    }
}

void CFrmMC::WriteRunOpts() {
    if (!m_melt || m_opts.empty()) return;
    const Opts& o = m_opts.front();
    // The baseline range is clamped to the step's reads. With 30 reads (top 29): first -3 becomes
    // 0, last 50 becomes 29, and first 10 with last 5 gives last 10. Without reads, top is -1 and
    // both end at -1.
    const int top = StepReads() - 1;
    int first = o.baselineFirst, last = o.baselineLast;
    if (first < 0) first = 0;
    if (first > top) first = top;
    if (last < 0) last = 0;
    if (last > top) last = top;
    if (last < first) last = first;
    MCPRefs& r = m_melt->getPrefs();
    r.setAvgTempFirst(first);
    r.setAvgTempLast(last);
    r.setSubtractBlanks(o.subtractBlanks);
    r.setSubtractBaseline(o.subtractBaseline);
    // The method is written only while baseline subtraction is on. Otherwise the stored method
    // stays as it was.
    if (o.subtractBaseline) {
        if (o.baselineMethod == 2) r.setBaselineMethod(1);
        if (o.baselineMethod == 1) r.setBaselineMethod(2);
        if (o.baselineMethod == 3) r.setBaselineMethod(0);
    }
}

void CFrmMC::WriteRunBounds() {
    if (!m_melt) return;
    // The shared MCPRefs holds one smoothing, so each dye's write replaces the previous one and
    // the last dye's value remains. Peak bounds go into each dye's own record.
    for (int d = 0; d < int(m_prefs.size()); ++d) {
        const Prefs& p = m_prefs[size_t(d)];
        if (MCDye* rec = DyeRecord(d)) {
            rec->setLeftPeakThreshold(p.leftBoundTemp);
            rec->setRightPeakThreshold(p.rightBoundTemp);
        }
        m_melt->getPrefs().setSmoothing(p.smoothing);
    }
}

void CFrmMC::ApplyPrefs(const Prefs& p) {
    // The record may change under the cache's copies: take the values first.
    const Prefs v = p;
    m_view.SetGraphMode(v.graphMode);
    m_view.SetRelativeIntensities(v.relativeIntensities);
    // The view cache works in read indexes, so each temperature is converted with TempToRead
    // before it is stored.
    m_view.SetCursorIndex(TempToRead(v.cursorTemp));
    m_view.SetLeftBoundIndex(TempToRead(v.leftBoundTemp));
    m_view.SetRightBoundIndex(TempToRead(v.rightBoundTemp));
    m_view.SetSmoothing(v.smoothing);
}

void CFrmMC::ApplyOpts(const Opts& o) {
    const Opts v = o;
    m_view.SetSubtractBlanks(v.subtractBlanks);
    m_view.SetSubtractBaseline(v.subtractBaseline);
    m_view.SetBaselineMethod(v.baselineMethod);
    m_view.SetBaselineFirst(v.baselineFirst);
    m_view.SetBaselineLast(v.baselineLast);
}

// ---- groups

void CFrmMC::LoadGroups() {
    CRun* run = RunOf();
    // The group list is filled only when the run handle has a status history. Empty set names are
    // skipped.
    if (!run || !m_core.hasStatusHistory()) return;
    std::vector<std::string> names;
    for (const std::string& n : run->getConfig().plate().getAnalysisSetNames())
        if (!n.empty()) names.push_back(n);
    m_view.SetGroupNames(names);
    m_view.SetGroupName(m_analSet ? m_analSet->getName() : std::string());
}

void CFrmMC::OnGroupChanged() {
    if (!m_graphsPane) return;
    const QComboBox* c = m_graphsPane->m_groupCombo;
    // An index of -1 means the combo has no current item, and nothing is switched.
    if (c->currentIndex() < 0) return;
    SelectGroup(c->currentText().toStdString());
}

void CFrmMC::SelectGroup(const std::string& name) {
    withWaitCursor([&] {
        // The wells selected now and the names of the selected sets are captured before the
        // switch, because reloading the run rebuilds the view cache's lists.
        const size_t W = size_t(std::max(m_wellCount, 0));
        m_keptWells.resize(W, false);
        std::vector<bool> remembered(W, false);
        for (size_t w = 0; w < W; ++w) remembered[w] = m_view.wellSelected(int(w));
        std::vector<std::string> sets;
        for (const ResultSetListEntry& e : m_view.setList())
            if (e.selected) sets.push_back(e.name);

        // The shell switches the slot and reloads its views; without a
        // shell the window takes the set from its run and reloads.
        if (m_groupSwitcher) {
            m_groupSwitcher(name);
        } else if (CRun* run = RunOf()) {
            // A name the run does not know leaves the window on its current set without reloading.
            if (run->findAnalSet(name)) {
                // Found by name at each load: processing the run again
                // replaces its analysis sets.
                m_analSetSource = [this, name]() {
                    CRun* r = RunOf();
                    return r ? r->findAnalSet(name) : nullptr;
                };
                // m_runChanged makes Recalculate call LoadRun, which asks the new source for the
                // set.
                m_runChanged = true;
                Recalculate();
            }
        }

        // The well count is read again because the reload may have changed it.
        const size_t W2 = size_t(std::max(m_wellCount, 0));
        std::vector<bool> inSet(W2, false);
        if (m_analSet) {
            const WellSet& selection = m_analSet->getSelection();
            for (size_t w = 0; w < W2 && int(w) < selection.getWellCount(); ++w) inSet[w] = selection.getMask(int(w)) != 0;
        }
        std::vector<bool> kept(W2, false);
        for (size_t w = 0; w < W2; ++w) {
            // A well is reselected if it was selected before the switch, or if it was kept from an
            // earlier switch. It is kept only while it is not in the new set's selection mask, so
            // a later switch can restore it.
            const bool wanted = (w < remembered.size() && remembered[w]) || (w < m_keptWells.size() && m_keptWells[w]);
            if (!wanted) continue;
            ResultPlateMark m = m_view.wellSelection(int(w));
            m.on = true;
            m_view.SetWellSelection(int(w), m);
            kept[w] = !inSet[w];
        }
        m_keptWells = kept;
        // Previously selected set names that also exist in the new list are selected again. Other
        // entries keep the selection the reload gave them.
        std::vector<ResultSetListEntry> list = m_view.setList();
        for (ResultSetListEntry& e : list)
            if (std::find(sets.begin(), sets.end(), e.name) != sets.end()) e.selected = true;
        m_view.SetSetList(list);
        // The resulting selection goes to the other analysis views through the sink before the
        // sets view is refreshed.
        if (m_wellSetInfoSink) {
            PostRunWellSetInfo info;
            GetWellSetInfo(info);
            m_wellSetInfoSink(info);
        }
        if (m_view.showSets()) OnShowSets();
    });
}

void CFrmMC::OnManageWellGroups() {
    if (!m_core.hasRun()) return;
    // The dialog gets a copy of the run handle; the window keeps its own.
    DialogWellGroupManager dlg(this);
    CoreInterface copy(m_core);
    dlg.LoadForRun(copy);
    dlg.activeGroupName = m_analSet ? m_analSet->getName() : std::string();
    dlg.DoModal();
    // When nothing changed in the dialog, the run is not processed and the window stays as it is.
    if (!dlg.changed) return;
    withWaitCursor([&] {
        if (CRun* run = RunOf()) run->process(true);
    });
    // Processing rebuilt the analysis sets: the window's pointers are old.
    m_analSet = nullptr;
    m_melt = nullptr;
    m_loaded = false;
    SelectGroup(dlg.activeGroupName);
    LoadGroups();
}

// ---- the selection exchanged with the other views

void CFrmMC::GetWellSetInfo(PostRunWellSetInfo& out) const {
    out.setsMode = m_view.showSets();
    out.wells = m_keptWells;
    // The well vector is sized by the view cache's well count, so it matches what the plate shows
    // rather than the run.
    out.selectedWells.assign(size_t(std::max(m_view.wellCount(), 0)), false);
    for (int w = 0; w < m_view.wellCount(); ++w) out.selectedWells[size_t(w)] = m_view.wellSelected(w);
    out.selectedSets.clear();
    for (const ResultSetListEntry& e : m_view.setList())
        if (e.selected) out.selectedSets.push_back(e.name);
}

void CFrmMC::SetWellSetInfo(const PostRunWellSetInfo& info) {
    m_view.SetShowSets(info.setsMode);
    // An empty wells vector keeps the window's own kept wells.
    if (!info.wells.empty()) m_keptWells = info.wells;
    std::vector<ResultSetListEntry> list = m_view.setList();
    // Unlike SelectGroup, this replaces the set selection: a set missing from info is deselected.
    for (ResultSetListEntry& e : list)
        e.selected = std::find(info.selectedSets.begin(), info.selectedSets.end(), e.name) != info.selectedSets.end();
    m_view.SetSetList(list);
    for (int w = 0; w < m_view.wellCount(); ++w) {
        ResultPlateMark m = m_view.wellSelection(w);
        // Wells beyond info.selectedWells are deselected.
        m.on = size_t(w) < info.selectedWells.size() && info.selectedWells[size_t(w)];
        m_view.SetWellSelection(w, m);
    }
    // The hold is released and the list pushed directly, so the well list shows the new selection
    // at once instead of waiting for the next change.
    m_view.SetHoldWellList(false);
    PushWellList(m_view.wellList());
    if (m_graphsPane) m_graphsPane->m_wellList->viewport()->update();
}

// ---- dye

void CFrmMC::OnDyeChanged() {
    if (m_dyeCombo && m_dyeCount > 0) {
        const int current = m_dyeCombo->currentIndex();
        // A combo index outside the dyes, or equal to the current dye, leaves the selection as it
        // is. Recalculate still runs so other pending changes are applied.
        if (current >= 0 && current < m_dyeCount && current != m_selDye.index) m_selDye.Set(current);
    }
    Recalculate();
}

// ---- recalculation

void CFrmMC::FollowDyeWells() {
    const int d = m_selDye.index;
    if (!inRange(d, m_dyeWellUsed.size())) return;
    const std::vector<bool>& used = m_dyeWellUsed[size_t(d)];
    for (int w = 0; w < m_view.wellCount() && w < int(used.size()); ++w) {
        // A selected well without data for this dye is deselected and its curve synced away.
        // Selectability then follows the dye's used flags for every well within both extents.
        if (m_view.wellSelected(w) && !used[size_t(w)]) {
            ResultPlateMark m = m_view.wellSelection(w);
            m.on = false;
            m_view.SetWellSelection(w, m);
            SyncWellCurve(w);
        }
        m_view.SetSelectable(w, used[size_t(w)]);
    }
}

void CFrmMC::Recalculate() {
    // 1.
    if (m_suspend) return;
    // 2.
    if (m_runChanged || m_firstShow) LoadRun();
    // 3.
    if (!HasResults() || m_dyeCount <= 0) return;
    Prefs* pp = SelectedPrefs();
    Opts* po = SelectedOpts();
    // SelectedPrefs and SelectedOpts return null only when the selected dye index is outside the
    // records.
    if (!pp || !po) {
        LogDiagF("CFrmMC::Recalculate: dye %d outside 0..%d", m_selDye.index, m_dyeCount - 1);
        return;
    }
    Prefs& p = *pp;
    Opts& o = *po;
    bool tables = false, graph = false, plate = false, curves = false;
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());

    // 4.
    if (m_runChanged || m_firstShow) {
        trace("reload");
        // A reload or first show marks every setting of the selected dye changed, so each block
        // below runs once.
        p.SetAllChanged(true);
        o.SetAllChanged(true);
        m_selDye.changed = true;
        tables = graph = plate = true;
    }

    // 5.
    if (m_newReads) {
        trace("newReads");
        m_readCount = StepReads();
        std::vector<bool> moveRight(size_t(m_dyeCount), false), moveLeft(size_t(m_dyeCount), false);
        const bool watching = m_watchingSource && m_watchingSource();
        // Bounds follow the run only while the status view watches it and at least 5 reads exist.
        // Otherwise every bound stays where it is.
        if (watching && m_readCount >= 5) {
            // A right bound within 2.5 steps of the newest read follows the
            // run; so does one this pass placed before and nobody moved
            // since, however many reads a tick brings (the GUI thread held
            // up for a moment brings several at once). A bound the user
            // moved lower stays.
            const float last = ReadToTemp(m_readCount - 1);
            // New dyes start at NaN, which equals no bound, so on the first pass only the distance
            // rule can move a bound.
            m_placedRight.resize(size_t(m_dyeCount), std::nanf(""));
            for (int d = 0; d < m_dyeCount && d < int(m_prefs.size()); ++d) {
                const Prefs& q = m_prefs[size_t(d)];
                moveRight[size_t(d)] =
                    q.rightBoundTemp == m_placedRight[size_t(d)] || last - q.rightBoundTemp < 2.5f * m_increment;
                // A left bound still at read 0 moves to read 1.
                moveLeft[size_t(d)] = TempToRead(q.leftBoundTemp) == 0;
            }
        }
        if (m_graphsPane) {
            QScrollBar* bar = m_graphsPane->m_cursorBar;
            m_graphsPane->m_updating = true;
            MCSetScrollRange(bar, 0, m_readCount - 1 + m_readCount / 10, m_readCount / 10);
            // The cursor bar is reset to read 0 on every new-reads pass, watched or not.
            bar->setValue(0);
            m_graphsPane->m_updating = false;
        }
        for (int d = 0; d < m_dyeCount && d < int(m_prefs.size()); ++d) {
            const bool notify = d == m_selDye.index;
            if (moveRight[size_t(d)]) {
                m_prefs[size_t(d)].SetRightBoundTemp(ReadToTemp(m_readCount - 2), notify);
                // The placed temperature is remembered so the next pass can tell whether anyone
                // moved the bound since.
                m_placedRight[size_t(d)] = m_prefs[size_t(d)].rightBoundTemp;
            }
            if (moveLeft[size_t(d)]) m_prefs[size_t(d)].SetLeftBoundTemp(ReadToTemp(1), notify);
        }
        if (m_graphsPane) m_graphsPane->m_cursorEdit->SetRange(ReadToTemp(0), ReadToTemp(m_readCount - 1));
        p.SetAllChanged(true);
        o.SetAllChanged(true);
        m_selDye.changed = true;
        tables = graph = plate = true;
    }

    // 6.
    const bool dyeChanged = m_selDye.changed;
    if (dyeChanged) {
        trace("dye");
        p.SetAllChanged(true);
        tables = graph = plate = true;
        ApplyPrefs(p);
        m_algs.SetActiveWellSet(ResultSetKey(m_selDye.index, m_meltStep));
        FollowDyeWells();
    }

    // 7.
    if (o.changedBlanks || o.changedBaseline ||
        (o.subtractBaseline && (o.changedMethod || (o.baselineMethod != 3 && (o.changedFirst || o.changedLast))))) {
        trace("baseline");
        p.SetAllChanged(true);
        tables = graph = plate = curves = true;
        WriteRunOpts();
        trace("analyze");
        // After the analysis rewrites its data blocks, the algorithms control's sets are dropped
        // and rebuilt from those blocks by LoadAlgorithms.
        m_melt->analyze(std::string());
        m_algs.RemoveAllWellSets();
        LoadAlgorithms();
        FollowDyeWells();
    }

    // 8.
    if (p.changedSmoothing) {
        trace("smoothing");
        tables = graph = curves = true;
        // Every dye's set gets the selected dye's smoothing width, since the run keeps a single
        // width.
        for (int d = 0; d < m_dyeCount; ++d) {
            m_algs.SetActiveWellSet(ResultSetKey(d, m_meltStep));
            m_algs.SetActiveSetMCSmoothWidth(p.smoothing);
            m_algs.CalcMeltingCurveStuff();
        }
        RestoreActiveSet();
        // The tables read the run's analysis: it smooths with the new width
        // too, so that its peaks agree with the curves shown.
        if (!(p.changedLeft || p.changedRight)) {
            WriteRunBounds();
            trace("analyze");
            m_melt->analyze(std::string());
        }
    }

    // 9.
    if (p.changedCursor) {
        trace("cursor");
        graph = plate = true;
        const float first = ReadToTemp(0), last = ReadToTemp(m_readCount - 1);
        // The cursor is clamped to the first and last read's temperatures. The record is set
        // without notifying, and the view cache takes the clamped index directly.
        if (p.cursorTemp < first) {
            p.SetCursorTemp(first, false);
            m_view.SetCursorIndex(TempToRead(first));
        } else if (p.cursorTemp > last) {
            p.SetCursorTemp(last, false);
            m_view.SetCursorIndex(TempToRead(last));
        }
        if (m_meltGraph) m_meltGraph->SetcurrentCycle(p.cursorTemp);
        ColorPlateByCursor();
    }

    // 10.
    if (p.changedRelative) {
        trace(p.relativeIntensities ? "relative:on" : "relative:off");
        graph = true;
        // Absolute intensities use separate axes, and relative ones share one.
        if (m_meltGraph) m_meltGraph->SetmultiAxis(!p.relativeIntensities);
    }

    // 11.
    if (p.changedGraphMode) {
        // Mode 1 shows intensity only and mode 2 the derivative only. Mode 3, or any other value
        // such as 0, shows both, and the trace gets "graphMode:ID".
        const bool intensity = p.graphMode != 2, derivative = p.graphMode != 1;
        trace(std::string("graphMode:") + (intensity ? "I" : "") + (derivative ? "D" : ""));
        graph = true;
        if (m_meltGraph) {
            m_meltGraph->SetshowMeltingCurveDerivative(true);
            m_meltGraph->SetshowMeltingCurveIntensity(true);
            if (!derivative) m_meltGraph->SetshowMeltingCurveDerivative(false);
            if (!intensity) m_meltGraph->SetshowMeltingCurveIntensity(false);
        }
    }

    // 12.
    if (p.changedLeft || p.changedRight) {
        trace("bounds");
        tables = graph = true;
        // Only the selected dye's set is active here, so the bounds reach every well slot (0..W-1)
        // and set slot (W..W+S-1) of that dye alone.
        for (int i = 0; i < W + S; ++i) m_algs.SetActiveSetWellPeakBounds(i, p.leftBoundTemp, p.rightBoundTemp);
        m_algs.FindActiveSetMCPeaks();
        for (int w = 0; w < W; ++w)
            if (m_view.wellSelected(w)) ReloadCurve(w);
        for (int s = 0; s < S && s < int(m_view.setList().size()); ++s)
            if (m_view.setList()[size_t(s)].selected) ReloadCurve(W + s);
        // The run's records take the new bounds before its analysis is redone, so the tables'
        // peaks use the same window as the curves.
        WriteRunBounds();
        trace("analyze");
        m_melt->analyze(std::string());
    }

    // 13.
    if (curves && !dyeChanged) {
        trace("curves");
        // On a dye change the curves are not reloaded here. Instead, each selected well is
        // deselected and reselected in the plate control for the new dye.
        for (int w = 0; w < W; ++w)
            if (m_view.wellSelected(w)) ReloadCurve(w);
        for (int s = 0; s < S && s < int(m_view.setList().size()); ++s)
            if (m_view.setList()[size_t(s)].selected) ReloadCurve(W + s);
        graph = true;
    }
    if (dyeChanged && m_plate) {
        bool reselected = false;
        for (int w = 0; w < W; ++w)
            if (m_view.wellSelected(w)) {
                m_plate->Setselection(w, false);
                m_plate->Setselection(w, true);
                reselected = true;
            }
        // No click ends this sequence of selection events: the list is
        // refreshed here.
        if (reselected) RefreshWellList();
    }

    // 14.
    m_runChanged = m_firstShow = m_newReads = false;
    // Flags set by setters inside the blocks above, such as the cursor clamp, are cleared too. The
    // next call redoes only what changes after this point.
    p.SetAllChanged(false);
    o.SetAllChanged(false);
    m_selDye.changed = false;

    // 15.
    trace("write");
    // Written on every call, even when no block ran, so the run's MCPRefs and MCDye records always
    // match the window's settings.
    WriteRunBounds();
    WriteRunOpts();

    // 16.
    if (tables) {
        trace("tables");
        UpdateResultTables();
    }

    // 17. Painted with the window's next paint: once however many
    // recalculations a tick makes.
    if (graph && m_meltGraph) {
        if (QWidget* g = m_meltGraph->widget()) g->update();
    }
    if (plate && m_plate) {
        if (QWidget* w = m_plate->widget()) w->update();
    }
}

void CFrmMC::LoadAlgorithms() {
    trace("LoadAlgorithms");
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());
    // 1.
    m_dyeRangeMin.assign(size_t(std::max(m_dyeCount, 0)), 99999.0f);
    m_dyeRangeMax.assign(size_t(std::max(m_dyeCount, 0)), -99999.0f);
    if (!m_melt) return;
    const MultiArray<double>& block = m_melt->getDataBlock();
    const MultiArray<SetStats>& sets = m_melt->getDataBlock2();
    // Each listed set's curve is the analysis's record of that name.
    const WellSetIndex engine(WellSetNames(m_wellSets), m_melt->getWellSetNames());
    const float start = m_startTemp, increment = m_increment;
    // 2.
    for (int d = 0; d < m_dyeCount; ++d) {
        const std::string key = ResultSetKey(d, m_meltStep);
        // Each dye gets one set of W + S curves × m_readCount reads. Slots 0..W-1 are the wells,
        // and slot W + s is the list's set s.
        m_algs.AddMeltingCurveWellSet(key, W + S, m_readCount);
        m_algs.SetActiveWellSet(key);
        const int b = BlockDye(d);
        // BlockDye gives -1 for a dye the analysis lacks. The extents then become 0 and every read
        // of that dye is skipped instead of indexed.
        const bool haveDye = b >= 0 && uint32_t(b) < block.extent(0);
        const bool haveSets = b >= 0 && uint32_t(b) < sets.extent(0);
        const int blockWells = haveDye ? int(block.extent(1)) : 0;
        const int blockReads = haveDye ? int(block.extent(2)) : 0;
        const int setCount = haveSets ? int(sets.extent(1)) : 0;
        const int setReads = haveSets ? int(sets.extent(2)) : 0;
        float& lo = m_dyeRangeMin[size_t(d)];
        float& hi = m_dyeRangeMax[size_t(d)];
        for (int r = 0; r < m_readCount; ++r) {
            for (int w = 0; w < W; ++w) {
                const int kind = KindOf(d, w);
                if (kind == 0) {
                    if (inRange(d, m_dyeWellUsed.size()) && inRange(w, m_dyeWellUsed[size_t(d)].size()))
                        m_dyeWellUsed[size_t(d)][size_t(w)] = false;
                    m_algs.SetActiveSetWellRead(w, r, 0.0f);
                    continue;
                }
                // Reads beyond the analysis's block extents are skipped and stay as the algorithms
                // control holds them.
                if (w >= blockWells || r >= blockReads) continue;
                const double v = block.at(uint32_t(b), uint32_t(w), uint32_t(r));
                m_algs.SetActiveSetWellRead(w, r, float(v));
                if (v > kSaturationLimit) m_algs.SetActiveSetPointSaturated(w, r, true);
                // Only kinds 1 to 3 widen the dye's intensity range.
                if (kind >= 1 && kind <= 3) {
                    lo = std::min(lo, float(v));
                    hi = std::max(hi, float(v));
                }
            }
            for (int s = 0; s < S; ++s) {
                const int kind = inRange(d, m_wellSets[size_t(s)].contentsByDye.size())
                                     ? m_wellSets[size_t(s)].contentsByDye[size_t(d)]
                                     : 0;
                if (kind == 0) {
                    m_algs.SetActiveSetWellRead(W + s, r, 0.0f);
                    continue;
                }
                // `engine` maps the list's set s to the analysis's set of the same name. A set the
                // analysis lacks gives a negative index and is skipped.
                const int k = engine[s];
                if (k < 0 || k >= setCount || r >= setReads) continue;
                const SetStats& st = sets.at(uint32_t(b), uint32_t(k), uint32_t(r));
                // A set's curve is the mean of its wells at each read, with the standard deviation
                // as its error.
                m_algs.SetActiveSetWellRead(W + s, r, float(st.mean));
                m_algs.SetActiveSetWellError(W + s, r, float(st.sd));
                if (st.mean > kSaturationLimit) m_algs.SetActiveSetPointSaturated(W + s, r, true);
            }
        }
        // 3 and 4.
        const float left = inRange(d, m_prefs.size()) ? m_prefs[size_t(d)].leftBoundTemp : 0.0f;
        const float right = inRange(d, m_prefs.size()) ? m_prefs[size_t(d)].rightBoundTemp : 0.0f;
        for (int i = 0; i < W + S; ++i) {
            const int kind = i < W ? KindOf(d, i)
                                   : inRange(d, m_wellSets[size_t(i - W)].contentsByDye.size())
                                         ? m_wellSets[size_t(i - W)].contentsByDye[size_t(d)]
                                         : 0;
            // Each slot's x axis is scaled by the step's increment and based at the start
            // temperature, so the control works in degrees. Peak bounds come from each dye's own
            // record.
            m_algs.SetActiveSetWellContentType(i, kind, 0.0f);
            m_algs.SetActiveSetWellScaleX(i, increment);
            m_algs.SetActiveSetWellBase(i, start);
            m_algs.SetActiveSetWellPeakBounds(i, left, right);
        }
        // 5.
        m_algs.CalcMeltingCurveStuff();
    }
    // 3.
    RestoreActiveSet();
}

// ---- the result tables

void CFrmMC::UpdateResultTables() {
    trace("UpdateResultTables");
    if (!HasResults()) return;
    // 1.
    const bool selectedOnly = m_outputPane && m_outputPane->m_showSelected->isChecked();
    const float start = m_startTemp, increment = m_increment;
    // Converts a read index to a temperature. With start 60 and increment 0.5, peak index 12 gives
    // 66.0.
    auto temp = [&](double read) { return double(start + increment * float(read)); };
    std::vector<MCSetRow> setRows;
    std::vector<MCWellRow> wellRows;
    const int W = std::max(m_wellCount, 0);
    // Each listed set's results are the analysis's records of that name.
    const WellSetIndex engine =
        m_melt ? WellSetIndex(WellSetNames(m_wellSets), m_melt->getWellSetNames()) : WellSetIndex();
    // 2.
    for (int d = 0; d < m_dyeCount; ++d) {
        const MCDye* rec = DyeRecord(d);
        // The active set is switched for each dye as the loop goes. RestoreActiveSet at the end
        // returns it to the selected dye.
        m_algs.SetActiveWellSet(ResultSetKey(d, m_meltStep));
        if (!rec) continue;
        const int recWells = rec->getWellCount(), recSets = rec->getWellSetCount();
        for (int s = 0; s < int(m_wellSets.size()); ++s) {
            const ResultWellSet& ws = m_wellSets[size_t(s)];
            const int kind = inRange(d, ws.contentsByDye.size()) ? ws.contentsByDye[size_t(d)] : 0;
            // Only sets whose contents for this dye are of kind 1 to 3 are listed.
            if (kind < 1 || kind > 3) continue;
            if (selectedOnly && !(s < int(m_view.setList().size()) && m_view.setList()[size_t(s)].selected)) continue;
            const int k = engine[s];
            if (k < 0 || k >= recSets) continue;
            MCSetRow row;
            row.set = ws.name;
            row.dye = m_dyeNames[size_t(d)];
            row.type = ws.type == 2 ? "Calibrator" : ws.type == 3 ? "Replicate" : "";
            row.content = MCContentsName(kind);
            row.description = ws.description;
            // The width is the right half-maximum minus the left. A negative difference is flagged
            // by hasFwhm as having no width.
            row.fwhm = double(rec->getRightHalfMaxForSet(k)) - double(rec->getLeftHalfMaxForSet(k));
            row.hasFwhm = row.fwhm >= 0.0;
            row.peakHeight = rec->getPeakValueForSet(k);
            row.tm = temp(rec->getPeakIndexForSet(k));
            const SetStats st = rec->getPeakIndexStats(k);
            // Tm statistics are truncated to whole reads before conversion: a mean of 12.8 reads
            // gives read 12, 66.0 °C at the example above. The SD is scaled by the increment only,
            // so 1.4 reads at 0.5 gives 0.7.
            row.avgTm = temp(std::trunc(st.mean));
            row.maxTm = temp(std::trunc(st.maximum));
            row.minTm = temp(std::trunc(st.minimum));
            row.sdTm = double(increment * float(st.sd));
            setRows.push_back(row);
        }
        // Wells stop at the dye record's well count, so a record shorter than the plate lists only
        // its own wells.
        for (int w = 0; w < W && w < recWells; ++w) {
            const int kind = inRange(d, m_contents.size()) && inRange(w, m_contents[size_t(d)].size())
                                 ? m_contents[size_t(d)][size_t(w)]
                                 : 0;
            if (kind < 1 || kind > 3) continue;
            if (selectedOnly && !m_view.wellSelected(w)) continue;
            MCWellRow row;
            row.index = w;
            // The plate index splits into row and column. For example, 12 columns and well 30 give
            // row 2, column 6. Without columns, every well is in row 0 at column w.
            row.row = m_columns > 0 ? w / m_columns : 0;
            row.column = m_columns > 0 ? w % m_columns : w;
            row.dye = m_dyeNames[size_t(d)];
            row.content = MCContentsName(kind);
            row.description = m_wellLabels[size_t(d)][size_t(w)];
            row.fwhm = double(rec->getRightHalfMax(w)) - double(rec->getLeftHalfMax(w));
            row.hasFwhm = row.fwhm >= 0.0;
            row.peakHeight = rec->getPeakValue(w);
            row.tm = temp(rec->getPeakIndex(w));
            wellRows.push_back(row);
        }
    }
    // 3.
    SortMCRows(setRows);
    SortMCRows(wellRows);
    // 4.
    if (m_view.owner()) {
        m_view.SetSetRows(setRows);
        m_view.SetWellRows(wellRows);
    }
    // 5.
    RestoreActiveSet();
}
