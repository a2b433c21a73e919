// CFrmAnalysis: the ellipse groups of the scatter (adding, deleting,
// recolouring, renaming, their rows and their wells on the plate), the
// hover marks and the plate selection.
#include "gui/results/CFrmAnalysis.h"

#include "analysis/AnalSet.h"
#include "analysis/AnalysisPrefs.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/ColorPicker.h"
#include "gui/results/DialogAnalysisMain.h"

#include <QCursor>

#include <algorithm>
#include <cstdio>

namespace {

// Colour that BuildGroupWells-style repaints and ShowPointEnclosures reset a well and its sections
// to before any group colour is painted over them.
constexpr uint32_t kCFrmAnalysisGroupsWhite = 0xFFFFFF;

// Formats one integer into a printf-style pattern through a 64-byte buffer, so longer results are
// cut off by snprintf. Example: numbered("internal_%d", 3) gives "internal_3".
std::string numbered(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

}  // namespace

// ---- finding groups

AnalysisGroup* CFrmAnalysis::FindGroup(const std::string& key) {
    // Groups live in the group set's current list; a negative list means there is none, so no key
    // can match.
    const int list = GroupList();
    if (list < 0) return nullptr;
    // Linear search by key in list order; the first match wins and the pointer refers to the group
    // held in the set, since getGroup hands back a reference.
    for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j)
        if (m_pGroupSet->getGroup(list, j).getKey() == key) return &m_pGroupSet->getGroup(list, j);
    return nullptr;
}

std::string CFrmAnalysis::NewGroupKey() const {
    // Tries "internal_0", "internal_1" and so on and returns the first key no group of the current
    // list uses. Without a list the inner loop never runs and "internal_0" is returned at once.
    // Example: keys internal_0 and internal_2 in use give internal_1.
    const int list = GroupList();
    for (int n = 0;; ++n) {
        const std::string key = numbered("internal_%d", n);
        bool used = false;
        for (int j = 0; list >= 0 && j < m_pGroupSet->getGroupCount(list) && !used; ++j)
            used = m_pGroupSet->getGroup(list, j).getKey() == key;
        if (!used) return key;
    }
}

std::string CFrmAnalysis::GetGroupLabel(const std::string& key) {
    const AnalysisGroup* g = FindGroup(key);
    // An unknown key gives an empty label.
    return g ? g->getName() : std::string();
}

bool CFrmAnalysis::IsGroupSelected(const std::string& key) const {
    return std::find(m_selectedGroupKeys.begin(), m_selectedGroupKeys.end(), key) != m_selectedGroupKeys.end();
}

void CFrmAnalysis::CollectSelectedGroups() {
    // Rebuilds the selected keys from the row flags, pairing group j with row j by position;
    // groups past the end of the rows count as unselected.
    m_selectedGroupKeys.clear();
    const int list = GroupList();
    if (list < 0) return;
    for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j) {
        AnalysisGroup& g = m_pGroupSet->getGroup(list, j);
        const bool on = size_t(j) < m_display.groupRows.size() && m_display.groupRows[size_t(j)].selected;
        if (on) m_selectedGroupKeys.push_back(g.getKey());
        // Each group's listed flag is written too, and RebuildGroupRows reads it back as the row's
        // selection, which keeps rows and groups in step across rebuilds.
        g.setListed(on);
    }
}

void CFrmAnalysis::UpdateGroupEllipse(const std::string& key, float f1x, float f1y, float f2x, float f2y, float sum) {
    // Stores both foci and the distance sum of the ellipse into its group; nothing happens without
    // a group set or for an unknown key.
    if (!m_pGroupSet) return;
    AnalysisGroup* g = FindGroup(key);
    if (!g) return;
    g->setFocus1X(f1x);
    g->setFocus1Y(f1y);
    g->setFocus2X(f2x);
    g->setFocus2Y(f2y);
    g->setSumDist(sum);
}

void CFrmAnalysis::LoadAnalysisOptions() {
    // Needs the quantitation window and the analysis preferences; without either the groups are
    // left as they were.
    if (!m_pQuant) return;
    AnalSet* a = AnalysisSet();
    AnalysisPrefs* prefs = a ? a->getAnalysisPrefs() : nullptr;
    if (!prefs) return;
    // The groups are copied from the preferences before FindGroupSet is called on them.
    m_groups = prefs->getGroups();
    FindGroupSet();
}

