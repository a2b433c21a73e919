// The full analysis of a large run, as every option change in the views
// asks for it: all quantitation steps and one melting step of 200 reads of
// a 384-well, 4-dye, 50-cycle run, on one thread.
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

struct LargeRun {
    std::unique_ptr<CRun> run = std::make_unique<CRun>();
    AnalSet* set = nullptr;

    LargeRun()
    {
        kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
        spec.meltStep = true;
        const kvrunkit::SyntheticRun synthetic(spec);
        synthetic.fill(*run);
        auto* melt = static_cast<LumMonConfig::CStepMC*>(run->getConfig().protocol().stepAt(4));
        melt->start = 60.0f;
        melt->end = 99.8f;
        melt->increment = 0.2f;
        kvtest::addMeltReads(*run, synthetic, 4, [](size_t d, int32_t w, double t) {
            return 0.2 + 2.0 / (1.0 + std::exp((t - 75.0 - 0.01 * w - 2.0 * double(d)) / 0.8));
        });
        run->setFitThreads(1);
        run->rebuild();
        run->reanalyze();
        set = run->findAnalSet("All");
    }
};

LargeRun& largeRun()
{
    static LargeRun r;
    return r;
}

void BM_FullAnalysis(benchmark::State& state)
{
    AnalSet* set = largeRun().set;
    for (auto _ : state) {
        set->analyzeAll();
        benchmark::DoNotOptimize(set->getQuantitation(2)->getDataBlock().data());
    }
    state.counters["reads"] = set->getQuantitation(2)->getReadCount();
    state.counters["meltReads"] = set->getMeltingCurve(4)->getReadCount();
}
BENCHMARK(BM_FullAnalysis)->Unit(benchmark::kMillisecond);

void BM_QuantitationOnly(benchmark::State& state)
{
    Quantitation* q = largeRun().set->getQuantitation(2);
    for (auto _ : state) q->analyze("");
}
BENCHMARK(BM_QuantitationOnly)->Unit(benchmark::kMillisecond);

void BM_MeltingCurveOnly(benchmark::State& state)
{
    MeltingCurve* mc = largeRun().set->getMeltingCurve(4);
    for (auto _ : state) mc->analyze("");
}
BENCHMARK(BM_MeltingCurveOnly)->Unit(benchmark::kMillisecond);

// One dye's results after a change of its threshold.
void BM_OneDyeResults(benchmark::State& state)
{
    Quantitation* q = largeRun().set->getQuantitation(2);
    for (auto _ : state) q->analyze("FAM");
}
BENCHMARK(BM_OneDyeResults)->Unit(benchmark::kMicrosecond);

// Saving the analysis settings of the set.
void BM_SettingsStream(benchmark::State& state)
{
    AnalSet* set = largeRun().set;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        set->write(bytes);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SettingsStream)->Unit(benchmark::kMicrosecond);

}  // namespace
