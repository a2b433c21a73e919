// CFrmAnalysis: the recomputation of the Graphs tab (expression bars and
// grids, the genotyping scatter) and the drawing of the groups' ellipses.
#include "gui/results/CFrmAnalysis.h"

#include "analysis/AnalSet.h"
#include "analysis/Quantitation.h"
#include "communication/utilities/Logger.h"
#include "core/PlateSet.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogAnalysisMain.h"
#include "gui/results/WellSetIndex.h"

#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// The colour every plate-map well is reset to at the start of a scatter update, and again for each
// well that gets plotted.
constexpr uint32_t kWhite = 0xFFFFFF;

// Writes two integers into the pattern through a 64-byte buffer; longer results are truncated by
// snprintf. The bar keys built with it, such as "well12-3", are the ones ParseBarKey reads back.
std::string format(const char* pattern, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

// ---- the bar layout

std::string CFrmAnalysis::SetBarLabel(const std::string& set, const std::string& dye) {
    // A name is cut only beyond 13 characters, so the name part is never longer than 13:
    // "abcdefghijklmn" (14) becomes "abcdefghij...", while a 13-character name stays whole.
    const std::string name = set.size() > 13 ? set.substr(0, 10) + "..." : set;
    return name + " " + dye;
}

void CFrmAnalysis::LayoutExprBars(std::vector<ExprBar>& bars, int groupBy) {
    // The sort is stable, so bars with equal keys keep the order they were added in. Any groupBy
    // other than 1 uses the kind, index, dye order.
    std::stable_sort(bars.begin(), bars.end(), [groupBy](const ExprBar& a, const ExprBar& b) {
        if (groupBy == 1) return std::tie(a.dye, a.kind, a.index) < std::tie(b.dye, b.kind, b.index);
        // Set bars (kind 0) before well bars.
        return std::tie(a.kind, a.index, a.dye) < std::tie(b.kind, b.index, b.dye);
    });
    // Example with groupBy 0: set 0 dye 0 (width 29), set 0 dye 1 (29), well 3 dye 0 (19). Each
    // bar adds 14 when it starts a cluster, which the first bar always does because i 0 skips the
    // check. The centres come out as 14, 42 and 79, and x ends at 88.
    float x = 0.0f;
    for (size_t i = 0; i < bars.size(); ++i) {
        ExprBar& bar = bars[i];
        if (i > 0) {
            const ExprBar& prev = bars[i - 1];
            // With groupBy 1 a new cluster starts at each change of dye; otherwise it starts at
            // each change of set or well, so the dyes of one item sit side by side.
            const bool cluster = groupBy == 1 ? bar.dye != prev.dye : (bar.index != prev.index || bar.kind != prev.kind);
            if (cluster) x += 14.0f;
        }
        x += float(bar.width - 1) / 2.0f;
        bar.x = x;
        x += float(bar.width - 1) / 2.0f;
    }
}

// "well12-3" gives index 12, dye 3, isSet false; "set2-0" gives 2, 0, true. "well-1-2" fails
// because its index text is empty, and "well1-2-3" fails because "2-3" is not all digits.
bool CFrmAnalysis::ParseBarKey(const std::string& key, int& index, int& dye, bool& isSet) {
    index = dye = -1;
    isSet = false;
    const size_t hyphen = key.find('-');
    if (hyphen == std::string::npos) return false;
    size_t start = 0;
    if (key.compare(0, 3, "set") == 0) {
        start = 3;
        isSet = true;
    } else if (key.compare(0, 4, "well") == 0) {
        start = 4;
    } else {
        return false;
    }
    // Only unsigned digit strings of 1 to 9 characters are accepted, so a sign is rejected and
    // stoi cannot overflow an int.
    auto number = [](const std::string& text, int& out) {
        if (text.empty() || text.size() > 9) return false;
        for (char c : text)
            if (c < '0' || c > '9') return false;
        out = std::stoi(text);
        return true;
    };
    int i = -1, d = -1;
    if (hyphen < start || !number(key.substr(start, hyphen - start), i) || !number(key.substr(hyphen + 1), d)) {
        // A failed parse leaves every output in its not-found state: -1, -1 and false.
        isSet = false;
        return false;
    }
    index = i;
    dye = d;
    return true;
}

// ---- the recomputation

void CFrmAnalysis::UpdateAnalysis() {
    // The count includes calls that return at the next line without recomputing.
    ++m_updateCount;
    if (!m_pQuant || !m_pQuant->HasResults() || m_pQuant->GetDyeNames().empty()) return;
    // The expression view is recomputed on every call. The scatter is recomputed only when the
    // selection is pending or the scatter is stale. Any other analysis type does nothing.
    if (m_display.analysisType == 1)
        UpdateExpression();
    else if (m_display.analysisType == 0 && (m_update.pending || m_scatterStale))
        UpdateScatter();
}

// Builds, for each calibrator dye, the well and set rows and their bars. It pushes the rows to the
// display, lays out the bars and hands them to the bar graph, then marks which plate wells are
// selectable.
void CFrmAnalysis::UpdateExpression() {
    // 2.
    Quantitation* q = StepQuantitation(m_update.step);
    // Without the step's quantitation, nothing is cleared or changed.
    if (!q) return;
    const std::vector<std::string>& names = m_pQuant->GetDyeNames();
    std::vector<const QuantDye*> dyes;
    // The dyes follow the order of the names; a null dye gets no rows and no bars in the loops
    // below.
    for (const std::string& n : names) dyes.push_back(q->getDye(n));
    // 3.
    if (m_pBars) m_pBars->RemoveAllBarGraphs();

    // 4. The calibrator dyes: those with contents in the calibrator set's
    // first well. A set without wells gives none.
    std::vector<bool> calibratorDye(names.size(), false);
    // The calibrator set's name comes from the quantitation window's own quantitation, not from
    // the selected step's.
    const std::string calibrator = m_pQuant->m_quant ? m_pQuant->m_quant->getCalibratorSet() : std::string();
    if (AnalSet* a = AnalysisSet(); a && !calibrator.empty()) {
        if (const WellSet* set = a->getPlateSet().findWellSet(calibrator)) {
            int first = -1;
            for (int w = 0; w < set->getWellCount() && first < 0; ++w)
                if (set->getMask(w) != 0) first = w;
            if (first >= 0)
                for (size_t d = 0; d < names.size(); ++d) calibratorDye[d] = m_pQuant->GetWellContents(int(d), first) != 0;
        }
    }

    // 5 and 6.
    const int W = m_wellCount;
    // A well with contents in some dye stays selectable, with a calibrator
    // or without one (the user chooses wells before the calibrator).
    std::vector<bool> hasData(size_t(std::max(W, 0)), false);
    for (int w = 0; w < W; ++w)
        for (size_t d = 0; d < names.size() && !hasData[size_t(w)]; ++d)
            hasData[size_t(w)] = m_pQuant->GetWellContents(int(d), w) != 0;
    std::vector<ExprWellBarRow> wellRows;
    std::vector<ExprSetBarRow> setRows;
    std::vector<ExprBar> bars;
    // Method 1 is delta-delta C(t) and needs an internal control; any other value uses delta C(t).
    const bool delta2 = m_display.exprMethod == 1;
    // The quantitation keeps its set records in its own order: a set of the
    // list reaches them by its name.
    const WellSetIndex engine(WellSetNames(m_display.sets), q->getWellSetNames());
    for (size_t d = 0; d < names.size(); ++d) {
        if (!calibratorDye[d]) continue;
        // In delta-delta mode the internal-control dye itself gets no bars, and with no internal
        // control chosen no dye gets any.
        if (delta2 && (m_display.internalControl.empty() || names[d] == m_display.internalControl)) continue;
        const QuantDye* dye = dyes[d];
        for (int w = 0; w < W; ++w) {
            if (m_pQuant->GetWellContents(int(d), w) == 0) continue;
            // Only wells selected on the plate get a bar; a well beyond the colour list is
            // skipped.
            if (size_t(w) >= m_display.plateColors.size() || !m_display.plateColors[size_t(w)].selected) continue;
            if (!dye || w >= dye->getWellCount()) continue;
            const ResultValue v = delta2 ? dye->getDeltaDeltaCt(w) : dye->getDeltaCt(w);
            // A well without a valid difference has no bar and no row.
            if (!v.valid) continue;
            ExprWellBarRow r;
            r.colour = int(m_display.plateColors[size_t(w)].colour);
            r.well = w;
            r.wellName = WellName(w);
            r.dyeName = names[d];
            r.dye = int(d);
            r.description = m_pQuant->GetWellDescription(int(d), w);
            // The ratio is the difference negated: a delta C(t) of 2.5 gives a bar of height -2.5.
            r.log2Ratio = -v.value;
            wellRows.push_back(r);
            ExprBar b;
            b.kind = 1;
            b.index = w;
            b.dye = int(d);
            b.label = r.wellName + " " + names[d];
            b.height = float(r.log2Ratio);
            b.width = 19;
            b.colour = uint32_t(r.colour);
            bars.push_back(b);
        }
        for (size_t g = 0; g < m_display.sets.size(); ++g) {
            const SetListRow& set = m_display.sets[g];
            if (!set.selected || !dye) continue;
            // The list's set g is reached through the quantitation's record index; a negative or
            // out-of-range index skips the set.
            const int k = engine[int(g)];
            if (k < 0 || k >= dye->getWellSetCount()) continue;
            const ResultValue v = delta2 ? dye->getDeltaDeltaCtForSet(k) : dye->getDeltaCtForSet(k);
            if (!v.valid) continue;
            const SetStats s = delta2 ? dye->getDeltaDeltaCtStats(k) : dye->getDeltaCtStats(k);
            ExprSetBarRow r;
            r.colour = int(set.colour);
            r.setName = set.name;
            r.dyeName = names[d];
            r.dye = int(d);
            r.set = int(g);
            r.log2Ratio = -v.value;
            // Only set bars carry a standard deviation, and it becomes their error bar.
            r.log2Sd = s.sd;
            setRows.push_back(r);
            ExprBar b;
            b.kind = 0;
            b.index = int(g);
            b.dye = int(d);
            b.label = SetBarLabel(set.name, names[d]);
            b.height = float(r.log2Ratio);
            b.error = float(r.log2Sd);
            b.width = 29;
            b.colour = set.colour;
            bars.push_back(b);
        }
    }
    // 7.
    m_display.setExprWells(wellRows);
    m_display.setExprSets(setRows);

    // 8 and 9.
    LayoutExprBars(bars, m_display.groupBy);
    if (m_pBars)
        for (const ExprBar& b : bars) {
            // For example, well 12 of dye 3 gets the key "well12-3", which ParseBarKey decodes
            // back.
            const std::string key = format(b.kind == 1 ? "well%d-%d" : "set%d-%d", b.index, b.dye);
            m_pBars->AddBarGraph(key, b.label, b.height, float(b.width), b.x, b.colour);
            if (b.kind == 0) m_pBars->SetBarGraphError(key, b.error);
        }
    // The copy keeps the layout order and each bar's x for later lookups by key.
    m_exprBars = bars;

    // 10.
    if (m_pBars) {
        m_pBars->RedrawAll();
        if (m_pMain && m_pMain->m_barScroll) {
            QScrollBar* sb = m_pMain->m_barScroll;
            // A scrollable graph pages 1000 at a time; otherwise one page covers the whole range.
            sb->setPageStep(m_pBars->GetIsXScrollable() ? 1000 : sb->maximum() - sb->minimum());
            sb->update();
        }
    }

    // 11.
    std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    // A well with no contents in any dye is deselected and made unselectable; the colours are
    // pushed once afterwards.
    for (int w = 0; w < W; ++w) {
        if (hasData[size_t(w)]) {
            m_display.setWellSelectable(w, true);
        } else {
            if (size_t(w) < colours.size()) colours[size_t(w)].selected = false;
            m_display.setWellSelectable(w, false);
        }
    }
    m_display.setPlateColors(colours);
    // 12.
    ApplyWellHighlight();
    if (m_pPlate) m_pPlate->TriggerPaint();
}

// Clears the points and the well list and resets the plate to white. It then plots each well with
// contents in both dyes, followed by each set, and sets the axes and cut-off lines. Last it
// redraws the groups and restores the plate selection taken on entry.
void CFrmAnalysis::UpdateScatter() {
    // 13.
    std::vector<AnalysisDisplay::PlateColor> copy = m_display.plateColors;
    ResetWellList();
    // Every point is about to be removed, so an ellipse still being drawn is cancelled.
    if (m_drawingEllipse && m_pScatter) m_pScatter->CancelEllipseCreation();
    m_display.setGroupWells({});
    if (m_pScatter) m_pScatter->RemoveAllPlotPoints();
    const int W = m_wellCount;
    if (m_pPlate)
        for (int w = 0; w < W; ++w) {
            m_pPlate->SetNumSingleWellSections(w, 1);
            m_pPlate->SetWellColor(w, kWhite);
        }

    // 14.
    const bool C = m_update.dataKind == 0;
    const std::vector<std::string>& names = m_pQuant->GetDyeNames();
    const int dyeX = m_update.dyeX, dyeY = m_update.dyeY, step = m_update.step;
    m_display.setXChoices(names);
    m_display.setYChoices(names);
    m_update.PushShort();
    // A dye index outside the names gives an empty name in the axis label.
    auto dyeName = [&](int d) { return d >= 0 && d < int(names.size()) ? names[size_t(d)] : std::string(); };
    if (m_pScatter) {
        m_pScatter->SetxAxisLabel(std::string(C ? "C(t), " : "Endpoint, ") + dyeName(dyeX));
        m_pScatter->SetyAxisLabel(std::string(C ? "C(t), " : "Endpoint, ") + dyeName(dyeY));
    }

    // 15.
    const int dyeCount = m_pQuant->m_dyeCount;
    // A well is plotted only when it has contents in both the X and the Y dye; with no dyes, no
    // well is plotted.
    auto plotted = [&](int w) {
        return dyeCount != 0 && m_pQuant->GetWellContents(dyeX, w) != 0 && m_pQuant->GetWellContents(dyeY, w) != 0;
    };
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // Each axis minimum is the smallest positive C(t) of the plotted wells, or 0 when there is
    // none. Both maxima are the last cycle of the options' read step, not of the selected step; in
    // end-point mode all four stay 0.
    if (C && dyeCount != 0) {
        bool anyX = false, anyY = false;
        for (int w = 0; w < W; ++w) {
            if (!plotted(w)) continue;
            const float x = m_pQuant->GetStepCt(step, dyeX, w), y = m_pQuant->GetStepCt(step, dyeY, w);
            if (x > 0) {
                minX = anyX ? std::min(minX, x) : x;
                anyX = true;
            }
            if (y > 0) {
                minY = anyY ? std::min(minY, y) : y;
                anyY = true;
            }
        }
        const float last = float(m_pQuant->GetReadStepCycles(m_pQuant->m_opts.step) - 1);
        maxX = maxY = last;
    }
    // Example: minX 15 and a last cycle of 39 give rX 24, xLine 41.4 and xOut 43.8. A well without
    // a C(t) is drawn at xOut + 1 = 44.8, beyond the line at 42.4, and the axis max is 44.8 * 1.05
    // = 47.04.
    const float rX = maxX - minX, rY = maxY - minY;
    const float xOut = maxX + 0.2f * rX, yOut = maxY + 0.2f * rY;
    const float xLine = maxX + 0.1f * rX, yLine = maxY + 0.1f * rY;

    // 16.
    const int S = int(m_pQuant->m_wellSets.size());
    bool anySetSelected = false;
    for (const SetListRow& r : m_display.sets) anySetSelected = anySetSelected || r.selected;
    const Quantitation* data = m_pQuant->m_quant;
    // The last cycle of the selected step; -1 when it has no cycles, which makes every end point
    // 0.
    const int lastRead = m_pQuant->GetReadStepCycles(step) - 1;
    // Item W + g is set g of the set list: its C(t) is the quantitation
    // window's entry of that name, its end point the quantitation's record
    // of that name.
    std::vector<int> windowSet;
    // A set name that the quantitation window lacks maps to -1, so its C(t) reads as -1 and it is
    // drawn at the no-C(t) position.
    for (const SetListRow& r : m_display.sets) windowSet.push_back(m_pQuant->FindWellSet(r.name));
    const WellSetIndex engine =
        data ? WellSetIndex(WellSetNames(m_display.sets), data->getWellSetNames()) : WellSetIndex();
    auto stepCt = [&](int d, int item) {
        if (item < W) return m_pQuant->GetStepCt(step, d, item);
        const size_t g = size_t(item - W);
        return g < windowSet.size() && windowSet[g] >= 0 ? m_pQuant->GetStepCt(step, d, W + windowSet[g]) : -1.0f;
    };
    auto endPoint = [&](int d, int item, bool isSet) -> float {
        // The dye's row in the data block comes from m_dyeWellIndex. Any index outside the block's
        // extents yields 0, so such a point sits at the origin.
        if (!data || d < 0 || d >= int(m_pQuant->m_dyeWellIndex.size()) || lastRead < 0 || item < 0) return 0.0f;
        const int t = m_pQuant->m_dyeWellIndex[size_t(d)];
        if (t < 0) return 0.0f;
        if (!isSet) {
            const auto& block = data->getDataBlock();
            if (uint32_t(t) >= block.extent(0) || uint32_t(item) >= block.extent(1) || uint32_t(lastRead) >= block.extent(2))
                return 0.0f;
            return float(block.at(uint32_t(t), uint32_t(item), uint32_t(lastRead)));
        }
        const auto& stats = data->getDataBlock2();
        if (uint32_t(t) >= stats.extent(0) || uint32_t(item) >= stats.extent(1) || uint32_t(lastRead) >= stats.extent(2))
            return 0.0f;
        // A set's end point is the mean of its statistics at the last cycle.
        return float(stats.at(uint32_t(t), uint32_t(item), uint32_t(lastRead)).mean);
    };
    for (int i = 0; i < W + S; ++i) {
        const bool isSet = i >= W;
        if (!isSet) {
            // Unplotted wells are deselected in the saved copy and made unselectable; sets are
            // never skipped here.
            if (!plotted(i)) {
                if (size_t(i) < copy.size()) copy[size_t(i)].selected = false;
                m_display.setWellSelectable(i, false);
                continue;
            }
            m_display.setWellSelectable(i, true);
            if (m_pPlate) m_pPlate->SetWellColor(i, kWhite);
        }
        float x = 0, y = 0;
        if (C) {
            x = stepCt(dyeX, i);
            y = stepCt(dyeY, i);
            // The negated test also catches NaN, so any non-positive or NaN C(t) is moved to the
            // out position.
            if (!(x > 0)) x = xOut;
            if (!(y > 0)) y = yOut;
            // Every C(t) point shifts by 1, and so do the cut-off lines and axis limits below,
            // keeping them aligned.
            x += 1.0f;
            y += 1.0f;
        } else {
            x = endPoint(dyeX, isSet ? engine[i - W] : i, isSet);
            y = endPoint(dyeY, isSet ? engine[i - W] : i, isSet);
        }
        uint32_t colour = 0;
        // A well point gets colour 0. A set keeps its own colour when it is selected or when no
        // set is selected; otherwise it gets the unassigned colour.
        if (isSet) {
            const size_t s = size_t(i - W);
            const bool shown = s < m_display.sets.size() && (m_display.sets[s].selected || !anySetSelected);
            colour = shown ? m_display.sets[s].colour : m_unassignedColor;
        }
        if (!m_pScatter) continue;
        // The point key is the item index in decimal, the same key ApplyWellHighlight uses for
        // wells.
        const std::string key = std::to_string(i);
        m_pScatter->AddPlotPoint(key, x, y, colour);
        if (isSet) {
            m_pScatter->SetPlotPointVisible(key, true);
            if (!m_display.showSets) m_pScatter->SetPlotPointVisible(key, false);
            m_pScatter->SetPlotPointShape(key, 1);
        }
    }

    // 17.
    if (m_pScatter) {
        // Both cut-off lines are always removed and are redrawn only in C(t) mode: "a" at height
        // yLine + 1 and "b" at xLine + 1.
        m_pScatter->RemoveGraphLine("a");
        m_pScatter->RemoveGraphLine("b");
        if (C) {
            m_pScatter->ForceXAxisMin(0.0f);
            m_pScatter->ForceYAxisMin(0.0f);
            m_pScatter->ForceXAxisMax((xOut + 1.0f) * 1.05f);
            m_pScatter->ForceYAxisMax((yOut + 1.0f) * 1.05f);
            m_pScatter->AddGraphLine("a", 0.0f, yLine + 1.0f, 1.0f, yLine + 1.0f, 0, 2);
            m_pScatter->AddGraphLine("b", xLine + 1.0f, 0.0f, xLine + 1.0f, 1.0f, 0, 2);
            m_pScatter->SetscaleYAxisDrawMax("0", yLine + 1.0f);
            m_pScatter->SetscaleXAxisDrawMax("0", xLine + 1.0f);
        } else {
            // In end-point mode the limits are freed so the axes follow the data.
            m_pScatter->FreeXAxisMin();
            m_pScatter->FreeXAxisMax();
            m_pScatter->FreeYAxisMin();
            m_pScatter->FreeYAxisMax();
            m_pScatter->ClearScaleXAxisDrawMax("0");
            m_pScatter->ClearScaleYAxisDrawMax("0");
        }
    }

    // 18.
    m_scatterStale = false;
    if (m_pScatter) m_pScatter->FindEnclosures();
    // The group rows are deselected and rebuilt, and the ellipses redrawn, before the saved plate
    // selection is pushed back and highlighted.
    std::vector<GroupRow> rows = m_display.groupRows;
    for (GroupRow& r : rows) r.selected = false;
    m_display.setGroupRows(rows);
    RebuildGroupRows();
    RebuildGroupWells();
    DrawGroupEllipses();
    m_display.setPlateColors(copy);
    ApplyWellHighlight();
    if (m_pScatter) m_pScatter->RedrawAll();
    HideColorPicker();
}

// ---- ellipses and highlights

int CFrmAnalysis::GroupList() const {
    // The data kind picks the list; a kind at or beyond the set's list count, or a negative one,
    // gives -1, as does having no group set.
    if (!m_pGroupSet) return -1;
    const int list = m_update.dataKind;
    return list >= 0 && list < m_pGroupSet->getListCount() ? list : -1;
}

// Removes every ellipse, adds one per group of the current list, and records in the palette the
// key the scatter gives each. It then deselects and rebuilds the group rows and wells.
void CFrmAnalysis::DrawGroupEllipses() {
    if (!m_pScatter) return;
    // 1.
    m_pScatter->RemoveAllGraphEllipses();
    // 2. The scatter names the ellipses; the palette's users follow the new
    // keys.
    const int list = GroupList();
    if (list >= 0) {
        GroupPalette& palette = m_pGroupSet->getPalette(list);
        // The scatter gives each ellipse a new key, so the palette's keys are rebuilt from empty.
        palette.clearKeys();
        for (int j = 0; j < m_pGroupSet->getGroupCount(list); ++j) {
            AnalysisGroup& g = m_pGroupSet->getGroup(list, j);
            const std::string key = m_pScatter->AddEllipse(g.getFocus1X(), g.getFocus1Y(), g.getFocus2X(), g.getFocus2Y(),
                                                           g.getSumDist(), 0, palette.getEntry(g.getColorIndex()));
            // The modified flag is saved and restored around setKey, so taking a new key leaves it
            // unchanged.
            const bool modified = g.isModified();
            g.setKey(key);
            g.setModified(modified);
            palette.addKey(key, g.getColorIndex());
        }
    }
    // 3.
    HideColorPicker();
    m_pScatter->FindEnclosures();
    std::vector<GroupRow> rows = m_display.groupRows;
    for (GroupRow& r : rows) r.selected = false;
    m_display.setGroupRows(rows);
    RebuildGroupRows();
    RebuildGroupWells();
    m_pScatter->RedrawAll();
}

// Greys out the points of unselected wells while some well is selected, and adds or removes
// well-list rows so the list matches the plate selection. It then pushes the list once.
void CFrmAnalysis::ApplyWellHighlight() {
    // 1.
    const std::vector<AnalysisDisplay::PlateColor> colours = m_display.plateColors;
    bool any = false;
    // With no well selected, every point keeps its own colour.
    for (const AnalysisDisplay::PlateColor& c : colours) any = any || c.selected;
    const bool hold = m_display.holdWellList;
    // The hold is on while rows are added and removed.
    m_display.holdWellList = true;
    // 2.
    const int W = std::min(m_wellCount, int(colours.size()));
    for (int w = 0; w < W; ++w) {
        const bool selected = colours[size_t(w)].selected;
        if (m_pScatter) {
            const std::string key = std::to_string(w);
            if (any && !selected)
                m_pScatter->ForceEnclosedPlotPointColor(key, m_unassignedColor);
            else
                m_pScatter->FreeEnclosedPlotPointColor(key);
        }
        // A negative m_wellRow entry means the well has no row in the list.
        const bool listed = size_t(w) < m_wellRow.size() && m_wellRow[size_t(w)] >= 0;
        if (selected && !listed)
            AddWellRow(w);
        else if (!selected && listed)
            RemoveWellRow(w);
    }
    // 3.
    m_display.holdWellList = false;
    const std::vector<AnalysisWellListRow> rows = m_display.wells;
    // Clearing the rows first makes each of them count as changed, so the whole list is pushed in
    // one go.
    m_display.wells.clear();
    m_display.setWells(rows);
    // The caller's hold flag is restored.
    m_display.holdWellList = hold;
    if (m_pScatter) {
        m_pScatter->FindEnclosures();
        m_pScatter->RedrawAll();
    }
    HideColorPicker();
}
