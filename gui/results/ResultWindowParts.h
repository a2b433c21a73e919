// What the quantitation and melting-curve windows share as windows and in
// loading a run: their two panes (graphs with options, and the
// "Calculations" output) under the tab control's tabs "Graphs" and
// "Calculations" (the analysis window's tabs too); the analysis set a
// window loads, the plate tables of its dyes, the plate control made the
// plate's size, the plate's well sets and the rows of the set list and the
// well list. What each window reads of its own engine (the quantitation's
// read steps, the melting curve's step) stays with it.
#pragma once

#include "communication/utilities/Logger.h"
#include "core/FileUtils.h"
#include "gui/results/ResultRecords.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class AnalSet;
class CColorManager;
class CRun;
class CWellmap;
class PlateSet;
class ThemedDialog;
class ThemedTabCtrl;

// The window's graphs pane and output pane, made under the window (their
// owner) and initialised, placed at (1, 3) over the tab control, the output
// pane hidden. False, with "<name>: the graphs (output) pane could not be
// made" in the diagnostics and both null, when the allocation checkpoint
// refuses either; `place` names the window's unit at the checkpoint.
template <class Graphs, class Output, class Window>
bool MakeResultPanes(Window* window, const char* name, const char* place, Graphs*& graphs, Output*& output) {
    if (allocCheckpoint(place) != 0) {
        LogDiagF("%s: the graphs pane could not be made", name);
        return false;
    }
    graphs = new Graphs(window);
    if (allocCheckpoint(place) != 0) {
        LogDiagF("%s: the output pane could not be made", name);
        delete graphs;
        graphs = nullptr;
        return false;
    }
    output = new Output(window);
    graphs->SetOwner(window);
    output->SetOwner(window);
    graphs->InitDialog();
    output->InitDialog();
    for (QWidget* pane : {static_cast<QWidget*>(graphs), static_cast<QWidget*>(output)}) {
        pane->move(1, 3);
        pane->raise();
    }
    output->hide();
    return true;
}

// Deletes the panes the window made, each after the allocation checkpoint
// at `place`.
template <class Graphs, class Output>
void DeleteResultPanes(const char* place, Graphs*& graphs, Output*& output) {
    if (graphs) allocCheckpoint(place);
    delete graphs;
    if (output) allocCheckpoint(place);
    delete output;
    graphs = nullptr;
    output = nullptr;
}

// The window's tab control (control 1042), made with the window.
ThemedTabCtrl* MakeResultTabControl(QWidget* window);

// The tabs "Graphs" and "Calculations" along the bottom of the window's tab
// control, under the panes: the control over the window (606 x 404 dialog
// units) but its last row of units, each tab half its width; the window
// takes its template's size. `changed` runs when another tab is chosen.
void LayoutResultTabs(ThemedDialog& window, ThemedTabCtrl* tab, std::function<void()> changed);

// The pane of tab `index`: the graphs pane for 0; for 1 the output pane,
// its tables made again first by `tables`. Nothing without both panes.
void ShowResultTab(int index, QWidget* graphs, QWidget* output, const std::function<void()>& tables);

// The analysis set a window loads: `source`'s (the slot's current one),
// else the run's first; null without either.
AnalSet* LoadedAnalysisSet(const std::function<AnalSet*()>& source, CRun* run);

// The plate's table of each of `dyes`, found by name; `missing` for a name
// without a table.
std::vector<int> DyeTableIndexes(PlateSet& plate, const std::vector<std::string>& dyes, int missing);

// The plate control made rows x columns in its placeholder's rectangle,
// fitted to square cells unless the plate is 8 x 12; nothing when it has
// that size already.
void FitPlateControl(CWellmap* plate, QWidget* placeholder, int rows, int columns);

// The plate's well sets named in `names`, in that order (a name without a
// set is passed over), each with the contents kind of its first well in
// each of `dyes` dyes (`kindOf(dye, well)`).
std::vector<ResultWellSet> ReadWellSets(PlateSet& plate, const std::vector<std::string>& names, size_t dyes,
                                        const std::function<int(int dye, int well)>& kindOf);

// For each of `wells` wells, the last of `sets` that holds it; -1 for none.
std::vector<int> LastSetOfWells(const std::vector<ResultWellSet>& sets, size_t wells);

// The set list's rows of `sets`, each set given its colour in `colours`.
std::vector<ResultSetListEntry> SetListRows(const std::vector<ResultWellSet>& sets, CColorManager& colours);

// Takes well w's row out of the well list: `listPos` holds each well's row
// (-1: none), the rows after it move up one. False when w has no row.
bool TakeWellRow(std::vector<ResultWellListEntry>& list, std::vector<int>& listPos, int w);
