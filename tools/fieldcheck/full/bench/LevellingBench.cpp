// The LED current levelling's speed aim: three passes over 96 LEDs on one
// plate with the card answering at once (acquisition time 0), the window's
// scans and refreshes included. Aim: under 2 s.
#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/tests/FakeCard.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/full/LedMatrix.h"
#include "tools/fieldcheck/hw/FieldCheck.h"

#include "ui/FakeSeams.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Builds one QApplication for the whole process on the first call, using the offscreen platform so
// the window needs no display. argc and argv are static because QApplication keeps references to
// them.
QApplication* app() {
    static int argc = 1;
    static char name[] = "fieldcheckfull_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return a;
}

void BM_LevellingThreePasses96Leds(benchmark::State& state) {
    app();
    kvui::FakeSeams fake;
    // The fake seams stay installed for the whole benchmark, so no real dialog or message box can
    // appear.
    kvui::ScopedSeams use(fake.set());
    auto c = std::make_unique<fieldcheck::testing::FakeCard>();
    auto* card = c.get();
    card->level[2] = 3.0;   // door closed
    card->level[12] = 0.1;  // current sense
    card->level[4] = 0.6;   // PMT-1 reference read-back
    // Channel 1 readings step from 0.5 to 0.98 as k cycles modulo 97, so LEDs read different
    // values. Every other channel returns its fixed level.
    card->samples = [card](int channel, int points, int k) {
        const double v = channel == 1 ? 0.5 + 0.005 * (k % 97) : card->level[channel];
        return std::vector<double>(static_cast<std::size_t>(points), v);
    };
    fieldcheck::FieldCheck fc(std::move(c));
    fc.NumWells = 96;
    fc.BoardType = 1;
    fc.NewBoard = true;
    fc.hooks.CheckBoardSwitches = [] { return 220.0f; };
    fieldcheck::FrmMain win(fc);
    win.Form_Load();
    fc.SystemInitialized = true;
    fieldcheck::LedMatrix matrix(fc, win);
    // The switch is turned off once the third pass ends. Since the current plate stops after the
    // pass in progress, each run is exactly three passes.
    matrix.afterPass = [&](int pass) {
        if (pass >= 3) matrix.cwGetLEDMatrix().setValue(false);
    };
    // The channel 1 read count is taken before the loop, so reads during setup are left out of the
    // per-run figure.
    const int before = card->reads[1];
    for (auto _ : state) {
        // Both questions are answered No before every run, because each run asks them again.
        fake.ui->answerMessage(kvui::IDNO, "Multi plate averaging");
        fake.ui->answerMessage(kvui::IDNO, "Automatic GAIN Adjustment Process");
        matrix.cwGetLEDMatrix().setValue(true);
        matrix.cwGetLEDMatrix_Click();
    }
    state.counters["passes"] = matrix.passCount();
    state.counters["PMT readings per run"] =
        static_cast<double>(card->reads[1] - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LevellingThreePasses96Leds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
