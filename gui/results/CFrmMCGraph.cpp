// The melting-curve window's graph, plate and lists: the curves of the
// wells selected on the plate and of the sets selected in the set list, the
// list of graphed wells, the colour schemes of wells and sets modes, the
// highlight shared by plate, graph and lists, and the plate's grey levels
// at the cursor.
#include "gui/results/CFrmMC.h"

#include "analysis/AnalSet.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "core/StringUtils.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/NumericEdit.h"
#include "gui/results/DialogMCGraphs.h"
#include "gui/results/DialogMCOpts1.h"
#include "gui/results/DialogMCOutput.h"
#include "gui/results/ResultWindowParts.h"

#include <QComboBox>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Keeps the melt graph, the plate, the graphed-well list and the set list in step for the
// melting-curve window. Wells and sets share one index space: well w is index w and set s is index
// wellCount + s, so graph keys, data pointers and highlights all use the same numbers.
// SyncWellCurve and SyncSetCurve read the current selection and add or remove one curve, its
// colour and its list row. OnShowSets and OnShowWells reassign every colour when the mode changes.
// ColorPlateByCursor greys each plate well by its read at the cursor temperature.
bool cFrmMCGraphInRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

}  // namespace

void CFrmMC::InitView() {
    trace("Init");
    m_view.Init(m_wellCount);
}

void CFrmMC::EnableControls(bool disable) {
    // A true argument turns the controls off; turning them back on does not make wells selectable
    // again or restore their colours.
    trace(disable ? "EnableControls:off" : "EnableControls:on");
    if (disable) {
        for (int w = 0; w < m_view.wellCount(); ++w) {
            m_view.SetSelectable(w, false);
            m_view.SetWellColor(w, 0xFFFFFF);
        }
    }
    // Without the graphs pane the function returns here, so the option pane's bounds and spins are
    // left as they were.
    if (!m_graphsPane) return;
    for (QWidget* c : {static_cast<QWidget*>(m_graphsPane->m_dyeCombo), static_cast<QWidget*>(m_graphsPane->m_dyeSpin)})
        c->setEnabled(!disable);
    if (m_optsPane)
        for (QWidget* c : {static_cast<QWidget*>(m_optsPane->m_leftBound), static_cast<QWidget*>(m_optsPane->m_rightBound),
                           static_cast<QWidget*>(m_optsPane->m_leftSpin), static_cast<QWidget*>(m_optsPane->m_rightSpin)})
            c->setEnabled(!disable);
}

// ---- curves

void CFrmMC::SyncWellCurve(int w) {
    trace("SyncWellCurve:" + std::to_string(w));
    // Wells outside the view's range are ignored, so no colour, row or curve is touched for them.
    if (w < 0 || w >= m_view.wellCount()) return;
    // 1.
    const bool selected = m_plate ? m_plate->Getselection(w) : m_view.wellSelected(w);
    if (m_view.wellSelected(w) != selected) {
        ResultPlateMark m = m_view.wellSelection(w);
        m.on = selected;
        m_view.SetWellSelection(w, m);
    }
    const std::string key = MCGraphKey(w);
    if (!selected) {
        // 2.
        if (m_meltGraph) m_meltGraph->RemoveGraph(key);
        m_wellColors.ReleaseItemColor(w);
        RemoveWellFromList(w);
    } else {
        // 3.
        if (!m_wellColors.HasColor(w)) m_wellColors.AssignColor(w);
        const int set = cFrmMCGraphInRange(w, m_wellSetOf.size()) ? m_wellSetOf[size_t(w)] : -1;
        // In sets mode a well whose set has a colour is drawn in that set's colour instead of its
        // own.
        if (m_view.showSets() && set >= 0 && m_setColors.HasColor(set))
            m_wellColors.SetItemColor(w, m_setColors.GetItemColor(set));
        const uint32_t colour = m_wellColors.GetItemRGB(w);
        m_view.SetWellSelection(w, ResultPlateMark{colour, true});
        if (m_meltGraph) {
            m_meltGraph->AddGraph(key, colour, m_readCount, 1.0f, 1.0f, m_algs.GetActiveSetDataPointer(w));
            m_meltGraph->SetGraphScaleKey(key, "scale");
            // The dye name is left blank when the selected dye index is outside the name list.
            const std::string dye = cFrmMCGraphInRange(m_selDye.index, m_dyeNames.size()) ? m_dyeNames[size_t(m_selDye.index)] : "";
            m_meltGraph->SetGraphToolTip(key, stringPrintf("Well: %s  Dye: %s", WellName(w).c_str(), dye.c_str()));
        }
        AddWellToList(w);
    }
    // 4.
    if (m_meltGraph) m_meltGraph->RedrawAll();
}

