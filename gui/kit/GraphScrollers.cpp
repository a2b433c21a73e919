/*
 * Connects a graph's two scroll bars and two zoom sliders in both directions. A user action on a
 * widget is turned into a position by the shared scroll rule and passed to the graph, which is
 * then redrawn. The graph's zoom and scroll events set the widgets back. The Y bar and both
 * sliders run reversed against the graph's values: the graph sees limit minus the bar position,
 * and maximum minus the slider position.
 */
#include "gui/kit/GraphScrollers.h"

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Scroll.h"

#include <QScrollBar>
#include <QSlider>

namespace {

// A scroll bar or slider moves by the one scroll rule and tells the graph
// (through `apply`) its new position.
void wireScroller(QAbstractSlider* bar, ScrollRange range, std::function<bool()> allowed,
                  std::function<void(int)> apply) {
    // actionTriggered fires after the slider position has moved for the action but before the
    // value is set, so resetting the position to the value here cancels a refused move.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, range, allowed, apply](int action) {
        if (allowed && !allowed()) {
            bar->setSliderPosition(bar->value());
            return;
        }
        const int code = scrollCodeOfAction(action);
        const int position = scrollPosition(range, code, bar->value(), bar->sliderPosition());
        bar->setSliderPosition(position);
        apply(position);
    });
}

}  // namespace

void wireGraphScrollers(GraphScrollers& s, CCurvexgraphctrl1& graph, std::function<bool()> verticalAllowed) {
    const ScrollRange bar = standardScrollBar();
    const ScrollRange slider = standardSlider();
    for (QScrollBar* b : {s.scrollX, s.scrollY}) {
        b->setRange(bar.minimum, bar.limit());
        b->setPageStep(bar.page);
        b->setValue(0);
    }
    // Under the reversal below, the bar at its limit corresponds to a graph vertical scroll of 0.
    s.scrollY->setValue(bar.limit());
    for (QSlider* sl : {s.zoomX, s.zoomY}) {
        sl->setRange(slider.minimum, slider.maximum);
        sl->setPageStep(slider.page);
        sl->setTickInterval(1000);
        sl->setTickPosition(QSlider::TicksRight);
        // The maximum (no zoom) at the bottom of the track.
        sl->setInvertedAppearance(true);
        sl->setValue(slider.maximum);
    }
    CCurvexgraphctrl1* g = &graph;
    wireScroller(s.scrollX, bar, nullptr, [g](int p) { g->SetScrollX(p); g->RedrawAll(); });
    wireScroller(s.scrollY, bar, verticalAllowed, [g, bar](int p) { g->SetScrollY(bar.limit() - p); g->RedrawAll(); });
    wireScroller(s.zoomX, slider, verticalAllowed, [g, slider](int p) { g->SetAmpX(slider.maximum - p); g->RedrawAll(); });
    wireScroller(s.zoomY, slider, verticalAllowed, [g, slider](int p) { g->SetAmpY(slider.maximum - p); g->RedrawAll(); });
    QSlider* zx = s.zoomX;
    QSlider* zy = s.zoomY;
    QScrollBar* sx = s.scrollX;
    QScrollBar* sy = s.scrollY;
    // setValue does not emit actionTriggered, so these updates from the graph do not loop back
    // into it.
    graph.OnValueEvent(kGraphEvAmpXChanged, [zx, slider](int32_t v) { zx->setValue(slider.maximum - v); });
    graph.OnValueEvent(kGraphEvAmpYChanged, [zy, slider](int32_t v) { zy->setValue(slider.maximum - v); });
    graph.OnValueEvent(kGraphEvScrollXChanged, [sx](int32_t v) { sx->setValue(v); });
    graph.OnValueEvent(kGraphEvScrollYChanged, [sy, bar](int32_t v) { sy->setValue(bar.limit() - v); });
}
