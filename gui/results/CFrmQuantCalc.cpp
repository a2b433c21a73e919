// The quantitation window's computation: loading a run, the read steps and
// well sets, the algorithms control's sets, the options of each step and
// the recalculation every option change runs.
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/Quantitation.h"
#include "communication/utilities/Logger.h"
#include "core/CProtocol.h"
#include "core/CStep.h"
#include "core/PlateSet.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/DialogQuantOpts1.h"
#include "gui/results/ResultWindowParts.h"
#include "numerics/NumericRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollBar>

#include <cmath>

namespace {

// The limit above which a read counts as saturated, taken in single
// precision as the instrument's software compares it.
constexpr double kCFrmQuantCalcSaturationLimit = double(9.9f);

// An index check for a container of n elements. A negative i is rejected before the cast to
// size_t, where -1 would otherwise become a huge value that passes the upper bound.
bool cFrmQuantCalcInRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

// The included flag of the dye record's set k (the quantitation's index);
// false for no record or no such set.
bool setIncluded(const QuantDye* rec, int k) {
    // The short-circuit keeps isSetIncluded to indexes inside the record. A negative k gives
    // false, like a missing record; the code here checks k[s] >= 0 wherever it indexes the engine.
    return rec && k >= 0 && k < rec->getWellSetCount() && rec->isSetIncluded(k);
}

}  // namespace

// ---- engine access, every index checked

Quantitation* CFrmQuant::StepQuantitation(int i) const {
    // Takes i as a position in m_readSteps, not a protocol step number, and maps it to the
    // protocol step the analysis set keys its quantitations by. The result is null without an
    // analysis set or for an out-of-range i, so every caller checks it.
    if (!m_analSet || !cFrmQuantCalcInRange(i, m_readSteps.size())) return nullptr;
    return m_analSet->getQuantitation(m_readSteps[size_t(i)]);
}

WellSetIndex CFrmQuant::EngineSets(const Quantitation* q) const {
    // Pairs the window's set names, in plate order, with the quantitation's own set names, so that
    // k[s] gives the engine's index for window set s. Callers index engine arrays only after
    // checking k[s] >= 0. Without a quantitation a default WellSetIndex is returned.
    return q ? WellSetIndex(WellSetNames(m_wellSets), q->getWellSetNames()) : WellSetIndex();
}

// A linear search by exact name. With duplicate names the first one wins, and an unknown name
// gives -1.
int CFrmQuant::FindWellSet(const std::string& name) const {
    for (size_t s = 0; s < m_wellSets.size(); ++s)
        if (m_wellSets[s].name == name) return int(s);
    return -1;
}

// Maps window dye d to a plate-set table through m_dyeWellIndex, which LoadRun fills from the dye
// names. An entry of -1 means the dye has no table and gives null, as does a missing analysis set.
const DyeWellTable* CFrmQuant::DyeTable(int d) const {
    if (!m_analSet || !cFrmQuantCalcInRange(d, m_dyeWellIndex.size())) return nullptr;
    const int t = m_dyeWellIndex[size_t(d)];
    return t < 0 ? nullptr : m_analSet->getPlateSet().getTable(t);
}

// Returns the well's contents kind for dye d as an int. Every failed lookup gives 0, which the
// rest of the window treats as an unused well: no curve, no plate grey and no selection.
int CFrmQuant::KindOf(int d, int w) const {
    const DyeWellTable* t = DyeTable(d);
    if (!t || w < 0 || w >= t->cellCount()) return 0;
    return int(t->at(w).contents);
}

// Gives 0 for any failed lookup, like KindOf. LoadAlgorithms passes the result through safeLog10.
float CFrmQuant::QuantityOf(int d, int w) const {
    const DyeWellTable* t = DyeTable(d);
    if (!t || w < 0 || w >= t->cellCount()) return 0.0f;
    return t->at(w).quantity;
}

// Returns one flag per window entry: wells 0..W-1, then window sets W..W+S-1. The engine's vector
// holds its recWells wells followed by its sets in engine order, so window set s reads
// points[recWells + k[s]]. Example: with 96 wells and two window sets mapped to engine sets 1 and
// 0, window set 0 reads points[97] and set 1 reads points[96]. Wells past the record and unmatched
// sets stay false.
std::vector<bool> CFrmQuant::StandardPoints(const Quantitation* q, int d, bool u) const {
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());
    std::vector<bool> entries(size_t(W + S), false);
    const QuantDye* rec = q && cFrmQuantCalcInRange(d, m_dyeNames.size()) ? q->getDye(m_dyeNames[size_t(d)]) : nullptr;
    if (!rec) return entries;
    const std::vector<bool> points = q->standardPoints(m_dyeNames[size_t(d)], u);
    const int recWells = rec->getWellCount();
    for (int w = 0; w < W && w < recWells; ++w) entries[size_t(w)] = points[size_t(w)];
    const WellSetIndex k = EngineSets(q);
    for (int s = 0; s < S; ++s)
        if (k[s] >= 0 && size_t(recWells + k[s]) < points.size()) entries[size_t(W + s)] = points[size_t(recWells + k[s])];
    return entries;
}