void CFrmMC::SyncSetCurve(int s) {
    trace("SyncSetCurve:" + std::to_string(s));
    const std::vector<ResultSetListEntry>& list = m_view.setList();
    if (!cFrmMCGraphInRange(s, list.size())) return;
    // Sets follow the wells in the shared index. For example, with 96 wells set 2 is index 98. A
    // negative well count counts as zero.
    const int index = std::max(m_wellCount, 0) + s;
    const std::string key = MCGraphKey(index);
    // Without a graph nothing is done, so the set's selected flag alone records its state.
    if (!m_meltGraph) return;
    if (list[size_t(s)].selected) {
        m_meltGraph->AddGraph(key, m_setColors.GetItemRGB(s), m_readCount, 1.0f, 1.0f,
                              m_algs.GetActiveSetDataPointer(index));
        m_meltGraph->SetGraphScaleKey(key, "scale");
        const std::string dye = cFrmMCGraphInRange(m_selDye.index, m_dyeNames.size()) ? m_dyeNames[size_t(m_selDye.index)] : "";
        m_meltGraph->SetGraphToolTip(key, stringPrintf("Wellset: %s  Dye: %s", list[size_t(s)].name.c_str(), dye.c_str()));
    } else {
        m_meltGraph->RemoveGraph(key);
    }
    m_meltGraph->RedrawAll();
}

void CFrmMC::ReloadCurve(int index) {
    trace("ReloadCurve:" + std::to_string(index));
    // The index follows the same scheme as SyncSetCurve: wells first, then sets.
    if (m_meltGraph) m_meltGraph->ReloadGraph(MCGraphKey(index), m_algs.GetActiveSetDataPointer(index));
}

// ---- the list of graphed wells

ResultWellListEntry CFrmMC::WellListEntry(int w) {
    ResultWellListEntry e;
    e.colour = int(m_wellColors.GetItemRGB(w));
    e.well = w;
    e.wellName = WellName(w);
    const int d = m_selDye.index;
    // The selected dye's table, found by name (table 0 when absent).
    const DyeWellTable* t = nullptr;
    if (m_analSet && cFrmMCGraphInRange(d, m_dyeNames.size())) {
        PlateSet& plate = m_analSet->getPlateSet();
        // The dye's table is looked up by its name, not by the dye index.
        t = plate.findTable(m_dyeNames[size_t(d)].c_str());
        if (!t) t = plate.getTable(0);
    }
    // If there is no table or the well is past the table's cells, the entry shows contents 0 and
    // no description.
    const bool valid = t && w >= 0 && w < t->cellCount();
    e.contents = MCContentsName(valid ? int(t->at(w).contents) : 0);
    e.description = valid ? t->at(w).getLabel() : std::string();
    return e;
}

void CFrmMC::AddWellToList(int w) {
    // m_wellListPos holds each well's row, or -1 when the well is not listed. A well that is
    // already listed is never appended twice.
    if (!cFrmMCGraphInRange(w, m_wellListPos.size())) return;
    std::vector<ResultWellListEntry> list = m_view.wellList();
    if (m_wellListPos[size_t(w)] >= 0) return;
    list.push_back(WellListEntry(w));
    m_view.SetWellList(list);
    // The new row is the last one, so its position is the list size minus one.
    m_wellListPos[size_t(w)] = int(list.size()) - 1;
}

void CFrmMC::RemoveWellFromList(int w) {
    std::vector<ResultWellListEntry> list = m_view.wellList();
    // The view's list is replaced only when TakeWellRow reports that it removed a row.
    if (TakeWellRow(list, m_wellListPos, w)) m_view.SetWellList(list);
}

void CFrmMC::RebuildWellList() {
    // Rows are renumbered from scratch in well order. For example, selected wells 3 and 7 get rows
    // 0 and 1.
    std::fill(m_wellListPos.begin(), m_wellListPos.end(), -1);
    std::vector<ResultWellListEntry> list;
    for (int w = 0; w < m_view.wellCount() && w < int(m_wellListPos.size()); ++w)
        if (m_view.wellSelected(w)) {
            m_wellListPos[size_t(w)] = int(list.size());
            list.push_back(WellListEntry(w));
        }
    m_view.SetWellList(list);
}

