// Paint of a 384-well plate with sections and selections, and one mouse
// move with its hover repaint (offscreen, 96 dpi).
#include "controls/Wellmap/WellmapCtrl.h"
#include "controls/framework/Gdi.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

QApplication* app() {
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_FONT_DPI", "96", 1);
        static int argc = 1;
        static char arg0[] = "wellmap_bench";
        static char* argv[] = {arg0, nullptr};
        return new QApplication(argc, argv);
    }();
    return a;
}

std::unique_ptr<wellmap::CWellmapCtrl> plate384() {
    app();
    auto c = std::make_unique<wellmap::CWellmapCtrl>();
    c->resetState();
    c->resize(800, 560);
    c->setRows(16);
    c->setColumns(24);
    c->SetNumWellSections(3);
    for (int w = 0; w < 384; ++w)
        for (int k = 0; k < 3; ++k) c->SetWellSectionColor(w, k, kvctl::gdi::rgb(w % 24 * 10, k * 80, 200 - k * 50));
    for (int w = 0; w < 384; w += 3) c->setWellSelected(w, 1);
    for (int w = 0; w < 384; w += 17) c->setSelectable(w, false);
    c->setHighlightedPieSection(1);
    return c;
}

QImage canvas(const QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
}

void BM_Paint384(benchmark::State& state) {
    auto c = plate384();
    QImage img = canvas(*c);
    for (auto _ : state) {
        QPainter p(&img);
        c->draw(p, c->rect(), c->rect());
    }
}
BENCHMARK(BM_Paint384)->Unit(benchmark::kMillisecond);

// A move from one well to the next, then the repaint of what changed (the
// two wells and their headers, clipped as a window paint would be).
void BM_MouseMoveWithHoverRepaint(benchmark::State& state) {
    auto c = plate384();
    c->setHighlightedPieSection(-1);
    QImage img = canvas(*c);
    {
        QPainter p(&img);
        c->draw(p, c->rect(), c->rect());
    }
    const auto& L = c->layout();
    int y = int(L.wellsTop + 4.5 * L.cellHeight);
    int k = 0;
    for (auto _ : state) {
        int j = k++ % 24;
        int x = int(L.wellsLeft + (j + 0.5) * L.cellWidth);
        c->onMouseMove(x, y, 0);
        QRect dirty = c->cellRects().get(wellmap::CellRects::Well, 4 * 24 + j).q().united(
            c->cellRects().get(wellmap::CellRects::Well, 4 * 24 + (j + 23) % 24).q());
        QPainter p(&img);
        p.setClipRect(dirty);
        c->draw(p, c->rect(), dirty);
    }
}
BENCHMARK(BM_MouseMoveWithHoverRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
