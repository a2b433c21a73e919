/*
 * Builds and lays out the two-tab shell shared by the result windows and converts plate data into
 * list rows. The tab pages are empty widgets: ShowResultTab shows and hides the separate panes,
 * which sit above the lowered tab control. Loading reads the analysis set, finds each dye's plate
 * table and sizes the plate control. It then reads the well sets with ReadWellSets. LastSetOfWells
 * and SetListRows both index those sets by position, and TakeWellRow keeps the row positions of
 * the well list in step with the list itself.
 */
#include "gui/results/ResultWindowParts.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "core/PlateSet.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/ThemedTabCtrl.h"
#include "gui/kit/Wellmap.h"
#include "ui/qt/ControlId.h"

#include <QTabBar>

#include <algorithm>

ThemedTabCtrl* MakeResultTabControl(QWidget* window) {
    auto* tab = new ThemedTabCtrl(window);
    kvui::setControlId(tab, 1042);
    return tab;
}

void LayoutResultTabs(ThemedDialog& window, ThemedTabCtrl* tab, std::function<void()> changed) {
    tab->addTab(new QWidget, "Graphs");
    tab->addTab(new QWidget, "Calculations");
    tab->setTabPosition(QTabWidget::South);
    tab->setGeometry(window.dlu(0, 0, 606, 403));
    const QSize first = tab->tabBar()->tabRect(0).size();
    const int W = tab->width();
    // Each tab gets half of the width minus 10. For W = 1000 and a first tab 60 wide, the minimum
    // tab width is 495 and the side padding is 247 - 30 - 10 = 207. The vertical padding is a
    // quarter of the tab's height.
    tab->SetPadding(QSize((W - 10) / 4 - first.width() / 2 - 10, first.height() / 4));
    tab->SetMinTabWidth((W - 10) / 2);
    // Lowered so that the panes, which are raised, paint above the tab control.
    tab->lower();
    // The window is one dialog-unit row taller than the tab control (404 against 403).
    window.resize(window.dlu(0, 0, 606, 404).size());
    // The tab index is dropped, so `changed` has to read the current tab itself.
    QObject::connect(tab, &QTabWidget::currentChanged, [changed = std::move(changed)](int) { changed(); });
}

void ShowResultTab(int index, QWidget* graphs, QWidget* output, const std::function<void()>& tables) {
    if (!graphs || !output) return;
    if (index == 0) {
        output->hide();
        graphs->show();
    } else if (index == 1) {
        // The tables are rebuilt before the output pane appears, so stale tables never show; any
        // index other than 0 or 1 does nothing.
        tables();
        graphs->hide();
        output->show();
    }
}

AnalSet* LoadedAnalysisSet(const std::function<AnalSet*()>& source, CRun* run) {
    // An empty `source` gives null here instead of being called.
    AnalSet* set = source ? source() : nullptr;
    if (!set && run) {
        const std::vector<std::string> names = run->getAnalSetNames();
        // When the run has no analysis sets, the result stays null.
        if (!names.empty()) set = run->findAnalSet(names.front());
    }
    return set;
}

std::vector<int> DyeTableIndexes(PlateSet& plate, const std::vector<std::string>& dyes, int missing) {
    std::vector<int> index(dyes.size(), missing);
    const std::vector<std::string>& tables = plate.dyeNames();
    for (size_t d = 0; d < dyes.size(); ++d) {
        const auto at = std::find(tables.begin(), tables.end(), dyes[d]);
        // std::find keeps the first matching table when the plate repeats a dye name.
        if (at != tables.end()) index[d] = int(at - tables.begin());
    }
    return index;
}

void FitPlateControl(CWellmap* plate, QWidget* placeholder, int rows, int columns) {
    // Both `plate` and `placeholder` are dereferenced and must be non-null. An unchanged size
    // returns early, even if the placeholder has moved.
    if (rows == plate->Getrows() && columns == plate->Getcolumns()) return;
    QRect r = placeholder->geometry();
    if (!(rows == 8 && columns == 12)) r = FitGridRect(r, rows, columns, true, true);
    // Rows and columns are set even when the control has no widget.
    if (QWidget* w = plate->widget()) w->setGeometry(r);
    plate->Setrows(rows);
    plate->Setcolumns(columns);
}

std::vector<ResultWellSet> ReadWellSets(PlateSet& plate, const std::vector<std::string>& names, size_t dyes,
                                        const std::function<int(int dye, int well)>& kindOf) {
    std::vector<ResultWellSet> sets;
    for (const std::string& name : names) {
        const WellSet* ws = plate.findWellSet(name);
        if (!ws) continue;
        ResultWellSet s;
        s.name = ws->getName();
        s.description = ws->getDescription();
        s.type = ws->getType();
        // A negative well count gives an empty mask.
        s.mask.assign(size_t(std::max(ws->getWellCount(), 0)), false);
        for (int w = 0; w < ws->getWellCount(); ++w) {
            s.mask[size_t(w)] = ws->getMask(w) != 0;
            // firstWell ends as the lowest masked well, or stays -1 for an empty set, and `kindOf`
            // is then called with -1.
            if (s.mask[size_t(w)] && s.firstWell < 0) s.firstWell = w;
        }
        for (size_t d = 0; d < dyes; ++d) s.contentsByDye.push_back(kindOf(int(d), s.firstWell));
        sets.push_back(std::move(s));
    }
    return sets;
}

std::vector<int> LastSetOfWells(const std::vector<ResultWellSet>& sets, size_t wells) {
    std::vector<int> setOf(wells, -1);
    for (size_t s = 0; s < sets.size(); ++s)
        for (size_t w = 0; w < sets[s].mask.size() && w < wells; ++w)
            if (sets[s].mask[w]) setOf[w] = int(s);
    return setOf;
}

std::vector<ResultSetListEntry> SetListRows(const std::vector<ResultWellSet>& sets, CColorManager& colours) {
    std::vector<ResultSetListEntry> rows;
    for (size_t s = 0; s < sets.size(); ++s) {
        const ResultWellSet& set = sets[s];
        // The colour is assigned per position, so reordering the sets changes their colours.
        colours.AssignColor(int(s));
        ResultSetListEntry e;
        e.colour = int(colours.GetItemRGB(int(s)));
        e.name = set.name;
        // Any type other than 2 or 3 shows an empty type; `selected` and `bold` stay false.
        e.type = set.type == 2 ? "Calibrator" : set.type == 3 ? "Replicate" : "";
        e.description = set.description;
        rows.push_back(e);
    }
    return rows;
}

bool TakeWellRow(std::vector<ResultWellListEntry>& list, std::vector<int>& listPos, int w) {
    if (w < 0 || size_t(w) >= listPos.size()) return false;
    const int pos = listPos[size_t(w)];
    // A stored position past the end of the list is rejected and nothing is erased.
    if (pos < 0 || size_t(pos) >= list.size()) return false;
    list.erase(list.begin() + pos);
    listPos[size_t(w)] = -1;
    // Decrementing the later positions keeps `listPos` matching the list. Removing row 2 moves the
    // wells at rows 3 and 4 to rows 2 and 3.
    for (int& p : listPos)
        if (p > pos) --p;
    return true;
}