void CFrmMC::RefreshWellList() {
    trace("RefreshWellList");
    // Clears the hold set by plate selection events and then pushes the list as it now stands.
    m_view.SetHoldWellList(false);
    PushWellList(m_view.wellList());
    if (m_graphsPane) m_graphsPane->m_wellList->viewport()->update();
}

// ---- plate and set list

void CFrmMC::OnPlateWellSelectionChanged(int w) {
    // The hold stays set until RefreshWellList clears it.
    m_view.SetHoldWellList(true);
    const int d = m_selDye.index;
    const bool used = cFrmMCGraphInRange(d, m_dyeWellUsed.size()) && cFrmMCGraphInRange(w, m_dyeWellUsed[size_t(d)].size()) &&
                      m_dyeWellUsed[size_t(d)][size_t(w)];
    // Only wells the selected dye uses may be graphed. Any other well is unselected on both the
    // plate and the view, and no curve is added.
    if (used) {
        SyncWellCurve(w);
        return;
    }
    if (m_plate && m_plate->Getselection(w)) m_plate->Setselection(w, false);
    ResultPlateMark m = m_view.wellSelection(w);
    m.on = false;
    m_view.SetWellSelection(w, m);
}

void CFrmMC::ClearGraphedItems() {
    trace("ClearGraphedItems");
    for (int w = 0; w < m_view.wellCount(); ++w) {
        // A well counts as selected if either the view or the plate marks it.
        const bool selected = m_view.wellSelected(w) || (m_plate && m_plate->Getselection(w));
        if (!selected) continue;
        // The selection is cleared before SyncWellCurve so that the well takes the removal branch
        // there.
        if (m_plate) m_plate->Setselection(w, false);
        ResultPlateMark m = m_view.wellSelection(w);
        m.on = false;
        m_view.SetWellSelection(w, m);
        SyncWellCurve(w);
    }
    std::vector<ResultSetListEntry> list = m_view.setList();
    for (size_t s = 0; s < list.size(); ++s) {
        if (!list[s].selected) continue;
        list[s].selected = false;
        // The list is stored before each SyncSetCurve because that function reads the selected
        // flag from the view.
        m_view.SetSetList(list);
        SyncSetCurve(int(s));
    }
    // Whatever curves are still on the graph after the per-item removals are cleared here.
    if (m_meltGraph) m_meltGraph->RemoveAllGraphs();
}

void CFrmMC::OnShowSets() {
    trace("OnShowSets");
    const int W = m_view.wellCount();
    // 1.
    for (int w = 0; w < W; ++w) {
        const int set = cFrmMCGraphInRange(w, m_wellSetOf.size()) ? m_wellSetOf[size_t(w)] : -1;
        // Each well's corner shows its set's colour. A well in no set gets an empty mark.
        m_view.SetWellCorner(w, set >= 0 ? ResultPlateMark{m_setColors.GetItemRGB(set), true} : ResultPlateMark());
    }
    // 2.
    m_wellColors.ReleaseAll();
    for (int w = 0; w < W; ++w) {
        if (!m_view.wellSelected(w)) continue;
        const int set = cFrmMCGraphInRange(w, m_wellSetOf.size()) ? m_wellSetOf[size_t(w)] : -1;
        // Selected wells in a coloured set take that colour, and the others get a fresh one. The
        // graph curve is recoloured to match.
        if (set >= 0 && m_setColors.HasColor(set))
            m_wellColors.SetItemColor(w, m_setColors.GetItemColor(set));
        else
            m_wellColors.AssignColor(w);
        const uint32_t colour = m_wellColors.GetItemRGB(w);
        m_view.SetWellSelection(w, ResultPlateMark{colour, true});
        if (m_meltGraph) m_meltGraph->SetGraphColor(MCGraphKey(w), colour);
    }
    // 3.
    for (int s = 0; s < int(m_view.setList().size()); ++s)
        if (m_view.setList()[size_t(s)].selected) SyncSetCurve(s);
    if (m_plate) m_plate->TriggerPaint();
    RebuildWellList();
    // 4.
    m_view.SetShowSets(true);
    Recalculate();
    if (m_meltGraph) m_meltGraph->RedrawAll();
}