// ---- deleting

void CFrmAnalysis::DeleteGroup(const std::string& key) {
    const int list = GroupList();
    if (list < 0) return;
    for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j) {
        // Only the first group with the key is removed, since the loop breaks right after it.
        if (m_pGroupSet->getGroup(list, j).getKey() != key) continue;
        m_pGroupSet->removeGroup(list, j);
        // The palette has no release: its users are rebuilt from the groups
        // that remain.
        GroupPalette& palette = m_pGroupSet->getPalette(list);
        // Keys are re-added in group order, each with the colour index its group already holds, so
        // the remaining groups keep their colours.
        palette.clearKeys();
        for (int k = 0; k < m_pGroupSet->getGroupCount(list); ++k) {
            const AnalysisGroup& g = m_pGroupSet->getGroup(list, k);
            palette.addKey(g.getKey(), g.getColorIndex());
        }
        if (m_pScatter) m_pScatter->RemoveEllipse(key);
        break;
    }
    // Enclosures are recomputed and the scatter redrawn even when no group matched the key.
    if (m_pScatter) {
        m_pScatter->FindEnclosures();
        m_pScatter->RedrawAll();
    }
}

void CFrmAnalysis::AfterGroupsRemoved() {
    // Shared tail of the deletions. Rows must be rebuilt first, because RebuildGroupRows takes
    // each row's selection from the listed flag; the selection is then cleared so
    // CollectSelectedGroups empties the selected keys and unlists every group before wells are
    // rebuilt and the groups stored.
    RebuildGroupRows();
    std::vector<GroupRow> rows = m_display.groupRows;
    for (GroupRow& r : rows) r.selected = false;
    m_display.setGroupRows(rows);
    if (m_pGroupGrid) m_pGroupGrid->update();
    CollectSelectedGroups();
    RebuildGroupWells();
    if (m_pScatter) m_pScatter->RedrawAll();
    StoreGroups();
    HideColorPicker();
}

// ---- the group operations

void CFrmAnalysis::OnAddGroup() {
    // 1.
    if (m_drawingEllipse && m_pScatter) m_pScatter->CancelEllipseCreation();
    // Without a current list no group is added, though a drawing in progress has already been
    // cancelled above.
    const int list = GroupList();
    if (list < 0) return;
    // 2.
    const std::string key = NewGroupKey();
    // 3. The least used colour, the lowest among equals.
    GroupPalette& palette = m_pGroupSet->getPalette(list);
    // Picks the palette entry with the fewest keys; the strict comparison keeps the lowest index
    // among ties. Example: entries holding 2, 1 and 1 keys give index 1.
    int index = 0;
    for (int i = 1; i < palette.getEntryCount(); ++i)
        if (palette.getKeys(i).size() < palette.getKeys(index).size()) index = i;
    // The index addKey returns replaces the chosen one and is what both the colour and the stored
    // group use.
    index = palette.addKey(key, index);
    const uint32_t colour = palette.getEntry(index);
    // 4.
    if (m_pScatter) m_pScatter->BeginEllipse(key, 0, colour);
    // The flag makes the next OnAddGroup or OnDeleteSelectedGroups cancel this drawing;
    // OnEllipseCreationCancelled clears it.
    m_drawingEllipse = true;
    // 5.
    std::string label;
    // First label "New Group n" from n = 1 that no group of the list already has, compared
    // exactly. Example: "New Group 1" and "New Group 3" in use give "New Group 2".
    for (int n = 1; label.empty(); ++n) {
        const std::string candidate = numbered("New Group %d", n);
        bool used = false;
        for (int j = 0; j < m_pGroupSet->getGroupCount(list) && !used; ++j)
            used = m_pGroupSet->getGroup(list, j).getName() == candidate;
        if (!used) label = candidate;
    }
    AnalysisGroup g;
    g.setKey(key);
    g.setName(label);
    g.setColorIndex(index);
    // 6.
    m_pGroupSet->addGroup(list, g);
    // 7.
    RebuildGroupRows();
    CollectSelectedGroups();
    RebuildGroupWells();
    StoreGroups();
    HideColorPicker();
}

