// The graph control's paint of 384 amplification curves of 60 reads with the
// threshold line and the cycle marker into a 1000 x 700 image (offscreen,
// 96 dpi).
#include "controls/Curvex/CurvexGraphCtrl.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

QApplication* graphApp() {
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "curvex_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return a;
}

void BM_GraphPaint384x60(benchmark::State& state) {
    graphApp();
    curvex::CCurvexGraphCtrl ctl;
    ctl.resize(1000, 700);
    for (int w = 0; w < 384; ++w) {
        std::string key = "w";
        key += std::to_string(w);
        ctl.graphList.addGraph(key, uint32_t(w * 2654435761u) & 0xFFFFFF, 60, 1.0f, 1.0f, 0);
        curvex::Graph& g = *ctl.graphList.findGraph(key);
        const double ct = 20.0 + (w % 24) * 0.5;
        for (int i = 0; i < 60; ++i) g.well.setRead(i, float(0.1 + 2.0 / (1 + std::exp((ct - i) / 1.5))));
    }
    ctl.showThreshold = true;
    ctl.setCurrentThreshold(0.5f);
    ctl.showCycle = true;
    ctl.setCurrentCycle(25.0f);
    QImage img(1000, 700, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    for (auto _ : state) {
        QPainter p(&img);
        ctl.draw(p, QRect(0, 0, 1000, 700), QRect(0, 0, 1000, 700));
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_GraphPaint384x60)->Unit(benchmark::kMillisecond);

// One mouse move over the same 384 curves: the nearest-graph search over
// every scale and the hover events (argument 0), then also the hover
// repaint of the plot (argument 1).
void BM_GraphMouseMove384x60(benchmark::State& state) {
    graphApp();
    curvex::CCurvexGraphCtrl ctl;
    ctl.resize(1000, 700);
    for (int w = 0; w < 384; ++w) {
        std::string key = "w";
        key += std::to_string(w);
        ctl.graphList.addGraph(key, uint32_t(w * 2654435761u) & 0xFFFFFF, 60, 1.0f, 1.0f, 0);
        curvex::Graph& g = *ctl.graphList.findGraph(key);
        const double ct = 20.0 + (w % 24) * 0.5;
        for (int i = 0; i < 60; ++i) g.well.setRead(i, float(0.1 + 2.0 / (1 + std::exp((ct - i) / 1.5))));
    }
    QImage img(1000, 700, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    {
        QPainter p(&img);
        ctl.draw(p, QRect(0, 0, 1000, 700), QRect(0, 0, 1000, 700));
    }
    const curvex::Scale& s = ctl.scaleArray.at(ctl.scaleArray.primaryIndex);
    int i = 0;
    for (auto _ : state) {
        const float x = 10.0f + float(i++ % 400) * 0.1f;
        const QPointF at(s.toPixelX(x), s.toPixelY(1.0));
        QMouseEvent e(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ctl, &e);
        if (state.range(0) == 0) continue;  // the search and events alone
        // The hover repaint of the plot rectangle.
        const QRect plot(QPoint(s.plotRect.left, s.plotRect.top), QPoint(s.plotRect.right, s.plotRect.bottom));
        QPainter p(&img);
        ctl.draw(p, QRect(0, 0, 1000, 700), plot);
    }
}
BENCHMARK(BM_GraphMouseMove384x60)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