void CFrmMC::OnShowWells() {
    trace("OnShowWells");
    const int W = m_view.wellCount();
    // Wells mode shows no set corners. Each selected well gets a fresh colour of its own.
    for (int w = 0; w < W; ++w) m_view.SetWellCorner(w, ResultPlateMark());
    m_wellColors.ReleaseAll();
    for (int w = 0; w < W; ++w) {
        if (!m_view.wellSelected(w)) continue;
        m_wellColors.AssignColor(w);
        const uint32_t colour = m_wellColors.GetItemRGB(w);
        m_view.SetWellSelection(w, ResultPlateMark{colour, true});
        if (m_meltGraph) m_meltGraph->SetGraphColor(MCGraphKey(w), colour);
    }
    std::vector<ResultSetListEntry> list = m_view.setList();
    // Set selections are dropped and their curves removed, since sets are not graphed in wells
    // mode.
    for (size_t s = 0; s < list.size(); ++s) {
        if (!list[s].selected) continue;
        list[s].selected = false;
        m_view.SetSetList(list);
        SyncSetCurve(int(s));
    }
    if (m_plate) m_plate->TriggerPaint();
    RebuildWellList();
    m_view.SetShowSets(false);
    Recalculate();
    if (m_meltGraph) m_meltGraph->RedrawAll();
}

void CFrmMC::OnSetGridClick(int row, int column) {
    // Grid row 0 maps to -1 and is ignored. Row r stands for set r-1, which must exist in both the
    // set list and m_wellSets.
    const int s = row - 1;
    if (!cFrmMCGraphInRange(s, m_view.setList().size()) || !cFrmMCGraphInRange(s, m_wellSets.size())) return;
    if (column == 0) {
        // The swatch: the set's wells all selected, or all deselected when
        // they already were.
        const std::vector<bool>& mask = m_wellSets[size_t(s)].mask;
        // all stays true only when every well in the set's mask is already selected, and in that
        // case the click deselects them. Mask entries past the well count are skipped.
        bool all = true;
        for (int w = 0; w < int(mask.size()) && w < m_view.wellCount(); ++w)
            if (mask[size_t(w)] && !m_view.wellSelected(w)) all = false;
        for (int w = 0; w < int(mask.size()) && w < m_view.wellCount(); ++w) {
            if (!mask[size_t(w)]) continue;
            // With a plate the change goes through the plate's selection; the view's mark is
            // written directly only when there is no plate.
            if (m_plate) {
                m_plate->Setselection(w, !all);
            } else {
                ResultPlateMark m = m_view.wellSelection(w);
                m.on = !all;
                m_view.SetWellSelection(w, m);
            }
        }
        // No click on the plate ends this sequence of selection events.
        RefreshWellList();
    } else {
        // Any column other than the swatch toggles the set's own curve.
        std::vector<ResultSetListEntry> list = m_view.setList();
        list[size_t(s)].selected = !list[size_t(s)].selected;
        m_view.SetSetList(list);
        SyncSetCurve(s);
    }
    Recalculate();
}

// ---- highlight