void CFrmAnalysis::OnEllipseCreationCancelled(const std::string& key) {
    // The group OnAddGroup made for the cancelled drawing is removed with its ellipse, and the
    // palette is rebuilt without it.
    DeleteGroup(key);
    AfterGroupsRemoved();
    m_drawingEllipse = false;
}

void CFrmAnalysis::OnDeleteSelectedGroups() {
    // While an ellipse is being drawn the call only cancels that drawing and returns; no selected
    // group is deleted in it.
    if (m_drawingEllipse) {
        if (m_pScatter) m_pScatter->CancelEllipseCreation();
        return;
    }
    CollectSelectedGroups();
    // The keys are taken after refreshing them from the rows, and the loop runs over this copy.
    const std::vector<std::string> keys = m_selectedGroupKeys;
    for (const std::string& key : keys) DeleteGroup(key);
    AfterGroupsRemoved();
}

void CFrmAnalysis::OnEllipseModified(const std::string& key) {
    // After an edit the enclosures are recomputed before the ellipse's information is sent, so
    // both reflect the new shape.
    if (m_pScatter) {
        m_pScatter->FindEnclosures();
        m_pScatter->SendEllipseInfo(key);
    }
    std::vector<GroupRow> rows = m_display.groupRows;
    for (GroupRow& r : rows) r.selected = false;
    m_display.setGroupRows(rows);
    // The rebuild takes its counts from the scatter, so the enclosure pass above must come first.
    RebuildGroupRows();
    RebuildGroupWells();
    if (m_pScatter) m_pScatter->RedrawAll();
    StoreGroups();
}

void CFrmAnalysis::OnEllipseDeleted(const std::string& key) {
    const int list = GroupList();
    if (list >= 0)
        for (int j = m_pGroupSet->getGroupCount(list) - 1; j >= 0; --j)
            if (m_pGroupSet->getGroup(list, j).getKey() == key) m_pGroupSet->removeGroup(list, j);
    RebuildGroupRows();
    StoreGroups();
}

void CFrmAnalysis::OnColorPicked(int index) {
    // The picker is hidden first, so it closes even when m_pickerGroup (set by
    // OnGroupGridRightClick) is out of range.
    HideColorPicker();
    const int list = GroupList();
    if (list < 0 || m_pickerGroup < 0 || m_pickerGroup >= m_pGroupSet->getGroupCount(list)) return;
    AnalysisGroup& g = m_pGroupSet->getGroup(list, m_pickerGroup);
    GroupPalette& palette = m_pGroupSet->getPalette(list);
    // The key leaves its old entry (the users are rebuilt without it) and
    // joins the chosen one.
    palette.clearKeys();
    for (int k = 0; k < m_pGroupSet->getGroupCount(list); ++k)
        if (k != m_pickerGroup) {
            const AnalysisGroup& other = m_pGroupSet->getGroup(list, k);
            palette.addKey(other.getKey(), other.getColorIndex());
        }
    // The group is marked modified only when its colour index really changes; the index actually
    // used is the one addKey returns.
    const int result = palette.addKey(g.getKey(), index);
    if (g.getColorIndex() != result) {
        g.setColorIndex(result);
        g.setModified(true);
    }
    if (m_pScatter) {
        // The scatter ellipse takes the new colour before enclosures are recomputed and everything
        // redrawn.
        m_pScatter->SetEllipseEnclosedColor(g.getKey(), palette.getEntry(result));
        m_pScatter->FindEnclosures();
        m_pScatter->RedrawAll();
    }
    RebuildGroupRows();
    RebuildGroupWells();
    StoreGroups();
}

void CFrmAnalysis::RenameGroup(int group, const std::string& name) {
    const int list = GroupList();
    // The group is addressed by its position in the current list; an unchanged name leaves the
    // modified flag alone but still rebuilds wells and stores.
    if (list < 0 || group < 0 || group >= m_pGroupSet->getGroupCount(list)) return;
    AnalysisGroup& g = m_pGroupSet->getGroup(list, group);
    if (g.getName() != name) {
        g.setName(name);
        g.setModified(true);
    }
    RebuildGroupWells();
    StoreGroups();
}

