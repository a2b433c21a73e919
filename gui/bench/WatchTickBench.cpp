// The run watch's tick without a server or a clock: the live run's run
// (384 wells, four dyes, 40 cycles and, with the argument 1, a melt of 30
// reads with the quantitation, melting-curve and analysis views on screen)
// handed to the status view one read and one status record at a time, each
// followed by one OnTimer and the views' repaint. Measured on the GUI
// thread's CPU clock (steady on a loaded machine): the tick's cost by phase
// and its growth with the run (the ticks at reads 10, 40 and the last).
// Being in-process and deterministic, it is the one to profile (perf,
// valgrind --tool=callgrind with --benchmark_filter). Offscreen, in a
// release build (bench.sh).
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/ServerRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/bench/BenchApp.h"
#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "platform/Process.h"
#include "testkit/BenchFolder.h"
#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace {

// Milliseconds of CPU time used by the calling thread only, so time spent blocked or in other
// threads is left out and the differences measure only the GUI thread's own work.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A file that cannot be opened gives an empty string, because the failed stream's iterators are
// equal at once.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates the file and writes only its first n bytes, capped at the text's length, so a growing
// n reveals a file one record at a time.
void writeAll(const std::string& path, const std::string& bytes, size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(std::min(n, bytes.size())));
}