void CFrmMC::HighlightItem(int i, int dye, bool fromGraph) {
    // Asking again for the highlighted index does nothing. m_highlighted changes only at the very
    // end.
    if (i == m_highlighted) return;
    const int W = std::max(m_wellCount, 0);
    // A well stands for its set in sets mode.
    int set = i >= W ? i - W : -1;
    int well = i >= 0 && i < W ? i : -1;
    // In sets mode a well that has a group in m_wellGroupOf is highlighted as that group.
    if (well >= 0 && m_view.showSets() && cFrmMCGraphInRange(well, m_wellGroupOf.size()) && m_wellGroupOf[size_t(well)] >= 0) {
        set = m_wellGroupOf[size_t(well)];
        well = -1;
    }
    // An index past the known sets highlights nothing.
    if (!cFrmMCGraphInRange(set, m_wellSets.size())) set = -1;
    trace("HighlightItem:" + std::to_string(i));
    // 1. Plate.
    if (m_plate) {
        // For a set, every member well is highlighted and the single highlighted well is cleared.
        m_plate->ResetAllWellHighlights();
        if (set >= 0) {
            const std::vector<bool>& mask = m_wellSets[size_t(set)].mask;
            for (int w = 0; w < int(mask.size()); ++w)
                if (mask[size_t(w)]) m_plate->SetWellHighlight(w, -1, true);
            m_plate->SethighlightedWell(-1);
        } else {
            m_plate->SethighlightedWell(well);
        }
        m_plate->TriggerPaint();
    }
    // 2. Graph (the curves are the selected dye's, whatever the dye asked).
    (void)dye;
    if (m_meltGraph) {
        // When the highlight comes from somewhere other than the graph, the graph's own
        // highlighted curve is cleared.
        if (!fromGraph) m_meltGraph->SetHighlightedGraph("");
        m_meltGraph->RemoveAllGraphHighlights();
        if (set >= 0) {
            // For a set, both the set's curve and each member well's curve are lit.
            m_meltGraph->SetGraphHighlighted(MCGraphKey(W + set), true);
            const std::vector<bool>& mask = m_wellSets[size_t(set)].mask;
            for (int w = 0; w < int(mask.size()); ++w)
                if (mask[size_t(w)]) m_meltGraph->SetGraphHighlighted(MCGraphKey(w), true);
        } else if (well >= 0) {
            m_meltGraph->SetGraphHighlighted(MCGraphKey(well), true);
        }
        m_meltGraph->RedrawAll();
    }
    // 3. Lists.
    if (!m_view.showSets()) {
        std::vector<ResultWellListEntry> list = m_view.wellList();
        for (ResultWellListEntry& e : list) e.bold = false;
        // In wells mode, the row of the well and the rows of members of the highlighted set are
        // bold.
        for (int k = int(list.size()) - 1; k >= 0; --k) {
            const int w = list[size_t(k)].well;
            const bool inSet = set >= 0 && cFrmMCGraphInRange(w, m_wellSets[size_t(set)].mask.size()) &&
                               m_wellSets[size_t(set)].mask[size_t(w)];
            if (w == well || inSet) list[size_t(k)].bold = true;
        }
        m_view.SetWellList(list);
    } else {
        std::vector<ResultSetListEntry> list = m_view.setList();
        for (ResultSetListEntry& e : list) e.bold = false;
        // In sets mode only the set's row is bold. A well with no group bolds nothing there.
        if (cFrmMCGraphInRange(set, list.size())) list[size_t(set)].bold = true;
        m_view.SetSetList(list);
    }
    if (m_graphsPane) {
        m_graphsPane->m_wellList->viewport()->update();
        m_graphsPane->m_setList->viewport()->update();
    }
    // 4.
    m_highlighted = i;
}

// ---- plate colours at the cursor

void CFrmMC::ColorPlateByCursor() {
    trace("ColorPlateByCursor");
    const int d = m_selDye.index;
    const Prefs* p = SelectedPrefs();
    for (int w = 0; w < m_view.wellCount(); ++w) {
        // A well stays white unless it has contents kind 1 to 3, is used by the dye and prefs
        // exist.
        uint32_t colour = 0xFFFFFF;
        const int kind = cFrmMCGraphInRange(d, m_contents.size()) && cFrmMCGraphInRange(w, m_contents[size_t(d)].size())
                             ? m_contents[size_t(d)][size_t(w)]
                             : 0;
        const bool used = cFrmMCGraphInRange(d, m_dyeWellUsed.size()) && cFrmMCGraphInRange(w, m_dyeWellUsed[size_t(d)].size()) &&
                          m_dyeWellUsed[size_t(d)][size_t(w)];
        if (p && kind >= 1 && kind <= 3 && used) {
            const float v = m_algs.GetActiveSetWellRead(w, p->cursorTemp);
            const float lo = cFrmMCGraphInRange(d, m_dyeRangeMin.size()) ? m_dyeRangeMin[size_t(d)] : 0.0f;
            const float hi = cFrmMCGraphInRange(d, m_dyeRangeMax.size()) ? m_dyeRangeMax[size_t(d)] : 0.0f;
            const float range = hi - lo;
            // 110 is the grey used when the dye's range is empty or inverted.
            int g = 110;
            if (range > 0.0f) {
                // The read is mapped linearly onto 110 to 255. For example, with lo 0, hi 1000 and
                // v 500 the level is 182.5, which becomes 182.
                const float level = (v - lo) / range * 145.0f + 110.0f;
                // Cut to an integer and kept to its low eight bits; a level
                // that is no number is taken as the bottom of the scale.
                g = std::isfinite(level) && std::fabs(level) < 1e9f ? int(level) & 0xFF : 110;
            }
            // The same level goes into all three bytes, so the well is drawn grey.
            colour = uint32_t(g) | (uint32_t(g) << 8) | (uint32_t(g) << 16);
        }
        m_view.SetWellColor(w, colour);
    }
}
