// The quantitation window's graphs, plate and lists: the amplification
// curves of the applied step, the common threshold height of the shown dyes,
// the standard curve with its equation, the grey plate at the cursor cycle,
// the selected-wells and well-set lists, the plate selection, the
// direct-manipulation handlers of the graphs pane and the highlighting of
// one well or set across plate, graphs and lists.
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/Quantitation.h"
#include "core/PlateSet.h"
#include "core/StringUtils.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/ResultWindowParts.h"
#include "numerics/NumericRoutines.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The same range check as in the calculation code: a negative index fails before the cast to
// size_t.
bool cFrmQuantGraphsInRange(int i, size_t n) { return i >= 0 && size_t(i) < n; }

// Gives the decimal text of an int. The window uses it as the per-dye scale key of the
// amplification graph and as the line name on the standard curve, so dye 0 is "0".
std::string number(int v) { return std::to_string(v); }

// Callers pass the list index plus one; the hover handlers subtract one and treat grid row 0 as no
// entry.
void ScrollToRow(GridCtrl* grid, int row) { grid->scrollTo(grid->model()->index(row, 1)); }

// Putting the same byte in each of the three colour bytes gives a grey: 200 gives 0xC8C8C8.
uint32_t grey(int g) { return uint32_t(g) | uint32_t(g) << 8 | uint32_t(g) << 16; }

}  // namespace

// Gives one key per curve and per point: step 0, entry 97, dye 1 gives "0-97-1". Both graphs use
// the same key for the same entry, so HighlightItem and the click handlers can find it in either
// graph.
std::string QuantGraphKey(int step, int entry, int dye) {
    char key[48];
    std::snprintf(key, sizeof key, "%d-%d-%d", step, entry, dye);
    return key;
}

// Splits the key at its first two dashes; each part must be 1 to 10 characters and wholly a
// decimal number. A negative step leaves an empty first part and fails. "0-1-2-3" also fails,
// because the dye part "2-3" is not wholly a number.
bool ParseQuantGraphKey(const std::string& key, int& step, int& entry, int& dye) {
    const size_t a = key.find('-');
    const size_t b = a == std::string::npos ? a : key.find('-', a + 1);
    if (b == std::string::npos) return false;
    auto parse = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 10) return false;
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (*end != '\0') return false;
        out = int(v);
        return true;
    };
    return parse(key.substr(0, a), step) && parse(key.substr(a + 1, b - a - 1), entry) && parse(key.substr(b + 1), dye);
}

// Kind 0, which KindOf returns for any unused or unknown well, shows as "Empty"; values outside
// 0..4 show as "Unknown".
std::string QuantContentsName(int kind) {
    switch (kind) {
    case 0: return "Empty";
    case 1: return "Blank";
    case 2: return "Sample";
    case 3: return "Standard";
    case 4: return "Passive Ref";
    default: return "Unknown";
    }
}

// Takes the line through two points and writes it as y = mx + b with r squared. Example: (20, 3)
// and (30, 1) give m = -0.2 and b = 3 + 0.2 · 20 = 7, and r = -0.99 gives an r^2 of 0.9801, shown
// to three digits. Equal y values are written as y = const and equal x values as x = const, so no
// division by zero occurs.
std::string QuantEquationText(double x1, double y1, double x2, double y2, double r) {
    // Read by people and other programs alike: a point whatever the locale.
    const std::string r2 = FormatDouble(r * r, 3);
    if (y1 == y2) return stringPrintf(" y = %s;  r^2 = %s", FormatDouble(y1, 4).c_str(), r2.c_str());
    if (x1 == x2) return stringPrintf(" x = %s;  r^2 = %s", FormatDouble(x1, 4).c_str(), r2.c_str());
    const double m = (y2 - y1) / (x2 - x1);
    const double b = y1 - m * x1;
    return stringPrintf(" y = %sx + %.2f;  r^2 = %s", FormatDouble(m, 4).c_str(), b, r2.c_str());
}

// ---- the applied step's shapes

int CFrmQuant::SetCount() const { return int(m_wellSets.size()); }

// The applied dye is always shown; the other dyes only when "all dyes" is on.
bool CFrmQuant::DyeShownOnGraph(int d) const { return d == m_appliedOpts.dye || m_allDyes; }

// While the mode tab at index 2 is current, the amplification graph draws nothing.
bool CFrmQuant::AmpOutputSuppressed() const {
    return m_graphsPane && m_graphsPane->m_modeTab->currentIndex() == 2;
}

void CFrmQuant::RecomputeAmpRanges() {
    // The graph works out its automatic ranges while it draws: a drawing
    // into a picture of its size has them ready at once.
    QWidget* w = m_ampGraph ? m_ampGraph->widget() : nullptr;
    // A missing or empty widget gets a 400 x 300 picture.
    const QSize size = w && !w->size().isEmpty() ? w->size() : QSize(400, 300);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    m_ampGraph->PrintTo(&painter, QRect(QPoint(0, 0), size));
}

