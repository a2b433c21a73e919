// The speed aims of LM's result views, offscreen in a release build
// (bench.sh):
// - a 96-well, 4-dye data file (40 cycles, a melt of 71 reads) opened into
//   the quantitation, melting-curve and analysis windows, each analysed and
//   painted at 1024 x 700 (aim: under 100 ms);
// - the amplification view of 384 curves redrawn for a read appended
//   during a live run (aim: under 40 ms).
// (The run watch's status ticks with the three views on screen are
// measured by gui/bench/LiveRunBench.cpp, argument 1.)
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/RunBuilders.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/RunData.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/CFrmQuant.h"
#include "gui/bench/BenchApp.h"
#include "testkit/BenchFolder.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

kvrunkit::SyntheticRunSpec fourDyes(int rows, int columns, int cycles) {
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = rows;
    spec.columns = columns;
    spec.colours = 4;
    spec.dyes = {{"FAM", {1.0, 0.3, 0.05, 0.0}},
                 {"HEX", {0.2, 1.0, 0.3, 0.05}},
                 {"ROX", {0.0, 0.2, 1.0, 0.3}},
                 {"CY5", {0.0, 0.0, 0.2, 1.0}}};
    spec.cycles = cycles;
    return spec;
}

kvrunkit::MeltPeak peakOf(int32_t well, size_t dye) {
    kvrunkit::MeltPeak p;
    p.tm = 78.0 + double(well % 7) + double(dye);
    return p;
}

// The three result windows of a shell slot, on one run, shown at 1024 x 700.
struct Views {
    CFrmQuant quant;
    CFrmMC melt;
    CFrmAnalysis analysis;
    CoreInterface core;

    bool open() {
        quant.InitDialog();
        melt.InitDialog();
        analysis.m_pQuant = &quant;
        if (!analysis.InitDialog()) return false;
        for (QWidget* w : {static_cast<QWidget*>(&quant), static_cast<QWidget*>(&melt),
                           static_cast<QWidget*>(&analysis)})
            w->resize(1024, 700);
        return true;
    }
    // The run handed over as the shell hands a loaded file: each window
    // loads and analyses it.
    void load(CoreInterface run, bool meltToo) {
        core = run;
        auto all = [this]() { return core.getRun()->findAnalSet("All"); };
        quant.SetRun(core);
        quant.SetAnalysisSetSource(all);
        quant.LoadRun();
        if (meltToo) {
            melt.SetRun(core);
            melt.SetAnalysisSetSource(all);
            melt.LoadRun();
            melt.Recalculate();
        }
        analysis.m_core = core;
        analysis.LoadRun();
        analysis.UpdateAnalysis();
    }
    void selectAll(int wells) {
        for (int w = 0; w < wells; ++w) quant.m_plate->Setselection(w, true);
        quant.OnPlateSelectionDone();
    }
    void paint(QImage& image, bool meltToo) {
        QPainter painter(&image);
        quant.render(&painter);
        if (meltToo) melt.render(&painter);
        analysis.render(&painter);
    }
};

void BM_OpenDataFile96x4IntoThreePaintedViews(benchmark::State& state) {
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    const kvbench::TempFolder folder("kve2efile");
    if (!folder.ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = folder.path() + "/plate96x4.tad";
    {
        kvrunkit::RunPlan plan(fourDyes(8, 12, 40));
        plan.melt(peakOf, 60.0f, 95.0f, 0.5f);
        CRun run;
        if (plan.build(run) != 0 || run.saveFile(path.c_str()) != 0) {
            state.SkipWithError("the data file could not be made");
            return;
        }
    }
    Views views;
    if (!views.open()) {
        state.SkipWithError("the analysis window could not be made");
        return;
    }
    QImage image(1024, 700, QImage::Format_RGB32);
    bool first = true;
    for (auto _ : state) {
        CoreInterface core;
        core.newRun();
        if (core.loadFile(path.c_str()) != 0) {
            state.SkipWithError("the data file does not load");
            return;
        }
        views.load(core, true);
        if (first) {  // the user's selection, kept by the windows after
            views.selectAll(96);
            first = false;
        }
        views.paint(image, true);
    }
    state.counters["wells"] = 96;
    state.counters["dyes"] = 4;
}
BENCHMARK(BM_OpenDataFile96x4IntoThreePaintedViews)->Unit(benchmark::kMillisecond);

// A read of the run's plate-read step (protocol step 3) after `cycle`.
void appendRead(CoreInterface& core, int cycle, int wells, int colours) {
    LumMonConfig::CPR read;
    read.resize(wells, colours);
    read.setStep(3);
    read.setCycle(cycle);
    read.setTime(float(cycle) * 30.0f);
    for (int w = 0; w < wells; ++w)
        for (int c = 0; c < colours; ++c)
            read.setValue(c, w, float(0.2 + 3.0 / (1.0 + std::exp(-(cycle - 20.0 - (w % 9))))));
    core.getRun()->getRunData().addPlateRead(read);
}

void BM_LiveAmplificationRedraw384(benchmark::State& state) {
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    constexpr int kCycles = 10;
    CoreInterface core;
    kvbench::syntheticRun384(core, kCycles);
    CFrmQuant quant;
    quant.InitDialog();
    quant.resize(1024, 700);
    quant.SetRun(core);
    quant.SetAnalysisSetSource([&core]() { return core.getRun()->findAnalSet("All"); });
    quant.LoadRun();
    for (int w = 0; w < 384; ++w) quant.m_plate->Setselection(w, true);
    quant.OnPlateSelectionDone();
    QImage image(1000, 700, QImage::Format_RGB32);
    int cycle = kCycles;
    for (auto _ : state) {
        state.PauseTiming();
        appendRead(core, ++cycle, 384, 1);
        core.getRun()->reanalyze();  // the run watch's loadPlateReads
        state.ResumeTiming();
        quant.UpdateDuringRun();
        QPainter painter(&image);
        quant.m_ampGraph->PrintTo(&painter, image.rect());
    }
    state.counters["curves"] = 384;
}
// A run of 10 reads growing to 50.
BENCHMARK(BM_LiveAmplificationRedraw384)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