// Writes activation flags into the algorithms' currently active set, so the caller must select the
// (dye, step) set first, as LoadAlgorithms and ApplyUseReplicates do. Wells follow the engine's
// included flags. Set entries also need u, so with replicates off only single wells take part. A
// standard outside StandardPoints is always switched off.
void CFrmQuant::SetEntriesActive(const Quantitation* q, int d, bool u) {
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());
    const QuantDye* rec = q && cFrmQuantCalcInRange(d, m_dyeNames.size()) ? q->getDye(m_dyeNames[size_t(d)]) : nullptr;
    const std::vector<bool> points = StandardPoints(q, d, u);
    const WellSetIndex k = EngineSets(q);
    for (int e = 0; e < W + S; ++e) {
        const bool isSet = e >= W;
        bool active = isSet ? setIncluded(rec, k[e - W]) && u : rec && e < rec->getWellCount() && rec->isWellIncluded(e);
        // A set takes the contents kind of its first well.
        const int kind = KindOf(d, isSet ? m_wellSets[size_t(e - W)].firstWell : e);
        if (kind == DyeWell::Standard && !points[size_t(e)]) active = false;
        m_algs.SetActiveSetWellActive(e, active);
    }
}

CRun* CFrmQuant::RunOf() {
    // The core's current run wins over the run the analysis set was loaded from.
    return m_core.hasRun() ? m_core.getRun() : m_analSet ? m_analSet->getRun() : nullptr;
}

void CFrmQuant::RestoreActiveSet() {
    // Reselects the set of the applied dye and step. Methods that switch the active set to read
    // another dye or step call this afterwards, because later calls into m_algs that select no set
    // act on whichever set is active.
    m_algs.SetActiveWellSet(ResultSetKey(m_appliedOpts.dye, m_appliedOpts.step));
}

// ---- loading

