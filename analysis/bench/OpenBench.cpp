// Opening a data file to the analysed state, and re-analysing after a
// settings change, on one thread: the 96-well and the 384-well run of 4
// dyes and 50 cycles, each with a melting step of 200 reads, saved as the
// simulator saves them ("Nullmetra4" with its own geometry).
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/MeltReads.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string saveRun(int32_t rows, int32_t columns)
{
    kvrunkit::SyntheticRunSpec spec = kvrunkit::largePlateSpec();
    spec.machType = "Nullmetra4";
    spec.rows = rows;
    spec.columns = columns;
    spec.meltStep = true;
    const kvrunkit::SyntheticRun synthetic(spec);
    CRun run;
    synthetic.fill(run);
    auto* melt = static_cast<LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(4));
    melt->start = 60.0f;
    melt->end = 99.8f;
    melt->increment = 0.2f;
    kvtest::addMeltReads(run, synthetic, 4, [](size_t d, int32_t w, double t) {
        return 0.2 + 2.0 / (1.0 + std::exp((t - 75.0 - 0.01 * w - 2.0 * double(d)) / 0.8));
    });
    run.rebuild();
    run.reanalyze();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_open_bench_" + std::to_string(getpid()) +
                             "_" + std::to_string(rows * columns) + ".tad";
    if (run.saveFile(path.c_str()) != 0) std::abort();
    return path;
}

struct Files {
    std::string wells96 = saveRun(8, 12);
    std::string wells384 = saveRun(16, 24);
    ~Files()
    {
        std::remove(wells96.c_str());
        std::remove(wells384.c_str());
    }
};

Files& files()
{
    static Files f;
    return f;
}

void open(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        auto run = std::make_unique<CRun>();
        if (run->loadFile(path.c_str()) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(run->findAnalSet("All"));
    }
}

void BM_Open96(benchmark::State& state) { open(state, files().wells96); }
BENCHMARK(BM_Open96)->Unit(benchmark::kMillisecond);

void BM_Open384(benchmark::State& state) { open(state, files().wells384); }
BENCHMARK(BM_Open384)->Unit(benchmark::kMillisecond);

// The views change an option and analyse the set again.
void BM_Reanalyse384AfterASettingsChange(benchmark::State& state)
{
    CRun run;
    if (run.loadFile(files().wells384.c_str()) != 0) {
        state.SkipWithError("load failed");
        return;
    }
    AnalSet* set = run.findAnalSet("All");
    Quantitation* q = set ? set->getQuantitation(2) : nullptr;
    if (!q) {
        state.SkipWithError("no analysis");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        q->getPrefs().setSmoothing((++i & 1) ? 2.0f : 0.0f);
        set->analyzeAll();
        benchmark::DoNotOptimize(q->getDataBlock().data());
    }
}
BENCHMARK(BM_Reanalyse384AfterASettingsChange)->Unit(benchmark::kMillisecond);

}  // namespace
