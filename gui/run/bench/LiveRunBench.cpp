// A live run on screen: the stand-in server in run mode plays a 384-well
// four-dye run of 40 cycles (a status record every 490 ms, one read per
// cycle) into a run directory while the status view watches it (its watch
// timer every 250 ms, each OnTimer timed) and a status thread hands the
// newest record to the run-control panel every 125 ms, queued to the GUI
// thread as the status monitor's panel link does. Measured: how late each
// of those status ticks reaches the panel (handled minus due) and what each
// OnTimer costs. Aim: no tick later than one period (125 ms).
//
// KV_LIVE_RUN_RECORDS sets the records per cycle (2: a cycle of 0.98 s, the
// run about 40 s; benchrun's cycles are longer, which only thins the reads).
// Offscreen, in a release build (bench.sh).
#include "gui/run/DlgSwitch.h"
#include "gui/run/FrmStatus.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/ServerRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/HXCStat.h"
#include "core/OptionMap.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/run/bench/BenchApp.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "sim/benchfake/BenchFake.h"
#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Converts to fractional milliseconds, so sub-millisecond lateness and OnTimer costs stay visible
// in the counters.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The panel's view of the slot while the run is watched.
class LiveSlot : public PanelContext {
public:
    // Answers the panel's questions from the shared slot table's current slot. runState and
    // setRunState use the same state field that the watch loop tests to end the run.
    explicit LiveSlot(std::string rip) : rip_(std::move(rip)) {}
    std::string ripPath() override { return rip_; }
    int runState() override { return curSlot().state; }
    void setRunState(int state) override { curSlot().state = state; }
    // Quant data needs plate reads and at least one plate-read step; a run with reads but no such
    // step reports none.
    bool hasQuantData() override { return run().hasPlateReads() && run().getPlateReadStepCount() > 0; }
    bool hasMeltData() override { return run().hasPlateReads() && run().getMeltStepCount() > 0; }
    // Gives 0 until the view is attached after its creation further down.
    int statusViewServerPid() override { return view ? view->serverPid() : 0; }
    bool runHasStatusHistory() override { return run().hasStatusHistory(); }
    // With no status records yet, this returns a default-built HXCStat rather than reading index
    // -1.
    HXCStat lastRunStatus() override {
        const int32_t n = run().getStatusCount();
        return n > 0 ? run().getStatus(n - 1) : HXCStat();
    }
    bool runHasProtocol() override { return run().getProtocol() && run().getStepCount() > 0; }
    int protocolStepCount() override { return run().getStepCount(); }
    // Fetches the run's plate-read step list on every call and searches it linearly for the
    // machine step.
    bool protocolReadsAt(int machineStep) override {
        std::vector<int> steps;
        run().getPlateReadSteps(steps);
        return std::find(steps.begin(), steps.end(), machineStep) != steps.end();
    }
    int plateReadCount() override { return run().getPlateReadCount(); }
    // False when the run has no reads or the newest read is null; only then are step and cycle
    // left unwritten.
    bool lastPlateRead(int& step, int& cycle) override {
        const int32_t n = run().getReadCount();
        const LumMonConfig::CPR* read = n > 0 ? run().getRead(n - 1) : nullptr;
        if (!read) return false;
        step = read->step();
        cycle = read->cycle();
        return true;
    }
    int masterPlateReadTimeMs() override { return kDefaultPlateReadTimeMs; }
    // From here on the panel's actions are stubs, so a status update can touch nothing beyond the
    // panel and the run data.
    int estimateRemainingTime(int, int, int) override { return 0; }
    void notifyRunEvent(int) override {}
    void switchView(int) override {}
    void startRun() override {}
    void refreshMasterRunControls() override {}
    bool globRunDirectory() override { return false; }
    bool loadMasterFile(const std::string&) override { return false; }
    void newDocuments() override {}
    void initStatus(bool) override {}
    std::string appFolder() override { return appPaths().appFolder; }
    QWidget* mainFrame() override { return nullptr; }
    CFrmStatus* view = nullptr;

private:
    CoreInterface& run() { return curSlot().run; }
    std::string rip_;
};