void CFrmQuant::LoadRun() {
    // 1. The slot's analysis set, its wells and dyes.
    m_analSet = LoadedAnalysisSet(m_analSetSource, m_core.hasRun() ? m_core.getRun() : nullptr);
    // Resets the window onto the loaded run: dyes and their tables, well sets, plate geometry,
    // per-well and per-dye state, colours and lists. Then, when the run has read steps, it builds
    // the algorithms sets, recalculates and shows the current list mode. Without an analysis set
    // the window counts 0 wells and no dyes.
    m_wellCount = m_analSet ? m_analSet->getPlateSet().getWellCount() : 0;
    m_dyeNames = m_analSet ? m_analSet->getPlateSet().getUsedDyeNames(-1) : std::vector<std::string>();

    // 4 (before the well sets, which take each dye's contents from its own
    // table). The dyes' tables by name.
    m_dyeCount = int(m_dyeNames.size());
    // -1 stands for "no dye" until the dye combo below sets the index again.
    m_appliedOpts.dye = m_dyeCount > 0 ? 0 : -1;
    // Holds one table index per dye name. With no analysis set every entry is -1, so DyeTable and
    // KindOf give null and 0 for every dye.
    m_dyeWellIndex = m_analSet ? DyeTableIndexes(m_analSet->getPlateSet(), m_dyeNames, -1)
                               : std::vector<int>(m_dyeNames.size(), -1);

    // 2.
    BuildWellSets();

    // 3. The plate control's geometry.
    if (m_plate && m_analSet && m_graphsPane)
        FitPlateControl(m_plate, m_graphsPane->m_platePlaceholder, m_analSet->getPlateSet().getRows(),
                        m_analSet->getPlateSet().getColumns());

    // 5.
    m_view.Reset(m_wellCount);

    // 6.
    const size_t wells = size_t(std::max(m_wellCount, 0));
    // -1 marks a well that has no row in the selected-wells list; UpdateWellList fills in the
    // rows.
    m_wellListPos.assign(wells, -1);
    m_wellColors.SetItemCount(int(wells));
    m_setColors.SetItemCount(int(m_wellSets.size()));
    // The per-dye display ranges start empty; Recalculate refills them from the reads.
    m_dyeShown.assign(m_dyeNames.size(), false);
    m_dyeRangeMax.assign(m_dyeNames.size(), 0.0f);
    m_dyeRangeMin.assign(m_dyeNames.size(), 0.0f);

    // 7.
    if (m_graphsPane) m_allDyes = m_graphsPane->m_allDyes->isChecked();
    // The plate control's selection from the previous run is cleared so it does not carry over
    // onto the wells of this one.
    if (m_plate)
        for (int w = 0; w < int(wells); ++w)
            if (m_plate->Getselection(w)) m_plate->Setselection(w, false);

    // 8. The dye combo keeps the dye selected before when the run has it.
    if (m_dyeCombo) {
        // Read before clear(), which empties the combo and so loses the current text.
        const QString remembered = m_dyeCombo->currentText();
        m_dyeCombo->clear();
        for (const std::string& name : m_dyeNames) m_dyeCombo->addItem(QString::fromStdString(name));
        if (m_dyeCount > 0) {
            // An exact, case-sensitive match restores the earlier dye; otherwise the first dye is
            // taken. With no dyes the emptied combo's current index is -1, and that becomes the
            // dye index.
            const int found = m_dyeCombo->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
            m_dyeCombo->setCurrentIndex(found >= 0 ? found : 0);
        }
        m_opts.dye = m_appliedOpts.dye = m_dyeCombo->currentIndex();
    } else {
        m_opts.dye = m_appliedOpts.dye;
    }

    // 9.
    for (CColorManager* c : {&m_wellColors, &m_setColors}) {
        // Wells and sets share the same twelve-colour palette.
        c->SetColorCount(12);
        for (int i = 0; i < 12; ++i) c->SetColor(i, kResultColours[i]);
    }

    // 10. The well-set list; a well in several sets keeps the last.
    m_wellSetOf = LastSetOfWells(m_wellSets, wells);
    m_view.SetSetList(SetListRows(m_wellSets, m_setColors));

    // 11.
    OnTabSelChange();

    // 12 and 13.
    if (!ReloadReadSteps()) return;
    // The two step indexes are made to differ: Recalculate then takes its step-change branch and
    // loads the first read step's stored options and dye options into m_opts. With equal indexes
    // it would instead write the window's defaults into that step's prefs.
    m_opts.step = 0;
    m_appliedOpts.step = 1;
    Recalculate();
    RefreshAnalysisSetList();
    if (m_view.listMode() == 1)
        ShowSetsMode();
    else
        ShowWellsMode();
    // Applies the replicates checkbox to every dye and recalculates once more.
    ApplyUseReplicates();
    m_view.Enable(true);
    if (m_graphsPane) {
        const bool dyes = m_dyeCount > 0;
        DialogQuantOpts1* p = m_graphsPane->m_opts1;
        for (QWidget* w : {static_cast<QWidget*>(m_graphsPane->m_dyeCombo), static_cast<QWidget*>(m_graphsPane->m_stepEdit),
                           static_cast<QWidget*>(p->m_manual), static_cast<QWidget*>(p->m_sigmaMode),
                           static_cast<QWidget*>(p->m_threshold), static_cast<QWidget*>(p->m_sigma),
                           static_cast<QWidget*>(p->m_sigmaSpin)})
            w->setEnabled(dyes);
        // Without dyes the dye controls are disabled, the plate shows white wells, and the
        // threshold and sigma edits are emptied with m_live lowered around the clearing.
        if (!dyes) {
            if (m_plate) m_plate->ClearWellSelections();
            for (int w = 0; w < int(wells); ++w) m_view.SetPlateColour(w, 0xFFFFFF);
            p->m_live = false;
            p->m_threshold->clear();
            p->m_sigma->clear();
            p->m_live = true;
        }
    }
    // -2 matches no item, so the HighlightItem(-1, -1) call that follows does not return early and
    // clears any highlight left by the previous run.
    m_lastHighlight[0] = m_lastHighlight[1] = -2;
    HighlightItem(-1, -1, false);
}

// Collects the protocol's plate-read steps that already have at least one cycle of data, so during
// a run the list grows as reads arrive. The run data is asked with s + 1, the same numbering
// GetReadStepCycles uses.
void CFrmQuant::BuildReadSteps() {
    m_readSteps.clear();
    CRun* run = RunOf();
    if (!run) return;
    for (int s : run->getConfig().protocol().findStepsOfType(LumMonConfig::CStep::kPlateRead))
        if (run->getRunData().getCycleCount(s + 1) > 0) m_readSteps.push_back(s);
    if (m_readSteps.empty()) return;
    // The per-dye option vectors are sized only when there are steps to take options from.
    m_dyeOpts.resize(m_dyeNames.size());
    m_appliedDyeOpts.resize(m_dyeNames.size());
    if (m_graphsPane) m_graphsPane->SetReadSteps(m_readSteps);
}