void CFrmAnalysis::RebuildGroupRows() {
    // One row per group in list order, so row j is group j; CollectSelectedGroups, OnGridMouseOver
    // and HighlightGroup all depend on that pairing.
    std::vector<GroupRow> rows;
    const int list = GroupList();
    if (list >= 0) {
        const GroupPalette& palette = m_pGroupSet->getPalette(list);
        for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j) {
            const AnalysisGroup& g = m_pGroupSet->getGroup(list, j);
            GroupRow r;
            r.colour = palette.getEntry(g.getColorIndex());
            r.label = g.getName();
            // The count is the number of scatter points the group's ellipse encloses, 0 without a
            // scatter.
            r.count = m_pScatter ? m_pScatter->GetEllipseNumContained(g.getKey()) : 0;
            r.selected = g.isListed();
            rows.push_back(r);
        }
    }
    m_display.setGroupRows(rows);
    // Ends by refreshing the selected keys from the new rows' selection flags.
    CollectSelectedGroups();
}

void CFrmAnalysis::RebuildGroupWells() {
    // Needs both the scatter and the quantitation window; without either neither the plate nor the
    // list changes.
    if (!m_pScatter || !m_pQuant) return;
    // 1.
    m_pScatter->FindEnclosures();
    // 2.
    std::vector<GroupWellRow> rows;
    const int list = GroupList();
    const int dyeX = m_update.dyeX, dyeY = m_update.dyeY;
    if (m_pQuant->GetDyeCount() > 0) {
        for (int w = 0; w < m_wellCount; ++w) {
            // Wells with no contents for the X or the Y dye are skipped entirely, plate reset
            // included.
            if (m_pQuant->GetWellContents(dyeX, w) == 0 || m_pQuant->GetWellContents(dyeY, w) == 0) continue;
            // Scatter points of wells are keyed by the well index as decimal text, e.g. well 12 is
            // "12".
            const std::string key = std::to_string(w);
            const int n = m_pScatter->GetPlotPointNumEnclosures(key);
            // At least one section, so a well in no ellipse shows one white section. Example: a
            // point inside two ellipses gives two sections.
            const int sections = std::max(n, 1);
            if (m_pPlate) {
                m_pPlate->SetNumSingleWellSections(w, sections);
                m_pPlate->SetWellColor(w, kCFrmAnalysisGroupsWhite);
                for (int k = 0; k < sections; ++k) m_pPlate->SetWellSectionColor(w, k, kCFrmAnalysisGroupsWhite);
            }
            for (int j = 0; j < n; ++j) {
                const AnalysisGroup* g = FindGroup(m_pScatter->GetPlotPointEnclosure(key, j));
                // An enclosure that is no group of the current list leaves its section white.
                if (!g || list < 0) continue;
                if (m_pPlate) m_pPlate->SetWellSectionColor(w, j, m_pGroupSet->getPalette(list).getEntry(g->getColorIndex()));
                // Every enclosing group colours the plate, but only selected groups add a row to
                // the list.
                if (!IsGroupSelected(g->getKey())) continue;
                GroupWellRow r;
                r.wellName = WellName(w);
                r.well = w;
                m_pQuant->GetWellRowCol(w, r.row, r.column);
                r.groupLabel = g->getName();
                r.descriptionX = m_pQuant->GetWellDescription(dyeX, w);
                r.descriptionY = m_pQuant->GetWellDescription(dyeY, w);
                rows.push_back(r);
            }
        }
    }
    // 3.
    m_display.setGroupWells(rows);
    // The plate is repainted once after all wells are set.
    if (m_pPlate) m_pPlate->TriggerPaint();
}

// ---- hover and selection

void CFrmAnalysis::OnPointSelected(const std::string& key) {
    // An empty key clears the highlight.
    if (key.empty()) {
        HighlightItem(-1, -1);
        return;
    }
    int item = -1;
    try {
        // std::stoi reads leading digits ("12x" gives 12); any text it cannot parse, or too large
        // a number, falls back to -1 and clears the highlight.
        item = std::stoi(key);
    } catch (...) {
        item = -1;
    }
    HighlightItem(item, -1);
}

