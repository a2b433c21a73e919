// The quantitation window's share of the redraw a live plate read causes:
// 384 selected wells of one dye with 50 reads, the amplification curves
// rebuilt (which aligns the threshold scales) and the graph painted at
// 1000 x 700. Offscreen, in a release build (bench.sh).
#include "gui/results/CFrmQuant.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/bench/BenchApp.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void BM_QuantCurvesRebuildAlignAndPaint(benchmark::State& state) {
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    CoreInterface core;
    if (kvbench::syntheticRun384(core, 50) != 0) {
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
    for (int w = 0; w < 384; ++w) win->m_plate->Setselection(w, true);
    win->OnPlateSelectionDone();
    QImage image(1000, 700, QImage::Format_RGB32);
    for (auto _ : state) {
        win->UpdateAmplificationGraph(true);
        QPainter painter(&image);
        win->m_ampGraph->PrintTo(&painter, image.rect());
    }
    int curves = 0;
    for (int w = 0; w < 384; ++w) curves += win->m_ampGraph->GetGraphDataPtr(QuantGraphKey(0, w, 0)) != 0;
    state.counters["curves"] = curves;
}
BENCHMARK(BM_QuantCurvesRebuildAlignAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