void CFrmQuant::BuildWellSets() {
    m_wellSets.clear();
    // In the plate's order; each used dye's contents from its own table.
    if (m_analSet)
        m_wellSets = ReadWellSets(m_analSet->getPlateSet(), m_analSet->getPlateSet().getWellSetNames(),
                                  m_dyeNames.size(), [this](int d, int w) { return KindOf(d, w); });
    // Holds the same well-to-last-set mapping that LoadRun keeps in m_wellSetOf.
    m_wellGroupOf = LastSetOfWells(m_wellSets, size_t(std::max(m_wellCount, 0)));
}

// Builds one algorithms set per (dye, read step) pair under ResultSetKey(d, i), each with W + S
// entries of `reads` points. The plate's wells come first, then the window sets, which take the
// kind and log10 quantity of their first well. Each entry's activation and the saturated reads are
// set next. The method leaves m_quant at the last step's quantitation and the last added set
// active; Recalculate sets both again.
void CFrmQuant::LoadAlgorithms() {
    m_algs.RemoveAllWellSets();
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());
    for (int i = 0; i < int(m_readSteps.size()); ++i) {
        Quantitation* q = StepQuantitation(i);
        if (!q) continue;
        m_quant = q;
        const int reads = GetReadStepCycles(i);
        const MultiArray<double>& block = q->getDataBlock();
        for (int d = 0; d < m_dyeCount; ++d) {
            const std::string key = ResultSetKey(d, i);
            m_algs.AddWellSet(key, W + S, reads);
            m_algs.SetActiveWellSet(key);
            for (int w = 0; w < W; ++w) {
                m_algs.SetActiveSetWellBase(w, 0.0f);
                m_algs.SetActiveSetWellContentType(w, KindOf(d, w), float(safeLog10(QuantityOf(d, w))));
            }
            for (int s = 0; s < S; ++s) {
                const int first = m_wellSets[size_t(s)].firstWell;
                m_algs.SetActiveSetWellBase(W + s, 0.0f);
                m_algs.SetActiveSetWellContentType(W + s, KindOf(d, first), float(safeLog10(QuantityOf(d, first))));
            }
            SetEntriesActive(q, d, cFrmQuantCalcInRange(d, m_appliedDyeOpts.size()) &&
                                       m_appliedDyeOpts[size_t(d)].useReplicates);
            // Saturated reads.
            const int t = m_dyeWellIndex[size_t(d)];
            // The data block is indexed (table, well, read), so a dye whose table lies outside the
            // block gets no saturation marks.
            if (t < 0 || uint32_t(t) >= block.extent(0)) continue;
            const int blockWells = std::min(W, int(block.extent(1)));
            const int blockReads = std::min(reads, int(block.extent(2)));
            // Only used wells are marked, never set entries. The limit is 9.9 rounded to float,
            // which is slightly under 9.9 as a double, so a read of exactly 9.9 compares greater
            // and counts as saturated.
            for (int r = 0; r < blockReads; ++r)
                for (int w = 0; w < blockWells; ++w)
                    if (KindOf(d, w) != 0 && block.at(uint32_t(t), uint32_t(w), uint32_t(r)) > kCFrmQuantCalcSaturationLimit)
                        m_algs.SetActiveSetPointSaturated(w, r, true);
        }
    }
}

// ---- the options of a step

void CFrmQuant::LoadDyeOpts(std::vector<DyeOpts>& opts, int i) {
    // Fills opts, one entry per dye, from the engine's records for read step i. A dye without a
    // record keeps whatever opts already held.
    if (m_dyeCount <= 0 || m_readSteps.empty()) return;
    Quantitation* q = StepQuantitation(i);
    if (!q) {
        LogDiagF("CFrmQuant::LoadDyeOpts: no read step %d", i);
        return;
    }
    opts.resize(size_t(m_dyeCount));
    const WellSetIndex k = EngineSets(q);
    for (int d = 0; d < m_dyeCount; ++d) {
        DyeOpts& o = opts[size_t(d)];
        const QuantDye* rec = q->getDye(m_dyeNames[size_t(d)]);
        if (!rec) continue;
        // The window knows two modes: engine mode 1 stays 1 and any other value becomes 3, the
        // mode in which Recalculate asks the engine for a signal-to-noise threshold. Example:
        // engine mode 0 loads as 3.
        o.thresholdMode = rec->getThresholdMode() == 1 ? 1 : 3;
        o.threshold = rec->getThreshold();
        o.snSigma = rec->getSNSigma();
        o.useReplicates = rec->getUseReplicates();
        // Sized to the window's wells; wells beyond the engine record stay excluded.
        o.wellActive.assign(size_t(std::max(m_wellCount, 0)), false);
        for (int w = 0; w < m_wellCount && w < rec->getWellCount(); ++w) o.wellActive[size_t(w)] = rec->isWellIncluded(w);
        o.setActive.assign(m_wellSets.size(), false);
        for (int s = 0; s < int(m_wellSets.size()); ++s) o.setActive[size_t(s)] = setIncluded(rec, k[s]);
    }
    RestoreActiveSet();
}