// With rebuild, every curve is removed and each wanted curve is added again. Without it, curves
// are added or removed one by one and existing wanted curves stay. Output is suppressed during the
// changes and restored from the tab at the end. A curve is wanted for a selected well the dye
// uses, or, in sets mode, for a selected set row with contents for the dye.
void CFrmQuant::UpdateAmplificationGraph(bool rebuild) {
    if (!m_ampGraph || m_readSteps.empty() || m_dyeCount <= 0) return;
    const int W = std::max(m_wellCount, 0), S = SetCount();
    const int step = m_appliedOpts.step;
    // 1.
    const int n = GetReadStepCycles(step);
    // 2.
    m_ampGraph->SetsupressOutput(true);
    if (rebuild) m_ampGraph->RemoveAllGraphs();
    // 3.
    if (m_ampMultiAxis != int(m_allDyes)) {
        m_ampGraph->SetmultiAxis(m_allDyes);
        m_ampMultiAxis = int(m_allDyes);
    }
    // The secondary scale is the other of dyes 0 and 1: dye 0 gives "1", dye 1 gives "0" and dye 2
    // gives "1".
    const std::string primary = number(m_appliedOpts.dye), secondary = number((m_appliedOpts.dye + 1) % 2);
    if (primary != m_ampPrimaryKey) {
        m_ampGraph->SetprimaryScaleKey(primary);
        m_ampPrimaryKey = primary;
    }
    if (secondary != m_ampSecondaryKey) {
        m_ampGraph->SetsecondaryScaleKey(secondary);
        m_ampSecondaryKey = secondary;
    }
    // 4.
    const std::vector<ResultSetListEntry>& sets = m_view.setList();
    for (int d = 0; d < m_dyeCount; ++d) {
        const bool dyeShown = DyeShownOnGraph(d);
        for (int e = 0; e < W + S; ++e) {
            const std::string key = QuantGraphKey(step, e, d);
            const bool exists = m_ampGraph->GetGraphDataPtr(key) != 0;
            bool wanted = false;
            if (e < W) {
                wanted = m_view.plateSelection(e).on && dyeShown && KindOf(d, e) != 0;
            } else {
                const int s = e - W;
                wanted = cFrmQuantGraphsInRange(s, sets.size()) && sets[size_t(s)].selected && dyeShown && m_view.listMode() == 1 &&
                         cFrmQuantGraphsInRange(d, m_wellSets[size_t(s)].contentsByDye.size()) &&
                         m_wellSets[size_t(s)].contentsByDye[size_t(d)] != 0;
            }
            // This happens only in incremental mode; after a rebuild nothing exists any more.
            if (exists && !wanted && !rebuild) {
                m_ampGraph->RemoveGraph(key);
                continue;
            }
            // Skips unwanted entries and, in incremental mode, curves already present.
            if (!wanted || (exists && !rebuild)) continue;
            uint32_t colour = 0;
            std::string tip;
            const std::string dyeName = cFrmQuantGraphsInRange(d, m_dyeNames.size()) ? m_dyeNames[size_t(d)] : std::string();
            if (e < W) {
                // A well gets its colour only on first drawing and keeps it across redraws.
                if (!m_wellColors.HasColor(e)) m_wellColors.AssignColor(e);
                colour = m_wellColors.GetItemRGB(e);
                tip = "Well: " + WellName(e) + "  Dye: " + dyeName;
            } else {
                colour = m_setColors.GetItemRGB(e - W);
                tip = "Wellset: " + m_wellSets[size_t(e - W)].name + "  Dye: " + dyeName;
            }
            // The graph is handed the algorithms' data for entry e of the (dye, step) set, so that
            // set must be active when the pointer is taken.
            m_algs.SetActiveWellSet(ResultSetKey(d, step));
            m_ampGraph->AddGraph(key, colour, n, 1.0f, 1.0f, m_algs.GetActiveSetDataPointer(e));
            m_ampGraph->SetGraphToolTip(key, tip);
            m_ampGraph->SetGraphStyle(key, d == m_appliedOpts.dye ? 0 : d + 1);
            m_ampGraph->SetGraphBase(key, 1.0f);
            m_ampGraph->SetGraphScaleKey(key, number(d));
        }
    }
    // The loop switched the active set per dye, so the applied one is reselected; only a rebuild
    // realigns the axes here.
    RestoreActiveSet();
    // 5.
    if (rebuild) AlignThresholdScales();
    // 6.
    m_ampGraph->SetsupressOutput(AmpOutputSuppressed());
    m_ampGraph->RedrawAll();
}