void CFrmAnalysis::OnBarSelected(const std::string& key) {
    // Set bars are numbered past the wells, as HighlightItem expects. Example: with 96 wells, set
    // 2 becomes item 98.
    int index = -1, dye = -1;
    bool isSet = false;
    if (!ParseBarKey(key, index, dye, isSet))
        HighlightItem(-1, -1);
    else
        HighlightItem(isSet ? m_wellCount + index : index, dye);
}

void CFrmAnalysis::OnGridMouseOver(int gridId, int row, int column) {
    (void)column;
    // Row 0 of each grid is its heading, so r is the index into the list the grid shows; rows
    // outside that list clear the highlight.
    const int r = row - 1;
    switch (gridId) {
    case 1549: {
        const bool in = r >= 0 && r < int(m_display.wells.size());
        // Rows of the well list map through their stored well index rather than the row number.
        HighlightItem(in ? m_display.wells[size_t(r)].well : -1, -1);
        break;
    }
    case 1550: {
        const bool in = r >= 0 && r < int(m_display.sets.size());
        // Rows of the set list are set numbers, offset past the wells.
        HighlightItem(in ? m_wellCount + r : -1, -1);
        break;
    }
    case 1551: {
        const int list = GroupList();
        const bool in = list >= 0 && r >= 0 && r < m_pGroupSet->getGroupCount(list);
        // The group grid's row r is group r of the current list.
        HighlightGroup(in ? m_pGroupSet->getGroup(list, r).getKey() : std::string());
        break;
    }
    case 1553:
        if (r >= 0 && r < int(m_display.exprSets.size()))
            HighlightItem(m_wellCount + m_display.exprSets[size_t(r)].set, m_display.exprSets[size_t(r)].dye);
        else
            HighlightItem(-1, -1);
        break;
    case 1554:
        if (r >= 0 && r < int(m_display.exprWells.size()))
            HighlightItem(m_display.exprWells[size_t(r)].well, m_display.exprWells[size_t(r)].dye);
        else
            HighlightItem(-1, -1);
        break;
    default:
        break;
    }
}

void CFrmAnalysis::OnPaneMouseMove() {
    // Leaving the lists clears both the item and the group highlight.
    HighlightItem(-1, -1);
    HighlightGroup(std::string());
}

