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

// 384 amplification curves of 60 reads, 16 alike for each of 24 C(t)s.
void addCurves(curvex::CCurvexGraphCtrl& ctl) {
    for (int w = 0; w < 384; ++w) {
        std::string key = "w";
        key += std::to_string(w);
        ctl.graphList.addGraph(key, uint32_t(w * 2654435761u) & 0xFFFFFF, 60, 1.0f, 1.0f, 0);
        curvex::Graph& g = *ctl.graphList.findGraph(key);
        const double ct = 20.0 + (w % 24) * 0.5;
        for (int i = 0; i < 60; ++i) g.well.setRead(i, float(0.1 + 2.0 / (1 + std::exp((ct - i) / 1.5))));
    }
}

void BM_GraphPaint384x60(benchmark::State& state) {
    graphApp();
    curvex::CCurvexGraphCtrl ctl;
    ctl.resize(1000, 700);
    addCurves(ctl);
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

// The 384 curves painted once into a 1000 x 700 picture; then a mouse move,
// and the repaint the hover asks for, as the widget's paint does it
// (mode 1), or of the whole plot, for comparison (mode 2).
struct HoverRig {
    curvex::CCurvexGraphCtrl ctl;
    QImage img{1000, 700, QImage::Format_RGB32};
    QRect plot;

    HoverRig() {
        ctl.resize(1000, 700);
        addCurves(ctl);
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        QPainter p(&img);
        ctl.draw(p, QRect(0, 0, 1000, 700), QRect(0, 0, 1000, 700));
        const curvex::PlotRect& r = scale().plotRect;
        plot = QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    }
    const curvex::Scale& scale() const { return ctl.scaleArray.at(ctl.scaleArray.primaryIndex); }
    void moveTo(QPointF at) {
        QMouseEvent e(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ctl, &e);
    }
    void repaint(int64_t mode) {
        const QRegion region = mode == 1 ? ctl.hoverRepaint : QRegion(plot);
        if (region.isEmpty()) return;
        QPainter p(&img);
        ctl.draw(p, QRect(0, 0, 1000, 700), region);
    }
};

// One mouse move over the same 384 curves, sweeping along y = 1 from x = 10
// to 50: the nearest-graph search over every scale and the hover events
// (argument 0), then also the repaint (argument: its mode).
void BM_GraphMouseMove384x60(benchmark::State& state) {
    graphApp();
    HoverRig rig;
    int i = 0;
    for (auto _ : state) {
        const float x = 10.0f + float(i++ % 400) * 0.1f;
        rig.moveTo(QPointF(rig.scale().toPixelX(x), rig.scale().toPixelY(1.0)));
        if (state.range(0) != 0) rig.repaint(state.range(0));
    }
}
BENCHMARK(BM_GraphMouseMove384x60)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The worst case of the hover: every move goes from one curve to another
// (C(t) 22 and 28, where they are at 1.1: reads 22 and 28, x one more), so
// both highlights change; the repaint in mode 1 or 2.
void BM_GraphHoverSwitch384x60(benchmark::State& state) {
    graphApp();
    HoverRig rig;
    const curvex::Scale& s = rig.scale();
    const QPointF on[2] = {QPointF(s.toPixelX(23.0), s.toPixelY(1.1)), QPointF(s.toPixelX(29.0), s.toPixelY(1.1))};
    int i = 0;
    for (auto _ : state) {
        rig.moveTo(on[i++ % 2]);
        rig.repaint(state.range(0));
    }
}
BENCHMARK(BM_GraphHoverSwitch384x60)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