// Sets the y-axis of every shown dye so that each dye's threshold sits at the same height. Each
// dye gets a linear map y' = a·y + b into the applied dye's units, sending its lower bound and
// threshold onto the applied dye's. L and H form the common range, and each axis is forced to its
// inverse image. Example: applied dye lo 0, t 2, hi 10; other dye lo 1, t 5, hi 9. Then a = 0.5, b
// = -0.5, L = 0 and H = 10, so the other axis runs 1..21 and both thresholds sit a fifth of the
// way up.
void CFrmQuant::AlignThresholdScales() {
    if (!m_ampGraph || m_dyeCount <= 0) return;
    const int s = m_appliedOpts.dye;
    if (!cFrmQuantGraphsInRange(s, size_t(m_dyeCount)) || !cFrmQuantGraphsInRange(s, m_appliedDyeOpts.size())) return;
    // 1.
    m_ampGraph->SetsupressOutput(true);
    // 2.
    if (!m_freezeScale) {
        // Unless the scale is frozen, the automatic ranges are freed and worked out again by a
        // drawing before they are read below.
        for (int d = 0; d < m_dyeCount; ++d) {
            m_ampGraph->FreeScaleYAxisMin(number(d));
            m_ampGraph->FreeScaleYAxisMax(number(d));
        }
        RecomputeAmpRanges();
    }
    // 3.
    const size_t n = size_t(m_dyeCount);
    std::vector<double> lo(n, 0.0), hi(n, 0.0), t(n, 0.0), a(n, 1.0), b(n, 0.0);
    for (int d = 0; d < m_dyeCount; ++d) {
        if (!DyeShownOnGraph(d)) continue;
        const size_t i = size_t(d);
        // A frozen scale uses the ranges Recalculate found in the reads instead of the graph's
        // automatic ones.
        if (m_freezeScale && i < m_scaleMin.size() && i < m_scaleMax.size()) {
            lo[i] = m_scaleMin[i];
            hi[i] = m_scaleMax[i];
        } else {
            lo[i] = m_ampGraph->GetScaleMinDisplayableY(number(d));
            hi[i] = m_ampGraph->GetScaleMaxDisplayableY(number(d));
        }
        double threshold = i < m_appliedDyeOpts.size() ? m_appliedDyeOpts[i].threshold : 0.0;
        // During a drag the thresholds from the drag's start are used, so the axes stay put while
        // the line moves.
        if (m_dragging && i < m_dragThresholds.size()) threshold = m_dragThresholds[i];
        if (m_opts.logScale) threshold = safeLog10(threshold);
        t[i] = threshold;
        // A threshold at or below the lower bound pushes the bound just under it, so t - lo stays
        // positive for the division below. A threshold above the top raises the top to it.
        if (t[i] <= lo[i]) lo[i] = t[i] - 0.0001;
        if (t[i] >= hi[i]) hi[i] = t[i];
    }
    // 4.
    double L = 1.0e11, H = -1.0e11;
    const size_t si = size_t(s);
    for (int d = 0; d < m_dyeCount; ++d) {
        if (!DyeShownOnGraph(d)) continue;
        const size_t i = size_t(d);
        a[i] = (t[si] - lo[si]) / (t[i] - lo[i]);
        b[i] = t[si] - a[i] * t[i];
        L = std::min(L, a[i] * lo[i] + b[i]);
        H = std::max(H, a[i] * hi[i] + b[i]);
    }
    // 5.
    for (int d = 0; d < m_dyeCount; ++d) {
        if (!DyeShownOnGraph(d)) continue;
        const size_t i = size_t(d);
        // Keeps the factor at 0.0001 or above before dividing.
        const double factor = a[i] > 0.0001 ? a[i] : 0.0001;
        m_ampGraph->ForceScaleYAxisMax(number(d), float((H - b[i]) / factor));
        m_ampGraph->ForceScaleYAxisMin(number(d), float((L - b[i]) / factor));
    }
    // 6.
    m_ampGraph->SetsupressOutput(AmpOutputSuppressed());
    m_ampGraph->RedrawAll();
}

