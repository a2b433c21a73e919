// The status view's share of the live-run redraw: the fluorescence graph
// rebuilt for 384 selected wells of one dye with 50 reads (384 curves) and
// painted, and the graphs' update for one new plate read and ten status
// samples. Offscreen, in a release build (bench.sh).
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/RunData.h"
#include "gui/bench/BenchApp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

CoreInterface makeRun(const kvrunkit::SyntheticRunSpec& spec) {
    CoreInterface run;
    run.newRun();
    kvrunkit::SyntheticRun(spec).fill(*run.getRun());
    run.getRun()->buildRawData();
    return run;
}

// The view shown with the run prepared and every well selected; null (the
// benchmark skipped) when it cannot be made.
std::unique_ptr<CFrmStatus> makeView(benchmark::State& state, CoreInterface& run) {
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return nullptr;
    }
    auto view = std::make_unique<CFrmStatus>();
    if (!view->Create(nullptr, CFrmStatus::kDialogId)) {
        state.SkipWithError("the view could not be created");
        return nullptr;
    }
    view->PrepareRun(run);
    view->window()->show();
    view->SelectTab(1);
    view->SetSelectedWells(std::vector<bool>(384, true));
    return view;
}

void BM_FluorescenceGraphRebuildAndPaint(benchmark::State& state) {
    CoreInterface run = makeRun(kvbench::plate384(50));
    std::unique_ptr<CFrmStatus> view = makeView(state, run);
    if (!view) return;
    QWidget* graph = view->dataPane()->graph.widget();
    for (auto _ : state) {
        view->UpdateFluorescenceGraph(true);
        graph->repaint();
    }
    state.counters["curves"] = 384;
}
BENCHMARK(BM_FluorescenceGraphRebuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_UpdateGraphsDuringRunOneReadTenSamples(benchmark::State& state) {
    const kvrunkit::SyntheticRunSpec spec = kvbench::plate384(10);
    CoreInterface run = makeRun(spec);
    std::unique_ptr<CFrmStatus> view = makeView(state, run);
    if (!view) return;
    RunData& data = run.getRun()->getRunData();
    int cycle = spec.cycles;
    float time = float(spec.cycles) * spec.secondsPerCycle;
    LumMonConfig::CPR read;
    read.resize(384, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (int s = 0; s < 10; ++s) {
            HXCStat sample;
            time += 3.0f;
            sample.programTime = time;
            sample.blockTemp = sample.sampleTemp = 60.0f;
            sample.lidTemp = 105.0f;
            data.addStatus(sample);
        }
        ++cycle;
        read.setStep(3);
        read.setCycle(cycle);
        read.setTime(time);
        for (int w = 0; w < 384; ++w) read.setValue(0, w, float(w % 7) * 0.1f + float(cycle) * 0.01f);
        data.addPlateRead(read);
        run.getRun()->buildRawData();
        state.ResumeTiming();
        view->UpdateGraphsDuringRun(run);
    }
}
// A run of 10 reads growing to 60.
BENCHMARK(BM_UpdateGraphsDuringRunOneReadTenSamples)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
