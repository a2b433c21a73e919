// A live run on screen: the stand-in server in run mode plays a 384-well
// four-dye run of 40 cycles (a status record every 490 ms, one read per
// cycle) into a run directory while the status view watches it (its watch
// timer every 250 ms, each OnTimer timed) and a status thread hands the
// newest record to the run-control panel every 125 ms, queued to the GUI
// thread as the status monitor's panel link does. Measured: how late each
// of those status ticks reaches the panel (handled minus due) and what each
// OnTimer costs. Aim: no tick later than one period (125 ms). The view's
// own watch timer is stopped (the watch goes on) and the benchmark ticks the
// watch at the same period, timing each OnTimer on the wall clock and on the
// GUI thread's CPU clock: by phase (cycles, melt), the tick that finishes
// the run apart, and the ticks that brought reads 10, 40 and the last (the
// tick's growth with the run).
//
// With the argument 1 the run ends in a melting curve (30 reads) and the
// quantitation, melting-curve and analysis views are on screen (1024 x 700,
// every well selected on the quantitation plate): the watch's OnTimer then
// also updates them, and their share of its cost is measured apart.
//
// KV_LIVE_RUN_RECORDS sets the records per cycle (2: a cycle of 0.98 s, the
// run about 40 s; benchrun's cycles are longer, which only thins the reads).
//
// BM_LiveRunOnBenchrun measures the same with the real server: benchrun in
// run mode with the simulated four-channel detector (Nullmetra4, 16 x 24
// wells, no read time per well, 250 ms a plate read) and the simulated
// cycler (hxcsim at 50 times real time on a pseudo-terminal mapped as COM5),
// in a private root of KV_* folders. The master file holds the same plate
// (four dyes in every well) and protocol (95 C 15 s once, 40 cycles of
// 60 C 30 s and a read, then the melt from 75 to 89.5 C by 0.5 C, 30 reads
// 10 s apart) with either argument, so the two differ only by the result
// views; the run takes about 72 s. KV_LIVE_RUN_CYCLES changes the cycle
// count, KV_LIVE_RUN_SPEED the cycler's speed.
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
#include "analysis/tests/support/MeltReads.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/bench/BenchApp.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/Views.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "sim/benchfake/BenchFake.h"
#include "testkit/BenchFolder.h"
#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's CPU time in ms: steadier than the wall clock on a
// loaded machine.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The panel's view of the slot while the run is watched.
class LiveSlot : public PanelContext {
public:
    explicit LiveSlot(std::string rip) : rip_(std::move(rip)) {}
    std::string ripPath() override { return rip_; }
    int runState() override { return curSlot().state; }
    void setRunState(int state) override { curSlot().state = state; }
    bool hasQuantData() override { return run().hasPlateReads() && run().getPlateReadStepCount() > 0; }
    bool hasMeltData() override { return run().hasPlateReads() && run().getMeltStepCount() > 0; }
    int statusViewServerPid() override { return view ? view->serverPid() : 0; }
    bool runHasStatusHistory() override { return run().hasStatusHistory(); }
    HXCStat lastRunStatus() override {
        const int32_t n = run().getStatusCount();
        return n > 0 ? run().getStatus(n - 1) : HXCStat();
    }
    bool runHasProtocol() override { return run().getProtocol() && run().getStepCount() > 0; }
    int protocolStepCount() override { return run().getStepCount(); }
    bool protocolReadsAt(int machineStep) override {
        std::vector<int> steps;
        run().getPlateReadSteps(steps);
        return std::find(steps.begin(), steps.end(), machineStep) != steps.end();
    }
    int plateReadCount() override { return run().getPlateReadCount(); }
    bool lastPlateRead(int& step, int& cycle) override {
        const int32_t n = run().getReadCount();
        const LumMonConfig::CPR* read = n > 0 ? run().getRead(n - 1) : nullptr;
        if (!read) return false;
        step = read->step();
        cycle = read->cycle();
        return true;
    }
    int masterPlateReadTimeMs() override { return kDefaultPlateReadTimeMs; }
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

// A stretch of time on the GUI thread.
using Span = std::pair<Clock::time_point, Clock::time_point>;

// The share (percent) of the ticks' summed lateness that fell inside the
// spans: how much of the waiting was spent on that work.
double shareOfLateness(const std::vector<Span>& ticks, const std::vector<Span>& work) {
    double late = 0, inside = 0;
    for (const Span& t : ticks) {
        late += ms(t.second - t.first);
        for (const Span& w : work) {
            const Clock::time_point from = std::max(t.first, w.first), to = std::min(t.second, w.second);
            if (from < to) inside += ms(to - from);
        }
    }
    return late > 0 ? 100.0 * inside / late : 0.0;
}

Figures figures(std::vector<double> v) {
    Figures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.max = v.back();
    f.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    f.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    return f;
}

int envCount(const char* name, int missing) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : missing;
}

