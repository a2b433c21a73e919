// A forced sigmoid refit through the run processing path: 384 wells x 4 dyes
// x 50 cycles, on one thread and on every core (one engine per thread).
#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

std::unique_ptr<CRun> preparedRun(uint32_t threads)
{
    auto run = std::make_unique<CRun>();
    run->setSigmoidFitting(true);
    run->setFitThreads(threads);
    kvrunkit::SyntheticRun(kvrunkit::largePlateSpec()).fill(*run);
    run->rebuild();
    run->reanalyze();
    return run;
}

void refit(benchmark::State& state, uint32_t threads)
{
    std::unique_ptr<CRun> run = preparedRun(threads);
    for (auto _ : state) {
        run->sigmoidSmooth(true);
        benchmark::DoNotOptimize(run->processedStage()[2].data());
    }
    state.counters["series"] = 384 * 4;
    state.counters["threads"] = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

void BM_RunRefitOneThread(benchmark::State& state) { refit(state, 1); }
BENCHMARK(BM_RunRefitOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RunRefitAllCores(benchmark::State& state) { refit(state, 0); }
BENCHMARK(BM_RunRefitAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole processing after opening: colour separation of every read and
// the forced refit.
void BM_RunProcessAllCores(benchmark::State& state)
{
    std::unique_ptr<CRun> run = preparedRun(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(run->process(true));
}
BENCHMARK(BM_RunProcessAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
