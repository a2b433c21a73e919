// CalcMeltingCurveStuff on a 384-well plate of 200 melting reads (smoothing,
// derivatives, normalisation and the peak search of every well).
#include "controls/Curvex/CurvexAlgsCtrl.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_CalcMeltingCurveStuff384x200(benchmark::State& state) {
    curvex::CCurvexAlgsCtrl ctl;
    curvex::AlgsEngine& e = ctl.engine();
    ctl.AddMeltingCurveWellSet("melt", 384, 200);
    ctl.SetActiveWellSet("melt");
    for (int w = 0; w < 384; ++w) {
        // Melting temperatures step by 0.7 from 70 in 24 groups, so the 16 wells that share w % 24
        // have the same falling curve apart from a small offset of up to 0.04.
        const double tm = 70.0 + (w % 24) * 0.7;
        for (int i = 0; i < 200; ++i)
            e.SetActiveSetWellRead(w, i, float(2 + 8 / (1 + std::exp((60 + 0.2 * i - tm) / 1.2)) + 0.01 * ((w * 7 + i) % 5)));
        // Base 60 and step 0.2 match the x = 60 + 0.2 i used in the reads, so the peak bounds tm ±
        // 6 frame each well's fall.
        e.SetActiveSetWellBase(w, 60.0f);
        e.SetActiveSetWellScaleX(w, 0.2f);
        e.SetActiveSetWellPeakBounds(w, float(tm - 6), float(tm + 6));
    }
    e.StoreActiveSetUnsmoothedData();
    for (auto _ : state) {
        e.CalcMeltingCurveStuff();
        // Reading a result keeps the timed calculation from being optimised away.
        benchmark::DoNotOptimize(e.GetActiveSetWellDerivativeMax(0));
    }
}
BENCHMARK(BM_CalcMeltingCurveStuff384x200)->Unit(benchmark::kMillisecond);

}  // namespace