// An empty vector gives 0 rather than a division by zero, so a phase with no reads reports 0.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Argument 0 puts the result views and the melt step on screen; argument 1 selects every well in
// the status view.
void BM_WatchTickReplay(benchmark::State& state) {
    const bool resultViews = state.range(0) != 0;
    const bool statusCurves = state.range(1) != 0;
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    kvui::FakeSeams fake;
    kvui::ScopedSeams seams(fake.set());
    // Removed on every way out.
    const kvbench::TempFolder made("kvwatchtick");
    if (!made.ok()) {
        state.SkipWithError("no folder");
        return;
    }
    // play holds the finished run in the server's layout; rip is the watched run directory,
    // emptied and refilled one file at a time on each iteration.
    const std::string folder = made.path(), play = folder + "/play", rip = folder + "/RIP";
    ::mkdir(play.c_str(), 0700);

    kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
    spec.cycles = 40;
    spec.meltStep = resultViews;
    const kvrunkit::SyntheticRun synthetic(spec);
    // Gives the melt 75 to 89.5 in steps of 0.5, which is 30 temperatures counting both ends. It
    // is applied to the played run and to every iteration's source so that their configurations
    // agree.
    auto shapeMelt = [&](CRun& run) {
        if (!spec.meltStep) return;
        auto* melt =
            static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(synthetic.meltStepIndex()));
        melt->start = 75.0f;
        melt->end = 89.5f;
        melt->increment = 0.5f;
    };
    CRun played;
    synthetic.fill(played);
    shapeMelt(played);
    if (spec.meltStep)
        kvtest::addMeltReads(played, synthetic, synthetic.meltStepIndex(), [](size_t dye, int32_t well, double t) {
            return 0.2 + 2.0 / (1.0 + std::exp(t - (78.0 + double(well % 7) + double(dye))));
        });
    if (!kvrunkit::writeServerRun(played, play)) {
        state.SkipWithError("the run could not be written");
        return;
    }
    // 40 cycle reads, plus the melt's reads when there is a melt.
    const int reads = played.getRunData().getPlateReadCount();
    const std::string stats = readAll(play + "/stats");
    // After k reads the status file shows its 19-byte header and k records of 36 bytes each; for k
    // = 2 that is 91 bytes.
    constexpr size_t kHeader = 19, kRecord = 36;

    // A live process stands for the server.
    const pid_t server = kvplat::spawnProcess("/bin/sleep", {"sleep", "600"}, kvplat::SpawnOptions{});
    // Registered once, before the iterations; their factories are cleared after the loop.
    if (resultViews) {
        registerQuantView();
        registerMeltView();
        registerAnalysisView();
    }

    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from an empty slot table, default paths and an empty run
        // directory. copy_file with default options fails when the target already exists, so the
        // read files of a previous iteration must be gone.
        theSlotTable().reset();
        appPaths() = AppPaths{};
        appPaths().appFolder = folder;
        curSlot().rip.path() = rip;
        std::filesystem::remove_all(rip);
        ::mkdir(rip.c_str(), 0700);
        CRun source;
        synthetic.fill(source);
        shapeMelt(source);
        // The live run gets only the configuration and the machine information; its reads arrive
        // later through the run directory.
        curSlot().run.newRun();
        CRun* run = curSlot().run.getRun();
        run->getConfig() = source.getConfig();
        OptionMap machine;
        source.getRunData().getMachInfo(machine);
        run->getRunData().setMachInfo(machine);
        run->rebuild();
        // Takes the first analysis set name, if there is one, as the current set.
        for (const std::string& name : run->getAnalSetNames()) {
            curSlot().currentAnalysisSet = run->findAnalSet(name);
            break;
        }
        auto view = std::make_unique<CFrmStatus>();
        if (!view->Create(nullptr, CFrmStatus::kDialogId)) {
            state.SkipWithError("the view could not be created");
            // Leaving the loop still reaches the server's kill and the cleanup below.
            break;
        }
        view->window()->show();
        RIP marks(rip);
        marks.mark("begun");
        marks.putAtomic(RIP::kServerPidKey, std::to_string(server));
        view->WatchRun(rip);
        // The view's own timer is stopped, so ticks happen only through the explicit OnTimer calls
        // and the replay stays deterministic.
        if (QTimer* own = view->watchTimer()) own->stop();
        view->SelectTab(1);
        view->SetSelectedWells(std::vector<bool>(384, statusCurves));
        std::vector<ShellView*> shown;
        // Runs after every tick. It skips null views and views already shown, so a view that
        // appears at a later tick is placed, shown and, for the quantitation view, given all 384
        // wells, exactly once.
        auto showResultViews = [&] {
            InstrumentSlot& s = curSlot();
            for (ResultView* v : {s.quantView, s.meltView, s.analysisView}) {
                if (!v || std::find(shown.begin(), shown.end(), v) != shown.end()) continue;
                v->SetWindowPos(kvui::ScreenRect{0, 0, 1024, 700});
                v->ShowView(true);
                if (v == s.quantView)
                    if (CFrmQuant* q = static_cast<CFrmQuantView*>(v)->window()) {
                        for (int w = 0; w < 384; ++w) q->m_plate->Setselection(w, true);
                        q->OnPlateSelectionDone();
                    }
                shown.push_back(v);
            }
        };
        // Index 0 is unused; read k's timings go in slot k.
        std::vector<double> tick(size_t(reads) + 1, 0.0), repaint(size_t(reads) + 1, 0.0);
        state.ResumeTiming();
        for (int k = 1; k <= reads; ++k) {
            state.PauseTiming();
            // Exposes k status records and the read file numbered k - 1, since files are numbered
            // from 0. None of this is timed.
            writeAll(rip + "/stats", stats, kHeader + kRecord * size_t(k));
            std::filesystem::copy_file(play + "/read" + std::to_string(k - 1), rip + "/read" + std::to_string(k - 1));
            state.ResumeTiming();
            const double c0 = cpuMs();
            // tick covers only OnTimer; repaint covers showing the result views, redrawing them
            // and processing the pending events.
            view->OnTimer(CFrmStatus::kWatchTimerId);
            const double c1 = cpuMs();
            showResultViews();
            for (ShellView* v : shown) v->RedrawNow();
            QApplication::processEvents();
            tick[size_t(k)] = c1 - c0;
            repaint[size_t(k)] = cpuMs() - c1;
        }
        state.PauseTiming();
        // Averages readings from..to, clamped to 1..reads. For example, (9, 11) averages reads 9,
        // 10 and 11, and a melt range of 41..40 in a run without a melt is empty and gives 0.
        auto around = [&](const std::vector<double>& v, int from, int to) {
            std::vector<double> part;
            for (int k = std::max(from, 1); k <= std::min(to, reads); ++k) part.push_back(v[size_t(k)]);
            return mean(part);
        };
        const std::vector<double> all(tick.begin() + 1, tick.end());
        state.counters["reads"] = reads;
        state.counters["tick_cpu_mean_ms"] = mean(all);
        state.counters["tick_cpu_max_ms"] = *std::max_element(all.begin(), all.end());
        state.counters["tick_cycles_cpu_mean_ms"] = around(tick, 1, spec.cycles);
        state.counters["tick_melt_cpu_mean_ms"] = around(tick, spec.cycles + 1, reads);
        state.counters["tick_read10_cpu_ms"] = around(tick, 9, 11);
        state.counters["tick_read40_cpu_ms"] = around(tick, 38, 40);
        state.counters["tick_last_cpu_ms"] = around(tick, reads - 2, reads);
        // The denominator is floored at 1e-9, so a zero mean at read 10 cannot divide by zero.
        state.counters["growth_last_vs_read10"] = around(tick, reads - 2, reads) / std::max(around(tick, 9, 11), 1e-9);
        state.counters["repaint_cpu_mean_ms"] = around(repaint, 1, reads);
        // The watch timer is stopped and the status view freed before the slot's result views are
        // destroyed.
        view->StopWatchTimer();
        view.reset();
        DestroyView(curSlot());
        state.ResumeTiming();
    }
    kvplat::killProcess(server, SIGKILL);
    kvplat::waitProcess(server, 10000, nullptr);
    for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis}) setViewFactory(kind, {});
    theSlotTable().reset();
    appPaths() = AppPaths{};
}
// Arguments: the result views (and the melt) on screen; every well
// selected in the status view (its 1536 live curves).
BENCHMARK(BM_WatchTickReplay)->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