// Draws the standard curve only when baseline subtraction is on; otherwise the graph is emptied
// and the hint may show. For each shown dye it first computes the line, if the engine has one, and
// then the quantities. It plots the standards in the active or excluded colour and, when asked,
// the selected samples. Set entries appear only when replicates are used. C(t) is plotted shifted
// by one, like the cycle cursor.
void CFrmQuant::UpdateStandardCurve() {
    if (!m_stdGraph || m_readSteps.empty() || m_dyeCount <= 0 || !m_graphsPane) return;
    const int W = std::max(m_wellCount, 0), S = SetCount();
    const int step = m_appliedOpts.step;
    // 1.
    m_stdGraph->RemoveAllPlotPoints();
    // 2.
    if (!m_appliedOpts.subtractBaseline) {
        m_stdGraph->RedrawAll();
        if (m_showBaselineHint) m_graphsPane->m_baselineHint->show();
        return;
    }
    // 3.
    m_graphsPane->m_baselineHint->hide();
    m_plotSelectedSamples = m_graphsPane->m_selectedWells->isChecked();
    m_stdGraph->RemoveAllGraphLines();
    const std::vector<ResultSetListEntry>& sets = m_view.setList();
    const WellSetIndex engine = EngineSets(m_quant);
    // 4.
    for (int d = 0; d < m_dyeCount; ++d) {
        if (!DyeShownOnGraph(d)) continue;
        m_algs.SetActiveWellSet(ResultSetKey(d, step));
        // The standards and the line are the analysis' own, as the tables
        // and the report show them. The line comes first: the samples'
        // quantities are read off it.
        const bool lined = StandardLineDefined(d);
        if (lined) m_algs.CalculateActiveSetCvsQLine();
        m_algs.CalculateActiveSetQuantities();
        const bool u = cFrmQuantGraphsInRange(d, m_appliedDyeOpts.size()) && m_appliedDyeOpts[size_t(d)].useReplicates;
        const std::vector<bool> points = StandardPoints(m_quant, d, u);
        const QuantDye* rec = m_quant ? m_quant->getDye(m_dyeNames[size_t(d)]) : nullptr;
        // Set entries come after the W wells, so leaving them out only shortens the loop.
        for (int e = 0; e < W + (u ? S : 0); ++e) {
            const bool isSet = e >= W;
            const int s = e - W;
            const float q = m_algs.GetActiveSetWellQuantity(e);
            // An algorithms C(t) of -1 gives a c of 0, which is skipped below.
            const float c = m_algs.GetActiveSetWellCsubT(e) + 1.0f;
            const int kind = isSet ? (cFrmQuantGraphsInRange(d, m_wellSets[size_t(s)].contentsByDye.size())
                                          ? m_wellSets[size_t(s)].contentsByDye[size_t(d)]
                                          : 0)
                                   : KindOf(d, e);
            // A point without a C(t) is not drawn: the tables show it N/A.
            const int k = isSet ? engine[s] : -1;
            // A point needs a valid C(t) in the engine's own record; set entries are looked up
            // through the set mapping.
            const bool analysedCt = !rec ? false
                                    : isSet ? k >= 0 && k < rec->getWellSetCount() && rec->getCtForSet(k).valid
                                            : e < rec->getWellCount() && rec->getCt(e).valid;
            if (c == 0.0f || !analysedCt) continue;
            uint32_t colour = 0;
            if (kind == DyeWell::Sample) {
                // A sample's quantity is read off the line: none without one.
                if (!lined) continue;
                const bool selected = isSet ? cFrmQuantGraphsInRange(s, sets.size()) && sets[size_t(s)].selected
                                            : m_view.plateSelection(e).on;
                if (!selected || !m_plotSelectedSamples) continue;
                colour = m_samplePointColor;
            } else if (kind == DyeWell::Standard) {
                if (!points[size_t(e)]) continue;
                // The colour shows the entry's active flag, which OnStandardPointClick toggles.
                colour = m_algs.GetActiveSetWellActive(e) ? m_stdPointColor : m_excludedPointColor;
            } else {
                continue;
            }
            const std::string key = QuantGraphKey(step, e, d);
            if (m_stdAxesSwapped)
                m_stdGraph->AddPlotPoint(key, q, c, colour);
            else
                m_stdGraph->AddPlotPoint(key, c, q, colour);
            // A set point carries the engine's C(t) standard deviation as an error bar along the
            // C(t) axis.
            if (isSet) {
                const float sd = rec && k >= 0 && k < rec->getWellSetCount() ? float(rec->getCtStats(k).sd) : 0.0f;
                if (m_stdAxesSwapped)
                    m_stdGraph->SetPlotPointYError(key, sd);
                else
                    m_stdGraph->SetPlotPointXError(key, sd);
            }
            // Shapes tell dyes apart only when all dyes are shown.
            m_stdGraph->SetPlotPointShape(key, m_allDyes ? d : 0);
        }
        // 4.5. No line where the analysis has none.
        if (!lined) continue;
        const std::string line = number(d);
        // The line is added with placeholder coordinates and then placed at once, shifted by one
        // cycle like the points.
        m_stdGraph->AddGraphLine(line, 0.0f, 0.0f, 1.0f, 1.0f, 0x000000, d == m_appliedOpts.dye ? 0 : d + 1);
        const float X1 = m_algs.GetActiveSetCvsQLineX1(), Y1 = m_algs.GetActiveSetCvsQLineY1();
        const float X2 = m_algs.GetActiveSetCvsQLineX2(), Y2 = m_algs.GetActiveSetCvsQLineY2();
        if (m_stdAxesSwapped)
            m_stdGraph->SetGraphLineCoordinates(line, Y1, X1 + 1.0f, Y2, X2 + 1.0f);
        else
            m_stdGraph->SetGraphLineCoordinates(line, X1 + 1.0f, Y1, X2 + 1.0f, Y2);
    }
    // 5. The equation of the applied dye's line; none without a line.
    RestoreActiveSet();
    // The loop left the last shown dye's set active; RestoreActiveSet makes the equation read from
    // the applied dye's set.
    if (!cFrmQuantGraphsInRange(m_appliedOpts.dye, size_t(m_dyeCount)) || !StandardLineDefined(m_appliedOpts.dye)) {
        m_graphsPane->m_equation->setText(QString());
        m_stdGraph->RedrawAll();
        return;
    }
    double x1 = m_algs.GetActiveSetCvsQLineX1() + 1.0, y1 = m_algs.GetActiveSetCvsQLineY1();
    double x2 = m_algs.GetActiveSetCvsQLineX2() + 1.0, y2 = m_algs.GetActiveSetCvsQLineY2();
    // The +1 and the swap match the axes as drawn, so the text describes the line on screen.
    if (m_stdAxesSwapped) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    const double r = m_algs.GetActiveSetCvsQCorCoef();
    m_graphsPane->m_equation->setText(QString::fromStdString(QuantEquationText(x1, y1, x2, y2, r)));
    // 6.
    m_stdGraph->RedrawAll();
}

