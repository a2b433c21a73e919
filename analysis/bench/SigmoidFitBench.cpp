// Forced sigmoid refit of a full plate: 384 wells x 4 dyes x 50 cycles, on
// one thread and on all cores (one fit store, and so one engine, per thread).
#include "analysis/CurveFitStore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWells = 384, kDyes = 4, kCycles = 50;

// Amplification curves of varied midpoint, steepness and height over a
// flat or drifting baseline with noise; one well in eight has no product.
std::vector<std::vector<double>> makePlate()
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> mid(15.0, 38.0), width(1.0, 2.5), asym(0.0, 0.5), amp(0.2, 3.0);
    std::normal_distribution<double> noise(0.0, 0.003);
    std::vector<std::vector<double>> plate;
    for (uint32_t s = 0; s < kWells * kDyes; ++s) {
        const double x0 = mid(rng), w = width(rng), a = asym(rng), A = (s % 8 == 7) ? 0.0 : amp(rng);
        const double base = 0.05 + 0.05 * (s % 5), drift = (s % 3) * 0.0005;
        std::vector<double> g(kCycles), y(kCycles);
        double product = 1.0;
        for (uint32_t k = 0; k < kCycles; ++k) {
            const double i = k + 1, sw = i < x0 ? w : w + a * (i - x0);
            g[k] = 2.0 - 1.0 / (1.0 + std::exp(-(i - x0) / sw));
            product *= g[k];
        }
        double cum = A / product;
        for (uint32_t k = 0; k < kCycles; ++k) {
            cum *= g[k];
            y[k] = base + drift * k + cum + noise(rng);
        }
        plate.push_back(y);
    }
    return plate;
}

const std::vector<std::vector<double>>& plate()
{
    static const std::vector<std::vector<double>> p = makePlate();
    return p;
}

void fitShare(uint32_t part, uint32_t parts)
{
    CurveFitStore store;
    store.setup({0}, kDyes, kWells);
    std::vector<double> series(kCycles);
    for (uint32_t s = part; s < kWells * kDyes; s += parts) {
        series = plate()[s];
        store.fitSeries(0, s / kDyes, s % kDyes, kCycles, series.data(), true);
        benchmark::DoNotOptimize(series.data());
    }
}

void BM_PlateRefitOneThread(benchmark::State& state)
{
    plate();
    for (auto _ : state) fitShare(0, 1);
    state.counters["series"] = kWells * kDyes;
}
BENCHMARK(BM_PlateRefitOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlateRefitAllCores(benchmark::State& state)
{
    plate();
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (uint32_t t = 0; t < threads; ++t) pool.emplace_back(fitShare, t, threads);
        for (auto& th : pool) th.join();
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_PlateRefitAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