// The real server's bench: its own root of KV_* folders (the registry store
// stays the application's), the type's "opts" and the simulated cycler;
// everything is put back and stopped when it goes.
class BenchrunBench {
public:
    BenchrunBench(const std::string& folder, int speed) : folder_(folder) {
        for (const char* name : {"KV_APP_DIR", "KV_SIM_ROOT", "KV_DEVICE_REGISTRY", "KV_NAMESPACE"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        for (const char* sub : {"/app", "/sim", "/devices", "/base"}) ::mkdir((folder + sub).c_str(), 0700);
        setenv("KV_APP_DIR", (folder + "/app").c_str(), 1);
        setenv("KV_SIM_ROOT", (folder + "/sim").c_str(), 1);
        setenv("KV_DEVICE_REGISTRY", (folder + "/devices").c_str(), 1);
        namespace_ = "kvliverun" + std::to_string(getpid());
        setenv("KV_NAMESPACE", namespace_.c_str(), 1);
        // The detector and its geometry; the cycler on COM5.
        kvplat::saveFile(folder + "/app/opts",
                         "MachType:Nullmetra4\r\ncycler.conn:COM5\r\nstartupdelay:0\r\nplatereaddelay:250\r\n"
                         "readtime:0\r\nwarmtime:0\r\ninst.nrows:16\r\ninst.ncolumns:24\r\ninst.ncolors:4\r\n");
        const std::string ready = folder + "/sim/hxcsim.ready";
        const std::string hxcsim = std::string(KV_BIN_DIR) + "/hxcsim";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        cycler_ = kvplat::spawnProcess(
            hxcsim, {hxcsim, "--com", "5", "--speed", std::to_string(speed), "--ready", ready}, quiet);
        for (int k = 0; cycler_ > 0 && k < 400 && !std::filesystem::exists(ready); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started_ = cycler_ > 0 && std::filesystem::exists(ready);
    }
    ~BenchrunBench() {
        if (cycler_ > 0) {
            kvplat::killProcess(cycler_, SIGTERM);
            kvplat::waitProcess(cycler_, 20000, nullptr);
        }
        kvplat::removeNamespaceObjects(namespace_);
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    BenchrunBench(const BenchrunBench&) = delete;
    BenchrunBench& operator=(const BenchrunBench&) = delete;

    bool started() const { return started_; }
    // benchrun in run mode on the master file, for the unit "unit1".
    pid_t start(const std::string& master, const std::string& rip) const {
        const std::string program = std::string(KV_BIN_DIR) + "/benchrun";
        kvplat::SpawnOptions quiet;
        quiet.quietOutput = true;
        return kvplat::spawnProcess(program, {program, master, rip, folder_ + "/base", "unit1", std::to_string(getpid())},
                                    quiet);
    }

private:
    std::string folder_;
    std::string namespace_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    pid_t cycler_ = -1;
    bool started_ = false;
};

// The live run measured: played by the stand-in server, or run by benchrun.
void measureLiveRun(benchmark::State& state, bool realServer) {
    const bool resultViews = state.range(0) != 0;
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

    // Removed on every way out, after the servers below are stopped.
    const kvbench::TempFolder made("kvliverun");
    if (!made.ok()) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string folder = made.path();
    const std::string rip = folder + "/RIP";
    const std::string master = folder + "/run.mast";
    std::string error;
    if (!kvsim::installBenchFake(KV_BIN_DIR, folder, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int perCycle = envCount("KV_LIVE_RUN_RECORDS", 2);
    const int cycles = realServer ? envCount("KV_LIVE_RUN_CYCLES", 40) : 40;
    kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
    spec.cycles = cycles;
    // The real server runs the same protocol with either argument.
    spec.meltStep = resultViews || realServer;
    if (realServer) spec.machType = "Nullmetra4";
    std::unique_ptr<BenchrunBench> bench;
    if (realServer) {
        bench = std::make_unique<BenchrunBench>(folder, envCount("KV_LIVE_RUN_SPEED", 50));
        if (!bench->started()) {
            state.SkipWithError("the simulated cycler did not start");
            return;
        }
    }
    const std::string play = folder + "/play";
    ::mkdir(play.c_str(), 0700);
    bool written = realServer;
    if (realServer) {
        // The master file is written from the slot's run below.
    } else if (resultViews) {
        // Then 30 melt reads, 75 to 89.5 C, each dye of a well melting at
        // its own Tm.
        const kvrunkit::SyntheticRun synthetic(spec);
        CRun played;
        synthetic.fill(played);
        const int meltIndex = synthetic.meltStepIndex();
        auto* melt = static_cast<LumMonConfig::CStepMC*>(played.getConfig().protocol().stepAt(meltIndex));
        melt->start = 75.0f;
        melt->end = 89.5f;
        melt->increment = 0.5f;
        kvtest::addMeltReads(played, synthetic, meltIndex, [](size_t dye, int32_t well, double t) {
            const double tm = 78.0 + double(well % 7) + double(dye);
            return 0.2 + 2.0 / (1.0 + std::exp(t - tm));
        });
        written = kvrunkit::writeServerRun(played, play);
    } else {
        written = kvrunkit::writeServerRun(kvrunkit::SyntheticRun(spec), play);
    }
    if (!written) {
        state.SkipWithError("the run to play could not be written");
        return;
    }
    if (!realServer) {
        kvsim::writeBenchFakeScript(folder, "run.source:" + play + "\r\nrun.statusms:490\r\nrun.statuspercycle:" +
                                                std::to_string(perCycle) + "\r\nlifetime:600\r\n");
        kvplat::saveFile(master, "master");
    }

    // The slot's run shaped as the stand-in's.
    theSlotTable().reset();
    appPaths() = AppPaths{};
    appPaths().appFolder = folder;
    curSlot().rip.path() = rip;
    CRun source;
    kvrunkit::SyntheticRun(spec).fill(source);
    if (spec.meltStep) {
        auto* melt = static_cast<LumMonConfig::CStepMC*>(
            source.getConfig().protocol().stepAt(kvrunkit::SyntheticRun(spec).meltStepIndex()));
        melt->start = 75.0f;
        melt->end = 89.5f;
        melt->increment = 0.5f;
    }
    if (realServer && source.getConfig().saveFile(master.c_str()) != 0) {
        state.SkipWithError("the master file could not be written");
        return;
    }
    curSlot().run.newRun();
    CRun* run = curSlot().run.getRun();
    run->getConfig() = source.getConfig();
    OptionMap machine;
    source.getRunData().getMachInfo(machine);
    run->getRunData().setMachInfo(machine);
    run->rebuild();
    for (const std::string& name : run->getAnalSetNames()) {
        curSlot().currentAnalysisSet = run->findAnalSet(name);
        break;
    }
    if (resultViews) {
        registerQuantView();
        registerMeltView();
        registerAnalysisView();
    }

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
    view->SelectTab(1);
    view->SetSelectedWells(std::vector<bool>(384, true));

    for (auto _ : state) {
        ::mkdir(rip.c_str(), 0700);
        pid_t server = -1;
        if (realServer) {
            server = bench->start(master, rip);
        } else {
            setenv("KV_BENCHFAKE_SCRIPT", (folder + "/benchfake.script").c_str(), 1);
            const std::string program = folder + "/benchrun";
            server = kvplat::spawnProcess(program, {program, master, rip, folder, "PL1", std::to_string(getpid())});
            unsetenv("KV_BENCHFAKE_SCRIPT");
        }
        RIP marks(rip);
        if (server <= 0 || !marks.waitForMark("begun", 30, 20, true)) {
            state.SkipWithError(realServer ? "benchrun did not begin" : "the stand-in did not begin");
            return;
        }
        const Clock::time_point runStart = Clock::now();
        view->WatchRun(rip);
        // The view's own timer is replaced by one that times each tick: it
        // is stopped, not ended, so the watch goes on with our ticks.
        if (QTimer* own = view->watchTimer()) own->stop();
        if (view->watchTimerId() != CFrmStatus::kWatchTimerId) {
            state.SkipWithError("the watch did not start");
            return;
        }

        std::mutex m;
        std::vector<double> lateness;
        std::vector<double> costs, panelCosts, viewCosts;
        std::vector<Span> tickSpans, onTimerSpans, repaintSpans;
        // OnTimer while the cycles' reads arrive, and once the melt's do.
        std::vector<double> cyclingCosts, meltCosts;
        // The same on the GUI thread's CPU clock.
        std::vector<double> cpuCosts, cyclingCpu, meltCpu;
        // The ticks that brought new reads: the read count after the tick,
        // its wall and CPU cost (the growth of a tick with the run).
        struct ReadTick {
            int reads;
            double wall, cpu;
        };
        std::vector<ReadTick> readTicks;
        std::vector<double> runningCosts, runningCpu;
        double finishWall = 0, finishCpu = 0;
        // The whole of each watch tick on the GUI thread (OnTimer and the
        // repaint): the most a status tick can wait behind it, whatever the
        // phase between the two timers in a given run.
        std::vector<double> busy;
        std::atomic<bool> done{false}, measuring{true};
        QPointer<CDlgSwitch> target(panel.get());
        std::thread ticker([&] {
            const std::string stats = rip + "/stats";
            const Clock::time_point start = Clock::now();
            for (int64_t k = 1; !done.load(); ++k) {
                const Clock::time_point due = start + std::chrono::milliseconds(125 * k);
                std::this_thread::sleep_until(due);
                HXCStat record;
                if (!readNewestStatus(stats.c_str(), record)) continue;
                QMetaObject::invokeMethod(
                    target.data(),
                    [&, due, record] {
                        // Ticks served after the watch has ended (while the
                        // thread is joined) are not counted.
                        if (!measuring.load()) return;
                        const Clock::time_point handled = Clock::now();
                        if (target) target->UpdateStatus(record);
                        std::lock_guard<std::mutex> l(m);
                        lateness.push_back(ms(handled - due));
                        tickSpans.emplace_back(due, handled);
                        panelCosts.push_back(ms(Clock::now() - handled));
                    },
                    Qt::QueuedConnection);
            }
        });
        QEventLoop loop;
        QTimer watch;
        bool failed = false;
        // The result views the watch makes are put on screen once made;
        // their repaint after each OnTimer is timed here (their share inside
        // OnTimer shows only against the run without them).
        std::vector<ShellView*> shown;
        double viewTime = 0;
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
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const int readsBefore = curSlot().run.hasRun() ? curSlot().run.getPlateReadCount() : 0;
            const double c0 = threadCpuMs();
            const Clock::time_point t0 = Clock::now();
            view->OnTimer(CFrmStatus::kWatchTimerId);
            const Clock::time_point t1 = Clock::now();
            const double cpu = threadCpuMs() - c0;
            const int readsAfter = curSlot().run.hasRun() ? curSlot().run.getPlateReadCount() : 0;
            costs.push_back(ms(t1 - t0));
            cpuCosts.push_back(cpu);
            onTimerSpans.emplace_back(t0, t1);
            const bool melting = readsAfter > cycles;
            (melting ? meltCosts : cyclingCosts).push_back(ms(t1 - t0));
            (melting ? meltCpu : cyclingCpu).push_back(cpu);
            if (readsAfter != readsBefore) readTicks.push_back({readsAfter, ms(t1 - t0), cpu});
            // The tick that finds the server gone finishes the run (its
            // reports, the data file): counted apart as well.
            if (curSlot().state == SlotShowingRun) {
                finishWall = ms(t1 - t0);
                finishCpu = cpu;
            } else {
                runningCosts.push_back(ms(t1 - t0));
                runningCpu.push_back(cpu);
            }
            if (resultViews) {
                showResultViews();
                // The views on screen repaint what the tick changed.
                for (ShellView* v : shown) v->RedrawNow();
                const Clock::time_point t2 = Clock::now();
                viewTime = ms(t2 - t1);
                viewCosts.push_back(viewTime);
                repaintSpans.emplace_back(t1, t2);
            }
            busy.push_back(ms(Clock::now() - t0));
            if (curSlot().state == SlotShowingRun) loop.quit();
            // A server that fails or overruns ends the watch unmeasured.
            if (marks.isSet("fail") || Clock::now() - runStart > std::chrono::minutes(10)) {
                failed = true;
                loop.quit();
            }
        });
        watch.start(CFrmStatus::kWatchPeriodMs);
        loop.exec();
        measuring = false;
        watch.stop();
        done = true;
        ticker.join();
        QApplication::processEvents();
        if (!kvplat::waitProcess(server, 10000, nullptr)) {
            kvplat::killProcess(server, SIGTERM);
            kvplat::waitProcess(server, 10000, nullptr);
        }
        if (failed) {
            state.SkipWithError("the server failed or overran the run");
            break;
        }
        state.counters["run_s"] = std::chrono::duration<double>(Clock::now() - runStart).count();

        const Figures late = figures(lateness), cost = figures(costs), panelCost = figures(panelCosts);
        state.counters["reads"] = curSlot().run.getPlateReadCount();
        state.counters["records"] = curSlot().run.getStatusCount();
        state.counters["ticks"] = double(lateness.size());
        state.counters["tick_late_max_ms"] = late.max;
        state.counters["tick_late_mean_ms"] = late.mean;
        state.counters["tick_late_p99_ms"] = late.p99;
        state.counters["ticks_over_125ms"] =
            double(std::count_if(lateness.begin(), lateness.end(), [](double v) { return v > 125.0; }));
        state.counters["panel_update_max_ms"] = panelCost.max;
        state.counters["panel_update_mean_ms"] = panelCost.mean;
        state.counters["ontimer_calls"] = double(costs.size());
        state.counters["ontimer_max_ms"] = cost.max;
        state.counters["ontimer_mean_ms"] = cost.mean;
        state.counters["ontimer_p99_ms"] = cost.p99;
        // Where the ticks waited: in OnTimer (with the result views' updates
        // it makes), and in the result views' repaint after it.
        const Figures cycling = figures(cyclingCosts), melting = figures(meltCosts);
        state.counters["ontimer_cycles_max_ms"] = cycling.max;
        state.counters["ontimer_cycles_mean_ms"] = cycling.mean;
        state.counters["ontimer_melt_max_ms"] = melting.max;
        state.counters["ontimer_melt_mean_ms"] = melting.mean;
        state.counters["watch_busy_max_ms"] = figures(busy).max;
        const Figures cpuAll = figures(cpuCosts), cyclingC = figures(cyclingCpu), meltingC = figures(meltCpu);
        state.counters["ontimer_cpu_max_ms"] = cpuAll.max;
        state.counters["ontimer_cpu_mean_ms"] = cpuAll.mean;
        state.counters["ontimer_cycles_cpu_max_ms"] = cyclingC.max;
        state.counters["ontimer_cycles_cpu_mean_ms"] = cyclingC.mean;
        state.counters["ontimer_melt_cpu_max_ms"] = meltingC.max;
        state.counters["ontimer_melt_cpu_mean_ms"] = meltingC.mean;
        // Growth: the ticks that brought reads 9 to 11, 38 to 40 and the
        // run's last three reads, each the mean of those ticks.
        auto around = [&](int from, int to, bool cpuClock) {
            double sum = 0;
            int n = 0;
            for (const ReadTick& t : readTicks)
                if (t.reads >= from && t.reads <= to) {
                    sum += cpuClock ? t.cpu : t.wall;
                    ++n;
                }
            return n > 0 ? sum / n : 0.0;
        };
        const int lastRead = readTicks.empty() ? 0 : readTicks.back().reads;
        const double at10 = around(9, 11, false), at10cpu = around(9, 11, true);
        const double atLast = around(lastRead - 2, lastRead, false), atLastCpu = around(lastRead - 2, lastRead, true);
        state.counters["read_ticks"] = double(readTicks.size());
        state.counters["ontimer_running_max_ms"] = figures(runningCosts).max;
        state.counters["ontimer_running_cpu_max_ms"] = figures(runningCpu).max;
        state.counters["ontimer_finish_ms"] = finishWall;
        state.counters["ontimer_finish_cpu_ms"] = finishCpu;
        state.counters["ontimer_read10_ms"] = at10;
        state.counters["ontimer_read10_cpu_ms"] = at10cpu;
        state.counters["ontimer_read40_ms"] = around(38, 40, false);
        state.counters["ontimer_read40_cpu_ms"] = around(38, 40, true);
        state.counters["ontimer_last_read_ms"] = atLast;
        state.counters["ontimer_last_read_cpu_ms"] = atLastCpu;
        state.counters["growth_last_vs_read10"] = at10 > 0 ? atLast / at10 : 0.0;
        state.counters["growth_last_vs_read10_cpu"] = at10cpu > 0 ? atLastCpu / at10cpu : 0.0;
        state.counters["late_in_ontimer_pct"] = shareOfLateness(tickSpans, onTimerSpans);
        if (resultViews) {
            const Figures views = figures(viewCosts);
            state.counters["views_shown"] = double(shown.size());
            state.counters["views_repaint_max_ms"] = views.max;
            state.counters["views_repaint_mean_ms"] = views.mean;
            state.counters["late_in_views_repaint_pct"] = shareOfLateness(tickSpans, repaintSpans);
        }
    }
    view.reset();
    panel.reset();
    DestroyView(curSlot());
    for (int32_t kind : {ViewQuant, ViewMelt, ViewAnalysis}) setViewFactory(kind, {});
    theSlotTable().reset();
    appPaths() = AppPaths{};
    bench.reset();
}
void BM_LiveRunStatusTicksAndWatch(benchmark::State& state) { measureLiveRun(state, false); }
BENCHMARK(BM_LiveRunStatusTicksAndWatch)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LiveRunOnBenchrun(benchmark::State& state) { measureLiveRun(state, true); }
BENCHMARK(BM_LiveRunOnBenchrun)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