// Asks the engine record, not the algorithms, whether the dye has a standard line.
bool CFrmQuant::StandardLineDefined(int d) const {
    const QuantDye* rec =
        m_quant && cFrmQuantGraphsInRange(d, m_dyeNames.size()) ? m_quant->getDye(m_dyeNames[size_t(d)]) : nullptr;
    return rec && rec->hasStandardLine();
}

// Greys each used well by the applied dye's read at the cursor cycle, scaled into the dye's range
// from Recalculate: f 0 gives grey 110 and f 1 gives 255. Example: range 0..4 and read 2 give f =
// 0.5, then 0.5 · 145 + 110 = 182.5, cut to 182, so grey 0xB6B6B6. A zero range gives 110, and
// unused wells stay white.
void CFrmQuant::ColorPlateByCycle() {
    const int W = std::max(m_wellCount, 0);
    std::vector<uint32_t> colours(size_t(W), 0xFFFFFF);
    const int d = m_appliedOpts.dye;
    if (m_dyeCount > 0 && cFrmQuantGraphsInRange(d, m_dyeRangeMax.size()) && cFrmQuantGraphsInRange(d, m_dyeRangeMin.size())) {
        m_algs.SetActiveWellSet(ResultSetKey(d, m_appliedOpts.step));
        const double lo = m_dyeRangeMin[size_t(d)];
        const double range = double(m_dyeRangeMax[size_t(d)]) - lo;
        for (int w = 0; w < W; ++w) {
            if (KindOf(d, w) == 0) continue;
            const double v = m_algs.GetActiveSetWellRead(w, float(m_appliedOpts.cycle));
            const double f = range > 0.0 ? (v - lo) / range : 0.0;
            const int g = int(static_cast<long long>(f * 145.0 + 110.0) & 0xFF);
            colours[size_t(w)] = grey(g);
        }
    }
    for (int w = 0; w < W; ++w) m_view.SetPlateColour(w, colours[size_t(w)]);
    m_view.RepaintPlate();
}

void CFrmQuant::ShowCycleCursor() {
    // The pane is set only when its cycle differs; the graph's cursor counts cycles from 1.
    if (m_graphsPane && m_graphsPane->GetCycle() != m_appliedOpts.cycle) m_graphsPane->SetCycle(m_appliedOpts.cycle);
    if (m_ampGraph) m_ampGraph->SetcurrentCycle(float(m_appliedOpts.cycle + 1));
}

// ---- the selected-wells list

ResultWellListEntry CFrmQuant::WellListEntry(int w) {
    // Contents and description follow the applied dye.
    ResultWellListEntry e;
    e.well = w;
    e.colour = int(m_wellColors.GetItemRGB(w));
    e.wellName = WellName(w);
    e.contents = QuantContentsName(KindOf(m_appliedOpts.dye, w));
    e.description = GetWellDescription(m_appliedOpts.dye, w);
    return e;
}

// Rebuilds the list in well order from the plate selection and records each listed well's row in
// m_wellListPos; every other well gets -1.
void CFrmQuant::UpdateWellList() {
    const int W = std::max(m_wellCount, 0);
    m_wellListPos.assign(size_t(W), -1);
    std::vector<ResultWellListEntry> list;
    for (int w = 0; w < W; ++w) {
        if (!m_view.plateSelection(w).on) continue;
        m_wellListPos[size_t(w)] = int(list.size());
        list.push_back(WellListEntry(w));
    }
    m_view.SetWellList(list);
}

// Appends the well's row at the end; a position is recorded only for a well that had none.
void CFrmQuant::AddWellToList(int w) {
    if (!cFrmQuantGraphsInRange(w, m_wellListPos.size())) return;
    std::vector<ResultWellListEntry> list = m_view.wellList();
    if (m_wellListPos[size_t(w)] == -1) m_wellListPos[size_t(w)] = int(list.size());
    list.push_back(WellListEntry(w));
    m_view.SetWellList(list);
}

void CFrmQuant::RemoveWellFromList(int w) {
    std::vector<ResultWellListEntry> list = m_view.wellList();
    // The view is updated only when TakeWellRow reports a change.
    if (TakeWellRow(list, m_wellListPos, w)) m_view.SetWellList(list);
}

// ---- list modes

void CFrmQuant::ShowWellsMode() {
    // Clears the set overlays, takes back every well colour and gives the selected wells fresh
    // colours in well order.
    const int W = std::max(m_wellCount, 0);
    // The mode first: the rebuild below draws set curves only in sets mode.
    m_view.SetListMode(0);
    for (int w = 0; w < W; ++w) m_view.SetSetOverlay(w, ResultPlateMark{});
    m_wellColors.ReleaseAll();
    for (int w = 0; w < W; ++w) {
        if (!m_view.plateSelection(w).on) continue;
        m_wellColors.AssignColor(w);
        m_view.SetPlateSelection(w, ResultPlateMark{m_wellColors.GetItemRGB(w), true});
    }
    m_view.RepaintPlate();
    UpdateWellList();
    UpdateAmplificationGraph(true);
    m_view.RedrawList(0);
}

