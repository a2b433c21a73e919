// The quantitation window's share of the redraw a live plate read causes:
// 384 selected wells of one dye with 50 reads, the amplification curves
// rebuilt (which aligns the threshold scales) and the graph painted at
// 1000 x 700. Offscreen, in a release build (bench.sh).
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "controls/framework/Module.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs its setup once per process and caches the result, so a failure such as mkdtemp returning
// null makes every later call return false too; the offscreen platform is set before the
// QApplication exists.
bool setUp() {
    static bool ready = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char folder[] = "/tmp/kvquantbench.XXXXXX";
        if (!mkdtemp(folder)) return false;
        setenv("KV_REGISTRY_DIR", folder, 1);
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "gui_bench";
        static char* argv[] = {name, nullptr};
        // Never deleted, so the application outlives every benchmark run.
        new QApplication(argc, argv);
        for (const char* library : {"/libwellmap.so", "/libcurvex.so"})
            if (kvctl::registerLibrary(std::string(KV_BIN_DIR) + library, nullptr) != kvctl::S_OK) return false;
        return true;
    }();
    return ready;
}

// Everything before the loop is untimed setup; each timed iteration rebuilds the curves and then
// paints them.
void BM_QuantCurvesRebuildAlignAndPaint(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    kvrunkit::SyntheticRunSpec setup;
    setup.rows = 16;
    setup.columns = 24;
    setup.colours = 1;
    setup.dyes = {{"FAM", {1.0}}};
    setup.cycles = 50;
    CoreInterface core;
    core.newRun();
    kvrunkit::SyntheticRun(setup).fill(*core.getRun());
    core.getRun()->rebuild();
    if (core.getRun()->reanalyze() != 0) {
        state.SkipWithError("the run could not be analysed");
        return;
    }
    auto win = std::make_unique<CFrmQuant>();
    win->InitDialog();
    win->SetRun(core);
    win->SetAnalysisSetSource([&core]() { return core.getRun()->findAnalSet("All"); });
    win->LoadRun();
    if (!win->m_plate || !win->m_ampGraph) {
        state.SkipWithError("the window has no controls");
        return;
    }
    // 16 rows x 24 columns gives 384 wells, all selected before the selection is reported done.
    for (int w = 0; w < 384; ++w) win->m_plate->Setselection(w, true);
    win->OnPlateSelectionDone();
    QImage image(1000, 700, QImage::Format_RGB32);
    for (auto _ : state) {
        win->UpdateAmplificationGraph(true);
        // The painter is created inside the loop so it is destroyed, ending the paint, before the
        // next rebuild.
        QPainter painter(&image);
        win->m_ampGraph->PrintTo(&painter, image.rect());
    }
    int curves = 0;
    // Counts the wells whose FAM curve exists, checking that the timed work drew real curves.
    for (int w = 0; w < 384; ++w) curves += win->m_ampGraph->GetGraphDataPtr(QuantGraphKey(0, w, 0)) != 0;
    state.counters["curves"] = curves;
}
BENCHMARK(BM_QuantCurvesRebuildAlignAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