void CFrmAnalysis::HighlightItem(int item, int dye) {
    // 1.
    if (item == m_hoverItem && dye == m_hoverDye) return;
    // 2.
    const int W = m_wellCount;
    // w is a well only for well items; set items and -1 leave it at -1.
    const int w = item >= 0 && item < W ? item : -1;
    int s = -1;
    // A well item reaches its set only while sets are shown; that set is used for the list bold
    // and the expression flags, not for members.
    if (item >= W)
        s = item - W;
    else if (w >= 0 && m_display.showSets && m_pQuant && size_t(w) < m_pQuant->m_wellSetOf.size())
        s = m_pQuant->m_wellSetOf[size_t(w)];
    const bool setItem = item >= W;
    std::vector<int> members;
    // Members are the wells whose bit is set in the set's mask, limited to the well count.
    if (setItem && s >= 0 && m_pQuant && size_t(s) < m_pQuant->m_wellSets.size()) {
        const std::vector<bool>& mask = m_pQuant->m_wellSets[size_t(s)].mask;
        for (size_t m = 0; m < mask.size() && int(m) < W; ++m)
            if (mask[m]) members.push_back(int(m));
    }
    // 3.
    if (m_pPlate) {
        // All highlights are reset first, then members marked and the hovered well set.
        m_pPlate->ResetAllWellHighlights();
        for (int m : members) m_pPlate->SetWellHighlight(m, -1, true);
        if (w >= 0) m_pPlate->SethighlightedWell(w);
        if (QWidget* p = m_pPlate->widget()) p->update();
    }
    // 4 and 5.
    if (m_display.analysisType == 0) {
        // Genotyping (type 0) highlights scatter points: a set's own point is keyed m_wellCount +
        // s, members and the well by their index.
        if (m_pScatter) {
            m_pScatter->RemoveAllPlotPointHighlights();
            if (setItem && s >= 0) {
                m_pScatter->SetPlotPointHighlighted(std::to_string(W + s), true);
                for (int m : members) m_pScatter->SetPlotPointHighlighted(std::to_string(m), true);
            }
            if (w >= 0) m_pScatter->SetPlotPointHighlighted(std::to_string(w), true);
            m_pScatter->RedrawAll();
        }
    } else if (m_pBars) {
        // Other types highlight bars named like "well5-1" for well 5 and dye 1, or "set2-0"; dye
        // -1 marks every dye.
        m_pBars->RemoveAllBarGraphHighlights();
        const int dyes = m_pQuant ? int(m_pQuant->GetDyeNames().size()) : 0;
        for (int d = 0; d < dyes; ++d) {
            if (dye != -1 && d != dye) continue;
            if (setItem && s >= 0) {
                m_pBars->SetBarGraphHighlighted(numbered("set%d", s) + "-" + std::to_string(d), true);
                for (int m : members) m_pBars->SetBarGraphHighlighted(numbered("well%d", m) + "-" + std::to_string(d), true);
            }
            if (w >= 0) m_pBars->SetBarGraphHighlighted(numbered("well%d", w) + "-" + std::to_string(d), true);
        }
        m_pBars->RedrawAll();
    }
    // 6. The lists' bold marks; the row marked last is scrolled into view
    // (row 0 of a grid is its heading).
    auto scrollTo = [](GridCtrl* grid, int row) {
        // The grid row is the list row plus 1 for the heading; column 1 is used if the grid has
        // one, else column 0.
        if (grid && row >= 0 && row + 1 < grid->rowCount())
            grid->scrollTo(grid->model()->index(row + 1, std::min(1, grid->columnCount() - 1)));
    };
    if (!m_display.showSets) {
        std::vector<AnalysisWellListRow> rows = m_display.wells;
        for (AnalysisWellListRow& r : rows) r.bold = false;
        int shown = -1;
        // Maps a well to its list row through m_wellRow; shown ends as the row marked last.
        auto mark = [&](int well) {
            if (well < 0 || size_t(well) >= m_wellRow.size()) return;
            const int row = m_wellRow[size_t(well)];
            if (row >= 0 && row < int(rows.size())) {
                rows[size_t(row)].bold = true;
                shown = row;
            }
        };
        if (w >= 0) mark(w);
        if (setItem && s >= 0)
            for (auto it = members.rbegin(); it != members.rend(); ++it) mark(*it);
        m_display.setWells(rows);
        // The well list is not scrolled while holdWellList is set.
        if (m_pMain && !m_display.holdWellList) scrollTo(m_pMain->m_wellList, shown);
    } else {
        std::vector<SetListRow> rows = m_display.sets;
        for (SetListRow& r : rows) r.bold = false;
        // The set list row index is the set number itself.
        const bool listed = s >= 0 && s < int(rows.size());
        if (listed) rows[size_t(s)].bold = true;
        m_display.setSets(rows);
        if (m_pMain && listed) scrollTo(m_pMain->m_setList, s);
    }
    // 7.
    if (m_display.analysisType == 1) {
        std::vector<ExprSetBarRow> sets = m_display.exprSets;
        std::vector<ExprWellBarRow> wells = m_display.exprWells;
        for (ExprSetBarRow& r : sets) r.flag = false;
        for (ExprWellBarRow& r : wells) r.flag = false;
        // With a given dye only the first matching row is flagged; with -1 every row of that set
        // or well is.
        if (s >= 0)
            for (ExprSetBarRow& r : sets)
                if (r.set == s && (dye == -1 || r.dye == dye)) {
                    r.flag = true;
                    if (dye != -1) break;
                }
        if (w >= 0)
            for (ExprWellBarRow& r : wells)
                if (r.well == w && (dye == -1 || r.dye == dye)) {
                    r.flag = true;
                    if (dye != -1) break;
                }
        m_display.setExprSets(sets);
        m_display.setExprWells(wells);
    }
    // 8.
    m_hoverItem = item;
    m_hoverDye = dye;
}