// Marks each well with its set's colour; a well in several sets ends with the last set's colour,
// as in m_wellSetOf. Selected wells then take their colours through GiveWellColour.
void CFrmQuant::ShowSetsMode() {
    const int W = std::max(m_wellCount, 0);
    m_view.SetListMode(1);
    std::vector<ResultPlateMark> overlay(static_cast<size_t>(W));
    for (int s = 0; s < SetCount(); ++s) {
        const ResultWellSet& set = m_wellSets[size_t(s)];
        for (size_t w = 0; w < set.mask.size() && w < overlay.size(); ++w)
            if (set.mask[w]) overlay[w] = ResultPlateMark{m_setColors.GetItemRGB(s), true};
    }
    for (int w = 0; w < W; ++w) m_view.SetSetOverlay(w, overlay[size_t(w)]);
    m_wellColors.ReleaseAll();
    for (int w = 0; w < W; ++w) {
        if (!m_view.plateSelection(w).on) continue;
        GiveWellColour(w);
        m_view.SetPlateSelection(w, ResultPlateMark{m_wellColors.GetItemRGB(w), true});
    }
    m_view.RepaintPlate();
    UpdateWellList();
    UpdateAmplificationGraph(true);
    m_view.RedrawList(1);
}

// In sets mode, a well whose set has a colour shares it, so a set's curves and wells match.
// Otherwise the well gets its own palette colour.
void CFrmQuant::GiveWellColour(int w) {
    const int s = cFrmQuantGraphsInRange(w, m_wellSetOf.size()) ? m_wellSetOf[size_t(w)] : -1;
    if (m_view.listMode() == 1 && s >= 0 && m_setColors.HasColor(s))
        m_wellColors.SetItemColor(w, m_setColors.GetItemColor(s));
    else
        m_wellColors.AssignColor(w);
}

// ---- plate selection

bool CFrmQuant::IsWellUsed(int w) const { return KindOf(m_appliedOpts.dye, w) != 0; }

// Copies the plate control's selection for w into the view, and is ignored while m_pushingPlate is
// set. An unused well loses its colour and mark. Graphs and lists are left to
// OnPlateSelectionDone.
void CFrmQuant::OnPlateWellSelectionChanged(int w) {
    if (m_pushingPlate || !m_plate || m_dyeCount <= 0 || !cFrmQuantGraphsInRange(w, size_t(std::max(m_wellCount, 0)))) return;
    ResultPlateMark record = m_view.plateSelection(w);
    record.on = m_plate->Getselection(w);
    m_view.SetPlateSelection(w, record);
    if (!IsWellUsed(w)) {
        m_wellColors.ReleaseItemColor(w);
        m_view.SetPlateSelection(w, ResultPlateMark{});
        return;
    }
    UpdateWellSelectionColour(w);
}

// A selected well keeps its colour or gets one; an unselected well releases its colour for reuse.
void CFrmQuant::UpdateWellSelectionColour(int w) {
    if (!cFrmQuantGraphsInRange(w, size_t(std::max(m_wellCount, 0)))) return;
    ResultPlateMark record = m_view.plateSelection(w);
    if (record.on) {
        if (!m_wellColors.HasColor(w)) GiveWellColour(w);
        record.colour = m_wellColors.GetItemRGB(w);
    } else {
        m_wellColors.ReleaseItemColor(w);
    }
    m_view.SetPlateSelection(w, record);
}

// Sets the view's mark first, then gives or releases the well's colour.
void CFrmQuant::SelectWell(int w, bool on) {
    ResultPlateMark record = m_view.plateSelection(w);
    record.on = on;
    m_view.SetPlateSelection(w, record);
    UpdateWellSelectionColour(w);
}

// After a dye change, wells the applied dye does not use are deselected and made unselectable, and
// used wells become selectable again.
void CFrmQuant::RefreshPlateSelection() {
    const int W = std::max(m_wellCount, 0);
    for (int w = 0; w < W; ++w) {
        const bool used = IsWellUsed(w);
        if (!used && m_view.plateSelection(w).on) SelectWell(w, false);
        m_view.SetSelectable(w, used);
    }
    m_view.RepaintPlate();
}

void CFrmQuant::ClearPlateSelection() {
    for (int w = 0; w < std::max(m_wellCount, 0); ++w)
        if (m_view.plateSelection(w).on) SelectWell(w, false);
}

// The curves are updated incrementally and the axes then realigned, since an incremental update
// does not realign them.
void CFrmQuant::OnPlateSelectionDone() {
    UpdateStandardCurve();
    UpdateAmplificationGraph(false);
    AlignThresholdScales();
    UpdateWellList();
}

// ---- direct manipulation

