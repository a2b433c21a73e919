// The diagnostics window's two speed aims: one plate scan (97 LEDs) with
// its graph refresh, the card answering at once (the continuous scan ticks
// every 100 ms; aim under 50 ms), and the redraw of a 100,000-sample "One
// well" plot (aim under 30 ms).
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/tests/FakeCard.h"
#include "tools/fieldcheck/diag/widgets/PlotWidget.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

#include "ui/FakeSeams.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

QApplication* app() {
    static int argc = 1;
    static char name[] = "fieldcheckdiag_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return a;
}

void BM_PlateScanAndRefresh(benchmark::State& state) {
    app();
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    auto c = std::make_unique<fieldcheck::testing::FakeCard>();
    auto* card = c.get();
    card->level[2] = 3.0;
    card->level[12] = 0.1;
    card->level[4] = 0.6;
    card->samples = [card](int channel, int points, int k) {
        double v = channel == 1 ? 1.0 + 0.01 * (k % 97) : card->level[channel];
        return std::vector<double>(static_cast<std::size_t>(points), v);
    };
    fieldcheck::FieldCheck fc(std::move(c));
    fc.NumWells = 96;
    fc.BoardType = 1;
    fc.NewBoard = true;
    fieldcheck::FrmMain win(fc);
    win.Form_Load();
    win.show();
    const int before = card->reads[1];
    for (auto _ : state)
        win.ScanLED();  // ends with RefreshGraph
    state.counters["PMT readings per scan"] =
        static_cast<double>(card->reads[1] - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlateScanAndRefresh)->Unit(benchmark::kMillisecond);

void BM_OneWellRedraw100k(benchmark::State& state) {
    app();
    fieldcheck::PlotWidget plot;
    plot.resize(700, 420);
    plot.yAxis().autoScale = true;
    plot.xAxis().autoScale = true;
    std::vector<double> d(100000);
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = 1.0 + 0.2 * std::sin(static_cast<double>(i) / 300.0) + 0.01 * static_cast<double>(i % 7);
    QImage img(plot.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        plot.plot(d);  // copy, rescale
        QPainter p(&img);
        plot.render(p, img.rect());
    }
}
BENCHMARK(BM_OneWellRedraw100k)->Unit(benchmark::kMillisecond);

}  // namespace