// The reverse of LoadDyeOpts: writes the window's per-dye options into step i's records. Set flags
// go only to sets the engine has (k[s] inside its set count), so unmatched window sets are
// skipped. Mode values other than 1 are stored as 3.
void CFrmQuant::StoreDyeOpts(const std::vector<DyeOpts>& opts, int i) {
    Quantitation* q = StepQuantitation(i);
    if (!q) return;
    const WellSetIndex k = EngineSets(q);
    for (int d = 0; d < m_dyeCount && d < int(opts.size()); ++d) {
        const DyeOpts& o = opts[size_t(d)];
        QuantDye* rec = q->getDye(m_dyeNames[size_t(d)]);
        if (!rec) continue;
        rec->setThresholdMode(o.thresholdMode == 1 ? 1 : 3);
        rec->setThreshold(o.threshold);
        rec->setSNSigma(o.snSigma);
        rec->setUseReplicates(o.useReplicates);
        for (int w = 0; w < int(o.wellActive.size()) && w < rec->getWellCount(); ++w)
            rec->setWellIncluded(w, o.wellActive[size_t(w)]);
        for (int s = 0; s < int(o.setActive.size()); ++s)
            if (k[s] >= 0 && k[s] < rec->getWellSetCount()) rec->setSetIncluded(k[s], o.setActive[size_t(s)]);
    }
}

// Copies the step's prefs into opts. The prefs count averaging cycles from 0 while the window
// counts from 1, so a stored 0 shows as cycle 1. A baseline method outside 0..3 shows as 0.
void CFrmQuant::LoadOptsFromPrefs(QuantViewOpts& opts, int i) {
    Quantitation* q = StepQuantitation(i);
    if (!q) {
        LogDiagF("CFrmQuant::LoadOptsFromPrefs: no read step %d", i);
        return;
    }
    const QuantPrefs& p = q->getPrefs();
    opts.field0 = p.getViewFlag() ? 1 : 0;
    opts.field1 = p.getViewNumber();
    opts.subtractBlanks = p.getSubtractBlanks();
    opts.subtractBaseline = p.getSubtractBaseline();
    opts.trimPreAmp = p.getTrimPreAmpData();
    opts.trimCycles = p.getTrimCycles();
    opts.smoothing = p.getSmoothing();
    opts.logScale = p.getLogScale();
    const int method = p.getBaselineMethod();
    opts.baselineMethod = method >= 0 && method <= 3 ? method : 0;
    opts.avgCycleFirst = p.getAvgCycleFirst() + 1;
    opts.avgCycleLast = p.getAvgCycleLast() + 1;
}

// The reverse of LoadOptsFromPrefs: cycle 1 is stored as 0. A baseline method outside 0..3 leaves
// the stored method unchanged.
void CFrmQuant::StoreOptsToPrefs(const QuantViewOpts& opts, int i) {
    Quantitation* q = StepQuantitation(i);
    if (!q) {
        LogDiagF("CFrmQuant::StoreOptsToPrefs: no read step %d", i);
        return;
    }
    QuantPrefs& p = q->getPrefs();
    p.setViewFlag(opts.field0 != 0);
    p.setViewNumber(opts.field1);
    p.setSubtractBlanks(opts.subtractBlanks);
    p.setAvgCycleFirst(opts.avgCycleFirst - 1);
    p.setAvgCycleLast(opts.avgCycleLast - 1);
    p.setSmoothing(opts.smoothing);
    p.setSubtractBaseline(opts.subtractBaseline);
    if (opts.baselineMethod >= 0 && opts.baselineMethod <= 3) p.setBaselineMethod(opts.baselineMethod);
    p.setTrimCycles(opts.trimCycles);
    p.setTrimPreAmpData(opts.trimPreAmp);
    p.setLogScale(opts.logScale);
}

// ---- recalculation