struct Figures {
    double max = 0, mean = 0, p99 = 0;
};

// Takes the vector by value, so sorting leaves the caller's samples in arrival order; empty input
// gives all zeros. p99 indexes size*0.99 truncated: 80 samples give index 79 (the maximum), 200
// give index 198.
Figures figures(std::vector<double> v) {
    Figures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.max = v.back();
    f.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    f.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    return f;
}

void BM_LiveRunStatusTicksAndWatch(benchmark::State& state) {
    if (!kvbench::setUpApp()) {
        state.SkipWithError("the controls could not be registered");
        return;
    }
    // Message boxes answered at once; the system's clock and programs.
    kvui::FakeSeams fake;
    kvui::SeamSet set = fake.set();
    set.clock = kvui::systemClock();
    set.programs = kvui::systemPrograms();
    kvui::ScopedSeams seams(set);

    char folderName[] = "/tmp/kvliverun.XXXXXX";
    if (!mkdtemp(folderName)) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string folder = folderName;
    const std::string rip = folder + "/RIP";
    const std::string master = folder + "/run.mast";
    std::string error;
    if (!kvsim::installBenchFake(KV_BIN_DIR, folder, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const char* perCycleText = std::getenv("KV_LIVE_RUN_RECORDS");
    // A missing, zero, negative or non-numeric value falls back to 2 records per cycle; "5" gives
    // 5.
    const int perCycle = perCycleText && std::atoi(perCycleText) > 0 ? std::atoi(perCycleText) : 2;
    const int cycles = 40;
    kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
    spec.cycles = cycles;
    const std::string play = folder + "/play";
    ::mkdir(play.c_str(), 0700);
    if (!kvrunkit::writeServerRun(kvrunkit::SyntheticRun(spec), play)) {
        state.SkipWithError("the run to play could not be written");
        return;
    }
    kvsim::writeBenchFakeScript(folder, "run.source:" + play + "\r\nrun.statusms:490\r\nrun.statuspercycle:" +
                                            std::to_string(perCycle) + "\r\nlifetime:600\r\n");
    kvplat::saveFile(master, "master");

    // The slot's run shaped as the stand-in's.
    theSlotTable().reset();
    appPaths() = AppPaths{};
    appPaths().appFolder = folder;
    curSlot().rip.path() = rip;
    CRun source;
    kvrunkit::SyntheticRun(spec).fill(source);
    curSlot().run.newRun();
    CRun* run = curSlot().run.getRun();
    run->getConfig() = source.getConfig();
    OptionMap machine;
    source.getRunData().getMachInfo(machine);
    run->getRunData().setMachInfo(machine);
    run->rebuild();

    // The panel and the status view on screen.
    LiveSlot slot(rip);
    auto panel = std::make_unique<CDlgSwitch>(slot);
    panel->InitDialog();
    panel->show();
    auto view = std::make_unique<CFrmStatus>();
    if (!view->Create(nullptr, CFrmStatus::kDialogId)) {
        state.SkipWithError("the view could not be created");
        return;
    }
    slot.view = view.get();
    view->window()->show();
    // Selects tab 1 and all 384 wells so that each OnTimer draws the full plate.
    view->SelectTab(1);
    view->SetSelectedWells(std::vector<bool>(384, true));

    for (auto _ : state) {
        ::mkdir(rip.c_str(), 0700);
        // The script variable is set only around the spawn, so that the child inherits it and
        // later code does not.
        setenv("KV_BENCHFAKE_SCRIPT", (folder + "/benchfake.script").c_str(), 1);
        const std::string program = folder + "/benchrun";
        const pid_t server =
            kvplat::spawnProcess(program, {program, master, rip, folder, "PL1", std::to_string(getpid())});
        unsetenv("KV_BENCHFAKE_SCRIPT");
        RIP marks(rip);
        if (server <= 0 || !marks.waitForMark("begun", 30, 20, true)) {
            state.SkipWithError("the stand-in did not begin");
            return;
        }
        // WatchRun starts the view's own timer; stopping it leaves the timed QTimer below as the
        // only caller of OnTimer.
        view->WatchRun(rip);
        // The view's own timer is replaced by one that times each tick.
        view->StopWatchTimer();

        std::mutex m;
        std::vector<double> lateness;
        std::vector<double> costs, panelCosts;
        std::atomic<bool> done{false}, measuring{true};
        // Lets a queued tick find a null target if the panel has been destroyed, instead of
        // calling through a dangling pointer.
        QPointer<CDlgSwitch> target(panel.get());
        std::thread ticker([&] {
            const std::string stats = rip + "/stats";
            const Clock::time_point start = Clock::now();
            for (int64_t k = 1; !done.load(); ++k) {
                // Deadlines are absolute from start, so tick k is due at 125*k ms (k=3 at 375 ms)
                // however late earlier ticks woke; delays do not add up.
                const Clock::time_point due = start + std::chrono::milliseconds(125 * k);
                std::this_thread::sleep_until(due);
                HXCStat record;
                // A tick without a readable record posts nothing and adds no lateness sample.
                if (!readNewestStatus(stats.c_str(), record)) continue;
                // Queued onto the panel, so the lambda runs on the GUI thread. due and record are
                // copied; the vectors, mutex and flags are captured by reference and must outlive
                // every posted call.
                QMetaObject::invokeMethod(
                    target.data(),
                    [&, due, record] {
                        // Ticks served after the watch has ended (while the
                        // thread is joined) are not counted.
                        if (!measuring.load()) return;
                        // Lateness spans the sleep overshoot, the stats read and the time spent
                        // waiting in the GUI event queue behind OnTimer.
                        const Clock::time_point handled = Clock::now();
                        if (target) target->UpdateStatus(record);
                        std::lock_guard<std::mutex> l(m);
                        lateness.push_back(ms(handled - due));
                        panelCosts.push_back(ms(Clock::now() - handled));
                    },
                    Qt::QueuedConnection);
            }
        });
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const Clock::time_point t0 = Clock::now();
            view->OnTimer(CFrmStatus::kWatchTimerId);
            costs.push_back(ms(Clock::now() - t0));
            // The watch ends once the slot reaches SlotShowingRun; the OnTimer call that brought
            // it there is still counted.
            if (curSlot().state == SlotShowingRun) loop.quit();
        });
        watch.start(CFrmStatus::kWatchPeriodMs);
        loop.exec();
        // Order matters: measuring goes false first, then the thread is stopped and joined, and
        // processEvents then runs any posted ticks while the locals they reference still exist;
        // they return without recording.
        measuring = false;
        watch.stop();
        done = true;
        ticker.join();
        QApplication::processEvents();
        kvplat::waitProcess(server, 10000, nullptr);

        // lateness and panelCosts come from the same ticks, so "ticks" counts both.
        const Figures late = figures(lateness), cost = figures(costs), panelCost = figures(panelCosts);
        state.counters["reads"] = curSlot().run.getPlateReadCount();
        state.counters["records"] = curSlot().run.getStatusCount();
        state.counters["ticks"] = double(lateness.size());
        state.counters["tick_late_max_ms"] = late.max;
        state.counters["tick_late_mean_ms"] = late.mean;
        state.counters["tick_late_p99_ms"] = late.p99;
        // Counts ticks later than one period, the benchmark's stated aim.
        state.counters["ticks_over_125ms"] =
            double(std::count_if(lateness.begin(), lateness.end(), [](double v) { return v > 125.0; }));
        state.counters["panel_update_max_ms"] = panelCost.max;
        state.counters["panel_update_mean_ms"] = panelCost.mean;
        state.counters["ontimer_calls"] = double(costs.size());
        state.counters["ontimer_max_ms"] = cost.max;
        state.counters["ontimer_mean_ms"] = cost.mean;
        state.counters["ontimer_p99_ms"] = cost.p99;
    }
    // The view goes before the panel, and the slot table and paths are then reset so that nothing
    // keeps pointing into the folder being removed; removal errors are ignored.
    view.reset();
    panel.reset();
    theSlotTable().reset();
    appPaths() = AppPaths{};
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
// A single iteration, because each one plays a whole run lasting tens of seconds.
BENCHMARK(BM_LiveRunStatusTicksAndWatch)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