void CFrmQuant::OnThresholdDrag() {
    // The graph reports the dragged line in the applied dye's axis units. TransformDataY carries
    // it onto each other dye's axis, but only when all dyes are shown, and the log scale is
    // undone: 2.5 gives about 316. The thresholds become manual (mode 1). The first event of a
    // drag keeps the starting thresholds in m_dragThresholds, and m_dragging is set before
    // Recalculate so that it skips re-analysis.
    if (!m_ampGraph || m_dyeCount <= 0 || !cFrmQuantGraphsInRange(m_opts.dye, m_dyeOpts.size())) return;
    if (!m_dragging) {
        m_dragThresholds.assign(m_dyeOpts.size(), 0.0f);
        for (size_t d = 0; d < m_dyeOpts.size(); ++d) m_dragThresholds[d] = m_dyeOpts[d].threshold;
    }
    const float t = m_ampGraph->GetcurrentThreshold();
    for (int d = 0; d < m_dyeCount && d < int(m_dyeOpts.size()); ++d) {
        if (d != m_opts.dye && !m_allDyes) continue;
        double td = m_ampGraph->TransformDataY(number(m_opts.dye), number(d), t);
        if (m_opts.logScale) td = std::pow(10.0, td);
        m_dyeOpts[size_t(d)].threshold = float(td);
        m_dyeOpts[size_t(d)].thresholdMode = 1;
    }
    m_ampGraph->RedrawAll();
    if (m_stdGraph) m_stdGraph->RedrawAll();
    m_dragging = true;
    Recalculate();
}

// Runs a full recalculation with the final thresholds.
void CFrmQuant::OnThresholdDragEnd() {
    m_dragging = false;
    Recalculate();
}

// Toggles a standard's inclusion in the line in two places: in m_dyeOpts, which the following
// Recalculate writes to the engine, and in the algorithms set. The point is recoloured at once.
// The key's step is not used; the applied step's set is changed. Non-standard points are ignored.
void CFrmQuant::OnStandardPointClick(const std::string& key) {
    int step = 0, e = 0, d = 0;
    const int W = std::max(m_wellCount, 0), S = SetCount();
    if (!ParseQuantGraphKey(key, step, e, d)) return;
    if (d < 0 || d >= m_dyeCount || e < 0 || e >= W + S || !cFrmQuantGraphsInRange(d, m_dyeOpts.size())) return;
    const int kind = e < W ? KindOf(d, e)
                           : (cFrmQuantGraphsInRange(d, m_wellSets[size_t(e - W)].contentsByDye.size())
                                  ? m_wellSets[size_t(e - W)].contentsByDye[size_t(d)]
                                  : 0);
    if (kind != DyeWell::Standard) return;
    m_algs.SetActiveWellSet(ResultSetKey(d, m_appliedOpts.step));
    const bool active = !m_algs.GetActiveSetWellActive(e);
    DyeOpts& o = m_dyeOpts[size_t(d)];
    std::vector<bool>& flags = e < W ? o.wellActive : o.setActive;
    const int index = e < W ? e : e - W;
    if (cFrmQuantGraphsInRange(index, flags.size())) flags[size_t(index)] = active;
    m_algs.SetActiveSetWellActive(e, active);
    if (m_stdGraph) m_stdGraph->SetPlotPointColor(key, active ? m_stdPointColor : m_excludedPointColor);
    RestoreActiveSet();
    Recalculate();
}

// A click in column 0 selects or deselects the set's wells on the plate. If any used member is
// unselected, all used members are selected; otherwise all are deselected. Example: with three
// used members and two selected, a click selects the third and the next click deselects all three.
// Other columns toggle the row's selection, which decides whether the set's curve is drawn in sets
// mode.
void CFrmQuant::OnSetListClick(int row, int column) {
    std::vector<ResultSetListEntry> list = m_view.setList();
    if (!cFrmQuantGraphsInRange(row, list.size()) || !cFrmQuantGraphsInRange(row, m_wellSets.size())) return;
    const ResultWellSet& set = m_wellSets[size_t(row)];
    if (column == 0) {
        // Members the current dye does not use cannot be selected.
        bool anyUnselected = false;
        for (size_t w = 0; w < set.mask.size(); ++w)
            if (set.mask[w] && IsWellUsed(int(w)) && !m_view.plateSelection(int(w)).on) anyUnselected = true;
        for (size_t w = 0; w < set.mask.size() && int(w) < std::max(m_wellCount, 0); ++w) {
            if (!set.mask[w] || !IsWellUsed(int(w))) continue;
            if (m_view.plateSelection(int(w)).on != anyUnselected) SelectWell(int(w), anyUnselected);
        }
    } else {
        list[size_t(row)].selected = !list[size_t(row)].selected;
        m_view.SetSetList(list);
    }
    UpdateStandardCurve();
    UpdateAmplificationGraph(false);
    AlignThresholdScales();
    UpdateWellList();
}

// Swaps the axis labels and redraws; the points and the equation follow m_stdAxesSwapped.
void CFrmQuant::SetStdAxesSwapped(bool swapped) {
    m_stdAxesSwapped = swapped;
    if (m_stdGraph) {
        m_stdGraph->SetxAxisLabel(swapped ? "Log Quantity" : "C(T) Cycle");
        m_stdGraph->SetyAxisLabel(swapped ? "C(T) Cycle" : "Log Quantity");
    }
    UpdateStandardCurve();
}

// ---- highlighting

