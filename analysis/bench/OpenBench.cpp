// Opening a data file to the analysed state, and re-analysing after a
// settings change, on one thread: the 96-well and the 384-well run of 4
// dyes and 50 cycles, each with a melting step of 200 reads, saved as the
// simulator saves them ("Nullmetra4" with its own geometry).
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "analysis/tests/support/OpenBenchRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string tempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string saveRun(int32_t rows, int32_t columns)
{
    const std::string path = tempFolder() + "/kv_open_bench_" + std::to_string(getpid()) + "_" +
                             std::to_string(rows * columns) + ".tad";
    if (!kvrunkit::saveOpenBenchRun(rows, columns, path)) std::abort();
    return path;
}

// Faster is only worth having with the same results: the analysed bits of
// this build against the pinned ones.
void checkResults()
{
    kvrunkit::Digest pinned;
    if (!kvrunkit::loadPinnedDigest(pinned)) {
        std::fprintf(stderr, "open bench: no pinned digest\n");
        std::abort();
    }
    const kvrunkit::Digest now = kvrunkit::openBenchDigest(tempFolder());
    if (now != pinned) {
        std::fprintf(stderr, "open bench: results differ from the pinned ones:\n%s",
                     kvrunkit::digestText(now).c_str());
        std::abort();
    }
    std::fprintf(stderr, "open bench: results bit-identical to the pinned ones (%zu digests)\n", now.size());
}

struct Files {
    bool checked = (checkResults(), true);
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
