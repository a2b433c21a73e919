// The speed aims of LM's result views, offscreen in a release build
// (bench.sh):
// - a 96-well, 4-dye data file (40 cycles, a melt of 71 reads) opened into
//   the quantitation, melting-curve and analysis windows, each analysed and
//   painted at 1024 x 700 (aim: under 100 ms);
// - the amplification view of 384 curves redrawn for a read appended
//   during a live run (aim: under 40 ms);
// - a synthetic 384-well run fed at the server's pace (a read each 125 ms
//   status tick: 40 cycles, then 30 melt reads) with the three windows
//   updated on every tick as the run watch does: the worst lateness of a
//   tick and the views' share of the ticks' work (aim: never late by more
//   than one tick).
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/RunBuilders.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "controls/framework/Module.h"
#include "core/CPR.h"
#include "core/DyeCalibration.h"
#include "core/HXCStat.h"
#include "core/RunData.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/CFrmQuant.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

bool setUp() {
    static bool ready = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char folder[] = "/tmp/kve2ebench.XXXXXX";
        if (!mkdtemp(folder)) return false;
        setenv("KV_REGISTRY_DIR", folder, 1);
        static int argc = 1;
        static char name[] = "gui_bench";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        for (const char* library : {"/libwellmap.so", "/libcurvex.so"})
            if (kvctl::registerLibrary(std::string(KV_BIN_DIR) + library, nullptr) != kvctl::S_OK) return false;
        return true;
    }();
    return ready;
}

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
    if (!setUp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    char folder[] = "/tmp/kve2efile.XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string path = std::string(folder) + "/plate96x4.tad";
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
    if (!setUp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    kvrunkit::SyntheticRunSpec spec;
    spec.rows = 16;
    spec.columns = 24;
    spec.colours = 1;
    spec.dyes = {{"FAM", {1.0}}};
    spec.cycles = 10;
    CoreInterface core;
    core.newRun();
    kvrunkit::SyntheticRun(spec).fill(*core.getRun());
    core.getRun()->rebuild();
    core.getRun()->reanalyze();
    CFrmQuant quant;
    quant.InitDialog();
    quant.resize(1024, 700);
    quant.SetRun(core);
    quant.SetAnalysisSetSource([&core]() { return core.getRun()->findAnalSet("All"); });
    quant.LoadRun();
    for (int w = 0; w < 384; ++w) quant.m_plate->Setselection(w, true);
    quant.OnPlateSelectionDone();
    QImage image(1000, 700, QImage::Format_RGB32);
    int cycle = spec.cycles;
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

// The run watch's ticks over a 384-well, 4-dye run fed at the server's
// pace: on each 125 ms tick one read (and its status sample) arrives, the
// run takes it in (the watch's loadPlateReads) and the three result windows
// update as the watch has them (quantitation and analysis for an
// amplification read, the melting curve for a melt read), then repaint.
// Timed by hand (one pass): the worst and mean lateness of a tick against
// its schedule, and the windows' share of the work.
void BM_RunWatchTicks384ThreeViews(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    constexpr int kCycles = 40;
    constexpr int kTickMs = 125;
    kvrunkit::RunPlan plan(fourDyes(16, 24, kCycles));
    plan.melt(peakOf, 75.0f, 89.5f, 0.5f);  // 30 melt reads
    CRun source;
    if (plan.build(source) != 0) {
        state.SkipWithError("the source run could not be made");
        return;
    }
    const RunData& fed = source.getRunData();
    const std::string plateName = source.getConfig().plate().getPlateName();
    for (auto _ : state) {
        // The live run: the plate, protocol and calibrations, no reads yet.
        CoreInterface live;
        live.newRun();
        plan.fill(*live.getRun());
        RunData& data = live.getRun()->getRunData();
        std::vector<DyeCalibration> calibrations;
        for (const char* dye : {"FAM", "HEX", "ROX", "CY5"}) calibrations.push_back(data.getDyeCalibration(plateName, dye));
        data.clear();
        for (const DyeCalibration& c : calibrations) data.addDyeCalibration(c);
        live.getRun()->rebuild();
        Views views;
        if (!views.open()) {
            state.SkipWithError("the analysis window could not be made");
            return;
        }
        QImage image(1024, 700, QImage::Format_RGB32);
        const int reads = fed.getPlateReadCount();
        const int statuses = fed.getStatusCount();
        const int amplification = kCycles;
        QElapsedTimer clock;
        clock.start();
        double worstLate = 0, sumLate = 0, engineMs = 0, viewsMs = 0, worstTick = 0, worstViews = 0;
        bool shown = false, meltShown = false;
        for (int i = 0; i < reads; ++i) {
            const qint64 due = qint64(i) * kTickMs;
            while (clock.elapsed() < due) usleep(1000);
            const double late = double(clock.nsecsElapsed()) / 1e6 - double(due);
            worstLate = std::max(worstLate, late);
            sumLate += late;
            QElapsedTimer work;
            work.start();
            // Status samples up to this read, then the read.
            for (int k = data.getStatusCount(); k < statuses && k * reads <= (i + 1) * statuses; ++k) {
                HXCStat sample;
                fed.getStatus(k, sample);
                data.addStatus(sample);
            }
            data.addPlateRead(fed.getPlateRead(i));
            live.getRun()->reanalyze();
            const double engine = double(work.nsecsElapsed()) / 1e6;
            const bool melt = i >= amplification;
            if (!melt) {
                if (!shown) {
                    views.load(live, false);
                    views.selectAll(384);
                    shown = true;
                } else {
                    views.quant.UpdateDuringRun();
                    views.analysis.m_update.Request();
                    views.analysis.UpdateAnalysis();
                }
            } else if (!meltShown) {
                views.melt.SetRun(live);
                views.melt.SetAnalysisSetSource([&live]() { return live.getRun()->findAnalSet("All"); });
                views.melt.LoadRun();
                views.melt.m_runChanged = true;
                views.melt.Recalculate();
                views.melt.UpdateGraphs();
                meltShown = true;
            } else {
                views.melt.m_newReads = true;
                views.melt.Recalculate();
            }
            views.paint(image, meltShown);
            const double total = double(work.nsecsElapsed()) / 1e6;
            engineMs += engine;
            viewsMs += total - engine;
            worstTick = std::max(worstTick, total);
            worstViews = std::max(worstViews, total - engine);
        }
        state.counters["ticks"] = reads;
        state.counters["worst_late_ms"] = worstLate;
        state.counters["mean_late_ms"] = sumLate / reads;
        state.counters["views_ms_per_tick"] = viewsMs / reads;
        state.counters["engine_ms_per_tick"] = engineMs / reads;
        state.counters["views_share_pct"] = 100.0 * viewsMs / std::max(1e-9, viewsMs + engineMs);
        state.counters["worst_tick_ms"] = worstTick;
        state.counters["worst_views_ms"] = worstViews;
    }
}
BENCHMARK(BM_RunWatchTicks384ThreeViews)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