void CFrmQuant::Recalculate() {
    // Brings the engine and the views up to m_opts by comparing it with m_appliedOpts, the options
    // last applied. On a step change it loads that step's stored options into m_opts; otherwise it
    // writes m_opts into the step. Unless a threshold drag is running, it then re-analyses and
    // copies the reads into the algorithms. Finally it computes C(t), records m_opts as applied
    // and refreshes the views the flags select.
    if (m_readSteps.empty()) return;
    // An out-of-range step is logged and reset to the first read step rather than refused.
    if (!cFrmQuantCalcInRange(m_opts.step, m_readSteps.size())) {
        LogDiagF("CFrmQuant::Recalculate: read step %d outside 0..%d", m_opts.step, int(m_readSteps.size()) - 1);
        m_opts.step = 0;
    }
    // 1.
    const bool stepChanged = m_opts.step != m_appliedOpts.step;
    const bool cursorChanged = stepChanged || m_opts.cycle != m_appliedOpts.cycle;
    const bool dyeChanged = m_opts.dye != m_appliedOpts.dye;

    // 2.
    if (stepChanged) {
        // The loads below overwrite most of m_opts, and the cycle returns to 0. cursorChanged was
        // taken before this, so the cursor still refreshes.
        m_quant = StepQuantitation(m_opts.step);
        m_opts.cycle = 0;
        m_opts.cycleCount = GetReadStepCycles(m_opts.step);
        if (m_graphsPane) m_graphsPane->SetCycleRange(m_opts.cycleCount);
        LoadOptsFromPrefs(m_opts, m_opts.step);
        LoadDyeOpts(m_dyeOpts, m_opts.step);
    } else {
        // Stored before analyze() below, so the analysis runs on the options just changed.
        StoreOptsToPrefs(m_opts, m_opts.step);
        StoreDyeOpts(m_dyeOpts, m_opts.step);
    }
    // Returning here leaves m_appliedOpts as it was, so the next call still sees the change.
    if (!m_quant) return;
    const int W = std::max(m_wellCount, 0), S = int(m_wellSets.size());

    // 3.
    if (!m_dragging) {
        // During a threshold drag only the C(t) pass below runs, on the reads already in the
        // algorithms. OnThresholdDragEnd clears m_dragging and recalculates fully.
        m_quant->analyze("");
        // The log scale is shared by all read steps. A change is pushed into every other step's
        // prefs and those steps are re-analysed, so switching steps later finds data on the same
        // scale.
        if (m_opts.logScale != m_appliedOpts.logScale)
            for (int i = 0; i < int(m_readSteps.size()); ++i) {
                if (i == m_opts.step) continue;
                if (Quantitation* q = StepQuantitation(i)) {
                    q->getPrefs().setLogScale(m_opts.logScale);
                    q->analyze("");
                }
            }
        const size_t n = m_dyeNames.size();
        // The sentinels lose to the first value that counts, so a dye where nothing counts keeps a
        // min of 99999 above a max of -99999. The dye range covers well reads only; the scale
        // range covers well reads and set means.
        m_dyeRangeMin.assign(n, 99999.0f);
        m_scaleMin.assign(n, 99999.0f);
        m_dyeRangeMax.assign(n, -99999.0f);
        m_scaleMax.assign(n, -99999.0f);
        const MultiArray<double>& block = m_quant->getDataBlock();
        const MultiArray<SetStats>& stats = m_quant->getDataBlock2();
        // The analysis has just loaded the plate's sets under its own order.
        const WellSetIndex k = EngineSets(m_quant);
        const bool log = m_opts.logScale;
        // On the log scale a value's logarithm, at `floor` for 0 and tiny
        // values; a negative value has none: it goes at the floor and
        // counts in no range.
        auto transform = [log](double v, float floor, bool& counts) {
            counts = true;
            if (!log) return float(v);
            if (v < 0.0) {
                counts = false;
                return floor;
            }
            const double l = v > 0.0 ? std::log10(v) : -1e300;
            return l < double(floor) ? floor : float(l);
        };
        for (int d = 0; d < m_dyeCount; ++d) {
            m_algs.SetActiveWellSet(ResultSetKey(d, m_opts.step));
            const int t = m_dyeWellIndex[size_t(d)];
            const bool haveDye = t >= 0 && uint32_t(t) < block.extent(0);
            const bool haveStats = t >= 0 && uint32_t(t) < stats.extent(0);
            const int reads = std::min(m_opts.cycleCount, haveDye ? int(block.extent(2)) : 0);
            const int blockWells = haveDye ? int(block.extent(1)) : 0;
            const int statSets = haveStats ? int(stats.extent(1)) : 0;
            const int statReads = haveStats ? int(stats.extent(2)) : 0;
            float& lo = m_dyeRangeMin[size_t(d)];
            float& hi = m_dyeRangeMax[size_t(d)];
            float& sLo = m_scaleMin[size_t(d)];
            float& sHi = m_scaleMax[size_t(d)];
            for (int r = 0; r < reads; ++r) {
                for (int w = 0; w < W; ++w) {
                    // Unused wells and wells beyond the block read 0 and count in no range.
                    if (KindOf(d, w) == 0 || w >= blockWells) {
                        m_algs.SetActiveSetWellRead(w, r, 0.0f);
                        continue;
                    }
                    bool counts = true;
                    const float v = transform(block.at(uint32_t(t), uint32_t(w), uint32_t(r)), -4.0f, counts);
                    m_algs.SetActiveSetWellRead(w, r, v);
                    if (!counts) continue;
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                    if (v < sLo) sLo = v;
                    if (v > sHi) sHi = v;
                }
                for (int s = 0; s < S; ++s) {
                    // A set without an engine counterpart, or a read past the statistics, is left
                    // as it was for that read.
                    if (k[s] < 0 || k[s] >= statSets || r >= statReads) continue;
                    const SetStats& st = stats.at(uint32_t(t), uint32_t(k[s]), uint32_t(r));
                    bool counts = true;
                    const float m = transform(st.mean, -3.5f, counts);
                    m_algs.SetActiveSetWellRead(W + s, r, m);
                    // The error is the standard deviation as the engine gives it, not transformed
                    // to the log scale.
                    m_algs.SetActiveSetWellError(W + s, r, float(st.sd));
                    if (!counts) continue;
                    if (m < sLo) sLo = m;
                    if (m > sHi) sHi = m;
                }
            }
            m_algs.StoreActiveSetUnsmoothedData();
        }
    }

    // 4. C(t) at each dye's threshold.
    for (int d = 0; d < m_dyeCount && d < int(m_dyeOpts.size()); ++d) {
        // This pass runs during drags too, so a dragged threshold updates C(t) at once.
        m_algs.SetActiveWellSet(ResultSetKey(d, m_opts.step));
        DyeOpts& o = m_dyeOpts[size_t(d)];
        // In mode 3 the engine computes the threshold and it replaces the window's value. In mode
        // 1 the window's own, possibly dragged, value is used.
        if (o.thresholdMode == 3) {
            m_quant->computeSNThreshold(m_dyeNames[size_t(d)]);
            if (const QuantDye* rec = m_quant->getDye(m_dyeNames[size_t(d)])) o.threshold = rec->getThreshold();
        }
        float t = o.threshold;
        // On the log scale the algorithms hold log10 reads, so the threshold is converted too: 100
        // becomes 2, and a threshold of 0 or below becomes 0.
        if (m_opts.logScale) t = t > 0.0f ? float(safeLog10(t)) : 0.0f;
        m_algs.CalculateActiveSetCSubT(t);
        if (size_t(d) < m_appliedDyeOpts.size()) m_appliedDyeOpts[size_t(d)] = o;
    }

    // 5.
    if (m_ampGraph && (m_opts.trimPreAmp != m_appliedOpts.trimPreAmp || m_opts.trimCycles != m_appliedOpts.trimCycles ||
                       m_opts.subtractBaseline != m_appliedOpts.subtractBaseline)) {
        // Clipping is on only when both trimming and baseline subtraction are. The graph is told
        // only when one of the three options has changed.
        m_ampGraph->SetdoCycleClipping(m_opts.trimPreAmp && m_opts.subtractBaseline);
        m_ampGraph->SetclipCycles(m_opts.trimCycles);
    }

    // 6.
    m_appliedOpts = m_opts;

    // 7.
    QuantChangeFlags flags;
    // Every view refreshes except the cycle cursor and the well list, which follow only a cursor
    // change and a step or dye change respectively.
    for (bool& f : flags.flag) f = true;
    flags.flag[1] = cursorChanged;
    flags.flag[7] = stepChanged || dyeChanged;
    RefreshViews(flags);
}