void CFrmAnalysis::HighlightGroup(const std::string& key) {
    // Cached by m_hoverKey like HighlightItem; an empty key clears all ellipse highlights.
    if (key == m_hoverKey) return;
    if (m_pScatter) {
        m_pScatter->RemoveAllEllipseHighlights();
        if (!key.empty()) m_pScatter->SetEllipseHighlighted(key, true);
        m_pScatter->RedrawAll();
    }
    std::vector<GroupRow> rows = m_display.groupRows;
    const int list = GroupList();
    // A row is bold only when the group at its index holds the key.
    for (size_t j = 0; j < rows.size(); ++j)
        rows[j].bold = !key.empty() && list >= 0 && int(j) < m_pGroupSet->getGroupCount(list) &&
                       m_pGroupSet->getGroup(list, int(j)).getKey() == key;
    m_display.setGroupRows(rows);
    m_hoverKey = key;
}

void CFrmAnalysis::OnPlateSelectionChanged(int well) {
    // Wells outside the plate, and wells the plate colours do not reach, change nothing.
    if (!m_pPlate || well < 0 || well >= m_wellCount) return;
    const bool selected = m_pPlate->Getselection(well);
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    if (size_t(well) >= colours.size()) return;
    // Only the expression type (1) gives a selected well a colour: an existing one is kept;
    // otherwise it takes its set's colour when sets are shown and the set has one (0 or more),
    // else AssignColor picks one.
    if (m_display.analysisType == 1) {
        if (m_colors.GetItemCount() < m_wellCount) m_colors.SetItemCount(m_wellCount);
        if (selected) {
            if (!m_colors.HasColor(well)) {
                const int set = m_pQuant && size_t(well) < m_pQuant->m_wellSetOf.size() ? m_pQuant->m_wellSetOf[size_t(well)] : -1;
                const int setColour = set >= 0 && m_pQuant ? m_pQuant->m_setColors.GetItemColor(set) : -1;
                if (m_display.showSets && setColour >= 0)
                    m_colors.SetItemColor(well, setColour);
                else
                    m_colors.AssignColor(well);
            }
            colours[size_t(well)].colour = m_colors.GetItemRGB(well);
        } else {
            // Deselecting releases the colour but leaves the row's colour value as it was.
            m_colors.ReleaseItemColor(well);
        }
    }
    colours[size_t(well)].selected = selected;
    m_display.setPlateColors(colours);
}

void CFrmAnalysis::ShowPointEnclosures(const std::string& key) {
    int item = -1;
    if (!key.empty()) {
        try {
            item = std::stoi(key);
        } catch (...) {
            item = -1;
        }
    }
    // Only well points parse to items below m_wellCount; set points and unreadable keys leave the
    // plate alone.
    if (m_pScatter && m_pPlate && item >= 0 && item < m_wellCount) {
        const int n = m_pScatter->GetPlotPointNumEnclosures(key);
        const int list = GroupList();
        if (n > 0) {
            m_pPlate->SetNumSingleWellSections(item, n);
            for (int k = 0; k < n; ++k) {
                const AnalysisGroup* g = FindGroup(m_pScatter->GetPlotPointEnclosure(key, k));
                if (g && list >= 0)
                    m_pPlate->SetWellSectionColor(item, k, m_pGroupSet->getPalette(list).getEntry(g->getColorIndex()));
            }
        } else {
            // A point in no ellipse goes back to one white section.
            m_pPlate->SetNumSingleWellSections(item, 1);
            m_pPlate->SetWellColor(item, kCFrmAnalysisGroupsWhite);
        }
        m_pPlate->TriggerPaint();
    }
    // The picker is hidden in every case.
    HideColorPicker();
}

void CFrmAnalysis::OnGroupGridRightClick(int row, int column) {
    const int r = row - 1;
    // Only column 0 of a group row opens the picker, placed at the cursor in the main window's
    // coordinates; the row is remembered for OnColorPicked and any other click hides the picker.
    if (column == 0 && r >= 0 && r < int(m_display.groupRows.size()) && m_pColorPicker && m_pMain) {
        m_pColorPicker->move(m_pMain->mapFromGlobal(QCursor::pos()));
        m_pColorPicker->raise();
        m_pColorPicker->show();
        m_pickerGroup = r;
    } else {
        HideColorPicker();
    }
}