void CFrmQuant::HighlightItem(int item, int dye, bool fromGraph) {
    // item uses the W + S layout: below W it is a well, up to W + S - 1 a set, and anything else
    // is nothing. A dye of -1 covers all dyes, and a repeat of the last item and dye returns at
    // once. In sets mode a hovered well is still highlighted as a well; its set only makes the set
    // row bold. fromGraph keeps the amplification graph's own highlighted curve.
    if (m_lastHighlight[0] == item && m_lastHighlight[1] == dye) return;
    const int W = std::max(m_wellCount, 0), S = SetCount();
    // 1.
    int set = -1;
    int well = -1;
    if (item >= W && item < W + S) {
        set = item - W;
    } else if (item >= 0 && item < W) {
        well = item;
        if (m_view.listMode() == 1 && cFrmQuantGraphsInRange(item, m_wellSetOf.size())) set = m_wellSetOf[size_t(item)];
    }
    const bool setItem = well < 0 && set >= 0;
    std::vector<int> members;
    if (set >= 0) {
        const ResultWellSet& s = m_wellSets[size_t(set)];
        for (size_t w = 0; w < s.mask.size() && int(w) < W; ++w)
            if (s.mask[w]) members.push_back(int(w));
    }
    // 2.
    if (m_plate) {
        m_plate->ResetAllWellHighlights();
        if (setItem)
            for (int w : members) m_plate->SetWellHighlight(w, -1, true);
        m_plate->SethighlightedWell(setItem ? -1 : well);
        m_plate->TriggerPaint();
    }
    // 3.
    if (m_ampGraph && m_stdGraph) {
        if (!fromGraph) m_ampGraph->SetHighlightedGraph("");
        m_ampGraph->RemoveAllGraphHighlights();
        m_stdGraph->RemoveAllPlotPointHighlights();
        std::vector<int> entries;
        if (setItem) {
            entries.push_back(W + set);
            entries.insert(entries.end(), members.begin(), members.end());
        } else if (well >= 0) {
            entries.push_back(well);
        }
        for (int d = 0; d < m_dyeCount; ++d) {
            if (dye != -1 && d != dye) continue;
            for (int e : entries) {
                const std::string key = QuantGraphKey(m_appliedOpts.step, e, d);
                m_ampGraph->SetGraphHighlighted(key, true);
                m_stdGraph->SetPlotPointHighlighted(key, true);
            }
        }
        m_ampGraph->RedrawAll();
        m_stdGraph->RedrawAll();
    }
    // 4.
    int scrollRow = -1;
    if (m_view.listMode() == 0) {
        std::vector<ResultWellListEntry> list = m_view.wellList();
        for (ResultWellListEntry& e : list) {
            // The first bold row is the one scrolled to.
            const bool on = setItem ? std::find(members.begin(), members.end(), e.well) != members.end() : e.well == well && well >= 0;
            e.bold = on;
            if (on && scrollRow < 0) scrollRow = int(&e - list.data());
        }
        m_view.SetWellList(list);
        // The grid row is the list index plus one, as the hover handlers expect.
        if (m_graphsPane && scrollRow >= 0) ScrollToRow(m_graphsPane->m_wellList, scrollRow + 1);
    } else {
        std::vector<ResultSetListEntry> list = m_view.setList();
        for (size_t i = 0; i < list.size(); ++i) list[i].bold = int(i) == set;
        m_view.SetSetList(list);
        if (m_graphsPane && set >= 0) ScrollToRow(m_graphsPane->m_setList, set + 1);
    }
    m_view.RedrawList(0);
    m_view.RedrawList(1);
    // 5.
    m_lastHighlight[0] = item;
    m_lastHighlight[1] = dye;
}

void CFrmQuant::OnPlateWellHover(int w) { HighlightItem(w, -1, false); }

// Row 0 and rows past the list clear the highlight.
void CFrmQuant::OnWellListHover(int row) {
    const std::vector<ResultWellListEntry>& list = m_view.wellList();
    if (row >= 1 && size_t(row - 1) < list.size())
        HighlightItem(list[size_t(row - 1)].well, -1, false);
    else
        HighlightItem(-1, -1, false);
}

// Set row r stands for entry W + r - 1.
void CFrmQuant::OnSetListHover(int row) {
    if (row >= 1 && size_t(row - 1) < m_view.setList().size())
        HighlightItem(std::max(m_wellCount, 0) + row - 1, -1, false);
    else
        HighlightItem(-1, -1, false);
}

// An empty or unreadable key clears the highlight. fromGraph is true, so the graph's own
// highlighted curve is not reset.
void CFrmQuant::OnAmpCurveSelected(const std::string& key) {
    int step = 0, e = 0, d = 0;
    if (key.empty() || !ParseQuantGraphKey(key, step, e, d))
        HighlightItem(-1, -1, true);
    else
        HighlightItem(e, d, true);
}

// Unlike a curve, a point passes fromGraph false, so the amplification graph's highlighted curve
// is reset.
void CFrmQuant::OnStdPointSelected(const std::string& key) {
    int step = 0, e = 0, d = 0;
    if (key.empty() || !ParseQuantGraphKey(key, step, e, d))
        HighlightItem(-1, -1, false);
    else
        HighlightItem(e, d, false);
}