// Runs the view updates the flags select in a fixed order: plate selection comes before the
// plate's grey colouring and the graphs. The flags are kept in m_lastRefresh, and the dye combo is
// first brought in line with m_opts.dye.
void CFrmQuant::RefreshViews(const QuantChangeFlags& flags) {
    m_lastRefresh = flags;
    if (m_dyeCombo && m_dyeCombo->currentIndex() != m_opts.dye) m_dyeCombo->setCurrentIndex(m_opts.dye);
    if (flags.flag[5]) RefreshPlateSelection();
    if (flags.flag[6]) ColorPlateByCycle();
    if (flags.flag[3]) UpdateAmplificationGraph(flags.flag[4]);
    if (flags.flag[1]) ShowCycleCursor();
    if (flags.flag[8]) ShowThresholdOptions();
    if (flags.flag[0]) UpdateStandardCurve();
    if (flags.flag[7]) UpdateWellList();
    if (flags.flag[2]) ShowOptions();
}

// Rebuilds the read steps and enables the window only when there is at least one. With none, the
// algorithms sets are not rebuilt and false is returned.
bool CFrmQuant::ReloadReadSteps() {
    BuildReadSteps();
    setEnabled(!m_readSteps.empty());
    if (m_readSteps.empty()) return false;
    LoadAlgorithms();
    return true;
}

// Used when reads arrive during a run. -1 never equals a step index, so Recalculate takes its
// step-change branch, reloads the current step's options and returns the cycle to 0.
void CFrmQuant::UpdateDuringRun() {
    if (!ReloadReadSteps()) return;
    m_appliedOpts.step = -1;
    Recalculate();
}

// Applies the replicates checkbox, or the view's flag when there is no graphs pane, to every dye.
// It sets useReplicates in m_dyeOpts and the entries' activation in the applied step's sets. The
// closing Recalculate, with the step unchanged, writes the flag into the engine records.
void CFrmQuant::ApplyUseReplicates() {
    if (m_dyeCount <= 0) return;
    const bool u = m_graphsPane ? m_graphsPane->m_useReplicates->isChecked() : m_view.useReplicates();
    m_dyeOpts.resize(size_t(m_dyeCount));
    for (int d = 0; d < m_dyeCount; ++d) {
        m_algs.SetActiveWellSet(ResultSetKey(d, m_appliedOpts.step));
        m_dyeOpts[size_t(d)].useReplicates = u;
        SetEntriesActive(m_quant, d, u);
    }
    RestoreActiveSet();
    UpdateStandardCurve();
    Recalculate();
}

// ---- what the analysis window reads

float CFrmQuant::GetStepCt(int step, int dye, int entry) {
    // entry uses the W + S layout, wells then sets. Anything outside the run gives -1. The active
    // set is switched only for the read and then restored.
    if (!cFrmQuantCalcInRange(step, m_readSteps.size()) || dye < 0 || dye >= m_dyeCount || entry < 0 ||
        entry >= std::max(m_wellCount, 0) + int(m_wellSets.size())) {
        LogDiagF("CFrmQuant::GetStepCt: step %d, dye %d, entry %d outside the run", step, dye, entry);
        return -1.0f;
    }
    m_algs.SetActiveWellSet(ResultSetKey(dye, step));
    const float ct = m_algs.GetActiveSetWellCsubT(entry);
    RestoreActiveSet();
    return ct;
}

// Reads the label from the core run's plate configuration by dye name, not from the analysis set's
// tables. Without a core run the description is empty.
std::string CFrmQuant::GetWellDescription(int dye, int well) {
    if (!m_core.hasRun() || !cFrmQuantCalcInRange(dye, m_dyeNames.size())) return std::string();
    const DyeWellTable* t = m_core.getRun()->getConfig().plate().findTable(m_dyeNames[size_t(dye)]);
    if (!t || well < 0 || well >= t->cellCount()) {
        LogDiagF("CFrmQuant::GetWellDescription: dye %d, well %d outside the plate", dye, well);
        return std::string();
    }
    return t->at(well).label;
}

// Wells are numbered row by row: with 12 columns, well 13 is row 1, column 1. Without columns, or
// for a negative well, both values are 0.
void CFrmQuant::GetWellRowCol(int well, int& row, int& column) const {
    const int columns = m_analSet ? m_analSet->getPlateSet().getColumns() : 0;
    if (columns <= 0 || well < 0) {
        row = column = 0;
        return;
    }
    row = well / columns;
    column = well % columns;
}

int CFrmQuant::GetWellContents(int dye, int well) const { return KindOf(dye, well); }

// i is a read-step index, and the protocol step number is shifted by one for the run data, as in
// BuildReadSteps. An out-of-range i goes through GetReadStep as protocol step 0.
int CFrmQuant::GetReadStepCycles(int i) {
    CRun* run = RunOf();
    return run ? run->getRunData().getCycleCount(GetReadStep(i) + 1) : 0;
}

// The inverse of GetReadStep: maps a protocol step number to its read-step index, or -1 when the
// step is not a read step with data.
int CFrmQuant::FindReadStep(int protocolStep) const {
    for (size_t i = 0; i < m_readSteps.size(); ++i)
        if (m_readSteps[i] == protocolStep) return int(i);
    return -1;
}

// Gives 0 for an out-of-range index.
int CFrmQuant::GetReadStep(int i) const { return cFrmQuantCalcInRange(i, m_readSteps.size()) ? m_readSteps[size_t(i)] : 0; }
